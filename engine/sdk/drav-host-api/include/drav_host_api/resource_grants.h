#pragma once
// Read grants: shared handles on a host file grant that worker threads read later, with a
// cancel test the host asks between chunks.

#include "drav_host_api/resources.h"
#include "drav_residency/resource.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drav_core {
template <class T>
class BoundedVec;
}

namespace drav_host_api {

// The caller's cancel test: a plain function and its context, so that a read allocates nothing.
// A null function never cancels.
struct CancelTest {
    bool (*query)(void* context) noexcept = nullptr;
    void* context = nullptr;

    bool operator()() const noexcept { return query != nullptr && query(context); }
};

enum class GrantRead : std::uint8_t {
    Read,       // the output holds the whole resource
    Missing,    // the resource does not exist
    Cancelled,  // the cancel test answered true
};

using GrantReadOutcome = std::expected<GrantRead, HostResourceError>;

// Whatever reads the bytes behind a grant: a host grant here, other readers elsewhere.
class WorkerResourceReader {
  public:
    virtual ~WorkerResourceReader() = default;
    // Reads into `out` (up to its fixed capacity) without the cancel bracketing of
    // ResourceReadGrant::read. May run on several threads at once.
    virtual GrantReadOutcome read(drav_core::BoundedVec<std::uint8_t>& out,
                                  const CancelTest& cancel) const noexcept = 0;
};

namespace resource_grants {
// The plain function handed to the host as its cancel callback; `cancel_context` points at the
// caller's CancelTest. 1 when it answers true, else 0.
std::int32_t cancelled(void* cancel_context) noexcept;
}  // namespace resource_grants

// The reader behind a host file grant: the record's header, the host context and its two
// functions. Dropping it calls destroy with the context when both are present.
class NativeReader final : public WorkerResourceReader {
  public:
    using ReadFn = std::int32_t (*)(void* context, std::uint8_t* buffer, std::uint64_t capacity,
                                    std::uint64_t* out_length, void* cancel_context,
                                    std::int32_t (*cancel)(void* cancel_context));
    using DestroyFn = void (*)(void* context);

    NativeReader(std::uint32_t version, std::uint32_t size, void* context, ReadFn read,
                 DestroyFn destroy) noexcept
        : version_(version), size_(size), context_(context), read_(read), destroy_(destroy) {}
    ~NativeReader() override;
    NativeReader(const NativeReader&) = delete;
    NativeReader& operator=(const NativeReader&) = delete;

    GrantReadOutcome read(drav_core::BoundedVec<std::uint8_t>& out,
                          const CancelTest& cancel) const noexcept override;

    std::uint32_t version() const noexcept { return version_; }
    std::uint32_t size() const noexcept { return size_; }

  private:
    std::uint32_t version_;
    std::uint32_t size_;
    void* context_;
    ReadFn read_;
    DestroyFn destroy_;
};

// A shared handle on one reader. Copies share the reader, whose count is atomic, so handles may
// be read and dropped on any thread; the reader goes with the last handle.
class ResourceReadGrant {
  public:
    // Takes the reader; null gives a grant whose reads fail with InvalidHostResponse.
    static ResourceReadGrant adopt(std::unique_ptr<WorkerResourceReader> reader);

    ResourceReadGrant(const ResourceReadGrant& other) noexcept;
    ResourceReadGrant& operator=(const ResourceReadGrant& other) noexcept;
    ResourceReadGrant(ResourceReadGrant&& other) noexcept : shared_(other.shared_) {
        other.shared_ = nullptr;
    }
    ResourceReadGrant& operator=(ResourceReadGrant&& other) noexcept;
    ~ResourceReadGrant();

    // Clears `out`, then reads unless the cancel test already answers true; a cancel seen after
    // the read also clears `out`. `out` holds bytes only when the answer is Read.
    GrantReadOutcome read(drav_core::BoundedVec<std::uint8_t>& out,
                          const CancelTest& cancel = {}) const noexcept;

    // Handles sharing this reader, this one included (for tests and diagnostics).
    std::uint64_t use_count() const noexcept;
    bool shares_reader_with(const ResourceReadGrant& other) const noexcept {
        return shared_ == other.shared_;
    }

  private:
    struct Shared;
    explicit ResourceReadGrant(Shared* shared) noexcept : shared_(shared) {}
    void release() noexcept;
    Shared* shared_;
};

// Prepared grants by kind and locator, installed into the product's host at create; it answers
// grant_resource without asking the host.
class ResourceGrantSet {
  public:
    void insert(HostResourceId kind, std::optional<HostResourceLocator> locator,
                ResourceReadGrant grant);
    // A new handle on the first entry with the same kind and locator (both absent, or equal
    // bytes); none without such an entry.
    std::optional<ResourceReadGrant> grant_resource(
        HostResourceId kind, std::optional<HostResourceLocator> locator) const;
    std::size_t size() const noexcept { return entries_.size(); }

  private:
    struct Entry {
        HostResourceId kind;
        std::optional<std::string> locator;
        ResourceReadGrant grant;
    };
    std::vector<Entry> entries_;
};

// A resource of a residency extension and the read grant the product already holds for it.
using ResidencyGrant = std::pair<drav_residency::ResourceId, ResourceReadGrant>;

}  // namespace drav_host_api
