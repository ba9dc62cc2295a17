/*
 * Hands rendered frames to one background thread that writes them as 32-bit BMP files and reports
 * the outcome in small text status files. An enqueue copies the pixels into one of two
 * preallocated slots under the queue mutex; the worker takes the slots in the same order, writes
 * with the mutex released, and frees a slot only when its write is over. A frame that finds both
 * slots taken is refused, not waited for. Callers initialize into a null slot pointer first and
 * destroy last, which joins the worker.
 */
#include "drav_native/host/frame_publication.h"

#include "../common/posix_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>

namespace drav_native {

namespace {

// Main-thread failure reports, the worker's results and a replacement queue's "ready" all write
// status files; one lock keeps every status file whole.
std::mutex status_mutex;

constexpr std::uint64_t kMaxFrameBytes = 4294967241ULL;  // so the BMP's 32-bit size cannot wrap
// Must exceed the longest target path by five bytes, for ".tmp" and the terminator, because
// snprintf cuts a longer name.
constexpr std::size_t kTemporaryNameBytes = 1100;

// One frame slot. The pixels pointer is set once at initialization and points into the queue's
// storage, so a job never frees it; the other fields are overwritten on each enqueue.
struct Job {
    std::uint8_t* pixels;
    std::uint32_t frame_number;
    char path[kPublicationPathBytes];         // empty: the default capture path
    char status_path[kPublicationPathBytes];  // empty: no status file
};

// Reads whichever clock is passed in, so the worker uses it for CPU time as well as wall time.
double monotonic_ms(clockid_t clock) {
    timespec now{};
    if (::clock_gettime(clock, &now) != 0) return 0.0;
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

// Ends in a terminated string in each case: null gives an empty path, and longer text is cut so
// that the last zero from the memset remains.
void copy_path(char (&out)[kPublicationPathBytes], const char* text) {
    std::memset(out, 0, sizeof out);
    if (text == nullptr) return;
    const std::size_t length = ::strnlen(text, kPublicationPathBytes - 1);
    std::memcpy(out, text, length);
}

// Low byte first whatever the host's byte order, as BMP needs: 54 becomes 36 00 00 00 in hex.
void put32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The folder of `path` ("." for a bare name), synced so that a rename survives a crash.
void sync_parent_folder(const char* path) {
    char folder[kPublicationPathBytes + 8];
    const std::size_t length = ::strnlen(path, kPublicationPathBytes);
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    char* slash = std::strrchr(folder, '/');
    // "shot.bmp" gives ".", "/shot.bmp" keeps its slash and gives "/", and "/a/shot.bmp" gives
    // "/a".
    if (slash == nullptr) {
        std::strcpy(folder, ".");
    } else if (slash == folder) {
        folder[1] = '\0';
    } else {
        *slash = '\0';
    }
    // Best effort: the rename has already succeeded, so a folder that cannot be opened does not
    // turn the publication into a failure.
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Puts the temporary file in the target's own folder, so the later rename replaces the target in
// one step. The name is fixed per target, so two writers of one target must not overlap.
void temporary_name(char (&out)[kTemporaryNameBytes], const char* target) {
    std::snprintf(out, sizeof out, "%s.tmp", target);
}

}  // namespace

// The mutex guards stop_requested, pending, both indexes, the telemetry and the handover of job
// slots. Sizes, paths and buffer pointers are set before the worker starts and stay unchanged
// until it has ended, so they are read without the lock.
struct FramePublicationQueue {
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    bool running;
    bool stop_requested;
    std::uint32_t width;
    std::uint32_t height;
    bool swap_red_blue;
    std::uint64_t frame_bytes;
    // The one allocation that the queue owns, freed by hand; the jobs and row only point into it.
    std::uint8_t* storage;  // two frame slots, then one row buffer
    std::uint8_t* row;
    Job jobs[kPublicationCapacity];
    // Both indexes flip between 0 and 1, so they only suit a capacity of two.
    std::uint32_t read_index;
    std::uint32_t write_index;
    // Counts the frame being written as well as those waiting.
    std::uint32_t pending;
    char capture_path[kPublicationPathBytes];
    char status_path[kPublicationPathBytes];
    FramePublicationTelemetry telemetry;
};

// Needs width * height * 4 + 54 to fit 32 bits; initialization checks that for queued frames, and
// other callers must do so themselves. A 2 by 2 image has 16 pixel bytes and a file size of 70.
void encode_bmp_header(std::uint8_t (&header)[54], std::uint32_t width, std::uint32_t height) {
    std::memset(header, 0, sizeof header);
    const std::uint32_t pixel_bytes = width * height * 4;
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, pixel_bytes + 54);
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, width);
    // A negative height marks the rows as stored top to bottom, so frames go out in memory order.
    // Widening first keeps the negation exact: 1080 becomes 4294966216, the 32-bit pattern of
    // -1080.
    put32(header + 22, static_cast<std::uint32_t>(-static_cast<std::int64_t>(height)));
    put16(header + 26, 1);
    put16(header + 28, 32);
    put32(header + 34, pixel_bytes);
    put32(header + 38, 2835);
    put32(header + 42, 2835);
}

// Builds the whole text in memory, then writes a temporary file and renames it, so a reader sees
// the old status or the new one but no partial text.
bool write_capture_status_file(const char* status_path, const char* state,
                               std::uint32_t frame_number, std::uint32_t width,
                               std::uint32_t height, const char* artifact_path,
                               const char* detail) {
    if (status_path == nullptr || status_path[0] == '\0') return false;
    // Stays "unknown" if the time cannot be had; the status is still written.
    char captured_at[32] = "unknown";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (now != static_cast<std::time_t>(-1) && ::gmtime_r(&now, &utc) != nullptr)
        std::strftime(captured_at, sizeof captured_at, "%Y-%m-%dT%H:%M:%SZ", &utc);
    char text[3 * kPublicationPathBytes];
    int length = std::snprintf(text, sizeof text,
                               "capture %s\ncaptured at: %s\ncapture mode: "
                               "gpu_frame_export_async_bounded\nframe number: %d\nframe size: "
                               "%ux%u\nartifact content type: image/bmp\ncapture artifact path: "
                               "%s\n",
                               state, captured_at, static_cast<int>(frame_number), width, height,
                               artifact_path == nullptr ? "" : artifact_path);
    // snprintf returns the length it wanted, so a value at or above the buffer size means cut
    // text, and nothing is written.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) return false;
    if (detail != nullptr && detail[0] != '\0') {
        const int more = std::snprintf(
            text + length, sizeof text - static_cast<std::size_t>(length), "detail: %s\n", detail);
        if (more < 0 || static_cast<std::size_t>(length + more) >= sizeof text) return false;
        length += more;
    }
    char temporary[kTemporaryNameBytes];
    temporary_name(temporary, status_path);
    // Held from the open through the rename, because writers of one status path share a temporary
    // name.
    const std::lock_guard<std::mutex> lock(status_mutex);
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = posix_file::write_all(fd, reinterpret_cast<const std::uint8_t*>(text),
                                               static_cast<std::size_t>(length));
    // close comes first so the descriptor is released even after a failed write; the rename is
    // reached only when both went well.
    if (::close(fd) != 0 || !written || ::rename(temporary, status_path) != 0) {
        ::unlink(temporary);
        return false;
    }
    return true;
}

namespace {

// Writes one job; true when the BMP was published.
bool write_bmp(FramePublicationQueue* queue, const Job& job) {
    const bool own_path = job.path[0] != '\0';
    const char* target = own_path ? job.path : queue->capture_path;
    // A frame with its own path but no status path reports nowhere, so it cannot overwrite the
    // status of the default capture.
    const char* status = job.status_path[0] != '\0' ? job.status_path
                         : own_path                 ? ""
                                                    : queue->status_path;
    char temporary[kTemporaryNameBytes];
    temporary_name(temporary, target);
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        char detail[kPublicationPathBytes];
        // errno is read before the status write makes system calls that could change it.
        std::snprintf(detail, sizeof detail, "failed to open frame artifact: %s",
                      std::strerror(errno));
        write_capture_status_file(status, "failed", job.frame_number, queue->width, queue->height,
                                  target, detail);
        return false;
    }
    std::uint8_t header[54];
    encode_bmp_header(header, queue->width, queue->height);
    bool written = posix_file::write_all(fd, header, sizeof header);
    if (written && !queue->swap_red_blue) {
        written = posix_file::write_all(fd, job.pixels, queue->frame_bytes);
    } else if (written) {
        const std::size_t row_bytes = static_cast<std::size_t>(queue->width) * 4;
        for (std::uint32_t y = 0; written && y < queue->height; ++y) {
            const std::uint8_t* source = job.pixels + row_bytes * y;
            for (std::size_t i = 0; i < row_bytes; i += 4) {
                // Swaps bytes 0 and 2 in the row buffer and leaves the slot as it was: 10 20 30 40
                // becomes 30 20 10 40.
                queue->row[i] = source[i + 2];
                queue->row[i + 1] = source[i + 1];
                queue->row[i + 2] = source[i];
                queue->row[i + 3] = source[i + 3];
            }
            written = posix_file::write_all(fd, queue->row, row_bytes);
        }
    }
    // A file that cannot be synced at all (EINVAL: a pipe, for one) is not a lost write.
    written = written && (::fsync(fd) == 0 || errno == EINVAL);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary, target) != 0) {
        ::unlink(temporary);
        write_capture_status_file(status, "failed", job.frame_number, queue->width, queue->height,
                                  target, "failed to publish frame artifact");
        return false;
    }
    sync_parent_folder(target);
    // Comes after the rename, so whoever reads "passed" can already find the BMP under its final
    // name.
    write_capture_status_file(status, "passed", job.frame_number, queue->width, queue->height,
                              target, "latest frame exported from Vulkan swapchain");
    if (own_path) {
        std::printf("[gameplay-screenshot] saved path=\"%s\" frame=%d size=%ux%u format=bmp\n",
                    job.path, static_cast<int>(job.frame_number), queue->width, queue->height);
        std::fflush(stdout);
    }
    return true;
}

