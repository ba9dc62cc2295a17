#pragma once
// TestApplication: a scripted stand-in for the game application, configured by environment.
//
// DRAV_TEST_PRODUCT_UPDATES: after this many updates (default 3) the application asks the host
//   to exit; 0 never asks.
// DRAV_TEST_PRODUCT_SCRIPT: ";"-separated items "entry[@n]=action". The entries are create (the
//   constructor), initialize, update, shutdown and destroy (the destructor); "@n" picks the n-th
//   call of that entry, counted from 1, and without it the item applies to every call. Actions:
//   "fail:<code>" (initialize and update), "throw" (every entry), and, where the host is at hand
//   (initialize, update, shutdown), "exit", "log:<level>:<text>", "read-content:<number>" and
//   "physics-world" (creates the physics world with gravity (0, -9.75, 0)). create may also
//   "read-content:<number>": the create entry reads it through the host services table it is
//   handed, before the application is built. "signal:<number>" (initialize, update, shutdown)
//   raises that signal in the process, so that the host's handling can be seen mid-entry.
//   "open-residency:<locator>" (initialize, update, shutdown) opens the residency session on the
//   granted file (see test_residency.h); it opens only inside initialize.
//
// Every update publishes a presentation frame (a camera, the mesh "models/cube.glb", a directional
// and an ambient light, a rectangle and a text) and an audio frame, which the presentation and
// audio entries pull (update answers 3 should the store refuse it).
// DRAV_TEST_PRODUCT_PRESENTATION varies that frame: "fade" steps the scene opacity from 1 down to 0
//   and back over every 60 updates; "effects" publishes instead a camera at (0, 2, -10) looking at
//   the origin, a kind-3 glow at the origin, a kind-1 tracer moving along x above it, a kind-7 beam
//   below it and one directional light. DRAV_TEST_PRODUCT_EFFECT_KIND (decimal, default 3) gives
//   the glow another effect kind, so that a frame can be compared with the same scene unlit by it.
// DRAV_TEST_PRODUCT_AUDIO: the audio frame's sources, ";"-separated items
//   "<id>,<asset>,<first>-<last>[,option...]": the source is in the frames of updates first to
//   last (counted from 1; a last of 0 keeps it for good). Options: "gain=<g>", "pitch=<p>",
//   "generation=<n>", "loop", "relative", "stopped", "at=<x>:<y>:<z>", and the residency's
//   answer: "pending" or "unavailable" (without one the asset is not managed: the host loads the
//   file). Unset: an empty frame.
// DRAV_TEST_PRODUCT_COMPOSITION and DRAV_TEST_PRODUCT_SHADOW_FRAGMENT vary the composition (see
// test_product.h).

#include "drav_audio/audio_frame.h"
#include "drav_entry_abi/application_entry.h"
#include "drav_entry_abi/render_composition_v1.h"
#include "drav_host_api/product_host.h"
#include "drav_presentation/store.h"
#include "drav_test_product/test_residency.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace drav_test_product {

struct ScriptItem {
    enum class Action : std::uint8_t {
        Fail,
        Throw,
        Exit,
        Log,
        ReadContent,
        PhysicsWorld,
        Signal,
        OpenResidency
    };
    std::string entry;
    std::uint32_t call = 0;  // 0: every call
    Action action = Action::Throw;
    std::uint32_t number = 0;  // the code, the level, the content or the signal number
    std::string text;          // the log text, or the residency's locator
};

// A refusal names the variable, the item and what is wrong with it.
std::expected<std::vector<ScriptItem>, std::string> parse_script(std::string_view script);

// Reads content `number` into a 64 KiB buffer and adds the outcome to the open transcript line.
void record_content_read(drav_host_api::ContentSource& host, std::uint32_t number);

enum class TestPresentation : std::uint8_t { Default, Fade, Effects };

