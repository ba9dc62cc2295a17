// RawProductHost's residency part: the session opened inside initialize, the one-slot queue of
// extensions and retirements run after the frame's broker step, and the adapter pins behind the
// host's resolve and audio entries.

#include "drav_entry_abi/raw_product_host.h"

#include "drav_entry_abi/residency/native_host.h"
#include "drav_entry_abi/residency/resident_factories.h"

#include <stdexcept>

namespace drav_entry_abi {

using drav_residency::ResourceError;
using drav_residency::ResourceManifest;
using drav_residency::ResourceSession;
using Slot = ResidencyRequestSlot::State;

namespace {

// Wraps the code in std::unexpected, which converts to an std::expected of any value type, so each
// entry below can return its refusals the same way.
std::unexpected<ResourceError> refuse(ResourceError error) {
    return std::unexpected(error);
}

// The installed grant set as the grant source of a session; it reads nothing itself.
class InstalledGrants final : public drav_host_api::LogicalResourceSource {
  public:
    // Keeps a pointer and copies nothing, so the grant set must outlive this object;
    // with_grant_source builds it on the stack for a single call.
    explicit InstalledGrants(const drav_host_api::ResourceGrantSet& grants) noexcept
        : grants_(&grants) {}
    std::expected<std::optional<drav_host_api::ResourceReadGrant>, drav_host_api::HostResourceError>
    grant_resource(drav_host_api::HostResourceId kind,
                   std::optional<drav_host_api::HostResourceLocator> locator) noexcept override {
        return grants_->grant_resource(kind, locator);
    }
    std::expected<bool, drav_host_api::HostResourceError> read_resource(
        drav_host_api::HostResourceId, std::optional<drav_host_api::HostResourceLocator>,
        drav_core::BoundedVec<std::uint8_t>& out) noexcept override {
        // Cleared before false is returned, so a buffer the caller reuses cannot still show the
        // bytes of an earlier read.
        out.clear();
        return false;
    }

