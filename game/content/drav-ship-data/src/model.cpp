/*
 * Reads a ship manifest from parsed JSON into plain structs. Each record type has a schema that
 * pairs its JSON keys with its members, and read_record walks that table and hands each value to
 * the read_value overload for the member's type. Nested records, vectors and optionals go through
 * the same overloads until numbers, bools and strings are reached. A failure at any depth travels
 * up as false, and read_manifest turns it into a ReadFailure. Only shape and type are tested here,
 * not whether the values make sense together.
 */
#include "drav_ship_data/model.h"

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "drav_json/json.h"
#include "drav_json/record.h"

namespace drav_ship_data {

namespace model {

// The cockpit checks spell the same id as a literal, so a change here has to be made there too.
std::string root_node() {
    return "ship-root";
}

namespace {

using drav_json::Field;
using drav_json::Presence;
using drav_json::Value;

// One declared key of a record and the member it fills.
template <class T, class M>
struct Key {
    // The key's name and whether it must be present, in the form the RecordReader takes.
    Field field;
    // Names a slot in T rather than an address; read_record applies it to the object being filled.
    M T::*member;
};

// T and M are deduced from the member pointer, so the type to be read follows the struct and is
// not repeated in the schema.
template <class T, class M>
constexpr Key<T, M> required(std::string_view key, M T::*member) {
    return {{key, Presence::required}, member};
}

// Absent or null leaves the member at its default; in the array form a trailing run of these may
// be left off.
template <class T, class M>
constexpr Key<T, M> defaulted(std::string_view key, M T::*member) {
    return {{key, Presence::defaulted}, member};
}

template <class T, class... M>
struct Schema {
    std::array<Field, sizeof...(M)> fields;
    std::tuple<M T::*...> members;
};

// Each key must belong to the same T, so a member of another record slipped into a list does not
// compile. Both expansions keep the argument order, which keeps the two lists in step.
template <class T, class... M>
constexpr Schema<T, M...> schema_of(Key<T, M>... keys) {
    return {{keys.field...}, {keys.member...}};
}

// The record types, each with its keys in declared order (the order of the array form).
template <class T>
struct Tag {};

// The tag selects the overload by type alone, so no vector object is needed to ask for its schema.
// In array form, [1, 2, 3] sets x to 1, y to 2 and z to 3.
constexpr auto schema(Tag<ShipVector3>) {
    using T = ShipVector3;
    return schema_of(required("x", &T::x), required("y", &T::y), required("z", &T::z));
}

constexpr auto schema(Tag<ShipFrame>) {
    using T = ShipFrame;
    // Each member is itself a ShipVector3 record, so each is read by recursion and may be an
    // object or an array.
    return schema_of(required("position", &T::position), required("forward", &T::forward),
                     required("up", &T::up));
}

constexpr auto schema(Tag<ShipBounds>) {
    using T = ShipBounds;
    // Reading does not compare the two corners, so a minimum above its maximum gets through this
    // step.
    return schema_of(required("minimum", &T::minimum), required("maximum", &T::maximum));
}

constexpr auto schema(Tag<ShipNode>) {
    using T = ShipNode;
    // The two defaulted keys stand before required ones, so the array form cannot leave them off.
    // There a null has to hold their place.
    return schema_of(required("id", &T::id), defaulted("cockpitOnly", &T::cockpitOnly),
                     defaulted("parentNodeID", &T::parentNodeID),
                     required("renderResourceID", &T::renderResourceID),
                     required("localFrame", &T::localFrame),
                     required("mountedModuleIDs", &T::mountedModuleIDs));
}

constexpr auto schema(Tag<ShipJoint>) {
    using T = ShipJoint;
    // Keys are matched to members by name in an object but by position in an array, where swapping
    // two of these numbers would go unnoticed because their type is the same.
    return schema_of(
        required("id", &T::id), required("kind", &T::kind),
        required("parentNodeID", &T::parentNodeID), required("childNodeID", &T::childNodeID),
        required("axis", &T::axis), required("neutralRadians", &T::neutralRadians),
        required("minimumRadians", &T::minimumRadians),
        required("maximumRadians", &T::maximumRadians),
        required("maximumSpeedRadiansPerSecond", &T::maximumSpeedRadiansPerSecond),
        required("returnPolicy", &T::returnPolicy), required("controlChannel", &T::controlChannel),
        required("authority", &T::authority));
}

constexpr auto schema(Tag<ShipCockpitInstrument>) {
    using T = ShipCockpitInstrument;
    // Any number is accepted for the sizes here; cockpit_cell::validate applies the limits.
    return schema_of(required("id", &T::id), required("role", &T::role),
                     required("frame", &T::frame), required("widthMetres", &T::widthMetres),
                     required("heightMetres", &T::heightMetres));
}

constexpr auto schema(Tag<ShipCockpitCell>) {
    using T = ShipCockpitCell;
    // The node, anchor and shape are given by id and stay plain strings here.
    // cockpit_cell::validate looks them up and also demands the exact number of instruments, which
    // this step leaves open.
    return schema_of(required("interiorNodeID", &T::interiorNodeID),
                     required("instruments", &T::instruments),
                     required("eyeAnchorID", &T::eyeAnchorID),
                     required("collisionShapeID", &T::collisionShapeID),
                     required("headMotionBounds", &T::headMotionBounds));
}

constexpr auto schema(Tag<ShipAnchor>) {
    using T = ShipAnchor;
    // The last three keys are defaulted, so an array may stop after clearanceRadius. One with five
    // entries sets mountedModuleIDs and leaves socketID and nodeID at their defaults.
    return schema_of(required("id", &T::id), required("kind", &T::kind),
                     required("frame", &T::frame), required("clearanceRadius", &T::clearanceRadius),
                     defaulted("mountedModuleIDs", &T::mountedModuleIDs),
                     defaulted("socketID", &T::socketID), defaulted("nodeID", &T::nodeID));
}

constexpr auto schema(Tag<ShipEquipmentSocket>) {
    using T = ShipEquipmentSocket;
    // Both installed-module keys are defaulted and last, so a socket may omit them in either form.
    return schema_of(required("id", &T::id), required("symmetryGroup", &T::symmetryGroup),
                     required("equipmentClass", &T::equipmentClass), required("frame", &T::frame),
                     required("maximumModuleMass", &T::maximumModuleMass),
                     required("recoilAxis", &T::recoilAxis), required("powerBus", &T::powerBus),
                     required("coolantLoop", &T::coolantLoop),
                     defaulted("installedModule", &T::installedModule),
                     defaulted("installedModuleID", &T::installedModuleID));
}

constexpr auto schema(Tag<ShipActuator>) {
    using T = ShipActuator;
    // mountedModuleIDs and fxFrames may be missing; a missing one leaves the member as the struct
    // initialises it.
    return schema_of(
        required("id", &T::id), required("kind", &T::kind), required("frame", &T::frame),
        required("forceDirection", &T::forceDirection),
        required("maximumForceInSimulationUnits", &T::maximumForceInSimulationUnits),
        required("controlChannels", &T::controlChannels), required("fxProfile", &T::fxProfile),
        required("emissiveRegion", &T::emissiveRegion),
        defaulted("mountedModuleIDs", &T::mountedModuleIDs), defaulted("fxFrames", &T::fxFrames));
}

constexpr auto schema(Tag<ShipModule>) {
    using T = ShipModule;
    // Vertices and indices are each given as a start and a count, so a start of 100 with a count
    // of 50 covers 100 to 149.
    return schema_of(
        required("id", &T::id), required("kind", &T::kind), required("joinPolicy", &T::joinPolicy),
        required("materialZone", &T::materialZone),
        required("renderResourceID", &T::renderResourceID),
        required("firstVertex", &T::firstVertex), required("vertexCount", &T::vertexCount),
        required("firstIndex", &T::firstIndex), required("indexCount", &T::indexCount));
}

constexpr auto schema(Tag<ShipAssemblyInterface>) {
    using T = ShipAssemblyInterface;
    // removable has to be a JSON true or false; the bool overload refuses 0 and 1.
    return schema_of(required("id", &T::id), required("parentModuleID", &T::parentModuleID),
                     required("childModuleID", &T::childModuleID), required("kind", &T::kind),
                     required("loadPath", &T::loadPath), required("removable", &T::removable),
                     required("assemblyOrder", &T::assemblyOrder));
}

constexpr auto schema(Tag<ShipDestructionCollisionShape>) {
    using T = ShipDestructionCollisionShape;
    return schema_of(required("center", &T::center), required("halfExtents", &T::halfExtents));
}

constexpr auto schema(Tag<ShipDestructionFxAnchors>) {
    using T = ShipDestructionFxAnchors;
    return schema_of(required("seamFlash", &T::seamFlash), required("sparks", &T::sparks),
                     required("smoke", &T::smoke));
}

constexpr auto schema(Tag<ShipDestructionComponent>) {
    using T = ShipDestructionComponent;
    // All twenty keys are required, so none can be left out or null. A key added in the middle
    // would shift the meaning of every later position in the array form.
    return schema_of(
        required("id", &T::id), required("moduleID", &T::moduleID), required("nodeID", &T::nodeID),
        required("renderResourceID", &T::renderResourceID),
        required("retainedCapModuleID", &T::retainedCapModuleID),
        required("componentMask", &T::componentMask), required("bounds", &T::bounds),
        required("localCenter", &T::localCenter), required("collisionShapes", &T::collisionShapes),
        required("massClass", &T::massClass), required("presentationMass", &T::presentationMass),
        required("separationDirection", &T::separationDirection),
        required("minimumLinearSpeed", &T::minimumLinearSpeed),
        required("maximumLinearSpeed", &T::maximumLinearSpeed),
        required("minimumAngularSpeed", &T::minimumAngularSpeed),
        required("maximumAngularSpeed", &T::maximumAngularSpeed),
        required("deterministicSeed", &T::deterministicSeed),
        required("qualityPriority", &T::qualityPriority),
        required("hideIntactComponent", &T::hideIntactComponent),
        required("fxAnchors", &T::fxAnchors));
}

constexpr auto schema(Tag<ShipDestructionProduct>) {
    using T = ShipDestructionProduct;
    // components is a vector of records, and one component that fails to read fails the whole
    // manifest.
    return schema_of(required("id", &T::id), required("lifetimeTicks", &T::lifetimeTicks),
                     required("maximumHeroBodies", &T::maximumHeroBodies),
                     required("components", &T::components));
}

constexpr auto schema(Tag<ShipTopology>) {
    using T = ShipTopology;
    return schema_of(required("boundaryEdgeCount", &T::boundaryEdgeCount),
                     required("nonManifoldEdgeCount", &T::nonManifoldEdgeCount),
                     required("degenerateTriangleCount", &T::degenerateTriangleCount),
                     required("needleTriangleCount", &T::needleTriangleCount),
                     required("bilateralSymmetryError", &T::bilateralSymmetryError),
                     required("connectedSurfaceCount", &T::connectedSurfaceCount),
                     required("productionHullReady", &T::productionHullReady));
}

constexpr auto schema(Tag<ShipFlight>) {
    using T = ShipFlight;
    return schema_of(required("massProxyMethod", &T::massProxyMethod),
                     required("estimatedCentreOfMass", &T::estimatedCentreOfMass),
                     required("mainThrustDirection", &T::mainThrustDirection),
                     required("mainThrustLineOffset", &T::mainThrustLineOffset),
                     required("opposingRCSPairCount", &T::opposingRCSPairCount),
                     required("notes", &T::notes));
}

constexpr auto schema(Tag<ShipPhysicalScale>) {
    using T = ShipPhysicalScale;
    // All lengths are read as given; metresPerModelUnit is not applied to them here.
    return schema_of(required("metresPerModelUnit", &T::metresPerModelUnit),
                     required("overallLengthMetres", &T::overallLengthMetres),
                     required("wingspanMetres", &T::wingspanMetres),
                     required("overallHeightMetres", &T::overallHeightMetres),
                     required("rocketCellCount", &T::rocketCellCount),
                     required("rocketCalibreMetres", &T::rocketCalibreMetres),
                     required("rocketRoundLengthMetres", &T::rocketRoundLengthMetres));
}

constexpr auto schema(Tag<ShipRenderResource>) {
    using T = ShipRenderResource;
    // The hash is taken as plain text, with no test here of its length or digits.
    return schema_of(required("id", &T::id), required("path", &T::path),
                     required("sha256", &T::sha256), required("primitiveCount", &T::primitiveCount),
                     required("vertexCount", &T::vertexCount),
                     required("indexCount", &T::indexCount), required("bounds", &T::bounds));
}

constexpr auto schema(Tag<ShipGameplayCollisionShape>) {
    using T = ShipGameplayCollisionShape;
    // The cockpit checks find a shape by its id, and the collision identity covers all four
    // members.
    return schema_of(required("id", &T::id), required("kind", &T::kind),
                     required("center", &T::center), required("halfExtents", &T::halfExtents));
}

constexpr auto schema(Tag<ShipGameplayShieldSurface>) {
    using T = ShipGameplayShieldSurface;
    // The struct's integer types set the accepted range of the last two keys, and also how many
    // bytes they add to the collision identity.
    return schema_of(required("id", &T::id), required("kind", &T::kind),
                     required("center", &T::center),
                     required("radiusMillimeters", &T::radiusMillimeters),
                     required("hullMarginPermille", &T::hullMarginPermille));
}

constexpr auto schema(Tag<ShipGameplayCollisionProduct>) {
    using T = ShipGameplayCollisionProduct;
    // productIdentity is stored as read. gameplay_collision_identity computes its value from the
    // other members, so the two can be compared afterwards.
    return schema_of(required("id", &T::id), required("method", &T::method),
                     required("productIdentity", &T::productIdentity),
                     required("equipmentPolicy", &T::equipmentPolicy),
                     required("maximumOutwardErrorMetres", &T::maximumOutwardErrorMetres),
                     required("shieldSurface", &T::shieldSurface), required("shapes", &T::shapes));
}

constexpr auto schema(Tag<ShipManifest>) {
    using T = ShipManifest;
    // read_manifest refuses the array form for this record, so the order of these keys sets no
    // positions. A manifest without cockpitCell or destruction still reads; cockpit_cell::validate
    // then reports the missing cell.
    return schema_of(
        required("schema", &T::schema), required("compiler", &T::compiler),
        required("artifactID", &T::artifactID), required("shipID", &T::shipID),
        required("blueprintSha256", &T::blueprintSha256),
        required("renderSha256", &T::renderSha256), required("primitiveCount", &T::primitiveCount),
        required("vertexCount", &T::vertexCount), required("indexCount", &T::indexCount),
        required("triangleCount", &T::triangleCount),
        required("materialProfile", &T::materialProfile), required("modules", &T::modules),
        required("assemblyInterfaces", &T::assemblyInterfaces),
        required("renderResources", &T::renderResources), required("nodes", &T::nodes),
        required("joints", &T::joints), required("bounds", &T::bounds),
        required("anchors", &T::anchors), required("topology", &T::topology),
        required("flight", &T::flight), required("physicalScale", &T::physicalScale),
        required("gameplayCollision", &T::gameplayCollision),
        defaulted("cockpitCell", &T::cockpitCell),
        required("equipmentSockets", &T::equipmentSockets), required("actuators", &T::actuators),
        defaulted("destruction", &T::destruction));
}

// Holds for a type as soon as it has a schema overload, so adding one is enough to make a new
// record readable.
template <class T>
concept Record = requires {
    schema(Tag<T>{});
};

// Declared ahead because records and their members call each other: read_value for a record needs
// read_record, which in turn calls read_value for each member.
template <Record T>
bool read_record(const Value& value, T& out, drav_json::ArrayForm array_form);

// The member's type picks among the integer overloads, so changing a type in the struct changes
// the conversion used without a change to the schema. Keep these plain overloads above the
// templates that call them, so that name lookup there finds them. When the conversion fails, out
// keeps its old value.
bool read_value(const Value& value, std::int32_t& out) {
    const auto v = value.to_i32();
    if (!v) return false;
    out = *v;
    return true;
}

bool read_value(const Value& value, std::uint16_t& out) {
    const auto v = value.to_u16();
    if (!v) return false;
    out = *v;
    return true;
}

bool read_value(const Value& value, std::uint32_t& out) {
    const auto v = value.to_u32();
    if (!v) return false;
    out = *v;
    return true;
}

bool read_value(const Value& value, std::uint64_t& out) {
    const auto v = value.to_u64();
    if (!v) return false;
    out = *v;
    return true;
}

bool read_value(const Value& value, double& out) {
    const auto v = value.to_f64();
    if (!v) return false;
    out = *v;
    return true;
}

// The kind is tested before the value is taken, so a number or a string never stands in for a
// bool.
bool read_value(const Value& value, bool& out) {
    if (!value.is_bool()) return false;
    out = value.as_bool();
    return true;
}

// Copies the characters, so the manifest owns its text and does not need the parsed document to
// outlive it.
bool read_value(const Value& value, std::string& out) {
    if (!value.is_string()) return false;
    out.assign(value.string());
    return true;
}

// Every nested record may be written as an object or as an array; only the top level is stricter.
template <Record T>
bool read_value(const Value& value, T& out) {
    return read_record(value, out, drav_json::ArrayForm::accept);
}

template <class T>
bool read_value(const Value& value, std::optional<T>& out) {
    // The value is created first and then filled in place. If filling fails, the optional is left
    // holding a partly read value, but false then makes read_manifest drop the whole manifest.
    // read_record skips absent values, so an optional without one stays empty.
    return read_value(value, out.emplace());
}

template <class T>
bool read_value(const Value& value, std::vector<T>& out) {
    if (!value.is_array()) return false;
    // The element count is known, so one allocation is enough and the elements do not move while
    // the vector grows.
    out.reserve(value.size());
    // Each element is appended first and then filled, and its type picks the overload. The loop
    // stops at the first bad element, which stays in the vector until the manifest is dropped. An
    // empty array gives an empty vector and succeeds.
    for (const Value element : value.elements())
        if (!read_value(element, out.emplace_back())) return false;
    return true;
}

template <Record T>
bool read_record(const Value& value, T& out, drav_json::ArrayForm array_form) {
    // Built at compile time, once for each T. It has to be constexpr because the index sequence
    // below takes its length from it, and being static it outlives the reader.
    static constexpr auto record = schema(Tag<T>{});
    // Unknown keys are refused, so a misspelt defaulted key causes a failure instead of quietly
    // leaving the default in place.
    drav_json::RecordReader reader(record.fields, drav_json::UnknownKeys::refuse, array_form);
    // Has to succeed before get is used, since it fills the slots that get looks up by field
    // index.
    if (!reader.read(value)) return false;
    // Expands to one step per key, run in declared order and stopped by the first false. For
    // ShipBounds, step 0 reads minimum and step 1 reads maximum. The index serves both the
    // reader's slot and the member tuple, which is why the schema's two lists must stay in step.
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        // An absent optional value keeps the member's default.
        return ((!reader.get(I) || read_value(*reader.get(I), out.*std::get<I>(record.members))) &&
                ...);
    }
    (std::make_index_sequence<record.fields.size()>{});
}

}  // namespace

// The top level has to be an object with named keys. On failure the partly filled manifest is
// dropped and the caller gets a ReadFailure that is given no detail of the key at fault.
std::expected<ShipManifest, ReadFailure> read_manifest(const drav_json::Value& root) {
    ShipManifest manifest;
    if (!read_record(root, manifest, drav_json::ArrayForm::refuse))
        return std::unexpected(ReadFailure{});
    // Success means that the required keys were present and each value had the right type. Rules
    // between values, such as those of the cockpit, still have to be checked by the caller.
    return manifest;
}

}  // namespace model

}  // namespace drav_ship_data
