#pragma once
// SHA-256 (FIPS 180-4): an incremental Hasher and a one-shot digest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace drav_core::sha256 {

using Digest = std::array<std::uint8_t, 32>;

class Hasher {
  public:
    Hasher() noexcept;

    // Absorbs any number of bytes, including none.
    void update(std::span<const std::uint8_t> bytes) noexcept;
    void update(std::string_view bytes) noexcept;

    // Pads, compresses the last one or two blocks and writes the state big-endian.
    Digest finish() && noexcept;

  private:
    std::array<std::uint8_t, 64> buffer_{};  // the block being filled
    std::array<std::uint32_t, 8> state_;
    std::size_t buffered_ = 0;  // bytes in buffer_, 0 to 63 between calls
    std::uint64_t total_ = 0;   // bytes absorbed, saturating at 2^64 - 1 instead of wrapping
};

Digest digest(std::span<const std::uint8_t> bytes) noexcept;
Digest digest(std::string_view bytes) noexcept;

// One 64-byte block into `state`.
void compress(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) noexcept;

}  // namespace drav_core::sha256
