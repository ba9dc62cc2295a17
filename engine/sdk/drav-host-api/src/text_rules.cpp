/*
 * Decodes text one scalar at a time and stops at the first malformed sequence or control; empty
 * text passes.
 */
#include "text_rules.h"

#include "drav_core/utf8.h"

namespace drav_host_api::detail {

bool is_printable_utf8(std::string_view text) noexcept {
    while (!text.empty()) {
        const auto decoded = drav_core::utf8::decode_next(text);
        if (!decoded || is_control_scalar(decoded->scalar)) return false;
        text.remove_prefix(decoded->length);
    }
    return true;
}

}  // namespace drav_host_api::detail
