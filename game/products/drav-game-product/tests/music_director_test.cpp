// The music director over the compiled catalogue with a fake residency gate and fake host
// reports: selection, the decks and crossfades, commands, events and status.

#include "drav_game_product/music/game_music.h"
#include "drav_host_api/log.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace music_director_test {

namespace {

namespace music = drav_game_product::music;
using drav_game_product::player_settings::GameplayMusicPolicy;
using drav_game_product::player_settings::MusicPlayMode;
using music::DeckState;
using music::GameMusic;
using music::GameMusicCommand;
using music::MusicPlaybackReport;
using music::MusicResidencyState;
using music::MusicSituation;
using music::TrackStartReason;

// EXPECT cannot end a function that returns a value, so a refused catalogue is recorded as a
// failure and the caller goes on with an empty one.
music::SoundtrackCatalogue compiled() {
    auto catalogue = music::catalogue::admitted_catalogue();
    EXPECT_TRUE(catalogue.has_value());
    return catalogue.value_or(music::SoundtrackCatalogue{});
}

// Answers every asset with one state unless told otherwise for a file.
struct FakeResidency final : music::MusicResidency {
    // Tests change this between two calls of observe_residency to move an asset from Pending to
    // Resident.
    MusicResidencyState fallback = MusicResidencyState::Resident;
    // An entry here overrides the fallback for one file. The transparent std::less<> allows a
    // lookup by the locator's text without first building a std::string.
    std::map<std::string, MusicResidencyState, std::less<>> by_asset;
    MusicResidencyState state(const drav_audio::AudioAssetLocator& asset) const override {
        const auto found = by_asset.find(asset.as_str());
        return found == by_asset.end() ? fallback : found->second;
    }
};

// For the kinds that name no track, such as Next or Stop; the track and situation are only
// fillers. A track is requested through GameMusicCommand::play instead.
GameMusicCommand command(GameMusicCommand::Kind kind) {
    return GameMusicCommand{kind, {}, MusicSituation::Title};
}

// The decks' sources as a host would see them.
drav_audio::AudioFrame frame_of(const GameMusic& director) {
    drav_audio::AudioFrame frame(8);
    EXPECT_TRUE(director.append_sources(frame).has_value());
    return frame;
}

// The host reports the source of the deck on `slot` with `report`.
void report_slot(GameMusic& director, std::uint8_t slot, MusicPlaybackReport report) {
    // The sources are collected first and reported afterwards, so each report carries the
    // generation the deck has right now; a report with another generation is ignored. A slot
    // without a deck has no source in the frame, and then no report is sent.
    const auto frame = frame_of(director);
    for (const auto& source : frame.sources()) {
        if (source.id == music::kMusicSourceBase + slot) director.accept_playback(source, report);
    }
}

// The host reports every deck's source with `report`.
void report_all(GameMusic& director, MusicPlaybackReport report) {
    const auto frame = frame_of(director);
    for (const auto& source : frame.sources())
        director.accept_playback(source, report);
}

// A director driven without a host: decks start at once.
struct Free {
    // No test calls observe_residency on this director, and that is what lets its decks start
    // without waiting for a loaded report.
    GameMusic director{compiled()};
    // The default step is the largest frame time that update accepts, so a larger step would pass
    // less music time than asked for. 0.25 is exact in binary, and run(2.0f) therefore makes
    // exactly eight updates.
    void run(float seconds, float step = 0.25f) {
        for (float t = 0.0f; t < seconds; t += step)
            director.update(step);
    }
    // set_settings replaces the whole set, so the present settings are copied, changed and written
    // back. Fields that the change does not touch keep their values.
    void settings(auto&& change) {
        music::MusicSettings s = director.settings();
        change(s);
        director.set_settings(s);
    }
};

// The catalogue is static: it is read once, and the returned reference stays valid after the call.
const std::string& title_of(std::size_t index) {
    static const auto catalogue = compiled();
    return catalogue.tracks[index].title;
}

// ---- Selection.

TEST(MusicSelection, AdaptiveWeightsFollowRolesAndIntensity) {
    Free f;
    f.director.set_situation(MusicSituation::Combat);
    // The expected weight is a product of three factors: 2.5 for a track with the role or 0.35
    // without it, the track's own weight, and a factor for intensity. In Combat the last one fits
    // 1.15 - |intensity - 75| / 100 for the values used here. Warzone gives 2.5 x 1.2 x 0.99 =
    // 2.97 and into-the-void 0.35 x 1.0 x 0.70 = 0.245.
    EXPECT_NEAR(f.director.selection_weight(8), 2.97, 1e-6);   // warzone: combat, 91, 1.2
    EXPECT_NEAR(f.director.selection_weight(3), 0.245, 1e-6);  // into-the-void: 30, 1.0
    f.settings([](auto& s) { s.mode = MusicPlayMode::Shuffle; });
    // Shuffle uses the track's weight alone. The cast from 1.2f is needed because the weight is
    // stored as a float, and the double 1.2 is a slightly different number.
    EXPECT_DOUBLE_EQ(f.director.selection_weight(8), static_cast<double>(1.2f));

    auto catalogue = compiled();
    // Weights of zero and below are raised to 0.001, so such a track stays possible to draw and
    // the running sum of the draw never gets a negative part.
    catalogue.tracks[8].weight = 0.0f;
    catalogue.tracks[9].weight = -3.0f;
    GameMusic zero(catalogue);
    zero.set_situation(MusicSituation::Combat);
    EXPECT_NEAR(zero.selection_weight(8), 2.5 * static_cast<double>(0.001f) * 0.99, 1e-12);
    // final-stand (critical, victory, defeat; intensity 88) has no combat role.
    EXPECT_NEAR(zero.selection_weight(9), 0.35 * static_cast<double>(0.001f) * 1.02, 1e-12);
}

TEST(MusicSelection, TheFirstDrawsUseTheSeededGenerator) {
    Free f;
    f.settings([](auto& s) { s.mode = MusicPlayMode::Shuffle; });
    // Changing the settings draws nothing, so the generator still holds its seed here. Code that
    // takes an extra number before the first selection would shift all the picks below.
    EXPECT_EQ(f.director.random_state(), 0x9e3779b97f4a7c15ull);
    // Fractions 0.17545975022949278, 0.6660226166713983 and 0.7022180729545653 over the fifteen
    // track weights pick these tracks (computed by Python from the same step).
    EXPECT_EQ(f.director.select(false, 0), std::optional<std::size_t>(2));
    // The upper half of this state, divided by 2^32, is the first fraction: 0x2ceaee21 /
    // 4294967296 = 0.17546.
    EXPECT_EQ(f.director.random_state(), 0x2ceaee21bf46bc00ull);
    // The fifteen weights add up to 16.9. The second draw lands at 0.66602 x 16.9 = 11.256, which
    // lies past the 10.1 that tracks 0 to 8 cover and within the 11.35 reached with track 9.
    EXPECT_EQ(f.director.select(false, 0), std::optional<std::size_t>(9));
    EXPECT_EQ(f.director.select(false, 0), std::optional<std::size_t>(10));
    // A second director repeats the picks, because each one has its own generator and starts from
    // the same seed.
    Free g;
    g.settings([](auto& s) { s.mode = MusicPlayMode::Shuffle; });
    for (const std::size_t expected : {2u, 9u, 10u})
        EXPECT_EQ(g.director.select(false, 0), expected);
}

// The generator's steps and the weighted draw written again in Python over the compiled document:
// the first three shuffle draws give the same fractions, states and tracks.
TEST(MusicSelection, TheFirstDrawsAgreeWithAPythonDrawOverTheCompiledDocument) {
    const drav_test::TempDir dir;
    // The script steps a 64-bit state, takes its upper 32 bits as a fraction from 0 up to but not
    // including 1, and subtracts the weights in track order until nothing is left. If rounding
    // leaves a remainder, the last track is taken. f32 rounds to single precision first, because
    // the C++ side holds the weights as floats.
    const auto script = dir.write("draw.py", R"(import json, struct, sys
tracks = json.load(open(sys.argv[1], encoding="utf-8"))["tracks"]
f32 = lambda v: struct.unpack("<f", struct.pack("<f", v))[0]
weights = [max(f32(t["weight"]), f32(0.001)) for t in tracks]
state = 0x9e3779b97f4a7c15
for n in range(3):
    state = (state * 0x5851f42d4c957f2d + 0x14057b7ef767814f) % (1 << 64)
    fraction = (state >> 32) / 4294967296.0
    x = sum(weights) * fraction
    pick = len(weights) - 1
    for k, w in enumerate(weights):
        x -= w
        if x <= 0.0:
            pick = k
            break
    print("fraction%d %r" % (n, fraction))
    print("state%d %d" % (n, state))
    print("pick%d %d" % (n, pick))
)");
    const auto result = drav_test::run_python(script.string(), {DRAV_SOUNDTRACK_JSON});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = drav_test::key_value_lines(result.out);
    // Kept as text, since the script prints the fractions with %r. Dividing a 32-bit number by
    // 2^32 is exact in a double, so the digits do not vary.
    const char* const fractions[] = {"0.17545975022949278", "0.6660226166713983",
                                     "0.7022180729545653"};
    Free f;
    f.settings([](auto& s) { s.mode = MusicPlayMode::Shuffle; });
    for (int n = 0; n < 3; ++n) {
        const std::string at = std::to_string(n);
        // Checked before the lookups, because at() would throw on a missing key instead of showing
        // the script's output.
        ASSERT_EQ(lines.count("pick" + at), 1u) << result.out;
        EXPECT_EQ(lines.at("fraction" + at), fractions[n]) << "draw " << n;
        // The draw has to come before random_state() is read: the script prints the state after
        // its step, not before it.
        const auto pick = f.director.select(false, 0);
        ASSERT_TRUE(pick.has_value()) << "draw " << n;
        EXPECT_EQ(std::to_string(*pick), lines.at("pick" + at)) << "draw " << n;
        EXPECT_EQ(std::to_string(f.director.random_state()), lines.at("state" + at))
            << "draw " << n;
    }
}

TEST(MusicSelection, ModesPoolsAndExclusions) {
    struct Row {
        std::string_view name;
        MusicPlayMode mode;
        MusicSituation situation;
        std::vector<std::string> disabled;
        std::vector<std::string> favourites;
        // False stands for starting from silence. The current number is then no bar, as the title
        // theme row shows: it passes 0 and still expects track 0.
        bool exclude;
        std::size_t current;
        std::optional<std::size_t> expected;
    };
    // Fourteen of the fifteen ids, so that disabling them leaves warzone as the only enabled
    // track.
    const std::vector<std::string> all_but_warzone{
        "dravmark-dub", "starfall",     "rocky-void",      "into-the-void", "neon-pursuit",
        "battle-box",   "grid-blaster", "space-chase",     "final-stand",   "motor-fumes",
        "photon-beam",  "void-runner",  "void-runner-dub", "battle-steady"};
    // Several rows expect 2 because that is the first draw from the seed over the full list. It
    // holds with battle-steady disabled as well: the sum falls to 15.75, and 0.17546 x 15.75 =
    // 2.76 still lies between 2.25 and 3.4, the share of track 2. Favourites with no usable entry
    // fall back to this draw, while an empty pool of enabled tracks gives no track at all.
    const Row rows[] = {
        {"title theme opens the title",
         MusicPlayMode::Adaptive,
         MusicSituation::Title,
         {},
         {},
         false,
         0,
         0},
        {"album from silence", MusicPlayMode::Album, MusicSituation::Combat, {}, {}, false, 0, 0},
        {"album skips disabled",
         MusicPlayMode::Album,
         MusicSituation::Title,
         {"starfall", "rocky-void"},
         {},
         true,
         0,
         3},
        {"album wraps", MusicPlayMode::Album, MusicSituation::Title, {}, {}, true, 14, 0},
        {"album from silence skips disabled first",
         MusicPlayMode::Album,
         MusicSituation::Title,
         {"dravmark-dub"},
         {},
         false,
         0,
         1},
        {"one enabled track repeats",
         MusicPlayMode::Shuffle,
         MusicSituation::Title,
         all_but_warzone,
         {},
         true,
         8,
         8},
        {"favourites pool",
         MusicPlayMode::Favourites,
         MusicSituation::Title,
         {},
         {"battle-steady"},
         false,
         0,
         14},
        {"every favourite disabled is shuffle",
         MusicPlayMode::Favourites,
         MusicSituation::Title,
         {"battle-steady"},
         {"battle-steady"},
         false,
         0,
         2},
        {"empty favourites is shuffle",
         MusicPlayMode::Favourites,
         MusicSituation::Title,
         {},
         {},
         false,
         0,
         2},
        {"nothing enabled",
         MusicPlayMode::Adaptive,
         MusicSituation::Title,
         [&] {
             auto every = all_but_warzone;
             every.push_back("warzone");
             return every;
         }(),
         {},
         false,
         0,
         std::nullopt},
    };
    for (const auto& row : rows) {
        // A new director for each row puts the generator back to its seed; a shared one would make
        // every result depend on the rows before it.
        Free f;
        f.director.set_situation(row.situation);
        f.settings([&](auto& s) {
            s.mode = row.mode;
            s.disabled = row.disabled;
            s.favourites = row.favourites;
        });
        EXPECT_EQ(f.director.select(row.exclude, row.current), row.expected) << row.name;
    }
}

TEST(MusicSelection, TheTitleThemeDisabledDrawsOverTheTitleRoleTracks) {
    Free f;
    f.settings([](auto& s) { s.disabled = {"dravmark-dub"}; });
    // Repeated because one draw could hit starfall by chance. Tracks without the title role must
    // be left out entirely here, not merely drawn less often.
    for (int k = 0; k < 20; ++k) {
        const auto chosen = f.director.select(false, 0);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, 1u) << "starfall is the only other title track";
    }
}

