/*
 * Turns interpolated ship frames and the prepared ship's manifest into a hull mesh, a cannon mesh
 * attached to it and a thruster emitter, and works out wreck opacity and damage values. Hull and
 * cannon ids both derive from the player value, which lets the cannon name the hull as its parent
 * without seeing the hull mesh. Manifest channel names, pilot input and velocity are all reduced
 * to one set of channel bits, so emitter frames and live control state can be compared. The
 * intact-node mask works on a mesh that is already built and only takes parts away from it.
 */
#include "drav_game_product/world_presentation/ship.h"

#include "drav_core/numeric.h"
#include "drav_core/utf8.h"
#include "drav_game_presentation/profiles.h"
#include "drav_game_product/world_presentation/effect_geometry.h"
#include "drav_runtime/rendered_debris.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_ship_data/resource_path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace drav_game_product::world_presentation {

namespace {

using drav_presentation::MeshInstance;
using drav_presentation::Quaternion;

// The trailing slash matters, because ship_asset joins folder and path with no separator of its
// own.
constexpr std::string_view kShipFolder = "models/ship/vu-r2-zozerarari/";

// Returns the first match as a pointer into the manifest, so it must not outlive the manifest.
// Null means the id is absent, which the callers turn into an error.
const drav_ship_data::ShipNode* find_node(const drav_ship_data::ShipManifest& manifest,
                                          std::string_view id) noexcept {
    for (const auto& node : manifest.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

const drav_ship_data::ShipRenderResource* find_resource(
    const drav_ship_data::ShipManifest& manifest, std::string_view id) noexcept {
    for (const auto& resource : manifest.renderResources)
        if (resource.id == id) return &resource;
    return nullptr;
}

const drav_ship_data::ShipAnchor* find_anchor(const drav_ship_data::ShipManifest& manifest,
                                              std::string_view id) noexcept {
    for (const auto& anchor : manifest.anchors)
        if (anchor.id == id) return &anchor;
    return nullptr;
}

bool ship_finite3(const std::array<float, 3>& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

namespace ship {

// An unknown name yields 0, which adds nothing when the caller ORs the bits of several channels
// together. Matching is exact, including case and hyphens.
std::uint32_t channel_bit(std::string_view name) noexcept {
    struct Row {
        std::string_view name;
        std::uint32_t bit;
    };
    static constexpr std::array<Row, 10> kRows{{{"forward", kForward},
                                                {"boost-forward", kBoostForward},
                                                {"strafe-left", kStrafeLeft},
                                                {"strafe-right", kStrafeRight},
                                                {"lift-up", kLiftUp},
                                                {"lift-down", kLiftDown},
                                                {"yaw-left", kYawLeft},
                                                {"yaw-right", kYawRight},
                                                {"reverse", kReverse},
                                                {"hover", kHover}}};
    for (const auto& row : kRows)
        if (row.name == name) return row.bit;
    return 0;
}

// Rotates the velocity into the ship's own axes first, so the bits describe motion relative to the
// nose and not the world. A local velocity of (0.2, -3, 140) gives hover, forward, boost-forward
// and lift-down; the 0.2 falls inside the 0.5 dead band. Yaw bits are never set here, since a
// linear velocity says nothing about turning.
std::uint32_t velocity_channel_bits(const std::array<float, 4>& orientation,
                                    const std::array<float, 3>& velocity) noexcept {
    const auto local = geometry::rotate_inverse(orientation, velocity);
    std::uint32_t bits = kHover;
    // The boost test comes first because such speeds would also pass the 0.5 test below. The
    // comparison is strict, so exactly 135 is plain forward.
    if (local[2] > 135.0f) {
        bits |= kForward | kBoostForward;
    } else if (local[2] > 0.5f) {
        bits |= kForward;
    } else if (local[2] < -0.5f) {
        bits |= kReverse;
    }
    if (local[0] > 0.5f) bits |= kStrafeRight;
    if (local[0] < -0.5f) bits |= kStrafeLeft;
    if (local[1] > 0.5f) bits |= kLiftUp;
    if (local[1] < -0.5f) bits |= kLiftDown;
    return bits;
}

// Only the sign of forward, strafe and yaw counts, not the size. Boost raises the forward bit by
// itself, so it shows even with forward at 0, and hover is set for every input.
std::uint32_t pilot_channel_bits(const PilotChannels& pilot) noexcept {
    std::uint32_t bits = kHover;
    if (pilot.vertical) bits |= kLiftUp;
    if (pilot.boost) bits |= kForward | kBoostForward;
    if (pilot.forward < 0) bits |= kReverse;
    if (pilot.forward > 0) bits |= kForward;
    if (pilot.strafe < 0) bits |= kStrafeLeft;
    if (pilot.strafe > 0) bits |= kStrafeRight;
    if (pilot.yaw < 0) bits |= kYawLeft;
    if (pilot.yaw > 0) bits |= kYawRight;
    return bits;
}

Built<drav_presentation::AssetLocator> ship_asset(std::string_view path) noexcept {
    // The length test must precede the copy below: it is what keeps the path inside the fixed
    // buffer, which a path of exactly the maximum length fills.
    if (path.size() > drav_ship_data::max_loadable_path_bytes || !drav_core::utf8::is_valid(path))
        return std::unexpected(publish_code::kBuilder);
    // Joined on the stack: the ships' parts are published every frame.
    std::array<char, kShipFolder.size() + drav_ship_data::max_loadable_path_bytes> text{};
    std::copy(kShipFolder.begin(), kShipFolder.end(), text.begin());
    std::copy(path.begin(), path.end(), text.begin() + kShipFolder.size());
    // The view carries the joined length, so the zero bytes left after a short path stay out of
    // the asset name.
    return asset(std::string_view(text.data(), kShipFolder.size() + path.size()));
}

// Derives the two lower detail names from a file name that ends in a dash and the first 16
// characters of its hash. With a hash starting 0123456789abcdef, "hull-0123456789abcdef.glb" gives
// "hull-lod1.glb" and "hull-lod2.glb". Any other naming returns nullopt, meaning no levels and not
// an error.
std::optional<std::array<drav_presentation::AssetLocator, 2>> ship_asset_levels(
    std::string_view path, std::string_view sha256) noexcept {
    constexpr std::size_t kDigits = 16;
    constexpr std::string_view kGlb = ".glb";
    // At least one character before the dash.
    if (sha256.size() < kDigits || path.size() <= 1 + kDigits + kGlb.size() ||
        !path.ends_with(kGlb))
        return std::nullopt;
    const std::string_view named = path.substr(0, path.size() - kGlb.size());
    // The length test above leaves at least 18 characters in named, so the dash index, size minus
    // 17, is at least 1 and the stem is never empty.
    if (!named.ends_with(sha256.substr(0, kDigits)) || named[named.size() - kDigits - 1] != '-')
        return std::nullopt;
    const std::string_view stem = named.substr(0, named.size() - kDigits - 1);
    auto reduced = ship_asset(std::string(stem) + "-lod1.glb");
    auto coarse = ship_asset(std::string(stem) + "-lod2.glb");
    if (!reduced || !coarse) return std::nullopt;
    return std::array<drav_presentation::AssetLocator, 2>{std::move(*reduced), std::move(*coarse)};
}

Built<Quaternion> ship_frame_rotation(const drav_ship_data::ShipFrame& frame) noexcept {
    const auto rotation =
        Quaternion::from_forward_up(vec3(ship_vector(frame.forward)), vec3(ship_vector(frame.up)));
    if (!rotation) return std::unexpected(publish_code::kBuilder);
    return *rotation;
}

MeshInstance ship_mesh(const drav_client_network::InterpolatedShipFrame& frame) {
    MeshInstance mesh(
        *drav_presentation::PresentationId::try_new(publish_id::kShip + frame.player.value),
        *drav_presentation::AssetLocator::try_new(kHullAsset));
    mesh.rotation = quat(frame.rotation);
    mesh.position = vec3(frame.position);
    mesh.velocity = vec3(frame.velocity);
    mesh.render_class = 5;
    // cannon_mesh uses this same test, so hull and cannon appear and vanish together. Change both
    // or neither.
    mesh.visible = frame.visible && !frame.status_flag_26 ? 1 : 0;
    return mesh;
}

// Follows the manifest from the cannon pitch joint to its child node and on to that node's render
// resource, which supplies the model. The pose comes separately from the frame's signed_angle. A
// break anywhere in that chain returns an error, so no half-filled mesh gets out.
Built<MeshInstance> cannon_mesh(const drav_client_network::InterpolatedShipFrame& frame,
                                const PublishCatalogue& catalogue, std::uint8_t team,
                                float opacity) {
    if (catalogue.ship == nullptr || catalogue.ship->manifest().shipID != kShipProduct)
        return std::unexpected(publish_code::kBuilder);
    const auto& prepared = *catalogue.ship;
    const auto joint = prepared.cannon_pitch_joint();
    if (!joint) return std::unexpected(publish_code::kBuilder);
    const auto* node = find_node(prepared.manifest(), joint->childNodeID);
    if (node == nullptr) return std::unexpected(publish_code::kBuilder);
    const auto* resource = find_resource(prepared.manifest(), node->renderResourceID);
    if (resource == nullptr) return std::unexpected(publish_code::kBuilder);
    const auto node_frame = prepared.cannon_pitch_node_frame(frame.signed_angle);
    if (!node_frame) return std::unexpected(publish_code::kBuilder);
    const auto node_rotation = ship_frame_rotation(*node_frame);
    if (!node_rotation) return std::unexpected(node_rotation.error());
    auto locator = ship_asset(resource->path);
    if (!locator) return std::unexpected(locator.error());
    auto identity = presentation_id(publish_id::kCannon + frame.player.value);
    // Must be the same sum that ship_mesh uses for its id, or the attachment would point at a mesh
    // that is not this player's hull.
    auto parent = presentation_id(publish_id::kShip + frame.player.value);
    if (!identity || !parent) return std::unexpected(publish_code::kBuilder);
    const auto node_position = ship_vector(node_frame->position);
    MeshInstance mesh(*identity, std::move(*locator));
    // Detail levels are optional: a resource whose name does not follow the hash pattern keeps
    // just its main model.
    if (auto levels = ship_asset_levels(resource->path, resource->sha256)) {
        mesh.resources.reduced_level = std::move((*levels)[0]);
        mesh.resources.coarse_level = std::move((*levels)[1]);
    }
    // The attachment holds the node pose relative to the hull, while rotation and position below
    // hold the same pose in world space. Both must come from the same node_rotation and
    // node_position to agree. For an unrotated ship at (10, 0, 0) and a node at (0, 1, 2), the
    // world position is (10, 1, 2).
    mesh.resources.attachment = drav_presentation::RenderAttachment{
        *node_rotation, *parent, 0, node_position[0], {node_position[1], node_position[2]}};
    mesh.rotation = Quaternion::compose(quat(frame.rotation), *node_rotation);
    const auto offset = geometry::rotate(frame.rotation, node_position);
    mesh.position = {frame.position[0] + offset[0], frame.position[1] + offset[1],
                     frame.position[2] + offset[2]};
    mesh.material.debug_color = team_tint(team);
    mesh.render_class = 5;
    mesh.velocity = vec3(frame.velocity);
    mesh.alpha = opacity;
    mesh.visible = frame.visible && !frame.status_flag_26 ? 1 : 0;
    return mesh;
}

// Builds one emitter for all of a player's thrusters, with a program frame for each nozzle. No
// ship pose, velocity or input is read, so the result depends only on the player and the
// catalogue; each frame carries the channel bits that tie it to control state.
Built<drav_presentation::ParticleEmitter> retained_ship_thruster_emitter(
    std::uint8_t player, const PublishCatalogue& catalogue) {
    if (catalogue.ship == nullptr || catalogue.ship->manifest().shipID != kShipProduct)
        return std::unexpected(publish_code::kBuilder);
    auto compute = asset("shaders/ship_thruster.comp.spv");
    auto vertex = asset("shaders/ship_thruster.vert.spv");
    auto fragment = asset("shaders/ship_thruster.frag.spv");
    auto texture = asset(kParticleTexture);
    auto identity = presentation_id(publish_id::kThruster + player);
    if (!compute || !vertex || !fragment || !texture || !identity)
        return std::unexpected(publish_code::kBuilder);
    drav_presentation::ParticleEmitterConfig config(std::move(*compute), std::move(*vertex),
                                                    std::move(*fragment));
    config.texture = std::move(*texture);
    config.style = {1, 1};
    config.particle_capacity = 192;
    config.spawn_count = 1;
    config.first_timing = 0.22f;
    drav_presentation::ParticleEmitter emitter(*identity, std::move(config));
    const auto& manifest = catalogue.ship->manifest();
    for (const auto& actuator : manifest.actuators) {
        std::uint32_t bits = 0;
        for (const auto& channel : actuator.controlChannels)
            bits |= channel_bit(channel);
        // Actuators with no recognised channel are skipped before the anchor lookup, so they need
        // no anchor. For the others a missing anchor fails the whole emitter.
        if (bits == 0) continue;
        const auto* anchor = find_anchor(manifest, actuator.id);
        if (anchor == nullptr) return std::unexpected(publish_code::kBuilder);
        const auto profile = drav_game_presentation::thruster::thruster_presentation_profile(
            actuator.id, actuator.kind, drav_core::numeric::f64_to_f32(anchor->clearanceRadius));
        if (!profile) return std::unexpected(publish_code::kBuilder);
        const float g = profile->plume_speed;
        const float h = profile->plume_size;
        const auto d = ship_vector(actuator.forceDirection);
        // The plume leaves opposite to the force: a force direction of (0, 0, 1) with a plume
        // speed of 4 gives (0, 0, -4).
        const std::array<float, 3> plume{-g * d[0], -g * d[1], -g * d[2]};
        if (!ship_finite3(plume) || !std::isfinite(h) || !(h > 0.0f))
            return std::unexpected(publish_code::kBuilder);
        // Every nozzle of one actuator shares plume, size, bits and style. Only the position is
        // taken from the frame, so its forward and up have no effect.
        const auto add = [&](const drav_ship_data::ShipFrame& frame) -> Published {
            const auto p = ship_vector(frame.position);
            if (!ship_finite3(p)) return std::unexpected(publish_code::kBuilder);
            const drav_presentation::ParticleProgramFrame program{
                {p[0], p[1], p[2], plume[0], plume[1], plume[2]}, h, bits, profile->style};
            if (!emitter.push_program_frame(program).is_accepted())
                return std::unexpected(publish_code::kBuilder);
            return {};
        };
        // The actuator's own frame is a fallback. Once fxFrames has entries, they replace it and
        // are not added to it.
        if (actuator.fxFrames.empty()) {
            if (auto added = add(actuator.frame); !added) return std::unexpected(added.error());
        }
        for (const auto& frame : actuator.fxFrames)
            if (auto added = add(frame); !added) return std::unexpected(added.error());
    }
    return emitter;
}

// Stays at 1 up to a cooling of 2.4, then falls in a straight line to 0.08 at 3.6 and holds there.
// Halfway, at 3.0, the result is 0.54. The clamp keeps values outside that span from overshooting
// either end.
float wreck_opacity(float cooling) noexcept {
    return 1.0f - 0.92f * std::clamp((cooling - 2.4f) / (3.6f - 2.4f), 0.0f, 1.0f);
}

drav_presentation::SurfaceTreatment damage_treatment(float seed, float glow,
                                                     std::uint64_t variant) noexcept {
    // The remainder is taken before the float conversion, so large variants lose no precision;
    // variant 6 becomes 2.
    return {{seed, 1.0f, 0.72f, 1.0f, glow}, static_cast<float>(variant % 4), 0.0f};
}

}  // namespace ship

namespace ship_destruction {

// Clears the mask bits of modules that now exist as debris bodies, so a part is not drawn both on
// the ship and as a loose piece. Returns the kept mask, which has all bits set when the manifest
// has no destruction data or no body matches. On error the mesh is left untouched.
Built<std::uint64_t> apply_intact_node_mask(
    MeshInstance& mesh, const PublishCatalogue& catalogue,
    std::span<const drav_runtime::RenderedShipDebrisState> bodies, std::uint8_t player,
    std::string_view node_id) noexcept {
    if (catalogue.ship == nullptr) return std::unexpected(publish_code::kBuilder);
    const auto& manifest = catalogue.ship->manifest();
    const auto* node = find_node(manifest, node_id);
    if (node == nullptr) return std::unexpected(publish_code::kNodeMask);
    const std::size_t n = node->mountedModuleIDs.size();
    // Each mounted module needs one bit of a 64-bit mask, which sets the upper limit; a node with
    // no modules has nothing to mask.
    if (n < 1 || n > 64) return std::unexpected(publish_code::kNodeMask);
    if (manifest.shipID != kShipProduct) return std::unexpected(publish_code::kBuilder);
    // Shifting a 64-bit value by 64 is undefined, so a full node gets its all-ones mask directly.
    // Three modules give binary 111.
    const std::uint64_t full = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    std::uint64_t removed = 0;
    if (manifest.destruction) {
        const auto& components = manifest.destruction->components;
        for (const auto& body : bodies) {
            if (body.generation != player || body.body == 0 || body.slot_value == 0) continue;
            // A piece index beyond the component list is ignored, so it removes nothing and does
            // not fail the call.
            if (body.piece >= components.size()) continue;
            const auto& component = components[body.piece];
            if (component.hideIntactComponent && component.nodeID == node_id)
                removed |= component.componentMask;
        }
    }
    const std::uint64_t kept = ~removed;
    mesh.resources.part_mask &= kept;
    // kept also has ones above the node's own bits, so it must be cut down with full before the
    // zero test. With three modules, removing 010 leaves 101 and the mesh stays visible, while
    // removing 111 leaves 0 and hides it. A mesh that was already hidden stays hidden.
    mesh.visible = mesh.visible != 0 && (kept & full) != 0 ? 1 : 0;
    return kept;
}

}  // namespace ship_destruction

}  // namespace drav_game_product::world_presentation
