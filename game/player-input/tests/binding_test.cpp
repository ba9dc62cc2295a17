// The action table, the host key set and the binding operations against tables written out here
// from the design of the actions, and GLFW's own header for the key codes.

#include "drav_player_input/binding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>

namespace binding_test {

namespace {

using drav_player_input::ActionGroup;
using drav_player_input::ActionSnapshot;
using drav_player_input::ControllerBinding;
using drav_player_input::ControllerInput;
using drav_player_input::DravAction;
using drav_player_input::HostKey;
using drav_player_input::InputBindingError;
using drav_player_input::InputBindingProfile;
using drav_player_input::InputProfileSource;
using drav_player_input::kActionCount;
using drav_player_input::KeyboardBinding;
using drav_player_input::PlayerInputProfile;
using drav_player_input::action::action_at;
using drav_player_input::action::debug_name;
using drav_player_input::binding::is_valid_host_key;
using drav_player_input::binding::kDefaultBindings;
using Axis = drav_host_api::GamepadAxis;
using Button = drav_host_api::GamepadButton;

// Index, name, group, domain, required, primary, secondary, controller ("-" none; b<n> button;
// a<n>- / a<n>+ axis direction).
constexpr const char* kTranscribed = R"(
0 MoveForward Flight 0 - 87 - a1-
1 MoveReverse Flight 0 - 83 - a1+
2 StrafeLeft Flight 0 - 65 - a0-
3 StrafeRight Flight 0 - 68 - a0+
4 YawLeft Flight 0 - 263 - a2-
5 YawRight Flight 0 - 262 - a2+
6 VerticalThrust Flight 0 - 265 - a4+
7 Boost Flight 0 - 66 340 b0
8 PrimaryFire Combat 0 - 32 - a5+
9 GuidedOrdnance Combat 0 - 82 - b5
10 CycleWarhead Combat 0 - 69 - b12
11 AcquireTarget Combat 0 - 81 - b4
12 PlaceRelay Tactical 0 - 80 - b2
13 CaptureHangar Tactical 0 - - - -
14 CycleCamera Tactical 0 - 86 - b10
15 PreviousTarget Tactical 0 - 91 - -
16 NextTarget Tactical 0 - 93 - -
17 LobbyReady Lobby 1 - 82 - b0
18 ChangeTeam Lobby 1 - 84 - b2
19 MenuBack Interface 2 yes 256 - b7
20 UiUp Interface 2 yes 265 87 b11
21 UiDown Interface 2 yes 264 83 b13
22 UiLeft Interface 2 yes 263 65 b14
23 UiRight Interface 2 yes 262 68 b12
24 UiActivate Interface 2 yes 257 335 b0
25 UiDelete Interface 2 - 259 261 b2
26 MusicPrevious Media 3 - 266 - -
27 MusicNext Media 3 - 267 - -
28 MusicReplay Media 3 - 268 - -
29 MusicNowPlaying Media 3 - 77 - -
30 ToggleRecording Media 3 - 299 - -
31 ViewScoreboard Tactical 0 - 258 - b11
32 AimZoom Combat 0 - 90 - b9
33 DesignateTower Tactical 0 - 70 - b13
34 AimCannonUp Combat 0 - 73 - a3-
35 AimCannonDown Combat 0 - 75 - a3+
36 DecoyFlare Combat 0 - 67 - b1
37 ArchiveOrbitLeft Interface 2 - 74 - a2-
38 ArchiveOrbitRight Interface 2 - 76 - a2+
39 ArchiveOrbitUp Interface 2 - 73 - a3-
40 ArchiveOrbitDown Interface 2 - 75 - a3+
41 ArchiveZoomIn Interface 2 - 61 334 a5+
42 ArchiveZoomOut Interface 2 - 45 333 a4+
43 UiCancel Interface 2 - - - b1
44 ArchiveCycleState Interface 2 - 82 - b9
45 TogglePrimaryWeapon Combat 0 - 88 - b14
46 DeployableRequest Tactical 0 - 71 - b3
)";

// The result has to match a key column of the table exactly: the decimal code, or a dash for an
// empty slot. Boost's secondary key gives "340", and PlaceRelay's missing one gives "-".
std::string key_text(const std::optional<HostKey>& key) {
    return key ? std::to_string(key->code()) : "-";
}

// Builds the table's notation for a controller binding, so that a mismatch prints in the same form
// as the row. Button index 7 gives "b7", and the negative direction of axis 1 gives "a1-".
std::string controller_text(const ControllerBinding& bound) {
    if (!bound) return "-";
    switch (bound->kind()) {
        case ControllerInput::Kind::Button:
            return "b" + std::to_string(bound->index());
        case ControllerInput::Kind::AxisNegative:
            return "a" + std::to_string(bound->index()) + "-";
        case ControllerInput::Kind::AxisPositive:
            return "a" + std::to_string(bound->index()) + "+";
    }
    // Gives a kind outside the three cases a return value. No cell of the table holds a question
    // mark, so such a binding would fail its comparison.
    return "?";
}

// Checks each row twice, against kDefaultBindings and against a default-constructed profile, so
// the constant table and the profile built from it cannot drift apart. Keys and controls are
// compared as text, which leaves the table free of the types under test.
TEST(ActionTable, EveryRowEqualsTheTranscribedTable) {
    std::istringstream rows(kTranscribed);
    std::string line;
    std::size_t count = 0;
    const InputBindingProfile defaults;
    while (std::getline(rows, line)) {
        // The raw string starts with a line break right after its opening parenthesis, so the
        // first line read is empty. Parsing it would leave the index at 0 and the names blank.
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::size_t index = 0;
        std::string name, group, required, primary, secondary, controller;
        unsigned domain = 0;
        // Extraction splits on white space, so each row needs all eight cells, with a dash where
        // nothing is bound. A blank cell would shift the cells after it one column to the left.
        fields >> index >> name >> group >> domain >> required >> primary >> secondary >>
            controller;
        SCOPED_TRACE(line);
        // Rows must run 0, 1, 2 and so on without a gap or repeat. This is an ASSERT because the
        // index is used as a subscript straight afterwards.
        ASSERT_EQ(index, count);
        const auto& row = kDefaultBindings[index];
        const DravAction action = action_at(index);
        EXPECT_EQ(row.action, action);
        EXPECT_EQ(debug_name(action), name);
        EXPECT_EQ(debug_name(row.group), group);
        EXPECT_EQ(drav_player_input::action::action_group(action), row.group);
        // Brace initialization refuses a narrowing conversion, and comparing as unsigned makes a
        // failure print the domain as a number.
        EXPECT_EQ(unsigned{row.domain}, domain);
        EXPECT_EQ(unsigned{drav_player_input::action::action_domain(action)}, domain);
        EXPECT_EQ(row.required, required == "yes");
        EXPECT_EQ(drav_player_input::action::is_required(action), required == "yes");
        EXPECT_EQ(key_text(row.primary), primary);
        EXPECT_EQ(key_text(row.secondary), secondary);
        EXPECT_EQ(controller_text(row.controller), controller);
        // The default profile is the table.
        EXPECT_EQ(key_text(defaults.keyboard(action).primary), primary);
        EXPECT_EQ(key_text(defaults.keyboard(action).secondary), secondary);
        EXPECT_EQ(controller_text(defaults.controller(action)), controller);
        ++count;
    }
    // The checks above cover just the rows that were read, so a table cut short at its end would
    // pass them all. The count catches that: rows 0 to 46 make 47, and a new action needs its own
    // row here.
    EXPECT_EQ(count, kActionCount);
    // Exact float comparison is right here, because the default has to be the very value of the
    // literal and not a computed neighbour.
    EXPECT_EQ(defaults.dead_zone(), 0.22f);
    EXPECT_EQ(defaults.sensitivity(), 1.0f);
}

// Parses the GLFW header as text, because macros cannot be enumerated from code. The build has to
// define GLFW_HEADER as the path of that header.
TEST(HostKeys, TheValidSetIsGlfwsNamedKeys) {
    std::ifstream header(GLFW_HEADER);
    ASSERT_TRUE(header.good()) << GLFW_HEADER;
    // "#define GLFW_KEY_<NAME> <number>" lines; aliases such as LAST name another key.
    std::set<std::int64_t> glfw;
    std::string line;
    while (std::getline(header, line)) {
        std::istringstream words(line);
        std::string directive, name, value;
        words >> directive >> name >> value;
        if (directive != "#define" || !name.starts_with("GLFW_KEY_")) continue;
        // UNKNOWN is GLFW's -1 for a key without a code. It is numeric and would pass the digit
        // filter below, so it has to be dropped by name.
        if (name == "GLFW_KEY_UNKNOWN" || name == "GLFW_KEY_LAST") continue;
        // Keeps plain numbers only. An alias whose value is another macro's name contains letters
        // and is skipped, which also keeps std::stoll from throwing on it.
        if (value.empty() || value.find_first_not_of("-0123456789") != std::string::npos) continue;
        glfw.insert(std::stoll(value));
    }
    // Guards against a header that opens but does not parse, for example after a change of its
    // layout. Without it, a nearly empty set would show up below as a confusing mismatch of keys.
    ASSERT_GT(glfw.size(), 100u);
    std::set<std::int64_t> ours;
    // The scan starts below zero and runs well past the highest key, so codes wrongly accepted
    // outside GLFW's range show up as extra members, and the comparison of the two sets fails in
    // either direction.
    for (std::int64_t code = -2; code < 1000; ++code)
        if (is_valid_host_key(code)) ours.insert(code);
    EXPECT_EQ(ours, glfw);
    EXPECT_LT(*ours.rbegin(), 349);
    EXPECT_FALSE(HostKey::try_new(-1).has_value());
    EXPECT_FALSE(HostKey::try_new(1000).has_value());
    EXPECT_EQ(HostKey::try_new(32)->code(), 32);
}

// The edits are made on a const profile and hand back either a new profile or an error, so a chain
// of edits has to continue from the returned value, as keyless does here.
TEST(BindingOperations, RequiredActionsKeepOneBindingAndReportTheLowestIndex) {
    const InputBindingProfile defaults;
    // MenuBack without keys still has Start.
    const auto keyless = defaults.with_keyboard(DravAction::MenuBack, {});
    ASSERT_TRUE(keyless.has_value());
    EXPECT_TRUE(keyless->keyboard(DravAction::MenuBack).empty());
    // Applied to keyless and not to defaults, where key 256 would still be bound and the edit
    // would succeed. Here button 7 is the last binding left, so removing it is refused.
    const auto unbound = keyless->with_controller(DravAction::MenuBack, std::nullopt);
    ASSERT_FALSE(unbound.has_value());
    EXPECT_EQ(unbound.error(), (InputBindingError{InputBindingError::Kind::RequiredActionUnbound,
                                                  DravAction::MenuBack}));
    EXPECT_EQ(debug_string(unbound.error()), "RequiredActionUnbound(MenuBack)");

    // Each required action refuses to lose its last binding, whichever it loses last; an
    // action that is not required may lose all of them. (Two required actions cannot both end
    // up unbound: every operation starts from a valid profile and changes one action.)
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const DravAction action = action_at(i);
        SCOPED_TRACE(debug_name(action));
        const auto keys_gone = defaults.with_keyboard(action, {});
        // Read before the keys' result is judged, since it decides which edit takes the last
        // binding. With a controller binding present, clearing the keys must succeed and the
        // second edit decides; without one, a required action must refuse the first edit already.
        const bool has_controller = defaults.controller(action).has_value();
        if (!has_controller && drav_player_input::action::is_required(action)) {
            ASSERT_FALSE(keys_gone.has_value());
            continue;
        }
        ASSERT_TRUE(keys_gone.has_value());
        const auto all_gone = keys_gone->with_controller(action, std::nullopt);
        // The outcome has to follow is_required exactly. CaptureHangar, which starts with no
        // binding at all, also passes through both edits without an error.
        EXPECT_EQ(all_gone.has_value(), !drav_player_input::action::is_required(action));
        if (!all_gone) {
            EXPECT_EQ(all_gone.error().kind, InputBindingError::Kind::RequiredActionUnbound);
            EXPECT_EQ(all_gone.error().action, action);
        }
    }
    // A refused edit leaves the profile it was made on as it was.
    const auto stripped = defaults.with_controller(DravAction::UiLeft, std::nullopt);
    // UiLeft now rests on its keys 263 and 65 alone. Clearing both together is refused, and the
    // comparison after it shows that the keys are still in place.
    ASSERT_TRUE(stripped.has_value());
    EXPECT_FALSE(stripped->with_keyboard(DravAction::UiLeft, {}).has_value());
    EXPECT_EQ(stripped->keyboard(DravAction::UiLeft), defaults.keyboard(DravAction::UiLeft));
}

