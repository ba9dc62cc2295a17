/*
 * Validates particle emitter settings, program frames and the emitter that holds them. The
 * constructor checks nothing, push_program_frame admits valid frames until the fixed program array
 * is full, and ParticleEmitter::is_valid rechecks transform, config, state and program together.
 * The comparisons are arranged so that NaN fails them.
 */
#include "drav_presentation/particles.h"

#include <cmath>

namespace drav_presentation {

// The text after the last dot must be exactly spv in lower case: a.spv passes, while a.spv.txt,
// a.SPV and a name without a dot fail.
bool shader_locator(const AssetLocator& locator) noexcept {
    const std::string_view path = locator.as_str();
    const std::size_t dot = path.rfind('.');
    return dot != std::string_view::npos && path.substr(dot + 1) == "spv";
}

bool ParticleEmitterConfig::is_valid() const noexcept {
    if (!shader_locator(compute_shader) || !shader_locator(vertex_shader) ||
        !shader_locator(fragment_shader)) {
        return false;
    }
    if (particle_capacity < 1 || particle_capacity > 65536) return false;
    // One spawn may fill the whole capacity but not exceed it: capacity 100 allows a spawn_count
    // of 1 to 100.
    if (spawn_count < 1 || spawn_count > particle_capacity) return false;
    // Subnormal first timing values pass: only zero, negatives and non-finite values are refused.
    if (!std::isfinite(first_timing) || !(first_timing > 0.0f)) return false;
    if (!std::isfinite(second_timing) || !(second_timing >= 0.0f)) return false;
    for (const float v : parameters) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

bool ParticleProgramFrame::is_valid() const noexcept {
    for (const float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return std::isfinite(duration) && duration > 0.0f && selector != 0;
}

ParticleEmitter::ParticleEmitter(PresentationId id_, ParticleEmitterConfig config_)
    : config(std::move(config_)), id(id_) {}

PushOutcome ParticleEmitter::push_program_frame(const ParticleProgramFrame& frame) {
    // Validity is tested before room, so a bad frame is reported as invalid even when the program
    // is full. A full program overwrites nothing.
    if (!frame.is_valid()) return PushOutcome::invalid();
    if (program_count_ == program_.size()) return PushOutcome::capacity_exhausted(program_.size());
    program_[program_count_++] = frame;
    return PushOutcome::accepted();
}

bool ParticleEmitter::is_valid() const noexcept {
    if (!is_finite(position) || !is_finite_nonzero_rotation(rotation)) return false;
    if (!is_finite_nonzero_scale(scale)) return false;
    if (!config.is_valid()) return false;
    if (!std::isfinite(first_state) || !(first_state >= 0.0f)) return false;
    // NaN fails the first comparison and infinity the second, so no isfinite call is needed.
    if (!(second_state >= 0.0f && second_state <= 1.0f)) return false;
    if (counters[0] < 0 || counters[1] < 0) return false;
    for (const ParticleProgramFrame& frame : program()) {
        if (!frame.is_valid()) return false;
    }
    return true;
}

}  // namespace drav_presentation
