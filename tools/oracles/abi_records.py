"""Reference encoder of the binary records between the native host and the game product.

Every layout here is written from the records' offset tables with Python's struct module, so that
the C++ layouts can be checked against an implementation that shares nothing with them.

Commands (output is one "key value" pair per line; the key may hold blanks, the value does not):
  sizes                                   size <record> <bytes>
  table-layout                            group_offset <name> <offset>; group_size <name> <size>;
                                          slot <group>.<function> <offset>
  descriptor IDENTITY NAME KIND FLAGS     hex of the 416-byte descriptor (FLAGS in hexadecimal)
  measurement-request TEXT_POINTER LENGTH FONT LINE WEIGHT STYLE MAX_WIDTH MAX_LINES SPACING
  recording-request PACKED                hex of the 20-byte request record
  input-snapshot                          a snapshot with 16 controllers: hex, then its fields
  input-cases                             case <name> <hex>, one per edge case
  surface | metrics | telemetry | graphics | recording | measurement-result
                                          hex of the record, then its fields
  file-read-grant CONTEXT READ DESTROY    hex of a whole grant record with these pointers
  residency-layout                        size <record> <bytes>; offset <record>.<field> <offset>
  residency-bootstrap                     hex of a bootstrap record with the desktop host's limits
  terrain-record [FIELDS...]              hex of a terrain preparation record (pointers 0)
  presentation-records                    <fixture> <hex>: one pull or audio record per fixture
Floats are given as the hexadecimal bits of their binary32 (or binary64) encoding, texts and
byte fields as hexadecimal bytes.
"""
import struct
import sys

# ---------------------------------------------------------------------------------------------
# Records


def f32_bits(value):
    return "0x%08x" % struct.unpack("<I", struct.pack("<f", value))[0]


def f64_bits(value):
    return "0x%016x" % struct.unpack("<Q", struct.pack("<d", value))[0]


def padded(text_bytes, width):
    assert len(text_bytes) <= width
    return text_bytes + bytes(width - len(text_bytes))


def descriptor(identity, name, kind, flags):
    identity_bytes = identity.encode()
    name_bytes = name.encode()
    record = struct.pack("<IIIIQII", 1, 416, kind, 0, flags, len(identity_bytes), len(name_bytes))
    record += padded(identity_bytes, 128) + padded(name_bytes, 256)
    assert len(record) == 416
    return record


def measurement_request(text_pointer, length, font, line, weight, style, max_width, max_lines,
                        spacing):
    # 0 text pointer, 8 length, 12 font size, 16 line height, 20 weight, 24 style,
    # 28 maximum width (signed), 32 maximum lines, 36 letter spacing.
    record = struct.pack("<QIffIIiIf", text_pointer, length, font, line, weight, style, max_width,
                         max_lines, spacing)
    assert len(record) == 40
    return record


def recording_request(packed):
    value = packed & 0xFFFF
    rate = (packed >> 16) & 0xFF
    bits_24 = (packed >> 24) & 0xFF
    bits_32 = (packed >> 32) & 0xFF
    bits_40 = (packed >> 40) & 0xFF
    record = struct.pack("<IIIII", bits_24, rate, bits_32, bits_40, value)
    assert len(record) == 20
    return record


def controller_record(slot, mapping, state, name, guid, axes, buttons, reserved=0,
                      name_length=None, guid_length=None):
    # 0 slot, 4 standard mapping, 8 state present, 12 name length, 16 identifier length,
    # 20 name (96), 116 identifier (64), 180 six axes, 204 buttons, 206 zero.
    record = struct.pack("<IIIII", slot, mapping, state,
                         len(name) if name_length is None else name_length,
                         len(guid) if guid_length is None else guid_length)
    record += padded(name, 96) + padded(guid, 64)
    record += struct.pack("<6fHH", *axes, buttons, reserved)
    assert len(record) == 208
    return record


def input_snapshot(focused, controllers, keys, surface, pointer, buttons, scroll, text,
                   version=1, size=3568, count=None):
    # 0 version, 4 size, 8 focused, 12 controller count, 16 six key words, 64 sixteen
    # controllers, 3392 surface, 3400 pointer valid, 3404 x, 3408 y, 3412 held, 3416 pressed,
    # 3420 released, 3424 scroll x, 3428 scroll y, 3432 text count, 3436 32 code points, 3564 0.
    record = struct.pack("<IIII", version, size, focused,
                         len(controllers) if count is None else count)
    record += struct.pack("<6Q", *keys)
    blocks = b"".join(controllers[:16])
    record += blocks + bytes(208 * 16 - len(blocks))
    valid, x, y = pointer
    record += struct.pack("<IIIii", surface[0], surface[1], valid, x, y)
    record += struct.pack("<III", *buttons)
    record += struct.pack("<ff", *scroll)
    codepoints = list(text) + [0] * (32 - min(len(text), 32))
    record += struct.pack("<I", len(text)) + struct.pack("<32I", *codepoints[:32])
    record += struct.pack("<I", 0)
    assert len(record) == 3568
    return record


