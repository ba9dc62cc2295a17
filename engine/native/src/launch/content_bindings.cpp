/*
 * Serves content requests from outside callers by turning a number, kind or locator into a file
 * path, using paths copied into one ContentBindings. dravContentBindingsInitialize has to fill
 * that object before requests can find anything, and dravContentBindingsTable then publishes the
 * request functions with the same object as their context. Numbered reads pick a slot directly,
 * while resource reads and grants pass through resolve and checked_path before a file is read or a
 * grant is made. Preview asset locators take a separate route that gives back a path as text.
 * Throughout, an empty slot means that nothing is bound, and the request functions read the slots
 * without changing them.
 */
#include "drav_native/launch/content_bindings.h"

#include "../common/posix_file.h"
#include "drav_native/documents/documents.h"
#include "drav_native/storage/file_read_grant.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace {

using drav_native::ContentBindings;
using drav_native::ContentBindingSources;
using drav_native::kBindingTextBytes;
namespace posix_file = drav_native::posix_file;
using posix_file::Descriptor;

// These functions are handed out as pointers in the table, so a signature that drifts from the ABI
// type stops the build here.
static_assert(std::is_same_v<decltype(&dravContentReadV1), drav_entry_abi::HostReadContentFnV1>);
static_assert(
    std::is_same_v<decltype(&dravContentReadResourceV1), drav_entry_abi::HostReadResourceFnV1>);
static_assert(std::is_same_v<decltype(&grantResource), drav_entry_abi::HostGrantResourceFnV1>);
static_assert(
    std::is_same_v<decltype(&dravContentResolveAssetV1), drav_native::ContentResolveAssetFnV1>);

// Codes of the read and grant functions. The initializer and dravContentResolveAssetV1 use their
// own conventions, where 1 is success.
constexpr std::int32_t kBindingOk = 0;
constexpr std::int32_t kBindingNotAvailable = 1;
constexpr std::int32_t kBindingTooSmall = 2;
constexpr std::int32_t kInputOutput = 3;
constexpr std::int32_t kBindingInvalid = 4;

// One byte less than a slot, which leaves room for the terminating NUL.
constexpr std::size_t kBindingMaxPathBytes = kBindingTextBytes - 1;
constexpr std::size_t kMaxLocatorBytes = 4096;
// Counts the LF as well, so a complete line carries at most 254 bytes of text.
constexpr std::size_t kMaxPilotLineBytes = 255;
// Bounds the whole record, including its first line, the flags and the line feeds.
constexpr std::size_t kMaxArenaLaunchBytes = 8255;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be negative,
// compare below 0x20 and be taken for a control byte.
bool binding_control_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

bool binding_has_control_byte(std::string_view text) {
    for (const char c : text)
        if (binding_control_byte(c)) return true;
    return false;
}

// Gives one spelling for comparing and recording paths: "C:\game\a" becomes "C:/game/a". The text
// passed in is left as it was.
std::string forward_slashes(std::string_view text) {
    std::string copy(text);
    for (char& c : copy)
        if (c == '\\') c = '/';
    return copy;
}

// A null context stays null, so callers test the result before using it.
ContentBindings* bindings_of(void* context) {
    return static_cast<ContentBindings*>(context);
}

// Two parts with a "/" between them unless the first already ends with one.
std::string join_binding_path(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    // An empty folder adds no separator; otherwise a bare name would turn into a path at the root.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') joined += '/';
    joined += name;
    return joined;
}

// std::isalnum is undefined for negative values other than EOF, hence the cast. Neither "/" nor
// "\" passes, so a name made of these bytes stays within one folder.
bool safe_segment_byte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

