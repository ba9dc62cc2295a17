// The live part of a frame in a 6 v 6 local match on the headless host: the command composed,
// submitted to the hosted server and the match UI synchronised. The server's own update and the
// clock step run outside the timing. Counters: allocations per frame (the counting operator new)
// after a second of warm-up.

#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/game_launch.h"
#include "drav_game_product/live_frame_records.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/network_support.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_server/rendered/authority.h"
#include "drav_test/alloc_counter.h"
#include "forwarding_product_host.h"
#include "hosted_match.h"

#include <benchmark/benchmark.h>

namespace {

using drav_game_product::GameApplication;
using drav_game_product::LiveClientInputs;

// Both halves of a frame get this same step, so the client and the hosted server advance together.
constexpr float kFrame = 1.0f / 60.0f;

void BM_LiveFrame(benchmark::State& state) {
    // Declared before the forwarding host and the application, so it is destroyed after both of
    // them.
    drav_headless::HeadlessTestHost headless(drav_entry_abi::kCapabilityPhysics |
                                                 drav_entry_abi::kCapabilityNetwork |
                                                 drav_entry_abi::kCapabilityResources,
                                             drav_app_test::hosted_match_files());
    drav_lan_test::ForwardingProductHost host(headless.host(), {});
    GameApplication app;
    drav_game_product::GameLaunch launch;
    launch.spec = drav_game_product::LocalLaunchSpec{drav_app_test::packaged_arena_path(),
                                                     "Local War", "Operator", 6};
    // The chain stops at the first failure: the local match is requested only once the launch is
    // configured, and the hosted server is looked up only after both. Its null test is what makes
    // the dereference below valid.
    if (app.configure_game_network_launch(host, std::move(launch)) != 0 ||
        !app.apply_frontend_action(host,
                                   drav_game_product::frontend::FrontendAction::local_match(6))
             .has_value() ||
        app.match_session().hosted() == nullptr) {
        state.SkipWithError("the local match did not start");
        return;
    }
    // Taken once and used by rest in every frame, so the session must keep this same server until
    // the loop has ended.
    auto& server = *app.match_session().hosted();
    LiveClientInputs inputs;
    inputs.pilot.flight.forward = drav_gameplay::ControlAxis::Positive;
    // The timed half. Only the submission decides the result; the UI is synchronised even after a
    // refused command, and its own result is dropped.
    const auto live = [&] {
        const auto command = app.compose_live_controls(kFrame, inputs);
        const bool submitted = app.submit_rendered_network_command(host, command) ==
                               drav_game_product::kGameNetworkSuccess;
        (void)app.synchronize_live_match_ui(host, kFrame, std::nullopt, inputs);
        return submitted;
    };
    // The untimed half. The relay is pumped only if the server's update succeeded, but the view
    // refresh and the clock step run either way.
    const auto rest = [&] {
        const bool updated = server.update(host, kFrame).has_value() &&
                             app.pump_presentation_relay(host, 0.0, kFrame).has_value();
        app.refresh_received_view();
        headless.advance();
        return updated;
    };
    // Each round runs live before rest, the order of the measured loop, so the first counted frame
    // follows a complete one.
    for (int i = 0; i < 60; ++i) {
        if (!live() || !rest()) {
            state.SkipWithError("a warm-up frame failed");
            return;
        }
    }
    std::size_t allocations = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        {
            drav_test::CountAllocations counter;
            if (!live()) {
                state.SkipWithError("a frame failed");
                break;
            }
            // Read before rest runs, so the server's allocations stay out of the figure.
            allocations += counter.count();
            ++frames;
        }
        state.PauseTiming();
        const bool updated = rest();
        state.ResumeTiming();
        if (!updated) {
            state.SkipWithError("the server's update failed");
            break;
        }
    }
    // If the first frame fails, frames is still 0 and the divisor becomes 1, giving 0 rather than
    // a division by zero. Otherwise 300 allocations over 100 frames report 3.
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(frames ? frames : 1));
    app.shutdown(host);
}
BENCHMARK(BM_LiveFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
