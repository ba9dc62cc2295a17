// The audio component: the profiles of the sound assets, the host's playback reports and the cue
// statistics of a hosted server.

#include "drav_game_product/game_audio_component.h"

#include "drav_entry_abi/application_entry.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/model_residency/audio.h"
#include "drav_game_product/music/game_music.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_settings/settings.h"
#include "drav_player_input/action.h"

#include <string_view>

namespace drav_game_product {

// The keys are tested in the order listed and the first pressed one wins, so a snapshot with both
// previous and next pressed yields Previous. Nullopt means that none of the four was pressed.
std::optional<music::GameMusicCommand::Kind> music_key_command(
    const drav_player_input::action::ActionSnapshot& actions) noexcept {
    using drav_player_input::DravAction;
    using Kind = music::GameMusicCommand::Kind;
    for (const auto& [key, kind] : {std::pair{DravAction::MusicPrevious, Kind::Previous},
                                    std::pair{DravAction::MusicNext, Kind::Next},
                                    std::pair{DravAction::MusicReplay, Kind::Replay},
                                    std::pair{DravAction::MusicNowPlaying, Kind::NowPlaying}}) {
        if (actions[key].pressed) return kind;
    }
    return std::nullopt;
}

bool GameAudioComponent::read_beam_evidence() {
    return drav_game_settings::switch_on(drav_game_settings::Setting::beam_audio_evidence);
}

// The profile depends on the asset path and on beam_evidence_ alone, so the same locator gives the
// same answer while that flag stays as it is.
drav_audio::AudioProfile GameAudioComponent::profile(
    const drav_audio::AudioAssetLocator& locator) const {
    const std::string_view path = locator.as_str();
    drav_audio::AudioProfile profile;
    // Queued playback and arena reverb exclude each other: a path under sounds/music/ is queued
    // and dry, and every other path is unqueued with reverb.
    profile.queued = path.starts_with("sounds/music/");
    profile.arena_reverb = !profile.queued;
    profile.engine_bass_trim = path == "sounds/engine.wav";
    profile.air_absorption = path.starts_with("sounds/explosion-") ? 1.5f : 0.0f;
    if (beam_evidence_) {
        // The tag stays empty for a path other than these three, and then the profile keeps its
        // default diagnostic tag.
        std::string_view tag;
        if (path == "sounds/laser-beam-tail.wav") tag = "beam-tail";
        if (path == "sounds/laser-beam-start.wav") tag = "beam-start";
        if (path == "sounds/laser-beam-sustain-loop.wav") tag = "beam-sustain";
        if (!tag.empty()) profile.diagnostic_tag = drav_audio::AudioDiagnosticTag::try_new(tag);
    }
    return profile;
}

// The handle is filled in only when the presentation reports a lease. Without one it keeps its
// default, so a caller should read the state first.
drav_entry_abi::AudioResidency GameAudioComponent::residency(
    const arena_presentation::ArenaPresentation& presentation,
    const drav_audio::AudioSource& source) const {
    const auto state = presentation.audio_state(source);
    drav_entry_abi::AudioResidency answer;
    answer.state = static_cast<std::uint32_t>(state.residency);
    if (state.lease) answer.handle = *state.lease;
    return answer;
}

void GameAudioComponent::update(RenderedPresentationRelay& relay,
                                const drav_player_input::action::ActionSnapshot& actions) const {
    if (const auto kind = music_key_command(actions)) relay.submit_music_command({*kind, {}, {}});
}

void GameAudioComponent::accept_playback(music::GameMusic& music,
                                         const drav_audio::AudioSource& source,
                                         std::uint32_t state) const {
    // The range test comes before the cast, so that only the values 0 to 2 reach
    // MusicPlaybackReport. Reports that arrive while there is no catalogue are dropped.
    if (state > 2 || !music.catalogue()) return;
    music.accept_playback(source, static_cast<music::MusicPlaybackReport>(state));
}

void GameAudioComponent::begin_cue_statistics(RenderedPresentationRelay& relay, bool application) {
    relay.begin_audio_statistics();
    relay_cue_statistics_ = true;
    // The flag is only raised here: a later call with application false leaves an earlier true in
    // place.
    if (application) application_cue_statistics_ = true;
}

}  // namespace drav_game_product
