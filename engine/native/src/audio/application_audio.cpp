/*
 * Keeps a voice slot for each audio source the application lists and brings the slots in line with
 * every captured frame. A capture pulls the records into a fixed buffer, validates the whole list,
 * removes slots whose source is gone, then reconciles each source and reports its voice state
 * back. Reconciling keeps the loaded sound, parks the slot while its resource is not available, or
 * loads a replacement, and then sends on only the properties that changed. Slots persist between
 * frames and are found by source id; sounds are reached through a table of operations given at
 * creation.
 */
#include "application_audio.h"

#include "../launch/settings.h"
#include "audio_residency_tables.h"
#include "drav_core/bits.h"
#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/presentation_records_v1.h"
#include "drav_native/runtime/product_application_host.h"
#include "sound_registry.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace drav_native {

namespace dea = drav_entry_abi;

namespace {

constexpr std::uint32_t kLocatorBytes = dea::kAudioLocatorBytes;
constexpr std::uint32_t kTagBytes = dea::kAudioTagBytes;
// The largest finite float, which the assertion below checks by bit pattern. It stands in for the
// maximum distance of a source that gives no attenuation.
constexpr float kDefaultMaximumDistance = 3.4028235e38F;
static_assert(drav_core::bit_cast<std::uint32_t>(kDefaultMaximumDistance) == 0x7F7FFFFFU);

}  // namespace

// ApplicationAudio, a type of the whole library, holds the voice slots: their type is named outside
// the anonymous namespace (GCC warns of a member whose type is in an anonymous namespace once the
// file shares a batch).
namespace application_audio_detail {

// The state of one source's voice that outlives a frame. A last_ value counts only while its
// _applied flag is set. All zero bytes mean an empty slot, and slots are wiped with memset and
// moved by assignment, so members must stay trivially copyable.
struct VoiceSlot {
    std::uint64_t id;
    // The source generation seen by the last apply_playing; a different one on a playing source
    // restarts the sound.
    std::uint64_t applied_generation;
    char asset[kLocatorBytes + 1];
    std::uint32_t asset_length;
    // Owned by the slot, and null while the slot is parked.
    PlayableSound* sound;
    // Remembered together with its locator, so it can outlive the sound and spare another query
    // for the same asset.
    dea::RawAudioProfileV1 profile;
    bool profile_valid;
    bool gain_applied;
    bool pitch_applied;
    bool position_applied;
    bool attenuation_applied;
    float last_gain;
    float last_pitch;
    float last_position[3];
    float last_attenuation[3];
    bool looping;
    bool listener_relative;
    bool playing;
    bool pending;
    // True when the sound was loaded from resident resources and not from a path. If this no
    // longer matches the reported residency, the sound is loaded again.
    bool resident;
};

}  // namespace application_audio_detail

using application_audio_detail::VoiceSlot;

struct ApplicationAudio {
    dea::RawArrayPullV1 header;
    // Filled by the application during the pull and overwritten by the next capture.
    dea::RawAudioSourceV1* records;
    // The first slot_count entries are in use.
    VoiceSlot* slots;
    std::uint32_t slot_count;
    bool performance_logging;
    AudioSoundOperations operations;
};

