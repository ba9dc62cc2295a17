#pragma once
// The power-grid AI checkpoint digests: baseStateHash over the authoritative world alone and
// stateHash over the base digest and the checkpoint's AI evidence. The serialisation is streamed
// straight into the SHA-256 hasher over a source of the state's records (the runtime's, or one
// built by hand), so nothing is buffered and nothing allocates.
//
// Places of the records whose content is the implementer's (the oracle reads them by position):
//   ship    3, 4: slot_words[0], [1]; 17: value16; 18: second_flag; 19, 20: scalars[0], [1]
//   deployable 9, 10: placement[0], [1]; 12: small_value; 18: flag; 19, 20: second_pair;
//           21: third_value; 22: third_pair[0]; 24, 25: first_pair; 27: third_pair[1]
//   pilot   3: mission (value16, objective_bit, value64[0], [1], value8); 6, 7: place6_7;
//           9: place9; 10: place10; 11: place11; 12-14: place12_14; 15: place15;
//           16, 17: place16_17; 18: place18; 19: place19; 20: place20; 25: place25;
//           29: energy_recovery; 31-36: place31 ... place36; 37: projectile_evasion;
//           38-40: place38_40; 44: place44; 45: place45; 68: place68

#include "drav_runtime/power_grid_ai_evidence.h"

#include "drav_core/sha256.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_runtime {

enum class PowerGridAiTeamCode : std::uint8_t { None = 0, A = 1, B = 2 };

struct PowerGridAiMatchHeader {
    std::uint64_t tick = 0;
    std::uint64_t last_command_sequence = 0;
    bool ended = false;
    PowerGridAiTeamCode winner = PowerGridAiTeamCode::None;
    PowerGridAiTeamCode territory_owner = PowerGridAiTeamCode::None;
    std::int64_t team_a_score_milli = 0;
    std::int64_t team_b_score_milli = 0;
};

struct PowerGridAiSocketRecord {
    PowerGridAiTeamCode owner = PowerGridAiTeamCode::None;
    std::uint8_t structure = 0;  // 0 none, 1 relay, 2 power core
    std::uint16_t construction_permille = 0;
    std::uint32_t health = 0;
    bool powered = false;
    bool relay_shield_eligible = false;
    std::uint32_t relay_shield_health = 0;
    std::uint32_t relay_shield_reboot_ticks = 0;
    std::uint32_t relay_shield_recharge_delay_ticks = 0;
    std::optional<std::uint16_t> relay_shield_support_socket;
};

struct PowerGridAiHangarRecord {
    PowerGridAiTeamCode owner = PowerGridAiTeamCode::A;
    std::uint32_t health = 0;
    PowerGridAiTeamCode capture_team = PowerGridAiTeamCode::None;
    std::uint32_t capture_ticks = 0;
};

struct PowerGridAiDeployableTarget {
    std::uint8_t kind = 0;  // 0 none, 1 an 8-bit index, 2 a 64-bit identifier
    std::uint8_t index = 0;
    std::uint64_t identifier = 0;
};

struct PowerGridAiDeployableRecord {
    std::uint64_t id = 0;
    std::uint8_t operator_player = 0;
    PowerGridAiTeamCode team = PowerGridAiTeamCode::A;
    std::uint8_t configuration = 0;
    std::array<std::uint32_t, 4> pose{};
    std::array<std::uint16_t, 2> placement{};
    std::uint8_t phase = 0;
    std::optional<std::uint8_t> small_value;  // its variant number
    std::uint32_t fabrication_progress_ticks = 0;
    std::uint32_t fabrication_required_ticks = 0;
    std::uint32_t health = 0;
    std::uint32_t maximum_health = 0;
    bool flag = false;
    std::array<std::uint32_t, 2> second_pair{};
    std::uint32_t third_value = 0;
    std::array<std::uint32_t, 2> third_pair{};
    PowerGridAiDeployableTarget target{};
    std::array<std::uint32_t, 2> first_pair{};
    std::uint64_t fire_sequence = 0;
};

