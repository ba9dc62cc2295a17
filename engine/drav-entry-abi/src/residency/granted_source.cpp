/*
 * Decides which resources may be read and through which grant. Admission checks a manifest, its
 * model URIs and its grants as a whole and builds a new GrantedModelSource; extension and
 * retirement derive another one from the current source without changing it. Reads then go through
 * the stored grant of a resource and ask for no new one. ModelSourceOwner holds the current source
 * behind a shared mutex, so a reader that took the shared pointer keeps its source alive after a
 * replacement.
 */
#include "drav_entry_abi/residency/granted_source.h"
#include "refusal.h"

#include "drav_core/utf8.h"

#include <algorithm>
#include <set>

namespace drav_entry_abi::residency {

using drav_host_api::HostReadErrorKind;
using drav_host_api::ResourceReadGrant;
using drav_residency::ResourceError;
using drav_residency::ResourceId;
using drav_residency::ResourceManifest;
using drav_residency::ResourceSpec;

namespace {

// A URI of 1 to 4096 bytes of UTF-8 without a code point below 0x20 or from 0x7F to 0x9F.
bool valid_uri(std::string_view uri) {
    if (uri.empty() || uri.size() > kMaxUriBytes) return false;
    // Must come before the loop: in valid UTF-8 the byte C2 only ever starts a two-byte character,
    // which is what the test on it below relies on.
    if (!drav_core::utf8::is_valid(uri)) return false;
    for (std::size_t i = 0; i < uri.size();) {
        const auto byte = static_cast<unsigned char>(uri[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < uri.size()) {
            // The second byte is judged only after C2, because 80 to 9F are ordinary continuation
            // bytes elsewhere: C2 85 is refused, while C3 80 (U+00C0) passes.
            const auto next = static_cast<unsigned char>(uri[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
        ++i;
    }
    return true;
}

// Storage kinds that admission accepts only with an empty dependency list. Models and dependency
// groups are handled apart, and a kind in none of these sets is refused.
bool needs_no_dependencies(std::uint32_t storage) {
    return storage == drav_residency::kStorageBlob || storage == drav_residency::kStorageAudio ||
           storage == drav_residency::kStorageBakedTerrain ||
           storage == drav_residency::kStorageCompiledModel;
}

ResourceError from_host(const drav_host_api::HostResourceError& error) {
    switch (error.kind) {
        case HostReadErrorKind::Capacity:
            return ResourceError::Budget;
        case HostReadErrorKind::HostRejected:
            return ResourceError::SourceDenied;
        case HostReadErrorKind::InvalidHostResponse:
            return ResourceError::InvalidData;
    }
    // Reached only for a kind outside the listed values, which is treated as bad data.
    return ResourceError::InvalidData;
}

// Plain function for CancelTest; the context must be the Cancellation that read() puts there.
bool cancelled(void* context) noexcept {
    return static_cast<const drav_residency::Cancellation*>(context)->is_cancelled();
}

}  // namespace

// Checks everything before building anything, so a refusal leaves `previous` untouched. With
// `previous` set, its grants are reused and its bindings must come back unchanged.
std::expected<GrantedModelSource::Shared, ResourceError> GrantedModelSource::admit_with_previous(
    drav_host_api::LogicalResourceSource& grant_source, ResourceManifest manifest,
    std::vector<drav_residency::ModelUriBinding> bindings, const GrantedModelSource* previous,
    std::vector<ExplicitGrant> explicit_grants) {
    if (explicit_grants.size() > kMaxExplicitGrants) return refuse(ResourceError::Budget);

    std::map<ResourceId, ResourceReadGrant> offered;
    for (auto& [id, grant] : explicit_grants) {
        const ResourceSpec* spec = manifest.resource(id);
        // An explicit grant must name a resource of the manifest that has a source, may appear
        // once per id, and may not replace a grant already held by the previous source.
        if ((previous != nullptr && previous->grants_.contains(id)) || spec == nullptr ||
            !spec->source || offered.contains(id))
            return refuse(ResourceError::InvalidRequest);
        offered.emplace(id, std::move(grant));
    }

    // Each dependency of a model needs one binding, so models with 2 and 3 dependencies require
    // exactly 5. Together with the membership and duplicate checks below, the equal count proves
    // that none is left unbound.
    std::size_t expected_bindings = 0;
    for (const ResourceId id : manifest.order()) {
        const ResourceSpec* spec = manifest.resource(id);
        if (spec != nullptr && spec->storage == drav_residency::kStorageModel)
            expected_bindings += spec->dependencies.size();
    }
    if (bindings.size() != expected_bindings) return refuse(ResourceError::InvalidRequest);

    std::map<BindingKey, std::string> bound;
    std::set<std::pair<ResourceId, std::string>> uris_per_model;
    for (auto& binding : bindings) {
        const ResourceSpec* model = manifest.resource(binding.model);
        if (model == nullptr || model->storage != drav_residency::kStorageModel)
            return refuse(ResourceError::InvalidRequest);
        if (std::find(model->dependencies.begin(), model->dependencies.end(), binding.dependency) ==
            model->dependencies.end())
            return refuse(ResourceError::InvalidRequest);
        if (!valid_uri(binding.uri)) return refuse(ResourceError::InvalidRequest);
        // Within one model a URI may stand for only one dependency; two models may use the same
        // URI. The set takes a copy because the URI is moved into `bound` next.
        if (!uris_per_model.emplace(binding.model, binding.uri).second)
            return refuse(ResourceError::InvalidRequest);
        if (!bound.emplace(BindingKey{binding.model, binding.dependency}, std::move(binding.uri))
                 .second)
            return refuse(ResourceError::InvalidRequest);
    }

    if (previous != nullptr) {
        // Every earlier binding must be given again with the same URI; leaving one out is refused
        // just like changing it.
        for (const auto& [key, uri] : previous->bindings_) {
            auto found = bound.find(key);
            if (found == bound.end() || found->second != uri)
                return refuse(ResourceError::InvalidRequest);
        }
    }

    // Resources that share a content key share one prepared value, so their URIs must agree.
    std::map<drav_residency::ResourceKey, std::vector<std::optional<std::string>>> by_key;
    for (const ResourceId id : manifest.order()) {
        const std::optional<drav_residency::ResourceKey> key = manifest.key(id);
        const ResourceSpec* spec = manifest.resource(id);
        if (!key || spec == nullptr) return refuse(ResourceError::InvalidRequest);
        // One entry per dependency in the order of the spec, empty where nothing is bound.
        // Comparison is by position, so the same URIs in another order count as a disagreement.
        std::vector<std::optional<std::string>> list;
        for (const ResourceId dependency : spec->dependencies) {
            auto found = bound.find(BindingKey{id, dependency});
            list.push_back(found == bound.end() ? std::nullopt
                                                : std::optional<std::string>(found->second));
        }
        auto [entry, inserted] = by_key.emplace(*key, list);
        if (!inserted && entry->second != list) return refuse(ResourceError::InvalidRequest);
    }

    std::map<ResourceId, ResourceReadGrant> grants;
    for (const ResourceId id : manifest.order()) {
        const ResourceSpec* spec = manifest.resource(id);
        if (spec == nullptr) return refuse(ResourceError::InvalidRequest);
        // A group is given no grant and needs no source, so a read() of its id ends in
        // SourceDenied.
        if (spec->storage == drav_residency::kStorageDependencyGroup) continue;
        if (needs_no_dependencies(spec->storage)) {
            if (!spec->dependencies.empty()) return refuse(ResourceError::InvalidRequest);
        } else if (spec->storage == drav_residency::kStorageModel) {
            // A model may depend on blobs only, so models do not nest.
            for (const ResourceId dependency : spec->dependencies) {
                const ResourceSpec* dep = manifest.resource(dependency);
                if (dep == nullptr || dep->storage != drav_residency::kStorageBlob)
                    return refuse(ResourceError::InvalidRequest);
            }
        } else {
            return refuse(ResourceError::InvalidRequest);
        }
        if (spec->storage == drav_residency::kStorageAudio &&
            !drav_residency::is_audio_format(spec->format))
            return refuse(ResourceError::InvalidRequest);
        if (!spec->source || spec->source->kind() == 0) return refuse(ResourceError::SourceDenied);
        auto locator = drav_host_api::HostResourceLocator::try_new(spec->source->locator());
        if (!locator) return refuse(ResourceError::SourceDenied);

        // Grants are looked for in a fixed order: the previous source, then the explicit grants,
        // then the host. A resource carried over is therefore not requested from the host again.
        if (previous != nullptr) {
            if (auto kept = previous->grants_.find(id); kept != previous->grants_.end()) {
                grants.emplace(id, kept->second);
                continue;
            }
        }
        if (auto given = offered.find(id); given != offered.end()) {
            grants.emplace(id, std::move(given->second));
            offered.erase(given);
            continue;
        }
        auto granted = grant_source.grant_resource(
            drav_host_api::HostResourceId{spec->source->kind()}, *locator);
        // An error from the host is translated by from_host, while a successful answer without a
        // grant means the resource is denied. Either one fails the whole admission.
        if (!granted) return refuse(from_host(granted.error()));
        if (!*granted) return refuse(ResourceError::SourceDenied);
        grants.emplace(id, std::move(**granted));
    }
    return std::make_shared<GrantedModelSource>(std::move(manifest), std::move(grants),
                                                std::move(bound));
}

std::expected<GrantedModelSource::Shared, ResourceError> GrantedModelSource::extend_with_grants(
    const GrantedModelSource& current, drav_host_api::LogicalResourceSource& grant_source,
    ResourceManifest manifest, std::vector<drav_residency::ModelUriBinding> bindings,
    std::vector<ExplicitGrant> explicit_grants) {
    // An extension may only add: each current resource must return with an equal spec. From {1, 2}
    // the manifest {1, 2, 3} passes this check, while {1, 3} is refused because 2 is gone.
    for (const ResourceId id : current.manifest_.order()) {
        const ResourceSpec* kept = manifest.resource(id);
        if (kept == nullptr || !(*kept == *current.manifest_.resource(id)))
            return refuse(ResourceError::InvalidRequest);
    }
    return admit_with_previous(grant_source, std::move(manifest), std::move(bindings), &current,
                               std::move(explicit_grants));
}

std::expected<GrantedModelSource::Shared, ResourceError> GrantedModelSource::retire(
    const GrantedModelSource& current, ResourceManifest manifest) {
    // The opposite rule to extension: the new manifest may only drop resources. From {1, 2, 3} it
    // may become {1, 3}, but a new id or a changed spec is refused. No grant source is needed,
    // since surviving grants are copied.
    for (const ResourceId id : manifest.order()) {
        const ResourceSpec* before = current.manifest_.resource(id);
        const ResourceSpec* after = manifest.resource(id);
        if (before == nullptr || after == nullptr || !(*before == *after))
            return refuse(ResourceError::InvalidRequest);
    }
    std::map<ResourceId, ResourceReadGrant> grants;
    for (const auto& [id, grant] : current.grants_)
        if (manifest.resource(id) != nullptr) grants.emplace(id, grant);
    std::map<BindingKey, std::string> bindings;
    // A binding survives only if both its model and its dependency do.
    for (const auto& [key, uri] : current.bindings_)
        if (manifest.resource(key.first) != nullptr && manifest.resource(key.second) != nullptr)
            bindings.emplace(key, uri);
    return std::make_shared<GrantedModelSource>(std::move(manifest), std::move(grants),
                                                std::move(bindings));
}

std::optional<std::string_view> GrantedModelSource::uri(ResourceId model,
                                                        ResourceId dependency) const {
    auto found = bindings_.find(BindingKey{model, dependency});
    if (found == bindings_.end()) return std::nullopt;
    // The view points into this source's map, so the caller must keep the source alive while using
    // it.
    return std::string_view(found->second);
}

std::expected<void, ResourceError> GrantedModelSource::read(
    const ResourceSpec& spec, drav_core::BoundedVec<std::uint8_t>& buffer,
    const drav_residency::Cancellation& cancellation) {
    // Done first, so a refusal before the grant is used leaves the buffer empty.
    buffer.clear();
    const ResourceSpec* admitted = manifest_.resource(spec.id);
    // The whole spec must equal the admitted one; a known id with any other field changed is
    // denied.
    if (admitted == nullptr || !(*admitted == spec)) return refuse(ResourceError::SourceDenied);
    if (cancellation.is_cancelled()) return refuse(ResourceError::Cancelled);
    // The buffer must not be able to hold more than the spec's input size: with input_bytes of
    // 1000, a capacity of 1024 is refused and 1000 is accepted.
    if (buffer.capacity() > spec.input_bytes) return refuse(ResourceError::Budget);
    auto grant = grants_.find(spec.id);
    if (grant == grants_.end()) return refuse(ResourceError::SourceDenied);
    if (cancellation.is_cancelled()) return refuse(ResourceError::Cancelled);
    // CancelTest carries a plain void pointer, hence the const_cast; cancelled() turns it back
    // into a const pointer and only reads. The test refers to the caller's object, which outlives
    // this call.
    const drav_host_api::CancelTest test{
        &cancelled, const_cast<void*>(static_cast<const void*>(&cancellation))};
    const drav_host_api::GrantReadOutcome outcome = grant->second.read(buffer, test);
    // Checked before the outcome, so cancellation wins over both a host error and a read that
    // completed.
    if (cancellation.is_cancelled()) return refuse(ResourceError::Cancelled);
    if (!outcome) return refuse(from_host(outcome.error()));
    switch (*outcome) {
        case drav_host_api::GrantRead::Read:
            return {};
        case drav_host_api::GrantRead::Missing:
            return refuse(ResourceError::Unavailable);
        case drav_host_api::GrantRead::Cancelled:
            return refuse(ResourceError::Cancelled);
    }
    // Reached only if the outcome holds a value outside the three cases.
    return refuse(ResourceError::Cancelled);
}

// Waits for a writer if there is one. The shared pointer is copied under the lock, so the caller
// can use the source afterwards without holding it.
GrantedModelSource::Shared ModelSourceOwner::current() const {
    std::shared_lock lock(mutex_);
    return source_;
}

// Same as current() but does not wait: if the shared lock cannot be had at once, the answer is
// Busy.
std::expected<GrantedModelSource::Shared, ResourceError> ModelSourceOwner::try_current() const {
    std::shared_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return refuse(ResourceError::Busy);
    return source_;
}

// After the swap `next` holds the old source. As a parameter it is destroyed after the local lock,
// so if this was the last reference, the old source is freed with the mutex already released.
std::expected<void, ResourceError> ModelSourceOwner::try_replace(GrantedModelSource::Shared next) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return refuse(ResourceError::Busy);
    // A handle swap cannot fail half-way, so the lock is never left poisoned.
    source_.swap(next);
    return {};
}

std::expected<ModelSourceOwner::Writer, ResourceError> ModelSourceOwner::try_write() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return refuse(ResourceError::Busy);
    // The exclusive lock moves into the Writer. While it is held, the try_ functions answer Busy
    // and current() blocks, so the thread that holds it must not call current().
    return Writer(*this, std::move(lock));
}

}  // namespace drav_entry_abi::residency
