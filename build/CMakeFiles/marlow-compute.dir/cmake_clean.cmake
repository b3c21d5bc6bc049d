file(REMOVE_RECURSE
  "CMakeFiles/marlow-compute.dir/src/main.cc.o"
  "CMakeFiles/marlow-compute.dir/src/main.cc.o.d"
  "marlow-compute"
  "marlow-compute.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/marlow-compute.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
