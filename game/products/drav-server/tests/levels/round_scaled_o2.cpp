// round_scaled compiled with -O2 (see CMakeLists.txt), under its own name.
#define round_scaled round_scaled_o2
#include "../../src/round_scaled.cpp"