// One scripted source of the audio frame.
struct AudioScriptItem {
    std::uint64_t id = 0;
    std::string asset;
    std::uint32_t first = 1;
    std::uint32_t last = 0;  // 0: for good
    float gain = 1.0f;
    float pitch = 1.0f;
    std::uint64_t generation = 1;
    bool looping = false;
    bool listener_relative = false;
    bool playing = true;
    bool positioned = false;
    float position[3] = {0.0f, 0.0f, 0.0f};
    std::uint32_t residency = 0;  // 0 not managed, 1 pending, 2 unavailable
};

// A refusal names the variable, the item and what is wrong with it.
std::expected<std::vector<AudioScriptItem>, std::string> parse_audio_script(std::string_view text);

struct TestProductConfig {
    std::uint32_t updates = 3;
    std::vector<ScriptItem> script;
    TestPresentation presentation = TestPresentation::Default;
    std::uint32_t glow_kind = 3;
    std::vector<AudioScriptItem> audio;

    // From DRAV_TEST_PRODUCT_UPDATES, DRAV_TEST_PRODUCT_SCRIPT, DRAV_TEST_PRODUCT_PRESENTATION,
    // DRAV_TEST_PRODUCT_EFFECT_KIND and DRAV_TEST_PRODUCT_AUDIO.
    static std::expected<TestProductConfig, std::string> from_environment();
};

// Builds and publishes the frame of update `update` (counted from 1) into the store; false when
// the store refused a value of it.
bool publish_test_presentation(drav_presentation::PresentationStore& store,
                               const TestProductConfig& config, std::uint32_t update);
// The scene opacity of the "fade" frames: 1 at update 1, 0 thirty updates later, back to 1 at 61.
float test_fade_opacity(std::uint32_t update);

class TestApplication {
  public:
    // Reads its configuration from the environment. A malformed variable throws, which the
    // create entry reports with the variable's name and answers 5.
    TestApplication();
    explicit TestApplication(TestProductConfig config);
    TestApplication(const TestApplication&) = delete;
    TestApplication& operator=(const TestApplication&) = delete;
    // May throw, when scripted, so that tests can see destroy survive it.
    ~TestApplication() noexcept(false);

    std::expected<void, std::uint32_t> initialize(drav_host_api::ProductHost& host);
    std::expected<void, std::uint32_t> update(drav_host_api::ProductHost& host, double time,
                                              float delta);
    void shutdown(drav_host_api::ProductHost& host);

    // Presentation: the front frame that the pulls read, and the composition entry's filling.
    const drav_presentation::PresentationFrame& presentation() const noexcept {
        return presentation_.front();
    }
    static bool composition(drav_entry_abi::RawRenderCompositionV1& record);

    // Audio: the scripted sources with the game's mixing rules; the residency answers as scripted
    // (not managed unless an item says otherwise).
    const drav_audio::AudioFrame& audio() const noexcept { return audio_; }
    drav_audio::AudioProfile audio_profile(const drav_audio::AudioAssetLocator& locator) const;
    drav_entry_abi::AudioResidency audio_residency(const drav_audio::AudioSource& source) const;
    void audio_playback(const drav_audio::AudioSource& source, std::uint32_t state);
    std::uint32_t playback_reports() const noexcept { return playback_reports_; }

    // Process-wide counts, so that tests can tell how many applications were built and dropped.
    static int constructed() noexcept { return constructed_.load(); }
    static int destroyed() noexcept { return destroyed_.load(); }

  private:
    std::expected<void, std::uint32_t> run(std::string_view entry, std::uint32_t call,
                                           drav_host_api::ProductHost* host);
    // The frame of one update; false when the store refused a value.
    bool publish_presentation(std::uint32_t update);
    // The scripted sources of this update; false when the frame refused one.
    bool publish_audio(std::uint32_t update);

    TestProductConfig config_;
    std::uint32_t initialize_calls_ = 0;
    std::uint32_t update_calls_ = 0;
    std::uint32_t shutdown_calls_ = 0;
    TestResidency residency_;

    // Presentation and audio.
    drav_presentation::PresentationStore presentation_;
    drav_audio::AudioFrame audio_;
    std::uint32_t playback_reports_ = 0;

    static inline std::atomic<int> constructed_{0};
    static inline std::atomic<int> destroyed_{0};
};

}  // namespace drav_test_product
