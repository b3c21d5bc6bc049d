file(REMOVE_RECURSE
  "CMakeFiles/mc_util.dir/src/util/format.cc.o"
  "CMakeFiles/mc_util.dir/src/util/format.cc.o.d"
  "CMakeFiles/mc_util.dir/src/util/json_text.cc.o"
  "CMakeFiles/mc_util.dir/src/util/json_text.cc.o.d"
  "libmc_util.a"
  "libmc_util.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/mc_util.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
