// Every query against tools/oracles/arena_queries.py, an independent model in exact arithmetic:
// seeded queries biased to faces, cell edges, diagonals, the parallel threshold and huge values
// must give the same bits.

#include <gtest/gtest.h>

#include <bit>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "arena_data/collision_query.h"
#include "arena_data/destruction.h"
#include "drav_core/bits.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "support.h"

namespace query_oracle_test {

namespace {

using arena_data::ArenaCollisionQueryError;
using arena_data::ArenaCollisionQueryErrorKind;
using arena_data::ArenaVector3;

constexpr int kQueriesPerArena = 10000;  // two arenas: 20,000 per function
// Used by the tests that run on one arena, so their total equals what two arenas give at
// kQueriesPerArena.
constexpr int kQueries = 20000;

// One query as the oracle printed it. The tokens stay text because their meaning depends on the
// mode: floats travel as the hex of their bits, while indices, masks and integer coordinates are
// decimal. Each test picks them out by position.
struct Line {
    std::vector<std::string> inputs;
    std::string expected;
};

// Runs the Python model and splits each output line at " = " into input tokens and expected
// answer. The model supplies the queries as well as the answers, so the C++ side has no generator
// of its own to keep in step.
std::vector<Line> oracle(std::string_view mode, const std::string& arena_path, int seed,
                         int count) {
    const auto result = drav_test::run_python(
        "arena_queries.py",
        {std::string(mode), arena_path, std::to_string(seed), std::to_string(count)});
    // EXPECT rather than ASSERT, because ASSERT returns void and cannot be used in a function with
    // a result. A failed run is recorded with the script's error output, and parsing goes on with
    // whatever was printed.
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<Line> lines;
    std::istringstream stream(result.out);
    std::string text;
    while (std::getline(stream, text)) {
        const std::size_t equals = text.find(" = ");
        Line line;
        std::istringstream inputs(text.substr(0, equals));
        for (std::string token; inputs >> token;)
            line.inputs.push_back(token);
        // Skips the three characters of the separator. The rest is kept whole, spaces included,
        // since an answer can hold several words: a fraction, three normal components and an
        // index.
        line.expected = text.substr(equals + 3);
        lines.push_back(std::move(line));
    }
    // A script that stopped early would otherwise shorten the comparison unnoticed, as the caller
    // loops over whatever lines it gets.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(count));
    return lines;
}

// Rebuilds a float from its bit pattern, so "3f800000" gives 1.0f. No decimal rounding takes
// place, and negative zero and infinities arrive exactly as written.
float f(const std::string& hex) {
    return drav_core::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
}

// The inverse of f, padded to eight digits: 0.0f gives "00000000". Comparing this text is stricter
// than comparing floats, as -0.0f gives "80000000" and so differs from +0.
std::string hex(float value) {
    return fmt::format("{:08x}", drav_core::bit_cast<std::uint32_t>(value));
}

std::string hex(const ArenaVector3& v) {
    return hex(v.x) + " " + hex(v.y) + " " + hex(v.z);
}

// Puts an error in the oracle's notation, so that refusals are compared like other answers. For
// InvalidInput the text naming the bad input is part of the match.
std::string error_text(const ArenaCollisionQueryError& error) {
    switch (error.kind) {
        case ArenaCollisionQueryErrorKind::Allocation:
            return "E:Allocation";
        case ArenaCollisionQueryErrorKind::InvalidInput:
            return "E:InvalidInput:" + std::string(error.what);
        case ArenaCollisionQueryErrorKind::InvalidPreparedData:
            return "E:InvalidPreparedData";
    }
    return "E:?";
}

// Reads three consecutive tokens as x, y and z. `at` is the position of x, so a query that starts
// with a box index has its vectors at 1, 4 and 7.
ArenaVector3 vec(const Line& line, std::size_t at) {
    return {f(line.inputs[at]), f(line.inputs[at + 1]), f(line.inputs[at + 2])};
}

// The rift with every box's height and every ramp's run changed to odd sizes, so that slopes and
// tops stop being powers of two. Candidate lists stay as generated; both sides read them alike.
struct Perturbed {
    drav_test::TempDir dir;
    std::string path;
    arena_data::PreparedArena arena;
};

// Built on first use and kept until the process ends, so the path and the arena pointer handed out
// in a Subject stay valid across tests.
const Perturbed& perturbed() {
    static const Perturbed* made = [] {
        auto* p = new Perturbed;
        const auto& rift = arena_test::prepared_arena("rift-crucible");
        std::string edits = "[";
        for (std::size_t i = 0; i < rift.data.collision_boxes.size(); ++i) {
            const auto& box = rift.data.collision_boxes[i];
            const std::string at = R"(["collisionBoxes",)" + std::to_string(i) + ",";
            // Half heights cycle through 3, 5, 7, 9 and 11, centre heights through -2 to 4. Box 8,
            // for instance, gets half height 9 (8 % 5 = 3) and centre -1 (8 % 7 = 1).
            edits += (i ? "," : "") + std::string(R"({"set":)") + at +
                     R"("halfExtentY"],"value":)" +
                     std::to_string(3 + 2 * static_cast<int>(i % 5)) + "}";
            edits += R"(,{"set":)" + at + R"("centerY"],"value":)" +
                     std::to_string(static_cast<int>(i % 7) - 2) + "}";
            // For a ramp along x with half run 4 and half height 3, the slope becomes 3 / 7, which
            // has no exact binary form, so the rounding of the C++ code is put to the test.
            if (box.kind == arena_data::ArenaCollisionKind::Ramp)
                edits += R"(,{"set":)" + at + R"("halfExtentX"],"value":)" +
                         std::to_string(box.half_extent_x + 3) + "}";
        }
        edits += "]";
        const auto documents = arena_test::mutate("rift-crucible", {edits});
        // Both sides get the same document text: the file goes to the script, the string to
        // prepare.
        p->path = p->dir.write("perturbed.runtime-arena.json", documents[0]).string();
        auto admitted = arena_data::arena::prepare(documents[0]);
        EXPECT_TRUE(admitted.has_value());
        if (admitted) p->arena = std::move(*admitted);
        return p;
    }();
    return *made;
}

// The arena is borrowed, so the pointer must refer to something that outlives the test, as the
// perturbed arena does.
struct Subject {
    std::string name;
    std::string path;
    const arena_data::PreparedArena* arena;
};

std::vector<Subject> subjects(std::vector<std::string_view> arenas, bool with_perturbed) {
    std::vector<Subject> out;
    for (const auto id : arenas)
        out.push_back({std::string(id), arena_test::generated_arena_path(id),
                       &arena_test::prepared_arena(id)});
    if (with_perturbed) out.push_back({"perturbed rift", perturbed().path, &perturbed().arena});
    return out;
}

// Runs `mode` on each arena and compares every answer; `run` formats the C++ answer.
template <class Run>
void compare(std::string_view mode, const std::vector<Subject>& arenas, int count, Run run) {
    // The seed goes up by one per subject: 11, 12, then 13 for a third. Fixed seeds let a failing
    // query be reproduced by running the test again.
    int seed = 11;
    for (const Subject& subject : arenas) {
        SCOPED_TRACE(std::string(mode) + " on " + subject.name);
        const auto& arena = *subject.arena;
        auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena.data);
        // ASSERT leaves compare on failure, so the remaining subjects are not run.
        ASSERT_TRUE(scratch.has_value());
        int mismatches = 0;
        int answered = 0;
        for (const Line& line : oracle(mode, subject.path, seed++, count)) {
            const std::string actual = run(arena.data, *scratch, line);
            // "none" and errors do not count as answers, but a plain "0" from the overlap test
            // does. With 10,000 queries, more than 500 must count.
            answered += line.expected != "none" && !line.expected.starts_with("E:");
            // The increment sits behind the inequality, so each mismatch is counted while just the
            // first five are printed.
            if (actual != line.expected && ++mismatches <= 5) {
                std::string inputs;
                for (const auto& token : line.inputs)
                    inputs += token + " ";
                ADD_FAILURE() << "inputs " << inputs << "\n  oracle " << line.expected
                              << "\n  C++    " << actual;
            }
        }
        EXPECT_EQ(mismatches, 0);
        // Enough of the queries reach an answer to mean something.
        EXPECT_GT(answered, count / 20);
    }
}

TEST(QueryOracle, SlabEntry) {
    compare("slab", subjects({"rift-crucible", "iron-meridian"}, true), kQueriesPerArena,
            [](const arena_data::PreparedArenaData& data, auto&, const Line& line) {
                // Token 0 is the box index; start, end and half extents follow as three vectors.
                // `at` throws if the index lies outside the arena's boxes.
                const auto& box = data.collision_boxes.at(std::stoul(line.inputs[0]));
                const auto entry = arena_data::collision_query::trace::collision_aabb_entry(
                    box, vec(line, 1), vec(line, 4), vec(line, 7));
                return entry ? hex(entry->fraction) + " " + hex(entry->normal)
                             : std::string("none");
            });
}

TEST(QueryOracle, RampSweep) {
    compare("ramp", subjects({"rift-crucible", "iron-meridian"}, true), kQueriesPerArena,
            [](const arena_data::PreparedArenaData& data, auto&, const Line& line) {
                const auto& box = data.collision_boxes.at(std::stoul(line.inputs[0]));
                const auto entry = arena_data::collision_query::trace::ramp_entry(
                    box, vec(line, 1), vec(line, 4), vec(line, 7));
                return entry ? hex(entry->fraction) + " " + hex(entry->normal)
                             : std::string("none");
            });
}

TEST(QueryOracle, FirstCollisionExpanded) {
    compare("sweep", subjects({"rift-crucible", "iron-meridian"}, true), kQueriesPerArena,
            [](const arena_data::PreparedArenaData& data,
               arena_data::ArenaCollisionQueryScratch& scratch, const Line& line) {
                // This sweep asks the whole arena, so no box index comes first: the vectors start
                // at 0, 3 and 6, and the category mask is token 9.
                const auto hit = scratch.first_collision_expanded(
                    data, vec(line, 0), vec(line, 3), vec(line, 6),
                    static_cast<std::uint32_t>(std::stoul(line.inputs[9])));
                // The result has two layers: the outer one holds an error, the inner one is empty
                // when nothing was hit. Both must be looked through before the hit is read.
                if (!hit) return error_text(hit.error());
                if (!*hit) return std::string("none");
                // The fraction-only form answers the same query alike.
                const auto fraction = scratch.first_collision_fraction_expanded(
                    data, vec(line, 0), vec(line, 3), vec(line, 6),
                    static_cast<std::uint32_t>(std::stoul(line.inputs[9])));
                EXPECT_TRUE(fraction.has_value() && fraction->has_value() &&
                            **fraction == (*hit)->fraction);
                // The box index is part of the answer, so a tie between boxes has to be settled
                // the same way on both sides.
                return hex((*hit)->fraction) + " " + hex((*hit)->normal) + " " +
                       std::to_string((*hit)->collision_box_index);
            });
}

TEST(QueryOracle, AnyCollisionIntersectsAabbExcept) {
    compare("aabb", subjects({"rift-crucible", "iron-meridian"}, false), kQueriesPerArena,
            [](const arena_data::PreparedArenaData& data,
               arena_data::ArenaCollisionQueryScratch& scratch, const Line& line) {
                // Minimum corner first, then maximum corner, as decimal integers.
                std::int32_t v[6];
                for (int k = 0; k < 6; ++k)
                    v[k] = std::stoi(line.inputs[static_cast<std::size_t>(k)]);
                // Read as signed so that a negative token can mean that no box is excepted; other
                // values are the index of the box to leave out.
                const long exception = std::stol(line.inputs[7]);
                const auto hit = scratch.any_collision_intersects_aabb_except(
                    data, {v[0], v[1], v[2], v[3], v[4], v[5]},
                    static_cast<std::uint32_t>(std::stoul(line.inputs[6])),
                    exception < 0
                        ? std::nullopt
                        : std::optional<std::uint32_t>(static_cast<std::uint32_t>(exception)));
                return hit ? std::string(*hit ? "1" : "0") : error_text(hit.error());
            });
}

// The fields are filled by position: centre x and z, half extents x and z, category mask, highest
// allowed top, overhead flag. Two tests share this, so a change of order affects both.
arena_data::ArenaSupportQuery support_query(const Line& line) {
    return {f(line.inputs[0]),
            f(line.inputs[1]),
            f(line.inputs[2]),
            f(line.inputs[3]),
            static_cast<std::uint32_t>(std::stoul(line.inputs[4])),
            f(line.inputs[5]),
            line.inputs[6] == "1"};
}

TEST(QueryOracle, SupportSurfaceWithin) {
    compare("support", subjects({"rift-crucible", "iron-meridian"}, true), kQueriesPerArena,
            [](const arena_data::PreparedArenaData& data,
               arena_data::ArenaCollisionQueryScratch& scratch, const Line& line) {
                const auto surface = scratch.support_surface_within(data, support_query(line));
                if (!surface) return error_text(surface.error());
                if (!*surface) return std::string("none");
                return hex((*surface)->top) + " " + hex((*surface)->normal) + " " +
                       std::to_string((*surface)->collision_box_index);
            });
}

// Formats the queries that answer with a single height or fraction, keeping an error apart from an
// empty answer.
std::string optional_float(const arena_data::ArenaQueryResult<float>& answer) {
    if (!answer) return error_text(answer.error());
    return *answer ? hex(**answer) : std::string("none");
}

TEST(QueryOracle, SupportIncludingTerrain) {
    compare("ground", subjects({"rift-crucible", "iron-meridian"}, true), kQueriesPerArena,
            [](const arena_data::PreparedArenaData& data,
               arena_data::ArenaCollisionQueryScratch& scratch, const Line& line) {
                return optional_float(scratch.support_surface_top_within_including_terrain(
                    data, support_query(line)));
            });
}

TEST(QueryOracle, TerrainHeightAt) {
    compare("height", subjects({"rift-crucible"}, false), kQueries,
            [](const arena_data::PreparedArenaData& data,
               arena_data::ArenaCollisionQueryScratch& scratch, const Line& line) {
                return optional_float(
                    scratch.terrain_height_at(data, f(line.inputs[0]), f(line.inputs[1])));
            });
}

TEST(QueryOracle, TerrainMaximumHeightWithin) {
    compare(
        "maximum", subjects({"rift-crucible"}, false), kQueries,
        [](const arena_data::PreparedArenaData& data,
           arena_data::ArenaCollisionQueryScratch& scratch, const Line& line) {
            // Centre x and z, then half extents x and z.
            return optional_float(scratch.terrain_maximum_height_within(
                data, f(line.inputs[0]), f(line.inputs[1]), f(line.inputs[2]), f(line.inputs[3])));
        });
}

TEST(QueryOracle, FirstTerrainCollisionFraction) {
    compare("terrain_sweep", subjects({"rift-crucible"}, false), kQueries,
            [](const arena_data::PreparedArenaData& data,
               arena_data::ArenaCollisionQueryScratch& scratch, const Line& line) {
                return optional_float(scratch.first_terrain_collision_fraction(
                    data, vec(line, 0), vec(line, 3), f(line.inputs[6]),
                    static_cast<std::uint32_t>(std::stoul(line.inputs[7]))));
            });
}

TEST(QueryOracle, CameraVolumeBlendWeight) {
    compare("blend", subjects({"iron-meridian"}, false), kQueries,
            [](const arena_data::PreparedArenaData&, auto&, const Line& line) {
                // The arena and scratch go unused: the volume comes from the tokens. A subject is
                // still named because compare needs one to run the script.
                arena_data::ArenaCameraVolume v;
                v.center_x = std::stoi(line.inputs[0]);
                v.center_y = std::stoi(line.inputs[1]);
                v.center_z = std::stoi(line.inputs[2]);
                v.half_extent_x = std::stoi(line.inputs[3]);
                v.half_extent_y = std::stoi(line.inputs[4]);
                v.half_extent_z = std::stoi(line.inputs[5]);
                v.blend_distance = std::stoi(line.inputs[6]);
                return hex(arena_data::collision_query::camera_volume_blend_weight(
                    v, f(line.inputs[7]), f(line.inputs[8]), f(line.inputs[9])));
            });
}

TEST(QueryOracle, DetachmentVelocity) {
    compare("detach", subjects({"iron-meridian"}, false), kQueries,
            [](const arena_data::PreparedArenaData&, auto&, const Line& line) {
                // The two bounds are decimal integers and the third token is passed on unsigned;
                // the resulting velocity is compared by its bits.
                arena_data::ArenaInfrastructureDestructionComponent d;
                d.minimum_detachment_impulse_millimeters_per_second = std::stoi(line.inputs[0]);
                d.maximum_detachment_impulse_millimeters_per_second = std::stoi(line.inputs[1]);
                return hex(arena_data::destruction::infrastructure_destruction_detachment_velocity(
                    d, static_cast<std::uint32_t>(std::stoul(line.inputs[2]))));
            });
}

}  // namespace

}  // namespace query_oracle_test
