#pragma once
// A GPU particle system of one frame: its shaders, fixed configuration, transform and a short
// program of timed frames. The program is stored inside the emitter: the presentation builds its
// retained emitters anew every frame, so making, copying or moving one allocates nothing.

#include "drav_presentation/asset_locator.h"
#include "drav_presentation/push_outcome.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace drav_presentation {

// True when the last "." of the path is followed by exactly "spv".
bool shader_locator(const AssetLocator& locator) noexcept;

struct ParticleEmitterConfig {
    ParticleEmitterConfig(AssetLocator compute, AssetLocator vertex, AssetLocator fragment) noexcept
        : compute_shader(std::move(compute)),
          vertex_shader(std::move(vertex)),
          fragment_shader(std::move(fragment)) {}

    std::optional<AssetLocator> texture;
    AssetLocator compute_shader;
    AssetLocator vertex_shader;
    AssetLocator fragment_shader;
    std::array<std::uint32_t, 2> style{};
    std::int32_t particle_capacity = 1;  // 1 to 65536
    std::int32_t spawn_count = 1;        // 1 to the particle capacity
    float first_timing = 1.0f;           // finite, > 0
    float second_timing = 0.0f;          // finite, >= 0
    std::array<float, 15> parameters{};  // finite

    bool is_valid() const noexcept;

    friend bool operator==(const ParticleEmitterConfig&, const ParticleEmitterConfig&) = default;
};

struct ParticleProgramFrame {
    std::array<float, 6> values{};
    float duration = 0.0f;       // finite, > 0
    std::uint32_t selector = 0;  // not 0
    std::uint32_t word = 0;

    bool is_valid() const noexcept;

    friend bool operator==(const ParticleProgramFrame&, const ParticleProgramFrame&) = default;
};

inline constexpr std::uint64_t kParticleProgramCapacity = 16;

class ParticleEmitter {
  public:
    // Identity rotation at the origin, unit scale, zero state, room for 16 program frames.
    ParticleEmitter(PresentationId id, ParticleEmitterConfig config);

    PushOutcome push_program_frame(const ParticleProgramFrame& frame);
    std::span<const ParticleProgramFrame> program() const noexcept {
        return {program_.data(), program_count_};
    }

    bool is_valid() const noexcept;

    ParticleEmitterConfig config;
    PresentationId id;
    Quaternion rotation;
    Vec3 position;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    float first_state = 0.0f;                // finite, >= 0
    float second_state = 0.0f;               // [0, 1]
    std::array<std::int32_t, 2> counters{};  // >= 0
    std::uint32_t word = 0;

  private:
    std::array<ParticleProgramFrame, kParticleProgramCapacity> program_{};
    std::size_t program_count_ = 0;
};

}  // namespace drav_presentation
