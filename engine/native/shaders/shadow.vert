#version 450
// The directional shadow map's vertex stage: the model vertex (binding 0) placed by the 144-byte
// shadow instance record (binding 1, locations 3 to 11) and the light's view-projection. The
// light projection already maps depth to 0..1, so nothing is remapped here.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec4 inColor;
layout(location = 3) in vec4 inTransform0;
layout(location = 4) in vec4 inTransform1;
layout(location = 5) in vec4 inTransform2;
layout(location = 6) in vec4 inTransform3;
layout(location = 7) in vec4 inSurface;
layout(location = 8) in vec4 inMaterial;  // the surface-reveal plane when the block is present
layout(location = 9) in vec4 inProceduralTerrain;
layout(location = 10) in vec4 inValues;  // reveal pair, LOD tier, reveal present, LOD dither
layout(location = 11) in vec4 inMorph;

layout(push_constant) uniform Light {
    mat4 viewProjection;
} light;

layout(location = 0) out vec3 outWorldPosition;
layout(location = 1) flat out vec4 outReveal;
layout(location = 2) flat out vec4 outValues;

void main() {
    mat4 transform = mat4(inTransform0, inTransform1, inTransform2, inTransform3);
    vec4 world = transform * vec4(inPosition, 1.0);
    outWorldPosition = world.xyz;
    outReveal = inMaterial;
    outValues = inValues;
    gl_Position = light.viewProjection * world;
}
