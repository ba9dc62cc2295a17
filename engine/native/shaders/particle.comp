#version 450
// The default particle style: particles spawn at the emitter's spawn rate at a point between the
// spawn minimum and maximum, leave with a velocity between the velocity minimum and maximum, fall
// with the acceleration and fade out over the lifetime; all in the emitter's local space. Each
// slot keeps its own countdown to its next spawn, so the slots take turns at the spawn rate
// without any shared counter. Live particles are compacted into the live buffer for the indirect
// draw.

layout(local_size_x = 64) in;

struct Particle {
    vec4 positionAge;   // local position, age in seconds
    vec4 velocitySeed;  // local velocity, per-particle seed in 0..1
    vec4 spawnState;    // spawns so far, seconds until the next spawn, 1 once set up, 0
    vec4 color;         // rgb, alpha
    vec4 sizeFade;      // size in local units, remaining life 1..0, 0, 0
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

void main() {
    particle_begin();
    uint index = gl_GlobalInvocationID.x;
    if (index >= control.capacity) {
        return;
    }
    float rate = params.spawnRate;
    float lifetime = max(params.lifetime, 0.001);
    Particle p = particles[index];

    // A fresh or reset slot waits its turn: slot i first spawns (i + 0.5) / rate seconds in.
    if (push.reset != 0u || p.spawnState.z < 0.5) {
        p.positionAge = vec4(0.0);
        p.velocitySeed = vec4(0.0);
        p.spawnState = vec4(0.0, rate > 0.0 ? (float(index) + 0.5) / rate : 0.0, 1.0, 0.0);
        p.color = vec4(0.0);
        p.sizeFade = vec4(0.0);
        p.alive = 0.0;
        p.lifetime = lifetime;
    }

    if (p.alive > 0.5) {
        p.velocitySeed.xyz += params.acceleration.xyz * push.dt;
        p.positionAge.xyz += p.velocitySeed.xyz * push.dt;
        p.positionAge.w += push.dt;
        if (p.positionAge.w >= p.lifetime) {
            // Each slot spawns once every capacity / rate seconds.
            p.alive = 0.0;
            p.spawnState.y = max(float(control.capacity) / max(rate, 1e-6) - p.lifetime, 0.0);
        }
    } else if (rate > 0.0) {
        p.spawnState.y -= push.dt;
        if (p.spawnState.y <= 0.0) {
            uint base = index * 9781u + uint(p.spawnState.x) * 6271u;
            p.positionAge = vec4(mix(params.spawnMin.xyz, params.spawnMax.xyz, hash3(base)), 0.0);
            p.velocitySeed = vec4(mix(params.velocityMin.xyz, params.velocityMax.xyz,
                                      hash3(base + 3u)),
                                  hash(base + 7u));
            p.spawnState.x += 1.0;
            p.alive = 1.0;
            p.lifetime = lifetime;
        }
    }
    float remaining = 1.0 - clamp(p.positionAge.w / p.lifetime, 0.0, 1.0);
    p.color = vec4(1.0, 1.0, 1.0, remaining);
    p.sizeFade = vec4(1.0, remaining, 0.0, 0.0);
    particles[index] = p;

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
