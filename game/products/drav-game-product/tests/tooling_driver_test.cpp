// The fixture driver and the tooling protocol over the fake host services: the residency line,
// the camera dispatch, the preview camera's keys from the host input, the editor's selection
// sidecar and the ready and reload lines.

#include "drav_core/bits.h"
#include "drav_core/float_text.h"
#include "drav_entry_abi/abi_v1.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/tooling/fixture_front_end.h"
#include "drav_game_product/tooling/game_tooling.h"
#include "fake_host.h"
#include "visual_fixture_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tooling_driver_test {

namespace {

using namespace drav_game_product;
using namespace drav_game_product::tooling;
using drav_game_product_test::FakeHost;

// The resource kind under which the fake host serves the selection sidecar. The driver has to ask
// for the same number, or the tests below would see an absent file.
constexpr std::uint32_t kSelectionKind = 15;

// An arena with modules but no sockets or hangars. That is enough for the cameras, the selection
// and the explosion, while several arena-driven fixtures find no subject in it.
std::unique_ptr<GameArenaCandidate> candidate(std::string id = "rift-crucible") {
    auto arena = std::make_unique<GameArenaCandidate>();
    arena->arena.arena_id = std::move(id);
    auto& data = arena->arena.data;
    data.grid_width = 16;
    data.grid_height = 12;
    data.tile_size = 8;
    // The first id comes again at index 2 so that a lookup of hab-a has two matches; the selection
    // test expects index 0. The ready line counts all three.
    for (const char* module_id : {"hab-a", "tower-b", "hab-a"}) {
        arena_data::ArenaModule module;
        module.id = module_id;
        data.modules.push_back(module);
    }
    // A recognisable first digest byte. The reload test gives its second arena 0xCD here, which is
    // what makes it a different arena to shows_arena.
    arena->arena.artifact_sha256[0] = 0xAB;
    return arena;
}

ToolingLaunch launch_of(launch::ToolingMode mode, std::uint8_t camera,
                        std::uint8_t fixture = launch::kNone) {
    ToolingLaunch launch;
    launch.mode = mode;
    launch.camera = camera;
    launch.visual_fixture = fixture;
    return launch;
}

// Collects the log texts in order and checks on the way that they carry the tooling category and
// level 1. A wrong record is reported without ending the loop, so the caller still compares the
// full list.
std::vector<std::string> messages(const FakeHost& host) {
    std::vector<std::string> out;
    for (const auto& record : host.fake.log.records) {
        EXPECT_EQ(record.category, "game-tooling");
        EXPECT_EQ(record.level, 1u);
        out.push_back(record.message);
    }
    return out;
}

// Replaces the whole input record, so a key left out of the list counts as released from the next
// update on. The keys are a bit set of 64-bit words: code 87 is bit 23 of word 1, and code 262 is
// bit 6 of word 4.
void hold_keys(FakeHost& host, std::initializer_list<std::uint32_t> codes) {
    drav_entry_abi::RawInputSnapshotV1 record{};
    record.version = 1;
    record.size = sizeof record;
    record.focused = 1;
    for (const auto code : codes)
        record.held_keys[code / 64] |= std::uint64_t{1} << (code % 64);
    // The fake input service holds plain bytes, so the buffer needs the record's size before the
    // copy.
    host.fake.input.record.resize(sizeof record);
    std::memcpy(host.fake.input.record.data(), &record, sizeof record);
}

// The log lines are read as text, so the form matters: no exponent even for 1e20 or 1e-7, no
// trailing zeros, and the sign of negative zero kept.
TEST(ToolingText, FloatsInTheirShortestFixedForm) {
    struct Row {
        float value;
        const char* text;
    };
    for (const Row& row : {Row{1.0f, "1"}, Row{-90.0f, "-90"}, Row{0.016666668f, "0.016666668"},
                           Row{7.5f, "7.5"}, Row{-0.0f, "-0"}, Row{1e20f, "100000000000000000000"},
                           Row{1e-7f, "0.0000001"}, Row{45.542385f, "45.542385"}}) {
        EXPECT_EQ(drav_core::text::shortest_float(row.value).view(), row.text);
    }
    // A fixed count of decimals, as the cannon pitch of the ready line has.
    EXPECT_EQ(drav_core::text::fixed_float(-12.0f, 1).view(), "-12.0");
    // A fixed count keeps the decimal that the shortest form would leave out: 0.0 here, against a
    // bare 1 for 1.0 above.
    EXPECT_EQ(drav_core::text::fixed_float(0.0f, 1).view(), "0.0");
    EXPECT_EQ(drav_core::text::fixed_float(7.5f, 1).view(), "7.5");
}

TEST(ToolingDriver, ReadinessChangesWriteOneLineEach) {
    FakeHost host;
    GameTooling tooling(launch_of(launch::ToolingMode::Playtest, 1), std::nullopt);
    const auto arena = candidate();
    // A line is due only where the value differs from the one before, with unready as the starting
    // state. The two leading false frames are silent, the third frame writes ready, the fifth
    // loading and the sixth ready again.
    for (const bool ready : {false, false, true, true, false, true}) {
        ASSERT_TRUE(tooling.update_camera(*host, arena.get(), 0.016f, ready).has_value());
    }
    EXPECT_EQ(messages(host),
              (std::vector<std::string>{"[preview-residency] state=ready arena=rift-crucible",
                                        "[preview-residency] state=loading arena=rift-crucible",
                                        "[preview-residency] state=ready arena=rift-crucible"}));
}

TEST(ToolingDriver, NoCameraWithoutACameraOrAnArena) {
    FakeHost host;
    GameTooling bare(launch_of(launch::ToolingMode::Playtest, launch::kNone), std::nullopt);
    const auto arena = candidate();
    // The result is an expected around an optional. Equal to nullopt means the step succeeded and
    // has no camera, which is not the same as an error.
    EXPECT_EQ(bare.update_camera(*host, arena.get(), 0.016f, true), std::nullopt);
    EXPECT_EQ(bare.place_camera(*arena), std::nullopt);
    GameTooling fly(launch_of(launch::ToolingMode::Playtest, 0), std::nullopt);
    // A null arena is allowed and gives no camera. The ready flag is true here, yet no residency
    // line is written, as the empty log below shows.
    EXPECT_EQ(fly.update_camera(*host, nullptr, 0.016f, true), std::nullopt);
    EXPECT_TRUE(host.fake.log.records.empty());
    const auto camera = fly.update_camera(*host, arena.get(), 0.016f, true);
    // Both layers are tested: the outer one for success, the inner one for a camera being there.
    // Only then may the value be read through two steps.
    ASSERT_TRUE(camera && *camera);
    EXPECT_TRUE((*camera)->is_valid());
    EXPECT_EQ(fly.camera_session().mode, PreviewCameraMode::Fly);
}

TEST(ToolingDriver, AModeChangeWritesExactlyOneLine) {
    FakeHost host;
    GameTooling tooling(launch_of(launch::ToolingMode::Editor, 2), std::nullopt);
    const auto arena = candidate();
    // An update with no keys first, so that the key held next is a fresh press. It writes nothing,
    // and the unready frames keep residency lines out of the list.
    ASSERT_TRUE(tooling.update_camera(*host, arena.get(), 0.016f, false));
    // Five updates with the key down must give one line, because the mode follows the press and
    // not the holding.
    hold_keys(host, {49});  // 1: fly
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(tooling.update_camera(*host, arena.get(), 0.016f, false));
    hold_keys(host, {49, 52});  // 4 joins while 1 is still held: inspect
    // Key 1 is still down but is no longer a new press, so it does not pull the mode back to fly;
    // the newly pressed 4 decides.
    ASSERT_TRUE(tooling.update_camera(*host, arena.get(), 0.016f, false));
    EXPECT_EQ(messages(host), (std::vector<std::string>{"[preview] camera mode=fly",
                                                        "[preview] camera mode=inspect"}));
    // Keys beyond the 349 GLFW codes are no keys.
    hold_keys(host, {349, 383});
    ASSERT_TRUE(tooling.update_camera(*host, arena.get(), 0.016f, false));
    // The codes 349 and 383 fall into word 5 of the key set, at bits 29 and 63, where the last
    // GLFW code, 348, is bit 28. The call also releases 49 and 52, and a release writes no line
    // either.
    EXPECT_EQ(host.fake.log.records.size(), 2u);
}

// Three outcomes of reading the frame's input: a failed service ends the step with 76, a missing
// snapshot is an ordinary frame without keys, and a negative frame time ends the step with 74.
TEST(ToolingDriver, InputAndDeltaFailures) {
    FakeHost host;
    GameTooling tooling(launch_of(launch::ToolingMode::Playtest, 1), std::nullopt);
    const auto arena = candidate();
    host.fake.input.status = 3;
    EXPECT_EQ(tooling.update_camera(*host, arena.get(), 0.016f, false).error(), 76u);
    host.fake.input.status = 1;  // no snapshot: no keys
    ASSERT_TRUE(tooling.update_camera(*host, arena.get(), 0.016f, false).has_value());
    // The input status is still 1 here, so this error comes from the frame time alone.
    EXPECT_EQ(tooling.update_camera(*host, arena.get(), -1.0f, false).error(), 74u);
}

TEST(ToolingDriver, ReadyLinesAndTheReloadLine) {
    FakeHost host;
    auto launch = launch_of(launch::ToolingMode::Editor, 1);
    GameTooling tooling(launch, std::nullopt);
    const auto arena = candidate();
    // One call writes two lines, the ready line and then the camera mode. Camera 1 is reported as
    // orbit, and camera 9 further down as material-detail.
    tooling.report_ready(*host, *arena);
    // The free function has the host at hand and writes at once, unlike the member of similar name
    // that leaves its line for a later poll.
    report_reload_complete(*host, *arena);
    // Without a session name the ready line says none; this sets one for the second tooling.
    launch.preview_session = "session-7";
    launch.camera = 9;
    GameTooling named(launch, std::nullopt);
    named.report_ready(*host, *arena);
    EXPECT_EQ(messages(host),
              (std::vector<std::string>{
                  "[preview] ready arena=rift-crucible modules=3 owner=product session=none",
                  "[preview] camera mode=orbit",
                  "[preview] reload complete arena=rift-crucible cameraPreserved=true",
                  "[preview] ready arena=rift-crucible modules=3 owner=product session=session-7",
                  "[preview] camera mode=material-detail"}));
}

// A message that is empty or holds a control character is dropped whole and not cleaned up. The
// tab is an ASCII control, and the bytes c2 85 are U+0085, a control from the second range in
// UTF-8.
TEST(ToolingDriver, RefusedMessagesAreDropped) {
    FakeHost host;
    tooling::log(*host, "");
    tooling::log(*host, "tab\there");
    tooling::log(*host, "c1 \xc2\x85");
    tooling::log(*host, "[preview] fine");
    EXPECT_EQ(messages(host), (std::vector<std::string>{"[preview] fine"}));
}

TEST(EditorSelection, TheSidecarIsReportedOnChangeOnly) {
    FakeHost host;
    auto launch = launch_of(launch::ToolingMode::Editor, 1);
    launch.selection = true;
    GameTooling tooling(launch, std::nullopt);
    const auto arena = candidate();
    // Entering the arena comes before the first poll, since the selection is tracked for the arena
    // entered.
    tooling.begin_editor(*arena);
    const auto& modules = arena->arena.data.modules;
    // A reference into the fake host, so a change made through it is what the next due poll reads.
    auto& files = host.fake.resources.files;

    files[{kSelectionKind, ""}] = " \t\r\n\xe3\x80\x80 ";  // blanks only, U+3000 among them
    EXPECT_FALSE(tooling.poll_editor_selection(*host, modules, 0.05f));  // below 0.1 s
    // 0.05 s twice reaches 0.1 s and the file is read. The first reading is reported even though
    // it selects nothing, which gives the first line with none and -1.
    EXPECT_TRUE(tooling.poll_editor_selection(*host, modules, 0.05f));
    // These polls are due, at 0.1 s apiece, and stay false because the content has not changed.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(tooling.poll_editor_selection(*host, modules, 0.1f));
    files.erase({kSelectionKind, ""});  // absent is no selection too
    EXPECT_FALSE(tooling.poll_editor_selection(*host, modules, 0.1f));

    files[{kSelectionKind, ""}] = "  hab-a\n";
    // The blanks around the id are trimmed before the lookup, so the log and selected_stable_id
    // show plain hab-a.
    EXPECT_TRUE(tooling.poll_editor_selection(*host, modules, 0.1f));
    EXPECT_TRUE(tooling.selected_module_found());
    EXPECT_EQ(tooling.selected_module_index(), 0u);  // the first match in module order
    EXPECT_EQ(tooling.selected_stable_id(), "hab-a");
    EXPECT_FALSE(tooling.poll_editor_selection(*host, modules, 0.1f));
    files[{kSelectionKind, ""}] = "tower-b";
    EXPECT_TRUE(tooling.poll_editor_selection(*host, modules, 0.1f));
    EXPECT_EQ(tooling.selected_module_index(), 1u);
    files[{kSelectionKind, ""}] = "missing-module";
    EXPECT_TRUE(tooling.poll_editor_selection(*host, modules, 0.1f));
    // An unknown id is still a selection: the log keeps its name and gives -1 as the index. It
    // differs in that from blank content, which is logged as none.
    EXPECT_FALSE(tooling.selected_module_found());
    files[{kSelectionKind, ""}] = "\xff\xfe";
    // These bytes are not valid UTF-8 and count as no selection. The poll is true because that is
    // a change from missing-module.
    EXPECT_TRUE(tooling.poll_editor_selection(*host, modules, 0.1f));
    files[{kSelectionKind, ""}] = std::string(4096, 'x');  // over the limit: unreadable
    // An unreadable file is no news: the poll reports nothing and adds no line to the five below,
    // one for each poll that returned true.
    EXPECT_FALSE(tooling.poll_editor_selection(*host, modules, 0.1f));

    EXPECT_EQ(messages(host), (std::vector<std::string>{
                                  "[preview] selection stableId=none moduleIndex=-1",
                                  "[preview] selection stableId=hab-a moduleIndex=0",
                                  "[preview] selection stableId=tower-b moduleIndex=1",
                                  "[preview] selection stableId=missing-module moduleIndex=-1",
                                  "[preview] selection stableId=none moduleIndex=-1"}));
}

// Each tooling lacks one of the two conditions: the editor has no selection flag, the playtest has
// the flag but the wrong mode. The file exists and 0.2 s is past the interval, so neither explains
// the silence.
TEST(EditorSelection, OnlyAnEditorWithTheSelectionFlagPolls) {
    FakeHost host;
    host.fake.resources.files[{kSelectionKind, ""}] = "hab-a";
    const auto arena = candidate();
    GameTooling editor(launch_of(launch::ToolingMode::Editor, 1), std::nullopt);
    auto playtest_launch = launch_of(launch::ToolingMode::Playtest, 1);
    playtest_launch.selection = true;
    GameTooling playtest(playtest_launch, std::nullopt);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(editor.poll_editor_selection(*host, arena->arena.data.modules, 0.2f));
        EXPECT_FALSE(playtest.poll_editor_selection(*host, arena->arena.data.modules, 0.2f));
    }
    EXPECT_TRUE(host.fake.log.records.empty());
}

