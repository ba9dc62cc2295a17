#pragma once
// A named worker thread that hands back one value: polled by its owner without waiting, joined
// only once finished, and joined (waiting) when dropped. A body that throws finishes without a
// value, which the owner reports as its own failure kind.

#include "drav_core/named_thread.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace drav_game_product {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag new_cancel_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

template <class T>
class WorkerHandle {
  public:
    // Nothing when the thread cannot start; `body` (returning T) is then dropped unrun.
    template <class Body>
    static std::optional<WorkerHandle> start(std::string_view name, Body body) {
        auto slot = std::make_shared<std::optional<T>>();
        auto worker = drav_core::NamedWorker::start(
            name, [slot, body = std::move(body)]() mutable { slot->emplace(body()); });
        if (!worker) return std::nullopt;
        return WorkerHandle(std::move(slot), std::move(*worker));
    }

    bool finished() const noexcept { return worker_.finished(); }

    // The finished worker's value, or nothing when its body threw. Answers nothing without
    // joining while the worker still runs: check finished() first.
    std::optional<T> join() {
        if (!worker_.join_if_finished()) return std::nullopt;
        if (worker_.failed() || !slot_->has_value()) return std::nullopt;
        return std::move(**slot_);
    }

  private:
    WorkerHandle(std::shared_ptr<std::optional<T>> slot, drav_core::NamedWorker worker)
        : slot_(std::move(slot)), worker_(std::move(worker)) {}

    std::shared_ptr<std::optional<T>> slot_;
    drav_core::NamedWorker worker_;
};

}  // namespace drav_game_product
