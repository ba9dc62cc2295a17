// The audio component: the profiles of the sound assets, the host's playback reports and the cue
// statistics of a hosted server.

#include "drav_game_product/game_audio_component.h"

#include "drav_game_product/music/game_music.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_settings/settings.h"

#include <string_view>

namespace drav_game_product {

bool GameAudioComponent::read_beam_evidence() {
    return drav_game_settings::switch_on(drav_game_settings::Setting::beam_audio_evidence);
}

drav_audio::AudioProfile GameAudioComponent::profile(
    const drav_audio::AudioAssetLocator& locator) const {
    const std::string_view path = locator.as_str();
    drav_audio::AudioProfile profile;
    profile.queued = path.starts_with("sounds/music/");
    profile.arena_reverb = !profile.queued;
    profile.engine_bass_trim = path == "sounds/engine.wav";
    profile.air_absorption = path.starts_with("sounds/explosion-") ? 1.5f : 0.0f;
    if (beam_evidence_) {
        std::string_view tag;
        if (path == "sounds/laser-beam-tail.wav") tag = "beam-tail";
        if (path == "sounds/laser-beam-start.wav") tag = "beam-start";
        if (path == "sounds/laser-beam-sustain-loop.wav") tag = "beam-sustain";
        if (!tag.empty()) profile.diagnostic_tag = drav_audio::AudioDiagnosticTag::try_new(tag);
    }
    return profile;
}

void GameAudioComponent::accept_playback(music::GameMusic& music,
                                         const drav_audio::AudioSource& source,
                                         std::uint32_t state) const {
    if (state > 2 || !music.catalogue()) return;
    music.accept_playback(source, static_cast<music::MusicPlaybackReport>(state));
}

void GameAudioComponent::begin_cue_statistics(RenderedPresentationRelay& relay, bool application) {
    relay.begin_audio_statistics();
    relay_cue_statistics_ = true;
    if (application) application_cue_statistics_ = true;
}

}  // namespace drav_game_product
