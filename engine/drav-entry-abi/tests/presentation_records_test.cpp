// The pull and audio records against the independent struct encoder of
// tools/oracles/abi_records.py: one record of each kind built from distinct values, every byte
// of it written (the record is filled with 0xEE first).

#include "drav_entry_abi/audio_entries.h"
#include "drav_entry_abi/presentation_pulls.h"
#include "drav_entry_abi/render_composition_v1.h"
#include "oracle_output.h"
#include "terrain_fixtures.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace presentation_records_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_presentation;
using abi_test::to_hex;
using drav_presentation::testing::loc;
using drav_presentation::testing::pid;
namespace pulls = drav_entry_abi::presentation_pulls;

// The static local runs the oracle on the first call and is reused after that, so the tests of
// this process share one map from record name to expected bytes in hex.
const std::map<std::string, std::string>& golden() {
    static const auto lines = abi_test::oracle({"presentation-records"});
    return lines;
}

// The fill decides what a forgotten byte looks like. A field or a padding byte that an encoder
// skips stays 0xEE and spoils the comparison in expect_golden, where zeroed memory could have
// matched by luck.
template <class Record>
Record dirty() {
    Record record;
    // The cast to void* keeps compilers from warning about memset on a class type. Record must be
    // plain data for this to be valid.
    std::memset(static_cast<void*>(&record), 0xEE, sizeof record);
    return record;
}

// Compares the whole object, padding included, as hex text. A name the oracle does not know fails
// the test, but ASSERT_NE returns from this helper only, so the calling test carries on with its
// next step.
template <class Record>
void expect_golden(const Record& record, const std::string& name) {
    const auto found = golden().find(name);
    // Has to come before the comparison, which dereferences `found`.
    ASSERT_NE(found, golden().end()) << name;
    EXPECT_EQ(to_hex(&record, sizeof record), found->second) << name;
}

// The part of the mesh that the four material cases have in common; effect, emissive groups and
// surface reveal are left for the case to set. The floats are sums of powers of two (0.4375 is
// 7/16), so their bytes do not depend on rounding.
MeshInstance material_mesh() {
    MeshInstance mesh(pid(0x0A0B0C0D), loc("models/m.glb"));
    mesh.render_class = 8;
    mesh.alpha = 0.625f;
    mesh.material.surface_treatment =
        SurfaceTreatment{{1.5f, 0.125f, 0.25f, 0.375f, 0.5f}, -3.75f, 2.0f};
    mesh.material.procedural_material = ProceduralMaterial{{0.5f, -1.5f, 2.5f, 3.5f}};
    mesh.material.procedural_terrain = ProceduralTerrain{0.25f, 7.5f, 0.75f, -6.5f};
    mesh.material.debug_color = DebugColor{0.0625f, 0.1875f, 0.3125f, 0.4375f};
    // The phase is held as a plain byte, hence the cast. Dither and morph also have records of
    // their own, compared in ResidencyDitherAndMorph.
    mesh.dither = MeshDither{0.5f, static_cast<std::uint8_t>(DitherPhase::Below)};
    mesh.morph = MeshMorph::try_new(3, 0.5f);
    return mesh;
}

// The components of position, rotation, scale and velocity differ within each vector, and so do
// the four bytes of the colour, so two swapped axes or a wrong byte order change the hex.
TEST(PresentationRecordsGolden, Mesh) {
    MeshInstance mesh(pid(0x1122334455667788), loc("models/ships/hull-a.glb"));
    mesh.position = {1.5f, -2.25f, 3.125f};
    mesh.rotation = {0.5f, -0.5f, 0.25f, 0.75f};
    mesh.scale = {2.0f, 3.0f, 4.0f};
    mesh.velocity = {0.125f, -8.5f, 16.25f};
    mesh.color = 0x11AA22BB;
    mesh.visible = 1;
    auto record = dirty<RawMeshRecordV1>();
    ASSERT_TRUE(pulls::encode_mesh(mesh, record));
    expect_golden(record, "mesh");
}

