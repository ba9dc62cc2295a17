/*
 * Builds and checks the record of storage paths and display names. dravServicePathsInitialize
 * takes the defaults for a folder name, renames some leaves, blanks the settings files for certain
 * runs, applies overrides and validates the result, in that order, since later steps replace what
 * earlier ones wrote. An empty slot is valid and means that no path is set. Texts live in
 * fixed-size fields, and one that does not fit makes the call fail instead of being cut short.
 */
#include "drav_native/storage/storage_paths.h"

#include "../launch/settings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

using drav_native::ApplicationStorageV1;
using drav_native::kStorageLabelBytes;
using drav_native::kStorageNameBytes;
using drav_native::kStoragePathBytes;
using drav_native::kStorageSlotCount;

constexpr std::uint32_t kStorageVersion = 1;

// The unsigned cast keeps UTF-8 bytes from 0x80 up out of the first test; as signed chars they
// would be negative and so below 0x20.
bool control_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// Length of a text that must end inside `field` bytes without control bytes, or -1.
long clean_text_length(const char* field, std::size_t capacity) {
    const std::size_t length = ::strnlen(field, capacity);
    // Reaching the capacity means that no NUL was found inside the field.
    if (length == capacity) return -1;
    for (std::size_t i = 0; i < length; ++i)
        if (control_byte(field[i])) return -1;
    return static_cast<long>(length);
}

bool valid_name(const char* field) {
    const long length = clean_text_length(field, kStorageNameBytes);
    // Refuses an empty name as well as the -1 of an unclean one.
    if (length <= 0) return false;
    const std::string_view name(field, static_cast<std::size_t>(length));
    return name.find_first_of("/\\") == std::string_view::npos;
}

// The setting's text as given; empty when unset.
std::string_view setting_text(drav_native::setting_id id) {
    return drav_native::host_settings().text(id).value_or(std::string_view());
}

// Appends the parts with a "/" between two of them unless the first already ends with one. False
// when the whole would not fit `capacity` with its NUL.
bool join(char* out, std::size_t capacity, std::string_view folder, std::string_view name) {
    const bool separator = !folder.empty() && folder.back() != '/';
    // "/home/a" and "Pictures" make 7 + 1 + 8 = 16 characters and need a capacity of at least 17.
    // An empty folder gets no slash and yields the name alone.
    const std::size_t length = folder.size() + (separator ? 1 : 0) + name.size();
    if (length >= capacity) return false;
    std::memcpy(out, folder.data(), folder.size());
    std::size_t at = folder.size();
    if (separator) out[at++] = '/';
    std::memcpy(out + at, name.data(), name.size());
    out[length] = '\0';
    return true;
}

// An XDG base: the variable when it holds an absolute path (relative values are ignored, as the
// XDG base directory rules ask), else the home folder and `fallback`. Empty when neither exists.
bool xdg_base(char (&out)[kStoragePathBytes], drav_native::setting_id variable,
              std::string_view fallback) {
    // An empty result together with true means that there is no base. False means that a base was
    // found but is too long or holds control bytes.
    out[0] = '\0';
    const std::string_view value = setting_text(variable);
    // The value is a view that need not end in a NUL, so it goes through a std::string before the
    // C function reads it.
    if (!value.empty() && value.front() == '/')
        return dravApplicationPathCopy(out, sizeof out, std::string(value).c_str()) == 1;
    const std::string_view home = setting_text(drav_native::setting_id::home);
    if (home.empty()) return true;
    char joined[kStoragePathBytes];
    if (!join(joined, sizeof joined, home, fallback)) return false;
    return dravApplicationPathCopy(out, sizeof out, joined) == 1;
}

}  // namespace

// Callers must look at both the result and the text, since true with an empty path means that no
// state folder is known.
bool drav_native::application_state_base(char (&out)[kStoragePathBytes]) {
    return xdg_base(out, drav_native::setting_id::xdg_state_home, ".local/state");
}

