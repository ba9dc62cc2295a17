#pragma once
// The hosted half of the sustained beam picture run. It stops the bots and parks every other ship
// once, then on every frame of the match stages the duel: the owner lifted above its home pad, the
// target on the beam line ("contact") or 500 to its side ("no-contact"), the other ships in a
// parked row, the target's shield and armour full. The client half (`SustainedBeamHook`) reads
// the staged muzzle frame and pair from here; the verdict is the client's. Its state machine waits
// for both ships, then stages; the move writes the state line.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_host_api/physics.h"
#include "drav_server/rendered/authority_hook.h"
#include "drav_server/rendered/error.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

namespace drav_runtime {
class DravRuntime;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
}

namespace drav_scenario_hooks::sustained_beam {

enum class StagingState : std::uint8_t { WaitingForShips, Staged };

std::string_view state_name(StagingState state) noexcept;

class SustainedBeamStaging {
  public:
    // `target`: the first slot of the second team.
    SustainedBeamStaging(bool no_contact, drav_gameplay::PlayerId owner,
                         drav_gameplay::PlayerId target) noexcept
        : no_contact_(no_contact), owner_(owner), target_(target) {}

    // Once per frame of the match phase, after the fixed ticks: waits (true) until both ships are
    // in play; false on any failure (a refused staged line fails the first staging only).
    bool advance(drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& physics,
                 drav_host_api::LogSink& log);

    StagingState state() const noexcept { return state_; }
    bool staged() const noexcept { return state_ == StagingState::Staged; }
    bool no_contact() const noexcept { return no_contact_; }
    drav_gameplay::PlayerId owner() const noexcept { return owner_; }
    drav_gameplay::PlayerId target() const noexcept { return target_; }
    // Origin, forward, up of the last staging.
    const std::array<float, 9>& muzzle_frame() const noexcept { return muzzle_frame_; }
    drav_gameplay::PlayerId staged_owner() const noexcept { return staged_owner_; }
    drav_gameplay::PlayerId staged_target() const noexcept { return staged_target_; }
    // The seats the first staging parked.
    const std::array<bool, 24>& parked() const noexcept { return parked_; }

  private:
    // The move and its state line; false when the log refuses the line.
    bool set_state(drav_host_api::LogSink& log, StagingState next);

    std::array<float, 9> muzzle_frame_{};
    std::array<bool, 24> parked_{};
    drav_gameplay::PlayerId staged_owner_{};
    drav_gameplay::PlayerId staged_target_{};
    bool no_contact_ = false;
    drav_gameplay::PlayerId owner_{};
    drav_gameplay::PlayerId target_{};
    StagingState state_ = StagingState::WaitingForShips;
};

// The staging's step in the hosted authority's frame: in the match phase only; a failed step ends
// the frame with the authority's SustainedBeamVisual error.
class SustainedBeamAuthorityHook final : public drav_server::rendered::AuthorityHook {
  public:
    explicit SustainedBeamAuthorityHook(std::shared_ptr<SustainedBeamStaging> staging)
        : staging_(std::move(staging)) {}
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override;

  private:
    std::shared_ptr<SustainedBeamStaging> staging_;
};

// A fresh staging for the server's owner against the first seat of the second team, its hook
// installed on the server; the server's refusal (its arming rule) otherwise, and Configuration
// when the server seats more than 23 players per team.
std::expected<std::shared_ptr<SustainedBeamStaging>,
              drav_server::rendered::RenderedServerAuthorityError>
arm_sustained_beam(drav_server::rendered::RenderedServerAuthority& server, bool no_contact);

}  // namespace drav_scenario_hooks::sustained_beam
