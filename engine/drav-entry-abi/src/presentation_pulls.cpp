/*
 * Fills records and arrays supplied by the caller with a copy of one presentation frame. Each pull
 * checks the record's header, its array pointers where it has any, and the frame, and then stamps
 * the frame's generation. Pulls that carry arrays also report how many items are needed and encode
 * only if every array is large enough, so a caller can retry with bigger arrays after
 * kStatusOutputTooSmall. Written counts stay 0 until the whole encode has succeeded. The encode_*
 * functions each turn one item into one record, and those that copy text can fail, which the pull
 * reports as kStatusException.
 */
#include "drav_entry_abi/presentation_pulls.h"

#include "drav_core/numeric.h"
#include "pull_support.h"

#include <cassert>
#include <cstring>
#include <span>
#include <string_view>

namespace drav_entry_abi::presentation_pulls {

namespace dp = drav_presentation;
using drav_core::numeric::u32_to_f32;

namespace {

// The version a caller must put in the record for every pull here except mesh_residency, which
// checks kMeshResidencyVersion.
constexpr std::uint32_t kFrameVersion = 1;

using pull_support::aligned;

// A capacity of 0 allows any pointer, null included.
bool array_ok(const void* array, std::uint32_t capacity, std::size_t alignment) noexcept {
    // With capacity 0 the pointer is never dereferenced: either the list is empty and nothing is
    // encoded, or the pull stops at the capacity check.
    return capacity == 0 || (array != nullptr && aligned(array, alignment));
}

// Null and alignment are tested before the header is read, so the order of the operands matters.
// The size must equal sizeof(Record) exactly; a larger record is refused just like a smaller one.
template <class Record>
bool record_ok(const Record* record, std::uint32_t version) noexcept {
    return record != nullptr && aligned(record, 8) && record->version == version &&
           record->size == sizeof(Record);
}

// Copies the text and zero-fills the rest of the field.
bool copy_text(char* field, std::size_t width, std::string_view text,
               std::uint32_t& length) noexcept {
    // The length is stored only after the copy succeeded, so a refused text leaves the previous
    // length in the record.
    if (!pull_support::copy_text(field, width, text)) return false;
    length = static_cast<std::uint32_t>(text.size());
    return true;
}

// Takes the width from the array type, so the limit follows the record's declaration when a field
// is resized.
template <std::size_t N>
bool copy_text(char (&field)[N], std::string_view text, std::uint32_t& length) noexcept {
    return copy_text(field, N, text, length);
}

void put3(float (&out)[3], dp::Vec3 v) noexcept {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The scalar part goes first: a quaternion with w = 1 and x = y = z = 0 is written as 1, 0, 0, 0.
void put_rotation(float (&out)[4], dp::Quaternion q) noexcept {
    out[0] = q.w;
    out[1] = q.x;
    out[2] = q.y;
    out[3] = q.z;
}

// The last two values are a width and a height, not the opposite corner.
void put_rect(std::int32_t (&out)[4], const dp::PixelRect& r) noexcept {
    out[0] = r.x;
    out[1] = r.y;
    out[2] = r.width;
    out[3] = r.height;
}

// Packs the three components into one 24-bit integer, the first in the highest byte, and passes it
// through u32_to_f32. Components 255, 128, 0 give 0xFF8000, which is 16744448. The largest result,
// 16777215, is still within the integers a 32-bit float can represent exactly.
float color24(const dp::Color24& c) noexcept {
    return u32_to_f32((std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2]);
}

// An unset reference gets slot and generation 0 whatever it holds, but its scope is still copied
// into identity. A reader therefore can't take a non-zero identity as a sign that the handle is
// set.
void put_handle(RawResidentHandleV1& out, const dp::ResidentResourceRef& ref) noexcept {
    const bool set = ref.is_set();
    out.identity = ref.scope;
    out.slot = set ? ref.slot : 0;
    out.generation = set ? ref.generation : 0;
}

// Indexed by the stored light kind, so the order of the entries is the mapping.
constexpr std::uint32_t kLightKinds[4] = {kLightPoint, kLightSpot, kLightDirectional,
                                          kLightAmbient};
// Indexed by the numeric value of dp::UiPaintKind in encode_ui_command. The order must match that
// enum, and a new enumerator needs an entry at its own position.
constexpr std::uint32_t kUiKinds[6] = {kUiRectangle, kUiText,         kUiTextPrewarm,
                                       kUiImage,     kUiImagePrewarm, kUiLine};

// Encodes `items` into `out` in order; false at the first record that cannot be encoded.
template <class Record, class Item, class Encode>
bool encode_all(std::span<const Item> items, Record* out, Encode encode) noexcept {
    // `out` must have room for items.size() records, which the pulls check beforehand. On failure
    // the records before the failing one stay written and the failing one may be partly filled, so
    // callers must go by the written count and not by the array's contents.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!encode(items[i], out[i])) return false;
    }
    return true;
}

// The shared form of the array pulls.
template <class Record, class Item, class Encode>
std::uint32_t array_pull(const PresentationFrame* front, RawArrayPullV1* record,
                         std::uint32_t version,
                         std::span<const Item> (*list)(const PresentationFrame&),
                         Encode encode) noexcept {
    // record_ok comes first because the next operand reads the record's fields. Nothing has been
    // written to the record when this returns kStatusInvalidArgument.
    if (!record_ok(record, version) || !array_ok(record->records, record->capacity, 8) ||
        front == nullptr)
        return kStatusInvalidArgument;
    const std::span<const Item> items = list(*front);
    // Generation and needed are set before the capacity check, so they are valid on
    // kStatusOutputTooSmall too. With 5 items and capacity 3 the caller gets needed = 5, written =
    // 0 and an untouched array. An empty list with capacity 0 passes and returns kStatusOk.
    record->generation = front->generation;
    record->written = 0;
    record->needed = count32(items.size());
    if (items.size() > record->capacity) return kStatusOutputTooSmall;
    // The record type comes from the pull's explicit template argument, not from anything in the
    // caller's record, so the caller must have allocated the array for that same type.
    // kStatusException here means an encoder returned false; no C++ exception is involved.
    if (!encode_all(items, static_cast<Record*>(record->records), encode)) return kStatusException;
    record->written = record->needed;
    return kStatusOk;
}

// Shared by materials, resources, mesh_residency, mesh_lod_dither and mesh_morph. They all walk
// the same list that frame() encodes, so for one frame, entry i in each of these arrays belongs to
// the same mesh, and each record carries that mesh's id as well.
std::span<const dp::MeshInstance> meshes_of(const PresentationFrame& f) {
    return f.meshes.span();
}
std::span<const dp::SceneLight> lights_of(const PresentationFrame& f) {
    return f.lights.span();
}
std::span<const dp::ParticleEmitter> emitters_of(const PresentationFrame& f) {
    return f.particle_emitters.span();
}
std::span<const dp::BakedTerrainInstance> terrain_of(const PresentationFrame& f) {
    return f.terrain.span();
}

// Adapts an encoder that cannot fail.
template <class Item, class Record, void (*Encode)(const Item&, Record&) noexcept>
bool always(const Item& item, Record& out) noexcept {
    // Encode is a template argument, so each instantiation is an ordinary function with the bool
    // result that encode_all tests.
    Encode(item, out);
    return true;
}

// Serves world_ui, which has already checked both capacities. Commands can't fail to encode, so
// only the texts decide the result. Commands keep their order, and so do texts, which keeps text
// indices valid in the output.
bool encode_ui_paint(const dp::UiPaintList& paint, RawUiCommandV1* commands,
                     RawUiTextV1* texts) noexcept {
    const auto list = paint.commands();
    for (std::size_t i = 0; i < list.size(); ++i)
        encode_ui_command(list[i], commands[i]);
    return encode_all(paint.texts(), texts, encode_ui_text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Single records.

bool encode_mesh(const dp::MeshInstance& mesh, RawMeshRecordV1& out) noexcept {
    // Stops at a locator that can't be copied, leaving the fields below it as the caller had them.
    // Material, resource, dither and morph data are not part of this record; they have pulls of
    // their own, matched by this id.
    out.id = mesh.id.get();
    if (!copy_text(out.locator, mesh.asset.as_str(), out.locator_length)) return false;
    out.visible = mesh.visible;
    put3(out.position, mesh.position);
    put_rotation(out.rotation, mesh.rotation);
    put3(out.scale, mesh.scale);
    put3(out.velocity, mesh.velocity);
    out.color = mesh.color;
    return true;
}

// Writes every command into one fixed layout whose index and value fields change meaning with the
// kind, so a reader must look at kind first. The kind must be one of the six in kUiKinds, as its
// value is used directly as the table index.
void encode_ui_command(const dp::UiPaintCommand& command, RawUiCommandV1& out) noexcept {
    const auto kind = static_cast<std::size_t>(command.kind);
    const bool text =
        command.kind == dp::UiPaintKind::Text || command.kind == dp::UiPaintKind::TextPrewarm;
    // The prewarm kinds count as text or image here, so they carry an index like the kinds that
    // draw.
    const bool image = command.kind == dp::UiPaintKind::RoundedImage ||
                       command.kind == dp::UiPaintKind::ImagePrewarm;
    out.key = command.base.key;
    out.kind = kUiKinds[kind];
    // The index points into the texts or the images depending on the kind. A Text command with
    // text_index 2 gets 2, while a Rectangle or Line gets 0, which doesn't refer to entry 0 of
    // either list.
    out.index = text ? count32(command.text_index) : image ? count32(command.image_index) : 0;
    put_rect(out.rect, command.base.rect);
    put_rect(out.clip, command.base.clip);
    out.color = command.base.color;
    out.opacity = command.base.opacity;
    // Two float slots serve all kinds: corner radius and outline width for a rectangle, thickness
    // for a line, corner radius alone for a rounded image. Unused slots are set to 0 so that
    // nothing left in the caller's memory is read as a value.
    switch (command.kind) {
        case dp::UiPaintKind::Rectangle:
            out.first_value = command.corner_radius;
            out.second_value = command.outline_width;
            break;
        case dp::UiPaintKind::Line:
            out.first_value = command.thickness;
            out.second_value = 0.0f;
            break;
        case dp::UiPaintKind::RoundedImage:
            out.first_value = command.corner_radius;
            out.second_value = 0.0f;
            break;
        default:
            out.first_value = 0.0f;
            out.second_value = 0.0f;
            break;
    }
    // Only image kinds have a source rectangle; the others get zeros in place of whatever the
    // command or the caller's array held.
    for (std::size_t i = 0; i < 4; ++i)
        out.source_rect[i] = image ? command.source_rect[i] : 0.0f;
}

bool encode_ui_text(const dp::UiTextContent& text, RawUiTextV1& out) noexcept {
    const dp::UiTextStyle& style = text.style;
    // Text and family must both be copied before any style field is written. If either is refused,
    // the style fields keep their old contents and the pull fails as a whole.
    if (!copy_text(out.text, text.text.as_str(), out.text_length) ||
        !copy_text(out.family, style.family.as_str(), out.family_length))
        return false;
    out.font_size = style.size;
    out.line_height = style.line_height;
    out.letter_spacing = style.tracking;
    out.weight = static_cast<std::uint16_t>(style.weight);
    out.italic = style.italic;
    out.alignment = style.align;
    out.max_lines = style.max_lines;
    out.overflow = style.overflow;
    return true;
}

bool encode_ui_image(const dp::UiImageContent& image, RawUiImageV1& out) noexcept {
    return copy_text(out.locator, image.image.as_str(), out.locator_length);
}

// The command range is copied unchanged. This works because encode_ui_paint writes the commands in
// list order: a panel with first_command 4 and command_count 3 covers output commands 4, 5 and 6.
void encode_panel(const dp::WorldUiPanel& panel, RawWorldUiPanelV1& out) noexcept {
    out.id = panel.id;
    put3(out.center, panel.center);
    put3(out.right, panel.right);
    put3(out.up, panel.up);
    out.world_width = panel.world_width;
    out.world_height = panel.world_height;
    out.pixel_width = panel.pixel_width;
    out.pixel_height = panel.pixel_height;
    out.first_command = count32(panel.paints.first_command);
    out.command_count = count32(panel.paints.command_count);
    out.unused = 0;
}

// Position, range, direction and cone are copied for every kind, whether or not that kind has a
// use for them. The mask on the kind keeps the index within the four table entries; kind 2 selects
// kLightDirectional.
void encode_light(const dp::SceneLight& light, RawLightV1& out) noexcept {
    out.id = light.id.get();
    // The store admits kinds 0 to 3 only.
    out.kind = kLightKinds[light.kind & 3u];
    out.word = light.auxiliary;
    put3(out.color, light.color);
    out.intensity = light.intensity;
    put3(out.position, light.position);
    out.range = light.range;
    put3(out.direction, light.direction);
    out.cone = light.cone;
}

// Each optional channel either sets its flag and fills its array, or leaves the flag clear and
// zeroes the array. Readers must go by the flags, since a channel that is present may also hold
// zeros. The flags are gathered in a local and stored at the end.
void encode_material(const dp::MeshInstance& mesh, RawMaterialV1& out) noexcept {
    const dp::MeshMaterialChannels& m = mesh.material;
    std::uint32_t flags = 0;
    out.id = mesh.id.get();
    out.render_class = mesh.render_class;
    out.alpha = mesh.alpha;

    // Slots 0 to 4 hold the weights, slot 5 the value and slot 6 the mode.
    if (const auto& s = m.surface_treatment) {
        flags |= kMaterialSurfaceTreatment;
        for (std::size_t i = 0; i < 5; ++i)
            out.surface_treatment[i] = s->weights[i];
        out.surface_treatment[5] = s->value;
        out.surface_treatment[6] = s->mode;
    } else {
        std::memset(out.surface_treatment, 0, sizeof out.surface_treatment);
    }
    if (const auto& p = m.procedural_material) {
        flags |= kMaterialProceduralMaterial;
        // The byte count comes from the destination, so the source values must be at least as
        // large as the record's field. Changing either size means checking the other.
        std::memcpy(out.procedural_material, p->values.data(), sizeof out.procedural_material);
    } else {
        std::memset(out.procedural_material, 0, sizeof out.procedural_material);
    }
    if (const auto& t = m.procedural_terrain) {
        flags |= kMaterialProceduralTerrain;
        out.procedural_terrain[0] = t->a;
        out.procedural_terrain[1] = t->b;
        out.procedural_terrain[2] = t->c;
        out.procedural_terrain[3] = t->d;
    } else {
        std::memset(out.procedural_terrain, 0, sizeof out.procedural_terrain);
    }
    if (const auto& c = m.debug_color) {
        flags |= kMaterialDebugColor;
        out.debug_color[0] = c->red;
        out.debug_color[1] = c->green;
        out.debug_color[2] = c->blue;
        out.debug_color[3] = c->alpha;
    } else {
        std::memset(out.debug_color, 0, sizeof out.debug_color);
    }

    // The host refuses a record with two payload flags; the store's channel exclusions keep the
    // effect, the emissive groups and the reveal apart, so exactly one (or none) is written.
    assert(int{m.effect.has_value()} + int{m.emissive_groups.has_value()} +
                   int{m.surface_reveal.has_value()} <=
               1 &&
           "stored material channels hold at most one shared payload");
    // Cleared first because only the effect branch sets it. Effect, emissive groups and surface
    // reveal share out.payload, and the flag tells a reader which layout it holds. Where the
    // assert is compiled out, the else-if chain still writes a single layout, with effect taking
    // precedence, then emissive groups.
    out.effect_kind = 0;
    if (const auto& e = m.effect) {
        flags |= kMaterialEffect;
        out.effect_kind = static_cast<std::uint32_t>(e->kind);
        // As with the procedural values, the length is that of the record's payload, so the
        // effect's parameters must cover it.
        std::memcpy(out.payload, e->parameters.data(), sizeof out.payload);
    } else if (const auto& g = m.emissive_groups) {
        flags |= kMaterialEmissiveGroups;
        // Emissive layout: two packed colours, two weights, the group mask passed through
        // u32_to_f32, then the intensity. The reader has to undo the packing of slots 0, 1 and 4.
        out.payload[0] = color24(g->primary);
        out.payload[1] = color24(g->secondary);
        out.payload[2] = g->w0;
        out.payload[3] = g->w1;
        out.payload[4] = u32_to_f32(g->group_mask);
        out.payload[5] = g->intensity;
    } else if (const auto& r = m.surface_reveal) {
        flags |= kMaterialSurfaceReveal;
        // Reveal layout: the plane's normal and d in slots 0 to 3, then width and intensity.
        out.payload[0] = r->plane.normal.x;
        out.payload[1] = r->plane.normal.y;
        out.payload[2] = r->plane.normal.z;
        out.payload[3] = r->plane.d;
        out.payload[4] = r->width;
        out.payload[5] = r->intensity;
    } else {
        std::memset(out.payload, 0, sizeof out.payload);
    }
    // Dither and morph contribute only a flag here. Their values come from mesh_lod_dither and
    // mesh_morph.
    if (mesh.dither.phase != static_cast<std::uint8_t>(dp::DitherPhase::None))
        flags |= kMaterialDither;
    if (mesh.morph) flags |= kMaterialMorph;
    out.flags = flags;
    out.zero = 0;
}

// Remembers a refused text in `fits` and carries on, so the flags and the attachment fields are
// still filled in. The false result nevertheless makes the whole resources pull return
// kStatusException.
bool encode_resource(const dp::MeshInstance& mesh, RawResourceV1& out) noexcept {
    const dp::MeshResourceSet& r = mesh.resources;
    std::uint32_t flags = 0;
    out.id = mesh.id.get();
    out.part_mask = r.part_mask;
    out.zero_a = 0;
    out.zero_b = 0;
    out.zero_c = 0;
    bool fits = true;
    if (r.fallback) {
        flags |= kResourceFallback;
        fits = copy_text(out.fallback, r.fallback->as_str(), out.fallback_length);
        put3(out.fallback_scale, r.fallback_scale.scale);
    } else {
        // An absent fallback clears length, text and scale, so no bytes from an earlier use of the
        // caller's array remain.
        out.fallback_length = 0;
        std::memset(out.fallback, 0, sizeof out.fallback);
        std::memset(out.fallback_scale, 0, sizeof out.fallback_scale);
    }
    // The store keeps the reduced and coarse levels together.
    if (r.reduced_level && r.coarse_level) {
        // One flag covers both levels, and a level without its partner would be written as absent.
        flags |= kResourceLevelPair;
        // The && chain stops at the first refusal: if the fallback didn't copy, neither level is
        // attempted, and coarse is skipped when reduced fails.
        fits = fits && copy_text(out.reduced, r.reduced_level->as_str(), out.reduced_length) &&
               copy_text(out.coarse, r.coarse_level->as_str(), out.coarse_length);
    } else {
        out.reduced_length = 0;
        out.coarse_length = 0;
        std::memset(out.reduced, 0, sizeof out.reduced);
        std::memset(out.coarse, 0, sizeof out.coarse);
    }
    if (const auto& a = r.attachment) {
        flags |= kResourceAttachment;
        out.parent = a->parent.get();
        out.slot = a->slot;
        out.angle = a->angle;
        out.extra[0] = a->extra[0];
        out.extra[1] = a->extra[1];
        put_rotation(out.frame_rotation, a->frame_rotation);
    } else {
        // Parent 0 and slot 0 are only fillers; kResourceAttachment is what says whether an
        // attachment exists.
        out.parent = 0;
        out.slot = 0;
        out.angle = 0.0f;
        out.extra[0] = 0.0f;
        out.extra[1] = 0.0f;
        std::memset(out.frame_rotation, 0, sizeof out.frame_rotation);
    }
    // Depends on the primary reference alone. The handles themselves are delivered by
    // mesh_residency.
    if (r.primary_resident.is_set()) flags |= kResourceResident;
    out.flags = flags;
    return fits;
}

bool encode_particle(const dp::ParticleEmitter& emitter, RawParticleEmitterV1& out) noexcept {
    const dp::ParticleEmitterConfig& c = emitter.config;
    out.id = emitter.id.get();
    // All four names must be copied before the numeric fields are written. An emitter without a
    // texture passes an empty view, giving texture_length 0 instead of an error.
    if (!copy_text(out.compute, c.compute_shader.as_str(), out.compute_length) ||
        !copy_text(out.vertex, c.vertex_shader.as_str(), out.vertex_length) ||
        !copy_text(out.fragment, c.fragment_shader.as_str(), out.fragment_length) ||
        !copy_text(out.texture, c.texture ? c.texture->as_str() : std::string_view(),
                   out.texture_length))
        return false;
    put3(out.position, emitter.position);
    put_rotation(out.rotation, emitter.rotation);
    put3(out.scale, emitter.scale);
    out.particle_capacity = c.particle_capacity;
    out.spawn_count = c.spawn_count;
    out.style[0] = c.style[0];
    out.style[1] = c.style[1];
    out.word = emitter.word;
    const auto program = emitter.program();
    out.frame_count = count32(program.size());
    out.first_state = emitter.first_state;
    out.second_state = emitter.second_state;
    out.counters[0] = emitter.counters[0];
    out.counters[1] = emitter.counters[1];
    out.first_timing = c.first_timing;
    out.second_timing = c.second_timing;
    // Copies as many bytes as the record's field holds, so the config's parameters must be at
    // least that large.
    std::memcpy(out.parameters, c.parameters.data(), sizeof out.parameters);
    // The emitter holds at most as many frames as the record has slots.
    const std::size_t frames =
        program.size() < kProgramFrameSlots ? program.size() : std::size_t{kProgramFrameSlots};
    // The six values of a program frame are split into two triples, 0 to 2 in `first` and 3 to 5
    // in `second`, with the duration between them.
    for (std::size_t i = 0; i < frames; ++i) {
        const dp::ParticleProgramFrame& f = program[i];
        RawParticleProgramFrameV1& slot = out.frames[i];
        slot.first[0] = f.values[0];
        slot.first[1] = f.values[1];
        slot.first[2] = f.values[2];
        slot.duration = f.duration;
        slot.second[0] = f.values[3];
        slot.second[1] = f.values[4];
        slot.second[2] = f.values[5];
        slot.selector = f.selector;
        slot.word = f.word;
        slot.zero[0] = slot.zero[1] = slot.zero[2] = 0;
    }
    // Clears the slots after the last frame: a program of 3 frames leaves slots from index 3
    // onwards zeroed. When every slot is used, the length is 0 and nothing is touched.
    std::memset(static_cast<void*>(out.frames + frames), 0,
                (kProgramFrameSlots - frames) * sizeof(RawParticleProgramFrameV1));
    out.zero = 0;
    return true;
}

// Unlike the other encoders, this one hands out pointers into the geometry's own storage for
// heights, normals, indices, material and texture. The reader borrows them and may use them only
// while that geometry is alive and unchanged. instance.geometry is dereferenced without a test, so
// it must be set.
bool encode_terrain(const dp::BakedTerrainInstance& instance, RawTerrainV1& out) noexcept {
    const dp::BakedTerrainGeometry& g = *instance.geometry;
    const dp::BakedTerrainMaterial& material = g.material();
    // Point material is passed on for every mode but None, texture data only for
    // PerPointWithTexture. Data stored under another mode is reported as absent.
    const bool with_material = material.mode != dp::TerrainMaterialMode::None;
    const bool with_texture = material.mode == dp::TerrainMaterialMode::PerPointWithTexture;
    out.id = instance.id.get();
    out.flag = instance.flag;
    out.material_mode = static_cast<std::uint32_t>(material.mode);
    std::uint32_t key_length = 0;
    // The digest's length goes into a local and is dropped; the record receives only the text,
    // with the rest of the field zero-filled.
    if (!copy_text(out.key, g.source_digest(), key_length)) return false;
    std::memset(out.zero_key, 0, sizeof out.zero_key);
    out.origin_x = g.origin_x();
    out.origin_z = g.origin_z();
    out.spacing = g.spacing();
    out.columns = g.columns();
    out.rows = g.rows();
    out.min_height = g.min_height();
    out.max_height = g.max_height();
    out.heights = g.heights().data();
    out.normal_x = g.normal_x().data();
    out.normal_y = g.normal_y().data();
    out.normal_z = g.normal_z().data();
    out.indices = g.indices().data();
    // Pointer and byte count use the same condition, so a null material always comes with a count
    // of 0. The texture fields below follow the same rule.
    out.material = with_material && material.point_bytes ? material.point_bytes->data() : nullptr;
    out.material_bytes =
        with_material && material.point_bytes ? count32(material.point_bytes->size()) : 0;
    out.zero_a = 0;
    out.texel_size = with_texture ? material.texel_size : 0;
    out.texture_width = with_texture ? material.texture_width : 0;
    out.texture_height = with_texture ? material.texture_height : 0;
    out.texture = with_texture && material.texture ? material.texture->data() : nullptr;
    out.texture_bytes = with_texture && material.texture ? count32(material.texture->size()) : 0;
    out.point_count = count32(g.points());
    out.index_count = count32(g.indices().size());
    out.zero_b = 0;
    return true;
}

// Handles are written in the fixed order primary, secondary, third, with unset ones kept in place
// and not skipped.
void encode_mesh_residency(const dp::MeshInstance& mesh, RawMeshResidencyV2& out) noexcept {
    const dp::MeshResourceSet& r = mesh.resources;
    out.id = mesh.id.get();
    put_handle(out.handles[0], r.primary_resident);
    put_handle(out.handles[1], r.secondary_resident);
    // The third reference counts only when the secondary is set. Otherwise a default reference is
    // written in its place, even if the mesh holds a third one.
    put_handle(out.handles[2],
               r.secondary_resident.is_set() ? r.third_resident : dp::ResidentResourceRef{});
}

// Shifts the phase up by one so that layer 0 can mean no dither: a phase of 1 that lies below None
// becomes layer 2. Any value at or above None is treated as none, which relies on the real phases
// being numbered below it.
void encode_lod_dither(const dp::MeshInstance& mesh, RawMeshLodDitherV1& out) noexcept {
    const bool none = mesh.dither.phase >= static_cast<std::uint8_t>(dp::DitherPhase::None);
    out.id = mesh.id.get();
    out.layer = none ? 0u : std::uint32_t{mesh.dither.phase} + 1u;
    out.fraction = none ? 0.0f : mesh.dither.value;
}

// A mesh without a morph still gets a record, with key and weight 0, to keep the array in step
// with the mesh list. kMaterialMorph in the material record tells whether a morph is present.
void encode_morph(const dp::MeshInstance& mesh, RawMeshMorphV1& out) noexcept {
    out.id = mesh.id.get();
    out.key = mesh.morph ? mesh.morph->stage : 0u;
    out.weight = mesh.morph ? mesh.morph->weight : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Pulls.

std::uint32_t frame(const PresentationFrame* front, RawFramePullV1* record) noexcept {
    // The header is checked before the array fields are read. Meshes and commands need 8-byte
    // alignment, texts and images 4.
    if (!record_ok(record, kFrameVersion) || !array_ok(record->meshes, record->mesh_capacity, 8) ||
        !array_ok(record->ui_commands, record->ui_command_capacity, 8) ||
        !array_ok(record->ui_texts, record->ui_text_capacity, 4) ||
        !array_ok(record->ui_images, record->ui_image_capacity, 4) || front == nullptr)
        return kStatusInvalidArgument;
    const PresentationFrame& f = *front;
    const auto meshes = f.meshes.span();
    const auto commands = f.ui.commands();
    const auto texts = f.ui.texts();
    const auto images = f.ui.images();

    // These scalars are written before the capacity check, so a caller that gets
    // kStatusOutputTooSmall already has this frame's canvas and camera. Without a camera,
    // camera_present is 0 and the camera fields hold defaults.
    record->generation = f.generation;
    record->canvas_width = f.canvas_width;
    record->canvas_height = f.canvas_height;
    record->scene_opacity = f.scene_opacity;
    record->camera_present = f.camera ? 1u : 0u;
    put3(record->camera_eye, f.camera ? f.camera->eye : dp::Vec3{});
    put3(record->camera_target, f.camera ? f.camera->target : dp::Vec3{});
    record->camera_vertical_fov = f.camera ? f.camera->vertical_fov_degrees : 0.0f;
    record->meshes_written = 0;
    record->ui_commands_written = 0;
    record->ui_texts_written = 0;
    record->ui_images_written = 0;
    record->meshes_needed = count32(meshes.size());
    record->ui_commands_needed = count32(commands.size());
    record->ui_texts_needed = count32(texts.size());
    record->ui_images_needed = count32(images.size());
    // One short array stops all four. With 10 meshes for a capacity of 16 but 3 texts for a
    // capacity of 2, no mesh is encoded, and the needed counts still report 10 and 3.
    if (meshes.size() > record->mesh_capacity || commands.size() > record->ui_command_capacity ||
        texts.size() > record->ui_text_capacity || images.size() > record->ui_image_capacity)
        return kStatusOutputTooSmall;

    // A failure from here on leaves all written counts at 0, although parts of the arrays may
    // already have been overwritten.
    if (!encode_all(meshes, record->meshes, encode_mesh)) return kStatusException;
    for (std::size_t i = 0; i < commands.size(); ++i)
        encode_ui_command(commands[i], record->ui_commands[i]);
    if (!encode_all(texts, record->ui_texts, encode_ui_text) ||
        !encode_all(images, record->ui_images, encode_ui_image))
        return kStatusException;
    // Published together at the very end, so a non-zero count means that every array is complete.
    record->meshes_written = record->meshes_needed;
    record->ui_commands_written = record->ui_commands_needed;
    record->ui_texts_written = record->ui_texts_needed;
    record->ui_images_written = record->ui_images_needed;
    return kStatusOk;
}

// Has no arrays, so it can't return kStatusOutputTooSmall. `present` separates a missing camera
// from one whose clip values are 0.
std::uint32_t camera_clip(const PresentationFrame* front, RawCameraClipPullV1* record) noexcept {
    if (!record_ok(record, kFrameVersion) || front == nullptr) return kStatusInvalidArgument;
    const auto& camera = front->camera;
    record->generation = front->generation;
    record->present = camera ? 1u : 0u;
    record->near_clip = camera ? camera->near_clip : 0.0f;
    record->far_clip = camera ? camera->far_clip : 0.0f;
    record->unused = 0;
    return kStatusOk;
}

// An offset of 0 is ambiguous without `present`, because a camera may hold that value too.
std::uint32_t camera_projection(const PresentationFrame* front,
                                RawCameraProjectionPullV1* record) noexcept {
    if (!record_ok(record, kFrameVersion) || front == nullptr) return kStatusInvalidArgument;
    const auto& camera = front->camera;
    record->generation = front->generation;
    record->present = camera ? 1u : 0u;
    record->offset = camera ? camera->projection_offset : 0.0f;
    return kStatusOk;
}

std::uint32_t camera_up(const PresentationFrame* front, RawCameraUpPullV1* record) noexcept {
    if (!record_ok(record, kFrameVersion) || front == nullptr) return kStatusInvalidArgument;
    // Needs a camera and an up vector set on it. A camera without one gives present = 0 here while
    // frame() reports camera_present = 1.
    const bool present = front->camera && front->camera->up;
    record->generation = front->generation;
    record->present = present ? 1u : 0u;
    put3(record->up, present ? *front->camera->up : dp::Vec3{});
    return kStatusOk;
}

// A frame without a focus is not an error: the call returns kStatusOk with present = 0, a default
// center and radius 0.
std::uint32_t shadow_focus(const PresentationFrame* front, RawShadowFocusPullV1* record) noexcept {
    if (!record_ok(record, kFrameVersion) || front == nullptr) return kStatusInvalidArgument;
    const auto& focus = front->shadow_focus;
    record->generation = front->generation;
    record->present = focus ? 1u : 0u;
    put3(record->center, focus ? focus->center : dp::Vec3{});
    record->radius = focus ? focus->radius : 0.0f;
    record->unused = 0;
    return kStatusOk;
}

std::uint32_t world_ui(const PresentationFrame* front, RawWorldUiPullV1* record) noexcept {
    if (!record_ok(record, kFrameVersion) || !array_ok(record->panels, record->panel_capacity, 8) ||
        !array_ok(record->commands, record->command_capacity, 8) ||
        !array_ok(record->texts, record->text_capacity, 4) || front == nullptr)
        return kStatusInvalidArgument;
    record->generation = front->generation;
    // All counts are cleared before the test for world UI, so a frame without any returns
    // kStatusOk with zeros and not the numbers of an earlier pull.
    record->panels_written = record->panels_needed = 0;
    record->commands_written = record->commands_needed = 0;
    record->texts_written = record->texts_needed = 0;
    if (!front->world_ui) return kStatusOk;

    const dp::WorldUiFrame& w = *front->world_ui;
    const auto panels = w.panels.span();
    const auto commands = w.paint.commands();
    const auto texts = w.paint.texts();
    record->panels_needed = count32(panels.size());
    record->commands_needed = count32(commands.size());
    record->texts_needed = count32(texts.size());
    // As in frame(), the three arrays are filled together or not at all.
    if (panels.size() > record->panel_capacity || commands.size() > record->command_capacity ||
        texts.size() > record->text_capacity)
        return kStatusOutputTooSmall;
    for (std::size_t i = 0; i < panels.size(); ++i)
        encode_panel(panels[i], record->panels[i]);
    if (!encode_ui_paint(w.paint, record->commands, record->texts)) return kStatusException;
    record->panels_written = record->panels_needed;
    record->commands_written = record->commands_needed;
    record->texts_written = record->texts_needed;
    return kStatusOk;
}

// encode_light returns nothing, so it is wrapped in `always` to fit array_pull. This pull can't
// return kStatusException.
std::uint32_t lights(const PresentationFrame* front, RawArrayPullV1* record) noexcept {
    return array_pull<RawLightV1>(front, record, kFrameVersion, lights_of,
                                  always<dp::SceneLight, RawLightV1, encode_light>);
}

std::uint32_t materials(const PresentationFrame* front, RawArrayPullV1* record) noexcept {
    return array_pull<RawMaterialV1>(front, record, kFrameVersion, meshes_of,
                                     always<dp::MeshInstance, RawMaterialV1, encode_material>);
}

// encode_resource is passed directly because its result matters: one name that can't be copied
// fails the pull for all meshes.
std::uint32_t resources(const PresentationFrame* front, RawArrayPullV1* record) noexcept {
    return array_pull<RawResourceV1>(front, record, kFrameVersion, meshes_of, encode_resource);
}

std::uint32_t particles(const PresentationFrame* front, RawArrayPullV1* record) noexcept {
    return array_pull<RawParticleEmitterV1>(front, record, kFrameVersion, emitters_of,
                                            encode_particle);
}

// The records point into the geometry that `front` refers to, so the caller must finish with them
// before that geometry goes away.
std::uint32_t terrain(const PresentationFrame* front, RawArrayPullV1* record) noexcept {
    return array_pull<RawTerrainV1>(front, record, kFrameVersion, terrain_of, encode_terrain);
}

// Checks its own version number, so a record stamped with kFrameVersion is accepted only if the
// two constants are equal.
std::uint32_t mesh_residency(const PresentationFrame* front, RawArrayPullV1* record) noexcept {
    return array_pull<RawMeshResidencyV2>(
        front, record, kMeshResidencyVersion, meshes_of,
        always<dp::MeshInstance, RawMeshResidencyV2, encode_mesh_residency>);
}

// Returns a record for every mesh, not just the dithered ones, so the needed count equals the mesh
// count.
std::uint32_t mesh_lod_dither(const PresentationFrame* front, RawArrayPullV1* record) noexcept {
    return array_pull<RawMeshLodDitherV1>(
        front, record, kFrameVersion, meshes_of,
        always<dp::MeshInstance, RawMeshLodDitherV1, encode_lod_dither>);
}

std::uint32_t mesh_morph(const PresentationFrame* front, RawArrayPullV1* record) noexcept {
    return array_pull<RawMeshMorphV1>(front, record, kFrameVersion, meshes_of,
                                      always<dp::MeshInstance, RawMeshMorphV1, encode_morph>);
}

}  // namespace drav_entry_abi::presentation_pulls
