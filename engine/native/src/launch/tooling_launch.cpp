// The tooling launch: the asset preview's files, the renderer-owned visual fixtures of the
// playtest harness, and the snapshot that the launch plan and the content bindings read.

#include "../common/posix_file.h"
#include "drav_native/launch/runtime_options.h"
#include "launch_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace drav_native::launch {

namespace {

// 512 MiB for a model and, on the next line, 16 MiB for a manifest. Both bounds are inclusive: a
// file of exactly this size passes.
constexpr std::uint64_t kMaxGlbBytes = 536870912;
constexpr std::uint64_t kMaxManifestBytes = 16777216;
// Written as read_u32 assembles it, lowest byte first: 'g' is 0x67 and comes first in the file, so
// it ends up in the low byte.
constexpr std::uint32_t kGlbMagic = 0x46546C67;      // "glTF"
constexpr std::uint32_t kGlbJsonChunk = 0x4E4F534A;  // "JSON"
// Counts the working directory itself, so the search covers that directory and at most seven of
// its parents.
constexpr int kUpwardSearches = 8;

// configure_tooling replaces this as a whole and reset_snapshots zeroes it. Text pointers handed
// out by runtimeOptionsGetToolingLaunch come from here, so they follow its contents and need no
// freeing.
ToolingSnapshot tooling_snapshot;

// Each value is a separate bit because they are combined in the snapshot's flags. kHangarCoreTeamA
// is a modifier: it is set only together with kHangarCore, and team B is that bit left clear.
enum ToolingFlag : std::uint32_t {
    kWatchGiven = 0x1,
    kSelectionGiven = 0x2,
    kThrusterOrbit = 0x4,
    kHangarCassette = 0x8,
    kDeckGroove = 0x10,
    kCloseTerrain = 0x20,
    kBarrierFamily = 0x40,
    kTowerScreen = 0x80,
    kHangarCore = 0x100,
    kHangarCoreTeamA = 0x200,
    kHabDoorway = 0x400,
    kRedClear = 0x800,
    kHabGridLighting = 0x1000,
    kArenaMotion = 0x2000,
};

struct Fixture {
    const char* variable;
    std::uint32_t flag;
};
// These switch on with the value "1" and count towards the limit of one fixture. The terrain and
// explosion variables are tested for presence instead, so configure_tooling handles them apart.
constexpr Fixture kFixtures[] = {
    {"DRAV_HANGAR_CASSETTE_VISUAL_FIXTURE", kHangarCassette},
    {"DRAV_DECK_GROOVE_VISUAL_FIXTURE", kDeckGroove},
    {"DRAV_BARRIER_FAMILY_VISUAL_FIXTURE", kBarrierFamily},
    {"DRAV_TOWER_SCREEN_VISUAL_FIXTURE", kTowerScreen},
    {"DRAV_HANGAR_CORE_VISUAL_FIXTURE", kHangarCore},
    {"DRAV_HAB_DOORWAY_VISUAL_FIXTURE", kHabDoorway},
    {"DRAV_HAB_GRID_LIGHTING_VISUAL_FIXTURE", kHabGridLighting},
    {"DRAV_ARENA_MOTION_FIXTURE", kArenaMotion},
};

// Full path of an existing regular file of 1 to `bound` bytes.
std::optional<std::string> bounded_file(std::string_view text, std::uint64_t bound) {
    const auto full = full_path(text);
    // The length and bytes are checked on the resolved path as well as on the text, since
    // resolving can make it longer. Staying below kPathBytes is what lets resolveArtifactPath copy
    // the result with its terminator.
    if (!full || full->size() >= kPathBytes || has_control_byte(*full)) return std::nullopt;
    struct stat info {};
    // Sizes below 1 are rejected before the cast, so a negative size cannot turn into a huge
    // unsigned one.
    if (::stat(full->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 1 ||
        static_cast<std::uint64_t>(info.st_size) > bound)
        return std::nullopt;
    return full;
}

// Absolute texts are not searched for upward: "/" first on this platform, and the drive and
// UNC forms of the tools' other platform.
bool absolute_text(std::string_view text) {
    if (text.starts_with('/') || text.starts_with("\\\\")) return true;
    // "C:/a" and "C:\a" match, while "C:a" does not and is treated as relative. The cast is needed
    // because isalpha is undefined for negative char values.
    return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) &&
           text[1] == ':' && (text[2] == '/' || text[2] == '\\');
}

// Tries the text as given, then joined to the working directory and its parents, and returns the
// first file that fits the bound. From /a/b with "x.glb" it tries /a/b/x.glb, then /a/x.glb, and
// stops there. A file that is empty or too large counts as not found, so the search moves on past
// it.
std::optional<std::string> resolve(std::string_view text, std::string_view suffix,
                                   std::uint64_t bound) {
    if (text.empty() || text.size() >= kPathBytes || has_control_byte(text) ||
        !ends_with_ignoring_case(text, suffix))
        return std::nullopt;
    if (auto found = bounded_file(text, bound)) return found;
    if (absolute_text(text)) return std::nullopt;
    char directory_text[kPathBytes];
    if (::getcwd(directory_text, sizeof directory_text) == nullptr) return std::nullopt;
    std::string directory = directory_text;
    for (int attempt = 0; attempt < kUpwardSearches; ++attempt) {
        const std::string joined = directory + "/" + std::string(text);
        if (joined.size() >= kPathBytes) return std::nullopt;
        if (auto found = bounded_file(joined, bound)) return found;
        const std::size_t last = directory.find_last_of("/\\");
        // Never up to the root itself.
        if (last == std::string::npos || last == 0 ||
            (last == 2 && directory[1] == ':' &&
             std::isalpha(static_cast<unsigned char>(directory[0]))))
            break;
        // Drops the last component along with its separator, so the next join adds exactly one
        // "/".
        directory.resize(last);
    }
    return std::nullopt;
}

// Assembles the value lowest byte first whatever the host's byte order. The casts come before the
// shifts because a byte of 0x80 or more, promoted to int, would not fit once shifted by 24.
std::uint32_t read_u32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Checks the 12-byte file header and the 8-byte header of the first chunk, 20 bytes in all. The
// JSON and the chunks after it are not parsed, so a pass says nothing about the model's content.
bool valid_glb(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the regular-file
    // test below then rejects it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    unsigned char header[20];
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 20 &&
                    static_cast<std::uint64_t>(info.st_size) <= kMaxGlbBytes &&
                    posix_file::read_full(fd, header, sizeof header) ==
                        static_cast<std::int64_t>(sizeof header);
    ::close(fd);
    if (!ok) return false;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // The declared length must equal the real one, so truncated or padded files fail. In a
    // 1000-byte file the JSON chunk may claim at most 980 bytes; the earlier minimum of 20 keeps
    // that subtraction from wrapping.
    return read_u32(header) == kGlbMagic && read_u32(header + 4) == 2 &&
           read_u32(header + 8) == size && read_u32(header + 12) <= size - 20 &&
           read_u32(header + 16) == kGlbJsonChunk;
}

// Returns false so that a caller can report and fail in one return statement. The message goes
// through "%s", so a percent sign in it is not read as a format.
bool refuse(const char* message) {
    report_error("%s", message);
    return false;
}

// "1", "team-a", "green": team A; "2", "team-b", "red" and "": team B.
std::optional<bool> hangar_core_owner_is_team_a(std::string_view owner) {
    if (owner == "1" || owner == "team-a" || owner == "green") return true;
    if (owner == "2" || owner == "team-b" || owner == "red" || owner.empty()) return false;
    // Unknown text stays distinct from team B so that configure_tooling can refuse it. The
    // comparison is case-sensitive: "Green" ends here.
    return std::nullopt;
}

const char* text_or_null(const char* text) {
    return text[0] != '\0' ? text : nullptr;
}

}  // namespace

