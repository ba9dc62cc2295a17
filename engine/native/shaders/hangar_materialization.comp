#version 450
// The hangar materialization: while a ship is being built over its staging pad, sparks fill the
// bay box (spawn minimum to maximum) and rise through the column box (velocity minimum to
// maximum). The phase time (spawn minimum w) drives them, the flash (spawn maximum w) brightens
// them; velocity minimum w is the accessibility mode plus 3 for the red team, velocity maximum w
// the phase number. An idle emitter (phase time 0) shows nothing. Every slot is drawn in place;
// nothing is compacted.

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

void main() {
    particle_begin();
    uint index = gl_GlobalInvocationID.x;
    if (index >= control.capacity) {
        return;
    }
    float time = params.spawnMin.w;
    float flash = clamp(params.spawnMax.w, 0.0, 1.0);
    uint mode = uint(params.velocityMin.w + 0.5);
    bool red = mode >= 3u;
    uint access = mode % 3u;
    Particle p;
    p.spawnState = vec4(0.0, 0.0, 1.0, 0.0);
    p.lifetime = max(params.lifetime, 0.001);
    p.pad0 = 0.0;
    p.pad1 = 0.0;
    if (push.reset != 0u || !(time > 0.0)) {
        p.positionAge = vec4(0.0);
        p.velocitySeed = vec4(0.0);
        p.color = vec4(0.0);
        p.sizeFade = vec4(0.0);
        p.alive = 0.0;
        particles[index] = p;
        return;
    }
    // Each slot cycles through the lifetime with its own offset.
    float offset = hash(index * 131u + 7u) * p.lifetime;
    float age = mod(time + offset, p.lifetime);
    uint cycle = uint((time + offset) / p.lifetime);
    uint base = index * 977u + cycle * 7331u;
    bool column = (index & 3u) == 0u;
    vec3 lo = column ? params.velocityMin.xyz : params.spawnMin.xyz;
    vec3 hi = column ? params.velocityMax.xyz : params.spawnMax.xyz;
    vec3 start = mix(lo, hi, hash3(base));
    float rise = column ? 2.5 : 1.2;
    p.positionAge = vec4(start + vec3(0.0, rise * age, 0.0), age);
    p.velocitySeed = vec4(0.0, rise, 0.0, hash(base + 5u));
    float remaining = 1.0 - clamp(age / p.lifetime, 0.0, 1.0);
    vec3 tint = red ? vec3(1.0, 0.22, 0.12) : vec3(0.18, 0.95, 0.42);
    float strength = access == 2u ? 0.5 : 1.0;
    float glow = access == 1u ? 1.0 : 1.0 + 2.0 * flash;
    p.color = vec4(mix(tint, vec3(1.0), 0.35 * flash), remaining * strength);
    p.sizeFade = vec4(column ? 0.35 : 0.22, remaining, glow * strength, 0.0);
    p.alive = 1.0;
    particles[index] = p;
}
