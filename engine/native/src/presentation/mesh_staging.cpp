// Mesh staging and commit: checks every pulled mesh with its material, resources and residency
// records, keeps the render entity of a mesh whose description did not change, creates one for a
// new or changed visible mesh (from model files found through the asset and artifact locators, or
// from resident render resources the product's residency resolves), and at commit writes each
// mesh's per-frame state, mounts attachments and references the visible meshes from the bridge.
// A staging undoes itself on failure; only the commit touches committed entities.
#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_native/bundles/artifact_bundles.h"
#include "drav_native/launch/content_bindings.h"
#include "drav_native/runtime/product_application_host.h"
#include "presentation/presentation_scene_slots.h"
#include "renderer/effects/explosion_fx.h"
#include "renderer/render_bridge.h"
#include "renderer/render_entity.h"
#include "renderer/renderer_context.h"
#include "renderer/renderresources.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace drav_native {

using drav_entry_abi::RawArrayPullV1;
using drav_entry_abi::RawFramePullV1;
using drav_entry_abi::RawMaterialV1;
using drav_entry_abi::RawMeshRecordV1;
using drav_entry_abi::RawMeshResidencyV2;
using drav_entry_abi::RawResidentHandleV1;
using drav_entry_abi::RawResourceV1;

namespace {

// Smallest table size at which the resolve_residency field is read; a table that reports less is
// treated as having no resolver.
constexpr std::uint32_t kEntryTableWithResolve = 96;
// A locator with this prefix goes to the artifact resolver, every other one to the asset resolver.
constexpr char kArtifactPrefix[] = "generated/";
constexpr char kAssetPrefix[] = "assets/";

bool finite(float v) {
    return std::isfinite(v);
}
bool within(float v, float low, float high) {
    return v >= low && v <= high;  // false for NaN
}
// Accepts only whole numbers in the range: 3.0 passes, 3.5 fails. NaN already fails in within.
bool whole_within(float v, float low, float high) {
    return within(v, low, high) && std::floor(v) == v;
}
bool all_finite(const float* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (!finite(v[i])) return false;
    }
    return true;
}
// The count n leaves out the prefix's terminator, so callers pass sizeof - 1. The length test
// keeps memcmp inside the text.
bool starts_with(const char* text, std::uint32_t length, const char* prefix, std::size_t n) {
    return length >= n && std::memcmp(text, prefix, n) == 0;
}
// All three fields must agree. Two empty keys also compare equal, so a search by key has to rule
// out empty ones first, as findResidentAdapter does.
bool same_key(const RawResidentHandleV1& a, const RawResidentHandleV1& b) {
    return a.identity == b.identity && a.slot == b.slot && a.generation == b.generation;
}
// A zero identity or a zero generation makes a key empty. Slot 0 is an ordinary slot and does not.
bool names_nothing(const RawResidentHandleV1& key) {
    return key.identity == 0 || key.generation == 0;
}

