// The sustained beam picture run: its lines against game/scenarios/oracles/acceptance_lines.py, the
// validity rule, the proof cameras, the projection against a binary32 model of its fused order,
// and the run's phases over scripted summaries and surfaces.
#include "drav_scenarios/sustained_beam_visual.h"
#include "drav_core/bits.h"

#include "acceptance_oracle.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace sustained_beam_visual_test {

namespace {

using namespace drav_game_product::acceptance::sustained_beam_visual;
using acceptance_test::RecordingLog;
using drav_host_api::PresentationSurfaceSnapshot;
using drav_presentation::Camera;

// Hands the oracle the value bit for bit; 300.0f becomes "43960000" in quotes, so no decimal text
// is parsed and rounded on the way.
std::string hex(float value) {
    return fmt::format("\"{:08x}\"", drav_core::bit_cast<std::uint32_t>(value));
}

std::string hex3(const Vec3& v) {
    return "[" + hex(v[0]) + "," + hex(v[1]) + "," + hex(v[2]) + "]";
}

// Keeps the elements in their stored order, so the oracle must read the matrices in the same
// layout as the snapshot.
template <std::size_t N>
std::string hexes(const std::array<float, N>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < N; ++i)
        out += (i ? "," : "") + hex(v[i]);
    return out + "]";
}

// Shared by the valid summary, the staged beam and the validity table; if they disagreed, the
// contact runs would see their beam as landing on a bystander.
constexpr std::uint8_t kStagedTarget = 2;

// A valid contact summary: one beam from the muzzle, onto the staged target.
BeamSummary contact_beam() {
    BeamSummary s;
    s.visible_beams = 1;
    s.muzzle = {101.25f, 37.5f, -412.125f};
    // The beam starts exactly at the muzzle, a gap of 0. A test that moves the muzzle must move
    // beam_start with it, or the summary stops being valid.
    s.beam_start = s.muzzle;
    s.forward = {0.0f, 0.0f, 1.0f};
    s.up = {0.0f, 1.0f, 0.0f};
    s.ship_centre = {101.25f, 36.0f, -415.0f};
    s.length = 86.75f;
    s.target = kStagedTarget;
    return s;
}

BeamSummary no_contact_beam() {
    BeamSummary s = contact_beam();
    // The full length a no-contact beam must reach; the validity table shows 299.9 being refused.
    s.length = 300.0f;
    s.target.reset();
    return s;
}

std::string request(std::string_view kind, bool no_contact, std::uint8_t view,
                    const BeamSummary& s) {
    // The target member is left out when the beam touches nothing, and it brings its own comma: a
    // beam without a target ends in "activeBeams":1}. Doubled braces are literal ones to fmt.
    return fmt::format(
        R"({{"line":"{}","noContact":{},"view":{},"muzzle":{},"beam":{},"length":{},)"
        R"("activeBeams":{}{}}})",
        kind, no_contact, view, hex3(s.muzzle), hex3(s.beam_start), hex(s.length), s.visible_beams,
        s.target ? fmt::format(R"(,"target":{})", *s.target) : "");
}

