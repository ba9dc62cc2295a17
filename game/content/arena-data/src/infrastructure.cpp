// Infrastructure products: components, light anchors, envelopes and the authored tower collapse.

#include <cassert>
#include <utility>

#include "drav_core/numeric.h"
#include "passes.h"

namespace arena_data::prepared {

using namespace tables;
using drav_core::numeric::i128;

namespace {

// Matches the whole text, case included, so an empty or differently spelled name is refused rather
// than mapped to a default kind. prepare_product stops on that error and builds no product.
Expected<ArenaSocketKind> product_socket_kind(std::string_view text) {
    if (text == "relay") return ArenaSocketKind::Relay;
    if (text == "power-core") return ArenaSocketKind::PowerCore;
    if (text == "utility") return ArenaSocketKind::Utility;
    if (text == "hangar-root") return ArenaSocketKind::HangarRoot;
    return std::unexpected(invalid("runtime socket kind is unsupported"));
}

// parentIndex / parentComponentIndex: -1 for none, any other negative value refused.
Expected<std::optional<std::uint32_t>> parent_index(Value row, std::string_view key,
                                                    std::string_view negative_message) {
    // An empty optional means no parent, while 0 is a real parent index. Callers therefore have to
    // test whether the optional holds a value, not whether the index is nonzero.
    std::int32_t parent = 0;
    DRAV_TRY_ASSIGN(parent, required_i32(row, key));
    if (parent == -1) return std::optional<std::uint32_t>();
    // Refusing -2 and below here is what keeps the cast on the next line lossless; without it -2
    // would become index 4294967294.
    if (parent < -1) return std::unexpected(invalid(negative_message));
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(parent));
}

// Checks the presence and type of each field, not its range. The stored index is taken as written;
// prepare_anchors and validate_collapse_contract later compare it with the row's position for the
// components they refer to.
Expected<ArenaInfrastructureComponent> prepare_component(Value row) {
    if (!row.is_object())
        return std::unexpected(invalid("runtime infrastructure component must be an object"));
    ArenaInfrastructureComponent c;
    DRAV_TRY_ASSIGN(c.parent,
                    parent_index(row, "parentIndex",
                                 "runtime infrastructure parent must be -1 or nonnegative"));
    DRAV_TRY_ASSIGN(c.index, required_u32(row, "index"));
    DRAV_TRY_ASSIGN(c.id, required_string(row, "id"));
    DRAV_TRY_ASSIGN(c.model, required_string(row, "model"));
    std::string role;
    DRAV_TRY_ASSIGN(role, required_string(row, "role"));
    DRAV_TRY_ASSIGN(c.role, prepare_infrastructure_role(role));
    // Pairs each key with the address of its field in the local c, so the pointers are good only
    // until the function returns. A new required i32 field needs one more row here, and the row
    // order decides which missing key is reported first.
    const struct {
        std::string_view key;
        std::int32_t* target;
    } values[] = {
        {"scalePermille", &c.scale_permille},
        {"yawQuarterTurns", &c.yaw_quarter_turns},
        {"startXMillimeters", &c.start_x_millimeters},
        {"startYMillimeters", &c.start_y_millimeters},
        {"startZMillimeters", &c.start_z_millimeters},
        {"finalXMillimeters", &c.final_x_millimeters},
        {"finalYMillimeters", &c.final_y_millimeters},
        {"finalZMillimeters", &c.final_z_millimeters},
        {"motionStartPermille", &c.motion_start_permille},
        {"motionEndPermille", &c.motion_end_permille},
        {"visibleStartPermille", &c.visible_start_permille},
        {"localHalfExtentXMillimeters", &c.local_half_extent_x_millimeters},
        {"localHalfExtentYMillimeters", &c.local_half_extent_y_millimeters},
        {"localHalfExtentZMillimeters", &c.local_half_extent_z_millimeters},
    };
    for (const auto& value : values)
        DRAV_TRY_ASSIGN(*value.target, required_i32(row, value.key));
    return c;
}

// Works in two passes: the first reads every row, the second checks the finished list against the
// components. The components must therefore be complete before this is called. A missing or empty
// array means no anchors and is not an error.
Expected<std::vector<ArenaInfrastructurePracticalLightAnchor>> prepare_anchors(
    Value payload, const std::vector<ArenaInfrastructureComponent>& components) {
    std::vector<ArenaInfrastructurePracticalLightAnchor> anchors;
    std::optional<Value> rows;
    DRAV_TRY_ASSIGN(rows, optional_array(payload, "practicalLightAnchors"));
    if (!rows || rows->size() == 0) return anchors;
    if (!try_reserve(anchors, rows->size()))
        return std::unexpected(
            allocation_failed("prepared infrastructure-light allocation failed"));
    for (const Value row : rows->elements()) {
        if (!row.is_object())
            return std::unexpected(
                invalid("runtime infrastructure light anchor must be an object"));
        ArenaInfrastructurePracticalLightAnchor anchor;
        std::uint32_t fixture = 0;
        DRAV_TRY_ASSIGN(fixture, required_u32(row, "fixture"));
        // Tested before the narrowing cast, because 256 would be cut to 0 and could then pass the
        // order check below as the first fixture.
        if (fixture > 255)
            return std::unexpected(invalid("runtime infrastructure light fixture exceeds u8"));
        anchor.fixture = static_cast<std::uint8_t>(fixture);
        DRAV_TRY_ASSIGN(anchor.component_index, required_u32(row, "componentIndex"));
        DRAV_TRY_ASSIGN(anchor.component_x_millimeters, required_i32(row, "componentXMillimeters"));
        DRAV_TRY_ASSIGN(anchor.component_y_millimeters, required_i32(row, "componentYMillimeters"));
        DRAV_TRY_ASSIGN(anchor.component_z_millimeters, required_i32(row, "componentZMillimeters"));
        anchors.push_back(anchor);
    }
    // The empty case has already returned, so the accepted anchor counts are zero and two.
    if (anchors.size() != 2)
        return std::unexpected(
            invalid("runtime infrastructure practical-light anchor budget is invalid"));
    for (std::size_t position = 0; position < anchors.size(); ++position) {
        const auto& anchor = anchors[position];
        // With two rows this demands fixture 0 and then fixture 1. Swapped or repeated fixtures
        // fail, and an anchor's position in the returned list equals its fixture number.
        if (anchor.fixture != position)
            return std::unexpected(
                invalid("runtime infrastructure practical-light fixture order is invalid"));
        if (anchor.component_index >= components.size())
            return std::unexpected(
                invalid("runtime infrastructure light component is outside the assembly"));
        const auto& component = components[anchor.component_index];
        // The bounds test above has to come first, as it guards the lookup. Requiring the stored
        // index to equal the position makes both ways of finding the component agree.
        if (component.index != anchor.component_index ||
            component.role != ArenaInfrastructureRole::BayCollar)
            return std::unexpected(
                invalid("runtime infrastructure light anchor is not on the bay collar"));
    }
    return anchors;
}

// The key must be present here, unlike the light anchors, but its array may be empty. Centres and
// half extents are copied as read, with no range test in this function.
Expected<std::vector<ArenaInfrastructureEnvelope>> prepare_envelopes(Value payload) {
    std::vector<ArenaInfrastructureEnvelope> envelopes;
    Value rows = payload;
    DRAV_TRY_ASSIGN(rows, required_array(payload, "envelopes"));
    if (rows.size() == 0) return envelopes;
    if (!try_reserve(envelopes, rows.size()))
        return std::unexpected(
            allocation_failed("prepared infrastructure-envelope allocation failed"));
    for (const Value row : rows.elements()) {
        if (!row.is_object())
            return std::unexpected(invalid("runtime infrastructure envelope must be an object"));
        ArenaInfrastructureEnvelope e;
        DRAV_TRY_ASSIGN(e.id, required_string(row, "id"));
        DRAV_TRY_ASSIGN(e.center_x_millimeters, required_i32(row, "centerXMillimeters"));
        DRAV_TRY_ASSIGN(e.center_y_millimeters, required_i32(row, "centerYMillimeters"));
        DRAV_TRY_ASSIGN(e.center_z_millimeters, required_i32(row, "centerZMillimeters"));
        DRAV_TRY_ASSIGN(e.half_extent_x_millimeters, required_i32(row, "halfExtentXMillimeters"));
        DRAV_TRY_ASSIGN(e.half_extent_y_millimeters, required_i32(row, "halfExtentYMillimeters"));
        DRAV_TRY_ASSIGN(e.half_extent_z_millimeters, required_i32(row, "halfExtentZMillimeters"));
        envelopes.push_back(std::move(e));
    }
    return envelopes;
}

// Reads one destruction row on its own, without access to the assembly. Agreement with the
// matching component, positive sizes and limits on the shape count are left to
// validate_collapse_contract, which sees both lists.
Expected<ArenaInfrastructureDestructionComponent> prepare_destruction_component(Value row) {
    if (!row.is_object())
        return std::unexpected(invalid("runtime destruction component must be an object"));
    ArenaInfrastructureDestructionComponent d;
    DRAV_TRY_ASSIGN(d.parent, parent_index(row, "parentComponentIndex",
                                           "runtime destruction parent must be -1 or nonnegative"));
    Value shapes = row;
    DRAV_TRY_ASSIGN(shapes, required_array(row, "collisionShapes"));
    // A row without shapes skips the reservation and still passes at this stage; the contract
    // check later demands between one and eight.
    if (shapes.size() != 0 && !try_reserve(d.collision_shapes, shapes.size()))
        return std::unexpected(
            allocation_failed("prepared destruction collision-shape allocation failed"));
    for (const Value element : shapes.elements()) {
        if (!element.is_object())
            return std::unexpected(
                invalid("runtime destruction collision shape must be an object"));
        ArenaInfrastructureDestructionCollisionShape s;
        DRAV_TRY_ASSIGN(s.center_x_millimeters, required_i32(element, "centerXMillimeters"));
        DRAV_TRY_ASSIGN(s.center_y_millimeters, required_i32(element, "centerYMillimeters"));
        DRAV_TRY_ASSIGN(s.center_z_millimeters, required_i32(element, "centerZMillimeters"));
        DRAV_TRY_ASSIGN(s.half_extent_x_millimeters,
                        required_i32(element, "halfExtentXMillimeters"));
        DRAV_TRY_ASSIGN(s.half_extent_y_millimeters,
                        required_i32(element, "halfExtentYMillimeters"));
        DRAV_TRY_ASSIGN(s.half_extent_z_millimeters,
                        required_i32(element, "halfExtentZMillimeters"));
        d.collision_shapes.push_back(s);
    }
    DRAV_TRY_ASSIGN(d.component_index, required_u32(row, "componentIndex"));
    DRAV_TRY_ASSIGN(d.component_id, required_string(row, "componentId"));
    DRAV_TRY_ASSIGN(d.fracture_cluster_id, required_string(row, "fractureClusterId"));
    DRAV_TRY_ASSIGN(d.local_center_x_millimeters, required_i32(row, "localCenterXMillimeters"));
    DRAV_TRY_ASSIGN(d.local_center_y_millimeters, required_i32(row, "localCenterYMillimeters"));
    DRAV_TRY_ASSIGN(d.local_center_z_millimeters, required_i32(row, "localCenterZMillimeters"));
    // The collision centre may be left out axis by axis, and a missing axis counts as 0. It is
    // measured in the same frame as the shape centres, so 0 means the bound is not shifted from
    // the component's own centre on that axis.
    const struct {
        std::string_view key;
        std::int32_t* target;
    } centres[] = {{"collisionCenterXMillimeters", &d.collision_center_x_millimeters},
                   {"collisionCenterYMillimeters", &d.collision_center_y_millimeters},
                   {"collisionCenterZMillimeters", &d.collision_center_z_millimeters}};
    for (const auto& centre : centres) {
        std::optional<std::int32_t> value;
        DRAV_TRY_ASSIGN(value, optional_i32(row, centre.key));
        *centre.target = value.value_or(0);
    }
    DRAV_TRY_ASSIGN(d.half_extent_x_millimeters, required_i32(row, "halfExtentXMillimeters"));
    DRAV_TRY_ASSIGN(d.half_extent_y_millimeters, required_i32(row, "halfExtentYMillimeters"));
    DRAV_TRY_ASSIGN(d.half_extent_z_millimeters, required_i32(row, "halfExtentZMillimeters"));
    // One string serves four keyword fields in turn, so each value has to be mapped to its enum
    // before the next read overwrites it.
    std::string text;
    DRAV_TRY_ASSIGN(text, required_string(row, "massClass"));
    if (text == "light")
        d.mass_class = ArenaDestructionMassClass::Light;
    else if (text == "medium")
        d.mass_class = ArenaDestructionMassClass::Medium;
    else if (text == "heavy")
        d.mass_class = ArenaDestructionMassClass::Heavy;
    else
        return std::unexpected(invalid("runtime destruction mass class is unsupported"));
    DRAV_TRY_ASSIGN(d.minimum_detachment_impulse_millimeters_per_second,
                    required_i32(row, "minimumDetachmentImpulseMillimetersPerSecond"));
    DRAV_TRY_ASSIGN(d.maximum_detachment_impulse_millimeters_per_second,
                    required_i32(row, "maximumDetachmentImpulseMillimetersPerSecond"));
    DRAV_TRY_ASSIGN(text, required_string(row, "materialRole"));
    // Uses the same parser as the component's own role, which lets validate_collapse_contract
    // compare the two enums directly.
    DRAV_TRY_ASSIGN(d.material_role, prepare_infrastructure_role(text));
    DRAV_TRY_ASSIGN(text, required_string(row, "destructionProfile"));
    if (text == "structural-frame")
        d.destruction_profile = ArenaDestructionProfile::StructuralFrame;
    else if (text == "volatile-energy")
        d.destruction_profile = ArenaDestructionProfile::VolatileEnergy;
    else if (text == "tower-crown")
        d.destruction_profile = ArenaDestructionProfile::TowerCrown;
    else if (text == "beacon")
        d.destruction_profile = ArenaDestructionProfile::Beacon;
    else
        return std::unexpected(invalid("runtime destruction profile is unsupported"));
    DRAV_TRY_ASSIGN(d.collision_eligible, required_bool(row, "collisionEligible"));
    // Chosen by its own key and not derived from the destruction profile, so this function accepts
    // any pairing of the two supported lists.
    DRAV_TRY_ASSIGN(text, required_string(row, "gpuSecondaryProfile"));
    if (text == "heavy-metal")
        d.gpu_secondary_profile = ArenaGpuSecondaryProfile::HeavyMetal;
    else if (text == "energy-shards")
        d.gpu_secondary_profile = ArenaGpuSecondaryProfile::EnergyShards;
    else if (text == "crown-fragments")
        d.gpu_secondary_profile = ArenaGpuSecondaryProfile::CrownFragments;
    else if (text == "beacon-sparks")
        d.gpu_secondary_profile = ArenaGpuSecondaryProfile::BeaconSparks;
    else
        return std::unexpected(invalid("runtime destruction GPU-secondary profile is unsupported"));
    DRAV_TRY_ASSIGN(d.quality_priority, required_i32(row, "qualityPriority"));
    DRAV_TRY_ASSIGN(d.forge_label, required_string(row, "forgeLabel"));
    DRAV_TRY_ASSIGN(d.deterministic_seed, required_u32(row, "deterministicSeed"));
    return d;
}

// Builds the product from two places: the limits come from the nested budget object, the rest from
// the destruction object itself. The limits are copied from the document and not computed from the
// rows; validate_collapse_contract then judges both.
Expected<ArenaInfrastructureDestructionProduct> prepare_destruction(Value value) {
    if (!value.is_object())
        return std::unexpected(invalid("runtime infrastructure destruction must be an object"));
    Value budget = value;
    DRAV_TRY_ASSIGN(budget, required_object(value, "budget"));
    Value rows = value;
    DRAV_TRY_ASSIGN(rows, required_array(value, "components"));
    ArenaInfrastructureDestructionProduct d;
    if (rows.size() != 0 && !try_reserve(d.components, rows.size()))
        return std::unexpected(
            allocation_failed("prepared destruction-component allocation failed"));
    // One bad row ends the whole preparation, so a returned product holds every row in document
    // order. That order matters later, because a parent has to appear before its children.
    for (const Value row : rows.elements()) {
        ArenaInfrastructureDestructionComponent component;
        DRAV_TRY_ASSIGN(component, prepare_destruction_component(row));
        d.components.push_back(std::move(component));
    }
    DRAV_TRY_ASSIGN(d.schema_version, required_u32(value, "schemaVersion"));
    DRAV_TRY_ASSIGN(d.profile, required_string(value, "profile"));
    DRAV_TRY_ASSIGN(d.maximum_components, required_i32(budget, "maximumComponents"));
    DRAV_TRY_ASSIGN(d.maximum_hero_bodies, required_i32(budget, "maximumHeroBodies"));
    DRAV_TRY_ASSIGN(d.maximum_gpu_secondary_fragments,
                    required_i32(budget, "maximumGpuSecondaryFragments"));
    DRAV_TRY_ASSIGN(d.maximum_concurrent_collapses,
                    required_i32(budget, "maximumConcurrentCollapses"));
    return d;
}

// The negation cannot overflow for the values passed here: the difference of two i32 numbers stays
// within about 2^32 either side of zero, far from the lowest i64.
std::int64_t magnitude(std::int64_t v) {
    return v < 0 ? -v : v;
}

// Tests one axis of a shape against its bound. With a bound centred on 0 and a half extent of 500,
// a shape at 300 with half extent 200 reaches 500 and fits, while one at 301 reaches 501 and does
// not. A shape at -300 gives the same result as one at 300.
bool within_bound(std::int32_t shape_centre, std::int32_t shape_half, std::int32_t bound_centre,
                  std::int32_t bound_half) {
    // |shape centre - bound centre| + shape half <= bound half, exact in 64 bits.
    const std::int64_t reach =
        magnitude(std::int64_t{shape_centre} - bound_centre) + std::int64_t{shape_half};
    // Equality passes, so a shape may lie flush with the face of its bound.
    return reach <= bound_half;
}

// The collapse of a strategic tower as the runtime and the presentation rely on it.
Status validate_collapse_contract(const ArenaInfrastructureDestructionProduct& destruction,
                                  const std::vector<ArenaInfrastructureComponent>& components) {
    // Has to succeed before validate_initial_destruction_collision_proxies runs, because that
    // function indexes the components and fills fixed-size arrays on the strength of the limits
    // checked here. Version and profile must match exactly; a higher version is refused too.
    if (destruction.schema_version != 2 || destruction.profile != "strategic-tower-collapse-v1")
        return std::unexpected(
            invalid("runtime infrastructure destruction profile is unsupported"));
    // The figures are exact demands, not upper limits: a document that declares three components
    // and supplies three is refused. The fixed row count, together with the limit of eight shapes
    // per row below, bounds the number of proxies the later check has to store.
    if (destruction.maximum_components != 4 || destruction.maximum_hero_bodies != 3 ||
        destruction.maximum_gpu_secondary_fragments != 96 ||
        destruction.maximum_concurrent_collapses != 4 || destruction.components.size() != 4)
        return std::unexpected(invalid("runtime infrastructure destruction budget is invalid"));
    const auto& parts = destruction.components;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const auto& d = parts[k];
        const std::uint32_t c = d.component_index;
        // Guards the lookup just below, since component_index comes straight from the document.
        if (c >= components.size())
            return std::unexpected(
                invalid("runtime destruction component is outside the assembly"));
        const auto& component = components[c];
        // The destruction row repeats the id, role and position of its component, and all of them
        // must agree. The position is compared with the component's final coordinates, not its
        // start coordinates. Extents of at least 1 rule out flat bodies.
        bool consistent = component.index == c && component.id == d.component_id &&
                          component.role == d.material_role &&
                          component.final_x_millimeters == d.local_center_x_millimeters &&
                          component.final_y_millimeters == d.local_center_y_millimeters &&
                          component.final_z_millimeters == d.local_center_z_millimeters &&
                          !d.fracture_cluster_id.empty() && !d.forge_label.empty() &&
                          d.quality_priority >= 1 && d.half_extent_x_millimeters >= 1 &&
                          d.half_extent_y_millimeters >= 1 && d.half_extent_z_millimeters >= 1 &&
                          !d.collision_shapes.empty() && d.collision_shapes.size() <= 8;
        // Each shape needs volume and must lie inside the component's bound on all three axes.
        // Once consistent is false it stays false, so the result is read a single time after the
        // impulse test, and all these causes share one message.
        for (const auto& s : d.collision_shapes) {
            consistent =
                consistent && s.half_extent_x_millimeters >= 1 &&
                s.half_extent_y_millimeters >= 1 && s.half_extent_z_millimeters >= 1 &&
                within_bound(s.center_x_millimeters, s.half_extent_x_millimeters,
                             d.collision_center_x_millimeters, d.half_extent_x_millimeters) &&
                within_bound(s.center_y_millimeters, s.half_extent_y_millimeters,
                             d.collision_center_y_millimeters, d.half_extent_y_millimeters) &&
                within_bound(s.center_z_millimeters, s.half_extent_z_millimeters,
                             d.collision_center_z_millimeters, d.half_extent_z_millimeters);
        }
        // Equal minimum and maximum impulses pass, which gives a fixed impulse; a minimum of 0
        // does not.
        consistent = consistent && d.minimum_detachment_impulse_millimeters_per_second >= 1 &&
                     d.maximum_detachment_impulse_millimeters_per_second >=
                         d.minimum_detachment_impulse_millimeters_per_second;
        if (!consistent)
            return std::unexpected(
                invalid("runtime destruction component contract is inconsistent"));
        // Looking only at earlier rows still compares each pair once: four rows need 0 + 1 + 2 + 3
        // = 6 comparisons. Any single match is enough to refuse the row, so two parts with
        // different components and clusters still fail if their seeds are equal.
        for (std::size_t j = 0; j < k; ++j) {
            if (parts[j].component_index == c ||
                parts[j].fracture_cluster_id == d.fracture_cluster_id ||
                parts[j].deterministic_seed == d.deterministic_seed)
                return std::unexpected(
                    invalid("runtime destruction component identities are duplicated"));
        }
        // The parent is a component index, not a row position in this list. It must be smaller
        // than the row's own index and belong to an earlier row, so links cannot form a cycle and
        // a walk in list order meets each parent before its children. The first row must have no
        // parent; later rows may also have none.
        if (d.parent) {
            bool attached = false;
            for (std::size_t j = 0; j < k; ++j)
                attached = attached || parts[j].component_index == *d.parent;
            if (*d.parent >= c || k == 0 || !attached)
                return std::unexpected(invalid("runtime destruction attachment graph is invalid"));
        }
    }
    // Four rows are guaranteed by now, so exactly one of them is not collision eligible. The 3
    // matches maximum_hero_bodies and must change together with it.
    std::size_t eligible = 0;
    for (const auto& d : parts)
        eligible += d.collision_eligible ? 1 : 0;
    if (eligible != 3)
        return std::unexpected(
            invalid("runtime destruction hero-body budget is not fully authored"));
    return {};
}

