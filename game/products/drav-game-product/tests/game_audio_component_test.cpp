// The audio component: the profile the host gives each kind of sound asset, with and without the
// beam evidence switch, and the cue statistics it begins on the relay for a hosted server.

#include "drav_game_product/game_audio_component.h"

#include "drav_game_product/presentation_relay.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace game_audio_component_test {

namespace {

using drav_game_product::GameAudioComponent;

TEST(GameAudioComponent, EachAssetGetsItsProfile) {
    struct Case {
        std::string_view path;
        bool evidence;
        bool queued;
        float air_absorption;
        bool bass_trim;
        std::optional<std::string_view> tag;
    };
    const Case cases[] = {
        {"sounds/music/title-theme.ogg", true, true, 0.0f, false, std::nullopt},
        {"sounds/engine.wav", false, false, 0.0f, true, std::nullopt},
        {"sounds/explosion-large.wav", false, false, 1.5f, false, std::nullopt},
        {"sounds/laser-beam-start.wav", false, false, 0.0f, false, std::nullopt},
        {"sounds/laser-beam-start.wav", true, false, 0.0f, false, "beam-start"},
        {"sounds/laser-beam-sustain-loop.wav", true, false, 0.0f, false, "beam-sustain"},
        {"sounds/laser-beam-tail.wav", true, false, 0.0f, false, "beam-tail"},
        {"sounds/laser-beam-tail-2.wav", true, false, 0.0f, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const GameAudioComponent audio(c.evidence);
        EXPECT_EQ(audio.beam_evidence(), c.evidence);
        const auto locator = drav_audio::AudioAssetLocator::try_new(c.path);
        ASSERT_TRUE(locator.has_value());
        const auto profile = audio.profile(*locator);
        EXPECT_EQ(profile.queued, c.queued);
        EXPECT_EQ(profile.arena_reverb, !c.queued);
        EXPECT_EQ(profile.engine_bass_trim, c.bass_trim);
        EXPECT_EQ(profile.air_absorption, c.air_absorption);
        ASSERT_EQ(profile.diagnostic_tag.has_value(), c.tag.has_value());
        if (c.tag) {
            EXPECT_EQ(profile.diagnostic_tag->as_str(), *c.tag);
        }
    }
}

TEST(GameAudioComponent, TheCueStatisticsBeginOnTheRelay) {
    for (const bool application : {false, true}) {
        SCOPED_TRACE(application ? "with the stress run" : "relay only");
        drav_game_product::RenderedPresentationRelay relay;
        GameAudioComponent audio(false);
        EXPECT_FALSE(audio.cue_statistics());
        EXPECT_FALSE(relay.doppler_diagnostics());
        audio.begin_cue_statistics(relay, application);
        EXPECT_TRUE(audio.cue_statistics());
        EXPECT_EQ(audio.application_cue_statistics(), application);
        EXPECT_TRUE(relay.doppler_diagnostics());
        EXPECT_TRUE(relay.game_audio().evidence_on());
    }
}

}  // namespace

}  // namespace game_audio_component_test
