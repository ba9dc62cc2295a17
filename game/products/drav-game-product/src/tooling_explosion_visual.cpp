/*
 * Builds a small synthetic scene, a slab under fixed lights, and shows timed bursts of explosion
 * effects in it according to one of eight profiles. Each step() advances the frame counter, logs
 * the milestone that falls on that frame and rebuilds the whole scene through publish(). Both
 * functions work out the burst from the same frame constants, which keeps the log in step with the
 * meshes. create() publishes once before any step, so a returned fixture already has a frame in
 * its store.
 */
#include "drav_game_product/tooling/explosion_visual.h"

#include "drav_core/numeric.h"
#include "drav_game_presentation/arena_lighting.h"
#include "drav_game_product/tooling/game_tooling.h"

#include <fmt/core.h>

#include <array>

namespace drav_game_product::tooling {
namespace {

using drav_presentation::Vec3;

struct Profile {
    std::string_view name;
    std::uint32_t per_burst;
    std::uint32_t side;  // 0: a single explosion at the centre
    // Distance between neighbouring cell centres. At 0.65 the cubes, scaled to 4, share nearly the
    // same space; at 12 they stand well apart.
    float spacing;
    Vec3 eye;
};

// For the first four entries the index is also the explosion kind, so their order matters.
constexpr std::array<Profile, 8> kProfiles{{
    {"kinetic", 1, 0, 0.0f, {0.0f, 15.0f, -38.0f}},
    {"emp", 1, 0, 0.0f, {0.0f, 15.0f, -38.0f}},
    {"ship", 1, 0, 0.0f, {0.0f, 15.0f, -38.0f}},
    {"structure", 1, 0, 0.0f, {0.0f, 15.0f, -38.0f}},
    {"spread-16", 16, 4, 12.0f, {0.0f, 50.0f, -78.0f}},
    {"spread-64", 64, 8, 12.0f, {0.0f, 105.0f, -150.0f}},
    {"overlap-64", 64, 8, 0.65f, {0.0f, 15.0f, -38.0f}},
    {"overflow-65", 65, 8, 12.0f, {0.0f, 105.0f, -150.0f}},
}};

constexpr std::uint32_t kFirstRequest = 121;
// Three periods of 180 starting at 121 cover frames 121 to 660. Explosion meshes are present only
// in the first 30 frames of each: 121 to 150, 301 to 330 and 481 to 510.
constexpr std::uint32_t kBurstPeriod = 180;
constexpr std::uint32_t kBursts = 3;
constexpr std::uint32_t kVisibleFrames = 30;
constexpr std::uint32_t kSeedBase = 0x1520'1800;
constexpr std::uint32_t kSeedStep = 977;
constexpr float kHeight = 6.0f;

const Profile& profile_of(std::uint8_t profile) noexcept {
    return kProfiles[profile < kProfiles.size() ? profile : 0];
}

drav_presentation::AssetLocator cube() {
    return drav_presentation::AssetLocator::try_new("models/cube.glb").value();
}

// Lays the meshes out row by row on a square grid centred on the origin. With side 4 and spacing
// 12, half is 1.5, so the columns lie at -18, -6, 6 and 18.
Vec3 explosion_position(const Profile& profile, std::uint32_t i) noexcept {
    if (profile.side == 0) return {0.0f, kHeight, 0.0f};
    using drav_core::numeric::u32_to_f32;
    // Index 64 wraps to cell 0, so the last mesh of the 65 profile sits exactly on the first one.
    const std::uint32_t cell = i % 64;
    const float half = (u32_to_f32(profile.side) - 1.0f) * 0.5f;
    const float column = u32_to_f32(cell % profile.side);
    const float row = u32_to_f32(cell / profile.side);
    return {(column - half) * profile.spacing, kHeight, (row - half) * profile.spacing};
}

}  // namespace

// An index out of range yields "unknown" here, whereas profile_of() falls back to entry 0.
std::string_view explosion_profile_name(std::uint8_t profile) noexcept {
    return profile < kProfiles.size() ? kProfiles[profile].name : std::string_view("unknown");
}

ExplosionVisualFixture::ExplosionVisualFixture(std::uint8_t profile)
    : store_(drav_presentation::PresentationStore::new_with_particle_emitters(
          [] {
              drav_presentation::PresentationCapacities capacities;
              capacities.mesh_capacity = kMeshes;
              capacities.ui_command_capacity = 0;
              capacities.ui_text_capacity = 0;
              capacities.ui_image_capacity = 0;
              return capacities;
          }(),
          0)),
      profile_(profile) {}

std::expected<ExplosionVisualFixture, std::uint32_t> ExplosionVisualFixture::create(
    std::uint8_t profile) {
    if (profile >= kProfiles.size()) return std::unexpected(kFixtureFailed);
    ExplosionVisualFixture fixture(profile);
    if (!fixture.publish()) return std::unexpected(kFixtureFailed);
    return fixture;
}

drav_presentation::Camera ExplosionVisualFixture::camera() const noexcept {
    drav_presentation::Camera camera;
    camera.up = std::nullopt;
    camera.eye = profile_of(profile_).eye;
    camera.target = {0.0f, kHeight, 0.0f};
    camera.vertical_fov_degrees = 48.0f;
    camera.near_clip = 0.1f;
    camera.far_clip = 1000.0f;
    camera.projection_offset = 0.0f;
    return camera;
}

void ExplosionVisualFixture::report(drav_host_api::LogSink& sink, std::string_view phase,
                                    std::uint32_t burst) const {
    const Profile& profile = profile_of(profile_);
    log(sink, fmt::format("[explosion-visual] {} case={} frame={} burst={} requestedPerBurst={} "
                          "scope=synthetic-renderer",
                          phase, profile.name, frame_, burst, profile.per_burst));
}

// The milestones depend on the frame number alone; no renderer state is read back for them.
std::expected<void, std::uint32_t> ExplosionVisualFixture::step(drav_host_api::LogSink& sink) {
    if (frame_ != UINT32_MAX) ++frame_;
    if (frame_ == 1) report(sink, "begin", 0);
    if (frame_ == 90) report(sink, "baseline", 0);
    if (frame_ >= kFirstRequest && frame_ < kFirstRequest + kBurstPeriod * kBursts) {
        // Frame 313 gives t = 192, which is burst 2 at offset 12, so "expanded" is logged.
        const std::uint32_t t = frame_ - kFirstRequest;
        const std::uint32_t burst = t / kBurstPeriod + 1;
        switch (t % kBurstPeriod) {
            case 0:
                report(sink, "requested", burst);
                break;
            case 12:
                report(sink, "expanded", burst);
                break;
            case 48:
                report(sink, "cooling", burst);
                break;
            case 165:
                report(sink, "retired", burst);
                break;
            default:
                break;
        }
    }
    if (frame_ == 690) report(sink, "finished", kBursts);
    if (!publish()) return std::unexpected(kFixtureFailed);
    return {};
}

// Rebuilds the full scene each time, since a draft starts a new frame. Any refusal returns before
// store_.publish(), so a partly filled draft is not put on show.
bool ExplosionVisualFixture::publish() {
    auto draft = store_.begin(1, 1, 1.0f);
    if (!draft) return false;
    const auto shown = camera();
    if (!shown.is_valid() ||
        draft->set_camera(shown) != drav_presentation::CameraAnswer::Accepted) {
        return false;
    }
    for (const auto& light :
         drav_game_presentation::ship_inspection_lighting::ship_inspection_lights()) {
        if (!draft->push_light(light).is_accepted()) return false;
    }
    drav_presentation::MeshInstance slab(
        drav_presentation::PresentationId::try_new(kSlabId).value(), cube());
    slab.position = {0.0f, -1.0f, 0.0f};
    slab.scale = {80.0f, 1.0f, 80.0f};
    slab.material.debug_color = drav_presentation::DebugColor{0.09f, 0.1f, 0.12f, 1.0f};
    slab.render_class = 0;
    if (!draft->push_mesh(slab).is_accepted()) return false;

    const Profile& profile = profile_of(profile_);
    // The lower bound must be tested first: the subtraction is unsigned and would wrap on earlier
    // frames.
    if (frame_ >= kFirstRequest && frame_ - kFirstRequest < kBurstPeriod * kBursts &&
        (frame_ - kFirstRequest) % kBurstPeriod < kVisibleFrames) {
        // Counted from 0 here, while the burst number in the log starts at 1.
        const std::uint32_t burst = (frame_ - kFirstRequest) / kBurstPeriod;
        for (std::uint32_t i = 0; i < profile.per_burst; ++i) {
            // The stride of 100 exceeds the largest burst of 65, so two bursts share no id, while
            // a mesh keeps its id through its visible frames.
            const std::uint64_t id = kFirstExplosionId + 100 * std::uint64_t{burst} + i;
            drav_presentation::MeshInstance mesh(
                drav_presentation::PresentationId::try_new(id).value(), cube());
            mesh.position = explosion_position(profile, i);
            mesh.scale = {4.0f, 4.0f, 4.0f};
            // The renderer's effect pass draws the burst from the effect channel; with every
            // part of the cube masked out the cube itself is not drawn over it.
            mesh.resources.part_mask = 0;
            mesh.render_class = 8;
            // A single explosion takes its kind from the profile index; a grid cycles through
            // kinds 0 to 3.
            const std::uint32_t kind = profile.side == 0 ? profile_ : i % 4;
            // The seed depends only on i, so each burst repeats the same set: i = 2 always gets
            // the base plus 1954.
            const auto effect = drav_presentation::PresentationEffect::explosion(
                kind, mesh.position, kSeedBase + kSeedStep * i);
            mesh.material.effect = drav_presentation::MeshEffect{
                static_cast<std::int32_t>(effect.kind),
                {0.0f, 1.0f, 0.0f, effect.parameters[0], effect.parameters[1], 0.0f}};
            if (!draft->push_mesh(mesh).is_accepted()) return false;
        }
    }
    store_.publish();
    return true;
}

}  // namespace drav_game_product::tooling
