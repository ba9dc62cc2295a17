#pragma once
// Readers of the two admission passes. The first pass (module arena) speaks of "runtime arena ..."
// and builds nothing; the second (module prepared::tables) reads typed values with the shorter
// "runtime ..." texts. Both keep every number as its source text.

#include <array>
#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arena_data/error.h"
#include "drav_core/try.h"
#include "drav_json/json.h"

namespace arena_data {

using drav_json::Value;
using Status = std::expected<void, ArenaError>;
template <class T>
using Expected = std::expected<T, ArenaError>;

constexpr ArenaError invalid(std::string_view message) {
    return {ArenaErrorKind::ValidationFailed, message};
}
constexpr ArenaError allocation_failed(std::string_view message) {
    return {ArenaErrorKind::AllocationFailed, message};
}

// Memory for a table is reserved once at its known size; running out is reported, not fatal.
template <class T>
bool try_reserve(std::vector<T>& items, std::size_t count) noexcept {
    try {
        items.reserve(count);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// The value under `key` when `object` is an object holding it.
inline std::optional<Value> member(Value object, std::string_view key) {
    return object.find(key);
}

namespace arena {

Expected<Value> required_array(Value object, std::string_view key);
// Absent and null give nothing.
Expected<std::optional<Value>> optional_array(Value object, std::string_view key);
Expected<Value> required_object(Value object, std::string_view key);
Expected<std::string_view> required_string(Value object, std::string_view key);
// 64 characters 0-9, a-f, first two characters first; nothing for any other text.
std::optional<std::array<std::uint8_t, 32>> decode_sha256(std::string_view text) noexcept;
// Rows are objects whose `index` counts 0, 1, 2 ...; `message` names the table.
Status validate_index_table(Value rows, std::string_view message);

// "runtime arena nonnegative integer field is missing or invalid"
Expected<std::uint64_t> required_nonnegative(Value object, std::string_view key);
// As above, then "runtime arena positive integer field is invalid" for 0.
Expected<std::uint64_t> required_positive(Value object, std::string_view key);
// "runtime arena integer field is missing or invalid"
Expected<std::int64_t> required_integer(Value object, std::string_view key);

}  // namespace arena

namespace prepared::tables {

Expected<Value> required_object(Value object, std::string_view key);
Expected<std::string> required_string(Value object, std::string_view key);
Expected<Value> required_array(Value object, std::string_view key);
Expected<std::optional<Value>> optional_array(Value object, std::string_view key);
Expected<std::optional<std::string>> optional_string(Value object, std::string_view key);
Expected<bool> required_bool(Value object, std::string_view key);
Expected<std::optional<bool>> optional_bool(Value object, std::string_view key);
Expected<std::int32_t> required_i32(Value object, std::string_view key);
Expected<std::optional<std::int32_t>> optional_i32(Value object, std::string_view key);
Expected<std::int64_t> required_i64(Value object, std::string_view key);
Expected<std::optional<std::int64_t>> optional_i64(Value object, std::string_view key);
Expected<std::uint32_t> required_u32(Value object, std::string_view key);
Expected<std::optional<std::uint32_t>> optional_u32(Value object, std::string_view key);
Expected<std::array<std::int32_t, 3>> required_i32_vector3(Value object, std::string_view key);

// Typed arrays over the elements of a JSON array, reserved at their exact length.
Expected<std::vector<std::int16_t>> prepare_i16_array(Value array);
Expected<std::vector<std::int32_t>> prepare_i32_array(Value array);
Expected<std::vector<std::uint32_t>> prepare_u32_array(Value array);
// Unsigned 64-bit words; a negative integer stands for its two's-complement pattern.
Expected<std::vector<std::uint64_t>> prepare_word_plane(Value array);

}  // namespace prepared::tables
}  // namespace arena_data
