/*
 * Builds recovery keys from lower-case letters, digits and hyphens. Characters are checked before
 * the length, so text that is both too long and badly formed is reported as Invalid, not TooLong.
 */
#include "drav_host_api/recovery.h"

namespace drav_host_api {

std::expected<RecoveryKey, RecoveryKeyError> RecoveryKey::try_new(std::string_view text) noexcept {
    if (text.empty()) return std::unexpected(RecoveryKeyError::Invalid);
    for (const char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) return std::unexpected(RecoveryKeyError::Invalid);
    }
    if (text.size() > kRecoveryKeyMaxBytes) return std::unexpected(RecoveryKeyError::TooLong);
    RecoveryKey key;
    for (std::size_t i = 0; i < text.size(); ++i)
        key.bytes_[i] = text[i];
    key.length_ = static_cast<std::uint8_t>(text.size());
    return key;
}

}  // namespace drav_host_api
