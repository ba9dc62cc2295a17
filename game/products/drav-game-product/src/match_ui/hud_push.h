#pragma once
// Ends the enclosing drawing function with the first push that is not accepted.

#define DRAV_HUD_PUSH(expr)                                  \
    do {                                                     \
        if (auto pushed_ = (expr); !pushed_.is_accepted()) { \
            return pushed_;                                  \
        }                                                    \
    } while (false)
