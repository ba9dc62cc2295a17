// The hosted authority's rocket visual hooks: arming, the flare threat, the paced retirement of
// the ship's own rockets and the rocket service beside the ship's hangar.
#include "drav_runtime/rocket_visual_acceptance.h"
#include "drav_scenarios/debug_text.h"
#include "drav_server/rendered/authority.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace drav_server::rendered {

namespace {

using Kind = RenderedServerAuthorityError::Kind;

std::unexpected<RenderedServerAuthorityError> fail(Kind kind) {
    return std::unexpected(RenderedServerAuthorityError::of(kind));
}

// A refused or unprintable line changes nothing of the hook's answer.
void report(drav_host_api::LogSink& log, std::string_view line) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative, count as below
    // 0x20 and get text outside ASCII refused. Line breaks and tabs are control bytes too and drop
    // the whole line.
    const bool printable = !line.empty() && std::none_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    if (!printable) return;
    (void)drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelError, "rocket-smoke", line);
}

// The physical error's own debug form: the authority error's without its variant around it.
std::string physical_debug_text(const drav_runtime::PhysicalShipWorldUpdateError& error) {
    // Formats the wrapped error and cuts the wrapper off: "PhysicalUpdate(MissingPlayer)" has 29
    // characters, less 15 for the opening and 1 for the bracket leaves the 13 of "MissingPlayer".
    // Text of another shape is returned whole.
    const std::string wrapped = debug_string(RenderedServerAuthorityError::physical_update(error));
    constexpr std::string_view kOpen = "PhysicalUpdate(";
    if (wrapped.starts_with(kOpen) && wrapped.ends_with(')'))
        return wrapped.substr(kOpen.size(), wrapped.size() - kOpen.size() - 1);
    return wrapped;
}

}  // namespace

// Arming replaces an earlier fixture together with its state. It records the owner's ship but
// stages nothing, and the hooks below refuse until the fixture is staged.
RenderedServerAuthority::Status RenderedServerAuthority::enable_rocket_visual_acceptance() {
    const auto owner = arming_guard();
    if (!owner) return std::unexpected(owner.error());
    RocketVisualAcceptance fixture;
    fixture.acceptance_ship = *owner;
    rocket_visual = fixture;
    return {};
}

RenderedServerAuthority::Status RenderedServerAuthority::stage_rocket_flare_threat(
    drav_host_api::ProductHost& host) {
    return stage_rocket_flare_threat(RenderedAuthorityHost::of(host));
}

// The three hooks share this order of checks: LAN hosting is a Configuration error, and an unarmed
// or unstaged fixture is a RocketVisual error.
RenderedServerAuthority::Status RenderedServerAuthority::stage_rocket_flare_threat(
    const RenderedAuthorityHost& host) {
    if (spec_.lan) return fail(Kind::Configuration);
    if (!rocket_visual || !rocket_visual->staged) return fail(Kind::RocketVisual);
    RuntimeRocketVisualServices services(runtime, host.lan.physics);
    if (!rocket_visual->stage_flare_threat(services, host.lan.log)) return fail(Kind::RocketVisual);
    return {};
}

std::expected<std::uint8_t, RenderedServerAuthorityError>
RenderedServerAuthority::retire_rocket_paced_projectiles(drav_host_api::ProductHost& host) {
    return retire_rocket_paced_projectiles(RenderedAuthorityHost::of(host));
}

// On success the answer is the number the runtime reports as retired. On failure the detail goes
// to the log and the caller gets the RocketVisual kind alone.
std::expected<std::uint8_t, RenderedServerAuthorityError>
RenderedServerAuthority::retire_rocket_paced_projectiles(const RenderedAuthorityHost& host) {
    if (spec_.lan) return fail(Kind::Configuration);
    if (!rocket_visual || !rocket_visual->staged) return fail(Kind::RocketVisual);
    const auto retired = drav_runtime::retire_guided_acceptance_projectiles(
        runtime, host.lan.physics, rocket_visual->acceptance_ship);
    if (!retired) {
        report(host.lan.log, "[rocket-smoke] phase=paced-retire error=" +
                                 drav_runtime::guided_retirement_debug_text(retired.error()));
        return fail(Kind::RocketVisual);
    }
    return *retired;
}

std::expected<drav_runtime::RocketServiceStaging, RenderedServerAuthorityError>
RenderedServerAuthority::stage_rocket_service_acceptance(drav_host_api::ProductHost& host) {
    return stage_rocket_service_acceptance(RenderedAuthorityHost::of(host));
}

// Stages the service, moves the ship to the position that staging returned, then refreshes the
// fixture's diagnostic. Each step needs the one before it. A failure returns at once, and the
// steps already done are not undone here.
std::expected<drav_runtime::RocketServiceStaging, RenderedServerAuthorityError>
RenderedServerAuthority::stage_rocket_service_acceptance(const RenderedAuthorityHost& host) {
    if (spec_.lan) return fail(Kind::Configuration);
    if (!rocket_visual || !rocket_visual->staged) return fail(Kind::RocketVisual);
    const drav_gameplay::PlayerId ship = rocket_visual->acceptance_ship;
    const auto staged = drav_runtime::stage_rocket_service_acceptance(
        runtime, ship, rocket_visual->staged->anchor[1]);
    if (!staged) {
        report(host.lan.log, "[rocket-smoke] phase=service-stage authorityError=" +
                                 drav_runtime::debug_text(staged.error()));
        return fail(Kind::RocketVisual);
    }
    // Read before the move, because the ship is to keep its present orientation and yaw; its
    // position alone is taken from the staging.
    const auto snapshot = runtime.physical_player_ship(ship);
    if (!snapshot) {
        report(host.lan.log, "[rocket-smoke] phase=service-stage physicalError=MissingPlayer");
        return fail(Kind::RocketVisual);
    }
    if (auto moved = runtime.relocate_acceptance_ship_with_pose(
            host.lan.physics, ship, staged->position, snapshot->transform.orientation,
            snapshot->flight.yaw_degrees);
        !moved) {
        report(host.lan.log, "[rocket-smoke] phase=service-stage physicalError=" +
                                 physical_debug_text(moved.error()));
        return fail(Kind::RocketVisual);
    }
    RuntimeRocketVisualServices services(runtime, host.lan.physics);
    // Done after the move, so that the diagnostic is refreshed with the ship at its new place.
    if (!rocket_visual->refresh_diagnostic(services)) return fail(Kind::RocketVisual);
    return *staged;
}

}  // namespace drav_server::rendered
