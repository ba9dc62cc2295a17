#pragma once
// The progressive scene: the catalogue's level-of-detail families prepared for planning, and the
// per-frame step that plans every eligible mesh, gives it a stable render slot, trims
// cross-fades to the frame's mesh capacity and demands the models of the layers in use.

#include "drav_game_product/model_residency/model.h"
#include "drav_model_catalogue/progressive.h"
#include "drav_presentation/progressive_lod.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace drav_ship_data {
class PreparedShip;
}

namespace drav_game_product::model_residency {

class GameModelResidency;

// The arena frame's mesh capacity.
inline constexpr std::size_t kSceneMeshCapacity = 8192;
// Ids of this form are the layer copies of the mapping; no pushed mesh may use them.
inline constexpr std::uint64_t kLayerCopyTag = 0xE003;

struct PreparedFamily {
    bool motion = false;
    std::array<std::optional<drav_presentation::AssetLocator>, 2> carriers;
    std::array<double, 3> motion_bounds{};
    std::array<std::uint32_t, 3> target_stops{};
    std::string tier0_digest;
    drav_model_catalogue::RuntimeLodAuthority authority;
    std::array<std::optional<drav_presentation::AssetLocator>, 3> tiers;
    std::array<std::optional<drav_presentation::AssetLocator>, 3> preferred;
    drav_presentation::ProgressiveLodPolicy policy;
    drav_presentation::FamilyKey key{};
    double radius = 0.0;
    std::optional<drav_core::sha256::Digest> ship_digest;
};

struct LayerResidency {
    std::optional<drav_residency::RetainHandle> lease;
    bool unavailable = false;
};

struct PlannedMesh {
    drav_presentation::ProgressiveLodPlan plan;
    std::uint64_t mesh = 0;
    std::optional<std::uint32_t> slot;
    std::size_t family = 0;
    std::uint32_t followers = 0;
    bool priority = false;
};

struct CarriedState {
    drav_presentation::ProgressiveLodState state;
    std::uint64_t mesh = 0;
    std::uint32_t slot = 0;
    bool cross_fading = false;
};

enum class PlanningError : std::uint8_t {
    TooManyMeshes,
    ReservedId,
    RefusedPlan,
    NoFreeSlot,
    Demand,
};

// What the planning step reads of the frame besides its meshes.
struct PlanningInputs {
    std::optional<drav_presentation::Camera> camera;
    std::uint32_t display_height = 0;
    std::uint64_t generation = 0;  // the generation the frame will be published with
    double dt = 0.0;
    const drav_ship_data::PreparedShip* local_ship = nullptr;
    bool ship_catalogue_ready = false;
};

class ProgressiveScene {
  public:
    // A scene without families: plans nothing.
    ProgressiveScene() = default;

    // Prepares every family; kFailure (90) when one cannot be prepared.
    static std::expected<ProgressiveScene, std::uint32_t> create(
        std::span<const drav_model_catalogue::RuntimeLodFamily> families,
        const drav_residency::ResourceManifest& manifest, std::size_t capacity, bool enabled);

    // The eligible family whose tier-0 model is the mesh's asset.
    std::optional<std::size_t> family_index(const drav_presentation::MeshInstance& mesh) const;

    std::expected<void, PlanningError> prepare(
        std::span<const drav_presentation::MeshInstance> meshes, const PlanningInputs& inputs,
        GameModelResidency& residency);
    // After the frame is published: the planned meshes' states for the next frame.
    void carry_over();

    std::span<const PreparedFamily> families() const noexcept { return families_; }
    std::span<const PlannedMesh> planned() const noexcept { return planned_; }
    std::span<const CarriedState> states() const noexcept { return states_; }
    const std::array<std::uint8_t, 3>& used_layers(std::size_t family) const {
        return used_layers_[family];
    }
    const std::array<std::optional<drav_presentation::AssetLocator>, 3>& resolved_layers(
        std::size_t family) const {
        return resolved_[family];
    }
    bool eligible(std::size_t family) const { return eligible_[family] != 0; }
    const std::array<LayerResidency, 3>& layer_residency(std::size_t family) const {
        return residency_[family];
    }
    // This frame's plan of the mesh, when it was planned.
    const PlannedMesh* find_planned(std::uint64_t mesh) const;
    bool enabled() const noexcept { return enabled_; }

  private:
    bool ship_matches(const PreparedFamily& family, const PlanningInputs& inputs) const;
    // The steps of prepare, in its order.
    void resolve_families(const GameModelResidency& residency, const PlanningInputs& inputs);
    std::expected<void, PlanningError> admit_meshes(
        std::span<const drav_presentation::MeshInstance> meshes) const;
    std::expected<void, PlanningError> plan_mesh(
        const drav_presentation::MeshInstance& mesh,
        const std::optional<drav_presentation::LodCamera>& camera, const PlanningInputs& inputs);
    std::expected<void, PlanningError> assign_slots();
    void count_followers(std::span<const drav_presentation::MeshInstance> meshes);
    void fit_second_layers(std::size_t free);
    void mark_used_layers();
    void keep_hidden_motion_families(std::span<const drav_presentation::MeshInstance> meshes);
    std::expected<void, PlanningError> demand_used_layers(GameModelResidency& residency) const;

    std::vector<PreparedFamily> families_;
    std::vector<CarriedState> states_;
    std::vector<PlannedMesh> planned_;
    std::vector<std::uint8_t> slot_use_;
    std::vector<std::array<std::uint8_t, 3>> used_layers_;
    std::vector<std::array<std::optional<drav_presentation::AssetLocator>, 3>> resolved_;
    std::vector<std::uint8_t> eligible_;
    std::vector<std::array<LayerResidency, 3>> residency_;
    std::size_t capacity_ = 0;
    bool enabled_ = false;
};

}  // namespace drav_game_product::model_residency