TEST(MusicSelection, RecentTracksAreAvoidedUntilNothingElseIsLeft) {
    Free f;
    f.settings([](auto& s) {
        s.mode = MusicPlayMode::Favourites;
        s.favourites = {"warzone", "final-stand"};
    });
    // Start both favourites (the recent list then holds them both).
    f.director.submit_command(GameMusicCommand::play("warzone"));
    // Two seconds outlast the 0.85 s crossfade of a manual change, so the requested track has
    // become the current one before the next command.
    f.run(2.0f);
    f.director.submit_command(GameMusicCommand::play("final-stand"));
    f.run(2.0f);
    ASSERT_EQ(f.director.current().track, 9u);
    // Excluding the current track leaves warzone, which is recent but the only choice.
    EXPECT_EQ(f.director.select(true, 9), std::optional<std::size_t>(8));
}

TEST(MusicSelection, AnUnavailableTrackAndItsIdAreNeverChosenAgain) {
    auto catalogue = compiled();
    // Gives two tracks one id, to tell apart what is remembered by position and what is blocked by
    // id.
    catalogue.tracks[5].id = "starfall";  // a second track with the id of track 1
    GameMusic director(catalogue);
    music::MusicSettings s;
    s.mode = MusicPlayMode::Album;
    director.set_settings(s);
    director.update(0.1f);  // album from silence: dravmark-dub
    director.submit_command(GameMusicCommand::play("starfall"));
    director.update(0.1f);
    // The id matches two tracks, and the command takes the first of them.
    ASSERT_EQ(director.incoming().track, 1u);
    report_slot(director, director.incoming().slot, MusicPlaybackReport::WithoutSound);
    FakeResidency residency;
    director.observe_residency(residency);
    // Only the failed position is listed. Track 5 is kept out through enabled(), which refuses the
    // id they share.
    EXPECT_EQ(director.unavailable(), (std::vector<std::size_t>{1}));
    EXPECT_FALSE(director.enabled("starfall"));
    // Album order would reach tracks 1 and 5 from the ones before them, so trying every current
    // track covers both places where a skip is needed, and the wrap from 14 to 0.
    for (std::size_t current = 0; current < 15; ++current) {
        const auto chosen = director.select(true, current);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_NE(*chosen, 1u);
        EXPECT_NE(*chosen, 5u);
    }
}

