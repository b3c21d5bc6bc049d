
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/tfile/src/frame/command/exit_status.cc" "CMakeFiles/mc_frame.dir/src/frame/command/exit_status.cc.o" "gcc" "CMakeFiles/mc_frame.dir/src/frame/command/exit_status.cc.o.d"
  "/work/wt/tfile/src/frame/i18n/i18n.cc" "CMakeFiles/mc_frame.dir/src/frame/i18n/i18n.cc.o" "gcc" "CMakeFiles/mc_frame.dir/src/frame/i18n/i18n.cc.o.d"
  "/work/wt/tfile/src/frame/platform/environment.cc" "CMakeFiles/mc_frame.dir/src/frame/platform/environment.cc.o" "gcc" "CMakeFiles/mc_frame.dir/src/frame/platform/environment.cc.o.d"
  "/work/wt/tfile/src/frame/platform/io_posix.cc" "CMakeFiles/mc_frame.dir/src/frame/platform/io_posix.cc.o" "gcc" "CMakeFiles/mc_frame.dir/src/frame/platform/io_posix.cc.o.d"
  "/work/wt/tfile/src/frame/plugin/start.cc" "CMakeFiles/mc_frame.dir/src/frame/plugin/start.cc.o" "gcc" "CMakeFiles/mc_frame.dir/src/frame/plugin/start.cc.o.d"
  "/work/wt/tfile/src/frame/terminal/progress_writer.cc" "CMakeFiles/mc_frame.dir/src/frame/terminal/progress_writer.cc.o" "gcc" "CMakeFiles/mc_frame.dir/src/frame/terminal/progress_writer.cc.o.d"
  "/work/wt/tfile/src/frame/trace/logger.cc" "CMakeFiles/mc_frame.dir/src/frame/trace/logger.cc.o" "gcc" "CMakeFiles/mc_frame.dir/src/frame/trace/logger.cc.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/tfile/build/CMakeFiles/mc_util.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
