#pragma once
// The double-buffered frame store that scene publishers write and the host's renderer reads.
// A publisher begins the back frame, pushes through the draft and publishes, which exchanges the
// two frames whole and numbers the new front frame. All storage, the mesh id set included, is
// allocated when the store is built: begin, pushes and publish never allocate.

#include "drav_core/bounded_vec.h"
#include "drav_presentation/capacities.h"
#include "drav_presentation/particles.h"
#include "drav_presentation/push_outcome.h"
#include "drav_presentation/scene.h"
#include "drav_presentation/terrain.h"
#include "drav_presentation/ui_paint.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace drav_presentation {

inline constexpr std::uint64_t kFrameLightCapacity = 133;
inline constexpr std::uint64_t kFrameTerrainCapacity = 32;
inline constexpr std::uint64_t kWorldUiPanelCapacity = 4;
inline constexpr std::uint64_t kWorldUiCommandCapacity = 192;
inline constexpr std::uint64_t kWorldUiTextCapacity = 32;
inline constexpr std::uint64_t kWorldUiImageCapacity = 0;

// The in-world panels of a frame and their own paint list.
struct WorldUiFrame {
    WorldUiFrame();

    drav_core::BoundedVec<WorldUiPanel> panels;
    UiPaintList paint;
};

struct PresentationFrame {
    // An empty frame: generation 0, canvas 1 x 1, opacity 1, no camera and no shadow focus.
    PresentationFrame(const PresentationCapacities& configuration, std::uint64_t emitters,
                      bool with_world_ui);

    drav_core::BoundedVec<SceneLight> lights;
    drav_core::BoundedVec<BakedTerrainInstance> terrain;
    drav_core::BoundedVec<MeshInstance> meshes;
    drav_core::BoundedVec<ParticleEmitter> particle_emitters;
    UiPaintList ui;
    std::optional<WorldUiFrame> world_ui;
    std::optional<Camera> camera;
    std::uint64_t generation = 0;
    std::uint32_t canvas_width = 1;
    std::uint32_t canvas_height = 1;
    float scene_opacity = 1.0f;
    std::optional<DirectionalShadowFocus> shadow_focus;
};

enum class BeginError : std::uint8_t {
    CanvasSize = 1,  // a width or height of 0
    Opacity = 2,     // not finite or outside [0, 1]
};

enum class CameraAnswer : std::uint8_t { Accepted = 0, Refused = 1 };

// The ids of the meshes pushed since begin: open addressing over a table sized at construction
// to twice the mesh capacity (a power of two), so inserting never allocates or fails for room.
class MeshIdSet {
  public:
    explicit MeshIdSet(std::uint64_t capacity);

    // False when the id is already present.
    bool insert(PresentationId id) noexcept;
    bool contains(PresentationId id) const noexcept;
    void clear() noexcept;
    std::uint64_t size() const noexcept { return count_; }

  private:
    std::vector<std::uint64_t> slots_;  // 0 marks a free slot; ids are never 0
    std::uint64_t mask_ = 0;
    std::uint64_t count_ = 0;
};

class PresentationStore;

// A borrow of the store's back frame and id set, valid until the store is begun again or
// published.
class PresentationDraft {
  public:
    CameraAnswer set_camera(const Camera& camera);
    void set_shadow_focus(std::optional<DirectionalShadowFocus> focus) noexcept;

    PushOutcome push_light(const SceneLight& light);
    PushOutcome push_mesh(const MeshInstance& mesh);
    // Takes one reference to the geometry; it is released again on any refusal.
    PushOutcome push_baked_terrain(BakedTerrainInstance instance);
    // The emitter's program storage goes with it on any refusal.
    PushOutcome push_particle_emitter(ParticleEmitter emitter);

    PushOutcome push_ui_line(const UiPaintBase& base, float thickness);
    PushOutcome push_ui_rectangle(const UiPaintBase& base, float corner_radius,
                                  float outline_width);
    PushOutcome push_ui_text(const UiPaintBase& base, std::string_view text,
                             const UiTextStyle& style);
    PushOutcome push_ui_text_prewarm(std::uint64_t key, std::int32_t width, std::int32_t height,
                                     std::string_view text, const UiTextStyle& style);
    PushOutcome push_ui_image_rounded(const UiPaintBase& base, const AssetLocator& image,
                                      const std::array<float, 4>& source_rect, float corner_radius);
    PushOutcome push_ui_image_prewarm(std::uint64_t key, const AssetLocator& image);

