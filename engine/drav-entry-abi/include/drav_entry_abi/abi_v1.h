/*
 * Joins two halves through tables of function pointers. The host calls the product through
 * RawApplicationEntryTableV1, whose create function receives HostServicesTableV1 and returns the
 * handle that later product calls take; the product calls back through the host table, passing
 * each group's own context. Data crosses in fixed-size records and in buffers given with a length
 * or capacity. A version and size at the front tell a reader which form it holds, so new host
 * groups are appended and existing offsets stay put.
 */
#pragma once
// Version 1 of the binary interface between the native host and the game product: plain records
// and tables of function pointers, little-endian, natural alignment, 8-byte pointers. Both halves
// compile against this header and nothing else of each other, so every size and offset below is a
// contract pinned by a static_assert. Records are read with memcpy where the other side owns them.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace drav_entry_abi {

// The version of records in their first form. Some records here go further: the input snapshot
// with edges is version 2, and so is the record pulled through mesh_residency.
inline constexpr std::uint32_t kRecordVersion = 1;

// Every record and table opens with this pair.
struct RawHeaderV1 {
    // The version and the size are read before anything else, because they decide which of the
    // later fields exist at all.
    std::uint32_t version;
    // The size in bytes of the whole record or table, this header included. A reader must not
    // touch a field that ends beyond it.
    std::uint32_t size;
};
// At 8 bytes the header leaves the next member on a pointer boundary, so a table's first pointer
// sits at offset 8 without padding.
static_assert(sizeof(RawHeaderV1) == 8);

// Records whose layouts arrive with the services that use them. Declared here so that every slot
// below already has its exact type.
struct RawRenderCompositionV1;
// An incomplete type is enough for a pointer parameter. Taking the size of one of these, or
// holding one by value, will not compile until its definition is seen.
struct RawFramePullV1;
struct RawCameraClipPullV1;
struct RawCameraProjectionPullV1;
struct RawCameraUpPullV1;
struct RawWorldUiPullV1;
struct RawShadowFocusPullV1;
struct RawArrayPullV1;
struct RawAudioProfileV1;
struct RawAudioResidencyRequestV1;
struct RawAudioPlaybackReportV1;
struct RawResidencyBootstrapV1;
struct RawResidentRenderTableV1;
struct RawResidentAudioTableV1;
struct RawPhysicsVector3V1;
struct RawPhysicsTransformV1;
struct RawPhysicsBodyV1;
struct RawPhysicsCompoundBodyV1;
struct RawPhysicsBodyVariantV1;
struct RawPhysicsHeightfieldV1;
struct RawPhysicsBodyUpdateV1;
struct RawPhysicsCollisionV1;
struct RawContentDownloadExchangeV1;
struct RawCommunityHttpPollV1;
struct RawArtifactBundleEntryV1;
struct RawArtifactBundleWriterV1;
struct RawContentStoreWriterV1;
struct RawDocumentWriterV1;

// The tables are named here because the function types below take pointers to them before they are
// defined.
struct HostServicesTableV1;
struct RawPresentationTableV1;
struct RawAudioTableV1;

// ---------------------------------------------------------------------------------------------
// Records of the services in this build.

// Text measurement request, product to host.
struct RawTextMeasurementRequestV1 {
    // The text is passed with its length in the next field, and the record does not own it: the
    // pointer has to stay valid during the call.
    const char* text;
    std::uint32_t text_length;
    float font_size;
    float line_height;
    std::uint32_t weight;
    std::uint32_t style;
    std::int32_t maximum_width;
    std::uint32_t maximum_lines;
    // The record is one 8-byte pointer and eight 4-byte fields, 8 + 32 = 40 bytes, with no
    // padding. It has no version or size of its own, so a changed layout needs a new record
    // instead of another field here.
    float letter_spacing;
};
static_assert(sizeof(RawTextMeasurementRequestV1) == 40);
static_assert(offsetof(RawTextMeasurementRequestV1, text_length) == 8);
static_assert(offsetof(RawTextMeasurementRequestV1, font_size) == 12);
static_assert(offsetof(RawTextMeasurementRequestV1, line_height) == 16);
static_assert(offsetof(RawTextMeasurementRequestV1, weight) == 20);
static_assert(offsetof(RawTextMeasurementRequestV1, style) == 24);
static_assert(offsetof(RawTextMeasurementRequestV1, maximum_width) == 28);
static_assert(offsetof(RawTextMeasurementRequestV1, maximum_lines) == 32);
static_assert(offsetof(RawTextMeasurementRequestV1, letter_spacing) == 36);

// Text measurement result, host to product.
struct RawTextMeasurementResultV1 {
    // Four 4-byte values, filled in by the host through the result pointer of the measuring
    // function.
    float width;
    float height;
    std::uint32_t line_count;
    float first_baseline;
};
static_assert(sizeof(RawTextMeasurementResultV1) == 16);
static_assert(offsetof(RawTextMeasurementResultV1, height) == 4);
static_assert(offsetof(RawTextMeasurementResultV1, line_count) == 8);
static_assert(offsetof(RawTextMeasurementResultV1, first_baseline) == 12);

// These three limits are array lengths inside the input snapshot. Raising any of them moves the
// fields behind it, and the offset checks below then fail.
inline constexpr std::uint32_t kMaxControllers = 16;
inline constexpr std::uint32_t kMaxTextCodepoints = 32;
// Six words of 64 bits make 384 bits, room for one bit per keyboard code, as those codes stay
// below 384.
inline constexpr std::uint32_t kHeldKeyWords = 6;

// One controller inside the input snapshot.
struct RawControllerSnapshotV1 {
    // The slot is stored with the controller, so its index in the array need not be the same
    // number. Gamepad edges are built from the slot.
    std::uint32_t joystick_slot;
    std::uint32_t standard_mapping;
    std::uint32_t gamepad_state_present;
    // The two lengths belong to the fixed arrays name and guid below. An array's size is its
    // capacity, 96 and 64 bytes, and not the length of the text in it.
    std::uint32_t name_length;
    std::uint32_t guid_length;
    char name[96];
    char guid[64];
    float axes[6];
    // Sixteen bits, which covers the buttons 0 to 14 that a gamepad edge can name.
    std::uint16_t buttons;
    // Fills the two bytes that alignment would otherwise leave unnamed: buttons ends at 206, and
    // the floats need a size that is a multiple of 4, hence 208.
    std::uint16_t reserved;
};
// The sum behind the offsets: five 4-byte fields end at 20, the name at 116, the guid at 180, the
// six axes at 204 and the two 16-bit fields at 208.
static_assert(sizeof(RawControllerSnapshotV1) == 208);
static_assert(offsetof(RawControllerSnapshotV1, standard_mapping) == 4);
static_assert(offsetof(RawControllerSnapshotV1, gamepad_state_present) == 8);
static_assert(offsetof(RawControllerSnapshotV1, name_length) == 12);
static_assert(offsetof(RawControllerSnapshotV1, guid_length) == 16);
static_assert(offsetof(RawControllerSnapshotV1, name) == 20);
static_assert(offsetof(RawControllerSnapshotV1, guid) == 116);
static_assert(offsetof(RawControllerSnapshotV1, axes) == 180);
static_assert(offsetof(RawControllerSnapshotV1, buttons) == 204);
static_assert(offsetof(RawControllerSnapshotV1, reserved) == 206);

// The input snapshot of one frame, host to product.
struct RawInputSnapshotV1 {
    // The header pair is written out as two fields here, at the same offsets as RawHeaderV1. The
    // asking side fills it in first, since it tells the host which form of snapshot is wanted.
    std::uint32_t version;
    std::uint32_t size;
    std::uint32_t focused;
    std::uint32_t controller_count;
    // Starts at 16, a multiple of 8 as 64-bit words need, and takes 6 · 8 = 48 bytes, so the
    // controllers begin at 64.
    std::uint64_t held_keys[kHeldKeyWords];
    // The array has its full size however few controllers there are: 16 · 208 = 3328 bytes, which
    // puts surface_width at 64 + 3328 = 3392.
    RawControllerSnapshotV1 controllers[kMaxControllers];
    std::uint32_t surface_width;
    std::uint32_t surface_height;
    // Says whether the two coordinates below mean anything. They are signed and 0 is an ordinary
    // position, so no coordinate value could mark a missing pointer.
    std::uint32_t pointer_position_valid;
    std::int32_t pointer_x;
    std::int32_t pointer_y;
    std::uint32_t primary_held;
    // Pressed and released stand beside the held state, because held alone cannot show a button
    // that went down and up again within one frame.
    std::uint32_t primary_pressed;
    std::uint32_t primary_released;
    float scroll_x;
    float scroll_y;
    // The number of entries of text_codepoints in use, at most the 32 that the array holds.
    std::uint32_t text_count;
    std::uint32_t text_codepoints[kMaxTextCodepoints];
    // The codepoints end at 3436 + 32 · 4 = 3564. This field brings the size to 3568, a multiple
    // of 8 as the 64-bit key words require, so the record has no unnamed tail.
    std::uint32_t reserved;
};
static_assert(sizeof(RawInputSnapshotV1) == 3568);
static_assert(offsetof(RawInputSnapshotV1, focused) == 8);
static_assert(offsetof(RawInputSnapshotV1, controller_count) == 12);
static_assert(offsetof(RawInputSnapshotV1, held_keys) == 16);
static_assert(offsetof(RawInputSnapshotV1, controllers) == 64);
static_assert(offsetof(RawInputSnapshotV1, surface_width) == 3392);
static_assert(offsetof(RawInputSnapshotV1, surface_height) == 3396);
static_assert(offsetof(RawInputSnapshotV1, pointer_position_valid) == 3400);
static_assert(offsetof(RawInputSnapshotV1, pointer_x) == 3404);
static_assert(offsetof(RawInputSnapshotV1, pointer_y) == 3408);
static_assert(offsetof(RawInputSnapshotV1, primary_held) == 3412);
static_assert(offsetof(RawInputSnapshotV1, primary_pressed) == 3416);
static_assert(offsetof(RawInputSnapshotV1, primary_released) == 3420);
static_assert(offsetof(RawInputSnapshotV1, scroll_x) == 3424);
static_assert(offsetof(RawInputSnapshotV1, scroll_y) == 3428);
static_assert(offsetof(RawInputSnapshotV1, text_count) == 3432);
static_assert(offsetof(RawInputSnapshotV1, text_codepoints) == 3436);
static_assert(offsetof(RawInputSnapshotV1, reserved) == 3564);

