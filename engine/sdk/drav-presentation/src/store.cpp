/*
 * Double-buffered frame storage: one frame is filled while the other stays published, and
 * publishing swaps their roles by flipping an index. A cycle runs begin, which empties the back
 * frame and hands out a draft, then the draft's set and push calls, then one of the publish calls.
 * The draft writes straight into the back frame through the store, and invalid, repeated or
 * surplus lights, meshes, terrain and emitters are reported without being added. The mesh id set
 * belongs to the store rather than to a frame, so begin has to clear it for each new draft.
 */
#include "drav_presentation/store.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace drav_presentation {

WorldUiFrame::WorldUiFrame()
    : panels(drav_core::BoundedVec<WorldUiPanel>::with_capacity(kWorldUiPanelCapacity)),
      paint(kWorldUiCommandCapacity, kWorldUiTextCapacity, kWorldUiImageCapacity) {}

PresentationFrame::PresentationFrame(const PresentationCapacities& configuration,
                                     std::uint64_t emitters, bool with_world_ui)
    : lights(drav_core::BoundedVec<SceneLight>::with_capacity(kFrameLightCapacity)),
      terrain(drav_core::BoundedVec<BakedTerrainInstance>::with_capacity(kFrameTerrainCapacity)),
      meshes(drav_core::BoundedVec<MeshInstance>::with_capacity(configuration.mesh_capacity)),
      particle_emitters(drav_core::BoundedVec<ParticleEmitter>::with_capacity(emitters)),
      ui(configuration) {
    // Without this the optional stays empty, and begin, the publish calls and the draft's world_ui
    // all test for that.
    if (with_world_ui) world_ui.emplace();
}

// Open-addressing table with linear probing. A capacity of 100 gives bit_ceil(200) = 256 slots and
// a mask of 255; a capacity of 0 still gets 2 slots. The power of two is what lets the mask
// replace a modulo.
MeshIdSet::MeshIdSet(std::uint64_t capacity) {
    // At most half full, so probing always ends at a free slot.
    const std::uint64_t size = std::bit_ceil(std::max<std::uint64_t>(2 * capacity, 2));
    slots_.assign(static_cast<std::size_t>(size), 0);
    mask_ = size - 1;
}

namespace {
// The table index uses just the low bits, so the multiply spreads the key upwards and the last
// shift folds the high bits back down. Without it, ids that differ only in high bits would pile up
// on one slot.
std::uint64_t mix(std::uint64_t v) noexcept {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    return v;
}
}  // namespace

// Returns false if the id is already present. Zero marks a free slot, so a key of 0 would read as
// present and never be stored. The count is not checked against the capacity here: push_mesh keeps
// within it by inserting only after the bounded mesh list has accepted the item.
bool MeshIdSet::insert(PresentationId id) noexcept {
    const std::uint64_t key = id.get();
    for (std::uint64_t i = mix(key) & mask_;; i = (i + 1) & mask_) {
        if (slots_[i] == key) return false;
        if (slots_[i] == 0) {
            slots_[i] = key;
            ++count_;
            return true;
        }
    }
}

bool MeshIdSet::contains(PresentationId id) const noexcept {
    const std::uint64_t key = id.get();
    for (std::uint64_t i = mix(key) & mask_;; i = (i + 1) & mask_) {
        if (slots_[i] == key) return true;
        // Ids are not removed singly, so a free slot proves the key is nowhere further along the
        // probe path.
        if (slots_[i] == 0) return false;
    }
}

void MeshIdSet::clear() noexcept {
    // Skips the full-table fill when nothing was inserted.
    if (count_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), 0);
    count_ = 0;
}

PresentationFrame& PresentationDraft::back() noexcept {
    return store_->back();
}

// A refused camera leaves the one set earlier in this draft in place.
CameraAnswer PresentationDraft::set_camera(const Camera& camera) {
    if (!camera.is_valid()) return CameraAnswer::Refused;
    back().camera = camera;
    return CameraAnswer::Accepted;
}

void PresentationDraft::set_shadow_focus(std::optional<DirectionalShadowFocus> focus) noexcept {
    back().shadow_focus = focus;
}

// Checks run in the order invalid, duplicate, capacity, so a repeated id on a full list is
// reported as a duplicate. The first light with an id wins, found by a linear scan.
PushOutcome PresentationDraft::push_light(const SceneLight& light) {
    if (!light.is_valid()) return PushOutcome::invalid();
    auto& lights = back().lights;
    for (const SceneLight& existing : lights) {
        if (existing.id == light.id) return PushOutcome::duplicate();
    }
    if (!lights.push(light)) return PushOutcome::capacity_exhausted(lights.capacity());
    return PushOutcome::accepted();
}

