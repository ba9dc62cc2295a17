/*
 * Holds an arena as plain value tables whose records refer to one another by index instead of by
 * pointer, so a copied or moved arena keeps its links. PreparedArenaData is the root that
 * collision and terrain queries take by const reference. Several variable-length relations are a
 * start and a count in the owning record, with the items in a shared flat table; accessor methods
 * turn such a pair into a span, or into none when it does not fit. Optional fields keep absent
 * apart from zero, while plain index fields default to 0, which is also the number of the first
 * element.
 */
#pragma once
// The read-only typed tables of an admitted arena. Every sequence is sized exactly once when the
// arena is prepared and never changes afterwards; texts are owned copies of the document's.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace arena_data {

// --- modules ---------------------------------------------------------------------------------

enum class ArenaModuleLayer : std::uint8_t {
    Platform = 0,
    Structures = 1,
    Cover = 2,
    Boundary = 3,
    Decoration = 4,
};

struct ArenaOccupancyCell {
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    friend bool operator==(const ArenaOccupancyCell&, const ArenaOccupancyCell&) = default;
};

// Read form before cells: an empty cells vector under Rectangle does not mean an empty footprint.
// In the Cells form the strict order rules out duplicates, so (1, 5), (2, 0), (2, 1) is valid and
// a repeated (2, 0) is not.
struct ArenaModuleOccupancy {
    enum class Form : std::uint8_t { Rectangle, Cells };
    Form form = Form::Rectangle;
    std::vector<ArenaOccupancyCell> cells;  // Cells form only, strictly ascending by x then y
};

// Each text is optional on its own, so one being present says nothing about the others, and an
// empty string still counts as present.
struct ArenaCompiledModuleProduct {
    std::optional<std::string> stable_id;
    std::optional<std::string> compiler_identity;
    std::optional<std::string> manifest_sha256;
    std::optional<std::string> render_sha256;
    std::optional<std::string> materialization_plan_sha256;
};

enum class ArenaPracticalLightKind : std::uint8_t { Point = 0, Spot = 1 };

struct ArenaModulePracticalLight {
    std::uint32_t index = 0;
    std::string id;
    std::string emitter_id;
    ArenaPracticalLightKind kind = ArenaPracticalLightKind::Point;
    // The suffixes carry the scale: positions are whole millimetres, and permille and milli values
    // are thousandths, so a direction component of -500 means -0.5.
    std::int32_t world_position_millimeters[3] = {0, 0, 0};
    std::int32_t direction_permille[3] = {0, 0, 0};
    std::int32_t color_milli[3] = {0, 0, 0};
    std::int32_t intensity_milli = 0;
    std::int32_t range_millimeters = 0;
    // A cosine in thousandths, so a larger number is a narrower cone: 866 is about 30 degrees from
    // the axis and 500 is 60 degrees.
    std::int32_t outer_cone_cosine_milli = 0;
    std::int32_t priority = 0;
};

struct ArenaModule {
    std::uint32_t index = 0;
    ArenaModuleLayer layer = ArenaModuleLayer::Platform;
    std::string id;
    std::string model;
    std::string material_set;
    std::uint32_t footprint_width_cells = 0;
    std::uint32_t footprint_height_cells = 0;
    std::optional<ArenaModuleOccupancy> footprint_occupancy;
    std::uint32_t surface_seed = 0;
    std::int32_t damage_permille = 0;
    std::int32_t grime_permille = 0;
    std::int32_t scorch_permille = 0;
    std::int32_t emissive_wear_permille = 0;
    // These five may be absent, unlike the wear values above. Test for presence first, because 0
    // is a real setting and value_or(0) would hide the difference.
    std::optional<std::int32_t> metal_rock_blend_permille;
    std::optional<std::int32_t> rock_frequency_permille;
    std::optional<std::int32_t> strata_permille;
    std::optional<std::int32_t> relief_permille;
    std::optional<std::int32_t> panel_density_permille;
    std::uint32_t decal_quarter_turns = 0;
    ArenaCompiledModuleProduct compiled_product;
    std::vector<ArenaModulePracticalLight> practical_lights;
    std::int32_t world_x = 0;
    std::int32_t world_y = 0;
    std::int32_t world_z = 0;
    std::uint32_t rotation_quarter_turns = 0;
    bool reflected = false;
    // Start and length of a half-open range: 12 and 3 name boxes 12, 13 and 14. With a count of 0
    // the start names no box and must not be used as an index.
    std::uint32_t first_collision_box = 0;
    std::uint32_t collision_box_count = 0;
};

