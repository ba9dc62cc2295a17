/*
 * Reports a broken invariant on stderr, then ends the process with abort.
 */
#include "drav_core/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace drav_core {

void invariant_violated(const char* invariant) noexcept {
    std::fprintf(stderr, "invariant violated: %s\n", invariant);
    std::fflush(stderr);
    std::abort();
}

}  // namespace drav_core
