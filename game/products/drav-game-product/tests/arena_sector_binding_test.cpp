// Sector model binding, rebase and retirement over small manifests and the packaged arena.

#include "drav_game_product/arena_library.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/arena_sector_residency.h"
#include "drav_game_product/model_residency/sectors.h"

#include "catalogue_fixture.h"
#include "drav_test/temp_dir.h"
#include "fake_host.h"
#include "sector_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace arena_sector_binding_test {

namespace {

using drav_game_product::GameArenaCandidate;
using drav_game_product::PreparationContext;
using drav_game_product::RebaseRequest;
using drav_game_product::RetirementRequest;
using drav_game_product::SectorModelPlan;
using drav_residency::ResourceError;
using drav_residency::ResourceId;
using drav_residency::ResourceManifest;
using drav_residency::ResourceSpec;
namespace sector = drav_game_product::arena_sector_residency;
using SectorManifest = drav_game_product::model_residency::SectorResidencyManifest;

using drav_game_product_test::base_for;
using drav_game_product_test::Budget;
using drav_game_product_test::id;
using drav_game_product_test::locator;
using drav_game_product_test::manifest_of;
using drav_game_product_test::model;
using drav_game_product_test::rift;

// Resource 2 repeats the locator of resource 0, so sets that differ by index can still name the
// same models: {0, 2} comes down to one model and {1, 2, 0} to the same pair as {0, 1}. A fresh
// plan is built on every call, so a test may edit its copy freely.
SectorModelPlan small_plan() {
    SectorModelPlan plan;
    plan.resources = {locator("models/a.glb"), locator("models/b.glb"), locator("models/a.glb")};
    // The numbers are indices into resources, not resource ids; ids come into play when the plan
    // is bound to a manifest.
    plan.model_sets = {{0, 1}, {0, 2}, {1, 2, 0}, {0}};
    // A sector pairs an optional index into model_sets with bounds in the order low x, low z, high
    // x, high z. The third sector has no set, and the last two refer to the sets out of order, so
    // nothing may rely on sector position matching set position.
    plan.sectors = {{0, {0, 0, 4, 4}},
                    {1, {4, 0, 8, 4}},
                    {std::nullopt, {8, 0, 12, 4}},
                    {3, {12, 0, 16, 4}},
                    {2, {16, 0, 20, 4}}};
    return plan;
}

// Binding looks up the plan's locators in the manifest, reduces a set to its distinct model ids
// and makes one group resource per distinct result. The ids in between, 5 to 8, stay unused,
// because numbering continues after 9.
TEST(SectorModelPlanBind, SetsResolveToSharedGroupsAfterTheLargestId) {
    const auto base = manifest_of({model(4, "models/a.glb"), model(9, "models/b.glb")});
    const auto bound = small_plan().bind(base);
    ASSERT_TRUE(bound.has_value()) << static_cast<int>(bound.error());
    // {a, b}, {a, a} = {a}, {b, a, a} = {a, b}, {a}: two groups, 10 and 11.
    EXPECT_EQ(bound->group_ids, (std::vector<ResourceId>{id(10), id(11), id(10), id(11)}));
    // Two models plus two groups: four sets add only two resources, since equal sets share a
    // group.
    EXPECT_EQ(bound->manifest.size(), 4u);
    // Dependencies are written as manifest ids, here 4 for a and 9 for b, no longer as the plan's
    // indices.
    EXPECT_EQ(bound->manifest.resource(id(10))->dependencies,
              (std::vector<ResourceId>{id(4), id(9)}));
    EXPECT_EQ(bound->manifest.resource(id(11))->dependencies, (std::vector<ResourceId>{id(4)}));
    EXPECT_EQ(bound->manifest.resource(id(11))->storage, drav_residency::kStorageDependencyGroup);
    // Sectors pass through unchanged. Since group_ids has one entry per model set, shared or not,
    // a sector's set index also works as an index into group_ids.
    EXPECT_EQ(bound->sectors, small_plan().sectors);
    // A group the manifest already holds is reused.
    const auto again = small_plan().bind(bound->manifest);
    // Binding the same plan to its own output must change nothing. If existing groups were not
    // recognised by their dependencies, a second bind would add ids 12 and 13 and the size would
    // grow to 6.
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->group_ids, bound->group_ids);
    EXPECT_EQ(again->manifest.size(), 4u);
}

