/*
 * Checks the sustained beam and the articulated axis against exact values. The beam tests step a
 * state through pulses, starvation, its natural end and a reset, then try ray contact and drawing
 * sizes on hand-worked cases. The axis tests drive one shared cannon spec towards its limits and
 * feed it bad numbers. Several axis results are compared as bit patterns, so a change in the order
 * of float operations can fail them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drav_simulation/articulated_axis.h"
#include "drav_simulation/fixed_step.h"
#include "drav_simulation/sustained_beam.h"
#include "kernel_test_support.h"

namespace drav_simulation {
namespace beam_axis_test {

namespace {

using drav_kernel_tests::bits;
constexpr float DT = kFixedStepSeconds;
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Input with all three hold conditions true, so only the energy varies between ticks.
SustainedBeamInput held(std::uint32_t energy) {
    return SustainedBeamInput{energy, true, true, true};
}

TEST(SustainedBeam, FirstTick) {
    SustainedBeamState funded{};
    // Progress is 1 * 1000 / 180 = 5, and the countdown is refilled to 6 and lowered to 5 in the
    // same tick.
    EXPECT_EQ(funded.step(held(2500)),
              (SustainedBeamStep{5, 5, kSustainedBeamActive | kSustainedBeamPulseDue}));

    SustainedBeamState starved{};
    const SustainedBeamStep out{0, 0, kSustainedBeamStarved | kSustainedBeamEnded};
    // One unit short of a pulse: the beam ends before its first tick is counted, so progress stays
    // 0.
    EXPECT_EQ(starved.step(held(2499)), out);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(starved.step(held(100000)), out) << "stays starved until a reset";
}

TEST(SustainedBeam, FullLengthBeam) {
    SustainedBeamState state{};
    std::vector<int> pulses;
    // Stops one tick short of the full length, because tick 180 also carries the ended flag and is
    // checked separately.
    for (int tick = 1; tick <= 179; ++tick) {
        // Energy only matters on pulse ticks: between them the beam runs on nothing.
        const std::uint32_t energy = (tick - 1) % 6 == 0 ? 2500 : 0;
        const SustainedBeamStep s = state.step(held(energy));
        EXPECT_TRUE(s.flags & kSustainedBeamActive) << tick;
        EXPECT_FALSE(s.flags & kSustainedBeamEnded) << tick;
        EXPECT_EQ(s.progress_permille, tick * 1000 / 180) << tick;
        if (s.flags & kSustainedBeamPulseDue) pulses.push_back(tick);
    }
    // Zero energy is enough here: the last pulse was on tick 175 and the next would fall on tick
    // 181.
    const SustainedBeamStep last = state.step(held(0));
    EXPECT_EQ(last, (SustainedBeamStep{1000, 0, kSustainedBeamActive | kSustainedBeamEnded}));
    // After the end the active flag is gone, but full progress is still reported.
    EXPECT_EQ(state.step(held(100000)), (SustainedBeamStep{1000, 0, kSustainedBeamEnded}));
    ASSERT_EQ(pulses.size(), 30u);  // 30 pulses, 75,000 milli-units
    for (std::size_t i = 0; i < pulses.size(); ++i)
        EXPECT_EQ(pulses[i], 1 + 6 * static_cast<int>(i));
    // The thirtieth pulse falls on 1 + 6 * 29 = 175.
    EXPECT_EQ(pulses.back(), 175);
}

TEST(SustainedBeam, DuePulseWithoutEnergyStarvesAndAReleaseResets) {
    SustainedBeamState state{};
    // The pulse on tick 1 leaves a countdown of 5, which reaches 0 on tick 6, so the seventh step
    // needs energy again.
    for (int tick = 1; tick <= 6; ++tick)
        state.step(held(tick == 1 ? 2500 : 0));
    const SustainedBeamStep starved = state.step(held(2499));
    // Progress stays at 6 * 1000 / 180 = 33, since the starved step does not count as an active
    // tick.
    EXPECT_EQ(starved, (SustainedBeamStep{33, 0, kSustainedBeamStarved | kSustainedBeamEnded}));

    // Each row clears a different one of the three conditions; one alone must be enough to reset.
    for (const SustainedBeamInput release :
         {SustainedBeamInput{2500, false, true, true}, SustainedBeamInput{2500, true, false, true},
          SustainedBeamInput{2500, true, true, false}}) {
        // Works on a copy so that every row starts from the same starved state.
        SustainedBeamState copy = state;
        EXPECT_EQ(copy.step(release), SustainedBeamStep{});
        EXPECT_EQ(copy, SustainedBeamState{});
        // The fresh state fires at once, exactly like a first tick.
        EXPECT_EQ(copy.step(held(2500)),
                  (SustainedBeamStep{5, 5, kSustainedBeamActive | kSustainedBeamPulseDue}));
    }
}

TEST(SustainedBeam, RayContact) {
    using sustained_beam::beam_ray_sphere_contact_distance;
    const Float3 o{0, 0, 0};
    // The direction has length 2 and is normalised first: t = 10 and q = 0, so contact is 10 - 1 =
    // 9.
    EXPECT_EQ(beam_ray_sphere_contact_distance(o, {0, 0, 2}, {0, 0, 10}, 1, 300), 9.0f);
    // The sphere's centre and its near surface both lie beyond 8.5, so there is no contact.
    EXPECT_FALSE(beam_ray_sphere_contact_distance(o, {0, 0, 2}, {0, 0, 10}, 1, 8.5f).has_value());
    // The maximum distance is inclusive.
    EXPECT_EQ(beam_ray_sphere_contact_distance(o, {0, 0, 2}, {0, 0, 10}, 1, 9.0f), 9.0f);
    // From inside with the centre ahead: 0. Centre behind: none, even from inside.
    EXPECT_EQ(beam_ray_sphere_contact_distance(o, {0, 0, 1}, {0, 0, 0.5f}, 2, 300), 0.0f);
    // Here t = -0.5, which is refused before the radius is looked at.
    EXPECT_FALSE(beam_ray_sphere_contact_distance(o, {0, 0, 1}, {0, 0, -0.5f}, 2, 300).has_value());
    // The centre exactly at the origin counts as ahead (t = 0).
    EXPECT_EQ(beam_ray_sphere_contact_distance(o, {0, 0, 1}, {0, 0, 0}, 2, 300), 0.0f);
    // Squared direction length 1e-7: none.
    const float d = std::sqrt(1e-7f);
    EXPECT_FALSE(beam_ray_sphere_contact_distance(o, {d, 0, 0}, {10, 0, 0}, 1, 300).has_value());
    // A miss to the side, and bad inputs.
    EXPECT_FALSE(beam_ray_sphere_contact_distance(o, {0, 0, 1}, {3, 0, 10}, 1, 300).has_value());
    EXPECT_FALSE(beam_ray_sphere_contact_distance({kNan, 0, 0}, {0, 0, 1}, {0, 0, 10}, 1, 300));
    EXPECT_FALSE(beam_ray_sphere_contact_distance(o, {0, kInf, 1}, {0, 0, 10}, 1, 300));
    EXPECT_FALSE(beam_ray_sphere_contact_distance(o, {0, 0, 1}, {0, 0, 10}, 0, 300));
    // An infinite maximum is refused, not taken as unlimited range.
    EXPECT_FALSE(beam_ray_sphere_contact_distance(o, {0, 0, 1}, {0, 0, 10}, 1, kInf));
    EXPECT_FALSE(beam_ray_sphere_contact_distance(o, {0, 0, 1}, {0, 0, 10}, 1, -5));
    // An oblique hit: contact = t - sqrt(r^2 - q).
    const auto oblique = beam_ray_sphere_contact_distance(o, {0, 0, 1}, {0.6f, 0, 10}, 1, 300);
    ASSERT_TRUE(oblique.has_value());
    // With t = 10 and q = 0.36, the half chord is sqrt(1 - 0.36) = 0.8, so the contact is 9.2. The
    // tolerance allows for float rounding.
    EXPECT_NEAR(*oblique, 10.0f - 0.8f, 1e-5f);
}

TEST(SustainedBeam, PresentationDimensions) {
    using sustained_beam::BeamPresentationDimensions;
    using sustained_beam::sustained_beam_presentation_dimensions;
    struct Row {
        bool active, contact;
        float distance, authoritative, maximum;
        BeamPresentationDimensions expected;
    };
    // An authoritative length that is zero or infinite falls back to the maximum of 300, and a
    // contact at 500 is cut to 300. In the last row the maximum of 0.005 lies below the usual 0.01
    // floor and wins. An inactive beam or an unusable maximum gives zero for both dimensions.
    const Row rows[] = {
        {true, false, 0, 0, 300, {1, 300}},
        {true, true, -0.0f, 0, 300, {1, 0.01f}},
        {true, true, 42, 0, 300, {1, 42}},
        {false, true, 42, 0, 300, {0, 0}},
        {true, false, 0, 120, 300, {1, 120}},
        {true, true, -1, 120, 300, {1, 120}},  // negative distance: the fallback
        {true, true, kNan, 0, 300, {1, 300}},
        {true, true, 500, 0, 300, {1, 300}},
        {true, false, 0, kInf, 300, {1, 300}},
        {true, true, 42, 0, 0, {0, 0}},
        {true, true, 42, 0, kNan, {0, 0}},
        {true, true, 0.001f, 0, 0.005f, {1, 0.005f}},
    };
    for (const Row& row : rows) {
        // The inputs are printed with a failure, because the rows share this one check.
        EXPECT_EQ(sustained_beam_presentation_dimensions(row.active, row.contact, row.distance,
                                                         row.authoritative, row.maximum),
                  row.expected)
            << row.distance << " " << row.authoritative << " " << row.maximum;
    }
}

// Minimum, neutral, maximum and rate, in that order. The value call throws if the spec is refused.
ArticulatedAxisSpec cannon() {
    return ArticulatedAxisSpec::try_new(-0.0873f, 0, 0.1222f, 0.698f).value();
}

TEST(ArticulatedAxis, FullRequestReachesTheLimitInElevenTicks) {
    ArticulatedAxisState state{};
    // The most the angle may move in one tick. The full way to 0.1222 takes about 0.175 seconds at
    // a rate of 0.698.
    const float step = DT * 0.698f;
    for (int tick = 1; tick <= 10; ++tick) {
        const float before = state.angle;
        state.step(1.0f, cannon(), DT);
        // Compared with the angle before the step, since repeated float addition need not equal
        // tick * step.
        EXPECT_EQ(bits(state.angle), bits(before + step)) << tick;
    }
    // The eleventh step is cut short at the upper limit, and further full requests leave the same
    // bits.
    EXPECT_EQ(bits(state.step(1.0f, cannon(), DT)), 0x3DFA43FEu);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bits(state.step(1.0f, cannon(), DT)), 0x3DFA43FEu);
}

TEST(ArticulatedAxis, RequestMapping) {
    ArticulatedAxisState state{};
    for (int i = 0; i < 20; ++i)
        state.step(-0.5f, cannon(), DT);
    // A negative request scales the lower limit: half of -0.0873. Twenty ticks are more than the
    // way there needs, so the angle has settled.
    EXPECT_EQ(bits(state.angle), 0xBD32CA58u);  // -0.04365
    // Pitch requests are in thousandths, so -500 becomes -0.5.
    EXPECT_EQ(cannon_pitch_axis_request(drav_gameplay::CannonPitchRequest{-500}), -0.5f);
    EXPECT_EQ(cannon_pitch_axis_request(drav_gameplay::CannonPitchRequest{1000}), 1.0f);
    // 333 / 1000 has no exact float value, so the bits also pin how the quotient is rounded.
    EXPECT_EQ(bits(cannon_pitch_axis_request(drav_gameplay::CannonPitchRequest{333})),
              bits(333.0f / 1000.0f));

    // A NaN request returns towards neutral, at the limited speed.
    ArticulatedAxisState high{0.1222f};
    high.step(kNan, cannon(), DT);
    EXPECT_EQ(bits(high.angle), bits(0.1222f - DT * 0.698f));
    // Requests beyond +-1 are clamped.
    ArticulatedAxisState far{};
    for (int i = 0; i < 30; ++i)
        far.step(-7.0f, cannon(), DT);
    // A request of -7 acts like -1, so the angle stops exactly at the minimum.
    EXPECT_EQ(far.angle, -0.0873f);
}

TEST(ArticulatedAxis, BadStateAndStep) {
    ArticulatedAxisState lost{kNan};
    // A NaN angle does not carry over into the result; a single step gives 0.
    EXPECT_EQ(lost.step(0.0f, cannon(), DT), 0.0f);
    ArticulatedAxisState beyond{1.0f};
    // The angle starts beyond the maximum, and the NaN time step does not stop it from being
    // brought back to 0.1222.
    EXPECT_EQ(beyond.step(1.0f, cannon(), kNan), 0.1222f) << "a bad step only clamps";
    ArticulatedAxisState still{0.05f};
    // A negative time step must not move the angle, even though the request asks for the other
    // limit.
    EXPECT_EQ(still.step(-1.0f, cannon(), -1.0f), 0.05f);
}

TEST(ArticulatedAxis, SpecRefusals) {
    using E = SimulationInputError;
    // Minimum and neutral may not be equal.
    EXPECT_EQ(ArticulatedAxisSpec::try_new(0, 0, 0.1f, 1).error(),
              E::out_of_range("articulated axis"));
    // Neutral and maximum may not be equal either.
    EXPECT_EQ(ArticulatedAxisSpec::try_new(-0.1f, 0.1f, 0.1f, 1).error(),
              E::out_of_range("articulated axis"));
    // A rate of zero could never move the axis and is refused.
    EXPECT_EQ(ArticulatedAxisSpec::try_new(-0.1f, 0, 0.1f, 0).error(),
              E::out_of_range("articulated axis"));
    EXPECT_EQ(ArticulatedAxisSpec::try_new(-0.1f, 0, kInf, 1).error(),
              E::non_finite("articulated axis"));
    // Both the NaN and the negative rate are invalid; the expected error shows that the finiteness
    // check takes precedence over the range check.
    EXPECT_EQ(ArticulatedAxisSpec::try_new(kNan, 0, 0.1f, -1).error(),
              E::non_finite("articulated axis"));
    const auto ok = ArticulatedAxisSpec::try_new(-0.0873f, 0, 0.1222f, 0.698f).value();
    EXPECT_EQ(ok.minimum(), -0.0873f);
    EXPECT_EQ(ok.rate(), 0.698f);
}

}  // namespace
}  // namespace beam_axis_test
}  // namespace drav_simulation
