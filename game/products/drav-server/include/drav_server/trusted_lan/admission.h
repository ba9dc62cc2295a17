#pragma once
// Which received datagrams the LAN server looks at at all: three token buckets (all datagrams,
// each known source, new sources) and a fixed table of 128 known sources. Runs before any
// decoding for every datagram, so it neither allocates nor fails.

#include "drav_core/numeric.h"
#include "drav_host_api/transport.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace drav_server::trusted_lan::admission {

inline constexpr std::uint64_t kNanoTokensPerToken = 1'000'000'000;

struct AdmissionBucket {
    std::optional<std::uint64_t> last_refill;
    drav_core::numeric::u128 tokens = 0;  // nano-tokens
    std::uint32_t burst = 0;
    std::uint32_t rate = 0;  // whole tokens per second

    static AdmissionBucket full(std::uint32_t burst, std::uint32_t rate) noexcept;
    void refill(std::uint64_t now) noexcept;
    // Takes one token; false and nothing taken when less than one is held.
    bool take() noexcept;
};

struct AdmissionSourceEntry {
    AdmissionBucket bucket;
    std::uint64_t last_seen = 0;
    drav_host_api::NetworkEndpoint source;
    // When the server last sent this source a session reset; the slot is the only per-source
    // memory the server has for senders without a session.
    std::optional<std::uint64_t> last_reset;
};

struct SourceAdmissionConfig {
    std::uint32_t table_size = 128;
    std::uint32_t global_burst = 256;
    std::uint32_t global_rate = 1200;
    std::uint32_t source_burst = 96;
    std::uint32_t source_rate = 180;
    std::uint32_t new_source_burst = 48;
    std::uint32_t new_source_rate = 24;
    std::uint64_t idle_eviction_ns = 30'000'000'000;
};

// The refusal numbers index the refusal counters of the ingress statistics.
enum class AdmissionOutcome : std::uint8_t {
    GlobalRate = 0,
    SourceRate = 1,
    NewSourceRate = 2,
    SourceTableFull = 3,
    Admitted = 4,
};

class SourceAdmissionLimiter {
  public:
    static constexpr std::size_t kTableSize = 128;

    // Nothing when the source table cannot be allocated.
    static std::optional<SourceAdmissionLimiter> try_new() noexcept;

    // Any source: the global bucket first, then the source's own or the new-source bucket.
    AdmissionOutcome admit(const drav_host_api::NetworkEndpoint& source,
                           std::uint64_t now) noexcept;
    // A source that is a live session's endpoint pays only its own bucket, so a flood that
    // drains the global bucket cannot starve admitted players. An unknown session endpoint
    // (evicted from the table) goes the ordinary way.
    AdmissionOutcome admit_session(const drav_host_api::NetworkEndpoint& source,
                                   std::uint64_t now) noexcept;

    std::uint64_t occupied() const noexcept { return occupied_; }
    const AdmissionBucket& global_bucket() const noexcept { return global_; }
    const AdmissionBucket& new_source_bucket() const noexcept { return new_source_; }
    // The slot of a known source, for the session-reset pacing kept beside it.
    std::optional<std::size_t> find(const drav_host_api::NetworkEndpoint& source) const noexcept;
    const std::optional<AdmissionSourceEntry>& entry(std::size_t slot) const noexcept {
        return table_[slot];
    }
    std::optional<AdmissionSourceEntry>& entry(std::size_t slot) noexcept { return table_[slot]; }

  private:
    explicit SourceAdmissionLimiter(std::unique_ptr<std::optional<AdmissionSourceEntry>[]> table)
        : table_(std::move(table)) {}
    AdmissionOutcome admit_known(std::size_t slot, std::uint64_t now) noexcept;
    AdmissionOutcome admit_unknown(const drav_host_api::NetworkEndpoint& source,
                                   std::uint64_t now) noexcept;

    AdmissionBucket global_;
    AdmissionBucket new_source_;
    std::unique_ptr<std::optional<AdmissionSourceEntry>[]> table_;
    SourceAdmissionConfig config_{};
    std::uint64_t occupied_ = 0;
};

}  // namespace drav_server::trusted_lan::admission

namespace drav_server::trusted_lan {
using admission::AdmissionBucket;
using admission::AdmissionOutcome;
using admission::SourceAdmissionLimiter;
}  // namespace drav_server::trusted_lan
