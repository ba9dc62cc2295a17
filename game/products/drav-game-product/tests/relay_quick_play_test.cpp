// The quick-play attempt's control confirmation in the relay pump's owner-presentation step, over
// a relay that took the server's configuration and lobby state, with the network's health given.

#include "drav_game_product/relay_quick_play.h"

#include "acceptance_oracle.h"
#include "drav_client_network/client_network.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "fake_host.h"
#include "relay_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace relay_quick_play_test {

namespace {

using namespace relay_fixture;
using drav_client_network::RenderedNetworkHealth;
using drav_game_product::confirm_quick_play_control;
using drav_game_product::QuickPlayControl;
using drav_game_product::QuickPlayReady;
using drav_game_product::QuickPlayReadyObservation;
using drav_game_product::QuickPlayStage;
using drav_game_product::RenderedPresentationRelay;

// The log filter in lines() and the expected texts share this prefix, so if the product's wording
// changes, the count checks fail because no record matches.
constexpr std::string_view kConfirmed = "[quick-play] authoritative control confirmed";
// The network's health: session kind (0 LAN, 2 none) and state (1 live, 2 stalled).
RenderedNetworkHealth health_of(std::uint8_t kind, std::uint8_t state) {
    // Only the two given fields are set; the others keep the type's own defaults.
    RenderedNetworkHealth health;
    health.kind = kind;
    health.state = state;
    return health;
}
// Kind 0 with state 1 is a LAN session that is live. It is the default of Session::confirm, and
// the rows that test the health change one of its two values.
const RenderedNetworkHealth kLive = health_of(0, 1);

// A relay holding a configuration that assigns player 3 with the map admission given, and the
// lobby state given.
struct Session {
    RenderedPresentationRelay relay;
    // The last message sequence used. It starts well above the configuration's 5 and grows by one
    // per lobby state, so the first state is sent as 101 and the second as 102.
    std::uint32_t sequence = 100;
    drav_game_product_test::FakeHost host;
    QuickPlayControl control;

    // The fixture's configuration is taken apart, given the admission under test and validated
    // again by try_new. The relay must report a new epoch and stand at 1, the epoch that the tests
    // then pass to confirm(). The attempt is started last, before any confirmation can be tried.
    explicit Session(MapAdmission admission) {
        auto fields = config({.sequence = 5}).fields();
        fields.map_admission = admission;
        EXPECT_EQ(relay.accept_configuration(need(ServerConfig::try_new(fields))),
                  drav_game_product::RelayConfigurationOutcome::NewEpoch);
        EXPECT_EQ(relay.replication_epoch(), 1u);
        control.start_attempt();
    }
    // The ASSERT macros return from this helper only, so after a failure here the calling test
    // still runs on.
    void lobby(const LobbyState& state) {
        const auto encoded_state = need(LobbyStateCodec::encode(state));
        // The chunk reads sequence + 1 before the packet's own number increments it. Braced
        // initialisation guarantees this left-to-right order, so both carry the same value, 101 on
        // the first call. With parentheses the order would be open and the two could differ.
        const auto packet = LobbySnapshotChunkPacketCodec::encode(
            LobbySnapshotChunkPacket{need(encoded_state.chunk(1, sequence + 1, 0)),
                                     samples::token(), need(MessageSequence::try_new(++sequence))});
        ASSERT_TRUE(packet.has_value());
        ASSERT_TRUE(relay.accept_replication(bytes(*packet)).has_value());
    }
    // The epoch is an argument of its own and is not read from the relay, so a test can announce
    // epoch 2 while the relay still stands at 1.
    std::expected<void, std::uint8_t> confirm(std::uint64_t epoch, std::uint64_t acknowledged,
                                              std::uint8_t player,
                                              const RenderedNetworkHealth& health = kLive) {
        return confirm_quick_play_control(control, *host, relay, health, epoch, acknowledged,
                                          player);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& record : host.fake.log.records) {
            // Other lines in the host's log are skipped; a line with the prefix must also have the
            // right category and level.
            if (!record.message.starts_with(kConfirmed)) continue;
            EXPECT_EQ(record.category, "quick-play");
            EXPECT_EQ(record.level, 1u);
            out.push_back(record.message);
        }
        return out;
    }
};

