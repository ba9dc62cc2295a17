// The frame publication queue and the capture's pure parts: BMP files checked against an
// independent Python reader, the bounded queue, atomic status files, the thumbnail and the rate.

#include "drav_native/host/frame_capture.h"
#include "drav_native/host/frame_publication.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace host_publication_test {

namespace {

using namespace drav_native;
using testing::HasSubstr;
using testing::StartsWith;

// A file that cannot be opened gives an empty string instead of an error, so an absent status file
// fails the StartsWith checks and counts as torn in the race test.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The four bytes go in exactly as passed; whether the first means red or blue depends on the swap
// flag of the queue that receives them. For example solid(3, 1, 1, 2, 3, 4) is the twelve bytes
// 1,2,3,4 three times over.
std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height, std::uint8_t r,
                                std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {r, g, b, a});
    return pixels;
}

// Starts a queue with its output on stdout swallowed.
FramePublicationQueue* start(std::uint32_t width, std::uint32_t height, bool swap,
                             const std::string& capture, const std::string& status) {
    FramePublicationQueue* queue = nullptr;
    // The capture has to begin before the queue is made, because the announcement checked below is
    // printed during initialisation.
    testing::internal::CaptureStdout();
    // An empty status string becomes a null pointer, which is how a test asks for a queue that
    // keeps no status file.
    const bool started = framePublicationInitialize(&queue, width, height, swap, capture.c_str(),
                                                    status.empty() ? nullptr : status.c_str());
    const std::string line = testing::internal::GetCapturedStdout();
    // ASSERT_TRUE would not compile here, since it returns without a value; after a failure the
    // caller therefore goes on with whatever pointer is left.
    EXPECT_TRUE(started);
    EXPECT_THAT(line, StartsWith("[capture-publication] mode=async-bounded capacity=2 "));
    return queue;
}

// Destroying the queue lets the worker finish accepted frames before the summary is printed, so
// tests read the files and the totals after this call. The pointer goes in by reference because
// the destroy call takes its address.
std::string stop(FramePublicationQueue*& queue) {
    testing::internal::CaptureStdout();
    framePublicationDestroy(&queue);
    return testing::internal::GetCapturedStdout();
}

// The 70 bytes are 2 x 2 x 4 = 16 of pixels after 54 of headers. The four colours differ in every
// channel order and in alpha, so a swapped channel, a flipped row or a lost alpha would change the
// dump.
TEST(FramePublication, ATwoByTwoRedFirstFrameIsASeventyByteBlueFirstBmp) {
    drav_test::TempDir dir;
    const std::string bmp = dir.file("frame.bmp").string();
    // Swapping is on, so the red-first input must be stored blue-first.
    FramePublicationQueue* queue = start(2, 2, true, bmp, dir.file("status.txt").string());
    const std::vector<std::uint8_t> pixels = {
        255, 0,   0,   255,  // red
        0,   255, 0,   128,  // green, half alpha
        0,   0,   255, 255,  // blue
        10,  20,  30,  40,
    };
    EXPECT_TRUE(framePublicationEnqueue(&queue, pixels.data(), pixels.size(), 7));
    const std::string final_line = stop(queue);
    EXPECT_THAT(final_line, HasSubstr("submitted=1 completed=1 rejected=0 failures=0"));
    EXPECT_EQ(std::filesystem::file_size(bmp), 70U);
    const auto check = drav_test::run_python("bmp_check.py", {bmp, "2", "2", "--dump"});
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    // Before the slash stand the stored bytes and after it the decoded red, green and blue. The
    // last pixel went in as 10,20,30,40 and is stored as 30,20,10,40: first and third bytes trade
    // places and alpha stays.
    EXPECT_EQ(check.out,
              "0,0,255,255/255,0,0 0,255,0,128/0,255,0\n"
              "255,0,0,255/0,0,255 30,20,10,40/10,20,30\n");
    const std::string status = read_text(dir.file("status.txt"));
    EXPECT_THAT(status, StartsWith("capture passed\ncaptured at: "));
    // The time of capture changes from run to run, so the text is matched in two pieces around it.
    EXPECT_THAT(status,
                HasSubstr("\ncapture mode: gpu_frame_export_async_bounded\nframe number: 7\nframe "
                          "size: 2x2\nartifact content type: image/bmp\ncapture artifact path: " +
                          bmp + "\ndetail: latest frame exported from Vulkan swapchain\n"));
    EXPECT_FALSE(std::filesystem::exists(bmp + ".tmp"));
}

