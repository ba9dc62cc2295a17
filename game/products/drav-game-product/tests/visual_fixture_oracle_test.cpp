// The arena-driven visual fixtures against the binary32 model of their cameras and lines: the
// model lists a small arena's tables and, over them, the armed and sample lines and every view's
// camera; the fixtures built here from the same tables must write the same bytes.

#include "drav_game_product/tooling/arena_motion.h"
#include "drav_game_product/tooling/deck_groove.h"
#include "drav_game_product/tooling/hangar_cassette.h"
#include "drav_game_product/tooling/hangar_core.h"
#include "drav_game_product/tooling/tower_screen.h"
#include "visual_fixture_support.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <fstream>
#include <sstream>

namespace visual_fixture_oracle_test {

namespace {

using namespace drav_game_product::tooling;
using namespace drav_game_product_test;

// Reads a text listing that holds both an arena's tables and the rows expected from the fixtures
// run on it. The test builds the arena from the table rows, creates the fixtures over it, steps
// them on fake hosts and formats their log lines and cameras as rows of the same form. The
// comparison is by position, so the fixtures must run in the order in which the listing names
// them. A number that may be missing is written as a dash, which is read here as no value.
std::optional<std::int32_t> optional_number(const std::string& word) {
    if (word == "-") return std::nullopt;
    return std::stoi(word);
}

// One pass over the listing fills both members, so the inputs and the rows expected from them come
// from the same source.
struct Model {
    arena_data::PreparedArena arena;
    std::vector<std::string> expected;  // the "line" and "camera" rows in the model's order
};

Model read_model() {
    std::ifstream in(DRAV_VISUAL_FIXTURE_CAMERAS);
    EXPECT_TRUE(in.good()) << DRAV_VISUAL_FIXTURE_CAMERAS;
    arena_data::PreparedArenaData data;
    Model model;
    std::string row;
    // Rows are taken in file order and a row of an unknown kind is passed over. Table order
    // matters, since boxes, hangars and pads refer to other rows by index.
    while (std::getline(in, row)) {
        std::istringstream words(row);
        std::string kind;
        words >> kind;
        if (kind == "line" || kind == "camera") {
            // The row is kept as unparsed text, since the test compares whole strings.
            model.expected.push_back(row);
        } else if (kind == "grid") {
            words >> data.grid_width >> data.grid_height >> data.tile_size;
        } else if (kind == "module") {
            arena_data::ArenaModule m;
            int layer = 0;
            std::string relief, panels;
            // Relief and panel density are read as words because either may be a dash. Reading a
            // dash straight into a number would fail the stream and leave the surface seed unread.
            words >> m.id >> m.model >> m.material_set >> layer >> m.world_x >> m.world_y >>
                m.world_z >> m.footprint_width_cells >> m.footprint_height_cells >>
                m.rotation_quarter_turns >> relief >> panels >> m.surface_seed;
            m.layer = static_cast<arena_data::ArenaModuleLayer>(layer);
            m.relief_permille = optional_number(relief);
            m.panel_density_permille = optional_number(panels);
            data.modules.push_back(m);
        } else if (kind == "box") {
            arena_data::ArenaCollisionBox b;
            words >> b.module_index >> b.center_x >> b.center_y >> b.center_z >> b.half_extent_x >>
                b.half_extent_y >> b.half_extent_z;
            data.collision_boxes.push_back(b);
        } else if (kind == "socket") {
            arena_data::ArenaSocket s;
            int socket_kind = 0;
            words >> s.id >> socket_kind >> s.world_x >> s.world_z;
            s.kind = static_cast<arena_data::ArenaSocketKind>(socket_kind);
            data.sockets.push_back(s);
        } else if (kind == "hangar") {
            arena_data::ArenaHangar h;
            std::string fx, fz, cx, cy, cz;
            words >> h.id >> h.team_slot >> h.root_socket_index >> fx >> fz >> cx >> cy >> cz;
            h.compiled_power_terminal_forward_x = optional_number(fx);
            h.compiled_power_terminal_forward_z = optional_number(fz);
            h.compiled_objective_world_x = optional_number(cx);
            h.compiled_objective_world_y = optional_number(cy);
            h.compiled_objective_world_z = optional_number(cz);
            data.hangars.push_back(h);
        } else if (kind == "pad") {
            std::size_t hangar_index = 0;
            std::string id, y;
            arena_data::ArenaSpawnPad p;
            words >> hangar_index >> id >> p.world_x >> y >> p.world_z;
            p.id = id;
            p.world_y = optional_number(y);
            // A pad names its hangar by index, so the hangar's row must come earlier in the
            // listing; an index beyond the hangars read so far throws.
            data.hangars.at(hangar_index).staging_pads.push_back(p);
        }
    }
    // The rows carry no table index of their own; arena_of sets it from each entry's place.
    model.arena = arena_of(std::move(data), "visual-fixtures");
    return model;
}

std::string camera_row(std::string_view fixture, std::size_t view,
                       const drav_presentation::Camera& c) {
    // The spacing, field order and separators must match the listing's camera rows exactly, as the
    // result is compared as text.
    return fmt::format("camera {} {} eye={},{},{} target={},{},{} fov={}", fixture, view,
                       float_text(c.eye.x), float_text(c.eye.y), float_text(c.eye.z),
                       float_text(c.target.x), float_text(c.target.y), float_text(c.target.z),
                       float_text(c.vertical_fov_degrees));
}

// Every line the fixture writes over `updates` steps, as "line <fixture> <update> <text>" rows.
template <typename Step>
std::vector<std::string> line_rows(std::string_view fixture, std::uint32_t updates, Step step) {
    FakeHost host;
    std::vector<std::string> rows;
    for (const auto& [update, text] : lines_by_update(host, updates, step))
        rows.push_back(fmt::format("line {} {} {}", fixture, update, text));
    return rows;
}

TEST(VisualFixtureOracle, CamerasAndLinesMatchTheBinary32Model) {
    const Model model = read_model();
    // A listing that did not open or was cut short stops the test here, before fixtures are
    // created on empty tables.
    ASSERT_GE(model.expected.size(), 100u);
    std::vector<std::string> actual;

    auto motion = ArenaMotionFixture::create(model.arena);
    ASSERT_TRUE(motion.has_value());
    {
        FakeHost host;
        // Every line written over the 1600 updates is compared here, together with the update that
        // wrote it.
        for (const auto& [update, text] : lines_by_update(
                 host, 1600, [&](std::uint32_t) { (void)motion->update(true, *host); })) {
            actual.push_back(fmt::format("line arena-motion {} {}", update, text));
        }
    }

    auto groove = DeckGrooveVisualFixture::create(model.arena);
    ASSERT_TRUE(groove.has_value());
    {
        FakeHost host;
        std::vector<std::string> cameras;
        const auto lines = lines_by_update(host, 396, [&](std::uint32_t u) {
            // Updates count from 1, so a remainder of 1 marks the first update of each phase. The
            // camera is read before that update runs, and the view number is the count of cameras
            // gathered so far.
            if (u % DeckGrooveVisualFixture::kPhaseFrames == 1)
                cameras.push_back(camera_row("deck-groove", cameras.size(), groove->camera()));
            (void)groove->update(*host);
        });
        // The listing puts the line before the cameras, although the first camera is captured
        // before the line is written, so the cameras wait in their own vector. The lookup is
        // dereferenced directly, so the first update must write a line.
        actual.push_back(fmt::format("line deck-groove 1 {}", lines.find(1)->second));
        actual.insert(actual.end(), cameras.begin(), cameras.end());
    }

    auto screen = TowerScreenVisualFixture::create(model.arena);
    ASSERT_TRUE(screen.has_value());
    {
        FakeHost host;
        std::vector<std::string> cameras;
        const auto lines = lines_by_update(host, 240, [&](std::uint32_t u) {
            if (u % TowerScreenVisualFixture::kPhaseFrames == 1)
                cameras.push_back(camera_row("tower-screen", cameras.size(), screen->camera()));
            (void)screen->update(*host);
        });
        actual.push_back(fmt::format("line tower-screen 1 {}", lines.find(1)->second));
        actual.insert(actual.end(), cameras.begin(), cameras.end());
    }

    auto cassette = HangarCassetteVisualFixture::create(model.arena);
    ASSERT_TRUE(cassette.has_value());
    {
        FakeHost host;
        const auto lines =
            lines_by_update(host, 1, [&](std::uint32_t) { (void)cassette->update(*host); });
        actual.push_back(fmt::format("line hangar-cassette 1 {}", lines.find(1)->second));
        // These cameras are read from the fixture's phase table, so a single update, needed for
        // the line, is enough.
        for (std::size_t view = 0; view < cassette->phases().size(); ++view)
            actual.push_back(camera_row("hangar-cassette", view, cassette->phases()[view].camera));
    }

    // This fixture is created once for each owner, and the owner becomes part of the row name, as
    // in hangar-core-1. Its cameras are compared without stepping it.
    for (const std::uint8_t owner : {1, 2}) {
        auto core = HangarCoreVisualFixture::create(model.arena, owner);
        ASSERT_TRUE(core.has_value());
        const std::string name = fmt::format("hangar-core-{}", owner);
        for (std::size_t view = 0; view < core->phases().size(); ++view)
            actual.push_back(camera_row(name, view, core->phases()[view].view.camera));
    }

    // Equal sizes are asserted first so that the loop cannot index past the expected rows. Inside
    // the loop a mismatch does not stop the test, so each differing row is reported.
    ASSERT_EQ(actual.size(), model.expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], model.expected[i]) << "row " << i;
}

}  // namespace

}  // namespace visual_fixture_oracle_test
