// The launch-origin run in the application: the hosted fixture's report, the hosted server's
// presentation states, the world presentation's projectiles and launch-flash telemetry, and the
// staging, retirement and flash admissions carried out for the run.
#include "drav_client/client_application.h"
#include "drav_game_product/acceptance/frame_driver.h"
#include "drav_game_product/acceptance/weapon_launch_origin_run.h"
#include "drav_game_product/game_application.h"
#include "drav_host_api/product_host.h"
#include "drav_server/rendered/authority.h"

#include <vector>

namespace drav_game_product {

namespace origin = acceptance::weapon_launch_origin;

// Lends the run a view of the application for the length of one call: both users below build it on
// the stack, and it keeps references to the app and the host. They build it after fixture_report
// has returned a report, which proves hosted_ is set, so the methods here use hosted_ without
// testing it.
class WeaponLaunchOriginBridge final : public origin::WeaponLaunchOriginServices {
  public:
    WeaponLaunchOriginBridge(GameApplication& app, drav_host_api::ProductHost& host,
                             drav_gameplay::PlayerId owner)
        : app_(app), host_(host), owner_(owner) {}

    drav_host_api::LogSink& log() override { return host_; }

    // Scans the server's presented ships for the owner. Empty means either that the server has no
    // presentation state yet or that the owner's ship is not in it; the run can't tell the two
    // apart.
    std::optional<origin::PresentedShip> owner_ship() override {
        const auto state = app_.hosted_->world_presentation_state();
        if (!state) return std::nullopt;
        for (const auto& ship : state->ships()) {
            if (ship.player != owner_) continue;
            origin::PresentedShip out;
            out.cannon_pitch = ship.cannon_pitch;
            out.charge_permille = ship.charge;
            // The flag is read only when the charge tests true; otherwise starved keeps the
            // default of PresentedShip.
            if (ship.charge) out.starved = ship.charge_flag != 0;
            return out;
        }
        return std::nullopt;
    }

    // Takes the pitch from the owner's own presentation state, a different source from the world
    // state owner_ship reads, so one can be empty while the other is not.
    std::optional<float> owner_presentation_pitch() override {
        const auto state = app_.hosted_->owner_presentation_state();
        if (!state) return std::nullopt;
        return state->cannon_pitch;
    }

    // The span points into projectiles_, which each call clears and refills. A result is good
    // until the next call or the end of the bridge, whichever comes first.
    std::span<const origin::PresentedProjectile> projectiles() override {
        projectiles_.clear();
        for (const auto& p : app_.world_.projectiles) {
            // Plasma bolts and rockets; flares are not a launch of this run.
            if (!p.owner || p.wire_kind > 2) continue;
            origin::PresentedProjectile out;
            out.id = static_cast<std::uint32_t>(p.index);
            out.position = p.position;
            out.scale = p.radius;
            out.alpha = p.fade_in;
            // Folds the wire kinds into two: 0 stays 0, while 1 and 2 both become 1.
            out.kind = p.wire_kind == 0 ? 0 : 1;
            out.flag = 1;
            out.owner = *p.owner;
            projectiles_.push_back(out);
        }
        return projectiles_;
    }

    // The braces fill FlashTelemetry by position, so the order of these counters must follow the
    // order of its members.
    origin::FlashTelemetry telemetry(std::uint8_t target) override {
        const auto t = app_.world_.weapon_launch_origin_telemetry(target);
        return {t.spawned, t.retired, t.evicted_at_capacity, t.active, t.shield_impacts};
    }

    const drav_ship_data::PreparedShip* ship_product() override {
        return app_.client_ ? app_.client_->active_ship() : nullptr;
    }

    // Stages the case on the hosted server. A refusal comes back as an empty result, and the
    // server's reason is dropped here.
    std::optional<origin::WeaponLaunchOriginGeometry> stage(
        const drav_runtime::WeaponLaunchOriginCase& launch_case, bool fill_target) override {
        auto staged = app_.hosted_->stage_weapon_launch_origin_case(
            drav_server::rendered::RenderedAuthorityHost::of(host_), launch_case, fill_target);
        if (!staged) return std::nullopt;
        return *staged;
    }

    bool retire_rockets() override {
        return app_.hosted_
            ->retire_weapon_launch_origin_rockets(
                drav_server::rendered::RenderedAuthorityHost::of(host_))
            .has_value();
    }

