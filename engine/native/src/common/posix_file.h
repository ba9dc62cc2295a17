#pragma once
// The POSIX file steps the host's services share: an owned descriptor, the read and write loops
// that make a call again when a signal interrupted it, and the creation of a root's folders.

#include <cstddef>
#include <cstdint>

namespace drav_native::posix_file {

// An owned file descriptor, closed when its owner goes; moved, never copied. A negative value
// holds nothing.
class Descriptor {
  public:
    Descriptor() noexcept = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Hands the descriptor over without closing it.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held, if any (a failed close goes unseen), and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Closes now; false when close(2) failed. Holding nothing counts as closed.
    bool close() noexcept;

  private:
    int fd_ = -1;
};

// read(2) until `length` bytes arrived, the file ended or a read failed; a read a signal
// interrupted is made again. The bytes read, or -1 after a failed read.
std::int64_t read_full(int fd, std::uint8_t* buffer, std::uint64_t length) noexcept;

// One more read(2) of a byte finds nothing: the file ends where the reads so far ended. False
// when a byte arrives or the read fails.
bool at_end(int fd) noexcept;

// write(2) until all `length` bytes are written; a write a signal interrupted is made again.
// False when a write fails or writes nothing.
bool write_all(int fd, const std::uint8_t* bytes, std::uint64_t length) noexcept;

// The file's next bytes are exactly `bytes`, and the file ends there; read in pieces of 8192
// bytes. `stop`, when given, is asked with `context` before each read: true ends the comparison
// as "different".
bool read_equals(int fd, const std::uint8_t* bytes, std::uint64_t length, bool (*stop)(void*),
                 void* context) noexcept;

// Creates each missing folder of the absolute `path` (shorter than 4096 bytes) with `mode`.
// True when every component is then a directory; folders may be reached through links.
bool make_directories(const char* path, unsigned mode) noexcept;

// "a", "/" unless `a` already ends with one, and `b`, terminated in `out`; false when that does
// not fit in `capacity` bytes.
bool join_path(char* out, std::size_t capacity, const char* a, const char* b) noexcept;

}  // namespace drav_native::posix_file
