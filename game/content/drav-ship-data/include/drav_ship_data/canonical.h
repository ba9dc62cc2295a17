#pragma once
// The canonical form of a ship manifest and its artifact identity: the first 12 bytes of the
// SHA-256 of the canonical bytes, taken with the root's "artifactID" written as "".
//
// The strict parse is the project's JSON reader with duplicate keys refused and the reader's
// nesting bound; Parser and CanonicalValue are views over it, not a second grammar.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "drav_json/json.h"
#include "drav_ship_data/errors.h"

namespace drav_ship_data::canonical {

using ArtifactIdentity = std::array<std::uint8_t, 12>;

enum class CanonicalKind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// One value of a strict parse; valid while the Parser that produced it lives.
class CanonicalValue {
  public:
    explicit CanonicalValue(drav_json::Value value) : value_(value) {}

    CanonicalKind kind() const { return static_cast<CanonicalKind>(value_.kind()); }
    bool boolean() const { return value_.as_bool(); }
    // The number's source text, byte for byte.
    std::string_view number_text() const { return value_.number_text(); }
    // The decoded text of a string.
    std::string_view string() const { return value_.string(); }
    // Elements of an array or entries of an object, in document order.
    std::size_t size() const { return value_.size(); }
    // First entry of an object whose key is exactly `key`.
    std::optional<CanonicalValue> find(std::string_view key) const;

    const drav_json::Value& json() const { return value_; }

  private:
    drav_json::Value value_;
};

// Reads JSON values out of borrowed bytes from a position that only moves forward.
class Parser {
  public:
    explicit Parser(std::string_view bytes) : bytes_(bytes) {}

    // Skips blanks and reads one value; the parser owns the tree until the next read.
    std::expected<CanonicalValue, ShipDataError> value();
    // With the position on an opening quotation mark, reads one string and decodes it.
    std::expected<std::string, ShipDataError> string();

    std::size_t position() const { return position_; }
    // Skips blanks; true when nothing is left.
    bool at_end();

  private:
    std::string_view bytes_;
    std::size_t position_ = 0;
    std::optional<drav_json::Document> document_;
};

// The message of a strict parse failure.
ShipDataError parse_error(drav_json::ReadErrorKind kind) noexcept;

// Canonical key order: lower-cased UTF-8 bytes first, then the raw bytes; a proper prefix sorts
// first.
bool key_less(std::string_view left, std::string_view right) noexcept;
// The lower-case form the key order compares: each code point by its full lower-case mapping
// (U+0130 becomes two code points); bytes that are not UTF-8 stay as they are.
std::string lower_case(std::string_view text);

// Appends the value's canonical bytes: no blanks, keys in canonical order, '/' escaped.
void write_value(const CanonicalValue& value, std::string& out);
// Appends a string's canonical form, quotation marks included.
void write_string(std::string_view text, std::string& out);

// First half of the identity check: strict parse, trailing data, root object, the "artifactID"
// entry, then the digest of the canonical bytes with that entry blanked.
std::expected<ArtifactIdentity, ShipDataError> artifact_identity(std::string_view bytes);

// Second half: the declared 24 lower-case hexadecimal digits against the computed identity.
std::expected<void, ShipDataError> compare_declared_identity(std::string_view declared,
                                                             const ArtifactIdentity& computed);

}  // namespace drav_ship_data::canonical
