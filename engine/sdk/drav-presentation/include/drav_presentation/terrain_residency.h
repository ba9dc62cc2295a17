#pragma once
// The "DVBT0001" residency bytes of baked terrain: a 132-byte little-endian header, the heights,
// the three normal components and the indices, then the point material and the texture. The
// writer streams a geometry into any byte sink in bounded chunks (a caller's buffer, or SHA-256
// without building the image), polling the cancel check before each chunk; the reader walks the
// bytes once into new shared blocks.

#include "drav_core/bounded_vec.h"
#include "drav_core/sha256.h"
#include "drav_presentation/format_error.h"
#include "drav_presentation/terrain.h"

#include <cstdint>
#include <expected>
#include <span>

namespace drav_presentation::terrain::residency {

inline constexpr std::uint64_t kHeaderBytes = 132;
inline constexpr std::uint64_t kMaxBytes = 67'108'864;
inline constexpr std::uint64_t kArrayChunkElements = 1024;
inline constexpr std::uint64_t kMaterialChunkBytes = 4096;

// 132 + 10·n + 24·c + material bytes (4·n in modes 1 and 2, + 3·w·h in mode 2).
std::uint64_t encoded_length(const BakedTerrainGeometry& geometry) noexcept;

// Where the writer puts bytes; false when it has no room left.
class ByteSink {
  public:
    virtual bool put(std::span<const std::uint8_t> bytes) noexcept = 0;

  protected:
    ~ByteSink() = default;
};

// Appends to a bounded buffer up to its capacity.
class BufferSink final : public ByteSink {
  public:
    explicit BufferSink(drav_core::BoundedVec<std::uint8_t>& out) noexcept : out_(&out) {}
    bool put(std::span<const std::uint8_t> bytes) noexcept override;

  private:
    drav_core::BoundedVec<std::uint8_t>* out_;
};

// Feeds a SHA-256 hasher; never full.
class HashSink final : public ByteSink {
  public:
    bool put(std::span<const std::uint8_t> bytes) noexcept override;
    drav_core::sha256::Digest finish() && noexcept { return std::move(hasher_).finish(); }

  private:
    drav_core::sha256::Hasher hasher_;
};

enum class WriteOutcome : std::uint8_t { Complete, Cancelled, Full };

// `values` little-endian in chunks of 1024 elements, asking the cancel check before each chunk.
template <class T>
WriteOutcome write_array(ByteSink& sink, std::span<const T> values, const CancelCheck& cancel);

// The whole encoding. The geometry was validated when it was built, so nothing is checked.
WriteOutcome write(const BakedTerrainGeometry& geometry, ByteSink& sink, const CancelCheck& cancel);

// The SHA-256 of exactly the bytes write produces.
drav_core::sha256::Digest digest(const BakedTerrainGeometry& geometry);

// The decoder's cursor: arrays and raw bytes into new shared blocks, polling the cancel check.
class Reader {
  public:
    Reader(std::span<const std::uint8_t> bytes, const CancelCheck& cancel) noexcept
        : rest_(bytes), cancel_(cancel) {}

    // `n` little-endian values; the cancel check at element 0 and then every 1024 elements.
    template <class T>
    std::expected<TerrainBlock<T>, FormatError> array(std::uint64_t n);
    // `n` raw bytes after one cancel check.
    std::expected<TerrainBlock<std::uint8_t>, FormatError> bytes(std::uint64_t n);

    std::size_t remaining() const noexcept { return rest_.size(); }

  private:
    std::span<const std::uint8_t> rest_;
    CancelCheck cancel_;
};

extern template WriteOutcome write_array<std::int32_t>(ByteSink&, std::span<const std::int32_t>,
                                                       const CancelCheck&);
extern template WriteOutcome write_array<std::int16_t>(ByteSink&, std::span<const std::int16_t>,
                                                       const CancelCheck&);
extern template WriteOutcome write_array<std::uint32_t>(ByteSink&, std::span<const std::uint32_t>,
                                                        const CancelCheck&);
extern template std::expected<TerrainBlock<std::int32_t>, FormatError> Reader::array(std::uint64_t);
extern template std::expected<TerrainBlock<std::int16_t>, FormatError> Reader::array(std::uint64_t);
extern template std::expected<TerrainBlock<std::uint32_t>, FormatError> Reader::array(
    std::uint64_t);

}  // namespace drav_presentation::terrain::residency
