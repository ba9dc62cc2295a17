// The community configuration parser on untrusted bytes: it answers only 0 and -5 to -2 (never 1,
// which belongs to loading), writes its output only on 0, and what it accepts is a document the
// address grammar and the strict JSON reader accept too.

#include "drav_json/json.h"
#include "drav_native/launch/community_config.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_community_config: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    drav_native::CommunityClientConfig out;
    std::memset(&out, 0xA5, sizeof out);
    drav_native::CommunityClientConfig untouched;
    std::memset(&untouched, 0xA5, sizeof untouched);

    const std::int32_t code = communityClientConfigParse(data, size, &out);
    check(code <= 0 && code >= -5 && code != -1, "a result outside 0 and -5 to -2");
    if (code != 0) {
        check(std::memcmp(&out, &untouched, sizeof out) == 0, "output written on a refusal");
        return 0;
    }
    check(out.schema_version == 1, "accepted a schema other than 1");
    const std::size_t length = ::strnlen(out.base_url, sizeof out.base_url);
    check(length < sizeof out.base_url, "an unterminated address");
    check(validBaseUrl(out.base_url, length, 0) == 1, "accepted an address the grammar refuses");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document =
        drav_json::parse(text, drav_json::ReadOptions(drav_json::DuplicateKeys::refuse));
    check(document.has_value() && document->root().size() == 2,
          "accepted what the strict reader refuses");
    return 0;
}
