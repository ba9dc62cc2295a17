#pragma once
// The projectile contact batches: one per plasma slot and one per guided slot, marked used when a
// sweep recorded a contact in it, and the contact recorder that fills them.

#include <array>
#include <cstdint>
#include <optional>

#include "drav_host_api/physics.h"

namespace drav_runtime {

inline constexpr std::size_t kPlasmaContactBatches = 100;
inline constexpr std::size_t kGuidedContactBatches = 72;

// One projectile's move of a tick, swept against the ships.
struct ProjectileSweepRecord {
    drav_host_api::PhysicsTransform start;
    drav_host_api::PhysicsTransform end;
    float contact_radius = 0.0f;
    float damage = 0.0f;
    std::array<float, 2> impact_parameters{};
    float factor = 0.0f;
    std::uint8_t code = 0;
    std::uint8_t source = 0;
    std::uint8_t slot = 0;
    bool guided = false;
};

struct ProjectileContactBatch {
    std::array<bool, kPlasmaContactBatches> plasma_used{};
    std::array<bool, kGuidedContactBatches> guided_used{};
    // Until the weapons record contacts: the sweeps handed to the recorder this tick.
    std::uint32_t recorded_sweeps = 0;
    std::optional<ProjectileSweepRecord> last_sweep{};
};

namespace collision_pipeline {
// Records the swept contacts of one projectile against the ships; true when it recorded one.
// Until the weapons record contacts it keeps the last input and records nothing.
bool record_swept_player_contacts(ProjectileContactBatch& batch,
                                  const ProjectileSweepRecord& record);
}  // namespace collision_pipeline

}  // namespace drav_runtime
