/*
 * Gives LAN tests a datagram transport and a message-by-message client, both on plain IPv4 UDP
 * sockets. After opening, the client sends a handshake and must then call receive(), because
 * record() is where a configuration echoing the current nonce becomes the session. Control
 * messages and inputs take their client id and token from that session, and share one sequence
 * counter with handshakes. Arrivals are sorted into lists by the codec that accepts them, and the
 * queries at the end rebuild ticks, lobby states and elimination orders from those lists without
 * changing them.
 */
#include "scripted_lan_client.h"

#include "drav_protocol/constants.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/server_replication_packet.h"
#include "drav_protocol/trusted_handshake_codec.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

namespace drav_lan_test {

namespace {

// Accepts numeric dotted addresses and does no name lookup, so a host name yields nothing. The
// port is given in host byte order and stored in network order.
std::optional<sockaddr_in> ipv4(std::string_view address, std::uint16_t port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    // inet_pton needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string text(address);
    if (::inet_pton(AF_INET, text.c_str(), &out.sin_addr) != 1) return std::nullopt;
    return out;
}

}  // namespace

// Binds to port 0 so that the kernel picks a free port, then reads the choice back. Returns 0 on
// any failure, so a caller must not take 0 for a usable port.
std::uint16_t unused_udp_port(std::string_view address) {
    const auto bind_to = ipv4(address, 0);
    if (!bind_to) return 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in bound = *bind_to;
    socklen_t length = sizeof bound;
    std::uint16_t port = 0;
    // The address passed to bind still says port 0 afterwards; getsockname is what reveals the
    // port actually given.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*bind_to), sizeof *bind_to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        port = ntohs(bound.sin_port);
    ::close(fd);
    return port;
}

// The socket belongs to this object, and shutting down is harmless if it was never opened or is
// already closed.
SocketDatagramTransport::~SocketDatagramTransport() {
    shutdown_transport();
}

// The members are set after bind and getsockname have both succeeded, so a failed call leaves the
// transport uninitialized and a later call can try again.
SocketDatagramTransport::Status SocketDatagramTransport::initialize_transport(
    const drav_host_api::NetworkBind& bind) noexcept {
    using drav_host_api::HostNetworkError;
    // A second call on an open transport succeeds without looking at `bind`: the first address and
    // port stay until shutdown_transport().
    if (socket_ >= 0) return {};
    const auto at = ipv4(bind.address.value_or("127.0.0.1"), bind.port);
    if (!at) return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::InvalidArgument));
    // Non-blocking, so that a frame loop polling this transport never stalls in the socket.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::Unavailable));
    sockaddr_in bound = *at;
    socklen_t length = sizeof bound;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*at), sizeof *at) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        ::close(fd);
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::Unavailable));
    }
    socket_ = fd;
    // The endpoint carries the port read back from the socket, not the requested one, so a bind to
    // port 0 still reports where peers can send.
    endpoint_ = drav_host_api::NetworkEndpoint::try_new(bind.address.value_or("127.0.0.1"),
                                                        ntohs(bound.sin_port));
    return {};
}

// Can be called repeatedly, as the descriptor goes back to -1 after closing. The transport may
// then be initialized again; the random sequence carries on from where it was and is not reseeded.
void SocketDatagramTransport::shutdown_transport() noexcept {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    endpoint_.reset();
}

// Takes at most one datagram per call. True means the buffer was filled; false means there is
// nothing to deliver, which covers receive errors as well as an empty queue.
std::expected<bool, drav_host_api::HostNetworkError> SocketDatagramTransport::poll_datagram(
    drav_host_api::NetworkDatagramBuffer& buffer) noexcept {
    using drav_host_api::HostNetworkError;
    buffer.forget();
    if (socket_ < 0)
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::NotInitialized));
    std::array<std::uint8_t, 2048> bytes;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // MSG_TRUNC makes recvfrom return the datagram's real length even when it exceeds the array. A
    // 3000-byte datagram gives 3000 here, not 2048, so the capacity check below sees the true
    // size.
    const ssize_t got = ::recvfrom(socket_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) return false;
    // An empty datagram has been taken off the queue at this point but is reported like an empty
    // queue, so a caller that polls until false stops here even if more are waiting.
    if (got == 0) return false;
    // Must come before the copy, since `got` can be larger than both the local array and the
    // caller's buffer. The oversized datagram is already consumed, so the next poll moves on to
    // the following one.
    if (static_cast<std::size_t>(got) > drav_host_api::NetworkDatagramBuffer::kCapacity)
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::Capacity));
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    const auto source = drav_host_api::NetworkEndpoint::try_new(text, ntohs(from.sin_port));
    if (!source)
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::InvalidHostResponse));
    std::copy(bytes.begin(), bytes.begin() + got, buffer.storage().begin());
    buffer.set_received(static_cast<std::size_t>(got), *source);
    return true;
}

