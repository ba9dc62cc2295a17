// The pull protocol over real store frames, the presentation table of an application, and the
// composition and audio entries with their edge cases.

#include "drav_entry_abi/application_entry.h"
#include "drav_entry_abi/presentation_pulls.h"
#include "drav_test_product/fake_host_services.h"
#include "drav_test_product/test_application.h"
#include "drav_test_product/test_product.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace presentation_entries_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_presentation;
using drav_presentation::testing::loc;
using drav_presentation::testing::pid;
namespace pulls = drav_entry_abi::presentation_pulls;
namespace values = drav_presentation::testing;

// Pull tests build a frame in a real store through Published, hand the pull a request record and
// caller-owned arrays, then check status, counts and array contents. The same record carries data
// both ways: the caller fills version, size, pointers and capacities, and the callee writes counts
// and values back into it, so tests preset output fields to see what was written. The entry tests
// go through ApplicationEntry instead, where create has to succeed before the handle is used and
// destroy ends its life. For audio, AudioProbe supplies the application's answers, and
// AudioFixture publishes two sources that later requests must name exactly. PinningHost replaces
// the host for the one step that pins resident audio.
constexpr PresentationCapacities kCapacities{16, 16, 8, 8};

// A frame published from `fill`; the store keeps it as its front frame.
struct Published {
    // The default is a store with world UI, so fills may draw into the world-UI frame unless the
    // constructor is told otherwise.
    PresentationStore store = PresentationStore::new_with_world_ui(kCapacities, 4);

    explicit Published(const std::function<void(PresentationDraft&)>& fill = {},
                       bool with_world_ui = true) {
        // The member initializer has already built a world-UI store by now, so it is replaced
        // here. This has to come before begin, because the draft belongs to the store it was begun
        // on.
        if (!with_world_ui) store = PresentationStore(kCapacities);
        auto draft = store.begin(640, 360, 0.75f).value();
        // An empty std::function throws when called, so the default argument means a frame with
        // nothing in it. The fill runs inside this constructor, which lets callers capture locals
        // by reference.
        if (fill) fill(draft);
        store.publish();
    }
    // The pointer leads into this object's store, so the Published must outlive every use of it.
    const PresentationFrame* front() const { return &store.front(); }
};

// A complete text style shared by the text commands. The result of write_str is dropped here; the
// callers assert that their text push was accepted.
UiTextStyle style() {
    UiTextStyle s;
    (void)s.family.write_str("Inter");
    s.size = 12.0f;
    s.line_height = 14.0f;
    return s;
}

// The second rectangle is as large as the 640 by 360 canvas that Published begins its draft with.
const UiPaintBase kBase{{0, 0, 10, 10}, {0, 0, 640, 360}, 0, 0xFFFFFFFFu, 1.0f};

UiPaintBase keyed(std::uint64_t key) {
    UiPaintBase base = kBase;
    base.key = key;
    return base;
}

// Two meshes, three commands, two texts, one image.
void full_frame(PresentationDraft& draft) {
    // The ASSERT macros return from the enclosing function, so this one has to return void. A
    // failed push ends the fill early, yet Published still publishes what was accepted up to then.
    ASSERT_TRUE(draft.push_mesh(values::valid_mesh(1)).is_accepted());
    ASSERT_TRUE(draft.push_mesh(values::valid_mesh(2)).is_accepted());
    ASSERT_TRUE(draft.push_ui_rectangle(keyed(1), 2.0f, 0.0f).is_accepted());
    ASSERT_TRUE(draft.push_ui_text(keyed(2), "one", style()).is_accepted());
    ASSERT_TRUE(draft.push_ui_text(keyed(3), "two", style()).is_accepted());
    // The prewarm takes a place in the command list as well as in the image list. The frame
    // therefore has four commands: the rectangle at index 0, the texts at 1 and 2, and the prewarm
    // at 3.
    ASSERT_TRUE(draft.push_ui_image_prewarm(4, loc("ui/a.png")).is_accepted());
}

// Value initialization zeroes the counts, pointers and capacities, so a plain header is already a
// valid request without arrays. The size must match the record exactly, and the version defaults
// to 1 because mesh residency is the one pull here that wants 2.
template <class Record>
Record header(std::uint32_t version = 1) {
    Record record{};
    record.version = version;
    record.size = sizeof(Record);
    return record;
}

// Caller-owned arrays with room for `n` records each and a canary fill.
struct FrameArrays {
    std::vector<RawMeshRecordV1> meshes;
    std::vector<RawUiCommandV1> commands;
    std::vector<RawUiTextV1> texts;
    std::vector<RawUiImageV1> images;

    // Only the mesh array gets the 0xC5 pattern; the other three stay value-initialized. A pull
    // that copies meshes before it has found every list large enough is caught by
    // meshes_untouched.
    FrameArrays(std::uint32_t m, std::uint32_t c, std::uint32_t t, std::uint32_t i)
        : meshes(m), commands(c), texts(t), images(i) {
        std::memset(static_cast<void*>(meshes.data()), 0xC5, meshes.size() * sizeof meshes[0]);
    }
    // Lends the vectors' storage to a request, so this object must stay alive and its vectors must
    // not be resized while the record is in use. An empty vector gives a null pointer with
    // capacity 0, since a capacity without an array is refused.
    RawFramePullV1 record() {
        auto r = header<RawFramePullV1>();
        r.meshes = meshes.empty() ? nullptr : meshes.data();
        r.mesh_capacity = static_cast<std::uint32_t>(meshes.size());
        r.ui_commands = commands.empty() ? nullptr : commands.data();
        r.ui_command_capacity = static_cast<std::uint32_t>(commands.size());
        r.ui_texts = texts.empty() ? nullptr : texts.data();
        r.ui_text_capacity = static_cast<std::uint32_t>(texts.size());
        r.ui_images = images.empty() ? nullptr : images.data();
        r.ui_image_capacity = static_cast<std::uint32_t>(images.size());
        // Five different values, so that a pull which clears, overwrites or swaps the kept words
        // shows up in the later comparison.
        r.kept_camera = 0xA1;
        r.kept_meshes = 0xA2;
        r.kept_ui_commands = 0xA3;
        r.kept_ui_texts = 0xA4;
        r.kept_ui_images = 0xA5;
        return r;
    }
    // Compares raw bytes rather than fields, so even a partly written record is found. With no
    // mesh records it answers true.
    bool meshes_untouched() const {
        for (const auto& m : meshes) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&m);
            for (std::size_t i = 0; i < sizeof m; ++i)
                if (bytes[i] != 0xC5) return false;
        }
        return true;
    }
};

