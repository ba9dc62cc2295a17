// The relay's audio half and the cue director: facts, owner damage, warnings, ship loops, cue
// slots, settings; and the world half's prediction steps and sampled world.

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_game_product/game_audio.h"
#include "drav_game_product/model_residency/audio.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_simulation/ship_flight.h"
#include "relay_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace relay_audio_test {

namespace {

using namespace relay_fixture;
using drav_game_product::AudioFact;
using drav_game_product::RelayConfigurationOutcome;
using drav_game_product::RenderedPresentationRelay;
namespace game_audio = drav_game_product::game_audio;

// One frame at 60 Hz, in seconds. The prediction tests rely on a sample of this length giving
// exactly one fixed flight step.
constexpr float kFrame = 1.0f / 60.0f;

// Linear search by source id. Null means the id is absent from the current frame, which differs
// from a source that is present with `playing` false; the warning test needs the second case, the
// lateral-thrust check the first. The pointer leads into the frame's own storage, so callers read
// it before they sample again.
const drav_audio::AudioSource* source(const RenderedPresentationRelay& relay, std::uint64_t id) {
    for (const auto& s : relay.audio_frame().sources())
        if (s.id == id) return &s;
    return nullptr;
}

// A relay that has already accepted its first configuration, with the packet writer and the clock
// that feed it. A test normally sends a frame with `world` and then calls `sample`, because cues,
// loops and prediction are checked after sampling and not on receipt.
struct Hosted {
    RenderedPresentationRelay relay;
    Writer writer;
    double time = 10.0;
    Hosted() {
        // The first configuration opens a new epoch. A later one has to carry a higher sequence,
        // as the player-change test does with 60.
        EXPECT_EQ(relay.accept_configuration(config({.sequence = 5})),
                  RelayConfigurationOutcome::NewEpoch);
    }
    // An ASSERT inside a void helper leaves only the helper, so after a failure here the calling
    // test still runs on and may report follow-up errors.
    void world(std::span<const ReplicatedShip> ships, std::uint64_t tick) {
        ASSERT_TRUE(relay.accept_replication(writer.world(frame_of(tick, ships))).has_value());
    }
    // The clock moves by `dt` before the call, so the absolute time and the delta given to the
    // relay agree. The arena is null, so these tests give the relay no sockets to take a power
    // node from.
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
    // Gain rises linearly from 0.1 at 18 units per second to 0.28 at 100 and stays there. At 59
    // the speed is 41/82 of the way, so the gain is 0.1 + 0.5 × 0.18 = 0.19. The 17.9 row sits
    // just under the threshold and must leave the slot empty.
    const Row rows[] = {
        {18.0f, 0.1f}, {59.0f, 0.19f}, {100.0f, 0.28f}, {400.0f, 0.28f}, {17.9f, std::nullopt}};
    for (const auto& row : rows) {
        RenderedPresentationRelay relay;
        // Sampling first sets the relay's clock to 4.0, from which the cue's expiry is counted:
        // 4.0 + 0.75 = 4.75.
        ASSERT_TRUE(relay.sample_world(nullptr, 4.0, kFrame, false, false).has_value());
        AudioFact fact;
        fact.kind = 4;
        // Slot numbers in a fact count from one, while `semantic_slot` counts from zero, so slot 5
        // is read back at index 4.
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
        // Pitch is the same for each audible row; speed changes the gain alone.
        EXPECT_FLOAT_EQ(slot.pitch, 1.35f);
        EXPECT_DOUBLE_EQ(slot.expiry, 4.75);
        EXPECT_EQ(slot.position, fact.position);
    }
}

// Each refused fact is a copy of one valid fact with a single value spoiled, so the refusal can
// only come from that value. Submitting the untouched fact at the end shows that the base was
// acceptable and that the refusals did not block the slot.
TEST(RelayAudioFacts, AKindAboveSevenOrANonFiniteValueIsRefusedUnchanged) {
    RenderedPresentationRelay relay;
    AudioFact fact;
    fact.kind = 4;
    fact.slot = 1;
    fact.velocity = {0.0f, 0.0f, 50.0f};
    AudioFact eight = fact;
    eight.kind = 8;
    AudioFact nan = fact;
    // A non-finite number is refused here even though the valid fact leaves `values` at its
    // defaults, so the check covers more than position and velocity.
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
    // The marker gives shield first and armour second, and it must equal what the next frame
    // brings: shield 0 and armour 400 here. It is set before that frame is sampled, since the cue
    // would otherwise be written at once.
    h.relay.set_damage_suppression(0.0f, 400.0f);
    h.world(second, 101);
    h.sample();
    EXPECT_TRUE(h.relay.game_audio().semantic_slot(3).empty());
}

// The combat-feel run's audio side: hull hits of the local ship count while the evidence is
// begun, a re-staging announced by the marker does not, and nothing is read before the begin.
TEST(RelayAudioDamage, TheCombatFeelEvidenceCountsHullCuesOfTheLocalShipOnly) {
    Hosted h;
    EXPECT_FALSE(h.relay.combat_feel_audio_evidence().has_value());
    h.relay.begin_combat_feel_audio_evidence();
    // Sends one frame with the given armour and samples it, so each call gives the relay one
    // armour value to compare with the one before.
    const auto armour = [&](std::uint16_t value, std::uint64_t tick) {
        const std::array ships{ship_with(3, [&](auto& f) { f.armor = value; })};
        h.world(ships, tick);
        h.sample();
    };
    // The first value has nothing to be compared with, so it becomes the baseline and makes no
    // cue.
    armour(1000, 100);
    armour(1000, 101);  // unchanged: no cue
    armour(760, 102);   // a hit
    // Announces shield 1000 and armour 140 for the staged frame below. The fall from 760 to 140 is
    // then not counted, yet 140 still becomes the value that the next frame is compared with.
    h.relay.set_damage_suppression(1000.0f, 140.0f);
    const std::array staged{ship_with(3, [](auto& f) {
        f.armor = 140;
        f.shield = 1000;
    })};
    h.world(staged, 103);
    h.sample();
    armour(0, 104);  // the lethal hit
    const auto evidence = h.relay.combat_feel_audio_evidence();
    ASSERT_TRUE(evidence.has_value());
    // Two falls count: 1000 to 760 and 140 to 0. The baseline, the repeated 1000 and the announced
    // 140 add nothing, which also shows that one marker covers one change and does not silence the
    // later hit.
    EXPECT_EQ(evidence->armor_audio_cues, 2u);
    EXPECT_EQ(evidence->voice_steals, 0u);
    EXPECT_EQ(evidence->pool_exhaustions, 0u);
    // A new begin starts from zero.
    h.relay.begin_combat_feel_audio_evidence();
    EXPECT_EQ(h.relay.combat_feel_audio_evidence()->armor_audio_cues, 0u);
}

// ---- Warnings and loops.

TEST(RelayAudioWarnings, AnApproachingHostileRocketStartsTheMissileWarning) {
    // The two runs differ only in the sign of the rocket's velocity, so direction alone decides
    // whether the warning plays.
    for (const bool approaching : {true, false}) {
        Hosted h;
        // With the owner at rest, the closing speed is the rocket's own speed.
        const std::array ships{ship_with(3, [](auto& f) { f.velocity = {0, 0, 0}; })};
        h.world(ships, 100);
        h.sample();
        const auto* owner = &h.relay.sampled_world()->ships()[0];
        // Sampled positions are in units and projectile positions in whole centimetres, hence the
        // factor 100. Rounding to the nearest keeps a float just below a whole centimetre from
        // being cut down to the one beneath it.
        const std::int32_t x = static_cast<std::int32_t>(std::lround(owner->position[0] * 100.0f));
        const std::int32_t y = static_cast<std::int32_t>(std::lround(owner->position[1] * 100.0f));
        const std::int32_t z = static_cast<std::int32_t>(std::lround(owner->position[2] * 100.0f));
        // The rocket is placed 10000 cm, or 100 units, along +x from the owner. A velocity of
        // −5000 cm/s on x brings it closer at 50 units per second, and +5000 takes it away.
        const auto rocket = need(ReplicatedProjectile::try_new(
            1000, {x + 10000, y, z}, {approaching ? -5000 : 5000, 0, 0}, 0,
            ReplicatedProjectileKind::KineticRocket, ReplicatedTeam::B, std::nullopt));
        const std::array list{rocket};
        ASSERT_TRUE(h.relay.accept_replication(h.writer.projectiles(100, list)).has_value());
        h.sample();
        const auto* warning = source(h.relay, 4);
        // The warning source has to be in the frame in both runs; silence is shown by `playing`
        // being false and not by the source being left out.
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->playing, approaching);
        EXPECT_EQ(warning->asset.as_str(), game_audio::kWarningMissile);
        EXPECT_TRUE(warning->listener_relative);
        EXPECT_FLOAT_EQ(warning->gain, 0.85f);
    }
}

