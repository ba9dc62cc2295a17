// The host text measurer over RawProductHost and the fake host services: what it sends, what it
// accepts, and when it falls back to the deterministic measurer.

#include "drav_ui/host_text.h"

#include "drav_entry_abi/raw_product_host.h"
#include "drav_test_product/fake_host_services.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace host_text_test {

namespace {

using namespace drav_ui;
using drav_entry_abi::RawProductHost;
using drav_entry_abi::RawTextMeasurementResultV1;
using drav_test_product::FakeHostServices;

// Gives each test its own fake services and a RawProductHost read from the table they publish. The
// fake is declared first, so it outlives the host, and tests set answers and read call counts
// through it after the host is built.
struct Host {
    FakeHostServices fake;
    std::optional<RawProductHost> host;

    explicit Host(bool with_service = true) {
        auto table = fake.table();
        // The entry has to be cleared before publish, since the host is read from the published
        // table.
        if (!with_service) table.edit().text_measurement = {};
        auto read = RawProductHost::read(table.publish());
        EXPECT_TRUE(read.has_value());
        host.emplace(std::move(*read));
    }
};

// Expected fallback values come from a real deterministic measurer instead of written numbers, so
// a change in its rules does not break these tests.
const DeterministicUiTextMeasurer kFallback;

TEST(HostUiTextMeasurer, WithoutTheServiceEverythingIsDeterministic) {
    Host h(false);
    HostUiTextMeasurer m(*h.host);
    EXPECT_FALSE(m.available());
    // The revision is the bit pattern of pixel_ratio doubled, 0x3F800000 being 1.0f, which leaves
    // the lowest bit free to tell whether the service is available.
    EXPECT_EQ(m.metrics_revision(), 2u * 0x3F800000u);
    const UiTextStyle style;
    for (std::string_view text : {"", "hello", "a\nb", "longer text that wraps"})
        EXPECT_EQ(m.measure(text, style, 40, 3, 1.5f, 1.0f),
                  kFallback.measure(text, style, 40, 3, 1.5f, 1.0f));
    // Zero calls means that not even a probe was tried.
    EXPECT_EQ(h.fake.text_measurement.calls, 0);
}

TEST(HostUiTextMeasurer, AvailableHostIsProbedOnceAndAsked) {
    Host h;
    HostUiTextMeasurer m(*h.host);
    EXPECT_TRUE(m.available());
    EXPECT_EQ(h.fake.text_measurement.calls, 1);
    // The probe is recognised by its own small request: size 14 and a maximum width of 1.
    EXPECT_EQ(h.fake.text_measurement.last_request.font_size, 14.0f);
    EXPECT_EQ(h.fake.text_measurement.last_request.maximum_width, 1);
    EXPECT_EQ(m.metrics_revision(), 2u * 0x3F800000u + 1u);
    m.pixel_ratio = 2.0f;
    EXPECT_EQ(m.metrics_revision(), 2u * 0x40000000u + 1u);
}

TEST(HostUiTextMeasurer, TheRequestIsInHostPixels) {
    Host h;
    HostUiTextMeasurer m(*h.host);
    UiTextStyle style;
    style.size = 16.0f;
    style.line_height = 20.0f;
    style.letter_spacing = 1.0f;
    style.italic = true;
    (void)m.measure("abc", style, 300, 70000, 1.5f, 1.2f);
    // A reference, not a copy, so the checks after the second measure call below see the newer
    // request.
    const auto& sent = h.fake.text_measurement.last_request;
    // Both scales apply and the result is a whole number: 16 * 1.5 * 1.2 = 28.8 is sent as 29, and
    // 20 * 1.8 gives a line height of 36.
    EXPECT_EQ(sent.font_size, 29.0f);
    EXPECT_EQ(sent.line_height, 36.0f);
    EXPECT_EQ(sent.letter_spacing, 2.0f);
    // The limit of 70000 lines is cut to the largest 16-bit value instead of wrapping round.
    EXPECT_EQ(sent.maximum_lines, 65535u);
    EXPECT_EQ(sent.maximum_width, 300);
    EXPECT_EQ(sent.style, 1u);
    EXPECT_EQ(sent.text_length, 3u);
    m.pixel_ratio = 2.0f;
    (void)m.measure("abc", style, 301, 1, 1.5f, 1.2f);
    EXPECT_EQ(sent.font_size, 58.0f);
    // The width is multiplied by the pixel ratio alone, 301 * 2, because the caller's maximum is
    // already in scaled pixels.
    EXPECT_EQ(sent.maximum_width, 602);
}

TEST(HostUiTextMeasurer, AnswersAreConvertedOrIgnored) {
    struct Case {
        const char* name;
        RawTextMeasurementResultV1 answer;
        float ratio;
        std::optional<UiTextMetrics> expected;  // none: the deterministic answer
    };
    // Usable answers are divided by the ratio and made whole, with the width rounded up: 100.2 / 2
    // = 50.1 becomes 51. The others each break one rule, for example 300.5 against the maximum of
    // 300, and the whole answer is then dropped, not clamped.
    const Case cases[] = {
        {"ratio 2", {100.2f, 40.0f, 2, 15.5f}, 2.0f, UiTextMetrics{51, 20, 2, 8}},
        {"ratio 1", {100.2f, 40.5f, 2, 15.5f}, 1.0f, UiTextMetrics{101, 41, 2, 16}},
        {"line count 0", {100.0f, 40.0f, 0, 15.0f}, 1.0f, std::nullopt},
        {"baseline above height", {100.0f, 20.0f, 1, 21.0f}, 1.0f, std::nullopt},
        {"width above maximum", {300.5f, 20.0f, 1, 15.0f}, 1.0f, std::nullopt},
        {"line count above 512", {100.0f, 20.0f, 513, 15.0f}, 1.0f, std::nullopt},
        {"height NaN",
         {100.0f, std::numeric_limits<float>::quiet_NaN(), 1, 15.0f},
         1.0f,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A new host for each case starts the call count again.
        Host h;
        HostUiTextMeasurer m(*h.host);
        m.pixel_ratio = c.ratio;
        h.fake.text_measurement.status = 0;
        h.fake.text_measurement.result = c.answer;
        const UiTextStyle style;
        const auto got = m.measure("some text", style, 300, 70000, 1.0f, 1.0f);
        const auto expected =
            c.expected.value_or(kFallback.measure("some text", style, 300, 70000, 1.0f, 1.0f));
        EXPECT_EQ(got, expected) << c.name;
        // One probe and one request, also in the rejected cases: the fallback there comes after
        // the host has answered.
        EXPECT_EQ(h.fake.text_measurement.calls, 2) << c.name;
    }
}

TEST(HostUiTextMeasurer, OversizedTextsAndRefusedRequestsFallBack) {
    Host h;
    HostUiTextMeasurer m(*h.host);
    h.fake.text_measurement.status = 0;
    // A 1 by 1 answer differs from the deterministic one, so a wrongly accepted answer would show.
    h.fake.text_measurement.result = RawTextMeasurementResultV1{1.0f, 1.0f, 1, 1.0f};
    const std::string long_text(16385, 'x');
    UiTextStyle style;
    EXPECT_EQ(m.measure(long_text, style, kUnboundedPixels, 1, 1, 1),
              kFallback.measure(long_text, style, kUnboundedPixels, 1, 1, 1));
    style.weight = 1001;
    EXPECT_EQ(m.measure("x", style, 100, 1, 1, 1), kFallback.measure("x", style, 100, 1, 1, 1));
    // The weight goes back to a valid value so that the size alone is the reason for the next
    // refusal.
    style.weight = 400;
    style.size = 0.4f;
    EXPECT_EQ(m.measure("x", style, 100, 1, 1, 1), kFallback.measure("x", style, 100, 1, 1, 1));
    EXPECT_EQ(h.fake.text_measurement.calls, 1);  // only the probe reached the host
    // The style is usable again, so it is the nonzero status that must turn the answer away,
    // although the 1 by 1 result is still set in the fake.
    h.fake.text_measurement.status = 3;
    style.size = 16.0f;
    EXPECT_EQ(m.measure("x", style, 100, 1, 1, 1), kFallback.measure("x", style, 100, 1, 1, 1));
}

}  // namespace

}  // namespace host_text_test
