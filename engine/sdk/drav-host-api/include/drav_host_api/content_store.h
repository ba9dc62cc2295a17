#pragma once
// The host's content store: downloaded packages are staged piece by piece, survive restarts,
// and are published by one atomic step once their size and SHA-256 match. A package is named by
// a request: its identity (which names the files), its digest and its exact size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

namespace drav_host_api {

struct CancelTest;

inline constexpr std::uint64_t kContentStoreMaxBytes = 16 * 1024 * 1024;
inline constexpr std::uint64_t kContentStoreMaxPiece = 65536;

struct ContentStoreRequest {
    std::array<std::uint8_t, 32> identity{};
    std::array<std::uint8_t, 32> digest{};  // the SHA-256 the bytes must have
    std::uint64_t total_bytes = 0;

    // The total when it is 1 to 16 MiB.
    std::optional<std::size_t> total_bytes_usize() const noexcept;

    friend bool operator==(const ContentStoreRequest&, const ContentStoreRequest&) = default;
};

// The host receives the value plus one.
enum class ContentStoreArea : std::uint8_t {
    Staged = 0,
    Published = 1,
};

// What opening a stage found: bytes already staged (0 for a new stage), or the package
// already published.
struct ContentStageStatus {
    enum class Kind : std::uint8_t { Staged, Published };
    Kind kind = Kind::Staged;
    std::uint64_t staged_bytes = 0;  // Staged only

    static constexpr ContentStageStatus staged(std::uint64_t bytes) noexcept {
        return {Kind::Staged, bytes};
    }
    static constexpr ContentStageStatus published() noexcept { return {Kind::Published, 0}; }

    friend bool operator==(const ContentStageStatus&, const ContentStageStatus&) = default;
};

enum class ContentCommitOutcome : std::uint8_t {
    Committed,         // this call published the package
    AlreadyPublished,  // an identical package was there
};

struct HostContentStoreError {
    enum class Kind : std::uint8_t {
        Unavailable,          // no function, or -1
        Cancelled,            // -10
        InvalidArgument,      // -2, or refused before the host
        Io,                   // -3
        UntrustedPath,        // -4
        Mismatch,             // -5
        Conflict,             // -6
        TooLarge,             // -7
        Capacity,             // -8, or a piece above 65,536 bytes refused before the host
        Busy,                 // -9
        HostRejected,         // any other status
        InvalidHostResponse,  // an answer that contradicts the request
    };
    Kind kind = Kind::Unavailable;
    std::int32_t status = 0;  // the host's status when the host reported the error

    static constexpr HostContentStoreError of(Kind kind) noexcept { return {kind, 0}; }
    // A failing host status (neither 0 nor 1) by the table above.
    static HostContentStoreError from_host(std::int32_t status) noexcept;

    friend bool operator==(const HostContentStoreError&, const HostContentStoreError&) = default;
};

using ContentCommitResult = std::expected<ContentCommitOutcome, HostContentStoreError>;

struct ContentCommitPoll {
    enum class State : std::uint8_t { Idle, Running, Finished };
    State state = State::Idle;
    ContentStoreRequest request{};  // Running and Finished
    ContentCommitResult outcome{};  // Finished

    static ContentCommitPoll idle() noexcept { return {}; }
    static ContentCommitPoll running(const ContentStoreRequest& request) noexcept {
        return {State::Running, request, {}};
    }
    static ContentCommitPoll finished(const ContentStoreRequest& request,
                                      ContentCommitResult outcome) noexcept {
        return {State::Finished, request, outcome};
    }
};

// One rule for appends and range reads: a total of 1 to 16 MiB, a piece of 1 to 65,536 bytes,
// and offset + length without overflow and at most the total.
bool content_store_append_is_valid(const ContentStoreRequest& request, std::uint64_t offset,
                                   std::uint64_t length) noexcept;
bool content_store_read_range_is_valid(const ContentStoreRequest& request, std::uint64_t offset,
                                       std::uint64_t length) noexcept;

// Publishes a whole package held in memory, with resume, verification and cancellation. Made
// for product worker threads: one publication at a time per writer.
class WorkerContentStoreWriter {
  public:
    virtual ~WorkerContentStoreWriter() = default;
    // `cancel` is asked between the host's steps; true cancels.
    virtual ContentCommitResult publish(const ContentStoreRequest& request,
                                        std::span<const std::uint8_t> bytes,
                                        const CancelTest& cancel) noexcept = 0;
};

class ContentStore {
  public:
    virtual std::expected<std::unique_ptr<WorkerContentStoreWriter>, HostContentStoreError>
    acquire_content_store_writer() noexcept = 0;
    virtual std::expected<ContentStageStatus, HostContentStoreError> open_content_stage(
        const ContentStoreRequest& request) noexcept = 0;
    // The new staged size.
    virtual std::expected<std::uint64_t, HostContentStoreError> append_content_stage(
        const ContentStoreRequest& request, std::uint64_t offset,
        std::span<const std::uint8_t> bytes) noexcept = 0;
    // The whole verified file of the area into a buffer of exactly the total; zeroed on failure
    // (unless the total itself was refused).
    virtual std::expected<void, HostContentStoreError> read_content_store(
        const ContentStoreRequest& request, ContentStoreArea area,
        std::span<std::uint8_t> buffer) noexcept = 0;
    // 1 to 65,536 bytes from `offset`, without a digest check; zeroed on failure.
    virtual std::expected<void, HostContentStoreError> read_content_store_range(
        const ContentStoreRequest& request, ContentStoreArea area, std::uint64_t offset,
        std::span<std::uint8_t> buffer) noexcept = 0;
    // Commits on the calling thread.
    virtual ContentCommitResult commit_content_stage(
        const ContentStoreRequest& request) noexcept = 0;
    // Hands the commit to the host's commit worker; Busy while it holds a job or an unpolled
    // result.
    virtual std::expected<void, HostContentStoreError> start_content_stage_commit(
        const ContentStoreRequest& request) noexcept = 0;
    virtual std::expected<ContentCommitPoll, HostContentStoreError>
    poll_content_stage_commit() noexcept = 0;
    virtual std::expected<void, HostContentStoreError> discard_content_stage(
        const ContentStoreRequest& request) noexcept = 0;

  protected:
    ~ContentStore() = default;
};

namespace content_store {
using ::drav_host_api::content_store_append_is_valid;
using ::drav_host_api::content_store_read_range_is_valid;
using ::drav_host_api::ContentStoreRequest;
}  // namespace content_store

namespace content_writer {
using ::drav_host_api::WorkerContentStoreWriter;
}  // namespace content_writer

}  // namespace drav_host_api
