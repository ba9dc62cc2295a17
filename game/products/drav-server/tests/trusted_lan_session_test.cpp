// LAN server records, handshakes, map admission, lobby commands and input ingest, driven
// through the handlers with answers decoded by the codecs.

#include "drav_core/hex.h"
#include "trusted_lan_fixture.h"

#include <algorithm>

namespace trusted_lan_session_test {

namespace {

using namespace drav_lan_server_test;
using drav_protocol::MapStatusKind;
using drav_protocol::MapStatusReason;
using drav_protocol::SessionResetReason;

TEST(TrustedLanServerRecords, ConstructionAndTheLocalPeer) {
    drav_lan_test::FakeDatagramTransport random;
    const auto policy =
        *drav_server::ServerConfigurationPolicy::try_local("Dravmark LAN", 2, offer());
    // Transport and policy are the same as in the accepted calls below, so the zero alone causes
    // the refusal.
    const auto refused = TrustedLanServerRuntime::try_new(random, policy, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()), "trusted LAN configuration is invalid");

    auto a = TrustedLanServerRuntime::try_new(random, policy, 47070);
    auto b = TrustedLanServerRuntime::try_new(random, policy, 47070);
    ASSERT_TRUE(a && b);
    // An id is the four characters "lan-" followed by 16 hexadecimal digits, 20 in all.
    for (const auto* s : {&*a, &*b}) {
        const auto id = s->server_id.as_str();
        EXPECT_EQ(id.size(), 20u);
        EXPECT_EQ(id.substr(0, 4), "lan-");
        EXPECT_TRUE(drav_core::hex::is_text(id.substr(4), 16)) << id;
    }
    // Both servers were built from equal arguments, so the difference can come only from the
    // random part of the id.
    EXPECT_NE(a->server_id, b->server_id);

    // A name of 33 characters is one over the limit of 32 that handshake names are cut to. Here it
    // is refused instead of cut, and no peer is left behind.
    EXPECT_EQ(to_string(a->install_rendered_local_peer(random, std::string(33, 'n')).error()),
              "trusted LAN configuration is invalid");
    EXPECT_FALSE(a->local_peer);
    ASSERT_TRUE(a->install_rendered_local_peer(random, "Host"));
    // A copy, so that the second install can be shown to leave the name and the token as they
    // were.
    const auto first = *a->local_peer;
    EXPECT_EQ(to_string(a->install_rendered_local_peer(random, "Other").error()),
              "trusted LAN configuration is invalid");
    EXPECT_EQ(a->local_peer->display_name.as_str(), "Host");
    EXPECT_EQ(a->local_peer->session_token, first.session_token);
    EXPECT_NE(first.session_token.as_str(), first.client_nonce.as_str());
    // The local peer takes identity 0, which is why the first remote client on a server with a
    // local peer gets 1.
    EXPECT_EQ(first.player.value, 0);
    EXPECT_EQ(first.elimination_epoch, 1u);

