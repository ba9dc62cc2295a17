// The shared POSIX file steps: the owned descriptor, the read and write loops through short
// reads, short writes and interruptions by a signal, the comparison with a file's bytes, and the
// creation of a root's folders.

#include "posix_file.h"
#include "drav_test/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace posix_file_test {

namespace {

namespace fs = std::filesystem;
namespace posix_file = drav_native::posix_file;
using posix_file::Descriptor;
using namespace std::chrono_literals;

// F_GETFD only reads the descriptor's flags, so asking changes nothing and a closed number fails
// with EBADF. The answer is about the number, not about one open file: a number that was closed
// and handed out again counts as open.
bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

int open_null() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Owns both ends, so leaving the scope closes whatever is still held. A thread that uses an end
// has to be joined before the pipe goes out of scope.
struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
    Pipe() {
        // With -1 in both places a failed pipe2 leaves the two owners holding nothing. The check
        // below is an EXPECT because an ASSERT returns from its function, which a constructor does
        // not allow.
        int fds[2] = {-1, -1};
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
};

// The pointer is borrowed from the string and holds only while the string lives unchanged.
const std::uint8_t* bytes_of(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

TEST(PosixFile, ADescriptorIsClosedOnceByItsLastOwner) {
    const int fd = open_null();
    ASSERT_GE(fd, 0);
    int reopened = -1;
    {
        Descriptor first(fd);
        {
            // The move leaves -1 in `first`, so its destructor at the end of the outer scope finds
            // nothing to close.
            Descriptor second(std::move(first));
            EXPECT_FALSE(first.valid());
            EXPECT_EQ(first.get(), -1);
            EXPECT_EQ(second.get(), fd);
        }
        EXPECT_FALSE(is_open(fd)) << "closed when its last owner went";
        // The lowest free number comes back: a moved-from owner that closed again would close it.
        reopened = open_null();
        // The last check rests on the number being the same one, hence an ASSERT. POSIX open gives
        // the lowest free number, which is `fd` again as long as nothing else in the process opens
        // or closes a descriptor in between.
        ASSERT_EQ(reopened, fd);
    }
    // `first` has been destroyed by now. Had it kept the old number, it would have closed the
    // reopened descriptor.
    EXPECT_TRUE(is_open(reopened));
    ::close(reopened);
}

TEST(PosixFile, AMoveAssignmentClosesWhatTheTargetHeld) {
    const int held = open_null();
    const int moved = open_null();
    ASSERT_GE(held, 0);
    ASSERT_GE(moved, 0);
    Descriptor target(held);
    Descriptor source(moved);
    // After this line no owner knows the number `held` any more, so the assignment itself has to
    // close it or it would leak.
    target = std::move(source);
    EXPECT_FALSE(is_open(held));
    EXPECT_TRUE(is_open(moved));
    EXPECT_EQ(target.get(), moved);
    EXPECT_FALSE(source.valid());
}

TEST(PosixFile, ReleaseKeepsTheDescriptorOpenAndCloseReportsAFailure) {
    const int fd = open_null();
    ASSERT_GE(fd, 0);
    {
        Descriptor owner(fd);
        // Release gives the number to the caller and forgets it, so the end of this scope must
        // leave the descriptor open for the second owner below.
        EXPECT_EQ(owner.release(), fd);
        EXPECT_FALSE(owner.valid());
    }
    EXPECT_TRUE(is_open(fd));
    Descriptor owner(fd);
    EXPECT_TRUE(owner.close());
    EXPECT_FALSE(owner.valid());
    EXPECT_FALSE(is_open(fd));
    EXPECT_TRUE(owner.close()) << "holding nothing counts as closed";
    Descriptor stale(fd);  // already closed: close(2) answers EBADF
    // Even a failed close drops the number. Keeping it would let the destructor close it again
    // later, when it might already belong to another file.
    EXPECT_FALSE(stale.close());
    EXPECT_FALSE(stale.valid());
}

// A pipe fed in pieces with a pause between them, so that each piece is a read of its own.
TEST(PosixFile, ReadFullGathersShortReadsUntilTheLengthOrTheEnd) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        // The reader sees the end of a pipe only when the write end is closed. Left open, the
        // second read below, which asks for 16 bytes, would sleep forever.
        bool close_after;
        std::uint64_t length;
        // The count of bytes read, which is less than the length when the end comes first: 100
        // asked of 8 bytes answers 8.
        std::int64_t answer;
        std::string read;
        std::string left;  // what a later read still finds
    };
    const Case cases[] = {
        {"two short reads make the length", {"abc", "defgh"}, true, 8, 8, "abcdefgh", ""},
        {"the end comes first", {"abc", "defgh"}, true, 100, 8, "abcdefgh", ""},
        {"no more than the length", {"abcdefgh"}, true, 5, 5, "abcde", "fgh"},
        {"an empty file", {}, true, 4, 0, "", ""},
        {"a length of nothing reads nothing", {"xyz"}, true, 0, 0, "", "xyz"},
    };
    for (const Case& c : cases) {
        Pipe pipe;
        // The thread uses the loop's locals by reference and alone touches the write end while the
        // main thread reads, so the join has to come before the iteration ends.
        std::thread writer([&] {
            for (const std::string& piece : c.pieces) {
                EXPECT_EQ(::write(pipe.write_end.get(), piece.data(), piece.size()),
                          static_cast<ssize_t>(piece.size()));
                // The pause lets the reader take one piece and go back to sleep for the next. If
                // the pieces still arrive together the answer stays the same, only the short read
                // is not exercised.
                std::this_thread::sleep_for(20ms);
            }
            // Release comes before close so that the owner holds -1 and does not close the same
            // number again when the pipe goes.
            if (c.close_after) ::close(pipe.write_end.release());
        });
        // One byte more than the length serves as a guard: it must still be 0xee afterwards. It
        // also gives the case of length 0 an element to look at.
        std::vector<std::uint8_t> buffer(c.length + 1, 0xee);
        const std::int64_t answer =
            posix_file::read_full(pipe.read_end.get(), buffer.data(), c.length);
        writer.join();
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(std::string(buffer.begin(),
                              buffer.begin() + static_cast<std::ptrdiff_t>(c.read.size())),
                  c.read)
            << c.name;
        EXPECT_EQ(buffer[c.read.size()], 0xee) << c.name << ": nothing past what was read";
        std::uint8_t rest[16] = {};
        // Reads on to the end to show what the first call left in the pipe. With 5 of the 8 bytes
        // of "abcdefgh" taken, "fgh" must still be there, so nothing was read ahead and lost.
        EXPECT_EQ(posix_file::read_full(pipe.read_end.get(), rest, sizeof rest),
                  static_cast<std::int64_t>(c.left.size()))
            << c.name;
        EXPECT_EQ(std::string(rest, rest + c.left.size()), c.left) << c.name;
    }
}

