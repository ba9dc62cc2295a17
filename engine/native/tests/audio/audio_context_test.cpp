// The playback core on OpenAL Soft's null driver: the environment lines, the switches, the source
// limit and pool exhaustion, the once-only messages, the setters' clamps and the counters, each
// read back from the device.

#include "audio/audio_context.h"
#include "audio/audio_internal.h"
#include "audio/sound_registry.h"
#include "audio_test_support.h"

#include <AL/efx.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using drav_audio_test::AlsoftConfiguration;
using drav_audio_test::fixture;
using drav_native::AudioContext;
using drav_native::PlayableSound;
using drav_native::SoundOptions;
using testing::HasSubstr;

// The four lines are compared whole against captured stdout, so any change to the wording, spacing
// or field order the library prints has to be made here too. The reverb line comes before the trim
// line wherever a test joins them.
constexpr const char* kReverbEnabled =
    "[audio-environment] arenaReverb=enabled profile=metallic-arena-v1 worldSources=wet "
    "relativeSources=dry effects=1 slots=1\n";
constexpr const char* kTrimEnabled =
    "[audio-environment] engineBassTrim=enabled profile=engine-low-shelf-v1 gain=1.00 "
    "gainLF=0.50 gainHF=1.00 filters=1\n";
// Disabling keeps the profile name but turns worldSources to dry and both counts to 0, since no
// effect or slot is made.
constexpr const char* kReverbDisabled =
    "[audio-environment] arenaReverb=disabled profile=metallic-arena-v1 worldSources=dry "
    "relativeSources=dry effects=0 slots=0\n";
constexpr const char* kTrimDisabled =
    "[audio-environment] engineBassTrim=disabled profile=engine-low-shelf-v1 gain=1.00 "
    "gainLF=0.50 gainHF=1.00 filters=0\n";

// Holds the context with what its creation printed. The context is null when no device could be
// opened; otherwise the test holds one reference and must drop it with destroyAudioContext.
struct Started {
    AudioContext* context;
    std::string out;
    std::string err;
};

// Both captures end right after createAudioContext, so out and err hold start-up text only, and a
// test that wants later messages opens its own capture. GoogleTest allows one capture per stream
// at a time, so start() must not be called inside another one.
Started start() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    AudioContext* context = drav_native::createAudioContext();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {context, out, err};
}

// Kept as a string for the whole run, so the c_str() pointers handed to loadSound stay valid.
const std::string kTone = fixture("tone-440.wav");

// Builds options that ask for the reverb unless told otherwise. Fields not set here, such as
// listener_relative, the gain and the distances, keep the defaults of SoundOptions.
SoundOptions world(bool reverb = true, bool trim = false, float air = 0.0F) {
    SoundOptions options;
    options.arena_reverb = reverb;
    options.engine_bass_trim = trim;
    options.air_absorption = air;
    return options;
}

// Asks OpenAL rather than the library's own record. A failed query leaves state at 0, which is no
// AL source state, so it cannot pass for AL_PLAYING or AL_STOPPED.
ALint source_state(const PlayableSound* sound) {
    ALint state = 0;
    alGetSourcei(sound->source, AL_SOURCE_STATE, &state);
    return state;
}

