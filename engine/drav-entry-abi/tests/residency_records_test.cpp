// Residency record layouts and bytes against the independent encoder of
// tools/oracles/abi_records.py.

#include "drav_entry_abi/residency_records_v1.h"
#include "oracle_output.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace drav_entry_abi;
using abi_test::number;
using abi_test::oracle;
using abi_test::to_hex;

#define DRAV_CHECK_FIELD(record, type, field) \
    EXPECT_EQ(number(lines, "offset " record "." #field), offsetof(type, field)) << #field;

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

#define E(f) DRAV_CHECK_FIELD("compiled_layer_entry", RawCompiledLayerEntryV1, f)
    E(slot)
    E(reserved) E(payload) E(payload_size) E(width) E(height) E(mip_count) E(format)
#undef E
#define T(f) DRAV_CHECK_FIELD("terrain_preparation", RawTerrainPreparationV1, f)
        T(material_mode) T(source_digest) T(padding) T(origin_x_mm) T(origin_z_mm) T(spacing_mm) T(columns) T(
            rows) T(minimum_height) T(maximum_height) T(heights) T(normal_x) T(normal_y) T(normal_z) T(indices)
            T(point_material) T(point_material_bytes) T(reserved_a) T(texel_size) T(texture_width) T(
                texture_height) T(texture) T(texture_bytes) T(point_count) T(index_count) T(reserved_b)
#undef T
#define V(f) DRAV_CHECK_FIELD("audio_preparation_view", RawAudioPreparationViewV1, f)
                V(samples) V(sample_count) V(channels) V(sample_rate) V(data_bytes) V(
                    allocation_bytes)
#undef V
#define W(f) DRAV_CHECK_FIELD("audio_promotion_view", RawAudioPromotionViewV1, f)
                    W(buffers) W(buffer_count) W(buffering)
#undef W
#define M(f) DRAV_CHECK_FIELD("model_preparation_table", RawModelPreparationTableV1, f)
                        M(create_preparation) M(preparation_capacity) M(preparation_geometry_count) M(
                            preparation_image_count) M(preparation_geometry) M(preparation_image)
                            M(destroy_preparation) M(preparation_material) M(
                                preparation_metadata) M(preparation_bounds_count)
                                M(preparation_bounds) M(preparation_texture) M(
                                    create_terrain_preparation) M(create_compiled_preparation)
#undef M
#define P(f) DRAV_CHECK_FIELD("model_promotion_table", RawModelPromotionTableV1, f)
                                    P(begin_promotion) P(step_promotion) P(cancel_promotion) P(
                                        destroy_promotion) P(release_device) P(resident_bytes)
#undef P
#define R(f) DRAV_CHECK_FIELD("resident_render_table", RawResidentRenderTableV1, f)
                                        R(allocation_bytes) R(create) R(retain) R(release) R(pin)
#undef R
#define A(f) DRAV_CHECK_FIELD("audio_preparation_table", RawAudioPreparationTableV1, f)
                                            A(create_preparation) A(view_preparation) A(
                                                destroy_preparation)
#undef A
#define B(f) DRAV_CHECK_FIELD("audio_promotion_table", RawAudioPromotionTableV1, f)
                                                B(begin) B(step) B(cancel) B(destroy) B(
                                                    release_device) B(view)
#undef B
#define C(f) DRAV_CHECK_FIELD("resident_audio_table", RawResidentAudioTableV1, f)
                                                    C(allocation_bytes) C(create) C(retain) C(
                                                        release)
#undef C
#define D(f) DRAV_CHECK_FIELD("residency_bootstrap", RawResidencyBootstrapV1, f)
                                                        D(model_preparation) D(model_promotion) D(
                                                            model_promotion_device) D(max_workers)
                                                            D(max_request_slots) D(max_retain_slots) D(
                                                                max_promotion_steps_per_frame)
                                                                D(max_memory_bytes) D(
                                                                    max_device_bytes)
                                                                    D(max_promotion_bytes_per_frame) D(
                                                                        max_promotion_time_per_frame)
                                                                        D(upload_staging_bytes) D(
                                                                            upload_chunk_bytes)
                                                                            D(audio_preparation) D(
                                                                                audio_promotion)
                                                                                D(audio_promotion_device)
#undef D
}

template <class T>
T* fake_pointer(std::uintptr_t value) {
    return reinterpret_cast<T*>(value);
}

TEST(ResidencyRecords, TheDesktopBootstrapRecordHasTheOraclesBytes) {
    RawResidencyBootstrapV1 record{};
    record.header = {1, 120};
    record.model_preparation = fake_pointer<const RawModelPreparationTableV1>(0x1000);
    record.model_promotion = fake_pointer<const RawModelPromotionTableV1>(0x2000);
    record.model_promotion_device = fake_pointer<void>(0x3000);
    record.max_workers = 2;
    record.max_request_slots = 2048;
    record.max_retain_slots = 2048;
    record.max_promotion_steps_per_frame = 16;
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
    EXPECT_EQ(to_hex(&record, sizeof record), lines.at("hex"));
}

TEST(ResidencyRecords, AModeTwoTerrainRecordHasTheOraclesBytes) {
    RawTerrainPreparationV1 record{};
    record.version = 1;
    record.material_mode = 2;
    const char digest[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    std::memcpy(record.source_digest, digest, 64);
    record.origin_x_mm = -12'500;
    record.origin_z_mm = 40'000;
    record.spacing_mm = 2'500;
    record.columns = 3;
    record.rows = 2;
    record.minimum_height = -700;
    record.maximum_height = 1'900;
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
