// The arena presentation over a model residency with a scripted session: the arena's meshes
// must come through the sector binding, and the stress scene settles once every copy is bound.

#include "drav_game_product/arena_presentation/arena_presentation.h"

#include "arena_data/tables.h"
#include "catalogue_fixture.h"
#include "drav_game_product/model_residency/bootstrap.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/model_residency/sectors.h"
#include "drav_ship_data/prepared_ship.h"
#include "fake_session.h"
#include "fakes.h"
#include "fixture.h"
#include "packaged_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace drav_game_product::arena_presentation {
namespace residency_test {

namespace {

namespace catalogue = drav_model_catalogue::testing;
using model_residency::GameModelResidency;
using model_residency::testing::FakeSession;

// A model residency whose catalogue holds the given plain models.
std::unique_ptr<GameModelResidency> residency_of(std::vector<std::string> paths,
                                                 FakeSession*& session) {
    // The session parameter is an output: it is set to the fake that the returned residency owns,
    // so the pointer is good only as long as that residency lives.
    catalogue::DocumentJson document;
    document.schema = "1";  // plain models, no families
    // Enters the models in path order, whatever order the caller listed them in.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths)
        document.models.push_back(catalogue::glb(path));
    std::atomic<bool> cancel{false};
    model_residency::bootstrap::WorkerValues values;
    values.progressive = false;
    values.audio_disabled = true;
    auto prepared = model_residency::bootstrap::prepare(document.render(), values, cancel,
                                                        [](std::string_view) {});
    EXPECT_TRUE(prepared);
    auto owned = std::make_unique<FakeSession>();
    session = owned.get();
    auto residency = std::make_unique<GameModelResidency>(
        std::move(owned), prepared->extended_manifest, false, [](std::string_view) {});
    // Moves the prepared values away, so it has to follow the constructor call, which still reads
    // the manifest from them.
    residency->install(std::move(*prepared));
    return residency;
}

// A 10 by 10 grid of tiles of size 8 with no binding set. The terrain flag adds one default
// terrain product, which is enough to make the arena need a binding when a residency is present.
std::shared_ptr<ActiveArena> small_arena(bool terrain) {
    auto data = std::make_shared<arena_data::PreparedArenaData>();
    data->tile_size = 8;
    data->grid_width = 10;
    data->grid_height = 10;
    if (terrain) data->terrain_products.resize(1);
    auto arena = std::make_shared<ActiveArena>();
    arena->data = data;
    return arena;
}

TEST(ArenaResidency, ArenaMeshesComeThroughTheSectorBinding) {
    FakeSession* session = nullptr;
    ArenaPresentation p;
    p.set_model_residency(residency_of({"models/cube.glb"}, session));
    // With a residency set, terrain without any binding is refused with 703.
    EXPECT_EQ(p.activate(small_arena(true)).error(), 703);
    // This arena has no terrain, so the second refusal can only come from the flag binding.
    auto flagged = small_arena(false);
    flagged->binding = FlagSectorBinding{1};
    EXPECT_EQ(p.activate(flagged).error(), 703);
    EXPECT_FALSE(p.active());

    auto bound = small_arena(true);
    SharedSectorBinding shared;
    shared.manifest = std::make_shared<model_residency::SectorResidencyManifest>(
        model_residency::SectorResidencyManifest{
            model_residency::testing::manifest_of({"sectors/group-0.dvbt"}), {}, {}, {}, {}});
    // The binding names its mesh by id and asset. The id is searched for in the frame below, and
    // the asset is the one model in this residency's catalogue.
    shared.meshes.emplace_back(*drav_presentation::PresentationId::try_new(0xE002000000000001ull),
                               *drav_presentation::AssetLocator::try_new("models/cube.glb"));
    bound->binding = shared;
    ASSERT_TRUE(p.activate(bound));
    // The shared binding supplies the meshes, so no terrain is baked although the arena has a
    // terrain product.
    EXPECT_TRUE(p.terrain().empty());
    const auto evidence = p.sector_evidence();
    ASSERT_TRUE(evidence);
    EXPECT_TRUE(evidence->sector_binding);
    EXPECT_GE(session->count("request"), 1u);
    bool published = false;
    // Nothing has been published explicitly, so the bound mesh must already be in the front frame
    // once activate returns.
    for (const auto& m : p.store().front().meshes) {
        published = published || m.id.get() == 0xE002000000000001ull;
    }
    EXPECT_TRUE(published);

    // A presentation that was given neither a residency nor an arena answers with error 90 instead
    // of empty evidence.
    ArenaPresentation without;
    EXPECT_EQ(without.sector_evidence().error(), 90);
}

// An arena whose library had no preparation context carries no binding at all: its terrain is
// baked here as without a residency, while a binding that failed (the flag) is still refused.
TEST(ArenaResidency, AnUnboundArenaBakesItsOwnTerrain) {
    FakeSession* session = nullptr;
    ArenaPresentation p;
    p.set_model_residency(residency_of({"models/cube.glb"}, session));
    const auto rift = test::packaged_arena(DRAV_PACKAGE_DIR, "rift-crucible");
    ASSERT_NE(rift, nullptr);
    ASSERT_TRUE(p.activate(rift));
    EXPECT_EQ(p.terrain().size(), rift->data->terrain_products.size());
    // The fixed count stops the comparison above from passing with zero on both sides.
    EXPECT_EQ(p.terrain().size(), 2u);
    auto flagged = test::packaged_arena(DRAV_PACKAGE_DIR, "rift-crucible");
    flagged->binding = FlagSectorBinding{1};
    // The refusal holds even though this presentation already has an arena active.
    EXPECT_EQ(p.activate(flagged).error(), 703);
}

// Sets up a presentation with an armed stress scene and a residency that knows one model, the
// hull. The inputs point at front and ship inside this same object, so a copied or moved stage
// would keep pointing at the old one.
struct StressStage {
    FakeSession* session = nullptr;
    ArenaPresentation presentation;
    test::RecordingFrontend front;
    ArenaFrameInputs inputs;
    std::expected<drav_ship_data::PreparedShip, drav_ship_data::ShipDataError> ship =
        drav_ship_data::prepare(ship_test::seal(ship_test::fixture_manifest()));

