// The hab grid lighting fixture: its controlled snapshots over hand-built tables, and its
// timeline, lines, dense stage and cameras over the generated test arena, through the driver.

#include "arena_data/arena.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/tooling/game_tooling.h"
#include "drav_game_product/tooling/hab_grid.h"
#include "fake_host.h"
#include "visual_fixture_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace hab_grid_visual_test {

namespace {

using namespace drav_game_product;
using namespace drav_game_product::tooling;
using drav_game_product_test::FakeHost;
using drav_game_product_test::log_lines;

// Sets just the id and kind; every other member, including the index, keeps its default. Tests
// that need a particular index write it into the finished arena afterwards.
arena_data::ArenaSocket socket_of(std::string id, arena_data::ArenaSocketKind kind) {
    arena_data::ArenaSocket socket;
    socket.id = std::move(id);
    socket.kind = kind;
    return socket;
}

// With `root_first` the hangar root takes position 0 and pushes each relay up by one, so "relay-2"
// sits at position 3; without it, relay names and positions agree.
arena_data::PreparedArena socket_arena(std::size_t relays, bool root_first) {
    arena_data::PreparedArenaData data;
    if (root_first) {
        data.sockets.push_back(socket_of("root-a", arena_data::ArenaSocketKind::HangarRoot));
    }
    for (std::size_t i = 0; i < relays; ++i) {
        data.sockets.push_back(
            socket_of("relay-" + std::to_string(i), arena_data::ArenaSocketKind::Relay));
    }
    return drav_game_product_test::arena_of(std::move(data));
}

// Each row samples one socket in one phase. Owner is 0 for nobody, 1 or 2 for a team.
TEST(HabGridSnapshot, OwnersAndPowerFollowThePhase) {
    const auto arena = socket_arena(6, true);  // root at 0, relays 1 to 6
    struct Row {
        std::uint32_t phase;
        std::uint32_t socket;
        std::uint8_t owner;
        bool powered;
    };
    // Phase 0 is unowned, and phases 1 and 2 give the same socket 3 to team 1 and then team 2.
    // From phase 3 on, the rows use socket 4 for team 1 and socket 5 for team 2. Phases 4 and 5
    // keep the owner but drop the power, which proves that ownership and power are set separately.
    const Row rows[] = {
        {0, 3, 0, false}, {1, 3, 1, true},  {2, 3, 2, true}, {3, 4, 1, true}, {3, 5, 2, true},
        {4, 4, 1, false}, {5, 5, 2, false}, {6, 4, 1, true}, {9, 5, 2, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "phase " << row.phase << " socket " << row.socket);
        const auto state = hab_grid::snapshot::for_phase(arena, row.phase);
        ASSERT_TRUE(state.has_value()) << state.error();
        // Six relays plus the root make seven. The root must keep its slot even though it stays
        // empty, because the lookup below goes by position. The assertion also guards that lookup
        // against running off the end.
        ASSERT_EQ(state->sockets().size(), 7u);
        const auto& entry = state->sockets()[row.socket];
        EXPECT_EQ(entry.owner, row.owner);
        EXPECT_EQ(entry.powered, row.powered);
        // Structure, health and construction are expected in every row, the unowned phase 0
        // included, so a neutral socket is still a finished building.
        EXPECT_EQ(entry.structure, 1);
        EXPECT_EQ(entry.health, 2500);
        EXPECT_EQ(entry.construction, 1000);
        // The tick is one ahead of the phase: phase 0 gives tick 1 and phase 9 gives tick 10.
        EXPECT_EQ(state->match().tick, row.phase + 1u);
        EXPECT_EQ(state->match().ruleset_version.as_str(), "power-grid-v1");
    }
    // The hangar root stays empty whatever the phase.
    const auto crown = hab_grid::snapshot::for_phase(arena, 1);
    ASSERT_TRUE(crown.has_value());
    // Comparing with a default-constructed state covers all compared members at once, so a stray
    // owner, power flag or health value on the root fails here.
    EXPECT_EQ(crown->sockets()[0], drav_protocol::strategic::StrategicSocketState{});
}

TEST(HabGridSnapshot, RefusedTables) {
    // A socket numbered 32 (33 sockets) and a table of more than 48 edges are refused.
    auto too_many = socket_arena(33, false);
    const auto refused = hab_grid::snapshot::for_phase(too_many, 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), 79u);

