// The tracking HUD: its single-precision geometry against the binary32 oracle, the update's
// steps on a small arena, and the three drawing layouts.

#include "drav_game_product/match_ui/tracking_hud.h"
#include "drav_client/client_application.h"
#include "drav_core/bits.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_game_product/match_ui/primitives.h"
#include "drav_game_product/presentation_relay.h"
#include "hud_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

namespace tracking_hud_test {

namespace {

namespace tr = drav_game_product::match_ui::tracking;
namespace mu = drav_game_product::match_ui;
using drav_client_network::InterpolatedShipFrame;
using drav_client_network::InterpolatedWorldFrame;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintList;
using hud_test::Slot;
using tr::MatchUiSceneControl;

// strtod reads hexadecimal floats such as 0x1.8p+1, which carry a value over without decimal
// rounding.
double hexd(const std::string& token) {
    return std::strtod(token.c_str(), nullptr);
}
// Parses as a double and then narrows. The cast changes nothing as long as the token is itself a
// single-precision value.
float hexf(const std::string& token) {
    return static_cast<float>(hexd(token));
}

// A living, visible ship with the identity rotation, w first. Its index of 300 matters: the launch
// bay test shows progress at 299 and none at 300, so ships made here do not bring up the launch
// card by accident.
InterpolatedShipFrame ship(std::uint8_t player, std::array<float, 3> position,
                           float armor = 100.0f) {
    InterpolatedShipFrame s;
    s.player = drav_gameplay::PlayerId{player};
    s.position = position;
    s.rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    s.armor = armor;
    s.shield = 100.0f;
    s.visible = true;
    s.index_present = true;
    s.index = 300;
    return s;
}

// Records and count grow together, and the order of the arguments is the order of the records.
InterpolatedWorldFrame frame_of(std::initializer_list<InterpolatedShipFrame> ships) {
    InterpolatedWorldFrame f;
    for (const auto& s : ships)
        f.records[f.count++] = s;
    return f;
}

// 2000 x 2000 units (100 cells of 20) with one wall across x = 0 at z = 950..970.
arena_data::PreparedArenaData arena_fixture() {
    // The wall spans x from -40 to 40 and y from 0 to 40. Its near face at z = 950 leaves the
    // sight line to a target at 900 free.
    arena_data::PreparedArenaData a;
    a.grid_width = 100;
    a.grid_height = 100;
    a.tile_size = 20;
    arena_data::ArenaCollisionBox wall;
    wall.index = 0;
    wall.id = "wall";
    wall.category_bits = 2;
    wall.center_x = 0;
    wall.center_y = 20;
    wall.center_z = 960;
    wall.half_extent_x = 40;
    wall.half_extent_y = 20;
    wall.half_extent_z = 10;
    a.collision_boxes = {wall};
    // One chunk covers all 100 x 100 cells and lists the wall both as present and as owned. The
    // index counts and the index arrays must agree, since a lookup by chunk has no other path to
    // the box.
    arena_data::SpatialChunk chunk;
    chunk.cell_max_x_exclusive = 100;
    chunk.cell_max_z_exclusive = 100;
    chunk.collision_box_index_count = 1;
    chunk.owned_collision_box_index_count = 1;
    a.spatial.chunks = {chunk};
    a.spatial.chunk_collision_box_indices = {0};
    a.spatial.chunk_owned_collision_box_indices = {0};
    a.spatial.chunk_size_cells = 100;
    a.spatial.chunks_wide = 1;
    a.spatial.chunks_high = 1;
    return a;
}

// Builds the surface through the product's own current_camera_surface, so the tests project with
// the matrices the HUD would get. The default size matches the canvas in World.
mu::CameraSurface surface_looking(drav_presentation::Vec3 eye, drav_presentation::Vec3 target,
                                  std::uint32_t w = 1280, std::uint32_t h = 720) {
    drav_presentation::Camera c;
    c.eye = eye;
    c.target = target;
    c.vertical_fov_degrees = 60.0f;
    c.near_clip = 0.5f;
    c.far_clip = 5000.0f;
    mu::CameraSurface out;
    mu::current_camera_surface(out, mu::pack_viewport(w, h), c);
    return out;
}

// A live match with the viewer (player 0, team A, with player 1) at the origin looking down
// +z; players 2 and 3 are team B.
struct World {
    arena_data::PreparedArenaData arena = arena_fixture();
    drav_protocol::LobbyState lobby =
        hud_test::lobby({Slot(1, true, false, "VIEWER"), Slot(1, true, false, "WINGMATE"),
                         Slot(2, true, false, "RAVEN"), Slot(2, false)},
                        drav_protocol::LobbyPhase::Playing, 0);
    InterpolatedWorldFrame frame = frame_of({ship(0, {0, 0, 0})});
    // Holds pointers to the members above, set in the constructor. A World must therefore not be
    // copied or moved: the pointers in the copy would still lead to the old object.
    tr::TrackingInputs in;

    World() {
        in.ship_frame = &frame;
        in.lobby = &lobby;
        in.arena = &arena;
        in.arena_id = "rift-crucible";
        // The eye is behind and above the viewer's ship, so points at x = 0 fall on the vertical
        // centre line of the canvas.
        in.camera_surface = surface_looking({0, 10, -30}, {0, 0, 100});
        in.canvas_width = 1280;
        in.canvas_height = 720;
        in.viewer_known = true;
        in.viewer = 0;
        in.step = 1.0f / 60.0f;
    }
    // The viewer is record 0, so the first ship added is record 1, whatever its player number. The
    // tests rely on this when they change a record later.
    void add(const InterpolatedShipFrame& s) { frame.records[frame.count++] = s; }
};

// ---- Oracle.

TEST(TrackingOracle, ProjectionRadarMapAndChevronAgreeWithTheBinary32Oracle) {
    std::ifstream in(DRAV_TRACKING_HUD_ORACLE);
    ASSERT_TRUE(in);
    std::string line;
    int rows = 0;
    int projected = 0;
    while (std::getline(in, line)) {
        SCOPED_TRACE(line);
        std::istringstream fields(line);
        std::vector<std::string> t;
        for (std::string token; fields >> token;)
            t.push_back(token);
        ++rows;
        if (t[0] == "project") {
            // The fields are the tag, the canvas size, the drawable size, two matrices of 16, a
            // point, a flag and two results: 1 + 2 + 2 + 32 + 3 + 1 + 2 = 43.
            ASSERT_EQ(t.size(), 43u);
            mu::CameraSurface s;
            s.valid = true;
            const auto W = static_cast<std::uint32_t>(std::stoul(t[1]));
            const auto H = static_cast<std::uint32_t>(std::stoul(t[2]));
            s.surface.drawable_width = static_cast<std::uint32_t>(std::stoul(t[3]));
            s.surface.drawable_height = static_cast<std::uint32_t>(std::stoul(t[4]));
            for (std::size_t i = 0; i < 16; ++i) {
                s.surface.view_matrix[i] = hexf(t[5 + i]);
                s.surface.projection_matrix[i] = hexf(t[21 + i]);
            }
            const auto q = tr::support::project(s, W, H, {hexf(t[37]), hexf(t[38]), hexf(t[39])});
            // The flag says whether the point projects at all. Refused rows end here, as their
            // result fields have no counterpart.
            ASSERT_EQ(q.has_value(), t[40] == "1");
            if (!q) continue;
            ++projected;
            // Comparing the bits is stricter than comparing the values: it tells -0.0 from 0.0,
            // which == would not.
            EXPECT_EQ(drav_core::bit_cast<std::uint64_t>(q->first),
                      drav_core::bit_cast<std::uint64_t>(hexd(t[41])));
            EXPECT_EQ(drav_core::bit_cast<std::uint64_t>(q->second),
                      drav_core::bit_cast<std::uint64_t>(hexd(t[42])));
        } else if (t[0] == "radar") {
            ASSERT_EQ(t.size(), 14u);
            InterpolatedShipFrame viewer;
            viewer.rotation = {hexf(t[1]), hexf(t[2]), hexf(t[3]), hexf(t[4])};
            viewer.position = {hexf(t[5]), hexf(t[6]), hexf(t[7])};
            // The rotation and position of the viewer are all this row sets; the rest of the frame
            // keeps its defaults.
            const auto p = tr::radar::cockpit_point(viewer, {hexf(t[8]), hexf(t[9]), hexf(t[10])});
            ASSERT_EQ(p.has_value(), t[11] == "1");
            if (!p) continue;
            EXPECT_EQ(p->first, std::stoi(t[12]));
            EXPECT_EQ(p->second, std::stoi(t[13]));
        } else if (t[0] == "map") {
            ASSERT_EQ(t.size(), 8u);
            const auto m = tr::support::map_position(hexf(t[1]), hexf(t[2]), hexf(t[3]), hexf(t[4]),
                                                     static_cast<std::uint8_t>(std::stoi(t[5])));
            EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(m[0]),
                      drav_core::bit_cast<std::uint32_t>(hexf(t[6])));
            EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(m[1]),
                      drav_core::bit_cast<std::uint32_t>(hexf(t[7])));
        } else if (t[0] == "chevron") {
            ASSERT_EQ(t.size(), 18u);
            const auto segments = tr::support::minimap_marker_segments(hexf(t[1]));
            // The 16 numbers are four segments of four coordinates, hence the split into i / 4 and
            // i % 4.
            for (std::size_t i = 0; i < 16; ++i)
                EXPECT_NEAR(segments[i / 4][i % 4], hexd(t[2 + i]), 1e-5) << i;
        } else {
            FAIL() << "unknown oracle row";
        }
    }
    // The exact count catches a cut or partly read file. The lower bound on projected rows keeps
    // the bit comparisons from being skipped through refusals.
    EXPECT_EQ(rows, 76);
    EXPECT_GE(projected, 10);
}