TEST(PresentationRecordsGolden, MaterialOfEachPayload) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*payload)(MeshMaterialChannels&);
    };
    // One case per payload, then a plain one that leaves the three payload channels unset and so
    // pins down what the record holds without them.
    const Case cases[] = {
        {"material-effect",
         [](MeshMaterialChannels& m) {
             m.effect = MeshEffect{11, {1, -2, 3.5f, 40, 7, 0.5f}};
         }},
        {"material-emissive",
         [](MeshMaterialChannels& m) {
             m.emissive_groups =
                 EmissiveGroups::try_new(0x123456, 0xFEDCBA, 0.25f, 0.5f, 641, 0.875f);
         }},
        {"material-reveal",
         [](MeshMaterialChannels& m) {
             m.surface_reveal = SurfaceReveal::try_new({{0, 1, 0}, -12.5f}, 2.5f, 4.0f);
         }},
        {"material-plain", [](MeshMaterialChannels&) {}},
    };
    for (const Case& c : cases) {
        // Built anew for each case, otherwise the effect of the first case would still be set when
        // the emissive one is encoded.
        MeshInstance mesh = material_mesh();
        c.payload(mesh.material);
        auto record = dirty<RawMaterialV1>();
        pulls::encode_material(mesh, record);
        expect_golden(record, c.name);
    }
}

TEST(PresentationRecordsGolden, ResourceWithAllFourGroups) {
    // Not a value the store admits (a resident mesh has no fallback), but every group encodes.
    MeshInstance mesh(pid(0x55), loc("models/m.glb"));
    MeshResourceSet& r = mesh.resources;
    r.fallback = loc("models/fallback.glb");
    r.fallback_scale = FallbackScale{1, {1.25f, 2.5f, 3.75f}};
    r.reduced_level = loc("models/ship-lod1.glb");
    r.coarse_level = loc("models/ship-lod2.glb");
    r.attachment = RenderAttachment{{0.5f, 0.5f, -0.5f, 0.5f}, pid(0x77), 3, 0.5f, {-1.0f, 2.0f}};
    r.primary_resident = ResidentResourceRef{9, 1, 1};
    // The bytes alternate between 00 and FF, so the value reads differently in the two byte
    // orders: FF first in little-endian, 00 first in big-endian.
    r.part_mask = 0x00FF00FF00FF00FFull;
    auto record = dirty<RawResourceV1>();
    ASSERT_TRUE(pulls::encode_resource(mesh, record));
    expect_golden(record, "resource");
}

TEST(PresentationRecordsGolden, ParticleWithSixteenFrames) {
    ParticleEmitterConfig config(loc("shaders/sparks.comp.spv"), loc("shaders/sparks.vert.spv"),
                                 loc("shaders/sparks.frag.spv"));
    config.texture = loc("textures/spark.png");
    config.style = {1, 0};
    config.particle_capacity = 4096;
    config.spawn_count = 128;
    config.first_timing = 0.25f;
    config.second_timing = 0.125f;
    // Runs from -7.5 at index 0 to 6.5 at index 14 and skips zero (index 7 gives -0.5), so a
    // parameter that was not copied cannot pass for one that was.
    for (int i = 0; i < 15; ++i)
        config.parameters[static_cast<std::size_t>(i)] = static_cast<float>(i) - 7.5f;
    ParticleEmitter emitter(pid(0x99), config);
    emitter.position = {10, 20, 30};
    emitter.rotation = {1, 0, 0.5f, 0};
    emitter.scale = {2, 2, 2};
    emitter.word = 0xC0FFEE;
    emitter.first_state = 1.75f;
    emitter.second_state = 0.5f;
    emitter.counters = {3, 4};
    // The values are derived from the index so that a frame in the wrong slot shows. Frame 0 has
    // values from 0.5 to 2.5 and their negatives, duration 0.25, selector 1 and word 100; frame 15
    // starts at 15.5 and has duration 4.0, selector 16 and word 115.
    for (std::uint32_t i = 0; i < 16; ++i) {
        const float f = static_cast<float>(i);
        ParticleProgramFrame frame;
        frame.values = {f + 0.5f, f + 1.5f, f + 2.5f, -f - 0.5f, -f - 1.5f, -f - 2.5f};
        frame.duration = 0.25f * (f + 1.0f);
        frame.selector = i + 1;
        frame.word = 100 + i;
        ASSERT_TRUE(emitter.push_program_frame(frame).is_accepted());
    }
    // Sixteen frames are the limit. The frame offered here was accepted before, so it is refused
    // for lack of room, and the record encoded next shows that the refusal left the sixteen in
    // place.
    EXPECT_FALSE(emitter.push_program_frame(emitter.program()[0]).is_accepted());
    auto record = dirty<RawParticleEmitterV1>();
    ASSERT_TRUE(pulls::encode_particle(emitter, record));
    expect_golden(record, "particle");

    // Without frames all 768 bytes of frame slots are zero.
    ParticleEmitter bare(pid(0x9A), config);
    // `record` is reused on purpose: it still holds the sixteen frames of the first emitter, so
    // the encoder must clear the slots and cannot just leave them alone.
    ASSERT_TRUE(pulls::encode_particle(bare, record));
    EXPECT_EQ(record.frame_count, 0u);
    const RawParticleProgramFrameV1 zero{};
    for (const auto& slot : record.frames)
        EXPECT_EQ(std::memcmp(&slot, &zero, sizeof zero), 0);
}

