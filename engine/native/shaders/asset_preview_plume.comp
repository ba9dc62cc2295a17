#version 450
// The asset preview's thruster plume: particles leave the spawn box with a velocity between the
// velocity minimum and maximum, live for the emitter's lifetime and fade. The emitter's second
// timing value is the interval between two spawns; each slot keeps its own countdown, so the
// slots take turns without a shared counter. The thruster control word rides along as the
// boost flag (2 while boosting), which brightens and lengthens the plume. Live particles are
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
    float spawnRate;  // here: seconds between two spawns
    float lifetime;
    uint controlMask;
    uint thrusterCount;
    vec4 thrusterOrigin[16];
    vec4 thrusterAxis[16];
    uvec4 thrusterControl[16];
} PARTICLE_BLOCK(paramsBlock);

const uint kBoost = 2u;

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
    bool boost = params.controlMask == kBoost;
    float interval = max(params.spawnRate, 0.001);
    float lifetime = max(params.lifetime, 0.001) * (boost ? 1.35 : 1.0);
    Particle p = particles[index];

    // A fresh or reset slot waits its turn: slot i first spawns (i + 0.5) intervals in.
    if (push.reset != 0u || p.spawnState.z < 0.5) {
        p.positionAge = vec4(0.0);
        p.velocitySeed = vec4(0.0);
        p.spawnState = vec4(0.0, (float(index) + 0.5) * interval, 1.0, 0.0);
        p.color = vec4(0.0);
        p.sizeFade = vec4(0.0);
        p.alive = 0.0;
        p.lifetime = lifetime;
    }

    if (p.alive > 0.5) {
        p.positionAge.xyz += p.velocitySeed.xyz * push.dt;
        p.positionAge.w += push.dt;
        if (p.positionAge.w >= p.lifetime) {
            // Each slot spawns once every capacity intervals.
            p.alive = 0.0;
            p.spawnState.y = max(float(control.capacity) * interval - p.lifetime, 0.0);
        }
    } else {
        p.spawnState.y -= push.dt;
        if (p.spawnState.y <= 0.0) {
            uint base = index * 9781u + uint(p.spawnState.x) * 6271u;
            p.positionAge = vec4(mix(params.spawnMin.xyz, params.spawnMax.xyz, hash3(base)), 0.0);
            p.velocitySeed = vec4(mix(params.velocityMin.xyz, params.velocityMax.xyz,
                                      hash3(base + 3u)) * (boost ? 1.4 : 1.0),
                                  hash(base + 7u));
            p.spawnState.x += 1.0;
            p.alive = 1.0;
            p.lifetime = lifetime;
        }
    }
    float remaining = 1.0 - clamp(p.positionAge.w / p.lifetime, 0.0, 1.0);
    // White-blue at the nozzle, cooling to a deep blue as the particle ages.
    vec3 hot = vec3(0.85, 0.93, 1.0);
    vec3 cool = vec3(0.18, 0.42, 1.0);
    p.color = vec4(mix(cool, hot, remaining), remaining);
    float glow = boost ? 2.2 : 1.0;
    // Quads of half a unit to a unit: a plume a few metres long reads at the preview's
    // orbit distances.
    p.sizeFade = vec4(mix(0.5, 1.0, 1.0 - remaining) * (boost ? 1.35 : 1.0), remaining, glow,
                      0.0);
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
