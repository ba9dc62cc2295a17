/*
 * Gives the product clipboard access through two host functions that check the text in both
 * directions and leave the transfer itself to a WindowClipboard. The window publishes that record
 * through an atomic pointer, which each function loads once per call. A missing window is an
 * ordinary case: a write of good text returns 3, a read returns 0 with length 0. Only non-empty
 * UTF-8 within kClipboardMaxBytes passes either way.
 */
#include "drav_native/services/clipboard.h"

#include <atomic>
#include <cstring>
#include <type_traits>

namespace {

using namespace drav_entry_abi;

static_assert(std::is_same_v<decltype(&writeClipboard), HostWriteClipboardFnV1>);
static_assert(std::is_same_v<decltype(&readClipboard), HostReadClipboardFnV1>);

// Set by the window while it exists; read on the main thread by the clipboard functions.
std::atomic<const drav_native::WindowClipboard*> window_clipboard{nullptr};

bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

namespace drav_native {

// The pointer is kept, not the record, so the record has to outlive its installation; storing null
// makes writes return 3 and reads come back empty.
void install_window_clipboard(const WindowClipboard* clipboard) noexcept {
    window_clipboard.store(clipboard);
}

}  // namespace drav_native

extern "C" HostClipboardGroupV1* clipboardHostApi(HostClipboardGroupV1* group) {
    if (group == nullptr) return nullptr;
    group->header = {kRecordVersion, sizeof *group};
    group->context = nullptr;
    group->write_clipboard = &writeClipboard;
    group->read_clipboard = &readClipboard;
    return group;
}

extern "C" std::int32_t validateClipboardTextUtf8(const char* text) {
    if (text == nullptr) return 0;
    // Scanning one byte past the limit tells a text of exactly the maximum length from a longer
    // one without searching further for its NUL.
    const std::size_t length = ::strnlen(text, drav_native::kClipboardMaxBytes + 1);
    if (length == 0 || length > drav_native::kClipboardMaxBytes) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        std::size_t extra = 0;
        unsigned char low = 0x80;  // the range of the second byte
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            extra = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0) low = 0xA0;   // no overlong form
            if (lead == 0xED) high = 0x9F;  // no surrogate
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) low = 0x90;   // no overlong form
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            return 0;  // a stray continuation byte, 0xC0, 0xC1 or 0xF5 to 0xFF
        }
        // With length 3 and a lead of 0xC3 at i = 2, extra is 1 and 3 - 2 <= 1, so the sequence is
        // refused.
        if (length - i <= extra) return 0;  // cut off by the end
        if (extra > 0 && (bytes[i + 1] < low || bytes[i + 1] > high)) return 0;
        for (std::size_t k = 2; k <= extra; ++k)
            if (!continuation(bytes[i + k])) return 0;
        i += extra + 1;
    }
    return 1;
}

extern "C" std::int32_t writeClipboard(void*, const char* text, std::uint32_t length) {
    if (text == nullptr || length < 1 || length > drav_native::kClipboardMaxBytes) return 2;
    // A NUL inside the given length would end the copy early, and the window would receive less
    // than the product sent.
    if (std::memchr(text, '\0', length) != nullptr) return 2;
    // The product passes a length, while the validator and set_text take NUL-terminated text.
    char copy[drav_native::kClipboardMaxBytes + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    if (validateClipboardTextUtf8(copy) != 1) return 2;
    const drav_native::WindowClipboard* window = window_clipboard.load();
    if (window == nullptr || window->set_text == nullptr) return 3;
    return window->set_text(copy) == 1 ? 0 : 3;
}

extern "C" std::int32_t readClipboard(void*, char* buffer, std::uint64_t capacity,
                                      std::uint32_t* out_length) {
    if (out_length == nullptr) return 2;
    *out_length = 0;
    if (buffer == nullptr || capacity < 1 || capacity > drav_native::kClipboardMaxBytes) return 2;
    const drav_native::WindowClipboard* window = window_clipboard.load();
    if (window == nullptr || window->get_text == nullptr) return 0;
    const char* text = window->get_text();
    // No text, an empty one, one too long or not UTF-8: there is nothing to paste.
    if (validateClipboardTextUtf8(text) != 1) return 0;
    const std::size_t length = std::strlen(text);
    // The length excludes the NUL and none is written, so a text of exactly capacity bytes fits; a
    // longer one is refused whole with *out_length still 0.
    if (length > capacity) return 2;
    std::memcpy(buffer, text, length);
    *out_length = static_cast<std::uint32_t>(length);
    return 0;
}
