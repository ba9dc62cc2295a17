// Pilot routing and the control owner over scripted action snapshots: the release rule after a
// withhold, the flight carry-over, fire suppression and the cancellation revision, cannon pitch,
// axes, toggles and the events byte.

#include "drav_player_input/pilot.h"
#include "drav_player_input/control_owner.h"

#include "drav_gameplay/player_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace pilot_test {

namespace {

using drav_gameplay::ControlAxis;
using drav_gameplay::GuidedPayload;
using drav_gameplay::PrimaryFireCancellationRevision;
using drav_gameplay::PrimaryWeaponMode;
using drav_player_input::ActionSnapshot;
using drav_player_input::DravAction;
using drav_player_input::PilotControlOwner;
using drav_player_input::PilotFire;
using drav_player_input::PilotInputRouter;
using drav_player_input::PilotInputRouterState;
using drav_player_input::RoutedPilotInput;

// Passed as the withhold, 255 means that nothing holds the input back. A routed frame carries the
// same number as its reason.
constexpr std::uint8_t kFly = 255;

// Held actions at value 1, the pressed ones among them marked, and the fire guard's flag.
ActionSnapshot snap(std::initializer_list<DravAction> held,
                    std::initializer_list<DravAction> pressed = {}, bool armed = true) {
    ActionSnapshot s;
    for (const DravAction a : held)
        s[a] = {1.0f, true, false, false};
    // Runs after the held loop, so an action named in both lists ends up pressed. One named only
    // here counts as held too, like a key that went down and stayed down.
    for (const DravAction a : pressed)
        s[a] = {1.0f, true, true, false};
    // A fresh snapshot has fire disarmed, which the router reports as suppressed fire. Tests that
    // are not about the guard therefore need it armed, the default here.
    s.fire_armed = armed;
    return s;
}

// One pilot over a run of frames. The router state and the owner both remember earlier frames, so
// a test that needs a clean start makes a new Pilot.
struct Pilot {
    PilotInputRouterState router;
    PilotControlOwner owner;

    RoutedPilotInput route(const ActionSnapshot& s, std::uint8_t withhold = kFly) {
        return PilotInputRouter::route(router, s, withhold);
    }
    // Routes and applies one frame. Since route() already advances the router state, calling both
    // for the same snapshot would count that frame twice.
    drav_player_input::PilotControlOutput step(const ActionSnapshot& s,
                                               std::uint8_t withhold = kFly) {
        return owner.apply(route(s, withhold));
    }
};

// Reason 6 marks a frame held back by the router itself, because a gameplay action was still down
// when control came back. The ship takes input again after a release, unless the withhold before
// it had reason 1 or 2, which lets held flight actions carry over.
TEST(PilotRouting, HeldGameplayInputMustBeReleasedBeforeTheShipMoves) {
    struct Step {
        std::vector<DravAction> held;
        std::uint8_t withhold;
        std::uint8_t reason;  // 255 routed
        // A throttle of 1 is neutral and 2 is forward. On withheld steps the number is not
        // compared.
        std::uint8_t throttle;
    };
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
    };
    const auto F = DravAction::MoveForward;
    const auto P = DravAction::PrimaryFire;
    // In the fire case, F is down during reason 1 and P joins it at the hand-back, so those frames
    // give 6. Once P is released, F alone passes with throttle 2, because the carry-over outlived
    // the wait. In the spent case, the later withhold with reason 3 grants no new carry-over, so F
    // has to be released first.
    const Sequence sequences[] = {
        {"forward held at the start",
         {{{F}, kFly, 6, 1}, {{F}, kFly, 6, 1}, {{}, kFly, 255, 1}, {{F}, kFly, 255, 2}}},
        {"reason 1 lets held flight carry over",
         {{{}, kFly, 255, 1}, {{F}, 1, 1, 1}, {{F}, kFly, 255, 2}, {{F}, kFly, 255, 2}}},
        {"reason 2 too", {{{}, kFly, 255, 1}, {{F}, 2, 2, 1}, {{F}, kFly, 255, 2}}},
        {"fire held at the hand-back waits for its release; the held throttle carries over",
         {{{}, kFly, 255, 1},
          {{F}, 1, 1, 1},
          {{F, P}, kFly, 6, 1},
          {{F, P}, kFly, 6, 1},
          {{F}, kFly, 255, 2},
          {{F}, kFly, 255, 2}}},
        {"the carry-over is spent once the ship takes the input",
         {{{}, kFly, 255, 1},
          {{F}, 2, 2, 1},
          {{F}, kFly, 255, 2},
          {{F, P}, kFly, 255, 2},
          {{F}, 3, 3, 1},
          {{F}, kFly, 6, 1},
          {{}, kFly, 255, 1}}},
        {"a new withhold without carry-over ends a waiting one",
         {{{}, kFly, 255, 1},
          {{F}, 1, 1, 1},
          {{F, P}, kFly, 6, 1},
          {{F}, 5, 5, 1},
          {{F}, kFly, 6, 1}}},
        {"reason 3 needs a release", {{{}, kFly, 255, 1}, {{F}, 3, 3, 1}, {{F}, kFly, 6, 1}}},
        {"a non-gameplay action does not hold back",
         {{{DravAction::UiUp, DravAction::MusicNext}, kFly, 255, 1}}},
        {"a withhold routes nothing whatever is held", {{{}, 0, 0, 1}, {{}, 254, 254, 1}}},
    };
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.name);
        // Each sequence starts with a router that has not engaged yet. That is why forward held on
        // the very first frame gives reason 6.
        Pilot pilot;
        int i = 0;
        for (const Step& step : seq.steps) {
            SCOPED_TRACE(i++);
            // Built by hand because snap() takes initializer lists and the steps hold vectors.
            // Fire is armed below so that the guard plays no part in these sequences.
            ActionSnapshot s;
            for (const DravAction a : step.held)
                s[a] = {1.0f, true, false, false};
            s.fire_armed = true;
            const auto routed = pilot.route(s, step.withhold);
            EXPECT_EQ(routed.withheld_reason, step.reason);
            if (!routed.is_withheld()) {
                EXPECT_EQ(routed.pilot.throttle, step.throttle);
            }
            // The engaged flag has to follow each frame: true once a frame is routed, false again
            // on a withheld one, including those the router holds back itself.
            EXPECT_EQ(pilot.router.engaged, !routed.is_withheld());
        }
    }
}

