/*
 * Appends JSON text to a caller's string, one token at a time, and can write out a whole parsed
 * tree. The writer tracks its depth, whether the current container is still empty, whether a key
 * waits for its value, and one bit per level telling object from array; commas and the order
 * checks follow from these. Inside an object each value must be preceded by key, and misuse of
 * this kind is caught by assertions only, while invalid text and excess depth are reported through
 * return values. write_value walks a tree with its own stack instead of recursion and puts the
 * writer back if the tree nests too deeply.
 */
#include "drav_json/writer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <ostream>
#include <vector>

#include "drav_core/hex.h"
#include "drav_core/utf8.h"

namespace drav_json {

namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// RFC 8259 number grammar over the whole text.
bool is_number_text(std::string_view t) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    if (i < n && t[i] == '-') ++i;
    if (i == n) return false;
    // A leading zero stands alone: for 01 the index stops at 1, neither a fraction nor an exponent
    // follows, and the final comparison with n fails.
    if (t[i] == '0') {
        ++i;
    } else if (t[i] >= '1' && t[i] <= '9') {
        while (i < n && is_ascii_digit(t[i]))
            ++i;
    } else {
        return false;
    }
    if (i < n && t[i] == '.') {
        // At least one digit must follow the point, so 1. is refused.
        if (++i == n || !is_ascii_digit(t[i])) return false;
        while (i < n && is_ascii_digit(t[i]))
            ++i;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        // The same holds for the exponent: 1e and 1e+ are refused.
        if (i == n || !is_ascii_digit(t[i])) return false;
        while (i < n && is_ascii_digit(t[i]))
            ++i;
    }
    return i == n;
}

}  // namespace

// write_value's view of a writer, to restore it after a refused tree.
struct WriterAccess {
    struct Saved {
        std::size_t size;
        int depth;
        bool first;
        bool after_key;
        std::uint64_t objects[2];
    };
    static Saved save(const Writer& w) {
        return {w.out_->size(), w.depth_, w.first_, w.after_key_, {w.objects_[0], w.objects_[1]}};
    }
    // Texts of a parsed Document are valid already: no second check.
    static void string(Writer& w, std::string_view text) {
        w.before_value();
        w.append_string(text);
    }
    static void key(Writer& w, std::string_view text) { w.put_key(text); }
    static void number(Writer& w, std::string_view text) {
        w.before_value();
        w.out_->append(text);
    }
    static void restore(Writer& w, const Saved& s) {
        // Output is only ever appended, so cutting back to the saved size removes exactly what was
        // written since.
        w.out_->resize(s.size);
        w.depth_ = s.depth;
        w.first_ = s.first;
        // Matters when the refused tree was the value of a member: its key is still in the output
        // and again waits for a value.
        w.after_key_ = s.after_key;
        w.objects_[0] = s.objects[0];
        w.objects_[1] = s.objects[1];
    }
};

void Writer::before_value() {
    // Bit (depth_ - 1) describes the innermost open container. At depth 71 that is level 70, held
    // in word 1 as bit 6.
    assert(depth_ == 0 || after_key_ || !(objects_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64) & 1)
           /* a member value follows its key */);
    assert((depth_ > 0 || first_) && "one value at the top level");
    // A value after a key needs no comma, since put_key already wrote the one that separates the
    // members.
    if (after_key_) {
        after_key_ = false;
    } else if (!first_) {
        out_->push_back(',');
    }
    first_ = false;
}

void Writer::open(char bracket, bool object) {
    // Must run before depth_ changes, because the container is itself a value in its parent and
    // may need a comma there.
    before_value();
    out_->push_back(bracket);
    const int level = depth_++;
    const std::uint64_t bit = std::uint64_t{1} << (level % 64);
    if (object)
        objects_[level / 64] |= bit;
    else
        objects_[level / 64] &= ~bit;
    first_ = true;
}

void Writer::close(char bracket, [[maybe_unused]] bool object) {
    assert(depth_ > 0 && !after_key_ && "a container is open and no key waits");
    assert(((objects_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64) & 1) != 0) == object &&
           "closing the kind that was opened");
    --depth_;
    out_->push_back(bracket);
    // The parent now holds at least this container, so its next entry needs a comma. This is why
    // first_ needs no stack of its own.
    first_ = false;
}

bool Writer::begin_object() {
    // Checked before anything is written, so a refusal leaves both output and state unchanged.
    if (depth_ == max_depth) return false;
    open('{', true);
    return true;
}

bool Writer::begin_array() {
    if (depth_ == max_depth) return false;
    open('[', false);
    return true;
}

void Writer::end_object() {
    close('}', true);
}
void Writer::end_array() {
    close(']', false);
}

