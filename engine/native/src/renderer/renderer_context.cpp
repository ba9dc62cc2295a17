/*
 * Builds the shader asset paths from a composition and replaces the swapchain after a size change,
 * along with the primary, post-process and display passes' resources and the frame capture. The
 * resize callback only raises a flag in the context; recreateApplicationSwapchain does the work.
 * It builds a replacement swapchain and one candidate per pass, all stamped with the same
 * generation number, and hands them to a transaction. The transaction checks them all before
 * committing the first, so a refusal leaves the passes on their current generation. Only after the
 * commit does the context take the new swapchain and destroy the old one.
 */
#include "renderer/renderer_context.h"

#include "drav_core/numeric.h"
#include "drav_native/host/frame_capture.h"
#include "window/window.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace drav_native {

namespace {

// Fills the vertex and fragment buffers of one program. The vertex path is required; an empty
// fragment path passes only when fragment_optional is set, and then leaves an empty string.
bool switch_path(const drav_entry_abi::RawShaderProgramV1& program, bool fragment_optional,
                 char (&vertex)[kShaderPathBufferBytes], char (&fragment)[kShaderPathBufferBytes]) {
    const auto build = [](const char* path, std::uint32_t length, bool optional,
                          char(&out)[kShaderPathBufferBytes]) {
        // The source path comes with a length and is copied without a terminator, so this zero
        // fill is what ends the string. At the 240-byte limit, 7 + 240 = 247 bytes are used and
        // the last of the 248 stays zero.
        std::memset(out, 0, sizeof out);
        if (length == 0 && optional) return true;
        if (length < 1 || length > drav_entry_abi::kShaderPathBytes) return false;
        std::memcpy(out, "assets/", 7);
        std::memcpy(out + 7, path, length);
        return true;
    };
    // The && stops at the first failure, so a bad vertex length leaves the fragment buffer
    // untouched.
    return build(program.vertex_path, program.vertex_path_length, false, vertex) &&
           build(program.fragment_path, program.fragment_path_length, fragment_optional, fragment);
}

}  // namespace

bool build_shader_paths(const drav_entry_abi::RawRenderCompositionV1& composition,
                        char (&out)[kShaderPathCount][kShaderPathBufferBytes]) {
    // Only the shadow program may lack a fragment path. After a false result the output is partly
    // written: if the post program fails, the shadow and basic slots are already filled and the
    // sprite slots are not, so callers must not use it.
    return switch_path(composition.shadow, true, out[kShadowVertex], out[kShadowFragment]) &&
           switch_path(composition.basic, false, out[kBasicVertex], out[kBasicFragment]) &&
           switch_path(composition.post, false, out[kPostVertex], out[kPostFragment]) &&
           switch_path(composition.sprite, false, out[kSpriteVertex], out[kSpriteFragment]);
}

// ---- Generation transaction.

RendererGenerationTransaction* createRendererGenerationTransaction(
    PrimaryPass* primary, PrimaryPassCandidate* candidate, PostProcessContext* post,
    PostProcessCandidate* post_candidate, DisplayPass* display,
    DisplayPassCandidate* display_candidate, TesseranCapture** capture_slot,
    TesseranCapture* new_capture) {
    // The post pair must be both present or both null. A pass whose candidate failed to build
    // therefore refuses the whole transaction here, instead of being skipped as though there were
    // no post-process.
    if (primary == nullptr || candidate == nullptr || display == nullptr ||
        display_candidate == nullptr || capture_slot == nullptr || new_capture == nullptr ||
        (post == nullptr) != (post_candidate == nullptr))
        return nullptr;
    // The primary candidate's number is the reference for the others, and 0 is refused. On any
    // null return the caller still owns the candidates and the capture.
    const std::uint32_t number = primaryPassGenerationCandidateGeneration(candidate);
    if (number == 0 || displayPassGenerationCandidateGeneration(display_candidate) != number ||
        (post_candidate != nullptr && postProcessGenerationCandidateId(post_candidate) != number) ||
        !tesseranCaptureMatchesGeneration(new_capture, number))
        return nullptr;
    return new (std::nothrow) RendererGenerationTransaction{
        primary,           candidate,    post,        post_candidate, display,
        display_candidate, capture_slot, new_capture, number,         0};
}

