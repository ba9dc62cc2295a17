/*
 * Loads sound files into OpenAL buffers and shares them by file name with a reference count.
 * decode_sound_file produces the samples, and a SoundPreparation then moves through states 0
 * (start), 1 (upload) and 2 (register) to 3 (done), or to -1 on failure, one step per
 * advanceSoundPreparation call. loadSound runs all steps at once, and
 * releaseSoundResourcesReference undoes one reference. The map is shared without a lock, so calls
 * that touch it must not overlap.
 */
#include "sound_registry.h"

#include "audio_internal.h"
#include "pcm_decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

namespace drav_native {

// One sound's samples and buffers. It is allocated with calloc, and name, samples and
// queued_buffers are heap blocks it owns, so all are freed with std::free. Zero or null in a field
// means not created yet, which is what lets destroy_resources run at any stage.
struct SoundResources {
    char* name;
    // Null again once the upload is complete; byte_count keeps its value.
    std::int16_t* samples;
    std::uint64_t byte_count;
    std::uint32_t sample_rate;
    std::uint32_t channels;
    bool decoded_as_mp3;
    // Zero selects single_buffer, anything else the queue of chunks. Sharing an entry requires the
    // same value.
    std::uint32_t queued;
    ALuint single_buffer;
    ALuint* queued_buffers;
    std::uint32_t queued_count;
    // Index of the next chunk to upload, from 0 up to queued_count.
    std::uint32_t next_chunk;
};

namespace {

// count is the number of references held by sounds and finished preparations. It is at least 1, as
// the last release removes the entry.
struct Entry {
    std::int32_t count;
    SoundResources* resources;
};

using Registry = std::unordered_map<std::string, Entry>;
// Exists only while it holds entries.
Registry* soundResourcesMap = nullptr;

constexpr std::uint64_t kMaxUploadBytes = 2147483647;

// The file path's blocks: plain heap, no budget.
void* heap_allocate(void*, std::size_t bytes) {
    return std::malloc(bytes);
}
void heap_release(void*, void* block) {
    std::free(block);
}
// Must stay malloc-based: the decoded block goes straight into SoundResources::samples and is
// freed there with std::free.
constexpr PcmAllocator kHeap{heap_allocate, heap_release, nullptr};

// Works on half-built resources too: a queue that failed midway still has zeros, from calloc, in
// the slots that were not reached. It ignores the reference count, so callers must know that
// nobody else uses the object.
void destroy_resources(SoundResources* resources) {
    if (resources == nullptr) return;
    if (resources->single_buffer != 0) alDeleteBuffers(1, &resources->single_buffer);
    if (resources->queued_buffers != nullptr) {
        for (std::uint32_t i = 0; i < resources->queued_count; ++i)
            if (resources->queued_buffers[i] != 0)
                alDeleteBuffers(1, &resources->queued_buffers[i]);
        std::free(resources->queued_buffers);
    }
    clear_al_errors();
    std::free(resources->samples);
    std::free(resources->name);
    std::free(resources);
}

// Extension after the last ".": ".mp3" in any case is MP3, anything else WAV.
bool names_mp3(const char* path) {
    // "A.MP3" matches, while "a.mp3.wav" and "a.mp34" do not. The content is not looked at, so a
    // misnamed file goes to the wrong decoder and fails there.
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr || std::strlen(dot) != 4) return false;
    constexpr char kMp3[] = ".mp3";
    for (int i = 0; i < 4; ++i) {
        char c = dot[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != kMp3[i]) return false;
    }
    return true;
}

// Names are compared as plain strings, so two spellings of one path are two entries. The pointer
// is valid until the entry is erased.
Entry* find_entry(const char* name) {
    if (soundResourcesMap == nullptr || name == nullptr) return nullptr;
    const auto it = soundResourcesMap->find(name);
    return it == soundResourcesMap->end() ? nullptr : &it->second;
}

// `message` is a format with exactly one %s. The name is printed before the resources that own it
// are destroyed. Clearing the pointer and setting -1 make later calls answer -1 without touching
// freed memory.
int fail_preparation(SoundPreparation* preparation, const char* message) {
    std::fprintf(stderr, message, preparation->resources->name);
    destroy_resources(preparation->resources);
    preparation->resources = nullptr;
    preparation->state = -1;
    return -1;
}

ALenum format_of(const SoundResources& resources) {
    return resources.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

int start_preparation(SoundPreparation* preparation) {
    SoundResources* resources = preparation->resources;
    // The name may have been registered since this file was decoded. Then the preparation drops
    // its own samples and takes a reference to the existing resources, skipping upload and
    // registration.
    if (Entry* entry = find_entry(resources->name); entry != nullptr) {
        // A single buffer cannot serve as a queue or the reverse, so a different mode fails
        // instead of sharing.
        if (entry->resources->queued != resources->queued)
            return fail_preparation(preparation, "Failed to register sound resources: %s\n");
        ++entry->count;
        destroy_resources(resources);
        preparation->resources = entry->resources;
        preparation->state = 3;
        return 1;
    }
    if (resources->queued == 0) {
        clear_al_errors();
        alGenBuffers(1, &resources->single_buffer);
        if (resources->single_buffer == 0 || alGetError() != AL_NO_ERROR)
            return fail_preparation(preparation, "Failed to generate OpenAL buffer for: %s\n");
    } else {
        // Rounds up: for a chunk size C, 2C + 2 bytes give (3C + 1) / C = 3 chunks, the last
        // holding 2 bytes.
        const std::uint64_t count =
            (resources->byte_count + kSoundQueueChunkBytes - 1) / kSoundQueueChunkBytes;
        if (count < 1 || count > 2147483647)
            return fail_preparation(preparation,
                                    "Invalid queued soundtrack buffer count for: %s\n");
        // Zeroed because destroy_resources skips zero names; the buffers themselves are generated
        // one at a time during the upload.
        resources->queued_buffers = static_cast<ALuint*>(std::calloc(count, sizeof(ALuint)));
        if (resources->queued_buffers == nullptr)
            return fail_preparation(preparation,
                                    "Failed to allocate queued soundtrack buffers for: %s\n");
        resources->queued_count = static_cast<std::uint32_t>(count);
        resources->next_chunk = 0;
    }
    preparation->state = 1;
    return 0;
}

// A queue uploads one chunk per call and answers 0, so a caller can spread a long soundtrack over
// several calls. A single buffer takes all its data in one call.
int upload_step(SoundPreparation* preparation) {
    SoundResources* resources = preparation->resources;
    const ALenum format = format_of(*resources);
    const auto rate = static_cast<ALsizei>(resources->sample_rate);
    if (resources->queued == 0) {
        clear_al_errors();
        alBufferData(resources->single_buffer, format, resources->samples,
                     static_cast<ALsizei>(resources->byte_count), rate);
        if (alGetError() != AL_NO_ERROR)
            return fail_preparation(preparation,
                                    "Failed to upload audio data to OpenAL buffer: %s\n");
    } else {
        const std::uint32_t chunk = resources->next_chunk;
        // alGetError reports errors from earlier calls as well, so old ones are cleared to make
        // the checks below speak for this chunk alone.
        clear_al_errors();
        // The name is stored in the array right away, so a failed upload still finds and deletes
        // it.
        alGenBuffers(1, &resources->queued_buffers[chunk]);
        if (resources->queued_buffers[chunk] == 0 || alGetError() != AL_NO_ERROR)
            return fail_preparation(preparation,
                                    "Failed to generate queued soundtrack chunk for: %s\n");
        const std::uint64_t offset = static_cast<std::uint64_t>(chunk) * kSoundQueueChunkBytes;
        const std::uint64_t rest = resources->byte_count - offset;
        // All chunks are full except possibly the last, which takes the remainder.
        const std::uint64_t bytes = rest < kSoundQueueChunkBytes ? rest : kSoundQueueChunkBytes;
        alBufferData(resources->queued_buffers[chunk], format,
                     reinterpret_cast<const std::uint8_t*>(resources->samples) + offset,
                     static_cast<ALsizei>(bytes), rate);
        if (alGetError() != AL_NO_ERROR)
            return fail_preparation(preparation,
                                    "Failed to upload queued soundtrack chunk for: %s\n");
        resources->next_chunk = chunk + 1;
        if (resources->next_chunk < resources->queued_count) return 0;
    }
    // alBufferData has copied the data, so the samples are no longer needed once the last chunk is
    // in.
    std::free(resources->samples);
    resources->samples = nullptr;
    preparation->state = 2;
    return 0;
}

int register_step(SoundPreparation* preparation) {
    SoundResources* resources = preparation->resources;
    // Checked again because two preparations of one name can both pass the start before either
    // registers. The second fails here, and its own buffers are deleted.
    if (find_entry(resources->name) != nullptr)
        return fail_preparation(preparation, "Failed to register sound resources: %s\n");
    // An allocation failure of the table's own bookkeeping ends the process (std::bad_alloc
    // escapes a noexcept boundary).
    if (soundResourcesMap == nullptr) soundResourcesMap = new Registry(32);
    // The count of 1 is the reference that the preparation's owner now holds and must release.
    soundResourcesMap->emplace(resources->name, Entry{1, resources});
    preparation->state = 3;
    return 1;
}

}  // namespace

// Returns resources that are not in the registry and have no buffers yet. The caller owns them and
// passes them on through a preparation in state 0. On failure a message is printed and null
// returned.
SoundResources* decode_sound_file(const char* path, std::uint32_t queued) {
    auto* resources = static_cast<SoundResources*>(std::calloc(1, sizeof(SoundResources)));
    if (resources == nullptr) {
        std::fprintf(stderr, "Error allocating sound resources for: %s\n", path);
        return nullptr;
    }
    resources->name = ::strdup(path);
    if (resources->name == nullptr) {
        std::fprintf(stderr, "Error duplicating sound filename: %s\n", path);
        std::free(resources);
        return nullptr;
    }
    const bool mp3 = names_mp3(path);
    PcmFileInput file{};
    PcmResult result;
    if (pcm_open_file(path, file)) {
        PcmReader reader = pcm_file_reader(file);
        // An empty PcmCancel means this decode always runs to its end or to a failure.
        result = decode_pcm(mp3 ? PcmCodec::Mp3 : PcmCodec::Wav, reader, kHeap, PcmCancel{});
        pcm_close_file(file);
    } else {
        result.failure = PcmFailure::Open;
    }
    if (result.failure != PcmFailure::None) {
        if (mp3)
            std::fprintf(stderr, "Error decoding MP3 file: %s\n", path);
        else if (result.failure == PcmFailure::Open)
            std::fprintf(stderr, "Error opening WAV file: %s\n", path);
        else if (result.failure == PcmFailure::Unsupported)
            std::fprintf(stderr, "Unsupported WAV format: %s bits=%d channels=%d\n", path,
                         result.bits, static_cast<int>(result.channels));
        else
            std::fprintf(stderr, "Error decoding WAV file: %s\n", path);
        destroy_resources(resources);
        return nullptr;
    }
    resources->samples = result.samples;
    resources->byte_count = result.sample_count * sizeof(std::int16_t);
    resources->sample_rate = result.sample_rate;
    resources->channels = result.channels;
    resources->decoded_as_mp3 = mp3;
    resources->queued = queued;
    // OpenAL takes size and frequency as ALsizei, a signed 32-bit integer, so both must fit before
    // the casts in upload_step.
    if (resources->byte_count > kMaxUploadBytes || result.sample_rate > 2147483647U) {
        std::fprintf(stderr, "Decoded sound exceeds OpenAL upload limits: %s\n", path);
        destroy_resources(resources);
        return nullptr;
    }
    return resources;
}

// Answers 0 while steps remain, 1 when done and -1 on failure. Calling again after the end repeats
// the answer and takes no further reference.
int advanceSoundPreparation(SoundPreparation* preparation) {
    if (preparation == nullptr) return -1;
    if (preparation->state == 3) return 1;
    if (preparation->state == -1 || preparation->resources == nullptr) return -1;
    switch (preparation->state) {
        case 0:
            return start_preparation(preparation);
        case 1:
            return upload_step(preparation);
        case 2:
            return register_step(preparation);
        default:
            return -1;
    }
}

PlayableSound* loadSound(const char* path, const SoundOptions* options) {
    PlayableSound* sound = allocatePlayableSound();
    if (sound == &emergencySilentSound || sound->silent) return sound;
    const std::uint32_t queued = options == nullptr ? 0 : options->queued;
    if (queued <= 1) {
        // A registered name is reused without opening the file. If its mode differs, nothing is
        // decoded and `decoded` stays as allocatePlayableSound left it. A null path finds no entry
        // and falls through to the empty-name message.
        if (Entry* entry = find_entry(path); entry != nullptr) {
            if (entry->resources->queued == queued) {
                ++entry->count;
                sound->decoded = entry->resources;
            }
        } else if (path == nullptr || path[0] == '\0') {
            std::fputs("Cannot load an empty sound filename\n", stderr);
        } else if (SoundResources* resources = decode_sound_file(path, queued);
                   resources != nullptr) {
            SoundPreparation preparation{resources, 0};
            int answer = 0;
            while ((answer = advanceSoundPreparation(&preparation)) == 0) {
            }
            // Taken from the preparation, not from `resources`, because the start step may have
            // destroyed those and switched to a registered entry.
            if (answer == 1) sound->decoded = preparation.resources;
        }
    }
    if (sound->silent) return sound;
    return configurePreparedSound(sound, options, path);
}

void releaseSoundResourcesReference(SoundResources* resources) {
    if (resources == nullptr) return;
    Entry* entry = find_entry(resources->name);
    // Resources that were never registered, or whose name belongs to another object, have no
    // count, so they are destroyed at once.
    if (entry == nullptr || entry->resources != resources) {
        destroy_resources(resources);
        return;
    }
    if (entry->count > 1) {
        --entry->count;
        return;
    }
    // Erasing comes before destroying, because the key is looked up through the name that
    // destroy_resources frees. `entry` is invalid from here on.
    soundResourcesMap->erase(resources->name);
    if (soundResourcesMap->empty()) {
        delete soundResourcesMap;
        soundResourcesMap = nullptr;
    }
    destroy_resources(resources);
}

// The view points into the resources and copies no names, so it holds only while the caller keeps
// its reference.
bool sound_resources_buffers(const SoundResources* resources, DecodedBufferView* out) {
    if (resources == nullptr || out == nullptr) return false;
    if (resources->queued != 0) {
        if (resources->queued_buffers == nullptr || resources->queued_count == 0) return false;
        *out = DecodedBufferView{resources->queued_buffers, resources->queued_count, true};
        return true;
    }
    if (resources->single_buffer == 0) return false;
    *out = DecodedBufferView{&resources->single_buffer, 1, false};
    return true;
}

SoundResourcesInfo sound_resources_info(const SoundResources* r) {
    if (r == nullptr) return SoundResourcesInfo{};
    return SoundResourcesInfo{r->samples,  r->byte_count, r->sample_rate,
                              r->channels, r->queued,     r->decoded_as_mp3};
}

// -1 means not registered; a registered name gives at least 1.
std::int32_t get_sound_resource_reference_count(const char* name) {
    const Entry* entry = find_entry(name);
    return entry == nullptr ? -1 : entry->count;
}

std::size_t getSoundResourceEntryCount() {
    return soundResourcesMap == nullptr ? 0 : soundResourcesMap->size();
}

}  // namespace drav_native