namespace {

// The short sizes go up in steps of 8 bytes, and a length in between, such as 20 or 36, is
// refused. Anything from 40 up is accepted, so a longer table still works.
bool table_size_accepted(const dea::RawAudioTableV1* table) {
    const std::uint32_t size = table->header.size;
    return size == 16 || size == 24 || size == 32 || size >= 40;
}

// The slot at `offset` when the table is long enough to hold it.
template <typename Fn>
Fn slot_at(const dea::RawAudioTableV1* table, std::size_t offset,
           Fn dea::RawAudioTableV1::*member) {
    // Tested before the member is read, because a shorter table ends before it. With 8-byte
    // pointers, a member at offset 24 needs a size of at least 32. Callers get null both for an
    // entry beyond the end and for one that is null.
    if (table->header.size < offset + sizeof(Fn)) return nullptr;
    return table->*member;
}

bool flag(std::uint32_t value) {
    return value <= 1;
}

// Accepts a relative path of non-empty segments parted by forward slashes. "a/../b", "a//b" and
// "/a" are refused, while "a..b" passes, since only whole segments are compared with the dot
// names. This keeps the text from stepping up out of the "assets/" prefix it is later joined to.
bool asset_text_valid(const char* text, std::uint32_t length) {
    if (length < 1 || length > kLocatorBytes || text[0] == '/') return false;
    std::uint32_t segment_start = 0;
    // Runs one past the last character so that the final segment is checked like the others. For
    // "a/" that segment is empty and the text is refused. The text itself is not read at that
    // extra index.
    for (std::uint32_t i = 0; i <= length; ++i) {
        if (i < length && (text[i] == '\0' || text[i] == '\\')) return false;
        if (i == length || text[i] == '/') {
            const std::uint32_t segment_length = i - segment_start;
            if (segment_length == 0) return false;
            if (segment_length == 1 && text[segment_start] == '.') return false;
            if (segment_length == 2 && text[segment_start] == '.' && text[segment_start + 1] == '.')
                return false;
            segment_start = i + 1;
        }
    }
    return true;
}

bool record_valid(const dea::RawAudioSourceV1& r, std::uint64_t previous_id) {
    // Ids must rise strictly, which rules out duplicates and gives in_frame the order its binary
    // search needs.
    if (r.id == 0 || r.id <= previous_id) return false;
    if (!asset_text_valid(r.locator, r.locator_length)) return false;
    if (!flag(r.playing) || !flag(r.looping) || !flag(r.placement) || !flag(r.positioned) ||
        !flag(r.attenuation_present))
        return false;
    // The finite test is needed because NaN would pass the comparison with zero.
    if (!std::isfinite(r.gain) || r.gain < 0.0F) return false;
    if (!std::isfinite(r.pitch) || r.pitch <= 0.0F) return false;
    // A position may only come with placement 0, and its coordinates are checked only when it is
    // present.
    if (r.positioned != 0) {
        if (!std::isfinite(r.position[0]) || !std::isfinite(r.position[1]) ||
            !std::isfinite(r.position[2]) || r.placement != 0)
            return false;
    }
    if (r.attenuation_present != 0) {
        if (!std::isfinite(r.reference_distance) || r.reference_distance <= 0.0F) return false;
        if (!std::isfinite(r.maximum_distance) || r.maximum_distance < r.reference_distance)
            return false;
        if (!std::isfinite(r.rolloff) || r.rolloff < 0.0F) return false;
    }
    return true;
}

bool tag_byte_valid(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool same_asset(const VoiceSlot& slot, const dea::RawAudioSourceV1& source) {
    return slot.asset_length == source.locator_length &&
           std::memcmp(slot.asset, source.locator, source.locator_length) == 0;
}

// Matches on the asset text alone, so a source that only changes its looping flag loads a new
// sound without a new profile query.
bool profile_for(const VoiceSlot& slot, const dea::RawAudioSourceV1& source) {
    return slot.profile_valid && slot.profile.locator_length == source.locator_length &&
           std::memcmp(slot.profile.locator, source.locator, source.locator_length) == 0;
}

// Does not destroy the sound; the caller must have dropped it or moved it elsewhere, or the
// pointer is lost.
void clear_slot(VoiceSlot& slot) {
    std::memset(&slot, 0, sizeof slot);
}

// Clears everything but the identity and the profile.
void clear_slot_keeping_profile(VoiceSlot& slot) {
    const std::uint64_t id = slot.id;
    const dea::RawAudioProfileV1 profile = slot.profile;
    const bool valid = slot.profile_valid;
    clear_slot(slot);
    slot.id = id;
    slot.profile = profile;
    slot.profile_valid = valid;
}

// Does nothing for a slot without a sound. Resetting the pointer keeps a second call from
// destroying the same sound again.
void drop_sound(const AudioSoundOperations& ops, VoiceSlot& slot) {
    if (slot.sound == nullptr) return;
    ops.stop_sound(slot.sound);
    ops.destroy_sound(slot.sound);
    slot.sound = nullptr;
}

// Removes the slot at `index`; the last slot takes its place.
void remove_slot(ApplicationAudio& audio, std::uint32_t index) {
    drop_sound(audio.operations, audio.slots[index]);
    const std::uint32_t last = audio.slot_count - 1;
    if (index != last) audio.slots[index] = audio.slots[last];
    // After the move both slots hold the same sound pointer, so the old one is wiped to leave a
    // single owner. Removing index 1 from A B C D leaves A D C.
    clear_slot(audio.slots[last]);
    --audio.slot_count;
}

// Slots are made in ascending identity order, so in a steady frame the slot of the source at
// `hint` is the slot at `hint`; anything else falls back to a scan.
VoiceSlot* find_slot(ApplicationAudio& audio, std::uint64_t id, std::uint32_t* index = nullptr,
                     std::uint32_t hint = 0) {
    if (hint < audio.slot_count && audio.slots[hint].id == id) {
        if (index != nullptr) *index = hint;
        return &audio.slots[hint];
    }
    // Removal moves the last slot into the gap, so ids are not reliably sorted here and a binary
    // search would miss some.
    for (std::uint32_t i = 0; i < audio.slot_count; ++i)
        if (audio.slots[i].id == id) {
            if (index != nullptr) *index = i;
            return &audio.slots[i];
        }
    return nullptr;
}

// Binary search over the pulled records, valid only after record_valid has confirmed their
// ascending ids. With ids 2, 5 and 9, a search for 9 looks at 5, then at 9.
bool in_frame(const ApplicationAudio& audio, std::uint32_t count, std::uint64_t id) {
    std::uint32_t low = 0;
    std::uint32_t high = count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const std::uint64_t here = audio.records[middle].id;
        if (here == id) return true;
        if (here < id)
            low = middle + 1;
        else
            high = middle;
    }
    return false;
}

// NaN differs even from itself, while 0.0 and -0.0 count as equal.
bool audio_differs(float a, float b) {
    return !(a == b);
}

// Uses the monotonic clock, so setting the system time does not distort a measured duration.
double now_milliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1.0e6;
}

