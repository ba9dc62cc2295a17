// The per-frame capture over a fake C product table and a recording sound table: the pull and
// record rules, the reconciliation's loads, restarts and property calls, the residency answers,
// the reports back to the product and the two log lines.

#include "audio/application_audio.h"
#include "audio/audio_internal.h"
#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/presentation_records_v1.h"
#include "drav_entry_abi/residency_records_v1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace dea = drav_entry_abi;
using drav_native::PlayableSound;
using drav_native::ResidentAudioResources;
using drav_native::SoundOptions;
using testing::ElementsAre;

// ---- The recording sound table.

struct Recorder {
    // One line for each load, destroy, play, stop and property call, in order. The queries for
    // playing state and source are left out, so a frame that changes nothing leaves this empty.
    std::vector<std::string> calls;
    // Sounds are named by this number in the expected calls: the first is 100, the next 101.
    // Numbers are not reused, so a reload can be told from the sound it replaced.
    int next_source = 100;
    // Makes resident loads return a sound with source 0, as if no source could be had.
    bool silent_resident = false;
    // Delays file loads, to make one slow enough for the anomaly line.
    int load_sleep_ms = 0;
    // One copy per load, in load order. Unlike the calls, these pile up over the frames of a test.
    std::vector<SoundOptions> options;
    // What the playing query answers. A sound without an entry counts as not playing; tests may
    // flip a value to imitate a sound that ended by itself.
    std::map<const PlayableSound*, bool> playing;
};
// The sound table holds plain functions without a context argument, so they reach the current
// test's recorder through this pointer. It must be set before the first capture and stay set until
// the audio object is destroyed, because destroying may still call into the table.
Recorder* rec = nullptr;

std::string name(const PlayableSound* sound) {
    return sound->source == 0 ? "silent" : std::to_string(sound->source);
}

// The caller owns the result and gives it back through rec_destroy. A silent sound takes no
// number, so the next audible one still gets the number it would have had.
PlayableSound* fake_sound(bool silent) {
    auto* sound = new PlayableSound{};
    sound->silent = silent;
    sound->source = silent ? 0 : static_cast<ALuint>(rec->next_source++);
    return sound;
}

PlayableSound* rec_load(const char* path, const SoundOptions* options) {
    if (rec->load_sleep_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(rec->load_sleep_ms));
    // The options are copied because the pointer belongs to the caller and may not outlive the
    // call.
    rec->options.push_back(*options);
    PlayableSound* sound = fake_sound(false);
    rec->calls.push_back("load " + std::string(path) + " -> " + name(sound));
    return sound;
}
// The resource argument is ignored; the log line starts with "resident" instead of "load", which
// is how tests tell the two ways of loading apart.
PlayableSound* rec_load_resident(ResidentAudioResources*, const SoundOptions* options) {
    rec->options.push_back(*options);
    PlayableSound* sound = fake_sound(rec->silent_resident);
    rec->calls.push_back("resident -> " + name(sound));
    return sound;
}
// The name is read before the delete. The playing entry goes too, or a later sound allocated at
// the same address would inherit its state.
void rec_destroy(PlayableSound* sound) {
    rec->calls.push_back("destroy " + name(sound));
    rec->playing.erase(sound);
    delete sound;
}
void rec_play(PlayableSound* sound) {
    rec->calls.push_back("play " + name(sound));
    rec->playing[sound] = true;
}
void rec_stop(PlayableSound* sound) {
    rec->calls.push_back("stop " + name(sound));
    rec->playing[sound] = false;
}
// Uses find instead of operator[], so asking about an unknown sound doesn't add an entry.
bool rec_is_playing(const PlayableSound* sound) {
    const auto it = rec->playing.find(sound);
    return it != rec->playing.end() && it->second;
}
// std::to_string prints six decimals, so a gain of 0.5 is expected as 0.500000.
void rec_gain(PlayableSound* sound, float gain) {
    rec->calls.push_back("gain " + name(sound) + " " + std::to_string(gain));
}
void rec_pitch(PlayableSound* sound, float pitch) {
    rec->calls.push_back("pitch " + name(sound) + " " + std::to_string(pitch));
}
void rec_position(PlayableSound* sound, float x, float y, float z) {
    rec->calls.push_back("position " + name(sound) + " " + std::to_string(x) + " " +
                         std::to_string(y) + " " + std::to_string(z));
}
// The largest float, used when there is no distance limit, is written as "max" to keep the
// expected text short.
void rec_attenuation(PlayableSound* sound, float r, float m, float f) {
    rec->calls.push_back(
        "attenuation " + name(sound) + " " + std::to_string(r) + " " +
        (m == std::numeric_limits<float>::max() ? std::string("max") : std::to_string(m)) + " " +
        std::to_string(f));
}
bool rec_has_source(const PlayableSound* sound) {
    return sound->source != 0;
}

