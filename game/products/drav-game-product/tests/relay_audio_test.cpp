// The relay's audio half and the cue director: facts, owner damage, warnings, ship loops, cue
// slots, settings; and the world half's prediction steps and sampled world.

#include "arena_data/tables.h"
#include "drav_game_product/game_audio.h"
#include "relay_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace relay_fixture;
using drav_game_product::AudioFact;
using drav_game_product::RelayConfigurationOutcome;
using drav_game_product::RenderedPresentationRelay;
namespace game_audio = drav_game_product::game_audio;

constexpr float kFrame = 1.0f / 60.0f;

const drav_audio::AudioSource* source(const RenderedPresentationRelay& relay, std::uint64_t id) {
    for (const auto& s : relay.audio_frame().sources())
        if (s.id == id) return &s;
    return nullptr;
}

struct Hosted {
    RenderedPresentationRelay relay;
    Writer writer;
    double time = 10.0;
    Hosted() {
        EXPECT_EQ(relay.accept_configuration(encoded(config({.sequence = 5}))),
                  RelayConfigurationOutcome::NewEpoch);
    }
    void world(std::span<const ReplicatedShip> ships, std::uint64_t tick) {
        ASSERT_TRUE(relay.accept_replication(writer.world(frame_of(tick, ships))).has_value());
    }
    void sample(float dt = kFrame, bool predict = false) {
        time += dt;
        ASSERT_TRUE(relay.sample_world(nullptr, time, dt, false, predict).has_value());
    }
};

// ---- Facts.

TEST(RelayAudioFacts, AFlyByPlaysFromEighteenUnitsPerSecond) {
    struct Row {
        float speed;
        std::optional<float> gain;
    };
    const Row rows[] = {
        {18.0f, 0.1f}, {59.0f, 0.19f}, {100.0f, 0.28f}, {400.0f, 0.28f}, {17.9f, std::nullopt}};
    for (const auto& row : rows) {
        RenderedPresentationRelay relay;
        ASSERT_TRUE(relay.sample_world(nullptr, 4.0, kFrame, false, false).has_value());
        AudioFact fact;
        fact.kind = 4;
        fact.slot = 5;
        fact.flags = 1;
        fact.position = {1.0f, 2.0f, 3.0f};
        fact.velocity = {0.0f, 0.0f, row.speed};
        ASSERT_TRUE(relay.submit_audio_fact(fact));
        const auto& slot = relay.game_audio().semantic_slot(4);
        if (!row.gain) {
            EXPECT_TRUE(slot.empty()) << row.speed;
            continue;
        }
        EXPECT_EQ(slot.asset, game_audio::kSonicBoom);
        EXPECT_FLOAT_EQ(slot.gain, *row.gain) << row.speed;
        EXPECT_FLOAT_EQ(slot.pitch, 1.35f);
        EXPECT_DOUBLE_EQ(slot.expiry, 4.75);
        EXPECT_EQ(slot.position, fact.position);
    }
}

TEST(RelayAudioFacts, AKindAboveSevenOrANonFiniteValueIsRefusedUnchanged) {
    RenderedPresentationRelay relay;
    AudioFact fact;
    fact.kind = 4;
    fact.slot = 1;
    fact.velocity = {0.0f, 0.0f, 50.0f};
    AudioFact eight = fact;
    eight.kind = 8;
    AudioFact nan = fact;
    nan.values[2] = std::numeric_limits<float>::quiet_NaN();
    AudioFact infinite = fact;
    infinite.position[1] = std::numeric_limits<float>::infinity();
    for (const auto& refused : {eight, nan, infinite}) {
        EXPECT_FALSE(relay.submit_audio_fact(refused));
        EXPECT_TRUE(relay.game_audio().semantic_slot(0).empty());
    }
    EXPECT_TRUE(relay.submit_audio_fact(fact));
    EXPECT_FALSE(relay.game_audio().semantic_slot(0).empty());
}

// ---- Owner damage.

