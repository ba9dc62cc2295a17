// The player settings file behind the preferences group: the document, salvaging a damaged
// file, and the two host functions.

#include "drav_native/services/player_preferences.h"
#include "drav_core/bounded_vec.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_native/runtime/host_services_table.h"
#include "drav_native/runtime/product_application_host.h"
#include "drav_test/temp_dir.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace player_preferences_test {

namespace {

using drav_native_test::HostRecord;

// Gives each test a host whose settings path lies in a temporary folder of its own. The helpers go
// through the two exported functions and return the raw status, while put_file() and file() go
// around the host to plant or inspect the text on disk.
class PlayerSettings : public testing::Test {
  protected:
    // The host finds the settings path in storage slot 1. The folder Dravmark is not created here,
    // so the first write has to make it.
    PlayerSettings() : path_(dir_.file("Dravmark/player-settings.ini").string()) {
        std::snprintf(host_->storage.slots[1], sizeof host_->storage.slots[1], "%s", path_.c_str());
    }

    // The tests expect 1 for stored, 2 for unchanged, 0 for refused and 3 when there is no path to
    // store to. The explicit sizes let keys and values with a zero byte inside reach the host
    // whole.
    std::int32_t write(const std::string& key, const std::string& value) {
        return dravProductApplicationHostWritePreferenceV1(host_.get(), key.data(),
                                                           static_cast<std::uint32_t>(key.size()),
                                                           value.data(), value.size());
    }
    // The status; the value lands in value_.
    std::int32_t read(const std::string& key, std::uint64_t capacity = 2047) {
        buffer_.assign(capacity, 0);
        // A value no test expects, so a call that fails to set the length is noticed.
        length_ = 999;
        const std::int32_t status = dravProductApplicationHostReadPreferenceV1(
            host_.get(), key.data(), static_cast<std::uint32_t>(key.size()),
            capacity == 0 ? nullptr : buffer_.data(), capacity, &length_);
        // When the buffer is too small the length is that of the stored value, for example 10 for
        // a capacity of 9, so it is cut to the buffer before copying.
        value_.assign(buffer_.begin(),
                      buffer_.begin() + std::min<std::uint64_t>(length_, capacity));
        return status;
    }
    void put_file(const std::string& text) {
        // The host may not have written yet, in which case the folder does not exist.
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        dir_.write("Dravmark/player-settings.ini", text);
    }
    std::string file() const { return drav_test::read_file(path_); }

