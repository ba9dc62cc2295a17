#pragma once
// The host's SHA-256 for the content store, the map-package server and the renderer: a thin face
// over drav_core's hasher, incremental or one-shot in lower-case hexadecimal.

#include "drav_core/sha256.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

struct NetworkSha256Context {
    drav_core::sha256::Hasher hasher;
};

}  // namespace drav_native

extern "C" {

void networkSha256Init(drav_native::NetworkSha256Context* context);
void networkSha256Update(drav_native::NetworkSha256Context* context, const void* bytes,
                         std::size_t length);
// Writes the 32-byte digest and leaves the context ready for a new message.
void networkSha256Final(drav_native::NetworkSha256Context* context, std::uint8_t* digest);
// 64 lower-case hexadecimal digits and a terminator into `hex` (65 bytes).
void networkSha256Hex(const void* bytes, std::size_t length, char* hex);

}  // extern "C"