// Equality compares both texts exactly, so the same id with another version is a different pack,
// and "1.2" does not equal "1.2.0".
struct ArenaModulePack {
    std::string id;
    std::string version;

    friend bool operator==(const ArenaModulePack&, const ArenaModulePack&) = default;
};

// --- collision boxes -------------------------------------------------------------------------

enum class ArenaCollisionKind : std::uint8_t { Box = 0, Ramp = 1 };

// An axis-aligned box kept as centre and half size: center_y 10 with half_extent_y 4 reaches from
// 6 to 14. Widen before adding the two, since their sum can leave the 32-bit range.
struct ArenaCollisionBox {
    std::uint32_t index = 0;
    std::string id;
    std::uint32_t module_index = 0;
    // A set of bits to be tested against a query's category_mask, not a number to compare for
    // equality: a box with only bit 4 shares nothing with mask 3.
    std::uint32_t category_bits = 0;
    ArenaCollisionKind kind = ArenaCollisionKind::Box;
    std::int32_t center_x = 0;
    std::int32_t center_y = 0;
    std::int32_t center_z = 0;
    std::int32_t half_extent_x = 0;
    std::int32_t half_extent_y = 0;
    std::int32_t half_extent_z = 0;
    // The slope direction lies in the ground plane, hence no y part. The wedge test for ramps
    // gives no entry for a box whose top is level.
    std::int32_t slope_axis_x = 0;
    std::int32_t slope_axis_z = 0;
    // Roofs, ceilings and lintels, read from the id once at admission: support queries skip them
    // unless asked, and hover asks for every ship every tick.
    bool overhead_structure = false;
};

// --- sockets, power edges, zones -------------------------------------------------------------

enum class ArenaSocketKind : std::uint8_t {
    Relay = 0,
    PowerCore = 1,
    Utility = 2,
    HangarRoot = 3,
};

struct ArenaSocket {
    std::vector<std::string> compatible_structures;
    std::uint32_t index = 0;
    std::string id;
    ArenaSocketKind kind = ArenaSocketKind::Relay;
    std::uint32_t cell_index = 0;
    std::int32_t world_x = 0;
    // Only the height may be absent; x and z are always stored. Reading an absent height as 0
    // would confuse it with a socket placed at height 0.
    std::optional<std::int32_t> world_y;
    std::int32_t world_z = 0;
    std::int32_t defence_contribution = 0;
    // A position in PreparedArenaData::socket_edge_indices, not an edge number. With start 4 and
    // count 2, entries 4 and 5 of that table are read, and if they hold 7 and 9 the adjacent edges
    // are 7 and 9. Use socket_adjacent_edges, which checks the span against the table.
    std::uint32_t first_adjacent_edge = 0;
    std::uint32_t adjacent_edge_count = 0;
    std::optional<std::uint32_t> deployment_assembly_index;
};

struct ArenaPowerEdge {
    std::uint32_t index = 0;
    std::string id;
    std::uint32_t from_socket_index = 0;
    std::uint32_t to_socket_index = 0;
    std::int32_t capacity = 0;
    // Start and length within edge_route_cell_indices, resolved by edge_route_cells; the start is
    // not itself a cell index.
    std::uint32_t first_route_cell = 0;
    std::uint32_t route_cell_count = 0;
};

struct ArenaZone {
    std::uint32_t index = 0;
    std::string id;
    std::string kind;
    std::optional<std::string> team_slot;
    // Cells packed as bits, 64 to a word, so the vector's size counts words and not cells.
    std::vector<std::uint64_t> cell_words;
};

