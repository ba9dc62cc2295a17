// The underpass camera suite's core: the traversal path, the turn, the collision and contract
// checks, the rebase wait and the line check of the flush.

#include "drav_game_product/acceptance/underpass_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using drav_game_product::UnderpassCameraAcceptance;
using namespace drav_game_product::acceptance;

// A straight run along x with a bump of 1 at the third point, so that the last leg slopes down.
std::vector<Point3> route4() {
    return {{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {20.0f, 1.0f, 0.0f}, {30.0f, 0.0f, 0.0f}};
}

// A suite ready to walk its path. The points come first, because the path is made from their count
// and holds indices into them.
UnderpassCameraAcceptance armed() {
    UnderpassCameraAcceptance s;
    s.points = underpass_path_points(route4());
    s.path = underpass_traversal(s.points.size());
    return s;
}

// One approach point is added 90 beyond either end of the route: 0 becomes -90 and 30 becomes 120.
// The last leg falls from y 1 to y 0, yet the far point stays at y 0, so the extension ignores
// that slope.
TEST(UnderpassCamera, FourRoutePointsGiveSixPathPointsAndTheInOutThroughPath) {
    const auto points = underpass_path_points(route4());
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points.front(), (Point3{-90.0f, 0.0f, 0.0f}));
    EXPECT_EQ(points.back(), (Point3{120.0f, 0.0f, 0.0f}));
    // In from 0 to the chamber at 3, back out to 0, through to 5, back to 3 and out to 5 again:
    // sixteen entries, at positions 0 to 15.
    EXPECT_EQ(underpass_traversal(6),
              (std::vector<std::size_t>{0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 4, 5, 4, 3, 4, 5}));
}

TEST(UnderpassCamera, ReversalsAreTheTwoChamberVisitsBetweenEqualNeighbours) {
    const auto s = armed();
    std::vector<std::size_t> reversals;
    // The bounds leave out the first and last positions, so both neighbours exist. The chamber is
    // point 6 / 2 = 3; position 9 visits it too, but between 2 and 4, so it is a passage and not a
    // reversal.
    for (std::size_t p = 1; p + 1 < s.path.size(); ++p) {
        if (s.path[p] == s.points.size() / 2 && s.path[p - 1] == s.path[p + 1])
            reversals.push_back(p);
    }
    EXPECT_EQ(reversals, (std::vector<std::size_t>{3, 13}));
}

// The argument is a position in the path, not a point index: position 11 holds point 5, the far
// approach. Position 16 is one past the end and a suite without a path has no position 0, so both
// are failures rather than NoPause.
TEST(UnderpassCamera, PausesAtTheApproachesAndTheChamber) {
    const auto s = armed();
    EXPECT_EQ(s.should_pause_at(0), UnderpassCameraAcceptance::Pause::Pause);  // A
    EXPECT_EQ(s.should_pause_at(1), UnderpassCameraAcceptance::Pause::NoPause);
    EXPECT_EQ(s.should_pause_at(3), UnderpassCameraAcceptance::Pause::Pause);   // chamber
    EXPECT_EQ(s.should_pause_at(11), UnderpassCameraAcceptance::Pause::Pause);  // B
    EXPECT_EQ(s.should_pause_at(16), UnderpassCameraAcceptance::Pause::Failure);
    EXPECT_EQ(UnderpassCameraAcceptance{}.should_pause_at(0),
              UnderpassCameraAcceptance::Pause::Failure);
}

// 180 degrees in 120 calls is 1.5 degrees a call. The result is not wrapped: from 179 towards -179
// it gives 180.5. The cap of 1000 ends the loop if the heading does not converge.
TEST(UnderpassCamera, AHalfTurnTakesOneHundredTwentyFrames) {
    float heading = 0.0f;
    int frames = 0;
    while (std::fabs(heading - 180.0f) > 0.01f && frames < 1000) {
        heading = turn_heading(heading, 180.0f);
        ++frames;
    }
    EXPECT_EQ(frames, 120);
    // The short way round across ±180.
    EXPECT_EQ(turn_heading(179.0f, -179.0f), 179.0f + 1.5000001f);
}

TEST(UnderpassCamera, ACameraMoreThanFiveCentimetresInsideAFaceCollides) {
    // A box is given by its centre and half extents, so the wall's top is at 10 and its side face
    // at x = -10. The ramp covers x 90 to 110 and rises from 0 to 4: its top is 0.2 at x = 91,
    // where the camera just touches it, and 3.8 at x = 109, where a camera at 3.5 is 0.3 deep. The
    // expected hit is the index of the box.
    const std::vector<UnderpassCollisionBox> boxes{
        {"wall", {0.0f, 5.0f, 0.0f}, {10.0f, 5.0f, 10.0f}, 0, 0},
        {"ramp", {100.0f, 2.0f, 0.0f}, {10.0f, 2.0f, 10.0f}, 1, 0},
    };
    struct Row {
        const char* name;
        Point3 camera;
        std::optional<std::size_t> hit;
    };
    const std::vector<Row> rows{
        {"0.05 below the top", {0.0f, 9.95f, 0.0f}, std::nullopt},
        {"0.06 below the top", {0.0f, 9.94f, 0.0f}, 0u},
        {"0.05 inside the side face", {-9.95f, 5.0f, 0.0f}, std::nullopt},
        {"0.06 inside the side face", {-9.94f, 5.0f, 0.0f}, 0u},
        {"above", {0.0f, 12.0f, 0.0f}, std::nullopt},
        // The ramp rises along +x: at its centre the top is bottom + half height = 2.
        {"ramp centre under its slope", {100.0f, 1.9f, 0.0f}, 1u},
        {"ramp centre over its slope", {100.0f, 2.0f, 0.0f}, std::nullopt},
        {"ramp low end", {91.0f, 0.2f, 0.0f}, std::nullopt},
        {"ramp high end", {109.0f, 3.5f, 0.0f}, 1u},
    };
    for (const Row& r : rows)
        EXPECT_EQ(camera_collision(boxes, r.camera), r.hit) << r.name;
}

