// The combat-feel run on the hosting player's screen and the cockpit lifecycle check riding on
// it. The machines live in acceptance/combat_feel.h and acceptance/cockpit_lifecycle.h; these
// methods gather what they read of the relay, the world presentation and the published frame,
// and carry out what they answer: lines, the expected vitality, the hosted fixture's
// acknowledgements and the camera view the command asks for.

#include "application_log.h"
#include "drav_client/client_application.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/world_presentation/cockpit.h"
#include "drav_game_product/world_presentation/weapon_acceptance.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_scenarios/cockpit_lifecycle_frame.h"
#include "drav_server/rendered/authority.h"
#include "drav_ship_data/prepared_ship.h"

namespace drav_game_product {
namespace {

using Kind = FrontendScenarioKind;

// Every failing return of the methods below carries this one code, so a caller cannot tell a
// refused log line from a failed check by it.
constexpr std::uint32_t kCombatFeelScenarioFailed = acceptance::kScenarioFailed;

// True for both kinds because the lifecycle check needs the combat-feel machine running underneath
// it: its own completion is judged from that machine's stage.
bool combat_feel_scenario(const std::optional<FrontendScenario>& scenario) noexcept {
    return scenario &&
           (scenario->kind() == Kind::CombatFeel || scenario->kind() == Kind::CockpitLifecycle);
}

// Returns the first record whose player number matches, or null when the player has no ship in
// this frame. The pointer is into the frame passed in, so it must not outlive it.
const drav_protocol::ReplicatedShip* record_of(const drav_protocol::WorldFrame& world,
                                               std::uint8_t player) noexcept {
    for (const auto& ship : world.ships()) {
        if (ship.player().value == player) return &ship;
    }
    return nullptr;
}

}  // namespace

// Both machines are emptied before the scenario is looked at. A start with any other scenario
// therefore leaves them empty, and the other methods here return at once without touching
// commands, logs or the hosted server.
void GameApplication::begin_combat_feel_acceptance() {
    combat_feel_.reset();
    cockpit_lifecycle_.reset();
    if (!combat_feel_scenario(launch_scenario_)) return;
    combat_feel_.emplace();
    // The capture state is replaced as a whole before the flag is raised, so nothing gathered by
    // an earlier run counts towards this one.
    world_.combat_feel = {};
    world_.combat_feel.capturing = true;
    relay_->begin_combat_feel_audio_evidence();
    damage_pulses_ = {};
    if (launch_scenario_->kind() == Kind::CockpitLifecycle) cockpit_lifecycle_.emplace();
}

// Returns false, with the command untouched, when no combat-feel run exists. Once there is one it
// returns true on every path, including frames where no target could be set.
bool GameApplication::prepare_combat_feel_command(LiveCommand& command, bool server_ran) {
    if (!combat_feel_) return false;
    acceptance::release_all(command);
    // The command has already gone through release_all here, so a frame without a server step or a
    // hosted server still gets that treatment but gains no target, no cannon pitch and no new
    // camera view.
    if (!server_ran || !hosted_) return true;
    if (const auto subjects = hosted_->combat_feel_subjects()) {
        // The second of the fixture's subjects is the shooter, and its player number is what the
        // lock is asked to hold.
        const std::uint8_t shooter = (*subjects)[1].value;
        const auto& lobby = relay_->receiver().latest_lobby_state();
        const auto& world = relay_->sampled_world();
        // Lobby and world are passed as null until the relay has them. This call has to come
        // before the command is filled, because the lines below copy the lock it leaves in
        // controls_.
        controls_.retain_named_acceptance_target(received_.local_player_known,
                                                 received_.local_player, lobby ? &*lobby : nullptr,
                                                 world ? &*world : nullptr, shooter);
        // The target number is copied even without a lock, so has_target must be read first. The
        // pilot's own target_player is set only when the lock is present.
        command.has_target = controls_.lock_present;
        command.target = controls_.lock_target;
        if (controls_.lock_present) {
            command.pilot.target_player = drav_gameplay::PlayerId{controls_.lock_target};
        }
        // 500 permille is half of the full range. It is set whenever the subjects are known, with
        // or without a lock.
        command.pilot.weapons.cannon_pitch.permille = 500;
    }
    if (cockpit_lifecycle_) world_.acceptance_view_override = cockpit_lifecycle_->requested_view();
    return true;
}

// Gathers one frame of evidence, hands it to the combat-feel machine and then carries out the
// answer in a fixed order: lines, failure, new baseline, acknowledgement. An error at one step
// keeps the later ones from happening. Without a run it succeeds and does nothing.
std::expected<void, std::uint32_t> GameApplication::advance_combat_feel_acceptance(
    drav_host_api::ProductHost& host, float frame_seconds) {
    if (!combat_feel_) return {};
    const auto received = relay_->received();
    const auto& lobby = relay_->receiver().latest_lobby_state();
    const auto& world = relay_->receiver().latest_world_frame();
    // The two are filled separately: a known player whose ship is not in the latest world frame
    // gives a player without a vitality, and an unknown player gives neither.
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
    // The pulses move on before the evidence is put together, so the shield and armor pulses
    // copied into it below belong to this frame and not the last.
    damage_pulses_.advance(player, vitality, frame_seconds);

    acceptance::CombatFeelFrame frame;
    frame.match_phase = lobby && lobby->phase() == drav_protocol::LobbyPhase::Playing;
    const auto audio = relay_->combat_feel_audio_evidence();
    frame.audio_begun = audio.has_value();
    // Evidence exists only when the world presentation has a snapshot. Audio counts are laid over
    // it, so without a snapshot the machine learns of the audio only through audio_begun.
    if (const auto snapshot = world_.combat_feel_snapshot()) {
        auto evidence = world_presentation::weapon_acceptance::combat_feel_evidence(*snapshot);
        if (audio) {
            evidence.plasma_cue_attempts = audio->plasma_cue_attempts;
            evidence.explosion_cue_attempts = audio->explosion_cue_attempts;
            evidence.armor_audio_cues = audio->armor_audio_cues;
            evidence.voice_steals = audio->voice_steals;
            evidence.pool_exhaustions = audio->pool_exhaustions;
        }
        evidence.shield_pulse = damage_pulses_.shield;
        evidence.armor_pulse = damage_pulses_.armor;
        frame.evidence = evidence;
    }
    if (owner_.current) frame.arena = owner_.current->arena.arena_id;
    if (cockpit_lifecycle_) {
        frame.cockpit_armed = true;
        frame.cockpit_stage = static_cast<std::uint8_t>(cockpit_lifecycle_->stage);
    }
    const auto step = combat_feel_->advance(frame);
    // Lines go out before the failure is looked at, so a failing step still logs what it had to
    // say. The first refused line ends the run there and leaves the remaining lines unwritten.
    for (const auto& line : step.lines) {
        if (!application_log::write(host, 1, "combat-feel", line)) {
            return std::unexpected(kCombatFeelScenarioFailed);
        }
    }
    // A failure with a text is logged at level 3, and the result of that write is ignored because
    // the run is failing anyway. The plain failed flag below ends the run without a text.
    if (step.failure) {
        (void)application_log::write(host, 3, "combat-feel", *step.failure);
        return std::unexpected(kCombatFeelScenarioFailed);
    }
    if (step.failed) return std::unexpected(kCombatFeelScenarioFailed);
    // Both values are passed on in tenths without scaling: 505 shield tenths become 505 in the
    // pulses and 505.0f in the relay's suppression.
    if (step.expected) {
        // The next shot's staged vitality is a new baseline in all three places.
        damage_pulses_.expected =
            std::array<std::uint16_t, 2>{step.expected->shield_tenths, step.expected->armor_tenths};
        relay_->set_damage_suppression(static_cast<float>(step.expected->shield_tenths),
                                       static_cast<float>(step.expected->armor_tenths));
    }
    // Comes last so that the new baseline is already in place when the hosted fixture hears of it.
    // A missing hosted server counts as a failure just like a refused acknowledgement.
    if (step.acknowledge) {
        if (!hosted_ || !hosted_->acknowledge_combat_feel_presentation(*step.acknowledge)) {
            return std::unexpected(kCombatFeelScenarioFailed);
        }
    }
    return {};
}

// Builds one sample from the published frame, the relay and the world presentation and lets the
// lifecycle machine judge it. Outside the Playing phase no sample is taken and the machine is not
// called, which is why match_phase can simply be set to true.
std::expected<void, std::uint32_t> GameApplication::report_cockpit_lifecycle(
    drav_host_api::ProductHost& host) {
    if (!cockpit_lifecycle_) return {};
    const auto& lobby = relay_->receiver().latest_lobby_state();
    if (!lobby || lobby->phase() != drav_protocol::LobbyPhase::Playing) return {};
    const auto& published = presentation();
    const auto* cockpit = world_.cockpit_frame();

    acceptance::CockpitLifecycleSample s;
    s.match_phase = true;
    s.cockpit_frame = cockpit != nullptr;
    if (cockpit != nullptr) {
        if (const auto* residency = presentation_->model_residency()) {
            // A hidden interior whose model is demanded and not yet resident holds the check.
            for (const auto& mesh : published.meshes.span()) {
                const auto asset = mesh.asset.as_str();
                // Only hidden meshes with the interior marker in their asset name are looked up; a
                // visible interior does not hold the check.
                if (mesh.visible != 0 ||
                    asset.find(acceptance::kCockpitInteriorMarker) == std::string_view::npos) {
                    continue;
                }
                const auto found = residency->models().find(asset);
                // All three conditions must hold. A model missing from the residency map, or
                // present but not demanded, does not make the check wait. One waiting interior is
                // enough, so the search stops there.
                if (found != residency->models().end() && found->second.demanded &&
                    !found->second.retained) {
                    s.interior_waiting = true;
                    break;
                }
            }
        }
    }
    const auto received = relay_->received();
    if (received.local_player_known) s.owner = received.local_player;
    if (const auto& world = relay_->receiver().latest_world_frame()) {
        // Set even when the owner's ship is not in the frame, which lets the check tell a missing
        // world from a missing ship.
        s.world = true;
        if (s.owner) {
            if (const auto* ship = record_of(*world, *s.owner)) {
                s.ship = acceptance::CockpitLifecycleSample::Ship{
                    ship->fields().shield, ship->fields().armor, ship->fields().present};
            }
        }
    }
    if (const auto snapshot = world_.combat_feel_snapshot()) {
        const auto evidence =
            world_presentation::weapon_acceptance::combat_feel_evidence(*snapshot);
        s.presented = acceptance::CockpitLifecycleSample::Presented{
            evidence.active, evidence.shield, evidence.armor, evidence.materialization_ticks};
    }
    const auto view = acceptance::cockpit_published_view(published);
    s.world_ui = view.world_ui;
    s.world_ui_empty = view.world_ui_empty;
    s.shield_reading = view.shield_reading;
    s.armor_reading = view.armor_reading;
    s.camera = view.camera;
    s.camera_explicit_up = view.camera_explicit_up;
    s.visible_interiors = view.visible_interiors;
    s.generation = view.generation;
    // Placement is verified only with both a cockpit frame and an active ship. Without the ship,
    // product is false and no placement failure is recorded.
    if (cockpit != nullptr) {
        const auto* ship = client_->active_ship();
        s.product = ship != nullptr;
        if (ship != nullptr) {
            if (auto placed = world_presentation::motion_acceptance::verify_placement(
                    published, *cockpit, ship->manifest());
                !placed) {
                s.placement_failure = std::string(placed.error());
            }
        }
    }
    // Depends on the stage that advance_combat_feel_acceptance has brought the other machine to; a
    // missing machine counts as not complete.
    const bool complete =
        combat_feel_ && combat_feel_->stage == acceptance::CombatFeelClientStage::Complete;
    // Read before the check, which may change the flag, so that the refused-line branch has the
    // earlier value to put back.
    const bool was_passed = cockpit_lifecycle_->passed;
    auto check = cockpit_lifecycle_->check(s, complete);
    for (const auto& line : check.lines) {
        if (!application_log::write(host, 1, "cockpit-lifecycle", line)) {
            // A refused passed line leaves the run unpassed.
            if (line == acceptance::kCockpitPassedLine) cockpit_lifecycle_->passed = was_passed;
            return std::unexpected(kCombatFeelScenarioFailed);
        }
    }
    // An empty failure text still fails the run; it only means that there is nothing to log.
    if (check.failure) {
        if (!check.failure->empty()) {
            (void)application_log::write(host, 3, "cockpit-lifecycle", *check.failure);
        }
        return std::unexpected(kCombatFeelScenarioFailed);
    }
    return {};
}

}  // namespace drav_game_product
