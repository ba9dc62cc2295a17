// The application entries over TestApplication and a few probe applications: the order of
// create's steps, statuses, the stderr lines, exceptions, and the installs at create.

#include "drav_entry_abi/application_entry.h"
#include "drav_core/bounded_vec.h"
#include "drav_test_product/fake_host_services.h"
#include "drav_test_product/fake_residency.h"
#include "drav_test_product/fake_residency_tables.h"
#include "drav_test_product/test_application.h"
#include "drav_test_product/test_product.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace application_entry_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using namespace drav_test_product;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Sets the test product's variables for one test and clears them afterwards.
class TestProductEnvironment {
  public:
    // The variables belong to the whole process, so the object has to be declared before anything
    // that may read them, and two of them must not overlap within a test. A null updates leaves
    // that variable alone.
    explicit TestProductEnvironment(const char* script, const char* updates = nullptr) {
        ::setenv("DRAV_TEST_PRODUCT_SCRIPT", script, 1);
        if (updates != nullptr) ::setenv("DRAV_TEST_PRODUCT_UPDATES", updates, 1);
    }
    ~TestProductEnvironment() {
        ::unsetenv("DRAV_TEST_PRODUCT_SCRIPT");
        ::unsetenv("DRAV_TEST_PRODUCT_UPDATES");
    }
};

struct Created {
    void* handle;
    std::uint32_t status;
};

// The status starts at 99, a value that no test expects, so a create that forgets to write its
// status cannot pass for one that reported success.
Created create_with(EntryConstructor& constructor, const HostServicesTableV1* table) {
    std::uint32_t status = 99;
    void* handle = TestEntry::create(&constructor, table, &status);
    return {handle, status};
}

// Walks one application through the whole order of calls: create, initialize, three updates,
// shutdown, destroy. Each step must report success, and destroy must also clear the caller's
// handle.
TEST(ApplicationEntry, LifecycleStatusesOverTheFakeHost) {
    TestProductEnvironment environment("");
    FakeHostServices fake;
    auto table = fake.table();
    EntryConstructor constructor;
    auto [handle, status] = create_with(constructor, table.publish());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(status, kStatusOk);
    // The handle must be aligned to 16 bytes, which is stricter than the pointer type itself asks
    // for.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(handle) % 16, 0u);
    EXPECT_EQ(TestEntry::initialize(handle), kStatusOk);
    // Time is computed from the frame number and not summed up, so the three updates see 1/60,
    // 2/60 and 3/60 = 0.05 seconds, each with a step of 1/60.
    for (int frame = 1; frame <= 3; ++frame)
        EXPECT_EQ(TestEntry::update(handle, frame / 60.0, 1.0f / 60.0f), kStatusOk);
    EXPECT_EQ(fake.exit.requests, 1);  // after the third update
    EXPECT_EQ(TestEntry::shutdown(handle), kStatusOk);
    EXPECT_EQ(TestEntry::destroy(&handle), kStatusOk);
    EXPECT_EQ(handle, nullptr);
}

TEST(ApplicationEntry, SecondCreateIsRefusedAndBuildsNothing) {
    TestProductEnvironment environment("");
    FakeHostServices fake;
    auto table = fake.table();
    EntryConstructor constructor;
    auto first = create_with(constructor, table.publish());
    ASSERT_NE(first.handle, nullptr);
    // Taken after the first create, so an unchanged number below shows that the refused call
    // returned before building an application. The counter is static and carries over between
    // tests, hence a comparison with a saved value instead of a fixed one.
    const int constructed = TestApplication::constructed();
    auto second = create_with(constructor, table.table());
    EXPECT_EQ(second.handle, nullptr);
    EXPECT_EQ(second.status, kStatusInvalidArgument);
    EXPECT_EQ(TestApplication::constructed(), constructed);
    EXPECT_EQ(TestEntry::destroy(&first.handle), kStatusOk);
}

TEST(ApplicationEntry, NullContextOrTableGivesOne) {
    TestProductEnvironment environment("");
    FakeHostServices fake;
    auto table = fake.table();
    std::uint32_t status = 99;
    // Without a constructor context there is nothing to build from, yet the status is still
    // written; only the returned handle is null.
    EXPECT_EQ(TestEntry::create(nullptr, table.publish(), &status), nullptr);
    EXPECT_EQ(status, kStatusInvalidArgument);

    const int constructed = TestApplication::constructed();
    EntryConstructor constructor;
    EXPECT_EQ(create_with(constructor, nullptr).status, kStatusInvalidArgument);
    // The one-shot flag was cleared by that failed create.
    EXPECT_FALSE(constructor.unconstructed());
    // A constructor serves one create, successful or not. This call passes a usable table and is
    // refused all the same, because the attempt with the null table has already used the
    // constructor up.
    EXPECT_EQ(create_with(constructor, table.table()).status, kStatusInvalidArgument);
    EXPECT_EQ(TestApplication::constructed(), constructed);
}

