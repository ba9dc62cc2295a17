#version 450
// Test fixture: the particle's colour times the shared material's texture.

layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inTexCoord;
layout(set = 1, binding = 0) uniform sampler2D particleTexture;
layout(location = 0) out vec4 outColor;

void main() {
    outColor = inColor * texture(particleTexture, inTexCoord);
}
