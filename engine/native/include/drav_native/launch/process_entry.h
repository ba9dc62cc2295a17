#pragma once
// The executable's front door: the product's main function hands the descriptor, the entry table
// and the command line to dravRunGameDesktopV1, and its result becomes the exit status (0 to 255
// as it is, anything else 1).

#include "drav_entry_abi/abi_v1.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

// The collision contract record that the product's dravCollisionContractReportV1 fills.
struct CollisionContractRecordV1 {
    std::uint32_t version;      // 1
    std::uint32_t size;         // 56
    char product_identity[24];  // lower-case hexadecimal, not NUL-terminated
    std::uint32_t shape_count;
    std::uint32_t shield_radius_millimeters;
    std::uint32_t old_aabb_corner_clear;
    std::uint32_t admitted_hull_hit;
    std::uint32_t shield_outside_clear;
    std::uint32_t shield_inside_hit;
};
static_assert(sizeof(CollisionContractRecordV1) == 56);
static_assert(offsetof(CollisionContractRecordV1, shape_count) == 32);
static_assert(offsetof(CollisionContractRecordV1, shield_inside_hit) == 52);

// Gameplay collision shapes a report may name: the hull-box limit of an admissible ship.
inline constexpr std::uint32_t kMaxCollisionContractShapes = 16;

}  // namespace drav_native

extern "C" {

// Exported by the product: fills the zeroed 56-byte record (see above). 0 written, 1 null
// record, 4 the product's report failed, 5 an exception was caught; only 0 writes the record.
std::int32_t dravCollisionContractReportV1(void* record);

// The whole desktop run: the collision contract short-cut, or the log, the launch and the host
// run. 0 success, 1 a failed collision contract report, 2 a refused command line, launch plan or
// bindings, otherwise the host run's status.
std::int32_t dravRunGameDesktopV1(const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
                                  const drav_entry_abi::RawApplicationEntryTableV1* entry_table,
                                  std::int32_t argument_count, const char* const* arguments);

// The options, the launch plan, the content bindings and the host run.
std::int32_t dravRunConfiguredDesktop(const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
                                      const drav_entry_abi::RawApplicationEntryTableV1* entry_table,
                                      std::int32_t argument_count, const char* const* arguments);

// 1 when the second argument is exactly "--collision-contract-report".
std::int32_t collisionContractReportRequested(std::int32_t argument_count,
                                              const char* const* arguments);

// Writes the report document to the path given as the third argument: 0 written, 1 otherwise
// (with one message on standard error).
std::int32_t collisionContractReportRun(std::int32_t argument_count, const char* const* arguments);

}  // extern "C"
