// The tower screen visual fixture over hand-built arena tables: the screened relay socket it
// picks, the two views and the lines of a run, which counts every frame.

#include "drav_game_product/tooling/tower_screen.h"
#include "visual_fixture_support.h"

#include <gtest/gtest.h>

namespace tower_screen_visual_test {

namespace {

using namespace drav_game_product::tooling;
using namespace drav_game_product_test;
using drav_presentation::Vec3;

// The model path is what makes a screen long or short in these tables. The id suffix is free: the
// tie cases use a, b and c for both lengths.
constexpr const char* kLong = "models/modules/barrier-straight-long-2x1.glb";
constexpr const char* kShort = "models/modules/barrier-straight-short-1x1.glb";

// Builds one tower screen. The id prefix and the Structures layer are the same for all screens, so
// the cases differ in suffix, model and position.
arena_data::ArenaModule screen(const std::string& suffix, const char* model, std::int32_t x,
                               std::int32_t z) {
    auto module = module_at("gen-barrier-tower-screen-b-" + suffix, model, x, z, 2, 1);
    module.layer = arena_data::ArenaModuleLayer::Structures;
    return module;
}

// The kind defaults to Relay; the power core case overrides it to show that a matching id alone is
// not enough.
arena_data::ArenaSocket socket_at(
    std::string id, std::int32_t x, std::int32_t z,
    arena_data::ArenaSocketKind kind = arena_data::ArenaSocketKind::Relay) {
    arena_data::ArenaSocket socket;
    socket.id = std::move(id);
    socket.kind = kind;
    socket.world_x = x;
    socket.world_z = z;
    return socket;
}

// Adds the team A pads that a fixture cannot be created without, so a refusal in the socket table
// comes from the screens and sockets. It works on its own copy and returns that.
arena_data::PreparedArenaData with_team_a(arena_data::PreparedArenaData data) {
    data.hangars = {
        hangar("hangar-a", "team-a", {pad("spawn-a1", -300, 10), pad("spawn-b1", -280, 15)})};
    return data;
}

// For a socket the two nearest screens count, and they must be one long and one short. Among the
// sockets that have such a pair, the one with the smallest sum of squared distances becomes the
// target.
TEST(TowerScreenVisual, TargetSocketChoice) {
    using Kind = arena_data::ArenaSocketKind;
    struct Case {
        const char* what;
        std::vector<arena_data::ArenaModule> modules;
        std::vector<arena_data::ArenaSocket> sockets;
        const char* target;  // null: no subject
    };
    // In the second case relay-1 has two long screens nearest and relay-3 two short ones, so
    // relay-2 is left, with 10² + 30² = 1000. With three screens at distance 10 the ids decide:
    // short a and long b make a pair, but long a and long b do not, although a short c is just as
    // near. In the equal keys case both sums are 100 + 400 = 500, and relay-a wins over relay-z
    // despite being listed later.
    const std::vector<Case> cases = {
        {"one screen module",
         {screen("long", kLong, 10, 0)},
         {socket_at("gen-b-relay-1", 0, 0)},
         nullptr},
        {"long-long and short-short pairs are skipped",
         {screen("l1", kLong, 10, 0), screen("l2", kLong, 0, 10), screen("s1", kShort, 2000, 10),
          screen("s2", kShort, 2000, -10), screen("l3", kLong, 1010, 0),
          screen("s3", kShort, 1000, 30)},
         {socket_at("gen-b-relay-1", 0, 0), socket_at("gen-b-relay-3", 2000, 0),
          socket_at("gen-b-relay-2", 1000, 0)},
         "gen-b-relay-2"},
        {"the short screen may be the nearer one",
         {screen("l1", kLong, 30, 0), screen("s1", kShort, 0, 5)},
         {socket_at("gen-b-relay-1", 0, 0)},
         "gen-b-relay-1"},
        {"equal distances go to the smaller module id",
         {screen("b", kLong, 10, 0), screen("c", kLong, -10, 0), screen("a", kShort, 0, 10)},
         {socket_at("gen-b-relay-1", 0, 0)},
         "gen-b-relay-1"},
        {"equal distances, the smaller ids both long",
         {screen("b", kLong, 10, 0), screen("a", kLong, -10, 0), screen("c", kShort, 0, 10)},
         {socket_at("gen-b-relay-1", 0, 0)},
         nullptr},
        {"equal keys go to the smaller socket id",
         {screen("l1", kLong, 10, 0), screen("s1", kShort, 0, 20), screen("l2", kLong, 1010, 0),
          screen("s2", kShort, 1000, 20)},
         {socket_at("gen-b-relay-z", 0, 0), socket_at("gen-b-relay-a", 1000, 0)},
         "gen-b-relay-a"},
        {"a power core with a relay id is never taken",
         {screen("l1", kLong, 10, 0), screen("s1", kShort, 0, 20)},
         {socket_at("gen-b-relay-1", 0, 0, Kind::PowerCore)},
         nullptr},
        {"a relay without the id prefix is never taken",
         {screen("l1", kLong, 10, 0), screen("s1", kShort, 0, 20)},
         {socket_at("gen-a-relay-1", 0, 0)},
         nullptr},
        {"squared distances beyond 64 bits stay far",
         {screen("far", kShort, INT32_MAX, INT32_MAX), screen("l1", kLong, 100000, 0),
          screen("s1", kShort, 0, 150000)},
         {socket_at("gen-b-relay-1", INT32_MIN, INT32_MIN), socket_at("gen-b-relay-2", 0, 0)},
         "gen-b-relay-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        arena_data::PreparedArenaData data;
        data.modules = c.modules;
        data.sockets = c.sockets;
        const auto fixture = TowerScreenVisualFixture::create(arena_of(with_team_a(data)));
        if (c.target == nullptr) {
            ASSERT_FALSE(fixture.has_value());
            EXPECT_EQ(fixture.error(), kFixtureFailed);
        } else {
            ASSERT_TRUE(fixture.has_value());
            EXPECT_EQ(fixture->socket_id(), c.target);
        }
    }
}

// Calls screen_pair directly to see the key itself. The far screen comes first in the list, yet
// the pair must come back with the nearer one first.
TEST(TowerScreenVisual, PairKeysAreExactBeyondSixtyFourBits) {
    const auto far = screen("far", kShort, INT32_MAX, INT32_MAX);
    const auto near = screen("near", kLong, INT32_MIN + 1, INT32_MIN);
    // The pair points at the caller's modules, so the results below are compared by address.
    const std::vector<const arena_data::ArenaModule*> screens = {&far, &near};
    const auto pair =
        tower_screen::screen_pair(socket_at("gen-b-relay-1", INT32_MIN, INT32_MIN), screens);
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->first, &near);
    EXPECT_EQ(pair->second, &far);
    // The distance from INT32_MIN to INT32_MAX along one axis. The far screen adds 2 x span²,
    // about 3.7e19 and more than 64 bits hold, and the near one adds 1. span is 128 bits wide so
    // that the expected value does not wrap either.
    const drav_core::numeric::u128 span = 0xFFFF'FFFFu;
    EXPECT_EQ(pair->key, span * span * 2 + 1);
}

// Derives both camera positions from the tables: the first view from the team A pads, the second
// from the socket.
TEST(TowerScreenVisual, ViewsFromThePadsAndBesideTheSocket) {
    arena_data::PreparedArenaData data;
    data.modules = {screen("short", kShort, 1000, 30), screen("long", kLong, 1010, 0)};
    data.sockets = {socket_at("gen-b-relay-1", 1000, -40)};
    // The team B hangar stands first and has a pad far away, so taking the first hangar, or all
    // pads, would move the eye.
    data.hangars = {
        hangar("hangar-b", "team-b", {pad("spawn-a1", 500, 900)}),
        hangar("hangar-a", "team-a", {pad("spawn-a1", -300, 10), pad("spawn-b1", -280, 15)})};
    auto fixture = TowerScreenVisualFixture::create(arena_of(data));
    ASSERT_TRUE(fixture.has_value());
    // Seen from the socket the long screen is nearer, 10² + 40² = 1700 against 70² = 4900, and its
    // id comes first although the short one is listed first.
    EXPECT_EQ(fixture->screen_ids(),
              (std::array<std::string, 2>{"gen-barrier-tower-screen-b-long",
                                          "gen-barrier-tower-screen-b-short"}));
    const auto& sight = fixture->camera();
    // The two team A pads average to x = -290 and z = 12.5; the eye stands 100 further along x.
    // The target is the socket, raised to the same height of 18.
    EXPECT_EQ(sight.eye, (Vec3{-190.0f, 18.0f, 12.5f}));
    EXPECT_EQ(sight.target, (Vec3{1000.0f, 18.0f, -40.0f}));
    EXPECT_EQ(sight.vertical_fov_degrees, 11.0f);
    EXPECT_EQ(sight.far_clip, 4000.0f);
    EXPECT_TRUE(sight.is_valid());
    FakeHost host;
    // The first view lasts 120 updates, after which camera() gives the second.
    for (int u = 0; u < 120; ++u)
        (void)fixture->update(*host);
    const auto& side = fixture->camera();
    // The eye is set off from the socket by -260 in x and +260 in z: 1000 - 260 = 740 and -40 +
    // 260 = 220.
    EXPECT_EQ(side.eye, (Vec3{740.0f, 66.0f, 220.0f}));
    EXPECT_EQ(side.target, (Vec3{1000.0f, 18.0f, -40.0f}));
    EXPECT_EQ(side.vertical_fov_degrees, 43.0f);
}

// The modules and the socket would make a valid subject, so each refusal is due to the pads: no
// hangar, then a hangar of the other team whose id merely reads team-a, then a team A hangar
// without pads.
TEST(TowerScreenVisual, NoTeamAPadsNoFixture) {
    arena_data::PreparedArenaData data;
    data.modules = {screen("short", kShort, 1000, 30), screen("long", kLong, 1010, 0)};
    data.sockets = {socket_at("gen-b-relay-1", 1000, -40)};
    EXPECT_EQ(TowerScreenVisualFixture::create(arena_of(data)).error(), kFixtureFailed);
    data.hangars = {hangar("team-a", "team-b", {pad("spawn-a1", 0, 0)})};
    EXPECT_EQ(TowerScreenVisualFixture::create(arena_of(data)).error(), kFixtureFailed);
    data.hangars = {hangar("hangar-a", "team-a", {})};
    EXPECT_EQ(TowerScreenVisualFixture::create(arena_of(data)).error(), kFixtureFailed);
}

// Maps the number of an update to the line it gave. Both captures fall on frame 48 of their phase,
// so the second comes at 120 + 48 = 168, and the run passes at 2 x 120 = 240.
TEST(TowerScreenVisual, LinesOfARun) {
    arena_data::PreparedArenaData data;
    data.modules = {screen("short", kShort, 1000, 30), screen("long", kLong, 1010, 0)};
    data.sockets = {socket_at("gen-b-relay-screen", 1000, -40)};
    auto fixture = TowerScreenVisualFixture::create(arena_of(with_team_a(data), "visual-fixtures"));
    ASSERT_TRUE(fixture.has_value());
    FakeHost host;
    drav_presentation::Camera last;
    // The run goes on to 400 updates, well past the end at 240, to show that a finished fixture
    // adds no lines.
    const auto lines =
        lines_by_update(host, 400, [&](std::uint32_t) { last = fixture->update(*host); });
    const std::multimap<std::uint32_t, std::string> expected = {
        {1,
         "[tower-screen-visual] armed arena=visual-fixtures target=gen-b-relay-screen "
         "screen=gen-barrier-tower-screen-b-long,gen-barrier-tower-screen-b-short "
         "phases=base-sightline,side-approach"},
        {48,
         "[tower-screen-visual] capture phase=base-sightline "
         "evidence=enemy-relay-shot-interrupted target=gen-b-relay-screen frame=48"},
        {168,
         "[tower-screen-visual] capture phase=side-approach "
         "evidence=socket-side-access-open target=gen-b-relay-screen frame=48"},
        {240,
         "[tower-screen-visual] passed captures=2 baseSightline=interrupted "
         "socketSideAccess=open"},
    };
    // Whole maps are compared, so an extra line fails as surely as a missing or late one.
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(fixture->finished());
    // After the end the fixture stays in its last phase and keeps returning the side view.
    EXPECT_EQ(fixture->phase(), 1u);
    EXPECT_EQ(last.eye, (Vec3{740.0f, 66.0f, 220.0f}));
}

}  // namespace

}  // namespace tower_screen_visual_test