// An empty payload, one over the buffer capacity and a destination that is not numeric IPv4 are
// all refused as InvalidArgument before the socket is touched.
SocketDatagramTransport::Status SocketDatagramTransport::send_datagram(
    const drav_host_api::NetworkEndpoint& destination,
    std::span<const std::uint8_t> payload) noexcept {
    using drav_host_api::HostNetworkError;
    if (socket_ < 0)
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::NotInitialized));
    const auto to = ipv4(destination.address().as_str(), destination.port());
    if (!to || payload.empty() || payload.size() > drav_host_api::NetworkDatagramBuffer::kCapacity)
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::InvalidArgument));
    const ssize_t sent = ::sendto(socket_, payload.data(), payload.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&*to), sizeof *to);
    if (sent != static_cast<ssize_t>(payload.size()))
        return std::unexpected(HostNetworkError::host_rejected(-5));
    return {};
}

// Address and port must both match the configured endpoint; no other form of the same host is
// accepted.
std::expected<drav_host_api::NetworkAddress, drav_host_api::HostNetworkError>
SocketDatagramTransport::resolve_equivalent_peer(
    const drav_host_api::NetworkEndpoint& configured,
    const drav_host_api::NetworkEndpoint& observed) noexcept {
    using drav_host_api::HostNetworkError;
    if (!(configured == observed))
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::AddressMismatch));
    return observed.address();
}

// Each byte is the low eight bits of one generator step, so two transports with the same seed that
// request the same number of bytes in total get the same sequence. This keeps a test repeatable.
SocketDatagramTransport::Status SocketDatagramTransport::secure_random(
    std::span<std::uint8_t> buffer) noexcept {
    for (auto& byte : buffer)
        byte = static_cast<std::uint8_t>(random_.next());
    return {};
}

// Until the client is constructed the descriptor has no owner, so each failing path after socket()
// closes it by hand. A new early return added here must do the same.
std::optional<ScriptedLanClient> ScriptedLanClient::open(
    std::string_view address, const drav_host_api::NetworkEndpoint& server) {
    const auto bind_to = ipv4(address, 0);
    if (!bind_to) return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    // Room for a whole publication burst between two reads.
    const int buffer = 4 * 1024 * 1024;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // The result of the buffer request above is ignored: the kernel may grant less than asked, and
    // the client then works with what it got.
    sockaddr_in bound = *bind_to;
    socklen_t length = sizeof bound;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*bind_to), sizeof *bind_to) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const auto endpoint = drav_host_api::NetworkEndpoint::try_new(address, ntohs(bound.sin_port));
    if (!endpoint) {
        ::close(fd);
        return std::nullopt;
    }
    // From here the client owns the descriptor and closes it in its destructor.
    return ScriptedLanClient(fd, *endpoint, server);
}

ScriptedLanClient::ScriptedLanClient(int socket, const drav_host_api::NetworkEndpoint& endpoint,
                                     const drav_host_api::NetworkEndpoint& server)
    : socket_(socket), endpoint_(endpoint), server_(server) {
    // Nonces differ per client and per handshake series: endpoint, port and a counter.
    std::uint32_t address_bits = 0;
    (void)::inet_pton(AF_INET, std::string(endpoint.address().as_str()).c_str(), &address_bits);
    nonce_counter_ = ntohl(address_bits) ^ (std::uint32_t{endpoint.port()} << 8);
    // Holds 32 hex digits (8 + 8 + 16) and the terminator. The first 24 digits stay the same for
    // the client's life; handshake() replaces the last eight with the counter.
    char text[33];
    std::snprintf(text, sizeof text, "%08x%08x%016x", ntohl(address_bits), endpoint.port(), 1u);
    nonce_ = *drav_protocol::HandshakeNonce::try_new(text);
}

