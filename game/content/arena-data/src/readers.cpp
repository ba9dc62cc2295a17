/*
 * Turns members of JSON objects into checked values, with one set of readers for each pass. Both
 * look the member up, test its type or range and return a validation error instead of throwing.
 * The arena set hands back views and wide integers for checking, while the prepared::tables set
 * copies text and narrows numbers to the width in which they are stored. Optional readers treat an
 * absent member and null alike, as success without a value, but still refuse a present value of
 * the wrong type. The array builders share one template that reserves, converts and stops at the
 * first bad element.
 */
#include "readers.h"
#include "drav_core/hex.h"

namespace arena_data {

namespace arena {

// A missing key and a value of another type give the same error, and the message does not name the
// key.
Expected<Value> required_array(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || !value->is_array())
        return std::unexpected(invalid("runtime arena array field is missing or invalid"));
    return *value;
}

// The result has two layers: the outer one carries an error, the inner one tells whether the array
// was there. Callers must test both, since success does not mean there is an array.
Expected<std::optional<Value>> optional_array(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || value->is_null()) return std::optional<Value>();
    if (!value->is_array())
        return std::unexpected(invalid("runtime arena optional array field is invalid"));
    return std::optional<Value>(*value);
}

Expected<Value> required_object(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || !value->is_object())
        return std::unexpected(invalid("runtime arena object field is missing or invalid"));
    return *value;
}

// Returns a view and makes no copy, so the text behind it must stay alive while the result is
// used. An empty string is accepted, and callers that need text test for it themselves.
Expected<std::string_view> required_string(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || !value->is_string())
        return std::unexpected(invalid("runtime arena string field is missing or invalid"));
    return value->string();
}

std::optional<std::array<std::uint8_t, 32>> decode_sha256(std::string_view text) noexcept {
    return drav_core::hex::decode<32>(text);
}

// One comparison with the running position catches gaps, duplicates and wrong order alike: indices
// 0, 1, 3 fail at the third row, where 2 is expected, and 0, 1, 1 fail there too. An empty table
// passes.
Status validate_index_table(Value rows, std::string_view message) {
    std::uint64_t position = 0;
    for (const Value row : rows.elements()) {
        if (!row.is_object())
            return std::unexpected(invalid("runtime indexed table entry must be an object"));
        // A missing or malformed index keeps the reader's own error, and the caller's message is
        // used only when the number is out of sequence.
        const auto index = required_nonnegative(row, "index");
        if (!index) return std::unexpected(index.error());
        if (*index != position) return std::unexpected(invalid(message));
        ++position;
    }
    return {};
}

// Anything that cannot be read as an unsigned 64-bit integer ends in the same error, whether the
// key is missing, the value is no number or it is negative.
Expected<std::uint64_t> required_nonnegative(Value object, std::string_view key) {
    const auto value = member(object, key);
    const auto number = value ? value->to_u64() : std::nullopt;
    if (!number)
        return std::unexpected(
            invalid("runtime arena nonnegative integer field is missing or invalid"));
    return *number;
}

// A failed read skips the zero test and is passed on by the last line, so only an actual 0 gets
// the message about positive integers.
Expected<std::uint64_t> required_positive(Value object, std::string_view key) {
    const auto number = required_nonnegative(object, key);
    if (number && *number == 0)
        return std::unexpected(invalid("runtime arena positive integer field is invalid"));
    return number;
}

Expected<std::int64_t> required_integer(Value object, std::string_view key) {
    const auto value = member(object, key);
    const auto number = value ? value->to_i64() : std::nullopt;
    if (!number)
        return std::unexpected(invalid("runtime arena integer field is missing or invalid"));
    return *number;
}

}  // namespace arena

namespace prepared::tables {

// Same test as the reader of this name in arena, with the second pass's own message. Code inside
// prepared::tables reaches this one by the plain name, so the namespace decides which text is
// reported.
Expected<Value> required_object(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || !value->is_object())
        return std::unexpected(invalid("runtime object field is missing or invalid"));
    return *value;
}

// Makes an owned copy, unlike the arena version, so the prepared tables do not depend on the
// document's text staying in memory.
Expected<std::string> required_string(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || !value->is_string())
        return std::unexpected(invalid("runtime string field is missing or invalid"));
    return std::string(value->string());
}

Expected<Value> required_array(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || !value->is_array())
        return std::unexpected(invalid("runtime array field is missing or invalid"));
    return *value;
}

Expected<std::optional<Value>> optional_array(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || value->is_null()) return std::optional<Value>();
    if (!value->is_array())
        return std::unexpected(invalid("runtime optional array field is invalid"));
    return std::optional<Value>(*value);
}

// An empty string counts as present and is returned as such, distinct from an absent or null
// member.
Expected<std::optional<std::string>> optional_string(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || value->is_null()) return std::optional<std::string>();
    if (!value->is_string())
        return std::unexpected(invalid("runtime optional string field is invalid"));
    return std::optional<std::string>(std::string(value->string()));
}

Expected<bool> required_bool(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || !value->is_bool())
        return std::unexpected(invalid("runtime boolean field is missing or invalid"));
    return value->as_bool();
}

// Three outcomes stay apart: no value, false and true. Testing the inner optional alone tells only
// whether the member was given.
Expected<std::optional<bool>> optional_bool(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || value->is_null()) return std::optional<bool>();
    if (!value->is_bool())
        return std::unexpected(invalid("runtime optional boolean field is invalid"));
    return std::optional<bool>(value->as_bool());
}

