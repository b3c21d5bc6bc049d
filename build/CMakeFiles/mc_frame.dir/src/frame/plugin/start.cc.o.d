CMakeFiles/mc_frame.dir/src/frame/plugin/start.cc.o: \
 /work/main/src/frame/plugin/start.cc /usr/include/stdc-predef.h \
 /work/main/src/frame/plugin/start.h