// ---- Helpers.

TEST(TrackingSupport, ProjectKeepsTheCanvasEdgeAndRefusesAClipWOfOneTenThousandth) {
    // With identity matrices the clip position is the point itself and w is 1, which makes the
    // canvas position easy to work out by hand.
    mu::CameraSurface s;
    s.valid = true;
    s.surface.drawable_width = 800;
    s.surface.drawable_height = 400;
    s.surface.view_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    s.surface.projection_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // x = 1 is the right edge: (1 + 1) / 2 x 800 = 800. The edge still belongs to the canvas,
    // while 1.001 is outside.
    const auto edge = tr::support::project(s, 800, 400, {1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->first, 800.0);
    EXPECT_EQ(edge->second, 200.0);
    EXPECT_FALSE(tr::support::project(s, 800, 400, {1.001f, 0.0f, 0.0f}));
    // For a point at the origin, element 15 alone becomes the clip w, in row or column order
    // alike. The limit is exclusive: 0.0001 is refused and 0.00011 passes.
    s.surface.projection_matrix[15] = 0.0001f;
    EXPECT_FALSE(tr::support::project(s, 800, 400, {0.0f, 0.0f, 0.0f}));
    s.surface.projection_matrix[15] = 0.00011f;
    EXPECT_TRUE(tr::support::project(s, 800, 400, {0.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(tr::support::project(s, 0, 400, {0.0f, 0.0f, 0.0f}));
}

// Halves round away from zero and truncation goes towards zero. A value that has no result gives
// no number, where a bare cast to an integer would be undefined behaviour.
TEST(TrackingSupport, RoundedAndTruncatedI32) {
    constexpr double kMax = 2147483647.0;
    constexpr double kMin = -2147483648.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double v;
        std::optional<std::int32_t> rounded;
        std::optional<std::int32_t> truncated;
    };
    // The range is tested before rounding: kMax + 0.4 would round and truncate to a valid integer,
    // yet both functions refuse it. kMax - 0.4 is in range and rounds up to 2147483647. A double
    // holds all 32-bit integers exactly, so the limits themselves are not blurred.
    const Case cases[] = {
        {2.5, 3, 2},
        {-2.5, -3, -2},
        {0.49, 0, 0},
        {kMax - 0.4, 2147483647, 2147483646},
        {kMax + 0.4, std::nullopt, std::nullopt},
        {kMin - 0.4, std::nullopt, std::nullopt},
        {kMin, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()},
        {nan, std::nullopt, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(tr::support::rounded_i32(c.v), c.rounded);
        EXPECT_EQ(tr::support::truncated_i32(c.v), c.truncated);
    }
    // The left edge is strict, as -0.1 is refused although it would round to 0. The right and
    // bottom edges belong to the canvas: 49.5 rounds to 50, the full height.
    EXPECT_FALSE(tr::support::canvas_pixels(100, 50, -0.1, 10));
    EXPECT_EQ(tr::support::canvas_pixels(100, 50, 100.0, 49.5), std::pair(100, 50));
}

// The index is the position divided by the cell size, kept within the count: 250 / 100 gives 2,
// and 1999.9 / 100 gives 19, cut to 9 of 10. NaN, a cell size of 0 and a quotient as large as 1e12
// fall back to 0 and not to the last cell.
TEST(TrackingSupport, GridIndexAndPictures) {
    EXPECT_EQ(tr::support::bounded_grid_index(250.0f, 100.0f, 10), 2u);
    EXPECT_EQ(tr::support::bounded_grid_index(1999.9f, 100.0f, 10), 9u);
    EXPECT_EQ(tr::support::bounded_grid_index(-3.0f, 100.0f, 10), 0u);
    EXPECT_EQ(tr::support::bounded_grid_index(5000.0f, 100.0f, 11), 10u);
    EXPECT_EQ(tr::support::bounded_grid_index(NAN, 100.0f, 11), 0u);
    EXPECT_EQ(tr::support::bounded_grid_index(50.0f, 0.0f, 11), 0u);
    EXPECT_EQ(tr::support::bounded_grid_index(1e12f, 1.0f, 11), 0u);
    EXPECT_EQ(tr::support::minimap_asset("rift-crucible", true)->as_str(),
              "ui/minimaps/rift-crucible-team-a.png");
    EXPECT_EQ(tr::support::minimap_asset("iron-meridian", false)->as_str(),
              "ui/minimaps/iron-meridian-team-b.png");
    // An arena without a picture gives no asset, which also switches the minimap off in the
    // contacts test below.
    EXPECT_FALSE(tr::support::minimap_asset("training-yard", true));
}

// The rows follow the order in which the states win: a missing link hides all else, then missing
// cover, then a full shield, and the reboot counter matters last.
TEST(TrackingSupport, RelayStatusTable) {
    // Starts from a powered socket and sets only the five values the status is built from.
    const auto socket = [](bool link, bool cover, std::int32_t shield, std::int32_t reboot,
                           std::optional<std::uint16_t> support) {
        drav_protocol::StrategicSocketState s = hud_test::powered_socket(1);
        s.powered = link;
        s.relay_shield_eligible = cover;
        s.relay_shield_health = shield;
        s.relay_shield_reboot_ticks = reboot;
        s.relay_shield_support_socket = support;
        return s;
    };
    EXPECT_EQ(tr::support::relay_status(socket(false, true, 6000, 0, 2)),
              "ISOLATED // HULL EXPOSED");
    EXPECT_EQ(tr::support::relay_status(socket(true, false, 6000, 0, 2)),
              "FRONTIER RELAY \u2014 HULL EXPOSED");
    // 6000 is a full shield, so the running reboot counter of 5 is ignored. The support socket is
    // shown counted from 1: socket 2 reads R3, and no socket reads R0.
    EXPECT_EQ(tr::support::relay_status(socket(true, true, 6000, 5, 2)),
              "GRID SHIELDED // SUPPORT R3");
    EXPECT_EQ(tr::support::relay_status(socket(true, true, 6000, 5, std::nullopt)),
              "GRID SHIELDED // SUPPORT R0");
    // A shield counts as down only with no health and a reboot still running. Some health with a
    // reboot, or no health without one, both read as recharging.
    EXPECT_EQ(tr::support::relay_status(socket(true, true, 10, 5, 2)), "SHIELD RECHARGING");
    EXPECT_EQ(tr::support::relay_status(socket(true, true, 0, 0, 2)), "SHIELD RECHARGING");
    EXPECT_EQ(tr::support::relay_status(socket(true, true, 0, 5, 2)),
              "SHIELD DOWN // HULL EXPOSED");
}

// A label holds 18 characters. A to R is exactly 18 and stays whole; with S it is 19, so 17
// letters remain and the ellipsis takes the last place. Tabs, ideographic spaces and no-break
// spaces are trimmed at the ends, and bytes that are not UTF-8 leave an empty name.
TEST(TrackingHelpers, TeammateNamesAndTelemetry) {
    EXPECT_EQ(tr::helpers::teammate_label_name("\t\u3000ABCDEFGHIJKLMNOPQR \u00a0"),
              "ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(tr::helpers::teammate_label_name("ABCDEFGHIJKLMNOPQRS"), "ABCDEFGHIJKLMNOPQ\u2026");
    EXPECT_EQ(tr::helpers::teammate_label_name("\xff\xfe"), "");
    // Line feed is white space but not blank: it stays.
    EXPECT_EQ(tr::helpers::teammate_label_name("A\n"), "A\n");
    // The space and the accented letter become one underscore each, although the letter takes two
    // bytes in UTF-8.
    EXPECT_EQ(tr::helpers::teammate_telemetry_name("Ace-7 \u00e9x"), "Ace-7__x");
}

// ---- Update.

TEST(TrackingUpdate, NotificationFeedKeepsEightOf256ScalarsForFiveSeconds) {
    tr::TrackingUi ui;
    for (int i = 0; i < 9; ++i)
        ui.push_notification("N" + std::to_string(i));
    // The ninth entry pushes out the oldest, so N1 is now at the front.
    ASSERT_EQ(ui.notifications.size(), 8u);
    EXPECT_EQ(ui.notifications.front().text, "N1");
    std::string long_text;
    for (int i = 0; i < 300; ++i)
        long_text += "\u00e9";
    ui.push_notification(long_text);
    // The cut counts characters and not bytes: 256 two-byte letters make 512 bytes, and none is
    // split.
    EXPECT_EQ(ui.notifications.back().text.size(), 512u);
    // A lone lead byte is not valid UTF-8. The entry is still added, with an empty text.
    ui.push_notification("\xc3");
    EXPECT_EQ(ui.notifications.back().text, "");

    World w;
    // 49 steps of 0.1 come to 4.9 seconds and the last step of 0.2 to 5.1. The sums keep clear of
    // 5.0, where float rounding would decide the result.
    for (int i = 0; i < 49; ++i) {
        w.in.step = 0.1f;
        ui.update(w.in);
    }
    EXPECT_EQ(ui.notifications.size(), 8u);
    w.in.step = 0.2f;
    ui.update(w.in);
    EXPECT_TRUE(ui.notifications.empty());
}

// The key names one attempt, so the same key on the next frame must not repeat the message.
TEST(TrackingUpdate, RelayFeedbackIsReportedOncePerKey) {
    struct Step {
        std::int64_t code;
        std::uint64_t key;
        const char* pushed;  // nullptr: nothing
    };
    // The steps share one TrackingUi, so their order matters. Code 19 has no message but still
    // uses up key 3, which silences code 13 under that key. The step with code -2 and key 0 clears
    // the memory, and then code 13 with key 3 is reported. The last step shows that a known code
    // with key 0 says nothing.
    const Step steps[] = {
        {10, 1, "RELAY OUT OF RANGE // MOVE CLOSER"},
        {10, 1, nullptr},
        {-1, 2, nullptr},
        {19, 3, nullptr},
        {13, 3, nullptr},
        {-2, 0, nullptr},
        {13, 3, "RELAY DEPLOYMENT // INSUFFICIENT ENERGY"},
        {11, 4, "RELAY OFFLINE // CAPTURE A CONNECTED NODE FIRST"},
        {12, 5, "RELAY BAY OCCUPIED // CLEAR THE NODE AND RETRY"},
        {20, 6, "NO BUILDABLE RELAY IN RANGE"},
        {12, 0, nullptr},
    };
    World w;
    tr::TrackingUi ui;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        // Comparing sizes works because no entry leaves the feed here: five messages stay below
        // the limit of eight, and eleven short frames stay far below five seconds.
        const std::size_t before = ui.notifications.size();
        w.in.relay_feedback_code = s.code;
        w.in.relay_feedback_key = s.key;
        ui.update(w.in);
        if (s.pushed == nullptr) {
            EXPECT_EQ(ui.notifications.size(), before);
        } else {
            ASSERT_EQ(ui.notifications.size(), before + 1);
            EXPECT_EQ(ui.notifications.back().text, s.pushed);
        }
    }
}

// First the countdown by ship index, then the notices given when the waiting flag changes.
TEST(TrackingUpdate, LaunchBayStatusProgressAndNotices) {
    World w;
    w.lobby = hud_test::lobby({Slot(1), Slot(2)}, drav_protocol::LobbyPhase::Playing, 5000);
    tr::TrackingUi ui;
    struct Case {
        std::uint16_t tick;
        const char* status;
        std::uint16_t progress;
    };
    // Progress counts tenths of a second, rounded up, at 60 ticks a second: index 0 leaves 300
    // ticks or 50 tenths, index 299 leaves one tick and still shows 1. At 300 the status is gone
    // and the progress is back to 0.
    for (const auto& c :
         {Case{0, "SHIP MATERIALIZATION IN PROGRESS", 50},
          Case{299, "SHIP MATERIALIZATION IN PROGRESS", 1}, Case{300, nullptr, 0}}) {
        w.frame.records[0].index = c.tick;
        ui.update(w.in);
        if (c.status == nullptr) {
            EXPECT_FALSE(ui.launch_status);
            EXPECT_EQ(ui.show_progress, 0);
        } else {
            EXPECT_EQ(ui.launch_status, c.status);
            EXPECT_EQ(ui.show_progress, 1);
            EXPECT_EQ(ui.progress, c.progress);
        }
    }

    // The first update after deactivating records a waiting ship silently.
    ui.deactivate();
    // This flag marks a ship waiting for its bay. The index is still 300 from the loop, so the
    // status now comes from the flag alone.
    w.frame.records[0].status_flag_26 = true;
    ui.update(w.in);
    EXPECT_EQ(ui.launch_status, "WAITING FOR CLEAR LAUNCH BAY");
    EXPECT_TRUE(ui.notifications.empty());
    ui.update(w.in);
    EXPECT_TRUE(ui.notifications.empty());
    // The notice comes from the change between two frames: waiting to clear gives one message, and
    // the next frame without a change gives none.
    w.frame.records[0].status_flag_26 = false;
    ui.update(w.in);
    ASSERT_EQ(ui.notifications.size(), 1u);
    EXPECT_EQ(ui.notifications[0].text, "LAUNCH BAY READY");
    ui.update(w.in);
    EXPECT_EQ(ui.notifications.size(), 1u);
    // Idle then waiting pushes the queue notice.
    w.frame.records[0].status_flag_26 = true;
    ui.update(w.in);
    ASSERT_EQ(ui.notifications.size(), 2u);
    EXPECT_EQ(ui.notifications[1].text, "LAUNCH QUEUE \u2022 WAITING FOR CLEAR BAY");

    // The match being over holds the launch status back.
    auto match = hud_test::match_header();
    // Phase 1 marks the match as over. The waiting flag is still set, so without this the status
    // would be shown.
    match.phase = 1;
    const auto over = hud_test::strategic({}, {}, {}, match);
    w.in.strategic = &over;
    ui.update(w.in);
    EXPECT_FALSE(ui.launch_status);
}

// A notice needs an earlier value to compare with, so the first strategic frame fills the memory
// without a word, even when a core is already destroyed.
TEST(TrackingUpdate, PowerCoreNoticesAfterTheFirstStrategicFrame) {
    World w;
    // The team slots of the arena decide whose core an entry of match.hangars is. The viewer is on
    // team A, so hangar 0 is its own and hangar 1 the enemy's.
    w.arena.hangars.resize(2);
    w.arena.hangars[0].team_slot = "team-a";
    w.arena.hangars[1].team_slot = "team-b";
    tr::TrackingUi ui;
    auto match = hud_test::match_header();
    match.hangars[0].health = 0;  // already destroyed when first seen
    auto first = hud_test::strategic({}, {}, {}, match);
    w.in.strategic = &first;
    ui.update(w.in);
    EXPECT_TRUE(ui.notifications.empty());
    // Both cores change in the same frame, and the two notices come in the order of the hangars.
    match.hangars[0].health = 100;
    match.hangars[1].health = 0;
    auto second = hud_test::strategic({}, {}, {}, match);
    w.in.strategic = &second;
    ui.update(w.in);
    ASSERT_EQ(ui.notifications.size(), 2u);
    EXPECT_EQ(ui.notifications[0].text, "POWER CORE RECLAIMED \u2022 RESPAWNS ONLINE");
    EXPECT_EQ(ui.notifications[1].text, "ENEMY POWER CORE DESTROYED \u2022 RESPAWNS LOCKED");
    match.hangars[0].health = 0;
    auto third = hud_test::strategic({}, {}, {}, match);
    w.in.strategic = &third;
    ui.update(w.in);
    ASSERT_EQ(ui.notifications.size(), 3u);
    EXPECT_EQ(ui.notifications[2].text, "POWER CORE DESTROYED \u2022 RESPAWNS LOCKED");
    // A frame without the state forgets the values: the next one only records them.
    w.in.strategic = nullptr;
    ui.update(w.in);
    // The last known health of hangar 0 was 0 and is 100 in this state, so a kept memory would
    // announce the core as reclaimed.
    w.in.strategic = &second;
    ui.update(w.in);
    EXPECT_EQ(ui.notifications.size(), 3u);
}

// The label joins the lock state, the name from the lobby and the distance in whole units.
TEST(TrackingUpdate, TargetLabelSightAndDistance) {
    struct Case {
        std::array<float, 3> position;
        const char* label;
    };
    // Distances are cut and not rounded: 412.7 reads 412M. A lock holds up to 900 inclusive, so
    // 900.5 is masked although its label also reads 900M. The last position is the square root of
    // 300² + 800², about 854.4, and ends in front of the wall.
    const Case cases[] = {
        {{0.0f, 0.0f, 412.7f}, "LOCK RAVEN 412M"},
        {{0.0f, 0.0f, 900.0f}, "LOCK RAVEN 900M"},
        {{0.0f, 0.0f, 900.5f}, "MASKED RAVEN 900M"},
        {{0.0f, 0.0f, 1000.0f}, "MASKED RAVEN 1000M"},  // behind the wall
        {{300.0f, 0.0f, 800.0f}, "LOCK RAVEN 854M"},    // clear of the wall
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World w;
        w.add(ship(2, c.position, 40.0f));
        w.in.target_locked = true;
        w.in.target = 2;
        tr::TrackingUi ui;
        ui.update(w.in);
        ASSERT_TRUE(ui.target.label);
        EXPECT_EQ(*ui.target.label, c.label);
        EXPECT_FALSE(ui.target.edge_arrow);
        // 40 armor out of 100.
        EXPECT_FLOAT_EQ(ui.target.hull_fraction, 0.4f);
        EXPECT_EQ(ui.target.marker.width, 76);
        EXPECT_FLOAT_EQ(ui.target.marker_stroke, 2.0f);
        EXPECT_NE(ui.instruction_line.find("Q TARGET"), std::string::npos);
    }
    // A teammate, the viewer itself and a waiting ship are never targets.
    for (std::uint8_t target : {2, 0, 1}) {
        World w;
        w.add(ship(1, {0, 0, 300}));
        w.add(ship(2, {0, 0, 300}));
        w.frame.records[2].status_flag_26 = true;
        w.in.target_locked = true;
        w.in.target = target;
        tr::TrackingUi ui;
        ui.update(w.in);
        EXPECT_FALSE(ui.target.label) << int{target};
    }
}

// The target is behind the camera, so there is no point on the canvas to hang a marker on. The
// marker is then empty and the panel is placed around the centre.
TEST(TrackingUpdate, TargetOffScreenGetsTheEdgeArrowAtTheCentre) {
    World w;
    w.add(ship(2, {-200.0f, 0.0f, -400.0f}));
    w.in.target_locked = true;
    w.in.target = 2;
    tr::TrackingUi ui;
    ui.update(w.in);
    ASSERT_TRUE(ui.target.label);
    ASSERT_TRUE(ui.target.edge_arrow);
    EXPECT_EQ(ui.target.marker, (drav_presentation::PixelRect{0, 0, 0, 0}));
    // Anchor (640, 360): the panel sits at (490, 296).
    EXPECT_EQ(ui.target.panel, (drav_presentation::PixelRect{490, 296, 300, 36}));
    // A copy, since the next update overwrites the field it comes from.
    const auto left = *ui.target.edge_arrow;

    w.frame.records[1].position = {200.0f, 0.0f, -400.0f};
    ui.update(w.in);
    ASSERT_TRUE(ui.target.edge_arrow);
    EXPECT_NE(*ui.target.edge_arrow, left);

    // On a 16 x 16 canvas even a target in view gets the arrow.
    w.frame.records[1].position = {0.0f, 0.0f, 300.0f};
    // A canvas this small has no room for a marker. Centring the panel would give 8 - 150 = -142,
    // so its x is held at the margin of 20.
    w.in.canvas_width = 16;
    w.in.canvas_height = 16;
    ui.update(w.in);
    ASSERT_TRUE(ui.target.label);
    ASSERT_TRUE(ui.target.edge_arrow);
    EXPECT_EQ(ui.target.panel.x, 20);
}

// The text shows the pitch in degrees with a sign and one decimal; the fraction is its place
// between the rig's limits.
TEST(TrackingUpdate, CannonPitchText) {
    drav_client::CannonPresentationRig rig;
    rig.muzzle_position = {0.0f, 1.0f, 4.0f};
    rig.muzzle_direction = {0.0f, 0.0f, 1.0f};
    rig.minimum_radians = -0.2f;
    rig.maximum_radians = 0.6f;
    const auto surface = surface_looking({0, 10, -30}, {0, 0, 100});
    struct Case {
        float pitch;
        const char* text;
        float fraction;
    };
    // With limits -0.2 and 0.6 the fraction is (pitch + 0.2) / 0.8. A pitch of 2.0 is beyond the
    // limit: the text still shows its 114.6 degrees but the fraction stops at 1. NaN reads as zero
    // degrees with the fraction 0.5, the middle of the ladder, whereas a true zero would give
    // 0.25.
    const Case cases[] = {
        {0.2181661f, "GUN +12.5 DEG", (0.2181661f + 0.2f) / 0.8f},
        {-0.05235988f, "GUN -3.0 DEG", (-0.05235988f + 0.2f) / 0.8f},
        {0.1f, "GUN +5.7 DEG", (0.1f + 0.2f) / 0.8f},
        {NAN, "GUN +0.0 DEG", 0.5f},
        {2.0f, "GUN +114.6 DEG", 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto viewer = ship(0, {0, 0, 0});
        viewer.signed_angle = c.pitch;
        const auto hud = tr::support::cannon_reticle(rig, viewer, surface, 1280, 720);
        ASSERT_TRUE(hud);
        EXPECT_EQ(hud->text, c.text);
        EXPECT_FLOAT_EQ(hud->pitch_fraction, c.fraction);
        // The muzzle and its direction have no sideways part, so the reticle stays on the centre
        // line of the 1280 canvas.
        EXPECT_EQ(hud->reticle_x, 640);
    }
    EXPECT_FALSE(tr::support::cannon_reticle(std::nullopt, ship(0, {0, 0, 0}), surface, 1280, 720));
}

// The line depends on three things: the camera mode kept in the UI, the selected weapon from the
// inputs, and whether a human holds the viewer's slot.
TEST(TrackingUpdate, InstructionLines) {
    World w;
    tr::TrackingUi ui;
    ui.camera = MatchUiSceneControl::Player;
    ui.update(w.in);
    EXPECT_EQ(ui.instruction_line,
              "X PLASMA // R ROCKET // C FLARE // E WARHEAD // Z ZOOM // V CLOSE // F TAG");
    ui.camera = MatchUiSceneControl::Tactical;
    // The first word of the line follows the selected weapon: BEAM in place of PLASMA.
    w.in.plasma_selected = false;
    ui.update(w.in);
    EXPECT_EQ(ui.instruction_line, "X BEAM // TACTICAL VIEW // V CHASE // R ROCKET // C FLARE");
    ui.camera = MatchUiSceneControl::Observer;
    ui.update(w.in);
    EXPECT_EQ(ui.instruction_line, "WATCH // [/] SUBJECT");

    // A bot holding the viewer's slot: only the take-control line, in every mode.
    w.lobby = hud_test::lobby({Slot(1, false), Slot(2)}, drav_protocol::LobbyPhase::Playing, 0);
    for (auto mode :
         {MatchUiSceneControl::Player, MatchUiSceneControl::Cockpit, MatchUiSceneControl::Replay}) {
        ui.camera = mode;
        ui.update(w.in);
        EXPECT_EQ(ui.instruction_line, "AUTO PILOT HOLDING YOUR SLOT // R TAKE CONTROL");
    }
}

// Builds a valid event, because try_new may refuse one whose fields do not fit together. The
// relation has to go with the attacker: 0 without one, 3 when attacker and victim are the same
// player, and 1 otherwise.
drav_protocol::EliminationEvent elimination(std::uint64_t sequence, std::uint8_t victim,
                                            std::optional<std::uint8_t> attacker) {
    drav_protocol::EliminationEvent::Fields f{
        .epoch = 1,
        .sequence = sequence,
        .server_tick = 10,
        .impact = std::nullopt,
        .seed = 0,
        .attacker = std::nullopt,
        .attacker_name = std::nullopt,
        .relation = drav_protocol::EliminationRelation{0},
        .weapon = drav_protocol::EliminationWeapon::Plasma,
        .victim = drav_gameplay::PlayerId{victim},
        .victim_name = *drav_protocol::ProtocolText<64>::try_new("VICTIM")};
    if (attacker) {
        f.attacker = drav_gameplay::PlayerId{*attacker};
        f.attacker_name = *drav_protocol::ProtocolText<64>::try_new("RAVEN");
        f.relation = *attacker == victim ? drav_protocol::EliminationRelation{3}
                                         : drav_protocol::EliminationRelation{1};
    } else {
        f.relation = drav_protocol::EliminationRelation{0};
    }
    auto event = drav_protocol::EliminationEvent::try_new(f);
    // A failed ASSERT needs a function that returns void, so a helper with a result has to stop
    // the program another way.
    if (!event) std::abort();
    return *event;
}

// One update empties the relay's queue, adds a notice for each event and looks for the one in
// which the viewer is the victim.
TEST(TrackingUpdate, EliminationFeedDrainsTheQueueAndStartsTheKillCam) {
    World w;
    drav_game_product::RenderedPresentationRelay relay;
    // The first event has another victim and must not start the kill cam; the second names player
    // 0, the viewer. The attacker's name is taken from the event, RAVEN, although slot 1 of the
    // lobby is called WINGMATE.
    relay.elimination_feed().push_back(elimination(1, 3, 1));
    relay.elimination_feed().push_back(elimination(2, 0, 1));
    w.in.relay = &relay;
    w.frame.records[0].armor = 0.0f;
    tr::TrackingUi ui;
    ui.update(w.in);
    EXPECT_TRUE(relay.elimination_feed().empty());
    ASSERT_EQ(ui.notifications.size(), 2u);
    EXPECT_FALSE(ui.notifications[0].text.empty());
    ASSERT_TRUE(ui.attacker_name);
    EXPECT_EQ(*ui.attacker_name, "RAVEN");
    // The age starts at 0 and already counts this frame's step; it stops at 60.
    EXPECT_FLOAT_EQ(ui.kill_cam_age, 1.0f / 60.0f);
    // Two steps of 50 would bring the age past 100, which shows the cap at 60.
    w.in.step = 50.0f;
    ui.update(w.in);
    ui.update(w.in);
    EXPECT_EQ(ui.kill_cam_age, 60.0f);
    // Destroying oneself starts no kill cam; a living ship clears it.
    w.frame.records[0].armor = 100.0f;
    ui.update(w.in);
    EXPECT_FALSE(ui.attacker_name);
    // Attacker and victim are both the viewer. The event is still taken from the queue, but no
    // attacker name is kept.
    relay.elimination_feed().push_back(elimination(3, 0, 0));
    w.frame.records[0].armor = 0.0f;
    ui.update(w.in);
    EXPECT_FALSE(ui.attacker_name);
    EXPECT_TRUE(relay.elimination_feed().empty());
}

// ---- Minimap, structures and teammates.

TEST(TrackingMinimap, SectorLabels) {
    struct Case {
        std::uint32_t columns;
        float x;
        const char* label;
    };
    // 50 columns are 1000 units and give ten sectors, A to J, so 1999.9 ends at J. 52 columns are
    // 1040 units, and the started eleventh sector counts, which makes K the last. Three columns
    // still give one sector. A negative position falls into A.
    const Case cases[] = {{50, 250.0f, "C1"},
                          {50, 1999.9f, "J1"},
                          {50, -3.0f, "A1"},
                          {52, 5000.0f, "K1"},
                          {3, 30.0f, "A1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World w;
        w.arena.grid_width = c.columns;
        w.frame.records[0].position = {c.x, 0.0f, 0.0f};
        w.in.minimap_enabled = true;
        tr::TrackingUi ui;
        ui.update(w.in);
        ASSERT_TRUE(ui.minimap.sector_label);
        EXPECT_EQ(*ui.minimap.sector_label, c.label);
    }
    World w;
    w.frame.records[0].position = {10.0f, 0.0f, 1250.0f};
    w.in.minimap_enabled = true;
    tr::TrackingUi ui;
    ui.update(w.in);
    // 1250 / 100 is index 12, shown as 13 because the numbers start at 1.
    EXPECT_EQ(ui.minimap.sector_label, "A13");
    ASSERT_TRUE(ui.minimap.image);
    EXPECT_EQ(ui.minimap.image->as_str(), "ui/minimaps/rift-crucible-team-a.png");
}

// Checks the window at the edge of the picture and the mirrored axes of the other team.
TEST(TrackingMinimap, TeamBViewerAtTheOriginSeesTheTopRightCorner) {
    World w;
    w.lobby = hud_test::lobby({Slot(1), Slot(2)}, drav_protocol::LobbyPhase::Playing, 0);
    // The only record has to carry the viewer's new number, or the update would find no ship for
    // player 1.
    w.frame.records[0].player = drav_gameplay::PlayerId{1};
    w.in.viewer = 1;
    w.in.minimap_enabled = true;
    tr::TrackingUi ui;
    ui.update(w.in);
    ASSERT_TRUE(ui.minimap.sector_label);
    // The picture is 300 units wide and the window shows 112 of them, doubled to 224. The ship is
    // at 288.75, so a centred window would start at 232.75 and run past the picture; it is held at
    // 300 - 112 = 188. The ship therefore leaves the centre: 2 x (288.75 - 188) = 201.5. At the
    // top, the map's border of 11.25 is doubled to 22.5.
    EXPECT_EQ(ui.minimap.window[0], 188.0f / 300.0f);
    EXPECT_EQ(ui.minimap.window[1], 0.0f);
    EXPECT_EQ(ui.minimap.ship_position[0], 2.0f * (288.75f - 188.0f));
    EXPECT_EQ(ui.minimap.ship_position[1], 22.5f);
    EXPECT_EQ(ui.minimap.image->as_str(), "ui/minimaps/rift-crucible-team-b.png");
}

// The radar reaches 500 world units, the minimap 106 panel units from its centre, so one ship may
// be on the first and not on the second. Kind 0 is an enemy, 1 a teammate and 2 an empty entry.
TEST(TrackingMinimap, ContactsInsideTheWindowAndOnTheRadar) {
    World w;
    w.lobby = hud_test::lobby({Slot(1), Slot(1), Slot(1), Slot(2), Slot(2), Slot(2)},
                              drav_protocol::LobbyPhase::Playing, 0);
    // The viewer in the middle of the map: window units are 2 x 277.5 / 2000 per unit of z.
    w.frame.records[0].position = {1000.0f, 0.0f, 1000.0f};
    // 0.2775 panel units for one world unit. Dividing by it turns a distance on the panel into a
    // position in the world, and so sets ships just inside and just outside the limit of 106.
    const float per_unit = 2.0f * 277.5f / 2000.0f;
    w.add(ship(3, {1000.0f, 0.0f, 1000.0f + 500.0f}));
    w.add(ship(1, {1000.0f, 0.0f, 1000.0f + 105.99f / per_unit}));
    w.add(ship(2, {1000.0f, 0.0f, 1000.0f + 106.01f / per_unit}));
    w.add(ship(4, {1000.0f, 0.0f, 1000.0f + 500.1f}));
    w.in.minimap_enabled = true;
    tr::TrackingUi ui;
    ui.update(w.in);
    const auto& radar = ui.minimap.cockpit_contacts;
    // Entries are found by player number, not by the order of the records: player 3 was added
    // first. Straight ahead is up on the radar, and the full range of 500 puts the dot 106 above
    // the centre, 112 - 106 = 6.
    EXPECT_EQ(radar[3], (tr::RadarContact{112, 6, 0}));
    EXPECT_EQ(radar[1].kind, 1);
    EXPECT_EQ(radar[2].kind, 1);
    EXPECT_EQ(radar[4].kind, 2);
    // The viewer is not a contact of its own.
    EXPECT_EQ(radar[0].kind, 2);
    const auto& map = ui.minimap.minimap_contacts;
    EXPECT_EQ(map[1].kind, 1);
    // On the team A map +z runs to the right: 112 + 105.99 rounds to 218, with y still in the
    // middle. Player 2 is 106.01 away and stays off the map, though it is on the radar.
    EXPECT_EQ(map[1].x, 218);
    EXPECT_EQ(map[1].y, 112);
    EXPECT_EQ(map[2].kind, 2);
    EXPECT_EQ(map[3].kind, 2);

    // Outside the seven pictured arenas: no minimap and no contacts of either kind.
    w.in.arena_id = "training-yard";
    ui.update(w.in);
    EXPECT_FALSE(ui.minimap.sector_label);
    for (std::size_t i = 0; i < tr::kContactSlots; ++i) {
        EXPECT_EQ(ui.minimap.cockpit_contacts[i].kind, 2);
        EXPECT_EQ(ui.minimap.minimap_contacts[i].kind, 2);
    }
}

// The index has to match the place in the strategic state's socket list, since the two are paired
// through it.
arena_data::ArenaSocket arena_socket(std::uint32_t index, std::int32_t x, std::int32_t z) {
    arena_data::ArenaSocket s;
    s.index = index;
    s.world_x = x;
    s.world_z = z;
    return s;
}

// The structure panel shows one structure, so the scan must choose among those in view. The cases
// cover reach, ties and the team's designated target.
TEST(TrackingStructures, FocusScanPicksTheStructureInFocus) {
    struct Case {
        const char* name;
        std::vector<std::array<std::int32_t, 2>> positions;  // x, z
        std::vector<drav_protocol::StrategicSocketState> sockets;
        std::optional<std::uint16_t> designated;
        std::optional<std::string> text;
    };
    auto enemy = hud_test::powered_socket(2);
    auto damaged_ally = hud_test::powered_socket(1);
    damaged_ally.health = 1200;
    // An undamaged enemy relay is picked up at 400 but not at 430. Of two damaged allies at the
    // same distance the first one stays, which the 1200 in the text shows. A designated socket
    // wins at about 600, past that reach and behind a nearer damaged one.
    const Case cases[] = {
        {"full enemy relay in reach",
         {{0, 400}},
         {enemy},
         std::nullopt,
         "ENEMY RELAY // HULL 2500/2500 // 100%"},
        {"full enemy relay too far", {{0, 430}}, {enemy}, std::nullopt, std::nullopt},
        {"equal candidates",
         {{-50, 300}, {50, 300}},
         {damaged_ally,
          [&] {
              auto s = damaged_ally;
              s.health = 1000;
              return s;
          }()},
         std::nullopt,
         "ALLY RELAY // HULL 1200/2500 // 48%"},
        {"designated beats nearer damage",
         {{0, 200}, {30, 600}},
         {damaged_ally, enemy},
         1,
         "DESIGNATED // ENEMY RELAY // HULL 2500/2500 // 100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        for (std::size_t i = 0; i < c.positions.size(); ++i)
            w.arena.sockets.push_back(
                arena_socket(static_cast<std::uint32_t>(i), c.positions[i][0], c.positions[i][1]));
        auto match = hud_test::match_header();
        // Entry 0 belongs to the viewer's team. The field is left alone in the cases without a
        // designation.
        if (c.designated) match.designations[0].socket = c.designated;
        const auto state = hud_test::strategic(c.sockets, {}, {}, match);
        w.in.strategic = &state;
        tr::TrackingUi ui;
        ui.update(w.in);
        EXPECT_EQ(ui.structure.text, c.text);
        if (c.text) {
            EXPECT_EQ(ui.structure.width, 300);
            EXPECT_EQ(ui.structure.height, 108);
            EXPECT_GE(ui.structure.y, 104);
        }
    }
}

// The search for a focus is timed, but the values of the structure found are read anew on each
// update.
TEST(TrackingStructures, TheScanRunsEveryFifteenHundredthsAndFollowsItsFocus) {
    World w;
    w.arena.sockets = {arena_socket(0, 0, 400)};
    auto damaged = hud_test::powered_socket(2);
    damaged.health = 100;
    auto state = hud_test::strategic({damaged});
    w.in.strategic = &state;
    tr::TrackingUi ui;
    ui.update(w.in);
    EXPECT_EQ(ui.structure.text, "ENEMY RELAY // HULL 100/2500 // 4%");
    EXPECT_EQ(ui.structure.status, "FRONTIER RELAY \u2014 HULL EXPOSED");
    EXPECT_EQ(ui.structure.shield_shown, 0u);
    // The first update scans at once and then sets the timer. The next two updates take 1/60 each,
    // so they run on the cached focus.
    EXPECT_FLOAT_EQ(ui.focus_scan_timer, 0.15f);
    // The cached focus follows the socket's new values between scans.
    damaged.relay_shield_eligible = true;
    damaged.relay_shield_health = 3000;
    // Assigned in place: w.in.strategic still points to this object, so the next update sees the
    // new values.
    state = hud_test::strategic({damaged});
    ui.update(w.in);
    EXPECT_EQ(ui.structure.shield_shown, 1u);
    // 3000 of the full 6000. With cover and less than full health the status changes to
    // recharging.
    EXPECT_FLOAT_EQ(ui.structure.shield_fraction, 0.5f);
    EXPECT_EQ(ui.structure.status, "SHIELD RECHARGING");
    // A destroyed structure drops the focus and forces a scan next frame.
    damaged.health = 0;
    state = hud_test::strategic({damaged});
    ui.update(w.in);
    EXPECT_FALSE(ui.structure.text);
    EXPECT_FALSE(ui.focus_found);
    // The zeroed timer makes the next update scan straight away and not wait out the interval.
    EXPECT_EQ(ui.focus_scan_timer, 0.0f);
}

// An enemy hangar core is shown without waiting for the timed scan, and its own text replaces that
// of the relay at the same socket.
TEST(TrackingStructures, ExposedEnemyCorePanel) {
    struct Case {
        std::int32_t core;
        const char* text;
        float fraction;
    };
    // Health above the maximum is shown as 3000 and the bar stays at 1. 29 of 3000 is 0.97
    // percent, cut to 0% in the text, while the bar keeps the exact fraction.
    for (const auto& c : {Case{3500, "ENEMY HANGAR CORE // HULL 3000/3000 // 100%", 1.0f},
                          Case{29, "ENEMY HANGAR CORE // HULL 29/3000 // 0%", 29.0f / 3000.0f}}) {
        SCOPED_TRACE(c.core);
        World w;
        w.arena.sockets = {arena_socket(0, 0, 300)};
        w.arena.hangars.resize(2);
        w.arena.hangars[1].index = 1;
        w.arena.hangars[1].team_slot = "team-b";
        // Ties the hangar to socket 0, from which the core gets its place in front of the viewer.
        w.arena.hangars[1].root_socket_index = 0;
        auto match = hud_test::match_header();
        match.hangars[1].health = c.core;
        const auto state = hud_test::strategic({hud_test::powered_socket(2)}, {}, {}, match);
        w.in.strategic = &state;
        tr::TrackingUi ui;
        // A running timer would hold back the ordinary scan. The panel appears all the same, and
        // the timer is back at 0 afterwards.
        ui.focus_scan_timer = 1.0f;
        ui.update(w.in);
        EXPECT_EQ(ui.structure.text, c.text);
        EXPECT_EQ(ui.structure.status, "CORE EXPOSED // DESTROY TO DISABLE HANGAR");
        EXPECT_FLOAT_EQ(ui.structure.hull_fraction, c.fraction);
        EXPECT_EQ(ui.focus_scan_timer, 0.0f);
    }
}

// Checks the order of the labels, their distance from the fixed parts of the HUD and the report
// line. How many labels find room is left open, so the expected texts are built from the labels
// shown.
TEST(TrackingTeammates, LabelsAvoidReservedBlocksAndReportOnce) {
    World w;
    w.lobby =
        hud_test::lobby({Slot(1, true, false, "VIEWER"), Slot(1, true, false, "ABCDEFGHIJKLMNOPQR"),
                         Slot(1, false, false, "ABCDEFGHIJKLMNOPQRS"), Slot(1, true, false, "NEAR"),
                         Slot(2), Slot(2), Slot(2), Slot(2)},
                        drav_protocol::LobbyPhase::Playing, 0);
    // Player 2 is the bot and player 4 an enemy. Player 3 is the nearest teammate, at z = 60, and
    // so should be placed first.
    w.add(ship(1, {-10.0f, 0.0f, 120.0f}));
    w.add(ship(2, {12.0f, 0.0f, 200.0f}));
    w.add(ship(3, {0.0f, 0.0f, 60.0f}));
    w.add(ship(4, {0.0f, 0.0f, 80.0f}));
    // Reserves one more block, the last of those listed below, from y = 80 to 126.
    w.in.objective_banner_shown = true;
    tr::TrackingUi ui;
    ui.teammate_label_report = true;
    ui.update(w.in);
    ASSERT_FALSE(ui.teammate_labels.empty());
    std::vector<std::string> names;
    for (const auto& l : ui.teammate_labels)
        names.push_back(l.name);
    EXPECT_EQ(names.front(), "NEAR");
    EXPECT_NE(std::find(names.begin(), names.end(), "ABCDEFGHIJKLMNOPQR"), names.end());
    // The bot comes after the humans.
    if (std::find(names.begin(), names.end(), "ABCDEFGHIJKLMNOPQ\u2026") != names.end()) {
        EXPECT_EQ(names.back(), "ABCDEFGHIJKLMNOPQ\u2026");
    }
    // B is the top of the block at the lower left: 720 - 258 = 462 here, with 240 as the least
    // value on low canvases.
    const float W = 1280.0f, H = 720.0f, B = std::max(240.0f, H - 258.0f);
    const tr::FloatBounds reserved[] = {
        {20, 20, 188, 108},
        {(W - 320) / 2 - 4, 20, (W - 320) / 2 + 324, 78},
        {20, B - 4, 348, B + 238},
        {W - 488, H - 34, W - 16, H - 4},
        {W - 252, H - 284, W - 20, H - 32},
        {(W - 768) / 2, 80, (W + 768) / 2, 126},
    };
    for (const auto& l : ui.teammate_labels) {
        for (const auto& r : reserved) {
            // Strict comparisons, so a label may touch a block without counting as an overlap.
            const bool overlap = l.x + l.width > r.min_x && r.max_x > l.x &&
                                 l.y + l.height > r.min_y && r.max_y > l.y;
            EXPECT_FALSE(overlap) << l.name;
        }
    }
    ASSERT_TRUE(ui.report_line);
    std::string labels;
    for (const auto& l : ui.teammate_labels) {
        if (!labels.empty()) labels += ',';
        labels += std::to_string(l.player) + ":" + tr::helpers::teammate_telemetry_name(l.name);
    }
    // Player 2 is the one bot, so the labels of the others are those of humans.
    std::size_t humans = 0;
    for (const auto& l : ui.teammate_labels)
        humans += l.player != 2 ? 1 : 0;
    // totalShips counts the viewer and the four ships added. The list of humans holds those with a
    // ship in the frame, enemies included, and leaves out the bot; names pass through the
    // telemetry form, which is how Pilot_4 gets its underscore.
    EXPECT_EQ(*ui.report_line,
              "[teammate-labels] localPlayerId=0 playersPerTeam=4 totalShips=5 count=" +
                  std::to_string(ui.teammate_labels.size()) +
                  " humanLabels=" + std::to_string(humans) + " labels=" + labels +
                  " humans=0:VIEWER,1:ABCDEFGHIJKLMNOPQR,3:NEAR,4:Pilot_4");
    // Unchanged labels make no second line.
    ui.report_line.reset();
    // The line is made again only when the labels change, even after a longer step.
    w.in.step = 0.2f;
    ui.update(w.in);
    EXPECT_FALSE(ui.report_line);

    // A canvas 319 wide shows none.
    w.in.canvas_width = 319;
    w.in.canvas_height = 600;
    ui.update(w.in);
    EXPECT_TRUE(ui.teammate_labels.empty());
    // The tracked teammates are cleared along with the labels, so no old placement is left when
    // the canvas grows again.
    EXPECT_TRUE(ui.tracked_teammates.empty());
}

// Three candidates at the same anchor, so their order comes from rank alone. Humans go before bots
// and nearer before farther: player 2 at 5 before player 1 at 10, and the bot last although it is
// nearest at 1.
TEST(TrackingTeammates, TopLeftCrowdIsMovedBelowOrDropped) {
    tr::TeammateCandidate a{"ALPHA", 100, 70, 10.0f, 1, 1};
    std::vector<tr::TeammateCandidate> c{a, a, a};
    c[1].player = 2;
    c[1].distance_squared = 5.0f;
    c[2].player = 3;
    c[2].human = 0;
    c[2].distance_squared = 1.0f;
    tr::helpers::resolve_teammate_hud(c);
    EXPECT_EQ(c[0].player, 2);
    EXPECT_EQ(c[1].player, 1);
    EXPECT_EQ(c[2].player, 3);
}

// Three teammates whose heads all sit just below the top-left block: each label is placed below
// its anchor or dropped, never inside a reserved block nor on another label.
TEST(TrackingTeammates, ACrowdAtTheTopLeftBlockIsPlacedBelowOrDropped) {
    World w;
    w.lobby = hud_test::lobby({Slot(1, true, false, "VIEWER"), Slot(1, true, false, "ALPHA"),
                               Slot(1, true, false, "BRAVO"), Slot(1, true, false, "CHARLIE"),
                               Slot(2), Slot(2), Slot(2), Slot(2)},
                              drav_protocol::LobbyPhase::Playing, 0);
    // Ship positions whose heads (4.5 above) project near (100, 100) on the 1280 x 720 canvas,
    // at three depths.
    std::map<std::uint8_t, std::pair<std::int32_t, std::int32_t>> anchors;
    std::uint8_t player = 1;
    // Searches x and y in steps of one unit until the projected head falls within 12 pixels of x =
    // 100 and 4 of y = 100. The camera looks slightly down, so the fitting height differs with the
    // depth and is not written out by hand.
    for (const float z : {150.0f, 220.0f, 290.0f}) {
        bool found = false;
        for (float x = -500.0f; x <= 500.0f && !found; x += 1.0f) {
            for (float y = 0.0f; y <= 300.0f && !found; y += 1.0f) {
                const auto p =
                    tr::support::project(w.in.camera_surface, 1280, 720, {x, y + 4.5f, z});
                if (!p || std::abs(p->first - 100.0) > 12.0 || std::abs(p->second - 100.0) > 4.0)
                    continue;
                w.add(ship(player, {x, y, z}));
                // Rounded the same way as the HUD's own pixels, so the label's y can be compared
                // exactly later on.
                anchors[player] = {*tr::support::rounded_i32(p->first),
                                   *tr::support::rounded_i32(p->second)};
                found = true;
            }
        }
        ASSERT_TRUE(found) << z;
        ++player;
    }
    tr::TrackingUi ui;
    ui.update(w.in);
    ASSERT_FALSE(ui.teammate_labels.empty());
    // With three anchors this close together there is no free place for all, so at least one label
    // has to be dropped.
    EXPECT_LT(ui.teammate_labels.size(), 3u);
    const float W = 1280.0f, H = 720.0f, B = std::max(240.0f, H - 258.0f);
    const tr::FloatBounds reserved[] = {
        {20, 20, 188, 108},
        {(W - 320) / 2 - 4, 20, (W - 320) / 2 + 324, 78},
        {20, B - 4, 348, B + 238},
        {W - 488, H - 34, W - 16, H - 4},
        {W - 252, H - 284, W - 20, H - 32},
    };
    const auto overlap = [](const tr::TeammateHud& l, float x0, float y0, float x1, float y1) {
        return static_cast<float>(l.x + l.width) > x0 && x1 > static_cast<float>(l.x) &&
               static_cast<float>(l.y + l.height) > y0 && y1 > static_cast<float>(l.y);
    };
    for (const auto& l : ui.teammate_labels) {
        SCOPED_TRACE(l.name);
        // The anchors lie between y = 96 and 104, inside the first block, which ends at 108. 16
        // below gives 112 to 120, just clear of it.
        EXPECT_EQ(l.y, anchors.at(l.player).second + 16);  // below the anchor
        for (const auto& r : reserved)
            EXPECT_FALSE(overlap(l, r.min_x, r.min_y, r.max_x, r.max_y));
        for (const auto& other : ui.teammate_labels) {
            // A label would overlap itself, so it is left out of the comparison.
            if (other.player == l.player) continue;
            EXPECT_FALSE(overlap(l, static_cast<float>(other.x), static_cast<float>(other.y),
                                 static_cast<float>(other.x + other.width),
                                 static_cast<float>(other.y + other.height)));
        }
    }
}

// ---- Drawing.

UiPaintList fresh_list() {
    // A new list for each publish: the keys are fixed, and a second push into the same list counts
    // as a duplicate.
    return UiPaintList(2048, 512, 16);
}

// Sets the canvas directly and skips update, so the drawing tests fill in the fields they need and
// see nothing else.
tr::TrackingUi drawn(std::uint32_t W, std::uint32_t H) {
    tr::TrackingUi ui;
    ui.canvas_width = W;
    ui.canvas_height = H;
    return ui;
}

// The launch card has priority: while it is up, neither the notice nor the kill cam is drawn,
// though both are set here.
TEST(TrackingDrawing, LaunchCardSuppressesTheRestAndKillCamWaitsTwoPointEight) {
    auto ui = drawn(300, 500);
    ui.push_notification("A");
    ui.attacker_name = "RAVEN";
    ui.kill_cam_age = 5.0f;
    ui.launch_status = "WAITING FOR CLEAR LAUNCH BAY";
    auto list = fresh_list();
    ASSERT_TRUE(ui.publish(list).is_accepted());
    EXPECT_EQ(list.commands().size(), 5u);
    // On a narrow canvas the card takes the width less 10 on both sides, 300 - 20 = 280, and is
    // centred at (500 - 112) / 2 = 194.
    EXPECT_EQ(hud_test::rect_of(list, 400001), (drav_presentation::PixelRect{10, 194, 280, 112}));
    EXPECT_FALSE(hud_test::find(list, 400100));
    EXPECT_FALSE(hud_test::find(list, 400010));

    ui = drawn(2000, 500);
    ui.launch_status = "SHIP MATERIALIZATION IN PROGRESS";
    ui.show_progress = 1;
    ui.progress = 37;
    list = fresh_list();
    ASSERT_TRUE(ui.publish(list).is_accepted());
    // The width stops at 520, centred at (2000 - 520) / 2 = 740. The progress bar makes the card
    // 132 high, which moves its top up to 184.
    EXPECT_EQ(hud_test::rect_of(list, 400001), (drav_presentation::PixelRect{740, 184, 520, 132}));
    // 37 is in tenths of a second.
    EXPECT_EQ(hud_test::text_of(list, 400005), "DEPLOYMENT LOCK // 3.7 S");
    EXPECT_EQ(hud_test::rect_of(list, 400004).y, 284);

    ui = drawn(1280, 720);
    ui.attacker_name = "RAVEN";
    // The kill cam card waits until the age reaches 2.8, and that value itself already shows it.
    ui.kill_cam_age = 2.79f;
    list = fresh_list();
    ASSERT_TRUE(ui.publish(list).is_accepted());
    EXPECT_FALSE(hud_test::find(list, 400010));
    ui.kill_cam_age = 2.8f;
    list = fresh_list();
    ASSERT_TRUE(ui.publish(list).is_accepted());
    EXPECT_EQ(hud_test::text_of(list, 400011), "KILL CAM // DESTROYED BY RAVEN");
    EXPECT_EQ(list.commands().size(), 3u);
}

TEST(TrackingDrawing, NotificationsAndTheInstructionLineScaleWithTheCanvas) {
    struct Case {
        std::uint32_t W, H;
        std::int32_t width, top, line_x;
    };
    // The width stays between 260 and 480, and the top does not go above 170 on low canvases. The
    // instruction line starts 484 from the right edge: 700 - 484 = 216, and 508 - 484 = 24.
    for (const auto& c : {Case{700, 500, 260, 170, 216}, Case{1000, 1000, 340, 290, 516},
                          Case{2000, 1000, 480, 290, 1516}, Case{508, 100, 260, 170, 24}}) {
        SCOPED_TRACE(c.W);
        auto ui = drawn(c.W, c.H);
        ui.push_notification("A");
        ui.push_notification("B");
        auto list = fresh_list();
        ASSERT_TRUE(ui.publish(list).is_accepted());
        EXPECT_EQ(hud_test::rect_of(list, 400100),
                  (drav_presentation::PixelRect{24, c.top, c.width, 28}));
        // The second notice starts 32 below the first, 28 for its height and 4 for the gap. The 5
        // more is the inset of this command within it.
        EXPECT_EQ(hud_test::rect_of(list, 400103).y, c.top + 32 + 5);
        EXPECT_EQ(hud_test::rect_of(list, 400030).x, c.line_x);
    }
}

// With an arrow the panel is left out; without one the marker and the panel are drawn, and the
// cockpit keeps the marker alone.
TEST(TrackingDrawing, TargetArrowsMarkerAndPanel) {
    auto ui = drawn(1280, 720);
    ui.target.label = "LOCK RAVEN 100M";
    ui.target.edge_arrow = "<";
    auto list = fresh_list();
    ASSERT_TRUE(ui.publish(list).is_accepted());
    // Centred vertically, (720 - 56) / 2 = 332, and 24 from the left edge. The right arrow mirrors
    // it: 1280 - 24 - 56 = 1200.
    EXPECT_EQ(hud_test::rect_of(list, 400200), (drav_presentation::PixelRect{24, 332, 56, 56}));
    EXPECT_FALSE(hud_test::find(list, 400220));
    ui.target.edge_arrow = ">";
    list = fresh_list();
    ASSERT_TRUE(ui.publish(list).is_accepted());
    EXPECT_EQ(hud_test::rect_of(list, 400200).x, 1200);
    EXPECT_FALSE(hud_test::find(list, 400209));

    ui.target.edge_arrow.reset();
    ui.target.marker = {600, 300, 76, 76};
    ui.target.marker_stroke = 2.0f;
    ui.target.panel = {490, 236, 300, 36};
    ui.target.hull_fraction = 0.5f;
    ui.minimap.sector_label = "C4";
    list = fresh_list();
    ASSERT_TRUE(ui.publish(list).is_accepted());
    // Half of the full hull bar, which is 284 wide.
    EXPECT_EQ(hud_test::rect_of(list, 400223).width, 142);
    EXPECT_TRUE(hud_test::find(list, 400400));
    ui.camera = MatchUiSceneControl::Cockpit;
    list = fresh_list();
    ASSERT_TRUE(ui.publish(list).is_accepted());
    EXPECT_TRUE(hud_test::find(list, 400210));
    EXPECT_FALSE(hud_test::find(list, 400220));
    EXPECT_FALSE(hud_test::find(list, 400400));

    // A stroke that is not a number makes the list refuse the command, and publish passes this on
    // to its caller.
    ui.target.marker_stroke = NAN;
    list = fresh_list();
    EXPECT_EQ(ui.publish(list), PushOutcome::invalid());
}

TEST(TrackingDrawing, CannonLadderMarkers) {
    struct Case {
        float fraction;
        std::int32_t offset;
    };
    // The marker moves over 80 pixels, from 6 at the top for fraction 1 to 86 for fraction 0. NaN
    // is drawn in the middle, 6 + 40 = 46.
    for (const auto& c : {Case{1.0f, 6}, Case{0.0f, 86}, Case{NAN, 46}}) {
        tr::CannonHud cannon;
        cannon.text = "GUN +0.0 DEG";
        cannon.reticle_x = 500;
        cannon.reticle_y = 300;
        cannon.pitch_fraction = c.fraction;
        auto list = fresh_list();
        ASSERT_TRUE(tr::presentation::publish_cannon(list, cannon).is_accepted());
        // The ladder begins 48 above the reticle, so all offsets count from 300 - 48 = 252.
        EXPECT_EQ(hud_test::rect_of(list, 400320).y, 300 - 48 + c.offset);
        EXPECT_EQ(hud_test::rect_of(list, 400318).y, 300 - 48 + 87);
        EXPECT_EQ(list.commands().size(), 29u);  // 14 bars with outlines and the text
    }
}

// Places every part of the minimap relative to the picture at (1032, 460), which ends 24 from the
// right edge.
TEST(TrackingDrawing, MinimapPictureContactsAndChevron) {
    auto ui = drawn(1280, 720);
    ui.minimap.sector_label = "C4";
    ui.minimap.image =
        *drav_presentation::AssetLocator::try_new("ui/minimaps/rift-crucible-team-a.png");
    // Left, top, right and bottom as fractions of the picture. They reach the image command
    // unchanged.
    ui.minimap.window = {0.25f, 0.5f, 0.625f, 1.0f};
    ui.minimap.ship_position = {112.0f, 112.0f};
    ui.minimap.minimap_contacts[3] = {20, 30, 0};
    ui.minimap.minimap_contacts[7] = {200, 100, 1};
    auto list = fresh_list();
    ASSERT_TRUE(ui.publish(list).is_accepted());
    const auto* image = hud_test::find(list, 400402);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->source_rect, (std::array<float, 4>{0.25f, 0.5f, 0.625f, 1.0f}));
    EXPECT_EQ(image->base.opacity, 0.82f);
    EXPECT_EQ(image->base.rect, (drav_presentation::PixelRect{1032, 460, 224, 224}));
    // A dot is 6 pixels wide and centred on its contact: 1032 + 20 - 3 = 1049 and 460 + 30 - 3 =
    // 487. Its key is 400420 plus the player number.
    EXPECT_EQ(hud_test::rect_of(list, 400423), (drav_presentation::PixelRect{1049, 487, 6, 6}));
    EXPECT_EQ(hud_test::color_of(list, 400427), mu::palette::kTeal);
    // Player 0 was given no contact, and an entry left at its default is not drawn.
    EXPECT_FALSE(hud_test::find(list, 400420));
    // The chevron points up: its tip is at the top of its 18-unit box.
    const auto tip = hud_test::rect_of(list, 400403);
    // The box of 18 is centred on the ship at 112, so it starts at 103, and the tip is 9 further
    // in the middle.
    EXPECT_EQ(tip.x, 1032 + 103 + 9);
    EXPECT_EQ(tip.y, 460 + 103 + 1);
    EXPECT_EQ(hud_test::text_of(list, 400400), "SECTOR C4  //  ENEMY ^");
}

// Fills the normal layout with nearly everything it can show at once, so that a growing number of
// commands is noticed.
TEST(TrackingDrawing, TheFullNormalLayoutStaysWithin113AndASecondPushIsADuplicate) {
    auto ui = drawn(1280, 720);
    for (int i = 0; i < 8; ++i)
        ui.push_notification("N");
    ui.cannon.text = "GUN +0.0 DEG";
    ui.cannon.reticle_x = 640;
    ui.cannon.reticle_y = 360;
    ui.cannon.zoom = 1;
    for (std::uint8_t p = 0; p < 4; ++p)
        ui.teammate_labels.push_back({"MATE", 100 * p, 400, 80, 22, p});
    ui.target.label = "LOCK RAVEN 100M";
    ui.target.marker = {600, 300, 76, 76};
    ui.target.marker_stroke = 2.0f;
    ui.target.hull_fraction = 1.0f;
    ui.minimap.sector_label = "C4";
    ui.minimap.image =
        *drav_presentation::AssetLocator::try_new("ui/minimaps/rift-crucible-team-a.png");
    ui.minimap.target_on_map = true;
    // All 24 contacts are enemies at the centre, so each one adds its dot.
    for (std::size_t p = 0; p < 24; ++p)
        ui.minimap.minimap_contacts[p] = {112, 112, 0};
    ui.structure.text = "ENEMY RELAY";
    ui.structure.shield_shown = 1;
    ui.structure.shield_fraction = 1.0f;
    ui.structure.hull_fraction = 1.0f;
    auto list = fresh_list();
    ASSERT_TRUE(ui.publish(list).is_accepted());
    EXPECT_LE(list.commands().size(), 113u);
    // The lower bound makes sure that the parts set above are really drawn; without it an almost
    // empty list would pass too.
    EXPECT_GE(list.commands().size(), 105u);
    // The same keys go into the same list again, which is reported as a duplicate and not as an
    // error in the values.
    EXPECT_EQ(ui.publish(list), PushOutcome::duplicate());
}

}  // namespace

namespace {

// In the lobby the picture is requested early, and the viewer's slot decides which team's version
// it is.
TEST(MinimapPrewarm, TheLobbyPrewarmsTheViewersTeamPicture) {
    struct Case {
        const char* arena;
        bool known;
        std::uint8_t viewer;
        const char* image;  // nullptr: none
    };
    // Slots 0 and 1 are team A and slots 2 and 3 team B, so viewer 2 gets the team-b file. An
    // arena without a picture, or a viewer not yet known, adds no request.
    const Case cases[] = {
        {"rift-crucible", true, 2, "ui/minimaps/rift-crucible-team-b.png"},
        {"iron-meridian", true, 0, "ui/minimaps/iron-meridian-team-a.png"},
        {"training-yard", true, 0, nullptr},
        {"rift-crucible", false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arena);
        drav_game_product::MatchUi ui;
        ui.viewer_known = c.known;
        ui.viewer_player = c.viewer;
        ui.lobby_state =
            hud_test::lobby({Slot(1), Slot(1), Slot(2), Slot(2)}, drav_protocol::LobbyPhase::Lobby,
                            0, drav_protocol::LobbyIntermissionState::Waiting, c.arena);
        auto list = fresh_list();
        ASSERT_TRUE(mu::publish_glyph_prewarm(list, ui).is_accepted());
        if (c.image == nullptr) {
            // The six commands come without any picture as well, so the image request is the
            // seventh and last.
            EXPECT_EQ(list.commands().size(), 6u);
            continue;
        }
        ASSERT_EQ(list.commands().size(), 7u);
        EXPECT_EQ(list.commands()[6].base.key, 100806u);
        EXPECT_EQ(list.commands()[6].kind, drav_presentation::UiPaintKind::ImagePrewarm);
        ASSERT_EQ(list.images().size(), 1u);
        EXPECT_EQ(list.images()[0].image.as_str(), c.image);
    }
}

}  // namespace

}  // namespace tracking_hud_test
