#pragma once
// The refusal that the residency entry files return: one definition for the files that share a
// compile batch.

#include "drav_residency/resource.h"

#include <expected>

namespace drav_entry_abi::residency {

inline std::unexpected<drav_residency::ResourceError> refuse(drav_residency::ResourceError error) {
    return std::unexpected(error);
}

}  // namespace drav_entry_abi::residency
