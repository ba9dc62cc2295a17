// A whole LAN match on the headless host: 23 scripted clients beside the hosting player, in
// lock-step frames of 1/60 s over real sockets on 127/8; then the same through a lossy link; then
// under a flood of hostile datagrams from hundreds of made-up sources.

#include "lan_match.h"

#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/constants.h"
#include "drav_protocol/discovery_codec.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/trusted_handshake_codec.h"
#include "drav_runtime/combat_world.h"
#include "drav_test/split_mix.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using drav_app_test::LanMatch;
using drav_lan_test::ScriptedLanClient;
using drav_server::trusted_lan::TrustedLanSession;

// With the hosting player this fills all 24 places. Client indices run from 0 to 22, so this value
// as the `silent` argument means that no client is silent.
constexpr unsigned kClients = 23;

// What the match driver saw, per client.
struct ClientLedger {
    // Input ticks start at 1; 0 means that nothing has been sent yet.
    std::uint64_t newest_sent = 0;            // newest input tick sent
    std::uint64_t elimination_epoch = 0;      // of the newest elimination message
    std::uint64_t acknowledged = 0;           // cursor acknowledged
    std::size_t acknowledged_frame = 0;       // frame of that acknowledgement
    std::vector<std::uint64_t> eliminations;  // sequences, first arrivals in order
    std::size_t duplicate_arrivals = 0;
    std::size_t arrivals_after_ack = 0;  // of acknowledged sequences, 2 frames after the ack
    // Counted per receive call, whose datagrams are dropped afterwards, so a world frame whose
    // chunks fall into two calls is incomplete in both.
    std::size_t incomplete_world_ticks = 0;
    std::size_t world_ticks = 0;
    std::size_t last_elimination_frame = 0;  // frame of the newest elimination message
};

// Runs the clients in lock step with the server and keeps the figures that the tests check. Ledger
// i belongs to match.clients[i], so the match may hold at most kClients clients, and it must
// outlive the driver, which keeps a reference to it.
struct MatchDriver {
    explicit MatchDriver(LanMatch& m) : match(m), ledgers(kClients) {}

    // Matches a client to its server session by endpoint; null means that the server holds no
    // session for it. The pointer is good only until the next server step, which may change the
    // list.
    const TrustedLanSession* session_of(const ScriptedLanClient& client) const {
        for (const auto& s : match.harness->server().sessions)
            if (s.endpoint == client.endpoint()) return &s;
        return nullptr;
    }

    // Every client with a player sends its input carrying its four newest frames.
    void send_inputs(bool only_some = false, std::size_t silent = kClients) {
        for (std::size_t i = 0; i < match.clients.size(); ++i) {
            if (i == silent) continue;
            auto& client = *match.clients[i];
            if (!client.assigned_player()) continue;
            if (only_some && i % 2 == 1) continue;
            auto& ledger = ledgers[i];
            // The tick rises only for a client that sends, so a silent client goes on from its old
            // number and leaves no gap.
            ++ledger.newest_sent;
            // The repeated frames cover losses: an input is lost only if four datagrams in a row
            // are. With newest_sent at 5 the frames are 2, 3, 4, 5; with 2 they are 1, 2, since
            // ticks begin at 1.
            std::vector<drav_protocol::InputFrame> frames;
            for (std::uint64_t t = ledger.newest_sent > 3 ? ledger.newest_sent - 3 : 1;
                 t <= ledger.newest_sent; ++t)
                frames.push_back({t, {}});
            EXPECT_TRUE(client.input(frames));
        }
    }