// The order of steps matters: the components are read first because the anchors and the
// destruction data are checked against them. The product index comes from the element's position
// in the array, not from a field in the document.
Expected<ArenaInfrastructureProduct> prepare_product(Value element, std::size_t position) {
    if (!element.is_object())
        return std::unexpected(invalid("runtime infrastructure product must be an object"));
    // A missing payload, one that is not an object and an empty object all end in the same
    // message.
    const auto payload = member(element, "payload");
    if (!payload || !payload->is_object() || payload->size() == 0)
        return std::unexpected(invalid("runtime object field is missing or invalid"));
    Value budget = element;
    DRAV_TRY_ASSIGN(budget, required_object(*payload, "budget"));
    ArenaInfrastructureProduct p;
    Value rows = element;
    DRAV_TRY_ASSIGN(rows, required_array(*payload, "components"));
    if (rows.size() != 0 && !try_reserve(p.components, rows.size()))
        return std::unexpected(
            allocation_failed("prepared infrastructure-component allocation failed"));
    for (const Value row : rows.elements()) {
        ArenaInfrastructureComponent component;
        DRAV_TRY_ASSIGN(component, prepare_component(row));
        p.components.push_back(std::move(component));
    }
    DRAV_TRY_ASSIGN(p.practical_light_anchors, prepare_anchors(*payload, p.components));
    DRAV_TRY_ASSIGN(p.envelopes, prepare_envelopes(*payload));
    // Without the key the product has no destruction data and both checks are skipped. With it,
    // the contract check must run first, as the proxy check only asserts what the contract has
    // established. The data is moved into the product after both succeed.
    if (const auto destruction = member(*payload, "destruction")) {
        ArenaInfrastructureDestructionProduct d;
        DRAV_TRY_ASSIGN(d, prepare_destruction(*destruction));
        DRAV_TRY(validate_collapse_contract(d, p.components));
        DRAV_TRY(validate_initial_destruction_collision_proxies(d.components, p.components));
        p.destruction = std::move(d);
    }
    // Keeps the cast below lossless: position 4294967296 would otherwise wrap to index 0 and
    // collide with the first product.
    if (position > 0xFFFFFFFFu)
        return std::unexpected(invalid("prepared infrastructure index exceeds u32"));
    p.index = static_cast<std::uint32_t>(position);
    DRAV_TRY_ASSIGN(p.schema_version, required_u32(*payload, "schemaVersion"));
    DRAV_TRY_ASSIGN(p.profile, required_string(*payload, "profile"));
    std::string kind;
    DRAV_TRY_ASSIGN(kind, required_string(*payload, "socketKind"));
    DRAV_TRY_ASSIGN(p.socket_kind, product_socket_kind(kind));
    DRAV_TRY_ASSIGN(p.tile_size_millimeters, required_i32(*payload, "tileSizeMillimeters"));
    DRAV_TRY_ASSIGN(p.root_y_millimeters, required_i32(*payload, "rootYMillimeters"));
    DRAV_TRY_ASSIGN(p.collision_start_permille, required_i32(*payload, "collisionStartPermille"));
    DRAV_TRY_ASSIGN(p.maximum_components, required_i32(budget, "maximumComponents"));
    DRAV_TRY_ASSIGN(p.maximum_moving_components, required_i32(budget, "maximumMovingComponents"));
    DRAV_TRY_ASSIGN(p.maximum_render_entities_per_socket,
                    required_i32(budget, "maximumRenderEntitiesPerSocket"));
    DRAV_TRY_ASSIGN(p.maximum_draw_groups, required_i32(budget, "maximumDrawGroups"));
    DRAV_TRY_ASSIGN(p.maximum_transform_bytes_per_socket,
                    required_i32(budget, "maximumTransformBytesPerSocket"));
    // Read from the outer element, beside the payload and not inside it. The text is stored as
    // given; nothing here computes a digest to compare it with.
    DRAV_TRY_ASSIGN(p.product_sha256, required_string(element, "productSha256"));
    return p;
}

