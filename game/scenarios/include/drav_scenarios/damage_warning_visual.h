#pragma once
// The damage-warning picture check: the hosted server stages one tower (healthy, critical,
// about to collapse or cut off from its hangar); a fixed camera looks at it, and each frame the
// replicated socket, the published warning and collapse-fragment fields and the tower's
// practical lights are compared with what the tower's condition should show. The machine works
// on a plain observation, writes its lines and answers whether the tower is to be destroyed now;
// its scenario hook gathers the observation and carries the answer out. Lines go to
// "damage-warning-visual".

#include "drav_host_api/log.h"
#include "drav_scenarios/structure_staging.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product::acceptance {

inline constexpr std::string_view kDamageWarningVisualTarget = "damage-warning-visual";

// "healthy", "critical", "collapse", "disconnected".
std::string_view damage_warning_profile_name(
    drav_scenarios::structure_staging::DamageWarningProfile profile) noexcept;

struct DamageWarningLightEvidence {
    std::uint64_t count = 0;
    std::uint64_t first_id = 0;
    float intensity = 0.0f;
    std::array<float, 3> color{};
    friend bool operator==(const DamageWarningLightEvidence&,
                           const DamageWarningLightEvidence&) = default;
};

// One practical light, as compiled from the arena or as published in the frame.
struct PracticalLightRecord {
    std::uint64_t id = 0;
    std::uint8_t kind = 0;
    std::array<float, 3> position{};
    std::array<float, 3> direction{};
    std::array<float, 3> color{};
    float intensity = 0.0f;
    float range = 0.0f;
    float cone = 0.0f;
    std::uint32_t auxiliary = 0;
};

// Every compiled light of the tower (published under its id + 0xA000000000000000, wrapping)
// must be published as compiled: kind, position, direction, colour, range, cone and auxiliary
// equal, its intensity finite and above 0 (the dimmer scales it). None when a light is missing
// or differs, or when the tower has no light.
std::optional<DamageWarningLightEvidence> tower_practical_light_evidence(
    std::span<const PracticalLightRecord> compiled,
    std::span<const PracticalLightRecord> published);

// Arena socket kinds as the observation carries them.
enum class DamageWarningSocketKind : std::uint8_t {
    Relay = 0,
    PowerCore = 1,
    Utility = 2,
    HangarRoot = 3
};

struct DamageWarningObservation {
    // The staged socket's replicated record.
    std::uint32_t health = 0;
    std::uint16_t progress_permille = 0;
    bool powered = false;
    std::uint8_t owner = 0;  // team + 1; 0 none
    bool structure_present = false;
    std::uint64_t tick = 0;  // the strategic tick
    std::uint64_t warning_fields = 0;
    std::uint64_t fragment_fields = 0;
    DamageWarningLightEvidence light{};
    DamageWarningSocketKind socket_kind = DamageWarningSocketKind::Relay;
    // Every model the published frame demands is resident: until then the picture is still
    // loading (terrain or buildings missing) and two runs' frames cannot be compared.
    bool scene_resident = true;
};

// The warning level the picture should show: 0 none, 1 damaged, 2 critical. A hangar root, an
// absent or unfinished structure, a dead one and one at full health show none.
std::uint8_t damage_warning_severity(const DamageWarningObservation& observation) noexcept;

// The fixed camera that looks at the tower from the arena's centre side.
struct DamageWarningCamera {
    std::array<float, 3> eye{};
    std::array<float, 3> target{};
    float vertical_fov_degrees = 34.0f;
    float near_clip = 0.1f;
    float far_clip = 5000.0f;
};

// From the warning anchor, the socket's base height and the arena grid (cells and tile size in
// world units): none when the anchor stands on the arena's centre.
std::optional<DamageWarningCamera> damage_warning_camera(const std::array<float, 3>& anchor,
                                                         float base_height,
                                                         std::uint32_t grid_width,
                                                         std::uint32_t grid_height,
                                                         std::uint32_t tile_size) noexcept;

// The run's states. It is armed in Staging, until the hosted server has staged the tower; then
// the non-collapse profiles go Waiting, Ready, Captured, Passed, and the collapse profile Waiting,
// Ready, DestroyRequested, Collapsing, Captured (or straight on), Retired and Passed.
enum class DamageWarningStage : std::uint8_t {
    Waiting = 0,
    Ready = 1,
    DestroyRequested = 2,
    Collapsing = 3,
    Captured = 4,
    Retired = 5,
    Passed = 6,
    Staging = 7,
};
std::string_view state_name(DamageWarningStage state) noexcept;

// The run's record and steps; every move of its machine goes through set_state, which writes the
// state line ("[scenario-state] scenario=damage-warning-visual from=<old> to=<new>").
class DamageWarningVisualRun {
  public:
    explicit DamageWarningVisualRun(
        drav_scenarios::structure_staging::DamageWarningProfile profile) noexcept
        : profile_(profile) {}

    struct Step {
        bool destroy_request = false;  // the tower is to be destroyed now
        bool failed = false;           // the log refused a line
    };
    // Staging to Waiting, once the hosted server staged the tower: the armed line, then the state
    // line. False when a line is refused or the run is past its staging.
    bool arm(drav_host_api::LogSink& log, std::string_view arena_id,
             const drav_scenarios::structure_staging::DamageWarningStaging& staging,
             const std::array<float, 3>& anchor);
    // One frame's observation once armed: the phase lines it reaches, at level 1.
    Step observe(drav_host_api::LogSink& log, const DamageWarningObservation& observation);

    // "[damage-warning-visual] <phase> profile=… socket=… … frame=…"
    std::string phase_line(std::string_view phase, std::uint32_t health, std::uint64_t tick,
                           std::uint64_t active_fields, std::uint64_t fragment_fields,
                           std::uint32_t frame) const;

    DamageWarningStage state() const noexcept { return state_; }
    drav_scenarios::structure_staging::DamageWarningProfile profile() const noexcept {
        return profile_;
    }
    const drav_scenarios::structure_staging::DamageWarningStaging& staging() const noexcept {
        return staging_;
    }
    const std::array<float, 3>& anchor() const noexcept { return anchor_; }
    bool observed() const noexcept { return observed_; }
    std::uint32_t matching_frames() const noexcept { return matching_frames_; }
    std::uint32_t collapse_frames() const noexcept { return collapse_frames_; }
    std::uint32_t retired_frames() const noexcept { return retired_frames_; }

  private:
    bool set_state(drav_host_api::LogSink& log, DamageWarningStage next);
    Step observe_picture(drav_host_api::LogSink& log, const DamageWarningObservation& o);
    Step observe_collapse(drav_host_api::LogSink& log, const DamageWarningObservation& o);

    drav_scenarios::structure_staging::DamageWarningProfile profile_ =
        drav_scenarios::structure_staging::DamageWarningProfile::Healthy;
    drav_scenarios::structure_staging::DamageWarningStaging staging_{};
    std::array<float, 3> anchor_{};
    DamageWarningLightEvidence light_{};
    bool observed_ = false;
    std::uint32_t matching_frames_ = 0;
    std::uint32_t collapse_frames_ = 0;
    std::uint32_t retired_frames_ = 0;
    DamageWarningStage state_ = DamageWarningStage::Staging;
};

// "[damage-warning-visual] armed profile=… arena=… socket=… … severedUpstream=…"
std::string damage_warning_armed_line(
    drav_scenarios::structure_staging::DamageWarningProfile profile, std::string_view arena_id,
    const drav_scenarios::structure_staging::DamageWarningStaging& staging,
    const std::array<float, 3>& anchor);

}  // namespace drav_game_product::acceptance
