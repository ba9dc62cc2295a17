/*
 * Answers whether a music asset can be played from the arena presentation's audio residency, and
 * advances the music by one loading step. That step observes residency before the update, writes
 * the music's sources into the relay's shared audio frame, and hands the published sources to the
 * arena presentation. Event lines go to the host log last, and each kind of failure ends the step
 * with its own error.
 */
#include "application_music.h"

#include "application_log.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/model_residency/audio.h"
#include "drav_game_product/presentation_relay.h"

namespace drav_game_product::application_music {

music::MusicResidencyState PresentationResidency::state(
    const drav_audio::AudioAssetLocator& asset) const {
    // Without a presentation the answer is Pending, since Unavailable is kept for assets that a
    // presentation reports as not served.
    if (presentation_ == nullptr) return music::MusicResidencyState::Pending;
    const drav_audio::AudioSource source(music::kMusicSourceBase, asset);
    switch (presentation_->audio_state(source).residency) {
        case model_residency::AudioResidency::Resident:
            return music::MusicResidencyState::Resident;
        case model_residency::AudioResidency::NotServed:
            return music::MusicResidencyState::Unavailable;
        case model_residency::AudioResidency::NotResident:
            break;
    }
    return music::MusicResidencyState::Pending;
}

bool drain_lines(drav_host_api::LogSink& sink, music::GameMusic& music) {
    for (const auto& line : music.drain_event_records()) {
        if (!application_log::write(sink, 1, "music", line)) return false;
    }
    return true;
}

std::expected<void, LoadingMusicError> loading_step(
    drav_host_api::LogSink& sink, RenderedPresentationRelay& relay,
    arena_presentation::ArenaPresentation* presentation, float dt) {
    auto& music = relay.music();
    music.observe_residency(PresentationResidency(presentation));
    auto& frame = relay.game_audio().frame();
    frame.clear();
    music.update(dt);
    if (!music.append_sources(frame)) return std::unexpected(LoadingMusicError::Frame);
    frame.publish();
    // A null presentation skips only this reconciliation; the music has still advanced and its
    // frame is still published.
    if (presentation && !presentation->reconcile_audio(frame.sources())) {
        return std::unexpected(LoadingMusicError::Residency);
    }
    if (!drain_lines(sink, music)) return std::unexpected(LoadingMusicError::Line);
    return {};
}

}  // namespace drav_game_product::application_music
