#pragma once
// The scene values of a presentation frame: camera, lights, meshes with their resources and
// material channels, rotations, in-world UI panels, the canvas mapping and the shadow focus.
// Values are refused where they enter the model, never clamped: constructors answer nothing for
// a value out of range, and records that callers fill field by field have an is_valid predicate
// that the draft asks before it stores them.

#include "drav_presentation/asset_locator.h"

#include <array>
#include <cstdint>
#include <optional>

namespace drav_presentation {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Scalar first (w, x, y, z); not necessarily of unit length.
struct Quaternion {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    static constexpr Quaternion identity() noexcept { return {1.0f, 0.0f, 0.0f, 0.0f}; }

    // The rotation taking local +Z to `forward` and local +Y towards `up`; none for a forward of
    // (near) zero length or a degenerate result. An up parallel to forward falls back to world
    // up, and then to world x.
    static std::optional<Quaternion> from_forward_up(Vec3 forward, Vec3 up) noexcept;

    // The Hamilton product a·b, unnormalised, with a fixed fma order so results reproduce.
    static Quaternion compose(Quaternion a, Quaternion b) noexcept;

    friend bool operator==(const Quaternion&, const Quaternion&) = default;
};

struct Camera {
    std::optional<Vec3> up;  // explicit up vector, unit length
    Vec3 eye;
    Vec3 target;
    float vertical_fov_degrees = 60.0f;  // strictly between 1 and 179
    float near_clip = 0.1f;
    float far_clip = 1000.0f;
    float projection_offset = 0.0f;  // horizontal shift in normalised screen units, |x| <= 0.95

    bool is_valid() const noexcept;

    friend bool operator==(const Camera&, const Camera&) = default;
};

enum class SceneLightKind : std::uint8_t { Point = 0, Spot = 1, Directional = 2, Ambient = 3 };

struct SceneLight {
    PresentationId id;
    Vec3 color;
    Vec3 position;
    Vec3 direction;
    float intensity = 0.0f;
    float range = 0.0f;
    float cone = 0.0f;
    std::uint32_t auxiliary = 0;
    std::uint8_t kind = 0;  // a SceneLightKind; other values are invalid

    bool is_valid() const noexcept;

    friend bool operator==(const SceneLight&, const SceneLight&) = default;
};

struct DirectionalShadowFocus {
    Vec3 center;
    float radius = 1.0f;  // 1 to 1100

    // The sphere around a box, padded by 5 %; none when the box is not finite, inverted, too far
    // out or too large for the shadow view.
    static std::optional<DirectionalShadowFocus> from_bounds(Vec3 min, Vec3 max) noexcept;

    friend bool operator==(const DirectionalShadowFocus&, const DirectionalShadowFocus&) = default;
};

struct CanvasPoint {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const CanvasPoint&, const CanvasPoint&) = default;
};

struct CanvasMapping {
    double scale = 1.0;
    double origin_x = 0.0;
    double origin_y = 0.0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // A window pixel in canvas coordinates; none outside the canvas.
    std::optional<CanvasPoint> to_canvas(std::int32_t px, std::int32_t py) const noexcept;
};

// The commands of one panel in the frame's world-UI paint list.
struct WorldUiPanelPaints {
    std::uint64_t first_command = 0;
    std::uint64_t command_count = 0;

    friend bool operator==(const WorldUiPanelPaints&, const WorldUiPanelPaints&) = default;
};

struct WorldUiPanel {
    std::uint64_t id = 0;
    std::uint32_t pixel_width = 0;   // 32 to 1024
    std::uint32_t pixel_height = 0;  // 32 to 1024
    Vec3 center;
    Vec3 right;                 // unit length
    Vec3 up;                    // unit length, perpendicular to right
    float world_width = 0.0f;   // 0.01 to 64
    float world_height = 0.0f;  // 0.01 to 64
    WorldUiPanelPaints paints;

    // Sizes and geometry; the paint range is the publisher's.
    bool is_valid() const noexcept;

    friend bool operator==(const WorldUiPanel&, const WorldUiPanel&) = default;
};

struct MeshMorph {
    std::uint32_t stage = 1;  // 1 to 65536
    float weight = 0.0f;      // 0 to 1

    static std::optional<MeshMorph> try_new(std::uint32_t stage, float weight) noexcept;

    friend bool operator==(const MeshMorph&, const MeshMorph&) = default;
};

// A packed 24-bit colour: red, green, blue.
using Color24 = std::array<std::uint8_t, 3>;

struct EmissiveGroups {
    float w0 = 0.0f;
    float w1 = 0.0f;
    float intensity = 0.0f;
    std::uint16_t group_mask = 0;
    Color24 primary{};
    Color24 secondary{};

    // Colours from the low three bytes of each word; weights and intensity in [0, 1] with
    // w0 + w1 at most 1.
    static std::optional<EmissiveGroups> try_new(std::uint32_t primary, std::uint32_t secondary,
                                                 float w0, float w1, std::uint16_t group_mask,
                                                 float intensity) noexcept;

    friend bool operator==(const EmissiveGroups&, const EmissiveGroups&) = default;
};

struct RevealPlane {
    Vec3 normal;
    float d = 0.0f;

    friend bool operator==(const RevealPlane&, const RevealPlane&) = default;
};

