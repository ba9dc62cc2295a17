/*
 * Builds small power-grid matches for tests and drives them through commands and ticks. A builder
 * collects sockets, edges and hangars, compile validates them, and the scenario creates its match
 * from the result or from the default lane. Setup that cannot go on records a test failure and
 * aborts, while a refused move or a failed tick only records one. Events can be copied out,
 * filtered by kind or written as text.
 */
#include "power_grid/scenario.h"

#include <fmt/format.h>

namespace drav_simulation::power_grid::testing {

// Sockets are numbered in the order they are added, and the returned index is what edge and hangar
// calls expect.
SocketIndex TopologyBuilder::socket(PowerGridSocketKind kind, std::int32_t x, std::int32_t z,
                                    std::optional<PowerGridDeploymentExclusion> exclusion) {
    spec_.sockets.push_back(PowerGridSocketSpec{exclusion, x, z, kind});
    // The new socket is already in the list, so its index is the size less one: the first socket
    // gets 0.
    return SocketIndex{static_cast<std::uint16_t>(spec_.sockets.size() - 1)};
}

TopologyBuilder& TopologyBuilder::edge(SocketIndex a, SocketIndex b) {
    spec_.edges.push_back(PowerGridEdgeSpec{a, b});
    return *this;
}

TopologyBuilder& TopologyBuilder::hangar(PhysicalSide side, SocketIndex root,
                                         std::vector<PowerGridStagingPad> pads) {
    spec_.hangars.push_back(PowerGridHangarSpec{std::move(pads), root, side});
    return *this;
}

// Leaves the builder unchanged, so one builder can be compiled again under other rules.
PowerGridTopology TopologyBuilder::compile(const PowerGridRules& rules) const {
    auto topology = PowerGridTopologySpec::validate(spec_, rules);
    if (!topology) {
        ADD_FAILURE() << "topology refused: " << to_string(topology.error());
        // ADD_FAILURE lets the function run on, and there is no topology to return. The abort ends
        // the whole test process, not just this test.
        std::abort();
    }
    return std::move(*topology);
}

TopologyBuilder lane_builder() {
    TopologyBuilder b;
    // The order of these calls fixes the socket numbers. Root A must come first and root B sixth,
    // because kRootA and kRootB are the constants 0 and 5.
    const SocketIndex root_a = b.root(0, 0);
    const SocketIndex r1 = b.relay(100, 0);
    const SocketIndex r2 = b.relay(200, 0);
    const SocketIndex r3 = b.relay(0, 100);
    const SocketIndex c4 = b.power_core(300, 0);
    const SocketIndex root_b = b.root(1000, 0);
    const SocketIndex r6 = b.relay(900, 0);
    const SocketIndex r7 = b.relay(1000, 100);
    const SocketIndex r8 = b.relay(800, 0);
    const SocketIndex c9 = b.power_core(600, 0);
    // Edges are numbered by call order as well, so new ones belong at the end of the chain.
    b.edge(root_a, r1).edge(r1, r2).edge(root_a, r3).edge(r2, c4).edge(c4, c9).edge(c9, r8);
    b.edge(r8, r6).edge(r6, root_b).edge(root_b, r7);
    b.hangar(PhysicalSide::A, root_a,
             {{0, -100, CardinalFacing::NegativeZ}, {40, -100, CardinalFacing::NegativeZ}});
    b.hangar(PhysicalSide::B, root_b,
             {{1000, -100, CardinalFacing::NegativeZ}, {960, -100, CardinalFacing::NegativeZ}});
    return b;
}

PowerGridTopology lane_topology(const PowerGridRules& rules) {
    return lane_builder().compile(rules);
}

PowerGridRules roomy_rules() {
    PowerGridRules rules = PowerGridRules::defaults();
    // 1 << 16 gives 65,536 log entries; the other rules keep their defaults.
    rules.event_log_capacity = 1u << 16;
    return rules;
}

MatchScenario::MatchScenario(PowerGridRules rules, SideAssignment side,
                             std::optional<PowerGridTopology> topology,
                             std::size_t fleet_capacity) {
    // The default lane is compiled with the same rules that the match receives.
    auto created = PowerGridMatch::create(topology ? std::move(*topology) : lane_topology(rules),
                                          rules, side, fleet_capacity);
    if (!created) {
        ADD_FAILURE() << "match refused: " << to_string(created.error());
        std::abort();
    }
    // The other methods dereference match_ without a check, relying on the constructor having
    // filled it or aborted.
    match_.emplace(std::move(*created));
}

// Looks up a ship that the test expects to exist; an unknown actor aborts instead of yielding a
// null pointer.
ShipState& MatchScenario::ship(std::string_view actor) {
    ShipState* ship = fleet().find_mut(actor);
    if (!ship) {
        ADD_FAILURE() << "no ship " << actor;
        std::abort();
    }
    return *ship;
}

// Derived from the match and not from a counter here, so numbering follows a sequence that a test
// has set directly.
std::uint64_t MatchScenario::next_sequence() const {
    return next_command_sequence(match_->last_command_sequence());
}

std::expected<MatchCommandOutcome, MatchCommandRejection> MatchScenario::command(
    std::string_view actor, MatchCommandKind kind) {
    return match_->apply(MatchCommand{actor, next_sequence(), kind});
}

ActorHandle MatchScenario::register_ship(std::string_view actor, Team team, std::int32_t x,
                                         std::int32_t z) {
    // The name before :: is looked up among namespaces and types only, so the method called
    // command does not hide the namespace.
    const auto outcome = command(actor, command::RegisterShip{x, z, team});
    if (!outcome) {
        ADD_FAILURE() << "registration of " << actor << " refused: " << to_string(outcome.error());
        std::abort();
    }
    // std::get throws if the accepted command produced some other outcome.
    return std::get<outcome::ShipRegistered>(*outcome).actor;
}

void MatchScenario::move(std::string_view actor, std::int32_t x, std::int32_t z) {
    // The command needs the team, so it is read from the ship's current state; an unknown actor
    // aborts here.
    const Team team = ship(actor).team;
    const auto moved = command(actor, command::MoveShip{x, z, team});
    EXPECT_TRUE(moved.has_value()) << "move of " << actor << " refused";
}

void MatchScenario::tick(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto ticked = match_->advance_tick_with_deployable_collisions({});
        if (!ticked) {
            ADD_FAILURE() << "tick " << match_->tick() << " failed: " << to_string(ticked.error());
            // Drops the remaining ticks, so one failure is reported once and not count times.
            return;
        }
    }
}

