// The structured debug text of failure lines, against game/scenarios/oracles/acceptance_lines.py,
// which prints the same value trees by its own rules (shortest binary32 and binary64 digits from
// Python's float repr, Rust-style escapes).

#include "drav_scenarios/debug_text.h"
#include "drav_core/bits.h"
#include "drav_core/float_text.h"
#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_events.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace debug_text_test {

namespace {

using namespace drav_game_product;
using acceptance::debug_text;
using acceptance::DebugText;

// Value trees in the oracle's JSON.
std::string f32(float value) {
    // The bits travel as eight hex digits instead of decimal text, so the oracle receives the
    // exact value, including -0.0, NaN and the infinities, which plain JSON numbers cannot carry
    // reliably. 1.0f becomes {"f32": "3f800000"}; the doubled braces in the format string are
    // fmt's escape for literal ones.
    return fmt::format(R"({{"f32": "{:08x}"}})", drav_core::bit_cast<std::uint32_t>(value));
}
std::string f64(double value) {
    return fmt::format(R"({{"f64": "{:016x}"}})", drav_core::bit_cast<std::uint64_t>(value));
}
// The parameter is signed 64-bit, so an unsigned value above 9223372036854775807 does not fit; the
// largest uint64 is sent through raw instead.
std::string integer(std::int64_t value) {
    return fmt::format(R"({{"int": {}}})", value);
}
std::string boolean(bool value) {
    return value ? R"({"bool": true})" : R"({"bool": false})";
}
// The argument is pasted between the quotes as it stands, so the caller must already have written
// it with JSON escapes. A raw literal a\"b\\c reaches the oracle, after JSON parsing, as a"b\c.
std::string text_value(std::string_view json_text) {
    return fmt::format(R"({{"text": "{}"}})", json_text);
}
// Used where the test spells out the expected text itself, such as PlayerId(3). Nothing is escaped
// here, so the text must hold no quotes, backslashes or control characters.
std::string raw(std::string_view text) {
    return fmt::format(R"({{"raw": "{}"}})", text);
}
// The value must already be a finished tree, since it is embedded without quotes. That lets trees
// nest: some(none()) gives {"some": {"none": true}}.
std::string some(const std::string& value) {
    return R"({"some": )" + value + "}";
}
std::string none() {
    return R"({"none": true})";
}
// For enum values and alternatives that carry no data; one that carries data is written with
// record instead, as the Player and Hangar targets are below.
std::string variant(std::string_view name) {
    return fmt::format(R"({{"variant": "{}"}})", name);
}
// Items are finished trees, joined with a comma before each one but the first, so an empty vector
// gives the valid {"list": []}.
std::string list(const std::vector<std::string>& items) {
    std::string out = R"({"list": [)";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out + "]}";
}
// Fields are sent as an array of [name, tree] pairs rather than a JSON object, which makes their
// order explicit. Order matters because whole texts are compared. record("Hangar", {{"team",
// variant("A")}}) gives {"record": "Hangar", "fields": [["team", {"variant": "A"}]]}.
std::string record(std::string_view name,
                   const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out = fmt::format(R"({{"record": "{}", "fields": [)", name);
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += fmt::format(R"({}["{}", {}])", i ? ", " : "", fields[i].first, fields[i].second);
    return out + "]}";
}
// For vectors whose expected text is a named struct with x, y and z. Vectors expected as plain
// arrays, such as collision_impulse_velocity, use list instead.
std::string vec3(float x, float y, float z) {
    return record("Float3", {{"x", f32(x)}, {"y", f32(y)}, {"z", f32(z)}});
}

// The oracle's answer lines for the requests, in order.
std::vector<std::string> oracle(const std::vector<std::string>& requests) {
    // All requests are joined into one JSON array, so a batch costs a single Python run however
    // many cases it holds.
    std::string json = "[";
    for (std::size_t i = 0; i < requests.size(); ++i)
        json += (i ? ",\n" : "") + requests[i];
    json += "]";
    const auto result = drav_test::run_python(
        drav_test::source_path("game/scenarios/oracles/acceptance_lines.py"), {}, json);
    // EXPECT is needed because gtest's ASSERT macros return without a value and so cannot be used
    // in a function that returns a vector. Execution therefore goes on after a failed run, and the
    // lines below have to cope with missing output.
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream stream(result.out);
    // Answers are told apart by line breaks alone, so each must fill exactly one line. A text
    // holding a newline still works because its expected form shows the escape \n and not a real
    // break. The final newline of the output adds no extra empty entry.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    EXPECT_EQ(lines.size(), requests.size());
    // Pads with empty strings or drops extras, so that callers can index one line per request even
    // after a failed run. It must follow the count check, which could otherwise never fail.
    lines.resize(requests.size());
    return lines;
}

// Ties a text made by the C++ code to the request that makes the oracle produce its counterpart.
// Both are complete strings before Python starts.
struct Case {
    std::string actual;
    // One JSON object: either a value tree from the helpers above or a "line" request for a plain
    // float.
    std::string request;
};

// Sends the requests in case order and matches answers by position, so expected[i] belongs to
// cases[i]. The comparison is of exact strings: spacing, field order and digits all count.
void expect_oracle(const std::vector<Case>& cases) {
    std::vector<std::string> requests;
    for (const auto& c : cases)
        requests.push_back(c.request);
    const auto expected = oracle(requests);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A mismatch does not stop the loop, so one run reports each differing case. The request
        // is printed because it shows the exact bits of a float, which its decimal text may hide.
        EXPECT_EQ(cases[i].actual, expected[i]) << "case " << i << ": " << cases[i].request;
    }
}