// Asks every participant again without changing anything. A transaction that has committed is
// never ready again, so a second commit returns false.
bool rendererGenerationTransactionIsReady(const RendererGenerationTransaction* t) {
    return t != nullptr && t->committed == 0 &&
           primaryPassGenerationCandidateCanCommit(t->primary, t->primary_candidate) &&
           (t->post_candidate == nullptr ||
            postProcessGenerationCandidateCanCommit(t->post, t->post_candidate)) &&
           displayPassGenerationCandidateCanCommit(t->display, t->display_candidate) &&
           tesseranCaptureMatchesGeneration(t->new_capture, t->number);
}

bool commitRendererGenerationTransaction(RendererGenerationTransaction* t) {
    if (!rendererGenerationTransactionIsReady(t)) return false;
    // Readiness was checked: these commits cannot fail.
    const auto broken = [] {
        // By now an earlier pass may already have switched to the new generation and there is no
        // way back, so the process stops rather than draw with passes of mixed generations.
        std::fputs("renderer generation transaction broke after its readiness check\n", stderr);
        std::abort();
    };
    if (!commitPrimaryPassGenerationCandidate(t->primary, t->primary_candidate)) broken();
    // A committed candidate belongs to its pass. Clearing the pointer keeps
    // destroyRendererGenerationTransaction from releasing it a second time.
    t->primary_candidate = nullptr;
    if (t->post_candidate != nullptr &&
        !commitPostProcessGenerationCandidate(t->post, t->post_candidate))
        broken();
    t->post_candidate = nullptr;
    if (!commitDisplayPassGenerationCandidate(t->display, t->display_candidate)) broken();
    t->display_candidate = nullptr;
    // The slot receives the new capture before the old one is destroyed, so it never points at a
    // destroyed capture.
    TesseranCapture* replaced = *t->capture_slot;
    *t->capture_slot = t->new_capture;
    t->new_capture = nullptr;
    tesseranCaptureDestroy(replaced);
    t->committed = 1;
    return true;
}

// Serves both outcomes: an uncommitted transaction takes its candidates and new capture with it, a
// committed one has only null pointers left. The replacement swapchain is not held here and stays
// the caller's to destroy.
void destroyRendererGenerationTransaction(RendererGenerationTransaction* t) {
    if (t == nullptr) return;
    destroyPrimaryPassGenerationCandidate(t->primary, t->primary_candidate);
    destroyPostProcessGenerationCandidate(t->post, t->post_candidate);
    destroyDisplayPassGenerationCandidate(t->display, t->display_candidate);
    tesseranCaptureDestroy(t->new_capture);
    delete t;
}

// ---- Renderer context.

void framebufferResizeCallback(GLFWwindow* window, int, int) {
    // The window's user pointer must be the renderer_context, or null while there is none.
    auto* context = static_cast<renderer_context*>(glfwGetWindowUserPointer(window));
    if (context != nullptr) context->framebuffer_resized = 1;
}

