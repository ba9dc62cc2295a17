/*
 * Reports a broken invariant by name on stderr, then aborts the process without returning.
 */
#include "runtime_invariant.h"

#include <cstdio>
#include <cstdlib>

namespace drav_runtime::detail {

void invariant_violated(const char* invariant) noexcept {
    std::fprintf(stderr, "invariant violated: %s\n", invariant);
    std::fflush(stderr);
    std::abort();
}

}  // namespace drav_runtime::detail
