/*
 * Prints the broken rule to stderr, then aborts the process, so it never returns.
 */
#include "kernel_invariant.h"

#include <cstdio>
#include <cstdlib>

namespace drav_simulation::detail {

void invariant_violated(const char* invariant) noexcept {
    std::fprintf(stderr, "invariant violated: %s\n", invariant);
    std::abort();
}

}  // namespace drav_simulation::detail
