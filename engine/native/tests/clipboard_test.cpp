// The clipboard group over the window's clipboard: its UTF-8 rule, without a window, and over a
// stand-in window clipboard.

#include "drav_native/services/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace clipboard_test {

namespace {

using drav_native::WindowClipboard;

// The rule covers more than well-formed UTF-8: the empty string is refused too, and length is
// bounded, with 4096 bytes passing and 4097 failing.
TEST(ClipboardText, TheUtf8Rule) {
    struct Case {
        const char* name;
        std::string text;
        std::int32_t valid;
    };
    // Rows sit on both sides of each boundary. ED 9F BF is U+D7FF and passes, while ED A0 80 would
    // be U+D800, the first surrogate. F4 8F BF BF is U+10FFFF and F4 90 80 80 would be U+110000.
    // C1 BF would spell U+007F in two bytes where one is enough.
    const Case cases[] = {
        {"ASCII", "paste me", 1},
        {"two-byte form", "\xC3\xA9", 1},
        {"three-byte form", "\xE2\x82\xAC", 1},
        {"three-byte form after E0", "\xE0\xA0\x80", 1},
        {"last before the surrogates", "\xED\x9F\xBF", 1},
        {"four-byte form", "\xF0\x9F\x98\x80", 1},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", 1},
        {"4096 bytes", std::string(4096, 'x'), 1},
        {"empty", "", 0},
        {"4097 bytes", std::string(4097, 'x'), 0},
        {"stray continuation", "a\x80", 0},
        {"0xC0", "\xC0\x80", 0},
        {"0xC1", "\xC1\xBF", 0},
        {"0xF5", "\xF5\x80\x80\x80", 0},
        {"0xFF", "\xFF", 0},
        {"overlong three-byte form", "\xE0\x80\x80", 0},
        {"surrogate", "\xED\xA0\x80", 0},
        {"overlong four-byte form", "\xF0\x80\x80\x80", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"cut off two-byte form", "ab\xC3", 0},
        {"cut off four-byte form", "\xF0\x9F\x98", 0},
        {"missing continuation", "\xE2\x82x", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validateClipboardTextUtf8(c.text.c_str()), c.valid) << c.name;
    EXPECT_EQ(validateClipboardTextUtf8(nullptr), 0);
}

TEST(ClipboardGroup, IsFilledWithANullContext) {
    drav_entry_abi::HostClipboardGroupV1 group;
    // Filling with 0xEE first proves that each field was written. In zeroed memory a context that
    // was never set would also compare equal to null.
    std::memset(&group, 0xEE, sizeof group);
    EXPECT_EQ(clipboardHostApi(&group), &group);
    EXPECT_EQ(group.header.version, 1U);
    // Three 8-byte pointers take 24 of the 32 bytes on a 64-bit build, so a change here means the
    // layout seen by the other side of the table has moved.
    EXPECT_EQ(group.header.size, 32U);
    EXPECT_EQ(group.context, nullptr);
    EXPECT_EQ(group.write_clipboard, &writeClipboard);
    EXPECT_EQ(group.read_clipboard, &readClipboard);
}

TEST(ClipboardWithoutWindow, WritesAnswerThreeAndReadsFindNothing) {
    drav_native::install_window_clipboard(nullptr);
    EXPECT_EQ(writeClipboard(nullptr, "ab", 2), 3);
    char buffer[16];
    // Starting at 99 shows that the read itself stores the 0.
    std::uint32_t length = 99;
    EXPECT_EQ(readClipboard(nullptr, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(length, 0U);
}

// With no window a well-formed write answers 3, so an answer of 2 can only come from the argument
// checks, and they must run first.
TEST(ClipboardArguments, AreCheckedBeforeTheWindow) {
    drav_native::install_window_clipboard(nullptr);
    // Must outlive the table below, which keeps only a pointer into it.
    const std::string long_text(4097, 'x');
    struct Case {
        const char* name;
        const char* text;
        std::uint32_t length;
    };
    const Case cases[] = {
        {"the terminator counted in", "ab", 3},
        {"a lone 0xC3", "\xC3", 1},
        {"no text", nullptr, 1},
        {"length 0", "ab", 0},
        {"4097 bytes", long_text.c_str(), 4097},
        {"a zero byte inside", "a\0b", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writeClipboard(nullptr, c.text, c.length), 2) << c.name;

    char buffer[8];
    std::uint32_t length = 5;
    EXPECT_EQ(readClipboard(nullptr, buffer, sizeof buffer, nullptr), 2);
    EXPECT_EQ(readClipboard(nullptr, nullptr, 8, &length), 2);
    // The refused call just above still cleared the length from 5 to 0, so a caller that ignores
    // the status sees no bytes.
    EXPECT_EQ(length, 0U);
    EXPECT_EQ(readClipboard(nullptr, buffer, 0, &length), 2);
    EXPECT_EQ(readClipboard(nullptr, buffer, 4097, &length), 2);
}

// A window clipboard in memory.
struct StandInClipboard {
    // An absent value makes the getter return null, while an empty string makes it return a
    // pointer to "". The tests need both states.
    std::optional<std::string> contents;
    bool refuse = false;
    // Counts attempts, refused ones included.
    int sets = 0;
};
// Lives at namespace scope because the two callbacks are plain functions with no context argument
// to carry it.
StandInClipboard stand_in;

std::int32_t stand_in_set(const char* text) {
    ++stand_in.sets;
    if (stand_in.refuse) return 0;
    // Copies up to the terminator, so the text handed over has to be terminated even when the
    // caller's was not.
    stand_in.contents = text;
    return 1;
}
const char* stand_in_get() {
    return stand_in.contents ? stand_in.contents->c_str() : nullptr;
}

class ClipboardWithWindow : public testing::Test {
  protected:
    ClipboardWithWindow() {
        stand_in = {};
        drav_native::install_window_clipboard(&window_);
    }
    ~ClipboardWithWindow() override { drav_native::install_window_clipboard(nullptr); }

    std::int32_t read(std::uint64_t capacity) {
        buffer_.assign(capacity == 0 ? 1 : capacity, '\0');
        // A value no test expects, so a length left unwritten shows up.
        length_ = 77;
        return readClipboard(nullptr, buffer_.data(), capacity, &length_);
    }

    const WindowClipboard window_{&stand_in_set, &stand_in_get};
    std::string buffer_;
    std::uint32_t length_ = 0;
};

TEST_F(ClipboardWithWindow, AWrittenTextReadsBack) {
    const char text[] = "caf\xC3\xA9 and more";  // no terminator within the length
    // Seven bytes are c, a, f, two for the accented letter, a space and the a of "and". The cut
    // falls inside a word, so reading on to the terminator would store too much.
    EXPECT_EQ(writeClipboard(nullptr, text, 7), 0);
    EXPECT_EQ(stand_in.contents, std::string("caf\xC3\xA9 a"));
    ASSERT_EQ(read(4096), 0);
    EXPECT_EQ(length_, 7U);
    EXPECT_EQ(buffer_.substr(0, length_), "caf\xC3\xA9 a");
}

TEST_F(ClipboardWithWindow, APlatformFailureIsThree) {
    stand_in.refuse = true;
    EXPECT_EQ(writeClipboard(nullptr, "ab", 2), 3);
    // One attempt proves that the 3 came from the refusing platform and not from a missing window,
    // which answers 3 as well.
    EXPECT_EQ(stand_in.sets, 1);
}

TEST_F(ClipboardWithWindow, UnusableClipboardTextReadsAsNothing) {
    // Nothing held, empty, over 4096 bytes and malformed: foreign content that breaks the text
    // rule reads as an empty clipboard, not as an error.
    for (const std::optional<std::string>& held :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(std::string(5000, 'x')),
          std::optional<std::string>("bad \xC0\x80")}) {
        stand_in.contents = held;
        EXPECT_EQ(read(4096), 0);
        EXPECT_EQ(length_, 0U);
    }
}

TEST_F(ClipboardWithWindow, ATextLongerThanTheCapacityIsTwo) {
    stand_in.contents = std::string(100, 'y');
    // The text is not cut to fit: 100 bytes into 50 is refused. A capacity of exactly 100 is
    // enough, so no room for a terminator is needed.
    EXPECT_EQ(read(50), 2);
    EXPECT_EQ(read(100), 0);
    EXPECT_EQ(length_, 100U);
}

}  // namespace

}  // namespace clipboard_test
