#pragma once
// The clipboard group of the host services table, over the window's clipboard. Its context is
// null. Until a window installs its clipboard functions, writes answer 3 and reads find nothing.

#include "drav_entry_abi/abi_v1.h"

#include <cstdint>

namespace drav_native {

// The window's clipboard calls: set answers 1 when the text reached the system clipboard; get
// answers the clipboard's text (owned by the window library, valid until the next call) or null.
struct WindowClipboard {
    std::int32_t (*set_text)(const char* text);
    const char* (*get_text)();
};

// The window installs its clipboard when it is created and removes it (null) when released.
void install_window_clipboard(const WindowClipboard* clipboard) noexcept;

inline constexpr std::uint32_t kClipboardMaxBytes = 4096;

}  // namespace drav_native

extern "C" {

// Fills the group: header {1, 32}, null context, writeClipboard, readClipboard.
drav_entry_abi::HostClipboardGroupV1* clipboardHostApi(drav_entry_abi::HostClipboardGroupV1* group);

// 0 written, 2 not 1 to 4096 bytes of UTF-8 without zero bytes, 3 no window or a platform error.
std::int32_t writeClipboard(void* context, const char* text, std::uint32_t length);

// 0 with the text (length 0 when there is nothing usable), 2 for a null out length, a capacity
// outside 1 to 4096 or without a buffer, or a text longer than the capacity.
std::int32_t readClipboard(void* context, char* buffer, std::uint64_t capacity,
                           std::uint32_t* out_length);

// 1 for 1 to 4096 bytes of well-formed UTF-8 before the terminator, else 0.
std::int32_t validateClipboardTextUtf8(const char* text);

}  // extern "C"