TEST(RelayAudioDamage, AnArmourDropOfFiveHundredGivesHalfStrength) {
    Hosted h;
    const std::array first{ship_with(3, [](auto& f) { f.armor = 900; })};
    h.world(first, 100);
    h.sample();
    const std::array second{ship_with(3, [](auto& f) { f.armor = 400; })};
    h.world(second, 101);
    h.sample();
    const auto& slot = h.relay.game_audio().semantic_slot(3);
    ASSERT_FALSE(slot.empty());
    EXPECT_EQ(slot.asset, game_audio::kSonicBoom);
    EXPECT_FLOAT_EQ(slot.gain, 0.63f);
    EXPECT_FLOAT_EQ(slot.pitch, 0.75f);
    // At the record's position in centimetres, without a listener fact.
    const auto expected = game_audio::support::centimetres(second[0].fields().position[0],
                                                           second[0].fields().position[1],
                                                           second[0].fields().position[2]);
    EXPECT_EQ(slot.position, expected);
}

TEST(RelayAudioDamage, ADropAnnouncedByTheSuppressionMarkerPlaysNothing) {
    Hosted h;
    const std::array first{ship_with(3, [](auto& f) { f.armor = 900; })};
    h.world(first, 100);
    h.sample();
    const std::array second{ship_with(3, [](auto& f) {
        f.armor = 400;
        f.shield = 0;
    })};
    h.relay.set_damage_suppression(0.0f, 400.0f);
    h.world(second, 101);
    h.sample();
    EXPECT_TRUE(h.relay.game_audio().semantic_slot(3).empty());
}

// ---- Warnings and loops.

TEST(RelayAudioWarnings, AnApproachingHostileRocketStartsTheMissileWarning) {
    for (const bool approaching : {true, false}) {
        Hosted h;
        const std::array ships{ship_with(3, [](auto& f) { f.velocity = {0, 0, 0}; })};
        h.world(ships, 100);
        h.sample();
        const auto* owner = &h.relay.sampled_world()->ships()[0];
        const std::int32_t x = static_cast<std::int32_t>(std::lround(owner->position[0] * 100.0f));
        const std::int32_t y = static_cast<std::int32_t>(std::lround(owner->position[1] * 100.0f));
        const std::int32_t z = static_cast<std::int32_t>(std::lround(owner->position[2] * 100.0f));
        const auto rocket = need(ReplicatedProjectile::try_new(
            1000, {x + 10000, y, z}, {approaching ? -5000 : 5000, 0, 0}, 0,
            ReplicatedProjectileKind::KineticRocket, ReplicatedTeam::B, std::nullopt));
        const std::array list{rocket};
        ASSERT_TRUE(h.relay.accept_replication(h.writer.projectiles(100, list)).has_value());
        h.sample();
        const auto* warning = source(h.relay, 4);
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->playing, approaching);
        EXPECT_EQ(warning->asset.as_str(), game_audio::kWarningMissile);
        EXPECT_TRUE(warning->listener_relative);
        EXPECT_FLOAT_EQ(warning->gain, 0.85f);
    }
}

TEST(RelayAudioLoops, EnginePitchFollowsSpeed) {
    struct Row {
        std::int32_t velocity_cm;
        float pitch;
    };
    for (const auto& row :
         {Row{0, 0.82f}, Row{14000, 1.02f}, Row{29400, 1.24f}, Row{60000, 1.24f}}) {
        Hosted h;
        const std::array ships{ship_with(7, [&](auto& f) {
            f.velocity = {row.velocity_cm, 0, 0};
        })};
        h.world(ships, 100);
        h.sample();
        const auto* engine = source(h.relay, 107);
        ASSERT_NE(engine, nullptr) << row.velocity_cm;
        EXPECT_NEAR(engine->pitch, row.pitch, 1e-6f) << row.velocity_cm;
        EXPECT_FLOAT_EQ(engine->gain, 0.28f);
        ASSERT_TRUE(engine->attenuation.has_value());
        EXPECT_EQ(*engine->attenuation, (drav_audio::AudioAttenuation{48.0f, 300.0f, 1.0f}));
        EXPECT_EQ(source(h.relay, 147) != nullptr, row.velocity_cm > 500) << "lateral thrust";
    }
}

// ---- The cue director.

