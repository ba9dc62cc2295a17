#pragma once
// Helpers shared by the drav_json tests: framing for batched oracle calls and the plain tagged
// tree form that tools/oracles/json_tree.py prints for Python's trees.

#include <string>
#include <string_view>
#include <vector>

#include "drav_json/json.h"

namespace drav_json_test {

inline std::string frame_all(const std::vector<std::string>& payloads) {
    std::string out;
    for (const std::string& p : payloads) {
        out += std::to_string(p.size());
        out += '\n';
        out += p;
    }
    return out;
}

// Empty on a malformed stream; the caller compares sizes.
inline std::vector<std::string> unframe(std::string_view data) {
    std::vector<std::string> out;
    while (!data.empty()) {
        const std::size_t nl = data.find('\n');
        if (nl == std::string_view::npos) return {};
        const std::size_t length = std::stoul(std::string(data.substr(0, nl)));
        if (data.size() - nl - 1 < length) return {};
        out.emplace_back(data.substr(nl + 1, length));
        data.remove_prefix(nl + 1 + length);
    }
    return out;
}

inline void dump_text(std::string& out, char tag, std::string_view text) {
    out += tag;
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

// null n, true t, false f, number #<len>:<text>, string s<len>:<bytes>, array [...],
// object {<key><value>...}; members in stored order. Documents nest at most 127 levels, so plain
// recursion is fine here.
inline void dump_into(std::string& out, drav_json::Value v) {
    using drav_json::Kind;
    switch (v.kind()) {
        case Kind::null:
            out += 'n';
            return;
        case Kind::boolean:
            out += v.as_bool() ? 't' : 'f';
            return;
        case Kind::number:
            dump_text(out, '#', v.number_text());
            return;
        case Kind::string:
            dump_text(out, 's', v.string());
            return;
        case Kind::array:
            out += '[';
            for (const drav_json::Value e : v.elements())
                dump_into(out, e);
            out += ']';
            return;
        case Kind::object:
            out += '{';
            for (const drav_json::Member m : v.members()) {
                dump_text(out, 's', m.key);
                dump_into(out, m.value);
            }
            out += '}';
            return;
    }
}

inline std::string dump(drav_json::Value v) {
    std::string out;
    dump_into(out, v);
    return out;
}

}  // namespace drav_json_test
