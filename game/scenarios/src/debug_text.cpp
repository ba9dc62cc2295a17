/*
 * Turns gameplay, simulation and runtime values into one-line debug text through a family of
 * debug_text overloads. Scalars, strings and ids form the leaves; structs build on them with
 * DebugText, which collects name and value pairs, and the struct overloads call debug_text again
 * for each member, so nested records appear inside their parent's braces. Wrapped ids take the
 * form Name(value), and enum values without a known name fall back to the same form with their
 * number. Apart from DebugText, which gathers its text between calls, nothing here keeps state.
 */
#include "drav_scenarios/debug_text.h"

#include "drav_core/float_text.h"
#include "drav_gameplay/player_control.h"
#include "drav_gameplay/shared_enums.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_events.h"
#include "drav_simulation/float3.h"
#include "drav_simulation/hover_suspension.h"
#include "drav_simulation/plasma_projectile.h"
#include "drav_simulation/power_grid/types.h"
#include "drav_simulation/ship_flight.h"

#include <fmt/format.h>

namespace drav_game_product::acceptance {

// Starts with the bare type name; the opening brace waits for the first field.
DebugText::DebugText(std::string_view name) : text_(name) {}

// The first call opens the brace and later ones add a comma, so fields appear in call order. The
// value must already be rendered, since it is appended without quoting or escaping. Returning the
// object itself lets calls be chained.
DebugText& DebugText::field(std::string_view name, std::string_view value) {
    text_ += has_fields_ ? ", " : " { ";
    has_fields_ = true;
    text_ += name;
    text_ += ": ";
    text_ += value;
    return *this;
}

// Adds the closing brace to a copy, so the builder stays unchanged. A builder without fields gives
// just the name, with no empty braces.
std::string DebugText::finish() const {
    return has_fields_ ? text_ + " }" : text_;
}

// Wraps text that is already rendered, so a name of PlayerId and a value of 7 give PlayerId(7).
std::string debug_tuple(std::string_view name, std::string_view value) {
    std::string text(name);
    text += '(';
    text += value;
    text += ')';
    return text;
}

// Joins items that are already rendered: 1 and 2 give [1, 2], and an empty vector gives [].
// Strings must be passed through debug_text first if they are to be quoted.
std::string debug_list(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) text += ", ";
        text += items[i];
    }
    text += ']';
    return text;
}

std::string debug_text(bool value) {
    return value ? "true" : "false";
}
// The byte-sized overloads, this one and the signed one below, print a number and not a character,
// because fmt treats signed and unsigned char as integers; 65 gives 65, not A.
std::string debug_text(std::uint8_t value) {
    return fmt::format("{}", value);
}
std::string debug_text(std::uint16_t value) {
    return fmt::format("{}", value);
}
std::string debug_text(std::uint32_t value) {
    return fmt::format("{}", value);
}
std::string debug_text(std::uint64_t value) {
    return fmt::format("{}", value);
}
std::string debug_text(std::int8_t value) {
    return fmt::format("{}", value);
}
std::string debug_text(std::int16_t value) {
    return fmt::format("{}", value);
}
std::string debug_text(std::int32_t value) {
    return fmt::format("{}", value);
}
std::string debug_text(std::int64_t value) {
    return fmt::format("{}", value);
}
// Shortest digits for the float itself. Widening to double first would expose digits that the
// float never held, which is why float and double have separate overloads. Whole numbers use the
// PointZero form, unlike the anchor coordinates in the damage warning lines.
std::string debug_text(float value) {
    return std::string(
        drav_core::text::shortest_float(value, drav_core::text::WholeFloat::PointZero).view());
}
std::string debug_text(double value) {
    return std::string(
        drav_core::text::shortest_float(value, drav_core::text::WholeFloat::PointZero).view());
}

