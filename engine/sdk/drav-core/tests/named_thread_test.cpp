/*
 * Checks threads that are started under a name, both as plain joinable threads and as workers that
 * can be polled. A body is held at a known point by a promise or an atomic flag, the test looks at
 * the running thread from outside, then lets the body go and joins it. Because the bodies capture
 * locals of the test by reference, each thread has to end before those locals do.
 */
#include "drav_core/named_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <new>
#include <optional>
#include <string>

namespace named_thread_test {

namespace {

TEST(NamedThread, KernelNameIsTheFirstFifteenBytes) {
    EXPECT_EQ(drav_core::kernel_thread_name("resource-prepare-0"), "resource-prepar");
    EXPECT_EQ(drav_core::kernel_thread_name("short"), "short");
    EXPECT_EQ(drav_core::kernel_thread_name("exactly-15-byte"), "exactly-15-byte");
}

// The name is read by the body's first statement: a body must never run under the default name.
// Naming the thread from outside after it started loses this race about once in a hundred starts.
TEST(NamedThread, TheBodyRunsUnderItsKernelNameFromItsFirstStatement) {
    for (int i = 0; i < 500; ++i) {
        // Larger than the 16 bytes Linux needs for a thread name with its terminator. The body
        // writes it through a reference, so it is read only after the join.
        std::array<char, 32> buffer{};
        auto thread = drav_core::start_named_thread("resource-prepare-1", [&] {
            pthread_getname_np(pthread_self(), buffer.data(), buffer.size());
        });
        ASSERT_TRUE(thread.has_value());
        thread->join();
        EXPECT_STREQ(buffer.data(), "resource-prepar") << "start " << i;
    }
}

}  // namespace

namespace {

// A gate the test opens once it has looked at the running thread.
struct Gate {
    // Must stay declared before the future: members are initialised in declaration order, and the
    // next initialiser calls into this promise.
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
};

bool registered(const std::string& name) {
    const auto names = drav_core::running_thread_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(NamedThread, TheFullNameIsRegisteredWhileTheBodyRuns) {
    Gate gate;
    std::promise<std::optional<std::string>> own_name;
    auto thread = drav_core::start_named_thread("registry-probe-thread", [&] {
        own_name.set_value(drav_core::current_thread_name());
        gate.opened.wait();
    });
    ASSERT_TRUE(thread.has_value());
    // Blocks until the body has stored its name. From then on the body can only wait at the gate,
    // so the registry check below cannot race with the thread's end.
    EXPECT_EQ(own_name.get_future().get(), std::optional<std::string>("registry-probe-thread"));
    EXPECT_TRUE(registered("registry-probe-thread"));
    // The test's own thread was not started under a name, so it has none to report.
    EXPECT_EQ(drav_core::current_thread_name(), std::nullopt);
    gate.open.set_value();
    thread->join();
    EXPECT_FALSE(registered("registry-probe-thread"));
}

TEST(NamedWorker, JoinsOnlyOnceFinished) {
    Gate gate;
    int written = 0;
    auto worker = drav_core::NamedWorker::start("finish-probe-worker", [&] {
        gate.opened.wait();
        written = 7;  // published by the finished flag
    });
    ASSERT_TRUE(worker.has_value());
    EXPECT_EQ(worker->name(), "finish-probe-worker");
    // Certain rather than a matter of timing, since the body cannot pass the closed gate.
    EXPECT_FALSE(worker->finished());
    EXPECT_FALSE(worker->join_if_finished());
    EXPECT_FALSE(worker->joined());
    gate.open.set_value();
    while (!worker->finished())
        std::this_thread::yield();
    EXPECT_EQ(written, 7);
    EXPECT_FALSE(worker->failed());
    EXPECT_TRUE(worker->join_if_finished());
    EXPECT_TRUE(worker->joined());
}

TEST(NamedWorker, AnEscapingExceptionFinishesTheWorkerAsFailed) {
    // An exception leaving a plain std::thread body would call std::terminate, so the worker has
    // to catch it and keep the failure as state.
    auto worker = drav_core::NamedWorker::start("throwing-worker", [] { throw std::bad_alloc(); });
    ASSERT_TRUE(worker.has_value());
    while (!worker->finished())
        std::this_thread::yield();
    EXPECT_TRUE(worker->failed());
    EXPECT_TRUE(worker->join_if_finished());
}

TEST(NamedWorker, DroppingARunningWorkerWaitsForIt) {
    // Both flags live outside the inner block because the body still uses them while the worker is
    // being destroyed.
    std::atomic<bool> release{false};
    std::atomic<bool> ended{false};
    {
        auto worker = drav_core::NamedWorker::start("drop-probe-worker", [&] {
            while (!release.load())
                std::this_thread::yield();
            ended.store(true);
        });
        ASSERT_TRUE(worker.has_value());
        // Has to come before the block ends: the destructor waits for the body, which spins until
        // this flag is set.
        release.store(true);
    }
    EXPECT_TRUE(ended.load());
}

}  // namespace

}  // namespace named_thread_test