// ---- The director.

TEST(MusicDirector, AFrameTimeIsClampedToAQuarterSecond) {
    Free f;
    f.director.update(0.1f);
    const float start = f.director.current().elapsed;
    f.director.update(-1.0f);
    EXPECT_EQ(f.director.current().elapsed, start);
    f.director.update(2.0f);
    EXPECT_EQ(f.director.current().elapsed, start + 0.25f);
    // NaN counts as no time, like a negative step. Added even once, it would turn the elapsed time
    // into NaN for good.
    f.director.update(std::nanf(""));
    EXPECT_EQ(f.director.current().elapsed, start + 0.25f);
}

TEST(MusicDirector, TheTitleScreenStartsTheThemeOnlyOnceResidentAndLoaded) {
    GameMusic director(compiled());
    FakeResidency residency;
    // Follows the full handshake. The deck is prepared and offered to the host as a source that
    // does not play yet, so the host can load it. It starts on an update only after the asset is
    // resident and the host has reported that same source as loaded.
    residency.fallback = MusicResidencyState::Pending;
    director.observe_residency(residency);
    director.update(0.1f);
    ASSERT_EQ(director.current().state, DeckState::Prepared);
    EXPECT_EQ(director.current().track, 0u);
    EXPECT_EQ(director.current().serial, 1u);
    EXPECT_EQ(director.current().slot, 0u);
    auto frame = frame_of(director);
    ASSERT_EQ(frame.size(), 1u);
    // Refers into the local frame, not into the director, so it still carries id 500 and
    // generation 1 when it is reported further down.
    const auto& source = frame.sources()[0];
    EXPECT_EQ(source.id, 500u);
    EXPECT_EQ(source.generation, 1u);
    EXPECT_EQ(source.asset.as_str(), "sounds/music/dravmark-dub.mp3");
    EXPECT_FALSE(source.playing);
    EXPECT_TRUE(source.listener_relative);
    EXPECT_FALSE(source.looping);
    EXPECT_FALSE(source.position.has_value());
    EXPECT_FALSE(source.attenuation.has_value());

    // Resident but not yet loaded by the host: still silent.
    residency.fallback = MusicResidencyState::Resident;
    director.observe_residency(residency);
    director.update(0.1f);
    EXPECT_EQ(director.current().state, DeckState::Prepared);
    // A report on another generation is ignored.
    drav_audio::AudioSource stale = source;
    // The generation tells one use of a source id from the next. Without the check, a late report
    // about an earlier track could start the wrong deck.
    stale.generation = 7;
    director.accept_playback(stale, MusicPlaybackReport::Loaded);
    director.observe_residency(residency);
    director.update(0.1f);
    EXPECT_EQ(director.current().state, DeckState::Prepared);

    (void)director.drain_event_records();
    // The records were drained just above, so the single line expected below must come from the
    // start of the deck and not from the catalogue.
    director.accept_playback(source, MusicPlaybackReport::Loaded);
    director.observe_residency(residency);
    director.update(0.1f);
    EXPECT_EQ(director.current().state, DeckState::Started);
    EXPECT_TRUE(frame_of(director).sources()[0].playing);
    const auto lines = director.drain_event_records();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[music] event=track_started track=dravmark-dub title=" + title_of(0) +
                            " situation=title reason=initial");

    // The gain glides at 0.35 per second to 0.56 x 0.75.
    EXPECT_NEAR(director.current().gain, 0.035f, 1e-6f);
    for (int k = 0; k < 9; ++k)
        director.update(0.1f);
    EXPECT_NEAR(director.current().gain, 0.35f, 1e-5f);
    for (int k = 0; k < 10; ++k)
        director.update(0.1f);
    // Two of these ten steps are enough to go from 0.35 to 0.42; the rest show that the glide
    // stops at its target.
    EXPECT_FLOAT_EQ(director.current().gain, 0.56f * 0.75f);
}

