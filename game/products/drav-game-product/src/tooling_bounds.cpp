/*
 * Works out how to frame a model for the preview from the JSON part of a binary glTF file, without
 * decoding vertex data. from_glb() checks the header, hands the JSON text to Document::parse(),
 * then follows node, mesh, primitive and position accessor to one stored minimum and maximum, from
 * which it derives centre and scale. parse() checks shapes and number types, while index ranges
 * are tested in from_glb(). A refusal comes back as a plain false, with no reason attached.
 */
#include "drav_game_product/tooling/bounds.h"

#include "drav_core/numeric.h"
#include "drav_json/json.h"

#include <cmath>
#include <cstring>

namespace drav_game_product::tooling::asset_preview {
namespace {

constexpr std::uint32_t kMagic = 0x4654'6C67;      // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F'534A;  // "JSON"
constexpr double kMinRadius = 0.001;
constexpr double kMaxRadius = 100000.0;
constexpr double kScaleDivisor = 7.0;
const auto kRefused = std::unexpected(false);

// Reads a little-endian value whatever the host's byte order: bytes 67 6C 54 46 give 0x46546C67.
// There is no bounds test, so the caller must know that four bytes exist at offset. Each byte is
// widened before its shift, since a high byte shifted by 24 might not fit a signed int.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// All or nothing: one element that is not a number refuses the whole array. An empty array gives
// an empty vector; the count of three is checked later, for the chosen accessor alone.
std::optional<std::vector<double>> numbers(const drav_json::Value& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<double> out;
    for (const auto element : value.elements()) {
        const auto number = element.to_f64();
        if (!number) return std::nullopt;
        out.push_back(*number);
    }
    return out;
}

// An optional key: JSON null counts as absent.
std::optional<drav_json::Value> optional_member(const drav_json::Value& object,
                                                std::string_view key) {
    auto value = object.find(key);
    if (value && value->is_null()) return std::nullopt;
    return value;
}

}  // namespace

std::expected<bounds::Document, bool> bounds::Document::parse(std::string_view json) {
    // A key repeated in one object refuses the document, whether the preview reads it or not.
    const auto parsed =
        drav_json::parse(json, drav_json::ReadOptions(drav_json::DuplicateKeys::refuse));
    if (!parsed || !parsed->root().is_object()) return kRefused;
    const auto root = parsed->root();
    const auto nodes = root.find("nodes");
    const auto meshes = root.find("meshes");
    const auto accessors = root.find("accessors");
    if (!nodes || !nodes->is_array() || !meshes || !meshes->is_array() || !accessors ||
        !accessors->is_array()) {
        return kRefused;
    }
    // Nodes, meshes and accessors are all checked, even those the preview will not use, and one
    // bad entry refuses the document. Entries are stored in file order, so an index in the JSON is
    // also the index in these vectors.
    Document document;
    for (const auto value : nodes->elements()) {
        if (!value.is_object()) return kRefused;
        Node node;
        // A node without a mesh is valid and leaves the field empty; a mesh that is present but
        // not a u32 refuses the document.
        if (const auto mesh = optional_member(value, "mesh")) {
            node.mesh = mesh->to_u32();
            if (!node.mesh) return kRefused;
        }
        if (const auto name = optional_member(value, "name")) {
            if (!name->is_string()) return kRefused;
            node.name = std::string(name->string());
        }
        document.nodes.push_back(std::move(node));
    }
    for (const auto value : meshes->elements()) {
        const auto primitives = value.is_object() ? value.find("primitives") : std::nullopt;
        if (!primitives || !primitives->is_array()) return kRefused;
        Mesh mesh;
        for (const auto primitive : primitives->elements()) {
            const auto attributes =
                primitive.is_object() ? primitive.find("attributes") : std::nullopt;
            if (!attributes || !attributes->is_object()) return kRefused;
            const auto position = attributes->find("POSITION");
            if (!position) return kRefused;
            Primitive entry;
            entry.position = position->to_u32();
            if (!entry.position) return kRefused;
            mesh.primitives.push_back(entry);
        }
        document.meshes.push_back(std::move(mesh));
    }
    for (const auto value : accessors->elements()) {
        if (!value.is_object()) return kRefused;
        Accessor accessor;
        if (const auto minimum = optional_member(value, "min")) {
            accessor.minimum = numbers(*minimum);
            if (!accessor.minimum) return kRefused;
        }
        if (const auto maximum = optional_member(value, "max")) {
            accessor.maximum = numbers(*maximum);
            if (!accessor.maximum) return kRefused;
        }
        document.accessors.push_back(std::move(accessor));
    }
    return document;
}

std::expected<PreviewBounds, bool> PreviewBounds::from_glb(std::span<const std::uint8_t> bytes) {
    // Each size test stands before the read it covers. The magic is at 0, the version at 4, the
    // total length at 8, the JSON chunk's length at 12, its type at 16 and its text from 20. The
    // total must equal the span exactly, so trailing bytes are refused.
    if (bytes.size() < 4 || u32_at(bytes, 0) != kMagic) return kRefused;
    if (bytes.size() < 8 || u32_at(bytes, 4) != 2) return kRefused;
    if (bytes.size() < 12 || u32_at(bytes, 8) != bytes.size()) return kRefused;
    if (bytes.size() < 20 || u32_at(bytes, 16) != kJsonChunk) return kRefused;
    const std::size_t length = u32_at(bytes, 12);
    // The subtraction cannot wrap, since at least 20 bytes were established above.
    if (length > bounds::kMaxJsonChunkBytes || length > bytes.size() - 20) return kRefused;
    const std::string_view json(reinterpret_cast<const char*>(bytes.data() + 20), length);
    const auto document = bounds::Document::parse(json);
    if (!document) return kRefused;
    if (document->nodes.empty() || document->nodes.size() > bounds::kMaxNodes) return kRefused;

    // The first node with a mesh whose name does not begin with AABB wins; an unnamed node
    // qualifies. If that node then fails a check the model is refused, and no later node is tried.
    const bounds::Node* chosen = nullptr;
    for (const auto& node : document->nodes) {
        if (node.mesh && (!node.name || !node.name->starts_with("AABB"))) {
            chosen = &node;
            break;
        }
    }
    if (chosen == nullptr || *chosen->mesh >= document->meshes.size()) return kRefused;
    const auto& mesh = document->meshes[*chosen->mesh];
    if (mesh.primitives.size() != 1) return kRefused;
    const auto position = mesh.primitives.front().position;
    if (!position || *position >= document->accessors.size()) return kRefused;
    // The box is in the mesh's own space, as no node transform is read.
    const auto& accessor = document->accessors[*position];
    if (!accessor.minimum || !accessor.maximum || accessor.minimum->size() != 3 ||
        accessor.maximum->size() != 3) {
        return kRefused;
    }
    PreviewBounds answer;
    double squared = 0.0;
    // The radius is half the box diagonal. A box from (-3, -2, -6) to (3, 2, 6) has halves 3, 2
    // and 6, squares adding up to 49, radius 7 and so a scale of 1.
    for (std::size_t i = 0; i < 3; ++i) {
        const double lo = (*accessor.minimum)[i];
        const double hi = (*accessor.maximum)[i];
        if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return kRefused;
        const double half = (hi - lo) * 0.5;
        squared += half * half;
        answer.minimum[i] = drav_core::numeric::f64_to_f32(lo);
        answer.maximum[i] = drav_core::numeric::f64_to_f32(hi);
        answer.centre[i] = drav_core::numeric::f64_to_f32((lo + hi) * 0.5);
    }
    const double radius = std::sqrt(squared);
    // Finite corners can still overflow to infinity in the subtraction or the squares, hence the
    // second finiteness test. A box shrunk to a point has radius 0 and is refused.
    if (!std::isfinite(radius) || radius < kMinRadius || radius > kMaxRadius) return kRefused;
    answer.scale = drav_core::numeric::f64_to_f32(radius / kScaleDivisor);
    return answer;
}

}  // namespace drav_game_product::tooling::asset_preview