    // Reads what arrived, acknowledges new eliminations, records lobby phases and world frames;
    // then forgets the datagrams.
    void receive(std::size_t silent = kClients) {
        for (std::size_t i = 0; i < match.clients.size(); ++i) {
            auto& client = *match.clients[i];
            client.receive();
            // The silent client's socket is still emptied, but nothing is recorded or
            // acknowledged. Otherwise its first receive after the silence would take in a backlog
            // of old messages.
            if (i == silent) {
                client.clear_received();
                continue;
            }
            auto& ledger = ledgers[i];
            const auto& got = client.received();
            // Starting from the acknowledged cursor keeps a late, older message from sending an
            // acknowledgement that goes back.
            std::uint64_t newest = ledger.acknowledged;
            for (const auto& packet : got.eliminations) {
                ledger.elimination_epoch = packet.frame.epoch();
                ledger.last_elimination_frame = frame;
                for (const auto& event : packet.frame.events()) {
                    const auto s = event.sequence();
                    // A sequence is listed once, at its first arrival; every later arrival counts
                    // as a duplicate, whether it was resent or copied on the way.
                    if (std::find(ledger.eliminations.begin(), ledger.eliminations.end(), s) ==
                        ledger.eliminations.end())
                        ledger.eliminations.push_back(s);
                    else
                        ++ledger.duplicate_arrivals;
                    // An acknowledgement sent in frame 100 is read by the server in frame 101, so
                    // repeats up to frame 102 may have been under way already. From frame 103 on
                    // they count.
                    if (s <= ledger.acknowledged && frame > ledger.acknowledged_frame + 2)
                        ++ledger.arrivals_after_ack;
                    newest = std::max(newest, s);
                }
            }
            // Acknowledged on progress, and again for every resend (the ack may have been lost).
            if (!got.eliminations.empty() &&
                client.elimination_ack(ledger.elimination_epoch, newest) &&
                newest > ledger.acknowledged) {
                // Reached only when the acknowledgement was sent and the cursor rose. A resend of
                // an event already acknowledged is answered again, but it leaves
                // acknowledged_frame as it was, so the two-frame grace is not extended.
                ledger.acknowledged = newest;
                ledger.acknowledged_frame = frame;
            }
            const auto seen = client.world_ticks_seen();
            const auto complete = client.world_ticks_complete();
            ledger.world_ticks += seen.size();
            ledger.incomplete_world_ticks += seen.size() - complete.size();
            for (const auto& state : client.lobby_states()) {
                const std::string phase(drav_protocol::lobby::to_wire(state.phase()));
                // Only changes are kept: lobby, lobby, deploying becomes lobby, deploying. The
                // tests can then compare the whole course of phases with a fixed list.
                auto& list = phases[i];
                if (list.empty() || list.back() != phase) list.push_back(phase);
            }
            // Clearing comes last because the world ticks and lobby states above are read from the
            // received datagrams; without it the next frame would count them all again.
            client.clear_received();
        }
    }

    // The order gives each input a chance to be applied in the frame it is sent: inputs go out,
    // the server steps, the frame number rises, and then the replies are read under the new
    // number.
    void step(bool check_lag = true, std::size_t silent = kClients) {
        send_inputs(false, silent);
        match.frame();
        ++frame;
        receive(silent);
        if (!check_lag) return;
        for (std::size_t i = 0; i < match.clients.size(); ++i) {
            if (i == silent) continue;
            const auto* session = session_of(*match.clients[i]);
            // A session that is not playing, or has applied no input yet, has no tick to compare
            // with.
            if (!session || !session->playing() || session->last_applied_input_tick == 0) continue;
            // Two ticks behind is allowed: with 10 sent, an applied tick of 8 passes and 7 counts
            // as lagging. The counter adds up client frames, so one client stuck for five frames
            // adds five.
            if (ledgers[i].newest_sent > session->last_applied_input_tick + 2) ++lagging;
            // Only a fall counts; an applied tick that stands still is left to the lag check. A
            // client's first comparison is with 0, the map's default.
            if (session->last_applied_input_tick < last_applied[i]) ++not_rising;
            last_applied[i] = session->last_applied_input_tick;
        }
    }

    LanMatch& match;
    std::vector<ClientLedger> ledgers;
    std::map<std::size_t, std::vector<std::string>> phases;
    std::map<std::size_t, std::uint64_t> last_applied;
    std::size_t frame = 0;
    std::size_t lagging = 0;
    std::size_t not_rising = 0;
};

