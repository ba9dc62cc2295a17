#pragma once
// The client's identity text in a session; validated by the actor identity rule.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_protocol {

class ClientId {
  public:
    static std::optional<ClientId> try_new(std::string_view text) noexcept;

    std::string_view as_str() const noexcept { return {bytes_.data(), length_}; }

    friend bool operator==(const ClientId&, const ClientId&) = default;

  private:
    ClientId() = default;

    std::array<char, 64> bytes_{};
    std::uint8_t length_ = 0;
};

}  // namespace drav_protocol