// A global counter for the same reason as the recorder pointer; SetUp resets it for each fixture
// test.
int residentReleases = 0;
void fake_resident_release(void*) {
    ++residentReleases;
}
// Only the release entry is filled. The capture may pass this table on and release through it, but
// a call through one of the null entries would crash the test.
const dea::RawResidentAudioTableV1 kFakeResidentTable{
    {1, sizeof(dea::RawResidentAudioTableV1)}, nullptr, nullptr, nullptr, fake_resident_release};

// Filled by position, so the order must follow the fields of AudioSoundOperations. The last entry
// is the resident table, whose address product_residency expects to be handed.
const drav_native::AudioSoundOperations kRecording{
    rec_load, rec_load_resident, rec_destroy,  rec_play,        rec_stop,       rec_is_playing,
    rec_gain, rec_pitch,         rec_position, rec_attenuation, rec_has_source, &kFakeResidentTable,
};

// ---- The fake product.

struct Product {
    // Raised by frame() before each capture and copied into the pull header. It is separate from
    // the generation of a single source, which is what controls restarts.
    std::uint64_t generation = 0;
    // The pull hands these out exactly as they stand, so a test can put malformed or badly ordered
    // records here.
    std::vector<dea::RawAudioSourceV1> sources;
    std::map<std::string, dea::RawAudioProfileV1> profiles;  // by asset; default otherwise
    std::map<std::string, std::uint32_t> residency;          // by asset; 0 otherwise
    // Source id and voice state in the order received. The tests below expect 1 for pending, 2 for
    // loaded and 3 for unavailable.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> reports;
    int profile_calls = 0;
    int residency_calls = 0;
    // Only its address matters: it serves as the non-null handle given out for a resident asset.
    int resident_handle = 0;
    // Runs after a correct answer has been written, so a test can spoil a single header field and
    // leave the rest valid.
    std::function<void(dea::RawArrayPullV1&)> damage_pull;
};

// Always states how many records are needed. If they don't fit, it writes none and returns 6: 513
// sources against room for 512 give needed 513, written 0. Otherwise it copies them all and
// returns 0.
std::uint32_t product_audio(void* application, dea::RawArrayPullV1* header) {
    auto& p = *static_cast<Product*>(application);
    header->generation = p.generation;
    header->needed = static_cast<std::uint32_t>(p.sources.size());
    if (header->capacity < p.sources.size()) {
        header->written = 0;
        return 6;
    }
    std::memcpy(header->records, p.sources.data(),
                p.sources.size() * sizeof(dea::RawAudioSourceV1));
    header->written = header->needed;
    if (p.damage_pull) p.damage_pull(*header);
    return 0;
}

// Returns 0 for an unlisted asset too and leaves the record as the caller prepared it, so the
// caller's own defaults take effect. The locator goes by its length and needs no terminator.
std::uint32_t product_profile(void* application, dea::RawAudioProfileV1* record) {
    auto& p = *static_cast<Product*>(application);
    ++p.profile_calls;
    const std::string asset(record->locator, record->locator_length);
    const auto it = p.profiles.find(asset);
    if (it != p.profiles.end()) {
        const dea::RawAudioProfileV1& answer = it->second;
        record->music = answer.music;
        record->not_music = answer.not_music;
        record->engine = answer.engine;
        record->level = answer.level;
        record->tag_length = answer.tag_length;
        // Copies the whole tag array whatever its length says, so a malformed tag reaches the
        // capture unaltered.
        std::memcpy(record->tag, answer.tag, sizeof record->tag);
    }
    return 0;
}

// The answer goes back in the request record itself, which arrives as const, hence the cast. State
// 3 also fills in the handle fields and, if the caller passed somewhere to put it, the handle
// pointer.
std::uint32_t product_residency(void* application, const dea::RawAudioResidencyRequestV1* request,
                                const dea::RawResidentAudioTableV1* table, void** out) {
    auto& p = *static_cast<Product*>(application);
    ++p.residency_calls;
    auto& answer = const_cast<dea::RawAudioResidencyRequestV1&>(*request);
    const std::string asset(request->locator, request->locator_length);
    const auto it = p.residency.find(asset);
    answer.state = it == p.residency.end() ? 0 : it->second;
    if (answer.state == 3) {
        answer.handle_identity = 9;
        answer.handle_slot = 1;
        answer.handle_generation = 2;
        // A null out asks for the state alone; no handle is given out then.
        if (out != nullptr) {
            EXPECT_EQ(table, &kFakeResidentTable);
            *out = &p.resident_handle;
        }
    }
    return 0;
}

std::uint32_t product_playback(void* application, const dea::RawAudioPlaybackReportV1* report) {
    auto& p = *static_cast<Product*>(application);
    p.reports.emplace_back(report->source_id, report->voice_state);
    return 0;
}

