// The publish pass: writes the match world into the frame being built, in a fixed order and under
// fixed identities, so that the renderer keeps every item alive from one frame to the next. It
// only reads the record; the first refused step ends it with that step's code.

#include "arena_data/tables.h"
#include "drav_client/client_application.h"
#include "drav_game_product/world_presentation/effect_geometry.h"
#include "drav_game_product/world_presentation/materialization.h"
#include "drav_game_product/world_presentation/projectile_render.h"
#include "drav_game_product/world_presentation/residency.h"
#include "drav_game_product/world_presentation/ship.h"
#include "drav_game_product/world_presentation/tower_collapse.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_game_settings/settings.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/prepared_ship.h"
#include "presentation_math.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace drav_game_product {

using namespace world_presentation;
using drav_client_network::InterpolatedShipFrame;
using drav_presentation::MeshInstance;
using drav_presentation::PresentationDraft;
using drav_presentation::Quaternion;

namespace world_presentation {

// Read anew for each pass that has a sampled world, so a changed setting takes effect with the
// next frame.
MaterializationSwitches read_materialization_switches() noexcept {
    using drav_game_settings::Setting;
    MaterializationSwitches switches;
    // reduced-flash 1, reduced-intensity 2; any other value leaves the flashes full.
    const auto mode = drav_game_settings::choice(Setting::hangar_materialization_accessibility);
    // The stored choice counts from zero while the switch keeps zero for full flashes, hence the
    // shift by one: choice 0 becomes 1 and choice 1 becomes 2. A failed or empty read leaves the
    // default.
    if (mode && *mode) switches.accessibility = static_cast<std::uint8_t>(**mode + 1);
    switches.capture = drav_game_settings::switch_on(Setting::hangar_materialization_capture);
    return switches;
}

}  // namespace world_presentation

