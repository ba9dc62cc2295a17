/*
 * Decodes a container holding one model block and a bounded number of image layers, each with its
 * complete mip chain. from_bytes() cuts the input up by its length fields and hands the pieces to
 * admit(), which applies the size, mip, payload and slot rules and builds the value. Both poll the
 * cancel check, and a failure yields an error, never a partial model.
 */
#include "drav_presentation/compiled_model.h"

#include <algorithm>
#include <bit>

namespace drav_presentation {

namespace {

// Little-endian whatever the host's order, with no alignment needed; the caller must have checked
// that four bytes are there.
std::uint32_t load_u32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

constexpr std::array<std::uint8_t, 8> kMagic = {'D', 'V', 'M', 'T', '0', '0', '0', '1'};
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kLayerHeaderBytes = 24;

}  // namespace

std::uint32_t full_mip_count(std::uint32_t width, std::uint32_t height) noexcept {
    // The bit width of the larger side counts the halvings down to 1: 256 x 64 gives 9 levels, and
    // 5 x 3 gives 3 (5, 2, 1).
    return static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
}

std::uint64_t full_mip_chain_bytes(std::uint32_t width, std::uint32_t height,
                                   std::uint32_t format) noexcept {
    const std::uint64_t texel = format == kCompiledModelHalfFloatFormat ? 8 : 4;
    std::uint64_t w = width, h = height, total = 0;
    for (std::uint32_t level = full_mip_count(width, height); level > 0; --level) {
        total += w * h * texel;
        // Each side stops at 1 while the other goes on halving. A 4 x 1 image at 4 bytes a texel
        // sums 4 + 2 + 1 texels, 28 bytes.
        w = std::max<std::uint64_t>(w / 2, 1);
        h = std::max<std::uint64_t>(h / 2, 1);
    }
    return total;
}

std::expected<CompiledModel, FormatError> CompiledModel::from_bytes(
    std::span<const std::uint8_t> bytes, const CancelCheck& cancel) {
    const auto invalid = std::unexpected(FormatError::InvalidData);
    if (cancel()) return std::unexpected(FormatError::Cancelled);
    if (bytes.size() > kCompiledModelMaxBytes) return std::unexpected(FormatError::Budget);
    // The size test runs first, so the magic comparison and the two header reads below stay inside
    // the input.
    if (bytes.size() < kHeaderBytes || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        return invalid;
    }
    const std::uint32_t model_length = load_u32(bytes.data() + 8);
    const std::uint32_t layer_count = load_u32(bytes.data() + 12);
    if (layer_count < 1 || layer_count > kCompiledModelMaxLayers) return invalid;
    std::span<const std::uint8_t> rest = bytes.subspan(kHeaderBytes);
    if (model_length > rest.size()) return invalid;
    const std::span<const std::uint8_t> model = rest.first(model_length);
    rest = rest.subspan(model_length);
    std::array<CompiledModelLayer, kCompiledModelMaxLayers> layers{};
    for (std::uint32_t i = 0; i < layer_count; ++i) {
        if (rest.size() < kLayerHeaderBytes) return invalid;
        CompiledModelLayer& layer = layers[i];
        layer.slot = load_u32(rest.data());
        layer.format = load_u32(rest.data() + 4);
        layer.width = load_u32(rest.data() + 8);
        layer.height = load_u32(rest.data() + 12);
        layer.mip_count = load_u32(rest.data() + 16);
        layer.payload_size = load_u32(rest.data() + 20);
        if (layer.format > kCompiledModelHalfFloatFormat) return invalid;
        rest = rest.subspan(kLayerHeaderBytes);
        // Each declared length is compared with what is left before the span is cut, because
        // first() and subspan() require a count within range.
        if (layer.payload_size > rest.size()) return invalid;
        layer.payload = rest.first(layer.payload_size);
        rest = rest.subspan(layer.payload_size);
    }
    // The declared lengths must account for the whole input; trailing bytes are refused.
    if (!rest.empty()) return invalid;
    return admit(model, model_length,
                 std::span<const CompiledModelLayer>(layers).first(layer_count), layer_count,
                 cancel);
}

std::expected<CompiledModel, FormatError> CompiledModel::admit(
    std::span<const std::uint8_t> model, std::uint64_t model_length,
    std::span<const CompiledModelLayer> layers, std::uint32_t layer_count,
    const CancelCheck& cancel) {
    const auto invalid = std::unexpected(FormatError::InvalidData);
    if (cancel()) return std::unexpected(FormatError::Cancelled);
    if (model_length == 0 || model_length > kCompiledModelMaxModelBytes || layer_count < 1 ||
        layer_count > kCompiledModelMaxLayers || layer_count > layers.size() ||
        model_length > model.size()) {
        return invalid;
    }
    CompiledModel value;
    std::uint64_t total = kHeaderBytes + model_length;
    for (std::uint32_t i = 0; i < layer_count; ++i) {
        const CompiledModelLayer& layer = layers[i];
        // The sides are bounded before the mip chain size is computed from them. The payload must
        // then match that size both as declared and as supplied.
        if (layer.slot > 3 || layer.width < 1 || layer.width > kCompiledModelMaxSize ||
            layer.height < 1 || layer.height > kCompiledModelMaxSize ||
            layer.mip_count != full_mip_count(layer.width, layer.height) ||
            layer.payload_size != full_mip_chain_bytes(layer.width, layer.height, layer.format) ||
            layer.payload.size() != layer.payload_size) {
            return invalid;
        }
        const bool half_float = layer.format == kCompiledModelHalfFloatFormat;
        // Polls once per chunk for every format, although only half-float payloads are scanned.
        for (std::size_t at = 0; at < layer.payload.size(); at += kCompiledModelChunkBytes) {
            if (cancel()) return std::unexpected(FormatError::Cancelled);
            if (!half_float) continue;
            const std::size_t end = std::min(at + kCompiledModelChunkBytes, layer.payload.size());
            for (std::size_t j = at; j + 1 < end; j += 2) {
                // An all-ones exponent is an infinity or a NaN.
                if ((layer.payload[j + 1] & 0x7C) == 0x7C) return invalid;
            }
        }
        // Slots must rise strictly, which also rules out duplicates: 0, 2, 3 passes, 2, 2 does
        // not.
        if (i > 0 && layer.slot <= layers[i - 1].slot) return invalid;
        total += kLayerHeaderBytes + layer.payload_size;
        // For from_bytes() this total equals the input size already tested there, so the limit
        // matters for pieces given to admit() directly.
        if (total > kCompiledModelMaxBytes) return std::unexpected(FormatError::Budget);
        value.layers_[i] = layer;
    }
    value.layer_count_ = layer_count;
    value.model_ = model.first(static_cast<std::size_t>(model_length));
    value.total_ = total;
    return value;
}

}  // namespace drav_presentation