// One edge of a key, mouse button or gamepad button, in the order the host saw it. Keyboard codes
// are the window layer's key codes (below 384); mouse codes the button (0 to 7); gamepad codes
// joystick slot · 16 + button (0 to 14). A repeat is the keyboard's own, for held keys in text.
inline constexpr std::uint8_t kInputDeviceKeyboard = 0;
// The device decides how the code of an edge is read, so the two must be looked at together: code
// 5 is a button for the mouse and a key for the keyboard.
inline constexpr std::uint8_t kInputDeviceMouse = 1;
// Button 5 of joystick slot 2 has the code 2 · 16 + 5 = 37; dividing by 16 gives back slot 2 with
// a remainder of 5. Slot 15 with button 14 gives 254, well inside 16 bits.
inline constexpr std::uint8_t kInputDeviceGamepad = 2;
inline constexpr std::uint8_t kInputEdgePress = 0;
inline constexpr std::uint8_t kInputEdgeRelease = 1;
// A repeat changes no held state. Code that looks for a fresh press has to test for
// kInputEdgePress and not merely for anything but a release.
inline constexpr std::uint8_t kInputEdgeRepeat = 2;
inline constexpr std::uint32_t kMaxInputEdges = 128;
// This version goes into the header of the held part. The function that reads the input keeps its
// type, so the version and size are all that tells the two requests apart.
inline constexpr std::uint32_t kInputSnapshotWithEdgesVersion = 2;

// Two single bytes and one 16-bit code pack into 4 bytes without padding, so 128 edges take 512
// bytes.
struct RawInputEdgeV1 {
    std::uint8_t device;
    std::uint8_t kind;
    std::uint16_t code;
};
static_assert(sizeof(RawInputEdgeV1) == 4);
static_assert(offsetof(RawInputEdgeV1, kind) == 1);
static_assert(offsetof(RawInputEdgeV1, code) == 2);

// The edges since the previous frame; those past 128 are counted, not kept.
struct RawInputEdgesV1 {
    // The number of edges kept in the array, in the order they happened. With 130 edges in a
    // frame, 128 are kept and dropped is 2.
    std::uint32_t count;
    // When this is not 0 the list is incomplete and a press may lack its release, so held state
    // cannot be rebuilt from the edges alone.
    std::uint32_t dropped;
    RawInputEdgeV1 edges[kMaxInputEdges];
};
// Two counters of 4 bytes and 128 edges of 4 bytes: 8 + 512 = 520.
static_assert(sizeof(RawInputEdgesV1) == 520);
static_assert(offsetof(RawInputEdgesV1, dropped) == 4);
static_assert(offsetof(RawInputEdgesV1, edges) == 8);

// The input snapshot with the frame's edges, read through the same input function: the product
// asks with the header {2, 4088}; a host that knows only the held state refuses it (status 2), and
// the product asks again for RawInputSnapshotV1.
struct RawInputSnapshotV2 {
    // Must stay the first member. At offset 0 its address is that of the whole record, which is
    // how a function taking a RawInputSnapshotV1 pointer can fill in the larger form.
    RawInputSnapshotV1 held;  // its header is {2, 4088}
    // Follows the held part directly: 3568 + 520 = 4088, the size that the header must carry.
    RawInputEdgesV1 edges;
};
static_assert(sizeof(RawInputSnapshotV2) == 4088);
static_assert(offsetof(RawInputSnapshotV2, edges) == 3568);

// The cancellation callback that long host reads ask between steps; non-zero cancels.
using HostCancelFnV1 = std::int32_t (*)(void* cancel_context);
using HostGrantReadFnV1 = std::int32_t (*)(void* context, std::uint8_t* buffer,
                                           std::uint64_t capacity, std::uint64_t* out_length,
                                           void* cancel_context, HostCancelFnV1 cancel);
using HostGrantDestroyFnV1 = void (*)(void* context);

// A file read grant handed out by the host; the receiver owns it and destroys it once.
struct RawFileReadGrantV1 {
    std::uint32_t version;
    std::uint32_t size;
    // Opaque to the receiver, which hands it back to both read and destroy and must not use it
    // after destroy.
    void* context;
    // Copies into the caller's buffer up to its capacity and reports the length apart from the
    // status. The cancel function comes with its own context, which is not the grant's.
    HostGrantReadFnV1 read;
    HostGrantDestroyFnV1 destroy;
};
// The 8-byte header and three pointers: 8 + 3 · 8 = 32.
static_assert(sizeof(RawFileReadGrantV1) == 32);
static_assert(offsetof(RawFileReadGrantV1, context) == 8);
static_assert(offsetof(RawFileReadGrantV1, read) == 16);
static_assert(offsetof(RawFileReadGrantV1, destroy) == 24);

// The camera and drawable of the last rendered frame, host to product.
struct RawPresentationSurfaceV1 {
    // The record has no header, and no field in it is wider than 4 bytes. It is therefore aligned
    // to 4, and its size of 164 need not be a multiple of 8.
    std::uint32_t drawable_width;
    std::uint32_t drawable_height;
    float camera_position[3];
    float camera_forward[3];
    float camera_yaw_degrees;
    // The two matrices are 64 bytes each, from 36 to 100 and from 100 to 164.
    float view_matrix[16];
    float projection_matrix[16];
};
static_assert(sizeof(RawPresentationSurfaceV1) == 164);
static_assert(offsetof(RawPresentationSurfaceV1, camera_position) == 8);
static_assert(offsetof(RawPresentationSurfaceV1, camera_forward) == 20);
static_assert(offsetof(RawPresentationSurfaceV1, camera_yaw_degrees) == 32);
static_assert(offsetof(RawPresentationSurfaceV1, view_matrix) == 36);
static_assert(offsetof(RawPresentationSurfaceV1, projection_matrix) == 100);

// Drawable and window are given separately, because on a scaled display they differ: a window 1280
// units wide may have a drawable of 2560 pixels, a factor of 2. Pointer and layout code has to
// know which of the two it is working in.
struct RawDisplayMetricsV1 {
    std::uint32_t drawable_width;
    std::uint32_t drawable_height;
    std::uint32_t window_width;
    std::uint32_t window_height;
};
static_assert(sizeof(RawDisplayMetricsV1) == 16);
static_assert(offsetof(RawDisplayMetricsV1, window_height) == 12);

// The extent the renderer draws the world at, host to product: the drawable's, or less where the
// world is drawn scaled and filled up to the window. Both non-zero, neither past the drawable.
struct RawSceneMetricsV1 {
    // With a drawable of 1920 by 1080, a world drawn at two thirds has the extent 1280 by 720
    // here. Neither value may be 0, so a reader can divide by them.
    std::uint32_t scene_width;
    std::uint32_t scene_height;
};
static_assert(sizeof(RawSceneMetricsV1) == 8);
static_assert(offsetof(RawSceneMetricsV1, scene_height) == 4);

// Eleven fields of 4 bytes, 44 in all. The flags among them are full 32-bit integers, as in the
// other records, so both halves agree on their width.
struct RawLocalLightingTelemetryV1 {
    std::uint32_t source_lights;
    std::uint32_t selected_lights;
    std::uint32_t source_budget;
    std::uint32_t lights_per_cluster;
    std::uint32_t populated_clusters;
    std::uint32_t references;
    std::uint32_t overflow;
    std::uint32_t uniform_bytes;
    float cell_size;
    // Stands next to the figures as a field of its own, so a record full of zeros can be told from
    // a real measurement of zero.
    std::uint32_t valid;
    std::uint32_t submitted;
};
static_assert(sizeof(RawLocalLightingTelemetryV1) == 44);
static_assert(offsetof(RawLocalLightingTelemetryV1, uniform_bytes) == 28);
static_assert(offsetof(RawLocalLightingTelemetryV1, cell_size) == 32);
static_assert(offsetof(RawLocalLightingTelemetryV1, valid) == 36);
static_assert(offsetof(RawLocalLightingTelemetryV1, submitted) == 40);

