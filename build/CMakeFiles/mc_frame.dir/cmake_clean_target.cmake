file(REMOVE_RECURSE
  "libmc_frame.a"
)
