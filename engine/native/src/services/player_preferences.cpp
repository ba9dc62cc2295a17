/*
 * Stores the player's preferences as key=value lines in one text file that is read and written as
 * a whole. A get or set that passes its checks loads the file into a PreferenceDocument; a set
 * then changes one entry there, sorts the entries and replaces the file through
 * write_file_atomically. The two host functions turn the product's length-counted keys and values
 * into NUL-terminated text and pass them on with the path from the host's storage slots.
 */
#include "drav_native/services/player_preferences.h"

#include "drav_native/runtime/product_application_host.h"
#include "drav_native/services/atomic_file.h"
#include "line_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

using drav_native::kPreferenceKeyMaxBytes;
using drav_native::kPreferenceMaxEntries;
using drav_native::kPreferenceValueMaxBytes;
using drav_native::PreferenceDocument;
using drav_native::PreferenceEntry;

static_assert(std::is_same_v<decltype(&dravProductApplicationHostReadPreferenceV1),
                             drav_entry_abi::HostReadPreferenceFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostWritePreferenceV1),
                             drav_entry_abi::HostWritePreferenceFnV1>);

// The longest entry line, key, "=" and value, and room for its line end; anything longer is
// skipped whole so that no part of it can pass for an entry.
constexpr std::size_t kPreferenceMaxLineBytes = 2114;
constexpr std::string_view kSchemaLine = "schema=1";

// Serves const and non-const documents alike; the cast at the end gives both returns the same
// pointer type, which auto needs.
template <class Document>
auto* find(Document& document, std::string_view key) {
    for (std::uint32_t i = 0; i < document.count; ++i)
        if (key == document.entries[i].key) return &document.entries[i];
    return static_cast<decltype(&document.entries[0])>(nullptr);
}

// Entries sorted by key after "schema=1".
std::string document_text(PreferenceDocument& document) {
    // Sorting moves the entries, so a pointer obtained from find may name another entry after this
    // call. Keys are unique, so the same set of entries yields the same bytes.
    std::qsort(document.entries, document.count, sizeof(PreferenceEntry), &compareEntries);
    std::string content(kSchemaLine);
    content += '\n';
    for (std::uint32_t i = 0; i < document.count; ++i) {
        content += document.entries[i].key;
        content += '=';
        content += document.entries[i].value;
        content += '\n';
    }
    return content;
}

// Keeps a well-formed entry line unless its key was seen before or the document is full.
void keep_entry(PreferenceDocument& document, std::string_view line) {
    // The first "=" splits the line and keys cannot contain one, so "a=b=c" is key "a" with value
    // "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (!drav_native::preference_key_is_valid(key.data(), key.size()) ||
        !drav_native::preference_value_is_valid(value.data(), value.size()))
        return;
    // The first line for a key wins, and the count test keeps the increment below from going
    // beyond kPreferenceMaxEntries.
    if (find(document, key) != nullptr || document.count == kPreferenceMaxEntries) return;
    PreferenceEntry& entry = document.entries[document.count++];
    std::memcpy(entry.key, key.data(), key.size());
    entry.key[key.size()] = '\0';
    std::memcpy(entry.value, value.data(), value.size());
    entry.value[value.size()] = '\0';
}

bool has_path(const char* path) {
    return path != nullptr && *path != '\0';
}

}  // namespace

namespace drav_native {

// The allowed bytes keep "=", "#" and line feeds out of keys, so a written entry can neither be
// taken for a comment nor be split at the wrong place.
bool preference_key_is_valid(const char* key, std::size_t length) noexcept {
    if (key == nullptr || length < 1 || length > kPreferenceKeyMaxBytes) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = key[i];
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

bool preference_value_is_valid(const char* value, std::size_t length) noexcept {
    if (length > kPreferenceValueMaxBytes) return false;
    if (length > 0 && value == nullptr) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        // Control bytes would break the line format: a line feed would start a new line, and a
        // trailing CR would be dropped on reading. Bytes from 128 up pass, so UTF-8 text is
        // accepted but not checked.
        if (byte < 32 || byte == 127) return false;
    }
    return true;
}

}  // namespace drav_native

extern "C" PreferenceDocument loadDocument(const char* path) {
    PreferenceDocument document{};
    // The document is still all zero here, so a missing path gives valid 0 and
    // playerPreferencesGet finds nothing.
    if (!has_path(path)) return document;
    drav_native::LineReader reader(path);
    if (!reader.opened()) {
        // A missing file is an empty profile; one that is there but cannot be opened is not.
        const int error = reader.open_error();
        document.valid = error == ENOENT || error == ENOTDIR ? 1 : 0;
        return document;
    }
    document.opened = 1;
    try {
        bool schema_seen = false;
        std::string line;
        bool overlong = false;
        while (reader.next(line, kPreferenceMaxLineBytes, overlong)) {
            // Skipped lines are not remembered, so the next write leaves them out of the file.
            if (overlong || line.empty() || line.front() == '#') continue;
            // Only the first "schema=1" is taken as the header. A later one is an ordinary entry
            // with key "schema" and value "1", which lets such a preference survive a write and
            // the next load.
            if (!schema_seen && line == kSchemaLine) {
                schema_seen = true;
                continue;
            }
            keep_entry(document, line);
        }
        document.valid = reader.failed() ? 0 : 1;
    } catch (...) {
        document.valid = 0;  // no memory for a line: as unreadable
    }
    return document;
}

