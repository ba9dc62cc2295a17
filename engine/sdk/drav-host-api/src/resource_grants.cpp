/*
 * Shared, cancellable read access to host resources. NativeReader wraps the host's C callbacks,
 * ResourceReadGrant shares one reader among its copies by a reference count, and ResourceGrantSet
 * finds a grant by kind and locator. A read goes from the grant to its reader and on to the host,
 * and the output holds bytes only when the outcome is Read.
 */
#include "drav_host_api/resource_grants.h"

#include "drav_core/bounded_vec.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

namespace drav_host_api {

namespace resource_grants {

// C callback for the host. The context must point to the CancelTest that NativeReader::read
// passes, which lives only for that call; a null context counts as not cancelled.
std::int32_t cancelled(void* cancel_context) noexcept {
    if (cancel_context == nullptr) return 0;
    return (*static_cast<const CancelTest*>(cancel_context))() ? 1 : 0;
}

}  // namespace resource_grants

NativeReader::~NativeReader() {
    if (context_ != nullptr && destroy_ != nullptr) destroy_(context_);
}

GrantReadOutcome NativeReader::read(drav_core::BoundedVec<std::uint8_t>& out,
                                    const CancelTest& cancel) const noexcept {
    // The vector is grown to its full capacity so that the host can write straight into it, then
    // cut to the length reported. Capacity is therefore the read limit, and the caller must
    // reserve it beforehand.
    const std::uint64_t capacity = out.capacity();
    // Cannot fail: the length asked for is the vector's own capacity.
    (void)out.try_resize(capacity);
    if (read_ == nullptr) {
        out.clear();
        return std::unexpected(HostResourceError::invalid_host_response());
    }
    std::uint64_t length = 0;
    // The host only reads the cancel test through resource_grants::cancelled.
    const std::int32_t status = read_(context_, out.data(), capacity, &length,
                                      const_cast<CancelTest*>(&cancel), resource_grants::cancelled);
    if (status == 0 && length <= capacity) {
        (void)out.try_resize(length);
        return GrantRead::Read;
    }
    // The host may have written part of the data before failing, so it is dropped.
    out.clear();
    switch (status) {
        case 1:
            return GrantRead::Missing;
        case 2:
            // Here length is not bytes written but the size the host reports as needed.
            return std::unexpected(HostResourceError::capacity_exceeded(capacity, length));
        case 5:
            return GrantRead::Cancelled;
        default:
            // 0 with a length past the buffer lands here too.
            return std::unexpected(HostResourceError::host_rejected(status));
    }
}

struct ResourceReadGrant::Shared {
    // Starts at 1 for the grant that adopt returns, which therefore does not call retain.
    std::atomic<std::uint64_t> references{1};
    std::unique_ptr<WorkerResourceReader> reader;
};

ResourceReadGrant ResourceReadGrant::adopt(std::unique_ptr<WorkerResourceReader> reader) {
    auto* shared = new Shared;
    shared->reader = std::move(reader);
    return ResourceReadGrant(shared);
}

namespace {

void retain(std::atomic<std::uint64_t>& references) noexcept {
    // Relaxed is enough, because the caller already holds a reference that keeps the block alive.
    const auto before = references.fetch_add(1, std::memory_order_relaxed);
    // Stopping at half the range leaves room for other threads to add references before the abort,
    // so the count cannot wrap to 0 and free a block in use.
    if (before >= std::numeric_limits<std::uint64_t>::max() / 2) {
        std::fputs("[resource-grants] reference count overflowed\n", stderr);
        std::abort();
    }
}

}  // namespace

ResourceReadGrant::ResourceReadGrant(const ResourceReadGrant& other) noexcept
    : shared_(other.shared_) {
    if (shared_ != nullptr) retain(shared_->references);
}

ResourceReadGrant& ResourceReadGrant::operator=(const ResourceReadGrant& other) noexcept {
    if (this != &other) {
        // If both grants already share a block, the count goes up by one and back down, and the
        // block survives.
        if (other.shared_ != nullptr) retain(other.shared_->references);
        release();
        shared_ = other.shared_;
    }
    return *this;
}

ResourceReadGrant& ResourceReadGrant::operator=(ResourceReadGrant&& other) noexcept {
    if (this != &other) {
        release();
        shared_ = other.shared_;
        // The reference moves without touching the count; clearing the source keeps its destructor
        // from dropping it again.
        other.shared_ = nullptr;
    }
    return *this;
}

ResourceReadGrant::~ResourceReadGrant() {
    release();
}

void ResourceReadGrant::release() noexcept {
    if (shared_ == nullptr) return;
    // acq_rel: the last owner must see every read of the others before it destroys the grant.
    if (shared_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared_;
    shared_ = nullptr;
}

// A momentary value: other threads may change the count before the caller uses it.
std::uint64_t ResourceReadGrant::use_count() const noexcept {
    return shared_ == nullptr ? 0 : shared_->references.load(std::memory_order_relaxed);
}

GrantReadOutcome ResourceReadGrant::read(drav_core::BoundedVec<std::uint8_t>& out,
                                         const CancelTest& cancel) const noexcept {
    out.clear();
    if (cancel()) return GrantRead::Cancelled;
    if (shared_ == nullptr || shared_->reader == nullptr)
        return std::unexpected(HostResourceError::invalid_host_response());
    const auto outcome = shared_->reader->read(out, cancel);
    // A cancel that arrives during the read wins over whatever the reader returned, errors
    // included, and its bytes are dropped.
    if (cancel()) {
        out.clear();
        return GrantRead::Cancelled;
    }
    if (!outcome || *outcome != GrantRead::Read) out.clear();
    return outcome;
}

void ResourceGrantSet::insert(HostResourceId kind, std::optional<HostResourceLocator> locator,
                              ResourceReadGrant grant) {
    std::optional<std::string> text;
    // The locator text is copied, so the entry does not depend on the caller's locator.
    if (locator) text.emplace(locator->as_str());
    entries_.push_back(Entry{kind, std::move(text), std::move(grant)});
}

std::optional<ResourceReadGrant> ResourceGrantSet::grant_resource(
    HostResourceId kind, std::optional<HostResourceLocator> locator) const {
    for (const auto& entry : entries_) {
        // A request without a locator matches only an entry without one. The first match in
        // insertion order is returned, so a later duplicate stays hidden.
        if (entry.kind != kind || entry.locator.has_value() != locator.has_value()) continue;
        if (locator && *entry.locator != locator->as_str()) continue;
        // Returns a copy that holds its own reference, so it stays usable after the set is gone.
        return entry.grant;
    }
    return std::nullopt;
}

}  // namespace drav_host_api
