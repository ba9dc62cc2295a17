#pragma once
// The framing bounds of a previewed binary glTF model: the container's header and first chunk
// checked, its JSON chunk read into the few parts the preview needs (nodes, meshes, accessors),
// and the box of the first real mesh's positions.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product::tooling::asset_preview {

namespace bounds {

inline constexpr std::size_t kMaxJsonChunkBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxNodes = 1024;

struct Node {
    std::optional<std::uint32_t> mesh;
    std::optional<std::string> name;
};
struct Primitive {
    std::optional<std::uint32_t> position;
};
struct Mesh {
    std::vector<Primitive> primitives;
};
struct Accessor {
    std::optional<std::vector<double>> minimum;
    std::optional<std::vector<double>> maximum;
};

struct Document {
    std::vector<Node> nodes;
    std::vector<Mesh> meshes;
    std::vector<Accessor> accessors;

    // The JSON chunk; false when it is not JSON or a part has the wrong shape.
    static std::expected<Document, bool> parse(std::string_view json);
};

}  // namespace bounds

struct PreviewBounds {
    std::array<float, 3> minimum{};
    std::array<float, 3> maximum{};
    std::array<float, 3> centre{};
    float scale = 0.0f;  // the half-diagonal over 7

    // The bounds of a binary glTF model, or false when any check fails.
    static std::expected<PreviewBounds, bool> from_glb(std::span<const std::uint8_t> bytes);
};

}  // namespace drav_game_product::tooling::asset_preview
