#pragma once
// Shared pieces of the content tests: packages of seeded bytes, a store on a temporary root with
// its host functions, FIFOs watched for opens, time limits and child processes.

#include "drav_native/content/content_store.h"
#include "drav_test/bytes.h"
#include "drav_test/temp_dir.h"

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace drav_content_test {

using drav_test::Bytes;
using drav_test::from_hex;
using drav_test::to_hex;
using Hash = std::array<std::uint8_t, 32>;

// Seeded bytes (a 64-bit linear congruential sequence).
Bytes seeded_bytes(std::size_t size, std::uint64_t seed);
Hash sha256_of(std::span<const std::uint8_t> bytes);

struct Package {
    Bytes bytes;
    Hash identity{};
    Hash digest{};  // the SHA-256 of the bytes
    std::uint64_t total() const { return bytes.size(); }
    std::string identity_hex() const { return to_hex(identity); }
    std::string digest_hex() const { return to_hex(digest); }
    std::string staged_name() const { return identity_hex() + "." + digest_hex() + ".part"; }
    std::string published_name() const { return identity_hex() + ".oxmap"; }
};

// `size` seeded bytes under an identity whose bytes are all `identity_byte`.
Package make_package(std::size_t size, std::uint64_t seed, std::uint8_t identity_byte);

// A content store on `<temp>/store`, called through the host functions with its own context.
class Store {
  public:
    Store();
    explicit Store(const std::string& root);

    drav_native::ContentStoreContext& context() { return context_; }
    const std::filesystem::path& base() const { return temp_.path(); }
    std::filesystem::path root() const { return temp_.path() / "store"; }
    std::filesystem::path incoming() const { return root() / "Incoming"; }
    std::filesystem::path packages() const { return root() / "Packages"; }
    std::filesystem::path staged(const Package& p) const { return incoming() / p.staged_name(); }
    std::filesystem::path published(const Package& p) const {
        return packages() / p.published_name();
    }

    std::int32_t open(const Package& p, std::uint64_t* staged = nullptr);
    std::int32_t append(const Package& p, std::uint64_t offset, std::uint64_t length,
                        std::uint64_t* size = nullptr);
    // Appends the whole package in pieces of 65,536 bytes; false at the first failure.
    bool stage_all(const Package& p);
    std::int32_t commit(const Package& p);
    std::int32_t discard(const Package& p);
    std::int32_t read(const Package& p, std::uint32_t area, Bytes& out);
    std::int32_t range(const Package& p, std::uint32_t area, std::uint64_t offset, Bytes& out);

  private:
    drav_test::TempDir temp_;
    drav_native::ContentStoreContext context_{};
};

// Writes `bytes` to `path` (replacing it), creating its folder.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::optional<Bytes> read_bytes(const std::filesystem::path& path);
void set_modified(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds);

// A FIFO watched with inotify: opened() tells whether anything opened it since creation.
class WatchedFifo {
  public:
    explicit WatchedFifo(std::filesystem::path path);
    ~WatchedFifo();
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;
    const std::filesystem::path& path() const { return path_; }
    bool opened();
    // Opens the FIFO at both ends and closes them, so that a reader or writer blocked on it goes
    // on (used only when a call ran past its time limit).
    void release_waiters();

  private:
    std::filesystem::path path_;
    int inotify_ = -1;
};

// Runs `call` on a thread of its own; false when it did not return within `limit` (then
// `unblock` is run and the thread is waited for).
bool finishes_within(std::chrono::milliseconds limit, const std::function<void()>& call,
                     const std::function<void()>& unblock);

// A child process without a shell: its standard output and error go to files in `folder`.
class Child {
  public:
    // `stdin_fd` and `stdout_fd` (when not -1) become the child's standard input and output.
    Child(const std::vector<std::string>& argv, const std::filesystem::path& folder,
          int stdin_fd = -1, int stdout_fd = -1);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status, 128 + signal when killed, or none when still running after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit);
    void signal(int number);
    std::string out() const;
    std::string err() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

std::string curl_path();

}  // namespace drav_content_test