// Joins every client: handshakes and verified maps, retried every 30 frames until each holds a
// player; the number of frames it took.
std::size_t join_all(LanMatch& match, MatchDriver& driver, std::size_t limit) {
    for (unsigned n = 1; n <= kClients; ++n)
        match.add_client(n);
    std::size_t frames = 0;
    for (; frames < limit; ++frames) {
        bool all = true;
        for (auto& client : match.clients) {
            if (client->assigned_player()) continue;
            all = false;
            // Each client sends one message every half second. Without loss the handshake goes out
            // at frame 0, the map report at frame 30, and the loop ends with frames at 31. A limit
            // of 120 allows four attempts, at frames 0, 30, 60 and 90.
            if (frames % 30 != 0) continue;
            if (!client->session())
                client->handshake("Pilot");
            else
                client->verify_map();
        }
        // Leaving here is the only way to return less than the limit, so a result equal to the
        // limit means that not every client was seen with a player.
        if (all) break;
        // Clients that already hold a player send inputs in this step while the others are still
        // joining.
        driver.step(false);
    }
    return frames;
}

// Being a set, it shrinks when two clients hold the same player, so comparing it with one_to_23()
// also checks that no player was given twice.
std::set<unsigned> assigned(const LanMatch& match) {
    std::set<unsigned> ids;
    for (const auto& client : match.clients)
        if (const auto id = client->assigned_player()) ids.insert(*id);
    return ids;
}

std::set<unsigned> one_to_23() {
    std::set<unsigned> ids;
    for (unsigned n = 1; n <= kClients; ++n)
        ids.insert(n);
    return ids;
}

// Records an elimination of player `victim` by player 1 on the runtime's combat journal.
void eliminate(LanMatch& match, std::uint8_t victim) {
    // Writes to the combat world directly, with the current tick as the time. The victim is always
    // entered as Team B, so callers must pass a player of that team. A failed ASSERT ends this
    // function only, not the test that called it.
    auto& runtime = match.harness->runtime();
    ASSERT_TRUE(runtime.combat_world);
    const auto recorded = runtime.combat_world->record_elimination(
        runtime.clock.tick_count, drav_runtime::CombatWeapon::Ramming, drav_gameplay::PlayerId{1},
        drav_gameplay::Team::A, drav_gameplay::PlayerId{victim}, drav_gameplay::Team::B,
        std::nullopt);
    ASSERT_TRUE(recorded);
}

// Every client readies; the lobby counts down and the match plays for 10 s, with three
// eliminations in it. The number of frames the lobby and countdown took.
void ready_and_play(LanMatch& match, MatchDriver& driver, bool check_lag = true) {
    // The hosting player has no scripted client to send a lobby command, so its flag is set on the
    // server directly.
    match.harness->server().local_peer->ready = true;
    // Stays 0 until the match begins; driver.frame is at least 1 after a step, so 0 cannot be a
    // real start. The loop allows 1500 frames, or 25 s, for lobby and countdown together.
    std::size_t playing_from = 0;
    for (std::size_t f = 0; f < 1500 && playing_from == 0; ++f) {
        // Ready, said again every half second while in the lobby (a datagram may be lost).
        const bool in_lobby = match.harness->server().lifecycle.phase ==
                              drav_server::trusted_lan::OfficialLobbyPhase::Lobby;
        if (f % 30 == 0 && in_lobby) {
            for (auto& client : match.clients) {
                ASSERT_TRUE(client->lobby_command(true));
            }
        }
        driver.step(check_lag);
        if (match.harness->server().lifecycle.phase ==
            drav_server::trusted_lan::OfficialLobbyPhase::Match)
            playing_from = driver.frame;
        // Heartbeats now and then, as a client keeps its session.
        if (f % 60 == 59)
            for (auto& client : match.clients)
                client->heartbeat();
    }
    // Returning here keeps the eliminations from being recorded outside a running match.
    ASSERT_NE(playing_from, 0u) << "the match never started";
    // The three eliminations get the sequences 1, 2 and 3. The last is recorded before step 181 of
    // 600, which leaves about 419 frames in which resending must come to an end.
    for (std::size_t f = 0; f < 600; ++f) {
        if (f == 60) eliminate(match, 13);
        if (f == 120) eliminate(match, 14);
        if (f == 180) eliminate(match, 15);
        driver.step(check_lag);
    }
}

