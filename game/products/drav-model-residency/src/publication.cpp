/*
 * Publishes one frame: polls the models, has the progressive scene plan its layers, and turns
 * source meshes into staged copies bound to resident models. `Mapping::map` sends a mesh down one
 * of five routes by its plan, its parent and its visibility. It reads the plan and residency
 * snapshot left by `prepare`, so it must run between that and `carry_over`. A model that isn't
 * resident yet can leave the frame incomplete, while a refused demand or a copy that can't be
 * stored fails the publication.
 */
#include "drav_game_product/model_residency/publication.h"

#include "drav_core/numeric.h"
#include "drav_game_presentation/celestial_body.h"
#include "drav_game_product/model_residency/residency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace drav_game_product::model_residency {

using drav_presentation::LodLayer;
using drav_presentation::MeshInstance;
using drav_presentation::MeshMappingOutput;
using drav_presentation::ResidentResourceRef;
using drav_residency::RetainHandle;
namespace celestial_body = drav_game_presentation::celestial_body;

namespace {

ResidentResourceRef binding(const std::optional<RetainHandle>& lease) {
    if (!lease) return {};
    return {lease->scope, lease->slot, lease->generation};
}

// Must stay the same test as in `keep_hidden_motion_families`, which keeps demanded the layer that
// `map_hidden_kept` then binds.
bool hidden_kept(std::uint64_t id) {
    return (id >> 60) == 0xB || (id >> 52) == 0xF0D;
}

// A copy binds resident resources in place of the fallback and level-of-detail assets.
void clear_levels(MeshInstance& copy) {
    copy.resources.fallback.reset();
    copy.resources.reduced_level.reset();
    copy.resources.coarse_level.reset();
    copy.resources.fallback_scale = {};
    copy.resources.primary_resident = {};
    copy.resources.secondary_resident = {};
    copy.resources.third_resident = {};
}

// Each slot owns five consecutive ids: one for the second layer's copy and four for its
// attachments. Slot 2 starts at offset 10, its attachments follow at 11 to 14, and slot 3 starts
// at 15. The 64-bit product can't overflow before the range check.
std::optional<std::uint64_t> second_layer_id(std::uint32_t slot) {
    const std::uint64_t offset = 5ull * slot;
    if (offset > kMaxLayerCopyOffset) return std::nullopt;
    return kLayerCopyBase + offset;
}

// Index of the transition between two tiers in the motion tables: 0→1, 0→2, 1→2.
std::size_t transition_index(std::uint8_t finer, std::uint8_t coarser) {
    if (finer == 0) return coarser == 1 ? 0 : 1;
    return 2;
}

// State for one publication, built after `prepare` and lent to the store as a context pointer.
// `complete_` is only ever cleared, so one unready mesh decides it for the frame.
class Mapping {
  public:
    explicit Mapping(GameModelResidency& residency)
        : residency_(residency), scene_(residency.progressive_scene()) {}

    // A plan is looked for first, so a planned mesh isn't demanded again under its plain path.
    // False stops the publication; a model that is merely not loaded yet still yields a copy,
    // hidden if need be.
    bool map(const MeshInstance& source, MeshMappingOutput& out) {
        const MeshInstance* own = nullptr;
        if (const PlannedMesh* planned = scene_.find_planned(source.id.get())) {
            own = map_planned(source, *planned, out);
        } else if (const auto tier = source.visible ? parent_tier(source) : std::nullopt) {
            own = map_following(source, out, *tier);
        } else if (source.visible) {
            own = map_plain(source, out, true);
        } else if (hidden_kept(source.id.get())) {
            own = map_hidden_kept(source, out);
        } else {
            // Other hidden meshes are copied without a demand, so they don't keep a model
            // resident.
            own = place(out, source);
        }
        if (own == nullptr) return false;
        // A visible source whose own copy came out hidden makes the frame incomplete. Meshes with
        // 0xB in the top four bits are held to more: they need a bound model even when hidden.
        if (source.visible && !own->visible) complete_ = false;
        if ((source.id.get() >> 60) == 0xB && !own->resources.primary_resident.is_set()) {
            complete_ = false;
        }
        return map_attached(source, *own, out);
    }

