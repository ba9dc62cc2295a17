#pragma once
// The systems archive's rendering helpers: the material recipes of archive meshes, the deck
// stage and the relay shield meshes, the subject's product identity, the cannon's render
// resource and the centre of a ship's anchors of one kind.

#include "drav_game_product/frontend/archive.h"
#include "drav_presentation/push_outcome.h"
#include "drav_presentation/scene.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace arena_data {
struct ArenaInfrastructureProduct;
}
namespace drav_presentation {
class PresentationDraft;
}
namespace drav_ship_data {
class PreparedShip;
}

namespace drav_game_product::frontend {
struct SystemsArchive;
}

namespace drav_game_product::frontend::rendering {

inline constexpr std::uint64_t kArchiveStageId = 0x7100FFFFFFFFFFFFull;
inline constexpr std::uint64_t kArchiveShieldId = 0x7100FFFFFFFFFFFEull;
inline constexpr std::uint64_t kArchiveSubjectId = 0x7100000000000001ull;

// Material channels and the level-of-detail class of an archive mesh (level-of-detail byte 2).
struct ArchiveMaterial {
    drav_presentation::MeshMaterialChannels channels;
    std::uint32_t render_class = 0;
};

struct CannonResource {
    std::string path;
    std::string sha256;
};

// Fails only for an entry index of 2^32 or more.
std::expected<ArchiveMaterial, std::monostate> archive_material(std::string_view subject_id,
                                                                std::size_t subject_index,
                                                                std::uint64_t entry_index,
                                                                std::string_view asset_path);
std::optional<drav_presentation::Vec3> anchor_center(const drav_ship_data::PreparedShip& ship,
                                                     std::string_view kind);
// The far plane that frames an arena of W × D cells of size S: the archive camera's, and the
// title overview's, which keeps at least 10000.
float arena_far_plane(std::uint32_t width, std::uint32_t depth, std::uint32_t cell_size) noexcept;
// The live camera on the archive screen. The current focus gives the aim point (its anchor on the
// local ship, the origin without a ship or without the anchor, plus its offset), the distance
// factor and the orbit offsets; the panel pushes the aim point sideways unless the capture is
// clean. `far_clip` comes from the current arena.
drav_presentation::Camera archive_camera(const SystemsArchive& archive,
                                         const drav_ship_data::PreparedShip* ship, float far_clip);
std::optional<CannonResource> cannon_resource(const drav_ship_data::PreparedShip& ship);
std::string product_identity(const archive::ArchiveSubject& subject,
                             std::span<const arena_data::ArenaInfrastructureProduct> models,
                             const drav_ship_data::PreparedShip* ship);
drav_presentation::PushOutcome publish_archive_stage(drav_presentation::PresentationDraft& draft);
// Mode 2 draws nothing; a model without a fitted sphere is invalid.
drav_presentation::PushOutcome publish_archive_relay_shield(
    drav_presentation::PresentationDraft& draft,
    const arena_data::ArenaInfrastructureProduct& model, std::uint8_t shield_mode,
    float clock_seconds);

}  // namespace drav_game_product::frontend::rendering
