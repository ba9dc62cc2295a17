// The three audio residency tables through their binary interface: the preparation's budget and
// cancellation with its blocks counted, the promotion's chunking and budgeted steps read back
// from OpenAL's buffers, and the resident resources' lifetime under a playing sound.

#include "audio/audio_residency_tables.h"
#include "audio/audio_context.h"
#include "audio/audio_internal.h"
#include "audio_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace dea = drav_entry_abi;
using drav_audio_test::file_bytes;
using drav_audio_test::fixture;

// The three accessors fetch the tables through their entry functions, so the tests call the
// function pointers just as a user of the binary interface does.
const dea::RawAudioPreparationTableV1& preparation() {
    return *drav_native::dravAudioPreparationApiV1();
}
const dea::RawAudioPromotionTableV1& promotion() {
    return *drav_native::dravAudioPromotionApiV1();
}
const dea::RawResidentAudioTableV1& resident() {
    return *drav_native::dravResidentAudioApiV1();
}

// Wraps create_preparation for a byte vector. Format 1 is WAV and 2 is MP3, the budget is in
// bytes, and a null cancel means the preparation is never asked to stop. On success out receives a
// handle that the caller must pass to destroy_preparation.
std::uint32_t prepare(const std::vector<std::uint8_t>& bytes, std::uint32_t format,
                      std::uint64_t budget, void** out, dea::AudioCancelCallbackV1 cancel = nullptr,
                      void* context = nullptr) {
    return preparation().create_preparation(bytes.data(), static_cast<std::int64_t>(bytes.size()),
                                            format, budget, cancel, context, out);
}

// The sizes are part of the binary interface and assume 8-byte pointers. The preparation table has
// three functions, so 32 is 8 bytes of header plus 24; the promotion table has six, giving 56; the
// resident table has four, giving 40.
TEST(AudioResidencyTables, TheTablesCarryTheirVersionsAndSizes) {
    EXPECT_EQ(preparation().header.version, 1u);
    EXPECT_EQ(preparation().header.size, 32u);
    EXPECT_EQ(promotion().header.version, 1u);
    EXPECT_EQ(promotion().header.size, 56u);
    EXPECT_EQ(resident().header.version, 1u);
    EXPECT_EQ(resident().header.size, 40u);
    // This is the smallest allocation limit that resident().create accepts; a later test offers it
    // 55 and is refused.
    EXPECT_EQ(resident().allocation_bytes(&resident()), 56u);
    // Each remaining entry must be filled in, as a caller would jump through a null pointer
    // otherwise. The one left out, allocation_bytes, was called just above.
    for (const void* fn : {reinterpret_cast<const void*>(preparation().create_preparation),
                           reinterpret_cast<const void*>(preparation().view_preparation),
                           reinterpret_cast<const void*>(preparation().destroy_preparation),
                           reinterpret_cast<const void*>(promotion().begin),
                           reinterpret_cast<const void*>(promotion().step),
                           reinterpret_cast<const void*>(promotion().cancel),
                           reinterpret_cast<const void*>(promotion().destroy),
                           reinterpret_cast<const void*>(promotion().release_device),
                           reinterpret_cast<const void*>(promotion().view),
                           reinterpret_cast<const void*>(resident().create),
                           reinterpret_cast<const void*>(resident().retain),
                           reinterpret_cast<const void*>(resident().release)})
        EXPECT_NE(fn, nullptr);
}