TEST(GameAudioCues, The65thLiveOneShotTakesTheEvictionSlot) {
    game_audio::GameAudio audio;
    for (int i = 0; i < 64; ++i)
        audio.enqueue(game_audio::kRocketLaunch, 10.0, {}, 1.0f, 1.0f);
    audio.drain_pending(1.0);
    EXPECT_EQ(audio.eviction_index(), 0u);
    audio.enqueue(game_audio::kExplosionShip, 10.0, {1, 2, 3}, 1.0f, 1.0f);
    audio.drain_pending(1.0);
    EXPECT_EQ(audio.live_slot(0).asset, game_audio::kExplosionShip);
    EXPECT_EQ(audio.eviction_index(), 1u);
    // A slot whose expiry equals the clock is free again.
    audio.enqueue(game_audio::kPlasmaBolt, 1.0, {}, 1.0f, 1.0f);
    audio.drain_pending(11.0);
    EXPECT_EQ(audio.live_slot(0).asset, game_audio::kPlasmaBolt);
    EXPECT_EQ(audio.eviction_index(), 1u);
}

TEST(GameAudioCues, A65thQueuedCueDropsTheOldestAndTheSequenceStillRises) {
    game_audio::GameAudio audio;
    for (int i = 0; i < 65; ++i)
        audio.enqueue(game_audio::kPlasmaBolt, 1.0, {static_cast<float>(i), 0, 0}, 1.0f, 1.0f);
    EXPECT_EQ(audio.pending_count(), 64u);
    EXPECT_EQ(audio.pending(0).position[0], 1.0f);
    EXPECT_EQ(audio.pending(0).sequence, 2u);
    EXPECT_EQ(audio.cue_sequence(), 65u);
}

TEST(GameAudioCues, ExplosionsCarryTheWiderAttenuation) {
    struct Row {
        std::string_view asset;
        drav_audio::AudioAttenuation attenuation;
    };
    const Row rows[] = {{game_audio::kExplosionShip, {60.0f, 1200.0f, 1.0f}},
                        {game_audio::kExplosionHeavy, {60.0f, 1200.0f, 1.0f}},
                        {game_audio::kExplosionImpact, {60.0f, 1200.0f, 1.0f}},
                        {game_audio::kRocketLaunch, {48.0f, 300.0f, 1.0f}},
                        {game_audio::kBeamTail, {48.0f, 300.0f, 1.0f}}};
    game_audio::GameAudio audio;
    for (const auto& row : rows)
        audio.enqueue(row.asset, 5.0, {}, 0.5f, 1.0f);
    audio.drain_pending(0.0);
    ASSERT_TRUE(audio.publish_live_slots(1.0).has_value());
    const auto sources = audio.frame().sources();
    ASSERT_EQ(sources.size(), std::size(rows));
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        EXPECT_EQ(sources[k].id, 1000u + k);
        EXPECT_EQ(sources[k].asset.as_str(), rows[k].asset);
        EXPECT_EQ(*sources[k].attenuation, rows[k].attenuation) << rows[k].asset;
        EXPECT_FALSE(sources[k].looping);
    }
}

TEST(GameAudioCues, EmptySemanticSlotsStayInTheFrameStopped) {
    game_audio::GameAudio audio;
    audio.write_semantic(26, game_audio::kExplosionHeavy, 5.0, {1, 1, 1}, 1.0f, 1.0f);
    ASSERT_TRUE(audio.publish_semantic_one_shots(1.0).has_value());
    const auto sources = audio.frame().sources();
    ASSERT_EQ(sources.size(), 27u);
    EXPECT_FALSE(sources[0].playing);
    EXPECT_EQ(sources[24].asset.as_str(), game_audio::kPlasmaBolt);
    EXPECT_FALSE(sources[0].attenuation.has_value());
    EXPECT_TRUE(sources[26].playing);
    EXPECT_EQ(*sources[26].attenuation, (drav_audio::AudioAttenuation{60.0f, 1200.0f, 1.0f}));
    audio.rebase_match_scene();
    EXPECT_EQ(audio.frame().size(), 0u);
    EXPECT_TRUE(audio.semantic_slot(26).empty());
}

TEST(GameAudioCues, EveryRelaySoundIsAValidLocator) {
    for (const auto asset : game_audio::kRelaySounds) {
        EXPECT_TRUE(drav_audio::AudioAssetLocator::try_new(asset).has_value()) << asset;
        EXPECT_TRUE(asset.starts_with("sounds/")) << asset;
    }
}

