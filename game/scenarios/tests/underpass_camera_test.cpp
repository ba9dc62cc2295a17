// The underpass camera suite's core: the traversal path, the turn, the collision and contract
// checks, the rebase wait and the line check of the flush; and the run's state machine with its
// state lines.

#include "drav_scenarios/underpass_camera.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace underpass_camera_test {

namespace {

using drav_game_product::UnderpassCameraAcceptance;
using namespace drav_game_product::acceptance;

// Checks the underpass camera suite first in pieces and then as a whole flight. A four-point route
// is extended to six path points, and the suite flies the ship along a fixed traversal of them
// once for each of four views, judging the camera on the way and queueing its lines in pending. A
// frame is advance, then either the rebase observation while the suite waits for one or the camera
// observation. UnderpassCameraRun wraps the suite and turns its progress into state lines when
// follow is called after each frame.
std::vector<Point3> route4() {
    return {{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, {20.0f, 1.0f, 0.0f}, {30.0f, 0.0f, 0.0f}};
}

// Sets up just the points and the path, without calling arm, so pending starts empty and no rebase
// is awaited. Tests that need either set it themselves.
UnderpassCameraAcceptance armed() {
    UnderpassCameraAcceptance s;
    s.points = underpass_path_points(route4());
    s.path = underpass_traversal(s.points.size());
    return s;
}

TEST(UnderpassCamera, FourRoutePointsGiveSixPathPointsAndTheInOutThroughPath) {
    const auto points = underpass_path_points(route4());
    ASSERT_EQ(points.size(), 6u);
    // The outer points are the route's ends pushed 90 further out along x: 0 becomes -90 and 30
    // becomes 120. They give the ship an approach outside the volume on both sides.
    EXPECT_EQ(points.front(), (Point3{-90.0f, 0.0f, 0.0f}));
    EXPECT_EQ(points.back(), (Point3{120.0f, 0.0f, 0.0f}));
    EXPECT_EQ(underpass_traversal(6),
              (std::vector<std::size_t>{0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 4, 5, 4, 3, 4, 5}));
}

TEST(UnderpassCamera, ReversalsAreTheTwoChamberVisitsBetweenEqualNeighbours) {
    const auto s = armed();
    std::vector<std::size_t> reversals;
    for (std::size_t p = 1; p + 1 < s.path.size(); ++p) {
        // The chamber is the middle path point, 6 / 2 = 3. The path visits it at positions 3, 9
        // and 13. Position 9 lies between points 2 and 4, so the ship flies straight through; 3
        // lies between two visits of point 2 and 13 between two of point 4, so there it turns
        // back.
        if (s.path[p] == s.points.size() / 2 && s.path[p - 1] == s.path[p + 1])
            reversals.push_back(p);
    }
    EXPECT_EQ(reversals, (std::vector<std::size_t>{3, 13}));
}

TEST(UnderpassCamera, PausesAtTheApproachesAndTheChamber) {
    const auto s = armed();
    EXPECT_EQ(s.should_pause_at(0), UnderpassCameraAcceptance::Pause::Pause);  // A
    EXPECT_EQ(s.should_pause_at(1), UnderpassCameraAcceptance::Pause::NoPause);
    EXPECT_EQ(s.should_pause_at(3), UnderpassCameraAcceptance::Pause::Pause);   // chamber
    // The argument is a position on the path, not a point index: position 11 holds point 5, the
    // far approach.
    EXPECT_EQ(s.should_pause_at(11), UnderpassCameraAcceptance::Pause::Pause);  // B
    // The path has 16 positions, 0 to 15, so 16 is the first one past the end. It is reported as a
    // failure, as is position 0 of a suite that has no path.
    EXPECT_EQ(s.should_pause_at(16), UnderpassCameraAcceptance::Pause::Failure);
    EXPECT_EQ(UnderpassCameraAcceptance{}.should_pause_at(0),
              UnderpassCameraAcceptance::Pause::Failure);
}

TEST(UnderpassCamera, AHalfTurnTakesOneHundredTwentyFrames) {
    float heading = 0.0f;
    int frames = 0;
    // A turn step is about 1.5 degrees, so 180 degrees take 180 / 1.5 = 120 steps. The cap of 1000
    // ends the loop if the heading never settles.
    while (std::fabs(heading - 180.0f) > 0.01f && frames < 1000) {
        heading = turn_heading(heading, 180.0f);
        ++frames;
    }
    EXPECT_EQ(frames, 120);
    // The short way round across ±180.
    EXPECT_EQ(turn_heading(179.0f, -179.0f), 179.0f + 1.5000001f);
}

TEST(UnderpassCamera, ACameraMoreThanFiveCentimetresInsideAFaceCollides) {
    // Each box is a name, a centre, half sizes and a shape, where 0 is a plain box and 1 a ramp.
    // The wall spans x from -10 to 10 and y from 0 to 10; the ramp spans x from 90 to 110 and
    // rises from 0 to 4.
    const std::vector<UnderpassCollisionBox> boxes{
        {"wall", {0.0f, 5.0f, 0.0f}, {10.0f, 5.0f, 10.0f}, 0, 0},
        {"ramp", {100.0f, 2.0f, 0.0f}, {10.0f, 2.0f, 10.0f}, 1, 0},
    };
    struct Row {
        const char* name;
        Point3 camera;
        std::optional<std::size_t> hit;
    };
    // A depth of exactly 0.05 is still allowed, and a hit returns the index of the box. The ramp
    // is measured from its slope, not from its bounding box: at x = 91 the surface is at 0.2, so a
    // camera there is on it, while at x = 109 it is at 3.8 and a camera at 3.5 is 0.3 inside.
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
    const std::vector<Row> rows{{"kept", 18.0f, 0, 2, true},
                                {"max step 18.01", 18.01f, 0, 2, false},
                                {"one unsafe frame", 1.0f, 1, 2, false},
                                {"three reversals", 1.0f, 0, 3, false}};
    for (const Row& r : rows) {
        // The counters are filled in by hand so that each failing row breaks one term of the
        // contract. Four exits against three entries is still accepted.
        auto s = armed();
        s.entries = 3;
        s.exits = 4;
        s.samples = 700;
        s.reversals = r.reversals;
        s.unsafe = r.unsafe;
        // The first position has nothing to be measured from and serves as the starting point. The
        // second gives a step of r.step along x, which becomes the largest step; 18 passes and
        // 18.01 does not.
        s.observe_camera_step({0.0f, 0.0f, 0.0f});
        s.observe_camera_step({r.step, 0.0f, 0.0f});
        EXPECT_EQ(s.finish_view(), r.kept) << r.name;
        // The verdict queues one line either way, and the failure line carries the view name just
        // as the passing line does.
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
    s.max_step = 2.5f;
    // The view is an index into the names chase, target-focus, tactical, spectator, so 2 prints as
    // tactical.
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
    // Runs 119 frames that never arrive. They must queue one wait line between them, not one a
    // frame, and frame 120 then turns the wait into a failure.
    for (int frame = 1; frame < 120; ++frame)
        ASSERT_EQ(s.observe_authoritative_rebase_position(away),
                  UnderpassCameraAcceptance::Rebase::Waiting);
    ASSERT_EQ(s.pending.size(), 1u);
    // The expected position is the first path point raised by 5, the height at which the ship
    // flies: (-90, 0, 0) becomes -90,5,0.
    EXPECT_EQ(s.pending[0],
              "[underpass-camera] presentation-rebase-wait expected=-90,5,0 actual=1,2,3");
    EXPECT_EQ(s.observe_authoritative_rebase_position(away),
              UnderpassCameraAcceptance::Rebase::Failure);
    ASSERT_EQ(s.pending.size(), 2u);
    EXPECT_EQ(s.pending[1],
              "[underpass-camera] failure=presentation-rebase-timeout expected=-90,5,0 "
              "actual=1,2,3 samples=120");

    auto near = armed();
    near.awaiting_rebase = true;
    // The position is off by 0.04, 0.04 and 0.05, about 0.075 in a straight line, and still counts
    // as reached. Arrival is thus a tolerance rather than an exact match; it clears the wait flag
    // and queues nothing.
    EXPECT_EQ(near.observe_authoritative_rebase_position({-89.96f, 5.04f, 0.05f}),
              UnderpassCameraAcceptance::Rebase::Reached);
    EXPECT_FALSE(near.awaiting_rebase);
    EXPECT_TRUE(near.pending.empty());
}

TEST(UnderpassCamera, TheFlushRefusesEmptyLongAndControlLines) {
    EXPECT_TRUE(loggable_line("[underpass-camera] view-armed view=chase"));
    // Bytes above 0x7F are accepted when they form an ordinary UTF-8 character, here an e with an
    // acute accent.
    EXPECT_TRUE(loggable_line("caf\xC3\xA9"));
    EXPECT_FALSE(loggable_line(""));
    EXPECT_FALSE(loggable_line(std::string(131073, 'a')));
    // The limit is 131072 bytes, 128 × 1024, and is inclusive: one byte more is refused above.
    EXPECT_TRUE(loggable_line(std::string(131072, 'a')));
    EXPECT_FALSE(loggable_line("a\tb"));
    EXPECT_FALSE(loggable_line("a\x7F"));
    // Control characters are judged by code point, not by byte. U+0085 and U+00A0 share the lead
    // byte C2, but the first is a control and the second, a no-break space, is not.
    EXPECT_FALSE(loggable_line("a\xC2\x85"));  // U+0085
    EXPECT_TRUE(loggable_line("a\xC2\xA0"));   // U+00A0
}

// The route of route4() with its volume and arena names, as the arena hands them over.
UnderpassArming arming_of(const std::vector<Point3>& route) {
    UnderpassArming a;
    a.arena_id = "rift-crucible";
    a.underpass_id = "open-flank-crossing";
    a.volume_id = "underpass-volume";
    a.route = route;
    a.volume_index = 2;
    a.volume_count = 3;
    a.bidirectional = true;
    return a;
}

TEST(UnderpassCamera, ArmingNeedsABidirectionalVolumeInRangeAndFourRoutePoints) {
    const auto route = route4();
    const std::vector<Point3> three(route.begin(), route.begin() + 3);
    struct Row {
        const char* name;
        UnderpassArming arming;
    };
    std::vector<Row> rows{{"volume past the count", arming_of(route)},
                          {"one-way volume", arming_of(route)},
                          {"three route points", arming_of(three)}};
    rows[0].arming.volume_index = 3;
    rows[1].arming.bidirectional = false;
    // A refused arming leaves the suite unarmed and queues nothing, so it gives its reason only
    // through the return value.
    for (const Row& r : rows) {
        UnderpassCameraAcceptance s;
        EXPECT_FALSE(s.arm(r.arming)) << r.name;
        EXPECT_FALSE(s.armed()) << r.name;
        EXPECT_TRUE(s.pending.empty()) << r.name;
    }

    // A successful arming queues two lines, the suite's and the first view's, and begins by
    // waiting for a rebase. Tests that count later lines clear pending first.
    UnderpassCameraAcceptance s;
    ASSERT_TRUE(s.arm(arming_of(route)));
    EXPECT_EQ(s.pending, (std::vector<std::string>{
                             "[underpass-camera] armed scenario=view-suite-v2 arena=rift-crucible "
                             "underpass=open-flank-crossing volume=underpass-volume "
                             "bidirectional=true views=chase,target-focus,tactical,spectator",
                             "[underpass-camera] view-armed view=chase"}));
    EXPECT_TRUE(s.awaiting_rebase);
    EXPECT_EQ(s.volume_index, 2u);
    EXPECT_EQ(s.heading, 90.0f);  // the first segment runs along +x
    EXPECT_EQ(s.start_position(), (Point3{-90.0f, 5.0f, 0.0f}));
    // The target lies 12 past the first route point along +x, at the same flying height of 5 as
    // the ship.
    EXPECT_EQ(s.target_position(), (Point3{12.0f, 5.0f, 0.0f}));
}

TEST(UnderpassCamera, TheShipHoldsForTheRebaseThenTurnsBeforeItAdvances) {
    UnderpassCameraAcceptance s;
    const auto route = route4();
    ASSERT_TRUE(s.arm(arming_of(route)));
    // While the rebase is awaited, advance keeps returning the start position, so calling it again
    // does not move the ship along the path.
    for (int frame = 0; frame < 3; ++frame) {
        const auto held = s.advance();
        ASSERT_TRUE(held);
        EXPECT_EQ(held->ship, (Point3{-90.0f, 5.0f, 0.0f}));
        EXPECT_FALSE(held->target);  // only the target-focus view places the target
    }
    // Cleared by hand here in place of an observed rebase. The heading already matches the first
    // segment, so the next frame moves at once, by about 3 units along x.
    s.awaiting_rebase = false;
    const auto moved = s.advance();
    ASSERT_TRUE(moved);
    EXPECT_FLOAT_EQ(moved->ship[0], -90.0f + 3.0000002f);
    EXPECT_EQ(moved->ship[1], 5.0f);
    EXPECT_EQ(moved->heading, 90.0f);

    // Facing away from the segment, the ship only turns: 1.5 degrees a frame, no progress.
    s.heading = -90.0f;
    const float progress = s.progress;
    const auto turned = s.advance();
    ASSERT_TRUE(turned);
    EXPECT_EQ(s.progress, progress);
    // The turn needed is a full 180 degrees, so either direction is equally short. The absolute
    // value accepts both and pins down only the size of the step.
    EXPECT_FLOAT_EQ(std::fabs(turned->heading - -90.0f), 1.5000001f);

    // The target-focus view places the lock target ahead of the first route point.
    s.view = 1;
    const auto focused = s.advance();
    ASSERT_TRUE(focused && focused->target);
    EXPECT_EQ(*focused->target, (Point3{12.0f, 5.0f, 0.0f}));
}

// Flies the whole suite with a camera 10 behind and 3 above the ship, the volume covering the
// route from x = 0 to 30, and the rebase reached at once: four views, each with three entries
// and exits and both chamber reversals, then the pass.
TEST(UnderpassCamera, AFollowingCameraPassesAllFourViews) {
    UnderpassCameraAcceptance s;
    const auto route = route4();
    ASSERT_TRUE(s.arm(arming_of(route)));
    // The view codes a frame must report, indexed by the suite's own view number: the second view,
    // number 1, expects code 2. Any other code is a view mismatch.
    const std::array<std::uint8_t, 4> views{0, 2, 3, 5};
    // Full weight within the route's x range with half a unit to spare at each end, and none
    // outside, so an entry or exit is a clean jump between 0 and 1.
    const auto weight = [](const Point3& p) {
        return p[0] >= -0.5f && p[0] <= 30.5f ? 1.0f : 0.0f;
    };
    int frames = 0;
    // The frame cap ends the test if the suite stalls; the check after the loop then reports that
    // it never passed.
    while (!s.passed && frames < 200000) {
        ++frames;
        const auto placement = s.advance();
        ASSERT_TRUE(placement) << "frame " << frames;
        if (s.awaiting_rebase) {
            ASSERT_EQ(s.observe_authoritative_rebase_position(s.start_position()),
                      UnderpassCameraAcceptance::Rebase::Reached);
            // A rebase frame carries no camera observation. The wait is cleared here, and the next
            // advance starts the flight.
            continue;
        }
        // Converts degrees to radians. Heading 0 faces +z and 90 faces +x, so subtracting the sine
        // from x and the cosine from z puts the camera 10 behind the ship.
        const float h = placement->heading / 57.29578f;
        const Point3 subject = placement->ship;
        const Point3 camera{subject[0] - 10.0f * std::sin(h), subject[1] + 3.0f,
                            subject[2] - 10.0f * std::cos(h)};
        UnderpassObservation frame;
        frame.view = views[s.view];
        frame.subject = subject;
        frame.camera = camera;
        frame.subject_weight = weight(subject);
        frame.camera_weight = weight(camera);
        ASSERT_TRUE(s.observe(frame)) << (s.pending.empty() ? "" : s.pending.back());
    }
    ASSERT_TRUE(s.passed);
    std::vector<std::string> passed;
    std::size_t reversals = 0;
    for (const auto& line : s.pending) {
        if (line.starts_with("[underpass-camera] view-passed ")) passed.push_back(line);
        if (line.starts_with("[underpass-camera] chamber reversal ")) ++reversals;
    }
    ASSERT_EQ(passed.size(), 4u);
    // Three entries and exits follow from the path: into the chamber and back out to A, in again
    // and out through to B, then back in as far as the chamber and out to B.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(passed[i].starts_with(
            "[underpass-camera] view-passed view=" + std::string(kUnderpassViewNames[i]) +
            " entries=3 exits=3 chamberReversals=2 "))
            << passed[i];
    }
    // Two reversals in each of four views.
    EXPECT_EQ(reversals, 8u);
    EXPECT_EQ(s.pending.back(),
              "[underpass-camera] passed scenario=view-suite-v2 arena=rift-crucible "
              "views=chase,target-focus,tactical,spectator unsafe=0");
    // The first reversal comes in from A along +x, the second from B along −x.
    const auto first = std::find_if(s.pending.begin(), s.pending.end(), [](const auto& l) {
        return l.starts_with("[underpass-camera] chamber reversal ");
    });
    ASSERT_NE(first, s.pending.end());
    // The dot product is the camera's offset from the ship along the direction of arrival: (-10,
    // 3, 0) against +x gives -10. Negative means behind; the height does not count.
    EXPECT_EQ(*first,
              "[underpass-camera] chamber reversal view=chase reversal=1 entry=a behindDot=-10 "
              "cameraSafe=true");
}

