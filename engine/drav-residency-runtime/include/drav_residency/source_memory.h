#pragma once
// Source memory: bytes that game code holds until a residency worker reads them (an arena's baked
// terrain) are reserved against the session's memory budget through this interface. The
// residency runtime implements it; a reservation gives its bytes back when it is dropped.

#include "drav_residency/resource.h"

#include <cstdint>
#include <expected>
#include <memory>

namespace drav_residency {

class SourceMemoryReservation {
  public:
    virtual ~SourceMemoryReservation() = default;
    virtual std::uint64_t bytes() const noexcept = 0;
};

class SourceMemoryBudget {
  public:
    virtual std::expected<std::unique_ptr<SourceMemoryReservation>, ResourceError> reserve(
        std::uint64_t bytes) = 0;

  protected:
    ~SourceMemoryBudget() = default;
};

}  // namespace drav_residency
