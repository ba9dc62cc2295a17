#pragma once
// The game's two ledgers of the bot-only power-grid AI run, as the hosted server's publisher
// checks them at completion: the presentation relay's audio evidence and the arena
// presentation's observer of its published frames.

#include "drav_server/rendered/client_ledgers.h"

namespace drav_game_product::game_audio {
struct AudioEvidence;
}
namespace drav_game_product::arena_presentation {
struct PowerGridAiObserver;
}

namespace drav_game_product::power_grid_ai_ledgers {

// The queued cues are the cue accounting; the strategic cues written into the semantic slots
// are the semantic accounting, their held-back heavy explosions its suppressions. Pending
// evictions are queue overflows and voice steals live slots taken over while still playing.
drav_server::rendered::ClientAudioLedger audio(const game_audio::AudioEvidence& evidence) noexcept;

drav_server::rendered::ClientPresentationLedger presentation(
    const arena_presentation::PowerGridAiObserver& observer) noexcept;

}  // namespace drav_game_product::power_grid_ai_ledgers
