// The presentation scene's baked terrain on a device: an instance keeps its entity while its key
// stays, a changed key gets a new entity and lets the old terrain go, refusals keep the previous
// terrain, and a frame with more visible entities than the bridge holds reports what it needed.
#include "drav_native/runtime/product_application_host.h"
#include "host/host_display_support.h"
#include "host/renderer_frame_driver.h"
#include "model/baked_terrain_grid.h"
#include "presentation/presentation_scene.h"
#include "presentation/presentation_scene_slots.h"
#include "presentation/scene_frame.h"
#include "renderer/render_bridge.h"
#include "renderer/renderresources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace drav_frame_driver;
using drav_native_scene_test::SceneFrame;
using drav_native_test::Grid;

// Points a pulled terrain instance at a grid's arrays.
void describe(drav_entry_abi::RawTerrainV1& t, const Grid& grid) {
    // Only the grid's array addresses go into the entry, not their contents, so the grid must
    // outlive each reconcile that reads this terrain.
    const BakedTerrainInfo info = grid.info();
    t.origin_x = info.originX;
    t.origin_z = info.originZ;
    t.spacing = info.spacing;
    t.columns = info.columns;
    t.rows = info.rows;
    t.min_height = info.minHeight;
    t.max_height = info.maxHeight;
    t.heights = info.heights;
    t.normal_x = info.normalX;
    t.normal_y = info.normalY;
    t.normal_z = info.normalZ;
    t.indices = info.indices;
    t.material_mode = info.materialMode;
    t.material = info.material;
    t.material_bytes = info.materialBytes;
    t.point_count = info.pointCount;
    t.index_count = info.indexCount;
}

// A key filled with one digit yields a resource name of the prefix and that digit 64 times, which
// lets the tests look up the entry that a terrain registered.
std::string terrain_key(char digit) {
    return "baked-terrain-" + std::string(64, digit);
}

class SceneTerrainDevice : public testing::Test {
  protected:
    // Output printed while the bridge is initialised is captured and dropped. The entry count is
    // taken after the scene exists, so it is the baseline for what reconciling adds.
    void SetUp() override {
        ASSERT_TRUE(driver_.ready()) << driver_.creation_err;
        dravProductApplicationHostReset(host_.get());
        testing::internal::CaptureStdout();
        ASSERT_EQ(applicationFrameInitialize(bridge_.get(), nullptr), 1);
        testing::internal::GetCapturedStdout();
        scene_ = dravApplicationPresentationSceneCreate();
        ASSERT_NE(scene_, nullptr);
        entries_ = getRenderResourceEntryCount();
    }
    // The scene must go before the count is compared, because its terrain entries have to be given
    // back by then. The bridge's storage is released last.
    void TearDown() override {
        dravApplicationPresentationSceneDestroy(scene_, driver_.app);
        EXPECT_EQ(getRenderResourceEntryCount(), entries_);
        applicationFrameDestroy(bridge_.get());
    }
    bool reconcile(SceneFrame& f) {
        return f.reconcile(scene_, driver_.app, host_.get(), bridge_.get());
    }
    // The tests tell a kept entity from a replaced one by comparing these pointers. Slot i belongs
    // to the frame's terrain instance i in the frames built here.
    RenderEntity* terrain_entity(std::uint32_t i) const { return scene_->terrain_slots[i].entity; }

    // Members are destroyed in reverse order, so the folder is there before the driver is built
    // and stays until the driver is gone.
    drav_host_test::PackageFolder folder_;
    RendererFrameDriver driver_{ldr_policy(), 160, 90};
    std::unique_ptr<ProductApplicationHost> host_ = std::make_unique<ProductApplicationHost>();
    std::unique_ptr<ApplicationFrame> bridge_ = std::make_unique<ApplicationFrame>();
    PresentationScene* scene_ = nullptr;
    std::uint32_t entries_ = 0;
};

