#pragma once
// Host content by number (the launch plan is content 2), read with the two-call protocol.

#include "drav_host_api/read_error.h"

#include <cstdint>
#include <expected>

namespace drav_core {
template <class T>
class BoundedVec;
}

namespace drav_host_api {

using HostContentError = BasicHostReadError<struct ContentService>;

class ContentSource {
  public:
    // Found (true) with the bytes in `out`, absent (false) with `out` empty, or an error with
    // `out` empty. `out` keeps its fixed capacity; content larger than it is a Capacity error.
    virtual std::expected<bool, HostContentError> read_content(
        std::uint32_t number, drav_core::BoundedVec<std::uint8_t>& out) noexcept = 0;

  protected:
    ~ContentSource() = default;
};

}  // namespace drav_host_api