// --- hangars ---------------------------------------------------------------------------------

struct ArenaSpawnPad {
    std::uint32_t index = 0;
    std::optional<std::string> id;
    std::int32_t world_x = 0;
    std::optional<std::int32_t> world_y;
    std::int32_t world_z = 0;
    std::int32_t facing_x = 0;
    std::int32_t facing_z = 0;
    std::optional<std::string> materialization_plan_id;
};

// The module, root socket and launch zone are plain indices without an absent state: a
// default-built hangar already points at element 0 of each table. The staging pads are owned here
// directly, not through a shared table.
struct ArenaHangar {
    std::vector<ArenaSpawnPad> staging_pads;
    std::uint32_t index = 0;
    std::string id;
    std::string team_slot;
    std::uint32_t module_index = 0;
    std::uint32_t root_socket_index = 0;
    std::uint32_t launch_zone_index = 0;
    std::string defence_rule;
    // Nothing in the type ties the parts of a compiled group together, so test every component
    // that is used: a present x does not prove a present y or z.
    std::optional<std::int32_t> compiled_objective_world_x;
    std::optional<std::int32_t> compiled_objective_world_y;
    std::optional<std::int32_t> compiled_objective_world_z;
    std::optional<std::int32_t> compiled_shield_world_x;
    std::optional<std::int32_t> compiled_shield_world_y;
    std::optional<std::int32_t> compiled_shield_world_z;
    std::optional<std::int32_t> compiled_shield_half_width;
    std::optional<std::int32_t> compiled_shield_half_height;
    std::optional<std::int32_t> compiled_shield_half_depth;
    std::optional<std::int32_t> compiled_power_terminal_world_x;
    std::optional<std::int32_t> compiled_power_terminal_world_y;
    std::optional<std::int32_t> compiled_power_terminal_world_z;
    std::optional<std::int32_t> compiled_power_terminal_forward_x;
    std::optional<std::int32_t> compiled_power_terminal_forward_z;
};

// --- terrain ---------------------------------------------------------------------------------

struct ArenaTerrainDomain {
    // Sample i along x lies at origin plus i times the spacing. Five samples 2000 mm apart cover
    // 8000 mm and bound four cells, so cells are one fewer than samples; subtracting 1 from an
    // unsigned count of 0 would wrap to 4294967295.
    std::int64_t origin_x_millimeters = 0;
    std::int64_t origin_z_millimeters = 0;
    std::int64_t sample_spacing_millimeters = 0;
    std::uint32_t sample_count_x = 0;
    std::uint32_t sample_count_z = 0;
};

struct ArenaTerrainMaterial {
    // 1 ("terrain-material-v1") or 2 ("terrain-material-v2"); the detail fields belong to 2.
    std::uint32_t version = 1;
    // The version tells how far to read: under version 1 the detail fields carry no meaning, and
    // their default spacing of 0 must not be used as a divisor.
    std::vector<std::uint8_t> base_color_roughness;
    std::vector<std::uint8_t> normal_xy_ao;
    std::int64_t detail_sample_spacing_millimeters = 0;
    std::uint32_t detail_sample_count_x = 0;
    std::uint32_t detail_sample_count_z = 0;
};

struct ArenaTerrainRender {
    ArenaTerrainDomain domain;
    std::optional<ArenaTerrainMaterial> material;
    std::vector<std::int32_t> heights_millimeters;
    // Normals are split by component into parallel arrays, so one index reads all three. In the
    // signed normalized form 32767 stands for 1.0, and both -32767 and -32768 stand for -1.0.
    std::vector<std::int16_t> normal_x_snorm16;
    std::vector<std::int16_t> normal_y_snorm16;
    std::vector<std::int16_t> normal_z_snorm16;
    std::vector<std::uint32_t> triangle_indices;
};

