// Reads the input under each duplicate rule; whatever is accepted must survive write_value and a
// second read unchanged, and the rules must agree on everything but repeated keys.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drav_json/json.h"
#include "drav_json/writer.h"

namespace {

using drav_json::DuplicateKeys;
using drav_json::Kind;
using drav_json::Value;

// Fuzzes the JSON reader and writer together by parsing each input under the three duplicate rules
// and aborting at the first broken promise. A refused input has its error compared with the one
// from keep_all, which must therefore run first. An accepted input is written, read back, compared
// with same_tree and written again, then written once more with sorted keys. check() reports a
// failure by ending the process, which is how the fuzzer notices it.
void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_json_reader: %s\n", what);
    std::abort();
}

// Same kinds, texts and shapes, in stored order.
bool same_tree(Value a, Value b) {
    // Pairs still to be compared wait on an explicit stack, so deep nesting does not use up the
    // call stack. The visiting order does not matter, as any one mismatch settles the answer.
    std::vector<std::pair<Value, Value>> pending{{a, b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        // The sizes must match before the loops below run, because they advance y's iterator once
        // per child of x without testing for its end.
        if (x.kind() != y.kind() || x.size() != y.size()) return false;
        switch (x.kind()) {
            case Kind::null:
                break;
            case Kind::boolean:
                if (x.as_bool() != y.as_bool()) return false;
                break;
            case Kind::number:
                // Compares the spelling, not the numeric value: 1.0 and 1 count as different, so
                // the writer must keep number texts exactly.
                if (x.number_text() != y.number_text()) return false;
                break;
            case Kind::string:
                // Compares decoded text, so the writer may escape a character differently from the
                // input.
                if (x.string() != y.string()) return false;
                break;
            case Kind::array: {
                auto j = y.elements().begin();
                std::size_t i = 0;
                for (const Value e : x.elements()) {
                    pending.push_back({e, *j});
                    // Checks that indexing and iterating reach the same element of y. operator[]
                    // uses a child table or plain index arithmetic, while the iterator steps over
                    // subtrees.
                    if ((*j).source_text() != y[i].source_text()) return false;
                    ++j;
                    ++i;
                }
                break;
            }
            case Kind::object: {
                auto j = y.members().begin();
                for (const drav_json::Member m : x.members()) {
                    if (m.key != (*j).key) return false;
                    pending.push_back({m.value, (*j).value});
                    ++j;
                }
                break;
            }
        }
    }
    return true;
}

bool byte_less(std::string_view l, std::string_view r) {
    // string_view compares chars as unsigned bytes, so non-ASCII keys sort after ASCII ones on
    // every platform.
    return l < r;
}

std::string_view trimmed(std::string_view s) {
    // Only the four blanks that JSON allows around a value; a Unicode blank is not trimmed.
    const char* blanks = " \t\n\r";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // For "  1 \n" both searches stop at index 2, so the length is 2 - 2 + 1 = 1.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A view, not a copy: the documents borrow these bytes, which stay valid until the function
    // returns.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::optional<drav_json::ReadError> keep_all_error;
    // For {"a":1,"a":2}, keep_all stores two members, last_wins stores one with the value 2, and
    // refuse stops at offset 7, the second key's opening quote. keep_all has no error then, which
    // the check for refuse allows.
    for (const DuplicateKeys rule :
         {DuplicateKeys::keep_all, DuplicateKeys::last_wins, DuplicateKeys::refuse}) {
        const auto doc = parse(input, drav_json::ReadOptions(rule));
        if (!doc) {
            const drav_json::ReadError error = doc.error();
            // An offset equal to size is valid: it means that the input ended too early.
            check(error.offset <= size, "error offset beyond the input");
            if (rule == DuplicateKeys::keep_all)
                keep_all_error = error;
            else if (rule == DuplicateKeys::last_wins)
                check(keep_all_error == error, "last_wins fails unlike keep_all");
            else
                // A repeated key may stop the refuse rule before keep_all's failure.
                check(keep_all_error == error ||
                          (error.kind == drav_json::ReadErrorKind::duplicate_key &&
                           (!keep_all_error || error.offset < keep_all_error->offset)),
                      "refuse fails unlike keep_all");
            continue;
        }
        // An input that fails under keep_all must fail under the other rules too, since they only
        // treat repeated keys differently.
        check(!keep_all_error, "accepted under one rule, refused under keep_all");
        const Value root = doc->root();
        check(root.source_text() == trimmed(input), "root source text");

        // The document read back below holds views into this string, so it must stay unchanged
        // while that document is in use. The second write therefore goes to a string of its own.
        std::string out;
        drav_json::Writer writer(out);
        check(write_value(root, writer).has_value(), "write_value refused a parsed tree");
        const auto again = parse(out, drav_json::ReadOptions(rule));
        check(again.has_value(), "written output does not parse");
        check(same_tree(root, again->root()), "written output reads as another tree");
        std::string twice;
        drav_json::Writer second(twice);
        check(write_value(again->root(), second).has_value(), "second write refused");
        // Writing the reread tree must give the same bytes, so one pass through the writer already
        // reaches its final form.
        check(twice == out, "writing is not stable");

        std::string sorted;
        drav_json::Writer sorted_writer(sorted, drav_json::EscapeStyle::solidus);
        check(write_value(root, sorted_writer, byte_less).has_value(), "sorted write refused");
        // Sorting moves members, so same_tree, which compares stored order, cannot be used here.
        // Only the root's size is compared, and keep_all makes sure that no repeated key is merged
        // before the count.
        const auto sorted_doc = parse(sorted, drav_json::ReadOptions(DuplicateKeys::keep_all));
        check(sorted_doc.has_value(), "sorted output does not parse");
        check(sorted_doc->root().size() == root.size(), "sorted output changed the root size");
    }
    return 0;
}