// What stays the same for all sources of one capture.
struct Session {
    ApplicationAudio& audio;
    void* application;
    const dea::RawAudioTableV1* table;
    std::uint64_t frame_generation;
};

// Calls an operation only when its value differs from the last one sent. A new sound starts with
// all applied flags cleared, so it receives every value that applies to it. Needs a loaded sound.
void apply_properties(const AudioSoundOperations& ops, VoiceSlot& slot,
                      const dea::RawAudioSourceV1& source) {
    slot.pending = false;
    if (!slot.gain_applied || audio_differs(slot.last_gain, source.gain)) {
        ops.set_sound_gain(slot.sound, source.gain);
        slot.last_gain = source.gain;
        slot.gain_applied = true;
    }
    if (!slot.pitch_applied || audio_differs(slot.last_pitch, source.pitch)) {
        ops.set_sound_pitch(slot.sound, source.pitch);
        slot.last_pitch = source.pitch;
        slot.pitch_applied = true;
    }
    // A source with placement 0 but no position is put at the origin, which also moves back a
    // sound that had a position before. With placement 1 no position is sent.
    if (source.positioned != 0 || source.placement == 0) {
        const float zero[3] = {0.0F, 0.0F, 0.0F};
        const float* p = source.positioned != 0 ? source.position : zero;
        if (!slot.position_applied || audio_differs(slot.last_position[0], p[0]) ||
            audio_differs(slot.last_position[1], p[1]) ||
            audio_differs(slot.last_position[2], p[2])) {
            ops.set_sound_position(slot.sound, p[0], p[1], p[2]);
            std::memcpy(slot.last_position, p, sizeof slot.last_position);
            slot.position_applied = true;
        }
    }
    // Defaults are compared like given values, so a source that drops its attenuation returns the
    // sound to 1, the largest distance and 1.
    const float a[3] = {
        source.attenuation_present != 0 ? source.reference_distance : 1.0F,
        source.attenuation_present != 0 ? source.maximum_distance : kDefaultMaximumDistance,
        source.attenuation_present != 0 ? source.rolloff : 1.0F,
    };
    if (!slot.attenuation_applied || audio_differs(slot.last_attenuation[0], a[0]) ||
        audio_differs(slot.last_attenuation[1], a[1]) ||
        audio_differs(slot.last_attenuation[2], a[2])) {
        ops.set_sound_spatial_attenuation(slot.sound, a[0], a[1], a[2]);
        std::memcpy(slot.last_attenuation, a, sizeof slot.last_attenuation);
        slot.attenuation_applied = true;
    }
}