// "Exists" is a regular file that stat can see; the model is opened again when it loads.
bool file_exists(const char* path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts; a directory or a failed
    // stat does not.
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The three list views are read in parallel with the frame's meshes: entry i of each belongs to
// mesh i.
const RawMaterialV1* materials_of(const RawArrayPullV1* list) {
    return static_cast<const RawMaterialV1*>(list->records);
}
const RawResourceV1* resources_of(const RawArrayPullV1* list) {
    return static_cast<const RawResourceV1*>(list->records);
}
const RawMeshResidencyV2* residency_of(const RawArrayPullV1* list) {
    return static_cast<const RawMeshResidencyV2*>(list->records);
}

// Index of `id` in an ascending index, or -1.
std::int32_t find_in_index(const MeshIndexEntry* index, std::uint32_t count, std::uint64_t id) {
    // The binary search needs the index sorted by id. For entries (10,1), (20,2), (30,0), id 30
    // gives slot 0 and id 25 gives -1.
    const MeshIndexEntry* end = index + count;
    const MeshIndexEntry* at = std::lower_bound(
        index, end, id, [](const MeshIndexEntry& e, std::uint64_t value) { return e.id < value; });
    return at != end && at->id == id ? at->slot : -1;
}

const drav_entry_abi::RawApplicationEntryTableV1* resolve_table(
    const ProductApplicationHost* host) {
    // Each step guards the next: host, table, reported size, then the function pointer. Null means
    // residency cannot be resolved, and callers treat that as a failed key.
    if (host == nullptr) return nullptr;
    const auto* table = host->session.entry_table;
    if (table == nullptr || table->header.size < kEntryTableWithResolve ||
        table->resolve_residency == nullptr)
        return nullptr;
    return table;
}

// Asks whether a key resolves without asking for the resources: neither a render interface nor an
// output is passed, and only the answer code, 0 for yes, is used.
bool probe_key(const ProductApplicationHost* host, const RawResidentHandleV1& key) {
    const auto* table = resolve_table(host);
    return table != nullptr && table->resolve_residency(host->application, key.identity, key.slot,
                                                        key.generation, nullptr, nullptr) == 0;
}

// The resolved record carries the reference the caller now holds.
RenderResources* resolve_key(const ProductApplicationHost* host, const RawResidentHandleV1& key) {
    const auto* table = resolve_table(host);
    if (table == nullptr) return nullptr;
    // Starts null so that a resolver which reports success but writes nothing still comes out as a
    // failure for the caller.
    void* out = nullptr;
    if (table->resolve_residency(host->application, key.identity, key.slot, key.generation,
                                 dravResidentRenderApiV1(), &out) != 0)
        return nullptr;
    return static_cast<RenderResources*>(out);
}

// An adapter found on another entity gets a reference of its own; else the product resolves.
RenderResources* obtain_tier(const ProductApplicationHost* host, RenderResources* adapter,
                             const RawResidentHandleV1& key) {
    // If the found adapter cannot be retained, the answer is null; the product is not asked as a
    // second try.
    if (adapter != nullptr) return retainResidentRenderResources(adapter) ? adapter : nullptr;
    return resolve_key(host, key);
}

// Gives a further tier its own reference to resources already held, so that each tier pointer of
// an entity stands for one reference. Null stays null.
RenderResources* retained(RenderResources* resources) {
    return resources != nullptr && retainResidentRenderResources(resources) ? resources : nullptr;
}

// Checks the mesh record on its own. The locator gets only a length and byte test here, because a
// resident mesh never resolves it as a path; the stricter segment rules apply in resolveAsset.
bool mesh_valid(const RawMeshRecordV1& m) {
    if (m.id == 0 || m.locator_length < 1 || m.locator_length > kAssetLocatorMaxBytes ||
        m.visible > 1)
        return false;
    if (!all_finite(m.position, 3) || !all_finite(m.scale, 3) || !all_finite(m.velocity, 3))
        return false;
    if (m.scale[0] == 0.0F || m.scale[1] == 0.0F || m.scale[2] == 0.0F) return false;
    if (!all_finite(m.rotation, 4)) return false;
    // Only the all-zero quaternion is refused; unit length is not required.
    if (m.rotation[0] == 0.0F && m.rotation[1] == 0.0F && m.rotation[2] == 0.0F &&
        m.rotation[3] == 0.0F)
        return false;
    for (std::uint32_t i = 0; i < m.locator_length; ++i) {
        // The cast to unsigned matters: bytes from 128 up, as in UTF-8 names, would be negative in
        // a signed char and fail the test below 32.
        const auto byte = static_cast<unsigned char>(m.locator[i]);
        if (byte < 32 || byte == 127 || byte == '\\') return false;
    }
    return true;
}

// Conditions the emissive-groups and surface-reveal blocks share: no mode-3 surface treatment
// request and no effect kind.
bool block_compatible(const RawMaterialV1& m) {
    // The mode is stored as a float, so anything strictly between 2.5 and 3.5 counts as 3. It
    // matters only while the surface treatment flag is set.
    if ((m.flags & drav_entry_abi::kMaterialSurfaceTreatment) != 0 &&
        m.surface_treatment[6] > 2.5F && m.surface_treatment[6] < 3.5F)
        return false;
    return m.effect_kind == 0;
}

// Checks the material at a mesh's index against that mesh's id, so lists that are out of step are
// refused. 511 admits the nine lowest flag bits.
bool material_valid(const RawMaterialV1& m, std::uint64_t id) {
    using namespace drav_entry_abi;
    if (m.id != id || !within(m.alpha, 0.0F, 1.0F) || m.flags > 511 || m.render_class > 10 ||
        m.render_class == 7)
        return false;
    // All blocks must be finite even when their flag is off. The ranges below apply only to blocks
    // that are switched on.
    if (!all_finite(m.surface_treatment, 7) || !all_finite(m.procedural_material, 4) ||
        !all_finite(m.procedural_terrain, 4) || !all_finite(m.debug_color, 4) ||
        !all_finite(m.payload, 6))
        return false;
    if ((m.flags & kMaterialSurfaceTreatment) != 0) {
        // Value 0 has only a lower bound and values 1 to 4 lie in 0..1; values 5 and 6 need only
        // be finite.
        if (!(m.surface_treatment[0] >= 0.0F)) return false;
        for (int i = 1; i < 5; ++i) {
            if (!within(m.surface_treatment[i], 0.0F, 1.0F)) return false;
        }
    }
    if ((m.flags & kMaterialProceduralTerrain) != 0 &&
        (!within(m.procedural_terrain[0], 0.0F, 1.0F) ||
         !within(m.procedural_terrain[2], 0.0F, 1.0F)))
        return false;
    if ((m.flags & kMaterialDebugColor) != 0) {
        for (float c : m.debug_color) {
            if (!within(c, 0.0F, 1.0F)) return false;
        }
    }
    // One payload serves three blocks, so its meaning depends on the flags. Surface reveal
    // excludes both others and emissive groups exclude an effect, which leaves a single reading of
    // the six floats.
    const float* p = m.payload;
    if ((m.flags & kMaterialSurfaceReveal) != 0) {
        if ((m.flags & (kMaterialEffect | kMaterialEmissiveGroups)) != 0 || !block_compatible(m))
            return false;
        // The first three floats must be a unit direction, tested on the squared length. (0.6,
        // 0.8, 0) gives 1.0 and passes; (1, 0.05, 0) gives 1.0025 and is refused.
        const float length_squared = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        return std::fabs(length_squared - 1.0F) <= 0.001F && std::fabs(p[3]) <= 1000000.0F &&
               within(p[4], 0.001F, 100.0F) && within(p[5], 0.0F, 8.0F);
    }
    if ((m.flags & kMaterialEmissiveGroups) != 0) {
        if ((m.flags & kMaterialEffect) != 0 || !block_compatible(m)) return false;
        // The first two values are whole numbers of up to 24 bits, which a float holds exactly.
        // The two fractions may not add up to more than 1, so 0.6 with 0.5 is refused. The fifth
        // value must fit 16 bits, because write_entity_state narrows it to that.
        return whole_within(p[0], 0.0F, 16777215.0F) && whole_within(p[1], 0.0F, 16777215.0F) &&
               within(p[2], 0.0F, 1.0F) && within(p[3], 0.0F, 1.0F) && p[2] + p[3] <= 1.0F &&
               whole_within(p[4], 0.0F, 65535.0F) && within(p[5], 0.0F, 1.0F);
    }
    if ((m.flags & kMaterialEffect) != 0) {
        // Refuses effect kinds with the top bit set, which are negative when read as signed.
        if (static_cast<std::int32_t>(m.effect_kind) < 0) return false;
        // For kinds 9 to 12, payload 3 and 4 are the two 16-bit halves of the seed that
        // announce_explosion puts together.
        if (m.effect_kind >= 9 && m.effect_kind <= 12)
            return whole_within(p[3], 0.0F, 65535.0F) && whole_within(p[4], 0.0F, 65535.0F);
    }
    return true;
}

// Checks the resources record against its mesh's id. Flags and data must agree in both directions,
// so a field filled without its flag is refused just like a flag without its field.
bool resources_valid(const RawResourceV1& r, std::uint64_t id) {
    using namespace drav_entry_abi;
    if (r.id != id || r.flags > 15 || r.zero_a != 0 || r.zero_b != 0) return false;
    const bool fallback = (r.flags & kResourceFallback) != 0;
    const bool levels = (r.flags & kResourceLevelPair) != 0;
    // A fallback length of 12 without the flag fails, and so does the flag with length 0.
    if ((r.fallback_length != 0) != fallback) return false;
    // The reduced and coarse levels come as a pair: both lengths are set, or neither is.
    if ((r.reduced_length != 0) != levels || (r.coarse_length != 0) != levels) return false;
    // The attachment translation is spread over two fields of the record; commitMeshes gathers it
    // in the same order.
    const float translation[3] = {r.angle, r.extra[0], r.extra[1]};
    if ((r.flags & kResourceAttachment) != 0) {
        // An attachment needs a parent other than itself and a slot from 0 to 3. Whether the
        // parent exists in the frame is checked later, in stageMeshes.
        if (r.parent == 0 || r.parent == r.id || r.slot > 3) return false;
        if (!all_finite(translation, 3) || !all_finite(r.frame_rotation, 4)) return false;
        const float* q = r.frame_rotation;
        // Works on the squared length, so the quaternion must be at least about 0.0001 long. It
        // need not be normalized.
        if (!(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] >= 1e-8F)) return false;
    } else {
        // A mesh that is no attachment must leave all attachment fields zero.
        if (r.parent != 0 || r.slot != 0) return false;
        for (float v : translation) {
            if (v != 0.0F) return false;
        }
        for (float v : r.frame_rotation) {
            if (v != 0.0F) return false;
        }
    }
    if (fallback) {
        if (!validAssetBytes(r.fallback, r.fallback_length) || !all_finite(r.fallback_scale, 3))
            return false;
        for (float v : r.fallback_scale) {
            if (v == 0.0F) return false;
        }
    }
    if (levels && (!validAssetBytes(r.reduced, r.reduced_length) ||
                   !validAssetBytes(r.coarse, r.coarse_length)))
        return false;
    return true;
}