TEST(MusicDirector, ANaturalEndLoadsNineteenSecondsAheadAndFadesFromFourSecondsBefore) {
    Free f;
    f.director.update(0.25f);
    const float duration = 157.76f;
    std::optional<float> loaded_at;
    std::optional<float> fade_from;
    // The loop ends when the incoming deck takes over as the current one. The values read before
    // each update are compared with those after it, to find the step on which a deck appeared and
    // the step on which it started.
    while (f.director.current().track == 0) {
        const float before = f.director.current().elapsed;
        const bool had_incoming = f.director.incoming().exists();
        const bool was_started = f.director.incoming().state == DeckState::Started;
        f.director.update(0.25f);
        if (!had_incoming && f.director.incoming().exists()) loaded_at = before + 0.25f;
        if (!was_started && f.director.incoming().state == DeckState::Started) {
            fade_from = before + 0.25f;
            EXPECT_EQ(f.director.incoming().reason, TrackStartReason::Natural);
            EXPECT_EQ(f.director.incoming().slot, 1u);
        }
        // Ends the test if the track never hands over; otherwise the loop would run for ever.
        ASSERT_LT(before, 200.0f);
    }
    ASSERT_TRUE(loaded_at && fade_from);
    // Time moves in steps of 0.25 s, so each event falls on the first step at or after its limit.
    // 157.76 - 19 = 138.76 is first passed at 139.0, and 157.76 - 4 = 153.76 at 154.0.
    EXPECT_GE(*loaded_at, duration - 19.0f);
    EXPECT_LT(*loaded_at, duration - 19.0f + 0.25f);
    EXPECT_GE(*fade_from, duration - 4.0f);
    EXPECT_LT(*fade_from, duration - 4.0f + 0.25f);
    EXPECT_EQ(f.director.fade_seconds(), 4.0f);
    // The crossfade took 4 s: the new current deck has sounded that long.
    EXPECT_FLOAT_EQ(f.director.current().elapsed, 4.0f);
    EXPECT_EQ(f.director.current().slot, 1u);
    EXPECT_FALSE(f.director.incoming().exists());
}