def surface_record(width, height, position, forward, yaw, view, projection):
    # 0 width, 4 height, 8 position, 20 forward, 32 yaw, 36 view (16), 100 projection (16).
    record = struct.pack("<II3f3ff16f16f", width, height, *position, *forward, yaw, *view,
                         *projection)
    assert len(record) == 164
    return record


def telemetry_record(values, cell_size, valid, submitted):
    record = struct.pack("<8IfII", *values, cell_size, valid, submitted)
    assert len(record) == 44
    return record


def recording_record(active, state, duration, pass_a, pass_b, pass_c, clip, detail, third):
    # 0 active, 4 state, 8 duration (binary64), 16, 32 and 48 passed through (16, 16, 8),
    # 56 latest clip (1024), 1080 status detail (1024), 2104 third text (256).
    record = struct.pack("<IId", active, state, duration) + pass_a + pass_b + pass_c
    record += padded(clip, 1024) + padded(detail, 1024) + padded(third, 256)
    assert len(record) == 2360
    return record


# ---------------------------------------------------------------------------------------------
# The host services table: groups in order, each a header, a context and its functions.

GROUPS = [
    ("content", 24, ["read_content"]),
    ("input", 48, ["read_input"]),
    ("preferences", 72, ["read_preference", "write_preference"]),
    ("datagram_transport", 104, ["initialize_network", "shutdown_network", "poll_network",
                                 "send_network", "resolve_network_peer", "secure_random"]),
    ("packet_crypto", 168, ["available", "hmac_sha256", "hkdf_sha256", "generate_x25519",
                            "x25519", "aead_seal", "aead_open", "cleanse",
                            "constant_time_equal"]),
    ("logical_resources", 256, ["read_resource"]),
    ("log", 280, ["write_log"]),
    ("secrets", 304, ["read_secret"]),
    ("wall_clock", 328, ["read_unix_seconds"]),
    ("physics", 352, ["create_world", "destroy_world", "create_body", "destroy_body",
                      "set_body_transform", "set_body_active", "step_world",
                      "create_heightfield", "set_body_angular_velocity"]),
    ("content_download", 440, ["start", "stop", "pump"]),
    ("content_store", 480, ["open_stage", "append_stage", "read_store", "commit_stage",
                            "discard_stage", "read_store_range", "start_commit", "poll_commit"]),
    ("documents", 560, ["select_document", "read_document", "write_document_atomic"]),
    ("artifact_bundles", 600, ["publish"]),
    ("recovery", 624, ["read_recovery", "start_write", "start_discard", "poll"]),
    ("content_server", 672, ["start", "stop", "pump"]),
    ("presentation_surface", 712, ["read_surface"]),
    ("exit_request", 736, ["request_exit"]),
    ("graphics_settings", 760, ["read_settings", "save_quality"]),
    ("gameplay_recording", 792, ["start", "stop", "read", "perform_action"]),
    ("display_metrics", 840, ["read_metrics"]),
    ("lighting_telemetry", 864, ["read_telemetry"]),
    ("community_http", 888, ["supported", "initialize", "shutdown", "start", "poll"]),
    ("physics_compounds", 944, ["create_compound"]),
    ("physics_body_variants", 968, ["prepare_variant", "select_variant"]),
    ("resource_grants", 1000, ["grant_resource"]),
    ("artifact_bundle_writer", 1024, ["acquire_writer"]),
    ("text_measurement", 1048, ["measure_text"]),
    ("clipboard", 1072, ["write_clipboard", "read_clipboard"]),
    ("content_store_writer", 1104, ["acquire_writer"]),
    ("document_read_grant", 1128, ["grant_read"]),
    ("recovery_read_grant", 1152, ["grant_read"]),
    ("document_write_grant", 1176, ["grant_write"]),
    # Appended after the first table's 1200 bytes.
    ("scene_metrics", 1200, ["read_metrics"]),
]

# The function slot offsets as the table lists them, to check the group offsets against.
SLOTS = {
    "content": [40], "input": [64], "preferences": [88, 96],
    "datagram_transport": [120, 128, 136, 144, 152, 160],
    "packet_crypto": [184, 192, 200, 208, 216, 224, 232, 240, 248],
    "logical_resources": [272], "log": [296], "secrets": [320], "wall_clock": [344],
    "physics": [368, 376, 384, 392, 400, 408, 416, 424, 432],
    "content_download": [456, 464, 472],
    "content_store": [496, 504, 512, 520, 528, 536, 544, 552],
    "documents": [576, 584, 592], "artifact_bundles": [616], "recovery": [640, 648, 656, 664],
    "content_server": [688, 696, 704], "presentation_surface": [728], "exit_request": [752],
    "graphics_settings": [776, 784], "gameplay_recording": [808, 816, 824, 832],
    "display_metrics": [856], "lighting_telemetry": [880],
    "community_http": [904, 912, 920, 928, 936], "physics_compounds": [960],
    "physics_body_variants": [984, 992], "resource_grants": [1016],
    "artifact_bundle_writer": [1040], "text_measurement": [1064], "clipboard": [1088, 1096],
    "content_store_writer": [1120], "document_read_grant": [1144],
    "recovery_read_grant": [1168], "document_write_grant": [1192], "scene_metrics": [1216],
}