TEST(UnderpassCamera, AnObservedFailureQueuesItsLine) {
    struct Row {
        const char* name;
        std::uint8_t view;
        Point3 camera;
        std::string line;
        std::uint32_t unsafe;
    };
    // The first row's camera is at a good distance and clear of the wall, so only its view code, 3
    // where 0 is expected, can fail it.
    const Point3 subject{-80.0f, 5.0f, 0.0f};
    const float nan = std::nanf("");
    const std::vector<Row> rows{
        {"view",
         3,
         {-90.0f, 8.0f, 0.0f},
         "[underpass-camera] failure=view-mismatch expected=Player actual=Tactical",
         0},
        {"camera not finite",
         0,
         {nan, 8.0f, 0.0f},
         "[underpass-camera] failure=camera-non-finite",
         1},
        {"inside the wall",
         0,
         {-80.0f, 4.0f, 0.0f},
         "[underpass-camera] failure=camera-collision x=-80 y=4 z=0 collision=wall",
         1},
        {"too close",
         0,
         {-80.0f, 5.25f, 0.0f},
         "[underpass-camera] failure=camera-distance view=chase distance=0.25 minimum=0.5 "
         "maximum=80 subject=-80,5,0 camera=-80,5.25,0",
         0},
        {"too far",
         0,
         {0.5f, 5.0f, 0.0f},
         "[underpass-camera] failure=camera-distance view=chase distance=80.5 minimum=0.5 "
         "maximum=80 subject=-80,5,0 camera=0.5,5,0",
         0},
    };
    // The wall's top is at y = 2 + 3 = 5. The camera at y = 4 is 1 inside it, while the one at
    // 5.25 is above it and so gets as far as the distance check.
    const std::vector<UnderpassCollisionBox> boxes{
        {"wall", {-80.0f, 2.0f, 0.0f}, {2.0f, 3.0f, 2.0f}, 0, 0}};
    for (const Row& r : rows) {
        UnderpassCameraAcceptance s;
        ASSERT_TRUE(s.arm(arming_of(route4())));
        // Drops the two arming lines, so that the single line left is the failure's own.
        s.pending.clear();
        s.awaiting_rebase = false;
        UnderpassObservation frame;
        frame.view = r.view;
        frame.subject = subject;
        frame.camera = r.camera;
        frame.boxes = boxes;
        EXPECT_FALSE(s.observe(frame)) << r.name;
        ASSERT_EQ(s.pending.size(), 1u) << r.name;
        EXPECT_EQ(s.pending[0], r.line) << r.name;
        // A camera that is not finite or is inside a box raises the unsafe count; a wrong view or
        // a bad distance fails without raising it. A failed frame is never counted as a sample.
        EXPECT_EQ(s.unsafe, r.unsafe) << r.name;
        EXPECT_EQ(s.samples, 0u) << r.name;
    }
}

