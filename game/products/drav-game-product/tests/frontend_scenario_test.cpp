// Frontend scenarios: every wire text, the archive presets and resolution, the title showcase
// and the refusals of the scenario line.

#include "drav_game_product/frontend_scenario.h"
#include "drav_core/bits.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>
#include <vector>

namespace frontend_scenario_test {

namespace {

using namespace drav_game_product;
using Kind = FrontendScenarioKind;

// The parser's result has two layers: the outer one tells whether the line was accepted, the inner
// one whether it named a scenario. Both are expected to be filled here. A failure is recorded with
// the line's text and an empty result returned, so callers assert on the value before they use it.
std::optional<FrontendScenario> parse_ok(std::string_view line, std::string_view endpoint = {}) {
    auto parsed = frontend_scenario::parse(line, endpoint);
    EXPECT_TRUE(parsed.has_value()) << line;
    // EXPECT does not stop the function, and the next lines dereference the outer result.
    if (!parsed) return std::nullopt;
    EXPECT_TRUE(parsed->has_value()) << line;
    return *parsed;
}

// Looks at the outer layer alone, so a line that is accepted without naming a scenario does not
// count as refused.
bool refused(std::string_view line, std::string_view endpoint = {}) {
    return !frontend_scenario::parse(line, endpoint).has_value();
}

// Dereferences the validation result without a check, so pass it only text that is known to be a
// valid endpoint.
direct_endpoint::Endpoint endpoint(std::string_view text) {
    return *direct_endpoint::validate(text);
}

// Every value with a wire text of its own, and that text.
std::vector<std::pair<FrontendScenario, std::string>> every_wire_value() {
    std::vector<std::pair<FrontendScenario, std::string>> values;
    // Kinds that are complete without a payload. The values that need one are appended below
    // through their own factory functions.
    const std::pair<Kind, std::string> plain[] = {
        {Kind::CommunityScreen, "community-screen-v1"},
        {Kind::CommunityQuickProgress, "community-quick-progress-v1"},
        {Kind::CommunityQuickError, "community-quick-error-v1"},
        {Kind::CommunityTeamParty, "community-team-party-v1"},
        {Kind::CommunityDeviceCode, "community-device-code-v1"},
        {Kind::CommunityPartyCode, "community-party-code-v1"},
        {Kind::LocalLobby, "local-lobby-v1"},
        {Kind::LocalDeployment, "local-deployment-v1"},
        {Kind::LocalDeploymentRoundReset, "local-deployment-round-reset-v1"},
        {Kind::PostRoundLifecycle, "post-round-lifecycle-v1"},
        {Kind::CameraRigSuite, "camera-rig-suite-v3"},
        {Kind::UnderpassCameraViewSuite, "underpass-camera-view-suite-v2"},
        {Kind::BotParity, "bot-parity-v1"},
        {Kind::CombatFeel, "combat-feel-v1"},
        {Kind::CockpitLifecycle, "cockpit-lifecycle-v1"},
        {Kind::TerrainMetalSeam, "terrain-metal-seam-v1"},
        {Kind::HoverGlide, "hover-glide-v1"},
        {Kind::ShipSurfaceAttitudeRampTraversal, "ship-surface-attitude-ramp-traversal-v1"},
        {Kind::PowerGridLiveCombat, "power-grid-live-combat-v1"},
    };
    // The result of plain() is dereferenced unchecked, so the table above must hold only kinds
    // that it accepts.
    for (const auto& [kind, text] : plain)
        values.emplace_back(*FrontendScenario::plain(kind), text);
    // The endpoint is not part of the wire text, so any valid one would do here. The round trip
    // test parses with the same "h:1" so that the values compare equal.
    values.emplace_back(FrontendScenario::direct(Kind::DirectScreen, endpoint("h:1")),
                        "direct-screen-v1");
    values.emplace_back(FrontendScenario::direct(Kind::DirectConnect, endpoint("h:1")),
                        "direct-connect-v1");
    // All archive views share one wire text, so a single subject stands for them here.
    values.emplace_back(*frontend_scenario::resolve_archive("boundary", "", "", false),
                        "systems-archive-v1");
    values.emplace_back(FrontendScenario::title_showcase(2.0f, false),
                        "title-cinematic-showcase-v1");
    // Indexed by the number of the SettingsPage, so the names must stay in the order of that enum.
    const char* pages[] = {"hub",   "profile",  "audio",      "music",   "recording",
                           "clips", "keyboard", "controller", "graphics"};
    // The bound has to match the number of names above: a larger one would read past the array, a
    // smaller one would leave a page out.
    for (std::uint8_t i = 0; i < 9; ++i) {
        values.emplace_back(FrontendScenario::settings(static_cast<SettingsPage>(i)),
                            std::string("settings-") + pages[i] + "-screen-v1");
    }
    values.emplace_back(FrontendScenario::settings_audio_live(), "settings-audio-live-v1");
    // Also in enum order, this time by LocalGameplayView.
    const char* views[] = {"player", "close", "target", "tactical"};
    for (std::uint8_t i = 0; i < 4; ++i) {
        values.emplace_back(FrontendScenario::local_gameplay(static_cast<LocalGameplayView>(i)),
                            std::string("local-gameplay-") + views[i] + "-v1");
    }
    // A gameplay scenario without a view has a text of its own, although the parser does not
    // accept that text as a line.
    values.emplace_back(FrontendScenario::local_gameplay(std::nullopt), "local-gameplay-v1");
    values.emplace_back(FrontendScenario::wall_impact(WallImpactCase::StraightBoost),
                        "wall-impact-straight-boost-v1");
    values.emplace_back(FrontendScenario::wall_impact(WallImpactCase::RiftSouthWallSlope),
                        "wall-impact-rift-south-wall-slope-v1");
    return values;
}

// Writes each value, checks its text, then parses the text and compares the result with the value
// it came from. Counting the distinct texts and kinds shows that no two values share a text.
TEST(FrontendScenario, FortyWireTextsEachWrittenByItsValueAndReadBackWhereTheLineAllowsIt) {
    const auto values = every_wire_value();
    // Sets drop duplicates, so a repeated text would make the final count fall short of 40.
    std::set<std::string> texts;
    std::set<std::uint8_t> kinds;
    for (const auto& [value, text] : values) {
        SCOPED_TRACE(text);
        EXPECT_EQ(value.wire_value(), text);
        texts.insert(text);
        kinds.insert(value.kind_number());
        // The showcase and the archive subject need their payload on the line; the absent
        // gameplay view is not a line at all.
        if (text == "title-cinematic-showcase-v1" || text == "local-gameplay-v1") {
            EXPECT_TRUE(refused(text));
            // The round trip below expects an accepted line, so the two refused texts have to
            // leave the loop here.
            continue;
        }
        // Direct scenarios need an endpoint and the others are refused when given one, so it is
        // passed only for the direct texts.
        const bool direct = text.starts_with("direct-");
        const auto parsed = parse_ok(text, direct ? "h:1" : "");
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->wire_value(), text);
        // The text does not name the archive subject. The value was made for "boundary", but the
        // bare line reads back as the first subject in the catalogue, so only the text survives
        // the trip and not the value.
        if (text != "systems-archive-v1") {
            EXPECT_TRUE(FrontendScenario::eq(*parsed, value));
        }
    }
    // 19 plain, 2 direct, 1 archive, 1 showcase, 10 settings, 5 gameplay and 2 wall impact values
    // make 40.
    EXPECT_EQ(texts.size(), 40u);
    // The plain, direct, archive and showcase values account for 19 + 2 + 1 + 1 = 23 kinds. The 17
    // settings, gameplay and wall impact values share the other four and differ in their payload.
    EXPECT_EQ(kinds.size(), 27u);
}

// The first part compares all pairs, in both orders, and allows equality only between a value and
// itself. The second part changes one payload field at a time within a kind.
TEST(FrontendScenario, EqualityComparesKindsAndPayloads) {
    const auto values = every_wire_value();
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = 0; j < values.size(); ++j) {
            EXPECT_EQ(FrontendScenario::eq(values[i].first, values[j].first), i == j)
                << values[i].second << " / " << values[j].second;
        }
    }
    // The reference value: the next two checks change its port and then its host.
    const auto a = FrontendScenario::direct(Kind::DirectConnect, endpoint("h:1"));
    EXPECT_FALSE(
        FrontendScenario::eq(a, FrontendScenario::direct(Kind::DirectConnect, endpoint("h:2"))));
    EXPECT_FALSE(
        FrontendScenario::eq(a, FrontendScenario::direct(Kind::DirectConnect, endpoint("g:1"))));
    EXPECT_FALSE(FrontendScenario::eq(FrontendScenario::title_showcase(1.0f, false),
                                      FrontendScenario::title_showcase(1.0f, true)));
    // 0x3F800001 is the next float above 1.0, so the smallest possible difference in scale must
    // already count. A comparison with a tolerance would fail here.
    EXPECT_FALSE(FrontendScenario::eq(
        FrontendScenario::title_showcase(1.0f, false),
        FrontendScenario::title_showcase(drav_core::bit_cast<float>(0x3F80'0001u), false)));
    // These two differ only in the clean capture flag.
    const auto clean = *frontend_scenario::resolve_archive("boundary", "", "", true);
    const auto shown = *frontend_scenario::resolve_archive("boundary", "", "", false);
    EXPECT_FALSE(FrontendScenario::eq(clean, shown));
    // The same subject with another focus, so comparing subjects alone is not enough.
    EXPECT_FALSE(FrontendScenario::eq(
        shown, *frontend_scenario::resolve_archive("boundary", "interface", "", false)));
}

// Two accepted texts lead to one value, and writing that value gives the settings text. The alias
// is therefore lost after a round trip.
TEST(FrontendScenario, TheGraphicsAliasIsTheGraphicsPage) {
    const auto alias = parse_ok("graphics-screen-v1");
    const auto page = parse_ok("settings-graphics-screen-v1");
    ASSERT_TRUE(alias && page);
    EXPECT_TRUE(FrontendScenario::eq(*alias, *page));
    EXPECT_EQ(alias->wire_value(), "settings-graphics-screen-v1");
    EXPECT_EQ(alias->page(), SettingsPage::Graphics);
    // The live audio scenario reports the Audio page too, although it is not equal to the plain
    // Audio page scenario.
    EXPECT_EQ(parse_ok("settings-audio-live-v1")->page(), SettingsPage::Audio);
}

// An input line and the archive view it must resolve to. Focus and state are expected as indices,
// not as the names used in the line.
struct ArchiveCase {
    std::string line;
    std::string subject;
    std::size_t focus;
    std::size_t state;
    bool clean;
};

TEST(FrontendScenario, ArchiveLinesResolveSubjectFocusAndState) {
    // The short lines are presets. The long form is subject|focus|state|clean, where 1 in the last
    // field asks for a clean capture. An empty state gives index 0, but an empty focus depends on
    // the subject: relay-tower gets 4 and relay-deployment-system gets 0. The infrastructure and
    // deployment-open presets pick the same subject and focus and differ only in the state.
    const std::vector<ArchiveCase> cases = {
        {"systems-archive-v1", "vu-r2-zozerarari", 0, 0, false},
        {"systems-archive-fleet-v1", "vu-r2-zozerarari", 0, 0, false},
        {"systems-archive-cannon-v1", "plasma-cannon-left", 0, 0, false},
        {"systems-archive-launcher-v1", "three-cell-guided-rocket-launcher", 0, 0, false},
        {"systems-archive-guided-round-v1", "guided-rocket-v1", 0, 0, false},
        {"systems-archive-hangar-v1", "spawn-hangar-complex", 0, 0, false},
        {"systems-archive-conduit-v1", "power-conduit", 0, 0, false},
        {"systems-archive-junction-v1", "power-junction", 0, 0, false},
        {"systems-archive-platform-v1", "platform-4x4", 0, 0, false},
        {"systems-archive-structures-v1", "fab-barrier-short", 0, 0, false},
        {"systems-archive-infrastructure-v1", "relay-deployment-system", 1, 0, false},
        {"systems-archive-deployment-open-v1", "relay-deployment-system", 1, 1, false},
        {"systems-archive-subject-v1|relay-tower|||1", "relay-tower", 4, 0, true},
        {"systems-archive-subject-v1|relay-tower|energy|shield-depleted|0", "relay-tower", 2, 1,
         false},
        {"systems-archive-subject-v1|relay-deployment-system||deployed|0",
         "relay-deployment-system", 0, 2, false},
        {"systems-archive-subject-v1|relay-deployment-system|crown||0", "relay-deployment-system",
         6, 0, false},
        {"systems-archive-subject-v1|ridge-tall|interface||1", "ridge-tall", 2, 0, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        const auto parsed = parse_ok(row.line);
        ASSERT_TRUE(parsed.has_value());
        // Asserted first, because the archive view read below belongs to this kind.
        ASSERT_EQ(parsed->kind(), Kind::SystemsArchiveView);
        EXPECT_EQ(parsed->archive_view().subject->id, row.subject);
        EXPECT_EQ(parsed->archive_view().focus_index, row.focus);
        EXPECT_EQ(parsed->archive_view().state_index, row.state);
        EXPECT_EQ(parsed->archive_view().clean_capture, row.clean);
        // Whatever the line selected, the text written back is the bare one, so subject, focus,
        // state and flag cannot be recovered from it.
        EXPECT_EQ(parsed->wire_value(), "systems-archive-v1");
    }
    EXPECT_TRUE(FrontendScenario::eq(*parse_ok("systems-archive-fleet-v1"),
                                     *parse_ok("systems-archive-v1")));
}

// The fields are scale and then the reduced flag, given as 1 or 0.
TEST(FrontendScenario, TitleShowcaseLinesCarryScaleAndReducedFlag) {
    struct Row {
        std::string line;
        float scale;
        bool reduced;
    };
    // Signs, decimals and exponents are all read as numbers: 0.15e1 is 1.5. The scales 1 and 4 are
    // the ends of the accepted range, since 0.5 and 4.5 are refused further down. Both reduced
    // lines use a scale of exactly 1.
    const Row accepted[] = {
        {"title-cinematic-showcase-v1|1|1", 1.0f, true},
        {"title-cinematic-showcase-v1|1.0|1", 1.0f, true},
        {"title-cinematic-showcase-v1|4|0", 4.0f, false},
        {"title-cinematic-showcase-v1|1.25|0", 1.25f, false},
        {"title-cinematic-showcase-v1|+2e0|0", 2.0f, false},
        {"title-cinematic-showcase-v1|0.15e1|0", 1.5f, false},
    };
    for (const auto& row : accepted) {
        SCOPED_TRACE(row.line);
        const auto parsed = parse_ok(row.line);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->kind(), Kind::TitleCinematicShowcase);
        // Compares bit patterns, so the parsed scale must be exactly the expected float and not
        // just close to it.
        EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(parsed->showcase().time_scale),
                  drav_core::bit_cast<std::uint32_t>(row.scale));
        EXPECT_EQ(parsed->showcase().reduced, row.reduced);
    }
}

TEST(FrontendScenario, RefusedLines) {
    // Matching is exact, so a stray space or a capital is refused. The reduced flag needs a scale
    // of exactly 1, which is why 2 and 1.0000001 fail with it. Flags must be 0 or 1, and a surplus
    // or missing field is an error. Archive names are checked against the subject: "boundary" has
    // neither a "sealed" state nor a "hatch" focus.
    const std::string_view lines[] = {
        "local-gameplay-v1",
        "title-cinematic-showcase-v1",
        "systems-archive-subject-v1",
        "community-screen-v1 ",
        " community-screen-v1",
        "Community-Screen-v1",
        "unknown-v1",
        "title-cinematic-showcase-v1|2|1",
        "title-cinematic-showcase-v1|4.5|0",
        "title-cinematic-showcase-v1|0.5|0",
        "title-cinematic-showcase-v1|4|0|x",
        "title-cinematic-showcase-v1|inf|0",
        "title-cinematic-showcase-v1|nan|0",
        "title-cinematic-showcase-v1||0",
        "title-cinematic-showcase-v1|2|",
        "title-cinematic-showcase-v1|2|true",
        "title-cinematic-showcase-v1|++2|0",
        "title-cinematic-showcase-v1|1.0000001|1",
        "systems-archive-subject-v1|boundary||sealed|0",
        "systems-archive-subject-v1|boundary|hatch||0",
        "systems-archive-subject-v1|nowhere|||0",
        "systems-archive-subject-v1|relay-tower|||2",
        "systems-archive-subject-v1|relay-tower||",
        "systems-archive-subject-v1|relay-tower||||0",
        "systems-archive-v1|x",
        "direct-screen-v1",
        "direct-connect-v1",
    };
    for (const auto line : lines)
        EXPECT_TRUE(refused(line)) << line;
    // A non-direct scenario never carries an endpoint; the direct ones need a valid one.
    EXPECT_TRUE(refused("local-lobby-v1", "h:1"));
    // Port 0 is not a valid port, so the endpoint is refused although the scenario text is right.
    EXPECT_TRUE(refused("direct-screen-v1", "h:0"));
    // Other text directly after the closing bracket makes the address invalid.
    EXPECT_TRUE(refused("direct-connect-v1", "[::1]x"));
    // Spaces around an endpoint are ignored, unlike spaces around the scenario text. The brackets
    // are removed from the address, and a missing port becomes 47070.
    const auto direct = parse_ok("direct-connect-v1", " [::1] ");
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->endpoint().address_text(), "::1");
    EXPECT_EQ(direct->endpoint().port, 47070);
    const auto none = frontend_scenario::parse("", "");
    // Being accepted without a scenario is an outcome of its own, so callers have to test both
    // layers of the result.
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

// Fixes the order of the catalogue and the way a subject's place within its category is worked
// out.
TEST(SystemsArchive, CatalogueOrderCategoriesAndPositions) {
    const auto subjects = frontend::archive::subjects();
    // The indices 0 and 19 below need all 20 entries to exist.
    ASSERT_EQ(subjects.size(), 20u);
    EXPECT_EQ(subjects[0].id, "vu-r2-zozerarari");
    EXPECT_EQ(subjects[19].id, "ridge-tall");
    // One counter per category, indexed by the category's number, so a fourth category would need
    // a larger array. The sizes add up to the catalogue: 4 + 6 + 10 = 20.
    std::size_t sizes[3] = {0, 0, 0};
    for (const auto& subject : subjects)
        ++sizes[static_cast<std::size_t>(subject.category)];
    EXPECT_EQ(sizes[0], 4u);
    EXPECT_EQ(sizes[1], 6u);
    EXPECT_EQ(sizes[2], 10u);
    // The lookup returns a pointer that has to be checked before it is dereferenced.
    const auto* deployment = frontend::archive::find_subject("relay-deployment-system");
    ASSERT_NE(deployment, nullptr);
    // The overall index starts at 0, but the position within a category starts at 1. The first
    // four subjects fill the first category, so index 4 is position 1 of 6 in the second.
    EXPECT_EQ(frontend::archive::subject_index(*deployment), 4u);
    EXPECT_EQ(frontend::archive::category_position(*deployment).position, 1u);
    EXPECT_EQ(frontend::archive::category_position(*deployment).size, 6u);
    EXPECT_EQ(deployment->parts, 6);
    // Agrees with the archive lines above, where "deployed" resolves to state index 2, the last of
    // three.
    EXPECT_EQ(deployment->states.size(), 3u);
    const auto* ridge = frontend::archive::find_subject("ridge-tall");
    // The last subject overall, index 19, is also the last of the ten in its category.
    EXPECT_EQ(frontend::archive::category_position(*ridge).position, 10u);
    EXPECT_EQ(frontend::archive::category_name(ridge->category), "structures");
}

}  // namespace

}  // namespace frontend_scenario_test