def table_layout():
    lines = ["group_offset clock 8", "group_size clock 16",
             "slot clock.read_monotonic_nanoseconds 16"]
    end = 24
    for name, offset, functions in GROUPS:
        size = 16 + 8 * len(functions)
        assert offset == end, name
        for index, (function, slot) in enumerate(zip(functions, SLOTS[name])):
            assert slot == offset + 16 + 8 * index, (name, function)
            lines.append("slot %s.%s %d" % (name, function, slot))
        lines.append("group_offset %s %d" % (name, offset))
        lines.append("group_size %s %d" % (name, size))
        end = offset + size
    assert end == 1224
    lines.append("size host_services_table %d" % end)
    return lines


SIZES = {
    "application_descriptor": 416, "application_entry_table": 96, "presentation_table": 136,
    "audio_table": 40, "host_services_table": 1224, "text_measurement_request": 40,
    "text_measurement_result": 16, "input_snapshot": 3568, "controller_snapshot": 208,
    "file_read_grant": 32, "presentation_surface": 164, "display_metrics": 16,
    "lighting_telemetry": 44, "graphics_settings": 16, "gameplay_recording": 2360,
    "gameplay_recording_request": 20, "scene_metrics": 8,
}

# ---------------------------------------------------------------------------------------------
# Fixtures with distinct values.


def hex_of(data):
    return data.hex()


def full_input():
    lines = []
    controllers = []
    for i in range(16):
        slot = (i * 5 + 3) % 16
        mapping = 0 if i % 4 == 3 else 1
        state = 1 if mapping == 1 and i % 2 == 0 else 0
        if i == 15:
            name = b"N" * 96
            guid = b"g" * 64
        else:
            name = ("Gamepad-%02d-" % i).encode() + "\u00e9".encode() * i
            guid = ("%02x" % (i * 17)).encode() * (1 + i)
        if state:
            axes = [(i * 6 + k) / 64.0 - 0.75 for k in range(6)]
            buttons = (0x1234 * (i + 1)) & 0x7FFF
        else:
            # Without a gamepad state the axes and buttons may hold anything.
            axes = [float("nan"), float("inf"), 2.0, -7.0, 0.0, 1.5]
            buttons = 0xFFFF
        controllers.append(controller_record(slot, mapping, state, name, guid, axes, buttons))
        prefix = "controller %d " % i
        lines += [prefix + "slot %d" % slot, prefix + "mapping %d" % mapping,
                  prefix + "state %d" % state, prefix + "name " + hex_of(name),
                  prefix + "guid " + hex_of(guid)]
        if state:
            lines += [prefix + "axis %d %s" % (k, f32_bits(a)) for k, a in enumerate(axes)]
            lines.append(prefix + "buttons %d" % buttons)
    keys = [(0x0123456789ABCDEF ^ (k * 0x1111111111111111)) & 0xFFFFFFFFFFFFFFFF
            for k in range(6)]
    keys[5] &= (1 << 29) - 1  # key codes stop at 348
    text = [0x48, 0xE9, 0x4E2D, 0x1F600, 0x10FFFF]
    record = input_snapshot(1, controllers, keys, (1920, 1080), (1, -12, 345), (1, 0, 1),
                            (0.5, -2.25), text)
    lines = ["hex " + hex_of(record), "focused 1", "controller_count 16"] + lines
    lines += ["key %d %d" % (k, w) for k, w in enumerate(keys)]
    lines += ["surface_width 1920", "surface_height 1080", "pointer_valid 1", "pointer_x -12",
              "pointer_y 345", "held 1", "pressed 0", "released 1",
              "scroll_x " + f32_bits(0.5), "scroll_y " + f32_bits(-2.25), "text_count 5"]
    lines += ["text %d %d" % (k, c) for k, c in enumerate(text)]
    return lines


def small_input(**changes):
    """Two controllers and a little of everything; keyword changes make the edge cases."""
    pads = changes.pop("pads", None)
    if pads is None:
        pads = [dict(slot=2, mapping=1, state=1, name=b"Pad A", guid=b"0300aa",
                     axes=[0.0, 0.5, -0.5, 0.25, 0.0, 1.0], buttons=0x0005),
                dict(slot=7, mapping=0, state=0, name=b"Stick B", guid=b"0300bb",
                     axes=[0.0] * 6, buttons=0)]
    fields = dict(focused=1, keys=[1, 2, 3, 4, 5, 6], surface=(800, 600), pointer=(1, 10, 20),
                  buttons=(1, 1, 0), scroll=(0.0, 1.0), text=[0x41, 0x42], version=1,
                  size=3568, count=None)
    fields.update(changes)
    controllers = [controller_record(**pad) for pad in pads]
    return input_snapshot(fields["focused"], controllers, fields["keys"], fields["surface"],
                          fields["pointer"], fields["buttons"], fields["scroll"], fields["text"],
                          fields["version"], fields["size"], fields["count"])


def pad(**changes):
    base = dict(slot=4, mapping=1, state=1, name=b"Pad", guid=b"guid",
                axes=[0.0] * 6, buttons=0)
    base.update(changes)
    return base


