#pragma once
// GPU particles: each host particle emitter owns a compute configuration (its compute pipeline,
// particle storage, live storage, a 32-byte indirect-draw control block and the emitter uniform).
// Every frame the particle pass records all emitters' dispatches into one consolidated compute
// command buffer with three barrier batches, records their draws inside the primary pass, and
// after the frame's fence reads back how many particles live. In the "direct" lane every slot is
// drawn; in the "indirect" lane the shader compacts live particles and the count drives an
// indirect draw. The draws read what the previous frame's compute work left (the compute buffer
// is submitted after the primary pass). The SPIR-V reading, dispatch count, lane choice and
// statistics check are pure. Main thread only.
//
// A software device pays a round of its worker threads for every dispatch, however few particles
// it covers, so the pass dispatches only the emitters that have work: one out of view waits (see
// recordComputeCommandBuffer), and one of a program that settles is left alone once its
// parameters leave nothing to spawn and its last dispatches have let every particle die; a
// dispatch would rewrite its storage with what is already there. A frame with nothing to
// dispatch records no compute buffer at all. A program the package also has in its batched form
// (particle_emitter.glsl) runs up to seven of its emitters in one dispatch, on a device that can
// index buffer arrays in its shaders (DRAV_PARTICLE_BATCHES=0 keeps one dispatch an emitter).

#include "drav_native/host/vulkan_handles.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace drav_native {

struct RendererDeviceServices;
struct GpuFrameTimer;
struct HostCamera;
struct HostParticleEmitter;

inline constexpr std::uint32_t kParticleRecordBytes = 96;
inline constexpr std::uint32_t kParticleControlBytes = 32;
inline constexpr std::uint32_t kParticleControlWords = 8;
inline constexpr std::uint32_t kParticleEmitterUniformBytes = 864;
inline constexpr std::uint32_t kParticlePushBytes = 32;
inline constexpr std::uint32_t kParticleBatchCapacity = 512;
// The emitters one dispatch of a batched program runs (particle_emitter.glsl's
// PARTICLE_BATCH_SLOTS) and the push constants it takes: a position and reset flag a slot, the
// frame's delta.
inline constexpr std::uint32_t kParticleDispatchSlots = 7;
inline constexpr std::uint32_t kParticleBatchPushBytes = 128;

enum ParticleLane : std::uint32_t {
    kParticleLaneDirect = 0,
    kParticleLaneIndirect = 1,
    kParticleLaneMixed = 2,
};

enum ParticlePassState : std::uint32_t {
    kParticleIdle = 0,
    kParticlePrepared = 1,
    kParticleGraphicsRecorded = 2,
    kParticleSubmitted = 3,
};

// Control words: 0 indices (or vertices) per particle, 1 instance count, 2 to 4 zero (the rest of
// the indexed indirect command), 5 rejects, 6 capacity, 7 the shader's counter.
enum ParticleControlWord : std::uint32_t {
    kControlCount = 0,
    kControlInstances = 1,
    kControlRejects = 5,
    kControlCapacity = 6,
    kControlCounter = 7,
};

// The compute push block: emitter position, 0, frame delta, the reset request, 8 reserved bytes.
struct ParticleComputePush {
    float position[3];
    float zero;
    float deltaSeconds;
    std::uint32_t reset;
    std::uint32_t reserved[2];
};
static_assert(sizeof(ParticleComputePush) == kParticlePushBytes);

// A compute program's batched form, shared by every emitter of the program on the device (see
// particle_emitter.glsl); owned by the renderer device services.
struct ParticleBatchProgram;
struct ParticleBatchPrograms;

struct PfxComputePipelineConfig {
    // The program's batched form when the device and the package have one; the emitter is then
    // dispatched with others of its program, and its own pool, layouts, pipeline and set are
    // null.
    ParticleBatchProgram* batchProgram;
    VkDescriptorPool pool;
    VkDescriptorSetLayout setLayout;
    VkDescriptorSet set;
    VkPipelineLayout pipelineLayout;
    VkPipeline pipeline;
    VkCommandBuffer commandBuffer;
    BufferAllocation particles;  // "particle-storage"
    BufferAllocation live;       // "particle-live-storage"
    BufferAllocation control;    // "particle-indirect-control"
    BufferAllocation uniform;    // "particle-emitter-uniform"
    std::uint32_t* controlWords;
    std::uint32_t lane;
    std::uint32_t capacity;
    std::uint32_t liveCount;
    std::uint32_t rejectCount;
    std::uint8_t compacts;
    std::uint32_t localSizeX;
    // Settling (see ParticleQuietRule): the program's rule and what the submitted dispatches since
    // the parameters last asked for work add up to, with the lifetime they ran with.
    std::uint32_t quietRule;
    std::uint32_t quietDispatches;
    float quietSeconds;
    float quietLifetime;
    // Left by the recording, committed once the frame is submitted.
    std::uint32_t recordedDispatch;  // ParticleRecordedDispatch
    float recordedDelta;
    float recordedLifetime;
};

