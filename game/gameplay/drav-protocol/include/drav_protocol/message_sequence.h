#pragma once
// The 32-bit message sequence of every packet: never 0, and the counter passes from
// 2^32 - 1 straight to 1.

#include <cstdint>
#include <optional>

namespace drav_protocol {

class MessageSequence {
  public:
    static constexpr MessageSequence first() noexcept { return MessageSequence(1); }

    // 1 to 2^32 - 1.
    static constexpr std::optional<MessageSequence> try_new(std::uint64_t value) noexcept {
        if (value == 0 || value > 0xFFFFFFFFu) return std::nullopt;
        return MessageSequence(static_cast<std::uint32_t>(value));
    }

    constexpr std::uint32_t value() const noexcept { return value_; }

    constexpr MessageSequence next() const noexcept {
        return MessageSequence(value_ == 0xFFFFFFFFu ? 1 : value_ + 1);
    }

    friend constexpr bool operator==(MessageSequence, MessageSequence) = default;

  private:
    constexpr explicit MessageSequence(std::uint32_t value) noexcept : value_(value) {}

    std::uint32_t value_;
};

}  // namespace drav_protocol