    // With the random source failing no server can be made, and the cause is Network, unlike the
    // configuration error for bad arguments.
    random.fail_random(true);
    const auto no_random = TrustedLanServerRuntime::try_new(random, policy, 47070);
    ASSERT_FALSE(no_random);
    EXPECT_EQ(no_random.error().cause(), TrustedLanServerError::Cause::Network);
}

TEST(TrustedLanServerRecords, TeamPreferences) {
    // Letter case is ignored, but otherwise the text must match exactly: a blank in place of the
    // hyphen, a trailing blank, an empty text and a stray byte give no preference rather than an
    // error.
    const struct {
        const char* text;
        std::optional<TrustedLanTeam> team;
    } rows[] = {{"a", TrustedLanTeam::A},        {"TEAM-A", TrustedLanTeam::A},
                {"Friendly", TrustedLanTeam::A}, {"b", TrustedLanTeam::B},
                {"team-b", TrustedLanTeam::B},   {"ENEMY", TrustedLanTeam::B},
                {"team a", std::nullopt},        {"", std::nullopt},
                {"\xff", std::nullopt},          {"friendly ", std::nullopt}};
    for (const auto& row : rows)
        EXPECT_EQ(TrustedLanTeamPreference::from_preference(row.text), row.team) << row.text;
}

TEST(TrustedLanHandshake, RefusedHandshakesGetTheirResetWithTheNonceAndNoSession) {
    struct Row {
        const char* name;
        // A lambda without captures converts to a plain function pointer, so each row can carry
        // its own edit.
        void (*edit)(drav_protocol::TrustedHandshake&);
        SessionResetReason reason;
    };
    // Each row spoils one field of a handshake that is otherwise acceptable, so the reason in the
    // reset can be traced to that field.
    const Row rows[] = {
        {"protocol 18", [](drav_protocol::TrustedHandshake& h) { h.protocol_version = 18; },
         SessionResetReason::ProtocolMismatch},
        {"build id one character off",
         [](drav_protocol::TrustedHandshake& h) {
             h.build_id = *drav_protocol::ProtocolText<64>::try_new("drav-alpha-0.1.7-p19");
         },
         SessionResetReason::BuildMismatch},
        {"catalogue the server has not",
         [](drav_protocol::TrustedHandshake& h) {
             // The first byte is 1 and the other eleven are zero; what matters is that the
             // identity made from them differs from the server's.
             const std::array<std::uint8_t, 12> sc{1};
             h.ship_catalogue = drav_protocol::ShipCatalogueIdentity::from_artifacts(sc);
         },
         SessionResetReason::BuildMismatch},
        {"unknown reconnect token",
         [](drav_protocol::TrustedHandshake& h) { h.reconnect_token = nonce(0xdead); },
         SessionResetReason::UnknownOrExpiredIdentity},
    };
    // One server serves all the rows, because the reset sequence is expected to run on from one
    // endpoint to the next.
    LanServer lan;
    std::uint32_t expected_sequence = 1;
    unsigned n = 1;
    for (const auto& row : rows) {
        // Client n sends nonce 100 + n, so client 1 uses 101 and a reset carrying another client's
        // nonce would be noticed.
        auto h = handshake(100 + n);
        row.edit(h);
        ASSERT_TRUE(lan.server.handle_handshake(lan.host, LanServer::client(n), h)) << row.name;
        const auto resets = lan.resets();
        ASSERT_EQ(resets.size(), 1u) << row.name;
        EXPECT_EQ(resets[0].fields().reason, row.reason) << row.name;
        // The nonce is returned so that the client can tie the reset to the handshake it sent.
        EXPECT_EQ(resets[0].fields().handshake_nonce, nonce(100 + n)) << row.name;
        // Successive resets count 1, 2, 3 ... across endpoints.
        EXPECT_EQ(resets[0].fields().sequence.value(), expected_sequence++) << row.name;
        // The log uses the reason's wire text, the same spelling that other peers would see.
        EXPECT_TRUE(lan.log.contains(std::string("[network] session reset sent reason=") +
                                     std::string(row.reason.wire())))
            << row.name;
        ++n;
    }
    EXPECT_TRUE(lan.server.sessions.empty());
}

TEST(TrustedLanHandshake, TheFirstClientIsClientOneAndGetsItsConfiguration) {
    LanServer lan;
    lan.join(1);
    ASSERT_EQ(lan.server.sessions.size(), 1u);
    const auto& s = lan.server.sessions[0];
    EXPECT_EQ(s.client_id.as_str(), "client-1");
    EXPECT_EQ(s.display_name.as_str(), "Client1");
    // Comparing the whole log also proves that nothing else was written while joining.
    EXPECT_EQ(lan.log.messages(),
              std::vector<std::string>{"[network] handshake accepted client=client-1 "
                                       "displayName=Client1 serverPlayersPerTeam=2"});
    const auto configs = lan.configs_to(LanServer::client(1));
    ASSERT_EQ(configs.size(), 1u);
    const auto& f = configs[0].fields();
    EXPECT_EQ(f.handshake_nonce, nonce(1));
    EXPECT_EQ(f.sequence.value(), 1u);
    EXPECT_EQ(f.client_id.as_str(), "client-1");
    EXPECT_EQ(f.session_token, s.session_token);
    EXPECT_EQ(f.players_per_team, 2);
    EXPECT_EQ(f.tick_rate, 30);
    EXPECT_EQ(f.snapshot_rate, 20);
    // No player is assigned yet: identities are given out at map admission, and this client has
    // still to report on its map.
    EXPECT_FALSE(f.assigned_player);
    EXPECT_EQ(f.map_offer, offer());
    EXPECT_EQ(f.map_admission, drav_protocol::MapAdmission::Pending);
    EXPECT_EQ(f.server_name.as_str(), "Dravmark LAN");
    EXPECT_EQ(f.phase.as_str(), "lobby");
}

TEST(TrustedLanHandshake, DisplayNames) {
    // The outer blanks are trimmed, the two bytes of the accented letter become one underscore and
    // so does the exclamation mark. A name with nothing left falls back to the client's number,
    // and 40 letters are cut to 32. Dot, hyphen and underscore stay as they are.
    const struct {
        const char* requested;
        const char* name;
    } rows[] = {
        {"  Ace \xc3\xa9 pilot!  ", "Ace _ pilot_"},
        {" \t ", "Client1"},
        {"abcdefghijabcdefghijabcdefghijabcdefghij", "abcdefghijabcdefghijabcdefghijab"},
        {"x.y-z_w", "x.y-z_w"},
    };
    for (const auto& row : rows) {
        // A fresh server for each row keeps the client number at 1, which the fallback name
        // depends on.
        LanServer lan;
        auto h = handshake(1);
        h.requested_session = drav_protocol::RequestedSession::try_new(row.requested);
        ASSERT_TRUE(lan.server.handle_handshake(lan.host, LanServer::client(1), h))
            << row.requested;
        ASSERT_EQ(lan.server.sessions.size(), 1u);
        EXPECT_EQ(lan.server.sessions[0].display_name.as_str(), row.name) << row.requested;
    }
}

TEST(TrustedLanHandshake, ANameCutOnABlankRefusesThatHandshakeAloneAndDrawsNothing) {
    LanServer lan;
    auto h = handshake(1);
    // 31 letters, a blank, then more: the cut at 32 characters ends on the blank.
    h.requested_session = drav_protocol::RequestedSession::try_new(std::string(31, 'q') + " tail");
    // The name has 36 characters and no outer blanks before the cut, and it is not trimmed again
    // afterwards. The 32 characters left therefore end in a blank, and the handshake fails with an
    // error to the caller instead of a reset to the client.
    const auto refused = lan.server.handle_handshake(lan.host, LanServer::client(1), h);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().cause(), TrustedLanServerError::Cause::Protocol);
    EXPECT_TRUE(lan.server.sessions.empty());
    EXPECT_TRUE(lan.transport.sent().empty());
    // No client number was used up.
    lan.join(2);
    // The second client becomes client-1, so the failed handshake must have been turned away
    // before a number was drawn.
    EXPECT_EQ(lan.server.sessions[0].client_id.as_str(), "client-1");
}

