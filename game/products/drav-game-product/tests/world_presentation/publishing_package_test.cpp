// The publish pass against the package: every model, program and texture it can name is in the
// assembled package, and its fullest frame fits the arena store beside the arena's own scene.

#include "packaged_arena.h"
#include "presentation_fixture.h"
#include "runtime_fixtures.h"
#include "worst_case_frame.h"

#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_presentation/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace publishing_package_test {

namespace {

namespace wp = drav_game_product::world_presentation;
namespace ap = drav_game_product::arena_presentation;
using drav_game_product::WorldPresentation;

// The package directory is a macro that the build has to supply. Asset locators are resolved below
// its assets folder.
const std::string kPackage = DRAV_PACKAGE_DIR;

const drav_ship_data::PreparedShip& ship_definition() {
    static const auto products = drav_runtime_test::packaged_ship_products();
    return *products.ship;
}

// Adds to the caller's set instead of replacing it, so several frames can be gathered and a
// locator used by many items is checked once. An emitter names three programs, and a texture only
// if it has one.
void collect(const drav_presentation::PresentationFrame& frame, std::set<std::string>& assets) {
    for (const auto& mesh : frame.meshes.span())
        assets.emplace(mesh.asset.as_str());
    for (const auto& emitter : frame.particle_emitters.span()) {
        assets.emplace(emitter.config.compute_shader.as_str());
        assets.emplace(emitter.config.vertex_shader.as_str());
        assets.emplace(emitter.config.fragment_shader.as_str());
        if (emitter.config.texture) assets.emplace(emitter.config.texture->as_str());
    }
}

TEST(WorldPublishPackage, EveryLocatorThePassCanPushIsInThePackage) {
    auto arena = ap::test::packaged_arena(kPackage, "rift-crucible");
    ASSERT_NE(arena, nullptr);
    std::set<std::string> assets;
    auto store =
        drav_presentation::PresentationStore::new_with_particle_emitters({8192, 16, 16, 1}, 64);
    // The second member is left null, so no cannon rig or other pointer is supplied there. The
    // arena is needed for the pads and towers.
    const wp::PublishContext context{{true, &ship_definition()}, nullptr, arena->data.get(), {}};
    {
        WorldPresentation world;
        wp_worst_case::fill(world, *arena->data, ship_definition());
        // A materializing ship by its pad, so the shaped emitter is built too.
        auto& ship = world.sampled_world->records[0];
        // A present index marks the ship as materializing. At 60 ticks a second, 60 is one second
        // in, and the position is that of a pad, so the ship claims a slot.
        ship.index_present = true;
        ship.index = 60;
        ship.position = {104.0f, 5.0f, 360.0f};
        auto draft = store.begin(64, 64, 1.0f);
        ASSERT_TRUE(world.publish_world(*draft, context).has_value());
        collect(draft->frame(), assets);
        store.publish();
    }
    {
        WorldPresentation world;
        // Two rostered players with no sampled ships make the pass push retained slots, which are
        // built by other functions than live ships and could name other assets.
        world.roster = {{1, 1}, {2, 2}};
        auto draft = store.begin(64, 64, 1.0f);
        ASSERT_TRUE(world.publish_world(*draft, context).has_value());
        collect(draft->frame(), assets);
    }
    // The file check below covers just what was collected and would pass on an empty set. These
    // names prove that the frames really reached the ship, ordnance, thruster, hangar and tower
    // branches.
    for (const char* expected :
         {"models/cube.glb", "models/ordnance/guided-rocket-v1.glb",
          "models/ship/vu-r2-zozerarari/ship.glb", "textures/particle.png",
          "shaders/ship_thruster.comp.spv", "shaders/ship_thruster.vert.spv",
          "shaders/ship_thruster.frag.spv", "shaders/hangar_materialization.comp.spv",
          "shaders/hangar_materialization.vert.spv", "shaders/hangar_materialization.frag.spv",
          "shaders/tower_collapse_fragment.comp.spv", "shaders/tower_collapse_fragment.vert.spv",
          "shaders/tower_collapse_fragment.frag.spv"}) {
        EXPECT_TRUE(assets.contains(expected)) << expected;
    }
    for (const auto& path : assets)
        EXPECT_TRUE(std::filesystem::is_regular_file(kPackage + "/assets/" + path)) << path;
}

TEST(WorldPublishPackage, TheParticleSpriteIsA64By64RgbaPng) {
    std::ifstream in(kPackage + "/assets/textures/particle.png", std::ios::binary);
    // 33 bytes hold the 8-byte PNG signature and the complete IHDR chunk: 4 of length, 4 of type,
    // 13 of data and 4 of checksum.
    std::string head(33, '\0');
    ASSERT_TRUE(in.read(head.data(), 33));
    EXPECT_EQ(head.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(head.substr(12, 4), "IHDR");
    // PNG stores integers most significant byte first. Each char is made unsigned before widening,
    // since a byte such as 0x89 could otherwise extend its sign into the upper bits. The bytes 00
    // 00 00 40 give 64.
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(head[at])) << 24) |
               (std::uint32_t(std::uint8_t(head[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(head[at + 2])) << 8) | std::uint8_t(head[at + 3]);
    };
    // Width starts at offset 16, after the signature, chunk length and chunk type, and height
    // follows at 20.
    EXPECT_EQ(be32(16), 64u);
    EXPECT_EQ(be32(20), 64u);
    EXPECT_EQ(std::uint8_t(head[24]), 8);  // bits per channel
    EXPECT_EQ(std::uint8_t(head[25]), 6);  // RGBA
}

TEST(WorldPublishPackage, TheFullestFrameFitsTheArenaStoreBesideTheArenaScene) {
    auto arena = ap::test::packaged_arena(kPackage, "rift-crucible");
    ASSERT_NE(arena, nullptr);
    ap::ArenaPresentation presentation;
    ASSERT_TRUE(presentation.activate(arena).has_value());
    const auto state = ap::test::busy_state(*arena->data, 5000);

    WorldPresentation world;
    wp_worst_case::fill(world, *arena->data, ship_definition());
    // These two checks guard the arithmetic further down: if the worst-case filler changes, the
    // test stops here instead of at an unexplained mesh total.
    ASSERT_EQ(world.effects.effects().size(), 304u);
    ASSERT_EQ(world.bursts.size(), 4u);
    ap::ArenaFrameInputs in;
    in.world = &world;
    in.catalogue = {true, &ship_definition()};
    in.catalogue_ready = true;
    // Goes through the arena presentation instead of calling the world directly, so both sets of
    // items compete for the same store.
    const auto published = presentation.publish(&state, 0.016f, in);
    ASSERT_TRUE(published.has_value()) << published.error();
    const auto& frame = presentation.store().front();
    // The pass's families are F01 to F0E; the arena's own warning emitters are F00.
    const auto ours = [](const drav_presentation::PresentationId& id) {
        // The top twelve bits of an id are its family: 0xF010000000000002 >> 52 is 0xF01.
        // Returning 1 or 0 lets the loops add the results up as counts.
        const auto family = id.get() >> 52;
        return family >= 0xF01 && family <= 0xF0E ? 1u : 0u;
    };
    std::size_t world_meshes = 0;
    std::size_t world_emitters = 0;
    for (const auto& mesh : frame.meshes.span())
        world_meshes += ours(mesh.id);
    for (const auto& emitter : frame.particle_emitters.span())
        world_emitters += ours(emitter.id);
    std::size_t fragments = 0;
    // The fragment count depends on which towers the arena has, so it is summed from the same
    // products that the pass draws instead of being fixed.
    for (const auto& burst : world.bursts) {
        const auto found =
            drav_runtime::physical_tower_debris::product_for_socket(*arena->data, burst.socket);
        fragments += found->product->destruction->components.size();
    }
    // Residency 5; 24 ships × 4; 48 components; cockpit none; replay hull, cannon and marker;
    // 196 projectiles; the preview pair; 304 effects; the fragments.
    EXPECT_EQ(world_meshes, 5u + 96u + 48u + 3u + 196u + 2u + 304u + fragments);
    // 24 thrusters, 8 materialization and 4 tower emitters.
    EXPECT_EQ(world_emitters, 36u);
    EXPECT_LE(frame.meshes.size(), 8192u);
    EXPECT_LE(frame.particle_emitters.size(), 64u);
    EXPECT_GT(frame.meshes.size(), world_meshes);  // the arena's own scene is there too
}

}  // namespace

}  // namespace publishing_package_test