// The programs whose output, once their parameters say "nothing to spawn", stops changing: the
// hangar materialisation while its time is not past zero and the tower collapse while hidden
// write every slot dead from the parameters alone (one dispatch settles them); the damage
// warnings while empty and dark spawn nothing and their sparks die within their longest
// lifetime. Programs counting down to their next spawn in each slot never settle.
enum ParticleQuietRule : std::uint32_t {
    kQuietNever = 0,
    kQuietHangarMaterialization = 1,
    kQuietTowerCollapse = 2,
    kQuietStrategicWarning = 3,
    kQuietDeployableWarning = 4,
};

enum ParticleRecordedDispatch : std::uint32_t {
    kRecordedNone = 0,
    kRecordedQuiet = 1,
    kRecordedBusy = 2,
};

// A damage-warning spark lives at most 3.2 s; the margin covers the ageing's float sums.
inline constexpr float kWarningSettleSeconds = 3.5F;

// The keys of the host's "[particle-submission]" report, in order.
struct ParticleSubmissionStats {
    std::uint64_t lane;
    std::uint64_t emitterCandidates;
    std::uint64_t emitterVisible;
    std::uint64_t emitterCulled;
    std::uint64_t capacity;
    std::uint64_t active;
    std::uint64_t dead;
    std::uint64_t submitted;
    std::uint64_t compactionEmitters;
    std::uint64_t compactionInputs;
    std::uint64_t compactionOutputs;
    std::uint64_t compactionRejects;
    std::uint64_t directDraws;
    std::uint64_t indirectDraws;
    std::uint64_t dispatches;  // emitters dispatched, alone or in a batched program's dispatch
    std::uint64_t commandBuffers;
    std::uint64_t barrierCommands;
    std::uint64_t barrierBufferEntries;
    std::uint64_t canonicalBytes;
    std::uint64_t liveBytes;
    std::uint64_t indirectBytes;
};
static_assert(sizeof(ParticleSubmissionStats) == 21 * 8);

// Candidates, visible, culled, draws, instances, triangles.
struct ParticleDrawResult {
    std::uint64_t candidates;
    std::uint64_t visible;
    std::uint64_t culled;
    std::uint64_t draws;
    std::uint64_t instances;
    std::uint64_t triangles;
};

struct RenderClipVolume;

struct ParticlePass {
    const RendererDeviceServices* services;
    // The prepared batch, copied: the host captures the next frame's bridge before the submitted
    // frame completes and its emitters are read back.
    HostParticleEmitter* batch[kParticleBatchCapacity];
    std::uint32_t batchCount;
    VkCommandBuffer computeCommandBuffer;
    std::uint32_t state;
    const HostCamera* camera;  // the one the graphics last drew with; null until then
};

// ---- Pure rules.

// The workgroup size X of a compute module with one GLCompute entry point "main" and one fixed
// LocalSize X x 1 x 1; 0 for anything else.
std::uint32_t pfxComputeLocalSizeXFromSpirv(const std::uint32_t* words, std::uint64_t wordCount);
std::uint32_t pfxComputeDispatchCount(std::uint32_t particles, std::uint32_t sizeX);
// The compacting programs, by path suffix.
bool pfx_compute_shader_compacts(const char* path);
// The settling rule of a program, by path suffix (kQuietNever for any other).
std::uint32_t pfx_compute_quiet_rule(const char* path);
// Whether the emitter's parameters leave its program nothing to spawn or show.
bool pfx_emitter_parameters_quiet(std::uint32_t rule, const HostParticleEmitter* emitter);
// Seconds of quiet dispatches after which the rule's program has no particle left alive.
float pfx_quiet_settle_seconds(std::uint32_t rule);
// False only for an emitter whose program has settled under the parameters it has now and that
// has no reset waiting: a dispatch would leave its storage as it is.
bool pfx_emitter_needs_dispatch(const HostParticleEmitter* emitter);
// The emitters this frame dispatches: those that need it and, with `cull`, are in view (or have
// a reset waiting). Writes `dispatched` (count entries) and returns how many.
std::uint32_t schedule_particle_dispatches(HostParticleEmitter* const* batch, std::uint32_t count,
                                           const RenderClipVolume* cull, bool* dispatched);
