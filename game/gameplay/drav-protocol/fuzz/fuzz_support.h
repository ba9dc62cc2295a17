#pragma once
// Shared by the fuzz targets: a failed invariant ends the run loudly (DRAV_FUZZ_CHECK), and
// accepted input must round-trip.

#include "drav_test/fuzz_check.h"

// Accepted input re-encodes to bytes that decode to an equal value. Re-encoding may fail with
// Capacity only: indefinite lengths can be longer than the definite ones that were read.
#define DRAV_FUZZ_ROUND_TRIP(Codec, decoded)                                  \
    do {                                                                      \
        const auto drav_encoded = Codec::encode(decoded);                     \
        if (drav_encoded) {                                                   \
            const auto drav_again = Codec::decode(drav_encoded->as_bytes());  \
            DRAV_FUZZ_CHECK(drav_again&&* drav_again == (decoded));           \
        } else {                                                              \
            DRAV_FUZZ_CHECK(drav_encoded.error().kind ==                      \
                            drav_protocol::ProtocolCodecErrorKind::Capacity); \
        }                                                                     \
    } while (false)
