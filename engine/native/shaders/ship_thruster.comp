#version 450
// The ship's thruster plumes: each program frame is a nozzle (origin and size, plume velocity,
// channel bits); a particle slot spawns at one of the nozzles whose channel bits meet the active
// control mask, flies along the nozzle's plume velocity and fades over the emitter's lifetime.
// With no channel active nothing spawns and the living particles burn out. Live particles are
// compacted into the live buffer for the indirect draw.

layout(local_size_x = 64) in;

struct Particle {
    vec4 positionAge;   // local position, age in seconds
    vec4 velocitySeed;  // local velocity, per-particle seed in 0..1
    vec4 spawnState;    // spawns so far, seconds until the next spawn, 1 once set up, 0
    vec4 color;         // rgb, alpha
    vec4 sizeFade;      // size in local units, remaining life 1..0, glow, 0
    float alive;        // 1 while alive
    float lifetime;     // seconds
    float pad0;
    float pad1;
};

#include "particle_emitter.glsl"

layout(std140, set = 0, binding = 1) uniform EmitterParams {
    vec4 acceleration;
    vec4 velocityMin;
    vec4 velocityMax;
    vec4 spawnMin;
    vec4 spawnMax;
    float spawnRate;
    float lifetime;
    uint controlMask;
    uint thrusterCount;
    vec4 thrusterOrigin[16];
    vec4 thrusterAxis[16];
    uvec4 thrusterControl[16];
} PARTICLE_BLOCK(paramsBlock);

float hash(uint x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return float(x & 0x00ffffffu) / 16777215.0;
}

vec3 hash3(uint base) {
    return vec3(hash(base + 1u), hash(base + 2u), hash(base + 3u));
}

void compact(Particle p) {
    if (p.alive > 0.5) {
        uint slot = atomicAdd(control.counter, 1u);
        if (slot < control.capacity) {
            live[slot] = p;
            atomicAdd(control.instanceCount, 1u);
        } else {
            atomicAdd(control.rejects, 1u);
        }
    }
}

// The n-th frame whose bits meet the mask, or 16 when there are fewer.
uint active_frame(uint n) {
    uint seen = 0u;
    uint count = min(params.thrusterCount, 16u);
    for (uint i = 0u; i < count; ++i) {
        if ((params.thrusterControl[i].x & params.controlMask) != 0u) {
            if (seen == n) return i;
            ++seen;
        }
    }
    return 16u;
}

uint active_count() {
    uint seen = 0u;
    uint count = min(params.thrusterCount, 16u);
    for (uint i = 0u; i < count; ++i) {
        if ((params.thrusterControl[i].x & params.controlMask) != 0u) ++seen;
    }
    return seen;
}

void main() {
    particle_begin();
    uint index = gl_GlobalInvocationID.x;
    if (index >= control.capacity) {
        return;
    }
    float lifetime = max(params.lifetime, 0.001);
    Particle p = particles[index];
    if (push.reset != 0u || p.spawnState.z < 0.5) {
        p.positionAge = vec4(0.0);
        p.velocitySeed = vec4(0.0);
        // Slots take turns over one lifetime so the plume is continuous.
        p.spawnState = vec4(0.0, lifetime * float(index) / float(max(control.capacity, 1u)), 1.0, 0.0);
        p.color = vec4(0.0);
        p.sizeFade = vec4(0.0);
        p.alive = 0.0;
        p.lifetime = lifetime;
    }

    if (p.alive > 0.5) {
        p.positionAge.xyz += p.velocitySeed.xyz * push.dt;
        p.positionAge.w += push.dt;
        if (p.positionAge.w >= p.lifetime) {
            p.alive = 0.0;
            p.spawnState.y = 0.0;
        }
    } else {
        p.spawnState.y -= push.dt;
        uint lit = active_count();
        if (p.spawnState.y <= 0.0 && lit > 0u) {
            uint base = index * 7919u + uint(p.spawnState.x) * 104729u;
            uint frame = active_frame(uint(hash(base) * float(lit)) % lit);
            if (frame < 16u) {
                vec4 origin = params.thrusterOrigin[frame];
                vec3 axis = params.thrusterAxis[frame].xyz;
                vec3 jitter = (hash3(base + 11u) - 0.5) * origin.w * 0.35;
                p.positionAge = vec4(origin.xyz + jitter, 0.0);
                p.velocitySeed = vec4(axis * mix(0.8, 1.2, hash(base + 17u)) + jitter * 2.0,
                                      hash(base + 19u));
                p.sizeFade = vec4(origin.w, 1.0, params.thrusterControl[frame].y != 0u ? 1.6 : 1.0,
                                  0.0);
                p.spawnState.x += 1.0;
                p.alive = 1.0;
                p.lifetime = lifetime;
            }
        }
    }
    float remaining = 1.0 - clamp(p.positionAge.w / p.lifetime, 0.0, 1.0);
    vec3 hot = vec3(0.85, 0.93, 1.0);
    vec3 cool = vec3(0.16, 0.4, 1.0);
    p.color = vec4(mix(cool, hot, remaining), remaining);
    p.sizeFade.y = remaining;
    particles[index] = p;
    compact(p);
}
