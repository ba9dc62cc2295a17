// RawProductHost's CommunityHttp over the community HTTP group. Requests are checked before the
// host is asked; every failing poll leaves the response buffer empty and wiped.

#include "drav_entry_abi/raw_product_host.h"
#include "drav_entry_abi/service_records_v1.h"

namespace drav_entry_abi {

using namespace drav_host_api;

namespace {

using NetworkErrorKind = HostNetworkError::Kind;

// Returns the bare unexpected, which converts to the result of each operation here although their
// success types differ.
std::unexpected<HostNetworkError> network_error(NetworkErrorKind kind) {
    return std::unexpected(HostNetworkError::of(kind));
}

// The group's codes that are not a success of the operation at hand.
std::unexpected<HostNetworkError> network_error_from(std::int32_t code) {
    // Only the shutdown code keeps its number, through host_rejected; the other cases are told
    // apart by kind alone. A code without a case counts as a malformed answer from the host.
    switch (code) {
        case kCommunityHttpNotRunning:
            return network_error(NetworkErrorKind::NotInitialized);
        case kCommunityHttpInvalid:
            return network_error(NetworkErrorKind::InvalidArgument);
        case -3:
            return network_error(NetworkErrorKind::Unavailable);
        case kCommunityHttpNoSlot:
            return network_error(NetworkErrorKind::AddressMismatch);
        case kCommunityHttpFailed:
            return network_error(NetworkErrorKind::AuthenticationFailed);
        case kCommunityHttpTooLarge:
            return network_error(NetworkErrorKind::Capacity);
        case kCommunityHttpShutdown:
            return std::unexpected(HostNetworkError::host_rejected(code));
        default:
            return network_error(NetworkErrorKind::InvalidHostResponse);
    }
}

// Stops at the first control byte. Empty text gives false, which is why the caller tests for an
// empty address separately.
bool has_control_byte(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, bytes from 128 up are negative and would pass for control bytes.
        // The byte 0xC3 would be -61, below 32, but is 195 after the cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) return true;
    }
    return false;
}

}  // namespace

// Only an answer of exactly 1 counts as support; a missing function or any other code means no.
bool RawProductHost::community_http_supported() noexcept {
    const auto& group = table_.community_http;
    return group.supported != nullptr && group.supported(group.context) == 1;
}

std::expected<void, HostNetworkError> RawProductHost::initialize_community_http(
    std::string_view base_address) noexcept {
    // The address goes into every request line: control bytes would let it add headers.
    if (base_address.empty() || base_address.size() > kCommunityHttpMaxBaseAddress ||
        has_control_byte(base_address))
        return network_error(NetworkErrorKind::InvalidArgument);
    // Looked up after the address is checked, so a bad address gives InvalidArgument even on a
    // host without this group.
    const auto& group = table_.community_http;
    if (group.initialize == nullptr) return network_error(NetworkErrorKind::Unavailable);
    const std::int32_t code = group.initialize(group.context, base_address.data(),
                                               static_cast<std::uint32_t>(base_address.size()));
    if (code != kCommunityHttpOk) return network_error_from(code);
    return {};
}

// Hands a request to the host without waiting for its response, which poll_community_http collects
// later. The result is the positive number the host returned.
std::expected<std::uint32_t, HostNetworkError> RawProductHost::start_community_http(
    const CommunityHttpRequest& request) noexcept {
    if (!request.is_valid()) return network_error(NetworkErrorKind::InvalidArgument);
    const auto& group = table_.community_http;
    if (group.start == nullptr) return network_error(NetworkErrorKind::Unavailable);
    // The host wants a real pointer even for "no token".
    static constexpr char kNoToken[1] = {};
    // A missing token and an empty one become the same thing here and reach the host alike.
    const std::string_view token = request.token.value_or(std::string_view());
    // A default string_view has a null data pointer, so the one-byte array takes its place. The
    // length sent with it is still 0.
    const char* token_data = token.empty() ? kNoToken : token.data();
    // The body follows the opposite rule to the token: an empty one goes as null with size 0.
    const std::int32_t code =
        group.start(group.context, static_cast<std::uint32_t>(request.method), request.path.data(),
                    static_cast<std::uint32_t>(request.path.size()), token_data,
                    static_cast<std::uint32_t>(token.size()),
                    request.body.empty() ? nullptr : request.body.data(), request.body.size());
    // Positive codes carry the result, so zero is not a success here and goes to the error mapping
    // with the negative ones.
    if (code > 0) return static_cast<std::uint32_t>(code);
    return network_error_from(code);
}

// Asks once for a finished request. It gives a completion with the body in the buffer, an empty
// optional when nothing is ready, or an error.
std::expected<std::optional<CommunityHttpCompletion>, HostNetworkError>
RawProductHost::poll_community_http(CommunityHttpResponseBuffer& buffer) noexcept {
    const auto& group = table_.community_http;
    // No storage has been handed out yet, so clearing is enough and there is nothing to commit
    // first.
    if (group.poll == nullptr) {
        buffer.clear_sensitive();
        return network_error(NetworkErrorKind::Unavailable);
    }
    // The host writes straight into the buffer's own storage. What counts as received is settled
    // afterwards by commit_receive.
    const auto storage = buffer.receive_storage();
    RawCommunityHttpPollV1 record{};
    record.storage = storage.data();
    record.capacity = storage.size();
    const std::int32_t code = group.poll(group.context, &record);
    // The host may have written into the storage whatever it answers: commit the whole
    // capacity so that a refusal below wipes all of it.
    const auto refuse = [&](std::unexpected<HostNetworkError> failure) {
        (void)buffer.commit_receive(storage.size());
        buffer.clear_sensitive();
        return failure;
    };
    if (code == kCommunityHttpOk) {
        // The length must be tested before it is narrowed and committed: with 1000 bytes of
        // storage a length of 1001 is refused. Ids of zero or below are refused because
        // start_community_http hands out only positive numbers.
        if (record.length > storage.size() || record.request_id <= 0)
            return refuse(network_error(NetworkErrorKind::InvalidHostResponse));
        (void)buffer.commit_receive(static_cast<std::size_t>(record.length));
        // The transport result and HTTP status are passed on unjudged, so a response with status
        // 404 is a completion and not an error.
        return CommunityHttpCompletion{static_cast<std::uint32_t>(record.request_id),
                                       record.transport, record.http_status};
    }
    // An answer of "nothing ready" that still names a request or a length contradicts itself, and
    // the host may have written data, so it is wiped like a failure.
    if (code == kCommunityHttpNothingReady) {
        if (record.request_id != 0 || record.length != 0)
            return refuse(network_error(NetworkErrorKind::InvalidHostResponse));
        return std::optional<CommunityHttpCompletion>();
    }
    // Goes through refuse as well, since a host that reports failure may have written part of a
    // response first.
    return refuse(network_error_from(code));
}

// Reports nothing back; without the function the call has no effect.
void RawProductHost::shutdown_community_http() noexcept {
    const auto& group = table_.community_http;
    if (group.shutdown != nullptr) group.shutdown(group.context);
}

}  // namespace drav_entry_abi
