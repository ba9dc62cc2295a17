// The LAN server's frame over the fake transport with a fixed clock: the receive pass and its
// budgets, ageing into leases, the lobby publication, eliminations and the faults a remote
// datagram must not turn into the end of the host's game.

#include "drav_protocol/discovery_codec.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "trusted_lan_fixture.h"

#include <functional>

namespace trusted_lan_update_test {

namespace {

using namespace drav_lan_server_test;

constexpr float kFrame = 1.0f / 60.0f;

// Bytes of 0x01 match no packet the server knows: they pass the limiter and are then counted as
// unrecognized, which exercises the budgets without touching any session.
std::vector<std::uint8_t> garbage(std::size_t length) {
    return std::vector<std::uint8_t>(length, 0x01);
}

// The limit of 64 datagrams ends a pass but drops nothing: the 6 left over stay in the transport's
// queue and the next frame takes them. All 70 come from one endpoint, which still fits the 96 that
// the limiter grants a single endpoint at one moment.
TEST(TrustedLanUpdate, SeventyQueuedDatagramsGiveSixtyFourThisFrame) {
    LanServer lan;
    for (int i = 0; i < 70; ++i)
        lan.transport.queue_datagram(LanServer::client(1), garbage(8));
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    EXPECT_EQ(lan.transport.waiting(), 6u);
    // This is a reference, so the checks after the second update read the new totals and not a
    // copy from the first.
    const auto& s = lan.server.statistics;
    EXPECT_EQ(s.datagrams_received, 64u);
    EXPECT_EQ(s.datagrams_admitted, 64u);
    EXPECT_EQ(s.unrecognized, 64u);
    EXPECT_EQ(s.stopped_at_datagram_limit, 1u);
    EXPECT_EQ(s.largest_pass_datagrams, 64u);
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    EXPECT_EQ(lan.transport.waiting(), 0u);
    EXPECT_EQ(s.receive_passes, 2u);
}

// The byte budget must end this pass before the datagram limit can: 54 datagrams make 64800 bytes
// and a 55th would make 66000, while 54 is still below the limit of 64. The 6 that do not fit stay
// queued.
TEST(TrustedLanUpdate, TwelveHundredByteDatagramsStopAtTheByteBudgetAfterFiftyFour) {
    LanServer lan;
    for (int i = 0; i < 60; ++i)
        lan.transport.queue_datagram(LanServer::client(1), garbage(1200));
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    EXPECT_EQ(lan.transport.waiting(), 6u);
    EXPECT_EQ(lan.server.statistics.stopped_at_byte_budget, 1u);
    EXPECT_EQ(lan.server.statistics.bytes_admitted, 54u * 1200u);
}

// The heartbeat waits behind 200 refused datagrams and is still handled in the same update, so
// refusals do not use up the 64 places of a pass. A known endpoint also has to get through when
// the global bucket is empty, or a flood could time out every player.
TEST(TrustedLanUpdate, ASessionsDatagramPassesAFloodThatEmptiedTheGlobalBucket) {
    LanServer lan;
    lan.admit(1);
    // The session's handshake passed the limiter, which knows its endpoint since.
    ASSERT_EQ(lan.server.limiter.admit(LanServer::client(1), lan.clock.now()),
              AdmissionOutcome::Admitted);
    const auto flooder = LanServer::client(9);
    for (int i = 0; i < 96; ++i)
        ASSERT_EQ(lan.server.limiter.admit(flooder, lan.clock.now()), AdmissionOutcome::Admitted);
    for (int i = 0; i < 200; ++i)
        lan.transport.queue_datagram(flooder, garbage(8));
    // A value other than zero is needed to show that the heartbeat reset the timer. It stays under
    // the 5 seconds at which an admitted session times out.
    lan.server.sessions[0].silence_timer = 3.0f;
    const drav_protocol::ClientControlPacket heartbeat{
        drav_protocol::ClientControlPacket::Heartbeat{lan.header(0, 3)}};
    lan.transport.queue_datagram(LanServer::client(1), encoded(heartbeat));
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    const auto& s = lan.server.statistics;
    // 256 - 97 global tokens were left for the flood's own-bucket refusals, then the global
    // bucket refused the rest.
    EXPECT_EQ(s.refusals[1] + s.refusals[0], 200u);
    // The flood must really have drained the global bucket, or the heartbeat's passage would prove
    // nothing about that case.
    EXPECT_GT(s.refusals[0], 0u);
    EXPECT_EQ(s.datagrams_refused, 200u);
    EXPECT_EQ(s.datagrams_admitted, 1u);
    // Exactly 0 and not one frame's length: the session is not aged again after its datagram has
    // been handled in this update.
    EXPECT_EQ(lan.server.sessions[0].silence_timer, 0.0f);
}

// The handshake stays in the queue unread, yet the simulation goes on: 30 frames still give 30
// ticks.
TEST(TrustedLanUpdate, LocalOnlyNeitherPollsNorSends) {
    LanServer lan;
    lan.server.local_only = true;
    lan.transport.queue_datagram(LanServer::client(1), encoded(handshake(1)));
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    EXPECT_EQ(lan.transport.polls(), 0u);
    EXPECT_TRUE(lan.transport.sent().empty());
    EXPECT_EQ(lan.runtime.clock.tick_count, 30u);
}

// The steps sit on either side of two limits: 4.9 s of silence keeps the session and 5.0 s turns
// it into a lease, then 29.9 s keeps the lease and 30.0 s drops it. The lease's time runs from the
// update after the one that created it.
TEST(TrustedLanUpdate, SilenceMakesALeaseThatExpiresAndFreesTheSlot) {
    LanServer lan;
    lan.admit(1);
    const PlayerId player = *lan.server.sessions[0].player;
    // Clearing here drops the lines logged by the admission, so the whole log can be compared with
    // the single timeout line.
    lan.log.clear();
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, 4.9f));
    EXPECT_EQ(lan.server.sessions.size(), 1u);
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, 0.1f));
    EXPECT_TRUE(lan.server.sessions.empty());
    ASSERT_EQ(lan.server.leases.size(), 1u);
    EXPECT_EQ(
        lan.log.messages(),
        std::vector<std::string>{"[network] session timed out client-1; returning slot to AI"});
    // The leased slot counts as taken although its session is gone, so the search has to offer
    // player 1 instead. Once the lease has expired, the same search gives the old player's slot
    // back.
    EXPECT_EQ(lan.server.available_player_id_in_range(0, 4), PlayerId{1});
    EXPECT_NE(lan.server.available_player_id_in_range(0, 4), player);
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, 29.9f));
    EXPECT_EQ(lan.server.leases.size(), 1u);
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, 0.1f));
    EXPECT_TRUE(lan.server.leases.empty());
    EXPECT_EQ(lan.server.available_player_id_in_range(0, 4), player);
}

