/*
 * Stands in for the device side of promotion with a table-driven double and runs a whole residency
 * session under the test's control. A test fills a PromotionScript; FakePromotion answers from it
 * and writes back what it observed, while the upload and resident objects count themselves in and
 * out of the same struct. Gate holds a preparation on its worker thread until the test opens that
 * identity, which freezes a node mid-read. SessionFixture joins these to a manifest, a driver and
 * a client, and its step and wait helpers move a simulated clock and a frame number that must not
 * go backwards.
 */
#pragma once
// A scripted promotion backend and a session fixture over the fake loader, for the broker,
// session, promotion and pin tests.

#include <gtest/gtest.h>
#include "drav_residency/session_driver.h"
#include "worker_fakes.h"

#include <condition_variable>
#include <map>
#include <set>

namespace drav_residency_test {

// The fixture and the backend hold the same instance, so a test can change the answers midway and
// read the counters afterwards. The fields have no lock, so backend calls and the test's own
// accesses must not overlap on different threads.
struct PromotionScript {
    std::uint64_t staging = 1 << 20;
    bool audio = false;
    // Without an entry a step reports min(allowance, remaining). An entry is returned as it
    // stands, even above the allowance, so over-reporting can be scripted.
    std::map<std::uint32_t, std::uint64_t> report;          // bytes a step reports, by device size
    std::map<std::uint32_t, std::uint64_t> resident_bytes;  // by device size
    // Looked up before an upload exists, so a scripted refusal raises begins but leaves
    // live_uploads alone.
    std::map<std::uint32_t, ResourceError> begin_error;     // by device size
    std::uint32_t cancel_answer = 0;
    // Observed.
    std::vector<std::uint64_t> allowances;
    int begins = 0;
    int cancels = 0;
    // The live counts rise in constructors and fall in destructors, so a value above zero after
    // teardown means a handle was kept.
    int live_uploads = 0;
    int live_residents = 0;
};

class FakeUpload final : public HostUpload {
  public:
    // Keeps a raw pointer, so the script must outlive the upload because the destructor still
    // writes to it.
    FakeUpload(PromotionScript& script, std::uint64_t bytes) : script_(&script), remaining(bytes) {
        ++script_->live_uploads;
    }
    ~FakeUpload() override { --script_->live_uploads; }
    PromotionScript* script_;
    std::uint64_t remaining;
    // Initialised from remaining, which must stay declared above it so that it already holds the
    // constructor's value. It then stays fixed while remaining counts down, because it is the key
    // for the script lookups.
    std::uint64_t device_bytes = remaining;
};

class FakeResident final : public HostResident {
  public:
    FakeResident(PromotionScript& script, std::uint64_t bytes) : script_(&script), bytes(bytes) {
        ++script_->live_residents;
    }
    ~FakeResident() override { --script_->live_residents; }
    PromotionScript* script_;
    std::uint64_t bytes;
};

// Uploads need exactly the resource's device bytes; scripts are keyed by device bytes, which the
// tests keep distinct where it matters.
class FakePromotion final : public PromotionBackend {
  public:
    explicit FakePromotion(std::shared_ptr<PromotionScript> script) : script_(std::move(script)) {}
    std::uint64_t upload_staging_bytes() const noexcept override { return script_->staging; }
    bool has_audio_promotion() const noexcept override { return script_->audio; }
    std::expected<std::unique_ptr<HostUpload>, ResourceError> begin(const ResourceSpec& spec,
                                                                    const Prepared&) override {
        ++script_->begins;
        // The key keeps the low 32 bits, so sizes that differ by a multiple of 4 GiB would share
        // an entry.
        const auto key = static_cast<std::uint32_t>(spec.device_bytes);
        if (auto e = script_->begin_error.find(key); e != script_->begin_error.end())
            return std::unexpected(e->second);
        return std::make_unique<FakeUpload>(*script_, spec.device_bytes);
    }
    // Moves up to the allowance and hands over the resident on the step that reaches zero. With 10
    // bytes left and an allowance of 4, three steps use 4, 4 and 2, and the third carries the
    // resident. An upload of zero bytes finishes on its first step.
    std::expected<PromotionStep, ResourceError> step(HostUpload& base,
                                                     std::uint64_t allowance) override {
        auto& upload = static_cast<FakeUpload&>(base);
        script_->allowances.push_back(allowance);
        std::uint64_t used = std::min(allowance, upload.remaining);
        const auto key = static_cast<std::uint32_t>(upload.device_bytes);
        // A scripted report replaces the real count and also drives progress, so a report of 0
        // leaves the upload unfinished however often it is stepped.
        if (auto r = script_->report.find(key); r != script_->report.end()) used = r->second;
        // Clamped because a scripted report may exceed what is left, and the unsigned subtraction
        // would wrap.
        upload.remaining -= std::min(used, upload.remaining);
        PromotionStep step{.bytes_used = used};
        if (upload.remaining == 0) {
            std::uint64_t bytes = upload.device_bytes;
            if (auto r = script_->resident_bytes.find(key); r != script_->resident_bytes.end())
                bytes = r->second;
            step.resident = std::make_unique<FakeResident>(*script_, bytes);
        }
        return step;
    }
    // Counts the call and returns the scripted answer; live_uploads falls later, when the owner
    // destroys the upload.
    std::uint32_t cancel(HostUpload&) override {
        ++script_->cancels;
        return script_->cancel_answer;
    }
    // The audio flag doubles as the switch for a backend that cannot tell a resident's size.
    std::optional<std::uint64_t> resident_bytes(const HostResident& resident) override {
        if (script_->audio) return std::nullopt;
        return static_cast<const FakeResident&>(resident).bytes;
    }