TEST(SustainedBeamVisualLines, EqualTheOracle) {
    BeamSummary odd = contact_beam();
    // One binary32 step, 2^-15, away from the muzzle's z, so the printed beam start must differ
    // from the printed muzzle in its last digits.
    odd.beam_start = {101.25f, 37.5f, -412.12497f};
    odd.length = 0.1f;
    // Has no target, so the lines built from it also cover how a missing contact is written.
    BeamSummary two = no_contact_beam();
    two.visible_beams = 2;
    two.length = 299.9f;
    const Vec3 origin{-1280.125f, 120.0f, 0.1f};
    // Matched with the oracle's answers by position. The timeout and hold lines take the summary
    // alone, so the noContact and view in their requests have no counterpart in these calls.
    const std::vector<std::string> ours{
        authority_staged_line(false, 0, 2, origin),
        authority_staged_line(true, 11, 12, origin),
        baseline_line(false, 1, origin),
        baseline_line(true, 0, origin),
        beam_window_line(false, 2, odd),
        beam_window_line(true, 0, two),
        stability_timeout_line(two),
        stability_timeout_line(odd),
        invalid_hold_line(odd),
        passed_line(false, 1),
        passed_line(true, 0),
    };
    const auto expected = oracle_lines({
        fmt::format(R"({{"line":"beam-authority-staged","noContact":false,"owner":0,"target":2,)"
                    R"("origin":{}}})",
                    hex3(origin)),
        fmt::format(R"({{"line":"beam-authority-staged","noContact":true,"owner":11,)"
                    R"("target":12,"origin":{}}})",
                    hex3(origin)),
        fmt::format(R"({{"line":"beam-baseline","noContact":false,"view":1,"origin":{}}})",
                    hex3(origin)),
        fmt::format(R"({{"line":"beam-baseline","noContact":true,"view":0,"origin":{}}})",
                    hex3(origin)),
        request("beam-window", false, 2, odd),
        request("beam-window", true, 0, two),
        request("beam-stability-timeout", true, 0, two),
        request("beam-stability-timeout", false, 0, odd),
        request("beam-invalid-hold", false, 0, odd),
        R"({"line":"beam-passed","noContact":false,"view":1})",
        R"({"line":"beam-passed","noContact":true,"view":0})",
    });
    EXPECT_EQ(ours, expected);
    // Not among the requests above, so its text is pinned here.
    EXPECT_EQ(std::string(kBeamTimeoutLine), "[sustained-beam-visual] failed reason=beam-timeout");
}

TEST(SustainedBeamVisualRule, ValidityTable) {
    // Each row changes the valid summary of its kind (contact or no contact); a plain function
    // pointer rather than a lambda returning the summary, which g++ 12 cannot compile at -O2.
    using Change = void (*)(BeamSummary&);
    struct Case {
        const char* name;
        bool no_contact;
        Change change;
        bool valid;
        // Signed because -1 stands for a beam that touches nothing; otherwise it is the target's
        // number.
        std::int32_t contact;
    };
    // The gap between muzzle and beam start may be up to 1e-4: adding 2e-4 fails and 5e-5 passes.
    // The NaN row requires the comparison to be one that a NaN makes false, so that an unusable
    // gap is refused and not let through.
    const Case cases[] = {
        {"contact on the staged target", false, [](BeamSummary&) {}, true, 2},
        {"gap 2e-4", false, [](BeamSummary& s) { s.beam_start[0] += 2e-4f; }, false, 2},
        {"gap within 1e-4", false, [](BeamSummary& s) { s.beam_start[1] += 5e-5f; }, true, 2},
        {"two beams", false, [](BeamSummary& s) { s.visible_beams = 2; }, false, 2},
        {"no beam counted", false, [](BeamSummary& s) { s.visible_beams = 0; }, false, 2},
        {"a bystander", false, [](BeamSummary& s) { s.target = 7; }, false, 7},
        {"no contact at all", false, [](BeamSummary& s) { s.target.reset(); }, false, -1},
        {"full length past the target", true, [](BeamSummary&) {}, true, -1},
        {"length 299.9", true, [](BeamSummary& s) { s.length = 299.9f; }, false, -1},
        {"no-contact touching a ship", true, [](BeamSummary& s) { s.target = kStagedTarget; },
         false, 2},
        {"two no-contact beams", true, [](BeamSummary& s) { s.visible_beams = 2; }, false, -1},
        {"a non-number gap", false, [](BeamSummary& s) { s.beam_start[2] = std::nanf(""); }, false,
         2},
    };
    for (const Case& c : cases) {
        // Starts from the valid summary of the row's kind, so the one change decides the outcome.
        // The contact number is checked on refused summaries too, as it does not depend on
        // validity.
        BeamSummary summary = c.no_contact ? no_contact_beam() : contact_beam();
        c.change(summary);
        EXPECT_EQ(is_valid(summary, c.no_contact, kStagedTarget), c.valid) << c.name;
        EXPECT_EQ(contact_target(summary), c.contact) << c.name;
    }
}

