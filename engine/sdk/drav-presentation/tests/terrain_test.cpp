/*
 * Checks that terrain geometry accepts or refuses descriptors with the right error, and that its
 * residency bytes agree with an independent Python packer and decode back to an equal geometry.
 * Most tests build a descriptor with grid, pass it through make, and encode the result. The
 * refusal tables then damage one valid input per row and compare the error. The last tests count
 * cancel checks, which pins how often reading and writing ask and where they stop.
 */
#include "drav_presentation/terrain.h"

#include "counting_cancel.h"
#include "drav_core/hex.h"
#include "drav_presentation/terrain_residency.h"
#include "drav_test/python.h"
#include "terrain_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstring>
#include <functional>
#include <limits>

namespace drav_presentation {
namespace terrain_test {

namespace {

using testing::CountingCancel;

namespace r = terrain::residency;
using testing::add_point_material;
using testing::add_texture;
using testing::block;
using testing::grid;

// The descriptor has to be one that try_new accepts: the expectation records a failure but does
// not stop, and value() is taken regardless.
BakedTerrainGeometry make(const BakedTerrainDescriptor& d) {
    auto g = BakedTerrainGeometry::try_new(d);
    EXPECT_TRUE(g.has_value());
    return std::move(g).value();
}

std::vector<std::uint8_t> encode(const BakedTerrainGeometry& g) {
    // The capacity is exactly the predicted length, so a writer that produced more than
    // encoded_length would end in Full and fail the expectation below.
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(r::encoded_length(g));
    r::BufferSink sink(out);
    EXPECT_EQ(r::write(g, sink, CancelCheck{}), r::WriteOutcome::Complete);
    return {out.begin(), out.end()};
}

TEST(BakedTerrainGeometryTest, TryNewRefusesInCheckOrder) {
    using E = TerrainGeometryError;
    struct Row {
        const char* name;
        void (*change)(BakedTerrainDescriptor&);
        std::optional<E> error;
    };
    // Each row starts from the same valid grid. The max below min row also breaks the height range
    // check, yet expects Shape, so it shows that the shape is judged first.
    const Row rows[] = {
        {"valid", [](BakedTerrainDescriptor&) {}, std::nullopt},
        {"upper-case digit",
         [](BakedTerrainDescriptor& d) {
             d.source_digest.clear();
             (void)d.source_digest.write_str(std::string(63, 'a') + "A");
         },
         E::SourceDigest},
        {"short digest",
         [](BakedTerrainDescriptor& d) {
             d.source_digest.clear();
             (void)d.source_digest.write_str(std::string(63, 'a'));
         },
         E::SourceDigest},
        {"spacing 0", [](BakedTerrainDescriptor& d) { d.spacing = 0; }, E::Shape},
        {"max below min", [](BakedTerrainDescriptor& d) { d.max_height = d.min_height - 1; },
         E::Shape},
        {"heights short",
         [](BakedTerrainDescriptor& d) {
             // The block is shared and constant, so the row copies the vector, shortens it from 20
             // heights to 19 and stores a new block.
             auto h = *d.heights;
             h.pop_back();
             d.heights = block(std::move(h));
         },
         E::ArrayLengths},
        {"maximum 1 mm off", [](BakedTerrainDescriptor& d) { d.max_height += 1; }, E::HeightRange},
        {"minimum 1 mm off", [](BakedTerrainDescriptor& d) { d.min_height -= 1; }, E::HeightRange},
        {"zero normal",
         [](BakedTerrainDescriptor& d) {
             auto x = *d.normal_x, y = *d.normal_y, z = *d.normal_z;
             // All three components must be cleared, since y is 32767 at every point and would
             // keep the normal non-zero.
             x[3] = y[3] = z[3] = 0;
             d.normal_x = block(std::move(x));
             d.normal_y = block(std::move(y));
             d.normal_z = block(std::move(z));
         },
         E::Normal},
        {"normal -32768",
         [](BakedTerrainDescriptor& d) {
             auto z = *d.normal_z;
             // The one 16-bit value whose negation does not fit in 16 bits. The normal is
             // otherwise non-zero, so this row does not overlap with the zero normal row.
             z[5] = -32768;
             d.normal_z = block(std::move(z));
         },
         E::Normal},
        {"topology",
         [](BakedTerrainDescriptor& d) {
             auto i = *d.indices;
             // Turns the second cell's first triangle from 1, 6, 2 into 6, 1, 2. The vertices are
             // the same and in range, only the winding is reversed, so a bounds check alone would
             // not refuse it.
             std::swap(i[6], i[7]);
             d.indices = block(std::move(i));
         },
         E::Topology},
        {"per-point short",
         [](BakedTerrainDescriptor& d) {
             add_point_material(d);
             auto m = *d.material.point_bytes;
             // Leaves 79 bytes where 20 points at 4 bytes each need 80.
             m.pop_back();
             d.material.point_bytes = block(std::move(m));
         },
         E::Material},
        {"mode 2", [](BakedTerrainDescriptor& d) { add_texture(d); }, std::nullopt},
        {"mode 2 origin 1500",
         [](BakedTerrainDescriptor& d) {
             add_texture(d);
             // 1500 is not a multiple of the 1000 texel size, while the table's own origins, -3000
             // and 7000, are.
             d.origin_x = 1500;
         },
         E::Material},
        {"mode 2 texel byte 159",
         [](BakedTerrainDescriptor& d) {
             add_texture(d);
             auto t = *d.material.texture;
             // Index 5 is the third byte of the second texel, set just under the 160 from which
             // the fixture's third bytes start.
             t[5] = 159;
             d.material.texture = block(std::move(t));
         },
         E::Material},
        {"mode 2 misaligned width",
         [](BakedTerrainDescriptor& d) {
             add_texture(d);
             // The width goes from 9 to 10, which fits neither the grid's extent of 4 * 2000 nor
             // the 9 * 7 * 3 = 189 texture bytes.
             d.material.texture_width += 1;
         },
         E::Material},
        {"mode 2 texel size",
         [](BakedTerrainDescriptor& d) {
             add_texture(d);
             // At 500 per texel the same extent would take 8000 / 500 + 1 = 17 columns of texels,
             // not 9.
             d.material.texel_size = 500;
         },
         E::Material},
    };
    for (const Row& row : rows) {
        // Rebuilt for each row so no change carries over. With 20 points and 72 indices, the
        // positions the rows touch all exist.
        BakedTerrainDescriptor d = grid(5, 4, -3000, 7000, 2000);
        row.change(d);
        const auto g = BakedTerrainGeometry::try_new(d);
        if (row.error) {
            // Fatal, because error() may only be read when there is no value.
            ASSERT_FALSE(g.has_value()) << row.name;
            EXPECT_EQ(g.error(), *row.error) << row.name;
        } else {
            EXPECT_TRUE(g.has_value()) << row.name;
        }
    }
}

TEST(BakedTerrainGeometryTest, GridLimits) {
    EXPECT_TRUE(BakedTerrainGeometry::try_new(grid(512, 512)).has_value());
    BakedTerrainDescriptor big = grid(2, 2);
    // Only the counts change and the arrays still hold 4 points, so the refusal needs no array of
    // 262,656 elements to be built.
    big.columns = 513;
    big.rows = 512;
    EXPECT_EQ(BakedTerrainGeometry::try_new(big).error(), TerrainGeometryError::ArrayLengths);
}

// The writer's bytes against the Python packer, and hashlib's digest against ours.
void expect_matches_oracle(const BakedTerrainGeometry& g) {
    // Every value goes to the packer as text, one key per line, so Python lays out the bytes
    // itself and shares no encoding code with the writer.
    const auto& d = g.descriptor();
    const auto& m = d.material;
    std::string input = fmt::format(
        "digest {}\norigin_x {}\norigin_z {}\nspacing {}\ncolumns {}\nrows {}\nmin {}\nmax {}\n"
        "mode {}\ntexel {}\nwidth {}\nheight {}\n",
        g.source_digest(), d.origin_x, d.origin_z, d.spacing, d.columns, d.rows, d.min_height,
        d.max_height, static_cast<std::uint32_t>(m.mode), m.texel_size, m.texture_width,
        m.texture_height);
    input += fmt::format("heights {}\n", fmt::join(g.heights(), " "));
    input += fmt::format("nx {}\nny {}\nnz {}\n", fmt::join(g.normal_x(), " "),
                         fmt::join(g.normal_y(), " "), fmt::join(g.normal_z(), " "));
    input += fmt::format("indices {}\n", fmt::join(g.indices(), " "));
    // Both material blocks are dereferenced in all modes, so they must be non-null even in mode 0,
    // where grid sets neither.
    input += "material " + drav_core::hex::lower(*m.point_bytes) + "\n";
    input += "texture " + drav_core::hex::lower(*m.texture) + "\n";
    const auto result = drav_test::run_python("dvbt_pack.py", {}, input);
    // A fatal assertion in a helper returns from the helper only; the calling test carries on with
    // its own checks.
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = drav_test::key_value_lines(result.out);
    const std::vector<std::uint8_t> bytes = encode(g);
    EXPECT_EQ(drav_core::hex::lower(bytes), lines.at("bytes"));
    // r::digest works from the geometry rather than from the bytes encoded above, so it is
    // compared separately.
    EXPECT_EQ(drav_core::hex::lower(r::digest(g)), lines.at("sha256"));
    EXPECT_EQ(bytes.size(), r::encoded_length(g));
}

TEST(TerrainResidencyTest, TwoByTwoModeZeroIs196Bytes) {
    const BakedTerrainGeometry g = make(grid(2, 2));
    // 132 bytes of header, 4 points at 10 bytes (a 4-byte height and three 2-byte normal
    // components) and 1 cell at 24 bytes (six 4-byte indices): 132 + 40 + 24 = 196.
    EXPECT_EQ(r::encoded_length(g), 196u);
    const std::vector<std::uint32_t> expected{0, 2, 1, 1, 2, 3};
    EXPECT_EQ(std::vector<std::uint32_t>(g.indices().begin(), g.indices().end()), expected);
    expect_matches_oracle(g);
}

TEST(TerrainResidencyTest, WriterMatchesTheOracleAndRoundTripsInEveryMode) {
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        // Origins and spacing are multiples of 1000, so the same grid is also valid with the mode
        // 2 texture.
        BakedTerrainDescriptor d = grid(7, 5, -4000, 9000, 2000);
        if (mode == 1) add_point_material(d);
        if (mode == 2) add_texture(d);
        const BakedTerrainGeometry g = make(d);
        expect_matches_oracle(g);
        const std::vector<std::uint8_t> bytes = encode(g);
        const auto decoded = BakedTerrainGeometry::from_residency_bytes_cancellable(bytes, {});
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == g);
    }
}

// Bytes of a valid mode-2 grid, with a patch applied before decoding.
TEST(TerrainResidencyTest, DecoderRefusalTable) {
    BakedTerrainDescriptor d = grid(5, 4, -3000, 7000, 2000);
    add_texture(d);
    const BakedTerrainGeometry g = make(d);
    const std::vector<std::uint8_t> good = encode(g);
    const std::size_t n = g.points();
    // The header takes 132 bytes: magic at 0, digest at 8, origin_x at 72, columns at 96, rows at
    // 100, maximum at 108, mode at 112 and texture width at 124.
    const std::size_t heights_at = 132;
    // Skips 4 bytes per height, then 2 each for normal x and y. With 20 points, nz starts at 132 +
    // 80 + 80 = 292.
    const std::size_t nz_at = heights_at + 4 * n + 4 * n;
    // The texture is the last array, so its start is found from the end.
    const std::size_t texture_at = good.size() - g.material().texture->size();
    struct Row {
        const char* name;
        // std::function rather than a plain function pointer, because several patches capture
        // offsets and the descriptor.
        std::function<void(std::vector<std::uint8_t>&)> patch;
    };
    const auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        // memcpy avoids writing through a pointer that may not be aligned for a 32-bit value.
        std::memcpy(b.data() + at, &v, 4);
    };
    const Row rows[] = {
        {"upper-case digit", [](auto& b) { b[8 + 10] = 'A'; }},
        {"digest not UTF-8", [](auto& b) { b[8] = 0xFF; }},
        {"magic", [](auto& b) { b[7] = '2'; }},
        {"maximum 1 mm off",
         [&](auto& b) { put32(b, 108, static_cast<std::uint32_t>(d.max_height + 1)); }},
        {"normal (0, 0, 0)",
         [&](auto& b) {
             for (const std::size_t at : {heights_at + 4 * n, heights_at + 6 * n, nz_at}) {
                 // Two bytes into each array is the second point's component; all three are zeroed
                 // because its y alone would keep the normal valid.
                 b[at + 2] = 0;
                 b[at + 3] = 0;
             }
         }},
        {"normal -32768",
         [&](auto& b) {
             // 0x8000 with the low byte first, which is -32768 as the first point's z.
             b[nz_at] = 0x00;
             b[nz_at + 1] = 0x80;
         }},
        {"origin 1500 in mode 2",
         [&](auto& b) {
             const std::int64_t v = 1500;
             std::memcpy(b.data() + 72, &v, 8);
         }},
        {"texel byte 159", [&](auto& b) { b[texture_at + 2] = 159; }},
        {"one extra byte", [](auto& b) { b.push_back(0); }},
        {"one byte short", [](auto& b) { b.pop_back(); }},
        {"mode 3", [&](auto& b) { put32(b, 112, 3); }},
        {"mode 1 with a texel size", [&](auto& b) { put32(b, 112, 1); }},
        {"texture width 4097", [&](auto& b) { put32(b, 124, 4097); }},
        {"columns 1", [&](auto& b) { put32(b, 96, 1); }},
    };
    for (const Row& row : rows) {
        // Every row patches its own copy, so good stays intact for the final check.
        std::vector<std::uint8_t> bytes = good;
        row.patch(bytes);
        const auto decoded = BakedTerrainGeometry::from_residency_bytes_cancellable(bytes, {});
        ASSERT_FALSE(decoded.has_value()) << row.name;
        // The decoder reports the same error for every row, so the row name is what tells failures
        // apart.
        EXPECT_EQ(decoded.error(), FormatError::InvalidData) << row.name;
    }
    // Shows that the unpatched bytes decode, so the refusals above come from the patches.
    EXPECT_TRUE(BakedTerrainGeometry::from_residency_bytes_cancellable(good, {}).has_value());
}

