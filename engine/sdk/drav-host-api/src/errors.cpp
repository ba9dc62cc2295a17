// Debug forms of the small error types, in the structure form "Name { field: value }".

#include "drav_host_api/clipboard.h"
#include "drav_host_api/clock.h"
#include "drav_host_api/input.h"
#include "drav_host_api/preferences.h"
#include "drav_host_api/read_error.h"

#include <fmt/core.h>

namespace drav_host_api {

// Shared by error types that have the same three cases; the numbers a case does not use are
// ignored. Doubled braces print as single ones, so capacity 16 and required 40 give "Capacity {
// capacity: 16, required: 40 }".
std::string debug_read_error(HostReadErrorKind kind, std::uint64_t capacity, std::uint64_t required,
                             std::int32_t status) {
    switch (kind) {
        case HostReadErrorKind::Capacity:
            return fmt::format("Capacity {{ capacity: {}, required: {} }}", capacity, required);
        case HostReadErrorKind::HostRejected:
            return fmt::format("HostRejected {{ status: {} }}", status);
        case HostReadErrorKind::InvalidHostResponse:
            // Leaving the switch instead of returning here gives a kind outside the enum the same
            // text, so the function returns on every path.
            break;
    }
    return "InvalidHostResponse";
}

std::string debug_string(const HostTimeError& error) {
    // The status is printed only for HostRejected, the one kind whose text includes it.
    if (error.kind == HostTimeError::Kind::HostRejected)
        return fmt::format("HostRejected {{ status: {} }}", error.status);
    return "Unavailable";
}

std::string debug_string(const HostInputError& error) {
    if (error.kind == HostInputError::Kind::HostRejected)
        return fmt::format("HostRejected {{ status: {} }}", error.status);
    return "InvalidSnapshot";
}

// Delegates to debug_read_error so that both error types print alike. The zeros fill arguments
// that the chosen case does not print.
std::string debug_string(const HostPreferenceError& error) {
    switch (error.kind) {
        case HostPreferenceError::Kind::Capacity:
            return debug_read_error(HostReadErrorKind::Capacity, error.capacity, error.required, 0);
        case HostPreferenceError::Kind::HostRejected:
            return debug_read_error(HostReadErrorKind::HostRejected, 0, 0, error.status);
        case HostPreferenceError::Kind::InvalidHostResponse:
            break;
    }
    return "InvalidHostResponse";
}

// This error is a bare enum with no status to show, so the text is the name alone. Failed also
// serves as the text for a value outside the enum.
std::string debug_string(HostClipboardError error) {
    switch (error) {
        case HostClipboardError::Unavailable:
            return "Unavailable";
        case HostClipboardError::InvalidText:
            return "InvalidText";
        case HostClipboardError::Failed:
            break;
    }
    return "Failed";
}

}  // namespace drav_host_api
