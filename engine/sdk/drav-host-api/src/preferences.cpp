/*
 * Builds preference keys and values only from text that passes their rules. Keys use a small
 * lower-case alphabet and may not be empty, while values may be empty and may hold any UTF-8 text
 * without control bytes.
 */
#include "drav_host_api/preferences.h"

#include "drav_core/utf8.h"

namespace drav_host_api {

std::expected<PreferenceKey, PreferenceTextError> PreferenceKey::try_new(
    std::string_view text) noexcept {
    if (text.empty() || text.size() > kMaxBytes)
        return std::unexpected(PreferenceTextError::InvalidKey);
    for (char c : text) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return std::unexpected(PreferenceTextError::InvalidKey);
    }
    return PreferenceKey(text);
}

std::expected<PreferenceValue, PreferenceTextError> PreferenceValue::try_new(
    std::string_view text) noexcept {
    if (text.size() > kMaxBytes || !drav_core::utf8::is_valid(text))
        return std::unexpected(PreferenceTextError::InvalidValue);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Refuses tabs, line breaks and DEL. Bytes of 128 and up pass, since they belong to
        // sequences already checked as UTF-8.
        if (byte < 32 || byte == 127) return std::unexpected(PreferenceTextError::InvalidValue);
    }
    return PreferenceValue(text);
}

}  // namespace drav_host_api
