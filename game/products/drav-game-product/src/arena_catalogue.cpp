/*
 * Turns the JSON catalogue of packaged arenas into a checked list of entries with file paths, or
 * into a single error. Decoding goes in stages: the size and the catalogue's path, the JSON shape,
 * the versions and modes, the order of the maps, and then each entry with its duplicates. Later
 * stages lean on earlier ones, for example on the list not being empty. The first failure ends the
 * work, and no partial catalogue is returned.
 */
#include "drav_game_product/arena_catalogue.h"
#include "drav_core/hex.h"

#include "drav_json/json.h"
#include "drav_json/record.h"
#include "text_rules.h"

#include <algorithm>
#include <ostream>

namespace drav_game_product {
namespace {

using Error = GameArenaCatalogueError;
using drav_json::Field;
using drav_json::Presence;

// Nineteen characters long, the figure valid_filename uses as its lower bound.
constexpr std::string_view kArenaSuffix = ".runtime-arena.json";
constexpr std::string_view kCompilerVersion = "arena-compiler-v2";

// The position of a field here is the number read_document passes to reader.get, so a field moved
// or inserted needs the numbers there changed too.
constexpr Field kDocumentFields[] = {
    {"schemaVersion", Presence::required},        {"order", Presence::required},
    {"sourceMode", Presence::required},           {"defaultArenaId", Presence::optional},
    {"orderAuthoritySha256", Presence::optional}, {"maps", Presence::required},
};
// read_entry addresses these by position as well: 0 and 5 are the numbers, the other eight are
// text.
constexpr Field kEntryFields[] = {
    {"order", Presence::required},           {"filename", Presence::required},
    {"arenaId", Presence::required},         {"sourceGameplaySha256", Presence::required},
    {"artifactSha256", Presence::required},  {"schemaVersion", Presence::required},
    {"compilerVersion", Presence::required}, {"generatorVersion", Presence::required},
    {"rulesetVersion", Presence::required},  {"source", Presence::required},
};

// The document as read, before any rule beyond the JSON types.
struct RawEntry {
    std::uint64_t order;
    std::string_view filename, arena_id, gameplay, artifact;
    std::uint32_t schema_version;
    std::string_view compiler, generator, ruleset, source;
};
struct RawCatalogue {
    std::uint32_t schema_version;
    std::string_view order, source_mode;
    std::optional<std::string_view> default_arena_id, order_authority;
    std::vector<RawEntry> maps;
};

// Gives the same empty result for a missing value and for one that is not a string, which suits
// required fields. Optional ones go through optional_text, which keeps the two apart.
std::optional<std::string_view> text(const std::optional<drav_json::Value>& value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->string();
}

// Present text, absent (null or left out), or a wrong type.
std::expected<std::optional<std::string_view>, Error> optional_text(
    const std::optional<drav_json::Value>& value) {
    if (!value) return std::optional<std::string_view>();
    if (!value->is_string()) return std::unexpected(Error::MalformedDocument);
    return std::optional<std::string_view>(value->string());
}

std::expected<RawEntry, Error> read_entry(drav_json::Value value) {
    drav_json::RecordReader reader(kEntryFields, drav_json::UnknownKeys::refuse,
                                   drav_json::ArrayForm::accept);
    if (!reader.read(value)) return std::unexpected(Error::MalformedDocument);
    const auto order = reader.get(0) ? reader.get(0)->to_u64() : std::nullopt;
    const auto schema = reader.get(5) ? reader.get(5)->to_u32() : std::nullopt;
    // Indexed by field number, so slots 0 and 5, the two numeric fields, stay empty and are not
    // read below.
    std::optional<std::string_view> texts[10];
    for (std::size_t field : {1, 2, 3, 4, 6, 7, 8, 9}) {
        texts[field] = text(reader.get(field));
        if (!texts[field]) return std::unexpected(Error::MalformedDocument);
    }
    if (!order || !schema) return std::unexpected(Error::MalformedDocument);
    // Filled by position in the order of RawEntry's members. Most of them are string views, so two
    // swapped by mistake would still compile.
    return RawEntry{*order,  *texts[1], *texts[2], *texts[3], *texts[4],
                    *schema, *texts[6], *texts[7], *texts[8], *texts[9]};
}

std::expected<RawCatalogue, Error> read_document(std::string_view bytes) {
    // A key given twice is refused here, so no rule below has to settle which of the two values
    // counts.
    auto document =
        drav_json::parse(bytes, drav_json::ReadOptions(drav_json::DuplicateKeys::refuse));
    if (!document) return std::unexpected(Error::MalformedDocument);
    drav_json::RecordReader reader(kDocumentFields, drav_json::UnknownKeys::refuse,
                                   drav_json::ArrayForm::accept);
    if (!reader.read(document->root())) return std::unexpected(Error::MalformedDocument);
    RawCatalogue raw{};
    const auto schema = reader.get(0)->to_u32();
    const auto order = text(reader.get(1));
    const auto source_mode = text(reader.get(2));
    const auto default_id = optional_text(reader.get(3));
    const auto authority = optional_text(reader.get(4));
    const auto maps = reader.get(5);
    if (!schema || !order || !source_mode || !default_id || !authority || !maps->is_array()) {
        return std::unexpected(Error::MalformedDocument);
    }
    raw.schema_version = *schema;
    raw.order = *order;
    raw.source_mode = *source_mode;
    raw.default_arena_id = *default_id;
    raw.order_authority = *authority;
    // The cap keeps a huge maps array from reserving storage to match its size. It limits the
    // reservation only: the loop still reads every element, and decode refuses a count above
    // kMaxEntries afterwards.
    raw.maps.reserve(std::min(maps->size(), GameArenaCatalogue::kMaxEntries + 1));
    for (const auto element : maps->elements()) {
        auto entry = read_entry(element);
        // One malformed entry fails the whole document, and does so before the number of entries
        // is judged.
        if (!entry) return std::unexpected(entry.error());
        raw.maps.push_back(*entry);
    }
    return raw;
}

bool valid_filename(std::string_view name) {
    // A name of exactly 19 characters would be the bare suffix, which starts with a dot and fails
    // the next test. The shortest name that passes therefore has 20, such as
    // "a.runtime-arena.json".
    if (name.size() < 19 || name.size() > 192 || !name.ends_with(kArenaSuffix)) return false;
    if (!text_rules::ascii_alnum(name.front())) return false;
    // With no slash in the allowed set, a name can't lead out of the Maps directory when
    // admit_entry appends it.
    return std::ranges::all_of(name, [](char c) {
        return text_rules::ascii_alnum(c) || c == '.' || c == '-' || c == '_';
    });
}

// Accepts 1 to 96 bytes of visible ASCII. A space (0x20) falls just below the range, and bytes
// from 0x80 up are refused as well.
bool valid_version_text(std::string_view text) {
    if (text.empty() || text.size() > 96) return false;
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x21 && byte <= 0x7E;
    });
}

