#pragma once
// Shorthands shared by the codec sources: early return of a failed step.

#include "drav_protocol/cbor.h"

#include <expected>

#define DRAV_TRY(expr)                                         \
    do {                                                       \
        if (auto drav_try_result_ = (expr); !drav_try_result_) \
            return std::unexpected(drav_try_result_.error());  \
    } while (false)

#define DRAV_TRY_SET(lhs, expr)                                                  \
    do {                                                                         \
        auto drav_try_result_ = (expr);                                          \
        if (!drav_try_result_) return std::unexpected(drav_try_result_.error()); \
        lhs = *drav_try_result_;                                                 \
    } while (false)

namespace drav_protocol::detail {

using cbor::ProtocolCodecError;
using E = cbor::ProtocolCodecError;

// The known key `key` occurred: read its value into `slot` with `read`.
template <class T, class Read>
cbor::Result<bool> read_into(std::optional<T>& slot, Read&& read) {
    auto value = read();
    if (!value) return std::unexpected(value.error());
    slot = *value;
    return true;
}

}  // namespace drav_protocol::detail
