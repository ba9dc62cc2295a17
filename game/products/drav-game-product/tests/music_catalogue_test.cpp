// The soundtrack catalogue: the compiled document, one-edit mutations made by a Python oracle,
// the profile's track-id lists and the library snapshot.

#include "drav_game_product/music/catalogue.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace music_catalogue_test {

namespace {

namespace music = drav_game_product::music;
using music::MusicSituation;

// Pins what other tests lean on: fifteen tracks, an order field equal to the position in the list,
// and an asset path built from the track id. Tests that address a track by number, such as 8 for
// warzone, depend on this order.
TEST(SoundtrackCatalogue, TheCompiledDocumentIsAdmitted) {
    const auto catalogue = music::catalogue::admitted_catalogue();
    ASSERT_TRUE(catalogue.has_value());
    EXPECT_EQ(catalogue->schema_version, 1u);
    ASSERT_EQ(catalogue->tracks.size(), 15u);
    EXPECT_EQ(catalogue->tracks[0].id, "dravmark-dub");
    EXPECT_FALSE(catalogue->artist.empty());
    for (std::size_t i = 0; i < catalogue->tracks.size(); ++i) {
        const auto& track = catalogue->tracks[i];
        EXPECT_EQ(track.order, i);
        ASSERT_TRUE(track.asset.has_value()) << track.id;
        EXPECT_EQ(track.asset->as_str(), "sounds/music/" + track.id + ".mp3");
    }
}

// The read values of every track, as the soundtrack table gives them.
TEST(SoundtrackCatalogue, TheTracksCarryTheirTableValues) {
    using S = MusicSituation;
    struct Row {
        std::string_view id;
        float duration;
        std::vector<S> roles;
        std::int32_t intensity;
        float weight;
    };
    // The rows stand in document order, because the loop below pairs them with the tracks by index
    // and not by id.
    const Row rows[] = {
        {"dravmark-dub", 157.76f, {S::Title, S::Lobby, S::Exploration}, 38, 1.25f},
        {"starfall", 199.72f, {S::Title, S::Lobby, S::Exploration, S::Victory}, 46, 1.0f},
        {"rocky-void", 140.44f, {S::Lobby, S::Exploration}, 34, 1.15f},
        {"into-the-void", 144.12f, {S::Exploration, S::Defeat}, 30, 1.0f},
        {"neon-pursuit", 189.72f, {S::Deployment, S::Exploration, S::Combat}, 64, 1.15f},
        {"battle-box", 122.36f, {S::Deployment, S::Combat}, 72, 1.1f},
        {"grid-blaster", 169.6f, {S::Combat, S::Critical}, 82, 1.1f},
        {"space-chase", 197.84f, {S::Deployment, S::Combat, S::Critical}, 86, 1.15f},
        {"warzone", 172.96f, {S::Combat, S::Critical}, 91, 1.2f},
        {"final-stand", 194.44f, {S::Critical, S::Victory, S::Defeat}, 88, 1.25f},
        {"motor-fumes", 120.133f, {S::Deployment, S::Combat, S::Critical}, 78, 1.1f},
        {"photon-beam", 198.173f, {S::Deployment, S::Exploration, S::Combat}, 68, 1.1f},
        {"void-runner", 234.453f, {S::Deployment, S::Exploration, S::Combat}, 66, 1.1f},
        {"void-runner-dub", 235.733f, {S::Lobby, S::Exploration, S::Combat}, 58, 1.1f},
        {"battle-steady", 213.173f, {S::Deployment, S::Combat, S::Critical}, 84, 1.15f},
    };
    const auto catalogue = music::catalogue::admitted_catalogue();
    ASSERT_TRUE(catalogue.has_value());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& track = catalogue->tracks[i];
        EXPECT_EQ(track.id, rows[i].id);
        EXPECT_EQ(track.filename, std::string(rows[i].id) + ".mp3");
        // Compared without a tolerance: the value read from the document must be the very float
        // that the literal gives.
        EXPECT_EQ(track.duration_seconds, rows[i].duration) << track.id;
        EXPECT_EQ(track.roles, rows[i].roles) << track.id;
        EXPECT_EQ(track.intensity, rows[i].intensity) << track.id;
        EXPECT_EQ(track.weight, rows[i].weight) << track.id;
        EXPECT_EQ(track.minimum_play_seconds, 40.0f) << track.id;
        EXPECT_EQ(track.crossfade_seconds, 4.0f) << track.id;
        EXPECT_FALSE(track.title.empty());
        EXPECT_FALSE(track.artist.empty());
    }
}

