#pragma once
// The server's bots. The runtime holds them as an optional world; until the bots exist the world
// has no members and is never started, so the runtime's bot step stays idle.

#include <string_view>

namespace drav_runtime {

class AuthoritativeBotWorld {};

struct BotWorldUpdateError {
    std::string_view message{};
};

}  // namespace drav_runtime
