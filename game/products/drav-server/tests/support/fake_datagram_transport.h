#pragma once
// Network test doubles of the LAN server and its clients: a scripted transport, a lossy
// wrapper around any transport, and the clock and log sink the server's tests read.

#include "drav_host_api/clock.h"
#include "drav_host_api/log.h"
#include "drav_host_api/transport.h"
#include "drav_test/split_mix.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace drav_lan_test {

using drav_host_api::HostNetworkError;
using drav_host_api::NetworkEndpoint;

NetworkEndpoint endpoint(std::string_view address, std::uint16_t port);

struct SentDatagram {
    NetworkEndpoint destination;
    std::vector<std::uint8_t> payload;
};

// Inbound datagrams and poll failures in script order; every send recorded; chosen sends and
// random draws fail; peer equivalence answers from the scripted pairs.
class FakeDatagramTransport final : public drav_host_api::DatagramTransport {
  public:
    explicit FakeDatagramTransport(std::uint64_t random_seed = 0x5eed) : random_{random_seed} {}

    void queue_datagram(const NetworkEndpoint& source, std::span<const std::uint8_t> payload);
    void queue_poll_failure(HostNetworkError error);
    std::size_t waiting() const { return inbound_.size(); }

    // The next `count` sends answer `error` (and are not recorded).
    void fail_sends(HostNetworkError error, std::size_t count = 1);
    void fail_random(bool fail) { random_fails_ = fail; }
    // `observed` is the configured peer `configured`. Once any pair is scripted, every other pair
    // answers AddressMismatch; before that the host answers Unavailable, as one without a
    // resolver does.
    void confirm_peer(const NetworkEndpoint& configured, const NetworkEndpoint& observed);

    const std::vector<SentDatagram>& sent() const { return sent_; }
    std::vector<SentDatagram> take_sent();
    std::size_t polls() const { return polls_; }
    bool initialized() const { return initialized_; }

    Status initialize_transport(const drav_host_api::NetworkBind& bind) noexcept override;
    void shutdown_transport() noexcept override { initialized_ = false; }
    std::expected<bool, HostNetworkError> poll_datagram(
        drav_host_api::NetworkDatagramBuffer& buffer) noexcept override;
    Status send_datagram(const NetworkEndpoint& destination,
                         std::span<const std::uint8_t> payload) noexcept override;
    std::expected<drav_host_api::NetworkAddress, HostNetworkError> resolve_equivalent_peer(
        const NetworkEndpoint& configured, const NetworkEndpoint& observed) noexcept override;
    Status secure_random(std::span<std::uint8_t> buffer) noexcept override;

  private:
    struct PeerPair {
        NetworkEndpoint configured;
        NetworkEndpoint observed;
    };
    struct Datagram {
        NetworkEndpoint source;
        std::vector<std::uint8_t> payload;
    };
    std::deque<std::variant<Datagram, HostNetworkError>> inbound_;
    std::vector<SentDatagram> sent_;
    std::vector<PeerPair> peers_;
    std::optional<HostNetworkError> send_failure_;
    std::size_t send_failures_left_ = 0;
    bool random_fails_ = false;
    bool initialized_ = false;
    std::size_t polls_ = 0;
    drav_test::SplitMix64 random_;
};

struct LossProfile {
    std::uint32_t drop_permille = 0;
    std::uint32_t duplicate_permille = 0;
    std::uint32_t reorder_window = 1;   // datagrams released in random order within this window
    std::uint32_t max_delay_polls = 0;  // each datagram waits up to this many release rounds
};

// Loses, duplicates, reorders and delays datagrams of an inner transport in both directions,
// from a fixed seed. Sends are held until `release_outbound` (one call per frame).
class LossyDatagramTransport final : public drav_host_api::DatagramTransport {
  public:
    LossyDatagramTransport(drav_host_api::DatagramTransport& inner, LossProfile profile,
                           std::uint64_t seed)
        : inner_(inner), profile_(profile), random_{seed} {}

    // Hands the held outbound datagrams that are due to the inner transport.
    void release_outbound();
    std::uint64_t dropped() const { return dropped_; }
    std::uint64_t duplicated() const { return duplicated_; }

    Status initialize_transport(const drav_host_api::NetworkBind& bind) noexcept override {
        return inner_.initialize_transport(bind);
    }
    void shutdown_transport() noexcept override { inner_.shutdown_transport(); }
    std::expected<bool, HostNetworkError> poll_datagram(
        drav_host_api::NetworkDatagramBuffer& buffer) noexcept override;
    Status send_datagram(const NetworkEndpoint& destination,
                         std::span<const std::uint8_t> payload) noexcept override;
    Status secure_random(std::span<std::uint8_t> buffer) noexcept override {
        return inner_.secure_random(buffer);
    }

  private:
    struct Held {
        NetworkEndpoint peer;
        std::vector<std::uint8_t> payload;
        std::uint32_t wait = 0;
    };
    // Drop, duplicate and delay one datagram into `queue`.
    void admit(std::deque<Held>& queue, const NetworkEndpoint& peer,
               std::span<const std::uint8_t> payload);
    // The next datagram of `queue` that is due, picked within the reorder window.
    std::optional<Held> next_due(std::deque<Held>& queue);

    drav_host_api::DatagramTransport& inner_;
    LossProfile profile_;
    drav_test::SplitMix64 random_;
    std::deque<Held> inbound_;
    std::deque<Held> outbound_;
    std::uint64_t dropped_ = 0;
    std::uint64_t duplicated_ = 0;
};

// A monotonic clock the test moves.
class FakeClock final : public drav_host_api::Clock {
  public:
    std::uint64_t monotonic_nanoseconds() noexcept override {
        now_ += step_;
        return now_;
    }
    void set(std::uint64_t now) { now_ = now; }
    void advance(std::uint64_t by) { now_ += by; }
    // Each reading moves the clock on by this much first.
    void set_step(std::uint64_t step) { step_ = step; }
    std::uint64_t now() const { return now_; }

  private:
    std::uint64_t now_ = 1'000'000'000;
    std::uint64_t step_ = 0;
};

struct LoggedLine {
    std::string category;
    std::string message;
    std::uint32_t level = 0;
};

// Keeps every line; answers a chosen failure instead when told to.
class RecordingLogSink final : public drav_host_api::LogSink {
  public:
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord& record) noexcept override;
    void fail_with(std::optional<drav_host_api::HostLogError> error) { failure_ = error; }
    const std::vector<LoggedLine>& lines() const { return lines_; }
    // The messages of one category, in order.
    std::vector<std::string> messages(std::string_view category = "network") const;
    bool contains(std::string_view message) const;
    void clear() { lines_.clear(); }

  private:
    std::vector<LoggedLine> lines_;
    std::optional<drav_host_api::HostLogError> failure_;
};

}  // namespace drav_lan_test
