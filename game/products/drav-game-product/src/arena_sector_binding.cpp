// Sector residency bound to the residency's manifests: the arena's baked terrain and model-set
// groups added to a base manifest, carried onto a newer base, and trimmed once nothing uses them.

#include "drav_game_presentation/terrain.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/arena_sector_residency.h"
#include "drav_game_product/model_residency/sectors.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <string>

namespace drav_game_product {
namespace {

using drav_residency::ResourceError;
using drav_residency::ResourceId;
using drav_residency::ResourceManifest;
using drav_residency::ResourceSpec;

constexpr std::uint32_t kLargestId = std::numeric_limits<std::uint32_t>::max();
// The product's index plus one is put into the low bits, so the first terrain product gets
// 0xE001'0000'0000'0001 and the bare base is never used as an id.
constexpr std::uint64_t kTerrainPresentationBase = 0xE001'0000'0000'0000ULL;

// Sorts a copy of the manifest's order by id. IdCounter needs the ascending list to find its start
// and the gaps, and the searches over it settle on the lowest matching id.
std::vector<ResourceId> ids_ascending(const ResourceManifest& manifest) {
    const auto order = manifest.order();
    std::vector<ResourceId> ids(order.begin(), order.end());
    std::ranges::sort(ids);
    return ids;
}

// The ids a binding hands out: one past the manifest's largest id, then onwards, so that two new
// resources of one binding never share an id. The bootstrap manifest gives its cube the largest
// 32-bit id; once the ids above the largest are spent, the lowest ids the manifest leaves free
// are handed out instead, so an arena prepared before the model catalogue is admitted still
// binds. Budget once no id is left.
class IdCounter {
  public:
    // `used`: the manifest's ids, ascending.
    explicit IdCounter(std::span<const ResourceId> used)
        : used_(used), last_(used.empty() ? 0 : used.back().get()) {}
    // For used ids {1, 5} this gives 6, then 7. For {1, 2, 4294967295} nothing lies above the
    // largest, so the first call wraps, steps over 1 and 2 and gives 3.
    std::expected<ResourceId, ResourceError> next() {
        if (!wrapped_) {
            // The increment comes before the use, so the smallest id handed out is 1, also for an
            // empty manifest.
            if (last_ != kLargestId) return *ResourceId::try_new(++last_);
            wrapped_ = true;
            last_ = 0;
        }
        while (last_ != kLargestId) {
            ++last_;
            // Both the used ids and last_ only rise, so at_ never moves back and the whole search
            // passes over the used ids once, however many calls it is spread over.
            while (at_ < used_.size() && used_[at_].get() < last_)
                ++at_;
            if (at_ == used_.size() || used_[at_].get() != last_) {
                return *ResourceId::try_new(last_);
            }
        }
        return std::unexpected(ResourceError::Budget);
    }