TEST(PullProtocol, EmptyFrameWithNoArrays) {
    Published empty;
    auto record = header<RawFramePullV1>();
    EXPECT_EQ(pulls::frame(empty.front(), &record), kStatusOk);
    // The generation counts publishes of the store, and Published publishes once.
    EXPECT_EQ(record.generation, 1u);
    EXPECT_EQ(record.canvas_width, 640u);
    EXPECT_EQ(record.canvas_height, 360u);
    EXPECT_EQ(record.scene_opacity, 0.75f);
    EXPECT_EQ(record.camera_present, 0u);
    for (const std::uint32_t count :
         {record.meshes_written, record.meshes_needed, record.ui_commands_written,
          record.ui_commands_needed, record.ui_texts_written, record.ui_texts_needed,
          record.ui_images_written, record.ui_images_needed})
        EXPECT_EQ(count, 0u);

    // Each array pull on a frame without items, with capacity 0 and no array.
    using Pull = std::uint32_t (*)(const PresentationFrame*, RawArrayPullV1*) noexcept;
    // The version stands beside each function because a wrong one is refused. The shared function
    // pointer type works since these pulls all take the same request record, whatever the type of
    // the items they copy.
    const std::pair<Pull, std::uint32_t> array_pulls[] = {
        {pulls::lights, 1},          {pulls::materials, 1}, {pulls::resources, 1},
        {pulls::particles, 1},       {pulls::terrain, 1},   {pulls::mesh_residency, 2},
        {pulls::mesh_lod_dither, 1}, {pulls::mesh_morph, 1}};
    for (const auto& [pull, version] : array_pulls) {
        auto array = header<RawArrayPullV1>(version);
        // Both counts start at 77, so the zeros expected below have to come from the pull and
        // cannot be left over from initialization.
        array.written = array.needed = 77;
        array.kept = 0xBEEF;
        EXPECT_EQ(pull(empty.front(), &array), kStatusOk);
        EXPECT_EQ(array.written, 0u);
        EXPECT_EQ(array.needed, 0u);
        EXPECT_EQ(array.generation, 1u);
        EXPECT_EQ(array.kept, 0xBEEFu);
    }
}

TEST(PullProtocol, FramePullTooSmallWritesEveryNeededCountAndCopiesNothing) {
    Published published(full_frame);
    // The frame needs 2 meshes, 4 commands, 2 texts and 1 image, so the commands are one short as
    // well. Meshes and images would fit, and they must still not be copied: a short list holds
    // back all the others.
    FrameArrays arrays(2, 3, 1, 1);  // one text short
    auto record = arrays.record();
    EXPECT_EQ(pulls::frame(published.front(), &record), kStatusOutputTooSmall);
    EXPECT_EQ(record.meshes_needed, 2u);
    EXPECT_EQ(record.ui_commands_needed, 4u);
    EXPECT_EQ(record.ui_texts_needed, 2u);
    EXPECT_EQ(record.ui_images_needed, 1u);
    // One sum covers the four written counts, which must be zero even for the lists that had
    // enough room.
    EXPECT_EQ(record.meshes_written + record.ui_commands_written + record.ui_texts_written +
                  record.ui_images_written,
              0u);
    EXPECT_TRUE(arrays.meshes_untouched());
    // The frame's own values are filled in although the answer is too small. A refused argument
    // differs: there the generation stays 0.
    EXPECT_EQ(record.generation, 1u);
    EXPECT_EQ(record.canvas_width, 640u);

    // Room for everything: all four lists copied, kept words as the caller wrote them.
    FrameArrays enough(2, 4, 2, 1);
    record = enough.record();
    ASSERT_EQ(pulls::frame(published.front(), &record), kStatusOk);
    EXPECT_EQ(record.meshes_written, 2u);
    EXPECT_EQ(record.ui_commands_written, 4u);
    EXPECT_EQ(record.ui_texts_written, 2u);
    EXPECT_EQ(record.ui_images_written, 1u);
    EXPECT_EQ(enough.meshes[1].id, 2u);
    EXPECT_EQ(enough.commands[2].kind, kUiText);
    // The index counts within the text list, not within the commands. The command at position 2 is
    // the second text, so it carries index 1 and leads to texts[1], which holds "two".
    EXPECT_EQ(enough.commands[2].index, 1u);
    EXPECT_EQ(enough.commands[3].kind, kUiImagePrewarm);
    // Texts and locators are read with their length, so the checks do not depend on a terminating
    // zero.
    EXPECT_EQ(std::string(enough.texts[1].text, enough.texts[1].text_length), "two");
    EXPECT_EQ(std::string(enough.images[0].locator, enough.images[0].locator_length), "ui/a.png");
    EXPECT_EQ(record.kept_camera, 0xA1u);
    EXPECT_EQ(record.kept_meshes, 0xA2u);
    EXPECT_EQ(record.kept_ui_commands, 0xA3u);
    EXPECT_EQ(record.kept_ui_texts, 0xA4u);
    EXPECT_EQ(record.kept_ui_images, 0xA5u);
}

