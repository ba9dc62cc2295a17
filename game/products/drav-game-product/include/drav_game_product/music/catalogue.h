#pragma once
// The soundtrack catalogue: the JSON document compiled into the program, read into typed tracks
// and admitted as a whole (all or nothing), each track with its asset under "sounds/music/". Also
// the comma-separated track-id lists of the player's profile.

#include "drav_audio/audio_frame.h"
#include "drav_game_product/music/music_values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product::music {

// One admitted track. Only admission creates tracks; `asset` is present on every admitted track.
struct SoundtrackTrack {
    std::uint64_t order = 0;
    std::string id;
    std::string title;
    std::string artist;
    std::string filename;
    float duration_seconds = 0.0f;
    std::vector<MusicSituation> roles;  // document order, duplicates kept
    std::int32_t intensity = 0;
    float weight = 0.0f;
    float minimum_play_seconds = 0.0f;
    float crossfade_seconds = 0.0f;
    std::optional<drav_audio::AudioAssetLocator> asset;

    bool has_role(MusicSituation situation) const noexcept;
};

struct SoundtrackCatalogue {
    std::uint32_t schema_version = 0;
    std::string artist;
    std::vector<SoundtrackTrack> tracks;  // exactly 15, index == order
};

inline constexpr std::size_t kSoundtrackTracks = 15;
inline constexpr std::string_view kTitleTheme = "dravmark-dub";

namespace catalogue {

// The compiled document's text.
std::string_view compiled_document() noexcept;
// Admits a document; nothing on any fault (no reason is kept).
std::optional<SoundtrackCatalogue> admit(std::string_view document);
// Admits the compiled document.
std::optional<SoundtrackCatalogue> admitted_catalogue();
// The well-formed ids of a comma-separated list, in order, at most 15; malformed pieces skipped.
std::vector<std::string> track_ids(std::string_view text);

}  // namespace catalogue

// The music library's rows, admitted anew from the compiled document (or the given one); empty
// when admission fails.
std::vector<SoundtrackTrackSummary> soundtrack_catalogue_snapshot();
std::vector<SoundtrackTrackSummary> soundtrack_catalogue_snapshot(std::string_view document);

// The lower-case word's situation; none for any other text.
std::optional<MusicSituation> music_situation_from_name(std::string_view name) noexcept;

}  // namespace drav_game_product::music