TEST(EditorReload, TheCameraKeepsItsPoseAndTheSelectionIsReportedAgain) {
    FakeHost host;
    auto launch = launch_of(launch::ToolingMode::Editor, 0);
    launch.selection = true;
    launch.watch = true;
    GameTooling tooling(launch, std::nullopt);
    const auto first = candidate();
    tooling.begin_editor(*first);
    EXPECT_TRUE(tooling.shows_arena(first->arena.artifact_sha256));
    const auto placed = tooling.place_camera(*first);
    ASSERT_TRUE(placed && *placed);
    host.fake.resources.files[{kSelectionKind, ""}] = "tower-b";
    ASSERT_TRUE(tooling.poll_editor_selection(*host, first->arena.data.modules, 0.1f));
    // Ten updates of 0.05 s with both keys down move the camera well away from where it was
    // placed.
    hold_keys(host, {87, 262});  // fly forward and turn
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(tooling.update_camera(*host, first.get(), 0.05f, true));
    // Taken by value, because placing the camera on the second arena goes on to change the
    // session.
    const auto moved = tooling.camera_session();
    // Without this check the comparison after the reload could pass for a camera that had simply
    // been placed afresh.
    EXPECT_NE(moved.eye, placed->value().eye);

    // The watch timer fires every 0.5 s of frame time.
    EXPECT_FALSE(tooling.watch_due(0.3f));
    // 0.3 s and 0.2 s add up to the 0.5 s interval. Firing starts the count again, so the 0.49 s
    // that follow are not enough.
    EXPECT_TRUE(tooling.watch_due(0.2f));
    EXPECT_FALSE(tooling.watch_due(0.49f));

    auto second = candidate();
    // Only the digest differs between the two arenas, and shows_arena goes by it: false until
    // begin_editor has entered the new one.
    second->arena.artifact_sha256[0] = 0xCD;
    EXPECT_FALSE(tooling.shows_arena(second->arena.artifact_sha256));
    tooling.begin_editor(*second);
    EXPECT_TRUE(tooling.shows_arena(second->arena.artifact_sha256));
    const auto replaced = tooling.place_camera(*second);
    ASSERT_TRUE(replaced && *replaced);
    // Compares the bits of the floats, since the pose has to be carried over exactly; an ordinary
    // comparison would take 0 and -0 as equal.
    const auto bits = [](drav_presentation::Vec3 v) {
        return std::array<std::uint32_t, 3>{drav_core::bit_cast<std::uint32_t>(v.x),
                                            drav_core::bit_cast<std::uint32_t>(v.y),
                                            drav_core::bit_cast<std::uint32_t>(v.z)};
    };
    EXPECT_EQ(bits((*replaced)->eye), bits(moved.eye));
    EXPECT_EQ(bits((*replaced)->target), bits(moved.target));
    // Keys held before the reload are forgotten although the host still reports them as down,
    // while eye and target stay.
    EXPECT_EQ(tooling.camera_session().held_inputs, 0);
    // The sidecar still says tower-b, but entering the second arena makes it due for a report
    // again. The log also holds other lines by now, so the test counts this one instead of
    // comparing the list.
    ASSERT_TRUE(tooling.poll_editor_selection(*host, second->arena.data.modules, 0.1f));
    const auto written = messages(host);
    EXPECT_EQ(std::count(written.begin(), written.end(),
                         "[preview] selection stableId=tower-b moduleIndex=1"),
              2);
}