TEST(PullProtocol, RecordAndArrayChecks) {
    Published published(full_frame);
    FrameArrays arrays(2, 4, 2, 1);
    struct Case {
        const char* name;
        // A plain function pointer accepts only lambdas without captures. This is why the shifted
        // array addresses below are held in static variables.
        void (*change)(RawFramePullV1&);
        std::uint32_t status;
    };
    static RawUiTextV1* s_text_at_4 = nullptr;
    static RawMeshRecordV1* s_mesh_at_4 = nullptr;
    // The buffer starts on a multiple of 8, so adding 4 gives an address aligned to 4 but not to
    // 8. The size leaves room for two whole records after the shift, because the text case is
    // accepted and really written.
    alignas(8) static unsigned char text_bytes[sizeof(RawUiTextV1) * 2 + 4];
    alignas(8) static unsigned char mesh_bytes[sizeof(RawMeshRecordV1) * 2 + 4];
    s_text_at_4 = reinterpret_cast<RawUiTextV1*>(text_bytes + 4);
    s_mesh_at_4 = reinterpret_cast<RawMeshRecordV1*>(mesh_bytes + 4);
    // Each row changes one thing in a request that is otherwise accepted. Text records may lie at
    // a four-byte address while mesh records may not. Capacity 0 beside a non-null array is a
    // valid request, and it answers too small only because the frame has one image.
    const Case cases[] = {
        {"exact header", [](RawFramePullV1&) {}, kStatusOk},
        {"header {1, 168}", [](RawFramePullV1& r) { r.size = 168; }, kStatusInvalidArgument},
        {"version 2", [](RawFramePullV1& r) { r.version = 2; }, kStatusInvalidArgument},
        {"texts aligned to 4", [](RawFramePullV1& r) { r.ui_texts = s_text_at_4; }, kStatusOk},
        {"meshes aligned to 4", [](RawFramePullV1& r) { r.meshes = s_mesh_at_4; },
         kStatusInvalidArgument},
        {"capacity without array", [](RawFramePullV1& r) { r.ui_images = nullptr; },
         kStatusInvalidArgument},
        {"capacity 0 with an array", [](RawFramePullV1& r) { r.ui_image_capacity = 0; },
         kStatusOutputTooSmall},
    };
    for (const Case& c : cases) {
        // A fresh record for each row keeps one change, or the counts written by an accepted pull,
        // from reaching the next row.
        auto record = arrays.record();
        c.change(record);
        EXPECT_EQ(pulls::frame(published.front(), &record), c.status) << c.name;
        if (c.status == kStatusInvalidArgument) {
            // The record starts with generation 0 and the store stands at 1, so 0 shows that a
            // refused request was not filled.
            EXPECT_EQ(record.generation, 0u) << c.name;
        }
    }
    auto record = arrays.record();
    EXPECT_EQ(pulls::frame(nullptr, &record), kStatusInvalidArgument);  // no application
    EXPECT_EQ(pulls::frame(published.front(), nullptr), kStatusInvalidArgument);
    alignas(8) unsigned char misaligned[sizeof(RawFramePullV1) + 4];
    auto* shifted = reinterpret_cast<RawFramePullV1*>(misaligned + 4);
    // The bytes are those of a well-formed request, which leaves the address as the reason for the
    // refusal.
    std::memcpy(static_cast<void*>(shifted), &record, sizeof record);
    EXPECT_EQ(pulls::frame(published.front(), shifted), kStatusInvalidArgument);
}

TEST(PullProtocol, ArrayPullHeadersAndCapacity) {
    Published published(full_frame);
    std::vector<RawMeshResidencyV2> residency(2);
    // Starts with version 1, which other array pulls accept and mesh residency refuses. The same
    // record passes once only its version is changed.
    auto array = header<RawArrayPullV1>(1);
    array.records = residency.data();
    array.capacity = 2;
    EXPECT_EQ(pulls::mesh_residency(published.front(), &array), kStatusInvalidArgument);
    array.version = kMeshResidencyVersion;
    EXPECT_EQ(pulls::mesh_residency(published.front(), &array), kStatusOk);
    EXPECT_EQ(array.written, 2u);
    // Every other array pull refuses version 2.
    EXPECT_EQ(pulls::materials(published.front(), &array), kStatusInvalidArgument);

    std::vector<RawMaterialV1> materials(2);
    // The pattern makes an untouched id read as 0x5A5A5A5A5A5A5A5A, so the too-small pull below
    // can be shown to have copied not even the one record that had room.
    std::memset(static_cast<void*>(materials.data()), 0x5A, materials.size() * sizeof materials[0]);
    array = header<RawArrayPullV1>();
    array.records = materials.data();
    array.capacity = 1;  // n - 1
    array.kept = 0x1234;
    EXPECT_EQ(pulls::materials(published.front(), &array), kStatusOutputTooSmall);
    EXPECT_EQ(array.needed, 2u);
    EXPECT_EQ(array.written, 0u);
    EXPECT_EQ(array.kept, 0x1234u);
    EXPECT_EQ(materials[0].id, 0x5A5A5A5A5A5A5A5Au);
    // A caller may react to a too-small answer by raising the capacity to the needed count and
    // sending the same record again. Header, pointer and the rest of the request stay as they
    // were.
    array.capacity = 2;
    EXPECT_EQ(pulls::materials(published.front(), &array), kStatusOk);
    EXPECT_EQ(array.written, 2u);
    EXPECT_EQ(materials[1].id, 2u);
    EXPECT_EQ(pulls::materials(nullptr, &array), kStatusInvalidArgument);
}

