/*
 * Copies presented swapchain images back to the CPU and hands them to a publication queue, for
 * timed exports and for screenshots asked for by the player. A frame passes through three steps:
 * tesseranCaptureShouldCapture decides, tesseranCaptureRecord records the GPU copy, and
 * tesseranCaptureWriteLatest, called once that copy has finished executing, maps the result and
 * queues it. One command buffer, staging image and readback buffer serve each capture, so a copy
 * has to be written before the next is recorded. A capture is tied to one swapchain generation,
 * and its size and format never change. The GPU resources are made at creation when export is on,
 * otherwise at the first screenshot request.
 */
#include "drav_native/host/frame_capture.h"

#include "gpu/memory_ledger.h"
#include "gpu/transitions.h"
#include "launch/settings.h"
#include "renderer/frame_handles.h"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace drav_native {

namespace {

// These relative paths stand in when export is on and the matching setting is missing or empty.
constexpr const char* kDefaultCapturePath = "build/tesseran/latest-frame.bmp";
constexpr const char* kDefaultStatusPath = "build/tesseran/capture.txt";
// Frame exports a second: more than this counts as this.
constexpr double kMostCaptureRate = 60.0;
// Red, green, blue, the channel order of the finished thumbnail; it fills the bars around a frame
// of another shape.
constexpr std::uint8_t kBarColour[3] = {7, 19, 31};
// Copies a screenshot waits for while the publication queue is full of frames on their way: the
// worker writes one in a few milliseconds, so a full queue clears long before this.
constexpr std::uint32_t kScreenshotQueueRetries = 120;

// The whole buffer is cleared and at most its size less one is copied, so the result is always
// terminated; longer text is cut and null gives an empty path. `text` must not point into `out`,
// because the clearing comes first.
void copy_path(char (&out)[kPublicationPathBytes], const char* text) {
    std::memset(out, 0, sizeof out);
    if (text == nullptr) return;
    std::memcpy(out, text, ::strnlen(text, kPublicationPathBytes - 1));
}

// Every format other than these two is treated as red first.
bool blue_first(std::uint32_t format) {
    return format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
}

}  // namespace

// Zero-initialised on creation, which the code relies on: null handles, empty paths and cleared
// flags all mean "not yet". The subsystems and services are borrowed and must outlive the capture.
struct TesseranCapture {
    HostSubsystems* subsystems;
    RendererDeviceServices* services;
    std::uint32_t generation;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t format;
    // Whether the swapchain images can be a transfer source; without that, neither exports nor
    // screenshots are possible.
    bool copyable;
    std::uint64_t frame_bytes;
    bool harness_export;
    // Set only once the buffer, image, command buffer and queue all exist, so this one flag
    // vouches for the whole set.
    bool resources_ready;
    // True from a successful recording until tesseranCaptureWriteLatest has dealt with it; new
    // screenshot requests are refused meanwhile.
    bool copy_recorded;
    // Whether the recorded copy also counts as a timed export, settled at recording time.
    bool harness_frame_due;
    // A screenshot goes from requested to in flight when its copy is recorded, and its path moves
    // with it from requested_path to in_flight_path.
    bool screenshot_requested;
    bool screenshot_in_flight;
    std::uint32_t screenshot_retries;
    // Serves as the frame number given to the queue and its failure reports; the first successful
    // recording is number 1.
    std::uint32_t recorded_copies;
    double harness_interval;
    // Negative until the first timed export, which makes that export due at once.
    double last_harness_export;
    char capture_path[kPublicationPathBytes];
    char status_path[kPublicationPathBytes];
    char requested_path[kPublicationPathBytes];
    char in_flight_path[kPublicationPathBytes];
    std::uint8_t thumbnail[kThumbnailBytes];
    // Zero means that no thumbnail has been published; the count skips zero when it wraps.
    std::uint64_t thumbnail_serial;
    bool thumbnail_ready;
    BufferAllocation readback;
    VkImage staging_image;
    VkDeviceMemory staging_memory;
    // Tells the next recording which state the staging image was left in.
    bool staging_written;
    VkCommandBuffer command_buffer;
    FramePublicationQueue* queue;
};

