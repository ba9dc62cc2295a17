// The canonical writer walks the tree with an explicit stack (documents come from other players)
// and copies source text wherever the canonical form equals it: every number, and every string
// written without escapes, since its raw bytes then need none.

#include "arena_data/canonical_json.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

namespace arena_data::canonical_json {

namespace {

void append_escaped(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case 0x08:
                out.append("\\b");
                break;
            case 0x09:
                out.append("\\t");
                break;
            case 0x0A:
                out.append("\\n");
                break;
            case 0x0C:
                out.append("\\f");
                break;
            case 0x0D:
                out.append("\\r");
                break;
            default: {
                const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(escape, 6);
            }
        }
    }
    out.append(text.substr(plain));
    out.push_back('"');
}

void append_string(drav_json::Value value, std::string& out) {
    const std::string_view decoded = value.string();
    const std::string_view source = value.source_text();
    // Every escape is longer than the byte it stands for: equal lengths mean none was used.
    if (source.size() == decoded.size() + 2)
        out.append(source);
    else
        append_escaped(decoded, out);
}

// A container being written: the elements of an array, or the members of an object sorted into
// `members` from `next` to `end`.
struct Frame {
    drav_json::Value::ElementIterator element{nullptr, 0};
    drav_json::Value::ElementIterator element_end{nullptr, 0};
    std::size_t begin = 0;  // this object's slice of `members`
    std::size_t next = 0;
    std::size_t end = 0;
    bool object = false;
    bool first = true;
};

// Deeper than any parsed document: the reader allows 127 levels.
constexpr std::size_t kMaxDepth = 128;

}  // namespace

void write_canonical(drav_json::Value value, std::string& out) {
    std::array<Frame, kMaxDepth> stack;
    std::size_t depth = 0;
    std::vector<drav_json::Member> members;

    // Writes a scalar, or opens a container.
    const auto enter = [&](drav_json::Value v) {
        switch (v.kind()) {
            case drav_json::Kind::null:
                out.append("null");
                return;
            case drav_json::Kind::boolean:
                out.append(v.as_bool() ? "true" : "false");
                return;
            case drav_json::Kind::number:
                out.append(v.number_text());
                return;
            case drav_json::Kind::string:
                append_string(v, out);
                return;
            case drav_json::Kind::array: {
                assert(depth < kMaxDepth && "parsed documents are within the writer's depth");
                out.push_back('[');
                const auto range = v.elements();
                stack[depth++] = {range.begin(), range.end(), 0, 0, 0, false, true};
                return;
            }
            case drav_json::Kind::object: {
                assert(depth < kMaxDepth && "parsed documents are within the writer's depth");
                out.push_back('{');
                const std::size_t first = members.size();
                for (const drav_json::Member m : v.members())
                    members.push_back(m);
                // Byte order, a prefix first: char_traits<char> compares as unsigned char.
                std::stable_sort(members.begin() + static_cast<std::ptrdiff_t>(first),
                                 members.end(),
                                 [](const drav_json::Member& a, const drav_json::Member& b) {
                                     return a.key < b.key;
                                 });
                stack[depth++] = {{nullptr, 0},   {nullptr, 0}, first, first,
                                  members.size(), true,         true};
                return;
            }
        }
    };

    enter(value);
    while (depth > 0) {
        Frame& top = stack[depth - 1];
        if (top.object) {
            if (top.next == top.end) {
                out.push_back('}');
                members.erase(members.begin() + static_cast<std::ptrdiff_t>(top.begin),
                              members.end());
                --depth;
                continue;
            }
            if (!top.first) out.push_back(',');
            top.first = false;
            const drav_json::Member m = members[top.next++];
            append_escaped(m.key, out);
            out.push_back(':');
            enter(m.value);
        } else {
            if (top.element == top.element_end) {
                out.push_back(']');
                --depth;
                continue;
            }
            if (!top.first) out.push_back(',');
            top.first = false;
            const drav_json::Value element = *top.element;
            ++top.element;
            enter(element);
        }
    }
}

}  // namespace arena_data::canonical_json
