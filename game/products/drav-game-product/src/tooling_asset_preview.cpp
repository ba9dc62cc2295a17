// The asset preview's publication: the camera of the chosen view (scaled around the model's
// framing bounds when it has them), the inspection lights, the shadow focus, the model's meshes,
// the cockpit panels and one plume emitter per FX frame of the lit actuators. Everything that can
// be refused is checked before the swap, so a refusal leaves the last complete frame in front.

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_game_presentation/arena_lighting.h"
#include "drav_game_product/tooling/asset_preview_frame.h"
#include "drav_game_product/tooling/game_tooling.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>

namespace drav_game_product::tooling {
namespace {

using drav_core::numeric::f64_to_f32;
using drav_presentation::Vec3;

constexpr std::uint32_t kRefused = kAssetPreviewFailed;
constexpr float kRadiansPerDegree = 0.017453292f;
// Pins the exact bits, so an edit to the digits that rounds to a different float fails to compile.
static_assert(drav_core::bit_cast<std::uint32_t>(kRadiansPerDegree) == 0x3C8E'FA35u);
// Plume ids count up from here, while mesh ids start at 1, which keeps the two ranges far apart.
constexpr std::uint64_t kFirstPlumeId = 0xD000'0000'0000'0001;
// Must stay the index of "boost-forward" in kControlWords, because both are compared with the same
// launch control value.
constexpr std::uint8_t kBoostForward = 2;
// Indexed by the launch control value. Entry 0 is a placeholder: active_actuators returns before
// the lookup when control is 0.
constexpr std::array<std::string_view, 7> kControlWords{
    "", "forward", "boost-forward", "reverse", "strafe-left", "strafe-right", "lift-up"};

// These values are matched against the number in the launch, so they cannot be renumbered freely.
// Cockpit must also agree with kCockpitView, which decides whether cockpit nodes and panels are
// published.
enum View : std::uint8_t {
    Beauty = 0,
    Top = 1,
    Side = 2,
    Front = 3,
    Rear = 4,
    RearHigh = 5,
    RearLow = 6,
    NearEndOn = 7,
    Engineering = 8,
    Cockpit = 9,
    BeautyOpposite = 10,
    SideOpposite = 11,
    ConceptPrimary = 12,
    ConceptOpposite = 13,
};

Vec3 preview_vec(const drav_ship_data::ShipVector3& v) noexcept {
    return {f64_to_f32(v.x), f64_to_f32(v.y), f64_to_f32(v.z)};
}

// Returns the first match, or null if there is none. The pointer refers into the manifest, so it
// is valid only as long as the manifest's anchors are.
const drav_ship_data::ShipAnchor* anchor(const drav_ship_data::ShipManifest& manifest,
                                         std::string_view id) noexcept {
    for (const auto& candidate : manifest.anchors) {
        if (candidate.id == id) return &candidate;
    }
    return nullptr;
}

std::optional<drav_presentation::AssetLocator> locator(std::string_view text) {
    auto made = drav_presentation::AssetLocator::try_new(text);
    if (!made) return std::nullopt;
    return std::move(*made);
}

// The camera of the launch's view before any framing; none for a cockpit without its eye.
std::optional<drav_presentation::Camera> view_camera(const AssetPreview& preview) {
    // Bounds the eye's distance for the views that use it, whatever the orbit asks for. The
    // concept and cockpit views ignore it.
    const float z = std::clamp(preview.orbit().distance, 8.0f, 160.0f);
    drav_presentation::Camera camera;
    camera.up = std::nullopt;
    camera.target = {0.0f, 0.0f, 0.0f};
    camera.vertical_fov_degrees = 50.0f;
    camera.near_clip = 0.1f;
    camera.far_clip = 1000.0f;
    camera.projection_offset = 0.0f;
    switch (preview.launch().view) {
        case Beauty:
        case BeautyOpposite: {
            // Spherical coordinates around the origin: pitch splits the distance into height and a
            // flat part, and yaw splits the flat part into x and z. With distance 20 and pitch 0,
            // yaw 0 puts the eye at (20, 0, 0) and yaw 90 at about (0, 0, 20). The opposite view
            // mirrors x only.
            const float yaw = preview.orbit().yaw_degrees * kRadiansPerDegree;
            const float pitch = preview.orbit().pitch_degrees * kRadiansPerDegree;
            const float flat = drav_core::math::f32_cos(pitch) * z;
            const float x = drav_core::math::f32_cos(yaw) * flat;
            camera.eye = {preview.launch().view == Beauty ? x : -x,
                          z * drav_core::math::f32_sin(pitch),
                          flat * drav_core::math::f32_sin(yaw)};
            break;
        }
        case Top:
        case Engineering:
            camera.eye = {0.0f, z, 0.0f};
            break;
        case Side:
            camera.eye = {-z, 0.0f, 0.0f};
            break;
        case SideOpposite:
            camera.eye = {z, 0.0f, 0.0f};
            break;
        case Front:
            camera.eye = {0.0f, 0.0f, z};
            break;
        case Rear:
            camera.eye = {0.0f, 0.0f, -z};
            break;
        case RearHigh:
            // The factors are the cosine and sine of 30 degrees, then the 45 degree diagonal. The
            // eye sits 30 degrees above the horizontal, towards -x and -z, and remains z away from
            // the origin.
            camera.eye = {(0.8660254f * z) * -0.70710677f, 0.5f * z,
                          (0.8660254f * z) * -0.70710677f};
            break;
        case RearLow:
            // The same construction with 16 degrees below the horizontal, on the +x side.
            camera.eye = {(0.9612617f * z) * 0.70710677f, -0.27563736f * z,
                          (0.9612617f * z) * -0.70710677f};
            break;
        case NearEndOn:
            // Narrows the distance further, to 16..24: an orbit distance of 8 gives an eye at z =
            // -16 and one of 100 gives z = -24. The target lies at z = -7, so the eye stays at
            // least 9 away from it.
            camera.eye = {0.0f, 0.0f, -std::min(std::max(z, 16.0f), 24.0f)};
            camera.target = {0.0f, 0.0f, -7.0f};
            break;
        case ConceptPrimary:
        case ConceptOpposite: {
            // A fixed pose with its own field of view. The sign mirrors both eye and target across
            // x = 0, so the two views are reflections of each other.
            const float side = preview.launch().view == ConceptPrimary ? -1.0f : 1.0f;
            camera.eye = {side * 16.810604f, 23.444897f, 28.64715f};
            camera.target = {side * 0.94413537f, 0.7639955f, -1.0865841f};
            camera.vertical_fov_degrees = 17.690584f;
            break;
        }
        case Cockpit: {
            if (!preview.ship || !preview.ship->manifest().cockpitCell) return std::nullopt;
            const auto& manifest = preview.ship->manifest();
            const auto* eye = anchor(manifest, manifest.cockpitCell->eyeAnchorID);
            if (eye == nullptr) return std::nullopt;
            const Vec3 position = preview_vec(eye->frame.position);
            const Vec3 forward = preview_vec(eye->frame.forward);
            camera.eye = position;
            // The target is a point one forward vector ahead of the eye, so only its direction
            // from the eye matters.
            camera.target = {position.x + forward.x, position.y + forward.y,
                             position.z + forward.z};
            camera.up = preview_vec(eye->frame.up);
            camera.vertical_fov_degrees = 72.0f;
            // Closer than the usual 0.1, so surfaces right in front of the eye are not clipped
            // away.
            camera.near_clip = 0.025f;
            break;
        }
        // An unknown view number yields no camera, and publish then refuses the launch.
        default:
            return std::nullopt;
    }
    return camera;
}

// Maps a point laid out for a model at the origin into the real model's space. With centre (2, 0,
// 0) and scale 3, the point (1, 0, 0) becomes (5, 0, 0).
Vec3 framed(const FramingBounds& bounds, Vec3 v) noexcept {
    return {bounds.centre[0] + v.x * bounds.scale, bounds.centre[1] + v.y * bounds.scale,
            bounds.centre[2] + v.z * bounds.scale};
}

// One plume emitter; none for a refused shader locator.
std::optional<drav_presentation::ParticleEmitter> plume(
    const drav_ship_data::ShipActuator& actuator, float radius, Vec3 position, std::uint64_t id,
    bool boost) {
    auto compute = locator("shaders/asset_preview_plume.comp.spv");
    auto vertex = locator("shaders/asset_preview_plume.vert.spv");
    auto fragment = locator("shaders/asset_preview_plume.frag.spv");
    auto identity = drav_presentation::PresentationId::try_new(id);
    if (!compute || !vertex || !fragment || !identity) return std::nullopt;
    const bool main_engine = actuator.kind == "main-engine";
    drav_presentation::ParticleEmitterConfig config(std::move(*compute), std::move(*vertex),
                                                    std::move(*fragment));
    config.style = {1, 1};
    config.particle_capacity = main_engine ? 28 : 18;
    config.spawn_count = 1;
    config.first_timing = main_engine ? 0.22f : 0.18f;
    config.second_timing = main_engine ? 0.012f : 0.016f;
    const float box = main_engine ? radius : 0.025f;
    const float speed = main_engine ? (actuator.id == "engine-center" ? 8.5f : 7.0f) : 4.5f;
    const float spread = main_engine ? 0.1f : 0.08f;
    const Vec3 d = preview_vec(actuator.forceDirection);
    // The particles stream against the actuator's force. For "engine-center" as a main engine with
    // force direction (0, 0, 1), the flow is (0, 0, -8.5), and the spread of 0.1 lets its z range
    // from -8.6 to -8.4.
    const Vec3 flow{-d.x * speed, -d.y * speed, -d.z * speed};
    // The list is positional: three zeros, the low and high corners of a cube reaching box to each
    // side, then the lowest and highest flow.
    config.parameters = {0.0f,
                         0.0f,
                         0.0f,
                         -box,
                         -box,
                         -box,
                         box,
                         box,
                         box,
                         flow.x - spread,
                         flow.y - spread,
                         flow.z - spread,
                         flow.x + spread,
                         flow.y + spread,
                         flow.z + spread};
    drav_presentation::ParticleEmitter emitter(*identity, std::move(config));
    emitter.position = position;
    emitter.word = boost ? 2 : 0;
    return emitter;
}

// The plume emitters of the lit actuators, before the frame is begun.
std::expected<std::vector<drav_presentation::ParticleEmitter>, std::uint32_t> plumes(
    const AssetPreview& preview, const std::vector<ActiveActuator>& active) {
    std::vector<drav_presentation::ParticleEmitter> out;
    // This return has to come before the ship is dereferenced, since a preview without a ship
    // arrives here with an empty list. A non-empty list implies a ship, because active_actuators
    // refuses a control without one.
    if (active.empty()) return out;
    const auto& manifest = preview.ship->manifest();
    const bool boost = preview.launch().control == kBoostForward;
    std::uint64_t n = 0;
    for (const auto& lit : active) {
        const auto found = std::find_if(manifest.actuators.begin(), manifest.actuators.end(),
                                        [&](const auto& a) { return a.id == lit.id; });
        if (found == manifest.actuators.end()) return std::unexpected(kRefused);
        // The anchor shares the actuator's id. An actuator without one is refused, as there would
        // be no clearance to size the plume from.
        const auto* at = anchor(manifest, found->id);
        if (at == nullptr) return std::unexpected(kRefused);
        const float clearance = f64_to_f32(at->clearanceRadius);
        // Rejects NaN and infinity as well as zero and negative values, which the limits below
        // would otherwise turn into a plausible radius.
        if (!std::isfinite(clearance) || !(clearance > 0.0f)) return std::unexpected(kRefused);
        // Limits the clearance to 0.5..1.5 before scaling: 2.0 counts as 1.5 and gives 0.096,
        // while 0.2 counts as 0.5 and gives 0.032.
        const float radius = std::min(std::max(clearance, 0.5f), 1.5f) * 0.064f;
        std::vector<Vec3> positions;
        for (const auto& frame : found->fxFrames)
            positions.push_back(preview_vec(frame.position));
        // An actuator without FX frames still gets one plume, at its own frame.
        if (positions.empty()) positions.push_back(preview_vec(found->frame.position));
        for (const Vec3 position : positions) {
            auto emitter = plume(*found, radius, position, kFirstPlumeId + n, boost);
            if (!emitter) return std::unexpected(kRefused);
            out.push_back(std::move(*emitter));
            // The counter runs on across actuators, so no two emitters in the frame share an id.
            ++n;
        }
    }
    return out;
}

}  // namespace

namespace asset_preview {

// Gives the whole model as one mesh with id 1. Team 1 is tinted red and team 2 green; other values
// keep the default material.
std::expected<drav_presentation::MeshInstance, std::uint32_t> preview_mesh(std::uint8_t team) {
    auto asset = locator("preview/asset.glb");
    if (!asset) return std::unexpected(kRefused);
    drav_presentation::MeshInstance mesh(drav_presentation::PresentationId::try_new(1).value(),
                                         std::move(*asset));
    if (team == 1)
        mesh.material.debug_color = drav_presentation::DebugColor{1.0f, 0.07f, 0.035f, 1.0f};
    if (team == 2)
        mesh.material.debug_color = drav_presentation::DebugColor{0.04f, 0.95f, 0.22f, 1.0f};
    return mesh;
}

// Pushes one mesh per visible manifest node and stops with false at the first refusal. Meshes
// already pushed stay in the draft, so the caller must then give up the draft, as publish does.
bool publish_ship_meshes(drav_presentation::PresentationDraft& draft,
                         const drav_ship_data::PreparedShip& ship,
                         const AssetPreviewLaunch& launch) {
    const auto& manifest = ship.manifest();
    const drav_ship_data::ShipJoint* cannon = nullptr;
    for (const auto& joint : manifest.joints) {
        if (joint.id == "cannon-pitch") {
            cannon = &joint;
            break;
        }
    }
    for (std::size_t k = 0; k < manifest.nodes.size(); ++k) {
        const auto& node = manifest.nodes[k];
        if (node.cockpitOnly && launch.view != kCockpitView) continue;
        const auto resource =
            std::find_if(manifest.renderResources.begin(), manifest.renderResources.end(),
                         [&](const auto& r) { return r.id == node.renderResourceID; });
        if (resource == manifest.renderResources.end()) return false;
        // A node without a parent shows the main preview asset; a child node loads its own
        // resource by path. The resource lookup above must succeed in both cases.
        auto asset = node.parentNodeID ? locator("preview/product/" + resource->path)
                                       : locator("preview/asset.glb");
        if (!asset) return false;
        drav_ship_data::ShipFrame frame = node.localFrame;
        // Only the child node of the "cannon-pitch" joint is re-posed, using the launch's pitch
        // converted to radians. A refused pitch fails the whole publication.
        if (cannon != nullptr && cannon->childNodeID == node.id) {
            const auto pitched =
                ship.cannon_pitch_node_frame(launch.cannon_pitch_degrees * kRadiansPerDegree);
            if (!pitched) return false;
            frame = *pitched;
        }
        const auto rotation = drav_presentation::Quaternion::from_forward_up(
            preview_vec(frame.forward), preview_vec(frame.up));
        if (!rotation) return false;
        // Made only for its team material; its id and asset are not used.
        auto mesh = preview_mesh(launch.team);
        if (!mesh) return false;
        // The id follows the node's place in the manifest, not the number of meshes pushed.
        // Skipped cockpit nodes leave gaps, and a node keeps its id from one view to another.
        drav_presentation::MeshInstance placed(
            drav_presentation::PresentationId::try_new(1 + k).value(), std::move(*asset));
        placed.material = mesh->material;
        placed.rotation = *rotation;
        placed.position = preview_vec(frame.position);
        if (!draft.push_mesh(placed).is_accepted()) return false;
    }
    return true;
}

}  // namespace asset_preview

// Control 0 succeeds with an empty list. Other values need a ship, a known control word and at
// least one actuator listening to it, so a control that would light nothing is refused and not
// shown as idle.
std::expected<std::vector<ActiveActuator>, std::uint32_t> AssetPreview::active_actuators() const {
    std::vector<ActiveActuator> active;
    if (launch_.control == 0) return active;
    if (!ship || launch_.control >= kControlWords.size()) return std::unexpected(kRefused);
    const std::string_view word = kControlWords[launch_.control];
    for (const auto& actuator : ship->manifest().actuators) {
        if (std::find(actuator.controlChannels.begin(), actuator.controlChannels.end(), word) !=
            actuator.controlChannels.end()) {
            active.push_back({actuator.id, static_cast<std::uint32_t>(actuator.fxFrames.size())});
        }
    }
    if (active.empty()) return std::unexpected(kRefused);
    return active;
}

// Camera, actuators and plumes are worked out before the draft is begun, and the store is
// published only after the last push. An early return in between therefore leaves the published
// frame and model_count as they were.
std::expected<void, std::uint32_t> AssetPreview::publish() {
    auto camera = view_camera(*this);
    if (!camera) return std::unexpected(kRefused);
    // Near and far planes scale together with eye and target, which keeps the clipping proportions
    // the same for a tiny or a huge model. With scale 0.1, the usual 0.1 and 1000 become 0.01 and
    // 100.
    if (bounds) {
        camera->eye = framed(*bounds, camera->eye);
        camera->target = framed(*bounds, camera->target);
        camera->near_clip = camera->near_clip * bounds->scale;
        camera->far_clip = 1000.0f * bounds->scale;
    }
    const auto active = active_actuators();
    if (!active) return std::unexpected(active.error());
    auto emitters = plumes(*this, *active);
    if (!emitters) return std::unexpected(emitters.error());

    auto draft = store_.begin(1, 1, 1.0f);
    if (!draft) return std::unexpected(kRefused);
    if (!camera->is_valid() ||
        draft->set_camera(*camera) != drav_presentation::CameraAnswer::Accepted) {
        return std::unexpected(kRefused);
    }
    for (auto light : drav_game_presentation::ship_inspection_lighting::ship_inspection_lights()) {
        // Only point lights are moved, and their range scales with them so that they reach equally
        // far relative to the model. Other kinds are pushed unchanged.
        if (bounds &&
            light.kind == static_cast<std::uint8_t>(drav_presentation::SceneLightKind::Point)) {
            light.position = framed(*bounds, light.position);
            light.range = light.range * bounds->scale;
        }
        if (!draft->push_light(light).is_accepted()) return std::unexpected(kRefused);
    }
    // Framing bounds take precedence over the ship's manifest bounds. With neither, the focus is
    // passed on empty; bounds that yield no focus are refused.
    std::optional<drav_presentation::DirectionalShadowFocus> focus;
    if (bounds) {
        focus = drav_presentation::DirectionalShadowFocus::from_bounds(
            {bounds->minimum[0], bounds->minimum[1], bounds->minimum[2]},
            {bounds->maximum[0], bounds->maximum[1], bounds->maximum[2]});
        if (!focus) return std::unexpected(kRefused);
    } else if (ship) {
        focus = drav_presentation::DirectionalShadowFocus::from_bounds(
            preview_vec(ship->manifest().bounds.minimum),
            preview_vec(ship->manifest().bounds.maximum));
        if (!focus) return std::unexpected(kRefused);
    }
    if (!draft->camera()) return std::unexpected(kRefused);
    draft->set_shadow_focus(focus);

    // From protocol 3 on, a ship is built node by node, and a missing ship is refused below.
    // Earlier protocols show the single preview mesh even when a ship is present.
    if (ship && launch_.protocol >= 3) {
        if (!asset_preview::publish_ship_meshes(*draft, *ship, launch_)) {
            return std::unexpected(kRefused);
        }
        if (launch_.view == asset_preview::kCockpitView &&
            !asset_preview::instruments::publish(*draft, *ship)) {
            return std::unexpected(kRefused);
        }
    } else {
        if (launch_.protocol >= 3) return std::unexpected(kRefused);
        auto mesh = asset_preview::preview_mesh(launch_.team);
        if (!mesh) return std::unexpected(mesh.error());
        if (!draft->push_mesh(*mesh).is_accepted()) return std::unexpected(kRefused);
    }
    // Moves each emitter out of the list, which must not be read again afterwards.
    for (auto& emitter : *emitters) {
        if (!draft->push_particle_emitter(std::move(emitter)).is_accepted()) {
            return std::unexpected(kRefused);
        }
    }
    // The count is taken while the draft is still being filled, but stored only after publication,
    // so model_count describes the frame in front.
    const auto meshes = draft->frame().meshes.size();
    store_.publish();
    model_count = static_cast<std::uint32_t>(meshes);
    return {};
}

}  // namespace drav_game_product::tooling