// Pitch runs linearly from 0.82 at rest to 1.24 at 294 units per second and is held there. At
// 14000 cm/s, which is 140 units per second, it is 0.82 + 0.42 × 140/294 = 1.02. The 60000 row
// checks the upper limit.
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
        // Ship loops are numbered by player: player 7's engine is 100 + 7 and its lateral thrust
        // 140 + 7.
        const auto* engine = source(h.relay, 107);
        ASSERT_NE(engine, nullptr) << row.velocity_cm;
        EXPECT_NEAR(engine->pitch, row.pitch, 1e-6f) << row.velocity_cm;
        EXPECT_FLOAT_EQ(engine->gain, 0.28f);
        ASSERT_TRUE(engine->attenuation.has_value());
        EXPECT_EQ(*engine->attenuation, (drav_audio::AudioAttenuation{48.0f, 300.0f, 1.0f}));
        // Unlike the missile warning, this loop is left out of the frame altogether when it is not
        // needed. The limit of 500 cm/s is five units per second, so the row at rest has no such
        // source and the moving rows do.
        EXPECT_EQ(source(h.relay, 147) != nullptr, row.velocity_cm > 500) << "lateral thrust";
    }
}

// ---- Doppler voices.

// Rockets on the x axis approaching a listener at rest at the origin: distance in units, speed
// toward the listener in units per second.
struct Rocket {
    std::int32_t identity;
    float distance;
    float speed;
};