ToolingSnapshot& tooling() {
    return tooling_snapshot;
}

void reset_snapshots() {
    // Zeroing by bytes requires all three snapshot types to stay plain data; a std::string member,
    // for example, would be corrupted.
    std::memset(&tooling_snapshot, 0, sizeof tooling_snapshot);
    std::memset(&packaged_arena(), 0, sizeof(PackagedArenaSnapshot));
    std::memset(&packaged_community(), 0, sizeof(PackagedCommunitySnapshot));
}

// Checks the preview's options and files and fills `staged` with resolved paths for
// configure_tooling. On failure `staged` may already hold a manifest or watch path, so use it only
// after a true result.
bool stage_asset_preview(const ParsedOptions& o, StagedAsset& staged) {
    // These views are tested before the asset itself, so the message names the missing manifest
    // even when --asset is absent too.
    if (!o.asset_manifest) {
        if (o.asset_view == "cockpit")
            return refuse(
                "cockpit preview requires --asset-manifest with a compiled cockpit cell\n");
        if (o.asset_view == "beauty-opposite" || o.asset_view == "side-opposite" ||
            o.asset_view == "concept-primary" || o.asset_view == "concept-opposite")
            return refuse(
                "assembly comparison preview requires --asset-manifest with a compiled "
                "assembly\n");
    }
    if (!o.asset) return refuse("--mode asset-preview requires --asset PATH.glb\n");
    if (o.map || o.connect_host || o.selection || o.camera)
        return refuse(
            "asset-preview is isolated and does not accept map, selection, camera, or network "
            "options\n");
    const auto asset = resolve(*o.asset, ".glb", kMaxGlbBytes);
    if (!asset || !valid_glb(*asset))
        return refuse("--asset must resolve to a bounded GLB 2.0 binary\n");
    if (o.asset_manifest) {
        // The manifest is checked for suffix, file type and size only; its JSON is not read here.
        const auto manifest = resolve(*o.asset_manifest, ".json", kMaxManifestBytes);
        if (!manifest) return refuse("--asset-manifest must resolve to a bounded JSON file\n");
        staged.manifest = *manifest;
    }
    if (o.watch) {
        const auto watch = resolve(*o.watch, ".glb", kMaxGlbBytes);
        if (!watch || !valid_glb(*watch))
            return refuse(
                "--watch must resolve to a bounded GLB 2.0 binary in asset-preview mode\n");
        staged.watch = *watch;
    }
    // The file may have changed since it was first checked.
    if (!valid_glb(*asset)) return refuse("Failed to stage the asset-preview GLB safely\n");
    staged.asset = *asset;
    return true;
}

