file(REMOVE_RECURSE
  "libmc_util.a"
)