    // Two sockets are well within any count limit, so this refusal can come only from the index.
    // It shows that the limit applies to the number a socket carries, not just to the table's
    // size.
    auto high_index = socket_arena(2, false);
    high_index.data.sockets[1].index = 32;
    const auto high = hab_grid::snapshot::for_phase(high_index, 1);
    ASSERT_FALSE(high.has_value());
    EXPECT_EQ(high.error(), 79u);

    // A hangar root numbered 32 is skipped rather than refused.
    auto root = socket_arena(1, true);
    root.data.sockets[0].index = 32;
    // The relay has to carry a valid number of its own, so that the root's 32 is the one
    // out-of-range index in the table.
    root.data.sockets[1].index = 0;
    EXPECT_TRUE(hab_grid::snapshot::for_phase(root, 1).has_value());

    auto edges = socket_arena(2, false);
    edges.data.edges.resize(49);
    EXPECT_FALSE(hab_grid::snapshot::for_phase(edges, 1).has_value());
    // Shrinking the same arena by one edge makes the limit inclusive: 49 is refused, 48 passes,
    // and nothing else differs between the two calls.
    edges.data.edges.resize(48);
    EXPECT_TRUE(hab_grid::snapshot::for_phase(edges, 1).has_value());
}

// The arena holds a single 8 by 7 hab module, so there is a hab to find but none of the size the
// fixture needs. Creation then fails with the same code 79 as the refused tables.
TEST(HabGridVisual, AnArenaWithoutATwoByTwoHabIsRefused) {
    arena_data::PreparedArenaData data;
    data.modules.push_back(drav_game_product_test::module_at(
        "hab-c", "models/modules/hab-block-c-8x7-l3.glb", 0, 0, 8, 7));
    const auto created = HabGridVisualFixture::create(drav_game_product_test::arena_of(data));
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), 79u);
}

