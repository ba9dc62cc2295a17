#pragma once
// The collision contract record: the product's dravCollisionContractReportV1 fills it with the
// evidence of its ship collision self-check, and the host's report short-cut turns it into a
// document. Product code fills it through this type without including the host.

#include <cstddef>
#include <cstdint>

namespace drav_entry_abi {

// 56 bytes, little-endian, filled completely by the product (header included).
struct CollisionContractRecordV1 {
    std::uint32_t version;      // 1
    std::uint32_t size;         // 56
    char product_identity[24];  // lower-case hexadecimal, not NUL-terminated
    std::uint32_t shape_count;
    std::uint32_t shield_radius_millimeters;
    std::uint32_t old_aabb_corner_clear;  // each probe word is 1 in a written record
    std::uint32_t admitted_hull_hit;
    std::uint32_t shield_outside_clear;
    std::uint32_t shield_inside_hit;
};
static_assert(sizeof(CollisionContractRecordV1) == 56);
static_assert(offsetof(CollisionContractRecordV1, size) == 4);
static_assert(offsetof(CollisionContractRecordV1, product_identity) == 8);
static_assert(offsetof(CollisionContractRecordV1, shape_count) == 32);
static_assert(offsetof(CollisionContractRecordV1, shield_radius_millimeters) == 36);
static_assert(offsetof(CollisionContractRecordV1, old_aabb_corner_clear) == 40);
static_assert(offsetof(CollisionContractRecordV1, admitted_hull_hit) == 44);
static_assert(offsetof(CollisionContractRecordV1, shield_outside_clear) == 48);
static_assert(offsetof(CollisionContractRecordV1, shield_inside_hit) == 52);

inline constexpr std::uint32_t kCollisionContractRecordVersion = 1;

// Answers of dravCollisionContractReportV1; only Written touches the record.
inline constexpr std::int32_t kCollisionContractWritten = 0;
inline constexpr std::int32_t kCollisionContractNullRecord = 1;
inline constexpr std::int32_t kCollisionContractFailed = 4;
inline constexpr std::int32_t kCollisionContractPanicked = 5;

}  // namespace drav_entry_abi

extern "C" {

// Exported by the product: fills the caller's 56-byte CollisionContractRecordV1.
std::int32_t dravCollisionContractReportV1(void* record);

}  // extern "C"
