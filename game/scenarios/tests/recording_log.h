#pragma once
// A log sink that keeps every line and can refuse lines after a number of attempts. The state
// lines of the runs' machines ("scenario-state") are kept apart from the runs' own lines.

#include "drav_host_api/log.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace acceptance_test {

struct LoggedLine {
    std::uint32_t level = 0;
    std::string target;
    std::string text;
};

class RecordingLog final : public drav_host_api::LogSink {
  public:
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord& record) noexcept override {
        ++attempts;
        if (refuse_from && attempts > *refuse_from)
            return std::unexpected(drav_host_api::HostLogError::host_rejected(7));
        if (record.category.as_str() == "scenario-state") {
            states.push_back(std::string(record.message.as_str()));
            return {};
        }
        lines.push_back({record.level, std::string(record.category.as_str()),
                         std::string(record.message.as_str())});
        return {};
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& line : lines)
            out.push_back(line.text);
        return out;
    }

    std::vector<LoggedLine> lines;
    std::vector<std::string> states;
    std::size_t attempts = 0;
    // Lines after this many attempts are refused.
    std::optional<std::size_t> refuse_from;
};

}  // namespace acceptance_test