// A session that has joined but holds no player has a limit of its own: it outlives the 5 seconds
// that end an admitted one and goes at 90. It had no slot to hold, so it leaves neither a lease
// nor a log line.
TEST(TrustedLanUpdate, AnUnadmittedSessionGoesSilentlyAfterNinetySeconds) {
    LanServer lan;
    lan.join(1);
    lan.log.clear();
    for (int i = 0; i < 89; ++i)
        ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, 1.0f));
    EXPECT_EQ(lan.server.sessions.size(), 1u);
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, 1.0f));
    EXPECT_TRUE(lan.server.sessions.empty());
    EXPECT_TRUE(lan.server.leases.empty());
    EXPECT_TRUE(lan.log.messages().empty());
}

TEST(TrustedLanUpdate, TheFirstLobbyStateLeavesTwelveTicksAfterAdmissionEachChunkTwice) {
    LanServer lan;
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    lan.admit(1);
    (void)lan.transport.take_sent();
    // Chunks are gathered by trying to decode each payload sent; other packets fail to decode as a
    // chunk and are passed over.
    std::vector<drav_protocol::LobbySnapshotChunkPacket> chunks;
    int frames = 0;
    // take_sent empties the transport's list each time, so the loop ends in the very frame that
    // sent the first chunk. The limit of 40 ends the test if none is ever sent.
    while (chunks.empty() && frames < 40) {
        ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
        ++frames;
        for (const auto& sent : lan.transport.take_sent())
            if (auto chunk = drav_protocol::LobbySnapshotChunkPacketCodec::decode(sent.payload))
                chunks.push_back(*chunk);
    }
    // The first update with an admitted player starts the count; the state leaves 12 ticks on.
    EXPECT_EQ(frames, 13);
    ASSERT_FALSE(chunks.empty());
    // The pair loop below reads chunks[i + 1], so an odd count has to stop the test here.
    ASSERT_EQ(chunks.size() % 2, 0u);
    for (std::size_t i = 0; i < chunks.size(); i += 2) {
        EXPECT_EQ(chunks[i].chunk, chunks[i + 1].chunk);
        // The second copy carries its own sequence number although its content is the same, so the
        // two are separate messages and not one datagram repeated byte for byte.
        EXPECT_EQ(chunks[i + 1].sequence.value(), chunks[i].sequence.value() + 1);
    }
    const auto lines = lan.log.messages();
    ASSERT_FALSE(lines.empty());
    // Only the start of the line is compared, which leaves the number of chunks open.
    EXPECT_EQ(lines.back().rfind(
                  "[network] lobby snapshot sent client=client-1 tick=1 slots=4 chunks=", 0),
              0u)
        << lines.back();
}