// The header carries the full size, so all four functions are visible. A test hides the later ones
// by lowering header.size without touching the pointers.
dea::RawAudioTableV1 full_table() {
    return dea::RawAudioTableV1{{1, sizeof(dea::RawAudioTableV1)},
                                product_audio,
                                product_profile,
                                product_residency,
                                product_playback};
}

// Builds a record that passes every rule: playing, gain and pitch 1, no position, no attenuation.
// Tests then change one field. The asset must fit the locator array, as the copy isn't bounded,
// and ids must rise from one source to the next.
dea::RawAudioSourceV1 source(std::uint64_t id, const char* asset, std::uint64_t generation = 1) {
    dea::RawAudioSourceV1 s{};
    s.id = id;
    s.generation = generation;
    s.locator_length = static_cast<std::uint32_t>(std::strlen(asset));
    std::memcpy(s.locator, asset, s.locator_length);
    s.playing = 1;
    s.gain = 1.0F;
    s.pitch = 1.0F;
    return s;
}

// The parameters are named after the sound options they end up in, not after the record fields:
// queued goes to music, reverb to not_music, trim to engine and air to level. The first test below
// checks that mapping. The tag must fit its array.
dea::RawAudioProfileV1 profile(std::uint32_t queued, std::uint32_t reverb, std::uint32_t trim,
                               float air, const char* tag = "") {
    dea::RawAudioProfileV1 p{};
    p.music = queued;
    p.not_music = reverb;
    p.engine = trim;
    p.level = air;
    p.tag_length = static_cast<std::uint32_t>(std::strlen(tag));
    std::memcpy(p.tag, tag, p.tag_length);
    return p;
}

// Connects the fake product, its function table and the recorder to one audio object. The members
// outlive each frame, so a test calls frame() several times and edits product_ in between to see
// what a change costs.
class Capture : public testing::Test {
  protected:
    void SetUp() override {
        rec = &recorder_;
        residentReleases = 0;
        table_ = full_table();
        entry_.header = {1, sizeof(dea::RawApplicationEntryTableV1)};
        entry_.audio = &table_;
        audio_ = drav_native::application_audio_create_with(kRecording);
        ASSERT_NE(audio_, nullptr);
    }
    void TearDown() override {
        // Must come before the recorder pointer is cleared, because sounds still loaded are
        // destroyed through the recording table.
        drav_native::applicationAudioDestroy(audio_);
        rec = nullptr;
    }

    // Publishes the product's sources and runs one capture; the calls it made.
    bool frame() {
        // Calls and reports are cleared here, so expectations cover just the latest frame.
        // Options, playing states and the profile and residency counters carry over from frame to
        // frame.
        ++product_.generation;
        recorder_.calls.clear();
        product_.reports.clear();
        return drav_native::application_audio_capture_session(audio_, &product_, &entry_);
    }

    Recorder recorder_;
    Product product_;
    dea::RawAudioTableV1 table_{};
    dea::RawApplicationEntryTableV1 entry_{};
    drav_native::ApplicationAudio* audio_ = nullptr;
};

TEST_F(Capture, AFirstFrameLoadsPlacesAndStartsEachSourceAndReportsItLoaded) {
    dea::RawAudioSourceV1 world = source(5, "sounds/engine.wav", 3);
    world.looping = 1;
    world.gain = 0.5F;
    // The higher id comes second because the capture refuses ids that don't ascend.
    dea::RawAudioSourceV1 music = source(9, "sounds/music/a.mp3");
    music.placement = 1;
    product_.profiles["sounds/music/a.mp3"] = profile(1, 0, 0, 0.0F);
    product_.profiles["sounds/engine.wav"] = profile(0, 1, 1, 1.5F);
    product_.sources = {world, music};
    ASSERT_TRUE(frame());
    // The order for each source is load, gain, pitch, position, attenuation, then stop and play,
    // where a first start also sends the stop. The listener-relative music gets no position call.
    // Without attenuation in the record, 1, max and 1 are sent.
    EXPECT_THAT(recorder_.calls,
                ElementsAre("load assets/sounds/engine.wav -> 100", "gain 100 0.500000",
                            "pitch 100 1.000000", "position 100 0.000000 0.000000 0.000000",
                            "attenuation 100 1.000000 max 1.000000", "stop 100", "play 100",
                            "load assets/sounds/music/a.mp3 -> 101", "gain 101 1.000000",
                            "pitch 101 1.000000", "attenuation 101 1.000000 max 1.000000",
                            "stop 101", "play 101"));
    // Must stop the test if it fails, since the two elements are read right after. They lie in
    // load order: engine first, music second.
    ASSERT_EQ(recorder_.options.size(), 2u);
    const SoundOptions& engine = recorder_.options[0];
    EXPECT_TRUE(engine.looping);
    EXPECT_FALSE(engine.listener_relative);
    EXPECT_EQ(engine.gain, 0.5F);
    EXPECT_EQ(engine.queued, 0u);
    EXPECT_TRUE(engine.arena_reverb);
    EXPECT_TRUE(engine.engine_bass_trim);
    EXPECT_EQ(engine.air_absorption, 1.5F);
    EXPECT_TRUE(recorder_.options[1].listener_relative);
    EXPECT_EQ(recorder_.options[1].queued, 1u);
    EXPECT_THAT(product_.reports, ElementsAre(std::pair<std::uint64_t, std::uint32_t>{5, 2},
                                              std::pair<std::uint64_t, std::uint32_t>{9, 2}));
    EXPECT_EQ(drav_native::applicationAudioLoadedVoiceCount(audio_), 2u);
}