// Checks the fixture variables against the options, then builds and installs the snapshot. In
// asset-preview mode stage_asset_preview must have succeeded first, because the paths are taken
// from `staged`.
bool configure_tooling(const ParsedOptions& o, const StagedAsset& staged) {
    const bool candidate = environment_is("TESSERAN_CANDIDATE", "1");
    std::uint32_t fixture_flags = 0;
    // Counted separately from the flags, which also carry bits that are not fixtures. The red
    // clear is one: alone it neither counts here nor makes a playtest a tooling launch.
    int fixtures_on = 0;
    for (const Fixture& fixture : kFixtures) {
        if (!environment_is(fixture.variable, "1")) continue;
        fixture_flags |= fixture.flag;
        ++fixtures_on;
    }
    if (candidate && environment_is("TESSERAN_DIAGNOSTIC_RED_CLEAR", "1"))
        fixture_flags |= kRedClear;

    if (const auto owner = environment("DRAV_HANGAR_CORE_VISUAL_OWNER")) {
        const auto team_a = hangar_core_owner_is_team_a(*owner);
        // Setting the owner without the hangar-core fixture is refused, even when its text is a
        // known team.
        if (!team_a || (fixture_flags & kHangarCore) == 0)
            return refuse(
                "DRAV_HANGAR_CORE_VISUAL_OWNER requires the hangar-core fixture and "
                "team-a/green/1 or team-b/red/2\n");
        if (*team_a) fixture_flags |= kHangarCoreTeamA;
    }
    // A terrain visual scenario of any name runs on the production camera; the product names
    // the scenarios and refuses the others.
    const bool close_terrain = environment_present("DRAV_TERRAIN_VISUAL_SCENARIO");
    if (close_terrain) fixture_flags |= kCloseTerrain;
    // Explosion has no flag bit; it acts through the checks below and by making a playtest a
    // tooling launch.
    const bool explosion = environment_present("DRAV_EXPLOSION_VISUAL_FIXTURE");

    const bool any_fixture = fixtures_on > 0 || close_terrain || explosion;
    if (any_fixture) {
        // This runs before the mode is chosen, so a fixture variable left in the environment also
        // stops an editor or asset-preview launch.
        if (o.mode != "playtest" || !candidate)
            return refuse("Renderer-owned visual fixtures require an Tesseran playtest\n");
        if (fixtures_on + (explosion ? 1 : 0) > 1)
            return refuse("Only one renderer-owned camera fixture may run at a time\n");
        if ((fixture_flags & kArenaMotion) != 0 && (o.camera || o.selection || o.watch))
            return refuse("Arena motion owns its fixed camera and map snapshot\n");
        if (close_terrain && (o.camera || fixtures_on > 0 || explosion))
            return refuse(
                "Close-terrain production camera acceptance cannot use a tooling camera\n");
    }

    // Built aside and kept only whole.
    ToolingSnapshot t{};
    // One-based, leaving 0 to mean that no camera was named. A fixture playtest without --camera
    // keeps that 0, while the editor replaces it with 2.
    const std::uint32_t camera =
        o.camera ? static_cast<std::uint32_t>(word_index(kCameras, *o.camera) + 1) : 0;
    if (o.mode == "editor") {
        t.mode = kToolingEditor;
        t.camera = o.camera ? camera : 2;  // orbit
    } else if (o.mode == "playtest" && (o.camera || any_fixture)) {
        t.mode = kToolingPlaytest;
        t.camera = camera;
    } else if (o.mode == "asset-preview") {
        t.mode = kToolingAssetPreview;
    } else {
        // Success without a tooling launch, for instance a playtest with neither camera nor
        // fixture. The installed snapshot is left as it was, not cleared.
        return true;
    }

    if (t.mode == kToolingAssetPreview) {
        // The view is one-based, while team and control below are plain zero-based indices.
        t.view = static_cast<std::uint32_t>(word_index(kAssetViews, o.asset_view) + 1);
        t.team = static_cast<std::uint32_t>(word_index(kAssetTeams, o.asset_team));
        t.control = static_cast<std::uint32_t>(word_index(kAssetControls, o.asset_control));
        // The highest applicable protocol wins. View 10 gives 3 even without a pitch; view 9
        // without a pitch gives 2 if a control was given, otherwise 1.
        t.protocol = o.cannon_pitch_given || t.view >= 10 ? 3 : o.asset_control_given ? 2 : 1;
        // The option reader accepted the text already.
        t.cannon_pitch_degrees = parse_float_text<float>(o.cannon_pitch).value_or(0.0F);
        if (candidate && environment_is("DRAV_THRUSTER_ORBIT_ACCEPTANCE", "1"))
            fixture_flags |= kThrusterOrbit;
    }
    // The given bits record that an option was present, which its text cannot show when empty: the
    // C record then holds a null pointer.
    t.flags = fixture_flags | (o.watch ? kWatchGiven : 0U) | (o.selection ? kSelectionGiven : 0U);

    const bool asset_preview = t.mode == kToolingAssetPreview;
    // A preview uses the resolved path from staging; the other modes keep the option's text as
    // typed, without checking here that the file exists.
    const std::string watch = asset_preview ? staged.watch : std::string(o.watch.value_or(""));
    if (!retain(t.session, o.session.value_or("")) || !retain(t.watch_path, watch) ||
        !retain(t.selection_path, o.selection.value_or("")) ||
        (asset_preview &&
         (!retain(t.asset_path, staged.asset) || !retain(t.asset_manifest_path, staged.manifest))))
        return refuse("Rendered tooling launch snapshot exceeds its bounded capacity\n");
    tooling_snapshot = t;
    return true;
}

