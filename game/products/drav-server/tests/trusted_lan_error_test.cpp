// Every fixed text of the LAN server's errors, copied from the design's tables.

#include "drav_server/trusted_lan/error.h"

#include <gtest/gtest.h>

namespace trusted_lan_error_test {

namespace {

using namespace drav_server::trusted_lan;
using Cause = TrustedLanServerError::Cause;
using drav_server::ServerConfigurationPolicyError;
using PolicyKind = ServerConfigurationPolicyError::Kind;
using PubKind = TrustedLanLobbyPublisherError::Kind;
using RoundKind = TrustedLanRoundTransitionError::Kind;

TEST(TrustedLanErrors, OwnTexts) {
    const std::pair<TrustedLanServerError, const char*> rows[] = {
        {TrustedLanServerError::of(Cause::Configuration), "trusted LAN configuration is invalid"},
        {TrustedLanServerError::of(Cause::SourceAdmissionStorage),
         "source-admission storage allocation failed"},
        {TrustedLanServerError::of(Cause::RosterBound), "trusted LAN lobby roster is not bounded"},
        {TrustedLanServerError::of(Cause::EliminationHistory),
         "trusted LAN elimination history was lost"},
        {TrustedLanServerError::of(Cause::EliminationName),
         "trusted LAN elimination display name is invalid"},
        {TrustedLanServerError::of(Cause::EliminationImpact),
         "trusted LAN elimination destruction impact is invalid"},
        {TrustedLanServerError::of(Cause::RoundRestartFailed), "trusted LAN round restart failed"},
        {TrustedLanServerError::player_control(
             drav_runtime::RuntimePlayerControlError::OutsideRoster),
         "player control targets a ship outside the admitted roster"},
        {TrustedLanServerError::player_control(drav_runtime::RuntimePlayerControlError::StaleTick),
         "player control input tick is stale"},
        {TrustedLanServerError::player_control(
             drav_runtime::RuntimePlayerControlError::ConflictingReplay),
         "player control replays one tick with different controls"},
        {TrustedLanServerError::player_control(
             drav_runtime::RuntimePlayerControlError::Unavailable),
         "authoritative player-control world is unavailable"},
        {TrustedLanServerError::player_control(
             static_cast<drav_runtime::RuntimePlayerControlError>(9)),
         "authoritative player-control world is unavailable"},
        {TrustedLanServerError::lobby_lifecycle(OfficialLobbyError::ReadinessCounts),
         "official lobby readiness counts are invalid"},
        {TrustedLanServerError::lobby_lifecycle(OfficialLobbyError::TransitionForPhase),
         "official lobby transition is invalid for the current phase"},
        {TrustedLanServerError::lobby_lifecycle(OfficialLobbyError::SnapshotTickOverflow),
         "official lobby snapshot tick overflowed"},
        {TrustedLanServerError::log(drav_host_api::HostLogWriteError::from_host(
             drav_host_api::HostLogError::host_rejected(-4))),
         "trusted LAN log failed: HostRejected { status: -4 }"},
        {TrustedLanServerError::log(drav_host_api::HostLogWriteError::from_host(
             drav_host_api::HostLogError::unavailable())),
         "trusted LAN log failed: Unavailable"},
        {TrustedLanServerError::elimination_journal(
             drav_server::EliminationJournalError::sequence_exhausted()),
         "elimination sequence is exhausted"},
        {TrustedLanServerError::elimination_journal(drav_server::EliminationJournalError::event(
             drav_protocol::EliminationEventError::Relation)),
         "elimination relation conflicts with its identities"},
        {TrustedLanServerError::elimination_frame(
             drav_protocol::EliminationFrameError::NotContiguous),
         "elimination frame sequence is not contiguous"},
        {TrustedLanServerError::round_transition(
             TrustedLanRoundTransitionError::of(RoundKind::NoActiveMatch)),
         "trusted round requires an active match"},
        {TrustedLanServerError::round_transition(
             TrustedLanRoundTransitionError::of(RoundKind::PhysicalWorldMissing)),
         "trusted round did not materialize physical authority"},
        {TrustedLanServerError::server_configuration(
             ServerConfigurationPolicyError::of(PolicyKind::PlayersPerTeam)),
         "server roster is not representable"},
    };
    for (const auto& [error, text] : rows)
        EXPECT_EQ(to_string(error), text);
}

TEST(TrustedLanErrors, LobbyPublisherTexts) {
    const std::pair<TrustedLanLobbyPublisherError, const char*> rows[] = {
        {TrustedLanLobbyPublisherError::of(PubKind::NoActiveArena),
         "strategic replication requires an active arena"},
        {TrustedLanLobbyPublisherError::of(PubKind::NoPowerGridMatch),
         "strategic replication requires a power-grid match"},
        {TrustedLanLobbyPublisherError::of(PubKind::Roster), "trusted LAN lobby roster is invalid"},
        {TrustedLanLobbyPublisherError::of(PubKind::SlotName), "trusted LAN lobby name is invalid"},
        {TrustedLanLobbyPublisherError::of(PubKind::SideAssignment),
         "trusted LAN lobby and match side assignment differ"},
        {TrustedLanLobbyPublisherError::of(PubKind::Timeline),
         "trusted LAN lobby timeline is exhausted"},
        {TrustedLanLobbyPublisherError::of(PubKind::Chunk),
         "trusted LAN lobby chunk is unavailable"},
        {TrustedLanLobbyPublisherError::lobby_state(
             drav_protocol::LobbyStateValueError::RosterCapacity),
         "lobby roster capacity is invalid"},
        {TrustedLanLobbyPublisherError::log(drav_host_api::HostLogWriteError::from_host(
             drav_host_api::HostLogError::unavailable())),
         "trusted LAN lobby log failed: Unavailable"},
    };
    for (const auto& [error, text] : rows) {
        EXPECT_EQ(to_string(error), text);
        EXPECT_EQ(to_string(TrustedLanServerError::lobby_publisher(error)), text);
    }
}

TEST(TrustedLanErrors, SnapshotPublisherTexts) {
    using K = TrustedLanSnapshotPublisherError::Kind;
    EXPECT_EQ(to_string(TrustedLanSnapshotPublisherError(K::WorldChunk, {})),
              "trusted LAN world chunk is unavailable");
    EXPECT_EQ(to_string(TrustedLanSnapshotPublisherError(K::StrategicChunk, {})),
              "trusted LAN strategic chunk is unavailable");
    EXPECT_EQ(to_string(TrustedLanSnapshotPublisherError(
                  K::Log, drav_host_api::HostLogWriteError::from_host(
                              drav_host_api::HostLogError::host_rejected(2)))),
              "trusted LAN snapshot log failed: HostRejected { status: 2 }");
}

TEST(ServerConfigurationPolicy, TextsDebugFormsAndTryLocal) {
    const std::tuple<PolicyKind, const char*, const char*> rows[] = {
        {PolicyKind::IncompleteAdmission, "IncompleteAdmission",
         "Community configuration and map admission differ"},
        {PolicyKind::TickRate, "TickRate", "Community tick rate is not representable"},
        {PolicyKind::SnapshotRate, "SnapshotRate", "Community snapshot rate is not representable"},
        {PolicyKind::PlayersPerTeam, "PlayersPerTeam", "server roster is not representable"},
        {PolicyKind::ServerName, "ServerName", "Community server name is not representable"},
        {PolicyKind::Phase, "Phase", "server lifecycle phase is not representable"},
    };
    for (const auto& [kind, debug, text] : rows) {
        EXPECT_EQ(drav_server::server_configuration::debug_string(
                      ServerConfigurationPolicyError::of(kind)),
                  debug);
        EXPECT_EQ(
            drav_server::server_configuration::to_string(ServerConfigurationPolicyError::of(kind)),
            text);
    }
    const auto wrapped =
        ServerConfigurationPolicyError::configuration(drav_protocol::ServerConfigError::MapOffer);
    EXPECT_EQ(drav_server::server_configuration::to_string(wrapped), "server map offer is invalid");
    EXPECT_EQ(drav_server::server_configuration::debug_string(wrapped), "Configuration(MapOffer)");

    const drav_protocol::MapCompatibility compatibility{
        *drav_protocol::Sha256Digest::try_new(std::string(64, 'd')),
        1,
        1,
        *drav_protocol::ProtocolText<128>::try_new("c"),
        *drav_protocol::ProtocolText<128>::try_new("r"),
        *drav_protocol::ProtocolText<128>::try_new("g")};
    const auto offer = *drav_protocol::MapOffer::try_new(
        {*drav_protocol::Sha256Digest::try_new(std::string(64, 'a')),
         *drav_protocol::Sha256Digest::try_new(std::string(64, 'b')), 0, compatibility, 0,
         *drav_protocol::ProtocolText<128>::try_new("rift-crucible"),
         drav_protocol::MapTransferPolicy::Preinstalled, std::nullopt});
    const struct {
        std::uint8_t per_team;
        std::string name;
        std::optional<PolicyKind> error;
    } cases[] = {{0, "ok", PolicyKind::PlayersPerTeam},
                 {13, "", PolicyKind::PlayersPerTeam},
                 {1, "ok", std::nullopt},
                 {12, std::string(128, 'n'), std::nullopt},
                 {2, "", PolicyKind::ServerName},
                 {2, std::string(129, 'n'), PolicyKind::ServerName},
                 {2, " lead", PolicyKind::ServerName},
                 {2, "trail ", PolicyKind::ServerName},
                 {2, "a\tb", PolicyKind::ServerName},
                 {2,
                  "a\xc2\x85"
                  "b",
                  PolicyKind::ServerName}};
    for (const auto& c : cases) {
        const auto policy =
            drav_server::ServerConfigurationPolicy::try_local(c.name, c.per_team, offer);
        if (c.error) {
            ASSERT_FALSE(policy) << c.name;
            EXPECT_EQ(policy.error().kind(), *c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(policy) << c.name;
        EXPECT_EQ(policy->tick_rate, 30);
        EXPECT_EQ(policy->snapshot_rate, 20);
        EXPECT_EQ(policy->phase.as_str(), "lobby");
        EXPECT_FALSE(policy->ship_catalogue);
        EXPECT_EQ(policy->map_offer, offer);
    }
}

}  // namespace

namespace {

TEST(TrustedLanErrors, ShipSelectionTexts) {
    using drav_server::trusted_lan::ShipSelectionError;
    using Kind = ShipSelectionError::Kind;
    const auto roster = [](drav_runtime::ShipFrameSelectionError e) {
        auto error = ShipSelectionError::of(Kind::Roster);
        error.roster = e;
        return error;
    };
    auto physical = ShipSelectionError::of(Kind::PhysicalStart);
    physical.physical = drav_runtime::PhysicalShipWorldStartError::of(
        drav_runtime::PhysicalShipWorldStartErrorKind::Host);
    const std::pair<ShipSelectionError, const char*> rows[] = {
        {ShipSelectionError::of(Kind::AdmittedRosterSlot),
         "ship selection requires an admitted roster slot"},
        {ShipSelectionError::of(Kind::Frame), "ship selection requires an installed frame"},
        {ShipSelectionError::of(Kind::PhysicalAuthority),
         "ship selection did not materialize physical authority"},
        {roster(drav_runtime::ShipFrameSelectionError::RosterMaterialized),
         "ship selection requires an unmaterialized roster"},
        {roster(drav_runtime::ShipFrameSelectionError::FrameNotInstalled),
         "selected ship frame is not installed"},
        {roster(drav_runtime::ShipFrameSelectionError::NoAdmittedPlayer),
         "ship selection has no admitted player"},
        {physical, "native host rejected the physical ship world"},
    };
    for (const auto& [error, text] : rows) {
        EXPECT_EQ(drav_server::trusted_lan::ship_selection::to_string(error), text);
        // Wrapped in the server's error, the text stays the same.
        EXPECT_EQ(to_string(TrustedLanServerError::ship_selection(error)), text);
    }
}

}  // namespace

}  // namespace trusted_lan_error_test