// A row breaks the valid plan in one place, so the expected error can come from that edit alone.
// Faults in the plan's shape give InvalidData, a model the manifest lacks gives SourceDenied, and
// too long a resource list gives Budget.
TEST(SectorModelPlanBind, Refusals) {
    const auto base = manifest_of({model(4, "models/a.glb"), model(9, "models/b.glb")});
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*edit)(SectorModelPlan&);
        ResourceError expected;
    };
    // The index rows use the first value out of range: 4 with sets 0 to 3, and 3 with resources 0
    // to 2. Setting the high x of sector 1 to 4 makes it equal to its low x, so zero width is
    // refused as well as reversed bounds. The 1025 entries all name known models, which leaves
    // their number as the cause.
    const Case cases[] = {
        {"empty bounds in x", [](SectorModelPlan& p) { p.sectors[1].bounds[2] = 4; },
         ResourceError::InvalidData},
        {"reversed bounds in z", [](SectorModelPlan& p) { p.sectors[0].bounds[3] = -1; },
         ResourceError::InvalidData},
        {"set index past the sets", [](SectorModelPlan& p) { p.sectors[0].model_set = 4; },
         ResourceError::InvalidData},
        {"unknown locator", [](SectorModelPlan& p) { p.resources[1] = locator("models/z.glb"); },
         ResourceError::SourceDenied},
        {"empty set", [](SectorModelPlan& p) { p.model_sets[3].clear(); },
         ResourceError::InvalidData},
        {"index past the resources", [](SectorModelPlan& p) { p.model_sets[0].push_back(3); },
         ResourceError::InvalidData},
        {"too many resources",
         [](SectorModelPlan& p) { p.resources.resize(1025, locator("models/a.glb")); },
         ResourceError::Budget},
    };
    for (const auto& c : cases) {
        // The plan is rebuilt per row, otherwise one edit would carry over and hide the error of
        // the next.
        auto plan = small_plan();
        c.edit(plan);
        const auto bound = plan.bind(base);
        ASSERT_FALSE(bound.has_value()) << c.name;
        EXPECT_EQ(bound.error(), c.expected) << c.name;
    }
    // Two model resources with one source text.
    const auto twice = manifest_of({model(4, "models/a.glb"), model(5, "models/a.glb")});
    // The plan is valid here and the base is at fault: "models/a.glb" matches both id 4 and id 5,
    // so no single id can be chosen. That is InvalidRequest, distinct from the errors for a bad
    // plan.
    EXPECT_EQ(small_plan().bind(twice).error(), ResourceError::InvalidRequest);
}

// The bootstrap manifest holds its cube at the largest 32-bit id: with no id left above it, new
// resources take the lowest ids the manifest leaves free.
TEST(SectorModelPlanBind, WithTheLargestIdTakenGroupsTakeTheLowestFreeIds) {
    // Counting up from the largest id would overflow 32 bits here, which is what forces the other
    // numbering.
    const auto last = manifest_of({model(2, "models/a.glb"), model(0xFFFFFFFF, "models/b.glb")});
    const auto bound = small_plan().bind(last);
    ASSERT_TRUE(bound.has_value()) << static_cast<int>(bound.error());
    // Id 0 is not handed out. The first free id is 1, 2 belongs to a model, so the second group
    // gets 3; the repeated sets then share these two as before.
    EXPECT_EQ(bound->group_ids, (std::vector<ResourceId>{id(1), id(3), id(1), id(3)}));
    EXPECT_EQ(bound->manifest.resource(id(1))->dependencies,
              (std::vector<ResourceId>{id(2), id(0xFFFFFFFF)}));
    EXPECT_EQ(bound->manifest.resource(id(3))->dependencies, (std::vector<ResourceId>{id(2)}));
}

