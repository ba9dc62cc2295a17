// The host's own loading: the decoders against the fixtures (frame counts from soxi and mpg123,
// samples from Python's wave module), the refusals word for word, the memory path against the
// file path, queued uploads and the registry's sharing.

#include "audio/audio_context.h"
#include "audio/audio_internal.h"
#include "audio/audio_residency_tables.h"
#include "audio/sound_registry.h"
#include "audio_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using drav_audio_test::expected;
using drav_audio_test::file_bytes;
using drav_audio_test::fixture;
using drav_native::PlayableSound;
using drav_native::SoundOptions;
using drav_native::SoundResources;

// The result of one decoding. A non-null resources carries one reference, which the test has to
// give back with releaseSoundResourcesReference. On a refusal it is null and err holds the
// message.
struct Decoded {
    SoundResources* resources;
    std::string err;
};

// Captures stderr around this one call, so err holds what the decoder printed and nothing from
// elsewhere. gtest allows one stderr capture at a time, so a test must not call this while it is
// capturing by itself. The queued argument is handed on as it stands, and 0 asks for a single
// buffer.
Decoded decode(const std::string& path, std::uint32_t queued = 0) {
    testing::internal::CaptureStderr();
    SoundResources* resources = drav_native::decode_sound_file(path.c_str(), queued);
    return {resources, testing::internal::GetCapturedStderr()};
}

// The mp3 flag serves twice: as the expected decoded_as_mp3 of the file path, and to pick the
// format number given to the memory path.
struct Accepted {
    const char* name;
    bool mp3;
};

// The names matter as much as the contents: "noext" has no extension and is expected to decode as
// WAV, while "chirp.MP3" shows that an upper-case extension still selects the MP3 decoder.
constexpr Accepted kAccepted[] = {
    {"tone-440.wav", false}, {"mono16.wav", false},   {"stereo16.wav", false},
    {"mono24.wav", false},   {"stereo24.wav", false}, {"wavex24.wav", false},
    {"noext", false},        {"chirp.MP3", true},     {"queued-2-5-mib.wav", false},
};

TEST(SoundDecoding, FrameCountsAndFormatsMatchSoxAndMpg123) {
    const auto facts = expected();
    for (const Accepted& a : kAccepted) {
        const Decoded d = decode(fixture(a.name));
        ASSERT_NE(d.resources, nullptr) << a.name << ": " << d.err;
        const auto info = drav_native::sound_resources_info(d.resources);
        const long long frames = facts.one("frames", a.name);
        // A channel fact is optional per file, and a file without one counts as mono. The
        // "channels" kind itself must occur in expected.txt, because at() throws when it is
        // absent.
        const long long channels =
            facts.facts.at("channels").count(a.name) ? facts.one("channels", a.name) : 1;
        EXPECT_EQ(info.channels, static_cast<std::uint32_t>(channels)) << a.name;
        // Two bytes per sample whatever the source depth, since the decoders deliver 16-bit PCM. A
        // 24-bit stereo file of 100 frames would give 100 * 2 * 2 = 400 bytes, not 600.
        EXPECT_EQ(info.byte_count, static_cast<std::uint64_t>(frames * channels * 2)) << a.name;
        EXPECT_EQ(info.sample_rate, 48000u) << a.name;
        EXPECT_EQ(info.decoded_as_mp3, a.mp3) << a.name;
        EXPECT_EQ(d.err, "");
        drav_native::releaseSoundResourcesReference(d.resources);
    }
}

TEST(SoundDecoding, SamplesEqualWhatPythonsWaveReads) {
    const auto facts = expected();
    for (const auto& [kind, names] : facts.facts) {
        // The other kinds, such as frames and channels, hold counts instead of sample values, so
        // comparing them with PCM would be meaningless.
        if (kind != "top16" && kind != "pcm16") continue;
        for (const auto& [name, values] : names) {
            const Decoded d = decode(fixture(name));
            ASSERT_NE(d.resources, nullptr) << name;
            const auto info = drav_native::sound_resources_info(d.resources);
            // The facts may list fewer samples than the file has, so only a lower bound is
            // required. It must be fatal, because the loop below indexes samples up to
            // values.size().
            ASSERT_GE(info.byte_count / 2, values.size());
            for (std::size_t i = 0; i < values.size(); ++i)
                ASSERT_EQ(info.samples[i], values[i]) << name << " sample " << i;
            drav_native::releaseSoundResourcesReference(d.resources);
        }
    }
}

