#pragma once
// The damage-warning picture check: the hosted server stages one tower (healthy, critical,
// about to collapse or cut off from its hangar); a fixed camera looks at it, and each frame the
// replicated socket, the published warning and collapse-fragment fields and the tower's
// practical lights are compared with what the tower's condition should show. The machine works
// on a plain observation and answers the lines to write and whether the tower is to be destroyed
// now; the application gathers the observation and carries the answers out. Lines go to
// "damage-warning-visual".

#include "drav_runtime/structure_acceptance.h"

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
std::string_view damage_warning_profile_name(drav_runtime::DamageWarningProfile profile) noexcept;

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

enum class DamageWarningStage : std::uint8_t {
    Waiting = 0,
    Ready = 1,
    DestroyRequested = 2,
    Collapsing = 3,
    Captured = 4,
    Retired = 5,
    Passed = 6,
};

struct DamageWarningVisualRun {
    drav_runtime::DamageWarningProfile profile = drav_runtime::DamageWarningProfile::Healthy;
    drav_runtime::DamageWarningStaging staging{};
    std::array<float, 3> anchor{};
    DamageWarningLightEvidence light{};
    bool observed = false;
    std::uint32_t matching_frames = 0;
    std::uint32_t collapse_frames = 0;
    std::uint32_t retired_frames = 0;
    DamageWarningStage stage = DamageWarningStage::Waiting;

    struct Step {
        std::vector<std::string> lines;  // in order, level 1
        bool destroy_request = false;
    };
    // One frame's observation.
    Step observe(const DamageWarningObservation& observation);

    // "[damage-warning-visual] <phase> profile=… socket=… … frame=…"
    std::string phase_line(std::string_view phase, std::uint32_t health, std::uint64_t tick,
                           std::uint64_t active_fields, std::uint64_t fragment_fields,
                           std::uint32_t frame) const;
};

// "[damage-warning-visual] armed profile=… arena=… socket=… … severedUpstream=…"
std::string damage_warning_armed_line(drav_runtime::DamageWarningProfile profile,
                                      std::string_view arena_id,
                                      const drav_runtime::DamageWarningStaging& staging,
                                      const std::array<float, 3>& anchor);

}  // namespace drav_game_product::acceptance
