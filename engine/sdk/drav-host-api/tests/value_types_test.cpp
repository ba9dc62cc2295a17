// The validated value types of the product host interface and their texts.

#include "drav_core/bounded_vec.h"
#include "drav_host_api/clipboard.h"
#include "drav_host_api/clock.h"
#include "drav_host_api/content.h"
#include "drav_host_api/desktop_settings.h"
#include "drav_host_api/input.h"
#include "drav_host_api/log.h"
#include "drav_host_api/preferences.h"
#include "drav_host_api/resource_grants.h"
#include "drav_host_api/resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace value_types_test {

namespace {

using namespace drav_host_api;

// Checks the accept and refuse limits of the host interface's value types, the texts of their
// errors, and how native readers and read grants treat ownership and missing parts. The value
// tests mostly put an input just inside a limit beside one just outside it, then look at the
// result, its error or the stored value. The reader tests stand in for the host with scripted_read
// and scripted_destroy, which record what happened in a ReadScript passed as their context. The
// tests share no mutable state, so they may run in any order.
TEST(HostResourceLocator, Rules) {
    // 4096 ASCII characters pass and 4097 fail. Blanks are refused only at the ends, and the
    // U+00A0, U+3000 and U+2028 rows show that this covers Unicode blanks as well as ASCII ones.
    // U+0085 is the byte pair c2 85, so a test for bytes below 0x20 alone would miss it. The byte
    // ff cannot occur in UTF-8 at all.
    const std::pair<std::string, bool> cases[] = {
        {"ship.runtime.json", true},
        {"maps/arena one/runtime-arena.json", true},  // blanks inside are fine
        {"caf\xc3\xa9.json", true},
        {std::string(4096, 'l'), true},
        {"", false},
        {std::string(4097, 'l'), false},
        {"maps\\arena.json", false},
        {" ship.json", false},
        {"ship.json ", false},
        {"\tship.json", false},
        {"ship.json\xc2\xa0", false},      // U+00A0
        {"\xe3\x80\x80ship.json", false},  // U+3000
        {"ship.json\xe2\x80\xa8", false},  // U+2028
        {"ship\x01.json", false},
        {"ship\x7f.json", false},
        {"ship\xc2\x85.json", false},  // U+0085 inside
        {"ship\xff.json", false},
    };
    for (const auto& [text, accepted] : cases) {
        const auto locator = HostResourceLocator::try_new(text);
        // All rows share this expectation, so the streamed text is what tells a failing row apart.
        EXPECT_EQ(locator.has_value(), accepted) << text;
        if (locator) {
            EXPECT_EQ(locator->as_str(), text);
        } else {
            // Every refusal gives the same text, whichever rule was broken. The error is read only
            // in this branch because an accepted result holds none.
            EXPECT_EQ(message(locator.error()), "logical resource locator is invalid");
        }
    }
}

TEST(HostLogText, CategoryAndMessageErrorsHaveTheirTexts) {
    EXPECT_EQ(message(HostLogTextError::InvalidCategory), "host log category is invalid");
    EXPECT_EQ(message(HostLogTextError::InvalidMessage), "host log message is invalid");
    EXPECT_EQ(to_string(HostLogError::unavailable()), "host logging is unavailable");
    // The status is printed as a signed number, so negative host codes keep their sign.
    EXPECT_EQ(to_string(HostLogError::host_rejected(-4)),
              "host rejected the log record with status -4");
    // HostLogWriteError wraps either a text error or a host error. to_string passes the inner text
    // through unchanged, while debug_string also names the wrapper, as in Host(...) and Text(...)
    // below.
    EXPECT_EQ(to_string(HostLogWriteError::from_text(HostLogTextError::InvalidMessage)),
              "host log message is invalid");
    EXPECT_EQ(debug_string(HostLogError::host_rejected(3)), "HostRejected { status: 3 }");
    EXPECT_EQ(debug_string(HostLogWriteError::from_host(HostLogError::host_rejected(-1))),
              "Host(HostRejected { status: -1 })");
    EXPECT_EQ(debug_string(HostLogWriteError::from_text(HostLogTextError::InvalidCategory)),
              "Text(InvalidCategory)");
}

TEST(HostLogText, MessageBoundaries) {
    // The longest accepted message is 128 * 1024 = 131072 bytes; one more is refused.
    EXPECT_TRUE(HostLogMessage::try_new(std::string(131072, 'm')).has_value());
    EXPECT_FALSE(HostLogMessage::try_new(std::string(131073, 'm')).has_value());
    EXPECT_TRUE(HostLogMessage::try_new("\xf0\x9f\x98\x80 emoji").has_value());
    EXPECT_TRUE(HostLogMessage::try_new("\xc2\xa0").has_value());   // U+00A0, after the C1 range
    EXPECT_FALSE(HostLogMessage::try_new("\xc2\x80").has_value());  // U+0080
    // These bytes would decode to U+D800. UTF-8 does not allow surrogates, so the message is
    // refused as ill-formed.
    EXPECT_FALSE(HostLogMessage::try_new("\xed\xa0\x80").has_value());  // a surrogate
    EXPECT_TRUE(HostLogCategory::try_new("network-liveness").has_value());
    EXPECT_TRUE(HostLogCategory::try_new("0-9").has_value());
    // A dot is refused in a log category, although a preference key such as camera.normal-view-v1
    // may hold one.
    EXPECT_FALSE(HostLogCategory::try_new("game.tooling").has_value());
}

TEST(Preferences, KeysAndValues) {
    // Keys take at most 63 characters and must not be empty. The refused rows add an upper case
    // letter, a blank and a slash.
    for (const auto& [text, accepted] :
         std::vector<std::pair<std::string, bool>>{{"camera.normal-view-v1", true},
                                                   {"player_profile_v1", true},
                                                   {std::string(63, 'k'), true},
                                                   {std::string(64, 'k'), false},
                                                   {"Camera", false},
                                                   {"a b", false},
                                                   {"", false},
                                                   {"key/slash", false}}) {
        const auto key = PreferenceKey::try_new(text);
        EXPECT_EQ(key.has_value(), accepted) << text;
        if (!key) {
            EXPECT_EQ(key.error(), PreferenceTextError::InvalidKey);
        }
    }
    // Unlike a key, a value may be empty. It may hold 2047 characters but not 2048, and non-ASCII
    // text passes if it is well-formed UTF-8. Tab, newline and U+007F are refused wherever they
    // stand.
    for (const auto& [text, accepted] :
         std::vector<std::pair<std::string, bool>>{{"", true},
                                                   {std::string(2047, 'v'), true},
                                                   {std::string(2048, 'v'), false},
                                                   {"tactical", true},
                                                   {"caf\xc3\xa9", true},
                                                   {"a\tb", false},
                                                   {"a\nb", false},
                                                   {"a\x7f", false},
                                                   {"\xff", false}}) {
        const auto value = PreferenceValue::try_new(text);
        EXPECT_EQ(value.has_value(), accepted) << text;
        if (!value) {
            EXPECT_EQ(value.error(), PreferenceTextError::InvalidValue);
        }
    }
    // The capacity comes first and the required size second. Two different numbers are used so
    // that a swap would show in the text.
    EXPECT_EQ(debug_string(HostPreferenceError::capacity_exceeded(100, 2047)),
              "Capacity { capacity: 100, required: 2047 }");
}

TEST(ReadErrors, DebugForms) {
    // The content, resource and time errors are separate types, so each one's debug form is
    // checked on its own even where the wording is the same.
    EXPECT_EQ(debug_string(HostContentError::capacity_exceeded(100, 2047)),
              "Capacity { capacity: 100, required: 2047 }");
    EXPECT_EQ(debug_string(HostResourceError::host_rejected(-5)), "HostRejected { status: -5 }");
    EXPECT_EQ(debug_string(HostResourceError::invalid_host_response()), "InvalidHostResponse");
    EXPECT_EQ(debug_string(HostTimeError::host_rejected(2)), "HostRejected { status: 2 }");
    EXPECT_EQ(debug_string(HostTimeError::unavailable()), "Unavailable");
    EXPECT_EQ(debug_string(HostClipboardError::Failed), "Failed");
}

TEST(InputValues, GamepadStateNamesTheFirstBadAxisBeforeButtons) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The smallest float greater than 1, which makes it the tightest possible test of the upper
    // axis limit.
    const float above = std::nextafter(1.0f, 2.0f);
    // Both ends of the range, -1 and 1, are accepted, as are negative zero and a negative trigger
    // value in the last place. 0x7fff sets bits 0 to 14, the highest mask without bit 15.
    EXPECT_TRUE(StandardGamepadState::try_new({1.0f, -1.0f, 0.0f, -0.0f, 0.5f, -0.5f}, 0x7fff));
    struct Case {
        std::array<float, 6> axes;
        std::uint16_t buttons;
        GamepadStateError expected;
    };
    // The first row breaks three rules at once: axis 2 is too large, axis 3 is NaN and bit 15 is
    // set. RightX must be reported, because axes are judged in index order and before the buttons.
    // The last row expects the whole mask 0x8001 in the error, not just the bad bit, with LeftX
    // filling the axis field that a Buttons error does not need.
    const Case cases[] = {
        {{0, 0, above, nan, 0, 0}, 0x8000, {GamepadStateError::Kind::Axis, GamepadAxis::RightX, 0}},
        {{0, 0, 0, nan, 0, 0}, 0, {GamepadStateError::Kind::Axis, GamepadAxis::RightY, 0}},
        {{0, 0, 0, 0, 0, -inf}, 0, {GamepadStateError::Kind::Axis, GamepadAxis::RightTrigger, 0}},
        {{0, 0, 0, 0, 0, 0},
         0x8001,
         {GamepadStateError::Kind::Buttons, GamepadAxis::LeftX, 0x8001}},
    };
    for (const auto& c : cases) {
        const auto state = StandardGamepadState::try_new(c.axes, c.buttons);
        // Stops the test here if a bad state was accepted, since the next line reads an error that
        // would not exist.
        ASSERT_FALSE(state.has_value());
        EXPECT_EQ(state.error(), c.expected);
    }
    // The empty braces set all six axes to zero. The mask is 0x801, so exactly two buttons are
    // down and a third must read as released.
    const auto state = StandardGamepadState::try_new({}, 1u << 11 | 1u << 0).value();
    EXPECT_TRUE(state.pressed(GamepadButton::DpadUp));
    EXPECT_TRUE(state.pressed(GamepadButton::South));
    EXPECT_FALSE(state.pressed(GamepadButton::DpadLeft));
}

