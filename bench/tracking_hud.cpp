// The tracking HUD's frame in a full match: update plus publish with 24 ships, 32 sockets, up to
// 4 teammate labels and the minimap. Counters: allocations per frame (the counting operator
// new). Run by hand; timing is never asserted.

#include "drav_game_product/match_ui/tracking_hud.h"
#include "arena_data/tables.h"
#include "drav_game_product/match_ui/surface.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/snapshot.h"
#include "drav_protocol/strategic_state.h"
#include "drav_test/alloc_counter.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <vector>

namespace {

namespace mu = drav_game_product::match_ui;
namespace tr = drav_game_product::match_ui::tracking;

// Builds a synthetic full match once, then updates and publishes the HUD from the same inputs in
// each iteration. The lobby, strategic state, arena and ship frame must agree with each other:
// player ids 0 to 23 appear in both the lobby and the ship records, and the 32 strategic sockets
// match the 32 arena sockets. The inputs refer to these objects by pointer, so they must outlive
// the loop. The must helpers unwrap a factory result and abort on failure, so bad set-up data
// stops the program before anything is timed.
template <class T, class E>
T must(std::expected<T, E> value) {
    if (!value) std::abort();
    return *value;
}
// The overload for factories that return an optional; the argument type selects it, so call sites
// look the same for both.
template <class T>
T must(std::optional<T> value) {
    if (!value) std::abort();
    return *value;
}

// Ids 0 to 11 form team A and 12 to 23 team B. The benchmark relies on this split: viewer 0 and
// target 14 are on opposite teams.
drav_protocol::LobbyState full_lobby() {
    std::vector<drav_protocol::LobbySlot> slots;
    for (std::uint8_t i = 0; i < 24; ++i) {
        drav_protocol::LobbySlot slot;
        slot.player_id = i;
        slot.team = i < 12 ? drav_protocol::LobbyTeam::TeamA : drav_protocol::LobbyTeam::TeamB;
        slot.display_name =
            must(drav_protocol::LobbyDisplayName::try_new(fmt::format("Pilot {}", i)));
        slot.controller = drav_protocol::LobbyController::Human;
        slots.push_back(slot);
    }
    return must(drav_protocol::LobbyState::try_new(
        slots, 0, must(drav_protocol::ProtocolText<128>::try_new("rift-crucible")),
        drav_protocol::LobbyIntermissionState::Waiting, drav_protocol::LobbyPhase::Playing,
        std::nullopt, false));
}

drav_protocol::StrategicState full_strategic() {
    drav_protocol::StrategicState::Match match{
        .ruleset_version = must(drav_protocol::ProtocolText<128>::try_new("ruleset-bench")),
        .ruleset_digest = must(drav_protocol::Sha256Digest::try_new(std::string(64, 'a'))),
        .arena_gameplay = must(drav_protocol::Sha256Digest::try_new(std::string(64, 'b'))),
        .tick = 5000,
        .hangars = {drav_protocol::StrategicHangarState{1, 3000, 0, 0},
                    drav_protocol::StrategicHangarState{2, 3000, 0, 0}}};
    std::vector<drav_protocol::StrategicSocketState> sockets;
    for (int i = 0; i < 32; ++i) {
        drav_protocol::StrategicSocketState s;
        // Owners alternate 1, 2, 1, 2, which gives each of them 16 of the 32 sockets.
        s.owner = static_cast<std::uint8_t>(i % 2 + 1);
        s.structure = 1;
        s.construction = 1000;
        s.health = 2000;
        s.powered = true;
        sockets.push_back(s);
    }
    return must(drav_protocol::StrategicState::try_new(match, sockets, {}, {}, {}));
}

// One chunk covers the whole 64 by 48 grid, so the chunk size of 64 goes with a chunk count of 1
// by 1. Change the grid, the chunk bounds and these counts together.
arena_data::PreparedArenaData bench_arena() {
    arena_data::PreparedArenaData arena;
    arena.grid_width = 64;
    arena.grid_height = 48;
    arena.tile_size = 16;
    arena_data::SpatialChunk chunk;
    chunk.cell_max_x_exclusive = 64;
    chunk.cell_max_z_exclusive = 48;
    arena.spatial.chunks = {chunk};
    arena.spatial.chunk_size_cells = 64;
    arena.spatial.chunks_wide = 1;
    arena.spatial.chunks_high = 1;
    for (std::uint32_t i = 0; i < 32; ++i) {
        arena_data::ArenaSocket s;
        s.index = i;
        // x runs from 100 to 875 and z from 200 to 480, inside the 1024 by 768 that the grid spans
        // at 16 per tile.
        s.world_x = static_cast<std::int32_t>(100 + i * 25);
        s.world_z = static_cast<std::int32_t>(200 + (i % 8) * 40);
        arena.sockets.push_back(s);
    }
    return arena;
}

void BM_TrackingHudUpdateAndPublish(benchmark::State& state) {
    const auto lobby = full_lobby();
    const auto strategic = full_strategic();
    const auto arena = bench_arena();
    drav_client_network::InterpolatedWorldFrame frame;
    for (std::uint8_t i = 0; i < 24; ++i) {
        auto& s = frame.records[frame.count++];
        s.player = drav_gameplay::PlayerId{i};
        s.rotation = {1.0f, 0.0f, 0.0f, 0.0f};
        // Rows of six: ship 14 has column 2 and row 2, so it stands at x = 424, z = 360. The z
        // values run from 300 to 390, ahead of the camera, which looks from z = 250 towards z =
        // 400.
        s.position = {400.0f + 12.0f * (i % 6), 0.0f, 300.0f + 30.0f * (i / 6)};
        s.armor = 80.0f;
        s.visible = true;
        s.index_present = true;
        s.index = 300;
    }
    tr::TrackingInputs in;
    in.ship_frame = &frame;
    in.lobby = &lobby;
    in.strategic = &strategic;
    in.arena = &arena;
    in.arena_id = "rift-crucible";
    drav_presentation::Camera camera;
    camera.eye = {400.0f, 12.0f, 250.0f};
    camera.target = {400.0f, 0.0f, 400.0f};
    camera.vertical_fov_degrees = 60.0f;
    camera.near_clip = 0.5f;
    camera.far_clip = 3000.0f;
    // Needs the finished camera, and the same 2048 by 1152 size as the canvas fields below.
    mu::current_camera_surface(in.camera_surface, mu::pack_viewport(2048, 1152), camera);
    in.canvas_width = 2048;
    in.canvas_height = 1152;
    in.viewer_known = true;
    in.viewer = 0;
    in.target_locked = true;
    in.target = 14;
    in.minimap_enabled = true;
    in.step = 1.0f / 60.0f;
    // Lives across iterations without a warm-up frame, so whatever the first update allocates is
    // part of the average.
    tr::TrackingUi ui;
    ui.teammate_label_report = true;
    drav_presentation::UiPaintList list(2048, 512, 16);
    std::size_t allocations = 0;
    for (auto _ : state) {
        // Emptied first, or the commands of earlier frames would pile up in the fixed-size list.
        // It is timed, but its allocations aren't counted.
        list.clear();
        drav_test::CountAllocations counter;
        ui.update(in);
        const auto pushed = ui.publish(list);
        allocations += counter.count();
        if (!pushed.is_accepted()) state.SkipWithError("the frame was refused");
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(state.iterations()));
    // The list is cleared at the start of an iteration, not at its end, so this reads the last
    // frame's commands.
    state.counters["commands"] = static_cast<double>(list.commands().size());
}

}  // namespace

BENCHMARK(BM_TrackingHudUpdateAndPublish)->Unit(benchmark::kMicrosecond);
