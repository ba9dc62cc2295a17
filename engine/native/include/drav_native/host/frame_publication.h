#pragma once
// The frame publication queue: captured frames go from the main thread to one worker thread that
// encodes and writes them as BMP files, so that encoding and disk output never stall a frame. At
// most two frames wait; a third is refused, never waited for. Every file, BMP and status text
// alike, is published whole: written to a temporary file beside the target and renamed over it.

#include <cstdint>

namespace drav_native {

struct FramePublicationQueue;

inline constexpr std::uint32_t kPublicationCapacity = 2;
inline constexpr std::uint32_t kPublicationPathBytes = 1024;

struct FramePublicationTelemetry {
    std::uint64_t submitted;
    std::uint64_t completed;
    std::uint64_t rejected;
    std::uint64_t failures;
    std::uint64_t high_water;
    std::uint64_t storage_bytes;
    double worker_publication_max_ms;
    double worker_cpu_max_ms;
};

// Starts the worker, writes the "ready" status and prints the start line. `swap_red_blue` turns
// red-first pixels into the BMP's blue-first order. A null status path means no status file.
bool framePublicationInitialize(FramePublicationQueue** slot, std::uint32_t width,
                                std::uint32_t height, bool swap_red_blue, const char* capture_path,
                                const char* status_path);
// A harness frame for the default paths.
bool framePublicationEnqueue(FramePublicationQueue** slot, const std::uint8_t* pixels,
                             std::uint64_t byte_count, std::uint32_t frame_number);
// A frame for its own path; a screenshot prints its saved line once published.
bool framePublicationEnqueueToPath(FramePublicationQueue** slot, const std::uint8_t* pixels,
                                   std::uint64_t byte_count, std::uint32_t frame_number,
                                   const char* path, const char* status_path);
// Counts a failure and writes a "failed" status for the default paths (calling thread).
void framePublicationReportFailure(FramePublicationQueue** slot, std::uint32_t frame_number,
                                   const char* message);
// Lets the worker finish what is pending, joins it, prints the final line and frees the queue.
void framePublicationDestroy(FramePublicationQueue** slot);
FramePublicationTelemetry framePublicationGetTelemetry(FramePublicationQueue* const* slot);

// The status file, replaced whole under the process-wide status mutex.
bool write_capture_status_file(const char* status_path, const char* state,
                               std::uint32_t frame_number, std::uint32_t width,
                               std::uint32_t height, const char* artifact_path, const char* detail);

// The 54-byte header of a top-down 32-bit BMP of the given size.
void encode_bmp_header(std::uint8_t (&header)[54], std::uint32_t width, std::uint32_t height);

}  // namespace drav_native