TEST(FixtureDriver, TheExplosionFixtureIsCreatedOnceAndStepsEachUpdate) {
    FakeHost host;
    // The fixture comes from the second constructor argument here, as the launch itself names
    // none, and visual_fixture gives that value back.
    GameTooling tooling(launch_of(launch::ToolingMode::Playtest, launch::kNone), std::uint8_t{4});
    EXPECT_EQ(tooling.visual_fixture(), 4);
    const auto arena = candidate();
    const auto placed = tooling.place_camera(*arena);
    ASSERT_TRUE(placed && *placed);
    ASSERT_NE(tooling.explosion(), nullptr);
    // Placing the camera already creates the fixture, at frame 0 and without a step.
    EXPECT_EQ(tooling.explosion()->frame(), 0u);
    EXPECT_EQ((*placed)->eye, (drav_presentation::Vec3{0.0f, 50.0f, -78.0f}));
    const auto* created = tooling.explosion();
    for (int i = 0; i < 3; ++i) {
        const auto camera = tooling.update_camera(*host, arena.get(), 0.016f, true);
        ASSERT_TRUE(camera && *camera);
        EXPECT_EQ(**camera, tooling.explosion()->camera());
    }
    // The same address after three updates shows that the fixture was stepped and not built anew,
    // which would also have set its frame back. The generation stands one ahead of the frame, at 4
    // against 3.
    EXPECT_EQ(tooling.explosion(), created);
    EXPECT_EQ(tooling.explosion()->frame(), 3u);
    EXPECT_EQ(tooling.explosion()->presentation().generation, 4u);
    EXPECT_EQ(messages(host),
              (std::vector<std::string>{
                  "[preview-residency] state=ready arena=rift-crucible",
                  "[explosion-visual] begin case=spread-16 frame=1 burst=0 requestedPerBurst=16 "
                  "scope=synthetic-renderer"}));
}

