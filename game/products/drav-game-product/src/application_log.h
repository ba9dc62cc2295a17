#pragma once
// The application's log lines: checked as host log messages and written through the host's sink.

#include "drav_host_api/log.h"

#include <cstdint>
#include <string_view>

namespace drav_game_product::application_log {

// False when the text is not a valid message or the host refused the line.
inline bool write(drav_host_api::LogSink& sink, std::uint32_t level, std::string_view target,
                  std::string_view message) {
    return drav_host_api::LogSinkExt::log(sink, level, target, message).has_value();
}

}  // namespace drav_game_product::application_log
