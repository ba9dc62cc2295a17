#pragma once
// The project's strict JSON reader (RFC 8259).
//
// parse() reads a whole byte sequence into a Document: a read-only tree whose number values keep
// their source text and whose object members stay in source order. The Document BORROWS the
// input: number texts, escape-free strings and every source_text() are views into the bytes
// given to parse(), so those bytes must outlive the Document and every Value taken from it.
// Strings with escapes are decoded into the Document's own storage.
//
// Storage comes in blocks from ReadOptions::memory, never one allocation per value; nothing else
// is allocated while parsing. A Document is immutable: any number of threads may read it.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

namespace drav_json {

// What happens when one object holds the same key twice (compared after decoding escapes).
enum class DuplicateKeys : std::uint8_t {
    keep_all,   // every member is kept, in source order
    last_wins,  // one member: the first one's position with the last one's value
    refuse,     // the repeated key fails the parse with ReadErrorKind::duplicate_key
};

struct ReadOptions {
    // The duplicate rule has no default: every caller decides.
    explicit ReadOptions(DuplicateKeys rule) : duplicates(rule) {}

    DuplicateKeys duplicates;
    // Arrays and objects nested deeper than this (1 to 127; the root is level 1) are refused.
    int max_depth = 127;
    // Every byte the Document takes comes from here, during the parse and for its lifetime.
    std::pmr::memory_resource* memory = std::pmr::new_delete_resource();
    // Upper bound on the bytes held from `memory` at any moment of the parse; exceeding it fails
    // the parse with ReadErrorKind::budget (so does `memory` throwing std::bad_alloc).
    // What a parse holds: 24 bytes per value (keys count as values), in blocks of up to 4096;
    // the decoded text of strings with escapes; 4 bytes per element of arrays holding arrays or
    // objects; and, under last_wins and refuse, a set of 8-byte entries kept at most three
    // quarters full (up to 32 bytes per key while it grows) for each open object of more than 8
    // keys. A document of N scalar values stays under 25 * N + 128 KiB.
    std::size_t max_storage_bytes = static_cast<std::size_t>(-1);
    // Zero every block before handing it back to `memory` (documents holding secrets).
    bool wipe_on_release = false;
};

// Failure classes, in the order the reader can meet them within one construct.
enum class ReadErrorKind : std::uint8_t {
    syntax,             // no value can start here (end of input, a ']' after ',', any other byte)
    literal,            // t, f or n not starting exactly true, false or null
    number,             // '-' or the integer part not followed by a digit
    fraction,           // '.' not followed by a digit
    exponent,           // 'e' or 'E' (and its sign) not followed by a digit
    string,             // a raw byte below 0x20 in a string, or no closing quote
    escape_incomplete,  // a backslash as the very last byte of the input
    string_encoding,    // an unknown or short escape, an unpaired surrogate, ill-formed UTF-8
    array_separator,    // neither ',' nor ']' after an element
    object_key,         // no '"' where a key must start
    object_separator,   // no ':' after a key, or neither ',' nor '}' after a member
    duplicate_key,      // DuplicateKeys::refuse and a key already in the object
    trailing,           // anything but blanks after the value
    depth,              // an array or object deeper than ReadOptions::max_depth
    budget,             // ReadOptions::max_storage_bytes exceeded or `memory` exhausted
    too_large,          // input of 2^32 bytes or more
};

// `offset` is the byte index where the reader stopped: the first byte that cannot continue the
// construct being read, or the input's length when the input ended first. Constructs judged as
// a whole are reported at their start: duplicate_key at the repeated key's opening quote,
// string_encoding at the backslash of the faulty escape (the high half of an unpaired surrogate
// pair) or the first byte of the ill-formed UTF-8 sequence, escape_incomplete at its backslash,
// depth at the refused '[' or '{', budget at the value being stored, too_large at 0.
struct ReadError {
    ReadErrorKind kind;
    std::size_t offset;