// An arena with a subject for every arena-driven fixture: a clear industrial deck, a habitat
// block, a relay screened by one long and one short tower screen, and both hangars with their
// pads, core and facing.
std::unique_ptr<GameArenaCandidate> stage() {
    using namespace drav_game_product_test;
    arena_data::PreparedArenaData data;
    auto long_screen = module_at("gen-barrier-tower-screen-b-long",
                                 "models/modules/barrier-straight-long-2x1.glb", 1010, 0, 2, 1);
    auto short_screen = module_at("gen-barrier-tower-screen-b-short",
                                  "models/modules/barrier-straight-short-1x1.glb", 1000, 30, 1, 1);
    auto block = module_at("hab-a", "models/modules/hab-block-2x2-l3-raised.glb", 600, 600, 2, 2);
    // The layer has to be set before the modules are copied into the list below; a change to these
    // locals afterwards would not reach the arena.
    for (auto* module : {&long_screen, &short_screen, &block})
        module->layer = arena_data::ArenaModuleLayer::Structures;
    // The order matters to the tests: the deck is module 0, and the publication test expects that
    // index from the deck groove.
    data.modules = {deck("deck-a", 640), long_screen, short_screen, block};
    arena_data::ArenaSocket relay;
    relay.id = "gen-b-relay-screen";
    relay.world_x = 1000;
    relay.world_z = -40;
    arena_data::ArenaSocket root;
    root.id = "root-b";
    root.kind = arena_data::ArenaSocketKind::HangarRoot;
    // The relay has to stay at index 0, which the tower screen publishes, and the root at index 1,
    // which hangar-b refers to below.
    data.sockets = {relay, root};
    auto team_a = hangar("hangar-a", "team-a",
                         {pad("spawn-a1", -300, 0), pad("spawn-b1", -300, 10),
                          pad("spawn-c1", -300, 20), pad("spawn-d1", -300, 30)});
    auto team_b = hangar("hangar-b", "team-b", {pad("spawn-a1", 300, 0)});
    team_b.root_socket_index = 1;
    team_b.compiled_power_terminal_forward_x = -1;
    team_b.compiled_power_terminal_forward_z = 0;
    // hangar-b is at index 1, and the hangar core tests expect index 1 with owner 2. Swapping the
    // two hangars would break them.
    data.hangars = {team_a, team_b};
    auto arena = std::make_unique<GameArenaCandidate>();
    arena->arena = arena_of(std::move(data), "visual-fixtures");
    return arena;
}

