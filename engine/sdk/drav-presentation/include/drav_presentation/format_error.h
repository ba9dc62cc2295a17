#pragma once
// What the two residency byte decoders answer, and the cancel check they poll. The residency
// loader maps the errors onto its own (Cancelled, Budget, InvalidData); this library knows no
// residency.

#include <cstdint>

namespace drav_presentation {

enum class FormatError : std::uint8_t {
    Cancelled,    // the cancel check answered true
    Budget,       // the input is larger than the format allows
    InvalidData,  // malformed bytes
};

// The caller's cancel check: a plain function and its context, so polling allocates nothing. A
// null function never cancels.
struct CancelCheck {
    bool (*query)(void* context) noexcept = nullptr;
    void* context = nullptr;

    bool operator()() const noexcept { return query != nullptr && query(context); }
};

}  // namespace drav_presentation
