/*
 * Turns the stored text of JSON numbers into C++ numbers on request, looks up object members,
 * manages the lifetime of a Document and names kinds and read errors. Integer conversions share
 * one digit parser and come back empty when the value does not fit, with the narrower types going
 * through the 64-bit ones. Conversion to double instead rounds out-of-range numbers to infinity or
 * zero. A Document owns its tree and passes it to release exactly once, on destruction or when
 * another is moved into it.
 */
#include <charconv>
#include <ostream>

#include "drav_json/json.h"
#include "storage.h"

namespace drav_json {

namespace {

// Sign and digits of an integer spelling; empty when the text has a fraction or an exponent.
struct IntegerText {
    bool negative;
    std::uint64_t magnitude;
};

// Also empty for a lone minus sign and for a magnitude above 2^64 - 1. The sign is kept apart from
// the digits, so -0 yields negative with magnitude 0.
std::optional<IntegerText> integer_text(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests magnitude * 10 + digit against the maximum without computing it. The maximum is
        // 18446744073709551615, so after 1844674407370955161 a final 5 is accepted and a 6 is
        // refused.
        if (magnitude > (~std::uint64_t{0} - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    return IntegerText{negative, magnitude};
}

template <class T>
std::optional<T> narrow_signed(std::optional<std::int64_t> value) {
    // An empty input stays empty, so a failed 64-bit conversion passes straight through.
    if (!value || *value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(*value);
}

template <class T>
std::optional<T> narrow_unsigned(std::optional<std::uint64_t> value) {
    // For an 8-bit target 255 passes and 256 gives an empty result; nothing is truncated.
    if (!value || *value > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(*value);
}

// For a text that from_chars found out of range: true when its magnitude is too large, false
// when too small. The decimal exponent of the first significant digit decides; the exponent
// saturates, so texts like 0.000...01e+10 or 1e999999999999999999999 are judged right.
bool beyond_largest(std::string_view text) {
    std::size_t i = text.front() == '-' ? 1 : 0;
    std::int64_t integer_digits = 0;
    std::int64_t first_significant = -1;  // position among all mantissa digits
    std::int64_t position = 0;
    // Leading zeros advance position as well, so the place of the first nonzero digit is known
    // relative to the decimal point.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++position, ++integer_digits)
        if (first_significant < 0 && text[i] != '0') first_significant = position;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++position)
            if (first_significant < 0 && text[i] != '0') first_significant = position;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        constexpr std::int64_t cap = std::int64_t{1} << 40;
        // Digits past the cap are skipped. The last step taken starts below 2^40, so the exponent
        // stays under about 1.1e13 and cannot overflow 64 bits.
        for (; i < text.size(); ++i)
            if (exponent < cap) exponent = exponent * 10 + (text[i] - '0');
        if (negative) exponent = -exponent;
    }
    // A mantissa of zeros is zero whatever its exponent.
    if (first_significant < 0) return false;
    // This is the power of ten of the first significant digit. For 1e400 it is 1 - 1 - 0 + 400 =
    // 400, too large; for 0.001e-400 it is 1 - 1 - 3 - 400 = -403, too small. The sign is enough,
    // because numbers near 1 never get here.
    return integer_digits - 1 - first_significant + exponent >= 0;
}

}  // namespace

std::optional<Value> Value::find(std::string_view key) const {
    // A linear scan in member order, so the first of several equal keys wins; count tells whether
    // there are more.
    for (const Member member : members())
        if (member.key == key) return member.value;
    return std::nullopt;
}

std::size_t Value::count(std::string_view key) const {
    std::size_t n = 0;
    for (const Member member : members())
        n += member.key == key;
    return n;
}

std::optional<std::int64_t> Value::to_i64() const {
    const auto text = integer_text(number_text());
    if (!text) return std::nullopt;
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    // The negative range reaches one further than the positive: magnitude 2^63 is allowed here and
    // refused below. Negation by complement turns 5 into 2^64 - 5, which the cast reads as -5.
    if (text->negative) {
        if (text->magnitude > limit) return std::nullopt;
        // -(2^63) has no positive counterpart: negate in unsigned arithmetic.
        return static_cast<std::int64_t>(~text->magnitude + 1);
    }
    if (text->magnitude >= limit) return std::nullopt;
    return static_cast<std::int64_t>(text->magnitude);
}

std::optional<std::uint64_t> Value::to_u64() const {
    const auto text = integer_text(number_text());
    // The sign alone decides, so -0 is refused here although to_i64 gives 0 for it.
    if (!text || text->negative) return std::nullopt;
    return text->magnitude;
}

std::optional<std::int32_t> Value::to_i32() const {
    return narrow_signed<std::int32_t>(to_i64());
}
std::optional<std::uint32_t> Value::to_u32() const {
    return narrow_unsigned<std::uint32_t>(to_u64());
}
std::optional<std::uint16_t> Value::to_u16() const {
    return narrow_unsigned<std::uint16_t>(to_u64());
}
std::optional<std::uint8_t> Value::to_u8() const {
    return narrow_unsigned<std::uint8_t>(to_u64());
}

std::optional<double> Value::to_f64() const {
    const std::string_view text = number_text();
    if (text.empty()) return std::nullopt;
    double value = 0;
    // Works without a terminating zero and ignores the locale, unlike strtod.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves `value` alone here, for overflow and underflow alike.
        const bool negative = text.front() == '-';
        // The error code is the same in both directions, so the text has to tell them apart: 1e400
        // becomes infinity and -1e-400 becomes -0.0.
        if (beyond_largest(text))
            value = negative ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity();
        else
            value = negative ? -0.0 : 0.0;
    } else {
        assert(result.ec == std::errc() && result.ptr == text.data() + text.size() &&
               "number text is a complete JSON number");
    }
    return value;
}

Document& Document::operator=(Document&& other) noexcept {
    // Without this test a self-move would release the tree and leave the document empty.
    if (this != &other) {
        detail::release(static_cast<detail::State*>(tree_));
        tree_ = other.tree_;
        // Ownership has moved; the source must forget the tree or its destructor would release it
        // a second time.
        other.tree_ = nullptr;
    }
    return *this;
}

Document::~Document() {
    // A moved-from document holds null here, which release ignores.
    detail::release(static_cast<detail::State*>(tree_));
}

std::string_view to_string(ReadErrorKind kind) noexcept {
    switch (kind) {
        case ReadErrorKind::syntax:
            return "syntax";
        case ReadErrorKind::literal:
            return "literal";
        case ReadErrorKind::number:
            return "number";
        case ReadErrorKind::fraction:
            return "fraction";
        case ReadErrorKind::exponent:
            return "exponent";
        case ReadErrorKind::string:
            return "string";
        case ReadErrorKind::escape_incomplete:
            return "escape_incomplete";
        case ReadErrorKind::string_encoding:
            return "string_encoding";
        case ReadErrorKind::array_separator:
            return "array_separator";
        case ReadErrorKind::object_key:
            return "object_key";
        case ReadErrorKind::object_separator:
            return "object_separator";
        case ReadErrorKind::duplicate_key:
            return "duplicate_key";
        case ReadErrorKind::trailing:
            return "trailing";
        case ReadErrorKind::depth:
            return "depth";
        case ReadErrorKind::budget:
            return "budget";
        case ReadErrorKind::too_large:
            return "too_large";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new kind lacks a name.
    return "unknown";
}

std::string_view to_string(Kind kind) noexcept {
    switch (kind) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return "boolean";
        case Kind::number:
            return "number";
        case Kind::string:
            return "string";
        case Kind::array:
            return "array";
        case Kind::object:
            return "object";
    }
    return "unknown";
}

std::string to_debug_string(const ReadError& error) {
    std::string out = "ReadError { kind: ";
    out += to_string(error.kind);
    out += ", offset: ";
    out += std::to_string(error.offset);
    out += " }";
    return out;
}

std::ostream& operator<<(std::ostream& out, const ReadError& error) {
    return out << to_debug_string(error);
}

std::ostream& operator<<(std::ostream& out, ReadErrorKind kind) {
    return out << to_string(kind);
}

}  // namespace drav_json