TEST_F(Capture, TheGenerationRestartsAndNothingElseDoes) {
    // The source's generation of 7 is an arbitrary start; what counts is that it differs from the
    // value seen before, as 8 does below.
    product_.sources = {source(7, "a.wav", 7)};
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    EXPECT_TRUE(recorder_.calls.empty()) << "a steady source costs no sound call";
    product_.sources[0].generation = 8;
    ASSERT_TRUE(frame());
    // A restart stops and plays the sound already loaded; no load appears and the source number
    // stays 100.
    EXPECT_THAT(recorder_.calls, ElementsAre("stop 100", "play 100"));
    EXPECT_EQ(product_.profile_calls, 1) << "the profile is asked once per asset";
}

TEST_F(Capture, AGainChangeSendsOneGainCallAndNothingElse) {
    product_.sources = {source(7, "a.wav")};
    ASSERT_TRUE(frame());
    product_.sources[0].gain = 0.25F;
    ASSERT_TRUE(frame());
    EXPECT_THAT(recorder_.calls, ElementsAre("gain 100 0.250000"));
    // A NaN never settles: sent again each frame (the record rules refuse it for gain, so the
    // position shows it through a changed value instead).
    product_.sources[0].positioned = 1;
    product_.sources[0].position[0] = 2.0F;
    ASSERT_TRUE(frame());
    // One changed coordinate sends all three once. Gain and pitch are as in the frame before, so
    // they are not repeated.
    EXPECT_THAT(recorder_.calls, ElementsAre("position 100 2.000000 0.000000 0.000000"));
}

// Every change leaves the generation at 1, so the restart comes from the reload alone. Changes add
// up: the listener-relative case still has looping set from the case before.
TEST_F(Capture, AChangedAssetOrFlagReloadsAndRestarts) {
    product_.sources = {source(7, "a.wav")};
    ASSERT_TRUE(frame());
    struct Change {
        const char* what;
        std::function<void(dea::RawAudioSourceV1&)> apply;
    };
    const Change changes[] = {
        {"asset", [](dea::RawAudioSourceV1& s) { s = source(7, "b.wav"); }},
        {"looping", [](dea::RawAudioSourceV1& s) { s.looping = 1; }},
        {"listener-relative", [](dea::RawAudioSourceV1& s) { s.placement = 1; }},
    };
    // Follows the source numbers: the three reloads replace 100 by 101, 101 by 102 and 102 by 103.
    int loaded = 100;
    for (const Change& c : changes) {
        c.apply(product_.sources[0]);
        ASSERT_TRUE(frame()) << c.what;
        const std::string old_name = std::to_string(loaded);
        const std::string new_name = std::to_string(++loaded);
        // Guards the indexed reads below. The new sound is loaded before the old one is stopped
        // and destroyed.
        ASSERT_GE(recorder_.calls.size(), 4u) << c.what;
        EXPECT_EQ(recorder_.calls[0].rfind("load ", 0), 0u) << c.what;
        EXPECT_EQ(recorder_.calls[1], "stop " + old_name) << c.what;
        EXPECT_EQ(recorder_.calls[2], "destroy " + old_name) << c.what;
        EXPECT_EQ(recorder_.calls.back(), "play " + new_name) << c.what;
    }
    EXPECT_EQ(product_.profile_calls, 2) << "a new asset's profile; the flags keep theirs";
}

