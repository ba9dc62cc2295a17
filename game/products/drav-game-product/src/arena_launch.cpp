/*
 * Reads a short launch text from the host, turns it into a GameArenaLaunch and loads the matching
 * catalogue on a worker thread. read_launch fetches the text and parse_launch checks it;
 * Pending::start then obtains the resource grant on the calling thread and leaves reading and
 * decoding to prepare_catalogue. The caller polls Pending until its single result appears. Both
 * threads share a cancel flag, which the worker tests between steps and also passes to the read.
 */
#include "drav_game_product/arena_launch.h"

#include "drav_core/bounded_vec.h"
#include "drav_core/utf8.h"
#include "drav_host_api/resource_grants.h"
#include "text_rules.h"

#include <utility>
#include <vector>

namespace drav_game_product {
namespace {

using LaunchErrorKind = GameArenaLaunchErrorKind;

std::unexpected<GameArenaLaunchError> launch_failure(LaunchErrorKind kind) {
    return std::unexpected(GameArenaLaunchError::of(kind));
}

// Decimal digits with an optional leading '+', within 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    // At most one sign is dropped, so "+7" gives 7 while "+" and "++7" give no value.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit sum can't wrap however long the text is. "4294967296" is refused on its
        // last digit.
        if (value > 0xFFFF'FFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool cancel_requested(void* context) noexcept {
    return static_cast<const std::atomic<bool>*>(context)->load(std::memory_order_relaxed);
}

Pending::Result prepare_catalogue(const std::atomic<bool>& cancel,
                                  const drav_host_api::ResourceReadGrant& grant,
                                  GameArenaLaunch launch) {
    const auto cancelled = [&] { return cancel.load(std::memory_order_relaxed); };
    if (cancelled()) return launch_failure(LaunchErrorKind::LaunchRejected);
    auto buffer =
        drav_core::BoundedVec<std::uint8_t>::with_capacity(GameArenaCatalogue::kMaxDocumentBytes);
    if (cancelled()) return launch_failure(LaunchErrorKind::LaunchRejected);
    const drav_host_api::CancelTest test{&cancel_requested,
                                         const_cast<std::atomic<bool>*>(&cancel)};
    const auto read = grant.read(buffer, test);
    // Cancellation is looked at before the read's own outcome, so a cancelled read ends as
    // LaunchRejected even if it also reports an error.
    if (cancelled()) return launch_failure(LaunchErrorKind::LaunchRejected);
    if (!read) {
        return std::unexpected(
            GameArenaLaunchError{LaunchErrorKind::CatalogueUnreadable, {}, read.error()});
    }
    if (*read != drav_host_api::GrantRead::Read)
        return launch_failure(LaunchErrorKind::LaunchRejected);
    auto catalogue = GameArenaCatalogue::decode(buffer.span(), launch.catalogue_path);
    if (!catalogue) {
        return std::unexpected(
            GameArenaLaunchError{LaunchErrorKind::CatalogueRejected, catalogue.error(), {}});
    }
    // A strict launch must name a current arena that the decoded catalogue lists under exactly the
    // same path. Other launches skip this lookup.
    if (launch.strict) {
        bool found = false;
        for (const auto& entry : catalogue->entries()) {
            if (launch.current_arena && entry.path == *launch.current_arena) found = true;
        }
        if (!found) return launch_failure(LaunchErrorKind::LaunchRejected);
    }
    if (cancelled()) return launch_failure(LaunchErrorKind::LaunchRejected);
    return LoadedArenaLaunch{std::move(launch), std::move(*catalogue)};
}

}  // namespace

std::uint32_t failure_code(const GameArenaLaunchError& error) noexcept {
    switch (error.kind) {
        case LaunchErrorKind::CatalogueRejected:
            return 73;
        case LaunchErrorKind::LaunchUnreadable:
            return 70;
        case LaunchErrorKind::LaunchRejected:
            return 72;
        case LaunchErrorKind::CatalogueUnreadable:
            return 71;
    }
    // Reached only by a value outside the four cases, which then shares the code of
    // LaunchRejected.
    return 72;
}

namespace arena_launch {

bool valid_absolute_path(std::string_view path) noexcept {
    return text_rules::valid_absolute_path(path);
}

std::expected<GameArenaLaunch, GameArenaLaunchError> parse_launch(std::string_view text) {
    if (!drav_core::utf8::is_valid(text)) return launch_failure(LaunchErrorKind::LaunchRejected);
    std::vector<std::string_view> lines;
    // Empty pieces are kept, so a header, a "0" and a path that each end in a newline make four
    // lines, the last one empty, and count as a launch without a current arena. One more newline
    // makes five lines and is refused. A carriage return stays part of its line and spoils the
    // header comparison.
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (lines.size() < 3 || lines.size() > 4 || lines[0] != "DVG1") {
        return launch_failure(LaunchErrorKind::LaunchRejected);
    }
    const auto strict = parse_u32(lines[1]);
    if (!strict || *strict > 1 || !valid_absolute_path(lines[2])) {
        return launch_failure(LaunchErrorKind::LaunchRejected);
    }
    GameArenaLaunch launch{std::string(lines[2]), std::nullopt, *strict == 1};
    if (lines.size() == 4 && !lines[3].empty()) {
        if (!valid_absolute_path(lines[3])) return launch_failure(LaunchErrorKind::LaunchRejected);
        launch.current_arena.emplace(lines[3]);
    }
    if (launch.strict && !launch.current_arena)
        return launch_failure(LaunchErrorKind::LaunchRejected);
    return launch;
}

// Missing content is an empty optional and not an error. A failed host read becomes
// LaunchUnreadable, and a text that doesn't parse keeps the error from parse_launch.
std::expected<std::optional<GameArenaLaunch>, GameArenaLaunchError> read_launch(
    drav_host_api::ContentSource& host) {
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(kMaxLaunchBytes);
    const auto found = host.read_content(kLaunchContent, buffer);
    if (!found) return launch_failure(LaunchErrorKind::LaunchUnreadable);
    if (!*found) return std::optional<GameArenaLaunch>();
    const std::string_view text(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    auto launch = parse_launch(text);
    if (!launch) return std::unexpected(launch.error());
    return std::optional<GameArenaLaunch>(std::move(*launch));
}

}  // namespace arena_launch

std::expected<Pending, GameArenaLaunchError> Pending::start(
    drav_host_api::LogicalResourceSource& host, GameArenaLaunch launch) {
    auto grant = host.grant_resource(
        drav_host_api::HostResourceId{arena_launch::kCatalogueResource}, std::nullopt);
    if (!grant) {
        return std::unexpected(
            GameArenaLaunchError{LaunchErrorKind::CatalogueUnreadable, {}, grant.error()});
    }
    if (!grant->has_value()) return launch_failure(LaunchErrorKind::LaunchRejected);
    auto cancel = new_cancel_flag();
    // The closure and the returned Pending each hold a handle to the same flag, which is how
    // cancel reaches the running worker. It is mutable because it moves the launch out when it
    // runs.
    auto worker = WorkerHandle<Result>::start(
        "drav-arena-catalogue",
        [cancel, grant = std::move(**grant), launch = std::move(launch)]() mutable {
            return prepare_catalogue(*cancel, grant, std::move(launch));
        });
    if (!worker) return launch_failure(LaunchErrorKind::LaunchRejected);
    return Pending(std::move(cancel), std::move(*worker));
}

Pending& Pending::operator=(Pending&& other) noexcept {
    if (this != &other) {
        // The old worker has to be told to stop through its own flag before reset waits for it, so
        // cancel_ may be replaced only after that.
        cancel();
        worker_.reset();
        cancel_ = std::move(other.cancel_);
        worker_ = std::move(other.worker_);
    }
    return *this;
}

Pending::~Pending() {
    cancel();
    worker_.reset();
}

void Pending::cancel() noexcept {
    if (cancel_) cancel_->store(true, std::memory_order_relaxed);
}

// Never waits, since join is called only once the worker has finished. The result is handed out a
// single time; before and after that the answer is empty. A worker that ended without a result is
// reported as LaunchRejected.
std::optional<Pending::Result> Pending::poll() {
    if (!worker_ || !worker_->finished()) return std::nullopt;
    auto result = worker_->join();
    worker_.reset();
    if (!result) return Result(launch_failure(LaunchErrorKind::LaunchRejected));
    return result;
}

}  // namespace drav_game_product
