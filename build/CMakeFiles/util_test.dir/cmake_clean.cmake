file(REMOVE_RECURSE
  "CMakeFiles/util_test.dir/src/util/format_test.cc.o"
  "CMakeFiles/util_test.dir/src/util/format_test.cc.o.d"
  "util_test"
  "util_test.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/util_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
