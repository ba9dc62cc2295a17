/*
 * Answers presentation pulls from plain vectors and records that a test may edit between calls.
 * FakeHost puts the entry functions in a table and gives the host the address of its FakeProduct
 * as the opaque application pointer. An entry casts that pointer back, counts the call, looks up a
 * forced status, and then either copies or refuses. Product state is read at call time, so an
 * edited field shows in the next pull. The list entries compare sizes with the caller's capacities
 * before copying, and a refusal still reports how much room is needed.
 */
#pragma once
// A product seen only through its presentation table: the entries copy the records this fake
// holds into the host's pull records the way a product's pull entries do (status 6 with the
// required counts when a list does not fit), and any slot can be made to answer a chosen status.
// The default frame is valid by the host's rules: one camera with consistent clip and projection
// records, invisible meshes with matching materials and resources, a directional and an ambient
// light, a rectangle and a text. Shared by the pull's tests, its allocation test and its bench.

#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/presentation_records_v1.h"
#include "drav_native/runtime/product_application_host.h"
#include "renderer/renderer_context.h"
#include "scene/camera.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace drav_pull_test {

// A renderer context without a device: the scene takes its device-free paths, and the camera a
// frame with a camera is applied to.
struct DeviceFreeContext {
    drav_native::renderer_context context{};
    DeviceFreeContext() { context.camera = drav_native::createDefaultCamera(); }
    ~DeviceFreeContext() { drav_native::destroyCamera(context.camera); }
    // A copy would hold the same camera, and both destructors would then pass it to destroyCamera.
    DeviceFreeContext(const DeviceFreeContext&) = delete;
    DeviceFreeContext& operator=(const DeviceFreeContext&) = delete;
};

using namespace drav_entry_abi;

// All state the entries read. A test changes the fields directly; the entries themselves change
// nothing here but the call counts.
struct FakeProduct {
    // One value stamped on the answers of all entries, refusals included, so the answers of one
    // frame agree. The generation inside the fixed records below is overwritten with it.
    std::uint64_t generation = 7;
    std::uint32_t canvas_width = 1280;
    std::uint32_t canvas_height = 720;
    float scene_opacity = 1.0F;
    std::uint32_t camera_present = 1;
    float eye[3] = {0.0F, 2.0F, -6.0F};
    float target[3] = {0.0F, 0.0F, 0.0F};
    float fov = 60.0F;
    // Besides being the frame's meshes, this list sets the length and ids of the residency, dither
    // and morph answers when those are unset.
    std::vector<RawMeshRecordV1> meshes;
    std::vector<RawMaterialV1> materials;
    std::vector<RawResourceV1> resources;
    std::vector<RawUiCommandV1> ui_commands;
    std::vector<RawUiTextV1> ui_texts;
    std::vector<RawUiImageV1> ui_images;
    std::vector<RawLightV1> lights;
    std::vector<RawParticleEmitterV1> particles;
    std::vector<RawTerrainV1> terrain;
    // Empty: the entry publishes one item per mesh with zero values.
    std::optional<std::vector<RawMeshResidencyV2>> residency;
    // Unset and empty differ: an unset optional yields one item per mesh, while a set but empty
    // vector yields no items, which lets a test publish a list that disagrees with the meshes.
    std::optional<std::vector<RawMeshLodDitherV1>> lod_dither;
    std::optional<std::vector<RawMeshMorphV1>> morph;
    // In this record and the three after it, version, size and generation never reach the caller
    // as written here: fixed_entry keeps the caller's version and size and fills in the product's
    // generation.
    RawCameraClipPullV1 clip{1, 32, 0, 1, 0.1F, 100.0F, 0};
    RawCameraProjectionPullV1 projection{1, 24, 0, 1, 0.0F};
    RawCameraUpPullV1 up{1, 32, 0, 0, {0.0F, 0.0F, 0.0F}};
    RawShadowFocusPullV1 shadow{1, 40, 0, 0, {0.0F, 0.0F, 0.0F}, 0.0F, 0};
    std::vector<RawWorldUiPanelV1> panels;
    std::vector<RawUiCommandV1> world_commands;
    std::vector<RawUiTextV1> world_texts;
    // Slot name ("frame", "clip", "projection", "up", "world-ui", "shadow", "lights", "materials",
    // "resources", "particles", "terrain", "residency", "lod-dither", "morph") to its answer.
    std::map<std::string, std::uint32_t> statuses;
    // Counts calls that were answered with a forced status too. A slot that was never called has
    // no key yet.
    std::map<std::string, int> calls;