TEST(PullProtocol, CameraUpShadowFocusAndWorldUi) {
    Camera camera = values::valid_camera();
    Published no_up(
        [&](PresentationDraft& d) { ASSERT_EQ(d.set_camera(camera), CameraAnswer::Accepted); });
    RawCameraUpPullV1 up{};
    // With 0x77 in every byte, the zeros expected for a camera without an up vector must be
    // written by the pull. The pattern also covers the header, so version and size are set again
    // afterwards.
    std::memset(static_cast<void*>(&up), 0x77, sizeof up);
    up.version = 1;
    up.size = sizeof up;
    ASSERT_EQ(pulls::camera_up(no_up.front(), &up), kStatusOk);
    EXPECT_EQ(up.present, 0u);
    EXPECT_EQ(up.up[0], 0.0f);
    EXPECT_EQ(up.up[1], 0.0f);
    EXPECT_EQ(up.up[2], 0.0f);

    auto clip = header<RawCameraClipPullV1>();
    ASSERT_EQ(pulls::camera_clip(no_up.front(), &clip), kStatusOk);
    EXPECT_EQ(clip.present, 1u);
    EXPECT_EQ(clip.near_clip, camera.near_clip);
    EXPECT_EQ(clip.far_clip, camera.far_clip);

    camera.up = Vec3{0, 1, 0};
    camera.projection_offset = 0.25f;
    Published with_up([&](PresentationDraft& d) {
        ASSERT_EQ(d.set_camera(camera), CameraAnswer::Accepted);
        d.set_shadow_focus(DirectionalShadowFocus{{1, 2, 3}, 40.0f});
    });
    // This is the record from the first camera_up call, so it also shows that the pull leaves the
    // header usable for another request.
    ASSERT_EQ(pulls::camera_up(with_up.front(), &up), kStatusOk);
    EXPECT_EQ(up.present, 1u);
    EXPECT_EQ(up.up[1], 1.0f);
    auto projection = header<RawCameraProjectionPullV1>();
    ASSERT_EQ(pulls::camera_projection(with_up.front(), &projection), kStatusOk);
    EXPECT_EQ(projection.offset, 0.25f);
    auto focus = header<RawShadowFocusPullV1>();
    ASSERT_EQ(pulls::shadow_focus(with_up.front(), &focus), kStatusOk);
    EXPECT_EQ(focus.present, 1u);
    EXPECT_EQ(focus.center[2], 3.0f);
    EXPECT_EQ(focus.radius, 40.0f);
    // Only the size changes in a record that was just accepted, so the refusal rests on the size
    // alone.
    focus.size = 48;
    EXPECT_EQ(pulls::shadow_focus(with_up.front(), &focus), kStatusInvalidArgument);

    // No world-UI frame: 0 with six zero counts.
    Published plain({}, false);
    auto world = header<RawWorldUiPullV1>();
    // Nonzero counts beforehand prove that the pull clears all six, even though this store has no
    // world-UI frame to count.
    world.panels_written = world.panels_needed = world.commands_written = 9;
    world.commands_needed = world.texts_written = world.texts_needed = 9;
    world.kept_panels = 0xAB;
    ASSERT_EQ(pulls::world_ui(plain.front(), &world), kStatusOk);
    EXPECT_EQ(world.panels_written + world.panels_needed + world.commands_written +
                  world.commands_needed + world.texts_written + world.texts_needed,
              0u);
    EXPECT_EQ(world.kept_panels, 0xABu);

    // A panel with two commands, one a text; the panel array one short answers 6.
    Published panels([](PresentationDraft& d) {
        // The pointer is used without a check, so this fill needs a store made with world UI,
        // which is what Published builds by default.
        WorldUiFrame& w = *d.world_ui();
        WorldUiPanel panel;
        panel.id = 5;
        panel.pixel_width = panel.pixel_height = 64;
        panel.right = {1, 0, 0};
        panel.up = {0, 1, 0};
        panel.world_width = panel.world_height = 1;
        // The panel refers to its commands by a range in the shared paint list. The range covers
        // the rectangle and the text pushed below, and the pull reports it as a command_count of
        // 2.
        panel.paints = {0, 2};
        ASSERT_TRUE(w.panels.push(panel));
        ASSERT_TRUE(w.paint.push_ui_rectangle(keyed(1), 0, 0).is_accepted());
        ASSERT_TRUE(w.paint.push_ui_text(keyed(2), "hp", style()).is_accepted());
    });
    std::vector<RawWorldUiPanelV1> panel_array(1);
    std::vector<RawUiCommandV1> command_array(2);
    std::vector<RawUiTextV1> text_array(1);
    world = header<RawWorldUiPullV1>();
    // Commands and texts get exactly the room they need and the panels get none. The missing panel
    // array alone must then keep the other two lists from being copied.
    world.commands = command_array.data();
    world.command_capacity = 2;
    world.texts = text_array.data();
    world.text_capacity = 1;
    ASSERT_EQ(pulls::world_ui(panels.front(), &world), kStatusOutputTooSmall);
    EXPECT_EQ(world.panels_needed, 1u);
    EXPECT_EQ(world.commands_needed, 2u);
    EXPECT_EQ(world.texts_needed, 1u);
    EXPECT_EQ(world.commands_written, 0u);
    world.panels = panel_array.data();
    world.panel_capacity = 1;
    ASSERT_EQ(pulls::world_ui(panels.front(), &world), kStatusOk);
    EXPECT_EQ(world.panels_written, 1u);
    EXPECT_EQ(panel_array[0].id, 5u);
    EXPECT_EQ(panel_array[0].command_count, 2u);
    EXPECT_EQ(command_array[1].kind, kUiText);
    EXPECT_EQ(text_array[0].text_length, 2u);
}

TEST(PullProtocol, PerMeshFlagsMorphAndDither) {
    Published published([](PresentationDraft& d) {
        MeshInstance plain = values::valid_mesh(1);
        MeshInstance dithered = values::valid_mesh(2);
        dithered.dither = {0.25f, static_cast<std::uint8_t>(DitherPhase::Below)};
        // A mesh with a morph comes back with its key, here 7. A mesh without one still has its
        // record, holding key 0 and weight 0, so the arrays line up with the meshes by index.
        dithered.morph = MeshMorph::try_new(7, 0.5f);
        ASSERT_TRUE(d.push_mesh(plain).is_accepted());
        ASSERT_TRUE(d.push_mesh(dithered).is_accepted());
    });
    std::vector<RawMaterialV1> materials(2);
    std::vector<RawMeshMorphV1> morphs(2);
    std::vector<RawMeshLodDitherV1> dithers(2);
    // One request serves three pulls, with only the array pointer exchanged between them. The
    // pointer takes arrays of different record types, so the compiler cannot tell whether the
    // array fits the pull; each pairing has to be kept right by hand.
    auto array = header<RawArrayPullV1>();
    array.capacity = 2;
    array.records = materials.data();
    ASSERT_EQ(pulls::materials(published.front(), &array), kStatusOk);
    array.records = morphs.data();
    ASSERT_EQ(pulls::mesh_morph(published.front(), &array), kStatusOk);
    array.records = dithers.data();
    ASSERT_EQ(pulls::mesh_lod_dither(published.front(), &array), kStatusOk);

    EXPECT_EQ(morphs[0].key, 0u);
    EXPECT_EQ(morphs[0].weight, 0.0f);
    EXPECT_EQ(materials[0].flags & (kMaterialMorph | kMaterialDither), 0u);
    // Layer 0 is the answer for a mesh without dithering. A dithered mesh in phase 0 therefore has
    // to come out with another layer, or the two could not be told apart.
    EXPECT_EQ(dithers[0].layer, 0u);
    EXPECT_EQ(morphs[1].key, 7u);
    EXPECT_EQ(dithers[1].layer, 1u);  // phase 0 is layer 1, not 0
    EXPECT_EQ(dithers[1].fraction, 0.25f);
    // The material flags have to agree with the separate arrays: the second mesh has both a morph
    // and a dither record with content, so both bits are set.
    EXPECT_EQ(materials[1].flags & (kMaterialMorph | kMaterialDither),
              kMaterialMorph | kMaterialDither);
}