ScriptedLanClient::~ScriptedLanClient() {
    if (socket_ >= 0) ::close(socket_);
}

// The source is left with descriptor -1, so its destructor does not close the socket that moved
// here. Members are listed by hand in this constructor and in the move assignment, so a new field
// has to be added to both.
ScriptedLanClient::ScriptedLanClient(ScriptedLanClient&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)),
      endpoint_(other.endpoint_),
      server_(other.server_),
      nonce_(other.nonce_),
      nonce_counter_(other.nonce_counter_),
      nonce_answered_(other.nonce_answered_),
      handshake_sequence_(other.handshake_sequence_),
      next_sequence_(other.next_sequence_),
      ship_catalogue_(other.ship_catalogue_),
      session_(std::move(other.session_)),
      received_(std::move(other.received_)) {}

ScriptedLanClient& ScriptedLanClient::operator=(ScriptedLanClient&& other) noexcept {
    // Without this check a self-assignment would close the client's own socket on the next line.
    if (this == &other) return *this;
    if (socket_ >= 0) ::close(socket_);
    socket_ = std::exchange(other.socket_, -1);
    endpoint_ = other.endpoint_;
    server_ = other.server_;
    nonce_ = other.nonce_;
    nonce_counter_ = other.nonce_counter_;
    nonce_answered_ = other.nonce_answered_;
    handshake_sequence_ = other.handshake_sequence_;
    next_sequence_ = other.next_sequence_;
    ship_catalogue_ = other.ship_catalogue_;
    session_ = std::move(other.session_);
    received_ = std::move(other.received_);
    return *this;
}

bool ScriptedLanClient::send(std::span<const std::uint8_t> payload) {
    return send_to(server_, payload);
}

// Uses the client's own socket, so the receiver sees the usual source endpoint whatever the
// destination. Unlike the transport above it sets no limits on the payload: an empty one is sent,
// and an oversized one fails only if the kernel refuses it. No sequence number is spent.
bool ScriptedLanClient::send_to(const drav_host_api::NetworkEndpoint& destination,
                                std::span<const std::uint8_t> payload) {
    const auto to = ipv4(destination.address().as_str(), destination.port());
    if (!to) return false;
    const ssize_t sent = ::sendto(socket_, payload.data(), payload.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&*to), sizeof *to);
    return sent == static_cast<ssize_t>(payload.size());
}

// nonce_answered_ starts true, so the first call opens a series like any later one. Repeated calls
// before an answer reuse the nonce and sequence and spend no number.
bool ScriptedLanClient::handshake(std::string_view name,
                                  std::optional<drav_protocol::ProtocolText<32>> preferred_team,
                                  bool reconnect) {
    std::optional<drav_protocol::HandshakeNonce> token;
    if (reconnect) {
        // Reconnecting needs the token of an accepted configuration. This is checked before the
        // nonce changes, so a refused call leaves the handshake state untouched.
        if (!session_) return false;
        token = drav_protocol::HandshakeNonce::try_new(session_->fields().session_token.as_str());
    }
    // A new series of handshakes gets a new nonce; the old configuration no longer counts.
    if (nonce_answered_) {
        // The series takes its number from the counter shared with control messages and inputs. If
        // the first handshake has number 1, verify_map() 2 and lobby_command() 3, then the next
        // series gets 4, and its retransmissions repeat 4 even if other messages were sent in
        // between.
        handshake_sequence_ = next_sequence_;
        next_sequence_ = next_sequence_.next();
        ++nonce_counter_;
        char text[33];
        // Keeps the 24-digit prefix and appends the new counter as eight digits, 32 in total. The
        // prefix is copied to a string because %s needs a terminator.
        std::snprintf(text, sizeof text, "%s%08x",
                      std::string(nonce_.as_str().substr(0, 24)).c_str(), nonce_counter_);
        nonce_ = *drav_protocol::HandshakeNonce::try_new(text);
        // session_ stays as it was, so control messages and inputs go on using the earlier id and
        // token until a configuration with the new nonce arrives.
        nonce_answered_ = false;
    }
    const auto sequence = handshake_sequence_;
    const drav_protocol::TrustedHandshake message{
        nonce_,
        drav_protocol::kProtocolVersion,
        sequence,
        *drav_protocol::ProtocolText<64>::try_new(drav_protocol::kBuildId),
        drav_protocol::RequestedSession::try_new(name),
        preferred_team,
        token,
        ship_catalogue_};
    const auto encoded = drav_protocol::TrustedHandshakePacketCodec::encode(message);
    return encoded && send(encoded->as_bytes());
}