struct ArenaTerrainProduct {
    ArenaTerrainRender render;
    // Collision has its own sampling domain beside render.domain. Pair
    // collision_heights_millimeters with this one only: spacing and counts may differ, so a sample
    // index from one grid need not fit the other.
    ArenaTerrainDomain collision_domain;
    std::vector<std::int32_t> collision_heights_millimeters;
    std::uint32_t category_bits = 0;
    std::int32_t minimum_height_millimeters = 0;
    std::int32_t maximum_height_millimeters = 0;
    std::uint32_t product_version = 0;
    std::string kernel_version;
    std::string source_graph_sha256;
    std::string render_sha256;
    std::string collision_sha256;
};

// --- infrastructure products -----------------------------------------------------------------

enum class ArenaInfrastructureRole : std::uint8_t {
    BayCollar = 0,
    BayWell = 1,
    HatchLeaf = 2,
    Lift = 3,
    TowerFrame = 4,
    TowerEnergy = 5,
    TowerCrown = 6,
    Beacon = 7,
};

struct ArenaInfrastructureComponent {
    // None marks a component without a parent, while 0 is a real parent. A walk up the chain has
    // to stop on none, not on 0.
    std::optional<std::uint32_t> parent;
    std::string id;
    std::string model;
    // Marks in thousandths: 200 and 600 mean 0.2 and 0.6. Code that divides by the distance
    // between them has to handle equal marks.
    std::int32_t motion_start_permille = 0;
    std::int32_t motion_end_permille = 0;
    std::uint32_t index = 0;
    std::int32_t scale_permille = 0;
    std::int32_t yaw_quarter_turns = 0;
    std::int32_t start_x_millimeters = 0;
    std::int32_t start_y_millimeters = 0;
    std::int32_t start_z_millimeters = 0;
    std::int32_t final_x_millimeters = 0;
    std::int32_t final_y_millimeters = 0;
    std::int32_t final_z_millimeters = 0;
    std::int32_t visible_start_permille = 0;
    std::int32_t local_half_extent_x_millimeters = 0;
    std::int32_t local_half_extent_y_millimeters = 0;
    std::int32_t local_half_extent_z_millimeters = 0;
    ArenaInfrastructureRole role = ArenaInfrastructureRole::BayCollar;
};

struct ArenaInfrastructurePracticalLightAnchor {
    std::uint32_t component_index = 0;
    std::int32_t component_x_millimeters = 0;
    std::int32_t component_y_millimeters = 0;
    std::int32_t component_z_millimeters = 0;
    std::uint8_t fixture = 0;
};

struct ArenaInfrastructureEnvelope {
    std::string id;
    std::int32_t center_x_millimeters = 0;
    std::int32_t center_y_millimeters = 0;
    std::int32_t center_z_millimeters = 0;
    std::int32_t half_extent_x_millimeters = 0;
    std::int32_t half_extent_y_millimeters = 0;
    std::int32_t half_extent_z_millimeters = 0;
};

// Centre and half size in millimetres. Convert before comparing with query boxes, which are in
// world units.
struct ArenaInfrastructureDestructionCollisionShape {
    std::int32_t center_x_millimeters = 0;
    std::int32_t center_y_millimeters = 0;
    std::int32_t center_z_millimeters = 0;
    std::int32_t half_extent_x_millimeters = 0;
    std::int32_t half_extent_y_millimeters = 0;
    std::int32_t half_extent_z_millimeters = 0;
};

enum class ArenaDestructionMassClass : std::uint8_t { Light = 0, Medium = 1, Heavy = 2 };
enum class ArenaDestructionProfile : std::uint8_t {
    StructuralFrame = 0,
    VolatileEnergy = 1,
    TowerCrown = 2,
    Beacon = 3,
};
// A separate choice from ArenaDestructionProfile. Both run from 0 to 3, but equal numbers do not
// make one a substitute for the other, so read each from its own field.
enum class ArenaGpuSecondaryProfile : std::uint8_t {
    HeavyMetal = 0,
    EnergyShards = 1,
    CrownFragments = 2,
    BeaconSparks = 3,
};

