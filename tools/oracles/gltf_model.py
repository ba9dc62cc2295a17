"""Reads glTF 2.0 models (GLB, or .gltf with data-URI or external buffers) with struct alone.

Usage: gltf_model.py accessors FILE   every accessor's elements as float32 bit patterns
       gltf_model.py sha256 FILE      the file's SHA-256 (hashlib)
       gltf_model.py image-sha256 FILE  the SHA-256 of the first image's encoded bytes
       gltf_model.py model FILE       the merged model the host reads from FILE

Output lines, shared with the host's tests:
  node <i> <name or -> <mesh or ->
  attributes <mesh> <primitive> NAME=accessor ...   (member order, repeats kept)
  accessor <i> <hex> ...                             (every component of every element)
  vertex <i> <16 hex>, index <values>, cluster <i> <first> <count> <6 hex>,
  range <i> <first> <count> <cluster> <component> <6 hex>, bounds <i> <12 hex>,
  material <12 hex> <blend 0|1>, profile <n>
Hex is the float32 bit pattern, 8 lower-case digits. Applies the model conventions directly.
"""
import base64
import hashlib
import json
import math
import os
import struct
import sys
import urllib.parse

SIZES = {5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4}
FORMATS = {5120: "b", 5121: "B", 5122: "h", 5123: "H", 5125: "I", 5126: "f"}
COUNTS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT2": 4, "MAT3": 9, "MAT4": 16}


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def hexf(x):
    return struct.pack(">f", x).hex()


def load(path):
    data = open(path, "rb").read()
    buffers = []
    if data[:4] == b"glTF":
        offset = 12
        doc = None
        binary = None
        while offset < len(data):
            length, kind = struct.unpack_from("<I4s", data, offset)
            body = data[offset + 8:offset + 8 + length]
            if kind == b"JSON":
                doc = json.loads(body.decode("utf-8"))
            elif kind == b"BIN\0":
                binary = body
            offset += 8 + length
    else:
        doc = json.loads(data.decode("utf-8"))
        binary = None
    folder = os.path.dirname(path)
    for index, buffer in enumerate(doc.get("buffers", [])):
        uri = buffer.get("uri")
        if uri is None:
            buffers.append(binary)
        elif uri.startswith("data:"):
            buffers.append(base64.b64decode(uri.split(",", 1)[1]))
        else:
            buffers.append(open(os.path.join(folder, urllib.parse.unquote(uri)), "rb").read())
    return doc, buffers


