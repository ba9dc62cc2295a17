/*
 * Turns a glTF file into a ModelData that owns plain vertex and index arrays, material factors,
 * four images and optional metadata. Control runs from loadModelData through parsing, buffer
 * binding and validation, in that order, into readModelData, which picks one mesh node and fills
 * the model step by step. Geometry must be filled first, because cluster, component and emissive
 * metadata are all derived from the finished vertices and indices. Images go through a
 * process-wide table keyed by content hash, so models with equal encoded images share pixels under
 * a reference count. After a failure destroyModelData frees a half-filled model, so each
 * allocation is stored in the model before the next step that can fail.
 */
#include "model/model_data.h"
#include "drav_core/hex.h"

#include "common/posix_file.h"
#include "image/image_files.h"

#include <drav_core/hex.h>
#include <drav_core/sha256.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

namespace drav_native {

// One decoded image in the shared table. Each model slot using it holds a copy of the ImageData
// with the same pixel pointer, so only the code that drops the last reference may delete the
// pixels.
struct SharedModelImage {
    char identity[kImageIdentityBytes];
    ImageData image;  // owns the pixels
    // Counts slots, not models: one model using the same image in two slots adds 2.
    std::uint64_t referenceCount;
};

namespace {

// Main thread only: no lock.
std::unordered_map<std::string, SharedModelImage>& sharedModelImages() {
    // Models keep raw pointers to the entries, which works because unordered_map never moves its
    // elements on a rehash. A container that relocates elements would leave those pointers
    // dangling.
    static std::unordered_map<std::string, SharedModelImage> table;
    return table;
}

// The text is meant to be printed as it is: messages for standard_error carry their own newline,
// while the image messages for standard_output have none.
std::unexpected<ModelLoadError> load_error(
    std::string message, ModelLoadStream stream = ModelLoadStream::standard_error) {
    return std::unexpected(ModelLoadError{std::move(message), stream});
}

std::unexpected<ModelLoadError> allocation_error(const char* what) {
    return load_error(std::string("Failed to allocate ") + what + "\n");
}

// SHA-256 gives 32 bytes, hence 64 lowercase hex digits plus the terminator, so `identity` needs
// room for 65 characters.
void write_identity(std::span<const std::uint8_t> bytes, char* identity) {
    const std::string hex = drav_core::hex::lower(drav_core::sha256::digest(bytes));
    std::memcpy(identity, hex.data(), 64);
    identity[64] = '\0';
}

// Accepts vertical tab and form feed besides the four whitespace characters of JSON.
bool is_layout(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skip_layout(const char* at, const char* end) {
    while (at < end && is_layout(*at))
        ++at;
    return at;
}

bool is_hex_digit(char c) {
    return drav_core::hex::is_digit(c, drav_core::hex::Digits::AnyCase);
}

// A well-formed string at `at`: its end (past the closing quote) and whether it has an escape.
const char* scan_string(const char* at, const char* end, bool* escaped) {
    *escaped = false;
    if (at >= end || *at != '"') return nullptr;
    ++at;
    while (at < end) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would turn negative and
        // be refused as control characters below 0x20.
        const auto c = static_cast<unsigned char>(*at);
        if (c < 0x20) return nullptr;
        if (c == '"') return at + 1;
        if (c == '\\') {
            *escaped = true;
            if (at + 1 >= end) return nullptr;
            if (at[1] == 'u') {
                if (end - at < 6) return nullptr;
                for (int i = 2; i < 6; ++i)
                    if (!is_hex_digit(at[i])) return nullptr;
                at += 6;
                continue;
            }
            // Stepping over both characters keeps an escaped quote from ending the string. The
            // character after the backslash is not checked against JSON's list of escapes.
            at += 2;
            continue;
        }
        ++at;
    }
    return nullptr;
}

// Skips one member value; null when it is malformed.
const char* skip_value(const char* at, const char* end) {
    if (at >= end) return nullptr;
    if (*at == '"') {
        bool escaped = false;
        return scan_string(at, end, &escaped);
    }
    if (*at == '[' || *at == '{') {
        // Starts at 0 because the loop sees the opening bracket again and raises it to 1. For
        // [1,{"b":2}] the depth runs 1, 2, 1, 0 and the result points just past the final bracket.
        // Kinds are not matched, so a ] may close a {.
        std::uint64_t depth = 0;
        while (at < end) {
            // Strings are skipped whole, so that brackets inside them do not change the depth.
            if (*at == '"') {
                bool escaped = false;
                at = scan_string(at, end, &escaped);
                if (at == nullptr) return nullptr;
                continue;
            }
            if (*at == '[' || *at == '{') ++depth;
            if (*at == ']' || *at == '}') {
                --depth;
                if (depth == 0) return at + 1;
            }
            ++at;
        }
        return nullptr;
    }
    // Numbers and literals are passed over unchecked up to the next comma or closing brace; the
    // caller then decides whether that character is acceptable.
    while (at < end && *at != ',' && *at != '}')
        ++at;
    return at;
}

bool is_finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Grows a box by one point. `first` replaces the old contents, because the boxes start zeroed and
// would otherwise always include the origin: a lone x of 5 must give 5 to 5, not 0 to 5.
void widen(float* min, float* max, const float* p, bool first) {
    for (int i = 0; i < 3; ++i) {
        if (first) {
            min[i] = p[i];
            max[i] = p[i];
        } else {
            min[i] = std::min(min[i], p[i]);
            max[i] = std::max(max[i], p[i]);
        }
    }
}

// Cluster step 1, shared by clusters and component ranges.
bool per_vertex_scalar(const ModelGeometryMetadata& g, const gltf::Accessor& accessor) {
    // The index count must fit 32 bits because firstIndex is stored as a 32-bit number, and it
    // must be a multiple of 3 because the callers step by whole triangles.
    return accessor.type == gltf::AccessorType::scalar && accessor.count == g.vertexCount &&
           g.vertices != nullptr && g.indices != nullptr && g.indexCount >= 1 &&
           g.indexCount <= 0xFFFFFFFFull && g.indexCount % 3 == 0;
}

// The context may be null, as it is in kHeapAllocator; only the two callbacks are required.
bool usable(const MetadataAllocator* allocator) {
    return allocator != nullptr && allocator->allocateBlock != nullptr &&
           allocator->releaseBlock != nullptr;
}

// A snapshot that shares the model's arrays. Writes through its pointers reach the model, but new
// pointers and counts set in the snapshot must be copied back by the caller.
ModelGeometryMetadata geometry_of(const ModelData& model) {
    return {model.vertices,        model.vertexCount,        model.indices,
            model.indexCount,      model.visibilityClusters, model.visibilityClusterCount,
            model.componentRanges, model.componentRangeCount};
}

// Blocks from here come from malloc, so destroyModelData has to release them with std::free and
// not with delete[].
const MetadataAllocator kHeapAllocator{nullptr, allocateMetadata, releaseMetadata};

// The last attribute of a kind, whatever its set.
const gltf::Accessor* last_of(const gltf::Document& d, const gltf::Primitive& p,
                              gltf::AttributeKind kind) {
    // Later attributes replace earlier ones: with TEXCOORD_0 followed by TEXCOORD_1 the result is
    // the accessor of TEXCOORD_1. Null when the kind does not occur.
    const gltf::Accessor* found = nullptr;
    for (const gltf::Attribute& a : p.attributes)
        if (a.kind == kind) found = &d.accessors[a.accessor];
    return found;
}

// Unlike last_of, a repeated name resolves to its first occurrence.
const gltf::Attribute* first_named(const gltf::Primitive& p, std::string_view name) {
    for (const gltf::Attribute& a : p.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

std::string image_name(const gltf::Document& d, std::uint32_t index) {
    const gltf::Image& image = d.images[index];
    if (image.has_name) return std::string(image.name);
    return "image " + std::to_string(index);
}

// The bytes as stored in the buffer view, still encoded. They are borrowed from the document, and
// the sum of pointer and offset relies on bound buffers and validated views. An image without a
// view gives an empty span.
std::span<const std::uint8_t> encoded_bytes(const gltf::Document& d, std::uint32_t imageIndex) {
    const gltf::Image& image = d.images[imageIndex];
    if (image.view == gltf::kNone) return {};
    const gltf::BufferView& view = d.views[image.view];
    const gltf::Buffer& buffer = d.buffers[view.buffer];
    return {buffer.data + view.byte_offset, view.byte_length};
}

std::expected<void, ModelLoadError> fill_image_slot(const gltf::Document& d, ModelData* model,
                                                    std::uint32_t slot,
                                                    const gltf::TextureReference* texture,
                                                    const std::uint8_t* pixel) {
    auto* record = new (std::nothrow) ImageData{};
    if (record == nullptr) return allocation_error("model image data");
    // Stored before anything below can fail, so that destroyModelData finds and frees the record
    // on every error path.
    model->images[slot] = record;
    std::uint32_t imageIndex = gltf::kNone;
    if (texture != nullptr && texture->texture != gltf::kNone)
        imageIndex = d.textures[texture->texture].source;
    // Falls back to the single default pixel when there is no texture, no source image, no buffer
    // view behind the image (one given only by a URI, for example) or a view of zero bytes.
    if (imageIndex != gltf::kNone && d.images[imageIndex].view != gltf::kNone &&
        d.views[d.images[imageIndex].view].byte_length != 0) {
        auto shared = readSharedModelImage(d, imageIndex, record);
        if (!shared) return std::unexpected(shared.error());
        // Set only on success. A null entry tells destroyModelData that the slot owns its pixels,
        // a non-null one that the table does.
        model->sharedImages[slot] = *shared;
        return {};
    }
    if (!createDefaultImageData(record, pixel))
        return load_error("Failed to allocate image resources memory for 1x1 image",
                          ModelLoadStream::standard_output);
    return {};
}

bool read_file(const char* path, std::vector<std::uint8_t>* out) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; links in the
    // folders before it are still followed.
    posix_file::Descriptor file(::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return false;
    struct stat info {};
    // Asking the open descriptor, not the path, ensures that the checked file is the one that gets
    // read. Directories, pipes and devices are refused.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    out->resize(static_cast<std::size_t>(info.st_size));
    // The count read must equal the size from fstat and the file must end there, so a file whose
    // length changed in between is refused instead of being parsed in part.
    return posix_file::read_full(file.get(), out->data(), out->size()) ==
               static_cast<std::int64_t>(out->size()) &&
           posix_file::at_end(file.get());
}

}  // namespace

void* allocateMetadata(void*, std::uint64_t size) {
    return std::malloc(static_cast<std::size_t>(size));
}

void releaseMetadata(void*, void* block) {
    std::free(block);
}

// The number of distinct images held, whatever their reference counts.
std::uint64_t shared_model_image_count() {
    return sharedModelImages().size();
}

// ---- Document conventions.

bool isModelAabbNode(const gltf::Node* node) {
    // A case-sensitive prefix test: "AABB" and "AABB_hull" match, "aabb" does not. Such nodes
    // supply bounds and are never chosen for rendering.
    return node != nullptr && node->has_name && node->name.starts_with("AABB");
}

// The first match in the order of the document's node array; scenes and parent links play no part.
// Null when no mesh node is left after the AABB nodes are passed over.
const gltf::Node* modelRenderNode(const gltf::Document& document) {
    for (const gltf::Node& node : document.nodes)
        if (node.mesh != gltf::kNone && !isModelAabbNode(&node)) return &node;
    return nullptr;
}

// Reads a string at the cursor and moves past it even when the text differs from `expected`; the
// cursor stays put only when the string is malformed. With a null `expected` any well-formed
// string passes.
bool consumeJsonString(const char** cursor, const char* end, const char* expected) {
    bool escaped = false;
    const char* after = scan_string(*cursor, end, &escaped);
    if (after == nullptr) return false;
    const char* start = *cursor + 1;
    *cursor = after;
    if (expected == nullptr) return true;
    // `after` lies past the closing quote, so the length drops one character: for "abc" in quotes
    // it is 3.
    const std::string_view text(start, static_cast<std::size_t>(after - 1 - start));
    // Escapes are not decoded, so a string containing one never matches, even if it would spell
    // the expected text once decoded.
    return !escaped && text == expected;
}

// Looks for the member "materialProfile" directly in the root object and compares its value.
// Members inside nested objects are skipped with their parent, the first such member decides, and
// the text after it is not examined. Malformed text before it gives false.
bool rootJsonStringPropertyEquals(std::string_view json, const char* value) {
    const char* at = json.data();
    const char* end = json.data() + json.size();
    at = skip_layout(at, end);
    if (at >= end || *at != '{') return false;
    ++at;
    while (true) {
        at = skip_layout(at, end);
        if (at >= end || *at == '}') return false;
        // The key is scanned twice: once to move past it whatever it says, once from this saved
        // start to compare it. One comparing call would not tell a different key from a malformed
        // one.
        const char* key_start = at;
        if (!consumeJsonString(&at, end, nullptr)) return false;
        const char* key_cursor = key_start;
        const bool names_profile = consumeJsonString(&key_cursor, end, "materialProfile");
        at = skip_layout(at, end);
        if (at >= end || *at != ':') return false;
        at = skip_layout(at + 1, end);
        if (names_profile) return consumeJsonString(&at, end, value);
        at = skip_value(at, end);
        if (at == nullptr) return false;
        at = skip_layout(at, end);
        if (at >= end || *at != ',') return false;
        ++at;
    }
}

// Returns 0 for absent, malformed or unlisted extras. The texts must match exactly, and two of
// them share a number: both "ship-surface-v1" and "ship-surface-v2" give 1.
std::uint32_t modelMaterialProfileFromData(const gltf::Document* document) {
    if (document == nullptr || !document->has_extras) return 0;
    struct Row {
        std::uint32_t profile;
        const char* text;
    };
    static constexpr Row rows[] = {
        {8, "linear-radiance-v1"},     {7, "compiled-coated-industrial-v1"},
        {6, "compiled-deck-v1"},       {5, "ship-surface-v3"},
        {1, "ship-surface-v1"},        {1, "ship-surface-v2"},
        {3, "compiled-industrial-v1"}, {4, "compiled-industrial-v2"},
    };
    for (const Row& row : rows)
        if (rootJsonStringPropertyEquals(document->extras_text, row.text)) return row.profile;
    return 0;
}

void readModelMaterialData(const gltf::Material* material, std::uint32_t profile,
                           ModelMaterial* out) {
    *out = ModelMaterial{{1, 1, 1, 1}, 1, 1, 1, static_cast<float>(profile), {0, 0, 0}, 1};
    // The defaults written above, including the profile, are the complete result for a primitive
    // without a material.
    if (material == nullptr) return;
    std::memcpy(out->baseColorFactor, material->base_color_factor, sizeof(out->baseColorFactor));
    out->metallicFactor = material->metallic_factor;
    out->roughnessFactor = material->roughness_factor;
    out->normalScale = material->normal_texture.scale;
    std::memcpy(out->emissiveFactor, material->emissive_factor, sizeof(out->emissiveFactor));
    if (material->has_emissive_strength) out->emissiveStrength = material->emissive_strength;
}

bool readModelNodeBounds(const gltf::Document& d, const gltf::Node* node, ModelNodeBounds* bounds) {
    *bounds = ModelNodeBounds{};
    // The mesh index is used without a range check, so the document must have passed validation.
    if (node == nullptr || node->mesh == gltf::kNone || d.meshes[node->mesh].primitives.empty())
        return false;
    // Only the first primitive counts towards the bounds.
    const gltf::Accessor* position =
        last_of(d, d.meshes[node->mesh].primitives[0], gltf::AttributeKind::position);
    if (position == nullptr || position->type != gltf::AccessorType::vec3 || position->count < 1)
        return false;
    // Built in a local and copied out at the end, so a failure halfway leaves the caller with
    // zeroed bounds, not a partial box.
    ModelNodeBounds result{};
    // The translation is stored beside the box and not added to it: min and max stay in the mesh's
    // own coordinates. Transforms of parent nodes are not applied.
    if (node->has_translation) {
        if (!is_finite3(node->translation)) return false;
        std::memcpy(result.translation, node->translation, sizeof(result.translation));
    }
    for (std::uint64_t i = 0; i < position->count; ++i) {
        float p[3];
        if (!gltf::read_float(d, *position, i, p, 3) || !is_finite3(p)) return false;
        widen(result.min, result.max, p, i == 0);
    }
    *bounds = result;
    return true;
}

// ---- Triangles, clusters and ranges.

bool validateTriangle(const gltf::Document& d, const ModelGeometryMetadata& view,
                      const gltf::Accessor& accessor, std::uint64_t first, std::uint32_t* value) {
    // Reads the accessor at the three vertices of the triangle starting at index `first` and
    // demands one common whole number from 0 to 255. A vertex shared by two triangles gives both
    // the same number, so a mesh must duplicate vertices where the number changes. `value` is
    // written only on success.
    std::int64_t first_value = -1;
    for (std::uint64_t k = 0; k < 3; ++k) {
        if (first + k >= view.indexCount) return false;
        const std::uint32_t index = view.indices[first + k];
        // Both limits are needed: the callers compare the accessor's count with the vertex count
        // for some accessors only, not for the cluster accessor of the component ranges.
        if (index >= view.vertexCount || index >= accessor.count) return false;
        float f = 0.0f;
        if (!gltf::read_float(d, accessor, index, &f, 1)) return false;
        if (!std::isfinite(f) || f < 0.0f || f > 255.0f) return false;
        const float rounded = std::round(f);
        // Tolerates the rounding of values stored as floats: 7.00005 counts as 7, while 7.01 is
        // refused.
        if (std::fabs(f - rounded) > 0.0001f) return false;
        const auto integral = static_cast<std::int64_t>(rounded);
        if (k == 0)
            first_value = integral;
        else if (integral != first_value)
            return false;
    }
    *value = static_cast<std::uint32_t>(first_value);
    return true;
}

bool readModelVisibilityClustersWithAllocator(const gltf::Document& d,
                                              ModelGeometryMetadata* geometry,
                                              const gltf::Accessor* accessor,
                                              const MetadataAllocator* allocator) {
    if (geometry == nullptr || !usable(allocator)) return false;
    // The attribute is optional. Without it the call succeeds and leaves the geometry's cluster
    // fields as they were.
    if (accessor == nullptr) return true;
    const ModelGeometryMetadata& g = *geometry;
    if (!per_vertex_scalar(g, *accessor)) return false;
    // The first pass only checks and counts, so that the block can be allocated once at its exact
    // size and nothing needs releasing when a triangle is refused.
    std::uint32_t previous = 0;
    for (std::uint64_t first = 0; first < g.indexCount; first += 3) {
        std::uint32_t value = 0;
        if (!validateTriangle(d, g, *accessor, first, &value)) return false;
        // Numbers must start at 0 and may stay or rise by one from triangle to triangle. That
        // makes each cluster a single unbroken run of indices and leaves no number unused: 0, 0,
        // 1, 2 passes, while 0, 2 and 0, 1, 0 fail.
        if (first == 0 ? value != 0 : (value != previous && value != previous + 1)) return false;
        previous = value;
    }
    const std::uint64_t count = std::uint64_t{previous} + 1;
    if (count > 256) return false;
    auto* clusters = static_cast<ModelVisibilityCluster*>(
        allocator->allocateBlock(allocator->context, count * sizeof(ModelVisibilityCluster)));
    if (clusters == nullptr) return false;
    // The zeros are relied on below, where an indexCount of 0 marks a cluster that has no triangle
    // yet.
    std::memset(clusters, 0, count * sizeof(ModelVisibilityCluster));
    for (std::uint64_t first = 0; first < g.indexCount; first += 3) {
        std::uint32_t value = 0;
        // The result can be ignored because the first pass accepted this same triangle. For
        // numbers 0, 0, 1, 2 the clusters come out with firstIndex 0, 6, 9 and indexCount 6, 3, 3.
        validateTriangle(d, g, *accessor, first, &value);
        ModelVisibilityCluster& cluster = clusters[value];
        const bool starts = cluster.indexCount == 0;
        if (starts) cluster.firstIndex = static_cast<std::uint32_t>(first);
        cluster.indexCount += 3;
        for (std::uint64_t k = 0; k < 3; ++k)
            widen(cluster.min, cluster.max, g.vertices[g.indices[first + k]].position,
                  starts && k == 0);
    }
    // Published only once complete; the block now belongs to whoever owns the geometry and must go
    // back through the matching release.
    geometry->visibilityClusters = clusters;
    geometry->visibilityClusterCount = count;
    return true;
}

bool readModelComponentRangesWithAllocator(const gltf::Document& d, ModelGeometryMetadata* geometry,
                                           const gltf::Accessor* clusterAccessor,
                                           const gltf::Accessor* componentAccessor,
                                           const MetadataAllocator* allocator) {
    if (geometry == nullptr || !usable(allocator)) return false;
    if (componentAccessor == nullptr) return true;
    // Ranges are keyed by cluster and component together, so component numbers without cluster
    // numbers are an error, not an absent option.
    if (clusterAccessor == nullptr) return false;
    const ModelGeometryMetadata& g = *geometry;
    if (!per_vertex_scalar(g, *componentAccessor)) return false;
    // The components are limited to 0 to 63, tighter than the 255 that validateTriangle allows.
    const auto pair_at = [&](std::uint64_t first, std::uint32_t* cluster,
                             std::uint32_t* component) {
        return validateTriangle(d, g, *clusterAccessor, first, cluster) &&
               validateTriangle(d, g, *componentAccessor, first, component) && *component <= 63;
    };
    std::uint64_t count = 0;
    std::uint32_t last_cluster = 0;
    std::uint32_t last_component = 0;
    for (std::uint64_t first = 0; first < g.indexCount; first += 3) {
        std::uint32_t cluster = 0;
        std::uint32_t component = 0;
        if (!pair_at(first, &cluster, &component)) return false;
        // A range ends whenever either number changes, and a pair that returns later opens a new
        // one. The pairs (0,0), (0,0), (0,1), (1,1) give three ranges, and so do (0,0), (0,1),
        // (0,0).
        if (first == 0 || cluster != last_cluster || component != last_component) ++count;
        // Checked inside the loop because, unlike cluster numbers, the pairs may alternate freely
        // and the count could reach one per triangle.
        if (count > 256) return false;
        last_cluster = cluster;
        last_component = component;
    }
    auto* ranges = static_cast<ModelComponentRange*>(
        allocator->allocateBlock(allocator->context, count * sizeof(ModelComponentRange)));
    if (ranges == nullptr) return false;
    std::memset(ranges, 0, count * sizeof(ModelComponentRange));
    std::uint64_t at = 0;
    for (std::uint64_t first = 0; first < g.indexCount; first += 3) {
        std::uint32_t cluster = 0;
        std::uint32_t component = 0;
        pair_at(first, &cluster, &component);
        // The first triangle needs its own test: the zeroed range 0 would otherwise look like a
        // match for the pair (0,0) and its box would start from the origin.
        const bool starts =
            first == 0 || cluster != ranges[at].cluster || component != ranges[at].component;
        // The first triangle fills range 0 without advancing, so `at` ends at count - 1 and stays
        // inside the block.
        if (starts && first != 0) ++at;
        ModelComponentRange& range = ranges[at];
        if (starts) {
            range.firstIndex = static_cast<std::uint32_t>(first);
            range.cluster = cluster;
            range.component = component;
        }
        range.indexCount += 3;
        for (std::uint64_t k = 0; k < 3; ++k)
            widen(range.min, range.max, g.vertices[g.indices[first + k]].position,
                  starts && k == 0);
    }
    geometry->componentRanges = ranges;
    geometry->componentRangeCount = count;
    return true;
}

bool readModelVisibilityClusters(const gltf::Document& d, ModelData* model,
                                 const gltf::Accessor* accessor) {
    // The snapshot's arrays must already be filled, so this has to follow the reading of vertices
    // and indices. The model changes only on success.
    ModelGeometryMetadata g = geometry_of(*model);
    if (!readModelVisibilityClustersWithAllocator(d, &g, accessor, &kHeapAllocator)) return false;
    model->visibilityClusters = g.visibilityClusters;
    model->visibilityClusterCount = g.visibilityClusterCount;
    return true;
}

bool readModelComponentRanges(const gltf::Document& d, ModelData* model,
                              const gltf::Accessor* clusterAccessor,
                              const gltf::Accessor* componentAccessor) {
    // The block comes from kHeapAllocator and is freed together with the model.
    ModelGeometryMetadata g = geometry_of(*model);
    if (!readModelComponentRangesWithAllocator(d, &g, clusterAccessor, componentAccessor,
                                               &kHeapAllocator))
        return false;
    model->componentRanges = g.componentRanges;
    model->componentRangeCount = g.componentRangeCount;
    return true;
}

// Marks vertices of emissive groups by storing the negated group number in the fourth colour
// component, so group 5 becomes -5. The writes go straight into the model's vertices; a failure
// can leave some already changed, which the caller handles by failing the whole load.
bool apply_model_emissive_groups(const gltf::Document& d, ModelGeometryMetadata* geometry,
                                 const gltf::Accessor& a) {
    ModelGeometryMetadata& g = *geometry;
    if (g.vertices == nullptr || g.indices == nullptr || g.vertexCount == 0 || g.indexCount == 0 ||
        g.indexCount % 3 != 0)
        return false;
    // The numbers are read straight from the buffer below, so forms that would need conversion,
    // substitution or decompression are refused.
    if (a.count != g.vertexCount || a.type != gltf::AccessorType::scalar ||
        a.component != gltf::ComponentType::u16 || a.normalized || a.sparse ||
        a.view == gltf::kNone)
        return false;
    const gltf::BufferView& view = d.views[a.view];
    if (view.meshopt || view.buffer >= d.buffers.size()) return false;
    const gltf::Buffer& buffer = d.buffers[view.buffer];
    // The offset is tested first so that the subtraction cannot wrap around.
    if (buffer.data == nullptr || view.byte_offset > buffer.size ||
        view.byte_length > buffer.size - view.byte_offset)
        return false;
    // Without a stride the values are tightly packed, two bytes each.
    const std::uint64_t stride = view.byte_stride != 0 ? view.byte_stride : 2;
    // Checks that the last value fits without a multiplication that could overflow. With 4
    // vertices, stride 4 and offset 0 the last value occupies bytes 12 and 13: 14 bytes give (14 -
    // 2) / 4 = 3 and pass, 13 give 2 and fail.
    if (stride <= 1 || a.byte_offset > view.byte_length || view.byte_length - a.byte_offset < 2 ||
        (view.byte_length - a.byte_offset - 2) / stride < g.vertexCount - 1)
        return false;
    const std::uint8_t* bytes = buffer.data + view.byte_offset + a.byte_offset;
    for (std::uint64_t v = 0; v < g.vertexCount; ++v) {
        std::uint16_t group = 0;
        // memcpy because the stride and offsets need not leave the value aligned for a direct
        // 16-bit read.
        std::memcpy(&group, bytes + v * stride, 2);
        if (group == 0) continue;
        float* color = g.vertices[v].color;
        // A grouped vertex must carry exactly (0, 0, 1, 0), so the number replaces a known 0 and
        // overwrites no other colour data. Group 0 means no group and leaves the vertex alone.
        if (color[0] != 0.0f || color[1] != 0.0f || color[2] != 1.0f || color[3] != 0.0f)
            return false;
        color[3] = -static_cast<float>(group);
    }
    for (std::uint64_t first = 0; first < g.indexCount; first += 3) {
        for (std::uint64_t k = 0; k < 3; ++k)
            if (g.indices[first + k] >= g.vertexCount) return false;
        const float group = g.vertices[g.indices[first]].color[3];
        for (std::uint64_t k = 1; k < 3; ++k) {
            const float other = g.vertices[g.indices[first + k]].color[3];
            // A triangle lies wholly in one group or in none. If the first vertex is grouped the
            // others must hold the same negative number, otherwise neither may be negative.
            if (group < 0.0f ? other != group : other < 0.0f) return false;
        }
    }
    return true;
}

// ---- Vertices and indices.

std::expected<void, ModelLoadError> readModelAccessorData(
    const gltf::Document& d, ModelData* model, const gltf::Accessor* position,
    const gltf::Accessor* normal, const gltf::Accessor* texcoord, const gltf::Accessor* indices,
    const gltf::Accessor* tangent, const gltf::Accessor* color, const gltf::Accessor* clusters,
    const gltf::Accessor* components) {
    if (position != nullptr && normal != nullptr) {
        const std::uint64_t count = position->count;
        // Keeps every vertex number representable in the 32-bit indices.
        if (count >= (std::uint64_t{1} << 32))
            return load_error("Model exceeds the 32-bit merged-mesh vertex budget\n");
        if (count != 0) {
            model->vertices = new (std::nothrow) ModelVertex[count];
            if (model->vertices == nullptr) return allocation_error("model vertex data");
        }
        model->vertexCount = count;
        for (std::uint64_t v = 0; v < count; ++v) {
            ModelVertex& vertex = model->vertices[v];
            // Defaults come first because read_float writes only the components an element has,
            // and nothing when it fails. A vec3 colour, for example, keeps the default fourth
            // component.
            vertex = ModelVertex{{0, 0, 0}, {0, 1, 0}, {0, 0}, {1, 0, 0, 1}, {0, 0, 0, 0}};
            gltf::read_float(d, *position, v, vertex.position, 3);
            gltf::read_float(d, *normal, v, vertex.normal, 3);
            if (texcoord != nullptr) gltf::read_float(d, *texcoord, v, vertex.texcoord, 2);
            if (tangent != nullptr) gltf::read_float(d, *tangent, v, vertex.tangent, 4);
            if (color != nullptr) gltf::read_float(d, *color, v, vertex.color, 4);
        }
    }
    if (indices != nullptr) {
        if (indices->count >= (std::uint64_t{1} << 32))
            return load_error("Model exceeds the 32-bit indexed-draw count budget\n");
        model->indices = new (std::nothrow) std::uint32_t[indices->count];
        if (model->indices == nullptr) return allocation_error("model index data");
        model->indexCount = indices->count;
        for (std::uint64_t i = 0; i < indices->count; ++i) {
            std::uint64_t value = 0;
            gltf::read_index(d, *indices, i, &value);
            if (value >= (std::uint64_t{1} << 32))
                return load_error("Model index exceeds the 32-bit merged-mesh budget\n");
            // Every later use of g.vertices[g.indices[i]] depends on this check. The vertex count
            // must therefore be set before the indices are read; without positions an initialised
            // model has none and any index is refused.
            if (value >= model->vertexCount)
                return load_error("Model index references a vertex outside the merged mesh\n");
            model->indices[i] = static_cast<std::uint32_t>(value);
        }
    }
    // A null accessor counts as success here and below, so plain models without this metadata
    // pass.
    if (!readModelVisibilityClusters(d, model, clusters))
        return load_error("Compiled visibility cluster data is invalid\n");
    if (!readModelComponentRanges(d, model, clusters, components))
        return load_error("Compiled component range data is invalid\n");
    return {};
}

// ---- Images.

bool createDefaultImageData(ImageData* image, const std::uint8_t pixel[4]) {
    // Allocated with new[] to match the delete[] in destroyModelData, which treats a slot without
    // a shared entry as the owner of its pixels.
    image->pixels = new (std::nothrow) std::uint8_t[4];
    if (image->pixels == nullptr) return false;
    std::memcpy(image->pixels, pixel, 4);
    image->byteSize = 4;
    image->width = 1;
    image->height = 1;
    // Hashes the four raw pixel bytes, whereas shared images are identified by their encoded
    // bytes.
    write_identity({pixel, 4}, image->identity);
    return true;
}

// Walks the PNG chunks up to the first IDAT and reports whether it is empty. Data that is not a
// PNG, is cut short or has no IDAT gives false and is left to the decoder to judge.
bool png_starts_with_empty_data_chunk(const std::uint8_t* bytes, std::uint64_t size) {
    static constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (bytes == nullptr || size < 8 || std::memcmp(bytes, kSignature, 8) != 0) return false;
    std::uint64_t at = 8;
    // `at` never passes `size`, so the subtraction cannot wrap. Eight bytes are the chunk's length
    // and type. In a usual file the 13-byte header chunk moves `at` from 8 to 29, and its CRC to
    // 33.
    while (size - at >= 8) {
        const std::uint64_t length = std::uint64_t{bytes[at]} << 24 |
                                     std::uint64_t{bytes[at + 1]} << 16 |
                                     std::uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) return length == 0;
        // Bounds the length before it is added, leaving room for the eight bytes already seen.
        if (length > size - at - 8) return false;
        at += 8 + length;
        if (size - at < 4) return false;
        at += 4;  // the chunk's CRC
    }
    return false;
}

std::expected<void, ModelLoadError> readImageData(const gltf::Document& d, std::uint32_t imageIndex,
                                                  ImageData* image) {
    image->identity[0] = '\0';
    const auto bytes = encoded_bytes(d, imageIndex);
    if (png_starts_with_empty_data_chunk(bytes.data(), bytes.size()))
        return load_error("Failed to load image resources for " + image_name(d, imageIndex),
                          ModelLoadStream::standard_output);
    switch (decode_image_data_from_memory(bytes.data(), bytes.size(), image)) {
        case ImageDecodeResult::decoded:
            return {};
        case ImageDecodeResult::undecodable:
            return load_error("Failed to load image resources for " + image_name(d, imageIndex),
                              ModelLoadStream::standard_output);
        case ImageDecodeResult::no_memory:
            // Leaves the switch for the allocation message below, which keeps running out of
            // memory distinct from a picture that cannot be decoded.
            break;
    }
    return load_error("Failed to allocate image resources memory for " + image_name(d, imageIndex),
                      ModelLoadStream::standard_output);
}

std::expected<SharedModelImage*, ModelLoadError> readSharedModelImage(const gltf::Document& d,
                                                                      std::uint32_t imageIndex,
                                                                      ImageData* image) {
    char identity[kImageIdentityBytes];
    // Hashing the encoded bytes lets a repeated image be found without decoding it again, even in
    // another document.
    write_identity(encoded_bytes(d, imageIndex), identity);
    auto& table = sharedModelImages();
    auto found = table.find(identity);
    if (found == table.end()) {
        SharedModelImage entry{};
        // Decoding happens before the table is touched, so a failure adds no entry.
        if (auto decoded = readImageData(d, imageIndex, &entry.image); !decoded)
            return std::unexpected(decoded.error());
        std::memcpy(entry.identity, identity, sizeof(identity));
        // Written after decoding because readImageData clears the identity.
        std::memcpy(entry.image.identity, identity, sizeof(identity));
        entry.referenceCount = 1;
        // The entry is copied into the table along with its raw pixel pointer; the local has no
        // duty to free it, so ownership passes to the table.
        found = table.emplace(identity, entry).first;
    } else {
        ++found->second.referenceCount;
    }
    *image = found->second.image;
    // Stays valid until the last reference is dropped and destroyModelData erases the entry.
    return &found->second;
}

// ---- Life cycle.

void initializeModelData(ModelData* model) {
    *model = ModelData{};
    // Gives the material its neutral factors, which the reset of the whole model does not choose.
    readModelMaterialData(nullptr, 0, &model->material);
}

void destroyModelData(ModelData* model) {
    // Accepts null and models filled only in part. The frees below take null pointers, and each
    // image slot is tested on its own.
    if (model == nullptr) return;
    delete[] model->vertices;
    delete[] model->indices;
    model->vertexCount = 0;
    model->indexCount = 0;
    std::free(model->visibilityClusters);
    std::free(model->componentRanges);
    model->visibilityClusterCount = 0;
    model->componentRangeCount = 0;
    for (std::uint32_t slot = 0; slot < kModelImageSlots; ++slot) {
        ImageData* record = model->images[slot];
        if (record == nullptr) continue;
        SharedModelImage* entry = model->sharedImages[slot];
        if (entry == nullptr) {
            // No shared entry, so the record holds the only pointer to these pixels.
            delete[] record->pixels;
        } else if (--entry->referenceCount == 0) {
            delete[] entry->image.pixels;
            // Must come last for the entry, since it destroys the record that `entry` points to.
            // The key is turned into a std::string before the removal starts.
            sharedModelImages().erase(entry->identity);
        }
        // The record is a private copy for this slot and is deleted even while other models still
        // use the shared pixels.
        delete record;
    }
    delete[] model->nodeBounds;
    delete model;
}

std::expected<void, ModelLoadError> readModelData(const gltf::Document& d, ModelData* model) {
    const gltf::Node* render = modelRenderNode(d);
    if (render == nullptr) return load_error("glTF contains no renderable mesh node\n");
    // Counts with the same condition as the filling loop at the end. The two must stay equal,
    // because this number sizes the bounds array that the other loop writes.
    std::uint32_t aabb_count = 0;
    for (const gltf::Node& node : d.nodes)
        if (node.mesh != gltf::kNone && isModelAabbNode(&node)) ++aabb_count;
    const std::uint32_t profile = modelMaterialProfileFromData(&d);
    const gltf::Mesh& mesh = d.meshes[render->mesh];
    if (mesh.primitives.size() != 1)
        return load_error("The production model path requires exactly one merged mesh primitive\n");
    const gltf::Primitive& primitive = mesh.primitives[0];
    const gltf::Accessor* position = last_of(d, primitive, gltf::AttributeKind::position);
    const gltf::Accessor* normal = last_of(d, primitive, gltf::AttributeKind::normal);
    const gltf::Accessor* texcoord = last_of(d, primitive, gltf::AttributeKind::texcoord);
    const gltf::Accessor* tangent = last_of(d, primitive, gltf::AttributeKind::tangent);
    const gltf::Accessor* color = nullptr;
    // For these profiles the attribute _SHIP_SURFACE takes the place of the vertex colour; if it
    // is missing, the ordinary colour attribute is used.
    if (profile == kModelMaterialProfileShipSurface ||
        profile == kModelMaterialProfileShipSurfaceV3) {
        if (const gltf::Attribute* surface = first_named(primitive, "_SHIP_SURFACE"))
            color = &d.accessors[surface->accessor];
    }
    if (color == nullptr) color = last_of(d, primitive, gltf::AttributeKind::color);
    const auto accessor_of = [&](std::string_view name) -> const gltf::Accessor* {
        const gltf::Attribute* attribute = first_named(primitive, name);
        return attribute != nullptr ? &d.accessors[attribute->accessor] : nullptr;
    };
    const gltf::Accessor* clusters = accessor_of("_DRAV_VISIBILITY_CLUSTER");
    const gltf::Accessor* components = accessor_of("_DRAV_COMPONENT_GROUP");
    if (primitive.attributes.empty() || primitive.indices == gltf::kNone || position == nullptr ||
        normal == nullptr)
        return load_error("Merged model primitive requires POSITION, NORMAL, and indices\n");
    if (auto read = readModelAccessorData(d, model, position, normal, texcoord,
                                          &d.accessors[primitive.indices], tangent, color, clusters,
                                          components);
        !read)
        return read;
    // Runs after readModelAccessorData because it tests and rewrites the colours stored there.
    if (const gltf::Accessor* emissive = accessor_of("_DRAV_EMISSIVE_GROUP")) {
        ModelGeometryMetadata g = geometry_of(*model);
        // The snapshot needs no copying back: only vertex contents change, through the shared
        // pointer.
        if (!apply_model_emissive_groups(d, &g, *emissive))
            return load_error("Compiled emissive group data is invalid\n");
    }
    const gltf::Material* material =
        primitive.material != gltf::kNone ? &d.materials[primitive.material] : nullptr;
    readModelMaterialData(material, profile, &model->material);
    model->durovBlend = material != nullptr && material->alpha_blend;
    // The slot order is base colour, normal, metallic-roughness, emissive, and the defaults below
    // must follow it. A primitive without a material gets the default pixel in all four.
    const gltf::TextureReference* textures[kModelImageSlots] = {
        material ? &material->base_color_texture : nullptr,
        material ? &material->normal_texture : nullptr,
        material ? &material->metallic_roughness_texture : nullptr,
        material ? &material->emissive_texture : nullptr};
    const std::uint8_t* defaults[kModelImageSlots] = {
        onePixelDiffuseImage, onePixelNormalMap, onePixelMetallicRoughnessMap, onePixelEmissiveMap};
    for (std::uint32_t slot = 0; slot < kModelImageSlots; ++slot)
        if (auto filled = fill_image_slot(d, model, slot, textures[slot], defaults[slot]); !filled)
            return filled;
    model->material.profile = static_cast<float>(profile);
    if (aabb_count != 0) {
        model->nodeBounds = new (std::nothrow) ModelNodeBounds[aabb_count];
        if (model->nodeBounds == nullptr) return allocation_error("model node bounds");
        for (const gltf::Node& node : d.nodes) {
            if (node.mesh == gltf::kNone || !isModelAabbNode(&node)) continue;
            // The bounds keep the document's order of AABB nodes. The counter rises even for the
            // node that fails, but then the whole model is discarded.
            if (!readModelNodeBounds(d, &node, &model->nodeBounds[model->nodeBoundsCount++]))
                return load_error("Invalid AABB mesh positions or translation\n");
        }
    }
    return {};
}

std::expected<ModelData*, ModelLoadError> load_model_data_from_bytes(std::string_view bytes,
                                                                     std::string_view folder,
                                                                     std::string_view path) {
    // The document borrows `bytes`, which must stay alive until this function returns. The model
    // copies its vertices and indices, so the document may go out of scope afterwards.
    auto document = gltf::parse(bytes, std::pmr::new_delete_resource());
    if (!document) {
        if (document.error().kind == gltf::ErrorKind::buffers)
            return load_error("Failed to load GLTF buffers for file: " + std::string(path) + "\n");
        return load_error("Failed to parse GLTF file: " + std::string(path) + "\n");
    }
    if (!gltf::load_buffers_from_files(*document, folder))
        return load_error("Failed to load GLTF buffers for file: " + std::string(path) + "\n");
    // Everything after this line indexes views, accessors, meshes and materials without checks of
    // its own and depends on validation having passed.
    if (auto valid = gltf::validate(*document); !valid)
        return load_error("Invalid glTF document: " + std::string(valid.error().message()) + "\n");
    auto* model = new (std::nothrow) ModelData;
    if (model == nullptr) return allocation_error("model data");
    // Needed before any reading, so that destroyModelData sees null pointers for whatever was not
    // reached.
    initializeModelData(model);
    if (auto read = readModelData(*document, model); !read) {
        destroyModelData(model);
        return std::unexpected(read.error());
    }
    // Ownership passes to the caller, who releases the model with destroyModelData.
    return model;
}

std::expected<ModelData*, ModelLoadError> loadModelData(const char* path) {
    std::vector<std::uint8_t> bytes;
    // A null path is reported like an unreadable file, and with an empty name, since a std::string
    // cannot be built from null.
    if (path == nullptr || !read_file(path, &bytes))
        return load_error("Failed to parse GLTF file: " + std::string(path ? path : "") + "\n");
    const std::string_view whole(path);
    const auto slash = whole.rfind('/');
    // Relative buffer files are looked up beside the model. The slash is kept, so "a/b/ship.glb"
    // gives "a/b/" and "/ship.glb" gives "/"; a bare "ship.glb" gives the current folder.
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view(".") : whole.substr(0, slash + 1);
    return load_model_data_from_bytes(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), folder, whole);
}

}  // namespace drav_native
