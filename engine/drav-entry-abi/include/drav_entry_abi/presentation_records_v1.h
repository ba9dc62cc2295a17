/*
 * Fixes, byte for byte, the memory that host and product exchange. Three shapes recur: heads that
 * open with version, size and a 64-bit generation or revision; element records that a head's array
 * pointer leads to; and self-contained records such as the audio profile. The host sets pointers
 * and capacities in a head, the pull fills the arrays and the written counts or reports what it
 * needs, and the host then reads the elements, matching lists by id. Optional parts are marked by
 * presence words, flag bits or a reserved zero, not by a shorter record. The pinned offsets assume
 * 8-byte pointers, so a 32-bit build stops at the assertions.
 */
#pragma once
// The records of the presentation and audio pulls: what the product's pull entries copy its front
// presentation frame and its audio frame into, in memory the host owns. Plain data only; every
// size and offset is a contract with the host and pinned below.

#include "drav_entry_abi/abi_v1.h"

#include <cstddef>
#include <cstdint>

namespace drav_entry_abi {

// Width of every locator field outside the audio records. Changing it moves whatever follows such
// a field, for example position in RawMeshRecordV1, which sits at 16 + 240 = 256, and so breaks
// the layout agreed with the host.
inline constexpr std::uint32_t kLocatorBytes = 240;
// With the two length words before it, this puts the font family of RawUiTextV1 at 8 + 512 = 520.
inline constexpr std::uint32_t kUiTextBytes = 512;
inline constexpr std::uint32_t kUiFontFamilyBytes = 64;
// Audio locators get 16 bytes more than the 240 of the other records, so code that handles both
// kinds must not share one buffer size.
inline constexpr std::uint32_t kAudioLocatorBytes = 256;
inline constexpr std::uint32_t kAudioTagBytes = 64;
// Room for 64 hexadecimal digits, which spell 32 bytes.
inline constexpr std::uint32_t kTerrainKeyBytes = 64;
// Fixed number of frame slots inside each particle emitter record. They are stored in place, so
// one more slot would add 48 bytes to every emitter.
inline constexpr std::uint32_t kProgramFrameSlots = 16;
// The residency list is the one whose element type is a V2 record, so its version has a constant
// of its own instead of sharing the number 1 with the rest.
inline constexpr std::uint32_t kMeshResidencyVersion = 2;
// A count that does not fit the record's 32-bit field.
inline constexpr std::uint32_t kCountOverflow = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------------------------
// The frame pull.

struct RawMeshRecordV1 {
    // A 64-bit first field gives the record 8-byte alignment, so the host's array must start on
    // such a boundary.
    std::uint64_t id;
    // The length travels beside the text, so a reader takes this many bytes of locator and need
    // not look for a terminator.
    std::uint32_t locator_length;
    // A full 32-bit word, not a bool, whose size the language leaves to the implementation. It
    // also brings the locator to offset 16.
    std::uint32_t visible;
    char locator[kLocatorBytes];
    float position[3];
    float rotation[4];  // w, x, y, z
    float scale[3];
    float velocity[3];
    std::uint32_t color;  // 0xRRGGBBAA
};
// 8 + 4 + 4 + 240 + 12 + 16 + 12 + 12 + 4 = 312, a multiple of 8, so array elements follow each
// other without hidden padding.
static_assert(sizeof(RawMeshRecordV1) == 312);
// The size alone would not notice two fields of equal width changing places, such as this one and
// visible; the offset pins do.
static_assert(offsetof(RawMeshRecordV1, locator_length) == 8);
static_assert(offsetof(RawMeshRecordV1, visible) == 12);
static_assert(offsetof(RawMeshRecordV1, locator) == 16);
static_assert(offsetof(RawMeshRecordV1, position) == 256);
static_assert(offsetof(RawMeshRecordV1, rotation) == 268);
static_assert(offsetof(RawMeshRecordV1, scale) == 284);
static_assert(offsetof(RawMeshRecordV1, velocity) == 296);
static_assert(offsetof(RawMeshRecordV1, color) == 308);

// Kinds as the host numbers them.
enum RawUiKind : std::uint32_t {
    // Numbering starts at 1, so a zeroed command matches none of the kinds. No assertion pins
    // these values, so renumbering would compile and still break the host.
    kUiRectangle = 1,
    kUiText = 2,
    kUiImage = 3,
    kUiLine = 4,
    // The two prewarm kinds are neither rectangles nor lines, so they carry an index as the text
    // and image kinds do.
    kUiTextPrewarm = 5,
    kUiImagePrewarm = 6,
};

// One layout serves all the kinds, so kind must be read first: it decides what rect, index,
// first_value and second_value mean.
struct RawUiCommandV1 {
    std::uint64_t key;
    std::uint32_t kind;
    // Index 0 is also the first entry of the text or image array, so it cannot be taken to mean
    // "none" without looking at kind.
    std::uint32_t index;   // into the text or image array; 0 for rectangles and lines
    std::int32_t rect[4];  // x, y, width, height; a line's x1, y1, x2, y2
    // Keeps the width and height form for lines too, unlike rect.
    std::int32_t clip[4];  // x, y, width, height
    std::uint32_t color;   // 0xRRGGBBAA
    float opacity;
    // Shared between kinds, so a reader that ignores kind would take a line's thickness for a
    // corner radius.
    float first_value;     // rectangle corner radius, line thickness, image corner radius
    float second_value;    // rectangle outline width
    float source_rect[4];  // the image kinds only
};
static_assert(sizeof(RawUiCommandV1) == 80);
static_assert(offsetof(RawUiCommandV1, kind) == 8);
static_assert(offsetof(RawUiCommandV1, index) == 12);
static_assert(offsetof(RawUiCommandV1, rect) == 16);
static_assert(offsetof(RawUiCommandV1, clip) == 32);
static_assert(offsetof(RawUiCommandV1, color) == 48);
static_assert(offsetof(RawUiCommandV1, opacity) == 52);
static_assert(offsetof(RawUiCommandV1, first_value) == 56);
static_assert(offsetof(RawUiCommandV1, second_value) == 60);
static_assert(offsetof(RawUiCommandV1, source_rect) == 64);

// 32-bit fields only: arrays of it need only 4-byte alignment.
struct RawUiTextV1 {
    // Both lengths come ahead of both texts, which keeps the character arrays at fixed offsets
    // however short the texts are.
    std::uint32_t text_length;
    std::uint32_t family_length;
    char text[kUiTextBytes];
    char family[kUiFontFamilyBytes];
    float font_size;
    float line_height;
    float letter_spacing;
    // The narrow fields are packed in an order that leaves no gaps: 2 + 1 + 1 bytes fill 596 to
    // 599, and the two 16-bit fields after them fill 600 to 603.
    std::uint16_t weight;
    std::uint8_t italic;
    std::uint8_t alignment;
    std::uint16_t max_lines;
    std::uint16_t overflow;  // 0 to 2, so the high byte is 0
};
// 604 is not a multiple of 8. A 64-bit field would raise the alignment to 8 and the size with it,
// and the next assertion would fail as well.
static_assert(sizeof(RawUiTextV1) == 604);
static_assert(alignof(RawUiTextV1) == 4);
static_assert(offsetof(RawUiTextV1, family_length) == 4);
static_assert(offsetof(RawUiTextV1, text) == 8);
static_assert(offsetof(RawUiTextV1, family) == 520);
static_assert(offsetof(RawUiTextV1, font_size) == 584);
static_assert(offsetof(RawUiTextV1, line_height) == 588);
static_assert(offsetof(RawUiTextV1, letter_spacing) == 592);
static_assert(offsetof(RawUiTextV1, weight) == 596);
static_assert(offsetof(RawUiTextV1, italic) == 598);
static_assert(offsetof(RawUiTextV1, alignment) == 599);
static_assert(offsetof(RawUiTextV1, max_lines) == 600);
static_assert(offsetof(RawUiTextV1, overflow) == 602);

// Image data reduced to its locator; drawing values such as opacity, corner radius and source
// rectangle stay in the command, so several commands can use one entry.
struct RawUiImageV1 {
    std::uint32_t locator_length;
    char locator[kLocatorBytes];
};
// 4 + 240 = 244, so elements are only 4-byte aligned and a 64-bit field cannot be added without
// changing the stride.
static_assert(sizeof(RawUiImageV1) == 244);
static_assert(alignof(RawUiImageV1) == 4);
static_assert(offsetof(RawUiImageV1, locator) == 4);

// Head of the largest pull: the fixed scene values take the first 64 bytes, then come four array
// groups of 24 bytes each, giving 64 + 4 × 24 = 160.
struct RawFramePullV1 {
    std::uint32_t version;
    std::uint32_t size;
    // Every pull head carries this at offset 8, so results of separate calls can be compared: a
    // camera clip and a mesh list belong to the same frame only if their generations agree.
    std::uint64_t generation;
    std::uint32_t canvas_width;
    std::uint32_t canvas_height;
    float scene_opacity;
    // Must be checked before the camera values are used, since a frame without a camera has no
    // other mark in this record.
    std::uint32_t camera_present;
    float camera_eye[3];
    float camera_target[3];
    float camera_vertical_fov;
    std::uint32_t kept_camera;
    // The host owns this array and the ones below; the record holds only their addresses. Each
    // group is pointer, capacity, written, needed and a kept word, 8 + 4 × 4 = 24 bytes, so the
    // next pointer falls on a multiple of 8.
    RawMeshRecordV1* meshes;
    std::uint32_t mesh_capacity;
    std::uint32_t meshes_written;
    // With room for 100 meshes and 120 in the frame, the pull answers 6 and this reads 120, and
    // the other lists are not copied either, even if they would fit. Do not size an array from
    // kCountOverflow, which means the count had no 32-bit form.
    std::uint32_t meshes_needed;
    // Fills the 4 bytes that would otherwise be padding before the next pointer. Since a pull
    // leaves it alone, a host may find its own value here afterwards.
    std::uint32_t kept_meshes;
    RawUiCommandV1* ui_commands;
    std::uint32_t ui_command_capacity;
    std::uint32_t ui_commands_written;
    std::uint32_t ui_commands_needed;
    std::uint32_t kept_ui_commands;
    // The text entries that commands refer to by index, so the command array is of no use without
    // this one from the same pull.
    RawUiTextV1* ui_texts;
    std::uint32_t ui_text_capacity;
    std::uint32_t ui_texts_written;
    std::uint32_t ui_texts_needed;
    std::uint32_t kept_ui_texts;
    RawUiImageV1* ui_images;
    std::uint32_t ui_image_capacity;
    std::uint32_t ui_images_written;
    std::uint32_t ui_images_needed;
    std::uint32_t kept_ui_images;
};
static_assert(sizeof(RawFramePullV1) == 160);
static_assert(offsetof(RawFramePullV1, generation) == 8);
static_assert(offsetof(RawFramePullV1, canvas_width) == 16);
static_assert(offsetof(RawFramePullV1, canvas_height) == 20);
static_assert(offsetof(RawFramePullV1, scene_opacity) == 24);
static_assert(offsetof(RawFramePullV1, camera_present) == 28);
static_assert(offsetof(RawFramePullV1, camera_eye) == 32);
static_assert(offsetof(RawFramePullV1, camera_target) == 44);
static_assert(offsetof(RawFramePullV1, camera_vertical_fov) == 56);
static_assert(offsetof(RawFramePullV1, kept_camera) == 60);
// The pointer offsets 64, 88, 112 and 136 are all multiples of 8. An extra 32-bit field above
// would shift them and break every group.
static_assert(offsetof(RawFramePullV1, meshes) == 64);
static_assert(offsetof(RawFramePullV1, mesh_capacity) == 72);
static_assert(offsetof(RawFramePullV1, meshes_written) == 76);
static_assert(offsetof(RawFramePullV1, meshes_needed) == 80);
static_assert(offsetof(RawFramePullV1, kept_meshes) == 84);
static_assert(offsetof(RawFramePullV1, ui_commands) == 88);
static_assert(offsetof(RawFramePullV1, ui_command_capacity) == 96);
static_assert(offsetof(RawFramePullV1, ui_commands_written) == 100);
static_assert(offsetof(RawFramePullV1, ui_commands_needed) == 104);
static_assert(offsetof(RawFramePullV1, kept_ui_commands) == 108);
static_assert(offsetof(RawFramePullV1, ui_texts) == 112);
static_assert(offsetof(RawFramePullV1, ui_text_capacity) == 120);
static_assert(offsetof(RawFramePullV1, ui_texts_written) == 124);
static_assert(offsetof(RawFramePullV1, ui_texts_needed) == 128);
static_assert(offsetof(RawFramePullV1, kept_ui_texts) == 132);
static_assert(offsetof(RawFramePullV1, ui_images) == 136);
static_assert(offsetof(RawFramePullV1, ui_image_capacity) == 144);
static_assert(offsetof(RawFramePullV1, ui_images_written) == 148);
static_assert(offsetof(RawFramePullV1, ui_images_needed) == 152);
static_assert(offsetof(RawFramePullV1, kept_ui_images) == 156);

// ---------------------------------------------------------------------------------------------
// Camera and shadow focus: fixed values, written whole.

struct RawCameraClipPullV1 {
    std::uint32_t version;
    std::uint32_t size;
    std::uint64_t generation;
    std::uint32_t present;
    float near_clip;
    float far_clip;
    // Names the last 4 bytes: the fields before it end at 28, and the 64-bit generation rounds the
    // size up to 32 in either case.
    std::uint32_t unused;
};
static_assert(sizeof(RawCameraClipPullV1) == 32);
static_assert(offsetof(RawCameraClipPullV1, present) == 16);
static_assert(offsetof(RawCameraClipPullV1, near_clip) == 20);
static_assert(offsetof(RawCameraClipPullV1, far_clip) == 24);
static_assert(offsetof(RawCameraClipPullV1, unused) == 28);

struct RawCameraProjectionPullV1 {
    std::uint32_t version;
    std::uint32_t size;
    std::uint64_t generation;
    std::uint32_t present;
    // Ends exactly at 24, so this record needs no filler word, unlike the clip and shadow focus
    // records.
    float offset;
};
static_assert(sizeof(RawCameraProjectionPullV1) == 24);
static_assert(offsetof(RawCameraProjectionPullV1, present) == 16);
static_assert(offsetof(RawCameraProjectionPullV1, offset) == 20);

struct RawCameraUpPullV1 {
    std::uint32_t version;
    std::uint32_t size;
    std::uint64_t generation;
    std::uint32_t present;
    // Three floats after present end at 20 + 12 = 32, again with no tail left over.
    float up[3];
};
static_assert(sizeof(RawCameraUpPullV1) == 32);
static_assert(offsetof(RawCameraUpPullV1, present) == 16);
static_assert(offsetof(RawCameraUpPullV1, up) == 20);

struct RawShadowFocusPullV1 {
    std::uint32_t version;
    std::uint32_t size;
    std::uint64_t generation;
    // Needed because a center at the origin is a valid value, so zeros in the fields below cannot
    // stand for a missing focus.
    std::uint32_t present;
    float center[3];
    float radius;
    // Takes up offsets 36 to 39, which the 8-byte alignment would otherwise turn into unnamed
    // padding.
    std::uint32_t unused;
};
static_assert(sizeof(RawShadowFocusPullV1) == 40);
static_assert(offsetof(RawShadowFocusPullV1, present) == 16);
static_assert(offsetof(RawShadowFocusPullV1, center) == 20);
static_assert(offsetof(RawShadowFocusPullV1, radius) == 32);
static_assert(offsetof(RawShadowFocusPullV1, unused) == 36);

// ---------------------------------------------------------------------------------------------
// World UI.

struct RawWorldUiPanelV1 {
    std::uint64_t id;
    float center[3];
    float right[3];
    float up[3];
    float world_width;
    float world_height;
    std::uint32_t pixel_width;
    std::uint32_t pixel_height;
    // Together with command_count this names a run in the pull's command array: first_command 5
    // with command_count 3 covers commands 5, 6 and 7. A count of 0 is an empty run, whatever the
    // first index says.
    std::uint32_t first_command;
    std::uint32_t command_count;
    std::uint32_t unused;
};
static_assert(sizeof(RawWorldUiPanelV1) == 72);
static_assert(offsetof(RawWorldUiPanelV1, center) == 8);
static_assert(offsetof(RawWorldUiPanelV1, right) == 20);
static_assert(offsetof(RawWorldUiPanelV1, up) == 32);
static_assert(offsetof(RawWorldUiPanelV1, world_width) == 44);
static_assert(offsetof(RawWorldUiPanelV1, world_height) == 48);
static_assert(offsetof(RawWorldUiPanelV1, pixel_width) == 52);
static_assert(offsetof(RawWorldUiPanelV1, pixel_height) == 56);
static_assert(offsetof(RawWorldUiPanelV1, first_command) == 60);
static_assert(offsetof(RawWorldUiPanelV1, command_count) == 64);
static_assert(offsetof(RawWorldUiPanelV1, unused) == 68);

// Holds three array groups where the frame pull has four: there is no image list, so an index in
// these commands can only lead into texts. The size is 16 + 3 × 24 = 88.
struct RawWorldUiPullV1 {
    std::uint32_t version;
    std::uint32_t size;
    std::uint64_t generation;
    RawWorldUiPanelV1* panels;
    std::uint32_t panel_capacity;
    std::uint32_t panels_written;
    std::uint32_t panels_needed;
    std::uint32_t kept_panels;
    // One array shared by all panels. Reordering or trimming it on the host side would make the
    // command runs of the panels point at the wrong entries.
    RawUiCommandV1* commands;
    std::uint32_t command_capacity;
    std::uint32_t commands_written;
    std::uint32_t commands_needed;
    std::uint32_t kept_commands;
    // Separate from the texts of the frame pull; an index from one pull must not be looked up in
    // the texts of the other.
    RawUiTextV1* texts;
    std::uint32_t text_capacity;
    std::uint32_t texts_written;
    std::uint32_t texts_needed;
    std::uint32_t kept_texts;
};
static_assert(sizeof(RawWorldUiPullV1) == 88);
static_assert(offsetof(RawWorldUiPullV1, panels) == 16);
static_assert(offsetof(RawWorldUiPullV1, panel_capacity) == 24);
static_assert(offsetof(RawWorldUiPullV1, panels_written) == 28);
static_assert(offsetof(RawWorldUiPullV1, panels_needed) == 32);
static_assert(offsetof(RawWorldUiPullV1, kept_panels) == 36);
static_assert(offsetof(RawWorldUiPullV1, commands) == 40);
static_assert(offsetof(RawWorldUiPullV1, command_capacity) == 48);
static_assert(offsetof(RawWorldUiPullV1, commands_written) == 52);
static_assert(offsetof(RawWorldUiPullV1, commands_needed) == 56);
static_assert(offsetof(RawWorldUiPullV1, kept_commands) == 60);
static_assert(offsetof(RawWorldUiPullV1, texts) == 64);
static_assert(offsetof(RawWorldUiPullV1, text_capacity) == 72);
static_assert(offsetof(RawWorldUiPullV1, texts_written) == 76);
static_assert(offsetof(RawWorldUiPullV1, texts_needed) == 80);
static_assert(offsetof(RawWorldUiPullV1, kept_texts) == 84);

// ---------------------------------------------------------------------------------------------
// The array pulls: one head record, and the records of each list.

struct RawArrayPullV1 {
    std::uint32_t version;
    std::uint32_t size;
    std::uint64_t generation;  // the audio pull carries the audio frame's revision here
    // Untyped, so the compiler cannot catch a mismatch. The host must supply memory sized and
    // aligned for the element of the pull it calls: ten lights need 640 bytes, ten resources 8160.
    void* records;
    std::uint32_t capacity;
    std::uint32_t written;
    std::uint32_t needed;
    // Completes the same 24-byte group that the frame pull uses, bringing the record to 16 + 24 =
    // 40.
    std::uint32_t kept;
};
static_assert(sizeof(RawArrayPullV1) == 40);
static_assert(offsetof(RawArrayPullV1, generation) == 8);
static_assert(offsetof(RawArrayPullV1, records) == 16);
static_assert(offsetof(RawArrayPullV1, capacity) == 24);
static_assert(offsetof(RawArrayPullV1, written) == 28);
static_assert(offsetof(RawArrayPullV1, needed) == 32);
static_assert(offsetof(RawArrayPullV1, kept) == 36);

enum RawLightKind : std::uint32_t {
    // As with the UI kinds, 0 is left free, so a zeroed light record does not pass for a point
    // light.
    kLightPoint = 1,
    kLightDirectional = 2,
    kLightAmbient = 3,
    kLightSpot = 4,
};

// One layout for all four kinds. Each three-float vector is followed by one scalar, which makes
// 16-byte groups at 16, 32 and 48 and leaves no padding.
struct RawLightV1 {
    std::uint64_t id;
    std::uint32_t kind;
    std::uint32_t word;
    float color[3];
    float intensity;
    float position[3];
    float range;
    float direction[3];
    float cone;
};
static_assert(sizeof(RawLightV1) == 64);
static_assert(offsetof(RawLightV1, kind) == 8);
static_assert(offsetof(RawLightV1, word) == 12);
static_assert(offsetof(RawLightV1, color) == 16);
static_assert(offsetof(RawLightV1, intensity) == 28);
static_assert(offsetof(RawLightV1, position) == 32);
static_assert(offsetof(RawLightV1, range) == 44);
static_assert(offsetof(RawLightV1, direction) == 48);
static_assert(offsetof(RawLightV1, cone) == 60);

// Presence flags of the material record.
enum RawMaterialFlag : std::uint32_t {
    // Separate bits that can be combined, so test with a mask and not for equality: surface
    // treatment with dither is 0x1 | 0x80 = 0x81.
    kMaterialSurfaceTreatment = 0x1,
    kMaterialProceduralMaterial = 0x2,
    kMaterialProceduralTerrain = 0x4,
    kMaterialDebugColor = 0x8,
    kMaterialEffect = 0x10,
    kMaterialEmissiveGroups = 0x20,
    kMaterialSurfaceReveal = 0x40,
    // This bit and the morph bit have no matching field in the material record; RawMeshLodDitherV1
    // and RawMeshMorphV1 carry such values in lists of their own.
    kMaterialDither = 0x80,
    kMaterialMorph = 0x100,
};

struct RawMaterialV1 {
    std::uint64_t id;
    std::uint32_t flags;
    std::uint32_t render_class;
    std::uint32_t effect_kind;
    float alpha;
    // Elements 0 to 4 are the weights, 5 is the value and 6 the mode. The mode travels as a float
    // like the rest, so it has to be converted before it is used as a number to select by.
    float surface_treatment[7];  // five weights, value, mode
    float procedural_material[4];
    float procedural_terrain[4];
    float debug_color[4];
    // Six floats whose meaning depends on flags: check the effect, emissive group and surface
    // reveal bits first, because the numbers alone do not tell which of the three is stored.
    float payload[6];  // effect, emissive groups or reveal: one of the three
    std::uint32_t zero;
};
// 24 bytes up to alpha, then 7 + 4 + 4 + 4 + 6 = 25 floats make 124, and the final word rounds
// that to 128.
static_assert(sizeof(RawMaterialV1) == 128);
static_assert(offsetof(RawMaterialV1, flags) == 8);
static_assert(offsetof(RawMaterialV1, render_class) == 12);
static_assert(offsetof(RawMaterialV1, effect_kind) == 16);
static_assert(offsetof(RawMaterialV1, alpha) == 20);
static_assert(offsetof(RawMaterialV1, surface_treatment) == 24);
static_assert(offsetof(RawMaterialV1, procedural_material) == 52);
static_assert(offsetof(RawMaterialV1, procedural_terrain) == 68);
static_assert(offsetof(RawMaterialV1, debug_color) == 84);
static_assert(offsetof(RawMaterialV1, payload) == 100);
static_assert(offsetof(RawMaterialV1, zero) == 124);

enum RawResourceFlag : std::uint32_t {
    // Flags combine here too: fallback with resident gives 0x1 | 0x8 = 0x9.
    kResourceFallback = 0x1,
    kResourceLevelPair = 0x2,
    kResourceAttachment = 0x4,
    kResourceResident = 0x8,
};

// The three inline locators take 720 of the 816 bytes, and they take them even when their lengths
// are 0, so the cost per mesh does not depend on its content.
struct RawResourceV1 {
    std::uint64_t id;
    std::uint32_t flags;
    std::uint32_t fallback_length;
    std::uint32_t reduced_length;
    std::uint32_t coarse_length;
    // Sits at 24, directly after four 32-bit words, so it needs no filler in front; another single
    // word before it would force a gap.
    std::uint64_t part_mask;
    float fallback_scale[3];
    // Brings parent to 48. Without a named word the compiler would insert the same 4 bytes unseen,
    // because the scale ends at 44.
    std::uint32_t zero_a;
    std::uint64_t parent;
    std::uint32_t slot;
    std::uint32_t zero_b;
    float angle;
    float extra[2];
    // Starts at 76, a multiple of 4 only, so it cannot be loaded with instructions that need
    // 16-byte alignment.
    float frame_rotation[4];  // w, x, y, z
    char fallback[kLocatorBytes];
    char reduced[kLocatorBytes];
    char coarse[kLocatorBytes];
    std::uint32_t zero_c;
};
static_assert(sizeof(RawResourceV1) == 816);
static_assert(offsetof(RawResourceV1, flags) == 8);
static_assert(offsetof(RawResourceV1, fallback_length) == 12);
static_assert(offsetof(RawResourceV1, reduced_length) == 16);
static_assert(offsetof(RawResourceV1, coarse_length) == 20);
static_assert(offsetof(RawResourceV1, part_mask) == 24);
static_assert(offsetof(RawResourceV1, fallback_scale) == 32);
static_assert(offsetof(RawResourceV1, zero_a) == 44);
static_assert(offsetof(RawResourceV1, parent) == 48);
static_assert(offsetof(RawResourceV1, slot) == 56);
static_assert(offsetof(RawResourceV1, zero_b) == 60);
static_assert(offsetof(RawResourceV1, angle) == 64);
static_assert(offsetof(RawResourceV1, extra) == 68);
static_assert(offsetof(RawResourceV1, frame_rotation) == 76);
static_assert(offsetof(RawResourceV1, fallback) == 92);
static_assert(offsetof(RawResourceV1, reduced) == 332);
static_assert(offsetof(RawResourceV1, coarse) == 572);
static_assert(offsetof(RawResourceV1, zero_c) == 812);

// Contains 4-byte fields only, and must stay so: inside the emitter the array begins at 1132,
// which is not a multiple of 8.
struct RawParticleProgramFrameV1 {
    float first[3];
    float duration;
    float second[3];
    std::uint32_t selector;
    std::uint32_t word;
    std::uint32_t zero[3];
};
static_assert(sizeof(RawParticleProgramFrameV1) == 48);
static_assert(offsetof(RawParticleProgramFrameV1, duration) == 12);
static_assert(offsetof(RawParticleProgramFrameV1, second) == 16);
static_assert(offsetof(RawParticleProgramFrameV1, selector) == 28);
static_assert(offsetof(RawParticleProgramFrameV1, word) == 32);
static_assert(offsetof(RawParticleProgramFrameV1, zero) == 36);

// Self-contained, with no pointers: locators, settings and program frames are all inline, so a
// copy of the record stays usable by itself at the price of 1904 bytes each.
struct RawParticleEmitterV1 {
    std::uint64_t id;
    std::uint32_t compute_length;
    std::uint32_t vertex_length;
    std::uint32_t fragment_length;
    // The texture is optional, so its length must be tested before the texture field is read.
    std::uint32_t texture_length;  // 0 without a texture
    char compute[kLocatorBytes];
    char vertex[kLocatorBytes];
    char fragment[kLocatorBytes];
    char texture[kLocatorBytes];
    float position[3];
    float rotation[4];  // w, x, y, z
    float scale[3];
    std::int32_t particle_capacity;
    std::int32_t spawn_count;
    std::uint32_t style[2];
    std::uint32_t word;
    // Counts the entries of frames in use and so must not exceed kProgramFrameSlots; readers stop
    // here and do not walk all 16 slots.
    std::uint32_t frame_count;
    float first_state;
    float second_state;
    std::int32_t counters[2];
    float first_timing;
    float second_timing;
    float parameters[15];
    // Slot n starts at 1132 + 48 × n, so the last one, n = 15, runs from 1852 to 1899.
    RawParticleProgramFrameV1 frames[kProgramFrameSlots];
    std::uint32_t zero;
};
// 1900 bytes of fields plus the closing word make 1904 = 8 × 238, so the 64-bit id of the next
// emitter stays aligned.
static_assert(sizeof(RawParticleEmitterV1) == 1904);
static_assert(offsetof(RawParticleEmitterV1, compute_length) == 8);
static_assert(offsetof(RawParticleEmitterV1, vertex_length) == 12);
static_assert(offsetof(RawParticleEmitterV1, fragment_length) == 16);
static_assert(offsetof(RawParticleEmitterV1, texture_length) == 20);
static_assert(offsetof(RawParticleEmitterV1, compute) == 24);
static_assert(offsetof(RawParticleEmitterV1, vertex) == 264);
static_assert(offsetof(RawParticleEmitterV1, fragment) == 504);
static_assert(offsetof(RawParticleEmitterV1, texture) == 744);
static_assert(offsetof(RawParticleEmitterV1, position) == 984);
static_assert(offsetof(RawParticleEmitterV1, rotation) == 996);
static_assert(offsetof(RawParticleEmitterV1, scale) == 1012);
static_assert(offsetof(RawParticleEmitterV1, particle_capacity) == 1024);
static_assert(offsetof(RawParticleEmitterV1, spawn_count) == 1028);
static_assert(offsetof(RawParticleEmitterV1, style) == 1032);
static_assert(offsetof(RawParticleEmitterV1, word) == 1040);
static_assert(offsetof(RawParticleEmitterV1, frame_count) == 1044);
static_assert(offsetof(RawParticleEmitterV1, first_state) == 1048);
static_assert(offsetof(RawParticleEmitterV1, second_state) == 1052);
static_assert(offsetof(RawParticleEmitterV1, counters) == 1056);
static_assert(offsetof(RawParticleEmitterV1, first_timing) == 1064);
static_assert(offsetof(RawParticleEmitterV1, second_timing) == 1068);
static_assert(offsetof(RawParticleEmitterV1, parameters) == 1072);
static_assert(offsetof(RawParticleEmitterV1, frames) == 1132);
static_assert(offsetof(RawParticleEmitterV1, zero) == 1900);

// The pointers point into the frame's shared terrain geometry.
struct RawTerrainV1 {
    std::uint64_t id;
    std::uint32_t flag;
    std::uint32_t material_mode;
    // Has no length field, unlike the locators, and no spare byte for a terminator, so treat it as
    // exactly 64 characters and not as a C string.
    char key[kTerrainKeyBytes];  // lower-case hexadecimal digits
    std::uint8_t zero_key[8];
    // Origin and spacing are 64-bit integers, so converting them to float too early can lose low
    // digits once values pass 2^24.
    std::int64_t origin_x;
    std::int64_t origin_z;
    std::int64_t spacing;
    std::uint32_t columns;
    std::uint32_t rows;
    std::int32_t min_height;
    std::int32_t max_height;
    // Pulling a terrain record copies addresses, not samples. The host must not free or write
    // through these pointers, and they are good only as long as the geometry they point into
    // exists.
    const std::int32_t* heights;
    // The normals come as three separate 16-bit arrays, one per axis, so a reader takes the same
    // index from each and does not step through triples.
    const std::int16_t* normal_x;
    const std::int16_t* normal_y;
    const std::int16_t* normal_z;
    const std::uint32_t* indices;
    const std::uint8_t* material;
    // Length of the material data in bytes, as texture_bytes is for the texture; point_count and
    // index_count count elements, not bytes.
    std::uint32_t material_bytes;
    std::uint32_t zero_a;
    std::uint64_t texel_size;
    std::uint32_t texture_width;
    std::uint32_t texture_height;
    const std::uint8_t* texture;
    std::uint32_t texture_bytes;
    std::uint32_t point_count;
    std::uint32_t index_count;
    std::uint32_t zero_b;
};
// Six pointers in a row occupy 128 to 175 and a seventh sits at 200, so this record depends on the
// pointer width more than any other here.
static_assert(sizeof(RawTerrainV1) == 224);
static_assert(offsetof(RawTerrainV1, flag) == 8);
static_assert(offsetof(RawTerrainV1, material_mode) == 12);
static_assert(offsetof(RawTerrainV1, key) == 16);
static_assert(offsetof(RawTerrainV1, zero_key) == 80);
static_assert(offsetof(RawTerrainV1, origin_x) == 88);
static_assert(offsetof(RawTerrainV1, origin_z) == 96);
static_assert(offsetof(RawTerrainV1, spacing) == 104);
static_assert(offsetof(RawTerrainV1, columns) == 112);
static_assert(offsetof(RawTerrainV1, rows) == 116);
static_assert(offsetof(RawTerrainV1, min_height) == 120);
static_assert(offsetof(RawTerrainV1, max_height) == 124);
static_assert(offsetof(RawTerrainV1, heights) == 128);
static_assert(offsetof(RawTerrainV1, normal_x) == 136);
static_assert(offsetof(RawTerrainV1, normal_y) == 144);
static_assert(offsetof(RawTerrainV1, normal_z) == 152);
static_assert(offsetof(RawTerrainV1, indices) == 160);
static_assert(offsetof(RawTerrainV1, material) == 168);
static_assert(offsetof(RawTerrainV1, material_bytes) == 176);
static_assert(offsetof(RawTerrainV1, zero_a) == 180);
static_assert(offsetof(RawTerrainV1, texel_size) == 184);
static_assert(offsetof(RawTerrainV1, texture_width) == 192);
static_assert(offsetof(RawTerrainV1, texture_height) == 196);
static_assert(offsetof(RawTerrainV1, texture) == 200);
static_assert(offsetof(RawTerrainV1, texture_bytes) == 208);
static_assert(offsetof(RawTerrainV1, point_count) == 212);
static_assert(offsetof(RawTerrainV1, index_count) == 216);
static_assert(offsetof(RawTerrainV1, zero_b) == 220);

// A resident handle: owning residency (0: none), slot, generation.
struct RawResidentHandleV1 {
    // Test this field for "no handle". Slot and generation have no reserved value noted, so a slot
    // of 0 says nothing by itself.
    std::uint64_t identity;
    std::uint32_t slot;
    std::uint32_t generation;
};
static_assert(sizeof(RawResidentHandleV1) == 16);
static_assert(offsetof(RawResidentHandleV1, slot) == 8);
static_assert(offsetof(RawResidentHandleV1, generation) == 12);

struct RawMeshResidencyV2 {
    std::uint64_t id;
    // Always three entries, at offsets 8, 24 and 40. A level without a resident mesh keeps its
    // place with identity 0, so the position still tells the level.
    RawResidentHandleV1 handles[3];  // level-of-detail order
};
static_assert(sizeof(RawMeshResidencyV2) == 56);
static_assert(offsetof(RawMeshResidencyV2, handles) == 8);

struct RawMeshLodDitherV1 {
    std::uint64_t id;
    // Layer 0 is stored as 1 and layer 2 as 3. Check for 0 before subtracting one, or the unsigned
    // result wraps to 0xFFFFFFFF.
    std::uint32_t layer;  // 0: none; else the layer plus one
    float fraction;
};
static_assert(sizeof(RawMeshLodDitherV1) == 16);
static_assert(offsetof(RawMeshLodDitherV1, layer) == 8);
static_assert(offsetof(RawMeshLodDitherV1, fraction) == 12);

struct RawMeshMorphV1 {
    std::uint64_t id;
    // Because 0 is reserved, a real morph cannot use it as its key, and weight has no meaning
    // while the key is 0.
    std::uint32_t key;  // 0: no morph
    float weight;
};
static_assert(sizeof(RawMeshMorphV1) == 16);
static_assert(offsetof(RawMeshMorphV1, key) == 8);
static_assert(offsetof(RawMeshMorphV1, weight) == 12);

// ---------------------------------------------------------------------------------------------
// Audio.

struct RawAudioSourceV1 {
    std::uint64_t id;
    std::uint64_t generation;
    std::uint32_t locator_length;
    std::uint32_t playing;
    std::uint32_t looping;
    // Since positioned sources store 0 here, read positioned first: a 0 alone does not tell the
    // two cases apart.
    std::uint32_t placement;  // listener-relative; 0 for positioned sources
    std::uint32_t positioned;
    // Covers the two distances and the rolloff below; without it, zeros there could be mistaken
    // for a real setting.
    std::uint32_t attenuation_present;
    float gain;
    float pitch;
    float position[3];
    float reference_distance;
    float maximum_distance;
    float rolloff;
    char locator[kAudioLocatorBytes];
};
static_assert(sizeof(RawAudioSourceV1) == 328);
static_assert(offsetof(RawAudioSourceV1, generation) == 8);
static_assert(offsetof(RawAudioSourceV1, locator_length) == 16);
static_assert(offsetof(RawAudioSourceV1, playing) == 20);
static_assert(offsetof(RawAudioSourceV1, looping) == 24);
static_assert(offsetof(RawAudioSourceV1, placement) == 28);
static_assert(offsetof(RawAudioSourceV1, positioned) == 32);
static_assert(offsetof(RawAudioSourceV1, attenuation_present) == 36);
static_assert(offsetof(RawAudioSourceV1, gain) == 40);
static_assert(offsetof(RawAudioSourceV1, pitch) == 44);
static_assert(offsetof(RawAudioSourceV1, position) == 48);
static_assert(offsetof(RawAudioSourceV1, reference_distance) == 60);
static_assert(offsetof(RawAudioSourceV1, maximum_distance) == 64);
static_assert(offsetof(RawAudioSourceV1, rolloff) == 68);
static_assert(offsetof(RawAudioSourceV1, locator) == 72);

// Only 4-byte alignment is required of its address.
struct RawAudioProfileV1 {
    std::uint32_t version;
    std::uint32_t size;
    std::uint32_t locator_length;
    std::uint32_t music;
    std::uint32_t not_music;
    std::uint32_t engine;
    float level;
    std::uint32_t tag_length;
    char locator[kAudioLocatorBytes];
    char tag[kAudioTagBytes];
};
// Eight words, then 256 and 64 bytes of text: 32 + 256 + 64 = 352. A 64-bit field would break the
// 4-byte alignment pinned next.
static_assert(sizeof(RawAudioProfileV1) == 352);
static_assert(alignof(RawAudioProfileV1) == 4);
static_assert(offsetof(RawAudioProfileV1, locator_length) == 8);
static_assert(offsetof(RawAudioProfileV1, music) == 12);
static_assert(offsetof(RawAudioProfileV1, not_music) == 16);
static_assert(offsetof(RawAudioProfileV1, engine) == 20);
static_assert(offsetof(RawAudioProfileV1, level) == 24);
static_assert(offsetof(RawAudioProfileV1, tag_length) == 28);
static_assert(offsetof(RawAudioProfileV1, locator) == 32);
static_assert(offsetof(RawAudioProfileV1, tag) == 288);

// Ties a voice state to one source through revision, source id, generation and locator, so a
// report about an earlier use of the same id can be told from a current one.
struct RawAudioPlaybackReportV1 {
    std::uint32_t version;
    std::uint32_t size;
    std::uint64_t revision;
    std::uint64_t source_id;
    std::uint64_t generation;
    std::uint32_t locator_length;
    // The listed states begin at 1, so a 0 left in a zeroed record is not one of them.
    std::uint32_t voice_state;  // 1 waiting for data, 2 voice held, 3 no voice
    char locator[kAudioLocatorBytes];
};
static_assert(sizeof(RawAudioPlaybackReportV1) == 296);
static_assert(offsetof(RawAudioPlaybackReportV1, revision) == 8);
static_assert(offsetof(RawAudioPlaybackReportV1, source_id) == 16);
static_assert(offsetof(RawAudioPlaybackReportV1, generation) == 24);
static_assert(offsetof(RawAudioPlaybackReportV1, locator_length) == 32);
static_assert(offsetof(RawAudioPlaybackReportV1, voice_state) == 36);
static_assert(offsetof(RawAudioPlaybackReportV1, locator) == 40);

enum RawAudioResidencyState : std::uint32_t {
    // Here 0 is a named state, unlike in the light and UI kinds, so a zeroed request reads as
    // unknown and not as an answer about the data.
    kAudioResidencyUnknown = 0,
    kAudioResidencyPending = 1,
    kAudioResidencyUnavailable = 2,
    kAudioResidencyResident = 3,
};

// Works in both directions: the fields that name the source go in, and the state and handle come
// back in the same record. Up to offset 36 it matches the playback report, but the locator moves
// from 40 to 56 to make room for the handle.
struct RawAudioResidencyRequestV1 {
    std::uint32_t version;
    std::uint32_t size;
    std::uint64_t revision;
    std::uint64_t source_id;
    std::uint64_t generation;
    std::uint32_t locator_length;
    std::uint32_t state;  // the entry's answer
    // This and the next two fields have the order and widths of RawResidentHandleV1, 8 + 4 + 4
    // bytes, written out singly here.
    std::uint64_t handle_identity;
    std::uint32_t handle_slot;
    std::uint32_t handle_generation;
    char locator[kAudioLocatorBytes];
};
// 56 + 256 = 312, a multiple of 8, so no filler word is needed at the end.
static_assert(sizeof(RawAudioResidencyRequestV1) == 312);
static_assert(offsetof(RawAudioResidencyRequestV1, revision) == 8);
static_assert(offsetof(RawAudioResidencyRequestV1, source_id) == 16);
static_assert(offsetof(RawAudioResidencyRequestV1, generation) == 24);
static_assert(offsetof(RawAudioResidencyRequestV1, locator_length) == 32);
static_assert(offsetof(RawAudioResidencyRequestV1, state) == 36);
static_assert(offsetof(RawAudioResidencyRequestV1, handle_identity) == 40);
static_assert(offsetof(RawAudioResidencyRequestV1, handle_slot) == 48);
static_assert(offsetof(RawAudioResidencyRequestV1, handle_generation) == 52);
static_assert(offsetof(RawAudioResidencyRequestV1, locator) == 56);

}  // namespace drav_entry_abi
