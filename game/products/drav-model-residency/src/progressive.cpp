/*
 * Chooses, frame by frame, which of three model layers each visible mesh of a known family is
 * drawn with, and carries cross-fade state between frames. `create` prepares the families once;
 * `prepare` then runs its steps in a fixed order over shared scratch vectors, later steps reading
 * what earlier ones wrote. Planned meshes and carried states are both sorted by mesh id and
 * searched like maps. `carry_over` turns a finished plan into the states the next `prepare` starts
 * from.
 */
#include "drav_game_product/model_residency/progressive.h"

#include "drav_core/bits.h"
#include "drav_core/hex.h"
#include "drav_game_product/model_residency/bootstrap.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_model_catalogue/residency.h"
#include "drav_ship_data/prepared_ship.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace drav_game_product::model_residency {

using drav_presentation::AssetLocator;
using drav_presentation::MeshInstance;

namespace {

// 1 + 2^-19: keeps the scaled radius from rounding below the true bound.
constexpr double kScaleMargin = 1.0000019073486328;
static_assert(drav_core::bit_cast<std::uint64_t>(kScaleMargin) == 0x3FF0000200000000ull);

const drav_residency::ResourceSpec* first_named(const drav_residency::ResourceManifest& manifest,
                                                std::string_view path) {
    for (const drav_residency::ResourceId id : manifest.order()) {
        const drav_residency::ResourceSpec* spec = manifest.resource(id);
        if (spec != nullptr && spec->source && spec->source->locator() == path) return spec;
    }
    return nullptr;
}

// Compares the top 16 bits. `admit_meshes` refuses a source mesh with this tag, so that it can't
// take an id meant for a layer copy.
bool reserved(std::uint64_t id) {
    return (id >> 48) == kLayerCopyTag;
}

bool two_layers(const drav_presentation::ProgressiveLodPlan& plan) {
    return plan.first.visible && plan.second.visible;
}

}  // namespace

// Relies on `planned_` being sorted, as it is once `prepare` has passed its sort. The pointer
// lasts only until the next `prepare`.
const PlannedMesh* ProgressiveScene::find_planned(std::uint64_t mesh) const {
    const auto at =
        std::lower_bound(planned_.begin(), planned_.end(), mesh,
                         [](const PlannedMesh& p, std::uint64_t id) { return p.mesh < id; });
    return at != planned_.end() && at->mesh == mesh ? &*at : nullptr;
}