TEST(UnderpassCamera, TheContractNeedsEverythingAndAMaxStepOfEighteen) {
    struct Row {
        const char* name;
        float step;
        std::uint32_t unsafe;
        std::uint32_t reversals;
        bool kept;
    };
    // The failing rows each spoil one condition. The step limit is inclusive, so 18 is kept and
    // 18.01 is not.
    const std::vector<Row> rows{{"kept", 18.0f, 0, 2, true},
                                {"max step 18.01", 18.01f, 0, 2, false},
                                {"one unsafe frame", 1.0f, 1, 2, false},
                                {"three reversals", 1.0f, 0, 3, false}};
    for (const Row& r : rows) {
        auto s = armed();
        s.entries = 3;
        s.exits = 4;
        s.samples = 700;
        s.reversals = r.reversals;
        s.unsafe = r.unsafe;
        // A step is the distance between two successive cameras, so the first call only gives the
        // second one something to measure from.
        s.observe_camera_step({0.0f, 0.0f, 0.0f});
        s.observe_camera_step({r.step, 0.0f, 0.0f});
        EXPECT_EQ(s.finish_view(), r.kept) << r.name;
        // Passed or failed, finishing a view queues exactly one line.
        ASSERT_EQ(s.pending.size(), 1u);
        EXPECT_TRUE(s.pending[0].starts_with(r.kept ? "[underpass-camera] view-passed view=chase "
                                                    : "[underpass-camera] failure=view-contract "
                                                      "view=chase "))
            << s.pending[0];
    }
    auto s = armed();
    s.entries = 3;
    s.exits = 3;
    s.reversals = 2;
    s.samples = 812;
    // Set directly, without camera steps, to pin how the line writes a fraction. View 2 is written
    // as tactical; the rows above left the view at its default, chase.
    s.max_step = 2.5f;
    s.view = 2;
    ASSERT_TRUE(s.finish_view());
    EXPECT_EQ(s.pending[0],
              "[underpass-camera] view-passed view=tactical entries=3 exits=3 chamberReversals=2 "
              "samples=812 unsafe=0 maxStep=2.5");
}

TEST(UnderpassCamera, TheRebaseWaitLineComesOnceAndTheTimeoutAtOneHundredTwenty) {
    auto s = armed();
    s.awaiting_rebase = true;
    const Point3 away{1.0f, 2.0f, 3.0f};
    // These are 119 waiting frames, and they leave a single line behind; the next call is the
    // 120th and fails. The expected place is the first path point (-90, 0, 0) raised by 5.
    for (int frame = 1; frame < 120; ++frame)
        ASSERT_EQ(s.observe_authoritative_rebase_position(away),
                  UnderpassCameraAcceptance::Rebase::Waiting);
    ASSERT_EQ(s.pending.size(), 1u);
    EXPECT_EQ(s.pending[0],
              "[underpass-camera] presentation-rebase-wait expected=-90,5,0 actual=1,2,3");
    EXPECT_EQ(s.observe_authoritative_rebase_position(away),
              UnderpassCameraAcceptance::Rebase::Failure);
    ASSERT_EQ(s.pending.size(), 2u);
    EXPECT_EQ(s.pending[1],
              "[underpass-camera] failure=presentation-rebase-timeout expected=-90,5,0 "
              "actual=1,2,3 samples=120");

    // Small offsets on all three axes still count as arrival, which clears the flag and queues no
    // line.
    auto near = armed();
    near.awaiting_rebase = true;
    EXPECT_EQ(near.observe_authoritative_rebase_position({-89.96f, 5.04f, 0.05f}),
              UnderpassCameraAcceptance::Rebase::Reached);
    EXPECT_FALSE(near.awaiting_rebase);
    EXPECT_TRUE(near.pending.empty());
}

// The limit of 131072 bytes is itself allowed. The last two texts share the lead byte C2, and one
// is a control character while the other is not, so the check has to look at the whole character
// and not at single bytes.
TEST(UnderpassCamera, TheFlushRefusesEmptyLongAndControlLines) {
    EXPECT_TRUE(loggable_line("[underpass-camera] view-armed view=chase"));
    EXPECT_TRUE(loggable_line("caf\xC3\xA9"));
    EXPECT_FALSE(loggable_line(""));
    EXPECT_FALSE(loggable_line(std::string(131073, 'a')));
    EXPECT_TRUE(loggable_line(std::string(131072, 'a')));
    EXPECT_FALSE(loggable_line("a\tb"));
    EXPECT_FALSE(loggable_line("a\x7F"));
    EXPECT_FALSE(loggable_line("a\xC2\x85"));  // U+0085
    EXPECT_TRUE(loggable_line("a\xC2\xA0"));   // U+00A0
}

}  // namespace
