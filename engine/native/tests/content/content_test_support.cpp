/*
 * Supplies the content tests with reproducible packages, a store in a temporary folder, a FIFO
 * that records opens, and child processes with time limits. A package carries the identity, digest
 * and size that the store wrappers pass to the host functions together with the store's one
 * context, and most wrappers hand the host's status back unchanged. Set-up calls such as mkfifo
 * and posix_spawn record a test failure when they fail, and the test goes on. The waiting helpers
 * poll against a steady clock, so a blocked call or a stuck child shows up as a result that the
 * test can check.
 */
#include "content_test_support.h"

#include "drav_core/sha256.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Handed to posix_spawn, so a child inherits the environment of the test process.
extern char** environ;

namespace drav_content_test {

Bytes seeded_bytes(std::size_t size, std::uint64_t seed) {
    Bytes bytes(size);
    // The + 1 gives seed 0 a start state of 1; unsigned arithmetic wraps modulo 2^64, so a seed
    // gives the same bytes on every run.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes the top byte, because the low bits of a sequence modulo a power of two repeat
        // after short periods.
        bytes[i] = static_cast<std::uint8_t>(state >> 56);
    }
    return bytes;
}

Hash sha256_of(std::span<const std::uint8_t> bytes) {
    return drav_core::sha256::digest(bytes);
}

// The identity is a plain fill and does not depend on the bytes, so a test can put different
// contents under one identity, or the same contents under two.
Package make_package(std::size_t size, std::uint64_t seed, std::uint8_t identity_byte) {
    Package package;
    package.bytes = seeded_bytes(size, seed);
    package.identity.fill(identity_byte);
    package.digest = sha256_of(package.bytes);
    return package;
}

Store::Store() : Store(std::string()) {}

Store::Store(const std::string& root) {
    // An empty root selects the temporary folder. root(), incoming() and packages() are built from
    // that folder in either case, so they do not follow a root given here.
    const std::string text = root.empty() ? (temp_.path() / "store").string() : root;
    // Strictly less, because the terminating zero needs a place in the array too; snprintf would
    // cut a longer path short.
    EXPECT_LT(text.size(), sizeof context_.root);
    std::snprintf(context_.root, sizeof context_.root, "%s", text.c_str());
}

std::int32_t Store::open(const Package& p, std::uint64_t* staged) {
    // Takes the reported size when the caller passes no pointer, so the host function gets a valid
    // address either way.
    std::uint64_t ignored = 0;
    return dravProductApplicationHostOpenContentStageV1(&context_, p.identity.data(),
                                                        p.digest.data(), p.total(),
                                                        staged != nullptr ? staged : &ignored);
}

// The offset is both the position told to the host and the index into p.bytes. Nothing is checked
// here, so offset + length must stay within the package.
std::int32_t Store::append(const Package& p, std::uint64_t offset, std::uint64_t length,
                           std::uint64_t* size) {
    std::uint64_t ignored = 0;
    return dravProductApplicationHostAppendContentStageV1(
        &context_, p.identity.data(), p.digest.data(), p.total(), offset, p.bytes.data() + offset,
        length, size != nullptr ? size : &ignored);
}

bool Store::stage_all(const Package& p) {
    // The last piece is whatever remains: 150,000 bytes go as 65,536, 65,536 and 18,928. An empty
    // package makes no call and gives true. Opening and committing the stage are left to the test.
    for (std::uint64_t at = 0; at < p.total(); at += 65536) {
        const std::uint64_t length = std::min<std::uint64_t>(65536, p.total() - at);
        if (append(p, at, length) != 0) return false;
    }
    return true;
}

std::int32_t Store::commit(const Package& p) {
    return dravProductApplicationHostCommitContentStageV1(&context_, p.identity.data(),
                                                          p.digest.data(), p.total());
}

std::int32_t Store::discard(const Package& p) {
    return dravProductApplicationHostDiscardContentStageV1(&context_, p.identity.data(),
                                                           p.digest.data(), p.total());
}

// The size of `out` is the capacity offered to the host, so the caller sizes it beforehand. The
// length the host reports is dropped, and `out` is not resized.
std::int32_t Store::read(const Package& p, std::uint32_t area, Bytes& out) {
    std::uint64_t length = 0;
    return dravProductApplicationHostReadContentStoreV1(&context_, p.identity.data(),
                                                        p.digest.data(), p.total(), area,
                                                        out.data(), out.size(), &length);
}

// Asks for exactly out.size() bytes from `offset`; the caller chooses the length by sizing `out`.
std::int32_t Store::range(const Package& p, std::uint32_t area, std::uint64_t offset, Bytes& out) {
    return dravProductApplicationHostReadContentStoreRangeV1(&context_, p.identity.data(),
                                                             p.digest.data(), p.total(), area,
                                                             offset, out.data(), out.size());
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // check reports that case as well.
    if (!stream) ADD_FAILURE() << "could not write " << path;
}