TEST(TrustedLanHandshake, ExistingEndpoints) {
    LanServer lan;
    lan.join(1);
    (void)lan.transport.take_sent();
    // The same handshake again: the configuration again, under the next outbound sequence.
    ASSERT_TRUE(lan.server.handle_handshake(lan.host, LanServer::client(1), handshake(1)));
    // A repeat with the same nonce and sequence is treated as a client that missed its answer, so
    // it is answered again and opens no second session.
    const auto again = lan.configs_to(LanServer::client(1));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].fields().sequence.value(), 2u);
    // A new sequence without the token proves nothing.
    ASSERT_TRUE(lan.server.handle_handshake(lan.host, LanServer::client(1), handshake(1, 5)));
    auto resets = lan.resets();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].fields().reason, SessionResetReason::UnknownOrExpiredIdentity);
    // The refused handshake leaves the existing session in place; otherwise a sender without the
    // token could end it.
    EXPECT_EQ(lan.server.sessions.size(), 1u);
    // With the token it is accepted and the sequence rises.
    auto proven = handshake(9, 6);
    // The reconnect token is the session token's text held in the nonce type, hence the
    // conversion.
    proven.reconnect_token =
        *drav_protocol::HandshakeNonce::try_new(lan.server.sessions[0].session_token.as_str());
    ASSERT_TRUE(lan.server.handle_handshake(lan.host, LanServer::client(1), proven));
    EXPECT_EQ(lan.configs_to(LanServer::client(1)).size(), 1u);
    // The sequence follows the accepted handshake, 6, and not the refused one, which carried 5.
    EXPECT_EQ(lan.server.sessions[0].highest_client_sequence, 6u);
    // The session keeps the nonce it was opened with although the proven handshake carried nonce
    // 9. Resets sent when the sessions are closed rely on that first nonce.
    EXPECT_EQ(lan.server.sessions[0].client_nonce, nonce(1));
}

TEST(TrustedLanHandshake, AFullServerAndTheResetPacing) {
    LanServer lan;
    for (unsigned n = 1; n <= 24; ++n)
        lan.join(n);
    // One session becomes a lease: 23 sessions and 1 lease.
    auto lease = lan.server.sessions.back();
    // The session is copied before it is popped, since the reference from back() would not outlive
    // the removal.
    lan.server.sessions.pop_back();
    // A lease still holds its place: 23 sessions and 1 lease make 24, and the server counts as
    // full.
    lan.server.leases.push_back({lease, 0.0f});
    (void)lan.transport.take_sent();
    const auto stranger = LanServer::client(200);
    // The pacing lives in the admission table, as the receive pass fills it.
    ASSERT_EQ(lan.server.limiter.admit(stranger, lan.clock.now()), AdmissionOutcome::Admitted);
    ASSERT_TRUE(lan.server.handle_handshake(lan.host, stranger, handshake(200)));
    auto resets = lan.resets();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].fields().reason, SessionResetReason::ServerFull);
    // The same source again within the second: suppressed and counted.
    lan.clock.advance(999'000'000);
    // Only 0.999 seconds have passed since the first reset, so this one is held back, but the
    // handler still succeeds.
    ASSERT_TRUE(lan.server.handle_handshake(lan.host, stranger, handshake(200, 2)));
    EXPECT_TRUE(lan.resets().empty());
    EXPECT_EQ(lan.server.statistics.suppressed_resets, 1u);
    // This completes exactly one second since the reset that was sent. The suppressed try must not
    // restart the wait, or the next handshake would stay unanswered too.
    lan.clock.advance(1'000'000);
    ASSERT_TRUE(lan.server.handle_handshake(lan.host, stranger, handshake(200, 3)));
    EXPECT_EQ(lan.resets().size(), 1u);
}

