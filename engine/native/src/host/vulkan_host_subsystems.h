/*
 * Connects the host run's virtual interface to GLFW and to the free functions of drav_native. Most
 * overrides pass their arguments straight through, and the class declares no data members, so the
 * state it works on lives in its base, in the objects passed in or behind those functions. A few
 * overrides add a rule of their own: a missing window, the ownership of the presentation object
 * and the conditions for opening audio. Objects made by a create or initialize override go back
 * through the matching destroy override, and the window library is terminated after the last use
 * of any window.
 */
#pragma once
// The build's subsystems behind the host run's seam: GLFW, FreeType and OpenAL, the camera, the
// presentation pull and the application audio over the scene's half (SceneSubsystems: the
// visible-entity lists, the submission plans, the UI compositor) and the renderer's
// (RendererSubsystems: the Vulkan renderer core, the render bridge, the passes and the promotion
// device).
#include "../audio/application_audio.h"
#include "../audio/audio_context.h"
#include "../audio/audio_residency_tables.h"
#include "../audio/sound_registry.h"
#include "../presentation/application_presentation.h"
#include "../residency/model_preparation_table.h"
#include "../text/ui_text.h"
#include "../window/window.h"
#include "scene/camera.h"
#include "scene/local_lighting.h"
#include "scene/scene_subsystems.h"

#include <GLFW/glfw3.h>

#include <new>

namespace drav_native {

// The build's subsystems; tests derive from it to steer a real run (resize the window at a
// chosen frame, say).
class VulkanHostSubsystems : public SceneSubsystems {
  public:
    // Seconds on GLFW's timer, which starts when the library is initialised, so differences
    // between two readings are meaningful but the value is not a time of day.
    double get_time() override { return glfwGetTime(); }
    void poll_events() override { pump_window_events(); }
    void wait_events_timeout(double seconds) override { wait_window_events(seconds); }
    int window_should_close(GLFWwindow* window) override {
        // A null window reports 0, so a run without a window is never ended by this check and
        // needs another way to stop.
        return window == nullptr ? 0 : glfwWindowShouldClose(window);
    }
    void framebuffer_size(GLFWwindow* window, int* width, int* height) override {
        cached_framebuffer_size(window, width, height);
    }
    void window_size(GLFWwindow* window, int* width, int* height) override {
        cached_window_size(window, width, height);
    }
    int window_attribute(GLFWwindow* window, int attribute) override {
        return glfwGetWindowAttrib(window, attribute);
    }
    // GLFW destroys any remaining windows here, which leaves every GLFWwindow pointer dangling;
    // the window and time overrides must not be used afterwards unless the library is initialised
    // again.
    void terminate_window_library() override { glfwTerminate(); }

    std::int32_t uiTextInitialize(const char* path) override {
        // The namespace qualifier is required wherever an override shares its name with the free
        // function: inside the class the plain name finds the member first, so with matching
        // arguments the call would recurse without end.
        return drav_native::uiTextInitialize(path);
    }
    std::int32_t uiTextRegisterFallbackFont(const char* path) override {
        return drav_native::uiTextRegisterFallbackFont(path);
    }
    void uiTextShutdown() override { drav_native::uiTextShutdown(); }

