#include "drav_native/services/host_log.h"

#include "drav_entry_abi/abi_v1.h"

#include <cstdio>
#include <type_traits>

static_assert(std::is_same_v<decltype(&dravProductApplicationHostWriteLogV1),
                             drav_entry_abi::HostWriteLogFnV1>);

namespace {

constexpr std::uint32_t kMaxCategoryBytes = 64;
constexpr std::uint32_t kMaxMessageBytes = 131072;

bool category_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

extern "C" std::int32_t dravProductApplicationHostWriteLogV1(void* context, std::uint32_t level,
                                                             const char* category,
                                                             std::uint32_t category_length,
                                                             const char* message,
                                                             std::uint32_t message_length) {
    if (context == nullptr || category == nullptr || message == nullptr || category_length < 1 ||
        category_length > kMaxCategoryBytes || message_length < 1 ||
        message_length > kMaxMessageBytes || level < 1 || level > 3)
        return 2;
    for (std::uint32_t i = 0; i < category_length; ++i)
        if (!category_byte(static_cast<unsigned char>(category[i]))) return 2;
    // Bytes, not code points: 128 and above pass, the product keeps C1 controls out.
    for (std::uint32_t i = 0; i < message_length; ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c < 32 || c == 127) return 2;
    }
    std::FILE* stream = level == 3 ? stderr : stdout;
    // The product logs from worker threads too. The stream's own lock covers one call at a time,
    // so without holding it across all three another thread's message could land between this
    // message and its line feed.
    flockfile(stream);
    const bool wrote = fwrite_unlocked(message, 1, message_length, stream) == message_length;
    const bool ended = fputc_unlocked('\n', stream) != EOF;
    const bool flushed = fflush_unlocked(stream) == 0;
    funlockfile(stream);
    return wrote && ended && flushed ? 0 : 3;
}
