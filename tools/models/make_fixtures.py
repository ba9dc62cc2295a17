"""Writes the host's glTF test fixtures into a folder.

Usage: make_fixtures.py OUT_DIR
       make_fixtures.py --device OUT_DIR
Writes the fixtures and OUT_DIR/manifest.txt, one line a fixture:
  valid <file>                   the file path reads it
  invalid <file> <message>       the file path refuses it with exactly this message (\\n escaped)
With --device it writes instead the models the device tests upload (no manifest):
  four_textures.glb              four distinct textures and a morph blob (64 x 32 images)
  shared_a.glb, shared_b.glb     two models whose base colour is the same PNG
  plain.glb                      a quad without textures
  skins_order/                   model.glb with skins "10", "2" and "a"
  skins_six/                     model.glb with skins "1" to "6"
  skins_partial/                 model.glb with skin "1" (base.png only) and "2" (unreadable)
With --scene OUT_DIR it writes the models the presentation scene's tests find through the package's
asset folder, with OUT_DIR as the working directory (no manifest):
  assets/models/cube.glb         a unit cube
  assets/models/cube_fallback.glb, cube_reduced.glb, cube_coarse.glb   copies of the cube
  assets/models/plain.glb        a quad without morph targets
Standard library and PIL only; every fixture is deterministic.
"""
import base64
import io
import json
import os
import struct
import sys
import zlib

from PIL import Image

FLOAT, U8, U16, U32, I8, I16 = 5126, 5121, 5123, 5125, 5120, 5122
FMT = {FLOAT: "f", U8: "B", U16: "H", U32: "I", I8: "b", I16: "h"}


def pad(data, fill=b"\0"):
    return data + fill * ((4 - len(data) % 4) % 4)


class Model:
    """A document under construction with one binary buffer."""

    def __init__(self):
        self.bin = bytearray()
        self.doc = {"asset": {"version": "2.0"}, "bufferViews": [], "accessors": [],
                    "buffers": [], "meshes": [], "nodes": []}
        self.extras_raw = None

    def view(self, data, stride=None, align=4):
        self.bin += b"\0" * ((align - len(self.bin) % align) % align)
        view = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if stride is not None:
            view["byteStride"] = stride
        self.bin += pad(bytes(data))
        self.doc["bufferViews"].append(view)
        return len(self.doc["bufferViews"]) - 1

    def accessor(self, kind, component, values, width, normalized=False, stride=None, **extra):
        """With a stride, each element is padded to it and the view names it: vertex elements
        of fewer than four bytes (a u16 scalar, three bytes) need a byteStride of 4."""
        if stride is None:
            data = struct.pack(f"<{len(values)}{FMT[component]}", *values)
        else:
            element = f"<{width}{FMT[component]}"
            data = b"".join(struct.pack(element, *values[i:i + width]).ljust(stride, b"\0")
                            for i in range(0, len(values), width))
        accessor = {"bufferView": self.view(data, stride), "componentType": component,
                    "count": len(values) // width, "type": kind}
        if normalized:
            accessor["normalized"] = True
        accessor.update(extra)
        self.doc["accessors"].append(accessor)
        return len(self.doc["accessors"]) - 1

    def mesh(self, attributes, indices, name=None, translation=None, **primitive):
        prim = {"attributes": attributes, "indices": indices}
        prim.update(primitive)
        self.doc["meshes"].append({"primitives": [prim]})
        node = {"mesh": len(self.doc["meshes"]) - 1}
        if name is not None:
            node["name"] = name
        if translation is not None:
            node["translation"] = translation
        self.doc["nodes"].append(node)
        return prim

    def text(self):
        self.doc["buffers"] = [{"byteLength": len(self.bin)}] if self.bin else []
        text = json.dumps(self.doc, separators=(",", ":"))
        if self.extras_raw is not None:
            text = text[:-1] + ',"extras":' + self.extras_raw + "}"
        return text

    def glb(self, text=None):
        text = pad((text if text is not None else self.text()).encode("utf-8"), b" ")
        binary = bytes(self.bin)
        chunks = struct.pack("<I4s", len(text), b"JSON") + text
        if binary:
            chunks += struct.pack("<I4s", len(binary), b"BIN\0") + binary
        return struct.pack("<4sII", b"glTF", 2, 12 + len(chunks)) + chunks


QUAD_POSITIONS = [0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0]
QUAD_NORMALS = [0, 0, 1] * 4


def quad(indices=(0, 1, 2, 2, 1, 3), component=U16, positions=QUAD_POSITIONS):
    """A two-triangle render mesh with POSITION, NORMAL and indices."""
    m = Model()
    attributes = {"POSITION": m.accessor("VEC3", FLOAT, positions, 3),
                  "NORMAL": m.accessor("VEC3", FLOAT, QUAD_NORMALS[:len(positions)], 3)}
    m.attributes = attributes
    m.indices = m.accessor("SCALAR", component, list(indices), 1)
    m.mesh(attributes, m.indices, name="body")
    return m


def strip(triangles):
    """One vertex triple per triangle (no sharing), for per-triangle attribute values."""
    positions = []
    for t in range(triangles):
        positions += [t, 0, 0, t + 1, 0, 0, t, 1, 0]
    return positions


def per_triangle_model(attribute_values):
    """Triangles with their own vertices; attribute_values maps a name to per-vertex floats."""
    count = next(len(v) for k, v in attribute_values.items() if k != "COLOR_0")
    m = Model()
    positions = strip(count // 3)
    attributes = {"POSITION": m.accessor("VEC3", FLOAT, positions, 3),
                  "NORMAL": m.accessor("VEC3", FLOAT, [0, 0, 1] * count, 3)}
    for name, values in attribute_values.items():
        if name == "_DRAV_EMISSIVE_GROUP":
            attributes[name] = m.accessor("SCALAR", U16, values, 1, stride=4)
        elif name == "COLOR_0":
            attributes[name] = m.accessor("VEC4", FLOAT, values, 4)
        else:
            attributes[name] = m.accessor("SCALAR", FLOAT, [float(v) for v in values], 1)
    m.mesh(attributes, m.accessor("SCALAR", U32, list(range(count)), 1), name="body")
    return m


def per_triangle(values):
    return [v for value in values for v in (value, value, value)]


def png(width, height, seed, mode="RGBA"):
    image = Image.new(mode, (width, height))
    image.putdata([tuple((seed * 37 + i * 11 + c * 5) % 256 for c in range(len(mode)))
                   if len(mode) > 1 else (seed * 37 + i * 11) % 256
                   for i in range(width * height)])
    out = io.BytesIO()
    image.save(out, format="PNG")
    return out.getvalue()


def jpeg(width, height):
    image = Image.new("RGB", (width, height), (200, 40, 90))
    out = io.BytesIO()
    image.save(out, format="JPEG", quality=90)
    return out.getvalue()


def textured(image_bytes, name="skin"):
    m = quad()
    view = m.view(image_bytes)
    m.doc["images"] = [{"name": name, "bufferView": view, "mimeType": "image/png"}]
    m.doc["textures"] = [{"source": 0}]
    m.doc["materials"] = [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}},
                           "emissiveTexture": {"index": 0}}]
    m.doc["meshes"][0]["primitives"][0]["material"] = 0
    return m


