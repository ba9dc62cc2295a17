#pragma once
// The systems archive catalogue: the twenty subjects the archive browser shows, in their stored
// order (a subject's position is its subject index), each with its focuses, its states (with the
// focus a state opens on), its category and the number of model parts it shows. Static data; the
// archive browser, the launch scenarios and the archive's opening line all read this one table.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace drav_game_product::frontend::archive {

enum class ArchiveCategory : std::uint8_t { Fleet = 0, Infrastructure = 1, Structures = 2 };

std::string_view category_name(ArchiveCategory category) noexcept;

struct ArchiveState {
    std::string_view name;
    std::string_view default_focus;  // empty: none
};

struct ArchiveSubject {
    std::string_view id;
    std::span<const std::string_view> focuses;
    std::span<const ArchiveState> states;
    ArchiveCategory category;
    std::uint8_t parts;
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

// Index of the named focus, or none.
std::optional<std::size_t> focus_index(const ArchiveSubject& subject,
                                       std::string_view name) noexcept;

}  // namespace drav_game_product::frontend::archive