// Protocol number and build text must both match for an answer. A mismatch gets silence and not an
// error reply, which keeps a browsing client of another build from listing this server.
TEST(TrustedLanUpdate, DiscoveryQueries) {
    const struct {
        const char* name;
        std::int32_t protocol;
        const char* build;
        bool answered;
    } rows[] = {{"current", 19, "drav-alpha-0.1.7-p18", true},
                {"protocol 18", 18, "drav-alpha-0.1.7-p18", false},
                {"one character off", 19, "drav-alpha-0.1.7-p17", false}};
    for (const auto& row : rows) {
        // A fresh server for each row keeps the statistics and the advertisement's sequence at
        // their starting values, so the checks for 1 hold in every row.
        LanServer lan;
        const drav_protocol::DiscoveryQuery query{
            MessageSequence::first(), 77, row.protocol,
            *drav_protocol::ProtocolText<64>::try_new(row.build)};
        const auto bytes = drav_protocol::DiscoveryPacketCodec::encode_query(query);
        lan.transport.queue_datagram(LanServer::client(5), bytes->as_bytes());
        ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame)) << row.name;
        const auto sent = lan.transport.take_sent();
        ASSERT_EQ(sent.size(), row.answered ? 1u : 0u) << row.name;
        // Checked for the unanswered rows too: the query did pass the limiter, so the silence
        // comes from the mismatch.
        EXPECT_EQ(lan.server.statistics.datagrams_admitted, 1u) << row.name;
        if (!row.answered) continue;
        const auto ad = drav_protocol::DiscoveryPacketCodec::decode_advertisement(sent[0].payload);
        ASSERT_TRUE(ad) << row.name;
        // The query's nonce comes back unchanged, which lets the asker match the answer to its own
        // query.
        EXPECT_EQ(ad->fields().nonce, 77u);
        EXPECT_EQ(ad->fields().join_port, 47070);
        EXPECT_EQ(ad->fields().max_players, 4);
        EXPECT_EQ(ad->fields().human_players, 0);
        EXPECT_EQ(ad->fields().server_id, lan.server.server_id);
        EXPECT_EQ(ad->fields().sequence.value(), 1u);
    }
}