// Quotes the text and escapes quotes, backslashes and control characters, so the result stays on
// one line even when the input holds line breaks. An empty view gives two quotes.
std::string debug_text(std::string_view value) {
    std::string text = "\"";
    for (const char c : value) {
        // Plain char may be signed, and then bytes from 0x80 up would compare as below 0x20. The
        // unsigned copy lets UTF-8 bytes pass through unescaped.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                text += "\\\"";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            // A view can hold a zero byte in the middle; it is written as an escape and the loop
            // carries on past it.
            case '\0':
                text += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    text += fmt::format("\\u{{{:x}}}", byte);
                } else {
                    text += c;
                }
        }
    }
    text += '"';
    return text;
}
// Needed because a pointer converts to bool more readily than to string_view: without this
// overload a string literal would print as true. The pointer must not be null, and the text ends
// at its first zero byte.
std::string debug_text(const char* value) {
    return debug_text(std::string_view(value));
}
// Passes the full length on, so zero bytes inside the string are kept and escaped.
std::string debug_text(const std::string& value) {
    return debug_text(std::string_view(value));
}

// The type name stays in the text so that ids of different kinds with the same number can be told
// apart, such as PlayerId(7) and SocketIndex(7).
std::string debug_text(drav_gameplay::PlayerId value) {
    return debug_tuple("PlayerId", debug_text(value.value));
}
std::string debug_text(drav_gameplay::Team value) {
    return std::string(drav_gameplay::to_debug_string(value));
}
std::string debug_text(drav_gameplay::ShipFrameId value) {
    switch (value) {
        case drav_gameplay::ShipFrameId::ZozerarariV2:
            return "ZozerarariV2";
    }
    // Reached by a value that has no enumerator, for example one cast from a raw number; 9 gives
    // ShipFrameId(9) instead of an empty or misleading name.
    return debug_tuple("ShipFrameId", debug_text(static_cast<std::uint8_t>(value)));
}
std::string debug_text(drav_simulation::power_grid::ActorHandle value) {
    return debug_tuple("ActorHandle", debug_text(value.value));
}
std::string debug_text(drav_simulation::power_grid::SocketIndex value) {
    return debug_tuple("SocketIndex", debug_text(value.value));
}
std::string debug_text(drav_simulation::power_grid::DeployableId value) {
    return debug_tuple("DeployableId", debug_text(value.value));
}

// Components (0.5, -2.5, 1.25) give Float3 { x: 0.5, y: -2.5, z: 1.25 }. Larger records embed this
// text wherever they hold a vector.
std::string debug_text(const drav_simulation::Float3& value) {
    return DebugText("Float3")
        .field("x", debug_text(value.x))
        .field("y", debug_text(value.y))
        .field("z", debug_text(value.z))
        .finish();
}

// Permille and milli amounts are printed as stored, without scaling to whole units, so the reader
// has to take the unit from the field name.
std::string debug_text(const drav_simulation::PlasmaChargeShot& value) {
    return DebugText("PlasmaChargeShot")
        .field("charge_permille", debug_text(value.charge_permille))
        .field("energy_cost_milli", debug_text(value.energy_cost_milli))
        .field("damage_milli", debug_text(value.damage_milli))
        .field("structure_damage_multiplier", debug_text(value.structure_damage_multiplier))
        .finish();
}

// Yaw is labelled in degrees here, while the surface attitude and cannon pitch fields are labelled
// in radians; the numbers cannot be compared directly.
std::string debug_text(const drav_simulation::ShipFlightState& value) {
    return DebugText("ShipFlightState")
        .field("local_lateral_velocity", debug_text(value.local_lateral_velocity))
        .field("local_forward_velocity", debug_text(value.local_forward_velocity))
        .field("yaw_degrees", debug_text(value.yaw_degrees))
        .field("yaw_velocity_degrees_per_second", debug_text(value.yaw_velocity_degrees_per_second))
        .field("boost_elapsed_seconds", debug_text(value.boost_elapsed_seconds))
        .field("post_boost_velocity", debug_text(value.post_boost_velocity))
        .field("boost_active", debug_text(value.boost_active))
        .field("boost_input_armed", debug_text(value.boost_input_armed))
        .finish();
}