TEST(SustainedBeamVisualCamera, PosesOfTheViews) {
    BeamSummary s = contact_beam();
    s.muzzle = {1.0f, 2.0f, 3.0f};
    s.forward = {0.0f, 0.0f, 1.0f};
    s.up = {0.0f, 1.0f, 0.0f};
    Camera base;
    // Eye, target and up differ from the expected poses, so a value wrongly taken from the base
    // camera would show. The field of view is the one thing the proof poses keep from it.
    base.eye = {9.0f, 9.0f, 9.0f};
    base.target = {0.0f, 0.0f, 0.0f};
    base.vertical_fov_degrees = 47.5f;
    base.up = drav_presentation::Vec3{0.0f, 1.0f, 0.0f};
    // View 2 is the gameplay view and returns the base camera unchanged, its up vector included.
    EXPECT_EQ(proof_camera(false, 2, s, base), base);
    struct Case {
        bool no_contact;
        std::uint8_t view;
        drav_presentation::Vec3 eye;
        drav_presentation::Vec3 target;
    };
    // The side vector is up x forward = (1, 0, 0).
    const Case cases[] = {
        {false, 0, {18.0f, 6.0f, 1.5f}, {1.0f, 2.0f, 11.0f}},
        {false, 1, {13.0f, 7.0f, -6.0f}, {1.0f, 2.0f, 11.0f}},
        {true, 0, {391.0f, 27.0f, 153.0f}, {1.0f, 2.0f, 153.0f}},
    };
    // Set for all three cases, though the expected contact poses keep their target 8 ahead; the
    // no-contact pose is the one that moves with it.
    s.length = 300.0f;
    for (const Case& c : cases) {
        const Camera camera = proof_camera(c.no_contact, c.view, s, base);
        EXPECT_EQ(camera.eye, c.eye) << int(c.view) << c.no_contact;
        EXPECT_EQ(camera.target, c.target) << int(c.view) << c.no_contact;
        EXPECT_FALSE(camera.up);
        EXPECT_EQ(camera.vertical_fov_degrees, 47.5f);
        EXPECT_EQ(camera.near_clip, 0.1f);
        EXPECT_EQ(camera.far_clip, 2600.0f);
        EXPECT_TRUE(camera.is_valid());
    }
}

// A right-handed look-at and perspective, built plainly; the test only needs real matrices.
PresentationSurfaceSnapshot look_at_surface(const Vec3& eye, const Vec3& at, float fov_degrees,
                                            std::uint32_t width, std::uint32_t height) {
    // Divides by the length unchecked, so eye and target must differ and the view direction must
    // not be vertical: the cross product with the up axis would then be zero.
    const auto normalise = [](Vec3 v) {
        const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return Vec3{v[0] / n, v[1] / n, v[2] / n};
    };
    const auto cross = [](const Vec3& a, const Vec3& b) {
        return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                    a[0] * b[1] - a[1] * b[0]};
    };
    const auto dot = [](const Vec3& a, const Vec3& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const Vec3 f = normalise({at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]});
    const Vec3 r = normalise(cross(f, {0.0f, 1.0f, 0.0f}));
    const Vec3 u = cross(r, f);
    PresentationSurfaceSnapshot s;
    // Stored column by column: the first four values are the x parts of right, up and backward,
    // and the last four hold the translation. The camera looks along negative z in view space.
    s.view_matrix = {r[0], u[0], -f[0], 0, r[1],         u[1],         -f[1],       0,
                     r[2], u[2], -f[2], 0, -dot(r, eye), -dot(u, eye), dot(f, eye), 1};
    // The cotangent of half the vertical angle: 60 degrees gives 1 / tan(30 degrees), about 1.732.
    // Dividing it by the aspect in the matrix keeps pixels square.
    const float t = 1.0f / std::tan(fov_degrees * 0.5f * 3.14159265f / 180.0f);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // The same clip distances as the proof cameras use.
    const float n = 0.1f, fr = 2600.0f;
    // The negated t turns y downward. Depth runs from 0 at the near plane to 1 at the far plane,
    // and the -1 makes clip w the distance in front of the eye, so a point behind it gets a
    // negative w.
    s.projection_matrix = {t / aspect,        0, 0, 0, 0, -t, 0, 0, 0, 0, fr / (n - fr), -1, 0, 0,
                           fr * n / (n - fr), 0};
    s.drawable_width = width;
    s.drawable_height = height;
    s.camera_position = eye;
    return s;
}