TEST(AudioContext, AStartWithEfxPrintsExactlyTheTwoEnabledLines) {
    const Started s = start();
    ASSERT_NE(s.context, nullptr) << s.err;
    // An exact comparison, so an additional line on stdout fails the test as surely as a missing
    // one.
    EXPECT_EQ(s.out, std::string(kReverbEnabled) + kTrimEnabled);
    EXPECT_TRUE(drav_native::audioContextIsCurrent(s.context));
    ALint model = 0;
    model = alGetInteger(AL_DISTANCE_MODEL);
    EXPECT_EQ(model, AL_LINEAR_DISTANCE) << "the linear model, not the clamped one";
    // Non-zero names show that the slot and the filter the lines report really exist as objects on
    // the context.
    EXPECT_NE(s.context->reverb_slot, 0u);
    EXPECT_NE(s.context->trim_filter, 0u);
    // start() left a single reference, so this call tears the context down and no context is
    // current afterwards.
    drav_native::destroyAudioContext(s.context);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

// The variables name the disabling, so a true value turns a feature off. Of the values tried,
// "false" in either spelling, "0" and the empty string leave the feature on, while "no" counts as
// true and switches it off.
TEST(AudioContext, TheEnvironmentSwitchesReadFalseInAnyCaseAsOff) {
    struct Case {
        const char* value;
        // True when the value is expected to switch the feature off, not when the variable itself
        // reads as off.
        bool off;
    };
    const Case cases[] = {{"FALSE", false}, {"False", false}, {"0", false}, {"", false},
                          {"1", true},      {"yes", true},    {"no", true}};
    for (const Case& c : cases) {
        ::setenv("DRAV_ARENA_REVERB_DISABLED", c.value, 1);
        ::setenv("DRAV_ENGINE_BASS_TRIM_DISABLED", c.value, 1);
        // The variables are set first because the lines under test are printed while the context
        // is created; each value therefore needs a context of its own.
        const Started s = start();
        ASSERT_NE(s.context, nullptr);
        EXPECT_EQ(s.out, c.off ? std::string(kReverbDisabled) + kTrimDisabled
                               : std::string(kReverbEnabled) + kTrimEnabled)
            << "value \"" << c.value << "\"";
        drav_native::destroyAudioContext(s.context);
    }
    ::unsetenv("DRAV_ARENA_REVERB_DISABLED");
    ::unsetenv("DRAV_ENGINE_BASS_TRIM_DISABLED");
}

TEST(AudioContext, AReverbTheDeviceRefusesFallsBackWhileTheTrimStays) {
    // Has to be in place before start() opens the device, and it stays alive until after
    // destroyAudioContext at the end of the test.
    const AlsoftConfiguration conf("excludefx = reverb,eaxreverb\n");
    const Started s = start();
    ASSERT_NE(s.context, nullptr);
    EXPECT_EQ(s.out,
              std::string("[audio-environment] arenaReverb=fallback profile=metallic-arena-v1 "
                          "worldSources=dry relativeSources=dry effects=0 slots=0\n") +
                  kTrimEnabled);
    // Zero for both names matches effects=0 slots=0: a refused effect leaves no slot behind on the
    // context.
    EXPECT_EQ(s.context->reverb_slot, 0u);
    EXPECT_EQ(s.context->reverb_effect, 0u);
    // A world sound asking for the reverb plays dry, without a message.
    testing::internal::CaptureStderr();
    const SoundOptions options = world(true);
    PlayableSound* sound = drav_native::loadSound(kTone.c_str(), &options);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(drav_native::soundHasNativeSource(sound));
    // The options asked for the reverb, but uses_reverb records what the source actually got.
    EXPECT_FALSE(sound->uses_reverb);
    drav_native::destroySound(sound);
    drav_native::destroyAudioContext(s.context);
}

TEST(AudioContext, WithoutEfxBothLinesSayUnsupportedAndNothingIsFiltered) {
    // The override only has to cover the creation. It goes back to Device before the first
    // assertion, because a failed ASSERT returns from the test at once and would leave it set for
    // the tests that follow.
    drav_native::set_efx_presence_override_for_testing(drav_native::EfxPresenceOverride::Absent);
    const Started s = start();
    drav_native::set_efx_presence_override_for_testing(drav_native::EfxPresenceOverride::Device);
    ASSERT_NE(s.context, nullptr);
    EXPECT_EQ(s.out,
              "[audio-environment] arenaReverb=unsupported profile=metallic-arena-v1 "
              "worldSources=dry relativeSources=dry effects=0 slots=0\n"
              "[audio-environment] engineBassTrim=unsupported profile=engine-low-shelf-v1 "
              "gain=1.00 gainLF=0.50 gainHF=1.00 filters=0\n");
    // Asks for the reverb, the trim and an air absorption of 1.5 together, so each of the three
    // flags below is false because of the missing extension and not for want of a request.
    const SoundOptions options = world(true, true, 1.5F);
    PlayableSound* sound = drav_native::loadSound(kTone.c_str(), &options);
    ASSERT_TRUE(drav_native::soundHasNativeSource(sound));
    EXPECT_FALSE(sound->uses_reverb);
    EXPECT_FALSE(sound->uses_bass_trim);
    EXPECT_FALSE(sound->uses_air_absorption);
    // Starts at -1 so that a query which wrote nothing cannot be mistaken for a factor of 0.
    ALfloat factor = -1.0F;
    alGetSourcef(sound->source, AL_AIR_ABSORPTION_FACTOR, &factor);
    EXPECT_EQ(factor, 0.0F) << "air absorption is never set";
    drav_native::destroySound(sound);
    drav_native::destroyAudioContext(s.context);
}

TEST(AudioContext, WorldSoundsGetTheEnvironmentAndRelativeSoundsOnlyTheTrim) {
    const Started s = start();
    ASSERT_NE(s.context, nullptr);
    // No trim is requested here, so uses_bass_trim must stay false although the context has a trim
    // filter ready.
    const SoundOptions explosion = world(true, false, 1.5F);
    PlayableSound* boom = drav_native::loadSound(kTone.c_str(), &explosion);
    ASSERT_TRUE(drav_native::soundHasNativeSource(boom));
    EXPECT_TRUE(boom->uses_reverb);
    EXPECT_FALSE(boom->uses_bass_trim);
    EXPECT_TRUE(boom->uses_air_absorption);
    ALfloat factor = 0.0F;
    alGetSourcef(boom->source, AL_AIR_ABSORPTION_FACTOR, &factor);
    EXPECT_EQ(factor, 1.5F);

    // Asks for the reverb as well; the relative flag set on the next line is what keeps it from
    // being applied.
    SoundOptions engine = world(true, true);
    engine.listener_relative = true;
    PlayableSound* cockpit = drav_native::loadSound(kTone.c_str(), &engine);
    ASSERT_TRUE(drav_native::soundHasNativeSource(cockpit));
    EXPECT_FALSE(cockpit->uses_reverb) << "relative sounds stay out of the arena reverb";
    EXPECT_TRUE(cockpit->uses_bass_trim);
    ALint relative = 0;
    alGetSourcei(cockpit->source, AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_TRUE);
    // Neither world() nor this test sets distances, so 200 and 10 are the values that untouched
    // options give the source.
    ALfloat max_distance = 0.0F;
    alGetSourcef(cockpit->source, AL_MAX_DISTANCE, &max_distance);
    EXPECT_EQ(max_distance, 200.0F);
    ALfloat rolloff = 0.0F;
    alGetSourcef(cockpit->source, AL_ROLLOFF_FACTOR, &rolloff);
    EXPECT_EQ(rolloff, 10.0F);

    // Live counts fall with each destroy, while peaks keep the highest value reached: two sounds
    // at once leave live 0 and peak 2. The exact numbers need the counters to be at zero when the
    // test begins.
    EXPECT_EQ(drav_native::getLiveSoundSourceCount(), 2u);
    drav_native::destroySound(boom);
    drav_native::destroySound(cockpit);
    EXPECT_EQ(drav_native::getLiveSoundSourceCount(), 0u);
    EXPECT_EQ(drav_native::getPeakSoundSourceCount(), 2u);
    EXPECT_EQ(drav_native::getLiveSoundCount(), 0u);
    EXPECT_EQ(drav_native::getPeakSoundCount(), 2u);
    drav_native::destroyAudioContext(s.context);
}

TEST(AudioContext, AnUnopenableDeviceLeavesEverySoundSilent) {
    ::setenv("ALSOFT_DRIVERS", "bogus", 1);
    // The driver list names no existing backend, so opening the device fails and start() returns a
    // null context with the message on stderr.
    const Started s = start();
    EXPECT_EQ(s.context, nullptr);
    EXPECT_EQ(s.err, "Error opening OpenAL device; audio will remain silent\n");
    EXPECT_EQ(s.out, "");
    for (int i = 0; i < 3; ++i) {
        // Even without a context loadSound returns a handle, never null here, so callers can play
        // and destroy it like another sound. Null options are accepted too.
        PlayableSound* sound = drav_native::loadSound(kTone.c_str(), nullptr);
        ASSERT_NE(sound, nullptr);
        EXPECT_TRUE(drav_native::sound_is_silent(sound));
        EXPECT_FALSE(drav_native::soundHasNativeSource(sound));
        // Playing a silent handle has no effect, so the query after it still answers false.
        drav_native::playSound(sound);
        EXPECT_FALSE(drav_native::isSoundPlaying(sound));
        drav_native::destroySound(sound);
    }
    // Each handle is destroyed before the next is loaded, so the total reaches 3 while no more
    // than one silent sound is alive at a time, which gives a peak of 1.
    EXPECT_EQ(drav_native::getSilentSoundFallbackCount(), 3u);
    EXPECT_EQ(drav_native::getPeakSilentSoundCount(), 1u);
    EXPECT_EQ(drav_native::getLiveSilentSoundCount(), 0u);
    EXPECT_EQ(drav_native::getSoundResourceEntryCount(), 0u) << "nothing was decoded";
}

TEST(AudioContext, ASourceLimitOfZeroSilencesEveryLoadWithOneMessage) {
    const Started s = start();
    ASSERT_NE(s.context, nullptr);
    ::setenv("DRAV_AUDIO_MAX_SOURCES", "0", 1);
    // The limit was set after start() and still counts, so it is not fixed when the context is
    // created. Ten refused loads must print a single line between them.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i) {
        PlayableSound* sound = drav_native::loadSound(kTone.c_str(), nullptr);
        EXPECT_TRUE(drav_native::sound_is_silent(sound));
        drav_native::destroySound(sound);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "OpenAL source limit reached (0); lower-priority cues will be silent\n");
    ::unsetenv("DRAV_AUDIO_MAX_SOURCES");
    drav_native::destroyAudioContext(s.context);
}