// Which fixture slots of the tooling state are filled, by selector.
std::vector<std::uint8_t> filled(const GameTooling& tooling) {
    std::vector<std::uint8_t> out;
    // The 0 is only a mark for the explosion, which the test above selects with 4. The other
    // numbers are the selectors themselves.
    if (tooling.explosion() != nullptr) out.push_back(0);
    if (tooling.arena_motion() != nullptr) out.push_back(8);
    if (tooling.hangar_cassette() != nullptr) out.push_back(9);
    if (tooling.deck_groove() != nullptr) out.push_back(10);
    if (tooling.barrier_family() != nullptr) out.push_back(11);
    if (tooling.tower_screen() != nullptr) out.push_back(12);
    if (tooling.hangar_core() != nullptr) out.push_back(13);
    if (tooling.hab_doorway() != nullptr) out.push_back(14);
    return out;
}

TEST(FixtureDriver, OnlyTheSelectedFixtureIsCreated) {
    FakeHost host;
    const auto arena = stage();
    for (const std::uint8_t selector : {8, 9, 10, 11, 12, 13, 14}) {
        SCOPED_TRACE(static_cast<int>(selector));
        GameTooling tooling(launch_of(launch::ToolingMode::Playtest, launch::kNone, selector),
                            std::nullopt);
        // Placing the camera creates the fixture. The updates that follow must neither replace it
        // with another nor fill a second slot.
        const auto placed = tooling.place_camera(*arena);
        ASSERT_TRUE(placed.has_value() && placed->has_value());
        EXPECT_TRUE((*placed)->is_valid());
        // The braces make a list of one element; with round brackets the vector would hold as many
        // zeros as the selector says.
        EXPECT_EQ(filled(tooling), std::vector<std::uint8_t>{selector});
        for (int u = 0; u < 3; ++u) {
            const auto camera = tooling.update_camera(*host, arena.get(), 0.016f, true);
            ASSERT_TRUE(camera.has_value() && camera->has_value());
            EXPECT_TRUE((*camera)->is_valid());
        }
        EXPECT_EQ(filled(tooling), std::vector<std::uint8_t>{selector});
    }
}

