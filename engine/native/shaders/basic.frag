#version 450
// The basic pipeline's fragment stage: material textures and factors, the global lights of the
// lighting uniform with the directional shadow and the sun's highlight, the ambient (split-sum,
// hemisphere or flat), the material diagnostics and the discard variant. The software shading path
// (constant 10, a CPU device's at the low and balanced tiers) takes the local lights from the
// vertex stage, the global lights from two fixed slots of the uniform without a loop, the sun's
// highlight from the material's roughness and metalness factors without their texture and without
// pow(), and works out at most one procedural noise a pixel. Constant 11
// lists the optional material channels the pipeline's draws can use; a channel left out is
// compiled out, since a CPU rasterizer would otherwise run its code on every pixel of every draw.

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
layout(constant_id = 10) const int kShadingPath = 0;
layout(constant_id = 11) const int kChannels = 0x7F;

// The channels of constant 11.
const int kChannelTint = 0x1;
const int kChannelTreatment = 0x2;
const int kChannelMaterial = 0x4;
const int kChannelTerrain = 0x8;
const int kChannelReveal = 0x10;
const int kChannelEmissiveGroups = 0x20;
const int kChannelEmissiveMap = 0x40;
const bool kHasTint = (kChannels & kChannelTint) != 0;
const bool kHasTreatment = (kChannels & kChannelTreatment) != 0;
const bool kHasMaterial = (kChannels & kChannelMaterial) != 0;
const bool kHasTerrain = (kChannels & kChannelTerrain) != 0;
const bool kHasReveal = (kChannels & kChannelReveal) != 0;
const bool kHasEmissiveGroups = (kChannels & kChannelEmissiveGroups) != 0;
const bool kHasEmissiveMap = (kChannels & kChannelEmissiveMap) != 0;

layout(location = 0) in vec3 inWorldPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord;
layout(location = 3) in vec4 inTangent;
layout(location = 4) in vec4 inColor;
layout(location = 5) flat in vec4 inInstanceValues;
layout(location = 6) flat in vec4 inAuxiliary;
layout(location = 7) flat in vec4 inAuxiliaryPair;
layout(location = 8) flat in vec4 inSurface0;  // treatment weights 1 to 4
layout(location = 9) flat in vec4 inSurface1;  // strength, parameter, scaled weight, mode
layout(location = 10) flat in vec4 inProceduralMaterial;
layout(location = 11) flat in vec4 inProceduralTerrain;
layout(location = 12) flat in vec4 inDebugColor;
layout(location = 13) flat in vec3 inEmissiveGroups;  // the vertex stage's emissive-group glow
layout(location = 14) in vec3 inLocalLight;  // the vertex stage's local lights (software path)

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

// The split-sum tables, indexed by elevation: irradiance by the normal's height, prefiltered
// specular by roughness (columns) and the reflection's height, the BRDF by (N·V, roughness).
layout(set = 1, binding = 1) uniform sampler2D irradianceMap;
layout(set = 1, binding = 2) uniform sampler2D prefilteredSpecularMap;
layout(set = 1, binding = 3) uniform sampler2D brdfLookup;