TEST(PilotRouting, CannonPitchAxesAndBooleansFollowTheSnapshot) {
    struct Case {
        const char* name;
        float up;
        float down;
        std::int16_t pitch;
    };
    // The pitch is up minus down in thousandths: 1 - 0.3 gives 700. An up value of 0.0015 is 1.5
    // thousandths and gives 1, so the fraction is cut off and not rounded up. NaN has to end as 0
    // and not reach the integer conversion.
    const Case cases[] = {
        {"up and some down", 1.0f, 0.3f, 700}, {"both", 1.0f, 1.0f, 0},
        {"only down", 0.0f, 1.0f, -1000},      {"NaN", std::nanf(""), 0.0f, 0},
        {"a little up", 0.0015f, 0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pilot pilot;
        ActionSnapshot s = snap({});
        // Sets the values and leaves held false. The pitch follows the value alone, and a held
        // action would have this first frame withheld with reason 6.
        s[DravAction::AimCannonUp].value = c.up;
        s[DravAction::AimCannonDown].value = c.down;
        const auto out = pilot.step(s);
        EXPECT_EQ(out.controls.weapons.cannon_pitch.permille, c.pitch);
    }

    Pilot pilot;
    const auto both = pilot.step(snap({DravAction::MoveForward, DravAction::MoveReverse,
                                       DravAction::StrafeLeft, DravAction::YawRight}));
    // The first frame is held back; the release rule is tested above.
    EXPECT_EQ(both.reason, 6);
    // A frame with nothing held engages the router, so the next snapshot is routed although it
    // holds many actions at once.
    ASSERT_EQ(pilot.step(snap({})).reason, 255);
    const auto out =
        pilot.step(snap({DravAction::MoveForward, DravAction::MoveReverse, DravAction::StrafeLeft,
                         DravAction::YawRight, DravAction::VerticalThrust, DravAction::Boost,
                         DravAction::PlaceRelay, DravAction::CaptureHangar,
                         DravAction::GuidedOrdnance, DravAction::DecoyFlare}));
    // Forward and reverse together cancel out to neutral, while strafe and yaw, each with one side
    // held, keep their sign.
    EXPECT_EQ(out.controls.flight.forward, ControlAxis::Neutral);
    EXPECT_EQ(out.controls.flight.strafe, ControlAxis::Negative);
    EXPECT_EQ(out.controls.flight.yaw, ControlAxis::Positive);
    EXPECT_TRUE(out.controls.flight.vertical_thrust);
    EXPECT_TRUE(out.controls.flight.boost);
    EXPECT_TRUE(out.controls.deploy_power_node);
    EXPECT_TRUE(out.controls.capture_hangar);
    EXPECT_TRUE(out.controls.weapons.guided_ordnance);
    EXPECT_TRUE(out.controls.weapons.countermeasure);
    EXPECT_FALSE(out.controls.weapons.primary_fire);
}

// A trigger tapped inside one frame (pressed, no longer held) fires as one frame held would;
// flight and boost follow the held state only.
TEST(PilotRouting, TappedTriggersFireOnceAndFlightNeedsTheHeldState) {
    struct Case {
        DravAction action;
        bool (*fired)(const drav_player_input::PilotControlOutput&);
    };
    // The lambdas capture nothing, so each converts to the plain function pointer in Case even
    // though its parameter is auto. Each one reads the single output its action drives.
    const Case cases[] = {
        {DravAction::GuidedOrdnance,
         [](const auto& o) { return o.controls.weapons.guided_ordnance; }},
        {DravAction::DecoyFlare, [](const auto& o) { return o.controls.weapons.countermeasure; }},
        {DravAction::PrimaryFire, [](const auto& o) { return o.controls.weapons.primary_fire; }},
        {DravAction::PlaceRelay, [](const auto& o) { return o.controls.deploy_power_node; }},
        {DravAction::CaptureHangar, [](const auto& o) { return o.controls.capture_hangar; }},
        {DravAction::Boost, [](const auto& o) { return o.controls.flight.boost; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        Pilot pilot;
        ASSERT_EQ(pilot.step(snap({})).reason, 255);
        ActionSnapshot tapped = snap({});
        // The same state InputRuntime::update() writes for a tap that ended within its frame:
        // value 0, not held, pressed and released together.
        tapped[c.action] = {0.0f, false, true, true};
        // Boost is the one case that must stay off, because it reads the held state. The empty
        // frame that follows shows that a tap lasts a single frame for the others.
        EXPECT_EQ(c.fired(pilot.step(tapped)), c.action != DravAction::Boost);
        EXPECT_FALSE(c.fired(pilot.step(snap({}))));
    }
}

// The cancellation revision tells the receiver that fire was cut. It goes up by one for each cut
// and not for each frame without fire.
TEST(PilotRouting, FireCutsAdvanceTheCancellationRevision) {
    const auto P = DravAction::PrimaryFire;
    struct Step {
        std::vector<DravAction> held;
        bool armed;
        std::uint8_t withhold;
        PilotFire fire;  // routed frames only
        bool firing;
        std::uint32_t revision;
    };
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
    };
    // In the first sequence the revision goes from 0 to 1 on the first withheld frame and stays
    // there, since nothing is firing on the second. In the last one, a loss of focus both stops
    // the shot and reports Suppressed in the same frame, yet the revision moves by a single step,
    // from 1 to 2.
    const Sequence sequences[] = {
        {"a withhold while firing",
         {{{}, true, kFly, PilotFire::Off, false, 0},
          {{P}, true, kFly, PilotFire::On, true, 0},
          {{P}, true, 4, PilotFire::Off, false, 1},
          {{P}, true, 4, PilotFire::Off, false, 1}}},
        {"a withhold without fire",
         {{{}, true, kFly, PilotFire::Off, false, 0}, {{}, true, 4, PilotFire::Off, false, 0}}},
        {"a disarmed trigger reports once",
         {{{}, false, kFly, PilotFire::Suppressed, false, 1},
          {{}, false, kFly, PilotFire::Off, false, 1},
          {{}, true, kFly, PilotFire::Off, false, 1},
          {{P}, true, kFly, PilotFire::On, true, 1},
          // Focus lost while firing: the runtime disarms the guard.
          {{}, false, kFly, PilotFire::Suppressed, false, 2},
          {{}, false, kFly, PilotFire::Off, false, 2}}},
    };
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.name);
        Pilot pilot;
        int i = 0;
        for (const Step& step : seq.steps) {
            SCOPED_TRACE(i++);
            ActionSnapshot s;
            for (const DravAction a : step.held)
                s[a] = {1.0f, true, false, false};
            s.fire_armed = step.armed;
            const auto routed = pilot.route(s, step.withhold);
            if (!routed.is_withheld()) {
                EXPECT_EQ(routed.pilot.fire, step.fire);
            }
            // Applies the frame already routed above. Calling step() here would route the snapshot
            // a second time and could turn Suppressed into Off.
            const auto out = pilot.owner.apply(routed);
            EXPECT_EQ(out.controls.weapons.primary_fire, step.firing);
            EXPECT_EQ(out.controls.fire_cancellation, step.revision);
            EXPECT_EQ(pilot.owner.controls(), out.controls);
        }
    }
}