// Terrains are numbered before groups. With L as the largest id in the base, the terrains get L+1
// and L+2 and the first group L+3, so a change to the order of binding shows up here as shifted
// ids.
TEST(SectorBinding, RiftCrucibleBindsTwoTerrainsWithDistinctIds) {
    auto candidate = rift();
    ASSERT_TRUE(candidate->sector_plan.has_value());
    auto budget = std::make_shared<Budget>();
    const auto base = std::make_shared<const ResourceManifest>(base_for(*candidate->sector_plan));
    // The call reports success by its return value and leaves the result in
    // candidate->sector_models, which the rest of the test reads.
    ASSERT_TRUE(candidate->bind_sector_models(PreparationContext{base, budget}));
    const auto& bound = *candidate->sector_models;
    // An empty status means the groups were bound too; a successful return alone does not say
    // that, because model failures are recorded in the status.
    EXPECT_FALSE(bound.status.has_value());
    ASSERT_EQ(bound.terrain_sources.size(), 2u);
    // This relies on base_for giving its highest resource the id 10 plus the number of plan
    // resources. If that numbering changes, the exact ids expected below must change with it.
    const auto largest = static_cast<std::uint32_t>(10 + candidate->sector_plan->resources.size());
    // Each new terrain takes the next id: two terrains never share one.
    EXPECT_EQ(bound.terrain_sources[0].id, id(largest + 1));
    EXPECT_EQ(bound.terrain_sources[1].id, id(largest + 2));
    for (const auto& terrain : bound.terrain_sources) {
        // A terrain that is new to the manifest comes with a reader for its data, in contrast to
        // the second bind below, where the resource is already present.
        EXPECT_NE(terrain.reader, nullptr);
        const auto* spec = bound.manifest.resource(terrain.id);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->storage, drav_residency::kStorageBakedTerrain);
        // The terrain's name serves as its source locator, so a terrain shares one name space with
        // the models, and a clash between them has to be refused.
        EXPECT_EQ(spec->source->locator(), terrain.name.as_str());
        EXPECT_EQ(spec->digest, terrain.digest);
    }
    // Mesh ids are 64-bit numbers of their own series, separate from the 32-bit resource ids, and
    // must differ between terrains as well.
    EXPECT_NE(bound.terrain_sources[0].mesh.id, bound.terrain_sources[1].mesh.id);
    EXPECT_EQ(bound.terrain_sources[0].mesh.id.get(), 0xE001000000000001ull);
    // The binding charges what it holds to the caller's budget, and that charge is still there
    // after the call returns.
    EXPECT_GT(budget->held(), 0u);
    ASSERT_EQ(bound.group_ids.size(), candidate->sector_plan->model_sets.size());
    // Putting the ids in a set shows that no two model sets of this arena share a group. The size
    // check below needs this, as it counts one new group per set.
    EXPECT_EQ(std::set<ResourceId>(bound.group_ids.begin(), bound.group_ids.end()).size(),
              bound.group_ids.size());
    EXPECT_EQ(bound.group_ids.front(), id(largest + 3));
    EXPECT_EQ(bound.sectors.size(), candidate->sector_plan->sectors.size());
    // The base, two terrains and one group per model set; shared groups would make the sum
    // smaller.
    EXPECT_EQ(bound.manifest.size(), base->size() + 2 + candidate->sector_plan->model_sets.size());

    // Bound again on the extended manifest, the terrain is reused without a reader.
    auto second = rift();
    // The base is now the finished manifest, so terrains and groups are matched against what it
    // holds. The ids stay the same, and the null reader says there is nothing left to load.
    ASSERT_TRUE(second->bind_sector_models(
        PreparationContext{std::make_shared<const ResourceManifest>(bound.manifest), budget}));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(second->sector_models->terrain_sources[i].id, bound.terrain_sources[i].id);
        EXPECT_EQ(second->sector_models->terrain_sources[i].reader, nullptr);
    }
    // An unchanged size shows that the groups were reused along with the terrains.
    EXPECT_EQ(second->sector_models->manifest.size(), bound.manifest.size());
}

// Terrains follow the same rule as groups when the largest 32-bit id is taken: ids 1 and
// 0xFFFFFFFF are in use, so the two terrains fill 2 and 3.
TEST(SectorBinding, OnTheBootstrapManifestTheTerrainTakesTheLowestFreeIds) {
    auto candidate = rift();
    auto budget = std::make_shared<Budget>();
    const auto base = std::make_shared<const ResourceManifest>(
        manifest_of({model(1, "models/a.glb"), model(0xFFFFFFFF, "models/cube.glb")}));
    ASSERT_TRUE(candidate->bind_sector_models(PreparationContext{base, budget}));
    const auto& bound = *candidate->sector_models;
    ASSERT_EQ(bound.terrain_sources.size(), 2u);
    EXPECT_EQ(bound.terrain_sources[0].id, id(2));
    EXPECT_EQ(bound.terrain_sources[1].id, id(3));
    EXPECT_EQ(bound.manifest.resource(id(2))->storage, drav_residency::kStorageBakedTerrain);
    // Two models and two terrains. No groups are added, yet the bind succeeds, because terrain
    // does not depend on the arena's models being found.
    EXPECT_EQ(bound.manifest.size(), 4u);
}

