/*
 * Checks how GameArenaOwner turns arena bytes into a candidate, how the sector plan inside that
 * candidate is built, and how the owner replaces and drops candidates. Packaged arenas go through
 * prepare_candidate, and the resulting plan is written as text and compared with a Python script's
 * answer. Small hand-built tables go straight to build_plan to probe its limits and errors.
 * Candidate ownership is observed through markers that record when they are released.
 */
#include "drav_game_product/arena_owner.h"

#include "catalogue_fixture.h"
#include "drav_core/sha256.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <sstream>
#include <tuple>

namespace arena_owner_test {

namespace {

using drav_game_product::GameArenaCandidate;
using drav_game_product::GameArenaError;
using drav_game_product::GameArenaOwner;
using drav_game_product::SectorModelPlan;
using drav_game_product_test::bytes_of;
using drav_residency::ResourceError;
using ErrorKind = drav_game_product::GameArenaErrorKind;
namespace sector = drav_game_product::arena_sector_residency;

std::string arena_file(const std::string& id) {
    return (drav_game_product_test::package_dir() / "Maps" / (id + ".runtime-arena.json")).string();
}

// Writes the plan in the line format of the Python script, so a plain text comparison covers
// resources, sets, sectors and bounds at once. The candidate must hold a sector plan, as it is
// dereferenced without a check.
std::string plan_lines(const GameArenaCandidate& candidate) {
    std::ostringstream out;
    out << "counters " << candidate.collision_counters.size() << "\n";
    const auto& plan = *candidate.sector_plan;
    for (std::size_t i = 0; i < plan.resources.size(); ++i) {
        out << "resource " << i << " " << plan.resources[i].as_str() << "\n";
    }
    std::size_t sets_printed = 0;
    for (std::size_t i = 0; i < plan.sectors.size(); ++i) {
        const auto& sector_record = plan.sectors[i];
        // A set is printed just before the first sector that uses it, which works because sets are
        // numbered in order of first use. Sectors with sets 0, none, 0, 1 print set 0 before the
        // first and set 1 before the fourth.
        if (sector_record.model_set && *sector_record.model_set == sets_printed) {
            out << "set " << sets_printed;
            for (auto index : plan.model_sets[sets_printed])
                out << " " << index;
            out << "\n";
            ++sets_printed;
        }
        out << "sector " << i << " ";
        if (sector_record.model_set) {
            out << *sector_record.model_set;
        } else {
            // A sector without models has no set, and the dash keeps the column filled.
            out << "-";
        }
        for (auto bound : sector_record.bounds)
            out << " " << bound;
        out << "\n";
    }
    // A set that no sector uses, or one numbered out of order, would not be printed and makes the
    // counts differ here.
    EXPECT_EQ(sets_printed, plan.model_sets.size());
    return out.str();
}

TEST(ArenaCandidate, PackagedArenasMatchTheOracle) {
    for (const std::string id : {"rift-crucible", "iron-meridian"}) {
        const std::string bytes = drav_test::read_file(arena_file(id));
        auto candidate = GameArenaOwner::prepare_candidate(bytes_of(bytes), std::nullopt);
        ASSERT_TRUE(candidate.has_value()) << id << ": " << candidate.error();
        ASSERT_TRUE((*candidate)->sector_plan.has_value()) << id;
        // The script works out the plan from the same file on its own, so a mistake in the C++
        // builder cannot hide in a stored expected text.
        const auto oracle = drav_test::run_python("arena_sector_plan.py", {arena_file(id)});
        ASSERT_EQ(oracle.status, 0) << oracle.err;
        EXPECT_EQ(plan_lines(**candidate), oracle.out) << id;
        // A fresh candidate starts at collision revision 1 with its counters at zero, and
        // preparing it does not load any sector models.
        EXPECT_EQ((*candidate)->collision_revision, 1u);
        EXPECT_EQ((*candidate)->sector_models, nullptr);
        EXPECT_TRUE(
            std::ranges::all_of((*candidate)->collision_counters, [](auto c) { return c == 0; }));
        // The route plan text is held without spare capacity, so a candidate keeps no unused
        // memory for it.
        EXPECT_EQ((*candidate)->route_plan_json.capacity(), (*candidate)->route_plan_json.size());
        EXPECT_FALSE((*candidate)->routes.edge_segments.empty());
        EXPECT_EQ((*candidate)->arena.arena_id, id);
    }
}

TEST(ArenaCandidate, IdentityAndAdmission) {
    const std::string bytes = drav_test::read_file(arena_file("iron-meridian"));
    const auto plain = GameArenaOwner::prepare_candidate(bytes_of(bytes), std::nullopt);
    ASSERT_TRUE(plain.has_value());
    const auto gameplay = (*plain)->arena.source_gameplay_sha256;
    const auto canonical = drav_core::sha256::digest((*plain)->arena.canonical_json);
    // The two digests must differ, otherwise passing the canonical one below would not show which
    // of them is compared.
    ASSERT_NE(gameplay, canonical);
    // The expected digest is matched against the arena's gameplay digest. Without one, as in the
    // first call, no identity is demanded.
    EXPECT_TRUE(GameArenaOwner::prepare_candidate(bytes_of(bytes), gameplay).has_value());
    const auto mismatch = GameArenaOwner::prepare_candidate(bytes_of(bytes), canonical);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error(), GameArenaError::of(ErrorKind::IdentityMismatch));

