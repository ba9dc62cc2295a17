"""Builds the game ship from its design sources: the model files and the unsealed manifest.

Usage: generate.py DESIGN_DIR SHIP_DIR UNSEALED_MANIFEST

Writes SHIP_DIR/ship.glb and SHIP_DIR/attachments/<name>-<16 hex>.glb (the first 16 digits of the
file's SHA-256), removing stale attachments, and the manifest with "artifactID", the shield's
"radiusMillimeters" and the collision "productIdentity" left for seal.py. Every count, range,
bound, digest, topology figure, mass proxy, thrust figure and scale is computed here from the
geometry; the design sources give only shapes, names and intent. Same sources, same bytes.

Handedness: the design sources are written with x to starboard, the pilot's right, y up and z
forward. The game draws in glTF's right-handed frame, where a model facing +z with +y up has its
left (port) at +x and the pilot's right at -x. Every point and direction is mirrored across
x = 0 on its way from the design into the models and the manifest (to_model), here and nowhere
else, so that a part named "left" or "port" sits on the pilot's left and the starboard screen on
the pilot's right.
"""
import hashlib
import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import glb  # noqa: E402
import mesh  # noqa: E402

DESIGN_FILES = ["collision.json", "cockpit.json", "destruction.json", "equipment.json",
                "geometry.json", "ship.json", "skeleton.json"]
MAX_OUTWARD_ERROR = 0.01
PITCH_SAMPLES = 64


class DesignError(Exception):
    pass


def require(condition, message):
    if not condition:
        raise DesignError(message)


def load_design(directory):
    """The parsed sources and the blueprint digest over their bytes."""
    digest = hashlib.sha256()
    design = {}
    for name in DESIGN_FILES:
        with open(os.path.join(directory, name), "rb") as source:
            data = source.read()
        # Name, NUL, 64-bit length, bytes: no two source sets share a digest.
        digest.update(name.encode("utf-8") + b"\0" + struct.pack("<Q", len(data)) + data)
        design[name[:-5]] = json.loads(data.decode("utf-8"))
    return design, digest.hexdigest()


def to_model(v):
    """A design point or direction (x to starboard) in the model frame (x to port)."""
    return [-v[0], v[1], v[2]]


def axis_to_model(axis):
    """A rotation axis in the model frame: mirroring reverses the sense of a turn, so the axis
    mirrored and then reversed turns the mirrored part the way the design turns its own."""
    return [axis[0], -axis[1], -axis[2]]


def bounds_to_model(lo, hi):
    """A design box in the model frame."""
    return [-hi[0], lo[1], lo[2]], [-lo[0], hi[1], hi[2]]


def unit(v):
    length = math.sqrt(sum(c * c for c in v))
    require(length > 0.0, f"zero-length direction {v}")
    return [c / length for c in v]


def clean(value):
    """JSON-ready copy: -0.0 written as 0.0 (sign bits of zero are contract data)."""
    if isinstance(value, float):
        return value + 0.0
    if isinstance(value, list):
        return [clean(v) for v in value]
    if isinstance(value, dict):
        return {k: clean(v) for k, v in value.items()}
    return value


def vec(v):
    return {"x": float(v[0]), "y": float(v[1]), "z": float(v[2])}


def frame(position, forward, up):
    return {"position": vec(position), "forward": vec(forward), "up": vec(up)}


def bounds_of(points):
    return ([min(p[i] for p in points) for i in range(3)],
            [max(p[i] for p in points) for i in range(3)])


def bounds_record(lo, hi):
    return {"minimum": vec(lo), "maximum": vec(hi)}


def rotate(axis, angle, v):
    """v turned by angle about axis (Rodrigues), as the weapon rig turns anchors."""
    s, c = math.sin(angle), math.cos(angle)
    kv = mesh.cross(axis, v)
    along = mesh.dot(axis, v) * (1.0 - c)
    return [v[i] * c + kv[i] * s + axis[i] * along for i in range(3)]


def to_parent(node_frame, p):
    origin, forward, up = node_frame
    right = mesh.cross(up, forward)
    return [origin[i] + right[i] * p[0] + up[i] * p[1] + forward[i] * p[2] for i in range(3)]


