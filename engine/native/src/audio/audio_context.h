#pragma once
// The host's playback core over OpenAL: the audio context with its acoustic environment (the
// arena reverb "metallic-arena-v1", the engine trim "engine-low-shelf-v1" and air absorption for
// distant explosions), sound handles that each wrap one OpenAL source, the limit on live
// sources, and the counters the host's reports print. Audio never stops the program: anything
// that cannot be had gives a silent handle or a dry source and one line on standard error.
// Main thread only; OpenAL stays private to src/audio.

#include <cstddef>
#include <cstdint>

namespace drav_native {

struct AudioContext;
struct PlayableSound;

// How a sound is loaded and mixed: from the product's source and the asset's profile.
struct SoundOptions {
    bool looping = false;
    bool listener_relative = false;
    float gain = 1.0F;
    std::uint32_t queued = 0;  // 0 one buffer, 1 a queue of buffers; other values are not loaded
    bool arena_reverb = false;
    bool engine_bass_trim = false;
    float air_absorption = 0.0F;
};

// ---- Context.

// The default device with a current context, or null with one of the three messages.
AudioContext* createAudioContext();
// Drops one reference; the last one tears the environment, the context and the device down.
void destroyAudioContext(AudioContext* context);
// One more reference, only while `context` is the current OpenAL context.
bool retainAudioContext(AudioContext* context);
bool audioContextIsCurrent(const AudioContext* context);
// The host run's test of DRAV_AUDIO_DISABLED before it makes its context: only the exact
// "false" is off.
bool audio_disabled_by_environment();

// ---- Sounds.

// The static handle given when a handle cannot be allocated; never freed.
extern PlayableSound emergencySilentSound;

PlayableSound* allocatePlayableSound();
// Makes the handle's source from the resources it holds (or silences it); returns the handle.
PlayableSound* configurePreparedSound(PlayableSound* sound, const SoundOptions* options,
                                      const char* name);
void destroySound(PlayableSound* sound);
void playSound(PlayableSound* sound);
void stopSound(PlayableSound* sound);
bool isSoundPlaying(const PlayableSound* sound);
void setSoundGain(PlayableSound* sound, float gain);
void setSoundPitch(PlayableSound* sound, float pitch);
void setSoundPosition(PlayableSound* sound, float x, float y, float z);
void setSoundSpatialAttenuation(PlayableSound* sound, float reference, float maximum,
                                float rolloff);
bool soundHasNativeSource(const PlayableSound* sound);
bool sound_is_silent(const PlayableSound* sound);

// The listener's position, when an OpenAL context is current.
void setListenerPosition(float x, float y, float z);

// ---- Counters, for the host's reports.

std::size_t getLiveSoundCount();
std::size_t getPeakSoundCount();
std::size_t getLiveSoundSourceCount();
std::size_t getPeakSoundSourceCount();
std::size_t getLiveSilentSoundCount();
std::size_t getPeakSilentSoundCount();
std::size_t getSilentSoundFallbackCount();
// DRAV_AUDIO_MAX_SOURCES, or 256 when unset, empty, negative, not wholly a number or too large.
std::size_t getSoundSourceLimit();

}  // namespace drav_native
