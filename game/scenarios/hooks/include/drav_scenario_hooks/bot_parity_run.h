#pragma once
// The bot parity run: the hosted server stages ships and watches its own runtime until the bots
// have shown friendly-corridor fire discipline, guided-threat and flare defence, the strategic
// graph evidence and the plasma cadence, in that order. Every advance also logs the bots'
// observations as they first appear. Lines go to "bot-parity"; each move of its state machine
// (one state per proof, then passed or failed) writes the state line.
//
// The run reads and stages the runtime through `BotParitySource`; the runtime-backed source is
// `RuntimeBotParitySource`, tests hand-build theirs. `BotParityAuthorityHook` steps it in the
// hosted authority's frame.

// Heavy includes: its authority hook is authority_run.h's SteppedRunHook, which needs the full
// server authority.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_host_api/physics.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_server/rendered/authority_hook.h"
#include "drav_server/rendered/error.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_runtime {
class DravRuntime;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
struct RenderedAuthorityHost;
}  // namespace drav_server::rendered

namespace drav_scenario_hooks::bot_parity {

enum class BotParityState : std::uint8_t {
    ArmCorridor = 0,
    AwaitBlocked = 1,
    ConfirmBlocked = 2,
    AwaitClearFire = 3,
    FireGuided = 4,
    AwaitGuidedLaunch = 5,
    AwaitFlareDefence = 6,
    AwaitGraphEvidence = 7,
    PlasmaCadence = 8,
    Passed = 9,
    Failed = 10,
};

// "arm-corridor", "await-blocked", ...: the state's name in the measure lines (the stage they
// measure) and in the state lines.
std::string_view state_name(BotParityState state) noexcept;

// The limits of the run. Ticks unless named decisions.
namespace limits {
inline constexpr std::uint16_t kMaterializedTicks = 300;
inline constexpr std::uint8_t kBlockedDecisions = 9;       // the ninth fails
inline constexpr std::uint16_t kClearFireDecisions = 121;  // the 121st fails
inline constexpr std::uint64_t kGuidedReleaseTicks = 8;
inline constexpr std::uint64_t kGuidedThreatTicks = 120;
inline constexpr std::uint64_t kFlareDefenceTicks = 300;
inline constexpr std::uint64_t kGraphEvidenceTicks = 1800;
inline constexpr std::uint64_t kPlasmaPairTicks = 900;
// Waits the run would otherwise hold without end.
inline constexpr std::uint64_t kArmTicks = 3600;
inline constexpr std::uint64_t kShooterDecisionTicks = 600;
// How long a staged corridor stands before its shooter's orders are read again: two of its
// team's plans (one each fifteen strategic ticks).
inline constexpr std::uint64_t kCorridorSettleTicks = 60;
}  // namespace limits

// --- what the run reads -----------------------------------------------------------------------

struct ParityObservation {
    std::uint32_t threat = 0;
    std::uint64_t tick = 0;
    std::uint32_t reaction_ticks = 0;
    bool operator==(const ParityObservation&) const = default;
};

struct ParityActiveEvasion {
    std::uint32_t threat = 0;
    std::uint64_t until_tick = 0;
    bool operator==(const ParityActiveEvasion&) const = default;
};

struct ParitySquad {
    std::uint32_t id = 0;
    std::uint8_t members = 0;
    std::uint8_t roles = 0;  // bit 0 builder, 1 raider, 2 guardian
};

// One bot pilot as the run reads it.
struct ParityPilot {
    std::uint64_t decision_sequence = 0;
    std::uint8_t role = 0;  // 0 builder, 1 raider, 2 guardian
    // "expand", "defend", "cut", "recover", "attack-hangar", "reserve-patrol"; none without one.
    std::optional<std::string_view> mission;
    std::optional<std::uint8_t> target;
    std::uint8_t engagement = 0;  // strategic, favourable duel, defensive intercept, disengage,
                                  // rejoin
    std::optional<ParitySquad> squad;
    std::optional<ParityObservation> flare;
    std::optional<ParityObservation> evasion;
    std::optional<ParityActiveEvasion> active_evasion;
    // Debug texts of the interruption line.
    std::string structure_attack = "None";
    std::string last_mission_execution;

