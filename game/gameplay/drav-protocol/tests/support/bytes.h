#pragma once
// Byte helpers for the protocol tests: the test kit's, under the protocol tests' namespace.

#include "drav_test/bytes.h"

namespace drav_protocol_test {

using drav_test::all_zero;
using drav_test::as_span;
using drav_test::Bytes;
using drav_test::bytes_of;
using drav_test::from_hex;
using drav_test::to_hex;

}  // namespace drav_protocol_test
