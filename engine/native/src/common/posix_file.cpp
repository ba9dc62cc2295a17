/*
 * Turns the partial results of read(2), write(2) and mkdir(2) into one answer per call. The
 * functions keep no state of their own: the position lives in the descriptor's file offset, so
 * each call goes on where the last one stopped. read_equals leans on at_end for its last step, and
 * the directory and path helpers work on plain terminated strings.
 */
#include "posix_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace drav_native::posix_file {

namespace {

constexpr std::size_t kComparePiece = 8192;
constexpr std::size_t kPathBytes = 4096;

}  // namespace

void Descriptor::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// The number is released before ::close, so even a failed close leaves nothing held and the
// destructor cannot close it a second time.
bool Descriptor::close() noexcept {
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

std::int64_t read_full(int fd, std::uint8_t* buffer, std::uint64_t length) noexcept {
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t got = ::read(fd, buffer + done, length - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // End of file gives a short count, not -1, so a caller must compare the result with
        // `length`.
        if (got == 0) break;
        done += static_cast<std::uint64_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

bool at_end(int fd) noexcept {
    std::uint8_t probe = 0;
    for (;;) {
        const ssize_t got = ::read(fd, &probe, 1);
        if (got < 0 && errno == EINTR) continue;
        return got == 0;
    }
}

bool write_all(int fd, const std::uint8_t* bytes, std::uint64_t length) noexcept {
    for (std::uint64_t done = 0; done < length;) {
        const ssize_t wrote = ::write(fd, bytes + done, length - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::uint64_t>(wrote);
    }
    return true;
}

bool read_equals(int fd, const std::uint8_t* bytes, std::uint64_t length, bool (*stop)(void*),
                 void* context) noexcept {
    std::uint8_t chunk[kComparePiece];
    for (std::uint64_t done = 0; done < length;) {
        if (stop != nullptr && stop(context)) return false;
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kComparePiece, length - done));
        const ssize_t got = ::read(fd, chunk, want);
        if (got < 0 && errno == EINTR) continue;
        // Only `got` bytes are compared, since a short read leaves old bytes in the rest of the
        // chunk; 0 means the file ended too early.
        if (got <= 0 || std::memcmp(chunk, bytes + done, static_cast<std::size_t>(got)) != 0)
            return false;
        done += static_cast<std::uint64_t>(got);
    }
    return at_end(fd);
}

bool make_directories(const char* path, unsigned mode) noexcept {
    char prefix[kPathBytes];
    const std::size_t length = std::strlen(path);
    if (length >= sizeof prefix) return false;
    std::memcpy(prefix, path, length + 1);
    // For "/a//b" (length 5) this creates "/a" at end 2, skips end 3 and creates "/a//b" at end 5.
    for (std::size_t end = 1; end <= length; ++end) {
        // Each prefix that ends a component; repeated "/" and the lone "/" are skipped.
        if ((end != length && prefix[end] != '/') || prefix[end - 1] == '/') continue;
        const char saved = prefix[end];
        prefix[end] = '\0';
        // A failed creation is fine when the directory exists all the same.
        (void)::mkdir(prefix, static_cast<mode_t>(mode));
        struct stat info {};
        if (::stat(prefix, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
        prefix[end] = saved;
    }
    return true;
}

bool join_path(char* out, std::size_t capacity, const char* a, const char* b) noexcept {
    const std::size_t length = std::strlen(a);
    const char* separator = length != 0 && a[length - 1] == '/' ? "" : "/";
    const int formed = std::snprintf(out, capacity, "%s%s%s", a, separator, b);
    // snprintf returns the length without the terminator: "/a" and "b" form 4 characters and need
    // a capacity of 5.
    return formed >= 0 && static_cast<std::size_t>(formed) < capacity;
}

}  // namespace drav_native::posix_file