TEST(PullProtocol, StoreKeepsSharedMaterialPayloadsApart) {
    // The host refuses a record with two payload flags; the store never admits such a mesh, and
    // each payload alone encodes with its one flag.
    const auto emissive = EmissiveGroups::try_new(0x102030, 0x405060, 0.25f, 0.25f, 3, 0.5f);
    const auto reveal = SurfaceReveal::try_new({{0, 1, 0}, 2.0f}, 1.0f, 1.0f);
    const MeshEffect effect{9, {1, 2, 3, 4, 5, 6}};
    struct Case {
        const char* name;
        bool effect, emissive, reveal;
        bool accepted;
        std::uint32_t flag;
    };
    const Case cases[] = {
        {"reveal and emissive", false, true, true, false, 0},
        {"effect and emissive", true, true, false, false, 0},
        {"effect and reveal", true, false, true, false, 0},
        {"effect", true, false, false, true, kMaterialEffect},
        {"emissive", false, true, false, true, kMaterialEmissiveGroups},
        {"reveal", false, false, true, true, kMaterialSurfaceReveal},
    };
    for (const Case& c : cases) {
        MeshInstance mesh = values::valid_mesh(1);
        if (c.effect) mesh.material.effect = effect;
        if (c.emissive) mesh.material.emissive_groups = emissive;
        if (c.reveal) mesh.material.surface_reveal = reveal;
        // A new store for each row, so that the frame pulled below holds this row's mesh and
        // nothing from an earlier one.
        PresentationStore store(kCapacities);
        auto draft = store.begin(8, 8, 1.0f).value();
        EXPECT_EQ(draft.push_mesh(mesh).is_accepted(), c.accepted) << c.name;
        // Publishing works after a refused push too; the frame simply goes out without the mesh,
        // and there is no material to pull from it.
        store.publish();
        if (!c.accepted) continue;
        RawMaterialV1 record{};
        auto array = header<RawArrayPullV1>();
        array.records = &record;
        array.capacity = 1;
        ASSERT_EQ(pulls::materials(&store.front(), &array), kStatusOk) << c.name;
        // The mask keeps the bits 0x10, 0x20 and 0x40 and drops the other material flags.
        // Equality, rather than a test for one bit, also proves that no second payload flag is
        // set.
        EXPECT_EQ(record.flags & 0x70u, c.flag) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Through the application's tables.

struct Created {
    // The table is built from the fake, and members are initialized in the order they are
    // declared, so the fake has to come first. Destruction runs the other way round and keeps the
    // fake alive longest.
    drav_test_product::FakeHostServices fake;
    drav_test_product::HostTableBuilder table = fake.table();
    EntryConstructor constructor;
    void* handle = nullptr;
};

template <class Entry>
void create(Created& c) {
    // The preset 99 shows whether create wrote a status at all. A failed ASSERT leaves only this
    // helper, so the calling test goes on with whatever handle it got.
    std::uint32_t status = 99;
    c.handle = Entry::create(&c.constructor, c.table.publish(), &status);
    ASSERT_EQ(status, kStatusOk);
}

TEST(PresentationTable, TestProductServesItsPublishedFrame) {
    using drav_test_product::TestEntry;
    ::unsetenv("DRAV_TEST_PRODUCT_SCRIPT");
    ::setenv("DRAV_TEST_PRODUCT_UPDATES", "0", 1);
    // The environment variable is set just before create and removed right after, so it counts
    // only if it is read during creation. The environment belongs to the whole process, and
    // removing the variable keeps it from later tests.
    Created c;
    create<TestEntry>(c);
    ::unsetenv("DRAV_TEST_PRODUCT_UPDATES");
    const RawApplicationEntryTableV1 entries = TestEntry::entry_table(&c.constructor);
    const RawPresentationTableV1* table = entries.presentation;
    ASSERT_NE(table, nullptr);
    // The size is written as a number instead of sizeof, so a change to the table's layout fails
    // here and does not pass unnoticed.
    EXPECT_EQ(table->header.size, 136u);
    EXPECT_EQ(table->reserved, nullptr);
    ASSERT_NE(entries.audio, nullptr);
    EXPECT_EQ(entries.audio->header.size, 40u);
    ASSERT_EQ(TestEntry::initialize(c.handle), kStatusOk);

    FrameArrays arrays(4, 8, 4, 4);
    // The loop counter is also the expected generation, because each update must publish exactly
    // one frame. The third turn passes a time of 3/60, or 0.05, with a step of 1/60.
    for (std::uint64_t frame = 1; frame <= 3; ++frame) {
        ASSERT_EQ(TestEntry::update(c.handle, static_cast<double>(frame) / 60.0, 1.0f / 60.0f),
                  kStatusOk);
        auto record = arrays.record();
        ASSERT_EQ(table->frame(c.handle, &record), kStatusOk);
        EXPECT_EQ(record.generation, frame);
        EXPECT_EQ(record.meshes_written, 1u);
        EXPECT_EQ(std::string(arrays.meshes[0].locator, arrays.meshes[0].locator_length),
                  "models/cube.glb");
        EXPECT_EQ(record.camera_present, 1u);
        EXPECT_EQ(record.ui_commands_written, 2u);
        EXPECT_EQ(arrays.commands[0].kind, kUiRectangle);
        EXPECT_EQ(arrays.commands[1].kind, kUiText);
        EXPECT_EQ(std::string(arrays.texts[0].text, arrays.texts[0].text_length),
                  "Dravmark test product");

        std::vector<RawLightV1> lights(133);
        auto array = header<RawArrayPullV1>();
        array.records = lights.data();
        array.capacity = 133;
        ASSERT_EQ(table->lights(c.handle, &array), kStatusOk);
        ASSERT_EQ(array.written, 2u);
        EXPECT_EQ(array.generation, frame);
        EXPECT_EQ(lights[0].kind, kLightDirectional);
        EXPECT_EQ(lights[1].kind, kLightAmbient);

        // The request has capacity 0 and no array, which is answered with ok only while the audio
        // frame has no sources. With sources, as in TableAndPull, a short capacity answers too
        // small.
        auto audio = header<RawArrayPullV1>();
        ASSERT_EQ(entries.audio->audio(c.handle, &audio), kStatusOk);
        EXPECT_EQ(audio.generation, frame);  // the audio frame's revision
    }
    auto record = arrays.record();
    EXPECT_EQ(table->frame(nullptr, &record), kStatusInvalidArgument);
    // Shutdown matches the earlier initialize and comes before destroy. The tests that never
    // initialize their application go straight to destroy.
    EXPECT_EQ(TestEntry::shutdown(c.handle), kStatusOk);
    EXPECT_EQ(TestEntry::destroy(&c.handle), kStatusOk);
}

TEST(CompositionEntry, GameRecordAtAFourByteAddress) {
    using drav_test_product::TestEntry;
    // Shifting by 4 inside an 8-aligned buffer gives an address that is a multiple of 4 but not of
    // 8. The composition record must be accepted there.
    alignas(8) unsigned char bytes[sizeof(RawRenderCompositionV1) + 4] = {};
    auto* record = reinterpret_cast<RawRenderCompositionV1*>(bytes + 4);
    record->version = 1;
    record->size = sizeof(RawRenderCompositionV1);
    // The call takes no handle, so it works without an application having been created.
    ASSERT_EQ(TestEntry::composition(record), kStatusOk);
    EXPECT_EQ(record->pass_count, 7u);
    // Seven passes occupy the indexes 0 to 6, so index 6 is the last one in use and index 7, the
    // first beyond the count, has to read 0.
    EXPECT_EQ(record->pass_kinds[6], 7u);
    EXPECT_EQ(record->pass_kinds[7], 0u);
    EXPECT_EQ(std::string(record->sprite.fragment_path, record->sprite.fragment_path_length),
              "shaders/sprite.frag.spv");

    record->size = 1992;
    EXPECT_EQ(TestEntry::composition(record), kStatusInvalidArgument);
    EXPECT_EQ(TestEntry::composition(nullptr), kStatusInvalidArgument);
    auto* odd = reinterpret_cast<RawRenderCompositionV1*>(bytes + 2);
    EXPECT_EQ(TestEntry::composition(odd), kStatusInvalidArgument);
}

// ---------------------------------------------------------------------------------------------
// Audio entries over a probe whose frame and residency answer the test sets.

struct AudioProbe {
    // These hooks succeed and do nothing, so the probe's frame changes only when a test sets
    // sources and publishes.
    std::expected<void, std::uint32_t> initialize(drav_host_api::ProductHost&) { return {}; }
    std::expected<void, std::uint32_t> update(drav_host_api::ProductHost&, double, float) {
        return {};
    }
    void shutdown(drav_host_api::ProductHost&) {}

    const drav_audio::AudioFrame& audio() const noexcept { return frame; }
    // The locator is ignored and the stored profile returned, so a test can choose the
    // application's answer freely and watch what the entry does with it.
    drav_audio::AudioProfile audio_profile(const drav_audio::AudioAssetLocator&) const {
        return profile;
    }
    AudioResidency audio_residency(const drav_audio::AudioSource&) const { return residency; }
    void audio_playback(const drav_audio::AudioSource& source, std::uint32_t state) {
        // Keeps the state as it arrives here, after the entry's own conversion, so tests can
        // compare it with the number in the report.
        played.push_back({source.id, state});
    }

    drav_audio::AudioFrame frame{8};
    drav_audio::AudioProfile profile;
    AudioResidency residency;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> played;
};
// These two concepts decide which optional tables the entry offers. The probe meets the audio one
// only, so its table has audio and a null presentation pointer.
static_assert(ProductAudio<AudioProbe>);
static_assert(!ProductPresentation<AudioProbe>);
using ProbeEntry = ApplicationEntry<AudioProbe>;

drav_audio::AudioSource source(std::uint64_t id, std::string_view asset) {
    drav_audio::AudioSource s(id, drav_audio::AudioAssetLocator::try_new(asset).value());
    // The generation follows from the id, 300 for source 30. AudioFixture::name uses the same
    // rule, so the two must be changed together.
    s.generation = id * 10;
    return s;
}

struct AudioFixture {
    Created c;
    AudioProbe* app = nullptr;

    AudioFixture() {
        create<ProbeEntry>(c);
        // The pointer reaches the application behind the handle and lets tests change its answers
        // directly. It must not be used after destroy.
        app = ProbeEntry::application(c.handle);
        // Source 30 is set before source 10 on purpose, so that TableAndPull can see the order
        // change at publish.
        EXPECT_TRUE(app->frame.set_source(source(30, "sounds/engine.wav")));
        EXPECT_TRUE(app->frame.set_source(source(10, "sounds/music/theme-a.mp3")));
        app->frame.publish();
    }
    // A destructor body runs before the members are destroyed, so the fake host and its table
    // still exist while the application is torn down.
    ~AudioFixture() { ProbeEntry::destroy(&c.handle); }

    // Fills in the fields that playback reports and residency requests share, naming a source of
    // the current frame. Other fields are left alone, so callers pass a zeroed record and set the
    // rest themselves.
    template <class Record>
    void name(Record& r, std::uint64_t id, std::string_view asset) const {
        r.version = 1;
        r.size = sizeof(Record);
        r.revision = app->frame.generation();
        r.source_id = id;
        r.generation = id * 10;
        r.locator_length = static_cast<std::uint32_t>(asset.size());
        // string_view::copy writes at most the given number of bytes and adds no terminating zero;
        // the length field says where the name ends.
        asset.copy(r.locator, sizeof r.locator);
    }
};

TEST(AudioEntries, TableAndPull) {
    AudioFixture f;
    const RawApplicationEntryTableV1 entries = ProbeEntry::entry_table(&f.c.constructor);
    EXPECT_EQ(entries.presentation, nullptr);
    ASSERT_NE(entries.audio, nullptr);
    std::vector<RawAudioSourceV1> sources(2);
    auto pull = header<RawArrayPullV1>();
    pull.records = sources.data();
    pull.capacity = 1;
    EXPECT_EQ(entries.audio->audio(f.c.handle, &pull), kStatusOutputTooSmall);
    EXPECT_EQ(pull.needed, 2u);
    pull.capacity = 2;
    ASSERT_EQ(entries.audio->audio(f.c.handle, &pull), kStatusOk);
    EXPECT_EQ(pull.generation, 1u);
    EXPECT_EQ(sources[0].id, 10u);  // sorted at publish
    EXPECT_EQ(sources[1].generation, 300u);
}

TEST(AudioEntries, ProfileOfTheGameRules) {
    // The test product's application follows the game's rules.
    using drav_test_product::TestEntry;
    ::unsetenv("DRAV_TEST_PRODUCT_SCRIPT");
    Created c;
    create<TestEntry>(c);
    struct Case {
        std::string locator;
        std::uint32_t status;
        std::uint32_t music, not_music, engine;
        float level;
    };
    // The prefix "sounds/explosion-" is 17 bytes long and already matches by itself with level
    // 1.5, while the name without the dash gets 0. Accepted names set exactly one of music and
    // not_music, and engine is reported in addition to not_music. A doubled slash and an empty
    // name are refused.
    const Case cases[] = {
        {"sounds/music/theme-a.mp3", kStatusOk, 1, 0, 0, 0.0f},
        {"sounds/explosion-x.wav", kStatusOk, 0, 1, 0, 1.5f},
        {"sounds/explosion-", kStatusOk, 0, 1, 0, 1.5f},
        {"sounds/explosion", kStatusOk, 0, 1, 0, 0.0f},  // 16 bytes: below the prefix
        {"sounds/engine.wav", kStatusOk, 0, 1, 1, 0.0f},
        {"sounds//engine.wav", kStatusInvalidArgument, 0, 0, 0, 0.0f},
        {"", kStatusInvalidArgument, 0, 0, 0, 0.0f},
    };
    for (const Case& k : cases) {
        auto record = header<RawAudioProfileV1>();
        record.locator_length = static_cast<std::uint32_t>(k.locator.size());
        k.locator.copy(record.locator, sizeof record.locator);
        EXPECT_EQ(TestEntry::audio_profile(c.handle, &record), k.status) << k.locator;
        // For a refused locator only the status is checked, so the zeros in those rows are
        // placeholders.
        if (k.status != kStatusOk) continue;
        EXPECT_EQ(record.music, k.music) << k.locator;
        EXPECT_EQ(record.not_music, k.not_music) << k.locator;
        EXPECT_EQ(record.engine, k.engine) << k.locator;
        EXPECT_EQ(record.level, k.level) << k.locator;
        EXPECT_EQ(record.tag_length, 0u) << k.locator;
    }
    auto record = header<RawAudioProfileV1>();
    record.locator_length = 257;
    EXPECT_EQ(TestEntry::audio_profile(c.handle, &record), kStatusInvalidArgument);
    record.locator_length = 3;
    // This short name is a valid locator, as ProfileLevelOutOfRangeIsRefused shows by having it
    // accepted. The two refusals that follow therefore come from the null handle and from the
    // address.
    std::memcpy(record.locator, "a/b", 3);
    EXPECT_EQ(TestEntry::audio_profile(nullptr, &record), kStatusInvalidArgument);
    alignas(8) unsigned char shifted[sizeof(RawAudioProfileV1) + 4];
    std::memcpy(shifted + 2, &record, sizeof record);
    EXPECT_EQ(TestEntry::audio_profile(c.handle, reinterpret_cast<RawAudioProfileV1*>(shifted + 2)),
              kStatusInvalidArgument);
    EXPECT_EQ(TestEntry::destroy(&c.handle), kStatusOk);
}

TEST(AudioEntries, ProfileLevelOutOfRangeIsRefused) {
    AudioFixture f;
    auto record = header<RawAudioProfileV1>();
    record.locator_length = 3;
    std::memcpy(record.locator, "a/b", 3);
    // The entry checks what the application answers, not just the request. 10.5 is refused and
    // 10.0 still passes, with the same record used for both calls.
    f.app->profile.air_absorption = 10.5f;
    EXPECT_EQ(ProbeEntry::audio_profile(f.c.handle, &record), kStatusInvalidArgument);
    f.app->profile.air_absorption = 10.0f;
    f.app->profile.diagnostic_tag = drav_audio::AudioDiagnosticTag::try_new("beam-tail");
    ASSERT_EQ(ProbeEntry::audio_profile(f.c.handle, &record), kStatusOk);
    EXPECT_EQ(std::string(record.tag, record.tag_length), "beam-tail");
}

TEST(AudioEntries, PlaybackReports) {
    AudioFixture f;
    struct Case {
        const char* name;
        void (*change)(RawAudioPlaybackReportV1&);
        std::uint32_t status;
    };
    // Each row spoils one field of a report that would be accepted. After the fixture's single
    // publish the revision is 1, so the stale row sends 0. Source 20 lies between the published
    // ids 10 and 30, and the capital S shows that locators are compared with regard to case.
    const Case cases[] = {
        {"current", [](RawAudioPlaybackReportV1&) {}, kStatusOk},
        {"stale revision", [](RawAudioPlaybackReportV1& r) { r.revision -= 1; },
         kStatusInvalidArgument},
        {"other generation", [](RawAudioPlaybackReportV1& r) { r.generation += 1; },
         kStatusInvalidArgument},
        {"other locator", [](RawAudioPlaybackReportV1& r) { r.locator[0] = 'S'; },
         kStatusInvalidArgument},
        {"unknown source", [](RawAudioPlaybackReportV1& r) { r.source_id = 20; },
         kStatusInvalidArgument},
        {"identity 0", [](RawAudioPlaybackReportV1& r) { r.source_id = 0; },
         kStatusInvalidArgument},
        {"voice state 4", [](RawAudioPlaybackReportV1& r) { r.voice_state = 4; },
         kStatusInvalidArgument},
        {"size 288", [](RawAudioPlaybackReportV1& r) { r.size = 288; }, kStatusInvalidArgument},
    };
    for (const Case& c : cases) {
        RawAudioPlaybackReportV1 report{};
        f.name(report, 30, "sounds/engine.wav");
        report.voice_state = 3;
        c.change(report);
        // Emptied for each row, so a size of 1 means that this very call reached the application
        // once.
        f.app->played.clear();
        EXPECT_EQ(ProbeEntry::audio_playback(f.c.handle, &report), c.status) << c.name;
        if (c.status == kStatusOk) {
            ASSERT_EQ(f.app->played.size(), 1u);
            // The report says 3 and the application receives 2: the entry passes on a number one
            // lower than the one in the record.
            EXPECT_EQ(f.app->played[0], (std::pair<std::uint64_t, std::uint32_t>{30, 2}));
        } else {
            // A refused report must be stopped before the application hears of it.
            EXPECT_TRUE(f.app->played.empty()) << c.name;
        }
    }
}

TEST(AudioEntries, ResidencyRequests) {
    AudioFixture f;
    RawResidentAudioTableV1 table{};
    table.header = {1, sizeof table};
    table.allocation_bytes = [](const RawResidentAudioTableV1*) -> std::uint64_t { return 64; };
    table.release = [](void*) {};
    // A non-null start value that is never dereferenced. It makes the null expected after the call
    // something the entry has to write.
    void* out = reinterpret_cast<void*>(0x1);

    auto request = [&] {
        RawAudioResidencyRequestV1 r{};
        f.name(r, 10, "sounds/music/theme-a.mp3");
        // 99 is none of the states expected below, so a request the entry did not answer can be
        // recognized.
        r.state = 99;
        return r;
    };
    // Three different values make swapped fields visible, since generation 5 and slot 4 sit next
    // to each other in both structures.
    const drav_residency::RetainHandle handle{.scope = 0xABC, .generation = 5, .slot = 4};

    // Pending and unavailable: the state and zero handle fields, with or without a table.
    for (const std::uint32_t state : {kAudioResidencyPending, kAudioResidencyUnavailable}) {
        // The application supplies a full handle even in these states, and the entry must not pass
        // it on: the request has to end with zeros in its handle fields.
        f.app->residency = {state, handle};
        auto r = request();
        EXPECT_EQ(ProbeEntry::audio_residency(f.c.handle, &r, &table, &out), kStatusOk);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(r.state, state);
        EXPECT_EQ(r.handle_identity + r.handle_slot + r.handle_generation, 0u);
    }
    // Resident without a table: the handle only.
    f.app->residency = {kAudioResidencyResident, handle};
    auto r = request();
    // Leaving out both the table and the output pointer asks only for the residency and its
    // handle. Giving one without the other is refused below.
    ASSERT_EQ(ProbeEntry::audio_residency(f.c.handle, &r, nullptr, nullptr), kStatusOk);
    EXPECT_EQ(r.state, kAudioResidencyResident);
    EXPECT_EQ(r.handle_identity, 0xABCu);
    EXPECT_EQ(r.handle_slot, 4u);
    EXPECT_EQ(r.handle_generation, 5u);

    // Refusals.
    r = request();
    EXPECT_EQ(ProbeEntry::audio_residency(f.c.handle, &r, &table, nullptr), kStatusInvalidArgument);
    EXPECT_EQ(ProbeEntry::audio_residency(f.c.handle, &r, nullptr, &out), kStatusInvalidArgument);
    // The request now names revision 2 while the frame stands at 1, so a revision ahead of the
    // published one is refused as well.
    r.revision += 1;
    EXPECT_EQ(ProbeEntry::audio_residency(f.c.handle, &r, nullptr, nullptr),
              kStatusInvalidArgument);
    // The same request has been through three refusals by now, and its state is still the preset
    // one.
    EXPECT_EQ(r.state, 99u);
    r = request();
    EXPECT_EQ(ProbeEntry::audio_residency(nullptr, &r, nullptr, nullptr), kStatusInvalidArgument);
    r.locator_length = 0;
    EXPECT_EQ(ProbeEntry::audio_residency(f.c.handle, &r, nullptr, nullptr),
              kStatusInvalidArgument);

    // Tables the entry cannot use for a resident sound: 2.
    RawResidentAudioTableV1 wide = table;
    wide.header.size = 48;
    RawResidentAudioTableV1 no_release = table;
    no_release.release = nullptr;
    RawResidentAudioTableV1 zero_bytes = table;
    zero_bytes.allocation_bytes = [](const RawResidentAudioTableV1*) -> std::uint64_t { return 0; };
    // The application's answer is still the resident one set above. The request itself is well
    // formed, so the status is unsupported and not invalid argument, and the output pointer must
    // be null.
    for (const RawResidentAudioTableV1* bad : {&wide, &no_release, &zero_bytes}) {
        r = request();
        EXPECT_EQ(ProbeEntry::audio_residency(f.c.handle, &r, bad, &out), kStatusUnsupported);
        EXPECT_EQ(out, nullptr);
    }
}

// The pin's answers as the entry hands them on, over a host record that pins as scripted.
struct PinningHost {
    std::expected<void*, drav_residency::ResourceError> answer;
    std::uint64_t bytes = 0;
    int released = 0;
    std::expected<residency::NativeResidentResources, drav_residency::ResourceError>
    resident_audio_resources(drav_residency::RetainHandle,
                             const residency::NativeAudioResourcesFactory& factory) {
        // The size is noted before the scripted answer is looked at, so the test can check it for
        // failing pins too.
        bytes = factory.allocation_bytes();
        if (!answer) return std::unexpected(answer.error());
        // The release function does nothing because the pointer leads to a local variable of the
        // test, which nobody may free.
        return residency::NativeResidentResources(*answer, [](void*) {});
    }
};

TEST(AudioEntries, PinAnswers) {
    using E = drav_residency::ResourceError;
    int resources = 0;
    struct Case {
        const char* name;
        std::expected<void*, E> answer;
        std::uint32_t status;
        std::uint32_t state;
    };
    // Busy and budget are temporary, so they become a pending state with status ok and the caller
    // can ask again. The other two errors become an application error, and the request keeps its
    // preset 99.
    const Case cases[] = {
        {"resident", &resources, kStatusOk, kAudioResidencyResident},
        {"busy", std::unexpected(E::Busy), kStatusOk, kAudioResidencyPending},
        {"budget", std::unexpected(E::Budget), kStatusOk, kAudioResidencyPending},
        {"not resident", std::unexpected(E::NotResident), kStatusApplicationError, 99},
        {"unavailable", std::unexpected(E::Unavailable), kStatusApplicationError, 99},
    };
    const drav_residency::RetainHandle handle{.scope = 0xABC, .generation = 5, .slot = 4};
    RawResidentAudioTableV1 table{};
    table.header = {kRecordVersion, sizeof table};
    table.allocation_bytes = [](const RawResidentAudioTableV1*) -> std::uint64_t { return 64; };
    // PinningHost builds its result from the scripted answer and never runs this function; it only
    // completes the table the factory is made from.
    table.create = [](const RawResidentAudioTableV1*, void*, void*, std::uint64_t, void*,
                      ResidencyCallbackV1, ResidencyCallbackV1,
                      void**) -> std::uint32_t { return 0; };
    table.release = [](void*) {};
    const auto factory = residency::NativeAudioResourcesFactory::from_raw(&table);
    ASSERT_TRUE(factory.has_value());
    for (const Case& c : cases) {
        // A new host per row also resets the noted size to 0, so the check below cannot pass on an
        // earlier row's value.
        PinningHost host{c.answer};
        RawAudioResidencyRequestV1 request{};
        request.state = 99;
        void* out = nullptr;
        EXPECT_EQ(ProbeEntry::pin_resident_audio(host, request, handle, *factory, &out), c.status)
            << c.name;
        // The table reports 64 bytes and the factory adds 48, so the host is asked for 112,
        // whether or not the pin succeeds.
        EXPECT_EQ(host.bytes, 64u + 48u) << c.name;
        EXPECT_EQ(request.state, c.state) << c.name;
        const bool resident = c.state == kAudioResidencyResident;
        // Only a resident answer may hand out the pinned pointer; the pending and failing rows
        // must leave the caller with null.
        EXPECT_EQ(out, resident ? static_cast<void*>(&resources) : nullptr) << c.name;
        if (c.state == kAudioResidencyPending) {
            EXPECT_EQ(request.handle_identity + request.handle_slot + request.handle_generation, 0u)
                << c.name;
        }
        if (resident) {
            EXPECT_EQ(request.handle_identity, 0xABCu);
            EXPECT_EQ(request.handle_slot, 4u);
            EXPECT_EQ(request.handle_generation, 5u);
        }
    }
}

}  // namespace

}  // namespace presentation_entries_test