    bool complete() const noexcept { return complete_; }

  private:
    MeshInstance* push(MeshMappingOutput& out, const MeshInstance& copy) {
        const auto stored = out.push_copy(copy);
        return stored ? *stored : nullptr;
    }

    // Stores a copy of the source without its levels, to be adjusted in place: a frame's meshes
    // are copied once.
    MeshInstance* place(MeshMappingOutput& out, const MeshInstance& source) {
        MeshInstance* copy = push(out, source);
        if (copy != nullptr) clear_levels(*copy);
        return copy;
    }

    const MeshInstance* map_planned(const MeshInstance& source, const PlannedMesh& planned,
                                    MeshMappingOutput& out) {
        const auto& plan = planned.plan;
        // The first visible layer takes the source's id, even if it is the plan's second one, so
        // the mesh keeps a copy under its own id. With none visible, a hidden copy stands in.
        const LodLayer* first = plan.first.visible    ? &plan.first
                                : plan.second.visible ? &plan.second
                                                      : nullptr;
        if (first == nullptr) {
            MeshInstance* copy = place(out, source);
            if (copy != nullptr) copy->visible = 0;
            return copy;
        }
        const MeshInstance* own = layer_copy(out, source, planned, *first, source.id);
        if (own == nullptr || !(plan.first.visible && plan.second.visible)) return own;
        // The slot keeps second ids of different meshes apart. `own` is still what is returned, so
        // completeness and attachments go by the first copy.
        const auto second_id = planned.slot ? second_layer_id(*planned.slot) : std::nullopt;
        if (!second_id) return nullptr;
        const auto id = drav_presentation::PresentationId::try_new(*second_id);
        if (!id || layer_copy(out, source, planned, plan.second, *id) == nullptr) return nullptr;
        return own;
    }

    MeshInstance* layer_copy(MeshMappingOutput& out, const MeshInstance& source,
                             const PlannedMesh& planned, const LodLayer& layer,
                             drav_presentation::PresentationId id) {
        // Uses the lease recorded by `resolve_families`, the one the plan was based on, instead of
        // demanding again. The layer must be 0 to 2 to index it.
        const auto& lease = scene_.layer_residency(planned.family)[layer.layer].lease;
        MeshInstance* copy = place(out, source);
        if (copy == nullptr) return nullptr;
        copy->id = id;
        copy->resources.primary_resident = binding(lease);
        copy->render_class = kLayerCopyRenderClass;
        copy->dither = layer.dither().value_or(drav_presentation::MeshDither{});
        copy->morph = morph(planned, layer);
        copy->visible = source.visible && lease ? 1 : 0;
        return copy;
    }

    // Only the finer layer of a running cross-fade between a motion family's tiers morphs, and
    // only while it is drawn by its carrier.
    std::optional<drav_presentation::MeshMorph> morph(const PlannedMesh& planned,
                                                      const LodLayer& layer) {
        const PreparedFamily& family = scene_.families()[planned.family];
        const auto& plan = planned.plan;
        if (!family.motion || !plan.transitioning || !plan.first.visible || !plan.second.visible) {
            return std::nullopt;
        }
        // Told apart by address, so `layer` must refer to one of the plan's own two layers, not to
        // a copy of one.
        const LodLayer& other = &layer == &plan.first ? plan.second : plan.first;
        if (layer.layer >= other.layer || layer.layer > 1) return std::nullopt;
        const auto& resolved = scene_.resolved_layers(planned.family)[layer.layer];
        // When residency lacks the carrier, `resolve_families` has put the plain tier here, and
        // the morph is left out.
        if (!resolved || resolved != family.carriers[layer.layer]) return std::nullopt;
        // For tiers 0 and 2 the index is 1. The weight is the coarser layer's value, and a stop or
        // weight out of range gives no morph instead of an error.
        const std::uint32_t stage = family.target_stops[transition_index(layer.layer, other.layer)];
        const float weight = drav_core::numeric::f64_to_f32(other.upper);
        if (stage < 1 || stage > 65536 || !std::isfinite(weight) || weight < 0.0f ||
            weight > 1.0f) {
            return std::nullopt;
        }
        return drav_presentation::MeshMorph{stage, weight};
    }