std::string projection_request(bool no_contact, std::uint8_t view, const BeamSummary& b,
                               const PresentationSurfaceSnapshot& s) {
    // Built from the same arguments that report_projection receives, so the model and the code
    // under test work on identical bits.
    return fmt::format(
        R"({{"line":"beam-projection","noContact":{},"view":{},"viewMatrix":{},"projection":{},)"
        R"("muzzle":{},"forward":{},"length":{},"centre":{},"width":{},"height":{}}})",
        no_contact, view, hexes(s.view_matrix), hexes(s.projection_matrix), hex3(b.muzzle),
        hex3(b.forward), hex(b.length), hex3(b.ship_centre), s.drawable_width, s.drawable_height);
}

TEST(SustainedBeamVisualProjection, EqualsTheFusedBinary32Model) {
    BeamSummary oblique = contact_beam();
    // Slanted, with components that are not exact in binary32, so the products round and a
    // different order of the fused steps can show in the printed result.
    oblique.forward = {0.6f, -0.0799999f, 0.7958f};
    oblique.up = {0.05f, 0.997f, 0.0f};
    BeamSummary far = no_contact_beam();
    far.muzzle = {-1280.125f, 160.0f, 333.3f};
    far.ship_centre = {-1281.5f, 158.75f, 331.0f};
    struct Case {
        bool no_contact;
        std::uint8_t view;
        BeamSummary beam;
        PresentationSurfaceSnapshot surface;
    };
    // The cases differ in view, field of view and picture size, 16:9 twice and 4:3 once, so the
    // aspect and the scaling to pixels are covered too.
    const Case cases[] = {
        {false, 0, contact_beam(),
         look_at_surface({118.25f, 41.5f, -413.625f}, {101.25f, 37.5f, -404.125f}, 60.0f, 1280,
                         720)},
        {false, 1, oblique,
         look_at_surface({95.0f, 44.0f, -425.0f}, {106.0f, 37.0f, -405.0f}, 47.5f, 1920, 1080)},
        {true, 0, far,
         look_at_surface({-890.0f, 185.0f, 483.3f}, {-1280.125f, 160.0f, 483.3f}, 75.0f, 800, 600)},
    };
    std::vector<std::string> requests;
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        RecordingLog log;
        EXPECT_TRUE(report_projection(log, c.no_contact, c.view, c.beam, c.surface));
        // A report writes exactly one line. The check is fatal because the first entry is read
        // right after it.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].level, 1u);
        EXPECT_EQ(log.lines[0].target, "sustained-beam-visual");
        ours.push_back(log.lines[0].text);
        requests.push_back(projection_request(c.no_contact, c.view, c.beam, c.surface));
    }
    EXPECT_EQ(ours, oracle_lines(requests));
}

TEST(SustainedBeamVisualProjection, APointBehindTheEyeFailsWithoutALine) {
    // Looking away from the beam: every point has a negative clip w.
    const auto surface =
        look_at_surface({101.25f, 37.5f, -300.0f}, {101.25f, 37.5f, -200.0f}, 60.0f, 640, 480);
    RecordingLog log;
    EXPECT_FALSE(report_projection(log, false, 0, contact_beam(), surface));
    EXPECT_TRUE(log.lines.empty());
    // The model also answers none for this input, so both sides agree on which points cannot be
    // projected.
    EXPECT_EQ(oracle_lines({projection_request(false, 0, contact_beam(), surface)})[0], "none");
    // A refused line fails the report.
    const auto seen =
        look_at_surface({118.25f, 41.5f, -413.625f}, {101.25f, 37.5f, -404.125f}, 60.0f, 640, 480);
    // From here the log refuses even its first line. The view used is one that projects well, so
    // the failure comes from the log.
    log.refuse_from = 0;
    EXPECT_FALSE(report_projection(log, false, 0, contact_beam(), seen));
}

// --- the run -----------------------------------------------------------------------------------

const StagedBeam kStaged{{101.25f, 37.5f, -412.125f}, {0, 0, 1}, {0, 1, 0}, 0, kStagedTarget};

Camera base_camera() {
    Camera c;
    c.eye = {0.0f, 50.0f, -500.0f};
    c.target = {0.0f, 0.0f, 0.0f};
    // The proof camera keeps this angle, so a surface meant to match it has to be built with 55
    // degrees as well.
    c.vertical_fov_degrees = 55.0f;
    return c;
}