TEST(PilotControlOwner, TogglesLatchAndSurviveWithholdsWhileEventsAreOneShot) {
    Pilot pilot;
    ASSERT_EQ(pilot.step(snap({})).reason, 255);
    // Both toggles act on the press and set no event bit, which is why events stays 0 while the
    // two modes change.
    auto out = pilot.step(snap({}, {DravAction::TogglePrimaryWeapon, DravAction::CycleWarhead}));
    EXPECT_EQ(out.controls.weapons.primary_weapon, PrimaryWeaponMode::ShieldBeam);
    EXPECT_EQ(out.controls.weapons.rocket_warhead, GuidedPayload::Emp);
    EXPECT_EQ(out.events, 0);

    // Withholding neutralizes the flight axes although forward is held, but the chosen weapon and
    // warhead stay. Clearing them would lose the player's choice each time a menu opened.
    out = pilot.step(snap({DravAction::MoveForward}), 3);
    EXPECT_EQ(out.reason, 3);
    EXPECT_EQ(out.controls.weapons.primary_weapon, PrimaryWeaponMode::ShieldBeam);
    EXPECT_EQ(out.controls.weapons.rocket_warhead, GuidedPayload::Emp);
    EXPECT_EQ(out.controls.flight.forward, ControlAxis::Neutral);

    // Forward was held during a withhold with reason 3, which grants no carry-over. An empty frame
    // has to pass before the next press is accepted.
    ASSERT_EQ(pilot.step(snap({})).reason, 255);
    out = pilot.step(snap({}, {DravAction::TogglePrimaryWeapon}));
    EXPECT_EQ(out.controls.weapons.primary_weapon, PrimaryWeaponMode::Plasma);
    EXPECT_EQ(out.controls.weapons.rocket_warhead, GuidedPayload::Emp);

    struct Case {
        DravAction action;
        std::uint8_t events;
    };
    // The events are separate bits (1, 2 and 4), so several can share one byte. CycleCamera is a
    // gameplay action without a bit and has to leave the byte at 0.
    const Case cases[] = {{DravAction::AcquireTarget, 1},
                          {DravAction::DesignateTower, 2},
                          {DravAction::DeployableRequest, 4},
                          {DravAction::CycleCamera, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(drav_player_input::action::debug_name(c.action));
        out = pilot.step(snap({}, {c.action}));
        EXPECT_EQ(out.events, c.events);
        // The same action stays down for a second frame without a new press, so the event must not
        // repeat.
        out = pilot.step(snap({c.action}));  // held, not pressed
        EXPECT_EQ(out.events, 0);
        ASSERT_EQ(pilot.step(snap({})).reason, 255);
    }
    // Withheld frames carry no events.
    out = pilot.step(snap({}, {DravAction::AcquireTarget}), 2);
    EXPECT_EQ(out.events, 0);
}

// Drives the owner without a router. Nothing was firing, so the withhold leaves the cancellation
// revision alone, and the controls still equal the defaults.
TEST(PilotControlOwner, TheGameControlPartIsEmptiedOnlyByAWithhold) {
    PilotControlOwner owner;
    auto routed = RoutedPilotInput::piloted({});
    auto out = owner.apply(routed);
    EXPECT_EQ(out.controls, drav_player_input::PilotControls{});
    EXPECT_EQ(out.reason, 255);
    out = owner.apply(RoutedPilotInput::withheld(5));
    EXPECT_EQ(out.controls, drav_player_input::PilotControls{});
    EXPECT_EQ(out.reason, 5);
}

TEST(PrimaryFireCancellationRevision, NextSkipsZeroAndWrapsAtTheCodecCeiling) {
    struct Case {
        std::uint32_t from;
        std::uint32_t to;
    };
    // The revision 0 is skipped as a successor. The wrap happens exactly at 2147483647, which goes
    // to 1, while 2147483648 simply counts on to 2147483649. At 4294967295, adding one would
    // overflow to 0, so that also gives 1.
    const Case cases[] = {{0, 1},
                          {1, 2},
                          {2147483646u, 2147483647u},
                          {2147483647u, 1},
                          {2147483648u, 2147483649u},
                          {4294967294u, 4294967295u},
                          {4294967295u, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(PrimaryFireCancellationRevision{c.from}.next().value, c.to);
    }
    // Also requires next() to work in constant expressions; a change that breaks this stops the
    // build.
    static_assert(PrimaryFireCancellationRevision{2147483647u}.next().value == 1);
}

}  // namespace

}  // namespace pilot_test
