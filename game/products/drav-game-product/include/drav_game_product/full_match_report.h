#pragma once
// The full-match performance report of a bot-only match: which frames write its line (round
// start, a sample every 600 match ticks, the round's end). full_match_line.h gives the line.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace drav_game_product {

inline constexpr std::uint64_t kFullMatchSampleTicks = 600;

// The report's own state; a new application or a return to the title screen starts it afresh.
struct FullMatchReport {
    std::optional<std::uint64_t> current_match;
    std::uint64_t round = 0;  // saturating
    std::uint64_t last_sample_index = 0;
    bool terminal_written = false;

    // The phase word of this frame's line ("round-start", "round-terminal" or "sample"), with
    // the state advanced; none when the frame writes nothing.
    std::optional<std::string_view> next_phase(std::uint64_t match_identity,
                                               std::uint64_t match_tick, bool ended);

    // One frame: nothing while a gate is closed or no line is due; a due line needs the audio
    // evidence begun and the effect record started, else 81.
    std::expected<std::optional<std::string_view>, std::uint32_t> frame(
        bool gates_hold, std::uint64_t match_identity, std::uint64_t match_tick, bool ended,
        bool sources_ready);
};

inline constexpr std::uint32_t kFullMatchReportFailed = 81;

}  // namespace drav_game_product