TEST(MusicDirector, ASituationOutsideTheTrackRolesReplacesItAfterItsMinimumPlay) {
    struct Row {
        MusicSituation situation;
        GameplayMusicPolicy policy;
        // Empty when the playing track is expected to stay.
        std::optional<float> replaced_at;
        float crossfade;
    };
    // The playing track has the roles title, lobby and exploration, so Lobby does not replace it,
    // and the Continuous policy keeps it in any case. Combat waits for the 40 s minimum play and
    // uses the 4 s crossfade from the catalogue, while the more urgent situations cut in sooner,
    // and Critical and Defeat fade faster too.
    const Row rows[] = {
        {MusicSituation::Combat, GameplayMusicPolicy::Adaptive, 40.0f, 4.0f},
        {MusicSituation::Critical, GameplayMusicPolicy::Adaptive, 8.0f, 1.5f},
        {MusicSituation::Deployment, GameplayMusicPolicy::Adaptive, 15.0f, 4.0f},
        {MusicSituation::Defeat, GameplayMusicPolicy::Adaptive, 8.0f, 2.5f},
        {MusicSituation::Combat, GameplayMusicPolicy::Continuous, std::nullopt, 0.0f},
        {MusicSituation::Lobby, GameplayMusicPolicy::Adaptive, std::nullopt, 0.0f},
    };
    for (const auto& row : rows) {
        Free f;
        f.settings([&](auto& s) { s.policy = row.policy; });
        f.director.update(0.25f);
        ASSERT_EQ(f.director.current().track, 0u);
        f.director.set_situation(row.situation);
        std::optional<float> at;
        // 400 steps are 100 s: well past the longest wait of 40 s, but short of 138.76 s, where
        // the natural end would load a deck and be mistaken for a replacement.
        for (int k = 0; k < 400 && !at; ++k) {
            const float before = f.director.current().elapsed;
            f.director.update(0.25f);
            if (f.director.incoming().exists()) at = before + 0.25f;
        }
        EXPECT_EQ(at, row.replaced_at) << music::music_situation_name(row.situation);
        if (!at) continue;
        EXPECT_EQ(f.director.incoming().reason, TrackStartReason::Situation);
        EXPECT_EQ(f.director.fade_seconds(), row.crossfade);
        // The role is checked and not a certain track, because the replacement comes from a
        // weighted draw.
        EXPECT_TRUE(
            f.director.catalogue()->tracks[f.director.incoming().track].has_role(row.situation));
    }
}

