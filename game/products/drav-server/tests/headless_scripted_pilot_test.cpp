/*
 * Drives a scripted pilot through invented frame times and an in-memory start file, then checks
 * the controls it returns, the lines it logs and the counters in its telemetry line. Creating the
 * pilot writes an armed line. With a start id, each waiting frame looks at the start file until
 * the matching text opens the gate, an error ends the wait or the time limit is reached; without
 * an id the pilot flies at once. After that, the flown time W and the weapon policy decide the
 * controls. Some cases skip the pilot and call the route functions directly with a time.
 */
#include "drav_core/bounded_vec.h"
#include "drav_server/headless_client/scripted_pilot.h"
#include "fake_datagram_transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace headless_scripted_pilot_test {

namespace {

using namespace drav_server::headless_client;
using drav_gameplay::ControlAxis;
using drav_gameplay::PlayerId;

// The final digit is a letter, which lets StartFileRows make an invalid id by changing nothing but
// its case.
constexpr std::string_view kRunId = "0123456789abcdef0123456789abcdef";

// Content 4 as the host serves the start file: absent, its bytes, or a read error; a line
// longer than the reader's buffer does not fit.
class StartFile final : public drav_host_api::ContentSource {
  public:
    std::expected<bool, drav_host_api::HostContentError> read_content(
        std::uint32_t number, drav_core::BoundedVec<std::uint8_t>& out) noexcept override {
        // Counted before any check, so a request for another content number or one that ends in an
        // error counts too.
        ++reads;
        if (number != kStartFileContent) return false;
        // A set error wins over text, so a row can script a failed read without clearing the text
        // first. Neither being set means the file is absent, which is reported as false and not as
        // an error.
        if (error) return std::unexpected(*error);
        if (!text) return false;
        // The resize has to succeed before the copy, because memcpy writes text->size() bytes into
        // out. When it fails, the caller gets a capacity error and no bytes are copied.
        if (!out.try_resize(text->size()))
            return std::unexpected(
                drav_host_api::HostContentError::capacity_exceeded(out.capacity(), text->size()));
        std::memcpy(out.data(), text->data(), text->size());
        return true;
    }
    std::optional<std::string> text;
    std::optional<drav_host_api::HostContentError> error;
    int reads = 0;
};

// Keeps one log and one start file together for a pilot, so successive frames see the same file
// and add to the same log. Tests change file between frames to script what the host serves.
struct Pilot {
    drav_lan_test::RecordingLogSink log;
    StartFile file;

