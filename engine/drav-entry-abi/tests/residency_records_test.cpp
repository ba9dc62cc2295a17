// Residency record layouts and bytes against the independent encoder of
// tools/oracles/abi_records.py.

#include "drav_entry_abi/residency_records_v1.h"
#include "oracle_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

namespace residency_records_test {

namespace {

using namespace drav_entry_abi;
using abi_test::number;
using abi_test::oracle;
using abi_test::to_hex;

// Pairs a member's name with its compiled offset. The name is both the tail of the oracle key and
// the label in a failure message, and it points at a string literal, so a Field owns nothing.
struct Field {
    const char* name;
    std::size_t offset;
};
// The one token `field` yields both the text and the offset, so the two can't drift apart:
// DRAV_FIELD(E, uri) becomes {"uri", offsetof(E, uri)}. Renaming a record member therefore changes
// the key that is looked up, and the oracle's output has to use the new name too. The type
// argument never reaches the key, which is why the one-letter aliases below are enough.
#define DRAV_FIELD(type, field)       \
    Field {                           \
#field, offsetof(type, field) \
    }

// Looks up one line per field under "offset <record>.<field>", for example "offset
// model_dependency_entry.uri". It checks only the fields it is handed, so a member added to a
// record needs its own entry in the list. EXPECT rather than ASSERT lets one run report every
// field that moved.
void expect_fields(const std::map<std::string, std::string>& lines, const std::string& record,
                   std::initializer_list<Field> fields) {
    for (const Field& field : fields)
        EXPECT_EQ(number(lines, "offset " + record + "." + field.name), field.offset)
            << record << "." << field.name;
}

// A single oracle run supplies all the sizes and offsets compared here. Sizes and offsets catch
// different mistakes: growth after the last listed member changes only the size, while two swapped
// members of equal size change only the offsets.
TEST(ResidencyRecords, SizesAndOffsetsMatchTheOracle) {
    const auto lines = oracle({"residency-layout"});
    EXPECT_EQ(number(lines, "size model_dependency_entry"), sizeof(RawModelDependencyEntryV1));
    EXPECT_EQ(number(lines, "size compiled_layer_entry"), sizeof(RawCompiledLayerEntryV1));
    EXPECT_EQ(number(lines, "size terrain_preparation"), sizeof(RawTerrainPreparationV1));
    EXPECT_EQ(number(lines, "size audio_preparation_view"), sizeof(RawAudioPreparationViewV1));
    EXPECT_EQ(number(lines, "size audio_promotion_view"), sizeof(RawAudioPromotionViewV1));
    EXPECT_EQ(number(lines, "size model_preparation_table"), sizeof(RawModelPreparationTableV1));
    EXPECT_EQ(number(lines, "size model_promotion_table"), sizeof(RawModelPromotionTableV1));
    EXPECT_EQ(number(lines, "size resident_render_table"), sizeof(RawResidentRenderTableV1));
    EXPECT_EQ(number(lines, "size audio_preparation_table"), sizeof(RawAudioPreparationTableV1));
    EXPECT_EQ(number(lines, "size audio_promotion_table"), sizeof(RawAudioPromotionTableV1));
    EXPECT_EQ(number(lines, "size resident_audio_table"), sizeof(RawResidentAudioTableV1));
    EXPECT_EQ(number(lines, "size residency_bootstrap"), sizeof(RawResidencyBootstrapV1));

    using E = RawModelDependencyEntryV1;
    expect_fields(lines, "model_dependency_entry",
                  {DRAV_FIELD(E, uri), DRAV_FIELD(E, uri_length), DRAV_FIELD(E, bytes),
                   DRAV_FIELD(E, byte_length)});
    using L = RawCompiledLayerEntryV1;
    expect_fields(lines, "compiled_layer_entry",
                  {DRAV_FIELD(L, slot), DRAV_FIELD(L, reserved), DRAV_FIELD(L, payload),
                   DRAV_FIELD(L, payload_size), DRAV_FIELD(L, width), DRAV_FIELD(L, height),
                   DRAV_FIELD(L, mip_count), DRAV_FIELD(L, format)});
    using T = RawTerrainPreparationV1;
    // The members named as zero, padding and reserved are listed like the rest, so the gaps have
    // fixed places as well. Turning one of them into a real field must not shift its neighbours.
    expect_fields(lines, "terrain_preparation",
                  {DRAV_FIELD(T, version),        DRAV_FIELD(T, zero_a),
                   DRAV_FIELD(T, zero_b),         DRAV_FIELD(T, material_mode),
                   DRAV_FIELD(T, source_digest),  DRAV_FIELD(T, padding),
                   DRAV_FIELD(T, origin_x_mm),    DRAV_FIELD(T, origin_z_mm),
                   DRAV_FIELD(T, spacing_mm),     DRAV_FIELD(T, columns),
                   DRAV_FIELD(T, rows),           DRAV_FIELD(T, minimum_height),
                   DRAV_FIELD(T, maximum_height), DRAV_FIELD(T, heights),
                   DRAV_FIELD(T, normal_x),       DRAV_FIELD(T, normal_y),
                   DRAV_FIELD(T, normal_z),       DRAV_FIELD(T, indices),
                   DRAV_FIELD(T, point_material), DRAV_FIELD(T, point_material_bytes),
                   DRAV_FIELD(T, reserved_a),     DRAV_FIELD(T, texel_size),
                   DRAV_FIELD(T, texture_width),  DRAV_FIELD(T, texture_height),
                   DRAV_FIELD(T, texture),        DRAV_FIELD(T, texture_bytes),
                   DRAV_FIELD(T, point_count),    DRAV_FIELD(T, index_count),
                   DRAV_FIELD(T, reserved_b)});
    using V = RawAudioPreparationViewV1;
    expect_fields(
        lines, "audio_preparation_view",
        {DRAV_FIELD(V, samples), DRAV_FIELD(V, sample_count), DRAV_FIELD(V, channels),
         DRAV_FIELD(V, sample_rate), DRAV_FIELD(V, data_bytes), DRAV_FIELD(V, allocation_bytes)});
    using W = RawAudioPromotionViewV1;
    expect_fields(lines, "audio_promotion_view",
                  {DRAV_FIELD(W, buffers), DRAV_FIELD(W, buffer_count), DRAV_FIELD(W, buffering)});
    using M = RawModelPreparationTableV1;
    // Order is what matters in the tables: exchanging two entries of equal size would leave sizeof
    // as it was and make a caller reach the wrong one. Only the offset comparison notices that.
    expect_fields(
        lines, "model_preparation_table",
        {DRAV_FIELD(M, create_preparation), DRAV_FIELD(M, preparation_capacity),
         DRAV_FIELD(M, preparation_geometry_count), DRAV_FIELD(M, preparation_image_count),
         DRAV_FIELD(M, preparation_geometry), DRAV_FIELD(M, preparation_image),
         DRAV_FIELD(M, destroy_preparation), DRAV_FIELD(M, preparation_material),
         DRAV_FIELD(M, preparation_metadata), DRAV_FIELD(M, preparation_bounds_count),
         DRAV_FIELD(M, preparation_bounds), DRAV_FIELD(M, preparation_texture),
         DRAV_FIELD(M, create_terrain_preparation), DRAV_FIELD(M, create_compiled_preparation)});
    using P = RawModelPromotionTableV1;
    expect_fields(lines, "model_promotion_table",
                  {DRAV_FIELD(P, begin_promotion), DRAV_FIELD(P, step_promotion),
                   DRAV_FIELD(P, cancel_promotion), DRAV_FIELD(P, destroy_promotion),
                   DRAV_FIELD(P, release_device), DRAV_FIELD(P, resident_bytes)});
    using R = RawResidentRenderTableV1;
    expect_fields(lines, "resident_render_table",
                  {DRAV_FIELD(R, allocation_bytes), DRAV_FIELD(R, create), DRAV_FIELD(R, retain),
                   DRAV_FIELD(R, release), DRAV_FIELD(R, pin)});
    using A = RawAudioPreparationTableV1;
    expect_fields(lines, "audio_preparation_table",
                  {DRAV_FIELD(A, create_preparation), DRAV_FIELD(A, view_preparation),
                   DRAV_FIELD(A, destroy_preparation)});
    using B = RawAudioPromotionTableV1;
    expect_fields(lines, "audio_promotion_table",
                  {DRAV_FIELD(B, begin), DRAV_FIELD(B, step), DRAV_FIELD(B, cancel),
                   DRAV_FIELD(B, destroy), DRAV_FIELD(B, release_device), DRAV_FIELD(B, view)});
    using C = RawResidentAudioTableV1;
    expect_fields(lines, "resident_audio_table",
                  {DRAV_FIELD(C, allocation_bytes), DRAV_FIELD(C, create), DRAV_FIELD(C, retain),
                   DRAV_FIELD(C, release)});
    using D = RawResidencyBootstrapV1;
    // The header member is not in this list. The desktop bootstrap test below covers it, by
    // setting it and comparing the whole record.
    expect_fields(lines, "residency_bootstrap",
                  {DRAV_FIELD(D, model_preparation), DRAV_FIELD(D, model_promotion),
                   DRAV_FIELD(D, model_promotion_device), DRAV_FIELD(D, max_workers),
                   DRAV_FIELD(D, max_request_slots), DRAV_FIELD(D, max_retain_slots),
                   DRAV_FIELD(D, max_promotion_steps_per_frame), DRAV_FIELD(D, max_memory_bytes),
                   DRAV_FIELD(D, max_device_bytes), DRAV_FIELD(D, max_promotion_bytes_per_frame),
                   DRAV_FIELD(D, max_promotion_time_per_frame), DRAV_FIELD(D, upload_staging_bytes),
                   DRAV_FIELD(D, upload_chunk_bytes), DRAV_FIELD(D, audio_preparation),
                   DRAV_FIELD(D, audio_promotion), DRAV_FIELD(D, audio_promotion_device)});
}
#undef DRAV_FIELD

// Turns a number into a pointer value that is only stored and dumped as bytes, never followed. A
// record filled this way must not be passed to code that uses its pointers.
template <class T>
T* fake_pointer(std::uintptr_t value) {
    return reinterpret_cast<T*>(value);
}

TEST(ResidencyRecords, TheDesktopBootstrapRecordHasTheOraclesBytes) {
    // The braces zero every member first, so one that is added later and not set below enters the
    // comparison as zero.
    RawResidencyBootstrapV1 record{};
    record.header = {1, 120};
    // The six pointers get six different values, 0x1000 to 0x6000, so that swapping two of them
    // changes the dump. On a 64-bit little-endian machine 0x1000 is stored as 00 10 followed by
    // six zero bytes.
    record.model_preparation = fake_pointer<const RawModelPreparationTableV1>(0x1000);
    record.model_promotion = fake_pointer<const RawModelPromotionTableV1>(0x2000);
    record.model_promotion_device = fake_pointer<void>(0x3000);
    record.max_workers = 2;
    // Both slot limits are 2048, so exchanging these two members would not show in the bytes. The
    // offset test above is what tells them apart.
    record.max_request_slots = 2048;
    record.max_retain_slots = 2048;
    record.max_promotion_steps_per_frame = 16;
    // The byte limits are powers of two or sums of them: 768 MiB of memory, 512 MiB on the device,
    // 4 MiB promoted per frame, and 1 MiB of staging, which holds four chunks of 256 KiB. They
    // must match the values the oracle encodes for this record.
    record.max_memory_bytes = 805'306'368;
    record.max_device_bytes = 536'870'912;
    record.max_promotion_bytes_per_frame = 4'194'304;
    record.max_promotion_time_per_frame = 1'000'000;
    record.upload_staging_bytes = 1'048'576;
    record.upload_chunk_bytes = 262'144;
    record.audio_preparation = fake_pointer<const RawAudioPreparationTableV1>(0x4000);
    record.audio_promotion = fake_pointer<const RawAudioPromotionTableV1>(0x5000);
    record.audio_promotion_device = fake_pointer<void>(0x6000);
    const auto lines = oracle({"residency-bootstrap"});
    // Compares the object representation over its full size, so a wrong width, a shifted member or
    // a nonzero gap between members fails as surely as a wrong value.
    EXPECT_EQ(to_hex(&record, sizeof record), lines.at("hex"));
}

TEST(ResidencyRecords, AModeTwoTerrainRecordHasTheOraclesBytes) {
    // Heights, normals, indices, point material and texture are never assigned, so they stay zero
    // from these braces and the expected bytes need no addresses.
    RawTerrainPreparationV1 record{};
    record.version = 1;
    record.material_mode = 2;
    const char digest[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    // The digest is stored as 64 characters of text, not as 32 raw bytes. The array holds 65 chars
    // with its terminating NUL, and the explicit length keeps that NUL out of the record.
    std::memcpy(record.source_digest, digest, 64);
    // The negative origin, like the negative minimum height below, checks signed encoding: an
    // encoder that treated the field as unsigned or widened it wrongly would give other bytes.
    record.origin_x_mm = -12'500;
    record.origin_z_mm = 40'000;
    record.spacing_mm = 2'500;
    record.columns = 3;
    record.rows = 2;
    record.minimum_height = -700;
    record.maximum_height = 1'900;
    // The counts agree with the grid: 3 columns by 2 rows give 6 points, 24 bytes are 4 per point,
    // 5 by 3 texels at 3 bytes each give 45, and (3 - 1) * (2 - 1) = 2 cells at 6 indices each
    // give 12. Change the grid and all of these have to follow, here and in the oracle.
    record.point_material_bytes = 24;
    record.texel_size = 1'250;
    record.texture_width = 5;
    record.texture_height = 3;
    record.texture_bytes = 45;
    record.point_count = 6;
    record.index_count = 12;
    const auto lines = oracle({"terrain-record"});
    EXPECT_EQ(to_hex(&record, sizeof record), lines.at("hex"));
}

}  // namespace

}  // namespace residency_records_test
