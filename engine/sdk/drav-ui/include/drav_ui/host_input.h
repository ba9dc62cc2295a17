#pragma once
// Reading the editor keys from the host's keyboard snapshot.

#include "drav_ui/editor_input.h"

namespace drav_host_api {
class PhysicalInputSnapshot;
}

namespace drav_ui::host_input {

// True while any of the key's host codes is held.
bool host_editor_key_pressed(UiEditorKey key,
                             const drav_host_api::PhysicalInputSnapshot& snapshot) noexcept;

}  // namespace drav_ui::host_input
