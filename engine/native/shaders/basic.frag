#version 450
// The basic pipeline's fragment stage: material textures and factors, the global lights of the
// lighting uniform with the directional shadow, the material diagnostics and the discard variant.

layout(constant_id = 0) const int kHdr = 0;
layout(constant_id = 1) const int kShadows = 0;
layout(constant_id = 2) const int kProceduralOctaves = 0;
layout(constant_id = 3) const int kCelestialQuality = 0;
layout(constant_id = 4) const int kEnvironmentQuality = 0;
layout(constant_id = 5) const int kIblQuality = 0;
layout(constant_id = 6) const int kMaterialQuality = 0;
layout(constant_id = 7) const int kDiscardVariant = 0;
layout(constant_id = 8) const int kDiagnostic = 0;
layout(constant_id = 9) const int kPanelPointSampling = 0;

layout(location = 0) in vec3 inWorldPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord;
layout(location = 3) in vec4 inTangent;
layout(location = 4) in vec4 inColor;
layout(location = 5) flat in vec4 inInstanceValues;
layout(location = 6) flat in vec4 inAuxiliary;
layout(location = 7) flat in vec4 inAuxiliaryPair;

layout(location = 0) out vec4 outColor;

// The 48-byte material constants.
layout(push_constant) uniform Material {
    layout(offset = 0) vec4 baseColorFactor;
    layout(offset = 16) float metallicFactor;
    layout(offset = 20) float roughnessFactor;
    layout(offset = 24) float normalScale;
    layout(offset = 28) float profile;
    layout(offset = 32) vec3 emissiveFactor;
    layout(offset = 44) float emissiveStrength;
} material;

// The 64-byte host light record.
struct HostLight {
    vec4 positionRange;
    vec4 color;
    vec4 directionCone;
    uint kind;
    float intensity;
    uint priority;
    uint identity;
};

// The 448-byte lighting uniform.
layout(set = 1, binding = 0) uniform Lighting {
    layout(offset = 0) HostLight lights[5];
    layout(offset = 320) vec4 ambient;
    layout(offset = 336) vec4 eye;
    layout(offset = 352) uint lightCount;
    layout(offset = 356) float sceneOpacity;
    layout(offset = 368) mat4 shadowViewProjection;
    layout(offset = 432) float shadowMinimumBias;
    layout(offset = 436) float shadowSlopeBias;
    layout(offset = 440) float postValue;
    layout(offset = 444) float shadowsEnabled;
} lighting;

// Image-based and clustered local lighting, used once those arrive.
layout(set = 1, binding = 1) uniform sampler2D irradianceMap;
layout(set = 1, binding = 2) uniform sampler2D prefilteredSpecularMap;
layout(set = 1, binding = 3) uniform sampler2D brdfLookup;
layout(set = 1, binding = 4) uniform LocalLighting {
    vec4 values[962];
} localLighting;

layout(set = 2, binding = 0) uniform sampler2D baseColorMap;
layout(set = 2, binding = 1) uniform sampler2D normalMap;
layout(set = 2, binding = 2) uniform sampler2D metallicRoughnessMap;
layout(set = 2, binding = 3) uniform sampler2D emissiveMap;

layout(set = 3, binding = 0) uniform sampler2DShadow shadowMap;

const uint kDirectional = 2u;
const uint kAmbient = 3u;

float orderedThreshold(vec2 fragment) {
    const float bayer[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0,
                                      9.0, 15.0, 7.0, 13.0, 5.0);
    ivec2 cell = ivec2(fragment) & 3;
    return (bayer[cell.y * 4 + cell.x] + 0.5) / 16.0;
}

float shadowFactor(vec3 normal, vec3 toLight) {
    vec4 clip = lighting.shadowViewProjection * vec4(inWorldPosition, 1.0);
    if (clip.w <= 0.0) return 1.0;
    vec3 projected = clip.xyz / clip.w;
    vec2 uv = projected.xy * 0.5 + 0.5;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || projected.z > 1.0)
        return 1.0;
    float bias = max(lighting.shadowMinimumBias,
                     lighting.shadowSlopeBias * (1.0 - dot(normal, toLight)));
    return texture(shadowMap, vec3(uv, projected.z - bias));
}

vec3 encodeSrgb(vec3 linear) {
    vec3 c = clamp(linear, 0.0, 1.0);
    vec3 low = c * 12.92;
    vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(high, low, lessThanEqual(c, vec3(0.0031308)));
}

void main() {
    if (kDiscardVariant != 0) {
        float dither = inInstanceValues.w;
        if (dither != 0.0) {
            bool below = orderedThreshold(gl_FragCoord.xy) < abs(dither) - 1.0;
            if (dither > 0.0 ? !below : below) discard;
        }
        if (inAuxiliaryPair.z == 2.0 && dot(inWorldPosition, inAuxiliary.xyz) > inAuxiliary.w)
            discard;
    }

    vec4 base = texture(baseColorMap, inTexCoord) * material.baseColorFactor;
    vec3 emissive = texture(emissiveMap, inTexCoord).rgb * material.emissiveFactor *
                    material.emissiveStrength;
    vec3 normal = normalize(inNormal);

    if (kDiagnostic == 1 || kDiagnostic == 4) {
        outColor = vec4(base.rgb, 1.0);
        return;
    }
    if (kDiagnostic == 2) {
        outColor = vec4(emissive, 1.0);
        return;
    }
    if (kDiagnostic == 3) {
        outColor = vec4(normal * 0.5 + 0.5, 1.0);
        return;
    }

    vec3 light = lighting.ambient.rgb;
    bool firstDirectional = true;
    uint count = min(lighting.lightCount, 5u);
    for (uint i = 0u; i < count; ++i) {
        HostLight l = lighting.lights[i];
        vec3 radiance = l.color.rgb * l.intensity;
        if (l.kind == kDirectional) {
            vec3 toLight = -normalize(l.directionCone.xyz);
            vec3 contribution = radiance * max(dot(normal, toLight), 0.0);
            if (firstDirectional && kShadows != 0 && lighting.shadowsEnabled == 1.0)
                contribution *= shadowFactor(normal, toLight);
            firstDirectional = false;
            light += contribution;
        } else if (l.kind == kAmbient) {
            light += radiance;
        }
    }

    vec3 color = base.rgb * light + emissive;
    if (kHdr == 0) color = encodeSrgb(color);
    outColor = vec4(color, base.a * inInstanceValues.x * clamp(lighting.sceneOpacity, 0.0, 1.0));
}