// Keeps one relay alive over several frames, because whether the voice holds its target depends on
// what it followed in the frame before.
struct DopplerScene {
    Hosted h;
    std::uint64_t tick = 100;
    std::uint64_t stamp = 0;

    // One frame with these rockets and a listener fact of a new stamp; the rocket voice's target
    // (the rocket's identity + 1, 0 for none).
    std::uint64_t frame(const std::vector<Rocket>& rockets, std::uint8_t flags = 1) {
        // Distances and speeds are turned into centimetres. The speed is negated because a rocket
        // on the positive x axis approaches the origin by moving toward smaller x.
        std::vector<ReplicatedProjectile> list;
        for (const Rocket& r : rockets) {
            list.push_back(need(ReplicatedProjectile::try_new(
                r.identity, {static_cast<std::int32_t>(std::lround(r.distance * 100.0f)), 0, 0},
                {static_cast<std::int32_t>(std::lround(-r.speed * 100.0f)), 0, 0}, 0,
                ReplicatedProjectileKind::KineticRocket, ReplicatedTeam::B, std::nullopt)));
        }
        // The tick is raised before use, so each list of projectiles is newer than the previous
        // one and replaces it.
        EXPECT_TRUE(h.relay.accept_replication(h.writer.projectiles(++tick, list)).has_value());
        // Kind 1 is the listener fact. Position and velocity keep their defaults, which is the
        // listener at rest at the origin that the rows assume.
        AudioFact listener;
        listener.kind = 1;
        listener.flags = flags;
        listener.stamp = ++stamp;
        EXPECT_TRUE(h.relay.submit_audio_fact(listener));
        h.sample();
        // Voice 1 is the one that follows rockets.
        return h.relay.game_audio().voices()[1].identity;
    }
};

// The rocket voice starts within 180 units on a rocket of at least 45 u/s, the one with the least
// d^2 / max(v^2, 1); keeps its target while it stays within 230 units; and takes none while the
// listener asks for no doppler.
TEST(RelayAudioDoppler, TheRocketVoiceTargetByItsStartKeepAndSpeedLimits) {
    struct Row {
        const char* name;
        std::vector<std::vector<Rocket>> frames;
        std::vector<std::uint64_t> targets;
        // The value 1 is an ordinary listener. The last row sends 3, which adds the bit that asks
        // for no doppler, and expects no target although its rocket would otherwise qualify.
        std::uint8_t flags = 1;
    };
    // In the fourth row the scores are 100²/50² = 4 and 150²/100² = 2.25, so the farther rocket
    // 1002 wins and the target is 1003. In the fifth, rocket 1000 is kept at 229 units although
    // 1002 scores far better; at 231 it is dropped and 1002 is taken in that same frame.
    const std::vector<Row> rows{
        {"within reach and fast enough", {{{1000, 179.0f, 45.0f}}}, {1001}},
        {"too slow", {{{1000, 100.0f, 44.0f}}}, {0}},
        {"too far to start", {{{1000, 181.0f, 100.0f}}}, {0}},
        {"the least d2 over v2, not the nearest",
         {{{1000, 100.0f, 50.0f}, {1002, 150.0f, 100.0f}}},
         {1003}},
        {"kept beyond the start distance while within 230 units, then lost",
         {{{1000, 100.0f, 50.0f}},
          {{1000, 229.0f, 50.0f}, {1002, 50.0f, 100.0f}},
          {{1000, 231.0f, 50.0f}, {1002, 50.0f, 100.0f}}},
         {1001, 1001, 1003}},
        {"no doppler", {{{1000, 100.0f, 50.0f}}}, {0}, 3},
    };
    for (const auto& row : rows) {
        // A fresh scene for each row, so a target kept from one row cannot decide the next.
        DopplerScene scene;
        for (std::size_t k = 0; k < row.frames.size(); ++k) {
            const std::uint64_t target = scene.frame(row.frames[k], row.flags);
            EXPECT_EQ(target, row.targets[k]) << row.name << " frame " << k;
        }
    }
}

// ---- The cue director.

TEST(GameAudioCues, The65thLiveOneShotTakesTheEvictionSlot) {
    game_audio::GameAudio audio;
    for (int i = 0; i < 64; ++i)
        audio.enqueue(game_audio::kRocketLaunch, 10.0, {}, 1.0f, 1.0f);
    // Draining here empties the queue into the live slots. The queue holds 64 cues as well, so
    // without this step the 65th would push out a queued cue and never test eviction. Drained at
    // 1.0 with a length of 10 s, the cues expire at 11.0.
    audio.drain_pending(1.0);
    EXPECT_EQ(audio.eviction_index(), 0u);
    audio.enqueue(game_audio::kExplosionShip, 10.0, {1, 2, 3}, 1.0f, 1.0f);
    audio.drain_pending(1.0);
    EXPECT_EQ(audio.live_slot(0).asset, game_audio::kExplosionShip);
    EXPECT_EQ(audio.eviction_index(), 1u);
    // A slot whose expiry equals the clock is free again.
    audio.enqueue(game_audio::kPlasmaBolt, 1.0, {}, 1.0f, 1.0f);
    // The clock is exactly the expiry of 11.0, so slot 0 counts as free. The new cue takes it
    // without an eviction, which is why the index stays at 1.
    audio.drain_pending(11.0);
    EXPECT_EQ(audio.live_slot(0).asset, game_audio::kPlasmaBolt);
    EXPECT_EQ(audio.eviction_index(), 1u);
}

