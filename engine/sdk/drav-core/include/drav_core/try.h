#pragma once
// Early return of a failed std::expected step, for the long fixed reading orders of the decoders
// and readers: the caller's own std::expected takes the step's error as it is.

#include <expected>
#include <utility>

// Evaluates `expr`; on failure returns its error from the enclosing function.
#define DRAV_TRY(expr)                                         \
    do {                                                       \
        if (auto drav_try_result_ = (expr); !drav_try_result_) \
            return std::unexpected(drav_try_result_.error());  \
    } while (false)

// Evaluates `expr`; on failure returns its error, otherwise moves its value into `target`.
#define DRAV_TRY_ASSIGN(target, expr)                                            \
    do {                                                                         \
        auto drav_try_result_ = (expr);                                          \
        if (!drav_try_result_) return std::unexpected(drav_try_result_.error()); \
        target = std::move(*drav_try_result_);                                   \
    } while (false)
