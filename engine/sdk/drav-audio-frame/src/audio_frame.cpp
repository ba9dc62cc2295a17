/*
 * Checks the sounds a publisher asks for and keeps them in a list of fixed capacity. Locator and
 * tag texts are checked before an object holding them is returned. For each update a caller clears
 * the frame, adds sources and publishes: adding checks the source and replaces by id, while
 * publishing sorts the list and advances the generation.
 */
#include "drav_audio/audio_frame.h"

#include "drav_core/utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_audio {

namespace {

bool finite(float v) noexcept {
    return std::isfinite(v);
}

// Works in two passes: the first looks at each decoded character, the second at the segments
// between slashes. White space is refused only at the two ends, so "track one" may hold an inner
// blank.
bool valid_locator_text(std::string_view text) noexcept {
    if (text.empty() || text.size() > AudioAssetLocator::kCapacity) return false;
    if (!drav_core::utf8::is_valid(text) || text.front() == '/') return false;
    std::string_view rest = text;
    bool first = true;
    char32_t last = 0;
    while (!rest.empty()) {
        const auto decoded = drav_core::utf8::decode_next(rest);
        if (!decoded) return false;
        const char32_t c = decoded->scalar;
        if (drav_core::utf8::is_control_scalar(c) || c == U'\\') return false;
        if (first && drav_core::utf8::is_white_scalar(c)) return false;
        first = false;
        last = c;
        rest.remove_prefix(decoded->length);
    }
    if (drav_core::utf8::is_white_scalar(last)) return false;
    // Segments between slashes: none empty, "." or "..".
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        // On the last segment slash is npos, and substr cuts the oversized length at the end of
        // the text. For "sounds/" start becomes 7, the text's size, which substr allows; the
        // segment is empty and the text is refused.
        const std::string_view segment = text.substr(start, slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool tag_byte(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

std::string_view message(AudioTextError) noexcept {
    return "InvalidAssetLocator";
}

std::expected<AudioAssetLocator, AudioTextError> AudioAssetLocator::try_new(
    std::string_view text) noexcept {
    if (!valid_locator_text(text)) return std::unexpected(AudioTextError::InvalidAssetLocator);
    AudioAssetLocator locator;
    locator.text_.write_str(text);
    return locator;
}

bool AudioSource::is_valid() const noexcept {
    // -0.0 compares equal to 0 and passes.
    if (!finite(gain) || gain < 0.0f) return false;
    if (!finite(pitch) || pitch <= 0.0f) return false;
    if (position) {
        if (!finite(position->x) || !finite(position->y) || !finite(position->z)) return false;
        // A source is either placed in the world or relative to the listener, never both.
        if (listener_relative) return false;
    }
    if (attenuation) {
        const AudioAttenuation& a = *attenuation;
        if (!finite(a.reference_distance) || !finite(a.maximum_distance) || !finite(a.rolloff))
            return false;
        // Equal distances pass, so 2 and 2 is fine. A default AudioAttenuation has maximum 0 below
        // reference 1 and fails, so a caller must set the maximum.
        if (a.rolloff < 0.0f || a.reference_distance <= 0.0f ||
            a.maximum_distance < a.reference_distance)
            return false;
    }
    return true;
}

AudioFrame::AudioFrame(std::uint64_t capacity) : capacity_(capacity) {
    sources_.reserve(static_cast<std::size_t>(capacity));
}

void AudioFrame::clear() noexcept {
    sources_.clear();
}

std::expected<void, AudioFrameError> AudioFrame::set_source(const AudioSource& source) noexcept {
    // The default error already has the kind InvalidSource.
    if (!source.is_valid()) return std::unexpected(AudioFrameError{});
    // The search comes before the capacity check so that a full frame can still replace a known
    // id. It is linear: filling 512 new ids takes 0 + 1 + ... + 511 = 130816 comparisons.
    for (AudioSource& existing : sources_) {
        if (existing.id == source.id) {
            existing = source;
            return {};
        }
    }
    if (sources_.size() >= capacity_)
        return std::unexpected(
            AudioFrameError{AudioFrameErrorKind::Capacity, drav_core::CapacityError{capacity_}});
    // Within the reserved storage: no allocation, no throw.
    sources_.push_back(source);
    return {};
}

void AudioFrame::publish() noexcept {
    // Ids are unique because set_source replaces duplicates, so the unstable sort still has just
    // one possible result.
    std::sort(sources_.begin(), sources_.end(),
              [](const AudioSource& a, const AudioSource& b) { return a.id < b.id; });
    // Counts each publication, even of an unchanged or empty frame, and stays at the maximum
    // instead of wrapping to 0.
    if (generation_ != std::numeric_limits<std::uint64_t>::max()) ++generation_;
}

std::optional<AudioDiagnosticTag> AudioDiagnosticTag::try_new(std::string_view text) noexcept {
    // The empty test is needed because all_of is true for an empty range.
    if (text.empty() || text.size() > kCapacity || !std::all_of(text.begin(), text.end(), tag_byte))
        return std::nullopt;
    AudioDiagnosticTag tag;
    tag.text_.write_str(text);
    return tag;
}

bool AudioProfile::is_valid() const noexcept {
    return finite(air_absorption) && air_absorption >= 0.0f && air_absorption <= 10.0f;
}

}  // namespace drav_audio
