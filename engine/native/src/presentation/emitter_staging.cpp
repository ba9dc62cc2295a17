// Particle emitter staging: checks every pulled emitter record and stages one host particle
// emitter for it. An emitter whose fixed description (shaders, texture, capacities, style,
// thrusters) is unchanged keeps its host emitter, because creating one builds pipelines and
// buffers; a new or changed one gets a new emitter. The moving values are applied at commit.
#include "drav_native/runtime/product_application_host.h"
#include "presentation/presentation_scene_slots.h"
#include "renderer/emitter/host_particle_emitter.h"

#include <cmath>
#include <cstring>

namespace drav_native {

using drav_entry_abi::RawArrayPullV1;
using drav_entry_abi::RawParticleEmitterV1;
using drav_entry_abi::RawParticleProgramFrameV1;

namespace {

// Shortest accepted shader locator: one name byte plus the four bytes of the suffix.
constexpr std::uint32_t kShaderLocatorMinBytes = 5;
constexpr char kShaderSuffix[] = ".spv";

bool shader_locator_valid(const char* locator, std::uint32_t length) {
    // The length test must come first: it keeps length - 4 from wrapping below zero and the
    // compared bytes inside the locator.
    return length >= kShaderLocatorMinBytes && validAssetBytes(locator, length) &&
           std::memcmp(locator + length - 4, kShaderSuffix, 4) == 0;
}

// A thruster frame needs a strictly positive duration and a nonzero selector, and its three
// reserved words must be zero.
bool thruster_valid(const RawParticleProgramFrameV1& t) {
    return finiteVector(t.first) && std::isfinite(t.duration) && t.duration > 0.0F &&
           finiteVector(t.second) && t.selector != 0 && t.zero[0] == 0 && t.zero[1] == 0 &&
           t.zero[2] == 0;
}

// Checks the whole record before anything is built from it. create_host_emitter and
// description_unchanged rely on these bounds and do not repeat them.
bool record_valid(const RawParticleEmitterV1& e) {
    if (e.id == 0) return false;
    if (!shader_locator_valid(e.compute, e.compute_length) ||
        !shader_locator_valid(e.vertex, e.vertex_length) ||
        !shader_locator_valid(e.fragment, e.fragment_length))
        return false;
    // The texture is optional: length 0 means none, and its bytes are then not looked at.
    if (e.texture_length != 0 && !validAssetBytes(e.texture, e.texture_length)) return false;
    if (!finiteVector(e.position) || !finiteVector(e.scale)) return false;
    if (e.scale[0] == 0.0F || e.scale[1] == 0.0F || e.scale[2] == 0.0F) return false;
    // The capacity is signed in the record. Refusing values below 1 here is what lets
    // create_host_emitter cast it to unsigned without turning a negative into a huge count.
    if (e.particle_capacity < 1 ||
        e.particle_capacity > static_cast<std::int32_t>(kEmitterParticleCapacityLimit))
        return false;
    if (e.spawn_count < 1 || e.spawn_count > e.particle_capacity) return false;
    if (e.style[0] > 1 || e.style[1] > 1) return false;
    // Bounds the loop over e.frames below and the byte count of the frame comparison in
    // description_unchanged.
    if (e.frame_count > kEmitterThrusterFrames) return false;
    if (!std::isfinite(e.first_state) || e.first_state < 0.0F) return false;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(e.second_state >= 0.0F && e.second_state <= 1.0F)) return false;
    if (e.counters[0] < 0 || e.counters[1] < 0) return false;
    if (!std::isfinite(e.first_timing) || !(e.first_timing > 0.0F)) return false;
    if (!std::isfinite(e.second_timing) || e.second_timing < 0.0F) return false;
    // The parameters are five vectors of three floats, 15 in all; v = 4 checks floats 12 to 14.
    for (int v = 0; v < 5; ++v) {
        if (!finiteVector(e.parameters + 3 * v)) return false;
    }
    const float* q = e.rotation;
    if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]) ||
        !std::isfinite(q[3]))
        return false;
    // An all-zero quaternion describes no rotation. Any other finite one passes, since unit length
    // is not demanded.
    if (q[0] == 0.0F && q[1] == 0.0F && q[2] == 0.0F && q[3] == 0.0F) return false;
    for (std::uint32_t k = 0; k < e.frame_count; ++k) {
        if (!thruster_valid(e.frames[k])) return false;
    }
    return true;
}