// Everything of a committed slot that, unchanged, lets its entity serve the mesh again.
bool slot_unchanged(const MeshSlot& slot, const RawMeshRecordV1& mesh, const RawResourceV1& r,
                    const RawMeshResidencyV2& residency) {
    const RawResourceV1& old = slot.resources;
    // Tier 0 is compared only by generation here; stageMeshes compares its identity and slot
    // before calling. The attachment translation and rotation are left out on purpose, since the
    // commit applies them each frame without a new entity. Every length is compared before its
    // bytes.
    return same_key(slot.residency.handles[1], residency.handles[1]) &&
           same_key(slot.residency.handles[2], residency.handles[2]) &&
           slot.residency.handles[0].generation == residency.handles[0].generation &&
           slot.path_length == mesh.locator_length &&
           std::memcmp(slot.path, mesh.locator, mesh.locator_length) == 0 && old.flags == r.flags &&
           old.part_mask == r.part_mask && old.parent == r.parent && old.slot == r.slot &&
           old.fallback_length == r.fallback_length && old.reduced_length == r.reduced_length &&
           old.coarse_length == r.coarse_length &&
           std::memcmp(old.fallback_scale, r.fallback_scale, sizeof r.fallback_scale) == 0 &&
           std::memcmp(old.fallback, r.fallback, r.fallback_length) == 0 &&
           std::memcmp(old.reduced, r.reduced, r.reduced_length) == 0 &&
           std::memcmp(old.coarse, r.coarse, r.coarse_length) == 0;
}

// Copies the records into a slot. For a reused mesh the staged and the committed slot then point
// at the same entity, until commitMeshes clears the old pointer.
void fill_slot(MeshSlot& slot, const RawMeshRecordV1& mesh, const RawResourceV1& resources,
               const RawMeshResidencyV2& residency, std::uint8_t fallback_in_use,
               RenderEntity* entity) {
    slot.id = mesh.id;
    slot.path_length = mesh.locator_length;
    std::memcpy(slot.path, mesh.locator, mesh.locator_length);
    // The locator arrives with a length and no terminator; mesh_valid has bounded that length.
    slot.path[mesh.locator_length] = '\0';
    slot.resources = resources;
    slot.residency = residency;
    slot.fallback_in_use = fallback_in_use;
    slot.attachments_set = 0;
    slot.entity = entity;
}

RenderResources* tier_of(const RenderEntity* entity, int tier) {
    switch (tier) {
        case 0:
            return entity->renderResourcesFull;
        case 1:
            return entity->renderResourcesReduced;
        default:
            return entity->renderResourcesCoarse;
    }
}

// Finds an entity that already holds resources for the key. The result is borrowed: a caller who
// keeps it must take a reference, as obtain_tier does.
RenderResources* adapter_in(const MeshSlot* slots, std::uint32_t count,
                            const RawResidentHandleV1& key) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const MeshSlot& slot = slots[i];
        if (slot.entity == nullptr) continue;
        for (int tier = 0; tier < 3; ++tier) {
            if (!same_key(slot.residency.handles[tier], key)) continue;
            // A matching key whose tier pointer is null does not end the search, because a later
            // slot may hold the resources.
            if (RenderResources* found = tier_of(slot.entity, tier)) return found;
        }
    }
    return nullptr;
}

// Locators carry no terminator, so they are printed by length. Only the phase mesh-fallback is a
// warning; the other phases passed here are errors.
void print_locator_line(const char* phase, std::uint64_t id, const char* first_name,
                        const char* first, std::uint32_t first_length, const char* second_name,
                        const char* second, std::uint32_t second_length) {
    std::fprintf(stderr, "[asset-%s] phase=%s id=%llu %s=%.*s %s=%.*s\n",
                 std::strcmp(phase, "mesh-fallback") == 0 ? "warning" : "error", phase,
                 static_cast<unsigned long long>(id), first_name, static_cast<int>(first_length),
                 first, second_name, static_cast<int>(second_length), second);
}

