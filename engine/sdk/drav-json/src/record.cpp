/*
 * Binds one JSON value to a fixed list of declared fields, by key for an object or by position for
 * an array when that form is accepted. The constructor fixes the fields and both policies; a read
 * then starts from scratch and fills values_ with node indices, where 0 stands for a key that was
 * absent or null. The first fault ends the read and comes back as a RecordError, which the
 * functions at the end turn into text.
 */
#include "drav_json/record.h"

#include <cassert>
#include <ostream>

namespace drav_json {

RecordReader::RecordReader(std::span<const Field> fields, UnknownKeys unknown, ArrayForm array_form)
    : fields_(fields), unknown_(unknown), array_form_(array_form) {
    assert(fields.size() <= max_fields && "record declares at most max_fields keys");
    // Where asserts are compiled out, surplus fields are dropped instead, so no field index
    // reaches max_fields; their keys then count as unknown.
    if (fields_.size() > max_fields) fields_ = fields_.first(max_fields);
}

std::expected<void, RecordError> RecordReader::read(Value record) {
    const std::size_t n = fields_.size();
    for (std::size_t i = 0; i < n; ++i)
        values_[i] = 0;
    tree_ = record.tree();
    array_form_used_ = false;
    auto keep = [&](std::size_t field, Value value) {
        // An explicit null is stored like an absent key, so a required key holding null ends as
        // missing_key in the last loop.
        values_[field] = value.is_null() ? 0 : value.index();
    };

    if (record.is_object()) {
        std::uint64_t seen = 0;
        for (const Member member : record.members()) {
            std::size_t field = 0;
            while (field < n && fields_[field].key != member.key)
                ++field;
            if (field == n) {
                if (unknown_ == UnknownKeys::refuse)
                    return std::unexpected(
                        RecordError{RecordFault::unknown_key, RecordError::no_field, member.key});
                continue;
            }
            // One bit per declared field, so field must stay below 64. A second key for field 3
            // finds the value 8 already set in seen.
            const std::uint64_t bit = std::uint64_t{1} << field;
            if (seen & bit)
                return std::unexpected(
                    RecordError{RecordFault::repeated_key, field, fields_[field].key});
            seen |= bit;
            keep(field, member.value);
        }
    } else if (record.is_array() && array_form_ == ArrayForm::accept) {
        array_form_used_ = true;
        const std::size_t size = record.size();
        if (size > n)
            return std::unexpected(
                RecordError{RecordFault::array_length, RecordError::no_field, {}});
        for (std::size_t i = 0; i < size; ++i)
            keep(i, record[i]);
        // A short array passes only if the fields it leaves out are defaulted: with four fields
        // and two elements, fields 2 and 3 must be, and the error names the first that is not.
        for (std::size_t i = size; i < n; ++i)
            if (fields_[i].presence != Presence::defaulted)
                return std::unexpected(RecordError{RecordFault::array_length, i, fields_[i].key});
    } else {
        return std::unexpected(RecordError{RecordFault::not_a_record, RecordError::no_field, {}});
    }

    for (std::size_t i = 0; i < n; ++i)
        if (fields_[i].presence == Presence::required && values_[i] == 0)
            return std::unexpected(RecordError{RecordFault::missing_key, i, fields_[i].key});
    return {};
}

std::string_view to_string(RecordFault fault) noexcept {
    switch (fault) {
        case RecordFault::not_a_record:
            return "not_a_record";
        case RecordFault::unknown_key:
            return "unknown_key";
        case RecordFault::repeated_key:
            return "repeated_key";
        case RecordFault::missing_key:
            return "missing_key";
        case RecordFault::array_length:
            return "array_length";
    }
    return "unknown";
}

std::string to_debug_string(const RecordError& error) {
    std::string out = "RecordError { fault: ";
    out += to_string(error.fault);
    out += ", field: ";
    out += error.field == RecordError::no_field ? std::string("none") : std::to_string(error.field);
    out += ", key: \"";
    out += error.key;
    out += "\" }";
    return out;
}

std::ostream& operator<<(std::ostream& out, const RecordError& error) {
    return out << to_debug_string(error);
}

}  // namespace drav_json