TEST(InputValues, ControllerTexts) {
    EXPECT_FALSE(ControllerName::try_new(""));
    // Names may take 96 bytes and GUIDs 64, so the two limits are tested separately.
    EXPECT_TRUE(ControllerName::try_new(std::string(96, 'n')));
    EXPECT_FALSE(ControllerName::try_new(std::string(97, 'n')));
    EXPECT_TRUE(ControllerGuid::try_new(std::string(64, 'g')));
    EXPECT_FALSE(ControllerGuid::try_new(std::string(65, 'g')));
    // A name that is not UTF-8 is still accepted. as_str() then gives an empty text while bytes()
    // keeps the original, so callers that need the raw name must use bytes().
    const auto not_utf8 = ControllerName::try_new("pad\xff");
    ASSERT_TRUE(not_utf8.has_value());
    EXPECT_EQ(not_utf8->as_str(), "");
    EXPECT_EQ(not_utf8->bytes(), "pad\xff");
    EXPECT_EQ(ControllerName::try_new("Pad \xc3\xa9")->as_str(), "Pad \xc3\xa9");
}

TEST(InputValues, PointerTextAndSnapshot) {
    // The last two floats must be finite. NaN is tried in the first and an infinity in the second,
    // so a check missing on either one would show.
    EXPECT_FALSE(PointerInputSnapshot::try_new(std::nullopt, false, false, false,
                                               std::numeric_limits<float>::quiet_NaN(), 0.0f));
    EXPECT_FALSE(PointerInputSnapshot::try_new(std::nullopt, false, false, false, 0.0f,
                                               -std::numeric_limits<float>::infinity()));
    const auto pointer =
        PointerInputSnapshot::try_new(PointerPosition{-3, 4}, true, false, true, 1.0f, -1.0f);
    ASSERT_TRUE(pointer.has_value());
    // The sum is 11. Bit 4 stays clear, which matches the single false among the three booleans;
    // the position is present.
    EXPECT_EQ(pointer->flags(), 1 | 2 | 8);
    EXPECT_EQ(pointer->position(), (PointerPosition{-3, 4}));

    // 32 characters fill the snapshot; the push_back below makes 33, which must be refused.
    std::vector<char32_t> text(32, U'a');
    EXPECT_TRUE(TextInputSnapshot::try_new(text));
    text.push_back(U'b');
    EXPECT_FALSE(TextInputSnapshot::try_new(text));
    // Each element must be a Unicode scalar value. 0xd800 is the first surrogate and 0x110000 is
    // one past the last code point, while 0x10ffff and 0xe000, the first value after the
    // surrogates, are accepted.
    EXPECT_FALSE(TextInputSnapshot::try_new(std::vector<char32_t>{0xd800}));
    EXPECT_FALSE(TextInputSnapshot::try_new(std::vector<char32_t>{0x110000}));
    EXPECT_TRUE(TextInputSnapshot::try_new(std::vector<char32_t>{0x10ffff, 0xe000}));

    const auto name = ControllerName::try_new("Pad").value();
    const auto guid = ControllerGuid::try_new("guid").value();
    // One controller more than the limit of 16. The same vector then supplies the accepted case
    // through first(16), which is a view and needs the vector alive during the call.
    const std::vector<ControllerInputSnapshot> seventeen(17, {std::nullopt, false, 0, name, guid});
    EXPECT_FALSE(
        PhysicalInputSnapshot::try_new_with_interaction(true, {}, std::nullopt, {}, {}, seventeen));
    const auto sixteen = PhysicalInputSnapshot::try_new_with_interaction(
        true, {}, SurfaceSize{1, 2}, {}, {}, std::span(seventeen).first(16));
    ASSERT_TRUE(sixteen.has_value());
    EXPECT_EQ(sixteen->controllers().size(), 16u);
    // A default-built snapshot must read as no interaction, no surface, no pointer position and no
    // controllers.
    const PhysicalInputSnapshot empty;
    EXPECT_TRUE(empty.controllers().empty());
    EXPECT_FALSE(empty.interaction());
    EXPECT_EQ(empty.surface(), std::nullopt);
    EXPECT_EQ(empty.pointer().position(), std::nullopt);
}