    HostCamera* createDefaultCamera() override { return drav_native::createDefaultCamera(); }
    void destroyCamera(HostCamera* camera) override { drav_native::destroyCamera(camera); }
    bool buildTransitionedLocalLightingUBO(LocalLightingUniform* uniform,
                                           LocalLightingTelemetry* telemetry,
                                           LocalLightingSelection* selection,
                                           const HostCamera* camera, const LocalLightsView* lights,
                                           std::uint32_t tier) override {
        return drav_native::buildTransitionedLocalLightingUBO(uniform, telemetry, selection, camera,
                                                              lights, tier);
    }
    ApplicationPresentation* dravApplicationPresentationInitialize(
        renderer_context* context) override {
        // No context means no allocation, and the caller sees the same null as for a failed start.
        if (context == nullptr) return nullptr;
        auto* presentation = new (std::nothrow) ApplicationPresentation{};
        // Only a result of exactly 1 counts as success; with 0 or any other value the new object
        // is deleted and null is returned. The nothrow allocation turns lack of memory into that
        // same null, so callers have one failure case to test. On success the caller owns the
        // object until it passes it to dravApplicationPresentationDestroy.
        if (presentation != nullptr &&
            drav_native::dravApplicationPresentationInitialize(presentation, context) != 1) {
            delete presentation;
            return nullptr;
        }
        return presentation;
    }
    void dravApplicationPresentationDestroy(ApplicationPresentation* presentation) override {
        // The teardown needs the object's contents, so it runs before the delete. The pointer must
        // come from the initialize override above, because the delete pairs with the new made
        // there.
        drav_native::dravApplicationPresentationDestroy(presentation);
        delete presentation;
    }
    bool dravApplicationPresentationCapture(ApplicationPresentation* presentation,
                                            ProductApplicationHost* host, ApplicationFrame* frame,
                                            std::uint32_t width, std::uint32_t height,
                                            bool append) override {
        return drav_native::dravApplicationPresentationCapture(presentation, host, frame, width,
                                                               height, append);
    }
    const drav_entry_abi::RawShadowFocusPullV1* application_presentation_shadow_focus(
        const ApplicationPresentation* presentation) override {
        return drav_native::application_presentation_shadow_focus(presentation);
    }

    AudioContext* createAudioContext(bool asked) override {
        // Both conditions must hold, and the environment is consulted only when audio was asked
        // for. Null is therefore an ordinary result meaning a run without audio, not necessarily
        // an error.
        return asked && !audio_disabled_by_environment() ? drav_native::createAudioContext()
                                                         : nullptr;
    }
    void destroyAudioContext(AudioContext* audio) override {
        drav_native::destroyAudioContext(audio);
    }
    ApplicationAudio* applicationAudioCreate() override {
        return drav_native::applicationAudioCreate();
    }
    void applicationAudioDestroy(ApplicationAudio* audio) override {
        drav_native::applicationAudioDestroy(audio);
    }
    bool applicationAudioCapture(ApplicationAudio* audio, void* host_record) override {
        return drav_native::applicationAudioCapture(audio, host_record);
    }
    void setListenerPosition(float x, float y, float z) override {
        drav_native::setListenerPosition(x, y, z);
    }
    std::uint32_t applicationAudioLoadedVoiceCount(const ApplicationAudio* audio) override {
        return drav_native::applicationAudioLoadedVoiceCount(audio);
    }
    AudioResourceCounters audio_resource_counters() override {
        // The values are matched to the fields of AudioResourceCounters by position, so reordering
        // either side can silently put a count under the wrong name. The getters run one after
        // another, left to right, so the result is a series of readings and not one atomic
        // snapshot.
        return AudioResourceCounters{
            getLiveSoundCount(),       getPeakSoundCount(),           getLiveSoundSourceCount(),
            getPeakSoundSourceCount(), getSoundSourceLimit(),         getLiveSilentSoundCount(),
            getPeakSilentSoundCount(), getSilentSoundFallbackCount(), getSoundResourceEntryCount()};
    }

    // Either input may be null, in which case the figures that depend on it are left unwritten; a
    // null output makes the call do nothing.
    void read_renderer_figures(const renderer_context* context,
                               const RenderVisibleEntityList* visible,
                               HostRendererFigures* out) override;

    // ---- Residency: sounds are decoded by the workers and uploaded into OpenAL buffers.
    void* createAudioPromotionDevice(AudioContext* audio) override {
        return drav_native::createAudioPromotionDevice(audio);
    }
    // This and the three getters below return the table pointer they are given, without copying or
    // keeping it. The return types are fixed by the base class, so moving to another table type
    // means changing the base declaration as well.
    const drav_entry_abi::RawModelPreparationTableV1* model_preparation_table() override {
        return dravModelPreparationApiV1();
    }
    const drav_entry_abi::RawModelPromotionTableV1* model_promotion_table() override {
        return dravModelPromotionApiV1();
    }
    const drav_entry_abi::RawAudioPreparationTableV1* audio_preparation_table() override {
        return dravAudioPreparationApiV1();
    }
    const drav_entry_abi::RawAudioPromotionTableV1* audio_promotion_table() override {
        return dravAudioPromotionApiV1();
    }
};

}  // namespace drav_native
