#pragma once
// Hand-built power-grid matches for the strategic mapping and the match document: topologies of
// any size, deployables placed straight into the field, and the runtime's view over a match
// that no runtime holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "arena_loader.h"
#include "drav_runtime/strategic_replication_snapshot.h"
#include "power_grid/scenario.h"

namespace drav_server_test {

namespace pg = drav_simulation::power_grid;

// The lane (10 sockets, 9 edges) grown to `sockets` sockets and `edges` edges: relays 10 and up
// hang in a chain off socket 1, and the rest of the edges skip one socket along that chain.
inline pg::PowerGridTopology grown_lane(
    std::size_t sockets, std::size_t edges,
    const pg::PowerGridRules& rules = pg::testing::roomy_rules()) {
    pg::testing::TopologyBuilder b = pg::testing::lane_builder();
    pg::SocketIndex previous{1};
    for (std::size_t i = 10; i < sockets; ++i) {
        const pg::SocketIndex next = b.relay(static_cast<std::int32_t>(100 * i), 500);
        b.edge(previous, next);
        previous = next;
    }
    const std::size_t chain = sockets - 1;
    for (std::size_t k = 0; chain + k < edges; ++k) {
        b.edge(pg::SocketIndex{static_cast<std::uint16_t>(10 + k)},
               pg::SocketIndex{static_cast<std::uint16_t>(12 + k)});
    }
    return b.compile(rules);
}

// A view as the runtime builds it, over `match` and the arena; no control worlds.
inline drav_runtime::RuntimeStrategicReplicationSnapshot view_of(
    const pg::PowerGridMatch& match, std::uint64_t generation = 1,
    const arena_data::PreparedArena& arena = drav_runtime_test::generated_arena("iron-meridian")) {
    auto view = drav_runtime::RuntimeStrategicReplicationSnapshot::create(
        &arena, &match, nullptr, nullptr, nullptr, generation);
    EXPECT_TRUE(view.has_value());
    return *view;
}

// Puts a deployable of `handle`'s team into the field as an accepted request would.
inline pg::DeployableId place(
    pg::PowerGridMatch& match, pg::ActorHandle handle, pg::Team team, std::uint64_t revision,
    pg::DeployablePosition position,
    pg::DeployableConfiguration configuration = pg::DeployableConfiguration::Cannon) {
    pg::DeployableField& field = pg::PowerGridMatchTestAccess::deployables(match);
    const pg::DeployablePlacementRequest request{position, 45000,         revision,
                                                 1,        configuration, false};
    const auto outcome = field.request_placement(handle, team, request, 640,
                                                 pg::DeployablePlacementConstraint::None);
    EXPECT_EQ(outcome.kind, pg::DeployableRequestOutcome::Kind::Placed) << pg::to_string(outcome);
    return outcome.id;
}

// "pilot-00", "pilot-01", ...
inline std::string pilot(std::size_t i) {
    return (i < 10 ? "pilot-0" : "pilot-") + std::to_string(i);
}

}  // namespace drav_server_test