// Segments split at "/": each non-empty, not "." or "..", of letters, digits, "-", "." and "_".
bool safe_segments(std::string_view path) {
    // Each round takes one segment and drops it with its slash. "models/a.glb" gives "models",
    // then "a.glb", where no slash is left and the answer is true. An empty path, a leading or
    // trailing slash and "//" all produce an empty segment and are refused.
    while (true) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (const char c : segment)
            if (!safe_segment_byte(c)) return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

// The segment check covers the whole locator, so "models/../a.glb" fails despite its prefix and
// suffix. Suffixes are compared with case: "models/a.GLB" is refused.
bool model_locator(std::string_view locator) {
    if (!locator.starts_with("models/") || !safe_segments(locator)) return false;
    return (locator.size() > 4 && locator.ends_with(".glb")) ||
           (locator.size() > 5 && locator.ends_with(".dvmt"));
}

// Same rules as model_locator, with its own folder and suffixes, so a sound kind cannot reach a
// model or the reverse.
bool sound_locator(std::string_view locator) {
    if (!locator.starts_with("sounds/") || !safe_segments(locator)) return false;
    return locator.size() > 4 && (locator.ends_with(".wav") || locator.ends_with(".mp3"));
}

// Accepts "/x" and "C:/x" but not "C:\x". Locators arrive here only after resolve has refused
// backslashes.
bool absolute_locator(std::string_view path) {
    if (path.starts_with('/')) return true;
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
           path[1] == ':' && path[2] == '/';
}

// A path answers with the file; a code answers without one.
using Resolution = std::variant<std::string, std::int32_t>;

// Unbound is answered as not available, which lets a caller tell it from a malformed request.
Resolution bound_slot(const char* slot) {
    if (slot[0] == '\0') return kBindingNotAvailable;
    return std::string(slot);
}

// Joins without checking the locator, so callers pass a fixed name or one that model_locator or
// sound_locator has accepted. A missing root is invalid here, not "not available".
Resolution under_root(const ContentBindings& b, std::string_view locator) {
    if (b.asset_root[0] == '\0') return kBindingInvalid;
    return join_binding_path(b.asset_root, locator);
}

// Kind 12 with a locator: the runtime arena itself, or a file of the packaged catalogue's Maps
// folder, named as the catalogue names its arenas.
Resolution packaged_arena_file(const ContentBindings& b, std::string_view locator) {
    if (!absolute_locator(locator)) return kBindingInvalid;
    // The locator has no backslashes by now, so the bound path must be normalised before the two
    // can match. The answer is the locator's own spelling.
    if (b.runtime_arena[0] != '\0' && forward_slashes(b.runtime_arena) == locator)
        return std::string(locator);
    if (b.packaged_catalogue[0] == '\0') return kBindingInvalid;
    const std::string catalogue = forward_slashes(b.packaged_catalogue);
    const std::size_t last = catalogue.rfind('/');
    // The catalogue needs a folder other than the root: both "c.json" and "/c.json" are refused.
    if (last == std::string::npos || last == 0) return kBindingInvalid;
    // A catalogue at "/game/c.json" gives "/game/Maps/". The final slash keeps a folder such as
    // "/game/MapsOld" from matching the prefix.
    const std::string maps = catalogue.substr(0, last) + "/Maps/";
    if (!locator.starts_with(maps)) return kBindingInvalid;
    const std::string_view name = locator.substr(maps.size());
    constexpr std::string_view kSuffix = ".runtime-arena.json";
    // Something must stand before the suffix, and it must start with a letter or digit, so a name
    // beginning with a dot is refused.
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix) ||
        std::isalnum(static_cast<unsigned char>(name.front())) == 0)
        return kBindingInvalid;
    // A slash is not an accepted byte, so the file lies directly in Maps and not in a folder below
    // it.
    for (const char c : name)
        if (!safe_segment_byte(c)) return kBindingInvalid;
    return std::string(locator);
}

// Kind 8 with a name: a sibling of the authored arena.
Resolution authored_arena_sibling(const ContentBindings& b, std::string_view name) {
    // The suffix has 11 bytes, so the minimum of 12 below asks for at least one character in front
    // of it.
    constexpr std::string_view kSuffix = ".arena.json";
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name == "." ||
        name == ".." || name.size() < 12 || !name.ends_with(kSuffix))
        return kBindingInvalid;
    // Only the folder of the bound arena is used: with "/a/b/one.arena.json" bound,
    // "two.arena.json" gives "/a/b/two.arena.json". A bound path without a folder is refused.
    const std::string_view arena = b.authored_arena;
    const std::size_t last = arena.find_last_of("/\\");
    if (arena.empty() || last == std::string_view::npos) return kBindingInvalid;
    return join_binding_path(arena.substr(0, last), name);
}

