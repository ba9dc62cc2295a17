// The match overlay's frame in a full 12 v 12 match: the match layer (strip, objective banner,
// energy line, vitals with weapon and ordnance) over a strategic state of 24 ships, 32 sockets and
// 36 deployables with the operator panel open, and the full live scoreboard. Counters:
// allocations per frame (the counting operator new). Run by hand; timing is never asserted.

#include "arena_data/tables.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_presentation/store.h"
#include "drav_test/alloc_counter.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <vector>

namespace {

namespace mu = drav_game_product::match_ui;

// Unwraps a fixture value or aborts, so a builder that refuses its input stops the process instead
// of letting a partly filled match be measured.
template <class T>
T must(std::optional<T> value) {
    if (!value) std::abort();
    return *value;
}
// The same for std::expected; the error it carries is not printed.
template <class T, class E>
T must(std::expected<T, E> value) {
    if (!value) std::abort();
    return *value;
}

// Players 0 to 11 are on TeamA and 12 to 23 on TeamB. The world frame and the strategic state use
// the same numbering, so keep the three in step when changing the count.
drav_protocol::LobbyState full_lobby() {
    std::vector<drav_protocol::LobbySlot> slots;
    for (std::uint8_t i = 0; i < 24; ++i) {
        drav_protocol::LobbySlot slot;
        slot.player_id = i;
        slot.team = i < 12 ? drav_protocol::LobbyTeam::TeamA : drav_protocol::LobbyTeam::TeamB;
        // fmt prints a std::uint8_t as a number, not a character, so the names run from "Pilot 0"
        // to "Pilot 23".
        slot.display_name =
            must(drav_protocol::LobbyDisplayName::try_new(fmt::format("Pilot {}", i)));
        // Every third slot is human, starting at 0: 8 humans and 16 bots. Player 3, the viewer
        // chosen in run, is one of the humans.
        slot.controller = i % 3 == 0 ? drav_protocol::LobbyController::Human
                                     : drav_protocol::LobbyController::Bot;
        slots.push_back(slot);
    }
    return must(drav_protocol::LobbyState::try_new(
        slots, 95'000, must(drav_protocol::ProtocolText<128>::try_new("iron-meridian")),
        drav_protocol::LobbyIntermissionState::Waiting, drav_protocol::LobbyPhase::Playing,
        std::nullopt, false));
}

drav_protocol::WorldFrame full_world() {
    std::vector<drav_protocol::ReplicatedShip> ships;
    for (std::uint8_t i = 0; i < 24; ++i) {
        drav_protocol::ReplicatedShip::Fields f;
        f.player = drav_gameplay::PlayerId{i};
        f.present = true;
        f.rotation = {32767, 0, 0, 0};
        // Spreads the ships along a line so that no two share a position: ship 23 stands at 23000,
        // 0, 16100.
        f.position = {i * 1000, 0, i * 700};
        f.shield = 800;
        f.armor = 600;
        f.energy = 700;
        // The first two counters run in opposite directions, so every ship has its own pair: ship
        // 0 holds 0 and 24, ship 23 holds 23 and 1. The index stays below 24, so the unsigned
        // subtraction cannot wrap.
        f.counter_k = i;
        f.counter_d = 24u - i;
        f.counter_f = i % 4;
        f.counter_p = i % 3;
        ships.push_back(must(drav_protocol::ReplicatedShip::try_new(f)));
    }
    return must(drav_protocol::WorldFrame::try_new(1000, ships));
}

drav_protocol::StrategicState full_strategic() {
    // A SHA-256 digest is 64 hexadecimal digits, so each repeated letter makes a well-formed one,
    // and the two differ.
    drav_protocol::StrategicState::Match match{
        .ruleset_version = must(drav_protocol::ProtocolText<128>::try_new("ruleset-bench")),
        .ruleset_digest = must(drav_protocol::Sha256Digest::try_new(std::string(64, 'a'))),
        .arena_gameplay = must(drav_protocol::Sha256Digest::try_new(std::string(64, 'b'))),
        .tick = 5000,
        .team_a_score = 42'000,
        .team_b_score = 37'500,
        .hangars = {drav_protocol::StrategicHangarState{1, 3000, 0, 0},
                    drav_protocol::StrategicHangarState{2, 3000, 0, 0}}};
    std::vector<drav_protocol::StrategicSocketState> sockets;
    for (int i = 0; i < 32; ++i) {
        drav_protocol::StrategicSocketState s;
        // Owners alternate between 1 and 2, 16 sockets each. Sockets 0 and 1, the hangar roots in
        // bench_arena, therefore have different owners.
        s.owner = static_cast<std::uint8_t>(i % 2 + 1);
        s.structure = 1;
        s.construction = 1000;
        s.health = 2000;
        s.powered = true;
        sockets.push_back(s);
    }
    std::vector<drav_protocol::StrategicShip> ships;
    for (int i = 0; i < 24; ++i) {
        drav_protocol::StrategicShip::Fields f;
        // The deployables below name their operators with the same "player-N" text, so the two
        // formats must stay alike.
        f.actor =
            must(drav_protocol::strategic::StrategicActorId::try_new(fmt::format("player-{}", i)));
        f.team = static_cast<std::uint8_t>(i < 12 ? 1 : 2);
        ships.push_back(must(drav_protocol::StrategicShip::try_new(f)));
    }
    std::vector<drav_protocol::StrategicDeployable> deployables;
    for (int i = 0; i < 36; ++i) {
        drav_protocol::StrategicDeployable::Fields f;
        // Ids start at 1, so they run from 1 to 36.
        f.id = i + 1;
        // The remainder wraps the 36 deployables onto 24 ships: number 24 belongs to player-0
        // again. Players 0 to 11 operate two each and the others one, so team 1 has 24 and team 2
        // has 12. The team below uses the same remainder to agree with the operator's ship.
        f.operator_actor = must(
            drav_protocol::strategic::StrategicActorId::try_new(fmt::format("player-{}", i % 24)));
        f.team = static_cast<std::uint8_t>(i % 24 < 12 ? 1 : 2);
        f.configuration = static_cast<std::uint8_t>(i % 4);
        f.position = {i * 20'000, 0, 100'000};
        // This cycle of five and the configuration's cycle of four share no factor, so all 20
        // pairings occur within the 36 entries.
        f.lifecycle = static_cast<std::uint8_t>(i % 5);
        // Reaches 35 at most, so it stays below the capacity of 40.
        f.charge = i;
        f.capacity = 40;
        deployables.push_back(must(drav_protocol::StrategicDeployable::try_new(f)));
    }
    return must(drav_protocol::StrategicState::try_new(match, sockets, {}, ships, deployables));
}

// Holds as many sockets as full_strategic, each with an index equal to its place in the list, so
// the state and the arena describe the same set.
arena_data::PreparedArenaData bench_arena() {
    arena_data::PreparedArenaData arena;
    for (std::uint32_t i = 0; i < 32; ++i) {
        arena_data::ArenaSocket s;
        s.index = i;
        s.world_x = static_cast<std::int32_t>(i * 30);
        // x grows with each socket while z repeats every eight: socket 9 lies at 270, 40.
        s.world_z = static_cast<std::int32_t>((i % 8) * 40);
        arena.sockets.push_back(s);
    }
    arena_data::ArenaHangar a;
    a.team_slot = "team-a";
    a.root_socket_index = 0;
    arena_data::ArenaHangar b;
    b.team_slot = "team-b";
    b.root_socket_index = 1;
    arena.hangars = {a, b};
    return arena;
}

// Builds the whole match once and publishes it unchanged in each iteration, so the figures
// describe repeated frames of one state. The scoreboard flag is the only difference between the
// two benchmarks.
void run(benchmark::State& state, bool scoreboard) {
    mu::MatchUi ui;
    ui.viewer_known = true;
    ui.viewer_player = 3;
    ui.overlay_mode = 3;
    ui.scoreboard_held = scoreboard;
    ui.lobby_state = full_lobby();
    ui.world_frame = full_world();
    ui.strategic_state = full_strategic();
    mu::OperatorRecord record;
    record.panel_open = true;
    record.status = 10;
    record.node_present = 1;
    ui.operator_record = record;
    const auto arena = bench_arena();
    drav_presentation::PresentationStore store({64, 2048, 512, 16});
    std::size_t allocations = 0;
    for (auto _ : state) {
        // Beginning the draft is timed, but it comes before the counter is created, so the
        // allocation figure covers publish alone.
        auto draft = store.begin(2048, 1152, 1.0f);
        drav_test::CountAllocations counter;
        const auto pushed = ui.publish(*draft, &arena);
        allocations += counter.count();
        if (!pushed.is_accepted()) state.SkipWithError("the frame was refused");
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(state.iterations()));
}

void BM_MatchOverlayMatchLayer(benchmark::State& state) {
    run(state, false);
}
void BM_MatchOverlayScoreboard(benchmark::State& state) {
    run(state, true);
}

}  // namespace

BENCHMARK(BM_MatchOverlayMatchLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchOverlayScoreboard)->Unit(benchmark::kMicrosecond);