// Compares the whole of stderr with message, path and rest joined, so an extra line or a missing
// newline fails as well as a wrong word.
TEST(SoundDecoding, RefusalsNameTheFileAndWhatWasWrong) {
    struct Case {
        const char* name;
        const char* message;  // after the path comes the rest
        const char* rest;
    };
    // The text reports only bits and channels, so 32-bit integer and 32-bit float input give the
    // same words. A missing file and one with foreign content also share a message. The extension,
    // in any of the spellings used here, decides whether the WAV or the MP3 wording appears.
    const Case cases[] = {
        {"mono8.wav", "Unsupported WAV format: ", " bits=8 channels=1\n"},
        {"mono32.wav", "Unsupported WAV format: ", " bits=32 channels=1\n"},
        {"float32.wav", "Unsupported WAV format: ", " bits=32 channels=1\n"},
        {"six16.wav", "Unsupported WAV format: ", " bits=16 channels=6\n"},
        {"aiff-renamed.wav", "Error opening WAV file: ", "\n"},
        {"text.wav", "Error opening WAV file: ", "\n"},
        {"missing.wav", "Error opening WAV file: ", "\n"},
        {"missing.mp3", "Error decoding MP3 file: ", "\n"},
        {"text.wav.Mp3", "Error decoding MP3 file: ", "\n"},
    };
    // An MP3 name over bytes that are not MP3.
    drav_test::TempDir dir;
    const std::string fake_mp3 = dir.write("text.wav.Mp3", "not a sound at all\n").string();
    for (const Case& c : cases) {
        // The one MP3 case with content lives in the temporary folder and not among the fixtures,
        // so its path is swapped in here. The std::string makes this a comparison of text and not
        // of pointers.
        const std::string path = std::string(c.name) == "text.wav.Mp3" ? fake_mp3 : fixture(c.name);
        const Decoded d = decode(path);
        EXPECT_EQ(d.resources, nullptr) << c.name;
        EXPECT_EQ(d.err, std::string(c.message) + path + c.rest);
    }
}

// The preparation table decodes from memory through the same layer.
std::vector<std::int16_t> prepare_from_memory(const std::string& path, std::uint32_t format) {
    const std::vector<std::uint8_t> bytes = file_bytes(path);
    const auto* table = drav_native::dravAudioPreparationApiV1();
    void* preparation = nullptr;
    const std::uint32_t status =
        table->create_preparation(bytes.data(), static_cast<std::int64_t>(bytes.size()), format,
                                  1ULL << 32, nullptr, nullptr, &preparation);
    // ASSERT macros need a function returning void, so the failure is recorded here and the early
    // return keeps a failed preparation from being viewed. The caller then sees an empty vector
    // and fails on its size.
    EXPECT_EQ(status, 0u) << path;
    if (status != 0) return {};
    drav_entry_abi::RawAudioPreparationViewV1 view{};
    EXPECT_EQ(table->view_preparation(preparation, &view), 0u);
    // The view is only a pointer and a count, so the samples are copied out before the preparation
    // behind them is destroyed.
    std::vector<std::int16_t> samples(view.samples, view.samples + view.sample_count);
    table->destroy_preparation(preparation);
    return samples;
}

// Decodes each accepted file twice, once by path and once from its bytes, and demands identical
// PCM. That ties the memory path to the sample checks made on the file path above.
TEST(SoundDecoding, TheMemoryPathGivesTheFilePathsSamples) {
    for (const Accepted& a : kAccepted) {
        const Decoded d = decode(fixture(a.name));
        ASSERT_NE(d.resources, nullptr) << a.name;
        const auto info = drav_native::sound_resources_info(d.resources);
        // Memory input has no file name to judge by, so the caller states the format: 1 for WAV, 2
        // for MP3.
        const std::vector<std::int16_t> memory =
            prepare_from_memory(fixture(a.name), a.mp3 ? 2 : 1);
        // Samples are counted on the left and bytes on the right, hence the factor of two. The
        // check is fatal because memcmp reads byte_count bytes from both sides.
        ASSERT_EQ(memory.size() * 2, info.byte_count) << a.name;
        EXPECT_EQ(std::memcmp(memory.data(), info.samples, info.byte_count), 0) << a.name;
        drav_native::releaseSoundResourcesReference(d.resources);
    }
    EXPECT_EQ(drav_native::audio_preparation_live_block_count(), 0u);
}

TEST(SoundDecoding, TheMemoryPathRefusesWhatTheFilePathRefuses) {
    const auto* table = drav_native::dravAudioPreparationApiV1();
    for (const char* name :
         {"mono8.wav", "mono32.wav", "float32.wav", "six16.wav", "aiff-renamed.wav", "text.wav"}) {
        const std::vector<std::uint8_t> bytes = file_bytes(fixture(name));
        // Starts as a non-null dummy, so the null check after the call proves that a refusal
        // overwrites the out pointer and does not merely leave it alone.
        void* preparation = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(table->create_preparation(bytes.data(), static_cast<std::int64_t>(bytes.size()),
                                            1, 1ULL << 32, nullptr, nullptr, &preparation),
                  1u)
            << name;
        EXPECT_EQ(preparation, nullptr);
    }
    // The refused calls gave the test nothing to destroy, so a block still alive here would have
    // been left behind by a refusal.
    EXPECT_EQ(drav_native::audio_preparation_live_block_count(), 0u);
}