void apply_playing(const AudioSoundOperations& ops, VoiceSlot& slot,
                   const dea::RawAudioSourceV1& source, bool changed) {
    if (source.playing != 0) {
        // Restarts for a new generation, a newly loaded sound or a source that was stopped. With
        // generation 4 applied and playing, another frame with 4 starts nothing here, while 5
        // restarts the sound.
        if (source.generation != slot.applied_generation || changed || !slot.playing) {
            ops.stop_sound(slot.sound);
            ops.play_sound(slot.sound);
            if (slot.profile_valid && slot.profile.tag_length > 0) {
                // The tag is printed by its length, since a terminator is never checked for.
                std::printf("[product-audio-v1] cue=%.*s source=%llu generation=%llu\n",
                            static_cast<int>(slot.profile.tag_length), slot.profile.tag,
                            static_cast<unsigned long long>(source.id),
                            static_cast<unsigned long long>(source.generation));
                std::fflush(stdout);
            }
        } else if (slot.looping && !ops.is_sound_playing(slot.sound)) {
            // Only a looping sound that has stopped by itself is started again; a finished
            // one-shot stays silent until one of the restart conditions holds.
            ops.play_sound(slot.sound);
        }
        // Records what the source asked for, not whether the sound is still audible.
        slot.playing = true;
    } else if (slot.playing) {
        ops.stop_sound(slot.sound);
        slot.playing = false;
    }
    slot.applied_generation = source.generation;
}

// Clears the slot for a source the residency does not hold yet (state 1) or cannot (state 2).
void park_slot(const AudioSoundOperations& ops, VoiceSlot& slot, std::uint32_t state) {
    // The sound must go first, because clearing wipes the pointer to it. The playing state and
    // generation are wiped as well, so a sound loaded later starts afresh, while the kept profile
    // saves another query.
    drop_sound(ops, slot);
    clear_slot_keeping_profile(slot);
    // In any other state the slot has neither a sound nor the pending mark, and the capture
    // reports it as 3.
    slot.pending = state == dea::kAudioResidencyPending;
}

