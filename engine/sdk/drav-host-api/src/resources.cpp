/*
 * Turns text into a resource locator by decoding it once, scalar by scalar, and refusing it at the
 * first rule it breaks. Each refusal returns the same error value, whose wording message()
 * supplies.
 */
#include "drav_host_api/resources.h"

#include "drav_core/utf8.h"
#include "text_rules.h"

namespace drav_host_api {

std::string_view message(HostResourceTextError) noexcept {
    return "logical resource locator is invalid";
}

std::expected<HostResourceLocator, HostResourceTextError> HostResourceLocator::try_new(
    std::string_view text) noexcept {
    const auto refused = std::unexpected(HostResourceTextError::InvalidLocator);
    if (text.empty() || text.size() > kMaxBytes) return refused;
    std::string_view rest = text;
    char32_t first = 0;
    char32_t last = 0;
    bool at_start = true;
    while (!rest.empty()) {
        const auto decoded = drav_core::utf8::decode_next(rest);
        if (!decoded) return refused;
        const char32_t c = decoded->scalar;
        if (detail::is_control_scalar(c) || c == U'\\') return refused;
        if (at_start) first = c;
        at_start = false;
        last = c;
        rest.remove_prefix(decoded->length);
    }
    // White space is tested at the two ends only, so it may stand inside a locator. Empty text was
    // refused above, so both scalars have been set by now.
    if (detail::is_white_scalar(first) || detail::is_white_scalar(last)) return refused;
    return HostResourceLocator(text);
}

}  // namespace drav_host_api