struct PowerGridAiFleetShipRecord {
    std::string_view actor_id;  // lives as long as the source
    std::uint8_t actor_handle = 0;
    PowerGridAiTeamCode team = PowerGridAiTeamCode::A;
    std::int32_t world_x = 0;
    std::int32_t world_z = 0;
    std::uint32_t energy_milli = 0;
    std::uint32_t reserved_energy_milli = 0;
    bool alive = false;
    std::uint32_t respawn_ticks_remaining = 0;
    std::array<std::uint32_t, 3> ordnance_cell_charge_milli{};
    std::uint32_t guided_launch_cadence_ticks_remaining = 0;
    std::uint32_t decoy_flare_recovery_ticks_remaining = 0;
};

struct PowerGridAiEventRecord {
    std::uint64_t tick = 0;
    std::uint64_t sequence = 0;
    std::uint8_t kind = 0;
    PowerGridAiTeamCode team = PowerGridAiTeamCode::None;
    std::optional<std::uint8_t> actor;
    std::uint32_t absorbed_damage = 0;
};

struct PowerGridAiShipRecord {
    bool active = false;
    std::array<std::uint32_t, 2> slot_words{};
    std::array<float, 3> position{};
    std::array<float, 4> orientation{};  // x, y, z, w
    std::array<float, 3> linear_velocity{};
    float shield = 0.0F;
    float armour = 0.0F;
    std::uint16_t value16 = 0;
    bool second_flag = false;
    std::array<float, 2> scalars{};
    std::array<std::uint8_t, 24> timer_ticks{};
};

struct PowerGridAiMissionAssignment {
    std::uint16_t value16 = 0;
    std::uint8_t objective_bit = 0;
    std::array<std::uint64_t, 2> value64{};
    std::uint8_t value8 = 0;
};

struct PowerGridAiAttackBudget {
    std::uint32_t standoff_distance_world = 0;
    std::uint32_t target_distance_world = 0;
    std::uint32_t fallback_distance_world = 0;
    std::uint8_t hostile_envelope_count = 0;
    std::uint32_t planned_drain_per_tick_milli = 0;
    std::uint32_t required_commit_energy_milli = 0;
    std::uint32_t required_sortie_energy_milli = 0;
    std::uint32_t retreat_energy_milli = 0;
    std::int64_t projected_energy_after_return_milli = 0;
};

struct PowerGridAiStructureAttack {
    std::uint8_t decision = 0;  // stage 0, approach 1, fire 2, withdraw 3
    bool lane_reached = false;
    bool friendly_blocked = false;
    bool capture_runner = false;
    std::optional<PowerGridAiAttackBudget> budget;
};

// One bot pilot, fields in the order they are fed.
struct PowerGridAiPilotRecord {
    std::uint8_t player_slot = 0;
    std::uint8_t role = 0;
    std::optional<PowerGridAiMissionAssignment> mission;
    std::optional<std::uint8_t> combat_target;
    std::uint8_t engagement_mode = 0;
    std::array<std::uint64_t, 2> place6_7{};
    std::uint8_t mission_phase = 0;
    std::uint64_t place9 = 0;
    std::optional<std::uint64_t> place10;
    std::uint32_t place11 = 0;
    std::array<std::uint8_t, 3> place12_14{};
    std::uint16_t place15 = 0;
    std::array<std::uint64_t, 2> place16_17{};
    std::uint8_t place18 = 0;
    std::uint32_t place19 = 0;
    std::uint64_t place20 = 0;
    std::uint64_t stationary_ticks = 0;
    std::uint64_t unexplained_ticks = 0;
    std::uint64_t maximum_unexplained_ticks = 0;
    std::uint64_t unexplained_events = 0;
    std::uint64_t place25 = 0;
    std::uint64_t route_invalidations = 0;
    std::uint64_t mission_replans = 0;
    std::uint8_t stuck_episode = 0;
    std::optional<std::uint32_t> energy_recovery;
    std::optional<PowerGridAiStructureAttack> structure_attack;
    std::optional<std::uint32_t> place31;
    std::uint64_t place32 = 0;
    std::uint32_t place33 = 0;
    std::optional<std::uint32_t> place34;
    std::uint64_t place35 = 0;
    std::uint32_t place36 = 0;
    std::optional<std::uint32_t> projectile_evasion;
    std::array<std::uint64_t, 3> place38_40{};
    std::uint8_t final_hangar_finisher = 0;
    std::uint64_t controller_updates = 0;
    std::uint64_t movement_ticks = 0;
    std::uint8_t place44 = 0;
    std::uint64_t place45 = 0;
    // Places 46 to 66: the checkpoint's twenty counters in their order, with target
    // acquisitions between energy recovery completes and objective changes.
    std::array<std::uint64_t, 21> running{};
    std::uint32_t attack_retreat_energy_milli = 0;
    float place68 = 0.0F;
};

