// Single pass, no recursion: open arrays and objects live on a fixed stack of at most 127 frames,
// values are appended in pre-order to fixed-size node blocks, and a container's node is completed
// when its closing bracket arrives.

#include <emmintrin.h>

#include <cstring>
#include <new>
#include <random>

#include "drav_core/hex.h"
#include "drav_core/utf8.h"
#include "drav_json/json.h"
#include "storage.h"

namespace drav_json {

using detail::Node;
using detail::State;

namespace {

constexpr int max_levels = 127;
// Objects up to this many keys look for duplicates by comparing with each earlier key; larger
// ones move their keys into a hash set, so a huge object stays linear.
constexpr std::uint32_t linear_keys = 8;

constexpr std::uint32_t kind_bits(Kind kind) {
    return static_cast<std::uint32_t>(kind);
}

bool is_blank(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool is_digit(unsigned char c) {
    return static_cast<unsigned>(c - '0') < 10u;
}

// Four hexadecimal digits at `p` (all before `limit`), or -1.
long hex4(const unsigned char* p, const unsigned char* limit) {
    if (limit - p < 4) return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit =
            drav_core::hex::digit_value(static_cast<char>(p[i]), drav_core::hex::Digits::AnyCase);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Documents come from untrusted peers; a per-process seed keeps a crafted set of colliding keys
// from turning the duplicate check quadratic. The seed changes no result, only bucket order.
std::uint64_t hash_seed() {
    static const std::uint64_t seed = [] {
        std::uint64_t value = 0x9E3779B97F4A7C15ull;
        try {
            std::random_device device;
            value ^= (static_cast<std::uint64_t>(device()) << 32) | device();
        } catch (...) {
            // No entropy source: fall back to the address-space layout.
            value ^= reinterpret_cast<std::uintptr_t>(&value);
        }
        return value;
    }();
    return seed;
}

std::uint32_t hash_bytes(std::string_view text) {
    std::uint64_t h = hash_seed() ^ text.size();
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    if (n != 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, n);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    }
    h ^= h >> 29;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

struct Frame {
    Node* node;
    std::uint32_t index;
    std::uint32_t count;          // elements, or distinct members
    std::uint32_t last_key;       // object: key node of the member being read
    std::uint32_t element;        // array: first node of the element being read
    std::uint32_t scratch_begin;  // array: where its element indices start on the scratch stack
    std::uint32_t merge_into;     // last_wins: key node that the current member repeats, else 0
    bool object;
    bool hashed;     // keys moved to the hash set
    bool recording;  // array: element indices are being kept (some element spans nodes)
    // Distinct keys so far while not hashed: node indices and decoded texts.
    std::uint32_t recent[linear_keys];
    std::string_view recent_text[linear_keys];
};

struct SetEntry {
    std::uint32_t hash;
    std::uint32_t key;  // node index of the key
};

// One open-addressing set per nesting level, reused by every object at that level. Node indices
// grow through the document, so an entry whose key lies before the current object's own node is
// left over from an earlier object (or was never used: 0) and counts as free; nothing is cleared
// between objects.
struct KeySet {
    SetEntry* entries = nullptr;
    std::uint32_t capacity = 0;  // power of two
    std::uint32_t used = 0;
};

class Reader {
  public:
    Reader(State* state, const ReadOptions& options, std::string_view bytes)
        : s_(state),
          begin_(reinterpret_cast<const unsigned char*>(bytes.data())),
          end_(begin_ + bytes.size()),
          rule_(options.duplicates),
          max_depth_(options.max_depth < 1            ? 1
                     : options.max_depth > max_levels ? max_levels
                                                      : options.max_depth) {}

    ~Reader() {
        for (KeySet& set : sets_)
            s_->give(set.entries, set.capacity * sizeof(SetEntry));
        s_->give(scratch_, scratch_capacity_ * sizeof(std::uint32_t));
    }

    // False with error() set on failure.
    bool run();
    ReadError error() const { return error_; }
    std::uint32_t node_count() const { return count_; }

  private:
    using Ptr = const unsigned char*;

    std::uint32_t offset(Ptr p) const { return static_cast<std::uint32_t>(p - begin_); }
    // Record the failure; `return fail(...)` ends the caller.
    bool fail(ReadErrorKind kind, Ptr p) {
        error_ = {kind, offset(p)};
        return false;
    }
    Ptr fail_at(ReadErrorKind kind, Ptr p) {
        error_ = {kind, offset(p)};
        return nullptr;
    }

    Ptr skip_blanks(Ptr p) const {
        while (p != end_ && is_blank(*p))
            ++p;
        return p;
    }

    // Past the run of ASCII digits at `p`, eight bytes at a time.
    Ptr skip_digits(Ptr p) const {
        while (end_ - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // Digits become 0 to 9; the high bit marks every other byte. A carry can only
            // disturb bytes after the first non-digit.
            const std::uint64_t t = word ^ 0x3030303030303030ull;
            const std::uint64_t other = ((t + 0x7676767676767676ull) | t) & 0x8080808080808080ull;
            if (other != 0) return p + (__builtin_ctzll(other) >> 3);
            p += 8;
        }
        while (p != end_ && is_digit(*p))
            ++p;
        return p;
    }

    Node& node(std::uint32_t index) {
        return s_->block_table[index >> s_->shift][index & ((1u << s_->shift) - 1)];
    }

    // Appends a node; null when the budget refuses a new block.
    Node* push(std::uint32_t head, Ptr start) {
        if (cursor_ == block_end_) {
            if (!s_->grow_blocks()) return nullptr;
            cursor_ = s_->block_table[s_->block_count - 1];
            block_end_ = cursor_ + (std::size_t{1} << s_->shift);
        }
        Node* n = cursor_++;
        ++count_;
        *n = Node{head, offset(start), 0, 0, 0, 0};
        return n;
    }

    // Each reads one token at `p` and returns the position after it; null on failure.
    Ptr string(Ptr p, Node* n);
    bool decode_escaped(Ptr first, Ptr close, Node* n);
    Ptr number(Ptr p);
    Ptr literal(Ptr p);
    bool key_seen(Frame& frame, std::uint32_t key, std::string_view text, Ptr at);
    bool close(Frame& frame, Ptr p);
    // Pushes an element's node index on the scratch stack; false when the budget refuses.
    bool record_element(std::uint32_t index);

    std::string_view key_text(std::uint32_t key) const { return Value(s_, key).string(); }
    bool set_insert(KeySet& set, std::uint32_t owner, std::uint32_t hash, std::uint32_t key,
                    Ptr at);

    State* s_;
    Ptr begin_;
    Ptr end_;
    DuplicateKeys rule_;
    int max_depth_;
    Node* cursor_ = nullptr;
    Node* block_end_ = nullptr;
    std::uint32_t count_ = 0;
    int depth_ = 0;
    ReadError error_{ReadErrorKind::syntax, 0};
    // Element indices of open arrays that hold multi-node elements, innermost on top.
    std::uint32_t* scratch_ = nullptr;
    std::uint32_t scratch_size_ = 0;
    std::uint32_t scratch_capacity_ = 0;
    Frame stack_[max_levels];
    KeySet sets_[max_levels];
};

Reader::Ptr Reader::number(Ptr p) {
    const Ptr start = p;
    if (*p == '-') ++p;
    if (p == end_) return fail_at(ReadErrorKind::number, p);
    if (*p == '0') {
        ++p;  // a leading zero stands alone: "01" leaves the 1 to the caller
    } else if (*p >= '1' && *p <= '9') {
        p = skip_digits(p + 1);
    } else {
        return fail_at(ReadErrorKind::number, p);
    }
    if (p != end_ && *p == '.') {
        ++p;
        if (p == end_ || !is_digit(*p)) return fail_at(ReadErrorKind::fraction, p);
        p = skip_digits(p + 1);
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end_ && (*p == '+' || *p == '-')) ++p;
        if (p == end_ || !is_digit(*p)) return fail_at(ReadErrorKind::exponent, p);
        p = skip_digits(p + 1);
    }
    Node* n = push(kind_bits(Kind::number), start);
    if (n == nullptr) return fail_at(ReadErrorKind::budget, start);
    n->end = offset(p);
    return p;
}

Reader::Ptr Reader::literal(Ptr p) {
    const char* word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
    const std::size_t length = *p == 'f' ? 5 : 4;
    const Ptr start = p;
    for (std::size_t i = 0; i < length; ++i, ++p)
        if (p == end_ || *p != static_cast<unsigned char>(word[i]))
            return fail_at(ReadErrorKind::literal, p);
    const std::uint32_t head = *start == 'n'   ? kind_bits(Kind::null)
                               : *start == 't' ? kind_bits(Kind::boolean) | detail::flag_true
                                               : kind_bits(Kind::boolean);
    Node* n = push(head, start);
    if (n == nullptr) return fail_at(ReadErrorKind::budget, start);
    n->end = offset(p);
    return p;
}

// `p` stands on the opening quote; returns the position after the closing one, with `n` holding
// the string. Finding the closing quote comes first, so a raw control byte or a missing quote is
// reported before any escape or encoding fault inside the string.
Reader::Ptr Reader::string(Ptr p, Node* n) {
    const Ptr open = p;
    Ptr q = p + 1;
    // Fast path: printable ASCII up to the closing quote. A signed compare below 0x20 also
    // catches every byte of 0x80 and above.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end_ - q >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmplt_epi8(v, space));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) {
            q += __builtin_ctz(static_cast<unsigned>(mask));
            goto found;
        }
        q += 16;
    }
    while (q != end_ && *q != '"' && *q != '\\' && *q >= 0x20 && *q < 0x80)
        ++q;
found:
    if (q != end_ && *q == '"') {
        n->end = offset(q + 1);
        n->a = static_cast<std::uint32_t>(q - open - 1);
        return q + 1;
    }

