#pragma once
// The binding screens' paging and names: the 47 actions' display names, the six action groups
// shown five actions a page (11 pages in all), the keys a keyboard capture accepts, and the
// active controller among the connected ones.

#include "drav_host_api/input.h"
#include "drav_player_input/action.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_game_product::settings {

using drav_player_input::ActionGroup;
using drav_player_input::DravAction;

// "Move Forward", "Reverse", ... "Deployable Request", by action index.
std::string_view action_display_name(DravAction action) noexcept;

// "FLIGHT", "COMBAT", "TACTICAL", "LOBBY", "INTERFACE", "MEDIA".
std::string_view action_group_word(ActionGroup group) noexcept;
// The number of actions of a group, and its pages of five.
std::size_t action_group_size(ActionGroup group) noexcept;
std::size_t action_group_page_count(ActionGroup group) noexcept;

struct ActionPage {
    ActionGroup group = ActionGroup::Flight;
    std::uint8_t page = 0;
    friend constexpr bool operator==(ActionPage, ActionPage) = default;
};
inline constexpr std::size_t kActionPageCount = 11;
// FLIGHT 1 and 2, COMBAT 1 and 2, TACTICAL 1 and 2, LOBBY, INTERFACE 1 to 3, MEDIA.
const std::array<ActionPage, kActionPageCount>& action_pages() noexcept;

// The group word when the group has one page, else "{word} {page + 1}/{pages}".
std::string action_set_label(std::uint8_t page, ActionGroup group);

// At most five actions, held inline.
struct VisibleActions {
    std::array<DravAction, 5> actions{};
    std::size_t count = 0;

    std::size_t size() const noexcept { return count; }
    DravAction operator[](std::size_t i) const noexcept { return actions[i]; }
    const DravAction* begin() const noexcept { return actions.data(); }
    const DravAction* end() const noexcept { return actions.data() + count; }
};
// The group's actions in action order, skipping page × 5 and taking at most 5.
VisibleActions visible_actions(ActionGroup group, std::uint8_t page) noexcept;

// The host key codes a keyboard capture binds.
bool is_bindable_key(std::uint32_t code) noexcept;
inline constexpr std::uint32_t kLastKeyCode = 348;
inline constexpr std::uint16_t kEscapeKey = 256;

// The controller whose GUID text equals `selected`, else the first with a standard mapping,
// else the first connected; none without controllers.
const drav_host_api::ControllerInputSnapshot* active_controller(
    const drav_host_api::PhysicalInputSnapshot& input,
    const std::optional<std::string>& selected) noexcept;

}  // namespace drav_game_product::settings