// The accepted ranges are 0.05 to 0.6 for the dead zone and 0.5 to 2 for the sensitivity, both
// ends included.
TEST(BindingOperations, ShapingBoundsAreInclusiveAndNonFiniteValuesAreRefused) {
    // NaN compares false with every number, so a check written as "below the minimum or above the
    // maximum" would let it through. The NaN cases hold the implementation to a form that refuses
    // it.
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float dead_zone;
        float sensitivity;
        const char* error;  // nullptr: accepted
    };
    // The refused finite values next to a limit are the nearest floats outside it: 0.049999997f is
    // one step below 0.05f, and 2.0000002f one step above 2. A tolerance in the range check would
    // therefore fail these cases.
    const Case cases[] = {
        {0.05f, 0.5f, nullptr},
        {0.6f, 2.0f, nullptr},
        {0.22f, 1.0f, nullptr},
        {0.049999997f, 1.0f, "InvalidDeadZone"},
        {0.6000001f, 1.0f, "InvalidDeadZone"},
        {kNaN, 1.0f, "InvalidDeadZone"},
        {kInf, 1.0f, "InvalidDeadZone"},
        {-kInf, 1.0f, "InvalidDeadZone"},
        {0.22f, 0.49999997f, "InvalidSensitivity"},
        {0.22f, 2.0000002f, "InvalidSensitivity"},
        {0.22f, kNaN, "InvalidSensitivity"},
        {0.22f, kInf, "InvalidSensitivity"},
        {0.22f, -kInf, "InvalidSensitivity"},
        // Both bad: the dead zone first.
        {kNaN, kNaN, "InvalidDeadZone"},
        {0.9f, 3.0f, "InvalidDeadZone"},
    };
    const InputBindingProfile defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dead_zone << " " << c.sensitivity);
        const auto r = defaults.with_controller_shaping(c.dead_zone, c.sensitivity);
        if (!c.error) {
            ASSERT_TRUE(r.has_value());
            // Accepted values come back bit for bit, neither clamped nor rounded, so the limits
            // themselves survive the edit.
            EXPECT_EQ(r->dead_zone(), c.dead_zone);
            EXPECT_EQ(r->sensitivity(), c.sensitivity);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(debug_string(r.error()), c.error);
        }
    }
}

