// The application session against a scripted product whose entries count their calls.

#include "drav_native/runtime/application_session.h"
#include "drav_test_product/test_product.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace application_session_test {

namespace {

using namespace drav_entry_abi;
using drav_native::ApplicationSession;

// The product's state; the application handle and the create context both point at it.
struct FakeProduct {
    // These fields script what the entries answer. The zero defaults let each call succeed, so a
    // test sets just the step it wants to fail.
    bool create_returns_null = false;
    std::uint32_t create_status = 0;
    std::uint32_t install_status = 0;
    std::uint32_t initialize_status = 0;
    std::uint32_t update_status = 0;
    std::uint32_t advance_status = 0;
    std::uint32_t shutdown_status = 0;
    std::uint32_t destroy_status = 0;
    // Makes fake_destroy leave the handle set, like a product that did not let go, independently
    // of the status it returns.
    bool destroy_keeps_application = false;

    // One count per entry, so that a test can tell a call the session refused from one that
    // reached the product.
    int creates = 0;
    int installs = 0;
    int initializes = 0;
    int updates = 0;
    int advances = 0;
    int shutdowns = 0;
    int destroys = 0;
    const RawResidencyBootstrapV1* installed = nullptr;
    // Keeps each delta in order, while the advance fields below keep just the last call's
    // arguments.
    std::vector<float> deltas;
    std::uint64_t advanced_nanoseconds = 0;
    std::uint64_t advanced_frame = 0;
};

// One cast serves both the create context and the application handle, because fake_create returns
// its context as the application.
FakeProduct& product(void* handle) {
    return *static_cast<FakeProduct*>(handle);
}

void* fake_create(void* context, const HostServicesTableV1*, std::uint32_t* status) {
    FakeProduct& p = product(context);
    ++p.creates;
    *status = p.create_status;
    // The status has been written by now, so a null application can be paired with any status,
    // zero included.
    return p.create_returns_null ? nullptr : context;
}
std::uint32_t fake_install(void* handle, const RawResidencyBootstrapV1* bootstrap) {
    ++product(handle).installs;
    product(handle).installed = bootstrap;
    return product(handle).install_status;
}
std::uint32_t fake_initialize(void* handle) {
    ++product(handle).initializes;
    return product(handle).initialize_status;
}
std::uint32_t fake_update(void* handle, double, float delta) {
    ++product(handle).updates;
    product(handle).deltas.push_back(delta);
    return product(handle).update_status;
}
std::uint32_t fake_advance(void* handle, std::uint64_t nanoseconds, std::uint64_t frame) {
    FakeProduct& p = product(handle);
    ++p.advances;
    p.advanced_nanoseconds = nanoseconds;
    p.advanced_frame = frame;
    return p.advance_status;
}
std::uint32_t fake_shutdown(void* handle) {
    ++product(handle).shutdowns;
    return product(handle).shutdown_status;
}
// Takes the handle's address because clearing the handle is how the product tells the session that
// the application is gone. The product is looked up first, as the handle may be null afterwards.
std::uint32_t fake_destroy(void** handle) {
    FakeProduct& p = product(*handle);
    ++p.destroys;
    if (!p.destroy_keeps_application) *handle = nullptr;
    return p.destroy_status;
}

// Any well-formed token: the session hands it to create and this fake never reads it.
const RawResidencyBootstrapV1* const kBootstrap =
    reinterpret_cast<const RawResidencyBootstrapV1*>(&kBootstrap);

// GoogleTest builds a new fixture for each test, so nothing carries over between tests. A test
// that loops over cases has to reset `product_` and `session_` itself where a case needs a fresh
// start.
class SessionTest : public testing::Test {
  protected:
    SessionTest() {
        drav_test_product::TestProductDescriptor descriptor;
        descriptor_ = descriptor.raw();
        drav_entry_abi::EntryConstructor unused;
        // Begins with the test product's own table, so its header and the fields not replaced
        // below keep their values.
        table_ = drav_test_product::test_product_entry_table(&unused, descriptor);
        table_.context = &product_;
        table_.create = &fake_create;
        table_.initialize = &fake_initialize;
        table_.update = &fake_update;
        table_.shutdown = &fake_shutdown;
        table_.destroy = &fake_destroy;
        table_.install_residency = &fake_install;
        table_.advance_residency = &fake_advance;
    }

