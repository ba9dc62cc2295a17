#pragma once
// The arming shared by the runs that step on the hosted authority: a fresh run for the server's
// owner, held by its hook on the server and by the caller, who reads the run's drive from it.

#include "drav_server/rendered/authority.h"

#include <expected>
#include <memory>
#include <utility>

namespace drav_scenario_hooks {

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
