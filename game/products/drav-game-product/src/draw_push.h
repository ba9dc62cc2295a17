#pragma once
// Ends the enclosing drawing function with the first push that is not accepted. The HUD, the front
// end's screens and the archive pages each draw a fixed sequence of pushes into one list and hand
// the first refusal back as it is.

#define DRAV_PUSH(expr)                                                    \
    do {                                                                   \
        if (auto pushed_ = (expr); !pushed_.is_accepted()) return pushed_; \
    } while (false)