def input_cases():
    above_one = struct.unpack("<f", struct.pack("<I", 0x3F800001))[0]  # next float after 1.0
    seventeen = [pad(slot=i % 16) for i in range(16)]
    cases = {
        "base": small_input(),
        "header_version_2": small_input(version=2),
        "header_size_3567": small_input(size=3567),
        "focused_2": small_input(focused=2),
        "pointer_valid_2": small_input(pointer=(2, 0, 0)),
        "held_2": small_input(buttons=(2, 0, 0)),
        "pressed_2": small_input(buttons=(0, 2, 0)),
        "released_2": small_input(buttons=(0, 0, 2)),
        "pointer_invalid_keeps_no_position": small_input(pointer=(0, 5, 6)),
        "surface_0x600": small_input(surface=(0, 600)),
        "surface_800x0": small_input(surface=(800, 0)),
        "surface_0x0": small_input(surface=(0, 0)),
        "controllers_17": small_input(pads=seventeen, count=17),
        "controllers_16": small_input(pads=[pad(slot=i) for i in range(16)]),
        "slot_16": small_input(pads=[pad(slot=16)]),
        "slot_15": small_input(pads=[pad(slot=15)]),
        "slot_repeated": small_input(pads=[pad(slot=3), pad(slot=3)]),
        "mapping_2": small_input(pads=[pad(mapping=2, state=0)]),
        "state_2": small_input(pads=[pad(state=2)]),
        "reserved_half_word": small_input(pads=[pad(reserved=1)]),
        "name_97": small_input(pads=[pad(name=b"n" * 96, name_length=97)]),
        "name_96": small_input(pads=[pad(name=b"n" * 96)]),
        "name_empty": small_input(pads=[pad(name=b"")]),
        "name_not_utf8": small_input(pads=[pad(name=b"Pad\xff\xfe")]),
        "identifier_empty": small_input(pads=[pad(guid=b"")]),
        "identifier_65": small_input(pads=[pad(guid=b"g" * 64, guid_length=65)]),
        "identifier_not_utf8": small_input(pads=[pad(guid=b"\xc3")]),
        "state_without_mapping": small_input(pads=[pad(mapping=0, state=1)]),
        "no_state_any_axes": small_input(
            pads=[pad(mapping=0, state=0, axes=[float("nan"), float("inf"), 9.0, -9.0, 0.0, 0.0],
                      buttons=0xFFFF)]),
        "axis_plus_minus_one": small_input(pads=[pad(axes=[1.0, -1.0, 1.0, -1.0, 1.0, -1.0])]),
        "axis_above_one": small_input(pads=[pad(axes=[0.0, 0.0, above_one, 0.0, 0.0, 0.0])]),
        "axis_infinite": small_input(pads=[pad(axes=[0.0, 0.0, 0.0, float("-inf"), 0.0, 0.0])]),
        "axis_nan": small_input(pads=[pad(axes=[0.0, 0.0, 0.0, 0.0, 0.0, float("nan")])]),
        "buttons_bit_15": small_input(pads=[pad(buttons=0x8000)]),
        "buttons_bits_0_to_14": small_input(pads=[pad(buttons=0x7FFF)]),
        "scroll_nan": small_input(scroll=(float("nan"), 0.0)),
        "scroll_infinite": small_input(scroll=(0.0, float("inf"))),
        "text_surrogate": small_input(text=[0x41, 0xD800]),
        "text_above_unicode": small_input(text=[0x110000]),
        "text_32": small_input(text=[0x61 + (i % 26) for i in range(32)]),
    }
    # A count of 33 with 32 stored code points: the record holds only 32.
    record = bytearray(small_input(text=[0x61] * 32))
    struct.pack_into("<I", record, 3432, 33)
    cases["text_33"] = bytes(record)
    return ["case %s %s" % (name, hex_of(data)) for name, data in cases.items()]


def surface_fixture():
    position = (1.5, -2.25, 3.125)
    forward = (0.0, -0.6, -0.8)
    view = [k * 0.5 - 3.0 for k in range(16)]
    view[15] = 1.0
    projection = [0.0] * 16
    projection[0], projection[5], projection[10], projection[11], projection[14] = \
        1.25, -2.5, -1.0001, -1.0, -0.20001
    record = surface_record(2560, 1440, position, forward, 87.5, view, projection)
    lines = ["hex " + hex_of(record), "width 2560", "height 1440", "yaw " + f32_bits(87.5)]
    lines += ["position %d %s" % (k, f32_bits(v)) for k, v in enumerate(position)]
    lines += ["forward %d %s" % (k, f32_bits(v)) for k, v in enumerate(forward)]
    lines += ["view %d %s" % (k, f32_bits(v)) for k, v in enumerate(view)]
    lines += ["projection %d %s" % (k, f32_bits(v)) for k, v in enumerate(projection)]
    return lines


def metrics_fixture():
    record = struct.pack("<IIII", 2560, 1440, 1280, 720)
    assert len(record) == 16
    return ["hex " + hex_of(record), "drawable_width 2560", "drawable_height 1440",
            "window_width 1280", "window_height 720"]