struct ArenaInfrastructureDestructionComponent {
    std::optional<std::uint32_t> parent;
    std::string component_id;
    std::string fracture_cluster_id;
    std::vector<ArenaInfrastructureDestructionCollisionShape> collision_shapes;
    std::string forge_label;
    // The two ends of the range into which the detachment velocity is scaled. They are in
    // millimetres per second, whereas infrastructure_destruction_detachment_velocity returns world
    // units per second.
    std::int32_t minimum_detachment_impulse_millimeters_per_second = 0;
    std::int32_t maximum_detachment_impulse_millimeters_per_second = 0;
    // Names the component this record describes; the record's own position in the destruction list
    // is a different number and cannot replace it.
    std::uint32_t component_index = 0;
    std::int32_t local_center_x_millimeters = 0;
    std::int32_t local_center_y_millimeters = 0;
    std::int32_t local_center_z_millimeters = 0;
    std::int32_t collision_center_x_millimeters = 0;
    std::int32_t collision_center_y_millimeters = 0;
    std::int32_t collision_center_z_millimeters = 0;
    std::int32_t half_extent_x_millimeters = 0;
    std::int32_t half_extent_y_millimeters = 0;
    std::int32_t half_extent_z_millimeters = 0;
    std::int32_t quality_priority = 0;
    // The velocity function takes its seed as a separate argument, so a caller that wants this one
    // has to pass it explicitly.
    std::uint32_t deterministic_seed = 0;
    bool collision_eligible = false;
    ArenaDestructionMassClass mass_class = ArenaDestructionMassClass::Light;
    ArenaDestructionProfile destruction_profile = ArenaDestructionProfile::StructuralFrame;
    ArenaGpuSecondaryProfile gpu_secondary_profile = ArenaGpuSecondaryProfile::HeavyMetal;
    ArenaInfrastructureRole material_role = ArenaInfrastructureRole::BayCollar;
};

struct ArenaInfrastructureDestructionProduct {
    std::string profile;
    std::vector<ArenaInfrastructureDestructionComponent> components;
    // The maximum values are stored limits, not current sizes; take the number of components from
    // components.size().
    std::int32_t maximum_components = 0;
    std::int32_t maximum_hero_bodies = 0;
    std::int32_t maximum_gpu_secondary_fragments = 0;
    std::int32_t maximum_concurrent_collapses = 0;
    std::uint32_t schema_version = 0;
};

struct ArenaInfrastructureProduct {
    std::string profile;
    std::string product_sha256;
    std::vector<ArenaInfrastructureComponent> components;
    std::vector<ArenaInfrastructurePracticalLightAnchor> practical_light_anchors;
    std::vector<ArenaInfrastructureEnvelope> envelopes;
    // Absent means the product has no destruction data at all, which differs from a present
    // product with an empty component list.
    std::optional<ArenaInfrastructureDestructionProduct> destruction;
    std::uint32_t index = 0;
    std::uint32_t schema_version = 0;
    std::int32_t tile_size_millimeters = 0;
    std::int32_t root_y_millimeters = 0;
    std::int32_t collision_start_permille = 0;
    std::int32_t maximum_components = 0;
    std::int32_t maximum_moving_components = 0;
    std::int32_t maximum_render_entities_per_socket = 0;
    std::int32_t maximum_draw_groups = 0;
    std::int32_t maximum_transform_bytes_per_socket = 0;
    ArenaSocketKind socket_kind = ArenaSocketKind::Relay;
};

// --- navigation ------------------------------------------------------------------------------

struct ArenaNavigation {
    // The three bit grids share the one width, height and words_per_row below. Step from row to
    // row by words_per_row, not by width: a row of 100 cells needs two 64-bit words, which leaves
    // 28 bits unused.
    std::vector<std::uint64_t> platform_words;
    std::vector<std::uint64_t> walkable_words;
    std::vector<std::uint64_t> blocked_words;
    std::uint32_t width = 0;
    std::uint32_t words_per_row = 0;
    std::uint32_t height = 0;
};

// --- camera volumes --------------------------------------------------------------------------