TEST(LanMatchSlow, TwentyThreeClientsJoinReadyUpAndPlay) {
    LanMatch match;
    ASSERT_TRUE(match.harness);
    MatchDriver driver(match);
    // The frame count is not needed here: if the limit ran out, some player is missing and the
    // next check fails.
    join_all(match, driver, 120);
    EXPECT_EQ(assigned(match), one_to_23());
    ready_and_play(match, driver);

    const auto& stats = match.harness->server().statistics;
    EXPECT_EQ(stats.datagrams_refused, 0u);
    EXPECT_EQ(driver.lagging, 0u);
    EXPECT_EQ(driver.not_rising, 0u);
    for (std::size_t i = 0; i < kClients; ++i) {
        SCOPED_TRACE("client " + std::to_string(i + 1));
        const auto& ledger = driver.ledgers[i];
        EXPECT_EQ(driver.phases[i], (std::vector<std::string>{"lobby", "deploying", "playing"}));
        // The 600 match frames alone hold 600 / 3 = 200 world ticks, and those from the lobby come
        // on top, so 150 is a loose lower limit.
        EXPECT_GT(ledger.world_ticks, 150u);
        EXPECT_EQ(ledger.incomplete_world_ticks, 0u);
        EXPECT_EQ(ledger.eliminations, (std::vector<std::uint64_t>{1, 2, 3}));
        EXPECT_EQ(ledger.duplicate_arrivals, 0u);
        // Any resend would move this frame later. The third elimination goes out about 419 frames
        // before the end, so the limit of 300 leaves over 100 frames for it to arrive and be
        // acknowledged.
        EXPECT_LT(ledger.last_elimination_frame, driver.frame - 300);
        EXPECT_EQ(ledger.arrivals_after_ack, 0u);
        EXPECT_EQ(ledger.acknowledged, 3u);
    }
}

// The same match over a lossy link (10 % loss, 5 % duplicates, reorder window 4, both ways);
// client 7 falls silent for 6 s, its session becomes a lease, and its token brings it back.
TEST(LanMatchSlow, TheSameOverALossyLinkWithASilentClientReturning) {
    // The first two figures are per mille: 100 is the 10 % loss and 50 the 5 % duplicates.
    LanMatch match({}, drav_lan_test::LossProfile{100, 50, 4, 0});
    ASSERT_TRUE(match.harness);
    MatchDriver driver(match);
    // 600 frames allow 20 attempts per client, enough to get a handshake and a map report through
    // in spite of the losses.
    const std::size_t join_frames = join_all(match, driver, 600);
    EXPECT_LT(join_frames, 600u) << "not all admitted within 10 s";
    ASSERT_EQ(assigned(match), one_to_23());

    constexpr std::size_t kSilent = 6;  // client 7
    auto& quiet = *match.clients[kSilent];
    const auto player = *quiet.assigned_player();
    // Player and id are copied before the silence, because the returning client's new
    // configuration replaces the one they are read from.
    const std::string client_id(quiet.session()->fields().client_id.as_str());
    // For 360 frames, or 6 s, this client sends nothing and discards what it hears, while the
    // other 22 play on as usual.
    for (std::size_t f = 0; f < 360; ++f)
        driver.step(false, kSilent);
    EXPECT_EQ(driver.session_of(quiet), nullptr) << "still a session after 6 s of silence";
    bool back = false;
    ASSERT_TRUE(quiet.handshake("Pilot", std::nullopt, true));
    // The client still holds the configuration from before the silence, so having a session proves
    // nothing. Only a configuration that echoes the newest handshake nonce shows that the server
    // has answered. Counting from 1 keeps the first retry half a second after the handshake just
    // sent.
    for (std::size_t f = 1; f < 600 && !back; ++f) {
        // The token brings the session back; its map must be reported again before its input
        // counts.
        const bool restored =
            quiet.session() && quiet.session()->fields().handshake_nonce == quiet.nonce();
        // The two retries exclude each other: the handshake is repeated until it is answered, and
        // from then on the map report is. Either may be lost, so both come round every 30 frames.
        if (f % 30 == 0 && !restored) quiet.handshake("Pilot", std::nullopt, true);
        if (f % 30 == 0 && restored) quiet.verify_map();
        driver.step(false);
        // Both sides must agree: the client has the answer to its newest handshake, and the
        // server's log says that the same client id took back the same player.
        back = quiet.session() && quiet.session()->fields().handshake_nonce == quiet.nonce() &&
               match.headless.log_text().find("[lobby] " + client_id +
                                              " returned to control playerId=" +
                                              std::to_string(player) + "\n") != std::string::npos;
    }
    // The text after << is evaluated only when the check fails, so the log is searched for this
    // client's lines only then.
    EXPECT_TRUE(back) << [&] {
        std::string lines;
        for (const auto& line : match.headless.log())
            if (line.message.find(client_id + " ") != std::string::npos ||
                line.message.find("client=" + client_id) != std::string::npos)
                lines += line.message + "\n";
        return lines;
    }();
    EXPECT_EQ(quiet.assigned_player(), std::optional<std::uint8_t>(player));

    ready_and_play(match, driver, false);
    EXPECT_EQ(driver.not_rising, 0u);
    for (std::size_t i = 0; i < kClients; ++i) {
        SCOPED_TRACE("client " + std::to_string(i + 1));
        // Reordering can bring event 2 in ahead of event 1, so a sorted copy is compared. Repeats
        // were already left out when the ledger was filled.
        auto got = driver.ledgers[i].eliminations;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::uint64_t>{1, 2, 3}));
        // Lost messages and acknowledgements stretch the resending, so the quiet time asked for at
        // the end is 120 frames here, against 300 on the lossless link.
        EXPECT_LT(driver.ledgers[i].last_elimination_frame, driver.frame - 120);
    }
    // Shows that the link really dropped and copied datagrams; without that the checks above would
    // prove no more than the lossless test.
    EXPECT_GT(match.lossy->dropped(), 0u);
    EXPECT_GT(match.lossy->duplicated(), 0u);
}