def scene_metrics_fixture():
    record = struct.pack("<II", 640, 360)
    assert len(record) == 8
    return ["hex " + hex_of(record), "scene_width 640", "scene_height 360"]


def telemetry_fixture():
    names = ["source_lights", "selected_lights", "source_budget", "lights_per_cluster",
             "populated_clusters", "references", "overflow", "uniform_bytes"]
    values = [100, 40, 48, 6, 200, 1000, 7, 15392]
    record = telemetry_record(values, 2.5, 1, 1)
    lines = ["hex " + hex_of(record)] + ["%s %d" % nv for nv in zip(names, values)]
    return lines + ["cell_size " + f32_bits(2.5), "valid 1", "submitted 1"]


def graphics_fixture():
    # requested quality, active tier, environment locked, fallback reasons
    record = struct.pack("<IIII", 3, 2, 1, 0x2D)
    assert len(record) == 16
    return ["hex " + hex_of(record), "requested_quality 3", "active_tier 2",
            "environment_locked 1", "fallback_reasons 45"]


def recording_fixture():
    pass_a = bytes(range(16))
    pass_b = bytes(range(0xF0, 0x100))
    pass_c = bytes(range(0xA0, 0xA8))
    clip = "clips/match-0001.mp4".encode()
    detail = "RECORDING // 00:12".encode()
    third = "\u00fcn\u00efcode \u2713".encode()
    record = recording_record(1, 3, 12.75, pass_a, pass_b, pass_c, clip, detail, third)
    return ["hex " + hex_of(record), "active 1", "state 3", "duration " + f64_bits(12.75),
            "pass_a " + hex_of(pass_a), "pass_b " + hex_of(pass_b), "pass_c " + hex_of(pass_c),
            "latest_clip " + hex_of(clip), "status_detail " + hex_of(detail),
            "third_text " + hex_of(third)]


def measurement_result_fixture():
    record = struct.pack("<ffIf", 123.5, 48.0, 2, 19.25)
    assert len(record) == 16
    return ["hex " + hex_of(record), "width " + f32_bits(123.5), "height " + f32_bits(48.0),
            "line_count 2", "first_baseline " + f32_bits(19.25)]


def file_read_grant(context, read, destroy):
    # 0 version, 4 size, 8 context, 16 read function, 24 destroy function.
    record = struct.pack("<IIQQQ", 1, 32, context, read, destroy)
    assert len(record) == 32
    return ["hex " + hex_of(record)]


# ---------------------------------------------------------------------------------------------
# Residency records: fields in order with their struct codes; offsets follow natural alignment.

P = "Q"  # a pointer

RESIDENCY_RECORDS = {
    "model_dependency_entry": [("uri", P), ("uri_length", "Q"), ("bytes", P),
                               ("byte_length", "Q")],
    "compiled_layer_entry": [("slot", "I"), ("reserved", "I"), ("payload", P),
                             ("payload_size", "Q"), ("width", "I"), ("height", "I"),
                             ("mip_count", "I"), ("format", "I")],
    "terrain_preparation": [("version", "I"), ("zero_a", "I"), ("zero_b", "I"),
                            ("material_mode", "I"), ("source_digest", "65s"), ("padding", "7s"),
                            ("origin_x_mm", "q"), ("origin_z_mm", "q"), ("spacing_mm", "q"),
                            ("columns", "I"), ("rows", "I"), ("minimum_height", "i"),
                            ("maximum_height", "i"), ("heights", P), ("normal_x", P),
                            ("normal_y", P), ("normal_z", P), ("indices", P),
                            ("point_material", P), ("point_material_bytes", "I"),
                            ("reserved_a", "I"), ("texel_size", "Q"), ("texture_width", "I"),
                            ("texture_height", "I"), ("texture", P), ("texture_bytes", "I"),
                            ("point_count", "I"), ("index_count", "I"), ("reserved_b", "I")],
    "audio_preparation_view": [("samples", P), ("sample_count", "Q"), ("channels", "I"),
                               ("sample_rate", "i"), ("data_bytes", "Q"),
                               ("allocation_bytes", "Q")],
    "audio_promotion_view": [("buffers", P), ("buffer_count", "I"), ("buffering", "I")],
    "model_preparation_table": [("version", "I"), ("size", "I")] + [
        (name, P) for name in ("create_preparation", "preparation_capacity",
                               "preparation_geometry_count", "preparation_image_count",
                               "preparation_geometry", "preparation_image",
                               "destroy_preparation", "preparation_material",
                               "preparation_metadata", "preparation_bounds_count",
                               "preparation_bounds", "preparation_texture",
                               "create_terrain_preparation", "create_compiled_preparation")],
    "model_promotion_table": [("version", "I"), ("size", "I")] + [
        (name, P) for name in ("begin_promotion", "step_promotion", "cancel_promotion",
                               "destroy_promotion", "release_device", "resident_bytes")],
    "resident_render_table": [("version", "I"), ("size", "I")] + [
        (name, P) for name in ("allocation_bytes", "create", "retain", "release", "pin")],
    "audio_preparation_table": [("version", "I"), ("size", "I")] + [
        (name, P) for name in ("create_preparation", "view_preparation", "destroy_preparation")],
    "audio_promotion_table": [("version", "I"), ("size", "I")] + [
        (name, P) for name in ("begin", "step", "cancel", "destroy", "release_device", "view")],
    "resident_audio_table": [("version", "I"), ("size", "I")] + [
        (name, P) for name in ("allocation_bytes", "create", "retain", "release")],
    "residency_bootstrap": [("version", "I"), ("size", "I"), ("model_preparation", P),
                            ("model_promotion", P), ("model_promotion_device", P),
                            ("max_workers", "I"), ("max_request_slots", "I"),
                            ("max_retain_slots", "I"), ("max_promotion_steps_per_frame", "I"),
                            ("max_memory_bytes", "Q"), ("max_device_bytes", "Q"),
                            ("max_promotion_bytes_per_frame", "Q"),
                            ("max_promotion_time_per_frame", "Q"), ("upload_staging_bytes", "Q"),
                            ("upload_chunk_bytes", "Q"), ("audio_preparation", P),
                            ("audio_promotion", P), ("audio_promotion_device", P)],
}


