#pragma once
// A vector whose capacity is fixed when it is built: storage is reserved once, so no later push
// allocates, and a push beyond the bound is refused with CapacityError instead of growing.

#include "drav_core/capacity_error.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace drav_core {

template <class T>
class BoundedVec {
    static_assert(!std::is_same_v<T, bool>, "std::vector<bool> is packed; use std::uint8_t");

  public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    // Capacity 0: every push fails. Lets a BoundedVec be a member that is assigned later.
    BoundedVec() noexcept = default;

    // Reserves storage for exactly `capacity` elements. noexcept on purpose: an allocation failure
    // here ends the process rather than leaving a caller with a vector that would grow later.
    static BoundedVec with_capacity(std::uint64_t capacity) noexcept {
        BoundedVec v;
        v.items_.reserve(static_cast<std::size_t>(capacity));
        v.capacity_ = capacity;
        return v;
    }

    // A copy keeps the bound and reserves it in full, like the original.
    BoundedVec(const BoundedVec& other) noexcept requires std::is_copy_constructible_v<T>
        : capacity_(other.capacity_) {
        items_.reserve(static_cast<std::size_t>(capacity_));
        items_.insert(items_.end(), other.items_.begin(), other.items_.end());
    }
    BoundedVec& operator=(
        const BoundedVec& other) noexcept requires std::is_copy_constructible_v<T> {
        if (this != &other) {
            BoundedVec copy(other);
            swap(copy);
        }
        return *this;
    }
    // A moved-from vector is left empty with capacity 0, so it can never grow by accident.
    BoundedVec(BoundedVec&& other) noexcept
        : items_(std::move(other.items_)), capacity_(std::exchange(other.capacity_, 0)) {
        other.items_.clear();
    }
    BoundedVec& operator=(BoundedVec&& other) noexcept {
        if (this != &other) {
            items_ = std::move(other.items_);
            other.items_.clear();
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~BoundedVec() = default;

    void swap(BoundedVec& other) noexcept {
        items_.swap(other.items_);
        std::swap(capacity_, other.capacity_);
    }

    // Appends `value`, or discards it and fails when the vector is full.
    std::expected<void, CapacityError> push(T value) {
        if (items_.size() >= capacity_) return std::unexpected(CapacityError{capacity_});
        items_.push_back(std::move(value));
        return {};
    }

    // Byte buffers only: grows with zero bytes or drops the tail; beyond the bound it fails and
    // leaves the length as it was.
    std::expected<void, CapacityError> try_resize(std::uint64_t new_len) requires(
        sizeof(T) == 1 && std::is_trivially_copyable_v<T>) {
        if (new_len > capacity_) return std::unexpected(CapacityError{capacity_});
        items_.resize(static_cast<std::size_t>(new_len));
        return {};
    }

    std::size_t size() const noexcept { return items_.size(); }
    std::uint64_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return items_.empty(); }

    T* data() noexcept { return items_.data(); }
    const T* data() const noexcept { return items_.data(); }
    std::span<const T> span() const noexcept { return {items_.data(), items_.size()}; }

    T& operator[](std::size_t i) noexcept {
        assert(i < items_.size() && "BoundedVec index within length");
        return items_[i];
    }
    const T& operator[](std::size_t i) const noexcept {
        assert(i < items_.size() && "BoundedVec index within length");
        return items_[i];
    }

    iterator begin() noexcept { return items_.data(); }
    iterator end() noexcept { return items_.data() + items_.size(); }
    const_iterator begin() const noexcept { return items_.data(); }
    const_iterator end() const noexcept { return items_.data() + items_.size(); }

    // Destroys the elements and keeps the storage.
    void clear() noexcept { items_.clear(); }

    // Destroys the elements from index `len` on; a `len` at or past the end changes nothing.
    void truncate(std::uint64_t len) noexcept {
        while (items_.size() > len)
            items_.pop_back();
    }

  private:
    std::vector<T> items_;
    std::uint64_t capacity_ = 0;
};

}  // namespace drav_core