// Hostile datagrams from made-up sources across 127/8: one socket on the wildcard address sends
// each datagram from the source it names (IP_PKTINFO) and hears every answer to those sources.
class Flood {
  public:
    // The port is left at 0, so the system picks one, and all made-up sources share it and differ
    // only by address. The socket does not block, so neither a full send buffer nor an empty
    // receive queue can hold up the frame loop.
    Flood() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        // An EXPECT is used because GoogleTest's ASSERT macros return from the function and cannot
        // be used in a constructor.
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        // Answers gather here between two calls of drain. The system may grant less than the 4 MiB
        // asked for, and the result is ignored because a smaller buffer still works.
        const int buffer = 4 * 1024 * 1024;
        (void)::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    ~Flood() { ::close(socket_); }

    // From 127.1.<n / 250>.<n % 250 + 1>.
    void send_from(std::uint32_t n, std::span<const std::uint8_t> payload,
                   std::uint16_t server_port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(server_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr =
            htonl((127u << 24) | (1u << 16) | ((n / 250) << 8) | (n % 250 + 1));
        // The buffer is read as a cmsghdr, so it needs that type's alignment. CMSG_SPACE counts
        // the padding after the data, while CMSG_LEN below does not.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof info)] = {};
        // iovec has no const form; sendmsg only reads the payload, so the cast changes nothing.
        iovec io{const_cast<std::uint8_t*>(payload.data()), payload.size()};
        msghdr message{};
        message.msg_name = &to;
        message.msg_namelen = sizeof to;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // CMSG_FIRSTHDR looks at msg_control and msg_controllen, so both must be set before it;
        // with too small a length it gives null.
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof info);
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
        // An empty payload returns 0, equal to its size, and so counts as sent. The source is
        // noted even when the send fails.
        if (::sendmsg(socket_, &message, 0) == static_cast<ssize_t>(payload.size())) ++sent;
        sources.insert(n);
    }