// Compares against literals and never starts Python, so the basic format is pinned independently
// of the oracle. field takes text that is already formatted, which is why "settle" arrives with
// its quotes and 1201 without.
TEST(AcceptanceDebugText, OverviewExamplesAreExact) {
    EXPECT_EQ(DebugText("MaximumTicks")
                  .field("stage", debug_text("settle"))
                  .field("total_ticks", debug_text(std::uint32_t{1201}))
                  .finish(),
              R"(MaximumTicks { stage: "settle", total_ticks: 1201 })");
    // A present zero must stay distinct from an absent value, so this is Some(0) and the next one
    // None.
    EXPECT_EQ(debug_text(std::optional<std::uint32_t>(0)), "Some(0)");
    EXPECT_EQ(debug_text(std::optional<std::uint32_t>()), "None");
    EXPECT_EQ(debug_text(std::vector<std::int32_t>{1, 2}), "[1, 2]");
    EXPECT_EQ(debug_text(std::vector<std::int32_t>{}), "[]");
    // A whole float keeps a fraction in debug form, which sets it apart from an integer 1.
    EXPECT_EQ(debug_text(1.0f), "1.0");
    // The digits must be the shortest that read back as the same binary32. If the value were
    // widened to double first, it would print as 0.10000000149011612.
    EXPECT_EQ(debug_text(0.1f), "0.1");
    EXPECT_EQ(debug_text(1.0), "1.0");
    EXPECT_EQ(debug_text(0.1), "0.1");
    // A variant without data is its name alone.
    EXPECT_EQ(DebugText("Complete").finish(), "Complete");
}

TEST(AcceptanceDebugText, FloatsMatchTheOracle) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Case> cases;
    // The values sit at the edges of binary32: both zeros, the largest finite value, 2^24 =
    // 16777216, the smallest normal 1.17549435e-38, and 1e-45, which rounds to the smallest
    // subnormal, alongside NaN and both infinities.
    for (const float value :
         {1.0f, 0.1f, -0.0f, 0.0f, 1e-7f, 3.4028235e38f, 16777216.0f, 123.456f, -2.5f,
          1.17549435e-38f, 1e-45f, 147.08284f, 100.0f, 0.3f, nan, inf, -inf}) {
        cases.push_back({debug_text(value), f32(value)});
    }
    // The loop variable is a double, so debug_text and f64 both see the full width. 5e-324 is the
    // smallest subnormal, and 2.0 / 3.0 needs a long run of digits.
    for (const double value : {1.0, 0.1, 0.3, -0.0, 1e21, 1e-5, 5e-324, 2.0 / 3.0, 1e300}) {
        cases.push_back({debug_text(value), f64(value)});
    }
    expect_oracle(cases);
}

