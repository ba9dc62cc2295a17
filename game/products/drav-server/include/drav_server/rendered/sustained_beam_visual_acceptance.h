#pragma once
// The hosted server's half of the sustained beam picture run. It stops the bots and parks every
// other ship once, then on every frame of the match stages the duel: the owner lifted above its
// home pad, the target on the beam line ("contact") or 500 to its side ("no-contact"), the other
// ships in a parked row, the target's shield and armour full. The client half reads the staged
// muzzle frame and pair from here; the verdict is the client's.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_host_api/physics.h"

#include <array>
#include <cstdint>

namespace drav_runtime {
class DravRuntime;
}

namespace drav_server::rendered {

struct SustainedBeamVisualAcceptance {
    std::uint32_t stage = 0;              // 1 from the first staging on
    std::array<float, 9> muzzle_frame{};  // origin, forward, up of the last staging
    drav_gameplay::PlayerId staged_owner{};
    drav_gameplay::PlayerId staged_target{};
    std::array<bool, 24> parked{};
    bool no_contact = false;
    drav_gameplay::PlayerId owner{};
    drav_gameplay::PlayerId target{};  // the first slot of the second team

    // Once per frame of the match phase, after the fixed ticks: waits (true) until both ships are
    // in play; false on any failure.
    bool advance(drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& physics,
                 drav_host_api::LogSink& log);
};

}  // namespace drav_server::rendered
