#pragma once
// The answer of every presentation push. A refused push leaves its list unchanged.

#include <cstdint>
#include <string>

namespace drav_presentation {

enum class PushOutcomeKind : std::uint8_t {
    Invalid = 0,            // the item failed its validity check
    Duplicate = 1,          // an item with the same identity is already in the list
    CapacityExhausted = 2,  // the list is full; `capacity` says how full
    Accepted = 255,
};

struct PushOutcome {
    PushOutcomeKind kind = PushOutcomeKind::Invalid;
    std::uint64_t capacity = 0;  // CapacityExhausted only

    static constexpr PushOutcome invalid() noexcept { return {PushOutcomeKind::Invalid, 0}; }
    static constexpr PushOutcome duplicate() noexcept { return {PushOutcomeKind::Duplicate, 0}; }
    static constexpr PushOutcome capacity_exhausted(std::uint64_t capacity) noexcept {
        return {PushOutcomeKind::CapacityExhausted, capacity};
    }
    static constexpr PushOutcome accepted() noexcept { return {PushOutcomeKind::Accepted, 0}; }

    constexpr bool is_accepted() const noexcept { return kind == PushOutcomeKind::Accepted; }

    friend bool operator==(const PushOutcome&, const PushOutcome&) = default;
};

// "Invalid", "Duplicate", "CapacityExhausted(133)", "Accepted".
std::string debug_string(const PushOutcome& outcome);

}  // namespace drav_presentation