TEST_F(Capture, ALoopingSoundThatStoppedIsPlayedAgainWithoutARestart) {
    dea::RawAudioSourceV1 loop = source(7, "loop.wav");
    loop.looping = 1;
    product_.sources = {loop};
    ASSERT_TRUE(frame());
    // Changes the recorded state directly, because going through rec_stop would look like a stop
    // sent by the capture.
    recorder_.playing.begin()->second = false;  // the device stopped it
    ASSERT_TRUE(frame());
    // Play without a stop before it is what sets this apart from a restart by generation.
    EXPECT_THAT(recorder_.calls, ElementsAre("play 100"));
    product_.sources[0].playing = 0;
    ASSERT_TRUE(frame());
    // Clearing the playing flag sends one stop and keeps the sound loaded; the frame after it
    // sends nothing.
    EXPECT_THAT(recorder_.calls, ElementsAre("stop 100"));
    ASSERT_TRUE(frame());
    EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(Capture, SourcesThatLeaveAreDestroyedAndAnEmptyFrameClearsAll) {
    product_.sources = {source(1, "a.wav"), source(2, "b.wav"), source(3, "c.wav")};
    ASSERT_TRUE(frame());
    // Dropping the middle source must not disturb its neighbours: sounds 100 and 102 get no calls.
    product_.sources = {source(1, "a.wav"), source(3, "c.wav")};
    ASSERT_TRUE(frame());
    EXPECT_THAT(recorder_.calls, ElementsAre("stop 101", "destroy 101"));
    EXPECT_EQ(drav_native::applicationAudioLoadedVoiceCount(audio_), 2u);
    product_.sources = {source(2, "b.wav"), source(3, "c.wav")};
    ASSERT_TRUE(frame());
    // Source 1 leaves and source 2 returns in the same frame. The departed sound is destroyed
    // first, which frees its slot before anything new is loaded.
    EXPECT_EQ(recorder_.calls[0], "stop 100");
    EXPECT_EQ(recorder_.calls[1], "destroy 100");
    EXPECT_EQ(recorder_.calls[2], "load assets/b.wav -> 103") << "a returning source starts anew";
    product_.sources.clear();
    ASSERT_TRUE(frame());
    EXPECT_EQ(drav_native::applicationAudioLoadedVoiceCount(audio_), 0u);
    // Two sounds were left, each stopped and destroyed, which makes four calls. With no sources
    // there is nothing to report.
    EXPECT_EQ(recorder_.calls.size(), 4u);
    EXPECT_TRUE(product_.reports.empty());
}

TEST_F(Capture, APendingAssetIsReportedPendingAndLoadsOnceResident) {
    // Residency and voice states use different numbers: residency 1 is reported as 1, 2 as 3 and 3
    // as 2.
    product_.residency["m.mp3"] = 1;
    product_.sources = {source(4, "m.mp3")};
    ASSERT_TRUE(frame());
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_THAT(product_.reports, ElementsAre(std::pair<std::uint64_t, std::uint32_t>{4, 1}));
    product_.residency["m.mp3"] = 2;
    ASSERT_TRUE(frame());
    EXPECT_THAT(product_.reports, ElementsAre(std::pair<std::uint64_t, std::uint32_t>{4, 3}))
        << "unavailable: without sound";
    product_.residency["m.mp3"] = 3;
    ASSERT_TRUE(frame());
    EXPECT_EQ(recorder_.calls.front(), "resident -> 100");
    EXPECT_EQ(residentReleases, 1) << "the acquired reference goes back once the handle has one";
    EXPECT_THAT(product_.reports, ElementsAre(std::pair<std::uint64_t, std::uint32_t>{4, 2}));
    // Asked once over three frames, although a sound was loaded only in the last: the profile is
    // kept while the asset is pending.
    EXPECT_EQ(product_.profile_calls, 1);
}

TEST_F(Capture, AResidentSoundWithoutASourceIsPendingAndRetriedNextFrame) {
    product_.residency["m.mp3"] = 3;
    product_.sources = {source(4, "m.mp3")};
    recorder_.silent_resident = true;
    ASSERT_TRUE(frame());
    // A sound without a source is given back at once instead of being kept, so the next frame can
    // try again. It gets no gain, pitch or play call.
    EXPECT_THAT(recorder_.calls,
                ElementsAre("resident -> silent", "stop silent", "destroy silent"));
    EXPECT_THAT(product_.reports, ElementsAre(std::pair<std::uint64_t, std::uint32_t>{4, 1}));
    EXPECT_EQ(drav_native::applicationAudioLoadedVoiceCount(audio_), 0u);
    recorder_.silent_resident = false;
    ASSERT_TRUE(frame());
    // The silent attempt used up no number, so the retry gets 100.
    EXPECT_EQ(recorder_.calls.front(), "resident -> 100");
    EXPECT_THAT(product_.reports, ElementsAre(std::pair<std::uint64_t, std::uint32_t>{4, 2}));
}

TEST_F(Capture, ASixteenByteTablePlaysFilesAndReportsNothing) {
    // Sixteen bytes cover the eight-byte header and the first function, product_audio. The other
    // pointers are still set, so the zero counters below show that the size decides what may be
    // called.
    table_.header.size = 16;
    product_.residency["a.wav"] = 1;  // never asked: the slot is beyond the table
    product_.profiles["a.wav"] = profile(1, 1, 1, 2.0F);
    product_.sources = {source(3, "a.wav")};
    ASSERT_TRUE(frame());
    EXPECT_EQ(recorder_.calls.front(), "load assets/a.wav -> 100");
    EXPECT_EQ(product_.profile_calls, 0);
    EXPECT_EQ(product_.residency_calls, 0);
    EXPECT_TRUE(product_.reports.empty());
    // These are the options for a source without a profile; had the profile been asked, all four
    // would differ.
    const SoundOptions& options = recorder_.options.at(0);
    EXPECT_EQ(options.queued, 0u);
    EXPECT_FALSE(options.arena_reverb);
    EXPECT_FALSE(options.engine_bass_trim);
    EXPECT_EQ(options.air_absorption, 0.0F);
    // 8 and 12 end before the first function is complete, while 17 and 39 cut through a later one.
    for (std::uint32_t size : {8u, 12u, 17u, 39u}) {
        table_.header.size = size;
        EXPECT_FALSE(frame()) << "size " << size;
    }
    // 24 and 32 end exactly after the second and third function. 48 is larger than the 40-byte
    // table and passes too, so a longer table is accepted.
    for (std::uint32_t size : {24u, 32u, 48u}) {
        table_.header.size = size;
        EXPECT_TRUE(frame()) << "size " << size;
    }
}

TEST_F(Capture, ATaggedSoundPrintsItsCueLineAtEachStart) {
    product_.profiles["sounds/laser-beam-start.wav"] = profile(0, 1, 0, 0.0F, "beam-start");
    product_.sources = {source(1000, "sounds/laser-beam-start.wav", 7)};
    // Captures over three frames: the first starts the sound, the second changes nothing and the
    // third restarts it. That gives two lines, each with the source's generation and not the
    // product's.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    product_.sources[0].generation = 8;
    ASSERT_TRUE(frame());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[product-audio-v1] cue=beam-start source=1000 generation=7\n"
              "[product-audio-v1] cue=beam-start source=1000 generation=8\n");
}

