// The packaged game layout beside the executable, the explicit packaged launch of the tooling
// modes, and the community base address of a packaged launch.

#include "../common/posix_file.h"
#include "drav_native/launch/community_config.h"
#include "drav_native/launch/runtime_options.h"
#include "launch_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace drav_native::launch {

namespace {

constexpr std::string_view kArenaSuffix = ".runtime-arena.json";
// Inclusive: a catalogue of exactly 262144 bytes is still accepted.
constexpr std::uint64_t kMaxExplicitCatalogueBytes = 262144;

// Static storage starts zeroed, hence not configured. The writers below set `configured` only
// after the texts are in place, and the exported getters hand out nothing before that.
PackagedArenaSnapshot arena_snapshot;
PackagedCommunitySnapshot community_snapshot;

// stat follows links, so a link to a regular file passes. `out` is written only on success.
bool regular_file(const std::string& path, struct stat* out = nullptr) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (out != nullptr) *out = info;
    return true;
}

// True for a directory or other kind of file too, which lets the caller tell a missing file from
// one of the wrong kind.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// One name of the arena list.
bool valid_arena_name(std::string_view name, const std::string& maps) {
    // No separator, drive colon or ".." may appear, so the joined path names an entry directly
    // inside Maps. A name like "a..b" is refused as well.
    if (name.find_first_of("/\\:") != std::string_view::npos) return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Stricter than has_control_byte: 0x20 is included, so a blank inside or at the end of a
        // name refuses it.
        if (byte <= 0x20 || byte == 0x7f) return false;
    }
    if (name.size() <= kArenaSuffix.size() - 1 || !ends_with_ignoring_case(name, kArenaSuffix))
        return false;
    // The arena must exist as a regular file now; a list naming a missing arena is refused at
    // launch rather than when the arena is loaded.
    const std::string path = maps + "/" + std::string(name);
    return path.size() < kPathBytes && regular_file(path);
}

// `unopened` and `invalid` both stop the launch but lead to different messages.
enum class ListResult { valid, invalid, unopened };

// Reads "Maps/catalogue.txt": counts the valid names and keeps the first. Every line is read
// whole; one longer than 4095 bytes makes the list invalid rather than being read in pieces.
ListResult read_arena_list(const std::string& list, const std::string& maps, std::size_t& count,
                           std::string& first) {
    // O_NONBLOCK keeps the open from hanging should the path be a FIFO; the fstat that follows
    // then refuses it. The check is made on the open descriptor, so it holds for the very file
    // that is read.
    posix_file::Descriptor file(::open(list.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) return ListResult::unopened;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ListResult::unopened;
    std::string bytes;
    std::uint8_t chunk[8192];
    for (;;) {
        const std::int64_t got = posix_file::read_full(file.get(), chunk, sizeof chunk);
        if (got < 0) return ListResult::invalid;
        bytes.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(got));
        // A short chunk marks the end. A file of exactly 8192 bytes takes a second round that
        // reads 0.
        if (static_cast<std::size_t>(got) < sizeof chunk) break;
    }
    file.reset();

    count = 0;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const std::string_view raw(bytes.data() + start, end - start);
        // Moves past the newline. For a last line without one, this lands beyond the size and ends
        // the loop.
        start = end + 1;
        // The bound applies to the raw line, so an overlong comment line also makes the list
        // invalid.
        if (raw.size() > kPathBytes - 1) return ListResult::invalid;
        // Drops a CRLF ending: "a.runtime-arena.json\r" becomes "a.runtime-arena.json". Without a
        // '\r', find gives npos and the whole line stays.
        const std::string_view line = raw.substr(0, raw.find('\r'));
        if (line.empty() || line.front() == '#') continue;
        // One bad name refuses the entire list; it is not skipped.
        if (!valid_arena_name(line, maps)) return ListResult::invalid;
        // The first name in file order becomes the default arena. Repeated names are each counted.
        if (count++ == 0) first = maps + "/" + std::string(line);
    }
    // A list with only comments and blank lines has no default arena to offer, so it is invalid.
    return count > 0 ? ListResult::valid : ListResult::invalid;
}