TEST(TrustedLanHandshake, AReconnectTokenRestoresTheLeaseOnlyWithANewerSequence) {
    LanServer lan;
    const auto index = lan.admit(7);
    // A copy, because the sessions are cleared next and the lease and the later comparisons need
    // its values.
    auto session = lan.server.sessions[index];
    lan.server.sessions.clear();
    // The lease is stored without queued input, so frames from before the absence cannot be played
    // after the return.
    session.input.clear();
    lan.server.leases.push_back({session, 3.0f});
    lan.log.clear();
    (void)lan.transport.take_sent();
    // The sequence equals the highest one already seen, so even with the right token this looks
    // like a replay. It is dropped without an answer and the lease stays.
    auto h = handshake(77, session.highest_client_sequence);
    h.reconnect_token = *drav_protocol::HandshakeNonce::try_new(session.session_token.as_str());
    ASSERT_TRUE(lan.server.handle_handshake(lan.host, LanServer::client(8), h));
    EXPECT_TRUE(lan.transport.take_sent().empty());
    EXPECT_EQ(lan.server.leases.size(), 1u);
    // One above the highest sequence is the smallest step that counts as newer.
    h.sequence = *MessageSequence::try_new(session.highest_client_sequence + 1);
    ASSERT_TRUE(lan.server.handle_handshake(lan.host, LanServer::client(8), h));
    ASSERT_TRUE(lan.server.leases.empty());
    ASSERT_EQ(lan.server.sessions.size(), 1u);
    const auto& back = lan.server.sessions[0];
    EXPECT_EQ(back.player, session.player);
    EXPECT_EQ(back.client_id, session.client_id);
    EXPECT_EQ(back.display_name, session.display_name);
    // The session moves to the address the handshake came from; it was opened by client 7 and
    // comes back as client 8.
    EXPECT_EQ(back.endpoint, LanServer::client(8));
    EXPECT_TRUE(back.restored_from_lease);
    // The player is kept, but the map has to be verified again before the session can play.
    EXPECT_EQ(back.map_admission, MapAdmissionState::Pending);
    // The raised generation sets the restored session apart from its state before the absence.
    EXPECT_EQ(back.generation, session.generation + 1);
    EXPECT_EQ(lan.log.messages(),
              std::vector<std::string>{
                  "[network] reconnect pending map verification client=client-1 player=" +
                  std::to_string(session.player->value)});
    EXPECT_EQ(lan.configs_to(LanServer::client(8)).size(), 1u);
}

