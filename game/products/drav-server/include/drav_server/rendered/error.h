/*
 * Lets every step of the hosted authority fail with one type, so its results can travel as
 * `std::expected<..., RenderedServerAuthorityError>` whichever part failed. An error is a kind
 * paired with a payload: the named factories take a part's own error by value, and `of` covers the
 * kinds that carry nothing. Callers branch on `kind()`, then read the detail through `payload()`.
 * The free functions at the end turn the same pair into a variant name, a message or a debug text.
 */
#pragma once
// The one error of the hosted match authority. Wrapping variants carry the failed part's own
// error and show its message; the debug form names the variant and, in parentheses, the
// carried error's debug form.

// Heavy includes: the payload variant holds each failed part's own error by value, and callers
// read it through payload().

#include "arena_data/error.h"
#include "drav_host_api/log.h"
#include "drav_host_api/resources.h"
#include "drav_host_api/transport.h"
#include "drav_protocol/cbor.h"
#include "drav_runtime/initial_ship_catalogue_error.h"
#include "drav_runtime/physical_ship_world_error.h"
#include "drav_runtime/physical_ship_world_start_error.h"
#include "drav_runtime/replication_snapshot_error.h"
#include "drav_server/projectile_event_stream_error.h"
#include "drav_server/runtime_snapshot_mapping.h"
#include "drav_server/server_configuration_policy.h"
#include "drav_server/strategic_snapshot_mapping_error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace drav_server::rendered {

// Has no public constructor from parts and no default state, so a new error has to come from a
// factory and always names a kind.
class RenderedServerAuthorityError {
  public:
    // The values are implicit and follow declaration order, from `Configuration` at 0 to
    // `EventCapacity` at 41; inserting an entry in the middle renumbers those after it.
    enum class Kind : std::uint8_t {
        Configuration,
        Reconfiguration,
        ResourceLocator,
        Resource,
        ArenaUnavailable,
        Arena,
        InitialShipCatalogue,
        MissingShip,
        MissingProjectileOwner,
        MapAdmission,
        Runtime,
        ServerConfiguration,
        Trusted,
        BotParity,
        CombatFeel,
        WallImpact,
        TerrainMetalSeam,
        HoverGlide,
        ShipSurfaceAttitude,
        SustainedBeamVisual,
        RocketVisual,
        DamageWarningVisual,
        DeployableVisual,
        WeaponLaunchOrigin,
        PowerGridLiveCombat,
        PowerGridAiConfiguration,
        PowerGridAi,
        MissingPhysicalWorld,
        Physical,
        PhysicalUpdate,
        Network,
        Log,
        RuntimeSnapshot,
        Snapshot,
        Strategic,
        ProjectileEvents,
        Protocol,
        WorldChunk,
        StrategicChunk,
        LobbyChunk,
        Timeline,
        EventCapacity,
    };
    // Kept by hand: one more than the last enumerator's value, 41 + 1 = 42. Change it together
    // with `Kind`, so that a walk over 0 to `kKindCount - 1` meets each kind once.
    static constexpr std::size_t kKindCount = 42;

    using Payload =
        std::variant<std::monostate, drav_host_api::HostResourceError, arena_data::ArenaError,
                     drav_runtime::InitialShipCatalogueError, ServerConfigurationPolicyError,
                     drav_runtime::PhysicalShipWorldStartError,
                     drav_runtime::PhysicalShipWorldUpdateError, drav_host_api::HostNetworkError,
                     drav_host_api::HostLogWriteError,
                     drav_runtime::RuntimeReplicationSnapshotError, RuntimeSnapshotMappingError,
                     StrategicSnapshotMappingError, OfficialProjectileEventStreamError,
                     drav_protocol::cbor::ProtocolCodecError>;

    // A unit variant; asserts that `kind` carries nothing.
    static RenderedServerAuthorityError of(Kind kind) noexcept;
    static RenderedServerAuthorityError resource(drav_host_api::HostResourceError e) noexcept;
    static RenderedServerAuthorityError arena(arena_data::ArenaError e) noexcept;
    static RenderedServerAuthorityError initial_ship_catalogue(
        drav_runtime::InitialShipCatalogueError e) noexcept;
    static RenderedServerAuthorityError server_configuration(
        ServerConfigurationPolicyError e) noexcept;
    // Takes the error of starting the physical ship world; a failure while updating it has a
    // separate type and goes through `physical_update`.
    static RenderedServerAuthorityError physical(
        drav_runtime::PhysicalShipWorldStartError e) noexcept;
    static RenderedServerAuthorityError physical_update(
        drav_runtime::PhysicalShipWorldUpdateError e) noexcept;
    static RenderedServerAuthorityError network(drav_host_api::HostNetworkError e) noexcept;
    static RenderedServerAuthorityError log(drav_host_api::HostLogWriteError e) noexcept;
    // Takes the runtime's own replication snapshot error, whereas `snapshot` takes the error of
    // mapping a runtime snapshot.
    static RenderedServerAuthorityError runtime_snapshot(
        drav_runtime::RuntimeReplicationSnapshotError e) noexcept;
    static RenderedServerAuthorityError snapshot(RuntimeSnapshotMappingError e) noexcept;
    static RenderedServerAuthorityError strategic(StrategicSnapshotMappingError e) noexcept;
    static RenderedServerAuthorityError projectile_events(
        OfficialProjectileEventStreamError e) noexcept;
    static RenderedServerAuthorityError protocol(
        drav_protocol::cbor::ProtocolCodecError e) noexcept;

    Kind kind() const noexcept { return kind_; }
    // The reference points into this error, so it must not outlive it. Test the held alternative
    // first, for instance with `std::get_if`, since `std::get` throws on the wrong one.
    const Payload& payload() const noexcept { return payload_; }

  private:
    // Stores both parts without comparing them, so the match between kind and payload rests on the
    // factories.
    RenderedServerAuthorityError(Kind kind, Payload payload) noexcept
        : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    // Holds `std::monostate` when the kind carries nothing.
    Payload payload_;
};

// "Configuration", "EventCapacity", ...
std::string_view variant_name(RenderedServerAuthorityError::Kind kind) noexcept;
// The Display form: the fixed message, or the carried error's own.
std::string to_string(const RenderedServerAuthorityError& error);
// The Debug form: "Trusted", "Resource(HostRejected { status: -3 })".
std::string debug_string(const RenderedServerAuthorityError& error);

}  // namespace drav_server::rendered

namespace drav_server {
using rendered::RenderedServerAuthorityError;
}  // namespace drav_server
