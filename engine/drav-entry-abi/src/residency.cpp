/*
 * Turns a grant request into a call through the host's C function pointer and adopts the record it
 * fills in. Grants carries the context and function for that call and reads no bytes itself.
 */
#include "drav_entry_abi/residency.h"

#include "drav_core/bounded_vec.h"
#include "drav_entry_abi/host_records.h"

#include <limits>

namespace drav_entry_abi::residency {

using namespace drav_host_api;

std::expected<std::optional<ResourceReadGrant>, HostResourceError> grant_from_host(
    void* context, HostGrantResourceFnV1 grant, HostResourceId kind,
    std::optional<HostResourceLocator> locator) noexcept {
    // Without a grant function the result is an empty optional, not an error.
    if (grant == nullptr) return std::optional<ResourceReadGrant>();
    const std::string_view text = locator ? locator->as_str() : std::string_view();
    // The host takes a 32-bit length, so a longer text is refused before the cast could truncate
    // it.
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(HostResourceError::invalid_host_response());
    RawFileReadGrantV1 record{};
    // An absent locator is passed as a null pointer with length 0.
    const std::int32_t status = grant(context, kind.value, locator ? text.data() : nullptr,
                                      static_cast<std::uint32_t>(text.size()), &record);
    return adopt_file_read_grant(status, record);
}

std::expected<std::optional<ResourceReadGrant>, HostResourceError> Grants::grant_resource(
    HostResourceId kind, std::optional<HostResourceLocator> locator) noexcept {
    return grant_from_host(context_, grant_, kind, locator);
}

std::expected<bool, HostResourceError> Grants::read_resource(
    HostResourceId, std::optional<HostResourceLocator>,
    drav_core::BoundedVec<std::uint8_t>& out) noexcept {
    out.clear();
    return false;
}

}  // namespace drav_entry_abi::residency