    const auto refused = GameArenaOwner::prepare_candidate(bytes_of("{"), std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::Admission);
    EXPECT_EQ(drav_game_product::debug_string(refused.error()), "Admission(InvalidJson)");

    // Spaces are not JSON, so the error tells how far the bytes got: at exactly the limit they
    // reach the parser and give InvalidJson, and one byte more is refused as ValidationFailed.
    const std::string largest(GameArenaOwner::kMaxArenaBytes, ' ');
    EXPECT_EQ(drav_game_product::debug_string(
                  GameArenaOwner::prepare_candidate(bytes_of(largest), std::nullopt).error()),
              "Admission(InvalidJson)");
    const std::string over(GameArenaOwner::kMaxArenaBytes + 1, ' ');
    EXPECT_EQ(drav_game_product::debug_string(
                  GameArenaOwner::prepare_candidate(bytes_of(over), std::nullopt).error()),
              "Admission(ValidationFailed)");
}

TEST(ArenaCandidate, ErrorDebugTexts) {
    using arena_data::ArenaErrorKind;
    // Admission is the one kind here that wraps a second error, so both parts appear in its text;
    // the others print their own name.
    const std::pair<GameArenaError, const char*> cases[] = {
        {{ErrorKind::Admission, ArenaErrorKind::UnsupportedSchema}, "Admission(UnsupportedSchema)"},
        {{ErrorKind::Admission, ArenaErrorKind::ValidationFailed}, "Admission(ValidationFailed)"},
        {{ErrorKind::Admission, ArenaErrorKind::AllocationFailed}, "Admission(AllocationFailed)"},
        {GameArenaError::of(ErrorKind::IdentityMismatch), "IdentityMismatch"},
        {GameArenaError::of(ErrorKind::Allocation), "Allocation"},
        {GameArenaError::of(ErrorKind::InvalidHandle), "InvalidHandle"},
        {GameArenaError::of(ErrorKind::InvalidQuery), "InvalidQuery"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(drav_game_product::debug_string(error), text);
}

TEST(SectorPlan, VariantsBySurfaceSeed) {
    std::string scratch;
    // The seed modulo 3 picks the variant: 5 gives 2 and "-v2", 4 gives 1 and "-v1", 3 gives 0 and
    // the plain path. The largest 32-bit value is divisible by 3 and also stays plain. A path that
    // already ends in "-v1" gets no second suffix.
    const std::tuple<const char*, std::uint32_t, const char*> cases[] = {
        {"models/modules/platform-4x4.glb", 5, "models/modules/platform-4x4-v2.glb"},
        {"models/modules/platform-4x4.glb", 4, "models/modules/platform-4x4-v1.glb"},
        {"models/modules/platform-4x4.glb", 3, "models/modules/platform-4x4.glb"},
        {"models/modules/cover-1x1.glb", 4294967295u, "models/modules/cover-1x1.glb"},
        {"models/modules/cover-1x1.glb", 2, "models/modules/cover-1x1-v2.glb"},
        {"models/modules/platform-4x4-v1.glb", 1, "models/modules/platform-4x4-v1.glb"},
    };
    for (const auto& [path, seed, expected] : cases) {
        EXPECT_EQ(sector::module_model_path(path, seed, scratch), expected) << path << seed;
    }
}

// A small arena table: modules by model path, chunks by their module index lists.
arena_data::PreparedArenaData arena_of(const std::vector<std::string>& models,
                                       const std::vector<std::vector<std::uint32_t>>& chunks) {
    arena_data::PreparedArenaData data;
    for (std::size_t i = 0; i < models.size(); ++i) {
        arena_data::ArenaModule module;
        module.index = static_cast<std::uint32_t>(i);
        module.model = models[i];
        data.modules.push_back(module);
    }
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        arena_data::SpatialChunk chunk;
        chunk.index = static_cast<std::uint32_t>(i);
        // Chunks lie side by side along X, each 4 cells wide: chunk 3 spans 12 to 16 in X and 0 to
        // 4 in Z.
        chunk.cell_min_x = static_cast<std::int32_t>(4 * i);
        chunk.cell_max_x_exclusive = static_cast<std::int32_t>(4 * i + 4);
        chunk.cell_max_z_exclusive = 4;
        // Taken before the chunk's own indices are appended, so it marks where its span begins.
        // For lists of 2, 0, 2 and 1 entries the starts are 0, 2, 2 and 4; an empty chunk gets a
        // valid start and a count of 0.
        chunk.first_module_index =
            static_cast<std::uint32_t>(data.spatial.chunk_module_indices.size());
        chunk.module_index_count = static_cast<std::uint32_t>(chunks[i].size());
        for (auto m : chunks[i])
            data.spatial.chunk_module_indices.push_back(m);
        data.spatial.chunks.push_back(chunk);
    }
    return data;
}

// Each path is unique and yields exactly one resource, so the model count equals the locator count
// in the limit tests.
std::vector<std::string> distinct_models(std::size_t count) {
    std::vector<std::string> models;
    for (std::size_t i = 0; i < count; ++i)
        models.push_back("models/m-" + std::to_string(i) + ".glb");
    return models;
}

TEST(SectorPlan, SharedSetsEmptyChunksAndLevels) {
    // The barrier brings its lod1 level as a second resource, the two modules with models/b.glb
    // share one, and models/c.glb is the fourth.
    const auto plan = sector::build_plan(
        arena_of({"models/modules/barrier-a.glb", "models/b.glb", "models/b.glb", "models/c.glb"},
                 {{0, 1}, {}, {2, 0}, {3}}));
    ASSERT_TRUE(plan.has_value());
    ASSERT_EQ(plan->resources.size(), 4u);
    EXPECT_EQ(plan->resources[1].as_str(), "models/modules/barrier-a-lod1.glb");
    // Chunks 0 and 2 name different modules in a different order but need the same resources, so
    // they share set 0. The empty chunk adds no set, and the last chunk's set becomes number 1.
    EXPECT_EQ(plan->model_sets, (std::vector<std::vector<std::uint16_t>>{{0, 1, 2}, {3}}));
    ASSERT_EQ(plan->sectors.size(), 4u);
    EXPECT_EQ(plan->sectors[0].model_set, std::optional<std::uint16_t>(0));
    EXPECT_EQ(plan->sectors[1].model_set, std::nullopt);
    EXPECT_EQ(plan->sectors[2].model_set, std::optional<std::uint16_t>(0));
    // Bounds are stored as minimum X, minimum Z, maximum X, maximum Z, with the maxima exclusive.
    EXPECT_EQ(plan->sectors[3].bounds, (std::array<std::int32_t, 4>{12, 0, 16, 4}));

    const auto no_chunks = sector::build_plan(arena_of({"models/b.glb", "models/c.glb"}, {}));
    ASSERT_TRUE(no_chunks.has_value());
    // Resources are collected from the module table, so they are listed even when no chunk refers
    // to them.
    EXPECT_EQ(no_chunks->resources.size(), 2u);
    EXPECT_TRUE(no_chunks->model_sets.empty());
    EXPECT_TRUE(no_chunks->sectors.empty());
}

TEST(SectorPlan, LimitsAndInvalidData) {
    struct Case {
        const char* name;
        // A function instead of a table, so each arena is built when its case runs and the large
        // ones are not all in memory together.
        std::function<arena_data::PreparedArenaData()> arena;
        std::optional<ResourceError> expected;  // none: accepted
    };
    // The cases pair a size at the limit with one just past it where both can be built cheaply.
    // Too much data gives Budget, while data that contradicts itself gives InvalidData.
    const Case cases[] = {
        {"1024 locators", [] { return arena_of(distinct_models(1024), {}); }, std::nullopt},
        {"1025 locators", [] { return arena_of(distinct_models(1025), {}); },
         ResourceError::Budget},
        {"64 resources in a chunk",
         [] {
             // One chunk listing all 64 modules needs 64 distinct resources, the most a set may
             // hold; the next case adds a single one.
             std::vector<std::uint32_t> all(64);
             std::iota(all.begin(), all.end(), 0u);
             return arena_of(distinct_models(64), {all});
         },
         std::nullopt},
        {"65 resources in a chunk",
         [] {
             std::vector<std::uint32_t> all(65);
             std::iota(all.begin(), all.end(), 0u);
             return arena_of(distinct_models(65), {all});
         },
         ResourceError::Budget},
        {"16385 chunks",
         [] {
             auto data = arena_of({"models/b.glb"}, {});
             // The chunks are left at their defaults, since their number alone is enough to exceed
             // the budget.
             data.spatial.chunks.resize(16385);
             return data;
         },
         ResourceError::Budget},
        {"span past the table",
         [] {
             auto data = arena_of({"models/b.glb"}, {{0}});
             // The table holds one index but the chunk now claims two, so its span would run past
             // the end.
             data.spatial.chunks[0].module_index_count = 2;
             return data;
         },
         ResourceError::InvalidData},
        {"module index past the modules", [] { return arena_of({"models/b.glb"}, {{1}}); },
         ResourceError::InvalidData},
        {"invalid locator", [] { return arena_of({"/models/b.glb"}, {}); },
         ResourceError::InvalidData},
    };
    for (const auto& test : cases) {
        const auto plan = sector::build_plan(test.arena());
        if (test.expected) {
            ASSERT_FALSE(plan.has_value()) << test.name;
            EXPECT_EQ(plan.error(), *test.expected) << test.name;
        } else {
            EXPECT_TRUE(plan.has_value()) << test.name;
        }
    }
    // 46 models give 1035 distinct pairs: the 1025th set is over the budget.
    std::vector<std::vector<std::uint32_t>> pairs;
    for (std::uint32_t a = 0; a < 46; ++a) {
        for (std::uint32_t b = a + 1; b < 46; ++b)
            pairs.push_back({a, b});
    }
    // The list is cut to its first 1024 pairs, each of which forms a set of its own. With 46
    // models, the locator limit is far away and cannot be what refuses the plan.
    pairs.resize(1024);
    EXPECT_TRUE(sector::build_plan(arena_of(distinct_models(46), pairs)).has_value());
    // {44, 45} is the last of the 1035 pairs and was cut off above, so it really is a new set. A
    // repeated pair would share an existing set and stay within the budget.
    pairs.push_back({44, 45});
    EXPECT_EQ(sector::build_plan(arena_of(distinct_models(46), pairs)).error(),
              ResourceError::Budget);
}

// rift-crucible with `extra` modules appended, each a copy of its first module with a model of
// its own: every one adds a distinct model locator to the sector plan.
std::string grown_arena(const drav_test::TempDir& dir, std::size_t extra) {
    // Each copy gets the next free index, so a module's index keeps matching its place in the
    // list. Only the index and model change, which leaves the rest of the arena as it was.
    const auto script = dir.write("grow.py", R"(import json, sys
arena = json.load(open(sys.argv[1], encoding="utf-8"))
modules = arena["modules"]
for n in range(int(sys.argv[3])):
    module = dict(modules[0])
    module["index"] = len(modules)
    module["model"] = "models/extra/extra-%d.glb" % n
    modules.append(module)
with open(sys.argv[2], "w", encoding="utf-8") as out:
    json.dump(arena, out, separators=(",", ":"))
)");
    // The count is part of the file name, so two sizes written to the same directory do not
    // overwrite each other.
    const auto out = dir.path() / ("grown-" + std::to_string(extra) + ".json");
    const auto result = drav_test::run_python(
        script.string(), {arena_file("rift-crucible"), out.string(), std::to_string(extra)});
    EXPECT_EQ(result.status, 0) << result.err;
    return drav_test::read_file(out);
}

TEST(ArenaCandidate, The1025thLocatorLeavesTheCandidateWithoutASectorPlan) {
    const std::string bytes = drav_test::read_file(arena_file("rift-crucible"));
    const auto packaged = GameArenaOwner::prepare_candidate(bytes_of(bytes), std::nullopt);
    ASSERT_TRUE(packaged.has_value());
    ASSERT_TRUE((*packaged)->sector_plan.has_value());
    const std::size_t own = (*packaged)->sector_plan->resources.size();
    // Guards the unsigned subtractions below, which would wrap to a huge count if the arena
    // already had more locators than the limit.
    ASSERT_LT(own, 1024u);
    const drav_test::TempDir dir;
    // 1,024 locators: the plan holds them all.
    const std::string full = grown_arena(dir, 1024 - own);
    const auto at_limit = GameArenaOwner::prepare_candidate(bytes_of(full), std::nullopt);
    ASSERT_TRUE(at_limit.has_value()) << drav_game_product::debug_string(at_limit.error());
    ASSERT_TRUE((*at_limit)->sector_plan.has_value());
    EXPECT_EQ((*at_limit)->sector_plan->resources.size(), 1024u);
    // One more: the candidate is prepared all the same, with Budget in place of its plan.
    const std::string over = grown_arena(dir, 1025 - own);
    const auto past = GameArenaOwner::prepare_candidate(bytes_of(over), std::nullopt);
    ASSERT_TRUE(past.has_value()) << drav_game_product::debug_string(past.error());
    // The module count proves that the additions were admitted, so the missing plan comes from the
    // locator budget and not from a shortened arena.
    EXPECT_EQ((*past)->arena.data.modules.size(),
              (*packaged)->arena.data.modules.size() + 1025 - own);
    // The plan's failure is stored in the candidate and does not fail the preparation, so callers
    // have to check sector_plan before using it. The route plan is still present.
    ASSERT_FALSE((*past)->sector_plan.has_value());
    EXPECT_EQ((*past)->sector_plan.error(), ResourceError::Budget);
    EXPECT_FALSE((*past)->route_plan_json.empty());
}

// Records the order in which candidates are dropped, through the sector-models slot.
struct DropLog {
    std::vector<std::string> order;
    std::unique_ptr<GameArenaCandidate> candidate(const std::string& name) {
        auto candidate = std::make_unique<GameArenaCandidate>();
        // The deleter runs when the last reference to the marker goes, which turns the release of
        // a candidate into an entry in the log.
        auto marker = std::shared_ptr<int>(new int(0), [this, name](int* p) {
            order.push_back(name);
            delete p;
        });
        // This shares ownership of the marker while pointing at no manifest. The local reference
        // ends on return, so from then on the candidate alone keeps the marker alive.
        candidate->sector_models = drav_game_product::SharedSectorManifest(marker, nullptr);
        return candidate;
    }
};

TEST(ArenaOwner, AdoptReplacesThePendingAndResetDropsCurrentFirst) {
    DropLog log;
    // Declared after the log, so it is destroyed first and a late drop would still find the log
    // alive.
    GameArenaOwner owner;
    // Resetting an owner that holds nothing is allowed and drops nothing.
    owner.reset();
    EXPECT_TRUE(log.order.empty());
    // The reference points at the candidate now held as pending, so it becomes invalid as soon as
    // another one is adopted or the owner is reset.
    auto& first = owner.adopt_pending(log.candidate("first"));
    EXPECT_EQ(&first, owner.pending.get());
    owner.adopt_pending(log.candidate("second"));
    // Adopting the second candidate released the first at once; the two are not kept side by side.
    EXPECT_EQ(log.order, std::vector<std::string>{"first"});
    owner.current = log.candidate("current");
    owner.reset();
    // The current candidate goes before the pending one, although the pending one was adopted
    // earlier, so the order comes from reset and not from age.
    EXPECT_EQ(log.order, (std::vector<std::string>{"first", "current", "second"}));
    EXPECT_EQ(owner.current, nullptr);
    EXPECT_EQ(owner.pending, nullptr);
}

}  // namespace

}  // namespace arena_owner_test
