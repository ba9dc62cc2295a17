#include "drav_core/named_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <future>
#include <string>

namespace {

TEST(NamedThread, KernelNameIsTheFirstFifteenBytes) {
    EXPECT_EQ(drav_core::kernel_thread_name("resource-prepare-0"), "resource-prepar");
    EXPECT_EQ(drav_core::kernel_thread_name("short"), "short");
    EXPECT_EQ(drav_core::kernel_thread_name("exactly-15-byte"), "exactly-15-byte");
}

TEST(NamedThread, TheThreadRunsUnderItsKernelName) {
    std::promise<std::string> seen;
    std::promise<void> named;
    auto named_future = named.get_future().share();
    auto thread = drav_core::start_named_thread("resource-prepare-1", [&] {
        named_future.wait();
        std::array<char, 32> buffer{};
        pthread_getname_np(pthread_self(), buffer.data(), buffer.size());
        seen.set_value(buffer.data());
    });
    ASSERT_TRUE(thread.has_value());
    named.set_value();
    EXPECT_EQ(seen.get_future().get(), "resource-prepar");
    thread->join();
}

}  // namespace