    StressStage() {
        presentation.set_model_residency(residency_of({"models/ship/hull.glb"}, session));
        presentation.arm_stress_scene(true);
        inputs.front_end = &front;
        inputs.catalogue = {true, &*ship};
        inputs.catalogue_ready = true;
    }
    // A failed ASSERT leaves only this helper, so the calling test records the failure and carries
    // on.
    void frame() { ASSERT_TRUE(presentation.publish(nullptr, 0.016f, inputs)); }
    const StressScene& scene() const { return *presentation.stress_scene(); }
};

TEST(StressSceneResidency, OrbitStartsOnTheHundredAndEightiethSettledFrame) {
    StressStage s;
    ASSERT_TRUE(s.ship);
    s.frame();  // requests the hull
    // The hull has been requested but is not resident yet, so this frame does not count as
    // settled.
    EXPECT_EQ(s.scene().settle, 0u);
    // The fake session plays the loader here: the test marks the hull's resource resident by its
    // id.
    s.session->set(
        s.presentation.model_residency()->models().at("models/ship/hull.glb").resource.get(),
        drav_residency::ResidencyState::Resident);
    for (int i = 0; i < 100; ++i)
        s.frame();
    // One frame fewer than the hundred is accepted, which leaves room for a frame spent taking up
    // the new residency state.
    ASSERT_GE(s.scene().settle, 99u);
    // A withheld frame carries no meshes: not settled, the count starts over.
    s.presentation.set_scene_withheld(true);
    s.frame();
    EXPECT_EQ(s.scene().settle, 0u);
    s.presentation.set_scene_withheld(false);
    // Counting from zero again, 179 settled frames are still one short, and the single frame after
    // the loop starts the orbit.
    for (int i = 0; i < 179; ++i)
        s.frame();
    EXPECT_EQ(s.scene().settle, 179u);
    EXPECT_FALSE(s.scene().started);
    s.frame();
    EXPECT_TRUE(s.scene().started);
    EXPECT_TRUE(s.scene().second_start);
    EXPECT_EQ(s.presentation.store().front().camera->eye.z, 0.0f);
    // Each started frame is drawn at its phase, then advances it.
    s.frame();
    EXPECT_EQ(s.presentation.store().front().camera->eye.z, 0.0f);
    EXPECT_EQ(s.scene().frames, 1u);
    s.frame();
    // Eye z reads 0 on the starting frame, 0 on the next and 1.5 on the third, while frames reads
    // 1 and then 2. The starting frame itself is therefore not counted.
    EXPECT_EQ(s.presentation.store().front().camera->eye.z, 1.5f);
    EXPECT_EQ(s.scene().frames, 2u);

    // Another ship: the cache is taken again and every counter starts over.
    auto other = ship_test::fixture_manifest();
    ship_test::remove_cannon(other);
    const auto second = drav_ship_data::prepare(ship_test::seal(other));
    ASSERT_TRUE(second);
    // The second ship has to differ in its digest, or the steps below would not exercise a change
    // of ship.
    ASSERT_NE(second->sha256(), s.ship->sha256());
    s.inputs.catalogue.product_view = &*second;
    s.frame();
    // Two in total after hundreds of frames: the front end is asked once for each ship and not
    // once a frame.
    EXPECT_EQ(s.front.title_ships, 2);
    EXPECT_FALSE(s.scene().started);
    EXPECT_EQ(s.scene().frames, 0u);
    EXPECT_EQ(s.scene().phase, 0u);
    // Both 0 and 1 are accepted, since the frame that changes the ship may itself already count as
    // settled.
    EXPECT_LE(s.scene().settle, 1u);
}

}  // namespace
}  // namespace residency_test
}  // namespace drav_game_product::arena_presentation