// Needs no context, since the limit comes from the environment alone. Each round sees its new
// value, so the limit is not cached between calls.
TEST(AudioContext, MalformedSourceLimitsGiveTheDefault) {
    struct Case {
        const char* value;  // null: unset
        std::size_t limit;
    };
    // The whole text has to be decimal digits that fit the type. A sign, a leading space, trailing
    // letters, an empty string or a number too large all give 256, whereas "0" is a valid limit of
    // none and leading zeros are ignored, so "0007" is 7.
    const Case cases[] = {{nullptr, 256}, {"", 256},    {"-1", 256},
                          {"12ab", 256},  {" 12", 256}, {"99999999999999999999999", 256},
                          {"12", 12},     {"0", 0},     {"0007", 7}};
    for (const Case& c : cases) {
        // Null stands for an absent variable, which is a different case from one set to the empty
        // string.
        if (c.value == nullptr)
            ::unsetenv("DRAV_AUDIO_MAX_SOURCES");
        else
            ::setenv("DRAV_AUDIO_MAX_SOURCES", c.value, 1);
        EXPECT_EQ(drav_native::getSoundSourceLimit(), c.limit)
            << (c.value == nullptr ? "(unset)" : c.value);
    }
    ::unsetenv("DRAV_AUDIO_MAX_SOURCES");
}

