CMakeFiles/mc_frame.dir/src/frame/plugin/start.cc.o: \
 /work/wt/tfile/src/frame/plugin/start.cc /usr/include/stdc-predef.h \
 /work/wt/tfile/src/frame/plugin/start.h
