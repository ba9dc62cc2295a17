/*
 * Length and text checks for document paths and dialog requests, made before they are used. A bad
 * path is reported as Capacity, even when it is empty, while a bad dialog field is reported as
 * InvalidArgument.
 */
#include "drav_host_api/documents.h"

#include "text_rules.h"

namespace drav_host_api {

std::expected<DocumentPath, HostDocumentError> DocumentPath::try_new(std::string_view text) {
    if (text.empty() || text.size() > kDocumentPathMaxBytes)
        return std::unexpected(HostDocumentError::of(HostDocumentError::Kind::Capacity));
    return DocumentPath(std::string(text));
}

std::expected<void, HostDocumentError> DocumentDialogRequest::validate() const noexcept {
    const auto invalid = [] {
        return std::unexpected(HostDocumentError::of(HostDocumentError::Kind::InvalidArgument));
    };
    if (title.empty() || title.size() > kDocumentTitleMaxBytes || !detail::is_printable_utf8(title))
        return invalid();
    // A missing initial name is fine, but one that is present must not be empty.
    if (initial_name && (initial_name->empty() || initial_name->size() > kDocumentPathMaxBytes ||
                         !detail::is_printable_utf8(*initial_name)))
        return invalid();
    return {};
}

}  // namespace drav_host_api
