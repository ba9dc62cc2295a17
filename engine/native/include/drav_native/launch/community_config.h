#pragma once
// The official online service's base address: the package's "CommunityClientConfig.json" and the
// address grammar. Result codes: 0 ok, 1 not-found, -1 io-error, -2 too-large, -3 invalid-json,
// -4 unsupported-schema, -5 invalid-base-url.

#include <cstddef>
#include <cstdint>

namespace drav_native {

inline constexpr std::size_t kCommunityBaseUrlBytes = 1024;
inline constexpr std::size_t kCommunityConfigMaxBytes = 4096;

struct CommunityClientConfig {
    std::uint32_t schema_version;
    char base_url[kCommunityBaseUrlBytes + 1];
};
static_assert(sizeof(CommunityClientConfig) == 1032);

}  // namespace drav_native

extern "C" {

// Loads and parses the document; only a regular file of 1 to 4096 bytes is read.
std::int32_t communityClientConfigLoadFile(const char* path,
                                           drav_native::CommunityClientConfig* out);

// Parses the document's bytes (never answers 1). `out` is written only on 0. The faults are
// found in document order: an address that breaks the grammar answers -5 as soon as it is read,
// whatever follows it.
std::int32_t communityClientConfigParse(const std::uint8_t* bytes, std::size_t count,
                                        drav_native::CommunityClientConfig* out);

// 1 when `text` is 1 to 1024 bytes and a base address with "http://" or "https://".
std::int32_t communityClientConfigValidExplicitBaseUrl(const char* text);

// "ok", "not-found", "io-error", "too-large", "invalid-json", "unsupported-schema",
// "invalid-base-url", or "unknown".
const char* communityClientConfigResultName(std::int32_t code);

// 1 when the bytes are a base address: the scheme ("http://" only with `allow_http`), a host
// name or bracketed IPv6 literal, an optional port; no path, query, fragment or user part.
std::int32_t validBaseUrl(const char* bytes, std::size_t length, std::int32_t allow_http);

}  // extern "C"