// Through the baseline: 12 staged command frames of a contact run in the given view.
void through_baseline(SustainedBeamRun& run, RecordingLog& log, std::uint8_t view = 0) {
    // Eleven staged frames stay in phase 0. The twelfth writes the baseline line and enters phase
    // 1 but still answers false; the thirteenth call is the first to answer true. A failed ASSERT
    // in here leaves this helper and not the calling test.
    for (int i = 0; i < 11; ++i) {
        ASSERT_EQ(run.command(log, kStaged), std::optional(false));
        ASSERT_EQ(run.phase(), 0u);
    }
    ASSERT_EQ(run.command(log, kStaged), std::optional(false));
    ASSERT_EQ(run.phase(), 1u);
    // The state line of the same move goes to log.states, so the baseline line is still the last
    // of the texts.
    ASSERT_EQ(log.texts().back(), baseline_line(false, view, kStaged.origin));
    ASSERT_EQ(run.command(log, kStaged), std::optional(true));
}

TEST(SustainedBeamVisualRun, PassesAfterTheHoldWithAFrameFromTheProofCamera) {
    SustainedBeamRun run(false, 0);
    RecordingLog log;
    through_baseline(run, log);
    const BeamSummary beam = contact_beam();
    // Five valid frames, one invalid: the count starts again.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(run.advance(log, beam, base_camera(), std::nullopt));
    BeamSummary bad = beam;
    bad.target = 7;
    // In the beam window an invalid frame is no failure: the step succeeds and the count of stable
    // frames falls back to 0.
    ASSERT_TRUE(run.advance(log, bad, base_camera(), std::nullopt));
    EXPECT_EQ(run.stable_frames(), 0u);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(run.advance(log, beam, base_camera(), std::nullopt));
    EXPECT_EQ(run.phase(), 1u);
    // The sixth valid frame in a row. It writes the beam-window line, enters the hold and needs
    // the current camera to derive the proof camera from.
    ASSERT_TRUE(run.advance(log, beam, base_camera(), std::nullopt));
    EXPECT_EQ(run.phase(), 2u);
    EXPECT_EQ(log.texts().back(), beam_window_line(false, 0, beam));
    ASSERT_TRUE(run.camera());
    // A copy, because later frames can give the run a new camera while the test still compares
    // with this one.
    const Camera proof = *run.camera();
    EXPECT_EQ(proof, proof_camera(false, 0, beam, base_camera()));

    // A frame of another camera does not count; one from the proof camera does, once.
    auto other = look_at_surface({0, 50, -500}, {101, 37, -404}, 55.0f, 1280, 720);
    auto ours = look_at_surface({proof.eye.x, proof.eye.y, proof.eye.z},
                                {proof.target.x, proof.target.y, proof.target.z}, 55.0f, 1280, 720);
    ASSERT_TRUE(run.wants_surface());
    // During the hold the current camera may be missing, unlike on the sixth stable frame, since
    // the one from the beam window has been kept.
    ASSERT_TRUE(run.advance(log, beam, std::nullopt, other));
    EXPECT_FALSE(run.projected());
    ASSERT_TRUE(run.advance(log, beam, std::nullopt, ours));
    EXPECT_TRUE(run.projected());
    EXPECT_FALSE(run.wants_surface());
    const std::size_t lines = log.lines.size();
    // The two surface frames above were hold frames 1 and 2, so this covers 3 to 89. The matching
    // surface is passed each time, yet the line count must stay the same: the projection is
    // reported once.
    for (int frame = 3; frame < 90; ++frame)
        ASSERT_TRUE(run.advance(log, beam, std::nullopt, ours)) << frame;
    EXPECT_EQ(log.lines.size(), lines);
    // The ninetieth hold frame ends the run, and it passes because a projection was reported
    // earlier in the hold.
    ASSERT_TRUE(run.advance(log, beam, std::nullopt, ours));
    EXPECT_EQ(run.phase(), 3u);
    EXPECT_EQ(log.texts().back(), passed_line(false, 0));
    // After the pass the command goes back to false, while an empty result would mean a failure.
    EXPECT_EQ(run.command(log, kStaged), std::optional(false));
}

