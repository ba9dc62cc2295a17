#pragma once
// The host's side of the product's audio frame: once per frame, after the product's update, the
// frame is copied out through the audio table and the host's sounds are brought in line with it,
// one voice slot per source identity: loaded (from resident buffers or from the file), restarted,
// moved, re-levelled or stopped as the source asks, and removed when its identity leaves the
// frame. Each source's state goes back to the product as pending, loaded or without sound.
// All storage (512 records, 512 slots) is allocated at creation. Main thread only.

#include "audio_context.h"

#include <cstdint>

namespace drav_entry_abi {
struct RawAudioTableV1;
struct RawAudioSourceV1;
struct RawAudioProfileV1;
struct RawApplicationEntryTableV1;
struct RawResidentAudioTableV1;
}  // namespace drav_entry_abi

namespace drav_native {

struct ApplicationAudio;
struct ResidentAudioResources;

inline constexpr std::uint32_t kApplicationAudioCapacity = 512;

// The sound operations the reconciliation calls; production binds the real ones, tests record.
struct AudioSoundOperations {
    PlayableSound* (*load_sound)(const char* path, const SoundOptions* options);
    PlayableSound* (*load_resident_sound)(ResidentAudioResources* resources,
                                          const SoundOptions* options);
    void (*destroy_sound)(PlayableSound* sound);
    void (*play_sound)(PlayableSound* sound);
    void (*stop_sound)(PlayableSound* sound);
    bool (*is_sound_playing)(const PlayableSound* sound);
    void (*set_sound_gain)(PlayableSound* sound, float gain);
    void (*set_sound_pitch)(PlayableSound* sound, float pitch);
    void (*set_sound_position)(PlayableSound* sound, float x, float y, float z);
    void (*set_sound_spatial_attenuation)(PlayableSound* sound, float reference, float maximum,
                                          float rolloff);
    bool (*sound_has_native_source)(const PlayableSound* sound);
    // The table handed to the product's audio_residency when the host acquires.
    const drav_entry_abi::RawResidentAudioTableV1* resident_table;
};

const AudioSoundOperations& production_audio_sound_operations();

// Null when an allocation fails.
ApplicationAudio* applicationAudioCreate();
ApplicationAudio* application_audio_create_with(const AudioSoundOperations& operations);
void applicationAudioDestroy(ApplicationAudio* audio);

// `host_record` is the ProductApplicationHost of the run: its session's entry table and context.
bool applicationAudioCapture(ApplicationAudio* audio, void* host_record);
bool application_audio_capture_session(ApplicationAudio* audio, void* application,
                                       const drav_entry_abi::RawApplicationEntryTableV1* table);
// Slots holding a sound handle, silent ones included.
std::uint32_t applicationAudioLoadedVoiceCount(const ApplicationAudio* audio);

// The host's calls of the audio table's slots 2 to 4.
bool applicationAudioQueryProfile(const drav_entry_abi::RawAudioTableV1* table, void* application,
                                  const char* asset, std::uint32_t asset_length,
                                  drav_entry_abi::RawAudioProfileV1* out);
bool applicationAudioResolveResources(const drav_entry_abi::RawAudioTableV1* table,
                                      void* application, std::uint64_t frame_generation,
                                      const drav_entry_abi::RawAudioSourceV1* source,
                                      const drav_entry_abi::RawResidentAudioTableV1* resident_table,
                                      bool acquire, std::uint32_t* out_state,
                                      ResidentAudioResources** out_resources);
bool applicationAudioReportPlayback(const drav_entry_abi::RawAudioTableV1* table, void* application,
                                    std::uint64_t frame_generation,
                                    const drav_entry_abi::RawAudioSourceV1* source,
                                    std::uint32_t state);

}  // namespace drav_native