    // Counts the discovery answers that came back to the made-up sources.
    void drain() {
        std::array<std::uint8_t, 2048> buffer;
        for (;;) {
            const ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            // A result of 0 is an empty datagram and not the end of the queue, so only a negative
            // result stops the loop.
            if (got < 0) break;
            const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(got));
            // Replies of other kinds, such as those to whole handshakes, are read and dropped, so
            // the count covers discovery answers alone.
            if (drav_protocol::DiscoveryPacketCodec::decode_advertisement(bytes)) ++answers;
        }
    }

    std::size_t sent = 0;
    std::size_t answers = 0;
    std::set<std::uint32_t> sources;

  private:
    int socket_ = -1;
};

// Copies the bytes out. The encoders below return temporaries that are gone at the end of the
// return statement, and a view into them would dangle.
std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> view) {
    return {view.begin(), view.end()};
}

// One hostile datagram of the kind `index % 8` chooses.
std::vector<std::uint8_t> hostile(drav_test::SplitMix64& random, std::size_t index) {
    const auto handshake = [&] {
        // Two 64-bit numbers of 16 hex digits each, plus the closing zero, fill the 33 characters.
        // Each call draws a new nonce, so no two handshakes look like retries of one another.
        char hn[33];
        std::snprintf(hn, sizeof hn, "%016llx%016llx",
                      static_cast<unsigned long long>(random.next()),
                      static_cast<unsigned long long>(random.next()));
        const drav_protocol::TrustedHandshake h{
            *drav_protocol::HandshakeNonce::try_new(hn),
            drav_protocol::kProtocolVersion,
            *drav_protocol::MessageSequence::try_new(1),
            *drav_protocol::ProtocolText<64>::try_new(drav_protocol::kBuildId),
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt};
        return bytes_of(drav_protocol::TrustedHandshakePacketCodec::encode(h)->as_bytes());
    };
    switch (index % 8) {
        case 0: {  // random bytes
            std::vector<std::uint8_t> out(random.between<std::size_t>(1, 300));
            for (auto& b : out)
                b = static_cast<std::uint8_t>(random.next());
            return out;
        }
        case 1: {  // a handshake cut short
            auto out = handshake();
            // The upper limit of size() - 1 makes sure that at least the last byte is missing.
            out.resize(random.between<std::size_t>(1, out.size() - 1));
            return out;
        }
        case 2: {  // a server's kind, sent to the server
            const std::uint8_t world[] = {0x82, 0x6b, 'w', 'o', 'r', 'l', 'd',
                                          '-',  'f',  'r', 'a', 'm', 'e', 0xa0};
            return {std::begin(world), std::end(world)};
        }
        case 3:
            return handshake();
        case 4: {  // a discovery query for the current build
            const drav_protocol::DiscoveryQuery query{
                drav_protocol::MessageSequence::first(), static_cast<std::uint32_t>(random.next()),
                drav_protocol::kProtocolVersion,
                *drav_protocol::ProtocolText<64>::try_new(drav_protocol::kBuildId)};
            return bytes_of(drav_protocol::DiscoveryPacketCodec::encode_query(query)->as_bytes());
        }
        case 5: {  // a heartbeat under a session's identity with a wrong token
            char token[33];
            std::snprintf(token, sizeof token, "%016llx%016llx",
                          static_cast<unsigned long long>(random.next()),
                          static_cast<unsigned long long>(random.next()));
            // The client id names a session that exists, so it is the random token, along with the
            // foreign source address, that does not fit.
            const drav_protocol::ClientControlPacket packet{
                drav_protocol::ClientControlPacket::Heartbeat{
                    {*drav_protocol::MessageSequence::try_new(
                         random.between<std::uint32_t>(1, 1u << 30)),
                     *drav_protocol::ClientId::try_new("client-1"),
                     *drav_protocol::SessionToken::try_new(token)}}};
            return bytes_of(drav_protocol::ClientControlPacketCodec::encode(packet)->as_bytes());
        }
        case 6:
            // UDP carries a datagram without payload, so the server gets a message of length 0.
            return {};
        default:
            return std::vector<std::uint8_t>(1401, 0x5a);
    }
}