// Explosion meshes announce themselves once, when their entity is made. Without the explosion
// renderer the event has nowhere to go, which is not a failure of the mesh.
void announce_explosion(renderer_context* context, const RawMeshRecordV1& mesh,
                        const RawMaterialV1& material) {
    // Effect kinds 9 to 12 become event kinds 0 to 3, so kind 10 is sent as 1.
    if (material.effect_kind < 9 || material.effect_kind > 12 || context == nullptr) return;
    ExplosionFxEvent event{};
    std::memcpy(event.position, mesh.position, sizeof event.position);
    std::memcpy(event.direction, material.payload, sizeof event.direction);
    std::memcpy(event.velocity, mesh.velocity, sizeof event.velocity);
    event.radius = mesh.scale[0];
    const auto high =
        static_cast<std::uint32_t>(drav_core::numeric::f32_to_i32_saturating(material.payload[4]));
    const auto low =
        static_cast<std::uint32_t>(drav_core::numeric::f32_to_i32_saturating(material.payload[3]));
    // Payload 4 gives the upper 16 bits and payload 3 the lower: 2 and 5 make 2 * 65536 + 5 =
    // 131077.
    event.seed = (high << 16) | low;
    (void)submitExplosionFxEvent(context->explosion_fx, material.effect_kind - 9, &event);
}

}  // namespace

// Accepts a relative locator made of plain segments. Null, empty and overlong text, control bytes,
// backslashes and a slash at either end are refused.
bool validAssetBytes(const char* locator, std::uint32_t length) {
    if (locator == nullptr || length < 1 || length > kAssetLocatorMaxBytes) return false;
    if (locator[0] == '/' || locator[length - 1] == '/') return false;
    std::uint32_t segment_start = 0;
    // Runs one step past the last byte so that the final segment, which no slash ends, is checked
    // as well. No byte is read on that extra step.
    for (std::uint32_t i = 0; i <= length; ++i) {
        if (i < length) {
            const auto byte = static_cast<unsigned char>(locator[i]);
            if (byte < 32 || byte == 127 || byte == '\\') return false;
            if (byte != '/') continue;
        }
        const std::uint32_t segment = i - segment_start;
        const char* at = locator + segment_start;
        // Refuses empty segments and the segments "." and "..", so "a//b" and "a/../b" fail, while
        // "a/..b" passes because its second segment is only a name.
        if (segment == 0 || (segment == 1 && at[0] == '.') ||
            (segment == 2 && at[0] == '.' && at[1] == '.'))
            return false;
        segment_start = i + 1;
    }
    return true;
}

// Turns a locator into a path the host can open. The out buffer must hold kAssetPathBufferBytes;
// its contents count only when the result is true.
bool resolveAsset(const ProductApplicationHost* host, const char* locator, std::uint32_t length,
                  char* out) {
    if (out == nullptr || !validAssetBytes(locator, length)) return false;
    // The resolvers take terminated text while the record holds bytes and a length. The length
    // check above keeps this copy in bounds.
    char terminated[kAssetLocatorMaxBytes + 1];
    std::memcpy(terminated, locator, length);
    terminated[length] = '\0';
    // An artifact locator is answered by the artifact resolver alone; if that fails, it is not
    // tried as an asset.
    if (starts_with(terminated, length, kArtifactPrefix, sizeof kArtifactPrefix - 1)) {
        return host != nullptr && dravProductApplicationHostResolveArtifactLocatorV1(
                                      host->artifacts_path, terminated, out,
                                      static_cast<std::uint32_t>(kAssetPathBufferBytes)) == 1;
    }
    // The answer has three cases: positive means out is filled, negative means the locator is
    // refused, and zero means there is no resolver, so the package folder is used.
    const std::int32_t answer = dravProductApplicationHostResolveAssetLocatorV1(
        const_cast<ProductApplicationHost*>(host), terminated, out,
        static_cast<std::uint32_t>(kAssetPathBufferBytes));
    if (answer > 0) return true;
    if (answer < 0) return false;
    // No resolver: the package's own asset folder, which a locator must not name itself.
    if (starts_with(terminated, length, kAssetPrefix, sizeof kAssetPrefix - 1)) return false;
    std::memcpy(out, kAssetPrefix, sizeof kAssetPrefix - 1);
    // Copies one byte more than the length to bring the terminator along: "models/a" becomes
    // "assets/models/a".
    std::memcpy(out + sizeof kAssetPrefix - 1, terminated, length + 1);
    return true;
}