    // Slow path. First the extent: a backslash takes the next byte along unexamined.
    const Ptr first_special = q;
    bool escaped = false;
    bool wide = false;
    for (;;) {
        if (q == end_) return fail_at(ReadErrorKind::string, q);
        const unsigned char c = *q;
        if (c == '"') break;
        if (c == '\\') {
            if (q + 1 == end_) return fail_at(ReadErrorKind::escape_incomplete, q);
            escaped = true;
            q += 2;
            continue;
        }
        if (c < 0x20) return fail_at(ReadErrorKind::string, q);
        wide |= c >= 0x80;
        ++q;
    }
    const Ptr close = q;
    n->end = offset(close + 1);
    if (escaped) return decode_escaped(first_special, close, n) ? close + 1 : nullptr;
    // No escape: the text stays in the input once its UTF-8 is known good.
    if (wide) {
        for (Ptr r = first_special; r != close;) {
            if (*r < 0x80) {
                ++r;
                continue;
            }
            const auto decoded = drav_core::utf8::decode_next(
                {reinterpret_cast<const char*>(r), static_cast<std::size_t>(close - r)});
            if (!decoded) return fail_at(ReadErrorKind::string_encoding, r);
            r += decoded->length;
        }
    }
    n->a = static_cast<std::uint32_t>(close - open - 1);
    return close + 1;
}

// Decodes the string whose content runs from the opening quote + 1 to `close` into text storage;
// everything before `first` is plain ASCII.
bool Reader::decode_escaped(Ptr first, Ptr close, Node* n) {
    const Ptr content = begin_ + n->start + 1;
    const std::size_t raw = static_cast<std::size_t>(close - content);
    // The decoded text is never longer than its source.
    char* const out_begin = s_->take_text(raw, 1);
    if (out_begin == nullptr) return fail(ReadErrorKind::budget, content - 1);
    char* out = out_begin;
    std::memcpy(out, content, static_cast<std::size_t>(first - content));
    out += first - content;
    Ptr q = first;
    while (q != close) {
        const unsigned char c = *q;
        if (c == '\\') {
            const unsigned char e = q[1];
            char simple = 0;
            switch (e) {
                case '"':
                    simple = '"';
                    break;
                case '\\':
                    simple = '\\';
                    break;
                case '/':
                    simple = '/';
                    break;
                case 'b':
                    simple = '\b';
                    break;
                case 'f':
                    simple = '\f';
                    break;
                case 'n':
                    simple = '\n';
                    break;
                case 'r':
                    simple = '\r';
                    break;
                case 't':
                    simple = '\t';
                    break;
                case 'u':
                    break;
                default:
                    return fail(ReadErrorKind::string_encoding, q);
            }
            if (e != 'u') {
                *out++ = simple;
                q += 2;
                continue;
            }
            const long unit = hex4(q + 2, close);
            if (unit < 0) return fail(ReadErrorKind::string_encoding, q);
            std::uint32_t cp = static_cast<std::uint32_t>(unit);
            std::size_t used = 6;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(ReadErrorKind::string_encoding, q);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // The low half must follow at once as another \u escape.
                if (close - q < 12 || q[6] != '\\' || q[7] != 'u')
                    return fail(ReadErrorKind::string_encoding, q);
                const long low = hex4(q + 8, close);
                if (low < 0xDC00 || low > 0xDFFF) return fail(ReadErrorKind::string_encoding, q);
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
                used = 12;
            }
            if (cp < 0x80) {
                *out++ = static_cast<char>(cp);
            } else if (cp < 0x800) {
                *out++ = static_cast<char>(0xC0 | (cp >> 6));
                *out++ = static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                *out++ = static_cast<char>(0xE0 | (cp >> 12));
                *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                *out++ = static_cast<char>(0xF0 | (cp >> 18));
                *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (cp & 0x3F));
            }
            q += used;
        } else if (c < 0x80) {
            *out++ = static_cast<char>(c);
            ++q;
        } else {
            const auto decoded = drav_core::utf8::decode_next(
                {reinterpret_cast<const char*>(q), static_cast<std::size_t>(close - q)});
            if (!decoded) return fail(ReadErrorKind::string_encoding, q);
            std::memcpy(out, q, decoded->length);
            out += decoded->length;
            q += decoded->length;
        }
    }
    s_->shrink_text(out);
    const std::int64_t slot = s_->add_slot(out_begin);
    if (slot < 0) return fail(ReadErrorKind::budget, content - 1);
    n->head |= detail::flag_escaped;
    n->a = static_cast<std::uint32_t>(out - out_begin);
    n->c = static_cast<std::uint32_t>(slot);
    return true;
}

