/*
 * Turns a glTF 2.0 model, given as JSON text or as a GLB container, into a Document and reads
 * single elements from its accessors. The expected order is parse, load_buffers_from_files for
 * buffers with a URI, validate, then read_float or read_index. parse checks the shape of the JSON
 * and validate checks references, ranges and alignment, so odd values are often stored first and
 * refused later. Containers in the Document draw on the caller's memory resource, and running out
 * of it is reported as a budget error. A GLB's binary chunk is not copied, so the parsed bytes
 * must outlive the Document.
 */
#include "model/gltf.h"
#include "drav_core/hex.h"

#include "common/posix_file.h"

#include <drav_json/json.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>

namespace drav_native::gltf {

namespace {

using drav_json::Value;

std::unexpected<Error> fail(ErrorKind kind, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The std::unexpected result converts to std::expected of whatever value type the caller returns.
// Text longer than the fixed error buffer is cut by vsnprintf, which still terminates it.
std::unexpected<Error> fail(ErrorKind kind, const char* format, ...) {
    Error error;
    error.kind = kind;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error.text, sizeof(error.text), format, args);
    va_end(args);
    return std::unexpected(error);
}

// Out-of-range doubles become infinities rather than an undefined conversion.
float to_f32(double value) {
    constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
    // The bounds are compared as doubles: 1e39 becomes infinity, while a NaN fails both
    // comparisons and reaches the plain cast.
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Builds the number from single bytes, so neither the host's byte order nor the pointer's
// alignment matters.
std::uint32_t read_u32le(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// ---- Repeated members.

// Where repeated members are allowed: a primitive's attributes and morph targets (their order
// and repeats carry meaning), and everything below an extras or extensions member.
enum class Place : std::uint8_t { plain, meshes, mesh, primitives, primitive, targets, free };

// Sorting puts equal keys side by side, so one pass over neighbours finds a repeat without
// comparing every pair.
bool has_repeated_key(const Value& object, std::pmr::memory_resource* memory) {
    if (object.size() < 2) return false;
    std::pmr::vector<std::string_view> keys(memory);
    keys.reserve(object.size());
    for (const auto member : object.members())
        keys.push_back(member.key);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// Walks the tree while tracking where it stands. From the root, "meshes" leads to Place::meshes,
// its elements to mesh, "primitives" to primitives, its elements to primitive, and "attributes"
// there to free, where checking stops. Any other member falls back to plain, so an "attributes"
// object elsewhere may not repeat a key.
bool repeated_members_allowed_only_where_kept(const Value& value, Place place,
                                              std::pmr::memory_resource* memory) {
    if (place == Place::free) return true;
    if (value.is_array()) {
        Place inner = Place::plain;
        if (place == Place::meshes) inner = Place::mesh;
        if (place == Place::primitives) inner = Place::primitive;
        if (place == Place::targets) inner = Place::free;
        for (const Value element : value.elements())
            if (!repeated_members_allowed_only_where_kept(element, inner, memory)) return false;
        return true;
    }
    if (!value.is_object()) return true;
    // The object's own keys are checked before its members are entered, so a primitive may not
    // repeat "attributes" itself, though the keys inside that object may repeat.
    if (has_repeated_key(value, memory)) return false;
    for (const auto member : value.members()) {
        Place inner = Place::plain;
        if (member.key == "extras" || member.key == "extensions")
            inner = Place::free;
        else if (place == Place::plain && member.key == "meshes")
            inner = Place::meshes;
        else if (place == Place::mesh && member.key == "primitives")
            inner = Place::primitives;
        else if (place == Place::primitive && member.key == "attributes")
            inner = Place::free;
        else if (place == Place::primitive && member.key == "targets")
            inner = Place::targets;
        if (!repeated_members_allowed_only_where_kept(member.value, inner, memory)) return false;
    }
    return true;
}

// ---- Member readers. Each answers false when the member is present with the wrong shape.

struct Reader {
    const char* what;  // "accessor", "node", ...
    std::uint64_t index;
    std::pmr::memory_resource* memory;  // for the strings read only to be compared
    const char* member = nullptr;
    bool ok = true;

    // Keeps the first offending member; later calls leave the name alone. Reading goes on with
    // fallback values, and each_object or read_header turns the recorded state into an error
    // afterwards.
    void bad(const char* key) {
        if (ok) member = key;
        ok = false;
    }
    // An absent member gives kNone without an error. A file that spells out the kNone value is
    // refused, since it could not be told from an absent reference.
    std::uint32_t index_of(const Value& object, const char* key) {
        auto found = object.find(key);
        if (!found) return kNone;
        auto v = found->to_u32();
        if (!v || *v == kNone) {
            bad(key);
            return kNone;
        }
        return *v;
    }
    std::uint64_t u64(const Value& object, const char* key, std::uint64_t fallback) {
        auto found = object.find(key);
        if (!found) return fallback;
        auto v = found->to_u64();
        if (!v) {
            bad(key);
            return fallback;
        }
        return *v;
    }
    float number(const Value& object, const char* key, float fallback) {
        auto found = object.find(key);
        if (!found) return fallback;
        auto v = found->to_f64();
        if (!v) {
            bad(key);
            return fallback;
        }
        return to_f32(*v);
    }
    // The array must have exactly `count` numbers. An absent member leaves `out` as it was, so the
    // defaults already there stand; a bad element can leave it partly written, but then the read
    // fails.
    void numbers(const Value& object, const char* key, float* out, std::size_t count) {
        auto found = object.find(key);
        if (!found) return;
        if (!found->is_array() || found->size() != count) {
            bad(key);
            return;
        }
        std::size_t i = 0;
        for (const Value element : found->elements()) {
            auto v = element.to_f64();
            if (!v) {
                bad(key);
                return;
            }
            out[i++] = to_f32(*v);
        }
    }
    bool boolean(const Value& object, const char* key) {
        auto found = object.find(key);
        if (!found) return false;
        if (!found->is_bool()) bad(key);
        return found->as_bool();
    }
    // The result tells whether a string was stored. False covers both an absent member and a wrong
    // type, and only the second marks the reader bad.
    bool text(const Value& object, const char* key, std::pmr::string* out) {
        auto found = object.find(key);
        if (!found) return false;
        if (!found->is_string()) {
            bad(key);
            return false;
        }
        out->assign(found->string());
        return true;
    }
    // Gives no value for an absent member and for a non-object alike, so a caller that requires
    // the member has to call bad itself, as read_primitive does for "attributes".
    std::optional<Value> object_member(const Value& object, const char* key) {
        auto found = object.find(key);
        if (found && !found->is_object()) {
            bad(key);
            return std::nullopt;
        }
        return found;
    }
    void indices(const Value& object, const char* key, std::pmr::vector<std::uint32_t>* out) {
        auto found = object.find(key);
        if (!found) return;
        if (!found->is_array()) {
            bad(key);
            return;
        }
        out->reserve(found->size());
        for (const Value element : found->elements()) {
            auto v = element.to_u32();
            if (!v || *v == kNone) {
                bad(key);
                return;
            }
            out->push_back(*v);
        }
    }
};

std::expected<void, Error> shape_failure(const Reader& reader) {
    if (reader.ok) return {};
    return fail(ErrorKind::parse, "%s %llu: member \"%s\" has the wrong type", reader.what,
                static_cast<unsigned long long>(reader.index), reader.member);
}

// Iterates an optional top-level array of objects.
template <class F>
std::expected<void, Error> each_object(const Value& root, const char* key, const char* what,
                                       std::pmr::memory_resource* memory, F&& read_one) {
    auto found = root.find(key);
    if (!found) return {};
    if (!found->is_array()) return fail(ErrorKind::parse, "\"%s\" is not an array", key);
    std::uint64_t index = 0;
    for (const Value element : found->elements()) {
        if (!element.is_object())
            return fail(ErrorKind::parse, "%s %llu is not an object", what,
                        static_cast<unsigned long long>(index));
        Reader reader{what, index, memory};
        // Gives each element a fresh Reader, so the error can name the element's index. The first
        // element with a wrong shape ends the loop.
        read_one(element, reader);
        if (auto shape = shape_failure(reader); !shape) return shape;
        ++index;
    }
    return {};
}

AccessorType accessor_type(std::string_view name) {
    if (name == "SCALAR") return AccessorType::scalar;
    if (name == "VEC2") return AccessorType::vec2;
    if (name == "VEC3") return AccessorType::vec3;
    if (name == "VEC4") return AccessorType::vec4;
    if (name == "MAT2") return AccessorType::mat2;
    if (name == "MAT3") return AccessorType::mat3;
    if (name == "MAT4") return AccessorType::mat4;
    return AccessorType::invalid;
}

// Accepts the six listed codes and maps others, such as 5124, to none, which validation refuses
// later. The cast relies on the enumerators having these same numeric values.
ComponentType component_type(std::uint32_t code) {
    switch (code) {
        case 5120:
        case 5121:
        case 5122:
        case 5123:
        case 5125:
        case 5126:
            return static_cast<ComponentType>(code);
        default:
            return ComponentType::none;
    }
}

// Keeps the members in file order, repeats included, because their order and repeats carry
// meaning. An entry whose accessor is not a valid index stops the read and is reported as a fault
// of "attributes".
bool read_attributes(const Value& object, std::pmr::vector<Attribute>* out, Reader& reader) {
    out->reserve(object.size());
    for (const auto member : object.members()) {
        Attribute attribute{std::pmr::string(member.key, out->get_allocator())};
        attribute.kind = attribute_kind(member.key, &attribute.set);
        auto v = member.value.to_u32();
        if (!v || *v == kNone) {
            reader.bad("attributes");
            return false;
        }
        attribute.accessor = *v;
        out->push_back(std::move(attribute));
    }
    return true;
}

// Looks in `parent` when one is given, as for the textures under "pbrMetallicRoughness", and
// otherwise in the material itself. An absent reference leaves `out` untouched.
void read_texture_reference(const Value& material, const Value* parent, const char* key,
                            TextureReference* out, Reader& reader) {
    const Value& from = parent != nullptr ? *parent : material;
    auto found = reader.object_member(from, key);
    if (!found) return;
    out->texture = reader.index_of(*found, "index");
    // A texture object without an index is an error, unlike an absent texture object.
    if (out->texture == kNone) reader.bad(key);
    out->scale = reader.number(*found, "scale", 1.0f);
}

// The asset, the document's extras, its default scene and the sampler count.
std::expected<void, Error> read_header(const Value& root, Document& document) {
    Reader reader{"document", 0, document.memory};
    auto asset = reader.object_member(root, "asset");
    if (!asset) return fail(ErrorKind::parse, "the document has no asset object");
    std::pmr::string version(document.memory);
    // The comparison is exact: "2" or "2.1" is refused just like a missing version.
    if (!reader.text(*asset, "version", &version) || version != "2.0")
        return fail(ErrorKind::parse, "the asset version is not 2.0");
    if (auto extras = root.find("extras")) {
        document.has_extras = true;
        // The extras stay as JSON source text and are not interpreted here.
        document.extras_text.assign(extras->source_text());
    }
    document.scene = reader.index_of(root, "scene");
    if (auto samplers = root.find("samplers")) {
        if (!samplers->is_array()) reader.bad("samplers");
        // Only the number of samplers is kept; validate_indices uses it to bound the sampler
        // references of textures.
        document.sampler_count = static_cast<std::uint32_t>(samplers->size());
    }
    return shape_failure(reader);
}

// Appends one item per object of the top-level array `key` and fills it.
template <class Vector, class Fill>
std::expected<void, Error> read_items(const Value& root, Document& document, const char* key,
                                      const char* what, Vector& vector, Fill&& fill) {
    return each_object(root, key, what, document.memory, [&](const Value& object, Reader& reader) {
        using Item = typename Vector::value_type;
        // Item types that can be built from a memory resource receive the document's, so their
        // strings and lists allocate from it too. The rest are default-constructed.
        if constexpr (std::is_constructible_v<Item, std::pmr::memory_resource*>)
            vector.emplace_back(document.memory);
        else
            vector.emplace_back();
        // The reference to the new item stays valid during the fill because the fill functions do
        // not append to the vector that holds it.
        fill(object, vector.back(), reader);
    });
}

void read_buffer(const Value& o, Buffer& b, Reader& r) {
    b.has_uri = r.text(o, "uri", &b.uri);
    // u64 would quietly take the fallback for an absent member, so a required member needs its own
    // presence test.
    if (!o.find("byteLength")) r.bad("byteLength");
    b.byte_length = r.u64(o, "byteLength", 0);
}

void read_buffer_view(const Value& o, BufferView& v, Reader& r) {
    v.buffer = r.index_of(o, "buffer");
    if (v.buffer == kNone) r.bad("buffer");
    v.byte_offset = r.u64(o, "byteOffset", 0);
    if (!o.find("byteLength")) r.bad("byteLength");
    v.byte_length = r.u64(o, "byteLength", 0);
    const std::uint64_t stride = r.u64(o, "byteStride", 0);
    // Clamping keeps a huge stride from wrapping to a valid one in the 32-bit field: 4294967300
    // would become 4. The clamped 65535 exceeds the limit of 252 and is refused by validate.
    v.byte_stride = stride > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(stride);
    // A stored 0 means that no stride was given, so an explicit 0 is turned into 1, which falls
    // below the minimum of 4.
    if (o.find("byteStride") && stride == 0) v.byte_stride = 1;  // refused later
    if (auto extensions = r.object_member(o, "extensions")) {
        v.extension_count = static_cast<std::uint32_t>(extensions->size());
        v.meshopt = extensions->find("EXT_meshopt_compression").has_value() ||
                    extensions->find("KHR_meshopt_compression").has_value();
    }
}

void read_sparse(const Value& sparse, Accessor& a, Reader& r) {
    a.sparse = true;
    // A missing count becomes 0, which validate_views_and_accessors refuses.
    a.sparse_part.count = r.u64(sparse, "count", 0);
    auto indices = r.object_member(sparse, "indices");
    auto values = r.object_member(sparse, "values");
    if (!indices || !values) {
        r.bad("sparse");
        return;
    }
    a.sparse_part.indices_view = r.index_of(*indices, "bufferView");
    a.sparse_part.indices_offset = r.u64(*indices, "byteOffset", 0);
    const std::uint64_t index_code = r.u64(*indices, "componentType", 0);
    // A code beyond 32 bits is replaced by 0 before narrowing, so that it cannot wrap to one of
    // the accepted codes.
    a.sparse_part.indices_component =
        component_type(index_code > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(index_code));
    a.sparse_part.values_view = r.index_of(*values, "bufferView");
    a.sparse_part.values_offset = r.u64(*values, "byteOffset", 0);
}

void read_accessor(const Value& o, Accessor& a, Reader& r) {
    a.view = r.index_of(o, "bufferView");
    a.byte_offset = r.u64(o, "byteOffset", 0);
    const std::uint64_t code = r.u64(o, "componentType", 0);
    // The raw code is kept beside the enum so that the validation message can show the number from
    // the file. Codes beyond 32 bits are shown as 0.
    a.component_code = code > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(code);
    a.component = component_type(a.component_code);
    // Testing for presence after the read changes nothing for a member of the wrong type: it has
    // already marked the reader with the same name.
    if (!o.find("componentType")) r.bad("componentType");
    a.normalized = r.boolean(o, "normalized");
    if (auto extensions = r.object_member(o, "extensions"))
        a.extension_count = static_cast<std::uint32_t>(extensions->size());
    if (!o.find("count")) r.bad("count");
    a.count = r.u64(o, "count", 0);
    std::pmr::string type(r.memory);
    if (!r.text(o, "type", &type)) r.bad("type");
    // An unknown type name is not a shape error; it is stored as invalid and refused by validate.
    a.type = accessor_type(type);
    if (auto sparse = r.object_member(o, "sparse")) read_sparse(*sparse, a, r);
}

// Answers false once the reader has a wrong shape to report.
bool read_targets(const Value& p, Primitive& primitive, Reader& r) {
    auto targets = p.find("targets");
    if (!targets) return true;
    if (!targets->is_array()) {
        r.bad("targets");
        return false;
    }
    for (const Value t : targets->elements()) {
        if (!t.is_object()) {
            r.bad("targets");
            return false;
        }
        // The target is added before it is read, so a failure leaves a partial one behind; parse
        // then returns the error and drops the whole Document.
        primitive.targets.emplace_back();
        if (!read_attributes(t, &primitive.targets.back(), r)) return false;
    }
    return true;
}

// Answers false once the reader has a wrong shape to report.
bool read_primitive(const Value& p, Primitive& primitive, Reader& r) {
    auto attributes = r.object_member(p, "attributes");
    if (!attributes) {
        r.bad("attributes");
        return false;
    }
    if (!read_attributes(*attributes, &primitive.attributes, r)) return false;
    primitive.indices = r.index_of(p, "indices");
    primitive.material = r.index_of(p, "material");
    // A primitive without a mode gets 4, which is triangles in glTF.
    const std::uint64_t mode = r.u64(p, "mode", 4);
    // The clamp keeps an oversized mode above 6, so validate_primitives refuses it instead of
    // seeing a wrapped value.
    primitive.mode = mode > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(mode);
    return read_targets(p, primitive, r);
}

void read_mesh(const Value& o, Mesh& m, Reader& r) {
    auto primitives = o.find("primitives");
    if (!primitives || !primitives->is_array()) {
        r.bad("primitives");
        return;
    }
    // The size is known, so the vector is reserved once and does not move its primitives while
    // they are filled.
    m.primitives.reserve(primitives->size());
    for (const Value p : primitives->elements()) {
        if (!p.is_object()) {
            r.bad("primitives");
            return;
        }
        m.primitives.emplace_back(r.memory);
        if (!read_primitive(p, m.primitives.back(), r)) return;
    }
}

void read_node(const Value& o, Node& n, Reader& r) {
    n.has_name = r.text(o, "name", &n.name);
    n.mesh = r.index_of(o, "mesh");
    // The flag records that the member was present, so a translation of zeros can be told from
    // none at all.
    if (o.find("translation")) {
        n.has_translation = true;
        r.numbers(o, "translation", n.translation, 3);
    }
    r.indices(o, "children", &n.children);
}

void read_material(const Value& o, Material& m, Reader& r) {
    if (auto pbr = r.object_member(o, "pbrMetallicRoughness")) {
        r.numbers(*pbr, "baseColorFactor", m.base_color_factor, 4);
        m.metallic_factor = r.number(*pbr, "metallicFactor", 1.0f);
        m.roughness_factor = r.number(*pbr, "roughnessFactor", 1.0f);
        read_texture_reference(o, &*pbr, "baseColorTexture", &m.base_color_texture, r);
        read_texture_reference(o, &*pbr, "metallicRoughnessTexture", &m.metallic_roughness_texture,
                               r);
    }
    read_texture_reference(o, nullptr, "normalTexture", &m.normal_texture, r);
    read_texture_reference(o, nullptr, "emissiveTexture", &m.emissive_texture, r);
    r.numbers(o, "emissiveFactor", m.emissive_factor, 3);
    if (auto extensions = r.object_member(o, "extensions")) {
        auto strength = extensions->find("KHR_materials_emissive_strength");
        // An emissive strength entry that is not an object is ignored, not refused. An empty
        // object sets the flag and takes the strength 1.
        if (strength && strength->is_object()) {
            m.has_emissive_strength = true;
            m.emissive_strength = r.number(*strength, "emissiveStrength", 1.0f);
        }
    }
    std::pmr::string mode;
    // Only the exact text "BLEND" turns blending on; other mode strings leave it off without an
    // error.
    if (r.text(o, "alphaMode", &mode)) m.alpha_blend = mode == "BLEND";
}

void read_texture(const Value& o, Texture& t, Reader& r) {
    t.source = r.index_of(o, "source");
    t.sampler = r.index_of(o, "sampler");
}

void read_image(const Value& o, Image& i, Reader& r) {
    i.has_name = r.text(o, "name", &i.name);
    i.has_uri = r.text(o, "uri", &i.uri);
    i.view = r.index_of(o, "bufferView");
}

void read_scene(const Value& o, Scene& s, Reader& r) {
    r.indices(o, "nodes", &s.nodes);
}

// Arrays are read in this order and the first wrong shape ends the read.
std::expected<void, Error> read_arrays(const Value& root, Document& document) {
    // Each step returns its error at once, so later arrays are not read after a failure.
    // References between arrays are not checked here, since an array may point to one that is read
    // after it.
    if (auto step = read_items(root, document, "buffers", "buffer", document.buffers, read_buffer);
        !step)
        return step;
    if (auto step = read_items(root, document, "bufferViews", "buffer view", document.views,
                               read_buffer_view);
        !step)
        return step;
    if (auto step =
            read_items(root, document, "accessors", "accessor", document.accessors, read_accessor);
        !step)
        return step;
    if (auto step = read_items(root, document, "meshes", "mesh", document.meshes, read_mesh); !step)
        return step;
    if (auto step = read_items(root, document, "nodes", "node", document.nodes, read_node); !step)
        return step;
    if (auto step =
            read_items(root, document, "materials", "material", document.materials, read_material);
        !step)
        return step;
    if (auto step =
            read_items(root, document, "textures", "texture", document.textures, read_texture);
        !step)
        return step;
    if (auto step = read_items(root, document, "images", "image", document.images, read_image);
        !step)
        return step;
    return read_items(root, document, "scenes", "scene", document.scenes, read_scene);
}

std::expected<void, Error> read_document(const Value& root, Document& document) {
    if (!root.is_object()) return fail(ErrorKind::parse, "the document is not an object");
    // Runs before any lookup by name, so that the result cannot depend on which of two equal
    // members a lookup returns.
    if (!repeated_members_allowed_only_where_kept(root, Place::plain, document.memory))
        return fail(ErrorKind::parse, "a member is repeated");
    if (auto header = read_header(root, document); !header) return header;
    return read_arrays(root, document);
}

// ---- The GLB container.

struct Container {
    std::string_view json;
    bool has_bin = false;
    const std::uint8_t* bin = nullptr;
    std::uint64_t bin_size = 0;
};

// Walks the chunks after the 12-byte file header. A JSON chunk of 20 bytes has its header at 12
// and its data from 20 to 40, so the next header is read at 40. JSON must come first and a BIN
// chunk must be second; chunks of other types are stepped over.
std::expected<Container, Error> read_container(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (bytes.size() < 12 || std::memcmp(data, "glTF", 4) != 0)
        return fail(ErrorKind::parse, "the container's magic is not glTF");
    if (read_u32le(data + 4) != 2) return fail(ErrorKind::parse, "the container is not version 2");
    // The declared length has to match exactly, so trailing bytes are refused as well as a
    // truncated file.
    if (read_u32le(data + 8) != bytes.size())
        return fail(ErrorKind::parse, "the container's length is not its byte count");
    Container container;
    std::uint64_t offset = 12;
    std::uint32_t chunk = 0;
    while (offset < bytes.size()) {
        // The loop condition keeps offset below the size, so this subtraction cannot wrap.
        if (bytes.size() - offset < 8)
            return fail(ErrorKind::parse, "chunk %u has no complete header", chunk);
        const std::uint64_t length = read_u32le(data + offset);
        const std::uint32_t type = read_u32le(data + offset + 4);
        offset += 8;
        // Comparing with what remains avoids adding two file-controlled numbers; the checks before
        // it keep offset within the size.
        if (length > bytes.size() - offset)
            return fail(ErrorKind::parse, "chunk %u runs past the container", chunk);
        if (chunk == 0) {
            if (type != 0x4E4F534Au)  // "JSON"
                return fail(ErrorKind::parse, "the first chunk is not JSON");
            container.json = bytes.substr(offset, length);
        } else if (type == 0x004E4942u) {  // "BIN\0"
            // Chunk 0 is JSON, so a BIN chunk anywhere but position 1 is refused, even when it is
            // the first BIN chunk after one of another type.
            if (chunk != 1) return fail(ErrorKind::parse, "chunk %u is a second BIN chunk", chunk);
            container.has_bin = true;
            container.bin = data + offset;
            container.bin_size = length;
        } else if (type == 0x4E4F534Au) {
            return fail(ErrorKind::parse, "chunk %u is a second JSON chunk", chunk);
        }
        offset += length;
        ++chunk;
    }
    if (chunk == 0) return fail(ErrorKind::parse, "the container has no JSON chunk");
    return container;
}

// ---- Buffer loading.

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Padding is dropped first and is therefore optional. Each character adds 6 bits, and a byte
// leaves as soon as 8 are held: "TQ" gives 19 and 16, which make 1232, and shifting right by the 4
// bits left over yields 77, the letter M.
bool decode_base64(std::string_view text, std::pmr::vector<std::uint8_t>* out) {
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // One character left over from the groups of four carries 6 bits, too few for a byte, so such
    // a length cannot be valid.
    if (text.size() % 4 == 1) return false;
    out->reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        const int v = base64_value(c);
        if (v < 0) return false;
        // Old bits run off the top of the 32-bit value without harm, since at most 12 of the low
        // bits are still needed.
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out->push_back(static_cast<std::uint8_t>(bits >> held));
        }
    }
    return true;
}

bool percent_decode(std::string_view text, std::pmr::string* out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        // A percent sign needs two characters after it: "%41" has size 3 and passes at i = 0,
        // while "%4" is refused.
        if (i + 2 >= text.size()) return false;
        std::uint8_t byte = 0;
        if (!drav_core::hex::decode_into(text.substr(i + 1, 2), {&byte, 1},
                                         drav_core::hex::Digits::AnyCase))
            return false;
        out->push_back(static_cast<char>(byte));
        i += 2;
    }
    return true;
}

// A relative path of plain segments: no scheme, no empty, ".", ".." or backslash segment, no NUL.
bool safe_relative_path(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.find('\0') != std::string_view::npos) return false;
    if (path.find('\\') != std::string_view::npos) return false;
    // A colon before the first slash would read as a scheme, so "a:b" is refused, while "dir/a:b"
    // passes.
    const auto colon = path.find(':');
    const auto slash = path.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))
        return false;
    std::size_t start = 0;
    while (true) {
        const auto end = path.find('/', start);
        const std::string_view segment = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The empty test also catches a doubled slash and a trailing one: "a/" ends in an empty
        // segment.
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool read_file_nofollow(const std::string& path, std::pmr::vector<std::uint8_t>* out) {
    // O_NOFOLLOW makes the open fail when the last component of the path is a symbolic link.
    posix_file::Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return false;
    struct stat info {};
    // The type and size come from the open descriptor, so they describe the same file that is read
    // below.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    out->resize(static_cast<std::size_t>(info.st_size));
    const std::int64_t got = posix_file::read_full(file.get(), out->data(), out->size());
    // The read must fill the whole size and then meet the end of the file, so a file that shrank
    // or grew in the meantime is refused.
    return got == static_cast<std::int64_t>(out->size()) && posix_file::at_end(file.get());
}

// Gets a buffer's bytes from a base64 data URI or from a file below `folder`, then points the
// buffer at them. Called for buffers that have a URI; those fed by the BIN chunk were set up by
// parse.
std::expected<void, Error> load_one_buffer(Document& document, std::size_t index,
                                           std::string_view folder) {
    Buffer& buffer = document.buffers[index];
    std::pmr::vector<std::uint8_t> bytes(document.memory);
    const std::string_view uri = buffer.uri;
    if (uri.starts_with("data:")) {
        const auto comma = uri.find(',');
        const std::string_view header =
            uri.substr(5, comma == std::string_view::npos ? 0 : comma - 5);
        // The header is compared as a whole, so a data URI with another media type, extra
        // parameters or no base64 marker is refused.
        if (comma == std::string_view::npos || (header != "application/octet-stream;base64" &&
                                                header != "application/gltf-buffer;base64"))
            return fail(ErrorKind::buffers, "buffer %zu has an unsupported data URI", index);
        if (!decode_base64(uri.substr(comma + 1), &bytes))
            return fail(ErrorKind::buffers, "buffer %zu has malformed base64", index);
    } else {
        std::pmr::string relative(document.memory);
        // Decoding comes before the path check, so that "%2e%2e/x" is judged as "../x".
        if (!percent_decode(uri, &relative) || !safe_relative_path(relative))
            return fail(ErrorKind::buffers, "buffer %zu has a URI outside the model's folder",
                        index);
        std::string path(folder);
        if (!path.empty() && path.back() != '/') path.push_back('/');
        path.append(relative);
        if (!read_file_nofollow(path, &bytes))
            return fail(ErrorKind::buffers, "buffer %zu cannot be read", index);
    }
    // More bytes than declared are accepted; buffer.size holds the real number and byte_length the
    // declared one.
    if (bytes.size() < buffer.byte_length)
        return fail(ErrorKind::buffers, "buffer %zu holds fewer bytes than its byteLength", index);
    // The document takes ownership and the buffer keeps a plain pointer into the stored vector, so
    // that entry of `loaded` must stay unchanged for as long as the buffer is used.
    document.loaded.push_back(std::move(bytes));
    buffer.data = document.loaded.back().data();
    buffer.size = document.loaded.back().size();
    return {};
}

// ---- Validation.

bool unsigned_index_type(ComponentType type) {
    return type == ComponentType::u8 || type == ComponentType::u16 || type == ComponentType::u32;
}

// The view holds `offset` + `element` bytes and then count - 1 more strides.
bool view_holds(const BufferView& view, std::uint64_t offset, std::uint64_t element,
                std::uint64_t stride, std::uint64_t count) {
    // Tests the offset before subtracting it, so a large offset cannot wrap around.
    if (offset > view.byte_length || element > view.byte_length - offset) return false;
    if (count == 0) return true;
    // Divides instead of multiplying so that a huge count cannot overflow. With 100 bytes, offset
    // 4, element 12 and stride 16, 84 bytes remain and 84 / 16 = 5, so six elements fit and the
    // last ends at byte 96. The stride must not be 0 here.
    return (view.byte_length - offset - element) / stride >= count - 1;
}

// A view without a stride is tightly packed, so elements follow each other at their own size. The
// accessor must have a view.
std::uint64_t element_stride(const Document& document, const Accessor& accessor) {
    const BufferView& view = document.views[accessor.view];
    return view.byte_stride != 0 ? view.byte_stride : element_size(accessor);
}

// Does no bounds checks of its own: the callers first make sure that both indices are in range and
// that the buffer has bytes.
const std::uint8_t* view_bytes(const Document& document, std::uint32_t view_index) {
    const BufferView& view = document.views[view_index];
    const Buffer& buffer = document.buffers[view.buffer];
    return buffer.data + view.byte_offset;
}

std::expected<void, Error> invalid(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Like fail with the kind fixed, but returns the full expected type that the validation functions
// return.
std::expected<void, Error> invalid(const char* format, ...) {
    Error error;
    error.kind = ErrorKind::invalid;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error.text, sizeof(error.text), format, args);
    va_end(args);
    return std::unexpected(error);
}

// Checks that references between the arrays lie in range. The other validation passes subscript
// with these indices directly, so this pass has to run first.
std::expected<void, Error> validate_indices(const Document& d) {
    const auto in = [](std::uint32_t index, std::size_t size) {
        // kNone passes because it marks an optional reference that was left out. Required
        // references, such as child nodes and attribute accessors, are compared with the size
        // directly.
        return index == kNone || index < size;
    };
    for (std::size_t i = 0; i < d.views.size(); ++i)
        if (d.views[i].buffer >= d.buffers.size())
            return invalid("buffer view %zu names a buffer outside the array", i);
    for (std::size_t i = 0; i < d.accessors.size(); ++i) {
        const Accessor& a = d.accessors[i];
        // The accessor's own view may be absent, but a sparse part needs both of its views.
        if (!in(a.view, d.views.size()) ||
            (a.sparse && (a.sparse_part.indices_view >= d.views.size() ||
                          a.sparse_part.values_view >= d.views.size())))
            return invalid("accessor %zu names a buffer view outside the array", i);
    }
    for (std::size_t m = 0; m < d.meshes.size(); ++m)
        for (std::size_t p = 0; p < d.meshes[m].primitives.size(); ++p) {
            const Primitive& primitive = d.meshes[m].primitives[p];
            bool ok = in(primitive.indices, d.accessors.size());
            for (const Attribute& a : primitive.attributes)
                ok = ok && a.accessor < d.accessors.size();
            for (const auto& target : primitive.targets)
                for (const Attribute& a : target)
                    ok = ok && a.accessor < d.accessors.size();
            if (!ok)
                return invalid("mesh %zu primitive %zu names an accessor outside the array", m, p);
            if (!in(primitive.material, d.materials.size()))
                return invalid("mesh %zu primitive %zu names a material outside the array", m, p);
        }
    for (std::size_t i = 0; i < d.nodes.size(); ++i) {
        if (!in(d.nodes[i].mesh, d.meshes.size()))
            return invalid("node %zu names a mesh outside the array", i);
        for (const std::uint32_t child : d.nodes[i].children)
            if (child >= d.nodes.size())
                return invalid("node %zu names a child outside the array", i);
    }
    for (std::size_t i = 0; i < d.materials.size(); ++i) {
        const Material& m = d.materials[i];
        // The four references are checked alike; one that the material does not have holds kNone
        // and passes.
        for (const TextureReference* t : {&m.base_color_texture, &m.normal_texture,
                                          &m.metallic_roughness_texture, &m.emissive_texture})
            if (!in(t->texture, d.textures.size()))
                return invalid("material %zu names a texture outside the array", i);
    }
    for (std::size_t i = 0; i < d.textures.size(); ++i) {
        if (!in(d.textures[i].source, d.images.size()))
            return invalid("texture %zu names an image outside the array", i);
        if (!in(d.textures[i].sampler, d.sampler_count))
            return invalid("texture %zu names a sampler outside the array", i);
    }
    for (std::size_t i = 0; i < d.images.size(); ++i)
        if (!in(d.images[i].view, d.views.size()))
            return invalid("image %zu names a buffer view outside the array", i);
    for (std::size_t i = 0; i < d.scenes.size(); ++i)
        for (const std::uint32_t node : d.scenes[i].nodes)
            if (node >= d.nodes.size())
                return invalid("scene %zu names a node outside the array", i);
    if (!in(d.scene, d.scenes.size())) return invalid("the default scene lies outside the array");
    return {};
}

// Views are checked before accessors because the accessor checks rely on each view lying within
// its buffer. Sparse indices are read from memory here, so the buffers must be loaded by then.
std::expected<void, Error> validate_views_and_accessors(const Document& d) {
    for (std::size_t i = 0; i < d.views.size(); ++i) {
        const BufferView& v = d.views[i];
        if (v.byte_stride != 0 && (v.byte_stride < 4 || v.byte_stride > 252 || v.byte_stride % 4))
            return invalid("buffer view %zu has a byteStride other than 4 to 252 in steps of 4", i);
        if (v.meshopt) return invalid("buffer view %zu is meshopt-compressed", i);
        const Buffer& b = d.buffers[v.buffer];
        // A buffer with a URI gets its bytes from load_buffers_from_files, so validating before
        // that call stops here if a view uses the buffer.
        if (b.data == nullptr) return invalid("buffer view %zu names a buffer without bytes", i);
        // Bounds are taken from the declared byteLength, not the loaded size, so padding after the
        // declared end cannot be used by a view.
        if (v.byte_offset > b.byte_length || v.byte_length > b.byte_length - v.byte_offset)
            return invalid("buffer view %zu lies outside its buffer", i);
    }
    for (std::size_t i = 0; i < d.accessors.size(); ++i) {
        const Accessor& a = d.accessors[i];
        // Unknown components and types are refused before element_size is used, since it returns 0
        // for them and the packed stride would be 0 too.
        if (a.component == ComponentType::none)
            return invalid("accessor %zu has componentType %u", i, a.component_code);
        if (a.type == AccessorType::invalid) return invalid("accessor %zu has an unknown type", i);
        if (a.normalized && a.component == ComponentType::f32)
            return invalid("accessor %zu is normalized with float components", i);
        if (a.count == 0) return invalid("accessor %zu has count 0", i);
        const std::uint64_t element = element_size(a);
        // An accessor without a view is allowed and reads as zeros, apart from the elements its
        // sparse part replaces.
        if (a.view != kNone) {
            const std::uint64_t stride = element_stride(d, a);
            // A shorter stride would make neighbouring elements overlap. Only an explicit
            // byteStride can cause this, as a packed view uses the element size.
            if (stride < element)
                return invalid("accessor %zu has a stride below its element size", i);
            if (!view_holds(d.views[a.view], a.byte_offset, element, stride, a.count))
                return invalid("accessor %zu runs past its buffer view", i);
            // Components are read where they lie; other readers and GPUs need them on their
            // own size's boundary, in the view and in the buffer.
            const std::uint64_t size = component_size(a.component);
            // Both tests are needed: for 4-byte components, a view at 2 with an accessor offset of
            // 2 adds up to an aligned 4, yet the offset within the view is not aligned.
            if (a.byte_offset % size != 0 || (d.views[a.view].byte_offset + a.byte_offset) % size)
                return invalid("accessor %zu is not aligned to its component size", i);
        }
        if (a.sparse) {
            const AccessorSparse& s = a.sparse_part;
            if (s.count == 0 || s.count > a.count)
                return invalid("accessor %zu has a sparse count of 0 or above its count", i);
            if (!unsigned_index_type(s.indices_component))
                return invalid("accessor %zu has sparse indices that are not unsigned", i);
            const std::uint64_t index_size = component_size(s.indices_component);
            // Sparse indices and values are packed, so their element size doubles as the stride
            // and the byteStride of their views is not used.
            if (!view_holds(d.views[s.indices_view], s.indices_offset, index_size, index_size,
                            s.count))
                return invalid("accessor %zu has sparse indices past their buffer view", i);
            if (!view_holds(d.views[s.values_view], s.values_offset, element, element, s.count))
                return invalid("accessor %zu has sparse values past their buffer view", i);
            const std::uint8_t* bytes = view_bytes(d, s.indices_view) + s.indices_offset;
            for (std::uint64_t k = 0; k < s.count; ++k) {
                std::uint64_t value = 0;
                // Copies 1, 2 or 4 bytes into the low end of a zeroed 64-bit number, which gives
                // the right value on a little-endian host. memcpy also copes with an unaligned
                // offset.
                std::memcpy(&value, bytes + k * index_size, index_size);
                if (value >= a.count)
                    return invalid("accessor %zu has a sparse index not below its count", i);
            }
        }
    }
    return {};
}

// Checks that the attributes and morph targets of a primitive agree in count and are aligned, and
// that its indices stay below that count. It subscripts accessors directly and reads index data,
// so it depends on the two earlier passes.
std::expected<void, Error> validate_primitives(const Document& d) {
    for (std::size_t m = 0; m < d.meshes.size(); ++m)
        for (std::size_t p = 0; p < d.meshes[m].primitives.size(); ++p) {
            const Primitive& primitive = d.meshes[m].primitives[p];
            if (primitive.mode > 6) return invalid("mesh %zu primitive %zu has mode above 6", m, p);
            std::uint64_t count = 0;
            bool first = true;
            bool same = true;
            // The first attribute sets the expected count and the others are held against it:
            // counts of 24, 24 and 20 clear `same`. Morph targets go through the same check, so
            // they must match the base attributes.
            const auto check = [&](const Attribute& attribute) {
                const std::uint64_t c = d.accessors[attribute.accessor].count;
                if (first) count = c;
                same = same && c == count;
                first = false;
            };
            for (const Attribute& a : primitive.attributes)
                check(a);
            for (const auto& target : primitive.targets)
                for (const Attribute& a : target)
                    check(a);
            if (!same)
                return invalid("mesh %zu primitive %zu has attributes of different counts", m, p);
            // Vertex elements start on 4-byte boundaries: their offset and stride (a packed
            // view's stride is the element size, so a 2-byte scalar needs a byteStride of 4).
            const auto aligned = [&](const Attribute& attribute) {
                const Accessor& a = d.accessors[attribute.accessor];
                // A packed vec3 of bytes has a stride of 3 and fails, while the same data with a
                // byteStride of 4 passes. Without a view there is no layout to check.
                return a.view == kNone || (a.byte_offset % 4 == 0 && element_stride(d, a) % 4 == 0);
            };
            bool all_aligned = true;
            for (const Attribute& a : primitive.attributes)
                all_aligned = all_aligned && aligned(a);
            for (const auto& target : primitive.targets)
                for (const Attribute& a : target)
                    all_aligned = all_aligned && aligned(a);
            if (!all_aligned)
                return invalid("mesh %zu primitive %zu has an attribute not aligned to 4 bytes", m,
                               p);
            // If `first` is still true the primitive has no attributes, so there is no vertex
            // count to compare indices with.
            if (primitive.indices == kNone || first) continue;
            const Accessor& indices = d.accessors[primitive.indices];
            // An index accessor with neither a view nor a sparse part reads as zeros, and 0 is
            // below the count because accessors of count 0 were already refused.
            if (indices.sparse || indices.view == kNone) continue;
            for (std::uint64_t k = 0; k < indices.count; ++k) {
                std::uint64_t value = 0;
                // read_index also fails for float components and negative values, so those are
                // reported under the same message.
                if (!read_index(d, indices, k, &value) || value >= count)
                    return invalid("mesh %zu primitive %zu has an index not below its count", m, p);
            }
        }
    return {};
}

// Makes sure that the nodes form trees: at most one parent each and no cycles. Child indices are
// used unchecked, which validate_indices has made possible.
std::expected<void, Error> validate_node_tree(const Document& d) {
    std::pmr::vector<std::uint32_t> parent(d.nodes.size(), kNone, d.memory);
    for (std::size_t i = 0; i < d.nodes.size(); ++i)
        for (const std::uint32_t child : d.nodes[i].children) {
            // The test does not look at who the parent is, so a node that lists the same child
            // twice is refused as well.
            if (parent[child] != kNone)
                return invalid("node %u is the child of two nodes", static_cast<unsigned>(child));
            parent[child] = static_cast<std::uint32_t>(i);
        }
    // With one parent each, a cycle is a walk up that comes back; no walk is longer than the
    // node count.
    for (std::size_t i = 0; i < d.nodes.size(); ++i) {
        std::uint32_t at = parent[i];
        for (std::size_t steps = 0; at != kNone; ++steps) {
            // Coming back to i finds a cycle that contains i. The step limit ends walks that enter
            // a cycle elsewhere: if node 0 hangs below 1, and 1 and 2 are each other's parents,
            // the walk from 0 goes 1, 2, 1, 2 and stops once steps exceeds 3.
            if (at == i || steps > d.nodes.size())
                return invalid("node %zu is its own ancestor", i);
            at = parent[at];
        }
    }
    return {};
}

// ---- Reading elements.

float component_float(const std::uint8_t* p, ComponentType type, bool normalized) {
    switch (type) {
        case ComponentType::i8: {
            const auto v = static_cast<std::int8_t>(p[0]);
            // The signed range has one more negative value than positive ones: -128 / 127 falls
            // just below -1 and is raised to -1, so -128 and -127 give the same result.
            return normalized ? std::fmax(static_cast<float>(v) / 127.0f, -1.0f)
                              : static_cast<float>(v);
        }
        case ComponentType::u8:
            return normalized ? static_cast<float>(p[0]) / 255.0f : static_cast<float>(p[0]);
        case ComponentType::i16: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? std::fmax(static_cast<float>(v) / 32767.0f, -1.0f)
                              : static_cast<float>(v);
        }
        case ComponentType::u16: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? static_cast<float>(v) / 65535.0f : static_cast<float>(v);
        }
        case ComponentType::u32: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            // Divides in double because a float cannot hold 4294967295 exactly.
            return normalized ? static_cast<float>(static_cast<double>(v) / 4294967295.0)
                              : static_cast<float>(v);
        }
        case ComponentType::f32: {
            float v;
            std::memcpy(&v, p, 4);
            // Floats are returned as stored; the normalized flag has no effect on them.
            return v;
        }
        case ComponentType::none:
            break;
    }
    return 0.0f;
}

