#pragma once
// A team's autonomous cut: the lease anchors the enemy socket under attack, measures progress as
// damage, and blocks a socket that resisted for thirty seconds while another cut was available.
// Plans renew it; booked structure damage confirms it. Its revision guards observations against
// stale booking.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "drav_simulation/power_grid/objectives.h"

namespace drav_simulation::power_grid {
class PowerGridMatch;
class PowerGridNetwork;
}  // namespace drav_simulation::power_grid

namespace drav_simulation_ai {

enum class CutLeaseErrorKind : std::uint8_t {
    SocketNotInMatch = 0,
    StaleObservation = 1,
    CounterOverflow = 2,
};

struct CutLeaseError {
    CutLeaseErrorKind kind = CutLeaseErrorKind::CounterOverflow;
    std::uint64_t socket = 0;    // SocketNotInMatch
    std::uint64_t observed = 0;  // StaleObservation
    std::uint64_t current = 0;   // StaleObservation
    friend bool operator==(const CutLeaseError&, const CutLeaseError&) = default;
};

std::string to_string(const CutLeaseError& error);

struct CutLeaseBlock {
    std::uint64_t until = 0;
    std::uint16_t socket = 0;
    friend bool operator==(const CutLeaseBlock&, const CutLeaseBlock&) = default;
};

struct CutLease {
    std::optional<std::uint64_t> last_progress_tick{};
    std::optional<CutLeaseBlock> block{};
    std::uint64_t damage = 0;
    std::uint64_t generation = 0;
    std::uint64_t revision = 0;
    std::optional<std::uint16_t> anchor{};
    bool confirmed = false;

    // Sets the revision from the previous lease: kept when nothing else changed, else one more.
    static std::expected<CutLease, CutLeaseError> finish(CutLease lease, const CutLease& previous);

    friend bool operator==(const CutLease&, const CutLease&) = default;
};

struct CutDamageObservation {
    std::uint64_t tick = 0;
    std::uint64_t revision = 0;
    std::uint16_t damaged_socket = 0;
    std::uint16_t anchor = 0;
    bool accepted = false;
    bool related = false;
    friend bool operator==(const CutDamageObservation&, const CutDamageObservation&) = default;
};

struct AcceptedCutDamage {
    std::uint64_t damage = 0;
    std::uint64_t revision = 0;
    std::uint16_t damaged_socket = 0;
    std::uint16_t anchor = 0;
    bool related = false;
    std::uint8_t block_state = 0;  // 0 kept, 1 lifted, 2 not accepted
    friend bool operator==(const AcceptedCutDamage&, const AcceptedCutDamage&) = default;
};

// Some other non-designated Cut not behind a relay shield could take the squad.
bool alternate_cut_exists(
    std::span<const drav_simulation::power_grid::PowerGridObjective> candidates,
    std::uint16_t socket, bool enabled);

// The supply link of a socket: the socket it is powered from (a root names itself), or none
// when unpowered. Derived from the network's hop distances over live links.
std::optional<std::uint16_t> supply_parent(
    const drav_simulation::power_grid::PowerGridNetwork& network, std::uint16_t socket);
// Walks the supply chain from `from` towards `to`.
bool supply_chain_reaches(const drav_simulation::power_grid::PowerGridNetwork& network,
                          std::uint16_t from, std::uint16_t to);

// Structure and shield points missing on a Cut candidate's socket.
std::uint64_t cut_deficit(const drav_simulation::power_grid::PowerGridMatch& match,
                          std::uint16_t socket, std::uint8_t cut_stage);

CutDamageObservation observe_cut_damage(
    const CutLease& lease, std::uint64_t tick,
    const drav_simulation::power_grid::PowerGridNetwork& network, std::uint16_t socket);
std::expected<AcceptedCutDamage, CutLeaseError> record_accepted_cut_damage(
    CutLease& lease, const CutDamageObservation& observation, std::uint32_t amount);

// The renewal of a plan: from the committed lease, the committed assignments' dominant
// autonomous cut (none when absent) and the candidates, at match tick `tick`.
std::expected<CutLease, CutLeaseError> renew_cut_lease(
    const CutLease& committed, const drav_simulation::power_grid::PowerGridMatch& match,
    std::span<const drav_simulation::power_grid::PowerGridObjective> candidates,
    std::optional<std::uint16_t> dominant_socket, bool roster_present);

}  // namespace drav_simulation_ai