// DRAV_PARTICLE_SUBMISSION: unset, empty, "auto" or "indirect" take the indirect lane when the
// device and shader allow it; "direct" the direct lane; anything else the direct lane with
// `invalid` set.
std::uint32_t selectParticleSubmissionLane(const char* setting, bool deviceCapable,
                                           bool shaderCompacts, bool* invalid);
const char* particleSubmissionLaneName(std::uint32_t lane);
bool particleSubmissionStatsAreValid(const ParticleSubmissionStats* stats);

// ---- Compute configuration.

// Null (with its line on standard error) when the module or a step fails. The particle and live
// storage start zeroed, so a direct-lane draw before the first dispatch reads zeros.
PfxComputePipelineConfig* createPfxComputePipelineConfig(const RendererDeviceServices* services,
                                                         VkCommandPool pool, const char* path,
                                                         std::uint32_t capacity);
void destroyComputePipelineConfig(const RendererDeviceServices* services, VkCommandPool pool,
                                  PfxComputePipelineConfig* config);
// The batched form's path of a program: "<stem>.batch.comp.spv" for "<stem>.comp.spv", else empty.
std::string particle_batch_program_path(std::string_view path);
// The services' table of batched programs (empty), and its release once the device is idle.
ParticleBatchPrograms* createParticleBatchPrograms();
void destroyParticleBatchPrograms(RendererDeviceServices* services);
// The emitters of one dispatch: consecutive runs of up to kParticleDispatchSlots of the same
// batched program, in the order the emitters come (null programs are left out). Writes each
// group's first entry and size to `groups` (capacity `capacity`) and the emitters' indices to
// `order`; returns the number of groups (none for more than kParticleBatchCapacity emitters, or
// when `capacity` is too small).
struct ParticleDispatchGroup {
    std::uint32_t first;
    std::uint32_t count;
};
std::uint32_t group_particle_dispatches(const ParticleBatchProgram* const* programs,
                                        std::uint32_t count, std::uint32_t* order,
                                        ParticleDispatchGroup* groups, std::uint32_t capacity);
bool configurePfxIndirectDraw(HostParticleEmitter* emitter, PfxComputePipelineConfig* config,
                              std::uint32_t countPerParticle);

// ---- The pass.

// The seconds a frame ages the particles by. The playtest harness records frames at its capture
// rate, so under frame export one frame ages them by at most one capture interval: on a software
// renderer drawing a few frames a second a short-lived plume would otherwise spawn and die
// between two frames and show only at its nozzle. With no cap (0 or below) it is the delta itself.
double harness_particle_delta(double deltaSeconds, double maxStep);

ParticlePass* createParticlePass(const RendererDeviceServices* services);
void destroyParticlePass(ParticlePass* pass);
bool particlePassPrepare(ParticlePass* pass, HostParticleEmitter* const* batch, std::uint32_t count,
                         float deltaSeconds, GpuFrameTimer* timer, ParticleSubmissionStats* stats);
VkCommandBuffer particlePassComputeCommandBuffer(const ParticlePass* pass);
bool particlePassRecordGraphics(ParticlePass* pass, VkCommandBuffer primary,
                                const HostCamera* camera, ParticleSubmissionStats* stats,
                                ParticleDrawResult* result);
bool particlePassMarkSubmitted(ParticlePass* pass);
bool particlePassCollectCompleted(ParticlePass* pass);
void particlePassCancelFrame(ParticlePass* pass);

// With `cull`, an emitter outside it is not simulated this frame (unless a reset waits): its
// particles are not drawn either, and it goes on from where it stopped once it is seen again. A
// settled emitter is not dispatched either. `out` stays null when nothing is dispatched.
bool recordComputeCommandBuffer(HostParticleEmitter* const* batch, std::uint32_t count,
                                float deltaSeconds, GpuFrameTimer* timer,
                                ParticleSubmissionStats* stats, VkCommandBuffer* out,
                                const RenderClipVolume* cull = nullptr);
void recordParticleGraphics(ParticleDrawResult* result, VkCommandBuffer command_buffer,
                            HostParticleEmitter* const* batch, std::uint32_t count,
                            const HostCamera* camera, ParticleSubmissionStats* stats);
// Also commits what each recorded dispatch adds to its configuration's settling.
void commitRecordedEmitterResets(HostParticleEmitter* const* batch, std::uint32_t count);
void collectCompletedParticleSubmission(HostParticleEmitter* const* batch, std::uint32_t count);

}  // namespace drav_native