def valid_fixtures():
    out = {}
    # Every standard attribute, two texture sets, normalised colours and a full material.
    m = quad()
    attributes = m.attributes
    attributes["TEXCOORD_0"] = m.accessor("VEC2", FLOAT, [0, 0, 1, 0, 0, 1, 1, 1], 2)
    attributes["TEXCOORD_1"] = m.accessor("VEC2", FLOAT, [0.5] * 8, 2)
    attributes["TANGENT"] = m.accessor("VEC4", I16, [32767, 0, 0, -32768] * 4, 4,
                                       normalized=True)
    attributes["COLOR_0"] = m.accessor("VEC4", U8, [255, 128, 0, 7] * 4, 4, normalized=True)
    m.doc["materials"] = [{"pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.25, 1, 0.75],
                                                    "metallicFactor": 0.3,
                                                    "roughnessFactor": 0.6},
                           "normalTexture": {"index": 0, "scale": 0.8},
                           "emissiveFactor": [1, 0.5, 0.25], "alphaMode": "BLEND",
                           "extensions": {"KHR_materials_emissive_strength":
                                          {"emissiveStrength": 4.0}}}]
    m.doc["images"] = [{"uri": "missing.png"}]
    m.doc["textures"] = [{"source": 0}]
    m.doc["meshes"][0]["primitives"][0]["material"] = 0
    m.extras_raw = '{"materialProfile":"compiled-deck-v1"}'
    out["attributes.glb"] = m.glb()
    # Normalised signed bytes and a sparse position accessor.
    m = quad()
    m.attributes["NORMAL"] = m.accessor("VEC3", I8, [0, -128, 127] * 4, 3, normalized=True,
                                        stride=4)
    indices_view = m.view(struct.pack("<2H", 3, 1))
    values_view = m.view(struct.pack("<6f", 9, 8, 7, 6, 5, 4))
    m.doc["accessors"][m.attributes["POSITION"]]["sparse"] = {
        "count": 2, "indices": {"bufferView": indices_view, "componentType": U16},
        "values": {"bufferView": values_view}}
    out["sparse_normalized.glb"] = m.glb()
    # A sparse accessor without a view: zeros but for the substituted elements.
    m = quad()
    indices_view = m.view(struct.pack("<B", 2))
    values_view = m.view(struct.pack("<3f", 1, 2, 3))
    m.attributes["TEXCOORD_0"] = len(m.doc["accessors"])
    m.doc["accessors"].append({"componentType": FLOAT, "count": 4, "type": "VEC2", "sparse": {
        "count": 1, "indices": {"bufferView": indices_view, "componentType": U8},
        "values": {"bufferView": values_view}}})
    m.doc["accessors"][-1]["sparse"]["values"]["bufferView"] = m.view(struct.pack("<2f", 3, 4))
    out["sparse_without_view.glb"] = m.glb()
    # AABB nodes beside the render node, which is found after them.
    quad_model = quad()
    m2 = quad_model
    m2.doc["nodes"].insert(0, {"name": "AABB_a", "mesh": 1, "translation": [1, 2, 3]})
    p = m2.accessor("VEC3", FLOAT, [-1, -2, -3, 4, 5, 6, 0.5, 0, 0], 3)
    m2.doc["meshes"].append({"primitives": [{"attributes": {"POSITION": p}}]})
    m2.doc["nodes"].append({"name": "AABB_b", "mesh": 1})
    m2.doc["nodes"][1]["name"] = "aabb_lower_case_renders"
    out["aabb_nodes.glb"] = m2.glb()
    # Clusters 0,0,1,1,2 with ranges.
    out["clusters.glb"] = per_triangle_model({
        "_DRAV_VISIBILITY_CLUSTER": per_triangle([0, 0, 1, 1, 2]),
        "_DRAV_COMPONENT_GROUP": per_triangle([0, 1, 1, 63, 0])}).glb()
    out["ranges_repeat.glb"] = per_triangle_model({
        "_DRAV_VISIBILITY_CLUSTER": per_triangle([0, 0, 0]),
        "_DRAV_COMPONENT_GROUP": per_triangle([0, 1, 0])}).glb()
    out["cluster_near_integer.glb"] = per_triangle_model({
        "_DRAV_VISIBILITY_CLUSTER": [0, 0, 0, 1, 1.00005, 1]}).glb()
    out["clusters_only.glb"] = per_triangle_model({
        "_DRAV_VISIBILITY_CLUSTER": per_triangle(list(range(256)))}).glb()
    out["emissive.glb"] = per_triangle_model({
        "COLOR_0": [0, 0, 1, 0] * 6, "_DRAV_EMISSIVE_GROUP": [7, 7, 7, 0, 0, 0]}).glb()
    # The ship's own layout through the surface attribute.
    m = quad()
    m.attributes["COLOR_0"] = m.accessor("VEC4", FLOAT, [0.1] * 16, 4)
    m.attributes["_SHIP_SURFACE"] = m.accessor("VEC3", FLOAT, [0.25, 0.5, 0.75] * 4, 3)
    m.extras_raw = '{"materialProfile":"ship-surface-v3"}'
    out["ship_surface.glb"] = m.glb()
    # A chunk of unknown type after BIN is skipped.
    plain = quad().glb() + struct.pack("<I4s", 4, b"XTRA") + b"\1\2\3\4"
    out["unknown_chunk.glb"] = plain[:8] + struct.pack("<I", len(plain)) + plain[12:]
    # Images: two models with the same PNG bytes, a JPEG, a .gltf with a data URI and a file.
    shared = png(3, 2, 5)
    out["image_a.glb"] = textured(shared).glb()
    out["image_b.glb"] = textured(shared).glb()
    out["image_jpeg.glb"] = textured(jpeg(8, 8)).glb()
    m = quad()
    m.doc["buffers"] = [{"byteLength": len(m.bin),
                         "uri": "data:application/octet-stream;base64," +
                         base64.b64encode(bytes(m.bin)).decode()}]
    out["data_uri.gltf"] = json.dumps(m.doc).encode()
    m = quad()
    m.doc["buffers"] = [{"byteLength": len(m.bin), "uri": "external%20data.bin"}]
    out["external data.bin"] = bytes(m.bin)
    out["external.gltf"] = json.dumps(m.doc).encode()
    return out


