// A join watched from the screen it started on: the status while it waits, the host's first
// answer, a refusal in words, the timeout and leaving the screen.

#include "drav_game_product/frontend/connection_attempt.h"

#include "drav_client_network/client_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace connection_attempt_test {

namespace {

using drav_client_network::RenderedNetworkHealth;
using drav_game_product::frontend::ConnectionAttempt;
using drav_game_product::frontend::ConnectionOutcome;
using drav_game_product::frontend::FrontendScreen;

// Builds the health a join reads. In the cases below state 0 is still connecting, states 1, 2 and
// 4 count as an answer, and state 3 is a closed connection, with or without a reason.
RenderedNetworkHealth lan(std::uint8_t state, std::optional<std::string_view> reason = {}) {
    RenderedNetworkHealth health;
    health.kind = 0;
    health.state = state;
    health.reason = reason;
    return health;
}

TEST(ConnectionAttempt, CountsTheSecondsUntilTheTimeoutAndThenSaysWhatFailed) {
    // One attempt takes all the steps, so their seconds add up and the order of the rows matters.
    ConnectionAttempt attempt("127.0.0.1:47070", FrontendScreen::DirectConnect);
    struct Step {
        float seconds;
        ConnectionOutcome outcome;
        const char* status;
    };
    // The sum runs 0, 0.9, 1.1, then stays at 1.1 for the negative and the NaN frame, then 8.6 and
    // 10.1. The status shows whole seconds rounded down, so 8.6 reads as 8, and the last step
    // passes the limit of 10. Without the guard a single NaN would stick in the sum and the
    // timeout could not be reached.
    const Step steps[] = {
        {0.0f, ConnectionOutcome::Waiting, "CONNECTING TO 127.0.0.1:47070 // 0 S // ESC BACK"},
        {0.9f, ConnectionOutcome::Waiting, "CONNECTING TO 127.0.0.1:47070 // 0 S // ESC BACK"},
        {0.2f, ConnectionOutcome::Waiting, "CONNECTING TO 127.0.0.1:47070 // 1 S // ESC BACK"},
        // A frame too slow to count, or not a number, adds nothing.
        {-1.0f, ConnectionOutcome::Waiting, "CONNECTING TO 127.0.0.1:47070 // 1 S // ESC BACK"},
        {NAN, ConnectionOutcome::Waiting, "CONNECTING TO 127.0.0.1:47070 // 1 S // ESC BACK"},
        {7.5f, ConnectionOutcome::Waiting, "CONNECTING TO 127.0.0.1:47070 // 8 S // ESC BACK"},
        {1.5f, ConnectionOutcome::TimedOut,
         "NO ANSWER FROM 127.0.0.1:47070 AFTER 10 S // CHECK THE ADDRESS AND THAT THE GAME IS "
         "HOSTED"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.seconds);
        // The health stays at "connecting" throughout, so time alone ends this wait.
        const auto got = attempt.step(FrontendScreen::DirectConnect, lan(0), step.seconds);
        EXPECT_EQ(got.outcome, step.outcome);
        EXPECT_EQ(got.status, step.status);
    }
}

TEST(ConnectionAttempt, TheHostsAnswerRefusalOrTheScreenEndTheWait) {
    struct Case {
        const char* name;
        FrontendScreen screen;
        RenderedNetworkHealth health;
        ConnectionOutcome outcome;
        std::string status;
    };
    RenderedNetworkHealth none;  // no network configured yet: still waiting
    // Known reasons get their own words; an unknown one falls back to a general refusal, and no
    // reason at all reads as a closed connection. The last case has a live connection on another
    // screen: leaving wins over the answer, so a late answer can't pull the player into a match
    // they backed out of.
    const Case cases[] = {
        {"still connecting", FrontendScreen::LanServers, lan(0), ConnectionOutcome::Waiting,
         "CONNECTING TO [::1]:47070 // 0 S // ESC BACK"},
        {"no network yet", FrontendScreen::LanServers, none, ConnectionOutcome::Waiting,
         "CONNECTING TO [::1]:47070 // 0 S // ESC BACK"},
        {"live", FrontendScreen::LanServers, lan(1), ConnectionOutcome::Answered, ""},
        {"stalled", FrontendScreen::LanServers, lan(2), ConnectionOutcome::Answered, ""},
        {"awaiting the map", FrontendScreen::LanServers, lan(4), ConnectionOutcome::Answered, ""},
        {"another build", FrontendScreen::LanServers, lan(3, "BUILD_MISMATCH"),
         ConnectionOutcome::Refused,
         "JOIN REFUSED BY [::1]:47070 // THE HOST RUNS ANOTHER BUILD OF THE GAME"},
        {"another protocol", FrontendScreen::LanServers, lan(3, "PROTOCOL_MISMATCH"),
         ConnectionOutcome::Refused,
         "JOIN REFUSED BY [::1]:47070 // THE HOST SPEAKS ANOTHER NETWORK PROTOCOL VERSION"},
        {"full", FrontendScreen::LanServers, lan(3, "SERVER_FULL"), ConnectionOutcome::Refused,
         "JOIN REFUSED BY [::1]:47070 // THE MATCH IS FULL"},
        {"an unknown reason", FrontendScreen::LanServers, lan(3, "SOMETHING_ELSE"),
         ConnectionOutcome::Refused, "JOIN REFUSED BY [::1]:47070 // THE HOST REFUSED THE JOIN"},
        {"closed without a reason", FrontendScreen::LanServers, lan(3), ConnectionOutcome::Refused,
         "JOIN REFUSED BY [::1]:47070 // THE HOST CLOSED THE CONNECTION"},
        {"the player went back", FrontendScreen::Title, lan(1), ConnectionOutcome::Abandoned, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new attempt for each case keeps the quarter seconds from adding up, so every waiting
        // status reads 0 S.
        ConnectionAttempt attempt("[::1]:47070", FrontendScreen::LanServers);
        const auto got = attempt.step(c.screen, c.health, 0.25f);
        EXPECT_EQ(got.outcome, c.outcome);
        // Answered and abandoned joins leave the status empty, as there is nothing to tell the
        // player on the screen they started from.
        EXPECT_EQ(got.status, c.status);
    }
}

TEST(ConnectionAttempt, AddressesReadAsThePlayerTypesThem) {
    using drav_game_product::frontend::endpoint_text;
    EXPECT_EQ(endpoint_text("127.0.0.1", 47070), "127.0.0.1:47070");
    // An IPv6 address has colons of its own, so it goes in brackets to keep the port apart.
    EXPECT_EQ(endpoint_text("::1", 47070), "[::1]:47070");
    EXPECT_EQ(endpoint_text("arena.example", 1), "arena.example:1");
    // No endpoint gives an empty text, which official_progress_text below takes as "no server to
    // name".
    EXPECT_EQ(endpoint_text(std::nullopt), "");
    EXPECT_EQ(endpoint_text(drav_host_api::NetworkEndpoint::try_new("fe80::2", 47071)),
              "[fe80::2]:47071");
}

TEST(ConnectionAttempt, AnOfficialJoinShowsItsServerAndTheSecondsSpent) {
    using drav_game_product::frontend::official_progress_text;
    struct Case {
        std::string_view endpoint;
        bool connected;
        float seconds;
        const char* text;
    };
    // Seconds round down, 4.9 to 4, and NaN counts as 0. An empty endpoint drops the "TO" along
    // with the address, and once connected the time is shown as waiting.
    const Case cases[] = {
        {"203.0.113.7:47070", false, 0.0f, "CONNECTING TO 203.0.113.7:47070 // 0 S"},
        {"203.0.113.7:47070", false, 4.9f, "CONNECTING TO 203.0.113.7:47070 // 4 S"},
        {"203.0.113.7:47070", true, 12.0f, "CONNECTED TO 203.0.113.7:47070 // WAITING 12 S"},
        {"", false, 3.0f, "CONNECTING // 3 S"},
        {"", true, 3.0f, "CONNECTED // WAITING 3 S"},
        {"203.0.113.7:47070", false, NAN, "CONNECTING TO 203.0.113.7:47070 // 0 S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(official_progress_text(c.endpoint, c.connected, c.seconds), c.text);
    }
}

}  // namespace

}  // namespace connection_attempt_test
