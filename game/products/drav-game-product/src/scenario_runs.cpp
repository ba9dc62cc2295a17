// The scenario component: what the registry installs, each hook point's steps, the driven
// command's scripted parts, and the full-match performance report (the world presentation's
// effect record started for each replication epoch, and the report's line on the frames that
// write one).

#include "drav_game_product/scenario_runs.h"
#include "application_log.h"
#include "drav_game_product/fixture_hooks.h"
#include "drav_game_product/full_match_line.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_server/rendered/authority.h"

namespace drav_game_product {

namespace {

// Translates the audio evidence into the report's fields. Most are plain copies; active voices are
// counted here from the announced voices, and the cue figures are differences.
FullMatchAudio audio_of(const game_audio::GameAudio& audio) {
    const game_audio::AudioEvidence& e = audio.evidence();
    // Unsigned subtraction that stops at zero: 5 less 7 gives 0 rather than wrapping to a huge
    // count.
    const auto less = [](std::uint64_t value, std::uint64_t part) {
        return value > part ? value - part : 0;
    };
    FullMatchAudio a;
    a.doppler_updates = e.doppler_updates;
    a.doppler_visits = e.doppler_visits;
    a.doppler_eligible = e.doppler_eligible;
    a.doppler_starts = e.doppler_starts;
    a.doppler_max_candidates = e.doppler_max_candidates;
    for (const auto& voice : audio.voices())
        a.doppler_active_voices += voice.announced ? 1 : 0;
    a.doppler_peak_voices = audio.peak_voices();
    a.observed_frames = e.observations;
    a.frame_sources = e.frame_sources;
    a.frame_high_water = e.frame_high_water;
    a.frame_capacity = e.frame_capacity;
    a.voice_steals = e.slot_overflows;
    a.pending_evictions = e.queue_overflows;
    // The evidence totals include semantic cues, which are taken out here so that the cue fields
    // count the rest: 40 attempts with 15 semantic ones report 25.
    a.cue_attempts = less(e.attempts, e.semantic_attempts);
    a.cue_admissions = less(e.admissions, e.semantic_admissions);
    a.one_shot_high_water = e.live_high_water;
    a.one_shot_capacity = e.live_capacity;
    a.semantic_high_water = e.semantic_high_water;
    a.semantic_capacity = e.semantic_capacity;
    a.semantic_suppressions = e.rejections;
    return a;
}

// Combines two sources for each pool: the live count is taken from the effect table as it stands
// now, while peak, capacity and refusals come from the admission record kept since the epoch
// began.
FullMatchEffects effects_of(const world_presentation::TransientEffectTable& table) {
    FullMatchEffects effects;
    effects.peak = table.admission.peak_total;
    for (std::size_t p = 0; p < world_presentation::kEffectPools; ++p) {
        const auto range =
            world_presentation::pool_range(static_cast<world_presentation::EffectPool>(p));
        const auto& record = table.admission.pools[p];
        std::uint64_t live = 0;
        // A pool is a run of slots with both ends included, so an effect belongs to the pool whose
        // range holds its slot. A range of 4 to 7 covers four slots.
        for (const auto& effect : table.effects())
            live += effect.slot >= range.first && effect.slot <= range.last ? 1 : 0;
        effects.pools[p] = {live, record.peak, record.capacity, record.refused};
    }
    return effects;
}

}  // namespace

// Installs the authority fixture hooks as the default, which set_fixture_hooks can replace later.
ScenarioRuns::ScenarioRuns() : fixture_hooks_(std::make_unique<AuthorityFixtureHooks>()) {}

// Delegates first, so the default fixture hooks exist here too. The registry may be null;
// installing and arming then succeed with no hooks.
ScenarioRuns::ScenarioRuns(const ScenarioRegistry* registry) : ScenarioRuns() {
    registry_ = registry;
}

ScenarioRuns::~ScenarioRuns() = default;

// Takes ownership; the hooks held until now are destroyed by the assignment, so no pointer to them
// may be used afterwards.
void ScenarioRuns::set_fixture_hooks(std::unique_ptr<ServerFixtureHooks> hooks) {
    fixture_hooks_ = std::move(hooks);
}

// ---- Start-up.

std::expected<void, std::uint32_t> ScenarioRuns::install(drav_host_api::ProductHost& host,
                                                         std::optional<std::uint8_t> mode) {
    // Works on a local list and assigns hooks_ only after the checks and the start have passed, so
    // a failure leaves the member list as it was. A missing registry or install function is not an
    // error and results in an empty list.
    ScenarioHooks hooks;
    if (registry_ != nullptr && registry_->install != nullptr) {
        auto installed = registry_->install();
        if (!installed) return std::unexpected(installed.error());
        hooks = std::move(*installed);
    }
    // Start-up accepts one hook at most. Lobby and launch runs join the same list later, so hooks_
    // itself can grow beyond one.
    if (hooks.size() > 1) return std::unexpected(kScenarioFailed);
    for (const auto& hook : hooks) {
        // A playtest-only hook accepts mode 1 or no mode at all, while a hook without tooling
        // accepts only the latter. Mode 1 therefore passes the first check and fails the second.
        if (hook->traits().playtest_only && mode && *mode != 1) {
            return std::unexpected(kScenarioFailed);
        }
        if (hook->traits().without_tooling && mode) return std::unexpected(kScenarioFailed);
    }
    for (auto& hook : hooks) {
        // Starting comes after the trait checks, so a hook that does not fit the mode is never
        // started. The hook's own error code is passed on unchanged.
        if (auto started = hook->start(host); !started) return started;
    }
    hooks_ = std::move(hooks);
    return {};
}

// ---- What is installed.

bool ScenarioRuns::runs(ScenarioStep step) const noexcept {
    // Picks the list the same way run() does. Network drivers are not counted, since they take
    // part only in shaping the command.
    return step == ScenarioStep::Drivers ? !drivers_.empty() : !hooks_.empty();
}

bool ScenarioRuns::hosted_fixture() const noexcept {
    for (const auto& hook : hooks_) {
        if (hook->traits().hosted_fixture) return true;
    }
    return false;
}

std::optional<drav_presentation::Camera> ScenarioRuns::camera() const {
    for (const auto& hook : hooks_) {
        // The first hook in list order that offers a camera wins; later ones are not asked.
        if (auto camera = hook->camera()) return camera;
    }
    return std::nullopt;
}

bool ScenarioRuns::shows_arena_alone() const noexcept {
    for (const auto& hook : hooks_) {
        if (hook->shows_arena_alone()) return true;
    }
    return false;
}

// ---- Arming.

std::expected<void, std::uint32_t> ScenarioRuns::set_launch_scenario(
    std::optional<FrontendScenario> scenario) {
    // The scenario is recorded and the old drivers are dropped before the registry is asked. After
    // an error the new scenario is therefore remembered with no drivers armed.
    launch_scenario_ = scenario;
    drivers_.clear();
    if (!scenario || registry_ == nullptr || registry_->drivers == nullptr) return {};
    auto armed = registry_->drivers(*scenario);
    if (!armed) return std::unexpected(armed.error());
    // The whole answer is checked before it is moved in, so drivers_ holds either the complete set
    // or nothing.
    for (const auto& hook : *armed) {
        if (!hook->traits().launch_driver) return std::unexpected(kScenarioFailed);
    }
    drivers_ = std::move(*armed);
    return {};
}

// Follows the same pattern as the launch drivers, keyed by a word instead of a scenario. Zero
// disarms: the old list is cleared and the registry is not asked.
std::expected<void, std::uint32_t> ScenarioRuns::set_network_drivers(std::uint32_t word) {
    network_drivers_.clear();
    if (word == 0 || registry_ == nullptr || registry_->network_drivers == nullptr) return {};
    auto armed = registry_->network_drivers(word);
    if (!armed) return std::unexpected(armed.error());
    for (const auto& hook : *armed) {
        if (!hook->traits().launch_driver) return std::unexpected(kScenarioFailed);
    }
    network_drivers_ = std::move(*armed);
    return {};
}

std::expected<void, std::uint32_t> ScenarioRuns::arm_lobby_runs(std::uint8_t lobby_kind) {
    // Only lobby runs are removed; other hooks keep their place and order. This happens before the
    // early return, so lobby kind 0 serves to disarm them, and a failure further down does not
    // bring the old ones back.
    std::erase_if(hooks_, [](const auto& hook) { return hook->traits().lobby_run; });
    if (lobby_kind == 0 || registry_ == nullptr || registry_->for_lobby == nullptr) return {};
    auto armed = registry_->for_lobby(lobby_kind);
    if (!armed) return std::unexpected(armed.error());
    // Checking the complete answer first keeps a rejected set from being partly appended to
    // hooks_.
    for (const auto& hook : *armed) {
        if (!hook->traits().lobby_run) return std::unexpected(kScenarioFailed);
    }
    for (auto& hook : *armed)
        hooks_.push_back(std::move(hook));
    return {};
}

std::expected<void, std::uint32_t> ScenarioRuns::start_launch_runs(const FrontendScenario& scenario,
                                                                   const RuntimeView& view,
                                                                   ScenarioActions& actions) {
    if (registry_ == nullptr || registry_->for_launch == nullptr) return {};
    auto armed = registry_->for_launch(scenario);
    if (!armed) return std::unexpected(armed.error());
    // A hook is appended only after it has shown the launch-run trait and agreed to arm, so one
    // that refuses never reaches hooks_. The trait is tested first, which means a hook of the
    // wrong kind is not armed either.
    for (auto& hook : *armed) {
        // What the registry answers here rides the scenario's match, whose fixture is armed.
        if (!hook->traits().launch_run || !hook->arm_hosted(view, actions)) {
            return std::unexpected(kScenarioFailed);
        }
        hooks_.push_back(std::move(hook));
    }
    return {};
}

// Stops at the first hosted fixture that refuses to arm. Hooks without the trait are passed over,
// and with no hosted fixture the result is true.
bool ScenarioRuns::arm_hosted_fixtures(const RuntimeView& view, ScenarioActions& actions) {
    for (auto& hook : hooks_) {
        if (hook->traits().hosted_fixture && !hook->arm_hosted(view, actions)) return false;
    }
    return true;
}

// ---- The frame.

std::expected<void, std::uint32_t> ScenarioRuns::run(ScenarioStep step, const RuntimeView& view,
                                                     ScenarioActions& actions) {
    // The Drivers step walks the launch drivers and the other steps walk the installed hooks, in
    // list order. The first error ends the step, so the hooks after it are not called.
    ScenarioHooks& runs = step == ScenarioStep::Drivers ? drivers_ : hooks_;
    for (auto& hook : runs) {
        // Default construction means success, so a step value that matches no case would pass
        // through without an error.
        std::expected<void, std::uint32_t> done;
        switch (step) {
            case ScenarioStep::Prepare:
                done = hook->prepare_command(view, actions);
                break;
            case ScenarioStep::Relay:
                done = hook->on_relay(view, actions);
                break;
            // Both steps call on_tick; they differ only in the list chosen above.
            case ScenarioStep::Drivers:
            case ScenarioStep::Tick:
                done = hook->on_tick(view, actions);
                break;
            case ScenarioStep::Cameras:
                done = hook->place_camera(view, actions);
                break;
            case ScenarioStep::Published:
                done = hook->on_published(view, actions);
                break;
        }
        if (!done) return done;
    }
    return {};
}

namespace {

// The hooks of the list that `admit` lets shape the command, in order: true as soon as one
// takes it; an application error code ends the frame.
template <typename Admit>
std::expected<bool, std::uint32_t> shape_each(ScenarioHooks& hooks, const RuntimeView& view,
                                              ScenarioActions& actions, LiveCommand& command,
                                              Admit admit) {
    for (auto& hook : hooks) {
        if (!admit(hook->traits())) continue;
        const auto used = hook->shape_command(view, actions, command);
        if (!used) return std::unexpected(used.error());
        // A hook that does not take the command may still have changed it, and the next admitted
        // hook receives the same object. List order therefore matters, and hooks behind the one
        // that takes it are not asked.
        if (*used == CommandUse::Taken) return true;
    }
    return false;
}

}  // namespace

// A lobby run never takes the command: every one of them shapes it.
std::expected<void, std::uint32_t> ScenarioRuns::shape_lobby_runs(const RuntimeView& view,
                                                                  ScenarioActions& actions,
                                                                  LiveCommand& command) {
    for (auto& hook : hooks_) {
        if (!hook->traits().lobby_run) continue;
        const auto used = hook->shape_command(view, actions, command);
        if (!used) return std::unexpected(used.error());
    }
    return {};
}

std::expected<bool, std::uint32_t> ScenarioRuns::shape_network_drivers(const RuntimeView& view,
                                                                       ScenarioActions& actions,
                                                                       LiveCommand& command) {
    // Admits the whole list, because set_network_drivers has already refused hooks without the
    // launch-driver trait.
    return shape_each(network_drivers_, view, actions, command,
                      [](const ScenarioTraits&) { return true; });
}

std::expected<bool, std::uint32_t> ScenarioRuns::shape_hooks(const RuntimeView& view,
                                                             ScenarioActions& actions,
                                                             LiveCommand& command) {
    // Launch runs and lobby runs share hooks_ but are shaped by their own methods. Leaving them
    // out here keeps them from being asked a second time when those methods are called as well.
    return shape_each(hooks_, view, actions, command, [](const ScenarioTraits& traits) {
        return !traits.launch_run && !traits.lobby_run;
    });
}

std::expected<bool, std::uint32_t> ScenarioRuns::shape_drivers(const RuntimeView& view,
                                                               ScenarioActions& actions,
                                                               LiveCommand& command) {
    // No filter is needed: set_launch_scenario lets only launch drivers into this list.
    return shape_each(drivers_, view, actions, command, [](const ScenarioTraits&) { return true; });
}

std::expected<bool, std::uint32_t> ScenarioRuns::shape_launch_runs(const RuntimeView& view,
                                                                   ScenarioActions& actions,
                                                                   LiveCommand& command) {
    return shape_each(hooks_, view, actions, command,
                      [](const ScenarioTraits& traits) { return traits.launch_run; });
}

// Both setters return success for these empty arguments before they reach the registry, so their
// results can be dropped. The registry, the fixture hooks and the full-match report stay as they
// are.
void ScenarioRuns::clear() {
    (void)set_launch_scenario(std::nullopt);
    (void)set_network_drivers(0);
    hooks_.clear();
}

// ---- The full-match performance run.

void ScenarioRuns::prepare_full_match_epoch(MatchSession& session, WorldPresentation& world) {
    // Acts only for a hosted match that runs the full-match performance report; other sessions
    // keep their admission record untouched.
    const auto* hosted = session.hosted();
    if (!hosted || !hosted->full_match_performance) return;
    auto& record = world.effects.admission;
    const std::uint64_t epoch = session.relay().replication_epoch();
    // Makes repeated calls harmless within an epoch: the record and its peaks are kept until the
    // replication epoch changes.
    if (record.state == 1 && record.epoch == epoch) return;
    // The record is replaced whole, so no figure from the former epoch survives. State and epoch
    // are set before the observation, which then finds a started record.
    record = world_presentation::FullMatchAdmission{};
    record.state = 1;
    record.epoch = epoch;
    world.observe_full_match_admission(std::nullopt);
}

std::expected<void, std::uint32_t> ScenarioRuns::publish_full_match(
    drav_host_api::ProductHost& host, const MatchSession& session, const WorldPresentation& world) {
    const auto* hosted = session.hosted();
    if (!hosted || !hosted->full_match_performance) return {};
    const drav_runtime::DravRuntime& runtime = hosted->runtime;
    // Without counters, a match or an arena there is nothing to report yet, and this counts as
    // success.
    if (!runtime.full_match_counters || !runtime.power_grid_match || !runtime.arena) return {};
    const drav_runtime::FullMatchCounters& counters = *runtime.full_match_counters;
    const auto& match = *runtime.power_grid_match;
    const auto& audio = session.relay().game_audio();
    // The counters must belong to the running match and have seen at least one fixed step;
    // otherwise figures left from another match could be reported.
    const bool gates =
        counters.match_identity == runtime.match_epoch && counters.observed_fixed_steps > 0;
    // State 1 is set by prepare_full_match_epoch, so that has to run before the effects can count
    // as a source.
    const bool sources = audio.evidence_on() && world.effects.admission.state == 1;
    // Two layers come back: the outer one carries an error code, the inner one is empty on a frame
    // that writes no line. Only when both hold a value is there a phase to report.
    const auto frame = full_match_report_.frame(gates, counters.match_identity, match.tick(),
                                                match.complete(), sources);
    if (!frame) return std::unexpected(frame.error());
    if (!*frame) return {};
    const std::string_view phase = **frame;

    FullMatchState state;
    state.arena = runtime.arena->arena_id;
    state.match_identity = counters.match_identity;
    state.ended = match.complete();
    state.tick = match.tick();
    state.tick_rate = match.rules().strategic_ticks_per_second;
    state.duration_ticks = match.topology().match_duration_ticks();
    // The value 2 stands for no winner, and likewise for no victory reason below, so an undecided
    // match still fills both fields.
    const auto winner = match.winner();
    state.winner =
        winner ? static_cast<std::uint8_t>(drav_simulation::power_grid::team_number(*winner))
               : std::uint8_t{2};
    const auto reason = match.victory_reason();
    state.victory_reason = reason ? static_cast<std::uint8_t>(*reason) : std::uint8_t{2};
    state.team_a_score_milli = match.team_score_milli(drav_simulation::power_grid::Team::A);
    state.team_b_score_milli = match.team_score_milli(drav_simulation::power_grid::Team::B);

    // The round is read after frame() has run, so the line carries whatever round that call left
    // in the report.
    const std::string line = full_match_line(phase, full_match_report_.round, state, counters,
                                             effects_of(world.effects), audio_of(audio));
    // A line that cannot be written is an error for the caller, not a silently missing report.
    if (!application_log::write(host, 1, "full-match-performance", line))
        return std::unexpected(kFullMatchReportFailed);
    return {};
}

}  // namespace drav_game_product