// Byte offset of component `c` within an element: matrix columns start on 4-byte boundaries.
std::uint32_t component_offset(const Accessor& a, std::uint32_t c) {
    const std::uint32_t size = component_size(a.component);
    std::uint32_t rows = 0;
    if (a.type == AccessorType::mat2) rows = 2;
    if (a.type == AccessorType::mat3) rows = 3;
    if (a.type == AccessorType::mat4) rows = 4;
    if (rows == 0) return c * size;
    // Rounds a column up to a multiple of 4. A mat3 of 16-bit values has 6-byte columns padded to
    // 8, so component 8 is row 2 of column 2, at 2 * 8 + 2 * 2 = 20.
    const std::uint32_t column = (rows * size + 3) / 4 * 4;
    return c / rows * column + c % rows * size;
}

// Where element `index` lives: the sparse values when the index is substituted, else the view.
// Null when there is no view (zeros) and sets *missing when the bytes are not there.
const std::uint8_t* element_bytes(const Document& d, const Accessor& a, std::uint64_t index,
                                  bool* missing) {
    *missing = false;
    // The index is held against the accessor's count first, so an index past the end is missing
    // even when the view has more bytes.
    if (index >= a.count) {
        *missing = true;
        return nullptr;
    }
    const std::uint64_t element = element_size(a);
    // The read functions can be called on a document that was not validated, so the indices,
    // buffers and ranges of the sparse part are checked again before it is used.
    if (a.sparse) {
        const AccessorSparse& s = a.sparse_part;
        if (s.indices_view >= d.views.size() || s.values_view >= d.views.size()) {
            *missing = true;
            return nullptr;
        }
        const std::uint64_t index_size = component_size(s.indices_component);
        const BufferView& iv = d.views[s.indices_view];
        const BufferView& vv = d.views[s.values_view];
        if (index_size == 0 || iv.buffer >= d.buffers.size() || vv.buffer >= d.buffers.size() ||
            d.buffers[iv.buffer].data == nullptr || d.buffers[vv.buffer].data == nullptr ||
            !view_holds(iv, s.indices_offset, index_size, index_size, s.count) ||
            !view_holds(vv, s.values_offset, element, element, s.count)) {
            *missing = true;
            return nullptr;
        }
        const std::uint8_t* indices = view_bytes(d, s.indices_view) + s.indices_offset;
        // The last entry naming the index wins, as a later substitution overwrites an earlier.
        for (std::uint64_t k = s.count; k-- > 0;) {
            std::uint64_t value = 0;
            std::memcpy(&value, indices + k * index_size, index_size);
            if (value == index) return view_bytes(d, s.values_view) + s.values_offset + k * element;
        }
    }
    // Reached when no sparse entry names the index. Null with `missing` still false tells the
    // readers to supply zeros.
    if (a.view == kNone) return nullptr;
    if (a.view >= d.views.size()) {
        *missing = true;
        return nullptr;
    }
    const BufferView& view = d.views[a.view];
    const std::uint64_t stride = view.byte_stride != 0 ? view.byte_stride : element;
    // Passes index + 1 as the count, so only the elements up to the requested one have to fit. The
    // view is held against the real number of bytes in the buffer, not its declared length.
    if (view.buffer >= d.buffers.size() || d.buffers[view.buffer].data == nullptr ||
        view.byte_offset > d.buffers[view.buffer].size ||
        view.byte_length > d.buffers[view.buffer].size - view.byte_offset ||
        !view_holds(view, a.byte_offset, element, stride, index + 1)) {
        *missing = true;
        return nullptr;
    }
    return view_bytes(d, a.view) + a.byte_offset + index * stride;
}

}  // namespace