std::optional<Bytes> read_bytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    // No value means that the file could not be opened; an empty file gives an empty Bytes
    // instead.
    if (!stream) return std::nullopt;
    std::ostringstream text;
    text << stream.rdbuf();
    const std::string s = std::move(text).str();
    return Bytes(s.begin(), s.end());
}

void set_modified(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
    // The first entry is the access time and the second the modification time; both get the same
    // value. With AT_SYMLINK_NOFOLLOW a symbolic link is stamped itself, not its target.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        ADD_FAILURE() << "utimensat " << path << ": " << std::strerror(errno);
}

WatchedFifo::WatchedFifo(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_.parent_path());
    if (::mkfifo(path_.c_str(), 0600) != 0)
        ADD_FAILURE() << "mkfifo " << path_ << ": " << std::strerror(errno);
    // The watch needs an existing path, so it comes after mkfifo, which does not open the FIFO
    // itself. IN_NONBLOCK lets opened() drain the queue without waiting for an event.
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0 || ::inotify_add_watch(inotify_, path_.c_str(), IN_OPEN | IN_DONT_FOLLOW) < 0)
        ADD_FAILURE() << "inotify on " << path_ << ": " << std::strerror(errno);
}

WatchedFifo::~WatchedFifo() {
    if (inotify_ >= 0) ::close(inotify_);
}

// Reading consumes the events, so a second call reports just the opens since the first one.
bool WatchedFifo::opened() {
    alignas(inotify_event) char events[4096];
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(inotify_, events, sizeof events);
        // An empty queue makes the non-blocking read fail, which is the normal way out of the
        // loop.
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if ((event->mask & IN_OPEN) != 0) any = true;
            // Records vary in length: the fixed part is followed by `len` bytes of name, and both
            // must be skipped to reach the next record.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return any;
}

void WatchedFifo::release_waiters() {
    // On Linux, opening a FIFO with O_RDWR does not block and counts as reader and writer at once,
    // which wakes an open waiting for either end. The watch sees this open too, so opened() must
    // be asked before it.
    const int a = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (a >= 0) ::close(a);
}

bool finishes_within(std::chrono::milliseconds limit, const std::function<void()>& call,
                     const std::function<void()>& unblock) {
    std::atomic<bool> done{false};
    // The thread uses `call` and `done` by reference, so it must be joined before this function
    // returns.
    std::thread runner([&] {
        call();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Taken before the first unblock, so a call that returns just because it was released still
    // counts as late.
    const bool in_time = done;
    // Repeats the release, since the call may block again after one. There is no limit here:
    // `unblock` must be able to make the call return in the end.
    while (!done) {
        unblock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    runner.join();
    return in_time;
}

Child::Child(const std::vector<std::string>& argv, const std::filesystem::path& folder,
             int stdin_fd, int stdout_fd) {
    // Shared by the whole process, so children that use the same folder get different output
    // files.
    static std::atomic<int> serial{0};
    const std::string stem = "child-" + std::to_string(serial++);
    out_ = folder / (stem + ".out");
    err_ = folder / (stem + ".err");
    // posix_spawn wants pointers to mutable characters, so the arguments are copied. `storage`
    // must not change once the pointers are taken.
    std::vector<std::string> storage = argv;
    std::vector<char*> args;
    for (auto& a : storage)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // With a descriptor given, no .out file is created and out() returns an empty string.
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Does not search PATH, so argv[0] must be a path to the program. The error comes back as the
    // return value, not in errno.
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "posix_spawn " << argv[0] << ": " << std::strerror(rc);
        // Makes wait() and signal() do nothing; kill with -1 would reach every process that the
        // test may signal.
        pid_ = -1;
    }
}

Child::~Child() {
    // A child not yet waited for is killed and then reaped, so that it does not outlive the test
    // or stay behind as a zombie.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        (void)wait(std::chrono::seconds(10));
    }
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    // A child can be reaped once, so its status is kept and later calls return the stored value.
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int raw = 0;
        const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_;
        }
        // Checked after waitpid, so even a limit of 0 polls once. A failing waitpid also gives no
        // value.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Child::signal(int number) {
    // Once the child is reaped the system may give its pid to another process, so a finished child
    // is not signalled.
    if (pid_ > 0 && !status_) ::kill(pid_, number);
}

std::string Child::out() const {
    // A missing file and a child that wrote nothing both give an empty string.
    const auto bytes = read_bytes(out_);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string Child::err() const {
    const auto bytes = read_bytes(err_);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string curl_path() {
    return "/usr/bin/curl";
}

}  // namespace drav_content_test