def invalid_fixtures():
    out = {}
    bad = "Invalid glTF document: "

    def doc_case(name, message, change, base=None):
        m = base() if base else quad()
        change(m)
        out[name] = (m.glb(), message)

    # The container.
    good = quad().glb()
    parse = "Failed to parse GLTF file: {path}\n"
    out["magic.glb"] = (b"gltf" + good[4:], parse)
    out["version.glb"] = (good[:4] + struct.pack("<I", 3) + good[8:], parse)
    out["length.glb"] = (good[:8] + struct.pack("<I", len(good) + 4) + good[12:], parse)
    out["first_chunk.glb"] = (good[:16] + b"JSN\0" + good[20:], parse)
    longer = good + b"\x10\0\0\0XYZ\0"
    out["chunk_past_end.glb"] = (longer[:8] + struct.pack("<I", len(longer)) + longer[12:], parse)
    out["json_text.glb"] = (Model().glb('{"asset":{"version":"2.0"},}'), parse)
    out["repeated_member.glb"] = (quad().glb(quad().text()[:-1] + ',"scene":0,"scene":0}'), parse)
    m = quad()
    text = m.text().replace('"byteLength":%d}]' % len(m.bin), '"byteLength":%d}]' % (len(m.bin) + 4))
    out["short_bin.glb"] = (m.glb(text), "Failed to load GLTF buffers for file: {path}\n")
    # Indices within their arrays.
    doc_case("view_buffer.glb", bad + "buffer view 0 names a buffer outside the array\n",
             lambda m: m.doc["bufferViews"][0].update(buffer=3))
    doc_case("accessor_view.glb", bad + "accessor 0 names a buffer view outside the array\n",
             lambda m: m.doc["accessors"][0].update(bufferView=99))
    doc_case("primitive_accessor.glb",
             bad + "mesh 0 primitive 0 names an accessor outside the array\n",
             lambda m: m.doc["meshes"][0]["primitives"][0].update(indices=40))
    doc_case("primitive_material.glb",
             bad + "mesh 0 primitive 0 names a material outside the array\n",
             lambda m: m.doc["meshes"][0]["primitives"][0].update(material=0))
    doc_case("node_mesh.glb", bad + "node 0 names a mesh outside the array\n",
             lambda m: m.doc["nodes"][0].update(mesh=2))
    doc_case("node_child.glb", bad + "node 0 names a child outside the array\n",
             lambda m: m.doc["nodes"][0].update(children=[5]))
    doc_case("material_texture.glb", bad + "material 0 names a texture outside the array\n",
             lambda m: m.doc.update(materials=[{"emissiveTexture": {"index": 0}}]))
    doc_case("texture_image.glb", bad + "texture 0 names an image outside the array\n",
             lambda m: m.doc.update(textures=[{"source": 0}]))
    doc_case("texture_sampler.glb", bad + "texture 0 names a sampler outside the array\n",
             lambda m: m.doc.update(textures=[{"sampler": 0}]))
    doc_case("image_view.glb", bad + "image 0 names a buffer view outside the array\n",
             lambda m: m.doc.update(images=[{"bufferView": 9}]))
    doc_case("scene_node.glb", bad + "scene 0 names a node outside the array\n",
             lambda m: m.doc.update(scenes=[{"nodes": [4]}]))
    doc_case("default_scene.glb", bad + "the default scene lies outside the array\n",
             lambda m: m.doc.update(scene=0))
    # Accessors.
    doc_case("component_type.glb", bad + "accessor 0 has componentType 5124\n",
             lambda m: m.doc["accessors"][0].update(componentType=5124))
    doc_case("accessor_type.glb", bad + "accessor 0 has an unknown type\n",
             lambda m: m.doc["accessors"][0].update(type="VEC5"))
    doc_case("normalized_float.glb", bad + "accessor 0 is normalized with float components\n",
             lambda m: m.doc["accessors"][0].update(normalized=True))
    doc_case("count_zero.glb", bad + "accessor 2 has count 0\n",
             lambda m: m.doc["accessors"][2].update(count=0))

    def sparse(component, index, count=1):
        def change(m):
            iv = m.view(struct.pack("<" + FMT[component], index))
            vv = m.view(struct.pack("<3f", 1, 1, 1))
            m.doc["accessors"][0]["sparse"] = {
                "count": count, "indices": {"bufferView": iv, "componentType": component},
                "values": {"bufferView": vv}}
        return change
    doc_case("sparse_signed.glb", bad + "accessor 0 has sparse indices that are not unsigned\n",
             sparse(I16, 1))
    doc_case("sparse_index.glb", bad + "accessor 0 has a sparse index not below its count\n",
             sparse(U16, 4))
    doc_case("sparse_count.glb",
             bad + "accessor 0 has a sparse count of 0 or above its count\n", sparse(U16, 1, 0))
    doc_case("sparse_short.glb",
             bad + "accessor 0 has sparse indices past their buffer view\n", sparse(U16, 1, 3))
    # Views.
    for stride, name in ((2, "stride_small"), (256, "stride_large"), (6, "stride_odd")):
        doc_case(name + ".glb",
                 bad + "buffer view 0 has a byteStride other than 4 to 252 in steps of 4\n",
                 lambda m, s=stride: m.doc["bufferViews"][0].update(byteStride=s))
    doc_case("view_outside.glb", bad + "buffer view 1 lies outside its buffer\n",
             lambda m: m.doc["bufferViews"][1].update(byteLength=10000))
    doc_case("meshopt.glb", bad + "buffer view 0 is meshopt-compressed\n",
             lambda m: m.doc["bufferViews"][0].update(
                 extensions={"EXT_meshopt_compression": {}}))
    doc_case("short_accessor.glb", bad + "accessor 1 runs past its buffer view\n",
             lambda m: m.doc["accessors"][1].update(count=5))
    doc_case("stride_below_element.glb", bad + "accessor 0 has a stride below its element size\n",
             lambda m: m.doc["bufferViews"][0].update(byteStride=8))
    # Alignment: a component off its size's boundary in the view or in the buffer, and a vertex
    # attribute of 2-byte elements packed without a byteStride of 4.
    unaligned = bad + "accessor 0 is not aligned to its component size\n"
    doc_case("accessor_offset_unaligned.glb", unaligned,
             lambda m: m.doc["accessors"][0].update(byteOffset=2, count=3))

    def view_off_boundary(m):
        m.doc["bufferViews"][0].update(byteOffset=2, byteLength=44)
        m.doc["accessors"][0].update(count=3)
    doc_case("view_offset_unaligned.glb", unaligned, view_off_boundary)

    def packed_groups():
        m = per_triangle_model({"COLOR_0": [0, 0, 1, 0] * 3, "_DRAV_EMISSIVE_GROUP": [7, 7, 7]})
        groups = m.doc["meshes"][0]["primitives"][0]["attributes"]["_DRAV_EMISSIVE_GROUP"]
        view = m.doc["bufferViews"][m.doc["accessors"][groups]["bufferView"]]
        packed = struct.pack("<3H", 7, 7, 7)
        m.bin[view["byteOffset"]:view["byteOffset"] + len(packed)] = packed
        view.pop("byteStride")
        view["byteLength"] = len(packed)
        return m
    doc_case("attribute_unaligned.glb",
             bad + "mesh 0 primitive 0 has an attribute not aligned to 4 bytes\n", lambda m: None,
             base=packed_groups)
    # Primitives.
    doc_case("mode.glb", bad + "mesh 0 primitive 0 has mode above 6\n",
             lambda m: m.doc["meshes"][0]["primitives"][0].update(mode=7))

    def short_normal(m):
        m.doc["accessors"][1]["count"] = 3
    doc_case("attribute_counts.glb",
             bad + "mesh 0 primitive 0 has attributes of different counts\n", short_normal)
    out["index_range.glb"] = (quad(indices=(0, 1, 2, 2, 1, 4)).glb(),
                              bad + "mesh 0 primitive 0 has an index not below its count\n")
    # Nodes.
    def two_parents(m):
        m.doc["nodes"] += [{"children": [0]}, {"children": [0]}]
    doc_case("two_parents.glb", bad + "node 0 is the child of two nodes\n", two_parents)

    def cycle(m):
        m.doc["nodes"] += [{"children": [2]}, {"children": [1]}]
    doc_case("cycle.glb", bad + "node 1 is its own ancestor\n", cycle)
    # The model conventions of the file path.
    doc_case("only_aabb.glb", "glTF contains no renderable mesh node\n",
             lambda m: m.doc["nodes"][0].update(name="AABB_only"))
    doc_case("two_primitives.glb",
             "The production model path requires exactly one merged mesh primitive\n",
             lambda m: m.doc["meshes"][0]["primitives"].append({"attributes": {}}))
    doc_case("no_normal.glb", "Merged model primitive requires POSITION, NORMAL, and indices\n",
             lambda m: m.doc["meshes"][0]["primitives"][0]["attributes"].pop("NORMAL"))
    doc_case("no_indices.glb", "Merged model primitive requires POSITION, NORMAL, and indices\n",
             lambda m: m.doc["meshes"][0]["primitives"][0].pop("indices"))
    clusters = "Compiled visibility cluster data is invalid\n"
    for name, values in (("cluster_gap", per_triangle([0, 2])),
                         ("cluster_first_one", per_triangle([1, 1])),
                         ("cluster_fraction", [0, 0, 0, 1.0002, 1.0002, 1.0002]),
                         ("cluster_256", per_triangle([0, 256])),
                         ("cluster_mixed", [0, 0, 0, 1, 1, 2])):
        out[name + ".glb"] = (per_triangle_model({"_DRAV_VISIBILITY_CLUSTER": values}).glb(),
                              clusters)
    out["cluster_257.glb"] = (per_triangle_model(
        {"_DRAV_VISIBILITY_CLUSTER": per_triangle(list(range(257)))}).glb(), clusters)
    ranges = "Compiled component range data is invalid\n"
    out["component_64.glb"] = (per_triangle_model({
        "_DRAV_VISIBILITY_CLUSTER": per_triangle([0]),
        "_DRAV_COMPONENT_GROUP": per_triangle([64])}).glb(), ranges)
    out["component_alone.glb"] = (per_triangle_model({
        "_DRAV_COMPONENT_GROUP": per_triangle([0])}).glb(), ranges)
    emissive = "Compiled emissive group data is invalid\n"
    out["emissive_colour.glb"] = (per_triangle_model({
        "COLOR_0": [1, 1, 1, 1] * 3, "_DRAV_EMISSIVE_GROUP": [7, 7, 7]}).glb(), emissive)
    out["emissive_mixed.glb"] = (per_triangle_model({
        "COLOR_0": [0, 0, 1, 0] * 3, "_DRAV_EMISSIVE_GROUP": [7, 0, 7]}).glb(), emissive)

    def bad_aabb(m):
        p = m.accessor("VEC3", FLOAT, [0, 0, 0], 3)
        m.doc["meshes"].append({"primitives": [{"attributes": {"POSITION": p}}]})
        m.doc["nodes"].append({"name": "AABB_x", "mesh": 1, "translation": [0, 1e39, 0]})
    m = quad()
    bad_aabb(m)
    text = m.text().replace("1e+39", "1e39")
    out["aabb_translation.glb"] = (m.glb(text), "Invalid AABB mesh positions or translation\n")
    m = textured(b"\x89PNG\r\n\x1a\nbroken", name="hull")
    out["image_broken.glb"] = (m.glb(), "Failed to load image resources for hull")
    # An empty first image-data chunk: stb_image would copy into a buffer it has not made.
    good_png = png(2, 2, 6)
    ihdr_end = 8 + 8 + 13 + 4
    empty_idat = struct.pack(">I4s", 0, b"IDAT") + struct.pack(">I", zlib.crc32(b"IDAT"))
    m = textured(good_png[:ihdr_end] + empty_idat + good_png[ihdr_end:], name="empty-data")
    out["image_empty_idat.glb"] = (m.glb(), "Failed to load image resources for empty-data")
    m = textured(b"not an image at all")
    m.doc["images"][0].pop("name")
    out["image_unnamed.glb"] = (m.glb(), "Failed to load image resources for image 0")
    m = quad()
    m.doc["buffers"] = [{"byteLength": len(m.bin), "uri": "../outside.bin"}]
    out["uri_parent.gltf"] = (json.dumps(m.doc).encode(),
                              "Failed to load GLTF buffers for file: {path}\n")
    m.doc["buffers"][0]["uri"] = "file:///etc/passwd"
    out["uri_scheme.gltf"] = (json.dumps(m.doc).encode(),
                              "Failed to load GLTF buffers for file: {path}\n")
    return out