// Hands the same resource to the document's containers. The resource is kept as a plain pointer,
// so it must outlive the Document.
Document::Document(std::pmr::memory_resource* resource)
    : memory(resource),
      buffers(resource),
      views(resource),
      accessors(resource),
      meshes(resource),
      nodes(resource),
      materials(resource),
      textures(resource),
      images(resource),
      scenes(resource),
      extras_text(resource),
      loaded(resource) {}

// Returns 0 for an unknown component; callers use that as the sign that the type cannot be read.
std::uint32_t component_size(ComponentType type) {
    switch (type) {
        case ComponentType::i8:
        case ComponentType::u8:
            return 1;
        case ComponentType::i16:
        case ComponentType::u16:
            return 2;
        case ComponentType::u32:
        case ComponentType::f32:
            return 4;
        case ComponentType::none:
            break;
    }
    return 0;
}

// Gives the number of values per element, with matrices counted without column padding: a mat3 has
// 9. An unknown type gives 0.
std::uint32_t component_count(AccessorType type) {
    switch (type) {
        case AccessorType::scalar:
            return 1;
        case AccessorType::vec2:
            return 2;
        case AccessorType::vec3:
            return 3;
        case AccessorType::vec4:
            return 4;
        case AccessorType::mat2:
            return 4;
        case AccessorType::mat3:
            return 9;
        case AccessorType::mat4:
            return 16;
        case AccessorType::invalid:
            break;
    }
    return 0;
}