TEST(PosixFile, FailuresAndTheEndOfAFileAreTold) {
    drav_test::TempDir dir;
    // A folder can be opened for reading, yet read(2) on it fails, and a write fails because the
    // descriptor is read-only. That gives real errors without a fake.
    const Descriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    std::uint8_t byte = 0;
    EXPECT_EQ(posix_file::read_full(folder.get(), &byte, 1), -1) << "EISDIR";
    // A failed read must not pass for the end of the file.
    EXPECT_FALSE(posix_file::at_end(folder.get()));
    EXPECT_FALSE(posix_file::write_all(folder.get(), &byte, 1));

    const Descriptor file(::open(dir.write("one", "x").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.valid());
    // The question is answered by reading: this call takes the one byte "x" and so the next call
    // finds the end. It therefore belongs after the last wanted byte.
    EXPECT_FALSE(posix_file::at_end(file.get())) << "a byte is left";
    EXPECT_TRUE(posix_file::at_end(file.get())) << "and then nothing";
}

// Atomic because the handler runs on the signalled thread while the test thread polls. It is not
// reset, so a waiter compares it with an earlier value.
std::atomic<int> signals_caught{0};

void count_signal(int) {
    signals_caught.fetch_add(1);
}

// SIGUSR1 with a handler and without SA_RESTART, so that it interrupts a sleeping read or write.
class InterruptingSignal {
  public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = &count_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        EXPECT_EQ(::sigaction(SIGUSR1, &action, &previous_), 0);
    }
    // The default action of SIGUSR1 ends the process, so this object has to outlive the sending of
    // the last signal.
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  private:
    struct sigaction previous_ {};
};

// Whether the thread sleeps in the kernel ("S" in its stat line).
bool sleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // marks its end. In "12 (a) b) S 1" the state is two characters after it. A file that could
    // not be opened gives an empty line and the answer false.
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

