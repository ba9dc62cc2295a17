/*
 * Builds the rendered authority's error values and turns them into text. An error pairs a kind
 * with a payload variant: plain kinds hold monostate and take their wording from a fixed table,
 * while wrapping kinds carry the lower layer's error and take their wording from it. One visitor
 * produces the message shown to people and another the compact debug form, and both depend on the
 * kind that the factory function stored. The tables are indexed by enumerator value, so their
 * order must follow the enums they describe.
 */
#include "drav_server/rendered/error.h"

#include <array>
#include <cassert>

namespace drav_server::rendered {

namespace {

using Kind = RenderedServerAuthorityError::Kind;

// One entry per error kind. The empty message is a marker as well as a value: of() asserts against
// it and to_string() uses it to decide whether to visit the payload.
struct Row {
    std::string_view name;
    std::string_view message;  // empty for a variant that shows its payload's message
};

// Indexed by the numeric value of Kind, so a new enumerator needs its row at the same position;
// inserting one elsewhere shifts every later name and message. Too many rows fail to compile, but
// a missing row only leaves empty strings at the end of the array. A kind with an empty message
// here must have a factory below that supplies its payload, as Resource has resource().
constexpr std::array<Row, RenderedServerAuthorityError::kKindCount> kRows = {{
    {"Configuration", "rendered server configuration is invalid"},
    {"Reconfiguration", "rendered server reconfiguration is incompatible"},
    {"ResourceLocator", "logical resource locator is invalid"},
    {"Resource", ""},
    {"ArenaUnavailable", "rendered server Arena is unavailable"},
    {"Arena", ""},
    {"InitialShipCatalogue", ""},
    {"MissingShip", "rendered server Ship is unavailable"},
    {"MissingProjectileOwner", "rendered projectile launch owner is unavailable"},
    {"MapAdmission", "rendered server map admission failed"},
    {"Runtime", "rendered server runtime preparation failed"},
    {"ServerConfiguration", ""},
    {"Trusted", "rendered trusted-LAN authority failed"},
    {"BotParity", "rendered bot parity acceptance failed"},
    {"CombatFeel", "rendered combat-feel acceptance failed"},
    {"WallImpact", "rendered wall-impact acceptance failed"},
    {"TerrainMetalSeam", "rendered terrain/metal seam acceptance failed"},
    {"HoverGlide", "rendered hover-glide acceptance failed"},
    {"ShipSurfaceAttitude", "rendered ship surface-attitude acceptance failed"},
    {"SustainedBeamVisual", "rendered sustained-Beam visual acceptance failed"},
    {"RocketVisual", "rendered guided-ordnance visual acceptance failed"},
    {"DamageWarningVisual", "rendered tower damage-warning visual acceptance failed"},
    {"DeployableVisual", "rendered deployable visual acceptance failed"},
    {"WeaponLaunchOrigin", "rendered weapon-launch-origin acceptance failed"},
    {"PowerGridLiveCombat", "rendered power-grid live-combat acceptance failed"},
    {"PowerGridAiConfiguration", "rendered power-grid AI configuration is invalid"},
    {"PowerGridAi", "rendered power-grid AI publication failed"},
    {"MissingPhysicalWorld", "rendered server physics is unavailable"},
    {"Physical", ""},
    {"PhysicalUpdate", ""},
    {"Network", ""},
    {"Log", ""},
    {"RuntimeSnapshot", ""},
    {"Snapshot", ""},
    {"Strategic", ""},
    {"ProjectileEvents", ""},
    {"Protocol", ""},
    {"WorldChunk", "rendered world chunk is unavailable"},
    {"StrategicChunk", "rendered strategic chunk is unavailable"},
    {"LobbyChunk", "rendered lobby chunk is unavailable"},
    {"Timeline", "rendered server timeline is exhausted"},
    {"EventCapacity", "rendered server event queue is full"},
}};

// Debug names for PhysicalShipWorldStartError, looked up by the numeric value of its kind. The
// enum is declared elsewhere, so reordering it there without changing this list yields a wrong
// name with no compile error.
constexpr std::array<std::string_view, 14> kStartKinds = {"InvalidLifecycle",
                                                          "AlreadyStarted",
                                                          "IncompleteComposition",
                                                          "InvalidShipBounds",
                                                          "InvalidPlayerIdentity",
                                                          "MissingPlayer",
                                                          "MissingStrategicActor",
                                                          "MissingStrategicShip",
                                                          "MissingSpawnHeight",
                                                          "InvalidSpawnFacing",
                                                          "ArenaQuery",
                                                          "ArenaMaterialization",
                                                          "Host",
                                                          "PlasmaWeapon"};

// The same scheme for PhysicalShipWorldUpdateError. The two lists are not interchangeable even
// where names repeat: index 5 is MissingPlayer in the start list but MissingSpawnHeight here.
constexpr std::array<std::string_view, 17> kUpdateKinds = {"MissingPlayer",
                                                           "InvalidAcceptancePair",
                                                           "InvalidAcceptancePosition",
                                                           "MissingStrategicActor",
                                                           "MissingStrategicShip",
                                                           "MissingSpawnHeight",
                                                           "InvalidSpawnFacing",
                                                           "Simulation",
                                                           "Arena",
                                                           "Fleet",
                                                           "Match",
                                                           "DeployableDamage",
                                                           "Combat",
                                                           "ArenaMaterialization",
                                                           "ExplosionHistoryLost",
                                                           "ExplosionCapacity",
                                                           "Host"};

// Bounds-checked lookup, so a kind added to an enum past the end of its list prints Unknown
// instead of reading outside the array. With the 14 start names, index 13 gives PlasmaWeapon and
// index 14 gives Unknown.
std::string_view name_in(std::span<const std::string_view> names, std::size_t index) {
    return index < names.size() ? names[index] : std::string_view("Unknown");
}

// Visitor for the human-readable message. std::visit needs a result for each alternative of the
// payload variant, so a new payload type needs an overload both here and in PayloadDebug. The
// monostate overload returns an empty string and exists to complete that set, since plain kinds
// get their message from kRows.
struct PayloadText {
    std::string operator()(std::monostate) const { return {}; }
    // The only overload here that adds its own prefix; the others pass on the text of the wrapped
    // error.
    std::string operator()(const drav_host_api::HostResourceError& e) const {
        return "rendered Arena host read failed: " + drav_host_api::debug_string(e);
    }
    std::string operator()(const arena_data::ArenaError& e) const { return std::string(e.message); }
    std::string operator()(const drav_runtime::InitialShipCatalogueError& e) const {
        return drav_runtime::to_string(e);
    }
    std::string operator()(const ServerConfigurationPolicyError& e) const {
        return server_configuration::to_string(e);
    }
    // The wrapped message is copied into a std::string because all overloads must share one return
    // type for std::visit.
    std::string operator()(const drav_runtime::PhysicalShipWorldStartError& e) const {
        return std::string(drav_runtime::message(e));
    }
    std::string operator()(const drav_runtime::PhysicalShipWorldUpdateError& e) const {
        return drav_runtime::to_string(e);
    }
    std::string operator()(const drav_host_api::HostNetworkError& e) const {
        return drav_host_api::to_string(e);
    }
    std::string operator()(const drav_host_api::HostLogWriteError& e) const {
        return drav_host_api::to_string(e);
    }
    std::string operator()(const drav_runtime::RuntimeReplicationSnapshotError& e) const {
        return drav_runtime::to_string(e);
    }
    std::string operator()(const RuntimeSnapshotMappingError& e) const { return e.message(); }
    std::string operator()(const StrategicSnapshotMappingError& e) const { return to_string(e); }
    std::string operator()(const OfficialProjectileEventStreamError& e) const {
        return std::string(e.message());
    }
    std::string operator()(const drav_protocol::cbor::ProtocolCodecError& e) const {
        return drav_protocol::cbor::to_string(e);
    }
};

// Visitor for the text that debug_string() puts between parentheses. It returns only the inner
// part, so an overload must not add the outer kind name or the enclosing brackets.
struct PayloadDebug {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const drav_host_api::HostResourceError& e) const {
        return drav_host_api::debug_string(e);
    }
    std::string operator()(const arena_data::ArenaError& e) const {
        return arena_data::to_debug_string(e);
    }
    // The nested error is read only after UnsupportedFrame has been ruled out, and its host part
    // only when the nested kind is Host. The results are UnsupportedFrame, Content(Host(...)) or
    // Content(Ship); the last one drops which ship error it was.
    std::string operator()(const drav_runtime::InitialShipCatalogueError& e) const {
        if (e.kind == drav_runtime::InitialShipCatalogueError::Kind::UnsupportedFrame)
            return "UnsupportedFrame";
        return e.error.kind == drav_runtime::InitialShipError::Kind::Host
                   ? "Content(Host(" + drav_host_api::debug_string(e.error.host) + "))"
                   : "Content(Ship)";
    }
    std::string operator()(const ServerConfigurationPolicyError& e) const {
        return server_configuration::debug_string(e);
    }
    // Prints the kind name alone. Any further detail in the error appears only through the
    // PayloadText message.
    std::string operator()(const drav_runtime::PhysicalShipWorldStartError& e) const {
        return std::string(name_in(kStartKinds, static_cast<std::size_t>(e.kind)));
    }
    std::string operator()(const drav_runtime::PhysicalShipWorldUpdateError& e) const {
        return std::string(name_in(kUpdateKinds, static_cast<std::size_t>(e.kind)));
    }
    std::string operator()(const drav_host_api::HostNetworkError& e) const {
        return drav_host_api::debug_string(e);
    }
    std::string operator()(const drav_host_api::HostLogWriteError& e) const {
        return drav_host_api::debug_string(e);
    }
    // Like the two physical-world overloads, this passes only the kind, so other fields of the
    // snapshot error do not reach the debug text.
    std::string operator()(const drav_runtime::RuntimeReplicationSnapshotError& e) const {
        return std::string(drav_runtime::to_debug_string(e.kind));
    }
    std::string operator()(const RuntimeSnapshotMappingError& e) const { return debug_string(e); }
    std::string operator()(const StrategicSnapshotMappingError& e) const { return debug_string(e); }
    std::string operator()(const OfficialProjectileEventStreamError& e) const {
        return debug_string(e);
    }
    std::string operator()(const drav_protocol::cbor::ProtocolCodecError& e) const {
        return drav_protocol::cbor::debug_string(e);
    }
};

}  // namespace