// The x position marks the order of the cues. Cue 0, with sequence 1, is dropped, so the front of
// the queue is the one at x = 1 with sequence 2. The counter reaches 65 because dropping a cue
// does not give its number back.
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
    // Drained at 0.0 with a length of 5 s, the cues are still live when they are published at 1.0.
    audio.drain_pending(0.0);
    ASSERT_TRUE(audio.publish_live_slots(1.0).has_value());
    const auto sources = audio.frame().sources();
    ASSERT_EQ(sources.size(), std::size(rows));
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        // Live slots are published in slot order with ids from 1000 up, so row k can be checked
        // against source k.
        EXPECT_EQ(sources[k].id, 1000u + k);
        EXPECT_EQ(sources[k].asset.as_str(), rows[k].asset);
        EXPECT_EQ(*sources[k].attenuation, rows[k].attenuation) << rows[k].asset;
        EXPECT_FALSE(sources[k].looping);
    }
}

// Semantic slots are published as a full set, used or not, so a slot's place in the frame equals
// its number. An empty slot still names an asset, as slot 24 shows, but it is stopped and has no
// attenuation.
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
    // Rebasing empties both the published frame and the stored slots, so a cue from the old scene
    // cannot come back at the next publication.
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

// Ties the relay's sound list to the catalogue. A sound added to `kRelaySounds` without a
// catalogue entry fails here, with its name in the message.
TEST(GameAudioCues, EveryRelaySoundIsAnEntryOfTheCompiledAudioCatalogue) {
    std::vector<drav_residency::ResourceSpec> specs;
    const auto declared = drav_game_product::model_residency::AudioDemand::declare(
        specs, drav_game_product::model_residency::audio_catalogue(), false);
    ASSERT_TRUE(declared.has_value());
    for (const auto asset : game_audio::kRelaySounds)
        EXPECT_TRUE(declared->assets().contains(asset)) << asset;
    // The hostile hum's second voice plays the beam's sustain loop.
    EXPECT_NE(std::ranges::find(game_audio::kRelaySounds, "sounds/laser-beam-sustain-loop.wav"),
              game_audio::kRelaySounds.end());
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
    // Node 1 is given with a reach of 240 units, a target level of 0.75 and a step of 0.1 s. The
    // level moves by 0.15 in this step instead of jumping to the target.
    audio.update_power_node(&arena, 1u, 240.0f, 0.75f, 1.0f, 0.1f);
    EXPECT_TRUE(audio.hum().active);
    EXPECT_FLOAT_EQ(audio.hum().level, 0.15f);
    // The hum stores the socket index plus one, so socket 1 is shown as 2.
    EXPECT_EQ(audio.hum().node, 2u);
    // The height scales with the tile size: 0.155 × 30 = 4.65 plus 0.4 × 2/3 × 30 = 8 gives 12.65.
    EXPECT_FLOAT_EQ(audio.hum().position[1], 0.155f * 30.0f + 0.4f * (2.0f / 3.0f) * 30.0f);
    // Ten more steps of 0.15 would go well past the target, so this also checks that the level
    // stops at 0.75.
    for (int i = 0; i < 10; ++i)
        audio.update_power_node(&arena, 1u, 240.0f, 0.75f, 1.0f, 0.1f);
    EXPECT_FLOAT_EQ(audio.hum().level, 0.75f);
    // Losing the node fades the hum over several updates instead of cutting it. It turns inactive
    // once the level is down to exactly zero, which six steps of 0.1 s are enough to reach from
    // 0.75.
    for (int i = 0; i < 6; ++i)
        audio.update_power_node(&arena, std::nullopt, 0, 0, 1, 0.1f);
    EXPECT_FALSE(audio.hum().active);
    EXPECT_EQ(audio.hum().level, 0.0f);
}

// ---- The power-node drone of a live match.

// The owner (player 3, team B) alone at the origin of a playing match whose strategic state holds
// the given sockets, over an arena whose socket rows stand where the test puts them.
struct DroneMatch {
    RenderedPresentationRelay relay;
    std::uint64_t sequence = 100;
    std::uint64_t tick = 100;
    double time = 10.0;
    arena_data::PreparedArenaData data;

