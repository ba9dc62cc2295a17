/*
 * Builds one presentation store filled to the limits it was created with, and pulls the published
 * frame into buffers the caller owns. build() opens a draft, pushes the camera, meshes, lights,
 * emitters, terrain and UI, and publishes before it returns the store. Buffers allocates its
 * vectors when it is constructed; pull_all() then points the request records at them and returns
 * one status per pull. The k constants set both the number of records pushed and the buffer sizes,
 * so the two sides change together, while the world-UI sizes are literals that have to be kept in
 * step by hand.
 */
#pragma once
// The largest frame the host pulls: 8192 meshes with every channel kind among them, 133 lights,
// 64 emitters of 16 program frames, 32 terrain instances, full UI lists and a world-UI block;
// and the host's fixed buffers for all fourteen pulls. Shared by the allocation test and the
// benchmark.

#include "drav_entry_abi/presentation_pulls.h"
#include "terrain_fixtures.h"
#include "test_values.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace full_frame {

using namespace drav_presentation;
namespace fx = drav_presentation::testing;

// Also sizes the material, resource, residency, dither and morph buffers, because pull_all()
// expects one record per mesh from each of those pulls.
inline constexpr std::uint32_t kMeshes = 8192;
// Counts texts and images too: 2048 commands are 512 texts, 256 images and 1280 rectangles.
inline constexpr std::uint32_t kUiCommands = 2048;
inline constexpr std::uint32_t kUiTexts = 512;
inline constexpr std::uint32_t kUiImages = 256;
inline constexpr std::uint32_t kLights = 133;
inline constexpr std::uint32_t kEmitters = 64;
inline constexpr std::uint32_t kTerrain = 32;

// The id alone decides which channels a mesh carries, so each build gives the same frame. Mesh 9,
// for example, uses hull-2 (9 % 7), gets emissive groups (9 % 4 is 1) and also has fallback and
// reduced levels (9 % 3 is 0).
inline MeshInstance mesh(std::uint64_t id) {
    MeshInstance m(fx::pid(id), fx::loc("models/ships/hull-" + std::to_string(id % 7) + ".glb"));
    m.position = {static_cast<float>(id % 100), 1.0f, -static_cast<float>(id % 37)};
    m.velocity = {0.5f, 0.0f, -0.25f};
    m.material.surface_treatment = SurfaceTreatment{{1.0f, 0.5f, 0.25f, 0.0f, 1.0f}, 2.0f, 0.0f};
    m.material.debug_color = DebugColor{0.5f, 0.5f, 0.5f, 1.0f};
    // Ids 1 to 8192 split evenly, which gives 2048 meshes for each of the four channels.
    switch (id % 4) {
        case 0:
            m.material.effect = MeshEffect{10, {1, 2, 3, 4, 5, 6}};
            break;
        case 1:
            m.material.emissive_groups =
                EmissiveGroups::try_new(0xFF8800, 0x0088FF, 0.5f, 0.25f, 3, 0.75f);
            break;
        case 2:
            m.material.surface_reveal = SurfaceReveal::try_new({{0, 1, 0}, 1.0f}, 2.0f, 1.0f);
            break;
        default:
            m.morph = MeshMorph::try_new(2, 0.5f);
            break;
    }
    // Independent of the switch above, because 3 and 4 share no factor: meshes with resource
    // levels occur together with each of the four channels. 2730 of the 8192 ids are multiples of
    // 3.
    if (id % 3 == 0) {
        m.resources.fallback = fx::loc("models/fallback.glb");
        m.resources.fallback_scale = FallbackScale{1, {1.0f, 1.0f, 1.0f}};
        m.resources.reduced_level = fx::loc("models/hull-lod1.glb");
        m.resources.coarse_level = fx::loc("models/hull-lod2.glb");
    }
    m.dither = MeshDither{0.5f, static_cast<std::uint8_t>(id % 3)};
    return m;
}