// The range message also covers a missing key and a value that is no integer, because all of these
// end in the same empty number.
Expected<std::int32_t> required_i32(Value object, std::string_view key) {
    const auto value = member(object, key);
    const auto number = value ? value->to_i32() : std::nullopt;
    if (!number) return std::unexpected(invalid("runtime integer exceeds i32"));
    return *number;
}

Expected<std::optional<std::int32_t>> optional_i32(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || value->is_null()) return std::optional<std::int32_t>();
    const auto number = value->to_i32();
    if (!number) return std::unexpected(invalid("runtime optional integer exceeds i32"));
    return std::optional<std::int32_t>(*number);
}

Expected<std::int64_t> required_i64(Value object, std::string_view key) {
    const auto value = member(object, key);
    const auto number = value ? value->to_i64() : std::nullopt;
    if (!number) return std::unexpected(invalid("runtime integer field is missing or invalid"));
    return *number;
}

Expected<std::optional<std::int64_t>> optional_i64(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || value->is_null()) return std::optional<std::int64_t>();
    const auto number = value->to_i64();
    if (!number) return std::unexpected(invalid("runtime optional integer exceeds i64"));
    return std::optional<std::int64_t>(*number);
}

// Accepts 0 to 4294967295. A larger number can pass the 64-bit readers of the first pass and then
// be refused here.
Expected<std::uint32_t> required_u32(Value object, std::string_view key) {
    const auto value = member(object, key);
    const auto number = value ? value->to_u32() : std::nullopt;
    if (!number) return std::unexpected(invalid("runtime nonnegative integer exceeds u32"));
    return *number;
}

Expected<std::optional<std::uint32_t>> optional_u32(Value object, std::string_view key) {
    const auto value = member(object, key);
    if (!value || value->is_null()) return std::optional<std::uint32_t>();
    const auto number = value->to_u32();
    if (!number)
        return std::unexpected(invalid("runtime optional nonnegative integer exceeds u32"));
    return std::optional<std::uint32_t>(*number);
}

// Reads exactly three integers and keeps their order. An error from the array read is passed on
// unchanged.
Expected<std::array<std::int32_t, 3>> required_i32_vector3(Value object, std::string_view key) {
    const auto array = required_array(object, key);
    if (!array) return std::unexpected(array.error());
    // This has to come before the loop, which writes through a growing subscript without a bound:
    // a fourth element would land outside the array.
    if (array->size() != 3)
        return std::unexpected(invalid("runtime practical-light vector must contain three values"));
    std::array<std::int32_t, 3> result{};
    std::size_t i = 0;
    for (const Value element : array->elements()) {
        const auto number = element.to_i32();
        if (!number)
            return std::unexpected(invalid("runtime practical-light vector value must fit i32"));
        result[i++] = *number;
    }
    return result;
}

namespace {

// The caller supplies the conversion of one element, and an empty result from it fails the whole
// array, so no element is skipped or replaced by a default. T must be named at the call, as it
// cannot be deduced from the arguments.
template <class T, class Read>
Expected<std::vector<T>> typed_array(Value array, std::string_view range_message,
                                     std::string_view allocation_message, Read read) {
    std::vector<T> items;
    if (array.size() == 0) return items;
    // With the full length reserved, the push_back calls below never reallocate, so running out of
    // memory shows up here, where it becomes an error value.
    if (!try_reserve(items, array.size()))
        return std::unexpected(allocation_failed(allocation_message));
    for (const Value element : array.elements()) {
        const std::optional<T> number = read(element);
        if (!number) return std::unexpected(invalid(range_message));
        items.push_back(*number);
    }
    return items;
}

}  // namespace

Expected<std::vector<std::int16_t>> prepare_i16_array(Value array) {
    return typed_array<std::int16_t>(array, "runtime integer exceeds i16",
                                     "prepared i16 array allocation failed",
                                     [](Value v) -> std::optional<std::int16_t> {
                                         const auto n = v.to_i64();
                                         // The range is tested on the wide value before the cast.
                                         // 32767 passes and 32768 is refused, where a bare cast
                                         // would turn it into -32768.
                                         if (!n || *n < -32768 || *n > 32767) return std::nullopt;
                                         return static_cast<std::int16_t>(*n);
                                     });
}

Expected<std::vector<std::int32_t>> prepare_i32_array(Value array) {
    return typed_array<std::int32_t>(array, "runtime integer exceeds i32",
                                     "prepared i32 array allocation failed",
                                     [](Value v) { return v.to_i32(); });
}

// Builds the flat index lists that sockets and edges point into. Only the width is checked, not
// whether an entry exists in the table it refers to.
Expected<std::vector<std::uint32_t>> prepare_u32_array(Value array) {
    return typed_array<std::uint32_t>(array, "runtime integer exceeds u32",
                                      "prepared index allocation failed",
                                      [](Value v) { return v.to_u32(); });
}

Expected<std::vector<std::uint64_t>> prepare_word_plane(Value array) {
    return typed_array<std::uint64_t>(array, "runtime navigation word is invalid",
                                      "prepared navigation allocation failed",
                                      [](Value v) -> std::optional<std::uint64_t> {
                                          // Unsigned is tried first because words with the top bit
                                          // set, from 2^63 up, do not fit a signed 64-bit integer.
                                          if (const auto word = v.to_u64()) return *word;
                                          // Reached only when the unsigned read failed. The cast
                                          // is modulo 2^64, so -1 becomes a word with all 64 bits
                                          // set and -2 one with all but the lowest.
                                          if (const auto negative = v.to_i64())
                                              return static_cast<std::uint64_t>(*negative);
                                          return std::nullopt;
                                      });
}

}  // namespace prepared::tables
}  // namespace arena_data