    // Returns the status unchecked, so that refused starts can be tested too. Without an argument
    // no residency is installed.
    std::int32_t start(const RawResidencyBootstrapV1* bootstrap = nullptr) {
        return dravApplicationSessionStartWithResidency(&session_, &descriptor_, &table_, &host_,
                                                        kCapabilityAll, bootstrap);
    }
    // For tests that need a running session first. The expectations record a failed start but do
    // not end the test.
    std::int32_t started() {
        const std::int32_t status = start();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(session_.state, drav_native::kSessionRunning);
        return status;
    }

    FakeProduct product_;
    RawApplicationDescriptorV1 descriptor_{};
    RawApplicationEntryTableV1 table_{};
    HostServicesTableV1 host_{};
    ApplicationSession session_{};
};

TEST_F(SessionTest, AStartCreatesInitializesAndRuns) {
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(session_.state, drav_native::kSessionRunning);
    // The session keeps the pointers it was given, so the product and the table must outlive it.
    EXPECT_EQ(session_.application, &product_);
    EXPECT_EQ(session_.entry_table, &table_);
    EXPECT_EQ(session_.last_status, 0);
    EXPECT_EQ(product_.creates, 1);
    EXPECT_EQ(product_.initializes, 1);
    // The table does have an install entry; without a bootstrap it is not called.
    EXPECT_EQ(product_.installs, 0);
}

// The refusal must leave the running session as it was, not just return an error.
TEST_F(SessionTest, ASecondStartIsThreeWithoutCallingCreate) {
    started();
    EXPECT_EQ(start(), 3);
    EXPECT_EQ(product_.creates, 1);
    EXPECT_EQ(session_.state, drav_native::kSessionRunning);
}

// Both refusals come before the product is touched: create is not called, and the session stays
// idle.
TEST_F(SessionTest, NullSessionOrHostTableIsOne) {
    EXPECT_EQ(dravApplicationSessionStartWithResidency(nullptr, &descriptor_, &table_, &host_,
                                                       kCapabilityAll, nullptr),
              1);
    EXPECT_EQ(
        dravApplicationSessionStart(&session_, &descriptor_, &table_, nullptr, kCapabilityAll), 1);
    EXPECT_EQ(product_.creates, 0);
    EXPECT_EQ(session_.state, drav_native::kSessionIdle);
}

TEST_F(SessionTest, AValidationRefusalIsStoredAndTheSessionStaysIdle) {
    // The product asks for the clipboard while the host grants everything but that, which is
    // refused with 1.
    descriptor_.capability_flags = kCapabilityClipboard;
    EXPECT_EQ(dravApplicationSessionStart(&session_, &descriptor_, &table_, &host_,
                                          kCapabilityAll & ~kCapabilityClipboard),
              1);
    // Clears the capability request, so the version is the one thing left to refuse; it answers 2
    // where the capability answered 1.
    descriptor_.capability_flags = 0;
    descriptor_.version = 2;
    EXPECT_EQ(start(), 2);
    EXPECT_EQ(session_.last_status, 2);
    EXPECT_EQ(session_.state, drav_native::kSessionIdle);
    EXPECT_EQ(session_.entry_table, nullptr);
    EXPECT_EQ(product_.creates, 0);
    descriptor_.version = 1;
    EXPECT_EQ(start(), 0);  // still idle, so it may start
}

TEST_F(SessionTest, CreateReturningNullClosesTheSession) {
    struct Case {
        std::uint32_t written;
        std::int32_t result;
    };
    // A null application with status 0 becomes 3, since success without an application cannot
    // stand. A nonzero status is reported as written, even 77.
    for (const Case c : {Case{0, 3}, Case{2, 2}, Case{5, 5}, Case{77, 77}}) {
        session_ = {};
        product_.create_returns_null = true;
        product_.create_status = c.written;
        EXPECT_EQ(start(), c.result) << c.written;
        EXPECT_EQ(session_.state, drav_native::kSessionClosed);
        EXPECT_EQ(session_.entry_table, nullptr);
        EXPECT_EQ(session_.last_status, c.result);
        EXPECT_EQ(start(), 3) << "a closed session refuses a new start";
    }
    // Holds over all four cases: without an application there is nothing to shut down or destroy.
    EXPECT_EQ(product_.shutdowns, 0);
    EXPECT_EQ(product_.destroys, 0);
}

TEST_F(SessionTest, ResidencyNeedsAnEntryTableWithItsEntries) {
    // 72 bytes end before the residency entries; the block is exactly that long, so reading the
    // install_residency slot would be caught.
    auto short_table = std::make_unique<unsigned char[]>(72);
    std::memcpy(short_table.get(), &table_, 72);
    // Makes the stated size match the block, since the header copied from `table_` describes the
    // full table.
    RawHeaderV1 header{1, 72};
    std::memcpy(short_table.get(), &header, sizeof header);
    const auto* table72 = reinterpret_cast<const RawApplicationEntryTableV1*>(short_table.get());

    // The bootstrap is what makes the short table unacceptable. The same table starts below
    // without one, which also shows that this refusal left the session usable.
    EXPECT_EQ(dravApplicationSessionStartWithResidency(&session_, &descriptor_, table72, &host_,
                                                       kCapabilityAll, kBootstrap),
              1);
    EXPECT_EQ(product_.creates, 0);
    EXPECT_EQ(session_.state, drav_native::kSessionIdle);
    EXPECT_EQ(session_.last_status, 1);

    EXPECT_EQ(dravApplicationSessionStartWithResidency(&session_, &descriptor_, table72, &host_,
                                                       kCapabilityAll, nullptr),
              0);
    EXPECT_EQ(product_.creates, 1);
    // Advancing a session without residency entries has nothing to do.
    EXPECT_EQ(dravApplicationSessionAdvanceResidency(&session_, 5, 6), 0);
    EXPECT_EQ(product_.advances, 0);
}

TEST_F(SessionTest, ResidencyIsRefusedWithoutItsEntryOrForAHeadlessProduct) {
    // The size covers both residency entries, 72 bytes plus two pointers of 8, so this refusal
    // comes from the null entries and not from a short table.
    table_.header.size = 88;
    table_.install_residency = nullptr;
    table_.advance_residency = nullptr;
    EXPECT_EQ(start(kBootstrap), 1);
    table_.install_residency = &fake_install;
    table_.advance_residency = &fake_advance;
    // Both entries are back, so the product's kind is now what differs from a table that accepts a
    // bootstrap.
    descriptor_.kind = kApplicationKindHeadless;
    table_.presentation = nullptr;
    EXPECT_EQ(start(kBootstrap), 1);
    EXPECT_EQ(product_.creates, 0);
}

TEST_F(SessionTest, TheBootstrapIsInstalledBeforeInitialize) {
    EXPECT_EQ(start(kBootstrap), 0);
    EXPECT_EQ(product_.installs, 1);
    // Compared by address: the session has to pass on the very pointer it was given.
    EXPECT_EQ(product_.installed, kBootstrap);
    EXPECT_EQ(product_.initializes, 1);
}

TEST_F(SessionTest, AFailedStartShutsDownAndDestroys) {
    struct Case {
        const char* name;
        // A pointer to member lets one loop body fail a different step in each case.
        std::uint32_t FakeProduct::*status;
        bool keeps;
        std::uint32_t state;
    };
    // In the first case create returns an application along with status 4. Since the application
    // exists, it must be shut down and destroyed, unlike a null one.
    const Case cases[] = {
        {"create status", &FakeProduct::create_status, false, drav_native::kSessionClosed},
        {"install", &FakeProduct::install_status, false, drav_native::kSessionClosed},
        {"initialize", &FakeProduct::initialize_status, false, drav_native::kSessionClosed},
        {"initialize, destroy keeps", &FakeProduct::initialize_status, true,
         drav_native::kSessionFailed},
    };
    for (const auto& c : cases) {
        product_ = {};
        session_ = {};
        // `c.status` is evaluated before `.*`, so this sets the field the case names.
        product_.*c.status = 4;
        product_.shutdown_status = 5;  // ignored: the cause is reported
        product_.destroy_keeps_application = c.keeps;
        EXPECT_EQ(start(kBootstrap), 4) << c.name;
        EXPECT_EQ(product_.shutdowns, 1) << c.name;
        EXPECT_EQ(product_.destroys, 1) << c.name;
        EXPECT_EQ(session_.state, c.state) << c.name;
        EXPECT_EQ(session_.last_status, 4) << c.name;
        // While the application still exists the session is failed, not closed, and keeps the
        // table that belongs to it.
        EXPECT_EQ(session_.entry_table, c.keeps ? &table_ : nullptr) << c.name;
        // Neither a closed nor a failed session can be started again.
        EXPECT_EQ(start(), 3) << c.name;
    }
}

TEST_F(SessionTest, UnknownProductStatusesPassThrough) {
    product_.initialize_status = 77;
    EXPECT_EQ(start(), 77);
    // Both need a reset: the product would still answer 77, and the failed start has used up the
    // session.
    product_ = {};
    session_ = {};
    started();
    // The unsigned status keeps its bits when it becomes a signed result, so 0xFFFFFFFF reads as
    // -1.
    product_.update_status = 0xFFFFFFFFU;
    EXPECT_EQ(dravApplicationSessionUpdate(&session_, 1.0, 0.01F), -1);
    EXPECT_EQ(session_.last_status, -1);
}

TEST_F(SessionTest, UpdateRefusesTimesAndDeltasThatAreNotUsable) {
    started();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr float kInfF = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        double time;
        float delta;
        std::int32_t result;
    };
    // Negative zero is accepted because -0.0 is not less than 0, while -0.001 is refused.
    // Infinities and NaN are refused in the time as well as in the delta.
    const Case cases[] = {
        {1.0, -0.0F, 0},   {1.0, 0.0F, 0},           {1.0, 0.1F, 0}, {1.0, -0.001F, 1},
        {1.0, kInfF, 1},   {1.0, -kInfF, 1},         {1.0, kNaN, 1}, {kInf, 0.01F, 1},
        {-kInf, 0.01F, 1}, {std::nan(""), 0.01F, 1},
    };
    int expected_updates = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(dravApplicationSessionUpdate(&session_, c.time, c.delta), c.result)
            << c.time << " " << c.delta;
        if (c.result == 0) ++expected_updates;
        // Checked after each case, so a refused call that still reached the product shows up at
        // once. The count ends at 3.
        EXPECT_EQ(product_.updates, expected_updates) << c.time << " " << c.delta;
    }
    ASSERT_FALSE(product_.deltas.empty());
    // The first case passed -0.0. An equality check could not tell it from 0.0, so the sign bit is
    // tested.
    EXPECT_TRUE(std::signbit(product_.deltas.front())) << "-0.0 reaches the product as is";
    // Bad arguments are the caller's error: seven refusals later the session still runs, whereas a
    // failing product status would have failed it.
    EXPECT_EQ(session_.state, drav_native::kSessionRunning);
}