// `owner` is the object's node index: entries with keys above it are the object's own.
bool Reader::set_insert(KeySet& set, std::uint32_t owner, std::uint32_t hash, std::uint32_t key,
                        Ptr at) {
    // Linear probing stays short up to three quarters full.
    if ((std::uint64_t{set.used} + 1) * 4 > std::uint64_t{set.capacity} * 3) {
        const std::uint32_t capacity = set.capacity == 0 ? 32 : set.capacity * 2;
        auto* entries = static_cast<SetEntry*>(s_->take(capacity * sizeof(SetEntry)));
        if (entries == nullptr) return fail(ReadErrorKind::budget, at);
        std::memset(entries, 0, capacity * sizeof(SetEntry));
        for (std::uint32_t i = 0; i < set.capacity; ++i) {
            const SetEntry& old = set.entries[i];
            if (old.key <= owner) continue;
            std::uint32_t j = old.hash & (capacity - 1);
            while (entries[j].key > owner)
                j = (j + 1) & (capacity - 1);
            entries[j] = old;
        }
        s_->give(set.entries, set.capacity * sizeof(SetEntry));
        set.entries = entries;
        set.capacity = capacity;
    }
    std::uint32_t j = hash & (set.capacity - 1);
    while (set.entries[j].key > owner)
        j = (j + 1) & (set.capacity - 1);
    set.entries[j] = {hash, key};
    ++set.used;
    return true;
}