// Compares instead of subtracting, because the difference of two 64-bit ids does not fit the int
// result.
int compareMeshIndex(const void* a, const void* b) {
    const std::uint64_t x = static_cast<const MeshIndexEntry*>(a)->id;
    const std::uint64_t y = static_cast<const MeshIndexEntry*>(b)->id;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Looks through the slots staged so far in this frame, then through the committed ones. Empty keys
// leave at once; otherwise they would match the empty keys of meshes that are not resident.
RenderResources* findResidentAdapter(const PresentationScene* scene, std::uint32_t staged_count,
                                     const RawResidentHandleV1& key) {
    if (scene == nullptr || names_nothing(key)) return nullptr;
    if (RenderResources* found = adapter_in(scene->staged_mesh_slots, staged_count, key))
        return found;
    return adapter_in(scene->mesh_slots, scene->mesh_count, key);
}

// Builds one entity by one of two routes: resident meshes take references to resources the product
// holds, the others give createEntity file paths. Null means failure, with the references taken
// here given back. The adapters are borrowed finds and may be null. fallback_in_use tells the
// caller to keep using the fallback's scale.
RenderEntity* createMeshEntity(renderer_context* context, const ProductApplicationHost* host,
                               const RawMeshRecordV1& mesh, const RawMaterialV1& material,
                               const RawResourceV1& resources, const RawMeshResidencyV2& residency,
                               RenderResources* full_adapter, RenderResources* reduced_adapter,
                               RenderResources* coarse_adapter, std::uint8_t* fallback_in_use) {
    using namespace drav_entry_abi;
    *fallback_in_use = 0;
    // An effect with an empty part mask has no model to draw, so it gets no model paths and may
    // end without full-detail resources.
    const bool effect_only = (material.flags & kMaterialEffect) != 0 && resources.part_mask == 0;
    const bool resident = (resources.flags & kResourceResident) != 0;
    const RawResidentHandleV1* keys = residency.handles;

    RenderEntityDescription d{};
    std::memcpy(d.scale, mesh.scale, sizeof d.scale);
    RenderResources* full_resident = nullptr;
    char primary[kAssetPathBufferBytes];
    char fallback[kAssetPathBufferBytes];
    char reduced[kAssetPathBufferBytes];
    char coarse[kAssetPathBufferBytes];
    const char* full_path = nullptr;
    if (resident) {
        // This reference is held before any entity exists, so a failed createEntity has to release
        // it separately.
        full_resident = obtain_tier(host, full_adapter, keys[0]);
        if (full_resident == nullptr) return nullptr;
    } else {
        // A locator that does not resolve is an error and fails the mesh. A path that resolves to
        // a missing file only leads to the fallback or to a warning.
        if (!resolveAsset(host, mesh.locator, mesh.locator_length, primary)) {
            std::fprintf(stderr, "[asset-error] phase=mesh-resolve id=%llu asset=%.*s\n",
                         static_cast<unsigned long long>(mesh.id),
                         static_cast<int>(mesh.locator_length), mesh.locator);
            return nullptr;
        }
        full_path = primary;
        if (!file_exists(primary)) {
            if ((resources.flags & kResourceFallback) != 0) {
                if (!resolveAsset(host, resources.fallback, resources.fallback_length, fallback)) {
                    print_locator_line("mesh-fallback-resolve", mesh.id, "primary", mesh.locator,
                                       mesh.locator_length, "fallback", resources.fallback,
                                       resources.fallback_length);
                    return nullptr;
                }
                // The fallback is chosen even if its own file is missing; the phase name in the
                // printed line tells the two cases apart.
                print_locator_line(
                    file_exists(fallback) ? "mesh-fallback" : "mesh-fallback-missing", mesh.id,
                    "primary", mesh.locator, mesh.locator_length, "fallback", resources.fallback,
                    resources.fallback_length);
                full_path = fallback;
                *fallback_in_use = 1;
                // The fallback model has its own scale, which replaces the mesh's.
                // write_entity_state makes the same choice each frame, or the scale would jump
                // back at commit.
                std::memcpy(d.scale, resources.fallback_scale, sizeof d.scale);
            } else {
                std::fprintf(stderr, "[asset-warning] phase=mesh-missing id=%llu asset=%.*s\n",
                             static_cast<unsigned long long>(mesh.id),
                             static_cast<int>(mesh.locator_length), mesh.locator);
            }
        }
        if ((resources.flags & kResourceLevelPair) != 0) {
            // Both levels must resolve and exist, or neither is used and a warning is printed. An
            // effect without parts skips them silently.
            const bool found =
                resolveAsset(host, resources.reduced, resources.reduced_length, reduced) &&
                resolveAsset(host, resources.coarse, resources.coarse_length, coarse) &&
                file_exists(reduced) && file_exists(coarse);
            if (found && !effect_only) {
                d.reducedModelPath = reduced;
                d.coarseModelPath = coarse;
            } else if (!found) {
                std::fprintf(stderr,
                             "[asset-warning] phase=lod-fallback id=%llu full=%.*s reduced=%.*s "
                             "coarse=%.*s\n",
                             static_cast<unsigned long long>(mesh.id),
                             static_cast<int>(mesh.locator_length), mesh.locator,
                             static_cast<int>(resources.reduced_length), resources.reduced,
                             static_cast<int>(resources.coarse_length), resources.coarse);
            }
        }
    }

    // Resident and effect-only entities are created without a model path; resident resources are
    // put in place after creation.
    d.modelPath = effect_only || resident ? nullptr : full_path;
    std::memcpy(d.position, mesh.position, sizeof d.position);
    std::memcpy(d.rotation, mesh.rotation, sizeof d.rotation);
    std::memcpy(d.velocity, mesh.velocity, sizeof d.velocity);
    d.lodClass = material.render_class;
    d.effectKind = material.effect_kind;
    std::memcpy(d.effectVector, material.payload, sizeof d.effectVector);
    std::memcpy(d.effectPair, material.payload + 4, sizeof d.effectPair);
    RenderEntity* entity = createEntity(context, &d);
    if (entity == nullptr) {
        if (full_resident != nullptr) release_render_resources_reference(context, full_resident);
        return nullptr;
    }

    if (resident) {
        // From here the entity holds the reference, so the failure exits below go through
        // destroyEntity and do not release it by hand.
        entity->renderResourcesFull = full_resident;
        // A zero identity in key 1 means the mesh has full detail only. Otherwise both lower tiers
        // are required. A tier whose key repeats an earlier one retains that object instead of
        // resolving again: with keys A, A, B the reduced tier shares the full one and only B is
        // obtained.
        if (keys[1].identity != 0) {
            entity->renderResourcesReduced = same_key(keys[1], keys[0])
                                                 ? retained(full_resident)
                                                 : obtain_tier(host, reduced_adapter, keys[1]);
            if (entity->renderResourcesReduced != nullptr) {
                if (same_key(keys[2], keys[0]))
                    entity->renderResourcesCoarse = retained(full_resident);
                else if (same_key(keys[2], keys[1]))
                    entity->renderResourcesCoarse = retained(entity->renderResourcesReduced);
                else
                    entity->renderResourcesCoarse = obtain_tier(host, coarse_adapter, keys[2]);
            }
            // One lower tier without the other is not accepted; the entity is destroyed together
            // with the tiers it already has.
            if (entity->renderResourcesReduced == nullptr ||
                entity->renderResourcesCoarse == nullptr) {
                destroyEntity(context, entity);
                return nullptr;
            }
        }
    }
    // Every entity except a pure effect must have full-detail resources by now, whichever route it
    // took.
    if (entity->renderResourcesFull == nullptr && !effect_only) {
        destroyEntity(context, entity);
        return nullptr;
    }
    setEntityRenderComponentMask(entity, resources.part_mask);
    // Placed after the last failure exit, so a mesh that could not be built announces nothing.
    announce_explosion(context, mesh, material);
    return entity;
}

// Prepares a whole frame next to the committed one. On true the staged slots, entities and sorted
// index are ready for commitMeshes; on false the entities created here are destroyed and the
// committed slots are as before. The material, resources and residency lists must hold an entry
// for each mesh, because entry i is read without looking at their written counts.
bool stageMeshes(PresentationScene* scene, renderer_context* context,
                 const ProductApplicationHost* host, const RawFramePullV1* frame,
                 const RawArrayPullV1* materials, const RawArrayPullV1* resources,
                 const RawArrayPullV1* mesh_residency, std::uint32_t* visible_count) {
    using namespace drav_entry_abi;
    // mesh_used marks committed slots the new frame keeps. staged_mesh_entities holds only
    // entities created in this staging; a null entry means reused or hidden.
    std::memset(scene->mesh_used, 0, kSceneMeshCapacity);
    std::memset(scene->staged_mesh_entities, 0, kSceneMeshCapacity * sizeof(RenderEntity*));
    *visible_count = 0;
    const std::uint32_t count = frame->meshes_written;
    if (count > kSceneMeshCapacity) return false;
    // Pairs each id with its place in the frame and sorts by id: ids 30, 10, 20 become (10,1),
    // (20,2), (30,0). It serves the parent lookups here and in the commit, and then becomes the
    // committed index.
    MeshIndexEntry* index = scene->staged_mesh_index;
    for (std::uint32_t i = 0; i < count; ++i)
        index[i] = MeshIndexEntry{frame->meshes[i].id, static_cast<std::int32_t>(i)};
    std::sort(index, index + count, [](const MeshIndexEntry& a, const MeshIndexEntry& b) {
        return compareMeshIndex(&a, &b) < 0;
    });
    // After sorting, equal ids stand next to each other, so one pass finds every duplicate.
    for (std::uint32_t i = 1; i < count; ++i) {
        if (index[i].id == index[i - 1].id) return false;
    }
    // An empty frame is valid. Nothing is marked as used, so the commit then destroys all
    // committed entities.
    if (count == 0) return true;

    const RawMaterialV1* material_records = materials_of(materials);
    const RawResourceV1* resource_records = resources_of(resources);
    const RawMeshResidencyV2* residency_records = residency_of(mesh_residency);
    std::uint32_t visible_total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const RawMeshRecordV1& mesh = frame->meshes[i];
        const RawMaterialV1& material = material_records[i];
        const RawResourceV1& res = resource_records[i];
        const RawMeshResidencyV2& residency = residency_records[i];
        const bool resident = (res.flags & kResourceResident) != 0;
        // Undoes entries 0 to i - 1; entry i has stored no entity yet at any of the failure
        // points.
        const auto fail = [&] {
            destroyStaged(scene, context, i);
            return false;
        };
        // Resident keys are probed every frame, even for hidden or reused meshes, so a key that no
        // longer resolves refuses the frame. Key 2 is probed only if key 1 has an identity, since
        // the lower tiers come as a pair.
        if (resident) {
            if (!probe_key(host, residency.handles[0])) return fail();
            if (residency.handles[1].identity != 0 &&
                (!probe_key(host, residency.handles[1]) || !probe_key(host, residency.handles[2])))
                return fail();
        }
        if (!mesh_valid(mesh) || !material_valid(material, mesh.id) ||
            !resources_valid(res, mesh.id))
            return fail();

        const bool attachment = (res.flags & kResourceAttachment) != 0;
        bool visible = mesh.visible == 1;
        if (attachment) {
            // The index covers the whole frame, so a parent may come after its attachment in the
            // list. The parent may not be an attachment itself, which keeps mounting one level
            // deep.
            const std::int32_t parent = find_in_index(index, count, res.parent);
            if (parent < 0 || (resource_records[parent].flags & kResourceAttachment) != 0)
                return fail();
            // An attachment under a hidden parent counts as hidden, so no entity is created for
            // it.
            visible = visible && frame->meshes[parent].visible == 1;
        }

        MeshSlot& staged = scene->staged_mesh_slots[i];
        const std::int32_t committed = find_in_index(scene->mesh_index, scene->mesh_count, mesh.id);
        bool reused = false;
        if (committed >= 0) {
            const MeshSlot& old = scene->mesh_slots[committed];
            const RawResidentHandleV1& old_key = old.residency.handles[0];
            const RawResidentHandleV1& key = residency.handles[0];
            // Identity and slot of the full key are compared here, the rest in slot_unchanged. A
            // visible mesh also needs an entity to reuse; one that was hidden when first seen has
            // none and gets it now. A hidden mesh keeps whatever it had.
            if (old_key.identity == key.identity && old_key.slot == key.slot &&
                (!visible || old.entity != nullptr) && slot_unchanged(old, mesh, res, residency)) {
                // A copy of the committed slot, but with this frame's resources record: the
                // attachment frame moves from frame to frame and the commit reads it from here.
                fill_slot(staged, mesh, res, old.residency, old.fallback_in_use, old.entity);
                // Without this mark the commit would destroy the entity that the staged slot now
                // points at.
                scene->mesh_used[committed] = 1;
                reused = true;
            }
        }
        if (!reused) {
            RenderEntity* entity = nullptr;
            std::uint8_t fallback_in_use = 0;
            // A new or changed mesh that is hidden gets a slot without an entity; the entity is
            // made in the first frame that shows it.
            if (visible) {
                // Passing i limits the adapter search to the staged slots filled so far; slots
                // beyond that still hold data from elsewhere.
                entity = createMeshEntity(context, host, mesh, material, res, residency,
                                          findResidentAdapter(scene, i, residency.handles[0]),
                                          findResidentAdapter(scene, i, residency.handles[1]),
                                          findResidentAdapter(scene, i, residency.handles[2]),
                                          &fallback_in_use);
                if (entity == nullptr) return fail();
            }
            scene->staged_mesh_entities[i] = entity;
            fill_slot(staged, mesh, res, residency, fallback_in_use, entity);
        }
        // Attachments are drawn through their parent and are not counted. The count must equal the
        // number of entities the commit puts into the bridge.
        if (visible && !attachment) ++visible_total;
    }
    *visible_count = visible_total;
    return true;
}

