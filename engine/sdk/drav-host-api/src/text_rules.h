#pragma once
// Character rules shared by the text value types of this module.

#include "drav_core/utf8.h"

#include <cstdint>
#include <string_view>

namespace drav_host_api::detail {

using drav_core::utf8::is_control_scalar;
using drav_core::utf8::is_white_scalar;

// Valid UTF-8 in which no scalar is a control.
bool is_printable_utf8(std::string_view text) noexcept;

}  // namespace drav_host_api::detail