// Ends at the last component, so padding between matrix columns counts but none after the last
// one. A vec3 of floats gives 8 + 4 = 12, and a mat3 of 16-bit values gives 20 + 2 = 22. The
// result is 0 when the type or component is unknown.
std::uint32_t element_size(const Accessor& accessor) {
    const std::uint32_t count = component_count(accessor.type);
    if (count == 0 || component_size(accessor.component) == 0) return 0;
    return component_offset(accessor, count - 1) + component_size(accessor.component);
}

// Splits numbered names into kind and set: "TEXCOORD_12" gives texcoord with set 12. The set is 0
// for names without a number. An unknown name gives the kind invalid, which does not make the read
// fail here.
AttributeKind attribute_kind(std::string_view name, std::uint32_t* set) {
    *set = 0;
    if (name == "POSITION") return AttributeKind::position;
    if (name == "NORMAL") return AttributeKind::normal;
    if (name == "TANGENT") return AttributeKind::tangent;
    // Comes before the prefix table, so a name that starts with an underscore is custom whatever
    // follows.
    if (name.starts_with("_")) return AttributeKind::custom;
    struct Prefix {
        std::string_view text;
        AttributeKind kind;
    };
    static constexpr Prefix prefixes[] = {{"TEXCOORD_", AttributeKind::texcoord},
                                          {"COLOR_", AttributeKind::color},
                                          {"JOINTS_", AttributeKind::joints},
                                          {"WEIGHTS_", AttributeKind::weights}};
    for (const Prefix& prefix : prefixes) {
        if (!name.starts_with(prefix.text)) continue;
        const std::string_view digits = name.substr(prefix.text.size());
        // Nine digits reach at most 999999999, which fits in 32 bits, so the sum below cannot
        // overflow.
        if (digits.empty() || digits.size() > 9) return AttributeKind::invalid;
        std::uint32_t value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return AttributeKind::invalid;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        *set = value;
        return prefix.kind;
    }
    return AttributeKind::invalid;
}

