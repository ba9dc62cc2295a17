// RawProductHost's ContentTransfer over the content download and content server groups. Requests
// are checked before the host is asked, and a pump's answer is accepted only when its result,
// completion flag and offsets agree with one another.

#include "drav_entry_abi/content_records_v1.h"
#include "drav_entry_abi/raw_product_host.h"

namespace drav_entry_abi {

using namespace drav_host_api;

namespace {

using TransferErrorKind = HostContentTransferError::Kind;
using Progress = ContentDownloadProgress;

// Wraps a locally detected failure as the unexpected side, so each check below can refuse in one
// return statement whatever value type the method answers with.
std::unexpected<HostContentTransferError> transfer_error(TransferErrorKind kind) {
    return std::unexpected(HostContentTransferError::of(kind));
}

// Takes a code the host returned and leaves its classification to from_host. Callers pass a code
// only after ruling out the values that mean success to them.
std::unexpected<HostContentTransferError> transfer_error_from(std::int32_t code) {
    return std::unexpected(HostContentTransferError::from_host(code));
}

// Both polls run this before looking at their group. A budget from 1 up to and including
// kContentTransferMaxBudget passes; zero counts as a bad argument, a larger one as a capacity
// error.
std::expected<void, HostContentTransferError> budget_error(std::uint64_t budget) {
    if (budget == 0) return transfer_error(TransferErrorKind::InvalidArgument);
    if (budget > kContentTransferMaxBudget) return transfer_error(TransferErrorKind::Capacity);
    return {};
}

// Answers of the download pump only. Negative values are host errors, and any other positive value
// is refused as an invalid response.
constexpr std::int32_t kPumpProgress = 0;
constexpr std::int32_t kPumpIdle = 1;
constexpr std::int32_t kPumpComplete = 2;

}  // namespace

std::expected<void, HostContentTransferError> RawProductHost::start_content_download(
    const ContentDownloadRequest& request) noexcept {
    if (!request.is_valid()) return transfer_error(TransferErrorKind::InvalidArgument);
    const auto& group = table_.content_download;
    if (group.start == nullptr) return transfer_error(TransferErrorKind::Unavailable);
    const std::string_view address = request.server.address().as_str();
    const std::int32_t code =
        group.start(group.context, address.data(), static_cast<std::uint32_t>(address.size()),
                    request.server.port(), request.identity.data(), request.digest.data(),
                    request.resume_offset);
    // Any nonzero code fails a start, positive ones included.
    if (code != 0) return transfer_error_from(code);
    return {};
}

void RawProductHost::stop_content_download() noexcept {
    const auto& group = table_.content_download;
    // A group without a stop function makes this a silent no-op, so callers can stop without
    // asking first whether downloads are supported.
    if (group.stop != nullptr) group.stop(group.context);
}

std::expected<ContentDownloadProgress, HostContentTransferError>
RawProductHost::poll_content_download(ContentDownloadBuffer& buffer,
                                      std::uint64_t budget) noexcept {
    // A stale count must never be read as fresh bytes, whatever this poll answers.
    buffer.clear();
    if (auto refused = budget_error(budget); !refused) return std::unexpected(refused.error());
    const auto& group = table_.content_download;
    if (group.pump == nullptr) return transfer_error(TransferErrorKind::Unavailable);

    // Value-initialised, so counts and flags the pump leaves untouched do not hold indeterminate
    // values when they are checked below.
    RawContentDownloadExchangeV1 record{};
    const std::span<std::uint8_t> storage = buffer.storage();
    // The pump is handed the buffer's own storage, so payload bytes are not copied here;
    // commit_receive is told afterwards how many arrived.
    record.payload = storage.data();
    record.capacity = storage.size();
    const std::int32_t result = group.pump(group.context, &record, budget);

    if (result < 0) return transfer_error_from(result);
    // Idle promises that nothing happened, so delivered bytes or a completion flag contradict it.
    if (result == kPumpIdle) {
        if (record.delivered != 0 || record.complete != 0)
            return transfer_error(TransferErrorKind::InvalidHostResponse);
        return Progress::Idle;
    }
    // The flag must be 0 or 1. A value of 2 would otherwise reach commit_receive as "not
    // complete", because only 1 is compared there.
    if ((result != kPumpProgress && result != kPumpComplete) || record.complete > 1)
        return transfer_error(TransferErrorKind::InvalidHostResponse);
    // Progress with neither bytes nor a total is work without data, so nothing is committed. With
    // delivered 0 but total 500 this test fails and the record goes on to commit_receive.
    if (record.complete == 0 && result == kPumpProgress && record.delivered == 0 &&
        record.total == 0)
        return Progress::Advanced;
    auto progress = buffer.commit_receive(record.delivered, record.offset, record.total,
                                          record.status, record.complete == 1);
    if (!progress) return progress;
    // The pump's code and the committed progress must agree on completion. If the pump answers 2
    // but the commit yields Advanced, the sides are true and false; the buffer is cleared because
    // the commit has already been made.
    if ((result == kPumpComplete) != (*progress == Progress::Complete)) {
        buffer.clear();
        return transfer_error(TransferErrorKind::InvalidHostResponse);
    }
    return progress;
}

std::expected<std::uint16_t, HostContentTransferError> RawProductHost::start_content_server(
    const ContentServerRequest& request) noexcept {
    const auto& group = table_.content_server;
    if (group.start == nullptr) return transfer_error(TransferErrorKind::Unavailable);
    const std::string_view address = request.bind_address().as_str();
    // Starts at 0 so that a host reporting success without writing a port is caught by the check
    // below.
    std::uint16_t port = 0;
    const std::int32_t code = group.start(
        group.context, address.data(), static_cast<std::uint32_t>(address.size()), request.port(),
        request.identity().data(), request.digest().data(), request.path().data(),
        static_cast<std::uint32_t>(request.path().size()), &port);
    if (code != 0) return transfer_error_from(code);
    if (port == 0) {
        // A server nobody can reach is of no use; it must not hold the host's one server slot.
        if (group.stop != nullptr) group.stop(group.context);
        return transfer_error(TransferErrorKind::InvalidHostResponse);
    }
    // The caller gets the port the host reported, which is not compared with the one requested.
    return port;
}

void RawProductHost::stop_content_server() noexcept {
    const auto& group = table_.content_server;
    if (group.stop != nullptr) group.stop(group.context);
}

std::expected<bool, HostContentTransferError> RawProductHost::poll_content_server(
    std::uint64_t budget) noexcept {
    if (auto refused = budget_error(budget); !refused) return std::unexpected(refused.error());
    const auto& group = table_.content_server;
    if (group.pump == nullptr) return transfer_error(TransferErrorKind::Unavailable);
    const std::int32_t code = group.pump(group.context, budget);
    // Here 0 becomes true and 1 becomes false. There is no completion code, so 2, which ends a
    // download, is an error for the server.
    if (code == 0) return true;
    if (code == 1) return false;
    return transfer_error_from(code);
}

}  // namespace drav_entry_abi
