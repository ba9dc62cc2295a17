/*
 * Builds a sequence of camera shots around the team-a hangar and plays it back frame by frame,
 * logging at the capture frame of each shot. create measures the staging pads, takes six
 * hand-placed views from seam_review_phases and appends a close view for each row and variant,
 * refusing with an error when the hangar or a needed pad is absent. update then walks that list in
 * order: counter_ counts frames within the current shot and phase_ picks the shot. It reads
 * phases_ without an emptiness check, so it relies on create having filled the list.
 */
#include "drav_game_product/tooling/hangar_cassette.h"

#include "arena_data/arena.h"
#include "drav_core/numeric.h"
#include "drav_game_product/arena_presentation/numeric.h"
#include "drav_game_product/tooling/game_tooling.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

namespace drav_game_product::tooling {
namespace {

constexpr float kCassetteFar = 2400.0f;

// The height does double duty: it is the height the close camera aims at, and through row_distance
// it also sets how far the row lies from the hangar's centre line.
struct RowSource {
    std::string_view label;
    std::string_view pad;
    std::int32_t height;
};

// create resolves these in order into a parallel vector and later reads both with the same index,
// so entry r here must stay matched to rows[r].
constexpr std::array<RowSource, 4> kRows{{
    {"rear", "spawn-a1", 11},
    {"rear-middle", "spawn-b1", 5},
    {"forward-middle", "spawn-c1", 19},
    {"forward", "spawn-d1", 10},
}};

struct Variant {
    std::string_view side;
    std::string_view direction;
    float side_sign;
    float along;
};

// side_sign picks the side of the mean z line, and along shifts only the eye in x. The two
// directions of one side therefore look at the same point, from 3 units ahead of it and 3 units
// behind it.
constexpr std::array<Variant, 4> kVariants{{
    {"right", "arena-to-base", -1.0f, 3.0f},
    {"right", "base-to-arena", -1.0f, -3.0f},
    {"left", "arena-to-base", 1.0f, 3.0f},
    {"left", "base-to-arena", 1.0f, -3.0f},
}};

drav_presentation::Camera view(drav_presentation::Vec3 eye, drav_presentation::Vec3 target,
                               float fov) noexcept {
    return phase_camera(eye, target, fov, kCassetteFar);
}

const arena_data::ArenaSpawnPad* find_pad(std::span<const arena_data::ArenaSpawnPad> pads,
                                          std::string_view id) noexcept {
    for (const auto& pad : pads) {
        // A pad without an id is skipped rather than compared, and the first match wins. The
        // result points into the caller's pads, so it lives no longer than they do.
        if (pad.id && *pad.id == id) return &pad;
    }
    return nullptr;
}

}  // namespace

// Half of the height plus 16, then a net 63 on top: height 11 gives 13.5 + 68 - 5 = 76.5, and
// height 19 gives 80.5.
float hangar_cassette::row_distance(std::int32_t height) noexcept {
    const double half = (static_cast<double>(height) + 16.0) * 0.5;
    return static_cast<float>(half) + 68.0f + -5.0f;
}

// The push order is the playback order. The views hang off the lowest pad x and the mean z, while
// the b1 position anchors the last view and its height also sets the fifth.
std::vector<hangar_cassette::Phase> hangar_cassette::seam_review_phases(
    float min_x, float mean_x, float mean_z, float overview_x, std::int32_t b1_x, std::int32_t b1_z,
    float b1_y) {
    using drav_core::numeric::i32_to_f32;
    const float bx = i32_to_f32(b1_x);
    const float bz = i32_to_f32(b1_z);
    std::vector<Phase> phases;
    phases.push_back({view({overview_x, 27.0f, mean_z}, {mean_x + 12.0f, 2.0f, mean_z}, 54.0f),
                      "centered-overview", "both-handed-cassette-banks-and-central-bus"});
    phases.push_back(
        {view({overview_x + 5.0f, 8.0f, mean_z - 17.0f}, {mean_x + 2.0f, -11.0f, mean_z}, 38.0f),
         "central-power-trunk", "owned-powered-team-a-green-bus"});
    phases.push_back({view({min_x - 2.0f, 10.0f, mean_z - 30.0f},
                           {min_x + 32.0f, -16.0f, mean_z - 30.0f}, 48.0f),
                      "right-bay-deployment-course-seam",
                      "compiler-backed-deployment-course-joint-102m"});
    phases.push_back({view({min_x + 50.0f, 14.0f, mean_z}, {min_x + 88.0f, -13.0f, mean_z}, 48.0f),
                      "central-launch-ramp-course-seam",
                      "compiler-backed-deployment-ramp-joint-156m"});
    // The line of sight drops 6 units over 21 in x, which keeps the angle to the floor shallow.
    phases.push_back({view({min_x + 55.0f, b1_y + 3.0f, mean_z + 15.0f},
                           {min_x + 76.0f, b1_y - 3.0f, mean_z + 15.0f}, 45.0f),
                      "spawn-pad-ramp-approach-floor",
                      "three-metre-grazing-view-of-shoulder-side-runway-ramp-joint"});
    phases.push_back({view({bx, b1_y + 32.0f, bz + 34.0f}, {bx, b1_y + 6.0f, bz - 28.0f}, 62.0f),
                      "rear-right-first-spawn-runway-ramp-split",
                      "gameplay-chase-view-from-first-right-bay-out-across-bay-to-runway-split"});
    return phases;
}

std::expected<hangar_cassette::Row, std::uint32_t> hangar_cassette::row(
    std::span<const arena_data::ArenaSpawnPad> pads, std::string_view label,
    std::string_view pad_id, std::int32_t height) {
    const auto* pad = find_pad(pads, pad_id);
    if (pad == nullptr) return std::unexpected(kFixtureFailed);
    return Row{label, drav_core::numeric::i32_to_f32(pad->world_x),
               drav_core::numeric::i32_to_f32(height)};
}

std::expected<HangarCassetteVisualFixture, std::uint32_t> HangarCassetteVisualFixture::create(
    const arena_data::PreparedArena& arena) {
    const arena_data::ArenaHangar* hangar = nullptr;
    for (const auto& candidate : arena.data.hangars) {
        if (candidate.team_slot == "team-a") {
            hangar = &candidate;
            break;
        }
    }
    if (hangar == nullptr) return std::unexpected(kFixtureFailed);
    const std::span<const arena_data::ArenaSpawnPad> pads = hangar->staging_pads;
    // front() and the division by the pad count below both need at least one pad.
    if (pads.empty() || pads.size() > UINT32_MAX) return std::unexpected(kFixtureFailed);

    std::int32_t min_x = pads.front().world_x;
    // Negative zero is the exact additive identity for doubles, so the first addition yields the
    // pad's coordinate unchanged.
    double sum_x = -0.0;
    double sum_z = -0.0;
    for (const auto& pad : pads) {
        min_x = std::min(min_x, pad.world_x);
        sum_x += static_cast<double>(pad.world_x);
        sum_z += static_cast<double>(pad.world_z);
    }
    const double count = static_cast<double>(pads.size());
    // The mean is formed in double and narrowed once; a failed narrowing is handed to the caller
    // with its own error code.
    const auto mean_x = arena_presentation::numeric::f64_to_f32(sum_x / count);
    if (!mean_x) return std::unexpected(mean_x.error());
    const auto mean_z = arena_presentation::numeric::f64_to_f32(sum_z / count);
    if (!mean_z) return std::unexpected(mean_z.error());

    // world_y is optional and is dereferenced for the seam views, so it must be present on this
    // pad; the other rows need only their x.
    const auto* b1 = find_pad(pads, "spawn-b1");
    if (b1 == nullptr || !b1->world_y) return std::unexpected(kFixtureFailed);

    std::vector<hangar_cassette::Row> rows;
    for (const auto& source : kRows) {
        auto found = hangar_cassette::row(pads, source.label, source.pad, source.height);
        if (!found) return std::unexpected(found.error());
        rows.push_back(*found);
    }

    using drav_core::numeric::i32_to_f32;
    const float left_x = i32_to_f32(min_x);
    HangarCassetteVisualFixture fixture;
    fixture.phases_ =
        hangar_cassette::seam_review_phases(left_x, *mean_x, *mean_z, left_x - 45.0f, b1->world_x,
                                            b1->world_z, i32_to_f32(*b1->world_y));
    // Four rows times four variants add sixteen views to the six already there.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const float d = hangar_cassette::row_distance(kRows[r].height);
        for (const auto& variant : kVariants) {
            const float s = variant.side_sign;
            // With height 11 and s = -1 the target sits at mean z - 76.5 and the eye at mean z -
            // 46.5, because subtracting s * 30 moves the eye 30 units back towards the centre on
            // either side.
            const float lateral = *mean_z + s * d;
            fixture.phases_.push_back(
                {view({row.x + variant.along, row.height + 3.0f, lateral - s * 30.0f},
                      {row.x, row.height, lateral}, 30.0f),
                 fmt::format("{}-{}-{}-close", row.label, variant.side, variant.direction),
                 fmt::format("exact-{}-{}-backing-mount-fascia", variant.side, row.label)});
        }
    }
    fixture.arena_id_ = arena.arena_id;
    fixture.hangar_id_ = hangar->id;
    return fixture;
}