// Accepts a relative path with forward slashes whose last segment is the entry's filename. For
// "a.runtime-arena.json", the source "x/a.runtime-arena.json" passes, while
// "x//a.runtime-arena.json" and "../a.runtime-arena.json" fail on a segment.
bool valid_source(std::string_view source, std::string_view filename) {
    if (source.empty() || source.size() > 512 || source.front() == '/') return false;
    // Rules out drive prefixes such as "C:" and backslashes, which leaves '/' as the one separator
    // the walk below has to split on.
    if (source.find_first_of(":\\") != std::string_view::npos) return false;
    if (text_rules::has_control_character(source)) return false;
    std::string_view last;
    std::size_t start = 0;
    while (true) {
        const auto slash = source.find('/', start);
        const auto segment = source.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // An empty segment also covers a trailing slash: "x/" yields "x" and then "".
        if (segment.empty() || segment == "." || segment == "..") return false;
        last = segment;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return last == filename;
}

// Checks one raw entry and builds its final form. Any broken rule gives an empty result, which
// decode reports as InvalidEntry without saying which rule it was.
std::optional<GameArenaCatalogueEntry> admit_entry(const RawEntry& raw, std::size_t position,
                                                   std::string_view directory) {
    // The order field must equal the entry's zero-based place in the list, so a gap, a repeat or a
    // shuffled entry is refused.
    if (raw.order != position || !valid_filename(raw.filename) ||
        !arena_catalogue::valid_arena_id(raw.arena_id) || !valid_source(raw.source, raw.filename) ||
        raw.schema_version != 1 || raw.compiler != kCompilerVersion ||
        !valid_version_text(raw.generator) || !valid_version_text(raw.ruleset)) {
        return std::nullopt;
    }
    const auto gameplay = arena_catalogue::decode_sha256(raw.gameplay);
    const auto artifact = arena_catalogue::decode_sha256(raw.artifact);
    if (!gameplay || !artifact) return std::nullopt;
    GameArenaCatalogueEntry entry;
    // The 6 is the length of "/Maps/". The path is built from the filename, not from the source:
    // directory "/data" gives "/data/Maps/a.runtime-arena.json".
    entry.path.reserve(directory.size() + 6 + raw.filename.size());
    entry.path.append(directory).append("/Maps/").append(raw.filename);
    entry.filename = raw.filename;
    entry.arena_id = raw.arena_id;
    entry.compiler_version = raw.compiler;
    entry.generator_version = raw.generator;
    entry.ruleset_version = raw.ruleset;
    entry.source_gameplay_sha256 = *gameplay;
    entry.artifact_sha256 = *artifact;
    entry.schema_version = raw.schema_version;
    return entry;
}

// Changes A to Z only and doesn't depend on the locale. That is enough for filenames, which
// valid_filename has already limited to ASCII.
std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

std::expected<std::string_view, Error> valid_default(const RawCatalogue& raw) {
    if (!raw.default_arena_id || !arena_catalogue::valid_arena_id(*raw.default_arena_id)) {
        return std::unexpected(Error::InvalidOrder);
    }
    return *raw.default_arena_id;
}

// Applies the rules of the document's order mode. The caller must have refused an empty list,
// since the first entry is read, and unknown mode names, since the last mode is reached by
// elimination.
std::expected<void, Error> check_order(const RawCatalogue& raw) {
    std::vector<std::string_view> sources;
    sources.reserve(raw.maps.size());
    for (const auto& entry : raw.maps)
        sources.push_back(entry.source);
    if (raw.order == "lexical-relative-path") {
        // In purely lexical order neither a default arena nor an order authority may be given, and
        // the sources must be sorted from the first entry on.
        if (raw.default_arena_id || raw.order_authority ||
            !arena_catalogue::lexically_ordered(sources)) {
            return std::unexpected(Error::InvalidOrder);
        }
        return {};
    }
    const auto default_id = valid_default(raw);
    if (!default_id) return std::unexpected(default_id.error());
    // Both remaining modes put the default arena first.
    if (raw.maps.front().arena_id != *default_id) return std::unexpected(Error::InvalidOrder);
    if (raw.order == "explicit-arena-id-list-v1") {
        // The explicit list needs a well-formed digest as its authority. Beyond the default coming
        // first, the sequence of the maps is taken as written.
        if (!raw.order_authority || !arena_catalogue::decode_sha256(*raw.order_authority)) {
            return std::unexpected(Error::InvalidOrder);
        }
        return {};
    }
    // Default first, then lexical: the first source is left out of the sort check. Sources z, a, b
    // pass, while z, b, a fail. With a single entry the rest is empty and counts as ordered.
    if (raw.order_authority || !arena_catalogue::lexically_ordered(std::span(sources).subspan(1))) {
        return std::unexpected(Error::InvalidOrder);
    }
    return {};
}

}  // namespace