  private:
    std::shared_ptr<PromotionScript> script_;
};

// Holds preparations of chosen identities until opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened_cv;
    std::set<std::uint32_t> closed;
    // Atomic so that a test can poll it without taking the mutex.
    std::atomic<int> waiting{0};

    // Affects later calls to pass, so close an identity before its preparation can be dispatched.
    void close(std::uint32_t id) {
        std::lock_guard lock(mutex);
        closed.insert(id);
    }
    void open(std::uint32_t id) {
        std::lock_guard lock(mutex);
        closed.erase(id);
        // Wakes all waiters because they may wait for different identities; waking a single one
        // could pick a thread whose identity is still closed.
        opened_cv.notify_all();
    }
    void pass(std::uint32_t id) {
        std::unique_lock lock(mutex);
        if (closed.count(id) == 0) return;
        // Raised just before the wait, so a test that reads 1 knows a worker has reached the gate
        // and its job is in progress.
        ++waiting;
        opened_cv.wait(lock, [&] { return closed.count(id) == 0; });
        --waiting;
    }
};

inline std::shared_ptr<const ResourceSpec> spec_with(std::uint32_t id, std::uint32_t storage,
                                                     const std::string& bytes,
                                                     std::uint64_t prepared_bytes,
                                                     std::uint64_t device_bytes,
                                                     std::vector<std::uint32_t> deps = {}) {
    // Copies the blob description into a mutable one, adjusts it and returns it as const.
    auto spec =
        std::make_shared<ResourceSpec>(*blob_spec(id, bytes, bytes.size() + 8, prepared_bytes));
    spec->storage = storage;
    spec->device_bytes = device_bytes;
    for (auto d : deps)
        spec->dependencies.push_back(rid(d));
    if (storage == kStorageAudio) spec->format = kAudioWavSingle;
    return spec;
}

// The single worker makes dispatch order observable; tests that need two reads at once raise it.
// The frame's 4 MiB promotion allowance equals four of the script's default 1 MiB staging sizes.
inline ResidencyBudget test_budget() {
    return ResidencyBudget{.memory_bytes = 64 << 20,
                           .device_bytes = 64 << 20,
                           .promotion_bytes_per_frame = 4 << 20,
                           .promotion_time_per_frame = 1'000'000'000,
                           .request_slots = 16,
                           .retain_slots = 16,
                           .promotion_steps_per_frame = 16,
                           .workers = 1};
}