TEST(AudioContext, TheLimitSilencesTheNextLoadUntilASoundIsDestroyed) {
    const Started s = start();
    ASSERT_NE(s.context, nullptr);
    ::setenv("DRAV_AUDIO_MAX_SOURCES", "2", 1);
    testing::internal::CaptureStderr();
    // With a limit of 2, a and b take both places and c is refused. Destroying b brings the live
    // sources down to 1, so d gets a source again.
    PlayableSound* a = drav_native::loadSound(kTone.c_str(), nullptr);
    PlayableSound* b = drav_native::loadSound(kTone.c_str(), nullptr);
    PlayableSound* c = drav_native::loadSound(kTone.c_str(), nullptr);
    EXPECT_TRUE(drav_native::soundHasNativeSource(a));
    EXPECT_TRUE(drav_native::soundHasNativeSource(b));
    EXPECT_TRUE(drav_native::sound_is_silent(c));
    drav_native::destroySound(b);
    PlayableSound* d = drav_native::loadSound(kTone.c_str(), nullptr);
    EXPECT_TRUE(drav_native::soundHasNativeSource(d));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "OpenAL source limit reached (2); lower-priority cues will be silent\n");
    // The sound b is left out because it was already destroyed above.
    for (PlayableSound* sound : {a, c, d})
        drav_native::destroySound(sound);
    ::unsetenv("DRAV_AUDIO_MAX_SOURCES");
    drav_native::destroyAudioContext(s.context);
}

