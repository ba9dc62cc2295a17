#pragma once
// The server messages a client connection has checked, on their way to the game, oldest first:
// each event (network_event.h) the exact bytes that arrived with the message the connection
// decoded from them. At most 256 wait at once, so a flood of datagrams cannot grow memory (each
// event at most its slot, a message of 8192 bytes and a document of `kMaxDocumentBytes`); the
// connections stop reading when it is full. The events and the decoded messages are only
// declared here: whoever pops an event includes network_event.h. Main thread only.

#include "drav_client_network/event_push_error.h"
#include "drav_protocol/server_replication_message_fwd.h"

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

namespace drav_protocol::server_config {
class ServerConfig;
}
namespace drav_client_network::snapshot_receiver {
struct AssembledChunk;
}

namespace drav_client_network {

// Its own numbering: consumers switch on the enumerators, never on the numbers' bits.
enum class RenderedNetworkEventKind : std::uint32_t {
    Configuration = 1,  // a "server-config"
    Replication = 2,    // world, projectile, elimination, strategic and lobby messages
};

std::string_view to_string(RenderedNetworkEventKind kind) noexcept;
std::ostream& operator<<(std::ostream& out, RenderedNetworkEventKind kind);

// What the connection decoded when it checked a message.
using RenderedNetworkMessage = std::variant<drav_protocol::server_config::ServerConfig,
                                            drav_protocol::ServerReplicationMessage>;

struct RenderedNetworkEvent;

class RenderedNetworkEventQueue {
  public:
    static constexpr std::size_t kCapacity = 256;
    static constexpr std::size_t kMaxMessageBytes = 8192;

    // Message buffers come from the global heap.
    RenderedNetworkEventQueue() noexcept;
    // Message buffers come from `buffers`, which outlives every event taken from the queue.
    explicit RenderedNetworkEventQueue(std::pmr::memory_resource& buffers) noexcept;
    RenderedNetworkEventQueue(RenderedNetworkEventQueue&&) noexcept;
    RenderedNetworkEventQueue& operator=(RenderedNetworkEventQueue&&) noexcept;
    ~RenderedNetworkEventQueue();

    // Copies `message` into a buffer of exactly its length at the back, with what the connection
    // decoded from it (the kind follows from that). Refused without a change.
    std::expected<void, RenderedNetworkEventPushError> push(
        std::span<const std::uint8_t> message,
        const drav_protocol::server_config::ServerConfig& decoded);
    std::expected<void, RenderedNetworkEventPushError> push(
        std::span<const std::uint8_t> message,
        const drav_protocol::ServerReplicationMessage& decoded);
    // A strategic or lobby chunk with what the connection's assembler made of it: the completed
    // document, if any, is copied into a block of its own (see `RenderedNetworkAssembly`).
    std::expected<void, RenderedNetworkEventPushError> push(
        std::span<const std::uint8_t> message,
        const drav_protocol::ServerReplicationMessage& decoded,
        const snapshot_receiver::AssembledChunk& assembled);
    // The oldest event; the caller owns its bytes from then on.
    std::optional<RenderedNetworkEvent> pop() noexcept;
    // Zeros every queued message, what was decoded from it and the document assembled with it,
    // then releases them; the ring's storage stays for reuse.
    void clear() noexcept;

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

  private:
    std::expected<void, RenderedNetworkEventPushError> push_event(
        RenderedNetworkEventKind kind, std::span<const std::uint8_t> message,
        const RenderedNetworkMessage& decoded,
        const snapshot_receiver::AssembledChunk* assembled = nullptr);
    void grow();

    std::pmr::memory_resource* buffers_;
    std::vector<std::optional<RenderedNetworkEvent>> ring_;  // starts without storage
    std::size_t head_ = 0;                                   // oldest event
    std::size_t count_ = 0;
};

}  // namespace drav_client_network
