// Map packages come from other players: any byte string must be refused with a numbered error or
// accepted consistently, never crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "arena_data/oxmap.h"
#include "drav_core/sha256.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_oxmap: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view package(reinterpret_cast<const char*>(data), size);
    const auto prepared = arena_data::oxmap::prepare_oxmap(package, {});
    if (!prepared) {
        const std::uint8_t kind = prepared.error().kind;
        check(kind <= 24 && kind != 23, "error kind outside the interface");
        check(!prepared.error().message.empty(), "error without a message");
        return 0;
    }
    check(prepared->package_byte_count == size, "package size");
    check(prepared->package_sha256 == drav_core::sha256::digest(package), "package digest");
    check(prepared->arena.artifact_sha256 == prepared->manifest.artifact_sha256,
          "artifact identity");
    check(prepared->manifest.map_id == prepared->arena.arena_id, "map id");
    // An accepted package is accepted again under its own identity.
    const arena_data::PortableMapExpectedIdentity identity{static_cast<std::uint32_t>(size),
                                                           prepared->arena.artifact_sha256,
                                                           prepared->package_sha256};
    check(arena_data::oxmap::prepare_oxmap(package, identity).has_value(), "own identity refused");
    return 0;
}
