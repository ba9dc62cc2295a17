/*
 * Builds the configuration policy of a local server from a name, a team size and a map offer, and
 * renders policy errors as sentences or as bare names. try_local checks the team size, then the
 * name, then the fixed phase text, and the first failure decides the error. Tick and snapshot
 * rates are constants there, not inputs.
 */
#include "drav_server/server_configuration_policy.h"

namespace drav_server::server_configuration {

std::string to_string(const ServerConfigurationPolicyError& error) {
    using Kind = ServerConfigurationPolicyError::Kind;
    switch (error.kind()) {
        case Kind::Configuration:
            // Configuration errors wrap one from the protocol, whose own text is used unchanged.
            return std::string(
                drav_protocol::server_config::to_string(error.configuration_error()));
        case Kind::IncompleteAdmission:
            return "Community configuration and map admission differ";
        case Kind::TickRate:
            return "Community tick rate is not representable";
        case Kind::SnapshotRate:
            return "Community snapshot rate is not representable";
        case Kind::PlayersPerTeam:
            return "server roster is not representable";
        case Kind::ServerName:
            return "Community server name is not representable";
        case Kind::Phase:
            return "server lifecycle phase is not representable";
    }
    // Reached only for a kind outside the cases above; the roster sentence doubles as the
    // fallback.
    return "server roster is not representable";
}

std::string debug_string(const ServerConfigurationPolicyError& error) {
    using Kind = ServerConfigurationPolicyError::Kind;
    switch (error.kind()) {
        case Kind::Configuration: {
            // Indexed by the numeric value of the protocol's error, so the order has to follow
            // that enum.
            static constexpr const char* kNames[] = {"TickRate",
                                                     "SnapshotRate",
                                                     "PlayersPerTeam",
                                                     "AssignedPlayer",
                                                     "EliminationEventPosition",
                                                     "MapOffer"};
            const auto index = static_cast<std::size_t>(error.configuration_error());
            // The bound keeps the lookup inside the six names, with MapOffer for any larger value;
            // index 3 gives "Configuration(AssignedPlayer)".
            return std::string("Configuration(") + (index < 6 ? kNames[index] : "MapOffer") + ")";
        }
        case Kind::IncompleteAdmission:
            return "IncompleteAdmission";
        case Kind::TickRate:
            return "TickRate";
        case Kind::SnapshotRate:
            return "SnapshotRate";
        case Kind::PlayersPerTeam:
            return "PlayersPerTeam";
        case Kind::ServerName:
            return "ServerName";
        case Kind::Phase:
            return "Phase";
    }
    return "PlayersPerTeam";
}

std::expected<ServerConfigurationPolicy, ServerConfigurationPolicyError>
ServerConfigurationPolicy::try_local(std::string_view server_name, std::uint8_t players_per_team,
                                     const drav_protocol::MapOffer& map_offer) noexcept {
    using Kind = ServerConfigurationPolicyError::Kind;
    // Both ends are valid: 1 and 12 pass, 0 and 13 are refused before the name is looked at.
    if (players_per_team < 1 || players_per_team > 12)
        return std::unexpected(ServerConfigurationPolicyError::of(Kind::PlayersPerTeam));
    const auto name = drav_protocol::ProtocolText<128>::try_new(server_name);
    if (!name) return std::unexpected(ServerConfigurationPolicyError::of(Kind::ServerName));
    // The literal goes through the same checked constructor as the name, so a refusal has its own
    // kind, Phase.
    const auto phase = drav_protocol::ProtocolText<32>::try_new("lobby");
    if (!phase) return std::unexpected(ServerConfigurationPolicyError::of(Kind::Phase));
    // The map offer is taken over without a check here, and the last member starts out empty.
    return ServerConfigurationPolicy{map_offer,        kLocalTickRate, kLocalSnapshotRate,
                                     players_per_team, *name,          *phase,
                                     std::nullopt};
}

}  // namespace drav_server::server_configuration
