// Byte layouts checked against the independent Python encoder of tools/oracles/abi_records.py.

#include "drav_core/bounded_vec.h"
#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/host_records.h"
#include "oracle_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace abi_golden_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using abi_test::double_bits;
using abi_test::float_bits;
using abi_test::number;
using abi_test::oracle;
using abi_test::to_hex;

// Every group and function slot of the host services table, by its member name.
#define DRAV_TABLE_GROUPS(G)  \
    G(clock)                  \
    G(content)                \
    G(input)                  \
    G(preferences)            \
    G(datagram_transport)     \
    G(packet_crypto)          \
    G(logical_resources)      \
    G(log)                    \
    G(secrets)                \
    G(wall_clock)             \
    G(physics)                \
    G(content_download)       \
    G(content_store)          \
    G(documents)              \
    G(artifact_bundles)       \
    G(recovery)               \
    G(content_server)         \
    G(presentation_surface)   \
    G(exit_request)           \
    G(graphics_settings)      \
    G(gameplay_recording)     \
    G(display_metrics)        \
    G(lighting_telemetry)     \
    G(community_http)         \
    G(physics_compounds)      \
    G(physics_body_variants)  \
    G(resource_grants)        \
    G(artifact_bundle_writer) \
    G(text_measurement)       \
    G(clipboard)              \
    G(content_store_writer)   \
    G(document_read_grant)    \
    G(recovery_read_grant)    \
    G(document_write_grant)   \
    G(scene_metrics)

// Each entry names a group and a function pointer inside it, and the layout test turns the pair
// into both the oracle key "slot group.slot" and an offsetof. A slot that the oracle lists but
// this macro lacks makes the final count in that test fail.
#define DRAV_TABLE_SLOTS(S)                     \
    S(clock, read_monotonic_nanoseconds)        \
    S(content, read_content)                    \
    S(input, read_input)                        \
    S(preferences, read_preference)             \
    S(preferences, write_preference)            \
    S(datagram_transport, initialize_network)   \
    S(datagram_transport, shutdown_network)     \
    S(datagram_transport, poll_network)         \
    S(datagram_transport, send_network)         \
    S(datagram_transport, resolve_network_peer) \
    S(datagram_transport, secure_random)        \
    S(packet_crypto, available)                 \
    S(packet_crypto, hmac_sha256)               \
    S(packet_crypto, hkdf_sha256)               \
    S(packet_crypto, generate_x25519)           \
    S(packet_crypto, x25519)                    \
    S(packet_crypto, aead_seal)                 \
    S(packet_crypto, aead_open)                 \
    S(packet_crypto, cleanse)                   \
    S(packet_crypto, constant_time_equal)       \
    S(logical_resources, read_resource)         \
    S(log, write_log)                           \
    S(secrets, read_secret)                     \
    S(wall_clock, read_unix_seconds)            \
    S(physics, create_world)                    \
    S(physics, destroy_world)                   \
    S(physics, create_body)                     \
    S(physics, destroy_body)                    \
    S(physics, set_body_transform)              \
    S(physics, set_body_active)                 \
    S(physics, step_world)                      \
    S(physics, create_heightfield)              \
    S(physics, set_body_angular_velocity)       \
    S(content_download, start)                  \
    S(content_download, stop)                   \
    S(content_download, pump)                   \
    S(content_store, open_stage)                \
    S(content_store, append_stage)              \
    S(content_store, read_store)                \
    S(content_store, commit_stage)              \
    S(content_store, discard_stage)             \
    S(content_store, read_store_range)          \
    S(content_store, start_commit)              \
    S(content_store, poll_commit)               \
    S(documents, select_document)               \
    S(documents, read_document)                 \
    S(documents, write_document_atomic)         \
    S(artifact_bundles, publish)                \
    S(recovery, read_recovery)                  \
    S(recovery, start_write)                    \
    S(recovery, start_discard)                  \
    S(recovery, poll)                           \
    S(content_server, start)                    \
    S(content_server, stop)                     \
    S(content_server, pump)                     \
    S(presentation_surface, read_surface)       \
    S(exit_request, request_exit)               \
    S(graphics_settings, read_settings)         \
    S(graphics_settings, save_quality)          \
    S(gameplay_recording, start)                \
    S(gameplay_recording, stop)                 \
    S(gameplay_recording, read)                 \
    S(gameplay_recording, perform_action)       \
    S(display_metrics, read_metrics)            \
    S(lighting_telemetry, read_telemetry)       \
    S(community_http, supported)                \
    S(community_http, initialize)               \
    S(community_http, shutdown)                 \
    S(community_http, start)                    \
    S(community_http, poll)                     \
    S(physics_compounds, create_compound)       \
    S(physics_body_variants, prepare_variant)   \
    S(physics_body_variants, select_variant)    \
    S(resource_grants, grant_resource)          \
    S(artifact_bundle_writer, acquire_writer)   \
    S(text_measurement, measure_text)           \
    S(clipboard, write_clipboard)               \
    S(clipboard, read_clipboard)                \
    S(content_store_writer, acquire_writer)     \
    S(document_read_grant, grant_read)          \
    S(recovery_read_grant, grant_read)          \
    S(document_write_grant, grant_write)        \
    S(scene_metrics, read_metrics)

