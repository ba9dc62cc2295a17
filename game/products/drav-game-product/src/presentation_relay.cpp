#include "drav_game_product/presentation_relay.h"

namespace drav_game_product {

RenderedPresentationRelay::RenderedPresentationRelay() = default;
RenderedPresentationRelay::~RenderedPresentationRelay() = default;

void RenderedPresentationRelay::reset() {
    elimination_feed_.clear();
    elimination_effects_.clear();
    presentation_effects_.clear();
    sampled_world_.reset();
    receiver_.reset();
    projectiles_.reset();
    configuration_.reset();
}

RenderedPresentationRelay::Received RenderedPresentationRelay::received() const noexcept {
    return {};
}

std::optional<drav_gameplay::PlayerId> RenderedPresentationRelay::local_player() const noexcept {
    return std::nullopt;
}

void RenderedPresentationRelay::rebase_local_launches_between_poses(drav_gameplay::PlayerId,
                                                                    const std::array<float, 3>&,
                                                                    const std::array<float, 4>&) {}

bool RenderedPresentationRelay::submit_audio_fact(const AudioFact&) {
    return false;
}

void RenderedPresentationRelay::submit_music_command(const music::GameMusicCommand&) {}

void RenderedPresentationRelay::accept_audio_settings(std::string_view) {}

std::optional<music::MusicNowPlaying> RenderedPresentationRelay::music_now_playing() const {
    return std::nullopt;
}

}  // namespace drav_game_product
