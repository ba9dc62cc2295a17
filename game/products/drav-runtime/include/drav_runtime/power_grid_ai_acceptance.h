#pragma once
// The recorder that acceptance runs install to watch the match tick by tick. Until the
// acceptance runs exist it only counts what it observes.

#include <cstdint>
#include <expected>
#include <string_view>

namespace drav_runtime {

struct PowerGridAiAcceptanceError {
    std::string_view message{};
};

class PowerGridAiAcceptance {
  public:
    std::expected<void, PowerGridAiAcceptanceError> observe(bool full, std::uint64_t tick);

    std::uint64_t observed_ticks() const { return observed_ticks_; }
    std::uint64_t last_tick() const { return last_tick_; }
    bool last_full() const { return last_full_; }

  private:
    std::uint64_t observed_ticks_ = 0;
    std::uint64_t last_tick_ = 0;
    bool last_full_ = false;
};

}  // namespace drav_runtime
