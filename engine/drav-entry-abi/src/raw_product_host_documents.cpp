// RawProductHost's DocumentStore over the documents group and the two document grant groups,
// and the document writer. Paths are checked against the selected-path rule before any host
// call; host answers that break the request's contract become InvalidHostResponse.

#include "drav_core/bounded_vec.h"
#include "drav_core/utf8.h"
#include "drav_entry_abi/document_grants.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_host_api/resource_grants.h"

#include <array>
#include <limits>
#include <string>

namespace drav_entry_abi {

using namespace drav_host_api;

namespace {

using DocumentErrorKind = HostDocumentError::Kind;

// Several lengths cross the host interface as 32-bit values. They are compared with this limit
// before the cast, since a size of 4294967296 would otherwise be narrowed to 0.
constexpr std::uint64_t kDocumentMaxU32 = std::numeric_limits<std::uint32_t>::max();

// The status stays 0 for failures found on this side; errors translated from a host answer carry
// the host's code.
std::unexpected<HostDocumentError> document_error(DocumentErrorKind kind, std::int32_t status = 0) {
    return std::unexpected(HostDocumentError::of(kind, status));
}

// Call only with a status other than kDocumentOk, which would fall to the default and be reported
// as HostRejected. The original code is kept in every branch, so an unknown value can still be
// told apart by the caller.
std::unexpected<HostDocumentError> document_error_from(std::int32_t status) {
    switch (status) {
        case kDocumentDismissedOrCancelled:
            return document_error(DocumentErrorKind::Cancelled, status);
        case kDocumentUnavailable:
            return document_error(DocumentErrorKind::Unavailable, status);
        case kDocumentInvalid:
            return document_error(DocumentErrorKind::InvalidArgument, status);
        case kDocumentCapacity:
            return document_error(DocumentErrorKind::Capacity, status);
        case kDocumentIo:
            return document_error(DocumentErrorKind::Io, status);
        default:
            return document_error(DocumentErrorKind::HostRejected, status);
    }
}

// The raw path with every backslash as a slash, when it then passes the selected-path rule.
std::expected<std::string, HostDocumentError> grant_path(std::string_view raw) {
    // Works on a copy because slashes are rewritten in place. The rewrite must precede the check,
    // which refuses every backslash: "C:\docs\a.txt" becomes "C:/docs/a.txt" and only then counts
    // as rooted.
    std::string path(raw);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (!host::documents::valid_selected_path(path))
        return document_error(DocumentErrorKind::InvalidArgument);
    return path;
}

// Copes with a record the host filled only partly: without both a context and a release function
// there is nothing that can be called. It does not reset the record, so each record must pass
// through here once at most.
template <class Record>
void release_left_over_document(const Record& record) {
    if (record.context != nullptr && record.release != nullptr) record.release(record.context);
}

}  // namespace

namespace host::documents {

// Accepts absolute paths only, in three steps: a root, then clean text, then no parent segments.
// "/a" and "C:/a" are rooted, while "C:", "C:a" and "a/b" are not. Existence is not examined.
bool valid_selected_path(std::string_view path) noexcept {
    if (path.empty()) return false;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const bool rooted = path.front() == '/' ||
                        (path.size() > 2 && letter(path[0]) && path[1] == ':' && path[2] == '/');
    if (!rooted) return false;
    // Walks the text one UTF-8 scalar at a time, so malformed encoding is refused along with
    // control characters, including 127 to 159. Refusing the backslash here lets the next loop
    // split on '/' alone.
    for (std::string_view rest = path; !rest.empty();) {
        const auto decoded = drav_core::utf8::decode_next(rest);
        if (!decoded) return false;
        const char32_t c = decoded->scalar;
        if (c < 32 || (c >= 127 && c <= 159) || c == U'\\') return false;
        rest.remove_prefix(decoded->length);
    }
    // Checks each segment, the last one included, before deciding whether to go on. "/a/../b"
    // yields "", "a" and then "..", which is refused; "/a..b" passes because only a segment of
    // exactly two dots counts. Each turn drops a segment and its slash, so the loop ends.
    for (std::string_view rest = path;;) {
        const std::size_t slash = rest.find('/');
        if (rest.substr(0, slash) == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

namespace writer {

// The writer owns its record, and this is where the host's context is given back, whether or not
// anything was written.
NativeWriter::~NativeWriter() {
    release_left_over_document(record_);
}

std::expected<void, HostDocumentError> NativeWriter::write_atomic(
    std::span<const std::uint8_t> bytes, const CancelTest& cancel) noexcept {
    // The host only reads the cancel test through resource_grants::cancelled.
    const std::int32_t status =
        record_.write(record_.context, bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                      const_cast<CancelTest*>(&cancel), resource_grants::cancelled);
    if (status == kDocumentOk) return {};
    return document_error_from(status);
}

}  // namespace writer

}  // namespace host::documents

std::expected<DocumentWriteGrant, HostDocumentError> RawProductHost::grant_document_write(
    std::string_view raw_path) noexcept {
    auto path = grant_path(raw_path);
    if (!path) return std::unexpected(path.error());
    const auto& group = table_.document_write_grant;
    if (group.grant_write == nullptr) return document_error(DocumentErrorKind::Unavailable);
    if (path->size() > kDocumentMaxU32) return document_error(DocumentErrorKind::Capacity);
    // Starts with null pointers, so a host that fails without filling the record leaves nothing to
    // release.
    RawDocumentWriterV1 record{};
    const std::int32_t status = group.grant_write(
        group.context, path->data(), static_cast<std::uint32_t>(path->size()), &record);
    // A failing host may still have handed over a context, so the record is released before the
    // error is returned.
    if (status != kDocumentOk) {
        release_left_over_document(record);
        return document_error_from(status);
    }
    // Version and size must match this build's record layout exactly, and all three pointers must
    // be present, before anything may rely on the record.
    if (record.version != kRecordVersion || record.size != sizeof record ||
        record.context == nullptr || record.write == nullptr || record.release == nullptr) {
        release_left_over_document(record);
        return document_error(DocumentErrorKind::InvalidHostResponse);
    }
    // Ownership passes to the writer here. Later exits must not release the record themselves, or
    // the context would be released twice.
    auto writer = std::make_unique<host::documents::writer::NativeWriter>(record);
    auto document = DocumentPath::try_new(*path);
    if (!document) return std::unexpected(document.error());  // the writer releases the record
    return DocumentWriteGrant{std::move(*document), std::move(writer)};
}

std::expected<ResourceReadGrant, HostDocumentError> RawProductHost::grant_document_read(
    std::string_view raw_path) noexcept {
    auto path = grant_path(raw_path);
    if (!path) return std::unexpected(path.error());
    const auto& group = table_.document_read_grant;
    if (group.grant_read == nullptr) return document_error(DocumentErrorKind::Unavailable);
    if (path->size() > kDocumentMaxU32) return document_error(DocumentErrorKind::Capacity);
    RawFileReadGrantV1 record{};
    const std::int32_t status = group.grant_read(group.context, path->data(),
                                                 static_cast<std::uint32_t>(path->size()), &record);
    // Computed after the call, because grant_read fills in the pointers. Both failure exits below
    // use it to give back whatever the host handed over.
    const bool can_destroy = record.context != nullptr && record.destroy != nullptr;
    if (status != kDocumentOk) {
        if (can_destroy) record.destroy(record.context);
        return document_error_from(status);
    }
    if (record.version != kRecordVersion || record.size != sizeof record ||
        record.context == nullptr || record.read == nullptr || record.destroy == nullptr) {
        if (can_destroy) record.destroy(record.context);
        return document_error(DocumentErrorKind::InvalidHostResponse);
    }
    // The reader receives the destroy function along with the context, so this method no longer
    // destroys the record once it gets here.
    return ResourceReadGrant::adopt(std::make_unique<NativeReader>(
        record.version, record.size, record.context, record.read, record.destroy));
}

std::expected<std::optional<DocumentPath>, HostDocumentError> RawProductHost::select_document(
    const DocumentDialogRequest& request) noexcept {
    if (auto valid = request.validate(); !valid) return std::unexpected(valid.error());
    const auto& group = table_.documents;
    if (group.select_document == nullptr) return document_error(DocumentErrorKind::Unavailable);
    // A missing initial name and an empty one look the same to the host: both arrive as a null
    // pointer with length 0.
    const std::string_view initial =
        request.initial_name ? std::string_view(*request.initial_name) : std::string_view();
    if (request.title.size() > kDocumentMaxU32 || initial.size() > kDocumentMaxU32)
        return document_error(DocumentErrorKind::InvalidArgument);
    std::array<char, kDocumentPathMaxBytes> chosen{};
    std::uint32_t length = 0;
    // Mode and kind are sent as the enumerator's value plus one, so an enumerator of value 0
    // travels as 1. Renumbering either enum would therefore change what the host is asked for.
    const std::int32_t status = group.select_document(
        group.context, static_cast<std::uint32_t>(request.mode) + 1,
        static_cast<std::uint32_t>(request.kind) + 1, request.title.data(),
        static_cast<std::uint32_t>(request.title.size()),
        initial.empty() ? nullptr : initial.data(), static_cast<std::uint32_t>(initial.size()),
        chosen.data(), static_cast<std::uint32_t>(chosen.size()), &length);
    // Dismissing the dialog is an ordinary outcome, so it is answered with an empty optional and
    // has to be caught before the general failure test.
    if (status == kDocumentDismissedOrCancelled) return std::optional<DocumentPath>();
    if (status != kDocumentOk) return document_error_from(status);
    // The host's length must be checked before the view is formed, as a value above the array size
    // would reach past its end.
    if (length == 0 || length > chosen.size())
        return document_error(DocumentErrorKind::InvalidHostResponse);
    const std::string_view text(chosen.data(), length);
    // Unlike the grant methods, this does not turn backslashes into slashes: the host must already
    // answer with slashes, and a backslash makes its answer invalid.
    if (!host::documents::valid_selected_path(text))
        return document_error(DocumentErrorKind::InvalidHostResponse);
    auto path = DocumentPath::try_new(text);
    if (!path) return std::unexpected(path.error());
    return std::optional<DocumentPath>(std::move(*path));
}

std::expected<void, HostDocumentError> RawProductHost::read_document(
    const DocumentPath& path, drav_core::BoundedVec<std::uint8_t>& buffer) noexcept {
    // Cleared before the first check, so that every failure leaves the caller with an empty buffer
    // and not an earlier document.
    buffer.clear();
    const auto& group = table_.documents;
    if (group.read_document == nullptr) return document_error(DocumentErrorKind::Unavailable);
    const std::string_view text = path.as_str();
    if (text.size() > kDocumentMaxU32) return document_error(DocumentErrorKind::InvalidArgument);
    const auto text_length = static_cast<std::uint32_t>(text.size());
    std::uint64_t size = 0;
    // The document is read in two calls: this one passes no storage and asks only for the size,
    // the second fetches the bytes.
    std::int32_t status =
        group.read_document(group.context, text.data(), text_length, nullptr, 0, &size);
    if (status != kDocumentOk) return document_error_from(status);
    // The caller's capacity is the ceiling. With a capacity of 4096, a size of 1200 is resized to
    // and read, while 5000 is refused before any bytes are fetched.
    if (size > buffer.capacity()) return document_error(DocumentErrorKind::Capacity);
    if (!buffer.try_resize(size)) return document_error(DocumentErrorKind::Capacity);
    std::uint64_t read = 0;
    // An empty document makes this second call too, with a null pointer and length 0.
    status = group.read_document(group.context, text.data(), text_length,
                                 size == 0 ? nullptr : buffer.data(), size, &read);
    // The buffer already has its full size at this point, so it must be emptied or its contents
    // would pass for a document.
    if (status != kDocumentOk) {
        buffer.clear();
        return document_error_from(status);
    }
    // The two calls must agree. If 1200 bytes were announced and 1180 read, as could happen when
    // the document changes in between, the result is discarded.
    if (read != size) {
        buffer.clear();
        return document_error(DocumentErrorKind::InvalidHostResponse);
    }
    return {};
}

std::expected<void, HostDocumentError> RawProductHost::write_document_atomic(
    const DocumentPath& path, std::span<const std::uint8_t> bytes) noexcept {
    const auto& group = table_.documents;
    if (group.write_document_atomic == nullptr)
        return document_error(DocumentErrorKind::Unavailable);
    const std::string_view text = path.as_str();
    if (text.size() > kDocumentMaxU32) return document_error(DocumentErrorKind::InvalidArgument);
    // Replacing the document is left to this single host call; nothing is staged here. Empty
    // content is passed on as a null pointer with length 0.
    const std::int32_t status = group.write_document_atomic(
        group.context, text.data(), static_cast<std::uint32_t>(text.size()),
        bytes.empty() ? nullptr : bytes.data(), bytes.size());
    if (status == kDocumentOk) return {};
    return document_error_from(status);
}

}  // namespace drav_entry_abi