namespace {

// Writes the full per-frame state. Each optional block is either set or reset, because a reused
// entity would otherwise keep values from a frame in which the flag was on.
void write_entity_state(RenderEntity* e, const MeshSlot& slot, const RawMeshRecordV1& mesh,
                        const RawMaterialV1& m, const drav_entry_abi::RawMeshLodDitherV1* dither,
                        const drav_entry_abi::RawMeshMorphV1* morph) {
    using namespace drav_entry_abi;
    setEntityPosition(e, mesh.position[0], mesh.position[1], mesh.position[2]);
    setEntityRotation(e, mesh.rotation[0], mesh.rotation[1], mesh.rotation[2], mesh.rotation[3]);
    setEntityVelocity(e, mesh.velocity[0], mesh.velocity[1], mesh.velocity[2]);
    const float* scale = slot.fallback_in_use != 0 ? slot.resources.fallback_scale : mesh.scale;
    setEntityScale(e, scale[0], scale[1], scale[2]);
    setEntityRenderComponentMask(e, slot.resources.part_mask);
    // A new class makes the stored level-of-detail state meaningless, so it is invalidated, but
    // only on a change; doing it every frame would discard the state each time.
    if (e->lodClass != m.render_class) {
        e->lodClass = m.render_class;
        e->lodStateValid = 0;
    }
    if ((m.flags & kMaterialSurfaceTreatment) != 0) {
        const float* s = m.surface_treatment;
        // While the fallback model is shown, the last treatment value, the mode, is forced to 1
        // whatever the material asks for.
        setEntitySurfaceTreatment(e, s[0], s[1], s[2], s[3], s[4], s[5],
                                  slot.fallback_in_use != 0 ? 1.0F : s[6]);
    } else {
        std::memset(e->surfaceTreatment, 0, sizeof e->surfaceTreatment);
    }
    if ((m.flags & kMaterialProceduralMaterial) != 0) {
        const float* p = m.procedural_material;
        setEntityProceduralMaterial(e, p[0], p[1], p[2], p[3]);
    } else {
        resetEntityProceduralMaterial(e);
    }
    if ((m.flags & kMaterialProceduralTerrain) != 0) {
        const float* p = m.procedural_terrain;
        // The fourth value carries a 32-bit word in the bits of a float, so it is reinterpreted
        // and not converted.
        setEntityProceduralTerrain(e, p[0], p[1], p[2], drav_core::bit_cast<std::uint32_t>(p[3]));
    } else {
        resetEntityProceduralTerrain(e);
    }
    if ((m.flags & kMaterialDebugColor) != 0) {
        const float* c = m.debug_color;
        setEntityDebugColor(e, c[0], c[1], c[2], c[3]);
    } else {
        // The mesh color is packed with red in the top byte. 0xFF800000 gives red 1.0, green about
        // 0.502, blue 0 and alpha 1. Pure white gives alpha 0.
        const std::uint32_t r = mesh.color >> 24;
        const std::uint32_t g = (mesh.color >> 16) & 0xFFU;
        const std::uint32_t b = (mesh.color >> 8) & 0xFFU;
        const float alpha = r == 255 && g == 255 && b == 255 ? 0.0F : 1.0F;
        setEntityDebugColor(e, static_cast<float>(r) / 255.0F, static_cast<float>(g) / 255.0F,
                            static_cast<float>(b) / 255.0F, alpha);
    }
    const float* p = m.payload;
    if ((m.flags & kMaterialEffect) != 0) {
        e->effectKind = m.effect_kind;
        std::memcpy(e->effectVector, p, sizeof e->effectVector);
        std::memcpy(e->effectPair, p + 4, sizeof e->effectPair);
    } else {
        e->effectKind = 0;
        std::memset(e->effectVector, 0, sizeof e->effectVector);
        std::memset(e->effectPair, 0, sizeof e->effectPair);
    }
    e->emissiveGroups = RenderEmissiveGroups{};
    if ((m.flags & kMaterialEmissiveGroups) != 0 && (m.flags & kMaterialSurfaceReveal) == 0) {
        e->emissiveGroups.present = 1;
        std::memcpy(e->emissiveGroups.vector, p, sizeof e->emissiveGroups.vector);
        // material_valid has limited this value to whole numbers up to 65535, so narrowing it to
        // 16 bits loses nothing.
        e->emissiveGroups.groupValue =
            static_cast<std::uint16_t>(drav_core::numeric::f32_to_i32_saturating(p[4]));
        e->emissiveGroups.value = p[5];
    }
    e->surfaceReveal = RenderSurfaceReveal{};
    if ((m.flags & kMaterialSurfaceReveal) != 0) {
        e->surfaceReveal.present = 1;
        std::memcpy(e->surfaceReveal.vector, p, sizeof e->surfaceReveal.vector);
        std::memcpy(e->surfaceReveal.pair, p + 4, sizeof e->surfaceReveal.pair);
    }
    // The lowest color byte is multiplied by the material's alpha: a byte of 128 with alpha 0.5
    // gives about 0.251.
    setEntityDurov(e, static_cast<float>(mesh.color & 0xFFU) / 255.0F * m.alpha);
    // The sign carries the layer and the size carries the fraction plus 1: fraction 0.25 becomes
    // 1.25 in layer 1 and -1.25 in layer 2. The added 1 keeps fraction 0 distinct from 0.0, which
    // means no dither.
    e->lodDither = 0.0F;
    if (dither != nullptr && dither->layer == 1) e->lodDither = dither->fraction + 1.0F;
    if (dither != nullptr && dither->layer == 2) e->lodDither = -(dither->fraction + 1.0F);
    e->morphTarget = morph != nullptr ? morph->key : 0;
    e->morphWeight = morph != nullptr ? morph->weight : 0.0F;
}

}  // namespace

