/*
 * Checks log text and hands it to a sink, with errors that tell bad text from a host refusal.
 * LogSinkExt::log is the way through: it builds a category, then a message, and only then calls
 * the sink. The to_string forms are sentences for people, and the debug_string forms name the
 * error case.
 */
#include "drav_host_api/log.h"

#include "text_rules.h"

#include <fmt/core.h>

namespace drav_host_api {

std::expected<HostLogCategory, HostLogTextError> HostLogCategory::try_new(
    std::string_view text) noexcept {
    if (text.empty() || text.size() > kMaxBytes)
        return std::unexpected(HostLogTextError::InvalidCategory);
    for (char c : text) {
        // Upper case, dots, underscores and spaces are refused: "asset-io2" passes, "Asset.io"
        // does not.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return std::unexpected(HostLogTextError::InvalidCategory);
    }
    return HostLogCategory(text);
}

std::expected<HostLogMessage, HostLogTextError> HostLogMessage::try_new(
    std::string_view text) noexcept {
    // The size limit counts bytes, not characters, so text outside ASCII reaches it sooner.
    if (text.empty() || text.size() > kMaxBytes || !detail::is_printable_utf8(text))
        return std::unexpected(HostLogTextError::InvalidMessage);
    return HostLogMessage(text);
}

std::string_view message(HostLogTextError error) noexcept {
    return error == HostLogTextError::InvalidCategory ? "host log category is invalid"
                                                      : "host log message is invalid";
}

std::string to_string(const HostLogError& error) {
    if (error.kind == HostLogError::Kind::HostRejected)
        return fmt::format("host rejected the log record with status {}", error.status);
    return "host logging is unavailable";
}

// The write error holds either a host error or a text error; kind says which field is meaningful,
// and only that one is read.
std::string to_string(const HostLogWriteError& error) {
    if (error.kind == HostLogWriteError::Kind::Host) return to_string(error.host);
    return std::string(message(error.text));
}

std::string debug_string(HostLogTextError error) {
    return error == HostLogTextError::InvalidCategory ? "InvalidCategory" : "InvalidMessage";
}

std::string debug_string(const HostLogError& error) {
    if (error.kind == HostLogError::Kind::HostRejected)
        return fmt::format("HostRejected {{ status: {} }}", error.status);
    return "Unavailable";
}

// Wraps the inner form in its case name, for example "Host(HostRejected { status: -3 })" or
// "Text(InvalidCategory)".
std::string debug_string(const HostLogWriteError& error) {
    if (error.kind == HostLogWriteError::Kind::Host)
        return "Host(" + debug_string(error.host) + ")";
    return "Text(" + debug_string(error.text) + ")";
}

// When both texts are bad, the category error is the one returned, and the sink is not called. The
// level is passed on as given.
std::expected<void, HostLogWriteError> LogSinkExt::log(LogSink& sink, std::uint32_t level,
                                                       std::string_view category,
                                                       std::string_view message) noexcept {
    const auto checked_category = HostLogCategory::try_new(category);
    if (!checked_category)
        return std::unexpected(HostLogWriteError::from_text(checked_category.error()));
    const auto checked_message = HostLogMessage::try_new(message);
    if (!checked_message)
        return std::unexpected(HostLogWriteError::from_text(checked_message.error()));
    const auto written = sink.write_log({*checked_category, *checked_message, level});
    // The sink's own error is wrapped, so the caller gets one error type for all three steps.
    if (!written) return std::unexpected(HostLogWriteError::from_host(written.error()));
    return {};
}

}  // namespace drav_host_api
