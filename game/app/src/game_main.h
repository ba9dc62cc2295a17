#pragma once
// Game::main: describes the game to the host, fills the three entry tables of GameApplication
// and runs the desktop host with the command line; the host's result becomes the exit status.

#include "drav_entry_abi/abi_v1.h"

#include <cstdint>
#include <span>
#include <string>

namespace drav_game_app {

inline constexpr std::string_view kIdentity = "drav-game";
inline constexpr std::string_view kDisplayName = "Dravmark";
inline constexpr std::uint32_t kKind = drav_entry_abi::kApplicationKindPresentation;
inline constexpr std::uint64_t kCapabilityFlags = 0x7ffff1;

drav_entry_abi::ApplicationDescriptor descriptor() noexcept;

// The host's result read as unsigned: below 256 as it is, anything else 1.
int exit_status(std::int32_t host_result) noexcept;

}  // namespace drav_game_app

// 2 without calling the host for an argument holding a NUL byte or 2^31 arguments and more.
int game_main(std::span<const std::string> arguments);
