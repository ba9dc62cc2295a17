/*
 * Holds the fixed catalogue behind the archive screens and the small lookups that read it. Each
 * subject record ties its display text to tables of camera focuses, optional states and model
 * placements, all built at compile time and never changed afterwards. A caller gets a record from
 * the full list or by its text id, then passes that same record on to learn its index, its place
 * within its category or the index of a named focus. Those later steps rely on the record's
 * address inside the catalogue, so a copied record will not do.
 */
#include "drav_game_product/frontend/archive.h"

#include <array>
#include <cassert>

namespace drav_game_product::frontend::archive {
namespace {

using enum ArchiveCategory;

// Support text for the relay tower record, the one subject that sets support_badge and
// support_lines. The lines read as a sequence: power runs outward from the root, screening runs
// back inward, and breaking the outer relay exposes the inner one. Keep that order when editing,
// because the third line only makes sense after the second.
constexpr std::string_view kRelayTowerSupport[] = {
    "HANGAR ROOT --POWER--> INNER RELAY --POWER--> FRONTIER RELAY",
    "FRONTIER RELAY --SCREENS--> INNER RELAY",
    "BREAK FRONTIER --EXPOSES--> INNER RELAY HULL",
};

// The values in these tables are positional, so a swapped pair of strings or floats still compiles
// and shows up only on screen. Here the leading number is non-zero exactly where the coordinates
// are zero: plasma-cannon, propulsion and ordnance use 1, 2 and 3, while overview and flight-core
// use 0 with explicit coordinates. The closing float is 1.0 for the whole craft and drops to
// between 0.48 and 0.58 for the details.
constexpr ArchiveFocus kVuR2ZozerarariFocuses[] = {
    {0,
     {0.0f, 0.2f, 0.0f},
     "overview",
     "Complete airframe",
     "The unified hull carries semantic material zones while replaceable equipment remains a "
     "bounded assembly attachment.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 0.55f, 0.8f},
     "flight-core",
     "Protected flight core",
     "The central hull volume concentrates control, power conversion and survivability between the "
     "wing roots.",
     0.0f,
     0.0f,
     0.58f},
    {1,
     {0.0f, 0.0f, 0.0f},
     "plasma-cannon",
     "Dorsal plasma cannon",
     "A serviceable pitch joint aligns the primary weapon without deforming the compiled hull.",
     0.0f,
     0.0f,
     0.48f},
    {2,
     {0.0f, 0.0f, 0.0f},
     "propulsion",
     "Three-throat propulsion",
     "Paired main drives flank a central boost throat so normal thrust and boost remain visually "
     "distinct.",
     0.0f,
     0.0f,
     0.55f},
    {3,
     {0.0f, 0.0f, 0.0f},
     "ordnance",
     "Guided-weapon cassette",
     "One enclosed dorsal magazine keeps three rounds near the centre of mass and feeds a single "
     "armoured launch outlet.",
     0.0f,
     0.0f,
     0.52f},
};
// Both points lie on the z axis, with the emitter further forward at 6.0 than the overview at
// 2.46. The overview is centred off the origin because the cannon's body is not symmetrical about
// it, so resetting that 2.46 to zero would shift the framing of the whole piece.
constexpr ArchiveFocus kPlasmaCannonLeftFocuses[] = {
    {0,
     {0.0f, 0.0f, 2.46f},
     "overview",
     "Complete cannon",
     "The replaceable cannon is shown at authored proportions, clear of the archive stage.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 0.0f, 6.0f},
     "emitter",
     "Plasma emitter",
     "The forward emitter defines the compiled muzzle axis used by the firing system.",
     0.0f,
     0.0f,
     0.58f},
};
// These entries look at the launcher in place on the ship, which is why they use the leading
// numbers 3 and 4 with zero coordinates instead of offsets of their own. The 3 is the same value
// the ship's ordnance focus uses, so renumbering there has to be carried over here. The overview
// and cells entries point at the same spot and differ only in the closing float, 0.9 against 0.58.
constexpr ArchiveFocus kThreeCellGuidedRocketLauncherFocuses[] = {
    {3,
     {0.0f, 0.0f, 0.0f},
     "overview",
     "Installed launcher",
     "The complete compiled Zozerarari provides truthful scale, access and load-path context for "
     "the centreline cassette.",
     0.0f,
     0.0f,
     0.9f},
    {3,
     {0.0f, 0.0f, 0.0f},
     "cells",
     "Shared launch outlet",
     "Three ordered rocket-cell frames share the same outlet; the firing system selects the next "
     "round without exposing three separate launch mouths.",
     0.0f,
     0.0f,
     0.58f},
    {4,
     {0.0f, 0.0f, 0.0f},
     "socket",
     "Dorsal hardpoint",
     "The replaceable cassette locks below this secondary socket and routes its structural load "
     "into the hull crossmember.",
     0.0f,
     0.0f,
     0.65f},
};
// Guidance and motor sit at equal distances either side of the origin, z 2.2 and -2.2, which makes
// positive z the nose end. The flight-presentation entry repeats the overview's position and
// framing exactly, so choosing it changes the text and not the view. Its separate id is what lets
// focus_index tell the two apart.
constexpr ArchiveFocus kGuidedRocketV1Focuses[] = {
    {0,
     {0.0f, 0.0f, 0.0f},
     "overview",
     "Complete round",
     "Guidance, warhead and motor remain one bounded flight article.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 0.0f, 2.2f},
     "guidance",
     "Guidance head",
     "The forward package owns target sensing and course correction.",
     0.0f,
     0.0f,
     0.62f},
    {0,
     {0.0f, 0.0f, -2.2f},
     "motor",
     "Motor and fins",
     "The aft motor supplies impulse while the fin set makes steering readable at combat distance.",
     0.0f,
     0.0f,
     0.62f},
    {0,
     {0.0f, 0.0f, 0.0f},
     "flight-presentation",
     "Orange kinetic signature",
     "In battle this exact article carries an 18-metre HDR orange tracer; at combat distance that "
     "presentation intentionally dominates the small body shown here.",
     0.0f,
     0.0f,
     1.0f},
};
// The mesh is placed at the origin with the same factor of 4 on each axis, which enlarges it
// without changing its proportions. Giving the three axes different values would distort the
// round's narrow body.
constexpr ArchiveModuleEntry kGuidedRocketV1Modules[] = {
    {"models/ordnance/guided-rocket-v1.glb", {0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f}},
};
// Apart from the overview, the entries climb through the assembly from the hatch at height 0 to
// the crown at 40, so the list reads from the deck upward. The hatch keeps the closing float at
// 1.0 although it is a detail, because both leaves have to stay in view when they part. Two of the
// states below refer to the hatch entry by its id, so renaming it here means renaming it there.
constexpr ArchiveFocus kRelayDeploymentSystemFocuses[] = {
    {0,
     {0.0f, 20.46f, 0.0f},
     "overview",
     "Complete system",
     "Every visible component is an immutable product in one bounded assembly record.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 0.0f, 0.0f},
     "hatch",
     "Two-leaf hatch",
     "Two leaves meet at one centre seam, then park inside the declared under-deck sweep.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 1.0f, 0.0f},
     "well",
     "Collar and sealed well",
     "The continuous collar carries deck loads around a real recessed liner and dark occlusion "
     "floor.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 10.0f, 0.0f},
     "lift",
     "Fixed-size lift",
     "The complete tower rides one cradle at constant scale; construction never stretches the "
     "shell.",
     0.0f,
     0.0f,
     0.62f},
    {0,
     {0.0f, 18.15f, 0.0f},
     "load-frame",
     "Tapered load frame",
     "Corner rails and open brace courses move tower loads around the ENERGY chamber.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 22.44f, 0.0f},
     "energy",
     "ENERGY chamber",
     "The protected luminous volume makes ownership and power state readable without becoming "
     "structural geometry.",
     0.0f,
     0.0f,
     0.48f},
    {0,
     {0.0f, 40.0f, 0.0f},
     "crown",
     "Crown and beacon",
     "The crown closes the load path and protects the small commissioning/status beacon above it.",
     0.0f,
     0.0f,
     0.52f},
};
// Six placements, matching the value 6 in the subject's parts field; adding or removing a row
// means changing both. The hatch leaf is one mesh used twice, at x -5 and x 5, and the -1 on the
// second row's x axis mirrors it so the two leaves face each other across the centre seam. A
// mirrored axis also reverses triangle winding, which matters to any drawing code that culls back
// faces.
constexpr ArchiveModuleEntry kRelayDeploymentSystemModules[] = {
    {"models/modules/relay-deployment-bay-well.glb", {0.0f, -2.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
    {"models/modules/relay-deployment-bay-collar.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
    {"models/modules/relay-deployment-hatch-leaf.glb", {-5.0f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f}},
    {"models/modules/relay-deployment-hatch-leaf.glb", {5.0f, 0.5f, 0.0f}, {-1.0f, 1.0f, 1.0f}},
    {"models/modules/relay-deployment-lift.glb", {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
    {"models/modules/relay-tower.glb", {0.0f, 4.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};
// The second string in each row must be the id of an entry in this subject's focus table, such as
// hatch or overview; focus_index returns no value for anything else. The float rises with the
// deployment, 0 when sealed, 200 with the hatch open and 1000 when the tower is up, so the rows
// are in order of progress. The integer stays at 2 throughout, the same value the exposed relay
// state uses below.
constexpr ArchiveState kRelayDeploymentSystemStates[] = {
    {"sealed", "hatch", 0.0f, 2, "Bay sealed",
     "Two centre-meeting leaves close flush over the dark maintenance well."},
    {"hatch-open", "hatch", 200.0f, 2, "Hatch open",
     "Both leaves retract below the collar before the lift is permitted to rise."},
    {"deployed", "overview", 1000.0f, 2, "Tower deployed",
     "The complete fixed-size assembly reaches its commissioned field position."},
};
// Load-frame, energy and crown repeat the heights and text used by the deployment system, since
// both subjects show the same tower model, so an edit to one table usually belongs in the other.
// The relay-shield entry is the exception to the usual closing float: at 1.18 it goes above the
// overview's 1.0, because the spherical field reaches beyond the tower and needs a wider view.
constexpr ArchiveFocus kRelayTowerFocuses[] = {
    {0,
     {0.0f, 39.6f, 0.0f},
     "overview",
     "Complete system",
     "Every visible component is an immutable product in one bounded assembly record.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 18.15f, 0.0f},
     "load-frame",
     "Tapered load frame",
     "Corner rails and open brace courses move tower loads around the ENERGY chamber.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 22.44f, 0.0f},
     "energy",
     "ENERGY chamber",
     "The protected luminous volume makes ownership and power state readable without becoming "
     "structural geometry.",
     0.0f,
     0.0f,
     0.48f},
    {0,
     {0.0f, 40.0f, 0.0f},
     "crown",
     "Crown and beacon",
     "The crown closes the load path and protects the small commissioning/status beacon above it.",
     0.0f,
     0.0f,
     0.52f},
    {0,
     {0.0f, 18.15f, 0.0f},
     "relay-shield",
     "Root-directed grid shield",
     "A powered friendly child farther from the Hangar Root screens this relay. The outer frontier "
     "stays exposed, so attackers can break the support chain.",
     0.0f,
     0.0f,
     1.18f},
};
// This is the same model file the deployment system loads, but here it stands at the origin, while
// there it is raised by 4 to sit on the lift.
constexpr ArchiveModuleEntry kRelayTowerModules[] = {
    {"models/modules/relay-tower.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};
// All three rows share the relay-shield focus and the figure 1000, which the deployment system
// pairs with its finished tower, so the view stays still while the state changes. What separates
// them is the integer: 0 for a full field, 1 for a depleted one and 2 for no field at all. The
// text depends on that number, so the two must move together.
constexpr ArchiveState kRelayTowerStates[] = {
    {"grid-shielded", "relay-shield", 1000.0f, 0, "Grid Shielded",
     "A powered friendly child farther from the Hangar Root supplies the fitted field at full "
     "demonstrated integrity."},
    {"shield-depleted", "relay-shield", 1000.0f, 1, "Shield Depleted",
     "Hostile fire has exhausted the field. The relay hull is exposed while the support chain "
     "remains eligible for reboot and recharge."},
    {"frontier-exposed", "relay-shield", 1000.0f, 2, "Frontier / Absent",
     "No farther powered friendly relay screens this node. Its hull is deliberately exposed as the "
     "attackable frontier."},
};
// The load-frame and energy heights keep the relay tower's proportions at a larger size: 24.75 to
// 18.15 and 30.6 to 22.44 are both a ratio of 90 to 66. The crown does not follow that ratio. It
// shares the height 52 with the overview, so those two views differ only in how tightly they frame
// the tower, 1.0 against 0.52.
constexpr ArchiveFocus kPowerCoreTowerFocuses[] = {
    {0,
     {0.0f, 52.0f, 0.0f},
     "overview",
     "Complete system",
     "Every visible component is an immutable product in one bounded assembly record.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 24.75f, 0.0f},
     "load-frame",
     "Tapered load frame",
     "Corner rails and open brace courses move tower loads around the ENERGY chamber.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 30.6f, 0.0f},
     "energy",
     "ENERGY chamber",
     "The protected luminous volume makes ownership and power state readable without becoming "
     "structural geometry.",
     0.0f,
     0.0f,
     0.48f},
    {0,
     {0.0f, 52.0f, 0.0f},
     "crown",
     "Crown and beacon",
     "The crown closes the load path and protects the small commissioning/status beacon above it.",
     0.0f,
     0.0f,
     0.52f},
};
// The core has a model file of its own rather than an enlarged relay, so its placement stays at a
// factor of 1 on each axis.
constexpr ArchiveModuleEntry kPowerCoreTowerModules[] = {
    {"models/modules/power-core-tower.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};
// This table has one entry, so overview is the only focus name focus_index can find for this
// subject. Keeping at least the overview matters for consistency: each subject in the catalogue
// has one, and it is at index 0.
constexpr ArchiveFocus kHangarPowerCoreFocuses[] = {
    {0,
     {0.0f, 18.0f, 0.0f},
     "overview",
     "Complete product",
     "The fielded product is shown at its authored proportions.",
     0.0f,
     0.0f,
     1.0f},
};
// The model's file name, the subject's id and its product_key all use the same stem here. Nothing
// in this code derives one from another, so a rename has to be made in each place.
constexpr ArchiveModuleEntry kHangarPowerCoreModules[] = {
    {"models/modules/hangar-power-core.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};
// The low centre height of 2.4 fits a conduit that lies close to the deck. Its length runs along
// x, which the placement below sets separately.
constexpr ArchiveFocus kPowerConduitFocuses[] = {
    {0,
     {0.0f, 2.4f, 0.0f},
     "overview",
     "Complete product",
     "The fielded product is shown at its authored proportions.",
     0.0f,
     0.0f,
     1.0f},
};
// The factor of 80 on x against 4 on y and z stretches the mesh twenty times further along its
// length than across it. The cross-section factor of 4 matches the junction's, so changing one
// without the other would make the two pieces differ in thickness.
constexpr ArchiveModuleEntry kPowerConduitModules[] = {
    {"models/modules/power-conduit.glb", {0.0f, 0.0f, 0.0f}, {80.0f, 4.0f, 4.0f}},
};
// One overview entry, centred slightly higher than the conduit's, at 3.25 against 2.4.
constexpr ArchiveFocus kPowerJunctionFocuses[] = {
    {0,
     {0.0f, 3.25f, 0.0f},
     "overview",
     "Complete product",
     "The fielded product is shown at its authored proportions.",
     0.0f,
     0.0f,
     1.0f},
};
// Unlike the conduit, the hub is enlarged equally on all axes, so it keeps its shape and can
// present the same faces in each direction.
constexpr ArchiveModuleEntry kPowerJunctionModules[] = {
    {"models/modules/power-junction.glb", {0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f}},
};
// The conditioning, field-feed and emitter entries follow one bay at z -20, moving inward and down
// from x -76 to -42. Their angle of -1.3792037 goes with this subject's default_yaw: 2.95 minus
// 1.3792037 is 1.5707963, a quarter turn in radians. If default_yaw changes, recompute the angle
// to keep that total. Their closing floats of 0.1 to 0.13 are far below the usual range because
// they pick out small machinery inside the subject with the largest extent, 420.
constexpr ArchiveFocus kSpawnHangarComplexFocuses[] = {
    {0,
     {0.0f, 46.2f, 0.0f},
     "overview",
     "Hangar reconstruction plant",
     "Eight independent Bay Reconstruction Channels connect the protected Hangar Root Bus to "
     "materialisation and launch handoff inside one compiled shell.",
     0.0f,
     0.0f,
     0.92f},
    {0,
     {-76.0f, 12.0f, -20.0f},
     "conditioning",
     "Phase-field conditioning cassette",
     "The Pulse-Energy Buffer isolates one high-output cycle; the Phase-Regulator Bank shapes its "
     "discharge and the Coherence Stabiliser proves phase lock.",
     -1.3792037f,
     0.05f,
     0.12f},
    {0,
     {-66.0f, -2.0f, -20.0f},
     "field-feed",
     "Field-feed service run",
     "The team-coloured Field-Feed Riser crosses a sealed Service Elbow into the pad-centred Deck "
     "Run; the complete hosted path cannot cross-feed a neighbouring bay.",
     -1.3792037f,
     0.05f,
     0.1f},
    {0,
     {-42.0f, -12.0f, -20.0f},
     "emitter",
     "Reconstruction emitter aperture",
     "The flattened annular pad aperture converts the conditioned feed into a cylindrical "
     "Materialisation Volume for lattice, structural and surface resolve.",
     -1.3792037f,
     0.35f,
     0.13f},
    {0,
     {0.0f, -6.0f, 54.0f},
     "interlocks",
     "Quench and release interlocks",
     "Authority reserves a clear bay before phase lock; a Controlled Field Quench precedes pilot "
     "release and the compiled forward-clearance handoff.",
     0.0f,
     0.0f,
     0.58f},
};
// The path is written as two adjacent string literals, which the compiler joins with nothing in
// between. The slash ending the first piece is therefore needed; without it the directory and the
// file name would run together. The long directory name is part of the path, so it has to be
// replaced whole whenever the model is stored under a different one.
constexpr ArchiveModuleEntry kSpawnHangarComplexModules[] = {
    {"models/generated/structure/9ae4f667034ab13eaa5f0fbc74c710b909f019d848827f250c852474f771ab30/"
     "hangar-complex-v1-gameplay.glb",
     {0.0f, 0.0f, 0.0f},
     {1.0f, 1.0f, 1.0f}},
};
constexpr ArchiveFocus kFabBarrierShortFocuses[] = {
    {0,
     {0.0f, 12.48f, 0.0f},
     "overview",
     "Complete product",
     "One immutable render product carries the current fielded silhouette and semantic surface "
     "regions.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 14.56f, 0.0f},
     "load-path",
     "Structural course",
     "A joined armour course and buried luminous inlays resist depth fighting while leaving "
     "repeatable end interfaces.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 4.68f, 16.8f},
     "interface",
     "Arena interface",
     "The footprint, collision and navigation interface remain compiler-owned and separate from "
     "this explanatory view.",
     0.0f,
     0.0f,
     0.62f},
};
// The file name carries the footprint, 1x1, while the subject's id does not. The id is what
// callers search for, so a new model file can be put here without breaking any lookup.
constexpr ArchiveModuleEntry kFabBarrierShortModules[] = {
    {"models/modules/barrier-straight-short-1x1.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};
// The positions match the short barrier's exactly because the extra cell adds length, not height
// or depth. The added length shows up in the subject's extent instead, which doubles from 87 to
// 174.
constexpr ArchiveFocus kFabBarrierLongFocuses[] = {
    {0,
     {0.0f, 12.48f, 0.0f},
     "overview",
     "Complete product",
     "One immutable render product carries the current fielded silhouette and semantic surface "
     "regions.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 14.56f, 0.0f},
     "load-path",
     "Structural course",
     "Long joined extrusion courses preserve hard edges and consistent surface density across the "
     "complete span.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 4.68f, 16.8f},
     "interface",
     "Arena interface",
     "The footprint, collision and navigation interface remain compiler-owned and separate from "
     "this explanatory view.",
     0.0f,
     0.0f,
     0.62f},
};
// A separate model covers the longer span, so the factors stay at 1. Stretching the short barrier
// to twice its length would also stretch its surface detail.
constexpr ArchiveModuleEntry kFabBarrierLongModules[] = {
    {"models/modules/barrier-straight-long-2x1.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};
// Same shares as the barriers, taken from 32: 15.36, 17.92 and 5.76. The footprint is two cells
// deep here, so the interface point moves out to z 33.6, twice 16.8.
constexpr ArchiveFocus kFabBarrierCornerFocuses[] = {
    {0,
     {0.0f, 15.36f, 0.0f},
     "overview",
     "Complete product",
     "One immutable render product carries the current fielded silhouette and semantic surface "
     "regions.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 17.92f, 0.0f},
     "load-path",
     "Structural course",
     "Two load-bearing legs share one engineered corner rather than overlapping independent wall "
     "primitives.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 5.76f, 33.6f},
     "interface",
     "Arena interface",
     "The footprint, collision and navigation interface remain compiler-owned and separate from "
     "this explanatory view.",
     0.0f,
     0.0f,
     0.62f},
};
// The corner is a single model and needs one placement, so parts stays at 1 even though the piece
// has two legs.
constexpr ArchiveModuleEntry kFabBarrierCornerModules[] = {
    {"models/modules/barrier-corner-l-2x2.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};
// The base figure here is 44, giving heights of 21.12, 24.64 and 7.92. The 1x4 footprint puts the
// interface point at z 67.2, four times 16.8, so the long side of this piece runs along z.
constexpr ArchiveFocus kBoundaryFocuses[] = {
    {0,
     {0.0f, 21.12f, 0.0f},
     "overview",
     "Complete product",
     "One immutable render product carries the current fielded silhouette and semantic surface "
     "regions.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 24.64f, 0.0f},
     "load-path",
     "Structural course",
     "Deep buttresses carry impact loads into the deck while the raised cap remains visible from "
     "chase-camera height.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 7.92f, 67.2f},
     "interface",
     "Arena interface",
     "The footprint, collision and navigation interface remain compiler-owned and separate from "
     "this explanatory view.",
     0.0f,
     0.0f,
     0.62f},
};
// The file name gives the footprint as 1x4, and the subject's extent of 348 follows from the
// longer side: four cells at 87 each.
constexpr ArchiveModuleEntry kBoundaryModules[] = {
    {"models/modules/boundary-1x4.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};
// Heights are shares of 74: 35.52, 41.44 and 13.32. The two-cell depth gives the interface z of
// 33.6.
constexpr ArchiveFocus kHabL2FlatFocuses[] = {
    {0,
     {0.0f, 35.52f, 0.0f},
     "overview",
     "Complete product",
     "One immutable render product carries the current fielded silhouette and semantic surface "
     "regions.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 41.44f, 0.0f},
     "load-path",
     "Structural course",
     "A second structural course increases protected volume without changing the standard "
     "foundation or service interface.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 13.32f, 33.6f},
     "interface",
     "Arena interface",
     "The footprint, collision and navigation interface remain compiler-owned and separate from "
     "this explanatory view.",
     0.0f,
     0.0f,
     0.62f},
};
// The flat and raised blocks differ in model file and focus heights but have the same 2x2
// footprint, so their subjects share an extent of 174.
constexpr ArchiveModuleEntry kHabL2FlatModules[] = {
    {"models/modules/hab-block-2x2-l2-flat.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};
// Only the base figure changes from the flat version, from 74 to 80, which gives 38.4, 44.8 and
// 14.4. The interface z stays at 33.6 because the footprint is the same.
constexpr ArchiveFocus kHabL2RaisedFocuses[] = {
    {0,
     {0.0f, 38.4f, 0.0f},
     "overview",
     "Complete product",
     "One immutable render product carries the current fielded silhouette and semantic surface "
     "regions.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 44.8f, 0.0f},
     "load-path",
     "Structural course",
     "The raised roof protects upper plant behind a continuous shell while semantic panels retain "
     "a consistent physical texel scale.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 14.4f, 33.6f},
     "interface",
     "Arena interface",
     "The footprint, collision and navigation interface remain compiler-owned and separate from "
     "this explanatory view.",
     0.0f,
     0.0f,
     0.62f},
};
// Swapping this path with the flat block's would still compile and load a valid block, but the
// focus heights would then be worked out for the wrong roof.
constexpr ArchiveModuleEntry kHabL2RaisedModules[] = {
    {"models/modules/hab-block-2x2-l2-raised.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};
// The deck is thin, so its base figure is just 10 and the points lie low, at 4.8, 5.6 and 1.8. The
// interface point is still far out at z 67.2 because the footprint is four cells deep.
constexpr ArchiveFocus kPlatform4X4Focuses[] = {
    {0,
     {0.0f, 4.8f, 0.0f},
     "overview",
     "Complete product",
     "One immutable render product carries the current fielded silhouette and semantic surface "
     "regions.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 5.6f, 0.0f},
     "load-path",
     "Structural course",
     "The broad compiled deck preserves a consistent panel scale while amortising structure across "
     "a four-cell span.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 1.8f, 67.2f},
     "interface",
     "Arena interface",
     "The footprint, collision and navigation interface remain compiler-owned and separate from "
     "this explanatory view.",
     0.0f,
     0.0f,
     0.62f},
};
// One model covers the full 4x4 span, so the deck needs no tiling of smaller placements here.
constexpr ArchiveModuleEntry kPlatform4X4Modules[] = {
    {"models/modules/platform-4x4.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};
// The footprint matches the intact platform, hence the same z of 67.2, but the exposed substrate
// raises the base figure from 10 to 17.2. That gives heights of 8.256, 9.632 and 3.096.
constexpr ArchiveFocus kFracturedPlatformFocuses[] = {
    {0,
     {0.0f, 8.256f, 0.0f},
     "overview",
     "Complete product",
     "One immutable render product carries the current fielded silhouette and semantic surface "
     "regions.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 9.632f, 0.0f},
     "load-path",
     "Structural course",
     "Separated armour islands reveal a bounded substrate product; the remaining deck keeps "
     "deliberate load paths and safe traversable joins.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 3.096f, 67.2f},
     "interface",
     "Arena interface",
     "The footprint, collision and navigation interface remain compiler-owned and separate from "
     "this explanatory view.",
     0.0f,
     0.0f,
     0.62f},
};
// The damaged deck is its own model and not an overlay on the intact platform, so this one row
// draws the complete piece.
constexpr ArchiveModuleEntry kFracturedPlatformModules[] = {
    {"models/modules/platform-4x4-exposed-rock-deck.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};
// With a base figure of 82, this is the tallest of the modular pieces that use these shares:
// 39.36, 45.92 and 14.76. Its 2x2 footprint keeps the interface z at 33.6.
constexpr ArchiveFocus kRidgeTallFocuses[] = {
    {0,
     {0.0f, 39.36f, 0.0f},
     "overview",
     "Complete product",
     "One immutable render product carries the current fielded silhouette and semantic surface "
     "regions.",
     0.0f,
     0.0f,
     1.0f},
    {0,
     {0.0f, 45.92f, 0.0f},
     "load-path",
     "Structural course",
     "The deepest profile course and reinforced knees carry the tall spine without losing the "
     "family's engineered silhouette.",
     0.0f,
     0.0f,
     0.58f},
    {0,
     {0.0f, 14.76f, 33.6f},
     "interface",
     "Arena interface",
     "The footprint, collision and navigation interface remain compiler-owned and separate from "
     "this explanatory view.",
     0.0f,
     0.0f,
     0.62f},
};
// Like the other modular structures, the ridge is modelled at its final size and placed at the
// origin, so its focus coordinates can be read directly against the model.
constexpr ArchiveModuleEntry kRidgeTallModules[] = {
    {"models/modules/industrial-ridge-tall-2x2.glb", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
};

// Array order matters: it sets the index from subject_index and the numbering from
// category_position. Designated fields must follow their declaration order, and omitted ones take
// their defaults. In each record, parts equals the number of module_entries rows, or 0 for the
// ship, cannon and launcher, which have none; product_key is set only for ModuleProduct kinds. For
// the modular structures, extent is 87 per cell of the longer side, so 2x2 gives 174 and 1x4 gives
// 348; the hangar's 420 is an exception. The tables are referred to, not copied, so they must be
// declared above.
constexpr std::array<ArchiveSubject, kSubjectCount> kSubjects{{
    {
        .id = "vu-r2-zozerarari",
        .focuses = kVuR2ZozerarariFocuses,
        .category = Fleet,
        .parts = 0,
        .default_yaw = -0.64f,
        .default_pitch = 0.22f,
        .name = "VU-R2 ZOZERARARI",
        .class_line = "GRID-CAPACITOR INTERCEPTOR",
        .role =
            "Fast multirole combat craft for branch defence, relay placement and guided strikes.",
        .engineering = "A shallow lifting body wraps the protected flight core; replaceable dorsal "
                       "equipment, one enclosed guided-weapon magazine and three aft plasma "
                       "throats keep service loads outside the pilot volume.",
        .kind = ArchiveKind::Ship,
        .extent = 26.0f,
        .stage = false,
    },
    {
        .id = "plasma-cannon-left",
        .focuses = kPlasmaCannonLeftFocuses,
        .category = Fleet,
        .parts = 0,
        .default_yaw = -1.25f,
        .default_pitch = 0.24f,
        .name = "VX-1 PLASMA CANNON",
        .class_line = "ARTICULATED ENERGY WEAPON",
        .role = "Converts ship capacitor charge into the Zozerarari's primary plasma fire.",
        .engineering = "A replaceable over-wing assembly keeps recoil, service access and the "
                       "pitch joint outside the pressure hull.",
        .kind = ArchiveKind::Cannon,
        .extent = 13.0f,
        .stage = false,
    },
    {
        .id = "three-cell-guided-rocket-launcher",
        .focuses = kThreeCellGuidedRocketLauncherFocuses,
        .category = Fleet,
        .parts = 0,
        .default_yaw = -0.64f,
        .default_pitch = 0.72f,
        .name = "SINGLE-OUTLET GUIDED-ROCKET LAUNCHER",
        .class_line = "REPLACEABLE GUIDED-WEAPON CASSETTE",
        .role = "Holds three guided rounds and ejects them through the VU-R2's single armoured "
                "launch outlet.",
        .engineering = "An enclosed dorsal magazine locks into the secondary hardpoint; its three "
                       "ordered round positions share one compiled launch outlet, keeping the "
                       "reserve rounds protected inside the hull.",
        .kind = ArchiveKind::Launcher,
        .extent = 26.0f,
        .stage = false,
    },
    {
        .id = "guided-rocket-v1",
        .focuses = kGuidedRocketV1Focuses,
        .category = Fleet,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.24f,
        .name = "GUIDED ORDNANCE ROUND",
        .class_line = "KINETIC / GUIDANCE FLIGHT ARTICLE",
        .role = "Carries a bounded guided strike after ejection from one Zozerarari launcher cell.",
        .engineering = "The narrow body reserves its centreline for propulsion and guidance while "
                       "external fins provide readable control authority.",
        .module_entries = kGuidedRocketV1Modules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "guided-rocket-v1",
        .extent = 13.0f,
        .stage = false,
    },
    {
        .id = "relay-deployment-system",
        .focuses = kRelayDeploymentSystemFocuses,
        .states = kRelayDeploymentSystemStates,
        .category = Infrastructure,
        .parts = 6,
        .default_yaw = -0.64f,
        .default_pitch = 0.31f,
        .name = "RELAY DEPLOYMENT SYSTEM",
        .class_line = "TWO-LEAF HATCH / LIFT / COMMISSIONING BAY",
        .role = "Deploys a strategic relay from a permanent neutral socket without changing the "
                "arena's authoritative geometry.",
        .engineering = "Two centre-meeting leaves retract below deck before one fixed-size cradle "
                       "and tower rise through a calculated collar and sealed well.",
        .module_entries = kRelayDeploymentSystemModules,
        .kind = ArchiveKind::Structure,
        .extent = 150.0f,
        .stage = false,
    },
    {
        .id = "relay-tower",
        .focuses = kRelayTowerFocuses,
        .states = kRelayTowerStates,
        .category = Infrastructure,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.22f,
        .name = "FIELD RELAY TOWER",
        .class_line = "BRANCH POWER / TERRITORY NODE",
        .role = "Extends a team's powered branch. A relay with a powered friendly child farther "
                "from its Hangar Root gains a spherical grid shield; the frontier child remains "
                "hull-exposed.",
        .engineering = "The field is one analytic sphere fitted to the commissioned tower "
                       "assembly. Hostile rounds drain it before hull, while ships and friendly "
                       "outbound fire pass through. Loss of the supporting child collapses the "
                       "field immediately; restored support reboots and recharges it.",
        .module_entries = kRelayTowerModules,
        .kind = ArchiveKind::Structure,
        .extent = 115.0f,
        .stage = true,
        .support_badge = "ROOT-DIRECTED SUPPORT",
        .support_lines = kRelayTowerSupport,
    },
    {
        .id = "power-core-tower",
        .focuses = kPowerCoreTowerFocuses,
        .category = Infrastructure,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.22f,
        .name = "CENTRE POWER CORE",
        .class_line = "CONTESTED REACTOR / GRID ANCHOR",
        .role = "Provides the central strategic objective and a heavier power-grid silhouette.",
        .engineering = "A broader footing, deeper load rails and wider chamber carry a larger "
                       "reactor envelope; it is a distinct recipe, not a stretched relay.",
        .module_entries = kPowerCoreTowerModules,
        .kind = ArchiveKind::Structure,
        .structure_variant = 1,
        .extent = 157.5f,
        .stage = true,
    },
    {
        .id = "hangar-power-core",
        .focuses = kHangarPowerCoreFocuses,
        .category = Infrastructure,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.24f,
        .name = "HANGAR POWER CORE",
        .class_line = "FORTIFICATION REACTOR",
        .role = "Makes hangar defence state visible and supplies a clear strategic damage target.",
        .engineering = "A low protected reactor keeps the critical ENERGY volume below direct "
                       "approach fire while its upper channels remain readable across the arena.",
        .module_entries = kHangarPowerCoreModules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "hangar-power-core",
        .extent = 150.0f,
        .stage = true,
    },
    {
        .id = "power-conduit",
        .focuses = kPowerConduitFocuses,
        .category = Infrastructure,
        .parts = 1,
        .default_yaw = -1.05f,
        .default_pitch = 0.24f,
        .name = "POWER CONDUIT",
        .class_line = "GRID TRANSMISSION SEGMENT",
        .role = "Shows the exact routed connection between strategic sockets.",
        .engineering =
            "A recessed armoured carrier protects the luminous transmission channel and terminates "
            "at declared socket edges rather than crossing machinery apertures.",
        .module_entries = kPowerConduitModules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "power-route/conduit-v1",
        .extent = 105.0f,
        .stage = false,
    },
    {
        .id = "power-junction",
        .focuses = kPowerJunctionFocuses,
        .category = Infrastructure,
        .parts = 1,
        .default_yaw = -0.78f,
        .default_pitch = 0.24f,
        .name = "POWER JUNCTION",
        .class_line = "ROUTE INTERFACE / LOAD DISTRIBUTOR",
        .role = "Makes branch changes and multi-direction grid interfaces legible.",
        .engineering = "The compact hub contains the change in direction and presents reinforced "
                       "faces to each incoming conduit.",
        .module_entries = kPowerJunctionModules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "power-route/junction-v1",
        .extent = 78.0f,
        .stage = false,
    },
    {
        .id = "spawn-hangar-complex",
        .focuses = kSpawnHangarComplexFocuses,
        .category = Structures,
        .parts = 1,
        .default_yaw = 2.95f,
        .default_pitch = 0.1f,
        .name = "TEAM SPAWN HANGAR / COMPILED",
        .class_line = "HANGAR / 4X4 RECONSTRUCTION FACILITY",
        .role = "Provides the protected materialisation bays, launch spine, shielded objective "
                "chamber and arena handoff fielded at both ends of every published arena.",
        .engineering =
            "The protected Hangar Root Bus supplies eight separately isolated Bay Reconstruction "
            "Channels. Each Bay Phase Sequencer charges one cassette Pulse-Energy Buffer, shapes "
            "amplitude, carrier phase and discharge timing through its Phase-Regulator Bank, then "
            "proves phase-lock, emitter-axis and volume agreement through its Coherence "
            "Stabiliser. A hosted Field-Feed Riser crosses a sealed Service Elbow into the "
            "pad-centred Deck Run and drives the paired Reconstruction Emitter Aperture. The "
            "aperture establishes the cylindrical Materialisation Volume for lattice, structural "
            "and surface resolve before a Controlled Field Quench and the Launch-Release "
            "Interlock. Shell, machinery, combat camera and exact semantic sockets compile as one "
            "modular arena product; the plant follows spawn authority and never creates it.",
        .module_entries = kSpawnHangarComplexModules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "power-grid-industrial@1.5.0/spawn-hangar-complex",
        .extent = 420.0f,
        .stage = false,
    },
    {
        .id = "fab-barrier-short",
        .focuses = kFabBarrierShortFocuses,
        .category = Structures,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.24f,
        .name = "FABRICATED BARRIER / SHORT",
        .class_line = "FIELD-FABRICATED / 1X1 MODULAR COVER",
        .role = "Creates a compact line-of-sight break for ships and projectiles.",
        .engineering = "A joined armour course and buried luminous inlays resist depth fighting "
                       "while leaving repeatable end interfaces.",
        .module_entries = kFabBarrierShortModules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "power-grid-industrial@1.5.0/fab-barrier-short",
        .extent = 87.0f,
        .stage = true,
    },
    {
        .id = "fab-barrier-long",
        .focuses = kFabBarrierLongFocuses,
        .category = Structures,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.24f,
        .name = "FABRICATED BARRIER / LONG",
        .class_line = "FIELD-FABRICATED / 2X1 MODULAR COVER",
        .role = "Extends a tactical screen without multiplying isolated cover pieces.",
        .engineering = "Long joined extrusion courses preserve hard edges and consistent surface "
                       "density across the complete span.",
        .module_entries = kFabBarrierLongModules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "power-grid-industrial@1.5.0/fab-barrier-long",
        .extent = 174.0f,
        .stage = true,
    },
    {
        .id = "fab-barrier-corner",
        .focuses = kFabBarrierCornerFocuses,
        .category = Structures,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.24f,
        .name = "FABRICATED BARRIER / CORNER",
        .class_line = "FIELD-FABRICATED / 2X2 L-JUNCTION COVER",
        .role = "Turns a barrier field while retaining one open tactical quadrant.",
        .engineering = "Two load-bearing legs share one engineered corner rather than overlapping "
                       "independent wall primitives.",
        .module_entries = kFabBarrierCornerModules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "power-grid-industrial@1.5.0/fab-barrier-corner",
        .extent = 174.0f,
        .stage = true,
    },
    {
        .id = "boundary",
        .focuses = kBoundaryFocuses,
        .category = Structures,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.24f,
        .name = "PLATFORM BOUNDARY",
        .class_line = "STRUCTURE / 1X4 PERIMETER BULKHEAD",
        .role = "Defines the readable and physical edge of the combat platform.",
        .engineering = "Deep buttresses carry impact loads into the deck while the raised cap "
                       "remains visible from chase-camera height.",
        .module_entries = kBoundaryModules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "power-grid-industrial@1.5.0/boundary",
        .extent = 348.0f,
        .stage = true,
    },
    {
        .id = "hab-l2-flat",
        .focuses = kHabL2FlatFocuses,
        .category = Structures,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.24f,
        .name = "HAB BLOCK / L2 FLAT",
        .class_line = "HAB / 2X2 TWO-LEVEL HABITATION",
        .role = "Creates taller sightline interruption on dense industrial maps.",
        .engineering = "A second structural course increases protected volume without changing the "
                       "standard foundation or service interface.",
        .module_entries = kHabL2FlatModules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "power-grid-industrial@1.5.0/hab-l2-flat",
        .extent = 174.0f,
        .stage = true,
    },
    {
        .id = "hab-l2-raised",
        .focuses = kHabL2RaisedFocuses,
        .category = Structures,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.24f,
        .name = "HAB BLOCK / L2 RAISED",
        .class_line = "HAB / 2X2 TWO-LEVEL HABITATION",
        .role = "Creates the tallest current Hab-family cover silhouette.",
        .engineering = "The raised roof protects upper plant behind a continuous shell while "
                       "semantic panels retain a consistent physical texel scale.",
        .module_entries = kHabL2RaisedModules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "power-grid-industrial@1.5.0/hab-l2-raised",
        .extent = 174.0f,
        .stage = true,
    },
    {
        .id = "platform-4x4",
        .focuses = kPlatform4X4Focuses,
        .category = Structures,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.24f,
        .name = "INDUSTRIAL PLATFORM / 4X4",
        .class_line = "STRUCTURE / LARGE DECK PRODUCT",
        .role = "Provides the common modular foundation for arena composition.",
        .engineering = "The broad compiled deck preserves a consistent panel scale while "
                       "amortising structure across a four-cell span.",
        .module_entries = kPlatform4X4Modules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "power-grid-industrial@1.5.0/platform-4x4",
        .extent = 348.0f,
        .stage = false,
    },
    {
        .id = "fractured-platform",
        .focuses = kFracturedPlatformFocuses,
        .category = Structures,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.24f,
        .name = "FRACTURED PLATFORM",
        .class_line = "STRUCTURE / 4X4 DECK / PLANETARY SUBSTRATE",
        .role = "Shows authored battle damage and exposed terrain without changing the walkable "
                "module contract.",
        .engineering = "Separated armour islands reveal a bounded substrate product; the remaining "
                       "deck keeps deliberate load paths and safe traversable joins.",
        .module_entries = kFracturedPlatformModules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "power-grid-industrial@1.5.0/fractured-platform",
        .extent = 348.0f,
        .stage = false,
    },
    {
        .id = "ridge-tall",
        .focuses = kRidgeTallFocuses,
        .category = Structures,
        .parts = 1,
        .default_yaw = -0.64f,
        .default_pitch = 0.24f,
        .name = "INDUSTRIAL RIDGE / TALL",
        .class_line = "STRUCTURE / 2X2 PROFILE LANDMARK",
        .role = "Creates a strong vertical landmark and substantial visibility break.",
        .engineering = "The deepest profile course and reinforced knees carry the tall spine "
                       "without losing the family's engineered silhouette.",
        .module_entries = kRidgeTallModules,
        .kind = ArchiveKind::ModuleProduct,
        .product_key = "power-grid-industrial@1.5.0/ridge-tall",
        .extent = 174.0f,
        .stage = true,
    },
}};

}  // namespace

// Turns a category into a lower-case word. The result points at a string literal, so it stays
// valid for the whole run and the caller has nothing to free.
std::string_view category_name(ArchiveCategory category) noexcept {
    // There is no default case, which lets compilers that check switches over enums warn when a
    // new category is added without a name here.
    switch (category) {
        case Fleet:
            return "fleet";
        case Infrastructure:
            return "infrastructure";
        case Structures:
            return "structures";
    }
    // Reached only if the value matches none of the named categories, for example after a cast
    // from an arbitrary integer. It gives such a value the same word as Structures, so the result
    // is never empty.
    return "structures";
}

// Gives a read-only view of the catalogue itself, not a copy, so references taken from it can be
// passed to subject_index and category_position. The length is part of the span's type, so a
// caller can rely on it at compile time.
std::span<const ArchiveSubject, kSubjectCount> subjects() noexcept {
    return kSubjects;
}

// Finds a record by exact, case-sensitive id and returns a pointer into the catalogue, valid for
// the whole run. Callers must check for null before passing the result on, since the other lookups
// take a reference.
const ArchiveSubject* find_subject(std::string_view id) noexcept {
    // Iterating by reference is essential: a by-value loop variable would make the returned
    // address point at a local that is gone once the function ends.
    for (const auto& subject : kSubjects) {
        // The first match wins, so if two records shared an id the later one could never be
        // reached this way. Ids need to stay unique.
        if (subject.id == id) return &subject;
    }
    return nullptr;
}

// Works out the index from the record's address instead of searching by id, so it takes constant
// time. The argument must be an element of the catalogue, as obtained from subjects() or
// find_subject(); a copy has the same contents but a different address.
std::size_t subject_index(const ArchiveSubject& subject) noexcept {
    // The upper bound is strict because one past the last element is not a record. The string
    // literal is a non-null pointer and so counts as true; it does not affect the result and is
    // there to appear in the failure message. When NDEBUG is defined the check disappears, and
    // meeting the precondition is then entirely up to the caller.
    assert(&subject >= kSubjects.data() && &subject < kSubjects.data() + kSubjectCount &&
           "archive subjects come from the catalogue");
    // Pointer subtraction counts elements, not bytes, so the sixth record, relay-tower, gives 5.
    // The result is signed, and the cast is valid because the address is never below the start of
    // the array when the precondition holds.
    return static_cast<std::size_t>(&subject - kSubjects.data());
}

// Answers "number N of M" for a record within its own category, with N starting at 1. For
// relay-tower, at index 5, the infrastructure records occupy indexes 4 to 9, so the answer is
// position 2 and size 6.
CategoryPosition category_position(const ArchiveSubject& subject) noexcept {
    // Carries over the requirement of subject_index that the record be part of the catalogue, so a
    // copy is not accepted here either.
    const std::size_t index = subject_index(subject);
    CategoryPosition answer{0, 0};
    for (std::size_t i = 0; i < kSubjectCount; ++i) {
        // Filtering by category means the count does not depend on the records of one category
        // being stored side by side, though their relative order still sets the numbering.
        if (kSubjects[i].category != subject.category) continue;
        ++answer.size;
        // The position follows the running count up to and including the record itself, then stops
        // while the size goes on growing. For relay-tower it is 1 at index 4 and 2 at index 5, and
        // stays at 2 while the size climbs to 6. Using a plain less-than would leave out the
        // record itself and number from 0.
        if (i <= index) answer.position = answer.size;
    }
    return answer;
}

// Looks up a focus by name within one subject. The subject is needed because names repeat across
// the catalogue: overview occurs in every table and energy in several. Unlike the two functions
// above, this one reads only the record's contents, so it does not depend on where the record is
// stored.
std::optional<std::size_t> focus_index(const ArchiveSubject& subject,
                                       std::string_view name) noexcept {
    // The length comes from the subject's own table, which ranges from one entry to seven, and an
    // empty table would simply skip the loop.
    for (std::size_t i = 0; i < subject.focuses.size(); ++i) {
        // An index of 0 is a genuine answer, and the usual one for overview, so callers should
        // test whether the optional holds a value and not whether the number is zero.
        if (subject.focuses[i].id == name) return i;
    }
    // An unknown name gives an empty optional and not a fallback to the overview, which leaves the
    // choice of default to the caller.
    return std::nullopt;
}

}  // namespace drav_game_product::frontend::archive
