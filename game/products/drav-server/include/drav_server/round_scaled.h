#pragma once
// The one conversion of a runtime float into a replicated integer: v × k and + 0.5 each rounded
// to single precision, floored, saturated to 64 bits (NaN gives 0) and clamped to 32 bits. Every
// machine computes the same integer, so the host's and its clients' values agree.

#include <cstdint>

namespace drav_server {

std::int32_t round_scaled(float v, float k) noexcept;

}  // namespace drav_server