TEST(TerrainResidencyTest, OversizedGridHeaderIsRefusedBeforeAnyArray) {
    const BakedTerrainGeometry small = make(grid(2, 2));
    std::vector<std::uint8_t> bytes = encode(small);
    const std::uint32_t columns = 513, rows = 512;
    std::memcpy(bytes.data() + 96, &columns, 4);
    std::memcpy(bytes.data() + 100, &rows, 4);
    const std::uint64_t n = std::uint64_t{columns} * rows,
                        c = std::uint64_t{columns - 1} * (rows - 1);
    // Gives the buffer the exact length a 513 x 512 header implies, so the refusal cannot come
    // from a length mismatch.
    bytes.resize(132 + 10 * n + 24 * c);
    CountingCancel cancel;
    const auto decoded =
        BakedTerrainGeometry::from_residency_bytes_cancellable(bytes, cancel.check());
    EXPECT_EQ(decoded.error(), FormatError::InvalidData);
    EXPECT_EQ(cancel.calls, 1u);  // only the first check: no array was read
    EXPECT_TRUE(
        BakedTerrainGeometry::from_residency_bytes_cancellable(encode(make(grid(512, 512))), {})
            .has_value());
}

TEST(TerrainResidencyTest, DecoderCancelInTheHeightsStopsWithin1024Elements) {
    const BakedTerrainGeometry g = make(grid(64, 64));  // 4096 heights
    const std::vector<std::uint8_t> bytes = encode(g);
    CountingCancel before;
    // Fires on the opening check, before any height is read.
    before.fire_at = 1;
    EXPECT_EQ(BakedTerrainGeometry::from_residency_bytes_cancellable(bytes, before.check()).error(),
              FormatError::Cancelled);
    // Call 1 is the opening check, call 2 height 0, call 3 height 1024: it fires there.
    CountingCancel middle;
    middle.fire_at = 3;
    EXPECT_EQ(BakedTerrainGeometry::from_residency_bytes_cancellable(bytes, middle.check()).error(),
              FormatError::Cancelled);
    EXPECT_EQ(middle.calls, 3u);
    CountingCancel never;
    ASSERT_TRUE(BakedTerrainGeometry::from_residency_bytes_cancellable(bytes, never.check()));
    // 1 + four arrays of 4096 (4 checks each) + 6 * 63 * 63 = 23,814 indices (24 checks).
    EXPECT_EQ(never.calls, 1u + 16u + 24u);
}

