// RawProductHost's ContentStore over the content store and content store writer groups, and the
// NativeWriter that product worker threads publish through. Requests are checked before the host
// is asked; host answers that do not fit the request are refused, never passed on as data.

#include "drav_entry_abi/content_records_v1.h"
#include "drav_entry_abi/content_store_grants.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_host_api/resource_grants.h"

#include <algorithm>
#include <cassert>

namespace drav_entry_abi {

using namespace drav_host_api;

namespace {

using StoreErrorKind = HostContentStoreError::Kind;

// For errors found on this side. Codes that come from the host go through store_error_from
// instead.
std::unexpected<HostContentStoreError> store_error(StoreErrorKind kind) {
    return std::unexpected(HostContentStoreError::of(kind));
}

// The mapping takes whatever status it is given, so callers sort out their success codes first.
std::unexpected<HostContentStoreError> store_error_from(std::int32_t status) {
    return std::unexpected(HostContentStoreError::from_host(status));
}

// Only whether the conversion succeeds matters; the converted value is dropped and callers go on
// using total_bytes itself.
bool total_ok(const ContentStoreRequest& request) {
    return request.total_bytes_usize().has_value();
}

// Anything other than Staged is sent as published, so a further area would need its own case here.
std::uint32_t host_area(ContentStoreArea area) {
    return area == ContentStoreArea::Staged ? kContentAreaStaged : kContentAreaPublished;
}

// Overwrites the whole span, whatever part of it the host filled. An empty span is left as it is.
void zero_buffer(std::span<std::uint8_t> buffer) {
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
}

// Whatever the host left in a writer record is released once when it cannot become a writer.
void release_left_over_store(const RawContentStoreWriterV1& record) {
    if (record.context != nullptr && record.release != nullptr) record.release(record.context);
}

// Two statuses are successes, and callers can tell them apart. The direct commit, the polled
// commit and the writer's publish share this mapping, so content that is already there is treated
// the same on each path.
ContentCommitResult commit_result(std::int32_t status) {
    if (status == kContentStoreOk) return ContentCommitOutcome::Committed;
    if (status == kContentStoreAlreadyPublished) return ContentCommitOutcome::AlreadyPublished;
    return store_error_from(status);
}

}  // namespace

// Asks the host for a writer that worker threads can publish through. The record is either
// released here and refused, or handed to a NativeWriter that owns it.
std::expected<std::unique_ptr<WorkerContentStoreWriter>, HostContentStoreError>
RawProductHost::acquire_content_store_writer() noexcept {
    const auto& group = table_.content_store_writer;
    if (group.acquire_writer == nullptr) return store_error(StoreErrorKind::Unavailable);
    RawContentStoreWriterV1 record{};
    const std::int32_t status = group.acquire_writer(group.context, &record);
    // A failure does not prove that the record is empty, so a context left in it is given back
    // before the status is reported.
    if (status != kContentStoreOk) {
        release_left_over_store(record);
        return store_error_from(status);
    }
    // The version and size must match exactly before the record is used. All the pointers are
    // required now because publish() only asserts its function and the destructor skips a record
    // it cannot release.
    if (record.version != kRecordVersion || record.size != sizeof record ||
        record.context == nullptr || record.publish == nullptr || record.release == nullptr) {
        release_left_over_store(record);
        return store_error(StoreErrorKind::InvalidHostResponse);
    }
    // Ownership passes here: the NativeWriter's destructor releases the record, so it must not be
    // released on this path too.
    return std::make_unique<content_store_grants::NativeWriter>(record);
}

// Opens the stage for a request and tells whether the content is already published or how many
// bytes are staged so far.
std::expected<ContentStageStatus, HostContentStoreError> RawProductHost::open_content_stage(
    const ContentStoreRequest& request) noexcept {
    if (!total_ok(request)) return store_error(StoreErrorKind::InvalidArgument);
    const auto& group = table_.content_store;
    if (group.open_stage == nullptr) return store_error(StoreErrorKind::Unavailable);
    std::uint64_t staged = 0;
    const std::int32_t status =
        group.open_stage(group.context, request.identity.data(), request.digest.data(),
                         request.total_bytes, &staged);
    if (status == kContentStoreOk) {
        // For a total of 1000, a count of 400 is a stage to go on with and 1000 is a full stage
        // that still has to be committed. A count of 1001 cannot belong to this request.
        if (staged > request.total_bytes) return store_error(StoreErrorKind::InvalidHostResponse);
        return ContentStageStatus::staged(staged);
    }
    if (status == kContentStoreAlreadyPublished) {
        // Published content must be whole: for a total of 1000 a reported 999 is refused, although
        // the status says success.
        if (staged != request.total_bytes) return store_error(StoreErrorKind::InvalidHostResponse);
        return ContentStageStatus::published();
    }
    return store_error_from(status);
}

// Adds one piece at the given offset and returns the stage's new size.
std::expected<std::uint64_t, HostContentStoreError> RawProductHost::append_content_stage(
    const ContentStoreRequest& request, std::uint64_t offset,
    std::span<const std::uint8_t> bytes) noexcept {
    // A piece over the size limit is reported as Capacity even if its offset is wrong too; every
    // other misfit is InvalidArgument. The caller can thus tell when smaller pieces are needed.
    if (!content_store_append_is_valid(request, offset, bytes.size()))
        return store_error(bytes.size() > kContentStoreMaxPiece ? StoreErrorKind::Capacity
                                                                : StoreErrorKind::InvalidArgument);
    const auto& group = table_.content_store;
    if (group.append_stage == nullptr) return store_error(StoreErrorKind::Unavailable);
    std::uint64_t size = 0;
    const std::int32_t status =
        group.append_stage(group.context, request.identity.data(), request.digest.data(),
                           request.total_bytes, offset, bytes.data(), bytes.size(), &size);
    if (status != kContentStoreOk) return store_error_from(status);
    // The host must have taken the whole piece: 100 bytes at offset 400 have to give 500. A
    // partial append is refused rather than returned as a smaller size.
    if (size != offset + bytes.size()) return store_error(StoreErrorKind::InvalidHostResponse);
    return size;
}

// Reads the whole content in one call, so the buffer has to be exactly total_bytes long.
std::expected<void, HostContentStoreError> RawProductHost::read_content_store(
    const ContentStoreRequest& request, ContentStoreArea area,
    std::span<std::uint8_t> buffer) noexcept {
    // The only failure that leaves the caller's buffer as it was; the later ones zero it.
    if (!total_ok(request)) return store_error(StoreErrorKind::InvalidArgument);
    // From here on no failure leaves partial data behind.
    auto fail = [&](HostContentStoreError error) {
        zero_buffer(buffer);
        return std::unexpected(error);
    };
    if (buffer.size() != request.total_bytes)
        return fail(HostContentStoreError::of(StoreErrorKind::InvalidArgument));
    const auto& group = table_.content_store;
    if (group.read_store == nullptr)
        return fail(HostContentStoreError::of(StoreErrorKind::Unavailable));
    std::uint64_t length = 0;
    const std::int32_t status = group.read_store(
        group.context, request.identity.data(), request.digest.data(), request.total_bytes,
        host_area(area), buffer.data(), buffer.size(), &length);
    if (status != kContentStoreOk) return fail(HostContentStoreError::from_host(status));
    // A shorter read is a failure too, and the bytes that did arrive are zeroed with the rest.
    if (length != buffer.size())
        return fail(HostContentStoreError::of(StoreErrorKind::InvalidHostResponse));
    return {};
}

// Reads part of the content, and every failure zeroes the buffer, a refused argument included. The
// host reports no length here, so its success status stands for the full range.
std::expected<void, HostContentStoreError> RawProductHost::read_content_store_range(
    const ContentStoreRequest& request, ContentStoreArea area, std::uint64_t offset,
    std::span<std::uint8_t> buffer) noexcept {
    auto fail = [&](HostContentStoreError error) {
        zero_buffer(buffer);
        return std::unexpected(error);
    };
    // The check covers offset and size together. Only a buffer over the piece limit is answered
    // with Capacity, which a caller can resolve by reading in smaller ranges.
    if (!content_store_read_range_is_valid(request, offset, buffer.size()))
        return fail(HostContentStoreError::of(buffer.size() > kContentStoreMaxPiece
                                                  ? StoreErrorKind::Capacity
                                                  : StoreErrorKind::InvalidArgument));
    const auto& group = table_.content_store;
    if (group.read_store_range == nullptr)
        return fail(HostContentStoreError::of(StoreErrorKind::Unavailable));
    const std::int32_t status = group.read_store_range(
        group.context, request.identity.data(), request.digest.data(), request.total_bytes,
        host_area(area), offset, buffer.data(), buffer.size());
    if (status != kContentStoreOk) return fail(HostContentStoreError::from_host(status));
    return {};
}

// Commits within the call and returns the outcome directly. start_content_stage_commit and
// poll_content_stage_commit split the same step in two.
ContentCommitResult RawProductHost::commit_content_stage(
    const ContentStoreRequest& request) noexcept {
    if (!total_ok(request)) return store_error(StoreErrorKind::InvalidArgument);
    const auto& group = table_.content_store;
    if (group.commit_stage == nullptr) return store_error(StoreErrorKind::Unavailable);
    return commit_result(group.commit_stage(group.context, request.identity.data(),
                                            request.digest.data(), request.total_bytes));
}

// Success means only that the commit was started. How it ended, failure included, has to be
// fetched with poll_content_stage_commit.
std::expected<void, HostContentStoreError> RawProductHost::start_content_stage_commit(
    const ContentStoreRequest& request) noexcept {
    if (!total_ok(request)) return store_error(StoreErrorKind::InvalidArgument);
    const auto& group = table_.content_store;
    if (group.start_commit == nullptr) return store_error(StoreErrorKind::Unavailable);
    const std::int32_t status = group.start_commit(group.context, request.identity.data(),
                                                   request.digest.data(), request.total_bytes);
    if (status != kContentStoreOk) return store_error_from(status);
    return {};
}

// Takes no request: the host writes back which one it is working on, along with a state and a
// result. The answer is accepted only if these agree with one another.
std::expected<ContentCommitPoll, HostContentStoreError>
RawProductHost::poll_content_stage_commit() noexcept {
    const auto& group = table_.content_store;
    if (group.poll_commit == nullptr) return store_error(StoreErrorKind::Unavailable);
    // Starts out zeroed, so a host that is idle and writes nothing compares equal to an empty
    // request below.
    ContentStoreRequest request{};
    std::int32_t result = 0;
    std::int32_t state = 0;
    const std::int32_t status =
        group.poll_commit(group.context, request.identity.data(), request.digest.data(),
                          &request.total_bytes, &result, &state);
    // The status tells whether polling worked; how the commit itself went is in result, which is
    // read only for a finished one.
    if (status != kContentStoreOk) return store_error_from(status);
    // Idle must come with no request and no result. Otherwise the answer could hide a commit that
    // the caller is still waiting for.
    if (state == kContentCommitIdle) {
        if (request != ContentStoreRequest{} || result != 0)
            return store_error(StoreErrorKind::InvalidHostResponse);
        return ContentCommitPoll::idle();
    }
    // This request was filled in by the host, so its total gets the same test as one passed in by
    // a caller.
    if (!total_ok(request)) return store_error(StoreErrorKind::InvalidArgument);
    if (state == kContentCommitRunning) {
        // A commit that is still running cannot have a result yet.
        if (result != 0) return store_error(StoreErrorKind::InvalidHostResponse);
        return ContentCommitPoll::running(request);
    }
    // A failed commit is still a successful poll: its error sits inside the finished value, next
    // to the request it belongs to. Callers must look there as well as at the outer result.
    if (state == kContentCommitFinished)
        return ContentCommitPoll::finished(request, commit_result(result));
    return store_error(StoreErrorKind::InvalidHostResponse);
}

// Drops the stage for this request. Only kContentStoreOk is a success, so an answer of "already
// published" comes back as an error here, unlike in open_content_stage and the commits.
std::expected<void, HostContentStoreError> RawProductHost::discard_content_stage(
    const ContentStoreRequest& request) noexcept {
    if (!total_ok(request)) return store_error(StoreErrorKind::InvalidArgument);
    const auto& group = table_.content_store;
    if (group.discard_stage == nullptr) return store_error(StoreErrorKind::Unavailable);
    const std::int32_t status = group.discard_stage(group.context, request.identity.data(),
                                                    request.digest.data(), request.total_bytes);
    if (status != kContentStoreOk) return store_error_from(status);
    return {};
}

namespace content_store_grants {

// Releases the host's context when the writer goes. A publish call on a worker thread uses that
// context, so the writer must not be destroyed until the call has returned.
NativeWriter::~NativeWriter() {
    if (record_.context != nullptr && record_.release != nullptr) record_.release(record_.context);
}

// Publishes the whole content in one call, without the open, append and commit steps of a stage.
// The cancel test is borrowed from the caller, so the host may use it only until its publish
// function returns.
ContentCommitResult NativeWriter::publish(const ContentStoreRequest& request,
                                          std::span<const std::uint8_t> bytes,
                                          const CancelTest& cancel) noexcept {
    // Holds because acquire_content_store_writer refuses a record without a publish function
    // before it builds this writer.
    assert(record_.publish != nullptr && "validated writer");
    // The host only reads the cancel test, through resource_grants::cancelled.
    return commit_result(record_.publish(
        record_.context, request.identity.data(), request.digest.data(), request.total_bytes,
        bytes.data(), bytes.size(), const_cast<CancelTest*>(&cancel), resource_grants::cancelled));
}

}  // namespace content_store_grants

}  // namespace drav_entry_abi