// Every call that returns a header spends a sequence number, even if encoding or sending then
// fails. The next message therefore leaves a gap instead of reusing the number.
std::optional<drav_protocol::ControlHeader> ScriptedLanClient::header() {
    if (!session_) return std::nullopt;
    const auto sequence = next_sequence_;
    next_sequence_ = next_sequence_.next();
    return drav_protocol::ControlHeader{sequence, session_->fields().client_id,
                                        session_->fields().session_token};
}

bool ScriptedLanClient::verify_map() {
    // Tested before header() is called, so that a missing session or map offer costs no sequence
    // number.
    if (!session_ || !session_->fields().map_offer) return false;
    const auto& offer = session_->fields().map_offer->fields();
    const auto h = header();
    if (!h) return false;
    const drav_protocol::ClientControlPacket packet{drav_protocol::ClientControlPacket::MapStatus{
        *h, offer.gameplay, offer.artifact, drav_protocol::MapStatusKind::Verified,
        drav_protocol::MapStatusReason::None}};
    const auto encoded = drav_protocol::ClientControlPacketCodec::encode(packet);
    return encoded && send(encoded->as_bytes());
}

// `ready` and `team` are passed on as optionals, so leaving one empty is different from sending
// false. The message lists team before the ship frame flag, the reverse of the parameters here.
bool ScriptedLanClient::lobby_command(std::optional<bool> ready, bool preferred_ship_frame,
                                      std::optional<drav_protocol::ProtocolText<32>> team) {
    const auto h = header();
    if (!h) return false;
    const drav_protocol::ClientControlPacket packet{
        drav_protocol::ClientControlPacket::LobbyCommand{*h, ready, team, preferred_ship_frame}};
    const auto encoded = drav_protocol::ClientControlPacketCodec::encode(packet);
    return encoded && send(encoded->as_bytes());
}

bool ScriptedLanClient::heartbeat() {
    const auto h = header();
    if (!h) return false;
    const drav_protocol::ClientControlPacket packet{
        drav_protocol::ClientControlPacket::Heartbeat{*h}};
    const auto encoded = drav_protocol::ClientControlPacketCodec::encode(packet);
    return encoded && send(encoded->as_bytes());
}

bool ScriptedLanClient::elimination_ack(std::uint64_t epoch, std::uint64_t cursor) {
    const auto h = header();
    if (!h) return false;
    // The header has been drawn by now, so a refused epoch and cursor pair still uses up its
    // sequence number.
    const auto ack = drav_protocol::ClientControlPacket::EliminationAck::try_new(*h, epoch, cursor);
    if (!ack) return false;
    const auto encoded =
        drav_protocol::ClientControlPacketCodec::encode(drav_protocol::ClientControlPacket{*ack});
    return encoded && send(encoded->as_bytes());
}

// A composer is made for each call, starting from the shared counter, so inputs and control
// messages stay in one numbering.
bool ScriptedLanClient::input(std::span<const drav_protocol::InputFrame> frames,
                              std::int64_t last_received_snapshot_tick) {
    if (!session_) return false;
    drav_session::ClientInputComposer composer(session_->fields().session_token,
                                               session_->fields().client_id, next_sequence_);
    const auto prepared = composer.prepare(frames, last_received_snapshot_tick);
    // Copied back before the result is tested: numbers the composer has used are not handed out
    // again, even when preparing or sending fails.
    next_sequence_ = composer.next_sequence();
    return prepared && send(prepared->as_bytes());
}

// Needs no session and leaves the shared counter alone: every query carries the first sequence
// number, and the caller's nonce is what tells queries apart.
bool ScriptedLanClient::discovery_query(std::uint32_t nonce, std::int32_t protocol_version,
                                        std::string_view build_id) {
    const auto build = drav_protocol::ProtocolText<64>::try_new(build_id);
    if (!build) return false;
    const drav_protocol::DiscoveryQuery query{drav_protocol::MessageSequence::first(), nonce,
                                              protocol_version, *build};
    const auto encoded = drav_protocol::DiscoveryPacketCodec::encode_query(query);
    return encoded && send(encoded->as_bytes());
}