TEST(MusicDirector, NextWhileANaturalEndDeckWaitsCrossfadesAtOnce) {
    Free f;
    f.director.update(0.25f);
    // Runs up to the point where the next track is loaded ahead of the natural end but has not yet
    // started.
    while (!f.director.incoming().exists())
        f.director.update(0.25f);
    ASSERT_TRUE(f.director.handoff_armed());
    ASSERT_EQ(f.director.incoming().reason, TrackStartReason::Natural);
    const std::size_t waiting = f.director.incoming().track;
    f.director.submit_command(command(GameMusicCommand::Kind::Next));
    f.director.update(0.25f);
    // Next keeps the deck that is already waiting instead of drawing another one. Only its reason
    // and fade change, and the armed handoff is dropped so that the natural end cannot trigger a
    // second change.
    EXPECT_EQ(f.director.incoming().track, waiting);
    EXPECT_EQ(f.director.incoming().reason, TrackStartReason::Manual);
    EXPECT_FALSE(f.director.handoff_armed());
    EXPECT_FLOAT_EQ(f.director.fade_seconds(), 0.85f);
    f.director.update(0.25f);
    EXPECT_EQ(f.director.incoming().state, DeckState::Started);
    f.run(1.0f);
    EXPECT_EQ(f.director.current().track, waiting);
}

TEST(MusicDirector, PreviousRestartsTheFirstTrackAndReplayUsesTheOtherSource) {
    // With a single track played there is nothing earlier to go back to, so Previous acts like
    // Replay. The same track then sounds on both decks during the crossfade, which is why the new
    // start needs the other slot and a new serial.
    for (const auto kind : {GameMusicCommand::Kind::Previous, GameMusicCommand::Kind::Replay}) {
        Free f;
        f.director.update(0.25f);
        f.director.submit_command(command(kind));
        f.director.update(0.25f);
        ASSERT_TRUE(f.director.incoming().exists());
        EXPECT_EQ(f.director.incoming().track, 0u);
        EXPECT_EQ(f.director.incoming().slot, 1u);
        EXPECT_EQ(f.director.incoming().serial, 2u);
        EXPECT_EQ(f.director.incoming().reason, TrackStartReason::Manual);
        EXPECT_FLOAT_EQ(f.director.fade_seconds(), 0.85f);
        f.run(1.0f);
        EXPECT_EQ(f.director.current().slot, 1u);
        // Shows that the new deck counts from its own start: the first one would stand at six
        // updates of 0.25 s, which is 1.5 s.
        EXPECT_LE(f.director.current().elapsed, 1.25f);
    }
}

TEST(MusicDirector, ModeOffFadesOutThenStartsAfreshFromSilence) {
    Free f;
    f.run(5.0f);
    const float gain = f.director.current().gain;
    ASSERT_FLOAT_EQ(gain, 0.42f);
    f.settings([](auto& s) { s.mode = MusicPlayMode::Off; });
    f.director.update(0.25f);
    // The fade-out runs at 0.5 per second, faster than the glide upwards: 0.25 s takes off 0.125.
    // From 0.42 silence comes after 0.84 s, so the further second below is enough to empty both
    // decks.
    EXPECT_FLOAT_EQ(f.director.current().gain, gain - 0.125f);
    f.run(1.0f);
    EXPECT_FALSE(f.director.current().exists());
    EXPECT_FALSE(f.director.incoming().exists());
    f.settings([](auto& s) { s.mode = MusicPlayMode::Adaptive; });
    f.director.update(0.25f);
    EXPECT_TRUE(f.director.current().exists());
    // Serials go on counting through the silence, so a late report about the first deck cannot
    // match the new one.
    EXPECT_EQ(f.director.current().serial, 2u);
    // The gain begins at zero again and has made one glide step; nothing of the earlier level is
    // carried over.
    EXPECT_NEAR(f.director.current().gain, 0.35f * 0.25f, 1e-6f);

    // The menus policy silences the gameplay situations only.
    Free g;
    // Under this policy Victory still counts as a menu situation and keeps the music, while
    // Exploration is gameplay and fades it out.
    g.settings([](auto& s) { s.policy = GameplayMusicPolicy::Menus; });
    g.run(2.0f);
    g.director.set_situation(MusicSituation::Victory);
    g.run(2.0f);
    EXPECT_TRUE(g.director.current().exists());
    g.director.set_situation(MusicSituation::Exploration);
    g.run(2.0f);
    EXPECT_FALSE(g.director.current().exists());
}