    // Sends the flash through the world's ordinary effect admission. The key travels as the event
    // sequence and the parity as the salt. Both the ship product and the arena data may be null,
    // when there is no client or no current arena.
    void admit_flash(const origin::Vec3& position, const origin::Vec3& direction, std::uint64_t key,
                     std::uint32_t shot, std::uint8_t parity) override {
        world_presentation::PresentationEffectRequest request;
        request.kind = world_presentation::EffectRequestKind::PlasmaLaunch;
        request.position = position;
        request.velocity = direction;
        request.event_sequence = key;
        request.projectile_id = static_cast<std::int32_t>(shot);
        request.salt = parity;
        request.launch_weapon = kPeakSource;
        request.owner_player = owner_.value;
        app_.world_.admit_effect(request, ship_product(),
                                 app_.owner_.current ? &app_.owner_.current->arena.data : nullptr);
    }

  private:
    // The peak's requests name a source no weapon uses.
    static constexpr std::uint8_t kPeakSource = 67;
    GameApplication& app_;
    drav_host_api::ProductHost& host_;
    drav_gameplay::PlayerId owner_;
    std::vector<origin::PresentedProjectile> projectiles_;
};

namespace {

// The hosted fixture's report, once it has one.
const drav_server::rendered::WeaponLaunchOriginReport* fixture_report(
    const drav_server::rendered::RenderedServerAuthority* server) {
    // The pointer leads into the server's own report, so it must not outlive the server; both
    // callers copy the report before they use it.
    if (server == nullptr || !server->weapon_launch_origin || !server->weapon_launch_origin->report)
        return nullptr;
    return &*server->weapon_launch_origin->report;
}

}  // namespace

// Releases the whole command first, so until the fixture has a report the pilot sends nothing held
// over from other input. After that the run decides target, pitch and triggers, and its error is
// passed on. The scenario itself must be present.
std::expected<void, std::uint32_t> GameApplication::prepare_weapon_launch_origin_command(
    drav_host_api::ProductHost& host, LiveCommand& command) {
    auto& scenario = *scenarios_.weapon_launch_origin;
    acceptance::release_all(command);
    // The run is made on the first call, even before a report exists. The advance and the camera
    // below stay idle until this has happened.
    if (!scenario.run)
        scenario.run = std::make_shared<origin::WeaponLaunchOriginRun>(scenario.view);
    const auto* report = fixture_report(hosted_.get());
    if (report == nullptr) return {};
    // A copy, because the run can stage and retire through the bridge, which calls into the very
    // server that holds the report, while it is still reading it.
    const auto copy = *report;
    WeaponLaunchOriginBridge bridge(*this, host, copy.owner);
    const auto wanted = scenario.run->command(bridge, copy);
    if (!wanted) return std::unexpected(wanted.error());
    auto& pilot = command.pilot;
    // The target is written twice, into the pilot's command and into the live command's own
    // fields; the two must agree.
    pilot.target_player = drav_gameplay::PlayerId{wanted->target};
    command.has_target = true;
    command.target = wanted->target;
    pilot.weapons.primary_weapon = drav_gameplay::PrimaryWeaponMode::Plasma;
    pilot.weapons.cannon_pitch.permille = wanted->pitch_command;
    pilot.weapons.primary_fire = wanted->primary_fire;
    pilot.weapons.guided_ordnance = wanted->guided_press;
    return {};
}

// Does nothing, and succeeds, until the command step has made the run and the fixture has
// reported.
std::expected<void, std::uint32_t> GameApplication::advance_weapon_launch_origin_acceptance(
    drav_host_api::ProductHost& host) {
    if (!scenarios_.weapon_launch_origin || !scenarios_.weapon_launch_origin->run) return {};
    const auto* report = fixture_report(hosted_.get());
    if (report == nullptr) return {};
    const auto copy = *report;
    WeaponLaunchOriginBridge bridge(*this, host, copy.owner);
    return scenarios_.weapon_launch_origin->run->advance(bridge, copy);
}

// Empty while there is no run; afterwards the run's own answer.
std::optional<drav_presentation::Camera> GameApplication::weapon_launch_origin_camera() const {
    if (!scenarios_.weapon_launch_origin || !scenarios_.weapon_launch_origin->run)
        return std::nullopt;
    return scenarios_.weapon_launch_origin->run->camera();
}

}  // namespace drav_game_product