    // Has to stay above path_: members are initialised in the order they are declared, and path_
    // is made from this folder.
    drav_test::TempDir dir_;
    std::string path_;
    HostRecord host_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t length_ = 0;
    std::string value_;
};

// The order in the file comes from the keys, not from the order of writing: a-first is written
// last and stands first.
TEST_F(PlayerSettings, AWriteStoresTheSchemaAndSortedEntries) {
    EXPECT_EQ(write("player_profile_v1", "pilot"), 1);
    EXPECT_EQ(write("camera.normal-view-v1", "tactical"), 1);
    EXPECT_EQ(write("a-first", ""), 1);
    EXPECT_EQ(file(),
              "schema=1\na-first=\ncamera.normal-view-v1=tactical\nplayer_profile_v1=pilot\n");
    // The same value again is answered with 2, a different one with 1.
    EXPECT_EQ(write("camera.normal-view-v1", "tactical"), 2);
    EXPECT_EQ(write("camera.normal-view-v1", "chase"), 1);
    EXPECT_EQ(read("camera.normal-view-v1"), 0);
    EXPECT_EQ(value_, "chase");
    // An empty value is found, with status 0 and length 0; a missing key also gives length 0 but
    // status 1. Only the status tells them apart.
    EXPECT_EQ(read("a-first"), 0);
    EXPECT_EQ(length_, 0U);
    EXPECT_EQ(read("missing"), 1);
    EXPECT_EQ(length_, 0U);
}

TEST_F(PlayerSettings, TheReadAnswersSizesAndRefusesSmallBuffers) {
    ASSERT_EQ(write("player_profile_v1", "0123456789"), 1);
    // A capacity of 0 asks for the size: it succeeds and sets the length to 10. With 9 bytes the
    // answer is 2 with the same length, so the caller learns how much to provide.
    EXPECT_EQ(read("player_profile_v1", 0), 0);
    EXPECT_EQ(length_, 10U);
    EXPECT_EQ(read("player_profile_v1", 9), 2);
    EXPECT_EQ(length_, 10U);
    EXPECT_EQ(read("player_profile_v1", 10), 0);
    EXPECT_EQ(value_, "0123456789");
    std::uint64_t length = 0;
    // A null buffer is accepted only with a capacity of 0. The calls after it show that the length
    // pointer, the host and the key are required.
    EXPECT_EQ(dravProductApplicationHostReadPreferenceV1(host_.get(), "k", 1, nullptr, 5, &length),
              4);
    EXPECT_EQ(dravProductApplicationHostReadPreferenceV1(host_.get(), "k", 1, nullptr, 0, nullptr),
              4);
    EXPECT_EQ(dravProductApplicationHostReadPreferenceV1(nullptr, "k", 1, nullptr, 0, &length), 4);
    EXPECT_EQ(
        dravProductApplicationHostReadPreferenceV1(host_.get(), nullptr, 1, nullptr, 0, &length),
        4);
}

TEST_F(PlayerSettings, NinetySixEntriesAreTheLimit) {
    // Starting at 100 gives keys of equal length, key100 to key195, so sorting them as text is the
    // same as sorting by number.
    for (int i = 0; i < 96; ++i)
        ASSERT_EQ(write("key" + std::to_string(100 + i), "v"), 1) << i;
    const std::string full = file();
    // A full document still accepts a new value for a key it has; only a further key is refused.
    EXPECT_EQ(write("key150", "changed"), 1);
    EXPECT_EQ(write("key999", "v"), 0);
    EXPECT_EQ(read("key999"), 1);
    EXPECT_EQ(read("key150"), 0);
    EXPECT_EQ(value_, "changed");
    // "v" became "changed", 1 byte to 7, so the file grows by exactly 6. Any trace of the refused
    // key999 would add more.
    EXPECT_EQ(file().size(), full.size() + 6);
}

// The longest key has 63 bytes. A bad key is answered with 0 by the write and 4 by the read, so
// reading one is an error and not just a missing entry.
TEST_F(PlayerSettings, KeysAreCheckedByBothFunctions) {
    const std::string longest(63, 'k');
    const std::string too_long(64, 'k');
    EXPECT_EQ(write(longest, "v"), 1);
    EXPECT_EQ(read(longest), 0);
    // An upper case letter, one byte too many, nothing at all, a space and a zero byte. The last
    // is built with its length, or the string would end at the k.
    for (const std::string& key : {std::string("Profile"), too_long, std::string(""),
                                   std::string("a b"), std::string("k\0y", 3)}) {
        EXPECT_EQ(write(key, "v"), 0) << key;
        EXPECT_EQ(read(key), 4) << key;
    }
    EXPECT_EQ(file(), "schema=1\n" + longest + "=v\n");
}

TEST_F(PlayerSettings, ValuesAreCheckedAndTheLongestRoundTrips) {
    std::string longest;
    // Runs through the 90 characters from '!' to 'z', so the value has no spaces or control bytes
    // and a shifted or cut copy would not compare equal.
    for (int i = 0; i < 2047; ++i)
        longest += static_cast<char>('!' + i % 90);
    EXPECT_EQ(write("player_profile_v1", longest), 1);
    EXPECT_EQ(read("player_profile_v1"), 0);
    EXPECT_EQ(value_, longest);
    // One byte over the limit, then a zero byte, a tab, a line feed and the delete character. A
    // line feed let through would start a new line in the file.
    for (const std::string& value :
         {longest + "x", std::string("a\0b", 3), std::string("tab\there"),
          std::string("line\nfeed"), std::string("del\x7f")})
        EXPECT_EQ(write("other", value), 0);
    // A null value is refused even with length 0, whereas an empty string with a real pointer is
    // stored.
    EXPECT_EQ(dravProductApplicationHostWritePreferenceV1(host_.get(), "other", 5, nullptr, 0), 0);
    EXPECT_EQ(dravProductApplicationHostWritePreferenceV1(nullptr, "other", 5, "v", 1), 0);
    EXPECT_EQ(write("utf8", "caf\xC3\xA9"), 1) << "bytes from 128 pass";
}

TEST_F(PlayerSettings, WithoutAPathNothingIsPersisted) {
    // An empty path means there is no settings file: a valid write is answered with 3, and a read
    // finds nothing.
    host_->storage.slots[1][0] = '\0';
    EXPECT_EQ(write("player_profile_v1", "pilot"), 3);
    EXPECT_EQ(read("player_profile_v1"), 1);
    // The key is checked before the path, so a bad key gives 0 here and not 3.
    EXPECT_EQ(write("Profile", "pilot"), 0) << "refusals come first";
}

TEST_F(PlayerSettings, ADamagedFileKeepsItsGoodEntries) {
    // 3000 bytes ending in "k=v". A reader that took the line in pieces could mistake its last
    // piece for an entry named k.
    const std::string long_line = std::string(2997, 'z') + "k=v";
    put_file("schema=1\nbeta=2\nalpha=1\nBad Key=x\n" + long_line + "\ngamma=3\n");
    EXPECT_EQ(read("alpha"), 0);
    EXPECT_EQ(value_, "1");
    EXPECT_EQ(read("beta"), 0);
    EXPECT_EQ(read("gamma"), 0);
    EXPECT_EQ(read("k"), 1) << "the tail of an over-long line is no entry";
    // The write puts back what could be salvaged plus the new entry, sorted. The bad lines
    // disappear from the file at this point.
    EXPECT_EQ(write("delta", "4"), 1);
    EXPECT_EQ(file(), "schema=1\nalpha=1\nbeta=2\ndelta=4\ngamma=3\n");
}

TEST_F(PlayerSettings, SalvageRules) {
    // Each case plants a text, writes one new entry and compares the whole file, which shows both
    // what was kept and what was dropped.
    struct Case {
        const char* name;
        std::string text;
        std::string after_write;  // the file after writing "new=1"
    };
    // 98 entries, k100 to k197, of which the first 96 end at k195.
    std::string many = "schema=1\n";
    std::string first_96 = "schema=1\n";
    for (int i = 0; i < 98; ++i) {
        const std::string line = "k" + std::to_string(100 + i) + "=v\n";
        many += line;
        if (i < 96) first_96 += line;
    }
    // The texts after the write are sorted, so "new" stands before "schema" where a repeated
    // schema line was kept as an entry.
    const Case cases[] = {
        {"no schema line", "b=2\na=1\n", "schema=1\na=1\nb=2\nnew=1\n"},
        {"a repeated key keeps its first value", "schema=1\na=1\na=2\n", "schema=1\na=1\nnew=1\n"},
        {"a later schema line is an entry", "schema=1\nschema=1\n", "schema=1\nnew=1\nschema=1\n"},
        {"CR LF lines", "schema=1\r\na=1\r\n", "schema=1\na=1\nnew=1\n"},
        {"comments, empty lines and lines without =", "#c\n\nschema=1\nnoequals\na=1\n",
         "schema=1\na=1\nnew=1\n"},
        {"a value with a control byte", "schema=1\na=x\x01y\nb=1\n", "schema=1\nb=1\nnew=1\n"},
        {"the value is all after the first =", "schema=1\na=b=c\n", "schema=1\na=b=c\nnew=1\n"},
        {"entries past the 96th are dropped", many, first_96},
    };
    for (const auto& c : cases) {
        // Replaces the file behind the host's back, so the cases count on the host reading it
        // again for each call.
        put_file(c.text);
        const std::int32_t status = write("new", "1");
        // Salvaging already fills the document, so the new entry has no room and the write is
        // refused. The reads then check the cut itself: k195 is the last one kept, k196 the first
        // one dropped.
        if (c.after_write == first_96) {
            EXPECT_EQ(status, 0) << c.name << ": the document is full";
            EXPECT_EQ(read("k195"), 0) << c.name;
            EXPECT_EQ(read("k196"), 1) << c.name;
            continue;
        }
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_EQ(file(), c.after_write) << c.name;
    }
}

TEST_F(PlayerSettings, AFileThatCannotBeReadIsLeftAlone) {
    // A folder where the file should be opens, but reading it fails.
    std::filesystem::create_directories(path_);
    // A file inside the folder, so that replacing or emptying the folder would be noticed.
    dir_.write("Dravmark/player-settings.ini/keep", "kept");
    // Refused rather than treated as an empty document, which would let the write replace content
    // the host could not read. The read just reports the key as missing.
    EXPECT_EQ(write("player_profile_v1", "pilot"), 0);
    EXPECT_EQ(read("player_profile_v1"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(path_));
    EXPECT_EQ(drav_test::read_file(path_ + "/keep"), "kept");
}

// The same behaviour seen from the product's side: the numeric statuses must arrive as the
// matching enumerators after passing through the services table.
TEST_F(PlayerSettings, TheProductReadsAndWritesThroughTheTable) {
    drav_entry_abi::HostServicesTableV1 table;
    drav_native::build_host_services_table(*host_.get(), drav_entry_abi::kCapabilityPreferences,
                                           table);
    auto product_view = drav_entry_abi::RawProductHost::read(&table);
    ASSERT_TRUE(product_view.has_value());
    const auto key = drav_host_api::PreferenceKey::try_new("camera.normal-view-v1");
    const auto value = drav_host_api::PreferenceValue::try_new("chase");
    ASSERT_TRUE(key && value);
    EXPECT_EQ(product_view->write_preference(*key, *value),
              drav_host_api::PreferenceWrite::Written);
    EXPECT_EQ(product_view->write_preference(*key, *value),
              drav_host_api::PreferenceWrite::Unchanged);
    // Room for the longest value allowed, so the read cannot fail for lack of space.
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(2047);
    EXPECT_EQ(product_view->read_preference(*key, out), drav_host_api::PreferenceRead::Found);
    EXPECT_EQ(std::string(out.begin(), out.end()), "chase");

    // The path is cleared after the table was built, and the calls through the table must follow
    // it, so the table may not hold a copy of the path.
    host_->storage.slots[1][0] = '\0';
    EXPECT_EQ(product_view->write_preference(*key, *value),
              drav_host_api::PreferenceWrite::NotPersisted);
    EXPECT_EQ(product_view->read_preference(*key, out), drav_host_api::PreferenceRead::Missing);
}

// '.' is 0x2E and '_' is 0x5F, so "a.b" sorts before "a_b" by byte value; a comparison by language
// rules might order them otherwise. The remaining lines check that a null or empty path is
// answered without touching a file.
TEST(PreferenceDocument, EntriesCompareByKeyBytes) {
    drav_native::PreferenceEntry a{};
    drav_native::PreferenceEntry b{};
    std::snprintf(a.key, sizeof a.key, "a.b");
    std::snprintf(b.key, sizeof b.key, "a_b");
    EXPECT_LT(compareEntries(&a, &b), 0);
    EXPECT_GT(compareEntries(&b, &a), 0);
    EXPECT_EQ(compareEntries(&a, &a), 0);
    EXPECT_EQ(playerPreferencesGet(nullptr, "a"), nullptr);
    EXPECT_EQ(playerPreferencesSet("", "a", "v"), 3);
    EXPECT_EQ(loadDocument(nullptr).valid, 0U);
}

}  // namespace

}  // namespace player_preferences_test
