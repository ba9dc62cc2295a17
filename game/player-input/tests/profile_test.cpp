// The input part of the profile line: fields and numbers, the k and p entries, the migrations of
// older versions, shaping and controller values, the encoders against the Python oracle
// (tools/oracles/player_profile.py), and the loader over the recording host fakes.

#include "drav_player_input/profile.h"

#include "drav_entry_abi/raw_product_host.h"
#include "drav_test/python.h"
#include "drav_test_product/fake_host_services.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace profile_test {

namespace {

using drav_host_api::GamepadAxis;
using drav_host_api::GamepadButton;
using drav_player_input::ControllerBinding;
using drav_player_input::ControllerInput;
using drav_player_input::DravAction;
using drav_player_input::HostKey;
using drav_player_input::InputBindingProfile;
using drav_player_input::InputProfileSource;
using drav_player_input::KeyboardBinding;
using drav_player_input::PlayerInputProfile;
using drav_player_input::profile::decode_player_input_profile;
using drav_player_input::profile::field;
using drav_player_input::profile::parse_percent;

// Gives an empty optional for a code that is not a key. The tables lean on this: -1, the mark for
// an unbound slot, needs no special case here.
std::optional<HostKey> key(int code) {
    return HostKey::try_new(code);
}
// The default -1 leaves the second slot empty, so `keys(69)` is the binding that the entry
// `3,69,-1` must decode to.
KeyboardBinding keys(int primary, int secondary = -1) {
    return {key(primary), key(secondary)};
}
// Wraps the button as a full binding, so table rows can hold either this or `std::nullopt`, which
// stands for an unbound controller action.
ControllerBinding button(GamepadButton b) {
    return ControllerInput::button(b);
}

// The static is filled on the first call, so Python runs at most once per test process and later
// callers share the same string.
const std::string& oracle_default_line() {
    static const std::string line = [] {
        const auto r = drav_test::run_python("player_profile.py", {"default"});
        // This has to be EXPECT: the fatal ASSERT macros return without a value, which a lambda
        // returning a string can't do. A failed run therefore still yields a line, and the size
        // check in the encoder test stops there.
        EXPECT_EQ(r.status, 0) << r.err;
        std::string out = r.out;
        // The newline that ends the printed output is not part of the profile line and would upset
        // both the exact length check and the last field.
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }();
    return line;
}

// The line is cut at each bar and the first piece is passed over as the tag. Keys match whole and
// by case, so `c` does not pick up `cf=90`, and of two `m` fields the later one, 20, is returned.
TEST(ProfileField, TheLastExactKeyAfterTheTagWins) {
    struct Case {
        const char* line;
        const char* key;
        std::optional<std::string_view> value;
    };
    // Absent and empty are different results: `v11|k` has no field at all, while `v11|k=` has one
    // with an empty value. Only the first equals sign splits a piece, so `k=a=b` keeps `a=b`.
    // Empty pieces between bars are skipped.
    const Case cases[] = {
        {"v11|m=10|m=20", "m", "20"},
        {"v11|c=abc|cf=90", "c", "abc"},
        {"v11|c=abc|cf=90", "cf", "90"},
        {"k=1|v11", "k", std::nullopt},  // the tag's piece is never a field
        {"v11|k", "k", std::nullopt},    // no "="
        {"v11|k=", "k", ""},
        {"v11|k=a=b", "k", "a=b"},
        {"v11|K=1", "k", std::nullopt},
        {"v11||d=5|", "d", "5"},
        {"", "d", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(field(c.line, c.key), c.value);
    }
}

TEST(ProfileNumbers, PercentsAndVersionTags) {
    struct Percent {
        std::optional<std::string_view> value;
        float result;
    };
    // Text that is not a number falls back to the default, while a number outside the range is
    // clamped: 3 becomes 5 and gives 0.05, 61 becomes 60 and gives 0.6. The largest 64-bit value
    // still parses and clamps to 0.6, but the twenty-digit one overflows and takes the default
    // 0.22.
    const Percent percents[] = {
        {std::nullopt, 0.22f},
        {"", 0.22f},
        {"+", 0.22f},
        {"-", 0.22f},
        {"abc", 0.22f},
        {"3", 0.05f},
        {"61", 0.6f},
        {"+40", 0.4f},
        {"-4", 0.05f},
        {"22 ", 0.22f},
        {"99999999999999999999", 0.22f},
        {"9223372036854775807", 0.6f},
        {"-9223372036854775808", 0.05f},
    };
    for (const Percent& p : percents) {
        SCOPED_TRACE(p.value ? std::string(*p.value) : "absent");
        // The arguments are minimum, maximum and default, in percent. EXPECT_EQ compares floats
        // exactly, so the way the percent is scaled matters: 60 / 100.0f rounds to 0.6f, but 60 *
        // 0.01f in float arithmetic lands one step below it.
        EXPECT_EQ(parse_percent(p.value, 5, 60, 22), p.result);
    }
    struct Tag {
        const char* line;
        std::optional<std::uint8_t> version;
    };
    // Versions 1 to 11 are accepted. The number may carry a plus sign or leading zeros, so `v+5`
    // is 5 and `v011` is 11, but the letter must be lower case and no space may follow it.
    const Tag tags[] = {{"v11", 11},           {"v1|x", 1},
                        {"v+5|cf=90", 5},      {"v12", std::nullopt},
                        {"v0", std::nullopt},  {"", std::nullopt},
                        {"v", std::nullopt},   {"v-1", std::nullopt},
                        {"V11", std::nullopt}, {"v 11", std::nullopt},
                        {"v011", 11},          {"v256", std::nullopt}};
    for (const Tag& t : tags) {
        SCOPED_TRACE(t.line);
        EXPECT_EQ(drav_player_input::profile::line_version(t.line), t.version);
    }
}

TEST(ProfileDecode, WholeLineSourcesAndRefusals) {
    // No line at all counts as missing, while an empty string is a line without a tag and counts
    // as invalid. Both give the defaults, so only the source tells them apart.
    EXPECT_EQ(decode_player_input_profile(std::nullopt),
              PlayerInputProfile::defaults(InputProfileSource::missing()));
    // The whole profile is compared, so a refused tag must also discard the fields after it:
    // `v12|d=30` keeps the default dead zone of 0.22 and does not take 0.30.
    for (const char* refused : {"v12|d=30", "", "v0", "hello", "|v11"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(decode_player_input_profile(refused),
                  PlayerInputProfile::defaults(InputProfileSource::invalid()));
    }
    // The prefix is 9 bytes, making 2056 in all. The tag and the `d` field are good and the filler
    // is merely a piece without an equals sign, so the length alone is what makes this line
    // invalid.
    const std::string too_long = "v11|d=30|" + std::string(2047, 'x');
    EXPECT_EQ(decode_player_input_profile(too_long).source, InputProfileSource::invalid());
    // A tag with no fields is a valid profile. Its bindings equal the defaults, but the source
    // says loaded, not missing.
    const auto bare = decode_player_input_profile("v11");
    EXPECT_EQ(bare, PlayerInputProfile::defaults(InputProfileSource::loaded(11)));
    // The source keeps the version that was written in the line, even though decoding may migrate
    // the bindings to the current layout.
    EXPECT_EQ(decode_player_input_profile("v+5|d=30").source, InputProfileSource::loaded(5));
}

// An entry is action, primary key, secondary key. A wrong count of values or an action outside 0
// to 46 drops the entry and leaves the default, whereas a bad key only empties its own slot:
// `0,88,350` still binds 88.
TEST(ProfileDecode, KeyboardEntries) {
    struct Case {
        const char* k;
        DravAction action;
        KeyboardBinding expected;
    };
    // Rows that expect a refused entry read their binding from this untouched profile, so they
    // keep holding if the default keys change.
    const InputBindingProfile d;
    // 4294967383 is 2^32 + 87. Cut to 32 bits it would become 87, the default key of MoveForward,
    // so the empty binding expected there shows that the full number is checked. A secondary equal
    // to the primary is dropped, as in `0,87,87`, and `19,-1,-1` is refused because MenuBack may
    // not lose its keys.
    const Case cases[] = {
        {"3,68", DravAction::StrafeRight, d.keyboard(DravAction::StrafeRight)},
        {"3,69,-1,9", DravAction::StrafeRight, d.keyboard(DravAction::StrafeRight)},
        {"3,69,-1", DravAction::StrafeRight, keys(69)},
        {"19,-1,-1", DravAction::MenuBack, d.keyboard(DravAction::MenuBack)},
        {"19,-1,72", DravAction::MenuBack, {std::nullopt, key(72)}},
        {"0,87,87", DravAction::MoveForward, keys(87)},
        {"0,1000,-1", DravAction::MoveForward, {}},
        {"0,+88,-1", DravAction::MoveForward, keys(88)},
        {"0,88,350", DravAction::MoveForward, keys(88)},
        {"0,88,x", DravAction::MoveForward, keys(88)},
        {"0,-0,89", DravAction::MoveForward, {std::nullopt, key(89)}},
        {"0,4294967383,-1", DravAction::MoveForward, {}},
        {"47,88,-1", DravAction::MoveForward, d.keyboard(DravAction::MoveForward)},
        {"-1,88,-1", DravAction::MoveForward, d.keyboard(DravAction::MoveForward)},
        {"+0,88,-1", DravAction::MoveForward, keys(88)},
        {"46,90,91", DravAction::DeployableRequest, keys(90, 91)},
        // Later entries of one action win; other entries stay.
        {"0,88,-1;0,89,-1", DravAction::MoveForward, keys(89)},
        {";;0,88,-1;", DravAction::MoveForward, keys(88)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        // The v11 tag keeps the migrations out, so the result depends on the entry alone.
        const auto p = decode_player_input_profile(std::string("v11|k=") + c.k);
        EXPECT_EQ(p.source, InputProfileSource::loaded(11));
        EXPECT_EQ(p.bindings.keyboard(c.action), c.expected);
    }
}

// After the action comes a kind: `a` with an axis from 0 to 5 and a sign of 1 or -1, `b` with a
// button from 0 to 14, or `n` for unbound. An entry that breaks these ranges leaves the binding as
// it was.
TEST(ProfileDecode, ControllerEntries) {
    struct Case {
        const char* p;
        DravAction action;
        ControllerBinding expected;
    };
    const InputBindingProfile d;
    const auto fire_default = d.controller(DravAction::PrimaryFire);
    // Too few values refuse an entry, but text after a button number is ignored, so
    // `9,b,5,whatever` still binds RightBumper. The kind must match whole, which rules out `bb`.
    // Unbinding with `n` works for PrimaryFire and CaptureHangar but not for MenuBack.
    const Case cases[] = {
        {"8,a,5,1", DravAction::PrimaryFire,
         ControllerInput::axis_positive(GamepadAxis::RightTrigger)},
        {"8,a,5,+1", DravAction::PrimaryFire,
         ControllerInput::axis_positive(GamepadAxis::RightTrigger)},
        {"8,a,4,-1", DravAction::PrimaryFire,
         ControllerInput::axis_negative(GamepadAxis::LeftTrigger)},
        {"8,a,5,0", DravAction::PrimaryFire, fire_default},
        {"8,a,6,1", DravAction::PrimaryFire, fire_default},
        {"8,a,5", DravAction::PrimaryFire, fire_default},
        {"8,b,15", DravAction::PrimaryFire, fire_default},
        {"8,b", DravAction::PrimaryFire, fire_default},
        {"8,x", DravAction::PrimaryFire, fire_default},
        {"8,bb,1", DravAction::PrimaryFire, fire_default},
        {"8", DravAction::PrimaryFire, fire_default},
        {"8,b,14", DravAction::PrimaryFire, button(GamepadButton::DpadLeft)},
        {"8,n", DravAction::PrimaryFire, std::nullopt},
        {"19,n", DravAction::MenuBack, d.controller(DravAction::MenuBack)},
        {"13,n", DravAction::CaptureHangar, std::nullopt},
        {"13,b,8", DravAction::CaptureHangar, button(GamepadButton::Guide)},
        {"9,b,5,whatever", DravAction::GuidedOrdnance, button(GamepadButton::RightBumper)},
        {"9,b,3,whatever", DravAction::GuidedOrdnance, button(GamepadButton::North)},
        {"47,n", DravAction::DeployableRequest, d.controller(DravAction::DeployableRequest)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        const auto p = decode_player_input_profile(std::string("v11|p=") + c.p);
        EXPECT_EQ(p.bindings.controller(c.action), c.expected);
    }
    // A required action loses its last binding only when the keys are gone first: k comes
    // before p, so the controller entry is refused here while the keys stay.
    const auto menu = decode_player_input_profile("v11|k=19,-1,-1|p=19,n");
    EXPECT_EQ(menu.bindings.keyboard(DravAction::MenuBack), d.keyboard(DravAction::MenuBack));
    EXPECT_EQ(menu.bindings.controller(DravAction::MenuBack), d.controller(DravAction::MenuBack));
}

// Migrations run on the stored bindings combined with the defaults, so a line naming one action
// can change another. With `v7|k=7,66,67` the flare would move to C, but action 7 already holds C
// and the flare ends up without a key.
TEST(ProfileDecode, MigrationsCarryOlderBindingsForward) {
    const InputBindingProfile d;
    struct Case {
        const char* name;
        const char* line;
        DravAction action;
        KeyboardBinding keyboard;
        ControllerBinding controller;
    };
    const auto east = button(GamepadButton::East);
    // Neighbouring versions are paired to pin where each step stops: v3 turns Tab (258) into Q
    // (81) and v4 does not, v7 resets the flare and v8 does not, v9 still rearranges the d-pad and
    // v10 does not. A row checks a single action, so a step that moves several bindings repeats
    // its line. In the v8 layout the toggle goes from button 6 to 14 and the warhead from 3 to 12,
    // which unbinds the two target actions that held 14 and 12.
    const Case cases[] = {
        {"v3 Tab becomes Q", "v3|k=11,258,-1", DravAction::AcquireTarget, keys(81),
         button(GamepadButton::LeftBumper)},
        {"v3 Tab with a secondary becomes Q alone", "v3|k=11,258,90", DravAction::AcquireTarget,
         keys(81), button(GamepadButton::LeftBumper)},
        {"v4 keeps Tab", "v4|k=11,258,-1", DravAction::AcquireTarget, keys(258),
         button(GamepadButton::LeftBumper)},
        {"v7 puts the flare on C and East", "v7|k=36,86,-1|p=36,b,9", DravAction::DecoyFlare,
         keys(67), east},
        {"v8 leaves the flare", "v8|k=36,86,-1|p=36,b,9", DravAction::DecoyFlare, keys(86),
         button(GamepadButton::LeftStick)},
        {"v7 hangar capture on C loses it",
         "v7|k=13,67,-1",
         DravAction::CaptureHangar,
         {},
         std::nullopt},
        {"v7 hangar capture on C and X keeps both", "v7|k=13,67,88", DravAction::CaptureHangar,
         keys(67, 88), std::nullopt},
        {"v7 flare loses C to boost", "v7|k=7,66,67", DravAction::DecoyFlare, {}, east},
        {"v7 hangar capture on East loses it",
         "v7|p=13,b,1",
         DravAction::CaptureHangar,
         {},
         std::nullopt},
        {"v7 flare loses East to boost", "v7|p=7,b,1", DravAction::DecoyFlare, keys(67),
         std::nullopt},
        {"v7 flare keeps East beside the interface", "v7|p=43,b,1", DravAction::DecoyFlare,
         keys(67), east},
        {"v5 swaps target and relay", "v5|p=11,b,2;12,b,4", DravAction::AcquireTarget, keys(81),
         button(GamepadButton::LeftBumper)},
        {"v5 swap moves the relay", "v5|p=11,b,2;12,b,4", DravAction::PlaceRelay, keys(80),
         button(GamepadButton::West)},
        {"v6 keeps the old pad layout", "v6|p=11,b,2;12,b,4", DravAction::AcquireTarget, keys(81),
         button(GamepadButton::West)},
        {"v5 swap needs the rocket on RightBumper", "v5|p=11,b,2;12,b,4;9,b,3",
         DravAction::AcquireTarget, keys(81), button(GamepadButton::West)},
        {"v4 scoreboard moves off Back", "v4|p=31,b,6", DravAction::ViewScoreboard, keys(258),
         button(GamepadButton::DpadUp)},
        {"v4 scoreboard stays when DpadUp is taken", "v4|p=31,b,6;14,b,11",
         DravAction::ViewScoreboard, keys(258), button(GamepadButton::Back)},
        {"v5 scoreboard stays on Back", "v5|p=31,b,6", DravAction::ViewScoreboard, keys(258),
         button(GamepadButton::Back)},
        {"v8 weapon toggle layout", "v8|p=45,b,6;10,b,3;15,b,14;16,b,12", DravAction::CycleWarhead,
         keys(69), button(GamepadButton::DpadRight)},
        {"v8 weapon toggle layout, the toggle", "v8|p=45,b,6;10,b,3;15,b,14;16,b,12",
         DravAction::TogglePrimaryWeapon, keys(88), button(GamepadButton::DpadLeft)},
        {"v8 weapon toggle layout, targets freed", "v8|p=45,b,6;10,b,3;15,b,14;16,b,12",
         DravAction::PreviousTarget, keys(91), std::nullopt},
        {"v9 with the toggle already on the d-pad", "v9|p=45,b,14;10,b,3;15,b,14;16,b,12",
         DravAction::NextTarget, keys(93), std::nullopt},
        {"v10 is not migrated", "v10|p=45,b,6;10,b,3;15,b,14;16,b,12", DravAction::CycleWarhead,
         keys(69), button(GamepadButton::North)},
    };
    for (const Case& c : cases) {
        // The trace prints the name because several rows share one line and the line would not
        // tell them apart.
        SCOPED_TRACE(c.name);
        const auto p = decode_player_input_profile(c.line);
        EXPECT_EQ(p.bindings.keyboard(c.action), c.keyboard);
        EXPECT_EQ(p.bindings.controller(c.action), c.controller);
    }
}

// The dead zone is clamped to 5 to 60 percent and the sensitivity to 50 to 200, so `s=250` gives
// 2.0 and `s=-4` gives 0.5. Unreadable or empty numbers give 0.22 and 1.0.
TEST(ProfileDecode, ShapingAndTheControllerGuid) {
    struct Case {
        const char* line;
        float dead_zone;
        float sensitivity;
        std::optional<std::string_view> guid;
    };
    // These two strings must outlive the table below, which borrows their characters through
    // `c_str()` and a string view. They sit on either side of the limit: 64 characters are kept,
    // 65 are refused.
    const std::string long_guid = "v11|c=" + std::string(65, 'a');
    const std::string max_guid = "v11|c=" + std::string(64, 'a');
    // A GUID may hold letters, digits and hyphens, and its case is kept. An underscore, a space or
    // an empty value leaves no controller selected, as if the field were absent.
    const Case cases[] = {
        {"v11|d=3|s=250", 0.05f, 2.0f, std::nullopt},
        {"v11|d=61|s=-4", 0.6f, 0.5f, std::nullopt},
        {"v11|d=abc|s=", 0.22f, 1.0f, std::nullopt},
        {"v11|d=35|s=150|c=03000000-5e04-Ab", 0.35f, 1.5f, "03000000-5e04-Ab"},
        {long_guid.c_str(), 0.22f, 1.0f, std::nullopt},
        {max_guid.c_str(), 0.22f, 1.0f, std::string_view(max_guid).substr(6)},
        {"v11|c=ab_c", 0.22f, 1.0f, std::nullopt},
        {"v11|c=", 0.22f, 1.0f, std::nullopt},
        {"v11|c=a b", 0.22f, 1.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto p = decode_player_input_profile(c.line);
        EXPECT_EQ(p.bindings.dead_zone(), c.dead_zone);
        EXPECT_EQ(p.bindings.sensitivity(), c.sensitivity);
        EXPECT_EQ(p.selected_controller_guid(), c.guid);
    }
}

TEST(ProfileEncode, TheListsOfTheDefaultsEqualTheOraclesLine) {
    const std::string& line = oracle_default_line();
    // Fatal on purpose: if the oracle did not run or printed something else, the comparisons below
    // would only add noise.
    ASSERT_EQ(line.size(), 947u);
    const InputBindingProfile defaults;
    const auto k = drav_player_input::profile::encode_keyboard_bindings(defaults);
    const auto p = drav_player_input::profile::encode_controller_bindings(defaults);
    EXPECT_EQ(field(line, "k"), k);
    EXPECT_EQ(field(line, "p"), p);
    // These prefixes are written out by hand, so the entry format is pinned without relying on the
    // oracle: W (87) and S (83) with an empty second slot, then axis 1 in the negative direction.
    EXPECT_TRUE(k.starts_with("0,87,-1;1,83,-1;"));
    EXPECT_TRUE(p.starts_with("0,a,1,-1;"));
    // Closes the loop from the other side: the oracle's complete line, not just its two lists,
    // must decode to the built-in defaults.
    EXPECT_EQ(decode_player_input_profile(line),
              PlayerInputProfile::defaults(InputProfileSource::loaded(11)));
}

// Each edit is assigned back to `p`, so they add up. The two cleared bindings matter most:
// decoding starts from the defaults, so an encoder that left out an empty binding would bring the
// default back.
TEST(ProfileEncode, EditedBindingsSurviveTheirLists) {
    InputBindingProfile p;
    // 348 checks the upper end of the key codes; the keyboard test above shows 350 being refused.
    p = *p.with_keyboard(DravAction::CaptureHangar, keys(72, 348));
    p = *p.with_keyboard(DravAction::MoveForward, {});
    p = *p.with_controller(DravAction::PrimaryFire,
                           ControllerInput::axis_negative(GamepadAxis::LeftX));
    p = *p.with_controller(DravAction::UiCancel, std::nullopt);
    p = *p.with_controller_shaping(0.35f, 1.5f);
    // The encoders produce only the two lists, so `d` and `s` are written by hand and must match
    // the shaping set above: 35 for 0.35 and 150 for 1.5.
    const std::string line =
        "v11|d=35|s=150|k=" + drav_player_input::profile::encode_keyboard_bindings(p) +
        "|p=" + drav_player_input::profile::encode_controller_bindings(p);
    EXPECT_EQ(decode_player_input_profile(line).bindings, p);
}

// --- the loader --------------------------------------------------------------------------------

struct StoreHost {
    // The table is edited before it is published, because the host is read from the published
    // table. Clearing `preferences` stands for a product host that offers no preference store.
    explicit StoreHost(bool with_store = true) {
        if (!with_store) table.edit().preferences = {};
        auto read = drav_entry_abi::RawProductHost::read(table.publish());
        EXPECT_TRUE(read.has_value());
        host.emplace(std::move(*read));
    }
    // Member order matters: the table is built from `fake`, and the host from the table.
    // Destruction runs the other way, so the host goes first.
    drav_test_product::FakeHostServices fake;
    drav_test_product::HostTableBuilder table = fake.table();
    // Optional so that it can be built in the constructor body, after the table has had its chance
    // to be edited.
    std::optional<drav_entry_abi::RawProductHost> host;
};

// The loader returns a profile whenever the store answers or is not there at all, even if the line
// is unusable, and an error only when the read itself fails. Each block builds its own host, so
// stored values and call counts do not carry over.
TEST(ProfileLoader, SourcesAndTheStoresOwnError) {
    using drav_player_input::profile::load_player_input_profile;
    {
        StoreHost h(false);
        const auto p = load_player_input_profile(*h.host);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(*p, PlayerInputProfile::defaults(InputProfileSource::unavailable()));
    }
    {
        StoreHost h;
        const auto p = load_player_input_profile(*h.host);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(*p, PlayerInputProfile::defaults(InputProfileSource::missing()));
        EXPECT_EQ(h.fake.preferences.read_calls, 1);  // the size call finds nothing
    }
    {
        StoreHost h;
        // 0xff can't occur in UTF-8 text, and here it costs the whole line, including `d=30`. A
        // GUID with a merely disallowed character, such as `ab_c`, loses only the GUID.
        h.fake.preferences.values["player_profile_v1"] = "v11|d=30|c=\xff";
        const auto p = load_player_input_profile(*h.host);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(*p, PlayerInputProfile::defaults(InputProfileSource::invalid()));
    }
    {
        StoreHost h;
        // Shows that loading also migrates: in a v7 line the flare takes C (67), so CaptureHangar
        // loses its only key, while the dead zone and the GUID come through unchanged.
        h.fake.preferences.values["player_profile_v1"] = "v7|d=30|k=13,67,-1|c=pad-1";
        const auto p = load_player_input_profile(*h.host);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->source, InputProfileSource::loaded(7));
        EXPECT_EQ(p->bindings.dead_zone(), 0.3f);
        EXPECT_TRUE(p->bindings.keyboard(DravAction::CaptureHangar).empty());
        EXPECT_EQ(p->selected_controller_guid(), "pad-1");
    }
    {
        StoreHost h;
        // 2047 bytes is exactly the capacity, so the read succeeds and the line is refused later,
        // for having no version tag.
        h.fake.preferences.values["player_profile_v1"] = std::string(2047, 'v');
        const auto p = load_player_input_profile(*h.host);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->source, InputProfileSource::invalid());
    }
    {
        StoreHost h;
        // 4 + 2044 is 2048 bytes, one more than fits. The store's error comes back with both
        // sizes, and the line is not turned into an invalid profile with defaults.
        h.fake.preferences.values["player_profile_v1"] = "v11|" + std::string(2044, 'x');
        const auto p = load_player_input_profile(*h.host);
        ASSERT_FALSE(p.has_value());
        EXPECT_EQ(p.error().kind, drav_host_api::HostPreferenceError::Kind::Capacity);
        EXPECT_EQ(p.error().capacity, 2047u);
        EXPECT_EQ(p.error().required, 2048u);
    }
    {
        StoreHost h;
        // A failing status from the store's first call must reach the caller as an error; falling
        // back to defaults would make a broken store look like a missing profile.
        h.fake.preferences.first_status = 9;
        const auto p = load_player_input_profile(*h.host);
        ASSERT_FALSE(p.has_value());
        EXPECT_EQ(p.error().kind, drav_host_api::HostPreferenceError::Kind::HostRejected);
    }
}

}  // namespace

}  // namespace profile_test