// Where a session's map admission places it in the elimination journal: a new session after what
// was recorded before it played, one back from its lease where it left off (what it had not
// acknowledged is still due), unless the journal has begun another epoch since.
TEST(TrustedLanHandshake, TheMapAdmissionPlacesTheSessionInTheEliminationJournal) {
    // Each row gives a path to map admission and the journal position expected after it.
    struct Row {
        const char* name;
        bool leased;            // admitted, then away on a lease while two were recorded
        bool epoch_begun_away;  // and the journal began its next epoch, recording one more
        // The last elimination the session counts as having received: 2 skips both recorded ones,
        // 0 leaves both due.
        std::uint64_t cursor;
    };
    const Row rows[] = {
        {"a new session starts at the journal's end", false, false, 2},
        {"a session back from its lease keeps its place", true, false, 0},
        {"a session back after a new epoch starts at its end", true, true, 1},
    };
    // Appends an elimination without an attacker. The entries are alike because the test looks at
    // their number and epoch, not at their content.
    const auto record = [](LanServer& lan) {
        drav_server::EliminationRecord entry{
            .server_tick = 40,
            .impact = std::nullopt,
            .seed = 7,
            .attacker = std::nullopt,
            .attacker_name = std::nullopt,
            .relation = drav_protocol::EliminationRelation::Unattributed,
            .weapon = drav_protocol::EliminationWeapon::Plasma,
            .victim = PlayerId{3},
            .victim_name = *drav_protocol::ProtocolText<64>::try_new("Bot 3")};
        ASSERT_TRUE(lan.server.journal.record(entry));
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LanServer lan;
        std::size_t index = 0;
        // The joining handshake used sequence 1, so a new client's map status carries 2.
        std::uint32_t sequence = 2;
        if (!row.leased) {
            record(lan);
            record(lan);
            index = lan.join(1);
        } else {
            const auto admitted = lan.admit(1);
            // The journal is still empty at this admission, so the place is 0, which is also what
            // the session must return to.
            ASSERT_EQ(lan.server.sessions[admitted].elimination_cursor, 0u);
            record(lan);
            record(lan);
            auto away = lan.server.sessions[admitted];
            lan.server.sessions.clear();
            lan.server.leases.push_back({away, 1.0f});
            if (row.epoch_begun_away) {
                (void)lan.server.journal.prepare_arena_transition();
                // The new epoch numbers from the start again, so with one entry its end is 1. The
                // old cursor of 0 belongs to the earlier epoch and cannot be carried over.
                record(lan);
            }
            // The lease yields only to a sequence above the highest one seen before the absence.
            sequence = away.highest_client_sequence + 1;
            auto back = handshake(2, sequence);
            back.reconnect_token =
                *drav_protocol::HandshakeNonce::try_new(away.session_token.as_str());
            ASSERT_TRUE(lan.server.handle_handshake(lan.host, LanServer::client(1), back));
            ASSERT_EQ(lan.server.sessions.size(), 1u);
            ASSERT_TRUE(lan.server.sessions[0].restored_from_lease);
            // The handshake has used its number up, so the map status sent next needs the
            // following one.
            ++sequence;
        }
        ASSERT_TRUE(lan.server.handle_control(lan.host, lan.runtime, LanServer::client(1),
                                              lan.map_status(index, sequence)));
        const auto& session = lan.server.sessions[index];
        ASSERT_TRUE(session.playing());
        // A cursor means something only together with its epoch, so both are checked.
        EXPECT_EQ(session.elimination_epoch, lan.server.journal.epoch());
        EXPECT_EQ(session.elimination_cursor, row.cursor);
        // The configuration that answers the admission carries the same place.
        const auto configs = lan.configs_to(LanServer::client(1));
        ASSERT_FALSE(configs.empty());
        // The packet's fields are widened to the journal's 64-bit type so that the comparison does
        // not mix integer types.
        EXPECT_EQ(static_cast<std::uint64_t>(configs.back().fields().elimination_epoch),
                  lan.server.journal.epoch());
        EXPECT_EQ(static_cast<std::uint64_t>(configs.back().fields().elimination_cursor),
                  row.cursor);
    }
}

TEST(TrustedLanHandshake, ClosingTheSessionsResetsEachUnderTheNonceThatOpenedIt) {
    LanServer lan;
    // The sessions differ on purpose: client 1 is admitted and client 2 has only joined, and both
    // must be told.
    lan.admit(1);
    lan.join(2);
    lan.admit(3);
    // A silent session gone to a lease hears nothing: it no longer listens.
    auto lease = lan.server.sessions.back();
    lan.server.sessions.pop_back();
    lan.server.leases.push_back({lease, 0.0f});
    (void)lan.transport.take_sent();
    lan.log.clear();

    lan.server.close_sessions(lan.host);
    const auto sent = lan.transport.take_sent();
    // Three clients connected, but the third is on a lease, so two resets go out.
    ASSERT_EQ(sent.size(), 2u);
    for (unsigned n = 1; n <= 2; ++n) {
        const auto& datagram = sent[n - 1];
        EXPECT_EQ(datagram.destination, LanServer::client(n)) << n;
        const auto reset = drav_protocol::SessionResetPacketCodec::decode(datagram.payload);
        ASSERT_TRUE(reset) << n;
        // The nonce is the one from the client's own handshake, by which it can recognise the
        // reset as meant for it.
        EXPECT_EQ(reset->fields().handshake_nonce, nonce(n)) << n;
        EXPECT_EQ(reset->fields().reason, SessionResetReason::UnknownOrExpiredIdentity) << n;
        // The resets share one running sequence, so the first client gets 1 and the second 2.
        EXPECT_EQ(reset->fields().sequence.value(), n) << n;
    }
    EXPECT_EQ(lan.log.messages(),
              std::vector<std::string>{
                  "[network] sessions closed count=2 reason=UNKNOWN_OR_EXPIRED_IDENTITY"});

    // With nobody joined there is nothing to send or say.
    LanServer empty;
    empty.server.close_sessions(empty.host);
    EXPECT_TRUE(empty.transport.take_sent().empty());
    EXPECT_TRUE(empty.log.messages().empty());
}

