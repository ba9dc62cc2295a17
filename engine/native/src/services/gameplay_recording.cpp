/*
 * Connects the four host ABI functions for gameplay recording to a backend that records nothing:
 * support is reported as 0, and start, stop and actions return 0 whatever they are given. The host
 * functions check their pointers first and then forward to the backend. Neither layer keeps state
 * between calls.
 */
#include "drav_native/services/gameplay_recording.h"

#include <cstring>
#include <type_traits>

namespace {

using namespace drav_entry_abi;

// A signature that drifts from the ABI's function type stops the build here instead of failing at
// a call through a function pointer.
static_assert(std::is_same_v<decltype(&dravProductApplicationHostStartGameplayRecordingV1),
                             HostStartGameplayRecordingFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostStopGameplayRecordingV1),
                             HostStopGameplayRecordingFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPerformGameplayRecordingActionV1),
                             HostPerformGameplayRecordingActionFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostReadGameplayRecordingV1),
                             HostReadGameplayRecordingFnV1>);

}  // namespace

extern "C" std::int32_t gameplayRecordingConfigure(void*, const char*, const char*) {
    return 1;
}

extern "C" std::int32_t gameplayRecordingIsSupported() {
    return 0;
}

extern "C" std::int32_t gameplayRecordingStart(const RawGameplayRecordingRequestV1*) {
    return 0;
}

extern "C" std::int32_t gameplayRecordingStop() {
    return 0;
}

extern "C" std::int32_t gameplayRecordingPerformAction(std::uint32_t) {
    return 0;
}

// Succeeds with an all-zero record, so a reader gets defined contents although there is no
// recording; 0 is returned only for a null out.
extern "C" std::int32_t gameplayRecordingSnapshot(RawGameplayRecordingV1* out) {
    if (out == nullptr) return 0;
    std::memset(out, 0, sizeof *out);
    return 1;
}

extern "C" std::int32_t gameplayRecordingShutdown() {
    return 1;
}

extern "C" std::int32_t dravProductApplicationHostStartGameplayRecordingV1(
    void* host, const RawGameplayRecordingRequestV1* request) {
    if (host == nullptr || request == nullptr) return 0;
    // The backend gets a copy: the product's record is only valid during this call.
    const RawGameplayRecordingRequestV1 copy = *request;
    return gameplayRecordingStart(&copy);
}

extern "C" std::int32_t dravProductApplicationHostStopGameplayRecordingV1(void* host) {
    if (host == nullptr) return 0;
    return gameplayRecordingStop();
}

extern "C" std::int32_t dravProductApplicationHostPerformGameplayRecordingActionV1(
    void* host, std::uint32_t action) {
    if (host == nullptr) return 0;
    return gameplayRecordingPerformAction(action);
}

// Status runs the other way round from the snapshot call: 0 means the record was filled, 1 means a
// null argument or a failed snapshot, and then the record is left untouched.
extern "C" std::int32_t dravProductApplicationHostReadGameplayRecordingV1(
    void* host, RawGameplayRecordingV1* record) {
    if (host == nullptr || record == nullptr) return 1;
    RawGameplayRecordingV1 snapshot;
    if (gameplayRecordingSnapshot(&snapshot) == 0) return 1;
    std::memset(record, 0, sizeof *record);
    std::memcpy(record, &snapshot, sizeof snapshot);
    return 0;
}
