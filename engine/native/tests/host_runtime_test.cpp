// The host runtime record driving the test product: reservation, start, update, stop, retire.

#include "drav_native/runtime/product_application_host.h"
#include "drav_native/services/small_services.h"
#include "host_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace host_runtime_test {

namespace {

using namespace drav_entry_abi;
using drav_native::ContentBindingsTableV1;
using drav_native::ProductApplicationHost;
using drav_native_test::HostRecord;
using drav_native_test::ScopedEnv;
using drav_native_test::TestProduct;

// The test product writes its transcript to the file named when it first writes, in whichever
// test that is; every test reads the lines added since it began.
struct TranscriptFile {
    // The process id in the name keeps test processes that run side by side from mixing their
    // lines. A namespace-scope object is built before the test bodies run, so the variable is in
    // place by the time a product first writes.
    TranscriptFile()
        : path(std::string(P_tmpdir) + "/drav-host-runtime-" + std::to_string(::getpid()) +
               ".jsonl") {
        ::setenv("DRAV_TEST_PRODUCT_RECORD", path.c_str(), 1);
    }
    // Runs at process exit, after the last test. The result of the removal is ignored because the
    // file does not exist if no product wrote to it.
    ~TranscriptFile() { std::remove(path.c_str()); }
    // Reads the whole file afresh on each call. A file that does not exist yet gives an empty
    // string, so a transcript begun before the first write starts at offset 0. Binary mode keeps
    // the length equal to the number of bytes in the file, which the offsets rely on.
    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string path;
};
const TranscriptFile transcript;

// The transcript lines written from now on.
class TranscriptSince {
  public:
    // Remembers the length of the file in bytes at this moment, so the object has to be made
    // before the start or update whose lines a test wants to see.
    TranscriptSince() : offset_(transcript.contents().size()) {}
    // Can be called repeatedly and picks up lines written in between. The file may only grow: if
    // it became shorter than the offset, substr would throw.
    std::string text() const { return transcript.contents().substr(offset_); }

