/*
 * Names a navigation key by indexing a table, whose order must follow the enumerators' values.
 */
#include "drav_ui/input.h"

namespace drav_ui {

std::string debug_string(UiNavigationKey key) {
    static constexpr const char* kNames[] = {"Next", "Previous", "Up",       "Down",
                                             "Left", "Right",    "Activate", "Cancel"};
    return kNames[static_cast<std::size_t>(key)];
}

}  // namespace drav_ui