// Brings one source's slot up to date. On entry index is a guess at the slot's position, and on
// success it is the real one. A parked slot counts as success; false makes the capture stop.
bool reconcileSource(Session& s, const dea::RawAudioSourceV1& source, std::uint32_t& index) {
    ApplicationAudio& audio = s.audio;
    const AudioSoundOperations& ops = audio.operations;
    VoiceSlot* slot = find_slot(audio, source.id, &index, index);
    bool fresh = false;
    if (slot == nullptr) {
        // A capture does not reach this limit: it has already removed slots outside the frame, and
        // the frame holds no more sources than there are slots.
        if (audio.slot_count == kApplicationAudioCapacity) return false;
        index = audio.slot_count++;
        slot = &audio.slots[index];
        clear_slot(*slot);
        slot->id = source.id;
        fresh = true;
    }
    // Removes only a slot made by this call, so a failure leaves no empty entry behind. A slot
    // from an earlier frame stays in the list.
    const auto fail = [&] {
        if (fresh) remove_slot(audio, index);
        return false;
    };
    // Reload check.
    const bool fits = slot->sound != nullptr && slot->looping == (source.looping != 0) &&
                      slot->listener_relative == (source.placement != 0) &&
                      same_asset(*slot, source);
    bool changed = !fits;
    if (changed && !profile_for(*slot, source)) {
        dea::RawAudioProfileV1 profile{};
        if (!applicationAudioQueryProfile(s.table, s.application, source.locator,
                                          source.locator_length, &profile))
            return fail();
        slot->profile = profile;
        slot->profile_valid = true;
    }
    // Residency check.
    std::uint32_t state = 0;
    ResidentAudioResources* unused = nullptr;
    // Asks without acquiring, so no handle is handed out and nothing has to be released. This runs
    // for every source in every frame, even when the sound still fits.
    if (!applicationAudioResolveResources(s.table, s.application, s.frame_generation, &source,
                                          ops.resident_table, false, &state, &unused))
        return fail();
    if (state == dea::kAudioResidencyPending || state == dea::kAudioResidencyUnavailable) {
        // This also drops a sound that was playing until now. The other sources of the frame carry
        // on.
        park_slot(ops, *slot, state);
        return true;
    }
    // Catches a sound loaded by path whose resource has since become resident, and the reverse.
    if (slot->resident != (state == dea::kAudioResidencyResident)) changed = true;
    if (changed) {
        ResidentAudioResources* acquired = nullptr;
        if (state == dea::kAudioResidencyResident) {
            std::uint32_t again = 0;
            // Asks again, this time taking a handle, and only when a load is really due.
            if (!applicationAudioResolveResources(s.table, s.application, s.frame_generation,
                                                  &source, ops.resident_table, true, &again,
                                                  &acquired))
                return fail();
            // The answer can differ from the first one, so it is checked anew. An accepted answer
            // other than resident carries no handle, so nothing needs releasing here.
            if (again != dea::kAudioResidencyResident) {
                park_slot(ops, *slot, again);
                if (again == dea::kAudioResidencyUnknown) return fail();
                return true;
            }
        }
        // Load.
        const dea::RawAudioProfileV1& profile = slot->profile;
        const SoundOptions options{source.looping != 0, source.placement != 0,  source.gain,
                                   profile.music,       profile.not_music != 0, profile.engine != 0,
                                   profile.level};
        const double started = audio.performance_logging ? now_milliseconds() : 0.0;
        PlayableSound* sound = nullptr;
        if (acquired != nullptr) {
            sound = ops.load_resident_sound(acquired, &options);
        } else {
            // The prefix takes 7 characters and the terminator 1, so the longest locator just
            // fits.
            char path[8 + kLocatorBytes];
            std::snprintf(path, sizeof path, "assets/%.*s", static_cast<int>(source.locator_length),
                          source.locator);
            sound = ops.load_sound(path, &options);
        }
        if (audio.performance_logging) {
            const double wall = now_milliseconds() - started;
            // Only loads of 4 milliseconds or more are logged, whether they succeeded or not.
            if (wall >= 4.0)
                std::fprintf(stderr,
                             "[audio-voice-load-anomaly] schema=audio-voice-load-anomaly-v1 "
                             "source=%llu generation=%llu asset=%.*s wallMs=%.6f resident=%d "
                             "loaded=%d\n",
                             static_cast<unsigned long long>(source.id),
                             static_cast<unsigned long long>(source.generation),
                             static_cast<int>(source.locator_length), source.locator, wall,
                             acquired != nullptr ? 1 : 0, sound != nullptr ? 1 : 0);
        }
        // The acquired handle is held only around the load, so both the failing and the succeeding
        // path must call this once. Without a handle it does nothing.
        const auto release_acquired = [&] {
            if (acquired != nullptr && ops.resident_table != nullptr &&
                ops.resident_table->release != nullptr)
                ops.resident_table->release(acquired);
        };
        if (sound == nullptr) {
            release_acquired();
            return fail();
        }
        // Replace.
        drop_sound(ops, *slot);
        // Copied out first because clear_slot wipes the slot, including the profile that the
        // reference above points to.
        const dea::RawAudioProfileV1 kept = slot->profile;
        clear_slot(*slot);
        slot->id = source.id;
        slot->sound = sound;
        slot->resident = acquired != nullptr;
        slot->profile = kept;
        slot->profile_valid = true;
        slot->looping = source.looping != 0;
        slot->listener_relative = source.placement != 0;
        std::memcpy(slot->asset, source.locator, source.locator_length);
        // The buffer has one byte more than the longest locator, which leaves room for this
        // terminator.
        slot->asset[source.locator_length] = '\0';
        slot->asset_length = source.locator_length;
        release_acquired();
        // A resident sound without a native source is dropped again and reported as pending. The
        // empty slot makes the next capture try to load it once more.
        if (state == dea::kAudioResidencyResident && !ops.sound_has_native_source(sound)) {
            park_slot(ops, *slot, dea::kAudioResidencyPending);
            return true;
        }
    }
    apply_properties(ops, *slot, source);
    apply_playing(ops, *slot, source, changed);
    return true;
}