TEST(Clipboard, TextRule) {
    EXPECT_TRUE(clipboard_text_is_valid("a"));
    EXPECT_TRUE(clipboard_text_is_valid(std::string(4096, 'c')));
    EXPECT_FALSE(clipboard_text_is_valid(""));
    EXPECT_FALSE(clipboard_text_is_valid(std::string(4097, 'c')));
    // The explicit length 2 keeps the NUL in the string. Built from the literal alone, the text
    // would end at the NUL and the test would check a plain "a".
    EXPECT_FALSE(clipboard_text_is_valid(std::string("a\0", 2)));
    // c0 80 is an overlong encoding of U+0000, which strict UTF-8 does not allow.
    EXPECT_FALSE(clipboard_text_is_valid("\xc0\x80"));
}

TEST(Recording, RequestPacking) {
    const auto request = GameplayRecordingRequest::pack(60, 30, 7, 8, 9);
    // The fields start at bits 0, 16, 24, 32 and 40. The last two are widened to 64 bits before
    // the shift, because shifting a 32-bit value by 32 or more is undefined.
    EXPECT_EQ(request.packed,
              60u | 30u << 16 | 7u << 24 | std::uint64_t{8} << 32 | std::uint64_t{9} << 40);
    EXPECT_EQ(request.value(), 60);
    EXPECT_EQ(request.frame_rate(), 30);
    EXPECT_EQ(request.option_24(), 7);
    EXPECT_EQ(request.option_32(), 8);
    EXPECT_EQ(request.option_40(), 9);
    EXPECT_TRUE(request.is_valid());
    // pack() builds a request from unsuitable numbers too, so callers must ask is_valid(). Here 45
    // fails as a frame rate beside a value of 60, and a value of 20 fails beside a frame rate of
    // 60.
    EXPECT_FALSE(GameplayRecordingRequest::pack(60, 45, 0, 0, 0).is_valid());
    EXPECT_FALSE(GameplayRecordingRequest::pack(20, 60, 0, 0, 0).is_valid());
}