struct ArenaCameraVolume {
    std::optional<std::int32_t> forward_x;
    std::optional<std::int32_t> forward_z;
    std::optional<std::int32_t> hysteresis_milliseconds;
    std::string id;
    std::string profile;
    std::uint32_t index = 0;
    std::int32_t priority = 0;
    std::int32_t center_x = 0;
    std::int32_t center_y = 0;
    std::int32_t center_z = 0;
    std::int32_t half_extent_x = 0;
    std::int32_t half_extent_y = 0;
    std::int32_t half_extent_z = 0;
    // The distance outside the box over which the volume's weight falls from 1 to 0, taken along
    // the worst axis. With 8 here, a point 2 outside on x and 6 outside on z gets 1 - 6/8 = 0.25;
    // the 2 does not count.
    std::int32_t blend_distance = 0;
    std::int32_t boom_height = 0;
    std::int32_t boom_distance = 0;
    std::int32_t look_ahead = 0;
    std::int32_t target_height = 0;
    bool spectator_allowed = false;
    // Three states: absent, false and true. A bare if on this field tests presence, so a stored
    // false would pass; read the value after checking that there is one.
    std::optional<bool> bidirectional;
};

// --- spatial index ---------------------------------------------------------------------------

struct SpatialChunk {
    std::uint32_t index = 0;
    // Minima are inclusive and maxima exclusive: 16 to 32 covers cells 16 to 31, and a neighbour
    // starting at 32 shares no cell with it.
    std::int32_t cell_min_x = 0;
    std::int32_t cell_min_z = 0;
    std::int32_t cell_max_x_exclusive = 0;
    std::int32_t cell_max_z_exclusive = 0;
    std::uint32_t first_module_index = 0;
    std::uint32_t module_index_count = 0;
    // A position in chunk_collision_box_indices, whose entries are the box numbers. A box may be
    // listed by several chunks, so a walk over neighbouring chunks has to skip repeats, as the
    // query scratch does with its marks.
    std::uint32_t first_collision_box_index = 0;
    std::uint32_t collision_box_index_count = 0;
    // The span for boxes this chunk owns, in a table of its own; do not apply it to
    // chunk_collision_box_indices.
    std::uint32_t first_owned_collision_box_index = 0;
    std::uint32_t owned_collision_box_index_count = 0;
};

struct ArenaSpatialIndex {
    std::vector<SpatialChunk> chunks;
    std::vector<std::uint32_t> chunk_module_indices;
    std::vector<std::uint32_t> chunk_collision_box_indices;
    std::vector<std::uint32_t> chunk_owned_collision_box_indices;
    // Chunks are measured in grid cells, not world units. Covering 100 cells with chunks of 16
    // takes 7 chunks, because 6 reach only cell 95.
    std::uint32_t chunk_size_cells = 0;
    std::uint32_t chunks_wide = 0;
    std::uint32_t chunks_high = 0;

    // The chunk's slice of each table; none when its span runs past the table's end.
    std::optional<std::span<const std::uint32_t>> module_indices(const SpatialChunk& chunk) const;
    // The span borrows from this index and must not outlive its table. An empty span is a chunk
    // that lists no boxes, while none means the stored start and count do not fit, so the two need
    // different handling.
    std::optional<std::span<const std::uint32_t>> collision_box_indices(
        const SpatialChunk& chunk) const;
    // Suits work to be done once per box, where the plain list could give the same box again from
    // another chunk.
    std::optional<std::span<const std::uint32_t>> owned_collision_box_indices(
        const SpatialChunk& chunk) const;
    // The `index` of the chunk owning the box, or none.
    std::optional<std::uint32_t> collision_owner_chunk_index(std::uint32_t collision_box) const;
};

// --- relay underpasses -----------------------------------------------------------------------

enum class ArenaUnderpassArchetype : std::uint8_t { OpenFlank = 0, HardChoke = 1 };

struct UnderpassRouteSample {
    std::string id;
    std::int32_t world_x = 0;
    std::int32_t world_y = 0;
    std::int32_t world_z = 0;
};