TEST(RelayQuickPlay, TheControlIsConfirmedOncePerEpochWhenTheAssignedPlayerIsReady) {
    Session s(MapAdmission::Admitted);
    // Not ready yet: the attempt is bound to the epoch and keeps the frame and player.
    s.lobby(lobby_of_player_3(LobbyController::Human, false));
    // Success here means only that nothing failed: an entry that is not ready yet is no error, and
    // the confirmed state stays 0.
    ASSERT_TRUE(s.confirm(1, 77, 3).has_value());
    EXPECT_EQ(s.control.pending_state, 1u);
    EXPECT_EQ(s.control.pending_generation, 1u);
    EXPECT_EQ(s.control.acknowledgement_token, 77u);
    EXPECT_EQ(s.control.expected_player, 3);
    EXPECT_EQ(s.control.confirmed_state, 0u);
    // Another player announced: the stored frame is dropped.
    ASSERT_TRUE(s.confirm(1, 78, 2).has_value());
    // The relay's configuration assigns player 3. A call for player 2 clears the stored 77 and
    // does not keep its own 78 either.
    EXPECT_EQ(s.control.acknowledgement_token, 0u);
    EXPECT_EQ(s.control.confirmed_state, 0u);

    // Ready: confirmed with its line, the token dropped, the stage "control".
    s.lobby(lobby_of_player_3(LobbyController::Human, true));
    // Frame 79 is taken and used up within this one call: it appears as ack=79 in the line, and
    // the token reads 0 afterwards.
    ASSERT_TRUE(s.confirm(1, 79, 3).has_value());
    EXPECT_EQ(s.control.confirmed_state, 1u);
    EXPECT_EQ(s.control.confirmed_generation, 1u);
    EXPECT_EQ(s.control.acknowledgement_token, 0u);
    EXPECT_EQ(s.control.stage, QuickPlayStage::Control);
    EXPECT_EQ(s.lines(),
              std::vector<std::string>{fmt::format("{} generation=1 player=3 ack=79", kConfirmed)});
    // Once per epoch.
    ASSERT_TRUE(s.confirm(1, 80, 3).has_value());
    EXPECT_EQ(s.lines().size(), 1u);
    // Generation 1 is already confirmed, so no second confirmation clears the token and 80 stays
    // stored.
    EXPECT_EQ(s.control.acknowledgement_token, 80u);
    // Another epoch starts the confirmation over.
    ASSERT_TRUE(s.confirm(2, 81, 3).has_value());
    // Only the announced epoch changed. The lobby state from before still shows player 3 ready, so
    // the same call both rebinds the attempt to 2 and confirms it.
    EXPECT_EQ(s.control.pending_generation, 2u);
    EXPECT_EQ(s.control.confirmed_generation, 2u);
    ASSERT_EQ(s.lines().size(), 2u);
    EXPECT_EQ(s.lines()[1], fmt::format("{} generation=2 player=3 ack=81", kConfirmed));
}