// Leaves only when a stop is requested and nothing is pending, so frames accepted before the stop
// are still written.
void worker_loop(FramePublicationQueue* queue) {
    for (;;) {
        std::unique_lock<std::mutex> lock(queue->mutex);
        while (queue->pending == 0) {
            if (queue->stop_requested) return;
            queue->wake.wait(lock);
        }
        const Job& job = queue->jobs[queue->read_index];
        // Unlocked so that enqueues do not wait for the disk. The job stays untouched meanwhile
        // because pending still counts it: a second frame goes to the other slot and a third is
        // refused.
        lock.unlock();
        const double wall_start = monotonic_ms(CLOCK_MONOTONIC);
        const double cpu_start = monotonic_ms(CLOCK_THREAD_CPUTIME_ID);
        const bool published = write_bmp(queue, job);
        const double wall = monotonic_ms(CLOCK_MONOTONIC) - wall_start;
        const double cpu = monotonic_ms(CLOCK_THREAD_CPUTIME_ID) - cpu_start;
        lock.lock();
        if (published) {
            ++queue->telemetry.completed;
        } else {
            ++queue->telemetry.failures;
        }
        if (wall > queue->telemetry.worker_publication_max_ms)
            queue->telemetry.worker_publication_max_ms = wall;
        if (cpu > queue->telemetry.worker_cpu_max_ms) queue->telemetry.worker_cpu_max_ms = cpu;
        // Only now can the slot be reused. With two frames pending and read_index 0, this leaves
        // one pending, in slot 1.
        --queue->pending;
        queue->read_index ^= 1U;
    }
}

