/*
 * Checks references to secrets, and owns secret bytes so that they are overwritten before their
 * memory is freed. A move hands the buffer over and zeroes the source's length; the destructor,
 * move assignment and retire() all end in wipe_and_release().
 */
#include "drav_host_api/secrets.h"

#include <string.h>  // explicit_bzero

namespace drav_host_api {

namespace secrets {

void wipe(void* bytes, std::size_t length) noexcept {
    // A plain memset right before a release is a dead store the optimiser may drop.
    if (bytes != nullptr && length != 0) ::explicit_bzero(bytes, length);
}

}  // namespace secrets

namespace {

constexpr std::string_view kPrefix = "env:";

bool name_head(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || c == '_';
}

bool name_tail(char c) noexcept {
    return name_head(c) || (c >= '0' && c <= '9');
}

}  // namespace

// The size limit covers the prefix too. "env:A_1" passes, while "env:1A", "env:a" and a bare
// "env:" do not.
std::optional<HostSecretReference> HostSecretReference::try_new(std::string_view text) noexcept {
    if (text.size() > kHostSecretReferenceMaxBytes || !text.starts_with(kPrefix))
        return std::nullopt;
    const std::string_view name = text.substr(kPrefix.size());
    if (name.empty() || !name_head(name.front())) return std::nullopt;
    for (const char c : name.substr(1))
        if (!name_tail(c)) return std::nullopt;
    return HostSecretReference(text);
}

std::optional<HostSecret> HostSecret::from_boxed_bytes(std::unique_ptr<std::uint8_t[]> bytes,
                                                       std::size_t length) noexcept {
    if (length == 0 || bytes == nullptr) return std::nullopt;
    if (length > kHostSecretMaxBytes) {
        // The buffer is freed on return, so it is wiped first, over the full length given; that
        // length must not exceed the allocation.
        secrets::wipe(bytes.get(), length);
        return std::nullopt;
    }
    return HostSecret(std::move(bytes), length);
}

HostSecret::HostSecret(HostSecret&& other) noexcept
    : bytes_(std::move(other.bytes_)), length_(other.length_) {
    other.length_ = 0;
}

HostSecret& HostSecret::operator=(HostSecret&& other) noexcept {
    // A self-move would otherwise wipe the secret it should keep.
    if (this != &other) {
        wipe_and_release();
        bytes_ = std::move(other.bytes_);
        length_ = other.length_;
        other.length_ = 0;
    }
    return *this;
}

HostSecret::~HostSecret() {
    wipe_and_release();
}

void HostSecret::retire() && noexcept {
    wipe_and_release();
}

void HostSecret::wipe_and_release() noexcept {
    // The wipe needs both pointer and length, so it comes before either is reset.
    secrets::wipe(bytes_.get(), length_);
    bytes_.reset();
    length_ = 0;
}

}  // namespace drav_host_api