    // Lobby, strategic and world packets draw on this one counter, so each message has a higher
    // sequence than the one before, whatever its type. The first number handed out is 101, above
    // the configuration's 5.
    MessageSequence next() {
        sequence = sequence + 1;
        return *MessageSequence::try_new(static_cast<std::uint32_t>(sequence));
    }
    DroneMatch() {
        EXPECT_EQ(relay.accept_configuration(config({.sequence = 5})),
                  RelayConfigurationOutcome::NewEpoch);
        // Players 0 and 1 are on team A, 2 and 3 on team B. This is what makes player 3 the friend
        // of a node with owner 2.
        std::array<LobbySlot, 4> slots{};
        for (std::uint8_t i = 0; i < slots.size(); ++i) {
            slots[i].player_id = i;
            slots[i].team = i < 2 ? LobbyTeam::TeamA : LobbyTeam::TeamB;
            slots[i].display_name = need(LobbyDisplayName::try_new("PILOT"));
        }
        const auto lobby = need(LobbyState::try_new(
            slots, 0, need(ProtocolText<128>::try_new("arena")), LobbyIntermissionState::Autonomous,
            LobbyPhase::Playing, std::nullopt, false));
        const auto encoded_lobby = need(LobbyStateCodec::encode(lobby));
        EXPECT_TRUE(relay
                        .accept_replication(bytes(
                            need(LobbySnapshotChunkPacketCodec::encode(LobbySnapshotChunkPacket{
                                need(encoded_lobby.chunk(1, 100, 0)), samples::token(), next()}))))
                        .has_value());
        data.tile_size = 30;
        data.sockets.resize(32);
        for (std::size_t i = 0; i < data.sockets.size(); ++i) {
            data.sockets[i].index = static_cast<std::uint32_t>(i);
            data.sockets[i].world_x = 5000;  // far away unless a row moves it
        }
    }
    // Sends the sockets' strategic state, then plays `frames` quarter-second frames.
    void run(const std::vector<StrategicSocketState>& sockets, int frames) {
        // Only the sockets are replaced; the match, edges, ships and deployables come from the
        // sample state so that the whole still passes validation.
        const auto base = strategic_with(50);
        const auto state = need(StrategicState::try_new(base.match(), sockets, base.edges(),
                                                        base.ships(), base.deployables()));
        const auto encoded_state = need(StrategicStateCodec::encode(state));
        // The encoded state may span several chunks, and all of them are sent before the first
        // frame is sampled.
        for (std::uint8_t i = 0; i < encoded_state.chunk_count(); ++i) {
            ASSERT_TRUE(
                relay
                    .accept_replication(bytes(
                        need(StrategicSnapshotChunkPacketCodec::encode(StrategicSnapshotChunkPacket{
                            need(encoded_state.chunk(1, 50, i)), next(), 0, 0, samples::token()}))))
                    .has_value());
        }
        const drav_game_product::RelayArena arena{&data, {}};
        for (int frame = 0; frame < frames; ++frame) {
            // Positions are in centimetres, so the owner stands 12 units above the origin. Being
            // at rest, it keeps its distance to each node for the whole run.
            const std::array ships{ship_with(3, [](auto& f) {
                f.position = {0, 1200, 0};
                f.velocity = {0, 0, 0};
            })};
            const auto chunk = need(WorldFrameChunk::try_new(1, static_cast<std::int64_t>(++tick),
                                                             0, 1, std::span(ships)));
            ASSERT_TRUE(relay
                            .accept_replication(bytes(need(WorldFrameChunkPacketCodec::encode(
                                WorldFrameChunkPacket{chunk, next(), 0, 0, samples::token()}))))
                            .has_value());
            time += 0.25;
            ASSERT_TRUE(relay.sample_world(&arena, time, 0.25f, false, false).has_value());
        }
    }
};

// A finished, powered relay of team B (the owner's).
StrategicSocketState friendly_node() {
    StrategicSocketState s;
    s.owner = 2;
    s.structure = 1;
    s.construction = 1000;
    s.health = 2500;
    s.powered = true;
    return s;
}

