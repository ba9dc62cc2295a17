// The dravmark executable: the command line as the platform gives it, handed to game_main.

#include "game_main.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return game_main(arguments);
}