// For kinds whose message is in kRows. The assert is compiled out under NDEBUG; a wrapping kind
// passed here would then give an empty to_string() and a debug form without parentheses, such as
// Log on its own.
RenderedServerAuthorityError RenderedServerAuthorityError::of(Kind kind) noexcept {
    assert(!kRows[static_cast<std::size_t>(kind)].message.empty() &&
           "a wrapping variant needs its payload");
    return {kind, std::monostate{}};
}
// This and the following factories each fix one kind to one payload type, so callers cannot pair
// them wrongly. Both text functions rely on that pairing: to_string() reaches the payload only
// because the kind's message is empty.
RenderedServerAuthorityError RenderedServerAuthorityError::resource(
    drav_host_api::HostResourceError e) noexcept {
    return {Kind::Resource, e};
}
RenderedServerAuthorityError RenderedServerAuthorityError::arena(
    arena_data::ArenaError e) noexcept {
    return {Kind::Arena, e};
}
RenderedServerAuthorityError RenderedServerAuthorityError::initial_ship_catalogue(
    drav_runtime::InitialShipCatalogueError e) noexcept {
    return {Kind::InitialShipCatalogue, e};
}
RenderedServerAuthorityError RenderedServerAuthorityError::server_configuration(
    ServerConfigurationPolicyError e) noexcept {
    return {Kind::ServerConfiguration, e};
}
// Start and update failures of the physical world keep separate kinds because their payload enums
// number their reasons differently and use separate name lists.
RenderedServerAuthorityError RenderedServerAuthorityError::physical(
    drav_runtime::PhysicalShipWorldStartError e) noexcept {
    return {Kind::Physical, e};
}
RenderedServerAuthorityError RenderedServerAuthorityError::physical_update(
    drav_runtime::PhysicalShipWorldUpdateError e) noexcept {
    return {Kind::PhysicalUpdate, e};
}
RenderedServerAuthorityError RenderedServerAuthorityError::network(
    drav_host_api::HostNetworkError e) noexcept {
    return {Kind::Network, e};
}
RenderedServerAuthorityError RenderedServerAuthorityError::log(
    drav_host_api::HostLogWriteError e) noexcept {
    return {Kind::Log, e};
}
RenderedServerAuthorityError RenderedServerAuthorityError::runtime_snapshot(
    drav_runtime::RuntimeReplicationSnapshotError e) noexcept {
    return {Kind::RuntimeSnapshot, e};
}
// Holds the failure to map a runtime snapshot, whereas runtime_snapshot() above holds the
// runtime's own replication error. The payload types differ, so the two cannot be swapped by
// accident.
RenderedServerAuthorityError RenderedServerAuthorityError::snapshot(
    RuntimeSnapshotMappingError e) noexcept {
    return {Kind::Snapshot, e};
}
RenderedServerAuthorityError RenderedServerAuthorityError::strategic(
    StrategicSnapshotMappingError e) noexcept {
    return {Kind::Strategic, e};
}
RenderedServerAuthorityError RenderedServerAuthorityError::projectile_events(
    OfficialProjectileEventStreamError e) noexcept {
    return {Kind::ProjectileEvents, e};
}
RenderedServerAuthorityError RenderedServerAuthorityError::protocol(
    drav_protocol::cbor::ProtocolCodecError e) noexcept {
    return {Kind::Protocol, e};
}

// Expects a real enumerator, since the value indexes kRows directly and has no Unknown fallback
// like name_in().
std::string_view variant_name(RenderedServerAuthorityError::Kind kind) noexcept {
    return kRows[static_cast<std::size_t>(kind)].name;
}

// A fixed message wins over the payload, so filling in the message of a wrapping row would hide
// the wrapped error's text. Timeline returns its table text; Physical has an empty message and
// goes through PayloadText.
std::string to_string(const RenderedServerAuthorityError& error) {
    const auto& row = kRows[static_cast<std::size_t>(error.kind())];
    if (!row.message.empty()) return std::string(row.message);
    return std::visit(PayloadText{}, error.payload());
}

// Parentheses appear only when there is a payload. Timeline gives plain Timeline, while Physical
// with start kind 5 gives Physical(MissingPlayer).
std::string debug_string(const RenderedServerAuthorityError& error) {
    std::string out(variant_name(error.kind()));
    if (!std::holds_alternative<std::monostate>(error.payload()))
        out += "(" + std::visit(PayloadDebug{}, error.payload()) + ")";
    return out;
}

}  // namespace drav_server::rendered
