// The combat-feel run and the cockpit lifecycle check as a scenario hook: what they read is
// gathered from the relay, the world presentation, the frame just published and the model
// residency; what they answer is carried out through the game's actions (the lines, the expected
// vitality and the view the cockpit check asks for) and the server half's acknowledgements.
#include "drav_scenario_hooks/combat_feel_hook.h"

#include "drav_game_product/arena_owner.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_controls/game_controls.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/cockpit.h"
#include "drav_game_product/world_presentation/presentation_probe.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/snapshot.h"
#include "drav_scenario_hooks/combat_feel_evidence.h"
#include "drav_scenario_hooks/combat_feel_run.h"
#include "drav_scenarios/cockpit_lifecycle_frame.h"
#include "drav_server/rendered/authority.h"
#include "drav_ship_data/prepared_ship.h"

#include <array>
#include <string>

namespace drav_scenario_hooks {
namespace {

namespace acceptance = drav_game_product::acceptance;
namespace motion_acceptance = drav_game_product::world_presentation::motion_acceptance;
using drav_game_product::RuntimeView;
using drav_game_product::ScenarioActions;

constexpr std::string_view kCombatFeelTarget = "combat-feel";
constexpr std::string_view kCockpitTarget = "cockpit-lifecycle";

// False when the sink refuses the line. The callers here fail the run over a refused level 1 line
// but drop the result for a level 3 line, because they return failed() right after it.
bool write(drav_host_api::LogSink& log, std::uint32_t level, std::string_view target,
           std::string_view line) {
    return drav_host_api::LogSinkExt::log(log, level, target, line).has_value();
}

// The pointer leads into the frame passed in and is good for as long as that frame lives. Null
// means the frame holds no ship for this player.
const drav_protocol::ReplicatedShip* record_of(const drav_protocol::WorldFrame& world,
                                               std::uint8_t player) noexcept {
    for (const auto& ship : world.ships()) {
        if (ship.player().value == player) return &ship;
    }
    return nullptr;
}

// False until a lobby state has arrived, so callers need no check of their own for a missing
// lobby.
bool match_phase(const RuntimeView& view) noexcept {
    const auto& lobby = view.relay.receiver().latest_lobby_state();
    return lobby && lobby->phase() == drav_protocol::LobbyPhase::Playing;
}

// Whether a hidden cockpit interior of the published frame waits for its model: demanded and not
// yet resident.
bool interior_waiting(const RuntimeView& view) {
    if (view.presentation == nullptr) return false;
    const auto* residency = view.presentation->model_residency();
    if (residency == nullptr) return false;
    for (const auto& mesh : view.published.meshes.span()) {
        const auto asset = mesh.asset.as_str();
        // A visible interior is not waiting, whatever the residency says of it, so it is skipped
        // along with meshes whose asset name lacks the marker.
        if (mesh.visible != 0 ||
            asset.find(acceptance::kCockpitInteriorMarker) == std::string_view::npos)
            continue;
        const auto found = residency->models().find(asset);
        // An asset the residency does not list counts as not waiting, and so does one that is
        // listed but not demanded.
        if (found != residency->models().end() && found->second.demanded && !found->second.retained)
            return true;
    }
    return false;
}

}  // namespace

// The server half is armed first: with no hosted server, or when arming fails, the method returns
// before the client's capture, audio evidence and pulses are touched.
bool CombatFeelHook::arm_hosted(const RuntimeView&, ScenarioActions& actions) {
    auto* server = actions.hosted_server();
    if (server == nullptr) return false;
    auto armed = combat_feel::arm_combat_feel(
        *server, drav_server::rendered::RenderedAuthorityHost::of(actions.host()));
    if (!armed) return false;
    server_run_ = std::move(*armed);
    auto& world = actions.world_presentation();
    // The reset comes before the flag because it replaces the whole record, capturing included.
    world.combat_feel = {};
    world.combat_feel.capturing = true;
    actions.presentation_relay().begin_combat_feel_audio_evidence();
    pulses_ = {};
    return true;
}

// Builds the command from the state release_all leaves. Without a hosted server that released
// command is the whole answer, and neither the lock nor the cockpit view is applied.
std::expected<drav_game_product::CommandUse, std::uint32_t> CombatFeelHook::shape_command(
    const RuntimeView& view, ScenarioActions& actions, drav_game_product::LiveCommand& command) {
    // The hosted server carries the run's server half from the match's start.
    if (view.hosted != nullptr && !server_run_) return failed();
    drav_game_product::release_all(command);
    if (view.hosted == nullptr) return drav_game_product::CommandUse::Taken;
    // Empty until the server half has staged its pair. The pair is ordered victim, then shooter,
    // so index 1 locks onto the shooter.
    if (const auto subjects = server_run_->subjects()) {
        (void)actions.retain_target((*subjects)[1].value);
        // The lock is copied from the controls as they stand, not assumed from the request above,
        // whose result is dropped. Without a present lock the pilot's target_player stays as
        // release_all left it.
        const auto& lock = view.controls;
        command.has_target = lock.lock_present;
        command.target = lock.lock_target;
        if (lock.lock_present)
            command.pilot.target_player = drav_gameplay::PlayerId{lock.lock_target};
        command.pilot.weapons.cannon_pitch.permille = 500;
    }
    // Kept outside the subjects check, so the requested view is applied even while the pair is
    // still unknown.
    if (cockpit_)
        actions.world_presentation().acceptance_view_override = cockpit_->requested_view();
    return drav_game_product::CommandUse::Taken;
}

// Gathers one frame of evidence, lets the client run advance on it, then carries out the step in a
// fixed order: lines, failure, new expected vitality, acknowledgement. An error at one point
// leaves the later ones undone.
std::expected<void, std::uint32_t> CombatFeelHook::on_tick(const RuntimeView& view,
                                                           ScenarioActions& actions) {
    auto& host = actions.host();
    const auto received = view.relay.received();
    const auto& world = view.relay.receiver().latest_world_frame();
    // Both stay empty while the local player is unknown. A known player without a ship in the
    // latest frame gives a player but no vitality.
    std::optional<std::uint8_t> player;
    std::optional<std::array<std::uint16_t, 2>> vitality;
    if (received.local_player_known) {
        player = received.local_player;
        if (world) {
            if (const auto* ship = record_of(*world, received.local_player)) {
                vitality =
                    std::array<std::uint16_t, 2>{ship->fields().shield, ship->fields().armor};
            }
        }
    }
    // Runs before the evidence is filled, so the pulse values copied below belong to this tick.
    pulses_.advance(player, vitality, view.frame_seconds);

    acceptance::CombatFeelFrame frame;
    frame.match_phase = match_phase(view);
    const auto audio = view.relay.combat_feel_audio_evidence();
    frame.audio_begun = audio.has_value();
    if (const auto snapshot = view.world.combat_feel_snapshot()) {
        auto evidence = combat_feel_evidence(*snapshot);
        // The relay's audio counts replace those fields of the converted snapshot. Without a
        // snapshot no evidence is set at all, even if audio capture has begun.
        if (audio) {
            evidence.plasma_cue_attempts = audio->plasma_cue_attempts;
            evidence.explosion_cue_attempts = audio->explosion_cue_attempts;
            evidence.armor_audio_cues = audio->armor_audio_cues;
            evidence.voice_steals = audio->voice_steals;
            evidence.pool_exhaustions = audio->pool_exhaustions;
        }
        evidence.shield_pulse = pulses_.shield;
        evidence.armor_pulse = pulses_.armor;
        frame.evidence = evidence;
    }
    if (view.arena != nullptr) frame.arena = view.arena->arena.arena_id;
    if (cockpit_) {
        frame.cockpit_armed = true;
        frame.cockpit_stage = static_cast<std::uint8_t>(cockpit_->stage);
    }
    const auto step = run_.advance(host, frame);
    // Written before the failure is looked at, so lines produced by a failing step still reach the
    // log.
    for (const auto& line : step.lines) {
        if (!write(host, 1, kCombatFeelTarget, line)) return failed();
    }
    if (step.failure) {
        (void)write(host, 3, kCombatFeelTarget, *step.failure);
        return failed();
    }
    if (step.failed) return failed();
    // Applied before the acknowledgement, so the pulses and the damage suppression know the next
    // shot's vitality before the server half is released to stage it. Both take tenths: 1000 is
    // handed on as 1000.0, not 100.0.
    if (step.expected) {
        // The next shot's staged vitality is a new baseline in all three places.
        pulses_.expected =
            std::array<std::uint16_t, 2>{step.expected->shield_tenths, step.expected->armor_tenths};
        actions.presentation_relay().set_damage_suppression(
            static_cast<float>(step.expected->shield_tenths),
            static_cast<float>(step.expected->armor_tenths));
    }
    // The server half refuses an acknowledgement that does not fit its current state, and that
    // refusal fails the client's run too.
    if (step.acknowledge) {
        if (actions.hosted_server() == nullptr || !server_run_ ||
            !server_run_->acknowledge(*step.acknowledge, host))
            return failed();
    }
    return {};
}

// Samples the published frame for the cockpit check. Nothing is checked without an armed cockpit
// run or outside the playing phase, which is why match_phase is simply set to true below.
std::expected<void, std::uint32_t> CombatFeelHook::on_published(const RuntimeView& view,
                                                                ScenarioActions& actions) {
    if (!cockpit_ || !match_phase(view)) return {};
    auto& host = actions.host();
    const auto& published = view.published;
    const auto* cockpit = view.world.cockpit_frame();

    acceptance::CockpitLifecycleSample s;
    s.match_phase = true;
    s.cockpit_frame = cockpit != nullptr;
    if (cockpit != nullptr) s.interior_waiting = interior_waiting(view);
    const auto received = view.relay.received();
    if (received.local_player_known) s.owner = received.local_player;
    if (const auto& world = view.relay.receiver().latest_world_frame()) {
        s.world = true;
        if (s.owner) {
            if (const auto* ship = record_of(*world, *s.owner)) {
                s.ship = acceptance::CockpitLifecycleSample::Ship{
                    ship->fields().shield, ship->fields().armor, ship->fields().present};
            }
        }
    }
    if (const auto snapshot = view.world.combat_feel_snapshot()) {
        const auto evidence = combat_feel_evidence(*snapshot);
        s.presented = acceptance::CockpitLifecycleSample::Presented{
            evidence.active, evidence.shield, evidence.armor, evidence.materialization_ticks};
    }
    const auto published_view = acceptance::cockpit_published_view(published);
    s.world_ui = published_view.world_ui;
    s.world_ui_empty = published_view.world_ui_empty;
    s.shield_reading = published_view.shield_reading;
    s.armor_reading = published_view.armor_reading;
    s.camera = published_view.camera;
    s.camera_explicit_up = published_view.camera_explicit_up;
    s.visible_interiors = published_view.visible_interiors;
    s.generation = published_view.generation;
    if (cockpit != nullptr) {
        s.product = view.active_ship != nullptr;
        if (view.active_ship != nullptr) {
            // Placement needs both a cockpit frame and an active ship's manifest. If either is
            // missing, placement_failure stays unset, and product tells the check whether the ship
            // was there.
            if (auto placed = motion_acceptance::verify_placement(published, *cockpit,
                                                                  view.active_ship->manifest());
                !placed) {
                s.placement_failure = std::string(placed.error());
            }
        }
    }
    // Taken from the client run that on_tick advances, so the check knows whether the combat-feel
    // half has finished.
    const bool complete = run_.stage == acceptance::CombatFeelClientStage::Complete;
    // Remembered before check(), which may set passed, so the old value can be put back if the log
    // refuses the passed line.
    const bool was_passed = cockpit_->passed;
    const auto check = cockpit_->check(host, s, complete);
    for (const auto& line : check.lines) {
        if (!write(host, 1, kCockpitTarget, line)) {
            // A refused passed line leaves the run unpassed.
            if (line == acceptance::kCockpitPassedLine) cockpit_->passed = was_passed;
            return failed();
        }
    }
    if (check.failure) {
        // An empty failure text still fails the run, just without a line of its own.
        if (!check.failure->empty()) (void)write(host, 3, kCockpitTarget, *check.failure);
        return failed();
    }
    return {};
}

}  // namespace drav_scenario_hooks