// A player browsing the LAN sees whether a match is still in its lobby: the advertisement names
// the phase as the lobby value does (it said "lobby" through the whole match).
TEST(TrustedLanUpdate, DiscoveryAdvertisesTheMatchPhase) {
    using drav_server::trusted_lan::OfficialLobbyPhase;
    const struct {
        OfficialLobbyPhase phase;
        const char* advertised;
    } rows[] = {{OfficialLobbyPhase::Lobby, "lobby"},
                {OfficialLobbyPhase::Countdown, "deploying"},
                {OfficialLobbyPhase::Match, "playing"},
                {OfficialLobbyPhase::PostMatch, "gameover"}};
    for (const auto& row : rows) {
        LanServer lan;
        lan.server.lifecycle.phase = row.phase;
        // Far from any transition within this frame.
        lan.server.lifecycle.countdown = 400;
        const drav_protocol::DiscoveryQuery query{
            MessageSequence::first(), 9, 19,
            *drav_protocol::ProtocolText<64>::try_new("drav-alpha-0.1.7-p18")};
        const auto bytes = drav_protocol::DiscoveryPacketCodec::encode_query(query);
        lan.transport.queue_datagram(LanServer::client(5), bytes->as_bytes());
        ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame))
            << row.advertised;
        const auto sent = lan.transport.take_sent();
        ASSERT_EQ(sent.size(), 1u) << row.advertised;
        const auto ad = drav_protocol::DiscoveryPacketCodec::decode_advertisement(sent[0].payload);
        ASSERT_TRUE(ad) << row.advertised;
        EXPECT_EQ(ad->fields().phase.as_str(), row.advertised);
        // Had the update moved to another phase, the advertised text could belong to that one, so
        // the row also requires the phase to be unchanged.
        EXPECT_EQ(lan.server.lifecycle.phase, row.phase) << row.advertised;
    }
}

// Eliminations are recorded straight into the combat world between two collections. Eight are all
// copied into the journal by the next update. With 65 the oldest can no longer be read, and the
// update returns an error instead of leaving a gap in the journal.
TEST(TrustedLanUpdate, SixtyFiveMissedEliminationsLoseTheHistoryEightAreCollected) {
    for (const int missed : {8, 65}) {
        LanServer lan;
        // A new combat world starts its elimination sequence afresh, so the eight recorded here
        // carry the numbers 1 to 8, the same numbers the journal is checked for.
        lan.runtime.combat_world = drav_runtime::AuthoritativeCombatWorld::new_world(4);
        for (int i = 0; i < missed; ++i)
            ASSERT_TRUE(lan.runtime.combat_world->record_elimination(
                10 + static_cast<std::uint64_t>(i), drav_runtime::CombatWeapon::Plasma, PlayerId{0},
                drav_gameplay::Team::A, PlayerId{2}, drav_gameplay::Team::B, std::nullopt));
        const auto updated = lan.server.update_with_rotation(lan.host, lan.runtime, kFrame);
        // This fault lies inside the host's own state, so unlike a remote datagram's fault it does
        // reach the caller as a failed update.
        if (missed == 65) {
            ASSERT_FALSE(updated);
            EXPECT_EQ(to_string(updated.error()), "trusted LAN elimination history was lost");
            continue;
        }
        ASSERT_TRUE(updated) << to_string(updated.error());
        EXPECT_EQ(lan.server.journal.last_recorded_sequence(), 8u);
        EXPECT_EQ(lan.server.last_collected_elimination, 8u);
        // Asking for what comes after 0 returns the journal from its first event, which is why
        // events()[0] has sequence 1.
        const auto frame = lan.server.journal.frame_after(lan.server.journal.epoch(), 0);
        ASSERT_TRUE(frame && *frame);
        const auto& first = (*frame)->events()[0].fields();
        EXPECT_EQ(first.sequence, 1u);
        // record_elimination was given player ids only; the names are added when the event is
        // collected into the journal.
        EXPECT_EQ(first.victim_name.as_str(), "Falcon");
        EXPECT_EQ(first.attacker_name->as_str(), "Lanner");
        EXPECT_EQ(first.weapon, drav_protocol::EliminationWeapon::Plasma);
    }
}

