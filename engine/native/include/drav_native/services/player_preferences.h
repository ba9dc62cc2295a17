#pragma once
// The player settings file: the product's preference entries ("schema=1", then "key=value" lines
// sorted by key), read afresh on every request and written whole. Main thread only.

#include <cstddef>
#include <cstdint>

namespace drav_native {

inline constexpr std::size_t kPreferenceKeyMaxBytes = 63;
inline constexpr std::size_t kPreferenceValueMaxBytes = 2047;
inline constexpr std::size_t kPreferenceMaxEntries = 96;

struct PreferenceEntry {
    char key[kPreferenceKeyMaxBytes + 1];
    char value[kPreferenceValueMaxBytes + 1];
};

// A document keeps every well-formed entry of the file: malformed lines are skipped, a repeated
// key keeps its first value, entries past the 96th are dropped. `valid` is false when there is
// no path or the file exists but cannot be read; a missing file is a valid empty document.
struct PreferenceDocument {
    PreferenceEntry entries[kPreferenceMaxEntries];
    std::uint32_t count;
    std::uint32_t opened;
    std::uint32_t valid;
};

// 1 to 63 bytes of "a"-"z", "0"-"9", "-", "." and "_".
bool preference_key_is_valid(const char* key, std::size_t length) noexcept;
// At most 2047 bytes, none below 32 and none 127.
bool preference_value_is_valid(const char* value, std::size_t length) noexcept;

}  // namespace drav_native

extern "C" {

drav_native::PreferenceDocument loadDocument(const char* path);
// Orders entries by the bytes of their keys (qsort style).
int compareEntries(const void* first, const void* second);

// The stored value (in a buffer the next call overwrites), or null for an invalid key, no path,
// an unreadable file or a missing key.
const char* playerPreferencesGet(const char* path, const char* key);
// 0 refused or failed, 1 written, 2 unchanged, 3 not persisted (no path).
std::int32_t playerPreferencesSet(const char* path, const char* key, const char* value);

// Preferences group of the host services table, over slot 1 of the host record's storage.
// 0 found (the value copied when a buffer is given), 1 not found, 2 buffer too small,
// 4 invalid arguments.
std::int32_t dravProductApplicationHostReadPreferenceV1(void* host, const char* key,
                                                        std::uint32_t key_length,
                                                        std::uint8_t* buffer,
                                                        std::uint64_t capacity,
                                                        std::uint64_t* out_length);
// The result of playerPreferencesSet, or 0 for invalid arguments.
std::int32_t dravProductApplicationHostWritePreferenceV1(void* host, const char* key,
                                                         std::uint32_t key_length,
                                                         const char* value,
                                                         std::uint64_t value_length);

}  // extern "C"