// A host read function that counts its calls and answers from a script.
struct ReadScript {
    // The test sets status and length as the host's answer; the callbacks fill in the remaining
    // fields for the test to inspect.
    std::int32_t status = 0;
    std::uint64_t length = 0;
    int calls = 0;
    int destroyed = 0;
    bool cancel_seen = false;
};
// Leaves the output buffer untouched and only reports a length, so a test that sets a nonzero
// length gets no matching bytes.
std::int32_t scripted_read(void* context, std::uint8_t*, std::uint64_t, std::uint64_t* length,
                           void* cancel_context, std::int32_t (*cancel)(void*)) {
    auto* script = static_cast<ReadScript*>(context);
    ++script->calls;
    // Overwritten on every call, so it shows the latest answer only. The cancel function is called
    // without a null test, so the reader must always pass one.
    script->cancel_seen = cancel(cancel_context) != 0;
    *length = script->length;
    return script->status;
}
void scripted_destroy(void* context) {
    ++static_cast<ReadScript*>(context)->destroyed;
}

TEST(NativeReader, DestroyRunsOnlyWithContextAndFunction) {
    ReadScript script;
    { NativeReader reader(1, 32, &script, &scripted_read, &scripted_destroy); }
    // The inner block ends the reader's life before this line, so its destroy call has already
    // been counted.
    EXPECT_EQ(script.destroyed, 1);
    { NativeReader reader(1, 32, &script, &scripted_read, nullptr); }
    { NativeReader reader(1, 32, nullptr, &scripted_read, &scripted_destroy); }
    // Still 1: neither a reader without a destroy function nor one without a context makes the
    // call. With a null context, scripted_destroy would dereference null.
    EXPECT_EQ(script.destroyed, 1);
}

