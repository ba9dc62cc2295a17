/*
 * Accepts clipboard text that is non-empty, within the byte limit, free of NUL and valid UTF-8.
 */
#include "drav_host_api/clipboard.h"

#include "drav_core/utf8.h"

namespace drav_host_api {

bool clipboard_text_is_valid(std::string_view text) noexcept {
    return !text.empty() && text.size() <= kClipboardMaxBytes &&
           text.find('\0') == std::string_view::npos && drav_core::utf8::is_valid(text);
}

}  // namespace drav_host_api