// A caller that does not want the status may pass null for it; create must then skip the write and
// still return a working handle.
TEST(ApplicationEntry, StatusOutMayBeNull) {
    TestProductEnvironment environment("");
    FakeHostServices fake;
    auto table = fake.table();
    EntryConstructor constructor;
    void* handle = TestEntry::create(&constructor, table.publish(), nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(TestEntry::destroy(&handle), kStatusOk);
}

TEST(ApplicationEntry, RefusedTableGivesTwoAndDestroysTheApplication) {
    TestProductEnvironment environment("");
    HostTableBuilder builder;
    // Any version other than the supported one will do here. The refusal is reported as
    // unsupported, unlike the null table above, which is an invalid argument.
    builder.edit().header.version = 2;
    EntryConstructor constructor;
    const int constructed = TestApplication::constructed();
    const int destroyed = TestApplication::destroyed();
    auto created = create_with(constructor, builder.publish());
    EXPECT_EQ(created.handle, nullptr);
    EXPECT_EQ(created.status, kStatusUnsupported);
    // Built before the table was read, and destroyed again; LeakSanitizer sees the block.
    EXPECT_EQ(TestApplication::constructed(), constructed + 1);
    // Both counters must rise by one. The application exists before the table is checked, so the
    // refusal has to undo that construction instead of merely returning null.
    EXPECT_EQ(TestApplication::destroyed(), destroyed + 1);
}

// The two null cases of destroy differ: a null pointer to the variable is a misuse, while a
// variable that already holds null counts as destroyed. Destroying twice through the same variable
// is therefore harmless, because the first call clears it.
TEST(ApplicationEntry, DestroyOfNullPointerAndOfNullVariable) {
    EXPECT_EQ(TestEntry::destroy(nullptr), kStatusInvalidArgument);
    void* handle = nullptr;
    EXPECT_EQ(TestEntry::destroy(&handle), kStatusOk);
    EXPECT_EQ(TestEntry::initialize(nullptr), kStatusInvalidArgument);
    EXPECT_EQ(TestEntry::update(nullptr, 0.0, 0.0f), kStatusInvalidArgument);
    EXPECT_EQ(TestEntry::shutdown(nullptr), kStatusInvalidArgument);
}

TEST(ApplicationEntry, ApplicationErrorsGiveFourAfterOneExactLine) {
    struct Case {
        const char* script;
        const char* entry;
        const char* line;
    };
    // 4294967295 is the largest 32-bit code and would print as -1 if it were treated as signed.
    // Code 0 checks that a failure stays a failure even when its number looks like success.
    const Case cases[] = {
        {"update=fail:7", "update", "[product-product-error] code=7\n"},
        {"initialize=fail:4294967295", "initialize", "[product-product-error] code=4294967295\n"},
        {"initialize=fail:0", "initialize", "[product-product-error] code=0\n"},
    };
    for (const auto& c : cases) {
        TestProductEnvironment environment(c.script);
        FakeHostServices fake;
        auto table = fake.table();
        EntryConstructor constructor;
        auto created = create_with(constructor, table.publish());
        ASSERT_NE(created.handle, nullptr);
        // Capturing starts after create, so the comparison covers only the output of the one entry
        // under test and demands exactly one line.
        CaptureStderr();
        const std::uint32_t status = std::string(c.entry) == "update"
                                         ? TestEntry::update(created.handle, 0.5, 0.25f)
                                         : TestEntry::initialize(created.handle);
        EXPECT_EQ(GetCapturedStderr(), c.line) << c.script;
        EXPECT_EQ(status, kStatusApplicationError) << c.script;
        EXPECT_EQ(TestEntry::destroy(&created.handle), kStatusOk);
    }
}

TEST(ApplicationEntry, ExceptionsGiveFiveAfterOneLine) {
    struct Case {
        const char* script;
        const char* entry;
    };
    // One script for each entry, each throwing at its first call. For "update@1=throw" the
    // expected line is "[product-product-exception] entry=update what=scripted throw entry=update
    // call=1".
    for (const Case& c : {Case{"create=throw", "create"}, Case{"initialize=throw", "initialize"},
                          Case{"update@1=throw", "update"}, Case{"shutdown=throw", "shutdown"},
                          Case{"destroy=throw", "destroy"}}) {
        TestProductEnvironment environment(c.script);
        FakeHostServices fake;
        auto table = fake.table();
        EntryConstructor constructor;
        const std::string entry = c.entry;
        const std::string expected_line = "[product-product-exception] entry=" + entry +
                                          " what=scripted throw entry=" + entry + " call=1\n";
        const int destroyed = TestApplication::destroyed();
        // This first capture surrounds create alone. In the create case it must hold the exception
        // line, and in the other cases it must be empty, which shows that the script waited for
        // its own entry.
        CaptureStderr();
        auto created = create_with(constructor, table.publish());
        if (entry == "create") {
            EXPECT_EQ(GetCapturedStderr(), expected_line);
            EXPECT_EQ(created.handle, nullptr);
            EXPECT_EQ(created.status, kStatusException);
            continue;
        }
        EXPECT_EQ(GetCapturedStderr(), "");
        ASSERT_NE(created.handle, nullptr) << c.script;
        void* handle = created.handle;
        // Fetched while the handle is valid, since destroy clears the variable. The pointer is
        // used only in the initialize case, before the block is freed.
        RawProductHost* host = TestEntry::host(handle);
        CaptureStderr();
        std::uint32_t status = 0;
        if (entry == "initialize") status = TestEntry::initialize(handle);
        if (entry == "update") status = TestEntry::update(handle, 1.0, 0.5f);
        if (entry == "shutdown") status = TestEntry::shutdown(handle);
        if (entry == "destroy") status = TestEntry::destroy(&handle);
        EXPECT_EQ(GetCapturedStderr(), expected_line) << c.script;
        EXPECT_EQ(status, kStatusException) << c.script;
        // An exception must not leave the host stuck in its initializing phase. The initialized
        // flag stays set although initialize failed, so the host still counts as started.
        if (entry == "initialize") {
            EXPECT_TRUE(host->initialized());
            EXPECT_FALSE(host->initializing());
        }
        if (entry == "destroy") {
            // The block is freed (LeakSanitizer) and the variable cleared.
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(TestApplication::destroyed(), destroyed + 1);
            // The block is already gone, so the closing destroy is skipped. A throw during
            // destruction must not keep the memory or the handle alive.
            continue;
        }
        EXPECT_EQ(TestEntry::destroy(&handle), kStatusOk);
    }
}

// Probe applications for what TestApplication's script does not reach.
struct BadAllocApp {
    std::expected<void, std::uint32_t> initialize(ProductHost&) { return {}; }
    std::expected<void, std::uint32_t> update(ProductHost&, double, float) {
        // Thrown from update, so the test can tell whether an allocation failure takes the same
        // path as other exceptions.
        throw std::bad_alloc();
    }
    void shutdown(ProductHost&) {}
};

struct OddExceptionsApp {
    // An int has no what() text and does not match a handler for std::exception, so only a
    // catch-all can stop it.
    std::expected<void, std::uint32_t> initialize(ProductHost&) { throw 42; }
    std::expected<void, std::uint32_t> update(ProductHost&, double, float) {
        // This prefix is 18 characters long: 8, a newline, 4, a tab, 3 and the delete character
        // 0x7f. With 300 letters added, the message reaches 318 and exceeds the report's limit.
        std::string what = "line one\nline\ttwo\x7f";
        what += std::string(300, 'w');
        throw std::runtime_error(what);
    }
    void shutdown(ProductHost&) {}
};

// Sees the host record's flags from inside initialize.
struct FlagProbeApp {
    // Static because the entry builds the application itself and the test holds no reference to
    // it. The values outlast the application and can be read after initialize returns.
    static inline bool initialized_inside = false;
    static inline bool initializing_inside = false;
    std::expected<void, std::uint32_t> initialize(ProductHost& host) {
        // The flags are on the raw host and not on the interface the application receives, hence
        // the cast. If it fails, both values become false and the test fails with them.
        auto* raw = dynamic_cast<RawProductHost*>(&host);
        initialized_inside = raw != nullptr && raw->initialized();
        initializing_inside = raw != nullptr && raw->initializing();
        return {};
    }
    std::expected<void, std::uint32_t> update(ProductHost&, double, float) { return {}; }
    void shutdown(ProductHost&) {}
};

// Creates any application type through its own entry and checks the status here. The handle is
// returned unchecked, so callers test it for null themselves and destroy it when done.
template <class App>
void* create_probe(EntryConstructor& constructor, const HostServicesTableV1* table) {
    std::uint32_t status = 99;
    void* handle = ApplicationEntry<App>::create(&constructor, table, &status);
    EXPECT_EQ(status, kStatusOk);
    return handle;
}

TEST(ApplicationEntry, BadAllocInsideAnEntryIsCaughtLikeAnyException) {
    FakeHostServices fake;
    auto table = fake.table();
    EntryConstructor constructor;
    void* handle = create_probe<BadAllocApp>(constructor, table.publish());
    ASSERT_NE(handle, nullptr);
    CaptureStderr();
    EXPECT_EQ(ApplicationEntry<BadAllocApp>::update(handle, 0.0, 0.0f), kStatusException);
    // The text of std::bad_alloc is left to the standard library; this expects the wording of
    // libstdc++ and libc++.
    EXPECT_EQ(GetCapturedStderr(),
              "[product-product-exception] entry=update what=std::bad_alloc\n");
    EXPECT_EQ(ApplicationEntry<BadAllocApp>::destroy(&handle), kStatusOk);
}

TEST(ApplicationEntry, ExceptionReportIsCutAndPrintable) {
    FakeHostServices fake;
    auto table = fake.table();
    EntryConstructor constructor;
    using Entry = ApplicationEntry<OddExceptionsApp>;
    void* handle = create_probe<OddExceptionsApp>(constructor, table.publish());
    ASSERT_NE(handle, nullptr);
    CaptureStderr();
    EXPECT_EQ(Entry::initialize(handle), kStatusException);
    EXPECT_EQ(GetCapturedStderr(), "[product-product-exception] entry=initialize what=unknown\n");
    CaptureStderr();
    EXPECT_EQ(Entry::update(handle, 0.0, 0.0f), kStatusException);
    // Newline, tab and delete each become one question mark, so the prefix keeps its 18
    // characters. The report stops at 256, which leaves room for 256 - 18 = 238 of the 300
    // letters.
    const std::string expected_what = "line one?line?two?" + std::string(256 - 18, 'w');
    EXPECT_EQ(GetCapturedStderr(),
              "[product-product-exception] entry=update what=" + expected_what + "\n");
    EXPECT_EQ(Entry::destroy(&handle), kStatusOk);
}

TEST(ApplicationEntry, InitializeSetsBothFlagsAndClearsInitializing) {
    FakeHostServices fake;
    auto table = fake.table();
    EntryConstructor constructor;
    using Entry = ApplicationEntry<FlagProbeApp>;
    void* handle = create_probe<FlagProbeApp>(constructor, table.publish());
    ASSERT_NE(handle, nullptr);
    // Creation alone sets nothing. Inside initialize both flags are true, and afterwards only
    // initialized remains, which separates "has been started" from "is being started".
    EXPECT_FALSE(Entry::host(handle)->initialized());
    EXPECT_EQ(Entry::initialize(handle), kStatusOk);
    EXPECT_TRUE(FlagProbeApp::initialized_inside);
    EXPECT_TRUE(FlagProbeApp::initializing_inside);
    EXPECT_TRUE(Entry::host(handle)->initialized());
    EXPECT_FALSE(Entry::host(handle)->initializing());
    EXPECT_EQ(Entry::destroy(&handle), kStatusOk);
}

TEST(ApplicationEntry, TheTableIsFreedRightAfterCreateAndEveryOperationStillWorks) {
    TestProductEnvironment environment("");
    FakeHostServices fake;
    fake.content.items[2] = "launch plan";
    fake.resources.files[{3, "ship.runtime.json"}] = "ship bytes";
    fake.preferences.values["camera.normal-view-v1"] = "chase";
    fake.clipboard.contents = "pasted";
    fake.metrics.record = {2560, 1440, 1280, 720};
    fake.graphics.record = {2, 1, 0, 4};
    auto table = fake.table();
    EntryConstructor constructor;
    auto created = create_with(constructor, table.publish());
    ASSERT_NE(created.handle, nullptr);
    table.free_table();  // any later read of the host's table is a use after free

    // From here on, each operation has to go through what create copied out of the table. The
    // fakes behind the functions are still alive; only the table's own memory is gone.
    ProductHost& host = *TestEntry::host(created.handle);
    EXPECT_EQ(host.monotonic_nanoseconds(), 1'000'000'000u);
    EXPECT_EQ(host.unix_seconds().value(), fake.wall_clock.seconds);
    // One buffer serves all the reads below. Each comparison expects just the latest bytes, "ship
    // bytes" and not "launch planship bytes", so a read must replace what the buffer held.
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(4096);
    EXPECT_TRUE(host.read_content(2, out).value());
    EXPECT_EQ(std::string(out.begin(), out.end()), "launch plan");
    const auto locator = HostResourceLocator::try_new("ship.runtime.json").value();
    EXPECT_TRUE(host.read_resource({3}, locator, out).value());
    EXPECT_EQ(std::string(out.begin(), out.end()), "ship bytes");
    // The outer value() is for a call that worked, the optional inside for whether a grant was
    // given. The grant is then read through its own functions.
    auto grant = host.grant_resource({3}, locator).value();
    ASSERT_TRUE(grant.has_value());
    EXPECT_EQ(grant->read(out).value(), GrantRead::Read);
    EXPECT_EQ(std::string(out.begin(), out.end()), "ship bytes");
    EXPECT_TRUE(LogSinkExt::log(host, 1, "arena", "[arena] state=ready").has_value());
    EXPECT_TRUE(host.read_input().value().has_value());
    const auto key = PreferenceKey::try_new("camera.normal-view-v1").value();
    EXPECT_EQ(host.read_preference(key, out).value(), PreferenceRead::Found);
    EXPECT_EQ(host.read_clipboard().value(), std::optional<std::string>("pasted"));
    EXPECT_TRUE(host.write_clipboard("copied").has_value());
    TextMeasurementRequest request;
    request.text = "abc";
    request.font_size = 16.0f;
    request.line_height = 20.0f;
    request.maximum_width = 1000;
    EXPECT_TRUE(host.measure_text(request).has_value());
    EXPECT_TRUE(host.read_display_metrics().has_value());
    EXPECT_TRUE(host.graphics_settings().has_value());
    EXPECT_TRUE(host.request_exit());
    // Exactly one record: the explicit log call above. None of the other operations may write to
    // the host's log on the way.
    EXPECT_EQ(fake.log.records.size(), 1u);
    EXPECT_EQ(TestEntry::destroy(&created.handle), kStatusOk);
}

// The residency host admitted from the fake tables; its device is released when it goes.
std::unique_ptr<drav_entry_abi::residency::NativeResidencyHost> admitted_host(
    drav_entry_abi::RawResidencyBootstrapV1& record) {
    // A failed admission is recorded as a test failure and yields null, so the caller goes on
    // without a host and does not open an empty result.
    auto host = drav_entry_abi::residency::bootstrap::admit(record);
    EXPECT_TRUE(host.has_value());
    return host ? std::move(*host) : nullptr;
}

TEST(ApplicationEntry, AcceptedResidencyInstallStaysUntilDestroy) {
    TestProductEnvironment environment("");
    FakeHostServices fake;
    auto table = fake.table();
    auto& tables = drav_test_product::FakeResidencyTables::reset();
    auto record = tables.bootstrap(false);
    EntryConstructor constructor(std::nullopt, admitted_host(record));
    auto created = create_with(constructor, table.publish());
    ASSERT_NE(created.handle, nullptr);
    EXPECT_EQ(created.status, kStatusOk);
    EXPECT_TRUE(TestEntry::host(created.handle)->has_residency());
    // The constructor handed the residency host over to the application's block. No release during
    // create shows that it was moved in and kept; the single release after destroy shows that the
    // block owned it.
    EXPECT_EQ(tables.model_device_releases.load(), 0);
    EXPECT_EQ(TestEntry::destroy(&created.handle), kStatusOk);
    EXPECT_EQ(tables.model_device_releases.load(), 1);
}

TEST(ApplicationEntry, InstalledGrantSetAnswersGrantsWithoutTheHost) {
    TestProductEnvironment environment("");
    FakeHostServices fake;
    // Placed in the host on purpose: if a miss in the installed set fell back to the host, the
    // request for kind 5 would find this and the test would fail.
    fake.resources.files[{5, ""}] = "the host could grant this";
    auto table = fake.table();
    FakeGrantReader::Counters reader_counters;
    ResourceGrantSet grants;
    const auto locator = HostResourceLocator::try_new("ship.runtime.json").value();
    // The set holds a grant for kind 3 with a locator, one for kind 3 without, and one for kind 4
    // without. Kind and locator together form the key.
    grants.insert({3}, locator, make_fake_grant("ship", reader_counters));
    grants.insert({3}, std::nullopt, make_fake_grant("kind three", reader_counters));
    grants.insert({4}, std::nullopt, make_fake_grant("four", reader_counters));
    EntryConstructor constructor(std::move(grants), nullptr);
    auto created = create_with(constructor, table.publish());
    ASSERT_NE(created.handle, nullptr);
    ProductHost& host = *TestEntry::host(created.handle);
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(64);

    struct Ask {
        std::uint32_t kind;
        std::optional<std::string> locator;
        std::optional<std::string> bytes;
    };
    // Lookup is exact in both directions. Kind 4 with a locator does not fall back to the entry
    // without one, and kind 3 with an unknown locator finds neither of its two entries.
    for (const Ask& ask :
         {Ask{3, "ship.runtime.json", "ship"}, Ask{3, std::nullopt, "kind three"},
          Ask{4, std::nullopt, "four"}, Ask{4, "ship.runtime.json", std::nullopt},
          Ask{3, "other.json", std::nullopt}, Ask{5, std::nullopt, std::nullopt}}) {
        std::optional<HostResourceLocator> asked;
        if (ask.locator) asked = HostResourceLocator::try_new(*ask.locator).value();
        const auto grant = host.grant_resource({ask.kind}, asked);
        // A miss is not an error: the call succeeds and the optional inside is empty, so the two
        // layers are checked separately.
        ASSERT_TRUE(grant.has_value());
        ASSERT_EQ(grant->has_value(), ask.bytes.has_value()) << ask.kind;
        if (!ask.bytes) continue;
        EXPECT_EQ((*grant)->read(out).value(), GrantRead::Read);
        EXPECT_EQ(std::string(out.begin(), out.end()), *ask.bytes);
    }
    EXPECT_EQ(fake.grants.calls, 0);
    EXPECT_EQ(TestEntry::destroy(&created.handle), kStatusOk);
    // One for each grant put into the set. They live as long as the application's block and are
    // destroyed with it, whether or not they were asked for.
    EXPECT_EQ(reader_counters.destroyed, 3);
}

TEST(ApplicationEntry, GrantsAndResidencyInstallOnlyBeforeInitialize) {
    FakeHostServices fake;
    auto table = fake.table();
    auto host = RawProductHost::read(table.publish());
    ASSERT_TRUE(host.has_value());
    auto& tables = drav_test_product::FakeResidencyTables::reset();
    auto record = tables.bootstrap(false);
    // Refused because there is no host to install, not because of the timing, since initialize has
    // not begun yet.
    EXPECT_FALSE(host->install_residency(nullptr, {}));
    host->begin_initialize();
    EXPECT_FALSE(host->install_resource_grants(ResourceGrantSet{}));
    EXPECT_FALSE(host->install_residency(admitted_host(record), {}));
    // Ownership passes with the call even when it is refused, so the device is released at once
    // and the caller gets nothing back.
    EXPECT_EQ(tables.model_device_releases.load(), 1) << "a refused host is dropped";
    host->end_initialize();
    EXPECT_FALSE(host->install_resource_grants(ResourceGrantSet{}));  // still initialized

    // A second host read from the same table starts with clean flags, which shows that the
    // installation state belongs to the host object and not to the table.
    auto fresh = RawProductHost::read(table.table());
    ASSERT_TRUE(fresh.has_value());
    EXPECT_TRUE(fresh->install_resource_grants(ResourceGrantSet{}));
    EXPECT_FALSE(fresh->install_resource_grants(ResourceGrantSet{}));  // only once
    record = tables.bootstrap(false);
    EXPECT_TRUE(fresh->install_residency(admitted_host(record), {}));
    record = tables.bootstrap(false);
    EXPECT_FALSE(fresh->install_residency(admitted_host(record), {}));
    // One release from the host refused after initialize and one from the duplicate refused just
    // above. The accepted host is still installed, so its device does not count yet.
    EXPECT_EQ(tables.model_device_releases.load(), 2);
    EXPECT_TRUE(fresh->has_residency());
}

}  // namespace

}  // namespace application_entry_test