    // Each entry calls this exactly once, whichever path it takes, or the count would be wrong. No
    // value means the entry answers normally. A forced 0 is not the same: a list entry then
    // returns success with nothing written but the true needed count.
    std::optional<std::uint32_t> forced(const char* slot) {
        // The first call of a slot inserts its key, which allocates a map node; later calls find
        // the key and only raise the count.
        ++calls[slot];
        const auto found = statuses.find(slot);
        if (found == statuses.end()) return std::nullopt;
        return found->second;
    }
};

// The locator must fit the record's fixed array, because the copy length comes from strlen alone.
// Meshes are invisible unless asked otherwise.
inline RawMeshRecordV1 mesh(std::uint64_t id, const char* locator = "models/cube.glb",
                            std::uint32_t visible = 0) {
    RawMeshRecordV1 m{};
    m.id = id;
    m.locator_length = static_cast<std::uint32_t>(std::strlen(locator));
    // No terminator is copied; the length field marks the end, and the rest of the array stays
    // zero from the initialisation.
    std::memcpy(m.locator, locator, m.locator_length);
    m.visible = visible;
    m.rotation[0] = 1.0F;
    // Zero initialisation would leave a scale of 0 and collapse the mesh to a point.
    m.scale[0] = m.scale[1] = m.scale[2] = 1.0F;
    m.color = 0xFFFFFFFFu;
    return m;
}

inline RawMaterialV1 material(std::uint64_t id) {
    RawMaterialV1 m{};
    m.id = id;
    // A zeroed record would have alpha 0, so full opacity has to be set explicitly.
    m.alpha = 1.0F;
    return m;
}

inline RawResourceV1 resource(std::uint64_t id) {
    RawResourceV1 r{};
    r.id = id;
    r.fallback_scale[0] = r.fallback_scale[1] = r.fallback_scale[2] = 1.0F;
    return r;
}

// Fills only the fields the kind needs: a directional light gets a direction, a point light a
// range, a spot light both plus a cone, and an ambient light just colour and intensity.
inline RawLightV1 light(std::uint64_t id, std::uint32_t kind) {
    RawLightV1 l{};
    l.id = id;
    l.kind = kind;
    l.color[0] = l.color[1] = l.color[2] = 1.0F;
    l.intensity = 1.0F;
    if (kind == kLightDirectional || kind == kLightSpot) {
        // Straight down the y axis, already of unit length.
        l.direction[1] = -1.0F;
    }
    if (kind == kLightPoint || kind == kLightSpot) l.range = 10.0F;
    if (kind == kLightSpot) l.cone = 0.5F;
    return l;
}

inline RawUiCommandV1 rectangle(std::uint64_t key, std::int32_t x, std::int32_t y, std::int32_t w,
                                std::int32_t h) {
    RawUiCommandV1 c{};
    c.key = key;
    c.kind = kUiRectangle;
    c.rect[0] = x;
    c.rect[1] = y;
    c.rect[2] = w;
    c.rect[3] = h;
    // The clip starts at 0, 0 and matches the default canvas. It does not follow when a test
    // changes the product's canvas size.
    c.clip[2] = 1280;
    c.clip[3] = 720;
    c.color = 0x203048E0u;
    c.opacity = 1.0F;
    c.first_value = 6.0F;
    return c;
}

// Text and family must each fit their arrays; they are stored without a terminator, with their
// lengths beside them. Commands refer to a text by its position in the list, so the record has no
// key.
inline RawUiTextV1 ui_text(const char* text, const char* family = "Inter") {
    RawUiTextV1 t{};
    t.text_length = static_cast<std::uint32_t>(std::strlen(text));
    std::memcpy(t.text, text, t.text_length);
    t.family_length = static_cast<std::uint32_t>(std::strlen(family));
    std::memcpy(t.family, family, t.family_length);
    t.font_size = 18.0F;
    t.line_height = 22.0F;
    t.weight = 600;
    t.max_lines = 1;
    return t;
}