// Once an update has failed, further updates and advances answer 3 without reaching the product,
// which the counts of 1 and 0 confirm. Stop still runs shutdown and destroy, and its result is the
// shutdown status 6, not the earlier 4.
TEST_F(SessionTest, AfterAFailingUpdateTheProductIsOnlyStopped) {
    started();
    product_.update_status = 4;
    product_.shutdown_status = 6;
    EXPECT_EQ(dravApplicationSessionUpdate(&session_, 1.0, 0.01F), 4);
    EXPECT_EQ(session_.state, drav_native::kSessionFailed);
    EXPECT_EQ(dravApplicationSessionUpdate(&session_, 1.1, 0.01F), 3);
    EXPECT_EQ(dravApplicationSessionAdvanceResidency(&session_, 1, 2), 3);
    EXPECT_EQ(product_.updates, 1);
    EXPECT_EQ(product_.advances, 0);
    EXPECT_EQ(dravApplicationSessionStop(&session_), 6);
    EXPECT_EQ(product_.shutdowns, 1);
    EXPECT_EQ(product_.destroys, 1);
    EXPECT_EQ(session_.state, drav_native::kSessionClosed);
    EXPECT_EQ(session_.entry_table, nullptr);
}

TEST_F(SessionTest, StopAnswersShutdownFirstThenDestroy) {
    struct Case {
        std::uint32_t shutdown;
        std::uint32_t destroy;
        std::int32_t result;
    };
    // The first nonzero status wins, so 4 and 5 give 4. Destroy runs even after a failed shutdown,
    // or the application would not be null in the second and fourth cases.
    for (const Case c : {Case{0, 0, 0}, Case{5, 0, 5}, Case{0, 5, 5}, Case{4, 5, 4}}) {
        product_ = {};
        session_ = {};
        started();
        product_.shutdown_status = c.shutdown;
        product_.destroy_status = c.destroy;
        EXPECT_EQ(dravApplicationSessionStop(&session_), c.result);
        EXPECT_EQ(session_.last_status, c.result);
        EXPECT_EQ(session_.state, drav_native::kSessionClosed);
        EXPECT_EQ(session_.application, nullptr);
    }
}