// Tries replication packets first, then configurations, resets and advertisements. The first codec
// that accepts the datagram decides its list, and each datagram counts once in `datagrams`
// whatever happens to it.
void ScriptedLanClient::record(std::span<const std::uint8_t> datagram) {
    ++received_.datagrams;
    using Kind = drav_protocol::ServerReplicationPacketKind;
    if (const auto kind = Kind::inspect(datagram)) {
        switch (kind->value()) {
            case Kind::WorldFrame:
                if (auto p = drav_protocol::WorldFramePacketCodec::decode(datagram)) {
                    received_.world_frames.push_back(*p);
                    return;
                }
                // Breaking out of the switch means the kind was recognised but its body did not
                // decode. Such a datagram is counted as undecodable and is not offered to the
                // codecs further down.
                break;
            case Kind::WorldFrameChunk:
                if (auto p = drav_protocol::WorldFrameChunkPacketCodec::decode(datagram)) {
                    received_.world_chunks.push_back(*p);
                    return;
                }
                break;
            case Kind::LobbyStateChunk:
                if (auto p = drav_protocol::LobbySnapshotChunkPacketCodec::decode(datagram)) {
                    received_.lobby_chunks.push_back(*p);
                    return;
                }
                break;
            case Kind::EliminationEvents:
                if (auto p = drav_protocol::EliminationEventsPacketCodec::decode(datagram)) {
                    received_.eliminations.push_back(*p);
                    return;
                }
                break;
            case Kind::StrategicSnapshotChunk:
                if (auto p = drav_protocol::StrategicSnapshotChunkPacketCodec::decode(datagram)) {
                    received_.strategic_chunks.push_back(*p);
                    // Counted here as well as stored, so the counter covers strategic chunks
                    // together with the kinds handled by the default branch.
                    ++received_.other_replication;
                    return;
                }
                break;
            // These kinds are counted by their kind alone; the body is not decoded, so a malformed
            // one is not noticed here.
            default:
                ++received_.other_replication;
                return;
        }
        ++received_.undecodable;
        return;
    }
    if (auto config = drav_protocol::ServerConfigPacketCodec::decode(datagram)) {
        received_.configs.push_back(*config);
        // A late answer to an earlier nonce is kept in the list but must not replace the session.
        // A repeated answer to the current nonce does replace it, so the newest one counts.
        if (config->fields().handshake_nonce == nonce_) {
            session_ = *config;
            nonce_answered_ = true;
        }
        return;
    }
    if (auto reset = drav_protocol::SessionResetPacketCodec::decode(datagram)) {
        received_.resets.push_back(*reset);
        // A reset ends the series, so the next handshake gets a new nonce. The session is kept,
        // which is what allows a reconnect with its token afterwards.
        if (reset->fields().handshake_nonce == nonce_) nonce_answered_ = true;
        return;
    }
    if (auto advertisement = drav_protocol::DiscoveryPacketCodec::decode_advertisement(datagram)) {
        received_.advertisements.push_back(*advertisement);
        return;
    }
    ++received_.undecodable;
}

// Drains the queue without waiting and stops at the first receive error, which is normally an
// empty queue. An empty datagram does not stop it: it is recorded and counted like the others.
std::size_t ScriptedLanClient::receive() {
    std::array<std::uint8_t, 2048> buffer;
    std::size_t count = 0;
    for (;;) {
        // Without MSG_TRUNC the result never exceeds the array, so the span below stays in range;
        // a datagram over 2048 bytes is cut to its first 2048.
        const ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0) break;
        record(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
        ++count;
    }
    return count;
}

// Reads once before looking at the clock, so a zero limit still collects what is waiting. The
// result can exceed `count`, since each pass drains the queue: asking for 3 with 5 waiting returns
// 5 without sleeping.
std::size_t ScriptedLanClient::receive_until(std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t read = receive();
    while (read < count && std::chrono::steady_clock::now() < deadline) {
        // A short pause keeps the wait from spinning; it can overrun the limit by about this much.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        read += receive();
    }
    return read;
}