// Support and airborne values are printed whether or not surface_airborne is set, so check that
// flag before reading the airborne ones.
std::string debug_text(const drav_simulation::HoverSuspensionState& value) {
    return DebugText("HoverSuspensionState")
        .field("manual_lift_offset", debug_text(value.manual_lift_offset))
        .field("glidable_support_step_count", debug_text(value.glidable_support_step_count))
        .field("last_glidable_support_rise", debug_text(value.last_glidable_support_rise))
        .field("surface_launch_count", debug_text(value.surface_launch_count))
        .field("surface_airborne", debug_text(value.surface_airborne))
        .field("retained_support_top", debug_text(value.retained_support_top))
        .field("surface_airborne_elapsed", debug_text(value.surface_airborne_elapsed))
        .field("surface_airborne_ceiling_y", debug_text(value.surface_airborne_ceiling_y))
        .field("accumulated_rising_support", debug_text(value.accumulated_rising_support))
        .field("support_rise_memory_remaining", debug_text(value.support_rise_memory_remaining))
        .finish();
}

// The names carry the unit: both angles and both rates are in radians, and nothing is converted
// for display.
std::string debug_text(const drav_simulation::SurfaceAttitudeState& value) {
    return DebugText("SurfaceAttitudeState")
        .field("pitch_radians", debug_text(value.pitch_radians))
        .field("roll_radians", debug_text(value.roll_radians))
        .field("pitch_velocity_radians_per_second",
               debug_text(value.pitch_velocity_radians_per_second))
        .field("roll_velocity_radians_per_second",
               debug_text(value.roll_velocity_radians_per_second))
        .field("influence_active", debug_text(value.influence_active))
        .finish();
}

// The layout of this text is decided by the host API's own debug_string. The overload lets a
// transform be rendered by the same call as the other snapshot members.
std::string debug_text(const drav_host_api::PhysicsTransform& value) {
    return drav_host_api::debug_string(value);
}
std::string debug_text(const drav_host_api::PhysicsBodyId& value) {
    return drav_host_api::debug_string(value);
}

// The switch has no default label, so a compiler that checks enum switches can point out a newly
// added enumerator. Until it gets a case, such a value prints as its number through the line after
// the switch.
std::string debug_text(drav_runtime::PlasmaProjectileSource value) {
    using drav_runtime::PlasmaProjectileSource;
    switch (value) {
        case PlasmaProjectileSource::ShipCannon:
            return "ShipCannon";
        case PlasmaProjectileSource::DeployableCannon:
            return "DeployableCannon";
        case PlasmaProjectileSource::Acceptance:
            return "Acceptance";
    }
    return debug_tuple("PlasmaProjectileSource", debug_text(static_cast<std::uint8_t>(value)));
}

std::string debug_text(drav_runtime::PlasmaImpactLayer value) {
    using drav_runtime::PlasmaImpactLayer;
    switch (value) {
        case PlasmaImpactLayer::Shield:
            return "Shield";
        case PlasmaImpactLayer::Hull:
            return "Hull";
        case PlasmaImpactLayer::Metal:
            return "Metal";
    }
    // Keeps the type name around the number, so an unknown layer cannot be mistaken for an unknown
    // source or weapon.
    return debug_tuple("PlasmaImpactLayer", debug_text(static_cast<std::uint8_t>(value)));
}

// Gives the bare enumerator name without quotes, which sets it apart from string values in the
// same record.
std::string debug_text(drav_runtime::CombatEliminationRelation value) {
    using drav_runtime::CombatEliminationRelation;
    switch (value) {
        case CombatEliminationRelation::Unattributed:
            return "Unattributed";
        case CombatEliminationRelation::Enemy:
            return "Enemy";
        case CombatEliminationRelation::Team:
            return "Team";
        case CombatEliminationRelation::SelfInflicted:
            return "SelfInflicted";
    }
    return debug_tuple("CombatEliminationRelation", debug_text(static_cast<std::uint8_t>(value)));
}

// Each new weapon needs its own case here; without one, elimination records show only its number.
std::string debug_text(drav_runtime::CombatWeapon value) {
    using drav_runtime::CombatWeapon;
    switch (value) {
        case CombatWeapon::Plasma:
            return "Plasma";
        case CombatWeapon::KineticRocket:
            return "KineticRocket";
        case CombatWeapon::EmpRocket:
            return "EmpRocket";
        case CombatWeapon::ShieldBeam:
            return "ShieldBeam";
        case CombatWeapon::Ramming:
            return "Ramming";
        case CombatWeapon::Explosion:
            return "Explosion";
    }
    return debug_tuple("CombatWeapon", debug_text(static_cast<std::uint8_t>(value)));
}