PlayableSound* load_sound_op(const char* path, const SoundOptions* options) {
    return loadSound(path, options);
}

// The entries are matched to the members by position, so their order must follow the declaration
// of AudioSoundOperations.
const AudioSoundOperations kProduction{
    load_sound_op,
    loadResidentSound,
    destroySound,
    playSound,
    stopSound,
    isSoundPlaying,
    setSoundGain,
    setSoundPitch,
    setSoundPosition,
    setSoundSpatialAttenuation,
    soundHasNativeSource,
    dravResidentAudioApiV1(),
};

}  // namespace

const AudioSoundOperations& production_audio_sound_operations() {
    return kProduction;
}

ApplicationAudio* applicationAudioCreate() {
    return application_audio_create_with(kProduction);
}

// Returns null if any allocation fails. The operations are copied, so the caller's struct need not
// outlive the call, but the resident table it points to must.
ApplicationAudio* application_audio_create_with(const AudioSoundOperations& operations) {
    auto* audio = new (std::nothrow) ApplicationAudio{};
    if (audio == nullptr) return nullptr;
    audio->records = new (std::nothrow) dea::RawAudioSourceV1[kApplicationAudioCapacity]{};
    audio->slots = new (std::nothrow) VoiceSlot[kApplicationAudioCapacity]{};
    // Either array may be the one that failed; deleting a null pointer does nothing, so both can
    // be freed without a test.
    if (audio->records == nullptr || audio->slots == nullptr) {
        delete[] audio->records;
        delete[] audio->slots;
        delete audio;
        return nullptr;
    }
    audio->header.version = 1;
    audio->header.size = sizeof(dea::RawArrayPullV1);
    audio->header.records = audio->records;
    audio->header.capacity = kApplicationAudioCapacity;
    // Read once here, so a later change of the setting does not affect this instance.
    audio->performance_logging =
        host_settings().on_as(setting_id::perf_log, switch_reading::exact_false);
    audio->operations = operations;
    return audio;
}

void applicationAudioDestroy(ApplicationAudio* audio) {
    if (audio == nullptr) return;
    // The slots own their sounds, so these are destroyed before the array that holds the only
    // pointers to them. Parked slots are passed over.
    for (std::uint32_t i = 0; i < audio->slot_count; ++i)
        drop_sound(audio->operations, audio->slots[i]);
    delete[] audio->records;
    delete[] audio->slots;
    delete audio;
}

// Counts loaded sounds, including those that are stopped; parked slots are left out.
std::uint32_t applicationAudioLoadedVoiceCount(const ApplicationAudio* audio) {
    if (audio == nullptr) return 0;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < audio->slot_count; ++i)
        if (audio->slots[i].sound != nullptr) ++count;
    return count;
}

bool applicationAudioCapture(ApplicationAudio* audio, void* host_record) {
    if (host_record == nullptr) return false;
    // The untyped pointer must refer to a ProductApplicationHost, as nothing here can check that.
    const auto* host = static_cast<const ProductApplicationHost*>(host_record);
    return application_audio_capture_session(audio, host->session.application,
                                             host->session.entry_table);
}