// Maps a kind, with or without a locator, to a path, without opening or looking for the file. A
// locator that breaks the rules of its kind is invalid; an unbound slot or an unknown kind is not
// available.
Resolution resolve(const ContentBindings& b, std::uint32_t kind, const char* locator_bytes,
                   std::uint32_t locator_length) {
    // Pointer and length must agree: null with 0, or non-null with a non-zero length. The length
    // alone ends the locator, which needs no NUL.
    if ((locator_bytes == nullptr) != (locator_length == 0)) return kBindingInvalid;
    const bool has_locator = locator_bytes != nullptr;
    const std::string_view locator =
        has_locator ? std::string_view(locator_bytes, locator_length) : std::string_view();
    // Common checks for kinds that take a locator. Refusing backslashes here lets the later checks
    // split at "/" alone, and the control byte check also refuses an embedded NUL.
    const auto requires_locator = [&] {
        return has_locator && locator.size() <= kMaxLocatorBytes &&
               !binding_has_control_byte(locator) && locator.find('\\') == std::string_view::npos;
    };

    switch (kind) {
        case 1:
        case 2:  // slots 11 and 12: never bound by this launch
            if (has_locator) return kBindingInvalid;
            // Kind 1 reads reserved[0] and kind 2 reads reserved[1].
            return bound_slot(b.reserved[kind - 1]);
        case 3:
        case 4:  // resolved inside slots 11 and 13: never bound by this launch
            return kBindingInvalid;
        case 5:
        case 7:
        case 9:
        case 10:
        case 17:
        case 19: {
            // Tested before the slot, so a stray locator is invalid even when nothing is bound.
            if (has_locator) return kBindingInvalid;
            // The one kind of this group that lies under asset_root instead of having its own
            // slot; without a root it answers invalid, where the others answer not available.
            if (kind == 17) return under_root(b, "catalogues/drav-runtime-models-v1.json");
            const char* slot = kind == 5    ? b.ship_blueprint
                               : kind == 7  ? b.hangar_structure
                               : kind == 9  ? b.module_pack
                               : kind == 10 ? b.forge_catalogue
                                            : b.tooling_asset;
            return bound_slot(slot);
        }
        case 8:
            if (!has_locator) return bound_slot(b.authored_arena);
            if (!requires_locator()) return kBindingInvalid;
            return authored_arena_sibling(b, locator);
        case 11:
        case 18:
            // These kinds have no default file, so a missing locator is refused too.
            if (!requires_locator() || !model_locator(locator)) return kBindingInvalid;
            return under_root(b, locator);
        case 20:
            if (!requires_locator() || !sound_locator(locator)) return kBindingInvalid;
            return under_root(b, locator);
        case 12:
            if (!has_locator) return bound_slot(b.runtime_arena);
            if (!requires_locator()) return kBindingInvalid;
            return packaged_arena_file(b, locator);
        case 13:
        case 14:
        case 15:
        case 16: {
            // Unlike the single-slot kinds above, these answer a locator with not available
            // instead of invalid.
            if (has_locator) return kBindingNotAvailable;
            const char* slot = kind == 13   ? b.packaged_catalogue
                               : kind == 14 ? b.tooling_watch
                               : kind == 15 ? b.tooling_selection
                                            : b.tooling_asset_manifest;
            return bound_slot(slot);
        }
        default:  // 0, 6, 21 and above
            return kBindingNotAvailable;
    }
}

// The resolved path, or the code to answer.
std::variant<std::string, std::int32_t> checked_path(const Resolution& resolution) {
    if (const auto* code = std::get_if<std::int32_t>(&resolution)) return *code;
    const std::string& path = std::get<std::string>(resolution);
    // A slot's own text always fits; a joined path or a long locator may not. It is refused whole,
    // as a shortened path could name another file.
    if (path.size() > kBindingMaxPathBytes) return kBindingTooSmall;
    return path;
}

// Non-blocking, so that a FIFO in a file's place is refused instead of waited on; only a
// regular file is accepted.
int open_regular(const char* path, bool& regular) {
    // The caller owns the descriptor even when `regular` comes back false, and has to close it;
    // both callers wrap it in a Descriptor at once.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    regular = false;
    if (fd < 0) return fd;
    struct stat info {};
    // Asks the open descriptor and not the path, so the answer holds for the file that will be
    // read even if the path is replaced meanwhile.
    regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    return fd;
}

