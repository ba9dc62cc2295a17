#pragma once
// The product host of these tests: the recording fake host services behind the binary
// interface, with a gate that holds grant reads at their first chunk.

#include "drav_entry_abi/raw_product_host.h"
#include "drav_test_product/fake_host_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace drav_game_product_test {

// Holds every grant read before its first chunk until opened.
class ReadGate {
  public:
    void install(drav_test_product::FakeHostServices& fake) {
        fake.grants.before_chunk = &ReadGate::before_chunk;
        fake.grants.before_chunk_context = this;
    }
    void wait_until_reading() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reading_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::uint64_t chunks() const { return chunks_.load(); }

  private:
    static void before_chunk(void* context, std::uint64_t chunk) {
        auto& gate = *static_cast<ReadGate*>(context);
        gate.chunks_.fetch_add(1);
        if (chunk != 0) return;
        std::unique_lock lock(gate.mutex_);
        gate.reading_ = true;
        gate.changed_.notify_all();
        gate.changed_.wait(lock, [&] { return gate.open_; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reading_ = false;
    bool open_ = false;
    std::atomic<std::uint64_t> chunks_{0};
};

struct FakeHost {
    FakeHost() {
        auto read = drav_entry_abi::RawProductHost::read(table.publish());
        EXPECT_TRUE(read.has_value());
        raw.emplace(std::move(*read));
    }
    drav_entry_abi::RawProductHost& operator*() { return *raw; }

    drav_test_product::FakeHostServices fake;
    drav_test_product::HostTableBuilder table = fake.table();
    std::optional<drav_entry_abi::RawProductHost> raw;
};

// Kernel names (15 bytes) of this process's threads.
std::vector<std::string> kernel_thread_names();

std::filesystem::path package_dir();
std::string packaged_catalogue_path();
std::string read_packaged(const std::string& relative);

}  // namespace drav_game_product_test
