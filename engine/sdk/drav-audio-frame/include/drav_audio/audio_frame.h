#pragma once
// The audio frame: the set of sounds the product wants to exist, restated every update and pulled
// by the host, which brings its voices in line with it. Sources are plain fixed-size values (the
// locator is inline), and the frame reserves its storage once, so refilling it never allocates.

#include "drav_core/capacity_error.h"
#include "drav_core/inline_text.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace drav_audio {

// Stable identity of one logical sound, chosen by the publisher; never 0 in a published frame.
using AudioSourceId = std::uint64_t;

enum class AudioTextError : std::uint8_t { InvalidAssetLocator };

// "InvalidAssetLocator".
std::string_view message(AudioTextError error) noexcept;

// A relative path of a sound asset: 1 to 256 bytes of UTF-8, no surrounding white space, no
// leading "/", no NUL, backslash or control character, no empty, "." or ".." segment.
class AudioAssetLocator {
  public:
    static constexpr std::size_t kCapacity = 256;

    static std::expected<AudioAssetLocator, AudioTextError> try_new(std::string_view text) noexcept;

    std::string_view as_str() const noexcept { return text_.as_str(); }

    friend bool operator==(const AudioAssetLocator&, const AudioAssetLocator&) = default;

  private:
    AudioAssetLocator() = default;
    drav_core::InlineText<kCapacity> text_;
};

struct AudioPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend bool operator==(const AudioPoint&, const AudioPoint&) = default;
};

struct AudioAttenuation {
    float reference_distance = 1.0f;
    float maximum_distance = 0.0f;
    float rolloff = 1.0f;

    friend bool operator==(const AudioAttenuation&, const AudioAttenuation&) = default;
};

struct AudioSource {
    AudioSource(AudioSourceId id_, AudioAssetLocator asset_) noexcept
        : id(id_), asset(std::move(asset_)) {}

    AudioSourceId id;
    AudioAssetLocator asset;
    std::uint64_t generation = 0;  // a change restarts the sound
    std::optional<AudioPoint> position;
    std::optional<AudioAttenuation> attenuation;
    float gain = 1.0f;
    float pitch = 1.0f;
    bool playing = true;
    bool looping = false;
    bool listener_relative = false;

    bool is_valid() const noexcept;

    friend bool operator==(const AudioSource&, const AudioSource&) = default;
};

enum class AudioFrameErrorKind : std::uint8_t { Capacity, DuplicateIdentity, InvalidSource };

struct AudioFrameError {
    AudioFrameErrorKind kind = AudioFrameErrorKind::InvalidSource;
    drav_core::CapacityError capacity{0};  // Capacity only: the frame's capacity

    friend bool operator==(const AudioFrameError&, const AudioFrameError&) = default;
};

class AudioFrame {
  public:
    // Empty, generation 0, storage for `capacity` sources.
    explicit AudioFrame(std::uint64_t capacity);

    // Empties the sources; the generation stays.
    void clear() noexcept;
    // Replaces the source of the same identity, else appends while below capacity. The frame is
    // unchanged on every error.
    std::expected<void, AudioFrameError> set_source(const AudioSource& source) noexcept;
    // Sorts by identity and counts the publication (held at the 64-bit maximum).
    void publish() noexcept;

    std::span<const AudioSource> sources() const noexcept { return sources_; }
    std::uint64_t size() const noexcept { return sources_.size(); }
    std::uint64_t capacity() const noexcept { return capacity_; }
    std::uint64_t generation() const noexcept { return generation_; }

  private:
    friend struct AudioFrameTestAccess;  // sets the generation near its limit

    std::vector<AudioSource> sources_;
    std::uint64_t capacity_;
    std::uint64_t generation_ = 0;
};

// A label the host prints when a sound of the tagged asset starts: 1 to 64 bytes of ASCII
// letters, digits, "-", "." and "_".
class AudioDiagnosticTag {
  public:
    static constexpr std::size_t kCapacity = 64;

    static std::optional<AudioDiagnosticTag> try_new(std::string_view text) noexcept;

    std::string_view as_str() const noexcept { return text_.as_str(); }

    friend bool operator==(const AudioDiagnosticTag&, const AudioDiagnosticTag&) = default;

  private:
    AudioDiagnosticTag() = default;
    drav_core::InlineText<kCapacity> text_;
};

// How the host mixes one asset.
struct AudioProfile {
    std::optional<AudioDiagnosticTag> diagnostic_tag;
    float air_absorption = 0.0f;  // 0 to 10; 0 leaves it off
    bool queued = false;          // decoded as a queue of buffers (long music)
    bool arena_reverb = false;    // world sounds of this asset go to the arena reverb
    bool engine_bass_trim = false;

    bool is_valid() const noexcept;

    friend bool operator==(const AudioProfile&, const AudioProfile&) = default;
};

}  // namespace drav_audio
