// The renderer core on lavapipe: the memory ledger, the device's report lines against vulkaninfo
// under the same X server, the frames handed to Xvfb through shared memory, the clipboard on Xvfb
// and the audio context on OpenAL's null driver.

#include "audio/audio_context.h"
#include "drav_native/services/clipboard.h"
#include "gpu/device.h"
#include "gpu/memory_ledger.h"
#include "gpu/swapchain.h"
#include "host/host_display_support.h"
#include "host/vulkan_host_subsystems.h"
#include "renderer/renderer_context.h"
#include "window/window.h"

#include <GLFW/glfw3.h>
#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status, True, False) would meet the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace drav_native;
using drav_native_test::ScopedEnv;
using testing::HasSubstr;

// A hidden window's device context, its output swallowed.
struct Device {
    Device() {
        testing::internal::CaptureStdout();
        context = createVulkanDeviceContext("ledger");
        printed = drav_host_test::echoed(testing::internal::GetCapturedStdout());
    }
    // The context goes first because it still uses the window, and glfwTerminate destroys whatever
    // windows are left.
    ~Device() {
        destroyVulkanDeviceContext(context);
        glfwTerminate();
    }
    VulkanDeviceContext* context = nullptr;
    std::string printed;
    // Member initialisers run before the constructor's body and members are destroyed after the
    // destructor's body, so the variable is set for the whole life of the context even though it
    // is declared last.
    ScopedEnv hide{"TESSERAN_HIDE_WINDOW", "1"};
};

// All type bits are set and no property flags are asked for, so the search is not narrowed to a
// particular kind of memory. The check is an EXPECT because GoogleTest's ASSERT macros cannot be
// used in a function that returns a value.
VkMemoryAllocateInfo small_allocation(VulkanDeviceContext* context, VkDeviceSize size) {
    VkMemoryAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = size;
    EXPECT_TRUE(tryFindMemoryType(context->physical_device, ~0U, 0, &info.memoryTypeIndex));
    return info;
}

TEST(MemoryLedger, FullLedgerRefusesBeforeTheDeviceIsAsked) {
    ScopedEnv hide("TESSERAN_HIDE_WINDOW", "1");
    Device device;
    ASSERT_NE(device.context, nullptr);
    VkDevice vk = device.context->device;
    const VkMemoryAllocateInfo info = small_allocation(device.context, 256);
    VulkanMemoryTelemetry before{};
    getVulkanMemoryTelemetry(&before);
    std::vector<VkDeviceMemory> memories;
    // Allocations that were live before the loop already take up ledger entries, so they are
    // subtracted; the loop then stops exactly at capacity and the next request is the first one
    // too many.
    while (memories.size() < kMemoryLedgerCapacity - before.liveAllocations) {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        ASSERT_TRUE(tryAllocateVulkanMemory(vk, &info, "ledger-fill", kLifetimeScene, &memory));
        memories.push_back(memory);
    }
    // The handle starts as a made-up non-null value, so the null check below proves that a refused
    // call overwrites it.
    VkDeviceMemory refused = reinterpret_cast<VkDeviceMemory>(std::uintptr_t{1});
    EXPECT_FALSE(tryAllocateVulkanMemory(vk, &info, "one-too-many", kLifetimeScene, &refused));
    EXPECT_EQ(refused, VK_NULL_HANDLE);
    VulkanMemoryTelemetry full{};
    getVulkanMemoryTelemetry(&full);
    // A full ledger has its own counter. The failure count stays put, which separates this refusal
    // from an allocation that failed, such as the zero-size one in the next test.
    EXPECT_EQ(full.trackingRejects, before.trackingRejects + 1);
    EXPECT_EQ(full.allocationFailures, before.allocationFailures);
    EXPECT_EQ(full.liveAllocations, kMemoryLedgerCapacity);
    EXPECT_EQ(full.liveAllocationsByLifetime[kLifetimeScene],
              before.liveAllocationsByLifetime[kLifetimeScene] + memories.size());
    // The loop takes references because a release also sets the caller's handle to null.
    for (VkDeviceMemory& memory : memories)
        releaseVulkanMemory(vk, &memory);
    VulkanMemoryTelemetry after{};
    getVulkanMemoryTelemetry(&after);
    EXPECT_EQ(after.liveAllocations, before.liveAllocations);
    // The peak stays at capacity after the releases, while the live count returns to where it
    // began.
    EXPECT_EQ(after.peakAllocations, kMemoryLedgerCapacity);
    EXPECT_EQ(after.totalReleases, before.totalReleases + memories.size());
}