// Builds the Document from JSON text or a GLB. Buffers with a URI are left for
// load_buffers_from_files, and nothing is range-checked until validate runs.
std::expected<Document, Error> parse(std::string_view bytes, std::pmr::memory_resource* memory) {
    try {
        Document document(memory);
        std::string_view json = bytes;
        Container container;
        // The four magic bytes decide the format; anything else is handed to the JSON parser as it
        // is.
        if (bytes.size() >= 4 && bytes.substr(0, 4) == "glTF") {
            auto read = read_container(bytes);
            if (!read) return std::unexpected(read.error());
            container = *read;
            json = container.json;
            document.glb = true;
        }
        // Repeated keys are kept by the parser because some places allow them; read_document then
        // refuses them elsewhere.
        drav_json::ReadOptions options(drav_json::DuplicateKeys::keep_all);
        options.memory = memory;
        auto tree = drav_json::parse(json, options);
        if (!tree) {
            if (tree.error().kind == drav_json::ReadErrorKind::budget)
                return fail(ErrorKind::budget, "%s", "");
            return fail(ErrorKind::parse, "the JSON text is malformed (%.*s at byte %zu)",
                        static_cast<int>(drav_json::to_string(tree.error().kind).size()),
                        drav_json::to_string(tree.error().kind).data(), tree.error().offset);
        }
        if (auto read = read_document(tree->root(), document); !read)
            return std::unexpected(read.error());
        // A GLB's first buffer without a URI is its BIN chunk.
        for (std::size_t i = 0; i < document.buffers.size(); ++i) {
            Buffer& buffer = document.buffers[i];
            if (buffer.has_uri) continue;
            // Only buffer 0 of a GLB may lack a URI, and the BIN chunk must be at least as long as
            // its byteLength. A longer chunk is accepted, which leaves room for padding.
            if (!document.glb || i != 0 || !container.has_bin ||
                container.bin_size < buffer.byte_length)
                return fail(ErrorKind::buffers, "buffer %zu has no URI and no BIN chunk to hold it",
                            i);
            // Points into the caller's bytes without copying them.
            buffer.data = container.bin;
            buffer.size = container.bin_size;
        }
        return document;
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::budget, "%s", "");
    }
}

