#pragma once
// The hab grid lighting visual fixture: one 2x2 habitat block of the arena on show, published
// through an arena presentation of the fixture's own under controlled strategic states (ten
// phases: neutral, each faction, contested, power loss and switch-off, then four camera studies),
// and afterwards a dense stage of 64 shared copies of the lit block in a store of its own, with
// and without their habitat light. Advanced every frame, whatever the residency.

#include "drav_presentation/scene.h"
#include "drav_presentation/store.h"
#include "drav_protocol/strategic_state.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace drav_host_api {
class LogSink;
}

namespace arena_data {
struct PreparedArena;
}

namespace drav_game_product::arena_presentation {
class ArenaPresentation;
struct ActiveArena;
}  // namespace drav_game_product::arena_presentation

namespace drav_game_product::tooling {

namespace hab_grid {

inline constexpr std::uint32_t kPhases = 10;
inline constexpr std::uint32_t kPhaseFrames = 180;

// "neutral", "crown", … "moving-in".
std::string_view phase_name(std::uint32_t phase) noexcept;

// The camera of a phase at its frame counter, looking at `anchor`.
drav_presentation::Camera phase_camera(drav_presentation::Vec3 anchor, std::uint32_t phase,
                                       std::uint32_t counter) noexcept;

namespace snapshot {
// The controlled state of a phase: every non-root socket holds a complete relay owned and
// powered as the phase says. 79 for a socket index above 31, more than 32 sockets, more than 48
// edges, or a state the protocol refuses.
std::expected<drav_protocol::strategic::StrategicState, std::uint32_t> for_phase(
    const arena_data::PreparedArena& arena, std::uint32_t phase);
}  // namespace snapshot

}  // namespace hab_grid

// The dense stage: 64 copies of the lit habitat mesh, 120 apart on an 8 by 8 grid around it.
class DenseHabFixture {
  public:
    static constexpr std::uint64_t kInstances = 64;
    static constexpr std::uint64_t kFirstId = 9000000;
    static constexpr std::uint32_t kPhaseFrames = 660;

    // From the fixture presentation's front frame: its first habitat-lit mesh, its lights and its
    // canvas; publishes twice (lights, then the instances). 79 for any refusal.
    static std::expected<DenseHabFixture, std::uint32_t> build(
        const drav_presentation::PresentationFrame& source, drav_presentation::Vec3 anchor);

    // One frame of the current dense phase; the habitat light only in "affiliated".
    std::expected<void, std::uint32_t> publish();
    // "[hab-grid-dense] <word> phase=… frame=… instances=… lights=… scope=…".
    void report(drav_host_api::LogSink& sink, std::string_view word) const;

    const drav_presentation::PresentationStore& store() const noexcept { return store_; }
    const drav_presentation::Camera& camera() const noexcept { return camera_; }
    std::span<const drav_presentation::MeshInstance> instances() const noexcept {
        return instances_;
    }
    std::uint32_t phase() const noexcept { return phase_; }
    std::uint32_t counter() const noexcept { return counter_; }

  private:
    friend class HabGridVisualFixture;
    DenseHabFixture();

    drav_presentation::PresentationStore store_;
    drav_presentation::Camera camera_;
    std::vector<drav_presentation::MeshInstance> instances_;
    std::uint32_t width_ = 1;
    std::uint32_t height_ = 1;
    std::uint32_t phase_ = 0;
    std::uint32_t counter_ = 0;
};

class HabGridVisualFixture {
  public:
    // 79 without a "hab-block-2x2-" module; the activation's, snapshot's or publish's code when
    // those fail.
    static std::expected<HabGridVisualFixture, std::uint32_t> create(
        const arena_data::PreparedArena& arena);

    HabGridVisualFixture(HabGridVisualFixture&&) noexcept;
    HabGridVisualFixture& operator=(HabGridVisualFixture&&) noexcept;
    ~HabGridVisualFixture();

    // One frame: lines, publication and phase advance; the camera of the moment.
    std::expected<drav_presentation::Camera, std::uint32_t> update(drav_host_api::LogSink& sink);
    // Sets the camera of the moment and publishes the arena under the current snapshot with the
    // subject as the focused module.
    std::expected<void, std::uint32_t> publish(float dt);
    // "[hab-grid-visual] <word> phase=… frame=… module=… crown=… roots=… seed=… camera=…".
    void report(drav_host_api::LogSink& sink, std::string_view word) const;

    // The camera of the moment, without advancing: the dense camera once the dense stage exists;
    // during the hold after the passed line, the last "moving-in" camera.
    drav_presentation::Camera camera() const noexcept;
    // The fixture presentation's store, which the host draws until the dense stage exists.
    const drav_presentation::PresentationStore& store() const noexcept;
    const DenseHabFixture* dense() const noexcept { return dense_ ? &*dense_ : nullptr; }
    const drav_protocol::strategic::StrategicState& state() const noexcept { return *state_; }
    std::uint32_t phase() const noexcept { return phase_; }
    std::uint32_t counter() const noexcept { return counter_; }
    std::uint32_t module_index() const noexcept { return module_; }
    drav_presentation::Vec3 anchor() const noexcept { return anchor_; }
    bool finished() const noexcept { return dense_done_; }

  private:
    HabGridVisualFixture();

    std::unique_ptr<arena_presentation::ArenaPresentation> presentation_;
    std::shared_ptr<const arena_presentation::ActiveArena> arena_;
    std::array<std::uint8_t, 32> digest_{};
    std::optional<drav_protocol::strategic::StrategicState> state_;
    std::optional<DenseHabFixture> dense_;
    std::uint32_t phase_ = 0;
    std::uint32_t counter_ = 0;
    std::uint32_t module_ = 0;
    drav_presentation::Vec3 anchor_;
    bool armed_ = false;
    bool dense_reached_ = false;
    bool dense_done_ = false;
};

}  // namespace drav_game_product::tooling