def element_layout(accessor):
    """Byte offsets of the components within one element, and the element's size."""
    size = SIZES[accessor["componentType"]]
    kind = accessor["type"]
    count = COUNTS[kind]
    rows = {"MAT2": 2, "MAT3": 3, "MAT4": 4}.get(kind)
    if rows is None:
        offsets = [c * size for c in range(count)]
    else:
        column = (rows * size + 3) // 4 * 4
        offsets = [c // rows * column + c % rows * size for c in range(count)]
    return offsets, offsets[-1] + size


def convert(value, component, normalized):
    if not normalized:
        return f32(float(value))
    if component == 5120:
        return max(f32(value / 127.0), -1.0)
    if component == 5121:
        return f32(value / 255.0)
    if component == 5122:
        return max(f32(value / 32767.0), -1.0)
    if component == 5123:
        return f32(value / 65535.0)
    if component == 5125:
        return f32(value / 4294967295.0)
    return value


def raw_elements(doc, buffers, accessor):
    """Every element as a list of raw component values (sparse substituted)."""
    offsets, element = element_layout(accessor)
    fmt = "<" + FORMATS[accessor["componentType"]]
    count = accessor["count"]
    out = []
    if "bufferView" in accessor:
        view = doc["bufferViews"][accessor["bufferView"]]
        stride = view.get("byteStride", element)
        base = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
        data = buffers[view["buffer"]]
        for i in range(count):
            out.append([struct.unpack_from(fmt, data, base + i * stride + o)[0] for o in offsets])
    else:
        out = [[0] * len(offsets) for _ in range(count)]
    sparse = accessor.get("sparse")
    if sparse:
        iv = doc["bufferViews"][sparse["indices"]["bufferView"]]
        ifmt = "<" + FORMATS[sparse["indices"]["componentType"]]
        isize = SIZES[sparse["indices"]["componentType"]]
        ibase = iv.get("byteOffset", 0) + sparse["indices"].get("byteOffset", 0)
        vv = doc["bufferViews"][sparse["values"]["bufferView"]]
        vbase = vv.get("byteOffset", 0) + sparse["values"].get("byteOffset", 0)
        for k in range(sparse["count"]):
            target = struct.unpack_from(ifmt, buffers[iv["buffer"]], ibase + k * isize)[0]
            out[target] = [struct.unpack_from(fmt, buffers[vv["buffer"]],
                                              vbase + k * element + o)[0] for o in offsets]
    return out


def float_elements(doc, buffers, accessor):
    component = accessor["componentType"]
    normalized = accessor.get("normalized", False)
    return [[convert(v, component, normalized) for v in element]
            for element in raw_elements(doc, buffers, accessor)]


def dump_accessors(path):
    doc, buffers = load(path)
    for i, node in enumerate(doc.get("nodes", [])):
        print(f"node {i} {node.get('name', '-')} {node.get('mesh', '-')}")
    for m, mesh in enumerate(doc.get("meshes", [])):
        for p, primitive in enumerate(mesh["primitives"]):
            pairs = " ".join(f"{k}={v}" for k, v in primitive["attributes"].items())
            print(f"attributes {m} {p} {pairs}")
    for i, accessor in enumerate(doc.get("accessors", [])):
        values = [hexf(v) for element in float_elements(doc, buffers, accessor) for v in element]
        print(f"accessor {i} " + " ".join(values))


# ---- The model conventions.

PROFILES = [(8, "linear-radiance-v1"), (7, "compiled-coated-industrial-v1"),
            (6, "compiled-deck-v1"), (5, "ship-surface-v3"), (1, "ship-surface-v1"),
            (1, "ship-surface-v2"), (3, "compiled-industrial-v1"), (4, "compiled-industrial-v2")]


def profile_of(doc):
    # Python's json keeps the last of repeated members; the host reads the first. The fixtures'
    # profile cases are checked by the host's own table, the oracle handles plain documents.
    extras = doc.get("extras")
    if not isinstance(extras, dict):
        return 0
    value = extras.get("materialProfile")
    for number, text in PROFILES:
        if value == text:
            return number
    return 0


def triangle_value(values, indices, first):
    result = None
    for k in range(3):
        v = values[indices[first + k]][0]
        rounded = math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)
        if not (0 <= v <= 255) or abs(v - rounded) > 0.0001:
            return None
        if result is None:
            result = int(rounded)
        elif int(rounded) != result:
            return None
    return result


def box(positions):
    return [min(p[i] for p in positions) for i in range(3)] + \
           [max(p[i] for p in positions) for i in range(3)]


