// The generated content as the rest of the game meets it: reports, spawn pads, walkable cells,
// the power-grid topology, the physical world's bounds and the packaged catalogue.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "arena_data/arena.h"
#include "arena_data/collision_query.h"
#include "drav_core/hex.h"
#include "drav_core/sha256.h"
#include "drav_json/json.h"
#include "drav_simulation/power_grid/rules.h"
#include "drav_simulation/power_grid/topology.h"
#include "drav_test/python.h"
#include "support.h"

namespace content_test {

namespace {

using arena_data::PreparedArena;
namespace pg = drav_simulation::power_grid;

// Every per-arena test below loops over these ids and puts the id in the trace, so a failure names
// its arena.
constexpr const char* kArenas[] = {"rift-crucible", "iron-meridian"};
constexpr float kInf = std::numeric_limits<float>::infinity();

// Refusing duplicate keys makes a repeated name a parse error, so one count cannot silently hide
// another of the same name.
drav_json::Document parse_strict(const std::string& bytes) {
    auto document =
        drav_json::parse(bytes, drav_json::ReadOptions(drav_json::DuplicateKeys::refuse));
    EXPECT_TRUE(document.has_value());
    return std::move(*document);
}

// Compares the generated report with the counts that preparing the arena yields, which catches a
// report left behind by a changed arena.
TEST(Content, ReportCountsAreThePreparedCounts) {
    for (const char* id : kArenas) {
        SCOPED_TRACE(id);
        const std::string bytes = arena_test::read_bytes(
            arena_test::content_path("reports/" + std::string(id) + ".report.json"));
        const auto report = parse_strict(bytes);
        const auto counts = report.root().find("counts");
        ASSERT_TRUE(counts.has_value());
        const PreparedArena& a = arena_test::prepared_arena(id);
        const std::pair<const char*, std::uint64_t> expected[] = {
            {"module_count", a.module_count},
            {"collision_box_count", a.collision_box_count},
            {"navigation_word_count", a.navigation_word_count},
            {"socket_count", a.socket_count},
            {"edge_count", a.edge_count},
            {"edge_route_cell_count", a.edge_route_cell_count},
            {"hangar_count", a.hangar_count},
            {"zone_count", a.zone_count},
            {"camera_volume_count", a.camera_volume_count},
            {"terrain_product_count", a.terrain_product_count},
            {"terrain_vertex_count", a.terrain_vertex_count},
            {"terrain_index_count", a.terrain_index_count},
        };
        // Equal sizes, together with the lookup of each expected key below, mean the report holds
        // exactly these keys; an extra count fails here even though the loop would never look at
        // it.
        EXPECT_EQ(counts->size(), std::size(expected));
        for (const auto& [key, value] : expected) {
            const auto reported = counts->find(key);
            ASSERT_TRUE(reported.has_value()) << key;
            EXPECT_EQ(reported->to_u64(), value) << key;
        }
    }
}

// Asks the collision queries about two sets of places: every staging pad must rest exactly at its
// stated height, and the centre of every cell marked walkable must have something beneath it.
TEST(Content, PadsStandOnTheirFloorAndWalkableCellsOnSupport) {
    for (const char* id : kArenas) {
        SCOPED_TRACE(id);
        const PreparedArena& arena = arena_test::prepared_arena(id);
        auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena.data);
        ASSERT_TRUE(scratch.has_value());
        std::size_t pads = 0;
        for (const auto& hangar : arena.data.hangars) {
            for (const auto& pad : hangar.staging_pads) {
                ++pads;
                // The height is optional in the data, and the comparison below dereferences it.
                ASSERT_TRUE(pad.world_y.has_value());
                // The spawn's support question: 5 x 5 half extents, mask 3, no ceiling.
                const arena_data::ArenaSupportQuery query{static_cast<float>(pad.world_x),
                                                          static_cast<float>(pad.world_z),
                                                          5.0f,
                                                          5.0f,
                                                          3,
                                                          kInf,
                                                          false};
                const auto top =
                    scratch->support_surface_top_within_including_terrain(arena.data, query);
                // The outer check catches a query that failed, the next one a query that ran but
                // found no support.
                ASSERT_TRUE(top.has_value()) << top.error();
                ASSERT_TRUE(top->has_value()) << *pad.id;
                // Compared without a tolerance: a pad that floats or sinks by the smallest step
                // fails.
                EXPECT_EQ(**top, static_cast<float>(*pad.world_y)) << *pad.id;
                // Only the pad's own floor answers the boxes' half of the question.
                const auto floor = scratch->support_surface_within(arena.data, query);
                ASSERT_TRUE(floor.has_value() && floor->has_value());
                // The boxes-only query returns an index into collision_boxes, which leads back to
                // the box's id. For a hangar module "m" that id must be "m/deck", so a
                // neighbouring box that happens to have the right height does not pass.
                const auto& box = arena.data.collision_boxes[(*floor)->collision_box_index];
                EXPECT_EQ(box.id, arena.data.modules[hangar.module_index].id + "/deck") << *pad.id;
            }
        }
        // The expected total is per arena, and it also stops the loops above from passing because
        // they had nothing to visit.
        EXPECT_EQ(pads, 24u);
        const auto& nav = arena.data.navigation;
        std::size_t walkable = 0;
        for (std::uint32_t z = 0; z < nav.height; ++z) {
            for (std::uint32_t x = 0; x < nav.width; ++x) {
                // Each row starts on a fresh word, 32 cells to a word with the lowest bit first.
                // Cell x = 37 is bit 5 of the row's second word. The shift binds tighter than the
                // &, so the word is shifted before its bit is masked.
                if (!(nav.walkable_words[z * nav.words_per_row + x / 32] >> (x % 32) & 1)) continue;
                ++walkable;
                const float t = static_cast<float>(arena.data.tile_size);
                // Adding a half moves from the cell's corner to its centre: with a tile size of
                // 10, x = 3 gives 35. The zero half extents reduce the question to a single point,
                // and the mask is 1 here where the pads use 3.
                const arena_data::ArenaSupportQuery centre{(static_cast<float>(x) + 0.5f) * t,
                                                           (static_cast<float>(z) + 0.5f) * t,
                                                           0.0f,
                                                           0.0f,
                                                           1,
                                                           kInf,
                                                           false};
                const auto top =
                    scratch->support_surface_top_within_including_terrain(arena.data, centre);
                ASSERT_TRUE(top.has_value());
                EXPECT_TRUE(top->has_value()) << "cell " << x << ", " << z;
            }
        }
        // More than half of the grid has to be walkable, so an empty or nearly empty bitmap cannot
        // satisfy the loop above.
        EXPECT_GT(walkable, nav.width * nav.height / 2);
    }
}

// The topology specification as the runtime builds it from an arena, handed to the rules'
// validation with the built-in rules.
TEST(Content, PowerGridTopologyValidates) {
    // Sockets, edges and hangars are copied in the data's own order, because edges and hangars
    // refer to sockets by index.
    for (const char* id : kArenas) {
        SCOPED_TRACE(id);
        const PreparedArena& arena = arena_test::prepared_arena(id);
        const auto& data = arena.data;
        ASSERT_TRUE(data.metadata.ruleset_version.has_value());
        EXPECT_EQ(*data.metadata.ruleset_version, "power-grid-v1");
        pg::PowerGridTopologySpec spec;
        for (const auto& socket : data.sockets) {
            pg::PowerGridSocketSpec s;
            // The mapping below has no case for Utility and would turn it into a HangarRoot, so
            // that kind has to stop the test first.
            ASSERT_NE(socket.kind, arena_data::ArenaSocketKind::Utility) << socket.id;
            s.kind = socket.kind == arena_data::ArenaSocketKind::Relay
                         ? pg::PowerGridSocketKind::Relay
                     : socket.kind == arena_data::ArenaSocketKind::PowerCore
                         ? pg::PowerGridSocketKind::PowerCore
                         : pg::PowerGridSocketKind::HangarRoot;
            s.x = socket.world_x;
            s.z = socket.world_z;
            // Sockets without an assembly index keep an empty deployment exclusion, and none is
            // demanded of them.
            if (socket.deployment_assembly_index) {
                // The index is checked against the product list before it is used.
                ASSERT_LT(*socket.deployment_assembly_index, data.infrastructure_products.size());
                const auto& product =
                    data.infrastructure_products[*socket.deployment_assembly_index];
                EXPECT_EQ(product.socket_kind, socket.kind) << socket.id;
                for (const auto& envelope : product.envelopes) {
                    // A product may carry several envelopes; only the one with this id becomes the
                    // exclusion.
                    if (envelope.id != "above-deck-ship-exclusion") continue;
                    // The half extents are signed here and unsigned in the specification. A value
                    // of -1 would convert to 4294967295, so the sign is checked before the cast.
                    ASSERT_GE(envelope.half_extent_x_millimeters, 0);
                    ASSERT_GE(envelope.half_extent_z_millimeters, 0);
                    s.deployment_exclusion = pg::PowerGridDeploymentExclusion{
                        envelope.center_x_millimeters, envelope.center_z_millimeters,
                        static_cast<std::uint32_t>(envelope.half_extent_x_millimeters),
                        static_cast<std::uint32_t>(envelope.half_extent_z_millimeters)};
                }
                // A socket with an assembly must have found its envelope; a missing or renamed one
                // would otherwise leave the exclusion empty without notice.
                EXPECT_TRUE(s.deployment_exclusion.has_value()) << socket.id;
            }
            // Pushed once per socket with none skipped, so a socket's position in the
            // specification equals its index in the data.
            spec.sockets.push_back(s);
        }
        for (const auto& edge : data.edges) {
            // The edge specification built here takes only the two socket indices, so the capacity
            // is checked at this point or not at all.
            EXPECT_EQ(edge.capacity, 100) << edge.id;
            spec.edges.push_back(
                {pg::SocketIndex{static_cast<std::uint16_t>(edge.from_socket_index)},
                 pg::SocketIndex{static_cast<std::uint16_t>(edge.to_socket_index)}});
        }
        for (const auto& hangar : data.hangars) {
            pg::PowerGridHangarSpec h;
            // The choice below treats everything that is not team-a as side B, so other names have
            // to be ruled out first.
            ASSERT_TRUE(hangar.team_slot == "team-a" || hangar.team_slot == "team-b");
            h.side = hangar.team_slot == "team-a" ? pg::PhysicalSide::A : pg::PhysicalSide::B;
            h.root = pg::SocketIndex{static_cast<std::uint16_t>(hangar.root_socket_index)};
            for (const auto& pad : hangar.staging_pads) {
                // Translates the pad's direction vector into one of four facings. Vectors such as
                // (1, 1) or (0, 0) match no branch and record a failure; the loop then carries on
                // with the value-initialised facing, so further bad pads are reported too.
                pg::CardinalFacing facing{};
                if (pad.facing_x == -1 && pad.facing_z == 0)
                    facing = pg::CardinalFacing::NegativeX;
                else if (pad.facing_x == 1 && pad.facing_z == 0)
                    facing = pg::CardinalFacing::PositiveX;
                else if (pad.facing_x == 0 && pad.facing_z == -1)
                    facing = pg::CardinalFacing::NegativeZ;
                else if (pad.facing_x == 0 && pad.facing_z == 1)
                    facing = pg::CardinalFacing::PositiveZ;
                else
                    ADD_FAILURE() << "pad " << pad.id.value_or("?") << " is not cardinal";
                h.staging_pads.push_back({pad.world_x, pad.world_z, facing});
            }
            spec.hangars.push_back(std::move(h));
        }
        // The specification is moved into the validation and must not be read afterwards.
        const auto topology =
            pg::PowerGridTopologySpec::validate(std::move(spec), pg::PowerGridRules::defaults());
        // The message asks for the error only when there is one, since the streamed expression
        // must not read an error from a successful result.
        EXPECT_TRUE(topology.has_value()) << (topology ? "" : pg::to_string(topology.error()));
    }
}

// What the physical world demands when it turns the arena into host bodies.
TEST(Content, FitsThePhysicalWorld) {
    for (const char* id : kArenas) {
        SCOPED_TRACE(id);
        const auto& data = arena_test::prepared_arena(id).data;
        // This is 2^24, the magnitude up to which a float represents every integer exactly.
        constexpr std::int64_t kLimit = 16777216;
        for (const auto& box : data.collision_boxes) {
            // Widened to 64 bits before abs, because the negation of the smallest 32-bit value
            // does not fit in 32 bits.
            for (const std::int32_t v : {box.center_x, box.center_y, box.center_z,
                                         box.half_extent_x, box.half_extent_y, box.half_extent_z})
                EXPECT_LE(std::abs(std::int64_t{v}), kLimit) << box.id;
        }
        // Adds up the bodies the arena will need and holds the sum to a limit of 208.
        std::uint64_t bodies = 0;
        // Boxes are counted in groups of eight, rounded up within each chunk: 17 boxes make (17 +
        // 7) / 8 = 3 bodies and an empty chunk makes none. Two chunks with one box each still cost
        // two, so the way boxes are spread over chunks matters as well as their number.
        for (const auto& chunk : data.spatial.chunks)
            bodies += (chunk.owned_collision_box_index_count + 7) / 8;
        bodies += data.terrain_products.size();
        // Relays, power cores and any other socket that is not a hangar root count for two bodies
        // each.
        for (const auto& socket : data.sockets)
            if (socket.kind != arena_data::ArenaSocketKind::HangarRoot) bodies += 2;
        // A fixed share of 74 is added whatever the arena holds, which leaves 134 for chunks,
        // terrain and sockets.
        bodies += 2 + 72;
        EXPECT_LE(bodies, 208u);
        for (const auto& product : data.terrain_products) {
            const auto& d = product.collision_domain;
            // Two samples along each axis are the fewest that enclose a cell.
            EXPECT_GE(d.sample_count_x, 2u);
            EXPECT_GE(d.sample_count_z, 2u);
            EXPECT_GE(d.sample_spacing_millimeters, 1);
            // The product is taken in 64 bits so that two large counts cannot wrap round to a
            // small number and pass. The limit equals 512 x 512 samples.
            EXPECT_LE(std::uint64_t{d.sample_count_x} * d.sample_count_z, 262144u);
            const auto [lo, hi] = std::minmax_element(product.collision_heights_millimeters.begin(),
                                                      product.collision_heights_millimeters.end());
            // The declared minimum and maximum must be heights that really occur among the
            // samples; bounds that are merely wide enough fail.
            EXPECT_EQ(*lo, product.minimum_height_millimeters);
            EXPECT_EQ(*hi, product.maximum_height_millimeters);
            EXPECT_EQ(product.category_bits, 1u);
        }
        // Sums the debris share of the destructible products; products without destruction data
        // add nothing.
        std::uint32_t debris = 0;
        for (const auto& product : data.infrastructure_products) {
            if (!product.destruction) continue;
            std::uint32_t users = 0;
            for (const auto& socket : data.sockets)
                users += socket.deployment_assembly_index == product.index;
            // A product's share stops at four however many sockets use it: six users count as 4,
            // two as 2. Three products with four or more users each therefore reach the limit of
            // 12 exactly.
            debris += std::min(users, 4u);
        }
        EXPECT_LE(debris, 12u);
    }
}

// Accepts 1 to 96 characters, starting with a lower-case letter or a digit. "rift-crucible"
// passes, while "Rift" and "-rift" fail on the first character. The empty case returns before
// id[0] is read.
bool arena_id_rule(std::string_view id) {
    if (id.empty() || id.size() > 96) return false;
    if (!((id[0] >= 'a' && id[0] <= 'z') || (id[0] >= '0' && id[0] <= '9'))) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '/' || c == '_';
    });
}

