#pragma once
// The session's configuration that the server sends each admitted client, with the map it
// offers.

#include "drav_protocol/client_id.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/protocol_text.h"
#include "drav_protocol/ship_catalogue_identity.h"

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

namespace drav_protocol::server_config {

enum class ServerConfigError : std::uint8_t {
    TickRate,
    SnapshotRate,
    PlayersPerTeam,
    AssignedPlayer,
    EliminationEventPosition,
    MapOffer,
};

std::string_view to_string(ServerConfigError error) noexcept;
std::ostream& operator<<(std::ostream& out, ServerConfigError error);

enum class MapTransferPolicy : std::uint8_t { Preinstalled, LanHttpV1, Disabled };
enum class MapAdmission : std::uint8_t { Pending, Admitted, Rejected };

std::string_view to_wire(MapTransferPolicy policy) noexcept;
std::optional<MapTransferPolicy> transfer_policy_from_wire(std::string_view text) noexcept;
std::string_view to_wire(MapAdmission admission) noexcept;
std::optional<MapAdmission> admission_from_wire(std::string_view text) noexcept;

// Why a client could not use an offered map; None stands for no reason.
class MapStatusReason {
  public:
    enum Value : std::uint8_t {
        None,
        MissingPreinstalled,
        HashMismatch,
        Unsupported,
        TransferDisabled,
        ValidationFailed,
    };

    constexpr MapStatusReason(Value value) noexcept : value_(value) {}

    // Exactly one of the six wire texts.
    static std::optional<MapStatusReason> from_wire(std::string_view text) noexcept;
    std::string_view wire() const noexcept;
    constexpr Value value() const noexcept { return value_; }

    friend constexpr bool operator==(MapStatusReason, MapStatusReason) = default;

  private:
    Value value_;
};

// What a client's copy of the map must match.
struct MapCompatibility {
    Sha256Digest module_pack_set;
    std::uint32_t package_version;       // not 0 in a valid offer
    std::uint32_t arena_schema_version;  // not 0 in a valid offer
    ProtocolText<128> compiler_version;
    ProtocolText<128> ruleset_version;
    ProtocolText<128> generator_version;

    friend bool operator==(const MapCompatibility&, const MapCompatibility&) = default;
};

inline constexpr std::uint32_t kLargestMapPackage = 16777216;

// The terms under which an offered map's package may be fetched; the transfer half of an offer.
struct MapTransfer {
    std::uint32_t package_bytes = 0;  // 0: no package
    std::uint16_t content_port = 0;   // 0: no map-package server
    std::optional<Sha256Digest> package_digest;
    MapTransferPolicy transfer_policy = MapTransferPolicy::Preinstalled;

    // "preinstalled": nothing to fetch. "lan-http-v1": a package of 1 to 16 MiB with its digest
    // and a port. "disabled": no port, and either no package or a sized one with its digest.
    bool is_consistent() const noexcept;

    friend bool operator==(const MapTransfer&, const MapTransfer&) = default;
};

class MapOffer {
  public:
    struct Fields {
        Sha256Digest gameplay;
        Sha256Digest artifact;
        std::uint32_t package_bytes = 0;
        MapCompatibility compatibility;
        std::uint16_t content_port = 0;  // 0: none
        ProtocolText<128> arena_id;
        MapTransferPolicy transfer_policy = MapTransferPolicy::Preinstalled;
        std::optional<Sha256Digest> package_digest;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // Refuses an offer that breaks the offer rule with ServerConfigError::MapOffer.
    static std::expected<MapOffer, ServerConfigError> try_new(const Fields& fields) noexcept;
    static bool satisfies_offer_rule(const Fields& fields) noexcept;

    const Fields& fields() const noexcept { return fields_; }
    MapTransfer transfer() const noexcept;
    // Arena id, both digests and the whole compatibility.
    bool same_map_as(const MapOffer& other) const noexcept;

    friend bool operator==(const MapOffer&, const MapOffer&) = default;

  private:
    explicit MapOffer(const Fields& fields) noexcept : fields_(fields) {}

    Fields fields_;
};

class ServerConfig {
  public:
    struct Fields {
        MessageSequence sequence;
        std::uint16_t tick_rate;
        std::uint16_t snapshot_rate;
        std::uint8_t players_per_team;
        ClientId client_id;
        SessionToken session_token;
        std::optional<std::uint8_t> assigned_player;
        ProtocolText<128> server_name;  // default "Dravmark War"
        ProtocolText<32> phase;         // default "active"
        std::optional<MapOffer> map_offer;
        MapAdmission map_admission = MapAdmission::Pending;
        MapStatusReason map_admission_reason = MapStatusReason::None;
        std::int64_t elimination_epoch = 1;
        std::int64_t elimination_cursor = 0;
        std::optional<ShipCatalogueIdentity> ship_catalogue;
        HandshakeNonce handshake_nonce;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    static std::expected<ServerConfig, ServerConfigError> try_new(const Fields& fields) noexcept;

    const Fields& fields() const noexcept { return fields_; }
    // Same ship catalogue, session token, map offer and elimination epoch.
    bool shares_replication_epoch_with(const ServerConfig& other) const noexcept;

    friend bool operator==(const ServerConfig&, const ServerConfig&) = default;

  private:
    explicit ServerConfig(const Fields& fields) noexcept : fields_(fields) {}

    Fields fields_;
};

// One module pack a map requires, by its texts.
struct ModulePackView {
    std::string_view id;
    std::string_view version;
};

// The digest that names a set of module packs, the same on the server that offers a map and on
// the client that checks it: the packs sorted by id, then version (bytewise, a prefix first,
// duplicates kept), each written as id, 0x00, version, with 0x0A between packs. Nothing when
// memory for the sorted references cannot be had. `packs` itself is not reordered.
std::optional<Sha256Digest> module_pack_set_sha256(std::span<const ModulePackView> packs) noexcept;

ProtocolText<128> default_server_name() noexcept;
ProtocolText<32> default_phase() noexcept;

}  // namespace drav_protocol::server_config

namespace drav_protocol {
using server_config::kLargestMapPackage;
using server_config::MapAdmission;
using server_config::MapCompatibility;
using server_config::MapOffer;
using server_config::MapStatusReason;
using server_config::MapTransfer;
using server_config::MapTransferPolicy;
using server_config::module_pack_set_sha256;
using server_config::ModulePackView;
using server_config::ServerConfig;
using server_config::ServerConfigError;
}  // namespace drav_protocol