// What was requested and what is active are separate fields and may differ, so a display of the
// current quality must not take the first for the second.
struct RawGraphicsSettingsV1 {
    std::uint32_t requested_quality;
    std::uint32_t active_tier;
    std::uint32_t environment_locked;
    std::uint32_t fallback_reasons;
};
static_assert(sizeof(RawGraphicsSettingsV1) == 16);
static_assert(offsetof(RawGraphicsSettingsV1, fallback_reasons) == 12);

struct RawGameplayRecordingV1 {
    std::uint32_t recording_active;
    std::uint32_t state;
    // Two 4-byte fields come before it, which puts the double on offset 8 without padding.
    double duration_seconds;
    // The three byte arrays hold 16 + 16 + 8 = 40 bytes with no structure given to them here. They
    // end at 56, where the first text begins.
    std::uint8_t passed_through_a[16];
    std::uint8_t passed_through_b[16];
    std::uint8_t passed_through_c[8];
    // The text arrays have no length fields beside them, unlike the names in the controller
    // record, so the end of each text has to be found within its fixed size.
    char latest_clip[1024];
    char status_detail[1024];
    char third_text[256];
};
// The last text ends at 2104 + 256 = 2360, a multiple of 8, so the alignment of the double adds no
// tail.
static_assert(sizeof(RawGameplayRecordingV1) == 2360);
static_assert(offsetof(RawGameplayRecordingV1, duration_seconds) == 8);
static_assert(offsetof(RawGameplayRecordingV1, passed_through_a) == 16);
static_assert(offsetof(RawGameplayRecordingV1, passed_through_b) == 32);
static_assert(offsetof(RawGameplayRecordingV1, passed_through_c) == 48);
static_assert(offsetof(RawGameplayRecordingV1, latest_clip) == 56);
static_assert(offsetof(RawGameplayRecordingV1, status_detail) == 1080);
static_assert(offsetof(RawGameplayRecordingV1, third_text) == 2104);

// What start_gameplay_recording hands the host: five u32 in this order.
struct RawGameplayRecordingRequestV1 {
    // All five fields have the same type, so values given in the wrong order would still compile.
    // The order of the fields is the contract.
    std::uint32_t option_bits_24;
    std::uint32_t frame_rate;
    std::uint32_t option_bits_32;
    std::uint32_t option_bits_40;
    std::uint32_t value;
};
static_assert(sizeof(RawGameplayRecordingRequestV1) == 20);
static_assert(offsetof(RawGameplayRecordingRequestV1, value) == 16);

// ---------------------------------------------------------------------------------------------
// Product entry functions. They return the entry status (0, 1, 2, 4, 5, 6).

using ApplicationCreateFnV1 = void* (*)(void* context, const HostServicesTableV1* host_services,
                                        std::uint32_t* status_out);
using ApplicationInitializeFnV1 = std::uint32_t (*)(void* application);
using ApplicationUpdateFnV1 = std::uint32_t (*)(void* application, double time_seconds,
                                                float delta_seconds);
using ApplicationShutdownFnV1 = std::uint32_t (*)(void* application);
using ApplicationDestroyFnV1 = std::uint32_t (*)(void** application);
using InstallResidencyFnV1 = std::uint32_t (*)(void* application,
                                               const RawResidencyBootstrapV1* bootstrap);
using AdvanceResidencyFnV1 = std::uint32_t (*)(void* application, std::uint64_t now_nanoseconds,
                                               std::uint64_t frame);
using ResolveResidencyFnV1 = std::uint32_t (*)(void* application, std::uint64_t identity,
                                               std::uint32_t slot, std::uint32_t generation,
                                               const RawResidentRenderTableV1* render_table,
                                               void** resources_out);

// The composition entry runs before create, so it takes no application.
using CompositionFnV1 = std::uint32_t (*)(RawRenderCompositionV1* record);
using FramePullFnV1 = std::uint32_t (*)(void* application, RawFramePullV1* record);
using CameraClipPullFnV1 = std::uint32_t (*)(void* application, RawCameraClipPullV1* record);
using CameraProjectionPullFnV1 = std::uint32_t (*)(void* application,
                                                   RawCameraProjectionPullV1* record);
using CameraUpPullFnV1 = std::uint32_t (*)(void* application, RawCameraUpPullV1* record);
using WorldUiPullFnV1 = std::uint32_t (*)(void* application, RawWorldUiPullV1* record);
using ShadowFocusPullFnV1 = std::uint32_t (*)(void* application, RawShadowFocusPullV1* record);
using ArrayPullFnV1 = std::uint32_t (*)(void* application, RawArrayPullV1* record);

using AudioPullFnV1 = std::uint32_t (*)(void* application, RawArrayPullV1* record);
using AudioProfileFnV1 = std::uint32_t (*)(void* application, RawAudioProfileV1* record);
using AudioResidencyFnV1 = std::uint32_t (*)(void* application,
                                             const RawAudioResidencyRequestV1* request,
                                             const RawResidentAudioTableV1* audio_table,
                                             void** resources_out);
using AudioPlaybackFnV1 = std::uint32_t (*)(void* application,
                                            const RawAudioPlaybackReportV1* report);

// ---------------------------------------------------------------------------------------------
// Product tables.

struct RawApplicationDescriptorV1;

// What the product says about itself; turned into the fixed record by RawApplicationDescriptorV1.
struct ApplicationDescriptor {
    // The views only borrow their text, which has to live until from() has copied it. Their layout
    // belongs to the C++ library, which is why this struct stays on the product's side and the
    // fixed record crosses instead.
    std::string_view identity;
    std::string_view display_name;
    // The default 0 is neither of the two kinds below, so a product has to set this itself.
    std::uint32_t kind = 0;
    std::uint64_t capability_flags = 0;
};

// The kind limits the capabilities: the flags in kCapabilitiesNeedingPresentation go with this
// kind and may not be asked for by the headless one.
inline constexpr std::uint32_t kApplicationKindPresentation = 1;
inline constexpr std::uint32_t kApplicationKindHeadless = 2;

struct RawApplicationDescriptorV1 {
    std::uint32_t version;
    std::uint32_t size;
    std::uint32_t kind;
    // Keeps capability_flags on an 8-byte boundary at 16 with a named field in place of hidden
    // padding.
    std::uint32_t reserved;
    std::uint64_t capability_flags;
    // Lengths of the texts in the arrays below, kept in the record so a reader need not search for
    // the end.
    std::uint32_t identity_length;
    std::uint32_t display_name_length;
    char identity[128];
    char display_name[256];

    // Zero-fills the record, then copies the texts in. The texts must fit their fields (128 and
    // 256 bytes); the host further wants a zero byte after each, so 127 and 255 are usable.
    static RawApplicationDescriptorV1 from(const ApplicationDescriptor& descriptor);
};
// The numbers add up as 32 bytes of fixed fields, 128 for the identity and 256 for the display
// name, 416 in all.
static_assert(sizeof(RawApplicationDescriptorV1) == 416);
static_assert(offsetof(RawApplicationDescriptorV1, kind) == 8);
static_assert(offsetof(RawApplicationDescriptorV1, reserved) == 12);
static_assert(offsetof(RawApplicationDescriptorV1, capability_flags) == 16);
static_assert(offsetof(RawApplicationDescriptorV1, identity_length) == 24);
static_assert(offsetof(RawApplicationDescriptorV1, display_name_length) == 28);
static_assert(offsetof(RawApplicationDescriptorV1, identity) == 32);
static_assert(offsetof(RawApplicationDescriptorV1, display_name) == 160);

struct RawApplicationEntryTableV1 {
    RawHeaderV1 header;
    // Belongs to the table and is passed to create alone. The other entry functions take the
    // application that create returns.
    void* context;
    // Returns the handle directly and its status through status_out, so a caller gets the reason
    // for a failure as well as the pointer.
    ApplicationCreateFnV1 create;
    ApplicationInitializeFnV1 initialize;
    ApplicationUpdateFnV1 update;
    ApplicationShutdownFnV1 shutdown;
    // Takes the address of the handle and not the handle, unlike initialize, update and shutdown.
    // Passing the handle itself would have its own memory read as a pointer.
    ApplicationDestroyFnV1 destroy;
    // The presentation and audio functions live in tables of their own, each with its own header,
    // so either can be versioned without moving anything in this one. They are held by pointer and
    // must stay valid as long as this table is in use.
    const RawPresentationTableV1* presentation;
    const RawAudioTableV1* audio;
    // Installing and advancing take the application, as does resolving, which names a resource by
    // identity, slot and generation together and returns it through resources_out.
    InstallResidencyFnV1 install_residency;
    AdvanceResidencyFnV1 advance_residency;
    ResolveResidencyFnV1 resolve_residency;
};
// The header and eleven pointers: 8 + 11 · 8 = 96. Adding or removing a slot changes the size, and
// a reordered slot trips its offset check.
static_assert(sizeof(RawApplicationEntryTableV1) == 96);
static_assert(offsetof(RawApplicationEntryTableV1, context) == 8);
static_assert(offsetof(RawApplicationEntryTableV1, create) == 16);
static_assert(offsetof(RawApplicationEntryTableV1, initialize) == 24);
static_assert(offsetof(RawApplicationEntryTableV1, update) == 32);
static_assert(offsetof(RawApplicationEntryTableV1, shutdown) == 40);
static_assert(offsetof(RawApplicationEntryTableV1, destroy) == 48);
static_assert(offsetof(RawApplicationEntryTableV1, presentation) == 56);
static_assert(offsetof(RawApplicationEntryTableV1, audio) == 64);
static_assert(offsetof(RawApplicationEntryTableV1, install_residency) == 72);
static_assert(offsetof(RawApplicationEntryTableV1, advance_residency) == 80);
static_assert(offsetof(RawApplicationEntryTableV1, resolve_residency) == 88);