    // Creation already logs the armed line, so message 0 in every test that uses this helper is
    // that line and later messages start at index 1.
    ScriptedPilot make(std::optional<std::string> id, WeaponPolicy policy, std::uint32_t seed = 0) {
        auto pilot = ScriptedPilot::try_new(log, ScriptedPilotConfig{std::move(id), seed, policy});
        EXPECT_TRUE(pilot);
        return std::move(*pilot);
    }
    // Passes local player 0 and peer 1. A test that needs other ids, such as the target check,
    // calls advance itself.
    std::expected<PilotControls, ScriptedPilotError> frame(ScriptedPilot& pilot,
                                                           float seconds = 1.0f / 60.0f) {
        return pilot.advance(log, file, seconds, PlayerId{0}, PlayerId{1});
    }
    // The exact text that opens the gate for kRunId: a 28-character prefix followed by the 32
    // digits of the id.
    std::string start_text() const { return "drav-network-pilot-start-v1:" + std::string(kRunId); }
};

// Compares the whole line, so renaming, adding or reordering a key fails here. The pilot itself is
// discarded because the line is written during creation.
TEST(ScriptedPilot, TheArmedLineNamesEveryKeyInOrder) {
    Pilot p;
    (void)p.make(std::string(kRunId), WeaponPolicy::NetworkBeamContact, 24);
    ASSERT_EQ(p.log.messages().size(), 1u);
    EXPECT_EQ(p.log.messages()[0],
              "[headless-scripted-pilot-v1] phase=armed enabled=1 "
              "route=bounded-pulse-station-keeping-v5 weapon_policy=network-beam-contact "
              "start_gate=1 started=0 start_id=0123456789abcdef0123456789abcdef "
              "waiting_samples=0 waiting_elapsed_ms=0 seed=24 samples=0 elapsed_ms=0 "
              "phase_changes=0 route_cycles=0 forward_samples=0 yaw_left_samples=0 "
              "yaw_right_samples=0 strafe_left_samples=0 strafe_right_samples=0 "
              "thrust_samples=0 boost_samples=0 boost_pulses=0 primary_samples=0 "
              "deployable_samples=0 deployable_acknowledged=0 deployable_id=0");
}

// A log failure during creation is returned as a LogWrite error instead of a pilot, so no pilot
// runs without its armed line.
TEST(ScriptedPilot, ARefusedArmedLineMakesNoPilot) {
    Pilot p;
    p.log.fail_with(drav_host_api::HostLogError::host_rejected(-1));
    const auto pilot = ScriptedPilot::try_new(p.log, {std::nullopt, 0, WeaponPolicy::MovementOnly});
    ASSERT_FALSE(pilot);
    EXPECT_EQ(pilot.error().kind, ScriptedPilotError::Kind::LogWrite);
}

TEST(ScriptedPilot, AStartFileWrittenAfterThreeFramesOpensTheGateOnTheFourth) {
    Pilot p;
    auto pilot = p.make(std::string(kRunId), WeaponPolicy::MovementOnly);
    for (int i = 0; i < 3; ++i) {
        const auto controls = p.frame(pilot);
        ASSERT_TRUE(controls);
        // While the gate is shut a frame succeeds with neutral flight controls; waiting is not an
        // error.
        EXPECT_EQ(controls->flight, drav_gameplay::ShipFlightControl{});
        EXPECT_FALSE(pilot.started());
    }
    // Blanks before the text and the line feed after it must be ignored, otherwise this frame
    // would fail with a StartFile error.
    p.file.text = "  \t" + p.start_text() + "\n";
    const auto controls = p.frame(pilot);
    ASSERT_TRUE(controls);
    EXPECT_TRUE(pilot.started());
    // The opening call already flies: forward, thrust and boost before 0.5 s.
    EXPECT_EQ(controls->flight.forward, ControlAxis::Positive);
    EXPECT_TRUE(controls->flight.boost);
    const auto lines = p.log.messages();
    // The three lines are armed, observation-start and started, in that order.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1],
              "[network-pilot-health-v1] phase=observation-start start_id=" + std::string(kRunId));
    EXPECT_NE(lines[2].find("phase=started "), std::string::npos);
    EXPECT_NE(lines[2].find(" started=1 "), std::string::npos);
    // The frame that opens the gate counts as a waiting sample too: four frames of 1/60 s are
    // 66.67 ms, cut to 66.
    EXPECT_NE(lines[2].find(" waiting_samples=4 waiting_elapsed_ms=66 "), std::string::npos);
    EXPECT_NE(lines[2].find(" samples=0 "), std::string::npos);
    EXPECT_NE(lines[2].find(" forward_samples=0 "), std::string::npos);
    // The started line is written before the opening call's sample; that sample counts.
    EXPECT_NE(pilot.telemetry_line("x").find(" samples=1 elapsed_ms=16 "), std::string::npos);
}

