#pragma once
// The server messages a client connection has checked, on their way to the game: each the exact
// bytes that arrived with the message the connection decoded from them, oldest first, so that the
// game never decodes a message a second time (an event cannot be queued without its decoded
// message); a strategic or lobby chunk also with what the
// connection's assembler made of it, and the chunk that completed a document with that document,
// decoded, so that the game never assembles or decodes a document again either. At most 256 wait
// at once, so a flood of datagrams cannot grow memory (each event at most its slot, a message of
// 8192 bytes and a document of `kMaxDocumentBytes`); the connections stop reading when it is
// full. Main thread only.

#include "drav_client_network/snapshot_receiver.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_protocol/strategic_state.h"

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

// What the connection decoded when it checked a message.
using RenderedNetworkMessage =
    std::variant<drav_protocol::ServerConfig, drav_protocol::ServerReplicationMessage>;

// The largest decoded document an event can hold, a strategic state (about 18 KB, whose tables
// the protocol's limits bound); a lobby state is about 1 KB.
inline constexpr std::size_t kMaxDocumentBytes = 20 * 1024;
static_assert(sizeof(drav_protocol::StrategicState) <= kMaxDocumentBytes);
static_assert(sizeof(drav_protocol::LobbyState) <= kMaxDocumentBytes);

// What the connection's assembler made of a strategic or lobby chunk, kept with the chunk's event:
// the assembler's answer and, for the chunk that completed a document, a copy of the document the
// connection decoded. A strategic state is four times a ring slot, so the document is not kept in
// the slot but in a block of exactly its type's size from the queue's memory resource, which only
// the event of a completing chunk holds: at most one document an event, so at most
// `RenderedNetworkEventQueue::kCapacity` wait at once. Move only; the block goes with the event
// and is given back when the event is destroyed.
class RenderedNetworkAssembly {
  public:
    // No chunk assembled: the event of any other message.
    RenderedNetworkAssembly() noexcept = default;
    // Copies the completed document, if any, into a block from `resource`.
    RenderedNetworkAssembly(const AssembledChunk& chunk, std::pmr::memory_resource& resource);
    RenderedNetworkAssembly(RenderedNetworkAssembly&& other) noexcept;
    RenderedNetworkAssembly& operator=(RenderedNetworkAssembly&& other) noexcept;
    RenderedNetworkAssembly(const RenderedNetworkAssembly&) = delete;
    RenderedNetworkAssembly& operator=(const RenderedNetworkAssembly&) = delete;
    ~RenderedNetworkAssembly();

    // The answer and the document as the connection handed them on; nothing for a message that
    // is not a strategic or lobby chunk. Points into this value.
    std::optional<AssembledChunk> chunk() const noexcept;
    // Zeros the document where it lies (its block is given back on destruction).
    void wipe() noexcept;

  private:
    void release() noexcept;

    std::pmr::memory_resource* resource_ = nullptr;
    drav_protocol::StrategicState* strategic_ = nullptr;
    drav_protocol::LobbyState* lobby_ = nullptr;
    std::optional<ChunkAssemblyOutcome> assembly_;
};

struct RenderedNetworkEvent {
    std::pmr::vector<std::uint8_t> bytes;  // 1 to 8192, exactly the message
    RenderedNetworkEventKind kind;         // follows from `decoded`
    RenderedNetworkMessage decoded;
    RenderedNetworkAssembly assembly{};  // a strategic or lobby chunk's

    const drav_protocol::ServerConfig* configuration() const noexcept {
        return std::get_if<drav_protocol::ServerConfig>(&decoded);
    }
    const drav_protocol::ServerReplicationMessage* replication() const noexcept {
        return std::get_if<drav_protocol::ServerReplicationMessage>(&decoded);
    }
    // What the connection's assembler made of this strategic or lobby chunk, with the document it
    // completed; nothing for any other message, or for a chunk queued without it.
    std::optional<AssembledChunk> assembled_chunk() const noexcept { return assembly.chunk(); }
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
    // A strategic or lobby chunk with what the connection's assembler made of it: the completed
    // document, if any, is copied into a block of its own (see `RenderedNetworkAssembly`).
    std::expected<void, RenderedNetworkEventPushError> push(
        std::span<const std::uint8_t> message,
        const drav_protocol::ServerReplicationMessage& decoded, const AssembledChunk& assembled);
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
        const RenderedNetworkMessage& decoded, const AssembledChunk* assembled = nullptr);
    void grow();

    std::pmr::memory_resource* buffers_;
    std::vector<std::optional<RenderedNetworkEvent>> ring_;  // starts without storage
    std::size_t head_ = 0;                                   // oldest event
    std::size_t count_ = 0;
};

}  // namespace drav_client_network
