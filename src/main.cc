#include "frame/plugin/start.h"

int main(int argc, char** argv) { return mc::frame::Start(argc, argv); }