// Gives the first line of the file only. A file that cannot be opened is not available, while one
// that opens but is not regular is an input/output error.
std::int32_t read_pilot_start_line(const char* path, std::uint8_t* buffer, std::uint64_t capacity,
                                   std::uint64_t* out_length) {
    bool regular = false;
    const Descriptor file(open_regular(path, regular));
    if (file.get() < 0) return kBindingNotAvailable;
    if (!regular) return kInputOutput;
    // One line of at most 255 bytes, with its LF when one was read.
    std::uint8_t line[kMaxPilotLineBytes];
    std::size_t length = 0;
    // Reading byte by byte stops right after the first LF. End of file also ends the line, so "go"
    // without an LF gives length 2 and with one gives 3.
    while (length < sizeof line) {
        std::uint8_t byte = 0;
        const std::int64_t got = posix_file::read_full(file.get(), &byte, 1);
        if (got < 0) return kInputOutput;
        if (got == 0) break;
        line[length++] = byte;
        if (byte == '\n') break;
    }
    *out_length = length;
    if (length == 0 || buffer == nullptr) return kBindingOk;  // a null buffer asks for the size
    // The length is already stored, so a caller told "too small" knows what size to bring.
    if (capacity < length) return kBindingTooSmall;
    std::memcpy(buffer, line, length);
    return kBindingOk;
}

// Composes its answer from the slots and opens no file. The caller has already set *out_length to
// 0, which stays in place on the refusals before the record is measured.
std::int32_t read_arena_launch(const ContentBindings& b, std::uint8_t* buffer,
                               std::uint64_t capacity, std::uint64_t* out_length) {
    if (b.packaged_catalogue[0] == '\0') return kBindingNotAvailable;
    const std::string_view catalogue = b.packaged_catalogue;
    const std::string_view current = b.packaged_current_arena;
    // Each path takes one line of the record, so a line feed inside a path would shift the lines
    // after it.
    if (catalogue.size() > kBindingMaxPathBytes || current.size() > kBindingMaxPathBytes ||
        binding_has_control_byte(catalogue) || binding_has_control_byte(current))
        return kBindingInvalid;
    // With flags 3 the record reads "DVG1", "3", the catalogue and the current arena, one per
    // line. No LF follows the last line, and an unset current arena leaves that line empty.
    const std::string record = "DVG1\n" + std::to_string(b.packaged_flags) + "\n" +
                               forward_slashes(catalogue) + "\n" + forward_slashes(current);
    if (record.size() > kMaxArenaLaunchBytes) return kBindingTooSmall;
    *out_length = record.size();
    if (buffer == nullptr) return kBindingOk;  // a size query
    if (capacity < record.size()) return kBindingTooSmall;
    std::memcpy(buffer, record.data(), record.size());
    return kBindingOk;
}

// Null means "not bound" and is accepted, but an empty string is refused. strnlen looks at no more
// than a slot's worth of bytes, so a text without a NUL in that range counts as too long.
bool valid_source(const char* text) {
    if (text == nullptr) return true;
    const std::size_t length = ::strnlen(text, kBindingTextBytes);
    return length >= 1 && length <= kBindingMaxPathBytes &&
           !binding_has_control_byte({text, length});
}

// Relies on valid_source having passed: the copy has no bound of its own. Null empties the slot,
// which clears any earlier binding.
void copy_source(char (&slot)[kBindingTextBytes], const char* text) {
    slot[0] = '\0';
    if (text != nullptr) std::memcpy(slot, text, std::strlen(text) + 1);
}

// A relative part of "preview/product/": not absolute, and only safe segments.
bool relative_product_path(std::string_view path) {
    if (path.starts_with('/')) return false;
    if (path.size() >= 3 && path[1] == ':' && path[2] == '/') return false;
    return safe_segments(path);
}

// Needs room for the NUL: 10 bytes of text require a capacity of 11. When it does not fit, nothing
// is written.
std::int32_t copy_out(std::string_view text, char* output, std::uint32_t capacity) {
    if (text.size() >= capacity) return -1;
    std::memcpy(output, text.data(), text.size());
    output[text.size()] = '\0';
    return 1;
}

}  // namespace