TEST_F(SessionTest, ADestroyThatKeepsTheApplicationFailsTheSession) {
    started();
    product_.destroy_keeps_application = true;
    // Both entries report success here. The 3 comes from the handle that is still set after
    // destroy.
    EXPECT_EQ(dravApplicationSessionStop(&session_), 3);
    EXPECT_EQ(session_.state, drav_native::kSessionFailed);
    EXPECT_EQ(session_.last_status, 3);
    // The session keeps the application and its table together, so the surviving product is not
    // lost track of.
    EXPECT_EQ(session_.application, &product_);
    EXPECT_EQ(session_.entry_table, &table_);
}

// Stopping an idle session succeeds without calling the product, yet it moves the session to
// closed, not back to idle.
TEST_F(SessionTest, StoppingASessionThatNeverStartedClosesIt) {
    EXPECT_EQ(dravApplicationSessionStop(&session_), 0);
    EXPECT_EQ(session_.state, drav_native::kSessionClosed);
    EXPECT_EQ(product_.shutdowns, 0);
    EXPECT_EQ(dravApplicationSessionStop(nullptr), 1);
    // An application without its entry table cannot be stopped.
    ApplicationSession orphan{};
    orphan.application = &product_;
    EXPECT_EQ(dravApplicationSessionStop(&orphan), 3);
    // The refusal changes nothing: the state stays idle, although stopping an empty idle session
    // closes it.
    EXPECT_EQ(orphan.state, drav_native::kSessionIdle);
}

