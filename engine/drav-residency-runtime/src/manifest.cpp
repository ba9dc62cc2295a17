/*
 * Validates resource descriptions and turns them into a manifest with a dependency order and a
 * content key per resource. try_new and try_extend check the count, insert files the descriptions
 * by identity, and build checks the edges, sorts and derives keys. Extending starts from a copy of
 * the old map and reuses the old keys. Errors come back as a kind, with the identity concerned
 * where there is one.
 */
#include "drav_residency/manifest.h"

#include <fmt/core.h>

#include <set>
#include <tuple>

namespace drav_residency {

std::string_view name(ManifestErrorKind kind) noexcept {
    switch (kind) {
        case ManifestErrorKind::InvalidSource:
            return "InvalidSource";
        case ManifestErrorKind::InvalidBudget:
            return "InvalidBudget";
        case ManifestErrorKind::ResourceCount:
            return "ResourceCount";
        case ManifestErrorKind::DuplicateId:
            return "DuplicateId";
        case ManifestErrorKind::MissingDependency:
            return "MissingDependency";
        case ManifestErrorKind::DuplicateDependency:
            return "DuplicateDependency";
        case ManifestErrorKind::DependencyCount:
            return "DependencyCount";
        case ManifestErrorKind::Cycle:
            return "Cycle";
        case ManifestErrorKind::InvalidLimits:
            return "InvalidLimits";
        case ManifestErrorKind::ConflictingLimits:
            return "ConflictingLimits";
    }
    // Reached only for a value outside the enumeration.
    return "InvalidSource";
}

std::string debug_string(const ManifestError& error) {
    if (!error.id) return std::string(name(error.kind));
    return fmt::format("{}({})", name(error.kind), debug_string(*error.id));
}

namespace {
ManifestError fail(ManifestErrorKind kind, std::optional<ResourceId> id = std::nullopt) {
    return ManifestError{kind, id};
}
}  // namespace

// Moves the descriptions into the caller's map one by one and stops at the first bad one. The map
// may then be partly filled, which does no harm because both callers work on a local map and drop
// it on error.
std::optional<ManifestError> ResourceManifest::insert(SpecMap& map,
                                                      std::vector<ResourceSpec>& specs) {
    for (ResourceSpec& spec : specs) {
        if (!spec.valid_storage()) return fail(ManifestErrorKind::InvalidLimits, spec.id);
        if (spec.dependencies.size() > kMaxDependencies) {
            return fail(ManifestErrorKind::DependencyCount, spec.id);
        }
        // Catches repeats within the list as well as clashes with resources already in the map.
        if (map.contains(spec.id)) return fail(ManifestErrorKind::DuplicateId, spec.id);
        // Copied first because the description is moved away in the next statement.
        const ResourceId id = spec.id;
        map.emplace(id, std::make_shared<const ResourceSpec>(std::move(spec)));
    }
    return std::nullopt;
}

// Takes a map already checked by insert. previous is null for a new manifest and otherwise
// supplies the keys to carry over.
std::expected<ResourceManifest, ManifestError> ResourceManifest::build(SpecMap map,
                                                                       const Data* previous) {
    // Edges, by ascending identity and then in each resource's dependency order.
    std::map<ResourceId, std::vector<ResourceId>> dependents;
    std::map<ResourceId, std::size_t> unordered;
    std::set<ResourceId> ready;
    for (const auto& [id, spec] : map) {
        std::set<ResourceId> seen;
        for (const ResourceId dep : spec->dependencies) {
            // The error names the absent dependency, not the resource that asked for it.
            if (!map.contains(dep))
                return std::unexpected(fail(ManifestErrorKind::MissingDependency, dep));
            if (!seen.insert(dep).second) {
                return std::unexpected(fail(ManifestErrorKind::DuplicateDependency, dep));
            }
            dependents[dep].push_back(id);
        }
        // Counts the dependencies not yet placed in the order. Duplicates were refused above, so
        // each one lowers it exactly once.
        unordered.emplace(id, spec->dependencies.size());
        if (spec->dependencies.empty()) ready.insert(id);
    }

    // Kahn's method, always taking the smallest ready identity.
    auto data = std::make_shared<Data>();
    data->order.reserve(map.size());
    while (!ready.empty()) {
        // Taking the smallest makes the order depend only on the set of resources, not on how they
        // were listed. If 1 depends on 3 and 2 stands alone, the order is 2, 3, 1.
        const ResourceId id = *ready.begin();
        ready.erase(ready.begin());
        data->order.push_back(id);
        const auto it = dependents.find(id);
        if (it == dependents.end()) continue;
        for (const ResourceId dependent : it->second) {
            if (--unordered.at(dependent) == 0) ready.insert(dependent);
        }
    }
    // Resources on a cycle, or behind one, keep a count above zero and do not reach the order. No
    // single identity is to blame, so none is reported.
    if (data->order.size() < map.size()) return std::unexpected(fail(ManifestErrorKind::Cycle));

    // Keys in dependency order; resources the previous manifest held keep their keys.
    using Limits = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
    std::map<ResourceKey, Limits> limits_by_key;
    std::vector<ResourceKey> dependency_keys;
    for (const ResourceId id : data->order) {
        const ResourceSpec& spec = *map.at(id);
        ResourceKey key;
        // The empty iterator only gives both branches one type; it is not looked at, since
        // previous is tested first below.
        const auto kept = previous ? previous->keys.find(id)
                                   : std::map<ResourceId, ResourceKey>::const_iterator{};
        if (previous && kept != previous->keys.end()) {
            key = kept->second;
        } else {
            dependency_keys.clear();
            for (const ResourceId dep : spec.dependencies)
                dependency_keys.push_back(data->keys.at(dep));
            key = content_key(spec, dependency_keys);
        }
        const Limits limits{spec.input_bytes, spec.prepared_bytes, spec.device_bytes};
        const auto [entry, inserted] = limits_by_key.emplace(key, limits);
        // Resources with one key share a node in the session, so they must agree on all three
        // sizes. Input sizes of 10 and 20 under the same key are refused, naming the later
        // resource in the order.
        if (!inserted && entry->second != limits) {
            return std::unexpected(fail(ManifestErrorKind::ConflictingLimits, id));
        }
        data->keys.emplace(id, key);
    }
    data->resources = std::move(map);
    return ResourceManifest(std::move(data));
}

std::expected<ResourceManifest, ManifestError> ResourceManifest::try_new(
    std::vector<ResourceSpec> specs) {
    if (specs.empty() || specs.size() > kMaxManifestResources) {
        return std::unexpected(fail(ManifestErrorKind::ResourceCount));
    }
    SpecMap map;
    if (auto error = insert(map, specs)) return std::unexpected(*error);
    return build(std::move(map), nullptr);
}

std::expected<ResourceManifest, ManifestError> ResourceManifest::try_extend(
    const ResourceManifest& manifest, std::vector<ResourceSpec> specs) {
    if (manifest.size() + specs.size() > kMaxManifestResources) {
        return std::unexpected(fail(ManifestErrorKind::ResourceCount));
    }
    // Nothing to add, so the given manifest comes back with its order and keys as they are.
    if (specs.empty()) return manifest;
    SpecMap map = manifest.data_->resources;  // shares the old descriptions
    if (auto error = insert(map, specs)) return std::unexpected(*error);
    // Old keys stay valid because insert refuses known identities, so no earlier description can
    // have changed.
    return build(std::move(map), manifest.data_.get());
}

// The pointer belongs to the manifest's data and must not outlive it; shared_resource gives one
// that can.
const ResourceSpec* ResourceManifest::resource(ResourceId id) const noexcept {
    const auto it = data_->resources.find(id);
    return it == data_->resources.end() ? nullptr : it->second.get();
}

std::shared_ptr<const ResourceSpec> ResourceManifest::shared_resource(
    ResourceId id) const noexcept {
    const auto it = data_->resources.find(id);
    return it == data_->resources.end() ? nullptr : it->second;
}

std::optional<ResourceKey> ResourceManifest::key(ResourceId id) const noexcept {
    const auto it = data_->keys.find(id);
    if (it == data_->keys.end()) return std::nullopt;
    return it->second;
}

// A view into the manifest's data, valid only while that data lives.
std::span<const ResourceId> ResourceManifest::order() const noexcept {
    return data_->order;
}

std::size_t ResourceManifest::size() const noexcept {
    return data_->order.size();
}

}  // namespace drav_residency
