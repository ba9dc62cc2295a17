/*
 * Drives the real arena presentation through ten controlled strategic states, with a camera aimed
 * at one chosen block, and logs what the published frames contain. After the last phase and a
 * short hold, a second stage copies a lit mesh from the arena frame into a grid in its own store
 * and compares it with and without emissive groups. HabGridVisualFixture::update() runs both
 * stages in order, and each one advances by counting calls. State snapshots are rebuilt from the
 * arena data at each phase change, while the camera follows from the phase and counter.
 */
#include "drav_game_product/tooling/hab_grid.h"

#include "arena_data/arena.h"
#include "drav_core/bits.h"
#include "drav_core/hex.h"
#include "drav_core/numeric.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/tooling/fixture_common.h"
#include "drav_game_product/tooling/game_tooling.h"

#include <fmt/core.h>

#include <bit>
#include <limits>
#include <string>

namespace drav_game_product::tooling {
namespace {

using drav_presentation::Camera;
using drav_presentation::Vec3;
using drav_protocol::strategic::StrategicSocketState;
using drav_protocol::strategic::StrategicState;

constexpr std::string_view kSubjectPrefix = "models/modules/hab-block-2x2-";
constexpr std::size_t kSocketSlots = 32;
constexpr std::size_t kMaxEdges = 48;
constexpr float kFov = 48.0f;
constexpr float kHabGridFar = 10000.0f;
// Divisor that turns the frame counter into the 0 to 1 travel of the two moving phases.
constexpr float kPhaseSpan = 180.0f;
constexpr float kFrameStep = 1.0f / 60.0f;
// These values are positions in kHabGridPhaseNames, so reordering the names means changing them
// too.
constexpr std::uint32_t kPowerLoss = 4;
constexpr std::uint32_t kMovingOut = 8;
constexpr std::uint32_t kMovingIn = 9;
constexpr std::uint32_t kCaptureFrame = 75;
// Compared with the same counter that timed the last phase, which is not reset, so the hold ends
// at frame 240 of that count.
constexpr std::uint32_t kHoldEnd = 240;
// The camera factors and the time step are pinned bit for bit, so the views and the timing can't
// drift through a changed literal.
static_assert(drav_core::bit_cast<std::uint32_t>(0.35f) == 0x3EB3'3333u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.12f) == 0x3DF5'C28Fu);
static_assert(drav_core::bit_cast<std::uint32_t>(kFrameStep) == 0x3C88'8889u);

constexpr std::array<std::string_view, hab_grid::kPhases> kHabGridPhaseNames{
    "neutral",   "crown",    "roots",      "contested",  "power-loss",
    "power-off", "gameplay", "deployment", "moving-out", "moving-in",
};
constexpr std::array<std::string_view, 3> kDenseNames{"baseline-before", "affiliated",
                                                      "baseline-after"};

// Owner and powered flag of a socket in a phase.
struct SocketLook {
    std::uint8_t owner = 0;
    bool powered = false;
};

// Phase 0 leaves sockets unowned, and phases 1 and 2 give them all to one owner. Later phases
// alternate by index, and only phases 4 and 5 cut the power: socket 5 belongs to owner 2 in phase
// 3 with power, and to owner 2 in phase 4 without it.
SocketLook socket_look(std::uint32_t phase, std::uint32_t index) noexcept {
    switch (phase) {
        case 0:
            return {0, false};
        case 1:
            return {1, true};
        case 2:
            return {2, true};
        default:
            break;
    }
    const std::uint8_t owner = index % 2 == 0 ? 1 : 2;
    const bool powered = phase != kPowerLoss && phase != 5;
    return {owner, powered};
}

// Builds a complete strategic snapshot for one phase from the arena's sockets and edges. Only
// owner and power vary between phases, along with the tick; the rest is constant, so a visible
// difference comes from those. Fails when the arena exceeds the fixed arrays or a value is
// refused.
std::expected<StrategicState, std::uint32_t> build_state(const arena_data::PreparedArenaData& data,
                                                         const std::array<std::uint8_t, 32>& digest,
                                                         std::uint32_t phase) {
    if (data.sockets.size() > kSocketSlots || data.edges.size() > kMaxEdges) {
        return std::unexpected(kFixtureFailed);
    }
    std::array<StrategicSocketState, kSocketSlots> sockets{};
    for (const auto& socket : data.sockets) {
        // Hangar roots keep the default entry; the hangars are described in the match block
        // instead.
        if (socket.kind == arena_data::ArenaSocketKind::HangarRoot) continue;
        // Entries are placed by socket index and not by position in the list, so the index needs
        // its own bound besides the size test above.
        if (socket.index >= kSocketSlots) return std::unexpected(kFixtureFailed);
        const SocketLook look = socket_look(phase, socket.index);
        auto& entry = sockets[socket.index];
        entry = StrategicSocketState{};
        entry.structure = 1;
        entry.health = 2500;
        entry.construction = 1000;
        entry.owner = look.owner;
        entry.powered = look.powered;
    }
    const auto version = drav_protocol::ProtocolText<128>::try_new("power-grid-v1");
    // Gives 64 hex digits, the length of a SHA-256 digest in text form.
    std::string ones;
    for (int i = 0; i < 32; ++i)
        ones += "01";
    const auto ruleset_digest = drav_protocol::Sha256Digest::try_new(ones);
    const auto gameplay = drav_protocol::Sha256Digest::try_new(drav_core::hex::lower(digest));
    if (!version || !ruleset_digest || !gameplay) return std::unexpected(kFixtureFailed);
    // The tick is the phase plus one, so it starts at 1 and rises with each new snapshot.
    StrategicState::Match match{
        .ruleset_version = *version,
        .ruleset_digest = *ruleset_digest,
        .arena_gameplay = *gameplay,
        .tick = static_cast<std::uint64_t>(phase) + 1,
        .hangars = {drav_protocol::strategic::StrategicHangarState{1, 3000},
                    drav_protocol::strategic::StrategicHangarState{2, 3000}}};
    const std::array<bool, kMaxEdges> edges{};
    auto state = StrategicState::try_new(match, std::span(sockets.data(), data.sockets.size()),
                                         std::span(edges.data(), data.edges.size()), {}, {});
    if (!state) return std::unexpected(kFixtureFailed);
    return std::move(*state);
}

// Returns the first mesh that carries emissive groups, or null. The pointer refers into the frame
// and must not outlive it.
const drav_presentation::MeshInstance* first_lit(
    const drav_presentation::PresentationFrame& frame) noexcept {
    for (const auto& mesh : frame.meshes) {
        if (mesh.material.emissive_groups) return &mesh;
    }
    return nullptr;
}

std::string one_decimal(float value) {
    return fmt::format("{:.1f}", value);
}

}  // namespace

std::string_view hab_grid::phase_name(std::uint32_t phase) noexcept {
    return phase < kHabGridPhaseNames.size() ? kHabGridPhaseNames[phase] : std::string_view();
}

// Works from a single size h, to which the eye offset is proportional, so the viewing direction
// stays the same while the distance changes. In moving-out at counter 90, t is 0.5 and h is 1050,
// which puts the eye at -367.5, +126 and -1050 from the anchor.
drav_presentation::Camera hab_grid::phase_camera(Vec3 anchor, std::uint32_t phase,
                                                 std::uint32_t counter) noexcept {
    const float t = drav_core::numeric::u32_to_f32(counter) / kPhaseSpan;
    float h = 250.0f;
    if (phase == 6) {
        h = 420.0f;
    } else if (phase == 7) {
        h = 1500.0f;
    } else if (phase == kMovingOut) {
        h = 300.0f + 1500.0f * t;
    } else if (phase == kMovingIn) {
        // Starts at 1800, where moving-out ends at t = 1, and comes back to 300, so the two phases
        // join without a jump.
        h = 1800.0f - 1500.0f * t;
    }
    const Vec3 eye{anchor.x - 0.35f * h, anchor.y + 0.12f * h, anchor.z - h};
    // The qualifier is needed: inside this function the plain name would find hab_grid's own
    // phase_camera first.
    return tooling::phase_camera(eye, anchor, kFov, kHabGridFar);
}

std::expected<StrategicState, std::uint32_t> hab_grid::snapshot::for_phase(
    const arena_data::PreparedArena& arena, std::uint32_t phase) {
    return build_state(arena.data, arena.artifact_sha256, phase);
}

DenseHabFixture::DenseHabFixture() : store_(isolated_store(kInstances)) {}

// Takes a lit mesh, the lights and the canvas size from a published arena frame. The source must
// contain a mesh with emissive groups whose weights pass the check below, otherwise nothing is
// built. All copies are kept in instances_, from which each dense phase is published.
std::expected<DenseHabFixture, std::uint32_t> DenseHabFixture::build(
    const drav_presentation::PresentationFrame& source, Vec3 anchor) {
    const auto* mesh = first_lit(source);
    if (mesh == nullptr) return std::unexpected(kFixtureFailed);
    const auto& groups = *mesh->material.emissive_groups;
    const auto unit = [](float w) { return w >= 0.0f && w <= 1.0f; };
    // Weights and intensity must lie in 0 to 1 and the two weights may not sum above 1. The
    // comparisons are phrased so that a NaN fails them as well.
    if (!unit(groups.w0) || !unit(groups.w1) || !unit(groups.intensity) ||
        !(groups.w0 + groups.w1 <= 1.0f)) {
        return std::unexpected(kFixtureFailed);
    }
    DenseHabFixture dense;
    dense.instances_.reserve(kInstances);
    for (std::uint64_t l = 0; l < kInstances; ++l) {
        const auto id = drav_presentation::PresentationId::try_new(kFirstId + l);
        if (!id) return std::unexpected(kFixtureFailed);
        drav_presentation::MeshInstance copy = *mesh;
        copy.id = *id;
        // Eight per row, 120 apart, from -420 to 420 around the source mesh. Instance 10 is column
        // 2 of row 1, so it moves by -180 in x and -300 in z.
        const float dx =
            drav_core::numeric::u32_to_f32(static_cast<std::uint32_t>(l % 8)) * 120.0f - 420.0f;
        const float dz =
            drav_core::numeric::u32_to_f32(static_cast<std::uint32_t>(l / 8)) * 120.0f - 420.0f;
        copy.position.x = mesh->position.x + dx;
        copy.position.z = mesh->position.z + dz;
        // Gives each copy a different value, wrapping within 16 bits, so the instances are not
        // identical in their emissive data.
        copy.material.emissive_groups->group_mask =
            static_cast<std::uint16_t>(groups.group_mask + static_cast<std::uint16_t>(l));
        dense.instances_.push_back(std::move(copy));
    }
    dense.camera_ = tooling::phase_camera(
        {anchor.x - 220.0f, anchor.y + 900.0f, anchor.z - 1100.0f}, anchor, kFov, kHabGridFar);
    dense.width_ = source.canvas_width;
    dense.height_ = source.canvas_height;

    // This first frame carries only the camera and the lights. It has to be published before
    // publish() is called, because that function takes its lights from the front frame.
    auto draft = dense.store_.begin(dense.width_, dense.height_, 1.0f);
    if (!draft) return std::unexpected(kFixtureFailed);
    if (!dense.camera_.is_valid() ||
        draft->set_camera(dense.camera_) != drav_presentation::CameraAnswer::Accepted) {
        return std::unexpected(kFixtureFailed);
    }
    for (const auto& light : source.lights) {
        if (!draft->push_light(light).is_accepted()) return std::unexpected(kFixtureFailed);
    }
    dense.store_.publish();
    if (auto published = dense.publish(); !published) return std::unexpected(published.error());
    return dense;
}

// Puts the camera, the lights and all instances into a new frame. Lights pass from one frame to
// the next this way, so a frame published without them would leave every later one dark.
std::expected<void, std::uint32_t> DenseHabFixture::publish() {
    // The lights are those of the frame on show, copied before the back frame is cleared.
    const auto& front = store_.front();
    std::vector<drav_presentation::SceneLight> lights(front.lights.begin(), front.lights.end());
    auto draft = store_.begin(width_, height_, 1.0f);
    if (!draft) return std::unexpected(kFixtureFailed);
    if (draft->set_camera(camera_) != drav_presentation::CameraAnswer::Accepted) {
        return std::unexpected(kFixtureFailed);
    }
    for (const auto& light : lights) {
        if (!draft->push_light(light).is_accepted()) return std::unexpected(kFixtureFailed);
    }
    // Only the middle phase shows emissive groups. The phases before and after it publish the same
    // meshes without them, which gives two matching baselines.
    const bool lit = phase_ == 1;
    for (const auto& instance : instances_) {
        if (lit) {
            if (!draft->push_mesh(instance).is_accepted()) return std::unexpected(kFixtureFailed);
            continue;
        }
        // The groups are removed from a copy, since instances_ must keep them for the lit phase.
        drav_presentation::MeshInstance dark = instance;
        dark.material.emissive_groups.reset();
        if (!draft->push_mesh(dark).is_accepted()) return std::unexpected(kFixtureFailed);
    }
    store_.publish();
    return {};
}

void DenseHabFixture::report(drav_host_api::LogSink& sink, std::string_view word) const {
    const auto& front = store_.front();
    // Mesh and light counts are read from the front frame, so the line reports what was published
    // and not what was intended.
    log(sink, fmt::format("[hab-grid-dense] {} phase={} frame={} instances={} lights={} "
                          "scope=synthetic-shared-instances",
                          word, kDenseNames[phase_ < kDenseNames.size() ? phase_ : 2], counter_,
                          front.meshes.size(), front.lights.size()));
}

HabGridVisualFixture::HabGridVisualFixture()
    : presentation_(std::make_unique<arena_presentation::ArenaPresentation>()) {}
// These members stand here because destroying the unique_ptr needs the complete ArenaPresentation
// type, which this file includes.
HabGridVisualFixture::HabGridVisualFixture(HabGridVisualFixture&&) noexcept = default;
HabGridVisualFixture& HabGridVisualFixture::operator=(HabGridVisualFixture&&) noexcept = default;
HabGridVisualFixture::~HabGridVisualFixture() = default;

// Uses the first module whose model starts with the prefix, so module order decides the subject.
// Activation must succeed before the first publish, and the state for phase 0 is set before
// either. On success the store already holds a frame.
std::expected<HabGridVisualFixture, std::uint32_t> HabGridVisualFixture::create(
    const arena_data::PreparedArena& arena) {
    const auto& data = arena.data;
    const arena_data::ArenaModule* subject = nullptr;
    for (const auto& module : data.modules) {
        if (module.model.starts_with(kSubjectPrefix)) {
            subject = &module;
            break;
        }
    }
    if (subject == nullptr) return std::unexpected(kFixtureFailed);

    HabGridVisualFixture fixture;
    auto state = build_state(data, arena.artifact_sha256, 0);
    if (!state) return std::unexpected(state.error());
    fixture.state_.emplace(std::move(*state));
    fixture.digest_ = arena.artifact_sha256;
    const float tile = drav_core::numeric::u32_to_f32(data.tile_size);
    // The aim point lies one tile in from the module's position along x and z, and 75 units above
    // it.
    fixture.anchor_ = {drav_core::numeric::i32_to_f32(subject->world_x) + tile,
                       drav_core::numeric::i32_to_f32(subject->world_y) + 75.0f,
                       drav_core::numeric::i32_to_f32(subject->world_z) + tile};
    fixture.module_ = subject->index;

    auto active = std::make_shared<arena_presentation::ActiveArena>();
    // The fixture keeps its own copy of the arena data behind shared pointers, and update() reads
    // it again at each phase change.
    active->data = std::make_shared<const arena_data::PreparedArenaData>(data);
    fixture.arena_ = active;
    // Every module is shown to the fixture's camera, wherever it stands; the focus keeps the
    // subject alone.
    fixture.presentation_->set_scene_kind(arena_presentation::SceneKind::VisualFixture);
    if (auto activated = fixture.presentation_->activate(fixture.arena_); !activated) {
        return std::unexpected(activated.error());
    }
    if (auto published = fixture.publish(0.0f); !published) {
        return std::unexpected(published.error());
    }
    return fixture;
}

const drav_presentation::PresentationStore& HabGridVisualFixture::store() const noexcept {
    return presentation_->store();
}

// Follows the running stage: the dense camera once that stage exists, otherwise a view computed
// from phase and counter. During the hold the counter keeps rising, so the frame number has to be
// fixed there or the camera would go on moving.
drav_presentation::Camera HabGridVisualFixture::camera() const noexcept {
    if (dense_) return dense_->camera();
    // The hold between the passed line and the dense stage stays on the last "moving-in" view.
    if (dense_reached_) return hab_grid::phase_camera(anchor_, kMovingIn, hab_grid::kPhaseFrames);
    return hab_grid::phase_camera(anchor_, phase_, counter_);
}

// Publishes the current state with the current camera, advancing the presentation's time by dt.
// The camera is set first so that the frame is built for the view that update() returns.
std::expected<void, std::uint32_t> HabGridVisualFixture::publish(float dt) {
    if (presentation_->set_camera(camera()) != 0) return std::unexpected(kFixtureFailed);
    arena_presentation::ArenaFrameInputs inputs;
    inputs.focus_module = module_;
    inputs.match_ui_mode = 2;
    inputs.local_team = 255;
    const auto published = presentation_->publish(&*state_, dt, inputs);
    if (!published) return std::unexpected(published.error());
    return {};
}

// Reads the first lit mesh of the published frame, so the logged weights are those the
// presentation produced. With no lit mesh, as when no groups are set, crown, roots and seed print
// as 0.
void HabGridVisualFixture::report(drav_host_api::LogSink& sink, std::string_view word) const {
    const auto& frame = dense_ ? dense_->store().front() : presentation_->store().front();
    float crown = 0.0f;
    float roots = 0.0f;
    std::uint32_t seed = 0;
    if (const auto* lit = first_lit(frame)) {
        crown = lit->material.emissive_groups->w0;
        roots = lit->material.emissive_groups->w1;
        seed = lit->material.emissive_groups->group_mask;
    }
    const Vec3 eye = camera().eye;
    log(sink, fmt::format("[hab-grid-visual] {} phase={} frame={} module={} crown={:.3f} "
                          "roots={:.3f} seed={} camera={},{},{}",
                          word, hab_grid::phase_name(phase_), counter_, module_, crown, roots, seed,
                          one_decimal(eye.x), one_decimal(eye.y), one_decimal(eye.z)));
}

// One call is one frame. The arena phases run first, then the hold, then the dense stage, and the
// camera of the active stage is returned. A publish or build error ends the call early and is
// passed to the caller.
std::expected<drav_presentation::Camera, std::uint32_t> HabGridVisualFixture::update(
    drav_host_api::LogSink& sink) {
    if (!armed_) {
        armed_ = true;
        log(sink,
            "[hab-grid-visual] armed publisher=arena snapshots=controlled lod=production "
            "captures=10 motionSamples=20");
        report(sink, "begin");
    }
    if (counter_ != std::numeric_limits<std::uint32_t>::max()) ++counter_;
    const std::uint32_t n = counter_;

    if (!dense_reached_) {
        // Time runs only in the first 30 frames of power-loss, half a second in all, and then
        // stands still. In the other phases dt is 0, so the picture changes only with the camera.
        const float dt = phase_ == kPowerLoss && n < 31 ? kFrameStep : 0.0f;
        if (auto published = publish(dt); !published) return std::unexpected(published.error());
        if (n == kCaptureFrame) report(sink, "capture");
        // Frames 30 to 165 in steps of 15 give ten samples per moving phase, which makes the
        // twenty stated in the log.
        if ((phase_ == kMovingOut || phase_ == kMovingIn) && n >= 30 && n <= 165 && n % 15 == 0) {
            report(sink, "motion");
        }
        // Tested after publishing, so the last frame of a phase is shown before the next one
        // begins.
        if (n == hab_grid::kPhaseFrames) {
            if (phase_ + 1 == hab_grid::kPhases) {
                // phase_ and counter_ are left as they are: the report still names the last phase,
                // and the hold goes on from the same count.
                dense_reached_ = true;
                log(sink, "[hab-grid-visual] passed captures=10 motionSamples=20 publisher=arena");
            } else {
                ++phase_;
                counter_ = 0;
                auto state = build_state(*arena_->data, digest_, phase_);
                if (!state) return std::unexpected(state.error());
                state_.emplace(std::move(*state));
                // Power-loss enters with no time passed, so its change plays out over the frames
                // that follow. Other phases receive a whole second at once and are then held
                // still.
                if (auto published = publish(phase_ == kPowerLoss ? 0.0f : 1.0f); !published) {
                    return std::unexpected(published.error());
                }
                report(sink, "begin");
            }
        }
        return camera();
    }

    // During the hold nothing is published, so the front frame is still the last one of moving-in,
    // and the dense grid is built from that.
    if (!dense_ && n >= kHoldEnd) {
        auto built = DenseHabFixture::build(presentation_->store().front(), anchor_);
        if (!built) return std::unexpected(built.error());
        dense_.emplace(std::move(*built));
    }
    if (dense_ && !dense_done_) {
        auto& dense = *dense_;
        if (dense.counter_ == 0) dense.report(sink, "begin");
        // The tests use the count before the increment while report() prints the one after it, so
        // the measure, capture and end lines show frames 240, 360 and 600.
        const std::uint32_t before = dense.counter_;
        ++dense.counter_;
        if (before == 239) dense.report(sink, "measure");
        if (before == 359) dense.report(sink, "capture");
        if (before == 599) dense.report(sink, "end");
        if (before == DenseHabFixture::kPhaseFrames - 1) {
            ++dense.phase_;
            // Reset before publishing, so the next call logs "begin" for the new phase.
            dense.counter_ = 0;
            if (dense.phase_ == kDenseNames.size()) {
                // Steps back to the last valid index, since phase_ has just run past the names.
                // dense_done_ then stops further counting, and the final baseline stays in the
                // store.
                dense.phase_ = static_cast<std::uint32_t>(kDenseNames.size() - 1);
                dense_done_ = true;
                log(sink, "[hab-grid-dense] passed phases=3 instances=64");
            } else if (auto published = dense.publish(); !published) {
                return std::unexpected(published.error());
            }
        }
    }
    return camera();
}

}  // namespace drav_game_product::tooling
