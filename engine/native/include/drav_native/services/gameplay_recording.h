#pragma once
// Gameplay recording. This platform has no recording backend: configuration succeeds, support is
// reported absent, every start, stop and action is refused and the state reads all zero (which
// the product reads as recording unavailable).

#include "drav_entry_abi/abi_v1.h"

#include <cstdint>

extern "C" {

// The recording scope of the desktop host run. 1 configured.
std::int32_t gameplayRecordingConfigure(void* window, const char* recordings_folder,
                                        const char* screenshots_folder);
std::int32_t gameplayRecordingIsSupported();
std::int32_t gameplayRecordingStart(const drav_entry_abi::RawGameplayRecordingRequestV1* request);
std::int32_t gameplayRecordingStop();
std::int32_t gameplayRecordingPerformAction(std::uint32_t action);
// 0 for a null output; otherwise fills the whole snapshot and answers 1.
std::int32_t gameplayRecordingSnapshot(drav_entry_abi::RawGameplayRecordingV1* out);
// 1 clean.
std::int32_t gameplayRecordingShutdown();

// The gameplay recording group of the host services table; the context is the host record.
// Start, stop and perform answer 1 when done, else 0.
std::int32_t dravProductApplicationHostStartGameplayRecordingV1(
    void* host, const drav_entry_abi::RawGameplayRecordingRequestV1* request);
std::int32_t dravProductApplicationHostStopGameplayRecordingV1(void* host);
std::int32_t dravProductApplicationHostPerformGameplayRecordingActionV1(void* host,
                                                                        std::uint32_t action);
// 0 with the recording state copied, 1 for a null host or output, or a state that cannot be read.
std::int32_t dravProductApplicationHostReadGameplayRecordingV1(
    void* host, drav_entry_abi::RawGameplayRecordingV1* record);

}  // extern "C"
