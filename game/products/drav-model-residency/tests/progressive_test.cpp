/*
 * Checks the frame-by-frame planning of ProgressiveScene: which meshes get a plan and a slot,
 * which layers a family uses, and which assets are requested. A World wires a decoded catalogue,
 * its manifest, a fake session and a residency together, and World::frame runs the steps of one
 * frame around prepare. The tests act as the loader: they set the state of a resource on the fake
 * session between frames, and the poll of the next frame picks it up. Slots and plans live on in
 * the scene from frame to frame, so the order of the frame calls matters.
 */
#include "drav_game_product/model_residency/progressive.h"

#include "catalogue_fixture.h"
#include "drav_game_product/model_residency/bootstrap.h"
#include "drav_game_product/model_residency/residency.h"
#include "fake_session.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace drav_game_product::model_residency {
namespace progressive_test {

namespace {

namespace fixture = drav_model_catalogue::testing;
using drav_presentation::AssetLocator;
using drav_presentation::MeshInstance;
using drav_presentation::PresentationId;

// session is borrowed: the residency owns the fake. The raw pointer stays good when a World is
// moved, because a unique_ptr moves its pointer and not the object behind it.
struct World {
    drav_model_catalogue::RuntimeModelCatalogue catalogue;
    std::vector<drav_residency::ResourceSpec> specs;
    drav_residency::ResourceManifest manifest;
    testing::FakeSession* session = nullptr;
    std::unique_ptr<GameModelResidency> residency;
    ProgressiveScene scene;

    static World make(bool enabled, bool with_ship = false) {
        fixture::FamilyJson moving = fixture::static_family("models/m");
        moving.motion = fixture::motion_for("models/m");
        // The list order fixes the family indices the tests use: 0 is models/f, which has no
        // motion, 1 is models/m, which has, and 2 is models/s when with_ship is set.
        std::vector<fixture::FamilyJson> families = {fixture::static_family("models/f"), moving};
        if (with_ship) families.push_back(fixture::ship_family("models/s"));
        auto catalogue = drav_model_catalogue::RuntimeModelCatalogue::decode(
                             fixture::document_with(families).render())
                             .value();
        auto specs = catalogue.residency_specs(18, 1, 1000, 1000).value();
        auto manifest = drav_residency::ResourceManifest::try_new(specs).value();
        auto session = std::make_unique<testing::FakeSession>();
        testing::FakeSession* view = session.get();
        auto residency = std::make_unique<GameModelResidency>(std::move(session), manifest, false,
                                                              [](std::string_view) {});
        residency->install(bootstrap::model_entries(specs), manifest);
        auto scene =
            ProgressiveScene::create(catalogue.families, manifest, kSceneMeshCapacity, enabled)
                .value();
        return World{std::move(catalogue), std::move(specs), std::move(manifest), view,
                     std::move(residency), std::move(scene)};
    }

    std::uint32_t id_of(const std::string& path) const {
        return residency->models().at(path).resource.get();
    }