    // An unplanned mesh bound through its own demand. Hidden meshes come here only to keep
    // their models resident, so the sky's body swap applies to visible ones alone.
    const MeshInstance* map_plain(const MeshInstance& source, MeshMappingOutput& out,
                                  bool visible) {
        const std::string_view path = source.asset.as_str();
        // Terrain is declared only where an arena bakes it; an undeclared one is simply absent.
        if (path.starts_with("terrain/") && !residency_.declares(path)) {
            MeshInstance* copy = place(out, source);
            if (copy != nullptr) copy->visible = 0;
            return copy;
        }
        // An error result is a refused demand and stops the publication; a null lease inside a
        // good result only means the model isn't resident yet, which leaves the copy hidden. The
        // other demands follow the same pattern.
        auto primary = residency_.demand(path);
        if (!primary) return nullptr;
        if (visible) {
            if (!swap_celestial_body(source, *primary)) return nullptr;
        }
        drav_presentation::ResidentResourceRef secondary;
        drav_presentation::ResidentResourceRef third;
        const auto& levels = source.resources;
        if (levels.reduced_level && levels.coarse_level) {
            const auto reduced = residency_.demand(levels.reduced_level->as_str());
            if (!reduced) return nullptr;
            const auto coarse = residency_.demand(levels.coarse_level->as_str());
            if (!coarse) return nullptr;
            // Levels are bound only as a complete set; with one still loading, the copy has the
            // primary alone. All are demanded before this test, so the set can fill up.
            if (*primary && *reduced && *coarse) {
                secondary = binding(*reduced);
                third = binding(*coarse);
            }
        }
        MeshInstance* copy = place(out, source);
        if (copy == nullptr) return nullptr;
        copy->resources.primary_resident = binding(*primary);
        copy->resources.secondary_resident = secondary;
        copy->resources.third_resident = third;
        copy->visible = source.visible && *primary ? 1 : 0;
        return copy;
    }

    // The tier a planned parent's first layer is drawn at, for an attachment with levels of its
    // own: an attachment is drawn with its parent, one model whatever its distance, so the
    // parent's tier picks the attachment's level.
    std::optional<std::uint8_t> parent_tier(const MeshInstance& source) const {
        // No tier sends the mesh on to the plain route. That covers an unplanned parent, one that
        // draws nothing, and an attachment without both levels.
        const auto& levels = source.resources;
        if (!levels.attachment || !levels.reduced_level || !levels.coarse_level)
            return std::nullopt;
        const PlannedMesh* parent = scene_.find_planned(levels.attachment->parent.get());
        if (parent == nullptr) return std::nullopt;
        const auto& plan = parent->plan;
        const LodLayer* first = plan.first.visible    ? &plan.first
                                : plan.second.visible ? &plan.second
                                                      : nullptr;
        if (first == nullptr || first->layer > 2) return std::nullopt;
        return first->layer;
    }

    // The attachment at the level of `tier` once it is resident, the finest resident level until
    // then (every level stays demanded, so a change of tier finds its level loaded); hidden while
    // none is.
    const MeshInstance* map_following(const MeshInstance& source, MeshMappingOutput& out,
                                      std::uint8_t tier) {
        const auto& levels = source.resources;
        const std::array<std::string_view, 3> paths{
            source.asset.as_str(), levels.reduced_level->as_str(), levels.coarse_level->as_str()};
        std::array<std::optional<RetainHandle>, 3> leases;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            auto lease = residency_.demand(paths[i]);
            if (!lease) return nullptr;
            leases[i] = *lease;
        }
        // With tier 2 wanted and only levels 0 and 1 resident, level 0 is drawn, since the scan
        // starts at the finest.
        const std::optional<RetainHandle>* drawn = leases[tier] ? &leases[tier] : nullptr;
        for (std::size_t i = 0; drawn == nullptr && i < leases.size(); ++i)
            if (leases[i]) drawn = &leases[i];
        MeshInstance* copy = place(out, source);
        if (copy == nullptr) return nullptr;
        if (drawn != nullptr) copy->resources.primary_resident = binding(*drawn);
        copy->visible = drawn != nullptr ? 1 : 0;
        return copy;
    }

