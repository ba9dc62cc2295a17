#pragma once
// The host camera: eye, direction (yaw and pitch, or towards a look-at target), up vector and
// projection parameters, turned into the column-major view and projection matrices the passes,
// the lighting and the emitters read. Setters change only the inputs; applyCameraChanges
// recomputes the matrices. Depth runs −1..1 and [1][1] is −g, as the matrices crossing the binary
// interface expect; the vertex shaders remap z to Vulkan's 0..w. Main thread only.

#include "renderer/camera_view.h"

#include <cstdint>

namespace drav_native {

struct renderer_context;

struct CameraDescription {
    float eye[3];
    float field_of_view;
    float aspect_ratio;
    float near_plane;
    float far_plane;
};

// Null when the record cannot be allocated.
HostCamera* createDefaultCamera();
HostCamera* createCamera(const CameraDescription& description);
void destroyCamera(HostCamera* camera);

void positionCamera(HostCamera* camera, float x, float y, float z);
void setCameraLookAt(HostCamera* camera, float x, float y, float z);
void setLookAtTarget(HostCamera* camera, const float target[3]);
void disableLookAtTarget(HostCamera* camera);
void setCameraYawPitch(HostCamera* camera, float yaw, float pitch);
void setCameraFieldOfView(HostCamera* camera, float degrees);
void setCameraAspectRatio(HostCamera* camera, float ratio);
void setCameraClipPlanes(HostCamera* camera, float near_plane, float far_plane);
void setCameraProjectionOffset(HostCamera* camera, float x, float y);
void applyCameraChanges(HostCamera* camera);

void moveCameraForward(HostCamera* camera, float distance);
void moveCameraBackward(HostCamera* camera, float distance);
void moveCameraLeft(HostCamera* camera, float distance);
void moveCameraRight(HostCamera* camera, float distance);
void pitchCamera(HostCamera* camera, float degrees);
void yawCamera(HostCamera* camera, float degrees);

float getCameraPositionX(const HostCamera* camera);
float getCameraPositionY(const HostCamera* camera);
float getCameraPositionZ(const HostCamera* camera);
float getCameraYaw(const HostCamera* camera);
float getCameraPitch(const HostCamera* camera);
float getCameraFieldOfView(const HostCamera* camera);

// Screen position of a world point at the context's swapchain size (1920 × 1080 without one);
// (−1, −1) behind the eye.
void worldToScreenPoint(const renderer_context* context, float x, float y, float z, float* screen_x,
                        float* screen_y);

}  // namespace drav_native
