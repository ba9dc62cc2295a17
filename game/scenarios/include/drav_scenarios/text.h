#pragma once
// The float texts of log lines under their former name, for the client frame driver until it
// includes drav_core/float_text.h itself; nothing else includes this header.

#include "drav_core/float_text.h"

namespace drav_game_product {
namespace text = drav_core::text;
}  // namespace drav_game_product