    // The sky's generated body model replaces the plain skybox once it is resident.
    bool swap_celestial_body(const MeshInstance& source, std::optional<RetainHandle>& primary) {
        // True with `primary` untouched means no swap, the answer for input that doesn't qualify;
        // false is kept for a refused demand. The caller has already demanded the plain model,
        // which serves while the body model loads.
        const auto& cache = residency_.celestial_bodies();
        const std::uint8_t quality = cache.quality();
        if (quality == 0) return true;
        const auto p = celestial_body::packed_parameters(source);
        if (!p) return true;
        // Clamped and scaled to a whole number from 0 to 15, of which the bit worth 4 must be set:
        // 5 gives floor(1.25) = 1, odd, and goes on; 8 gives 2 and stops.
        const float m = std::round(std::min(std::max((*p)[2], 0.0f), 1.0f) * 15.0f);
        if (std::fmod(std::floor(m * 0.25f), 2.0f) != 1.0f) return true;
        const float c = std::floor((*p)[25]);
        if (!std::isfinite(c) || c < 0.0f || c > 12.0f) return true;
        const std::uint32_t code = drav_core::numeric::f32_to_u32_saturating(c);
        // Code 0 takes the quality itself. Codes 1 to 3 give 0, 4 to 6 give 1, 7 to 9 give 2 and
        // 10 to 12 give 3, capped by the quality. A result of 0 means no swap.
        const std::uint32_t tier =
            code == 0 ? quality : std::min<std::uint32_t>(quality, (code - 1) / 3);
        if (tier < 1 || tier > 3) return true;
        const auto key = celestial_body::source_key(*p);
        if (!key) return true;
        std::array<std::uint32_t, 3> edges{};
        std::size_t count = 0;
        // Largest first: tier 3 tries 2048, 1024 and 512, tier 1 only 512.
        if (tier == 3) edges[count++] = 2048;
        if (tier >= 2) edges[count++] = 1024;
        edges[count++] = 512;
        for (std::size_t i = 0; i < count; ++i) {
            const auto* locator = cache.find({*key, edges[i]});
            // Sizes without a usable model are passed over. The first usable one ends the search
            // even without a lease, so just one size is demanded.
            if (locator == nullptr || !residency_.declares_unfailed(locator->as_str())) continue;
            const auto lease = residency_.demand(locator->as_str());
            if (!lease) return false;
            if (*lease) primary = *lease;
            break;
        }
        return true;
    }

    // A hidden mesh that keeps a motion family's model resident takes the first used layer's
    // lease without demanding anything itself.
    const MeshInstance* map_hidden_kept(const MeshInstance& source, MeshMappingOutput& out) {
        if (const auto family = scene_.family_index(source)) {
            const auto& used = scene_.used_layers(*family);
            if (used[0] || used[1] || used[2]) {
                MeshInstance* copy = place(out, source);
                if (copy == nullptr) return nullptr;
                const auto& layers = scene_.layer_residency(*family);
                for (std::size_t k = 0; k < 3; ++k) {
                    // A used layer may still be loading, so the search goes on to the next used
                    // one. If none has a lease, the copy stays unbound.
                    if (used[k] && layers[k].lease) {
                        copy->resources.primary_resident = binding(layers[k].lease);
                        break;
                    }
                }
                copy->visible = 0;
                return copy;
            }
        }
        // No layer of the family is in use, or no eligible family exists, so the mesh has to
        // demand its own model.
        return map_plain(source, out, false);
    }

    // An attached mesh follows a cross-fading parent's second layer with a copy of its own.
    bool map_attached(const MeshInstance& source, const MeshInstance& own, MeshMappingOutput& out) {
        // `count_followers` has set a place aside for each of these extra copies.
        if (!source.resources.attachment || !own.visible) return true;
        const auto& attachment = *source.resources.attachment;
        const PlannedMesh* parent = scene_.find_planned(attachment.parent.get());
        if (parent == nullptr || !parent->plan.first.visible || !parent->plan.second.visible) {
            return true;
        }
        const auto parent_second = parent->slot ? second_layer_id(*parent->slot) : std::nullopt;
        if (!parent_second) return false;
        // Parent slot 2 and attachment slot 1 give offset 10 + 1 + 1 = 12. Attachment slots have
        // to stay below 4, or the id runs into the next parent's five.
        const auto id =
            drav_presentation::PresentationId::try_new(*parent_second + 1 + attachment.slot);
        const auto parent_id = drav_presentation::PresentationId::try_new(*parent_second);
        if (!id || !parent_id) return false;
        // The staging list never reallocates, so `own` stays valid while it is copied.
        MeshInstance* copy = push(out, own);
        if (copy == nullptr) return false;
        copy->id = *id;
        copy->resources.attachment->parent = *parent_id;
        copy->visible = 1;
        return true;
    }

