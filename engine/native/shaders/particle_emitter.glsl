// The storage, control block and push constants every particle program shares, included after
// the program's Particle struct. A program declares its emitter uniform as
//     layout(std140, set = 0, binding = 1) uniform EmitterParams { ... } PARTICLE_BLOCK(paramsBlock);
// and calls particle_begin() first in main; it then names the emitter's data `particles`, `live`,
// `control`, `params` and `push` whichever way it is built.
//
// Built plainly, a dispatch runs one emitter. Built with PARTICLE_BATCH defined (the package's
// <name>.batch.comp.spv), a dispatch runs up to PARTICLE_BATCH_SLOTS emitters of the program, one
// a row of work groups: each binding is an array with an emitter a slot, the work group's Y picks
// the slot, and the push constants carry each slot's position and reset flag. A software device
// pays a round of its worker threads for every dispatch, however few particles it covers.

#define PARTICLE_BATCH_SLOTS 7

#ifdef PARTICLE_BATCH
#define PARTICLE_BLOCK(name) name[PARTICLE_BATCH_SLOTS]
#define PARTICLE_SLOT [particleSlot]
uint particleSlot;
#else
#define PARTICLE_BLOCK(name) name
#define PARTICLE_SLOT
#endif

layout(std430, set = 0, binding = 0) buffer Particles {
    Particle particles[];
} PARTICLE_BLOCK(particleBlock);

layout(std430, set = 0, binding = 2) buffer LiveParticles {
    Particle live[];
} PARTICLE_BLOCK(liveBlock);

layout(std430, set = 0, binding = 3) buffer Control {
    uint indexCount;
    uint instanceCount;
    uint firstIndex;
    uint vertexOffset;
    uint firstInstance;
    uint rejects;
    uint capacity;
    uint counter;
} PARTICLE_BLOCK(controlBlock);

#ifdef PARTICLE_BATCH
// A slot: xyz the emitter's position, w the bits of its reset flag.
layout(push_constant) uniform BatchPush {
    vec4 slots[PARTICLE_BATCH_SLOTS];
    float dt;
} batchPush;

struct ParticlePush {
    vec3 position;
    float dt;
    uint reset;
};
ParticlePush push;

void particle_begin() {
    particleSlot = gl_WorkGroupID.y;
    push.position = batchPush.slots[particleSlot].xyz;
    push.dt = batchPush.dt;
    push.reset = floatBitsToUint(batchPush.slots[particleSlot].w);
}
#else
layout(push_constant) uniform Push {
    vec3 position;
    float unused;
    float dt;
    uint reset;
    uint reserved0;
    uint reserved1;
} push;

void particle_begin() {}
#endif

#define particles particleBlock PARTICLE_SLOT.particles
#define live liveBlock PARTICLE_SLOT.live
#define control controlBlock PARTICLE_SLOT
#define params paramsBlock PARTICLE_SLOT