// The fixed description: what a host emitter is built from and cannot change afterwards.
bool description_unchanged(const RawParticleEmitterV1& a, const RawParticleEmitterV1& b) {
    // Lengths are compared before bytes, so each memcmp covers text of equal length. Parameters
    // 0-2 and 9-14 count, but 3-8, the spawn bounds, do not: an emitter whose spawn box, position,
    // scale, rotation or second timing moved is kept. Floats are compared as bytes, so 0.0 against
    // -0.0 counts as a change.
    return a.compute_length == b.compute_length && a.vertex_length == b.vertex_length &&
           a.fragment_length == b.fragment_length && a.texture_length == b.texture_length &&
           std::memcmp(a.compute, b.compute, a.compute_length) == 0 &&
           std::memcmp(a.vertex, b.vertex, a.vertex_length) == 0 &&
           std::memcmp(a.fragment, b.fragment, a.fragment_length) == 0 &&
           std::memcmp(a.texture, b.texture, a.texture_length) == 0 &&
           a.particle_capacity == b.particle_capacity && a.spawn_count == b.spawn_count &&
           a.style[0] == b.style[0] && a.style[1] == b.style[1] && a.frame_count == b.frame_count &&
           std::memcmp(&a.first_timing, &b.first_timing, sizeof a.first_timing) == 0 &&
           std::memcmp(a.parameters, b.parameters, 3 * sizeof(float)) == 0 &&
           std::memcmp(a.parameters + 9, b.parameters + 9, 6 * sizeof(float)) == 0 &&
           std::memcmp(a.frames, b.frames, a.frame_count * sizeof(RawParticleProgramFrameV1)) == 0;
}

// Resolves the locators, creates the emitter and then applies the state that the description does
// not carry. Returns null if a path does not resolve or creation fails; no emitter is then left
// behind.
HostParticleEmitter* create_host_emitter(renderer_context* context,
                                         const ProductApplicationHost* host,
                                         const RawParticleEmitterV1& e) {
    char compute[kAssetPathBufferBytes];
    char vertex[kAssetPathBufferBytes];
    char fragment[kAssetPathBufferBytes];
    char texture[kAssetPathBufferBytes];
    if (!resolveAsset(host, e.compute, e.compute_length, compute) ||
        !resolveAsset(host, e.vertex, e.vertex_length, vertex) ||
        !resolveAsset(host, e.fragment, e.fragment_length, fragment))
        return nullptr;
    if (e.texture_length != 0 && !resolveAsset(host, e.texture, e.texture_length, texture))
        return nullptr;
    HostParticleEmitterDescription d{};
    // The path pointers in the description refer to the local buffers above, which end with this
    // function. Without a texture that buffer is never filled, so null is passed instead.
    d.texturePath = e.texture_length != 0 ? texture : nullptr;
    std::memcpy(d.position, e.position, sizeof d.position);
    std::memcpy(d.scale, e.scale, sizeof d.scale);
    d.particleCapacity = static_cast<std::uint32_t>(e.particle_capacity);
    d.spawnCount = static_cast<std::uint32_t>(e.spawn_count);
    d.lifetime = e.first_timing;
    d.spawnRate = e.second_timing;
    // Layout of the 15 parameters: acceleration at 0, spawn minimum at 3, spawn maximum at 6,
    // velocity minimum at 9 and velocity maximum at 12. description_unchanged picks its ranges by
    // the same offsets.
    std::memcpy(d.acceleration, e.parameters, sizeof d.acceleration);
    std::memcpy(d.spawnMinimum, e.parameters + 3, sizeof d.spawnMinimum);
    std::memcpy(d.spawnMaximum, e.parameters + 6, sizeof d.spawnMaximum);
    std::memcpy(d.velocityMinimum, e.parameters + 9, sizeof d.velocityMinimum);
    std::memcpy(d.velocityMaximum, e.parameters + 12, sizeof d.velocityMaximum);
    d.computeShaderPath = compute;
    d.vertexShaderPath = vertex;
    d.fragmentShaderPath = fragment;
    d.graphicsStyleA = e.style[0];
    d.graphicsStyleB = e.style[1];
    HostParticleEmitter* emitter = createEmitter(context, &d);
    if (emitter == nullptr) return nullptr;
    setEmitterOrientation(emitter, e.rotation[0], e.rotation[1], e.rotation[2], e.rotation[3]);
    // The counters are signed in the record; record_valid has refused negative ones, so these
    // casts keep their value.
    setEmitterPresentationState(emitter, e.first_state, e.second_state,
                                static_cast<std::uint32_t>(e.counters[0]),
                                static_cast<std::uint32_t>(e.counters[1]));
    for (std::uint32_t k = 0; k < e.frame_count; ++k) {
        const RawParticleProgramFrameV1& t = e.frames[k];
        configureEmitterThrusterFrame(emitter, k, t.first[0], t.first[1], t.first[2], t.second[0],
                                      t.second[1], t.second[2], t.duration, t.selector, t.word);
    }
    setEmitterThrusterControlMask(emitter, e.word);
    resetEmitter(emitter);
    return emitter;
}

}  // namespace

