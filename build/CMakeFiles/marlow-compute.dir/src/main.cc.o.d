CMakeFiles/marlow-compute.dir/src/main.cc.o: /work/main/src/main.cc \
 /usr/include/stdc-predef.h /work/main/src/frame/plugin/start.h