def morph_blob(positions, parents, links, depth):
    """A DRAVMOR1 blob with one node per vertex, each on its vertex's position."""
    count = len(positions) // 3
    header = (128 + 4 * count + 15) // 16 * 16
    blob = bytearray(header + 32 * count)
    struct.pack_into("<8s5I", blob, 0, b"DRAVMOR1", count, count,
                     sum(1 for link in links if link != 0xFFFFFFFF), depth, header)
    for v in range(count):
        struct.pack_into("<I", blob, 128 + 4 * v, v)
        struct.pack_into("<3f2I", blob, header + 32 * v, *positions[3 * v:3 * v + 3],
                         parents[v], links[v])
    return bytes(blob)


def with_morph(m, positions, clusters=None):
    blob = morph_blob(positions, [0, 0, 1, 3], [0xFFFFFFFF, 1, 0, 0xFFFFFFFF], 2)
    view = m.view(blob, align=16)
    m.doc["accessors"].append({"bufferView": view, "byteOffset": 128, "componentType": U8,
                               "count": len(positions) // 3, "type": "VEC4"})
    m.attributes["_DRAV_MORPH_NODE"] = len(m.doc["accessors"]) - 1
    if clusters is not None:
        m.attributes["_DRAV_VISIBILITY_CLUSTER"] = m.accessor("SCALAR", FLOAT, clusters, 1)
    return m


def image_bytes(kind):
    """Encoded test images for the budgeted decoder."""
    out = io.BytesIO()
    if kind == "png16":
        image = Image.new("I;16", (3, 2))
        image.putdata([0, 300, 65535, 1000, 40000, 7])
        image.save(out, format="PNG")
    elif kind == "palette":
        image = Image.new("P", (4, 3))
        image.putpalette([i * 3 % 256 for i in range(768)])
        image.putdata([i * 17 % 256 for i in range(12)])
        image.save(out, format="PNG")
    elif kind == "grey_jpeg":
        image = Image.new("L", (8, 8))
        image.putdata([(i * 13) % 256 for i in range(64)])
        image.save(out, format="JPEG", quality=95)
    elif kind == "rgba_png":
        return png(5, 3, 9)
    else:
        image = Image.new("RGB", (2, 2), (10, 20, 30))
        image.save(out, format={"gif": "GIF", "bmp": "BMP", "tga": "TGA"}[kind])
    return out.getvalue()


IMAGE_KINDS = ["gif", "bmp", "tga", "png7", "png16", "palette", "grey_jpeg", "rgba_png",
               "rgba_png"]


def preparation_fixtures():
    """GLBs for the budgeted preparation: name -> (bytes, result)."""
    out = {}
    m = quad()
    m.doc["buffers"] = [{"byteLength": len(m.bin), "uri": "Geometry.bin"}]
    out["uri_buffer.glb"] = (m.glb(json.dumps(m.doc, separators=(",", ":"))), 3)
    out["uri_buffer.bin"] = (bytes(m.bin), None)
    m = quad()
    view = m.view(png(1, 1, 1))
    m.doc["images"] = [{"uri": "x.png", "bufferView": view}]
    out["image_uri_and_view.glb"] = (m.glb(), 1)
    out["line_mode.glb"] = (quad().glb(quad().text().replace('"indices":2}', '"indices":2,"mode":1}')), 1)
    out["short_indices.glb"] = (quad(component=I16).glb(), 1)
    m = quad()
    m.attributes["TEXCOORD_0"] = m.accessor("VEC3", FLOAT, [0.0] * 12, 3)
    out["texcoord_vec3.glb"] = (m.glb(), 1)
    m = quad()
    m.attributes["TEXCOORD_1"] = m.accessor("VEC3", FLOAT, [0.0] * 12, 3)
    out["texcoord_second_set.glb"] = (m.glb(), 0)
    m = quad()
    m.doc["accessors"][1]["bufferView"] = m.view(struct.pack("<12f", *([0, 0, 1] * 3 + [0, float("inf"), 1])))
    out["nonfinite_normal.glb"] = (m.glb(), 1)
    m = quad()
    m.accessor("SCALAR", FLOAT, [1.0], 1)
    m.doc["accessors"][-1]["count"] = 0
    out["count_zero_unused.glb"] = (m.glb(), 1)
    m = quad()
    m.attributes["COLOR_0"] = m.accessor("VEC4", FLOAT, [0.5, 0.25, 0.125, 1.0] * 4, 4)
    m.extras_raw = '{"materialProfile":"ship-surface-v3"}'
    out["profile5_colour.glb"] = (m.glb(), 0)
    out["morph.glb"] = (with_morph(quad(), QUAD_POSITIONS, [0.0] * 4).glb(), 0)
    out["morph_no_clusters.glb"] = (with_morph(quad(), QUAD_POSITIONS).glb(), 0)
    m = with_morph(quad(), QUAD_POSITIONS)
    m.attributes["_DRAV_MORPH_NODE_"] = 0
    text = m.text().replace('"_DRAV_MORPH_NODE_":0', '"_DRAV_MORPH_NODE":%d' % (len(m.doc["accessors"]) - 1))
    out["morph_twice.glb"] = (m.glb(text), 1)
    # Every image kind as a view of one document, for the decoder alone.
    m = quad()
    images = []
    for kind in IMAGE_KINDS:
        data = image_bytes(kind) if kind != "png7" else b"\x89PNG\r\n\x1a"
        images.append({"bufferView": m.view(data)})
        if kind in ("png16", "palette", "grey_jpeg", "rgba_png"):
            out["image_" + kind + ".bin"] = (data, None)
    m.doc["images"] = images
    out["image_kinds.glb"] = (m.glb(), 1)
    # Textures: base colour and emissive share one image, the normal slot has its own.
    m = textured(png(4, 4, 3))
    m.doc["images"].append({"bufferView": m.view(png(2, 2, 4))})
    m.doc["textures"].append({"source": 1})
    m.doc["materials"][0]["normalTexture"] = {"index": 1}
    out["textured.glb"] = (m.glb(), 0)
    return out


def four_textures(side_x, side_y):
    """A quad with four distinct PNG textures and a morph blob."""
    m = with_morph(quad(), QUAD_POSITIONS)
    m.doc["images"] = [{"bufferView": m.view(png(side_x, side_y, seed)), "mimeType": "image/png"}
                       for seed in (1, 2, 3, 4)]
    m.doc["textures"] = [{"source": i} for i in range(4)]
    m.doc["materials"] = [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0},
                                                    "metallicRoughnessTexture": {"index": 2}},
                           "normalTexture": {"index": 1}, "emissiveTexture": {"index": 3}}]
    m.doc["meshes"][0]["primitives"][0]["material"] = 0
    return m.glb()