    // Runs one frame in a fixed order: poll, plan, demand, release, carry over. The result of
    // prepare is returned rather than checked here, so that a test can look at a planning error.
    // After such an error the demands and the release step still run, but the plans are not
    // carried over.
    std::expected<void, PlanningError> frame(const std::vector<MeshInstance>& meshes) {
        EXPECT_TRUE(residency->poll_step());
        auto planned = scene.prepare(meshes, PlanningInputs{}, *residency);
        // The mesh mapping demands the asset of every visible mesh that is not planned.
        for (const MeshInstance& m : meshes) {
            const bool planned =
                std::any_of(scene.planned().begin(), scene.planned().end(),
                            [&](const PlannedMesh& p) { return p.mesh == m.id.get(); });
            if (m.visible && !planned) {
                EXPECT_TRUE(residency->demand(m.asset.as_str()));
            }
        }
        EXPECT_TRUE(residency->release_step());
        if (planned) scene.carry_over();
        return planned;
    }
};

MeshInstance mesh(std::uint64_t id, const std::string& path) {
    return MeshInstance(PresentationId::try_new(id).value(), AssetLocator::try_new(path).value());
}

TEST(ProgressiveScene, PreparesFamilies) {
    World w = World::make(true);
    ASSERT_EQ(w.scene.families().size(), 2u);
    const PreparedFamily& plain = w.scene.families()[0];
    const PreparedFamily& moving = w.scene.families()[1];
    EXPECT_FALSE(plain.motion);
    EXPECT_EQ(plain.preferred[1]->as_str(), "models/f/tier1.glb");
    ASSERT_TRUE(moving.motion);
    // With motion, layers 0 and 1 prefer the carrier models while layer 2 stays a plain tier; the
    // family without motion prefers its tier file.
    EXPECT_EQ(moving.preferred[0]->as_str(), "models/m/carrier0.glb");
    EXPECT_EQ(moving.preferred[1]->as_str(), "models/m/carrier1.glb");
    EXPECT_EQ(moving.preferred[2]->as_str(), "models/m/tier2.glb");
    EXPECT_EQ(moving.target_stops, (std::array<std::uint32_t, 3>{4, 10, 6}));
    // Root bounds widened by the motion bounds: d0 = max(0.25, 0.5), d1 = max(1.5, 2, 0.75).
    EXPECT_EQ(moving.policy.e1, 0.5);
    EXPECT_EQ(moving.policy.e2, 2.0);
    EXPECT_EQ(plain.tier0_digest, fixture::digest_of("models/f/tier0.glb"));

    // The key: identity, then the content keys of the tiers (and carriers) in order.
    drav_core::sha256::Hasher hasher;
    hasher.update(std::span<const std::uint8_t>(w.catalogue.families[0].identity));
    for (const char* path : {"models/f/tier0.glb", "models/f/tier1.glb", "models/f/tier2.glb"}) {
        const auto id = drav_residency::ResourceId::try_new(w.id_of(path)).value();
        hasher.update(std::span<const std::uint8_t>(w.manifest.key(id)->bytes));
    }
    EXPECT_EQ(plain.key, std::move(hasher).finish());

    // A family model missing from the manifest cannot be prepared.
    const auto partial = drav_residency::ResourceManifest::try_new({w.specs[0]}).value();
    // partial holds just the first spec, so create meets family models without a resource and
    // reports the bootstrap failure instead of leaving the family out.
    EXPECT_EQ(
        ProgressiveScene::create(w.catalogue.families, partial, kSceneMeshCapacity, true).error(),
        bootstrap::kFailure);
}

TEST(ProgressiveScene, OffOrFamilylessPlansNothing) {
    for (const bool enabled : {false, true}) {
        World w = World::make(enabled);
        ProgressiveScene empty;
        // Two ways to plan nothing: with enabled false the scene has families but is switched off;
        // with enabled true a default-constructed scene without families is used.
        ProgressiveScene& scene = enabled ? empty : w.scene;
        ASSERT_TRUE(w.residency->poll_step());
        const std::vector<MeshInstance> meshes = {mesh(1, "models/f/tier0.glb")};
        // prepare is called directly because World::frame would also demand the visible, unplanned
        // mesh, and the check for an empty call list would then fail.
        ASSERT_TRUE(scene.prepare(meshes, PlanningInputs{}, *w.residency));
        EXPECT_TRUE(scene.planned().empty());
        EXPECT_TRUE(w.session->calls.empty());
    }
}

TEST(ProgressiveScene, ReservedIdsFailOnlyWhilePlanning) {
    // Slot 0 publishes the second layer of a cross-fade under this id, so a scene mesh that
    // already had it would clash with that copy.
    const std::uint64_t copy = 0xE003000000000001ull;
    World on = World::make(true);
    EXPECT_EQ(on.frame({mesh(copy, "models/a.glb")}).error(), PlanningError::ReservedId);
    World off = World::make(false);
    EXPECT_TRUE(off.frame({mesh(copy, "models/a.glb")}));
}

TEST(ProgressiveScene, DrawsTheFinestLayerOnceResidentWithoutACamera) {
    World w = World::make(true);
    const std::uint32_t tier0 = w.id_of("models/f/tier0.glb");
    const std::vector<MeshInstance> meshes = {mesh(7, "models/f/tier0.glb"),
                                              mesh(8, "models/other.glb")};
    ASSERT_TRUE(w.frame(meshes));
    ASSERT_EQ(w.scene.planned().size(), 1u);
    EXPECT_EQ(w.scene.planned()[0].mesh, 7u);
    EXPECT_EQ(w.scene.planned()[0].family, 0u);
    // Nothing resident yet: the plan draws nothing, and the layer it waits for is demanded.
    EXPECT_FALSE(w.scene.planned()[0].plan.first.visible);
    EXPECT_EQ(w.scene.used_layers(0), (std::array<std::uint8_t, 3>{1, 0, 0}));
    EXPECT_EQ(w.session->count("request " + std::to_string(tier0)), 1u);
    w.session->set(tier0, drav_residency::ResidencyState::Resident);
    // The state set above is polled by the first of these two frames; the second shows that a
    // further frame with the layer resident issues no new request.
    ASSERT_TRUE(w.frame(meshes));
    ASSERT_TRUE(w.frame(meshes));
    const PlannedMesh& planned = w.scene.planned()[0];
    EXPECT_TRUE(planned.plan.first.visible);
    EXPECT_EQ(planned.plan.first.layer, 0u);
    EXPECT_EQ(w.scene.used_layers(0), (std::array<std::uint8_t, 3>{1, 0, 0}));
    EXPECT_EQ(w.session->count("request " + std::to_string(tier0)), 1u);
    // Counting by the bare word covers the whole session: models/other.glb was demanded by
    // World::frame too, yet it led to no request.
    EXPECT_EQ(w.session->count("request"), 1u);
}

TEST(ProgressiveScene, NewMeshesTakeTheLowestSlotsInIdOrder) {
    World w = World::make(true);
    // The meshes go in as 50, 20, but the plans come out sorted by id and slots are handed out in
    // that order, so 20 gets slot 0.
    ASSERT_TRUE(w.frame({mesh(50, "models/f/tier0.glb"), mesh(20, "models/f/tier0.glb")}));
    ASSERT_EQ(w.scene.planned().size(), 2u);
    EXPECT_EQ(w.scene.planned()[0].mesh, 20u);
    EXPECT_EQ(w.scene.planned()[0].slot, 0u);
    EXPECT_EQ(w.scene.planned()[1].slot, 1u);
    // Mesh 20 leaves; 50 keeps slot 1 and a new mesh 10 takes the free slot 0, then 30 slot 2.
    ASSERT_TRUE(w.frame({mesh(30, "models/f/tier0.glb"), mesh(50, "models/f/tier0.glb"),
                         mesh(10, "models/f/tier0.glb")}));
    ASSERT_EQ(w.scene.planned().size(), 3u);
    EXPECT_EQ(w.scene.planned()[0].mesh, 10u);
    EXPECT_EQ(w.scene.planned()[0].slot, 0u);
    EXPECT_EQ(w.scene.planned()[1].mesh, 30u);
    EXPECT_EQ(w.scene.planned()[1].slot, 2u);
    EXPECT_EQ(w.scene.planned()[2].mesh, 50u);
    EXPECT_EQ(w.scene.planned()[2].slot, 1u);
}

TEST(ProgressiveScene, ShipFamilyNeedsTheLocalShip) {
    World w = World::make(true, true);
    // World::frame plans with default inputs, which carry no local ship, so the family at index 2
    // is not eligible and its mesh is left to the plain demand path. The frame itself still
    // succeeds.
    ASSERT_TRUE(w.frame({mesh(3, "models/s/tier0.glb")}));
    EXPECT_TRUE(w.scene.planned().empty());
    EXPECT_FALSE(w.scene.eligible(2));
    EXPECT_TRUE(w.scene.eligible(0));
}

TEST(ProgressiveScene, HiddenMotionMeshesKeepLayerZero) {
    World w = World::make(true);
    MeshInstance hidden = mesh(0xB000000000000001ull, "models/m/tier0.glb");
    hidden.visible = 0;
    MeshInstance plain_hidden = mesh(0xB000000000000002ull, "models/f/tier0.glb");
    plain_hidden.visible = 0;
    ASSERT_TRUE(w.frame({hidden, plain_hidden}));
    EXPECT_TRUE(w.scene.planned().empty());
    EXPECT_EQ(w.scene.used_layers(1), (std::array<std::uint8_t, 3>{1, 0, 0}));
    EXPECT_EQ(w.scene.used_layers(0), (std::array<std::uint8_t, 3>{0, 0, 0}));
    // World::frame skips hidden meshes when it demands, so this request comes from the scene,
    // which keeps layer 0 of a motion family in use for a hidden mesh.
    EXPECT_EQ(w.session->count("request " + std::to_string(w.id_of("models/m/carrier0.glb"))), 1u);
}

TEST(ProgressiveScene, FailedCarrierFallsBackToTheTier) {
    World w = World::make(true);
    const std::uint32_t carrier = w.id_of("models/m/carrier0.glb");
    MeshInstance hidden = mesh(0xF0D0000000000001ull, "models/m/tier0.glb");
    hidden.visible = 0;
    ASSERT_TRUE(w.frame({hidden}));
    EXPECT_EQ(w.scene.resolved_layers(1)[0]->as_str(), "models/m/carrier0.glb");
    EXPECT_EQ(w.session->count("request " + std::to_string(carrier)), 1u);
    w.session->set(carrier, drav_residency::ResidencyState::Failed,
                   drav_residency::ResourceError::InvalidData);
    // The poll in this frame brings in the failure before prepare runs, so layer 0 resolves to the
    // plain tier in the same frame. Tier 0 is then requested once, and the failed carrier is not
    // asked for again.
    ASSERT_TRUE(w.frame({hidden}));
    EXPECT_EQ(w.scene.resolved_layers(1)[0]->as_str(), "models/m/tier0.glb");
    EXPECT_EQ(w.session->count("request " + std::to_string(w.id_of("models/m/tier0.glb"))), 1u);
    EXPECT_EQ(w.session->count("request " + std::to_string(carrier)), 1u);
}

TEST(ProgressiveScene, TooManyMeshesFail) {
    World w = World::make(true);
    std::vector<MeshInstance> meshes;
    // One mesh over the capacity, with an asset of neither family: the limit counts the meshes of
    // the scene, not just those that could be planned.
    for (std::uint64_t i = 1; i <= kSceneMeshCapacity + 1; ++i)
        meshes.push_back(mesh(i, "models/a.glb"));
    EXPECT_EQ(w.frame(meshes).error(), PlanningError::TooManyMeshes);
}

}  // namespace
}  // namespace progressive_test
}  // namespace drav_game_product::model_residency
