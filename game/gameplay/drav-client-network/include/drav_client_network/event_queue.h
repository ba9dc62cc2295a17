#pragma once
// The server messages a client connection has checked, on their way to the game: each the exact
// bytes that arrived with the message the connection decoded from them, oldest first, so that the
// game never decodes a message a second time. At most 256 wait at once, so a flood of datagrams
// cannot grow memory; the connections stop reading when it is full. Main thread only.

#include "drav_protocol/server_config.h"
#include "drav_protocol/server_replication_message.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace drav_client_network {

// Its own numbering: consumers switch on the enumerators, never on the numbers' bits.
enum class RenderedNetworkEventKind : std::uint32_t {
    Configuration = 1,  // a "server-config"
    Replication = 2,    // world, projectile, elimination, strategic and lobby messages
};

std::string_view to_string(RenderedNetworkEventKind kind) noexcept;
std::ostream& operator<<(std::ostream& out, RenderedNetworkEventKind kind);

enum class RenderedNetworkEventPushError : std::uint8_t { InvalidLength = 0, Full = 1 };

std::string_view to_string(RenderedNetworkEventPushError error) noexcept;
std::ostream& operator<<(std::ostream& out, RenderedNetworkEventPushError error);

// What the connection decoded when it checked a message; nothing for one queued as bytes alone.
using RenderedNetworkMessage = std::variant<std::monostate, drav_protocol::ServerConfig,
                                            drav_protocol::ServerReplicationMessage>;

struct RenderedNetworkEvent {
    std::pmr::vector<std::uint8_t> bytes;  // 1 to 8192, exactly the message
    RenderedNetworkEventKind kind;
    RenderedNetworkMessage decoded{};

    const drav_protocol::ServerConfig* configuration() const noexcept {
        return std::get_if<drav_protocol::ServerConfig>(&decoded);
    }
    const drav_protocol::ServerReplicationMessage* replication() const noexcept {
        return std::get_if<drav_protocol::ServerReplicationMessage>(&decoded);
    }
};

class RenderedNetworkEventQueue {
  public:
    static constexpr std::size_t kCapacity = 256;
    static constexpr std::size_t kMaxMessageBytes = 8192;

    // Message buffers come from the global heap.
    RenderedNetworkEventQueue() noexcept;
    // Message buffers come from `buffers`, which outlives every event taken from the queue.
    explicit RenderedNetworkEventQueue(std::pmr::memory_resource& buffers) noexcept;

    // Copies `message` into a buffer of exactly its length at the back, with what the connection
    // decoded from it (the kind follows from that). Refused without a change.
    std::expected<void, RenderedNetworkEventPushError> push(
        std::span<const std::uint8_t> message, const drav_protocol::ServerConfig& decoded);
    std::expected<void, RenderedNetworkEventPushError> push(
        std::span<const std::uint8_t> message,
        const drav_protocol::ServerReplicationMessage& decoded);
    // The bytes alone: whoever takes the event decodes them.
    std::expected<void, RenderedNetworkEventPushError> push(RenderedNetworkEventKind kind,
                                                            std::span<const std::uint8_t> message);
    // The oldest event; the caller owns its bytes from then on.
    std::optional<RenderedNetworkEvent> pop() noexcept;
    // Zeros every queued message and what was decoded from it, then releases it; the ring's
    // storage stays for reuse.
    void clear() noexcept;

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

  private:
    std::expected<void, RenderedNetworkEventPushError> push_event(
        RenderedNetworkEventKind kind, std::span<const std::uint8_t> message,
        const RenderedNetworkMessage& decoded);
    void grow();

    std::pmr::memory_resource* buffers_;
    std::vector<std::optional<RenderedNetworkEvent>> ring_;  // starts without storage
    std::size_t head_ = 0;                                   // oldest event
    std::size_t count_ = 0;
};

}  // namespace drav_client_network