// Failures in the model part and in the terrain part are kept apart. A bad or unresolvable plan
// leaves the call successful, with the error in status and no groups or sectors, so a caller must
// check status before using group_ids.
TEST(SectorBinding, UnresolvableModelsKeepTheTerrainAndRecordTheStatus) {
    auto candidate = rift();
    auto budget = std::make_shared<Budget>();
    const auto base =
        std::make_shared<const ResourceManifest>(manifest_of({model(3, "models/a.glb")}));
    ASSERT_TRUE(candidate->bind_sector_models(PreparationContext{base, budget}));
    const auto& bound = *candidate->sector_models;
    EXPECT_EQ(bound.status, ResourceError::SourceDenied);
    EXPECT_TRUE(bound.group_ids.empty());
    EXPECT_TRUE(bound.sectors.empty());
    ASSERT_EQ(bound.terrain_sources.size(), 2u);
    // One model plus two terrains: a failed group binding leaves no half-made groups in the
    // manifest.
    EXPECT_EQ(bound.manifest.size(), 3u);

    // A sector without width: the groups stay unbound with InvalidData, the terrain is kept.
    auto flat = rift();
    // The check for a non-empty sector list comes first because front() on an empty vector is
    // undefined.
    ASSERT_TRUE(flat->sector_plan.has_value() && !flat->sector_plan->sectors.empty());
    auto& bounds = flat->sector_plan->sectors.front().bounds;
    // High x is set to low x, which gives the sector no width.
    bounds[2] = bounds[0];
    // This base holds the plan's models, so the lookup of locators cannot fail and the flat sector
    // is the only reason left for an error.
    const auto full = std::make_shared<const ResourceManifest>(base_for(*flat->sector_plan));
    ASSERT_TRUE(flat->bind_sector_models(PreparationContext{full, budget}));
    EXPECT_EQ(flat->sector_models->status, ResourceError::InvalidData);
    EXPECT_TRUE(flat->sector_models->group_ids.empty());
    EXPECT_EQ(flat->sector_models->terrain_sources.size(), 2u);

    // A plan that failed at preparation is the status too.
    auto failed = rift();
    // The plan is an expected value, so it can carry its own error. The base used here would lead
    // to SourceDenied, as in the first case; getting Budget shows that the plan's error is passed
    // on before any lookup in the manifest.
    failed->sector_plan = std::unexpected(ResourceError::Budget);
    ASSERT_TRUE(failed->bind_sector_models(PreparationContext{base, budget}));
    EXPECT_EQ(failed->sector_models->status, ResourceError::Budget);
}

// The terrain name is taken from a first bind instead of being written out, so the test keeps
// working if the packaged arena changes. A model under that name then makes the locator ambiguous
// in kind.
TEST(SectorBinding, ATerrainNamedLikeAModelIsInvalid) {
    auto probe = rift();
    auto budget = std::make_shared<Budget>();
    const auto empty =
        std::make_shared<const ResourceManifest>(manifest_of({model(1, "models/unrelated.glb")}));
    ASSERT_TRUE(probe->bind_sector_models(PreparationContext{empty, budget}));
    // The second terrain is chosen, so the clash is found even when the first terrain has a free
    // name.
    const std::string name(probe->sector_models->terrain_sources[1].name.as_str());
    auto candidate = rift();
    const auto base = std::make_shared<const ResourceManifest>(manifest_of({model(2, name)}));
    const auto bound = candidate->bind_sector_models(PreparationContext{base, budget});
    // Unlike unresolvable models, a terrain clash fails the whole call. sector_models stays null,
    // so no partial result can be picked up.
    ASSERT_FALSE(bound.has_value());
    EXPECT_EQ(bound.error(), ResourceError::InvalidData);
    EXPECT_EQ(candidate->sector_models, nullptr);
}

// Binds a new rift candidate to the given base and returns the shared result, which lives on after
// the candidate and its budget are gone from this scope. The check is an EXPECT because an ASSERT
// cannot be used in a function that returns a value.
std::shared_ptr<const SectorManifest> bound_rift(const ResourceManifest& base) {
    auto candidate = rift();
    auto budget = std::make_shared<Budget>();
    EXPECT_TRUE(candidate->bind_sector_models(
        PreparationContext{std::make_shared<const ResourceManifest>(base), budget}));
    return candidate->sector_models;
}