// Copies a path with forward slashes and without trailing ones, so "C:\data\" becomes "C:/data".
// Returns 1 on success; on failure a usable destination is left as an empty string.
extern "C" std::int32_t dravApplicationPathCopy(char* destination, std::size_t capacity,
                                                const char* source) {
    if (destination == nullptr || capacity == 0) return 0;
    destination[0] = '\0';
    if (source == nullptr) return 0;
    const std::size_t length = ::strnlen(source, capacity);
    if (length == capacity) return 0;
    // The whole source is checked before the first byte is copied, so a refused path leaves
    // nothing behind.
    for (std::size_t i = 0; i < length; ++i)
        if (control_byte(source[i])) return 0;
    std::size_t end = length;
    for (std::size_t i = 0; i < length; ++i)
        destination[i] = source[i] == '\\' ? '/' : source[i];
    // Stopping at one character keeps the root: "///" shrinks to "/", not to an empty path that
    // would read as unset.
    while (end > 1 && destination[end - 1] == '/') {
        const bool drive_root = end == 3 && destination[1] == ':' &&
                                std::isalpha(static_cast<unsigned char>(destination[0])) != 0;
        if (drive_root) break;
        --end;
    }
    destination[end] = '\0';
    return 1;
}

// Version and size must match exactly. Slots and the screenshot label may be empty, but both names
// need at least one character and no separator.
extern "C" std::int32_t dravApplicationStorageValidateV1(const ApplicationStorageV1* record) {
    if (record == nullptr) return 0;
    if (record->version != kStorageVersion || record->size != sizeof(ApplicationStorageV1))
        return 0;
    for (const auto& slot : record->slots)
        if (clean_text_length(slot, kStoragePathBytes) < 0) return 0;
    if (!valid_name(record->short_name) || !valid_name(record->long_name)) return 0;
    return clean_text_length(record->screenshot_label, kStorageLabelBytes) >= 0 ? 1 : 0;
}

extern "C" std::int32_t dravApplicationStorageDefaultsV1(ApplicationStorageV1* record,
                                                         const char* folder_name) {
    if (record == nullptr || folder_name == nullptr) return 0;
    const long folder_length = clean_text_length(folder_name, kStorageNameBytes);
    if (folder_length <= 0) return 0;
    const std::string_view folder(folder_name, static_cast<std::size_t>(folder_length));
    // The folder becomes a single path component, so anything that would climb, nest or name a
    // drive is refused.
    if (folder == "." || folder == ".." || folder.find_first_of("/\\:") != std::string_view::npos)
        return 0;

    // The zero fill ends the names and the label copied below and leaves each slot empty until a
    // rule fills it. After a later failure the record may be partly filled, so use it only when 1
    // is returned.
    std::memset(record, 0, sizeof *record);
    record->version = kStorageVersion;
    record->size = sizeof(ApplicationStorageV1);
    std::memcpy(record->short_name, folder.data(), folder.size());
    std::memcpy(record->long_name, folder.data(), folder.size());
    const std::string label = "Pictures / " + std::string(folder) + " / Screenshots";
    std::memcpy(record->screenshot_label, label.data(), label.size());

    // The harness run reads and writes no files of the player.
    if (drav_native::host_settings().text_is(drav_native::setting_id::candidate, "1"))
        return dravApplicationStorageValidateV1(record);

    char roaming[kStoragePathBytes];
    char local[kStoragePathBytes];
    char pictures[kStoragePathBytes] = "";
    char videos[kStoragePathBytes] = "";
    if (!xdg_base(roaming, drav_native::setting_id::xdg_config_home, ".config")) return 0;
    if (!xdg_base(local, drav_native::setting_id::xdg_state_home, ".local/state")) return 0;
    // Pictures and videos depend on the home folder alone. Without it both bases stay empty, and
    // so do their slots.
    if (const std::string_view home = setting_text(drav_native::setting_id::home); !home.empty()) {
        if (!join(pictures, sizeof pictures, home, "Pictures")) return 0;
        if (!join(videos, sizeof videos, home, "Videos")) return 0;
    }

    struct SlotRule {
        const char* base;
        const char* leaf;
    };
    // Row n fills slot n, so the rows must stay in the order of the slot numbers.
    const SlotRule rules[kStorageSlotCount] = {
        {roaming, "settings.ini"}, {roaming, "player-settings.ini"},
        {local, "Artifacts"},      {local, "Recovery"},
        {local, "Content"},        {pictures, "Screenshots"},
        {videos, "Recordings"},
    };
    for (std::uint32_t slot = 0; slot < kStorageSlotCount; ++slot) {
        const std::string_view base = rules[slot].base;
        // Skipping keeps the slot unset; joining would produce a path relative to the working
        // directory.
        if (base.empty()) continue;
        char folder_path[kStoragePathBytes];
        // With "/home/a/.config" and "Dravmark" the first slot becomes
        // "/home/a/.config/Dravmark/settings.ini".
        if (!join(folder_path, sizeof folder_path, base, folder)) return 0;
        if (!join(record->slots[slot], kStoragePathBytes, folder_path, rules[slot].leaf)) return 0;
    }
    return dravApplicationStorageValidateV1(record);
}

