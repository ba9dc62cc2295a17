#pragma once
// The application's retirement of obsolete sector resources, by itself, for the code that keeps
// it beside the arena library without driving the library.

#include "drav_game_product/arena_sector_residency.h"
#include "drav_residency/manifest.h"

#include <expected>
#include <functional>
#include <optional>

namespace drav_game_product {

class GameArenaLibrary;

// The application's side of retiring obsolete sector resources: the request it offers frame
// after frame (kept while equal, so the library sees the same request), the trimmed manifest that
// answered it, and the hand-over of that manifest to the host's residency.
class SectorRetirement {
  public:
    using Queue = std::function<std::expected<void, drav_residency::ResourceError>(
        const drav_residency::ResourceManifest&)>;

    // `request` is none while an arena change is under way: the stored request is dropped and a
    // running retirement is told to cancel. Answers the trimmed manifest the host accepted this
    // frame, if any; a failed retirement or a host refusal other than Busy is the error.
    std::expected<std::optional<drav_residency::ResourceManifest>, drav_residency::ResourceError>
    step(GameArenaLibrary& library, std::optional<RetirementRequest> request, const Queue& queue);

    const std::optional<RetirementRequest>& request() const noexcept { return request_; }
    bool holds_trimmed() const noexcept { return trimmed_.has_value(); }
    // The stored request was answered with nothing to retire; it is not run again.
    bool settled() const noexcept { return settled_; }
    void clear() noexcept {
        request_.reset();
        trimmed_.reset();
        settled_ = false;
    }

  private:
    std::optional<RetirementRequest> request_;
    std::optional<drav_residency::ResourceManifest> trimmed_;
    bool settled_ = false;
};

}  // namespace drav_game_product
