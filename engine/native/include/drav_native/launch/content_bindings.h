#pragma once
// The content bindings: where each file the product may read lies. The launch fills them once
// with the paths it knows and puts the storage record in front; the host runtime installs the
// 104-byte table behind its content, resource and grant services. Every path the product reaches
// is a bound path or a locator validated and confined under a bound folder. Written once before
// the host run, only read afterwards; the readers keep no state and take no lock.
//
// Result codes: 0 success, 1 not available, 2 buffer too small or resolved path too long,
// 3 input/output, 4 invalid argument or refused locator, 5 cancelled.

#include "drav_entry_abi/abi_v1.h"
#include "drav_native/runtime/content_bindings_table.h"
#include "drav_native/storage/storage_paths.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

inline constexpr std::size_t kBindingTextBytes = 4096;

// The text sources, in the order of their slots; null means absent.
struct ContentBindingSources {
    const char* runtime_arena;           // 1
    const char* ship_manifest;           // 2, relative to the working directory
    const char* scripted_pilot_start;    // 3
    const char* packaged_catalogue;      // 4
    const char* packaged_current_arena;  // 5
    std::uint32_t packaged_flags;        // 6
    const char* tooling_watch;           // 7
    const char* tooling_selection;       // 8
    const char* tooling_asset;           // 9
    const char* tooling_asset_manifest;  // 10
    const char* reserved[3];             // 11 to 13, absent in this launch
    const char* ship_blueprint;          // 14
    const char* hangar_structure;        // 15
    const char* authored_arena;          // 16
    const char* module_pack;             // 17
    const char* forge_catalogue;         // 18
    const char* asset_root;              // 19
};

// One zeroed heap block for the whole run.
struct ContentBindings {
    ApplicationStorageV1 storage;
    char runtime_arena[kBindingTextBytes];
    char ship_manifest[kBindingTextBytes];
    char scripted_pilot_start[kBindingTextBytes];
    char packaged_catalogue[kBindingTextBytes];
    char packaged_current_arena[kBindingTextBytes];
    std::uint32_t packaged_flags;
    char tooling_watch[kBindingTextBytes];
    char tooling_selection[kBindingTextBytes];
    char tooling_asset[kBindingTextBytes];
    char tooling_asset_manifest[kBindingTextBytes];
    char reserved[3][kBindingTextBytes];
    char ship_blueprint[kBindingTextBytes];
    char hangar_structure[kBindingTextBytes];
    char authored_arena[kBindingTextBytes];
    char module_pack[kBindingTextBytes];
    char forge_catalogue[kBindingTextBytes];
    char asset_root[kBindingTextBytes];
};
static_assert(sizeof(ContentBindings) == 102924);
static_assert(offsetof(ContentBindings, runtime_arena) == 29192);
static_assert(offsetof(ContentBindings, packaged_flags) == 29192 + 5 * 4096);
static_assert(offsetof(ContentBindings, asset_root) == 102924 - 4096);

// The artifact locator kind of the resource grant service.
inline constexpr std::uint32_t kArtifactLocatorKind = 0xFFFF0001;

}  // namespace drav_native

extern "C" {

// Fills the storage record (dravServicePathsInitialize) and copies the sources into the zeroed
// block. Every present text must be 1 to 4095 bytes without control bytes; all are checked
// before any is copied. 1 done, 0 refused.
std::int32_t dravContentBindingsInitialize(drav_native::ContentBindings* bindings,
                                           const drav_native::ContentBindingSources* sources);

// Fills the 104-byte table over the bindings and returns it.
drav_native::ContentBindingsTableV1* dravContentBindingsTable(
    drav_native::ContentBindingsTableV1* table, drav_native::ContentBindings* bindings);

// Host content by number: 1 the runtime arena, 3 the ship manifest, 4 the first line of the
// scripted pilot start file, 5 the packaged arena launch "DVG1". The out length is set before
// the capacity is compared, so a null buffer with capacity 0 asks for the size.
std::int32_t dravContentReadV1(void* bindings, std::uint32_t number, std::uint8_t* buffer,
                               std::uint64_t capacity, std::uint64_t* out_length);

// Logical resources by kind (0 to 20), with an optional locator; the whole file.
std::int32_t dravContentReadResourceV1(void* bindings, std::uint32_t kind, const char* locator,
                                       std::uint32_t locator_length, std::uint8_t* buffer,
                                       std::uint64_t capacity, std::uint64_t* out_length);

// The same resolution, answered with a file read grant.
std::int32_t grantResource(void* bindings, std::uint32_t kind, const char* locator,
                           std::uint32_t locator_length, drav_entry_abi::RawFileReadGrantV1* grant);

// The tooling "preview/" asset locators: -1 refused, 0 not a tooling locator, 1 resolved.
std::int32_t dravContentResolveAssetV1(void* bindings, const char* locator, char* output,
                                       std::uint32_t capacity);

// Reads a whole regular file: 0 read (or the size, with a null buffer), 2 too small, 3 missing,
// not a regular file or not read whole (a file that grew included), 4 invalid arguments.
std::int32_t dravProductApplicationReadFileV1(const char* path, std::uint8_t* buffer,
                                              std::uint64_t capacity, std::uint64_t* out_length);

// The host services over the installed table; their context is the host runtime record.
std::int32_t dravProductApplicationHostReadResourceV1(void* host, std::uint32_t kind,
                                                      const char* locator,
                                                      std::uint32_t locator_length,
                                                      std::uint8_t* buffer, std::uint64_t capacity,
                                                      std::uint64_t* out_length);
std::int32_t dravProductApplicationHostGrantResourceV1(void* host, std::uint32_t kind,
                                                       const char* locator,
                                                       std::uint32_t locator_length,
                                                       drav_entry_abi::RawFileReadGrantV1* grant);
std::int32_t dravProductApplicationHostResolveAssetLocatorV1(void* host, const char* locator,
                                                             char* output, std::uint32_t capacity);

}  // extern "C"