// The switch has no default case, so compilers that warn about unhandled enumerators can point out
// a new error; a value outside the enumeration falls through to "Unknown".
std::string_view name(GameArenaCatalogueError error) noexcept {
    switch (error) {
        case Error::DocumentSize:
            return "DocumentSize";
        case Error::DuplicateEntry:
            return "DuplicateEntry";
        case Error::InvalidEntry:
            return "InvalidEntry";
        case Error::InvalidCataloguePath:
            return "InvalidCataloguePath";
        case Error::InvalidOrder:
            return "InvalidOrder";
        case Error::MalformedDocument:
            return "MalformedDocument";
        case Error::UnsupportedCatalogue:
            return "UnsupportedCatalogue";
    }
    return "Unknown";
}

std::ostream& operator<<(std::ostream& out, GameArenaCatalogueError error) {
    return out << name(error);
}

std::expected<GameArenaCatalogue, GameArenaCatalogueError> GameArenaCatalogue::decode(
    std::span<const std::uint8_t> document, std::string_view catalogue_path) {
    if (document.empty() || document.size() > kMaxDocumentBytes) {
        return std::unexpected(Error::DocumentSize);
    }
    // Asks for a second slash, so that the directory cut out below is never empty:
    // "/data/maps.json" gives "/data", while "/maps.json" is refused.
    if (!text_rules::valid_absolute_path(catalogue_path) ||
        catalogue_path.find('/', 1) == std::string_view::npos) {
        return std::unexpected(Error::InvalidCataloguePath);
    }
    const auto directory = catalogue_path.substr(0, catalogue_path.rfind('/'));

    const std::string_view bytes(reinterpret_cast<const char*>(document.data()), document.size());
    auto raw = read_document(bytes);
    if (!raw) return std::unexpected(raw.error());
    // The test for an empty list must stay ahead of check_order, which reads the first entry.
    if (raw->schema_version != 1 || raw->maps.empty() || raw->maps.size() > kMaxEntries) {
        return std::unexpected(Error::UnsupportedCatalogue);
    }
    if ((raw->order != "lexical-relative-path" && raw->order != "explicit-arena-id-list-v1" &&
         raw->order != "default-first-then-lexical") ||
        raw->source_mode != "published") {
        return std::unexpected(Error::UnsupportedCatalogue);
    }
    if (auto order = check_order(*raw); !order) return std::unexpected(order.error());

    GameArenaCatalogue catalogue;
    catalogue.entries_.reserve(raw->maps.size());
    std::vector<std::string> lowered_names;
    lowered_names.reserve(raw->maps.size());
    // Entries are admitted in document order, and each is compared with all those before it. The
    // work grows with the square of the count, which kMaxEntries bounds.
    for (std::size_t i = 0; i < raw->maps.size(); ++i) {
        const RawEntry& source = raw->maps[i];
        auto entry = admit_entry(source, i, directory);
        if (!entry) return std::unexpected(Error::InvalidEntry);
        auto lowered = ascii_lower(entry->filename);
        for (std::size_t j = 0; j < i; ++j) {
            const auto& earlier = catalogue.entries_[j];
            // Filenames are compared in lower case, so two that differ only in case clash, as they
            // would on a file system that ignores case. Repeating any one of the five values is
            // enough to refuse the catalogue.
            if (lowered_names[j] == lowered || earlier.arena_id == entry->arena_id ||
                earlier.source_gameplay_sha256 == entry->source_gameplay_sha256 ||
                earlier.artifact_sha256 == entry->artifact_sha256 ||
                raw->maps[j].source == source.source) {
                return std::unexpected(Error::DuplicateEntry);
            }
        }
        // Both lists grow together, and only after the entry has passed, so index j above means
        // the same entry in lowered_names, entries_ and raw->maps.
        lowered_names.push_back(std::move(lowered));
        catalogue.entries_.push_back(std::move(*entry));
    }

    // Since check_order has already required the default to be first, the index found here is 0. A
    // lexical catalogue names no default, and default_index_ keeps its initial value.
    if (raw->default_arena_id) {
        const auto found = std::ranges::find(catalogue.entries_, *raw->default_arena_id,
                                             &GameArenaCatalogueEntry::arena_id);
        if (found == catalogue.entries_.end()) return std::unexpected(Error::InvalidOrder);
        catalogue.default_index_ = static_cast<std::size_t>(found - catalogue.entries_.begin());
    }
    return catalogue;
}

namespace arena_catalogue {

std::optional<std::array<std::uint8_t, 32>> decode_sha256(std::string_view text) noexcept {
    return drav_core::hex::decode<32>(text);
}

// Accepts 1 to 96 characters, the first a lower-case letter or a digit: "set/dune-1" passes,
// "Dune" and "-dune" do not. Slashes are allowed, so an id can't be taken for a filename.
bool valid_arena_id(std::string_view text) noexcept {
    if (text.empty() || text.size() > 96) return false;
    const auto lower_or_digit = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    if (!lower_or_digit(text.front())) return false;
    return std::ranges::all_of(text, [&](char c) {
        return lower_or_digit(c) || c == '-' || c == '.' || c == '/' || c == '_';
    });
}

bool lexically_ordered(std::span<const std::string_view> texts) noexcept {
    // string_view compares bytes as unsigned char, a prefix first.
    for (std::size_t i = 1; i < texts.size(); ++i) {
        // Equal neighbours pass, so this alone doesn't rule out duplicates; decode does that
        // later. Upper case sorts before lower case, "Z" ahead of "a".
        if (texts[i] < texts[i - 1]) return false;
    }
    return true;
}

}  // namespace arena_catalogue
}  // namespace drav_game_product
