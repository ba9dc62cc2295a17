/*
 * Splits a file into lines through a fixed read buffer, keeping no more than limit + 1 bytes of a
 * line in the caller's string. next() consumes the buffer from begin_ to end_ and calls fill()
 * when the two meet. End of file and a read error are both remembered, so later calls keep
 * returning false.
 */
#include "line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace drav_native {

LineReader::LineReader(const char* path) noexcept {
    if (path == nullptr || *path == '\0') {
        open_error_ = ENOENT;
        return;
    }
    fd_.reset(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd_.valid()) open_error_ = errno;
}

bool LineReader::fill() {
    if (!fd_.valid() || failed_ || at_end_) return false;
    for (;;) {
        const ssize_t got = ::read(fd_.get(), buffer_, sizeof buffer_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failed_ = true;
            return false;
        }
        if (got == 0) {
            at_end_ = true;
            return false;
        }
        begin_ = 0;
        end_ = static_cast<std::size_t>(got);
        return true;
    }
}

bool LineReader::next(std::string& line, std::size_t limit, bool& overlong) {
    line.clear();
    overlong = false;
    bool any = false;
    for (;;) {
        if (begin_ == end_ && !fill()) break;
        any = true;
        const char* start = buffer_ + begin_;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
        const std::size_t piece =
            newline ? static_cast<std::size_t>(newline - start) : end_ - begin_;
        // One byte beyond the limit is kept, so that a CR there can still be dropped.
        const std::size_t room = limit + 1 > line.size() ? limit + 1 - line.size() : 0;
        line.append(start, piece < room ? piece : room);
        if (piece > room) overlong = true;
        begin_ += piece;
        if (newline) {
            ++begin_;
            break;
        }
    }
    // A read error in the middle of a line drops that partial line, whereas a last line without a
    // line feed is still returned at the end of the file.
    if (failed_) return false;
    if (!any) return false;
    // With limit 159, 159 bytes plus a CR become 159 and pass; 160 bytes without a CR are cut to
    // 159 and marked overlong.
    if (!overlong && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > limit) {
        overlong = true;
        line.resize(limit);
    }
    return true;
}

}  // namespace drav_native
