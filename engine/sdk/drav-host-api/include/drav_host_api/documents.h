#pragma once
// Documents named by the user: the system's open and save dialogs for a kind of document, whole
// reads, atomic writes, and grants that read or write one absolute path from a worker thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace drav_core {
template <class T>
class BoundedVec;
}

namespace drav_host_api {

struct CancelTest;
class ResourceReadGrant;

inline constexpr std::size_t kDocumentPathMaxBytes = 4096;
inline constexpr std::size_t kDocumentTitleMaxBytes = 128;

struct HostDocumentError {
    enum class Kind : std::uint8_t {
        Cancelled,            // 1
        Unavailable,          // no host function, or -1
        InvalidArgument,      // -2, or refused before the host
        Capacity,             // -3, or a size refused before the host
        Io,                   // -4
        InvalidHostResponse,  // an answer that contradicts the request
        HostRejected,         // any other status, kept in status
    };
    Kind kind = Kind::Unavailable;
    std::int32_t status = 0;  // the host's code when the host reported the error

    static constexpr HostDocumentError of(Kind kind, std::int32_t status = 0) noexcept {
        return {kind, status};
    }
    friend bool operator==(const HostDocumentError&, const HostDocumentError&) = default;
};

// An owned text of 1 to 4096 bytes naming one document.
class DocumentPath {
  public:
    // Capacity for an empty text or one longer than 4096 bytes.
    static std::expected<DocumentPath, HostDocumentError> try_new(std::string_view text);
    std::string_view as_str() const noexcept { return text_; }

    friend bool operator==(const DocumentPath&, const DocumentPath&) = default;

  private:
    explicit DocumentPath(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The host receives the value plus one.
enum class DocumentKind : std::uint32_t {
    Arena = 0,
    Ship = 1,
    Structure = 2,
    Celestial = 3,
};

// The host receives the value plus one.
enum class DocumentDialogMode : std::uint32_t {
    Open = 0,
    Save = 1,
};

struct DocumentDialogRequest {
    std::optional<std::string> initial_name;
    std::string title;
    DocumentKind kind = DocumentKind::Arena;
    DocumentDialogMode mode = DocumentDialogMode::Open;

    // A title of 1 to 128 bytes and an initial name, when present, of 1 to 4096 bytes, both
    // UTF-8 without a code point below 32 or from 127 to 159; else InvalidArgument.
    std::expected<void, HostDocumentError> validate() const noexcept;
};

// Writes one granted document atomically from a worker thread.
class WorkerDocumentWriter {
  public:
    virtual ~WorkerDocumentWriter() = default;
    // `cancel` is asked on the writing thread between the host's steps; true cancels.
    virtual std::expected<void, HostDocumentError> write_atomic(
        std::span<const std::uint8_t> bytes, const CancelTest& cancel) noexcept = 0;
};

struct DocumentWriteGrant {
    DocumentPath path;
    std::unique_ptr<WorkerDocumentWriter> writer;
};

class DocumentStore {
  public:
    // Paths are absolute; backslashes are taken as slashes.
    virtual std::expected<DocumentWriteGrant, HostDocumentError> grant_document_write(
        std::string_view path) noexcept = 0;
    virtual std::expected<ResourceReadGrant, HostDocumentError> grant_document_read(
        std::string_view path) noexcept = 0;
    // None when the user dismissed the dialog.
    virtual std::expected<std::optional<DocumentPath>, HostDocumentError> select_document(
        const DocumentDialogRequest& request) noexcept = 0;
    // The whole document into `buffer`, up to its fixed capacity; empty on failure.
    virtual std::expected<void, HostDocumentError> read_document(
        const DocumentPath& path, drav_core::BoundedVec<std::uint8_t>& buffer) noexcept = 0;
    // The target is either left as it was or replaced whole.
    virtual std::expected<void, HostDocumentError> write_document_atomic(
        const DocumentPath& path, std::span<const std::uint8_t> bytes) noexcept = 0;

  protected:
    ~DocumentStore() = default;
};

namespace documents {
using ::drav_host_api::DocumentDialogMode;
using ::drav_host_api::DocumentDialogRequest;
using ::drav_host_api::DocumentKind;
using ::drav_host_api::DocumentPath;
using ::drav_host_api::DocumentStore;
using ::drav_host_api::DocumentWriteGrant;
using ::drav_host_api::HostDocumentError;
namespace writer {
using ::drav_host_api::WorkerDocumentWriter;
}  // namespace writer
}  // namespace documents

}  // namespace drav_host_api