TEST(RelayQuickPlay, NothingIsConfirmedWithoutALiveSessionAnAdmittedMapOrThePlayersOwnEntry) {
    struct Row {
        const char* name;
        MapAdmission admission;
        RenderedNetworkHealth health;
        std::optional<LobbyController> controller;  // none: no lobby state
    };
    // Each row spoils one condition and leaves the rest in order, so a confirmation in any row
    // points to the check that is missing.
    const Row rows[] = {
        {"the map is not admitted", MapAdmission::Pending, kLive, LobbyController::Human},
        {"no network session", MapAdmission::Admitted, health_of(2, 1), LobbyController::Human},
        {"the session stalls", MapAdmission::Admitted, health_of(0, 2), LobbyController::Human},
        {"the assigned entry is a bot's", MapAdmission::Admitted, kLive, LobbyController::Bot},
        {"no lobby state", MapAdmission::Admitted, kLive, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Session s(row.admission);
        if (row.controller) s.lobby(lobby_of_player_3(*row.controller, true));
        ASSERT_TRUE(s.confirm(1, 55, 3, row.health).has_value());
        // A confirmation that is held back still binds the attempt and keeps the frame, and the
        // call succeeds without a line.
        EXPECT_EQ(s.control.pending_state, 1u);
        EXPECT_EQ(s.control.acknowledgement_token, 55u);
        EXPECT_EQ(s.control.confirmed_state, 0u);
        EXPECT_TRUE(s.lines().empty());
    }
    // The same session with everything in place confirms.
    Session s(MapAdmission::Admitted);
    s.lobby(lobby_of_player_3(LobbyController::Human, true));
    ASSERT_TRUE(s.confirm(1, 55, 3).has_value());
    EXPECT_EQ(s.control.confirmed_state, 1u);
}

TEST(RelayQuickPlay, AConfirmationLineTheHostRefusesGives65) {
    Session s(MapAdmission::Admitted);
    s.lobby(lobby_of_player_3(LobbyController::Human, true));
    // Set after the lobby state was accepted, so that the confirmation line is what the host
    // refuses.
    s.host.fake.log.status = -1;
    const auto confirmed = s.confirm(1, 9, 3);
    ASSERT_FALSE(confirmed.has_value());
    EXPECT_EQ(confirmed.error(), 65);
    // The confirmation stands although its line was refused, so error 65 does not mean that the
    // control is unconfirmed.
    EXPECT_EQ(s.control.confirmed_state, 1u);
}

// The automatic ready beside the attempt; its line against
// game/scenarios/oracles/acceptance_lines.py.
QuickPlayReadyObservation ready_quick_play(std::uint64_t epoch) {
    // Every condition is met here; the tests below spoil single fields. The epoch must not be 0,
    // which itself holds the ready back.
    QuickPlayReadyObservation o;
    o.pending_control = true;
    o.arena_matches_map = true;
    o.connected = true;
    o.local_player_known = true;
    o.epoch = epoch;
    o.lobby_present = true;
    o.slot_occupied = true;
    o.player = 5;
    o.phase = 0;
    return o;
}

TEST(QuickPlayAutomaticReady, OncePerEpochAndAgainAfterANewOne) {
    QuickPlayReady ready;
    std::vector<std::string> lines;
    int readies = 0;
    int confirmations = 0;
    // Six observations over three epochs: the ready and its line come once for each epoch, three
    // in all, while confirm is set on all six.
    for (const std::uint64_t epoch : {1, 1, 1, 2, 2, 3}) {
        const auto step = ready.observe(ready_quick_play(epoch));
        readies += step.ready;
        confirmations += step.confirm;
        if (step.line) lines.push_back(*step.line);
    }
    EXPECT_EQ(readies, 3);
    EXPECT_EQ(confirmations, 6);
    std::vector<std::string> requests;
    for (const int epoch : {1, 2, 3}) {
        // The doubled braces are fmt's escape for literal ones, so each request is a plain JSON
        // object.
        requests.push_back(fmt::format(
            R"({{"line": "quick-play-ready", "generation": {}, "player": 5, "phase": 0}})", epoch));
    }
    EXPECT_EQ(lines, oracle_lines(requests));
}

TEST(QuickPlayAutomaticReady, EachConditionHoldsItBack) {
    using Field = void (*)(QuickPlayReadyObservation&);
    // The lambdas capture nothing, so they convert to the plain function pointer type.
    for (const Field broken : std::initializer_list<Field>{
             [](QuickPlayReadyObservation& o) { o.pending_control = false; },
             [](QuickPlayReadyObservation& o) { o.arena_matches_map = false; },
             [](QuickPlayReadyObservation& o) { o.connected = false; },
             [](QuickPlayReadyObservation& o) { o.local_player_known = false; },
             [](QuickPlayReadyObservation& o) { o.epoch = 0; },
             [](QuickPlayReadyObservation& o) { o.lobby_present = false; },
             [](QuickPlayReadyObservation& o) { o.slot_occupied = false; }}) {
        QuickPlayReady ready;
        auto observation = ready_quick_play(4);
        broken(observation);
        const auto step = ready.observe(observation);
        EXPECT_FALSE(step.ready);
        EXPECT_FALSE(step.confirm);
        EXPECT_FALSE(step.line);
        // An observation that is held back must not count as answered.
        EXPECT_FALSE(ready.answered);
    }
}

// The ready's line names the lobby state's match phase; any code past the four is the lobby.
TEST(QuickPlayAutomaticReady, NamesTheMatchPhaseInItsLine) {
    struct Row {
        std::uint8_t phase;
        int oracle_phase;
    };
    std::vector<std::string> lines;
    std::vector<std::string> requests;
    std::uint64_t epoch = 0;
    for (const Row row : {Row{0, 0}, Row{1, 1}, Row{2, 2}, Row{3, 3}, Row{4, 0}, Row{255, 0}}) {
        QuickPlayReady ready;
        // Incremented before use, so the rows run with epochs 1 to 6 and never with the refused 0.
        auto observation = ready_quick_play(++epoch);
        observation.phase = row.phase;
        const auto step = ready.observe(observation);
        // A missing line leaves a dash in its place, which keeps the later rows aligned with their
        // requests.
        lines.push_back(step.line.value_or("-"));
        requests.push_back(fmt::format(
            R"({{"line": "quick-play-ready", "generation": {}, "player": 5, "phase": {}}})", epoch,
            row.oracle_phase));
    }
    EXPECT_EQ(lines, oracle_lines(requests));
}

}  // namespace

}  // namespace relay_quick_play_test