inline RawUiCommandV1 text_command(std::uint64_t key, std::uint32_t index, std::int32_t x,
                                   std::int32_t y) {
    // The rectangle gives key, position, clip and opacity; the lines below replace what differs
    // for a text. The fixed height of 24 holds the single line of height 22 that ui_text makes.
    RawUiCommandV1 c = rectangle(key, x, y, 336, 24);
    c.kind = kUiText;
    c.index = index;
    // Clears the 6 that rectangle() put there.
    c.first_value = 0.0F;
    c.color = 0xFFFFFFFFu;
    return c;
}

// A panel facing along z, its axes unit x and unit y, 2 wide and 1 high around (0, 1, 0), so it
// spans x from -1 to 1 and y from 0.5 to 1.5. The last two arguments pick its run of commands.
inline RawWorldUiPanelV1 panel(std::uint64_t id, std::uint32_t pixel_width,
                               std::uint32_t pixel_height, std::uint32_t first,
                               std::uint32_t count) {
    RawWorldUiPanelV1 p{};
    p.id = id;
    p.center[1] = 1.0F;
    p.right[0] = 1.0F;
    p.up[1] = 1.0F;
    p.world_width = 2.0F;
    p.world_height = 1.0F;
    p.pixel_width = pixel_width;
    p.pixel_height = pixel_height;
    p.first_command = first;
    p.command_count = count;
    return p;
}

// The test product's default frame: one mesh (invisible here, so that no model is read), a
// directional and an ambient light, a rectangle and a text.
inline void default_frame(FakeProduct* p) {
    // Mesh, material and resource share id 1. Only the lists named in this function are replaced:
    // emitters, terrain, the per-mesh lists and forced statuses keep their values, so a product
    // that held another frame does not return fully to the default.
    p->meshes = {mesh(1)};
    p->materials = {material(1)};
    p->resources = {resource(1)};
    p->lights = {light(2, kLightDirectional), light(3, kLightAmbient)};
    // The text command's index 0 refers to the single entry of ui_texts set on the next line.
    p->ui_commands = {rectangle(1, 16, 16, 360, 48), text_command(2, 0, 28, 28)};
    p->ui_texts = {ui_text("Dravmark test product")};
}

inline void set_locator(char* field, std::uint32_t* length, const char* text) {
    *length = static_cast<std::uint32_t>(std::strlen(text));
    // The field arrives as a bare pointer, so the caller vouches that the text fits. No terminator
    // is written.
    std::memcpy(field, text, *length);
}

inline RawParticleEmitterV1 emitter(std::uint64_t id) {
    RawParticleEmitterV1 e{};
    e.id = id;
    set_locator(e.compute, &e.compute_length, "shaders/particle.comp.spv");
    set_locator(e.vertex, &e.vertex_length, "shaders/particle.vert.spv");
    set_locator(e.fragment, &e.fragment_length, "shaders/particle.frag.spv");
    // Spreads the emitters over x from 0 to 63. Id 100001, for example, lands at 33.
    e.position[0] = static_cast<float>(id % 64);
    e.rotation[0] = 1.0F;
    e.scale[0] = e.scale[1] = e.scale[2] = 1.0F;
    e.particle_capacity = 64;
    e.spawn_count = 64;
    e.first_timing = 2.0F;
    e.second_timing = 10.0F;
    return e;
}