// Gives each test an audio context of its own. The tests destroy or release their sounds in the
// body, so the context is the last thing to go.
class LoadedSounds : public testing::Test {
  protected:
    void SetUp() override {
        // Whatever context creation prints is captured and dropped, which keeps it out of the
        // test's output.
        testing::internal::CaptureStdout();
        context_ = drav_native::createAudioContext();
        testing::internal::GetCapturedStdout();
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override { drav_native::destroyAudioContext(context_); }
    drav_native::AudioContext* context_ = nullptr;
};

// Follows a queued load from the options to OpenAL: the registry's buffers are inspected first,
// then the source's queue.
TEST_F(LoadedSounds, AQueuedSoundIsUploadedInMebibyteChunks) {
    SoundOptions options;
    options.queued = 1;
    options.listener_relative = true;
    const std::string path = fixture("queued-2-5-mib.wav");
    PlayableSound* sound = drav_native::loadSound(path.c_str(), &options);
    ASSERT_TRUE(drav_native::soundHasNativeSource(sound));
    drav_native::DecodedBufferView view{};
    ASSERT_TRUE(drav_native::sound_resources_buffers(sound->decoded, &view));
    // Fatal, because the loop below indexes three buffers.
    ASSERT_EQ(view.count, 3u);
    EXPECT_TRUE(view.queued);
    // 2.5 MiB is 2621440 bytes: two full chunks of 1048576 and a remainder of 524288, which is
    // uploaded at its own size and not padded.
    const ALint sizes[] = {1048576, 1048576, 524288};
    for (std::uint32_t i = 0; i < 3; ++i) {
        ALint size = 0;
        alGetBufferi(view.buffers[i], AL_SIZE, &size);
        EXPECT_EQ(size, sizes[i]) << "chunk " << i;
        ALint channels = 0;
        alGetBufferi(view.buffers[i], AL_CHANNELS, &channels);
        EXPECT_EQ(channels, 2);
    }
    // All three chunks are already on the source after loading, before anything has been played.
    ALint queued = 0;
    alGetSourcei(sound->source, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 3);
    EXPECT_EQ(drav_native::sound_resources_info(sound->decoded).samples, nullptr)
        << "the PCM is freed after its upload";
    drav_native::destroySound(sound);
}

// Two handles to one path must share one decoding and one OpenAL buffer. The reference count
// follows the handles down, and the entry goes when it runs out.
TEST_F(LoadedSounds, OneFileIsSharedByItsHandlesAndLeavesWithTheLast) {
    const std::string path = fixture("stereo16.wav");
    PlayableSound* first = drav_native::loadSound(path.c_str(), nullptr);
    PlayableSound* second = drav_native::loadSound(path.c_str(), nullptr);
    ASSERT_TRUE(drav_native::soundHasNativeSource(first));
    ASSERT_TRUE(drav_native::soundHasNativeSource(second));
    EXPECT_EQ(first->decoded, second->decoded);
    EXPECT_EQ(drav_native::get_sound_resource_reference_count(path.c_str()), 2);
    EXPECT_EQ(drav_native::getSoundResourceEntryCount(), 1u);
    ALint buffer = 0;
    alGetSourcei(first->source, AL_BUFFER, &buffer);
    ALint size = 0;
    alGetBufferi(static_cast<ALuint>(buffer), AL_SIZE, &size);
    // Stereo 16-bit PCM takes four bytes per frame, two channels of two bytes each.
    EXPECT_EQ(size, expected().one("frames", "stereo16.wav") * 4);
    drav_native::destroySound(first);
    EXPECT_EQ(drav_native::get_sound_resource_reference_count(path.c_str()), 1);
    drav_native::destroySound(second);
    // A path without an entry reports -1 and not 0, so "not registered" can be told from a count.
    EXPECT_EQ(drav_native::get_sound_resource_reference_count(path.c_str()), -1);
    EXPECT_EQ(drav_native::getSoundResourceEntryCount(), 0u);
    // The buffer's name was read while a handle still existed. The query works because the context
    // lives until TearDown.
    EXPECT_FALSE(alIsBuffer(static_cast<ALuint>(buffer))) << "the buffer left with the entry";
}

TEST_F(LoadedSounds, AFileLoadedQueuedThenSingleGivesASilentSecondHandle) {
    const std::string path = fixture("mono16.wav");
    SoundOptions queued;
    queued.queued = 1;
    PlayableSound* first = drav_native::loadSound(path.c_str(), &queued);
    PlayableSound* second = drav_native::loadSound(path.c_str(), nullptr);
    EXPECT_TRUE(drav_native::soundHasNativeSource(first));
    EXPECT_TRUE(drav_native::sound_is_silent(second));
    // Still 1, so the silent handle took no reference on the queued entry it could not use.
    EXPECT_EQ(drav_native::get_sound_resource_reference_count(path.c_str()), 1);
    SoundOptions odd;
    odd.queued = 2;
    PlayableSound* third = drav_native::loadSound(fixture("stereo16.wav").c_str(), &odd);
    EXPECT_TRUE(drav_native::sound_is_silent(third)) << "a queued value above 1 is not loaded";
    // Only mono16.wav is registered; the refused queued value left no entry for stereo16.wav.
    EXPECT_EQ(drav_native::getSoundResourceEntryCount(), 1u);
    for (PlayableSound* sound : {first, second, third})
        drav_native::destroySound(sound);
    EXPECT_EQ(drav_native::getSoundResourceEntryCount(), 0u);
}

TEST_F(LoadedSounds, AnEmptyNameOrABadFileGivesASilentHandleAndAMessage) {
    testing::internal::CaptureStderr();
    PlayableSound* empty = drav_native::loadSound("", nullptr);
    PlayableSound* missing = drav_native::loadSound(nullptr, nullptr);
    const std::string bad_path = fixture("six16.wav");
    PlayableSound* bad = drav_native::loadSound(bad_path.c_str(), nullptr);
    // A null name and an empty one are reported alike, once each. The bad file adds only the
    // decoder's own line, with no second message from the loader.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot load an empty sound filename\nCannot load an empty sound filename\n"
              "Unsupported WAV format: " +
                  bad_path + " bits=16 channels=6\n");
    for (PlayableSound* sound : {empty, missing, bad}) {
        EXPECT_TRUE(drav_native::sound_is_silent(sound));
        drav_native::destroySound(sound);
    }
    EXPECT_EQ(drav_native::getSoundResourceEntryCount(), 0u);
    // Read after the three handles are destroyed, so it counts fallbacks made and not silent
    // handles still alive. The equality also needs the count to start from zero in this test.
    EXPECT_EQ(drav_native::getSilentSoundFallbackCount(), 3u);
}

