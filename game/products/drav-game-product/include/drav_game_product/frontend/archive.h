#pragma once
// The systems archive catalogue: the twenty subjects the archive browser shows, in their stored
// order (a subject's position is its subject index), each with its copy texts, how it is drawn
// (kind, module entries, stage), its focus points, its product states, its size and default
// view. One constant table, read by position and by identifier; the archive browser, its
// drawing, the live camera, the launch scenarios and the archive's opening line all read it.

#include "drav_presentation/scene.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace drav_game_product::frontend::archive {

enum class ArchiveCategory : std::uint8_t { Fleet = 0, Infrastructure = 1, Structures = 2 };

// How a subject is drawn.
enum class ArchiveKind : std::uint8_t {
    ModuleProduct = 0,  // its module entries
    Ship = 1,           // the prepared ship
    Cannon = 2,         // the ship's cannon alone
    Launcher = 3,       // the prepared ship, framed on its launcher
    Structure = 4,      // the arena's strategic structure model of the subject's variant
};

// Where the camera's aim point starts before the focus offset is added.
enum class FocusAnchor : std::uint32_t {
    Fixed = 0,           // the subject's origin
    CannonNode = 1,      // the cannon-pitch node frame at pitch 0
    MainEngines = 2,     // the centre of the "main-engine" anchors
    RocketCells = 3,     // the centre of the "rocket-cell" anchors
    LauncherSocket = 4,  // the "hardpoint-secondary-launcher" socket's frame origin
};

std::string_view category_name(ArchiveCategory category) noexcept;

struct ArchiveFocus {
    std::uint32_t anchor = 0;  // a FocusAnchor
    drav_presentation::Vec3 offset{};
    std::string_view id{};
    std::string_view title{};
    std::string_view text{};
    float yaw_offset = 0.0f;
    float pitch_offset = 0.0f;
    float distance_factor = 1.0f;
};

struct ArchiveState {
    std::string_view name{};           // the state's identifier
    std::string_view default_focus{};  // the focus point it shows; empty: none
    float progress = 1000.0f;          // the value the state's animation moves to, 0 to 1000
    std::uint32_t shield_mode = 0;     // 0 shielded, 1 depleted, 2 no shield
    std::string_view title{};
    std::string_view text{};
};

struct ArchiveModuleEntry {
    std::string_view asset_path{};
    drav_presentation::Vec3 position{};
    drav_presentation::Vec3 scale{};  // a negative x mirrors the mesh
};

struct ArchiveSubject {
    std::string_view id{};
    std::span<const ArchiveFocus> focuses{};
    std::span<const ArchiveState> states{};
    ArchiveCategory category = ArchiveCategory::Fleet;
    std::uint8_t parts = 0;       // meshes drawn from modules
    float default_yaw = -0.64f;   // radians, the orbit after a view reset
    float default_pitch = 0.24f;  // radians
    std::string_view name{};
    std::string_view class_line{};
    std::string_view role{};
    std::string_view engineering{};
    std::span<const ArchiveModuleEntry> module_entries{};
    ArchiveKind kind = ArchiveKind::ModuleProduct;
    std::uint8_t structure_variant = 0;  // kind Structure: 0 relay, 1 power core
    std::string_view product_key{};      // empty: none
    float extent = 1.0f;                 // world units
    bool stage = false;                  // the deck plate is drawn under the subject
    std::string_view support_badge{};    // empty: none
    std::span<const std::string_view> support_lines{};
};

inline constexpr std::size_t kSubjectCount = 20;

std::span<const ArchiveSubject, kSubjectCount> subjects() noexcept;

// The subject with this id, or none.
const ArchiveSubject* find_subject(std::string_view id) noexcept;

// The subject's position in the catalogue (0 to 19). The subject must come from `subjects()`.
std::size_t subject_index(const ArchiveSubject& subject) noexcept;

// 1-based position of the subject among the subjects of its category, and the category's size.
struct CategoryPosition {
    std::size_t position;
    std::size_t size;
};
CategoryPosition category_position(const ArchiveSubject& subject) noexcept;

// Index of the first focus point with this identifier, or none.
std::optional<std::size_t> focus_index(const ArchiveSubject& subject,
                                       std::string_view name) noexcept;

}  // namespace drav_game_product::frontend::archive
