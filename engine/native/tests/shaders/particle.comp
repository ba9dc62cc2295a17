#version 450
// Test fixture: a compacting particle program. Every slot is placed on a 32-wide grid around the
// emitter; the particles whose index mod 10 is below 3 are copied to the live storage and counted.
layout(local_size_x = 64) in;

struct Particle {
    vec4 position;  // xyz, w unused
    vec4 color;
    vec4 velocity;
    vec4 extra0;
    vec4 extra1;
    float size;
    float rotation;
    float pad0;
    float pad1;
};

layout(std430, set = 0, binding = 0) buffer Particles {
    Particle particles[];
};
layout(std140, set = 0, binding = 1) uniform Emitter {
    vec4 values[54];
} emitter;
layout(std430, set = 0, binding = 2) buffer Live {
    Particle live[];
};
layout(std430, set = 0, binding = 3) buffer Control {
    uint count;
    uint instances;
    uint first;
    uint offset;
    uint firstInstance;
    uint rejects;
    uint capacity;
    uint counter;
} control;

layout(push_constant) uniform Push {
    vec3 position;
    float zero;
    float delta;
    uint reset;
    uint reserved0;
    uint reserved1;
} push;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= control.capacity) return;
    Particle p;
    p.position = vec4(push.position + vec3(float(i % 32u), float(i / 32u), 0.0) * 0.25, 1.0);
    p.color = vec4(1.0, 0.8, 0.2, 1.0);
    p.velocity = vec4(0.0);
    p.extra0 = vec4(0.0);
    p.extra1 = vec4(0.0);
    p.size = 0.1;
    p.rotation = 0.0;
    p.pad0 = 0.0;
    p.pad1 = 0.0;
    particles[i] = p;
    if (i % 10u < 3u) {
        uint slot = atomicAdd(control.instances, 1u);
        live[slot] = p;
    }
}