TEST(TrustedLanControl, MapStatusVerdicts) {
    struct Row {
        const char* name;
        MapStatusKind kind;
        MapStatusReason reason;
        // The letter from which the reported gameplay digest is built: 'a' matches the offer and
        // 'e' does not.
        char gameplay;
        MapAdmissionState admission;
        MapStatusReason verdict;
    };
    // The client's word is not enough: a verified status with another digest is rejected as a
    // mismatch. A stated failure reason is passed on, and a refusal without one is given
    // HashMismatch, so that a rejection does not go out with the reason None.
    const Row rows[] = {
        {"verified", MapStatusKind::Verified, MapStatusReason::None, 'a',
         MapAdmissionState::Admitted, MapStatusReason::None},
        {"verified another map", MapStatusKind::Verified, MapStatusReason::None, 'e',
         MapAdmissionState::Rejected, MapStatusReason::HashMismatch},
        {"failed, missing", MapStatusKind::Failed, MapStatusReason::MissingPreinstalled, 'a',
         MapAdmissionState::Rejected, MapStatusReason::MissingPreinstalled},
        {"declined without reason", MapStatusKind::Declined, MapStatusReason::None, 'a',
         MapAdmissionState::Rejected, MapStatusReason::HashMismatch},
    };
    for (const auto& row : rows) {
        LanServer lan;
        const auto index = lan.join(1);
        // Set by hand to show that a map status withdraws readiness whatever its verdict, even
        // when the map is admitted.
        lan.server.sessions[index].ready = true;
        (void)lan.transport.take_sent();
        ASSERT_TRUE(lan.server.handle_control(
            lan.host, lan.runtime, LanServer::client(1),
            lan.map_status(index, 2, row.kind, row.reason, row.gameplay)));
        const auto& s = lan.server.sessions[index];
        EXPECT_EQ(s.map_admission, row.admission) << row.name;
        EXPECT_EQ(s.map_reason, row.verdict) << row.name;
        EXPECT_FALSE(s.ready) << row.name;
        const auto configs = lan.configs_to(LanServer::client(1));
        // The verdict is sent back in a single new configuration; the one from joining was taken
        // out before.
        ASSERT_EQ(configs.size(), 1u) << row.name;
        EXPECT_EQ(configs[0].fields().map_admission_reason, row.verdict) << row.name;
    }
}

TEST(TrustedLanControl, AdmissionAssignsTheFirstFreeIdentityAndLogsIt) {
    LanServer lan(2, /*local_peer=*/true);
    lan.admit(1);
    // The local peer holds 0, so the first free identity is 1. With two players per team, 0 and 1
    // form team A and 2 and 3 form team B.
    EXPECT_EQ(lan.log.messages().back(), "[network] assigned client-1 to team A (playerId=1)");
    EXPECT_EQ(lan.log.messages()[1],
              "[network] map admitted client=client-1 arena=rift-crucible artifact=" +
                  std::string(64, 'b') + " gameplay=" + std::string(64, 'a'));
    const auto configs = lan.configs_to(LanServer::client(1));
    ASSERT_FALSE(configs.empty());
    EXPECT_EQ(configs.back().fields().assigned_player, 1);
    // Repeating it writes no admission lines but still un-readies and answers.
    lan.server.sessions[0].ready = true;
    const auto lines = lan.log.lines().size();
    // Sequence 3 is new, so this is handled as a fresh message and not dropped as stale; only the
    // admission itself is old news.
    ASSERT_TRUE(lan.server.handle_control(lan.host, lan.runtime, LanServer::client(1),
                                          lan.map_status(0, 3)));
    EXPECT_EQ(lan.log.lines().size(), lines);
    EXPECT_FALSE(lan.server.sessions[0].ready);
    EXPECT_EQ(lan.configs_to(LanServer::client(1)).size(), 1u);
}

