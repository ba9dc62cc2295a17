#pragma once
// The server messages a client connection has checked, on their way to the game: each the exact
// bytes that arrived, oldest first. At most 256 wait at once, so a flood of datagrams cannot grow
// memory; the connections stop reading when it is full. Main thread only.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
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

struct RenderedNetworkEvent {
    std::pmr::vector<std::uint8_t> bytes;  // 1 to 8192, exactly the message
    RenderedNetworkEventKind kind;
};

class RenderedNetworkEventQueue {
  public:
    static constexpr std::size_t kCapacity = 256;
    static constexpr std::size_t kMaxMessageBytes = 8192;

    // Message buffers come from the global heap.
    RenderedNetworkEventQueue() noexcept;
    // Message buffers come from `buffers`, which outlives every event taken from the queue.
    explicit RenderedNetworkEventQueue(std::pmr::memory_resource& buffers) noexcept;

    // Copies `message` into a buffer of exactly its length at the back. Refused without a change.
    std::expected<void, RenderedNetworkEventPushError> push(RenderedNetworkEventKind kind,
                                                            std::span<const std::uint8_t> message);
    // The oldest event; the caller owns its bytes from then on.
    std::optional<RenderedNetworkEvent> pop() noexcept;
    // Zeros every queued message, then releases it; the ring's storage stays for reuse.
    void clear() noexcept;

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

  private:
    void grow();

    std::pmr::memory_resource* buffers_;
    std::vector<std::optional<RenderedNetworkEvent>> ring_;  // starts without storage
    std::size_t head_ = 0;                                   // oldest event
    std::size_t count_ = 0;
};

}  // namespace drav_client_network
