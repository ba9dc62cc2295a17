#pragma once
// Compact JSON writer: no blanks anywhere, commas placed automatically, strings escaped in one of
// two fixed styles. Numbers are written from text or from integers; it formats no floats.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

#include "drav_json/json.h"

namespace drav_json {

enum class EscapeStyle : std::uint8_t {
    // '"' '\' as \" \\; 0x08 0x09 0x0A 0x0C 0x0D as \b \t \n \f \r; other bytes below 0x20 as
    // \u00xx (lower-case hex); every other byte, 0x7F and non-ASCII included, as itself.
    standard,
    // As standard, and '/' as \/.
    solidus,
};

class Writer {
  public:
    // Nesting the writer accepts, the same bound as the reader's.
    static constexpr int max_depth = 127;

    // Appends to `out`, which must outlive the writer.
    explicit Writer(std::string& out, EscapeStyle style = EscapeStyle::standard)
        : out_(&out), style_(style) {}

    // False, writing nothing, when max_depth levels are already open.
    bool begin_object();
    bool begin_array();
    void end_object();
    void end_array();
    // False, writing nothing, when the text is not valid UTF-8.
    bool key(std::string_view text);
    bool string(std::string_view text);
    // Writes the text as it is; false, writing nothing, when it is not a JSON number.
    bool number_text(std::string_view text);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void boolean(bool value);
    void null();

    int depth() const { return depth_; }
    EscapeStyle style() const { return style_; }

  private:
    friend struct WriterAccess;
    void before_value();
    void open(char bracket, bool object);
    void close(char bracket, bool object);
    void append_string(std::string_view text);
    void put_key(std::string_view text);

    std::string* out_;
    EscapeStyle style_;
    int depth_ = 0;
    bool first_ = true;                  // nothing written yet at the current level
    bool after_key_ = false;             // a key waits for its value
    std::uint64_t objects_[2] = {0, 0};  // per open level: object (1) or array (0)
};

enum class WriteError : std::uint8_t {
    depth,  // the output would nest deeper than Writer::max_depth
};

std::string_view to_string(WriteError error) noexcept;
std::ostream& operator<<(std::ostream& out, WriteError error);

// Strict ordering of object keys (decoded bytes), e.g. for a canonical form.
using KeyLess = bool (*)(std::string_view left, std::string_view right);

// Writes `value` through `writer`: objects in stored order, or with each object's members
// stably sorted by `less` when it is given. On failure nothing is written and the writer is as
// before.
std::expected<void, WriteError> write_value(Value value, Writer& writer, KeyLess less = nullptr);

}  // namespace drav_json
