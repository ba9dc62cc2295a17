#pragma once
// The two block functions behind sha256::compress, exposed to the library's own tests and
// benchmarks so that the accelerated one can be checked against the portable one.

#include <cstddef>
#include <cstdint>

namespace drav_core::sha256::detail {

// Compresses `blocks` consecutive 64-byte blocks into state[0..8).
void compress_blocks_portable(std::uint32_t* state, const std::uint8_t* data,
                              std::size_t blocks) noexcept;
void compress_blocks_shani(std::uint32_t* state, const std::uint8_t* data,
                           std::size_t blocks) noexcept;

// True when this processor has the SHA extensions (and SSSE3/SSE4.1) that the second needs.
bool shani_supported() noexcept;

// The block function chosen once for this processor.
void compress_blocks(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) noexcept;

}  // namespace drav_core::sha256::detail
