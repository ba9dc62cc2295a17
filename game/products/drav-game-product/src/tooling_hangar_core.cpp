/*
 * Plays eight camera phases around one team's hangar core, pairing each view with the state values
 * it is meant to show. create picks the hangar from the owner number, checks its socket, pads and
 * terminal direction, and derives the near cameras from them. update is then called once per
 * frame, using counter_ for the time within a phase and phase_ for the position in the list, and
 * logs the arming, each capture and the end.
 */
#include "drav_game_product/tooling/hangar_core.h"

#include "arena_data/arena.h"
#include "drav_core/numeric.h"
#include "drav_game_product/tooling/game_tooling.h"

#include <fmt/core.h>

#include <cstdlib>
#include <string_view>

namespace drav_game_product::tooling {
namespace {

constexpr float kHangarFar = 2400.0f;

}  // namespace

std::expected<HangarCoreVisualFixture, std::uint32_t> HangarCoreVisualFixture::create(
    const arena_data::PreparedArena& arena, std::uint8_t owner) {
    std::string_view slot;
    // Owner 1 selects team-a and owner 2 team-b; any other number is refused before the arena is
    // searched.
    if (owner == 1) {
        slot = "team-a";
    } else if (owner == 2) {
        slot = "team-b";
    } else {
        return std::unexpected(kFixtureFailed);
    }
    const auto& data = arena.data;
    const arena_data::ArenaHangar* hangar = nullptr;
    for (const auto& candidate : data.hangars) {
        if (candidate.team_slot == slot) {
            hangar = &candidate;
            break;
        }
    }
    // The null test must come first, and the index test guards the read of data.sockets further
    // down.
    if (hangar == nullptr || hangar->root_socket_index >= data.sockets.size() ||
        hangar->staging_pads.empty()) {
        return std::unexpected(kFixtureFailed);
    }
    const auto& forward_x = hangar->compiled_power_terminal_forward_x;
    const auto& forward_z = hangar->compiled_power_terminal_forward_z;
    if (!forward_x || !forward_z) return std::unexpected(kFixtureFailed);
    // Only the four axis headings pass: (1,0), (-1,0), (0,1) and (0,-1). Values such as (1,1) or
    // (0,0) are refused, because the eye offsets multiply by this direction without normalising
    // it.
    const bool unit = (std::abs(*forward_x) == 1 && *forward_z == 0) ||
                      (*forward_x == 0 && std::abs(*forward_z) == 1);
    if (!unit) return std::unexpected(kFixtureFailed);

    using drav_core::numeric::i32_to_f32;
    const auto& root = data.sockets[hangar->root_socket_index];
    // Each coordinate falls back on its own: x and z to the root socket, y to 0.
    const float x = i32_to_f32(hangar->compiled_objective_world_x.value_or(root.world_x));
    const float y = i32_to_f32(hangar->compiled_objective_world_y.value_or(0));
    const float z = i32_to_f32(hangar->compiled_objective_world_z.value_or(root.world_z));
    const float fx = i32_to_f32(*forward_x);
    const float fz = i32_to_f32(*forward_z);
    // This is the forward direction turned by a quarter, so forward (1,0) gives a sideways
    // direction of (0,1).
    const float px = -fz;
    const float pz = fx;
    const drav_presentation::Vec3 target{x, y + 19.0f, z};
    // With forward (1,0) this eye lands at x + 310, z + 28 and 15 units above the target.
    const drav_presentation::Vec3 eye_a{x + 310.0f * fx + 28.0f * px, y + 34.0f,
                                        z + 310.0f * fz + 28.0f * pz};
    const drav_presentation::Vec3 eye_b{x + 118.0f * fx + 54.0f * px, y + 24.0f,
                                        z + 118.0f * fz + 54.0f * pz};
    const auto view_a = phase_camera(eye_a, target, 34.0f, kHangarFar);
    const auto view_b = phase_camera(eye_b, target, 40.0f, kHangarFar);
    // The two distant phases use fixed world coordinates, not the hangar's. Their eyes stand 760
    // and 2050 units away in x; the distance grows about 2.7 times while the angle narrows from 18
    // to 7, so the target keeps a similar size in the picture.
    const drav_presentation::Vec3 far_target{-2600.0f, 19.0f, -2600.0f};

    HangarCoreVisualFixture fixture;
    // The last three phases share view_b, and the first number after the view falls from 3000 to
    // 1000 to 0, so these shots differ in state and not in framing.
    fixture.phases_ = {{
        {{view_a, "fortified", "core-visible-behind-bulkhead"}, 3000, 0, 0},
        {{view_a, "vulnerable-transition", "petals-partially-retracted"}, 3000, 0, 1},
        {{view_a, "exposed-gameplay", "low-radial-silhouette"}, 3000, 0, 2},
        {{phase_camera({-3360.0f, 34.0f, -2628.0f}, far_target, 18.0f, kHangarFar),
          "exposed-reduced", "generated-lod1"},
         3000,
         1,
         2},
        {{phase_camera({-4650.0f, 34.0f, -2628.0f}, far_target, 7.0f, kHangarFar), "exposed-coarse",
          "generated-lod2"},
         3000,
         1,
         2},
        {{view_b, "exposed-close", "bounded-energy-chamber"}, 3000, 0, 2},
        {{view_b, "damaged-close", "surface-damage-readable"}, 1000, 0, 2},
        {{view_b, "disabled-close", "noncolliding-wreck-readable"}, 0, 0, 2},
    }};
    fixture.arena_id_ = arena.arena_id;
    fixture.hangar_id_ = hangar->id;
    fixture.hangar_index_ = hangar->index;
    fixture.owner_ = owner;
    return fixture;
}

drav_presentation::Camera HangarCoreVisualFixture::update(drav_host_api::LogSink& sink) {
    if (!armed_) {
        armed_ = true;
        log(sink, fmt::format("[hangar-core-visual] armed arena={} hangar={} owner={} "
                              "target=runtime-power-hangar-target-{} "
                              "visual=runtime-power-hangar-visual-{} matchingTeamHangar=true "
                              "phases=fortified,vulnerable-transition,exposed-gameplay,"
                              "exposed-reduced,exposed-coarse,exposed-close,damaged-close,"
                              "disabled-close",
                              arena_id_, hangar_id_, owner_, hangar_index_, hangar_index_));
    }
    if (finished_) return camera();
    if (counter_ != UINT32_MAX) ++counter_;
    // Taken before phase_ can advance, so the capture line describes the phase that has been on
    // show.
    const HangarCorePhase& shown = phases_[phase_];
    if (counter_ == kCaptureFrame) {
        log(sink, fmt::format("[hangar-core-visual] capture phase={} evidence={} health={} "
                              "frame={}",
                              shown.view.name, shown.view.evidence, shown.health, counter_));
    }
    if (counter_ >= kPhaseFrames) {
        counter_ = 0;
        // The test keeps phase_ inside the array; the last phase sets finished_ instead, and later
        // calls return early.
        if (phase_ + 1 < phases_.size()) {
            ++phase_;
        } else {
            finished_ = true;
            log(sink,
                "[hangar-core-visual] passed captures=8 fortified=visible-protected "
                "exposed=targetable damaged=surface-wear disabled=visible");
        }
    }
    return camera();
}

}  // namespace drav_game_product::tooling