TEST(RelayAudioDrone, TheNearestFriendlyNodeWithinReachDrivesTheHum) {
    struct Node {
        std::size_t socket;
        std::int32_t x;
        std::int32_t z;
        // Applied to a friendly node after it is placed; null leaves the node as it is. A plain
        // function pointer is enough because the lambdas below capture nothing.
        void (*change)(StrategicSocketState&) = nullptr;
        arena_data::ArenaSocketKind kind = arena_data::ArenaSocketKind::Relay;
    };
    struct Row {
        const char* name;
        std::vector<Node> nodes;
        std::optional<std::size_t> driving;  // the socket the hum plays at
        float level = 0.0f;                  // the level the hum settles at
    };
    const auto enemy = [](StrategicSocketState& s) { s.owner = 1; };
    const auto unfinished = [](StrategicSocketState& s) { s.construction = 999; };
    const auto unpowered = [](StrategicSocketState& s) { s.powered = false; };
    const auto wrecked = [](StrategicSocketState& s) { s.health = 0; };
    const auto empty = [](StrategicSocketState& s) { s.structure = 0; };
    // The level is 0.75 × (1 − (3 − 2t)t²) with t = (distance − 36) / 204, so it is full up to 36
    // units and reaches zero at 240. At 138, t is 0.5 and the level is 0.375. At 50, t is about
    // 0.0686, which gives 0.739888.
    const std::vector<Row> rows{
        {"a node at 36 plays at full strength", {{4, 36, 0}}, 4, 0.75f},
        {"a node at 138 plays at half strength", {{4, 0, -138}}, 4, 0.375f},
        // t = (239 − 36) / 204: (1 − (3 − 2t)t²) × 0.75.
        {"a node at 239 is within reach",
         {{6, 239, 0}},
         6,
         (1.0f - (3.0f - 2.0f * (203.0f / 204.0f)) * (203.0f / 204.0f) * (203.0f / 204.0f)) *
             0.75f},
        {"a squared distance of 57600 is out of reach", {{4, 240, 0}}, std::nullopt},
        // At 50: t = 14 / 204; at 100: t = 64 / 204.
        {"the nearer of two nodes", {{2, 200, 0}, {9, 0, 50}}, 9, 0.739888f},
        {"a tie goes to the lower socket", {{7, 100, 0}, {3, 0, 100}}, 3, 0.574863f},
        {"a node of the other team is not the owner's", {{4, 36, 0, enemy}}, std::nullopt},
        {"an unfinished node is silent", {{4, 36, 0, unfinished}}, std::nullopt},
        {"an unpowered node is silent", {{4, 36, 0, unpowered}}, std::nullopt},
        {"a node without health is silent", {{4, 36, 0, wrecked}}, std::nullopt},
        {"a socket without a structure is silent", {{4, 36, 0, empty}}, std::nullopt},
        {"a hangar root is no node",
         {{4, 36, 0, nullptr, arena_data::ArenaSocketKind::HangarRoot}},
         std::nullopt},
        {"a silent nearer node leaves the hum to a farther one",
         {{2, 36, 0, unpowered}, {5, 0, 138}},
         5,
         0.375f},
    };
    // A new match for each row, so the hum starts silent and no level or node carries over.
    for (const auto& row : rows) {
        DroneMatch m;
        std::vector<StrategicSocketState> sockets(32);
        for (const auto& node : row.nodes) {
            m.data.sockets[node.socket].world_x = node.x;
            m.data.sockets[node.socket].world_z = node.z;
            m.data.sockets[node.socket].kind = node.kind;
            sockets[node.socket] = friendly_node();
            if (node.change) node.change(sockets[node.socket]);
        }
        // Six frames of 0.25 s are 1.5 s, long enough for the ramp to settle on the expected
        // level.
        m.run(sockets, 6);
        const auto& hum = m.relay.game_audio().hum();
        const auto* source400 = source(m.relay, 400);
        // Source 400 belongs to the hum and is in the frame even when nothing drives it, so a
        // silent row checks `playing` as well.
        ASSERT_NE(source400, nullptr) << row.name;
        if (!row.driving) {
            EXPECT_FALSE(hum.active) << row.name;
            EXPECT_EQ(hum.level, 0.0f) << row.name;
            EXPECT_FALSE(source400->playing) << row.name;
            continue;
        }
        EXPECT_TRUE(hum.active) << row.name;
        // One more than the socket index, as in the hum test above.
        EXPECT_EQ(hum.node, *row.driving + 1) << row.name;
        EXPECT_EQ(hum.maximum_distance, 240.0f) << row.name;
        EXPECT_NEAR(hum.level, row.level, 2e-4f) << row.name;
        EXPECT_EQ(hum.position[0], static_cast<float>(m.data.sockets[*row.driving].world_x))
            << row.name;
        EXPECT_TRUE(source400->playing) << row.name;
        // The gain equals the hum's own level because no settings were sent and the effects level
        // stands at 1.
        EXPECT_NEAR(source400->gain, row.level, 2e-4f) << row.name;
        EXPECT_EQ(source400->asset.as_str(), game_audio::kPowerNodeHum) << row.name;
    }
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
    // A field that is absent, out of range or unreadable gives its default: effects 1.0, doppler
    // 65, music 0.75, adaptive mode, notices on. A leading plus is accepted, so `f=+50` is 0.5 and
    // `m=+0` is 0, while `m=101` and `f=-1` fall back. Here `pm=Shuffle` leaves the mode adaptive.
    const Row rows[] = {
        {"f=+50|di=0", 0.5f, 0, 0.75f, MusicPlayMode::Adaptive, true},
        {"m=101|pm=Shuffle|f", 1.0f, 65, 0.75f, MusicPlayMode::Adaptive, true},
        {"m=40|pm=album|np=0|di=100", 1.0f, 100, 0.4f, MusicPlayMode::Album, false},
        {"f=-1|di=abc|m=+0|np=yes", 1.0f, 65, 0.0f, MusicPlayMode::Adaptive, true},
        {"", 1.0f, 65, 0.75f, MusicPlayMode::Adaptive, true},
    };
    for (const auto& row : rows) {
        RenderedPresentationRelay relay;
        // Puts values other than the defaults in place first. The expected results show that the
        // second line replaces the whole set: the empty line returns to the defaults and keeps
        // nothing of `f=20`, `m=10`, `pm=off` or `np=0`.
        relay.accept_audio_settings("f=20|m=10|pm=off|np=0");
        relay.accept_audio_settings(row.line);
        EXPECT_FLOAT_EQ(relay.effects_level(), row.effects) << row.line;
        EXPECT_EQ(relay.doppler_intensity(), row.doppler) << row.line;
        EXPECT_FLOAT_EQ(relay.music().settings().level, row.music) << row.line;
        EXPECT_EQ(relay.music().settings().mode, row.mode) << row.line;
        EXPECT_EQ(relay.music().settings().notices, row.notices) << row.line;
        // The level must also reach the cue director, not just the relay's own getter.
        EXPECT_FLOAT_EQ(relay.game_audio().effects_gain(), row.effects) << row.line;
    }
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

// Prediction runs in steps of 1/60 s, so 0.05 s gives three. A long frame is limited twice and
// separately: 0.5 s would be thirty steps but only six are taken, while the log timer advances by
// 0.25 s.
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
        // Read after the announcing sample, which may itself have moved the timer, so that only
        // the tested delta is measured.
        const float before = j.relay.interpolation_log().timer;
        j.frame();
        j.relay.set_local_command(11, {});
        j.sample(row.dt, true);
        ASSERT_TRUE(j.relay.prediction().flight.has_value()) << row.dt;
        EXPECT_EQ(j.relay.prediction().steps, row.steps) << row.dt;
        EXPECT_FLOAT_EQ(j.relay.interpolation_log().timer - before, row.timer) << row.dt;
    }
}