// The three members are rendered separately and nested, so a launch event shows braces within
// braces. The directions are printed as stored and not normalised.
std::string debug_text(const drav_runtime::PlasmaMuzzleFrame& value) {
    return DebugText("PlasmaMuzzleFrame")
        .field("position", debug_text(value.position))
        .field("forward", debug_text(value.forward))
        .field("up", debug_text(value.up))
        .finish();
}

// Nests the shot and the muzzle frame as whole records. Energy before and after are both printed,
// so the amount actually spent can be compared with the energy_cost_milli inside the shot: 5000
// before and 4200 after means 800 was taken.
std::string debug_text(const drav_runtime::PlasmaLaunchEvent& value) {
    return DebugText("PlasmaLaunchEvent")
        .field("event_sequence", debug_text(value.event_sequence))
        .field("server_tick", debug_text(value.server_tick))
        .field("player_id", debug_text(value.player_id))
        .field("actor", debug_text(value.actor))
        .field("team", debug_text(value.team))
        .field("source", debug_text(value.source))
        .field("projectile_id", debug_text(value.projectile_id))
        .field("shot_sequence", debug_text(value.shot_sequence))
        .field("shot", debug_text(value.shot))
        .field("energy_before_milli", debug_text(value.energy_before_milli))
        .field("energy_after_milli", debug_text(value.energy_after_milli))
        .field("cannon_pitch_radians", debug_text(value.cannon_pitch_radians))
        .field("muzzle", debug_text(value.muzzle))
        .field("inherited_velocity", debug_text(value.inherited_velocity))
        .finish();
}

// Prints only the member that belongs to the current kind, and the kind's name stands in place of
// the type name. The other members are left out because they say nothing about this target.
std::string debug_text(const drav_runtime::PlasmaImpactTarget& value) {
    using Kind = drav_runtime::PlasmaImpactTarget::Kind;
    switch (value.kind) {
        case Kind::Player:
            return DebugText("Player").field("player", debug_text(value.player)).finish();
        // Towers and relay shields both identify themselves by socket, so only the leading name
        // separates the two.
        case Kind::StrategicTower:
            return DebugText("StrategicTower").field("socket", debug_text(value.socket)).finish();
        case Kind::RelayShield:
            return DebugText("RelayShield").field("socket", debug_text(value.socket)).finish();
        case Kind::Hangar:
            return DebugText("Hangar").field("team", debug_text(value.team)).finish();
        case Kind::Deployable:
            return DebugText("Deployable")
                .field("deployable", debug_text(value.deployable))
                .finish();
        // An arena hit has no further detail, so it is a bare name without braces.
        case Kind::Arena:
            return "Arena";
    }
    // An unknown kind prints its number under the struct's name, since no member can be chosen for
    // it.
    return debug_tuple("PlasmaImpactTarget", debug_text(static_cast<std::uint8_t>(value.kind)));
}

// Values stay in the scaled units named by the fields, so a speed of 1250 centimetres per second
// is shown as 1250 and not as 12.5 metres.
std::string debug_text(const drav_runtime::CombatDestructionImpact& value) {
    return DebugText("CombatDestructionImpact")
        .field("position_centimetres", debug_text(value.position_centimetres))
        .field("direction_milliper", debug_text(value.direction_milliper))
        .field("speed_centimetres_per_second", debug_text(value.speed_centimetres_per_second))
        .finish();
}

// Relation and weapon appear as names, while attacker and victim are rendered through their own
// overloads. This text is also what a ship impact embeds for its elimination.
std::string debug_text(const drav_runtime::CombatEliminationEvent& value) {
    return DebugText("CombatEliminationEvent")
        .field("event_sequence", debug_text(value.event_sequence))
        .field("server_tick", debug_text(value.server_tick))
        .field("destruction_seed", debug_text(value.destruction_seed))
        .field("destruction_impact", debug_text(value.destruction_impact))
        .field("relation", debug_text(value.relation))
        .field("weapon", debug_text(value.weapon))
        .field("attacker_player_id", debug_text(value.attacker_player_id))
        .field("victim_player_id", debug_text(value.victim_player_id))
        .finish();
}