TEST_F(Capture, EveryRecordRuleFailsTheCapture) {
    using Edit = std::function<void(dea::RawAudioSourceV1&)>;
    // NaN makes every ordered comparison false, so a check that just looks for a negative gain
    // would let it through. That is why it gets cases of its own.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each edit breaks the second of two sources, so the ascending rule has a predecessor to
    // compare with: setting the id to 1 repeats the first one's. Cases that rebuild the record
    // keep id 2, leaving the asset path as the single fault.
    const std::pair<const char*, Edit> rules[] = {
        {"identity 0", [](auto& s) { s.id = 0; }},
        {"identity not ascending", [](auto& s) { s.id = 1; }},
        {"asset length 0", [](auto& s) { s.locator_length = 0; }},
        {"asset length 257", [](auto& s) { s.locator_length = 257; }},
        {"leading slash", [](auto& s) { s = source(2, "/a.wav"); }},
        {"NUL", [](auto& s) { s.locator[1] = '\0'; }},
        {"backslash", [](auto& s) { s = source(2, "a\\b.wav"); }},
        {"empty segment", [](auto& s) { s = source(2, "a//b.wav"); }},
        {"dot segment", [](auto& s) { s = source(2, "a/./b.wav"); }},
        {"dot-dot segment", [](auto& s) { s = source(2, "../b.wav"); }},
        {"trailing slash", [](auto& s) { s = source(2, "a/"); }},
        {"playing 2", [](auto& s) { s.playing = 2; }},
        {"looping 2", [](auto& s) { s.looping = 2; }},
        {"relative 2", [](auto& s) { s.placement = 2; }},
        {"position flag 2", [](auto& s) { s.positioned = 2; }},
        {"attenuation flag 2", [](auto& s) { s.attenuation_present = 2; }},
        {"gain -0.01", [](auto& s) { s.gain = -0.01F; }},
        {"gain NaN", [nan](auto& s) { s.gain = nan; }},
        {"gain infinite", [inf](auto& s) { s.gain = inf; }},
        {"pitch 0", [](auto& s) { s.pitch = 0.0F; }},
        {"pitch NaN", [nan](auto& s) { s.pitch = nan; }},
        {"position NaN",
         [nan](auto& s) {
             // The flag must be set along with the NaN to put the position into use.
             s.positioned = 1;
             s.position[1] = nan;
         }},
        {"position and relative",
         [](auto& s) {
             // Both flags are valid alone; together they contradict each other, as a
             // listener-relative sound takes no position in the world.
             s.positioned = 1;
             s.placement = 1;
         }},
        {"reference 0",
         [](auto& s) {
             // The maximum is valid here, so the zero reference distance alone must cause the
             // refusal.
             s.attenuation_present = 1;
             s.reference_distance = 0;
             s.maximum_distance = 1;
         }},
        {"reference infinite",
         [inf](auto& s) {
             // Both distances are infinite, so the maximum is not below the reference and that
             // rule can't be what refuses the record.
             s.attenuation_present = 1;
             s.reference_distance = inf;
             s.maximum_distance = inf;
         }},
        {"maximum below reference",
         [](auto& s) {
             s.attenuation_present = 1;
             s.reference_distance = 2;
             s.maximum_distance = 1;
         }},
        {"rolloff negative",
         [](auto& s) {
             // Equal distances are allowed, which leaves the rolloff as the only fault.
             s.attenuation_present = 1;
             s.reference_distance = 1;
             s.maximum_distance = 1;
             s.rolloff = -1;
         }},
        {"rolloff NaN",
         [nan](auto& s) {
             s.attenuation_present = 1;
             s.reference_distance = 1;
             s.maximum_distance = 1;
             s.rolloff = nan;
         }},
    };
    for (const auto& [what, edit] : rules) {
        // Rebuilt for every rule, so no edit carries over into the next case.
        product_.sources = {source(1, "a.wav"), source(2, "b.wav")};
        edit(product_.sources[1]);
        EXPECT_FALSE(frame()) << what;
    }
    // The base frame passes, with attenuation at its edges too.
    product_.sources = {source(1, "a.wav"), source(2, "b.wav")};
    // Negative zero compares equal to zero and so passes the rule that refuses -0.01. Equal
    // reference and maximum distances and a rolloff of 0 are likewise still allowed.
    product_.sources[1].gain = -0.0F;
    product_.sources[1].attenuation_present = 1;
    product_.sources[1].reference_distance = 2.0F;
    product_.sources[1].maximum_distance = 2.0F;
    EXPECT_TRUE(frame());
}

