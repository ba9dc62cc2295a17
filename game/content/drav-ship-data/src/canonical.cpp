/*
 * Derives a ship's artifact identity from its manifest bytes and compares it with the declared
 * one. The bytes are parsed, rewritten with sorted keys and a blank root "artifactID", and hashed
 * with SHA-256, of which the leading bytes are kept. Key order and escape style therefore feed the
 * hash, and changing either changes identities. Parser owns the document behind the values it
 * returns, and its next value() or string() call drops that document, so earlier values must be
 * used up first.
 */
#include "drav_ship_data/canonical.h"
#include "drav_core/hex.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "drav_core/sha256.h"
#include "drav_core/utf8.h"
#include "drav_core/utf8_case.h"
#include "drav_json/writer.h"

namespace drav_ship_data::canonical {

namespace {

unsigned char ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// The bytes of a key's lower-case form, one at a time, without building it.
class LowerBytes {
  public:
    explicit LowerBytes(std::string_view text) : text_(text) {}

    // False at the end.
    bool next(unsigned char& out) {
        // Equal counters mean no buffered bytes are left, which is also the starting state; only
        // then is more text read.
        if (at_ == length_) {
            if (position_ == text_.size()) return false;
            const auto first = static_cast<unsigned char>(text_[position_]);
            if (first < 0x80) {
                // ASCII bypasses the buffer, so at_ and length_ stay equal and the next call reads
                // the text again.
                ++position_;
                out = first >= 'A' && first <= 'Z' ? static_cast<unsigned char>(first + 32) : first;
                return true;
            }
            const auto decoded = drav_core::utf8::decode_next(text_.substr(position_));
            if (!decoded) {
                // Parsed keys are valid UTF-8; anything else stays as it is.
                ++position_;
                out = first;
                return true;
            }
            const std::string_view mapped = drav_core::utf8::lower_mapping(decoded->scalar);
            // An empty mapping means the code point has no other lower-case form, so its own bytes
            // are passed on.
            const std::string_view bytes =
                mapped.empty() ? text_.substr(position_, decoded->length) : mapped;
            std::copy_n(bytes.data(), bytes.size(), buffer_);
            length_ = static_cast<std::uint8_t>(bytes.size());
            // Advances by the length read, not the length written, because a mapping may be longer
            // or shorter than its source.
            position_ += decoded->length;
            at_ = 0;
        }
        // Hands out the buffer over several calls: if C3 89 maps to C3 A9, this call returns C3
        // and the next one A9.
        out = buffer_[at_++];
        return true;
    }

