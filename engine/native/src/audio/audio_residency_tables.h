#pragma once
// The three audio tables of the residency system. The preparation table decodes an asset's bytes
// on a worker thread within a byte budget, every block charged; the promotion table uploads the
// PCM into OpenAL buffers in budgeted chunks on the main thread; the resident table wraps the
// finished buffers into reference-counted resources that sound handles play. The promotion
// device is the audio context itself with one more reference.

#include "audio_context.h"
#include "drav_entry_abi/residency_records_v1.h"

#include <cstdint>

namespace drav_native {

struct ResidentAudioResources;

extern "C" {
const drav_entry_abi::RawAudioPreparationTableV1* dravAudioPreparationApiV1();
const drav_entry_abi::RawAudioPromotionTableV1* dravAudioPromotionApiV1();
const drav_entry_abi::RawResidentAudioTableV1* dravResidentAudioApiV1();
}

// The audio context with one more reference, or null without a current context.
void* createAudioPromotionDevice(AudioContext* audio);

bool retainResidentAudioResources(ResidentAudioResources* resources);
// releaseResidentAudioResources and residentAudioResourcesView are in audio_internal.h.

// A handle over the resources' buffers, or null when they cannot be read or the options do not
// match their kind (queued for a queue of buffers, single for one).
PlayableSound* loadResidentSound(ResidentAudioResources* resources, const SoundOptions* options);

// What a preparation charges for its own record and for each block's header.
inline constexpr std::uint64_t kAudioPreparationRecordBytes = 104;
inline constexpr std::uint64_t kAudioPreparationBlockHeaderBytes = 32;
inline constexpr std::uint64_t kResidentAudioRecordBytes = 56;
inline constexpr std::uint64_t kAudioQueuedChunkLimit = 262144;

// Live blocks of all preparations in the process (tests check that failures leave none).
std::uint64_t audio_preparation_live_block_count();

}  // namespace drav_native