TEST(TrustedLanControl, TeamPreferencesAtAdmission) {
    LanServer lan(2, /*local_peer=*/true);  // the peer holds 0
    lan.admit(1);                           // 1
    lan.admit(2);                           // 2 (team B)
    auto h = handshake(3);
    // Team A is already full with the local peer and client 1, so the preference cannot be met.
    h.preferred_team = drav_protocol::ProtocolText<32>::try_new("team-a");
    ASSERT_TRUE(lan.server.handle_handshake(lan.host, LanServer::client(3), h));
    ASSERT_TRUE(lan.server.handle_control(lan.host, lan.runtime, LanServer::client(3),
                                          lan.map_status(2, 2)));
    // A preference is a wish and not a condition: the client gets the last free place, in team B,
    // instead of being refused.
    EXPECT_EQ(lan.server.sessions[2].player, PlayerId{3});
    EXPECT_EQ(lan.log.messages().back(), "[network] assigned client-3 to team B (playerId=3)");
    lan.join(4);
    ASSERT_TRUE(lan.server.handle_control(lan.host, lan.runtime, LanServer::client(4),
                                          lan.map_status(3, 2)));
    // The map itself was verified, but all four identities are taken, so the admission ends as
    // ValidationFailed and no player is assigned.
    EXPECT_EQ(lan.server.sessions[3].map_admission, MapAdmissionState::Rejected);
    EXPECT_EQ(lan.server.sessions[3].map_reason, MapStatusReason::ValidationFailed);
    EXPECT_FALSE(lan.server.sessions[3].player);

    LanServer enemy(2);
    auto e = handshake(1);
    e.preferred_team = drav_protocol::ProtocolText<32>::try_new("ENEMY");
    ASSERT_TRUE(enemy.server.handle_handshake(enemy.host, LanServer::client(1), e));
    ASSERT_TRUE(enemy.server.handle_control(enemy.host, enemy.runtime, LanServer::client(1),
                                            enemy.map_status(0, 2)));
    // The server is empty and 0 is free, yet the preference is followed and the first identity of
    // team B, 2, is given.
    EXPECT_EQ(enemy.server.sessions[0].player, PlayerId{2});
}

// The header is built from session 0, so a test using this helper needs its client to be the first
// session.
drav_protocol::ClientControlPacket lobby_command(const LanServer& lan, std::uint32_t sequence,
                                                 std::optional<bool> ready,
                                                 const char* team = nullptr) {
    drav_protocol::ClientControlPacket::LobbyCommand command{lan.header(0, sequence), ready,
                                                             std::nullopt, false};
    // A null team leaves the preference unset, so the command changes readiness alone.
    if (team) command.preferred_team = drav_protocol::ProtocolText<32>::try_new(team);
    return {command};
}

TEST(TrustedLanControl, LobbyCommandSequencesTeamsAndReadiness) {
    LanServer lan;
    lan.admit(1);
    const auto c = LanServer::client(1);
    // The first lobby command is taken whatever its sequence; then serial numbers wrap.
    ASSERT_TRUE(
        lan.server.handle_control(lan.host, lan.runtime, c, lobby_command(lan, 4294967295u, true)));
    EXPECT_TRUE(lan.server.sessions[0].ready);
    EXPECT_EQ(lan.log.messages().back(), "[lobby] client-1 ready=true");
    // Sequence 1 comes after 4294967295, the largest 32-bit value: counted with wraparound it is
    // two steps ahead. A plain comparison would throw it away as old.
    ASSERT_TRUE(lan.server.handle_control(lan.host, lan.runtime, c, lobby_command(lan, 1, false)));
    EXPECT_FALSE(lan.server.sessions[0].ready);
    EXPECT_EQ(lan.log.messages().back(), "[lobby] client-1 ready=false");
    ASSERT_TRUE(lan.server.handle_control(lan.host, lan.runtime, c, lobby_command(lan, 7, true)));
    // Kept to show that the stale command raises the stale counter and not this one.
    const auto accepted = lan.server.statistics.accepted_client_messages;
    // Sequence 5 arrives after 7 and is dropped whole, so the readiness it would have withdrawn
    // stays.
    ASSERT_TRUE(lan.server.handle_control(lan.host, lan.runtime, c, lobby_command(lan, 5, false)));
    EXPECT_EQ(lan.server.statistics.stale_client_messages, 1u);
    EXPECT_EQ(lan.server.statistics.accepted_client_messages, accepted);
    EXPECT_TRUE(lan.server.sessions[0].ready);
    // A switch to team B.
    const auto generation = lan.server.sessions[0].generation;
    ASSERT_TRUE(
        lan.server.handle_control(lan.host, lan.runtime, c, lobby_command(lan, 8, true, "Team-B")));
    // Team B is empty, so the switch gives its first identity, 2, in place of the one from
    // admission.
    EXPECT_EQ(lan.server.sessions[0].player, PlayerId{2});
    // The changed player raises the generation, which sets the session apart from its state under
    // the old identity.
    EXPECT_GT(lan.server.sessions[0].generation, generation);
    EXPECT_TRUE(lan.log.contains("[lobby] client-1 switched team=team-b playerId=2"));
    EXPECT_TRUE(lan.server.sessions[0].ready);  // the same message's ready comes after the switch
    // Outside the lobby the switch is ignored while ready still applies.
    lan.server.lifecycle.phase = OfficialLobbyPhase::Countdown;
    ASSERT_TRUE(
        lan.server.handle_control(lan.host, lan.runtime, c, lobby_command(lan, 9, false, "a")));
    // The command asks for team A during the countdown: the identity stays 2, while the ready flag
    // in the same command is still obeyed.
    EXPECT_EQ(lan.server.sessions[0].player, PlayerId{2});
    EXPECT_FALSE(lan.server.sessions[0].ready);
}

