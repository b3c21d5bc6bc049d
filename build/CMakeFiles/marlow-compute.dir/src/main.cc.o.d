CMakeFiles/marlow-compute.dir/src/main.cc.o: /work/wt/tfile/src/main.cc \
 /usr/include/stdc-predef.h /work/wt/tfile/src/frame/plugin/start.h