inline ParticleEmitter emitter(std::uint64_t id) {
    ParticleEmitter e = fx::valid_emitter(id);
    e.config.texture = fx::loc("textures/spark.png");
    // Selectors run from 1 to 16, and each frame lasts 0.5.
    for (std::uint32_t i = 0; i < 16; ++i) {
        ParticleProgramFrame f;
        f.duration = 0.5f;
        f.selector = i + 1;
        (void)e.push_program_frame(f);
    }
    return e;
}

// Builds and publishes the frame. Building allocates; pulling it must not.
inline PresentationStore build() {
    auto store = PresentationStore::new_with_world_ui({kMeshes, kUiCommands, kUiTexts, kUiImages},
                                                      kEmitters);
    auto descriptor = fx::grid(16, 16);
    fx::add_texture(descriptor);
    // One baked geometry is shared by all the terrain instances through the shared pointer, so 32
    // instances cost a single bake.
    auto geometry = std::make_shared<const BakedTerrainGeometry>(
        BakedTerrainGeometry::try_new(descriptor).value());
    UiTextStyle style;
    (void)style.family.write_str("Inter");
    style.size = 14.0f;
    style.line_height = 16.0f;
    const std::string text(120, 'x');

    auto draft = store.begin(1920, 1080, 1.0f).value();
    Camera camera = fx::valid_camera();
    camera.up = Vec3{0, 1, 0};
    (void)draft.set_camera(camera);
    draft.set_shadow_focus(DirectionalShadowFocus{{0, 0, 0}, 500.0f});
    for (std::uint64_t id = 1; id <= kMeshes; ++id)
        (void)draft.push_mesh(mesh(id));
    for (std::uint64_t id = 1; id <= kLights; ++id)
        (void)draft.push_light(fx::point_light(id));
    for (std::uint64_t id = 1; id <= kEmitters; ++id)
        (void)draft.push_particle_emitter(emitter(id));
    for (std::uint64_t id = 1; id <= kTerrain; ++id)
        (void)draft.push_baked_terrain(BakedTerrainInstance{geometry, fx::pid(id), 1});
    const PixelRect clip{0, 0, 1920, 1080};
    const AssetLocator image = fx::loc("ui/icons/shield.png");
    // The key picks the kind of paint: 1 to 512 are texts, 513 to 768 images and 769 to 2048
    // rectangles. Each push adds one command, which fills all three UI limits exactly.
    for (std::uint64_t key = 1; key <= kUiCommands; ++key) {
        const UiPaintBase base{{10, 10, 100, 20}, clip, key, 0xFFFFFFFFu, 1.0f};
        if (key <= kUiTexts)
            (void)draft.push_ui_text(base, text, style);
        else if (key <= kUiTexts + kUiImages)
            (void)draft.push_ui_image_rounded(base, image, {0, 0, 1, 1}, 4.0f);
        else
            (void)draft.push_ui_rectangle(base, 2.0f, 1.0f);
    }
    // The block belongs to the draft, so the panel and its texts have to go in before publish().
    WorldUiFrame& world = *draft.world_ui();
    WorldUiPanel panel;
    panel.id = 1;
    panel.pixel_width = panel.pixel_height = 256;
    panel.right = {1, 0, 0};
    panel.up = {0, 1, 0};
    panel.world_width = panel.world_height = 2.0f;
    // Covers the 32 texts pushed just below; a change to that loop's bound has to be made here as
    // well.
    panel.paints = {0, 32};
    (void)world.panels.push(panel);
    for (std::uint64_t key = 1; key <= 32; ++key)
        (void)world.paint.push_ui_text({{0, 0, 64, 16}, {0, 0, 256, 256}, key, 0xFFFFFFFFu, 1.0f},
                                       "12", style);
    store.publish();
    return store;
}

// Zeroes the whole record before it sets the header, so a pointer or capacity the caller leaves
// alone is null or 0. The size is that of the record type itself, which a pull can compare with
// its own.
template <class Record>
Record head(std::uint32_t version = 1) {
    Record record{};
    record.version = version;
    record.size = sizeof(Record);
    return record;
}