// The eye is the anchor plus (-0.35h, +0.12h, -h), where h depends on the phase and, in the two
// moving phases, on the update. For neutral h is 250, so anchor (100, 75, 200) gives eye (12.5,
// 105, -50). The other checks read h back from z alone.
TEST(HabGridVisual, PhaseCameras) {
    const drav_presentation::Vec3 anchor{100.0f, 75.0f, 200.0f};
    // moving-out: h 300 at the start and 1800 after 180 updates; moving-in the reverse.
    const auto out_start = hab_grid::phase_camera(anchor, 8, 0);
    EXPECT_FLOAT_EQ(out_start.eye.z, 200.0f - 300.0f);
    const auto out_end = hab_grid::phase_camera(anchor, 8, 180);
    EXPECT_FLOAT_EQ(out_end.eye.z, 200.0f - 1800.0f);
    const auto in_end = hab_grid::phase_camera(anchor, 9, 180);
    EXPECT_FLOAT_EQ(in_end.eye.z, 200.0f - 300.0f);
    const auto neutral = hab_grid::phase_camera(anchor, 0, 50);
    EXPECT_FLOAT_EQ(neutral.eye.x, 100.0f - 0.35f * 250.0f);
    EXPECT_FLOAT_EQ(neutral.eye.y, 75.0f + 0.12f * 250.0f);
    EXPECT_FLOAT_EQ(neutral.eye.z, 200.0f - 250.0f);
    EXPECT_EQ(neutral.vertical_fov_degrees, 48.0f);
    EXPECT_EQ(neutral.far_clip, 10000.0f);
    EXPECT_FALSE(neutral.up.has_value());
    // The two fixed overrides: phase 6 uses h 420, giving z -220, and phase 7 uses h 1500, giving
    // z -1300.
    EXPECT_FLOAT_EQ(hab_grid::phase_camera(anchor, 6, 0).eye.z, 200.0f - 420.0f);
    EXPECT_FLOAT_EQ(hab_grid::phase_camera(anchor, 7, 0).eye.z, 200.0f - 1500.0f);
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions return void and would not
// compile in a function that returns a value. On a failed load the test is marked failed, but the
// caller still receives a non-null candidate holding a default arena.
std::unique_ptr<GameArenaCandidate> fixture_arena() {
    // Binary mode keeps the bytes exactly as stored, with no newline translation on Windows.
    std::ifstream in(DRAV_VISUAL_FIXTURE_ARENA, std::ios::binary);
    EXPECT_TRUE(in.good()) << DRAV_VISUAL_FIXTURE_ARENA;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto prepared = arena_data::arena::prepare(bytes.str());
    EXPECT_TRUE(prepared.has_value());
    auto arena = std::make_unique<GameArenaCandidate>();
    if (prepared) arena->arena = std::move(*prepared);
    return arena;
}

// The update numbers (1-based) at which lines beginning with `prefix` were written.
std::vector<std::size_t> updates_of(const std::vector<std::pair<std::size_t, std::string>>& lines,
                                    std::string_view prefix) {
    // Keeps one entry per matching line, in log order. A line written twice in one update
    // therefore appears twice, and the exact vector comparisons in the callers fail on duplicates
    // as well as on missing or late lines.
    std::vector<std::size_t> out;
    for (const auto& [update, line] : lines) {
        if (line.starts_with(prefix)) out.push_back(update);
    }
    return out;
}

TEST(HabGridVisual, TheWholeRunOverTheTestArena) {
    const auto arena = fixture_arena();
    launch::ToolingLaunch launch;
    launch.mode = launch::ToolingMode::Playtest;
    // Fixture 15 must select the hab grid and nothing else, which the null hangar core check below
    // confirms.
    launch.visual_fixture = 15;
    GameTooling tooling(launch, std::nullopt);
    FakeHost host;
    const auto placed = tooling.place_camera(*arena);
    // The result has two layers: the outer one reports an error, the inner one says whether a
    // camera was placed at all. Both must hold before the fixture is looked up.
    ASSERT_TRUE(placed.has_value()) << placed.error();
    ASSERT_TRUE(placed->has_value());
    const auto* fixture = tooling.hab_grid();
    ASSERT_NE(fixture, nullptr);
    EXPECT_EQ(tooling.hangar_core(), nullptr);
    // Its anchor is the subject's corner lifted by 75.
    const auto& subject = arena->arena.data.modules[fixture->module_index()];
    EXPECT_TRUE(subject.model.starts_with("models/modules/hab-block-2x2-"));
    EXPECT_EQ(fixture->anchor().y, static_cast<float>(subject.world_y) + 75.0f);

    std::vector<std::pair<std::size_t, std::string>> lines;
    // Index of the first log record not yet read. `log_lines` is read again from the start each
    // update, so this keeps every record tagged with the update in which it first appeared.
    std::size_t seen = 0;
    std::uint64_t last_generation = 0;
    // Zero stands for "not built yet", which works because updates are counted from 1.
    std::size_t dense_built = 0;
    // The last expected line comes at update 3839, so running to 4000 also catches anything
    // written or repeated after the end.
    for (std::size_t update = 1; update <= 4000; ++update) {
        // The ready flag does not hold the fixture back.
        const auto camera = tooling.update_camera(*host, arena.get(), 1.0f / 60.0f, false);
        ASSERT_TRUE(camera.has_value()) << update << ": " << camera.error();
        ASSERT_TRUE(camera->has_value());
        ASSERT_TRUE((*camera)->is_valid()) << update;
        const auto records = log_lines(host);
        for (; seen < records.size(); ++seen)
            lines.emplace_back(update, records[seen]);
        if (fixture->dense() != nullptr && dense_built == 0) dense_built = update;
        // Ten phases of 180 updates end at 1800. The check must stop there, since the hold that
        // follows publishes nothing and the generation stops growing.
        if (update <= 1800) {
            // Published every frame before the dense stage.
            const auto generation = fixture->store().front().generation;
            EXPECT_GT(generation, last_generation) << update;
            last_generation = generation;
        }
    }

    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].second,
              "[hab-grid-visual] armed publisher=arena snapshots=controlled lod=production "
              "captures=10 motionSamples=20");
    std::vector<std::size_t> captures;
    for (std::size_t phase = 0; phase < 10; ++phase)
        captures.push_back(phase * 180 + 75);
    EXPECT_EQ(updates_of(lines, "[hab-grid-visual] capture "), captures);
    std::vector<std::size_t> motions;
    // Only the two moving phases are sampled, ten times each: updates 1470 to 1605 and 1650 to
    // 1785 in steps of 15. That makes the 20 samples announced in the armed line.
    for (std::size_t phase : {8u, 9u}) {
        for (std::size_t n = 30; n <= 165; n += 15)
            motions.push_back(phase * 180 + n);
    }
    EXPECT_EQ(updates_of(lines, "[hab-grid-visual] motion "), motions);
    EXPECT_EQ(updates_of(lines,
                         "[hab-grid-visual] passed captures=10 motionSamples=20 "
                         "publisher=arena"),
              std::vector<std::size_t>{1800});
    // The dense stage is built at counter 240 of the last phase, 60 updates after the passed line.
    EXPECT_EQ(dense_built, 1860u);
    std::vector<std::size_t> measures;
    std::vector<std::size_t> dense_captures;
    std::vector<std::size_t> ends;
    // Update 1860 is itself the first dense frame, so frame n of a phase falls at its start plus n
    // - 1. In the first phase, frames 240, 360 and 600 land on updates 2099, 2219 and 2459. A
    // phase lasts 660 updates, so the next one starts at 2520.
    for (std::size_t phase = 0; phase < 3; ++phase) {
        measures.push_back(1860 + phase * 660 + 239);
        dense_captures.push_back(1860 + phase * 660 + 359);
        ends.push_back(1860 + phase * 660 + 599);
    }
    EXPECT_EQ(updates_of(lines, "[hab-grid-dense] measure "), measures);
    EXPECT_EQ(updates_of(lines, "[hab-grid-dense] capture "), dense_captures);
    EXPECT_EQ(updates_of(lines, "[hab-grid-dense] end "), ends);
    // The passed line waits for the last update of the third phase, 3839, and not for that phase's
    // end line at 3779.
    EXPECT_EQ(updates_of(lines, "[hab-grid-dense] passed phases=3 instances=64"),
              std::vector<std::size_t>{1860 + 3 * 660 - 1});
    EXPECT_TRUE(fixture->finished());

    // A crown capture line shows team A's weight and none of team B's; the neutral one neither.
    bool crown_found = false;
    for (const auto& [update, line] : lines) {
        constexpr std::string_view kCrown =
            "[hab-grid-visual] capture phase=crown frame=75 module=";
        if (line.starts_with(kCrown)) {
            crown_found = true;
            // The leading space matters: without it the search would stop at an earlier "crown="
            // inside another word. The match is 7 characters long, so the number starts at `at +
            // 7`, and 5 characters cover a value such as 0.000.
            const auto at = line.find(" crown=");
            ASSERT_NE(at, std::string::npos) << line;
            EXPECT_GT(std::stof(line.substr(at + 7, 5)), 0.0f) << line;
            EXPECT_NE(line.find(" roots=0.000 seed="), std::string::npos) << line;
            EXPECT_NE(line.find(" camera="), std::string::npos) << line;
        }
        if (line.starts_with("[hab-grid-visual] capture phase=neutral")) {
            EXPECT_NE(line.find(" crown=0.000 roots=0.000 "), std::string::npos) << line;
        }
        if (line.starts_with("[hab-grid-visual] capture phase=roots")) {
            EXPECT_NE(line.find(" crown=0.000 roots="), std::string::npos) << line;
            // The roots weight may be any value but zero, so the check is that the zero text is
            // absent.
            EXPECT_EQ(line.find(" roots=0.000 "), std::string::npos) << line;
        }
    }
    // Without this flag the loop would pass silently if no line matched the prefix.
    EXPECT_TRUE(crown_found);
    // The dense capture of "affiliated" counts 64 meshes.
    bool affiliated = false;
    for (const auto& [update, line] : lines) {
        if (line.starts_with("[hab-grid-dense] capture phase=affiliated frame=360 instances=64 "
                             "lights=")) {
            affiliated = true;
            EXPECT_TRUE(line.ends_with(" scope=synthetic-shared-instances")) << line;
        }
    }
    EXPECT_TRUE(affiliated);
}

