/*
 * Builds a real host record, binds the given files to it and has the host's own code fill a
 * services table for the requested capabilities. The table's clock and log entries are then
 * replaced by callbacks of this code before RawProductHost reads it, so order matters: bind, start
 * the commit worker, build, replace, read. Tests move the clock through plain fields and one
 * atomic that product threads read, while logged lines go into a mutex-guarded vector. Both states
 * are owned by the HeadlessTestHost, which must outlive any caller of its table.
 */
#include "headless_test_host.h"

#include "drav_native/content/commit_worker.h"
#include "drav_native/launch/content_bindings.h"
#include "drav_native/network/packet_crypto.h"
#include "drav_native/network/udp_transport.h"
#include "drav_native/physics/physics_service.h"
#include "drav_native/runtime/host_services_table.h"
#include "drav_native/runtime/product_application_host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace drav_headless {

// The product may read the clock from its workers: they read the last published time, which
// only the test's thread changes.
struct HeadlessTestHost::Clock {
    std::uint64_t origin = 0;
    std::uint64_t steps = 0;
    std::uint64_t step_numerator = 1'000'000'000;  // nanoseconds per step_denominator steps
    std::uint64_t step_denominator = 60;
    std::atomic<std::uint64_t> published{0};

    // Multiplies before dividing, so rounding does not add up: 3 default steps give 3,000,000,000
    // / 60 = 50,000,000 ns, whereas three rounded steps would give 49,999,998. The product steps *
    // step_numerator must stay within 64 bits.
    std::uint64_t compute() const noexcept {
        return origin + steps * step_numerator / step_denominator;
    }
    // The origin must take the old total before the step count is cleared, or the time passed so
    // far is lost.
    void rebase() noexcept {
        origin = compute();
        steps = 0;
    }
    void publish() noexcept { published.store(compute(), std::memory_order_release); }
};

struct HeadlessTestHost::LogCapture {
    mutable std::mutex mutex;
    std::vector<CapturedLogLine> lines;
    std::atomic<bool> echo{false};
};

namespace {

std::uint64_t read_clock(void* context) {
    return static_cast<const HeadlessTestHost::Clock*>(context)->published.load(
        std::memory_order_acquire);
}

std::int32_t capture_log(void* context, std::uint32_t level, const char* category,
                         std::uint32_t category_length, const char* message,
                         std::uint32_t message_length) {
    if (context == nullptr || category == nullptr || message == nullptr) return 2;
    auto& capture = *static_cast<HeadlessTestHost::LogCapture*>(context);
    std::string text(message, message_length);
    // Echoing happens before the lock is taken, so with several logging threads the echoed order
    // can differ from the captured one.
    if (capture.echo.load(std::memory_order_relaxed)) {
        std::FILE* stream = level == 3 ? stderr : stdout;
        std::fprintf(stream, "%s\n", text.c_str());
        std::fflush(stream);
    }
    const std::lock_guard lock(capture.mutex);
    capture.lines.push_back({level, std::string(category, category_length), std::move(text)});
    return 0;
}

}  // namespace

// The empty files bind nothing, so asking for the content store here aborts: that group needs a
// content_root.
HeadlessTestHost::HeadlessTestHost(std::uint64_t capability_flags)
    : HeadlessTestHost(capability_flags, HeadlessHostFiles{}) {}

