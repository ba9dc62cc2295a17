#pragma once
// The application's share of the music: the residency gate answered by the arena presentation,
// the music lines drained into the host log, and the music of a loading step.

#include "drav_game_product/music/game_music.h"

#include <cstdint>
#include <expected>

namespace drav_host_api {
class LogSink;
}
namespace drav_game_product {
class RenderedPresentationRelay;
}
namespace drav_game_product::arena_presentation {
class ArenaPresentation;
}

namespace drav_game_product::application_music {

// The arena presentation's audio residency as the director's gate asks it.
class PresentationResidency final : public music::MusicResidency {
  public:
    explicit PresentationResidency(const arena_presentation::ArenaPresentation* presentation)
        : presentation_(presentation) {}
    music::MusicResidencyState state(const drav_audio::AudioAssetLocator& asset) const override;

  private:
    const arena_presentation::ArenaPresentation* presentation_;
};

// Writes the director's event lines with the target "music" at level 1, oldest first. False when
// a line is not a valid log message or the host refuses it; the rest of the drain is discarded.
bool drain_lines(drav_host_api::LogSink& sink, music::GameMusic& music);

enum class LoadingMusicError : std::uint8_t { Frame, Residency, Line };

// The music of one loading step, without a situation: the gate, a cleared frame with the decks,
// the publication, the arena's audio residency and the lines.
std::expected<void, LoadingMusicError> loading_step(
    drav_host_api::LogSink& sink, RenderedPresentationRelay& relay,
    arena_presentation::ArenaPresentation* presentation, float dt);

}  // namespace drav_game_product::application_music
