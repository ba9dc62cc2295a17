#pragma once
// Per control slot, the relay construction requests of the operator controls: the last
// request's result, how many requests the slot made, and whether its construct control was
// held on the previous tick (a request is made on the press, not while held).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace drav_runtime {

inline constexpr std::size_t kRelayConstructionSlots = 24;

struct RelayConstructionResult {
    std::uint64_t code = 0;
    std::uint64_t detail = 0;
    std::uint16_t socket = 0;

    friend constexpr bool operator==(const RelayConstructionResult&,
                                     const RelayConstructionResult&) = default;
};

struct RelayConstructionSlot {
    std::optional<RelayConstructionResult> last_result{};
    // From 2^64 - 1 the next request counts 1.
    std::uint64_t request_counter = 0;
    bool previous_control = false;

    friend constexpr bool operator==(const RelayConstructionSlot&,
                                     const RelayConstructionSlot&) = default;
};

class AuthoritativeRelayConstructionWorld {
  public:
    // Every slot without a result, counter 0 and the control released.
    void reset() { slots_ = {}; }

    const RelayConstructionSlot& slot(std::size_t index) const { return slots_[index]; }
    RelayConstructionSlot& slot_mut(std::size_t index) { return slots_[index]; }

  private:
    std::array<RelayConstructionSlot, kRelayConstructionSlots> slots_{};
};

}  // namespace drav_runtime
