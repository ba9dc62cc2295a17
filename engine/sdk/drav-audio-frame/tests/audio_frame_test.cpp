/*
 * Tests the audio frame from its parts upward: locator texts, source validity, then filling,
 * publishing and refilling a frame, and last the tags and profiles. Tables of cases pair an input
 * with the expected verdict, and the small helpers build valid values for the tests to alter. One
 * test counts heap allocations to hold the frame to its promise of reserving storage once.
 */
#include "drav_audio/audio_frame.h"

#include "drav_test/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace drav_audio {

// Stands outside the unnamed namespace so that it is the very type AudioFrame names as a friend;
// inside it would be a different type without access.
struct AudioFrameTestAccess {
    static void set_generation(AudioFrame& frame, std::uint64_t generation) {
        frame.generation_ = generation;
    }
};

namespace {

AudioAssetLocator locator(std::string_view text) {
    // On a refused text value() throws, so a bad test input fails the test instead of yielding a
    // locator.
    return AudioAssetLocator::try_new(text).value();
}

AudioSource source(AudioSourceId id, std::string_view asset = "sounds/engine.wav") {
    return AudioSource(id, locator(asset));
}

TEST(AudioAssetLocator, RefusesAndAccepts) {
    struct Case {
        // A std::string can hold the case with a NUL inside. That case passes its length, 8 bytes
        // + NUL + 4 bytes = 13, because a plain literal would end at the NUL.
        std::string text;
        bool accepted;
    };
    // Lengths 256 and 257 bracket the capacity. The refused texts cover blanks at either end, bad
    // segments, a leading slash, a backslash and control characters, two of them outside ASCII.
    const Case cases[] = {
        {" sounds/a.wav", false},
        {"sounds/a.wav ", false},
        {"sounds/a.wav\u00a0", false},  // a Unicode blank at the end
        {"sounds//a.wav", false},
        {"sounds/./a.wav", false},
        {"sounds/../a.wav", false},
        {"/sounds/a.wav", false},
        {"sounds\\a.wav", false},
        {"", false},
        {std::string(257, 'a'), false},
        {std::string("sounds/a\0.wav", 13), false},
        {"sounds/a\x7f.wav", false},
        {"sounds/a\u0085.wav", false},  // a C1 control
        {"sounds/", false},
        {"sounds/engine.wav", true},
        {std::string(256, 'a'), true},
        {"assets/music/track one", true},  // any first segment, inner blank, no extension
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioAssetLocator::try_new(c.text).has_value(), c.accepted) << c.text;
    }
    EXPECT_EQ(AudioAssetLocator::try_new("a//b").error(), AudioTextError::InvalidAssetLocator);
    EXPECT_EQ(locator("sounds/engine.wav").as_str(), "sounds/engine.wav");
}

TEST(AudioSource, Validity) {
    struct Case {
        const char* name;
        // A plain function pointer, to which a lambda converts only if it captures nothing. The
        // cases therefore read NaN from the static s_nan below.
        void (*change)(AudioSource&);
        bool valid;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    static float s_nan;
    s_nan = nan;
    const Case cases[] = {
        {"plain", [](AudioSource&) {}, true},
        {"gain -0.0", [](AudioSource& s) { s.gain = -0.0f; }, true},
        {"gain -0.01", [](AudioSource& s) { s.gain = -0.01f; }, false},
        {"gain infinite", [](AudioSource& s) { s.gain = std::numeric_limits<float>::infinity(); },
         false},
        {"pitch 0", [](AudioSource& s) { s.pitch = 0.0f; }, false},
        {"pitch NaN", [](AudioSource& s) { s.pitch = s_nan; }, false},
        {"NaN coordinate",
         [](AudioSource& s) {
             s.position = AudioPoint{1.0f, s_nan, 0.0f};
         },
         false},
        {"positioned",
         [](AudioSource& s) {
             s.position = AudioPoint{1.0f, 2.0f, 3.0f};
         },
         true},
        {"positioned listener-relative",
         [](AudioSource& s) {
             s.position = AudioPoint{1.0f, 2.0f, 3.0f};
             s.listener_relative = true;
         },
         false},
        {"listener-relative without position", [](AudioSource& s) { s.listener_relative = true; },
         true},
        {"attenuation 2/2",
         [](AudioSource& s) {
             // The values are reference, maximum and rolloff. This case sits on two limits at
             // once: maximum equal to reference, and rolloff 0.
             s.attenuation = AudioAttenuation{2, 2, 0};
         },
         true},
        {"attenuation reference 0",
         [](AudioSource& s) {
             s.attenuation = AudioAttenuation{0, 2, 1};
         },
         false},
        {"attenuation maximum below reference",
         [](AudioSource& s) {
             s.attenuation = AudioAttenuation{2, 1.5f, 1};
         },
         false},
        {"attenuation negative rolloff",
         [](AudioSource& s) {
             s.attenuation = AudioAttenuation{1, 2, -0.5f};
         },
         false},
        {"attenuation infinite maximum",
         [](AudioSource& s) {
             s.attenuation = AudioAttenuation{1, std::numeric_limits<float>::infinity(), 1};
         },
         false},
    };
    // Each case is judged twice, by is_valid and by set_source, and the two must agree. A refused
    // source must also leave the new frame empty.
    for (const Case& c : cases) {
        AudioFrame frame(4);
        AudioSource s = source(7);
        c.change(s);
        EXPECT_EQ(s.is_valid(), c.valid) << c.name;
        const auto set = frame.set_source(s);
        EXPECT_EQ(set.has_value(), c.valid) << c.name;
        if (!c.valid) {
            EXPECT_EQ(set.error().kind, AudioFrameErrorKind::InvalidSource) << c.name;
            EXPECT_EQ(frame.size(), 0u) << c.name;
        }
    }
}

// Walks a frame of capacity 2 through replacing, filling up, refusing and replacing while full.
TEST(AudioFrame, ReplacementAndCapacity) {
    AudioFrame frame(2);
    ASSERT_TRUE(frame.set_source(source(5)));
    AudioSource second = source(5, "sounds/other.wav");
    second.gain = 0.25f;
    ASSERT_TRUE(frame.set_source(second));
    ASSERT_EQ(frame.size(), 1u);
    // Compares all fields, so the replacement must take over the new asset and gain, not just keep
    // the id.
    EXPECT_EQ(frame.sources()[0], second);

    ASSERT_TRUE(frame.set_source(source(9)));
    // Ids 5 and 9 fill both places, so a third id is refused; the error carries the capacity, 2,
    // and the size stays 2.
    const auto refused = frame.set_source(source(11));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AudioFrameErrorKind::Capacity);
    EXPECT_EQ(refused.error().capacity, drav_core::CapacityError{2});
    EXPECT_EQ(frame.size(), 2u);
    // A known identity still replaces at capacity.
    AudioSource third = source(9);
    third.looping = true;
    EXPECT_TRUE(frame.set_source(third));
    // Id 9 keeps its place at index 1, since replacing writes over the old element.
    EXPECT_TRUE(frame.sources()[1].looping);
}