// The host's buffers at its fixed capacities and the records of the fourteen pulls.
struct Buffers {
    // A number does not convert to a record, so the braces choose the count constructor and make
    // kMeshes zeroed records. The vectors need their full size from the start, since the pulls
    // write through data() and do not grow them.
    std::vector<drav_entry_abi::RawMeshRecordV1> meshes{kMeshes};
    std::vector<drav_entry_abi::RawUiCommandV1> commands{kUiCommands};
    std::vector<drav_entry_abi::RawUiTextV1> texts{kUiTexts};
    std::vector<drav_entry_abi::RawUiImageV1> images{kUiImages};
    std::vector<drav_entry_abi::RawWorldUiPanelV1> panels{4};
    std::vector<drav_entry_abi::RawUiCommandV1> world_commands{192};
    std::vector<drav_entry_abi::RawUiTextV1> world_texts{32};
    std::vector<drav_entry_abi::RawLightV1> lights{kLights};
    std::vector<drav_entry_abi::RawMaterialV1> materials{kMeshes};
    std::vector<drav_entry_abi::RawResourceV1> resources{kMeshes};
    std::vector<drav_entry_abi::RawParticleEmitterV1> particles{kEmitters};
    std::vector<drav_entry_abi::RawTerrainV1> terrain{kTerrain};
    std::vector<drav_entry_abi::RawMeshResidencyV2> residency{kMeshes};
    std::vector<drav_entry_abi::RawMeshLodDitherV1> dither{kMeshes};
    std::vector<drav_entry_abi::RawMeshMorphV1> morph{kMeshes};

    // Every status, in the host's order; all 0 when every pull succeeded.
    std::array<std::uint32_t, 14> pull_all(const PresentationFrame* front) {
        namespace p = drav_entry_abi::presentation_pulls;
        using namespace drav_entry_abi;
        std::array<std::uint32_t, 14> s{};
        auto frame = head<RawFramePullV1>();
        frame.meshes = meshes.data();
        frame.mesh_capacity = kMeshes;
        frame.ui_commands = commands.data();
        frame.ui_command_capacity = kUiCommands;
        frame.ui_texts = texts.data();
        frame.ui_text_capacity = kUiTexts;
        frame.ui_images = images.data();
        frame.ui_image_capacity = kUiImages;
        s[0] = p::frame(front, &frame);
        auto clip = head<RawCameraClipPullV1>();
        s[1] = p::camera_clip(front, &clip);
        auto projection = head<RawCameraProjectionPullV1>();
        s[2] = p::camera_projection(front, &projection);
        auto up = head<RawCameraUpPullV1>();
        s[3] = p::camera_up(front, &up);
        auto world = head<RawWorldUiPullV1>();
        // The capacities 4, 192 and 32 repeat the sizes of the three world vectors above. The
        // frame uses one panel, 32 commands and 32 texts, so only the text buffer is filled to its
        // end.
        world.panels = panels.data();
        world.panel_capacity = 4;
        world.commands = world_commands.data();
        world.command_capacity = 192;
        world.texts = world_texts.data();
        world.text_capacity = 32;
        s[4] = p::world_ui(front, &world);
        auto focus = head<RawShadowFocusPullV1>();
        s[5] = p::shadow_focus(front, &focus);
        // Turns a short result into status 100, so 0 means both that the pull succeeded and that
        // it filled the buffer. If the morph pull wrote records only for the 2048 meshes that have
        // a morph, for instance, written would differ from 8192 and the status would be 100.
        auto array = [front](auto pull, auto& items, std::uint32_t version = 1) {
            auto record = head<RawArrayPullV1>(version);
            record.records = items.data();
            record.capacity = static_cast<std::uint32_t>(items.size());
            const std::uint32_t status = pull(front, &record);
            return status == kStatusOk && record.written != items.size() ? 100 : status;
        };
        s[6] = array(p::lights, lights);
        s[7] = array(p::materials, materials);
        s[8] = array(p::resources, resources);
        // Residency is the one array pull whose request carries another version than the default
        // 1.
        s[9] = array(p::mesh_residency, residency, kMeshResidencyVersion);
        s[10] = array(p::mesh_lod_dither, dither);
        s[11] = array(p::mesh_morph, morph);
        s[12] = array(p::particles, particles);
        s[13] = array(p::terrain, terrain);
        return s;
    }
};

}  // namespace full_frame
