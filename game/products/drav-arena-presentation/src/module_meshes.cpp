/*
 * Turns an arena module's table entry into what is needed to draw it: the locators of its reduced
 * models, its material and its transform. The functions are independent of each other and keep no
 * state, except that module_material stores the number chosen by module_profile in the terrain
 * part of the material. Table values in thousandths are scaled to floats here, and an absent
 * optional value gets a fixed default rather than the low end of its range.
 */
#include "drav_game_product/arena_presentation/module_meshes.h"

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_game_presentation/pinned_float.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>

namespace drav_game_product::arena_presentation::module_meshes {
namespace {

using drav_core::numeric::i32_to_f32;
using drav_core::numeric::u32_to_f32;

// Negative, so a module's quarter turns run in the opposite sense to the positive angle.
DRAV_PINNED_F32(kQuarterTurn, -1.5707964f, 0xbfc90fdbu);
DRAV_PINNED_F32(kReliefBase, 0.2f, 0x3e4ccccdu);
DRAV_PINNED_F32(kReliefSpan, 1.3f, 0x3fa66666u);
DRAV_PINNED_F32(kReliefDefault, 0.55f, 0x3f0ccccdu);
DRAV_PINNED_F32(kMaterialSecond, 1.65f, 0x3fd33333u);
DRAV_PINNED_F32(kMaterialThird, 0.32f, 0x3ea3d70au);
DRAV_PINNED_F32(kPanelBase, 0.25f, 0x3e800000u);
DRAV_PINNED_F32(kPanelSpan, 3.75f, 0x40700000u);
DRAV_PINNED_F32(kRockBase, 0.35f, 0x3eb33333u);
DRAV_PINNED_F32(kRockSpan, 3.65f, 0x4069999au);
DRAV_PINNED_F32(kHighlightRed, 0.08f, 0x3da3d70au);
DRAV_PINNED_F32(kHighlightGreen, 0.72f, 0x3f3851ecu);
DRAV_PINNED_F32(kHighlightBlue, 0.96f, 0x3f75c28fu);

float permille(std::int32_t v) noexcept {
    return i32_to_f32(v) / 1000.0f;
}

bool ends_with(std::string_view text, std::string_view suffix) noexcept {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Folds only the letters of the first argument, so the second must already be in lower case, as
// "glb" and "ridge" are. Only ASCII letters are folded, which keeps the result independent of the
// locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

}  // namespace

// Separates two outcomes: an empty optional says that the module has no reduced levels, which is
// no error, while kInvalidLevelPath says that it should have them but the name cannot be formed.
// Only barrier and hab-block models ending in .glb qualify, and a path that is itself a level is
// left out so that no "-lod1-lod1" name arises.
std::expected<std::optional<ModuleLods>, std::uint16_t> module_lods(std::string_view path) {
    if (!path.starts_with("models/modules/barrier-") &&
        !path.starts_with("models/modules/hab-block-")) {
        return std::optional<ModuleLods>{};
    }
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return std::optional<ModuleLods>{};
    if (!equals_ignoring_case(path.substr(dot + 1), "glb")) return std::optional<ModuleLods>{};
    const std::string_view stem = path.substr(0, dot);
    if (ends_with(stem, "-lod1") || ends_with(stem, "-lod2")) return std::optional<ModuleLods>{};
    // Built on the stack: a frame asks for every module's levels.
    constexpr std::string_view kSuffix = "-lod1.glb";
    std::array<char, drav_presentation::AssetLocator::kCapacity + 1> level{};
    // Must come before the copies, since it is what keeps them inside the array. For a stem of 40
    // characters the level path takes 49, the suffix being 9 long.
    if (stem.size() + kSuffix.size() > level.size()) return std::unexpected(kInvalidLevelPath);
    std::copy(stem.begin(), stem.end(), level.begin());
    std::copy(kSuffix.begin(), kSuffix.end(),
              level.begin() + static_cast<std::ptrdiff_t>(stem.size()));
    auto locator = drav_presentation::AssetLocator::try_new(
        std::string_view(level.data(), stem.size() + kSuffix.size()));
    if (!locator) return std::unexpected(kInvalidLevelPath);
    // Both levels name the same "-lod1" model; no "-lod2" path is built here.
    return std::optional<ModuleLods>{ModuleLods{*locator, *locator}};
}

// The order of the tests decides: the two compiled material sets win over everything, then the one
// exposed rock deck, then "ridge" anywhere in the model path in any letter case, and only then the
// layer. A Boundary module whose model contains "Ridge" therefore gives 2, not 3.
std::uint32_t module_profile(const arena_data::ArenaModule& module) {
    if (module.material_set == "compiled-industrial-v2") return 7;
    if (module.material_set == "compiled-industrial-v1") return 1;
    if (module.layer == arena_data::ArenaModuleLayer::Platform &&
        module.model == "models/modules/platform-4x4-exposed-rock-deck.glb") {
        return 6;
    }
    const std::string_view model = module.model;
    constexpr std::string_view kRidge = "ridge";
    // The sum is compared instead of subtracting the lengths, because the sizes are unsigned and a
    // path shorter than "ridge" would wrap round.
    for (std::size_t at = 0; at + kRidge.size() <= model.size(); ++at) {
        if (equals_ignoring_case(model.substr(at, kRidge.size()), kRidge)) return 2;
    }
    switch (module.layer) {
        case arena_data::ArenaModuleLayer::Platform:
            return 0;
        case arena_data::ArenaModuleLayer::Structures:
        case arena_data::ArenaModuleLayer::Cover:
            return 1;
        case arena_data::ArenaModuleLayer::Boundary:
            return 3;
        case arena_data::ArenaModuleLayer::Decoration:
            return 5;
    }
    return 0;
}

ModuleMaterial module_material(const arena_data::ArenaModule& module, bool highlighted) {
    ModuleMaterial out;
    auto& m = out.material;
    m.surface_treatment = drav_presentation::SurfaceTreatment{
        {u32_to_f32(module.surface_seed), permille(module.damage_permille),
         permille(module.grime_permille), permille(module.scorch_permille),
         permille(module.emissive_wear_permille)},
        u32_to_f32(module.decal_quarter_turns),
        module.material_set == "industrial-dark" ? 1.0f : 0.0f};
    // A given value is mapped linearly from 0..1000 to 0.2..1.5, so 500 gives 0.2 + 1.3 * 0.5 =
    // 0.85. An absent one gives 0.55, which differs from a given 0.
    const float relief =
        module.relief_permille
            ? kReliefBase + kReliefSpan * i32_to_f32(*module.relief_permille) / 1000.0f
            : kReliefDefault;
    const float panels =
        module.panel_density_permille
            ? kPanelBase + kPanelSpan * i32_to_f32(*module.panel_density_permille) / 1000.0f
            : 1.0f;
    m.procedural_material =
        drav_presentation::ProceduralMaterial{{relief, kMaterialSecond, kMaterialThird, panels}};
    const float blend =
        module.metal_rock_blend_permille ? permille(*module.metal_rock_blend_permille) : 0.0f;
    const float frequency =
        module.rock_frequency_permille
            ? kRockBase + kRockSpan * i32_to_f32(*module.rock_frequency_permille) / 1000.0f
            : 1.0f;
    // An absent strata value counts as 350 thousandths, so 0.35.
    const float strata = permille(module.strata_permille.value_or(350));
    m.procedural_terrain = drav_presentation::ProceduralTerrain{blend, frequency, strata,
                                                                u32_to_f32(module_profile(module))};
    if (highlighted) {
        m.debug_color =
            drav_presentation::DebugColor{kHighlightRed, kHighlightGreen, kHighlightBlue, 1.0f};
    }
    out.dither = {};
    out.render_class = 2;
    return out;
}

// The result is placed at the footprint's centre, while world_x and world_z name its low corner.
// An odd number of quarter turns swaps width and depth before halving: a footprint of 2 by 4 cells
// with tiles of 10, turned once, is 40 wide and 20 deep, so its centre lies at +20 and +10.
// Reflection is a negative x scale, which leaves the centre where it is.
ModuleTransform module_transform(const arena_data::ArenaModule& module,
                                 std::uint32_t tile_size) noexcept {
    const std::uint32_t q = module.rotation_quarter_turns % 4;
    const float yaw = u32_to_f32(q) * kQuarterTurn;
    const float half = yaw / 2.0f;
    const float t = u32_to_f32(tile_size);
    const bool odd = (module.rotation_quarter_turns % 2) != 0;
    const float w = u32_to_f32(odd ? module.footprint_height_cells : module.footprint_width_cells);
    const float d = u32_to_f32(odd ? module.footprint_width_cells : module.footprint_height_cells);
    return {{std::cos(half), 0.0f, std::sin(half), 0.0f},
            {i32_to_f32(module.world_x) + w * t / 2.0f, i32_to_f32(module.world_y),
             i32_to_f32(module.world_z) + d * t / 2.0f},
            {module.reflected ? -1.0f : 1.0f, 1.0f, 1.0f}};
}

}  // namespace drav_game_product::arena_presentation::module_meshes

// Every float literal of this file, pinned to its bit pattern.
static_assert(drav_core::bit_cast<std::uint32_t>(0.08f) == 0x3da3d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.2f) == 0x3e4ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.25f) == 0x3e800000u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.32f) == 0x3ea3d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.35f) == 0x3eb33333u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.55f) == 0x3f0ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.72f) == 0x3f3851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.96f) == 0x3f75c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(1.3f) == 0x3fa66666u);
static_assert(drav_core::bit_cast<std::uint32_t>(1.5707964f) == 0x3fc90fdbu);
static_assert(drav_core::bit_cast<std::uint32_t>(1.65f) == 0x3fd33333u);
static_assert(drav_core::bit_cast<std::uint32_t>(3.65f) == 0x4069999au);
static_assert(drav_core::bit_cast<std::uint32_t>(3.75f) == 0x40700000u);
static_assert(drav_core::bit_cast<std::uint32_t>(1000.0f) == 0x447a0000u);