TEST(AudioFrame, PublishSortsAndCountsSaturating) {
    AudioFrame frame(8);
    // Added out of order, so that the sorted result 1, 3, 17, 40 can only come from publish.
    for (const AudioSourceId id : {40u, 3u, 17u, 1u})
        ASSERT_TRUE(frame.set_source(source(id)));
    EXPECT_EQ(frame.sources()[0].id, 40u);  // insertion order until publish
    EXPECT_EQ(frame.generation(), 0u);
    frame.publish();
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_EQ(frame.sources()[0].id, 1u);
    EXPECT_EQ(frame.sources()[1].id, 3u);
    EXPECT_EQ(frame.sources()[2].id, 17u);
    EXPECT_EQ(frame.sources()[3].id, 40u);
    EXPECT_EQ(frame.generation(), 1u);

    frame.clear();
    EXPECT_EQ(frame.size(), 0u);
    // Clearing removes the sources but must not reset the count of publications.
    EXPECT_EQ(frame.generation(), 1u);

    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // Starts one below the limit, out of reach by real publishing: the first publish reaches the
    // maximum and the second must stay there.
    AudioFrameTestAccess::set_generation(frame, kMax - 1);
    frame.publish();
    EXPECT_EQ(frame.generation(), kMax);
    frame.publish();
    EXPECT_EQ(frame.generation(), kMax);
}

TEST(AudioFrame, RefillAllocatesNothingAfterConstruction) {
    AudioFrame frame(512);
    // Built before counting starts, as is the frame, so only the refills are measured.
    const AudioSource base = source(1, "sounds/music/theme-a.mp3");
    std::size_t allocations = 0;
    {
        drav_test::CountAllocations scope;
        for (int update = 0; update < 3; ++update) {
            frame.clear();
            // Ids run downward from 512 to 1, filling the frame to its capacity and giving publish
            // a fully reversed list to sort. The id is unsigned, so the loop has to stop at 1; a
            // test for id >= 0 would never end.
            for (AudioSourceId id = 512; id >= 1; --id) {
                AudioSource s = base;
                s.id = id;
                s.generation = static_cast<std::uint64_t>(update);
                // A refusal ends the fill early; in the last update this would show as a size
                // below 512 further down.
                if (!frame.set_source(s)) break;
            }
            frame.publish();
        }
        // Read while the counting scope is still alive, and checked only after it has closed, so
        // the checks add nothing to the count.
        allocations = scope.count();
    }
    EXPECT_EQ(frame.size(), 512u);
    EXPECT_EQ(frame.generation(), 3u);
    EXPECT_EQ(allocations, 0u);
    // A control for the counter: it must notice at least 2 allocations here, or the zero above
    // would prove nothing.
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
}

TEST(AudioProfile, TagAndValidity) {
    EXPECT_TRUE(AudioDiagnosticTag::try_new("beam-sustain"));
    EXPECT_TRUE(AudioDiagnosticTag::try_new("A.b_9"));
    EXPECT_TRUE(AudioDiagnosticTag::try_new(std::string(64, 'x')));
    // One byte over the limit of 64; the line above shows that 64 itself passes.
    EXPECT_FALSE(AudioDiagnosticTag::try_new(std::string(65, 'x')));
    EXPECT_FALSE(AudioDiagnosticTag::try_new(""));
    EXPECT_FALSE(AudioDiagnosticTag::try_new("beam start"));
    EXPECT_FALSE(AudioDiagnosticTag::try_new("beam/start"));

    AudioProfile profile;
    // Both ends of the range, 0 and 10, count as valid.
    for (const float level : {0.0f, 1.5f, 10.0f}) {
        profile.air_absorption = level;
        EXPECT_TRUE(profile.is_valid()) << level;
    }
    // Just above the range, below it, and NaN, which must be refused as well.
    for (const float level : {-0.5f, 10.01f, std::numeric_limits<float>::quiet_NaN()}) {
        profile.air_absorption = level;
        EXPECT_FALSE(profile.is_valid()) << level;
    }
}

}  // namespace
}  // namespace drav_audio