// The action passed as the exception does two things: it is skipped in the search, and its domain
// limits the search. Without one, all domains are searched and the lowest index wins.
TEST(BindingOperations, ConflictsAreSearchedInIndexOrderAndInsideOneDomain) {
    const InputBindingProfile p;
    const HostKey r = HostKey::known(82);
    const HostKey i = HostKey::known(73);
    const auto axis3_negative = ControllerInput::axis_negative(Axis::RightY);
    const auto axis3_positive = ControllerInput::axis_positive(Axis::RightY);
    struct KeyCase {
        HostKey key;
        std::optional<DravAction> except;
        std::optional<DravAction> found;
    };
    // R (82) is bound in three domains: GuidedOrdnance (9) in domain 0, LobbyReady (17) in domain
    // 1 and ArchiveCycleState (44) in domain 2. The exception's domain picks among them.
    // PlaceRelay finds GuidedOrdnance although their groups differ, so it is the domain and not
    // the group that separates bindings. Excepting GuidedOrdnance itself finds nothing, as no
    // other action in domain 0 uses R.
    const KeyCase keys[] = {
        {r, DravAction::PlaceRelay, DravAction::GuidedOrdnance},
        {r, std::nullopt, DravAction::GuidedOrdnance},
        {r, DravAction::GuidedOrdnance, std::nullopt},
        {r, DravAction::UiDelete, DravAction::ArchiveCycleState},
        {r, DravAction::ChangeTeam, DravAction::LobbyReady},
        {i, DravAction::AimCannonDown, DravAction::AimCannonUp},
        {i, DravAction::ArchiveOrbitDown, DravAction::ArchiveOrbitUp},
        // A secondary key counts: W is UiUp's secondary.
        {HostKey::known(87), DravAction::UiDown, DravAction::UiUp},
        {HostKey::known(87), std::nullopt, DravAction::MoveForward},
        {HostKey::known(348), std::nullopt, std::nullopt},
    };
    for (const KeyCase& c : keys) {
        SCOPED_TRACE(testing::Message()
                     << c.key.code() << " except " << (c.except ? debug_name(*c.except) : "none"));
        EXPECT_EQ(p.keyboard_conflict(c.key, c.except), c.found);
    }
    struct PadCase {
        ControllerInput input;
        std::optional<DravAction> except;
        std::optional<DravAction> found;
    };
    // The two directions of axis 3 count as different inputs, so AimCannonUp and AimCannonDown do
    // not conflict with each other. Excepting ArchiveOrbitUp gives nothing: in domain 2 it alone
    // uses the negative direction, and AimCannonUp with the same input lies in domain 0.
    const PadCase pads[] = {
        {axis3_negative, DravAction::AimCannonDown, DravAction::AimCannonUp},
        {axis3_positive, DravAction::AimCannonUp, DravAction::AimCannonDown},
        {axis3_negative, DravAction::ArchiveOrbitUp, std::nullopt},
        {axis3_negative, std::nullopt, DravAction::AimCannonUp},
        {ControllerInput::button(Button::South), std::nullopt, DravAction::Boost},
        {ControllerInput::button(Button::South), DravAction::UiCancel, DravAction::UiActivate},
        {ControllerInput::button(Button::Guide), std::nullopt, std::nullopt},
    };
    for (const PadCase& c : pads) {
        SCOPED_TRACE(testing::Message()
                     << c.input << " except " << (c.except ? debug_name(*c.except) : "none"));
        EXPECT_EQ(p.controller_conflict(c.input, c.except), c.found);
    }
}