PushOutcome PresentationDraft::push_mesh(const MeshInstance& mesh) {
    if (!mesh.is_valid()) return PushOutcome::invalid();
    if (store_->ids_.contains(mesh.id)) return PushOutcome::duplicate();
    auto& meshes = back().meshes;
    // The id is recorded only once the list has taken the mesh. Recorded earlier, a mesh refused
    // for capacity would leave its id behind as a false duplicate.
    if (!meshes.push(mesh)) return PushOutcome::capacity_exhausted(meshes.capacity());
    (void)store_->ids_.insert(mesh.id);
    return PushOutcome::accepted();
}

PushOutcome PresentationDraft::push_baked_terrain(BakedTerrainInstance instance) {
    // The null test has to come first, as the digest is read through the pointer.
    if (!instance.geometry || instance.geometry->source_digest().empty()) {
        return PushOutcome::invalid();
    }
    auto& terrain = back().terrain;
    for (const BakedTerrainInstance& existing : terrain) {
        if (existing.id == instance.id) return PushOutcome::duplicate();
    }
    if (!terrain.push(std::move(instance))) {
        return PushOutcome::capacity_exhausted(terrain.capacity());
    }
    return PushOutcome::accepted();
}

PushOutcome PresentationDraft::push_particle_emitter(ParticleEmitter emitter) {
    if (!emitter.is_valid()) return PushOutcome::invalid();
    auto& emitters = back().particle_emitters;
    for (const ParticleEmitter& existing : emitters) {
        if (existing.id == emitter.id) return PushOutcome::duplicate();
    }
    if (!emitters.push(std::move(emitter))) {
        return PushOutcome::capacity_exhausted(emitters.capacity());
    }
    return PushOutcome::accepted();
}

PushOutcome PresentationDraft::push_ui_line(const UiPaintBase& base, float thickness) {
    return back().ui.push_ui_line(base, thickness);
}

PushOutcome PresentationDraft::push_ui_rectangle(const UiPaintBase& base, float corner_radius,
                                                 float outline_width) {
    return back().ui.push_ui_rectangle(base, corner_radius, outline_width);
}

PushOutcome PresentationDraft::push_ui_text(const UiPaintBase& base, std::string_view text,
                                            const UiTextStyle& style) {
    return back().ui.push_ui_text(base, text, style);
}

PushOutcome PresentationDraft::push_ui_text_prewarm(std::uint64_t key, std::int32_t width,
                                                    std::int32_t height, std::string_view text,
                                                    const UiTextStyle& style) {
    return back().ui.push_ui_text_prewarm(key, width, height, text, style);
}

PushOutcome PresentationDraft::push_ui_image_rounded(const UiPaintBase& base,
                                                     const AssetLocator& image,
                                                     const std::array<float, 4>& source_rect,
                                                     float corner_radius) {
    return back().ui.push_ui_image_rounded(base, image, source_rect, corner_radius);
}

PushOutcome PresentationDraft::push_ui_image_prewarm(std::uint64_t key, const AssetLocator& image) {
    return back().ui.push_ui_image_prewarm(key, image);
}

UiPaintList& PresentationDraft::ui() noexcept {
    return back().ui;
}

const std::optional<Camera>& PresentationDraft::camera() const noexcept {
    return store_->back().camera;
}

// Null when the store was built without world UI, so callers must test the result.
WorldUiFrame* PresentationDraft::world_ui() noexcept {
    auto& world = back().world_ui;
    return world ? &*world : nullptr;
}

const PresentationFrame& PresentationDraft::frame() const noexcept {
    return store_->back();
}

MeshStagingBuffer::MeshStagingBuffer(std::uint64_t capacity)
    : meshes(drav_core::BoundedVec<MeshInstance>::with_capacity(capacity)),
      ids(drav_core::BoundedVec<PresentationId>::with_capacity(capacity)) {}

// Appends a copy and returns a pointer to it, so the mapper can change it in place. The first
// failure is kept in status_ and returned by every later call; publish_staged reads it too, so a
// mapper that ignores a failed push still cannot get its frame published.
std::expected<MeshInstance*, PushOutcome> MeshMappingOutput::push_copy(const MeshInstance& mesh) {
    if (status_) return std::unexpected(*status_);
    // Going over the per-mesh copy allowance counts as invalid, not as exhausted capacity.
    if (remaining_ == 0) {
        status_ = PushOutcome::invalid();
        return std::unexpected(*status_);
    }
    if (!target_->push(mesh)) {
        status_ = PushOutcome::capacity_exhausted(target_->size());
        return std::unexpected(*status_);
    }
    --remaining_;
    return &(*target_)[target_->size() - 1];
}

// Zero emitter capacity: a valid particle emitter pushed to such a store finds no room.
PresentationStore::PresentationStore(const PresentationCapacities& configuration)
    : PresentationStore(configuration, 0, false) {}

PresentationStore PresentationStore::new_with_particle_emitters(
    const PresentationCapacities& configuration, std::uint64_t emitters) {
    return PresentationStore(configuration, emitters, false);
}

PresentationStore PresentationStore::new_with_world_ui(const PresentationCapacities& configuration,
                                                       std::uint64_t emitters) {
    return PresentationStore(configuration, emitters, true);
}