// The 15,392-byte clustered local-lighting uniform: a 16 x 16 grid over x and z.
struct LocalLight {
    vec4 positionRange;
    vec4 colorIntensity;
    vec4 directionCone;
};
layout(set = 1, binding = 4) uniform LocalLighting {
    layout(offset = 0) vec4 grid;     // origin x, origin z, inverse cell size, cell size
    layout(offset = 16) uvec4 sizes;  // selected, dimension, per cluster, candidates
    layout(offset = 32) LocalLight lights[64];
    layout(offset = 3104) uvec4 clusterCounts[256];
    layout(offset = 7200) uvec4 clusterLists[512];  // eight indices per cluster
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

// Point and spot lights listed in the fragment's cell of the local-lighting grid.
vec3 localLight(vec3 normal) {
    vec3 sum = vec3(0.0);
    int cx = int(floor((inWorldPosition.x - localLighting.grid.x) * localLighting.grid.z));
    int cz = int(floor((inWorldPosition.z - localLighting.grid.y) * localLighting.grid.z));
    if (localLighting.sizes.x == 0u || cx < 0 || cz < 0 || cx >= 16 || cz >= 16) return sum;
    int cell = cz * 16 + cx;
    uint count = min(localLighting.clusterCounts[cell].x, 8u);
    for (uint k = 0u; k < count; ++k) {
        uvec4 quad = localLighting.clusterLists[cell * 2 + int(k / 4u)];
        uint index = quad[k % 4u];
        if (index >= 64u) continue;
        LocalLight l = localLighting.lights[index];
        vec3 toLight = l.positionRange.xyz - inWorldPosition;
        float d = length(toLight);
        float range = l.positionRange.w;
        if (range <= 0.0 || d >= range) continue;
        vec3 dir = d > 0.0 ? toLight / d : normal;
        float q = d / range;
        float falloff = max(1.0 - q * q, 0.0);
        float contribution = max(dot(normal, dir), 0.0) * falloff * falloff;
        if (dot(l.directionCone.xyz, l.directionCone.xyz) > 0.0) {
            float c = l.directionCone.w;
            float cosTheta = dot(-dir, normalize(l.directionCone.xyz));
            contribution *= smoothstep(c, (1.0 + c) * 0.5, cosTheta);
        }
        sum += l.colorIntensity.rgb * l.colorIntensity.w * contribution;
    }
    return sum;
}

// Roughness and metalness from the material, kept away from a mirror. The software path takes
// the factors alone: a texture sample costs a software rasterizer more than the whole highlight.
vec2 roughnessMetallic() {
    vec4 mr = kShadingPath == 1 ? vec4(1.0) : texture(metallicRoughnessMap, inTexCoord);
    return vec2(clamp(mr.g * material.roughnessFactor, 0.04, 1.0),
                clamp(mr.b * material.metallicFactor, 0.0, 1.0));
}

// The analytic environment response: the ambient floor as a hemisphere, cool from the sky above and
// warm and dim from the ground below; the ultra quality adds a grazing-angle sheen of the sky.
vec3 hemisphereAmbient(vec3 base, vec3 normal) {
    float up = clamp(normal.y, -1.0, 1.0);
    vec3 sky = vec3(0.9, 1.0, 1.15);
    vec3 ground = vec3(1.1, 0.95, 0.8);
    vec3 tint = mix(ground, sky, up * 0.5 + 0.5) * (0.6 + 0.4 * up);
    vec3 ambient = base * lighting.ambient.rgb * tint;
    if (kEnvironmentQuality >= 2) {
        vec3 toEye = normalize(lighting.eye.xyz - inWorldPosition);
        float grazing = pow(1.0 - clamp(dot(normal, toEye), 0.0, 1.0), 5.0);
        ambient += lighting.ambient.rgb * sky * grazing * 0.25;
    }
    return ambient;
}

// The sun's highlight: the first directional light's specular reflection (Blinn-Phong, with
// Schlick's Fresnel), sharper at a higher celestial quality. `rm` is roughnessMetallic().
vec3 sunHighlight(vec3 base, vec3 normal, vec3 toLight, vec2 rm) {
    vec3 toEye = normalize(lighting.eye.xyz - inWorldPosition);
    vec3 halfway = normalize(toLight + toEye);
    float nDotL = max(dot(normal, toLight), 0.0);
    float smoothness = (1.0 - rm.x) * (1.0 - rm.x);
    float shininess = mix(8.0, 48.0 * float(kCelestialQuality), smoothness);
    vec3 f0 = mix(vec3(0.04), base, rm.y);
    float normalisation = (shininess + 8.0) / 25.1327412;
    float grazing = 1.0 - clamp(dot(halfway, toEye), 0.0, 1.0);
    float nDotH = max(dot(normal, halfway), 0.0);
    if (kShadingPath == 1) {
        // x^5 by products, and x^n = exp2(n log2 x) with ln x ~ t - t^2 / 2 (t = x - 1): within
        // a few percent wherever the lobe is visible, one exp2 where pow() costs exp2 and log2.
        float grazing2 = grazing * grazing;
        vec3 fresnel = f0 + (1.0 - f0) * (grazing2 * grazing2 * grazing);
        float t = nDotH - 1.0;
        float lobe = exp2(shininess * 1.44269504 * (t - 0.5 * t * t));
        return fresnel * normalisation * lobe * nDotL;
    }
    vec3 fresnel = f0 + (1.0 - f0) * pow(grazing, 5.0);
    return fresnel * normalisation * pow(nDotH, shininess) * nDotL;
}

// The sky's split-sum ambient with image-based lighting, else the environment response, else the
// uniform's ambient floor. `rm` is roughnessMetallic().
vec3 ambientTerm(vec3 base, vec3 normal, vec2 rm) {
    if (kIblQuality <= 0 && kEnvironmentQuality > 0) return hemisphereAmbient(base, normal);
    if (kIblQuality <= 0) return base * lighting.ambient.rgb;
    float roughness = rm.x;
    float metallic = rm.y;
    vec3 toEye = normalize(lighting.eye.xyz - inWorldPosition);
    float nDotV = clamp(dot(normal, toEye), 0.001, 1.0);
    vec3 reflected = reflect(-toEye, normal);
    vec3 irradiance = texture(irradianceMap, vec2(0.5, normal.y * 0.5 + 0.5)).rgb;
    float levels = float(textureSize(prefilteredSpecularMap, 0).x);
    float column = (roughness * (levels - 1.0) + 0.5) / levels;
    vec3 prefiltered = texture(prefilteredSpecularMap, vec2(column, reflected.y * 0.5 + 0.5)).rgb;
    vec2 brdf = texture(brdfLookup, vec2(nDotV, roughness)).rg;
    vec3 f0 = mix(vec3(0.04), base, metallic);
    return irradiance * base * (1.0 - metallic) + prefiltered * (f0 * brdf.x + brdf.y);
}

// ---- Material channels. Each is applied only when present: a surface treatment of mode above 0,
// a procedural material that differs from its reset value (with the material tier above 0), a
// procedural terrain amount above 0.001, an emissive-group block (its glow comes from the vertex
// stage) or a surface-reveal block.

const vec4 kDefaultProceduralMaterial = vec4(0.55, 1.65, 0.32, 1.0);

float hash3(vec3 p) {
    p = fract(p * 0.3183099 + vec3(0.71, 0.113, 0.419));
    p *= 17.0;
    return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}

float valueNoise(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(mix(hash3(i), hash3(i + vec3(1, 0, 0)), f.x),
                   mix(hash3(i + vec3(0, 1, 0)), hash3(i + vec3(1, 1, 0)), f.x), f.y),
               mix(mix(hash3(i + vec3(0, 0, 1)), hash3(i + vec3(1, 0, 1)), f.x),
                   mix(hash3(i + vec3(0, 1, 1)), hash3(i + vec3(1, 1, 1)), f.x), f.y),
               f.z);
}

