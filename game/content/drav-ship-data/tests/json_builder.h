/*
 * Holds a JSON value as a recursive node whose type tag selects the field that counts: flag, text,
 * items or members. Constructors convert C++ values implicitly, so a nested literal or an
 * assignment builds a subtree by value, and lookups return references for changing one spot in
 * place. Dumping walks the tree depth first into a single string, with members in stored order,
 * duplicates included. Nothing checks the result, so tests can also build malformed input. The
 * free functions at the end assemble the small geometry records that manifests repeat.
 */
#pragma once
// A small mutable JSON tree for building manifests in tests and changing one thing at a time.
// Numbers are kept as text, so a test can write 1.0, 1e400 or -0 exactly as it wants them.

#include "drav_core/hex.h"

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ship_test {

// Copying a node copies its subtree, so a copied part can be altered without touching its source.
// Accessors do not check the type: members added to a node that is not an object are stored but
// not written.
class J {
  public:
    enum class Type { null, boolean, number, string, array, object };

    J() = default;  // null
    // Without this overload nullptr would pick the const char* one and build a string from a null
    // pointer.
    J(std::nullptr_t) {}
    J(bool b) : type_(Type::boolean), flag_(b) {}
    J(int v) : type_(Type::number), text_(std::to_string(v)) {}
    J(std::int64_t v) : type_(Type::number), text_(std::to_string(v)) {}
    J(std::uint64_t v) : type_(Type::number), text_(std::to_string(v)) {}
    J(double v) : type_(Type::number) {
        char buffer[32];
        // to_chars gives the shortest text that reads back as the same double, so 1.0 is written
        // as 1. Use raw where the spelling matters or the value is out of range.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
        text_.assign(buffer, r.ptr);
    }
    // Without this overload a string literal would convert to bool before std::string and be
    // written as true.
    J(const char* s) : type_(Type::string), text_(s) {}
    J(std::string s) : type_(Type::string), text_(std::move(s)) {}
    J(std::string_view s) : type_(Type::string), text_(s) {}

    // A number written exactly as given.
    static J raw(std::string_view text) {
        J j;
        j.type_ = Type::number;
        j.text_ = text;
        return j;
    }
    static J array(std::initializer_list<J> items = {}) {
        J j;
        j.type_ = Type::array;
        j.items_ = items;
        return j;
    }
    static J object(std::initializer_list<std::pair<std::string, J>> members = {}) {
        J j;
        j.type_ = Type::object;
        j.members_.assign(members.begin(), members.end());
        return j;
    }

    Type type() const { return type_; }
    const std::string& text() const { return text_; }

    // Object member, appended (as null) when absent.
    J& operator[](std::string_view key) {
        for (auto& [k, v] : members_)
            if (k == key) return v;
        // Appending may reallocate the members, so references taken earlier to members of this
        // object no longer hold.
        members_.emplace_back(std::string(key), J());
        return members_.back().second;
    }
    bool has(std::string_view key) const {
        for (const auto& [k, v] : members_)
            if (k == key) return true;
        return false;
    }
    void erase(std::string_view key) {
        // Removes all members with the key, duplicates included; an absent key changes nothing.
        std::erase_if(members_, [&](const auto& m) { return m.first == key; });
    }
    // Appends a member even when the key is already there (duplicate keys).
    void append_member(std::string key, J value) { members_.emplace_back(std::move(key), value); }
    void rename(std::string_view from, std::string to) {
        // Does not look for an existing member called to, so renaming can create a duplicate key.
        for (auto& m : members_)
            if (m.first == from) m.first = to;
    }
    std::vector<std::pair<std::string, J>>& members() { return members_; }

    J& at(std::size_t i) { return items_.at(i); }
    // Null, booleans, numbers and strings give 0 because their member list is empty.
    std::size_t size() const { return type_ == Type::array ? items_.size() : members_.size(); }
    void push(J item) { items_.push_back(std::move(item)); }
    // Unlike at, this does not check the index: i must be below the item count.
    void erase_at(std::size_t i) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i)); }
    std::vector<J>& items() { return items_; }

    std::string dump() const {
        std::string out;
        write(out);
        return out;
    }

  private:
    static void write_string(std::string& out, std::string_view s) {
        out += '"';
        for (const char c : s) {
            // Where plain char is signed, UTF-8 bytes from 0x80 up are negative and would pass for
            // control characters in the test below.
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (u < 0x20) {
                out += "\\u00";
                out += drav_core::hex::lower_digit(u >> 4);
                out += drav_core::hex::lower_digit(u);
            } else {
                out += c;
            }
        }
        out += '"';
    }
    void write(std::string& out) const {
        switch (type_) {
            case Type::null:
                out += "null";
                return;
            case Type::boolean:
                out += flag_ ? "true" : "false";
                return;
            case Type::number:
                out += text_;
                return;
            case Type::string:
                write_string(out, text_);
                return;
            case Type::array: {
                out += '[';
                for (std::size_t i = 0; i < items_.size(); ++i) {
                    if (i) out += ',';
                    items_[i].write(out);
                }
                out += ']';
                return;
            }
            case Type::object: {
                out += '{';
                for (std::size_t i = 0; i < members_.size(); ++i) {
                    if (i) out += ',';
                    write_string(out, members_[i].first);
                    out += ':';
                    members_[i].second.write(out);
                }
                out += '}';
                return;
            }
        }
    }

    Type type_ = Type::null;
    bool flag_ = false;
    std::string text_;
    std::vector<J> items_;
    // A vector rather than a map, because order and repeated keys must survive into the output.
    std::vector<std::pair<std::string, J>> members_;
};

inline J vec(double x, double y, double z) {
    return J::object({{"x", x}, {"y", y}, {"z", z}});
}

inline J frame(J position, J forward, J up) {
    return J::object({{"position", position}, {"forward", forward}, {"up", up}});
}

inline J identity_frame() {
    return frame(vec(0, 0, 0), vec(0, 0, 1), vec(0, 1, 0));
}

inline J bounds(J minimum, J maximum) {
    return J::object({{"minimum", minimum}, {"maximum", maximum}});
}

}  // namespace ship_test
