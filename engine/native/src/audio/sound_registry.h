#pragma once
// Sounds the host loads itself: a WAV or MP3 file under the package folder decoded to 16-bit PCM,
// uploaded into OpenAL buffers (one buffer, or a queue of 1 MiB buffers for long tracks) and kept
// in a process-wide registry keyed by the file name, shared by every handle of that file through
// a reference count. Main thread only; the registry has no lock.

#include "audio_context.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

struct SoundResources;

// A decoding on its way into the registry: 0 start, 1 upload, 2 register, 3 done, -1 failed.
struct SoundPreparation {
    SoundResources* resources;
    int state;
};

// Always a handle, possibly silent.
PlayableSound* loadSound(const char* path, const SoundOptions* options);

// Decodes the file into fresh resources with the queued value set; null with a message naming
// the file.
SoundResources* decode_sound_file(const char* path, std::uint32_t queued);

// What decoded resources hold; the samples until their upload.
struct SoundResourcesInfo {
    const std::int16_t* samples;
    std::uint64_t byte_count;
    std::uint32_t sample_rate;
    std::uint32_t channels;
    std::uint32_t queued;
    bool decoded_as_mp3;
};
SoundResourcesInfo sound_resources_info(const SoundResources* resources);

// -1 failed (the resources are gone), 0 more steps, 1 done (the resources are registered).
int advanceSoundPreparation(SoundPreparation* preparation);

// The registry's entry for `name`: its count, or -1 without one.
std::int32_t get_sound_resource_reference_count(const char* name);
std::size_t getSoundResourceEntryCount();

// The size of one chunk of a queued sound.
inline constexpr std::uint64_t kSoundQueueChunkBytes = 1048576;

}  // namespace drav_native
