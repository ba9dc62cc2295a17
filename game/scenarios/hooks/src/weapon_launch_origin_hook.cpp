// The launch-origin run as a scenario hook: the server half's report, the hosted server's
// presentation states, the world presentation's projectiles and launch-flash telemetry, and the
// staging, retirement and flash admissions carried out for the run.
#include "drav_scenario_hooks/weapon_launch_origin_hook.h"

#include "drav_game_product/arena_owner.h"
#include "drav_game_product/live_command_shape.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_scenario_hooks/weapon_launch_origin_authority.h"
#include "drav_scenario_hooks/weapon_launch_origin_run.h"
#include "drav_server/rendered/authority.h"

#include <vector>

namespace drav_scenario_hooks {
namespace {

namespace origin = drav_game_product::acceptance::weapon_launch_origin;
namespace world_presentation = drav_game_product::world_presentation;
using drav_game_product::RuntimeView;
using drav_game_product::ScenarioActions;
using weapon_launch_origin::LaunchOriginAuthorityRun;

// Gives the run its services for a single hook call. It holds references to the view, the actions
// and the authority, so it is built on the stack in shape_command and on_tick and must not be kept
// beyond them.
class WeaponLaunchOriginBridge final : public origin::WeaponLaunchOriginServices {
  public:
    WeaponLaunchOriginBridge(const RuntimeView& view, ScenarioActions& actions,
                             LaunchOriginAuthorityRun& authority, drav_gameplay::PlayerId owner)
        : view_(view),
          actions_(actions),
          host_(actions.host()),
          authority_(authority),
          owner_(owner) {}

    drav_host_api::LogSink& log() override { return host_; }

    std::optional<origin::PresentedShip> owner_ship() override {
        // The hosted pointer is used without a check: a bridge is built only after
        // authority_report returned a report, which it does not do for a null server.
        const auto state = view_.hosted->world_presentation_state();
        if (!state) return std::nullopt;
        for (const auto& ship : state->ships()) {
            if (ship.player != owner_) continue;
            origin::PresentedShip out;
            out.cannon_pitch = ship.cannon_pitch;
            out.charge_permille = ship.charge;
            // Set only when a charge is present. An empty value therefore means "no charge shown",
            // which differs from a flag that is false.
            if (ship.charge) out.starved = ship.charge_flag != 0;
            return out;
        }
        return std::nullopt;
    }

    // A separate source from owner_ship's pitch: the run steers and stages by owner_ship and logs
    // this one in its launch-window line.
    std::optional<float> owner_presentation_pitch() override {
        const auto state = view_.hosted->owner_presentation_state();
        if (!state) return std::nullopt;
        return state->cannon_pitch;
    }

    // Rebuilds the list on each call and returns a view of it, so spans and pointers from an
    // earlier call are invalid after the next one.
    std::span<const origin::PresentedProjectile> projectiles() override {
        projectiles_.clear();
        for (const auto& p : view_.world.projectiles) {
            // Plasma bolts and rockets; flares are not a launch of this run.
            if (!p.owner || p.wire_kind > 2) continue;
            origin::PresentedProjectile out;
            out.id = static_cast<std::uint32_t>(p.index);
            out.position = p.position;
            out.scale = p.radius;
            out.alpha = p.fade_in;
            // Wire kind 0 becomes 0, kinds 1 and 2 both become 1. These are the numbers
            // projectile_kind returns in the run, and find_projectile compares the two.
            out.kind = p.wire_kind == 0 ? 0 : 1;
            // Constant here, but find_projectile skips entries whose flag is not 1.
            out.flag = 1;
            out.owner = *p.owner;
            projectiles_.push_back(out);
        }
        return projectiles_;
    }

    origin::FlashTelemetry telemetry(std::uint8_t target) override {
        const auto t = view_.world.weapon_launch_origin_telemetry(target);
        // Filled by position: the values must keep the order of FlashTelemetry's fields, and a
        // swap of two counters of the same type would compile unnoticed.
        return {t.spawned, t.retired, t.evicted_at_capacity, t.active, t.shield_impacts};
    }

    const drav_ship_data::PreparedShip* ship_product() override { return view_.active_ship; }

    // Staging acts directly on the hosted server's runtime, with the physics world and log of the
    // authority host. Without a server the answer is empty, which the run treats as a failure.
    std::optional<origin::WeaponLaunchOriginGeometry> stage(
        const drav_scenarios::WeaponLaunchOriginCase& launch_case, bool fill_target) override {
        auto* server = actions_.hosted_server();
        if (server == nullptr) return std::nullopt;
        const auto host = drav_server::rendered::RenderedAuthorityHost::of(host_);
        return authority_.stage(server->runtime, host.lan.physics, host.lan.log, launch_case,
                                fill_target);
    }