TEST(MusicDirector, AReportWithoutSoundMakesTheTrackUnavailable) {
    GameMusic director(compiled());
    FakeResidency residency;
    // Once a residency has been observed, this director waits for the host, so each track has to
    // be reported as loaded before it starts.
    director.observe_residency(residency);
    director.update(0.1f);
    report_all(director, MusicPlaybackReport::Loaded);
    director.observe_residency(residency);
    director.update(0.1f);
    ASSERT_EQ(director.current().state, DeckState::Started);
    // The failure arrives while the track is already playing, which shows that a started deck is
    // dropped too and not only a waiting one.
    report_all(director, MusicPlaybackReport::WithoutSound);
    director.observe_residency(residency);
    EXPECT_FALSE(director.current().exists());
    EXPECT_EQ(director.unavailable(), (std::vector<std::size_t>{0}));
    director.update(0.1f);
    ASSERT_TRUE(director.current().exists());
    EXPECT_NE(director.current().track, 0u);
    // The replacement is only prepared and waits for its own loaded report, so its gain has not
    // begun to rise.
    EXPECT_FLOAT_EQ(director.current().gain, 0.0f);

    // A track the residency does not serve goes the same way.
    residency.by_asset["sounds/music/" + director.catalogue()->tracks[director.current().track].id +
                       ".mp3"] = MusicResidencyState::Unavailable;
    // Saved beforehand, because observing the residency empties the deck the number is read from.
    const std::size_t refused = director.current().track;
    director.observe_residency(residency);
    EXPECT_FALSE(director.current().exists());
    EXPECT_EQ(director.unavailable().size(), 2u);
    EXPECT_FALSE(director.enabled(director.catalogue()->tracks[refused].id));
}

TEST(MusicDirector, StopIsFinal) {
    Free f;
    f.run(1.0f);
    f.director.submit_command(command(GameMusicCommand::Kind::Stop));
    // Stop acts inside submit_command, with no update and no fade, unlike Off, which fades first.
    // After it the director drops commands, keeps its situation and offers no sources, and a
    // second Stop changes nothing.
    EXPECT_TRUE(f.director.stopped());
    EXPECT_FALSE(f.director.current().exists());
    f.director.submit_command(command(GameMusicCommand::Kind::Next));
    EXPECT_FALSE(f.director.pending().has_value());
    f.director.set_situation(MusicSituation::Combat);
    EXPECT_EQ(f.director.situation(), MusicSituation::Title);
    f.run(5.0f);
    EXPECT_FALSE(f.director.current().exists());
    EXPECT_EQ(frame_of(f.director).size(), 0u);
    f.director.submit_command(command(GameMusicCommand::Kind::Stop));
    EXPECT_TRUE(f.director.stopped());
}