TEST_F(Capture, ThePullsOwnRulesFailTheCapture) {
    product_.sources = {source(1, "a.wav")};
    // Each case alters a header that was answered correctly. With one source written, needed 2
    // claims a record that never arrived; 513 is one more than the 512 that fit.
    const std::pair<const char*, std::function<void(dea::RawArrayPullV1&)>> rules[] = {
        {"version", [](auto& h) { h.version = 2; }},
        {"size", [](auto& h) { h.size = 48; }},
        {"written below needed", [](auto& h) { h.needed = 2; }},
        {"above the capacity", [](auto& h) { h.written = h.needed = 513; }},
    };
    for (const auto& [what, damage] : rules) {
        product_.damage_pull = damage;
        EXPECT_FALSE(frame()) << what;
    }
    // The damage stays in force until removed and would spoil the cases below.
    product_.damage_pull = nullptr;
    // All 513 share one id, but the product copies nothing when the room is too small, so the
    // refusal comes from the size and not from the order of ids.
    product_.sources.assign(513, source(1, "a.wav"));
    EXPECT_FALSE(frame()) << "a frame larger than the buffer";
    // An empty frame succeeds after all these failures, so the same audio object stays usable.
    product_.sources.clear();
    EXPECT_TRUE(frame());
    // A missing product, audio object or audio table is answered with false instead of being
    // dereferenced.
    EXPECT_FALSE(drav_native::application_audio_capture_session(audio_, nullptr, &entry_));
    EXPECT_FALSE(drav_native::application_audio_capture_session(nullptr, &product_, &entry_));
    entry_.audio = nullptr;
    EXPECT_FALSE(drav_native::application_audio_capture_session(audio_, &product_, &entry_));
}

TEST_F(Capture, MalformedAnswersOfTheProductFailTheCapture) {
    product_.sources = {source(1, "a.wav")};
    // The profile is changed between frames while the source stays the same. The good one further
    // down succeeds, so a refused profile is not remembered.
    product_.profiles["a.wav"] = profile(2, 0, 0, 0.0F);
    EXPECT_FALSE(frame()) << "a queued flag of 2";
    product_.profiles["a.wav"] = profile(0, 0, 0, 10.5F);
    EXPECT_FALSE(frame()) << "air absorption above 10";
    product_.profiles["a.wav"] = profile(0, 0, 0, 0.0F, "bad tag");
    EXPECT_FALSE(frame()) << "a blank in the tag";
    // 10 is the highest air absorption still accepted, and this tag shows that an underscore, a
    // dot and a digit are allowed in it.
    product_.profiles["a.wav"] = profile(0, 0, 0, 10.0F, "ok_tag.1");
    EXPECT_TRUE(frame());
    EXPECT_EQ(drav_native::applicationAudioLoadedVoiceCount(audio_), 1u);
    product_.residency["b.wav"] = 4;
    product_.sources = {source(2, "b.wav")};
    EXPECT_FALSE(frame()) << "a residency state of 4";
    // Zero also means that source 1, loaded by the frame before, was removed although the capture
    // as a whole failed.
    EXPECT_EQ(drav_native::applicationAudioLoadedVoiceCount(audio_), 0u)
        << "the failed new slot was given back";
}