def to_node(node_frame, p):
    origin, forward, up = node_frame
    right = mesh.cross(up, forward)
    d = mesh.sub(p, origin)
    return [mesh.dot(d, right), mesh.dot(d, up), mesh.dot(d, forward)]


# Ring segments of the hull's reduced tiers: each tier divides every loft's segment count again,
# and takes fewer where the part's sections stay within the tier's budget with fewer: a small part
# keeps its shape with far fewer segments than the hull.
LOD_DIVISORS = (2, 4)
MIN_LOD_SEGMENTS = 4
# The tiers' root displacement bounds as fractions of the full model's extent (the catalogue's
# family record declares the same); a part's sections may stray from the full tier's by half.
LOD_BOUND_FRACTIONS = (0.02, 0.08)
LOD_PART_BUDGET = 0.5


def tier_budget(extent, tier):
    """How far (metres) a part's sections may stray from the design's in reduced tier 1 or 2 of a
    model whose coordinates reach `extent`."""
    return extent * LOD_BOUND_FRACTIONS[tier - 1] * LOD_PART_BUDGET


def reduced(segments, divisor):
    return max(MIN_LOD_SEGMENTS, min(segments, segments // divisor))


def point_to_polygon(point, polygon):
    """The distance from a point to a closed polygon's edges, in its plane."""
    best = math.inf
    px, py = point
    for k, (ax, ay) in enumerate(polygon):
        bx, by = polygon[(k + 1) % len(polygon)]
        dx, dy = bx - ax, by - ay
        length = dx * dx + dy * dy
        t = 0.0 if length == 0.0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
        best = min(best, math.hypot(px - ax - t * dx, py - ay - t * dy))
    return best


def section_error(fine, coarse):
    """How far the finer part's section rings stray from the coarser one's, station by station."""
    return max(point_to_polygon(point, coarse_ring)
               for (_, fine_ring), (_, coarse_ring) in zip(fine.rings[1], coarse.rings[1])
               for point in fine_ring)


def tier_segments(make, segments, divisor, budget):
    """The fewest ring segments, among the divisors of the design's count (so the tier's ring
    points are the design's) up to the tier's plain division, whose sections stay within the
    budget of the design's; the plain division when none does."""
    limit = reduced(segments, divisor)
    if budget is None:
        return limit
    fine = make(segments)
    for n in range(MIN_LOD_SEGMENTS, limit):
        if segments % n == 0 and section_error(fine, make(n)) <= budget:
            return n
    return limit


def part_maker(item):
    """A design item's solid as a function of its ring segments, and the design's count."""
    if "loft" in item:
        loft = item["loft"]
        sections = [{"at": s[0], "center": [s[1], s[2]], "half": [s[3], s[4]],
                     "exponent": s[5]} for s in loft["sections"]]

        def make_loft(n):
            return mesh.loft(loft["axis"], sections, n)
        return make_loft, loft["segments"]
    b = item["block"]

    def make_block(n):
        return mesh.chamfered(b["axis"], b["from"], b["to"], b["center"], b["half"],
                              b["exponent"], b["chamfer"], n, b.get("taper", 0.9))
    return make_block, b["segments"]


def build_parts(spec, divisor=1, budget=None):
    """The solids of one module's design, in the model frame. A reduced tier (divisor above 1)
    takes tier_segments' count under the budget (metres), or the plain division without one."""
    parts = []
    for item in spec:
        make, segments = part_maker(item)
        part = make(segments if divisor == 1 else tier_segments(make, segments, divisor, budget))
        parts.append(mesh.mirrored(part))
        if item.get("mirror"):
            parts.append(part)
    return parts


def instrument_frame(instrument):
    """Position, forward (the face's normal, toward the pilot) and up of an instrument face in the
    model frame. The design turns a face toward the pilot by its yaw (positive for a face on the
    starboard side) and tilts it back by its tilt."""
    tilt = math.radians(instrument["tiltDegrees"])
    yaw = math.radians(instrument["yawDegrees"])
    forward = [-math.cos(tilt) * math.sin(yaw), math.sin(tilt), -math.cos(tilt) * math.cos(yaw)]
    up = [math.sin(tilt) * math.sin(yaw), math.cos(tilt), math.sin(tilt) * math.cos(yaw)]
    return to_model(instrument["position"]), to_model(forward), to_model(up)


class Resource:
    """One model file: its modules' geometry back to back, in the node's module order."""

    def __init__(self, node, parts, modules, surfaces):
        self.node = node
        self.positions = []
        self.normals = []
        self.surfaces = []
        self.clusters = []
        self.groups = []
        self.triangles = []
        self.ranges = {}
        self.module_positions = {}
        for position, module_id in enumerate(node["modules"]):
            first_vertex = len(self.positions)
            first_index = 3 * len(self.triangles)
            for part in parts[module_id]:
                base = len(self.positions)
                self.positions += [[mesh.f32(c) for c in p] for p in part.vertices]
                self.normals += mesh.vertex_normals(part.vertices, part.triangles)
                self.triangles += [(a + base, b + base, c + base) for a, b, c in part.triangles]
            count = len(self.positions) - first_vertex
            surface = surfaces[modules[module_id]["materialZone"]]
            self.surfaces += [surface] * count
            # One visibility cluster per module, rising by one at each module boundary; the
            # component group is the module's place on its node (its bit in the node mask).
            self.clusters += [position] * count
            self.groups += [position] * count
            self.ranges[module_id] = (first_vertex, count, first_index,
                                      3 * len(self.triangles) - first_index)
            self.module_positions[module_id] = position
        require(len(node["modules"]) <= 64, f"node {node['id']} mounts more than 64 modules")
        self.bounds = bounds_of(self.positions)

    def module_points(self, module_id):
        first, count, _, _ = self.ranges[module_id]
        return self.positions[first:first + count]


def reduced_tiers(full, design, modules, ship, stem):
    """The reduced tiers of one model file: the same modules with fewer ring segments, within the
    tiers' bounds of the model's own extent, so each tier has fewer triangles and no more vertices
    than the one before. Written as "<stem>1.glb" and "<stem>2.glb"."""
    tiers = []
    previous = full
    extent = max(abs(c) for p in full.positions for c in p)
    node_modules = {module_id: design["geometry"]["modules"][module_id]
                    for module_id in full.node["modules"]}
    for tier, divisor in enumerate(LOD_DIVISORS, start=1):
        budget = tier_budget(extent, tier)
        lod_parts = {module_id: build_parts(spec, divisor, budget)
                     for module_id, spec in node_modules.items()}
        lod = Resource(full.node, lod_parts, modules, ship["surfaces"])
        path = f"{stem}{tier}.glb"
        require(len(lod.triangles) < len(previous.triangles)
                and len(lod.positions) <= len(previous.positions),
                f"{path} is coarser than the tier before it")
        lod.data = glb.write_glb(full.node["renderResourceID"], lod.positions, lod.normals,
                                 lod.surfaces, lod.clusters, lod.groups, lod.triangles,
                                 ship["materialProfile"])
        lod.path = path
        tiers.append(lod)
        previous = lod
    return tiers


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    design_dir, ship_dir, unsealed_path = argv[1:]
    design, blueprint = load_design(design_dir)
    ship = design["ship"]
    skeleton = design["skeleton"]
    equipment = design["equipment"]
    collision = design["collision"]
    cockpit = design["cockpit"]
    destruction = design["destruction"]

    modules = {m["id"]: m for m in ship["modules"]}
    parts = {module_id: build_parts(spec)
             for module_id, spec in design["geometry"]["modules"].items()}
    require(set(parts) == set(modules), "every module has geometry and metadata")

    # Model files, one per node.
    nodes = skeleton["nodes"]
    node_frames = {n["id"]: (to_model(n["frame"]["position"]),
                             unit(to_model(n["frame"]["forward"])),
                             unit(to_model(n["frame"]["up"]))) for n in nodes}
    joint_axes = {j["id"]: unit(axis_to_model(j["axis"])) for j in skeleton["joints"]}
    resources = []
    for node in nodes:
        resource = Resource(node, parts, modules, ship["surfaces"])
        topology = mesh.Topology(resource.positions, resource.triangles)
        require(topology.boundary_edges == 0 and topology.non_manifold_edges == 0
                and topology.inconsistent_edges == 0 and topology.degenerate_triangles == 0,
                f"{node['id']} is not a closed, consistently wound manifold")
        resource.topology = topology
        resource.data = glb.write_glb(node["renderResourceID"], resource.positions,
                                      resource.normals, resource.surfaces, resource.clusters,
                                      resource.groups, resource.triangles,
                                      ship["materialProfile"])
        resource.sha256 = hashlib.sha256(resource.data).hexdigest()
        if node["path"] == "ship.glb":
            resource.path = "ship.glb"
        else:
            resource.path = f"{node['path']}-{resource.sha256[:16]}.glb"
        resources.append(resource)
    hull = resources[0]
    require(hull.node["id"] == "ship-root" and hull.path == "ship.glb",
            "the first node is the root, drawn by ship.glb")
    # Reduced tiers of the hull for progressive level of detail, and of each part a joint turns
    # (the cannon, drawn at the tier its ship is drawn at): "ship-lod1.glb" and "ship-lod2.glb",
    # "<node path>-lod1.glb" and "-lod2.glb".
    lods = reduced_tiers(hull, design, modules, ship, "ship-lod")
    for resource in resources[1:]:
        if any(j["childNodeID"] == resource.node["id"] for j in skeleton["joints"]):
            lods += reduced_tiers(resource, design, modules, ship, f"{resource.node['path']}-lod")
    by_module = {m: r for r in resources for m in r.node["modules"]}
    node_of = {m: r.node for r in resources for m in r.node["modules"]}

    # Bounds of the whole ship, the cannon swept through its pitch range.
    points = list(hull.positions)
    for resource in resources[1:]:
        node = resource.node
        joint = next((j for j in skeleton["joints"] if j["childNodeID"] == node["id"]), None)
        angles = [0.0]
        if joint is not None:
            lo, hi = joint["minimumRadians"], joint["maximumRadians"]
            angles = [lo + (hi - lo) * i / PITCH_SAMPLES for i in range(PITCH_SAMPLES + 1)]
        for angle in angles:
            for p in resource.positions:
                q = rotate(joint_axes[joint["id"]], angle, p) if joint is not None else p
                points.append(to_parent(node_frames[node["id"]], q))
    ship_min, ship_max = bounds_of(points)

    # Mass proxy: the mean of the hull's vertices.
    count = len(hull.positions)
    centre_of_mass = [sum(p[i] for p in hull.positions) / count for i in range(3)]

    # Anchors.
    anchors = []
    anchor_frames = {}
    for a in equipment["anchors"]:
        position = (centre_of_mass if a["position"] == "centre-of-mass"
                    else to_model(a["position"]))
        forward, up = unit(to_model(a["forward"])), unit(to_model(a["up"]))
        require(abs(mesh.dot(forward, up)) < 1e-12, f"anchor {a['id']} axes are orthogonal")
        anchor_frames[a["id"]] = (position, forward, up)
        record = {"id": a["id"], "kind": a["kind"], "frame": frame(position, forward, up),
                  "clearanceRadius": float(a["clearanceRadius"]),
                  "mountedModuleIDs": a["mountedModuleIDs"]}
        if "socketID" in a:
            record["socketID"] = a["socketID"]
        record["nodeID"] = a.get("nodeID", "ship-root")
        anchors.append(record)

    sockets = []
    for s in equipment["equipmentSockets"]:
        record = {"id": s["id"], "symmetryGroup": s["symmetryGroup"],
                  "equipmentClass": s["equipmentClass"],
                  "frame": frame(to_model(s["position"]), unit(to_model(s["forward"])),
                                 unit(to_model(s["up"]))),
                  "maximumModuleMass": float(s["maximumModuleMass"]),
                  "recoilAxis": vec(unit(to_model(s["recoilAxis"]))), "powerBus": s["powerBus"],
                  "coolantLoop": s["coolantLoop"]}
        if "installedModuleID" in s:
            record["installedModule"] = s["installedModule"]
            record["installedModuleID"] = s["installedModuleID"]
        sockets.append(record)

    actuators = []
    for a in equipment["actuators"]:
        require(a["id"] in anchor_frames, f"actuator {a['id']} stands on an anchor of its id")
        position, forward, up = anchor_frames[a["id"]]
        record = {"id": a["id"], "kind": a["kind"], "frame": frame(position, forward, up),
                  "forceDirection": vec(unit(to_model(a["forceDirection"]))),
                  "maximumForceInSimulationUnits": float(a["maximumForceInSimulationUnits"]),
                  "controlChannels": a["controlChannels"], "fxProfile": a["fxProfile"],
                  "emissiveRegion": a["emissiveRegion"],
                  "mountedModuleIDs": a["mountedModuleIDs"]}
        if "fxNozzles" in a:
            record["fxFrames"] = [frame(to_model(n), forward, up) for n in a["fxNozzles"]]
        actuators.append(record)
    fx_frames = sum(len(a.get("fxFrames", [])) or 1 for a in actuators)
    require(fx_frames <= 16, f"{fx_frames} effect frames; the thruster emitter holds 16")

    # Combined main thrust line and its offset from the mass proxy.
    mains = [a for a in equipment["actuators"] if a["kind"] == "main-engine"]
    total_force = sum(a["maximumForceInSimulationUnits"] for a in mains)
    thrust = [sum(a["maximumForceInSimulationUnits"] * unit(to_model(a["forceDirection"]))[i]
                  for a in mains) for i in range(3)]
    thrust_direction = unit(thrust)
    thrust_point = [sum(a["maximumForceInSimulationUnits"] * anchor_frames[a["id"]][0][i]
                        for a in mains) / total_force for i in range(3)]
    d = mesh.sub(centre_of_mass, thrust_point)
    along = mesh.dot(d, thrust_direction)
    thrust_offset = mesh.norm([d[i] - along * thrust_direction[i] for i in range(3)])

    # Opposing reaction-control pairs: each thruster paired at most once, in list order.
    rcs = [unit(to_model(a["forceDirection"])) for a in equipment["actuators"]
           if a["kind"] == "reaction-control"]
    paired = set()
    pairs = 0
    for i in range(len(rcs)):
        for j in range(i + 1, len(rcs)):
            if i not in paired and j not in paired and mesh.dot(rcs[i], rcs[j]) <= -0.99:
                paired.update((i, j))
                pairs += 1

    # Gameplay collision boxes and how far they stand out of the hull.
    hull_parts = [p for m in collision["hullModules"] for p in parts[m]]
    shapes = []
    outward = 0.0
    for s in collision["shapes"]:
        centre, half = to_model(s["center"]), s["halfExtents"]
        require(centre[0] == 0, f"{s['id']} is centred on the plane of symmetry")
        for i in range(3):
            require(centre[i] - half[i] >= ship_min[i] and centre[i] + half[i] <= ship_max[i],
                    f"{s['id']} lies inside the ship's bounds")
        error = mesh.box_outward_error(hull_parts, centre, half)
        outward = max(outward, error)
        shapes.append({"id": s["id"], "kind": "box", "center": vec(centre),
                       "halfExtents": vec(half)})
    require(outward <= MAX_OUTWARD_ERROR, f"a gameplay box stands {outward} m out of the hull")

    # Cockpit cell.
    instruments = [{"id": ins["id"], "role": ins["role"],
                    "frame": frame(*instrument_frame(ins)),
                    "widthMetres": float(ins["widthMetres"]),
                    "heightMetres": float(ins["heightMetres"])}
                   for ins in cockpit["instruments"]]
    head = cockpit["headMotionBounds"]
    cockpit_cell = {"interiorNodeID": cockpit["interiorNodeID"], "instruments": instruments,
                    "eyeAnchorID": cockpit["eyeAnchorID"],
                    "collisionShapeID": cockpit["collisionShapeID"],
                    "headMotionBounds": bounds_record(*bounds_to_model(head["minimum"],
                                                                       head["maximum"]))}

    # Destruction components.
    components = []
    for c in destruction["components"]:
        module_id = c["moduleID"]
        resource = by_module[module_id]
        node = node_of[module_id]
        position = resource.module_positions[module_id]
        pts = resource.module_points(module_id)
        lo, hi = bounds_of(pts)
        centre = [(lo[i] + hi[i]) * 0.5 for i in range(3)]
        half = [(hi[i] - lo[i]) * 0.5 for i in range(3)]
        boxes = []
        first = resource.ranges[module_id][0]
        for part in parts[module_id]:
            n = len(part.vertices)
            boxes.append(bounds_of(resource.positions[first:first + n]))
            first += n
        boxes.sort(key=lambda b: -math.prod(b[1][i] - b[0][i] for i in range(3)))
        if len(boxes) > 4:
            rest = boxes[3:]
            boxes = boxes[:3] + [([min(b[0][i] for b in rest) for i in range(3)],
                                  [max(b[1][i] for b in rest) for i in range(3)])]
        collision_shapes = [{"center": vec([(b[0][i] + b[1][i]) * 0.5 - centre[i]
                                            for i in range(3)]),
                             "halfExtents": vec([(b[1][i] - b[0][i]) * 0.5 for i in range(3)])}
                            for b in boxes]
        volume = sum(mesh.signed_volume(p.vertices, p.triangles) for p in parts[module_id])
        cap = c["retainedCapModuleID"]
        cap_lo, cap_hi = bounds_of(by_module[cap].module_points(cap))
        cap_centre = [(cap_lo[i] + cap_hi[i]) * 0.5 for i in range(3)]
        cap_centre = to_node(node_frames[node["id"]],
                             to_parent(node_frames[node_of[cap]["id"]], cap_centre))
        seam = [max(-half[i], min(half[i], cap_centre[i] - centre[i])) for i in range(3)]
        seed = int.from_bytes(hashlib.sha256(
            f"destruction-seed:{module_id}".encode("utf-8")).digest()[:4], "little") or 1
        components.append({
            "id": module_id, "moduleID": module_id, "nodeID": node["id"],
            "renderResourceID": node["renderResourceID"], "retainedCapModuleID": cap,
            "componentMask": 1 << position, "bounds": bounds_record(lo, hi),
            "localCenter": vec(centre), "collisionShapes": collision_shapes,
            "massClass": c["massClass"], "presentationMass": c["massDensity"] * volume,
            "separationDirection": vec(unit(to_model(c["separationDirection"]))),
            "minimumLinearSpeed": float(c["linearSpeed"][0]),
            "maximumLinearSpeed": float(c["linearSpeed"][1]),
            "minimumAngularSpeed": float(c["angularSpeed"][0]),
            "maximumAngularSpeed": float(c["angularSpeed"][1]),
            "deterministicSeed": seed, "qualityPriority": c["qualityPriority"],
            "hideIntactComponent": True,
            "fxAnchors": {"seamFlash": vec(seam), "sparks": vec([0.5 * v for v in seam]),
                          "smoke": vec([0.0, 0.5 * half[1], 0.0])}})

    # Modules in node order, resource by resource.
    module_records = []
    for resource in resources:
        for module_id in resource.node["modules"]:
            m = modules[module_id]
            first_vertex, vertex_count, first_index, index_count = resource.ranges[module_id]
            module_records.append({
                "id": module_id, "kind": m["kind"], "joinPolicy": m["joinPolicy"],
                "materialZone": m["materialZone"],
                "renderResourceID": resource.node["renderResourceID"],
                "firstVertex": first_vertex, "vertexCount": vertex_count,
                "firstIndex": first_index, "indexCount": index_count})
    interfaces = [dict(i, assemblyOrder=order)
                  for order, i in enumerate(ship["assemblyInterfaces"], start=1)]

    render_resources = [{"id": r.node["renderResourceID"], "path": r.path, "sha256": r.sha256,
                         "primitiveCount": 1, "vertexCount": len(r.positions),
                         "indexCount": 3 * len(r.triangles),
                         "bounds": bounds_record(*r.bounds)} for r in resources]
    node_records = []
    for node in nodes:
        record = {"id": node["id"]}
        if node.get("cockpitOnly"):
            record["cockpitOnly"] = True
        if "parentNodeID" in node:
            record["parentNodeID"] = node["parentNodeID"]
        origin, forward, up = node_frames[node["id"]]
        record.update({"renderResourceID": node["renderResourceID"],
                       "localFrame": frame(origin, forward, up),
                       "mountedModuleIDs": node["modules"]})
        node_records.append(record)
    joints = [dict(j, axis=vec(joint_axes[j["id"]]),
                   neutralRadians=float(j["neutralRadians"]),
                   minimumRadians=float(j["minimumRadians"]),
                   maximumRadians=float(j["maximumRadians"]),
                   maximumSpeedRadiansPerSecond=float(j["maximumSpeedRadiansPerSecond"]))
              for j in skeleton["joints"]]

    vertex_total = sum(len(r.positions) for r in resources)
    index_total = sum(3 * len(r.triangles) for r in resources)
    topology = hull.topology
    manifest = {
        "schema": ship["schema"],
        "compiler": ship["compiler"],
        "artifactID": "",
        "shipID": ship["shipID"],
        "blueprintSha256": blueprint,
        "renderSha256": hull.sha256,
        "primitiveCount": len(resources),
        "vertexCount": vertex_total,
        "indexCount": index_total,
        "triangleCount": index_total // 3,
        "materialProfile": ship["materialProfile"],
        "modules": module_records,
        "assemblyInterfaces": interfaces,
        "renderResources": render_resources,
        "nodes": node_records,
        "joints": joints,
        "bounds": bounds_record(ship_min, ship_max),
        "anchors": anchors,
        "topology": {
            "boundaryEdgeCount": topology.boundary_edges,
            "nonManifoldEdgeCount": topology.non_manifold_edges,
            "degenerateTriangleCount": topology.degenerate_triangles,
            "needleTriangleCount": topology.needle_triangles,
            "bilateralSymmetryError": topology.symmetry_error,
            "connectedSurfaceCount": topology.connected_surfaces,
            "productionHullReady": (topology.boundary_edges == 0
                                    and topology.non_manifold_edges == 0
                                    and topology.degenerate_triangles == 0),
        },
        "flight": {
            "massProxyMethod": ship["massProxyMethod"],
            "estimatedCentreOfMass": vec(centre_of_mass),
            "mainThrustDirection": vec(thrust_direction),
            "mainThrustLineOffset": thrust_offset,
            "opposingRCSPairCount": pairs,
            "notes": ship["notes"],
        },
        "physicalScale": {
            "metresPerModelUnit": 1.0,
            "overallLengthMetres": ship_max[2] - ship_min[2],
            "wingspanMetres": ship_max[0] - ship_min[0],
            "overallHeightMetres": ship_max[1] - ship_min[1],
            "rocketCellCount": sum(1 for a in anchors if a["kind"] == "rocket-cell"),
            "rocketCalibreMetres": 2.0 * ship["rocketRound"]["radiusMetres"],
            "rocketRoundLengthMetres": 2.0 * ship["rocketRound"]["halfLengthMetres"],
        },
        "gameplayCollision": {
            "id": ship["shipID"] + "-gameplay-collision-v3",
            "method": collision["method"],
            "productIdentity": "",
            "equipmentPolicy": collision["equipmentPolicy"],
            "maximumOutwardErrorMetres": outward,
            "shieldSurface": {
                "id": ship["shipID"] + "-player-shield-sphere-v1",
                "kind": "sphere",
                "center": vec([0.0, 0.0, 0.0]),
                "radiusMillimeters": 0,
                "hullMarginPermille": collision["hullMarginPermille"],
            },
            "shapes": shapes,
        },
        "cockpitCell": cockpit_cell,
        "equipmentSockets": sockets,
        "actuators": actuators,
        "destruction": {"id": destruction["id"], "lifetimeTicks": destruction["lifetimeTicks"],
                        "maximumHeroBodies": len(components), "components": components},
    }

    attachments = os.path.join(ship_dir, "attachments")
    os.makedirs(attachments, exist_ok=True)
    written = set()
    for r in resources + lods:
        target = os.path.join(ship_dir, r.path)
        written.add(os.path.normpath(target))
        with open(target + ".tmp", "wb") as out:
            out.write(r.data)
        os.replace(target + ".tmp", target)
    for name in sorted(os.listdir(attachments)):
        path = os.path.normpath(os.path.join(attachments, name))
        if path not in written and name.endswith(".glb"):
            os.remove(path)
    os.makedirs(os.path.dirname(os.path.abspath(unsealed_path)), exist_ok=True)
    with open(unsealed_path, "w", encoding="utf-8", newline="\n") as out:
        out.write(json.dumps(clean(manifest), indent=2) + "\n")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except DesignError as error:
        print(f"generate.py: {error}", file=sys.stderr)
        sys.exit(1)