// Makes a successful staging current. It has no failure path, so it must be given the same frame,
// records and visible count that stageMeshes accepted. Its passes run in order: write every
// entity's state, mount attachments, then clear stale mounts and publish.
void commitMeshes(PresentationScene* scene, renderer_context* context, const RawFramePullV1* frame,
                  const RawArrayPullV1* materials, const RawArrayPullV1* resources,
                  const RawArrayPullV1* lod_dither, const RawArrayPullV1* mesh_morph,
                  ApplicationFrame* bridge, std::uint32_t visible_count) {
    using namespace drav_entry_abi;
    // Destroys the committed entities that the new frame did not claim. This waits until after
    // staging because new entities may take their adapters from old ones. Every old pointer is
    // cleared, since a reused entity now belongs to the staged slot and must not be held twice
    // after the swap.
    for (std::uint32_t c = 0; c < scene->mesh_count; ++c) {
        if (scene->mesh_used[c] == 0) destroyEntity(context, scene->mesh_slots[c].entity);
        scene->mesh_slots[c].entity = nullptr;
    }
    std::swap(scene->mesh_slots, scene->staged_mesh_slots);
    const std::uint32_t count = frame->meshes_written;
    scene->mesh_count = count;
    BridgeView<RenderEntity*>& view = bridge->head.entities;
    // Adds to the total instead of setting it, so entities already in the bridge stay counted.
    view.required += static_cast<std::int32_t>(visible_count);

    const RawMaterialV1* material_records = materials_of(materials);
    const RawResourceV1* resource_records = resources_of(resources);
    const auto* dither = static_cast<const RawMeshLodDitherV1*>(lod_dither->records);
    const auto* morph = static_cast<const RawMeshMorphV1*>(mesh_morph->records);
    MeshSlot* slots = scene->mesh_slots;
    for (std::uint32_t i = 0; i < count; ++i) {
        // One bit per attachment slot, rebuilt each frame; the last pass clears each active mount
        // whose bit is still 0.
        slots[i].attachments_set = 0;
        if (slots[i].entity == nullptr) continue;
        write_entity_state(slots[i].entity, slots[i], frame->meshes[i], material_records[i],
                           dither != nullptr && lod_dither->written > i ? &dither[i] : nullptr,
                           morph != nullptr && mesh_morph->written > i ? &morph[i] : nullptr);
    }

    // Runs after all states are written, and as a pass of its own because a parent may come later
    // in the list than its attachment.
    for (std::uint32_t i = 0; i < count; ++i) {
        const RawResourceV1& r = resource_records[i];
        if ((r.flags & kResourceAttachment) == 0) continue;
        // The staged index describes this frame and is still unswapped here; mesh_index describes
        // the previous one.
        const std::int32_t p = find_in_index(scene->staged_mesh_index, count, r.parent);
        if (p < 0) continue;
        MeshSlot& parent = slots[p];
        RenderEntity* child = slots[i].entity;
        // If either side is hidden or has nothing to mount, the bit stays 0 and the last pass
        // removes an earlier mount.
        if (parent.entity == nullptr || child == nullptr || frame->meshes[p].visible != 1 ||
            frame->meshes[i].visible != 1 || child->renderResourcesFull == nullptr)
            continue;
        const float t[3] = {r.angle, r.extra[0], r.extra[1]};  // the attachment translation
        const float* q = r.frame_rotation;
        const std::uint32_t s = r.slot;
        bool set = false;
        // When the slot is already active and the child was not created in this staging, only its
        // frame is moved. A newly created child brings new resources and needs the full
        // configuration below.
        if (parent.entity->attachments[s].active != 0 &&
            scene->staged_mesh_entities[i] == nullptr) {
            set = setEntityRenderAttachmentFrameQuaternion(parent.entity, s, t[0], t[1], t[2], q[0],
                                                           q[1], q[2], q[3]);
        } else if ((r.flags & kResourceResident) != 0) {
            // Resident resources are handed over directly, while the file route below names them
            // by key.
            set = configureEntityResidentRenderAttachmentQuaternion(
                parent.entity, s, child->renderResourcesFull, t[0], t[1], t[2], q[0], q[1], q[2],
                q[3]);
        } else {
            // The attachment shares the registry entry of the attached entity's full detail.
            set = configureEntityRenderAttachmentQuaternion(parent.entity, s,
                                                            child->renderResourcesFull->key, t[0],
                                                            t[1], t[2], q[0], q[1], q[2], q[3]);
        }
        // The bit is set only when the call succeeded: slot 2 sets bit value 4. After a failure
        // the last pass clears the slot.
        if (set)
            parent.attachments_set = static_cast<std::uint8_t>(parent.attachments_set | (1U << s));
    }

    for (std::uint32_t i = 0; i < count; ++i) {
        RenderEntity* entity = slots[i].entity;
        // Attachments stay out of the bridge list, which matches the way stageMeshes counted the
        // visible meshes.
        if (entity == nullptr || (resource_records[i].flags & kResourceAttachment) != 0) continue;
        for (std::uint32_t s = 0; s < kRenderAttachmentSlots; ++s) {
            if (entity->attachments[s].active != 0 && (slots[i].attachments_set & (1U << s)) == 0)
                clearEntityRenderAttachment(entity, s);
        }
        // Appends after what the view already holds. The caller must provide room for
        // visible_count more entries.
        if (frame->meshes[i].visible == 1) view.items[view.count++] = entity;
    }
    // Swapped last because the attachment pass still needs the staged index. The next staging
    // looks up committed meshes through it.
    std::swap(scene->mesh_index, scene->staged_mesh_index);
}

// Destroys only entities created by a staging; reused ones have null entries here and stay with
// their committed slots. Clearing each entry keeps a repeated call from destroying an entity
// twice.
void destroyStaged(PresentationScene* scene, renderer_context* context, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count && i < kSceneMeshCapacity; ++i) {
        destroyEntity(context, scene->staged_mesh_entities[i]);
        scene->staged_mesh_entities[i] = nullptr;
    }
}

}  // namespace drav_native