// Shield and hull are each given before and after the hit, so the share each layer absorbed can be
// read by subtraction; nothing is computed here.
std::string debug_text(const drav_runtime::PlasmaShipImpact& value) {
    return DebugText("PlasmaShipImpact")
        .field("match_tick", debug_text(value.match_tick))
        .field("shield_before", debug_text(value.shield_before))
        .field("shield_after", debug_text(value.shield_after))
        .field("hull_before", debug_text(value.hull_before))
        .field("hull_after", debug_text(value.hull_after))
        .field("elimination", debug_text(value.elimination))
        .finish();
}

// The widest nesting among the plasma records: target, shot and ship impact are each rendered in
// full, and the ship impact can carry an elimination in turn.
std::string debug_text(const drav_runtime::PlasmaImpactEvent& value) {
    return DebugText("PlasmaImpactEvent")
        .field("event_sequence", debug_text(value.event_sequence))
        .field("projectile_id", debug_text(value.projectile_id))
        .field("owner_player_id", debug_text(value.owner_player_id))
        .field("source", debug_text(value.source))
        .field("target", debug_text(value.target))
        .field("layer", debug_text(value.layer))
        .field("position", debug_text(value.position))
        .field("shot", debug_text(value.shot))
        .field("ship_impact", debug_text(value.ship_impact))
        .finish();
}

// Covers one ship at one moment. Flight, hover and surface attitude come out as nested records,
// whereas body and transform use the host API's layout, so the punctuation inside those two may
// differ from the rest.
std::string debug_text(const drav_runtime::PhysicalPlayerShipSnapshot& value) {
    return DebugText("PhysicalPlayerShipSnapshot")
        .field("player_id", debug_text(value.player_id))
        .field("frame_id", debug_text(value.frame_id))
        .field("body", debug_text(value.body))
        .field("transform", debug_text(value.transform))
        .field("flight", debug_text(value.flight))
        .field("hover", debug_text(value.hover))
        .field("manual_lift_delivered", debug_text(value.manual_lift_delivered))
        .field("surface_attitude", debug_text(value.surface_attitude))
        .field("active", debug_text(value.active))
        .field("shield", debug_text(value.shield))
        .field("armor", debug_text(value.armor))
        .field("collision_impact_sequence", debug_text(value.collision_impact_sequence))
        .field("collision_impulse_velocity", debug_text(value.collision_impulse_velocity))
        .field("materialization_elapsed_ticks", debug_text(value.materialization_elapsed_ticks))
        .field("materialization_queued", debug_text(value.materialization_queued))
        .field("static_damage_cooldown_remaining",
               debug_text(value.static_damage_cooldown_remaining))
        .field("ram_damage_cooldowns", debug_text(value.ram_damage_cooldowns))
        .field("ramming_immunity_remaining", debug_text(value.ramming_immunity_remaining))
        .finish();
}

// Impacts, damage events and cues are counted separately, and the cooldown counts sit beside them,
// so a run with many impacts but little damage can be explained from this one line. The totals are
// printed as stored and are not checked against each other.
std::string debug_text(const drav_runtime::StaticWallImpactTelemetry& value) {
    return DebugText("StaticWallImpactTelemetry")
        .field("static_wall_impact_count", debug_text(value.static_wall_impact_count))
        .field("last_collision_index", debug_text(value.last_collision_index))
        .field("last_map_chunk_index", debug_text(value.last_map_chunk_index))
        .field("maximum_inward_speed", debug_text(value.maximum_inward_speed))
        .field("maximum_bounce_speed", debug_text(value.maximum_bounce_speed))
        .field("damage_event_count", debug_text(value.damage_event_count))
        .field("cooldown_suppressed_damage_count",
               debug_text(value.cooldown_suppressed_damage_count))
        .field("total_damage", debug_text(value.total_damage))
        .field("shield_damage", debug_text(value.shield_damage))
        .field("armor_damage", debug_text(value.armor_damage))
        .field("cue_event_count", debug_text(value.cue_event_count))
        .field("cue_cooldown_suppression_count", debug_text(value.cue_cooldown_suppression_count))
        .field("last_cue_position", debug_text(value.last_cue_position))
        .field("last_cue_inward_speed", debug_text(value.last_cue_inward_speed))
        .finish();
}

}  // namespace drav_game_product::acceptance