    // The frame's screen UI list, camera and world-UI block (none without world UI).
    UiPaintList& ui() noexcept;
    const std::optional<Camera>& camera() const noexcept;
    WorldUiFrame* world_ui() noexcept;
    const PresentationFrame& frame() const noexcept;

  private:
    friend class PresentationStore;
    explicit PresentationDraft(PresentationStore& store) noexcept : store_(&store) {}
    PresentationFrame& back() noexcept;
    PresentationStore* store_;
};

struct MeshStagingBuffer {
    explicit MeshStagingBuffer(std::uint64_t capacity);

    drav_core::BoundedVec<MeshInstance> meshes;
    drav_core::BoundedVec<PresentationId> ids;
};

// The sink of one source mesh's mapping onto resident resources. Its status is sticky: after
// the first refusal every later push_copy answers the same.
class MeshMappingOutput {
  public:
    MeshMappingOutput(drav_core::BoundedVec<MeshInstance>& target, std::uint32_t copies) noexcept
        : target_(&target), remaining_(copies) {}

    // The stored copy for the caller to adjust, or the (now sticky) refusal: Invalid when no
    // copies remain, CapacityExhausted with the target's length when it is full.
    std::expected<MeshInstance*, PushOutcome> push_copy(const MeshInstance& mesh);

    // None while open.
    const std::optional<PushOutcome>& status() const noexcept { return status_; }
    std::uint32_t remaining_copies() const noexcept { return remaining_; }

  private:
    drav_core::BoundedVec<MeshInstance>* target_;
    std::uint32_t remaining_;
    std::optional<PushOutcome> status_;
};

// What the staged-resource mapping does with one back-frame mesh: emits up to two adjusted
// copies into the output and answers false to fail the publication. A plain function and its
// context, so a publication allocates nothing.
struct MeshMapping {
    bool (*map)(void* context, const MeshInstance& source, MeshMappingOutput& out) = nullptr;
    void* context = nullptr;
};

inline constexpr std::uint32_t kMappedCopiesPerMesh = 2;

enum class StagedPublishError : std::uint8_t {
    CapacityMismatch,  // the staging buffer was not built for this store's mesh capacity
    MappingRefused,    // the mapping failed or one of its copies was refused
    InvalidMesh,       // a staged copy fails MeshInstance::is_valid
    DuplicateId,       // two staged copies share an id
};

enum class StagedFrame : std::uint8_t { Scene, UiOnly };

class PresentationStore {
  public:
    explicit PresentationStore(const PresentationCapacities& configuration);
    static PresentationStore new_with_particle_emitters(const PresentationCapacities& configuration,
                                                        std::uint64_t emitters);
    static PresentationStore new_with_world_ui(const PresentationCapacities& configuration,
                                               std::uint64_t emitters);

    PresentationStore(PresentationStore&&) noexcept = default;
    PresentationStore& operator=(PresentationStore&&) noexcept = default;
    PresentationStore(const PresentationStore&) = delete;
    PresentationStore& operator=(const PresentationStore&) = delete;

    // Clears the back frame for a new canvas; the back frame is untouched on an error.
    std::expected<PresentationDraft, BeginError> begin(std::uint32_t width, std::uint32_t height,
                                                       float opacity);

    // Numbers the back frame (front generation + 1, held at the 64-bit maximum, after which two
    // frames share a generation: unreachable at any frame rate) and exchanges the frames whole.
    void publish() noexcept;
    // Publishes the back frame's UI with the scene removed and opacity 1.
    void publish_ui_without_scene() noexcept;
    // Maps every back-frame mesh through `mapping` into the staging buffer, checks the copies and
    // their ids, swaps them into the back frame and publishes. On failure the front frame stays.
    std::expected<void, StagedPublishError> publish_staged(MeshStagingBuffer& staging,
                                                           const MeshMapping& mapping,
                                                           StagedFrame frame);

    const PresentationFrame& front() const noexcept { return frames_[front_]; }
    // The frame being filled, for the staged publication's planning before it maps the meshes.
    const PresentationFrame& back_frame() const noexcept { return frames_[front_ ^ 1u]; }
    std::uint64_t mesh_capacity() const noexcept { return mesh_capacity_; }

  private:
    friend class PresentationDraft;
    PresentationStore(const PresentationCapacities& configuration, std::uint64_t emitters,
                      bool with_world_ui);
    PresentationFrame& back() noexcept { return frames_[front_ ^ 1u]; }

    std::array<PresentationFrame, 2> frames_;
    std::size_t front_ = 0;
    MeshIdSet ids_;
    std::uint64_t mesh_capacity_;
};

}  // namespace drav_presentation
