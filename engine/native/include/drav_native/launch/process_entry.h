#pragma once
// The executable's front door: the product's main function hands the descriptor, the entry table
// and the command line to dravRunGameDesktopV1, and its result becomes the exit status (0 to 255
// as it is, anything else 1).

#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/collision_contract_v1.h"

#include <cstdint>

namespace drav_native {

// Gameplay collision shapes a report may name: the hull-box limit of an admissible ship.
inline constexpr std::uint32_t kMaxCollisionContractShapes = 16;

}  // namespace drav_native

extern "C" {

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
