// What the cockpit lifecycle check reads of a published frame: the readings in paint order,
// the empty world-UI frame, the camera's explicit up and the visible interiors.

#include "drav_scenarios/cockpit_lifecycle_frame.h"

#include "drav_presentation/store.h"

#include <gtest/gtest.h>

#include <string_view>

namespace cockpit_lifecycle_frame_test {

namespace {

using drav_game_product::acceptance::cockpit_published_view;
namespace dp = drav_presentation;

// Readings are taken from the characters of a text, so one fixed style serves each push here. The
// dereference of from() is unchecked and relies on the family name fitting the capacity.
dp::UiTextStyle style() {
    dp::UiTextStyle s;
    s.family = *drav_core::InlineText<dp::kUiFontFamilyCapacity>::from("Inter");
    s.size = 12;
    s.line_height = 14;
    return s;
}

// Texts are appended, so the order of calls in a test is the paint order. The frame must have been
// built with a world UI, since world_ui is dereferenced. A refused push ends only this helper, as
// a fatal gtest assertion returns from the function it stands in, not from the calling test.
void paint(dp::PresentationFrame& frame, std::uint64_t key, std::string_view text) {
    dp::UiPaintBase base;
    base.rect = {0, 0, 100, 20};
    base.clip = base.rect;
    base.key = key;
    base.color = 0xFFFFFFFFu;
    ASSERT_EQ(frame.world_ui->paint.push_ui_text(base, text, style()).kind,
              dp::PushOutcomeKind::Accepted);
}

// Both try_new results are dereferenced unchecked, so id and asset must be valid ones.
void mesh(dp::PresentationFrame& frame, std::uint64_t id, std::string_view asset, bool visible) {
    dp::MeshInstance m(*dp::PresentationId::try_new(id), *dp::AssetLocator::try_new(asset));
    m.visible = visible ? 1 : 0;
    ASSERT_TRUE(frame.meshes.push(m));
}

TEST(CockpitPublishedView, ReadingsComeFromTheFirstQualifyingTextInPaintOrder) {
    dp::PresentationFrame frame{{64, 64, 64, 1}, 4, true};
    frame.generation = 41;
    // A prewarmed text is no painted text.
    ASSERT_EQ(frame.world_ui->paint.push_ui_text_prewarm(90, 100, 20, "SHIELD 12%", style()).kind,
              dp::PushOutcomeKind::Accepted);
    paint(frame, 1, "SHIELD 100");   // no "%": not a reading
    paint(frame, 2, "SHIELD +64%");  // the reading
    paint(frame, 3, "SHIELD 100%");
    paint(frame, 4, "ARMOR 70000%");  // does not fit in 16 bits
    paint(frame, 5, "ARMOR 7%");
    const auto view = cockpit_published_view(frame);
    EXPECT_EQ(view.generation, 41u);
    EXPECT_TRUE(view.world_ui);
    EXPECT_FALSE(view.world_ui_empty);
    // 12 would mean the prewarmed text was read, 100 that a later text had replaced the first
    // match.
    EXPECT_EQ(view.shield_reading, std::optional<std::uint16_t>{64});
    // 70000 is above 65535, so that text is skipped and the search goes on to the next ARMOR text.
    EXPECT_EQ(view.armor_reading, std::optional<std::uint16_t>{7});
    EXPECT_FALSE(view.camera);
}

TEST(CockpitPublishedView, AClearedFrameHasAnEmptyWorldUiNoInteriorAndNoExplicitUp) {
    dp::PresentationFrame frame{{64, 64, 64, 1}, 4, true};
    frame.camera = dp::Camera{};
    // The hull is visible but no interior, and the next mesh is an interior but hidden, so neither
    // may count.
    mesh(frame, 3, "models/ship/vu-r2-zozerarari/ship.glb", true);
    mesh(frame, 4, "models/ship/vu-r2-zozerarari/cockpit-interior-a.glb", false);
    auto view = cockpit_published_view(frame);
    EXPECT_TRUE(view.world_ui_empty);
    EXPECT_TRUE(view.camera);
    EXPECT_FALSE(view.camera_explicit_up);
    EXPECT_EQ(view.visible_interiors, 0u);
    EXPECT_FALSE(view.shield_reading.has_value());

    // The live cockpit: the interior shown, the camera banked with the ship, a panel.
    frame.meshes.clear();
    mesh(frame, 4, "models/ship/vu-r2-zozerarari/cockpit-interior-a.glb", true);
    frame.camera->up = dp::Vec3{0.0f, 1.0f, 0.0f};
    // One panel is enough to end emptiness; no text has been painted in this frame.
    ASSERT_TRUE(frame.world_ui->panels.push(dp::WorldUiPanel{}));
    view = cockpit_published_view(frame);
    EXPECT_FALSE(view.world_ui_empty);
    EXPECT_TRUE(view.camera_explicit_up);
    EXPECT_EQ(view.visible_interiors, 1u);
}

TEST(CockpitPublishedView, AFrameWithoutWorldUiReadsNothing) {
    dp::PresentationFrame frame{{64, 64, 64, 1}, 4, false};
    const auto view = cockpit_published_view(frame);
    EXPECT_FALSE(view.world_ui);
    // An absent world UI is not reported as an empty one, so world_ui has to be read along with
    // this flag.
    EXPECT_FALSE(view.world_ui_empty);
    EXPECT_FALSE(view.shield_reading.has_value());
    EXPECT_FALSE(view.armor_reading.has_value());
}

}  // namespace

}  // namespace cockpit_lifecycle_frame_test