// One bad path, transition, policy or manifest entry fails the whole set. The order of `families`
// is kept and `family_index` searches it by halves, so they must arrive in ascending order of tier
// 0 path.
std::expected<ProgressiveScene, std::uint32_t> ProgressiveScene::create(
    std::span<const drav_model_catalogue::RuntimeLodFamily> families,
    const drav_residency::ResourceManifest& manifest, std::size_t capacity, bool enabled) {
    ProgressiveScene scene;
    scene.capacity_ = capacity;
    scene.enabled_ = enabled;
    const auto fail = std::unexpected(bootstrap::kFailure);
    for (const drav_model_catalogue::RuntimeLodFamily& admitted : families) {
        PreparedFamily family;
        const auto paths = admitted.paths();
        for (std::size_t k = 0; k < 3; ++k) {
            auto locator = AssetLocator::try_new(paths[k]);
            if (!locator) return fail;
            family.tiers[k] = *locator;
        }
        const auto carriers = admitted.motion_paths();
        family.motion = carriers.has_value();
        if (family.motion) {
            for (std::size_t c = 0; c < 2; ++c) {
                auto locator = AssetLocator::try_new((*carriers)[c]);
                if (!locator) return fail;
                family.carriers[c] = *locator;
            }
            // This order gives the motion entries their meaning: index 0 is 0 to 1, 1 is 0 to 2, 2
            // is 1 to 2. `transition_index` in publication.cpp relies on the same order.
            const std::array<std::array<std::uint8_t, 2>, 3> pairs{{{0, 1}, {0, 2}, {1, 2}}};
            for (std::size_t i = 0; i < 3; ++i) {
                const auto transition = admitted.motion_transition(pairs[i][0], pairs[i][1]);
                if (!transition) return fail;
                family.motion_bounds[i] = transition->root_motion_bound;
                family.target_stops[i] = transition->target_stop;
            }
        }
        auto [d0, d1] = admitted.root_errors();
        // Each error is raised to the bounds of the transitions that end at its tier, and d1 also
        // to d0. Errors 0.01 and 0.02 with bounds 0.03, 0.02 and 0.01 give 0.03 for both.
        if (family.motion) {
            d0 = std::max(d0, family.motion_bounds[0]);
            d1 = std::max({d1, family.motion_bounds[1], family.motion_bounds[2], d0});
        }
        const auto& policy = admitted.record.policy;
        const auto lod_policy = drav_presentation::ProgressiveLodPolicy::try_new(
            {d0, d1}, policy.enter_pixels, policy.exit_pixels, policy.transition_seconds);
        if (!lod_policy) return fail;
        family.policy = *lod_policy;

        // The key covers the family's identity and then each model's manifest key in a fixed
        // order, so a change to one of them gives a different key.
        drav_core::sha256::Hasher hasher;
        hasher.update(std::span<const std::uint8_t>(admitted.identity));
        std::vector<std::string_view> keyed(paths.begin(), paths.end());
        if (carriers) keyed.insert(keyed.end(), carriers->begin(), carriers->end());
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            const drav_residency::ResourceSpec* spec = first_named(manifest, keyed[i]);
            if (spec == nullptr) return fail;
            const auto key = manifest.key(spec->id);
            if (!key) return fail;
            hasher.update(std::span<const std::uint8_t>(key->bytes));
            if (i == 0) family.tier0_digest = drav_core::hex::lower(spec->digest);
        }
        family.key = std::move(hasher).finish();
        family.authority = admitted.record.authority;
        // Without a digest the family is still created, but `ship_matches` then refuses it on each
        // frame, so it is never planned.
        if (family.authority.kind == drav_model_catalogue::RuntimeLodAuthority::Kind::Ship) {
            family.ship_digest =
                drav_model_catalogue::parse_lower_hex_digest(family.authority.ship.manifest_sha256);
        }
        family.radius = admitted.radius;
        // Carriers stand in for tiers 0 and 1 only; the coarsest tier is drawn from its own model.
        if (family.motion) {
            family.preferred = {family.carriers[0], family.carriers[1], family.tiers[2]};
        } else {
            family.preferred = family.tiers;
        }
        scene.families_.push_back(std::move(family));
    }
    // A frame has at most `capacity` meshes, so planning fills these without growing them, and the
    // length of `slot_use_` is the number of slots.
    if (!scene.families_.empty()) {
        scene.states_.reserve(capacity);
        scene.planned_.reserve(capacity);
        scene.slot_use_.assign(capacity, 0);
    }
    const std::size_t n = scene.families_.size();
    // These run parallel to `families_`. Eligibility starts at zero, so `family_index` finds
    // nothing until `resolve_families` has run.
    scene.used_layers_.assign(n, {});
    scene.resolved_.assign(n, {});
    scene.eligible_.assign(n, 0);
    scene.residency_.assign(n, {});
    return scene;
}

// Matches the mesh's asset against tier 0 paths and hides an ineligible family, so the answer
// depends on the last `resolve_families`, also during mapping.
std::optional<std::size_t> ProgressiveScene::family_index(const MeshInstance& mesh) const {
    const std::string_view asset = mesh.asset.as_str();
    // Locators hold no zero byte, so byte order with the shorter first is the padded order.
    const auto at = std::lower_bound(families_.begin(), families_.end(), asset,
                                     [](const PreparedFamily& family, std::string_view key) {
                                         return family.tiers[0]->as_str() < key;
                                     });
    if (at == families_.end() || at->tiers[0]->as_str() != asset) return std::nullopt;
    const auto index = static_cast<std::size_t>(at - families_.begin());
    if (eligible_[index] == 0) return std::nullopt;
    return index;
}