// Rebase moves an already bound sector manifest to another base manifest without the plan:
// terrains and groups found there are reused, the others are added under new ids, and the models
// must already be present.
TEST(SectorRebase, CarriesTheSectorResourcesOntoANewBase) {
    auto plan = *rift()->sector_plan;
    const auto base = base_for(plan);
    const auto bound = bound_rift(base);
    // Passed by reference to every call below and left false until the last one, so the earlier
    // results are not affected by cancellation.
    std::atomic<bool> cancel{false};

    // A base already holding identical terrain and groups: nothing added, no readers.
    const auto same = sector::rebase(
        RebaseRequest{std::make_shared<const ResourceManifest>(bound->manifest), bound}, cancel);
    ASSERT_TRUE(same.has_value()) << static_cast<int>(same.error());
    EXPECT_EQ((*same)->manifest.size(), bound->manifest.size());
    EXPECT_EQ((*same)->group_ids, bound->group_ids);
    for (const auto& terrain : (*same)->terrain_sources)
        EXPECT_EQ(terrain.reader, nullptr);

    // A base with the models and one more resource at a higher id: new ids follow it.
    auto specs = std::vector<ResourceSpec>{};
    // The base is copied resource by resource under its old ids, so the extra model is the only
    // difference between the two bases.
    for (const auto rid : base.order())
        specs.push_back(*base.resource(rid));
    // Id 5000 lies above the base's ids and leaves a visible gap, so a rebase that kept the old
    // ids or continued from the old maximum would fail the checks below.
    specs.push_back(model(5000, "models/extra.glb"));
    const auto grown = std::make_shared<const ResourceManifest>(manifest_of(std::move(specs)));
    const auto moved = sector::rebase(RebaseRequest{grown, bound}, cancel);
    ASSERT_TRUE(moved.has_value()) << static_cast<int>(moved.error());
    // Terrains come first again, at 5001 and 5002, and need readers because this base has never
    // held them.
    EXPECT_EQ((*moved)->terrain_sources[0].id, id(5001));
    EXPECT_EQ((*moved)->terrain_sources[1].id, id(5002));
    EXPECT_NE((*moved)->terrain_sources[0].reader, nullptr);
    // bound minus base is the number of sector resources, terrains and groups together, and all of
    // them must arrive on top of the grown base.
    EXPECT_EQ((*moved)->manifest.size(), grown->size() + bound->manifest.size() - base.size());
    // Sectors refer to sets by index and not to resource ids, so they survive the renumbering
    // untouched.
    EXPECT_EQ((*moved)->sectors, bound->sectors);
    for (const auto group : (*moved)->group_ids)
        EXPECT_GT(group.get(), 5002u);

    // A model the new base lacks.
    const auto bare =
        std::make_shared<const ResourceManifest>(manifest_of({model(1, "models/unrelated.glb")}));
    // Here a missing model is InvalidRequest and fails the call, whereas binding a plan reports
    // SourceDenied in the status and carries on.
    EXPECT_EQ(sector::rebase(RebaseRequest{bare, bound}, cancel).error(),
              ResourceError::InvalidRequest);
    cancel = true;
    // The same request succeeded above, so the flag alone accounts for the Cancelled result.
    EXPECT_EQ(sector::rebase(RebaseRequest{grown, bound}, cancel).error(),
              ResourceError::Cancelled);
}

// Retire returns an expected that holds an optional. An error means a bad request, an empty
// optional means there is nothing to remove, and a value is the trimmed manifest. Callers have to
// tell the last two apart.
TEST(SectorRetirement, TrimsOnlyWhatNothingKeeps) {
    const auto base = base_for(*rift()->sector_plan);
    const auto bound = bound_rift(base);
    const auto manifest = std::make_shared<const ResourceManifest>(bound->manifest);
    // An empty list, not a null pointer: the request says that no id is in use.
    const auto none = std::make_shared<const std::vector<ResourceId>>();
    std::atomic<bool> cancel{false};

    // Referenced by a sector manifest in use: nothing to retire.
    const auto kept = sector::retire(RetirementRequest{manifest, none, nullptr, bound}, cancel);
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(kept->has_value());

    // Nothing in use: every group and terrain goes, the models stay.
    const auto trimmed =
        sector::retire(RetirementRequest{manifest, none, nullptr, nullptr}, cancel);
    ASSERT_TRUE(trimmed.has_value() && trimmed->has_value());
    // Back to the size before binding, so both terrains and all groups are gone while the models
    // remain.
    EXPECT_EQ((*trimmed)->size(), base.size());

    // An in-use group keeps itself (and only itself).
    const auto one = std::make_shared<const std::vector<ResourceId>>(
        std::vector<ResourceId>{bound->group_ids.front()});
    const auto partly = sector::retire(RetirementRequest{manifest, one, nullptr, nullptr}, cancel);
    ASSERT_TRUE(partly.has_value() && partly->has_value());
    // One resource more than the base. The group's dependencies are models, which stay in any
    // case, so keeping it costs nothing further; the other groups and both terrains still go.
    EXPECT_EQ((*partly)->size(), base.size() + 1);
    EXPECT_NE((*partly)->resource(bound->group_ids.front()), nullptr);

    const auto unknown =
        std::make_shared<const std::vector<ResourceId>>(std::vector<ResourceId>{id(999999)});
    // An in-use id that the manifest does not hold is refused and not ignored, since the list and
    // the manifest then do not belong together.
    EXPECT_EQ(
        sector::retire(RetirementRequest{manifest, unknown, nullptr, nullptr}, cancel).error(),
        ResourceError::InvalidRequest);
}