TEST(MusicDirector, RaisingTheLevelInTheLobbyGlidesAtThirtyFiveHundredthsPerSecond) {
    Free f;
    f.settings([](auto& s) { s.level = 0.5f; });
    f.director.set_situation(MusicSituation::Lobby);
    f.run(2.0f);
    // In the lobby the target gain is half the level: 0.25 here, and 0.5 once the level is 1.
    ASSERT_FLOAT_EQ(f.director.current().gain, 0.25f);
    f.settings([](auto& s) { s.level = 1.0f; });
    int frames = 0;
    // The frame limit stops the loop if the gain never arrives. The way from 0.25 to 0.5 takes
    // 0.25 / 0.35 = 0.714 s, so the 43rd frame is the first to reach it, and the check allows one
    // frame of difference.
    while (f.director.current().gain < 0.5f && frames < 1000) {
        f.director.update(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_NEAR(frames / 60.0, 0.25 / 0.35, 1.0 / 60.0);
    EXPECT_FLOAT_EQ(f.director.current().gain, 0.5f);
}

TEST(MusicDirector, WithoutACatalogueNothingPlays) {
    GameMusic director;
    director.update(0.25f);
    director.submit_command(command(GameMusicCommand::Kind::Next));
    director.update(0.25f);
    EXPECT_FALSE(director.current().exists());
    EXPECT_EQ(frame_of(director).size(), 0u);
    EXPECT_FALSE(director.now_playing().has_value());
    // The refused catalogue is reported a single time; neither the updates nor the Next command
    // add a line.
    EXPECT_EQ(director.drain_event_records(),
              (std::vector<std::string>{"[music] event=catalogue_rejected"}));
}

// ---- Events and status.

TEST(MusicEvents, TheExactLines) {
    GameMusic director(compiled());
    director.set_situation(MusicSituation::Lobby);
    director.update(0.1f);
    director.set_situation(MusicSituation::Title);
    const auto lines = director.drain_event_records();
    // Built from the track that was really picked, since the lobby start is a weighted draw. The
    // first change says track=none because nothing was playing yet, while the second names the
    // current track.
    const std::vector<std::string> expected{
        "[music] event=catalogue_ready tracks=15 schema=1",
        "[music] event=situation_changed from=title to=lobby track=none",
        "[music] event=track_started track=" +
            director.catalogue()->tracks[director.current().track].id +
            " title=" + title_of(director.current().track) + " situation=lobby reason=initial",
        "[music] event=situation_changed from=lobby to=title track=" +
            director.catalogue()->tracks[director.current().track].id,
    };
    EXPECT_EQ(lines, expected);
    // Draining empties the queue, so a line is handed out once.
    EXPECT_TRUE(director.drain_event_records().empty());
}

TEST(MusicEvents, SeventeenEventsKeepTheLastSixteen) {
    // The catalogue-ready event and sixteen situation changes.
    GameMusic director(compiled());
    for (int k = 0; k < 16; ++k) {
        // The director begins at Title, so starting with Combat makes every pass a real change. No
        // update runs, which is why the lines below say track=none.
        director.set_situation(k % 2 == 0 ? MusicSituation::Combat : MusicSituation::Title);
    }
    ASSERT_EQ(director.events().size(), 16u);
    const auto lines = director.drain_event_records();
    ASSERT_EQ(lines.size(), 16u);
    // The oldest event, catalogue_ready, made room for the newest, so the first line left is the
    // first change of situation.
    EXPECT_EQ(lines.front(), "[music] event=situation_changed from=title to=combat track=none");
    EXPECT_EQ(lines.back(), "[music] event=situation_changed from=combat to=title track=none");
    for (const auto& line : lines)
        EXPECT_EQ(line.find("catalogue_ready"), std::string::npos);
}

TEST(MusicEvents, EveryLineTheDirectorCanWriteIsAHostLogMessage) {
    const auto catalogue = compiled();
    std::vector<music::GameMusicEvent> events{{music::CatalogueReady{1, 15}},
                                              {music::CatalogueRejected{}}};
    for (const auto& track : catalogue.tracks) {
        // The eight situations and four start reasons are made by casting the numbers. A new
        // enumerator would need a larger bound here, or its lines would go unchecked.
        for (int s = 0; s < 8; ++s) {
            const auto situation = static_cast<MusicSituation>(s);
            for (int r = 0; r < 4; ++r) {
                events.push_back({music::TrackStarted{situation, static_cast<TrackStartReason>(r),
                                                      track.id, track.title}});
            }
            events.push_back(
                {music::SituationChanged{situation, MusicSituation::Defeat, track.id}});
            // A change with no track playing, and with the situation on the other side of the
            // arrow, so that each name is written both as the old and as the new one.
            events.push_back({music::SituationChanged{MusicSituation::Title, situation, {}}});
        }
    }
    for (const auto& event : events) {
        const std::string line = event.record();
        // The track titles come from the catalogue and go into the line unchanged, so a title with
        // text the host log refuses shows up here.
        EXPECT_TRUE(drav_host_api::HostLogMessage::try_new(line).has_value()) << line;
        EXPECT_TRUE(line.starts_with("[music] event=")) << line;
    }
}

TEST(MusicStatus, NowPlayingFollowsTheLouderDeck) {
    GameMusic director(compiled());
    FakeResidency residency;
    director.observe_residency(residency);
    director.update(0.25f);
    // Prepared but not started: nothing.
    EXPECT_FALSE(director.now_playing().has_value());
    report_all(director, MusicPlaybackReport::Loaded);
    director.observe_residency(residency);
    for (int k = 0; k < 20; ++k)
        director.update(0.25f);
    auto status = director.now_playing();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->track, 0u);
    EXPECT_FLOAT_EQ(status->duration, 157.76f);
    // Only the twenty updates after the loaded report count; the one that prepared the deck adds
    // no playing time.
    EXPECT_FLOAT_EQ(status->elapsed, 20 * 0.25f);
    EXPECT_EQ(status->situation, MusicSituation::Title);

    director.submit_command(GameMusicCommand::play("warzone"));
    director.update(0.25f);
    ASSERT_EQ(director.incoming().track, 8u);
    // The new deck is silent until this report. The report also reaches the deck that is already
    // playing.
    report_all(director, MusicPlaybackReport::Loaded);
    director.observe_residency(residency);
    // Over the 0.85 s crossfade the status switches once the incoming gain passes the current.
    bool switched = false;
    // 85 steps of 0.01 s cover the whole crossfade. The loop may stop earlier, when the incoming
    // deck becomes the current one.
    for (int k = 0; k < 85 && director.incoming().exists(); ++k) {
        director.update(0.01f);
        status = director.now_playing();
        ASSERT_TRUE(status.has_value());
        // The update may have ended the crossfade, and then there is no second gain left to
        // compare with.
        if (!director.incoming().exists()) break;
        const bool incoming_louder = director.incoming().gain > director.current().gain;
        EXPECT_EQ(status->track, incoming_louder ? 8u : 0u);
        if (incoming_louder && !switched) {
            switched = true;
            // Checked only at the first step on which the incoming deck is louder: the two gains
            // cross halfway, at about 0.425 s of 0.85 s.
            EXPECT_NEAR(director.fade_elapsed() / director.fade_seconds(), 0.5f, 0.02f);
        }
    }
    EXPECT_TRUE(switched);
}

}  // namespace

}  // namespace music_director_test