TEST(UnderpassCamera, AReversalShotFromAheadOfTheShipFails) {
    UnderpassCameraAcceptance s;
    ASSERT_TRUE(s.arm(arming_of(route4())));
    s.pending.clear();
    s.awaiting_rebase = false;
    s.position = 3;  // the first chamber visit: point 3 between two visits of point 2
    ASSERT_EQ(s.path[3], 3u);
    // The chamber is reached along +x; a camera 10 ahead of the ship looks back at it.
    EXPECT_FALSE(s.record_waypoint({20.0f, 6.0f, 0.0f}, {30.0f, 9.0f, 0.0f}, 1.0f));
    ASSERT_EQ(s.pending.size(), 1u);
    EXPECT_EQ(s.pending[0],
              "[underpass-camera] failure=reversal-composition behindDot=10 cameraWeight=1");
    // Behind the ship but outside the volume fails too.
    s.pending.clear();
    // The refused waypoint did not move the suite on, so this call meets the same reversal check.
    // The dot product is now a good -10 and the zero camera weight alone fails it.
    EXPECT_FALSE(s.record_waypoint({20.0f, 6.0f, 0.0f}, {10.0f, 9.0f, 0.0f}, 0.0f));
    EXPECT_EQ(s.pending[0],
              "[underpass-camera] failure=reversal-composition behindDot=-10 cameraWeight=0");
}