  private:
    // A view and not a copy: the sorted vector a caller passes in has to outlive the counter.
    std::span<const ResourceId> used_;
    std::uint32_t last_;
    // Index of the first used id that is not below last_; it only matters after the wrap.
    std::size_t at_ = 0;
    bool wrapped_ = false;
};

// Takes the first spec by value so that its id can be overwritten before the comparison.
// Dependencies are still compared id by id, so both specs must name them in the same manifest's
// numbering.
bool same_description(ResourceSpec a, const ResourceSpec& b) {
    a.id = b.id;
    return a == b;
}

// Relaxed order is enough because the flag only asks the work to stop; no other data is read on
// the strength of it.
bool is_cancelled(const std::atomic<bool>& cancel) {
    return cancel.load(std::memory_order_relaxed);
}

// The ids of a sector manifest's groups and terrain with everything they depend on.
std::expected<std::set<ResourceId>, ResourceError> sector_closure(
    const model_residency::SectorResidencyManifest& sector, const std::atomic<bool>& cancel) {
    // A depth-first walk with its own stack, started from the groups and the terrain together.
    std::vector<ResourceId> stack(sector.group_ids.begin(), sector.group_ids.end());
    for (const auto& terrain : sector.terrain_sources)
        stack.push_back(terrain.id);
    std::set<ResourceId> closure;
    while (!stack.empty()) {
        if (is_cancelled(cancel)) return std::unexpected(ResourceError::Cancelled);
        const ResourceId id = stack.back();
        stack.pop_back();
        // An id can be on the stack more than once when several groups share a model; the second
        // visit ends here, which also keeps a cycle from looping for ever.
        if (closure.contains(id)) continue;
        const auto* spec = sector.manifest.resource(id);
        if (spec == nullptr) return std::unexpected(ResourceError::InvalidData);
        closure.insert(id);
        stack.insert(stack.end(), spec->dependencies.begin(), spec->dependencies.end());
    }
    return closure;
}

// Spreads each bounds array over the residency's own sector type, in the order build_plan wrote
// it: least x, least z, then the exclusive upper x and z.
std::vector<model_residency::ArenaResidencySector> residency_sectors(
    const std::vector<ArenaResidencySector>& sectors) {
    std::vector<model_residency::ArenaResidencySector> out;
    out.reserve(sectors.size());
    for (const auto& s : sectors) {
        out.push_back({s.model_set, s.bounds[0], s.bounds[1], s.bounds[2], s.bounds[3]});
    }
    return out;
}

}  // namespace

// Turns the plan's indices into manifest ids: locators become model ids and each model set becomes
// a dependency group, found or newly made. One id is pushed per model set, in order, so a sector's
// model_set still indexes group_ids correctly. The manifest passed in is not changed; the result
// carries an extended one.
std::expected<SectorGroupBinding, ResourceError> SectorModelPlan::bind(
    const ResourceManifest& manifest) const {
    if (resources.size() > kMaxResources || model_sets.size() > kMaxModelSets) {
        return std::unexpected(ResourceError::Budget);
    }
    if (sectors.size() > kMaxChunks) return std::unexpected(ResourceError::InvalidData);
    for (const auto& sector : sectors) {
        // A sector without a model set is allowed, but its bounds must still span something on
        // both axes: 4 to 4 is rejected just as 5 to 4 is.
        if ((sector.model_set && *sector.model_set >= model_sets.size()) ||
            !(sector.bounds[0] < sector.bounds[2]) || !(sector.bounds[1] < sector.bounds[3])) {
            return std::unexpected(ResourceError::InvalidData);
        }
    }
    std::map<std::string, ResourceId, std::less<>> models;
    std::map<std::vector<ResourceId>, ResourceId> groups;
    const auto manifest_ids = ids_ascending(manifest);
    for (const auto id : manifest_ids) {
        const auto* spec = manifest.resource(id);
        if (spec == nullptr) return std::unexpected(ResourceError::InvalidData);
        if (spec->storage == drav_residency::kStorageModel && spec->source) {
            // Locators are how the plan finds its models, so two models under one locator would
            // make the choice ambiguous and end the binding.
            if (!models.emplace(std::string(spec->source->locator()), id).second) {
                return std::unexpected(ResourceError::InvalidRequest);
            }
        } else if (spec->storage == drav_residency::kStorageDependencyGroup) {
            // Emplace keeps the first entry, so of several groups with equal dependencies the one
            // with the lowest id is reused.
            groups.emplace(spec->dependencies, id);
        }
    }
    std::vector<ResourceId> resolved;
    resolved.reserve(resources.size());
    for (const auto& locator : resources) {
        const auto found = models.find(locator.as_str());
        // A binding adds groups only, never models: every locator of the plan must already be in
        // the manifest.
        if (found == models.end()) return std::unexpected(ResourceError::SourceDenied);
        resolved.push_back(found->second);
    }
    SectorGroupBinding binding{manifest, {}, sectors};
    std::vector<ResourceSpec> made;
    IdCounter ids(manifest_ids);
    for (const auto& set : model_sets) {
        // Empty sets are refused because a sector with nothing to load is expressed by leaving its
        // model_set unset.
        if (set.empty() || set.size() > kMaxSetSize) {
            return std::unexpected(ResourceError::InvalidData);
        }
        std::vector<ResourceId> list;
        for (const auto index : set) {
            if (index >= resolved.size()) return std::unexpected(ResourceError::InvalidData);
            list.push_back(resolved[index]);
        }
        // The order is by resource id from here on, not by plan index: if indices 0 and 1 resolve
        // to 7 and 3, the list becomes {3, 7}. This gives equal sets one key in groups, whatever
        // order they were listed in.
        std::ranges::sort(list);
        list.erase(std::unique(list.begin(), list.end()), list.end());
        if (const auto found = groups.find(list); found != groups.end()) {
            binding.group_ids.push_back(found->second);
            continue;
        }
        // The groups made so far count too, as they join the manifest only after the loop.
        if (manifest.size() + made.size() >= drav_residency::kMaxManifestResources) {
            return std::unexpected(ResourceError::Budget);
        }
        const auto id = ids.next();
        if (!id) return std::unexpected(id.error());
        made.push_back(ResourceSpec::dependency_group(*id, list));
        // Recording the new group lets a later set that resolves to the same ids share it instead
        // of adding a twin.
        groups.emplace(std::move(list), *id);
        binding.group_ids.push_back(*id);
    }
    auto extended = ResourceManifest::try_extend(manifest, std::move(made));
    if (!extended) return std::unexpected(ResourceError::InvalidData);
    binding.manifest = std::move(*extended);
    return binding;
}

// Adds the arena's terrain first and the plan's model groups second. A terrain failure fails the
// call and leaves sector_models as it was. A failure of the plan is only recorded in the status,
// and the terrain stays bound without groups or sectors.
std::expected<void, ResourceError> GameArenaCandidate::bind_sector_models(
    const PreparationContext& context) {
    if (!context.manifest || !context.budget) {
        return std::unexpected(ResourceError::InvalidRequest);
    }
    const ResourceManifest& base = *context.manifest;
    const auto base_ids = ids_ascending(base);
    IdCounter ids(base_ids);
    std::vector<ResourceSpec> added;
    std::vector<model_residency::TerrainSource> sources;
    const auto& products = arena.data.terrain_products;
    for (std::size_t i = 0; i < products.size(); ++i) {
        auto input =
            drav_game_presentation::OwnedTerrainInput::prepare(products[i], *context.budget);
        if (!input) return std::unexpected(input.error());
        const auto presentation_id =
            drav_presentation::PresentationId::try_new(kTerrainPresentationBase | (i + 1));
        if (!presentation_id) return std::unexpected(ResourceError::InvalidData);
        auto mesh = input->mesh(*presentation_id);
        const std::string_view name = input->locator().as_str();
        const auto named = [&](const ResourceSpec& spec) {
            return spec.source && spec.source->locator() == name;
        };
        const ResourceSpec* existing = nullptr;
        // The search goes by locator alone, whatever the storage kind, so a name already taken by
        // something other than terrain is caught by the check below.
        for (const auto id : base_ids) {
            const auto* spec = base.resource(id);
            if (spec != nullptr && named(*spec)) {
                existing = spec;
                break;
            }
        }
        // Products earlier in this loop are not in the base yet, so two products with one locator
        // meet here and share one resource.
        if (existing == nullptr) {
            const auto found = std::ranges::find_if(added, named);
            // This points into added and would dangle after a push_back; it is read only on the
            // branch that adds nothing.
            if (found != added.end()) existing = &*found;
        }
        // Stays null for terrain that is already held; only the source that introduces a resource
        // carries the reader for it.
        std::shared_ptr<const drav_game_presentation::terrain::Reader> reader;
        // A placeholder that both branches below overwrite.
        ResourceId id = *ResourceId::try_new(1);
        if (existing != nullptr) {
            // One locator must stand for one content: a different digest under the same name is an
            // error and not a second resource.
            if (existing->storage != drav_residency::kStorageBakedTerrain ||
                existing->digest != input->digest()) {
                return std::unexpected(ResourceError::InvalidData);
            }
            id = existing->id;
        } else {
            const auto next = ids.next();
            if (!next) return std::unexpected(next.error());
            auto spec = input->specification(*next, drav_residency::kSourceKindModel);
            if (!spec) return std::unexpected(spec.error());
            added.push_back(std::move(*spec));
            id = *next;
            reader = input->reader();
        }
        sources.push_back(
            {std::move(mesh), input->locator(), input->digest(), std::move(reader), id});
    }
    auto extended = ResourceManifest::try_extend(base, std::move(added));
    if (!extended) return std::unexpected(ResourceError::InvalidData);
    model_residency::SectorResidencyManifest bound{
        std::move(*extended), std::move(sources), {}, {}, std::nullopt};
    // The plan is bound against the manifest that already includes the terrain, so its group ids
    // cannot collide with the new terrain ids. With a base ending at 10 and two new terrains at 11
    // and 12, new groups start at 13.
    if (!sector_plan) {
        bound.status = sector_plan.error();
    } else if (auto groups = sector_plan->bind(bound.manifest); groups) {
        bound.manifest = std::move(groups->manifest);
        bound.group_ids = std::move(groups->group_ids);
        bound.sectors = residency_sectors(groups->sectors);
    } else {
        bound.status = groups.error();
    }
    sector_models =
        std::make_shared<const model_residency::SectorResidencyManifest>(std::move(bound));
    return {};
}

// The manifest and the two sectors are compared as handles, not by content. The in-use lists also
// match when they are separate but equal; a present list never matches an absent one.
bool RetirementRequest::same_as(const RetirementRequest& other) const noexcept {
    if (manifest != other.manifest || first != other.first || second != other.second) return false;
    if (in_use == other.in_use) return true;
    return in_use && other.in_use && *in_use == *other.in_use;
}

namespace arena_sector_residency {

// These are the kinds that rebase may renumber and retire may drop. Everything else belongs to the
// base and keeps its id.
bool is_sector_resource(const ResourceSpec& spec) noexcept {
    return spec.storage == drav_residency::kStorageDependencyGroup ||
           spec.storage == drav_residency::kStorageBakedTerrain;
}

// Rebuilds a sector's binding on another base by translating each id it needs. If the sector's
// group 12 has the same dependencies as group 9 of the base, 12 maps to 9; if nothing matches, it
// gets a fresh id. The request's manifests stay untouched.
RebaseResult rebase(const RebaseRequest& request, const std::atomic<bool>& cancel) {
    if (is_cancelled(cancel)) return std::unexpected(ResourceError::Cancelled);
    if (!request.base || !request.sector) return std::unexpected(ResourceError::InvalidRequest);
    const ResourceManifest& base = *request.base;
    const auto& sector = *request.sector;
    const ResourceManifest& own = sector.manifest;
    auto closure = sector_closure(sector, cancel);
    if (!closure) return std::unexpected(closure.error());

    const auto base_ids = ids_ascending(base);
    IdCounter ids(base_ids);
    std::map<ResourceId, ResourceId> mapped;
    std::vector<ResourceSpec> added;
    // Ascending order matters: a spec's dependencies are translated through mapped, so they must
    // have lower ids than the spec itself, or the rebase ends with InvalidData.
    for (const auto id : ids_ascending(own)) {
        if (!closure->contains(id)) continue;
        if (is_cancelled(cancel)) return std::unexpected(ResourceError::Cancelled);
        ResourceSpec spec = *own.resource(id);
        for (auto& dependency : spec.dependencies) {
            const auto found = mapped.find(dependency);
            if (found == mapped.end()) return std::unexpected(ResourceError::InvalidData);
            dependency = found->second;
        }
        // Models and other base resources are never carried over. The new base must hold the same
        // description under the same id, otherwise the sector does not fit it.
        if (!is_sector_resource(spec)) {
            const auto* held = base.resource(id);
            if (held == nullptr || !(*held == spec)) {
                return std::unexpected(ResourceError::InvalidRequest);
            }
            mapped.emplace(id, id);
            continue;
        }
        std::optional<ResourceId> target;
        // The spec's dependencies are already in the base's numbering here, which is what makes
        // this comparison meaningful.
        for (const auto candidate : base_ids) {
            if (same_description(*base.resource(candidate), spec)) {
                target = candidate;
                break;
            }
        }
        if (!target) {
            const auto found = std::ranges::find_if(
                added, [&](const ResourceSpec& made) { return same_description(made, spec); });
            if (found != added.end()) target = found->id;
        }
        if (!target) {
            const auto next = ids.next();
            if (!next) return std::unexpected(next.error());
            spec.id = *next;
            added.push_back(spec);
            target = *next;
        }
        mapped.emplace(id, *target);
    }
    const auto map_id = [&](ResourceId id) -> std::optional<ResourceId> {
        const auto found = mapped.find(id);
        if (found == mapped.end()) return std::nullopt;
        return found->second;
    };
    std::vector<model_residency::TerrainSource> sources;
    std::set<ResourceId> read;
    for (const auto& terrain : sector.terrain_sources) {
        const auto id = map_id(terrain.id);
        if (!id) return std::unexpected(ResourceError::InvalidData);
        auto source = terrain;
        source.id = *id;
        // The reader is dropped when the base already holds the terrain or an earlier source in
        // this loop will supply it.
        if (base.resource(*id) != nullptr || read.contains(*id)) {
            source.reader.reset();
        } else {
            // Terrain that is new to this base needs its bytes again, so a source whose reader was
            // dropped earlier cannot introduce it.
            if (!terrain.reader) return std::unexpected(ResourceError::SourceDenied);
            read.insert(*id);
        }
        sources.push_back(std::move(source));
    }
    std::vector<ResourceId> groups;
    for (const auto group : sector.group_ids) {
        const auto id = map_id(group);
        if (!id) return std::unexpected(ResourceError::InvalidData);
        groups.push_back(*id);
    }
    if (is_cancelled(cancel)) return std::unexpected(ResourceError::Cancelled);
    auto extended = ResourceManifest::try_extend(base, std::move(added));
    if (!extended) return std::unexpected(ResourceError::Budget);
    // The sectors are copied unchanged: groups has the same length and order as the old group_ids,
    // so their model_set indices still hold.
    return std::make_shared<const model_residency::SectorResidencyManifest>(
        model_residency::SectorResidencyManifest{std::move(*extended), std::move(sources),
                                                 std::move(groups), sector.sectors, sector.status});
}

// Drops the groups and terrain that neither sector nor the in-use list needs. The sectors may have
// manifests of their own, so each id is turned into a key by the manifest it belongs to, and the
// keys are compared.
RetirementResult retire(const RetirementRequest& request, const std::atomic<bool>& cancel) {
    if (!request.manifest) return std::unexpected(ResourceError::InvalidRequest);
    const ResourceManifest& manifest = *request.manifest;
    std::set<drav_residency::ResourceKey> keep;
    for (const auto* sector : {request.first.get(), request.second.get()}) {
        if (sector == nullptr) continue;
        auto closure = sector_closure(*sector, cancel);
        if (!closure) return std::unexpected(closure.error());
        for (const auto id : *closure) {
            if (is_cancelled(cancel)) return std::unexpected(ResourceError::Cancelled);
            const auto key = sector->manifest.key(id);
            if (!key) return std::unexpected(ResourceError::InvalidData);
            keep.insert(*key);
        }
    }
    if (request.in_use) {
        for (const auto id : *request.in_use) {
            if (is_cancelled(cancel)) return std::unexpected(ResourceError::Cancelled);
            const auto key = manifest.key(id);
            // In-use ids are in the numbering of the request's manifest; one it does not know
            // makes the request invalid.
            if (!key) return std::unexpected(ResourceError::InvalidRequest);
            keep.insert(*key);
        }
    }
    std::vector<ResourceSpec> kept;
    bool trimmed = false;
    for (const auto id : ids_ascending(manifest)) {
        if (is_cancelled(cancel)) return std::unexpected(ResourceError::Cancelled);
        const auto* spec = manifest.resource(id);
        const auto key = manifest.key(id);
        if (spec == nullptr || !key) return std::unexpected(ResourceError::InvalidData);
        if (is_sector_resource(*spec) && !keep.contains(*key)) {
            trimmed = true;
        } else {
            kept.push_back(*spec);
        }
    }
    if (is_cancelled(cancel)) return std::unexpected(ResourceError::Cancelled);
    // An empty optional means there was nothing to trim and the caller can stay with its manifest;
    // it is not an error.
    if (!trimmed) return std::optional<ResourceManifest>();
    auto result = ResourceManifest::try_new(std::move(kept));
    if (!result) return std::unexpected(ResourceError::InvalidData);
    return std::optional<ResourceManifest>(std::move(*result));
}

}  // namespace arena_sector_residency
}  // namespace drav_game_product
