/*
 * The fakes form a small pipeline: a test puts bytes into a MemorySource, FakeLoader hands that
 * source to the workers and prepares values from what they read, and collect gathers the resulting
 * events on the test's thread. The counters are atomic because worker threads raise them while the
 * test reads them. A script has to be set before the first job is sent, as it is read without a
 * lock.
 */
#pragma once
// Fake loaders and sources for the worker and broker tests: sources answer from bytes in memory,
// the loader prepares blobs by copying and can be scripted per call.

#include "drav_core/sha256.h"
#include "drav_residency/worker.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace drav_residency_test {

using namespace drav_residency;

// The result is dereferenced unchecked, so the value must be one that try_new accepts.
inline ResourceId rid(std::uint32_t value) {
    return *ResourceId::try_new(value);
}

inline std::shared_ptr<const ResourceSpec> blob_spec(std::uint32_t id, const std::string& bytes,
                                                     std::uint64_t input_bytes,
                                                     std::uint64_t prepared_bytes) {
    // Starts as a group without dependencies, then overwrites the fields that make it a blob.
    auto spec = std::make_shared<ResourceSpec>(ResourceSpec::dependency_group(rid(id), {}));
    spec->source = ResourceSource::try_new(kSourceKindModel, "blobs/" + std::to_string(id));
    // The digest comes from the bytes given here, not from what the source stores, so a test can
    // cause a mismatch by passing different text.
    spec->digest = drav_core::sha256::digest(bytes);
    spec->storage = kStorageBlob;
    spec->input_bytes = input_bytes;
    spec->prepared_bytes = prepared_bytes;
    return spec;
}

// A destroy-counted value of a given size.
class CountedValue final : public PreparedValue {
  public:
    // Only the address of the counter is kept, so the counter must outlive the value. The size is
    // merely reported; nothing of that size is allocated.
    CountedValue(std::uint64_t size, std::atomic<int>& destroyed) noexcept
        : size_(size), destroyed_(&destroyed) {}
    ~CountedValue() override { destroyed_->fetch_add(1); }
    PreparedKind kind() const noexcept override { return PreparedKind::Model; }
    std::uint64_t size() const noexcept override { return size_; }

  private:
    std::uint64_t size_;
    std::atomic<int>* destroyed_;
};

class MemorySource final : public ModelInputSource {
  public:
    void put(std::uint32_t id, std::string bytes) {
        std::lock_guard lock(mutex_);
        files_[id] = std::move(bytes);
    }
    std::expected<void, ResourceError> read(const ResourceSpec& spec,
                                            drav_core::BoundedVec<std::uint8_t>& buffer,
                                            const Cancellation& cancellation) override {
        // Counts every call, including those that end as cancelled or denied, so zero means that
        // no worker asked at all.
        reads.fetch_add(1);
        if (auto c = cancellation.check(); !c) return c;
        std::string bytes;
        {
            // The bytes are copied under the lock, so the resize and the copy into the buffer run
            // without it and a put at the same time cannot disturb them.
            std::lock_guard lock(mutex_);
            auto it = files_.find(spec.id.get());
            if (it == files_.end()) return std::unexpected(ResourceError::SourceDenied);
            bytes = it->second;
        }
        // A buffer that cannot grow to the stored length answers Budget; this is how a source
        // longer than its spec allows shows up.
        if (!buffer.try_resize(bytes.size())) return std::unexpected(ResourceError::Budget);
        // Skipped for empty content, where the pointers may be null.
        if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
        return {};
    }
    std::atomic<int> reads{0};

  private:
    std::mutex mutex_;
    std::map<std::uint32_t, std::string> files_;
};

// Copies blobs, unless a script answers first; thread-safe.
class FakeLoader final : public ResourceLoader {
  public:
    using Script =
        std::function<std::optional<std::expected<std::unique_ptr<PreparedValue>, ResourceError>>(
            const ResourceSpec&)>;
    explicit FakeLoader(std::shared_ptr<MemorySource> source) : source_(std::move(source)) {}

    std::expected<std::shared_ptr<ModelInputSource>, ResourceError> source() override {
        return source_;
    }
    std::expected<std::unique_ptr<PreparedValue>, ResourceError> prepare(
        const ResourceSpec& spec, std::span<const std::uint8_t> bytes,
        std::span<const Dependency> dependencies, const Cancellation&) override {
        // Raised before the script runs, so scripted answers and throwing scripts count too.
        prepares.fetch_add(1);
        // Holds the number from the latest call, not a sum.
        dependency_counts.store(static_cast<int>(dependencies.size()));
        if (script) {
            // An empty optional falls through to the copy below, while a value or an error is
            // returned as it is. An exception passes on to the worker.
            if (auto answer = script(spec)) return std::move(*answer);
        }
        return std::make_unique<BlobValue>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

    Script script;
    std::atomic<int> prepares{0};
    std::atomic<int> dependency_counts{0};

  private:
    std::shared_ptr<MemorySource> source_;
};

// Takes events until `count` arrived (or ten seconds passed, which fails the caller's checks).
inline std::vector<WorkEvent> collect(WorkerPool& pool, std::size_t count) {
    std::vector<WorkEvent> events;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events.size() < count && std::chrono::steady_clock::now() < give_up) {
        std::optional<WorkEvent> event;
        // On any other status the loop sleeps and tries again until the time is up. The result may
        // therefore be short, and callers must check its size before they index it.
        if (pool.try_recv(event) == ReceiveStatus::Received)
            events.push_back(std::move(*event));
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return events;
}

}  // namespace drav_residency_test