TEST(FixtureDriver, AFixtureWithoutASubjectFailsTheStep) {
    FakeHost host;
    const auto arena = candidate();
    for (const std::uint8_t selector : {8, 9, 10, 12, 13, 15}) {
        SCOPED_TRACE(static_cast<int>(selector));
        GameTooling tooling(launch_of(launch::ToolingMode::Playtest, launch::kNone, selector),
                            std::nullopt);
        // Both entry points are asked in turn: a placement that failed leaves nothing behind that
        // would let the update succeed, and the slots stay empty.
        EXPECT_EQ(tooling.place_camera(*arena).error(), 79u);
        EXPECT_EQ(tooling.update_camera(*host, arena.get(), 0.016f, true).error(), 79u);
        EXPECT_TRUE(filled(tooling).empty());
    }
}

// Counts the fixture's capture lines and notes the update of the first.
struct Captures {
    std::uint32_t count = 0;
    // Counted from 1, so 0 means that no capture line was seen.
    std::uint32_t first = 0;
};

// Runs the updates one at a time and looks only at the log lines each has added, which ties a
// capture line to the update that wrote it. The ready callback gets the same number, from 1.
Captures captures_over(FakeHost& host, GameTooling& tooling, const GameArenaCandidate& arena,
                       std::uint32_t updates, const std::function<bool(std::uint32_t)>& ready) {
    Captures out;
    for (std::uint32_t u = 1; u <= updates; ++u) {
        const auto before = host.fake.log.records.size();
        const auto camera = tooling.update_camera(*host, &arena, 0.016f, ready(u));
        EXPECT_TRUE(camera.has_value());
        for (auto i = before; i < host.fake.log.records.size(); ++i) {
            if (host.fake.log.records[i].message.find(" capture ") == std::string::npos) continue;
            // The old count is compared and then raised, so only the first capture line sets the
            // update number.
            if (out.count++ == 0) out.first = u;
        }
    }
    return out;
}

TEST(FixtureDriver, ReadyOnlyFixturesHoldOnUnreadyFrames) {
    const auto arena = stage();
    // Ten unready frames among the first 100: updates 11 to 20.
    const auto ten_unready = [](std::uint32_t u) { return u < 11 || u > 20; };
    struct Case {
        std::uint8_t selector;
        std::uint32_t first_capture;
    };
    // The cassette, deck groove and hangar core count only ready frames; the tower screen, the
    // barrier family and the hab doorway count every frame.
    for (const Case c :
         {Case{9, 58}, Case{10, 74}, Case{13, 58}, Case{12, 48}, Case{11, 48}, Case{14, 48}}) {
        SCOPED_TRACE(static_cast<int>(c.selector));
        FakeHost host;
        GameTooling tooling(launch_of(launch::ToolingMode::Playtest, launch::kNone, c.selector),
                            std::nullopt);
        const auto seen = captures_over(host, tooling, *arena, 100, ten_unready);
        EXPECT_EQ(seen.count, 1u);
        // Update 58 is the 48th ready frame once the ten unready ones are taken off, and update 74
        // is the 64th. The fixtures that count every frame are not delayed and capture at 48.
        EXPECT_EQ(seen.first, c.first_capture);
    }
}