def layout(fields):
    """Offsets of the fields, the record's size and its struct format (padding as x)."""
    offset, offsets, fmt, align_max = 0, {}, "<", 1
    for name, code in fields:
        size = struct.calcsize("<" + code)
        align = 1 if code.endswith("s") else min(size, 8)
        align_max = max(align_max, align)
        pad = (-offset) % align
        fmt += "x" * pad
        offset += pad
        offsets[name] = offset
        fmt += code
        offset += size
    tail = (-offset) % align_max
    fmt += "x" * tail
    return offsets, offset + tail, fmt


def residency_layout():
    out = []
    for record, fields in RESIDENCY_RECORDS.items():
        offsets, size, _ = layout(fields)
        out.append("size %s %d" % (record, size))
        out += ["offset %s.%s %d" % (record, name, at) for name, at in offsets.items()]
    return out


def pack(record, values):
    _, size, fmt = layout(RESIDENCY_RECORDS[record])
    data = struct.pack(fmt, *(values[name] for name, _ in RESIDENCY_RECORDS[record]))
    assert len(data) == size
    return data


def residency_bootstrap():
    # The desktop host's limits, with recognisable table and device pointers.
    values = dict(version=1, size=120, model_preparation=0x1000, model_promotion=0x2000,
                  model_promotion_device=0x3000, max_workers=2, max_request_slots=2048,
                  max_retain_slots=2048, max_promotion_steps_per_frame=16,
                  max_memory_bytes=805306368, max_device_bytes=536870912,
                  max_promotion_bytes_per_frame=4194304, max_promotion_time_per_frame=1000000,
                  upload_staging_bytes=1048576, upload_chunk_bytes=262144,
                  audio_preparation=0x4000, audio_promotion=0x5000,
                  audio_promotion_device=0x6000)
    return ["hex " + hex_of(pack("residency_bootstrap", values))]


TERRAIN_ARGS = ["material_mode", "source_digest", "origin_x_mm", "origin_z_mm", "spacing_mm",
                "columns", "rows", "minimum_height", "maximum_height", "point_material_bytes",
                "texel_size", "texture_width", "texture_height", "texture_bytes", "point_count",
                "index_count"]


def terrain_record(args):
    """A terrain preparation record with null pointers; the arguments override the defaults in
    TERRAIN_ARGS order (the digest as text)."""
    values = dict(version=1, zero_a=0, zero_b=0, material_mode=2,
                  source_digest=b"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
                  padding=b"", origin_x_mm=-12500, origin_z_mm=40000, spacing_mm=2500, columns=3,
                  rows=2, minimum_height=-700, maximum_height=1900, heights=0, normal_x=0,
                  normal_y=0, normal_z=0, indices=0, point_material=0, point_material_bytes=24,
                  reserved_a=0, texel_size=1250, texture_width=5, texture_height=3, texture=0,
                  texture_bytes=45, point_count=6, index_count=12, reserved_b=0)
    for name, arg in zip(TERRAIN_ARGS, args):
        values[name] = arg.encode() if name == "source_digest" else int(arg)
    return ["hex " + hex_of(pack("terrain_preparation", values))]


# ---------------------------------------------------------------------------------------------
# Presentation and audio pull records: each fixture is the record of one value with distinct
# fields, packed from the records' offset tables. The C++ golden tests build the same values.


def text_field(text, width):
    data = text.encode()
    return len(data), data.ljust(width, b"\0")


def rgb_f32(rgb):
    return float((rgb[0] << 16) | (rgb[1] << 8) | rgb[2])


def pull_mesh():
    length, locator = text_field("models/ships/hull-a.glb", 240)
    return struct.pack("<QII240s3f4f3f3fI", 0x1122334455667788, length, 1, locator,
                       1.5, -2.25, 3.125, 0.5, -0.5, 0.25, 0.75, 2.0, 3.0, 4.0,
                       0.125, -8.5, 16.25, 0x11AA22BB)