// Faults that a remote sender could use to end the host's frame: each one goes ahead of a
// legitimate input, and the update still applies that input in the same frame.
TEST(TrustedLanUpdate, HostileDatagramsAheadOfALegitimateInputDoNotEndTheFrame) {
    enum class Fault { Oversized, Unreadable, BlankCut, ReplayedFrame };
    for (const auto fault :
         {Fault::Oversized, Fault::Unreadable, Fault::BlankCut, Fault::ReplayedFrame}) {
        LanServer lan;
        const auto physical = lan.runtime.start_physical_ship_world(lan.physics);
        ASSERT_TRUE(physical && *physical);
        const auto index = lan.admit(1);
        const PlayerId player = *lan.server.sessions[index].player;
        // Tick 5 is accepted and applied before the fault arrives, so the session is in mid-play
        // and the replay case has an accepted tick to repeat.
        ASSERT_TRUE(
            lan.server.handle_input(lan.host, LanServer::client(1), lan.input(index, 3, {5})));
        ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
        switch (fault) {
            case Fault::Oversized:  // the host answers -3 for a datagram over 1400 bytes
                lan.transport.queue_poll_failure(
                    drav_host_api::HostNetworkError::host_rejected(-3));
                break;
            case Fault::Unreadable:  // a source without numeric text
                lan.transport.queue_poll_failure(
                    drav_host_api::HostNetworkError::host_rejected(-2));
                break;
            case Fault::BlankCut: {
                auto h = handshake(40);
                // The 32nd character is the blank, so this text would end in a blank if it were
                // cut to 32 characters. The handshake must count as one codec failure and open no
                // session.
                h.requested_session =
                    drav_protocol::RequestedSession::try_new(std::string(31, 'q') + " tail");
                lan.transport.queue_datagram(LanServer::client(40), encoded(h));
                break;
            }
            case Fault::ReplayedFrame: {
                // A round reset empties the queue: tick 5 can come again, with other controls.
                lan.server.sessions[index].input.clear();
                auto replay = lan.input(index, 4, {5});
                drav_protocol::InputFrame frame{5, {}};
                // The replayed tick 5 differs from the one accepted earlier in this control, so it
                // cannot pass as a harmless duplicate of the same frame.
                frame.controls.deploy_power_node = true;
                replay.command = *drav_protocol::InputCommand::try_new(
                    lan.server.sessions[index].client_id, std::span(&frame, 1), 0);
                lan.transport.queue_datagram(LanServer::client(1), encoded(replay));
                break;
            }
        }
        // The replay has already used number 4 for its packet, so the legitimate input that
        // follows it in the same session takes 5. Its tick is 6 either way.
        const auto legit =
            fault == Fault::ReplayedFrame ? lan.input(index, 5, {6}) : lan.input(index, 4, {6});
        lan.transport.queue_datagram(LanServer::client(1), encoded(legit));
        const auto updated = lan.server.update_with_rotation(lan.host, lan.runtime, kFrame);
        ASSERT_TRUE(updated) << to_string(updated.error());
        if (fault == Fault::ReplayedFrame) {
            // The replay takes this frame's one place; the legitimate frame follows next frame.
            EXPECT_EQ(lan.server.statistics.stale_input_frames, 1u);
            ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
        }
        // Reaching 6 proves that the legitimate input was applied: tick 5 had been accepted before
        // the fault, so a lost input would leave the old value here.
        EXPECT_EQ(lan.runtime.player_control_world->slot(player)->last_accepted_tick, 6u);
        if (fault == Fault::Oversized || fault == Fault::Unreadable) {
            // The failed poll is counted and the receive pass goes on, or the input queued behind
            // it would not have been applied in this update.
            EXPECT_EQ(lan.server.statistics.transport_failures, 1u);
        }
        if (fault == Fault::BlankCut) {
            EXPECT_EQ(lan.server.statistics.codec_failures, 1u);
            EXPECT_EQ(lan.server.sessions.size(), 1u);
        }
    }
}

// Two sends fail while three handshakes are answered. All three sessions are kept, the two
// failures are only counted, and client 3 still gets its configuration, so one failed send does
// not stop those after it.
TEST(TrustedLanUpdate, SendFailuresAreLostDatagramsNotFailedFrames) {
    LanServer lan;
    lan.transport.fail_sends(drav_host_api::HostNetworkError::host_rejected(-11), 2);
    lan.transport.queue_datagram(LanServer::client(1), encoded(handshake(1)));
    lan.transport.queue_datagram(LanServer::client(2), encoded(handshake(2)));
    lan.transport.queue_datagram(LanServer::client(3), encoded(handshake(3)));
    ASSERT_TRUE(lan.server.update_with_rotation(lan.host, lan.runtime, kFrame));
    EXPECT_EQ(lan.server.sessions.size(), 3u);
    EXPECT_EQ(lan.server.statistics.datagrams_lost_on_send, 2u);
    EXPECT_EQ(lan.configs_to(LanServer::client(3)).size(), 1u);
}