// With swapping off the bytes 1,2,3,4 must reach the file in that order, and the null status path
// shows that a queue works without a status file.
TEST(FramePublication, BlueFirstFramesAreWrittenAsCaptured) {
    drav_test::TempDir dir;
    const std::string bmp = dir.file("frame.bmp").string();
    FramePublicationQueue* queue = start(3, 1, false, bmp, "");
    const auto pixels = solid(3, 1, 1, 2, 3, 4);
    EXPECT_TRUE(framePublicationEnqueue(&queue, pixels.data(), pixels.size(), 1));
    stop(queue);
    const auto check = drav_test::run_python("bmp_check.py", {bmp, "3", "1", "--bgra", "1,2,3,4"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// A refusal must leave the caller's pointer null. The oversized case is 65536 x 16384 x 4 =
// 4294967296 bytes, 55 above the limit, and would wrap to zero in 32-bit arithmetic.
TEST(FramePublication, InitializationRefusals) {
    FramePublicationQueue* queue = nullptr;
    EXPECT_FALSE(framePublicationInitialize(nullptr, 2, 2, false, "x.bmp", nullptr));
    EXPECT_FALSE(framePublicationInitialize(&queue, 0, 2, false, "x.bmp", nullptr));
    EXPECT_FALSE(framePublicationInitialize(&queue, 2, 0, false, "x.bmp", nullptr));
    EXPECT_FALSE(framePublicationInitialize(&queue, 2, 2, false, "", nullptr));
    EXPECT_FALSE(framePublicationInitialize(&queue, 2, 2, false, nullptr, nullptr));
    // 4294967241 bytes is the most whose BMP size fits 32 bits.
    EXPECT_FALSE(framePublicationInitialize(&queue, 65536, 16384, false, "x.bmp", nullptr));
    EXPECT_EQ(queue, nullptr);
    const auto pixels = solid(1, 1, 0, 0, 0, 0);
    // The pixel data is valid, so it is the null queue that is refused here; telemetry for a null
    // queue likewise reads as zeros.
    EXPECT_FALSE(framePublicationEnqueue(&queue, pixels.data(), pixels.size(), 0));
    EXPECT_EQ(framePublicationGetTelemetry(&queue).submitted, 0U);
}

// A FIFO where the worker's temporary file would go holds the worker in open() until the test
// reads from it, so that the queue's two slots can be filled deterministically.
struct BlockedWorker {
    // The FIFO must exist before the first frame is queued, or the worker would create an ordinary
    // file under that name and not block.
    explicit BlockedWorker(const std::string& bmp) : fifo(bmp + ".tmp") {
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    // Opening for reading lets the worker's blocked open for writing return, and reading on until
    // zero drains the pipe until the worker closes it. One release is enough for two frames: the
    // first publication takes the FIFO off the temporary name, so the second opens a regular file.
    void release() {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[4096];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    }
    std::string fifo;
};

TEST(FramePublication, AThirdFrameIsRejectedAndAStopWritesBothPending) {
    drav_test::TempDir dir;
    const std::string bmp = dir.file("frame.bmp").string();
    BlockedWorker blocked(bmp);
    FramePublicationQueue* queue = start(4, 4, false, bmp, "");
    const auto first = solid(4, 4, 1, 1, 1, 1);
    const auto second = solid(4, 4, 2, 2, 2, 2);
    // The worker stays stuck on this frame, and a frame being written still occupies its slot, so
    // the next one takes the second and last slot.
    EXPECT_TRUE(framePublicationEnqueue(&queue, first.data(), first.size(), 1));
    EXPECT_TRUE(framePublicationEnqueue(&queue, second.data(), second.size(), 2));
    EXPECT_FALSE(framePublicationEnqueue(&queue, second.data(), second.size(), 3));
    // This frame is one pixel short of 4 x 4 x 4 = 64 bytes. A wrong size counts as a rejection
    // just like a full queue, which makes two in the totals below.
    EXPECT_FALSE(framePublicationEnqueue(&queue, second.data(), second.size() - 4, 3));
    FramePublicationTelemetry t = framePublicationGetTelemetry(&queue);
    EXPECT_EQ(t.submitted, 2U);
    EXPECT_EQ(t.rejected, 2U);
    EXPECT_EQ(t.high_water, 2U);
    std::string final_line;
    // Destruction waits for the blocked worker, so it has to run on another thread while this one
    // opens the FIFO; on a single thread the test would hang. The captured line is read after the
    // join, when the other thread can no longer write it.
    std::thread stopper([&] { final_line = stop(queue); });
    blocked.release();
    stopper.join();
    EXPECT_THAT(final_line, HasSubstr("submitted=2 completed=2 rejected=2 failures=0 highWater=2"));
    // The second frame is the one that stayed on disk.
    const auto check = drav_test::run_python("bmp_check.py", {bmp, "4", "4", "--bgra", "2,2,2,2"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Queueing succeeds because the file is opened later, on the worker. The failure then shows up in
// the totals and in the status file, which lies in a folder that does exist.
TEST(FramePublication, AMissingFolderReportsTheSystemsErrorText) {
    drav_test::TempDir dir;
    const std::string bmp = (dir.path() / "missing" / "frame.bmp").string();
    const std::string status = dir.file("status.txt").string();
    FramePublicationQueue* queue = start(1, 1, false, bmp, status);
    const auto pixels = solid(1, 1, 9, 9, 9, 9);
    EXPECT_TRUE(framePublicationEnqueue(&queue, pixels.data(), pixels.size(), 4));
    const std::string final_line = stop(queue);
    EXPECT_THAT(final_line, HasSubstr("completed=0 rejected=0 failures=1"));
    const std::string text = read_text(status);
    EXPECT_THAT(text, StartsWith("capture failed\n"));
    EXPECT_THAT(text, HasSubstr("frame number: 4\n"));
    EXPECT_THAT(text, HasSubstr("\ndetail: failed to open frame artifact: No such file or "
                                "directory\n"));
}

TEST(FramePublication, ScreenshotJobsPrintTheirSavedLineAndWriteNoStatus) {
    drav_test::TempDir dir;
    const std::string harness = dir.file("latest.bmp").string();
    const std::string status = dir.file("status.txt").string();
    const std::string shot = dir.file("shot.bmp").string();
    FramePublicationQueue* queue = start(2, 1, false, harness, status);
    // The status is read straight after the start, so initialisation itself must have written the
    // ready text before it returned.
    const std::string ready = read_text(status);
    EXPECT_THAT(ready, StartsWith("capture ready\n"));
    EXPECT_THAT(ready, HasSubstr("frame number: 0\n"));
    EXPECT_THAT(ready, HasSubstr("detail: waiting for first rendered frame\n"));
    const auto pixels = solid(2, 1, 5, 6, 7, 8);
    // An empty target path is refused at once, before a slot is used.
    EXPECT_FALSE(
        framePublicationEnqueueToPath(&queue, pixels.data(), pixels.size(), 1, "", nullptr));
    EXPECT_TRUE(framePublicationEnqueueToPath(&queue, pixels.data(), pixels.size(), 3, shot.c_str(),
                                              nullptr));
    const std::string out = stop(queue);
    // The job carries its own path and frame number, so the line must name the screenshot file and
    // frame 3, not the harness path given at the start.
    EXPECT_THAT(out, HasSubstr("[gameplay-screenshot] saved path=\"" + shot +
                               "\" frame=3 size=2x1 format=bmp\n"));
    EXPECT_EQ(read_text(status), ready);  // the screenshot left the harness status alone
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_FALSE(std::filesystem::exists(harness));
}

// The worker's results and the main thread's failure reports write the same status file; a
// reader must always see one whole file.
TEST(FramePublication, AStatusFileIsNeverTornWhileFailureReportsRaceTheWorker) {
    drav_test::TempDir dir;
    const std::string bmp = dir.file("frame.bmp").string();
    const std::string status = dir.file("status.txt").string();
    // The queue starts before the reader so that the ready status is already on disk; otherwise
    // the first reads would find no file and count as torn.
    FramePublicationQueue* queue = start(64, 64, true, bmp, status);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string text = read_text(status);
            // A cut-off file fails on its ending or its later fields, and one caught empty fails
            // on its first line.
            const bool whole =
                (text.starts_with("capture passed\n") || text.starts_with("capture failed\n") ||
                 text.starts_with("capture ready\n")) &&
                text.find("\ncapture artifact path: ") != std::string::npos &&
                text.ends_with("\n") && text.find("detail: ") != std::string::npos;
            if (!whole) ++torn;
            ++reads;
        }
    });
    const auto pixels = solid(64, 64, 1, 2, 3, 4);
    // Results are ignored on purpose: with two slots many of these frames may be rejected. What
    // matters is that this thread keeps writing failure reports while the worker writes results.
    for (std::uint32_t frame = 1; frame <= 300; ++frame) {
        framePublicationEnqueue(&queue, pixels.data(), pixels.size(), frame);
        framePublicationReportFailure(&queue, frame, "failed to plan swapchain capture transition");
    }
    // The queue is stopped before the reader is told to finish, so reading still overlaps the
    // worker's last writes.
    stop(queue);
    done.store(true);
    reader.join();
    // Without this check the test could pass with no read made at all.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
}

// The target is 160 x 90. A 1920 x 1200 source scaled to 90 rows is 90 x 1920 / 1200 = 144 columns
// wide, which leaves (160 - 144) / 2 = 8 columns of bar on either side.
TEST(FrameCapture, ThumbnailFitsBetweenBars) {
    constexpr std::uint32_t kWidth = 1920;
    constexpr std::uint32_t kHeight = 1200;
    // Red-first pixels whose colour names their source column and row.
    std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &pixels[(std::size_t{y} * kWidth + x) * 4];
            // Dividing by 16 keeps the coordinates within a byte: 1919 / 16 is 119 and 1199 / 16
            // is 74.
            p[0] = static_cast<std::uint8_t>(x / 16);
            p[1] = static_cast<std::uint8_t>(y / 16);
            p[2] = 200;
            // Source alpha is zero so that the 255 expected in the thumbnail shows that the output
            // is made opaque rather than copied.
            p[3] = 0;
        }
    }
    std::vector<std::uint8_t> thumbnail(kThumbnailBytes);
    ASSERT_TRUE(hostScreenshotThumbnailDownsample(pixels.data(), pixels.size(), kWidth, kHeight,
                                                  false, thumbnail.data(), thumbnail.size()));
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &thumbnail[(y * 160 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const std::vector<int> bar = {7, 19, 31, 255};
    // Columns 7 and 152 are the bar columns that touch the picture, since it covers 8 to 151; an
    // offset wrong by one shows up there.
    for (std::uint32_t y : {0U, 45U, 89U}) {
        for (std::uint32_t x : {0U, 7U, 152U, 159U})
            EXPECT_EQ(at(x, y), bar) << x << "," << y;
    }
    // 144 x 90 from x = 8: target (c, r) samples source (c * 1920 / 144, r * 1200 / 90).
    EXPECT_EQ(at(8, 0), (std::vector<int>{0, 0, 200, 255}));
    // The last column samples 143 x 1920 / 144 = 1906 and the last row 89 x 1200 / 90 = 1186, both
    // rounded down.
    EXPECT_EQ(at(8 + 143, 89), (std::vector<int>{1906 / 16, 1186 / 16, 200, 255}));
    EXPECT_EQ(at(8 + 72, 45), (std::vector<int>{960 / 16, 600 / 16, 200, 255}));
    // Blue-first sources swap the first and third bytes.
    ASSERT_TRUE(hostScreenshotThumbnailDownsample(pixels.data(), pixels.size(), kWidth, kHeight,
                                                  true, thumbnail.data(), thumbnail.size()));
    EXPECT_EQ(at(8, 0), (std::vector<int>{200, 0, 0, 255}));
    // A 16:9 source fills the thumbnail.
    std::vector<std::uint8_t> wide(std::size_t{1920} * 1080 * 4, 90);
    ASSERT_TRUE(hostScreenshotThumbnailDownsample(wide.data(), wide.size(), 1920, 1080, false,
                                                  thumbnail.data(), thumbnail.size()));
    // The corners hold picture, not bar colour: 1920 x 1080 scales to exactly 160 x 90.
    EXPECT_EQ(at(0, 0), (std::vector<int>{90, 90, 90, 255}));
    EXPECT_EQ(at(159, 89), (std::vector<int>{90, 90, 90, 255}));
    // Refusals.
    EXPECT_FALSE(hostScreenshotThumbnailDownsample(wide.data(), wide.size() - 1, 1920, 1080, false,
                                                   thumbnail.data(), thumbnail.size()));
    EXPECT_FALSE(hostScreenshotThumbnailDownsample(wide.data(), wide.size(), 1920, 1080, false,
                                                   thumbnail.data(), kThumbnailBytes - 1));
    EXPECT_FALSE(hostScreenshotThumbnailDownsample(wide.data(), wide.size(), 0, 1080, false,
                                                   thumbnail.data(), thumbnail.size()));
    // Four bytes is the right size for one pixel, so the null pointer is the one thing wrong with
    // this call.
    EXPECT_FALSE(hostScreenshotThumbnailDownsample(nullptr, 4, 1, 1, false, thumbnail.data(),
                                                   thumbnail.size()));
}

TEST(FrameCapture, CaptureRateText) {
    struct Row {
        const char* text;
        double rate;
    };
    // Text without a positive number at its start gives 10, and larger values are capped at 60.
    // Trailing letters are ignored and fractions kept. Not-a-number takes the default while
    // infinity takes the cap, so the two need separate handling.
    const Row rows[] = {{nullptr, 10}, {"", 10},     {"0", 10},   {"-3", 10},
                        {"text", 10},  {"nan", 10},  {"120", 60}, {"60", 60},
                        {"5x", 5},     {"2.5", 2.5}, {"inf", 60}};
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(capture_rate_from_text(row.text), row.rate)
            << (row.text ? row.text : "null");
}

}  // namespace

}  // namespace host_publication_test