TEST(GameAudioHum, TheHumRampsTowardItsTargetAndFades) {
    game_audio::GameAudio audio;
    // No node: stays silent.
    audio.update_power_node(nullptr, std::nullopt, 240.0f, 0.75f, 1.0f, 0.1f);
    EXPECT_FALSE(audio.hum().active);
    arena_data::PreparedArenaData arena;
    arena.tile_size = 30;
    arena.sockets.resize(2);
    arena.sockets[1].world_x = 100;
    arena.sockets[1].world_z = 200;
    audio.update_power_node(&arena, 1u, 240.0f, 0.75f, 1.0f, 0.1f);
    EXPECT_TRUE(audio.hum().active);
    EXPECT_FLOAT_EQ(audio.hum().level, 0.15f);
    EXPECT_EQ(audio.hum().node, 2u);
    EXPECT_FLOAT_EQ(audio.hum().position[1], 0.155f * 30.0f + 0.4f * (2.0f / 3.0f) * 30.0f);
    for (int i = 0; i < 10; ++i)
        audio.update_power_node(&arena, 1u, 240.0f, 0.75f, 1.0f, 0.1f);
    EXPECT_FLOAT_EQ(audio.hum().level, 0.75f);
    for (int i = 0; i < 6; ++i)
        audio.update_power_node(&arena, std::nullopt, 0, 0, 1, 0.1f);
    EXPECT_FALSE(audio.hum().active);
    EXPECT_EQ(audio.hum().level, 0.0f);
}

// ---- Settings.

TEST(RelayAudioSettings, LevelsPlayModesAndMalformedFields) {
    struct Row {
        std::string_view line;
        float effects;
        std::uint8_t doppler;
        float music;
        drav_game_product::MusicPlayMode mode;
        bool notices;
    };
    using drav_game_product::MusicPlayMode;
    const Row rows[] = {
        {"f=+50|di=0", 0.5f, 0, 0.75f, MusicPlayMode::Adaptive, true},
        {"m=101|pm=Shuffle|f", 1.0f, 65, 0.75f, MusicPlayMode::Adaptive, true},
        {"m=40|pm=album|np=0|di=100", 1.0f, 100, 0.4f, MusicPlayMode::Album, false},
        {"f=-1|di=abc|m=+0|np=yes", 1.0f, 65, 0.0f, MusicPlayMode::Adaptive, true},
        {"", 1.0f, 65, 0.75f, MusicPlayMode::Adaptive, true},
    };
    for (const auto& row : rows) {
        RenderedPresentationRelay relay;
        relay.accept_audio_settings("f=20|m=10|pm=off|np=0");
        relay.accept_audio_settings(row.line);
        EXPECT_FLOAT_EQ(relay.effects_level(), row.effects) << row.line;
        EXPECT_EQ(relay.doppler_intensity(), row.doppler) << row.line;
        EXPECT_FLOAT_EQ(relay.music().settings().level, row.music) << row.line;
        EXPECT_EQ(relay.music().settings().mode, row.mode) << row.line;
        EXPECT_EQ(relay.music().settings().notices, row.notices) << row.line;
        EXPECT_FLOAT_EQ(relay.game_audio().effects_gain(), row.effects) << row.line;
    }
}

TEST(RelayMusic, CommandsWhileTheMusicIsOn) {
    using drav_game_product::music::GameMusicCommand;
    using drav_game_product::music::MusicSituation;
    RenderedPresentationRelay relay;
    const auto command = [](GameMusicCommand::Kind kind) {
        return GameMusicCommand{kind, {}, MusicSituation::Title};
    };
    relay.submit_music_command(command(GameMusicCommand::Kind::Next));
    relay.submit_music_command(GameMusicCommand::situation_change(MusicSituation::Combat));
    EXPECT_EQ(relay.music_situation(), MusicSituation::Combat);
    relay.submit_music_command(command(GameMusicCommand::Kind::Stop));
    relay.submit_music_command(command(GameMusicCommand::Kind::Previous));
    ASSERT_EQ(relay.music().commands().size(), 1u);
    EXPECT_EQ(relay.music().commands()[0].kind, GameMusicCommand::Kind::Next);
    ASSERT_FALSE(relay.music().situations().empty());
    EXPECT_EQ(relay.music().situations().back(), MusicSituation::Combat);
    EXPECT_FALSE(relay.music_now_playing().has_value());
}

