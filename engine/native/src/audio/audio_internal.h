#pragma once
// What the files of src/audio share behind audio_context.h: the records of the context and of a
// sound handle, the error clearing, and the test hooks. Never included outside src/audio and its
// tests.

#include "audio_context.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>

namespace drav_native {

struct SoundResources;
struct ResidentAudioResources;

struct AudioContext {
    std::uint64_t reference_count;
    ALCdevice* device;
    ALCcontext* context;
    ALuint reverb_effect;
    ALuint reverb_slot;
    ALuint trim_filter;
};

struct PlayableSound {
    ALuint source;
    SoundResources* decoded;
    ResidentAudioResources* resident;
    bool silent;
    bool uses_reverb;
    bool uses_bass_trim;
    bool uses_air_absorption;
};

// Reads the error state up to 8 times, stopping at the first clean read.
void clear_al_errors();

// Which answer the device's "ALC_EXT_EFX" query gives at the next createAudioContext.
enum class EfxPresenceOverride : std::uint8_t { Device, Absent };
void set_efx_presence_override_for_testing(EfxPresenceOverride value);

// The resident resources' half of a handle (audio_residency_tables.cpp).
struct ResidentBufferView {
    const std::uint32_t* buffers;
    std::uint32_t count;
    std::uint32_t kind;  // 1 single, 2 queued
};
bool residentAudioResourcesView(const ResidentAudioResources* resources, ResidentBufferView* out);
void releaseResidentAudioResources(ResidentAudioResources* resources);

// The decoded resources' half (sound_registry.cpp): the buffers to attach, or false.
struct DecodedBufferView {
    const ALuint* buffers;
    std::uint32_t count;
    bool queued;
};
bool sound_resources_buffers(const SoundResources* resources, DecodedBufferView* out);
void releaseSoundResourcesReference(SoundResources* resources);

}  // namespace drav_native
