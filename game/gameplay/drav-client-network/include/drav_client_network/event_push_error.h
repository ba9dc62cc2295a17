#pragma once
// Why the queue of checked server messages refused one, by itself, for the errors that carry it.

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace drav_client_network {

enum class RenderedNetworkEventPushError : std::uint8_t { InvalidLength = 0, Full = 1 };

std::string_view to_string(RenderedNetworkEventPushError error) noexcept;
std::ostream& operator<<(std::ostream& out, RenderedNetworkEventPushError error);

}  // namespace drav_client_network