// Octaves from the render-quality policy (at least one).
float fbm(vec3 p) {
    float sum = 0.0;
    float amplitude = 0.5;
    int octaves = clamp(kProceduralOctaves, 1, 6);
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * valueNoise(p);
        p *= 2.03;
        amplitude *= 0.5;
    }
    return sum / (1.0 - pow(0.5, float(octaves)));
}

// Wear and tint by level (the mode) and weights: weights 1 to 3 tint, weight 4 wears through.
// `noise` is fbm(inWorldPosition * (1.5 + level)), or the software path's shared noise.
vec3 surfaceTreatment(vec3 color, float noise) {
    float level = inSurface1.w;
    float strength = clamp(inSurface1.x, 0.0, 1.0);
    vec3 tint = mix(vec3(1.0), clamp(inSurface0.rgb * 1.6, 0.0, 1.6), inSurface1.z + 0.2);
    float wear = smoothstep(0.45, 0.75, noise) * inSurface0.w;
    vec3 treated = color * tint * (1.0 - 0.6 * wear) + vec3(0.08) * level * 0.1;
    return mix(color, treated, max(strength, 0.35));
}

// Scale, contrast, amplitude and frequency of a noise-driven variation.
vec3 proceduralMaterial(vec3 color) {
    vec4 m = inProceduralMaterial;
    float n = fbm(inWorldPosition * m.w / max(m.x, 0.05)) - 0.5;
    return color * clamp(1.0 + n * m.y * m.z * 1.5, 0.2, 2.0);
}

