// The cockpit instruments' frame: an idle publish (readings unchanged, the cached paint lists
// published again) and one whose propulsion reading changed (one screen described, laid out and
// painted again). Counters: allocations per frame. Run by hand; timing is never asserted.

#include "cockpit_test_support.h"
#include "drav_game_product/match_ui/cockpit_instruments.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_test/alloc_counter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

namespace ck = drav_game_product::match_ui::cockpit;

// Both cockpit benchmarks run this body, and change is all that separates them. The store, the UI
// state and the instruments are built once before the loop, so what the cockpit cached in one
// frame is still there for the next.
void run(benchmark::State& state, bool change) {
    drav_presentation::PresentationStore store =
        drav_presentation::PresentationStore::new_with_world_ui({}, 0);
    drav_presentation::Camera camera;
    camera.eye = {0.0f, 1.5f, 0.0f};
    camera.target = {0.0f, 1.5f, 2.0f};
    camera.vertical_fov_degrees = 70.0f;
    camera.near_clip = 0.025f;
    camera.far_clip = 100.0f;
    // A live match whose viewer's ship has combat facts, so that the readings follow it.
    drav_game_product::MatchUi ui;
    ui.viewer_known = true;
    ui.overlay_mode = 3;
    std::vector<drav_protocol::LobbySlot> slots(2);
    slots[0].team = drav_protocol::LobbyTeam::TeamA;
    slots[0].display_name = *drav_protocol::LobbyDisplayName::try_new("Pilot");
    slots[0].controller = drav_protocol::LobbyController::Human;
    slots[1].player_id = 1;
    slots[1].team = drav_protocol::LobbyTeam::TeamB;
    slots[1].display_name = *drav_protocol::LobbyDisplayName::try_new("Other");
    ui.lobby_state = *drav_protocol::LobbyState::try_new(
        slots, 0, *drav_protocol::ProtocolText<128>::try_new("rift-crucible"),
        drav_protocol::LobbyIntermissionState::Waiting, drav_protocol::LobbyPhase::Playing,
        std::nullopt, false);
    drav_protocol::ReplicatedShip::Fields own;
    own.present = true;
    // Only the first component is set, the same orientation as subject's {1, 0, 0, 0} below, so
    // the replicated ship and the interpolated frame agree.
    own.rotation = {32767, 0, 0, 0};
    own.shield = 900;
    own.armor = 800;
    own.energy = 700;
    ui.world_frame = *drav_protocol::WorldFrame::try_new(
        100, std::vector{*drav_protocol::ReplicatedShip::try_new(own)});
    drav_client_network::InterpolatedShipFrame subject;
    subject.rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    subject.visible = true;
    const auto ship = drav_game_product_test::cockpit_manifest();
    ck::CockpitInstruments cockpit;
    std::size_t allocations = 0;
    for (auto _ : state) {
        auto draft = store.begin(1280, 720, 1.0f);
        draft->set_camera(camera);
        // The command alternates 0, 1, 0, 1, so it differs from the previous frame in every
        // iteration. A value set only once would leave the later frames idle.
        if (change) ui.propulsion_command = ui.propulsion_command == 0 ? 1 : 0;
        // Counting starts after the draft is opened and its camera set, so allocations of those
        // two calls stay out of the counter, although their time is still measured.
        drav_test::CountAllocations counter;
        // The changed run also passes 0.2f where the idle one passes 0.0f, so the two differ in
        // this argument as well as in the toggled reading.
        const auto done = cockpit.publish(*draft, ui, subject, ship, change ? 0.2f : 0.0f, nullptr);
        allocations += counter.count();
        if (!done) state.SkipWithError("the cockpit refused the frame");
    }
    // The total is divided by the iterations: 500 allocations over 100 frames read as 5.
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(state.iterations()));
}

void BM_CockpitIdlePublish(benchmark::State& state) {
    run(state, false);
}
void BM_CockpitChangedReading(benchmark::State& state) {
    run(state, true);
}

}  // namespace

BENCHMARK(BM_CockpitIdlePublish)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CockpitChangedReading)->Unit(benchmark::kMicrosecond);
