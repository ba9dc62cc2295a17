#pragma once
// What the hosting player's client reports to the hosted server once a frame while a bot-only
// stress run watches the match: its audio pools and cue accounting, and its presentation pools.
// The authority hands them to its installed hooks; it reads none of them itself.

#include <cstdint>

namespace drav_server::rendered {

struct ClientAudioLedger {
    std::uint64_t observed_frames = 0;
    std::uint64_t cue_attempts = 0;
    std::uint64_t cue_admissions = 0;
    std::uint64_t pending_evictions = 0;
    std::uint64_t voice_steals = 0;
    std::uint64_t plasma_cue_attempts = 0;
    std::uint64_t plasma_cue_admissions = 0;
    std::uint64_t explosion_cue_attempts = 0;
    std::uint64_t explosion_cue_admissions = 0;
    std::uint64_t sonic_cue_attempts = 0;
    std::uint64_t sonic_cue_admissions = 0;
    std::uint64_t semantic_attempts = 0;
    std::uint64_t semantic_admissions = 0;
    std::uint64_t semantic_suppressions = 0;
    std::uint16_t frame_capacity = 512;
    std::uint16_t frame_sources_high_water = 0;
    std::uint16_t pending_capacity = 64;
    std::uint16_t one_shot_capacity = 64;
    std::uint16_t semantic_voice_capacity = 27;
    std::uint16_t one_shot_high_water = 0;
    std::uint16_t semantic_high_water = 0;
};

struct ClientPresentationLedger {
    std::uint64_t observed_frames = 0;
    std::uint16_t mesh_capacity = 8192;
    std::uint16_t mesh_high_water = 0;
    std::uint16_t ui_paint_capacity = 2048;
    std::uint16_t ui_paint_high_water = 0;
    std::uint16_t deployable_mesh_capacity = 396;
    std::uint16_t deployable_mesh_high_water = 0;
    std::uint16_t visible_deployable_mesh_high_water = 0;
    std::uint8_t deployable_capacity = 36;
    std::uint8_t deployable_high_water = 0;
};

}  // namespace drav_server::rendered
