#pragma once
// Numbers in the product's log and protocol lines: a 32-bit float as the fewest fixed-notation
// digits that read back to the same value, never in exponent form, and whole values without a
// fraction ("1", "-90", "0.016666668"); lines whose numbers carry a fixed count of decimals use the
// second form.

#include <string>

namespace drav_game_product::text {

std::string shortest_float(float value);
// The same notation with exactly `decimals` digits after the point ("7.5" at 1 is "7.5", "0" at
// 1 is "0.0").
std::string shortest_float(float value, int decimals);

}  // namespace drav_game_product::text
