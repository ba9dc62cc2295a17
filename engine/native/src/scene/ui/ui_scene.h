#pragma once
// The UI's scene half over the renderer's device side: the compositor made over the device side's
// uploader, and the frame's sync that composes the bridge's UI commands into the atlas and the
// vertices and hands the resulting draw list to the recordings. Main thread only.

namespace drav_native {

struct ApplicationFrameHead;
struct UiRenderer;
struct UiRendererGpu;

// None without a device side, or when the compositor cannot be made (see create_ui_compositor).
UiRenderer* create_ui_scene_compositor(UiRendererGpu* gpu);
// The compositor's sync; the device side then draws whatever the compositor holds, so a refused
// frame draws what the compositor kept. False without a device side or for a refused frame.
bool sync_ui_scene(UiRenderer* compositor, UiRendererGpu* gpu, const ApplicationFrameHead* bridge);

}  // namespace drav_native
