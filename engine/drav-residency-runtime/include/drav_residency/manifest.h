#pragma once
// The validated, immutable set of resource descriptions a residency session serves: at most 1024 of
// them with distinct identities, every dependency present, no cycle, a dependency order (smallest
// identity first among the ready ones) and a content key per resource. A manifest is a shared
// handle: copies are cheap and every holder, on any thread, sees the same data.

#include "drav_residency/resource.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace drav_residency {

enum class ManifestErrorKind : std::uint32_t {
    InvalidSource = 0,
    InvalidBudget = 1,
    ResourceCount = 2,
    DuplicateId = 3,
    MissingDependency = 4,
    DuplicateDependency = 5,
    DependencyCount = 6,
    Cycle = 7,
    InvalidLimits = 8,
    ConflictingLimits = 9,
};
std::string_view name(ManifestErrorKind kind) noexcept;

struct ManifestError {
    ManifestErrorKind kind = ManifestErrorKind::InvalidSource;
    std::optional<ResourceId> id;  // for the kinds that name an identity

    friend bool operator==(const ManifestError&, const ManifestError&) = default;
};

// "ResourceCount", "DuplicateId(ResourceId(7))".
std::string debug_string(const ManifestError& error);

inline constexpr std::size_t kMaxManifestResources = 1024;

class ResourceManifest {
  public:
    static std::expected<ResourceManifest, ManifestError> try_new(std::vector<ResourceSpec> specs);
    // The given manifest's resources and the new ones, keeping the given manifest's keys; the given
    // manifest itself when there is nothing new.
    static std::expected<ResourceManifest, ManifestError> try_extend(
        const ResourceManifest& manifest, std::vector<ResourceSpec> specs);

    const ResourceSpec* resource(ResourceId id) const noexcept;
    std::shared_ptr<const ResourceSpec> shared_resource(ResourceId id) const noexcept;
    std::optional<ResourceKey> key(ResourceId id) const noexcept;
    // Every identity, each after all of its dependencies.
    std::span<const ResourceId> order() const noexcept;
    std::size_t size() const noexcept;

    // True when both handles share one data.
    bool same_data(const ResourceManifest& other) const noexcept { return data_ == other.data_; }

  private:
    struct Data {
        std::vector<ResourceId> order;
        std::map<ResourceId, std::shared_ptr<const ResourceSpec>> resources;
        std::map<ResourceId, ResourceKey> keys;
    };
    using SpecMap = std::map<ResourceId, std::shared_ptr<const ResourceSpec>>;

    explicit ResourceManifest(std::shared_ptr<const Data> data) noexcept : data_(std::move(data)) {}
    static std::optional<ManifestError> insert(SpecMap& map, std::vector<ResourceSpec>& specs);
    static std::expected<ResourceManifest, ManifestError> build(SpecMap map, const Data* previous);

    std::shared_ptr<const Data> data_;
};

}  // namespace drav_residency