// Separates three outcomes for one waiting frame: still waiting, open, or failed. Absent, empty
// and blank files keep the pilot waiting, but any other text that is not the expected line is an
// error at once. A partly written file therefore fails instead of being retried, so whoever writes
// it must make the full text appear in one step.
TEST(ScriptedPilot, StartFileRows) {
    struct Row {
        const char* name;
        std::optional<std::string> text;
        bool read_error;
        std::optional<ScriptedPilotError::Kind> error;  // none: keeps waiting or opens
        // False together with no error means that the pilot is still waiting.
        bool opens;
    };
    const std::string good = "drav-network-pilot-start-v1:" + std::string(kRunId);
    std::string upper = good;
    // The id ends in f, so this differs from the good text in case alone and shows that upper-case
    // digits are refused.
    upper.back() = 'F';
    const std::vector<Row> rows{
        {"absent", std::nullopt, false, std::nullopt, false},
        {"empty", std::string(), false, std::nullopt, false},
        {"blank", std::string(" \n"), false, std::nullopt, false},
        {"padded with blanks and a line feed", "   " + good + "\n", false, std::nullopt, true},
        {"padded with a no-break space", "\xc2\xa0" + good + "\xe3\x80\x80", false, std::nullopt,
         true},
        {"upper-case digit", upper, false, ScriptedPilotError::Kind::StartFile, false},
        {"another id", "drav-network-pilot-start-v1:" + std::string(32, 'a'), false,
         ScriptedPilotError::Kind::StartFile, false},
        {"partly written", good.substr(0, 40), false, ScriptedPilotError::Kind::StartFile, false},
        {"not UTF-8", std::string("\xff") + good, false, ScriptedPilotError::Kind::StartFile,
         false},
        {"a 256-byte line", good + std::string(256 - good.size(), 'x'), false,
         ScriptedPilotError::Kind::StartFile, false},
        {"read error", std::nullopt, true, ScriptedPilotError::Kind::StartFile, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new pilot and file for each row, since an opened gate or a scripted error would
        // otherwise carry over into the next row.
        Pilot p;
        auto pilot = p.make(std::string(kRunId), WeaponPolicy::NetworkBeamContact);
        p.file.text = row.text;
        if (row.read_error) p.file.error = drav_host_api::HostContentError::host_rejected(5);
        const auto controls = p.frame(pilot);
        if (row.error) {
            ASSERT_FALSE(controls);
            EXPECT_EQ(controls.error().kind, *row.error);
        } else {
            ASSERT_TRUE(controls);
        }
        // Checked after failures as well: an error must leave the gate shut.
        EXPECT_EQ(pilot.started(), row.opens);
    }
}

TEST(ScriptedPilot, TheGateStaysShutAtMost120Seconds) {
    Pilot p;
    auto pilot = p.make(std::string(kRunId), WeaponPolicy::NetworkBeamContact);
    // 119.5 s of waiting, then the frame that reaches 120 s fails; the one before still waits.
    ASSERT_TRUE(p.frame(pilot, 119.5f));
    // The chosen times are exact in binary, so the sum is 119.75 s here and exactly 120 s after
    // the next frame, with no rounding to blur the limit. Reaching 120 s is already too late.
    ASSERT_TRUE(p.frame(pilot, 0.25f));
    const auto late = p.frame(pilot, 0.25f);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, ScriptedPilotError::Kind::StartTimeout);
    // A start file found in the frame that reaches the limit still opens the gate.
    Pilot q;
    auto opened = q.make(std::string(kRunId), WeaponPolicy::NetworkBeamContact);
    ASSERT_TRUE(q.frame(opened, 119.75f));
    q.file.text = q.start_text();
    // This frame also brings the wait to 120 s, yet it succeeds, so the start file has to be
    // looked at before the time limit is applied.
    ASSERT_TRUE(q.frame(opened, 0.25f));
    EXPECT_TRUE(opened.started());
}

// With no id there is nothing to wait for: the start file is not read even once, and neither the
// observation-start nor the started line follows the armed line.
TEST(ScriptedPilot, WithoutAStartIdItFliesAtOnceAndWritesNoHealthLine) {
    Pilot p;
    auto pilot = p.make(std::nullopt, WeaponPolicy::MovementOnly);
    EXPECT_TRUE(pilot.started());
    ASSERT_TRUE(p.frame(pilot));
    EXPECT_EQ(p.file.reads, 0);
    ASSERT_EQ(p.log.messages().size(), 1u);
    EXPECT_NE(p.log.messages()[0].find("start_gate=0 started=1 start_id=none"), std::string::npos);
}

