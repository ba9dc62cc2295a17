#pragma once
// A window's frames handed to the X server through shared-memory images (MIT-SHM). Mesa's
// software present on an X server without DRI3 (Xvfb, Xvnc, a desktop without a GPU driver) sends
// every frame through the X connection's socket with the device's only queue held meanwhile: about
// 4 ms a frame at 1280 x 720, which a software rasterizer then waits out. With a shared segment
// the server copies the frame itself and the next frame draws meanwhile. Two segments alternate;
// one is filled while the server may still read the other.

#include <cstdint>

struct GLFWwindow;

namespace drav_native {

struct X11ShmPresent;

// Why a window cannot present through shared memory, or null when it can: not an X11 window, no
// MIT-SHM, an X server with DRI3 (Mesa's own present then shares memory), a visual other than
// 24-bit TrueColor in 32-bit pixels with red in the high byte.
const char* x11_shm_present_refusal(GLFWwindow* window);

// Two segments of `height` rows of `width` pixels; null with the reason on failure (a server that
// cannot attach the segment, a remote one among them).
X11ShmPresent* x11_shm_present_create(GLFWwindow* window, std::uint32_t width, std::uint32_t height,
                                      const char** reason);
void x11_shm_present_destroy(X11ShmPresent* present);

// The segment the next frame is copied into, once the server is done with it: four bytes a pixel
// (blue, green, red, unused), `row_bytes` a row. Null when the connection failed.
std::uint8_t* x11_shm_present_next(X11ShmPresent* present, std::uint32_t* row_bytes);
// Hands the segment given by the last x11_shm_present_next to the server.
bool x11_shm_present_put(X11ShmPresent* present);

}  // namespace drav_native
