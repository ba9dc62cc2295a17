#pragma once
// Reads one record (an object with a declared set of keys) out of a Document. Callers keep their
// own messages: a refusal says which rule failed and for which key, nothing more.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "drav_json/json.h"

namespace drav_json {

enum class Presence : std::uint8_t {
    required,   // must be present and not null
    optional,   // may be absent or null; in the array form its element must still be there
    defaulted,  // may be absent or null; in the array form trailing such elements may be left off
};

struct Field {
    std::string_view key;  // matched byte for byte
    Presence presence = Presence::required;
};

enum class UnknownKeys : std::uint8_t { refuse, skip };

// The array form lists the record's values in declared key order, one element per key.
enum class ArrayForm : std::uint8_t { refuse, accept };

enum class RecordFault : std::uint8_t {
    not_a_record,  // neither an object nor (when accepted) an array
    unknown_key,   // a key that is not declared, with UnknownKeys::refuse
    repeated_key,  // a declared key met a second time
    missing_key,   // a required key absent or null
    array_length,  // array form: more elements than keys, or too few to leave off the rest
};

struct RecordError {
    RecordFault fault;
    // Index of the declared field concerned, or no_field (not_a_record, unknown_key, and an
    // array longer than the declaration).
    std::size_t field;
    // The declared key, or the unknown key as the document spells it (decoded).
    std::string_view key;

    static constexpr std::size_t no_field = static_cast<std::size_t>(-1);
    friend bool operator==(const RecordError&, const RecordError&) = default;
};

std::string_view to_string(RecordFault fault) noexcept;
// Debug form: RecordError { fault: missing_key, field: 2, key: "bounds" }
std::string to_debug_string(const RecordError& error);
std::ostream& operator<<(std::ostream& out, const RecordError& error);

class RecordReader {
  public:
    static constexpr std::size_t max_fields = 64;

    // `fields` (at most max_fields, keys distinct) must outlive the reader.
    RecordReader(std::span<const Field> fields, UnknownKeys unknown, ArrayForm array_form);

    // Reads `record`; on success get() answers for each declared field.
    std::expected<void, RecordError> read(Value record);

    // The field's value, or nothing when it was absent or null.
    std::optional<Value> get(std::size_t field) const {
        if (field >= fields_.size() || values_[field] == 0) return std::nullopt;
        return Value(tree_, values_[field]);
    }
    // Whether the last record read was in the array form.
    bool array_form_used() const { return array_form_used_; }

  private:
    std::span<const Field> fields_;
    UnknownKeys unknown_;
    ArrayForm array_form_;
    bool array_form_used_ = false;
    const detail::Tree* tree_ = nullptr;
    std::uint32_t values_[max_fields] = {};  // node index; 0 for absent (0 is always the root)
};

}  // namespace drav_json