// Returns 1 on success and 0 on refusal. With null sources only the storage paths are set up, and
// the text slots keep what the caller had in them.
extern "C" std::int32_t dravContentBindingsInitialize(ContentBindings* bindings,
                                                      const ContentBindingSources* sources) {
    if (bindings == nullptr) return 0;
    if (dravServicePathsInitialize(&bindings->storage) != 1) return 0;
    if (sources == nullptr) return 1;
    const ContentBindingSources& s = *sources;
    const char* const texts[] = {
        s.runtime_arena,          s.ship_manifest,    s.scripted_pilot_start, s.packaged_catalogue,
        s.packaged_current_arena, s.tooling_watch,    s.tooling_selection,    s.tooling_asset,
        s.tooling_asset_manifest, s.reserved[0],      s.reserved[1],          s.reserved[2],
        s.ship_blueprint,         s.hangar_structure, s.authored_arena,       s.module_pack,
        s.forge_catalogue,        s.asset_root,
    };
    // Every text is checked before the first is copied, so a refusal leaves the slots and flags
    // unchanged and never half replaced. A new source must be added both to this list and to the
    // copies below.
    for (const char* text : texts)
        if (!valid_source(text)) return 0;

    ContentBindings& b = *bindings;
    copy_source(b.runtime_arena, s.runtime_arena);
    copy_source(b.ship_manifest, s.ship_manifest);
    copy_source(b.scripted_pilot_start, s.scripted_pilot_start);
    copy_source(b.packaged_catalogue, s.packaged_catalogue);
    copy_source(b.packaged_current_arena, s.packaged_current_arena);
    b.packaged_flags = s.packaged_flags;
    copy_source(b.tooling_watch, s.tooling_watch);
    copy_source(b.tooling_selection, s.tooling_selection);
    copy_source(b.tooling_asset, s.tooling_asset);
    copy_source(b.tooling_asset_manifest, s.tooling_asset_manifest);
    for (int i = 0; i < 3; ++i)
        copy_source(b.reserved[i], s.reserved[i]);
    copy_source(b.ship_blueprint, s.ship_blueprint);
    copy_source(b.hangar_structure, s.hangar_structure);
    copy_source(b.authored_arena, s.authored_arena);
    copy_source(b.module_pack, s.module_pack);
    copy_source(b.forge_catalogue, s.forge_catalogue);
    copy_source(b.asset_root, s.asset_root);
    return 1;
}

// Stores pointers to the bindings and copies nothing, so the bindings must outlive the table. Null
// bindings still give a table, whose read, grant and asset functions then refuse each request.
extern "C" drav_native::ContentBindingsTableV1* dravContentBindingsTable(
    drav_native::ContentBindingsTableV1* table, ContentBindings* bindings) {
    if (table == nullptr) return nullptr;
    constexpr drav_entry_abi::RawHeaderV1 kServiceHeader{1, 24};
    *table = {};
    table->header = {1, sizeof *table};
    table->content = {kServiceHeader, bindings, &dravContentReadV1};
    table->resources = {kServiceHeader, bindings, &dravContentReadResourceV1};
    table->asset_resolver_context = bindings;
    table->resolve_asset = &dravContentResolveAssetV1;
    // The address of a member may not be formed from a null pointer, so null is passed on
    // explicitly.
    table->storage = bindings != nullptr ? &bindings->storage : nullptr;
    table->document_context = bindings;
    table->document_filter = &dravDocumentFilter;
    table->grant_resource = &grantResource;
    return table;
}

// Meant for two calls: a null buffer with capacity 0 asks for the size, then a second call brings
// a buffer. A non-null buffer is filled only when the whole file fits.
extern "C" std::int32_t dravProductApplicationReadFileV1(const char* path, std::uint8_t* buffer,
                                                         std::uint64_t capacity,
                                                         std::uint64_t* out_length) {
    if (path == nullptr || path[0] == '\0' || out_length == nullptr ||
        (buffer == nullptr && capacity != 0))
        return kBindingInvalid;
    *out_length = 0;
    bool regular = false;
    const Descriptor file(open_regular(path, regular));
    // A missing file is an input/output error here, not "not available": the path was bound, so
    // the file was expected.
    if (file.get() < 0 || !regular) return kInputOutput;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || info.st_size < 0) return kInputOutput;
    // Taken once and used as the exact amount to read. A file that shrinks afterwards yields fewer
    // bytes and is refused; an empty file succeeds with length 0.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    *out_length = size;
    if (buffer == nullptr) return kBindingOk;
    // The size stays in *out_length, so the caller can retry with a larger buffer.
    if (capacity < size) return kBindingTooSmall;
    // The whole file and nothing more: one that grew after its size was taken is refused
    // rather than handed out cut.
    if (posix_file::read_full(file.get(), buffer, size) != static_cast<std::int64_t>(size) ||
        !posix_file::at_end(file.get())) {
        *out_length = 0;
        // The buffer may be partly filled by now; the zero length tells the caller that none of it
        // counts.
        return kInputOutput;
    }
    return kBindingOk;
}

