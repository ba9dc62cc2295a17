#pragma once
// Builds CBOR test inputs: items, maps and whole messages, with any mix of definite and
// indefinite lengths.

#include "drav_protocol/cbor.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes.h"

namespace drav_protocol_test {

struct Item {
    Bytes bytes;
};

inline Bytes head(std::uint8_t major, std::uint64_t value) {
    drav_protocol::cbor::Encoder<1120> e;
    (void)e.argument(major, value);
    return Bytes(e.as_bytes().begin(), e.as_bytes().end());
}

inline Item U(std::uint64_t v) {
    return {head(0, v)};
}
inline Item I(std::int64_t v) {
    return {v >= 0 ? head(0, static_cast<std::uint64_t>(v))
                   : head(1, ~static_cast<std::uint64_t>(v))};
}
inline Item T(std::string_view s) {
    Bytes b = head(3, s.size());
    b.insert(b.end(), s.begin(), s.end());
    return {b};
}
inline Item B(const Bytes& s) {
    Bytes b = head(2, s.size());
    b.insert(b.end(), s.begin(), s.end());
    return {b};
}
inline Item Raw(std::string_view hex) {
    return {from_hex(hex)};
}
inline Item Null() {
    return {{0xF6}};
}
inline Item Bool(bool v) {
    return {{static_cast<std::uint8_t>(v ? 0xF5 : 0xF4)}};
}

using Fields = std::vector<std::pair<std::string, Item>>;

// An indefinite map, or a definite one with `definite`.
inline Item Map(const Fields& fields, bool definite = false) {
    Bytes b = definite ? head(5, fields.size()) : Bytes{0xBF};
    for (const auto& [key, value] : fields) {
        const Item k = T(key);
        b.insert(b.end(), k.bytes.begin(), k.bytes.end());
        b.insert(b.end(), value.bytes.begin(), value.bytes.end());
    }
    if (!definite) b.push_back(0xFF);
    return {b};
}

inline Item Arr(const std::vector<Item>& items, bool definite = false) {
    Bytes b = definite ? head(4, items.size()) : Bytes{0x9F};
    for (const auto& item : items)
        b.insert(b.end(), item.bytes.begin(), item.bytes.end());
    if (!definite) b.push_back(0xFF);
    return {b};
}

// [kind, {fields}] as the encoders write it.
inline Bytes message(std::string_view kind, const Fields& fields, bool definite = false) {
    return Arr({T(kind), Map(fields, definite)}, definite).bytes;
}

// Replaces the value of `key` (or appends it), keeping the order.
inline Fields with(Fields fields, const std::string& key, const Item& value) {
    for (auto& [k, v] : fields)
        if (k == key) {
            v = value;
            return fields;
        }
    fields.emplace_back(key, value);
    return fields;
}

// Appends `key` once more (twice when `fields` lacks it).
inline Fields repeated(Fields fields, const std::string& key, const Item& value) {
    if (std::none_of(fields.begin(), fields.end(), [&](const auto& e) { return e.first == key; }))
        fields.emplace_back(key, value);
    fields.emplace_back(key, value);
    return fields;
}

inline Fields without(Fields fields, const std::string& key) {
    std::erase_if(fields, [&](const auto& entry) { return entry.first == key; });
    return fields;
}

}  // namespace drav_protocol_test
