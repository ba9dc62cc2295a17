#pragma once
// GameAudioComponent: the application's side of the game's sound. The cues and the music are made
// by the presentation relay, which samples them into the audio frame the host plays; this
// component holds what the application decides about them: whether the beam's sounds carry their
// evidence tags, the profile the host gives a sound asset, the residency it reports for a source,
// the host's playback reports for the music director's decks, the player's music keys of each
// frame (update) and whether the cue statistics were begun for a hosted server that asks for them.

#include "drav_audio/audio_frame.h"
#include "drav_game_product/music/music_values.h"

#include <cstdint>
#include <optional>

namespace drav_entry_abi {
struct AudioResidency;
}
namespace drav_player_input::action {
struct ActionSnapshot;
}

namespace drav_game_product {

class RenderedPresentationRelay;
namespace arena_presentation {
class ArenaPresentation;
}
namespace music {
class GameMusic;
}

// The music command of the frame's keys: the first of MusicPrevious, MusicNext, MusicReplay and
// MusicNowPlaying pressed; none when none is.
std::optional<music::GameMusicCommand::Kind> music_key_command(
    const drav_player_input::action::ActionSnapshot& actions) noexcept;

class GameAudioComponent {
  public:
    // `beam_evidence`: whether the beam's three sounds carry their evidence tags.
    explicit GameAudioComponent(bool beam_evidence) noexcept : beam_evidence_(beam_evidence) {}

    // The evidence switch as the settings give it: "1", a word, or "FALSE" turn it on; absent,
    // empty, "0", "false" or bytes that are not UTF-8 leave it off.
    static bool read_beam_evidence();

    bool beam_evidence() const noexcept { return beam_evidence_; }

    // The host's profile of a sound asset: music ("sounds/music/…") is queued, everything else
    // takes the arena's reverb; the engine's bass is trimmed, the explosions' air absorbs; with
    // the evidence switch on, the beam's start, sustain and tail sounds carry their tags.
    drav_audio::AudioProfile profile(const drav_audio::AudioAssetLocator& locator) const;

    // The host's residency of a source as the arena presentation holds it, with its lease.
    drav_entry_abi::AudioResidency residency(
        const arena_presentation::ArenaPresentation& presentation,
        const drav_audio::AudioSource& source) const;

    // The host's report on a source: 0 pending, 1 loaded, 2 without sound. Only the director's
    // decks take reports; without a catalogue it holds none, and other states are ignored.
    void accept_playback(music::GameMusic& music, const drav_audio::AudioSource& source,
                         std::uint32_t state) const;

    // The frame's music keys: their command (music_key_command) goes to the relay's director.
    void update(RenderedPresentationRelay& relay,
                const drav_player_input::action::ActionSnapshot& actions) const;

    // A hosted server that asks for statistics: the relay's cue statistics begin, and with the
    // server's bot-only stress run (`application`) the application's as well.
    void begin_cue_statistics(RenderedPresentationRelay& relay, bool application);
    bool cue_statistics() const noexcept { return relay_cue_statistics_; }
    bool application_cue_statistics() const noexcept { return application_cue_statistics_; }

  private:
    bool beam_evidence_ = false;
    bool relay_cue_statistics_ = false;
    bool application_cue_statistics_ = false;
};

}  // namespace drav_game_product
