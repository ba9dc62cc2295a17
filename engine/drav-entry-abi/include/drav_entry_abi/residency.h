#pragma once
// The residency side of the product's host record: the residency host that create may install,
// its model bindings, and Grants, the grant source that residency sessions use.

#include "drav_entry_abi/abi_v1.h"
#include "drav_host_api/resource_grants.h"
#include "drav_residency/session.h"

#include <cstdint>
#include <string>

namespace drav_entry_abi {

// A model's external URI and the (model, dependency) pair behind it.
using ModelUriBinding = drav_residency::ModelUriBinding;

// What the host record needs of a residency host ready to install. The residency runtime's
// broker implements it.
class ResidencyHost {
  public:
    virtual ~ResidencyHost() = default;
    // Called once when the host record takes it; false refuses the installation.
    virtual bool on_install() noexcept = 0;
};

namespace residency {

// The LogicalResourceSource of residency sessions: it reads nothing itself and grants through
// the host's resource grants function.
class Grants final : public drav_host_api::LogicalResourceSource {
  public:
    Grants(void* context, HostGrantResourceFnV1 grant) noexcept
        : context_(context), grant_(grant) {}

    std::expected<std::optional<drav_host_api::ResourceReadGrant>, drav_host_api::HostResourceError>
    grant_resource(drav_host_api::HostResourceId kind,
                   std::optional<drav_host_api::HostResourceLocator> locator) noexcept override;
    // Always absent, with `out` empty.
    std::expected<bool, drav_host_api::HostResourceError> read_resource(
        drav_host_api::HostResourceId kind,
        std::optional<drav_host_api::HostResourceLocator> locator,
        drav_core::BoundedVec<std::uint8_t>& out) noexcept override;

  private:
    void* context_;
    HostGrantResourceFnV1 grant_;
};

// Grants one resource through a host grant function (none without a function).
std::expected<std::optional<drav_host_api::ResourceReadGrant>, drav_host_api::HostResourceError>
grant_from_host(void* context, HostGrantResourceFnV1 grant, drav_host_api::HostResourceId kind,
                std::optional<drav_host_api::HostResourceLocator> locator) noexcept;

}  // namespace residency

}  // namespace drav_entry_abi