std::expected<void, Error> load_buffers_from_files(Document& document, std::string_view folder) {
    try {
        // Reserving room for all buffers keeps `loaded` from growing, and so from moving its
        // entries, during the loop.
        document.loaded.reserve(document.buffers.size());
        for (std::size_t i = 0; i < document.buffers.size(); ++i) {
            if (!document.buffers[i].has_uri) continue;
            // The first failure ends the loop; buffers loaded before it keep their bytes.
            if (auto loaded = load_one_buffer(document, i, folder); !loaded) return loaded;
        }
        return {};
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::budget, "%s", "");
    }
}

// The order matters: references are checked first because the later passes subscript with them,
// then views and accessors because the primitive pass reads index data through them. The first
// error is returned.
std::expected<void, Error> validate(const Document& document) {
    try {
        if (auto step = validate_indices(document); !step) return step;
        if (auto step = validate_views_and_accessors(document); !step) return step;
        if (auto step = validate_primitives(document); !step) return step;
        return validate_node_tree(document);
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::budget, "%s", "");
    }
}

// Reads one element as floats, with matrix components in stored column order and without padding.
// `out` must have room for the whole element, so a mat4 needs an out_count of 16. On failure
// nothing is written, and entries beyond the element's components are left alone.
bool read_float(const Document& document, const Accessor& accessor, std::uint64_t index, float* out,
                std::uint32_t out_count) {
    const std::uint32_t count = component_count(accessor.type);
    if (count == 0 || out_count < count || component_size(accessor.component) == 0) return false;
    bool missing = false;
    const std::uint8_t* bytes = element_bytes(document, accessor, index, &missing);
    if (missing) return false;
    for (std::uint32_t c = 0; c < count; ++c)
        out[c] = bytes == nullptr ? 0.0f
                                  : component_float(bytes + component_offset(accessor, c),
                                                    accessor.component, accessor.normalized);
    return true;
}

