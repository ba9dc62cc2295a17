/*
 * Reports entry failures as single lines on standard error. Most reporters format into a stack
 * buffer and hand the result to one shared writer, so they need no heap; the allocation failure
 * report prints directly and then ends the process. The exception reporter works only while an
 * exception is being handled.
 */
#include "drav_entry_abi/application_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace drav_entry_abi::entry_report {

namespace {

constexpr std::size_t kMaxWhatBytes = 256;

// One fwrite per line, so a line is not split by other writers of the stream.
void write_line(const char* line, std::size_t length) noexcept {
    std::fwrite(line, 1, length, stderr);
    std::fflush(stderr);
}

// Replaces control bytes with a question mark, so a line break inside the message cannot split the
// report, and cuts the message at 256 bytes. A null message is reported as unknown.
void exception_line(const char* entry, const char* what) noexcept {
    char text[kMaxWhatBytes + 1];
    std::size_t length = 0;
    if (what == nullptr) {
        std::memcpy(text, "unknown", 7);
        length = 7;
    } else {
        for (; length < kMaxWhatBytes && what[length] != '\0'; ++length) {
            const auto c = static_cast<unsigned char>(what[length]);
            text[length] = (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
        }
    }
    text[length] = '\0';
    char line[kMaxWhatBytes + 96];
    const int written = std::snprintf(
        line, sizeof line, "[product-product-exception] entry=%s what=%s\n", entry, text);
    // snprintf returns the length the full text would have had. For a result of 400 with this
    // 352-byte buffer, the minimum limits the write to the 351 characters present.
    if (written > 0) write_line(line, std::min(sizeof line - 1, static_cast<std::size_t>(written)));
}

}  // namespace

void application_error(std::uint32_t code) noexcept {
    char line[64];
    // The longest line is 40 characters, with a ten-digit code, so 64 bytes suffice and the length
    // needs no cap.
    const int written = std::snprintf(line, sizeof line, "[product-product-error] code=%u\n", code);
    if (written > 0) write_line(line, static_cast<std::size_t>(written));
}

void residency_error(std::uint64_t frame, std::uint64_t now,
                     drav_residency::ResourceError error) noexcept {
    // The view need not end in a zero byte, so it is printed with an explicit length.
    const std::string_view name = drav_residency::name(error);
    char line[160];
    const int written = std::snprintf(
        line, sizeof line, "[resource-residency-error] frame=%llu nowNanoseconds=%llu error=%.*s\n",
        static_cast<unsigned long long>(frame), static_cast<unsigned long long>(now),
        static_cast<int>(name.size()), name.data());
    if (written > 0) write_line(line, std::min(sizeof line - 1, static_cast<std::size_t>(written)));
}

// Rethrows the current exception to learn its type. Call it from inside a catch handler: with no
// exception in flight, the bare throw ends the process.
void caught_exception(const char* entry) noexcept {
    try {
        throw;
    } catch (const std::exception& error) {
        exception_line(entry, error.what());
    } catch (...) {
        exception_line(entry, nullptr);
    }
}

// Does not return, so callers need no path for a missing block.
void allocation_failed(std::size_t bytes) noexcept {
    std::fprintf(stderr, "[product-product-error] application block allocation failed bytes=%zu\n",
                 bytes);
    std::abort();
}

}  // namespace drav_entry_abi::entry_report
