#pragma once
// The text of the full-match performance line: the match, the runtime's counters, the world
// presentation's effect pools and the audio evidence in one line.

#include "drav_runtime/full_match_counters.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace drav_game_product {

inline constexpr std::size_t kFullMatchLineReserve = 2400;

// The match as the line prints it. Winner and victory reason are the codes 0, 1, 2 (team a,
// team b, neutral; hangar capture, timeout, none).
struct FullMatchState {
    std::string_view arena;
    std::uint64_t match_identity = 0;
    bool ended = false;
    std::uint64_t tick = 0;
    std::uint32_t tick_rate = 0;
    std::uint32_t duration_ticks = 0;
    std::uint8_t winner = 2;
    std::uint8_t victory_reason = 2;
    std::int64_t team_a_score_milli = 0;
    std::int64_t team_b_score_milli = 0;
};

// One transient weapon-effect pool of the world presentation.
struct FullMatchEffectPool {
    std::uint64_t live = 0;
    std::uint64_t high_water = 0;
    std::uint64_t capacity = 0;
    std::uint64_t refusals = 0;
};

// Launch, shield-impact, metal-impact and explosion effects, and the most live at once.
struct FullMatchEffects {
    std::array<FullMatchEffectPool, 4> pools{};
    std::uint64_t peak = 0;
};

// The audio side's evidence; per-kind arrays are plasma, rocket, ship.
struct FullMatchAudio {
    std::uint64_t doppler_updates = 0;
    std::array<std::uint64_t, 3> doppler_visits{};
    std::array<std::uint64_t, 3> doppler_eligible{};
    std::array<std::uint64_t, 3> doppler_starts{};
    std::uint8_t doppler_active_voices = 0;
    std::uint8_t doppler_peak_voices = 0;
    std::array<std::uint16_t, 3> doppler_max_candidates{};
    std::uint64_t observed_frames = 0;
    std::uint64_t frame_sources = 0;
    std::uint16_t frame_high_water = 0;
    std::uint16_t frame_capacity = 0;
    std::uint64_t voice_steals = 0;
    std::uint64_t pending_evictions = 0;
    std::uint64_t cue_attempts = 0;
    std::uint64_t cue_admissions = 0;
    std::uint16_t one_shot_high_water = 0;
    std::uint16_t one_shot_capacity = 0;
    std::uint16_t semantic_high_water = 0;
    std::uint16_t semantic_capacity = 0;
    std::uint64_t semantic_suppressions = 0;
};

// The whole line, built in one buffer reserved at 2400 bytes. A tick rate of 0 prints
// durationSeconds=0.
std::string full_match_line(std::string_view phase, std::uint64_t round,
                            const FullMatchState& match,
                            const drav_runtime::FullMatchCounters& counters,
                            const FullMatchEffects& effects, const FullMatchAudio& audio);

}  // namespace drav_game_product
