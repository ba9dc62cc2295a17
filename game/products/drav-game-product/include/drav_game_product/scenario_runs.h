#pragma once
// ScenarioRuns: the application's scenario component. It owns what the launch's scenario
// registry installs (the start-up's hooks with the launch runs and lobby runs armed later, the
// launch scenario with its drivers, the network launch's drivers), the fixture hooks a scripted
// start arms on the hosted server, the lobby ready the scripted steps share and the full-match
// performance report. The frame hands it the view the hooks read and the actions they may ask
// for at each of its hook points (ScenarioStep), and lets it shape the driven command between
// the live command's composition and its submission. A normal game installs nothing, and each
// hook point is then skipped before its view is built.

#include "drav_game_product/frontend_scenario.h"
#include "drav_game_product/full_match_report.h"
#include "drav_game_product/scenario_hook.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace drav_host_api {
class ProductHost;
}

namespace drav_game_product {

class MatchSession;
class ServerFixtureHooks;
class WorldPresentation;

// The hook points of the frame, in its order: on the player's controls before the live command
// is composed, after the relay's step, after the world presentation (the launch scenario's
// drivers, then the installed hooks, with the frame's step), the cameras placed before the
// publication, and after the publication.
enum class ScenarioStep : std::uint8_t { Prepare, Relay, Drivers, Tick, Cameras, Published };

class ScenarioRuns {
  public:
    // A normal game: no scenario registry, and the hosted authority's own fixture hooks.
    ScenarioRuns();
    explicit ScenarioRuns(const ScenarioRegistry* registry);
    ~ScenarioRuns();
    ScenarioRuns(const ScenarioRuns&) = delete;
    ScenarioRuns& operator=(const ScenarioRuns&) = delete;

    // ---- Start-up.
    // The registry's hooks for the launch, started on the host: at most one run; a run with a
    // match of its own only in a playtest (tooling mode 1) or without tooling, and one of the
    // game's own title screen only without tooling (84 otherwise, or the registry's code).
    std::expected<void, std::uint32_t> install(drav_host_api::ProductHost& host,
                                               std::optional<std::uint8_t> tooling_mode);

    // ---- What is installed.
    // Whether a step point has anything to run; none in a normal game.
    bool runs(ScenarioStep step) const noexcept;
    // The hooks the launch installed, the launch scenario's drivers and the network word's.
    std::size_t installed_hooks() const noexcept { return hooks_.size(); }
    std::size_t installed_drivers() const noexcept { return drivers_.size(); }
    std::size_t installed_network_drivers() const noexcept { return network_drivers_.size(); }
    const std::optional<FrontendScenario>& launch_scenario() const noexcept {
        return launch_scenario_;
    }
    // Whether the playtest start arms a fixture on the hosted server for an installed hook.
    bool hosted_fixture() const noexcept;
    // The first camera a hook imposes on the match, and whether a hook has the arena published
    // alone.
    std::optional<drav_presentation::Camera> camera() const;
    bool shows_arena_alone() const noexcept;

    // ---- Arming, as the launch and its match go.
    // The launch scenario, and in place of the previous one's the drivers the registry installs
    // for it: the registry's code when it refuses, 84 for a hook that is not a launch driver.
    std::expected<void, std::uint32_t> set_launch_scenario(
        std::optional<FrontendScenario> scenario);
    // In place of the previous launch's, the drivers the registry installs for a network launch's
    // acceptance word (none for 0, a local launch's): the registry's code when it refuses, 84 for
    // a hook that is not a launch driver.
    std::expected<void, std::uint32_t> set_network_drivers(std::uint32_t word);
    // The lobby runs the registry arms for a network launch's lobby word, in place of those an
    // earlier launch armed (none for word 0): the registry's code when it refuses, 84 for a hook
    // that is not a lobby run.
    std::expected<void, std::uint32_t> arm_lobby_runs(std::uint8_t lobby_kind);
    // The runs the registry arms for the launch scenario whose match starts, each armed on the
    // hosted server and installed after the start-up's hooks (84 when one refuses).
    std::expected<void, std::uint32_t> start_launch_runs(const FrontendScenario& scenario,
                                                         const RuntimeView& view,
                                                         ScenarioActions& actions);
    // The hooks whose fixture the playtest start arms, in their order; false at a refusal.
    bool arm_hosted_fixtures(const RuntimeView& view, ScenarioActions& actions);
    ServerFixtureHooks* fixture_hooks() noexcept { return fixture_hooks_.get(); }
    void set_fixture_hooks(std::unique_ptr<ServerFixtureHooks> hooks);

    // ---- The frame.
    // One hook point's steps in their order; the first error ends the frame.
    std::expected<void, std::uint32_t> run(ScenarioStep step, const RuntimeView& view,
                                           ScenarioActions& actions);
    // The driven command's scripted parts, each in its place among the application's steps: the
    // lobby runs' (first, and not while the network's activation is delayed); the network
    // drivers', the installed hooks' (the launch and lobby runs apart) and the launch scenario's
    // drivers', each true when one took the command; then the launch runs'.
    std::expected<void, std::uint32_t> shape_lobby_runs(const RuntimeView& view,
                                                        ScenarioActions& actions,
                                                        LiveCommand& command);
    std::expected<bool, std::uint32_t> shape_network_drivers(const RuntimeView& view,
                                                             ScenarioActions& actions,
                                                             LiveCommand& command);
    std::expected<bool, std::uint32_t> shape_hooks(const RuntimeView& view,
                                                   ScenarioActions& actions, LiveCommand& command);
    std::expected<bool, std::uint32_t> shape_drivers(const RuntimeView& view,
                                                     ScenarioActions& actions,
                                                     LiveCommand& command);
    std::expected<bool, std::uint32_t> shape_launch_runs(const RuntimeView& view,
                                                         ScenarioActions& actions,
                                                         LiveCommand& command);
    // The one lobby ready the game's readies and the scripted steps share.
    bool lobby_ready_marked() const noexcept { return lobby_ready_marked_; }
    void mark_lobby_ready() noexcept { lobby_ready_marked_ = true; }

    // ---- The full-match performance run.
    // The world presentation's effect record (re)started for the relay's replication epoch.
    void prepare_full_match_epoch(MatchSession& session, WorldPresentation& world);
    // The report's line on the frames that write one (81 when the log refuses it).
    std::expected<void, std::uint32_t> publish_full_match(drav_host_api::ProductHost& host,
                                                          const MatchSession& session,
                                                          const WorldPresentation& world);
    const FullMatchReport& full_match_report() const noexcept { return full_match_report_; }
    // A new match reports from its start: the return to the title and shutdown.
    void reset_full_match() noexcept { full_match_report_ = FullMatchReport{}; }

    // ---- Shutdown: the launch's scenario, drivers and hooks go.
    void clear();

  private:
    const ScenarioRegistry* registry_ = nullptr;
    std::unique_ptr<ServerFixtureHooks> fixture_hooks_;
    ScenarioHooks hooks_;
    // The launch scenario's drivers, apart from the hooks so that a hook's step may name a new
    // launch scenario.
    std::optional<FrontendScenario> launch_scenario_;
    ScenarioHooks drivers_;
    // The network launch's drivers: their command right after the quick-play ready's.
    ScenarioHooks network_drivers_;
    bool lobby_ready_marked_ = false;
    FullMatchReport full_match_report_;
};

}  // namespace drav_game_product