// Call after configure_tooling has installed a preview: paths and protocol come from the snapshot,
// the words from the options. Protocol 2 adds the control to the line and protocol 3 the pitch,
// printed as its option text rather than the parsed number.
void print_asset_preview_line(const ParsedOptions& o) {
    const ToolingSnapshot& t = tooling_snapshot;
    const auto none = [](const char* text) { return text[0] != '\0' ? text : "none"; };
    const std::string view(o.asset_view);
    const std::string team(o.asset_team);
    const std::string control(o.asset_control);
    const std::string pitch(o.cannon_pitch);
    if (t.protocol == 3)
        std::printf(
            "[asset-preview] protocol=3 asset=%s view=%s team=%s control=%s cannonPitch=%s "
            "manifest=%s watch=%s session=%s\n",
            t.asset_path, view.c_str(), team.c_str(), control.c_str(), pitch.c_str(),
            none(t.asset_manifest_path), none(t.watch_path), none(t.session));
    else if (t.protocol == 2)
        std::printf(
            "[asset-preview] protocol=2 asset=%s view=%s team=%s control=%s manifest=%s watch=%s "
            "session=%s\n",
            t.asset_path, view.c_str(), team.c_str(), control.c_str(), none(t.asset_manifest_path),
            none(t.watch_path), none(t.session));
    else
        std::printf(
            "[asset-preview] protocol=1 asset=%s view=%s team=%s manifest=%s watch=%s "
            "session=%s\n",
            t.asset_path, view.c_str(), team.c_str(), none(t.asset_manifest_path),
            none(t.watch_path), none(t.session));
}

}  // namespace drav_native::launch

