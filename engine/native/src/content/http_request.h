#pragma once
// The package server's judgement of one request and the exact headers of its answers. Pure
// functions over bytes: the server and its fuzz target share them.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace drav_native::content_http {

inline constexpr std::size_t kRequestMax = 8192;
inline constexpr std::size_t kResponseHeaderCapacity = 1024;

struct RequestVerdict {
    int status = 400;               // 200, 206, 400, 404, 405, 412 or 416
    std::uint64_t range_start = 0;  // 206 only
};

// `request` runs up to and including its empty line; bytes behind it are not looked at.
RequestVerdict judge_request(std::string_view request, std::string_view identity_hex,
                             std::string_view digest_hex, std::uint64_t package_length) noexcept;

// The response header of `status` (any of the verdicts above, or 431) into `out`; its length.
std::size_t format_response(int status, std::uint64_t range_start, std::string_view digest_hex,
                            std::uint64_t package_length,
                            char (&out)[kResponseHeaderCapacity]) noexcept;

}  // namespace drav_native::content_http