// An axis-aligned box in assembly space, with x, y and z at indices 0, 1 and 2. Lengths are
// millimetres times permille, which avoids division and rounding: 1500 mm at scale 750 is stored
// as 1125000, meaning 1125 mm.
struct Proxy {
    i128 centre[3];
    i128 half[3];
};

// The 64-bit magnitude cannot stand in here, because passing it an i128 would narrow the value and
// drop the high bits of a large distance.
i128 magnitude128(i128 v) {
    return v < 0 ? -v : v;
}

}  // namespace

// The position in kRoles is cast straight to the enum, so the list must keep the order and
// numbering of ArenaInfrastructureRole: "hatch-leaf" stands at 2 and yields the enumerator with
// value 2. A role added or moved in only one of the two would map names to wrong roles without any
// error.
Expected<ArenaInfrastructureRole> prepare_infrastructure_role(std::string_view text) {
    constexpr std::string_view kRoles[] = {"bay-collar",  "bay-well",     "hatch-leaf",  "lift",
                                           "tower-frame", "tower-energy", "tower-crown", "beacon"};
    for (std::size_t i = 0; i < std::size(kRoles); ++i)
        if (text == kRoles[i]) return static_cast<ArenaInfrastructureRole>(i);
    return std::unexpected(invalid("runtime infrastructure component role is unsupported"));
}