    friend bool operator==(const ReadError&, const ReadError&) = default;
};

std::string_view to_string(ReadErrorKind kind) noexcept;
// Debug form: ReadError { kind: depth, offset: 130 }
std::string to_debug_string(const ReadError& error);
std::ostream& operator<<(std::ostream& out, const ReadError& error);
std::ostream& operator<<(std::ostream& out, ReadErrorKind kind);

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

std::string_view to_string(Kind kind) noexcept;

namespace detail {

// One value of the tree, in pre-order: a container's descendants follow it directly, so its
// first child is the next node and `a` (one past its last descendant) is its next sibling.
struct Node {
    std::uint32_t head;   // kind in bits 0-2, flags above
    std::uint32_t start;  // source text [start, end) in the input
    std::uint32_t end;
    std::uint32_t a;  // container: subtree end; string: decoded length
    std::uint32_t b;  // container: child count; key: index of the value that replaces its own
    std::uint32_t c;  // escaped string: decoded text, array of containers: child table (slots)
};

inline constexpr std::uint32_t kind_mask = 7;
inline constexpr std::uint32_t flag_true = 1u << 3;     // boolean true
inline constexpr std::uint32_t flag_escaped = 1u << 4;  // string text lives in a slot
inline constexpr std::uint32_t flag_hidden = 1u << 5;   // key merged into an earlier member
inline constexpr std::uint32_t flag_table = 1u << 6;    // array with a child index table

struct Tree {
    const char* input;
    Node* const* blocks;
    const void* const* slots;
    std::uint32_t shift;  // nodes per block: 1 << shift
    std::uint32_t node_count;

    const Node& node(std::uint32_t index) const {
        return blocks[index >> shift][index & ((1u << shift) - 1)];
    }
    std::uint32_t next(std::uint32_t index) const {
        const Node& n = node(index);
        return (n.head & kind_mask) >= static_cast<std::uint32_t>(Kind::array) ? n.a : index + 1;
    }
};

}  // namespace detail

// A cheap handle on one value of a Document; valid while the Document (and its input) lives.
class Value {
  public:
    Value(const detail::Tree* tree, std::uint32_t index) : tree_(tree), index_(index) {}

    Kind kind() const { return static_cast<Kind>(node().head & detail::kind_mask); }
    bool is_null() const { return kind() == Kind::null; }
    bool is_bool() const { return kind() == Kind::boolean; }
    bool is_number() const { return kind() == Kind::number; }
    bool is_string() const { return kind() == Kind::string; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_object() const { return kind() == Kind::object; }

    // false for anything but true.
    bool as_bool() const { return (node().head & detail::flag_true) != 0; }
    // Decoded UTF-8 (may hold U+0000); empty for a value that is not a string.
    std::string_view string() const;
    // The number's exact source text; empty for a value that is not a number.
    std::string_view number_text() const {
        return is_number() ? source_text() : std::string_view();
    }
    // The exact bytes of this value in the input.
    std::string_view source_text() const {
        const detail::Node& n = node();
        return {tree_->input + n.start, n.end - n.start};
    }

    // Elements of an array or members of an object; 0 for any other value.
    std::size_t size() const { return kind() >= Kind::array ? node().b : 0; }
    // The element at `index` of an array; constant time.
    Value operator[](std::size_t index) const;

    class ElementIterator;
    class MemberIterator;
    template <class It>
    struct Range {
        It first, last;
        It begin() const { return first; }
        It end() const { return last; }
    };
    // Elements of an array in order (empty for any other value).
    Range<ElementIterator> elements() const;
    // Members of an object in stored order (empty for any other value).
    Range<MemberIterator> members() const;

    // First member with this key (exact decoded bytes), if any.
    std::optional<Value> find(std::string_view key) const;
    // Number of members with this key; above 1 only under DuplicateKeys::keep_all.
    std::size_t count(std::string_view key) const;

    // Integer readings of a number: decimal digits only ('-' allowed for the signed widths, -0
    // reads as 0), no fraction or exponent, within range; empty otherwise (also for non-numbers).
    std::optional<std::int64_t> to_i64() const;
    std::optional<std::int32_t> to_i32() const;
    std::optional<std::uint64_t> to_u64() const;
    std::optional<std::uint32_t> to_u32() const;
    std::optional<std::uint16_t> to_u16() const;
    std::optional<std::uint8_t> to_u8() const;
    // The nearest double, ties to even: beyond the range gives an infinity, below it a zero, both
    // with the number's sign. Empty only for a value that is not a number.
    std::optional<double> to_f64() const;

    const detail::Tree* tree() const { return tree_; }
    std::uint32_t index() const { return index_; }

  private:
    const detail::Node& node() const { return tree_->node(index_); }

    const detail::Tree* tree_;
    std::uint32_t index_;
};

class Value::ElementIterator {
  public:
    ElementIterator(const detail::Tree* tree, std::uint32_t index) : tree_(tree), index_(index) {}
    Value operator*() const { return Value(tree_, index_); }
    ElementIterator& operator++() {
        index_ = tree_->next(index_);
        return *this;
    }
    friend bool operator==(const ElementIterator& x, const ElementIterator& y) {
        return x.index_ == y.index_;
    }