// Returns 1 once the new generation is in place and 0 otherwise, including when the window is
// closing. On 0 the resize flag and the generation number stay as they were.
std::int32_t recreateApplicationSwapchain(renderer_context* context,
                                          TesseranCapture** capture_slot) {
    if (context == nullptr || capture_slot == nullptr || *capture_slot == nullptr ||
        context->device_context == nullptr || context->swapchain == nullptr)
        return 0;
    VulkanDeviceContext* device = context->device_context;
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(device->window, &width, &height);
    // A minimised window reports a zero-sized framebuffer, for which no swapchain can be made. The
    // close flag is tested after each wait so that shutdown does not hang here.
    while (width == 0 || height == 0) {
        wait_window_events(0.1);
        if (glfwWindowShouldClose(device->window) != 0) return 0;
        glfwGetFramebufferSize(device->window, &width, &height);
    }
    // The old capture and swapchain are destroyed further down, and the GPU must have finished
    // with them first.
    vkDeviceWaitIdle(device->device);
    VkSurfaceFormatKHR format{};
    if (getBestSurfaceFormat(device, &format) == 0) {
        std::fputs("Unable to query replacement swapchain surface format\n", stderr);
        return 0;
    }
    // Either a new format or a new colour space refuses the resize. The test comes before anything
    // is created, so there is nothing to release.
    if (format.format != device->surface_format.format ||
        format.colorSpace != device->surface_format.colorSpace) {
        std::fputs("Swapchain surface format changed; full pipeline rebuild is required\n", stderr);
        return 0;
    }
    SwapchainContext* replacement = createVulkanSwapchainContextReplacing(
        device, context->command_pool, context->swapchain->swapchain);
    if (replacement == nullptr) return 0;
    // Stored in the context only on success, so after generation 4 a failed attempt and its retry
    // both use 5.
    const std::uint32_t number = context->generation_number + 1;
    RendererSwapchainGeneration generation{};
    if (!rendererSwapchainGenerationDescribe(&generation, replacement, number,
                                             device->depth_format)) {
        destroyVulkanSwapchainContext(device, replacement);
        return 0;
    }
    DisplayPassCandidate* display_candidate =
        createDisplayPassGenerationCandidate(context->display_pass, &generation);
    PostProcessCandidate* post_candidate =
        context->post_process == nullptr
            ? nullptr
            : createPostProcessGenerationCandidate(context->post_process, &generation);
    // Computed from the new extent, since the CPU pixel budget depends on the framebuffer size.
    // For the primary candidate, a scale of zero or less, above 1 or NaN fails the range test and
    // becomes 1.
    const float scene_scale = render_quality_policy_scene_scale(
        context->quality, render_quality_cpu_device(device->manifest),
        pack_extent(replacement->extent.width, replacement->extent.height));
    // Without a post-process pass a scene colour view is never asked for; with one, a failed
    // candidate leaves the view null and the transaction is refused below.
    PrimaryPassCandidate* primary_candidate =
        context->post_process != nullptr && post_candidate == nullptr
            ? nullptr
            : createPrimaryPassGenerationCandidate(
                  context->primary_pass, &generation,
                  postProcessGenerationCandidateSceneColorView(post_candidate),
                  scene_scale > 0.0F && scene_scale <= 1.0F ? scene_scale : 1.0F);
    TesseranCapture* capture =
        tesseranCaptureCreate(context->subsystems, context->device_services, &generation);
    RendererGenerationTransaction* transaction = createRendererGenerationTransaction(
        context->primary_pass, primary_candidate, context->post_process, post_candidate,
        context->display_pass, display_candidate, capture_slot, capture);
    // No transaction took ownership, so each piece is released here, with the swapchain they were
    // described from last.
    if (transaction == nullptr) {
        destroyPrimaryPassGenerationCandidate(context->primary_pass, primary_candidate);
        destroyPostProcessGenerationCandidate(context->post_process, post_candidate);
        destroyDisplayPassGenerationCandidate(context->display_pass, display_candidate);
        tesseranCaptureDestroy(capture);
        destroyVulkanSwapchainContext(device, replacement);
        return 0;
    }
    // From here the transaction owns the candidates and the capture; only the replacement
    // swapchain needs separate release.
    if (!commitRendererGenerationTransaction(transaction)) {
        destroyRendererGenerationTransaction(transaction);
        destroyVulkanSwapchainContext(device, replacement);
        return 0;
    }
    destroyRendererGenerationTransaction(transaction);
    const float previous_scale = context->quality.scene_scale;
    context->quality.scene_scale = scene_scale;
    const std::uint64_t scene_extent = renderQualitySceneExtent(
        &context->quality, pack_extent(replacement->extent.width, replacement->extent.height));
    // The cast keeps the low half and the shift brings down the high half: a packed 1280x720 gives
    // width 1280 and height 720.
    const auto scene_width = static_cast<std::uint32_t>(scene_extent);
    const auto scene_height = static_cast<std::uint32_t>(scene_extent >> 32);
    std::printf(
        "[render-quality] phase=resize tier=%s output=%ux%u previousSceneScale=%.3f "
        "sceneScale=%.3f sceneExtent=%ux%u\n",
        renderQualityTierName(context->quality.tier), replacement->extent.width,
        replacement->extent.height, static_cast<double>(previous_scale),
        static_cast<double>(scene_scale), scene_width, scene_height);
    std::fflush(stdout);
    // The context points at the replacement before the old swapchain goes, and the passes have
    // already moved off it in the commit.
    SwapchainContext* old = context->swapchain;
    context->swapchain = replacement;
    destroyVulkanSwapchainContext(device, old);
    context->framebuffer_resized = 0;
    context->generation_number = number;
    std::printf("[swapchain] recreated generation=%u extent=%ux%u images=%u\n", number,
                replacement->extent.width, replacement->extent.height, replacement->image_count);
    std::fflush(stdout);
    return 1;
}

}  // namespace drav_native