// ---- World half.

struct Joined : Hosted {
    std::uint64_t tick = 100;
    std::uint64_t ack = 10;
    void frame() {
        const std::array ships{samples::with_owner_checkpoint(samples::typical_ship(3), ack)};
        world(ships, tick);
        ++tick;
        ++ack;
    }
};

TEST(RelayPrediction, FixedStepsAndTheLogTimer) {
    struct Row {
        float dt;
        std::uint8_t steps;
        float timer;
    };
    for (const auto& row :
         {Row{0.5f, 6, 0.25f}, Row{1.0f / 60.0f, 1, 1.0f / 60.0f}, Row{0.05f, 3, 0.05f}}) {
        Joined j;
        j.frame();
        j.sample(kFrame, true);  // announces the owner presentation
        ASSERT_TRUE(j.relay.prediction().markers.announced);
        const float before = j.relay.interpolation_log().timer;
        j.frame();
        j.relay.set_local_command(11, {});
        j.sample(row.dt, true);
        ASSERT_TRUE(j.relay.prediction().flight.has_value()) << row.dt;
        EXPECT_EQ(j.relay.prediction().steps, row.steps) << row.dt;
        EXPECT_FLOAT_EQ(j.relay.interpolation_log().timer - before, row.timer) << row.dt;
    }
}

TEST(RelayPrediction, ANonFiniteDeltaNeverEntersTheState) {
    Joined j;
    j.frame();
    j.sample(kFrame, true);
    j.frame();
    j.relay.set_local_command(11, {});
    j.sample(kFrame, true);
    ASSERT_TRUE(j.relay.prediction().flight.has_value());
    const auto before = *j.relay.prediction().flight;
    const float timer = j.relay.interpolation_log().timer;
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f}) {
        j.relay.set_local_command(12, {});
        ASSERT_TRUE(j.relay.sample_world(nullptr, 20.0, bad, false, true).has_value());
        EXPECT_EQ(*j.relay.prediction().flight, before);
        EXPECT_EQ(j.relay.prediction().steps, 0u);
        EXPECT_TRUE(std::isfinite(j.relay.interpolation_log().timer));
    }
    EXPECT_EQ(j.relay.interpolation_log().timer, timer);
}

TEST(RelayPrediction, AnUnchangedCheckpointForMoreThanPointThreeSecondsDropsThePrediction) {
    Joined j;
    j.frame();
    j.sample(kFrame, true);
    j.frame();
    j.relay.set_local_command(11, {});
    j.sample(0.1f, true);
    ASSERT_TRUE(j.relay.prediction().flight.has_value());
    // The same world frame stays the latest: the checkpoint does not move.
    j.sample(0.1f, true);
    j.sample(0.1f, true);
    j.sample(0.1f, true);
    EXPECT_TRUE(j.relay.prediction().flight.has_value()) << "0.3 s is still inside the watch";
    j.sample(0.01f, true);
    EXPECT_FALSE(j.relay.prediction().flight.has_value());
}

TEST(RelayPrediction, ANewAssignedPlayerRestartsAndAnnouncesAgain) {
    Joined j;
    j.frame();
    j.sample(kFrame, true);
    const auto first = j.relay.take_owner_announcement();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->first, 10u);
    EXPECT_EQ(first->second.value, 3);
    EXPECT_FALSE(j.relay.take_owner_announcement().has_value());

    // Newer than the first configuration and within the window of the replication messages.
    ASSERT_EQ(j.relay.accept_configuration(encoded(config({.sequence = 60, .player = 2}))),
              RelayConfigurationOutcome::Stored);
    const std::array ships{samples::with_owner_checkpoint(samples::typical_ship(2), 40),
                           samples::typical_ship(3)};
    j.world(ships, 200);
    j.sample(kFrame, true);
    EXPECT_EQ(j.relay.prediction().player.value, 2);
    const auto second = j.relay.take_owner_announcement();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->first, 40u);
    EXPECT_EQ(second->second.value, 2);
}

