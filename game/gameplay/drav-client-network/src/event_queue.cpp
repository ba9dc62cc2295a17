#include "drav_client_network/event_queue.h"

#include "drav_protocol/wiped_buffer.h"

#include <algorithm>
#include <ostream>
#include <type_traits>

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
}  // namespace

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
    RenderedNetworkEventKind kind, std::span<const std::uint8_t> message) {
    return push_event(kind, message, RenderedNetworkMessage{});
}

std::expected<void, RenderedNetworkEventPushError> RenderedNetworkEventQueue::push_event(
    RenderedNetworkEventKind kind, std::span<const std::uint8_t> message,
    const RenderedNetworkMessage& decoded) {
    if (message.empty() || message.size() > kMaxMessageBytes)
        return std::unexpected(RenderedNetworkEventPushError::InvalidLength);
    if (count_ >= kCapacity) return std::unexpected(RenderedNetworkEventPushError::Full);
    if (count_ == ring_.size()) grow();
    // Constructed in place, not assigned: the buffer keeps the resource it came from.
    auto& slot = ring_[(head_ + count_) % ring_.size()];
    slot.emplace(RenderedNetworkEvent{
        std::pmr::vector<std::uint8_t>(message.begin(), message.end(), buffers_), kind, decoded});
    ++count_;
    return {};
}

std::optional<RenderedNetworkEvent> RenderedNetworkEventQueue::pop() noexcept {
    if (count_ == 0) return std::nullopt;
    auto& slot = ring_[head_];
    std::optional<RenderedNetworkEvent> event(std::move(*slot));
    slot.reset();
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return event;
}

void RenderedNetworkEventQueue::clear() noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        auto& slot = ring_[(head_ + i) % ring_.size()];
        drav_protocol::detail::wipe_bytes(slot->bytes.data(), slot->bytes.size());
        std::visit([](auto& decoded) { wipe_object(decoded); }, slot->decoded);
        slot.reset();
    }
    head_ = 0;
    count_ = 0;
}

// Doubles the ring up to its capacity, oldest event first.
void RenderedNetworkEventQueue::grow() {
    const std::size_t slots = std::min(kCapacity, std::max(kFirstRingSlots, 2 * ring_.size()));
    std::vector<std::optional<RenderedNetworkEvent>> larger(slots);
    for (std::size_t i = 0; i < count_; ++i) {
        auto& slot = ring_[(head_ + i) % ring_.size()];
        larger[i].emplace(std::move(*slot));
        slot.reset();
    }
    ring_ = std::move(larger);
    head_ = 0;
}

}  // namespace drav_client_network
