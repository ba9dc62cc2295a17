// Differential tests against the independent single-precision oracle in
// tools/oracles/f32_kernels.py: the same scripted inputs, bit traces compared step by step.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "drav_simulation/decoy_flare.h"
#include "drav_simulation/fixed_step.h"
#include "drav_simulation/hover_suspension.h"
#include "drav_simulation/plasma_projectile.h"
#include "drav_simulation/ship_flight.h"
#include "drav_test/python.h"
#include "kernel_test_support.h"

namespace drav_simulation {
namespace oracle_trace_test {

namespace {

using drav_gameplay::ControlAxis;
using drav_kernel_tests::bits;
using drav_kernel_tests::from_bits;
using drav_kernel_tests::hex;

// A fixed integer hash for scripted variety (no random state).
std::uint32_t mix(std::uint32_t x) {
    // Each xorshift and each multiplication by an odd constant can be undone modulo 2^32, so
    // different inputs give different outputs. The unsigned arithmetic wraps by definition, which
    // keeps the scripts the same on every platform. Changing a constant here rewrites the hashed
    // parts of both the flight and the hover script.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Blank lines are dropped, so a trailing newline in the oracle's output does not add a line to the
// count that is compared later.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// A present value becomes its eight hex digits, which can't be confused with "none". Printing bits
// instead of decimals keeps 0.0 and -0.0 apart and lets NaNs be compared as text.
std::string opt_hex(std::optional<float> value) {
    return value ? hex(*value) : "none";
}

// Runs the oracle and compares its trace with ours line by line.
void expect_same_trace(const std::string& mode, const std::string& script,
                       const std::vector<std::string>& ours) {
    // The whole script goes to the oracle in one run, on its standard input. Callers therefore
    // finish both the script text and their own trace before they call this.
    const auto result = drav_test::run_python("f32_kernels.py", {mode}, script);
    // ASSERT in this helper returns from the helper alone, not from the test that called it. The
    // tests make this call their last statement, so nothing runs on after a failed oracle run.
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> oracle = split_lines(result.out);
    // This also guards the indexing below: the loop runs over ours.size() and reads oracle at the
    // same index.
    ASSERT_EQ(oracle.size(), ours.size()) << mode;
    int mismatches = 0;
    // Reporting stops after five mismatches. The state carries over from step to step, so one
    // wrong result can spoil the lines after it, and the first reported step is the one to look
    // at.
    for (std::size_t i = 0; i < ours.size() && mismatches < 5; ++i) {
        if (oracle[i] != ours[i]) {
            ++mismatches;
            ADD_FAILURE() << mode << " step " << i << "\n  oracle: " << oracle[i]
                          << "\n  kernel: " << ours[i];
        }
    }
}

// The flight script stores an axis as -1, 0 or 1, which is what its "digit - 1" expressions yield.
ControlAxis axis(int value) {
    return drav_gameplay::control_axis_from_sign(value);
}

TEST(OracleTrace, FlightStepsMatchBitForBit) {
    const std::uint32_t energies[] = {0, 999, 20000, 34333, 34334, 100000};
    struct Line {
        int boost, forward, strafe, yaw;
        std::uint32_t energy;
    };
    // The sweep reads combo as mixed-radix digits, 2 * 3 * 3 * 3 = 54 values, with boost as the
    // fastest digit. Combo 23 gives boost 1, forward 11 % 3 - 1 = 1, strafe 3 % 3 - 1 = -1 and yaw
    // 1 - 1 = 0. Six energy levels make 324 lines.
    std::vector<Line> script;
    // Every input combination at every energy level, from a state that keeps evolving.
    for (std::uint32_t energy : energies)
        for (int combo = 0; combo < 54; ++combo)
            script.push_back(
                {combo % 2, combo / 2 % 3 - 1, combo / 6 % 3 - 1, combo / 18 - 1, energy});
    // Then long stretches of one energy with the boost pressed in bursts, so that boosts start,
    // run their full length, end, re-arm and get cut by an empty step.
    const std::uint32_t weighted[] = {100000, 100000, 34334, 34333, 20000, 999, 0, 100000};
    // The script's own size is the step index, so this part starts at i = 324 and fills up to
    // exactly 2000 lines.
    while (script.size() < 2000) {
        const auto i = static_cast<std::uint32_t>(script.size());
        // Dividing i by 97 holds one energy for up to 97 steps; the first stretch runs from 324 to
        // 387, where i / 97 is 3. The table lists 100000 three times out of eight to make it more
        // frequent.
        const std::uint32_t energy = weighted[mix(i / 97 + 11) % 8];
        const std::uint32_t h = mix(i * 3 + 1);
        // Boost depends on i / 5, so it stays pressed or released for blocks of five steps and is
        // pressed when the two low hash bits are zero, about one block in four. The three axes are
        // base-3 digits of h and can change on each step.
        script.push_back({(mix(i / 5) & 3) == 0 ? 1 : 0, static_cast<int>(h % 3) - 1,
                          static_cast<int>(h / 3 % 3) - 1, static_cast<int>(h / 9 % 3) - 1,
                          energy});
    }

    std::string stdin_text;
    std::vector<std::string> ours;
    // One state runs through the whole script, so each line depends on the ones before it.
    // Inserting or reordering script lines changes the later results as well.
    ShipFlightState state{};
    int boosts_started = 0;
    int boosts_ended = 0;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const Line& l = script[i];
        stdin_text +=
            fmt::format("{} {} {} {} {}\n", l.boost, l.forward, l.strafe, l.yaw, l.energy);
        const auto step = state.step(
            ShipFlightInput{l.boost != 0, axis(l.forward), axis(l.strafe), axis(l.yaw)}, l.energy);
        // A refused step is part of the trace: its kind and field name must agree with the oracle.
        // The loop then goes on with the same state, so a difference in what a failed step leaves
        // behind can show up in later lines.
        if (!step) {
            ours.push_back(fmt::format("{} error {} {}", i,
                                       step.error().kind == SimulationInputError::Kind::NonFinite
                                           ? "NonFinite"
                                           : "OutOfRange",
                                       step.error().name));
            continue;
        }
        // The comparisons add 0 or 1. A start is counted on a step that spent energy, an end on a
        // step that reports its motion as not advanced.
        boosts_started += step->energy_spent_milli != 0;
        boosts_ended += !step->motion_advanced;
        // The {:d} format prints the bools as 0 and 1; fmt would otherwise write true and false.
        ours.push_back(fmt::format(
            "{} {} {} {} {} {} {} {:d} {:d} {} {:d}", i, hex(state.local_lateral_velocity),
            hex(state.local_forward_velocity), hex(state.yaw_degrees),
            hex(state.yaw_velocity_degrees_per_second), hex(state.boost_elapsed_seconds),
            hex(state.post_boost_velocity), state.boost_active, state.boost_input_armed,
            step->energy_spent_milli, step->motion_advanced));
    }
    // The script must exercise the boost paths for the comparison to mean something.
    EXPECT_GE(boosts_started, 5);
    // Both counts use EXPECT, so the traces are still compared when a count falls short.
    EXPECT_GE(boosts_ended, 2);
    expect_same_trace("flight", stdin_text, ours);
}

TEST(OracleTrace, HoverSequenceMatchesBitForBit) {
    struct Line {
        // An empty top means that there is no support below on that step.
        std::optional<float> top;
        bool lift;
        float speed;
        float dt;
    };
    const float dt = kFixedStepSeconds;
    std::vector<Line> script;
    // The step length defaults to the fixed step; the zero and 1/30 second entries pass their own.
    auto repeat = [&](int count, std::optional<float> top, bool lift, float speed,
                      float step = kFixedStepSeconds) {
        for (int i = 0; i < count; ++i)
            script.push_back({top, lift, speed, step});
    };
    repeat(90, 0.0f, false, 0.0f);   // settle from above
    repeat(30, 0.0f, true, 0.0f);    // manual lift up to its limit
    repeat(30, 0.0f, false, 10.0f);  // lift released
    repeat(20, 1.0f, false, 60.0f);  // a rise of 1.0 only accumulates
    repeat(60, 2.5f, false, 60.0f);  // a rise of 1.5 at speed 60 launches, then lands
    repeat(1, 4.0f, false, 60.0f);   // launches again, and the support rises 5 under the flight:
    repeat(40, 9.0f, false, 60.0f);  // held at its floor until it lands
    repeat(5, 2.5f, true, 20.0f);
    repeat(40, std::nullopt, false, 30.0f);  // free fall without support
    repeat(60, 0.0f, false, 30.0f);          // support returns lower
    repeat(3, 0.4999f, false, 50.0f);
    repeat(40, 12.4999f, false, 100.0f);  // a rise of exactly 12 at speed: launch
    repeat(10, 12.4999f, false, 100.0f);
    repeat(1, 14.0f, false, 80.0f);  // launch, then lose the support in the air
    repeat(20, std::nullopt, true, 80.0f);
    repeat(50, 3.0f, false, 80.0f);
    repeat(10, 3.0f, false, 0.0f, 0.0f);  // zero step
    repeat(10, 3.0f, true, 0.0f, 1.0f / 30.0f);
    // A hashed tail of small and large rises, lift, speed and missing support.
    for (std::uint32_t i = 0; i < 400; ++i) {
        // One hash supplies all the fields of a group through different shifts, so the tail is
        // varied but repeatable.
        const std::uint32_t h = mix(i + 1000);
        // h % 97 runs from 0 to 96, so tops lie between -2.0 and 10.0 in steps of 0.125, which
        // floats hold exactly; a remainder of 20 gives 0.5. The explicit optional gives both arms
        // of the conditional a common type with nullopt.
        const std::optional<float> top =
            h % 11 == 0 ? std::nullopt
                        : std::optional<float>(static_cast<float>(h % 97) * 0.125f - 2.0f);
        script.push_back({top, (h >> 8) % 3 == 0, static_cast<float>((h >> 12) % 130), dt});
        // Zero to five extra copies of the same line follow, so some inputs last one step and
        // others up to six.
        for (std::uint32_t k = 0; k < (h >> 20) % 6; ++k)
            script.push_back({top, (h >> 8) % 3 == 0, static_cast<float>((h >> 12) % 130), dt});
    }

    // Position and velocity live outside the suspension state. The loop passes them in and stores
    // the returned values for the next step.
    float y = 10.0f;
    float v = 0.0f;
    // The first input line holds the starting position and velocity. It is not a step and adds no
    // line to our trace.
    std::string stdin_text = fmt::format("{} {}\n", hex(y), hex(v));
    std::vector<std::string> ours;
    HoverSuspensionState state{};
    std::uint32_t launches_seen = 0;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const Line& l = script[i];
        stdin_text +=
            fmt::format("{} {:d} {} {}\n", opt_hex(l.top), l.lift, hex(l.speed), hex(l.dt));
        const auto step = state.step(y, v, l.top, l.lift, l.speed, l.dt);
        // The hover trace has no form for an error, so a refused step ends the test here. The
        // message is evaluated on failure alone, when error() is there to read.
        ASSERT_TRUE(step.has_value()) << i << ": " << step.error().message();
        y = step->position_y;
        v = step->vertical_velocity;
        // The state keeps the running count, so this is overwritten, not summed, and ends as the
        // value after the last step.
        launches_seen = state.surface_launch_count;
        ours.push_back(fmt::format(
            "{} {} {} {} {} {} {} {} {} {:d} {} {} {} {} {}", i, opt_hex(step->hover_target_y),
            opt_hex(step->support_top), hex(y), hex(v), hex(state.manual_lift_offset),
            state.glidable_support_step_count, hex(state.last_glidable_support_rise),
            state.surface_launch_count, state.surface_airborne, opt_hex(state.retained_support_top),
            hex(state.surface_airborne_elapsed), hex(state.surface_airborne_ceiling_y),
            hex(state.accumulated_rising_support), hex(state.support_rise_memory_remaining)));
    }
    EXPECT_GE(launches_seen, 3u);
    expect_same_trace("hover", stdin_text, ours);
}

TEST(OracleTrace, FlarePlansAndSamplesMatchBitForBit) {
    struct Plan {
        Float3 origin;
        float hx, hz, side;
        DecoyFlareTiming timing;
        std::uint32_t rate;
        float base;
    };
    const DecoyFlareTiming built_in{120, 12, 30, 32, 8};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Refused plans belong to the comparison too: each one still sends its plan line and must
    // produce the same error kind and name as the oracle.
    const Plan plans[] = {
        {{0, 0, 0}, 0.0f, 1.0f, 1.0f, built_in, 30, 24.0f},
        {{100.5f, -20.25f, 3000.125f}, 0.6f, -0.8f, -1.0f, built_in, 30, 24.0f},
        {{-512.0f, 7.0f, 33.3f}, 3.0f, 4.0f, 1.0f, {90, 7, 20, 45, 3}, 60, 17.5f},
        {{1.0f, 2.0f, 3.0f}, -0.001f, 0.0003f, -1.0f, {240, 13, 60, 50, 0}, 30, 30.0f},
        {{0, 0, 0}, 0.0f, 0.0f, 1.0f, built_in, 30, 24.0f},               // heading refused
        {{0, 0, 0}, 1.0f, 0.0f, 0.5f, built_in, 30, 24.0f},               // side refused
        {{0, 0, 0}, 1.0f, 0.0f, 1.0f, {120, 12, 108, 32, 8}, 30, 24.0f},  // fade too long
        {{0, 0, 0}, 1.0f, 0.0f, 1.0f, built_in, 30, 40.0f},               // clearance too far
        {{0, 0, 0}, nan, 0.0f, 1.0f, built_in, 30, 24.0f},
        {{inf, 0, 0}, 1.0f, 0.0f, 1.0f, built_in, 30, 24.0f},  // start not finite
    };
    // With the built-in timing at 30 ticks per second, 12, 120 - 30 = 90 and 120 ticks fall at
    // 0.4, 3.0 and 4.0 seconds, and the table samples on and next to each. The remaining values
    // include a negative time, a huge one and non-finite ones.
    const float times[] = {-1.0f, 0.0f,  0.001f, 0.05f,   0.1f, 0.2f,  0.2333f, 0.35f,
                           0.4f,  0.41f, 1.0f,   2.9999f, 3.0f, 3.25f, 3.5f,    3.99f,
                           4.0f,  5.0f,  nan,    inf,     -inf, 1e30f};

    std::string stdin_text;
    std::vector<std::string> ours;
    // Plans and samples share one counter, so each request must advance it exactly once or all
    // later lines stop matching.
    int line = 0;
    for (const Plan& p : plans) {
        stdin_text +=
            fmt::format("plan {} {} {} {} {} {} {} {} {} {} {} {} {}\n", hex(p.origin.x),
                        hex(p.origin.y), hex(p.origin.z), hex(p.hx), hex(p.hz), hex(p.side),
                        p.timing.lifetime_ticks, p.timing.rise_ticks, p.timing.fade_ticks,
                        p.timing.rise_height, p.timing.clearance_margin, p.rate, hex(p.base));
        const auto plan =
            DecoyFlareFlightPlan::try_new(p.origin, p.hx, p.hz, p.side, p.timing, p.rate, p.base);
        // A refused plan sends no sample requests, since there is no plan to sample. Its error
        // line is its whole output.
        if (!plan) {
            ours.push_back(fmt::format("{} error {} {}", line++,
                                       plan.error().kind == SimulationInputError::Kind::NonFinite
                                           ? "NonFinite"
                                           : "OutOfRange",
                                       plan.error().name));
            continue;
        }
        auto v3 = [](Float3 v) { return fmt::format("{} {} {}", hex(v.x), hex(v.y), hex(v.z)); };
        ours.push_back(fmt::format("{} plan {} {} {} {} {} {} {}", line++, v3(plan->origin),
                                   v3(plan->start), v3(plan->end), hex(plan->rise_seconds),
                                   hex(plan->lifetime_seconds), hex(plan->fade_seconds),
                                   hex(plan->diversion_clearance)));
        std::vector<float> sample_times(std::begin(times), std::end(times));
        // k takes 35 values, 1, 8 and so on up to 239. With the 22 table entries, each accepted
        // plan is sampled 57 times.
        for (int k = 1; k <= 240; k += 7)
            sample_times.push_back(static_cast<float>(k) * kFixedStepSeconds);
        for (float t : sample_times) {
            stdin_text += fmt::format("sample {}\n", hex(t));
            const DecoyFlareSample s = plan->sample(t);
            ours.push_back(fmt::format("{} sample {} {} {}", line++, v3(s.position), v3(s.velocity),
                                       hex(s.intensity)));
        }
    }
    expect_same_trace("flare", stdin_text, ours);
}

TEST(OracleTrace, PlasmaPoolMatchesBitForBit) {
    // All launches share this shot. It is not written into the script text, so a different energy
    // here would not reach the oracle.
    const PlasmaChargeShot shot = *plasma_shot_for_energy_milli(1000);
    PlasmaProjectilePool pool;
    std::string stdin_text;
    std::vector<std::string> ours;
    int line = 0;
    auto v3 = [](Float3 v) { return fmt::format("{} {} {}", hex(v.x), hex(v.y), hex(v.z)); };
    auto snapshot_text = [&](const PlasmaProjectileSnapshot& s) {
        return fmt::format("{} {} {} {} {} {} {}", s.id.value(), v3(s.origin), v3(s.position),
                           v3(s.direction), v3(s.velocity), hex(s.travel_distance),
                           hex(s.launch_progress));
    };
    // Each of these lambdas appends one request to the script and one line to our trace, which
    // keeps the two in step. The value() calls require valid vectors and a valid spec, while a
    // launch that the pool turns down is recorded as "launch none".
    auto launch = [&](Float3 origin, Float3 direction, Float3 inherited) {
        stdin_text += fmt::format("launch {} {} {}\n", v3(origin), v3(direction), v3(inherited));
        auto vec = [](Float3 v) { return ProjectileVector3::try_new(v.x, v.y, v.z).value(); };
        const auto spec =
            PlasmaProjectileSpec::try_new(drav_gameplay::PlayerId{3}, drav_gameplay::Team::B,
                                          vec(origin), vec(direction), vec(inherited), shot);
        // The pool is changed before the line is formatted, so live_count() already includes the
        // new projectile. The advance and retire lambdas keep the same order.
        const auto id = pool.launch(spec.value());
        ours.push_back(
            id ? fmt::format("{} launch {} live {}", line++, id->value(), pool.live_count())
               : fmt::format("{} launch none", line++));
    };
    auto advance = [&](std::uint8_t raw, float dt) {
        const auto id = PlasmaProjectileId::try_new(raw).value();
        // fmt prints a std::uint8_t as a number, where an ostream would write it as a character.
        stdin_text += fmt::format("advance {} {}\n", raw, hex(dt));
        const auto moved = pool.advance_projectile(id, dt);
        if (!moved) {
            ours.push_back(fmt::format("{} advance none", line++));
            return;
        }
        // An expired projectile still comes with a snapshot, so its last position is compared as
        // well as the fact that it ended.
        ours.push_back(
            fmt::format("{} advance {} {} live {}", line++,
                        moved->outcome == PlasmaAdvanceOutcome::Expired ? "expired" : "advanced",
                        snapshot_text(moved->snapshot), pool.live_count()));
    };
    auto retire = [&](std::uint8_t raw) {
        stdin_text += fmt::format("retire {}\n", raw);
        const auto held = pool.retire(PlasmaProjectileId::try_new(raw).value());
        ours.push_back(held ? fmt::format("{} retire {} live {}", line++, snapshot_text(*held),
                                          pool.live_count())
                            : fmt::format("{} retire none", line++));
    };
    auto get = [&](std::uint8_t raw) {
        stdin_text += fmt::format("get {}\n", raw);
        const auto held = pool.projectile(PlasmaProjectileId::try_new(raw).value());
        ours.push_back(held ? fmt::format("{} get {}", line++, snapshot_text(*held))
                            : fmt::format("{} get none", line++));
    };

    // This is about 1 / sqrt(3), so the direction {s, s, s} has unit length.
    const float s = 0.57735026f;
    launch({0, 0, 0}, {0, 0, 1}, {0, 0, 0});
    launch({10.5f, -3.25f, 7.125f}, {s, s, s}, {12.0f, -0.5f, 33.3f});
    launch({-100, 50, 1e4f}, {0.6f, 0.0f, -0.8f}, {-130.0f, 0.0f, 445.46686f});
    launch({1, 2, 3}, {0.1f, 0.2f, 0.3f}, {0, 0, 0});  // not unit: not checked
    const float odd_steps[] = {kFixedStepSeconds,
                               0.0f,
                               -1.0f,
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               0.1f,
                               1.0f / 30.0f};
    // Ticks 8, 17, 26, 35 and 44 take their step from the table at index tick % 7, which is 1, 3,
    // 5, 0 and 2: zero, NaN, 0.1, the normal step and -1. All other ticks use the fixed step.
    for (int tick = 0; tick < 45; ++tick) {
        for (std::uint8_t id = 0; id < 4; ++id)
            advance(id, tick % 9 == 8 ? odd_steps[tick % 7] : kFixedStepSeconds);
        // Both calls come after the tick's advances. From tick 21 on, id 3 is still advanced
        // although it has been retired, which puts that case into the trace.
        if (tick == 5) get(1);
        if (tick == 20) retire(3);
    }
    // No advance or retire comes between these 101 launches, so the pool fills without anything
    // being released. The inherited velocity grows by 0.25 each time, which makes the launches
    // distinguishable.
    for (int i = 0; i < 101; ++i)
        launch({static_cast<float>(i), 1.5f, -2.0f}, {0.0f, 1.0f, 0.0f},
               {0.25f * static_cast<float>(i), 0, 0});
    retire(37);
    get(37);
    // Launching right after id 37 was retired records which id the pool hands out next. The
    // advances below cover ids 30 to 39, so 37 and its neighbours are all checked.
    launch({9, 9, 9}, {1, 0, 0}, {0, 0, 0});
    for (std::uint8_t id = 30; id < 40; ++id)
        advance(id, 0.3f);
    expect_same_trace("plasma", stdin_text, ours);
}

}  // namespace
}  // namespace oracle_trace_test
}  // namespace drav_simulation