// Waits until `thread` sleeps, signals it and waits until the handler ran: the call it slept
// in was interrupted.
void interrupt(std::thread& thread, const std::atomic<pid_t>& id) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // An id of 0 means that the thread has not stored its own yet. One deadline covers this wait
    // and the one for the handler, so a stuck thread fails the test after about ten seconds.
    while ((id.load() == 0 || !sleeping(id.load())) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(sleeping(id.load())) << "the thread never blocked";
    // Taken before the signal is sent. Read afterwards, it could already include the handler's run
    // and the wait below would last until the deadline.
    const int before = signals_caught.load();
    ASSERT_EQ(::pthread_kill(thread.native_handle(), SIGUSR1), 0);
    while (signals_caught.load() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_GT(signals_caught.load(), before);
}

TEST(PosixFile, ReadsAndWritesGoOnAfterASignalInterruptedThem) {
    // Declared before the pipes and threads, so it is destroyed after them and the handler stays
    // installed while signals are sent.
    const InterruptingSignal handler;
    {
        // A read that sleeps on an empty pipe is interrupted; the bytes arrive afterwards.
        Pipe pipe;
        std::atomic<pid_t> id{0};
        std::uint8_t buffer[6] = {};
        // A value that is neither a count nor the failure answer -1, so a call that stored nothing
        // would show.
        std::int64_t answer = -2;
        std::thread reader([&] {
            // The kernel's thread id, as used in /proc, stored before the call that blocks so that
            // the other thread can watch for the sleep.
            id = ::gettid();
            answer = posix_file::read_full(pipe.read_end.get(), buffer, sizeof buffer);
        });
        interrupt(reader, id);
        // The bytes are sent only after the handler ran, so the answer 6 proves that the read was
        // started again.
        EXPECT_EQ(::write(pipe.write_end.get(), "signal", 6), 6);
        reader.join();
        EXPECT_EQ(answer, 6);
        EXPECT_EQ(std::memcmp(buffer, "signal", 6), 0);
    }
    {
        // A write larger than the pipe: the first interruption cuts it short, the second comes
        // while nothing of the next write has gone yet.
        Pipe pipe;
        // 256 KiB is more than a Linux pipe holds by default, and nothing reads until both signals
        // have been handled, so the writer has to block.
        std::string bytes(256 * 1024, '\0');
        // The part i * 7 repeats every 256 bytes and i / 251 shifts it: byte 0 is 0 while byte 256
        // is 1. A lost or repeated stretch therefore changes the contents.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + i / 251);
        std::atomic<pid_t> id{0};
        bool written = false;
        std::thread writer([&] {
            id = ::gettid();
            written = posix_file::write_all(pipe.write_end.get(), bytes_of(bytes), bytes.size());
            ::close(pipe.write_end.release());
        });
        interrupt(writer, id);
        interrupt(writer, id);
        std::string arrived;
        char chunk[65536];
        // Runs until read answers 0, which happens once the writer has closed its end after the
        // last byte.
        for (;;) {
            const ssize_t got = ::read(pipe.read_end.get(), chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            arrived.append(chunk, static_cast<std::size_t>(got));
        }
        writer.join();
        EXPECT_TRUE(written);
        EXPECT_EQ(arrived.size(), bytes.size());
        // Compared as a plain truth value so that a failure does not print both 256 KiB strings.
        EXPECT_TRUE(arrived == bytes);
    }
}

TEST(PosixFile, ReadEqualsWantsTheSameBytesAndNothingAfterThem) {
    // The pieces are 8192, 8192 and 3616 bytes long.
    std::string bytes(20000, '\0');  // three pieces of at most 8192 bytes
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 253);
    std::string late_difference = bytes;
    // The third piece starts at offset 16384, so only a comparison that reaches its second byte
    // notices this.
    late_difference[16385] ^= 1;
    struct Case {
        const char* name;
        std::string file;
        std::string wanted;
        bool equal;
    };
    const Case cases[] = {
        {"the same bytes", bytes, bytes, true},
        {"a byte differs in the last piece", late_difference, bytes, false},
        {"the file is longer", bytes + "!", bytes, false},
        {"the file is shorter", bytes.substr(0, bytes.size() - 1), bytes, false},
        {"both empty", "", "", true},
    };
    drav_test::TempDir dir;
    for (const Case& c : cases) {
        const Descriptor file(::open(dir.write("file", c.file).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(file.valid());
        EXPECT_EQ(posix_file::read_equals(file.get(), bytes_of(c.wanted), c.wanted.size(), nullptr,
                                          nullptr),
                  c.equal)
            << c.name;
    }

    // The stop function is asked before each read; once it answers true the files differ.
    struct Asks {
        int count = 0;
        int stop_at = 0;  // 0: never
    };
    const auto ask = [](void* context) {
        auto* asks = static_cast<Asks*>(context);
        // The count is raised before it is compared, so it is at least 1 and a `stop_at` of 0 is
        // never met.
        return ++asks->count == asks->stop_at;
    };
    dir.write("file", bytes);
    for (const int stop_at : {0, 1, 3}) {
        // Opened anew for each round because reading moves the file offset.
        const Descriptor file(::open(dir.file("file").c_str(), O_RDONLY | O_CLOEXEC));
        Asks asks{0, stop_at};
        // The lambda captures nothing, so the unary plus turns it into a plain function pointer.
        // Its state travels through the context pointer.
        EXPECT_EQ(posix_file::read_equals(file.get(), bytes_of(bytes), bytes.size(), +ask, &asks),
                  stop_at == 0)
            << stop_at;
        // Three pieces mean three questions, with no fourth for the check that the file ends. With
        // `stop_at` 1 the comparison gives up before its first read.
        EXPECT_EQ(asks.count, stop_at == 0 ? 3 : stop_at);
    }
}

TEST(PosixFile, MakeDirectoriesCreatesEachMissingFolder) {
    drav_test::TempDir dir;
    const fs::path root = dir.path();
    const std::string nested = (root / "a/b/c").string();
    EXPECT_TRUE(posix_file::make_directories(nested.c_str(), 0700));
    EXPECT_TRUE(fs::is_directory(nested));
    // A umask that clears bits of the group and of others leaves 0700 as it is, so the mode can be
    // compared exactly.
    EXPECT_EQ(fs::status(nested).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(posix_file::make_directories(nested.c_str(), 0700)) << "existing folders are fine";
    // Doubled and trailing slashes make empty parts, which must be skipped and not taken for
    // folders.
    EXPECT_TRUE(posix_file::make_directories((root.string() + "//d//e/").c_str(), 0700));
    EXPECT_TRUE(fs::is_directory(root / "d/e"));
    // A link to a folder on the way is followed; a file on the way fails.
    fs::create_directory(root / "real");
    fs::create_directory_symlink(root / "real", root / "link");
    EXPECT_TRUE(posix_file::make_directories((root / "link/x").c_str(), 0700));
    EXPECT_TRUE(fs::is_directory(root / "real/x"));
    dir.write("plain", "a file");
    EXPECT_FALSE(posix_file::make_directories((root / "plain/x").c_str(), 0700));
    // An existing file as the last part must fail although an existing folder succeeds: mkdir
    // answers EEXIST for both, so they have to be told apart.
    EXPECT_FALSE(posix_file::make_directories((root / "plain").c_str(), 0700));
    EXPECT_FALSE(fs::exists(root / "plain/x"));
    // The last part alone has 4096 characters, more than Linux takes for a whole path.
    const std::string too_long = root.string() + "/" + std::string(4096, 'n');
    EXPECT_FALSE(posix_file::make_directories(too_long.c_str(), 0700));
}

TEST(PosixFile, JoinPathPutsOneSlashBetweenAndNeedsRoomForTheTerminator) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t capacity;
        const char* joined;  // nullptr: does not fit
    };
    // The terminator counts: "a/b" needs 4 bytes, so it fits in 4 and not in 3, and "a/bc" needs
    // 5. An empty first part still gets the slash and gives "/b".
    const Case cases[] = {
        {"a", "b", 8, "a/b"}, {"a/", "b", 8, "a/b"},  {"", "b", 8, "/b"},       {"/", "b", 8, "/b"},
        {"a", "b", 4, "a/b"}, {"a", "b", 3, nullptr}, {"a/", "bc", 4, nullptr},
    };
    for (const Case& c : cases) {
        char out[8] = {};
        const bool fits = posix_file::join_path(out, c.capacity, c.a, c.b);
        EXPECT_EQ(fits, c.joined != nullptr) << c.a << " + " << c.b << " in " << c.capacity;
        // After a refusal the contents of `out` are left unchecked, so a caller should not rely on
        // them.
        if (c.joined != nullptr) {
            EXPECT_STREQ(out, c.joined);
        }
    }
}

}  // namespace

}  // namespace posix_file_test
