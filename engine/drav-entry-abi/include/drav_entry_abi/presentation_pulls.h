#pragma once
// The presentation pulls: each copies one part of the front presentation frame into records the
// host owns, translated into the fixed layouts of presentation_records_v1.h. The pull protocol is
// shared: the exact header, then the arrays against their capacities, then the application (a
// null frame here), each refused with 1; an array too small for its list answers 6 with every
// needed count and nothing copied; "kept" words are never written. Nothing here allocates.

#include "drav_entry_abi/presentation_records_v1.h"
#include "drav_presentation/store.h"

#include <cstdint>

namespace drav_entry_abi::presentation_pulls {

using drav_presentation::PresentationFrame;

// `front` is null when the entry was handed no application: status 1 after the record checks.
std::uint32_t frame(const PresentationFrame* front, RawFramePullV1* record) noexcept;
std::uint32_t camera_clip(const PresentationFrame* front, RawCameraClipPullV1* record) noexcept;
std::uint32_t camera_projection(const PresentationFrame* front,
                                RawCameraProjectionPullV1* record) noexcept;
std::uint32_t camera_up(const PresentationFrame* front, RawCameraUpPullV1* record) noexcept;
std::uint32_t world_ui(const PresentationFrame* front, RawWorldUiPullV1* record) noexcept;
std::uint32_t shadow_focus(const PresentationFrame* front, RawShadowFocusPullV1* record) noexcept;

std::uint32_t lights(const PresentationFrame* front, RawArrayPullV1* record) noexcept;
std::uint32_t materials(const PresentationFrame* front, RawArrayPullV1* record) noexcept;
std::uint32_t resources(const PresentationFrame* front, RawArrayPullV1* record) noexcept;
std::uint32_t particles(const PresentationFrame* front, RawArrayPullV1* record) noexcept;
std::uint32_t terrain(const PresentationFrame* front, RawArrayPullV1* record) noexcept;
std::uint32_t mesh_residency(const PresentationFrame* front, RawArrayPullV1* record) noexcept;
std::uint32_t mesh_lod_dither(const PresentationFrame* front, RawArrayPullV1* record) noexcept;
std::uint32_t mesh_morph(const PresentationFrame* front, RawArrayPullV1* record) noexcept;

// One record each, written whole. False when a text does not fit its field, which the store never
// lets happen; the pulls answer 5 then.
bool encode_mesh(const drav_presentation::MeshInstance& mesh, RawMeshRecordV1& out) noexcept;
void encode_ui_command(const drav_presentation::UiPaintCommand& command,
                       RawUiCommandV1& out) noexcept;
bool encode_ui_text(const drav_presentation::UiTextContent& text, RawUiTextV1& out) noexcept;
bool encode_ui_image(const drav_presentation::UiImageContent& image, RawUiImageV1& out) noexcept;
void encode_panel(const drav_presentation::WorldUiPanel& panel, RawWorldUiPanelV1& out) noexcept;
void encode_light(const drav_presentation::SceneLight& light, RawLightV1& out) noexcept;
void encode_material(const drav_presentation::MeshInstance& mesh, RawMaterialV1& out) noexcept;
bool encode_resource(const drav_presentation::MeshInstance& mesh, RawResourceV1& out) noexcept;
bool encode_particle(const drav_presentation::ParticleEmitter& emitter,
                     RawParticleEmitterV1& out) noexcept;
bool encode_terrain(const drav_presentation::BakedTerrainInstance& instance,
                    RawTerrainV1& out) noexcept;
void encode_mesh_residency(const drav_presentation::MeshInstance& mesh,
                           RawMeshResidencyV2& out) noexcept;
void encode_lod_dither(const drav_presentation::MeshInstance& mesh,
                       RawMeshLodDitherV1& out) noexcept;
void encode_morph(const drav_presentation::MeshInstance& mesh, RawMeshMorphV1& out) noexcept;

// A count as the records carry it: 0xFFFFFFFF when it does not fit 32 bits.
constexpr std::uint32_t count32(std::uint64_t count) noexcept {
    return count > kCountOverflow ? kCountOverflow : static_cast<std::uint32_t>(count);
}

}  // namespace drav_entry_abi::presentation_pulls
