/*
 * Holds received server messages in arrival order, in a ring that grows on demand, until they are
 * taken out. An event owns a copy of the raw bytes, the decoded message and, if one was passed,
 * the assembled document. push() copies all of it in, pop() moves the oldest event out, and
 * clear() zeroes the events before freeing them. Bytes and documents come from one memory
 * resource, which must outlive the queue and the events taken from it.
 */
#include "drav_client_network/event_queue.h"

#include "drav_client_network/network_event.h"

#include "drav_protocol/wiped_buffer.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <type_traits>
#include <utility>

namespace drav_client_network {

namespace {
constexpr std::size_t kFirstRingSlots = 8;

// A decoded message carries what its bytes carried (the session token among it), so it is zeroed
// with them. Every decoded form is a plain value, which makes zeroing its bytes well defined.
template <class Decoded>
void wipe_object(Decoded& decoded) noexcept {
    static_assert(std::is_trivially_copyable_v<Decoded>);
    drav_protocol::detail::wipe_bytes(&decoded, sizeof decoded);
}

// A copy of a document in a block of exactly its size from `resource`.
template <class Document>
Document* copy_into(std::pmr::memory_resource& resource, const Document& document) {
    // Rules out documents that own memory, since wipe() later zeroes the block byte by byte and
    // the object is still destroyed afterwards.
    static_assert(std::is_trivially_copyable_v<Document>);
    void* block = resource.allocate(sizeof(Document), alignof(Document));
    return std::construct_at(static_cast<Document*>(block), document);
}

// Size and alignment must match those used in copy_into(). The pointer is nulled, so releasing
// twice does no harm.
template <class Document>
void give_back(std::pmr::memory_resource& resource, Document*& document) noexcept {
    if (!document) return;
    std::destroy_at(document);
    resource.deallocate(document, sizeof(Document), alignof(Document));
    document = nullptr;
}
}  // namespace

// ---- RenderedNetworkAssembly ----

RenderedNetworkAssembly::RenderedNetworkAssembly(const AssembledChunk& chunk,
                                                 std::pmr::memory_resource& resource)
    : resource_(&resource), assembly_(chunk.assembly) {
    if (chunk.strategic) strategic_ = copy_into(resource, *chunk.strategic);
    if (chunk.lobby) {
        // No destructor runs for an object whose constructor throws, so the strategic copy has to
        // be freed here before the error goes on.
        try {
            lobby_ = copy_into(resource, *chunk.lobby);
        } catch (...) {
            release();
            throw;
        }
    }
}

// The source gives up its resource and blocks, so its destructor frees nothing. A plain move would
// leave its optional engaged; the exchange makes chunk() on the source return nothing.
RenderedNetworkAssembly::RenderedNetworkAssembly(RenderedNetworkAssembly&& other) noexcept
    : resource_(std::exchange(other.resource_, nullptr)),
      strategic_(std::exchange(other.strategic_, nullptr)),
      lobby_(std::exchange(other.lobby_, nullptr)),
      assembly_(std::exchange(other.assembly_, std::nullopt)) {}

RenderedNetworkAssembly& RenderedNetworkAssembly::operator=(
    RenderedNetworkAssembly&& other) noexcept {
    if (this == &other) return *this;
    // The old blocks must go back before resource_ is replaced, as the two objects may use
    // different resources.
    release();
    resource_ = std::exchange(other.resource_, nullptr);
    strategic_ = std::exchange(other.strategic_, nullptr);
    lobby_ = std::exchange(other.lobby_, nullptr);
    assembly_ = std::exchange(other.assembly_, std::nullopt);
    return *this;
}

RenderedNetworkAssembly::~RenderedNetworkAssembly() {
    release();
}

// The pointers lead into blocks owned here and last until their owner is destroyed or assigned
// over.
std::optional<AssembledChunk> RenderedNetworkAssembly::chunk() const noexcept {
    if (!assembly_) return std::nullopt;
    return AssembledChunk{.assembly = *assembly_, .strategic = strategic_, .lobby = lobby_};
}

// Zeroes the documents but keeps their blocks. release() only frees, so this has to come first
// where the contents must not linger.
void RenderedNetworkAssembly::wipe() noexcept {
    if (strategic_) wipe_object(*strategic_);
    if (lobby_) wipe_object(*lobby_);
}

void RenderedNetworkAssembly::release() noexcept {
    // A moved-from object has no resource and nothing to free.
    if (!resource_) return;
    give_back(*resource_, strategic_);
    give_back(*resource_, lobby_);
}

std::string_view to_string(RenderedNetworkEventKind kind) noexcept {
    switch (kind) {
        case RenderedNetworkEventKind::Configuration:
            return "Configuration";
        case RenderedNetworkEventKind::Replication:
            return "Replication";
    }
    return "Unknown";
}

std::ostream& operator<<(std::ostream& out, RenderedNetworkEventKind kind) {
    return out << to_string(kind);
}

std::string_view to_string(RenderedNetworkEventPushError error) noexcept {
    switch (error) {
        case RenderedNetworkEventPushError::InvalidLength:
            return "InvalidLength";
        case RenderedNetworkEventPushError::Full:
            return "Full";
    }
    return "Unknown";
}

std::ostream& operator<<(std::ostream& out, RenderedNetworkEventPushError error) {
    return out << to_string(error);
}

RenderedNetworkEventQueue::RenderedNetworkEventQueue() noexcept
    : RenderedNetworkEventQueue(*std::pmr::new_delete_resource()) {}

RenderedNetworkEventQueue::RenderedNetworkEventQueue(std::pmr::memory_resource& buffers) noexcept
    : buffers_(&buffers) {}

RenderedNetworkEventQueue::RenderedNetworkEventQueue(RenderedNetworkEventQueue&&) noexcept =
    default;
RenderedNetworkEventQueue& RenderedNetworkEventQueue::operator=(
    RenderedNetworkEventQueue&&) noexcept = default;
RenderedNetworkEventQueue::~RenderedNetworkEventQueue() = default;

std::expected<void, RenderedNetworkEventPushError> RenderedNetworkEventQueue::push(
    std::span<const std::uint8_t> message, const drav_protocol::ServerConfig& decoded) {
    return push_event(
        RenderedNetworkEventKind::Configuration, message,
        RenderedNetworkMessage(std::in_place_type<drav_protocol::ServerConfig>, decoded));
}

std::expected<void, RenderedNetworkEventPushError> RenderedNetworkEventQueue::push(
    std::span<const std::uint8_t> message, const drav_protocol::ServerReplicationMessage& decoded) {
    return push_event(RenderedNetworkEventKind::Replication, message,
                      RenderedNetworkMessage(
                          std::in_place_type<drav_protocol::ServerReplicationMessage>, decoded));
}

std::expected<void, RenderedNetworkEventPushError> RenderedNetworkEventQueue::push(
    std::span<const std::uint8_t> message, const drav_protocol::ServerReplicationMessage& decoded,
    const AssembledChunk& assembled) {
    // The document is copied during the call, so the caller's pointers need not last beyond it.
    return push_event(RenderedNetworkEventKind::Replication, message,
                      RenderedNetworkMessage(
                          std::in_place_type<drav_protocol::ServerReplicationMessage>, decoded),
                      &assembled);
}

std::expected<void, RenderedNetworkEventPushError> RenderedNetworkEventQueue::push_event(
    RenderedNetworkEventKind kind, std::span<const std::uint8_t> message,
    const RenderedNetworkMessage& decoded, const AssembledChunk* assembled) {
    // Both refusals come before any allocation, so a rejected message leaves the queue unchanged.
    if (message.empty() || message.size() > kMaxMessageBytes)
        return std::unexpected(RenderedNetworkEventPushError::InvalidLength);
    if (count_ >= kCapacity) return std::unexpected(RenderedNetworkEventPushError::Full);
    // Also covers a ring that has no slots yet, where the modulo below would divide by zero.
    if (count_ == ring_.size()) grow();
    // Constructed in place, not assigned: the buffer keeps the resource it came from. The
    // document's block is taken first, so that a refused allocation leaves the queue as it was.
    RenderedNetworkAssembly assembly =
        assembled ? RenderedNetworkAssembly(*assembled, *buffers_) : RenderedNetworkAssembly();
    // With 8 slots, head_ at 6 and 3 events waiting, the new one goes to slot (6 + 3) % 8 = 1.
    auto& slot = ring_[(head_ + count_) % ring_.size()];
    slot.emplace(RenderedNetworkEvent{
        std::pmr::vector<std::uint8_t>(message.begin(), message.end(), buffers_), kind, decoded,
        std::move(assembly)});
    // Raised last: if copying the bytes throws, the queue does not count an event that was never
    // stored.
    ++count_;
    return {};
}

std::optional<RenderedNetworkEvent> RenderedNetworkEventQueue::pop() noexcept {
    if (count_ == 0) return std::nullopt;
    auto& slot = ring_[head_];
    std::optional<RenderedNetworkEvent> event(std::move(*slot));
    // Slots outside the counted range stay empty, so no moved-from event is left behind in the
    // ring.
    slot.reset();
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return event;
}

// The raw bytes, the decoded value and the documents are each zeroed, because they repeat the same
// contents. This must precede the reset, which frees the memory. The ring keeps its slots for
// later messages.
void RenderedNetworkEventQueue::clear() noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        auto& slot = ring_[(head_ + i) % ring_.size()];
        drav_protocol::detail::wipe_bytes(slot->bytes.data(), slot->bytes.size());
        std::visit([](auto& decoded) { wipe_object(decoded); }, slot->decoded);
        slot->assembly.wipe();
        slot.reset();
    }
    head_ = 0;
    count_ = 0;
}

// Doubles the ring up to its capacity, oldest event first.
void RenderedNetworkEventQueue::grow() {
    // An empty ring gets 8 slots, 8 become 16 and so on; the last step is cut to kCapacity.
    const std::size_t slots = std::min(kCapacity, std::max(kFirstRingSlots, 2 * ring_.size()));
    // Allocated before an event is moved, so a refused allocation leaves the old ring intact.
    std::vector<std::optional<RenderedNetworkEvent>> larger(slots);
    for (std::size_t i = 0; i < count_; ++i) {
        // With 8 slots and head_ at 5, the events from slots 5, 6, 7, 0 and on land in 0, 1, 2, 3
        // and on. Positions wrap at the ring's size, so the events must be lined up again and
        // head_ set to 0 when that size changes.
        auto& slot = ring_[(head_ + i) % ring_.size()];
        larger[i].emplace(std::move(*slot));
        slot.reset();
    }
    ring_ = std::move(larger);
    head_ = 0;
}

}  // namespace drav_client_network
