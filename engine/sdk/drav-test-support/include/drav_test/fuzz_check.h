#pragma once
// For fuzz targets: a failed invariant ends the run loudly, naming the condition.

#include <cstdio>
#include <cstdlib>

#define DRAV_FUZZ_CHECK(condition)                                           \
    do {                                                                     \
        if (!(condition)) {                                                  \
            std::fprintf(stderr, "fuzz invariant failed: %s\n", #condition); \
            std::abort();                                                    \
        }                                                                    \
    } while (false)
