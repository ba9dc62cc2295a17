#pragma once
// The system clipboard, through the host's window.

#include <cstdint>
#include <string>
#include <string_view>

namespace drav_host_api {

enum class HostClipboardError : std::uint8_t { Unavailable, InvalidText, Failed };

inline constexpr std::size_t kClipboardMaxBytes = 4096;

// 1 to 4096 bytes of UTF-8 without a zero byte.
bool clipboard_text_is_valid(std::string_view text) noexcept;

// "Unavailable", "InvalidText" or "Failed".
std::string debug_string(HostClipboardError error);

}  // namespace drav_host_api
