// One camera update of the match on rift-crucible: the chase rig steps once behind a ship flying
// past the team-a hangar, with its two probes, the clear-path sweep and the eye clamp against the
// arena (four sweeps), and a shaking variant that clamps the shaken eye as well.
// Reports microseconds per update.
//   build/<preset>/game/app/camera_update

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "arena_loader.h"
#include "drav_game_product/world_presentation/world_presentation.h"

namespace {

namespace wp = drav_game_product::world_presentation;
using drav_game_product::WorldPresentation;

drav_protocol::LobbyState playing() {
    std::vector<drav_protocol::lobby::LobbySlot> slots(2);
    slots[0].team = drav_protocol::lobby::LobbyTeam::TeamA;
    slots[1].player_id = 1;
    slots[1].team = drav_protocol::lobby::LobbyTeam::TeamB;
    for (auto& slot : slots)
        slot.display_name = *drav_protocol::lobby::LobbyDisplayName::try_new("pilot");
    const auto state = drav_protocol::LobbyState::try_new(
        slots, 0, *drav_protocol::ProtocolText<128>::try_new("rift-crucible"),
        drav_protocol::lobby::LobbyIntermissionState::Waiting,
        drav_protocol::lobby::LobbyPhase::Playing, std::nullopt, false);
    if (!state) std::abort();
    return *state;
}

void run(benchmark::State& state, bool shaking) {
    const auto& arena = drav_runtime_test::generated_arena("rift-crucible").data;
    // Beside the first hangar's first pad, a few metres up, so the sweeps meet its structure.
    const auto& pad = arena.hangars.at(0).staging_pads.at(0);
    drav_client_network::InterpolatedShipFrame ship;
    ship.player.value = 0;
    ship.visible = true;
    ship.armor = 100;
    ship.shield = 100;
    ship.rotation = {1, 0, 0, 0};
    ship.position = {static_cast<float>(pad.world_x), 6.0f, static_cast<float>(pad.world_z)};
    auto world = std::make_unique<WorldPresentation>();
    world->lobby = playing();
    world->local_player = 0;
    world->sampled_world.emplace();
    world->sampled_world->records[0] = ship;
    world->sampled_world->count = 1;
    wp::CameraInputs in;
    in.arena = &arena;
    in.dt = 1.0f / 60.0f;
    in.local_player_id = 0;
    in.local_ship_alive = true;
    in.camera_ready = true;
    in.armor = 100;
    in.shield = 100;
    (void)world->update_camera(in);  // builds the collision scratch
    float x = 0;
    for (auto _ : state) {
        x += 0.25f;
        if (x > 40.0f) x = 0;
        world->sampled_world->records[0].position[0] = static_cast<float>(pad.world_x) + x;
        if (shaking) world->impact.intensity = 1.0f;
        benchmark::DoNotOptimize(world->update_camera(in));
        benchmark::DoNotOptimize(world->normal_camera);
    }
}

void BM_CameraUpdate(benchmark::State& state) {
    run(state, false);
}
void BM_CameraUpdateShaking(benchmark::State& state) {
    run(state, true);
}

BENCHMARK(BM_CameraUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CameraUpdateShaking)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