    bool engaged() const noexcept { return engagement == 1 || engagement == 2; }
};

// The last control command of a slot, as far as the run compares it.
struct ParityCommand {
    bool primary_fire = false;
    bool guided_trigger = false;
    bool flare_request = false;
    std::optional<std::uint8_t> target_lock;
    std::array<std::uint8_t, 2> switches{};  // compared by their lowest bit
    std::array<std::uint8_t, 3> axes{};
    std::string weapons_debug;
    std::string flight_debug;
};

struct ParityControl {
    bool bot_authority = true;
    std::optional<std::uint64_t> fleet_energy;  // none without a fleet ship
    std::optional<ParityCommand> command;
};

struct ParityShip {
    std::array<float, 3> position{};
    drav_host_api::PhysicsOrientation orientation = drav_host_api::PhysicsOrientation::identity();
    float yaw_degrees = 0.0f;
    std::uint16_t materialization_ticks = 0;
    bool active = false;
    float shield = 0.0f;
    float armor = 0.0f;
    std::string transform_debug;
};

struct ParityPose {
    std::array<float, 3> position{};
    drav_host_api::PhysicsOrientation orientation = drav_host_api::PhysicsOrientation::identity();
    float yaw_degrees = 0.0f;
};

enum class ParityFrame : std::uint8_t {
    Holding = 0,     // input tick 1, neutral, no target
    Lock = 1,        // input tick 1, neutral, target lock
    GuidedFire = 2,  // input tick 2, guided trigger held, target lock
    Clear = 3,       // the slot back to its bot
};

struct ParityPlasmaLaunch {
    std::uint64_t sequence = 0;
    std::uint8_t player = 0;
    std::uint8_t projectile = 0;
    std::uint8_t source = 0;  // 0 ship cannon, 1 deployable cannon, 2 acceptance
    std::uint16_t charge_permille = 0;
    std::uint64_t energy_before_milli = 0;
    std::uint64_t energy_after_milli = 0;
};

struct ParityFlareLaunch {
    std::uint64_t sequence = 0;
    std::uint8_t flare = 0;
    std::uint8_t owner = 0;
    std::uint64_t energy_before_milli = 0;
    std::uint64_t energy_after_milli = 0;
};

struct ParityGuidedLaunch {
    std::uint64_t sequence = 0;
    std::uint8_t owner = 0;
    std::uint8_t target = 0;
    std::uint8_t projectile = 0;
};

struct ParityMatchEvent {
    std::uint64_t sequence = 0;
    std::uint8_t kind = 0;  // 3 construction accepted
    bool socket_payload = false;
    std::uint16_t socket = 0;
    // The slot whose control slot holds the event's actor; none without an actor or such slot.
    std::optional<std::uint8_t> actor_slot;
    bool has_actor = false;
};

// The arena as the plasma site search reads it.
struct ParityGrid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float tile_size = 0.0f;
    std::vector<bool> open;                               // row-major, width x height
    std::vector<bool> blocked;                            // row-major, width x height
    std::vector<std::array<std::int32_t, 2>> structures;  // x, z
};

// The runtime as the run sees it. Operations that stage answer false when refused.
class BotParitySource {
  public:
    virtual ~BotParitySource() = default;
    // The fixed tick; none without fixed-tick state.
    virtual std::optional<std::uint64_t> tick() const = 0;
    virtual std::uint8_t players_per_team() const = 0;
    virtual bool has_control_world() const = 0;
    // The bot world and its snapshot.
    virtual bool has_bot_world() const = 0;
    virtual bool has_ship_world() const = 0;
    virtual bool any_ship() const = 0;
    virtual std::optional<ParityPilot> pilot(std::uint8_t slot) const = 0;
    // None when the slot is not occupied.
    virtual std::optional<ParityControl> control(std::uint8_t slot) const = 0;
    virtual std::optional<ParityShip> ship(std::uint8_t slot) const = 0;
    virtual bool relocate(std::uint8_t slot, const ParityPose& pose) = 0;
    virtual void rebase_bots() = 0;
    virtual bool submit(std::uint8_t slot, ParityFrame frame,
                        std::optional<std::uint8_t> target) = 0;