// The largest frame the host takes: 8,192 meshes (invisible, so no model is read), 512 emitters,
// 133 lights and 2,048 UI commands (a quarter of them texts over 512 text records), with every
// per-mesh list given so that the entries allocate nothing.
inline void steady_frame(FakeProduct* p) {
    p->meshes.clear();
    p->materials.clear();
    p->resources.clear();
    for (std::uint64_t id = 1; id <= 8192; ++id) {
        RawMeshRecordV1 m = mesh(id);
        // Gives x positions from 0 to 96, repeating every 97 meshes.
        m.position[0] = static_cast<float>(id % 97);
        p->meshes.push_back(m);
        p->materials.push_back(material(id));
        p->resources.push_back(resource(id));
    }
    // Setting these optionals, even to empty vectors, makes per_mesh_entry serve them directly
    // instead of building a vector at each call. The loop below fills in the same values the
    // entries would have made up.
    p->residency = std::vector<RawMeshResidencyV2>();
    p->lod_dither = std::vector<RawMeshLodDitherV1>();
    p->morph = std::vector<RawMeshMorphV1>();
    for (const auto& m : p->meshes) {
        p->residency->push_back({m.id, {}});
        p->lod_dither->push_back({m.id, 0, 0.0F});
        p->morph->push_back({m.id, 0, 0.0F});
    }
    p->particles.clear();
    for (std::uint64_t id = 1; id <= 512; ++id)
        p->particles.push_back(emitter(100000 + id));
    p->lights = {light(20000, kLightDirectional), light(20001, kLightAmbient)};
    // Two lights exist already, so this runs for ids 0 to 130 and adds 66 point and 65 spot
    // lights.
    for (std::uint64_t id = 0; p->lights.size() < 133; ++id) {
        RawLightV1 l = light(30000 + id, id % 2 == 0 ? kLightPoint : kLightSpot);
        l.position[0] = static_cast<float>(id);
        p->lights.push_back(l);
    }
    p->ui_texts.clear();
    for (std::uint32_t i = 0; i < 512; ++i)
        p->ui_texts.push_back(ui_text("steady frame label", i % 2 == 0 ? "Inter" : "Noto"));
    p->ui_commands.clear();
    for (std::uint32_t i = 0; i < 2048; ++i) {
        // A grid of 64 columns and 32 rows in steps of 20. The last rectangle ends at 1260 + 18 =
        // 1278 across and 620 + 18 = 638 down, inside the 1280 by 720 clip.
        const auto x = static_cast<std::int32_t>(i % 64) * 20;
        const auto y = static_cast<std::int32_t>(i / 64) * 20;
        // Commands 1, 5, 9 and so on up to 2045 become texts, and i / 4 runs from 0 to 511 over
        // them, so each text record is used exactly once. Keys start at 1.
        p->ui_commands.push_back(i % 4 == 1 ? text_command(i + 1, i / 4, x, y)
                                            : rectangle(i + 1, x, y, 18, 18));
    }
}

// Shared answer of the list entries. Capacity counts records of T, not bytes, so the caller's
// buffer must hold capacity × sizeof(T), and T must be copyable byte by byte.
template <typename T>
std::uint32_t fill(RawArrayPullV1* list, std::uint64_t generation, const T* items,
                   std::size_t count, std::optional<std::uint32_t> forced) {
    list->generation = generation;
    // A forced status comes before the header check and leaves the caller's records untouched,
    // while the true count is still reported.
    if (forced) {
        list->written = 0;
        list->needed = static_cast<std::uint32_t>(count);
        return *forced;
    }
    // A null buffer is accepted only with capacity 0, which lets a caller ask for the count alone.
    // On this refusal written and needed keep the caller's values.
    if (list->size != sizeof(RawArrayPullV1) || (list->records == nullptr && list->capacity != 0))
        return 1;
    list->needed = static_cast<std::uint32_t>(count);
    // All or nothing: three lights against a capacity of 2 give needed 3, written 0 and status 6,
    // with no partial copy.
    if (count > list->capacity) {
        list->written = 0;
        return 6;
    }
    // The guard matters because an empty vector may give a null pointer, and memcpy must not
    // receive one even for zero bytes.
    if (count > 0) std::memcpy(list->records, items, count * sizeof(T));
    list->written = static_cast<std::uint32_t>(count);
    return 0;
}

template <typename T>
std::uint32_t fill(RawArrayPullV1* list, std::uint64_t generation, const std::vector<T>& items,
                   std::optional<std::uint32_t> forced) {
    return fill(list, generation, items.data(), items.size(), forced);
}

// Valid only for a pointer that began as a FakeProduct, as the one FakeHost stores does.
inline FakeProduct& product(void* application) {
    return *static_cast<FakeProduct*>(application);
}

// Has no capacity to check against; callers must have compared the sizes first. Empty lists are
// skipped so that null pointers never reach memcpy.
template <typename T>
void copy_part(T* destination, const std::vector<T>& items) {
    if (!items.empty()) std::memcpy(destination, items.data(), items.size() * sizeof(T));
}

