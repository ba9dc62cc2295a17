#version 450
// A collapsing tower's secondary fragments: sparks and shards leave the tower box (the unit box,
// scaled to the tower by the emitter's transform) with velocities between the velocity minimum
// and maximum and fall under the acceleration as the collapse's elapsed time (spawn minimum w)
// runs; they fade out over the lifetime. Velocity minimum w is the socket seed, maximum w the
// owner. An idle emitter (spawn maximum w of 0) shows nothing. Live particles are compacted into
// the live buffer for the indirect draw.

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

void main() {
    particle_begin();
    uint index = gl_GlobalInvocationID.x;
    if (index >= control.capacity) {
        return;
    }
    float elapsed = params.spawnMin.w;
    bool shown = params.spawnMax.w > 0.5;
    uint seed = uint(params.velocityMin.w);
    uint owner = uint(params.velocityMax.w + 0.5);
    float lifetime = max(params.lifetime, 0.001);
    Particle p;
    p.spawnState = vec4(0.0, 0.0, 1.0, 0.0);
    p.lifetime = lifetime;
    p.pad0 = 0.0;
    p.pad1 = 0.0;
    // Each fragment leaves a little later than the one before.
    float delay = hash(seed + index * 613u) * 0.6;
    float t = elapsed - delay;
    if (push.reset != 0u || !shown || t < 0.0 || t >= lifetime) {
        p.positionAge = vec4(0.0);
        p.velocitySeed = vec4(0.0);
        p.color = vec4(0.0);
        p.sizeFade = vec4(0.0);
        p.alive = 0.0;
        particles[index] = p;
        return;
    }
    uint base = seed * 31u + index * 2654435u;
    vec3 start = mix(vec3(-1.0), vec3(1.0), hash3(base));
    vec3 velocity = mix(params.velocityMin.xyz, params.velocityMax.xyz, hash3(base + 4u));
    vec3 position = start + velocity * t + 0.5 * params.acceleration.xyz * t * t;
    position.y = max(position.y, -1.0);
    p.positionAge = vec4(position, t);
    p.velocitySeed = vec4(velocity + params.acceleration.xyz * t, hash(base + 9u));
    float remaining = 1.0 - clamp(t / lifetime, 0.0, 1.0);
    vec3 tint = owner == 0u ? vec3(0.08, 0.72, 1.0)
              : owner == 2u ? vec3(1.0, 0.08, 0.12) : vec3(0.12, 1.0, 0.34);
    vec3 ember = vec3(1.0, 0.62, 0.28);
    p.color = vec4(mix(tint, ember, hash(base + 13u) * 0.5), remaining);
    p.sizeFade = vec4(mix(0.25, 0.7, hash(base + 15u)), remaining, 1.0 + remaining, 0.0);
    p.alive = 1.0;
    particles[index] = p;
    compact(p);
}