def write_skin(folder, name, files):
    path = os.path.join(folder, "skins", name)
    os.makedirs(path, exist_ok=True)
    for file, data in files.items():
        open(os.path.join(path, file), "wb").write(data)


def device_fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "four_textures.glb"), "wb").write(four_textures(64, 32))
    shared = png(3, 2, 5)
    open(os.path.join(folder, "shared_a.glb"), "wb").write(textured(shared).glb())
    open(os.path.join(folder, "shared_b.glb"), "wb").write(textured(shared).glb())
    open(os.path.join(folder, "plain.glb"), "wb").write(quad().glb())
    for name, skins in (("skins_order", {"10": 10, "2": 2, "a": 20}),
                        ("skins_six", {str(i): i for i in range(1, 7)})):
        model = os.path.join(folder, name)
        os.makedirs(model, exist_ok=True)
        open(os.path.join(model, "model.glb"), "wb").write(textured(png(2, 2, 9)).glb())
        for skin, seed in skins.items():
            # Each skin's base colour differs in size, so the cache tells them apart.
            write_skin(model, skin, {"base.png": png(seed, 1, seed),
                                     "normal.png": png(1, 1, seed + 1),
                                     "metalrough.png": png(1, 1, seed + 2),
                                     "emissive.png": png(1, 1, seed + 3)})
    model = os.path.join(folder, "skins_partial")
    os.makedirs(model, exist_ok=True)
    open(os.path.join(model, "model.glb"), "wb").write(textured(png(2, 2, 9)).glb())
    write_skin(model, "1", {"base.png": png(5, 5, 1)})
    write_skin(model, "2", {"base.png": b"not an image"})
    return 0


