#pragma once
// Test kit of the power-grid rules: synthetic topologies, a match driven by automatically
// numbered commands, direct staging of structures, and the event-log serializer.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drav_simulation/power_grid/match_state.h"

namespace drav_simulation::power_grid {

// Reaches match internals that play-through cannot reach in a test's time.
struct PowerGridMatchTestAccess {
    static PowerGridFleet& fleet(PowerGridMatch& match) { return match.fleet_; }
    static DeployableField& deployables(PowerGridMatch& match) { return match.deployables_; }
    static void set_last_command_sequence(PowerGridMatch& match, std::uint64_t sequence) {
        match.last_command_sequence_ = sequence;
    }
    static void set_tick(PowerGridMatch& match, std::uint64_t tick) { match.tick_ = tick; }
    static void set_score(PowerGridMatch& match, Team team, std::int64_t score) {
        match.team_score_milli_[team_number(team)] = score;
    }
    static TacticalDesignation& designation(PowerGridMatch& match, Team team) {
        return match.designations_[team_number(team)];
    }
    static HangarCaptureState& capture(PowerGridMatch& match, PhysicalSide side) {
        return match.captures_[hangar_number(side)];
    }
};

namespace testing {

// Socket `i`, short enough for tables of sockets.
constexpr SocketIndex s(std::uint16_t i) {
    return SocketIndex{i};
}

// The refusal of a command for `kind`, as PowerGridMatch::apply answers it.
inline MatchCommandRejection rejection(MatchCommandRejectionKind kind) {
    return MatchCommandRejection::of(kind);
}

class TopologyBuilder {
  public:
    SocketIndex socket(PowerGridSocketKind kind, std::int32_t x, std::int32_t z,
                       std::optional<PowerGridDeploymentExclusion> exclusion = std::nullopt);
    SocketIndex relay(std::int32_t x, std::int32_t z) {
        return socket(PowerGridSocketKind::Relay, x, z);
    }
    SocketIndex power_core(std::int32_t x, std::int32_t z) {
        return socket(PowerGridSocketKind::PowerCore, x, z);
    }
    SocketIndex root(std::int32_t x, std::int32_t z) {
        return socket(PowerGridSocketKind::HangarRoot, x, z);
    }
    TopologyBuilder& edge(SocketIndex a, SocketIndex b);
    TopologyBuilder& hangar(PhysicalSide side, SocketIndex root,
                            std::vector<PowerGridStagingPad> pads = {});

    PowerGridTopologySpec spec() const { return spec_; }
    // Validates; a refusal fails the test and aborts it.
    PowerGridTopology compile(const PowerGridRules& rules) const;

  private:
    PowerGridTopologySpec spec_;
};

// The lane: two hangars 1000 units apart joined by a conduit backbone.
//
//   3(R)                                          7(R)
//    |                                             |
//   0(A) - 1(R) - 2(R) - 4(C) - 9(C) - 8(R) - 6(R) - 5(B)
//
// 0 (0,0) and 5 (1000,0) are the hangar roots; relay sockets 1 (100,0), 2 (200,0), 3 (0,100),
// 8 (800,0), 6 (900,0), 7 (1000,100); power-core sockets 4 (300,0) and 9 (600,0). Edges in
// index order: 0-1, 1-2, 0-3, 2-4, 4-9, 9-8, 8-6, 6-5, 5-7. Side A pads at (0,-100) and
// (40,-100), side B pads at (1000,-100) and (960,-100), all facing -z.
inline constexpr SocketIndex kRootA{0};
inline constexpr SocketIndex kRootB{5};
TopologyBuilder lane_builder();
PowerGridTopology lane_topology(const PowerGridRules& rules = PowerGridRules::defaults());

// Default rules with room for every event of a long test.
PowerGridRules roomy_rules();

class MatchScenario {
  public:
    explicit MatchScenario(PowerGridRules rules = roomy_rules(),
                           SideAssignment side = SideAssignment::Normal,
                           std::optional<PowerGridTopology> topology = std::nullopt,
                           std::size_t fleet_capacity = 24);

    PowerGridMatch& match() { return *match_; }
    const PowerGridMatch& match() const { return *match_; }
    PowerGridFleet& fleet() { return PowerGridMatchTestAccess::fleet(*match_); }
    ShipState& ship(std::string_view actor);

    std::uint64_t next_sequence() const;
    // Applies a command with the next sequence number.
    std::expected<MatchCommandOutcome, MatchCommandRejection> command(std::string_view actor,
                                                                      MatchCommandKind kind);
    // Registers a ship by command; the registration must be accepted.
    ActorHandle register_ship(std::string_view actor, Team team, std::int32_t x, std::int32_t z);
    void move(std::string_view actor, std::int32_t x, std::int32_t z);
    // Advances strategic ticks with empty collision reports; every tick must succeed.
    void tick(std::uint32_t count = 1);
    void tick_until(std::uint64_t tick);

    // Puts a complete structure on a socket and recomputes the grid (acceptance staging).
    void stage(SocketIndex socket, Team team, PowerGridStructureKind kind);
    void stage_relay(SocketIndex socket, Team team) {
        stage(socket, team, PowerGridStructureKind::Relay);
    }
    SocketState& socket(SocketIndex index) { return match_->network_mut().socket_mut(index); }
    HangarState& hangar(PhysicalSide side) { return match_->network_mut().hangar_mut(side); }

    std::vector<MatchEvent> events() const;
    std::vector<MatchEvent> events_of(MatchEventKind kind) const;

  private:
    std::optional<PowerGridMatch> match_;
};

// One line per event with the match document's words and keys, e.g.
// "tick=1203 sequence=41 kind=relay-shield-damaged socketIndex=3 team=team-b actorId=player-04
// absorbedDamage=2000".
std::string serialize_event(const PowerGridMatch& match, const MatchEvent& event);
std::string serialize_event_log(const PowerGridMatch& match);

}  // namespace testing
}  // namespace drav_simulation::power_grid