TEST(ScriptedPilot, RouteStepsAndTheSeedSwap) {
    struct Row {
        double w;
        std::int8_t step;
        PilotFlags flags;  // seed 0, "periodic-primary-fire-only"
    };
    // Starts from cleared flags and applies each setter in turn through a fold over the comma
    // operator, so a row lists just the flags that are set.
    auto f = [](auto... setters) {
        PilotFlags flags;
        (setters(flags), ...);
        return flags;
    };
    auto forward = [](PilotFlags& x) { x.forward = true; };
    auto thrust = [](PilotFlags& x) { x.thrust = true; };
    auto boost = [](PilotFlags& x) { x.boost = true; };
    auto yl = [](PilotFlags& x) { x.yaw_left = true; };
    auto yr = [](PilotFlags& x) { x.yaw_right = true; };
    auto sl = [](PilotFlags& x) { x.strafe_left = true; };
    auto sr = [](PilotFlags& x) { x.strafe_right = true; };
    auto fire = [](PilotFlags& x) { x.primary_fire = true; };
    const std::vector<Row> rows{
        {0.0, -2, f(forward, thrust, boost)},
        {0.49, -2, f(forward, thrust, boost)},
        {0.5, -1, {}},
        {1.99, -1, {}},
        {2.0, 0, f(yl)},
        {2.25, 1, f(yr)},
        {2.5, 2, f(yr)},
        {2.75, 3, f(yl)},
        {3.0, 4, f(sl, thrust)},
        {3.25, 5, f(sr)},
        {3.5, 6, f(sr, fire)},
        {3.75, 7, f(sl)},
        {4.0, 0, f(yl)},
        {1e300, 7, f(sl)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.w);
        EXPECT_EQ(route_step(row.w), row.step);
        EXPECT_EQ(pilot_flags(WeaponPolicy::PeriodicPrimaryFireOnly, 0, row.w), row.flags);
        PilotFlags swapped = row.flags;
        // Seed 3 mirrors the route: left and right change places for yaw and strafe, while
        // forward, thrust, boost and fire must stay as they are.
        std::swap(swapped.yaw_left, swapped.yaw_right);
        std::swap(swapped.strafe_left, swapped.strafe_right);
        EXPECT_EQ(pilot_flags(WeaponPolicy::PeriodicPrimaryFireOnly, 3, row.w), swapped);
    }
    // Movement only never fires in the cycle; rotation weapons add fire, pitch, target and
    // guided ordnance, and rest in step 7.
    EXPECT_FALSE(pilot_flags(WeaponPolicy::MovementOnly, 0, 3.5).primary_fire);
    const auto step0 = pilot_flags(WeaponPolicy::RotationWeapons, 0, 2.0);
    EXPECT_TRUE(step0.primary_fire && step0.cannon_pitch && step0.target && step0.yaw_left);
    EXPECT_TRUE(pilot_flags(WeaponPolicy::RotationWeapons, 0, 2.5).guided_ordnance);
    // In step 7 the other policies strafe left, but rotation weapons clear every flag, the strafe
    // included.
    EXPECT_EQ(pilot_flags(WeaponPolicy::RotationWeapons, 0, 3.75), PilotFlags{});
    EXPECT_EQ(pilot_flags(WeaponPolicy::RotationWeapons, 0, 1.0), PilotFlags{});
}

