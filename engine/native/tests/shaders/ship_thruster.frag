#version 450
// Test fixture: the plume program's name with its quality constant; it draws nothing visible.

layout(constant_id = 0) const uint kPlumeQuality = 0u;
layout(location = 0) out vec4 outColor;

void main() {
    outColor = vec4(0.0) * float(kPlumeQuality);
}