// The state the digests cover. Absent records are the hash's errors.
class PowerGridAiHashSource {
  public:
    virtual ~PowerGridAiHashSource() = default;
    virtual const drav_core::sha256::Digest& arena_gameplay_sha256() const = 0;
    virtual std::string_view arena_id() const = 0;
    virtual PowerGridAiMatchHeader match_header() const = 0;
    virtual std::uint32_t socket_count() const = 0;  // of the topology
    virtual std::optional<PowerGridAiSocketRecord> socket(std::uint32_t index) const = 0;
    virtual std::uint32_t edge_count() const = 0;  // of the topology
    virtual std::optional<bool> edge_active(std::uint32_t index) const = 0;
    virtual PowerGridAiHangarRecord hangar(std::uint8_t index) const = 0;
    virtual std::uint32_t required_capture_ticks() const = 0;  // never 0
    virtual std::uint64_t deployable_field_ticks() const = 0;
    virtual std::optional<PowerGridAiDeployableRecord> deployable(std::uint8_t slot) const = 0;
    virtual std::uint32_t fleet_size() const = 0;
    virtual PowerGridAiFleetShipRecord fleet_ship(std::uint32_t index) const = 0;
    virtual std::uint32_t event_count() const = 0;
    virtual PowerGridAiEventRecord event(std::uint32_t index) const = 0;  // oldest first
    virtual std::optional<PowerGridAiShipRecord> physical_ship(std::uint8_t player) const = 0;
    virtual PowerGridAiWeaponCounts weapon_counts() const = 0;
    virtual std::array<std::uint64_t, 2> director_capacity_signatures() const = 0;
    virtual std::optional<PowerGridAiPilotRecord> pilot(std::uint8_t pilot) const = 0;
};

struct PowerGridAiHashError {
    enum class Kind : std::uint8_t {
        IncompleteAuthorityGraph = 2,
        PilotMissing = 6,
        PhysicalShipMissing = 7,
    };
    Kind kind = Kind::IncompleteAuthorityGraph;
    std::uint8_t index = 0;  // of the pilot or the ship

    // The recorder's error text of the kind.
    std::string message() const;

    bool operator==(const PowerGridAiHashError&) const = default;
};

struct PowerGridAiDigests {
    drav_core::sha256::Digest base_state_hash{};
    drav_core::sha256::Digest state_hash{};
};

inline constexpr std::size_t kPowerGridAiPlayers = 24;
inline constexpr std::size_t kPowerGridAiDeployableSlots = 36;

namespace checkpoint_hash {

std::expected<PowerGridAiDigests, PowerGridAiHashError> hash(
    const PowerGridAiHashSource& source, std::uint64_t seed, std::uint32_t run_length,
    std::uint32_t observed_ticks, const PowerGridAiCheckpoint& checkpoint,
    const PowerGridAiDeployableEvidence& deployables,
    const std::array<PowerGridAiBotRow, kPowerGridAiPlayers>& bot_rows);

}  // namespace checkpoint_hash

}  // namespace drav_runtime
