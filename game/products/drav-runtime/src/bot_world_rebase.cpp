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

}  // namespace drav_runtime