// Addresses change from run to run and cannot be part of a fixed hex string. The test therefore
// compares the pointers with the geometry first, then sets them to null and compares the remaining
// bytes.
TEST(PresentationRecordsGolden, TerrainModeTwoWithPointersMasked) {
    auto descriptor = drav_presentation::testing::grid(3, 2, -12000, 40000, 1000);
    // Must happen before the geometry is built from the descriptor; the texture check further down
    // dereferences material().texture.
    drav_presentation::testing::add_texture(descriptor);
    auto geometry = BakedTerrainGeometry::try_new(descriptor);
    ASSERT_TRUE(geometry);
    // The record carries bare pointers into this object and does not own it, so `shared` has to
    // live until the pointer checks are done.
    auto shared = std::make_shared<const BakedTerrainGeometry>(std::move(*geometry));
    const BakedTerrainInstance instance{shared, pid(0x7E), 1};
    auto record = dirty<RawTerrainV1>();
    ASSERT_TRUE(pulls::encode_terrain(instance, record));
    // The pointers point into the shared geometry.
    EXPECT_EQ(record.heights, shared->heights().data());
    EXPECT_EQ(record.normal_x, shared->normal_x().data());
    EXPECT_EQ(record.normal_y, shared->normal_y().data());
    EXPECT_EQ(record.normal_z, shared->normal_z().data());
    EXPECT_EQ(record.indices, shared->indices().data());
    EXPECT_EQ(record.material, shared->material().point_bytes->data());
    EXPECT_EQ(record.texture, shared->material().texture->data());
    // The seven pointers checked above are the seven cleared here. A pointer added to the record
    // needs both a check and a null, or the hex will differ between runs.
    record.heights = nullptr;
    record.normal_x = record.normal_y = record.normal_z = nullptr;
    record.indices = nullptr;
    record.material = nullptr;
    record.texture = nullptr;
    expect_golden(record, "terrain");
}

TEST(PresentationRecordsGolden, ResidencyDitherAndMorph) {
    MeshInstance mesh(pid(0x31), loc("models/m.glb"));
    // The three handles differ in each of their numbers, so a handle in the wrong slot shows.
    mesh.resources.primary_resident = {0xAAAA, 7, 9};
    mesh.resources.secondary_resident = {0xBBBB, 8, 10};
    mesh.resources.third_resident = {0xCCCC, 11, 12};
    auto residency = dirty<RawMeshResidencyV2>();
    pulls::encode_mesh_residency(mesh, residency);
    expect_golden(residency, "residency");

    // Without a second handle the third is not written either.
    mesh.resources.secondary_resident = {};
    // Encodes over the record of the first call, whose slots 1 and 2 hold live handles. The mesh
    // still has its third handle (0xCCCC), so the zero in slot 2 comes from the missing second
    // one.
    pulls::encode_mesh_residency(mesh, residency);
    const RawResidentHandleV1 none{};
    EXPECT_EQ(std::memcmp(&residency.handles[1], &none, sizeof none), 0);
    EXPECT_EQ(std::memcmp(&residency.handles[2], &none, sizeof none), 0);
    EXPECT_EQ(residency.handles[0].identity, 0xAAAAu);

    MeshInstance dithered(pid(0x41), loc("models/m.glb"));
    dithered.dither = {0.375f, static_cast<std::uint8_t>(DitherPhase::AtLeast)};
    auto dither = dirty<RawMeshLodDitherV1>();
    pulls::encode_lod_dither(dithered, dither);
    expect_golden(dither, "dither");

    MeshInstance morphed(pid(0x42), loc("models/m.glb"));
    // 65536 is the first value that does not fit in 16 bits; cut to that width it would be written
    // as 0.
    morphed.morph = MeshMorph::try_new(65536, 0.625f);
    // Stops here if try_new refused the values, since the encoding below is meant to see a morph
    // that is present.
    ASSERT_TRUE(morphed.morph);
    auto morph = dirty<RawMeshMorphV1>();
    pulls::encode_morph(morphed, morph);
    expect_golden(morph, "morph");
}