    bool retire_rockets() override {
        auto* server = actions_.hosted_server();
        if (server == nullptr) return false;
        const auto host = drav_server::rendered::RenderedAuthorityHost::of(host_);
        return authority_.retire_rockets(server->runtime, host.lan.physics, host.lan.log)
            .has_value();
    }

    void admit_flash(const origin::Vec3& position, const origin::Vec3& direction, std::uint64_t key,
                     std::uint32_t shot, std::uint8_t parity) override {
        world_presentation::PresentationEffectRequest request;
        request.kind = world_presentation::EffectRequestKind::PlasmaLaunch;
        request.position = position;
        // The request's velocity field receives the direction exactly as the run passes it,
        // without a speed applied.
        request.velocity = direction;
        request.event_sequence = key;
        request.projectile_id = static_cast<std::int32_t>(shot);
        request.salt = parity;
        request.launch_weapon = kPeakSource;
        request.owner_player = owner_.value;
        actions_.world_presentation().admit_effect(
            request, ship_product(), view_.arena ? &view_.arena->arena.data : nullptr);
    }

  private:
    // The peak's requests name a source no weapon uses.
    static constexpr std::uint8_t kPeakSource = 67;
    const RuntimeView& view_;
    ScenarioActions& actions_;
    drav_host_api::ProductHost& host_;
    LaunchOriginAuthorityRun& authority_;
    drav_gameplay::PlayerId owner_;
    std::vector<origin::PresentedProjectile> projectiles_;
};

// The server half's report, once it has one, while the server is hosted.
const weapon_launch_origin::WeaponLaunchOriginReport* authority_report(
    const drav_server::rendered::RenderedServerAuthority* server,
    const LaunchOriginAuthorityRun* authority) {
    // The pointer leads into the authority's own report, which a later refresh overwrites; callers
    // that go on to stage must copy it first.
    if (server == nullptr || authority == nullptr || !authority->report()) return nullptr;
    return &*authority->report();
}

}  // namespace

WeaponLaunchOriginHook::WeaponLaunchOriginHook(std::uint8_t view)
    : RunHook(kHostedRun), view_(view) {}
WeaponLaunchOriginHook::~WeaponLaunchOriginHook() = default;

// False when no server is hosted or the run cannot be installed; the installation error itself is
// dropped. authority_ is set only on success.
bool WeaponLaunchOriginHook::arm_hosted(const RuntimeView&, ScenarioActions& actions) {
    auto* server = actions.hosted_server();
    if (server == nullptr) return false;
    auto run = weapon_launch_origin::arm_weapon_launch_origin(*server);
    if (!run) return false;
    authority_ = std::move(*run);
    return true;
}

std::expected<drav_game_product::CommandUse, std::uint32_t> WeaponLaunchOriginHook::shape_command(
    const RuntimeView& view, ScenarioActions& actions, drav_game_product::LiveCommand& command) {
    // Done before the early return below, so a frame without a report still takes the command,
    // with none of this hook's values in it.
    drav_game_product::release_all(command);
    // The run is created by the first command, and until then on_tick and camera do nothing.
    if (!run_) run_ = std::make_unique<origin::WeaponLaunchOriginRun>(view_);
    const auto* report = authority_report(view.hosted, authority_.get());
    if (report == nullptr) return drav_game_product::CommandUse::Taken;
    // A copy, because the run's command stages the ships and staging refreshes the authority's
    // report in place; through the pointer, the values would change in the middle of the call.
    const auto copy = *report;
    WeaponLaunchOriginBridge bridge(view, actions, *authority_, copy.owner);
    const auto wanted = run_->command(bridge, copy);
    if (!wanted) return std::unexpected(wanted.error());
    auto& pilot = command.pilot;
    // The target is written twice, into the pilot's controls and into the command itself, and both
    // must name the same player.
    pilot.target_player = drav_gameplay::PlayerId{wanted->target};
    command.has_target = true;
    command.target = wanted->target;
    pilot.weapons.primary_weapon = drav_gameplay::PrimaryWeaponMode::Plasma;
    pilot.weapons.cannon_pitch.permille = wanted->pitch_command;
    pilot.weapons.primary_fire = wanted->primary_fire;
    pilot.weapons.guided_ordnance = wanted->guided_press;
    return drav_game_product::CommandUse::Taken;
}

std::expected<void, std::uint32_t> WeaponLaunchOriginHook::on_tick(const RuntimeView& view,
                                                                   ScenarioActions& actions) {
    // Nothing to advance before the first command created the run. A missing report is likewise a
    // wait and not an error.
    if (!run_) return {};
    const auto* report = authority_report(view.hosted, authority_.get());
    if (report == nullptr) return {};
    const auto copy = *report;
    WeaponLaunchOriginBridge bridge(view, actions, *authority_, copy.owner);
    return run_->advance(bridge, copy);
}

std::optional<drav_presentation::Camera> WeaponLaunchOriginHook::camera() const {
    if (!run_) return std::nullopt;
    return run_->camera();
}

}  // namespace drav_scenario_hooks