TEST(RelaySampling, WithoutAnInterpolatedFrameThereIsNoSampledWorld) {
    Hosted h;
    h.sample();
    EXPECT_FALSE(h.relay.sampled_world().has_value());
    const std::array ships{samples::typical_ship(3), samples::typical_ship(4)};
    h.world(ships, 100);
    h.sample();
    ASSERT_TRUE(h.relay.sampled_world().has_value());
    EXPECT_EQ(h.relay.sampled_world()->count, 2u);
    EXPECT_TRUE(h.relay.received().world);
    EXPECT_TRUE(h.relay.received().local_player_known);
}

TEST(RelaySampling, ResetLeavesTheRelayAsBeforeAnyMatch) {
    Joined j;
    j.frame();
    j.relay.presentation_effects().push_back({});
    j.sample(kFrame, true);
    ASSERT_TRUE(j.relay.sampled_world().has_value());
    j.relay.reset();
    EXPECT_FALSE(j.relay.configuration().has_value());
    EXPECT_EQ(j.relay.replication_epoch(), 0u);
    EXPECT_EQ(j.relay.window().highest(), 0u);
    EXPECT_FALSE(j.relay.sampled_world().has_value());
    EXPECT_FALSE(j.relay.receiver().latest_world_frame().has_value());
    EXPECT_EQ(j.relay.interpolator().count(), 0u);
    EXPECT_FALSE(j.relay.prediction().flight.has_value());
    EXPECT_FALSE(j.relay.prediction().markers.announced);
    EXPECT_TRUE(j.relay.presentation_effects().empty());
    EXPECT_FALSE(j.relay.checkpoint().has_value());
    EXPECT_EQ(j.relay.interpolation_log().phase, 0xFF);
    EXPECT_EQ(j.relay.interpolation_log().timer, 0.0f);
    EXPECT_EQ(j.relay.music_situation(), drav_game_product::music::MusicSituation::Title);
    EXPECT_EQ(j.relay.audio_frame().size(), 0u);
}

TEST(RelayLaunches, AQueuedLaunchMovesByThePoseChangeAndEveryVisitedEntryIsMarked) {
    Hosted h;
    const std::array ships{ship_with(3, [](auto& f) {
        f.position = {1000, 0, 0};
        f.rotation = {32767, 0, 0, 0};
        f.velocity = {0, 0, 0};
    })};
    h.world(ships, 100);
    drav_game_product::world_presentation::QueuedPresentationEffect launch;
    launch.request.kind = drav_game_product::world_presentation::EffectRequestKind::PlasmaLaunch;
    launch.request.attached_to_owner = true;
    launch.request.owner_player = 3;
    launch.request.server_tick = 100;
    launch.request.position = {12.0f, 1.0f, 0.0f};  // 2 to the right of the ship
    launch.request.velocity = {0.0f, 0.0f, 5.0f};
    auto other = launch;
    other.request.owner_player = 4;
    h.relay.presentation_effects().push_back(launch);
    h.relay.presentation_effects().push_back(other);
    // The ship is now at (0, 0, 50), turned 90 degrees about y.
    const float half = std::sqrt(0.5f);
    h.relay.rebase_local_launches_between_poses(drav_gameplay::PlayerId{3}, {0.0f, 0.0f, 50.0f},
                                                {half, 0.0f, half, 0.0f});
    const auto& moved = h.relay.presentation_effects()[0];
    EXPECT_TRUE(moved.rebased);
    EXPECT_NEAR(moved.request.position[0], 0.0f, 1e-5f);
    EXPECT_NEAR(moved.request.position[1], 1.0f, 1e-5f);
    EXPECT_NEAR(moved.request.position[2], 48.0f, 1e-5f);
    EXPECT_NEAR(moved.request.velocity[0], 5.0f, 1e-5f);
    EXPECT_NEAR(moved.request.velocity[2], 0.0f, 1e-5f);
    const auto& untouched = h.relay.presentation_effects()[1];
    EXPECT_TRUE(untouched.rebased);
    EXPECT_EQ(untouched.request.position, other.request.position);
}

}  // namespace