TEST(SustainedBeamVisualRun, HoldWithoutAMatchingFrameFailsOnItsNinetiethFrameWithoutALine) {
    SustainedBeamRun run(false, 0);
    RecordingLog log;
    through_baseline(run, log);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(run.advance(log, contact_beam(), base_camera(), std::nullopt));
    const std::size_t lines = log.lines.size();
    // The hold stays valid for 89 frames without any surface. The missing projection is judged on
    // the ninetieth, which fails and adds nothing to the log.
    for (int frame = 1; frame < 90; ++frame)
        ASSERT_TRUE(run.advance(log, contact_beam(), std::nullopt, std::nullopt)) << frame;
    EXPECT_FALSE(run.advance(log, contact_beam(), std::nullopt, std::nullopt));
    EXPECT_EQ(log.lines.size(), lines);
}

TEST(SustainedBeamVisualRun, TwoBeamsTimeOutOnTheHundredAndTwentyFirstFrame) {
    SustainedBeamRun run(false, 0);
    RecordingLog log;
    through_baseline(run, log);
    BeamSummary two = contact_beam();
    two.visible_beams = 2;
    // Two beams never make a stable frame, so the window runs out: 120 frames are still accepted
    // and the next one fails.
    for (int frame = 1; frame <= 120; ++frame)
        ASSERT_TRUE(run.advance(log, two, base_camera(), std::nullopt)) << frame;
    EXPECT_FALSE(run.advance(log, two, base_camera(), std::nullopt));
    EXPECT_EQ(log.lines.back().level, 3u);
    EXPECT_EQ(log.texts().back(), stability_timeout_line(two));
    EXPECT_NE(log.texts().back().find(" activeBeams=2 "), std::string::npos);

    // Without a summary there is nothing to measure, so the timeout at the same frame writes the
    // fixed beam-timeout text instead. A run and a log of its own keep it apart from the first
    // case.
    SustainedBeamRun missing(false, 0);
    RecordingLog quiet;
    through_baseline(missing, quiet);
    for (int frame = 1; frame <= 120; ++frame)
        ASSERT_TRUE(missing.advance(quiet, std::nullopt, base_camera(), std::nullopt));
    EXPECT_FALSE(missing.advance(quiet, std::nullopt, base_camera(), std::nullopt));
    EXPECT_EQ(quiet.texts().back(), kBeamTimeoutLine);
}

TEST(SustainedBeamVisualRun, FailuresOfTheHoldAndOfTheBeamWindowLine) {
    {
        // No current camera after the beam-window line: a failure without a line of its own.
        SustainedBeamRun run(false, 0);
        RecordingLog log;
        through_baseline(run, log);
        // Five stable frames go by without a camera; it is first needed on the sixth. That frame
        // writes its beam-window line and then fails, so the line is still the last text.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(run.advance(log, contact_beam(), std::nullopt, std::nullopt));
        EXPECT_FALSE(run.advance(log, contact_beam(), std::nullopt, std::nullopt));
        EXPECT_EQ(log.texts().back(), beam_window_line(false, 0, contact_beam()));
    }
    // The hold is strict where the window is lenient: a single frame with the beam gone, or
    // landing on a bystander, fails at once. The two causes write different lines, both at level
    // 3.
    for (const bool gone : {true, false}) {
        SustainedBeamRun run(false, 0);
        RecordingLog log;
        through_baseline(run, log);
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(run.advance(log, contact_beam(), base_camera(), std::nullopt));
        BeamSummary bystander = contact_beam();
        bystander.target = 9;
        const auto summary = gone ? std::nullopt : std::optional(bystander);
        EXPECT_FALSE(run.advance(log, summary, std::nullopt, std::nullopt));
        EXPECT_EQ(log.lines.back().level, 3u);
        EXPECT_EQ(log.texts().back(),
                  gone ? std::string(kBeamMissingLine) : invalid_hold_line(bystander));
    }
    {
        // A refused baseline line.
        SustainedBeamRun run(true, 0);
        RecordingLog log;
        log.refuse_from = 0;
        // The first eleven frames write nothing, so the refusing log does not matter until the
        // twelfth. ASSERT_TRUE on the optional tests that a value is there, not that it is true;
        // the empty result is the failure.
        for (int i = 0; i < 11; ++i)
            ASSERT_TRUE(run.command(log, kStaged));
        EXPECT_FALSE(run.command(log, kStaged));
    }
}