PresentationStore::PresentationStore(const PresentationCapacities& configuration,
                                     std::uint64_t emitters, bool with_world_ui)
    : frames_{PresentationFrame(configuration, emitters, with_world_ui),
              PresentationFrame(configuration, emitters, with_world_ui)},
      ids_(configuration.mesh_capacity),
      mesh_capacity_(configuration.mesh_capacity) {}

// Both arguments are checked before anything is cleared, so a refused begin leaves the back frame
// as it was. The generation is not reset here; publish overwrites it.
std::expected<PresentationDraft, BeginError> PresentationStore::begin(std::uint32_t width,
                                                                      std::uint32_t height,
                                                                      float opacity) {
    if (width == 0 || height == 0) return std::unexpected(BeginError::CanvasSize);
    // The isfinite test is needed for NaN, which would pass both range comparisons.
    if (!std::isfinite(opacity) || opacity < 0.0f || opacity > 1.0f) {
        return std::unexpected(BeginError::Opacity);
    }
    PresentationFrame& frame = back();
    frame.camera.reset();
    frame.shadow_focus.reset();
    frame.lights.clear();
    frame.terrain.clear();  // releases the geometry references
    frame.meshes.clear();
    ids_.clear();
    frame.particle_emitters.clear();  // releases their program storage
    frame.ui.clear();
    if (frame.world_ui) {
        frame.world_ui->panels.clear();
        frame.world_ui->paint.clear();
    }
    frame.canvas_width = width;
    frame.canvas_height = height;
    frame.scene_opacity = opacity;
    return PresentationDraft(*this);
}

// The new generation is derived from the front frame, since the back one holds an older number:
// with the front at 7, the back becomes 8 and then turns into the front. At the 64-bit maximum the
// number stays put instead of wrapping to 0. It has to be written before the flip, which changes
// which frame back() means.
void PresentationStore::publish() noexcept {
    const std::uint64_t front_generation = front().generation;
    back().generation = front_generation == std::numeric_limits<std::uint64_t>::max()
                            ? front_generation
                            : front_generation + 1;
    front_ ^= 1u;
}

// Keeps the draft's screen UI and canvas size but drops cameras, lights, geometry and world UI,
// and resets the opacity that belonged to the scene.
void PresentationStore::publish_ui_without_scene() noexcept {
    PresentationFrame& frame = back();
    frame.camera.reset();
    frame.shadow_focus.reset();
    frame.lights.clear();
    frame.terrain.clear();
    frame.meshes.clear();
    frame.particle_emitters.clear();
    if (frame.world_ui) {
        frame.world_ui->panels.clear();
        frame.world_ui->paint.clear();
    }
    frame.scene_opacity = 1.0f;
    publish();
}

// Maps the back frame's meshes into the staging buffer, checks the whole result, then swaps it in.
// Every error returns before the swap, so the frame keeps its own meshes and nothing is published,
// though staging may hold a partial result.
std::expected<void, StagedPublishError> PresentationStore::publish_staged(
    MeshStagingBuffer& staging, const MeshMapping& mapping, StagedFrame kind) {
    // The swap below trades the buffers themselves, so unequal capacities would leave the frame
    // with a mesh list that no longer matches the store's id set.
    if (staging.meshes.capacity() != mesh_capacity_ || staging.ids.capacity() != mesh_capacity_) {
        return std::unexpected(StagedPublishError::CapacityMismatch);
    }
    staging.meshes.clear();
    staging.ids.clear();
    PresentationFrame& frame = back();
    for (const MeshInstance& source : frame.meshes) {
        MeshMappingOutput out(staging.meshes, kMappedCopiesPerMesh);
        if (mapping.map == nullptr || !mapping.map(mapping.context, source, out) || out.status()) {
            return std::unexpected(StagedPublishError::MappingRefused);
        }
    }
    // Validity is tested in a second pass because a mapper may alter a copy after pushing it.
    for (const MeshInstance& staged : staging.meshes) {
        if (!staged.is_valid()) return std::unexpected(StagedPublishError::InvalidMesh);
        (void)staging.ids.push(staged.id);  // same capacity as the mesh list
    }
    // Sorting puts equal ids side by side: 5, 2, 5 becomes 2, 5, 5. Only the id list is reordered;
    // the meshes keep the mapper's order.
    std::sort(staging.ids.begin(), staging.ids.end());
    if (std::adjacent_find(staging.ids.begin(), staging.ids.end()) != staging.ids.end()) {
        return std::unexpected(StagedPublishError::DuplicateId);
    }
    frame.meshes.swap(staging.meshes);
    // The swapped-in meshes are cleared again in this case, yet the mapping still had to pass
    // every check above.
    if (kind == StagedFrame::UiOnly) {
        publish_ui_without_scene();
    } else {
        publish();
    }
    return {};
}

}  // namespace drav_presentation