// Null, empty or non-numeric text, zero, negative numbers and NaN all give 10; `!(rate > 0.0)` is
// written that way round because a comparison with NaN is false. Trailing text is ignored, so
// "24fps" gives 24, and "250" is held to 60.
double capture_rate_from_text(const char* text) {
    if (text == nullptr || text[0] == '\0') return 10.0;
    char* end = nullptr;
    const double rate = std::strtod(text, &end);
    if (end == text || !(rate > 0.0)) return 10.0;
    return rate > 60.0 ? 60.0 : rate;
}

// Scales by picking one source pixel for each target pixel, without averaging, and centres the
// result so that the frame keeps its proportions. The output is RGBA with full alpha, whatever the
// source's channel order or alpha. When the arguments are refused, the destination is left
// untouched.
bool hostScreenshotThumbnailDownsample(const std::uint8_t* pixels, std::uint64_t byte_count,
                                       std::uint32_t width, std::uint32_t height, bool source_blue,
                                       std::uint8_t* destination, std::uint64_t destination_size) {
    if (pixels == nullptr || destination == nullptr || width == 0 || height == 0 ||
        destination_size < kThumbnailBytes)
        return false;
    const std::uint64_t needed = static_cast<std::uint64_t>(width) * height;
    // Two large 32-bit sizes can give a product that no longer fits 64 bits once multiplied by
    // four, so the limit is tested before the multiplication.
    if (needed > UINT64_MAX / 4 || byte_count < needed * 4) return false;
    for (std::uint64_t i = 0; i < kThumbnailWidth * kThumbnailHeight; ++i) {
        destination[i * 4] = kBarColour[0];
        destination[i * 4 + 1] = kBarColour[1];
        destination[i * 4 + 2] = kBarColour[2];
        destination[i * 4 + 3] = 255;
    }
    // `k` is the height the frame would have at full thumbnail width. Taking a 160 × 90 thumbnail
    // purely as an illustration, a 2000 × 1000 frame gives 80, which fits and leaves 5 rows above
    // and below. A 1000 × 1000 frame gives 160, which is too tall, so the width becomes 90 with 35
    // columns on each side.
    const std::uint64_t k = static_cast<std::uint64_t>(height) * kThumbnailWidth / width;
    std::uint64_t target_width = kThumbnailWidth;
    std::uint64_t target_height = kThumbnailHeight;
    std::uint64_t x_offset = 0;
    std::uint64_t y_offset = 0;
    if (k > kThumbnailHeight) {
        target_width = static_cast<std::uint64_t>(width) * kThumbnailHeight / height;
        // A very narrow frame can round down to no columns at all; one is kept so that something
        // is drawn.
        if (target_width < 1) target_width = 1;
        x_offset = (kThumbnailWidth - target_width) / 2;
    } else {
        target_height = k < 1 ? 1 : k;
        y_offset = (kThumbnailHeight - target_height) / 2;
    }
    for (std::uint64_t r = 0; r < target_height; ++r) {
        // As `r` stays below target_height, the quotient stays below `height`: with 1000 source
        // rows and 90 target rows, the last row, 89, reads row 988.
        const std::uint64_t source_row = r * height / target_height;
        for (std::uint64_t c = 0; c < target_width; ++c) {
            const std::uint64_t source_column = c * width / target_width;
            const std::uint8_t* source = pixels + (source_row * width + source_column) * 4;
            std::uint8_t* out =
                destination + ((r + y_offset) * kThumbnailWidth + (c + x_offset)) * 4;
            out[0] = source_blue ? source[2] : source[0];
            out[1] = source[1];
            out[2] = source_blue ? source[0] : source[2];
            out[3] = 255;
        }
    }
    return true;
}