// Runs one frame. All checks on the table and the records come before the first slot is touched,
// so a refused list leaves the voices alone. A failure while reconciling ends the frame midway,
// with the earlier sources already applied.
bool application_audio_capture_session(ApplicationAudio* audio, void* application,
                                       const dea::RawApplicationEntryTableV1* entry_table) {
    if (audio == nullptr || application == nullptr || entry_table == nullptr ||
        entry_table->audio == nullptr)
        return false;
    const dea::RawAudioTableV1* table = entry_table->audio;
    if (table->header.version != 1 || !table_size_accepted(table)) return false;
    const dea::AudioPullFnV1 pull =
        slot_at(table, offsetof(dea::RawAudioTableV1, audio), &dea::RawAudioTableV1::audio);
    if (pull == nullptr) return false;
    // Every field is set again on each capture, because the application may write to the header
    // during the pull.
    dea::RawArrayPullV1& header = audio->header;
    header.version = 1;
    header.size = sizeof(dea::RawArrayPullV1);
    header.records = audio->records;
    header.capacity = kApplicationAudioCapacity;
    header.written = 0;
    header.needed = 0;
    // A list that needs more records than were written is refused as a whole, so a source missing
    // from a partial list is never taken as removed.
    if (pull(application, &header) != 0 || header.version != 1 ||
        header.size != sizeof(dea::RawArrayPullV1) || header.written != header.needed ||
        header.written > kApplicationAudioCapacity)
        return false;
    const std::uint32_t count = header.written;
    std::uint64_t previous = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!record_valid(audio->records[i], previous)) return false;
        previous = audio->records[i].id;
    }
    // Runs from the end because remove_slot fills the gap with the last slot. That one has already
    // been checked, so none is skipped: with A B C and B gone, C is kept first and then moves into
    // B's place.
    for (std::uint32_t i = audio->slot_count; i > 0; --i)
        if (!in_frame(*audio, count, audio->slots[i - 1].id)) remove_slot(*audio, i - 1);
    // Comes after the removal, so an empty frame still drops all voices.
    if (count == 0) return true;
    Session session{*audio, application, table, header.generation};
    for (std::uint32_t i = 0; i < count; ++i) {
        const dea::RawAudioSourceV1& source = audio->records[i];
        // Starts as the record's position, which is also the slot's position in a steady frame.
        // Reconciling replaces it with the real one.
        std::uint32_t index = i;
        if (!reconcileSource(session, source, index)) return false;
        const VoiceSlot& slot = audio->slots[index];
        // 1 is pending, 2 has a sound loaded, whether or not it plays, and 3 has neither. The
        // pending mark is tested first.
        const std::uint32_t state = slot.pending ? 1 : slot.sound != nullptr ? 2 : 3;
        if (!applicationAudioReportPlayback(table, application, header.generation, &source, state))
            return false;
    }
    return true;
}

// Fills out only after every check has passed, so on failure the caller's record is unchanged.
bool applicationAudioQueryProfile(const dea::RawAudioTableV1* table, void* application,
                                  const char* asset, std::uint32_t asset_length,
                                  dea::RawAudioProfileV1* out) {
    if (table == nullptr || asset == nullptr || out == nullptr || asset_length < 1 ||
        asset_length > kLocatorBytes || table->header.version != 1 || !table_size_accepted(table))
        return false;
    dea::RawAudioProfileV1 record{};
    record.version = 1;
    record.size = sizeof(dea::RawAudioProfileV1);
    record.locator_length = asset_length;
    std::memcpy(record.locator, asset, asset_length);
    const dea::AudioProfileFnV1 slot = slot_at(table, offsetof(dea::RawAudioTableV1, audio_profile),
                                               &dea::RawAudioTableV1::audio_profile);
    // Without a profile entry in the table, the freshly initialised record goes on through the
    // checks below.
    if (slot != nullptr) {
        // The callback can write to the whole record, so version, size and locator are compared
        // again to make sure the answer is for the asset that was asked about.
        if (slot(application, &record) != 0 || record.version != 1 ||
            record.size != sizeof(dea::RawAudioProfileV1) || record.locator_length != asset_length)
            return false;
    }
    if (std::memcmp(record.locator, asset, asset_length) != 0) return false;
    if (!flag(record.music) || !flag(record.not_music) || !flag(record.engine)) return false;
    if (!std::isfinite(record.level) || record.level < 0.0F || record.level > 10.0F) return false;
    // Must come before the loop, which would otherwise read past the tag array.
    if (record.tag_length > kTagBytes) return false;
    for (std::uint32_t i = 0; i < record.tag_length; ++i)
        if (!tag_byte_valid(record.tag[i])) return false;
    *out = record;
    return true;
}