// The host pulls from the product: it passes a record to each function, which fills it in. Each
// slot returns an entry status.
struct RawPresentationTableV1 {
    RawHeaderV1 header;
    // The one slot here without an application parameter, as it is called before an application
    // exists. Its work cannot rest on state that create sets up.
    CompositionFnV1 composition;
    FramePullFnV1 frame;
    CameraClipPullFnV1 camera_clip;
    CameraProjectionPullFnV1 camera_projection;
    CameraUpPullFnV1 camera_up;
    WorldUiPullFnV1 world_ui;
    ShadowFocusPullFnV1 shadow_focus;
    // Keeps its place in the layout, so that lights stays at 72 and the slots after it do not
    // move.
    void* reserved;  // must be null
    // From here to the end the slots share one function type, so the compiler accepts a function
    // put into the wrong one. The offset checks guard the order of the slots but not what is
    // assigned to them.
    ArrayPullFnV1 lights;
    ArrayPullFnV1 materials;
    ArrayPullFnV1 resources;
    ArrayPullFnV1 particles;
    ArrayPullFnV1 terrain;
    // The same function type as its neighbours, but the header of its record must say version 2
    // and not kRecordVersion.
    ArrayPullFnV1 mesh_residency;  // its record is version 2
    ArrayPullFnV1 mesh_lod_dither;
    // Morph entries depend on a capability: unless the descriptor sets
    // kCapabilityMeshMorphTargets, a target other than 0 is refused.
    ArrayPullFnV1 mesh_morph;
};
// The header and sixteen 8-byte slots, the reserved one included: 8 + 16 · 8 = 136.
static_assert(sizeof(RawPresentationTableV1) == 136);
static_assert(offsetof(RawPresentationTableV1, composition) == 8);
static_assert(offsetof(RawPresentationTableV1, frame) == 16);
static_assert(offsetof(RawPresentationTableV1, camera_clip) == 24);
static_assert(offsetof(RawPresentationTableV1, camera_projection) == 32);
static_assert(offsetof(RawPresentationTableV1, camera_up) == 40);
static_assert(offsetof(RawPresentationTableV1, world_ui) == 48);
static_assert(offsetof(RawPresentationTableV1, shadow_focus) == 56);
static_assert(offsetof(RawPresentationTableV1, reserved) == 64);
static_assert(offsetof(RawPresentationTableV1, lights) == 72);
static_assert(offsetof(RawPresentationTableV1, materials) == 80);
static_assert(offsetof(RawPresentationTableV1, resources) == 88);
static_assert(offsetof(RawPresentationTableV1, particles) == 96);
static_assert(offsetof(RawPresentationTableV1, terrain) == 104);
static_assert(offsetof(RawPresentationTableV1, mesh_residency) == 112);
static_assert(offsetof(RawPresentationTableV1, mesh_lod_dither) == 120);
static_assert(offsetof(RawPresentationTableV1, mesh_morph) == 128);

struct RawAudioTableV1 {
    RawHeaderV1 header;
    // This function has the same type as the array pulls of the presentation table, so the two are
    // interchangeable to the compiler and must be told apart by the table they are in.
    AudioPullFnV1 audio;
    AudioProfileFnV1 audio_profile;
    AudioResidencyFnV1 audio_residency;
    // Runs the other way from the pulls: the host passes a const report in, and the product takes
    // from it.
    AudioPlaybackFnV1 audio_playback;
};
// The header and four functions: 8 + 4 · 8 = 40.
static_assert(sizeof(RawAudioTableV1) == 40);
static_assert(offsetof(RawAudioTableV1, audio) == 8);
static_assert(offsetof(RawAudioTableV1, audio_profile) == 16);
static_assert(offsetof(RawAudioTableV1, audio_residency) == 24);
static_assert(offsetof(RawAudioTableV1, audio_playback) == 32);

// ---------------------------------------------------------------------------------------------
// Host functions. They take their group's context first and return a signed status, except the
// clock, the exit request and the few functions that have no result at all.

using HostMonotonicClockFnV1 = std::uint64_t (*)(void* context);
using HostReadContentFnV1 = std::int32_t (*)(void* context, std::uint32_t number,
                                             std::uint8_t* buffer, std::uint64_t capacity,
                                             std::uint64_t* out_length);
using HostReadInputFnV1 = std::int32_t (*)(void* context, RawInputSnapshotV1* record);
using HostReadPreferenceFnV1 = std::int32_t (*)(void* context, const char* key,
                                                std::uint32_t key_length, std::uint8_t* buffer,
                                                std::uint64_t capacity, std::uint64_t* out_length);
using HostWritePreferenceFnV1 = std::int32_t (*)(void* context, const char* key,
                                                 std::uint32_t key_length, const char* value,
                                                 std::uint64_t value_length);

using HostInitializeNetworkFnV1 = std::int32_t (*)(void* context, const char* bind_address,
                                                   std::uint32_t address_length,
                                                   std::uint16_t port);
using HostShutdownNetworkFnV1 = void (*)(void* context);
using HostPollNetworkFnV1 = std::int32_t (*)(void* context, std::uint8_t* payload,
                                             std::uint64_t payload_capacity,
                                             std::uint64_t* received_length, char* address,
                                             std::uint32_t address_capacity,
                                             std::uint32_t* address_length, std::uint16_t* port);
using HostSendNetworkFnV1 = std::int32_t (*)(void* context, const std::uint8_t* payload,
                                             std::uint64_t payload_length, const char* address,
                                             std::uint32_t address_length, std::uint16_t port);
using HostResolveNetworkPeerFnV1 =
    std::int32_t (*)(void* context, const char* configured_address, std::uint32_t configured_length,
                     std::uint16_t configured_port, const char* observed_address,
                     std::uint32_t observed_length, std::uint16_t observed_port, char* output,
                     std::uint32_t output_capacity, std::uint32_t* output_length);
using HostSecureRandomFnV1 = std::int32_t (*)(void* context, std::uint8_t* buffer,
                                              std::uint64_t length);

using HostPacketCryptoAvailableFnV1 = std::int32_t (*)(void* context);
using HostHmacSha256FnV1 = std::int32_t (*)(void* context, const std::uint8_t* key,
                                            std::uint64_t key_length, const std::uint8_t* message,
                                            std::uint64_t message_length, std::uint8_t* output);
using HostHkdfSha256FnV1 = std::int32_t (*)(void* context, const std::uint8_t* input_key,
                                            std::uint64_t input_key_length,
                                            const std::uint8_t* salt, std::uint64_t salt_length,
                                            const std::uint8_t* info, std::uint64_t info_length,
                                            std::uint8_t* output, std::uint64_t output_length);
using HostGenerateX25519FnV1 = std::int32_t (*)(void* context, std::uint8_t* private_key,
                                                std::uint8_t* public_key);
using HostX25519FnV1 = std::int32_t (*)(void* context, const std::uint8_t* private_key,
                                        const std::uint8_t* peer_public_key,
                                        std::uint8_t* shared_secret);
using HostAeadSealFnV1 = std::int32_t (*)(void* context, const std::uint8_t* key,
                                          const std::uint8_t* nonce,
                                          const std::uint8_t* associated_data,
                                          std::uint64_t associated_length,
                                          const std::uint8_t* plaintext,
                                          std::uint64_t plaintext_length, std::uint8_t* ciphertext,
                                          std::uint64_t ciphertext_length, std::uint8_t* tag);
using HostAeadOpenFnV1 = std::int32_t (*)(void* context, const std::uint8_t* key,
                                          const std::uint8_t* nonce,
                                          const std::uint8_t* associated_data,
                                          std::uint64_t associated_length,
                                          const std::uint8_t* ciphertext,
                                          std::uint64_t ciphertext_length, std::uint8_t* plaintext,
                                          std::uint64_t plaintext_length, const std::uint8_t* tag);
using HostCleanseFnV1 = void (*)(void* context, std::uint8_t* bytes, std::uint64_t length);
using HostConstantTimeEqualFnV1 = std::int32_t (*)(void* context, const std::uint8_t* first,
                                                   const std::uint8_t* second,
                                                   std::uint64_t length);

