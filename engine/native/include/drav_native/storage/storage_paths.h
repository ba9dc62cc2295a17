#pragma once
// The storage record: the seven places where the host keeps the player's files, and the names
// used for screenshots and recordings. The launch fills it in front of the content bindings; the
// host runtime validates and copies it.

#include <cstddef>
#include <cstdint>

namespace drav_native {

inline constexpr std::size_t kStoragePathBytes = 4096;
inline constexpr std::size_t kStorageNameBytes = 128;
inline constexpr std::size_t kStorageLabelBytes = 256;

enum StorageSlot : std::uint32_t {
    kStorageSettingsFile = 0,
    kStoragePlayerSettingsFile = 1,
    kStorageArtifacts = 2,
    kStorageRecovery = 3,
    kStorageContent = 4,
    kStorageScreenshots = 5,
    kStorageRecordings = 6,
    kStorageSlotCount = 7,
};

// Texts are NUL-terminated inside their fields; an empty slot means there is no such place.
struct ApplicationStorageV1 {
    std::uint32_t version;
    std::uint32_t size;
    char slots[kStorageSlotCount][kStoragePathBytes];
    char short_name[kStorageNameBytes];
    char long_name[kStorageNameBytes];
    char screenshot_label[kStorageLabelBytes];
};
static_assert(sizeof(ApplicationStorageV1) == 29192);
static_assert(offsetof(ApplicationStorageV1, slots) == 8);
static_assert(offsetof(ApplicationStorageV1, short_name) == 28680);
static_assert(offsetof(ApplicationStorageV1, long_name) == 28808);
static_assert(offsetof(ApplicationStorageV1, screenshot_label) == 28936);

// The base folder of state files (logs, stores): $XDG_STATE_HOME when it is absolute, else
// $HOME/.local/state, normalized; empty without either. False when it does not fit.
bool application_state_base(char (&out)[kStoragePathBytes]);

}  // namespace drav_native

extern "C" {

// 1 when the record is well formed: version 1, size 29192, every text terminated inside its
// field and free of control bytes, both names non-empty and without "/" or "\".
std::int32_t dravApplicationStorageValidateV1(const drav_native::ApplicationStorageV1* record);

// Builds the default places under the folder `folder_name` and answers 1 when they validate.
// Bases: $XDG_CONFIG_HOME (default ~/.config) for the two settings files, $XDG_STATE_HOME
// (default ~/.local/state) for artifacts, recovery and content, $HOME/Pictures and $HOME/Videos
// for screenshots and recordings. A base that cannot be formed leaves its slots empty; under
// TESSERAN_CANDIDATE=1 every slot stays empty.
std::int32_t dravApplicationStorageDefaultsV1(drav_native::ApplicationStorageV1* record,
                                              const char* folder_name);

// Copies `source` into `destination` normalized: every "\" becomes "/", trailing "/" are removed
// (a lone "/" and a drive root keep theirs). 1 after the copy (an empty source gives an empty
// destination); 0 for a null source, a control byte or a source that does not fit, with the
// destination emptied, and for a null destination or a zero capacity.
std::int32_t dravApplicationPathCopy(char* destination, std::size_t capacity, const char* source);

// `folder`, a "/" unless it already ends with one, and `name`. 1 with the joined path (an empty
// folder gives an empty destination); 0 for null arguments or a result that does not fit, with
// the destination emptied.
std::int32_t dravApplicationPathJoin(char* destination, std::size_t capacity, const char* folder,
                                     const char* name);

// The launch's storage record: the defaults under "Dravmark", the three store folders renamed
// (ForgeCache, ForgeRecovery, MapLibrary), the names "DRAV" and "Dravmark", no settings files
// for harness, headless and tooling runs, then the DRAV_* path overrides. 1 when it validates.
std::int32_t dravServicePathsInitialize(drav_native::ApplicationStorageV1* record);

}  // extern "C"
