#pragma once
// Compiled models ("DVMT0001"): an embedded glTF model followed by up to four texture layers,
// each with its complete mip chain. The decoder only reads: the decoded value borrows the source
// bytes, which the caller keeps alive, and walks each payload once in 4096-byte chunks, polling
// the cancel check before each chunk.

#include "drav_presentation/format_error.h"

#include <array>
#include <cstdint>
#include <expected>
#include <span>

namespace drav_presentation {

inline constexpr std::uint64_t kCompiledModelMaxBytes = 268'435'456;
inline constexpr std::uint64_t kCompiledModelMaxModelBytes = 67'108'864;
inline constexpr std::uint32_t kCompiledModelMaxLayers = 4;
inline constexpr std::uint32_t kCompiledModelMaxSize = 4096;
inline constexpr std::uint32_t kCompiledModelHalfFloatFormat = 4;
inline constexpr std::size_t kCompiledModelChunkBytes = 4096;

struct CompiledModelLayer {
    std::span<const std::uint8_t> payload;
    std::uint32_t payload_size = 0;
    std::uint32_t slot = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mip_count = 0;
    std::uint32_t format = 0;
};

// Levels of the full mip chain: floor(log2(max(width, height))) + 1.
std::uint32_t full_mip_count(std::uint32_t width, std::uint32_t height) noexcept;
// Bytes of the full mip chain at 4 bytes per texel (8 in format 4).
std::uint64_t full_mip_chain_bytes(std::uint32_t width, std::uint32_t height,
                                   std::uint32_t format) noexcept;

class CompiledModel {
  public:
    static std::expected<CompiledModel, FormatError> from_bytes(std::span<const std::uint8_t> bytes,
                                                                const CancelCheck& cancel);
    // The semantic checks once the layout is known.
    static std::expected<CompiledModel, FormatError> admit(
        std::span<const std::uint8_t> model, std::uint64_t model_length,
        std::span<const CompiledModelLayer> layers, std::uint32_t layer_count,
        const CancelCheck& cancel);

    std::span<const CompiledModelLayer> layers() const noexcept {
        return std::span<const CompiledModelLayer>(layers_).first(layer_count_);
    }
    std::span<const std::uint8_t> model() const noexcept { return model_; }
    std::uint64_t total_length() const noexcept { return total_; }

  private:
    CompiledModel() = default;
    std::array<CompiledModelLayer, kCompiledModelMaxLayers> layers_{};
    std::uint32_t layer_count_ = 0;
    std::span<const std::uint8_t> model_;
    std::uint64_t total_ = 0;
};

}  // namespace drav_presentation
