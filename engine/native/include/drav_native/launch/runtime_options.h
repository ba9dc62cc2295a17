#pragma once
// The command line and the environment of the launch: configureRuntimeOptions turns the command
// line into DRAV_* variables and three launch snapshots (the packaged arena launch, the packaged
// community launch and the tooling launch), from which the game launch plan is written. Main
// thread only, before any other thread exists: these functions write the process environment.

#include <cstddef>
#include <cstdint>

namespace drav_native {

// Copy-out records; the texts point into the launch's statics and stay valid until the next
// option run.
struct PackagedArenaLaunchV1 {
    const char* manifest_path;  // the arena catalogue document
    const char* current_arena;  // null when the product picks
    std::uint32_t flags;        // 1: the current arena is strict
};

struct PackagedCommunityLaunchV1 {
    const char* base_url;
    const char* source;  // "explicit-current-launch" or "packaged-production"
    std::uint32_t schema_version;
};

enum ToolingMode : std::uint32_t {
    kToolingNone = 0,
    kToolingEditor = 1,
    kToolingPlaytest = 2,
    kToolingAssetPreview = 3,
};

struct ToolingLaunchV1 {
    std::uint32_t mode;    // ToolingMode
    std::uint32_t camera;  // 0 none, 1 fly ... 10 material-detail
    std::uint32_t flags;   // bits 0 to 13
    const char* session;   // each text null when empty
    const char* watch_path;
    const char* selection_path;
    const char* asset_path;
    const char* asset_manifest_path;
    std::uint32_t view;
    std::uint32_t team;
    std::uint32_t control;
    std::uint32_t protocol;
    float cannon_pitch_degrees;
};

inline constexpr std::uint64_t kMaxLaunchPlanTextBytes = 4095;

}  // namespace drav_native

extern "C" {

// 0 continue the launch, 1 help or capabilities printed (the launch ends with 0), -1 refused
// (one message on standard error, except the silent cases; the launch ends with 2).
std::int32_t configureRuntimeOptions(std::int32_t argument_count, const char* const* arguments);

// 1 with the record filled when the launch is configured; 0 otherwise or for a null record.
std::int32_t runtimeOptionsGetPackagedArenaLaunch(drav_native::PackagedArenaLaunchV1* record);
std::int32_t runtimeOptionsGetPackagedCommunityLaunch(
    drav_native::PackagedCommunityLaunchV1* record);
std::int32_t runtimeOptionsGetToolingLaunch(drav_native::ToolingLaunchV1* record);

// Writes the "DVG6" game launch plan (24 lines, no final LF, 1 to 4095 bytes) from the
// environment and the snapshots. 1 written (a null buffer with capacity 0 only sets the length),
// 0 refused or too small; a text is never shortened.
std::int32_t runtimeOptionsWriteProductGameLaunchPlan(char* buffer, std::size_t capacity,
                                                      std::size_t* out_length);

// The tooling helpers.
// 1 with the full path of an existing regular file of 1 to `bound` bytes in `out` (4096 bytes):
// the text itself, or, for a relative text, found in the working directory or up to seven
// folders above it. The text must end with `suffix` in any letter case.
std::int32_t resolveArtifactPath(const char* text, const char* suffix, std::uint64_t bound,
                                 char* out);
// 1 when the file is a GLB 2.0 container of 20 bytes to 512 MiB whose header agrees with it.
std::int32_t validateGlbContainer(const char* path);
std::uint32_t toolingCameraFromString(const char* name);
std::int32_t retainToolingText(char* field, std::size_t capacity, const char* text);
// 1 when the variable is exactly "1".
std::int32_t environmentFlagEnabled(const char* name);

}  // extern "C"
