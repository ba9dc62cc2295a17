#version 450
// The explosion fireball's colour: the kind's light colour, fading with age over the event's
// duration; accessibility mode 1 caps the brightness at 12 % and mode 2 at 4.5 %, both reached
// along a smoothstep onset so that nothing flashes.

layout(location = 0) in vec4 inTint;
layout(location = 1) in vec2 inSurface;
layout(location = 2) flat in uvec2 inKindMode;
layout(location = 3) in float inProgress;

layout(location = 0) out vec4 outColor;

const vec3 kKindColors[4] = vec3[4](vec3(1.0, 0.36, 0.08), vec3(0.1, 0.58, 1.0),
                                    vec3(1.0, 0.28, 0.045), vec3(0.82, 0.2, 1.0));

void main() {
    vec3 kind = kKindColors[min(inKindMode.x, 3u)];
    float fade = 1.0 - inProgress;
    float brightness = fade * fade * clamp(inSurface.x, 0.0, 1.0) * 1.6;
    if (inKindMode.y == 1u) {
        brightness = min(brightness, 0.12) * smoothstep(0.0, 0.12, inProgress);
    } else if (inKindMode.y == 2u) {
        brightness = min(brightness, 0.045) * smoothstep(0.0, 0.12, inProgress);
    }
    vec3 color = mix(kind, inTint.rgb, 0.35) * brightness;
    outColor = vec4(color, clamp(inTint.a * fade, 0.0, 1.0));
}
