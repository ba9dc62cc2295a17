"""Reference encoder of the physics records: those between the game product and the native host,
and those between the host's physics service and its physics library.

Every layout is written from the records' offset tables with Python's struct module, sharing
nothing with the C++ definitions.

Commands (one "key value" pair per line):
  sizes      size <record> <bytes>; offset <record>.<field> <offset>
  samples    sample <record> <hex>: each record filled with the fixed values below
"""
import struct
import sys

PLAIN_SLOTS = 8
COMPOUND_SLOTS = 16


def vec3(values):
    return struct.pack("<3f", *values)


def transform(position, orientation, velocity):
    # 0 position, 12 orientation (scalar first), 28 linear velocity.
    record = vec3(position) + struct.pack("<4f", *orientation) + vec3(velocity)
    assert len(record) == 40
    return record


def shape(center, half, kind, slope_x, slope_z):
    # 0 centre, 12 half extents, 24 kind, 28 slope axis x, 32 slope axis z.
    record = vec3(center) + vec3(half) + struct.pack("<Iii", kind, slope_x, slope_z)
    assert len(record) == 36
    return record


def body(slots, body_id, shapes, pose, mass, group, mask, flag, no_response, linear, angular):
    # 0 id, 4 shape count, 8 transform, 48 mass, 52 group, 56 mask, 60 creation flag,
    # 64 no contact response, 68 linear damping, 72 angular damping, 76 shape slots.
    record = struct.pack("<II", body_id, len(shapes)) + pose
    record += struct.pack("<fIIIIff", mass, group, mask, flag, no_response, linear, angular)
    record += b"".join(shapes) + bytes(36 * (slots - len(shapes)))
    assert len(record) == 76 + 36 * slots
    return record


def variant(body_id, slot, shapes, mass, linear, angular):
    # 0 id, 4 slot, 8 shape count, 12 mass, 16 linear damping, 20 angular damping, 24 shapes.
    record = struct.pack("<IIIfff", body_id, slot, len(shapes), mass, linear, angular)
    record += b"".join(shapes) + bytes(36 * (COMPOUND_SLOTS - len(shapes)))
    assert len(record) == 600
    return record


def heightfield(body_id, columns, rows, origin_x, origin_z, spacing, minimum, maximum, group,
                mask, count, pointer):
    # 0 id, 4 columns, 8 rows, 12 padding, 16 origin x, 24 origin z, 32 spacing, 40 minimum,
    # 44 maximum, 48 group, 52 mask, 56 sample count, 64 samples pointer.
    record = struct.pack("<IIII", body_id, columns, rows, 0)
    record += struct.pack("<qqqiiIIQQ", origin_x, origin_z, spacing, minimum, maximum, group,
                          mask, count, pointer)
    assert len(record) == 72
    return record


def update(body_id, position, orientation, velocity, angular):
    # 0 id, 4 position, 16 orientation, 32 linear velocity, 44 angular velocity.
    record = struct.pack("<I", body_id) + vec3(position) + struct.pack("<4f", *orientation)
    record += vec3(velocity) + vec3(angular)
    assert len(record) == 56
    return record


def contact(distance, on_first, on_second, normal):
    # 0 distance, 4 point on the first body, 16 point on the second, 28 normal.
    record = struct.pack("<f", distance) + vec3(on_first) + vec3(on_second) + vec3(normal)
    assert len(record) == 40
    return record


def collision(first, second, count, pointer):
    # 0 first id, 4 second id, 8 contact count, 12 padding, 16 contacts pointer.
    record = struct.pack("<IIIIQ", first, second, count, 0, pointer)
    assert len(record) == 24
    return record


def library_box(minimum, maximum, center, kind, slope_x, slope_z):
    # 0 minimum corner, 12 maximum corner, 24 centre, 36 kind, 40 slope x, 44 slope z.
    record = vec3(minimum) + vec3(maximum) + vec3(center) + struct.pack("<Iii", kind, slope_x,
                                                                       slope_z)
    assert len(record) == 48
    return record


def library_update(position, orientation, velocity, angular):
    record = vec3(position) + struct.pack("<4f", *orientation) + vec3(velocity) + vec3(angular)
    assert len(record) == 52
    return record


