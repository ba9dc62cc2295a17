#pragma once
// The music values shared by the music director, the presentation relay, the settings menu and
// the front end's actions.

#include "drav_game_product/player_settings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product::music {

// What the match is doing, as the soundtrack sees it. The numbers are stable: catalogue roles and
// log lines use the lower-case names.
enum class MusicSituation : std::uint8_t {
    Title = 0,
    Lobby = 1,
    Deployment = 2,
    Exploration = 3,
    Combat = 4,
    Critical = 5,
    Victory = 6,
    Defeat = 7,
};

inline constexpr std::string_view music_situation_name(MusicSituation situation) noexcept {
    switch (situation) {
        case MusicSituation::Title:
            return "title";
        case MusicSituation::Lobby:
            return "lobby";
        case MusicSituation::Deployment:
            return "deployment";
        case MusicSituation::Exploration:
            return "exploration";
        case MusicSituation::Combat:
            return "combat";
        case MusicSituation::Critical:
            return "critical";
        case MusicSituation::Victory:
            return "victory";
        case MusicSituation::Defeat:
            return "defeat";
    }
    return "title";
}

// Deployment, exploration, combat and critical are played during a match.
inline constexpr bool is_gameplay_situation(MusicSituation situation) noexcept {
    return situation >= MusicSituation::Deployment && situation <= MusicSituation::Critical;
}

// A manual music command for the director.
struct GameMusicCommand {
    enum class Kind : std::uint8_t {
        Next = 0,
        Previous = 1,
        Replay = 2,
        NowPlaying = 3,
        Play = 4,       // track_id names the track
        Situation = 5,  // situation carries the new situation
        Stop = 6,
    };

    Kind kind = Kind::Next;
    std::string track_id;
    MusicSituation situation = MusicSituation::Title;

    static GameMusicCommand play(std::string id) {
        return {Kind::Play, std::move(id), MusicSituation::Title};
    }
    static GameMusicCommand situation_change(MusicSituation value) {
        return {Kind::Situation, {}, value};
    }

    friend bool operator==(const GameMusicCommand&, const GameMusicCommand&) = default;
};

// The music part of the player's profile, replaced as a whole when the profile is applied.
struct MusicSettings {
    std::vector<std::string> favourites;  // track ids of the favourites mode
    std::vector<std::string> disabled;    // track ids never chosen
    float level = 0.75f;                  // 0 to 1
    bool notices = true;                  // the now-playing notice setting, kept as it is
    player_settings::GameplayMusicPolicy policy = player_settings::GameplayMusicPolicy::Adaptive;
    player_settings::MusicPlayMode mode = player_settings::MusicPlayMode::Adaptive;

    friend bool operator==(const MusicSettings&, const MusicSettings&) = default;
};

// The track heard now: its index in the catalogue, the seconds its deck has sounded, the track's
// length, the director's situation, and whether the now-playing display is showing.
struct MusicNowPlaying {
    std::uint64_t track = 0;
    float elapsed = 0.0f;
    float duration = 0.0f;
    MusicSituation situation = MusicSituation::Title;
    bool display = false;

    friend bool operator==(const MusicNowPlaying&, const MusicNowPlaying&) = default;
};

// One row of the music library.
struct SoundtrackTrackSummary {
    std::vector<MusicSituation> roles;
    std::string id;
    std::string title;
    std::string artist;
    float duration_seconds = 0.0f;

    SoundtrackTrackSummary clone() const { return *this; }

    friend bool operator==(const SoundtrackTrackSummary&, const SoundtrackTrackSummary&) = default;
};

}  // namespace drav_game_product::music
