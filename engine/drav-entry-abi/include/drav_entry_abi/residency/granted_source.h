#pragma once
// Where the residency workers read each resource's bytes: one validated manifest bound to one
// read grant per resource with a source, and to the URIs through which a model names its
// dependencies. A value never changes; opening, extending and retiring the session build a new
// one, which the source owner swaps in under its write lock.

#include "drav_host_api/resource_grants.h"
#include "drav_host_api/resources.h"
#include "drav_residency/manifest.h"
#include "drav_residency/session.h"
#include "drav_residency/worker.h"

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace drav_entry_abi::residency {

using ExplicitGrant = std::pair<drav_residency::ResourceId, drav_host_api::ResourceReadGrant>;

inline constexpr std::size_t kMaxExplicitGrants = 1024;
inline constexpr std::size_t kMaxUriBytes = 4096;

class GrantedModelSource final : public drav_residency::ModelInputSource {
  public:
    using Shared = std::shared_ptr<GrantedModelSource>;
    using BindingKey = std::pair<drav_residency::ResourceId, drav_residency::ResourceId>;

    static std::expected<Shared, drav_residency::ResourceError> admit_with_previous(
        drav_host_api::LogicalResourceSource& grant_source,
        drav_residency::ResourceManifest manifest,
        std::vector<drav_residency::ModelUriBinding> bindings, const GrantedModelSource* previous,
        std::vector<ExplicitGrant> explicit_grants);
    static std::expected<Shared, drav_residency::ResourceError> extend_with_grants(
        const GrantedModelSource& current, drav_host_api::LogicalResourceSource& grant_source,
        drav_residency::ResourceManifest manifest,
        std::vector<drav_residency::ModelUriBinding> bindings,
        std::vector<ExplicitGrant> explicit_grants);
    static std::expected<Shared, drav_residency::ResourceError> retire(
        const GrantedModelSource& current, drav_residency::ResourceManifest manifest);

    // The worker-side read of one resource through its grant.
    std::expected<void, drav_residency::ResourceError> read(
        const drav_residency::ResourceSpec& spec, drav_core::BoundedVec<std::uint8_t>& buffer,
        const drav_residency::Cancellation& cancellation) override;

    const drav_residency::ResourceManifest& manifest() const noexcept { return manifest_; }
    const std::map<drav_residency::ResourceId, drav_host_api::ResourceReadGrant>& grants()
        const noexcept {
        return grants_;
    }
    // The URI bound to (model, dependency), if any.
    std::optional<std::string_view> uri(drav_residency::ResourceId model,
                                        drav_residency::ResourceId dependency) const;

    GrantedModelSource(
        drav_residency::ResourceManifest manifest,
        std::map<drav_residency::ResourceId, drav_host_api::ResourceReadGrant> grants,
        std::map<BindingKey, std::string> bindings)
        : manifest_(std::move(manifest)),
          grants_(std::move(grants)),
          bindings_(std::move(bindings)) {}

  private:
    drav_residency::ResourceManifest manifest_;
    std::map<drav_residency::ResourceId, drav_host_api::ResourceReadGrant> grants_;
    std::map<BindingKey, std::string> bindings_;
};

// The slot holding the current source. Workers take the read lock only to copy the handle; the
// main thread only ever tries the locks, so it never waits on a worker.
class ModelSourceOwner {
  public:
    explicit ModelSourceOwner(GrantedModelSource::Shared source) : source_(std::move(source)) {}

    // For the workers: waits out a swap in progress, which is one handle move.
    GrantedModelSource::Shared current() const;
    // For the main thread: Busy when a worker holds the read lock.
    std::expected<GrantedModelSource::Shared, drav_residency::ResourceError> try_current() const;
    std::expected<void, drav_residency::ResourceError> try_replace(GrantedModelSource::Shared next);

    // The write lock, held across a session rewrite so that no worker copies the handle between
    // the check of the current source and its replacement.
    class Writer {
      public:
        const GrantedModelSource::Shared& current() const noexcept { return owner_->source_; }
        void replace(GrantedModelSource::Shared next) noexcept { owner_->source_.swap(next); }

      private:
        friend class ModelSourceOwner;
        Writer(ModelSourceOwner& owner, std::unique_lock<std::shared_mutex> lock) noexcept
            : owner_(&owner), lock_(std::move(lock)) {}
        ModelSourceOwner* owner_;
        std::unique_lock<std::shared_mutex> lock_;
    };
    // For the main thread: Busy when a worker holds the read lock.
    std::expected<Writer, drav_residency::ResourceError> try_write();

    // The read lock as a worker holds it while it copies the handle; tests hold it across a
    // main-thread operation to see that operation refuse rather than wait.
    std::shared_lock<std::shared_mutex> hold_read() const {
        return std::shared_lock<std::shared_mutex>(mutex_);
    }

  private:
    mutable std::shared_mutex mutex_;
    GrantedModelSource::Shared source_;
};

}  // namespace drav_entry_abi::residency
