file(REMOVE_RECURSE
  "CMakeFiles/mc_frame.dir/src/frame/command/exit_status.cc.o"
  "CMakeFiles/mc_frame.dir/src/frame/command/exit_status.cc.o.d"
  "CMakeFiles/mc_frame.dir/src/frame/i18n/i18n.cc.o"
  "CMakeFiles/mc_frame.dir/src/frame/i18n/i18n.cc.o.d"
  "CMakeFiles/mc_frame.dir/src/frame/platform/environment.cc.o"
  "CMakeFiles/mc_frame.dir/src/frame/platform/environment.cc.o.d"
  "CMakeFiles/mc_frame.dir/src/frame/platform/io_posix.cc.o"
  "CMakeFiles/mc_frame.dir/src/frame/platform/io_posix.cc.o.d"
  "CMakeFiles/mc_frame.dir/src/frame/plugin/start.cc.o"
  "CMakeFiles/mc_frame.dir/src/frame/plugin/start.cc.o.d"
  "CMakeFiles/mc_frame.dir/src/frame/terminal/progress_writer.cc.o"
  "CMakeFiles/mc_frame.dir/src/frame/terminal/progress_writer.cc.o.d"
  "CMakeFiles/mc_frame.dir/src/frame/trace/logger.cc.o"
  "CMakeFiles/mc_frame.dir/src/frame/trace/logger.cc.o.d"
  "libmc_frame.a"
  "libmc_frame.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/mc_frame.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
