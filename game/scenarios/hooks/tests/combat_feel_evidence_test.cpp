// The combat-feel run's evidence from the world presentation's probe.

#include "drav_scenario_hooks/combat_feel_evidence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace combat_feel_evidence_test {

namespace {

namespace wp = drav_game_product::world_presentation;
using drav_scenario_hooks::combat_feel_evidence;

// The combat-feel run's evidence of one snapshot: counts and peaks carried over, shake starts
// and ends as the camera impact's applications and recoveries, each flag bit to its own value,
// and the materialisation ticks only while the ship materialises.
TEST(CombatFeelEvidence, CombatFeelEvidenceOfASnapshot) {
    wp::CombatFeelSnapshot s;
    s.plasma_launches = 4;
    s.shield_impacts = 2;
    s.metal_impacts = 3;
    s.local_deaths = 1;
    s.shield_impact_effects = 1;
    s.metal_impact_effects = 2;
    s.local_debris_bodies = 3;
    s.shake_starts = 5;
    s.shake_ends = 4;
    s.shield = 1.0f;
    s.armor = 14.0f;
    s.cannon_pitch_degrees = 3.5f;
    s.last_intensity = 0.25f;
    s.peak_intensity = 0.75f;
    s.peak_eye_offset = 0.5f;
    s.peak_look_offset = 1.25f;
    s.materialization_ticks = 120;
    const auto e = combat_feel_evidence(s);
    EXPECT_EQ(e.launches, 4u);
    EXPECT_EQ(e.shield_hits, 2u);
    EXPECT_EQ(e.armor_hits, 3u);
    EXPECT_EQ(e.deaths, 1u);
    EXPECT_EQ(e.active_shield_impacts, 1u);
    EXPECT_EQ(e.active_metal_impacts, 2u);
    EXPECT_EQ(e.hero_debris, 3u);
    EXPECT_EQ(e.camera_applications, 5u);
    EXPECT_EQ(e.camera_recoveries, 4u);
    EXPECT_EQ(e.shield, 1.0f);
    EXPECT_EQ(e.armor, 14.0f);
    EXPECT_EQ(e.cannon_pitch, 3.5f);
    EXPECT_EQ(e.camera_strength, 0.25f);
    EXPECT_EQ(e.camera_strength_peak, 0.75f);
    EXPECT_EQ(e.camera_position_peak, 0.5f);
    EXPECT_EQ(e.camera_look_peak, 1.25f);
    EXPECT_FALSE(e.materialization_ticks) << "not materialising";
    s.materializing = 1;
    EXPECT_EQ(combat_feel_evidence(s).materialization_ticks, std::optional<std::uint16_t>{120});

    struct Bit {
        std::uint8_t flag;
        bool drav_game_product::acceptance::CombatFeelEvidence::*field;
    };
    using E = drav_game_product::acceptance::CombatFeelEvidence;
    const Bit bits[] = {{1, &E::active},
                        {2, &E::camera_active},
                        {4, &E::kill_camera},
                        {8, &E::debris_present},
                        {16, &E::respawned}};
    for (const auto& bit : bits) {
        s.flags = bit.flag;
        const auto flagged = combat_feel_evidence(s);
        for (const auto& other : bits) {
            EXPECT_EQ(flagged.*other.field, other.flag == bit.flag) << int(bit.flag);
        }
    }
}

}  // namespace

}  // namespace combat_feel_evidence_test