def library_collision(first_user, second_user, contacts):
    # 0 first user pointer, 8 second user pointer, 16 100 contact slots, 4016 count, 4020 padding.
    record = struct.pack("<QQ", first_user, second_user) + b"".join(contacts)
    record += bytes(40 * (100 - len(contacts)))
    record += struct.pack("<II", len(contacts), 0)
    assert len(record) == 4024
    return record


def samples():
    pose = transform((1.5, -2.25, 3.0), (0.5, 0.5, -0.5, 0.5), (4.0, 0.0, -8.5))
    box = shape((0.25, 0.5, 0.75), (1.0, 2.0, 3.0), 0, 0, 0)
    ramp = shape((-1.0, 0.0, 2.0), (4.0, 2.0, 4.0), 1, 0, -1)
    nine = [shape((float(i), 0.0, 0.0), (0.5, 0.5, 0.5), 3, 0, 0) for i in range(9)]
    point = contact(-0.125, (1.0, 2.0, 3.0), (1.0, 2.125, 3.0), (0.0, -1.0, 0.0))
    return {
        "transform": pose,
        "shape": ramp,
        "body": body(PLAIN_SLOTS, 7, [box, ramp], pose, 200.0, 2, 0x11, 1, 0, 0.25, 0.75),
        "compound": body(COMPOUND_SLOTS, 513, nine, pose, 109.0, 128, 9, 0, 1, 0.3, 0.3),
        "variant": variant(513, 2, [box, ramp], 109.0, 0.9, 0.8),
        "heightfield": heightfield(60, 512, 512, -256000, 4000, 2000, -1500, 32000, 8, 0xC4,
                                   262144, 0x1122334455667788),
        "update": update(25, (1.0, 2.0, 3.0), (1.0, 0.0, 0.0, 0.0), (-4.0, 5.0, -6.0),
                         (0.0, 0.75, 0.0)),
        "contact": point,
        "collision": collision(1, 257, 3, 0x0000700000001000),
        "library_box": library_box((-1.0, -2.0, -3.0), (1.0, 2.0, 3.0), (0.25, 0.5, 0.75), 1, 0,
                                   -1),
        "library_update": library_update((1.0, 2.0, 3.0), (1.0, 0.0, 0.0, 0.0),
                                         (-4.0, 5.0, -6.0), (0.0, 0.75, 0.0)),
        "library_collision": library_collision(0x1000, 0x2000, [point, point]),
    }


OFFSETS = {
    "transform": [("orientation", 12), ("linear_velocity", 28)],
    "shape": [("half_extents", 12), ("kind", 24), ("slope_axis_x", 28), ("slope_axis_z", 32)],
    "body": [("transform", 8), ("mass", 48), ("group", 52), ("mask", 56), ("creation_flag", 60),
             ("no_contact_response", 64), ("linear_damping", 68), ("angular_damping", 72),
             ("shapes", 76)],
    "variant": [("shape_count", 8), ("mass", 12), ("shapes", 24)],
    "heightfield": [("origin_x", 16), ("origin_z", 24), ("spacing", 32), ("minimum_height", 40),
                    ("maximum_height", 44), ("group", 48), ("mask", 52), ("sample_count", 56),
                    ("samples", 64)],
    "update": [("position", 4), ("orientation", 16), ("linear_velocity", 32),
               ("angular_velocity", 44)],
    "contact": [("point_on_first", 4), ("point_on_second", 16), ("normal", 28)],
    "collision": [("contact_count", 8), ("contacts", 16)],
    "library_box": [("center", 24), ("kind", 36), ("slope_axis_x", 40), ("slope_axis_z", 44)],
    "library_update": [("orientation", 12), ("linear_velocity", 28), ("angular_velocity", 40)],
    "library_collision": [("second_user", 8), ("contacts", 16), ("contact_count", 4016)],
}


def main(argv):
    if argv == ["sizes"]:
        for name, record in samples().items():
            print("size %s %d" % (name, len(record)))
        for name, fields in OFFSETS.items():
            for field, offset in fields:
                print("offset %s.%s %d" % (name, field, offset))
        return 0
    if argv == ["samples"]:
        for name, record in samples().items():
            print("sample %s %s" % (name, record.hex()))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