using HostReadResourceFnV1 = std::int32_t (*)(void* context, std::uint32_t kind,
                                              const char* locator, std::uint32_t locator_length,
                                              std::uint8_t* buffer, std::uint64_t capacity,
                                              std::uint64_t* out_length);
using HostWriteLogFnV1 = std::int32_t (*)(void* context, std::uint32_t level, const char* category,
                                          std::uint32_t category_length, const char* message,
                                          std::uint32_t message_length);
using HostReadSecretFnV1 = std::int32_t (*)(void* context, std::uint32_t purpose,
                                            const char* reference, std::uint32_t reference_length,
                                            std::uint8_t* buffer, std::uint64_t capacity,
                                            std::uint64_t* length_out);
using HostReadUnixSecondsFnV1 = std::int32_t (*)(void* context, std::uint64_t* out_seconds);

using HostPhysicsBodyUpdateCallbackV1 = void (*)(void* user, const RawPhysicsBodyUpdateV1* update);
using HostPhysicsCollisionCallbackV1 = void (*)(void* user, const RawPhysicsCollisionV1* collision);
using HostCreatePhysicsWorldFnV1 = std::int32_t (*)(void* context,
                                                    const RawPhysicsVector3V1* gravity);
using HostDestroyPhysicsWorldFnV1 = void (*)(void* context);
using HostCreatePhysicsBodyFnV1 = std::int32_t (*)(void* context, const RawPhysicsBodyV1* body);
using HostDestroyPhysicsBodyFnV1 = std::int32_t (*)(void* context, std::uint32_t body_id);
using HostSetPhysicsBodyTransformFnV1 = std::int32_t (*)(void* context, std::uint32_t body_id,
                                                         const RawPhysicsTransformV1* transform);
using HostSetPhysicsBodyActiveFnV1 = std::int32_t (*)(void* context, std::uint32_t body_id,
                                                      std::uint32_t active);
using HostStepPhysicsWorldFnV1 = std::int32_t (*)(void* context, float time_step, void* user,
                                                  HostPhysicsBodyUpdateCallbackV1 body_updated,
                                                  HostPhysicsCollisionCallbackV1 collision);
using HostCreatePhysicsHeightfieldFnV1 =
    std::int32_t (*)(void* context, const RawPhysicsHeightfieldV1* heightfield);
using HostSetPhysicsBodyAngularVelocityFnV1 = std::int32_t (*)(
    void* context, std::uint32_t body_id, const RawPhysicsVector3V1* angular_velocity);
using HostCreatePhysicsCompoundFnV1 = std::int32_t (*)(void* context,
                                                       const RawPhysicsCompoundBodyV1* body);
using HostPreparePhysicsBodyVariantFnV1 = std::int32_t (*)(void* context,
                                                           const RawPhysicsBodyVariantV1* variant);
using HostSelectPhysicsBodyVariantFnV1 = std::int32_t (*)(void* context, std::uint32_t body_id,
                                                          std::uint32_t variant_index);

using HostStartContentDownloadFnV1 = std::int32_t (*)(
    void* context, const char* server_address, std::uint32_t address_length, std::uint16_t port,
    const std::uint8_t* identity, const std::uint8_t* digest, std::uint64_t resume_offset);
using HostStopContentDownloadFnV1 = void (*)(void* context);
using HostPumpContentDownloadFnV1 = std::int32_t (*)(void* context,
                                                     RawContentDownloadExchangeV1* exchange,
                                                     std::uint64_t budget);

using HostOpenContentStageFnV1 = std::int32_t (*)(void* context, const std::uint8_t* identity,
                                                  const std::uint8_t* digest, std::uint64_t total,
                                                  std::uint64_t* out_staged);
using HostAppendContentStageFnV1 = std::int32_t (*)(void* context, const std::uint8_t* identity,
                                                    const std::uint8_t* digest, std::uint64_t total,
                                                    std::uint64_t offset, const std::uint8_t* bytes,
                                                    std::uint64_t length, std::uint64_t* out_size);
using HostReadContentStoreFnV1 = std::int32_t (*)(void* context, const std::uint8_t* identity,
                                                  const std::uint8_t* digest, std::uint64_t total,
                                                  std::uint32_t area, std::uint8_t* buffer,
                                                  std::uint64_t buffer_length,
                                                  std::uint64_t* out_length);
using HostCommitContentStageFnV1 = std::int32_t (*)(void* context, const std::uint8_t* identity,
                                                    const std::uint8_t* digest,
                                                    std::uint64_t total);
using HostDiscardContentStageFnV1 = std::int32_t (*)(void* context, const std::uint8_t* identity,
                                                     const std::uint8_t* digest,
                                                     std::uint64_t total);
using HostReadContentStoreRangeFnV1 = std::int32_t (*)(void* context, const std::uint8_t* identity,
                                                       const std::uint8_t* digest,
                                                       std::uint64_t total, std::uint32_t area,
                                                       std::uint64_t offset, std::uint8_t* buffer,
                                                       std::uint64_t length);
using HostStartContentCommitFnV1 = std::int32_t (*)(void* context, const std::uint8_t* identity,
                                                    const std::uint8_t* digest,
                                                    std::uint64_t total);
using HostPollContentCommitFnV1 = std::int32_t (*)(void* context, std::uint8_t* out_identity,
                                                   std::uint8_t* out_digest,
                                                   std::uint64_t* out_total,
                                                   std::int32_t* out_result,
                                                   std::int32_t* out_state);

using HostSelectDocumentFnV1 = std::int32_t (*)(
    void* context, std::uint32_t mode, std::uint32_t kind, const char* title,
    std::uint32_t title_length, const char* initial_name, std::uint32_t initial_name_length,
    char* out_path, std::uint32_t out_capacity, std::uint32_t* out_length);
using HostReadDocumentFnV1 = std::int32_t (*)(void* context, const char* path,
                                              std::uint32_t path_length, std::uint8_t* buffer,
                                              std::uint64_t capacity, std::uint64_t* out_size);
using HostWriteDocumentAtomicFnV1 = std::int32_t (*)(void* context, const char* path,
                                                     std::uint32_t path_length,
                                                     const std::uint8_t* bytes,
                                                     std::uint64_t byte_count);

using HostPublishArtifactBundleFnV1 = std::int32_t (*)(
    void* context, const char* bundle_namespace, std::uint32_t namespace_length,
    const std::uint8_t* digest, const RawArtifactBundleEntryV1* entries, std::uint32_t entry_count,
    char* locator, std::uint32_t locator_capacity, std::uint32_t* out_locator_length);

using HostReadRecoveryFnV1 = std::int32_t (*)(void* context, const char* key,
                                              std::uint32_t key_length, std::uint8_t* buffer,
                                              std::uint64_t capacity, std::uint64_t* size_out);
using HostStartRecoveryWriteFnV1 = std::int32_t (*)(void* context, const char* key,
                                                    std::uint32_t key_length,
                                                    std::uint64_t request_tag,
                                                    const std::uint8_t* data,
                                                    std::uint64_t data_length);
using HostStartRecoveryDiscardFnV1 = std::int32_t (*)(void* context, const char* key,
                                                      std::uint32_t key_length,
                                                      std::uint64_t request_tag);
using HostPollRecoveryFnV1 = std::int32_t (*)(void* context, char* key_out,
                                              std::uint32_t key_capacity,
                                              std::int32_t* key_length_out,
                                              std::uint64_t* request_tag_out,
                                              std::int32_t* operation_out, std::int32_t* result_out,
                                              std::int32_t* state_out);

using HostStartContentServerFnV1 =
    std::int32_t (*)(void* context, const char* bind_address, std::uint32_t address_length,
                     std::uint16_t port, const std::uint8_t* identity, const std::uint8_t* digest,
                     const char* path, std::uint32_t path_length, std::uint16_t* port_out);
using HostStopContentServerFnV1 = void (*)(void* context);
using HostPumpContentServerFnV1 = std::int32_t (*)(void* context, std::uint64_t budget);

using HostReadPresentationSurfaceFnV1 = std::int32_t (*)(void* context,
                                                         RawPresentationSurfaceV1* record);
using HostRequestExitFnV1 = void (*)(void* context);
using HostReadGraphicsSettingsFnV1 = std::int32_t (*)(void* context, RawGraphicsSettingsV1* record);
using HostSaveGraphicsQualityFnV1 = std::int32_t (*)(void* context, std::uint32_t quality);
using HostStartGameplayRecordingFnV1 =
    std::int32_t (*)(void* context, const RawGameplayRecordingRequestV1* request);
using HostStopGameplayRecordingFnV1 = std::int32_t (*)(void* context);
using HostReadGameplayRecordingFnV1 = std::int32_t (*)(void* context,
                                                       RawGameplayRecordingV1* record);
using HostPerformGameplayRecordingActionFnV1 = std::int32_t (*)(void* context,
                                                                std::uint32_t action);
