#pragma once
// The fixed part of every "server-config" the hosted server sends: the offered map, the rates,
// the roster size, the server's name and phase text, and the ship catalogue identity once the
// authority knows it.

#include "drav_protocol/protocol_text.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/ship_catalogue_identity.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_server::server_configuration {

class ServerConfigurationPolicyError {
  public:
    enum class Kind : std::uint8_t {
        Configuration,
        IncompleteAdmission,
        TickRate,
        SnapshotRate,
        PlayersPerTeam,
        ServerName,
        Phase,
    };

    static constexpr ServerConfigurationPolicyError of(Kind kind) noexcept {
        return ServerConfigurationPolicyError(kind, drav_protocol::ServerConfigError::TickRate);
    }
    static constexpr ServerConfigurationPolicyError configuration(
        drav_protocol::ServerConfigError error) noexcept {
        return ServerConfigurationPolicyError(Kind::Configuration, error);
    }

    constexpr Kind kind() const noexcept { return kind_; }
    // Meaningful for Configuration only.
    constexpr drav_protocol::ServerConfigError configuration_error() const noexcept {
        return inner_;
    }

    friend constexpr bool operator==(const ServerConfigurationPolicyError&,
                                     const ServerConfigurationPolicyError&) = default;

  private:
    constexpr ServerConfigurationPolicyError(Kind kind,
                                             drav_protocol::ServerConfigError inner) noexcept
        : kind_(kind), inner_(inner) {}

    Kind kind_;
    drav_protocol::ServerConfigError inner_;
};

std::string to_string(const ServerConfigurationPolicyError& error);
// "PlayersPerTeam"; "Configuration(MapOffer)".
std::string debug_string(const ServerConfigurationPolicyError& error);

inline constexpr std::uint16_t kLocalTickRate = 30;
inline constexpr std::uint16_t kLocalSnapshotRate = 20;

struct ServerConfigurationPolicy {
    drav_protocol::MapOffer map_offer;
    std::uint16_t tick_rate = kLocalTickRate;
    std::uint16_t snapshot_rate = kLocalSnapshotRate;
    std::uint8_t players_per_team = 1;
    drav_protocol::ProtocolText<128> server_name;
    drav_protocol::ProtocolText<32> phase;
    std::optional<drav_protocol::ShipCatalogueIdentity> ship_catalogue;

    // Roster size, then name, then the phase text; the offer was validated by its builder.
    static std::expected<ServerConfigurationPolicy, ServerConfigurationPolicyError> try_local(
        std::string_view server_name, std::uint8_t players_per_team,
        const drav_protocol::MapOffer& map_offer) noexcept;

    friend bool operator==(const ServerConfigurationPolicy&,
                           const ServerConfigurationPolicy&) = default;
};

}  // namespace drav_server::server_configuration

namespace drav_server {
using server_configuration::ServerConfigurationPolicy;
using server_configuration::ServerConfigurationPolicyError;
}  // namespace drav_server
