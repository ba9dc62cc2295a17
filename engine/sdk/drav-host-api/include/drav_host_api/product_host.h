#pragma once
// ProductHost: the one interface through which product code reaches the platform. It gathers
// one part-interface per host service, in a fixed order, then its own operations. No operation
// throws; every outcome is a returned value.

#include "drav_host_api/artifact_bundles.h"
#include "drav_host_api/clipboard.h"
#include "drav_host_api/clock.h"
#include "drav_host_api/community_http.h"
#include "drav_host_api/content.h"
#include "drav_host_api/content_store.h"
#include "drav_host_api/content_transfer.h"
#include "drav_host_api/desktop_settings.h"
#include "drav_host_api/documents.h"
#include "drav_host_api/input.h"
#include "drav_host_api/log.h"
#include "drav_host_api/packet_crypto.h"
#include "drav_host_api/physics.h"
#include "drav_host_api/preferences.h"
#include "drav_host_api/presentation_surface.h"
#include "drav_host_api/recovery.h"
#include "drav_host_api/resource_grants.h"
#include "drav_host_api/resources.h"
#include "drav_host_api/secrets.h"
#include "drav_host_api/text_measurement.h"
#include "drav_host_api/transport.h"
#include "drav_residency/manifest.h"
#include "drav_residency/session.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drav_host_api {

// take_residency_extension_result: nothing completed yet, or the request succeeded; any other
// value is the ResourceError's code.
inline constexpr std::uint8_t kResidencyResultPending = 254;
inline constexpr std::uint8_t kResidencyResultSuccess = 255;

class ProductHost : public ArtifactBundleStore,
                    public Clock,
                    public WallClock,
                    public ContentSource,
                    public ContentStore,
                    public ContentTransfer,
                    public CommunityHttp,
                    public DocumentStore,
                    public LogicalResourceSource,
                    public SecretSource,
                    public LogSink,
                    public InputSource,
                    public PreferenceStore,
                    public RecoveryStore,
                    public DatagramTransport,
                    public PacketCrypto,
                    public PhysicsWorld {
  public:
    virtual ~ProductHost() = default;

    // Puts 1 to 4096 bytes of UTF-8 without a zero byte on the system clipboard.
    virtual std::expected<void, HostClipboardError> write_clipboard(
        std::string_view text) noexcept = 0;
    // The clipboard's text, none when it holds nothing usable.
    virtual std::expected<std::optional<std::string>, HostClipboardError>
    read_clipboard() noexcept = 0;
    virtual std::optional<TextMeasurement> measure_text(
        const TextMeasurementRequest& request) noexcept = 0;

    // The single residency session, opened only inside initialize (else Busy) over the host's
    // installed residency (else Unavailable), with the model bindings installed with it or the
    // caller's.
    virtual std::expected<std::unique_ptr<drav_residency::ResourceSession>,
                          drav_residency::ResourceError>
    open_residency(const drav_residency::ResourceManifest& manifest,
                   const drav_residency::ResidencyBudget& budget) noexcept = 0;
    virtual std::expected<std::unique_ptr<drav_residency::ResourceSession>,
                          drav_residency::ResourceError>
    open_residency_with_model_uris(const drav_residency::ResourceManifest& manifest,
                                   std::vector<drav_residency::ModelUriBinding> bindings,
                                   const drav_residency::ResidencyBudget& budget) noexcept = 0;
    // One request at a time, run once after the next broker step; its result waits for
    // take_residency_extension_result. Busy before or inside initialize and while a request is
    // queued or uncollected, Unavailable without a residency, Budget for more than 1024 grants
    // or a payload above 262,144 bytes. A refused request is dropped whole.
    virtual std::expected<void, drav_residency::ResourceError> queue_residency_extension(
        drav_residency::ResourceManifest manifest,
        std::vector<drav_residency::ModelUriBinding> bindings) noexcept = 0;
    virtual std::expected<void, drav_residency::ResourceError>
    queue_residency_extension_with_grants(drav_residency::ResourceManifest manifest,
                                          std::vector<drav_residency::ModelUriBinding> bindings,
                                          std::vector<ResidencyGrant> grants) noexcept = 0;
    virtual std::expected<void, drav_residency::ResourceError> queue_residency_retirement(
        drav_residency::ResourceManifest manifest) noexcept = 0;
    // kResidencyResultPending until the request has run, then its result once.
    virtual std::uint8_t take_residency_extension_result() noexcept = 0;

    virtual std::optional<PresentationSurfaceSnapshot> read_presentation_surface() noexcept = 0;
    virtual std::optional<DisplayMetrics> read_display_metrics() noexcept = 0;
    // None from a host that offers no scene metrics, or when either size is 0.
    virtual std::optional<SceneMetrics> read_scene_metrics() noexcept = 0;
    virtual std::optional<LocalLightingTelemetry> read_local_lighting_telemetry() noexcept = 0;
    // True when the request was handed to the host; the run ends at the end of that frame.
    virtual bool request_exit() noexcept = 0;
    virtual std::optional<GraphicsSettings> graphics_settings() noexcept = 0;
    // The quality takes effect at the next launch.
    virtual GraphicsQualitySaveOutcome save_graphics_quality(GraphicsQuality quality) noexcept = 0;
    virtual GameplayRecordingSnapshot gameplay_recording_snapshot() noexcept = 0;
    virtual bool start_gameplay_recording(GameplayRecordingRequest request) noexcept = 0;
    virtual bool stop_gameplay_recording() noexcept = 0;
    virtual bool perform_gameplay_recording_action(std::uint8_t action) noexcept = 0;
};

}  // namespace drav_host_api
