/*
 * Offers C callers SHA-256 as a running hash in a context they own, or as one call that writes hex
 * text. A running hash takes init, zero or more updates, then final.
 */
#include "drav_native/content/host_sha256.h"

#include "content_text.h"

#include <span>
#include <utility>

extern "C" void networkSha256Init(drav_native::NetworkSha256Context* context) {
    context->hasher = drav_core::sha256::Hasher();
}

extern "C" void networkSha256Update(drav_native::NetworkSha256Context* context, const void* bytes,
                                    std::size_t length) {
    // With length 0 the pointer is not looked at, so it may be null.
    if (length == 0) return;
    context->hasher.update(std::span(static_cast<const std::uint8_t*>(bytes), length));
}

extern "C" void networkSha256Final(drav_native::NetworkSha256Context* context,
                                   std::uint8_t* digest) {
    const drav_core::sha256::Digest value = std::move(context->hasher).finish();
    for (std::size_t i = 0; i < value.size(); ++i)
        digest[i] = value[i];
    // finish() consumed the moved hasher; a new one makes the context ready again.
    context->hasher = drav_core::sha256::Hasher();
}

extern "C" void networkSha256Hex(const void* bytes, std::size_t length, char* hex) {
    const auto digest =
        drav_core::sha256::digest(std::span(static_cast<const std::uint8_t*>(bytes), length));
    drav_native::content_text::write_hex(digest.data(), digest.size(), hex);
}
