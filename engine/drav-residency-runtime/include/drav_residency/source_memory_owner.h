#pragma once
// The session's source memory: game code reserves bytes it holds for a worker reader against the
// session's memory budget, at most 1024 reservations at once. The handle refers back to the
// owner without keeping it alive, so reservations asked after the session is gone answer
// Unavailable; reservations already made stay valid and give their bytes back when dropped.

#include "drav_residency/budget.h"
#include "drav_residency/source_memory.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace drav_residency {

inline constexpr std::uint32_t kMaxSourceReservations = 1024;

class SourceMemoryHandle;

class SourceMemoryOwner {
  public:
    explicit SourceMemoryOwner(std::shared_ptr<Budget> memory);
    ~SourceMemoryOwner();
    SourceMemoryOwner(const SourceMemoryOwner&) = delete;
    SourceMemoryOwner& operator=(const SourceMemoryOwner&) = delete;

    // The handle handed to game code.
    std::shared_ptr<SourceMemoryHandle> handle() const noexcept { return handle_; }
    std::uint32_t outstanding() const noexcept;

    // Only the owner holds the state strongly; reservations keep just the counter alive.
    struct State {
        std::shared_ptr<Budget> memory;
        std::shared_ptr<std::atomic<std::uint32_t>> outstanding;
    };

  private:
    std::shared_ptr<State> state_;
    std::shared_ptr<SourceMemoryHandle> handle_;
};

class SourceMemoryHandle final : public SourceMemoryBudget {
  public:
    explicit SourceMemoryHandle(std::weak_ptr<SourceMemoryOwner::State> state) noexcept
        : state_(std::move(state)) {}
    virtual ~SourceMemoryHandle() = default;

    // Unavailable once the owner is gone; InvalidRequest for 0 bytes; Budget with 1024
    // reservations outstanding or when the memory budget refuses the bytes.
    std::expected<std::unique_ptr<SourceMemoryReservation>, ResourceError> reserve(
        std::uint64_t bytes) override;

  private:
    std::weak_ptr<SourceMemoryOwner::State> state_;
};

}  // namespace drav_residency