TEST(PresentationRecordsGolden, LightOfEachKind) {
    for (std::uint8_t kind = 0; kind < 4; ++kind) {
        const float k = static_cast<float>(kind);
        // The initialisers go by position, so they must follow the field order of SceneLight. Kind
        // 0 has 25.0, 0.0 and 5 before the kind, kind 1 has 25.0, 0.5 and 6, and kinds 2 and 3
        // have zeros there.
        SceneLight light{pid(0x100u + kind),
                         {0.25f, 0.5f, 0.75f},
                         {1.0f + k, 2, 3},
                         {0, -1, 0},
                         2.5f,
                         kind < 2 ? 25.0f : 0.0f,
                         kind == 1 ? 0.5f : 0.0f,
                         kind == 0   ? 5u
                         : kind == 1 ? 6u
                                     : 0u,
                         kind};
        auto record = dirty<RawLightV1>();
        pulls::encode_light(light, record);
        // to_string promotes the byte to int, which gives names from "light-0" to "light-3" and
        // not a control character.
        expect_golden(record, "light-" + std::to_string(kind));
    }
}

TEST(PresentationRecordsGolden, UiCommandOfEachKind) {
    // Every shape field is set on every command; the translation keeps only the kind's own.
    struct Case {
        UiPaintKind kind;
        std::uint64_t key;
        std::uint64_t text_index;
        std::uint64_t image_index;
        float corner;
        float outline;
        float thickness;
    };
    // 9 for an index and 7.0 for a float mark the fields that a kind does not own. A line, for
    // example, owns only its thickness of 2.5; a 9 or a 7.0 in its record would be a leaked field.
    const Case cases[] = {
        {UiPaintKind::Rectangle, 1, 9, 9, 4.0f, 1.5f, 7.0f},
        {UiPaintKind::Text, 2, 3, 9, 7.0f, 7.0f, 7.0f},
        {UiPaintKind::TextPrewarm, 3, 4, 9, 7.0f, 7.0f, 7.0f},
        {UiPaintKind::RoundedImage, 4, 9, 5, 6.0f, 7.0f, 7.0f},
        {UiPaintKind::ImagePrewarm, 5, 9, 6, 7.0f, 7.0f, 7.0f},
        {UiPaintKind::Line, 6, 9, 9, 7.0f, 7.0f, 2.5f},
    };
    for (const Case& c : cases) {
        UiPaintCommand command;
        command.kind = c.kind;
        command.corner_radius = c.corner;
        command.outline_width = c.outline;
        command.thickness = c.thickness;
        command.text_index = c.text_index;
        command.image_index = c.image_index;
        command.source_rect = {0.125f, 0.25f, 0.875f, 0.75f};
        command.base = {{10, 20, 300, 40}, {0, 0, 1280, 720}, c.key, 0x336699CC, 0.5f};
        auto record = dirty<RawUiCommandV1>();
        pulls::encode_ui_command(command, record);
        // The oracle's names follow the numeric values of UiPaintKind, so renumbering the enum
        // makes this look up another record.
        expect_golden(record, "ui-" + std::to_string(static_cast<int>(c.kind)));
    }
}