    // Journals: the newest valid entry's sequence, and an entry while its ring slot holds it.
    virtual bool has_plasma_world() const = 0;
    virtual std::optional<std::uint64_t> newest_plasma() const = 0;
    virtual std::optional<ParityPlasmaLaunch> plasma(std::uint64_t sequence) const = 0;
    virtual bool has_flare_world() const = 0;
    virtual std::optional<std::uint64_t> newest_flare() const = 0;
    virtual std::optional<ParityFlareLaunch> flare(std::uint64_t sequence) const = 0;
    virtual bool has_guided_world() const = 0;
    virtual std::optional<ParityGuidedLaunch> newest_guided() const = 0;
    // The slot's guided weapon state is present with its trigger held.
    virtual bool guided_trigger_held(std::uint8_t slot) const = 0;
    // The match's event ring, oldest first, after `cursor`.
    virtual std::vector<ParityMatchEvent> match_events(
        std::optional<std::uint64_t> cursor) const = 0;

    virtual bool stage_guided_pair(std::uint8_t launcher, std::uint8_t target) = 0;
    virtual bool stage_plasma_pair(std::uint8_t attacker, std::uint8_t target) = 0;
    // The slot's ship back at the match's full energy; its orders are left as they are.
    virtual bool restore_energy(std::uint8_t slot) = 0;
    virtual bool refresh_target_vitality(std::uint8_t target) = 0;
    // The arena grid and structures; none without an arena or fixed-tick state.
    virtual std::optional<ParityGrid> grid() const = 0;
    // The energy flow for the team of `slot` at the point.
    virtual std::int64_t energy_flow(std::uint8_t slot, std::int32_t x, std::int32_t z) const = 0;
    // Debug forms of the failure line, "None" when absent.
    virtual std::string plasma_debug(std::uint8_t slot) const = 0;
    virtual std::string guided_debug(std::uint8_t slot) const = 0;
};

// --- pure steps -------------------------------------------------------------------------------

// How far from `point` a team's row of n ships stands aside in an arena of `extent` (x, z),
// towards +x or -x and +z or -z as asked: 400 units along x and along z, less where the row (its
// ships 12 units apart along x) would come nearer than three cells to the arena's edge; never
// below 0.
std::array<float, 2> aside_offset(const std::array<float, 2>& point,
                                  const std::array<float, 2>& extent, float tile_size,
                                  std::uint8_t team_size, bool plus_x, bool plus_z);

// Whether a bot under these orders (its mission label, none without orders) fights a plasma duel
// on until it is low on energy. The rules' energy plan holds a reserve above that for an
// expansion and a recovery, and for a cut and a hangar attack inside their own field: a bot under
// those breaks off to recharge after a shot or two. The corridor's shooter and the plasma
// cadence's attackers are bots whose orders hold no such reserve.
bool orders_fight_committed(std::optional<std::string_view> mission) noexcept;

// The corridor: the shooter (height slot h) at the arena centre, slot 0 25 units further in +z
// (at the centre when h is 0), the target t 50 units ahead facing back, the other ships of each
// team aside: team a's at the centre plus (aside x + 12 i, aside z), team b's at the centre less
// that (the centre's asides are alike both ways). One pose per slot 0 to 2n - 1.
std::vector<ParityPose> corridor_poses(const std::array<float, 2>& centre,
                                       const std::array<float, 2>& aside, float y,
                                       std::uint8_t height_slot, std::uint8_t target_slot,
                                       std::uint8_t team_size);

// The cadence of one pair: every counted launch moves it on; a reason when it broke.
struct PlasmaCadenceCount {
    bool synchronized = false;
    std::uint8_t taps = 0;
    bool done = false;
};
enum class CadenceStep : std::uint8_t { Ignored, Synchronized, Tap, Done };
std::expected<CadenceStep, std::string_view> count_cadence_shot(PlasmaCadenceCount& count,
                                                                std::uint16_t charge_permille);