namespace {

// The result points into text and is valid only while that string lives unchanged.
const char* present(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

HeadlessTestHost::HeadlessTestHost(std::uint64_t capability_flags, const HeadlessHostFiles& files)
    : capability_flags_(capability_flags),
      record_(std::make_unique<drav_native::ProductApplicationHost>()),
      bindings_(std::make_unique<drav_native::ContentBindings>()),
      clock_(std::make_unique<Clock>()),
      log_(std::make_unique<LogCapture>()) {
    dravProductApplicationHostReset(record_.get());
    // The launch's bindings over the given files, installed as the host start installs them.
    drav_native::ContentBindingSources sources{};
    sources.runtime_arena = present(files.runtime_arena);
    sources.ship_manifest = present(files.ship_manifest);
    sources.packaged_catalogue = present(files.packaged_catalogue);
    sources.asset_root = present(files.asset_root);
    *bindings_ = {};
    if (dravContentBindingsInitialize(bindings_.get(), &sources) != 1) std::abort();
    dravContentBindingsTable(&record_->bindings, bindings_.get());
    if ((capability_flags & drav_entry_abi::kCapabilityContentStore) != 0) {
        // A path as long as the slot is refused too, because snprintf needs the last byte for its
        // terminator; what passes is copied whole.
        if (files.content_root.empty() ||
            files.content_root.size() >= sizeof record_->storage.slots[0])
            std::abort();
        std::snprintf(record_->storage.slots[drav_native::kStorageContent],
                      sizeof record_->storage.slots[0], "%s", files.content_root.c_str());
        record_->content_commit_worker = dravProductApplicationContentCommitWorkerCreate(
            record_->storage.slots[drav_native::kStorageContent]);
        if (record_->content_commit_worker == nullptr) std::abort();
    }
    drav_entry_abi::HostServicesTableV1 table;
    drav_native::build_host_services_table(*record_, capability_flags, table);
    // Has to follow the build, which fills the table, and precede the read below. For the log,
    // context and write_log are set and its other fields stay as built.
    table.clock = {clock_.get(), &read_clock};
    table.log.context = log_.get();
    table.log.write_log = &capture_log;
    auto read = drav_entry_abi::RawProductHost::read(&table);
    if (!read) std::abort();  // the host's own table is well formed
    host_ = std::make_unique<drav_entry_abi::RawProductHost>(std::move(*read));
}

// After this body the members go in reverse order, so host_ ends before the log and clock that its
// table points to.
HeadlessTestHost::~HeadlessTestHost() {
    dravProductApplicationHostDestroyPhysicsWorldV1(record_.get());
    dravProductApplicationContentCommitWorkerDestroy(record_->content_commit_worker);
    record_->content_commit_worker = nullptr;
    // As the host's stop does for the network flag: the socket closes, the algorithms go.
    if ((capability_flags_ & drav_entry_abi::kCapabilityNetwork) != 0) {
        networkShutdown();
        networkCryptoRelease();
    }
}

bool HeadlessTestHost::has_physics_world() const noexcept {
    return record_->physics.world != nullptr;
}

std::size_t HeadlessTestHost::physics_body_count() const noexcept {
    const drav_native::PhysicsWorldRecord* world = record_->physics.world;
    if (world == nullptr) return 0;
    std::size_t count = 0;
    for (const drav_native::PhysicsBodySlot& slot : world->slots)
        count += slot.body != nullptr ? 1 : 0;
    return count;
}

std::uint64_t HeadlessTestHost::now_nanoseconds() const noexcept {
    return clock_->published.load(std::memory_order_acquire);
}

void HeadlessTestHost::advance(std::uint64_t steps) noexcept {
    clock_->steps += steps;
    clock_->publish();
}

void HeadlessTestHost::set_now_nanoseconds(std::uint64_t nanoseconds) noexcept {
    clock_->origin = nanoseconds;
    clock_->steps = 0;
    clock_->publish();
}

// Rebasing first keeps past steps at their old length: after 60 default steps the clock stays at
// one second, where 60 steps of a new 1,000 ns length would read 60,000.
void HeadlessTestHost::set_step_nanoseconds(std::uint64_t nanoseconds) noexcept {
    clock_->rebase();
    clock_->step_numerator = nanoseconds;
    clock_->step_denominator = 1;
    clock_->publish();
}

std::vector<CapturedLogLine> HeadlessTestHost::log() const {
    const std::lock_guard lock(log_->mutex);
    return log_->lines;
}

std::size_t HeadlessTestHost::log_size() const {
    const std::lock_guard lock(log_->mutex);
    return log_->lines.size();
}

std::string HeadlessTestHost::log_text() const {
    const std::lock_guard lock(log_->mutex);
    std::string text;
    for (const CapturedLogLine& line : log_->lines)
        text += line.message + "\n";
    return text;
}

void HeadlessTestHost::clear_log() {
    const std::lock_guard lock(log_->mutex);
    log_->lines.clear();
}

void HeadlessTestHost::set_log_echo(bool echo) noexcept {
    log_->echo.store(echo, std::memory_order_relaxed);
}

}  // namespace drav_headless
