// The download client's response header parser on untrusted bytes. The first byte picks the
// resume offset; the parser's promises are checked on every input.

#include "drav_native/content/content_download.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const std::uint64_t kResumes[] = {0, 1, 600, 999, 1000, 16'777'215};
    const std::uint64_t resume = kResumes[data[0] % 6];
    const char* digest = "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd";
    drav_native::ContentResponseHeader result{};
    const std::int32_t code = networkContentParseResponseHeader(
        reinterpret_cast<const char*>(data + 1), size - 1, digest, resume, &result);
    if (size - 1 < 1 || size - 1 > 8192) {
        if (code != -2) std::abort();
        return 0;
    }
    if (code != 1 && code != 0 && (code > -5 || code < -9)) std::abort();
    if (code == 1 && result.header_length != 0) std::abort();
    if (code != 1 && (result.header_length < 4 || result.header_length > size - 1)) std::abort();
    if (code == 0) {
        // An accepted answer always names a package of 1 to 16 MiB that the body ends.
        if (result.total_length < 1 || result.total_length > 16'777'216) std::abort();
        if (result.body_length < 1 || result.body_length > result.total_length) std::abort();
        if (resume + result.body_length != result.total_length) std::abort();
        if (result.status != (resume == 0 ? 200 : 206)) std::abort();
    }
    if (code == -8 && (result.total_length < 1 || result.total_length > resume)) std::abort();
    return 0;
}