TEST(AcceptanceDebugText, ShortestFloatKeepsWholeValuesBare) {
    // Line texts keep whole values bare; only the debug form gains the fraction.
    EXPECT_EQ(drav_core::text::shortest_float(120.0f).view(), "120");
    // Passing Bare explicitly must give the same text as leaving the argument out, which fixes
    // Bare as the default.
    EXPECT_EQ(drav_core::text::shortest_float(120.0f, drav_core::text::WholeFloat::Bare).view(),
              "120");
    EXPECT_EQ(
        drav_core::text::shortest_float(120.0f, drav_core::text::WholeFloat::PointZero).view(),
        "120.0");
    // PointZero adds a fraction only where there is none: 114.5 stays as it is, while 120 becomes
    // 120.0.
    EXPECT_EQ(drav_core::text::shortest_float(114.5, drav_core::text::WholeFloat::PointZero).view(),
              "114.5");
    // NaN is not a whole value, so it must not become NaN.0.
    EXPECT_EQ(drav_core::text::shortest_float(std::nan(""), drav_core::text::WholeFloat::PointZero)
                  .view(),
              "NaN");
    std::vector<Case> cases;
    // Large values are their shortest digits padded with zeros, not their exact digits.
    for (const float value :
         {120.0f, 114.5f, 0.1f, 1e-7f, -3.0f, 3.4028235e38f, 1e10f, 16777216.0f, 0.0f, -0.0f,
          1e-45f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        // The view is copied into a std::string within the same expression, while the object
        // returned by shortest_float is still alive. The request uses "plain-f32" rather than an
        // f32 tree, because a tree stands for the debug form, where 120 would be 120.0.
        cases.push_back({std::string(drav_core::text::shortest_float(value).view()),
                         fmt::format(R"({{"line": "plain-f32", "f32": "{:08x}"}})",
                                     drav_core::bit_cast<std::uint32_t>(value))});
    }
    // 16777217 is 2^24 + 1, which binary32 cannot hold; if the double were narrowed on the way, it
    // would print as 16777216.
    for (const double value : {1e21, 16777217.0, 0.3, 1e300, 5e-324, -123456.789}) {
        cases.push_back({std::string(drav_core::text::shortest_float(value).view()),
                         fmt::format(R"({{"line": "plain-f64", "f64": "{:016x}"}})",
                                     drav_core::bit_cast<std::uint64_t>(value))});
    }
    expect_oracle(cases);
}

TEST(AcceptanceDebugText, TextsAreQuotedWithEscapes) {
    // The left side holds the real characters, the right side the same text in JSON escapes. The
    // explicit lengths count the control characters: ESC, [, 0, m and DEL make 5, and nul, the
    // zero byte and end make 7. Without the 7, the view would stop at the zero byte after three
    // characters.
    std::vector<Case> cases{
        {debug_text("settle"), text_value("settle")},
        {debug_text(std::string("a\"b\\c")), text_value(R"(a\"b\\c)")},
        {debug_text(std::string_view("tab\there\nline\r")), text_value(R"(tab\there\nline\r)")},
        {debug_text(std::string_view("\x1b[0m\x7f", 5)), text_value(R"(\u001b[0m\u007f)")},
        {debug_text(std::string_view("nul\0end", 7)), text_value(R"(nul\u0000end)")},
        {debug_text(""), text_value("")},
    };
    expect_oracle(cases);
}

TEST(AcceptanceDebugText, ScalarsOptionalsAndLists) {
    // The 8-bit integers are character types in C++, so these cases check that they print as 255
    // and -128 and not as characters. The int64 minimum is written as a subtraction because
    // 9223372036854775808 does not fit a signed 64-bit literal. The nested optional has an outer
    // value whose inner one is empty, so it must read Some(None), not None.
    std::vector<Case> cases{
        {debug_text(true), boolean(true)},
        {debug_text(false), boolean(false)},
        {debug_text(std::uint8_t{255}), integer(255)},
        {debug_text(std::int8_t{-128}), integer(-128)},
        {debug_text(std::uint64_t{18446744073709551615ULL}), raw("18446744073709551615")},
        {debug_text(std::int64_t{-9223372036854775807LL - 1}), integer(-9223372036854775807LL - 1)},
        {debug_text(std::optional<float>(2.0f)), some(f32(2.0f))},
        {debug_text(std::optional<std::optional<std::uint8_t>>(std::optional<std::uint8_t>())),
         some(none())},
        {debug_text(std::array<float, 3>{1.0f, -0.5f, 0.25f}),
         list({f32(1.0f), f32(-0.5f), f32(0.25f)})},
        {debug_text(std::vector<std::string>{"a", "b"}), list({text_value("a"), text_value("b")})},
        {DebugText("Complete").finish(), variant("Complete")},
    };
    expect_oracle(cases);
}

// sample_launch_tree describes exactly these values, so a change to either function needs the same
// change in the other.
drav_runtime::PlasmaLaunchEvent sample_launch() {
    drav_runtime::PlasmaLaunchEvent event;
    event.event_sequence = 17;
    event.server_tick = 1200;
    event.player_id = drav_gameplay::PlayerId{3};
    event.actor = drav_simulation::power_grid::ActorHandle{2};
    event.team = drav_gameplay::Team::B;
    event.source = drav_runtime::PlasmaProjectileSource::Acceptance;
    event.projectile_id = 9;
    // A negative number here checks that the field is printed as signed.
    event.shot_sequence = -1;
    // In order: charge_permille, energy_cost_milli, damage_milli and structure_damage_multiplier.
    // The cost of 1000 is also the difference between the two energies below, 100000 and 99000.
    event.shot = {0, 1000, 14000, 1};
    event.energy_before_milli = 100000;
    event.energy_after_milli = 99000;
    event.cannon_pitch_radians = 0.06f;
    // Position, forward and up, in that order. Each axis vector has its 1 in a different place, so
    // swapping the two would show in the text.
    event.muzzle = {{1.5f, 2.0f, -3.25f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
    event.inherited_velocity = {0.1f, 0.0f, 40.0f};
    return event;
}

// Fields are listed in the order the text must print them. The ids go through raw because their
// expected form wraps the number in the type's name, while enums print as a bare name.
std::string sample_launch_tree() {
    return record(
        "PlasmaLaunchEvent",
        {{"event_sequence", integer(17)},
         {"server_tick", integer(1200)},
         {"player_id", raw("PlayerId(3)")},
         {"actor", raw("ActorHandle(2)")},
         {"team", variant("B")},
         {"source", variant("Acceptance")},
         {"projectile_id", integer(9)},
         {"shot_sequence", integer(-1)},
         {"shot", record("PlasmaChargeShot", {{"charge_permille", integer(0)},
                                              {"energy_cost_milli", integer(1000)},
                                              {"damage_milli", integer(14000)},
                                              {"structure_damage_multiplier", integer(1)}})},
         {"energy_before_milli", integer(100000)},
         {"energy_after_milli", integer(99000)},
         {"cannon_pitch_radians", f32(0.06f)},
         {"muzzle", record("PlasmaMuzzleFrame", {{"position", vec3(1.5f, 2.0f, -3.25f)},
                                                 {"forward", vec3(0.0f, 0.0f, 1.0f)},
                                                 {"up", vec3(0.0f, 1.0f, 0.0f)}})},
         {"inherited_velocity", vec3(0.1f, 0.0f, 40.0f)}});
}

TEST(AcceptanceDebugText, PlasmaJournalRecordsMatchTheOracle) {
    // The impact is filled so that each optional on its path is present: it holds a ship impact,
    // which in turn holds an elimination with an attacker and a destruction impact. This tests
    // records nested inside Some several levels deep.
    drav_runtime::PlasmaImpactEvent impact;
    impact.event_sequence = 4;
    impact.projectile_id = 9;
    impact.owner_player_id = drav_gameplay::PlayerId{3};
    impact.source = drav_runtime::PlasmaProjectileSource::ShipCannon;
    // A target prints as its kind with the matching data, so this one is expected as a Player
    // record with a single player field.
    impact.target = drav_runtime::PlasmaImpactTarget::of_player(drav_gameplay::PlayerId{7});
    impact.layer = drav_runtime::PlasmaImpactLayer::Hull;
    impact.position = {10.0f, 0.5f, -1.0f};
    impact.shot = {750, 9000, 30000, 2};
    drav_runtime::PlasmaShipImpact ship;
    ship.match_tick = 88;
    ship.shield_before = 0.0f;
    ship.shield_after = 0.0f;
    ship.hull_before = 14.0f;
    ship.hull_after = 0.0f;
    drav_runtime::CombatEliminationEvent elimination;
    elimination.event_sequence = 1;
    elimination.server_tick = 88;
    elimination.destruction_seed = 77;
    elimination.destruction_impact =
        drav_runtime::CombatDestructionImpact{{100, -200, 300}, {0, 1000, -5}, 4000};
    elimination.relation = drav_runtime::CombatEliminationRelation::Enemy;
    elimination.weapon = drav_runtime::CombatWeapon::Plasma;
    elimination.attacker_player_id = drav_gameplay::PlayerId{3};
    // The victim is a plain integer, whereas the attacker is an optional PlayerId, so the expected
    // texts differ: 7 here, Some(PlayerId(3)) for the attacker.
    elimination.victim_player_id = 7;
    // Assignment copies the event, so it must be complete by now; a later change to the local
    // elimination would not reach ship. The same holds for ship and impact on the next line.
    ship.elimination = elimination;
    impact.ship_impact = ship;

    // Built on its own and placed inside impact_tree below. The two arrays in the destruction
    // impact print as lists, without x, y and z names.
    const auto elimination_tree = record(
        "CombatEliminationEvent",
        {{"event_sequence", integer(1)},
         {"server_tick", integer(88)},
         {"destruction_seed", integer(77)},
         {"destruction_impact",
          some(record("CombatDestructionImpact",
                      {{"position_centimetres", list({integer(100), integer(-200), integer(300)})},
                       {"direction_milliper", list({integer(0), integer(1000), integer(-5)})},
                       {"speed_centimetres_per_second", integer(4000)}}))},
         {"relation", variant("Enemy")},
         {"weapon", variant("Plasma")},
         {"attacker_player_id", some(raw("PlayerId(3)"))},
         {"victim_player_id", integer(7)}});
    // Mirrors the values set on impact above, field by field. Zero shields and hull are expected
    // as 0.0, since they are floats.
    const auto impact_tree =
        record("PlasmaImpactEvent",
               {{"event_sequence", integer(4)},
                {"projectile_id", integer(9)},
                {"owner_player_id", raw("PlayerId(3)")},
                {"source", variant("ShipCannon")},
                {"target", record("Player", {{"player", raw("PlayerId(7)")}})},
                {"layer", variant("Hull")},
                {"position", vec3(10.0f, 0.5f, -1.0f)},
                {"shot", record("PlasmaChargeShot", {{"charge_permille", integer(750)},
                                                     {"energy_cost_milli", integer(9000)},
                                                     {"damage_milli", integer(30000)},
                                                     {"structure_damage_multiplier", integer(2)}})},
                {"ship_impact",
                 some(record("PlasmaShipImpact", {{"match_tick", integer(88)},
                                                  {"shield_before", f32(0.0f)},
                                                  {"shield_after", f32(0.0f)},
                                                  {"hull_before", f32(14.0f)},
                                                  {"hull_after", f32(0.0f)},
                                                  {"elimination", some(elimination_tree)}}))}});

    // Serves only to hold a default target, which has no data and is therefore expected as the
    // bare name Arena.
    drav_runtime::PlasmaImpactEvent arena_impact;
    arena_impact.target = {};
    arena_impact.layer = drav_runtime::PlasmaImpactLayer::Metal;

    // The launch tree is used twice, alone and inside Some, so wrapping must leave the inner text
    // unchanged. For a socket target the Kind argument supplies the record name, here RelayShield.
    expect_oracle({
        {debug_text(sample_launch()), sample_launch_tree()},
        {debug_text(std::optional<drav_runtime::PlasmaLaunchEvent>(sample_launch())),
         some(sample_launch_tree())},
        {debug_text(std::optional<drav_runtime::PlasmaLaunchEvent>()), none()},
        {debug_text(impact), impact_tree},
        {debug_text(drav_runtime::PlasmaImpactTarget::of_hangar(drav_gameplay::Team::A)),
         record("Hangar", {{"team", variant("A")}})},
        {debug_text(drav_runtime::PlasmaImpactTarget::of_socket(
             drav_runtime::PlasmaImpactTarget::Kind::RelayShield,
             drav_simulation::power_grid::SocketIndex{12})),
         record("RelayShield", {{"socket", raw("SocketIndex(12)")}})},
        {debug_text(drav_runtime::PlasmaImpactTarget::of_deployable(
             drav_simulation::power_grid::DeployableId{5})),
         record("Deployable", {{"deployable", raw("DeployableId(5)")}})},
        {debug_text(arena_impact.target), variant("Arena")},
    });
}

TEST(AcceptanceDebugText, ShipSnapshotAndWallTelemetryMatchTheOracle) {
    // Only some fields are set below; the rest keep their defaults, and the tree spells those out
    // too. A changed default, such as frame_id or boost_input_armed, therefore fails this test
    // even if the formatting is right.
    drav_runtime::PhysicalPlayerShipSnapshot snapshot;
    snapshot.player_id = drav_gameplay::PlayerId{1};
    // The result of try_new is dereferenced directly, so the literals here and in the next line
    // must be values it accepts.
    snapshot.body = *drav_host_api::PhysicsBodyId::try_new(4);
    snapshot.transform.position = *drav_host_api::PhysicsVector3::try_new(992.0f, 3.75f, 208.0f);
    snapshot.flight.yaw_degrees = 90.0f;
    snapshot.flight.local_forward_velocity = 42.5f;
    snapshot.flight.boost_active = true;
    // Assigning a float fills the optional, so the text shows Some(1.5) and not None.
    snapshot.hover.retained_support_top = 1.5f;
    snapshot.hover.surface_launch_count = 1;
    snapshot.surface_attitude.pitch_radians = -0.125f;
    snapshot.active = true;
    snapshot.shield = 14.0f;
    snapshot.armor = 100.0f;
    snapshot.collision_impact_sequence = 2;
    snapshot.collision_impulse_velocity = {0.5f, 0.0f, -1.0f};
    snapshot.materialization_elapsed_ticks = 60;
    // A single nonzero entry away from the start shows that slots print in index order.
    snapshot.ram_damage_cooldowns[3] = 0.25f;
    snapshot.ramming_immunity_remaining = 2.0f;

    // Sized by kShipSlots, so the expected list follows the number of ship slots. Slot 3 is then
    // overwritten to match the snapshot, which means that index must stay the same in both places.
    std::vector<std::string> cooldowns(drav_runtime::kShipSlots, f32(0.0f));
    cooldowns[3] = f32(0.25f);
    // The transform is given as one raw text, joined from adjacent literals, so its numbers appear
    // in final decimal form instead of as bits. A change to the position above must be repeated
    // there by hand.
    const auto snapshot_tree = record(
        "PhysicalPlayerShipSnapshot",
        {{"player_id", raw("PlayerId(1)")},
         {"frame_id", variant("ZozerarariV2")},
         {"body", raw("PhysicsBodyId(4)")},
         {"transform", raw("PhysicsTransform { position: PhysicsVector3([992.0, 3.75, 208.0]), "
                           "orientation: PhysicsOrientation([1.0, 0.0, 0.0, 0.0]), "
                           "linear_velocity: PhysicsVector3([0.0, 0.0, 0.0]) }")},
         {"flight", record("ShipFlightState", {{"local_lateral_velocity", f32(0.0f)},
                                               {"local_forward_velocity", f32(42.5f)},
                                               {"yaw_degrees", f32(90.0f)},
                                               {"yaw_velocity_degrees_per_second", f32(0.0f)},
                                               {"boost_elapsed_seconds", f32(0.0f)},
                                               {"post_boost_velocity", f32(0.0f)},
                                               {"boost_active", boolean(true)},
                                               {"boost_input_armed", boolean(false)}})},
         {"hover", record("HoverSuspensionState", {{"manual_lift_offset", f32(0.0f)},
                                                   {"glidable_support_step_count", integer(0)},
                                                   {"last_glidable_support_rise", f32(0.0f)},
                                                   {"surface_launch_count", integer(1)},
                                                   {"surface_airborne", boolean(false)},
                                                   {"retained_support_top", some(f32(1.5f))},
                                                   {"surface_airborne_elapsed", f32(0.0f)},
                                                   {"surface_airborne_ceiling_y", f32(0.0f)},
                                                   {"accumulated_rising_support", f32(0.0f)},
                                                   {"support_rise_memory_remaining", f32(0.0f)}})},
         {"manual_lift_delivered", boolean(false)},
         {"surface_attitude",
          record("SurfaceAttitudeState", {{"pitch_radians", f32(-0.125f)},
                                          {"roll_radians", f32(0.0f)},
                                          {"pitch_velocity_radians_per_second", f32(0.0f)},
                                          {"roll_velocity_radians_per_second", f32(0.0f)},
                                          {"influence_active", boolean(false)}})},
         {"active", boolean(true)},
         {"shield", f32(14.0f)},
         {"armor", f32(100.0f)},
         {"collision_impact_sequence", integer(2)},
         {"collision_impulse_velocity", list({f32(0.5f), f32(0.0f), f32(-1.0f)})},
         {"materialization_elapsed_ticks", integer(60)},
         {"materialization_queued", boolean(false)},
         {"static_damage_cooldown_remaining", f32(0.0f)},
         {"ram_damage_cooldowns", list(cooldowns)},
         {"ramming_immunity_remaining", f32(2.0f)}});

    // last_collision_index is set and last_map_chunk_index is not, so one record covers both
    // Some(12) and None. The two suppression counters also stay at their defaults and are expected
    // as 0.
    drav_runtime::StaticWallImpactTelemetry telemetry;
    telemetry.static_wall_impact_count = 1;
    telemetry.last_collision_index = 12;
    telemetry.maximum_inward_speed = 61.25f;
    telemetry.maximum_bounce_speed = 16.01f;
    telemetry.damage_event_count = 1;
    telemetry.total_damage = 6.04f;
    telemetry.shield_damage = 3.96f;
    telemetry.armor_damage = 2.04f;
    telemetry.cue_event_count = 1;
    telemetry.last_cue_position = {992.0f, 4.0f, 208.0f};
    telemetry.last_cue_inward_speed = 61.25f;
    // Counters are integer trees and speeds and damages f32 trees; mixing them up would change the
    // text, since a zero prints as 0 in one and 0.0 in the other.
    const auto telemetry_tree =
        record("StaticWallImpactTelemetry",
               {{"static_wall_impact_count", integer(1)},
                {"last_collision_index", some(integer(12))},
                {"last_map_chunk_index", none()},
                {"maximum_inward_speed", f32(61.25f)},
                {"maximum_bounce_speed", f32(16.01f)},
                {"damage_event_count", integer(1)},
                {"cooldown_suppressed_damage_count", integer(0)},
                {"total_damage", f32(6.04f)},
                {"shield_damage", f32(3.96f)},
                {"armor_damage", f32(2.04f)},
                {"cue_event_count", integer(1)},
                {"cue_cooldown_suppression_count", integer(0)},
                {"last_cue_position", list({f32(992.0f), f32(4.0f), f32(208.0f)})},
                {"last_cue_inward_speed", f32(61.25f)}});

    // Both types are also passed as optionals, the snapshot empty and the telemetry filled, so
    // None and Some are each checked around these larger records.
    expect_oracle({
        {debug_text(snapshot), snapshot_tree},
        {debug_text(std::optional<drav_runtime::PhysicalPlayerShipSnapshot>()), none()},
        {debug_text(telemetry), telemetry_tree},
        {debug_text(std::optional<drav_runtime::StaticWallImpactTelemetry>(telemetry)),
         some(telemetry_tree)},
    });
}

}  // namespace

}  // namespace debug_text_test
