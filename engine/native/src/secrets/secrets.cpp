/*
 * Resolves an "env:NAME" reference into the caller's buffer. The host call checks its arguments,
 * clears the outputs and looks up two variables: NAME, which holds the value itself, and
 * NAME_FILE, which holds the path of a file with the value. Only one of them may be set. Both
 * routes end in publishSecret, which trims the value, refuses unfit content and copies the rest,
 * so both obey the same rules.
 */
#include "drav_native/secrets/secrets.h"

#include "../common/posix_file.h"
#include "../launch/settings.h"

#include <fcntl.h>
#include <string.h>  // explicit_bzero
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

namespace posix_file = drav_native::posix_file;
using posix_file::Descriptor;

// Stops the build if the exported function's signature drifts from the ABI's function pointer
// type.
static_assert(std::is_same_v<decltype(&dravProductApplicationHostReadSecretV1),
                             drav_entry_abi::HostReadSecretFnV1>);

constexpr std::int32_t kSecretStatusOk = drav_entry_abi::kSecretOk;
constexpr std::int32_t kNotSet = drav_entry_abi::kSecretNotSet;
constexpr std::int32_t kSecretStatusTooSmall = drav_entry_abi::kSecretTooSmall;
constexpr std::int32_t kSecretStatusRefused = drav_entry_abi::kSecretRefused;
constexpr std::int32_t kSecretStatusInvalid = drav_entry_abi::kSecretInvalid;

// Bounds a file's size before trimming, but an environment value only after it.
constexpr std::size_t kMaxValue = 4096;
// The prefix plus a name of at least one character; the maximum leaves 122 characters for the
// name.
constexpr std::size_t kMinReference = 5;
constexpr std::size_t kMaxReference = 126;
constexpr std::size_t kPrefixLength = 4;  // "env:"
constexpr char kFileSuffix[] = "_FILE";

bool secret_blank(std::uint8_t c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

bool name_head(char c) {
    return (c >= 'A' && c <= 'Z') || c == '_';
}

bool name_tail(char c) {
    return name_head(c) || (c >= '0' && c <= '9');
}

// The length is tested before any byte is read, and no terminator is needed. "env:A_1" passes;
// "env:1A" and "env:a" do not. A NUL inside the name fails as well, so the copied name cannot end
// early.
bool valid_reference(const char* reference, std::uint32_t length) {
    if (reference == nullptr || length < kMinReference || length > kMaxReference ||
        std::memcmp(reference, "env:", kPrefixLength) != 0 || !name_head(reference[kPrefixLength]))
        return false;
    for (std::uint32_t i = kPrefixLength + 1; i < length; ++i)
        if (!name_tail(reference[i])) return false;
    return true;
}

// An empty variable counts as not set, so an empty NAME beside a filled NAME_FILE reads the file.
const char* set_and_not_empty(const char* name) {
    const auto value = drav_native::launch::secret_environment_text(name);
    return value && !value->empty() ? value->data() : nullptr;
}

// The file buffer is wiped on every way out of the file read.
struct WipedBuffer {
    std::uint8_t bytes[kMaxValue];
    // A plain memset of an object about to die may be optimised away; explicit_bzero is not.
    ~WipedBuffer() { explicit_bzero(bytes, sizeof bytes); }
};

// The owner-only admission: an absolute path to a regular file of this process's effective
// user, with no group or other permission bits, of 1 to 4096 bytes, read whole. Every check is
// made on the descriptor that is read; a link, a FIFO or a directory never gets further.
std::int32_t read_secret_file(const char* path, std::uint8_t* buffer, std::uint64_t capacity,
                              std::uint64_t* length_out) {
    if (path[0] != '/') return kSecretStatusRefused;
    // O_NOFOLLOW fails the open when the last path component is a link, O_NONBLOCK keeps a FIFO
    // without a writer from blocking it, and O_CLOEXEC keeps the descriptor out of executed
    // programs.
    const Descriptor file(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return kSecretStatusRefused;
    struct stat info {};
    // Modes 0600 and 0400 pass, while 0640 fails on its group bit. The lower size bound comes
    // before the cast, so a negative size cannot turn into a huge one.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0 || info.st_size < 1 ||
        static_cast<std::uint64_t>(info.st_size) > kMaxValue)
        return kSecretStatusRefused;
    const auto size = static_cast<std::size_t>(info.st_size);
    WipedBuffer local;
    // A short read or an error refuses the file, so a partly read secret is never published.
    if (posix_file::read_full(file.get(), local.bytes, size) != static_cast<std::int64_t>(size))
        return kSecretStatusRefused;
    // The file must end where its size said: one more byte read finds nothing. A byte that
    // does arrive may be part of a secret, and is wiped.
    std::uint8_t extra = 0;
    const std::int64_t more = posix_file::read_full(file.get(), &extra, 1);
    explicit_bzero(&extra, 1);
    if (more != 0) return kSecretStatusRefused;
    return publishSecret(local.bytes, size, buffer, capacity, length_out);
}

}  // namespace