// The map keys are the oracle's names for the records, joined to "size " to find the line with the
// expected value. A new record needs an entry here under the same name that the Python side
// prints.
TEST(AbiGolden, RecordSizesMatchTheOracle) {
    const auto lines = oracle({"sizes"});
    const std::map<std::string, std::size_t> sizes = {
        {"application_descriptor", sizeof(RawApplicationDescriptorV1)},
        {"application_entry_table", sizeof(RawApplicationEntryTableV1)},
        {"presentation_table", sizeof(RawPresentationTableV1)},
        {"audio_table", sizeof(RawAudioTableV1)},
        {"host_services_table", sizeof(HostServicesTableV1)},
        {"text_measurement_request", sizeof(RawTextMeasurementRequestV1)},
        {"text_measurement_result", sizeof(RawTextMeasurementResultV1)},
        {"input_snapshot", sizeof(RawInputSnapshotV1)},
        {"controller_snapshot", sizeof(RawControllerSnapshotV1)},
        {"file_read_grant", sizeof(RawFileReadGrantV1)},
        {"presentation_surface", sizeof(RawPresentationSurfaceV1)},
        {"display_metrics", sizeof(RawDisplayMetricsV1)},
        {"lighting_telemetry", sizeof(RawLocalLightingTelemetryV1)},
        {"graphics_settings", sizeof(RawGraphicsSettingsV1)},
        {"gameplay_recording", sizeof(RawGameplayRecordingV1)},
        {"gameplay_recording_request", sizeof(RawGameplayRecordingRequestV1)},
        {"scene_metrics", sizeof(RawSceneMetricsV1)},
    };
    // Checked before the loop, because the loop only visits names known here. Without it, a record
    // that the oracle lists and this map lacks would go unnoticed.
    ASSERT_EQ(lines.size(), sizes.size());
    for (const auto& [name, size] : sizes) {
        EXPECT_EQ(number(lines, "size " + name), size) << name;
    }
}