void MatchScenario::tick_until(std::uint64_t tick) {
    // The parameter hides the method of the same name, hence the explicit this.
    while (match_->tick() < tick && !match_->complete())
        this->tick();
}

// Bypasses construction by writing the finished state straight into the socket.
void MatchScenario::stage(SocketIndex index, Team team, PowerGridStructureKind kind) {
    PowerGridNetwork& network = match_->network_mut();
    SocketState& state = network.socket_mut(index);
    // Starts from a default state so that nothing of an earlier structure survives.
    state = SocketState{};
    state.owner = team;
    state.structure = kind;
    state.construction_permille = 1000;
    // Every kind other than a relay gets the power core's health.
    state.health = kind == PowerGridStructureKind::Relay ? match_->rules().relay_health
                                                         : match_->rules().power_core_health;
    network.recompute_network();
    // Must follow the recompute, so that transitions recorded by it are dropped too.
    network.clear_relay_transitions();
}

std::vector<MatchEvent> MatchScenario::events() const {
    const MatchEventRuns runs = match_->events();
    // The log comes as two runs; copying the older one first keeps the events in order.
    std::vector<MatchEvent> out(runs.older.begin(), runs.older.end());
    out.insert(out.end(), runs.newer.begin(), runs.newer.end());
    return out;
}

std::vector<MatchEvent> MatchScenario::events_of(MatchEventKind kind) const {
    std::vector<MatchEvent> out;
    // The loop keeps the temporary vector alive until it ends, so the references stay valid.
    for (const MatchEvent& event : events()) {
        if (event.kind == kind) out.push_back(event);
    }
    return out;
}

// Keys come in a fixed order. The target and actor keys appear only when the event has them, while
// team and absorbed damage are always written.
std::string serialize_event(const PowerGridMatch& match, const MatchEvent& event) {
    std::string line = fmt::format("tick={} sequence={} kind={}", event.tick, event.sequence,
                                   to_string(event.kind));
    if (event.target.tag == MatchEventTarget::Tag::Socket) {
        line += fmt::format(" socketIndex={}", event.target.socket.value);
    } else if (event.target.tag == MatchEventTarget::Tag::Hangar) {
        line += fmt::format(" hangarIndex={}", hangar_number(event.target.hangar));
    }
    line += fmt::format(" team={}", team_word(event.team));
    if (event.actor) {
        const auto ship = match.fleet().ship_by_handle(*event.actor);
        // A handle that the fleet no longer resolves prints as a question mark, so the line is
        // still written.
        line += fmt::format(" actorId={}", ship ? ship->actor_id : std::string_view("?"));
    }
    line += fmt::format(" absorbedDamage={}", event.absorbed_damage);
    return line;
}

std::string serialize_event_log(const PowerGridMatch& match) {
    std::string out;
    const MatchEventRuns runs = match.events();
    // One index runs across both runs. Each line ends in a newline, the last included, and an
    // empty log gives an empty string.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        out += serialize_event(match, runs[i]);
        out += '\n';
    }
    return out;
}

}  // namespace drav_simulation::power_grid::testing
