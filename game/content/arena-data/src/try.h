#pragma once
// Early returns on an unexpected std::expected, for the long fixed reading orders of the
// tables and the package readers.

#include <expected>
#include <utility>

#define ARENA_TRY(expr)                                                            \
    do {                                                                           \
        auto arena_try_result_ = (expr);                                           \
        if (!arena_try_result_) return std::unexpected(arena_try_result_.error()); \
    } while (0)

#define ARENA_TRY_ASSIGN(target, expr)                                             \
    do {                                                                           \
        auto arena_try_result_ = (expr);                                           \
        if (!arena_try_result_) return std::unexpected(arena_try_result_.error()); \
        target = std::move(*arena_try_result_);                                    \
    } while (0)