TEST_F(SessionTest, AdvanceResidencyForwardsAndFailsTheSessionOnAnError) {
    EXPECT_EQ(dravApplicationSessionAdvanceResidency(&session_, 1, 1), 3) << "not running";
    // A null session answers 3 here, the same as one that is not running, while start and stop
    // answer 1 for null.
    EXPECT_EQ(dravApplicationSessionAdvanceResidency(nullptr, 1, 1), 3);
    started();
    // Two different values, so that swapped arguments would be noticed.
    EXPECT_EQ(dravApplicationSessionAdvanceResidency(&session_, 123456789, 42), 0);
    EXPECT_EQ(product_.advanced_nanoseconds, 123456789U);
    EXPECT_EQ(product_.advanced_frame, 42U);
    product_.advance_status = 4;
    // A failing advance counts like a failing update: the session becomes failed, and the update
    // below is refused with 3.
    EXPECT_EQ(dravApplicationSessionAdvanceResidency(&session_, 1, 43), 4);
    EXPECT_EQ(session_.state, drav_native::kSessionFailed);
    EXPECT_EQ(dravApplicationSessionUpdate(&session_, 1.0, 0.01F), 3);
}

// Null residency entries are acceptable as long as no bootstrap is given. Advancing then answers 0
// and the session keeps running, so the host can advance without checking for the entry.
TEST_F(SessionTest, WithoutAnAdvanceEntryThereIsNothingToAdvance) {
    table_.install_residency = nullptr;
    table_.advance_residency = nullptr;
    started();
    EXPECT_EQ(dravApplicationSessionAdvanceResidency(&session_, 1, 1), 0);
    EXPECT_EQ(session_.state, drav_native::kSessionRunning);
}

}  // namespace

}  // namespace application_session_test
