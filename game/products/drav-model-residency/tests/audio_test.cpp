/*
 * Tests how the sound catalogue is read and how sounds are demanded, against a fake session that
 * records its calls as text. declare turns catalogue text into resource specs; reconcile, run once
 * per frame through Sounds::frame, requests, leases and releases sounds. The catalogues are built
 * as JSON strings by small helpers, so a test can change one detail at a time. The demand tests
 * set a resource's state in the fake and then run another frame, because the new state is taken up
 * there.
 */
#include "drav_game_product/model_residency/audio.h"
#include "drav_game_product/model_residency/residency.h"

#include "catalogue_fixture.h"
#include "drav_core/hex.h"
#include "fake_session.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace drav_game_product::model_residency {
namespace audio_test {

namespace {

using drav_residency::ResidencyState;
using drav_residency::ResourceError;
using testing::FakeSession;

// The same label gives the same digest, so a test can work out the expected value again from the
// path alone.
std::string fixture_digest(const std::string& label) {
    return drav_model_catalogue::testing::digest_of(label);
}

// The 34 paths in the order in which they are declared; DeclaresAfterTheLargestId compares the
// specs with this list by index. 15 of them are mp3 music tracks, the other 19 are wav sounds.
const std::vector<std::string> kSounds = {"sounds/engine.wav",
                                          "sounds/explosion-heavy.wav",
                                          "sounds/explosion-impact.wav",
                                          "sounds/explosion-ship.wav",
                                          "sounds/laser-beam-start.wav",
                                          "sounds/laser-beam-sustain-loop.wav",
                                          "sounds/laser-beam-tail.wav",
                                          "sounds/laser-beam.wav",
                                          "sounds/lateral-thrust.wav",
                                          "sounds/music/battle-box.mp3",
                                          "sounds/music/battle-steady.mp3",
                                          "sounds/music/final-stand.mp3",
                                          "sounds/music/grid-blaster.mp3",
                                          "sounds/music/into-the-void.mp3",
                                          "sounds/music/motor-fumes.mp3",
                                          "sounds/music/neon-pursuit.mp3",
                                          "sounds/music/photon-beam.mp3",
                                          "sounds/music/rocky-void.mp3",
                                          "sounds/music/dravmark-dub.mp3",
                                          "sounds/music/space-chase.mp3",
                                          "sounds/music/starfall.mp3",
                                          "sounds/music/void-runner-dub.mp3",
                                          "sounds/music/void-runner.mp3",
                                          "sounds/music/warzone.mp3",
                                          "sounds/plasma-bolt.wav",
                                          "sounds/power-node-hum.wav",
                                          "sounds/rocket-flight-loop.wav",
                                          "sounds/rocket-launch.wav",
                                          "sounds/ship-status/warning-energy-alarm.wav",
                                          "sounds/ship-status/warning-energy-depleted.wav",
                                          "sounds/ship-status/warning-missile-incoming.wav",
                                          "sounds/ship-status/warning-shield-depleted.wav",
                                          "sounds/sonic-boom.wav",
                                          "sounds/up-thrust.wav"};

// The extra text is put before the closing brace, so it has to begin with a comma to add a key.
// The three sizes differ, so that fields swapped while reading would show.
std::string entry(const std::string& path, const std::string& extra = "") {
    const bool mp3 = path.ends_with(".mp3");
    return "{\"asset\":\"" + path + "\",\"sha256\":\"" + fixture_digest(path) + "\",\"format\":\"" +
           (mp3 ? "mp3" : "wav") + "\",\"buffering\":\"" + (mp3 ? "queued" : "single") +
           "\",\"inputBytes\":10,\"preparedBytes\":20,\"deviceBytes\":30" + extra + "}";
}

// The version goes in as bare text, so a test can write any number there.
std::string catalogue(const std::vector<std::string>& entries, const std::string& version = "1") {
    std::string out = "{\"schemaVersion\":" + version + ",\"assets\":[";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out += (i ? "," : "") + entries[i];
    return out + "]}";
}

std::string full_catalogue() {
    std::vector<std::string> entries;
    for (const std::string& path : kSounds)
        entries.push_back(entry(path));
    return catalogue(entries);
}

std::vector<drav_residency::ResourceSpec> model_specs(std::size_t count, std::uint32_t largest) {
    std::vector<drav_residency::ResourceSpec> specs;
    for (std::size_t i = 0; i < count; ++i) {
        // The ids count up from 1 except for the last: count 300 with largest 4000 gives 1 to 299
        // and then 4000, and count 2 with largest 7 gives 1 and 7.
        const std::uint32_t id = i + 1 == count ? largest : static_cast<std::uint32_t>(i + 1);
        specs.push_back({drav_residency::ResourceId::try_new(id).value(),
                         drav_residency::ResourceSource::try_new(18, "models/m.glb"),
                         {},
                         drav_residency::kStorageModel,
                         1,
                         1,
                         1,
                         1,
                         {}});
    }
    return specs;
}

// The 300 model ids end at 4000, so numbering from the count would start at 301, while the sounds
// must get 4001 to 4034. The 34 sounds bring the specs to 334.
TEST(AudioDemand, DeclaresAfterTheLargestId) {
    auto specs = model_specs(300, 4000);
    const auto demand = AudioDemand::declare(specs, full_catalogue(), false);
    ASSERT_TRUE(demand);
    ASSERT_EQ(specs.size(), 334u);
    for (std::size_t i = 0; i < kSounds.size(); ++i) {
        const auto& spec = specs[300 + i];
        EXPECT_EQ(spec.id.get(), 4001u + i);
        EXPECT_EQ(spec.source->locator(), kSounds[i]);
        EXPECT_EQ(spec.source->kind(), 20u);
        EXPECT_EQ(spec.storage, drav_residency::kStorageAudio);
        EXPECT_EQ(spec.format, kSounds[i].ends_with(".mp3") ? 0x10202u : 0x10101u);
        EXPECT_EQ(spec.input_bytes, 10u);
        EXPECT_EQ(spec.prepared_bytes, 20u);
        EXPECT_EQ(spec.device_bytes, 30u);
        EXPECT_EQ(drav_core::hex::lower(spec.digest), fixture_digest(kSounds[i]));
    }
    // Five sounds are pinned, which means they are requested even in a frame that names none. The
    // later tests count on this number.
    std::size_t pinned = 0;
    for (const auto& [path, asset] : demand->assets())
        pinned += asset.pinned ? 1 : 0;
    EXPECT_EQ(pinned, 5u);
    EXPECT_TRUE(demand->assets().at("sounds/rocket-launch.wav").pinned);
    EXPECT_FALSE(demand->assets().at("sounds/engine.wav").pinned);
}

// Each case changes one detail of a catalogue. A refused one must report InvalidData and add
// nothing, so the two model specs stay alone; the accepted cases mark the edges, such as 128
// entries against 129.
TEST(AudioDemand, RefusedCatalogues) {
    std::vector<std::string> many;
    for (int i = 0; i < 129; ++i)
        many.push_back(entry("sounds/s" + std::to_string(i) + ".wav"));
    std::string upper = entry("sounds/a.wav");
    const std::string digest = fixture_digest("sounds/a.wav");
    std::string upper_digest = digest;
    for (char& c : upper_digest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only the digest inside the entry is replaced by its upper-case form. The path and the key
    // names stay as they are, so the case tests the digest alone.
    upper.replace(upper.find(digest), digest.size(), upper_digest);
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"schema 2", catalogue({entry("sounds/a.wav")}, "2"), false},
        {"schema 0", catalogue({entry("sounds/a.wav")}, "0"), false},
        {"no assets", catalogue({}), false},
        {"129 assets", catalogue(many), false},
        {"128 assets", catalogue(std::vector<std::string>(many.begin(), many.begin() + 128)), true},
        {"extra entry key", catalogue({entry("sounds/a.wav", ",\"x\":1")}), false},
        {"extra document key", catalogue({entry("sounds/a.wav")}).insert(1, "\"x\":0,"), false},
        {"repeated key", catalogue({entry("sounds/a.wav", ",\"inputBytes\":10")}), false},
        {"mp3 outside music", catalogue({entry("sounds/a.mp3")}), false},
        {"wav under music", catalogue({entry("sounds/music/a.wav")}), true},
        {"blank in path", catalogue({entry("sounds/a b.wav")}), false},
        {"outside sounds", catalogue({entry("music/a.wav")}), false},
        {"duplicate path", catalogue({entry("sounds/a.wav"), entry("sounds/a.wav")}), false},
        {"upper-case digest", catalogue({upper}), true},
        {"trailing text", catalogue({entry("sounds/a.wav")}) + "x", false},
    };
    for (const auto& c : cases) {
        auto specs = model_specs(2, 7);
        const auto demand = AudioDemand::declare(specs, c.text, false);
        EXPECT_EQ(demand.has_value(), c.accepted) << c.name;
        if (!demand) {
            EXPECT_EQ(demand.error(), ResourceError::InvalidData) << c.name;
            EXPECT_EQ(specs.size(), 2u) << c.name;
        }
    }
}

// The table fixes which values count as a request to disable: 0 and false, in the two spellings
// listed, keep audio on, while no disables it just like 1 and true.
TEST(AudioDemand, DisabledEnvironment) {
    const struct {
        const char* value;
        bool disabled;
    } cases[] = {{"FALSE", false}, {"", false}, {"0", false},  {"false", false},
                 {"no", true},     {"1", true}, {"true", true}};
    for (const auto& c : cases) {
        ::setenv("DRAV_AUDIO_DISABLED", c.value, 1);
        EXPECT_EQ(audio_disabled_by_environment(), c.disabled) << '"' << c.value << '"';
    }
    ::unsetenv("DRAV_AUDIO_DISABLED");
    // An unset variable must mean enabled. Removing it at the end also keeps the last value from
    // reaching later tests in the same process.
    EXPECT_FALSE(audio_disabled_by_environment());
}

// One session and one demand with the whole catalogue, kept across the frames of a test. value()
// throws if the catalogue is refused, so a test does not go on with an empty demand.
struct Sounds {
    FakeSession session;
    AudioDemand demand;
    std::vector<std::string> errors;
    std::vector<drav_residency::ResourceSpec> specs;