// The two list macros are expanded with a checking macro each, so every listed group is compared
// by offset and size and every listed slot by its offset from the start of the whole table. A
// reordered, inserted or resized member shows up by name in the failure text.
TEST(AbiGolden, HostServicesTableGroupsAndSlotsMatchTheOracle) {
    const auto lines = oracle({"table-layout"});
    // Counts the oracle lines that were compared. The 35 groups give two lines each and the 83
    // slots one each, so it ends at 70 + 83 = 153; the line with the table's total size makes 154,
    // which must equal the number of lines.
    std::size_t checked = 0;
#define DRAV_CHECK_GROUP(group)                                                                   \
    EXPECT_EQ(number(lines, "group_offset " #group), offsetof(HostServicesTableV1, group))        \
        << #group;                                                                                \
    EXPECT_EQ(number(lines, "group_size " #group), sizeof(HostServicesTableV1::group)) << #group; \
    checked += 2;
    DRAV_TABLE_GROUPS(DRAV_CHECK_GROUP)
#undef DRAV_CHECK_GROUP
#define DRAV_CHECK_SLOT(group, slot)                                                              \
    EXPECT_EQ(number(lines, "slot " #group "." #slot), offsetof(HostServicesTableV1, group.slot)) \
        << #group "." #slot;                                                                      \
    ++checked;
    DRAV_TABLE_SLOTS(DRAV_CHECK_SLOT)
#undef DRAV_CHECK_SLOT
    EXPECT_EQ(number(lines, "size host_services_table"), sizeof(HostServicesTableV1));
    // Nothing the oracle lists is left unchecked.
    EXPECT_EQ(checked + 1, lines.size());
}

// Encodes each descriptor in C++, gives the same values to the oracle as text arguments, and
// compares the two records as hex over their full size. That covers bytes outside the texts too,
// so a stray byte after a short name fails the test.
TEST(AbiGolden, DescriptorEncoderMatchesTheOracle) {
    struct Case {
        ApplicationDescriptor descriptor;
        // The descriptor's flags again, written in hex because that is how the oracle takes them.
        // The two must be changed together; the kind, by contrast, is derived from the descriptor
        // and passed in decimal.
        const char* flags_hex;
    };
    const std::string long_identity(127, 'z');
    // 250 ASCII letters, a two-byte and a three-byte UTF-8 character make 252 characters but 255
    // bytes. With the multi-byte ones at the very end, a limit counted in characters or a copy
    // that stops early would change the last bytes.
    const std::string long_name = std::string(250, 'N') + "\xc3\xa9\xe2\x9c\x93";  // 255 bytes
    // The cases run from ordinary texts to long ones. The last flags value has eight different
    // bytes, fe dc ba 98 76 54 32 10, so a swapped byte order or a value cut to 32 bits cannot
    // match by accident.
    const Case cases[] = {
        {{"drav-game", "Dravmark", 1, 0x7ffff1}, "7ffff1"},
        {{"drav-host-smoke", "Dravmark host smoke", 2, 0}, "0"},
        {{long_identity, long_name, 7, 0xfedcba9876543210}, "fedcba9876543210"},
    };
    for (const auto& c : cases) {
        const auto raw = RawApplicationDescriptorV1::from(c.descriptor);
        const auto lines = oracle({"descriptor", std::string(c.descriptor.identity),
                                   std::string(c.descriptor.display_name),
                                   std::to_string(c.descriptor.kind), c.flags_hex});
        EXPECT_EQ(to_hex(&raw, sizeof raw), lines.at("hex")) << c.descriptor.identity;
    }
}

TEST(AbiGolden, DescriptorEncoderZeroFillsOverAnyPreviousBytes) {
    // The texts sit in zeroed fields whatever the memory held before.
    alignas(RawApplicationDescriptorV1) unsigned char storage[sizeof(RawApplicationDescriptorV1)];
    // A non-zero pattern in every byte, so that a field which the encoder leaves unwritten reads
    // as 0xAB and not as a zero that happened to be there.
    std::memset(storage, 0xAB, sizeof storage);
    // Placement new puts the record into the dirty storage instead of a fresh variable, whose
    // memory might already be zero and hide a missing fill.
    auto* raw = ::new (storage)
        RawApplicationDescriptorV1(RawApplicationDescriptorV1::from({"a", "b", 1, 0}));
    // Index 1 is the byte right after the one-letter identity, index 255 lies far behind the
    // one-letter display name, and reserved is outside both texts. Together they cover the
    // terminator, the tail of a field and a field that no input sets.
    EXPECT_EQ(raw->identity[1], 0);
    EXPECT_EQ(raw->display_name[255], 0);
    EXPECT_EQ(raw->reserved, 0u);
}

// The record carries the address and length of the text, not its bytes. The oracle therefore gets
// the pointer value as a decimal number and only has to encode it.
TEST(AbiGolden, MeasurementRequestEncoderMatchesTheOracle) {
    const std::string text = "Measure me";
    TextMeasurementRequest request;
    request.text = text;
    // The fractions used here, 17.5, 21.25 and -0.75, are exact in binary floating point, so the
    // decimal arguments given to the oracle turn into the same bits and the hex comparison needs
    // no tolerance.
    request.font_size = 17.5f;
    request.line_height = 21.25f;
    request.maximum_width = -3;  // not a valid request, but the encoder copies any value
    request.letter_spacing = -0.75f;
    request.weight = 650;
    request.maximum_lines = 9;
    request.style = 1;
    const auto raw = encode_text_measurement_request(request);
    // The oracle's argument order differs from the order of the assignments above: after the two
    // sizes come weight, style, maximum width, maximum lines and letter spacing.
    const auto lines = oracle(
        {"measurement-request", std::to_string(reinterpret_cast<std::uintptr_t>(text.data())),
         std::to_string(text.size()), "17.5", "21.25", "650", "1", "-3", "9", "-0.75"});
    EXPECT_EQ(to_hex(&raw, sizeof raw), lines.at("hex"));
}

TEST(AbiGolden, RecordingRequestEncoderMatchesTheOracle) {
    const auto request = GameplayRecordingRequest::pack(120, 60, 0x11, 0x22, 0x33);
    // 0xEE shifted by 48 fills bits in 48 to 55, above everything pack was given. The oracle
    // receives the same number with these bits set, so both encoders have to drop them for the hex
    // to match.
    const auto packed = request.packed | (std::uint64_t{0xEE} << 48);  // bits above 47 are not sent
    const auto raw = encode_gameplay_recording_request({packed});
    const auto lines = oracle({"recording-request", std::to_string(packed)});
    EXPECT_EQ(to_hex(&raw, sizeof raw), lines.at("hex"));
    // The hex comparison starts from the packed number on both sides and so cannot tell whether
    // pack put an argument in the wrong place. Reading the fields back does: the five arguments
    // all differ, so any exchange between two of them is caught.
    EXPECT_EQ(raw.option_bits_24, 0x11u);
    EXPECT_EQ(raw.frame_rate, 60u);
    EXPECT_EQ(raw.option_bits_32, 0x22u);
    EXPECT_EQ(raw.option_bits_40, 0x33u);
    EXPECT_EQ(raw.value, 120u);
}

// The oracle prints a whole record in hex together with the values it put in. The record is
// rebuilt from the hex and decoded, and each decoded value is compared with its printed line,
// which tests the decoder without using the C++ encoder's idea of the layout.
TEST(AbiGolden, InputSnapshotWithSixteenControllersDecodesToTheOracleValues) {
    const auto lines = oracle({"input-snapshot"});
    const auto record = abi_test::record_from<RawInputSnapshotV1>(lines);
    const auto snapshot = decode_input_snapshot(record);
    ASSERT_TRUE(snapshot.has_value()) << debug_string(snapshot.error());
    EXPECT_EQ(snapshot->interaction(), number(lines, "focused") == 1);
    // Fatal on a mismatch, because the loop below builds its keys from the decoded count. Too many
    // controllers would ask for lines that the oracle does not have, and too few would leave some
    // unchecked.
    ASSERT_EQ(snapshot->controllers().size(), number(lines, "controller_count"));
    for (std::size_t i = 0; i < snapshot->controllers().size(); ++i) {
        const auto& controller = snapshot->controllers()[i];
        // Keys follow the pattern "controller 3 axis 2": the controller's index in the decoded
        // list, then the value's name. The index is the position in the list, while the joystick
        // slot is a separate value checked below.
        const std::string prefix = "controller " + std::to_string(i) + " ";
        EXPECT_EQ(controller.joystick_slot, number(lines, prefix + "slot")) << i;
        EXPECT_EQ(controller.standard_mapping, number(lines, prefix + "mapping") == 1) << i;
        // Compared as hex over the decoded length, so the bytes are checked exactly, and leftover
        // padding or a missing last byte changes the result.
        EXPECT_EQ(to_hex(controller.name.as_str().data(), controller.name.as_str().size()),
                  lines.at(prefix + "name"))
            << i;
        EXPECT_EQ(to_hex(controller.guid.as_str().data(), controller.guid.as_str().size()),
                  lines.at(prefix + "guid"))
            << i;
        // Presence has to agree before the optional is opened. A controller that both sides report
        // without gamepad state is then skipped, as it has no axes or buttons to compare.
        ASSERT_EQ(controller.gamepad.has_value(), number(lines, prefix + "state") == 1) << i;
        if (!controller.gamepad) continue;
        // Axes are compared by bit pattern, not by value. Ordinary float equality would let -0.0
        // pass for 0.0 and would reject a NaN that was carried over correctly.
        for (std::size_t k = 0; k < kGamepadAxisCount; ++k)
            EXPECT_EQ(float_bits(controller.gamepad->axes()[k]),
                      number(lines, prefix + "axis " + std::to_string(k)))
                << i << " axis " << k;
        EXPECT_EQ(controller.gamepad->buttons(), number(lines, prefix + "buttons")) << i;
    }
    for (std::size_t k = 0; k < kHeldKeyWordCount; ++k)
        EXPECT_EQ(snapshot->held_keys()[k], number(lines, "key " + std::to_string(k)));
    ASSERT_TRUE(snapshot->surface().has_value());
    EXPECT_EQ(snapshot->surface()->width, number(lines, "surface_width"));
    EXPECT_EQ(snapshot->surface()->height, number(lines, "surface_height"));
    const auto& pointer = snapshot->pointer();
    // The position is optional and its presence must match the oracle's valid flag. The
    // coordinates below are read with signed_number, since a pointer position can be negative.
    ASSERT_EQ(pointer.position().has_value(), number(lines, "pointer_valid") == 1);
    EXPECT_EQ(pointer.position()->x, abi_test::signed_number(lines, "pointer_x"));
    EXPECT_EQ(pointer.position()->y, abi_test::signed_number(lines, "pointer_y"));
    EXPECT_EQ(pointer.primary_held(), number(lines, "held") == 1);
    EXPECT_EQ(pointer.primary_pressed(), number(lines, "pressed") == 1);
    EXPECT_EQ(pointer.primary_released(), number(lines, "released") == 1);
    EXPECT_EQ(float_bits(pointer.scroll_x()), number(lines, "scroll_x"));
    EXPECT_EQ(float_bits(pointer.scroll_y()), number(lines, "scroll_y"));
    const auto text = snapshot->text().codepoints();
    // The length is settled first so that the loop over the decoded codepoints covers exactly the
    // oracle's numbered text lines. Each codepoint is widened to 64 bits to compare with a parsed
    // number.
    ASSERT_EQ(text.size(), number(lines, "text_count"));
    for (std::size_t k = 0; k < text.size(); ++k)
        EXPECT_EQ(static_cast<std::uint64_t>(text[k]), number(lines, "text " + std::to_string(k)));
}

TEST(AbiGolden, PresentationSurfaceDecodesToTheOracleValues) {
    const auto lines = oracle({"surface"});
    const auto snapshot =
        decode_presentation_surface(abi_test::record_from<RawPresentationSurfaceV1>(lines));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->drawable_width, number(lines, "width"));
    EXPECT_EQ(snapshot->drawable_height, number(lines, "height"));
    EXPECT_EQ(float_bits(snapshot->camera_yaw_degrees), number(lines, "yaw"));
    // The camera vectors and, below, both 16-element matrices are compared by flat index. The
    // decoder must keep the record's element order, because a transposed matrix would differ at
    // the off-diagonal elements unless it were symmetric.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(float_bits(snapshot->camera_position[k]),
                  number(lines, "position " + std::to_string(k)));
        EXPECT_EQ(float_bits(snapshot->camera_forward[k]),
                  number(lines, "forward " + std::to_string(k)));
    }
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(float_bits(snapshot->view_matrix[k]), number(lines, "view " + std::to_string(k)));
        EXPECT_EQ(float_bits(snapshot->projection_matrix[k]),
                  number(lines, "projection " + std::to_string(k)));
    }
}

// The drawable size and the window size are separate pairs in the record and are checked one by
// one, so a decoder that filled one pair from the other would fail wherever the oracle's sizes
// differ.
TEST(AbiGolden, DisplayMetricsDecodeToTheOracleValues) {
    const auto lines = oracle({"metrics"});
    const auto metrics = decode_display_metrics(abi_test::record_from<RawDisplayMetricsV1>(lines));
    ASSERT_TRUE(metrics.has_value());
    EXPECT_EQ(metrics->drawable_width, number(lines, "drawable_width"));
    EXPECT_EQ(metrics->drawable_height, number(lines, "drawable_height"));
    EXPECT_EQ(metrics->window_width, number(lines, "window_width"));
    EXPECT_EQ(metrics->window_height, number(lines, "window_height"));
}

// Besides the oracle's record, this covers the refusal: one zero dimension is enough to yield no
// metrics, even if the other one is usable, as in 0 by 360 and 640 by 0.
TEST(AbiGolden, SceneMetricsDecodeToTheOracleValues) {
    const auto lines = oracle({"scene-metrics"});
    const auto metrics = decode_scene_metrics(abi_test::record_from<RawSceneMetricsV1>(lines));
    ASSERT_TRUE(metrics.has_value());
    EXPECT_EQ(metrics->scene_width, number(lines, "scene_width"));
    EXPECT_EQ(metrics->scene_height, number(lines, "scene_height"));
    // Either size 0 is no metrics.
    for (const RawSceneMetricsV1 empty : {RawSceneMetricsV1{0, 360}, RawSceneMetricsV1{640, 0}})
        EXPECT_FALSE(decode_scene_metrics(empty).has_value());
}

TEST(AbiGolden, LightingTelemetryDecodesToTheOracleValues) {
    const auto lines = oracle({"telemetry"});
    const auto telemetry =
        decode_local_lighting_telemetry(abi_test::record_from<RawLocalLightingTelemetryV1>(lines));
    ASSERT_TRUE(telemetry.has_value());
    EXPECT_EQ(telemetry->source_lights, number(lines, "source_lights"));
    EXPECT_EQ(telemetry->selected_lights, number(lines, "selected_lights"));
    EXPECT_EQ(telemetry->source_budget, number(lines, "source_budget"));
    EXPECT_EQ(telemetry->lights_per_cluster, number(lines, "lights_per_cluster"));
    EXPECT_EQ(telemetry->populated_clusters, number(lines, "populated_clusters"));
    EXPECT_EQ(telemetry->references, number(lines, "references"));
    EXPECT_EQ(telemetry->overflow, number(lines, "overflow"));
    EXPECT_EQ(telemetry->uniform_bytes, number(lines, "uniform_bytes"));
    EXPECT_EQ(float_bits(telemetry->cell_size), number(lines, "cell_size"));
    // The record holds the flags as numbers while the decoded type gives truth values, so the
    // oracle's number is compared with 1 first. The cell size above is compared by its bits.
    EXPECT_EQ(telemetry->valid, number(lines, "valid") == 1);
    EXPECT_EQ(telemetry->submitted, number(lines, "submitted") == 1);
}

TEST(AbiGolden, GraphicsSettingsDecodeToTheOracleValues) {
    const auto lines = oracle({"graphics"});
    const auto settings =
        decode_graphics_settings(abi_test::record_from<RawGraphicsSettingsV1>(lines));
    ASSERT_TRUE(settings.has_value());
    // The decoded quality is an enumeration, so it is cast back to its number to compare with the
    // oracle. This also pins the numeric values of the enumerators that the record uses.
    EXPECT_EQ(static_cast<std::uint64_t>(settings->requested_quality),
              number(lines, "requested_quality"));
    EXPECT_EQ(settings->active_tier, number(lines, "active_tier"));
    EXPECT_EQ(settings->environment_locked, number(lines, "environment_locked") == 1);
    EXPECT_EQ(settings->fallback_reasons, number(lines, "fallback_reasons"));
}

TEST(AbiGolden, GameplayRecordingDecodesToTheOracleValues) {
    const auto lines = oracle({"recording"});
    const auto record = abi_test::record_from<RawGameplayRecordingV1>(lines);
    const auto snapshot = decode_gameplay_recording(record);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->recording_active, number(lines, "active") == 1);
    EXPECT_EQ(static_cast<std::uint64_t>(snapshot->state), number(lines, "state"));
    EXPECT_EQ(double_bits(snapshot->duration_seconds), number(lines, "duration"));
    // These three blocks are compared as plain bytes at fixed lengths of 16, 16 and 8, with no
    // meaning given to them; the decoder has to hand them on unchanged.
    EXPECT_EQ(to_hex(snapshot->passed_through_a.data(), 16), lines.at("pass_a"));
    EXPECT_EQ(to_hex(snapshot->passed_through_b.data(), 16), lines.at("pass_b"));
    EXPECT_EQ(to_hex(snapshot->passed_through_c.data(), 8), lines.at("pass_c"));
    // The texts use their own decoded length, unlike the fixed blocks above. If the decoder kept
    // the zero padding behind a text, the hex would be longer than the oracle's and the test would
    // fail.
    EXPECT_EQ(to_hex(snapshot->latest_clip.data(), snapshot->latest_clip.size()),
              lines.at("latest_clip"));
    EXPECT_EQ(to_hex(snapshot->status_detail.data(), snapshot->status_detail.size()),
              lines.at("status_detail"));
    EXPECT_EQ(to_hex(snapshot->third_text.data(), snapshot->third_text.size()),
              lines.at("third_text"));
}

// This decoder returns a plain value with no optional or error around it, so there is no presence
// check here.
TEST(AbiGolden, MeasurementResultDecodesToTheOracleValues) {
    const auto lines = oracle({"measurement-result"});
    const auto result =
        decode_text_measurement_result(abi_test::record_from<RawTextMeasurementResultV1>(lines));
    EXPECT_EQ(float_bits(result.width), number(lines, "width"));
    EXPECT_EQ(float_bits(result.height), number(lines, "height"));
    EXPECT_EQ(result.line_count, number(lines, "line_count"));
    EXPECT_EQ(float_bits(result.first_baseline), number(lines, "first_baseline"));
}

// A host grant whose functions count their calls, to show that a decoded record reaches them.
struct GrantProbe {
    int reads = 0;
    int destroyed = 0;
};
// Shared by the callbacks below through the context pointer. Its counts are not reset anywhere, so
// the expected totals of 1 hold because a single test uses it; another test should bring its own
// probe.
GrantProbe probe;
std::int32_t probe_read(void* context, std::uint8_t* buffer, std::uint64_t capacity,
                        std::uint64_t* out_length, void*, HostCancelFnV1) {
    ++static_cast<GrantProbe*>(context)->reads;
    // Counted as a read already, but refused before the copy, so that a buffer under three bytes
    // is never written to.
    if (capacity < 3) return 2;
    std::memcpy(buffer, "abc", 3);
    *out_length = 3;
    return 0;
}
void probe_destroy(void* context) {
    ++static_cast<GrantProbe*>(context)->destroyed;
}

// The oracle builds a record from the addresses of the probe and its two functions. Reading
// through the decoded grant then proves that each pointer landed in its proper field: a wrong one
// would miss the probe's counters or the expected text.
TEST(AbiGolden, FileReadGrantDecodesToAGrantOverTheOraclePointers) {
    const auto lines =
        oracle({"file-read-grant", std::to_string(reinterpret_cast<std::uintptr_t>(&probe)),
                std::to_string(reinterpret_cast<std::uintptr_t>(&probe_read)),
                std::to_string(reinterpret_cast<std::uintptr_t>(&probe_destroy))});
    const auto record = abi_test::record_from<RawFileReadGrantV1>(lines);
    {
        // The inner scope ends the grant's life before the last check. A read alone must leave the
        // destroy count at 0, and leaving the scope must raise it to exactly 1.
        auto grant = adopt_file_read_grant(0, record);
        // Two layers are tested: the outer result says that adopting worked, the inner optional
        // that there is a grant at all.
        ASSERT_TRUE(grant.has_value() && grant->has_value());
        auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(16);
        ASSERT_EQ((*grant)->read(out), GrantRead::Read);
        EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
        EXPECT_EQ(probe.reads, 1);
        EXPECT_EQ(probe.destroyed, 0);
    }
    EXPECT_EQ(probe.destroyed, 1);
}

}  // namespace

}  // namespace abi_golden_test
