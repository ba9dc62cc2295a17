/*
 * Builds a model and everything derived from it inside one fixed-size memory block, then hands out
 * read-only copies of the results. The block starts with the ModelPreparation header; the GLB
 * copy, parsed document, vertices, bounds, pixels and mip chains are bump-allocated behind it. The
 * document stage parses and binds buffers and images. The model stage runs on top of it and sets
 * complete, which most accessors demand. The compiled path runs the model stage and then swaps in
 * ready-made texture chains. A stage that fails destroys the block and returns a code separating
 * bad input from an exhausted budget.
 */
#include "model/model_preparation.h"

#include "image/texture_mip_chain.h"
#include "model/gltf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory_resource>
#include <new>

namespace drav_native {

namespace {

// Blocks start at multiples of this, counted from the header. The header itself is allocated with
// the same alignment, so offsets and addresses agree.
constexpr std::uint64_t kAlignment = 16;
// Indexed by texture slot: base colour, normal, metallic-roughness, emissive. Slots 0 and 3 have
// equal profiles, which is what lets them share one mip chain. kSlotDefaults, the slots array in
// prepare_material and imageIndices use the same order, so a reorder must touch all of them.
constexpr std::uint32_t kSlotProfiles[4] = {1, 2, 3, 1};
constexpr const std::uint8_t* kSlotDefaults[4] = {
    onePixelDiffuseImage, onePixelNormalMap, onePixelMetallicRoughnessMap, onePixelEmissiveMap};

// The document's memory: the preparation's budget. Running out throws std::bad_alloc, as the
// JSON reader and the pmr containers expect; releases cost nothing.
class BudgetResource final : public std::pmr::memory_resource {
  public:
    // The resource borrows the preparation and lives inside its block, so it must not be used once
    // the block is gone.
    explicit BudgetResource(ModelPreparation* preparation) : preparation_(preparation) {}

