/*
 * Tracks use against a fixed limit with one atomic counter. Budget::reserve raises the counter and
 * returns a movable Reservation that keeps the budget alive, and shrink_to and reset lower it
 * again through give_back.
 */
#include "drav_residency/budget.h"

#include <utility>

namespace drav_residency {

std::shared_ptr<Budget> Budget::create(std::uint64_t limit) {
    return std::make_shared<Budget>(limit, Token{});
}

std::expected<Reservation, ResourceError> Budget::reserve(std::uint64_t amount) {
    if (amount == 0) return Reservation(shared_from_this(), 0);
    std::uint64_t used = used_.load(std::memory_order_relaxed);
    for (;;) {
        // Written without a sum that could overflow. With limit 100, used 70 and amount 40, 70 >
        // 60 refuses.
        if (amount > limit_ || used > limit_ - amount)
            return std::unexpected(ResourceError::Budget);
        // A failed exchange reloads used, so the limit is tested again on the fresh value.
        if (used_.compare_exchange_weak(used, used + amount, std::memory_order_acq_rel,
                                        std::memory_order_relaxed))
            return Reservation(shared_from_this(), amount);
    }
}

void Budget::give_back(std::uint64_t amount) noexcept {
    used_.fetch_sub(amount, std::memory_order_acq_rel);
}

Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::move(other.budget_)), amount_(std::exchange(other.amount_, 0)) {}

Reservation& Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        // The claim held so far goes back before the new one is taken over.
        reset();
        budget_ = std::move(other.budget_);
        amount_ = std::exchange(other.amount_, 0);
    }
    return *this;
}

void Reservation::shrink_to(std::uint64_t amount) noexcept {
    if (amount >= amount_) return;
    budget_->give_back(amount_ - amount);
    amount_ = amount;
}

void Reservation::reset() noexcept {
    if (budget_ && amount_ != 0) budget_->give_back(amount_);
    amount_ = 0;
    budget_.reset();
}

}  // namespace drav_residency