  private:
    std::size_t offset_;
};

// Gives 1 when the product started and 0 when the start was refused or failed; the reason is then
// in the record's last_status. The defaults start without bindings and without a launch plan. A
// product still running when its test ends must be declared before its record, so that the record
// is destroyed first.
std::int32_t start(HostRecord& host, TestProduct& product,
                   const ContentBindingsTableV1* bindings = nullptr,
                   const std::uint8_t* plan = nullptr, std::uint64_t plan_length = 0) {
    return dravProductApplicationHostStart(host.get(), &product.raw, &product.table, bindings, plan,
                                           plan_length);
}

// The active host is one pointer for the whole process, so this is false while another record
// holds the reservation, even if the given record's own fields are clear.
bool released(const HostRecord& host) {
    return host->reserved == 0 && host->reserved_by_start == 0 &&
           drav_native::activeRuntimeHost.load() == nullptr;
}

// The smallest table that start accepts: a valid header and everything else zero. Services without
// functions count as absent, and a null storage pointer means that no storage record is supplied.
ContentBindingsTableV1 bindings_table() {
    ContentBindingsTableV1 bindings{};
    bindings.header = {1, sizeof bindings};
    return bindings;
}

// Fills a valid record and leaves slot 1 empty. Slot 2 ends in two slashes on purpose, so that a
// test can see them trimmed from the artifacts path. Text that is too long for a slot is cut and
// still terminated by snprintf.
drav_native::ApplicationStorageV1 storage_record(const std::string& settings) {
    drav_native::ApplicationStorageV1 storage{};
    storage.version = 1;
    storage.size = sizeof storage;
    std::snprintf(storage.slots[0], sizeof storage.slots[0], "%s", settings.c_str());
    std::snprintf(storage.slots[2], sizeof storage.slots[2], "/state/Artifacts//");
    std::snprintf(storage.short_name, sizeof storage.short_name, "DRAV");
    std::snprintf(storage.long_name, sizeof storage.long_name, "Dravmark");
    return storage;
}

TEST(HostRuntime, ResetZeroesTheRecordAndWritesTheInputHeader) {
    auto host = std::make_unique<ProductApplicationHost>();
    // Fills every byte, padding included, with a non-zero value, so that the zeros counted below
    // can only come from the reset.
    std::memset(static_cast<void*>(host.get()), 0xAB, sizeof *host);
    dravProductApplicationHostReset(host.get());
    EXPECT_EQ(host->input.version, 1U);
    EXPECT_EQ(host->input.size, 3568U);
    // The input header is the only part that may be non-zero after a reset. It has been checked by
    // now, so it is cleared to let the loop demand zero from the whole record without an
    // exception.
    host->input.version = 0;
    host->input.size = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(host.get());
    std::size_t non_zero = 0;
    for (std::size_t i = 0; i < sizeof *host; ++i)
        non_zero += bytes[i] != 0 ? 1 : 0;
    EXPECT_EQ(non_zero, 0U);
    dravProductApplicationHostReset(nullptr);  // does nothing
}

// A plan needs both its bytes and its length, or neither, and may be at most 4096 bytes long. A
// refusal gives status 1.
TEST(HostRuntime, LaunchPlanArgumentsAreChecked) {
    // One byte longer than the limit, so the 4097-byte case has real memory behind its full
    // length.
    static const std::vector<std::uint8_t> plan(4097, 'p');
    struct Case {
        const char* name;
        const std::uint8_t* bytes;
        std::uint64_t length;
        bool starts;
    };
    const Case cases[] = {
        {"no plan", nullptr, 0, true},
        {"4096 bytes", plan.data(), 4096, true},
        {"4097 bytes", plan.data(), 4097, false},
        {"bytes without a length", plan.data(), 0, false},
        {"a length without bytes", nullptr, 5, false},
    };
    for (const auto& c : cases) {
        TestProduct product;
        HostRecord host;
        EXPECT_EQ(start(host, product, nullptr, c.bytes, c.length), c.starts ? 1 : 0) << c.name;
        // A started record is stopped when it goes out of scope at the end of this round, ahead of
        // the product declared before it. That frees the process-wide reservation for the next
        // case.
        if (c.starts) continue;
        EXPECT_EQ(host->last_status, 1U) << c.name;
        EXPECT_TRUE(released(host)) << c.name;
        // Refused arguments leave the record in state 0, as if start had not been called, whereas
        // a product that fails during its start moves the record to state 2.
        EXPECT_EQ(host->run_state, 0U) << c.name;
    }
}

// A record serves for one run. Stopping moves it to state 2, and a later start is refused with
// status 3 even when it is given another product.
TEST(HostRuntime, StartOnAStoppedRecordIsThree) {
    TestProduct first;
    HostRecord host;
    ASSERT_EQ(start(host, first), 1);
    ASSERT_EQ(dravProductApplicationHostStop(host.get()), 1);
    EXPECT_EQ(host->run_state, 2U);
    TestProduct second;
    EXPECT_EQ(start(host, second), 0);
    EXPECT_EQ(host->last_status, 3U);
    // The refused start must not keep a reservation, or no other record in the process could
    // start.
    EXPECT_TRUE(released(host));
}

TEST(HostRuntime, ASecondRecordCannotStartWhileTheFirstIsReserved) {
    // The products outlive the records, which stop what they still run when they go.
    TestProduct refused;
    TestProduct product;
    TestProduct later;
    HostRecord first;
    HostRecord second;
    ASSERT_EQ(dravProductApplicationHostReserveRuntime(first.get()), 1);
    EXPECT_EQ(dravProductApplicationHostReserveRuntime(second.get()), 0);
    // Taken before the refused start and compared after it: the reservation has to be checked
    // before the product's application is constructed.
    const int constructed = drav_test_product::TestApplication::constructed();
    EXPECT_EQ(start(second, refused), 0);
    EXPECT_EQ(second->last_status, 3U);
    EXPECT_EQ(second->reserved, 0U);
    EXPECT_EQ(drav_test_product::TestApplication::constructed(), constructed);
    EXPECT_EQ(drav_native::activeRuntimeHost.load(), first.get());

    ASSERT_EQ(start(first, product), 1);
    // This field decides who releases the reservation. It is 0 here, so the stop below leaves the
    // reservation in place and the explicit release has to follow.
    EXPECT_EQ(first->reserved_by_start, 0U) << "the reservation was taken before start";
    ASSERT_EQ(dravProductApplicationHostStop(first.get()), 1);
    EXPECT_EQ(drav_native::activeRuntimeHost.load(), first.get()) << "released by its owner only";
    dravProductApplicationHostReleaseRuntime(first.get());
    EXPECT_TRUE(released(first));

    // The earlier refusal did not use this record up: once the reservation is free, the same
    // record starts.
    EXPECT_EQ(start(second, later), 1);
    EXPECT_EQ(drav_native::activeRuntimeHost.load(), second.get());
}

// A release takes effect only when no application is running and no physics world remains.
// Otherwise it changes nothing, and it returns no result to say so, which is why the test looks at
// the field after each call.
TEST(HostRuntime, ReleaseKeepsTheReservationWhileTheRecordIsInUse) {
    HostRecord host;
    ASSERT_EQ(dravProductApplicationHostReserveRuntime(host.get()), 1);
    // Reserving does not nest: a second attempt fails even for the record that already holds the
    // reservation.
    EXPECT_EQ(dravProductApplicationHostReserveRuntime(host.get()), 0) << "already reserved";
    TestProduct product;
    ASSERT_EQ(start(host, product), 1);
    dravProductApplicationHostReleaseRuntime(host.get());
    EXPECT_EQ(host->reserved, 1U) << "an application is running";
    ASSERT_EQ(dravProductApplicationHostStop(host.get()), 1);
    // Only looked at, never used: a world that something left behind.
    drav_native::PhysicsWorldRecord* const left_behind =
        reinterpret_cast<drav_native::PhysicsWorldRecord*>(&host);
    // The address is that of the local variable, so it is merely non-null and no real world. It
    // has to be cleared again before anything could treat it as one.
    host->physics.world = left_behind;
    dravProductApplicationHostReleaseRuntime(host.get());
    EXPECT_EQ(host->reserved, 1U) << "a physics world remains";
    host->physics.world = nullptr;
    dravProductApplicationHostReleaseRuntime(host.get());
    EXPECT_TRUE(released(host));
}

// A header must have the expected version and size, and a refusal gives status 2. The header of a
// service is checked only when the service has a function, so leftover values in an absent service
// do no harm.
TEST(HostRuntime, BindingsTablesAreChecked) {
    // A table whose header says 100 bytes is only 100 bytes long: nothing past it is read.
    auto short_block = std::make_unique<unsigned char[]>(100);
    const RawHeaderV1 short_header{1, 100};
    std::memcpy(short_block.get(), &short_header, sizeof short_header);
    const auto* short_table = reinterpret_cast<const ContentBindingsTableV1*>(short_block.get());

    // The two functions report success and deliver nothing. What the cases need from them is that
    // they are not null, which makes their service count as present.
    auto read_nothing = [](void*, std::uint32_t, std::uint8_t*, std::uint64_t,
                           std::uint64_t*) -> std::int32_t { return 1; };
    auto read_no_resource = [](void*, std::uint32_t, const char*, std::uint32_t, std::uint8_t*,
                               std::uint64_t, std::uint64_t*) -> std::int32_t { return 1; };
    ContentBindingsTableV1 version_two = bindings_table();
    version_two.header.version = 2;
    ContentBindingsTableV1 content_header = bindings_table();
    // The version is right and only the size is wrong: 32 where the accepted case below has 24.
    // The resource case does the reverse, with the right size and version 2, so each fails for a
    // single reason.
    content_header.content = {{1, 32}, nullptr, read_nothing};
    ContentBindingsTableV1 resource_header = bindings_table();
    resource_header.resources = {{2, 24}, nullptr, read_no_resource};
    ContentBindingsTableV1 absent_services = bindings_table();
    // Headers that would be refused if they were looked at. Both functions are still null from
    // bindings_table, so start accepts the table.
    absent_services.content.header = {9, 9};
    absent_services.resources.header = {0, 0};
    ContentBindingsTableV1 whole = bindings_table();
    whole.content = {{1, 24}, nullptr, read_nothing};
    whole.resources = {{1, 24}, nullptr, read_no_resource};

    struct Case {
        const char* name;
        const ContentBindingsTableV1* bindings;
        std::int32_t result;
    };
    const Case cases[] = {
        {"size 100", short_table, 0},
        {"version 2", &version_two, 0},
        {"content service of 32 bytes", &content_header, 0},
        {"resource service of version 2", &resource_header, 0},
        {"services without functions are not looked at", &absent_services, 1},
        {"both services", &whole, 1},
    };
    for (const auto& c : cases) {
        TestProduct product;
        HostRecord host;
        EXPECT_EQ(start(host, product, c.bindings), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(host->last_status, 2U) << c.name;
            EXPECT_TRUE(released(host)) << c.name;
        } else {
            // Compares all bytes of the table, so even the odd headers of the absent services must
            // arrive unchanged in the record.
            EXPECT_EQ(std::memcmp(&host->bindings, c.bindings, sizeof host->bindings), 0)
                << c.name << ": the bindings are copied";
        }
    }
}

TEST(HostRuntime, UpdateBeforeStartIsThree) {
    HostRecord host;
    EXPECT_EQ(dravProductApplicationHostUpdate(host.get(), 1.0, 0.01F), 0);
    EXPECT_EQ(host->last_status, 3U);
    EXPECT_EQ(dravProductApplicationHostUpdate(nullptr, 1.0, 0.01F), 0);
}

// Stop succeeds without a preceding start and still moves the record to state 2, the same state as
// after a real run. Only a null record makes it return 0.
TEST(HostRuntime, StopOnARecordThatNeverStartedLeavesItReleased) {
    HostRecord host;
    EXPECT_EQ(dravProductApplicationHostStop(host.get()), 1);
    EXPECT_TRUE(released(host));
    EXPECT_EQ(host->run_state, 2U);
    EXPECT_EQ(dravProductApplicationHostStop(nullptr), 0);

    // A reservation taken explicitly belongs to whoever took it.
    HostRecord reserved;
    ASSERT_EQ(dravProductApplicationHostReserveRuntime(reserved.get()), 1);
    EXPECT_EQ(dravProductApplicationHostStop(reserved.get()), 1);
    EXPECT_EQ(drav_native::activeRuntimeHost.load(), reserved.get());
    dravProductApplicationHostReleaseRuntime(reserved.get());
    EXPECT_TRUE(released(reserved));
}

TEST(HostRuntime, AStoppedProductLeavesNoWorldNoReservationAndAFreshRecordCanStart) {
    // Makes the product create a physics world during initialize and leave it there, so that stop
    // has something to clean up.
    const ScopedEnv script("DRAV_TEST_PRODUCT_SCRIPT", "initialize=physics-world");
    // Made before the start so that it covers the whole run. The text is read only after the
    // record has gone.
    const TranscriptSince lines;
    {
        HostRecord host;
        // The physics groups' context is the host record; the service must find its state there.
        ASSERT_EQ(drav_native::physics_state_of(host.get()), &host->physics);
        TestProduct product(kCapabilityPhysics);
        ASSERT_EQ(start(host, product), 1);
        EXPECT_EQ(host->run_state, 1U);
        EXPECT_EQ(host->reserved, 1U);
        EXPECT_EQ(host->reserved_by_start, 1U);
        EXPECT_EQ(drav_native::activeRuntimeHost.load(), host.get());
        ASSERT_NE(host->application, nullptr);
        EXPECT_EQ(host->application, host->session.application);
        EXPECT_EQ(host->last_status, 0U);
        // Without this check the null world after the stop would prove nothing, since the world
        // might never have been created.
        ASSERT_NE(host->physics.world, nullptr) << "the product left its world behind";

        EXPECT_EQ(dravProductApplicationHostStop(host.get()), 1);
        EXPECT_EQ(host->physics.world, nullptr);
        EXPECT_EQ(host->application, nullptr);
        EXPECT_EQ(host->run_state, 2U);
        EXPECT_EQ(host->last_status, 0U);
        // Stop also clears the capability flags and the configured storage, so nothing from the
        // run can be read from the record afterwards.
        EXPECT_EQ(host->capability_flags, 0U);
        EXPECT_EQ(host->storage.version, 0U);
        EXPECT_TRUE(released(host));
    }
    const std::string text = lines.text();
    EXPECT_NE(text.find(R"({"action":"physics-world","result":"ok"})"), std::string::npos) << text;
    // The searched text stops after the entry name because more fields follow in the line. The
    // searches show that each line was written, not in which order.
    EXPECT_NE(text.find(R"({"entry":"shutdown")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"({"entry":"destroy")"), std::string::npos) << text;

    TestProduct product;
    HostRecord fresh;
    EXPECT_EQ(start(fresh, product), 1);
}

// The product reads content 2, the launch plan, in create, in initialize and in an update. The
// first two must find 300 bytes and the last must find nothing.
TEST(HostRuntime, TheLaunchPlanIsReadableOnlyWhileStarting) {
    const ScopedEnv script("DRAV_TEST_PRODUCT_SCRIPT",
                           "create=read-content:2;initialize=read-content:2;update=read-content:2");
    // The string lives until the end of the test, so the later absence comes from the host
    // dropping its pointer and not from the memory being gone.
    const std::string plan(300, 'p');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(plan.data());
    const TranscriptSince lines;
    TestProduct product;
    HostRecord host;
    ASSERT_EQ(start(host, product, nullptr, bytes, plan.size()), 1);
    EXPECT_EQ(host->launch_plan, nullptr);
    EXPECT_EQ(host->launch_plan_length, 0U);
    ASSERT_EQ(dravProductApplicationHostUpdate(host.get(), 1.0, 0.01F), 1);

    // Starts at a value that is not the answer, so the 0 below must have been written by the call.
    // Absent content is a successful read of length 0, not a failure.
    std::uint64_t length = 99;
    EXPECT_EQ(dravProductApplicationHostReadContentV1(host.get(), 2, nullptr, 0, &length), 1);
    EXPECT_EQ(length, 0U);

    const std::string found =
        R"({"action":"read-content","content":2,"result":"found","length":300})";
    const std::string absent =
        R"({"action":"read-content","content":2,"result":"absent","length":0})";
    const std::string text = lines.text();
    EXPECT_NE(text.find(R"({"entry":"create","actions":[)" + found), std::string::npos) << text;
    EXPECT_NE(text.find(R"({"entry":"initialize","actions":[)" + found), std::string::npos) << text;
    EXPECT_NE(text.find(R"("actions":[)" + absent), std::string::npos) << text;
}

// When the product reports an error from initialize, start undoes everything itself: the session
// is closed, the application pointer cleared and the reservation released. Status 4 marks an error
// that came from the product, unlike the refusals made before it runs.
TEST(HostRuntime, AFailedProductStartRetiresTheRecord) {
    const ScopedEnv script("DRAV_TEST_PRODUCT_SCRIPT", "initialize=fail:9");
    TestProduct product;
    HostRecord host;
    // The capture surrounds only the start, and the whole captured text is compared, so the host
    // may print this one line and nothing else.
    testing::internal::CaptureStderr();
    EXPECT_EQ(start(host, product), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[product-product-error] code=9\n");
    EXPECT_EQ(host->last_status, 4U);
    EXPECT_EQ(host->application, nullptr);
    EXPECT_EQ(host->session.state, drav_native::kSessionClosed);
    EXPECT_EQ(host->run_state, 2U);
    EXPECT_TRUE(released(host));
    // A host that failed its start stops successfully.
    EXPECT_EQ(dravProductApplicationHostStop(host.get()), 1);
}

// The second update fails with the product's code 7 and gives status 4. The third no longer
// reaches the product and gives status 3, because the session is no longer running.
TEST(HostRuntime, UpdatesReachTheProductUntilOneFails) {
    const ScopedEnv script("DRAV_TEST_PRODUCT_SCRIPT", "update@2=fail:7");
    const ScopedEnv updates("DRAV_TEST_PRODUCT_UPDATES", "0");
    TestProduct product;
    HostRecord host;
    ASSERT_EQ(start(host, product), 1);
    EXPECT_EQ(dravProductApplicationHostUpdate(host.get(), 1.0, 0.01F), 1);
    EXPECT_EQ(host->last_status, 0U);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dravProductApplicationHostUpdate(host.get(), 1.1, 0.01F), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[product-product-error] code=7\n");
    EXPECT_EQ(host->last_status, 4U);
    EXPECT_EQ(dravProductApplicationHostUpdate(host.get(), 1.2, 0.01F), 0);
    EXPECT_EQ(host->last_status, 3U) << "the failed session is not updated again";
    EXPECT_EQ(dravProductApplicationHostUpdate(host.get(), 1.3, -1.0F), 0);
    EXPECT_EQ(dravProductApplicationHostStop(host.get()), 1);
    // A stop after a failed update succeeds and sets the status back to 0, so the reason for the
    // failure has to be read before stopping.
    EXPECT_EQ(host->last_status, 0U);
    EXPECT_TRUE(released(host));
}

// The script asks for an exit in the first update in both rounds, and the update succeeds in both.
// Without the flag the request leaves no trace in the record.
TEST(HostRuntime, TheExitRequestReachesTheRecordOnlyWithItsFlag) {
    const ScopedEnv script("DRAV_TEST_PRODUCT_SCRIPT", "update@1=exit");
    for (const std::uint64_t flags : {std::uint64_t{0}, kCapabilityExitRequest}) {
        TestProduct product(flags);
        HostRecord host;
        ASSERT_EQ(start(host, product), 1);
        ASSERT_EQ(dravProductApplicationHostUpdate(host.get(), 1.0, 0.01F), 1);
        EXPECT_EQ(host->exit_requested, flags == 0 ? 0U : 1U) << flags;
    }
}

TEST(HostRuntime, TheGamesCapabilitiesStartWithTheServicesOfThisBuild) {
    // In this value bits 0 and 4 to 22 are set and bits 1 to 3 are clear, which makes 20 flags.
    TestProduct product(0x7ffff1);
    HostRecord host;
    EXPECT_EQ(start(host, product), 1) << host->last_status;
    EXPECT_EQ(host->capability_flags, 0x7ffff1U);
    EXPECT_EQ(dravProductApplicationHostStop(host.get()), 1);
}

TEST(HostRuntime, ConfigureStorageCopiesTheLaunchRecord) {
    const auto storage = storage_record("/config/Dravmark/settings.ini");
    ContentBindingsTableV1 bindings = bindings_table();
    bindings.storage = &storage;
    TestProduct product;
    HostRecord host;
    ASSERT_EQ(dravProductApplicationHostConfigureStorage(host.get(), &product.raw, &bindings), 1);
    EXPECT_EQ(std::memcmp(&host->storage, &storage, sizeof storage), 0);
    // Derived from slot 2 with the trailing slashes removed: "/state/Artifacts//" becomes
    // "/state/Artifacts".
    EXPECT_STREQ(host->artifacts_path, "/state/Artifacts");

    // Start keeps what was configured, whatever storage its own bindings carry.
    const auto other = storage_record("/elsewhere/settings.ini");
    ContentBindingsTableV1 later = bindings_table();
    later.storage = &other;
    ASSERT_EQ(start(host, product, &later), 1);
    EXPECT_STREQ(host->storage.slots[0], "/config/Dravmark/settings.ini");
    EXPECT_EQ(dravProductApplicationHostConfigureStorage(host.get(), &product.raw, &bindings), 0)
        << "not while running";
}

TEST(HostRuntime, ConfigureStorageRefusesABadRecordAndBuildsDefaultsWithoutOne) {
    const ScopedEnv config("XDG_CONFIG_HOME", "/config-home");
    const ScopedEnv state("XDG_STATE_HOME", "/state-home");
    const ScopedEnv candidate("TESSERAN_CANDIDATE", std::nullopt);
    auto storage = storage_record("/config/settings.ini");
    // A control character in one slot is enough to have the whole record refused, although the
    // other slots are valid.
    storage.slots[1][0] = '\t';
    ContentBindingsTableV1 bindings = bindings_table();
    bindings.storage = &storage;
    TestProduct product;
    HostRecord host;
    EXPECT_EQ(dravProductApplicationHostConfigureStorage(host.get(), &product.raw, &bindings), 0);
    // A refused record must leave nothing behind: version 0 means that no storage is configured,
    // and the same host can still be configured further down.
    EXPECT_EQ(host->storage.version, 0U);
    EXPECT_EQ(dravProductApplicationHostConfigureStorage(host.get(), nullptr, nullptr), 0);
    EXPECT_EQ(dravProductApplicationHostConfigureStorage(nullptr, &product.raw, nullptr), 0);

    // Without a storage record the defaults are named after the identity.
    bindings.storage = nullptr;
    ASSERT_EQ(dravProductApplicationHostConfigureStorage(host.get(), &product.raw, &bindings), 1);
    // The path is the configuration directory, the identity's name and the file name joined
    // together. The artifacts path is built the same way but under the state directory.
    EXPECT_STREQ(host->storage.slots[0], "/config-home/drav-host-smoke/settings.ini");
    EXPECT_STREQ(host->storage.slots[1], "/config-home/drav-host-smoke/player-settings.ini");
    EXPECT_STREQ(host->artifacts_path, "/state-home/drav-host-smoke/Artifacts");

    // A bad record in the bindings of a start is a storage failure: status 1.
    bindings.storage = &storage;
    TestProduct other;
    HostRecord fresh;
    // This record was not configured beforehand, so start takes the storage from its bindings. The
    // table itself is valid, which is why the status is 1 and not the 2 of a bad table.
    EXPECT_EQ(start(fresh, other, &bindings), 0);
    EXPECT_EQ(fresh->last_status, 1U);
    EXPECT_TRUE(released(fresh));
}

}  // namespace

}  // namespace host_runtime_test
