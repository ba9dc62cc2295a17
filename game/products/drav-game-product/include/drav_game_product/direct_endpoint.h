#pragma once
// The direct-connect endpoint as the player types it or the launch plan gives it: a host and an
// optional port, checked into a network address and a port, or one of the fixed upper-case
// messages the direct-connect screen shows. Pure functions, no state.

#include "drav_host_api/transport.h"

#include <cstdint>
#include <expected>
#include <string_view>

namespace drav_game_product::direct_endpoint {

inline constexpr std::uint16_t kDefaultPort = 47070;

inline constexpr std::string_view kEnterAddress = "ENTER A SERVER ADDRESS";
inline constexpr std::string_view kInvalidBracketed = "INVALID BRACKETED ADDRESS";
inline constexpr std::string_view kInvalidSuffix = "INVALID ADDRESS SUFFIX";
inline constexpr std::string_view kInvalidAddress = "INVALID SERVER ADDRESS";
inline constexpr std::string_view kInvalidPort = "INVALID SERVER PORT";
inline constexpr std::string_view kPortRange = "SERVER PORT MUST BE 1-65535";

struct Endpoint {
    drav_host_api::NetworkAddress address;
    std::uint16_t port = kDefaultPort;

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// The endpoint, or the message (one of the six above, static text).
std::expected<Endpoint, std::string_view> validate(std::string_view text);

// General categories Lu, Ll, Lt, Lm, Lo and Nd (Unicode 14.0).
bool is_letter_or_digit(char32_t scalar) noexcept;

}  // namespace drav_game_product::direct_endpoint