// Requests are compared so that a caller may build a new one every frame without restarting work.
// Id lists are compared by content and order, while manifests are compared by pointer, which
// avoids walking them but makes an equal copy count as different.
TEST(SectorRetirement, RequestIdentity) {
    const auto manifest =
        std::make_shared<const ResourceManifest>(manifest_of({model(1, "models/unrelated.glb")}));
    const auto ids = std::make_shared<const std::vector<ResourceId>>(std::vector{id(1), id(2)});
    const auto equal = std::make_shared<const std::vector<ResourceId>>(std::vector{id(1), id(2)});
    const auto other = std::make_shared<const std::vector<ResourceId>>(std::vector{id(2), id(1)});
    const RetirementRequest a{manifest, ids, nullptr, nullptr};
    EXPECT_TRUE(a.same_as(RetirementRequest{manifest, equal, nullptr, nullptr}));
    EXPECT_FALSE(a.same_as(RetirementRequest{manifest, other, nullptr, nullptr}));
    // The copy has the same content at a new address, and that is enough to make it another
    // request.
    EXPECT_FALSE(a.same_as(RetirementRequest{std::make_shared<const ResourceManifest>(*manifest),
                                             ids, nullptr, nullptr}));
    const auto sector =
        std::make_shared<const SectorManifest>(SectorManifest{*manifest, {}, {}, {}, std::nullopt});
    // The two sector manifest fields take part in the comparison: filling one that was null gives
    // a different request.
    EXPECT_FALSE(a.same_as(RetirementRequest{manifest, ids, sector, nullptr}));
    const RetirementRequest b{manifest, ids, nullptr, sector};
    EXPECT_TRUE(b.same_as(RetirementRequest{manifest, equal, nullptr, sector}));
    const RebaseRequest rebase{manifest, sector};
    EXPECT_TRUE(rebase.same_as(RebaseRequest{manifest, sector}));
    // Rebase requests follow the same pointer rule for their base.
    EXPECT_FALSE(
        rebase.same_as(RebaseRequest{std::make_shared<const ResourceManifest>(*manifest), sector}));
}