struct SurfaceReveal {
    RevealPlane plane;
    float width = 0.0f;      // 0.001 to 100
    float intensity = 0.0f;  // 0 to 8

    static std::optional<SurfaceReveal> try_new(RevealPlane plane, float width,
                                                float intensity) noexcept;

    friend bool operator==(const SurfaceReveal&, const SurfaceReveal&) = default;
};

struct SurfaceTreatment {
    std::array<float, 5> weights{};  // first finite and >= 0, the other four in [0, 1]
    float value = 0.0f;
    float mode = 0.0f;

    friend bool operator==(const SurfaceTreatment&, const SurfaceTreatment&) = default;
};

struct ProceduralMaterial {
    std::array<float, 4> values{};

    friend bool operator==(const ProceduralMaterial&, const ProceduralMaterial&) = default;
};

struct ProceduralTerrain {
    float a = 0.0f;  // [0, 1]
    float b = 0.0f;
    float c = 0.0f;  // [0, 1]
    float d = 0.0f;

    friend bool operator==(const ProceduralTerrain&, const ProceduralTerrain&) = default;
};

struct DebugColor {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;

    friend bool operator==(const DebugColor&, const DebugColor&) = default;
};

struct MeshEffect {
    std::int32_t kind = 0;  // at least 0
    std::array<float, 6> parameters{};

    friend bool operator==(const MeshEffect&, const MeshEffect&) = default;
};

struct MeshMaterialChannels {
    std::optional<SurfaceTreatment> surface_treatment;
    std::optional<ProceduralMaterial> procedural_material;
    std::optional<ProceduralTerrain> procedural_terrain;
    std::optional<DebugColor> debug_color;
    std::optional<MeshEffect> effect;
    std::optional<EmissiveGroups> emissive_groups;
    std::optional<SurfaceReveal> surface_reveal;

    bool is_valid() const noexcept;

    friend bool operator==(const MeshMaterialChannels&, const MeshMaterialChannels&) = default;
};

struct RenderAttachment {
    Quaternion frame_rotation;
    PresentationId parent;
    std::uint32_t slot = 0;  // 0 to 3
    float angle = 0.0f;
    std::array<float, 2> extra{};

    friend bool operator==(const RenderAttachment&, const RenderAttachment&) = default;
};

struct FallbackScale {
    std::uint32_t present = 0;  // non-zero exactly when the set has a fallback
    Vec3 scale;

    friend bool operator==(const FallbackScale&, const FallbackScale&) = default;
};

// A resident resource of the open residency session; scope 0 names none.
struct ResidentResourceRef {
    std::uint64_t scope = 0;
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;

    bool is_set() const noexcept { return scope != 0; }

    friend bool operator==(const ResidentResourceRef&, const ResidentResourceRef&) = default;
};

inline constexpr std::uint64_t kAllMeshParts = ~std::uint64_t{0};

struct MeshResourceSet {
    std::optional<AssetLocator> fallback;
    std::optional<AssetLocator> reduced_level;
    std::optional<AssetLocator> coarse_level;
    std::optional<RenderAttachment> attachment;
    FallbackScale fallback_scale;
    // Written only by the staged-resource mapping.
    ResidentResourceRef primary_resident;
    ResidentResourceRef secondary_resident;
    ResidentResourceRef third_resident;
    std::uint64_t part_mask = kAllMeshParts;

    bool is_valid() const noexcept;

    friend bool operator==(const MeshResourceSet&, const MeshResourceSet&) = default;
};

enum class DitherPhase : std::uint8_t { Below = 0, AtLeast = 1, None = 2 };

struct MeshDither {
    float value = 0.0f;
    std::uint8_t phase = static_cast<std::uint8_t>(DitherPhase::None);

    friend bool operator==(const MeshDither&, const MeshDither&) = default;
};

inline constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFFu;

struct MeshInstance {
    MeshInstance(PresentationId id_, AssetLocator asset_) noexcept
        : id(id_), asset(std::move(asset_)) {}

    MeshResourceSet resources;
    PresentationId id;
    AssetLocator asset;
    Quaternion rotation;
    Vec3 position;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    std::optional<MeshMorph> morph;
    MeshMaterialChannels material;
    MeshDither dither;
    std::uint32_t render_class = 0;
    Vec3 velocity;
    std::uint32_t color = kOpaqueWhite;
    float alpha = 1.0f;
    std::uint8_t visible = 1;

    bool is_valid() const noexcept;

    friend bool operator==(const MeshInstance&, const MeshInstance&) = default;
};

struct PresentationEffect {
    std::uint32_t kind = 0;
    Vec3 position;
    std::array<float, 2> parameters{};
    std::uint32_t trailing = 0;

    // kind = variant + 9; the parameters are the low and the high 16-bit half of `pair`.
    static PresentationEffect explosion(std::uint32_t variant, Vec3 position,
                                        std::uint32_t pair) noexcept;

    friend bool operator==(const PresentationEffect&, const PresentationEffect&) = default;
};

// Shared range checks of the value records.
bool is_finite(Vec3 v) noexcept;
bool is_finite_nonzero_rotation(Quaternion q) noexcept;
bool is_finite_nonzero_scale(Vec3 v) noexcept;

}  // namespace drav_presentation