TEST(HabGridVisual, DenseInstancesCopyTheLitMesh) {
    const auto arena = fixture_arena();
    auto created = HabGridVisualFixture::create(arena->arena);
    ASSERT_TRUE(created.has_value()) << created.error();
    auto fixture = std::move(*created);
    FakeHost host;
    // The 1860th call is the one that builds the dense stage, so one call fewer would leave
    // `dense()` null.
    for (int update = 0; update < 1860; ++update) {
        ASSERT_TRUE(fixture.update(*host).has_value());
    }
    const auto* dense = fixture.dense();
    ASSERT_NE(dense, nullptr);
    const auto& source_frame = fixture.store().front();
    const drav_presentation::MeshInstance* source = nullptr;
    // The first mesh with emissive groups is taken as the lit one that the dense copies are
    // expected to come from.
    for (const auto& mesh : source_frame.meshes) {
        if (mesh.material.emissive_groups) {
            source = &mesh;
            break;
        }
    }
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(dense->instances().size(), 64u);
    const auto& nine = dense->instances()[9];
    EXPECT_EQ(nine.id.get(), 9000009u);
    EXPECT_EQ(nine.position.x, source->position.x - 300.0f);
    EXPECT_EQ(nine.position.z, source->position.z - 300.0f);
    EXPECT_EQ(nine.position.y, source->position.y);
    ASSERT_TRUE(nine.material.emissive_groups.has_value());
    // The addition is done in int, so the cast brings the expected mask back to 16 bits and wraps
    // as the stored field would: 65535 + 9 becomes 8.
    EXPECT_EQ(nine.material.emissive_groups->group_mask,
              static_cast<std::uint16_t>(source->material.emissive_groups->group_mask + 9));
    EXPECT_EQ(nine.material.emissive_groups->w0, source->material.emissive_groups->w0);
    EXPECT_EQ(nine.asset, source->asset);
    // The first dense frame is "baseline-before": the copies without their habitat light, and
    // the lights of the fixture's frame.
    const auto& front = dense->store().front();
    ASSERT_EQ(front.meshes.size(), 64u);
    // The stored instances keep their emissive groups, as checked on copy 9 above; the light is
    // left out only in the published frame.
    for (const auto& mesh : front.meshes)
        EXPECT_FALSE(mesh.material.emissive_groups.has_value());
    EXPECT_EQ(front.lights.size(), source_frame.lights.size());
    ASSERT_TRUE(front.camera.has_value());
    EXPECT_EQ(front.camera->eye.y, fixture.anchor().y + 900.0f);
    // Once the dense stage exists, the fixture reports the dense camera as its own.
    EXPECT_EQ(fixture.camera(), *front.camera);
}

TEST(HabGridVisual, HoldCameraIsTheLastMovingInView) {
    const auto arena = fixture_arena();
    auto created = HabGridVisualFixture::create(arena->arena);
    ASSERT_TRUE(created.has_value()) << created.error();
    auto fixture = std::move(*created);
    FakeHost host;
    for (int update = 0; update < 1800; ++update)
        ASSERT_TRUE(fixture.update(*host).has_value());
    // The moving-in phase ends at its closest point, h 300, and the hold must keep exactly that
    // view.
    const auto last = hab_grid::phase_camera(fixture.anchor(), 9, 180);
    const auto generation = fixture.store().front().generation;
    // Covers updates 1801 to 1859, stopping one short of the update that builds the dense stage,
    // so `dense()` must still be null below.
    for (int update = 0; update < 59; ++update) {
        const auto camera = fixture.update(*host);
        ASSERT_TRUE(camera.has_value());
        EXPECT_EQ(*camera, last);
    }
    // Nothing is published during the hold.
    EXPECT_EQ(fixture.store().front().generation, generation);
    EXPECT_EQ(fixture.dense(), nullptr);
}

}  // namespace

}  // namespace hab_grid_visual_test