TEST(AudioContext, AnExhaustedPoolIsNotAskedAgainUntilASourceIsDeleted) {
    // Four sources lie well below the default limit of 256, so the refusal comes from OpenAL's own
    // pool and not from the library's count.
    const AlsoftConfiguration conf("sources = 4\n");
    const Started s = start();
    ASSERT_NE(s.context, nullptr);
    testing::internal::CaptureStderr();
    std::vector<PlayableSound*> sounds;
    // Loads 0 to 3 take the four sources, load 4 is the one OpenAL refuses and the one that
    // prints, and loads 5 and 6 turn silent without another message.
    for (int i = 0; i < 7; ++i)
        sounds.push_back(drav_native::loadSound(kTone.c_str(), nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "OpenAL source allocation exhausted at 4 live sources; lower-priority cues will be "
              "silent\n");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(drav_native::soundHasNativeSource(sounds[i])) << i;
    for (int i = 4; i < 7; ++i)
        EXPECT_TRUE(drav_native::sound_is_silent(sounds[i])) << i;
    // After the first refusal the later loads were silenced without asking OpenAL again.
    EXPECT_EQ(drav_native::getSilentSoundFallbackCount(), 3u);
    drav_native::destroySound(sounds[6]);
    PlayableSound* still = drav_native::loadSound(kTone.c_str(), nullptr);
    EXPECT_TRUE(drav_native::sound_is_silent(still)) << "destroying a silent sound frees no source";
    // This one owned a real source, so its deletion lifts the block and the next load asks OpenAL
    // again.
    drav_native::destroySound(sounds[0]);
    PlayableSound* again = drav_native::loadSound(kTone.c_str(), nullptr);
    EXPECT_TRUE(drav_native::soundHasNativeSource(again));
    // The two destroyed entries are replaced by the handles loaded since, so the loop below
    // destroys each living handle exactly once.
    sounds[0] = again;
    sounds[6] = still;
    for (PlayableSound* sound : sounds)
        drav_native::destroySound(sound);
    EXPECT_EQ(drav_native::getLiveSoundCount(), 0u);
    EXPECT_EQ(drav_native::getLiveSilentSoundCount(), 0u);
    drav_native::destroyAudioContext(s.context);
}

TEST(AudioContext, ARefusedReverbSendPlaysDryWithOneMessage) {
    // Without sends the device still makes the effect and its slot, so start-up reports the reverb
    // as enabled. The failure shows only when a source tries to connect to the slot.
    const AlsoftConfiguration conf("sends = 0\n");
    const Started s = start();
    ASSERT_NE(s.context, nullptr);
    EXPECT_EQ(s.out, std::string(kReverbEnabled) + kTrimEnabled);
    testing::internal::CaptureStderr();
    const SoundOptions options = world(true, true);
    // Both loads meet the same refusal, yet one message is expected for the two.
    PlayableSound* first = drav_native::loadSound(kTone.c_str(), &options);
    PlayableSound* second = drav_native::loadSound(kTone.c_str(), &options);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "OpenAL arena reverb send failed; retaining dry world audio\n");
    ASSERT_TRUE(drav_native::soundHasNativeSource(first));
    EXPECT_FALSE(first->uses_reverb);
    EXPECT_TRUE(first->uses_bass_trim) << "the direct path keeps its trim";
    drav_native::playSound(first);
    EXPECT_EQ(source_state(first), AL_PLAYING);
    EXPECT_TRUE(drav_native::isSoundPlaying(first));
    // AL_STOPPED also confirms that the source had been started, because stopping a source that
    // never played leaves it in AL_INITIAL.
    drav_native::stopSound(first);
    EXPECT_EQ(source_state(first), AL_STOPPED);
    drav_native::destroySound(first);
    drav_native::destroySound(second);
    drav_native::destroyAudioContext(s.context);
}