// Amount, frequency, slope onset: steep faces turn to bare rock, the rest varies with noise.
// `n` is fbm(inWorldPosition * frequency * 0.5).
vec3 proceduralTerrain(vec3 color, vec3 normal, float n) {
    vec4 t = inProceduralTerrain;
    float slope = 1.0 - clamp(abs(normal.y), 0.0, 1.0);
    float rock = smoothstep(t.z, min(t.z + 0.3, 1.0), slope);
    vec3 varied = color * (0.75 + 0.5 * n);
    vec3 rocky = mix(varied, vec3(0.32, 0.3, 0.28) * (0.7 + 0.6 * n), rock);
    return mix(color, rocky, clamp(t.x, 0.0, 1.0));
}

// Surface reveal: beyond the plane nothing is drawn (the discard variant); before it, a glowing
// band of the given width and intensity.
vec3 revealBand() {
    float distanceToPlane = inAuxiliary.w - dot(inWorldPosition, inAuxiliary.xyz);
    float width = max(inAuxiliaryPair.x, 0.0001);
    float band = 1.0 - clamp(distanceToPlane / width, 0.0, 1.0);
    return vec3(1.0, 0.55, 0.2) * band * max(inAuxiliaryPair.y, 0.0);
}

// The team tint: a ship surface (material profiles 1 and 5, the generated ship's hull, cannon and
// components) takes the entity's tint colour, weighted by its alpha, over its base colour. A plain
// primitive (the default profile, white in its texture and its factor: the cube, the plane and the
// default block) has no colour of its own, so its tint is its colour. Other models keep their tint
// colour for the diagnostic views only.
const float kTeamTintStrength = 0.8;
bool shipSurface() {
    return material.profile == 1.0 || material.profile == 5.0;
}
bool plainPrimitive(vec4 base) {
    return material.profile == 0.0 && all(greaterThanEqual(base.rgb, vec3(0.999)));
}
vec3 teamTint(vec3 color) {
    float weight = clamp(inDebugColor.a, 0.0, 1.0) * kTeamTintStrength;
    return mix(color, color * clamp(inDebugColor.rgb, 0.0, 1.0), weight);
}
vec3 primitiveTint(vec3 color) {
    return mix(color, color * clamp(inDebugColor.rgb, 0.0, 1.0), clamp(inDebugColor.a, 0.0, 1.0));
}

