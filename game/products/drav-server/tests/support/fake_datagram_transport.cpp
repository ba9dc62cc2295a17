/*
 * Stands in for the network and the log in tests, with outcomes fixed by scripts and seeds. The
 * scripted transport hands out one queued entry per poll and records the sends it accepts. The
 * lossy wrapper passes traffic both ways through its own queues, where each datagram may be
 * dropped, doubled or given a wait. Those waits count down only in `release_outbound`, so a test
 * must keep calling it for delayed traffic to move in either direction. The log sink stores copies
 * of the lines for later queries.
 */
#include "fake_datagram_transport.h"

#include <algorithm>

namespace drav_lan_test {

NetworkEndpoint endpoint(std::string_view address, std::uint16_t port) {
    return *NetworkEndpoint::try_new(address, port);
}

void FakeDatagramTransport::queue_datagram(const NetworkEndpoint& source,
                                           std::span<const std::uint8_t> payload) {
    inbound_.push_back(Datagram{source, {payload.begin(), payload.end()}});
}

// Shares the queue with the datagrams, so a failure surfaces exactly between those queued before
// and after it.
void FakeDatagramTransport::queue_poll_failure(HostNetworkError error) {
    inbound_.push_back(error);
}

// Replaces any failure still pending; the counts do not add up.
void FakeDatagramTransport::fail_sends(HostNetworkError error, std::size_t count) {
    send_failure_ = error;
    send_failures_left_ = count;
}

void FakeDatagramTransport::confirm_peer(const NetworkEndpoint& configured,
                                         const NetworkEndpoint& observed) {
    peers_.push_back({configured, observed});
}

// The swap leaves the record empty, so the next call returns only what was sent since.
std::vector<SentDatagram> FakeDatagramTransport::take_sent() {
    std::vector<SentDatagram> out;
    out.swap(sent_);
    return out;
}

FakeDatagramTransport::Status FakeDatagramTransport::initialize_transport(
    const drav_host_api::NetworkBind& bind) noexcept {
    if (!bind.is_valid())
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::InvalidArgument));
    initialized_ = true;
    return {};
}

std::expected<bool, HostNetworkError> FakeDatagramTransport::poll_datagram(
    drav_host_api::NetworkDatagramBuffer& buffer) noexcept {
    // Counts every call, including those that find nothing or fail.
    ++polls_;
    buffer.clear();
    if (inbound_.empty()) return false;
    // Taken out and popped before it is examined, so a scripted failure is reported once and the
    // next poll moves on.
    auto next = std::move(inbound_.front());
    inbound_.pop_front();
    if (const auto* error = std::get_if<HostNetworkError>(&next)) return std::unexpected(*error);
    auto& datagram = std::get<Datagram>(next);
    const std::size_t length =
        std::min(datagram.payload.size(), drav_host_api::NetworkDatagramBuffer::kCapacity);
    // An empty payload is used up yet reads as "nothing waiting", which ends a caller's drain loop
    // even when more entries follow.
    if (length == 0) return false;
    std::copy_n(datagram.payload.begin(), length, buffer.storage().begin());
    buffer.set_received(length, datagram.source);
    return true;
}

FakeDatagramTransport::Status FakeDatagramTransport::send_datagram(
    const NetworkEndpoint& destination, std::span<const std::uint8_t> payload) noexcept {
    // Checked ahead of the scripted failures, so an invalid payload does not use one up.
    if (payload.empty() || payload.size() > drav_host_api::kNetworkMaxPayload)
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::InvalidArgument));
    if (send_failures_left_ > 0) {
        --send_failures_left_;
        return std::unexpected(*send_failure_);
    }
    sent_.push_back({destination, {payload.begin(), payload.end()}});
    return {};
}

std::expected<drav_host_api::NetworkAddress, HostNetworkError>
FakeDatagramTransport::resolve_equivalent_peer(const NetworkEndpoint& configured,
                                               const NetworkEndpoint& observed) noexcept {
    if (peers_.empty()) return DatagramTransport::resolve_equivalent_peer(configured, observed);
    const bool confirmed = std::any_of(peers_.begin(), peers_.end(), [&](const PeerPair& pair) {
        // The pair has a direction: swapping the configured and observed endpoints does not match.
        return pair.configured == configured && pair.observed == observed;
    });
    if (!confirmed)
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::AddressMismatch));
    return observed.address();
}

