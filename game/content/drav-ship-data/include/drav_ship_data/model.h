/*
 * Gives a parsed ship manifest the shape of plain value records: ShipManifest is the root and owns
 * all the others through its members. read_manifest fills one from the parsed root object or fails
 * as a whole, and admission then checks the result record by record. Records name each other by
 * string identifier, not by pointer, so links are resolved through lookups such as NodesById.
 * Those lookups borrow strings and records from the manifest, so its vectors must not change while
 * one is in use.
 */
#pragma once
// The ship manifest as typed records. Member names are the manifest's own keys, so a record reads
// like the document it came from. Coordinates are body-local metres: x starboard, y up, z forward.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace drav_json {
// A forward declaration is enough for the reference parameter of read_manifest and keeps the JSON
// headers out of every includer.
class Value;
}

namespace drav_ship_data {

// Serves positions, directions and half extents alike. The type promises neither finite values nor
// unit length; the checks in validation_support establish those.
struct ShipVector3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Only two axes are stored. A default frame is not admissible: its zero axes have length 0, and a
// direction must be within 0.015 of length 1.
struct ShipFrame {
    ShipVector3 position;
    ShipVector3 forward;
    ShipVector3 up;
};

// The default has minimum equal to maximum, which the bounds check refuses because it wants a
// strict gap on each axis.
struct ShipBounds {
    ShipVector3 minimum;
    ShipVector3 maximum;
};

struct ShipNode {
    std::string id;
    bool cockpitOnly = false;
    // Following these links must reach "ship-root" in no more steps than there are nodes, so a
    // loop such as a to b to a is refused instead of being followed forever.
    std::optional<std::string> parentNodeID;
    std::string renderResourceID;
    ShipFrame localFrame;
    std::vector<std::string> mountedModuleIDs;
};

struct ShipJoint {
    std::string id;
    std::string kind;
    std::string parentNodeID;
    std::string childNodeID;
    // weapon_rig::rotate uses the axis as stored, so any deviation from unit length carries into
    // the turned vectors.
    ShipVector3 axis;
    double neutralRadians = 0.0;
    // Together with maximumRadians this limits what clamp_pitch returns: with limits of -0.2 and
    // 0.5, a pitch of 0.8 becomes 0.5.
    double minimumRadians = 0.0;
    double maximumRadians = 0.0;
    double maximumSpeedRadiansPerSecond = 0.0;
    std::string returnPolicy;
    std::string controlChannel;
    std::string authority;
};

struct ShipCockpitInstrument {
    std::string id;
    std::string role;
    ShipFrame frame;
    double widthMetres = 0.0;
    double heightMetres = 0.0;
};

struct ShipCockpitCell {
    std::string interiorNodeID;
    std::vector<ShipCockpitInstrument> instruments;
    std::string eyeAnchorID;
    std::string collisionShapeID;
    ShipBounds headMotionBounds;
};

// The weapon rig picks anchors by kind and keeps their positions in the manifest's list, so
// reordering that list afterwards would make the rig point at the wrong anchors.
struct ShipAnchor {
    std::string id;
    std::string kind;
    ShipFrame frame;
    double clearanceRadius = 0.0;
    std::vector<std::string> mountedModuleIDs;
    std::optional<std::string> socketID;
    // Stays in place for an anchor that names no node, so it has to agree with model::root_node().
    std::string nodeID = "ship-root";
};

struct ShipEquipmentSocket {
    std::string id;
    std::string symmetryGroup;
    std::string equipmentClass;
    ShipFrame frame;
    double maximumModuleMass = 0.0;
    ShipVector3 recoilAxis;
    std::string powerBus;
    std::string coolantLoop;
    std::optional<std::string> installedModule;
    std::optional<std::string> installedModuleID;
};

struct ShipActuator {
    std::string id;
    std::string kind;
    ShipFrame frame;
    ShipVector3 forceDirection;
    double maximumForceInSimulationUnits = 0.0;
    std::vector<std::string> controlChannels;
    std::string fxProfile;
    std::string emissiveRegion;
    std::vector<std::string> mountedModuleIDs;
    std::vector<ShipFrame> fxFrames;
};

struct ShipModule {
    std::string id;
    std::string kind;
    std::string joinPolicy;
    std::string materialZone;
    std::string renderResourceID;
    // A first and count pair is the form exact_coverage takes. Sorted by first, (0, 300) and (300,
    // 120) tile a total of 420; a gap or an overlap fails.
    std::int32_t firstVertex = 0;
    std::int32_t vertexCount = 0;
    std::int32_t firstIndex = 0;
    std::int32_t indexCount = 0;
};

struct ShipAssemblyInterface {
    std::string id;
    std::string parentModuleID;
    std::string childModuleID;
    std::string kind;
    std::string loadPath;
    bool removable = false;
    std::int32_t assemblyOrder = 0;
};

// The box reaches halfExtents to either side of center: a center y of 1.0 with a half extent of
// 0.5 spans 0.5 to 1.5.
struct ShipDestructionCollisionShape {
    ShipVector3 center;
    ShipVector3 halfExtents;
};

struct ShipDestructionFxAnchors {
    ShipVector3 seamFlash;
    ShipVector3 sparks;
    ShipVector3 smoke;
};

struct ShipDestructionComponent {
    std::string id;
    std::string moduleID;
    std::string nodeID;
    std::string renderResourceID;
    std::string retainedCapModuleID;
    std::uint64_t componentMask = 0;
    ShipBounds bounds;
    ShipVector3 localCenter;
    std::vector<ShipDestructionCollisionShape> collisionShapes;
    std::string massClass;
    double presentationMass = 0.0;
    ShipVector3 separationDirection;
    double minimumLinearSpeed = 0.0;
    double maximumLinearSpeed = 0.0;
    double minimumAngularSpeed = 0.0;
    double maximumAngularSpeed = 0.0;
    std::uint32_t deterministicSeed = 0;
    std::int32_t qualityPriority = 0;
    bool hideIntactComponent = false;
    ShipDestructionFxAnchors fxAnchors;
};

struct ShipDestructionProduct {
    std::string id;
    std::int32_t lifetimeTicks = 0;
    std::int32_t maximumHeroBodies = 0;
    std::vector<ShipDestructionComponent> components;
};

struct ShipTopology {
    std::int32_t boundaryEdgeCount = 0;
    std::int32_t nonManifoldEdgeCount = 0;
    std::int32_t degenerateTriangleCount = 0;
    std::int32_t needleTriangleCount = 0;
    double bilateralSymmetryError = 0.0;
    std::int32_t connectedSurfaceCount = 0;
    // Starts false, so a record that was never filled in does not count as ready.
    bool productionHullReady = false;
};

struct ShipFlight {
    std::string massProxyMethod;
    ShipVector3 estimatedCentreOfMass;
    ShipVector3 mainThrustDirection;
    double mainThrustLineOffset = 0.0;
    std::int32_t opposingRCSPairCount = 0;
    std::vector<std::string> notes;
};

struct ShipPhysicalScale {
    double metresPerModelUnit = 0.0;
    double overallLengthMetres = 0.0;
    double wingspanMetres = 0.0;
    double overallHeightMetres = 0.0;
    std::int32_t rocketCellCount = 0;
    double rocketCalibreMetres = 0.0;
    double rocketRoundLengthMetres = 0.0;
};

struct ShipRenderResource {
    std::string id;
    std::string path;
    std::string sha256;
    std::int32_t primitiveCount = 0;
    std::int32_t vertexCount = 0;
    std::int32_t indexCount = 0;
    ShipBounds bounds;
};

struct ShipGameplayCollisionShape {
    std::string id;
    std::string kind;
    ShipVector3 center;
    ShipVector3 halfExtents;
};

struct ShipGameplayShieldSurface {
    std::string id;
    std::string kind;
    ShipVector3 center;
    // Whole millimetres, rounded up by required_shield_radius_millimeters: a farthest corner at
    // 7.5004 m with a margin of 1100 gives 8250.44, hence 8251.
    std::uint32_t radiusMillimeters = 0;
    // A factor in thousandths, where 1000 means no extra room. The default 0 yields no required
    // radius, since margins below 1000 have none.
    std::uint16_t hullMarginPermille = 0;
};

struct ShipGameplayCollisionProduct {
    std::string id;
    std::string method;
    // Derived from the product's other fields, so changing one of those makes the stored value
    // stale.
    std::string productIdentity;
    std::string equipmentPolicy;
    double maximumOutwardErrorMetres = 0.0;
    ShipGameplayShieldSurface shieldSurface;
    std::vector<ShipGameplayCollisionShape> shapes;
};

// Reading refuses unknown keys, so a new manifest key needs both a member here and support in
// read_manifest before a document may carry it.
struct ShipManifest {
    std::int32_t schema = 0;
    std::string compiler;
    // Hexadecimal form of the 12-byte artifact identity. The hash is taken with this value blank,
    // which lets the document carry its own identity.
    std::string artifactID;
    std::string shipID;
    std::string blueprintSha256;
    std::string renderSha256;
    std::int32_t primitiveCount = 0;
    std::int32_t vertexCount = 0;
    std::int32_t indexCount = 0;
    std::int32_t triangleCount = 0;
    std::string materialProfile;
    std::vector<ShipModule> modules;
    std::vector<ShipAssemblyInterface> assemblyInterfaces;
    std::vector<ShipRenderResource> renderResources;
    std::vector<ShipNode> nodes;
    std::vector<ShipJoint> joints;
    ShipBounds bounds;
    std::vector<ShipAnchor> anchors;
    ShipTopology topology;
    ShipFlight flight;
    ShipPhysicalScale physicalScale;
    ShipGameplayCollisionProduct gameplayCollision;
    std::optional<ShipCockpitCell> cockpitCell;
    std::vector<ShipEquipmentSocket> equipmentSockets;
    std::vector<ShipActuator> actuators;
    std::optional<ShipDestructionProduct> destruction;
};

namespace model {

// The identifier of every ship's root node, and the node of an anchor that names none.
std::string root_node();

// Why a document does not read as a manifest; admission reports every one of these alike.
struct ReadFailure {};

// Reads the root object of a parsed manifest. Unknown keys, missing required keys, wrong JSON
// types, numbers outside their field's range and arrays of the wrong length all fail.
std::expected<ShipManifest, ReadFailure> read_manifest(const drav_json::Value& root);

}  // namespace model

}  // namespace drav_ship_data
