// Typed and pasted text reaches UiTextEditState from the keyboard and the clipboard: any bytes,
// any order of edits. After every step the state must hold valid, single-line UTF-8 within its
// limit, with the selection and caret on character boundaries. Keys made from the same bytes
// must print and refuse blanks without crashing.

#include "drav_core/utf8.h"
#include "drav_test/fuzz_check.h"
#include "drav_ui/key.h"
#include "drav_ui/text_edit.h"
#include "drav_ui/tree.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

std::size_t chars_of(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const auto d = drav_core::utf8::decode_next(text);
        DRAV_FUZZ_CHECK(d.has_value());
        DRAV_FUZZ_CHECK(!drav_core::utf8::is_control_scalar(d->scalar));
        ++count;
        text.remove_prefix(d->length);
    }
    return count;
}

void check(const drav_ui::UiTextEditState& s) {
    DRAV_FUZZ_CHECK(chars_of(s.text()) <= s.max_chars());
    DRAV_FUZZ_CHECK(drav_ui::selection_is_valid(s.text(), {s.start(), s.end(), s.caret()}));
    DRAV_FUZZ_CHECK(s.start() == s.end() || s.caret() == s.start() || s.caret() == s.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto key = drav_ui::UiKey::try_new(bytes)) {
        DRAV_FUZZ_CHECK(!drav_ui::is_blank(key->as_str()));
        (void)drav_ui::debug_string(*key);
        (void)drav_ui::UiKey::child(*key, bytes);
    }
    if (size == 0) return 0;
    drav_ui::UiTextEditState state(data[0]);
    std::size_t at = 1;
    while (at < size) {
        const std::uint8_t op = data[at++];
        if ((op & 0x0F) >= 14) {
            const std::size_t length = std::min<std::size_t>(op >> 4, size - at);
            (void)state.input(bytes.substr(at, length));
            at += length;
        } else {
            (void)state.edit((op & 0x10) != 0, static_cast<drav_ui::UiTextEditAction>(op & 0x0F));
        }
        check(state);
    }
    return 0;
}