// The local ship must agree in manifest digest and artifact id, and one single render resource
// must match in id, digest and path at once. A missing ship or catalogue means no match.
bool ProgressiveScene::ship_matches(const PreparedFamily& family,
                                    const PlanningInputs& inputs) const {
    if (!inputs.ship_catalogue_ready || inputs.local_ship == nullptr || !family.ship_digest) {
        return false;
    }
    const drav_ship_data::PreparedShip& ship = *inputs.local_ship;
    const auto& authority = family.authority.ship;
    if (*family.ship_digest != ship.sha256() ||
        authority.artifact_id != ship.manifest().artifactID) {
        return false;
    }
    const std::string_view manifest_path = authority.manifest_path;
    // Keeps the trailing slash: "a/b/m.json" gives "a/b/". Without a slash `rfind` returns npos,
    // adding 1 wraps to 0, and the empty directory leaves the tier path to be compared whole.
    const std::string_view directory = manifest_path.substr(0, manifest_path.rfind('/') + 1);
    const std::string_view tier0 = family.tiers[0]->as_str();
    if (!tier0.starts_with(directory)) return false;
    const std::string_view relative = tier0.substr(directory.size());
    for (const auto& resource : ship.manifest().renderResources) {
        if (resource.id == authority.resource_id && resource.sha256 == family.tier0_digest &&
            resource.path == relative) {
            return true;
        }
    }
    return false;
}

// Each family's three layers as this frame resolves them (the preferred model unless it failed),
// whether the family may be planned, and what residency holds of each layer.
void ProgressiveScene::resolve_families(const GameModelResidency& residency,
                                        const PlanningInputs& inputs) {
    const auto& models = residency.models();
    for (std::size_t f = 0; f < families_.size(); ++f) {
        const PreparedFamily& family = families_[f];
        for (std::size_t k = 0; k < 3; ++k) {
            const auto entry = models.find(family.preferred[k]->as_str());
            // A preferred model that residency doesn't know or has recorded as failed gives way to
            // the plain tier. Without motion both are the same path.
            const bool usable = entry != models.end() && !entry->second.failure;
            resolved_[f][k] = usable ? family.preferred[k] : family.tiers[k];
        }
        eligible_[f] =
            family.authority.kind == drav_model_catalogue::RuntimeLodAuthority::Kind::Static ||
            ship_matches(family, inputs);
        for (std::size_t k = 0; k < 3; ++k) {
            const auto entry = models.find(resolved_[f][k]->as_str());
            LayerResidency& layer = residency_[f][k];
            layer.lease = entry != models.end() ? entry->second.retained : std::nullopt;
            // A lease means drawable and unavailable means unknown or failed. Neither means the
            // model is known but not yet held, so a plan may wait for it. `plan_mesh` needs both
            // answers.
            layer.unavailable = entry == models.end() || entry->second.failure.has_value();
        }
    }
}

// Hidden meshes count too, since each source mesh gets a copy. This check also lets `prepare`
// subtract the mesh count from the capacity without wrapping.
std::expected<void, PlanningError> ProgressiveScene::admit_meshes(
    std::span<const MeshInstance> meshes) const {
    if (meshes.size() > capacity_) return std::unexpected(PlanningError::TooManyMeshes);
    for (const MeshInstance& mesh : meshes) {
        if (reserved(mesh.id.get())) return std::unexpected(PlanningError::ReservedId);
    }
    return {};
}

