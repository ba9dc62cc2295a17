#pragma once
// The host's glTF 2.0 reader, shared by the model file path and the budgeted preparation.
//
// parse() reads a GLB container or a .gltf text into typed views of the document. Every byte the
// Document holds comes from the caller's memory resource (the heap, or a preparation budget that
// throws std::bad_alloc when full). The Document BORROWS the input bytes: a GLB's BIN chunk is
// used in place, so the input must outlive the Document. Buffers without bytes are bound
// afterwards (load_buffers_from_files, or the preparation's dependency binding); validate() then
// runs the reader's validation list and the bounds checks, after which read_float and read_index
// stay inside the buffers.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory_resource>
#include <string_view>
#include <vector>

namespace drav_native::gltf {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

enum class ComponentType : std::uint16_t {
    none = 0,
    i8 = 5120,
    u8 = 5121,
    i16 = 5122,
    u16 = 5123,
    u32 = 5125,
    f32 = 5126,
};

enum class AccessorType : std::uint8_t { invalid, scalar, vec2, vec3, vec4, mat2, mat3, mat4 };

enum class AttributeKind : std::uint8_t {
    invalid,
    position,
    normal,
    tangent,
    texcoord,
    color,
    joints,
    weights,
    custom,
};

// The records holding text or lists take the document's memory resource at construction, so
// that every byte they hold comes from it.
struct Buffer {
    explicit Buffer(std::pmr::memory_resource* memory) : uri(memory) {}
    bool has_uri = false;
    std::pmr::string uri;
    std::uint64_t byte_length = 0;
    // Bound bytes (at least byte_length of them once loaded); null until then.
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

struct BufferView {
    std::uint32_t buffer = kNone;
    std::uint64_t byte_offset = 0;
    std::uint64_t byte_length = 0;
    std::uint32_t byte_stride = 0;  // 0 when absent
    bool meshopt = false;           // carries EXT_meshopt_compression or KHR_meshopt_compression
    std::uint32_t extension_count = 0;
};

struct AccessorSparse {
    std::uint64_t count = 0;
    std::uint32_t indices_view = kNone;
    std::uint64_t indices_offset = 0;
    ComponentType indices_component = ComponentType::none;
    std::uint32_t values_view = kNone;
    std::uint64_t values_offset = 0;
};

struct Accessor {
    std::uint32_t view = kNone;
    std::uint64_t byte_offset = 0;
    ComponentType component = ComponentType::none;
    std::uint32_t component_code = 0;  // as written, for the validation message
    bool normalized = false;
    AccessorType type = AccessorType::invalid;
    std::uint64_t count = 0;
    bool sparse = false;
    AccessorSparse sparse_part;
    std::uint32_t extension_count = 0;
};

struct Attribute {
    std::pmr::string name;
    AttributeKind kind = AttributeKind::invalid;
    std::uint32_t set = 0;  // the number after the underscore of TEXCOORD_n, COLOR_n, ...
    std::uint32_t accessor = kNone;
};

struct Primitive {
    explicit Primitive(std::pmr::memory_resource* memory) : attributes(memory), targets(memory) {}
    std::pmr::vector<Attribute> attributes;  // member order, repeated names kept
    std::uint32_t indices = kNone;
    std::uint32_t material = kNone;
    std::uint32_t mode = 4;
    std::pmr::vector<std::pmr::vector<Attribute>> targets;
};

struct Mesh {
    explicit Mesh(std::pmr::memory_resource* memory) : primitives(memory) {}
    std::pmr::vector<Primitive> primitives;
};

struct Node {
    explicit Node(std::pmr::memory_resource* memory) : name(memory), children(memory) {}
    bool has_name = false;
    std::pmr::string name;
    std::uint32_t mesh = kNone;
    bool has_translation = false;
    float translation[3] = {0, 0, 0};
    std::pmr::vector<std::uint32_t> children;
};

struct TextureReference {
    std::uint32_t texture = kNone;
    float scale = 1.0f;  // normalTexture's scale
};

struct Material {
    float base_color_factor[4] = {1, 1, 1, 1};
    float metallic_factor = 1.0f;
    float roughness_factor = 1.0f;
    float emissive_factor[3] = {0, 0, 0};
    bool has_emissive_strength = false;
    float emissive_strength = 1.0f;
    bool alpha_blend = false;
    std::uint32_t alpha_mode = 0;  // 0 OPAQUE, 1 MASK, 2 BLEND, 3 any other text
    float alpha_cutoff = 0.5f;
    bool double_sided = false;
    TextureReference base_color_texture;
    TextureReference normal_texture;
    TextureReference metallic_roughness_texture;
    TextureReference emissive_texture;
};

struct Texture {
    std::uint32_t source = kNone;
    std::uint32_t sampler = kNone;
};

struct Image {
    explicit Image(std::pmr::memory_resource* memory) : name(memory), uri(memory) {}
    bool has_name = false;
    std::pmr::string name;
    bool has_uri = false;
    std::pmr::string uri;
    std::uint32_t view = kNone;
};

struct Scene {
    explicit Scene(std::pmr::memory_resource* memory) : nodes(memory) {}
    std::pmr::vector<std::uint32_t> nodes;
};

struct Document {
    explicit Document(std::pmr::memory_resource* memory);

