#pragma once
// The record side of the audio table's entries: the audio pull, the profile record, and the
// checks that a playback report or residency request names a source of the current audio frame.
// The application's part (ProductAudio) is called by the entries in application_entry.h.

#include "drav_audio/audio_frame.h"
#include "drav_entry_abi/presentation_records_v1.h"

#include <cstdint>
#include <expected>

namespace drav_entry_abi::audio_entries {

// An array pull of 328-byte source records; offset 8 carries the frame's revision. `frame` is
// null when the entry was handed no application (1 after the record checks).
std::uint32_t pull(const drav_audio::AudioFrame* frame, RawArrayPullV1* record) noexcept;

bool encode_source(const drav_audio::AudioSource& source, RawAudioSourceV1& out) noexcept;

// The profile record's own checks (pointer, header, locator); the locator, or 1.
std::expected<drav_audio::AudioAssetLocator, std::uint32_t> profile_locator(
    const RawAudioProfileV1* record) noexcept;
// Writes offsets 12 to 31 and 288 to 351; 1 for a level that is not finite or outside 0 to 10.
std::uint32_t write_profile(const drav_audio::AudioProfile& profile,
                            RawAudioProfileV1& record) noexcept;

// The source that the report or request names: same revision, identity (binary search over the
// published order), generation and locator. Null when stale.
const drav_audio::AudioSource* find_source(const drav_audio::AudioFrame& frame,
                                           std::uint64_t revision, std::uint64_t id,
                                           std::uint64_t generation, std::uint32_t locator_length,
                                           const char* locator) noexcept;

// The report's own checks: pointer, alignment, header, identity, locator length, voice state.
bool playback_report_ok(const RawAudioPlaybackReportV1* report) noexcept;
// The request's own checks after the pointer ones: header, locator length, identity.
bool residency_request_ok(const RawAudioResidencyRequestV1& request) noexcept;

// Writes the state and the handle fields (zero unless resident).
void answer_request(RawAudioResidencyRequestV1& request, std::uint32_t state,
                    std::uint64_t identity, std::uint32_t slot, std::uint32_t generation) noexcept;

}  // namespace drav_entry_abi::audio_entries