// Only bad arguments or a failed allocation of the record give null. With export off, the
// swapchain not copyable or the GPU resources refused, a capture still comes back, with
// harness_export false.
TesseranCapture* tesseranCaptureCreate(HostSubsystems* subsystems, RendererDeviceServices* services,
                                       const RendererSwapchainGeneration* generation) {
    if (subsystems == nullptr || services == nullptr ||
        !rendererSwapchainGenerationIsValid(generation))
        return nullptr;
    auto* capture = new (std::nothrow) TesseranCapture{};
    if (capture == nullptr) return nullptr;
    capture->subsystems = subsystems;
    capture->services = services;
    capture->generation = generation->number;
    capture->width = generation->width;
    capture->height = generation->height;
    capture->format = generation->image_format;
    capture->copyable = generation->transfer_source != 0;
    // The cast comes first so that the product is formed in 64 bits. Four bytes a pixel are
    // assumed: 1920 × 1080 needs 8,294,400.
    capture->frame_bytes = static_cast<std::uint64_t>(generation->width) * generation->height * 4;
    capture->last_harness_export = -1.0;
    const launch_settings& settings = host_settings();
    if (!settings.on(setting_id::frame_export)) return capture;
    const char* capture_path = settings.c_text(setting_id::capture_path);
    const char* status_path = settings.c_text(setting_id::capture_status_path);
    copy_path(capture->capture_path, capture_path != nullptr && capture_path[0] != '\0'
                                         ? capture_path
                                         : kDefaultCapturePath);
    copy_path(capture->status_path,
              status_path != nullptr && status_path[0] != '\0' ? status_path : kDefaultStatusPath);
    if (!capture->copyable) return capture;
    // Seconds between exports: a rate of 10 gives 0.1, and a rate of 100 is held to 60, about
    // 0.0167.
    capture->harness_interval =
        1.0 / std::min(settings.number(setting_id::capture_fps), kMostCaptureRate);
    capture->harness_export = true;
    // A failure here turns off the timed export only; a later screenshot request tries the
    // resources again with its own path.
    if (!initializeCaptureResources(capture)) capture->harness_export = false;
    return capture;
}

// Builds the set in order and, when a step fails, releases what the earlier steps made, so a
// failed call can be repeated. Once ready, further calls return true at once. capture_path must be
// filled beforehand because the queue is created with it.
bool initializeCaptureResources(TesseranCapture* capture) {
    if (capture == nullptr) return false;
    if (capture->resources_ready) return true;
    if (!capture->copyable || capture->capture_path[0] == '\0') return false;
    HostSubsystems& s = *capture->subsystems;
    // Host-visible memory lets the CPU map the buffer, and coherent memory spares it an explicit
    // invalidate before reading.
    if (!s.tryCreateNamedBufferMemory(
            capture->services, &capture->readback, capture->frame_bytes,
            VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            "frame-export-readback", kLifetimeApplication))
        return false;
    if (!s.createNamedImage(capture->services, capture->width, capture->height, capture->format,
                            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &capture->staging_image,
                            &capture->staging_memory, "frame-export-staging-image",
                            kLifetimeApplication)) {
        s.destroyBufferMemory(capture->services, &capture->readback);
        return false;
    }
    capture->command_buffer = s.allocate_command_buffer(capture->services);
    if (capture->command_buffer == VK_NULL_HANDLE ||
        !framePublicationInitialize(
            &capture->queue, capture->width, capture->height, !blue_first(capture->format),
            capture->capture_path,
            capture->status_path[0] != '\0' ? capture->status_path : nullptr)) {
        // Either the command buffer or the queue may have failed, so the command buffer is freed
        // only if it was obtained. The image and buffer certainly exist by this point.
        if (capture->command_buffer != VK_NULL_HANDLE)
            s.free_command_buffer(capture->services, capture->command_buffer);
        capture->command_buffer = VK_NULL_HANDLE;
        s.destroy_image(capture->services, capture->staging_image);
        s.releaseVulkanMemory(capture->services, &capture->staging_memory);
        capture->staging_image = VK_NULL_HANDLE;
        s.destroyBufferMemory(capture->services, &capture->readback);
        return false;
    }
    capture->staging_written = false;
    capture->resources_ready = true;
    return true;
}