// Puts the shapes of every collision-eligible part in place at its local centre and tests that
// none reaches below height 0 and that no two parts overlap. The caller must have run
// validate_collapse_contract on the same data, because the index and array limits are only
// asserted and an assert disappears when NDEBUG is defined.
Status validate_initial_destruction_collision_proxies(
    const std::vector<ArenaInfrastructureDestructionComponent>& destruction,
    const std::vector<ArenaInfrastructureComponent>& components) {
    // Thousandths of a millimetre of admissible i32 inputs reach 2^62 + 2^41, and their
    // differences and sums pass 2^63: the whole check runs in 128 bits.
    constexpr std::size_t kMaxProxies = 4 * 8;
    Proxy proxies[kMaxProxies];
    // Holds, for each hero, the index of its first proxy. All proxies below that index belong to
    // earlier heroes, which is what the overlap loop relies on.
    std::size_t hero_begin[5] = {};
    std::size_t count = 0;
    std::size_t heroes = 0;
    for (const auto& hero : destruction) {
        // A skipped part takes neither a proxy nor a hero slot, so it may overlap the others or
        // reach below the deck without being refused here.
        if (!hero.collision_eligible) continue;
        assert(hero.component_index < components.size() && heroes < 4 &&
               count + hero.collision_shapes.size() <= kMaxProxies &&
               "collapse contract validated before the proxy check");
        const auto& component = components[hero.component_index];
        const i128 scale = component.scale_permille;
        // Reduces any turn count to 0..3, negative ones included. The unsigned cast wraps modulo
        // 2^32, a multiple of four, so -1 becomes 4294967295 and masks to 3, and 5 masks to 1.
        const unsigned quarter = static_cast<std::uint32_t>(component.yaw_quarter_turns) & 3u;
        hero_begin[heroes] = count;
        for (const auto& shape : hero.collision_shapes) {
            i128 x = shape.center_x_millimeters;
            i128 z = shape.center_z_millimeters;
            i128 hx = shape.half_extent_x_millimeters;
            i128 hz = shape.half_extent_z_millimeters;
            // Turns the shape about the vertical axis with whole numbers only, so the result is
            // exact. One quarter takes the centre (x, z) to (-z, x): (300, 100) becomes (-100,
            // 300). Odd quarters also swap the x and z half extents; y is untouched.
            switch (quarter) {
                case 1:
                    std::swap(hx, hz);
                    // Both odd cases read from shape and not from the locals, since x is
                    // overwritten before z is computed.
                    x = -i128{shape.center_z_millimeters};
                    z = shape.center_x_millimeters;
                    break;
                case 2:
                    x = -x;
                    z = -z;
                    break;
                case 3:
                    std::swap(hx, hz);
                    x = shape.center_z_millimeters;
                    z = -i128{shape.center_x_millimeters};
                    break;
                default:
                    break;
            }
            Proxy& p = proxies[count];
            // Only the offset inside the component is scaled. The local centre is already in
            // assembly millimetres and is multiplied by 1000 just to reach the same unit: centre
            // 2000, offset 300 and scale 500 give 2000000 + 150000 = 2150000, or 2150 mm.
            p.centre[0] = i128{hero.local_center_x_millimeters} * 1000 + x * scale;
            p.centre[1] = i128{hero.local_center_y_millimeters} * 1000 +
                          i128{shape.center_y_millimeters} * scale;
            p.centre[2] = i128{hero.local_center_z_millimeters} * 1000 + z * scale;
            p.half[0] = hx * scale;
            p.half[1] = i128{shape.half_extent_y_millimeters} * scale;
            p.half[2] = hz * scale;
            // A box whose underside lies exactly at 0 passes. With a local height of 500, a shape
            // offset of 0, a half extent of 500 and scale 1000, the underside is 500000 - 500000 =
            // 0.
            if (p.centre[1] - p.half[1] < 0)
                return std::unexpected(invalid(
                    "runtime destruction collision proxy begins below the deployment deck"));
            // Stops at the current hero's first proxy, so shapes of one part may overlap each
            // other, as they may when several boxes approximate one body.
            for (std::size_t earlier = 0; earlier < hero_begin[heroes]; ++earlier) {
                const Proxy& q = proxies[earlier];
                bool penetrates = true;
                // Boxes penetrate only if they overlap on all three axes; a gap on one axis is
                // enough to separate them. The strict comparison lets faces touch: centres 1000000
                // apart with half extents of 500000 each give 1000000 < 1000000, which is false.
                for (int axis = 0; axis < 3; ++axis)
                    penetrates = penetrates && magnitude128(p.centre[axis] - q.centre[axis]) <
                                                   p.half[axis] + q.half[axis];
                if (penetrates)
                    return std::unexpected(
                        invalid("runtime destruction hero collision proxies initially penetrate"));
            }
            ++count;
        }
        // Advances only after all shapes of this part are stored, so hero_begin[heroes] stays
        // fixed while they are compared.
        ++heroes;
    }
    return {};
}

// An absent table and an empty one both give an empty list. The first product that fails ends the
// call with its error, so a partly filled list is not returned.
Expected<std::vector<ArenaInfrastructureProduct>> prepare_infrastructure_products(
    std::optional<Value> rows) {
    std::vector<ArenaInfrastructureProduct> products;
    if (!rows || rows->size() == 0) return products;
    if (!try_reserve(products, rows->size()))
        return std::unexpected(
            allocation_failed("prepared infrastructure-product allocation failed"));
    // Counts elements in document order and becomes each product's index, so moving a row in the
    // document renumbers the products after it.
    std::size_t position = 0;
    for (const Value element : rows->elements()) {
        ArenaInfrastructureProduct product;
        DRAV_TRY_ASSIGN(product, prepare_product(element, position));
        products.push_back(std::move(product));
        ++position;
    }
    return products;
}

}  // namespace arena_data::prepared
