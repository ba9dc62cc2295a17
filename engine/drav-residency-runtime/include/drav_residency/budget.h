#pragma once
// Byte budgets shared by the main thread and the preparation workers: a limit and an atomic used
// count. A reservation is taken by compare-and-swap, never under a lock, and gives its amount
// back when it is dropped, on whichever thread drops it.

#include "drav_residency/resource.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>

namespace drav_residency {

class Reservation;

class Budget : public std::enable_shared_from_this<Budget> {
  public:
    static std::shared_ptr<Budget> create(std::uint64_t limit);

    std::uint64_t limit() const noexcept { return limit_; }
    std::uint64_t used() const noexcept { return used_.load(std::memory_order_acquire); }

    // Budget when used + amount overflows or exceeds the limit; 0 always succeeds.
    std::expected<Reservation, ResourceError> reserve(std::uint64_t amount);

  private:
    friend class Reservation;
    struct Token {};

  public:
    Budget(std::uint64_t limit, Token) noexcept : limit_(limit) {}

  private:
    void give_back(std::uint64_t amount) noexcept;

    std::uint64_t limit_;
    std::atomic<std::uint64_t> used_{0};
};

// An amount held in a budget. Move-only; the empty reservation holds nothing.
class Reservation {
  public:
    Reservation() noexcept = default;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation() { reset(); }

    std::uint64_t amount() const noexcept { return amount_; }
    const std::shared_ptr<Budget>& budget() const noexcept { return budget_; }

    // Gives back everything above `amount` (nothing when it already holds no more).
    void shrink_to(std::uint64_t amount) noexcept;
    // Gives the whole amount back now.
    void reset() noexcept;

  private:
    friend class Budget;
    Reservation(std::shared_ptr<Budget> budget, std::uint64_t amount) noexcept
        : budget_(std::move(budget)), amount_(amount) {}

    std::shared_ptr<Budget> budget_;
    std::uint64_t amount_ = 0;
};

}  // namespace drav_residency