// The caller must pass a valid length_out, which is written only once the value is accepted. The
// source needs no terminator.
extern "C" std::int32_t publishSecret(const std::uint8_t* source, std::size_t source_length,
                                      std::uint8_t* buffer, std::uint64_t capacity,
                                      std::uint64_t* length_out) {
    if (source == nullptr || source_length == 0) return kSecretStatusRefused;
    std::size_t begin = 0;
    std::size_t end = source_length;
    // Blanks go from both ends only, so the newline that often ends a file is dropped: two spaces,
    // "key" and a newline are 6 bytes, giving begin 2, end 5 and length 3.
    while (begin < end && secret_blank(source[begin]))
        ++begin;
    while (end > begin && secret_blank(source[end - 1]))
        --end;
    const std::size_t length = end - begin;
    if (length == 0 || length > kMaxValue) return kSecretStatusRefused;
    // After trimming, a line break or NUL can only be inside the value, and it refuses the whole
    // value; inner spaces and tabs stay.
    for (std::size_t i = begin; i < end; ++i)
        if (source[i] == '\0' || source[i] == '\n' || source[i] == '\r')
            return kSecretStatusRefused;
    *length_out = length;
    // The length is stored before this test, so a caller told "too small" knows what capacity to
    // retry with. Nothing is copied in that case.
    if (capacity < length) return kSecretStatusTooSmall;
    std::memcpy(buffer, source + begin, length);
    return kSecretStatusOk;
}

extern "C" std::int32_t dravProductApplicationHostReadSecretV1(
    void* context, std::uint32_t purpose, const char* reference, std::uint32_t reference_length,
    std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t* length_out) {
    // These refusals leave the outputs untouched, as the pointers may be null.
    if (purpose < 1 || purpose > 3 || context == nullptr || buffer == nullptr ||
        length_out == nullptr || capacity == 0)
        return kSecretStatusInvalid;
    *length_out = 0;
    // Cleared before the reference is checked, so later failures leave no old bytes in this range.
    // No value exceeds 4096 bytes, so clearing more of a larger buffer is not needed.
    std::memset(buffer, 0, static_cast<std::size_t>(std::min<std::uint64_t>(capacity, kMaxValue)));
    if (!valid_reference(reference, reference_length)) return kSecretStatusInvalid;

    const std::size_t name_length = reference_length - kPrefixLength;
    char name[kMaxReference + 1];
    // The suffix's size counts its terminator, so the longest name needs 122 + 6 = 128 bytes and
    // fits; the last copy below also ends the string.
    char file_name[kMaxReference + sizeof kFileSuffix];
    std::memcpy(name, reference + kPrefixLength, name_length);
    name[name_length] = '\0';
    std::memcpy(file_name, name, name_length);
    std::memcpy(file_name + name_length, kFileSuffix, sizeof kFileSuffix);

    const char* value = set_and_not_empty(name);
    const char* file = set_and_not_empty(file_name);
    if (value != nullptr) {
        // With both set there is no precedence: the call fails and neither value is used.
        if (file != nullptr) return kSecretStatusInvalid;
        return publishSecret(reinterpret_cast<const std::uint8_t*>(value), std::strlen(value),
                             buffer, capacity, length_out);
    }
    // Neither variable being set has its own status, apart from a file that is set but refused.
    if (file == nullptr) return kNotSet;
    return read_secret_file(file, buffer, capacity, length_out);
}