// Called with a fully read key of `frame`'s object; decides whether it repeats an earlier one.
bool Reader::key_seen(Frame& frame, std::uint32_t key, std::string_view text, Ptr at) {
    frame.last_key = key;
    frame.merge_into = 0;
    if (rule_ == DuplicateKeys::keep_all) return true;
    std::uint32_t earlier = 0;
    if (!frame.hashed) {
        const std::uint32_t n = frame.count;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (frame.recent_text[i] == text) {
                earlier = frame.recent[i];
                break;
            }
        }
        if (earlier == 0 && n == linear_keys) {
            // Too many keys for comparing each: move them into this level's set.
            KeySet& set = sets_[depth_ - 1];
            set.used = 0;
            for (std::uint32_t i = 0; i < n; ++i)
                if (!set_insert(set, frame.index, hash_bytes(frame.recent_text[i]), frame.recent[i],
                                at))
                    return false;
            frame.hashed = true;
        } else if (earlier == 0) {
            frame.recent[n] = key;
            frame.recent_text[n] = text;
        }
    }
    if (frame.hashed) {
        KeySet& set = sets_[depth_ - 1];
        const std::uint32_t hash = hash_bytes(text);
        for (std::uint32_t j = hash & (set.capacity - 1); set.entries[j].key > frame.index;
             j = (j + 1) & (set.capacity - 1)) {
            const SetEntry& e = set.entries[j];
            if (e.hash == hash && key_text(e.key) == text) {
                earlier = e.key;
                break;
            }
        }
        if (earlier == 0 && !set_insert(set, frame.index, hash, key, at)) return false;
    }
    if (earlier == 0) return true;
    if (rule_ == DuplicateKeys::refuse) return fail(ReadErrorKind::duplicate_key, at);
    frame.merge_into = earlier;
    return true;
}