  private:
    const detail::Tree* tree_;
    std::uint32_t index_;
};

struct Member {
    std::string_view key;  // decoded
    Value value;
};

class Value::MemberIterator {
  public:
    // `key` indexes a member's key node (or equals `end`).
    MemberIterator(const detail::Tree* tree, std::uint32_t key, std::uint32_t end)
        : tree_(tree), key_(key), end_(end) {
        skip_hidden();
    }
    Member operator*() const;
    MemberIterator& operator++() {
        key_ = tree_->next(key_ + 1);
        skip_hidden();
        return *this;
    }
    friend bool operator==(const MemberIterator& x, const MemberIterator& y) {
        return x.key_ == y.key_;
    }

  private:
    void skip_hidden() {
        while (key_ != end_ && (tree_->node(key_).head & detail::flag_hidden))
            key_ = tree_->next(key_ + 1);
    }

    const detail::Tree* tree_;
    std::uint32_t key_;
    std::uint32_t end_;
};

inline std::string_view Value::string() const {
    const detail::Node& n = node();
    if ((n.head & detail::kind_mask) != static_cast<std::uint32_t>(Kind::string)) return {};
    if (n.head & detail::flag_escaped) return {static_cast<const char*>(tree_->slots[n.c]), n.a};
    return {tree_->input + n.start + 1, n.a};
}

inline Value Value::operator[](std::size_t index) const {
    const detail::Node& n = node();
    assert(kind() == Kind::array && index < n.b && "array index within the array's size");
    if (n.head & detail::flag_table)
        return Value(tree_, static_cast<const std::uint32_t*>(tree_->slots[n.c])[index]);
    // Without a table every element is a single node.
    return Value(tree_, index_ + 1 + static_cast<std::uint32_t>(index));
}

inline Value::Range<Value::ElementIterator> Value::elements() const {
    if (!is_array()) return {{tree_, index_}, {tree_, index_}};
    return {{tree_, index_ + 1}, {tree_, node().a}};
}

inline Value::Range<Value::MemberIterator> Value::members() const {
    if (!is_object()) return {{tree_, index_, index_}, {tree_, index_, index_}};
    const std::uint32_t end = node().a;
    return {{tree_, index_ + 1, end}, {tree_, end, end}};
}

inline Member Value::MemberIterator::operator*() const {
    const detail::Node& key = tree_->node(key_);
    const Value key_value(tree_, key_);
    return {key_value.string(), Value(tree_, key.b != 0 ? key.b : key_ + 1)};
}

// Owns the tree's storage; move-only. Borrows the input given to parse() (see above).
class Document {
  public:
    Document(Document&& other) noexcept : tree_(other.tree_) { other.tree_ = nullptr; }
    Document& operator=(Document&& other) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    Value root() const { return Value(tree_, 0); }

  private:
    friend class Parser;
    explicit Document(detail::Tree* tree) : tree_(tree) {}
    detail::Tree* tree_;
};

std::expected<Document, ReadError> parse(std::string_view bytes, const ReadOptions& options);

}  // namespace drav_json
