// The arena motion fixture over hand-built arena tables: the deck order, the clearance of the
// deck site against modules and collision boxes, the habitat block, the eight cameras and the
// timeline with its settling and pauses.

#include "drav_game_product/tooling/arena_motion.h"
#include "visual_fixture_support.h"

#include <gtest/gtest.h>

namespace arena_motion_test {

namespace {

using namespace drav_game_product::tooling;
using namespace drav_game_product_test;
using drav_presentation::Vec3;

// The default position is far from a deck at the origin, so the block cannot disturb the search
// for a clear site. It covers 2 x 2 cells, 16 units each way on tiles of 8.
arena_data::ArenaModule hab(std::string id, std::int32_t x = 1000, std::int32_t z = 1000) {
    auto module =
        module_at(std::move(id), "models/modules/hab-block-2x2-l3-raised.glb", x, z, 2, 2);
    module.layer = arena_data::ArenaModuleLayer::Structures;
    return module;
}

// An obstacle with its minimum corner at (x, z). Width and height count cells of 8 units, so the
// default covers 8 x 8.
arena_data::ArenaModule structure(std::string id, std::int32_t x, std::int32_t z,
                                  std::uint32_t width = 1, std::uint32_t height = 1) {
    auto module = module_at(std::move(id), "models/modules/barrier-straight-short-1x1.glb", x, z,
                            width, height);
    module.layer = arena_data::ArenaModuleLayer::Structures;
    return module;
}

// The position is the box's centre, so its top lies at y + half_y. With the default half height, y
// = -1 gives a top of 1, just under the deck top at 1.2, and y = 0 gives 2, just over it.
arena_data::ArenaCollisionBox box(std::uint32_t owner, std::int32_t x, std::int32_t y,
                                  std::int32_t z, std::int32_t half_y = 2) {
    arena_data::ArenaCollisionBox out;
    out.module_index = owner;
    out.center_x = x;
    out.center_y = y;
    out.center_z = z;
    out.half_extent_x = 2;
    out.half_extent_y = half_y;
    out.half_extent_z = 2;
    return out;
}

// One deck at the origin (centre (16, 1.2, 16) on tiles of 8), a habitat block far away.
arena_data::PreparedArenaData plain() {
    arena_data::PreparedArenaData data;
    data.modules = {deck("deck-a", std::nullopt), hab("hab-a1")};
    return data;
}

struct Site {
    std::string deck;
    std::uint32_t turns = 0;
};

// Returns the chosen deck and turn, or nothing when the arena is refused. A refusal must also
// carry kFixtureFailed, so tests that expect one need not check the error themselves.
std::optional<Site> site_of(const arena_data::PreparedArenaData& data) {
    const auto fixture = ArenaMotionFixture::create(arena_of(data));
    if (!fixture) {
        EXPECT_EQ(fixture.error(), kFixtureFailed);
        return std::nullopt;
    }
    return Site{fixture->deck_id(), fixture->deck_quarter_turns()};
}

TEST(ArenaMotion, DeckOrderIsReliefDescendingThenId) {
    // Each deck is spread out so that any of them has a clear site; the first in order wins.
    const auto with = [](std::vector<arena_data::ArenaModule> decks) {
        arena_data::PreparedArenaData data;
        data.modules = std::move(decks);
        data.modules.push_back(hab("hab-a1"));
        return data;
    };
    struct Case {
        const char* what;
        std::vector<arena_data::ArenaModule> decks;
        const char* first;
    };
    // The expected deck is listed second in each case, so taking the first in the table would
    // fail. An absent relief sorts below 10 and above -5, and ids compare as text, which puts
    // "deck-10" ahead of "deck-2".
    const std::vector<Case> cases = {
        {"relief 10 before absent",
         {deck("deck-a", std::nullopt, 0, 0), deck("deck-b", 10, 400, 0)},
         "deck-b"},
        {"absent before -5",
         {deck("deck-a", -5, 0, 0), deck("deck-b", std::nullopt, 400, 0)},
         "deck-b"},
        {"deck-10 before deck-2",
         {deck("deck-2", std::nullopt, 0, 0), deck("deck-10", std::nullopt, 400, 0)},
         "deck-10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto site = site_of(with(c.decks));
        ASSERT_TRUE(site.has_value());
        EXPECT_EQ(site->deck, c.first);
    }
    // A blocked first deck passes to the next one.
    auto data = with({deck("deck-a", 10, 0, 0), deck("deck-b", 5, 2000, 0)});
    // 60 cells of 8 units cover -200 to 280 in X and Z, which swallows the surroundings of deck-a
    // but stays far from deck-b at 2000.
    data.modules.push_back(structure("wall", -200, -200, 60, 60));
    const auto site = site_of(data);
    ASSERT_TRUE(site.has_value());
    EXPECT_EQ(site->deck, "deck-b");
}

TEST(ArenaMotion, SiteClearance) {
    const auto with_module = [](arena_data::ArenaModule extra) {
        auto data = plain();
        data.modules.push_back(std::move(extra));
        return data;
    };
    const auto with_box = [](arena_data::ArenaCollisionBox extra,
                             std::optional<arena_data::ArenaModule> owner = std::nullopt,
                             std::int32_t deck_y = 0) {
        auto data = plain();
        // Raising the deck to 33554432 makes rounding matter: floats there are 4 apart, so adding
        // 1.2 changes nothing. A box top at 33554432 then equals the deck top and passes, while
        // one at 33554436 lies above it and blocks.
        data.modules[0].world_y = deck_y;
        // An owner added here lands at index 2, the index used by the platform's box. Index 99
        // matches no module, so such a box has no owner to excuse it.
        if (owner) data.modules.push_back(*owner);
        data.collision_boxes.push_back(extra);
        return data;
    };
    auto platform = module_at("platform-ramp", "models/modules/platform-ramp-2x4.glb", 0, 0, 2, 4);
    // At r = 0 the rectangle runs in X from -94 to 126 and in Z from -84 to 21.
    struct Case {
        const char* what;
        arena_data::PreparedArenaData data;
        std::uint32_t turns;
    };
    // A result of 0 means the unturned rectangle is clear, and 1 means it was blocked and the next
    // quarter turn was taken. Edges that merely touch do not block: a module starting at X 126
    // passes, one starting at 125 does not. Each case adds at most one obstacle, so the turn
    // depends on that obstacle alone.
    const std::vector<Case> cases = {
        {"nothing near", plain(), 0},
        {"a module touching the east side", with_module(structure("east", 126, 0)), 0},
        {"a module 1 unit into the east side", with_module(structure("east", 125, 0)), 1},
        {"a low module inside", with_module(structure("low", 0, -40)), 1},
        // 3 x 2 cells; turned once it runs 2 cells in X and 3 in Z and reaches 8 into the
        // rectangle's south side, turned twice it only touches it.
        {"a turned footprint swaps its cells", with_module([] {
             // Unturned cells would span Z -100 to -84 and only touch the rectangle. After one
             // quarter turn the 3 cells run along Z, to -76, and overlap it.
             auto m = structure("turned", -20, -100, 3, 2);
             m.rotation_quarter_turns = 1;
             return m;
         }()),
         1},
        {"a footprint turned twice keeps its cells", with_module([] {
             auto m = structure("turned", -20, -100, 3, 2);
             m.rotation_quarter_turns = 2;
             return m;
         }()),
         0},
        {"a box below the deck top", with_box(box(99, 0, -1, -40), std::nullopt), 0},
        {"a box above the deck top without an owner", with_box(box(99, 0, 0, -40)), 1},
        {"a box of a platform module", with_box(box(2, 0, 10, -40), platform), 0},
        // At 2^25 the deck top 1.2 above the deck rounds to the deck's own height.
        {"a box whose top is the deck top",
         with_box(box(99, 0, 33554430, -40, 2), std::nullopt, 33554432), 0},
        {"a box whose top is above the deck top",
         with_box(box(99, 0, 33554432, -40, 4), std::nullopt, 33554432), 1},
        {"a box touching the south side", with_box(box(99, 0, 10, -86)), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto site = site_of(c.data);
        ASSERT_TRUE(site.has_value());
        EXPECT_EQ(site->deck, "deck-a");
        EXPECT_EQ(site->turns, c.turns);
    }
}

TEST(ArenaMotion, BlockerBehindTheDeckTurnsTheSite) {
    // Within X from p.x - 110 to p.x - 10 and Z from p.z - 100 to p.z - 10 of the deck's centre.
    auto data = plain();
    // The tower covers X -84 to -68 and Z -74 to -58, well inside the unturned rectangle, so the
    // first turn fails and the second is taken.
    data.modules.push_back(structure("tower", 16 - 100, 16 - 90, 2, 2));
    auto fixture = ArenaMotionFixture::create(arena_of(data));
    ASSERT_TRUE(fixture.has_value());
    EXPECT_EQ(fixture->deck_quarter_turns(), 1u);
    // Step (0, 0): the close dolly turns around the deck centre itself.
    EXPECT_EQ(fixture->phases()[0].start.target, (Vec3{16.0f, 1.2f, 16.0f}));
    // Seen from the target, the unturned eye sits at (-48, 20, -62). A quarter turn maps (x, z) to
    // (-z, x), giving (62, 20, -48), and adding (16, 1.2, 16) yields this eye.
    EXPECT_EQ(fixture->phases()[0].start.eye, (Vec3{78.0f, 21.2f, -32.0f}));
    FakeHost host;
    // 120 updates go to settling and write nothing; the 121st writes the armed line, which is why
    // 121 are needed.
    for (int u = 0; u < 121; ++u)
        (void)fixture->update(true, *host);
    const auto lines = log_lines(host);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "[arena-motion] armed arena=fixture-test modules=3 deck=deck-a hab=hab-a1 "
              "deckQuarterTurns=1 phases=close,grazing,flight,tactical phaseFrames=360 "
              "settledFrames=120 isolated=0 cameraStepSeconds=0.016666667");
}

TEST(ArenaMotion, TheSiteMovesAlongTheGridSteps) {
    // A box within 5 of the sites at (0, 0) and (0, 1) blocks every turn there; at (0, -1) the
    // first turn's rectangle ends short of it.
    auto data = plain();
    // The box spans Z 18 to 22. The unturned rectangle ends 5 past the site, at Z 21 for the deck
    // centre, and overlaps it. One tile of 8 lower it ends at 13, so step (0, -1) is clear without
    // any turn.
    data.collision_boxes.push_back(box(99, 16, 10, 20));
    auto fixture = ArenaMotionFixture::create(arena_of(data));
    ASSERT_TRUE(fixture.has_value());
    EXPECT_EQ(fixture->deck_quarter_turns(), 0u);
    EXPECT_EQ(fixture->phases()[0].start.target, (Vec3{16.0f, 1.2f, 8.0f}));
}

TEST(ArenaMotion, HabitatBlockAndRefusals) {
    auto data = plain();
    // hab-b stands first in the table, yet hab-a1 is chosen, so table order does not decide which
    // block is used.
    data.modules = {deck("deck-a", std::nullopt), hab("hab-b", 500, 500), hab("hab-a1", 800, 800)};
    auto fixture = ArenaMotionFixture::create(arena_of(data));
    ASSERT_TRUE(fixture.has_value());
    EXPECT_EQ(fixture->hab_id(), "hab-a1");
    // Flight: the block's centre 45 above it, (808, 45, 808).
    EXPECT_EQ(fixture->phases()[2].start.eye, (Vec3{448.0f, 190.0f, 388.0f}));
    // The flight passes from 360 before the block's centre to 360 beyond it in X, with the height,
    // Z and target unchanged.
    EXPECT_EQ(fixture->phases()[2].end.eye, (Vec3{1168.0f, 190.0f, 388.0f}));
    EXPECT_EQ(fixture->phases()[2].start.target, (Vec3{808.0f, 45.0f, 808.0f}));
    // Tactical over the 64 x 48 grid of tiles of 8: W 512, L 384, S 512.
    EXPECT_EQ(fixture->phases()[3].start.eye, (Vec3{256.0f - 153.6f, 435.2f, 192.0f - 409.6f}));
    EXPECT_EQ(fixture->phases()[3].end.eye, (Vec3{256.0f + 153.6f, 435.2f, 192.0f - 409.6f}));
    EXPECT_EQ(fixture->phases()[3].end.target, (Vec3{256.0f, 0.0f, 192.0f}));

    auto no_deck = plain();
    // The deck keeps its id and model, so the changed material set alone stops it from counting as
    // a deck.
    no_deck.modules[0].material_set = "industrial-light";
    auto no_hab = plain();
    // The habitat block is the last module in plain(), so this leaves just the deck.
    no_hab.modules.pop_back();
    auto walled = plain();
    // 200 cells of 8 units cover -400 to 1200 in both axes, which leaves no grid step or turn
    // around the deck clear.
    walled.modules.push_back(structure("wall", -400, -400, 200, 200));
    for (const auto& refused : {no_deck, no_hab, walled, arena_data::PreparedArenaData{}})
        EXPECT_FALSE(site_of(refused).has_value());
}

TEST(ArenaMotion, TimelineWithEveryFrameReady) {
    auto fixture = ArenaMotionFixture::create(arena_of(plain()));
    ASSERT_TRUE(fixture.has_value());
    const auto& phases = fixture->phases();
    // Before any update, the hold camera already shows the view the close phase begins with, so
    // there is no jump when settling starts.
    EXPECT_EQ(fixture->hold_camera(), phases[0].start);
    FakeHost host;
    std::vector<drav_presentation::Camera> cameras;
    // Updates count from 1 while the camera list counts from 0, so update u is at cameras[u - 1].
    // Running to 1700 goes past the end at 120 + 1440 = 1560, to see what happens afterwards.
    const auto lines = lines_by_update(
        host, 1700, [&](std::uint32_t) { cameras.push_back(fixture->update(true, *host)); });
    // Settling: the close start camera, nothing written.
    for (std::uint32_t u = 1; u <= 120; ++u) {
        EXPECT_EQ(cameras[u - 1], phases[0].start);
        EXPECT_EQ(lines.count(u), 0u);
    }
    ASSERT_EQ(lines.count(121), 2u);
    EXPECT_TRUE(lines.find(121)->second.starts_with("[arena-motion] armed "));
    EXPECT_EQ(std::next(lines.find(121))->second,
              "[arena-motion] sample arena=fixture-test phase=close frame=1 step=0 x=-32 y=21.2 "
              "z=-46 targetX=16 targetY=1.2 targetZ=16 pauses=0 ready=1");
    std::vector<std::uint32_t> sample_frames;
    for (const auto& [update, line] : lines) {
        if (line.starts_with("[arena-motion] sample ")) sample_frames.push_back(update - 120);
    }
    std::vector<std::uint32_t> expected;
    // Samples fall on each 30th frame, 48 of them, and on the first frame of each phase (1, 361,
    // 721 and 1081), which adds four for a total of 52.
    for (std::uint32_t frame = 1; frame <= 1440; ++frame) {
        if (frame % 30 == 0 || (frame - 1) % 360 == 0) expected.push_back(frame);
    }
    EXPECT_EQ(expected.size(), 52u);
    EXPECT_EQ(sample_frames, expected);

    // Frame f is shown by update 120 + f. Frame 360 therefore reaches the end of the close phase
    // exactly, and frame 361 cuts to the next start without blending.
    EXPECT_EQ(cameras[120 + 360 - 1], phases[0].end);
    EXPECT_EQ(cameras[120 + 361 - 1], phases[1].start);
    EXPECT_EQ(cameras[120 + 720 - 1], phases[1].end);
    EXPECT_EQ(cameras[120 + 1080 - 1], phases[2].end);
    ASSERT_EQ(lines.count(1560), 2u);
    EXPECT_TRUE(lines.find(1560)->second.starts_with(
        "[arena-motion] sample arena=fixture-test phase=tactical frame=1440 step=359 "));
    // The passed line shares update 1560 with the last sample, and the 140 updates after it write
    // nothing more.
    EXPECT_EQ(lines.rbegin()->first, 1560u);
    EXPECT_EQ(lines.rbegin()->second,
              "[arena-motion] passed arena=fixture-test frames=1440 phases=4 isolated=0 pauses=0");
    // Once finished, the fixture keeps returning the final tactical view instead of starting over.
    for (std::uint32_t u = 1560; u <= 1700; ++u)
        EXPECT_EQ(cameras[u - 1], phases[3].end);
}

TEST(ArenaMotion, DolliesMoveInStraightStepsBetweenTheirEnds) {
    auto fixture = ArenaMotionFixture::create(arena_of(plain()));
    ASSERT_TRUE(fixture.has_value());
    for (std::uint32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const auto& cameras = fixture->phases()[n];
        // camera_at counts from 0, so frame counter 1 is camera_at(0). Each phase owns 360
        // indices, and both its first and last one hit an end point exactly.
        EXPECT_EQ(fixture->camera_at(n * 360), cameras.start);
        EXPECT_EQ(fixture->camera_at(n * 360 + 359), cameras.end);
        const auto middle = fixture->camera_at(n * 360 + 180);
        // 360 frames have 359 gaps between them, hence the divisor. The result is compared for
        // exact equality, so a change in the order of the float operations could break this check.
        const float t = 180.0f / 359.0f;
        EXPECT_EQ(middle.eye.x,
                  cameras.start.eye.x + (cameras.end.eye.x - cameras.start.eye.x) * t);
        EXPECT_EQ(middle.target, cameras.start.target);
        EXPECT_TRUE(middle.is_valid());
    }
}

TEST(ArenaMotion, UnreadyFramesPauseTheTimeline) {
    auto fixture = ArenaMotionFixture::create(arena_of(plain()));
    ASSERT_TRUE(fixture.has_value());
    FakeHost host;
    std::vector<drav_presentation::Camera> cameras;
    // Frames 200 to 202 (frame counter 79 shown) are not ready.
    const auto lines = lines_by_update(host, 1800, [&](std::uint32_t u) {
        cameras.push_back(fixture->update(u < 200 || u > 202, *host));
    });
    // Update 199 shows frame 79, which is camera_at(78). It is the last view before the pause and
    // the one that has to be held.
    EXPECT_EQ(cameras[198], fixture->camera_at(78));
    // The hold covers the 3 unready updates and then a fresh settling of 120 ready ones, 203 to
    // 322. The timeline resumes at update 323 with the very next view, so no frame is skipped.
    for (std::uint32_t u = 200; u <= 322; ++u)
        EXPECT_EQ(cameras[u - 1], fixture->camera_at(78)) << u;
    EXPECT_EQ(cameras[322], fixture->camera_at(79));
    // Unready frames are counted one by one: three in a row make 3 pauses, not one.
    EXPECT_EQ(fixture->pauses(), 3u);
    std::size_t samples_after = 0;
    for (const auto& [update, line] : lines) {
        if (update < 200) {
            EXPECT_TRUE(line.ends_with("pauses=0 ready=1") ||
                        line.starts_with("[arena-motion] armed"));
            continue;
        }
        ++samples_after;
        EXPECT_NE(line.find("pauses=3"), std::string::npos) << line;
    }
    // The remaining frames give 49 samples, and the passed line is counted as well, so the bound
    // leaves some slack.
    EXPECT_GT(samples_after, 40u);
    // The timeline ends 123 updates later than without the pauses.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.rbegin()->first, 1560u + 123u);
}

}  // namespace

}  // namespace arena_motion_test
