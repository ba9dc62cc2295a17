#pragma once
// The community HTTP client's pieces that tests reach: the next request id, so that the wrap
// from 2^31 - 1 back to 1 can be seen without two billion requests, and the full address of a
// transfer, whose 2048-byte limit the public limits (1024 + 1024) never let a request exceed.

#include <array>
#include <cstdint>
#include <string_view>

namespace drav_native::community_http {

inline constexpr std::size_t kMaxFullAddress = 2048;

void set_next_request_id(std::int32_t id);

// The base address followed by the path, terminated; false when they exceed 2048 bytes.
bool full_address(std::string_view base, std::string_view path,
                  std::array<char, kMaxFullAddress + 1>& url);

}  // namespace drav_native::community_http