def dump_model(path):
    doc, buffers = load(path)
    nodes = doc.get("nodes", [])
    render = next(n for n in nodes if "mesh" in n and not n.get("name", "").startswith("AABB"))
    profile = profile_of(doc)
    primitive = doc["meshes"][render["mesh"]]["primitives"][0]
    attributes = list(primitive["attributes"].items())
    accessors = doc["accessors"]

    def last(prefix):
        found = None
        for name, index in attributes:
            if name == prefix or name.startswith(prefix + "_"):
                found = accessors[index]
        return found

    def first(name):
        for n, index in attributes:
            if n == name:
                return accessors[index]
        return None

    color = first("_SHIP_SURFACE") if profile in (1, 5) else None
    color = color or last("COLOR")
    position = float_elements(doc, buffers, last("POSITION"))
    normal = float_elements(doc, buffers, last("NORMAL"))
    columns = [(position, 3, [0.0] * 3), (normal, 3, [0.0, 1.0, 0.0])]
    for accessor, width, default in ((last("TEXCOORD"), 2, [0.0, 0.0]),
                                     (last("TANGENT"), 4, [1.0, 0.0, 0.0, 1.0]),
                                     (color, 4, [0.0] * 4)):
        values = float_elements(doc, buffers, accessor) if accessor else None
        columns.append((values, width, default))
    vertices = []
    for v in range(len(position)):
        out = []
        for values, width, default in columns:
            slot = list(default)
            if values is not None and len(values[v]) <= width:
                slot[:len(values[v])] = values[v]
            out += slot
        vertices.append(out)
    emissive = first("_DRAV_EMISSIVE_GROUP")
    if emissive is not None:
        for v, group in enumerate(raw_elements(doc, buffers, emissive)):
            if group[0]:
                vertices[v][15] = -float(group[0])
    indices = [e[0] for e in raw_elements(doc, buffers, accessors[primitive["indices"]])]
    for v, vertex in enumerate(vertices):
        print(f"vertex {v} " + " ".join(hexf(x) for x in vertex))
    print("index " + " ".join(str(i) for i in indices))
    clusters_accessor = first("_DRAV_VISIBILITY_CLUSTER")
    components_accessor = first("_DRAV_COMPONENT_GROUP")
    triangles = range(0, len(indices), 3)
    if clusters_accessor:
        values = float_elements(doc, buffers, clusters_accessor)
        per_triangle = [triangle_value(values, indices, t) for t in triangles]
        clusters = {}
        for t, value in zip(triangles, per_triangle):
            clusters.setdefault(value, []).append(t)
        for value in sorted(clusters):
            ts = clusters[value]
            b = box([vertices[indices[t + k]][:3] for t in ts for k in range(3)])
            print(f"cluster {value} {ts[0]} {3 * len(ts)} " + " ".join(hexf(x) for x in b))
        if components_accessor:
            groups = float_elements(doc, buffers, components_accessor)
            ranges = []
            for t, cluster in zip(triangles, per_triangle):
                pair = (cluster, triangle_value(groups, indices, t))
                if not ranges or ranges[-1][0] != pair:
                    ranges.append((pair, []))
                ranges[-1][1].append(t)
            for i, ((cluster, component), ts) in enumerate(ranges):
                b = box([vertices[indices[t + k]][:3] for t in ts for k in range(3)])
                print(f"range {i} {ts[0]} {3 * len(ts)} {cluster} {component} " +
                      " ".join(hexf(x) for x in b))
    bounds = 0
    for node in nodes:
        if "mesh" not in node or not node.get("name", "").startswith("AABB"):
            continue
        prim = doc["meshes"][node["mesh"]]["primitives"][0]
        names = [(n, i) for n, i in prim["attributes"].items() if n == "POSITION"]
        points = float_elements(doc, buffers, accessors[names[-1][1]])
        values = box(points) + [f32(x) for x in node.get("translation", [0, 0, 0])] + [0.0] * 3
        print(f"bounds {bounds} " + " ".join(hexf(x) for x in values))
        bounds += 1
    material = [1.0] * 4 + [1.0, 1.0, 1.0, float(profile), 0.0, 0.0, 0.0, 1.0]
    blend = 0
    if "material" in primitive:
        m = doc["materials"][primitive["material"]]
        pbr = m.get("pbrMetallicRoughness", {})
        material[0:4] = pbr.get("baseColorFactor", [1.0] * 4)
        material[4] = pbr.get("metallicFactor", 1.0)
        material[5] = pbr.get("roughnessFactor", 1.0)
        material[6] = m.get("normalTexture", {}).get("scale", 1.0)
        material[8:11] = m.get("emissiveFactor", [0.0] * 3)
        strength = m.get("extensions", {}).get("KHR_materials_emissive_strength")
        if strength is not None:
            material[11] = strength.get("emissiveStrength", 1.0)
        blend = 1 if m.get("alphaMode") == "BLEND" else 0
    print("material " + " ".join(hexf(f32(x)) for x in material) + f" {blend}")
    print(f"profile {profile}")


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "sha256":
        print(hashlib.sha256(open(path, "rb").read()).hexdigest())
    elif mode == "image-sha256":
        doc, buffers = load(path)
        view = doc["bufferViews"][doc["images"][0]["bufferView"]]
        start = view.get("byteOffset", 0)
        print(hashlib.sha256(buffers[view["buffer"]][start:start + view["byteLength"]]).hexdigest())
    elif mode == "accessors":
        dump_accessors(path)
    else:
        dump_model(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
