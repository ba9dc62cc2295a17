/*
 * Fixes the memory layout that the host and the product share for loading models and sounds,
 * uploading them to a device and wrapping the result as resident resources. Data moves in that
 * order: a preparation turns source bytes into an opaque handle, a promotion uploads what was
 * prepared in budgeted steps, and a resident table builds the objects used by rendering or audio.
 * Handles come back through out pointers and must go back to the table that made them. The
 * bootstrap record carries the preparation and promotion tables, while the resident tables reach
 * their factories separately. Nothing here executes: the static assertions stop the build when a
 * field moves.
 */
#pragma once
// The residency records of the binary interface: the bootstrap record through which the host
// lends its preparation and promotion tables (and their devices) to the product, the six tables
// themselves, and the records the product passes to the host's preparations. Plain records,
// little-endian, 8-byte pointers; every size and offset is pinned below.

#include "drav_entry_abi/abi_v1.h"

#include <cstddef>
#include <cstdint>

namespace drav_entry_abi {

// Out records of the preparation accessors; laid out by the host's model preparation.
struct PreparedGeometry;
// The accessors below take only pointers to these types, so incomplete declarations are enough
// here. Code that reads a filled record has to include its full definition.
struct PreparedImage;
struct PreparedMaterial;
struct PreparedMetadata;
struct ModelNodeBounds;
struct PreparedTexture;

struct RawModelPreparationTableV1;
struct RawModelPromotionTableV1;
struct RawAudioPreparationTableV1;
struct RawAudioPromotionTableV1;

// One external URI of a model and the bytes of the dependency that supplies it.
struct RawModelDependencyEntryV1 {
    // The record owns neither buffer. Whoever fills it must keep the URI and the bytes alive at
    // least until the create call that receives the entry has returned.
    const std::uint8_t* uri;   // UTF-8, not NUL-terminated
    std::uint64_t uri_length;  // 1 to 4096
    const std::uint8_t* bytes;
    std::uint64_t byte_length;  // not 0
};
// Entries are passed as an array with a count, so this size is also the stride: the third entry
// starts at byte 64. A larger record would make both sides disagree from the second entry on.
static_assert(sizeof(RawModelDependencyEntryV1) == 32);
// The size alone would not notice two fields of equal width being swapped; the offset checks do.
// Neither notices a change of type that keeps the width, such as signed for unsigned.
static_assert(offsetof(RawModelDependencyEntryV1, uri) == 0);
static_assert(offsetof(RawModelDependencyEntryV1, uri_length) == 8);
static_assert(offsetof(RawModelDependencyEntryV1, bytes) == 16);
static_assert(offsetof(RawModelDependencyEntryV1, byte_length) == 24);

// One present texture layer of a compiled model, in layer order.
struct RawCompiledLayerEntryV1 {
    // Only present layers get an entry, so the position in the array is not the slot. With slots 0
    // and 2 present, layer_count is 2 and the second entry carries slot 2.
    std::uint32_t slot;
    // Fills the four bytes between the 32-bit slot and the pointer, which needs an 8-byte
    // boundary. As a named field it can be set to 0 explicitly instead of being left as unset
    // padding.
    std::uint32_t reserved;  // 0
    const std::uint8_t* payload;
    std::uint64_t payload_size;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t mip_count;
    std::uint32_t format;
};
// 4 + 4 + 8 + 8 + four 32-bit words give 40, a multiple of 8, so the payload pointer stays aligned
// in each element of an array.
static_assert(sizeof(RawCompiledLayerEntryV1) == 40);
static_assert(offsetof(RawCompiledLayerEntryV1, slot) == 0);
static_assert(offsetof(RawCompiledLayerEntryV1, reserved) == 4);
static_assert(offsetof(RawCompiledLayerEntryV1, payload) == 8);
static_assert(offsetof(RawCompiledLayerEntryV1, payload_size) == 16);
static_assert(offsetof(RawCompiledLayerEntryV1, width) == 24);
static_assert(offsetof(RawCompiledLayerEntryV1, height) == 28);
static_assert(offsetof(RawCompiledLayerEntryV1, mip_count) == 32);
static_assert(offsetof(RawCompiledLayerEntryV1, format) == 36);

// Baked terrain handed to the host's terrain preparation. Counts that do not fit 32 bits are
// written as 0xFFFFFFFF; the host refuses a non-zero reserved word.
struct RawTerrainPreparationV1 {
    // Unlike the tables, this record starts with a bare version word and no RawHeaderV1, so it
    // carries no byte size of its own to check.
    std::uint32_t version;  // 1
    std::uint32_t zero_a;
    std::uint32_t zero_b;
    // Governs several later fields that have to change together. Mode 1 sets point_material but
    // leaves texel_size at 0 and texture null; mode 2 fills both groups; mode 0 fills neither.
    std::uint32_t material_mode;  // 0 none, 1 per point, 2 per point with texture
    char source_digest[65];       // 64 lower-case hexadecimal digits, NUL-padded
    // The digest starts at byte 16 and takes 65 bytes, ending at 81. Seven more bytes bring the
    // next 64-bit field to 88, where its alignment would put it anyway.
    std::uint8_t padding[7];
    // Whole millimetres, so 1.5 metres is 1500 and nothing finer than a millimetre can be passed.
    // Being signed, the origin may lie on either side of zero.
    std::int64_t origin_x_mm;
    std::int64_t origin_z_mm;
    std::int64_t spacing_mm;
    std::uint32_t columns;
    std::uint32_t rows;
    std::int32_t minimum_height;
    std::int32_t maximum_height;
    // This pointer and the ones after it carry no lengths of their own. The element counts stand
    // near the end of the record, in point_count and index_count.
    const std::int32_t* heights;
    // Normals are split into three parallel arrays, one per component, so the normal of one point
    // is read at the same index in all three.
    const std::int16_t* normal_x;
    const std::int16_t* normal_y;
    const std::int16_t* normal_z;
    const std::uint32_t* indices;
    const std::uint8_t* point_material;  // null in mode 0
    // The saturated value keeps an oversized length from wrapping into a plausible one:
    // 5,000,000,000 cut to 32 bits would read as 705,032,704. Treat 0xFFFFFFFF as too large, not
    // as an exact length.
    std::uint32_t point_material_bytes;
    // Keeps texel_size on an 8-byte boundary, at 184.
    std::uint32_t reserved_a;  // 0
    std::uint64_t texel_size;  // mode 2, else 0
    std::uint32_t texture_width;
    std::uint32_t texture_height;
    const std::uint8_t* texture;  // mode 2, else null
    std::uint32_t texture_bytes;
    std::uint32_t point_count;
    std::uint32_t index_count;
    // The fields before it end at byte 220, and a record with 8-byte alignment must have a size
    // divisible by 8. This word makes the last four bytes a field that the host can check, not
    // anonymous tail padding.
    std::uint32_t reserved_b;  // 0
};
// Nothing ahead of the digest is a pointer or a 64-bit field, so an inserted word there would
// shift everything after it. Together with the offsets below, this turns such an edit into a build
// error.
static_assert(sizeof(RawTerrainPreparationV1) == 224);
static_assert(offsetof(RawTerrainPreparationV1, material_mode) == 12);
static_assert(offsetof(RawTerrainPreparationV1, source_digest) == 16);
static_assert(offsetof(RawTerrainPreparationV1, padding) == 81);
static_assert(offsetof(RawTerrainPreparationV1, origin_x_mm) == 88);
static_assert(offsetof(RawTerrainPreparationV1, origin_z_mm) == 96);
static_assert(offsetof(RawTerrainPreparationV1, spacing_mm) == 104);
static_assert(offsetof(RawTerrainPreparationV1, columns) == 112);
static_assert(offsetof(RawTerrainPreparationV1, rows) == 116);
static_assert(offsetof(RawTerrainPreparationV1, minimum_height) == 120);
static_assert(offsetof(RawTerrainPreparationV1, maximum_height) == 124);
static_assert(offsetof(RawTerrainPreparationV1, heights) == 128);
static_assert(offsetof(RawTerrainPreparationV1, normal_x) == 136);
static_assert(offsetof(RawTerrainPreparationV1, normal_y) == 144);
static_assert(offsetof(RawTerrainPreparationV1, normal_z) == 152);
static_assert(offsetof(RawTerrainPreparationV1, indices) == 160);
static_assert(offsetof(RawTerrainPreparationV1, point_material) == 168);
static_assert(offsetof(RawTerrainPreparationV1, point_material_bytes) == 176);
static_assert(offsetof(RawTerrainPreparationV1, reserved_a) == 180);
static_assert(offsetof(RawTerrainPreparationV1, texel_size) == 184);
static_assert(offsetof(RawTerrainPreparationV1, texture_width) == 192);
static_assert(offsetof(RawTerrainPreparationV1, texture_height) == 196);
static_assert(offsetof(RawTerrainPreparationV1, texture) == 200);
static_assert(offsetof(RawTerrainPreparationV1, texture_bytes) == 208);
static_assert(offsetof(RawTerrainPreparationV1, point_count) == 212);
static_assert(offsetof(RawTerrainPreparationV1, index_count) == 216);
static_assert(offsetof(RawTerrainPreparationV1, reserved_b) == 220);

// What the host reports of a decoded sound.
struct RawAudioPreparationViewV1 {
    // Copying the view copies this pointer, not the samples. NativeAudio therefore keeps the
    // preparation handle next to its copy of the view and destroys the preparation only when the
    // value itself goes.
    const std::int16_t* samples;
    std::uint64_t sample_count;
    std::uint32_t channels;
    // Signed, unlike channels, so a zero or negative rate can be represented and has to be ruled
    // out before the value is used.
    std::int32_t sample_rate;
    std::uint64_t data_bytes;
    // This figure, not data_bytes, is what the residency charges for a sound, plus a fixed 112
    // bytes: an allocation of 4096 is accounted as 4208.
    std::uint64_t allocation_bytes;
};
static_assert(sizeof(RawAudioPreparationViewV1) == 40);
static_assert(offsetof(RawAudioPreparationViewV1, samples) == 0);
static_assert(offsetof(RawAudioPreparationViewV1, sample_count) == 8);
static_assert(offsetof(RawAudioPreparationViewV1, channels) == 16);
static_assert(offsetof(RawAudioPreparationViewV1, sample_rate) == 20);
static_assert(offsetof(RawAudioPreparationViewV1, data_bytes) == 24);
static_assert(offsetof(RawAudioPreparationViewV1, allocation_bytes) == 32);

// What the host reports of an uploaded sound.
struct RawAudioPromotionViewV1 {
    // Points to buffer_count values and does not own them. Read both fields from the same view
    // call, since the pointer has no terminator.
    const std::uint32_t* buffers;
    std::uint32_t buffer_count;
    std::uint32_t buffering;  // 1 single, 2 queued
};
static_assert(sizeof(RawAudioPromotionViewV1) == 16);
static_assert(offsetof(RawAudioPromotionViewV1, buffers) == 0);
static_assert(offsetof(RawAudioPromotionViewV1, buffer_count) == 8);
static_assert(offsetof(RawAudioPromotionViewV1, buffering) == 12);

// ---------------------------------------------------------------------------------------------
// Model preparation table: version 1, 120 bytes.

using CreateModelPreparationFnV1 = std::uint32_t (*)(const std::uint8_t* glb,
                                                     std::uint64_t glb_length,
                                                     const RawModelDependencyEntryV1* dependencies,
                                                     std::uint64_t dependency_count,
                                                     std::uint64_t capacity,
                                                     void** out_preparation);
using PreparationCapacityFnV1 = std::uint64_t (*)(const void* preparation);
using PreparationCountFnV1 = std::uint64_t (*)(const void* preparation);
using PreparationGeometryFnV1 = std::uint32_t (*)(const void* preparation, std::uint64_t index,
                                                  PreparedGeometry* out);
using PreparationImageFnV1 = std::uint32_t (*)(const void* preparation, std::uint64_t index,
                                               PreparedImage* out);
using DestroyPreparationFnV1 = void (*)(void* preparation);
using PreparationMaterialFnV1 = std::uint32_t (*)(const void* preparation, std::uint64_t index,
                                                  PreparedMaterial* out);
using PreparationMetadataFnV1 = std::uint32_t (*)(const void* preparation, std::uint64_t index,
                                                  PreparedMetadata* out);
using PreparationBoundsFnV1 = std::uint32_t (*)(const void* preparation, std::uint64_t index,
                                                ModelNodeBounds* out);
using PreparationTextureFnV1 = std::uint32_t (*)(const void* preparation, std::uint32_t slot,
                                                 PreparedTexture* out);
using CreateTerrainPreparationFnV1 = std::uint32_t (*)(const RawTerrainPreparationV1* terrain,
                                                       std::uint64_t capacity,
                                                       void** out_preparation);
using CreateCompiledPreparationFnV1 = std::uint32_t (*)(
    const std::uint8_t* glb, std::uint64_t glb_length, const RawCompiledLayerEntryV1* layers,
    std::uint64_t layer_count, std::uint64_t capacity, void** out_preparation);

// One of the three create entries writes a handle, the accessors read from it, and
// destroy_preparation ends it. Accessors take the handle as const and write into records supplied
// by the caller.
struct RawModelPreparationTableV1 {
    RawHeaderV1 header;
    // The capacity argument bounds a single attempt. The loader raises its working capacity
    // between attempts, so the same model bytes may be passed here more than once, and a failed
    // attempt must not be taken as final by itself.
    CreateModelPreparationFnV1 create_preparation;
    PreparationCapacityFnV1 preparation_capacity;
    // Gives the bound for the index of preparation_geometry; preparation_image and
    // preparation_bounds have their own counts in the same way.
    PreparationCountFnV1 preparation_geometry_count;
    PreparationCountFnV1 preparation_image_count;
    PreparationGeometryFnV1 preparation_geometry;
    PreparationImageFnV1 preparation_image;
    // Serves handles from all three create entries, so a holder need not remember which one made
    // its handle. NativeModel keeps a copy of the whole table for this call, and the function must
    // stay callable until the last such value is gone.
    DestroyPreparationFnV1 destroy_preparation;
    // Materials and metadata are read by index, but the table has no count entry for either,
    // unlike geometries, images and bounds.
    PreparationMaterialFnV1 preparation_material;
    PreparationMetadataFnV1 preparation_metadata;
    PreparationCountFnV1 preparation_bounds_count;
    PreparationBoundsFnV1 preparation_bounds;
    // Takes a 32-bit slot, not a 64-bit index with a matching count, so do not walk it like the
    // geometry or image accessors.
    PreparationTextureFnV1 preparation_texture;
    CreateTerrainPreparationFnV1 create_terrain_preparation;
    CreateCompiledPreparationFnV1 create_compiled_preparation;
};
// An 8-byte header and fourteen 8-byte function pointers make 120. With 4-byte pointers the size
// would be 64 and the build would stop. Adding an entry changes the size, so it cannot be done
// within version 1.
static_assert(sizeof(RawModelPreparationTableV1) == 120);
static_assert(offsetof(RawModelPreparationTableV1, create_preparation) == 8);
static_assert(offsetof(RawModelPreparationTableV1, preparation_capacity) == 16);
static_assert(offsetof(RawModelPreparationTableV1, preparation_geometry_count) == 24);
// The geometry, image and bounds counts share one function type, so the compiler accepts any of
// them in place of another. Only the position in the table tells them apart.
static_assert(offsetof(RawModelPreparationTableV1, preparation_image_count) == 32);
static_assert(offsetof(RawModelPreparationTableV1, preparation_geometry) == 40);
static_assert(offsetof(RawModelPreparationTableV1, preparation_image) == 48);
static_assert(offsetof(RawModelPreparationTableV1, destroy_preparation) == 56);
static_assert(offsetof(RawModelPreparationTableV1, preparation_material) == 64);
static_assert(offsetof(RawModelPreparationTableV1, preparation_metadata) == 72);
static_assert(offsetof(RawModelPreparationTableV1, preparation_bounds_count) == 80);
static_assert(offsetof(RawModelPreparationTableV1, preparation_bounds) == 88);
static_assert(offsetof(RawModelPreparationTableV1, preparation_texture) == 96);
static_assert(offsetof(RawModelPreparationTableV1, create_terrain_preparation) == 104);
static_assert(offsetof(RawModelPreparationTableV1, create_compiled_preparation) == 112);

// ---------------------------------------------------------------------------------------------
// Model promotion table: version 1, 56 bytes.

using BeginPromotionFnV1 = std::uint32_t (*)(void* device, const void* preparation,
                                             std::uint64_t device_bytes,
                                             std::uint64_t upload_staging_bytes,
                                             std::uint64_t upload_chunk_bytes,
                                             void** out_promotion);
using StepPromotionFnV1 = std::uint32_t (*)(void* device, void* promotion,
                                            std::uint64_t byte_budget,
                                            std::uint64_t* out_bytes_used);
using CancelPromotionFnV1 = std::uint32_t (*)(void* device, void* promotion);
using DestroyPromotionFnV1 = void (*)(void* device, void* promotion);
using ReleasePromotionDeviceFnV1 = void (*)(void* device);
using ResidentBytesFnV1 = std::uint64_t (*)(void* device, const void* promotion);

// Each call takes the device first, so the device must outlive every promotion begun on it.
// NativeResidencyHost keeps to this by declaring its promotion member before the session: members
// are destroyed in reverse order, so the session goes first.
struct RawModelPromotionTableV1 {
    RawHeaderV1 header;
    // Reads a finished preparation through a const pointer and returns a separate promotion
    // handle. The two handles have different destroy entries and must not be mixed up.
    BeginPromotionFnV1 begin_promotion;
    // Does a bounded part of the upload and reports the bytes it used, which lets a caller charge
    // the real cost: with 1000 bytes left for a frame and 400 used, 600 remain.
    StepPromotionFnV1 step_promotion;
    // Cancel returns a code and destroy does not, so only cancel can tell the caller how it went.
    // Cancelling does not replace destroy, which is the entry that ends the handle.
    CancelPromotionFnV1 cancel_promotion;
    DestroyPromotionFnV1 destroy_promotion;
    // Has to come after the last call on this device, because the other entries all take it as an
    // argument.
    ReleasePromotionDeviceFnV1 release_device;
    ResidentBytesFnV1 resident_bytes;
};
static_assert(sizeof(RawModelPromotionTableV1) == 56);
static_assert(offsetof(RawModelPromotionTableV1, begin_promotion) == 8);
static_assert(offsetof(RawModelPromotionTableV1, step_promotion) == 16);
static_assert(offsetof(RawModelPromotionTableV1, cancel_promotion) == 24);
static_assert(offsetof(RawModelPromotionTableV1, destroy_promotion) == 32);
static_assert(offsetof(RawModelPromotionTableV1, release_device) == 40);
static_assert(offsetof(RawModelPromotionTableV1, resident_bytes) == 48);

// ---------------------------------------------------------------------------------------------
// Resident render table: version 1, 48 bytes. The callbacks run on the main thread.

using ResidencyCallbackV1 = void (*)(void* context);
using ResidentRenderAllocationBytesFnV1 = std::uint64_t (*)(const RawResidentRenderTableV1* table);
using CreateResidentRenderFnV1 = std::uint32_t (*)(const RawResidentRenderTableV1* table,
                                                   void* device, void* resident_promotion,
                                                   std::uint64_t byte_budget, void* context,
                                                   ResidencyCallbackV1 retain,
                                                   ResidencyCallbackV1 release,
                                                   void** out_resources);
using ResidentResourcesFnV1 = void (*)(void* resources);

// The first two entries receive the table itself as an argument. NativeRenderResourcesFactory
// stores a copy of these 48 bytes, so a host function must not expect further data of its own
// behind the record it is given.
struct RawResidentRenderTableV1 {
    RawHeaderV1 header;
    ResidentRenderAllocationBytesFnV1 allocation_bytes;
    // The context and its two callbacks carry the adapter pin. The host has to balance them, one
    // release for each retain, since the last release frees the pin and the memory under the
    // resources.
    CreateResidentRenderFnV1 create;
    ResidentResourcesFnV1 retain;
    // NativeResidentResources calls this once when it is dropped with a handle still inside. After
    // take() its handle is null, so the reference is not released twice.
    ResidentResourcesFnV1 release;
    // The audio counterpart has no such entry, which explains the difference between 48 and 40
    // bytes.
    ResidentResourcesFnV1 pin;
};
static_assert(sizeof(RawResidentRenderTableV1) == 48);
static_assert(offsetof(RawResidentRenderTableV1, allocation_bytes) == 8);
static_assert(offsetof(RawResidentRenderTableV1, create) == 16);
static_assert(offsetof(RawResidentRenderTableV1, retain) == 24);
static_assert(offsetof(RawResidentRenderTableV1, release) == 32);
static_assert(offsetof(RawResidentRenderTableV1, pin) == 40);

// ---------------------------------------------------------------------------------------------
// Audio preparation table: version 1, 32 bytes.

// Non-zero once the preparation should stop.
using AudioCancelCallbackV1 = std::uint32_t (*)(void* context);
using CreateAudioPreparationFnV1 = std::uint32_t (*)(const std::uint8_t* bytes, std::int64_t length,
                                                     std::uint32_t codec, std::uint64_t byte_budget,
                                                     AudioCancelCallbackV1 cancel,
                                                     void* cancel_context, void** out_preparation);
using ViewAudioPreparationFnV1 = std::uint32_t (*)(const void* preparation,
                                                   RawAudioPreparationViewV1* out);
using DestroyAudioPreparationFnV1 = void (*)(void* preparation);

struct RawAudioPreparationTableV1 {
    RawHeaderV1 header;
    // The length is signed 64-bit here, while the model entry takes an unsigned one, so a size
    // above 2^63 - 1 cannot be expressed. The cancel callback receives cancel_context, which must
    // stay valid for the whole call.
    CreateAudioPreparationFnV1 create_preparation;
    // Fills a record supplied by the caller. The samples it points to are not handed over, so read
    // them before the preparation is destroyed.
    ViewAudioPreparationFnV1 view_preparation;
    DestroyAudioPreparationFnV1 destroy_preparation;
};
static_assert(sizeof(RawAudioPreparationTableV1) == 32);
static_assert(offsetof(RawAudioPreparationTableV1, create_preparation) == 8);
static_assert(offsetof(RawAudioPreparationTableV1, view_preparation) == 16);
static_assert(offsetof(RawAudioPreparationTableV1, destroy_preparation) == 24);

// ---------------------------------------------------------------------------------------------
// Audio promotion table: version 1, 56 bytes. Every call needs the audio context current.

using BeginAudioPromotionFnV1 = std::uint32_t (*)(void* device,
                                                  const RawAudioPreparationViewV1* view,
                                                  std::uint32_t buffering,
                                                  std::uint64_t device_bytes,
                                                  std::uint64_t control_record_limit,
                                                  std::uint64_t chunk_bytes, void** out_promotion);
using ViewAudioPromotionFnV1 = std::uint32_t (*)(void* device, const void* promotion,
                                                 RawAudioPromotionViewV1* out);

// Step, cancel, destroy and release_device have the same function types as in the model table, so
// both kinds of upload can be driven in the same way. Only begin and the last entry differ.
struct RawAudioPromotionTableV1 {
    RawHeaderV1 header;
    // Takes a view where the model table takes the preparation handle. The view merely points at
    // the samples, so the preparation behind it must still exist when this is called.
    BeginAudioPromotionFnV1 begin;
    StepPromotionFnV1 step;
    CancelPromotionFnV1 cancel;
    DestroyPromotionFnV1 destroy;
    ReleasePromotionDeviceFnV1 release_device;
    ViewAudioPromotionFnV1 view;
};
// The model promotion table also has version 1 and 56 bytes, so a check of version and size cannot
// tell the two apart. Only the field or parameter that carries the pointer does.
static_assert(sizeof(RawAudioPromotionTableV1) == 56);
static_assert(offsetof(RawAudioPromotionTableV1, begin) == 8);
static_assert(offsetof(RawAudioPromotionTableV1, step) == 16);
static_assert(offsetof(RawAudioPromotionTableV1, cancel) == 24);
static_assert(offsetof(RawAudioPromotionTableV1, destroy) == 32);
static_assert(offsetof(RawAudioPromotionTableV1, release_device) == 40);
static_assert(offsetof(RawAudioPromotionTableV1, view) == 48);

// ---------------------------------------------------------------------------------------------
// Resident audio table: version 1, 40 bytes.

using ResidentAudioAllocationBytesFnV1 = std::uint64_t (*)(const RawResidentAudioTableV1* table);
using CreateResidentAudioFnV1 = std::uint32_t (*)(const RawResidentAudioTableV1* table,
                                                  void* device, void* resident_promotion,
                                                  std::uint64_t byte_budget, void* context,
                                                  ResidencyCallbackV1 retain,
                                                  ResidencyCallbackV1 release,
                                                  void** out_resources);

struct RawResidentAudioTableV1 {
    RawHeaderV1 header;
    // The factory adds 48 bytes for its own record, which sets the upper limit: 2^64 - 49 plus 48
    // is 2^64 - 1, the largest 64-bit value, and one more would wrap to 0. A table reporting 1000
    // counts as 1048.
    ResidentAudioAllocationBytesFnV1 allocation_bytes;
    CreateResidentAudioFnV1 create;
    ResidentResourcesFnV1 retain;
    ResidentResourcesFnV1 release;
};
// An 8-byte header and four pointers; the factory compares the size stated in the table with this
// number.
static_assert(sizeof(RawResidentAudioTableV1) == 40);
static_assert(offsetof(RawResidentAudioTableV1, allocation_bytes) == 8);
static_assert(offsetof(RawResidentAudioTableV1, create) == 16);
static_assert(offsetof(RawResidentAudioTableV1, retain) == 24);
static_assert(offsetof(RawResidentAudioTableV1, release) == 32);

// ---------------------------------------------------------------------------------------------
// Residency bootstrap record: version 1, 120 bytes, built once by the host at start-up. The
// product clears a device field when it takes that device; the host releases what is left.

struct RawResidencyBootstrapV1 {
    RawHeaderV1 header;
    // The bootstrap points to the tables instead of embedding them. NativeResidencyHost stores the
    // preparation tables by value, so its later calls do not go through these pointers.
    const RawModelPreparationTableV1* model_preparation;
    const RawModelPromotionTableV1* model_promotion;
    // Clearing this field marks the change of owner, so exactly one side releases the device. That
    // is why admit takes the record by non-const reference.
    void* model_promotion_device;
    // The four 32-bit limits fill 16 bytes, from 32 to 48, so the 64-bit limits after them start
    // aligned without padding.
    std::uint32_t max_workers;
    std::uint32_t max_request_slots;
    std::uint32_t max_retain_slots;
    std::uint32_t max_promotion_steps_per_frame;
    std::uint64_t max_memory_bytes;
    std::uint64_t max_device_bytes;
    // Work per frame is limited in three separate units: steps, bytes and time. Raising one leaves
    // the other two in force.
    std::uint64_t max_promotion_bytes_per_frame;
    // Two milliseconds are written as 2,000,000.
    std::uint64_t max_promotion_time_per_frame;  // nanoseconds
    std::uint64_t upload_staging_bytes;
    std::uint64_t upload_chunk_bytes;
    // Audio is optional but ordered: an audio promotion is refused with code 4 when no audio
    // preparation table has been installed, so the promotion fields are of no use without this
    // one.
    const RawAudioPreparationTableV1* audio_preparation;  // or null
    const RawAudioPromotionTableV1* audio_promotion;      // or null
    // Separate from the model device and cleared on its own, so after a refusal one device may be
    // taken while the other still belongs to the host.
    void* audio_promotion_device;                         // or null
};
// Header 8, three pointers 24, four 32-bit limits 16, six 64-bit limits 48 and three pointers 24
// add up to 120 with no padding.
static_assert(sizeof(RawResidencyBootstrapV1) == 120);
static_assert(alignof(RawResidencyBootstrapV1) == 8);
static_assert(offsetof(RawResidencyBootstrapV1, model_preparation) == 8);
static_assert(offsetof(RawResidencyBootstrapV1, model_promotion) == 16);
static_assert(offsetof(RawResidencyBootstrapV1, model_promotion_device) == 24);
static_assert(offsetof(RawResidencyBootstrapV1, max_workers) == 32);
static_assert(offsetof(RawResidencyBootstrapV1, max_request_slots) == 36);
static_assert(offsetof(RawResidencyBootstrapV1, max_retain_slots) == 40);
static_assert(offsetof(RawResidencyBootstrapV1, max_promotion_steps_per_frame) == 44);
static_assert(offsetof(RawResidencyBootstrapV1, max_memory_bytes) == 48);
static_assert(offsetof(RawResidencyBootstrapV1, max_device_bytes) == 56);
static_assert(offsetof(RawResidencyBootstrapV1, max_promotion_bytes_per_frame) == 64);
static_assert(offsetof(RawResidencyBootstrapV1, max_promotion_time_per_frame) == 72);
static_assert(offsetof(RawResidencyBootstrapV1, upload_staging_bytes) == 80);
static_assert(offsetof(RawResidencyBootstrapV1, upload_chunk_bytes) == 88);
static_assert(offsetof(RawResidencyBootstrapV1, audio_preparation) == 96);
static_assert(offsetof(RawResidencyBootstrapV1, audio_promotion) == 104);
// The last pointer starts at 112 and ends at 120, the full size, so no unnamed bytes follow it.
static_assert(offsetof(RawResidencyBootstrapV1, audio_promotion_device) == 112);

}  // namespace drav_entry_abi