// Null arguments return false uncounted, while a stopping queue, a wrong byte count or a full
// queue adds to the rejected total.
bool enqueue(FramePublicationQueue** slot, const std::uint8_t* pixels, std::uint64_t byte_count,
             std::uint32_t frame_number, const char* path, const char* status_path) {
    if (slot == nullptr || *slot == nullptr || pixels == nullptr) return false;
    FramePublicationQueue* queue = *slot;
    const std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->stop_requested || byte_count != queue->frame_bytes ||
        queue->pending == kPublicationCapacity) {
        ++queue->telemetry.rejected;
        return false;
    }
    Job& job = queue->jobs[queue->write_index];
    // The pixels are copied before returning, so the caller may reuse its buffer at once.
    std::memcpy(job.pixels, pixels, byte_count);
    job.frame_number = frame_number;
    // Null becomes an empty path, so a reused slot cannot keep the paths of an earlier frame.
    copy_path(job.path, path);
    copy_path(job.status_path, status_path);
    ++queue->telemetry.submitted;
    queue->write_index ^= 1U;
    ++queue->pending;
    if (queue->pending > queue->telemetry.high_water) queue->telemetry.high_water = queue->pending;
    queue->wake.notify_one();
    return true;
}

}  // namespace

// *slot must be null on entry and is set only on full success, so a failed call leaves nothing to
// destroy.
bool framePublicationInitialize(FramePublicationQueue** slot, std::uint32_t width,
                                std::uint32_t height, bool swap_red_blue, const char* capture_path,
                                const char* status_path) {
    if (slot == nullptr || *slot != nullptr || width == 0 || height == 0 ||
        capture_path == nullptr || capture_path[0] == '\0')
        return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    if (pixels > UINT64_MAX / 8) return false;
    const std::uint64_t frame_bytes = pixels * 4;
    if (frame_bytes > kMaxFrameBytes) return false;
    // For 1920 by 1080 a frame is 8294400 bytes and a row 7680, which makes 16596480 in all.
    const std::uint64_t storage_bytes = frame_bytes * 2 + static_cast<std::uint64_t>(width) * 4;
    auto* queue = new (std::nothrow) FramePublicationQueue{};
    if (queue == nullptr) return false;
    queue->storage = new (std::nothrow) std::uint8_t[storage_bytes];
    if (queue->storage == nullptr) {
        delete queue;
        return false;
    }
    queue->width = width;
    queue->height = height;
    queue->swap_red_blue = swap_red_blue;
    queue->frame_bytes = frame_bytes;
    queue->jobs[0].pixels = queue->storage;
    queue->jobs[1].pixels = queue->storage + frame_bytes;
    queue->row = queue->storage + frame_bytes * 2;
    queue->telemetry.storage_bytes = storage_bytes;
    copy_path(queue->capture_path, capture_path);
    copy_path(queue->status_path, status_path);
    // Written before the worker starts and before the caller holds the queue, so "ready" cannot
    // replace the result of this queue's first frame.
    write_capture_status_file(queue->status_path, "ready", 0, width, height, queue->capture_path,
                              "waiting for first rendered frame");
    // std::thread throws when no thread can be started; that becomes a false return once both
    // allocations are freed.
    try {
        queue->worker = std::thread(&worker_loop, queue);
    } catch (...) {
        delete[] queue->storage;
        delete queue;
        return false;
    }
    queue->running = true;
    *slot = queue;
    std::printf(
        "[capture-publication] mode=async-bounded capacity=%u storageBytes=%zu "
        "synchronousEncodeWrites=0\n",
        kPublicationCapacity, static_cast<std::size_t>(storage_bytes));
    std::fflush(stdout);
    return true;
}