std::optional<std::uint8_t> ScriptedLanClient::assigned_player() const noexcept {
    if (!session_) return std::nullopt;
    return session_->fields().assigned_player;
}

std::set<std::uint64_t> ScriptedLanClient::world_ticks_seen() const {
    std::set<std::uint64_t> ticks;
    for (const auto& frame : received_.world_frames)
        ticks.insert(frame.frame.server_tick());
    for (const auto& chunk : received_.world_chunks)
        ticks.insert(chunk.frame.server_tick());
    return ticks;
}

std::set<std::uint64_t> ScriptedLanClient::world_ticks_complete() const {
    std::set<std::uint64_t> ticks;
    for (const auto& frame : received_.world_frames)
        ticks.insert(frame.frame.server_tick());
    // Per tick, the chunk indices seen and the count the chunks announce.
    std::map<std::uint64_t, std::pair<std::set<std::uint8_t>, std::uint8_t>> chunks;
    for (const auto& chunk : received_.world_chunks) {
        auto& entry = chunks[chunk.frame.server_tick()];
        // Indices go into a set, so a repeated chunk does not count twice. With an announced count
        // of 3, arrivals 0, 2, 2 give two indices and the tick is incomplete; once 1 arrives it is
        // complete.
        entry.first.insert(chunk.frame.chunk_index());
        entry.second = chunk.frame.chunk_count();
    }
    // A tick that also arrived as a single whole frame is already in the result, so missing chunks
    // do not remove it.
    for (const auto& [tick, entry] : chunks)
        if (entry.first.size() == entry.second) ticks.insert(tick);
    return ticks;
}

// States come out by epoch and then tick, whatever the arrival order: epoch 1 tick 900 precedes
// epoch 2 tick 5.
std::vector<drav_protocol::LobbyState> ScriptedLanClient::lobby_states() const {
    // Per publication (epoch, tick): the payload of each chunk index and the announced count.
    std::map<std::pair<std::uint64_t, std::uint64_t>,
             std::pair<std::map<std::uint8_t, std::vector<std::uint8_t>>, std::uint8_t>>
        publications;
    for (const auto& packet : received_.lobby_chunks) {
        const auto& chunk = packet.chunk;
        auto& entry = publications[{chunk.epoch(), chunk.server_tick()}];
        // A repeated chunk overwrites its earlier payload instead of adding to it, so
        // retransmissions do not lengthen the joined bytes.
        entry.first[chunk.chunk_index()].assign(chunk.payload().begin(), chunk.payload().end());
        entry.second = chunk.chunk_count();
    }
    std::vector<drav_protocol::LobbyState> states;
    for (const auto& [key, entry] : publications) {
        if (entry.first.size() != entry.second) continue;
        std::vector<std::uint8_t> joined;
        // The map iterates by ascending index, so chunks that arrived as 1, 0 are still joined as
        // 0, 1.
        for (const auto& [index, payload] : entry.first)
            joined.insert(joined.end(), payload.begin(), payload.end());
        // A complete publication that does not decode is left out silently, so a test that expects
        // it should check the number of states.
        if (auto state = drav_protocol::LobbyStateCodec::decode(joined)) states.push_back(*state);
    }
    return states;
}

std::vector<std::uint64_t> ScriptedLanClient::elimination_sequences(std::uint64_t epoch) const {
    std::vector<std::uint64_t> out;
    std::set<std::uint64_t> seen;
    for (const auto& packet : received_.eliminations) {
        if (packet.frame.epoch() != epoch) continue;
        // insert() reports whether the sequence was new, so its first arrival fixes its place.
        // Packets carrying 4, 5 and then 5, 6 give 4, 5, 6.
        for (const auto& event : packet.frame.events())
            if (seen.insert(event.sequence()).second) out.push_back(event.sequence());
    }
    return out;
}

// Adds up the event counts of the packets without removing repeats: the packets 4, 5 and 5, 6 give
// 4 here against three distinct sequences. The difference shows how much was sent again.
std::size_t ScriptedLanClient::elimination_arrivals(std::uint64_t epoch) const {
    std::size_t count = 0;
    for (const auto& packet : received_.eliminations)
        if (packet.frame.epoch() == epoch) count += packet.frame.count();
    return count;
}

}  // namespace drav_lan_test