TEST(AudioContext, SettersClampWhatTheyGiveTheSource) {
    const Started s = start();
    ASSERT_NE(s.context, nullptr);
    SoundOptions options;
    options.gain = -3.0F;  // a negative option gain plays at 1
    PlayableSound* sound = drav_native::loadSound(kTone.c_str(), &options);
    ASSERT_TRUE(drav_native::soundHasNativeSource(sound));
    // Reads one float parameter back from the source. The start value of -99 matches none of the
    // expected results, so a failed query shows up as a mismatch.
    const auto get = [&](ALenum parameter) {
        ALfloat value = -99.0F;
        alGetSourcef(sound->source, parameter, &value);
        return value;
    };
    EXPECT_EQ(get(AL_GAIN), 1.0F);
    // The setter treats a negative gain differently from the options: here it becomes 0, which is
    // silence, while -3 in the options became 1.
    drav_native::setSoundGain(sound, -0.5F);
    EXPECT_EQ(get(AL_GAIN), 0.0F);
    drav_native::setSoundGain(sound, 0.25F);
    EXPECT_EQ(get(AL_GAIN), 0.25F);
    drav_native::setSoundPitch(sound, 1.5F);
    EXPECT_EQ(get(AL_PITCH), 1.5F);
    // The arguments are reference distance, maximum distance and rolloff. The reference 0 is
    // raised to 0.001, the maximum -4 is raised to that reference, and the rolloff -2 becomes 0.
    drav_native::setSoundSpatialAttenuation(sound, 0.0F, -4.0F, -2.0F);
    EXPECT_EQ(get(AL_REFERENCE_DISTANCE), 0.001F);
    EXPECT_EQ(get(AL_MAX_DISTANCE), 0.001F);
    EXPECT_EQ(get(AL_ROLLOFF_FACTOR), 0.0F);
    // A maximum of 2 lies below the reference of 3 and is raised to 3, so the maximum ends up no
    // smaller than the reference.
    drav_native::setSoundSpatialAttenuation(sound, 3.0F, 2.0F, 0.5F);
    EXPECT_EQ(get(AL_REFERENCE_DISTANCE), 3.0F);
    EXPECT_EQ(get(AL_MAX_DISTANCE), 3.0F);
    EXPECT_EQ(get(AL_ROLLOFF_FACTOR), 0.5F);
    drav_native::setSoundPosition(sound, 1.0F, -2.0F, 3.5F);
    ALfloat position[3] = {};
    alGetSourcefv(sound->source, AL_POSITION, position);
    EXPECT_EQ(position[0], 1.0F);
    EXPECT_EQ(position[1], -2.0F);
    EXPECT_EQ(position[2], 3.5F);
    drav_native::setListenerPosition(4.0F, 5.0F, 6.0F);
    ALfloat listener[3] = {};
    alGetListenerfv(AL_POSITION, listener);
    EXPECT_EQ(listener[2], 6.0F);

    // A missing or silent handle takes every call and answers false.
    for (PlayableSound* none :
         {static_cast<PlayableSound*>(nullptr), &drav_native::emergencySilentSound}) {
        drav_native::setSoundGain(none, 1.0F);
        drav_native::setSoundPitch(none, 1.0F);
        drav_native::setSoundPosition(none, 0.0F, 0.0F, 0.0F);
        drav_native::setSoundSpatialAttenuation(none, 1.0F, 1.0F, 1.0F);
        drav_native::playSound(none);
        drav_native::stopSound(none);
        EXPECT_FALSE(drav_native::isSoundPlaying(none));
        EXPECT_FALSE(drav_native::soundHasNativeSource(none));
    }
    drav_native::destroySound(sound);
    drav_native::destroyAudioContext(s.context);
}

