#version 450
// Test fixture: a particle program that does not compact; every slot is placed on a grid.
layout(local_size_x = 64) in;

struct Particle {
    vec4 position;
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
layout(std430, set = 0, binding = 3) buffer Control {
    uint words[8];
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
    if (i >= control.words[6]) return;
    particles[i].position =
        vec4(push.position + vec3(float(i % 32u), float(i / 32u), 0.0) * 0.25, 1.0);
    particles[i].color = vec4(0.2, 0.8, 1.0, 1.0);
    particles[i].size = 0.1;
}