def pull_material_common(flags, effect_kind, payload):
    # Surface treatment, procedural material, procedural terrain and debug colour are all set.
    return struct.pack("<QIIIf7f4f4f4f6fI", 0x0A0B0C0D, flags, 8, effect_kind, 0.625,
                       1.5, 0.125, 0.25, 0.375, 0.5, -3.75, 2.0,
                       0.5, -1.5, 2.5, 3.5,
                       0.25, 7.5, 0.75, -6.5,
                       0.0625, 0.1875, 0.3125, 0.4375,
                       *payload, 0)


def pull_material(kind):
    base = 0x1 | 0x2 | 0x4 | 0x8 | 0x80 | 0x100
    if kind == "effect":
        return pull_material_common(base | 0x10, 11, [1.0, -2.0, 3.5, 40.0, 7.0, 0.5])
    if kind == "emissive":
        return pull_material_common(base | 0x20, 0, [rgb_f32((0x12, 0x34, 0x56)),
                                                      rgb_f32((0xFE, 0xDC, 0xBA)),
                                                      0.25, 0.5, 641.0, 0.875])
    if kind == "reveal":
        return pull_material_common(base | 0x40, 0, [0.0, 1.0, 0.0, -12.5, 2.5, 4.0])
    return pull_material_common(base, 0, [0.0] * 6)


def pull_resource():
    _, fallback = text_field("models/fallback.glb", 240)
    _, reduced = text_field("models/ship-lod1.glb", 240)
    _, coarse = text_field("models/ship-lod2.glb", 240)
    return struct.pack("<QIIIIQ3fIQIIf2f4f240s240s240sI", 0x55, 0xF, 19, 20, 20,
                       0x00FF00FF00FF00FF, 1.25, 2.5, 3.75, 0, 0x77, 3, 0, 0.5, -1.0, 2.0,
                       0.5, 0.5, -0.5, 0.5, fallback, reduced, coarse, 0)


def pull_particle():
    lengths, texts = [], []
    for text in ("shaders/sparks.comp.spv", "shaders/sparks.vert.spv",
                 "shaders/sparks.frag.spv", "textures/spark.png"):
        length, field = text_field(text, 240)
        lengths.append(length)
        texts.append(field)
    head = struct.pack("<QIIII240s240s240s240s3f4f3fiiIIIIffiiff15f", 0x99, *lengths, *texts,
                       10.0, 20.0, 30.0, 1.0, 0.0, 0.5, 0.0, 2.0, 2.0, 2.0, 4096, 128,
                       1, 0, 0xC0FFEE, 16, 1.75, 0.5, 3, 4, 0.25, 0.125,
                       *[float(i) - 7.5 for i in range(15)])
    frames = b"".join(struct.pack("<3ff3fII3I", i + 0.5, i + 1.5, i + 2.5, 0.25 * (i + 1),
                                  -i - 0.5, -i - 1.5, -i - 2.5, i + 1, 100 + i, 0, 0, 0)
                      for i in range(16))
    return head + frames + struct.pack("<I", 0)


def pull_terrain():
    # A 3 x 2 grid with per-point material and a texel per metre (texture 3 x 2), as the
    # presentation tests' terrain fixture builds it; pointers are zero, the test masks its own.
    key = b"0123456789abcdef" * 4
    heights = [(i * 7919) % 5003 - 2500 for i in range(6)]
    return struct.pack("<QII64s8sqqqIIiiQQQQQQIIQIIQIIII", 0x7E, 1, 2, key, b"", -12000,
                       40000, 1000, 3, 2, min(heights), max(heights), 0, 0, 0, 0, 0, 0, 24, 0,
                       1000, 3, 2, 0, 18, 6, 12, 0)


def pull_residency():
    return struct.pack("<QQIIQIIQII", 0x31, 0xAAAA, 7, 9, 0xBBBB, 8, 10, 0xCCCC, 11, 12)


def pull_lights():
    out = []
    # (model kind, record kind, word)
    for kind, raw, word in ((0, 1, 5), (1, 4, 6), (2, 2, 0), (3, 3, 0)):
        cone = 0.5 if kind == 1 else 0.0
        rng = 25.0 if kind in (0, 1) else 0.0
        out.append(("light-%d" % kind, struct.pack(
            "<QII3ff3ff3ff", 0x100 + kind, raw, word, 0.25, 0.5, 0.75, 2.5, 1.0 + kind,
            2.0, 3.0, rng, 0.0, -1.0, 0.0, cone)))
    return out


def ui_command(key, kind, index, first, second, source):
    return struct.pack("<QII4i4iIf2f4f", key, kind, index, 10, 20, 300, 40, 0, 0, 1280, 720,
                       0x336699CC, 0.5, first, second, *source)


def pull_ui_commands():
    src = (0.125, 0.25, 0.875, 0.75)
    zero = (0.0, 0.0, 0.0, 0.0)
    # (model kind, key, record kind, index, first, second, source)
    cases = ((0, 1, 1, 0, 4.0, 1.5, zero), (1, 2, 2, 3, 0.0, 0.0, zero),
             (2, 3, 5, 4, 0.0, 0.0, zero), (3, 4, 3, 5, 6.0, 0.0, src),
             (4, 5, 6, 6, 0.0, 0.0, src), (5, 6, 4, 0, 2.5, 0.0, zero))
    return [("ui-%d" % kind, ui_command(key, raw, index, first, second, source))
            for kind, key, raw, index, first, second, source in cases]


