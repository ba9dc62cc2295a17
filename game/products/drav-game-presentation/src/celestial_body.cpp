/*
 * Derives a content key for the celestial body that a skybox mesh describes, and looks up prebuilt
 * body models by such a digest and an edge size. packed_parameters gathers the values that
 * celestial_mesh spread over the material, and source_key hashes the first twenty of them behind a
 * fixed set of labels. On the other side, asset_identity parses digest and edge out of a model
 * path, and CelestialBodyCache indexes the resource list by that pair. Slot positions, labels and
 * byte order all feed the hash, so changing one of them yields keys that no longer match existing
 * paths.
 */
#include "drav_game_presentation/celestial_body.h"
#include "drav_core/hex.h"

#include "drav_core/bits.h"
#include "drav_game_presentation/celestial.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace drav_game_presentation {

namespace celestial_body {

namespace {

constexpr std::string_view kBodyPrefix = "models/generated/celestial-body-v1/";

// Five labels, each with its terminating zero byte: 25 + 34 + 19 + 9 + 33 = 120 bytes.
constexpr std::array<std::string_view, 5> kKeyLabels = {
    "celestial-body-hybrid-v2", "celestial-environment-compiler-v8", "linear-radiance-v1",
    "DVMT0001", "rgba16f-premultiplied-angular-v1"};

}  // namespace

std::optional<PackedParameters> packed_parameters(const drav_presentation::MeshInstance& mesh) {
    const auto& m = mesh.material;
    // The five material parts are dereferenced below, so a mesh lacking one of them, or using
    // another asset, gives no parameters.
    if (mesh.asset.as_str() != celestial::kSkyboxAsset || !m.surface_treatment ||
        !m.procedural_material || !m.procedural_terrain || !m.debug_color || !m.effect) {
        return std::nullopt;
    }
    const auto& t = *m.surface_treatment;
    const auto& material = m.procedural_material->values;
    const auto& terrain = *m.procedural_terrain;
    const auto& debug = *m.debug_color;
    const auto& effect = m.effect->parameters;
    // The result has 32 slots: 0 to 19 describe the environment, 20 to 25 carry the packed
    // secondary bodies, and the rest are zero. source_key relies on the layer mask being at 2 and
    // the lead body radius at 18.
    return PackedParameters{t.weights[0], t.value,      debug.alpha, 0.0f,         debug.red,
                            debug.green,  debug.blue,   0.0f,        t.weights[1], t.weights[2],
                            t.weights[3], t.weights[4], material[0], material[1],  material[2],
                            material[3],  terrain.a,    terrain.b,   terrain.c,    terrain.d,
                            effect[0],    effect[1],    effect[2],   effect[3],    effect[4],
                            effect[5],    0.0f,         0.0f,        0.0f,         0.0f,
                            0.0f,         0.0f};
}

std::optional<drav_core::sha256::Digest> source_key(const PackedParameters& parameters) {
    drav_core::sha256::Hasher hasher;
    for (std::string_view label : kKeyLabels) {
        hasher.update(label);
        // The explicit length matters: built from the literal alone, the view would be empty and
        // neighbouring labels would run together in the hash.
        hasher.update(std::string_view("\0", 1));
    }
    // Stopping at 20 leaves the secondary bodies and the profile code out of the key, so they can
    // vary without selecting another body.
    for (std::size_t i = 0; i < 20; ++i) {
        // The layer mask and the lead body radius do not change which body is drawn.
        float value = parameters[i];
        if (i == 2) {
            value = 1.0f;
        } else if (i == 18) {
            value = 0.0f;
        } else if (!std::isfinite(value)) {
            // A NaN or infinity yields no key at all. Slots 2 and 18 escape this check because
            // their values were already replaced by constants.
            return std::nullopt;
        }
        const auto bits = drav_core::bit_cast<std::uint32_t>(value);
        // Bytes go in least significant first on any host: 1.0f is 0x3f800000 and is hashed as 00
        // 00 80 3f. Equality is by bits, so 0.0 and -0.0 give different keys.
        const std::array<std::uint8_t, 4> bytes = {
            static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
        hasher.update(bytes);
    }
    return std::move(hasher).finish();
}

std::optional<BodyIdentity> asset_identity(std::string_view path) {
    if (!path.starts_with(kBodyPrefix)) return std::nullopt;
    path.remove_prefix(kBodyPrefix.size());
    // 64 hex digits and a slash must follow the prefix. The size test comes first so that index 64
    // can be read.
    if (path.size() < 65 || path[64] != '/') return std::nullopt;
    BodyIdentity identity;
    if (!drav_core::hex::decode_into(path.substr(0, 64), identity.digest)) return std::nullopt;
    const std::string_view name = path.substr(65);
    if (name == "body-512.dvmt") {
        identity.edge = 512;
    } else if (name == "body-1024.dvmt") {
        identity.edge = 1024;
    } else if (name == "body-2048.dvmt") {
        identity.edge = 2048;
    } else {
        return std::nullopt;
    }
    return identity;
}

}  // namespace celestial_body

CelestialBodyCache CelestialBodyCache::create(std::span<const drav_residency::ResourceSpec> specs,
                                              std::uint8_t quality) {
    CelestialBodyCache cache;
    for (const drav_residency::ResourceSpec& spec : specs) {
        // Resources of another storage kind, without a source, or whose path does not parse are
        // skipped silently; they never make the creation fail.
        if (spec.storage != drav_residency::kStorageCompiledModel || !spec.source) continue;
        const std::string_view path = spec.source->locator();
        const auto identity = celestial_body::asset_identity(path);
        if (!identity) continue;
        auto locator = drav_presentation::AssetLocator::try_new(path);
        if (!locator) continue;
        // Manifest order: a later resource of the same identity replaces the earlier one.
        cache.bodies_.insert_or_assign(*identity, std::move(*locator));
    }
    // 255 is folded into quality 0; other values are kept.
    cache.quality_ = quality == 255 ? 0 : quality;
    return cache;
}

// The pointer refers to an entry inside the cache, so it must not outlive it. Null means that no
// resource had this identity.
const drav_presentation::AssetLocator* CelestialBodyCache::find(
    const celestial_body::BodyIdentity& identity) const {
    const auto at = bodies_.find(identity);
    return at == bodies_.end() ? nullptr : &at->second;
}

}  // namespace drav_game_presentation
