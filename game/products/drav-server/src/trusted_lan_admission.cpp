/*
 * Limits how often network sources are let in, using token buckets that count in nano-tokens so
 * that a refill needs no division. A request pays the global bucket first, then its source's own
 * bucket; a source without a table entry pays the new-source bucket instead and then needs a slot
 * in the fixed table. Buckets are refilled on demand from the caller's `now`, in nanoseconds, so
 * nothing has to run between calls.
 */
#include "drav_server/trusted_lan/admission.h"

#include <algorithm>
#include <new>

namespace drav_server::trusted_lan::admission {

using drav_core::numeric::u128;

AdmissionBucket AdmissionBucket::full(std::uint32_t burst, std::uint32_t rate) noexcept {
    return {std::nullopt, static_cast<u128>(burst) * kNanoTokensPerToken, burst, rate};
}

// The first call just stamps the time, because a full bucket starts without one. A clock that
// stands still or steps back adds nothing and leaves the stamp alone. At rate 5, 200,000,000 ns
// add 1,000,000,000 nano-tokens.
void AdmissionBucket::refill(std::uint64_t now) noexcept {
    if (!last_refill) {
        last_refill = now;
        return;
    }
    if (now <= *last_refill) return;
    const u128 cap = static_cast<u128>(burst) * kNanoTokensPerToken;
    // (2^64 - 1) * (2^32 - 1) fits in 128 bits, so only the sum can pass the cap.
    const u128 gained = static_cast<u128>(now - *last_refill) * rate;
    // Testing gained >= cap first keeps the unsigned cap - gained from wrapping. With cap 10,
    // tokens 7 and gained 4, 7 >= 6 holds and the bucket ends at 10.
    tokens = gained >= cap || tokens >= cap - gained ? cap : tokens + gained;
    last_refill = now;
}

bool AdmissionBucket::take() noexcept {
    if (tokens < kNanoTokensPerToken) return false;
    tokens -= kNanoTokensPerToken;
    return true;
}

std::optional<SourceAdmissionLimiter> SourceAdmissionLimiter::try_new() noexcept {
    // The nothrow form turns a failed allocation into nullopt; an exception would end the program
    // in this noexcept function.
    std::unique_ptr<std::optional<AdmissionSourceEntry>[]> table(
        new (std::nothrow) std::optional<AdmissionSourceEntry>[kTableSize]);
    if (!table) return std::nullopt;
    SourceAdmissionLimiter limiter(std::move(table));
    limiter.global_ =
        AdmissionBucket::full(limiter.config_.global_burst, limiter.config_.global_rate);
    limiter.new_source_ =
        AdmissionBucket::full(limiter.config_.new_source_burst, limiter.config_.new_source_rate);
    return limiter;
}

std::optional<std::size_t> SourceAdmissionLimiter::find(
    const drav_host_api::NetworkEndpoint& source) const noexcept {
    for (std::size_t i = 0; i < kTableSize; ++i)
        if (table_[i] && table_[i]->source == source) return i;
    return std::nullopt;
}

// The slot must hold an entry, as one returned by find does. A refused request does not renew
// last_seen, so it does not put off eviction.
AdmissionOutcome SourceAdmissionLimiter::admit_known(std::size_t slot, std::uint64_t now) noexcept {
    auto& entry = *table_[slot];
    entry.bucket.refill(now);
    if (!entry.bucket.take()) return AdmissionOutcome::SourceRate;
    entry.last_seen = now;
    return AdmissionOutcome::Admitted;
}

AdmissionOutcome SourceAdmissionLimiter::admit_unknown(const drav_host_api::NetworkEndpoint& source,
                                                       std::uint64_t now) noexcept {
    new_source_.refill(now);
    // This token is spent even if the table then turns out to be full.
    if (!new_source_.take()) return AdmissionOutcome::NewSourceRate;
    std::size_t chosen = kTableSize;
    for (std::size_t i = 0; i < kTableSize && chosen == kTableSize; ++i)
        if (!table_[i]) chosen = i;
    const bool empty_slot = chosen != kTableSize;
    if (!empty_slot) {
        chosen = 0;
        // Finds the entry seen longest ago; the strict comparison keeps the lowest index on a tie.
        for (std::size_t i = 1; i < kTableSize; ++i)
            if (table_[i]->last_seen < table_[chosen]->last_seen) chosen = i;
        const std::uint64_t last = table_[chosen]->last_seen;
        const std::uint64_t idle = now > last ? now - last : 0;
        if (idle < config_.idle_eviction_ns) return AdmissionOutcome::SourceTableFull;
    }
    // The request being admitted has already used one token: a source_burst of 10 starts with 9.
    // This relies on source_burst being at least 1.
    AdmissionBucket bucket{now, static_cast<u128>(config_.source_burst - 1) * kNanoTokensPerToken,
                           config_.source_burst, config_.source_rate};
    table_[chosen] = AdmissionSourceEntry{bucket, now, source, std::nullopt};
    if (empty_slot && occupied_ < kTableSize) ++occupied_;
    return AdmissionOutcome::Admitted;
}

AdmissionOutcome SourceAdmissionLimiter::admit(const drav_host_api::NetworkEndpoint& source,
                                               std::uint64_t now) noexcept {
    global_.refill(now);
    if (!global_.take()) return AdmissionOutcome::GlobalRate;
    if (const auto slot = find(source)) return admit_known(*slot, now);
    return admit_unknown(source, now);
}

AdmissionOutcome SourceAdmissionLimiter::admit_session(const drav_host_api::NetworkEndpoint& source,
                                                       std::uint64_t now) noexcept {
    // A known source skips the global bucket, so heavy traffic from other sources cannot use up
    // the budget of a running session.
    if (const auto slot = find(source)) return admit_known(*slot, now);
    return admit(source, now);
}

}  // namespace drav_server::trusted_lan::admission
