/*
 * Checked values for moving content over the network through the host, and the bookkeeping of a
 * download. Addresses, endpoints and server requests can fail to build, so a built one has passed
 * its checks. The download buffer takes the host's report of each receive through commit_receive,
 * which either records it whole or clears the state and returns an error.
 */
#include "drav_host_api/content_transfer.h"

#include <cstring>

namespace drav_host_api {

namespace {

using TransferErrorKind = HostContentTransferError::Kind;

bool printable_ascii(std::string_view text) noexcept {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The range leaves out the space (32) and DEL (127) as well as control bytes and
        // everything above ASCII.
        if (byte < 33 || byte > 126) return false;
    }
    return true;
}

}  // namespace

std::optional<ContentTransferAddress> ContentTransferAddress::try_new(
    std::string_view text) noexcept {
    if (text.empty() || text.size() > kMaxBytes || !printable_ascii(text)) return std::nullopt;
    ContentTransferAddress address;
    std::memcpy(address.bytes_.data(), text.data(), text.size());
    // The length is stored in one byte, so kMaxBytes must not grow past 255.
    address.length_ = static_cast<std::uint8_t>(text.size());
    return address;
}

std::optional<ContentTransferEndpoint> ContentTransferEndpoint::try_new(
    std::string_view address, std::uint16_t port) noexcept {
    if (port == 0) return std::nullopt;
    const auto checked = ContentTransferAddress::try_new(address);
    if (!checked) return std::nullopt;
    return ContentTransferEndpoint(*checked, port);
}

std::optional<ContentServerRequest> ContentServerRequest::try_new(
    std::string_view bind_address, std::uint16_t port, const ContentPackageHash& identity,
    const ContentPackageHash& digest, std::string_view path) {
    // A zero byte inside the path is refused, because code that reads it as a C string would stop
    // there and see a shorter path. Port 0 is not refused here, unlike in
    // ContentTransferEndpoint::try_new.
    if (path.empty() || path.size() > kMaxPathBytes || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    const auto address = ContentTransferAddress::try_new(bind_address);
    if (!address) return std::nullopt;
    return ContentServerRequest(std::string(path), *address, identity, digest, port);
}

HostContentTransferError HostContentTransferError::from_host(std::int32_t code) noexcept {
    switch (code) {
        case -1:
            return of(TransferErrorKind::NotRunning);
        case -2:
            return of(TransferErrorKind::InvalidArgument);
        case -3:
            return of(TransferErrorKind::Unavailable);
        case -4:
            return of(TransferErrorKind::Io);
        case -5:
            return of(TransferErrorKind::Protocol);
        case -6:
            return of(TransferErrorKind::NotFound);
        case -7:
            return of(TransferErrorKind::DigestMismatch);
        case -8:
            return of(TransferErrorKind::RangeNotSatisfiable);
        case -9:
            return of(TransferErrorKind::TooLarge);
        case -10:
            return of(TransferErrorKind::Busy);
        default:
            // Only an unlisted code is stored with its number; the listed ones are told apart by
            // kind alone.
            return {TransferErrorKind::HostRejected, code};
    }
}

// The trailing parentheses zero the array, so no uninitialised bytes can be read before the first
// receive.
ContentDownloadBuffer::ContentDownloadBuffer() : bytes_(new std::uint8_t[kCapacity]()) {}

std::expected<ContentDownloadProgress, HostContentTransferError>
ContentDownloadBuffer::commit_receive(std::uint64_t count, std::uint64_t offset,
                                      std::uint64_t total, std::uint32_t status,
                                      bool complete) noexcept {
    // The complete flag must agree with the numbers. For a total of 1000, offset 600 with count
    // 400 must say complete, and offset 600 with count 300 must not. The subtraction from
    // UINT64_MAX keeps offset + count from wrapping.
    const bool accepted = total >= 1 && total <= kContentPackageMaxBytes &&
                          offset <= UINT64_MAX - count && offset + count <= total &&
                          count <= kCapacity && (status == 200 || status == 206) &&
                          complete == (offset + count == total);
    if (!accepted) {
        clear();
        return std::unexpected(
            HostContentTransferError::of(TransferErrorKind::InvalidHostResponse));
    }
    count_ = count;
    offset_ = offset;
    total_ = total;
    status_ = status;
    // Complete is tested first, so a last report with no new bytes still ends the download;
    // otherwise a count of 0 gives Advanced.
    if (complete) return ContentDownloadProgress::Complete;
    return count != 0 ? ContentDownloadProgress::Received : ContentDownloadProgress::Advanced;
}

// Resets the numbers only; the bytes of the last receive stay in the buffer.
void ContentDownloadBuffer::clear() noexcept {
    count_ = 0;
    offset_ = 0;
    total_ = 0;
    status_ = 0;
}

}  // namespace drav_host_api