TEST(MemoryLedger, RecordsOwnersLifetimesAndBytes) {
    Device device;
    ASSERT_NE(device.context, nullptr);
    VkDevice vk = device.context->device;
    VulkanMemoryTelemetry before{};
    getVulkanMemoryTelemetry(&before);

    // Size 0 is refused as a failure.
    VkMemoryAllocateInfo empty = small_allocation(device.context, 0);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    EXPECT_FALSE(tryAllocateVulkanMemory(vk, &empty, "empty", kLifetimeFrame, &memory));
    VulkanMemoryTelemetry t{};
    EXPECT_EQ(getVulkanMemoryTelemetry(&t)->allocationFailures, before.allocationFailures + 1);

    // 10 MiB: live and peak bytes carry it until it is released; the peak keeps it.
    const VkDeviceSize ten = 10 * 1024 * 1024;
    VkMemoryAllocateInfo big = small_allocation(device.context, ten);
    VkDeviceMemory large = VK_NULL_HANDLE;
    // The owner and the lifetime are both out of bounds on purpose. The entry read back below
    // holds the first 47 of the 60 characters, and lifetime 7 is filed under application.
    ASSERT_TRUE(tryAllocateVulkanMemory(vk, &big, std::string(60, 'o').c_str(), 7, &large));
    getVulkanMemoryTelemetry(&t);
    EXPECT_EQ(t.liveBytes, before.liveBytes + ten);
    // This is only a lower bound, because a higher peak reached earlier in the process would be
    // just as valid.
    EXPECT_GE(t.peakBytes, before.liveBytes + ten);
    EXPECT_EQ(t.liveBytesByLifetime[kLifetimeApplication],
              before.liveBytesByLifetime[kLifetimeApplication] + ten);
    // The name lookup does not apply the fallback that recording does: 7 is stored as application,
    // yet asking for its name gives "unknown".
    EXPECT_STREQ(vulkanMemoryLifetimeName(7), "unknown");
    EXPECT_STREQ(vulkanMemoryLifetimeName(4), "application");

    // 19 more: the live list copies the first 16 in table order and counts all of them.
    const VkMemoryAllocateInfo info = small_allocation(device.context, 4096);
    std::vector<VkDeviceMemory> more;
    for (int i = 0; i < 19; ++i) {
        VkDeviceMemory m = VK_NULL_HANDLE;
        // The first allocation passes a null owner and the second an empty one; both have to be
        // listed as "unnamed".
        ASSERT_TRUE(tryAllocateVulkanMemory(vk, &info, i == 0 ? nullptr : (i == 1 ? "" : "x"),
                                            kLifetimeFrame, &m));
        more.push_back(m);
    }
    MemoryLedgerEntry entries[16]{};
    const std::uint64_t live = copyLiveVulkanMemoryAllocations(entries, 16);
    // The result counts the live allocations, not the copied entries: 1 large and 19 small make
    // 20, although the array has room for 16.
    EXPECT_EQ(live, before.liveAllocations + 20);
    // The checks by position below only hold if the table was empty at the start, so that the
    // large allocation takes slot 0.
    ASSERT_EQ(before.liveAllocations, 0U) << "this process allocates nothing else";
    EXPECT_EQ(entries[0].memory, large);
    EXPECT_EQ(std::string(entries[0].owner), std::string(47, 'o'));
    EXPECT_EQ(entries[0].lifetime, kLifetimeApplication);
    EXPECT_EQ(entries[0].bytes, ten);
    EXPECT_STREQ(entries[1].owner, "unnamed");
    EXPECT_STREQ(entries[2].owner, "unnamed");
    EXPECT_STREQ(entries[3].owner, "x");
    // The large allocation sits in slot 0, so more[i] is in slot i + 1, and the last copied slot,
    // 15, holds more[14].
    EXPECT_EQ(entries[15].memory, more[14]);
    // With no array and no room the call still works as a plain count.
    EXPECT_EQ(copyLiveVulkanMemoryAllocations(nullptr, 0), 20U);

    releaseVulkanMemory(vk, &large);
    EXPECT_EQ(large, VK_NULL_HANDLE);
    getVulkanMemoryTelemetry(&t);
    EXPECT_EQ(t.liveBytes, before.liveBytes + 19 * 4096);
    EXPECT_GE(t.peakBytes, before.liveBytes + ten);
    // This total only grows: it still includes the 10 MiB just released, plus 19 * 4096 = 77,824
    // bytes. The refused zero-size request adds nothing.
    EXPECT_EQ(t.totalAllocatedBytes, before.totalAllocatedBytes + ten + 19 * 4096);
    for (VkDeviceMemory& m : more)
        releaseVulkanMemory(vk, &m);

    // Memory the ledger never saw is freed all the same and counted as unmatched.
    VkDeviceMemory stranger = VK_NULL_HANDLE;
    // Calling Vulkan directly goes round the ledger, which therefore has no entry to match at the
    // release.
    ASSERT_EQ(vkAllocateMemory(vk, &info, nullptr, &stranger), VK_SUCCESS);
    releaseVulkanMemory(vk, &stranger);
    EXPECT_EQ(stranger, VK_NULL_HANDLE);
    // Releasing a null handle is not counted, so the unmatched total below rises by one, for the
    // stranger alone, and not by two.
    VkDeviceMemory none = VK_NULL_HANDLE;
    releaseVulkanMemory(vk, &none);
    getVulkanMemoryTelemetry(&t);
    EXPECT_EQ(t.unmatchedReleases, before.unmatchedReleases + 1);
    EXPECT_EQ(t.liveAllocations, before.liveAllocations);

    // Descriptor sets: a release without a pool answers -3 and keeps the set.
    VkDescriptorSet set = reinterpret_cast<VkDescriptorSet>(std::uintptr_t{0x77});
    EXPECT_EQ(releaseDescriptorSet(vk, VK_NULL_HANDLE, &set), VK_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(set, reinterpret_cast<VkDescriptorSet>(std::uintptr_t{0x77}));
    VkDescriptorSet null_set = VK_NULL_HANDLE;
    EXPECT_EQ(releaseDescriptorSet(vk, VK_NULL_HANDLE, &null_set), VK_SUCCESS);
    // Neither the refused release nor the null one counts as a release.
    EXPECT_EQ(getManagedDescriptorSetReleaseCount(), 0U);
}

// The numbers of the manifest line and the present-mode line, against vulkaninfo's report of the
// same device and surface.
std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t end = line.find(' ', at);
        // The last word has no space after it, so it runs to the end of the line.
        if (end == std::string::npos) end = line.size();
        const std::string word = line.substr(at, end - at);
        const auto equals = word.find('=');
        // A word is split at its first equals sign, so "schema=renderer-capabilities-v1" is stored
        // under "schema". Words without one, such as the bracketed tag, are skipped, a repeated
        // key keeps its last value, and a quoted value with spaces is cut at the first space.
        if (equals != std::string::npos) out[word.substr(0, equals)] = word.substr(equals + 1);
        at = end + 1;
    }
    return out;
}