def pull_ui_text():
    text_length, text = text_field("Ready \u2014 Team Ember", 512)
    family_length, family = text_field("Inter", 64)
    return struct.pack("<II512s64s3fHBBHH", text_length, family_length, text, family, 18.0,
                       22.5, -0.5, 650, 1, 2, 3, 2)


def pull_ui_image():
    length, locator = text_field("ui/icons/shield.png", 240)
    return struct.pack("<I240s", length, locator)


def pull_panel():
    return struct.pack("<Q3f3f3f2f5I", 0xBEEF, 100.0, 20.0, -300.0, 1.0, 0.0, 0.0, 0.0, 1.0,
                       0.0, 4.0, 2.0, 256, 128, 3, 5, 0)


def audio_source():
    length, locator = text_field("sounds/engine.wav", 256)
    return struct.pack("<QQIIIIIIff3ffff256s", 0x501, 0x1234567890, length, 1, 1, 0, 1, 1,
                       0.75, 1.25, 10.0, -20.0, 30.5, 2.0, 500.0, 0.5, locator)


def audio_profile():
    length, locator = text_field("sounds/laser-beam-start.wav", 256)
    tag_length, tag = text_field("beam-start", 64)
    return struct.pack("<IIIIIIfI256s64s", 1, 352, length, 0, 1, 0, 0.0, tag_length, locator,
                       tag)


def audio_playback():
    length, locator = text_field("sounds/music/theme-a.mp3", 256)
    return struct.pack("<IIQQQII256s", 1, 296, 42, 0x1F5, 7, length, 2, locator)


def audio_request():
    length, locator = text_field("sounds/explosion-large.wav", 256)
    return struct.pack("<IIQQQIIQII256s", 1, 312, 42, 0x1F6, 8, length, 3, 0xABCDEF, 17, 23,
                       locator)


def program(vertex, fragment):
    vertex_length, vertex_field = text_field(vertex, 240)
    fragment_length, fragment_field = text_field(fragment, 240)
    return struct.pack("<II240s240s", vertex_length, fragment_length, vertex_field,
                       fragment_field)


def composition():
    head = struct.pack("<III8I", 1, 1996, 7, 1, 2, 3, 4, 5, 6, 7, 0)
    return head + b"".join(program("shaders/%s.vert.spv" % name, "shaders/%s.frag.spv" % name)
                           for name in ("shadow", "basic", "post", "sprite"))


def presentation_records():
    out = [("mesh", pull_mesh())]
    out += [("material-" + kind, pull_material(kind))
            for kind in ("effect", "emissive", "reveal", "plain")]
    out += [("resource", pull_resource()), ("particle", pull_particle()),
            ("terrain", pull_terrain()), ("residency", pull_residency()),
            ("dither", struct.pack("<QIf", 0x41, 2, 0.375)),
            ("morph", struct.pack("<QIf", 0x42, 65536, 0.625))]
    out += pull_lights() + pull_ui_commands()
    out += [("ui-text", pull_ui_text()), ("ui-image", pull_ui_image()), ("panel", pull_panel()),
            ("audio-source", audio_source()), ("audio-profile", audio_profile()),
            ("audio-playback", audio_playback()), ("audio-request", audio_request()),
            ("composition", composition())]
    return ["%s %s" % (name, hex_of(data)) for name, data in out]


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "sizes":
        out = ["size %s %d" % item for item in SIZES.items()]
    elif command == "table-layout":
        out = table_layout()
    elif command == "descriptor":
        out = ["hex " + hex_of(descriptor(args[0], args[1], int(args[2]), int(args[3], 16)))]
    elif command == "measurement-request":
        pointer, length = int(args[0]), int(args[1])
        font, line = float(args[2]), float(args[3])
        weight, style, max_width, max_lines = (int(a) for a in args[4:8])
        spacing = float(args[8])
        out = ["hex " + hex_of(measurement_request(pointer, length, font, line, weight, style,
                                                   max_width, max_lines, spacing))]
    elif command == "recording-request":
        out = ["hex " + hex_of(recording_request(int(args[0])))]
    elif command == "input-snapshot":
        out = full_input()
    elif command == "input-cases":
        out = input_cases()
    elif command == "surface":
        out = surface_fixture()
    elif command == "metrics":
        out = metrics_fixture()
    elif command == "scene-metrics":
        out = scene_metrics_fixture()
    elif command == "telemetry":
        out = telemetry_fixture()
    elif command == "graphics":
        out = graphics_fixture()
    elif command == "recording":
        out = recording_fixture()
    elif command == "measurement-result":
        out = measurement_result_fixture()
    elif command == "residency-layout":
        out = residency_layout()
    elif command == "residency-bootstrap":
        out = residency_bootstrap()
    elif command == "terrain-record":
        out = terrain_record(args)
    elif command == "presentation-records":
        out = presentation_records()
    elif command == "file-read-grant":
        out = file_read_grant(*(int(a) for a in args))
    else:
        print("unknown command " + command, file=sys.stderr)
        return 2
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