// The lossless match for 600 frames under a flood: 150 hostile datagrams a frame from 500
// made-up sources ahead of the legitimate traffic, plus one source at 400 datagrams a second.
TEST(LanMatchSlow, AFloodDoesNotHoldUpTheMatch) {
    LanMatch match;
    ASSERT_TRUE(match.harness);
    MatchDriver driver(match);
    join_all(match, driver, 120);
    ASSERT_EQ(assigned(match), one_to_23());
    match.harness->server().local_peer->ready = true;
    // Once is enough here, as no datagram is dropped on purpose; the lossy match has to repeat it.
    for (auto& client : match.clients)
        ASSERT_TRUE(client->lobby_command(true));
    // The search for timeouts at the end must see only what was logged during the flood.
    match.headless.clear_log();

    Flood flood;
    // A fixed seed keeps the flood alike from run to run.
    drav_test::SplitMix64 random{0xf100d};
    const std::uint16_t port = match.harness->endpoint().port();
    std::size_t index = 0;
    std::uint32_t fast_sent = 0;
    for (std::size_t f = 0; f < 600; ++f) {
        // The hostile datagrams go out before driver.step() sends the inputs, so they are already
        // waiting at the server's socket when the legitimate ones arrive. The index runs on across
        // frames and is shared with the fast source, so the eight kinds keep taking turns.
        for (int i = 0; i < 150; ++i, ++index) {
            const auto payload = hostile(random, index);
            flood.send_from(static_cast<std::uint32_t>(random.below<std::uint32_t>(500)), payload,
                            port);
        }
        // 400 a second: 6 or 7 a frame.
        const std::uint32_t due = static_cast<std::uint32_t>((f + 1) * 400 / 60);
        // Working from the running total avoids drift: the totals due are 6, 13, 20 after the
        // first three frames, so 6, 7 and 7 are sent, and 4000 after all 600. Source 600 lies
        // outside the random range of 0 to 499.
        for (; fast_sent < due; ++fast_sent, ++index)
            flood.send_from(600, hostile(random, index), port);
        driver.step();
        // Emptied every frame, so that answers do not overflow the receive buffer and drop out of
        // the count.
        flood.drain();
        if (f % 60 == 59)
            for (auto& client : match.clients)
                client->heartbeat();
    }

    const auto& stats = match.harness->server().statistics;
    std::printf(
        "flood: sent %zu from %zu sources, received %llu admitted %llu refused %llu "
        "(global %llu, source %llu, new source %llu, table full %llu), discovery answers %zu\n",
        flood.sent, flood.sources.size(), static_cast<unsigned long long>(stats.datagrams_received),
        static_cast<unsigned long long>(stats.datagrams_admitted),
        static_cast<unsigned long long>(stats.datagrams_refused),
        static_cast<unsigned long long>(stats.refusals[0]),
        static_cast<unsigned long long>(stats.refusals[1]),
        static_cast<unsigned long long>(stats.refusals[2]),
        static_cast<unsigned long long>(stats.refusals[3]), flood.answers);
    EXPECT_GE(flood.sources.size(), 500u);
    // 600 * 150 = 90,000 come from the random sources; the 4000 of the fast source are extra and
    // leave room for sends that the socket refused.
    EXPECT_GE(flood.sent, 600u * 150u);
    EXPECT_EQ(driver.lagging, 0u) << "a legitimate input waited more than 2 frames";
    EXPECT_EQ(match.headless.log_text().find("session timed out"), std::string::npos);
    for (const auto& client : match.clients)
        EXPECT_NE(driver.session_of(*client), nullptr);
    EXPECT_GT(stats.datagrams_refused, 10'000u);
    EXPECT_GT(stats.refusals[0] + stats.refusals[1] + stats.refusals[2] + stats.refusals[3], 0u);
    EXPECT_GT(stats.empty_or_failed_polls, 0u);
    // Discovery answers stay within the global burst and rate: 256 + 1200 a second for 10 s.
    EXPECT_GT(flood.answers, 0u);
    EXPECT_LE(flood.answers, 256u + 12'000u);
    // One datagram in eight is a whole handshake with a new nonce, about 11,750 in all, yet
    // sessions and leases together may not exceed the 24 places.
    EXPECT_LE(match.harness->server().sessions.size() + match.harness->server().leases.size(), 24u);
}

}  // namespace