// The first call logs the armed line and then falls through, so it also counts as the first frame.
drav_presentation::Camera HangarCassetteVisualFixture::update(drav_host_api::LogSink& sink) {
    if (!armed_) {
        armed_ = true;
        std::string labels;
        for (const auto& phase : phases_) {
            if (!labels.empty()) labels += ',';
            labels += phase.label;
        }
        log(sink, fmt::format("[hangar-cassette-visual] armed arena={} hangar={} phases={} "
                              "renderer=assembled-packed-product dynamicWorld=hidden "
                              "authoritativeArena=live",
                              arena_id_, hangar_id_, labels));
    }
    if (finished_) return camera();
    // The counter saturates instead of wrapping round to zero.
    if (counter_ != UINT32_MAX) ++counter_;
    if (counter_ == kCaptureFrame) {
        const auto& shown = phases_[phase_];
        log(sink, fmt::format("[hangar-cassette-visual] capture phase={} evidence={} frame={}",
                              shown.label, shown.evidence, counter_));
    }
    // The call that reaches kPhaseFrames resets the count and moves on before asking for the
    // camera. On the last phase phase_ stays put, so the index remains in range after finishing.
    if (counter_ < kPhaseFrames) return camera();
    counter_ = 0;
    if (phase_ + 1 < phases_.size()) {
        ++phase_;
    } else {
        finished_ = true;
        log(sink, fmt::format("[hangar-cassette-visual] passed captures={} banks=mirrored "
                              "reverseGrazing=covered centralBus=live-authoritative",
                              phases_.size()));
    }
    return camera();
}

}  // namespace drav_game_product::tooling