  private:
    const drav_host_api::ResourceGrantSet* grants_;
};

// Calls `use` with the session grant source: the installed grants, else the host's group.
template <class Use>
auto with_grant_source(const std::optional<drav_host_api::ResourceGrantSet>& installed,
                       const HostServicesTableV1& table, Use&& use) {
    // An installed set replaces the host's group completely: a kind the set does not grant is not
    // looked up in the host's table afterwards.
    if (installed) {
        InstalledGrants source(*installed);
        // The source lives in this block, so `use` must be done with it when it returns. The cast
        // gives both branches the same argument type, and their return types must match too
        // because the result is deduced.
        return use(static_cast<drav_host_api::LogicalResourceSource&>(source));
    }
    residency::Grants source(table.resource_grants.context, table.resource_grants.grant_resource);
    return use(static_cast<drav_host_api::LogicalResourceSource&>(source));
}

// Size charged to a queued request: a fixed amount per grant, plus a fixed amount and the URI
// length per binding. With two bindings whose URIs have 10 and 30 bytes and no grants, it is 2 *
// kQueuedBindingBytes + 40.
std::uint64_t payload_bytes(const std::vector<ModelUriBinding>& bindings,
                            const std::vector<drav_host_api::ResidencyGrant>& grants) {
    std::uint64_t bytes = grants.size() * kQueuedGrantBytes;
    for (const ModelUriBinding& binding : bindings)
        bytes += kQueuedBindingBytes + binding.uri.size();
    return bytes;
}

}  // namespace

std::expected<std::unique_ptr<ResourceSession>, ResourceError> RawProductHost::open_residency(
    const ResourceManifest& manifest, const drav_residency::ResidencyBudget& budget) noexcept {
    // A session can be opened only while initialize is running; before or after that the answer is
    // Busy, even when no residency host exists.
    if (!initializing_) return refuse(ResourceError::Busy);
    if (residency_ == nullptr) return refuse(ResourceError::Unavailable);
    // The bindings parameter is taken by value, so model_bindings_ is copied and the member stays
    // intact for another open.
    return open_residency_with_model_uris(manifest, model_bindings_, budget);
}

std::expected<std::unique_ptr<ResourceSession>, ResourceError>
RawProductHost::open_residency_with_model_uris(
    const ResourceManifest& manifest, std::vector<ModelUriBinding> bindings,
    const drav_residency::ResidencyBudget& budget) noexcept {
    if (!initializing_) return refuse(ResourceError::Busy);
    if (residency_ == nullptr) return refuse(ResourceError::Unavailable);
    // All exits of the lambda spell out the same expected type, because its return type is
    // deduced; the last one also converts the client pointer to the ResourceSession base.
    return with_grant_source(grants_, table_, [&](drav_host_api::LogicalResourceSource& source) {
        auto client = residency_->open(source, manifest, budget, std::move(bindings));
        if (!client)
            return std::expected<std::unique_ptr<ResourceSession>, ResourceError>(
                refuse(client.error()));
        return std::expected<std::unique_ptr<ResourceSession>, ResourceError>(
            std::unique_ptr<ResourceSession>(std::move(*client)));
    });
}

std::expected<void, ResourceError> RawProductHost::queue_residency_extension(
    ResourceManifest manifest, std::vector<ModelUriBinding> bindings) noexcept {
    return queue_residency_extension_with_grants(std::move(manifest), std::move(bindings), {});
}

std::expected<void, ResourceError> RawProductHost::queue_residency_extension_with_grants(
    ResourceManifest manifest, std::vector<ModelUriBinding> bindings,
    std::vector<drav_host_api::ResidencyGrant> grants) noexcept {
    // The slot must be Empty, so a finished request blocks new ones until
    // take_residency_extension_result collects its result. Requests are also refused until
    // initialize has completed.
    if (request_.state != Slot::Empty || !initialized_ || initializing_)
        return refuse(ResourceError::Busy);
    if (residency_ == nullptr) return refuse(ResourceError::Unavailable);
    // The count is tested first, so payload_bytes multiplies only a grant count that is already
    // within its limit.
    if (grants.size() > kMaxQueuedGrants ||
        payload_bytes(bindings, grants) > kMaxQueuedPayloadBytes)
        return refuse(ResourceError::Budget);
    // Reached only after all checks have passed, so a refused call leaves the slot as it was. The
    // work itself waits for advance_residency.
    request_.state = Slot::QueuedExtension;
    request_.manifest.emplace(std::move(manifest));
    request_.bindings = std::move(bindings);
    request_.grants = std::move(grants);
    return {};
}

std::expected<void, ResourceError> RawProductHost::queue_residency_retirement(
    ResourceManifest manifest) noexcept {
    if (request_.state != Slot::Empty || !initialized_ || initializing_)
        return refuse(ResourceError::Busy);
    if (residency_ == nullptr) return refuse(ResourceError::Unavailable);
    // Bindings and grants stay as the emptied slot left them, because a retirement is run from its
    // manifest alone.
    request_.state = Slot::QueuedRetirement;
    request_.manifest.emplace(std::move(manifest));
    return {};
}

// Hands out a result once. A first call after completion returns it and empties the slot; a second
// call finds no completed request and returns pending, the same answer as for a request still
// queued.
std::uint8_t RawProductHost::take_residency_extension_result() noexcept {
    if (request_.state != Slot::Completed) return drav_host_api::kResidencyResultPending;
    // Copied out first, since the next line overwrites the slot that holds it.
    const std::uint8_t result = request_.result;
    request_ = ResidencyRequestSlot{};
    return result;
}

// Advances the residency host, then runs at most one queued request. The return value speaks only
// for the host's own step: a request that fails still yields success here, and its error is left
// in the slot for take_residency_extension_result.
std::expected<void, ResourceError> RawProductHost::advance_residency(std::uint64_t now,
                                                                     std::uint64_t frame) {
    if (initializing_) return refuse(ResourceError::Busy);
    if (residency_ != nullptr) {
        // On failure the function leaves before touching the slot, so a queued request stays
        // queued and is tried at the next call.
        if (auto advanced = residency_->advance(now, frame); !advanced)
            return refuse(advanced.error());
    }
    // Remembered because the state becomes Admitting below, while the choice between retire and
    // extend still depends on which kind was queued.
    const Slot queued = request_.state;
    if (queued != Slot::QueuedExtension && queued != Slot::QueuedRetirement) return {};

    // While the request runs the slot is neither Empty nor Completed, so a queue call made from
    // inside the host's grant callback gets Busy and a take gets pending.
    request_.state = Slot::Admitting;
    ResourceManifest manifest = std::move(*request_.manifest);
    request_.manifest.reset();
    // Stands as the result if there is no residency host to run the request.
    std::expected<void, ResourceError> done = refuse(ResourceError::Unavailable);
    if (residency_ != nullptr && queued == Slot::QueuedRetirement) {
        done = residency_->retire(std::move(manifest));
    } else if (residency_ != nullptr) {
        std::vector<residency::ExplicitGrant> grants = std::move(request_.grants);
        std::vector<ModelUriBinding> bindings = std::move(request_.bindings);
        done =
            with_grant_source(grants_, table_, [&](drav_host_api::LogicalResourceSource& source) {
                return residency_->extend_with_grants(source, std::move(manifest),
                                                      std::move(bindings), std::move(grants));
            });
    }
    if (request_.state != Slot::Admitting)
        throw std::logic_error("the residency request slot changed while its request ran");
    // Resetting the whole slot drops what is left of the payload before the result is published.
    // With an error the result is the ResourceError's numeric value cut to one byte.
    request_ = ResidencyRequestSlot{};
    request_.state = Slot::Completed;
    request_.result =
        done ? drav_host_api::kResidencyResultSuccess : static_cast<std::uint8_t>(done.error());
    return {};
}

// Only the success of the lookup matters; the resident it finds is dropped and nothing is pinned.
// Unlike the adapter entries below, it does not refuse while initialize is running.
std::expected<void, ResourceError> RawProductHost::validate_resident_mesh(
    drav_residency::RetainHandle handle) noexcept {
    if (residency_ == nullptr || !residency_->session()) return refuse(ResourceError::Unavailable);
    auto resident = residency_->session()->resident(handle);
    if (!resident) return refuse(resident.error());
    return {};
}

namespace {

// Pins the handle's resource for an adapter of `factory`'s size and builds the host's resources.
template <class Factory>
std::expected<residency::NativeResidentResources, ResourceError> build_resident(
    bool initializing, residency::NativeResidencyHost* host, drav_residency::RetainHandle handle,
    const Factory& factory) {
    if (initializing) return refuse(ResourceError::Busy);
    if (host == nullptr || !host->session()) return refuse(ResourceError::Unavailable);
    // The pin is taken before anything is built and is then moved into the factory, so a refused
    // pin means create is not called.
    auto pin = host->session()->pin_adapter(handle, factory.allocation_bytes());
    if (!pin) return refuse(pin.error());
    return factory.create(std::move(*pin));
}

}  // namespace

std::expected<residency::NativeResidentResources, ResourceError>
RawProductHost::resident_render_resources(
    drav_residency::RetainHandle handle,
    const residency::NativeRenderResourcesFactory& factory) noexcept {
    // The raw pointer may be null; build_resident tests it and answers Unavailable.
    return build_resident(initializing_, residency_.get(), handle, factory);
}

std::expected<residency::NativeResidentResources, ResourceError>
RawProductHost::resident_audio_resources(
    drav_residency::RetainHandle handle,
    const residency::NativeAudioResourcesFactory& factory) noexcept {
    return build_resident(initializing_, residency_.get(), handle, factory);
}

}  // namespace drav_entry_abi