using HostReadDisplayMetricsFnV1 = std::int32_t (*)(void* context, RawDisplayMetricsV1* record);
using HostReadSceneMetricsFnV1 = std::int32_t (*)(void* context, RawSceneMetricsV1* record);
using HostReadLocalLightingTelemetryFnV1 = std::int32_t (*)(void* context,
                                                            RawLocalLightingTelemetryV1* record);

using HostCommunityHttpSupportedFnV1 = std::int32_t (*)(void* context);
using HostInitializeCommunityHttpFnV1 = std::int32_t (*)(void* context, const char* base_address,
                                                         std::uint32_t address_length);
using HostShutdownCommunityHttpFnV1 = void (*)(void* context);
using HostStartCommunityHttpFnV1 = std::int32_t (*)(void* context, std::uint32_t method,
                                                    const char* path, std::uint32_t path_length,
                                                    const char* token, std::uint32_t token_length,
                                                    const std::uint8_t* body,
                                                    std::uint64_t body_length);
using HostPollCommunityHttpFnV1 = std::int32_t (*)(void* context, RawCommunityHttpPollV1* record);

using HostGrantResourceFnV1 = std::int32_t (*)(void* context, std::uint32_t kind,
                                               const char* locator, std::uint32_t locator_length,
                                               RawFileReadGrantV1* grant);
using HostAcquireArtifactBundleWriterFnV1 = std::int32_t (*)(void* context,
                                                             const char* bundle_namespace,
                                                             std::uint32_t namespace_length,
                                                             RawArtifactBundleWriterV1* writer);
using HostMeasureTextFnV1 = std::int32_t (*)(void* context,
                                             const RawTextMeasurementRequestV1* request,
                                             RawTextMeasurementResultV1* result);
using HostWriteClipboardFnV1 = std::int32_t (*)(void* context, const char* text,
                                                std::uint32_t length);
using HostReadClipboardFnV1 = std::int32_t (*)(void* context, char* buffer, std::uint64_t capacity,
                                               std::uint32_t* out_length);
using HostAcquireContentStoreWriterFnV1 = std::int32_t (*)(void* context,
                                                           RawContentStoreWriterV1* writer);
using HostGrantDocumentReadFnV1 = std::int32_t (*)(void* context, const char* path,
                                                   std::uint32_t path_length,
                                                   RawFileReadGrantV1* grant);
using HostGrantRecoveryReadFnV1 = std::int32_t (*)(void* context, const char* key,
                                                   std::uint32_t key_length,
                                                   RawFileReadGrantV1* grant);
using HostGrantDocumentWriteFnV1 = std::int32_t (*)(void* context, const char* path,
                                                    std::uint32_t path_length,
                                                    RawDocumentWriterV1* writer);

// ---------------------------------------------------------------------------------------------
// The host services table: the header, the monotonic clock, then 33 groups without gaps. Each
// group is a header, a context pointer and its functions.