// Follows one beam cycle by sampling frames well inside each stage: plasma at 0.41 s, shield beam
// at 0.56 s, still silent at 0.81 s, firing at 0.96 s and 2.06 s, released at 2.16 s. The exact
// switching times are not pinned, so a small shift in them can pass.
TEST(ScriptedPilot, TheBeamContactPolicySwitchesOnceFiresAndReleasesOnce) {
    Pilot p;
    auto pilot = p.make(std::nullopt, WeaponPolicy::NetworkBeamContact, 24);
    std::vector<PilotControls> frames;
    for (int i = 0; i < 240; ++i) {
        const auto controls = p.frame(pilot, 0.01f);
        ASSERT_TRUE(controls);
        frames.push_back(*controls);
    }
    // Frame n ends at W = (n + 1) / 100 s.
    EXPECT_EQ(frames[40].weapons.primary_weapon, drav_gameplay::PrimaryWeaponMode::Plasma);
    EXPECT_EQ(frames[55].weapons.primary_weapon, drav_gameplay::PrimaryWeaponMode::ShieldBeam);
    EXPECT_FALSE(frames[80].weapons.primary_fire);
    EXPECT_TRUE(frames[95].weapons.primary_fire);
    EXPECT_TRUE(frames[205].weapons.primary_fire);
    EXPECT_FALSE(frames[215].weapons.primary_fire);
    EXPECT_EQ(frames[215].weapons.primary_weapon, drav_gameplay::PrimaryWeaponMode::ShieldBeam);
    // The counter stays 0 while the beam still fires and has moved to 1 by the last frame, after
    // the release. It must not go on rising while the trigger stays released.
    EXPECT_EQ(frames[205].control_counter, 0);
    EXPECT_EQ(frames[239].control_counter, 1);
    for (const auto& frame : frames)
        EXPECT_EQ(frame.flight, drav_gameplay::ShipFlightControl{}) << "the beam pilot never moves";
    const std::string line = pilot.telemetry_line("probe");
    // 2399 and not 2400, because 0.01f lies slightly below 0.01 and the summed time is cut to
    // whole milliseconds.
    EXPECT_NE(line.find(" samples=240 elapsed_ms=2399 "), std::string::npos) << line;
    // Steps 0 (from 2.0 s) and 1 (from 2.25 s): one phase change.
    EXPECT_NE(line.find(" phase_changes=1 route_cycles=0 "), std::string::npos) << line;
}

// Sixteen frames cover the opening, the pause, one full cycle and the first step of the next. The
// steps run 0 to 7 and back to 0, which makes eight phase changes and one route cycle. Yaw left is
// counted at W = 2.0, 2.75 and 4.0, hence 3; thrust at 0.25 and 3.0, hence 2.
TEST(ScriptedPilot, CountersAndTheTargetEdge) {
    Pilot p;
    auto pilot = p.make(std::nullopt, WeaponPolicy::RotationWeapons);
    // 0.25 s frames: W = 0.25, 0.5, ..., 4.0.
    std::vector<PilotControls> frames;
    for (int i = 0; i < 16; ++i) {
        const auto controls = pilot.advance(p.log, p.file, 0.25f, PlayerId{3}, PlayerId{1});
        ASSERT_TRUE(controls);
        frames.push_back(*controls);
    }
    // Step 0 at W = 2.0 and 4.0 targets player 0, the local id not being below the peer's.
    ASSERT_TRUE(frames[7].target_player);
    EXPECT_EQ(*frames[7].target_player, PlayerId{0});
    EXPECT_EQ(frames[7].weapons.cannon_pitch.permille, 500);
    EXPECT_EQ(frames[14].weapons.cannon_pitch.permille, 0) << "step 7 rests";
    EXPECT_EQ(frames[15].control_counter, 0) << "rotation weapons count no release";
    const std::string line = pilot.telemetry_line("probe");
    EXPECT_NE(line.find(" samples=16 elapsed_ms=4000 phase_changes=8 route_cycles=1 "
                        "forward_samples=1 yaw_left_samples=3 yaw_right_samples=2 "
                        "strafe_left_samples=1 strafe_right_samples=2 thrust_samples=2 "
                        "boost_samples=1 boost_pulses=1 primary_samples=9 "),
              std::string::npos)
        << line;
}

// Both frames still count as samples, but neither moves the clock. A NaN that was added once would
// make every later sum NaN, and a negative time would run the route backwards.
TEST(ScriptedPilot, NegativeAndNanFrameTimesCountAsZero) {
    Pilot p;
    auto pilot = p.make(std::nullopt, WeaponPolicy::MovementOnly);
    ASSERT_TRUE(p.frame(pilot, -1.0f));
    ASSERT_TRUE(p.frame(pilot, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_NE(pilot.telemetry_line("probe").find(" samples=2 elapsed_ms=0 "), std::string::npos);
}

}  // namespace

}  // namespace headless_scripted_pilot_test