using namespace drav_native::launch;

// Returns 1 with the record filled, or 0 with it untouched. The texts are borrowed from the
// snapshot and absent ones are null. The record is filled by position, so its field order must
// match the list below.
extern "C" std::int32_t runtimeOptionsGetToolingLaunch(drav_native::ToolingLaunchV1* record) {
    const ToolingSnapshot& t = tooling();
    if (record == nullptr || t.mode == drav_native::kToolingNone) return 0;
    *record = {t.mode,
               t.camera,
               t.flags,
               text_or_null(t.session),
               text_or_null(t.watch_path),
               text_or_null(t.selection_path),
               text_or_null(t.asset_path),
               text_or_null(t.asset_manifest_path),
               t.view,
               t.team,
               t.control,
               t.protocol,
               t.cannon_pitch_degrees};
    return 1;
}

// `out` must have room for kPathBytes, since no capacity is passed. It is emptied before the other
// arguments are checked, so a failed call leaves an empty string. A bound of 0 finds nothing,
// because files need at least one byte.
extern "C" std::int32_t resolveArtifactPath(const char* text, const char* suffix,
                                            std::uint64_t bound, char* out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    if (text == nullptr || suffix == nullptr) return 0;
    const auto found = resolve(text, suffix, bound);
    if (!found) return 0;
    std::memcpy(out, found->c_str(), found->size() + 1);
    return 1;
}

extern "C" std::int32_t validateGlbContainer(const char* path) {
    return path != nullptr && valid_glb(path) ? 1 : 0;
}

// Uses the same one-based numbering as the snapshot's camera; a null name gives 0.
extern "C" std::uint32_t toolingCameraFromString(const char* name) {
    if (name == nullptr) return 0;
    return static_cast<std::uint32_t>(word_index(kCameras, name) + 1);
}

// A null text clears the field and counts as success. Text that does not fit is refused rather
// than cut, leaving the field unchanged: a capacity of 8 takes at most 7 characters plus the
// terminator.
extern "C" std::int32_t retainToolingText(char* field, std::size_t capacity, const char* text) {
    if (field == nullptr || capacity == 0) return 0;
    if (text == nullptr) {
        field[0] = '\0';
        return 1;
    }
    const std::size_t length = std::strlen(text);
    if (length >= capacity) return 0;
    std::memcpy(field, text, length + 1);
    return 1;
}

extern "C" std::int32_t environmentFlagEnabled(const char* name) {
    return name != nullptr && environment_is(name, "1") ? 1 : 0;
}