struct HostClockGroupV1 {
    // The clock is the one group without a header. It is 16 bytes long and starts directly after
    // the table's header, so the next group begins at 8 + 16 = 24.
    void* context;
    // Returns the time itself and not a status, so there is no way to report a failure through it.
    HostMonotonicClockFnV1 read_monotonic_nanoseconds;
};
// The pattern for the groups that follow: 8 bytes of header, 8 of context and 8 for each function.
// One function makes 24 bytes, two make 32. The context must be the one from the same group, since
// another group's may point to something else.
struct HostContentGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Content is named by number and copied into the caller's buffer, with the length reported
    // through out_length apart from the status.
    HostReadContentFnV1 read_content;
};
struct HostInputGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Serves both snapshot forms. The caller must set the version and size before the call, as
    // they say how much memory the host may write.
    HostReadInputFnV1 read_input;
};
struct HostPreferencesGroupV1 {
    RawHeaderV1 header;
    void* context;
    HostReadPreferenceFnV1 read_preference;
    // The value is passed as text with a 64-bit length, whereas read_preference fills a byte
    // buffer; the key has a 32-bit length in both.
    HostWritePreferenceFnV1 write_preference;
};
// The functions take no socket, only the context, so the group's state between initialize and
// shutdown lives behind that pointer.
struct HostDatagramTransportGroupV1 {
    RawHeaderV1 header;
    void* context;
    HostInitializeNetworkFnV1 initialize_network;
    HostShutdownNetworkFnV1 shutdown_network;
    // Fills two buffers in one call, the payload and the sender's address. Each has its own
    // capacity and its own reported length, and the port comes back separately.
    HostPollNetworkFnV1 poll_network;
    HostSendNetworkFnV1 send_network;
    // Takes the configured address and the observed one side by side, and writes the resolved
    // address as text into a buffer of the caller's.
    HostResolveNetworkPeerFnV1 resolve_network_peer;
    // Random bytes come from this group and not from the crypto group below, so code that needs
    // both has to keep the two contexts apart.
    HostSecureRandomFnV1 secure_random;
};
// Several functions take keys, nonces, tags or outputs as bare pointers without a length, so the
// buffers must have the size the algorithm fixes: 32 bytes for an HMAC-SHA256 result and for
// X25519 keys and shared secrets.
struct HostPacketCryptoGroupV1 {
    RawHeaderV1 header;
    void* context;
    // A query with a status of its own, so the presence of the group need not mean that the
    // operations can be used.
    HostPacketCryptoAvailableFnV1 available;
    HostHmacSha256FnV1 hmac_sha256;
    // The output length is the caller's choice, unlike the HMAC above, because HKDF can derive
    // more or fewer bytes from one input key.
    HostHkdfSha256FnV1 hkdf_sha256;
    HostGenerateX25519FnV1 generate_x25519;
    HostX25519FnV1 x25519;
    // The ciphertext and the tag go to separate buffers, so the sender has to put both on the
    // wire. A nonce must not be used twice with the same key, or the protection of both messages
    // is lost.
    HostAeadSealFnV1 aead_seal;
    // The tag is an input here. The associated data has to be the same bytes that were given when
    // sealing, although it is not part of the ciphertext; otherwise authentication fails, and the
    // plaintext must not be used.
    HostAeadOpenFnV1 aead_open;
    // A plain memset on memory that is not read again may be removed by the compiler; a call
    // through this pointer is there for wiping keys. It reports no status.
    HostCleanseFnV1 cleanse;
    // There is one length for both inputs, so the caller must compare the lengths first. An
    // ordinary comparison stops at the first difference and its duration tells how much matched,
    // which matters for tags.
    HostConstantTimeEqualFnV1 constant_time_equal;
};
struct HostLogicalResourcesGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Copies the resource into the caller's buffer. The grant group further down takes the same
    // kind and locator but hands out a reader instead.
    HostReadResourceFnV1 read_resource;
};
struct HostLogGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Category and message each travel with a length, and the call returns a status like the other
    // host functions.
    HostWriteLogFnV1 write_log;
};
struct HostSecretsGroupV1 {
    RawHeaderV1 header;
    void* context;
    // The secret lands in the caller's buffer, so the caller is the one who has to wipe it after
    // use.
    HostReadSecretFnV1 read_secret;
};
// Whole seconds of calendar time, which can jump when the system clock is set. Durations are
// better taken from the monotonic clock at the front of the table.
struct HostWallClockGroupV1 {
    RawHeaderV1 header;
    void* context;
    HostReadUnixSecondsFnV1 read_unix_seconds;
};
// There is no world handle in any of these signatures, so a context stands for one world and
// bodies are told apart by body_id alone. Compounds and body variants have groups of their own
// further down.
struct HostPhysicsGroupV1 {
    RawHeaderV1 header;
    void* context;
    HostCreatePhysicsWorldFnV1 create_world;
    HostDestroyPhysicsWorldFnV1 destroy_world;
    HostCreatePhysicsBodyFnV1 create_body;
    // The id is all that names a body here, so a caller that keeps one after this call holds a
    // number that no longer stands for its body.
    HostDestroyPhysicsBodyFnV1 destroy_body;
    HostSetPhysicsBodyTransformFnV1 set_body_transform;
    HostSetPhysicsBodyActiveFnV1 set_body_active;
    // Results of the step come back through two callbacks, one for body updates and one for
    // collisions. Both receive the same user pointer, which has to stay valid while they may run.
    HostStepPhysicsWorldFnV1 step_world;
    HostCreatePhysicsHeightfieldFnV1 create_heightfield;
    HostSetPhysicsBodyAngularVelocityFnV1 set_body_angular_velocity;
};
// Starting returns a status and no handle, and stop and pump take only the context, so a context
// stands for one download at a time.
struct HostContentDownloadGroupV1 {
    RawHeaderV1 header;
    void* context;
    // The identity and digest are bare pointers without lengths. The resume offset lets a transfer
    // continue behind bytes that are already there.
    HostStartContentDownloadFnV1 start;
    HostStopContentDownloadFnV1 stop;
    // The work is done in portions: each call gets a budget and passes its data through the
    // exchange record, so the caller decides how much happens per call.
    HostPumpContentDownloadFnV1 pump;
};
// Stage and store calls name their content by identity, digest and total together, and there is no
// open handle, so all three have to be repeated unchanged from one call to the next.
struct HostContentStoreGroupV1 {
    RawHeaderV1 header;
    void* context;
    HostOpenContentStageFnV1 open_stage;
    // The offset is given with each append and the resulting size is returned, so the caller can
    // tell where the next piece belongs.
    HostAppendContentStageFnV1 append_stage;
    HostReadContentStoreFnV1 read_store;
    HostCommitContentStageFnV1 commit_stage;
    HostDiscardContentStageFnV1 discard_stage;
    // This group has grown, so its header's size must be checked before the later slots are
    // called. Five functions make 16 + 5 · 8 = 56 bytes, this one makes 64, and the two commit
    // functions make 80.
    HostReadContentStoreRangeFnV1 read_store_range;  // forms of 64 bytes and more
    // The split form of commit_stage: it takes the same arguments, but the outcome is fetched
    // later through poll_commit.
    HostStartContentCommitFnV1 start_commit;         // form of 80 bytes
    // Returns the identity, digest and total along with the result and state, so that an outcome
    // can be matched to the commit it belongs to.
    HostPollContentCommitFnV1 poll_commit;           // form of 80 bytes
};
struct HostDocumentsGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Writes the chosen path into the caller's buffer. That path is then what the read and write
    // functions below take, as is the case for the two document grant groups.
    HostSelectDocumentFnV1 select_document;
    HostReadDocumentFnV1 read_document;
    // Takes the whole document in one call. Nothing is appended later, so the bytes given here
    // have to be complete.
    HostWriteDocumentAtomicFnV1 write_document_atomic;
};
struct HostArtifactBundlesGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Hands over all entries of a bundle in one array, and gets back a locator as text in a buffer
    // with its own capacity.
    HostPublishArtifactBundleFnV1 publish;
};
// Reading answers at once, while writing and discarding are started here and finished through
// poll.
struct HostRecoveryGroupV1 {
    RawHeaderV1 header;
    void* context;
    HostReadRecoveryFnV1 read_recovery;
    // The request tag is the caller's own number. A key may see several writes, so the tag is what
    // tells their outcomes apart when they are polled.
    HostStartRecoveryWriteFnV1 start_write;
    HostStartRecoveryDiscardFnV1 start_discard;
    // Reports the key, tag, operation, result and state of a request in one call. The key length
    // is a signed integer here, unlike the unsigned lengths elsewhere in the group.
    HostPollRecoveryFnV1 poll;
};
struct HostContentServerGroupV1 {
    RawHeaderV1 header;
    void* context;
    // The port comes back through port_out as well as going in, so the caller should announce the
    // returned one and not the one it asked for.
    HostStartContentServerFnV1 start;
    HostStopContentServerFnV1 stop;
    // Like the download, the server is driven in portions by the caller: a budget goes in with
    // each call.
    HostPumpContentServerFnV1 pump;
};
struct HostPresentationSurfaceGroupV1 {
    RawHeaderV1 header;
    void* context;
    // The surface describes the last frame that was rendered, so a world position projected with
    // it refers to that frame and not to the one being built.
    HostReadPresentationSurfaceFnV1 read_surface;
};
struct HostExitRequestGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Returns nothing, so the caller cannot learn here whether the request was taken up and has to
    // be ready to go on running.
    HostRequestExitFnV1 request_exit;
};
struct HostGraphicsSettingsGroupV1 {
    RawHeaderV1 header;
    void* context;
    HostReadGraphicsSettingsFnV1 read_settings;
    // Takes only the quality. The tier in use is read back through read_settings and may be
    // another.
    HostSaveGraphicsQualityFnV1 save_quality;
};
struct HostGameplayRecordingGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Takes the five-field request and returns a status; progress and the texts are read
    // separately through the record of read.
    HostStartGameplayRecordingFnV1 start;
    HostStopGameplayRecordingFnV1 stop;
    HostReadGameplayRecordingFnV1 read;
    // The action is a plain number without further arguments, so anything it applies to has to be
    // known to the host already.
    HostPerformGameplayRecordingActionFnV1 perform_action;
};
struct HostDisplayMetricsGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Gives the drawable and window sizes. The extent at which the world is drawn has a group of
    // its own at the end of the table.
    HostReadDisplayMetricsFnV1 read_metrics;
};
struct HostLightingTelemetryGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Check the record's valid field before using the figures.
    HostReadLocalLightingTelemetryFnV1 read_telemetry;
};
struct HostCommunityHttpGroupV1 {
    RawHeaderV1 header;
    void* context;
    // To be asked before initialize, since a host may provide the group and still not support the
    // service.
    HostCommunityHttpSupportedFnV1 supported;
    HostInitializeCommunityHttpFnV1 initialize;
    HostShutdownCommunityHttpFnV1 shutdown;
    // Returns no request handle, and poll takes none, so responses cannot be told apart by one. A
    // caller has to finish one request before it starts the next.
    HostStartCommunityHttpFnV1 start;
    HostPollCommunityHttpFnV1 poll;
};
// A group of its own and not one more slot in the physics group: a slot added there would move all
// groups behind it by 8 bytes.
struct HostPhysicsCompoundsGroupV1 {
    RawHeaderV1 header;
    void* context;
    HostCreatePhysicsCompoundFnV1 create_compound;
};
struct HostPhysicsBodyVariantsGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Variants are prepared through a record first and then chosen by body and index, so switching
    // a body's shape needs no new description.
    HostPreparePhysicsBodyVariantFnV1 prepare_variant;
    HostSelectPhysicsBodyVariantFnV1 select_variant;
};
struct HostResourceGrantsGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Fills in a grant that the receiver then owns. This suits long reads, as they can be
    // cancelled between steps, unlike a read_resource call, which takes no cancel function.
    HostGrantResourceFnV1 grant_resource;
};
struct HostArtifactBundleWriterGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Unlike publish, which needs all entries at once, this fills in a writer record for the
    // bundle's namespace.
    HostAcquireArtifactBundleWriterFnV1 acquire_writer;
};
struct HostTextMeasurementGroupV1 {
    RawHeaderV1 header;
    void* context;
    // The request is const and the result is separate, so one request can be measured again
    // without being filled in anew.
    HostMeasureTextFnV1 measure_text;
};
struct HostClipboardGroupV1 {
    RawHeaderV1 header;
    void* context;
    HostWriteClipboardFnV1 write_clipboard;
    // The capacity is 64 bits wide but the reported length only 32, so the variable passed for the
    // length must be a 32-bit one.
    HostReadClipboardFnV1 read_clipboard;
};
struct HostContentStoreWriterGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Needs nothing but the context; which content is written is settled through the writer record
    // that it fills in.
    HostAcquireContentStoreWriterFnV1 acquire_writer;
};
struct HostDocumentReadGrantGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Takes a path as read_document does, but yields a grant that has to be destroyed once by its
    // receiver.
    HostGrantDocumentReadFnV1 grant_read;
};
struct HostRecoveryReadGrantGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Addresses the data by the same kind of key as read_recovery, again with a grant in place of
    // a buffer.
    HostGrantRecoveryReadFnV1 grant_read;
};
struct HostDocumentWriteGrantGroupV1 {
    RawHeaderV1 header;
    void* context;
    // Fills in a document writer for a path, the counterpart of the read grant for writing.
    HostGrantDocumentWriteFnV1 grant_write;
};
// Appended after the 1200 bytes of the first table: read from a table of 1224 bytes or more.
struct HostSceneMetricsGroupV1 {
    // In a table of 1200 bytes this header itself lies past the end. The size in the table's own
    // header therefore has to be checked before even the version here is read.
    RawHeaderV1 header;
    void* context;
    HostReadSceneMetricsFnV1 read_metrics;
};

