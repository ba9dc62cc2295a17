// round_scaled compiled without optimisation (see CMakeLists.txt), under its own name.
#define round_scaled round_scaled_o0
#include "../../src/round_scaled.cpp"
