// Admission of the soundtrack document and the profile's track-id lists.

#include "drav_game_product/music/catalogue.h"

#include "drav_json/json.h"
#include "drav_json/record.h"
#include "soundtrack_document.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace drav_game_product::music {

namespace {

using drav_json::Field;
using drav_json::Value;

// Turns soundtrack JSON text into a checked SoundtrackCatalogue, or into nothing when any part is
// refused. Data flows through admit: parse, read the top record, convert each entry with
// read_track, test each by position with track_valid, then build the asset locators. The snapshot
// functions and admitted_catalogue both go through admit, so they inherit its all-or-nothing
// result. track_ids is separate and lenient: it splits a comma-separated list and drops the pieces
// that are not well-formed ids.
constexpr std::array<std::string_view, 8> kSituationNames{
    "title", "lobby", "deployment", "exploration", "combat", "critical", "victory", "defeat"};

// The enumerators are positions in kTopFields and the indexes given to the reader, so both must
// keep the same order.
enum TopField : std::size_t { kSchema, kArtist, kTracks };
constexpr std::array<Field, 3> kTopFields{{{"schemaVersion"}, {"artist"}, {"tracks"}}};

// Positions in kTrackFields, which must follow the same order. Both enums are unscoped and share
// this namespace, so the track's artist needs a name other than kArtist.
enum TrackField : std::size_t {
    kOrder,
    kId,
    kTitle,
    kTrackArtist,
    kFilename,
    kDuration,
    kRoles,
    kIntensity,
    kWeight,
    kMinimumPlay,
    kCrossfade,
};
constexpr std::array<Field, 11> kTrackFields{{{"order"},
                                              {"id"},
                                              {"title"},
                                              {"artist"},
                                              {"filename"},
                                              {"durationSeconds"},
                                              {"roles"},
                                              {"intensity"},
                                              {"weight"},
                                              {"minimumPlaySeconds"},
                                              {"crossfadeSeconds"}}};

// The 32-bit float nearest to the number's text (ties to even); out of range gives an infinity
// or a zero of the number's sign.
std::optional<float> read_f32(const Value& value) {
    if (!value.is_number()) return std::nullopt;
    const std::string_view text = value.number_text();
    float result = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    // from_chars leaves result unchanged when out of range, so the double reading supplies the
    // sign and tells overflow from underflow: 1e40 gives infinity, -1e-60 gives -0.0.
    if (error == std::errc::result_out_of_range) {
        const auto wide = value.to_f64();
        if (!wide) return std::nullopt;
        const float magnitude =
            std::fabs(*wide) >= 1.0 ? std::numeric_limits<float>::infinity() : 0.0f;
        return std::signbit(*wide) ? -magnitude : magnitude;
    }
    // The whole text must be consumed; a number followed by leftover characters is refused.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return result;
}

std::optional<std::string> read_string(const Value& value) {
    if (!value.is_string()) return std::nullopt;
    return std::string(value.string());
}

// Accepts lower-case ASCII letters, digits and hyphens: "dawn-2" passes, "Dawn" and the empty
// string fail. A comma can't occur in an id, so track_ids can split on commas without escaping.
bool id_text(std::string_view text) noexcept {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// Converts types and role names only; ranges and position are left to track_valid. One unusable
// field loses the whole track, and admit then refuses the document.
std::optional<SoundtrackTrack> read_track(const Value& record) {
    drav_json::RecordReader reader(kTrackFields, drav_json::UnknownKeys::skip,
                                   drav_json::ArrayForm::refuse);
    // The dereferences of reader.get below rely on this successful read.
    if (!record.is_object() || !reader.read(record)) return std::nullopt;
    SoundtrackTrack track;
    const auto order = reader.get(kOrder)->to_u64();
    const auto id = read_string(*reader.get(kId));
    const auto title = read_string(*reader.get(kTitle));
    const auto artist = read_string(*reader.get(kTrackArtist));
    const auto filename = read_string(*reader.get(kFilename));
    const auto duration = read_f32(*reader.get(kDuration));
    const auto intensity = reader.get(kIntensity)->to_i32();
    const auto weight = read_f32(*reader.get(kWeight));
    const auto minimum = read_f32(*reader.get(kMinimumPlay));
    const auto crossfade = read_f32(*reader.get(kCrossfade));
    const Value roles = *reader.get(kRoles);
    // Conversions are tested together before any is dereferenced, and roles must be known to be an
    // array before its elements are walked.
    if (!order || !id || !title || !artist || !filename || !duration || !intensity || !weight ||
        !minimum || !crossfade || !roles.is_array()) {
        return std::nullopt;
    }
    // Roles keep document order and repeats, which has_role tolerates. A single unknown role name
    // refuses the track.
    for (const Value role : roles.elements()) {
        if (!role.is_string()) return std::nullopt;
        const auto situation = music_situation_from_name(role.string());
        if (!situation) return std::nullopt;
        track.roles.push_back(*situation);
    }
    track.order = *order;
    track.id = std::move(*id);
    track.title = std::move(*title);
    track.artist = std::move(*artist);
    track.filename = std::move(*filename);
    track.duration_seconds = *duration;
    track.intensity = *intensity;
    track.weight = *weight;
    track.minimum_play_seconds = *minimum;
    track.crossfade_seconds = *crossfade;
    return track;
}

// The checks of one track at position `index`; a NaN fails every comparison.
bool track_valid(const SoundtrackTrack& track, std::size_t index) noexcept {
    const std::string_view filename = track.filename;
    // Orders must run 0, 1, 2 and so on without gaps, so order and index are interchangeable
    // later. With a duration of at least 15 seconds and a crossfade of at most 12, a track has at
    // least 3 seconds before its closing fade.
    return track.order == index && id_text(track.id) && filename.size() >= 4 &&
           filename.ends_with(".mp3") && filename.find('/') == std::string_view::npos &&
           std::isfinite(track.duration_seconds) && track.duration_seconds >= 15.0f &&
           track.duration_seconds <= 900.0f && track.minimum_play_seconds >= 5.0f &&
           track.minimum_play_seconds <= track.duration_seconds &&
           track.crossfade_seconds >= 0.5f && track.crossfade_seconds <= 12.0f &&
           !track.roles.empty() && !track.title.empty() && !track.artist.empty();
}

}  // namespace

bool SoundtrackTrack::has_role(MusicSituation situation) const noexcept {
    for (const MusicSituation role : roles) {
        if (role == situation) return true;
    }
    return false;
}

std::optional<MusicSituation> music_situation_from_name(std::string_view name) noexcept {
    for (std::size_t k = 0; k < kSituationNames.size(); ++k) {
        // The position is cast straight to the enum, so kSituationNames must list names in
        // enumerator order. Matching is exact and case-sensitive: "critical" is position 5 and
        // gives the situation with value 5.
        if (kSituationNames[k] == name) return static_cast<MusicSituation>(k);
    }
    return std::nullopt;
}

namespace catalogue {

std::string_view compiled_document() noexcept {
    return generated::kSoundtrackDocument;
}

// Nothing partial is returned: each failure below gives nullopt, and the catalogue is handed out
// only after its last track has a locator.
std::optional<SoundtrackCatalogue> admit(std::string_view document) {
    // Every member is kept so that a repeated read key is seen by the record reader; the reader
    // refuses anything but blanks, tabs and line breaks after the document.
    auto parsed =
        drav_json::parse(document, drav_json::ReadOptions(drav_json::DuplicateKeys::keep_all));
    if (!parsed) return std::nullopt;
    const Value root = parsed->root();
    drav_json::RecordReader reader(kTopFields, drav_json::UnknownKeys::skip,
                                   drav_json::ArrayForm::refuse);
    if (!root.is_object() || !reader.read(root)) return std::nullopt;
    const auto schema = reader.get(kSchema)->to_u32();
    const auto artist = read_string(*reader.get(kArtist));
    const Value tracks = *reader.get(kTracks);
    if (!schema || !artist || !tracks.is_array()) return std::nullopt;

    SoundtrackCatalogue catalogue;
    catalogue.schema_version = *schema;
    catalogue.artist = std::move(*artist);
    for (const Value record : tracks.elements()) {
        auto track = read_track(record);
        if (!track) return std::nullopt;
        catalogue.tracks.push_back(std::move(*track));
    }
    // The count is tested before front() is used below, which needs a non-empty list.
    if (catalogue.schema_version != 1 || catalogue.tracks.size() != kSoundtrackTracks) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < catalogue.tracks.size(); ++i) {
        if (!track_valid(catalogue.tracks[i], i)) return std::nullopt;
    }
    // The first entry must be the title theme, the track that adaptive selection looks for when
    // starting on the title situation.
    if (catalogue.tracks.front().id != kTitleTheme || catalogue.artist.empty()) {
        return std::nullopt;
    }
    // Runs after track_valid has ruled out slashes, so "dawn.mp3" becomes "sounds/music/dawn.mp3"
    // with no further folder. Every track leaves here with its asset set; GameMusic aborts if it
    // meets one without.
    for (auto& track : catalogue.tracks) {
        auto asset = drav_audio::AudioAssetLocator::try_new("sounds/music/" + track.filename);
        if (!asset) return std::nullopt;
        track.asset = std::move(*asset);
    }
    return catalogue;
}

std::optional<SoundtrackCatalogue> admitted_catalogue() {
    return admit(compiled_document());
}

// Keeps ids in list order, repeats included, and stops after kSoundtrackTracks accepted ones. For
// example "a,,B,c" yields "a" and "c": the empty piece and the capital are skipped, not treated as
// errors.
std::vector<std::string> track_ids(std::string_view text) {
    std::vector<std::string> ids;
    while (ids.size() < kSoundtrackTracks) {
        const std::size_t comma = text.find(',');
        const std::string_view piece = text.substr(0, comma);
        if (piece.size() <= 48 && id_text(piece)) ids.emplace_back(piece);
        // Must come before the removal: npos + 1 wraps to 0, so nothing would be removed and the
        // last piece would be read again.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return ids;
}

}  // namespace catalogue

std::vector<SoundtrackTrackSummary> soundtrack_catalogue_snapshot() {
    return soundtrack_catalogue_snapshot(catalogue::compiled_document());
}

// An empty result means the document was refused.
std::vector<SoundtrackTrackSummary> soundtrack_catalogue_snapshot(std::string_view document) {
    std::vector<SoundtrackTrackSummary> rows;
    const auto admitted = catalogue::admit(document);
    if (!admitted) return rows;
    rows.reserve(admitted->tracks.size());
    for (const auto& track : admitted->tracks) {
        // The initialisers are positional and must follow the member order of
        // SoundtrackTrackSummary. The strings are copied, so the rows outlive the local catalogue.
        rows.push_back({track.roles, track.id, track.title, track.artist, track.duration_seconds});
    }
    return rows;
}

}  // namespace drav_game_product::music
