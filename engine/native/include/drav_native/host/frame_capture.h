#pragma once
// The frame capture: copies presented swapchain images back for the playtest harness's BMP
// export (TESSERAN_FRAME_EXPORT) and for the player's screenshots, makes the 160 x 90 thumbnail
// and hands the pixels to the publication queue. One capture belongs to one swapchain generation.
// Main thread only.

#include "drav_native/host/frame_publication.h"
#include "drav_native/host/host_subsystems.h"

#include <cstdint>

namespace drav_native {

inline constexpr std::uint32_t kThumbnailWidth = 160;
inline constexpr std::uint32_t kThumbnailHeight = 90;
inline constexpr std::uint64_t kThumbnailBytes = 57600;

TesseranCapture* tesseranCaptureCreate(HostSubsystems* subsystems, RendererDeviceServices* services,
                                       const RendererSwapchainGeneration* generation);
void tesseranCaptureDestroy(TesseranCapture* capture);
bool tesseranCaptureMatchesGeneration(const TesseranCapture* capture, std::uint32_t generation);
bool tesseranCaptureShouldCapture(const TesseranCapture* capture, double now);
bool tesseranCaptureRequestScreenshot(TesseranCapture* capture, const char* path);
// The copy's command buffer, to submit after the frame's passes; null when nothing was recorded.
GpuCommandBuffer tesseranCaptureRecord(TesseranCapture* capture,
                                       const RendererSwapchainGeneration* generation,
                                       std::uint32_t image_index);
// After the frame's completion fence: hands the copied pixels to publication.
void tesseranCaptureWriteLatest(TesseranCapture* capture);
bool tesseranCaptureCopyLatestScreenshotThumbnail(TesseranCapture* capture,
                                                  std::uint8_t* destination,
                                                  std::uint64_t destination_size,
                                                  std::uint64_t* serial_out);
bool initializeCaptureResources(TesseranCapture* capture);
bool tesseran_capture_harness_export_enabled(const TesseranCapture* capture);
// Seconds between harness exports (1 / TESSERAN_CAPTURE_FPS); 0 without harness export.
double tesseran_capture_harness_interval(const TesseranCapture* capture);
FramePublicationQueue* const* tesseran_capture_publication_queue(const TesseranCapture* capture);

// TESSERAN_CAPTURE_FPS: unset, empty, no leading number or not above 0 gives 10; above 60 gives 60.
double capture_rate_from_text(const char* text);
// Nearest-neighbour fit into 160 x 90 between bars of (7, 19, 31), written as RGBA.
bool hostScreenshotThumbnailDownsample(const std::uint8_t* pixels, std::uint64_t byte_count,
                                       std::uint32_t width, std::uint32_t height, bool blue_first,
                                       std::uint8_t* destination, std::uint64_t destination_size);

}  // namespace drav_native