inline std::uint32_t frame_entry(void* app, RawFramePullV1* r) {
    FakeProduct& p = product(app);
    const auto forced = p.forced("frame");
    // From here to the needed counts everything is written on each path, so a caller that got
    // status 6 can grow its buffers and ask again.
    r->generation = p.generation;
    r->canvas_width = p.canvas_width;
    r->canvas_height = p.canvas_height;
    r->scene_opacity = p.scene_opacity;
    r->camera_present = p.camera_present;
    std::memcpy(r->camera_eye, p.eye, sizeof p.eye);
    std::memcpy(r->camera_target, p.target, sizeof p.target);
    r->camera_vertical_fov = p.fov;
    r->meshes_needed = static_cast<std::uint32_t>(p.meshes.size());
    r->ui_commands_needed = static_cast<std::uint32_t>(p.ui_commands.size());
    r->ui_texts_needed = static_cast<std::uint32_t>(p.ui_texts.size());
    r->ui_images_needed = static_cast<std::uint32_t>(p.ui_images.size());
    // The four lists stand or fall together. With the default frame and room for one UI command,
    // the answer is status 6 with 2 commands needed, and the mesh is not copied either.
    const bool fits =
        p.meshes.size() <= r->mesh_capacity && p.ui_commands.size() <= r->ui_command_capacity &&
        p.ui_texts.size() <= r->ui_text_capacity && p.ui_images.size() <= r->ui_image_capacity;
    if (forced || !fits) {
        r->meshes_written = r->ui_commands_written = r->ui_texts_written = r->ui_images_written = 0;
        // A forced status wins over a list that does not fit.
        return forced ? *forced : 6;
    }
    copy_part(r->meshes, p.meshes);
    copy_part(r->ui_commands, p.ui_commands);
    copy_part(r->ui_texts, p.ui_texts);
    copy_part(r->ui_images, p.ui_images);
    r->meshes_written = r->meshes_needed;
    r->ui_commands_written = r->ui_commands_needed;
    r->ui_texts_written = r->ui_texts_needed;
    r->ui_images_written = r->ui_images_needed;
    return 0;
}

// Answers the records of fixed size. The values are written even when a status is forced, so a
// caller that ignored the status would see plausible data.
template <typename Record>
std::uint32_t fixed_entry(FakeProduct& p, const char* slot, Record* r, const Record& values) {
    const auto forced = p.forced(slot);
    // Saved first because the assignment below replaces the whole record, including the version
    // and size the caller filled in.
    const Record head = *r;
    *r = values;
    r->version = head.version;
    r->size = head.size;
    r->generation = p.generation;
    return forced ? *forced : 0;
}

inline std::uint32_t clip_entry(void* app, RawCameraClipPullV1* r) {
    return fixed_entry(product(app), "clip", r, product(app).clip);
}
inline std::uint32_t projection_entry(void* app, RawCameraProjectionPullV1* r) {
    return fixed_entry(product(app), "projection", r, product(app).projection);
}
inline std::uint32_t up_entry(void* app, RawCameraUpPullV1* r) {
    return fixed_entry(product(app), "up", r, product(app).up);
}
inline std::uint32_t shadow_entry(void* app, RawShadowFocusPullV1* r) {
    return fixed_entry(product(app), "shadow", r, product(app).shadow);
}

// Works like frame_entry for three lists: one that does not fit empties all three. Its commands
// and texts are separate from the frame's UI lists.
inline std::uint32_t world_ui_entry(void* app, RawWorldUiPullV1* r) {
    FakeProduct& p = product(app);
    const auto forced = p.forced("world-ui");
    r->generation = p.generation;
    r->panels_needed = static_cast<std::uint32_t>(p.panels.size());
    r->commands_needed = static_cast<std::uint32_t>(p.world_commands.size());
    r->texts_needed = static_cast<std::uint32_t>(p.world_texts.size());
    if (forced || p.panels.size() > r->panel_capacity ||
        p.world_commands.size() > r->command_capacity || p.world_texts.size() > r->text_capacity) {
        r->panels_written = r->commands_written = r->texts_written = 0;
        return forced ? *forced : 6;
    }
    copy_part(r->panels, p.panels);
    copy_part(r->commands, p.world_commands);
    copy_part(r->texts, p.world_texts);
    r->panels_written = r->panels_needed;
    r->commands_written = r->commands_needed;
    r->texts_written = r->texts_needed;
    return 0;
}

