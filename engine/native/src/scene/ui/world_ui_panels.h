#pragma once
// World UI panels: the rules the presentation pull applies to the product's world-UI record and to
// the host frame it builds, and the transform from panel pixels to the world. Pure functions, no
// renderer state.

#include <cstdint>

namespace drav_entry_abi {
struct RawWorldUiPanelV1;
struct RawWorldUiPullV1;
}  // namespace drav_entry_abi

namespace drav_native {

struct HostWorldUiFrame;

inline constexpr std::uint32_t kMaxWorldUiPanels = 4;
inline constexpr std::uint32_t kMaxWorldUiCommands = 192;
inline constexpr std::uint32_t kMaxWorldUiTexts = 32;

bool worldUiPanelValid(const drav_entry_abi::RawWorldUiPanelV1* panel);
bool worldUiFrameValid(const drav_entry_abi::RawWorldUiPullV1* record, std::uint64_t generation,
                       bool camera_present);
// The host world-UI frame the pull builds: true for none; its head, commands and panels must
// hold together, and each command passes the UI renderer's command rules.
bool worldUiBatchValid(const HostWorldUiFrame* frame);
// Column-major 4 x 4: panel pixel (px, py, 0, 1) to the world; false for an invalid panel.
bool worldUiPanelModel(const drav_entry_abi::RawWorldUiPanelV1* panel, float* matrix);

}  // namespace drav_native