FakeDatagramTransport::Status FakeDatagramTransport::secure_random(
    std::span<std::uint8_t> buffer) noexcept {
    // Fails before any draw, so the byte sequence resumes where it stood once failing is turned
    // off.
    if (random_fails_) {
        zero(buffer);
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::HostRejected));
    }
    for (auto& byte : buffer)
        byte = static_cast<std::uint8_t>(random_.next());
    return {};
}

void LossyDatagramTransport::admit(std::deque<Held>& queue, const NetworkEndpoint& peer,
                                   std::span<const std::uint8_t> payload) {
    // The draw runs from 0 to 999, so 0 permille never drops and 1000 always does.
    if (random_.below<std::uint32_t>(1000) < profile_.drop_permille) {
        ++dropped_;
        return;
    }
    const int copies = random_.below<std::uint32_t>(1000) < profile_.duplicate_permille ? 2 : 1;
    duplicated_ += copies - 1;
    for (int i = 0; i < copies; ++i) {
        // Each copy draws its own wait, so duplicates can arrive apart. A maximum of 3 gives 0 to
        // 3 rounds.
        const std::uint32_t wait = profile_.max_delay_polls == 0
                                       ? 0
                                       : random_.below<std::uint32_t>(profile_.max_delay_polls + 1);
        queue.push_back({peer, {payload.begin(), payload.end()}, wait});
    }
}

std::optional<LossyDatagramTransport::Held> LossyDatagramTransport::next_due(
    std::deque<Held>& queue) {
    // At least one entry is considered unless the queue is empty. With a window of 3 and waits 0,
    // 2, 0, 0, the pick is between indexes 0 and 2; index 3 must wait for a removal. A window of 1
    // keeps the order, and a waiting head holds back everything behind it.
    const std::size_t window =
        std::min<std::size_t>(std::max<std::uint32_t>(profile_.reorder_window, 1), queue.size());
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < window; ++i)
        if (queue[i].wait == 0) due.push_back(i);
    if (due.empty()) return std::nullopt;
    const std::size_t pick = due[random_.below(due.size())];
    Held held = std::move(queue[pick]);
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(pick));
    return held;
}

// Waits drop before the sending, so a datagram held with wait 1 can leave on the very next call.
void LossyDatagramTransport::release_outbound() {
    for (auto& held : outbound_)
        if (held.wait > 0) --held.wait;
    // Asks again after each send, because a removal lets a later datagram into the window.
    // Failures of the inner send are ignored, like a loss on the wire.
    for (auto held = next_due(outbound_); held; held = next_due(outbound_))
        (void)inner_.send_datagram(held->peer, held->payload);
    for (auto& held : inbound_)
        if (held.wait > 0) --held.wait;
}

std::expected<bool, HostNetworkError> LossyDatagramTransport::poll_datagram(
    drav_host_api::NetworkDatagramBuffer& buffer) noexcept {
    // Everything the inner transport holds joins the lossy queue first.
    for (;;) {
        const auto polled = inner_.poll_datagram(buffer);
        // Datagrams admitted before the failure stay queued for later polls.
        if (!polled) return polled;
        if (!*polled) break;
        admit(inbound_, buffer.source(), buffer.payload());
    }
    // The buffer served as scratch space while draining, so it is cleared before the datagram
    // picked for delivery is written.
    buffer.clear();
    auto held = next_due(inbound_);
    if (!held) return false;
    std::copy(held->payload.begin(), held->payload.end(), buffer.storage().begin());
    buffer.set_received(held->payload.size(), held->peer);
    return true;
}

LossyDatagramTransport::Status LossyDatagramTransport::send_datagram(
    const NetworkEndpoint& destination, std::span<const std::uint8_t> payload) noexcept {
    // Refused here because the inner transport's answer is discarded later and the caller would
    // never learn of it.
    if (payload.empty() || payload.size() > drav_host_api::kNetworkMaxPayload)
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::InvalidArgument));
    admit(outbound_, destination, payload);
    return {};
}

std::expected<void, drav_host_api::HostLogError> RecordingLogSink::write_log(
    const drav_host_api::HostLogRecord& record) noexcept {
    // A line that fails is not kept.
    if (failure_) return std::unexpected(*failure_);
    lines_.push_back({std::string(record.category.as_str()), std::string(record.message.as_str()),
                      record.level});
    return {};
}

std::vector<std::string> RecordingLogSink::messages(std::string_view category) const {
    std::vector<std::string> out;
    for (const auto& line : lines_)
        if (line.category == category) out.push_back(line.message);
    return out;
}

bool RecordingLogSink::contains(std::string_view message) const {
    // Compares the whole message, in any category; a partial match does not count.
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const LoggedLine& line) { return line.message == message; });
}

}  // namespace drav_lan_test
