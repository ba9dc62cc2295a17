// The authority error's messages and debug forms, every variant.

#include "drav_server/rendered/error.h"

#include <gtest/gtest.h>

#include <string>

namespace rendered_error_test {

namespace {

using drav_server::RenderedServerAuthorityError;
using Kind = RenderedServerAuthorityError::Kind;

// Each row is built with of(kind), which takes no payload, so both texts depend on the kind alone.
// to_string must give the full sentence and debug_string the bare variant name without
// parentheses, for instance MapAdmission. The wording is compared exactly, so a changed message
// has to be changed here too, and a new kind without a payload needs a row of its own to be
// checked.
TEST(RenderedServerAuthorityError, UnitVariantsShowTheirFixedMessagesAndNames) {
    const struct {
        Kind kind;
        // Does double duty: it is the expected debug text and the label that tells which row
        // failed the message check.
        const char* name;
        const char* message;
    } rows[] = {
        {Kind::Configuration, "Configuration", "rendered server configuration is invalid"},
        {Kind::Reconfiguration, "Reconfiguration",
         "rendered server reconfiguration is incompatible"},
        {Kind::ResourceLocator, "ResourceLocator", "logical resource locator is invalid"},
        {Kind::ArenaUnavailable, "ArenaUnavailable", "rendered server Arena is unavailable"},
        {Kind::MissingShip, "MissingShip", "rendered server Ship is unavailable"},
        {Kind::MissingProjectileOwner, "MissingProjectileOwner",
         "rendered projectile launch owner is unavailable"},
        {Kind::MapAdmission, "MapAdmission", "rendered server map admission failed"},
        {Kind::Runtime, "Runtime", "rendered server runtime preparation failed"},
        {Kind::Trusted, "Trusted", "rendered trusted-LAN authority failed"},
        {Kind::BotParity, "BotParity", "rendered bot parity acceptance failed"},
        {Kind::CombatFeel, "CombatFeel", "rendered combat-feel acceptance failed"},
        {Kind::WallImpact, "WallImpact", "rendered wall-impact acceptance failed"},
        {Kind::TerrainMetalSeam, "TerrainMetalSeam",
         "rendered terrain/metal seam acceptance failed"},
        {Kind::HoverGlide, "HoverGlide", "rendered hover-glide acceptance failed"},
        {Kind::ShipSurfaceAttitude, "ShipSurfaceAttitude",
         "rendered ship surface-attitude acceptance failed"},
        {Kind::SustainedBeamVisual, "SustainedBeamVisual",
         "rendered sustained-Beam visual acceptance failed"},
        {Kind::RocketVisual, "RocketVisual", "rendered guided-ordnance visual acceptance failed"},
        {Kind::DamageWarningVisual, "DamageWarningVisual",
         "rendered tower damage-warning visual acceptance failed"},
        {Kind::DeployableVisual, "DeployableVisual",
         "rendered deployable visual acceptance failed"},
        {Kind::WeaponLaunchOrigin, "WeaponLaunchOrigin",
         "rendered weapon-launch-origin acceptance failed"},
        {Kind::PowerGridLiveCombat, "PowerGridLiveCombat",
         "rendered power-grid live-combat acceptance failed"},
        {Kind::PowerGridAiConfiguration, "PowerGridAiConfiguration",
         "rendered power-grid AI configuration is invalid"},
        {Kind::PowerGridAi, "PowerGridAi", "rendered power-grid AI publication failed"},
        {Kind::MissingPhysicalWorld, "MissingPhysicalWorld",
         "rendered server physics is unavailable"},
        {Kind::WorldChunk, "WorldChunk", "rendered world chunk is unavailable"},
        {Kind::StrategicChunk, "StrategicChunk", "rendered strategic chunk is unavailable"},
        {Kind::LobbyChunk, "LobbyChunk", "rendered lobby chunk is unavailable"},
        {Kind::Timeline, "Timeline", "rendered server timeline is exhausted"},
        {Kind::EventCapacity, "EventCapacity", "rendered server event queue is full"},
    };
    // A failed EXPECT does not leave the loop, so one run reports each row that is off.
    for (const auto& row : rows) {
        const auto error = RenderedServerAuthorityError::of(row.kind);
        EXPECT_EQ(to_string(error), row.message) << row.name;
        EXPECT_EQ(debug_string(error), row.name);
    }
}

// These variants carry an inner error, and the debug form puts that error's own debug text inside
// the variant name, as in Network(HostRejected { status: -7 }). Nesting goes as deep as the
// payload does: Log(Host(Unavailable)). The message forms differ: a resource error puts a fixed
// prefix before the inner debug text, while arena, protocol, runtime-snapshot and physical errors
// show the inner message unchanged.
TEST(RenderedServerAuthorityError, WrappingVariantsShowTheCarriedErrorsOwnTexts) {
    using drav_host_api::HostLogError;
    using drav_host_api::HostLogWriteError;
    using drav_host_api::HostNetworkError;
    using drav_host_api::HostResourceError;
    // The error is stored ready made, since the factories take payloads of different types and a
    // kind column alone could not rebuild them.
    const struct {
        RenderedServerAuthorityError error;
        // Owned strings, because some expectations are composed at run time. The protocol,
        // runtime-snapshot and physical rows ask the inner error for its message, so they pin that
        // the text is passed on and leave its wording to the inner type.
        std::string message;
        // The payload type decides how much detail shows: the capacity row of the resource error
        // prints both of its numbers, but the runtime-snapshot row shows the kind and leaves out
        // the 3 it was built with.
        std::string debug;
    } rows[] = {
        {RenderedServerAuthorityError::resource(HostResourceError::host_rejected(-3)),
         "rendered Arena host read failed: HostRejected { status: -3 }",
         "Resource(HostRejected { status: -3 })"},
        {RenderedServerAuthorityError::resource(HostResourceError::capacity_exceeded(100, 2047)),
         "rendered Arena host read failed: Capacity { capacity: 100, required: 2047 }",
         "Resource(Capacity { capacity: 100, required: 2047 })"},
        {RenderedServerAuthorityError::arena(
             {arena_data::ArenaErrorKind::ValidationFailed, "runtime arena id is invalid"}),
         "runtime arena id is invalid",
         "Arena(ArenaError { kind: ValidationFailed, message: \"runtime arena id is invalid\" })"},
        {RenderedServerAuthorityError::server_configuration(
             drav_server::ServerConfigurationPolicyError::of(
                 drav_server::ServerConfigurationPolicyError::Kind::PlayersPerTeam)),
         "server roster is not representable", "ServerConfiguration(PlayersPerTeam)"},
        {RenderedServerAuthorityError::network(HostNetworkError::host_rejected(-7)),
         "network host rejected status -7", "Network(HostRejected { status: -7 })"},
        {RenderedServerAuthorityError::log(
             HostLogWriteError::from_host(HostLogError::unavailable())),
         "host logging is unavailable", "Log(Host(Unavailable))"},
        {RenderedServerAuthorityError::log(
             HostLogWriteError::from_text(drav_host_api::HostLogTextError::InvalidMessage)),
         "host log message is invalid", "Log(Text(InvalidMessage))"},
        {RenderedServerAuthorityError::protocol(
             drav_protocol::cbor::ProtocolCodecError::capacity()),
         drav_protocol::cbor::to_string(drav_protocol::cbor::ProtocolCodecError::capacity()),
         "Protocol(" +
             drav_protocol::cbor::debug_string(
                 drav_protocol::cbor::ProtocolCodecError::capacity()) +
             ")"},
        {RenderedServerAuthorityError::runtime_snapshot(
             {drav_runtime::RuntimeReplicationSnapshotErrorKind::MissingPhysicalShip, 3}),
         drav_runtime::to_string(drav_runtime::RuntimeReplicationSnapshotError{
             drav_runtime::RuntimeReplicationSnapshotErrorKind::MissingPhysicalShip, 3}),
         "RuntimeSnapshot(MissingPhysicalShip)"},
        {RenderedServerAuthorityError::physical(drav_runtime::PhysicalShipWorldStartError::of(
             drav_runtime::PhysicalShipWorldStartErrorKind::Host)),
         std::string(drav_runtime::message(drav_runtime::PhysicalShipWorldStartError::of(
             drav_runtime::PhysicalShipWorldStartErrorKind::Host))),
         "Physical(Host)"},
    };
    for (const auto& row : rows) {
        // Labelled with the debug text, which names the variant and its payload; the next check
        // needs no label, as its own mismatch prints that text.
        EXPECT_EQ(to_string(row.error), row.message) << row.debug;
        EXPECT_EQ(debug_string(row.error), row.debug);
    }
    // variant_name needs just the kind, so a variant can be named without building an error of it.
    EXPECT_EQ(drav_server::rendered::variant_name(Kind::EventCapacity), "EventCapacity");
    // Ties the count to the enum: EventCapacity has to be the last enumerator, with values running
    // from 0, so that its value plus one is the number of kinds. Putting a kind in before it
    // without raising kKindCount fails here, and so does raising the count for a kind placed after
    // it.
    EXPECT_EQ(static_cast<std::size_t>(Kind::EventCapacity) + 1,
              RenderedServerAuthorityError::kKindCount);
}

}  // namespace

}  // namespace rendered_error_test
