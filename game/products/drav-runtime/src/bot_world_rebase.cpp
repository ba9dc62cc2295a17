// The bots' fresh start after acceptance staging moved their ships.
#include "drav_runtime/bot_world.h"

namespace drav_runtime {

void AuthoritativeBotWorld::rebase_after_relocation() {
    for (auto& entry : pilots_) {
        if (!entry) continue;
        BotPilot& pilot = *entry;
        pilot.destroyed_reset();
        pilot.mission.reset();
        pilot.recovery_threshold = 0;
        pilot.operator_key = {};
        pilot.operator_hold = 0;
        pilot.deployables.pending.reset();
    }
}

bool AuthoritativeBotWorld::free_for_acceptance(std::uint8_t team, std::size_t player) {
    if (team > 1 || player >= pilots_.size() || !pilots_[player]) return false;
    const auto bot = static_cast<std::uint8_t>(player);
    ai::TeamDirector& director = teams_[team].director;
    director.release_assignment_for_acceptance(bot);
    director.hold_out_for_acceptance(bot);
    return true;
}

void AuthoritativeBotWorld::end_acceptance_hold() {
    for (BotTeam& team : teams_)
        team.director.hold_out_for_acceptance(std::nullopt);
}

}  // namespace drav_runtime
