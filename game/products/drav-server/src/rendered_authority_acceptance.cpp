// The hosted authority's acceptance fixtures: the arming rule every hook shares, the hooks, the
// relocation of the hosting player's ship, and the fixtures' place in the frame.
#include "drav_game_settings/settings.h"
#include "drav_host_api/product_host.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_server/rendered/authority.h"

#include <string_view>

namespace drav_server::rendered {

namespace {

using Kind = RenderedServerAuthorityError::Kind;

// Wraps a bare error kind for a direct return from a Status or expected method. Errors coming from
// the physics side skip it and go through physical_update instead, which keeps their cause.
std::unexpected<RenderedServerAuthorityError> acceptance_fail(Kind kind) {
    return std::unexpected(RenderedServerAuthorityError::of(kind));
}

}  // namespace

// Holds no value while the live-combat fixture is unarmed, so a caller can ask at any time without
// checking the slot first.
std::optional<std::uint32_t> RenderedServerAuthority::power_grid_live_combat_presentation_socket()
    const {
    if (!power_grid_live_combat) return std::nullopt;
    return power_grid_live_combat->presentation_socket();
}

// A single occupied slot makes this false. Because hooks_ counts as a slot, one installed hook
// blocks a second hook as well as the live-combat fixture.
bool RenderedServerAuthority::fixture_slots_empty() const noexcept {
    return !power_grid_live_combat && !ai_publisher && hooks_.empty();
}

// Takes ownership of the hook, but stores it only after both checks pass; a refused hook is
// destroyed when the call returns. The player id from the guard is not needed here, only its
// verdict.
RenderedServerAuthority::Status RenderedServerAuthority::install_hook(
    std::unique_ptr<AuthorityHook> hook) {
    if (!hook) return acceptance_fail(Kind::Configuration);
    if (const auto owner = arming_guard(); !owner) return std::unexpected(owner.error());
    hooks_.push_back(std::move(hook));
    return {};
}

// Steps the hooks in installation order and stops at the first failure, so hooks after the failing
// one get no tick in that call. The hooks share one view and one actions object, so match_phase is
// the same for all of them.
RenderedServerAuthority::Status RenderedServerAuthority::advance_hooks(
    const RenderedAuthorityHost& host, bool match_phase) {
    if (hooks_.empty()) return {};
    const AuthorityView view{runtime, match_phase};
    AuthorityActions actions{host.lan.log, host.lan.physics, runtime};
    for (auto& hook : hooks_) {
        if (auto stepped = hook->on_tick(view, actions); !stepped) return stepped;
    }
    return {};
}

// Yields the local peer's player id when arming is allowed. The configuration rules are tested
// first, so a LAN authority without a local peer reports Configuration, not Trusted.
std::expected<drav_gameplay::PlayerId, RenderedServerAuthorityError>
RenderedServerAuthority::arming_guard() const {
    if (spec_.lan || !fixture_slots_empty() || full_match_performance)
        return acceptance_fail(Kind::Configuration);
    if (!lan_server.local_peer) return acceptance_fail(Kind::Trusted);
    return lan_server.local_peer->player;
}

RenderedServerAuthority::Status RenderedServerAuthority::enable_quick_rotation_acceptance(
    drav_host_api::ProductHost& host) {
    return enable_quick_rotation_acceptance(RenderedAuthorityHost::of(host));
}

// Does not consult the fixture slots, so unlike the other arming calls it can succeed while a hook
// or fixture is already in place. Only a LAN authority is refused up front.
RenderedServerAuthority::Status RenderedServerAuthority::enable_quick_rotation_acceptance(
    const RenderedAuthorityHost& host) {
    if (spec_.lan) return acceptance_fail(Kind::Configuration);
    if (!lan_server.enable_rotation_acceptance(host.lan.log, 60, "quick-play",
                                               "explicit-quick-play"))
        return acceptance_fail(Kind::Trusted);
    return {};
}

RenderedServerAuthority::Status RenderedServerAuthority::enable_power_grid_live_combat_acceptance(
    drav_host_api::ProductHost& host) {
    return enable_power_grid_live_combat_acceptance(RenderedAuthorityHost::of(host));
}

RenderedServerAuthority::Status RenderedServerAuthority::enable_power_grid_live_combat_acceptance(
    const RenderedAuthorityHost& host) {
    // Only the guard's first rule: the run plays every seat itself, the owner's included.
    if (spec_.lan || !fixture_slots_empty() || full_match_performance)
        return acceptance_fail(Kind::Configuration);
    // The fixture is built locally and takes its first step here, before it is stored. If that
    // step fails, power_grid_live_combat stays empty and the slots still count as free.
    PowerGridLiveCombatAcceptance fixture;
    RuntimePowerGridLiveCombatServices services(runtime, host.lan.physics);
    if (!fixture.advance(services, host.lan.log)) return acceptance_fail(Kind::PowerGridLiveCombat);
    power_grid_live_combat = std::move(fixture);
    return {};
}

// Moves the ship through the runtime and the host's physics together. A runtime failure is passed
// on as a physical-update error carrying its cause.
RenderedServerAuthority::Status RenderedServerAuthority::relocate_local_acceptance_ship(
    const RenderedAuthorityHost& host, drav_gameplay::PlayerId player,
    const std::array<float, 3>& position) {
    if (spec_.lan) return acceptance_fail(Kind::Configuration);
    if (auto moved = runtime.relocate_acceptance_ship(host.lan.physics, player, position); !moved)
        return std::unexpected(RenderedServerAuthorityError::physical_update(moved.error()));
    return {};
}

RenderedServerAuthority::Status RenderedServerAuthority::relocate_local_acceptance_ship_heading(
    const RenderedAuthorityHost& host, drav_gameplay::PlayerId player,
    const std::array<float, 3>& position, float heading_degrees) {
    if (spec_.lan) return acceptance_fail(Kind::Configuration);
    // The heading is converted before the runtime is called, so a heading that cannot be converted
    // returns an error with the ship unmoved.
    const auto orientation = drav_runtime::acceptance_staging::heading_orientation(heading_degrees);
    if (!orientation)
        return std::unexpected(RenderedServerAuthorityError::physical_update(orientation.error()));
    // Both the orientation and the heading it came from are passed, so they must describe the same
    // pose.
    if (auto moved = runtime.relocate_acceptance_ship_with_pose(host.lan.physics, player, position,
                                                                *orientation, heading_degrees);
        !moved)
        return std::unexpected(RenderedServerAuthorityError::physical_update(moved.error()));
    return {};
}

// Can be called repeatedly: it returns quietly until the AI acceptance run has a final measure,
// then handles that measure once.
void RenderedServerAuthority::report_ai_measure(const RenderedAuthorityHost& host) {
    if (ai_measure_written || !runtime.ai_acceptance) return;
    const auto& measured = runtime.ai_acceptance->final_measure();
    if (!measured) return;
    // Set before the switch is read and before logging. With the switch off, the measure is
    // therefore consumed silently, and turning the switch on later does not bring it back. A
    // failed log write is not retried either.
    ai_measure_written = true;
    if (!drav_game_settings::switch_on(drav_game_settings::Setting::acceptance_measure)) return;
    (void)drav_host_api::LogSinkExt::log(host.lan.log, drav_host_api::kLogLevelInfo,
                                         "power-grid-ai", format::measure(*measured));
}

// Runs one step of the armed fixture and succeeds without doing anything when the slot is empty.
// Hooks are not stepped here; advance_hooks does that.
RenderedServerAuthority::Status RenderedServerAuthority::advance_fixtures(
    const RenderedAuthorityHost& host) {
    using F = FixtureKind;
    // One armed slot's step: the stand-in's when a test installed them, else the fixture's own.
    // The damage-warning and deployable slots hold stagings the application drives.
    const auto step = [&](bool armed, F kind, Kind variant, auto&& own) -> Status {
        // This early return must precede the call to own, since live_combat dereferences the
        // optional slot without checking it.
        if (!armed) return {};
        const bool ok = fixture_stand_ins ? fixture_stand_ins->advance(kind) : own();
        if (!ok) return acceptance_fail(variant);
        return {};
    };
    // The services are rebuilt for each step around the current host's physics, while the
    // fixture's progress stays in power_grid_live_combat between calls.
    const auto live_combat = [&] {
        RuntimePowerGridLiveCombatServices services(runtime, host.lan.physics);
        return power_grid_live_combat->advance(services, host.lan.log);
    };
    return step(power_grid_live_combat.has_value(), F::PowerGridLiveCombat,
                Kind::PowerGridLiveCombat, live_combat);
}

}  // namespace drav_server::rendered
