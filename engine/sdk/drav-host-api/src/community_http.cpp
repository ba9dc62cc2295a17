/*
 * Checks an outgoing HTTP request and manages the reusable buffer for a response. A receive begins
 * with receive_storage, which clears the previous response and lends out the full array, and ends
 * with commit_receive, which records the byte count. That recorded length also sets how many bytes
 * the next wipe covers.
 */
#include "drav_host_api/community_http.h"

#include "drav_host_api/secrets.h"

namespace drav_host_api {

namespace {

// Bytes that would end a request line or a header, or pass a control through into one.
bool has_control_byte(std::string_view text) noexcept {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) return true;
    }
    return false;
}

}  // namespace

bool CommunityHttpRequest::is_valid() const noexcept {
    if (path.empty() || path.size() > kCommunityHttpMaxPath || path.front() != '/' ||
        has_control_byte(path))
        return false;
    if (token && (token->size() > kCommunityHttpMaxToken || has_control_byte(*token))) return false;
    if (body.size() > kCommunityHttpMaxBody) return false;
    // Only Post may carry a body, though a Post without one is also valid.
    return body.empty() || method == CommunityHttpMethod::Post;
}

CommunityHttpResponseBuffer::CommunityHttpResponseBuffer()
    : bytes_(new std::uint8_t[kCapacity]()) {}

CommunityHttpResponseBuffer::~CommunityHttpResponseBuffer() {
    clear_sensitive();
}

CommunityHttpResponseBuffer& CommunityHttpResponseBuffer::operator=(
    CommunityHttpResponseBuffer&& other) noexcept {
    if (this != &other) {
        // Must run before the move below, which frees the old array.
        clear_sensitive();
        bytes_ = std::move(other.bytes_);
        length_ = other.length_;
        other.length_ = 0;
    }
    return *this;
}

std::span<std::uint8_t, CommunityHttpResponseBuffer::kCapacity>
CommunityHttpResponseBuffer::receive_storage() noexcept {
    clear_sensitive();
    return std::span<std::uint8_t, kCapacity>(bytes_.get(), kCapacity);
}

std::expected<void, HostNetworkError> CommunityHttpResponseBuffer::commit_receive(
    std::size_t count) noexcept {
    // A count above the capacity is refused and leaves the length at 0; exactly kCapacity is
    // accepted.
    if (count > kCapacity) {
        clear_sensitive();
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::Capacity));
    }
    length_ = count;
    return {};
}

void CommunityHttpResponseBuffer::clear_sensitive() noexcept {
    // The array is null once it has been moved to another buffer, and then there is nothing to
    // wipe.
    if (bytes_ != nullptr) secrets::wipe(bytes_.get(), length_);
    length_ = 0;
}

}  // namespace drav_host_api