// Copies the text in runs that need no escape. Here run marks the first byte not yet copied and i
// the scan position: for ab"c the scan stops at 2, ab and the escaped quote are appended, run
// becomes 3, and c follows after the loop. The text must be valid UTF-8 already; bytes from 0x80
// up are copied as they are.
void Writer::append_string(std::string_view text) {
    std::string& out = *out_;
    const bool solidus = style_ == EscapeStyle::solidus;
    out.push_back('"');
    const char* const data = text.data();
    const std::size_t n = text.size();
    std::size_t run = 0;
    std::size_t i = 0;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // With solidus escaping off this repeats the quote comparison, which changes nothing and
    // spares the loop a branch.
    const __m128i slash = _mm_set1_epi8(solidus ? '/' : '"');
    const __m128i control_max = _mm_set1_epi8(0x1F);
    for (;;) {
        // Skip sixteen bytes at a time while none needs an escape.
        while (n - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            // SSE2 has no unsigned byte comparison, so the maximum stands in: it equals 0x1F only
            // for bytes up to 0x1F. 0x0A matches, 0x41 does not, and neither do bytes from 0x80
            // up, which a signed comparison would take for negative.
            const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, control_max), control_max);
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                             _mm_or_si128(_mm_cmpeq_epi8(v, slash), control));
            const int mask = _mm_movemask_epi8(special);
            if (mask != 0) {
                // Bit k of the mask belongs to byte k, so the lowest set bit is the first byte to
                // escape. A mask of 0b1000 advances i by 3.
                i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                break;
            }
            i += 16;
        }
        // Covers the last fifteen bytes or fewer. After a hit in the vector loop it stops at once
        // on the byte found. Its conditions must match those of the vector loop.
        while (i < n) {
            const auto c = static_cast<unsigned char>(data[i]);
            if (c < 0x20 || c == '"' || c == '\\' || (solidus && c == '/')) break;
            ++i;
        }
        if (i == n) break;
        const auto c = static_cast<unsigned char>(data[i]);
        out.append(data + run, i - run);
        // The next run starts behind the escaped byte, which is not copied itself.
        run = ++i;
        out.push_back('\\');
        switch (c) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 0x08:
                out.push_back('b');
                break;
            case 0x09:
                out.push_back('t');
                break;
            case 0x0A:
                out.push_back('n');
                break;
            case 0x0C:
                out.push_back('f');
                break;
            case 0x0D:
                out.push_back('r');
                break;
            // Only control characters without a short escape arrive here, all below 0x20, so the
            // first two hex digits are always 00.
            default: {
                const char escape[5] = {'u', '0', '0', drav_core::hex::lower_digit(c >> 4u),
                                        drav_core::hex::lower_digit(c)};
                out.append(escape, 5);
            }
        }
    }
    out.append(data + run, n - run);
    out.push_back('"');
}

bool Writer::key(std::string_view text) {
    assert(depth_ > 0 && !after_key_ && (objects_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64) & 1) &&
           "a key stands directly inside an object");
    // Checked before writing, so a refused key leaves no stray comma behind.
    if (!drav_core::utf8::is_valid(text)) return false;
    put_key(text);
    return true;
}

void Writer::put_key(std::string_view text) {
    // Keys place the comma themselves; after_key_ then keeps before_value from adding another in
    // front of the member's value.
    if (!first_) out_->push_back(',');
    first_ = false;
    append_string(text);
    out_->push_back(':');
    after_key_ = true;
}

bool Writer::string(std::string_view text) {
    // Has to precede before_value, which may append a comma and would clear a waiting key.
    if (!drav_core::utf8::is_valid(text)) return false;
    before_value();
    append_string(text);
    return true;
}

bool Writer::number_text(std::string_view text) {
    // The text goes out exactly as given, so precision and spelling survive, but it must first be
    // shown to be a number.
    if (!is_number_text(text)) return false;
    before_value();
    out_->append(text);
    return true;
}

void Writer::integer(std::int64_t value) {
    before_value();
    // The longest result, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room and its error code needs no check.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_->append(digits, result.ptr);
}

void Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_->append(digits, result.ptr);
}

void Writer::boolean(bool value) {
    before_value();
    out_->append(value ? "true" : "false");
}

void Writer::null() {
    before_value();
    out_->append("null");
}

std::string_view to_string(WriteError error) noexcept {
    switch (error) {
        case WriteError::depth:
            return "depth";
    }
    return "unknown";
}

std::ostream& operator<<(std::ostream& out, WriteError error) {
    return out << to_string(error);
}

