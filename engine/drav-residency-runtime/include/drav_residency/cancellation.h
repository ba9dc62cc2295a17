#pragma once
// The cancellation flag of one preparation job: the broker sets it once, workers and host
// preparations poll it from any thread.

#include "drav_residency/resource.h"

#include <atomic>
#include <expected>

namespace drav_residency {

class Cancellation {
  public:
    void cancel() noexcept { flag_.store(true, std::memory_order_release); }
    bool is_cancelled() const noexcept { return flag_.load(std::memory_order_acquire); }
    // Cancelled once the flag is set.
    std::expected<void, ResourceError> check() const noexcept {
        if (is_cancelled()) return std::unexpected(ResourceError::Cancelled);
        return {};
    }

  private:
    std::atomic<bool> flag_{false};
};

}  // namespace drav_residency