// The state lines' moves, "from>to".
std::vector<std::string> underpass_moves(const acceptance_test::RecordingLog& log) {
    std::vector<std::string> out;
    for (const auto& text : log.states) {
        const std::string prefix = "[scenario-state] scenario=underpass-camera from=";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        const auto to = text.find(" to=");
        out.push_back(text.substr(prefix.size(), to - prefix.size()) + ">" + text.substr(to + 4));
    }
    return out;
}

// One frame of the run as the hook steps it, with the camera 10 behind and 3 above the ship: the
// rebase while rebasing, the observation while flying, each followed by the move it calls for.
bool fly_frame(drav_game_product::UnderpassCameraRun& run, acceptance_test::RecordingLog& log) {
    using drav_game_product::UnderpassCameraState;
    auto& s = run.suite();
    const auto placement = s.advance();
    if (!placement) return false;
    if (run.state() == UnderpassCameraState::Rebasing) {
        if (s.observe_authoritative_rebase_position(s.start_position()) !=
            UnderpassCameraAcceptance::Rebase::Reached)
            return false;
        // The rebase has cleared the suite's wait flag, and follow turns that into the
        // rebasing>flying move. Without this call the run would stay in Rebasing.
        return run.follow(log);
    }
    const std::array<std::uint8_t, 4> views{0, 2, 3, 5};
    const auto weight = [](const Point3& p) {
        return p[0] >= -0.5f && p[0] <= 30.5f ? 1.0f : 0.0f;
    };
    const float h = placement->heading / 57.29578f;
    UnderpassObservation frame;
    frame.view = views[s.view];
    frame.subject = placement->ship;
    frame.camera = {frame.subject[0] - 10.0f * std::sin(h), frame.subject[1] + 3.0f,
                    frame.subject[2] - 10.0f * std::cos(h)};
    frame.subject_weight = weight(frame.subject);
    frame.camera_weight = weight(frame.camera);
    // The order matters: follow reads what the observation changed. When the observation fails,
    // follow is skipped, so a failed frame writes no move here.
    return s.observe(frame) && run.follow(log);
}