namespace {

using Slots = std::array<std::optional<materialization::Slot>, materialization::kSlots>;

Published refused(std::uint16_t code) {
    return std::unexpected(code);
}

// Reduces the draft's answer to a bool, so that each caller can attach the code of its own step.
bool push(PresentationDraft& draft, const MeshInstance& mesh) {
    return draft.push_mesh(mesh).is_accepted();
}

// Both conditions matter: a ship can be visible in the frame and still be ruled out by the flag.
// Slots, thruster channels and the replay ghost all use this test.
bool live(const InterpolatedShipFrame& ship) noexcept {
    return ship.visible && !ship.status_flag_26;
}

using presentation_math::add;
using presentation_math::sub;

// Without a client there is no rig, and the callers then pass a null rig on to the muzzle
// computation.
std::optional<drav_client::client_application::CannonPresentationRig> rig_of(
    const PublishContext& context, float pitch) {
    if (context.client == nullptr) return std::nullopt;
    return context.client->cannon_presentation_rig(pitch);
}

// A pilot given in the context takes precedence over the client's live controls; with neither, the
// default channels are returned.
PilotChannels pilot_of(const PublishContext& context) {
    if (context.pilot) return *context.pilot;
    PilotChannels pilot;
    if (context.client == nullptr) return pilot;
    const auto& flight = context.client->pilot_controls().flight;
    pilot.forward = static_cast<std::int8_t>(flight.forward);
    pilot.strafe = static_cast<std::int8_t>(flight.strafe);
    pilot.yaw = static_cast<std::int8_t>(flight.yaw);
    pilot.vertical = flight.vertical_thrust;
    pilot.boost = flight.boost;
    return pilot;
}

// The first node with the id wins, and null means none. The pointer refers into the manifest, as
// does the one from resource_named.
const drav_ship_data::ShipNode* node_named(const drav_ship_data::ShipManifest& manifest,
                                           std::string_view id) {
    for (const auto& node : manifest.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

const drav_ship_data::ShipRenderResource* resource_named(
    const drav_ship_data::ShipManifest& manifest, std::string_view id) {
    for (const auto& resource : manifest.renderResources)
        if (resource.id == id) return &resource;
    return nullptr;
}

// The hangar of a team: team 1 "team-a", any other "team-b", swapped with the sides.
const arena_data::ArenaHangar* hangar_of(const arena_data::PreparedArenaData& arena,
                                         std::uint8_t team, bool swapped) {
    // The inequality acts as an exclusive or: team 1 gets team-a until the sides are swapped, then
    // team-b, while team 2 goes the other way.
    const bool first = (team == 1) != swapped;
    const std::string_view wanted = first ? "team-a" : "team-b";
    for (const auto& hangar : arena.hangars)
        if (hangar.id == wanted) return &hangar;
    return nullptr;
}

// Prefers the forward direction of the hangar's chase camera volume, then the terminal direction
// stored with the hangar, then +Z. The result is in degrees about Y: forward (0, 1) gives 0 and
// (1, 0) gives 90.
float facing_yaw(const arena_data::PreparedArenaData& arena,
                 const arena_data::ArenaHangar& hangar) {
    const std::string profile = hangar.id + "/hangar-chase";
    std::optional<std::int32_t> fx;
    std::optional<std::int32_t> fz;
    for (const auto& volume : arena.camera_volumes) {
        if (volume.profile != profile) continue;
        fx = volume.forward_x;
        fz = volume.forward_z;
        break;
    }
    // Each axis falls back separately, and the final defaults 0 and 1 form the +Z direction.
    const float x =
        static_cast<float>(fx.value_or(hangar.compiled_power_terminal_forward_x.value_or(0)));
    const float z =
        static_cast<float>(fz.value_or(hangar.compiled_power_terminal_forward_z.value_or(1)));
    if (x == 0.0f && z == 0.0f) return 0.0f;
    return std::atan2(x, z) * 57.29578f;
}

}  // namespace

// Everything one pass shares between its steps.
struct WorldPresentation::PublishPass {
    // The three references are borrowed, so a pass must not outlive the publish_world call that
    // creates it.
    const WorldPresentation& world;
    PresentationDraft& draft;
    const PublishContext& context;
    MaterializationSwitches switches;
    // Set together with the switches only when there is a sampled world; fill_slots and ship read
    // it after that.
    materialization::DeploymentClock clock;
    // Filled once by fill_slots, then read by ship for the reveal and by materialization_emitters,
    // so it must be complete before either runs.
    Slots slots{};

    // Returns 255 when there is no lobby or the player is not in it. That value gives no tint and
    // keeps the ship out of the materialization slots.
    std::uint8_t team_of(std::uint8_t player) const {
        if (!world.lobby) return 255;
        for (const auto& slot : world.lobby->slots())
            if (slot.player_id == player) return static_cast<std::uint8_t>(slot.team);
        return 255;
    }

    // The pointer refers into slots and is null for a ship that is not materializing.
    const materialization::Slot* slot_of(std::uint8_t player) const {
        for (const auto& slot : slots)
            if (slot && slot->player == player) return &*slot;
        return nullptr;
    }

    void fill_slots();
    Published ship(const InterpolatedShipFrame& frame);
    Published beam_and_glow(const InterpolatedShipFrame& frame, bool drawn_live);
    Published detached_components();
    Published materialization_emitters();
    Published cockpit_interior();
    Published replay_subject();
    Published tower_collapse();
};

// Assigns a slot to each live ship that stands near a staging pad of its hangar and whose effect
// has not finished. Without a lobby, a sampled world or an arena all slots stay empty and the
// ships are drawn whole.
void WorldPresentation::PublishPass::fill_slots() {
    if (!world.lobby || !world.sampled_world || context.arena == nullptr) return;
    const auto& arena = *context.arena;
    std::size_t filled = 0;
    for (const auto& ship : world.sampled_world->ships()) {
        if (filled == slots.size()) break;
        // The ship's index serves below as its own tick count when the deployment clock is not
        // running, so a ship without one is passed over.
        if (!live(ship) || !ship.index_present) continue;
        // Capture mode narrows the effect to the local player's ship.
        if (switches.capture && (!world.local_player || *world.local_player != ship.player.value))
            continue;
        const std::uint8_t team = team_of(ship.player.value);
        if (team == 0 || team == 255) continue;
        const auto* hangar = hangar_of(arena, team, world.lobby->sides_swapped());
        if (hangar == nullptr) continue;
        const arena_data::ArenaSpawnPad* pad = nullptr;
        float best = 0.0f;
        // Picks the nearest pad by squared horizontal distance; height is ignored and a tie keeps
        // the earlier pad. Pads without a materialization plan do not compete.
        for (const auto& candidate : hangar->staging_pads) {
            if (!candidate.materialization_plan_id || candidate.materialization_plan_id->empty())
                continue;
            const float dx = static_cast<float>(candidate.world_x) - ship.position[0];
            const float dz = static_cast<float>(candidate.world_z) - ship.position[2];
            const float d = dx * dx + dz * dz;
            if (pad == nullptr || d < best) {
                pad = &candidate;
                best = d;
            }
        }
        // 576 is 24 squared. Offsets of 10 and 20 give 500 and pass, while 20 and 15 give 625 and
        // fail.
        if (pad == nullptr || best > 576.0f) continue;
        // Capture freezes the effect at 1.65 seconds. Otherwise the time comes from the deployment
        // clock if it runs, or from the ship's own index limited to 300, which is five seconds.
        float elapsed = 0.0f;
        if (switches.capture) {
            elapsed = 1.65f;
        } else if (clock.running()) {
            elapsed = static_cast<float>(clock.ticks) / 60.0f;
        } else {
            elapsed = static_cast<float>(std::min<std::uint16_t>(ship.index, 300)) / 60.0f;
        }
        const auto phase = materialization::hangar_materialization_presentation(
            elapsed, switches.accessibility, true);
        // A finished effect takes no slot, which is how a ship returns to plain drawing.
        if (phase.complete != 0) continue;
        materialization::Slot slot;
        // Pads may lack a height; the ship's own height less 6 is used then.
        const float height =
            pad->world_y ? static_cast<float>(*pad->world_y) + 1.0f : ship.position[1] - 6.0f;
        slot.position = {static_cast<float>(pad->world_x), height,
                         static_cast<float>(pad->world_z)};
        slot.yaw_degrees = facing_yaw(arena, *hangar);
        slot.phase = phase;
        slot.player = ship.player.value;
        slot.accessibility = switches.accessibility;
        slot.team = team;
        // Slots fill without gaps in the order of the sampled ships, so emitter k belongs to the
        // kth materializing ship and not to a fixed player. When an earlier ship finishes, the
        // later ones move down.
        slots[filled++] = slot;
    }
}

// Publishes one ship as hull, cannon, thruster, beam and glow. A wreck takes precedence over a
// materialization slot: its stored ship replaces the sampled one for hull and cannon, while beam
// and glow keep using the sampled frame.
Published WorldPresentation::PublishPass::ship(const InterpolatedShipFrame& frame) {
    const std::uint8_t player = frame.player.value;
    const std::uint8_t team = team_of(player);
    const auto& catalogue = context.catalogue;
    const auto& lists = world.same_process;

    const CoolingWreckage* wreck = nullptr;
    // There is no early exit, so the last wreck recorded for the player is the one drawn.
    for (const auto& w : world.wrecks)
        if (w.ship.player.value == player) wreck = &w;
    InterpolatedShipFrame drawn = frame;
    float opacity = 1.0f;
    std::optional<drav_presentation::SurfaceReveal> reveal;
    if (wreck != nullptr) {
        drawn = wreck->ship;
        // When simulated bodies exist, the wreck follows the first usable one; here generation
        // holds the owner's player id. Without a match it stays at the pose stored with the wreck.
        if (lists.ship_present) {
            for (const auto& body : lists.ship_wrecks) {
                if (body.generation != player || body.body == 0 || body.slot_value == 0) continue;
                drawn.rotation = body.motion.rotation;
                drawn.position = body.motion.position;
                drawn.velocity = body.motion.linear_velocity;
                break;
            }
        }
        opacity = ship::wreck_opacity(wreck->cooling);
    } else if (const auto* slot = slot_of(player)) {
        // The reveal plane needs the ship's bounds, which come from the catalogue.
        if (catalogue.installed()) {
            const auto bounds =
                materialization::assembly::bounds(frame.signed_angle, *catalogue.ship);
            if (!bounds) return refused(bounds.error());
            const float m = bounds->minimum[1];
            const float big_m = bounds->maximum[1];
            // The sweep runs from 0.8 to 4.2 seconds, eased at both ends. At 2.5 seconds t is 0.5
            // and s is 0.75 - 0.25 = 0.5.
            const float t = std::clamp((slot->phase.elapsed - 0.8f) / 3.4f, 0.0f, 1.0f);
            const float s = 3.0f * t * t - 2.0f * t * t * t;
            const auto normal = geometry::rotate(frame.rotation, {0.0f, 1.0f, 0.0f});
            const float along = normal[0] * frame.position[0] + normal[1] * frame.position[1] +
                                normal[2] * frame.position[2];
            // The plane travels along the ship's up axis from 0.6 below the box to 0.6 above it.
            // With a box from -2 to 3 the offset goes from -2.6 to 3.6 and is 0.5 halfway. The
            // margin equals the 0.6 passed to the reveal, so the ends of the sweep lie clear of
            // the hull.
            const float distance = along + m - 0.6f + (big_m - m + 1.2f) * s;
            const float glow = 3.5f * slot->phase.flash;
            const float length = geometry::magnitude(normal);
            // The comparisons are negated so that NaN from a bad rotation or position is refused
            // as well.
            if (!(std::fabs(length - 1.0f) <= 0.001f) || !(std::fabs(distance) <= 1e6f) ||
                !(glow >= 0.0f && glow <= 8.0f)) {
                return refused(publish_code::kRevealPlane);
            }
            reveal =
                drav_presentation::SurfaceReveal::try_new({vec3(normal), distance}, 0.6f, glow);
            if (!reveal) return refused(publish_code::kRevealPlane);
        } else {
            // With no bounds to place a plane, the whole ship fades in by the progress of the
            // phase.
            opacity = slot->phase.progress;
        }
    }

    // Hull.
    MeshInstance hull = ship::ship_mesh(drawn);
    hull.material.debug_color = team_tint(team);
    hull.material.surface_reveal = reveal;
    hull.alpha = opacity;
    // The stored ship may be marked hidden, so a wreck is made visible explicitly.
    if (wreck != nullptr) {
        hull.visible = 1;
        hull.material.surface_treatment = ship::damage_treatment(player, 0.0f, player);
        if (catalogue.installed() && lists.ship_present) {
            // The root is the first node without a parent. Hull and cannon are masked from
            // different nodes, the root and the pitch joint's child, against the same debris list.
            const drav_ship_data::ShipNode* root = nullptr;
            for (const auto& node : catalogue.ship->manifest().nodes) {
                if (!node.parentNodeID) {
                    root = &node;
                    break;
                }
            }
            if (root == nullptr) return refused(publish_code::kNodeMask);
            const auto kept = ship_destruction::apply_intact_node_mask(
                hull, catalogue, lists.ship_debris, player, root->id);
            if (!kept) return refused(kept.error());
        }
    }
    // Until the deployment clock starts the hull is still pushed, only hidden, which keeps its
    // identity in the frame.
    if (!clock.started) hull.visible = 0;
    if (!push(draft, hull)) return refused(publish_code::kHullRefused);

    // Cannon and thruster need the catalogue, but beam and glow still go out in their hidden forms
    // to keep the set of items steady.
    if (!catalogue.installed()) return beam_and_glow(frame, false);

    // Cannon.
    auto cannon = ship::cannon_mesh(drawn, catalogue, team, opacity);
    if (!cannon) return refused(publish_code::kCannonBuild);
    // Uses the same plane as the hull, so that one edge sweeps across both meshes.
    cannon->material.surface_reveal = reveal;
    if (wreck != nullptr) {
        cannon->visible = 1;
        cannon->material.surface_treatment = ship::damage_treatment(player, 0.0f, player);
        if (lists.ship_present) {
            const auto joint = catalogue.ship->cannon_pitch_joint();
            if (!joint) return refused(publish_code::kNodeMask);
            const auto kept = ship_destruction::apply_intact_node_mask(
                *cannon, catalogue, lists.ship_debris, player, joint->childNodeID);
            if (!kept) return refused(kept.error());
        }
    }
    if (!clock.started) cannon->visible = 0;
    if (!push(draft, *cannon)) return refused(publish_code::kCannonRefused);

    // Thruster.
    auto thruster = ship::retained_ship_thruster_emitter(player, catalogue);
    if (!thruster) return refused(publish_code::kThrusterBuild);
    // The pose is copied from the finished hull, so on a wreck the emitter follows the simulated
    // body too.
    thruster->rotation = hull.rotation;
    thruster->position = hull.position;
    std::uint32_t bits = 0;
    // The local ship lights its thrusters from pilot input and other ships from their velocity,
    // since their input is not at hand. Wrecks, ships that are not live and ships before the start
    // get zero bits.
    if (wreck == nullptr && live(frame) && clock.started) {
        bits = world.local_player && *world.local_player == player
                   ? ship::pilot_channel_bits(pilot_of(context))
                   : ship::velocity_channel_bits(frame.rotation, frame.velocity);
    }
    thruster->word = bits;
    // Pushed even with zero bits, so an idle thruster keeps its emitter.
    if (!draft.push_particle_emitter(std::move(*thruster)).is_accepted())
        return refused(publish_code::kThrusterRefused);

    return beam_and_glow(frame, wreck == nullptr);
}

// Pushes one beam and one glow for each ship, live or hidden, so both identities are present
// whatever the ship is doing.
Published WorldPresentation::PublishPass::beam_and_glow(const InterpolatedShipFrame& frame,
                                                        bool drawn_live) {
    const std::uint8_t player = frame.player.value;
    const bool shown = drawn_live && clock.started;
    const auto rig = rig_of(context, frame.signed_angle);
    const auto pose =
        effect_geometry::muzzle_pose(frame.position, frame.rotation, rig ? &*rig : nullptr);
    // The live beam needs an installed ship in the catalogue and fails without one. That case does
    // not get here, because ship passes drawn_live as false then.
    if (shown && frame.status_flag_18) {
        auto beam = projectile_render::beam_mesh(frame, world.sampled_world_ptr(),
                                                 rig ? &*rig : nullptr, context.catalogue);
        if (!beam) return refused(publish_code::kBeamBuild);
        if (!push(draft, *beam)) return refused(publish_code::kBeamRefused);
    } else {
        auto placeholder = projectile_render::beam_placeholder(player);
        if (!placeholder) return refused(publish_code::kBeamBuild);
        if (!push(draft, *placeholder)) return refused(publish_code::kBeamRefused);
    }

    // A launch flash anchored to this ship takes the place of the charge glow at the muzzle, so
    // the two are not drawn together.
    bool flash_follows = false;
    for (const auto& effect : world.effects.effects()) {
        if (effect.kind == kLaunchFlashKind && effect.anchor.kind == EffectAnchorKind::Ship &&
            effect.anchor.anchor_ship == player) {
            flash_follows = true;
        }
    }
    auto glow = shown && !flash_follows && frame.charge_present != 0
                    ? projectile_render::charge_mesh(player, pose.origin, frame.charge,
                                                     frame.primary_charge_flag)
                    : projectile_render::retained_charge_mesh(player);
    if (!glow) return refused(publish_code::kGlowLocator);
    if (!push(draft, *glow)) return refused(publish_code::kGlowRefused);
    return {};
}

// Publishes the pieces broken off wrecked ships. It does nothing without simulated ship bodies,
// the known ship product or a destruction section in the manifest.
Published WorldPresentation::PublishPass::detached_components() {
    const auto& lists = world.same_process;
    if (!lists.ship_present || !context.catalogue.meshed()) return {};
    const auto& manifest = context.catalogue.ship->manifest();
    if (!manifest.destruction) return {};
    const auto& destruction = *manifest.destruction;
    for (const auto& body : lists.ship_debris) {
        // An unknown piece number is skipped, whereas the inconsistencies below end the pass with
        // an error.
        if (body.piece >= destruction.components.size()) continue;
        const auto& component = destruction.components[body.piece];
        const auto* node = node_named(manifest, component.nodeID);
        // The component and its node must name the same resource, or the piece would be drawn with
        // a model other than the one its mask was made for.
        if (node == nullptr || node->renderResourceID != component.renderResourceID)
            return refused(publish_code::kDetachedComponent);
        const auto* resource = resource_named(manifest, component.renderResourceID);
        if (resource == nullptr) return refused(publish_code::kDetachedComponent);
        const std::int64_t lifetime = destruction.lifetimeTicks;
        if (lifetime < 0 || lifetime > 65535 || body.slot_value > lifetime)
            return refused(publish_code::kDetachedComponent);
        // The body's slot_value counts down the remaining ticks, hence the check above that it
        // does not exceed the lifetime. With a lifetime of 300 and 120 left, the age is 180 / 60 =
        // 3 seconds.
        const float age = static_cast<float>(lifetime - body.slot_value) / 60.0f;
        auto locator = ship::ship_asset(resource->path);
        auto identity = presentation_id(publish_id::kDetachedComponent | body.body);
        if (!locator || !identity) return refused(publish_code::kDetachedComponent);
        // The body turns about the component's centre, but the mesh is placed by the model's
        // origin. Taking away the rotated centre below makes the piece spin about itself and not
        // about the ship's origin.
        const auto centre =
            geometry::rotate(body.motion.rotation, ship_vector(component.localCenter));
        MeshInstance mesh(*identity, std::move(*locator));
        mesh.resources.part_mask = component.componentMask;
        mesh.rotation = quat(body.motion.rotation);
        mesh.position = vec3(sub(body.motion.position, centre));
        // The treatment strength falls with the square of the remaining fade: at 1.8 seconds fade
        // is 0.5 and the strength 0.04; from 3.6 seconds on it is 0.
        const float fade = 1.0f - std::min(age / 3.6f, 1.0f);
        mesh.material.surface_treatment =
            ship::damage_treatment(static_cast<float>(body.body), 0.16f * fade * fade, body.body);
        mesh.material.debug_color = team_tint(team_of(body.generation));
        mesh.render_class = 5;
        mesh.velocity = vec3(body.motion.linear_velocity);
        mesh.alpha = ship::wreck_opacity(age);
        mesh.visible = 1;
        if (!push(draft, mesh)) return refused(publish_code::kDetachedComponent);
    }
    return {};
}

// Pushes an emitter for every slot, occupied or not; an empty one goes out with its default
// configuration.
Published WorldPresentation::PublishPass::materialization_emitters() {
    for (std::uint32_t k = 0; k < materialization::kSlots; ++k) {
        auto emitter = materialization::retained_emitter(k);
        if (!emitter) return refused(publish_code::kMaterializationBuild);
        if (const auto& slot = slots[k]) {
            const InterpolatedShipFrame* ship = world.sampled_ship_of(slot->player);
            // If the ship or the catalogue is missing, only the pad's position and yaw are
            // applied. The quaternion takes half the angle: 90 degrees gives w and y of about
            // 0.707.
            if (ship == nullptr || !context.catalogue.flag) {
                const float half = slot->yaw_degrees * 0.01745329f / 2.0f;
                emitter->position = vec3(slot->position);
                emitter->rotation = {std::cos(half), 0.0f, std::sin(half), 0.0f};
            } else {
                if (context.catalogue.ship == nullptr)
                    return refused(publish_code::kMaterializationBuild);
                const auto bounds =
                    materialization::assembly::bounds(ship->signed_angle, *context.catalogue.ship);
                if (!bounds) return refused(publish_code::kMaterializationBuild);
                // The emitter sits on the pad but turns with the ship, so the box must be shifted
                // by the ship's offset in the ship's own axes. For an unrotated ship 7 above the
                // pad, a box minimum of -2 in y becomes 5.
                const auto offset =
                    geometry::rotate_inverse(ship->rotation, sub(ship->position, slot->position));
                auto& config = emitter->config;
                config.second_timing = slot->phase.phase == 5 ? 0.0f : 0.012f;
                for (int axis = 0; axis < 3; ++axis) {
                    config.parameters[3 + axis] = bounds->minimum[axis] + offset[axis];
                    config.parameters[6 + axis] = bounds->maximum[axis] + offset[axis];
                }
                emitter->position = vec3(slot->position);
                emitter->rotation = quat(ship->rotation);
                emitter->first_state = slot->phase.elapsed;
                emitter->second_state = slot->phase.flash;
                // Packs two values into one number: team 2 adds 3 to the accessibility value, so
                // accessibility 2 gives 5 there and 2 for team 1.
                emitter->counters = {slot->accessibility + (slot->team == 2 ? 3 : 0),
                                     slot->phase.phase};
            }
        }
        if (!draft.push_particle_emitter(std::move(*emitter)).is_accepted())
            return refused(publish_code::kMaterializationRefused);
    }
    return {};
}

// Publishes the interior mesh for the cockpit subject. A missing subject, cockpit cell or sampled
// ship simply ends the step, while a manifest that names an absent node or resource is an error.
Published WorldPresentation::PublishPass::cockpit_interior() {
    const auto subject = world.cockpit_subject();
    if (!context.catalogue.installed() || !subject) return {};
    // An installed ship of another product is refused here, not skipped, once there is a subject.
    if (!context.catalogue.meshed()) return refused(publish_code::kBuilder);
    const auto& manifest = context.catalogue.ship->manifest();
    if (!manifest.cockpitCell || manifest.cockpitCell->interiorNodeID.empty()) return {};
    // The subject's player is tested before the narrowing cast; otherwise 256 would wrap round to
    // player 0.
    const auto* ship = subject->player <= 255
                           ? world.sampled_ship_of(static_cast<std::uint8_t>(subject->player))
                           : nullptr;
    if (ship == nullptr) return {};
    const auto* node = node_named(manifest, manifest.cockpitCell->interiorNodeID);
    if (node == nullptr) return refused(publish_code::kBuilder);
    const auto* resource = resource_named(manifest, node->renderResourceID);
    if (resource == nullptr) return refused(publish_code::kBuilder);
    const auto rotation = ship::ship_frame_rotation(node->localFrame);
    if (!rotation) return refused(rotation.error());
    auto locator = ship::ship_asset(resource->path);
    if (!locator) return refused(locator.error());
    const std::uint8_t player = ship->player.value;
    const auto local = ship_vector(node->localFrame.position);
    MeshInstance mesh(*presentation_id(publish_id::kCockpitInterior), std::move(*locator));
    // The attachment holds the pose relative to the ship's hull, and the two assignments below
    // hold the same pose in world space, so both must come from the same local frame.
    mesh.resources.attachment = drav_presentation::RenderAttachment{
        *rotation, *presentation_id(publish_id::kShip + player), 1, local[0], {local[1], local[2]}};
    mesh.rotation = Quaternion::compose(quat(ship->rotation), *rotation);
    mesh.position = vec3(add(ship->position, geometry::rotate(ship->rotation, local)));
    mesh.material.debug_color = team_tint(team_of(player));
    mesh.render_class = 5;
    // Pushed in both cases, so that entering the cockpit shows a mesh already in the frame.
    mesh.visible = subject->is_cockpit_player ? 1 : 0;
    if (!push(draft, mesh)) return refused(publish_code::kMeshRefused);
    return {};
}

// Draws the sampled replay subject as a translucent ghost, 3 percent larger than the ship, with
// its cannon and shot. It has its own identity bases, so it can share a frame with the live ship
// of the same player.
Published WorldPresentation::PublishPass::replay_subject() {
    if (!world.playback || !world.playback->subject_sample.occupied) return {};
    const auto& subject = world.playback->subject_sample;
    const std::uint8_t player = subject.ship.player.value;
    const std::uint8_t team = team_of(player);
    auto locator = asset(kHullAsset);
    if (!locator) return refused(publish_code::kFragments);
    MeshInstance hull(*presentation_id(publish_id::kGhostHull + player), std::move(*locator));
    hull.rotation = quat(subject.ship.rotation);
    hull.position = vec3(subject.ship.position);
    hull.scale = {1.03f, 1.03f, 1.03f};
    hull.material.debug_color = team_tint(team);
    hull.render_class = 5;
    hull.alpha = 0.68f;
    hull.visible = live(subject.ship) ? 1 : 0;
    if (!push(draft, hull)) return refused(publish_code::kFragmentEmitter);
    if (context.catalogue.installed()) {
        auto cannon = ship::cannon_mesh(subject.ship, context.catalogue, team, 0.68f);
        if (!cannon) return refused(publish_code::kGhostCannonBuild);
        auto ghost = presentation_id(publish_id::kGhostCannon + player);
        if (!ghost) return refused(publish_code::kGhostCannonBuild);
        // The cannon is built with the ordinary builder, so it must be renamed and attached to the
        // ghost hull before it is pushed.
        cannon->id = *ghost;
        // This relies on cannon_mesh having filled in the attachment; nothing here checks it.
        auto& attachment = *cannon->resources.attachment;
        attachment.parent = hull.id;
        attachment.angle *= 1.03f;
        attachment.extra = {attachment.extra[0] * 1.03f, attachment.extra[1] * 1.03f};
        // The cannon's distance from the ship's origin grows by the same factor as the hull, or it
        // would sink into the enlarged model: an offset of 2.0 becomes 2.06.
        const auto offset = sub({cannon->position.x, cannon->position.y, cannon->position.z},
                                subject.ship.position);
        cannon->position = vec3(
            add(subject.ship.position, {offset[0] * 1.03f, offset[1] * 1.03f, offset[2] * 1.03f}));
        cannon->scale = {1.03f, 1.03f, 1.03f};
        if (!push(draft, *cannon)) return refused(publish_code::kGhostCannonRefused);
    }
    // The marker repeats the colour and effect values of the last projectile kind in
    // projectile_render, so a change there has to be made here too.
    if (subject.shot_state == 1) {
        auto cube = asset(kCubeAsset);
        if (!cube) return refused(publish_code::kMarkerLocator);
        MeshInstance marker(*presentation_id(publish_id::kShotMarker), std::move(*cube));
        // Drawn by the weapon-effect pass alone, like every weapon cube.
        marker.resources.part_mask = 0;
        marker.position = vec3(subject.shot_position);
        marker.velocity = vec3(subject.shot_velocity);
        marker.material.debug_color = drav_presentation::DebugColor{0.025f, 0.48f, 1.0f, 1.0f};
        marker.material.effect =
            drav_presentation::MeshEffect{4, {0.025f, 0.48f, 1.0f, 14.0f, 3.2f, 18.0f}};
        marker.render_class = 8;
        if (!push(draft, marker)) return refused(publish_code::kMarkerRefused);
    }
    return {};
}

// Pushes four fragment emitters whatever happens, shaped by a burst where one matches, and then
// the fragments of each burst of this arena.
Published WorldPresentation::PublishPass::tower_collapse() {
    for (std::uint32_t k = 0; k < 4; ++k) {
        // Arenas are compared by address. A burst recorded for another arena object leaves its
        // emitter in the retained state, and its fragments are skipped below.
        const bool shaped = k < world.bursts.size() && context.arena != nullptr &&
                            world.bursts[k].arena == context.arena;
        auto emitter = shaped ? tower_collapse::shaped_secondary_fragment_emitter(
                                    k, world.bursts[k], *context.arena)
                              : tower_collapse::retained_secondary_fragment_emitter(k);
        if (!emitter) return refused(emitter.error());
        if (!draft.push_particle_emitter(std::move(*emitter)).is_accepted())
            return refused(publish_code::kFragmentEmitter);
    }
    if (context.arena == nullptr) return {};
    // The presence flag travels with the bodies, so the fragment code can tell an absent list from
    // an empty one.
    const tower_collapse::StrategicBodies strategic{world.same_process.strategic_bodies,
                                                    world.same_process.strategic_present};
    for (const auto& burst : world.bursts) {
        if (burst.arena != context.arena) continue;
        if (auto published =
                tower_collapse::publish_fragments(draft, burst, *context.arena, strategic);
            !published) {
            return published;
        }
    }
    return {};
}

// Returns null when there is no sampled world or the player is not in it. The pointer lasts as
// long as the sampled world is unchanged.
const InterpolatedShipFrame* WorldPresentation::sampled_ship_of(std::uint8_t player) const {
    if (!sampled_world) return nullptr;
    for (const auto& ship : sampled_world->ships())
        if (ship.player.value == player) return &ship;
    return nullptr;
}

// Publishes a player's ship as hidden items before any world has been sampled, with the beam and
// glow identities that the live pass uses later. Without a catalogue only the hull goes out.
Published WorldPresentation::publish_retained_slot(PresentationDraft& draft,
                                                   const PublishCatalogue& catalogue,
                                                   std::uint8_t player, std::uint8_t team) const {
    auto locator = asset(kHullAsset);
    if (!locator) return refused(publish_code::kRetainedHullLocator);
    MeshInstance hull(*presentation_id(publish_id::kShip + player), std::move(*locator));
    hull.material.debug_color = team_tint(team);
    hull.render_class = 5;
    hull.visible = 0;
    if (!push(draft, hull)) return refused(publish_code::kRetainedHullRefused);
    if (!catalogue.installed()) return {};

    const auto& manifest = catalogue.ship->manifest();
    const auto joint = catalogue.ship->cannon_pitch_joint();
    // A missing joint, node or resource falls through as null, so the single check below covers
    // the whole chain.
    const auto* node = joint ? node_named(manifest, joint->childNodeID) : nullptr;
    const auto* resource = node ? resource_named(manifest, node->renderResourceID) : nullptr;
    if (resource == nullptr || manifest.shipID != kShipProduct)
        return refused(publish_code::kRetainedCannonBuild);
    auto cannon_locator = ship::ship_asset(resource->path);
    if (!cannon_locator) return refused(publish_code::kRetainedCannonBuild);
    MeshInstance cannon(*presentation_id(publish_id::kCannon + player), std::move(*cannon_locator));
    // The attachment names the hidden hull as parent, so the hull has to be built first.
    cannon.resources.attachment =
        drav_presentation::RenderAttachment{Quaternion::identity(), hull.id, 0, 0.0f, {0.0f, 0.0f}};
    cannon.material.debug_color = team_tint(team);
    cannon.render_class = 5;
    cannon.visible = 0;
    if (!push(draft, cannon)) return refused(publish_code::kRetainedCannonRefused);

    auto beam = projectile_render::beam_placeholder(player);
    if (!beam) return refused(publish_code::kRetainedBeamLocator);
    if (!push(draft, *beam)) return refused(publish_code::kRetainedBeamRefused);
    auto glow = projectile_render::retained_charge_mesh(player);
    if (!glow) return refused(publish_code::kRetainedGlowBuild);
    if (!push(draft, *glow)) return refused(publish_code::kRetainedGlowRefused);
    auto thruster = ship::retained_ship_thruster_emitter(player, catalogue);
    if (!thruster) return refused(publish_code::kRetainedThrusterBuild);
    if (!draft.push_particle_emitter(std::move(*thruster)).is_accepted())
        return refused(publish_code::kRetainedThrusterRefused);
    return {};
}

// Runs the steps of one frame. Before the first sampled world the ships come from the lobby, or
// from the roster if there is no lobby; afterwards they come from the sampled ships. The later
// steps run in both cases.
Published WorldPresentation::publish_world(PresentationDraft& draft,
                                           const PublishContext& context) const {
    // Residency goes first, and a refusal there ends the pass before any ship is pushed.
    if (auto kept = residency::publish(draft, context.catalogue.ship, context.catalogue.flag);
        !kept)
        return kept;
    PublishPass pass{*this, draft, context, {}, {}, {}};
    if (!sampled_world) {
        if (lobby) {
            for (const auto& slot : lobby->slots()) {
                if (auto published = publish_retained_slot(draft, context.catalogue, slot.player_id,
                                                           static_cast<std::uint8_t>(slot.team));
                    !published) {
                    return published;
                }
            }
        } else {
            for (const auto& [player, team] : roster)
                if (auto published = publish_retained_slot(draft, context.catalogue, player, team);
                    !published) {
                    return published;
                }
        }
        // Idle emitters fill every slot here, because materialization_emitters runs only with a
        // sampled world.
        for (std::uint32_t k = 0; k < materialization::kSlots; ++k) {
            auto emitter = materialization::retained_emitter(k);
            if (!emitter) return refused(publish_code::kIdleMaterializationBuild);
            if (!draft.push_particle_emitter(std::move(*emitter)).is_accepted())
                return refused(publish_code::kIdleMaterializationRefused);
        }
    } else {
        // The order matters: fill_slots reads both the switches and the clock, and the ships read
        // the slots.
        pass.switches = read_materialization_switches();
        // Without a deployment camera the clock gets no countdown and returns its default value.
        pass.clock = materialization::deployment_clock(
            deployment_camera ? std::optional<float>(deployment_camera->remaining_ms)
                              : std::nullopt);
        pass.fill_slots();
        for (const auto& ship : sampled_world->ships())
            if (auto published = pass.ship(ship); !published) return published;
        if (auto published = pass.detached_components(); !published) return published;
        if (auto published = pass.materialization_emitters(); !published) return published;
    }
    if (auto published = pass.cockpit_interior(); !published) return published;
    if (auto published = pass.replay_subject(); !published) return published;
    for (const auto& p : projectiles) {
        const projectile_render::ProjectileCopy copy{p.index,  p.position, p.velocity,
                                                     p.radius, p.fade_in,  p.wire_kind};
        auto mesh = projectile_render::projectile_mesh(copy);
        if (!mesh) return refused(publish_code::kProjectileBuild);
        if (!push(draft, *mesh)) return refused(publish_code::kMeshRefused);
    }
    // Shows one rocket of each of the two rocket kinds, 0.7 to either side of the point: for x =
    // 10 they stand at 9.3 and 10.7. Their velocity is zero, so both face +Z.
    if (ordnance_preview) {
        const auto& at = *ordnance_preview;
        // The indices 30000 and 30001 fall in the same identity range as real projectiles, so a
        // live projectile must not use them in the same frame.
        for (const auto& copy : {projectile_render::ProjectileCopy{
                                     30000, {at[0] - 0.7f, at[1], at[2]}, {}, 1.0f, 1.0f, 1},
                                 projectile_render::ProjectileCopy{
                                     30001, {at[0] + 0.7f, at[1], at[2]}, {}, 1.0f, 1.0f, 2}}) {
            auto mesh = projectile_render::projectile_mesh(copy);
            if (!mesh) return refused(publish_code::kProjectileBuild);
            if (!push(draft, *mesh)) return refused(publish_code::kMeshRefused);
        }
    }
    for (const auto& effect : effects.effects()) {
        auto mesh = projectile_render::effect_mesh(effect);
        if (!mesh) return refused(publish_code::kEffectBuild);
        if (!push(draft, *mesh)) return refused(publish_code::kEffectRefused);
    }
    return pass.tower_collapse();
}

// Builds the context from the catalogue view and the stored client. The pilot is left empty, so
// the local thrusters follow the client's controls.
std::expected<void, std::uint16_t> WorldPresentation::publish(
    PresentationDraft& draft, const arena_presentation::ShipCatalogueView& catalogue,
    const arena_data::PreparedArenaData& arena) {
    const PublishContext context{
        {catalogue.admitted, catalogue.product_view}, publish_client, &arena, std::nullopt};
    return publish_world(draft, context);
}

// Runs the residency step alone, without ships, effects or any other part of the world.
std::expected<void, std::uint16_t> WorldPresentation::publish_residency_probe(
    PresentationDraft& draft, const drav_ship_data::PreparedShip* ship, bool catalogue_ready) {
    return residency::publish(draft, ship, catalogue_ready);
}

}  // namespace drav_game_product
