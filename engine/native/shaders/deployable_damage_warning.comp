#version 450
// Warning particles over a damaged deployable: sparks rise and flicker inside the emitter's local
// box (-13, -13, -13) to (13, 42, 13) while the slot is filled, their brightness scaled by the
// emitter's intensity. Every slot is drawn directly, so nothing is compacted.

layout(local_size_x = 64) in;

struct Particle {
    vec4 positionAge;    // local position, age in seconds
    vec4 velocitySeed;   // local velocity, per-particle seed in 0..1
    vec4 reserved;
    vec4 color;          // rgb, alpha
    vec4 sizeGlow;       // size, brightness, flicker phase, 0
    float alive;         // 1 while alive
    float lifetime;      // seconds
    float pad0;
    float pad1;
};

#include "particle_emitter.glsl"

// The emitter parameter uniform: the presentation values ride in the w words of the spawn bounds
// (time, intensity); a slot without a deployable has intensity 0.
layout(std140, set = 0, binding = 1) uniform EmitterParams {
    vec4 acceleration;
    vec4 velocityMin;
    vec4 velocityMax;
    vec4 spawnMin;     // w: time in seconds
    vec4 spawnMax;     // w: intensity
    float spawnRate;
    float lifetime;
    uint controlMask;
    uint thrusterCount;
    vec4 thrusterOrigin[16];
    vec4 thrusterAxis[16];
    uvec4 thrusterControl[16];
} PARTICLE_BLOCK(paramsBlock);

const vec3 kBoxMin = vec3(-13.0, -13.0, -13.0);
const vec3 kBoxMax = vec3(13.0, 42.0, 13.0);

float hash(uint x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return float(x & 0x00ffffffu) / 16777215.0;
}

Particle spawn(uint index, float time) {
    uint base = index * 9781u + uint(time * 60.0) * 6271u;
    Particle p;
    p.positionAge = vec4(mix(kBoxMin.x, kBoxMax.x, hash(base + 1u)),
                         mix(kBoxMin.y, kBoxMin.y + 8.0, hash(base + 2u)),
                         mix(kBoxMin.z, kBoxMax.z, hash(base + 3u)), 0.0);
    p.velocitySeed = vec4((hash(base + 4u) - 0.5) * 1.5, mix(6.0, 14.0, hash(base + 5u)),
                          (hash(base + 6u) - 0.5) * 1.5, hash(base + 7u));
    p.reserved = vec4(0.0);
    p.color = vec4(1.0, mix(0.25, 0.6, hash(base + 8u)), 0.08, 1.0);
    p.sizeGlow = vec4(mix(0.35, 0.8, hash(base + 9u)), 0.0, hash(base + 10u) * 6.2831853, 0.0);
    p.alive = 1.0;
    p.lifetime = mix(1.2, 3.2, hash(base + 11u));
    p.pad0 = 0.0;
    p.pad1 = 0.0;
    return p;
}

void main() {
    particle_begin();
    uint index = gl_GlobalInvocationID.x;
    if (index >= control.capacity) {
        return;
    }
    float time = params.spawnMin.w;
    float intensity = clamp(params.spawnMax.w, 0.0, 1.0);
    bool filled = intensity > 0.0;

    Particle p = particles[index];
    if (push.reset != 0u) {
        p.alive = 0.0;
    }
    if (p.alive > 0.5) {
        p.positionAge.w += push.dt;
        p.positionAge.xyz += p.velocitySeed.xyz * push.dt;
        p.positionAge.xz = clamp(p.positionAge.xz, kBoxMin.xz, kBoxMax.xz);
        if (p.positionAge.w >= p.lifetime || p.positionAge.y >= kBoxMax.y) {
            p.alive = 0.0;
        }
    } else if (filled) {
        p = spawn(index, time);
    }
    float fade = 1.0 - clamp(p.positionAge.w / max(p.lifetime, 0.001), 0.0, 1.0);
    float flicker = 0.55 + 0.45 * sin(time * 23.0 + p.sizeGlow.z);
    p.sizeGlow.y = intensity * fade * flicker;
    if (!filled && p.alive > 0.5 && p.positionAge.w >= p.lifetime) {
        p.alive = 0.0;
    }
    particles[index] = p;
}