// The whole suite through the run: the arming, then each view's rebase and flight, then the pass,
// one state line a move; the passed run does not move again.
TEST(UnderpassCameraRun, EachViewRebasesThenFliesAndTheFourthPasses) {
    using drav_game_product::UnderpassCameraRun;
    using drav_game_product::UnderpassCameraState;
    acceptance_test::RecordingLog log;
    UnderpassCameraRun run;
    // With nothing to report, follow succeeds without writing, so it can be called each frame
    // before the arming.
    ASSERT_TRUE(run.follow(log));
    EXPECT_EQ(run.state(), UnderpassCameraState::Waiting) << "nothing moves before the arming";
    ASSERT_TRUE(run.suite().arm(arming_of(route4())));
    ASSERT_TRUE(run.follow(log));
    EXPECT_EQ(run.state(), UnderpassCameraState::Rebasing);
    int frames = 0;
    while (run.state() != UnderpassCameraState::Passed && frames < 200000) {
        ++frames;
        ASSERT_TRUE(fly_frame(run, log)) << "frame " << frames;
    }
    ASSERT_EQ(run.state(), UnderpassCameraState::Passed);
    EXPECT_TRUE(run.suite().passed);
    // Nine moves: one for the arming, four rebases completed, three returns to rebasing between
    // views, and the pass.
    EXPECT_EQ(underpass_moves(log),
              (std::vector<std::string>{"waiting>rebasing", "rebasing>flying", "flying>rebasing",
                                        "rebasing>flying", "flying>rebasing", "rebasing>flying",
                                        "flying>rebasing", "rebasing>flying", "flying>passed"}));
    EXPECT_TRUE(log.lines.empty()) << "the suite's queued lines are the caller's to write";
    // Passed is an end state, so a late failure is ignored and the count of state lines stays at
    // nine.
    run.fail(log);
    ASSERT_TRUE(run.follow(log));
    EXPECT_EQ(run.state(), UnderpassCameraState::Passed);
    EXPECT_EQ(log.states.size(), 9u);
}

