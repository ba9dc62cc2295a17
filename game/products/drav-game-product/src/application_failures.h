#pragma once
// Failure codes that more than one of the application's files return: spelled once here, so that
// the files of one target can share a compile batch.

#include <cstdint>

namespace drav_game_product::application_failure {

inline constexpr std::uint32_t kMatchFailed = 60;
inline constexpr std::uint32_t kResidencyFailed = 90;
// The relay's code for a network line the host refused.
inline constexpr std::uint8_t kNetworkLine = 65;

}  // namespace drav_game_product::application_failure