  private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        // An alignment above 16 cannot be promised by the bump allocator, so it ends in bad_alloc
        // too, but without setting the exhausted flag.
        void* block = alignment <= kAlignment ? allocatePreparation(preparation_, bytes) : nullptr;
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    // Identity is the only equality: pmr containers may take over each other's memory when their
    // resources compare equal, which would be wrong across two blocks.
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    ModelPreparation* preparation_;
};

// Adapts allocatePreparation to the callback form that the metadata readers and the mip builder
// take. The context must be the ModelPreparation. On a full block it yields null and leaves
// exhausted set, which is how the callers later tell a lack of budget from bad data.
void* budget_block(void* context, std::uint64_t size) {
    return allocatePreparation(static_cast<ModelPreparation*>(context), size);
}

// Does nothing because a bump block cannot give back a single allocation; space returns through a
// rewind or when the block is destroyed.
void budget_release(void*, void*) {}

// Returns raw, uninitialised memory and runs no constructors, so callers must write or clear each
// element before reading it. The division refuses a count whose byte size would wrap 64 bits and
// then allocate too little.
template <class T>
T* allocate_array(ModelPreparation* p, std::uint64_t count) {
    if (count > UINT64_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(allocatePreparation(p, count * sizeof(T)));
}

// Accepts null, so accessors can test the pointer and the stage at once. A block from the document
// stage alone has complete at 0 and counts as unfinished.
bool preparation_complete(const ModelPreparation* p) {
    return p != nullptr && p->complete == 1;
}

// Shared refusal path of the accessors: the result is zeroed so that a caller ignoring the code
// reads null pointers and zero counts instead of stale data. A null out is tolerated and gives the
// same code.
template <class T>
std::uint32_t refuse(T* out) {
    if (out != nullptr) std::memset(static_cast<void*>(out), 0, sizeof(T));
    return kPreparationInvalid;
}

// The first attribute of a kind with set 0.
const gltf::Attribute* first_of_set0(const gltf::Primitive& p, gltf::AttributeKind kind) {
    for (const gltf::Attribute& a : p.attributes)
        if (a.kind == kind && a.set == 0) return &a;
    return nullptr;
}

// Matches the full name exactly and takes the first hit, so a later duplicate is ignored.
// prepareModelMorph does its own search because it has to refuse duplicates.
const gltf::Attribute* first_named_attribute(const gltf::Primitive& p, std::string_view name) {
    for (const gltf::Attribute& a : p.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

// Checks the caller's list before any memory is spent. An empty list may have a null pointer;
// otherwise each entry needs a name within the length limit, without zero bytes, and a non-empty
// payload. Two entries with the same name are refused, since binding takes the first match and the
// second would be silently lost. The pairwise comparison stays affordable because the count is
// capped first.
bool valid_dependencies(const PreparationDependency* dependencies, std::uint64_t count) {
    if (count > kMaxPreparationDependencies) return false;
    if (count != 0 && dependencies == nullptr) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const PreparationDependency& d = dependencies[i];
        if (d.uri == nullptr || d.uri_length == 0 || d.uri_length > kMaxPreparationDependencyName ||
            d.bytes == nullptr || d.byte_length == 0)
            return false;
        if (std::memchr(d.uri, 0, d.uri_length) != nullptr) return false;
        for (std::uint64_t j = 0; j < i; ++j)
            if (dependencies[j].uri_length == d.uri_length &&
                std::memcmp(dependencies[j].uri, d.uri, d.uri_length) == 0)
                return false;
    }
    return true;
}

// With first set, the point seeds both corners and their old contents are not read, so
// uninitialised arrays are fine. Otherwise the box only grows: min (0,0,0) and max (1,1,1) widened
// by (2,-1,0.5) become min (0,-1,0) and max (2,1,1).
void widen_bounds(float* min, float* max, const float* p, bool first) {
    for (int i = 0; i < 3; ++i) {
        min[i] = first ? p[i] : std::min(min[i], p[i]);
        max[i] = first ? p[i] : std::max(max[i], p[i]);
    }
}

// Ends the block and passes the code through, so that a failing stage can do both in one return.
// The pointer is dead afterwards. Callers may still choose the code from p->exhausted, because
// arguments are evaluated before the block is destroyed.
std::uint32_t preparation_failure(ModelPreparation* p, std::uint32_t code) {
    destroyModelPreparation(p);
    return code;
}

// Fills the output with defaults first and overrides them from the material if the primitive has
// one. An image index of -1 means the slot has no image, which prepareModelTextures answers with a
// one-pixel default. Texture and material indices are used without a range check here, so the
// document must already have passed gltf::validate.
std::uint32_t prepare_material(ModelPreparation* p, const gltf::Primitive& primitive,
                               std::uint32_t profile, PreparedMaterial* out) {
    const gltf::Document& d = *p->document;
    *out = PreparedMaterial{};
    out->durovCutoff = 0.5f;
    for (std::int32_t& index : out->imageIndices)
        index = -1;
    const gltf::Material* material =
        primitive.material != gltf::kNone ? &d.materials[primitive.material] : nullptr;
    readModelMaterialData(material, profile, &out->material);
    // Treats the start of the material data as twelve consecutive floats. Moving other fields into
    // that range, or floats out of it, changes what this finiteness check covers.
    const float* floats = reinterpret_cast<const float*>(&out->material);
    for (int i = 0; i < 12; ++i)
        if (!std::isfinite(floats[i])) return kPreparationInvalid;
    // A primitive without a material is valid: it keeps cutoff 0.5, mode 0, single-sided and no
    // images, plus whatever readModelMaterialData gives for null.
    if (material == nullptr) return kPreparationOk;
    if (material->alpha_mode > 2 || !std::isfinite(material->alpha_cutoff))
        return kPreparationInvalid;
    out->durovMode = material->alpha_mode;
    out->durovCutoff = material->alpha_cutoff;
    out->doubleSided = material->double_sided ? 1 : 0;
    const gltf::TextureReference* slots[4] = {
        &material->base_color_texture, &material->normal_texture,
        &material->metallic_roughness_texture, &material->emissive_texture};
    for (int slot = 0; slot < 4; ++slot) {
        // An unused slot keeps -1, while a texture that is referenced but names no image fails the
        // whole material.
        if (slots[slot]->texture == gltf::kNone) continue;
        const std::uint32_t image = d.textures[slots[slot]->texture].source;
        // The upper limit is the largest signed 32-bit value. A bigger index would turn negative
        // in the cast below and read as "no image".
        if (image == gltf::kNone || image >= d.images.size() || image > 2147483647u)
            return kPreparationInvalid;
        out->imageIndices[slot] = static_cast<std::int32_t>(image);
    }
    return kPreparationOk;
}

}  // namespace

// ---- The budget.

void* allocateModelPreparationBytes(ModelPreparation* p, std::uint64_t size) {
    // A null preparation gives null rather than a crash, so wrappers need no test of their own
    // before calling.
    if (p == nullptr) return nullptr;
    const std::uint64_t start = (p->used + kAlignment - 1) / kAlignment * kAlignment;
    // The first test catches the rounding wrapping past 64 bits. Comparing size with the space
    // left, instead of adding it to start, keeps a huge size from wrapping and passing. With
    // capacity 100 and start 96, a size of 4 fits and 5 does not.
    if (start < p->used || start > p->capacity || size > p->capacity - start) return nullptr;
    p->used = start + size;
    return reinterpret_cast<std::uint8_t*>(p) + start;
}

// Same allocation, but a failure is remembered in exhausted. The flag is sticky, so a caller that
// wants to judge one step by it must clear it before that step.
void* allocatePreparation(ModelPreparation* p, std::uint64_t size) {
    void* block = allocateModelPreparationBytes(p, size);
    if (block == nullptr && p != nullptr) p->exhausted = 1;
    return block;
}

// Drops everything allocated since the mark, so no pointer handed out after it may be kept. A mark
// beyond used is ignored, as it would expose bytes that were not allocated. The exhausted flag is
// not changed.
void rewindModelPreparation(ModelPreparation* p, std::uint64_t mark) {
    if (p != nullptr && mark <= p->used) p->used = mark;
}

// Single allocations have no size record to release by, so this is deliberately empty.
void freePreparationAllocation(ModelPreparation*, void*) {}

std::uint64_t modelPreparationCapacity(const ModelPreparation* p) {
    return p != nullptr ? p->capacity : 0;
}

std::uint64_t modelPreparationUsed(const ModelPreparation* p) {
    return p != nullptr ? p->used : 0;
}

// Makes one aligned block and clears only the header, so all counts, pointers, the texture slots
// and the bounds start at zero while the space behind stays uninitialised. The header's own bytes
// count as used, so capacity is the size of the whole block, not of the payload.
ModelPreparation* create_model_preparation_block(std::uint64_t capacity) {
    if (capacity < kModelPreparationHeaderBytes) return nullptr;
    void* block = ::operator new (static_cast<std::size_t>(capacity), std::align_val_t{kAlignment},
                                  std::nothrow);
    if (block == nullptr) return nullptr;
    auto* p = static_cast<ModelPreparation*>(block);
    std::memset(p, 0, kModelPreparationHeaderBytes);
    p->capacity = capacity;
    p->used = kModelPreparationHeaderBytes;
    return p;
}

// The document is destroyed before its memory goes, and the delete names the same alignment as the
// allocation, as C++ requires. Pointers obtained through the accessors into this block end here
// too.
void destroyModelPreparation(ModelPreparation* p) {
    if (p == nullptr) return;
    // Every byte the document holds lies in the block: ending it frees nothing by itself.
    if (p->document != nullptr) std::destroy_at(p->document);
    ::operator delete (static_cast<void*>(p), std::align_val_t{kAlignment});
}

// Clears whichever outputs it was given before returning its fixed non-zero code, so that a caller
// overlooking the result finds an empty buffer and not a stale pointer.
int denyPreparationRead(void*, const char*, std::uint64_t* size, void** data) {
    if (size != nullptr) *size = 0;
    if (data != nullptr) *data = nullptr;
    return 7;
}

// An absent accessor counts as success and leaves out untouched, which is how optional attributes
// keep the defaults the caller wrote. The element is read whole into a buffer of 16 floats, room
// for a 4 x 4 matrix, and the first count values are copied. Too few components or a NaN or
// infinity fails; values before the bad one have then already been written.
bool preparationReadFloats(const gltf::Document& d, const gltf::Accessor* accessor,
                           std::uint64_t index, float* out, std::uint32_t count) {
    if (accessor == nullptr) return true;
    float values[16];
    if (!gltf::read_float(d, *accessor, index, values, 16)) return false;
    if (gltf::component_count(accessor->type) < count) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
        out[i] = values[i];
    }
    return true;
}

// ---- The document stage.

std::uint32_t preparationBindDependency(ModelPreparation* p, std::string_view uri,
                                        const PreparationDependency* dependencies,
                                        std::uint64_t count, const std::uint8_t** copies,
                                        ImageSource* out) {
    for (std::uint64_t i = 0; i < count; ++i) {
        const PreparationDependency& d = dependencies[i];
        if (d.uri_length != uri.size() || std::memcmp(d.uri, uri.data(), uri.size()) != 0) continue;
        if (copies[i] == nullptr) {
            auto* copy = static_cast<std::uint8_t*>(allocatePreparation(p, d.byte_length));
            if (copy == nullptr) return kPreparationExhausted;
            std::memcpy(copy, d.bytes, d.byte_length);
            copies[i] = copy;
        }
        *out = ImageSource{copies[i], d.byte_length};
        return kPreparationOk;
    }
    return kPreparationMissingDependency;
}

// Produces a block holding a validated document and one ImageSource per image. The order matters:
// the GLB is copied, parsed, its external buffers are bound, and only then is it validated, since
// validation needs the buffer data in place. On failure out stays null. Success here does not set
// complete, so only the image source and document accessors give data for such a block.
std::uint32_t prepareModelDocumentWithDependencies(const std::uint8_t* glb, std::uint64_t glbLength,
                                                   const PreparationDependency* dependencies,
                                                   std::uint64_t dependencyCount,
                                                   std::uint64_t capacity, ModelPreparation** out) {
    if (out == nullptr) return kPreparationInvalid;
    *out = nullptr;
    if (glb == nullptr || glbLength == 0 || !valid_dependencies(dependencies, dependencyCount))
        return kPreparationInvalid;
    // The header is compared first so that the subtraction cannot wrap, and subtracting avoids a
    // sum that a huge glbLength could overflow.
    if (capacity < kModelPreparationHeaderBytes ||
        capacity - kModelPreparationHeaderBytes < glbLength)
        return kPreparationExhausted;
    ModelPreparation* p = create_model_preparation_block(capacity);
    if (p == nullptr) return kPreparationExhausted;
    auto* copy = reinterpret_cast<std::uint8_t*>(p) + kModelPreparationHeaderBytes;
    // Parsing works on this copy, so what the document refers to lives as long as the block and
    // the caller may release its own bytes afterwards.
    std::memcpy(copy, glb, glbLength);
    p->used = kModelPreparationHeaderBytes + glbLength;
    const std::string_view bytes(reinterpret_cast<const char*>(copy), glbLength);
    // Only binary documents: a text document would need files the preparation never reads.
    if (!bytes.starts_with("glTF")) return preparation_failure(p, kPreparationInvalid);

    // The document's containers keep a pointer to the resource, so the resource is placed in the
    // same block and shares its lifetime.
    void* resource_block = allocatePreparation(p, sizeof(BudgetResource));
    void* document_block = allocatePreparation(p, sizeof(gltf::Document));
    if (resource_block == nullptr || document_block == nullptr)
        return preparation_failure(p, kPreparationExhausted);
    auto* resource = new (resource_block) BudgetResource(p);
    // Cleared so that the flag, read after parsing, speaks of the parse alone. The parser may
    // report a budget error itself or merely leave the flag set; both become the exhausted code.
    p->exhausted = 0;
    {
        auto parsed = gltf::parse(bytes, resource);
        if (!parsed)
            return preparation_failure(
                p, parsed.error().kind == gltf::ErrorKind::budget || p->exhausted
                       ? kPreparationExhausted
                       : kPreparationInvalid);
        if (p->exhausted) return preparation_failure(p, kPreparationExhausted);
        try {
            // The move can itself allocate from the block, so bad_alloc is turned into a result
            // code here instead of leaving the function. Setting p->document also makes
            // destroyModelPreparation run the document's destructor.
            p->document = new (document_block) gltf::Document(std::move(*parsed));
        } catch (const std::bad_alloc&) {
            return preparation_failure(p, kPreparationExhausted);
        }
    }
    gltf::Document& d = *p->document;

    const std::uint8_t** copies = nullptr;
    if (dependencyCount != 0) {
        copies = allocate_array<const std::uint8_t*>(p, dependencyCount);
        if (copies == nullptr) return preparation_failure(p, kPreparationExhausted);
        // A null entry means "not copied yet" to preparationBindDependency, so the raw memory must
        // be cleared.
        std::memset(static_cast<void*>(copies), 0, dependencyCount * sizeof(*copies));
    }
    for (gltf::Buffer& buffer : d.buffers) {
        if (!buffer.has_uri) continue;
        ImageSource bound{};
        const std::uint32_t result =
            preparationBindDependency(p, buffer.uri, dependencies, dependencyCount, copies, &bound);
        if (result != kPreparationOk) return preparation_failure(p, result);
        // The lengths must be equal: a file longer than the declared byte length is refused just
        // like a shorter one.
        if (bound.length != buffer.byte_length) return preparation_failure(p, kPreparationInvalid);
        buffer.data = bound.bytes;
        buffer.size = bound.length;
    }
    // Catches buffers that neither have a URI nor got data from the GLB. Only a buffer of length
    // zero may stay without data.
    for (const gltf::Buffer& buffer : d.buffers)
        if (buffer.byte_length != 0 && buffer.data == nullptr)
            return preparation_failure(p, kPreparationInvalid);
    p->exhausted = 0;
    if (auto valid = gltf::validate(d); !valid)
        return preparation_failure(p, valid.error().kind == gltf::ErrorKind::budget
                                          ? kPreparationExhausted
                                          : kPreparationInvalid);
    if (d.images.size() >= (std::uint64_t{1} << 60))
        return preparation_failure(p, kPreparationExhausted);
    if (!d.images.empty()) {
        p->imageSources = allocate_array<ImageSource>(p, d.images.size());
        if (p->imageSources == nullptr) return preparation_failure(p, kPreparationExhausted);
    }
    // Each image must come from exactly one place, a URI or a buffer view; having both or neither
    // is invalid. View and buffer indices are not checked again, so this loop must stay after
    // gltf::validate.
    for (std::size_t i = 0; i < d.images.size(); ++i) {
        const gltf::Image& image = d.images[i];
        ImageSource& source = p->imageSources[i];
        if (image.has_uri) {
            if (image.view != gltf::kNone) return preparation_failure(p, kPreparationInvalid);
            const std::uint32_t result = preparationBindDependency(
                p, image.uri, dependencies, dependencyCount, copies, &source);
            if (result != kPreparationOk) return preparation_failure(p, result);
            continue;
        }
        if (image.view == gltf::kNone || d.views[image.view].byte_length == 0)
            return preparation_failure(p, kPreparationInvalid);
        const gltf::BufferView& view = d.views[image.view];
        // An embedded image is not copied: the source points into the buffer's data at the view's
        // offset.
        source = ImageSource{d.buffers[view.buffer].data + view.byte_offset, view.byte_length};
    }
    *out = p;
    return kPreparationOk;
}

// With no dependencies given, a document that names an external buffer or image fails with the
// missing-dependency code.
std::uint32_t prepareModelDocument(const std::uint8_t* glb, std::uint64_t glbLength,
                                   std::uint64_t capacity, ModelPreparation** out) {
    return prepareModelDocumentWithDependencies(glb, glbLength, nullptr, 0, capacity, out);
}

// ---- Geometry.

std::uint32_t prepareModelGeometry(ModelPreparation* p, std::uint32_t meshIndex,
                                   std::uint32_t primitiveIndex, const char* colorName,
                                   PreparedGeometry* out) {
    const std::uint64_t mark = p->used;
    const gltf::Document& d = *p->document;
    const auto invalid = [&] {
        rewindModelPreparation(p, mark);
        return kPreparationInvalid;
    };
    if (meshIndex >= d.meshes.size() || primitiveIndex >= d.meshes[meshIndex].primitives.size())
        return invalid();
    const gltf::Primitive& primitive = d.meshes[meshIndex].primitives[primitiveIndex];
    if (primitive.attributes.empty()) return invalid();
    const auto accessor_of = [&](const gltf::Attribute* a) -> const gltf::Accessor* {
        return a != nullptr ? &d.accessors[a->accessor] : nullptr;
    };
    const gltf::Accessor* position =
        accessor_of(first_of_set0(primitive, gltf::AttributeKind::position));
    const gltf::Accessor* normal =
        accessor_of(first_of_set0(primitive, gltf::AttributeKind::normal));
    const gltf::Accessor* texcoord =
        accessor_of(first_of_set0(primitive, gltf::AttributeKind::texcoord));
    const gltf::Accessor* tangent =
        accessor_of(first_of_set0(primitive, gltf::AttributeKind::tangent));
    const gltf::Accessor* color = nullptr;
    // A named colour attribute is mandatory, unlike the default one from set 0, which may be
    // missing.
    if (colorName != nullptr) {
        color = accessor_of(first_named_attribute(primitive, colorName));
        if (color == nullptr) return invalid();
    } else {
        color = accessor_of(first_of_set0(primitive, gltf::AttributeKind::color));
    }
    // Positions, normals and indices are required, and mode 4 is glTF's triangle list. Texture
    // coordinates, tangents and colours are optional.
    if (primitive.indices == gltf::kNone || position == nullptr || normal == nullptr ||
        primitive.mode != 4)
        return invalid();
    const gltf::Accessor& indices = d.accessors[primitive.indices];
    const std::uint64_t vertexCount = position->count;
    const bool index_type = indices.component == gltf::ComponentType::u8 ||
                            indices.component == gltf::ComponentType::u16 ||
                            indices.component == gltf::ComponentType::u32;
    // Every attribute present must have one element per position, or the vertex loop would pair
    // unrelated data. The index count must be whole triangles, so 3000 passes and 3001 does not.
    // Both counts are kept within 32 bits, which also keeps the byte sizes computed below from
    // wrapping.
    if (position->type != gltf::AccessorType::vec3 || vertexCount < 1 ||
        vertexCount > 0xFFFFFFFFull || indices.sparse || indices.view == gltf::kNone ||
        indices.normalized || indices.type != gltf::AccessorType::scalar || !index_type ||
        indices.count < 1 || indices.count > 0xFFFFFFFFull || indices.count % 3 != 0 ||
        normal->type != gltf::AccessorType::vec3 || normal->count != vertexCount ||
        (texcoord != nullptr &&
         (texcoord->type != gltf::AccessorType::vec2 || texcoord->count != vertexCount)) ||
        (tangent != nullptr &&
         (tangent->type != gltf::AccessorType::vec4 || tangent->count != vertexCount)) ||
        (color != nullptr &&
         ((color->type != gltf::AccessorType::vec3 && color->type != gltf::AccessorType::vec4) ||
          color->count != vertexCount)))
        return invalid();
    auto* vertices = static_cast<ModelVertex*>(
        allocateModelPreparationBytes(p, vertexCount * sizeof(ModelVertex)));
    auto* index_data = static_cast<std::uint32_t*>(
        allocateModelPreparationBytes(p, indices.count * sizeof(std::uint32_t)));
    // Either allocation may have failed while the other succeeded, so the rewind comes first. The
    // flag is set by hand because the plain allocator does not touch it.
    if (vertices == nullptr || index_data == nullptr) {
        rewindModelPreparation(p, mark);
        p->exhausted = 1;
        return kPreparationExhausted;
    }
    // A three-component colour fills three values and leaves the fourth at its default of 0.
    // Without a colour the count has no effect, as the read returns at once.
    const std::uint32_t color_count =
        color != nullptr && color->type == gltf::AccessorType::vec3 ? 3 : 4;
    for (std::uint64_t v = 0; v < vertexCount; ++v) {
        ModelVertex& vertex = vertices[v];
        // These defaults are what a missing attribute leaves behind: texture coordinate (0,0),
        // tangent (1,0,0,1) and colour (0,0,0,0).
        vertex = ModelVertex{{0, 0, 0}, {0, 0, 0}, {0, 0}, {1, 0, 0, 1}, {0, 0, 0, 0}};
        if (!preparationReadFloats(d, position, v, vertex.position, 3) ||
            !preparationReadFloats(d, normal, v, vertex.normal, 3) ||
            !preparationReadFloats(d, texcoord, v, vertex.texcoord, 2) ||
            !preparationReadFloats(d, tangent, v, vertex.tangent, 4) ||
            !preparationReadFloats(d, color, v, vertex.color, color_count))
            return invalid();
    }
    for (std::uint64_t i = 0; i < indices.count; ++i) {
        std::uint64_t value = 0;
        // Each index must name an existing vertex. Later code relies on this when it looks up
        // vertices through the indices.
        if (!gltf::read_index(d, indices, i, &value) || value >= vertexCount) return invalid();
        index_data[i] = static_cast<std::uint32_t>(value);
    }
    if (const gltf::Attribute* emissive =
            first_named_attribute(primitive, "_DRAV_EMISSIVE_GROUP")) {
        // Wraps the new arrays with empty cluster and range lists, the form the emissive helper
        // takes. The wrapper is temporary, so only changes made in the arrays themselves survive
        // it.
        ModelGeometryMetadata g{vertices, vertexCount, index_data, indices.count,
                                nullptr,  0,           nullptr,    0};
        if (!apply_model_emissive_groups(d, &g, d.accessors[emissive->accessor])) return invalid();
    }
    *out = PreparedGeometry{vertices, vertexCount, index_data, indices.count};
    return kPreparationOk;
}

// ---- Morph.

std::uint32_t prepareModelMorph(ModelPreparation* p, std::uint32_t meshIndex,
                                std::uint32_t primitiveIndex, const PreparedGeometry& geometry,
                                const ModelGeometryMetadata& metadata) {
    const gltf::Document& d = *p->document;
    const gltf::Primitive& primitive = d.meshes[meshIndex].primitives[primitiveIndex];
    const gltf::Attribute* attribute = nullptr;
    for (const gltf::Attribute& a : primitive.attributes) {
        // No such attribute is a success that leaves p->morph zeroed. Two of them are refused,
        // since it would be unclear which one applies.
        if (a.name != "_DRAV_MORPH_NODE") continue;
        if (attribute != nullptr) return kPreparationInvalid;
        attribute = &a;
    }
    if (attribute == nullptr) return kPreparationOk;
    const gltf::Accessor& a = d.accessors[attribute->accessor];
    // The accessor has to be four plain bytes per vertex, starting right behind the fixed header
    // in its view. That fixed layout is what allows the loop below to read the vertex words
    // straight from the blob.
    if (a.type != gltf::AccessorType::vec4 || a.component != gltf::ComponentType::u8 ||
        a.normalized || a.sparse || a.byte_offset != kModelMorphFixedHeaderBytes ||
        a.count != geometry.vertexCount || a.extension_count != 0 || a.view == gltf::kNone)
        return kPreparationInvalid;
    const gltf::BufferView& view = d.views[a.view];
    const gltf::Buffer& buffer = d.buffers[view.buffer];
    // The whole view is handed over as one blob, so it must be tightly packed, uncompressed,
    // 16-byte aligned in its buffer and fully inside it. Subtracting the offset only after testing
    // it keeps the range check from wrapping.
    if (view.byte_stride != 0 || view.byte_offset % 16 != 0 || view.meshopt ||
        view.extension_count != 0 || buffer.data == nullptr || view.byte_offset > buffer.size ||
        view.byte_length > buffer.size - view.byte_offset)
        return kPreparationInvalid;
    ModelMorph morph{};
    if (!decodeModelMorph(buffer.data + view.byte_offset, view.byte_length, geometry.vertices,
                          geometry.vertexCount, &morph))
        return kPreparationInvalid;
    const bool scratch_needed =
        metadata.visibilityClusterCount != 0 || metadata.componentRangeCount != 0;
    // The boxes are scratch: six floats per vertex, so 1000 vertices take 24000 bytes until the
    // rewind. Anything that should outlive this function must not be allocated after the mark.
    // Without clusters or ranges no boxes are needed, and only the render bounds are widened.
    const std::uint64_t mark = p->used;
    float* boxes = nullptr;
    if (scratch_needed) {
        boxes = static_cast<float*>(
            allocateModelPreparationBytes(p, geometry.vertexCount * 6 * sizeof(float)));
        if (boxes == nullptr) return kPreparationExhausted;
    }
    for (std::uint64_t v = 0; v < geometry.vertexCount; ++v) {
        std::uint32_t word;
        // Vertex 5 has its word 20 bytes behind the fixed header. memcpy reads it without assuming
        // anything about alignment.
        std::memcpy(&word, morph.blob + kModelMorphFixedHeaderBytes + 4 * v, 4);
        ModelMorphNode node = model_morph_node(morph, word);
        float box[6];
        // The vertex's own node seeds the box, with min in the first three floats and max in the
        // last three; each ancestor up to the root link then widens it.
        widen_bounds(box, box + 3, node.pivot, true);
        // Validation bounded every chain by the header's depth.
        while (node.link != kModelMorphRoot) {
            node = model_morph_node(morph, node.parent);
            widen_bounds(box, box + 3, node.pivot, false);
        }
        // Adding both corners of a box as points widens the target by the whole box.
        widen_bounds(p->renderBounds, p->renderBounds + 3, box, false);
        widen_bounds(p->renderBounds, p->renderBounds + 3, box + 3, false);
        if (boxes != nullptr) std::memcpy(boxes + 6 * v, box, sizeof(box));
    }
    // Widens one index range's bounds by the boxes of the vertices it uses. The sum is done in 64
    // bits because a first index of 0xFFFFFFFF plus a count of 2 would wrap to 1 in 32 bits and
    // pass the test.
    const auto widen_span = [&](std::uint32_t first, std::uint32_t count, float* min, float* max) {
        if (std::uint64_t{first} + count > geometry.indexCount) return false;
        for (std::uint64_t i = first; i < std::uint64_t{first} + count; ++i) {
            const std::uint32_t vertex = geometry.indices[i];
            if (vertex >= geometry.vertexCount) return false;
            widen_bounds(min, max, boxes + 6 * vertex, false);
            widen_bounds(min, max, boxes + 6 * vertex + 3, false);
        }
        return true;
    };
    if (boxes != nullptr) {
        for (std::uint64_t c = 0; c < metadata.visibilityClusterCount; ++c) {
            ModelVisibilityCluster& k = metadata.visibilityClusters[c];
            if (!widen_span(k.firstIndex, k.indexCount, k.min, k.max)) {
                rewindModelPreparation(p, mark);
                return kPreparationInvalid;
            }
        }
        for (std::uint64_t r = 0; r < metadata.componentRangeCount; ++r) {
            ModelComponentRange& k = metadata.componentRanges[r];
            if (!widen_span(k.firstIndex, k.indexCount, k.min, k.max)) {
                rewindModelPreparation(p, mark);
                return kPreparationInvalid;
            }
        }
    }
    // Frees the boxes for the stages that follow. The morph is stored only now, so p->morph stays
    // zeroed if a range was invalid.
    rewindModelPreparation(p, mark);
    p->morph = morph;
    return kPreparationOk;
}

// ---- Textures.

std::uint32_t prepareModelTextures(ModelPreparation* p) {
    const std::int32_t* images = p->materials != nullptr ? p->materials[0].imageIndices : nullptr;
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
        const std::int32_t image = images != nullptr ? images[slot] : -1;
        const std::uint32_t profile = kSlotProfiles[slot];
        // Only the emissive slot can share, with the base colour's chain.
        if (image >= 0 && slot > 0 && image == images[0] && profile == kSlotProfiles[0]) {
            // Copies the descriptor only, so both slots point at the same bytes.
            p->textures[slot] = p->textures[0];
            continue;
        }
        if (image >= 0 && slot > 1 && image == images[1] && profile == kSlotProfiles[1]) {
            p->textures[slot] = p->textures[1];
            continue;
        }
        const std::uint8_t* pixels = kSlotDefaults[slot];
        std::uint32_t width = 1;
        std::uint32_t height = 1;
        std::uint64_t bytes = 4;
        if (image >= 0) {
            if (static_cast<std::uint64_t>(image) >= p->imageCount || p->images == nullptr)
                return kPreparationInvalid;
            const PreparedImage& source = p->images[image];
            pixels = source.pixels;
            width = source.width;
            height = source.height;
            bytes = source.byteSize;
        }
        // The builder reports just success or failure. Clearing the flag first lets it tell
        // whether the budget ran out in this very call.
        p->exhausted = 0;
        PreparedTexture& texture = p->textures[slot];
        if (!buildTextureRgbaMipChainWithAllocator(pixels, width, height, bytes, profile,
                                                   &texture.data, &texture.byteSize,
                                                   &texture.levels, budget_block, p))
            return p->exhausted ? kPreparationExhausted : kPreparationInvalid;
        texture.width = width;
        texture.height = height;
        texture.encoding = profile;
    }
    return kPreparationOk;
}

// ---- The model stage.

std::uint32_t prepareModelAsset(const std::uint8_t* glb, std::uint64_t glbLength,
                                const PreparationDependency* dependencies,
                                std::uint64_t dependencyCount, std::uint64_t capacity,
                                ModelPreparation** out) {
    if (out == nullptr) return kPreparationInvalid;
    *out = nullptr;
    ModelPreparation* p = nullptr;
    const std::uint32_t document = prepareModelDocumentWithDependencies(
        glb, glbLength, dependencies, dependencyCount, capacity, &p);
    if (document != kPreparationOk) return document;
    const gltf::Document& d = *p->document;
    const gltf::Node* render = modelRenderNode(d);
    // Only the render node's mesh is prepared, and it must have exactly one primitive. That is why
    // index 0 is used for geometry, material and metadata from here on.
    if (render == nullptr || d.meshes[render->mesh].primitives.size() != 1)
        return preparation_failure(p, kPreparationInvalid);
    const std::uint32_t meshIndex = render->mesh;
    const gltf::Primitive& primitive = d.meshes[meshIndex].primitives[0];
    p->geometryCount = 1;

    // Counts first and fills afterwards, because a bump array cannot grow. Both passes must use
    // the same condition, or the second would write past the array.
    for (const gltf::Node& node : d.nodes)
        if (node.mesh != gltf::kNone && isModelAabbNode(&node)) ++p->nodeBoundsCount;
    if (p->nodeBoundsCount != 0) {
        p->nodeBounds = allocate_array<ModelNodeBounds>(p, p->nodeBoundsCount);
        if (p->nodeBounds == nullptr) return preparation_failure(p, kPreparationExhausted);
        std::uint64_t at = 0;
        for (const gltf::Node& node : d.nodes)
            if (node.mesh != gltf::kNone && isModelAabbNode(&node) &&
                !readModelNodeBounds(d, &node, &p->nodeBounds[at++]))
                return preparation_failure(p, kPreparationInvalid);
    }
    p->geometries = allocate_array<PreparedGeometry>(p, 1);
    p->metadata = allocate_array<PreparedMetadata>(p, 1);
    p->materials = allocate_array<PreparedMaterial>(p, 1);
    if (p->geometries == nullptr || p->metadata == nullptr || p->materials == nullptr)
        return preparation_failure(p, kPreparationExhausted);
    p->metadata[0] = PreparedMetadata{};
    if (!d.images.empty()) {
        p->images = allocate_array<PreparedImage>(p, d.images.size());
        if (p->images == nullptr) return preparation_failure(p, kPreparationExhausted);
        std::memset(static_cast<void*>(p->images), 0, d.images.size() * sizeof(PreparedImage));
    }
    const std::uint32_t profile = modelMaterialProfileFromData(&d);
    // Passing a name makes that attribute mandatory in prepareModelGeometry, so it is passed only
    // when the profile calls for it and the primitive has it. Otherwise the ordinary colour
    // attribute is used.
    const char* colorName = nullptr;
    if ((profile == kModelMaterialProfileShipSurface ||
         profile == kModelMaterialProfileShipSurfaceV3) &&
        first_named_attribute(primitive, "_SHIP_SURFACE") != nullptr)
        colorName = "_SHIP_SURFACE";
    if (const std::uint32_t r = prepare_material(p, primitive, profile, &p->materials[0]); r != 0)
        return preparation_failure(p, r);
    PreparedGeometry& geometry = p->geometries[0];
    if (const std::uint32_t r = prepareModelGeometry(p, meshIndex, 0, colorName, &geometry); r != 0)
        return preparation_failure(p, r);
    // The first vertex seeds the box, so the zeros from the cleared header do not pull the origin
    // into the bounds.
    for (std::uint64_t v = 0; v < geometry.vertexCount; ++v)
        widen_bounds(p->renderBounds, p->renderBounds + 3, geometry.vertices[v].position, v == 0);

    // Starts without clusters or ranges; the two readers below receive it to fill in, allocating
    // from the block through the allocator.
    ModelGeometryMetadata metadata{geometry.vertices, geometry.vertexCount,
                                   geometry.indices,  geometry.indexCount,
                                   nullptr,           0,
                                   nullptr,           0};
    const MetadataAllocator allocator{p, budget_block, budget_release};
    const auto accessor_named = [&](std::string_view name) -> const gltf::Accessor* {
        const gltf::Attribute* a = first_named_attribute(primitive, name);
        return a != nullptr ? &d.accessors[a->accessor] : nullptr;
    };
    const gltf::Accessor* clusters = accessor_named("_DRAV_VISIBILITY_CLUSTER");
    const gltf::Accessor* components = accessor_named("_DRAV_COMPONENT_GROUP");
    p->exhausted = 0;
    if (!readModelVisibilityClustersWithAllocator(d, &metadata, clusters, &allocator) ||
        !readModelComponentRangesWithAllocator(d, &metadata, clusters, components, &allocator))
        return preparation_failure(p, p->exhausted ? kPreparationExhausted : kPreparationInvalid);
    // Comes after the readers because it widens the cluster and range boxes in place, and before
    // the metadata is published.
    if (const std::uint32_t r = prepareModelMorph(p, meshIndex, 0, geometry, metadata); r != 0)
        return preparation_failure(p, r);
    p->metadata[0] = PreparedMetadata{metadata.visibilityClusters, metadata.visibilityClusterCount,
                                      metadata.componentRanges, metadata.componentRangeCount};
    // Set before the textures are built, since prepareModelTextures checks image indices against
    // this count.
    p->imageCount = d.images.size();
    for (std::uint64_t i = 0; i < d.images.size(); ++i)
        if (const std::uint32_t r = prepareModelImage(p, i, &p->images[i]); r != 0)
            return preparation_failure(p, r);
    if (const std::uint32_t r = prepareModelTextures(p); r != 0) return preparation_failure(p, r);
    // Set last, so the accessors that test it cannot expose a half-built model.
    p->complete = 1;
    *out = p;
    return kPreparationOk;
}

// ---- Compiled models.

namespace {

// Byte size and level count of the full chain of a layer, down to 1 x 1.
void full_chain(std::uint32_t width, std::uint32_t height, std::uint32_t texel,
                std::uint64_t* bytes, std::uint32_t* levels) {
    *bytes = 0;
    *levels = textureMipLevelCount(width, height);
    // Adds up levels, halving each side and holding it at 1. For 4 x 2 with 4-byte texels that is
    // 32 + 8 + 4 = 44 bytes in 3 levels.
    for (std::uint32_t level = 0; level < *levels; ++level) {
        *bytes += std::uint64_t{width} * height * texel;
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
}

// A half float with all five exponent bits set is an infinity or a NaN. So 0x3C00, which is 1.0,
// passes, while 0x7C00 and 0xFC00, the two infinities, do not. The mask leaves out the sign bit.
bool finite_half_floats(const CompiledTextureLayer& layer) {
    for (std::uint64_t at = 0; at + 1 < layer.payload_size; at += 2) {
        std::uint16_t half;
        std::memcpy(&half, layer.payload + at, 2);
        if ((half & 0x7C00u) == 0x7C00u) return false;
    }
    return true;
}

}  // namespace

// Prepares the model as usual and then replaces the textures of the given slots with finished mip
// chains. The layers are checked before any model work, so bad ones fail cheaply. The model gets
// no dependencies and must carry its buffers and images itself.
std::uint32_t prepareCompiledModelAsset(const std::uint8_t* glb, std::uint64_t glbLength,
                                        const CompiledTextureLayer* layers,
                                        std::uint64_t layerCount, std::uint64_t capacity,
                                        ModelPreparation** out) {
    if (out == nullptr) return kPreparationInvalid;
    *out = nullptr;
    if (layerCount < 1 || layerCount > 4 || layers == nullptr) return kPreparationInvalid;
    std::uint64_t earlier = 0;
    for (std::uint64_t i = 0; i < layerCount; ++i) {
        const CompiledTextureLayer& layer = layers[i];
        // Slots have to rise strictly, which also rules out duplicates: 0, 2, 3 is accepted, while
        // 1, 1 and 2, 0 are not. The size limits keep the chain sum far below 64 bits.
        if (layer.slot > 3 || layer.reserved != 0 || layer.payload == nullptr || layer.width < 1 ||
            layer.width > 4096 || layer.height < 1 || layer.height > 4096 || layer.format > 4 ||
            (i > 0 && layer.slot <= layers[i - 1].slot))
            return kPreparationInvalid;
        std::uint64_t bytes = 0;
        std::uint32_t levels = 0;
        // Format 4 takes 8 bytes per texel, the others 4. The payload must be exactly the full
        // chain, so a truncated chain or trailing bytes are refused.
        full_chain(layer.width, layer.height, layer.format == 4 ? 8 : 4, &bytes, &levels);
        if (layer.payload_size != bytes || layer.mip_count != levels) return kPreparationInvalid;
        // An early check that the payloads alone could fit; the allocations further down still
        // decide. std::min keeps the subtraction from wrapping. With capacity 100 and 60 bytes
        // already counted, a payload of 50 exceeds the remaining 40.
        if (layer.payload_size > capacity - std::min(capacity, earlier) || earlier > capacity)
            return kPreparationExhausted;
        earlier += layer.payload_size;
        if (layer.format == 4 && !finite_half_floats(layer)) return kPreparationInvalid;
    }
    ModelPreparation* p = nullptr;
    if (const std::uint32_t r = prepareModelAsset(glb, glbLength, nullptr, 0, capacity, &p); r != 0)
        return r;
    for (std::uint64_t i = 0; i < layerCount; ++i) {
        const CompiledTextureLayer& layer = layers[i];
        auto* copy = static_cast<std::uint8_t*>(allocatePreparation(p, layer.payload_size));
        if (copy == nullptr) return preparation_failure(p, kPreparationExhausted);
        std::memcpy(copy, layer.payload, layer.payload_size);
        // Only the descriptor is replaced. The chain built by prepareModelAsset stays in the
        // block, so the capacity must cover both. Slots without a layer keep the chain from the
        // model.
        p->textures[layer.slot] = PreparedTexture{copy,         layer.payload_size, layer.width,
                                                  layer.height, layer.mip_count,    layer.format};
    }
    *out = p;
    return kPreparationOk;
}

// ---- Accessors.

std::uint64_t modelPreparationGeometryCount(const ModelPreparation* p) {
    return preparation_complete(p) ? p->geometryCount : 0;
}

std::uint64_t modelPreparationImageCount(const ModelPreparation* p) {
    return preparation_complete(p) ? p->imageCount : 0;
}

std::uint64_t modelPreparationBoundsCount(const ModelPreparation* p) {
    return preparation_complete(p) ? p->nodeBoundsCount : 0;
}

// Copies the descriptor, not the arrays: the pointers in it lead into the block and are valid only
// until it is destroyed. The other accessors returning structs with pointers work the same way.
std::uint32_t modelPreparationGeometryAt(const ModelPreparation* p, std::uint64_t index,
                                         PreparedGeometry* out) {
    if (out == nullptr || !preparation_complete(p) || index >= p->geometryCount) return refuse(out);
    *out = p->geometries[index];
    return kPreparationOk;
}

// There is one material per geometry, so the geometry count is the limit here and for the metadata
// as well.
std::uint32_t modelPreparationMaterialAt(const ModelPreparation* p, std::uint64_t index,
                                         PreparedMaterial* out) {
    if (out == nullptr || !preparation_complete(p) || index >= p->geometryCount) return refuse(out);
    *out = p->materials[index];
    return kPreparationOk;
}

std::uint32_t modelPreparationMetadataAt(const ModelPreparation* p, std::uint64_t index,
                                         PreparedMetadata* out) {
    if (out == nullptr || !preparation_complete(p) || index >= p->geometryCount) return refuse(out);
    *out = p->metadata[index];
    return kPreparationOk;
}

std::uint32_t modelPreparationTextureAt(const ModelPreparation* p, std::uint64_t slot,
                                        PreparedTexture* out) {
    if (out == nullptr || !preparation_complete(p) || slot > 3 || p->textures[slot].data == nullptr)
        return refuse(out);
    *out = p->textures[slot];
    return kPreparationOk;
}

std::uint32_t modelPreparationPixelsAt(const ModelPreparation* p, std::uint64_t index,
                                       PreparedImage* out) {
    if (out == nullptr || !preparation_complete(p) || index >= p->imageCount) return refuse(out);
    *out = p->images[index];
    return kPreparationOk;
}

std::uint32_t modelPreparationBoundsAt(const ModelPreparation* p, std::uint64_t index,
                                       ModelNodeBounds* out) {
    if (out == nullptr || !preparation_complete(p) || index >= p->nodeBoundsCount)
        return refuse(out);
    *out = p->nodeBounds[index];
    return kPreparationOk;
}

// Copies all twelve floats. The first six are the min and max corners that the model stage
// computes and the morph stage widens.
std::uint32_t modelPreparationRenderBounds(const ModelPreparation* p, float out[12]) {
    if (out == nullptr) return kPreparationInvalid;
    if (!preparation_complete(p)) {
        std::memset(out, 0, 12 * sizeof(float));
        return kPreparationInvalid;
    }
    std::memcpy(out, p->renderBounds, 12 * sizeof(float));
    return kPreparationOk;
}

// Success does not mean that the model has a morph: without one the result is all zeros, so
// callers must look at the contents.
std::uint32_t modelPreparationMorph(const ModelPreparation* p, ModelMorph* out) {
    if (out == nullptr || !preparation_complete(p)) return refuse(out);
    *out = p->morph;
    return kPreparationOk;
}

// Does not test complete, so it also serves a block from the document stage alone. It gives the
// image's source bytes, whereas modelPreparationPixelsAt gives the result of prepareModelImage.
std::uint32_t modelPreparationImage(const ModelPreparation* p, std::uint64_t index,
                                    ImageSource* out) {
    if (out == nullptr || p == nullptr || p->document == nullptr || p->imageSources == nullptr ||
        index >= p->document->images.size())
        return refuse(out);
    *out = p->imageSources[index];
    return kPreparationOk;
}

// The document stays owned by the preparation and must not be used after it is destroyed.
const gltf::Document* modelPreparationDocument(const ModelPreparation* p) {
    return p != nullptr ? p->document : nullptr;
}

}  // namespace drav_native