// The groups are held by value, so the table is one block and a group's place follows from the
// sizes of those before it. A group that grows or moves shifts all that come after it, which is
// why additions belong at the end.
struct HostServicesTableV1 {
    RawHeaderV1 header;
    HostClockGroupV1 clock;
    HostContentGroupV1 content;
    HostInputGroupV1 input;
    HostPreferencesGroupV1 preferences;
    HostDatagramTransportGroupV1 datagram_transport;
    HostPacketCryptoGroupV1 packet_crypto;
    HostLogicalResourcesGroupV1 logical_resources;
    HostLogGroupV1 log;
    HostSecretsGroupV1 secrets;
    HostWallClockGroupV1 wall_clock;
    HostPhysicsGroupV1 physics;
    HostContentDownloadGroupV1 content_download;
    HostContentStoreGroupV1 content_store;
    HostDocumentsGroupV1 documents;
    HostArtifactBundlesGroupV1 artifact_bundles;
    HostRecoveryGroupV1 recovery;
    HostContentServerGroupV1 content_server;
    HostPresentationSurfaceGroupV1 presentation_surface;
    HostExitRequestGroupV1 exit_request;
    HostGraphicsSettingsGroupV1 graphics_settings;
    HostGameplayRecordingGroupV1 gameplay_recording;
    HostDisplayMetricsGroupV1 display_metrics;
    HostLightingTelemetryGroupV1 lighting_telemetry;
    HostCommunityHttpGroupV1 community_http;
    HostPhysicsCompoundsGroupV1 physics_compounds;
    HostPhysicsBodyVariantsGroupV1 physics_body_variants;
    HostResourceGrantsGroupV1 resource_grants;
    HostArtifactBundleWriterGroupV1 artifact_bundle_writer;
    HostTextMeasurementGroupV1 text_measurement;
    HostClipboardGroupV1 clipboard;
    HostContentStoreWriterGroupV1 content_store_writer;
    HostDocumentReadGrantGroupV1 document_read_grant;
    HostRecoveryReadGrantGroupV1 recovery_read_grant;
    HostDocumentWriteGrantGroupV1 document_write_grant;
    // The last group starts where the shorter form of the table ends, so a product that knows only
    // 1200 bytes finds everything else at its usual place.
    HostSceneMetricsGroupV1 scene_metrics;
};
// The earlier groups fill 1200 bytes and the last one adds 24. A table's header size tells which
// of the two forms it is.
static_assert(sizeof(HostServicesTableV1) == 1224);
static_assert(offsetof(HostServicesTableV1, clock) == 8);
// Each offset is the one before plus the size of that group. Recovery, for example, starts at 624
// and has four functions, 16 + 4 · 8 = 48 bytes, so the content server must start at 672.
static_assert(offsetof(HostServicesTableV1, content) == 24);
static_assert(offsetof(HostServicesTableV1, input) == 48);
static_assert(offsetof(HostServicesTableV1, preferences) == 72);
static_assert(offsetof(HostServicesTableV1, datagram_transport) == 104);
static_assert(offsetof(HostServicesTableV1, packet_crypto) == 168);
static_assert(offsetof(HostServicesTableV1, logical_resources) == 256);
static_assert(offsetof(HostServicesTableV1, log) == 280);
static_assert(offsetof(HostServicesTableV1, secrets) == 304);
static_assert(offsetof(HostServicesTableV1, wall_clock) == 328);
static_assert(offsetof(HostServicesTableV1, physics) == 352);
static_assert(offsetof(HostServicesTableV1, content_download) == 440);
static_assert(offsetof(HostServicesTableV1, content_store) == 480);
static_assert(offsetof(HostServicesTableV1, documents) == 560);
static_assert(offsetof(HostServicesTableV1, artifact_bundles) == 600);
static_assert(offsetof(HostServicesTableV1, recovery) == 624);
static_assert(offsetof(HostServicesTableV1, content_server) == 672);
static_assert(offsetof(HostServicesTableV1, presentation_surface) == 712);
static_assert(offsetof(HostServicesTableV1, exit_request) == 736);
static_assert(offsetof(HostServicesTableV1, graphics_settings) == 760);
static_assert(offsetof(HostServicesTableV1, gameplay_recording) == 792);
static_assert(offsetof(HostServicesTableV1, display_metrics) == 840);
static_assert(offsetof(HostServicesTableV1, lighting_telemetry) == 864);
static_assert(offsetof(HostServicesTableV1, community_http) == 888);
static_assert(offsetof(HostServicesTableV1, physics_compounds) == 944);
static_assert(offsetof(HostServicesTableV1, physics_body_variants) == 968);
static_assert(offsetof(HostServicesTableV1, resource_grants) == 1000);
static_assert(offsetof(HostServicesTableV1, artifact_bundle_writer) == 1024);
static_assert(offsetof(HostServicesTableV1, text_measurement) == 1048);
static_assert(offsetof(HostServicesTableV1, clipboard) == 1072);
static_assert(offsetof(HostServicesTableV1, content_store_writer) == 1104);
static_assert(offsetof(HostServicesTableV1, document_read_grant) == 1128);
static_assert(offsetof(HostServicesTableV1, recovery_read_grant) == 1152);
static_assert(offsetof(HostServicesTableV1, document_write_grant) == 1176);
static_assert(offsetof(HostServicesTableV1, scene_metrics) == 1200);
// A few function slots, so that a group reordered inside stays caught.
static_assert(offsetof(HostServicesTableV1, clock.read_monotonic_nanoseconds) == 16);
// A slot's offset is its group's offset plus 16 plus 8 for each function before it. Here that is
// 280 + 16 = 296; for poll_commit, with seven before it, 480 + 16 + 56 = 552.
static_assert(offsetof(HostServicesTableV1, log.write_log) == 296);
static_assert(offsetof(HostServicesTableV1, physics.create_body) == 384);
static_assert(offsetof(HostServicesTableV1, physics.set_body_angular_velocity) == 432);
static_assert(offsetof(HostServicesTableV1, content_store.read_store_range) == 536);
static_assert(offsetof(HostServicesTableV1, content_store.poll_commit) == 552);
static_assert(offsetof(HostServicesTableV1, documents.read_document) == 584);
static_assert(offsetof(HostServicesTableV1, documents.write_document_atomic) == 592);
static_assert(offsetof(HostServicesTableV1, recovery.read_recovery) == 640);
static_assert(offsetof(HostServicesTableV1, gameplay_recording.perform_action) == 832);
static_assert(offsetof(HostServicesTableV1, community_http.poll) == 936);
static_assert(offsetof(HostServicesTableV1, clipboard.read_clipboard) == 1096);
static_assert(offsetof(HostServicesTableV1, document_write_grant.grant_write) == 1192);
static_assert(offsetof(HostServicesTableV1, scene_metrics.read_metrics) == 1216);

// ---------------------------------------------------------------------------------------------
// Capability flags of the descriptor.

inline constexpr std::uint64_t kCapabilityInput = 0x1;
// Each flag is one bit of its own, so a descriptor combines them with a bitwise or, and a new flag
// has to take the next unused bit.
inline constexpr std::uint64_t kCapabilityDocuments = 0x2;
inline constexpr std::uint64_t kCapabilityArtifactBundles = 0x4;
inline constexpr std::uint64_t kCapabilityRecovery = 0x8;
inline constexpr std::uint64_t kCapabilityContentServer = 0x10;
inline constexpr std::uint64_t kCapabilityPresentationSurface = 0x20;
// Not among the flags that need presentation, so a headless application may ask to end the
// program, as it may use documents and recovery.
inline constexpr std::uint64_t kCapabilityExitRequest = 0x40;
inline constexpr std::uint64_t kCapabilityGraphicsSettings = 0x80;
inline constexpr std::uint64_t kCapabilityGameplayRecording = 0x100;
inline constexpr std::uint64_t kCapabilityDisplayMetrics = 0x200;
inline constexpr std::uint64_t kCapabilityLightingTelemetry = 0x400;
inline constexpr std::uint64_t kCapabilityCommunityHttp = 0x800;
// Audio counts among the flags that need presentation, along with input, text measurement and the
// clipboard.
inline constexpr std::uint64_t kCapabilityAudio = 0x1000;
inline constexpr std::uint64_t kCapabilityNetwork = 0x2000;
inline constexpr std::uint64_t kCapabilityPhysics = 0x4000;
inline constexpr std::uint64_t kCapabilityPreferences = 0x8000;
inline constexpr std::uint64_t kCapabilityResources = 0x10000;
inline constexpr std::uint64_t kCapabilitySecrets = 0x20000;
inline constexpr std::uint64_t kCapabilityContentStore = 0x40000;
inline constexpr std::uint64_t kCapabilityContentDownload = 0x80000;
inline constexpr std::uint64_t kCapabilityTextMeasurement = 0x100000;
inline constexpr std::uint64_t kCapabilityClipboard = 0x200000;
// Without it the host refuses any pulled mesh morph whose target is not 0.
inline constexpr std::uint64_t kCapabilityMeshMorphTargets = 0x400000;
// The low 23 bits, one for each flag above from 0x1 to 0x400000. The number is written out and not
// computed from them, so a new flag has to be added here as well, and to the presentation mask
// below if it needs one.
inline constexpr std::uint64_t kCapabilityAll = 0x7fffff;
// What an application without presentation may not ask for.
inline constexpr std::uint64_t kCapabilitiesNeedingPresentation = 0x7017a1;

// Entry statuses.
inline constexpr std::uint32_t kStatusOk = 0;
// These codes belong to the product's entry functions. Host functions return a signed status of
// their own, so a value from one side must not be compared with the names for the other.
inline constexpr std::uint32_t kStatusInvalidArgument = 1;
inline constexpr std::uint32_t kStatusUnsupported = 2;
// The value 3 has no name here. Codes are part of the contract and must not be renumbered to close
// the gap.
inline constexpr std::uint32_t kStatusApplicationError = 4;
// An exception must not leave an entry function, as the two halves share only a C-style interface;
// it is to be caught inside and turned into this code.
inline constexpr std::uint32_t kStatusException = 5;
inline constexpr std::uint32_t kStatusOutputTooSmall = 6;

}  // namespace drav_entry_abi

// The host's check of a product's descriptor and entry tables: 0 valid, 1 invalid, 2 an
// unsupported version or size. It reads nothing past a size that a record declares.
extern "C" std::uint32_t dravApplicationEntryValidateV1(
    const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
    const drav_entry_abi::RawApplicationEntryTableV1* entry_table, std::uint64_t allowed_mask);
