#pragma once
// The test product's collision contract report, steered by environment so that the host's
// refusals can be tried (each variable optional):
//   DRAV_TEST_PRODUCT_COLLISION_STATUS    decimal status to answer instead of 0 (record untouched)
//   DRAV_TEST_PRODUCT_COLLISION_IDENTITY  the identity bytes (first 24; default
//                                         "0123456789abcdef01234567")
//   DRAV_TEST_PRODUCT_COLLISION_SHAPES    decimal shape count (default 3)
//   DRAV_TEST_PRODUCT_COLLISION_RADIUS    decimal shield radius in millimetres (default 1200)
//   DRAV_TEST_PRODUCT_COLLISION_MATRIX    the four expectation words, "a,b,c,d" (default 1,1,1,1)
// A value that does not parse answers 4, as a failing product report would.

#include <cstdint>

extern "C" std::int32_t dravCollisionContractReportV1(void* record);