    GameModelResidency& residency_;
    const ProgressiveScene& scene_;
    bool complete_ = true;
};

// `context` must be the `Mapping` that `publish_for_admission` passed, which lives on its stack
// until the store returns.
bool map_mesh(void* context, const MeshInstance& source, MeshMappingOutput& out) {
    return static_cast<Mapping*>(context)->map(source, out);
}

// Stays at the largest value instead of wrapping to 0.
std::uint64_t next_generation(std::uint64_t front) {
    return front == std::numeric_limits<std::uint64_t>::max() ? front : front + 1;
}

}  // namespace

// An early return skips the remaining steps. Since `carry_over` comes after publishing, a failed
// publication leaves the carried states as they were. The value returned is whether the frame was
// complete.
std::expected<bool, StagedPublicationError> publish_for_admission(
    GameModelResidency& residency, drav_presentation::PresentationStore& store,
    drav_presentation::MeshStagingBuffer& staging, const StagedPublicationInputs& inputs) {
    // Polled before planning, so that `resolve_families` sees the current state of the models.
    if (!residency.poll_step()) return std::unexpected(StagedPublicationError::Poll);
    const drav_presentation::PresentationFrame& back = store.back_frame();
    const PlanningInputs planning{back.camera,
                                  inputs.display_height,
                                  next_generation(store.front().generation),
                                  static_cast<double>(inputs.dt),
                                  inputs.local_ship,
                                  inputs.ship_catalogue_ready};
    const std::span<const MeshInstance> meshes(back.meshes.data(), back.meshes.size());
    if (!residency.progressive_scene().prepare(meshes, planning, residency)) {
        return std::unexpected(StagedPublicationError::Planning);
    }
    Mapping mapping(residency);
    const auto frame = inputs.scene_withheld ? drav_presentation::StagedFrame::UiOnly
                                             : drav_presentation::StagedFrame::Scene;
    if (!store.publish_staged(staging, {&map_mesh, &mapping}, frame)) {
        return std::unexpected(StagedPublicationError::Mapping);
    }
    residency.progressive_scene().carry_over();
    if (!residency.release_step()) return std::unexpected(StagedPublicationError::Release);
    return mapping.complete();
}

std::expected<void, StagedPublicationError> publish_staged_resources(
    drav_presentation::PresentationStore& store, drav_presentation::MeshStagingBuffer& staging,
    GameModelResidency* residency, const StagedPublicationInputs& inputs,
    SceneCompletion& completion) {
    // Without residency the frame is published unmapped, and `completion` is left as the caller
    // passed it.
    if (residency == nullptr) {
        if (inputs.scene_withheld) {
            store.publish_ui_without_scene();
        } else {
            store.publish();
        }
        return {};
    }
    const auto complete = publish_for_admission(*residency, store, staging, inputs);
    if (!complete) return std::unexpected(complete.error());
    completion.complete = *complete;
    // `complete` follows each frame, but this mark is only set here, never reset, so it outlasts
    // later incomplete frames.
    if (*complete && inputs.scene_withheld) completion.completed_while_withheld = true;
    // Read after the publication, so that the count covers the demands this frame made. A prefetch
    // failure is reported although the frame has already been published.
    const PrefetchInputs prefetch{inputs.scene_kind == 0, inputs.viewer,
                                  residency->unbound_demanded() > 0};
    if (!residency->sector_prefetch().step(residency->session(), prefetch)) {
        return std::unexpected(StagedPublicationError::Prefetch);
    }
    return {};
}

}  // namespace drav_game_product::model_residency
