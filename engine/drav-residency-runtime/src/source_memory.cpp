/*
 * Lends out parts of a shared memory budget as reservations and caps how many exist at once. The
 * handle refers weakly to the owner's state, so reserve() reports Unavailable once that is gone.
 * Reservations share the counter itself and can therefore outlive the owner.
 */
#include "drav_residency/source_memory_owner.h"

namespace drav_residency {

namespace {

class SourceReservation final : public SourceMemoryReservation {
  public:
    SourceReservation(std::shared_ptr<std::atomic<std::uint32_t>> outstanding,
                      Reservation reservation) noexcept
        : outstanding_(std::move(outstanding)), reservation_(std::move(reservation)) {}
    ~SourceReservation() override {
        // The bytes go back before the count drops, so a thread that sees the lower count through
        // outstanding() also finds the budget repaid.
        reservation_.reset();
        outstanding_->fetch_sub(1, std::memory_order_acq_rel);
    }

    std::uint64_t bytes() const noexcept override { return reservation_.amount(); }

  private:
    std::shared_ptr<std::atomic<std::uint32_t>> outstanding_;
    Reservation reservation_;
};

}  // namespace

SourceMemoryOwner::SourceMemoryOwner(std::shared_ptr<Budget> memory)
    : state_(std::make_shared<State>()) {
    state_->memory = std::move(memory);
    state_->outstanding = std::make_shared<std::atomic<std::uint32_t>>(0);
    handle_ = std::make_shared<SourceMemoryHandle>(state_);
}

SourceMemoryOwner::~SourceMemoryOwner() = default;

std::uint32_t SourceMemoryOwner::outstanding() const noexcept {
    return state_->outstanding->load(std::memory_order_acquire);
}

std::expected<std::unique_ptr<SourceMemoryReservation>, ResourceError> SourceMemoryHandle::reserve(
    std::uint64_t bytes) {
    std::shared_ptr<SourceMemoryOwner::State> state = state_.lock();
    if (!state) return std::unexpected(ResourceError::Unavailable);
    if (bytes == 0) return std::unexpected(ResourceError::InvalidRequest);
    std::atomic<std::uint32_t>& outstanding = *state->outstanding;
    std::uint32_t count = outstanding.load(std::memory_order_relaxed);
    // A failed exchange reloads `count` and the limit is tested again, so racing callers can't
    // push it past the maximum.
    do {
        if (count >= kMaxSourceReservations) return std::unexpected(ResourceError::Budget);
    } while (!outstanding.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                                std::memory_order_relaxed));
    auto reservation = state->memory->reserve(bytes);
    if (!reservation) {
        // The place was claimed before the bytes, so it must be returned when the budget refuses.
        outstanding.fetch_sub(1, std::memory_order_acq_rel);
        return std::unexpected(ResourceError::Budget);
    }
    return std::make_unique<SourceReservation>(state->outstanding, std::move(*reservation));
}

}  // namespace drav_residency