// A command that cannot be started gives an empty string and the exit status is dropped, so a
// caller has to check that the text holds what it needs before relying on it.
std::string command_output(const char* command) {
    std::string out;
    std::FILE* pipe = ::popen(command, "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, read);
    ::pclose(pipe);
    return out;
}

// The result runs from the first occurrence of the prefix up to, but without, the newline. If no
// newline follows, the length becomes huge and substr stops at the end of the text. A missing
// prefix gives an empty string.
std::string line_starting(const std::string& text, const std::string& prefix) {
    const auto at = text.find(prefix);
    if (at == std::string::npos) return {};
    return text.substr(at, text.find('\n', at) - at);
}

TEST(DeviceReport, AVisibleWindowAgreesWithVulkaninfo) {
    // Both variables are cleared, so values inherited from the shell can neither hide the window
    // nor switch on the candidate mode.
    ScopedEnv hide("TESSERAN_HIDE_WINDOW", std::nullopt);
    ScopedEnv candidate("TESSERAN_CANDIDATE", std::nullopt);
    testing::internal::CaptureStdout();
    VulkanDeviceContext* context = createVulkanDeviceContext("report");
    const std::string out = drav_host_test::echoed(testing::internal::GetCapturedStdout());
    ASSERT_NE(context, nullptr) << out;
    // The checks below need only the captured text, so the device is destroyed first and an
    // assertion that returns early leaves nothing open.
    destroyVulkanDeviceContext(context);
    glfwTerminate();
    EXPECT_THAT(out, HasSubstr("[display] retinaFramebuffer=on policy=native\n"
                               "[display] presentation=windowed extent=1920x1080\n"));
    EXPECT_THAT(out, HasSubstr("[renderer-device] candidate=0 compatible=1 score=314 type=4 "
                               "graphicsQueue=0 presentQueue=0 anisotropy=1 portability=0 "
                               "name=\"llvmpipe"));
    const std::string present = line_starting(out, "[present-mode]");
    const std::string info = command_output("vulkaninfo 2>/dev/null");
    ASSERT_THAT(info, HasSubstr("maxImageDimension2D"));
    // The surface's present modes, as vulkaninfo lists them for this X server.
    const auto listed = [&info](const char* mode) {
        return info.find(std::string("\t\t") + mode + "\n") != std::string::npos ? "1" : "0";
    };
    // The relaxed FIFO mode has no field of its own in the report line but still belongs in its
    // count.
    std::size_t modes = 0;
    for (const char* mode : {"PRESENT_MODE_IMMEDIATE_KHR", "PRESENT_MODE_MAILBOX_KHR",
                             "PRESENT_MODE_FIFO_KHR", "PRESENT_MODE_FIFO_RELAXED_KHR"})
        modes += listed(mode)[0] == '1' ? 1 : 0;
    EXPECT_EQ(present, std::string("[present-mode] policy=visible-game count=") +
                           std::to_string(modes) + " fifo=" + listed("PRESENT_MODE_FIFO_KHR") +
                           " mailbox=" + listed("PRESENT_MODE_MAILBOX_KHR") + " immediate=" +
                           listed("PRESENT_MODE_IMMEDIATE_KHR") + " selected=mailbox value=1");
    // The check above follows whatever vulkaninfo reports; this one fixes the values, so a change
    // in the X server or driver that moves both reports together is still noticed.
    EXPECT_EQ(present,
              "[present-mode] policy=visible-game count=4 fifo=1 mailbox=1 immediate=1 "
              "selected=mailbox value=1");

    // The map is not const because operator[] inserts an empty string for a missing key, which
    // then fails its comparison.
    auto manifest = fields(line_starting(out, "[renderer-capability-manifest]"));
    // The first "key = number" of vulkaninfo's report.
    const auto info_number = [&info](const std::string& key) {
        // The space after the key keeps a longer name that begins the same way from matching. From
        // "timestampValidBits = 64" the search moves to the equals sign, skips the spaces and
        // returns the digits "64".
        std::size_t at = info.find(key + " ");
        // A question mark is returned because a field missing from the manifest reads as an empty
        // string; two absences must not compare equal.
        if (at == std::string::npos) return std::string("?");
        at = info.find('=', at);
        const std::size_t start = info.find_first_not_of(' ', at + 1);
        const std::size_t end = info.find_first_not_of("0123456789", start);
        return info.substr(start, end - start);
    };
    EXPECT_EQ(manifest["maxImage2D"], info_number("maxImageDimension2D"));
    EXPECT_EQ(manifest["graphicsTimestampBits"], info_number("timestampValidBits"));
    EXPECT_EQ(manifest["graphicsTimestampBits"], "64");
    EXPECT_EQ(manifest["depthFormat"], "126");
    const bool budget = info.find("VK_EXT_memory_budget") != std::string::npos;
    EXPECT_EQ(manifest["memoryBudgetSupported"], budget ? "1" : "0");
    EXPECT_EQ(manifest["memoryBudgetSupported"], "0");
    EXPECT_EQ(manifest["schema"], "renderer-capabilities-v1");
    EXPECT_EQ(manifest["properties2"], "1");
    EXPECT_EQ(manifest["swapchainEnabled"], "1");
    auto capabilities = fields(line_starting(out, "[renderer-capabilities]"));
    EXPECT_EQ(capabilities["maxImage2D"], manifest["maxImage2D"]);
    EXPECT_EQ(capabilities["score"], "314");
}

// The colour the X server shows at a window's point, as 0xRRGGBB.
unsigned long window_pixel(GLFWwindow* window, int x, int y) {
    using DisplayOf = Display* (*)();
    using WindowOf = ::Window (*)(GLFWwindow*);
    const auto display_of = reinterpret_cast<DisplayOf>(dlsym(RTLD_DEFAULT, "glfwGetX11Display"));
    const auto window_of = reinterpret_cast<WindowOf>(dlsym(RTLD_DEFAULT, "glfwGetX11Window"));
    // All bits set lies outside the 24-bit colours the tests draw, so a failed read can never pass
    // for a pixel.
    if (display_of == nullptr || window_of == nullptr) return ~0UL;
    Display* display = display_of();
    // XSync waits until the server has processed the requests sent on this connection, so the
    // image read next includes them. False keeps the queued events for GLFW.
    XSync(display, False);
    XImage* image = XGetImage(display, window_of(window), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0UL;
    // The mask drops whatever lies above the 24 colour bits, so the value compares directly with
    // 0xRRGGBB.
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// A visible 96 x 64 window's device context and its command pool.
struct PresentDevice {
    PresentDevice() {
        testing::internal::CaptureStdout();
        context = createVulkanDeviceContext("present");
        if (context != nullptr) {
            VkCommandPoolCreateInfo info{};
            info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
            info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
            info.queueFamilyIndex = context->graphics_family;
            vkCreateCommandPool(context->device, &info, nullptr, &pool);
            // The swapchain is created while output is still captured, because the tests look for
            // its [present] line in the printed text.
            swapchain = createVulkanSwapchainContext(context, pool);
        }
        printed = drav_host_test::echoed(testing::internal::GetCapturedStdout());
    }
    ~PresentDevice() {
        if (context != nullptr) {
            // The device has to be idle before anything it may still be using is destroyed; then
            // the swapchain, the pool, the device and finally GLFW go, each before what it depends
            // on.
            vkDeviceWaitIdle(context->device);
            destroyVulkanSwapchainContext(context, swapchain);
            if (pool != VK_NULL_HANDLE) vkDestroyCommandPool(context->device, pool, nullptr);
        }
        destroyVulkanDeviceContext(context);
        glfwTerminate();
    }
    // The window must be visible, because X refuses to read pixels from a window that is not
    // viewable.
    ScopedEnv show{"TESSERAN_HIDE_WINDOW", std::nullopt};
    ScopedEnv width{"DRAV_WINDOW_WIDTH", "96"};
    ScopedEnv height{"DRAV_WINDOW_HEIGHT", "64"};
    VulkanDeviceContext* context = nullptr;
    VkCommandPool pool = VK_NULL_HANDLE;
    SwapchainContext* swapchain = nullptr;
    std::string printed;
};

// Fills an image's rows, pixel by pixel (blue, green, red, unused), with `colour(x, y)`.
template <typename Colour>
void fill(const SwapchainContext* swapchain, std::uint32_t index, Colour colour) {
    for (std::uint32_t y = 0; y < swapchain->extent.height; ++y) {
        // Rows are found by the pitch, which may be larger than four bytes times the width.
        std::uint8_t* row = swapchain->host_pixels[index] + y * swapchain->host_row_pitch;
        for (std::uint32_t x = 0; x < swapchain->extent.width; ++x) {
            const std::uint32_t rgb = colour(x, y);
            // The lowest byte comes first: 0x102030 is written as 30, 20, 10, 00.
            const std::uint8_t bgrx[4] = {static_cast<std::uint8_t>(rgb),
                                          static_cast<std::uint8_t>(rgb >> 8),
                                          static_cast<std::uint8_t>(rgb >> 16), 0};
            std::memcpy(row + x * 4, bgrx, 4);
        }
    }
}

TEST(ShmPresent, ACpuDeviceHandsXvfbItsFramesThroughSharedMemoryInTurn) {
    PresentDevice device;
    ASSERT_NE(device.context, nullptr) << device.printed;
    ASSERT_NE(device.swapchain, nullptr) << device.printed;
    // lavapipe is a CPU device, and Xvfb has MIT-SHM but no DRI3.
    EXPECT_THAT(device.printed,
                HasSubstr("[present] path=x11-shm images=2 extent=96x64 rowPitch="));
    ASSERT_NE(device.swapchain->shm, nullptr);
    // The two paths exclude each other: with shared memory there is no Vulkan swapchain, and the
    // switched-off test below checks the reverse.
    EXPECT_EQ(device.swapchain->swapchain, VK_NULL_HANDLE);
    RendererSwapchainGeneration generation{};
    ASSERT_TRUE(rendererSwapchainGenerationDescribe(&generation, device.swapchain, 1,
                                                    device.context->depth_format));
    EXPECT_EQ(generation.shm_presented, 1);

    // Each frame takes the next image; a presented frame shows once handed over (after the next
    // frame's submission), its quadrants where drawn.
    const std::uint32_t frames[3][4] = {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                                        {0x102030, 0x405060, 0x708090, 0xA0B0C0},
                                        {0x00FFFF, 0xFF00FF, 0xFFFF00, 0x000000}};
    for (std::uint32_t f = 0; f < 3; ++f) {
        // 99 is no valid index for two images, so an acquire that leaves it unwritten is caught.
        std::uint32_t index = 99;
        ASSERT_EQ(shmPresentAcquire(device.context, device.swapchain, &index), VK_SUCCESS);
        // With two images the frames take 0, 1 and 0, so the third one reuses the first image.
        EXPECT_EQ(index, f % 2);
        fill(device.swapchain, index, [&](std::uint32_t x, std::uint32_t y) {
            // The lower half adds 2 and the right half adds 1, so the point (90, 60) gets colour 3
            // and (10, 60) gets colour 2.
            return frames[f][(y >= 32 ? 2 : 0) + (x >= 48 ? 1 : 0)];
        });
        ASSERT_EQ(shmPresentImage(device.context, device.swapchain, index), VK_SUCCESS);
        // Presenting alone leaves the new frame pending, so the window still shows the one before.
        // Frame 0 has none before it.
        if (f > 0) EXPECT_EQ(window_pixel(device.context->window, 10, 10), frames[f - 1][0]) << f;
        // The flush hands over the pending image without waiting for another frame, so the colours
        // can be read straight away.
        ASSERT_EQ(shmPresentFlush(device.swapchain), VK_SUCCESS);
        EXPECT_EQ(device.swapchain->host_pending, 0U);
        EXPECT_EQ(window_pixel(device.context->window, 10, 10), frames[f][0]) << f;
        EXPECT_EQ(window_pixel(device.context->window, 90, 10), frames[f][1]) << f;
        EXPECT_EQ(window_pixel(device.context->window, 10, 60), frames[f][2]) << f;
        EXPECT_EQ(window_pixel(device.context->window, 90, 60), frames[f][3]) << f;
    }
    // Valid indices are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(shmPresentImage(device.context, device.swapchain, 2), VK_ERROR_INITIALIZATION_FAILED);

    // Another framebuffer size puts the images out of date. The sizes asked once are kept until an
    // event pump delivers the change (here the library's own, through the size callback).
    int kept_w = 0;
    int kept_h = 0;
    // The size is asked before the resize so that the old value is already kept when the window
    // changes.
    drav_native::cached_framebuffer_size(device.context->window, &kept_w, &kept_h);
    glfwSetWindowSize(device.context->window, 128, 64);
    int w = 0;
    int h = 0;
    drav_native::cached_framebuffer_size(device.context->window, &w, &h);
    EXPECT_EQ(w, kept_w);
    EXPECT_EQ(h, kept_h);
    // The server may answer with the new size before the library has its event: the sizes kept
    // follow once a pump delivers it.
    for (int i = 0; i < 200 && w != 128; ++i) {
        // Each wait ends early if an event arrives, so 200 rounds of 10 ms limit the loop to about
        // two seconds of waiting; the assertion after it reports a size that never came.
        glfwWaitEventsTimeout(0.01);
        drav_native::cached_framebuffer_size(device.context->window, &w, &h);
    }
    ASSERT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    std::uint32_t index = 0;
    EXPECT_EQ(shmPresentAcquire(device.context, device.swapchain, &index),
              VK_ERROR_OUT_OF_DATE_KHR);
}

TEST(ShmPresent, SwitchedOffTheFramesGoThroughTheSwapchain) {
    // The variable has to be set before the device is built, because its constructor already
    // chooses the path.
    ScopedEnv off("DRAV_SHM_PRESENT", "0");
    PresentDevice device;
    ASSERT_NE(device.swapchain, nullptr) << device.printed;
    EXPECT_THAT(device.printed, HasSubstr("[present] path=swapchain reason=switched-off\n"));
    EXPECT_EQ(device.swapchain->shm, nullptr);
    EXPECT_NE(device.swapchain->swapchain, VK_NULL_HANDLE);
    EXPECT_EQ(shm_present_refusal(device.context), std::string("switched-off"));
}

TEST(DeviceReport, AMaterialDiagnosticNeedsTheHarness) {
    ScopedEnv hide("TESSERAN_HIDE_WINDOW", "1");
    ScopedEnv diagnostic("DRAV_RENDER_MATERIAL_DIAGNOSTIC", "wireframe");
    // Neither a value that merely begins with 1 nor the word "true" turns the mode on; the exact
    // "1" used further down does.
    for (const char* candidate : {"1x", "true"}) {
        ScopedEnv harness("TESSERAN_CANDIDATE", candidate);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        VulkanDeviceContext* context = createVulkanDeviceContext("diagnostic");
        // GoogleTest allows one capture per stream at a time, so both are collected before the
        // next round or the Device below starts another.
        drav_host_test::echoed(testing::internal::GetCapturedStdout());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(context, nullptr) << candidate;
        EXPECT_THAT(err, HasSubstr("Material diagnostic requires a valid Tesseran mode and "
                                   "supported wireframe feature\n"));
    }
    ScopedEnv harness("TESSERAN_CANDIDATE", "1");
    Device device;
    ASSERT_NE(device.context, nullptr);
    EXPECT_THAT(device.printed, HasSubstr("[material-diagnostic] view=wireframe "
                                          "panelSampling=filtered wireframeSupported=1 "
                                          "wireframeEnabled=1\n"));
    // The printed line is not enough: the feature must also be among those recorded as enabled for
    // the device.
    EXPECT_EQ(device.context->manifest.enabled_features.fillModeNonSolid, VK_TRUE);
}

TEST(Clipboard, RoundTripOnXvfbAndNothingAfterRelease) {
    ScopedEnv hide("TESSERAN_HIDE_WINDOW", "1");
    testing::internal::CaptureStdout();
    GLFWwindow* window = initWindow("clipboard");
    testing::internal::GetCapturedStdout();
    ASSERT_NE(window, nullptr);
    // The accented letters take two bytes each and the last symbol four, so the round trip covers
    // more than plain ASCII.
    const std::string text = "Dravmark \xc3\xa9t\xc3\xa9 \xf0\x9f\x9a\x80";
    EXPECT_EQ(setClipboardText(text.c_str()), 1);
    ASSERT_NE(getClipboardText(), nullptr);
    EXPECT_EQ(std::string(getClipboardText()), text);
    // Through the host services table's clipboard group.
    EXPECT_EQ(writeClipboard(nullptr, "grouped", 7), 0);
    char buffer[64];
    std::uint32_t length = 0;
    EXPECT_EQ(readClipboard(nullptr, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, length), "grouped");
    // Refused texts leave the clipboard alone.
    EXPECT_EQ(setClipboardText(std::string(4097, 'a').c_str()), 0);
    // The literal is split because a hex escape takes every hex digit that follows, and the b
    // would become part of it. A lone 0x80 byte is not valid UTF-8.
    EXPECT_EQ(setClipboardText("a\x80"
                               "b"),
              0);
    EXPECT_EQ(setClipboardText(""), 0);
    EXPECT_EQ(std::string(getClipboardText()), "grouped");
    // The window itself lives until glfwDestroyWindow, so the refusals that follow come from
    // releasing the bindings and not from a missing window.
    releaseWindowBindings(window);
    EXPECT_EQ(setClipboardText("after"), 0);
    EXPECT_EQ(getClipboardText(), nullptr);
    EXPECT_EQ(writeClipboard(nullptr, "after", 5), 3);
    glfwDestroyWindow(window);
    glfwTerminate();
}

// The host run's audio context (no window needed): made when the product asks for it, unless
// DRAV_AUDIO_DISABLED switches it off.
TEST(AudioContext, MadeWhenAskedUnlessDisabled) {
    struct Row {
        const char* disabled;
        bool asked;
        bool expected;
    };
    // Of the values tried, only an unset variable, "0" and lower-case "false" leave audio on;
    // "FALSE" switches it off. The last row shows that nothing is made unless asked for, even with
    // audio enabled.
    const Row rows[] = {{nullptr, true, true},  {"0", true, true},  {"false", true, true},
                        {"FALSE", true, false}, {"1", true, false}, {nullptr, false, false}};
    HostSubsystems& subsystems = vulkan_host_subsystems();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << (row.disabled ? row.disabled : "unset") << " asked=" << row.asked);
        ScopedEnv disabled("DRAV_AUDIO_DISABLED", row.disabled == nullptr
                                                      ? std::nullopt
                                                      : std::optional<std::string>(row.disabled));
        testing::internal::CaptureStdout();
        AudioContext* audio = subsystems.createAudioContext(row.asked);
        drav_host_test::echoed(testing::internal::GetCapturedStdout());
        EXPECT_EQ(audio != nullptr, row.expected);
        if (audio != nullptr) {
            EXPECT_TRUE(audioContextIsCurrent(audio));
        }
        // This also runs in the rows where no context was made, so destroying has to accept null.
        subsystems.destroyAudioContext(audio);
    }
}

}  // namespace