// The plan of one visible, unattached mesh of an eligible family, from its carried state, its
// apparent size and the resident layers; a plan that needs a layer that cannot come draws one.
std::expected<void, PlanningError> ProgressiveScene::plan_mesh(
    const MeshInstance& mesh, const std::optional<drav_presentation::LodCamera>& camera,
    const PlanningInputs& inputs) {
    if (!mesh.visible || mesh.resources.attachment) return {};
    const auto family_at = family_index(mesh);
    if (!family_at) return {};
    const PreparedFamily& family = families_[*family_at];
    const std::uint64_t id = mesh.id.get();
    const auto carried = std::lower_bound(
        states_.begin(), states_.end(), id,
        [](const CarriedState& state, std::uint64_t key) { return state.mesh < key; });
    const bool known = carried != states_.end() && carried->mesh == id;
    const drav_presentation::ProgressiveLodState state =
        known ? carried->state : drav_presentation::ProgressiveLodState{};

    std::optional<drav_presentation::LodPerspective> perspective;
    if (camera) {
        const auto& q = mesh.rotation;
        const double qq =
            double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z;
        const double largest =
            std::max({std::abs(double(mesh.scale.x)), std::abs(double(mesh.scale.y)),
                      std::abs(double(mesh.scale.z))});
        // Allows for stretch by scale and by a quaternion off unit length. With qq = 1.01 and a
        // largest scale of 2 the factor is 1.02 * 2 = 2.04, before the margin. Mirroring scales
        // count by absolute value.
        const double s = (2.0 * std::abs(qq - 1.0) + 1.0) * largest * kScaleMargin;
        perspective = camera->perspective(
            {double(mesh.position.x), double(mesh.position.y), double(mesh.position.z)},
            family.radius * s, s);
    }
    // Without a camera, or when it gives no perspective, a default one is used, so the mesh still
    // gets a plan.
    if (!perspective) perspective = drav_presentation::LodPerspective{};

    const auto& layers = residency_[*family_at];
    const drav_presentation::ResidentLayers resident{
        layers[0].lease.has_value(), layers[1].lease.has_value(), layers[2].lease.has_value()};
    auto plan = drav_presentation::ProgressiveLodPlan::plan(
        state, family.key, family.policy, *perspective, resident, inputs.generation, inputs.dt);
    if (!plan) return std::unexpected(PlanningError::RefusedPlan);
    // The range test must come before the lookup in `layers`. A model that is still loading isn't
    // missing, and neither is a failed one that still has a lease.
    const auto missing = [&](const drav_presentation::LodLayer& layer) {
        return layer.visible && layer.layer < 3 && layers[layer.layer].unavailable &&
               !layers[layer.layer].lease;
    };
    if (missing(plan->first) || missing(plan->second)) *plan = plan->limit_to_single_layer();
    std::optional<std::uint32_t> slot;
    // A known mesh keeps its slot, and with it the id of its second copy. Marking the slot before
    // `assign_slots` runs keeps new meshes off it.
    if (known) {
        slot = carried->slot;
        if (carried->slot < slot_use_.size()) slot_use_[carried->slot] = 1;
    }
    // The last value is the priority: a mesh already cross-fading in the last carried frame gets
    // room first in `fit_second_layers`.
    planned_.push_back({*plan, id, slot, *family_at, 0, known && carried->cross_fading});
    return {};
}

// A newly planned mesh takes the lowest slot no other planned mesh holds.
std::expected<void, PlanningError> ProgressiveScene::assign_slots() {
    // The search only moves forward, so all new meshes share one pass. With slots 0 and 2 taken,
    // the next two get 1 and 3. Carried slots must be marked beforehand.
    std::size_t next_free = 0;
    for (PlannedMesh& entry : planned_) {
        if (entry.slot) continue;
        while (next_free < slot_use_.size() && slot_use_[next_free] != 0)
            ++next_free;
        if (next_free == slot_use_.size()) return std::unexpected(PlanningError::NoFreeSlot);
        slot_use_[next_free] = 1;
        entry.slot = static_cast<std::uint32_t>(next_free);
    }
    return {};
}

// The visible meshes attached to each planned mesh: a second layer draws them again.
void ProgressiveScene::count_followers(std::span<const MeshInstance> meshes) {
    const auto planned_entry = [&](std::uint64_t id) -> PlannedMesh* {
        const auto at = std::lower_bound(
            planned_.begin(), planned_.end(), id,
            [](const PlannedMesh& entry, std::uint64_t key) { return entry.mesh < key; });
        return at != planned_.end() && at->mesh == id ? &*at : nullptr;
    };
    // Only a direct parent counts. Attached meshes are not planned themselves, so a mesh attached
    // to one of them adds to no count.
    for (const MeshInstance& mesh : meshes) {
        if (!mesh.visible || !mesh.resources.attachment) continue;
        if (PlannedMesh* parent = planned_entry(mesh.resources.attachment->parent.get())) {
            ++parent->followers;
        }
    }
}

// Second layers while the frame has room for them and their followers, cross-fades first.
void ProgressiveScene::fit_second_layers(std::size_t free) {
    for (const bool priority : {true, false}) {
        for (PlannedMesh& entry : planned_) {
            if (entry.priority != priority || !two_layers(entry.plan)) continue;
            // One place for the layer and one per follower. With 3 free, a mesh with one follower
            // takes 2; a second such mesh drops to one layer; a third without followers still
            // fits.
            const std::size_t need = std::size_t{entry.followers} + 1;
            if (free >= need) {
                free -= need;
            } else {
                entry.plan = entry.plan.limit_to_single_layer();
            }
        }
    }
}

