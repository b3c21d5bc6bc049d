
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/tfile/src/main.cc" "CMakeFiles/marlow-compute.dir/src/main.cc.o" "gcc" "CMakeFiles/marlow-compute.dir/src/main.cc.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/tfile/build/CMakeFiles/mc_tfile.dir/DependInfo.cmake"
  "/work/wt/tfile/build/CMakeFiles/mc_frame.dir/DependInfo.cmake"
  "/work/wt/tfile/build/CMakeFiles/mc_util.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