// forced() runs as an argument here and in the entries below, so it is still called once per pull.
// It changes only the call counts, so the order in which arguments are evaluated does not matter.
inline std::uint32_t lights_entry(void* app, RawArrayPullV1* r) {
    return fill(r, product(app).generation, product(app).lights, product(app).forced("lights"));
}
inline std::uint32_t materials_entry(void* app, RawArrayPullV1* r) {
    return fill(r, product(app).generation, product(app).materials,
                product(app).forced("materials"));
}
inline std::uint32_t resources_entry(void* app, RawArrayPullV1* r) {
    return fill(r, product(app).generation, product(app).resources,
                product(app).forced("resources"));
}
inline std::uint32_t particles_entry(void* app, RawArrayPullV1* r) {
    return fill(r, product(app).generation, product(app).particles,
                product(app).forced("particles"));
}
inline std::uint32_t terrain_entry(void* app, RawArrayPullV1* r) {
    return fill(r, product(app).generation, product(app).terrain, product(app).forced("terrain"));
}

// One item per mesh, each with the mesh's id and `make`'s other values, unless given.
template <typename T, typename Make>
std::uint32_t per_mesh_entry(FakeProduct& p, const char* slot, RawArrayPullV1* r,
                             const std::optional<std::vector<T>>& given, Make make) {
    // Taken before the branch so that given and generated lists are counted alike.
    const auto forced = p.forced(slot);
    if (given) return fill(r, p.generation, *given, forced);
    // This local vector is enough, since fill copies the items before returning. It is built even
    // for a forced status, because its size is the needed count.
    std::vector<T> items;
    for (const auto& m : p.meshes)
        items.push_back(make(m.id));
    return fill(r, p.generation, items, forced);
}

inline std::uint32_t residency_entry(void* app, RawArrayPullV1* r) {
    return per_mesh_entry(product(app), "residency", r, product(app).residency,
                          [](std::uint64_t id) {
                              return RawMeshResidencyV2{id, {}};
                          });
}
inline std::uint32_t lod_dither_entry(void* app, RawArrayPullV1* r) {
    return per_mesh_entry(product(app), "lod-dither", r, product(app).lod_dither,
                          [](std::uint64_t id) {
                              return RawMeshLodDitherV1{id, 0, 0.0F};
                          });
}
inline std::uint32_t morph_entry(void* app, RawArrayPullV1* r) {
    return per_mesh_entry(product(app), "morph", r, product(app).morph, [](std::uint64_t id) {
        return RawMeshMorphV1{id, 0, 0.0F};
    });
}

// The application host of a running product whose entry table names the fake's table.
struct FakeHost {
    // The product and both tables live inside this object and the host points at them, so host is
    // declared last: members are destroyed in reverse order, and the host goes while its targets
    // still exist.
    FakeProduct product;
    RawPresentationTableV1 table{};
    RawApplicationEntryTableV1 entry{};
    std::unique_ptr<drav_native::ProductApplicationHost> host =
        std::make_unique<drav_native::ProductApplicationHost>();

    // A smaller size lets a test announce a shorter table. The pointers are all filled in
    // regardless; only the header changes.
    explicit FakeHost(std::uint32_t table_size = sizeof(RawPresentationTableV1)) {
        table.header = {1, table_size};
        table.frame = &frame_entry;
        table.camera_clip = &clip_entry;
        table.camera_projection = &projection_entry;
        table.camera_up = &up_entry;
        table.world_ui = &world_ui_entry;
        table.shadow_focus = &shadow_entry;
        table.lights = &lights_entry;
        table.materials = &materials_entry;
        table.resources = &resources_entry;
        table.particles = &particles_entry;
        table.terrain = &terrain_entry;
        table.mesh_residency = &residency_entry;
        table.mesh_lod_dither = &lod_dither_entry;
        table.mesh_morph = &morph_entry;
        entry.header = {1, sizeof entry};
        entry.presentation = &table;
        // This is the pointer the entries get back as their first argument and cast to
        // FakeProduct.
        host->application = &product;
        host->session.entry_table = &entry;
    }
    // A copy would leave pointers into the original. Deleting the copies also suppresses moves, so
    // the object stays where it was built.
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;
};

}  // namespace drav_pull_test
