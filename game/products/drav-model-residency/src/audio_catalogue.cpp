/*
 * Hands out the generated sound catalogue text that AudioDemand::declare can parse.
 */
#include "drav_game_product/model_residency/audio.h"

#include "audio_catalogue.h"

namespace drav_game_product::model_residency {

std::string_view audio_catalogue() noexcept {
    return generated::kAudioCatalogue;
}

}  // namespace drav_game_product::model_residency