TEST(FixtureDriver, UnreadyHangarCoreFramesKeepTheFirstPoseAndWriteNothing) {
    FakeHost host;
    const auto arena = stage();
    GameTooling tooling(launch_of(launch::ToolingMode::Playtest, launch::kNone, 13), std::nullopt);
    const auto placed = tooling.place_camera(*arena);
    ASSERT_TRUE(placed.has_value() && placed->has_value());
    for (int u = 0; u < 200; ++u) {
        const auto camera = tooling.update_camera(*host, arena.get(), 0.016f, false);
        ASSERT_TRUE(camera.has_value() && camera->has_value());
        // Compared with the camera of the placement and not with the previous frame, so a slow
        // drift over the 200 updates would show.
        EXPECT_EQ(**camera, **placed);
    }
    // Not even a residency line is due, because the tooling starts out as unready and never
    // changes here.
    EXPECT_TRUE(host.fake.log.records.empty());
    ASSERT_NE(tooling.hangar_core(), nullptr);
    EXPECT_EQ(tooling.hangar_core()->owner(), 2u);
    EXPECT_EQ(tooling.hangar_core()->hangar_index(), 1u);
}

TEST(FixtureDriver, ArenaMotionPlacesItsHoldCameraAndCountsPausesItself) {
    FakeHost host;
    const auto arena = stage();
    GameTooling tooling(launch_of(launch::ToolingMode::Playtest, launch::kNone, 8), std::nullopt);
    const auto placed = tooling.place_camera(*arena);
    ASSERT_TRUE(placed.has_value() && placed->has_value());
    ASSERT_NE(tooling.arena_motion(), nullptr);
    // The placed camera is the start of the first phase, so the fixture's opening view is there
    // before any update.
    EXPECT_EQ(**placed, tooling.arena_motion()->phases()[0].start);
    for (int u = 0; u < 5; ++u)
        (void)tooling.update_camera(*host, arena.get(), 0.016f, false);
    // Five unready updates are five pauses. The cameras they return are dropped, as only the count
    // is of interest.
    EXPECT_EQ(tooling.arena_motion()->pauses(), 5u);
}

}  // namespace

namespace {

TEST(EditorSelection, TheArenaEnteredGivesTheModuleTableToo) {
    FakeHost host;
    auto launch = launch_of(launch::ToolingMode::Editor, 1);
    launch.selection = true;
    GameTooling tooling(launch, std::nullopt);
    const auto arena = candidate();
    tooling.begin_editor(*arena);
    host.fake.resources.files[{kSelectionKind, ""}] = "tower-b";
    // This form of the poll takes the arena's id in place of a module list and looks the selection
    // up in the table handed over by begin_editor.
    ASSERT_TRUE(tooling.poll_editor_selection(*host, arena->arena.arena_id, 0.1f));
    EXPECT_TRUE(tooling.selected_module_found());
    EXPECT_EQ(tooling.selected_module_index(), 1u);
    // A reload onto an arena without that module.
    auto second = candidate();
    // Keeps only hab-a. The sidecar is unchanged, yet the selection is reported again after the
    // reload: still named tower-b, now with -1.
    second->arena.data.modules.resize(1);
    tooling.begin_editor(*second);
    ASSERT_TRUE(tooling.poll_editor_selection(*host, second->arena.arena_id, 0.1f));
    EXPECT_FALSE(tooling.selected_module_found());
    EXPECT_EQ(messages(host),
              (std::vector<std::string>{"[preview] selection stableId=tower-b moduleIndex=1",
                                        "[preview] selection stableId=tower-b moduleIndex=-1"}));
}

TEST(EditorReload, TheReloadLineWithoutTheHostComesWithTheNextPoll) {
    FakeHost host;
    auto launch = launch_of(launch::ToolingMode::Editor, 1);
    launch.selection = true;
    GameTooling tooling(launch, std::nullopt);
    const auto arena = candidate();
    tooling.begin_editor(*arena);
    // The member gets no host and so cannot log yet. The line is held back, and it must come out
    // ahead of the selection line of the next poll.
    tooling.report_reload_complete(*arena);
    EXPECT_TRUE(host.fake.log.records.empty());
    ASSERT_TRUE(tooling.poll_editor_selection(*host, arena->arena.arena_id, 0.1f));
    ASSERT_TRUE(tooling.update_camera(*host, arena.get(), 0.016f, false).has_value());
    EXPECT_EQ(messages(host),
              (std::vector<std::string>{
                  "[preview] reload complete arena=rift-crucible cameraPreserved=true",
                  "[preview] selection stableId=none moduleIndex=-1"}));
}

}  // namespace