TEST(SustainedBeamVisualRun, GameplayViewKeepsTheBeamWindowCamera) {
    SustainedBeamRun run(false, 2);
    RecordingLog log;
    through_baseline(run, log, 2);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(run.advance(log, contact_beam(), base_camera(), std::nullopt));
    ASSERT_EQ(run.phase(), 2u);
    BeamSummary moved = contact_beam();
    // Muzzle and beam start move together, so the gap stays 0 and the hold does not fail on an
    // invalid beam.
    moved.muzzle[0] += 40.0f;
    moved.beam_start = moved.muzzle;
    for (int frame = 0; frame < 10; ++frame) {
        ASSERT_TRUE(run.advance(log, moved, std::nullopt, std::nullopt));
        EXPECT_EQ(*run.camera(), base_camera());
    }
    // The side view follows the beam.
    SustainedBeamRun side(false, 0);
    // Reuses the log of the first run; the helper reads the last text alone, so the earlier lines
    // do not disturb it.
    through_baseline(side, log);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(side.advance(log, contact_beam(), base_camera(), std::nullopt));
    ASSERT_TRUE(side.advance(log, moved, std::nullopt, std::nullopt));
    // The proof camera is worked out again from the moved beam, on the base camera kept from the
    // beam window, so the eye shifts with the muzzle.
    EXPECT_EQ(side.camera()->eye.x, proof_camera(false, 0, moved, base_camera()).eye.x);
}

}  // namespace

// Every move of the run's machine is one state line naming the state left and the state
// entered; the run's own lines stay where they were.
TEST(SustainedBeamVisualRun, EveryMoveWritesTheOldAndNewStateByName) {
    // This test stands outside the unnamed namespace but can still use its helpers, since those
    // names are visible in the enclosing namespace.
    SustainedBeamRun run(false, 0);
    RecordingLog log;
    through_baseline(run, log);
    // The twelve baseline frames leave one state line, written on the move itself and not on the
    // frames before it.
    EXPECT_EQ(log.states, std::vector<std::string>{
                              "[scenario-state] scenario=sustained-beam-visual from=baseline "
                              "to=beam-window"});
    const BeamSummary beam = contact_beam();
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(run.advance(log, beam, base_camera(), std::nullopt));
    ASSERT_EQ(run.state(), BeamState::Hold);
    const auto proof = *run.camera();
    const auto ours =
        look_at_surface({proof.eye.x, proof.eye.y, proof.eye.z},
                        {proof.target.x, proof.target.y, proof.target.z}, 55.0f, 1280, 720);
    // Stops as soon as the hold is left, so no step runs after the pass. The surface matches the
    // proof camera from the first frame, and the ninetieth frame completes the hold.
    for (int frame = 0; frame < 90 && run.state() == BeamState::Hold; ++frame)
        ASSERT_TRUE(run.advance(log, beam, std::nullopt, ours)) << frame;
    ASSERT_EQ(run.state(), BeamState::Passed);
    const std::vector<std::string> expected = {
        "[scenario-state] scenario=sustained-beam-visual from=baseline to=beam-window",
        "[scenario-state] scenario=sustained-beam-visual from=beam-window to=hold",
        "[scenario-state] scenario=sustained-beam-visual from=hold to=passed"};
    EXPECT_EQ(log.states, expected);
    EXPECT_EQ(log.texts().back(), passed_line(false, 0));
    for (const auto& line : log.lines)
        EXPECT_EQ(line.target, "sustained-beam-visual");
}

// A refused state line fails the step that made the move, after the run's own line.
TEST(SustainedBeamVisualRun, ARefusedStateLineFailsTheStep) {
    SustainedBeamRun run(false, 0);
    RecordingLog log;
    // These frames write nothing, so the log's count of attempts does not move and the limit set
    // below starts at the baseline line.
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(run.command(log, kStaged), std::optional(false));
    // The baseline line is accepted, its state line refused.
    log.refuse_from = log.attempts + 1;
    // Empty means the step failed, although its own line was accepted. That line stays in the log,
    // and the refused state line is not recorded.
    EXPECT_EQ(run.command(log, kStaged), std::nullopt);
    EXPECT_EQ(log.texts().back(), baseline_line(false, 0, kStaged.origin));
    EXPECT_TRUE(log.states.empty());
}

}  // namespace sustained_beam_visual_test