// Positions and range here carry no millimetre suffix, unlike those of ArenaModulePracticalLight,
// so do not copy them across unconverted; direction, colour, intensity and cosine are in
// thousandths in both.
struct ArenaUnderpassPracticalLight {
    std::string id;
    std::string emitter_solid_id;
    std::uint32_t index = 0;
    std::int32_t world_x = 0;
    std::int32_t world_y = 0;
    std::int32_t world_z = 0;
    std::int32_t direction_x_permille = 0;
    std::int32_t direction_y_permille = 0;
    std::int32_t direction_z_permille = 0;
    std::int32_t color_red_milli = 0;
    std::int32_t color_green_milli = 0;
    std::int32_t color_blue_milli = 0;
    std::int32_t intensity_milli = 0;
    std::int32_t range = 0;
    std::int32_t outer_cone_cosine_milli = 0;
    std::int32_t priority = 0;
};

struct ArenaRelayUnderpass {
    std::string id;
    std::vector<UnderpassRouteSample> route_samples;
    std::vector<ArenaUnderpassPracticalLight> practical_lights;
    // These indices are owned by the underpass itself, so their number is the vector's size and no
    // start and count pair is involved.
    std::vector<std::uint32_t> enclosure_module_indices;
    std::uint32_t index = 0;
    std::uint32_t module_index = 0;
    std::uint32_t relay_socket_index = 0;
    std::int32_t relay_world_x = 0;
    std::int32_t relay_world_y = 0;
    std::int32_t relay_world_z = 0;
    std::int32_t relay_clearance_half_width = 0;
    std::int32_t relay_clearance_half_height = 0;
    std::int32_t relay_clearance_half_depth = 0;
    std::int32_t route_half_width = 0;
    std::uint32_t camera_volume_index = 0;
    ArenaUnderpassArchetype archetype = ArenaUnderpassArchetype::OpenFlank;
};

// --- the whole arena -------------------------------------------------------------------------

struct ArenaArtifactMetadata {
    // Seed 0 is a usable value and differs from an absent seed.
    std::optional<std::int64_t> presentation_seed;
    std::string compiler_version;
    std::vector<ArenaModulePack> module_packs;
    std::optional<std::string> generator_version;
    std::optional<std::string> ruleset_version;
};

// Copying duplicates every table, so pass it by reference. Scratch marks are sized for one arena,
// so replacing the arena also calls for a new scratch.
struct PreparedArenaData {
    ArenaArtifactMetadata metadata;
    ArenaNavigation navigation;
    ArenaSpatialIndex spatial;
    std::vector<ArenaModule> modules;
    std::vector<ArenaCollisionBox> collision_boxes;
    std::vector<ArenaSocket> sockets;
    std::vector<std::uint32_t> socket_edge_indices;
    std::vector<ArenaPowerEdge> edges;
    std::vector<std::uint32_t> edge_route_cell_indices;
    std::vector<ArenaZone> zones;
    std::vector<ArenaHangar> hangars;
    std::vector<ArenaCameraVolume> camera_volumes;
    std::vector<ArenaRelayUnderpass> relay_underpasses;
    std::vector<ArenaTerrainProduct> terrain_products;
    std::vector<ArenaInfrastructureProduct> infrastructure_products;
    std::uint32_t grid_width = 0;
    std::uint32_t grid_height = 0;
    // World size is grid cells times this. Widen or convert before multiplying: 70000 by 70000 is
    // 4900000000, beyond what 32 unsigned bits hold.
    std::uint32_t tile_size = 0;

    // The socket's span of socket_edge_indices; none when it runs past the array.
    std::optional<std::span<const std::uint32_t>> socket_adjacent_edges(
        const ArenaSocket& socket) const;
    // The edge's span of edge_route_cell_indices; none when it runs past the array.
    std::optional<std::span<const std::uint32_t>> edge_route_cells(
        const ArenaPowerEdge& edge) const;
};

}  // namespace arena_data