namespace {

using namespace drav_game_product;
using namespace drav_game_product::tooling;
using drav_game_product_test::FakeHost;

TEST(FixturePublication, ValuesOnlyWhileTheirFixtureExists) {
    FakeHost host;
    const auto arena = stage();
    for (const std::uint8_t selector : {9, 10, 11, 12, 13}) {
        SCOPED_TRACE(static_cast<int>(selector));
        GameTooling tooling(launch_of(launch::ToolingMode::Playtest, launch::kNone, selector),
                            std::nullopt);
        const auto before = tooling.publication();
        // This tests whether the optionals hold a value, so a published index of 0 would count as
        // set too.
        EXPECT_FALSE(before.deck_groove_module || before.tower_screen_socket || before.hangar_core);
        // No camera is placed beforehand: the update alone creates the fixture, and from then on
        // its values are published.
        ASSERT_TRUE(tooling.update_camera(*host, arena.get(), 0.016f, true).has_value());
        const auto after = tooling.publication();
        // Index 0 is a real answer here and has to be told apart from nullopt, hence the explicit
        // optionals. Selectors 9 and 11 publish none of the three values.
        EXPECT_EQ(after.deck_groove_module,
                  selector == 10 ? std::optional<std::uint32_t>(0) : std::nullopt);
        EXPECT_EQ(after.tower_screen_socket,
                  selector == 12 ? std::optional<std::uint32_t>(0) : std::nullopt);
        EXPECT_EQ(after.hangar_core.has_value(), selector == 13);
    }
}

TEST(FixturePublication, HangarCoreValuesFollowThePhase) {
    FakeHost host;
    const auto arena = stage();
    GameTooling tooling(launch_of(launch::ToolingMode::Playtest, launch::kNone, 13), std::nullopt);
    std::vector<std::array<std::uint32_t, 5>> seen;
    for (std::uint32_t u = 1; u <= 960; ++u) {
        ASSERT_TRUE(tooling.update_camera(*host, arena.get(), 0.016f, true).has_value());
        // Samples the middle of each stretch of 120 updates, at 60, 180 and so on up to 900, which
        // gives eight samples clear of the borders between stretches.
        if (u % 120 != 60) continue;
        const auto core = tooling.publication().hangar_core;
        ASSERT_TRUE(core.has_value());
        seen.push_back(
            {core->health, core->first_state, core->second_state, core->hangar_index, core->owner});
    }
    // One row per sample, as health, first state, second state, hangar index and owner. Health
    // stays at 3000 up to update 660, is 1000 at 780 and 0 at 900, while the hangar stays the same
    // throughout.
    const std::vector<std::array<std::uint32_t, 5>> expected = {
        {3000, 0, 0, 1, 2}, {3000, 0, 1, 1, 2}, {3000, 0, 2, 1, 2}, {3000, 1, 2, 1, 2},
        {3000, 1, 2, 1, 2}, {3000, 0, 2, 1, 2}, {1000, 0, 2, 1, 2}, {0, 0, 2, 1, 2}};
    EXPECT_EQ(seen, expected);
}

TEST(FixturePublication, DynamicWorldOnlyUnderTheArenaViewFixtures) {
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never reach the end.
    // Selectors 8 and 11 are among those that drop the dynamic world, as the component's table
    // expects.
    for (int selector = 0; selector < 256; ++selector) {
        const bool kept =
            selector == 10 || selector == 12 || selector == 13 || selector == 15 || selector == 255;
        EXPECT_EQ(fixture_keeps_dynamic_world(static_cast<std::uint8_t>(selector)), kept)
            << selector;
    }
}

// The deck groove's views are the arena alone, without the front end or the match UI over the
// deck; every other selector keeps both.
TEST(FixturePublication, ArenaAloneUnderTheDeckGroove) {
    for (int selector = 0; selector < 256; ++selector) {
        // Walking all the selectors, and not just the known ones, makes sure that an unassigned
        // number does not count as the deck groove.
        EXPECT_EQ(fixture_shows_arena_alone(static_cast<std::uint8_t>(selector)), selector == 10)
            << selector;
    }
}

}  // namespace

}  // namespace tooling_driver_test
