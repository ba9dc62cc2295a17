#pragma once
// The arming shared by the runs that step on the hosted authority: a fresh run for the server's
// owner, held by its hook on the server and by the caller, who reads the run's drive from it.

// Heavy includes: its templates call RenderedServerAuthority members, so they need the full
// authority type.

#include "drav_server/rendered/authority.h"

#include <expected>
#include <memory>
#include <utility>

namespace drav_scenario_hooks {

// The hook of a run that steps once a frame (or only in the match phase, `kMatchOnly`) over
// `Services` made from the authority's runtime and physics world; a failed step ends the frame
// with `kKind`. The run is shared with the game's hook that armed it.
template <class Run, class Services,
          drav_server::rendered::RenderedServerAuthorityError::Kind kKind, bool kMatchOnly>
class SteppedRunHook final : public drav_server::rendered::AuthorityHook {
  public:
    explicit SteppedRunHook(std::shared_ptr<Run> run) : run_(std::move(run)) {}
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override {
        if (kMatchOnly && !view.match_phase) return {};
        Services services(actions.runtime, actions.physics);
        if (!run_->advance(services, actions.log))
            return std::unexpected(drav_server::rendered::RenderedServerAuthorityError::of(kKind));
        return {};
    }

    const Run& run() const noexcept { return *run_; }

  private:
    std::shared_ptr<Run> run_;
};

// Run(owner, args...) installed on the server through Hook(run); the server's refusal (its arming
// rule, or a second run) otherwise.
template <class Hook, class Run, class... Args>
std::expected<std::shared_ptr<Run>, drav_server::rendered::RenderedServerAuthorityError>
install_owner_run(drav_server::rendered::RenderedServerAuthority& server, Args&&... args) {
    const auto owner = server.arming_guard();
    if (!owner) return std::unexpected(owner.error());
    auto run = std::make_shared<Run>(*owner, std::forward<Args>(args)...);
    if (auto installed = server.install_hook(std::make_unique<Hook>(run)); !installed)
        return std::unexpected(installed.error());
    return run;
}

// The same, the run's first step taken before its hook goes in: `first(run)` answers the error
// that refuses the arming (an expected), and a refused arming installs nothing.
template <class Hook, class Run, class First, class... Args>
std::expected<std::shared_ptr<Run>, drav_server::rendered::RenderedServerAuthorityError>
install_owner_run_stepped(drav_server::rendered::RenderedServerAuthority& server, First&& first,
                          Args&&... args) {
    const auto owner = server.arming_guard();
    if (!owner) return std::unexpected(owner.error());
    auto run = std::make_shared<Run>(*owner, std::forward<Args>(args)...);
    if (auto stepped = std::forward<First>(first)(*run); !stepped)
        return std::unexpected(stepped.error());
    if (auto installed = server.install_hook(std::make_unique<Hook>(run)); !installed)
        return std::unexpected(installed.error());
    return run;
}

}  // namespace drav_scenario_hooks