TEST(PresentationRecordsGolden, TextImageAndPanel) {
    UiTextContent text;
    // The dash takes three bytes in UTF-8, so these 18 characters are 20 bytes long and a length
    // counted in characters would not match.
    ASSERT_TRUE(text.text.write_str("Ready \u2014 Team Ember"));
    ASSERT_TRUE(text.style.family.write_str("Inter"));
    text.style.size = 18.0f;
    text.style.line_height = 22.5f;
    text.style.tracking = -0.5f;
    text.style.weight = 650;
    text.style.max_lines = 3;
    text.style.align = 2;
    text.style.overflow = 2;
    text.style.italic = 1;
    auto text_record = dirty<RawUiTextV1>();
    ASSERT_TRUE(pulls::encode_ui_text(text, text_record));
    expect_golden(text_record, "ui-text");

    auto image = dirty<RawUiImageV1>();
    ASSERT_TRUE(pulls::encode_ui_image(UiImageContent{loc("ui/icons/shield.png")}, image));
    expect_golden(image, "ui-image");

    WorldUiPanel panel;
    panel.id = 0xBEEF;
    panel.pixel_width = 256;
    panel.pixel_height = 128;
    panel.center = {100, 20, -300};
    panel.right = {1, 0, 0};
    panel.up = {0, 1, 0};
    panel.world_width = 4;
    panel.world_height = 2;
    panel.paints = {3, 5};
    auto panel_record = dirty<RawWorldUiPanelV1>();
    pulls::encode_panel(panel, panel_record);
    expect_golden(panel_record, "panel");
}

// Plays the host's part in filling a locator. The whole field is zeroed first, so no 0xEE of a
// dirty record remains after the text, and the length is kept apart, with no terminator added. The
// text must fit in N bytes: the copy stops there, while the length is taken from the text.
template <std::size_t N>
void put_locator(char (&field)[N], std::uint32_t& length, std::string_view text) {
    std::memset(field, 0, N);
    text.copy(field, N);
    length = static_cast<std::uint32_t>(text.size());
}

TEST(PresentationRecordsGolden, AudioRecords) {
    drav_audio::AudioSource source(
        0x501, drav_audio::AudioAssetLocator::try_new("sounds/engine.wav").value());
    // Wider than 32 bits; a generation cut to 32 would come out as 0x34567890.
    source.generation = 0x1234567890;
    source.looping = true;
    source.gain = 0.75f;
    source.pitch = 1.25f;
    source.position = drav_audio::AudioPoint{10.0f, -20.0f, 30.5f};
    source.attenuation = drav_audio::AudioAttenuation{2.0f, 500.0f, 0.5f};
    auto source_record = dirty<RawAudioSourceV1>();
    ASSERT_TRUE(audio_entries::encode_source(source, source_record));
    expect_golden(source_record, "audio-source");

    // The host fills the header and the locator, the entry the rest.
    auto profile = dirty<RawAudioProfileV1>();
    profile.version = 1;
    profile.size = sizeof profile;
    put_locator(profile.locator, profile.locator_length, "sounds/laser-beam-start.wav");
    // Only two members are set, so the expected bytes also depend on the defaults of AudioProfile.
    drav_audio::AudioProfile values;
    values.diagnostic_tag = drav_audio::AudioDiagnosticTag::try_new("beam-start");
    values.arena_reverb = true;
    ASSERT_EQ(audio_entries::write_profile(values, profile), kStatusOk);
    expect_golden(profile, "audio-profile");

    // No entry function is called for this record, so the comparison checks the layout of the
    // struct alone. It starts zeroed for that reason: there is no encoder whose omissions 0xEE
    // could reveal.
    RawAudioPlaybackReportV1 report{};
    report.version = 1;
    report.size = sizeof report;
    report.revision = 42;
    report.source_id = 0x1F5;
    report.generation = 7;
    report.voice_state = 2;
    put_locator(report.locator, report.locator_length, "sounds/music/theme-a.mp3");
    expect_golden(report, "audio-playback");

    // Starts dirty, unlike the report above, because answer_request has to fill in the answer
    // half. Whatever neither the lines below nor that call writes stays 0xEE and fails.
    auto request = dirty<RawAudioResidencyRequestV1>();
    request.version = 1;
    request.size = sizeof request;
    request.revision = 42;
    request.source_id = 0x1F6;
    request.generation = 8;
    put_locator(request.locator, request.locator_length, "sounds/explosion-large.wav");
    audio_entries::answer_request(request, kAudioResidencyResident, 0xABCDEF, 17, 23);
    expect_golden(request, "audio-request");
}

TEST(PresentationRecordsGolden, GameComposition) {
    auto record = dirty<RawRenderCompositionV1>();
    record.version = 1;
    record.size = sizeof record;
    // Takes nothing but the record, so there is a single expected result; the version and size are
    // written by the caller beforehand.
    write_game_composition(record);
    expect_golden(record, "composition");
}

}  // namespace

}  // namespace presentation_records_test
