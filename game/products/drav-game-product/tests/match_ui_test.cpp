/*
 * Draws parts of the match overlay into a paint list or a store draft and checks what lands there:
 * keys, rectangles, colours and text. The paint key is the link between a drawing function and its
 * check, since the tests mostly look commands up by fixed key numbers. A list refuses a key it
 * already holds, so a test that draws the same thing again takes a new list or draft, or new keys.
 * Other tests cover the countdown text, the reset of the overlay state and the camera matrices,
 * the last against numbers read from a file.
 */
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_game_product/match_ui/primitives.h"
#include "drav_game_product/match_ui/surface.h"
#include "drav_presentation/store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

namespace match_ui_test {

namespace {

using drav_game_product::match_ui::MatchUi;
using drav_presentation::PixelRect;
using drav_presentation::PresentationStore;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintCommand;
using drav_presentation::UiPaintList;
namespace primitives = drav_game_product::match_ui::primitives;
namespace mu = drav_game_product::match_ui;

// Scans in drawing order and returns a pointer into the list, so the result must not outlive the
// list. A key that was not drawn gives a null pointer; tests that dereference the result directly
// rely on the key being there.
const UiPaintCommand* find(const UiPaintList& list, std::uint64_t key) {
    for (const auto& c : list.commands()) {
        if (c.base.key == key) return &c;
    }
    return nullptr;
}

std::string text_of(const UiPaintList& list, std::uint64_t key) {
    const auto* c = find(list, key);
    if (c == nullptr || c->kind != drav_presentation::UiPaintKind::Text) return "<none>";
    return std::string(list.texts()[c->text_index].text.as_str());
}

UiPaintList fresh_list() {
    return UiPaintList(512, 256, 16);
}

TEST(FormatCountdown, RoundsUpToWholeSecondsAndSaturates) {
    struct Case {
        std::uint32_t ms;
        const char* text;
    };
    // 1001 ms shows the rounding up: one millisecond past a second already reads 00:02. The two
    // largest values share one text because the rounding must not wrap: 4294966296 + 999 is
    // exactly the 32-bit maximum 4294967295, and that divided by 1000 is 4294967 s, or 71582 min
    // 47 s. Minutes are not cut to two digits.
    const Case cases[] = {
        {0, "00:00"},     {1, "00:01"},     {1000, "00:01"},           {1001, "00:02"},
        {59001, "01:00"}, {60000, "01:00"}, {4294967295u, "71582:47"}, {4294966296u, "71582:47"}};
    for (const auto& c : cases) {
        EXPECT_EQ(primitives::format_countdown(c.ms), c.text) << c.ms;
    }
}

TEST(LabelPill, FillOutlineAndCentredText) {
    auto list = fresh_list();
    primitives::LabelPill pill;
    pill.rect = {100, 50, 200, 24};
    pill.text = "READY";
    pill.fill_key = 7;
    pill.text_key = 8;
    pill.style = mu::text_style("ui", 12.0f, 16.4f, 600);
    pill.fill = 0x11111111u;
    pill.outline = 0x22222222u;
    pill.text_color = 0x33333333u;
    ASSERT_TRUE(primitives::push_label_pill(list, pill).is_accepted());
    ASSERT_EQ(list.commands().size(), 3u);
    const auto& fill = list.commands()[0];
    EXPECT_EQ(fill.base.key, 7u);
    // The radius is half the height, 24 / 2, which gives fully round ends.
    EXPECT_EQ(fill.corner_radius, 12.0f);
    EXPECT_EQ(fill.outline_width, 0.0f);
    const auto& outline = list.commands()[1];
    // The outline is a command of its own and needs its own key, made by setting kOutlineBit on
    // the fill key. Fill keys must therefore leave that bit clear.
    EXPECT_EQ(outline.base.key, 7u | mu::kOutlineBit);
    EXPECT_EQ(outline.outline_width, 1.0f);
    EXPECT_EQ(outline.base.color, 0x22222222u);
    const auto& text = list.commands()[2];
    // The text box is inset 8 on the left and right, so 200 becomes 184. It is 16 high for the
    // 16.4 of the style, and centred: 50 + (24 - 16) / 2 = 54.
    EXPECT_EQ(text.base.rect, (PixelRect{108, 54, 184, 16}));
    EXPECT_EQ(text.base.color, 0x33333333u);
}

TEST(LabelPill, ZeroHeightHasNoOutlineAndNegativeSizesAreInvalid) {
    auto list = fresh_list();
    primitives::LabelPill pill;
    pill.rect = {0, 0, 10, 0};
    pill.fill_key = 1;
    pill.text_key = 2;
    pill.style = mu::text_style("ui", 12.0f, 16.0f, 600);
    ASSERT_TRUE(primitives::push_label_pill(list, pill).is_accepted());
    EXPECT_EQ(list.commands().size(), 2u);  // fill and text; the text box is 0 high
    // The side inset shrinks to half the width when the pill is narrower than 16: here 10 / 2 = 5,
    // which leaves a box of width 0 and not a negative one.
    EXPECT_EQ(list.commands()[1].base.rect, (PixelRect{5, 0, 0, 0}));
    pill.rect = {0, 0, -1, 10};
    // New keys, so that the refusal below comes from the negative width and not from a repeated
    // key.
    pill.fill_key = 3;
    pill.text_key = 4;
    EXPECT_EQ(primitives::push_label_pill(list, pill), PushOutcome::invalid());
}

TEST(Panels, KeysColoursAndOutline) {
    auto list = fresh_list();
    ASSERT_TRUE(primitives::push_panel(list, {1, 2, 3, 4}).is_accepted());
    ASSERT_TRUE(primitives::push_panel_with_outline(list, {5, 6, 7, 8}).is_accepted());
    // The panel helpers take only a rectangle and choose the key themselves, so one list can hold
    // a single panel of each sort.
    EXPECT_EQ(find(list, 300004)->base.color, 0x080E1696u);
    EXPECT_EQ(find(list, 500007)->corner_radius, 5.0f);
    EXPECT_EQ(find(list, 500007 | mu::kOutlineBit)->base.color, 0x4F6C81FFu);
    EXPECT_EQ(primitives::push_panel(list, {1, 2, 3, 4}), PushOutcome::duplicate());
}

TEST(ConnectionBanner, TitleByRejectionCodeSessionAndLinkState) {
    struct Case {
        std::uint8_t session;
        std::uint8_t link;
        std::optional<std::string> code;
        const char* title;  // nullptr: nothing drawn
        const char* detail;
    };
    // A rejection code wins over the link state: the rows with link state 1 draw a banner only
    // when a code is set. Session kind 2 draws nothing, even with a code and a lost link.
    const Case cases[] = {
        {0, 1, "PROTOCOL_MISMATCH", "GAME VERSION MISMATCH",
         "INSTALL THE SAME GAME BUILD AS THE HOST // ESC MENU"},
        {1, 1, "BUILD_MISMATCH", "GAME VERSION MISMATCH",
         "INSTALL THE SAME GAME BUILD AS THE HOST // ESC MENU"},
        {1, 1, "SERVER_FULL", "JOIN REJECTED", "GAMEPLAY CONTROLS PAUSED // ESC NETWORK OPTIONS"},
        {1, 3, std::nullopt, "GAME SERVER CONNECTION LOST",
         "GAMEPLAY CONTROLS PAUSED // RECONNECTING // ESC MENU"},
        {0, 2, std::nullopt, "LAN HOST NOT RESPONDING",
         "GAMEPLAY TRAFFIC INTERRUPTED // CHECK HOST OR NETWORK"},
        {0, 4, std::nullopt, "REJOINING LAN HOST",
         "GAMEPLAY CONTROLS PAUSED // RESTORING AUTHORITATIVE STATE"},
        {1, 1, std::nullopt, nullptr, nullptr},
        {1, 0, std::nullopt, nullptr, nullptr},
        {2, 3, "PROTOCOL_MISMATCH", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // The casts matter because a std::uint8_t is streamed as a character, which would make the
        // trace unreadable.
        SCOPED_TRACE(::testing::Message() << int(c.session) << "/" << int(c.link));
        MatchUi ui;
        ui.session_kind = c.session;
        ui.link_state = c.link;
        ui.rejection_code = c.code;
        auto list = fresh_list();
        ASSERT_TRUE(mu::publish_connection_interruption(list, 2048, 1152, ui).is_accepted());
        if (c.title == nullptr) {
            // Having nothing to draw still counts as accepted, so the empty list is what proves
            // that no banner was made.
            EXPECT_TRUE(list.commands().empty());
            continue;
        }
        EXPECT_EQ(text_of(list, 300352), c.title);
        EXPECT_EQ(text_of(list, 300353), c.detail);
        // Centred on the 2048 x 1152 canvas: (2048 - 640) / 2 = 704 and (1152 - 116) / 2 = 518.
        // The inner box checked below is inset by 4 on each side.
        EXPECT_EQ(find(list, 300350)->base.rect, (PixelRect{704, 518, 640, 116}));
        EXPECT_EQ(find(list, 300350)->base.color, 0xFF5B6CFFu);
        EXPECT_EQ(find(list, 300351)->base.rect, (PixelRect{708, 522, 632, 108}));
    }
}

TEST(WaitingCard, WidthAndPlacementFollowTheCanvas) {
    struct Case {
        std::int32_t w;
        std::int32_t h;
        PixelRect card;
    };
    // The expected width is the canvas width less 48, held between 280 and 560: 400 gives 352, 300
    // would give 252 and is raised to 280, and 2048 is cut to 560. The card is centred, but its
    // top stays at 96 or lower on the screen: for a height of 200 the centre would put it at (200
    // - 120) / 2 = 40.
    const Case cases[] = {{300, 200, {10, 96, 280, 120}},
                          {2048, 1152, {744, 516, 560, 120}},
                          {400, 900, {24, 390, 352, 120}}};
    for (const auto& c : cases) {
        MatchUi ui;
        ui.canvas_width = c.w;
        ui.canvas_height = c.h;
        auto list = fresh_list();
        ASSERT_TRUE(mu::publish_waiting_card(list, ui).is_accepted());
        EXPECT_EQ(find(list, 300500)->base.rect, c.card) << c.w;
        EXPECT_EQ(text_of(list, 300501), "AWAITING AUTHORITATIVE SHIP");
        EXPECT_EQ(text_of(list, 300502), "SESSION SYNCHRONISING");
    }
}

TEST(MatchUiPublish, ModeZeroWithoutALobbyDrawsOnlyTheOperatorLayer) {
    PresentationStore store({64, 8, 8, 1});
    MatchUi ui;
    ui.session_kind = 1;
    ui.link_state = 3;  // a banner the match layer would draw
    ui.operator_record = mu::OperatorRecord{false, 9};
    auto draft = store.begin(2048, 1152, 1.0f);
    ASSERT_TRUE(draft);
    ASSERT_TRUE(ui.publish(*draft, nullptr).is_accepted());
    const auto& list = draft->ui();
    // Fill, outline and text of the operator notice. A banner would add to this count, so the
    // number also shows that the match layer stayed out although the link state calls for one.
    EXPECT_EQ(list.commands().size(), 3u);
    EXPECT_EQ(text_of(list, 500021), "REJECTED // OUTSIDE PLAYABLE AREA");
    EXPECT_EQ(find(list, 500020)->base.rect, (PixelRect{764, 132, 520, 54}));
    EXPECT_EQ(find(list, 500020 | mu::kOutlineBit)->base.color, 0xFF5B6CFFu);
    // Twice into the same draft: the first key is a duplicate.
    EXPECT_EQ(ui.publish(*draft, nullptr), PushOutcome::duplicate());
}

TEST(MatchUiPublish, MatchModeWithoutFactsDrawsTheWaitingCard) {
    PresentationStore store({64, 8, 8, 1});
    MatchUi ui;
    ui.overlay_mode = 3;
    auto draft = store.begin(2048, 1152, 1.0f);
    ASSERT_TRUE(ui.publish(*draft, nullptr).is_accepted());
    EXPECT_NE(find(draft->ui(), 300500), nullptr);
    ui.scoreboard_held = true;  // the live scoreboard replaces the match layer
    // The first draft already holds the waiting card's keys, so the second pass needs a draft of
    // its own to avoid a duplicate.
    auto second = store.begin(2048, 1152, 1.0f);
    ASSERT_TRUE(ui.publish(*second, nullptr).is_accepted());
    EXPECT_EQ(find(second->ui(), 300500), nullptr);
}

TEST(MatchUiReset, ClearsTheMatchButKeepsTheTeammateReportSwitch) {
    MatchUi ui;
    ui.session_kind = 0;
    ui.viewer_known = true;
    ui.pending_ready_request = 1;
    ui.tracking.teammate_label_report = true;
    ui.tracking.launch_status = "WAITING FOR CLEAR LAUNCH BAY";
    ui.canvas_width = 10;
    ui.reset();
    // 2 is the session kind for which the connection banner draws nothing, so after a reset a
    // leftover link state cannot bring one up.
    EXPECT_EQ(ui.session_kind, 2);
    EXPECT_FALSE(ui.viewer_known);
    EXPECT_EQ(ui.pending_ready_request, 2);
    EXPECT_EQ(ui.canvas_width, 2048);
    EXPECT_TRUE(ui.tracking.teammate_label_report);
    EXPECT_FALSE(ui.tracking.launch_status);
    // label() alone gives the keyboard key, while shown_for gives the D-pad text for the two
    // values tried here.
    EXPECT_EQ(ui.scoreboard_prompt.label(), "TAB");
    EXPECT_EQ(ui.scoreboard_prompt.shown_for(1).label(), "D-PAD UP");
    EXPECT_EQ(ui.clear_action_prompt.label(), "F");
    EXPECT_EQ(ui.clear_action_prompt.shown_for(0).label(), "D-PAD DOWN");
    EXPECT_EQ(ui.viewer_team(), 255);
}

TEST(GlyphPrewarm, SixSizesOfTheSameText) {
    MatchUi ui;
    auto list = fresh_list();
    ASSERT_TRUE(mu::publish_glyph_prewarm(list, ui).is_accepted());
    ASSERT_EQ(list.commands().size(), 6u);
    // The length is pinned, so a change to the glyph text has to change this number too.
    EXPECT_EQ(mu::kPrewarmGlyphs.size(), 109u);
    EXPECT_EQ(list.commands()[0].base.key, 100800u);
    EXPECT_EQ(list.commands()[5].base.key, 100805u);
    EXPECT_EQ(list.texts()[5].style.size, 21.0f);
    EXPECT_EQ(list.texts()[0].text.as_str(), mu::kPrewarmGlyphs);
}

TEST(CameraSurface, AgreesWithTheOracleAndRefusesInvalidCameras) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        drav_presentation::Camera camera;
    };
    const auto cam = [](drav_presentation::Vec3 eye, drav_presentation::Vec3 target, float fov,
                        float n, float f, float offset,
                        std::optional<drav_presentation::Vec3> up = std::nullopt) {
        drav_presentation::Camera c;
        c.eye = eye;
        c.target = target;
        c.vertical_fov_degrees = fov;
        c.near_clip = n;
        c.far_clip = f;
        c.projection_offset = offset;
        c.up = up;
        return c;
    };
    // "down" looks straight along negative y without an up vector. A default up on the y axis
    // would be parallel to that view and give no sideways direction, so this case needs its own
    // handling. "explicit" supplies x as up.
    const Case cases[] = {
        {"level", 1920, 1080, cam({1, 2, 3}, {0, 0.5f, -1}, 60, 0.5f, 800, 0)},
        {"offset", 1280, 720, cam({-2, 1, 0.5f}, {3, -1, 2}, 45, 0.1f, 100, 0.25f)},
        {"down", 800, 600, cam({0, 5, 0}, {0, 0, 0}, 70, 1, 50, 0)},
        {"explicit", 640, 480, cam({0, 0, 0}, {0, 0, 4}, 30, 0.2f, 10, -0.5f, {{1, 0, 0}})},
    };
    // The file holds one line for each case, in the order of the table: the name, 16 view values,
    // 16 projection values and the heading. Adding or moving a case means changing both; the name
    // check catches a mismatch.
    std::ifstream in(DRAV_CAMERA_SURFACE_ORACLE);
    ASSERT_TRUE(in);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        ASSERT_EQ(name, c.name);
        mu::CameraSurface out;
        mu::current_camera_surface(out, mu::pack_viewport(c.w, c.h), c.camera);
        ASSERT_TRUE(out.valid);
        for (std::size_t i = 0; i < 16; ++i) {
            double v = 0;
            fields >> v;
            EXPECT_NEAR(out.surface.view_matrix[i], v, 1e-6) << "view " << i;
        }
        for (std::size_t i = 0; i < 16; ++i) {
            double v = 0;
            fields >> v;
            // The tolerance grows with the value, because large projection entries lose absolute
            // precision; below 1 it stays at 1e-6.
            EXPECT_NEAR(out.surface.projection_matrix[i], v, 1e-6 * std::max(1.0, std::fabs(v)))
                << "projection " << i;
        }
        double heading = 0;
        fields >> heading;
        EXPECT_NEAR(out.surface.camera_yaw_degrees, heading, 1e-4);
        EXPECT_EQ(out.surface.drawable_width, c.w);
        EXPECT_EQ(out.surface.drawable_height, c.h);
    }
    // An invalid camera or an empty viewport only clears the flag.
    mu::CameraSurface out;
    mu::current_camera_surface(out, mu::pack_viewport(640, 480), cases[0].camera);
    const auto kept = out.surface;
    auto bad = cases[0].camera;
    // With the eye on the target there is no viewing direction to build a matrix from.
    bad.target = bad.eye;
    mu::current_camera_surface(out, mu::pack_viewport(640, 480), bad);
    EXPECT_FALSE(out.valid);
    EXPECT_EQ(out.surface, kept);
    // Set by hand, since the call above has already cleared it and the next check would otherwise
    // prove nothing.
    out.valid = true;
    mu::current_camera_surface(out, mu::pack_viewport(0, 480), cases[0].camera);
    EXPECT_FALSE(out.valid);
}

}  // namespace

}  // namespace match_ui_test
