
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/tfile/src/util/format_test.cc" "CMakeFiles/util_test.dir/src/util/format_test.cc.o" "gcc" "CMakeFiles/util_test.dir/src/util/format_test.cc.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/tfile/build/CMakeFiles/mc_testing.dir/DependInfo.cmake"
  "/work/wt/tfile/build/CMakeFiles/mc_tfile.dir/DependInfo.cmake"
  "/work/wt/tfile/build/CMakeFiles/mc_frame.dir/DependInfo.cmake"
  "/work/wt/tfile/build/CMakeFiles/mc_util.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