TEST(AudioContext, ReferencesKeepTheContextUntilTheLastIsDropped) {
    const Started s = start();
    ASSERT_NE(s.context, nullptr);
    EXPECT_EQ(s.context->reference_count, 1u);
    // Each successful retain needs a destroyAudioContext of its own: the count goes from 1 to 2,
    // back to 1 with the context still current, and the second call ends it.
    EXPECT_TRUE(drav_native::retainAudioContext(s.context));
    EXPECT_EQ(s.context->reference_count, 2u);
    drav_native::destroyAudioContext(s.context);
    EXPECT_TRUE(drav_native::audioContextIsCurrent(s.context)) << "one reference is left";
    drav_native::destroyAudioContext(s.context);
    // From here on s.context must not be read, so the checks use OpenAL's current context and null
    // pointers instead.
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(drav_native::audioContextIsCurrent(nullptr));
    EXPECT_FALSE(drav_native::retainAudioContext(nullptr));
}

TEST(AudioContext, TheEmergencyHandleIsNeverFreedAndCountsStopAtZero) {
    EXPECT_TRUE(drav_native::sound_is_silent(&drav_native::emergencySilentSound));
    // The handle is a named object and not an allocation, so destroySound must not free it. It was
    // never counted as live either, so lowering the counts for it would take them below zero.
    drav_native::destroySound(&drav_native::emergencySilentSound);
    EXPECT_EQ(drav_native::getLiveSoundCount(), 0u);
    EXPECT_EQ(drav_native::getLiveSilentSoundCount(), 0u);
    // Still usable: a configure of the emergency handle keeps it as it is.
    EXPECT_EQ(drav_native::configurePreparedSound(&drav_native::emergencySilentSound, nullptr, "x"),
              &drav_native::emergencySilentSound);
    // Neither the destroy nor the configure counts as a fallback.
    EXPECT_EQ(drav_native::getSilentSoundFallbackCount(), 0u);
}

TEST(AudioContext, DisabledAudioSilencesNewHandlesEvenWithAContext) {
    const Started s = start();
    ASSERT_NE(s.context, nullptr);
    struct Case {
        const char* value;
        bool silent;
    };
    // New handles take "false" in either case, and "0", as not disabled.
    const Case cases[] = {{"1", true}, {"FALSE", false}, {"false", false}, {"0", false}};
    for (const Case& c : cases) {
        ::setenv("DRAV_AUDIO_DISABLED", c.value, 1);
        // A context is current and the file loads, so a silent handle can only be due to the
        // variable, which is read again for each load.
        PlayableSound* sound = drav_native::loadSound(kTone.c_str(), nullptr);
        EXPECT_EQ(drav_native::sound_is_silent(sound), c.silent) << c.value;
        drav_native::destroySound(sound);
    }
    ::unsetenv("DRAV_AUDIO_DISABLED");
    // The application context's own test counts only the exact "false" as off.
    ::setenv("DRAV_AUDIO_DISABLED", "FALSE", 1);
    // The same "FALSE" that gave a sounding handle in the loop counts as disabled here, so the two
    // checks cannot stand in for each other.
    EXPECT_TRUE(drav_native::audio_disabled_by_environment());
    ::setenv("DRAV_AUDIO_DISABLED", "false", 1);
    EXPECT_FALSE(drav_native::audio_disabled_by_environment());
    ::unsetenv("DRAV_AUDIO_DISABLED");
    drav_native::destroyAudioContext(s.context);
}

}  // namespace