// Picks the community address once the package is settled. DRAV_COMMUNITY_URL, when present even
// with an empty value, decides alone and the packaged file is not read. The two sources fail
// differently: a refused variable leaves the snapshot unconfigured and the launch goes on, while a
// refused packaged file ends it.
bool settle_community_address() {
    if (const auto explicit_url = environment("DRAV_COMMUNITY_URL")) {
        const std::string url(*explicit_url);
        // Checked before it is copied, so a refused address does not reach the snapshot. The field
        // holds 1024 bytes and a NUL.
        if (communityClientConfigValidExplicitBaseUrl(url.c_str()) == 1 &&
            retain(community_snapshot.base_url, url)) {
            // A string literal lives as long as the process, so keeping the bare pointer is enough
            // here, unlike the address, which must be copied.
            community_snapshot.source = "explicit-current-launch";
            community_snapshot.schema_version = 1;
            community_snapshot.configured = true;
            std::printf("[community-config] source=explicit-current-launch schemaVersion=%u\n", 1U);
            std::fflush(stdout);
        } else {
            // Only reported: the game still starts, without the online service.
            std::fputs("[community-config] source=explicit-current-launch result=invalid-origin\n",
                       stderr);
        }
        return true;
    }
    const auto folder = executable_folder();
    if (!folder) {
        report_error("Cannot resolve the packaged Community config directory\n");
        return false;
    }
    const std::string path = *folder + "/CommunityClientConfig.json";
    if (path.size() >= kPathBytes) {
        report_error("Packaged Community config path exceeds the runtime bound\n");
        return false;
    }
    CommunityClientConfig config{};
    const std::int32_t result = communityClientConfigLoadFile(path.c_str(), &config);
    if (result != 0) {
        report_error("Packaged Community client config rejected path=%s reason=%s\n", path.c_str(),
                     communityClientConfigResultName(result));
        return false;
    }
    if (!retain(community_snapshot.base_url, config.base_url)) {
        report_error("Cannot retain the packaged Community launch snapshot\n");
        return false;
    }
    community_snapshot.source = "packaged-production";
    community_snapshot.schema_version = config.schema_version;
    community_snapshot.configured = true;
    std::printf("[community-config] source=packaged-production schemaVersion=%u path=%s\n",
                config.schema_version, path.c_str());
    std::fflush(stdout);
    return true;
}

}  // namespace

PackagedArenaSnapshot& packaged_arena() {
    return arena_snapshot;
}

PackagedCommunitySnapshot& packaged_community() {
    return community_snapshot;
}

// Checks the whole layout before changing anything, then sets the environment, fills the arena
// snapshot, enters the package folder and settles the community address. A refusal halfway does
// not undo the earlier steps; the caller is expected to end the run.
bool configure_game_package(const ParsedOptions& options) {
    if (!executable_path()) {
        report_error("Cannot resolve the installed game executable path\n");
        return false;
    }
    const auto folder = executable_folder();
    if (!folder) {
        report_error("Cannot resolve the installed game package directory\n");
        return false;
    }
    const std::string catalogue = *folder + "/MapCatalogue.json";
    const std::string list = *folder + "/Maps/catalogue.txt";
    const std::string maps = *folder + "/Maps";
    // Paths that do not fit refuse without a message.
    if (catalogue.size() >= kPathBytes || list.size() >= kPathBytes || maps.size() >= kPathBytes)
        return false;

    // Existence is asked first only to choose the message: both files absent means an incomplete
    // client, while one absent or not regular falls through to the next check.
    const bool catalogue_exists = exists(catalogue);
    const bool list_exists = exists(list);
    if (!catalogue_exists && !list_exists) {
        report_error(
            "This packaged client is incomplete: MapCatalogue.json and Maps/catalogue.txt must "
            "remain beside Game.exe (%s)\n",
            folder->c_str());
        return false;
    }
    if (!regular_file(catalogue) || !regular_file(list)) {
        report_error("Packaged map catalogue is incomplete beside the game executable\n");
        return false;
    }

    std::size_t count = 0;
    std::string default_arena;
    switch (read_arena_list(list, maps, count, default_arena)) {
        case ListResult::unopened:
            report_error("Cannot open packaged map catalogue: %s\n", list.c_str());
            return false;
        case ListResult::invalid:
            report_error("Packaged map catalogue is invalid, incomplete, or empty: %s\n",
                         list.c_str());
            return false;
        case ListResult::valid:
            break;
    }

    // Also read by configure_explicit_package, which returns early once the snapshot below is
    // configured.
    if (!set_environment("DRAV_PACKAGED_MAP_CATALOGUE", catalogue)) {
        report_error("Cannot activate the packaged map catalogue environment\n");
        return false;
    }
    std::string current;
    const char* shown = nullptr;
    std::uint32_t flags = 0;
    // Three sources in order: --map, then an inherited DRAV_RUNTIME_ARENA, then the first listed
    // arena. Only the last one is strict, with flag 1 and the matching variable. In the second
    // case `current` stays empty, and the getter later reports a null current arena.
    if (options.map) {
        // The full path made from the starting directory is used because the chdir below would
        // give a relative --map another meaning.
        current = options.map_path;
        shown = current.c_str();
    } else if (environment_present("DRAV_RUNTIME_ARENA")) {
        shown = "player-selected";  // the product picks
    } else {
        if (!set_environment("DRAV_PACKAGED_CURRENT_STRICT", "1")) {
            report_error("Cannot activate the packaged map catalogue environment\n");
            return false;
        }
        current = default_arena;
        shown = default_arena.c_str();
        flags = 1;
    }

    // The texts are locals of this call, so they are copied into the snapshot, which outlives it.
    if (!retain(arena_snapshot.manifest_path, catalogue) ||
        !retain(arena_snapshot.current_arena, current) ||
        !retain(arena_snapshot.default_arena, default_arena)) {
        report_error("Cannot retain the packaged map catalogue launch snapshot\n");
        return false;
    }
    arena_snapshot.flags = flags;
    arena_snapshot.configured = true;

    // From here on relative paths count from the package folder, including the "assets/..." paths
    // that dravRunConfiguredDesktop passes on.
    if (::chdir(folder->c_str()) != 0) {
        report_error("Cannot activate the packaged asset directory: %s\n", folder->c_str());
        return false;
    }
    std::printf("[package] root=%s map-catalogue=%s default-arena=%s arena-count=%zu\n",
                folder->c_str(), catalogue.c_str(), shown, count);
    std::fflush(stdout);
    return settle_community_address();
}