// Numbers 1 and 3 give a whole file, 4 a single line and 5 a composed record. Invalid arguments
// return before *out_length is touched; after that it starts at 0.
extern "C" std::int32_t dravContentReadV1(void* context, std::uint32_t number, std::uint8_t* buffer,
                                          std::uint64_t capacity, std::uint64_t* out_length) {
    const ContentBindings* b = bindings_of(context);
    if (b == nullptr || out_length == nullptr || (buffer == nullptr && capacity != 0))
        return kBindingInvalid;
    *out_length = 0;
    switch (number) {
        case 1:
        case 3: {
            const char* slot = number == 1 ? b->runtime_arena : b->ship_manifest;
            if (slot[0] == '\0') return kBindingNotAvailable;
            return dravProductApplicationReadFileV1(slot, buffer, capacity, out_length);
        }
        case 4:
            if (b->scripted_pilot_start[0] == '\0') return kBindingNotAvailable;
            return read_pilot_start_line(b->scripted_pilot_start, buffer, capacity, out_length);
        case 5:
            return read_arena_launch(*b, buffer, capacity, out_length);
        default:
            return kBindingNotAvailable;  // 2, the launch plan, is the host runtime's
    }
}

// The kinds and locator rules are those of resolve, shared with grantResource, so both reach the
// same path for the same request.
extern "C" std::int32_t dravContentReadResourceV1(void* context, std::uint32_t kind,
                                                  const char* locator, std::uint32_t locator_length,
                                                  std::uint8_t* buffer, std::uint64_t capacity,
                                                  std::uint64_t* out_length) {
    const ContentBindings* b = bindings_of(context);
    if (b == nullptr || out_length == nullptr || (buffer == nullptr && capacity != 0))
        return kBindingInvalid;
    *out_length = 0;
    const auto path = checked_path(resolve(*b, kind, locator, locator_length));
    if (const auto* code = std::get_if<std::int32_t>(&path)) return *code;
    return dravProductApplicationReadFileV1(std::get<std::string>(path).c_str(), buffer, capacity,
                                            out_length);
}

extern "C" std::int32_t grantResource(void* context, std::uint32_t kind, const char* locator,
                                      std::uint32_t locator_length,
                                      drav_entry_abi::RawFileReadGrantV1* grant) {
    if (grant == nullptr) return kBindingInvalid;
    // Cleared before any other check, so a refusal here or in resolve leaves a zeroed grant and
    // not the caller's old contents.
    std::memset(static_cast<void*>(grant), 0, sizeof *grant);
    const ContentBindings* b = bindings_of(context);
    if (b == nullptr) return kBindingInvalid;
    const auto path = checked_path(resolve(*b, kind, locator, locator_length));
    if (const auto* code = std::get_if<std::int32_t>(&path)) return *code;
    // The path is not opened or tested here; the code of the grant call is passed on unchanged.
    return dravCreateFileReadGrantV1(std::get<std::string>(path).c_str(), grant);
}

// Returns 1 with a NUL-terminated path in output, 0 for a locator outside "preview/", and -1 for a
// preview locator that cannot be answered or for bad arguments.
extern "C" std::int32_t dravContentResolveAssetV1(void* context, const char* locator_text,
                                                  char* output, std::uint32_t capacity) {
    const ContentBindings* b = bindings_of(context);
    if (b == nullptr || locator_text == nullptr || output == nullptr || capacity == 0) return -1;
    const std::string_view locator = locator_text;
    if (!locator.starts_with("preview/")) return 0;
    // Required for product locators too, although their path is built from the manifest alone.
    if (b->tooling_asset[0] == '\0') return -1;
    if (locator == "preview/asset.glb") return copy_out(b->tooling_asset, output, capacity);
    constexpr std::string_view kProduct = "preview/product/";
    if (!locator.starts_with(kProduct)) return -1;
    const std::string_view relative = locator.substr(kProduct.size());
    const std::string_view manifest = b->tooling_asset_manifest;
    // A bare "preview/product/" leaves an empty relative part, which is refused here.
    if (manifest.empty() || !relative_product_path(relative)) return -1;
    const std::size_t last = manifest.find_last_of("/\\");
    if (last == std::string_view::npos) return -1;
    // Product files are found beside the manifest: with "/w/out/m.json" bound,
    // "preview/product/parts/a.glb" gives "/w/out/parts/a.glb".
    const std::string_view folder = manifest.substr(0, last);
    std::string answer(folder);
    // A manifest directly under "/" leaves an empty folder, and the slash is still added so that
    // the answer stays absolute, as in "/a.glb".
    if (!folder.ends_with('/')) answer += '/';
    answer += relative;
    return copy_out(answer, output, capacity);
}