// Reads the first component of an element as an unsigned number. Signed types are accepted as long
// as the value is not negative, and floats are refused. On failure `out` holds 0, so the result
// must be checked to tell that from a real 0.
bool read_index(const Document& document, const Accessor& accessor, std::uint64_t index,
                std::uint64_t* out) {
    *out = 0;
    if (component_count(accessor.type) == 0) return false;
    bool missing = false;
    const std::uint8_t* bytes = element_bytes(document, accessor, index, &missing);
    if (missing) return false;
    // No bytes but nothing missing means the element reads as zero, which `out` already holds.
    if (bytes == nullptr) return true;
    switch (accessor.component) {
        case ComponentType::u8:
            *out = bytes[0];
            return true;
        case ComponentType::u16: {
            std::uint16_t v;
            std::memcpy(&v, bytes, 2);
            *out = v;
            return true;
        }
        case ComponentType::u32: {
            std::uint32_t v;
            std::memcpy(&v, bytes, 4);
            *out = v;
            return true;
        }
        case ComponentType::i8: {
            const auto v = static_cast<std::int8_t>(bytes[0]);
            if (v < 0) return false;
            *out = static_cast<std::uint64_t>(v);
            return true;
        }
        case ComponentType::i16: {
            std::int16_t v;
            std::memcpy(&v, bytes, 2);
            if (v < 0) return false;
            *out = static_cast<std::uint64_t>(v);
            return true;
        }
        case ComponentType::f32:
        case ComponentType::none:
            break;
    }
    return false;
}

}  // namespace drav_native::gltf