bool Reader::close(Frame& frame, Ptr p) {
    Node* n = frame.node;
    n->end = offset(p + 1);
    n->a = count_;
    n->b = frame.count;
    if (!frame.object && frame.recording) {
        // Some element spans several nodes: keep the table of elements for indexing.
        const std::size_t bytes = std::size_t{frame.count} * sizeof(std::uint32_t);
        auto* table = reinterpret_cast<std::uint32_t*>(s_->take_text(bytes, 4));
        if (table == nullptr) return fail(ReadErrorKind::budget, p);
        std::memcpy(table, scratch_ + frame.scratch_begin, bytes);
        scratch_size_ = frame.scratch_begin;
        const std::int64_t slot = s_->add_slot(table);
        if (slot < 0) return fail(ReadErrorKind::budget, p);
        n->head |= detail::flag_table;
        n->c = static_cast<std::uint32_t>(slot);
    }
    return true;
}

bool Reader::record_element(std::uint32_t index) {
    if (scratch_size_ == scratch_capacity_) {
        const std::uint32_t capacity = scratch_capacity_ == 0 ? 256 : scratch_capacity_ * 2;
        auto* grown = static_cast<std::uint32_t*>(s_->take(capacity * sizeof(std::uint32_t)));
        if (grown == nullptr) return false;
        if (scratch_size_ != 0) std::memcpy(grown, scratch_, scratch_size_ * sizeof(std::uint32_t));
        s_->give(scratch_, scratch_capacity_ * sizeof(std::uint32_t));
        scratch_ = grown;
        scratch_capacity_ = capacity;
    }
    scratch_[scratch_size_++] = index;
    return true;
}