// Buttons run from 0 to 14 and axes from 0 to 5, and a direction is either -1 or 1. The pairs on
// each side of a limit pin it from both sides.
TEST(BindingOperations, ControllerInputsAreBoundedAndAxesCarryTheirDirection) {
    EXPECT_TRUE(ControllerInput::try_button(14).has_value());
    EXPECT_FALSE(ControllerInput::try_button(15).has_value());
    EXPECT_TRUE(ControllerInput::try_axis(5, 1).has_value());
    EXPECT_FALSE(ControllerInput::try_axis(6, 1).has_value());
    EXPECT_FALSE(ControllerInput::try_axis(0, 0).has_value());
    EXPECT_FALSE(ControllerInput::try_axis(0, 2).has_value());
    EXPECT_EQ(ControllerInput::try_axis(3, -1), ControllerInput::axis_negative(Axis::RightY));
    EXPECT_NE(ControllerInput::axis_negative(Axis::RightY),
              ControllerInput::axis_positive(Axis::RightY));
    // Both hold index 3, so equality has to include the kind. Otherwise a button and an axis with
    // the same number would be reported as conflicting.
    EXPECT_NE(ControllerInput::try_button(3), ControllerInput::try_axis(3, 1));
}

TEST(PlayerInputProfile, DefaultsCarryTheSourceAndNoController) {
    const auto p = PlayerInputProfile::defaults(InputProfileSource::unavailable());
    EXPECT_EQ(p.bindings, InputBindingProfile());
    EXPECT_FALSE(p.selected_controller_guid().has_value());
    EXPECT_EQ(p.source, InputProfileSource::unavailable());

    auto q = p;
    // Edits a copy, so the defaults checked above stay as they were.
    q.selected_controller = drav_host_api::ControllerGuid::try_new("03000000-5e04");
    EXPECT_EQ(q.selected_controller_guid(), "03000000-5e04");
    // Bytes that are not UTF-8 read as the empty text.
    q.selected_controller = drav_host_api::ControllerGuid::try_new("\xff\xfe");
    // A selection whose text cannot be read still counts as a selection. The check has to stop the
    // test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(q.selected_controller_guid().has_value());
    EXPECT_EQ(*q.selected_controller_guid(), "");
}