// The members are built in declaration order, so source must stay above loader, which is
// constructed from it.
struct SessionFixture {
    SessionFixture(std::vector<std::shared_ptr<const ResourceSpec>> specs,
                   ResidencyBudget budget = test_budget(), bool with_promotion = true)
        : source(std::make_shared<MemorySource>()),
          loader(std::make_shared<FakeLoader>(source)),
          script(std::make_shared<PromotionScript>()),
          gate(std::make_shared<Gate>()) {
        std::vector<ResourceSpec> values;
        for (const auto& spec : specs)
            values.push_back(*spec);
        auto made = ResourceManifest::try_new(std::move(values));
        EXPECT_TRUE(made.has_value());
        manifest.emplace(std::move(*made));
        // Runs for each preparation and may block in the gate. The empty optional lets the loader
        // go on with its normal preparation, and the captured shared_ptr keeps the gate alive for
        // as long as the loader holds this script.
        loader->script = [g = gate](const ResourceSpec& spec)
            -> std::optional<std::expected<std::unique_ptr<PreparedValue>, ResourceError>> {
            g->pass(spec.id.get());
            return std::nullopt;
        };
        SessionParts parts{.loader = loader};
        if (with_promotion) parts.promotion = std::make_unique<FakePromotion>(script);
        auto residency = Residency::create(*manifest, budget, std::move(parts));
        EXPECT_TRUE(residency.has_value());
        auto [driver_value, client_value] = SessionDriver::create(std::move(*residency));
        driver.emplace(std::move(driver_value));
        client = std::move(client_value);
    }

    // Opens all gates before the driver goes away; a worker still blocked in pass would otherwise
    // never finish its job, and a teardown that waits for it would hang.
    ~SessionFixture() {
        {
            std::lock_guard lock(gate->mutex);
            gate->closed.clear();
            gate->opened_cv.notify_all();
        }
        client.reset();
        driver.reset();
    }

    // Every resource's bytes are the ones its description was made with.
    void put(std::uint32_t id, const std::string& bytes) { source->put(id, bytes); }

    Residency& state() { return *driver->cell()->residency; }
    // Requires an identity from the manifest, since the lookup result is dereferenced unchecked.
    // Two identities with equal keys give the same node.
    const Node& node(std::uint32_t id) { return state().nodes()[*state().node_of(rid(id))]; }

    // The first step runs at time 1000 in frame 1, the second at 2000 in frame 2, and so on; tests
    // pick deadlines against these values.
    std::expected<void, ResourceError> step() {
        now += 1000;
        ++frame;
        return driver->advance(now, frame);
    }
    // Advances (sleeping a little between frames) until `done` holds; false after 10 seconds.
    template <class Done>
    bool advance_until(Done done) {
        // The limit uses real time, separate from the simulated now, because the worker threads
        // run in real time. The condition is checked first, so one that already holds costs no
        // frame.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            EXPECT_TRUE(step().has_value());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // Advances within one frame number, so that no promotion phase runs.
    template <class Done>
    bool settle_until(Done done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            // Time still moves on so that completions can be collected, while the frame number
            // stays as it was.
            now += 1000;
            EXPECT_TRUE(driver->advance(now, frame).has_value());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // Samples the state between frames, so a state entered and left within one advance goes
    // unseen; wait for states that last.
    bool until_state(std::uint32_t id, ResidencyState state) {
        return advance_until([&] { return node(id).state == state; });
    }

    std::shared_ptr<MemorySource> source;
    std::shared_ptr<FakeLoader> loader;
    std::shared_ptr<PromotionScript> script;
    std::shared_ptr<Gate> gate;
    std::optional<ResourceManifest> manifest;
    std::optional<SessionDriver> driver;
    std::unique_ptr<Client> client;
    // A test that calls driver->advance directly does not update these two, so a later step could
    // go backwards and be refused.
    std::uint64_t now = 0;
    std::uint64_t frame = 0;
};

inline RequestOptions at(std::uint8_t priority) {
    return RequestOptions{.deadline = std::nullopt, .retry_failed = false, .priority = priority};
}

}  // namespace drav_residency_test