// Unlike join, an empty folder succeeds with an empty result, so a path below an unset slot is
// itself unset.
extern "C" std::int32_t dravApplicationPathJoin(char* destination, std::size_t capacity,
                                                const char* folder, const char* name) {
    if (destination == nullptr || capacity == 0) return 0;
    destination[0] = '\0';
    if (folder == nullptr || name == nullptr) return 0;
    if (folder[0] == '\0') return 1;
    return join(destination, capacity, folder, name) ? 1 : 0;
}

namespace {

// Replaces the last component of a non-empty slot with `leaf`.
bool rename_leaf(char (&slot)[kStoragePathBytes], const char* leaf) {
    if (slot[0] == '\0') return true;
    // The copy is needed twice over: it drops trailing slashes so that the last one precedes the
    // leaf, and dravApplicationPathJoin clears its destination before it reads the folder, which
    // therefore must not be the slot itself.
    char normalized[kStoragePathBytes];
    if (dravApplicationPathCopy(normalized, sizeof normalized, slot) != 1) return false;
    char* last = std::strrchr(normalized, '/');
    if (last == nullptr) return false;
    // Cuts after the slash: "/s/Dravmark/Artifacts" becomes "/s/Dravmark/", to which the new leaf
    // is added.
    last[1] = '\0';
    return dravApplicationPathJoin(slot, sizeof slot, normalized, leaf) == 1;
}

}  // namespace

extern "C" std::int32_t dravServicePathsInitialize(ApplicationStorageV1* record) {
    if (dravApplicationStorageDefaultsV1(record, "Dravmark") != 1) return 0;
    using drav_native::StorageSlot;
    const std::pair<StorageSlot, const char*> store_leaves[] = {
        {drav_native::kStorageArtifacts, "ForgeCache"},
        {drav_native::kStorageRecovery, "ForgeRecovery"},
        {drav_native::kStorageContent, "MapLibrary"},
    };
    // Unset slots pass through unchanged, so a run whose defaults hold no paths gains none here.
    for (const auto& [slot, leaf] : store_leaves)
        if (!rename_leaf(record->slots[slot], leaf)) return 0;

    // Both fields still hold the folder name. Without clearing, "DRAV" written over "Dravmark"
    // would read "DRAVmark".
    std::memset(record->short_name, 0, sizeof record->short_name);
    std::memset(record->long_name, 0, sizeof record->long_name);
    std::memcpy(record->short_name, "DRAV", 4);
    std::memcpy(record->long_name, "Dravmark", 8);

    // Harness, headless and tooling runs neither read nor write the player's settings.
    const drav_native::launch_settings& settings = drav_native::host_settings();
    const std::string_view mode = setting_text(drav_native::setting_id::runtime_mode);
    // Only the two settings files are blanked; the other slots keep their paths.
    if (settings.on(drav_native::setting_id::candidate) ||
        settings.on(drav_native::setting_id::headless) || mode == "forge" || mode == "editor" ||
        mode == "playtest") {
        record->slots[drav_native::kStorageSettingsFile][0] = '\0';
        record->slots[drav_native::kStoragePlayerSettingsFile][0] = '\0';
    }

    // Overrides win over the rules above, so that a harness run can still be given a file.
    using drav_native::setting_id;
    const std::pair<setting_id, StorageSlot> overrides[] = {
        {setting_id::settings_path, drav_native::kStorageSettingsFile},
        {setting_id::player_settings_path, drav_native::kStoragePlayerSettingsFile},
        {setting_id::forge_staging_root, drav_native::kStorageArtifacts},
        {setting_id::forge_recovery_root, drav_native::kStorageRecovery},
        {setting_id::map_library, drav_native::kStorageContent},
        {setting_id::recording_root, drav_native::kStorageRecordings},
    };
    for (const auto& [variable, slot] : overrides) {
        const char* value = settings.c_text(variable);
        // An unset or empty override leaves the path chosen above in place.
        if (value == nullptr || value[0] == '\0') continue;
        // Overrides get the same slash and control byte rules as other paths, and one bad value
        // fails the whole call.
        if (dravApplicationPathCopy(record->slots[slot], kStoragePathBytes, value) != 1) return 0;
    }
    // The record has changed since the defaults were validated, so it is checked again as a whole.
    return dravApplicationStorageValidateV1(record);
}
