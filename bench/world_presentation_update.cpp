// One remote-client frame of the world presentation during a 12-against-12 match on
// rift-crucible: 304 transient effects, 16 ship debris sets and 4 collapsing towers awake in the
// cosmetic world over the headless host's Bullet physics, and the replay recording of 24 ships.
// Reports microseconds per update.
//   build/<preset>/game/app/world_presentation_update

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "arena_data/tables.h"
#include "arena_loader.h"
#include "drav_game_product/world_presentation/tower_collapse.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_runtime/physical_tower_debris.h"
#include "headless_test_host.h"
#include "runtime_fixtures.h"

namespace {

namespace wp = drav_game_product::world_presentation;
using drav_game_product::WorldPresentation;

// Ends the program on a failed setup or update, so no timing is reported for a scene that is not
// the intended one.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Builds an elimination in which just the victim and the sequence vary. It has no attacker and no
// impact, and a set of fields that try_new refuses ends the program.
drav_protocol::EliminationEvent elimination(std::uint8_t victim, std::uint64_t sequence) {
    const drav_protocol::elimination::EliminationEvent::Fields fields{
        .epoch = 1,
        .sequence = sequence,
        .server_tick = 100,
        .impact = std::nullopt,
        .seed = 0,
        .attacker = std::nullopt,
        .attacker_name = std::nullopt,
        .relation = drav_protocol::elimination::EliminationRelation::Unattributed,
        .weapon = drav_protocol::elimination::EliminationWeapon::Plasma,
        .victim = drav_gameplay::PlayerId{victim},
        .victim_name = *drav_protocol::ProtocolText<64>::try_new("pilot")};
    const auto event = drav_protocol::elimination::EliminationEvent::try_new(fields);
    if (!event) fail("elimination");
    return *event;
}

// The members are built in the order they are declared: the headless host comes first because the
// presentation host is made from it. The context points into products and arena, so a Scene has to
// stay where it was built.
struct Scene {
    drav_headless::HeadlessTestHost headless;
    wp::PresentationHost host{headless.host(), headless.host()};
    const arena_data::PreparedArenaData& arena =
        drav_runtime_test::generated_arena("rift-crucible").data;
    drav_runtime::RuntimeShipProducts products = drav_runtime_test::packaged_ship_products();
    std::unique_ptr<WorldPresentation> world = std::make_unique<WorldPresentation>();
    std::vector<drav_protocol::EliminationEvent> eliminations;
    std::vector<wp::QueuedPresentationEffect> requests;
    wp::CombatContext context;
    std::uint64_t sequence = 1;

    Scene() {
        // The cosmetic world has to exist before arm() runs, since arm() dereferences it.
        world->update_cosmetic_physics(host, true, &arena, "rift-crucible", &*products.ship);
        if (!world->cosmetic.world) fail("the cosmetic world was not built");
        context.ship_definition = &*products.ship;
        context.arena = &arena;
        drav_client_network::InterpolatedWorldFrame sampled;
        // Players 0 to 15 are hidden and without armor, matching the sixteen ships whose debris
        // arm() asks for; players 16 to 23 are visible at full armor.
        for (std::uint8_t p = 0; p < 24; ++p) {
            auto& ship = sampled.records[sampled.count++];
            ship.player.value = p;
            ship.visible = p >= 16;
            ship.rotation = {1, 0, 0, 0};
            ship.position = {static_cast<float>(p) * 12.0f, 20.0f, 40.0f};
            ship.velocity = {30.0f, 0.0f, 10.0f};
            ship.armor = p >= 16 ? 100.0f : 0.0f;
        }
        world->sampled_world = sampled;
        for (std::uint64_t i = 0; i < wp::kMaxTransientEffects; ++i) {
            wp::TransientEffect effect;
            // Fills the whole effect capacity in blocks: 48 of kind 6, 96 of kind 2, 96 of kind 3
            // and the rest of kind 9, which for 304 effects is 64.
            effect.kind = i < 48 ? 6u : i < 144 ? 2u : i < 240 ? 3u : 9u;
            // Long enough that no effect runs out during the benchmark, so each frame carries the
            // full load.
            effect.lifetime = 1e9f;
            world->effects.admit_transient(effect);
        }
        arm();
    }

    // 16 ship sets and 4 tower sets, all awake.
    void arm() {
        auto& cosmetic = *world->cosmetic.world;
        // New eliminations are queued only when no ship set is in use at all, so one finished set
        // does not bring in sixteen more.
        bool ships_idle = true;
        for (const auto& set : cosmetic.ship_debris.wreck_slots)
            ships_idle = ships_idle && !set.in_use;
        if (ships_idle) {
            for (std::uint8_t p = 0; p < 16; ++p)
                eliminations.push_back(elimination(p, sequence++));
        }
        // Counts the towers started by this call. A socket without a destructible product is
        // passed over, and a refused spawn does not count, so the search goes on to the next
        // socket.
        std::size_t towers = 0;
        for (const auto& socket : arena.sockets) {
            if (towers == 4) break;
            const auto found =
                drav_runtime::physical_tower_debris::product_for_socket(arena, socket.index);
            if (!found || !found->product->destruction) continue;
            if (cosmetic.tower_debris.spawn(headless.host(), arena, socket.index, std::nullopt))
                ++towers;
        }
        // A zero delta lets the world take in the eliminations without moving time forward.
        context.delta = 0.0f;
        wp::CombatIntake intake{&eliminations, &requests, nullptr};
        if (!world->advance_combat_effects(host, context, intake)) fail("arming");
        // Empties the wreck list only; the debris sets that sets_awake() looks at are kept
        // elsewhere.
        world->wrecks.clear();
    }

    // True only while every tower entry and every ship slot is in use. One free slot is enough for
    // the loop to arm the scene again before its next frame.
    bool sets_awake() const {
        const auto& cosmetic = *world->cosmetic.world;
        for (const auto& set : cosmetic.tower_debris.entries)
            if (set.in_use == 0) return false;
        for (const auto& set : cosmetic.ship_debris.wreck_slots)
            if (!set.in_use) return false;
        return true;
    }
};

void BM_WorldPresentationRemoteFrame(benchmark::State& state) {
    Scene scene;
    wp::replay::RecordingSources sources;
    for (auto _ : state) {
        // The check is part of the measured time, while the arming itself is not.
        if (!scene.sets_awake()) {
            state.PauseTiming();
            scene.arm();
            state.ResumeTiming();
        }
        // Arming leaves the delta at zero, so it is set to a sixtieth of a second again before
        // each frame.
        scene.context.delta = 1.0f / 60.0f;
        wp::CombatIntake intake{&scene.eliminations, &scene.requests, nullptr};
        if (!scene.world->advance_combat_effects(scene.host, scene.context, intake))
            fail("the update failed");
        scene.world->record_replay(1.0f / 60.0f, sources);
        // Keeps the recorded debris observable, so that the recording work cannot be dropped.
        benchmark::DoNotOptimize(scene.world->same_process.ship_debris.data());
    }
    state.counters["effects"] = static_cast<double>(scene.world->effects.effects().size());
}

BENCHMARK(BM_WorldPresentationRemoteFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