// Calls poll until it returns something that tests true, sleeping about a millisecond in between.
// After 20000 tries, at least some 20 seconds, it gives up and returns a default-built value,
// which for an optional is empty. A stuck worker therefore fails the caller's assertion instead of
// hanging the test.
template <class Poll>
auto wait_for(Poll poll) {
    for (int i = 0; i < 20000; ++i) {
        if (auto done = poll()) return done;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return decltype(poll())();
}

// Polling both starts the work and collects it: the first call with a request launches a worker,
// later calls with the same request return nothing until the result is ready and then hand it
// over.
TEST(SectorJobs, TheLibraryRunsRebaseAndRetirementOnItsWorkers) {
    const auto base = base_for(*rift()->sector_plan);
    const auto bound = bound_rift(base);
    drav_game_product::GameArenaLibrary library;
    const RebaseRequest rebase{std::make_shared<const ResourceManifest>(bound->manifest), bound};
    const auto rebased = wait_for([&] { return library.poll_rebase(rebase); });
    ASSERT_TRUE(rebased.has_value());
    ASSERT_TRUE(rebased->result.has_value());
    // The result carries the request it was computed for, so a caller can tell whether it still
    // fits the present state.
    EXPECT_TRUE(rebased->request.same_as(rebase));
    EXPECT_EQ((*rebased->result)->group_ids, bound->group_ids);
    // Collecting the result frees the library; idle turns true only when no job is left running or
    // waiting to be fetched.
    EXPECT_TRUE(library.idle());

    const RetirementRequest retirement{std::make_shared<const ResourceManifest>(bound->manifest),
                                       std::make_shared<const std::vector<ResourceId>>(), nullptr,
                                       nullptr};
    const auto retired = wait_for([&] { return library.poll_retirement(retirement); });
    ASSERT_TRUE(retired.has_value());
    ASSERT_TRUE(retired->result.has_value() && retired->result->has_value());
    EXPECT_EQ((*retired->result)->size(), base.size());
    EXPECT_TRUE(library.idle());

    // Polled without a request, a running rebase is cancelled and its result dropped.
    EXPECT_FALSE(library.poll_rebase(rebase));
    EXPECT_FALSE(library.idle());
    for (int i = 0; i < 20000 && !library.idle(); ++i) {
        // The withdrawn job needs time to stop, so the loop keeps polling without a request until
        // the library is idle. A result must not appear on any of these polls, even if the worker
        // had finished before it noticed the cancellation.
        EXPECT_FALSE(library.poll_rebase(std::nullopt));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(library.idle());
}

}  // namespace

namespace {

using drav_game_product::SectorRetirement;

// Stands in for the host that takes a trimmed manifest. It replays a list of errors and counts the
// calls, so a test can check both the reaction to an answer and the number of attempts.
struct HostQueue {
    std::vector<ResourceError> answers;  // consumed in order; success once they run out
    int calls = 0;
    std::expected<void, ResourceError> operator()(const ResourceManifest&) {
        // The counter goes up before the answer is chosen, so it includes the calls that succeed
        // after the list has run out.
        const auto index = static_cast<std::size_t>(calls++);
        if (index < answers.size()) return std::unexpected(answers[index]);
        return {};
    }
};

// Follows one retirement from frame to frame: held back while an arena changes, sent once, retried
// after Busy, and cleared when the host accepts.
TEST(SectorRetirementStep, NoRequestWhileAnArenaChangesThenTheHostDecides) {
    const auto base = base_for(*rift()->sector_plan);
    const auto bound = bound_rift(base);
    const auto manifest = std::make_shared<const ResourceManifest>(bound->manifest);
    const auto none = std::make_shared<const std::vector<ResourceId>>();
    drav_game_product::GameArenaLibrary library;
    SectorRetirement retirement;
    HostQueue host{{ResourceError::Busy}};
    // The lambda refers to host, so the calls are counted in this object even if the step copies
    // the callable it is given.
    const auto queue = [&](const ResourceManifest& m) { return host(m); };

    // While an arena change is under way nothing is asked for.
    for (int frame = 0; frame < 3; ++frame) {
        const auto stepped = retirement.step(library, std::nullopt, queue);
        // The outer value says the step did not fail; the inner one is empty because no manifest
        // has been accepted in this frame.
        ASSERT_TRUE(stepped.has_value() && !stepped->has_value());
        EXPECT_TRUE(library.idle());
        EXPECT_EQ(retirement.request(), std::nullopt);
    }
    // The first quiet frame sends the request; a new but equal id list keeps the stored one.
    const RetirementRequest first{manifest, none, nullptr, nullptr};
    ASSERT_TRUE(retirement.step(library, first, queue).has_value());
    EXPECT_FALSE(library.idle());
    std::optional<ResourceManifest> accepted;
    for (int frame = 0; frame < 20000 && !accepted; ++frame) {
        // The id list is a new object every frame with the same empty content. Were it compared by
        // pointer, the request would look new each time and the job would never be allowed to
        // finish.
        const RetirementRequest again{manifest, std::make_shared<const std::vector<ResourceId>>(),
                                      nullptr, nullptr};
        auto stepped = retirement.step(library, again, queue);
        ASSERT_TRUE(stepped.has_value());
        // The stored request is cleared on acceptance, hence the test before it is read. The
        // comparison with none is by pointer and so proves that the first request was kept, not
        // replaced by an equal one.
        if (retirement.request()) {
            EXPECT_EQ(retirement.request()->in_use, none);
        }
        if (*stepped) accepted = std::move(**stepped);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Busy once (kept and retried), then accepted: the trimmed manifest goes to the residency.
    ASSERT_TRUE(accepted.has_value());
    // One call answered Busy and one accepted. The trimmed manifest is kept between them, so the
    // retry needs no second run of the worker.
    EXPECT_EQ(host.calls, 2);
    EXPECT_EQ(accepted->size(), base.size());
    EXPECT_EQ(retirement.request(), std::nullopt);
    // Request and trimmed manifest are both released on acceptance, which leaves the object ready
    // for a later retirement.
    EXPECT_FALSE(retirement.holds_trimmed());
}

// Without a memory of finished requests, a screen on which nothing changes would start a worker
// over and over. The settled state prevents this and lasts as long as the same request comes in.
TEST(SectorRetirementStep, ARequestWithNothingToRetireWaitsForANewOne) {
    const auto base = base_for(*rift()->sector_plan);
    const auto bound = bound_rift(base);
    const auto manifest = std::make_shared<const ResourceManifest>(bound->manifest);
    const auto none = std::make_shared<const std::vector<ResourceId>>();
    drav_game_product::GameArenaLibrary library;
    SectorRetirement retirement;
    HostQueue host;
    const auto queue = [&](const ResourceManifest& m) { return host(m); };

    // The bound sector manifest keeps every sector resource: the worker answers nothing.
    const RetirementRequest kept{manifest, none, nullptr, bound};
    // Ends when the worker has reported that there is nothing to remove; the frame limit keeps a
    // stuck worker from blocking the test.
    for (int frame = 0; frame < 20000 && !retirement.settled(); ++frame) {
        const auto stepped = retirement.step(library, kept, queue);
        ASSERT_TRUE(stepped.has_value() && !stepped->has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(retirement.settled());
    // The same request on a quiet screen starts no further worker.
    for (int frame = 0; frame < 50; ++frame) {
        const auto stepped = retirement.step(library, kept, queue);
        ASSERT_TRUE(stepped.has_value() && !stepped->has_value());
        EXPECT_TRUE(library.idle()) << "frame " << frame;
    }
    // The host is not asked when there is no trimmed manifest to offer.
    EXPECT_EQ(host.calls, 0);

    // A new request runs again: with nothing kept, the sector resources go.
    const RetirementRequest freed{manifest, none, nullptr, nullptr};
    std::optional<ResourceManifest> accepted;
    for (int frame = 0; frame < 20000 && !accepted; ++frame) {
        auto stepped = retirement.step(library, freed, queue);
        ASSERT_TRUE(stepped.has_value());
        if (*stepped) accepted = std::move(**stepped);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->size(), base.size());
    // Settled stands for a request that had nothing to remove; one that ended in an accepted
    // manifest does not set it.
    EXPECT_FALSE(retirement.settled());
}

// Of the two host errors tried in these tests, Busy leads to a retry, while Unavailable ends the
// retirement and is returned from the step.
TEST(SectorRetirementStep, AHostWithoutResidencyFailsTheStep) {
    const auto base = base_for(*rift()->sector_plan);
    const auto bound = bound_rift(base);
    const RetirementRequest request{std::make_shared<const ResourceManifest>(bound->manifest),
                                    std::make_shared<const std::vector<ResourceId>>(), nullptr,
                                    nullptr};
    drav_game_product::GameArenaLibrary library;
    SectorRetirement retirement;
    HostQueue host{{ResourceError::Unavailable}};
    const auto queue = [&](const ResourceManifest& m) { return host(m); };
    std::optional<ResourceError> failed;
    for (int frame = 0; frame < 20000 && !failed; ++frame) {
        auto stepped = retirement.step(library, request, queue);
        if (!stepped) failed = stepped.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(failed, ResourceError::Unavailable);
    // A single call: the failed request was dropped and not offered to the host again.
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(retirement.request(), std::nullopt);

    // A retirement that fails is the step's failure too.
    const RetirementRequest unknown{
        request.manifest,
        std::make_shared<const std::vector<ResourceId>>(std::vector<ResourceId>{id(777777)}),
        nullptr, nullptr};
    // A new object, so nothing from the failed run above carries over. The library is shared and
    // is free again by now.
    SectorRetirement other;
    std::optional<ResourceError> refused;
    for (int frame = 0; frame < 20000 && !refused; ++frame) {
        auto stepped = other.step(library, unknown, queue);
        if (!stepped) refused = stepped.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The worker's own error comes through the step unchanged, without the host being involved.
    EXPECT_EQ(refused, ResourceError::InvalidRequest);
}

}  // namespace

}  // namespace arena_sector_binding_test
