/*
 * Turns the sources of an audio frame and an audio profile into fixed binary records, and checks
 * the records that refer back to them. A pull runs each source through the encoder into the
 * caller's storage and reports how many records are needed. For reports and residency requests,
 * the record check has to come before the source lookup, because the lookup uses the locator
 * length as given. No state is kept between calls.
 */
#include "drav_entry_abi/audio_entries.h"

#include "pull_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace drav_entry_abi::audio_entries {

namespace {

using pull_support::aligned;
using pull_support::copy_text;

// An empty locator is refused here, whereas encode_source checks only the upper limit.
bool locator_length_ok(std::uint32_t length) noexcept {
    return length >= 1 && length <= kAudioLocatorBytes;
}

}  // namespace

// Returns false before it writes anything when the locator does not fit. Absent optional parts are
// encoded as a 0 flag plus filler values, so a reader has to look at the flag before it uses the
// numbers.
bool encode_source(const drav_audio::AudioSource& source, RawAudioSourceV1& out) noexcept {
    const std::string_view locator = source.asset.as_str();
    if (locator.size() > kAudioLocatorBytes) return false;
    out.id = source.id;
    out.generation = source.generation;
    out.locator_length = static_cast<std::uint32_t>(locator.size());
    out.playing = source.playing ? 1u : 0u;
    out.looping = source.looping ? 1u : 0u;
    out.placement = source.listener_relative ? 1u : 0u;
    out.positioned = source.position ? 1u : 0u;
    out.attenuation_present = source.attenuation ? 1u : 0u;
    out.gain = source.gain;
    out.pitch = source.pitch;
    // With no position the record gets the coordinates of a default AudioPoint, while positioned
    // stays 0.
    const drav_audio::AudioPoint position = source.position.value_or(drav_audio::AudioPoint{});
    out.position[0] = position.x;
    out.position[1] = position.y;
    out.position[2] = position.z;
    const auto& a = source.attenuation;
    out.reference_distance = a ? a->reference_distance : 0.0f;
    out.maximum_distance = a ? a->maximum_distance : 0.0f;
    out.rolloff = a ? a->rolloff : 0.0f;
    copy_text(out.locator, sizeof out.locator, locator);
    return true;
}

// Fills the caller's array with all sources or reports none as written. A caller can pass capacity
// 0 with null storage to learn the count, then call again with enough room.
std::uint32_t pull(const drav_audio::AudioFrame* frame, RawArrayPullV1* record) noexcept {
    if (record == nullptr || !aligned(record, 8) || record->version != kRecordVersion ||
        record->size != sizeof(RawArrayPullV1) ||
        (record->capacity != 0 && (record->records == nullptr || !aligned(record->records, 8))) ||
        frame == nullptr)
        return kStatusInvalidArgument;
    const auto sources = frame->sources();
    // The generation and counts are set before the capacity test so that a refused caller can size
    // its retry. With 5 sources and capacity 3 it gets needed 5, written 0 and the too-small
    // status.
    record->generation = frame->generation();
    record->written = 0;
    record->needed = sources.size() > kCountOverflow ? kCountOverflow
                                                     : static_cast<std::uint32_t>(sources.size());
    // Compares the real count, not the capped one in needed.
    if (sources.size() > record->capacity) return kStatusOutputTooSmall;
    auto* out = static_cast<RawAudioSourceV1*>(record->records);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // A failure here leaves earlier records already filled in, but written is still 0, so the
        // caller must not read them.
        if (!encode_source(sources[i], out[i])) return kStatusException;
    }
    record->written = record->needed;
    return kStatusOk;
}

std::expected<drav_audio::AudioAssetLocator, std::uint32_t> profile_locator(
    const RawAudioProfileV1* record) noexcept {
    // The length limit has to hold before the view below is built over the locator field.
    if (record == nullptr || !aligned(record, 4) || record->version != kRecordVersion ||
        record->size != sizeof(RawAudioProfileV1) || record->locator_length > kAudioLocatorBytes)
        return std::unexpected(kStatusInvalidArgument);
    // An invalid or non-UTF-8 text is refused by the locator's own rules.
    auto locator = drav_audio::AudioAssetLocator::try_new(
        std::string_view(record->locator, record->locator_length));
    if (!locator) return std::unexpected(kStatusInvalidArgument);
    return std::move(*locator);
}

// Both refusals come before the first write, so a failed call leaves the record as it was. The
// version, size and other fields not assigned here remain the caller's to set.
std::uint32_t write_profile(const drav_audio::AudioProfile& profile,
                            RawAudioProfileV1& record) noexcept {
    if (!profile.is_valid()) return kStatusInvalidArgument;
    const std::string_view tag =
        profile.diagnostic_tag ? profile.diagnostic_tag->as_str() : std::string_view();
    if (tag.size() > kAudioTagBytes) return kStatusException;
    // These two fields are complements: exactly one of them is 1.
    record.music = profile.queued ? 1u : 0u;
    record.not_music = profile.queued ? 0u : 1u;
    record.engine = profile.engine_bass_trim ? 1u : 0u;
    record.level = profile.air_absorption;
    record.tag_length = static_cast<std::uint32_t>(tag.size());
    copy_text(record.tag, sizeof record.tag, tag);
    return kStatusOk;
}

// Finds a source only when the frame's generation and the source's id, generation and locator all
// match, so a stale reference yields null. The result points into the frame's sources and must not
// be used after they are gone.
const drav_audio::AudioSource* find_source(const drav_audio::AudioFrame& frame,
                                           std::uint64_t revision, std::uint64_t id,
                                           std::uint64_t generation, std::uint32_t locator_length,
                                           const char* locator) noexcept {
    if (revision != frame.generation()) return nullptr;
    const auto sources = frame.sources();
    // The binary search needs the sources in ascending id order. If ids repeated, only the first
    // of them would be examined.
    const auto found = std::lower_bound(
        sources.begin(), sources.end(), id,
        [](const drav_audio::AudioSource& s, std::uint64_t value) { return s.id < value; });
    if (found == sources.end() || found->id != id || found->generation != generation)
        return nullptr;
    if (found->asset.as_str() != std::string_view(locator, locator_length)) return nullptr;
    return &*found;
}

// Accepts voice states 1 to 3 and refuses source id 0. The null and alignment tests come first, as
// the rest read through the pointer.
bool playback_report_ok(const RawAudioPlaybackReportV1* report) noexcept {
    return report != nullptr && aligned(report, 8) && report->version == kRecordVersion &&
           report->size == sizeof(RawAudioPlaybackReportV1) && report->source_id != 0 &&
           locator_length_ok(report->locator_length) && report->voice_state >= 1 &&
           report->voice_state <= 3;
}

// Takes a reference, so null and alignment are for the caller to check.
bool residency_request_ok(const RawAudioResidencyRequestV1& request) noexcept {
    return request.version == kRecordVersion &&
           request.size == sizeof(RawAudioResidencyRequestV1) && request.source_id != 0 &&
           locator_length_ok(request.locator_length);
}

// Any state but resident zeroes the handle, whatever the arguments hold, so no old handle is left
// in a reused record.
void answer_request(RawAudioResidencyRequestV1& request, std::uint32_t state,
                    std::uint64_t identity, std::uint32_t slot, std::uint32_t generation) noexcept {
    const bool resident = state == kAudioResidencyResident;
    request.state = state;
    request.handle_identity = resident ? identity : 0;
    request.handle_slot = resident ? slot : 0;
    request.handle_generation = resident ? generation : 0;
}

}  // namespace drav_entry_abi::audio_entries