def scene_fixtures(folder):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import shapes  # noqa: E402

    models = os.path.join(folder, "assets", "models")
    os.makedirs(models, exist_ok=True)
    cube = shapes.model("cube", [shapes.box([-0.5] * 3, [0.5] * 3)])
    for name in ("cube", "cube_fallback", "cube_reduced", "cube_coarse"):
        open(os.path.join(models, name + ".glb"), "wb").write(cube)
    open(os.path.join(models, "plain.glb"), "wb").write(quad().glb())
    return 0


def main():
    if sys.argv[1] == "--device":
        return device_fixtures(sys.argv[2])
    if sys.argv[1] == "--scene":
        return scene_fixtures(sys.argv[2])
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    lines = []
    for name, data in valid_fixtures().items():
        open(os.path.join(folder, name), "wb").write(data)
        if not name.endswith(".bin"):
            lines.append(f"valid {name}")
    for name, (data, message) in invalid_fixtures().items():
        open(os.path.join(folder, name), "wb").write(data)
        lines.append(f"invalid {name} " + message.replace("\n", "\\n"))
    for name, (data, result) in preparation_fixtures().items():
        open(os.path.join(folder, name), "wb").write(data)
        if result is not None:
            lines.append(f"prep {name} {result}")
    open(os.path.join(folder, "manifest.txt"), "w").write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
