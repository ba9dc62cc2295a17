#pragma once
// The deployable placement check as a player sees it: the operator view on a staged proposal
// (heat map and turret ghost), the request through the ordinary player control, its acceptance
// and replication, the turret's fabrication and its compiled parts on screen. The hosted server
// stages a healthy relay and a placement proposal; this machine works on plain observations of
// the operator, the published meshes and the replicated roster and deployables, writes its lines
// and answers what the game is to do. Lines go to "deployable-visual".

#include "drav_host_api/log.h"
#include "drav_scenarios/structure_staging.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_game_product::acceptance {

inline constexpr std::string_view kDeployableVisualTarget = "deployable-visual";
inline constexpr std::string_view kDeployableTurretPrefix = "models/deployables/grid-turret-v1/";
inline constexpr std::string_view kDeployableServiceField =
    "models/deployables/grid-turret-v1/service-field.glb";

// The fixed camera over the proposal: eye (x + 82, y + 48, z + 82), target (x, y + 7, z), with x,
// y, z the proposal's millimetres in world units.
struct DeployableVisualCamera {
    std::array<float, 3> eye{};
    std::array<float, 3> target{};
    float vertical_fov_degrees = 38.0f;
    float near_clip = 0.1f;
    float far_clip = 4000.0f;
};
DeployableVisualCamera deployable_visual_camera(
    const drav_runtime::DeployablePlacementProposal& proposal) noexcept;

// What the published frame shows of the turret: its parts (model locators under the turret's
// folder other than the service field), its service fields and the UI paint commands.
struct DeployableMeshEvidence {
    std::uint64_t parts = 0;
    std::uint64_t service_fields = 0;
    std::uint64_t ui_paints = 0;
};
DeployableMeshEvidence deployable_mesh_evidence(std::span<const std::string_view> model_locators,
                                                std::uint64_t ui_paints) noexcept;

// elapsed × 1000 ÷ total in 32-bit arithmetic, 4294967295 when the product does not fit; none
// for a total of 0.
std::optional<std::uint32_t> fabrication_progress_permille(std::uint32_t elapsed,
                                                           std::uint32_t total) noexcept;

// "[deployable-visual] staged scenario=operator-fabrication-v1 player=… … reserved=false"
std::string deployable_staged_line(
    const drav_scenarios::structure_staging::DeployableVisualStaging& staging);

// The run's states, in their order: armed in Staging until the hosted server has staged the relay
// and the proposal, Waiting for the operator to be put on the proposal, then the operator view,
// the submitted request, its acceptance, the fabrication's capture and the pass.
enum class DeployableVisualStage : std::uint8_t {
    Waiting = 0,
    OperatorReady = 1,
    Submitted = 2,
    Accepted = 3,
    FabricationCaptured = 4,
    Passed = 5,
    Staging = 6,
};
std::string_view state_name(DeployableVisualStage state) noexcept;

// The operator as published after it was put on the staged proposal.
struct DeployableOperatorObservation {
    std::uint8_t mode = 0;
    std::uint8_t state = 0;
    bool proposal_valid = false;
    std::uint16_t node = 0;
    std::array<std::int32_t, 3> position{};
    std::int32_t yaw = 0;
    std::uint16_t service_permille = 0;
    std::uint32_t team_capacity = 0;
};

// The staged player's roster row and the replicated deployable it names.
struct DeployableServerObservation {
    bool request_present = false;
    std::uint8_t request_status = 0;  // 1 or 2 while the request stands
    bool request_refused = false;
    std::optional<std::uint64_t> accepted_id;
    struct Deployable {
        std::uint32_t fabrication_elapsed = 0;
        std::uint32_t fabrication_total = 0;
        std::uint8_t lifecycle = 0;
    };
    // The deployable with the accepted (or remembered) id, when the list holds it.
    std::optional<Deployable> deployable;
};

// The run's record and steps; every move of its machine goes through set_state, which writes the
// state line ("[scenario-state] scenario=deployable-visual from=<old> to=<new>"). Each step
// writes its own line at level 1 before the move it makes; a refused line fails the step.
class DeployableVisualRun {
  public:
    struct Step {
        bool confirm = false;  // the operator view past 59 frames: confirm the placement now
        bool failed = false;
    };
    // Staging to Waiting, once the hosted server staged the relay and the proposal: the staged
    // line, then the move. False when a line is refused or the run is past its staging.
    bool arm(drav_host_api::LogSink& log,
             const drav_scenarios::structure_staging::DeployableVisualStaging& staging);
    // Waiting: the operator put on the proposal must show it in the placement view.
    Step operator_ready(drav_host_api::LogSink& log,
                        const DeployableOperatorObservation& observation);
    // The operator view: one frame of it.
    Step operator_frame(drav_host_api::LogSink& log, const DeployableMeshEvidence& evidence);
    // After the confirmation the game was asked for: false fails the run.
    Step confirmed(drav_host_api::LogSink& log, bool confirmation);
    // Submitted to the fabrication's capture: the server's side of one frame.
    Step server_frame(drav_host_api::LogSink& log, const DeployableServerObservation& observation,
                      const DeployableMeshEvidence& evidence);

    DeployableVisualStage state() const noexcept { return state_; }
    const drav_scenarios::structure_staging::DeployableVisualStaging& staging() const noexcept {
        return staging_;
    }
    const std::optional<std::uint64_t>& accepted() const noexcept { return accepted_; }
    std::uint32_t frames() const noexcept { return frames_; }

  private:
    // The step's line, then the move; false when either line is refused.
    bool report(drav_host_api::LogSink& log, std::string_view line, DeployableVisualStage next);
    bool set_state(drav_host_api::LogSink& log, DeployableVisualStage next);

    drav_scenarios::structure_staging::DeployableVisualStaging staging_{};
    std::optional<std::uint64_t> accepted_;
    std::uint32_t frames_ = 0;
    DeployableVisualStage state_ = DeployableVisualStage::Staging;
};

}  // namespace drav_game_product::acceptance