TEST(TrustedLanControl, ControlFromAnUnknownEndpointAndAnAckBeyondTheJournalAreUnmatched) {
    LanServer lan;
    lan.admit(1);
    // A value other than zero, so that it is visible whether a message counts as a sign of life.
    lan.server.sessions[0].silence_timer = 2.0f;
    const drav_protocol::ClientControlPacket heartbeat{
        drav_protocol::ClientControlPacket::Heartbeat{lan.header(0, 9)}};
    // The header belongs to session 0 but the sender is client 9. The session is found by
    // endpoint, so a copied header does not keep another client's session alive.
    ASSERT_TRUE(lan.server.handle_control(lan.host, lan.runtime, LanServer::client(9), heartbeat));
    EXPECT_EQ(lan.server.statistics.unrecognized, 1u);
    EXPECT_EQ(lan.server.sessions[0].silence_timer, 2.0f);
    // Acknowledges elimination 1 of epoch 1 while the journal is still empty.
    const auto ack =
        drav_protocol::ClientControlPacket::EliminationAck::try_new(lan.header(0, 10), 1, 1);
    ASSERT_TRUE(lan.server.handle_control(lan.host, lan.runtime, LanServer::client(1), {*ack}));
    EXPECT_EQ(lan.server.statistics.unrecognized, 2u);
    // A rejected acknowledgement does not count as a sign of life even from the right endpoint.
    EXPECT_EQ(lan.server.sessions[0].silence_timer, 2.0f);
    // This is the heartbeat refused above, now from its own endpoint. It carries 9 and is taken
    // although the rejected acknowledgement carried 10.
    ASSERT_TRUE(lan.server.handle_control(lan.host, lan.runtime, LanServer::client(1), heartbeat));
    EXPECT_EQ(lan.server.sessions[0].silence_timer, 0.0f);
}

TEST(TrustedLanInput, QueueingRules) {
    LanServer lan;
    const auto c = LanServer::client(1);
    const auto index = lan.join(1);
    // Not admitted yet: counted and dropped.
    ASSERT_TRUE(lan.server.handle_input(lan.host, c, lan.input(index, 2, {1})));
    EXPECT_EQ(lan.server.statistics.input_without_player, 1u);
    EXPECT_EQ(lan.server.sessions[index].input.count, 0);
    // Sequence 2 was already on the dropped input, and the map status with the same number is
    // still accepted.
    ASSERT_TRUE(lan.server.handle_control(lan.host, lan.runtime, c, lan.map_status(index, 2)));
    lan.log.clear();
    ASSERT_TRUE(lan.server.handle_input(lan.host, c, lan.input(index, 3, {10, 11, 12})));
    // The tick in the line is the newest of the frames, 12, and the count covers the whole packet.
    EXPECT_EQ(lan.log.messages(),
              std::vector<std::string>{"[network] authoritative input stream active "
                                       "client=client-1 tick=12 redundantFrames=3"});
    // Repeated sequence: stale.
    ASSERT_TRUE(lan.server.handle_input(lan.host, c, lan.input(index, 3, {13})));
    EXPECT_EQ(lan.server.statistics.stale_client_messages, 1u);
    // Packets repeat earlier frames to make up for lost ones. Of these four only tick 13 is new,
    // so the queue grows from 3 to 4 and not to 7.
    ASSERT_TRUE(lan.server.handle_input(lan.host, c, lan.input(index, 4, {10, 11, 12, 13})));
    // A reference, so the later checks see the live queue. It stays valid because no session is
    // added or removed from here on.
    auto& q = lan.server.sessions[index].input;
    EXPECT_EQ(q.count, 4);
    EXPECT_EQ(q.newest_tick, 13u);
    // Four more frames fill the queue to its limit of eight, ticks 10 to 17.
    ASSERT_TRUE(lan.server.handle_input(lan.host, c, lan.input(index, 5, {14, 15, 16, 17})));
    // A full queue gives up its oldest frame in favour of the new one, so the count stays at 8 and
    // the newest input is not lost.
    ASSERT_TRUE(lan.server.handle_input(lan.host, c, lan.input(index, 6, {18})));
    EXPECT_EQ(q.count, 8);
    EXPECT_EQ(q.pop()->tick, 11u);  // 10 was evicted by the ninth frame
    // The stream is announced with its first accepted input; the later packets, stale or not, add
    // no line.
    EXPECT_EQ(lan.log.messages().size(), 1u);
}

}  // namespace

}  // namespace trusted_lan_session_test
