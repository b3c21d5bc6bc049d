# CMake generated Testfile for 
# Source directory: /work/wt/tfile
# Build directory: /work/wt/tfile/build
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/tfile/build/frame_terminal_test[1]_include.cmake")
include("/work/wt/tfile/build/tfile_test[1]_include.cmake")
include("/work/wt/tfile/build/util_test[1]_include.cmake")