extern "C" int compareEntries(const void* first, const void* second) {
    return std::strcmp(static_cast<const PreferenceEntry*>(first)->key,
                       static_cast<const PreferenceEntry*>(second)->key);
}

extern "C" const char* playerPreferencesGet(const char* path, const char* key) {
    // The document is local to the call, so the value is copied out. The next successful get
    // overwrites this buffer, and a caller has to copy what it wants to keep.
    static char value_buffer[kPreferenceValueMaxBytes + 1];
    if (key == nullptr || !drav_native::preference_key_is_valid(key, std::strlen(key)) ||
        !has_path(path))
        return nullptr;
    const PreferenceDocument document = loadDocument(path);
    if (document.valid == 0) return nullptr;
    const PreferenceEntry* entry = find(document, key);
    if (entry == nullptr) return nullptr;
    std::memcpy(value_buffer, entry->value, sizeof value_buffer);
    return value_buffer;
}

// Returns 1 when written, 2 when the key already has this value, 3 without a path, and 0 when an
// argument is refused, the document is full or unreadable, or the write fails.
extern "C" std::int32_t playerPreferencesSet(const char* path, const char* key, const char* value) {
    if (key == nullptr || value == nullptr ||
        !drav_native::preference_key_is_valid(key, std::strlen(key)))
        return 0;
    const std::size_t value_length = ::strnlen(value, kPreferenceValueMaxBytes + 1);
    if (!drav_native::preference_value_is_valid(value, value_length)) return 0;
    if (!has_path(path)) return 3;

    PreferenceDocument document = loadDocument(path);
    // A file that is there but cannot be read is left alone rather than replaced.
    if (document.valid == 0) return 0;
    PreferenceEntry* entry = find(document, key);
    if (entry != nullptr && std::strcmp(entry->value, value) == 0) return 2;
    if (entry == nullptr) {
        if (document.count == kPreferenceMaxEntries) return 0;
        entry = &document.entries[document.count++];
        std::memcpy(entry->key, key, std::strlen(key) + 1);
    }
    std::memcpy(entry->value, value, value_length + 1);
    try {
        return drav_native::write_file_atomically(path, document_text(document)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Returns 0 on success, 1 when there is no value to give, 2 when the buffer is too small and 4 for
// bad arguments. A null buffer with capacity 0 asks for the length alone: for the value "abc" it
// gets 3 in *out_length.
extern "C" std::int32_t dravProductApplicationHostReadPreferenceV1(void* context, const char* key,
                                                                   std::uint32_t key_length,
                                                                   std::uint8_t* buffer,
                                                                   std::uint64_t capacity,
                                                                   std::uint64_t* out_length) {
    const auto* host = static_cast<const drav_native::ProductApplicationHost*>(context);
    if (host == nullptr || out_length == nullptr || (capacity != 0 && buffer == nullptr) ||
        !drav_native::preference_key_is_valid(key, key_length))
        return 4;
    *out_length = 0;
    char key_text[kPreferenceKeyMaxBytes + 1];
    std::memcpy(key_text, key, key_length);
    key_text[key_length] = '\0';
    const char* value = playerPreferencesGet(
        host->storage.slots[drav_native::kStoragePlayerSettingsFile], key_text);
    if (value == nullptr) return 1;
    const std::size_t length = std::strlen(value);
    *out_length = length;
    if (buffer == nullptr) return 0;
    // *out_length already holds the needed size here, so the caller can retry with a larger
    // buffer. No NUL is appended on success.
    if (capacity < length) return 2;
    std::memcpy(buffer, value, length);
    return 0;
}

extern "C" std::int32_t dravProductApplicationHostWritePreferenceV1(void* context, const char* key,
                                                                    std::uint32_t key_length,
                                                                    const char* value,
                                                                    std::uint64_t value_length) {
    const auto* host = static_cast<const drav_native::ProductApplicationHost*>(context);
    // The length is bounded before memchr and the copy, since value_text has room for
    // kPreferenceValueMaxBytes and a NUL. A NUL inside the value is refused because it would
    // shorten what gets stored.
    if (host == nullptr || value == nullptr ||
        !drav_native::preference_key_is_valid(key, key_length) ||
        value_length > kPreferenceValueMaxBytes ||
        std::memchr(value, '\0', static_cast<std::size_t>(value_length)) != nullptr)
        return 0;
    char key_text[kPreferenceKeyMaxBytes + 1];
    std::memcpy(key_text, key, key_length);
    key_text[key_length] = '\0';
    char value_text[kPreferenceValueMaxBytes + 1];
    std::memcpy(value_text, value, static_cast<std::size_t>(value_length));
    value_text[value_length] = '\0';
    return playerPreferencesSet(host->storage.slots[drav_native::kStoragePlayerSettingsFile],
                                key_text, value_text);
}