vec3 encodeSrgb(vec3 linear) {
    vec3 c = clamp(linear, 0.0, 1.0);
    vec3 low = c * 12.92;
    vec3 high;
    if (kShadingPath == 1) {
        // The post-process's form without pow(): within 0.02 of a level of 255.
        vec3 s1 = sqrt(c);
        vec3 s2 = sqrt(s1);
        vec3 s3 = sqrt(s2);
        high = 0.64236783 * s1 + 0.71210778 * s2 - 0.33686879 * s3 - 0.01756371 * c;
    } else {
        high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    }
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

    vec4 sampled = texture(baseColorMap, inTexCoord);
    if (kPanelPointSampling != 0) {
        ivec2 size = textureSize(baseColorMap, 0);
        ivec2 texel = clamp(ivec2(inTexCoord * vec2(size)), ivec2(0), size - 1);
        sampled = texelFetch(baseColorMap, texel, 0);
    }
    vec4 base = sampled * material.baseColorFactor;
    vec3 emissive = vec3(0.0);
    if (kHasEmissiveMap)
        emissive = texture(emissiveMap, inTexCoord).rgb * material.emissiveFactor *
                   material.emissiveStrength;
    vec3 normal = normalize(inNormal);

    if (kHasTint && shipSurface() && inDebugColor.a > 0.0) base.rgb = teamTint(base.rgb);
    if (kHasTint && plainPrimitive(base) && inDebugColor.a > 0.0)
        base.rgb = primitiveTint(base.rgb);
    bool treated = kHasTreatment && inSurface1.w > 0.5;
    bool terrain = kHasTerrain && inProceduralTerrain.x > 0.001;
    // A software rasterizer runs the body of every branch on every pixel, whether or not the
    // surface has the channel, so the software path works out one noise for the surface
    // treatment and the terrain: the terrain's where there is terrain (a treated terrain's wear
    // then follows the terrain's noise).
    float treatmentNoise = 0.0;
    float terrainNoise = 0.0;
    if (kShadingPath == 1) {
        // None at all in a pipeline without either channel.
        if (kHasTreatment || kHasTerrain) {
            float frequency = terrain ? inProceduralTerrain.y * 0.5 : 1.5 + inSurface1.w;
            treatmentNoise = fbm(inWorldPosition * frequency);
            terrainNoise = treatmentNoise;
        }
    } else {
        if (treated) treatmentNoise = fbm(inWorldPosition * (1.5 + inSurface1.w));
        if (terrain) terrainNoise = fbm(inWorldPosition * inProceduralTerrain.y * 0.5);
    }
    if (treated) base.rgb = surfaceTreatment(base.rgb, treatmentNoise);
    if (kMaterialQuality > 0 && kHasMaterial &&
        inProceduralMaterial != kDefaultProceduralMaterial)
        base.rgb = proceduralMaterial(base.rgb);
    if (terrain) base.rgb = proceduralTerrain(base.rgb, normal, terrainNoise);
    if (kHasEmissiveGroups) emissive += inEmissiveGroups;
    if (kHasReveal && inAuxiliaryPair.z == 2.0) emissive += revealBand();

    if (kDiagnostic == 1 || kDiagnostic == 4) {
        // The debug colour shows in full in the diagnostic views.
        outColor = vec4(mix(base.rgb, inDebugColor.rgb, clamp(inDebugColor.a, 0.0, 1.0)), 1.0);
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

    // The material's roughness and metalness, sampled once and outside the light loop: a sample
    // inside it costs a software rasterizer several times as much.
    vec2 rm = vec2(0.0);
    if (kCelestialQuality > 0 || kIblQuality > 0) rm = roughnessMetallic();

    // The global lights: ambient ones add their radiance, directional ones their diffuse; the first
    // directional one is the sun, with the highlight and the shadow. The sun is lit once after the
    // loop: inside it a software rasterizer would work out its highlight for every light. The
    // software path has no loop: a CPU rasterizer runs a loop's body at least once, its light
    // records gathered lane by lane, and every branch body on every pixel. Its uniform holds the
    // sun in slot 0 and a second directional light in slot 1, and the ambient lights are summed
    // into the ambient floor (lighting_uniform.cpp); each slot is read at its fixed offset.
    vec3 light = vec3(0.0);
    vec3 sunRadiance = vec3(0.0);
    vec3 sunDirection = vec3(0.0, 1.0, 0.0);
    bool sun = false;
    uint count = min(lighting.lightCount, 5u);
    if (kShadingPath == 1) {
        sun = count > 0u;
        sunRadiance = lighting.lights[0].color.rgb * lighting.lights[0].intensity;
        vec3 first = lighting.lights[0].directionCone.xyz;
        sunDirection = sun ? -normalize(first) : sunDirection;
        vec3 second = lighting.lights[1].directionCone.xyz;
        float secondWeight = count > 1u ? lighting.lights[1].intensity : 0.0;
        vec3 toSecond = count > 1u ? -normalize(second) : vec3(0.0);
        light += lighting.lights[1].color.rgb * secondWeight * max(dot(normal, toSecond), 0.0);
    } else {
        for (uint i = 0u; i < count; ++i) {
            HostLight l = lighting.lights[i];
            vec3 radiance = l.color.rgb * l.intensity;
            if (l.kind == kDirectional) {
                vec3 toLight = -normalize(l.directionCone.xyz);
                if (sun) {
                    light += radiance * max(dot(normal, toLight), 0.0);
                } else {
                    sun = true;
                    sunRadiance = radiance;
                    sunDirection = toLight;
                }
            } else if (l.kind == kAmbient) {
                light += radiance;
            }
        }
    }
    vec3 specular = vec3(0.0);
    if (sun) {
        vec3 contribution = sunRadiance * max(dot(normal, sunDirection), 0.0);
        vec3 highlight = vec3(0.0);
        if (kCelestialQuality > 0)
            highlight = sunRadiance * sunHighlight(base.rgb, normal, sunDirection, rm);
        if (kShadows != 0 && lighting.shadowsEnabled == 1.0) {
            float shadow = shadowFactor(normal, sunDirection);
            contribution *= shadow;
            highlight *= shadow;
        }
        light += contribution;
        specular += highlight;
    }

    light += kShadingPath == 1 ? inLocalLight : localLight(normal);
    vec3 color = base.rgb * light + specular + ambientTerm(base.rgb, normal, rm) + emissive;
    if (kHdr == 0) color = encodeSrgb(color);
    outColor = vec4(color, base.a * inInstanceValues.x * clamp(lighting.sceneOpacity, 0.0, 1.0));
}