bool framePublicationEnqueue(FramePublicationQueue** slot, const std::uint8_t* pixels,
                             std::uint64_t byte_count, std::uint32_t frame_number) {
    return enqueue(slot, pixels, byte_count, frame_number, nullptr, nullptr);
}

bool framePublicationEnqueueToPath(FramePublicationQueue** slot, const std::uint8_t* pixels,
                                   std::uint64_t byte_count, std::uint32_t frame_number,
                                   const char* path, const char* status_path) {
    // An overlong path is refused because copy_path would cut it and the frame would land under
    // another name. Null selects the default path, but an empty string is refused.
    if (path != nullptr) {
        const std::size_t length = ::strnlen(path, kPublicationPathBytes);
        if (length == 0 || length >= kPublicationPathBytes) return false;
    }
    if (status_path != nullptr &&
        ::strnlen(status_path, kPublicationPathBytes) >= kPublicationPathBytes)
        return false;
    return enqueue(slot, pixels, byte_count, frame_number, path, status_path);
}

void framePublicationReportFailure(FramePublicationQueue** slot, std::uint32_t frame_number,
                                   const char* message) {
    if (slot == nullptr || *slot == nullptr) return;
    FramePublicationQueue* queue = *slot;
    {
        // The inner scope drops the lock before the status file is written, so the worker and
        // enqueues are not held up by it.
        const std::lock_guard<std::mutex> lock(queue->mutex);
        ++queue->telemetry.failures;
    }
    if (queue->status_path[0] != '\0')
        write_capture_status_file(queue->status_path, "failed", frame_number, queue->width,
                                  queue->height, queue->capture_path, message);
}

// Returns a copy made under the lock, so its counters belong to one moment.
FramePublicationTelemetry framePublicationGetTelemetry(FramePublicationQueue* const* slot) {
    if (slot == nullptr || *slot == nullptr) return FramePublicationTelemetry{};
    FramePublicationQueue* queue = *slot;
    const std::lock_guard<std::mutex> lock(queue->mutex);
    return queue->telemetry;
}

// Blocks until the worker has written what is still queued. Other threads must be done with the
// slot by then, since the mutex is freed along with the queue.
void framePublicationDestroy(FramePublicationQueue** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    FramePublicationQueue* queue = *slot;
    {
        const std::lock_guard<std::mutex> lock(queue->mutex);
        // Set under the lock so the wake-up cannot fall between the worker's check and its wait.
        queue->stop_requested = true;
        queue->wake.notify_one();
    }
    if (queue->running) queue->worker.join();
    // Read after the join, so the totals include the last frames, and while *slot is still set,
    // because the call goes through it.
    const FramePublicationTelemetry t = framePublicationGetTelemetry(slot);
    std::printf(
        "[capture-publication-final] mode=async-bounded capacity=%u storageBytes=%zu "
        "submitted=%llu completed=%llu rejected=%llu failures=%llu highWater=%zu "
        "workerPublicationMaxMs=%.3f workerCpuMaxMs=%.3f synchronousEncodeWrites=0\n",
        kPublicationCapacity, static_cast<std::size_t>(t.storage_bytes),
        static_cast<unsigned long long>(t.submitted), static_cast<unsigned long long>(t.completed),
        static_cast<unsigned long long>(t.rejected), static_cast<unsigned long long>(t.failures),
        static_cast<std::size_t>(t.high_water), t.worker_publication_max_ms, t.worker_cpu_max_ms);
    std::fflush(stdout);
    delete[] queue->storage;
    delete queue;
    *slot = nullptr;
}

}  // namespace drav_native