// A bad delta must leave the flight, the step count and the log timer untouched while the sample
// itself still succeeds. One NaN added to a running total would stay in it for good, hence the
// exact comparisons with the values from before the loop.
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
        // A fresh command is waiting each time, so zero steps come from the bad delta and not from
        // having no input.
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
    // The announcement pairs the acknowledged input with the player. Taking it removes it, so the
    // second take returns nothing until prediction starts again for another player.
    const auto first = j.relay.take_owner_announcement();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->first, 10u);
    EXPECT_EQ(first->second.value, 3);
    EXPECT_FALSE(j.relay.take_owner_announcement().has_value());

    // Newer than the first configuration and within the window of the replication messages.
    ASSERT_EQ(j.relay.accept_configuration(config({.sequence = 60, .player = 2})),
              RelayConfigurationOutcome::Stored);
    // Ship 2 now carries the owner checkpoint and ship 3 is an ordinary ship. The acknowledgement
    // of 40 shows that the second announcement is read from the new owner's data.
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

// The owner's ship turned to `degrees` about y, quantized as the server sends it.
QuantizedRotation yaw_rotation(float degrees) {
    const double half = double(degrees) * 3.14159265358979323846 / 360.0;
    return {static_cast<std::int32_t>(std::lround(std::cos(half) * 32767.0)), 0,
            static_cast<std::int32_t>(std::lround(std::sin(half) * 32767.0)), 0};
}

// Returns the heading as the client decodes it. Rounding in the quantized rotation can shift it
// slightly from the requested degrees, so the tests compare with this value and not with the
// input, which lets them ask for exact equality.
float replicated_heading(const ReplicatedShip& ship) {
    const auto& f = ship.fields();
    return drav_client_network::PredictedShipMotion::from_quantized(f.position, f.rotation,
                                                                    f.velocity)
        .heading;
}

// A joined client whose owner checkpoint moves every frame but stays below the first predicted
// input (inputs count from 1000): the server has not reached it yet, so no reconciliation pulls
// the prediction.
struct Turning : Hosted {
    std::uint64_t tick = 100;
    // Even the 601 frames of the longest test only bring this to 610 as the last value sent, so it
    // stays below the first predicted input, 1000.
    std::uint64_t ack = 10;
    ReplicatedShip owner(float heading) const {
        return ship_with(3, [&](auto& f) {
            f.rotation = yaw_rotation(heading);
            f.velocity = {0, 0, 0};
            f.owner_acknowledgement = ack;
            // Built from the fields just set, so it has to come after the rotation and velocity;
            // placed earlier, it would hold the sample ship's motion.
            f.owner_motion_checkpoint =
                need(ReplicatedOwnerMotionCheckpoint::try_new(f.position, f.rotation, f.velocity));
        });
    }
    void frame(float heading) {
        const std::array ships{owner(heading)};
        world(ships, tick);
        ++tick;
        ++ack;
    }
};

// With 50 degrees, the authority turns from 20 to −30 while the prediction stays at 20. That is 50
// apart, so the prediction is pulled to −30 + 45 = 15. Gaps of 30 and 44 degrees are within the
// limit and must leave the heading exactly as it was.
TEST(RelayPrediction, TheHeadingStaysWithinFortyFiveDegreesOfTheAuthority) {
    struct Row {
        float behind;  // how far the authority turned away from the prediction
        bool clamped;
    };
    for (const auto& row : {Row{50.0f, true}, Row{-50.0f, true}, Row{30.0f, false},
                            Row{-30.0f, false}, Row{44.0f, false}}) {
        Turning t;
        t.frame(20.0f);
        t.sample(kFrame, true);  // announces the owner presentation
        t.frame(20.0f);
        t.relay.set_local_command(1000, {});
        t.sample(kFrame, true);
        ASSERT_TRUE(t.relay.prediction().flight.has_value()) << row.behind;
        const float predicted = t.relay.prediction().flight->yaw_degrees;
        // Prediction has to start from the replicated heading itself; otherwise the gaps in the
        // rows would not be the ones really tested.
        ASSERT_EQ(predicted, replicated_heading(t.owner(20.0f))) << row.behind;
        // The authority turns away; the prediction, with no yaw input, does not.
        t.frame(20.0f - row.behind);
        t.relay.set_local_command(1001, {});
        t.sample(kFrame, true);
        const float authority = replicated_heading(t.owner(20.0f - row.behind));
        const float yaw = t.relay.prediction().flight->yaw_degrees;
        if (row.clamped) {
            // The clamped heading stays on the side where the prediction already was, so the sign
            // follows the row.
            EXPECT_NEAR(yaw - authority, row.behind > 0 ? 45.0f : -45.0f, 1e-4f) << row.behind;
        } else {
            EXPECT_EQ(yaw, predicted) << row.behind;
        }
    }
}