void ProgressiveScene::mark_used_layers() {
    for (const PlannedMesh& entry : planned_) {
        for (const auto* layer : {&entry.plan.first, &entry.plan.second}) {
            if (!layer->visible) continue;
            // The planner draws layers 0 to 2 only.
            if (layer->layer < 3) used_layers_[entry.family][layer->layer] = 1;
        }
        // A plan that draws nothing waits for its first layer to become resident; nothing else
        // demands a planned mesh's models, so the layer it waits for counts as used.
        if (!entry.plan.first.visible && !entry.plan.second.visible && entry.plan.first.layer < 3) {
            used_layers_[entry.family][entry.plan.first.layer] = 1;
        }
        // Likewise a target layer that waits for residency: without this demand a mesh would
        // never fade to a coarser (or back to a finer) layer that nothing else draws.
        const auto& summary = entry.plan.summary;
        if (summary[2] == 1 && summary[3] < 3) used_layers_[entry.family][summary[3]] = 1;
    }
}

// A hidden mesh that keeps a motion family resident (the title's ship, 0xB…, and the world's
// residency meshes, 0xF0D…) demands the family's first layer when nothing else uses it.
void ProgressiveScene::keep_hidden_motion_families(std::span<const MeshInstance> meshes) {
    for (const MeshInstance& mesh : meshes) {
        const std::uint64_t id = mesh.id.get();
        if (mesh.visible || !((id >> 60) == 0xB || (id >> 52) == 0xF0D)) continue;
        const auto family_at = family_index(mesh);
        if (!family_at || !families_[*family_at].motion) continue;
        auto& used = used_layers_[*family_at];
        if (!used[0] && !used[1] && !used[2]) used[0] = 1;
    }
}

// Goes by resolved path, so a fallback tier is requested in place of a failed carrier. A model not
// yet resident is no error here.
std::expected<void, PlanningError> ProgressiveScene::demand_used_layers(
    GameModelResidency& residency) const {
    for (std::size_t f = 0; f < families_.size(); ++f) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (!used_layers_[f][k]) continue;
            if (!residency.demand(resolved_[f][k]->as_str())) {
                return std::unexpected(PlanningError::Demand);
            }
        }
    }
    return {};
}

std::expected<void, PlanningError> ProgressiveScene::prepare(std::span<const MeshInstance> meshes,
                                                             const PlanningInputs& inputs,
                                                             GameModelResidency& residency) {
    // Cleared even when planning is off, so that the mapping finds no plan from an earlier frame.
    planned_.clear();
    std::fill(slot_use_.begin(), slot_use_.end(), 0);
    for (auto& used : used_layers_)
        used = {};
    if (!enabled_ || families_.empty()) return {};

    // Comes first because `family_index` reads the eligibility and `plan_mesh` the residency that
    // it writes.
    resolve_families(residency, inputs);
    if (auto admitted = admit_meshes(meshes); !admitted) return admitted;
    std::optional<drav_presentation::LodCamera> camera;
    if (inputs.camera) {
        camera = drav_presentation::LodCamera::from_camera(*inputs.camera, inputs.display_height);
    }
    for (const MeshInstance& mesh : meshes)
        if (auto planned = plan_mesh(mesh, camera, inputs); !planned) return planned;
    // The binary searches that follow, here and during mapping, need id order.
    std::sort(planned_.begin(), planned_.end(),
              [](const PlannedMesh& a, const PlannedMesh& b) { return a.mesh < b.mesh; });
    if (auto assigned = assign_slots(); !assigned) return assigned;
    count_followers(meshes);
    fit_second_layers(capacity_ - meshes.size());
    mark_used_layers();
    keep_hidden_motion_families(meshes);
    return demand_used_layers(residency);
}

// A mesh that wasn't planned this frame loses its fade state and frees its slot. After a
// successful `prepare` each entry has a slot, so the fallback of 0 goes unused. Copying in order
// keeps `states_` sorted.
void ProgressiveScene::carry_over() {
    states_.clear();
    for (const PlannedMesh& entry : planned_) {
        states_.push_back(
            {entry.plan, entry.mesh, entry.slot.value_or(0), entry.plan.transitioning});
    }
}

}  // namespace drav_game_product::model_residency
