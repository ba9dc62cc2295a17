/*
 * Compares the models and emitter programs that the presentation uses with what the package holds.
 * The catalogue is read into a set of paths, and both tests look model names up in that set. One
 * test takes the names straight from the prepared arena tables; the other activates an arena,
 * publishes one busy frame and collects the names from its meshes and particle emitters.
 * Activation has to come before publishing, and the finished frame is then read from the front of
 * the store.
 */
#include "drav_game_product/arena_presentation/arena_presentation.h"

#include "arena_data/tables.h"
#include "drav_game_product/arena_presentation/module_meshes.h"
#include "drav_game_product/arena_presentation/strategic_scene.h"
#include "fakes.h"
#include "packaged_arena.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace drav_game_product::arena_presentation {
namespace package_test {

namespace {

const std::string kPackage = DRAV_PACKAGE_DIR;

// Scans the text for keys instead of parsing the JSON, so a "path" key is collected at whatever
// depth it sits. A file that cannot be opened gives empty text and so an empty set, which the size
// check in the first test reports.
std::set<std::string> catalogue_paths() {
    std::ifstream in(kPackage + "/assets/catalogues/drav-runtime-models-v1.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> paths;
    // Each "path" key, a colon, then the quoted value.
    const std::string key = "\"path\"";
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        const auto open = text.find('"', text.find(':', at + key.size()));
        const auto close = text.find('"', open + 1);
        // Without an opening quote, open is npos and open + 1 wraps to 0, so close may still be a
        // real position. That is why both are tested.
        if (open == std::string::npos || close == std::string::npos) break;
        paths.insert(text.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return paths;
}

TEST(PackagedContent, ArenaModelsAreCatalogued) {
    const auto paths = catalogue_paths();
    ASSERT_GT(paths.size(), 10u);
    for (const char* id : {"iron-meridian", "rift-crucible"}) {
        const auto arena = test::packaged_arena(kPackage, id);
        ASSERT_NE(arena, nullptr) << id;
        for (const auto& m : arena->data->modules) {
            std::vector<std::string> wanted = {m.model};
            // These two models also need their numbered variants. Dropping the four characters of
            // ".glb" turns cover-1x1.glb into cover-1x1-v1.glb and cover-1x1-v2.glb.
            if (m.model == "models/modules/cover-1x1.glb" ||
                m.model == "models/modules/platform-4x4.glb") {
                const std::string stem = m.model.substr(0, m.model.size() - 4);
                wanted.push_back(stem + "-v1.glb");
                wanted.push_back(stem + "-v2.glb");
            }
            const auto lods = module_meshes::module_lods(m.model);
            // There are two levels to test: the lookup itself has to succeed, while the value
            // inside may be empty, and then no reduced model is wanted.
            ASSERT_TRUE(lods);
            if (*lods) wanted.emplace_back((*lods)->reduced.as_str());
            for (const auto& path : wanted)
                EXPECT_TRUE(paths.contains(path)) << id << ": " << path;
        }
        for (const auto& assembly : arena->data->infrastructure_products) {
            for (const auto& c : assembly.components) {
                EXPECT_TRUE(paths.contains(c.model)) << id << ": " << c.model;
            }
        }
    }
}

// Every model a busy frame draws outside the arena's own modules is catalogued, and every
// emitter program it names is in the package.
TEST(PackagedContent, SceneModelsAndProgramsArePackaged) {
    const auto paths = catalogue_paths();
    auto arena = test::packaged_arena(kPackage, "rift-crucible");
    ASSERT_NE(arena, nullptr);
    // A relay without an assembly draws the fallback towers, and a designated one its marker.
    auto data = std::make_shared<arena_data::PreparedArenaData>(*arena->data);
    for (auto& s : data->sockets)
        s.deployment_assembly_index.reset();
    // The sockets were edited on a copy because packaged_arena hands its tables out as const; the
    // copy has to be in place before activation.
    arena->data = data;
    ArenaPresentation p;
    ASSERT_TRUE(p.activate(arena));
    const auto state = test::busy_state(*arena->data, 5000);
    test::RecordingMatchUi ui;
    ui.preview.tag = 0;
    ui.preview.active = true;
    ArenaFrameInputs in;
    in.match_ui = &ui;
    in.local_team = 1;
    const DeployableDebrisPart debris[] = {{{}, 6, 9, {}, {}, {}, 5, 0, 0},
                                           {{}, 6, 10, {}, {}, {}, 5, 1, 0},
                                           {{}, 6, 11, {}, {}, {}, 5, 2, 3}};
    in.debris = debris;
    ASSERT_TRUE(p.publish(&state, 0.016f, in));
    const auto& frame = p.store().front();
    std::set<std::string> drawn;
    for (const auto& mesh : frame.meshes) {
        // The top four bits of a mesh id give its family, so 0x6000000000000001 belongs to family
        // 6.
        const auto family = mesh.id.get() >> 60;
        if (family == 0x1 || family == 0x4) continue;  // the arena's modules, checked above
        drawn.emplace(mesh.asset.as_str());
        if (mesh.resources.reduced_level) drawn.emplace(mesh.resources.reduced_level->as_str());
        if (mesh.resources.coarse_level) drawn.emplace(mesh.resources.coarse_level->as_str());
    }
    drawn.emplace("models/blocks/default/block-default.glb");
    // Without these expected names the catalogue check below would also pass on a frame that drew
    // next to nothing.
    for (const char* expected : {"models/plane.glb", "models/modules/relay-tower.glb",
                                 "models/modules/hangar-power-core-petal.glb", "models/cube.glb",
                                 "models/deployables/grid-turret-v1/mount-emp.glb",
                                 "models/deployables/grid-turret-v1/service-field.glb"}) {
        EXPECT_TRUE(drawn.contains(expected)) << expected;
    }
    for (const auto& path : drawn)
        EXPECT_TRUE(paths.contains(path)) << path;

    std::set<std::string> programs;
    for (const auto& e : frame.particle_emitters) {
        programs.emplace(e.config.compute_shader.as_str());
        programs.emplace(e.config.vertex_shader.as_str());
        programs.emplace(e.config.fragment_shader.as_str());
    }
    // Emitters share programs, and the set folds repeated names together until four remain.
    EXPECT_EQ(programs.size(), 4u);
    for (const auto& program : programs) {
        EXPECT_TRUE(std::filesystem::is_regular_file(kPackage + "/assets/" + program)) << program;
    }
}

}  // namespace
}  // namespace package_test
}  // namespace drav_game_product::arena_presentation