TEST(RelayPrediction, SixHundredFramesMatchTheServersFlightStepBitForBit) {
    using drav_gameplay::ControlAxis;
    Turning t;
    constexpr float kHeading = 20.0f;
    t.frame(kHeading);
    t.sample(kFrame, true);
    // The server's flight, run directly from the replicated heading on the same controls and
    // energy; the replicated ship follows it one step behind, as a server's publication does.
    const float start = replicated_heading(t.owner(kHeading));
    drav_simulation::ShipFlightState direct{};
    direct.yaw_degrees = start;
    // The replicated energy is multiplied by 100 to get the unit that the flight step takes.
    const std::uint32_t energy =
        static_cast<std::uint32_t>(t.owner(kHeading).fields().energy) * 100u;
    // Guards against an empty success: if the controls never turned the ship, two headings that
    // stand still would match as well.
    float furthest = 0.0f;
    for (std::uint64_t i = 0; i < 600; ++i) {
        // A scripted pilot: sweeps left and right, thrusts, strafes and boosts in phases.
        drav_game_product::LivePilotControls controls;
        const std::uint64_t phase = (i / 40) % 6;
        // Yaw changes every 40 frames through left, right and neutral phases; forward is on for 25
        // frames in each 75, strafe flips every 70, and boost is a single frame at 90, 240, 390
        // and 540. The uneven lengths give many combinations of controls.
        controls.yaw = phase == 0 || phase == 3   ? ControlAxis::Positive
                       : phase == 1 || phase == 4 ? ControlAxis::Negative
                                                  : ControlAxis::Neutral;
        controls.forward = (i / 25) % 3 == 0 ? ControlAxis::Positive : ControlAxis::Neutral;
        controls.strafe = (i / 70) % 2 == 0 ? ControlAxis::Negative : ControlAxis::Positive;
        controls.boost = i % 150 == 90;
        // Sent before the direct flight takes this step, so the authority is one step old. It
        // stays close enough for the 45 degree limit not to touch the prediction.
        t.frame(direct.yaw_degrees);
        t.relay.set_local_command(1000 + i, controls);
        t.sample(kFrame, true);
        ASSERT_TRUE(
            direct.step({controls.boost, controls.forward, controls.strafe, controls.yaw}, energy)
                .has_value());
        ASSERT_TRUE(t.relay.prediction().flight.has_value()) << i;
        // One step per sample keeps both flights at the same step number; a skipped or doubled
        // step would make the comparison below meaningless.
        ASSERT_EQ(t.relay.prediction().steps, 1u) << i;
        // Comparing the bits is stricter than comparing floats, since it also tells zero from
        // negative zero.
        ASSERT_EQ(drav_core::bit_cast<std::uint32_t>(t.relay.prediction().flight->yaw_degrees),
                  drav_core::bit_cast<std::uint32_t>(direct.yaw_degrees))
            << "frame " << i;
        furthest = std::max(furthest, std::fabs(direct.yaw_degrees - start));
    }
    // The script turned the ship well away from where it started.
    EXPECT_GT(furthest, 30.0f);
}

// A sample with nothing received succeeds but gives no world, so callers have to test the optional
// before they read the ships.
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
    // Gives `reset` a queued effect to clear, so the check for an empty queue below proves
    // something. The assertion on the sampled world does the same for the rest of the state.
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

// The launch keeps its place relative to the ship. Its offset from the old pose is (2, 1, 0); a
// quarter turn about y makes this (0, 1, −2), and adding the new position (0, 0, 50) gives (0, 1,
// 48). The velocity only turns, from +z to +x.
TEST(RelayLaunches, AQueuedLaunchMovesByThePoseChangeAndEveryVisitedEntryIsMarked) {
    Hosted h;
    const std::array ships{ship_with(3, [](auto& f) {
        f.position = {1000, 0, 0};
        f.rotation = {32767, 0, 0, 0};
        f.velocity = {0, 0, 0};
    })};
    // The old pose, at 10 units on x and not turned, comes from this frame. No sample is needed
    // before the rebase, and the launches carry the same tick, 100.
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
    // The flag means that the entry has been looked at, not that it moved. The launch of player 4
    // is marked too, but its position stays as it was queued.
    EXPECT_TRUE(untouched.rebased);
    EXPECT_EQ(untouched.request.position, other.request.position);
}

}  // namespace

}  // namespace relay_audio_test