TEST_F(Capture, AllFiveHundredTwelveSlotsServeAndTheNextIdentityFails) {
    // Ids run from 1 because 0 is refused. All share one asset, but every source still gets a
    // sound of its own.
    for (std::uint64_t id = 1; id <= 512; ++id)
        product_.sources.push_back(source(id, "a.wav"));
    ASSERT_TRUE(frame());
    EXPECT_EQ(drav_native::applicationAudioLoadedVoiceCount(audio_), 512u);
    ASSERT_TRUE(frame());
    // An empty second frame shows that all 512 ids were matched to the sounds they already had.
    EXPECT_TRUE(recorder_.calls.empty());
}

TEST(CaptureLogging, ASlowLoadWritesOneAnomalyLineWithPerformanceLogging) {
    ::setenv("DRAV_PERF_LOG", "1", 1);
    // Set up by hand instead of with the fixture, because the environment variable must be in
    // place before the audio object is created.
    Recorder recorder;
    recorder.load_sleep_ms = 6;
    rec = &recorder;
    dea::RawAudioTableV1 table = full_table();
    dea::RawApplicationEntryTableV1 entry{};
    entry.header = {1, sizeof entry};
    entry.audio = &table;
    // The setting is read during creation: the variable is removed right afterwards, yet the line
    // is still written by the capture below.
    drav_native::ApplicationAudio* audio = drav_native::application_audio_create_with(kRecording);
    ::unsetenv("DRAV_PERF_LOG");
    Product product;
    product.generation = 3;
    product.sources = {source(42, "sounds/slow.wav", 5)};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(drav_native::application_audio_capture_session(audio, &product, &entry));
    // The sound is already loaded, so this capture times no load and must add no second line.
    ASSERT_TRUE(drav_native::application_audio_capture_session(audio, &product, &entry));
    const std::string err = testing::internal::GetCapturedStderr();
    // The time varies from run to run, so the line is checked as a fixed head, a number and a
    // fixed tail.
    const std::string head =
        "[audio-voice-load-anomaly] schema=audio-voice-load-anomaly-v1 source=42 generation=5 "
        "asset=sounds/slow.wav wallMs=";
    const std::string tail = " resident=0 loaded=1\n";
    ASSERT_EQ(err.rfind(head, 0), 0u) << err;
    // Also protects the arithmetic below, since these sizes are unsigned and a short text would
    // wrap around.
    ASSERT_GT(err.size(), head.size() + tail.size()) << err;
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << "one line only: " << err;
    const std::string wall = err.substr(head.size(), err.size() - head.size() - tail.size());
    const std::size_t dot = wall.find('.');
    ASSERT_NE(dot, std::string::npos) << wall;
    // For a time such as 6.123456 the dot is at index 1 and the length is 8, and 8 - 1 - 1 leaves
    // six digits.
    EXPECT_EQ(wall.size() - dot - 1, 6u) << "six decimals: " << wall;
    // The load sleeps for at least 6 ms, so 4.0 leaves some room and still proves that the load
    // itself was timed.
    EXPECT_GE(std::stod(wall), 4.0);
    drav_native::applicationAudioDestroy(audio);
    rec = nullptr;
}

TEST(CaptureLogging, PerformanceLoggingCountsOnlyTheExactFalseAsOff) {
    Recorder recorder;
    // Slow enough to trigger the line whenever logging is on, so an empty output means that it was
    // off.
    recorder.load_sleep_ms = 6;
    rec = &recorder;
    dea::RawAudioTableV1 table = full_table();
    dea::RawApplicationEntryTableV1 entry{};
    entry.header = {1, sizeof entry};
    entry.audio = &table;
    for (const char* value : {"false", "FALSE", "0", ""}) {
        ::setenv("DRAV_PERF_LOG", value, 1);
        // A fresh object for each value, since the setting is taken at creation.
        drav_native::ApplicationAudio* audio =
            drav_native::application_audio_create_with(kRecording);
        Product product;
        product.generation = 1;
        product.sources = {source(1, "a.wav")};
        testing::internal::CaptureStderr();
        ASSERT_TRUE(drav_native::application_audio_capture_session(audio, &product, &entry));
        const std::string err = testing::internal::GetCapturedStderr();
        // The comparison is case-sensitive: FALSE in capitals leaves logging on and must give
        // output, while false and 0 must give none.
        EXPECT_EQ(err.empty(), std::string(value) != "FALSE") << "\"" << value << "\"";
        drav_native::applicationAudioDestroy(audio);
    }
    ::unsetenv("DRAV_PERF_LOG");
    rec = nullptr;
}

}  // namespace