// The recorded copy must have finished executing, since Vulkan forbids freeing a command buffer,
// image or buffer that pending work still uses. If resources_ready is false there is nothing but
// the record to free, as a failed initialisation has already released its own parts.
void tesseranCaptureDestroy(TesseranCapture* capture) {
    if (capture == nullptr) return;
    if (capture->resources_ready) {
        HostSubsystems& s = *capture->subsystems;
        framePublicationDestroy(&capture->queue);
        s.free_command_buffer(capture->services, capture->command_buffer);
        s.destroyBufferMemory(capture->services, &capture->readback);
        s.destroy_image(capture->services, capture->staging_image);
        s.releaseVulkanMemory(capture->services, &capture->staging_memory);
    }
    delete capture;
}

// Generation 0 never matches, so it can stand for "no swapchain".
bool tesseranCaptureMatchesGeneration(const TesseranCapture* capture, std::uint32_t generation) {
    return capture != nullptr && generation != 0 && capture->generation == generation;
}

bool tesseran_capture_harness_export_enabled(const TesseranCapture* capture) {
    return capture != nullptr && capture->harness_export;
}

double tesseran_capture_harness_interval(const TesseranCapture* capture) {
    return tesseran_capture_harness_export_enabled(capture) ? capture->harness_interval : 0.0;
}

// Gives the address of the capture's own queue field, valid until the capture is destroyed. The
// queue behind it starts as null, so a caller has to check both levels.
FramePublicationQueue* const* tesseran_capture_publication_queue(const TesseranCapture* capture) {
    return capture == nullptr ? nullptr : &capture->queue;
}

// A waiting screenshot ignores the interval. Otherwise time decides: with an interval of 0.1 and
// the last export at 5.0, a frame at 5.05 is passed over and one at 5.2 is taken.
bool tesseranCaptureShouldCapture(const TesseranCapture* capture, double now) {
    if (capture == nullptr || !capture->resources_ready) return false;
    if (capture->screenshot_requested) return true;
    if (!capture->harness_export) return false;
    return capture->last_harness_export < 0.0 ||
           now - capture->last_harness_export >= capture->harness_interval;
}

// Accepts one screenshot at a time, and none while a recorded copy is still unwritten. A path that
// wouldn't fit with its terminator is refused rather than cut, so an image can't land under a
// shortened name.
bool tesseranCaptureRequestScreenshot(TesseranCapture* capture, const char* path) {
    if (capture == nullptr || path == nullptr) return false;
    const std::size_t length = ::strnlen(path, kPublicationPathBytes);
    if (length == 0 || length >= kPublicationPathBytes || !capture->copyable ||
        capture->screenshot_requested || capture->screenshot_in_flight || capture->copy_recorded)
        return false;
    if (!capture->resources_ready) {
        // Without the harness export the queue is made now, for this path and with no status file.
        copy_path(capture->capture_path, path);
        capture->status_path[0] = '\0';
        if (!initializeCaptureResources(capture)) return false;
    }
    copy_path(capture->requested_path, path);
    capture->screenshot_requested = true;
    return true;
}