// The cell of the plasma site search: open and unblocked with its +50 z neighbour, both points
// 120 units from every structure, positive flow; the highest flow, then nearer the centre cell,
// then the first found. None when no cell qualifies.
struct PlasmaSite {
    std::array<float, 2> point{};  // x, z
    std::int64_t energy_flow = 0;
};
std::optional<PlasmaSite> find_plasma_site(
    const ParityGrid& grid, const std::function<std::int64_t(std::int32_t, std::int32_t)>& flow);

// --- the run ----------------------------------------------------------------------------------

class BotParityRun {
  public:
    explicit BotParityRun(drav_gameplay::PlayerId owner) : owner_(owner) {}

    // One step: the observation pass, then the state's step. False when the run failed (a failure
    // with a reason has written its line, then the failed state's), and on every step after; a
    // passed run keeps observing.
    bool advance(BotParitySource& source, drav_host_api::LogSink& log);

    BotParityState state() const noexcept { return state_; }
    drav_gameplay::PlayerId owner() const noexcept { return owner_; }
    std::array<std::uint8_t, 2> taps() const noexcept { return taps_; }

  private:
    struct Write;
    // Every move of the state machine: the state line; false when the log refuses it.
    bool set_state(Write& out, BotParityState next);
    bool observe(BotParitySource& source, Write& out);
    bool step(BotParitySource& source, Write& out);
    bool arm_corridor(BotParitySource& source, Write& out);
    std::optional<std::uint8_t> corridor_shooter(const BotParitySource& source) const;
    bool stage_corridor(BotParitySource& source, std::uint8_t shooter);
    bool decision_gate(BotParitySource& source, Write& out, bool& fresh);
    std::optional<ParityCommand> require_blocked(const BotParitySource& source) const;
    bool await_clear_fire(BotParitySource& source, Write& out);
    bool arm_guided_threat(BotParitySource& source);
    bool graph_ready(const BotParitySource& source) const;
    std::optional<std::array<std::uint8_t, 2>> plasma_acceptance_attackers(
        const BotParitySource& source) const;
    bool arm_plasma_cadence(BotParitySource& source, Write& out);
    bool stage_current_plasma_pair(BotParitySource& source, Write& out);
    bool cadence_step(BotParitySource& source, Write& out);
    bool restore_plasma_bot_control(BotParitySource& source);
    bool report_failure(const BotParitySource& source, Write& out, std::string_view reason);
    // The stage is left (or timed out): its measure line when measuring, then the move to `next`
    // unless it timed out.
    bool leave(Write& out, BotParityState next, std::uint64_t used, std::uint64_t limit,
               bool decisions, bool timeout);
    std::uint64_t elapsed(const BotParitySource& source, std::uint64_t since) const;

    drav_gameplay::PlayerId owner_;
    std::optional<std::uint64_t> match_cursor_;
    std::optional<std::uint64_t> plasma_cursor_;
    std::optional<std::uint64_t> flare_cursor_;
    std::optional<std::uint64_t> guided_baseline_;
    std::optional<std::uint64_t> cadence_cursor_;
    std::vector<std::uint32_t> logged_squads_;
    std::vector<std::uint16_t> logged_sockets_;
    std::array<std::optional<std::uint32_t>, 24> flare_observed_{};
    std::array<std::optional<std::uint32_t>, 24> evasion_observed_{};
    std::array<std::optional<std::uint32_t>, 24> evasion_seen_{};
    std::array<std::optional<std::array<float, 3>>, 2> pair_poses_{};
    std::array<bool, 24> launch_clear_logged_{};
    std::array<bool, 24> engagement_logged_{};
    std::array<bool, 24> flare_request_logged_{};
    std::array<bool, 24> evasion_completed_{};
    std::array<bool, 24> parked_{};
    std::uint64_t shooter_decision_ = 0;
    std::uint64_t stage_tick_ = 0;
    std::uint8_t pair_index_ = 0;
    std::uint64_t graph_tick_ = 0;
    std::uint64_t pair_tick_ = 0;
    std::optional<ParityCommand> blocked_evidence_;
    std::array<std::optional<std::uint8_t>, 2> attackers_{};
    std::array<std::optional<std::uint8_t>, 2> targets_{};
    std::optional<std::uint8_t> shooter_;
    // The corridor staged around a shooter whose orders are read again after the settle ticks;
    // the bots passed over since their orders changed there.
    std::optional<std::uint8_t> staged_shooter_;
    std::uint64_t staged_tick_ = 0;
    std::array<bool, 24> passed_over_{};
    std::optional<std::uint8_t> friendly_;
    std::optional<std::uint8_t> target_;
    std::optional<std::uint8_t> flare_owner_;
    std::array<PlasmaCadenceCount, 2> cadence_{};
    std::array<bool, 2> interruption_logged_{};
    std::uint16_t clear_fire_waits_ = 0;
    std::array<std::uint8_t, 2> taps_{};
    std::array<bool, 3> role_logged_{};
    bool flare_defence_passed_ = false;
    BotParityState state_ = BotParityState::ArmCorridor;
    std::uint8_t blocked_waits_ = 0;
    // The bounded waits: the tick the run was armed at and the tick of the shooter's last new
    // decision (or of entering a decision stage).
    std::optional<std::uint64_t> arm_tick_;
    std::uint64_t decision_tick_ = 0;
};

