#pragma once
// The seam through which a scripted start arms the acceptance fixtures of the hosted server: the
// hook of a gameplay scenario, and the client fixtures a playtest start arms. The application
// holds one; tests put a recording one in its place.

#include "drav_game_product/frontend_scenario.h"

namespace drav_host_api {
class ProductHost;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
}

namespace drav_game_product {

class ServerFixtureHooks {
  public:
    virtual ~ServerFixtureHooks() = default;
    // The scenario's hook (the local deployment round reset and the scripted gameplay runs);
    // false when the server refuses it.
    virtual bool arm(drav_host_api::ProductHost& host,
                     drav_server::rendered::RenderedServerAuthority& server,
                     const FrontendScenario& scenario) = 0;
    // The armed client fixtures of a playtest, in their order; false at the first refusal.
    virtual bool arm_playtest(drav_host_api::ProductHost& host,
                              drav_server::rendered::RenderedServerAuthority& server) = 0;
};

// The hooks the hosted authority can arm: the quick-play rotation of the local deployment round
// reset. Every other fixture is refused: the server has no steps for it yet. Installed scenario
// hooks arm their own fixtures.
class AuthorityFixtureHooks final : public ServerFixtureHooks {
  public:
    bool arm(drav_host_api::ProductHost& host,
             drav_server::rendered::RenderedServerAuthority& server,
             const FrontendScenario& scenario) override;
    bool arm_playtest(drav_host_api::ProductHost& host,
                      drav_server::rendered::RenderedServerAuthority& server) override;
};

}  // namespace drav_game_product
