#pragma once
// The session state's borrow rule on the main thread: any number of shared borrows or one
// exclusive borrow. A conflicting borrow answers Busy at once; nothing ever waits.

#include "drav_residency/resource.h"

#include <cstdint>
#include <expected>
#include <utility>

namespace drav_residency {

class BorrowCell {
  public:
    class Guard {
      public:
        Guard(Guard&& other) noexcept
            : cell_(std::exchange(other.cell_, nullptr)), exclusive_(other.exclusive_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (cell_ == nullptr) return;
            if (exclusive_)
                cell_->exclusive_ = false;
            else
                --cell_->shared_;
        }

      private:
        friend class BorrowCell;
        Guard(BorrowCell* cell, bool exclusive) noexcept : cell_(cell), exclusive_(exclusive) {}
        BorrowCell* cell_;
        bool exclusive_;
    };

    std::expected<Guard, ResourceError> try_shared() noexcept {
        if (exclusive_) return std::unexpected(ResourceError::Busy);
        ++shared_;
        return Guard(this, false);
    }
    std::expected<Guard, ResourceError> try_exclusive() noexcept {
        if (exclusive_ || shared_ != 0) return std::unexpected(ResourceError::Busy);
        exclusive_ = true;
        return Guard(this, true);
    }

    bool borrowed() const noexcept { return exclusive_ || shared_ != 0; }

  private:
    std::uint32_t shared_ = 0;
    bool exclusive_ = false;
};

}  // namespace drav_residency
