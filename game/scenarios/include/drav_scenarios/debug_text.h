#pragma once
// The structured debug text the acceptance scenarios' failure lines print: a record as its type
// name and its fields in braces ("MaximumTicks { stage: \"settle\", total_ticks: 1201 }"), a
// variant without data as its name, optional values as "Some(x)" or "None", lists in brackets,
// texts quoted with escapes, integers in decimal and floats in their shortest form with at least
// one fractional digit ("1.0", "0.1"). Identifier wrappers print as "PlayerId(3)", the way the
// host's physics values do.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_gameplay {
struct PlayerId;
enum class Team : std::uint8_t;
enum class ShipFrameId : std::uint8_t;
}  // namespace drav_gameplay
namespace drav_simulation {
struct Float3;
struct PlasmaChargeShot;
struct ShipFlightState;
struct HoverSuspensionState;
struct SurfaceAttitudeState;
}  // namespace drav_simulation
namespace drav_simulation::power_grid {
struct ActorHandle;
struct SocketIndex;
struct DeployableId;
}  // namespace drav_simulation::power_grid
namespace drav_host_api {
struct PhysicsTransform;
class PhysicsBodyId;
}  // namespace drav_host_api
namespace drav_runtime {
enum class PlasmaProjectileSource : std::uint8_t;
enum class PlasmaImpactLayer : std::uint8_t;
enum class CombatEliminationRelation : std::uint8_t;
enum class CombatWeapon : std::uint8_t;
struct PlasmaMuzzleFrame;
struct PlasmaLaunchEvent;
struct PlasmaImpactTarget;
struct PlasmaShipImpact;
struct PlasmaImpactEvent;
struct CombatDestructionImpact;
struct CombatEliminationEvent;
struct PhysicalPlayerShipSnapshot;
struct StaticWallImpactTelemetry;
}  // namespace drav_runtime

namespace drav_game_product::acceptance {

// One record, or one variant that carries data: `field` takes each field's name and its value
// already in debug text, in declaration order. Without fields the text is the name alone.
class DebugText {
  public:
    explicit DebugText(std::string_view name);
    DebugText& field(std::string_view name, std::string_view value);
    std::string finish() const;

  private:
    std::string text_;
    bool has_fields_ = false;
};

// "Name(value)": an identifier wrapper or another single-valued tuple.
std::string debug_tuple(std::string_view name, std::string_view value);

std::string debug_text(bool value);
std::string debug_text(std::uint8_t value);
std::string debug_text(std::uint16_t value);
std::string debug_text(std::uint32_t value);
std::string debug_text(std::uint64_t value);
std::string debug_text(std::int8_t value);
std::string debug_text(std::int16_t value);
std::string debug_text(std::int32_t value);
std::string debug_text(std::int64_t value);
std::string debug_text(float value);
std::string debug_text(double value);
// In double quotes; backslash, quote, tab, line feed, carriage return and NUL as "\\", "\"",
// "\t", "\n", "\r", "\0", every other control character as "\u{1b}".
std::string debug_text(std::string_view value);
std::string debug_text(const char* value);
std::string debug_text(const std::string& value);

std::string debug_text(drav_gameplay::PlayerId value);
std::string debug_text(drav_gameplay::Team value);
std::string debug_text(drav_gameplay::ShipFrameId value);
std::string debug_text(drav_simulation::power_grid::ActorHandle value);
std::string debug_text(drav_simulation::power_grid::SocketIndex value);
std::string debug_text(drav_simulation::power_grid::DeployableId value);
std::string debug_text(const drav_simulation::Float3& value);
std::string debug_text(const drav_simulation::PlasmaChargeShot& value);
std::string debug_text(const drav_simulation::ShipFlightState& value);
std::string debug_text(const drav_simulation::HoverSuspensionState& value);
std::string debug_text(const drav_simulation::SurfaceAttitudeState& value);
std::string debug_text(const drav_host_api::PhysicsTransform& value);
std::string debug_text(const drav_host_api::PhysicsBodyId& value);
std::string debug_text(drav_runtime::PlasmaProjectileSource value);
std::string debug_text(drav_runtime::PlasmaImpactLayer value);
std::string debug_text(drav_runtime::CombatEliminationRelation value);
std::string debug_text(drav_runtime::CombatWeapon value);
std::string debug_text(const drav_runtime::PlasmaMuzzleFrame& value);
std::string debug_text(const drav_runtime::PlasmaLaunchEvent& value);
std::string debug_text(const drav_runtime::PlasmaImpactTarget& value);
std::string debug_text(const drav_runtime::PlasmaShipImpact& value);
std::string debug_text(const drav_runtime::PlasmaImpactEvent& value);
std::string debug_text(const drav_runtime::CombatDestructionImpact& value);
std::string debug_text(const drav_runtime::CombatEliminationEvent& value);
std::string debug_text(const drav_runtime::PhysicalPlayerShipSnapshot& value);
std::string debug_text(const drav_runtime::StaticWallImpactTelemetry& value);

// "[a, b]" from item texts.
std::string debug_list(const std::vector<std::string>& items);

template <class T>
std::string debug_text(const std::optional<T>& value) {
    return value ? "Some(" + debug_text(*value) + ")" : std::string("None");
}

template <class T, std::size_t N>
std::string debug_text(const std::array<T, N>& values) {
    std::vector<std::string> items;
    items.reserve(N);
    for (const auto& value : values)
        items.push_back(debug_text(value));
    return debug_list(items);
}

template <class T>
std::string debug_text(const std::vector<T>& values) {
    std::vector<std::string> items;
    items.reserve(values.size());
    for (const auto& value : values)
        items.push_back(debug_text(value));
    return debug_list(items);
}

}  // namespace drav_game_product::acceptance