// The budget covers the peak of what is held at once: a record of 104 bytes, a decoder state of
// 432, and the PCM with 32 bytes on top. For 4801 mono frames the PCM is 9602 bytes, so 10170 is
// the least that works and 10169 fails.
TEST(AudioResidencyTables, ThePreparationChargesItsRecordTheStateAndThePcm) {
    const std::vector<std::uint8_t> wav = file_bytes(fixture("mono16.wav"));
    const std::uint64_t frames = 4801;
    const std::uint64_t pcm = frames * 2;
    struct Case {
        std::uint64_t budget;
        std::uint32_t status;
    };
    const Case cases[] = {
        {103, 2},                       // not even the record
        {104 + 432 - 1, 2},             // not the decoder state
        {104 + 432, 2},                 // the state, but not the PCM
        {104 + 432 + pcm + 32 - 1, 2},  // one byte short of the PCM
        {104 + 432 + pcm + 32, 0},      // exactly enough
    };
    for (const Case& c : cases) {
        // Starts non-null so that the null check below proves a failed call cleared it.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(prepare(wav, 1, c.budget, &out), c.status) << "budget " << c.budget;
        if (c.status != 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        dea::RawAudioPreparationViewV1 view{};
        ASSERT_EQ(preparation().view_preparation(out, &view), 0u);
        EXPECT_EQ(view.sample_count, frames);
        EXPECT_EQ(view.channels, 1u);
        EXPECT_EQ(view.sample_rate, 48000);
        // The finished preparation holds 104 + 9602 + 32 = 9738 bytes. The 432 bytes between that
        // and the peak of 10170 belong to the decoder state, which is released once decoding ends.
        EXPECT_EQ(view.data_bytes, 104 + pcm + 32) << "the state is gone, the PCM stays";
        EXPECT_EQ(view.allocation_bytes, c.budget) << "the peak held the state and the PCM";
        preparation().destroy_preparation(out);
    }
    // Counts blocks across all the cases, so a block leaked by a refused budget shows up here as
    // well.
    EXPECT_EQ(drav_native::audio_preparation_live_block_count(), 0u);
}

TEST(AudioResidencyTables, ArgumentsAreCheckedBeforeAnyDecoding) {
    const std::vector<std::uint8_t> wav = file_bytes(fixture("mono16.wav"));
    void* out = reinterpret_cast<void*>(0x1);
    // Status 1 stands for unusable arguments or data: an empty input, a null input, an unknown
    // format or a missing out pointer. The budget of 1 MiB is ample for this file, so status 2
    // cannot get in the way.
    EXPECT_EQ(preparation().create_preparation(wav.data(), 0, 1, 1 << 20, nullptr, nullptr, &out),
              1u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(preparation().create_preparation(nullptr, 10, 1, 1 << 20, nullptr, nullptr, &out),
              1u);
    EXPECT_EQ(prepare(wav, 3, 1 << 20, &out), 1u);
    EXPECT_EQ(prepare(wav, 1, 1 << 20, nullptr), 1u);
    EXPECT_EQ(preparation().view_preparation(nullptr, nullptr), 1u);
    // Destroying null is allowed and does nothing.
    preparation().destroy_preparation(nullptr);
    EXPECT_EQ(prepare(wav, 2, 1 << 20, &out), 1u) << "WAV bytes are no MP3";
    EXPECT_EQ(drav_native::audio_preparation_live_block_count(), 0u);
}

// Tells cancel_on which ask to answer with a cancel and counts the asks made so far.
struct CancelOn {
    int asks = 0;
    int on = 0;
};

// Answers 1 from the chosen ask onwards. A preparation that went on asking after a cancel would
// push asks past on, and the test below checks for that.
std::uint32_t cancel_on(void* context) {
    auto* c = static_cast<CancelOn*>(context);
    return ++c->asks >= c->on ? 1 : 0;
}

TEST(AudioResidencyTables, ACancelInTheMiddleLeavesNoBlocks) {
    // One file for each decoder, so both the WAV and the MP3 path are cancelled part-way.
    for (const char* name : {"stereo24.wav", "chirp.MP3"}) {
        const std::vector<std::uint8_t> bytes = file_bytes(fixture(name));
        const std::uint32_t format = std::string(name).ends_with(".MP3") ? 2 : 1;
        // Each value stops the work at a later point. Both files must be long enough to ask at
        // least eight times, or the preparation would finish with status 0 instead of 3.
        for (int on : {1, 2, 3, 5, 8}) {
            CancelOn cancel{0, on};
            void* out = reinterpret_cast<void*>(0x1);
            EXPECT_EQ(prepare(bytes, format, 1ULL << 30, &out, cancel_on, &cancel), 3u)
                << name << " cancelled on ask " << on;
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(cancel.asks, on) << "nothing is asked after the answer";
            EXPECT_EQ(drav_native::audio_preparation_live_block_count(), 0u);
        }
    }
}

TEST(AudioResidencyTables, TwoThreadsPrepareAtOnce) {
    const std::vector<std::uint8_t> wav = file_bytes(fixture("stereo24.wav"));
    const std::vector<std::uint8_t> mp3 = file_bytes(fixture("chirp.MP3"));
    std::vector<std::int16_t> results[4];
    // Even indexes decode the WAV and odd ones the MP3. Each thread writes only its own element of
    // results and the inputs are just read, so the test itself needs no lock.
    const auto work = [&](int index) {
        for (int round = 0; round < 3; ++round) {
            void* out = nullptr;
            const bool is_mp3 = index % 2 == 1;
            // A failure simply ends the thread; it becomes visible after the join, where an empty
            // result fails the assertions.
            if (prepare(is_mp3 ? mp3 : wav, is_mp3 ? 2 : 1, 1ULL << 30, &out) != 0) return;
            dea::RawAudioPreparationViewV1 view{};
            preparation().view_preparation(out, &view);
            // The samples are copied before destroy_preparation, because the view only points into
            // memory that the preparation owns.
            results[index].assign(view.samples, view.samples + view.sample_count);
            preparation().destroy_preparation(out);
        }
    };
    std::thread threads[4] = {std::thread(work, 0), std::thread(work, 1), std::thread(work, 2),
                              std::thread(work, 3)};
    for (auto& t : threads)
        t.join();
    // Two empty vectors would compare equal, so the results are first shown to hold samples.
    ASSERT_FALSE(results[0].empty());
    ASSERT_FALSE(results[1].empty());
    EXPECT_EQ(results[0], results[2]);
    EXPECT_EQ(results[1], results[3]);
    EXPECT_EQ(results[1].size(), 48000u * 2);
    EXPECT_EQ(drav_native::audio_preparation_live_block_count(), 0u);
}

// The catalogue of the game's generated sounds: asset, format and preparedBytes per entry.
TEST(AudioResidencyTables, EachGeneratedSoundPreparesWithinItsCatalogueBudget) {
    std::ifstream in(DRAV_AUDIO_CATALOGUE_JSON);
    if (!in.good()) GTEST_SKIP() << "the game's audio content is not part of this build";
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    // The generator writes each entry's fields in one order: asset, ..., format, ...,
    // preparedBytes.
    const auto field = [&](std::size_t from, const std::string& key) {
        // Finds the key at or after from and returns its value as text with the position where the
        // value ends, or an empty text and npos when the key is missing.
        const std::size_t at = json.find("\"" + key + "\": ", from);
        if (at == std::string::npos) return std::pair<std::string, std::size_t>{"", at};
        // The 4 covers the two quotes, the colon and the space around the key. For "format": "wav"
        // the start then moves past the opening quote and the scan stops at the closing one,
        // leaving wav; a bare number ends at a comma or newline.
        std::size_t start = at + key.size() + 4;
        if (json[start] == '"') ++start;
        std::size_t end = start;
        while (end < json.size() && json[end] != '"' && json[end] != ',' && json[end] != '\n')
            ++end;
        return std::pair<std::string, std::size_t>{json.substr(start, end - start), end};
    };
    int entries = 0;
    // Each round resumes after the preparedBytes just read, so the fields of one entry are never
    // mixed with those of the one before. Running out of "asset" keys is the normal end.
    for (std::size_t at = 0;;) {
        const auto [asset, after_asset] = field(at, "asset");
        if (after_asset == std::string::npos) break;
        const auto [format_text, after_format] = field(after_asset, "format");
        const auto [prepared, after_prepared] = field(after_format, "preparedBytes");
        // A missing format is caught here too, since searching on from npos finds nothing.
        ASSERT_NE(after_prepared, std::string::npos) << asset;
        at = after_prepared;
        const std::uint32_t format = format_text == "wav" ? 1 : 2;
        const std::uint64_t budget = std::stoull(prepared);
        const std::vector<std::uint8_t> bytes =
            file_bytes(std::string(DRAV_PACKAGE_DIR) + "/assets/" + asset);
        ASSERT_FALSE(bytes.empty()) << asset;
        void* out = nullptr;
        // The catalogue's own figure is used as the budget, so an entry that states too little
        // fails with status 2.
        ASSERT_EQ(prepare(bytes, format, budget, &out), 0u) << asset;
        dea::RawAudioPreparationViewV1 view{};
        ASSERT_EQ(preparation().view_preparation(out, &view), 0u);
        EXPECT_LE(view.allocation_bytes, budget) << asset;
        EXPECT_GT(view.sample_count, 0u);
        preparation().destroy_preparation(out);
        ++entries;
    }
    // Guards against a search that finds few entries or none and would otherwise pass. The number
    // has to follow the catalogue when sounds are added or removed.
    EXPECT_EQ(entries, 34);
}

// ---- On the device.

class AudioDevice : public testing::Test {
  protected:
    // Makes a current context, swallowing its start-up lines, and then a promotion device. That
    // device is the same pointer as the context with a reference of its own, so the two must be
    // let go separately.
    void SetUp() override {
        testing::internal::CaptureStdout();
        context_ = drav_native::createAudioContext();
        testing::internal::GetCapturedStdout();
        ASSERT_NE(context_, nullptr);
        device_ = drav_native::createAudioPromotionDevice(context_);
        ASSERT_EQ(device_, context_);
    }
    // The device's reference goes first. The context must still be current after that, which shows
    // that release_device dropped only its own reference; the second call then ends the context.
    void TearDown() override {
        promotion().release_device(device_);
        EXPECT_TRUE(drav_native::audioContextIsCurrent(context_)) << "the host's reference stays";
        drav_native::destroyAudioContext(context_);
    }

    drav_native::AudioContext* context_ = nullptr;
    void* device_ = nullptr;
};

// Fills the buffer with a steady ramp that wraps around the 16-bit range: index 4681 gives 32767
// and index 4682 gives -32762. The tests using it check sizes and not sample values.
std::vector<std::int16_t> tone_pcm(std::size_t samples) {
    std::vector<std::int16_t> pcm(samples);
    for (std::size_t i = 0; i < samples; ++i)
        pcm[i] = static_cast<std::int16_t>(i * 7);
    return pcm;
}

// Builds a preparation view by hand, without decoding. It borrows the vector's storage, so pcm
// must outlive it. The sample count covers all channels together, and both byte counts are two per
// sample.
dea::RawAudioPreparationViewV1 view_of(const std::vector<std::int16_t>& pcm,
                                       std::uint32_t channels) {
    return dea::RawAudioPreparationViewV1{pcm.data(), pcm.size(),     channels,
                                          48000,      pcm.size() * 2, pcm.size() * 2};
}

TEST_F(AudioDevice, AQueuedPromotionIsCutIntoChunksAndUploadedWithinEachStepsBudget) {
    const std::vector<std::int16_t> pcm = tone_pcm(300000);  // 600000 bytes
    const dea::RawAudioPreparationViewV1 view = view_of(pcm, 2);
    void* upload = nullptr;
    // Kind 2 asks for a queue of buffers. The requested chunk of 1048576 bytes is cut down to
    // 262144, as the sizes expected below show.
    ASSERT_EQ(promotion().begin(device_, &view, 2, 1 << 30, 1 << 20, 1048576, &upload), 0u);
    // Starts at 99 so that the 0 expected after the refused step must have been written by the
    // call.
    std::uint64_t used = 99;
    // Status 1 means that work is left. A chunk is never split to fit a budget, so one byte short
    // of 262144 uploads nothing, and the same upload can be stepped again.
    EXPECT_EQ(promotion().step(device_, upload, 262143, &used), 1u);
    EXPECT_EQ(used, 0u) << "a budget below the next chunk uploads nothing";
    dea::RawAudioPromotionViewV1 out{};
    EXPECT_EQ(promotion().view(device_, upload, &out), 3u) << "incomplete";
    // The 600000 bytes split into two full chunks of 262144 and a rest of 75712. The step that
    // uploads the rest already returns 0.
    const std::uint64_t chunks[] = {262144, 262144, 75712};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(promotion().step(device_, upload, 262144, &used), i < 2 ? 1u : 0u);
        EXPECT_EQ(used, chunks[i]);
    }
    EXPECT_EQ(promotion().step(device_, upload, 262144, &used), 0u) << "nothing left";
    ASSERT_EQ(promotion().view(device_, upload, &out), 0u);
    ASSERT_EQ(out.buffer_count, 3u);
    EXPECT_EQ(out.buffering, 2u);
    // Reads each size from OpenAL itself, so the split is checked on the buffers and not only in
    // the reported numbers.
    for (int i = 0; i < 3; ++i) {
        ALint size = 0;
        alGetBufferi(out.buffers[i], AL_SIZE, &size);
        EXPECT_EQ(static_cast<std::uint64_t>(size), chunks[i]);
    }
    // The name is copied out first, so the check after destroy does not have to read the view
    // again.
    const ALuint first = out.buffers[0];
    promotion().destroy(device_, upload);
    EXPECT_FALSE(alIsBuffer(first));
}

TEST_F(AudioDevice, BeginRefusesBadViewsAndTooSmallLimits) {
    const std::vector<std::int16_t> odd = tone_pcm(1001);
    const std::vector<std::int16_t> pcm = tone_pcm(1000);
    struct Case {
        const char* what;
        dea::RawAudioPreparationViewV1 view;
        std::uint32_t kind;
        std::uint64_t pcm_limit;
        std::uint64_t record_limit;
        std::uint64_t chunk;
        std::uint32_t status;
    };
    // Both spoiled views start from a valid one and change a single field, so the refusal can have
    // only that cause.
    dea::RawAudioPreparationViewV1 no_rate = view_of(pcm, 1);
    no_rate.sample_rate = 0;
    dea::RawAudioPreparationViewV1 three = view_of(pcm, 1);
    three.channels = 3;
    // Status 3 marks a bad view or kind, 5 a limit that is too small. The 1000 samples are 2000
    // bytes, so a single buffer needs a chunk and a PCM limit of at least 2000, and a stereo frame
    // needs 4. The record takes 56 bytes plus 4 per buffer: chunks of 100 give 20 buffers and 136
    // bytes, so 135 is refused, and a single buffer needs 60.
    const Case cases[] = {
        {"stereo, odd samples", view_of(odd, 2), 2, 1 << 30, 1 << 20, 4096, 3},
        {"no rate", no_rate, 1, 1 << 30, 1 << 20, 4096, 3},
        {"three channels", three, 1, 1 << 30, 1 << 20, 4096, 3},
        {"kind 3", view_of(pcm, 1), 3, 1 << 30, 1 << 20, 4096, 3},
        {"single, chunk < bytes", view_of(pcm, 1), 1, 1 << 30, 1 << 20, 1999, 5},
        {"PCM above its limit", view_of(pcm, 1), 1, 1999, 1 << 20, 4096, 5},
        {"chunk below a frame", view_of(pcm, 2), 2, 1 << 30, 1 << 20, 3, 5},
        {"record above its limit", view_of(pcm, 1), 2, 1 << 30, 56 + 4 * 20 - 1, 100, 5},
        {"record at its limit", view_of(pcm, 1), 2, 1 << 30, 56 + 4 * 20, 100, 0},
        {"single at its limit", view_of(pcm, 1), 1, 2000, 60, 2000, 0},
    };
    for (const Case& c : cases) {
        void* upload = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(promotion().begin(device_, &c.view, c.kind, c.pcm_limit, c.record_limit, c.chunk,
                                    &upload),
                  c.status)
            << c.what;
        // Only a successful begin hands over an upload to destroy; after a refusal the pointer
        // must have been set to null.
        if (c.status == 0)
            promotion().destroy(device_, upload);
        else
            EXPECT_EQ(upload, nullptr) << c.what;
    }
    EXPECT_EQ(promotion().begin(device_, nullptr, 1, 1, 1, 1, nullptr), 3u);
}

TEST_F(AudioDevice, ACancelledPromotionNeitherStepsNorViews) {
    const std::vector<std::int16_t> pcm = tone_pcm(4000);
    const dea::RawAudioPreparationViewV1 view = view_of(pcm, 1);
    void* upload = nullptr;
    ASSERT_EQ(promotion().begin(device_, &view, 1, 1 << 30, 1 << 20, 8000, &upload), 0u);
    // Cancelling does not free the upload, which still has to go through destroy below.
    EXPECT_EQ(promotion().cancel(device_, upload), 0u);
    std::uint64_t used = 0;
    // The budget is far above the 8000 bytes waiting, so the refusal comes from the cancel. A null
    // upload gives the same status at the end of the test.
    EXPECT_EQ(promotion().step(device_, upload, 1 << 20, &used), 3u);
    dea::RawAudioPromotionViewV1 out{};
    EXPECT_EQ(promotion().view(device_, upload, &out), 3u);
    promotion().destroy(device_, upload);
    EXPECT_EQ(promotion().step(device_, nullptr, 1 << 20, &used), 3u);
}

// Stands in for the owner of the upload and counts the callbacks, so the tests can see when the
// last reference goes.
struct Owner {
    int retained = 0;
    int released = 0;
};
void owner_retain(void* owner) {
    ++static_cast<Owner*>(owner)->retained;
}
void owner_release(void* owner) {
    ++static_cast<Owner*>(owner)->released;
}

TEST_F(AudioDevice, ReleasedResourcesKeepTheirBuffersWhileASoundPlaysThem) {
    const std::vector<std::int16_t> pcm = tone_pcm(48000);
    const dea::RawAudioPreparationViewV1 view = view_of(pcm, 1);
    void* upload = nullptr;
    // Kind 1 puts everything into one buffer. The 96000 bytes fit both the chunk and the step's
    // budget, so a single step completes the upload.
    ASSERT_EQ(promotion().begin(device_, &view, 1, 1 << 30, 1 << 20, 1 << 20, &upload), 0u);
    std::uint64_t used = 0;
    ASSERT_EQ(promotion().step(device_, upload, 1 << 20, &used), 0u);
    Owner owner;
    void* resources = nullptr;
    // One byte below the 56 that allocation_bytes reports gives status 2, and a missing retain
    // callback gives 3. Neither may call the owner, which is why retained is exactly 1 after the
    // third, successful create.
    EXPECT_EQ(resident().create(&resident(), device_, upload, 55, &owner, owner_retain,
                                owner_release, &resources),
              2u);
    EXPECT_EQ(resident().create(&resident(), device_, upload, 56, &owner, nullptr, owner_release,
                                &resources),
              3u);
    ASSERT_EQ(resident().create(&resident(), device_, upload, 56, &owner, owner_retain,
                                owner_release, &resources),
              0u);
    EXPECT_EQ(owner.retained, 1);
    auto* held = static_cast<drav_native::ResidentAudioResources*>(resources);

    drav_native::SoundOptions queued;
    queued.queued = 1;
    // The upload was made as a single buffer, so options asking for a queue get null and not a
    // silent handle. Null options are refused as well, unlike in loadSound.
    EXPECT_EQ(drav_native::loadResidentSound(held, &queued), nullptr) << "kind mismatch";
    EXPECT_EQ(drav_native::loadResidentSound(held, nullptr), nullptr);
    drav_native::SoundOptions single;
    single.listener_relative = true;
    drav_native::PlayableSound* sound = drav_native::loadResidentSound(held, &single);
    ASSERT_TRUE(drav_native::soundHasNativeSource(sound));
    dea::RawAudioPromotionViewV1 out{};
    ASSERT_EQ(promotion().view(device_, upload, &out), 0u);
    // Taken while the upload is alive, because the name is needed again after the upload is
    // destroyed.
    const ALuint buffer = out.buffers[0];
    ALint attached = 0;
    alGetSourcei(sound->source, AL_BUFFER, &attached);
    EXPECT_EQ(static_cast<ALuint>(attached), buffer);
    drav_native::playSound(sound);

    // The playing sound holds its own reference, so this release does not reach the owner. Only
    // destroySound drops the last one, and the owner is then told exactly once.
    resident().release(resources);  // the product lets go
    EXPECT_EQ(owner.released, 0) << "the sound still holds a reference";
    EXPECT_TRUE(alIsBuffer(buffer));
    drav_native::destroySound(sound);
    EXPECT_EQ(owner.released, 1);
    // Comes after the sound is gone, since OpenAL refuses to delete a buffer that is still
    // attached to a source.
    promotion().destroy(device_, upload);  // what the owner's release leads to
    EXPECT_FALSE(alIsBuffer(buffer));
}

TEST_F(AudioDevice, QueuedResourcesQueueEveryBufferInOrder) {
    const std::vector<std::int16_t> pcm = tone_pcm(300000);
    const dea::RawAudioPreparationViewV1 view = view_of(pcm, 2);
    void* upload = nullptr;
    ASSERT_EQ(promotion().begin(device_, &view, 2, 1 << 30, 1 << 20, 1 << 20, &upload), 0u);
    std::uint64_t used = 0;
    // The loop ends on any status other than 1, so a failed step cannot keep it running; the
    // create below then requires a finished upload.
    while (promotion().step(device_, upload, 1 << 20, &used) == 1) {
    }
    Owner owner;
    void* resources = nullptr;
    ASSERT_EQ(resident().create(&resident(), device_, upload, 56, &owner, owner_retain,
                                owner_release, &resources),
              0u);
    drav_native::SoundOptions queued;
    queued.queued = 1;
    auto* held = static_cast<drav_native::ResidentAudioResources*>(resources);
    drav_native::PlayableSound* sound = drav_native::loadResidentSound(held, &queued);
    ASSERT_TRUE(drav_native::soundHasNativeSource(sound));
    ALint count = 0;
    alGetSourcei(sound->source, AL_BUFFERS_QUEUED, &count);
    // The 600000 bytes were cut into three buffers, and all of them must be on the source before
    // it is ever played.
    EXPECT_EQ(count, 3);
    // Here the sound goes first and the resources last, the reverse of the test above; the owner
    // is again released once.
    drav_native::destroySound(sound);
    resident().release(resources);
    EXPECT_EQ(owner.released, 1);
    promotion().destroy(device_, upload);
}

// Uses no fixture, so no context is current while it runs.
TEST(AudioResidencyTablesWithoutContext, NothingIsMadeWithoutACurrentContext) {
    EXPECT_EQ(drav_native::createAudioPromotionDevice(nullptr), nullptr);
    const std::vector<std::int16_t> pcm = tone_pcm(100);
    const dea::RawAudioPreparationViewV1 view = view_of(pcm, 1);
    void* upload = nullptr;
    // A non-null device that was never made current. It gets begin past a plain null check, and
    // status 4 then reports the missing current context, with upload left null.
    drav_native::AudioContext gone{1, nullptr, nullptr, 0, 0, 0};
    EXPECT_EQ(promotion().begin(&gone, &view, 1, 1 << 30, 1 << 20, 1 << 20, &upload), 4u);
    EXPECT_EQ(upload, nullptr);
    dea::RawAudioPromotionViewV1 out{};
    EXPECT_EQ(promotion().view(&gone, nullptr, &out), 3u);
}

}  // namespace
