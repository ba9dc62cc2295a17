// Prints the game's settings table: every variable the game side reads, with its kind, default,
// allowed values and help (the host's own table is printed by the host's --help-settings).

#include "drav_game_settings/settings.h"

#include <cstdio>

int main() {
    const std::string text = drav_game_settings::help();
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