TEST(TerrainResidencyTest, WriterAsksBeforeEveryFieldAndChunk) {
    BakedTerrainDescriptor d = grid(64, 64);
    add_point_material(d);  // 16,384 material bytes: 4 chunks
    const BakedTerrainGeometry g = make(d);
    // Elements go out 1024 at a time: 4096 heights or normal components make 4 chunks and 23,814
    // indices make 24. The material's 16,384 bytes go out 4096 at a time.
    CountingCancel count;
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(r::encoded_length(g));
    r::BufferSink sink(out);
    ASSERT_EQ(r::write(g, sink, count.check()), r::WriteOutcome::Complete);
    // Magic, digest and 11 header fields; 4 chunks per point array; 24 index chunks; 4 material.
    EXPECT_EQ(count.calls, 2u + 11u + 16u + 24u + 4u);
    CountingCancel stop;
    // The magic, digest and 11 header fields use up calls 1 to 13.
    stop.fire_at = 14;  // the first heights chunk
    // The sink still refers to out, so clearing the buffer is enough to use both again.
    out.clear();
    EXPECT_EQ(r::write(g, sink, stop.check()), r::WriteOutcome::Cancelled);
    // A cancelled write keeps what it already wrote, here the whole header and no heights.
    EXPECT_EQ(out.size(), 132u);
    // One byte too few, so running out of room is reported as Full, apart from Cancelled.
    auto short_out = drav_core::BoundedVec<std::uint8_t>::with_capacity(r::encoded_length(g) - 1);
    r::BufferSink short_sink(short_out);
    EXPECT_EQ(r::write(g, short_sink, {}), r::WriteOutcome::Full);
}

}  // namespace
}  // namespace terrain_test
}  // namespace drav_presentation
