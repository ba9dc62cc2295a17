#pragma once
// A cancel check that counts its calls and fires from call `fire_at` on (0: never).

#include "drav_presentation/format_error.h"

#include <cstdint>

namespace drav_presentation::testing {

struct CountingCancel {
    std::uint64_t calls = 0;
    std::uint64_t fire_at = 0;

    static bool query(void* self) noexcept {
        auto* c = static_cast<CountingCancel*>(self);
        ++c->calls;
        return c->fire_at != 0 && c->calls >= c->fire_at;
    }
    CancelCheck check() { return CancelCheck{&CountingCancel::query, this}; }
};

}  // namespace drav_presentation::testing