// Asks the application for the residency of one source. With acquire set and a resident answer,
// the caller receives a handle and has to release it. Failure leaves the resources null and the
// state unwritten.
bool applicationAudioResolveResources(const dea::RawAudioTableV1* table, void* application,
                                      std::uint64_t frame_generation,
                                      const dea::RawAudioSourceV1* source,
                                      const dea::RawResidentAudioTableV1* resident_table,
                                      bool acquire, std::uint32_t* out_state,
                                      ResidentAudioResources** out_resources) {
    if (out_resources != nullptr) *out_resources = nullptr;
    if (table == nullptr || source == nullptr || out_state == nullptr || out_resources == nullptr ||
        (acquire && resident_table == nullptr) || source->id == 0 || source->locator_length < 1 ||
        source->locator_length > kLocatorBytes || table->header.version != 1 ||
        !table_size_accepted(table))
        return false;
    const dea::AudioResidencyFnV1 slot =
        slot_at(table, offsetof(dea::RawAudioTableV1, audio_residency),
                &dea::RawAudioTableV1::audio_residency);
    // A table without this entry counts as success with an unknown state, which leads
    // reconcileSource to load the sound by its path.
    if (slot == nullptr) {
        *out_state = dea::kAudioResidencyUnknown;
        return true;
    }
    alignas(8) dea::RawAudioResidencyRequestV1 record{};
    record.version = 1;
    record.size = sizeof(dea::RawAudioResidencyRequestV1);
    record.revision = frame_generation;
    record.source_id = source->id;
    record.generation = source->generation;
    record.locator_length = source->locator_length;
    std::memcpy(record.locator, source->locator, source->locator_length);
    alignas(8) void* handle = nullptr;
    // The table and the handle address are passed only when acquiring, so a plain question offers
    // no place to store a handle.
    const std::uint32_t status =
        slot(application, &record, acquire ? resident_table : nullptr, acquire ? &handle : nullptr);
    const std::uint32_t state = record.state;
    // The request fields must come back unchanged, which ties the answer to this source,
    // generation and frame.
    bool accepted = status == 0 && record.version == 1 &&
                    record.size == sizeof(dea::RawAudioResidencyRequestV1) &&
                    record.revision == frame_generation && record.source_id == source->id &&
                    record.generation == source->generation &&
                    record.locator_length == source->locator_length &&
                    std::memcmp(record.locator, source->locator, source->locator_length) == 0 &&
                    state <= dea::kAudioResidencyResident;
    // States below resident must leave all three handle fields zero. A resident one needs a
    // nonzero identity and generation, while its slot number may be zero.
    if (accepted) {
        if (state < dea::kAudioResidencyResident)
            accepted = record.handle_identity == 0 && record.handle_slot == 0 &&
                       record.handle_generation == 0;
        else
            accepted = record.handle_identity != 0 && record.handle_generation != 0;
    }
    // When acquiring, a handle must be present exactly when the state is resident.
    if (accepted && acquire)
        accepted = (handle != nullptr) == (state == dea::kAudioResidencyResident);
    // The caller never sees the handle of a refused answer, so it has to be given back here.
    if (!accepted) {
        if (handle != nullptr && resident_table != nullptr && resident_table->release != nullptr)
            resident_table->release(handle);
        return false;
    }
    *out_state = state;
    *out_resources = static_cast<ResidentAudioResources*>(handle);
    return true;
}

// Tells the application the voice state of one source, from 1 to 3. Any other value is refused
// before the callback is reached.
bool applicationAudioReportPlayback(const dea::RawAudioTableV1* table, void* application,
                                    std::uint64_t frame_generation,
                                    const dea::RawAudioSourceV1* source, std::uint32_t state) {
    if (table == nullptr || source == nullptr || source->id == 0 || source->locator_length < 1 ||
        source->locator_length > kLocatorBytes || state < 1 || state > 3 ||
        table->header.version != 1)
        return false;
    if (!table_size_accepted(table)) return false;
    const dea::AudioPlaybackFnV1 slot =
        slot_at(table, offsetof(dea::RawAudioTableV1, audio_playback),
                &dea::RawAudioTableV1::audio_playback);
    // The entry is optional, so a table without it counts as a delivered report and the capture
    // goes on.
    if (slot == nullptr) return true;
    alignas(8) dea::RawAudioPlaybackReportV1 record{};
    record.version = 1;
    record.size = sizeof(dea::RawAudioPlaybackReportV1);
    record.revision = frame_generation;
    record.source_id = source->id;
    record.generation = source->generation;
    record.locator_length = source->locator_length;
    record.voice_state = state;
    std::memcpy(record.locator, source->locator, source->locator_length);
    // A nonzero status becomes false, which ends the capture before the remaining sources are
    // handled.
    return slot(application, &record) == 0;
}

}  // namespace drav_native