namespace {

struct Ref {
    std::string_view key;
    Value value;
};

// One open container of write_value: its remaining elements or members.
struct Level {
    // Selects which of the fields below are in use: element for array, member for members,
    // ref_begin and next for sorted. The others are placeholders and are not read.
    enum class Form : std::uint8_t { array, members, sorted } form;
    Value::ElementIterator element;
    Value::ElementIterator element_end;
    Value::MemberIterator member;
    Value::MemberIterator member_end;
    std::size_t ref_begin;  // sorted: this level's refs start here, `next` is the cursor
    std::size_t next;
};

// Writes a scalar, or opens a container and pushes its level. False when too deep.
bool enter(Value value, Writer& w, KeyLess less, std::vector<Level>& levels,
           std::vector<Ref>& refs) {
    switch (value.kind()) {
        case Kind::null:
            w.null();
            return true;
        case Kind::boolean:
            w.boolean(value.as_bool());
            return true;
        case Kind::number:
            WriterAccess::number(w, value.number_text());
            return true;
        case Kind::string:
            WriterAccess::string(w, value.string());
            return true;
        case Kind::array: {
            if (!w.begin_array()) return false;
            const auto range = value.elements();
            levels.push_back({Level::Form::array,
                              range.begin(),
                              range.end(),
                              {nullptr, 0, 0},
                              {nullptr, 0, 0},
                              0,
                              0});
            return true;
        }
        case Kind::object: {
            if (!w.begin_object()) return false;
            const auto range = value.members();
            if (less == nullptr) {
                levels.push_back({Level::Form::members,
                                  {nullptr, 0},
                                  {nullptr, 0},
                                  range.begin(),
                                  range.end(),
                                  0,
                                  0});
                return true;
            }
            // All sorted levels share refs as one stack; this object's entries begin at its
            // current end.
            const std::size_t first = refs.size();
            for (const Member m : range)
                refs.push_back({m.key, m.value});
            // Only the small references move, never the members.
            std::stable_sort(refs.begin() + static_cast<std::ptrdiff_t>(first), refs.end(),
                             [less](const Ref& a, const Ref& b) { return less(a.key, b.key); });
            levels.push_back({Level::Form::sorted,
                              {nullptr, 0},
                              {nullptr, 0},
                              {nullptr, 0, 0},
                              {nullptr, 0, 0},
                              first,
                              first});
            return true;
        }
    }
    return true;
}

}  // namespace

// Each round takes one entry from the innermost level and hands it to enter, which writes a scalar
// or pushes a new level. An exhausted level is closed and popped, and the walk ends when none
// remain. Without less, members keep their document order.
std::expected<void, WriteError> write_value(Value value, Writer& writer, KeyLess less) {
    const WriterAccess::Saved saved = WriterAccess::save(writer);
    std::vector<Level> levels;
    std::vector<Ref> refs;
    auto refuse = [&]() -> std::expected<void, WriteError> {
        WriterAccess::restore(writer, saved);
        return std::unexpected(WriteError::depth);
    };
    if (!enter(value, writer, less, levels, refs)) return refuse();
    while (!levels.empty()) {
        // Valid only until enter is called, since a push there can reallocate levels. The cursor
        // is therefore advanced and the entry copied to next beforehand.
        Level& level = levels.back();
        Value next = value;
        switch (level.form) {
            case Level::Form::array:
                if (level.element == level.element_end) {
                    writer.end_array();
                    levels.pop_back();
                    continue;
                }
                next = *level.element;
                ++level.element;
                break;
            case Level::Form::members: {
                if (level.member == level.member_end) {
                    writer.end_object();
                    levels.pop_back();
                    continue;
                }
                const Member m = *level.member;
                ++level.member;
                WriterAccess::key(writer, m.key);
                next = m.value;
                break;
            }
            case Level::Form::sorted: {
                // The end of refs is the end of this level: deeper levels erase their entries
                // before they are popped. If an outer object holds entries 0 to 2 and a nested one
                // 3 and 4, the size is 3 again once the nested one closes.
                if (level.next == refs.size()) {
                    writer.end_object();
                    refs.erase(refs.begin() + static_cast<std::ptrdiff_t>(level.ref_begin),
                               refs.end());
                    levels.pop_back();
                    continue;
                }
                // A copy rather than a reference, because entering a nested object can grow refs
                // and move its elements.
                const Ref r = refs[level.next++];
                WriterAccess::key(writer, r.key);
                next = r.value;
                break;
            }
        }
        // Depth is the only reason for a refusal, and by then earlier parts of the tree may be in
        // the output, so refuse takes them back.
        if (!enter(next, writer, less, levels, refs)) return refuse();
    }
    return {};
}

}  // namespace drav_json