// The copy's recording, in Vulkan's handle; tesseranCaptureRecord hands it out as the frame
// loop's.
static VkCommandBuffer record_frame_capture_copy(TesseranCapture* capture,
                                                 const RendererSwapchainGeneration* generation,
                                                 std::uint32_t image_index) {
    if (capture == nullptr || !capture->resources_ready) return VK_NULL_HANDLE;
    HostSubsystems& s = *capture->subsystems;
    // Reports to the queue and returns no command buffer. The failure exits all come before the
    // bookkeeping at the end, so a requested screenshot stays requested and a later frame can try
    // again.
    const auto fail = [&](const char* message) -> VkCommandBuffer {
        framePublicationReportFailure(&capture->queue, capture->recorded_copies, message);
        return VK_NULL_HANDLE;
    };
    // A capture made for another swapchain would copy with the wrong size or format, so everything
    // it stored at creation is compared before anything is recorded.
    if (!rendererSwapchainGenerationIsValid(generation) ||
        generation->number != capture->generation || generation->width != capture->width ||
        generation->height != capture->height || generation->image_format != capture->format ||
        image_index >= generation->image_count)
        return fail("swapchain image index out of range");
    VkCommandBuffer cb = capture->command_buffer;
    if (!s.begin_command_buffer(cb)) return fail("failed to begin frame-export command buffer");
    VkImage swapchain_image = generation->images[image_index];
    ResourceTransitionBatch batch = 0;
    VkImageMemoryBarrier barriers[2]{};
    rendererTransitionBatchInitialize(&batch);
    if (!rendererPlanImageTransition(&batch, swapchain_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1,
                                     kImagePresentation, kImageTransferSource, &barriers[0]))
        return fail("failed to plan swapchain capture transition");
    // The first copy starts from undefined contents; later ones start from transfer source, where
    // the previous recording left the image. A buffer returned from here must therefore be
    // submitted, or this record of the state no longer matches the image.
    const std::uint32_t staging_from =
        capture->staging_written ? kImageTransferSource : kImageUndefined;
    if (!rendererPlanImageTransition(&batch, capture->staging_image, VK_IMAGE_ASPECT_COLOR_BIT, 0,
                                     1, staging_from, kImageTransferDestination, &barriers[1]) ||
        !s.rendererRecordResourceTransitions(cb, &batch, nullptr, 0, barriers, 2))
        return fail("failed to plan staging destination transition");
    s.copy_image(cb, swapchain_image, capture->staging_image, capture->width, capture->height);
    rendererTransitionBatchInitialize(&batch);
    if (!rendererPlanImageTransition(&batch, capture->staging_image, VK_IMAGE_ASPECT_COLOR_BIT, 0,
                                     1, kImageTransferDestination, kImageTransferSource,
                                     &barriers[0]) ||
        !s.rendererRecordResourceTransitions(cb, &batch, nullptr, 0, barriers, 1))
        return fail("failed to plan staging source transition");
    s.copy_image_to_buffer(cb, capture->staging_image, capture->readback.buffer, capture->width,
                           capture->height);
    // The swapchain image returns to its presentation state so that it can still be shown. The
    // buffer barrier makes the transfer's writes visible to host reads, which Vulkan requires even
    // for coherent memory.
    rendererTransitionBatchInitialize(&batch);
    VkBufferMemoryBarrier host_read{};
    if (!rendererPlanImageTransition(&batch, swapchain_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1,
                                     kImageTransferSource, kImagePresentation, &barriers[0]) ||
        !rendererPlanBufferTransition(&batch, capture->readback.buffer, 0, capture->frame_bytes,
                                      kBufferTransferDestination, kBufferHostRead, &host_read) ||
        !s.rendererRecordResourceTransitions(cb, &batch, &host_read, 1, barriers, 1))
        return fail("failed to plan capture publication transition");
    if (!s.end_command_buffer(cb)) return fail("failed to record frame-export command buffer");
    capture->copy_recorded = true;
    const double now = s.get_time();
    // Worked out again here because a screenshot may have caused the copy between two exports.
    // Such a copy isn't exported and doesn't shift the schedule; if both are due, one copy serves
    // both.
    capture->harness_frame_due = capture->harness_export &&
                                 (capture->last_harness_export < 0.0 ||
                                  now - capture->last_harness_export >= capture->harness_interval);
    // The export's time is its frame's: the copy is written once the frame has completed, which
    // is after the next frame has started.
    if (capture->harness_frame_due) capture->last_harness_export = now;
    capture->screenshot_in_flight = capture->screenshot_requested;
    if (capture->screenshot_requested) {
        std::memcpy(capture->in_flight_path, capture->requested_path, kPublicationPathBytes);
        capture->requested_path[0] = '\0';
        capture->screenshot_requested = false;
    }
    ++capture->recorded_copies;
    capture->staging_written = true;
    return cb;
}

GpuCommandBuffer tesseranCaptureRecord(TesseranCapture* capture,
                                       const RendererSwapchainGeneration* generation,
                                       std::uint32_t image_index) {
    return gpu_command_buffer(record_frame_capture_copy(capture, generation, image_index));
}

