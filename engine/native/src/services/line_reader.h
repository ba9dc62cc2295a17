#pragma once
// Reads a text file line by line without trusting its length: each line is kept up to a limit
// and anything longer is marked, so that a caller can refuse or skip the whole line.

#include "../common/posix_file.h"

#include <cstddef>
#include <string>

namespace drav_native {

class LineReader {
  public:
    // Opens `path` for reading; opened() and open_error() tell how that went.
    explicit LineReader(const char* path) noexcept;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool opened() const noexcept { return fd_.valid(); }
    int open_error() const noexcept { return open_error_; }
    // True once a read failed; the lines read before it stand.
    bool failed() const noexcept { return failed_; }

    // The next line without its LF and then without one trailing CR, at most `limit` bytes of it;
    // `overlong` is set when the line held more. False at the end of the file or on a failure.
    bool next(std::string& line, std::size_t limit, bool& overlong);

  private:
    bool fill();

    posix_file::Descriptor fd_;
    int open_error_ = 0;
    bool failed_ = false;
    bool at_end_ = false;
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace drav_native