TEST_F(SceneTerrainDevice, AChangedKeyMakesANewEntityAndDestroysTheOld) {
    const Grid grid(3, 3, 1);
    SceneFrame f;
    f.add_mesh(1, "models/cube.glb");
    describe(f.add_terrain(5, 'c'), grid);
    ASSERT_TRUE(reconcile(f));
    RenderEntity* first = terrain_entity(0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(bridge_->head.entities.count, 2);
    EXPECT_EQ(bridge_->head.entities.items[0], first);  // terrain first, then the meshes
    EXPECT_EQ(first->lodClass, 2U);
    ASSERT_NE(getRenderResources(terrain_key('c').c_str()), nullptr);

    // Reconciling the same frame again must reuse the entity, since neither id nor key changed.
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(terrain_entity(0), first);

    // The id stays 5 and only the key changes, so the key alone must cause the replacement. The
    // old resource must be gone after this one reconcile.
    std::memset(f.terrain[0].key, 'd', sizeof f.terrain[0].key);
    ASSERT_TRUE(reconcile(f));
    EXPECT_NE(terrain_entity(0), first);
    EXPECT_EQ(getRenderResources(terrain_key('c').c_str()), nullptr);
    EXPECT_NE(getRenderResources(terrain_key('d').c_str()), nullptr);
    EXPECT_EQ(bridge_->head.entities.items[0], terrain_entity(0));

    // An invisible instance keeps its entity out of the bridge.
    f.terrain[0].flag = 0;
    // With the terrain hidden, the bridge count falls from 2 to 1, which leaves the cube, while
    // the slot still holds the same entity.
    RenderEntity* kept = terrain_entity(0);
    ASSERT_TRUE(reconcile(f));
    EXPECT_EQ(terrain_entity(0), kept);
    EXPECT_EQ(bridge_->head.entities.count, 1);
}

// Two accepted terrains form the state that every refused frame must leave alone: the same two
// entity pointers, a terrain count of 2 and the same number of resource entries.
TEST_F(SceneTerrainDevice, RefusedTerrainLeavesThePreviousTerrainInPlace) {
    const Grid grid(3, 3, 0);
    SceneFrame f;
    describe(f.add_terrain(5, 'c'), grid);
    describe(f.add_terrain(6, 'e'), grid);
    ASSERT_TRUE(reconcile(f));
    RenderEntity* first = terrain_entity(0);
    RenderEntity* second = terrain_entity(1);
    const std::uint32_t entries = getRenderResourceEntryCount();
    struct Case {
        const char* name;
        void (*change)(SceneFrame&, const Grid&);
    };
    const Case cases[] = {
        {"duplicate ids",
         [](SceneFrame& g, const Grid& grid) { describe(g.add_terrain(5, 'a'), grid); }},
        {"an upper-case key digit", [](SceneFrame& g, const Grid&) { g.terrain[1].key[10] = 'E'; }},
        {"no zero byte after the key",
         [](SceneFrame& g, const Grid&) { g.terrain[0].zero_key[0] = 1; }},
        {"material mode 3", [](SceneFrame& g, const Grid&) { g.terrain[0].material_mode = 3; }},
        {"a new terrain, then a bad emitter",
         [](SceneFrame& g, const Grid& grid) {
             // The terrain with key 'b' comes with a usable grid, and the zero emitter scale is
             // what gets the frame refused. The unchanged entry count then shows that nothing of
             // the new terrain stays behind.
             describe(g.add_terrain(7, 'b'), grid);
             g.add_emitter(3).scale[0] = 0.0F;
         }},
        {"a grid the terrain preparation refuses",
         [](SceneFrame& g, const Grid&) {
             // The fresh key 'f' asks for a new entity, so the grid has to be prepared. Five
             // indices do not make whole triangles.
             std::memset(g.terrain[1].key, 'f', sizeof g.terrain[1].key);
             g.terrain[1].index_count = 5;
         }},
    };
    for (const Case& c : cases) {
        // Each case alters its own copy of the accepted frame, so one refusal cannot hide behind
        // the change of another.
        SceneFrame g = f;
        c.change(g, grid);
        EXPECT_FALSE(reconcile(g)) << c.name;
        EXPECT_EQ(terrain_entity(0), first) << c.name;
        EXPECT_EQ(terrain_entity(1), second) << c.name;
        EXPECT_EQ(scene_->terrain_count, 2U) << c.name;
        EXPECT_EQ(getRenderResourceEntryCount(), entries) << c.name;
    }
}

// The terrain list holds at most 32 instances, so the bridge is overfilled with meshes: 8,170
// visible meshes and 30 visible terrain instances need 8,200 entities of 8,192.
TEST_F(SceneTerrainDevice, MoreVisibleEntitiesThanTheBridgeHoldsReportTheRequiredCount) {
    const Grid grid(2, 2, 0);
    auto f = std::make_unique<SceneFrame>();
    for (std::uint64_t id = 1; id <= 8170; ++id)
        f->add_mesh(id, "models/cube.glb").position[0] = static_cast<float>(id);
    for (std::uint64_t id = 1; id <= 30; ++id) {
        // Terrain ids start at 100001, clear of the mesh ids 1 to 8170.
        drav_entry_abi::RawTerrainV1& t = f->add_terrain(100000 + id, 'a');
        describe(t, grid);
        // The first two digits give each instance its own key: id 1 begins "10", id 17 begins "11"
        // and id 30 begins "e1". The remaining digits stay 'a'.
        t.key[0] = "0123456789abcdef"[id % 16];
        t.key[1] = "0123456789abcdef"[id / 16];
    }
    ASSERT_EQ(bridge_->head.entities.capacity, 8192U);
    EXPECT_FALSE(reconcile(*f));
    // The required count is the full need of the frame and does not stop at the capacity.
    EXPECT_EQ(bridge_->head.entities.required, 8200);
    // This was the scene's first frame, so a refusal has to leave it empty, with the resource
    // entries back at the baseline.
    EXPECT_EQ(scene_->mesh_count, 0U);
    EXPECT_EQ(scene_->terrain_count, 0U);
    EXPECT_EQ(getRenderResourceEntryCount(), entries_);
}

}  // namespace