bool finiteVector(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Fills one staged slot per record, in record order. Committed slots are only read; claims on them
// are noted in emitter_used. On false, the emitters created by this call have been destroyed
// again.
bool stageParticleEmitters(PresentationScene* scene, renderer_context* context,
                           const ProductApplicationHost* host, const RawArrayPullV1* particles) {
    // emitter_used marks committed emitters that the new frame keeps. staged_emitters lists only
    // emitters created here and stays null for reused ones, so undoing a staging cannot destroy a
    // committed emitter.
    std::memset(scene->emitter_used, 0, kSceneEmitterCapacity);
    std::memset(scene->staged_emitters, 0, kSceneEmitterCapacity * sizeof(HostParticleEmitter*));
    const std::uint32_t count = particles->written;
    if (count == 0) return true;
    if (count > kSceneEmitterCapacity) return false;
    const auto* records = static_cast<const RawParticleEmitterV1*>(particles->records);
    for (std::uint32_t i = 0; i < count; ++i) {
        const RawParticleEmitterV1& record = records[i];
        // Undoes records 0 to i - 1. Record i needs no undoing, because each failure comes before
        // its emitter is stored.
        const auto fail = [&] {
            destroyStagedEmitters(scene, context, i);
            return false;
        };
        if (!record_valid(record)) return fail();
        // Ids must be unique within a frame: with ids 7, 9, 7 the third record fails against the
        // first.
        for (std::uint32_t j = 0; j < i; ++j) {
            if (records[j].id == record.id) return fail();
        }
        EmitterSlot& staged = scene->staged_emitter_slots[i];
        bool reused = false;
        for (std::uint32_t c = 0; c < scene->emitter_count; ++c) {
            const EmitterSlot& old = scene->emitter_slots[c];
            if (old.id != record.id) continue;
            // With a changed description the committed slot stays unmarked and the loop ends, so a
            // new emitter is created under the same id.
            if (description_unchanged(old.record, record)) {
                staged.id = record.id;
                staged.record = record;
                staged.emitter = old.emitter;
                scene->emitter_used[c] = 1;
                reused = true;
            }
            break;
        }
        if (reused) continue;
        HostParticleEmitter* emitter = create_host_emitter(context, host, record);
        if (emitter == nullptr) return fail();
        // Listed as soon as it exists, so that a failure at a later record destroys it.
        scene->staged_emitters[i] = emitter;
        staged.id = record.id;
        staged.record = record;
        staged.emitter = emitter;
    }
    return true;
}

// Walks only the emitters created by a staging, with count exclusive and clamped to the capacity.
// Entries are nulled so that a second call does not destroy the same emitter twice.
void destroyStagedEmitters(PresentationScene* scene, renderer_context* context,
                           std::uint32_t count) {
    for (std::uint32_t i = 0; i < count && i < kSceneEmitterCapacity; ++i) {
        destroyEmitter(context, scene->staged_emitters[i]);
        scene->staged_emitters[i] = nullptr;
    }
}

}  // namespace drav_native