// An action snapshot starts with presence 2, meaning no controller. InputRuntime overwrites it
// with 1 or 0 only when it has an active controller.
TEST(ActionSnapshot, TheEmptySnapshotHasNoControllerAndTheSignedAxisIsClamped) {
    ActionSnapshot s;
    EXPECT_EQ(s.controller_presence, 2);
    EXPECT_EQ(s.buttons, 0);
    EXPECT_FALSE(s.fire_armed);
    for (const auto& a : s.actions)
        EXPECT_EQ(a, drav_player_input::ActionState{});
    s[DravAction::YawRight].value = 1.0f;
    s[DravAction::YawLeft].value = 0.25f;
    // The first argument is the negative side and the second the positive, so the result is 1 -
    // 0.25 = 0.75, and swapping them flips the sign. These values are exact in binary, which makes
    // the exact comparison sound.
    EXPECT_EQ(s.continuous_signed_axis(DravAction::YawLeft, DravAction::YawRight), 0.75f);
    EXPECT_EQ(s.continuous_signed_axis(DravAction::YawRight, DravAction::YawLeft), -0.75f);
    // A value far beyond 1 must not reach the flight code as it is, so the difference is limited
    // to 1.
    s[DravAction::YawRight].value = std::numeric_limits<float>::max();
    s[DravAction::YawLeft].value = 0.0f;
    EXPECT_EQ(s.continuous_signed_axis(DravAction::YawLeft, DravAction::YawRight), 1.0f);
}

}  // namespace

}  // namespace binding_test