// Nothing here waits for the GPU, so the caller must know that the recorded copy has completed.
// Without a recorded copy the call does nothing, so it can be made on every frame.
void tesseranCaptureWriteLatest(TesseranCapture* capture) {
    if (capture == nullptr || !capture->copy_recorded || !capture->resources_ready) return;
    HostSubsystems& s = *capture->subsystems;
    auto* pixels = static_cast<const std::uint8_t*>(
        s.map_memory(capture->services, capture->readback.memory, capture->frame_bytes));
    if (pixels == nullptr) {
        capture->copy_recorded = false;
        framePublicationReportFailure(&capture->queue, capture->recorded_copies,
                                      "failed to map frame-export buffer");
        return;
    }
    bool screenshot_rejected = false;
    bool thumbnail_failed = false;
    bool harness_rejected = false;
    // The thumbnail and the queued screenshot come from the same mapped pixels. The serial
    // advances only if both succeed, so a rejected attempt isn't announced as a new picture.
    if (capture->screenshot_in_flight) {
        const bool thumbnail = hostScreenshotThumbnailDownsample(
            pixels, capture->frame_bytes, capture->width, capture->height,
            blue_first(capture->format), capture->thumbnail, sizeof capture->thumbnail);
        const bool queued = framePublicationEnqueueToPath(
            &capture->queue, pixels, capture->frame_bytes, capture->recorded_copies,
            capture->in_flight_path, nullptr);
        screenshot_rejected = !queued;
        thumbnail_failed = !thumbnail;
        if (thumbnail && queued) {
            capture->thumbnail_serial =
                capture->thumbnail_serial == UINT64_MAX ? 1 : capture->thumbnail_serial + 1;
            capture->thumbnail_ready = true;
        }
    }
    if (capture->harness_frame_due)
        harness_rejected = !framePublicationEnqueue(&capture->queue, pixels, capture->frame_bytes,
                                                    capture->recorded_copies);
    // `pixels` is invalid from here on, so both queue calls have to come before this.
    s.unmap_memory(capture->services, capture->readback.memory);
    capture->copy_recorded = false;
    capture->harness_frame_due = false;
    // The 120th rejection in a row still earns another copy; the 121st finds the counter at its
    // limit and is reported as a failure. Acceptance or that final rejection resets the counter
    // for the next screenshot.
    if (screenshot_rejected && capture->screenshot_retries < kScreenshotQueueRetries) {
        // The queue was full of exported frames: the player's screenshot goes with the next copy
        // instead of being lost.
        ++capture->screenshot_retries;
        std::memcpy(capture->requested_path, capture->in_flight_path, kPublicationPathBytes);
        capture->screenshot_requested = true;
        screenshot_rejected = false;
    } else if (capture->screenshot_in_flight) {
        capture->screenshot_retries = 0;
    }
    capture->screenshot_in_flight = false;
    capture->in_flight_path[0] = '\0';
    // Reports wait until the flags are settled. A lost screenshot takes precedence over a failed
    // thumbnail, while a rejected export is reported separately because the same copy may have
    // served both.
    if (screenshot_rejected) {
        framePublicationReportFailure(&capture->queue, capture->recorded_copies,
                                      "bounded publication queue rejected user screenshot");
    } else if (thumbnail_failed) {
        framePublicationReportFailure(&capture->queue, capture->recorded_copies,
                                      "failed to produce bounded user screenshot thumbnail");
    }
    if (harness_rejected)
        framePublicationReportFailure(&capture->queue, capture->recorded_copies,
                                      "bounded publication queue rejected harness frame");
}

// Nothing is consumed: repeated calls give the same picture and serial, and a caller spots a new
// screenshot by a changed serial. On failure neither output is written.
bool tesseranCaptureCopyLatestScreenshotThumbnail(TesseranCapture* capture,
                                                  std::uint8_t* destination,
                                                  std::uint64_t destination_size,
                                                  std::uint64_t* serial_out) {
    if (capture == nullptr || destination == nullptr || serial_out == nullptr ||
        destination_size < kThumbnailBytes || !capture->thumbnail_ready ||
        capture->thumbnail_serial == 0)
        return false;
    std::memcpy(destination, capture->thumbnail, kThumbnailBytes);
    *serial_out = capture->thumbnail_serial;
    return true;
}

}  // namespace drav_native