// Takes the catalogue from the environment when no game package was configured. With the variable
// missing or empty there is nothing to do, and that counts as success.
bool configure_explicit_package(const ParsedOptions& options) {
    if (arena_snapshot.configured) return true;
    const auto variable = environment("DRAV_PACKAGED_MAP_CATALOGUE");
    if (!variable || variable->empty()) return true;
    const std::string value(*variable);

    // Made full here because the variable may hold a relative path, read against the current
    // working directory.
    const auto catalogue = full_path(value);
    struct stat info {};
    if (!catalogue || catalogue->size() >= kPathBytes || !regular_file(*catalogue, &info) ||
        info.st_size < 1 || static_cast<std::uint64_t>(info.st_size) > kMaxExplicitCatalogueBytes) {
        report_error("Packaged map catalogue must resolve to a bounded regular file: %s\n",
                     value.c_str());
        return false;
    }

    std::string current;
    std::optional<std::string_view> arena;
    // An empty --map counts as not given and falls back to the environment. Unlike the game
    // package, an inherited arena is stored in the snapshot as a full path.
    if (options.map && !options.map->empty())
        arena = options.map_path;
    else if (const auto inherited = environment("DRAV_RUNTIME_ARENA");
             inherited && !inherited->empty())
        arena = inherited;
    if (arena) {
        const auto full = full_path(*arena);
        if (!full || full->size() >= kPathBytes) {
            report_error("Current runtime Arena does not resolve to a regular path: %.*s\n",
                         static_cast<int>(arena->size()), arena->data());
            return false;
        }
        current = forward_slashes(*full);
    }

    // Only the exact text "1" is strict; "true" or "01" is not.
    const bool strict = environment_is("DRAV_PACKAGED_CURRENT_STRICT", "1");
    // Strict without an arena is refused; without strict, an empty current arena is fine and is
    // reported as null.
    if (strict && current.empty()) {
        report_error("Strict packaged Arena launch requires a current Arena path\n");
        return false;
    }
    // default_arena is left empty on this path, since no arena list is read.
    if (!retain(arena_snapshot.manifest_path, forward_slashes(*catalogue)) ||
        !retain(arena_snapshot.current_arena, current)) {
        report_error("Cannot retain the explicit packaged Arena launch snapshot\n");
        return false;
    }
    arena_snapshot.flags = strict ? 1 : 0;
    arena_snapshot.configured = true;
    return true;
}

}  // namespace drav_native::launch

// Answers 1 with the record filled, or 0 with it untouched. The pointers lead into the static
// snapshot, so the receiver must not free them, and they stay valid until the snapshot is written
// again.
extern "C" std::int32_t runtimeOptionsGetPackagedArenaLaunch(
    drav_native::PackagedArenaLaunchV1* record) {
    const auto& arena_snapshot = drav_native::launch::packaged_arena();
    if (record == nullptr || !arena_snapshot.configured) return 0;
    record->manifest_path = arena_snapshot.manifest_path;
    // An empty text means that no arena was fixed; null lets the receiver test for that without
    // looking into the string.
    record->current_arena =
        arena_snapshot.current_arena[0] != '\0' ? arena_snapshot.current_arena : nullptr;
    record->flags = arena_snapshot.flags;
    return 1;
}

// Also answers 0 after a refused DRAV_COMMUNITY_URL, so a caller must be ready to run without an
// address.
extern "C" std::int32_t runtimeOptionsGetPackagedCommunityLaunch(
    drav_native::PackagedCommunityLaunchV1* record) {
    const auto& community_snapshot = drav_native::launch::packaged_community();
    if (record == nullptr || !community_snapshot.configured) return 0;
    record->base_url = community_snapshot.base_url;
    record->source = community_snapshot.source;
    record->schema_version = community_snapshot.schema_version;
    return 1;
}
