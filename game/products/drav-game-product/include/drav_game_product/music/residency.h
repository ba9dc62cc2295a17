#pragma once
// The music director's residency gate and the host's playback reports on its two sources.

#include "drav_audio/audio_frame.h"

#include <cstdint>

namespace drav_game_product::music {

// The arena presentation's answer for a track's asset.
enum class MusicResidencyState : std::uint8_t { Pending, Unavailable, Resident };

// The host's latest report on a music source (the playback report's values 0 to 2).
enum class MusicPlaybackReport : std::uint8_t { Pending = 0, Loaded = 1, WithoutSound = 2 };

// The means the gate asks, for an audio asset, whether it is resident.
class MusicResidency {
  public:
    virtual MusicResidencyState state(const drav_audio::AudioAssetLocator& asset) const = 0;

  protected:
    ~MusicResidency() = default;
};

}  // namespace drav_game_product::music
