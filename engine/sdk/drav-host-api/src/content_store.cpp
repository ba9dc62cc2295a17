/*
 * Range checks for content store requests and translation of the host's status codes into typed
 * errors. The append and read checks share one rule, so a piece that may be written at an offset
 * may also be read back from it. Both depend on the request's declared total being in range.
 */
#include "drav_host_api/content_store.h"

namespace drav_host_api {

namespace {

using Kind = HostContentStoreError::Kind;

bool total_in_range(std::uint64_t total) noexcept {
    return total >= 1 && total <= kContentStoreMaxBytes;
}

// The test against UINT64_MAX comes before the sum, since offset + length could otherwise wrap to
// a small number and pass. With a total of 100, offset 90 and length 10 pass because the end is
// exactly 100; length 11 fails, and so does length 0.
bool piece_is_valid(const ContentStoreRequest& request, std::uint64_t offset,
                    std::uint64_t length) noexcept {
    return total_in_range(request.total_bytes) && length >= 1 && length <= kContentStoreMaxPiece &&
           offset <= UINT64_MAX - length && offset + length <= request.total_bytes;
}

}  // namespace

std::optional<std::size_t> ContentStoreRequest::total_bytes_usize() const noexcept {
    if (!total_in_range(total_bytes)) return std::nullopt;
    return static_cast<std::size_t>(total_bytes);
}

HostContentStoreError HostContentStoreError::from_host(std::int32_t status) noexcept {
    Kind kind = Kind::HostRejected;
    switch (status) {
        case -1:
            kind = Kind::Unavailable;
            break;
        case -2:
            kind = Kind::InvalidArgument;
            break;
        case -3:
            kind = Kind::Io;
            break;
        case -4:
            kind = Kind::UntrustedPath;
            break;
        case -5:
            kind = Kind::Mismatch;
            break;
        case -6:
            kind = Kind::Conflict;
            break;
        case -7:
            kind = Kind::TooLarge;
            break;
        case -8:
            kind = Kind::Capacity;
            break;
        case -9:
            kind = Kind::Busy;
            break;
        case -10:
            kind = Kind::Cancelled;
            break;
        default:
            break;
    }
    // The raw status is kept for known codes too, so an unlisted one such as -11 becomes
    // HostRejected and can still be read.
    return {kind, status};
}

bool content_store_append_is_valid(const ContentStoreRequest& request, std::uint64_t offset,
                                   std::uint64_t length) noexcept {
    return piece_is_valid(request, offset, length);
}

bool content_store_read_range_is_valid(const ContentStoreRequest& request, std::uint64_t offset,
                                       std::uint64_t length) noexcept {
    return piece_is_valid(request, offset, length);
}

}  // namespace drav_host_api