// Drives the state machine by hand: each call does one step and returns 0 while work remains, 1
// when done and -1 on failure, with state going 0, 1, 2, 3.
TEST_F(LoadedSounds, PreparationStepsRunStartUploadRegister) {
    const std::string path = fixture("mono16.wav");
    drav_native::SoundPreparation preparation{drav_native::decode_sound_file(path.c_str(), 0), 0};
    ASSERT_NE(preparation.resources, nullptr);
    EXPECT_EQ(drav_native::advanceSoundPreparation(&preparation), 0);
    EXPECT_EQ(preparation.state, 1);
    EXPECT_EQ(drav_native::advanceSoundPreparation(&preparation), 0);
    EXPECT_EQ(preparation.state, 2);
    // After the upload the sound is still unknown to the registry; only the third step makes it
    // visible to other loads.
    EXPECT_EQ(drav_native::getSoundResourceEntryCount(), 0u);
    EXPECT_EQ(drav_native::advanceSoundPreparation(&preparation), 1);
    EXPECT_EQ(preparation.state, 3);
    EXPECT_EQ(drav_native::getSoundResourceEntryCount(), 1u);
    EXPECT_EQ(drav_native::advanceSoundPreparation(&preparation), 1) << "done stays done";
    // A second decoding of the registered file is shared at its start.
    drav_native::SoundPreparation again{drav_native::decode_sound_file(path.c_str(), 0), 0};
    EXPECT_EQ(drav_native::advanceSoundPreparation(&again), 1);
    // The pointer now names the registered resources, so the second decoding has been replaced and
    // must not be used through an older copy of its pointer.
    EXPECT_EQ(again.resources, preparation.resources);
    EXPECT_EQ(drav_native::get_sound_resource_reference_count(path.c_str()), 2);
    // One with the other buffering fails and leaves the entry alone.
    testing::internal::CaptureStderr();
    drav_native::SoundPreparation other{drav_native::decode_sound_file(path.c_str(), 1), 0};
    EXPECT_EQ(drav_native::advanceSoundPreparation(&other), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to register sound resources: " + path + "\n");
    // Failure is final: a further call gives -1 again and does not retry.
    EXPECT_EQ(drav_native::advanceSoundPreparation(&other), -1);
    // One release for each successful preparation empties the registry, which also shows that the
    // failed one held no reference to the entry.
    drav_native::releaseSoundResourcesReference(preparation.resources);
    drav_native::releaseSoundResourcesReference(again.resources);
    EXPECT_EQ(drav_native::getSoundResourceEntryCount(), 0u);
}

}  // namespace
