#pragma once
// One checked server message of the queue (event_queue.h): the exact bytes that arrived with the
// message the connection decoded from them, so that the game never decodes a message a second
// time (an event cannot be queued without its decoded message); a strategic or lobby chunk also
// with what the connection's assembler made of it, and the chunk that completed a document with
// that document, decoded, so that the game never assembles or decodes a document again either.

// Heavy includes: each event holds its decoded message variant and documents by value

#include "drav_client_network/event_queue.h"
#include "drav_client_network/snapshot_receiver.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_protocol/strategic_state.h"

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <variant>
#include <vector>

namespace drav_client_network {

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

}  // namespace drav_client_network