// A SHA-256 digest is 32 bytes and so 64 hex characters. The catalogue's digests are compared as
// text with hex::lower output further down, so their letter case matters.
bool lower_hex_digest(std::string_view text) {
    return drav_core::hex::is_text(text, 64);
}

// The range runs from '!' to '~', which leaves out the space, control characters and DEL. Bytes
// above 0x7F fail whether char is signed or not: they are either negative or too large.
bool printable_version(std::string_view text) {
    return !text.empty() && text.size() <= 96 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

// The packaged catalogue, read with the catalogue's own rules.
TEST(Content, PackagedCatalogue) {
    // Reads the package from the build directory, so it has to have been produced before this test
    // runs.
    const std::string package = std::string(DRAV_BINARY_DIR) + "/package";
    const std::string bytes = arena_test::read_bytes(package + "/MapCatalogue.json");
    ASSERT_GE(bytes.size(), 1u);
    ASSERT_LE(bytes.size(), 262144u);
    auto parsed = drav_json::parse(bytes, drav_json::ReadOptions(drav_json::DuplicateKeys::refuse));
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const auto root = parsed->root();
    ASSERT_TRUE(root.is_object());
    // The six keys are the ones looked up below, and duplicates are refused, so an unknown seventh
    // key fails here. The entry size of 10 does the same for each map.
    EXPECT_EQ(root.size(), 6u);
    EXPECT_EQ(root.find("schemaVersion")->to_u32(), 1u);
    EXPECT_EQ(root.find("order")->string(), "explicit-arena-id-list-v1");
    EXPECT_EQ(root.find("sourceMode")->string(), "published");
    const std::string_view default_id = root.find("defaultArenaId")->string();
    EXPECT_TRUE(arena_id_rule(default_id));
    const std::string_view authority = root.find("orderAuthoritySha256")->string();
    EXPECT_TRUE(lower_hex_digest(authority));
    const auto maps = *root.find("maps");
    ASSERT_TRUE(maps.is_array());
    ASSERT_GE(maps.size(), 1u);
    ASSERT_LE(maps.size(), 128u);

    // One set per property that must be unique across the catalogue; insert reports false in its
    // second member when the value was already there.
    std::set<std::string> filenames, ids, gameplay, artifacts, sources;
    std::string order_text;
    std::vector<std::string> listed;
    std::uint64_t position = 0;
    for (const auto entry : maps.elements()) {
        SCOPED_TRACE(position);
        EXPECT_EQ(entry.size(), 10u);
        // The stated order has to match the place in the array, counting from 0, so the two cannot
        // contradict each other.
        EXPECT_EQ(entry.find("order")->to_u64(), position);
        const std::string filename(entry.find("filename")->string());
        // The suffix ".runtime-arena.json" is itself 19 characters long. Since the first character
        // must also be alphanumeric, a bare suffix is refused and the shortest accepted name has
        // 20.
        EXPECT_GE(filename.size(), 19u);
        EXPECT_LE(filename.size(), 192u);
        EXPECT_TRUE(filename.ends_with(".runtime-arena.json"));
        // The cast matters because isalnum is undefined for negative values other than EOF, which
        // a signed char can hold.
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(filename[0])));
        // No slash or backslash is allowed, so "Maps/" + filename names an entry directly in that
        // directory.
        EXPECT_TRUE(std::all_of(filename.begin(), filename.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        }));
        const std::string arena_id(entry.find("arenaId")->string());
        EXPECT_TRUE(arena_id_rule(arena_id));
        const std::string gameplay_digest(entry.find("sourceGameplaySha256")->string());
        const std::string artifact_digest(entry.find("artifactSha256")->string());
        EXPECT_TRUE(lower_hex_digest(gameplay_digest));
        EXPECT_TRUE(lower_hex_digest(artifact_digest));
        EXPECT_EQ(entry.find("schemaVersion")->to_u32(), 1u);
        EXPECT_EQ(entry.find("compilerVersion")->string(), "arena-compiler-v2");
        EXPECT_TRUE(printable_version(entry.find("generatorVersion")->string()));
        EXPECT_TRUE(printable_version(entry.find("rulesetVersion")->string()));
        const std::string source(entry.find("source")->string());
        EXPECT_EQ(source, "Maps/" + filename);
        // Names are compared in lower case, so two that differ only in case count as duplicates;
        // on a case-insensitive file system they would be the same file.
        std::string lowered = filename;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_TRUE(filenames.insert(lowered).second);
        EXPECT_TRUE(ids.insert(arena_id).second);
        EXPECT_TRUE(gameplay.insert(gameplay_digest).second);
        EXPECT_TRUE(artifacts.insert(artifact_digest).second);
        EXPECT_TRUE(sources.insert(source).second);

        // The shipped file is that artifact: its bytes hash to the digest and admit with the
        // same identities.
        const std::string path = package + "/" + source;
        // The digest comes from a separate Python script, so it does not rest on the hash code
        // that prepare and the order check use. Its output has to begin with the 64 hex
        // characters.
        const auto sum = drav_test::run_python("arena_sha256sum.py", {path});
        ASSERT_EQ(sum.status, 0) << sum.err;
        EXPECT_EQ(sum.out.substr(0, 64), artifact_digest);
        // The same file then goes through the normal preparation, and the arena's own identities
        // are compared with what the catalogue says about it.
        const auto arena = arena_data::arena::prepare(arena_test::read_bytes(path));
        ASSERT_TRUE(arena.has_value()) << arena.error();
        EXPECT_EQ(arena->arena_id, arena_id);
        // The prepared arena is rendered as lower-case hex first, because the catalogue stores its
        // digests as text.
        EXPECT_EQ(drav_core::hex::lower(arena->artifact_sha256), artifact_digest);
        EXPECT_EQ(drav_core::hex::lower(arena->source_gameplay_sha256), gameplay_digest);
        EXPECT_EQ(*arena->data.metadata.generator_version,
                  entry.find("generatorVersion")->string());
        EXPECT_EQ(*arena->data.metadata.ruleset_version, entry.find("rulesetVersion")->string());
        // Every id is followed by a newline, the last one included. For the two arenas named below
        // the text begins "rift-crucible\niron-meridian\n", and leaving out the final newline
        // would change the digest.
        order_text += arena_id + "\n";
        listed.push_back(filename);
        ++position;
    }
    // Explicit order: the default first, the authority digest over the ids in order.
    EXPECT_EQ(maps[0].find("arenaId")->string(), default_id);
    EXPECT_EQ(default_id, "rift-crucible");
    EXPECT_EQ(maps[1].find("arenaId")->string(), "iron-meridian");
    // The digest covers the ids in catalogue order, so swapping, adding or renaming an entry
    // without updating the authority fails here.
    EXPECT_EQ(drav_core::hex::lower(drav_core::sha256::digest(order_text)), authority);

    // The plain list names the same files in the same order.
    const std::string list = arena_test::read_bytes(package + "/Maps/catalogue.txt");
    std::string expected_list;
    for (const auto& name : listed)
        expected_list += name + "\n";
    // The whole file is compared, so an extra line, a missing final newline or a different line
    // ending fails.
    EXPECT_EQ(list, expected_list);
    // Takes the text up to the first newline, which pins the default arena's file to the top of
    // the list.
    EXPECT_EQ(list.substr(0, list.find('\n')), "rift-crucible.runtime-arena.json");
    EXPECT_EQ(listed.front(), "rift-crucible.runtime-arena.json");
}

}  // namespace

}  // namespace content_test