// The script prints one case on each line as name, verdict and document. Only the first two spaces
// separate fields, since the document itself may contain more of them.
TEST(SoundtrackCatalogue, OneEditMutationsAreAdmittedOrRejectedAsTheRulesSay) {
    const auto result = drav_test::run_python("soundtrack_mutations.py", {DRAV_SOUNDTRACK_JSON});
    ASSERT_EQ(result.status, 0) << result.err;
    std::size_t cases = 0;
    std::size_t start = 0;
    while (start < result.out.size()) {
        const std::size_t end = result.out.find('\n', start);
        const std::string line = result.out.substr(start, end - start);
        // A last line without a newline leaves end at npos; substr has then already taken the rest
        // of the text, and moving start to the size ends the loop.
        start = end == std::string::npos ? result.out.size() : end + 1;
        const std::size_t first = line.find(' ');
        const std::size_t second = line.find(' ', first + 1);
        // This catches a line with no space as well: first is then npos, first + 1 wraps to 0, and
        // the second search finds nothing either.
        ASSERT_NE(second, std::string::npos) << line;
        const std::string name = line.substr(0, first);
        const std::string expected = line.substr(first + 1, second - first - 1);
        const std::string document = line.substr(second + 1);
        const bool admitted = music::catalogue::admit(document).has_value();
        // Any verdict word other than "admit" counts as an expected rejection.
        EXPECT_EQ(admitted, expected == "admit") << name;
        ++cases;
    }
    // A lower bound, so that a script which prints little or nothing cannot pass by leaving the
    // loop without work.
    EXPECT_GE(cases, 50u);
}

TEST(SoundtrackCatalogue, TrackIdLists) {
    struct Row {
        std::string_view text;
        std::vector<std::string> ids;
    };
    // One character over and exactly at the limit: an id of 49 characters is dropped, one of 48 is
    // kept.
    const std::string forty_nine(49, 'a');
    const std::string forty_eight(48, 'a');
    std::string twenty;
    std::vector<std::string> first_fifteen;
    // Twenty well-formed ids, of which the list keeps the first fifteen, track-0 to track-14.
    for (int k = 0; k < 20; ++k) {
        const std::string id = "track-" + std::to_string(k);
        twenty += (k ? "," : "") + id;
        if (k < 15) first_fifteen.push_back(id);
    }
    // Row stores a string_view, so the joined text needs a named string that lives as long as the
    // table. Writing the expression inside the table would leave the view pointing at a destroyed
    // temporary.
    const std::string long_ids = forty_nine + "," + forty_eight;
    // A bad entry is dropped without spoiling its neighbours. Empty entries, capitals, underscores
    // and a leading space make an entry bad, and spaces are not trimmed away. Repeated ids stay,
    // and so do ids that name no track, because only the form is checked here.
    const Row rows[] = {
        {"starfall,,Warzone,final-stand, warzone", {"starfall", "final-stand"}},
        {twenty, first_fifteen},
        {long_ids, {forty_eight}},
        {"", {}},
        {"warzone,", {"warzone"}},
        {"warzone,warzone", {"warzone", "warzone"}},
        {"under_score,unknown-but-well-formed", {"unknown-but-well-formed"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(music::catalogue::track_ids(row.text), row.ids) << row.text;
    }
}

TEST(SoundtrackCatalogue, TheLibrarySnapshotListsEveryTrackOrNothing) {
    const auto rows = music::soundtrack_catalogue_snapshot();
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[8].id, "warzone");
    EXPECT_EQ(rows[8].duration_seconds, 172.96f);
    EXPECT_EQ(rows[8].roles, (std::vector{MusicSituation::Combat, MusicSituation::Critical}));
    EXPECT_EQ(rows[8].clone(), rows[8]);
    // A copy of the compiled text. A single character after the end of the document is enough to
    // have it refused, and the snapshot then comes back empty instead of holding part of the
    // tracks.
    std::string rejected(music::catalogue::compiled_document());
    rejected += "x";
    EXPECT_TRUE(music::soundtrack_catalogue_snapshot(rejected).empty());
}

}  // namespace

}  // namespace music_catalogue_test