    std::pmr::memory_resource* memory;
    bool glb = false;
    std::pmr::vector<Buffer> buffers;
    std::pmr::vector<BufferView> views;
    std::pmr::vector<Accessor> accessors;
    std::pmr::vector<Mesh> meshes;
    std::pmr::vector<Node> nodes;
    std::pmr::vector<Material> materials;
    std::pmr::vector<Texture> textures;
    std::pmr::vector<Image> images;
    std::uint32_t sampler_count = 0;
    std::pmr::vector<Scene> scenes;
    std::uint32_t scene = kNone;
    // The top-level "extras" exactly as written; empty without one.
    bool has_extras = false;
    std::pmr::string extras_text;
    // Bytes loaded for external buffers on the file path, owned here.
    std::pmr::vector<std::pmr::vector<std::uint8_t>> loaded;
};

enum class ErrorKind : std::uint8_t {
    parse,    // the container, the JSON text or a member of the wrong shape
    buffers,  // a buffer's bytes cannot be bound
    invalid,  // a rule of the validation list or the bounds checks
    budget,   // the memory resource ran out
};

struct Error {
    ErrorKind kind = ErrorKind::parse;
    char text[192] = {};  // names the rule and the object index; empty for budget

    std::string_view message() const { return text; }
};

// A GLB when the bytes open with the magic "glTF", else a .gltf text.
std::expected<Document, Error> parse(std::string_view bytes, std::pmr::memory_resource* memory);

// The file path's buffer binding: data URIs (base64 of application/octet-stream or
// application/gltf-buffer) and relative files below `folder`, opened without following links.
std::expected<void, Error> load_buffers_from_files(Document& document, std::string_view folder);

// The validation list and the bounds checks of views and accessors, in that order; every buffer
// must be bound first.
std::expected<void, Error> validate(const Document& document);

// Bytes per component (0 for none), components per element, and the element's size in a view
// with the column padding of matrices.
std::uint32_t component_size(ComponentType type);
std::uint32_t component_count(AccessorType type);
std::uint32_t element_size(const Accessor& accessor);

// Element `index` of the accessor as floats, normalised integers converted and sparse values
// substituted. False when `out_count` is below the element's component count or the bytes are
// not there; only the element's components are written.
bool read_float(const Document& document, const Accessor& accessor, std::uint64_t index, float* out,
                std::uint32_t out_count);
// The first component of element `index` as an unsigned integer (sparse values substituted).
// False for a float or a negative signed component and for bytes that are not there.
bool read_index(const Document& document, const Accessor& accessor, std::uint64_t index,
                std::uint64_t* out);

// The attribute kind and set of a name ("TEXCOORD_1" gives texcoord and 1).
AttributeKind attribute_kind(std::string_view name, std::uint32_t* set);

}  // namespace drav_native::gltf