  private:
    std::string_view text_;
    std::size_t position_ = 0;
    // Room for one UTF-8 code point, which takes at most four bytes; a mapping must fit as well.
    unsigned char buffer_[4] = {};
    std::uint8_t length_ = 0;
    std::uint8_t at_ = 0;
};

// Bytes compared as unsigned, a proper prefix first.
int compare_lower(std::string_view left, std::string_view right) {
    // Keys are mostly ASCII: compare byte by byte until the first non-ASCII byte. Every byte
    // before it was a whole code point on both sides, so the streams below start aligned.
    const std::size_t common = std::min(left.size(), right.size());
    std::size_t i = 0;
    for (; i < common; ++i) {
        const auto x = static_cast<unsigned char>(left[i]);
        const auto y = static_cast<unsigned char>(right[i]);
        // One non-ASCII side is enough to leave the fast path, since such a code point may lower
        // to an ASCII letter.
        if ((x | y) & 0x80) break;
        const unsigned char lx = ascii_lower(x);
        const unsigned char ly = ascii_lower(y);
        // "Zeta" sorts after "alpha" here, as z (122) is above a (97), although raw Z (90) is
        // below it.
        if (lx != ly) return lx < ly ? -1 : 1;
    }
    // The shared part is equal and all ASCII, so length decides: "node" comes before "nodeID".
    if (i == common) return left.size() < right.size() ? -1 : left.size() > right.size() ? 1 : 0;
    LowerBytes a(left.substr(i));
    LowerBytes b(right.substr(i));
    for (;;) {
        unsigned char x = 0;
        unsigned char y = 0;
        const bool more_a = a.next(x);
        const bool more_b = b.next(y);
        // A stream that ends first is a prefix of the other and sorts first; both ending together
        // means equal.
        if (!more_a || !more_b) return more_a ? 1 : more_b ? -1 : 0;
        if (x != y) return x < y ? -1 : 1;
    }
}

// Exactly the four JSON whitespace characters; isspace would also accept vertical tab and form
// feed.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

ShipDataError parse_error(drav_json::ReadErrorKind kind) noexcept {
    using drav_json::ReadErrorKind;
    switch (kind) {
        case ReadErrorKind::syntax:
            return errors::json_syntax;
        case ReadErrorKind::literal:
            return errors::json_literal;
        case ReadErrorKind::number:
            return errors::json_number;
        case ReadErrorKind::fraction:
            return errors::json_fraction;
        case ReadErrorKind::exponent:
            return errors::json_exponent;
        case ReadErrorKind::string:
            return errors::json_string;
        case ReadErrorKind::escape_incomplete:
            return errors::json_escape_incomplete;
        case ReadErrorKind::string_encoding:
            return errors::json_string_encoding;
        case ReadErrorKind::array_separator:
            return errors::json_array_separator;
        case ReadErrorKind::object_key:
            return errors::json_object_key;
        case ReadErrorKind::object_separator:
            return errors::json_object_separator;
        case ReadErrorKind::duplicate_key:
            return errors::json_duplicate_key;
        case ReadErrorKind::trailing:
            return errors::trailing_data;
        // The nesting bound stands in for the recursion limit the grammar lacks. Storage and
        // input-size failures cannot occur on admitted sizes without a storage budget.
        case ReadErrorKind::depth:
        case ReadErrorKind::budget:
        case ReadErrorKind::too_large:
            return errors::json_syntax;
    }
    // Reached only by a value that matches none of the cases.
    return errors::json_syntax;
}

std::optional<CanonicalValue> CanonicalValue::find(std::string_view key) const {
    const auto found = value_.find(key);
    if (!found) return std::nullopt;
    return CanonicalValue(*found);
}

// Not a mere query: it moves position_ past blanks, and value() calls it for that effect alone.
bool Parser::at_end() {
    while (position_ < bytes_.size() && is_blank(bytes_[position_]))
        ++position_;
    return position_ == bytes_.size();
}

std::expected<CanonicalValue, ShipDataError> Parser::value() {
    // Happens before parsing, so values from an earlier call lose their document even when this
    // call fails.
    document_.reset();
    at_end();
    // With duplicates refused, no object holds two equal keys whose order the canonical form would
    // have to settle.
    const drav_json::ReadOptions options(drav_json::DuplicateKeys::refuse);
    std::string_view rest = bytes_.substr(position_);
    auto parsed = drav_json::parse(rest, options);
    // The first attempt covers all remaining bytes. For two values in a row, such as {} {}, it
    // reports trailing data, and the second attempt reads only the bytes before that offset.
    if (!parsed && parsed.error().kind == drav_json::ReadErrorKind::trailing) {
        // The value ended before the bytes did: read exactly the value, leaving the rest to the
        // caller.
        rest = rest.substr(0, parsed.error().offset);
        parsed = drav_json::parse(rest, options);
        assert(parsed && "the bytes before trailing data hold a whole value");
    }
    if (!parsed) return std::unexpected(parse_error(parsed.error().kind));
    document_.emplace(std::move(*parsed));
    // Just after the value; blanks after it are the caller's to skip.
    const std::string_view read = document_->root().source_text();
    // source_text points into the parsed input, so the difference is the value's offset from
    // position_. With position_ at 4 and "ab" in quotes right there, the result is 4 + 0 + 4 = 8.
    position_ += static_cast<std::size_t>(read.data() - rest.data()) + read.size();
    return CanonicalValue(document_->root());
}

std::expected<std::string, ShipDataError> Parser::string() {
    // Tested before value(), which would skip blanks and accept any kind of value; a blank before
    // the quote is thus a syntax error here.
    if (position_ >= bytes_.size() || bytes_[position_] != '"')
        return std::unexpected(errors::json_syntax);
    auto read = value();
    if (!read) return std::unexpected(read.error());
    // Copied out before the reset below releases the document the text is read from.
    std::string text(read->string());
    document_.reset();
    return text;
}

std::string lower_case(std::string_view text) {
    std::string out;
    // Only an estimate, as mappings can change the length.
    out.reserve(text.size());
    LowerBytes bytes(text);
    unsigned char c = 0;
    while (bytes.next(c))
        out.push_back(static_cast<char>(c));
    return out;
}

// The raw bytes break ties, so only identical keys are equivalent: "ID" and "id" match in lower
// case, then I (73) puts "ID" ahead of i (105).
bool key_less(std::string_view left, std::string_view right) noexcept {
    const int lower = compare_lower(left, right);
    if (lower != 0) return lower < 0;
    return left.compare(right) < 0;
}

void write_value(const CanonicalValue& value, std::string& out) {
    drav_json::Writer writer(out, drav_json::EscapeStyle::solidus);
    // The call stays outside the assert, so the value is still written when NDEBUG removes the
    // check.
    [[maybe_unused]] const auto written = drav_json::write_value(value.json(), writer, &key_less);
    assert(written && "a parsed tree nests no deeper than the writer accepts");
}

void write_string(std::string_view text, std::string& out) {
    drav_json::Writer writer(out, drav_json::EscapeStyle::solidus);
    [[maybe_unused]] const bool written = writer.string(text);
    assert(written && "decoded strings are valid UTF-8");
}

// The checks run in a fixed order, and the first failure is the one reported: parsing, trailing
// data, root kind, then presence and type of "artifactID".
std::expected<ArtifactIdentity, ShipDataError> artifact_identity(std::string_view bytes) {
    std::string canonical;
    {
        // The entries below refer to this parser's document, so it must live until the root is
        // written; the canonical text outlives both.
        Parser parser(bytes);
        const auto root = parser.value();
        if (!root) return std::unexpected(root.error());
        // value() stops after the first value, so leftover text is noticed only here; trailing
        // blanks are allowed.
        if (!parser.at_end()) return std::unexpected(errors::trailing_data);
        if (root->kind() != CanonicalKind::Object) return std::unexpected(errors::root_not_object);
        const auto declared = root->find("artifactID");
        if (!declared) return std::unexpected(errors::identity_missing);
        if (declared->kind() != CanonicalKind::String)
            return std::unexpected(errors::identity_not_string);

        // The root is written here so that its identity entry can stand as ""; everything
        // below the root goes through the shared writer.
        canonical.reserve(bytes.size());
        drav_json::Writer writer(canonical, drav_json::EscapeStyle::solidus);
        struct Entry {
            std::string_view key;
            drav_json::Value value;
        };
        std::vector<Entry> entries;
        entries.reserve(root->size());
        for (const drav_json::Member m : root->json().members())
            entries.push_back({m.key, m.value});
        // Makes the identity independent of member order: b, A and A, b are both written as A, b.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return key_less(a.key, b.key); });
        writer.begin_object();
        for (const Entry& e : entries) {
            writer.key(e.key);
            // Matching by index blanks just the entry found above. Its key is still written, and a
            // nested "artifactID" is hashed with its real value.
            if (e.value.index() == declared->json().index()) {
                writer.string("");
            } else {
                [[maybe_unused]] const auto written =
                    drav_json::write_value(e.value, writer, &key_less);
                assert(written && "a parsed tree nests no deeper than the writer accepts");
            }
        }
        writer.end_object();
    }
    const auto digest = drav_core::sha256::digest(canonical);
    ArtifactIdentity identity{};
    // Keeps the first 12 of the digest's 32 bytes.
    std::copy_n(digest.begin(), identity.size(), identity.begin());
    return identity;
}

std::expected<void, ShipDataError> compare_declared_identity(std::string_view declared,
                                                             const ArtifactIdentity& computed) {
    ArtifactIdentity bytes{};
    // Decoding comes first, as bytes holds nothing to compare until it succeeds. Unreadable digits
    // and a differing hash give the same error.
    if (!drav_core::hex::decode_into(declared, bytes) || bytes != computed)
        return std::unexpected(errors::identity_mismatch);
    return {};
}

}  // namespace drav_ship_data::canonical
