// The audio component: the profile the host gives each kind of sound asset, with and without the
// beam evidence switch, the music command of the frame's keys, and the cue statistics it begins
// on the relay for a hosted server.

#include "drav_game_product/game_audio_component.h"

#include "drav_game_product/presentation_relay.h"
#include "drav_player_input/action.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace game_audio_component_test {

namespace {

using drav_game_product::GameAudioComponent;

// Runs a table through a freshly built component per row and checks the whole profile. The
// evidence switch changes a result just for the beam sounds: the same laser-beam-start.wav has no
// tag with it off and "beam-start" with it on, while the music row has it on and stays untagged.
TEST(GameAudioComponent, EachAssetGetsItsProfile) {
    struct Case {
        std::string_view path;
        bool evidence;
        bool queued;
        float air_absorption;
        bool bass_trim;
        std::optional<std::string_view> tag;
    };
    // The laser-beam-tail-2.wav row shows that a tag needs the exact asset name: it shares the
    // "laser-beam-tail" stem and the switch is on, yet no tag is expected.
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
        // This has to be an ASSERT, because the locator is dereferenced on the next line and an
        // empty optional there would be undefined behaviour.
        ASSERT_TRUE(locator.has_value());
        const auto profile = audio.profile(*locator);
        EXPECT_EQ(profile.queued, c.queued);
        // Reverb has no column of its own because it is the opposite of queued in these rows: the
        // music asset is queued and dry, the effects are unqueued and get the arena reverb.
        EXPECT_EQ(profile.arena_reverb, !c.queued);
        EXPECT_EQ(profile.engine_bass_trim, c.bass_trim);
        EXPECT_EQ(profile.air_absorption, c.air_absorption);
        // Stops the case when just one side has a tag, so the dereference below is reached with a
        // tag present.
        ASSERT_EQ(profile.diagnostic_tag.has_value(), c.tag.has_value());
        if (c.tag) {
            EXPECT_EQ(profile.diagnostic_tag->as_str(), *c.tag);
        }
    }
}

TEST(GameAudioComponent, TheFirstMusicKeyPressedInItsOrderIsTheCommand) {
    using drav_player_input::DravAction;
    using Kind = drav_game_product::music::GameMusicCommand::Kind;
    struct Case {
        const char* name;
        std::initializer_list<DravAction> pressed;
        std::initializer_list<DravAction> held;
        std::optional<Kind> command;
    };
    // The two priority rows name the losing key first. The snapshot stores flags by action, so the
    // order of this list does not reach the function and the winner comes from its own fixed
    // order.
    const Case cases[] = {
        {"nothing", {}, {}, std::nullopt},
        {"next", {DravAction::MusicNext}, {}, Kind::Next},
        {"now playing", {DravAction::MusicNowPlaying}, {}, Kind::NowPlaying},
        {"replay before now playing",
         {DravAction::MusicNowPlaying, DravAction::MusicReplay},
         {},
         Kind::Replay},
        {"previous before next",
         {DravAction::MusicNext, DravAction::MusicPrevious},
         {},
         Kind::Previous},
        {"held from an earlier frame", {}, {DravAction::MusicNext}, std::nullopt},
        {"another key", {DravAction::ToggleRecording}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drav_player_input::ActionSnapshot actions;
        for (const auto action : c.pressed) {
            // A key that goes down is both pressed and held in that frame. Setting held alone, as
            // the next loop does, stands for a key still down from an earlier frame, which must
            // not repeat its command.
            actions[action].pressed = true;
            actions[action].held = true;
        }
        for (const auto action : c.held)
            actions[action].held = true;
        EXPECT_EQ(drav_game_product::music_key_command(actions), c.command);
    }
}

TEST(GameAudioComponent, TheCueStatisticsBeginOnTheRelay) {
    for (const bool application : {false, true}) {
        SCOPED_TRACE(application ? "with the stress run" : "relay only");
        // A new relay and component per pass, so the switches turned on in the first pass cannot
        // satisfy the checks of the second.
        drav_game_product::RenderedPresentationRelay relay;
        GameAudioComponent audio(false);
        EXPECT_FALSE(audio.cue_statistics());
        EXPECT_FALSE(relay.doppler_diagnostics());
        audio.begin_cue_statistics(relay, application);
        EXPECT_TRUE(audio.cue_statistics());
        // The flag is merely reported back. The Doppler diagnostics and the cue evidence on the
        // relay come on with either value.
        EXPECT_EQ(audio.application_cue_statistics(), application);
        EXPECT_TRUE(relay.doppler_diagnostics());
        EXPECT_TRUE(relay.game_audio().evidence_on());
    }
}

}  // namespace

}  // namespace game_audio_component_test