TEST(NativeReader, WithoutReadFunctionIsAnInvalidResponse) {
    // Declared before the reader so that it is destroyed after it; the reader's destructor still
    // writes to the script.
    ReadScript script;
    NativeReader reader(1, 32, &script, nullptr, &scripted_destroy);
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(8);
    // The missing function is reported as an invalid host response instead of being called, and
    // the output stays empty.
    EXPECT_EQ(reader.read(out, {}).error(), HostResourceError::invalid_host_response());
    EXPECT_TRUE(out.empty());
}

TEST(NativeReader, HandsTheCancelTestToTheHost) {
    ReadScript script;
    NativeReader reader(1, 32, &script, &scripted_read, nullptr);
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(8);
    bool cancel = true;
    // The lambda captures nothing, so it converts to a plain function pointer, and the flag
    // travels as the context. Because the flag is passed by address, changing it below affects the
    // second read without building a new test.
    const CancelTest test{[](void* flag) noexcept { return *static_cast<bool*>(flag); }, &cancel};
    (void)reader.read(out, test);
    EXPECT_TRUE(script.cancel_seen);
    cancel = false;
    (void)reader.read(out, test);
    EXPECT_FALSE(script.cancel_seen);
    // A null context counts as not cancelled.
    EXPECT_EQ(resource_grants::cancelled(nullptr), 0);
}

TEST(ResourceReadGrant, WithoutAReaderReadsFail) {
    // A grant may be adopted without a reader. It still has a use count, but its reads fail with
    // the same error as a reader without a read function.
    const auto grant = ResourceReadGrant::adopt(nullptr);
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(8);
    EXPECT_EQ(grant.read(out).error(), HostResourceError::invalid_host_response());
    // The copy shares with grant, which brings the count to 2. The move below hands that share on
    // to target, so the count stays 2 instead of rising to 3.
    ResourceReadGrant moved = grant;
    ResourceReadGrant target = std::move(moved);
    // The moved-from grant is used on purpose: it must report no users and fail its reads cleanly,
    // not crash.
    EXPECT_EQ(moved.use_count(), 0u);
    EXPECT_EQ(moved.read(out).error(), HostResourceError::invalid_host_response());
    EXPECT_EQ(target.use_count(), 2u);
}

}  // namespace

}  // namespace value_types_test