// A failure from each state writes its move once, and the failed run stays failed; a refused
// state line fails the step whose move it was.
TEST(UnderpassCameraRun, AFailureEndsTheRunAndARefusedStateLineFailsItsStep) {
    using drav_game_product::UnderpassCameraRun;
    using drav_game_product::UnderpassCameraState;
    struct Row {
        const char* name;
        int rebases;  // frames flown after the arming; -1 for no arming
        const char* from;
    };
    // No arming leaves the run waiting, arming plus follow brings it to rebasing, and one flown
    // frame completes the rebase and brings it to flying.
    const std::vector<Row> rows{
        {"waiting", -1, "waiting"}, {"rebasing", 0, "rebasing"}, {"flying", 1, "flying"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        acceptance_test::RecordingLog log;
        UnderpassCameraRun run;
        if (r.rebases >= 0) {
            ASSERT_TRUE(run.suite().arm(arming_of(route4())));
            ASSERT_TRUE(run.follow(log));
        }
        for (int i = 0; i < r.rebases; ++i)
            ASSERT_TRUE(fly_frame(run, log));
        ASSERT_EQ(std::string(state_name(run.state())), r.from);
        run.fail(log);
        EXPECT_EQ(run.state(), UnderpassCameraState::Failed);
        EXPECT_EQ(log.states.back(),
                  std::string("[scenario-state] scenario=underpass-camera from=") + r.from +
                      " to=failed");
        // A second fail and a follow must add nothing to this count. Follow still returns true on
        // a failed run, since no write was refused.
        const auto written = log.states.size();
        run.fail(log);
        ASSERT_TRUE(run.follow(log));
        EXPECT_EQ(run.state(), UnderpassCameraState::Failed);
        EXPECT_EQ(log.states.size(), written);
    }
    acceptance_test::RecordingLog log;
    // The suite itself arms normally; it is the waiting>rebasing line that is refused, so follow
    // is the call that reports the failure.
    log.refuse_from = 0;
    UnderpassCameraRun run;
    ASSERT_TRUE(run.suite().arm(arming_of(route4())));
    EXPECT_FALSE(run.follow(log));
}

}  // namespace

}  // namespace underpass_camera_test