    explicit Sounds(bool disabled = false) {
        demand = AudioDemand::declare(specs, full_catalogue(), disabled).value();
    }
    std::uint32_t id_of(const std::string& path) const {
        return demand.assets().at(path).resource.get();
    }
    std::expected<void, ResourceError> frame(std::vector<std::string_view> sources) {
        return demand.reconcile(session, sources,
                                [this](std::string_view line) { errors.emplace_back(line); });
    }
};

// The loading workers take the highest priority first and keep a job to its end: a track's long
// decode waits behind the arena's models and the match's sounds, so that it never holds the
// workers they need; only the pinned sounds, wanted all the time, wait behind it.
TEST(AudioDemand, ATrackAsksBelowTheArenasModelsAndTheMatchsSoundsAboveThePinnedOnes) {
    Sounds s;
    const std::string track = "sounds/music/warzone.mp3";
    const std::string sound = "sounds/engine.wav";
    const std::string pinned = "sounds/rocket-launch.wav";
    ASSERT_TRUE(s.frame({track, sound}));
    // Takes the priority from the first recorded request of the sound. The lambda returns a
    // number, so the ASSERT macros, which need a void function, cannot be used; ADD_FAILURE marks
    // the test as failed and -1 only fills the result.
    const auto priority = [&](const std::string& path) {
        const std::string prefix = "request " + std::to_string(s.id_of(path)) + " priority=";
        for (const std::string& call : s.session.calls) {
            if (call.starts_with(prefix)) return std::stoi(call.substr(prefix.size()));
        }
        ADD_FAILURE() << "no request of " << path;
        return -1;
    };
    // Together these give pinned below track below sound, and track below models. How sounds and
    // models compare is left open.
    EXPECT_LT(priority(track), int{kModelRequestOptions.priority});
    EXPECT_LT(priority(track), priority(sound));
    EXPECT_GT(priority(track), priority(pinned));
}

// Follows a track through its life: requested when named, leased after it becomes resident, and
// released when a frame no longer names it, while the pinned sounds stay requested throughout.
TEST(AudioDemand, PinnedSoundsAndTracks) {
    Sounds s;
    ASSERT_TRUE(s.frame({}));
    EXPECT_EQ(s.session.count("request"), 5u);
    EXPECT_EQ(s.session.count("request " + std::to_string(s.id_of("sounds/rocket-launch.wav")) +
                              " priority=64"),
              1u);
    const std::string track = "sounds/music/warzone.mp3";
    // An unknown path must not make the frame fail; it is simply not served. The track has a
    // request but no lease yet, hence NotResident.
    ASSERT_TRUE(s.frame({track, "sounds/unknown.wav"}));
    EXPECT_EQ(s.session.count("request " + std::to_string(s.id_of(track)) + " priority="), 1u);
    EXPECT_EQ(s.demand.state(track), (AudioState{AudioResidency::NotResident, std::nullopt}));
    EXPECT_EQ(s.demand.state("sounds/unknown.wav").residency, AudioResidency::NotServed);
    // Setting the state in the fake is not enough: the lease is taken by the next frame, and the
    // track has to be named there again or it would be dropped.
    s.session.set(s.id_of(track), ResidencyState::Resident);
    ASSERT_TRUE(s.frame({track}));
    const AudioState resident = s.demand.state(track);
    EXPECT_EQ(resident.residency, AudioResidency::Resident);
    ASSERT_TRUE(resident.lease);
    // The first frame that does not name the track releases it.
    ASSERT_TRUE(s.frame({}));
    EXPECT_FALSE(s.demand.assets().at(track).lease);
    EXPECT_EQ(s.session.count("release lease=" + std::to_string(resident.lease->slot)), 1u);
    // Pinned sounds stay requested.
    EXPECT_EQ(s.session.count("cancel"), 0u);
}

// When disabled, even the five pinned sounds are not requested, and a known path reads as not
// served. The second half retires a live demand that holds one lease and several requests.
TEST(AudioDemand, DisabledRequestsNothingAndReleasesEverything) {
    Sounds off(true);
    ASSERT_TRUE(off.frame({"sounds/engine.wav"}));
    EXPECT_EQ(off.session.count("request"), 0u);
    EXPECT_EQ(off.demand.state("sounds/engine.wav").residency, AudioResidency::NotServed);

    Sounds on;
    ASSERT_TRUE(on.frame({}));
    on.session.set(on.id_of("sounds/explosion-ship.wav"), ResidencyState::Resident);
    ASSERT_TRUE(on.frame({}));
    ASSERT_TRUE(on.demand.assets().at("sounds/explosion-ship.wav").lease);
    EXPECT_EQ(on.demand.retire(on.session), std::nullopt);
    for (const auto& [path, asset] : on.demand.assets()) {
        EXPECT_FALSE(asset.request) << path;
        EXPECT_FALSE(asset.lease) << path;
    }
    // Of the five pinned requests one became a lease, so there is 1 release, and 5 - 1 = 4
    // requests are cancelled.
    EXPECT_EQ(on.session.count("release"), 1u);
    EXPECT_EQ(on.session.count("cancel"), 4u);
}

// A failure, whether at the request or in preparation, marks the sound as not served. After a
// refused request the sound is not asked for again, even once the session would accept it.
TEST(AudioDemand, RefusedRequestMarksTheSoundFailed) {
    Sounds s;
    s.session.refuse_request = ResourceError::Budget;
    ASSERT_TRUE(s.frame({"sounds/engine.wav"}));
    EXPECT_EQ(s.demand.state("sounds/engine.wav").residency, AudioResidency::NotServed);
    // The five pinned sounds and the named engine, which is not pinned, are all refused: 5 + 1 = 6
    // lines.
    EXPECT_EQ(s.errors.size(), 6u);
    EXPECT_EQ(s.errors[0], "[audio-residency] status=failed asset=sounds/engine.wav error=Budget");
    s.session.refuse_request.reset();
    const std::size_t before = s.session.count("request");
    ASSERT_TRUE(s.frame({"sounds/engine.wav"}));
    EXPECT_EQ(s.session.count("request"), before);
    // A failed preparation is recorded the same way.
    Sounds p;
    ASSERT_TRUE(p.frame({}));
    // Just one of the five pinned sounds fails here, so exactly one line is expected, carrying the
    // error set in the fake.
    p.session.set(p.id_of("sounds/laser-beam-tail.wav"), ResidencyState::Failed,
                  ResourceError::DigestMismatch);
    ASSERT_TRUE(p.frame({}));
    EXPECT_EQ(p.errors, (std::vector<std::string>{"[audio-residency] status=failed "
                                                  "asset=sounds/laser-beam-tail.wav "
                                                  "error=DigestMismatch"}));
    EXPECT_EQ(p.demand.state("sounds/laser-beam-tail.wav").residency, AudioResidency::NotServed);
}

}  // namespace
}  // namespace audio_test
}  // namespace drav_game_product::model_residency
