// Stepped uploads as the frame loop drives them: one step per "frame" with a 256 KiB allowance,
// the frame's fence wait standing in as a queue wait after each step that left a copy in flight.
// Reports the steps per upload and the CPU time per step. Needs a display and a Vulkan device:
// run it by hand under xvfb-run with lavapipe, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/resident_upload

#include "gpu/device.h"
#include "gpu/resident_uploads.h"
#include "gpu/transitions.h"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace drav_native;

// Two benchmarks share one lazily built device and drive an upload through the same three stages:
// begin, step until done, finish. The loop in run owns the stepping and counts it, while each
// benchmark supplies a lambda that binds its step function to the source bytes. Whatever finish
// hands back is destroyed inside the iteration, so the begin, finish and destroy calls are timed
// along with the steps.
constexpr std::uint64_t kAllowance = 256 * 1024;
constexpr VkDeviceSize kUnlimited = ~VkDeviceSize{0};

struct Device {
    Device() {
        ::setenv("TESSERAN_HIDE_WINDOW", "1", 1);
        context = createVulkanDeviceContext("resident-upload");
        // Without a context the pool stays null, and each benchmark checks the context before it
        // uses either.
        if (context != nullptr) pool = createCommandPool(context->device, context->graphics_family);
    }
    ~Device() {
        // The pool was created from the context's device, so it must go while that device still
        // exists.
        if (context != nullptr) vkDestroyCommandPool(context->device, pool, nullptr);
        destroyVulkanDeviceContext(context);
        glfwTerminate();
    }
    VulkanDeviceContext* context = nullptr;
    VkCommandPool pool = VK_NULL_HANDLE;
};

Device& device() {
    // Built on the first call and kept until exit, so both benchmarks use one device and a failed
    // creation is not retried.
    static Device shared;
    return shared;
}

// Calls step until it returns VK_SUCCESS and returns the number of calls, the successful one
// included. VK_NOT_READY means go round again; any other result aborts the process.
template <class Upload, class Step>
std::uint64_t run(Device& d, Upload& upload, Step step) {
    std::uint64_t steps = 0;
    for (;;) {
        std::uint64_t bytes = 0;
        const VkResult result = step(upload, &bytes);
        ++steps;
        if (result == VK_SUCCESS) return steps;
        if (result != VK_NOT_READY) std::abort();
        // Waiting here lets the pending copy finish before the next step. Without it the loop
        // would keep polling an unfinished fence and the step count would grow with GPU speed.
        if (upload.pending.fence != VK_NULL_HANDLE) vkQueueWaitIdle(d.context->graphics_queue);
    }
}

void BM_BufferUpload16MiB(benchmark::State& state) {
    Device& d = device();
    if (d.context == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const std::vector<std::uint8_t> source(16 * 1024 * 1024, 0x5A);
    std::uint64_t steps = 0;
    for (auto _ : state) {
        ResidentBufferUpload upload{};
        if (!beginBufferUpload(d.context, source.size(), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                               kAllowance, kUnlimited, kUnlimited, &upload))
            std::abort();
        steps += run(d, upload, [&](ResidentBufferUpload& u, std::uint64_t* bytes) {
            return stepBufferUpload(d.context, d.pool, &u, source.data(), kAllowance, bytes);
        });
        BufferAllocation out{};
        std::uint64_t out_bytes = 0;
        if (!finishBufferUpload(d.context, &upload, &out, &out_bytes)) std::abort();
        destroyBufferMemory(d.context, &out);
    }
    // kAvgIterations divides the sum by the iterations: 640 steps over 10 uploads reads as 64.
    state.counters["steps_per_upload"] =
        benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
    // The rate is steps per CPU second and kInvert turns it over: 640 steps in 0.32 s gives 0.0005
    // s per step. Time blocked in the queue wait adds little, because the thread is not running
    // then.
    state.counters["cpu_per_step"] = benchmark::Counter(
        double(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BufferUpload16MiB)->Unit(benchmark::kMillisecond);

void BM_ImageChainUpload2048(benchmark::State& state) {
    Device& d = device();
    if (d.context == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    MipChainLayout layout{};
    // 2048 is 2 to the 11th, so 11 halvings plus the base give 12 levels down to 1x1.
    // beginImageUpload must be given the same size and level count.
    if (!compute_mip_chain_layout(2048, 2048, 12, 4, &layout)) std::abort();
    const std::vector<std::uint8_t> source(layout.total_bytes, 0xA5);
    std::uint64_t steps = 0;
    for (auto _ : state) {
        ResidentImageUpload upload{};
        if (!beginImageUpload(d.context, 2048, 2048, 12, VK_FORMAT_R8G8B8A8_UNORM,
                              layout.total_bytes, kAllowance, kUnlimited, kUnlimited, &upload))
            std::abort();
        steps += run(d, upload, [&](ResidentImageUpload& u, std::uint64_t* bytes) {
            return stepImageUpload(d.context, d.pool, &u, source.data(), kAllowance, bytes);
        });
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        std::uint64_t image_bytes = 0;
        if (!finishImageUpload(d.context, &upload, &image, &memory, &image_bytes)) std::abort();
        vkDestroyImage(d.context->device, image, nullptr);
        releaseVulkanMemory(d.context->device, &memory);
    }
    state.counters["steps_per_upload"] =
        benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
    state.counters["cpu_per_step"] = benchmark::Counter(
        double(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImageChainUpload2048)->Unit(benchmark::kMillisecond);

}  // namespace