bool Reader::run() {
    Ptr p = begin_;
    Frame* top = nullptr;

value:
    p = skip_blanks(p);
    if (p == end_) return fail(ReadErrorKind::syntax, p);
    switch (*p) {
        case '"': {
            Node* n = push(kind_bits(Kind::string), p);
            if (n == nullptr) return fail(ReadErrorKind::budget, p);
            if ((p = string(p, n)) == nullptr) return false;
            goto after_value;
        }
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            if ((p = number(p)) == nullptr) return false;
            goto after_value;
        case 't':
        case 'f':
        case 'n':
            if ((p = literal(p)) == nullptr) return false;
            goto after_value;
        case '[':
        case '{': {
            if (depth_ == max_depth_) return fail(ReadErrorKind::depth, p);
            const bool object = *p == '{';
            Node* n = push(kind_bits(object ? Kind::object : Kind::array), p);
            if (n == nullptr) return fail(ReadErrorKind::budget, p);
            top = &stack_[depth_++];
            top->node = n;
            top->index = count_ - 1;
            top->count = 0;
            top->object = object;
            top->hashed = false;
            top->last_key = 0;
            top->merge_into = 0;
            top->element = count_;
            top->recording = false;
            ++p;
            p = skip_blanks(p);
            if (p != end_ && *p == (object ? '}' : ']')) {
                if (!close(*top, p)) return false;
                ++p;
                --depth_;
                top = depth_ != 0 ? &stack_[depth_ - 1] : nullptr;
                goto after_value;
            }
            if (object) goto key;
            goto value;
        }
        default:
            return fail(ReadErrorKind::syntax, p);
    }

key:
    // `p` is past the blanks where a key must start.
    if (p == end_ || *p != '"') return fail(ReadErrorKind::object_key, p);
    {
        const Ptr at = p;
        Node* n = push(kind_bits(Kind::string), p);
        if (n == nullptr) return fail(ReadErrorKind::budget, p);
        if ((p = string(p, n)) == nullptr) return false;
        if (!key_seen(*top, count_ - 1, key_text(count_ - 1), at)) return false;
    }
    p = skip_blanks(p);
    if (p == end_ || *p != ':') return fail(ReadErrorKind::object_separator, p);
    ++p;
    goto value;

after_value:
    if (top == nullptr) {
        p = skip_blanks(p);
        if (p != end_) return fail(ReadErrorKind::trailing, p);
        return true;
    }
    if (top->object) {
        if (top->merge_into != 0) {
            // last_wins: the earlier member keeps its place and takes this value.
            node(top->merge_into).b = top->last_key + 1;
            node(top->last_key).head |= detail::flag_hidden;
        } else {
            ++top->count;
        }
    } else {
        if (top->recording) {
            if (!record_element(top->element)) return fail(ReadErrorKind::budget, p);
        } else if (count_ - top->element != 1) {
            // The first element of several nodes: keep every element's index from now on.
            top->recording = true;
            top->scratch_begin = scratch_size_;
            for (std::uint32_t i = 0; i < top->count; ++i)
                if (!record_element(top->index + 1 + i)) return fail(ReadErrorKind::budget, p);
            if (!record_element(top->element)) return fail(ReadErrorKind::budget, p);
        }
        ++top->count;
    }
    p = skip_blanks(p);
    if (p == end_) {
        return fail(top->object ? ReadErrorKind::object_separator : ReadErrorKind::array_separator,
                    p);
    }
    if (*p == ',') {
        ++p;
        p = skip_blanks(p);
        if (top->object) goto key;
        top->element = count_;
        goto value;
    }
    if (*p == (top->object ? '}' : ']')) {
        if (!close(*top, p)) return false;
        ++p;
        --depth_;
        // The closed container is itself a completed value of the enclosing one.
        top = depth_ != 0 ? &stack_[depth_ - 1] : nullptr;
        goto after_value;
    }
    return fail(top->object ? ReadErrorKind::object_separator : ReadErrorKind::array_separator, p);
}

// log2 of the nodes per block: enough for the whole document when it is small (a value needs at
// least two bytes but the last), 4096 otherwise.
std::uint32_t block_shift(std::size_t size) {
    const std::size_t most = size / 2 + 2;
    std::uint32_t shift = 4;
    while (shift < 12 && (std::size_t{1} << shift) < most)
        ++shift;
    return shift;
}

}  // namespace

class Parser {
  public:
    static std::expected<Document, ReadError> parse(std::string_view bytes,
                                                    const ReadOptions& options);
};

std::expected<Document, ReadError> Parser::parse(std::string_view bytes,
                                                 const ReadOptions& options) {
    assert(options.max_depth >= 1 && options.max_depth <= max_levels &&
           "max_depth within 1 to 127");
    if (bytes.size() > 0xFFFFFFFFu) return std::unexpected(ReadError{ReadErrorKind::too_large, 0});
    if (sizeof(State) > options.max_storage_bytes)
        return std::unexpected(ReadError{ReadErrorKind::budget, 0});
    void* raw = nullptr;
    try {
        raw = options.memory->allocate(sizeof(State), detail::block_align);
    } catch (const std::bad_alloc&) {
        return std::unexpected(ReadError{ReadErrorKind::budget, 0});
    }
    auto* state = new (raw) State{};
    state->input = bytes.data();
    state->shift = block_shift(bytes.size());
    state->memory = options.memory;
    state->budget = options.max_storage_bytes;
    state->held = sizeof(State);
    state->wipe = options.wipe_on_release;
    state->next_text_chunk = 4096;
    std::optional<ReadError> error;
    {
        Reader reader(state, options, bytes);
        if (!reader.run()) error = reader.error();
        state->node_count = reader.node_count();
    }
    if (error) {
        detail::release(state);
        return std::unexpected(*error);
    }
    return Document(state);
}

std::expected<Document, ReadError> parse(std::string_view bytes, const ReadOptions& options) {
    return Parser::parse(bytes, options);
}

}  // namespace drav_json