// The protocol's controls of one tick reach the runtime field by field; the LAN server's
// sessions and the game's local pilot both map them through this one function. Each row sets
// one field (or one group that travels together) at the edges of what the input decoder hands
// on, so a dropped, swapped or reinterpreted field fails its own row.
TEST(TrustedLanUpdate, ControlsMapToTheRuntimeFrameFieldByField) {
    using drav_protocol::InputControlState;
    using drav_runtime::PlayerControlFrame;
    using Tag = drav_runtime::TacticalDesignationRequest::Tag;
    using Request = drav_runtime::DeployableActionRequest;
    using namespace drav_protocol::input_message;
    using namespace drav_gameplay;
    // This is also the largest signed 32-bit value, so it passes through a signed or an unsigned
    // field unchanged, while a narrower one would alter it.
    constexpr std::uint32_t kTop = 2147483647u;  // the largest revision the wire carries
    // The middle axis has the opposite sign to its neighbours, so a mapping that swaps it with
    // either of them changes the result. kAllFlight turns every sign round and sets both flags.
    constexpr auto kAxes = ShipFlightControl{ControlAxis::Positive, ControlAxis::Negative,
                                             ControlAxis::Positive, false, false};
    constexpr auto kAllFlight = ShipFlightControl{ControlAxis::Negative, ControlAxis::Positive,
                                                  ControlAxis::Negative, true, true};
    // The pitch is at its lower end here and at its upper end in kRocket, so a lost sign or a
    // clamp that is too tight shows in one of the two.
    constexpr auto kBeam = ShipWeaponControl{.primary_fire = true,
                                             .primary_weapon = PrimaryWeaponMode::ShieldBeam,
                                             .cannon_pitch = {-1000}};
    constexpr auto kRocket = ShipWeaponControl{
        .guided_ordnance = true, .rocket_warhead = GuidedPayload::Emp, .cannon_pitch = {1000}};
    constexpr auto kAllWeapons = ShipWeaponControl{
        true, true, true, PrimaryWeaponMode::ShieldBeam, GuidedPayload::Emp, {-420}};
    // The three position components all differ, as do position and yaw, so mixed-up components
    // show. 65535 is the largest 16-bit value and would be altered by a signed 16-bit field.
    const auto place =
        DeployableControlAction::placement({.position = {-2000000, 0, 2000000},
                                            .yaw = -180000,
                                            .supporting_node = 65535,
                                            .configuration = DeployableConfiguration::Emp,
                                            .relocate = true});
    const auto cancel = DeployableControlAction::cancellation();
    // Player ids start at 0, so the last valid one is one less than the number of slots.
    constexpr PlayerId kLastPlayer{kPlayerSlotCount - 1};

    struct Row {
        const char* name;
        std::function<void(InputControlState&)> edit;  // from the neutral state
        PlayerControlFrame out;
    };
    // The first row, which edits nothing, requires the neutral input to map to a default runtime
    // frame. The others rely on this, since their expected frames name only the fields they
    // change.
    const Row rows[] = {
        {"neutral", [](InputControlState&) {}, {}},
        {"axes", [&](auto& c) { c.flight = kAxes; }, {.flight = kAxes}},
        {"vertical thrust",
         [](auto& c) { c.flight.vertical_thrust = true; },
         {.flight = {.vertical_thrust = true}}},
        {"boost", [](auto& c) { c.flight.boost = true; }, {.flight = {.boost = true}}},
        {"primary fire, beam, pitch fully down",
         [&](auto& c) { c.weapons = kBeam; },
         {.weapons = kBeam}},
        {"rocket, EMP warhead, pitch fully up",
         [&](auto& c) { c.weapons = kRocket; },
         {.weapons = kRocket}},
        {"countermeasure",
         [](auto& c) { c.weapons.countermeasure = true; },
         {.weapons = {.countermeasure = true}}},
        {"deploy power node",
         [](auto& c) { c.deploy_power_node = true; },
         {.deploy_power_node = true}},
        {"capture hangar", [](auto& c) { c.capture_hangar = true; }, {.capture_hangar = true}},
        {"target player 0",
         [](auto& c) { c.target_player = PlayerId{0}; },
         {.target_player = PlayerId{0}}},
        {"last target player",
         [&](auto& c) { c.target_player = kLastPlayer; },
         {.target_player = kLastPlayer}},
        {"designate socket 0",
         [](auto& c) {
             // The protocol value puts the revision first and the socket second, while the runtime
             // request takes the socket before the revision. Socket 0 is a real target and must
             // stay a designation, not turn into a clear.
             c.tactical_designation = TacticalDesignation{1, 0u};
         },
         {.designation = {Tag::Designate, 0, 1}}},
        {"designate the last socket at the last revision",
         [&](auto& c) {
             c.tactical_designation = TacticalDesignation{kTop, kTop};
         },
         {.designation = {Tag::Designate, kTop, 2147483647}}},
        {"clear",
         [](auto& c) {
             // A missing socket is what makes this a clear. The runtime's socket is then 0, but
             // the revision 9 must still come through.
             c.tactical_designation = TacticalDesignation{9, std::nullopt};
         },
         {.designation = {Tag::Clear, 0, 9}}},
        {"deployable cancellation",
         [&](auto& c) {
             // The order turns round here as well: the protocol holds the revision before the
             // action, the runtime request holds the action before the revision.
             c.deployable_request = DeployableRequest{31, cancel};
         },
         {.deployable = Request{cancel, 31}}},
        {"deployable placement at the last revision",
         [&](auto& c) {
             c.deployable_request = DeployableRequest{kTop, place};
         },
         {.deployable = Request{place, kTop}}},
        {"first fire cancellation",
         [](auto& c) { c.fire_cancellation = 1; },
         {.control_counter = 1}},
        {"last fire cancellation",
         [&](auto& c) { c.fire_cancellation = kTop; },
         {.control_counter = 2147483647}},
        {"everything at once",
         [&](auto& c) {
             c.flight = kAllFlight;
             c.weapons = kAllWeapons;
             c.deploy_power_node = true;
             c.capture_hangar = true;
             c.target_player = PlayerId{7};
             // Socket 12 and revision 5 differ from each other and from the deployable's revision
             // 3, so values that change places between fields are noticed.
             c.tactical_designation = TacticalDesignation{5, 12u};
             c.deployable_request = DeployableRequest{3, place};
             c.fire_cancellation = kTop;
         },
         {.designation = {Tag::Designate, 12, 5},
          .weapons = kAllWeapons,
          .deployable = Request{place, 3},
          .control_counter = 2147483647,
          .deploy_power_node = true,
          .capture_hangar = true,
          .target_player = PlayerId{7},
          .flight = kAllFlight}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new neutral state for every row, so no edit carries over into the next one.
        InputControlState in;
        row.edit(in);
        // Every row is a state the input decoder gives back unchanged.
        ASSERT_TRUE(control_state_in_range(in));
        const PlayerControlFrame mapped = drav_server::trusted_lan::control_frame_of(in);
        // The single comparisons name the field that differs; the comparison of whole frames at
        // the end could only say that something does.
        EXPECT_EQ(mapped.flight, row.out.flight);
        EXPECT_EQ(mapped.weapons, row.out.weapons);
        EXPECT_EQ(mapped.deploy_power_node, row.out.deploy_power_node);
        EXPECT_EQ(mapped.capture_hangar, row.out.capture_hangar);
        EXPECT_EQ(mapped.target_player, row.out.target_player);
        EXPECT_EQ(mapped.designation.tag, row.out.designation.tag);
        EXPECT_EQ(mapped.designation.socket, row.out.designation.socket);
        EXPECT_EQ(mapped.designation.revision, row.out.designation.revision);
        EXPECT_EQ(mapped.deployable.has_value(), row.out.deployable.has_value());
        EXPECT_EQ(mapped.control_counter, row.out.control_counter);
        // And nothing the row leaves out: the whole frame, the deployable's action included.
        EXPECT_TRUE(mapped == row.out);
    }
}

}  // namespace

}  // namespace trusted_lan_update_test