// The runtime-backed source; staging goes through the host's physics.
class RuntimeBotParitySource final : public BotParitySource {
  public:
    RuntimeBotParitySource(drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& physics)
        : runtime_(runtime), physics_(physics) {}

    std::optional<std::uint64_t> tick() const override;
    std::uint8_t players_per_team() const override;
    bool has_control_world() const override;
    bool has_bot_world() const override;
    bool has_ship_world() const override;
    bool any_ship() const override;
    std::optional<ParityPilot> pilot(std::uint8_t slot) const override;
    std::optional<ParityControl> control(std::uint8_t slot) const override;
    std::optional<ParityShip> ship(std::uint8_t slot) const override;
    bool relocate(std::uint8_t slot, const ParityPose& pose) override;
    void rebase_bots() override;
    bool submit(std::uint8_t slot, ParityFrame frame, std::optional<std::uint8_t> target) override;
    bool has_plasma_world() const override;
    std::optional<std::uint64_t> newest_plasma() const override;
    std::optional<ParityPlasmaLaunch> plasma(std::uint64_t sequence) const override;
    bool has_flare_world() const override;
    std::optional<std::uint64_t> newest_flare() const override;
    std::optional<ParityFlareLaunch> flare(std::uint64_t sequence) const override;
    bool has_guided_world() const override;
    std::optional<ParityGuidedLaunch> newest_guided() const override;
    bool guided_trigger_held(std::uint8_t slot) const override;
    std::vector<ParityMatchEvent> match_events(std::optional<std::uint64_t> cursor) const override;
    bool stage_guided_pair(std::uint8_t launcher, std::uint8_t target) override;
    bool stage_plasma_pair(std::uint8_t attacker, std::uint8_t target) override;
    bool restore_energy(std::uint8_t slot) override;
    bool refresh_target_vitality(std::uint8_t target) override;
    std::optional<ParityGrid> grid() const override;
    std::int64_t energy_flow(std::uint8_t slot, std::int32_t x, std::int32_t z) const override;
    std::string plasma_debug(std::uint8_t slot) const override;
    std::string guided_debug(std::uint8_t slot) const override;

  private:
    drav_runtime::DravRuntime& runtime_;
    drav_host_api::PhysicsWorld& physics_;
};

// The run's step in the hosted authority's frame: every frame, in and out of the match; a failed
// step ends the frame with the authority's BotParity error.
using BotParityAuthorityHook =
    SteppedRunHook<BotParityRun, RuntimeBotParitySource,
                   drav_server::rendered::RenderedServerAuthorityError::Kind::BotParity, false>;

// A fresh run for the server's owner, advanced once at once, then its hook installed on the
// server: the server's refusal (its arming rule) first; BotParity, with nothing installed, when
// that first advance fails.
std::expected<std::shared_ptr<BotParityRun>, drav_server::rendered::RenderedServerAuthorityError>
arm_bot_parity(drav_server::rendered::RenderedServerAuthority& server,
               const drav_server::rendered::RenderedAuthorityHost& host);

}  // namespace drav_scenario_hooks::bot_parity
