#pragma once
// The bot world's update errors made from a navigation or executor failure, shared by the
// pilot's tick, its tactical layer and the structure attack. Private to the bot world.

#include "drav_runtime/bot_world_error.h"
#include "drav_simulation_ai/bot_executor/commands.h"
#include "drav_simulation_ai/navigation.h"

namespace drav_runtime::bot_world {

inline BotWorldUpdateError nav_error(drav_simulation_ai::NavigationError error) {
    return BotWorldUpdateError::of(BotWorldUpdateErrorKind::Navigation,
                                   drav_simulation_ai::to_string(error));
}

inline BotWorldUpdateError executor_error(const drav_simulation_ai::BotExecutorError& error) {
    return BotWorldUpdateError::of(BotWorldUpdateErrorKind::Executor,
                                   drav_simulation_ai::to_string(error));
}

}  // namespace drav_runtime::bot_world
