/*
 * Declares the one object through which product code reaches the host: calls made on the product's
 * interfaces arrive as methods here and work from a private copy of the host's services table. Its
 * life has a fixed order. A successful read creates it, residency and resource grants may then be
 * installed, and begin_initialize closes that window for good. Later changes to the resident set
 * are not run at the call: they are parked in one request slot, advance_residency runs them on a
 * host frame, and the product collects the outcome afterwards. Failures come back as error values,
 * statuses or empty optionals rather than as exceptions.
 */
#pragma once
// RawProductHost: the product's ProductHost over the host services table that create receives.
// It keeps its own copy of the accepted table and never reads the host's table again.

#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/residency.h"
#include "drav_host_api/product_host.h"
#include "drav_host_api/resource_grants.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace drav_entry_abi {

namespace residency {
// Declarations are enough for the pointers, references and return types in this header. A caller
// that receives a NativeResidentResources by value, or destroys a NativeResidencyHost, needs the
// full definition first.
class NativeResidencyHost;
class NativeRenderResourcesFactory;
class NativeAudioResourcesFactory;
class NativeResidentResources;
}  // namespace residency

// The one-slot queue of residency requests: a request waits for the next broker step, runs once
// after it, and its result waits until the product takes it. Only one at a time.
struct ResidencyRequestSlot {
    // Extension and retirement share the one slot, so the queued state itself has to record which
    // kind of work is waiting. An enumerator added here must also be handled wherever the slot is
    // advanced or its result is taken.
    enum class State : std::uint8_t {
        Empty,
        QueuedExtension,
        QueuedRetirement,
        Admitting,
        Completed
    };
    State state = State::Empty;
    // Optional so that an empty slot needs no manifest. Both kinds of request bring one, while
    // bindings and grants are supplied only by extensions.
    std::optional<drav_residency::ResourceManifest> manifest;
    std::vector<ModelUriBinding> bindings;
    // Read grants that the product hands over with the extension itself. A request made through
    // queue_residency_extension has no such parameter, so it brings none, and neither does a
    // retirement.
    std::vector<drav_host_api::ResidencyGrant> grants;
    // Starts at the pending code, so a result read before anything has finished cannot be mistaken
    // for a success or a failure. It has the same type that take_residency_extension_result
    // returns.
    std::uint8_t result = drav_host_api::kResidencyResultPending;
};

// What a queued extension may hold: grants and the bytes reckoned from its sizes.
inline constexpr std::size_t kMaxQueuedGrants = 1024;
// A second limit beside the grant count. A full list of 1024 grants at 24 bytes each comes to
// 24,576 bytes, less than a tenth of this, so the grant count is reached long before grants alone
// could fill the payload.
inline constexpr std::uint64_t kMaxQueuedPayloadBytes = 262'144;
inline constexpr std::uint64_t kQueuedGrantBytes = 24;
// The fixed charge for one binding. At 32 bytes each, 8,192 bindings would reach the payload limit
// of 262,144 with nothing else counted; there is no separate count limit for bindings among these
// constants.
inline constexpr std::uint64_t kQueuedBindingBytes = 32;

// Every override here is noexcept, so an exception that escaped one, such as a failed allocation,
// would end the process through std::terminate. An implementation that allocates must catch the
// failure inside and turn it into the method's own error value. advance_residency is declared
// without noexcept and is the one operation whose caller has to expect a throw.
class RawProductHost final : public drav_host_api::ProductHost {
  public:
    using TransportStatus = drav_host_api::DatagramTransport::Status;
    using CryptoStatus = drav_host_api::PacketCrypto::Status;

    // Checks the table and copies what it covers; a refusal is status 2. `table` is not null.
    static std::expected<RawProductHost, std::uint32_t> read(
        const HostServicesTableV1* table) noexcept;

    // Out of line: the residency host is only declared here.
    RawProductHost(RawProductHost&&) noexcept;
    // The move constructor exists because read returns the object by value inside std::expected.
    // With assignment deleted, a host already in use cannot be overwritten by one built over
    // another table, and declaring the move operations also removes copying, so the residency host
    // keeps a single owner.
    RawProductHost& operator=(RawProductHost&&) = delete;
    ~RawProductHost() override;

    // The copy of the accepted table: groups the table did not cover are zero.
    const HostServicesTableV1& table() const noexcept { return table_; }

    // Set when initialize begins and never cleared.
    bool initialized() const noexcept { return initialized_; }
    // Set for the duration of initialize.
    bool initializing() const noexcept { return initializing_; }
    // Both flags are set together: the first closes installation permanently, the second makes the
    // residency step and the resident resource calls answer Busy until end_initialize. Call it
    // before handing control to the product's initialize, otherwise the product could run while
    // installation still counts as open.
    void begin_initialize() noexcept {
        initialized_ = true;
        initializing_ = true;
    }
    // Must be reached on every way out of initialize, failures included, because the residency
    // step stays Busy while the flag is set. The other flag is left alone, so a failed initialize
    // does not reopen installation.
    void end_initialize() noexcept { initializing_ = false; }

    // Only before initialize begins and only once; a refusal destroys what it was given.
    bool install_residency(std::unique_ptr<residency::NativeResidencyHost> residency,
                           std::vector<ModelUriBinding> model_bindings) noexcept;
    // Takes the grant set by value, so the caller's object is given up whether or not the
    // installation is accepted.
    bool install_resource_grants(drav_host_api::ResourceGrantSet grants) noexcept;
    bool has_residency() const noexcept { return residency_ != nullptr; }
    // A borrowed pointer, null when no residency is installed. It is valid only as long as this
    // object keeps its residency host, and must not be deleted by the caller.
    const residency::NativeResidencyHost* residency() const noexcept { return residency_.get(); }
    bool has_resource_grants() const noexcept { return grants_.has_value(); }

    // Residency (raw_product_host_residency.cpp).
    std::expected<std::unique_ptr<drav_residency::ResourceSession>, drav_residency::ResourceError>
    open_residency(const drav_residency::ResourceManifest& manifest,
                   const drav_residency::ResidencyBudget& budget) noexcept override;
    // The same opening with the caller's own URI bindings, which are passed by value and consumed.
    // As with open_residency, the session returned is owned by the caller through the unique_ptr.
    std::expected<std::unique_ptr<drav_residency::ResourceSession>, drav_residency::ResourceError>
    open_residency_with_model_uris(const drav_residency::ResourceManifest& manifest,
                                   std::vector<ModelUriBinding> bindings,
                                   const drav_residency::ResidencyBudget& budget) noexcept override;
    // Returning success means only that the request was accepted, not that the resources are
    // resident. For example, a request queued in frame 10 runs in frame 11 if the broker's step
    // succeeds there; if that step fails in frame 11 and succeeds in frame 12, the request runs in
    // frame 12, and only then is there a result to take.
    std::expected<void, drav_residency::ResourceError> queue_residency_extension(
        drav_residency::ResourceManifest manifest,
        std::vector<ModelUriBinding> bindings) noexcept override;
    // Differs from the plain extension in carrying grants for resources in the manifest; the grant
    // count and payload limits above bound what may be held until the request runs.
    std::expected<void, drav_residency::ResourceError> queue_residency_extension_with_grants(
        drav_residency::ResourceManifest manifest, std::vector<ModelUriBinding> bindings,
        std::vector<drav_host_api::ResidencyGrant> grants) noexcept override;
    // Uses the same slot as extensions, so a retirement and an extension cannot wait side by side:
    // the result of the first has to be taken before the second can be queued.
    std::expected<void, drav_residency::ResourceError> queue_residency_retirement(
        drav_residency::ResourceManifest manifest) noexcept override;
    // Also serves retirements, despite its name, since the slot holds one result whichever kind of
    // request produced it. Until it is taken that result occupies the slot, so a product that
    // never collects it cannot queue again.
    std::uint8_t take_residency_extension_result() noexcept override;

    // The host frame's residency step: Busy inside initialize; the broker's step when a residency
    // is installed (its error is the result, and a queued request waits for a later frame); then
    // the queued request, run once, its result kept for the product. Throws only when the
    // request slot changed under the run, which nothing on the main thread can do.
    std::expected<void, drav_residency::ResourceError> advance_residency(std::uint64_t now,
                                                                         std::uint64_t frame);
    // Success when the handle names a retained, resident resource of the open session.
    std::expected<void, drav_residency::ResourceError> validate_resident_mesh(
        drav_residency::RetainHandle handle) noexcept;
    // Pins the resource and its dependencies for the host's adapter and builds the host's
    // resources on the pin. Busy inside initialize or while the session is borrowed,
    // Unavailable without a residency or a session.
    std::expected<residency::NativeResidentResources, drav_residency::ResourceError>
    resident_render_resources(drav_residency::RetainHandle handle,
                              const residency::NativeRenderResourcesFactory& factory) noexcept;
    std::expected<residency::NativeResidentResources, drav_residency::ResourceError>
    resident_audio_resources(drav_residency::RetainHandle handle,
                             const residency::NativeAudioResourcesFactory& factory) noexcept;
    // A read-only view of the live slot, not a snapshot: its contents change when a request is
    // queued, run or taken.
    const ResidencyRequestSlot& residency_request() const noexcept { return request_; }

    // Clock, WallClock
    std::uint64_t monotonic_nanoseconds() noexcept override;
    std::expected<std::uint64_t, drav_host_api::HostTimeError> unix_seconds() noexcept override;
    // ContentSource
    std::expected<bool, drav_host_api::HostContentError> read_content(
        std::uint32_t number, drav_core::BoundedVec<std::uint8_t>& out) noexcept override;
    // LogicalResourceSource
    std::expected<std::optional<drav_host_api::ResourceReadGrant>, drav_host_api::HostResourceError>
    grant_resource(drav_host_api::HostResourceId kind,
                   std::optional<drav_host_api::HostResourceLocator> locator) noexcept override;
    // The error and the bool are separate answers, so absence can be reported without being a
    // failure. Testing the returned std::expected directly asks only whether the call succeeded;
    // the bool has to be read from its value.
    std::expected<bool, drav_host_api::HostResourceError> read_resource(
        drav_host_api::HostResourceId kind,
        std::optional<drav_host_api::HostResourceLocator> locator,
        drav_core::BoundedVec<std::uint8_t>& out) noexcept override;
    // LogSink
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord& record) noexcept override;
    // InputSource
    std::expected<std::optional<drav_host_api::PhysicalInputSnapshot>,
                  drav_host_api::HostInputError>
    read_input() noexcept override;
    // PreferenceStore
    std::expected<drav_host_api::PreferenceRead, drav_host_api::HostPreferenceError>
    read_preference(const drav_host_api::PreferenceKey& key,
                    drav_core::BoundedVec<std::uint8_t>& out) noexcept override;
    std::expected<drav_host_api::PreferenceWrite, drav_host_api::HostPreferenceError>
    write_preference(const drav_host_api::PreferenceKey& key,
                     const drav_host_api::PreferenceValue& value) noexcept override;

    // DatagramTransport (raw_product_host_network.cpp)
    TransportStatus initialize_transport(const drav_host_api::NetworkBind& bind) noexcept override;
    void shutdown_transport() noexcept override;
    // Three outcomes must be kept apart: an error, true and false. A loop written as while
    // (poll_datagram(buffer)) would test only for the absence of an error and keep going on false.
    std::expected<bool, drav_host_api::HostNetworkError> poll_datagram(
        drav_host_api::NetworkDatagramBuffer& buffer) noexcept override;
    TransportStatus send_datagram(const drav_host_api::NetworkEndpoint& destination,
                                  std::span<const std::uint8_t> payload) noexcept override;
    std::expected<drav_host_api::NetworkAddress, drav_host_api::HostNetworkError>
    resolve_equivalent_peer(const drav_host_api::NetworkEndpoint& configured,
                            const drav_host_api::NetworkEndpoint& observed) noexcept override;
    // Belongs to the transport interface, so it reports a TransportStatus and not a CryptoStatus
    // like the packet crypto calls below. The status must be checked before the buffer is used as
    // random data.
    TransportStatus secure_random(std::span<std::uint8_t> buffer) noexcept override;

    // PacketCrypto (raw_product_host_network.cpp)
    bool packet_crypto_available() noexcept override;
    CryptoStatus hmac_sha256(std::span<const std::uint8_t> key,
                             std::span<const std::uint8_t> message,
                             std::span<std::uint8_t, 32> output) noexcept override;
    // HKDF over SHA-256 can yield at most 255 blocks of 32 bytes, so an output span longer than
    // 8,160 bytes cannot be filled. The span's length is the requested length.
    CryptoStatus hkdf_sha256(std::span<const std::uint8_t> input_key,
                             std::span<const std::uint8_t> salt, std::span<const std::uint8_t> info,
                             std::span<std::uint8_t> output) noexcept override;
    CryptoStatus generate_x25519_key_pair(std::span<std::uint8_t, 32> private_key,
                                          std::span<std::uint8_t, 32> public_key) noexcept override;
    // The fixed extents put the length check on the caller: turning a run-time sized span into a
    // 32-byte one is undefined when the sizes differ, so received key bytes must be measured
    // before the conversion.
    CryptoStatus x25519(std::span<const std::uint8_t, 32> private_key,
                        std::span<const std::uint8_t, 32> peer_public_key,
                        std::span<std::uint8_t, 32> shared_secret) noexcept override;
    // The tag has its own span and is not appended to the ciphertext, so the sender has to carry
    // both. A nonce must not be used twice with the same key, and nothing in this signature tracks
    // that for the caller.
    CryptoStatus aead_seal(std::span<const std::uint8_t, 32> key,
                           std::span<const std::uint8_t, 12> nonce,
                           std::span<const std::uint8_t> associated_data,
                           std::span<const std::uint8_t> plaintext,
                           std::span<std::uint8_t> ciphertext,
                           std::span<std::uint8_t, 16> tag) noexcept override;
    // Takes the tag apart from the ciphertext, as sealing produced it, and needs the same key,
    // nonce and associated data. The plaintext may be used only after the status reports success.
    CryptoStatus aead_open(std::span<const std::uint8_t, 32> key,
                           std::span<const std::uint8_t, 12> nonce,
                           std::span<const std::uint8_t> associated_data,
                           std::span<const std::uint8_t> ciphertext,
                           std::span<const std::uint8_t, 16> tag,
                           std::span<std::uint8_t> plaintext) noexcept override;
    // The comparison's answer is the bool inside the result. Writing if (constant_time_equal(a,
    // b)) is true for unequal inputs too, because it tests only that no error occurred; check for
    // the error first and then read the value.
    std::expected<bool, drav_host_api::HostPacketCryptoError> constant_time_equal(
        std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept override;
    void cleanse_secret(std::span<std::uint8_t> bytes) noexcept override;

    // ContentTransfer (raw_product_host_content_transfer.cpp)
    std::expected<void, drav_host_api::HostContentTransferError> start_content_download(
        const drav_host_api::ContentDownloadRequest& request) noexcept override;
    void stop_content_download() noexcept override;
    // Neither polling nor stopping takes an identifier, so these calls address one download per
    // host object. The budget is passed anew with every poll, and the work goes on over repeated
    // calls.
    std::expected<drav_host_api::ContentDownloadProgress, drav_host_api::HostContentTransferError>
    poll_content_download(drav_host_api::ContentDownloadBuffer& buffer,
                          std::uint64_t budget) noexcept override;
    std::expected<std::uint16_t, drav_host_api::HostContentTransferError> start_content_server(
        const drav_host_api::ContentServerRequest& request) noexcept override;
    void stop_content_server() noexcept override;
    std::expected<bool, drav_host_api::HostContentTransferError> poll_content_server(
        std::uint64_t budget) noexcept override;

    // ContentStore (raw_product_host_content_store.cpp)
    std::expected<std::unique_ptr<drav_host_api::WorkerContentStoreWriter>,
                  drav_host_api::HostContentStoreError>
    acquire_content_store_writer() noexcept override;
    std::expected<drav_host_api::ContentStageStatus, drav_host_api::HostContentStoreError>
    open_content_stage(const drav_host_api::ContentStoreRequest& request) noexcept override;
    // The caller states the offset of each piece explicitly, so the position in the stage is an
    // input here and not something implied by the order of calls.
    std::expected<std::uint64_t, drav_host_api::HostContentStoreError> append_content_stage(
        const drav_host_api::ContentStoreRequest& request, std::uint64_t offset,
        std::span<const std::uint8_t> bytes) noexcept override;
    std::expected<void, drav_host_api::HostContentStoreError> read_content_store(
        const drav_host_api::ContentStoreRequest& request, drav_host_api::ContentStoreArea area,
        std::span<std::uint8_t> buffer) noexcept override;
    std::expected<void, drav_host_api::HostContentStoreError> read_content_store_range(
        const drav_host_api::ContentStoreRequest& request, drav_host_api::ContentStoreArea area,
        std::uint64_t offset, std::span<std::uint8_t> buffer) noexcept override;
    // Gives the commit's outcome directly, while start_content_stage_commit and
    // poll_content_stage_commit split the same step into a start and later polls.
    drav_host_api::ContentCommitResult commit_content_stage(
        const drav_host_api::ContentStoreRequest& request) noexcept override;
    std::expected<void, drav_host_api::HostContentStoreError> start_content_stage_commit(
        const drav_host_api::ContentStoreRequest& request) noexcept override;
    // Takes no request, so it can only refer to the commit already started; the caller must
    // remember which request that was.
    std::expected<drav_host_api::ContentCommitPoll, drav_host_api::HostContentStoreError>
    poll_content_stage_commit() noexcept override;
    std::expected<void, drav_host_api::HostContentStoreError> discard_content_stage(
        const drav_host_api::ContentStoreRequest& request) noexcept override;

    // CommunityHttp (raw_product_host_community.cpp)
    bool community_http_supported() noexcept override;
    std::expected<void, drav_host_api::HostNetworkError> initialize_community_http(
        std::string_view base_address) noexcept override;
    std::expected<std::uint32_t, drav_host_api::HostNetworkError> start_community_http(
        const drav_host_api::CommunityHttpRequest& request) noexcept override;
    // An empty optional is a normal answer without a completion, distinct from an error, so a
    // caller polls again and does not treat it as a failed request.
    std::expected<std::optional<drav_host_api::CommunityHttpCompletion>,
                  drav_host_api::HostNetworkError>
    poll_community_http(drav_host_api::CommunityHttpResponseBuffer& buffer) noexcept override;
    void shutdown_community_http() noexcept override;

    // SecretSource (raw_product_host_secrets.cpp)
    std::expected<drav_host_api::HostSecret, drav_host_api::HostSecretError> read_secret(
        const drav_host_api::HostSecretReference& reference,
        drav_host_api::HostSecretPurpose purpose) noexcept override;

    // DocumentStore (raw_product_host_documents.cpp)
    std::expected<drav_host_api::DocumentWriteGrant, drav_host_api::HostDocumentError>
    grant_document_write(std::string_view path) noexcept override;
    // The grant is not optional here, unlike in grant_resource, so a document that cannot be
    // granted has to come back as an error.
    std::expected<drav_host_api::ResourceReadGrant, drav_host_api::HostDocumentError>
    grant_document_read(std::string_view path) noexcept override;
    std::expected<std::optional<drav_host_api::DocumentPath>, drav_host_api::HostDocumentError>
    select_document(const drav_host_api::DocumentDialogRequest& request) noexcept override;
    std::expected<void, drav_host_api::HostDocumentError> read_document(
        const drav_host_api::DocumentPath& path,
        drav_core::BoundedVec<std::uint8_t>& buffer) noexcept override;
    std::expected<void, drav_host_api::HostDocumentError> write_document_atomic(
        const drav_host_api::DocumentPath& path,
        std::span<const std::uint8_t> bytes) noexcept override;

    // ArtifactBundleStore (raw_product_host_bundles.cpp)
    std::expected<drav_host_api::ArtifactBundleWriterHandle, drav_host_api::HostArtifactBundleError>
    acquire_artifact_bundle_writer(
        const drav_host_api::ArtifactBundleNamespace& bundle_namespace) noexcept override;
    drav_host_api::ArtifactBundlePublishResult publish_artifact_bundle(
        const drav_host_api::ArtifactBundleRequest& request) noexcept override;

    // RecoveryStore (raw_product_host_recovery.cpp)
    std::expected<drav_host_api::ResourceReadGrant, drav_host_api::HostRecoveryError>
    grant_recovery_read(const drav_host_api::RecoveryKey& key) noexcept override;
    std::expected<bool, drav_host_api::HostRecoveryError> read_recovery(
        const drav_host_api::RecoveryKey& key,
        drav_core::BoundedVec<std::uint8_t>& buffer) noexcept override;
    // The tag is a number chosen by the caller. poll_recovery is given neither key nor tag, so the
    // caller has to keep its own record of what it started.
    std::expected<void, drav_host_api::HostRecoveryError> start_recovery_write(
        const drav_host_api::RecoveryKey& key, std::uint64_t request_tag,
        std::span<const std::uint8_t> bytes) noexcept override;
    std::expected<void, drav_host_api::HostRecoveryError> start_recovery_discard(
        const drav_host_api::RecoveryKey& key, std::uint64_t request_tag) noexcept override;
    std::expected<drav_host_api::RecoveryPoll, drav_host_api::HostRecoveryError>
    poll_recovery() noexcept override;

    // PhysicsWorld (raw_product_host_physics.cpp)
    std::expected<void, drav_host_api::HostPhysicsError> create_physics_world(
        drav_host_api::PhysicsVector3 gravity) noexcept override;
    void destroy_physics_world() noexcept override;
    // Success carries no body id, so the caller must already know the id that it passes to the
    // later transform, velocity, variant and destroy calls.
    std::expected<void, drav_host_api::HostPhysicsError> create_physics_body(
        const drav_host_api::PhysicsBodySpec& spec) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> prepare_physics_body_variant(
        const drav_host_api::PhysicsBodyVariantSpec& spec) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> select_physics_body_variant(
        drav_host_api::PhysicsBodyId body, std::uint8_t index) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> create_physics_heightfield(
        const drav_host_api::PhysicsHeightfieldSpec& spec) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> destroy_physics_body(
        drav_host_api::PhysicsBodyId body) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> set_physics_body_transform(
        drav_host_api::PhysicsBodyId body,
        const drav_host_api::PhysicsTransform& transform) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> set_physics_body_angular_velocity(
        drav_host_api::PhysicsBodyId body,
        drav_host_api::PhysicsVector3 angular_velocity) noexcept override;
    std::expected<void, drav_host_api::HostPhysicsError> set_physics_body_active(
        drav_host_api::PhysicsBodyId body, bool active) noexcept override;
    // Events are delivered to the sink given to this call, so it must stay alive for the whole
    // step.
    std::expected<void, drav_host_api::HostPhysicsError> step_physics_world(
        float time_step, drav_host_api::PhysicsEventSink& sink) noexcept override;

    // Own operations.
    std::expected<void, drav_host_api::HostClipboardError> write_clipboard(
        std::string_view text) noexcept override;
    std::expected<std::optional<std::string>, drav_host_api::HostClipboardError>
    read_clipboard() noexcept override;
    std::optional<drav_host_api::TextMeasurement> measure_text(
        const drav_host_api::TextMeasurementRequest& request) noexcept override;
    std::optional<drav_host_api::PresentationSurfaceSnapshot> read_presentation_surface() noexcept
        override;
    std::optional<drav_host_api::DisplayMetrics> read_display_metrics() noexcept override;
    std::optional<drav_host_api::SceneMetrics> read_scene_metrics() noexcept override;
    std::optional<drav_host_api::LocalLightingTelemetry> read_local_lighting_telemetry() noexcept
        override;
    bool request_exit() noexcept override;
    std::optional<drav_host_api::GraphicsSettings> graphics_settings() noexcept override;
    drav_host_api::GraphicsQualitySaveOutcome save_graphics_quality(
        drav_host_api::GraphicsQuality quality) noexcept override;
    drav_host_api::GameplayRecordingSnapshot gameplay_recording_snapshot() noexcept override;
    bool start_gameplay_recording(
        drav_host_api::GameplayRecordingRequest request) noexcept override;
    bool stop_gameplay_recording() noexcept override;
    bool perform_gameplay_recording_action(std::uint8_t action) noexcept override;

  private:
    // Private, so read is the only public way to a host built from a table, and its checks cannot
    // be skipped.
    explicit RawProductHost(const HostServicesTableV1& table) noexcept;

    // Declared first and so destroyed last, after the grants, the request slot and the table copy.
    // The residency host's destructor must therefore not reach back into those members. Null means
    // that no residency was installed.
    std::unique_ptr<residency::NativeResidencyHost> residency_;
    std::vector<ModelUriBinding> model_bindings_;
    std::optional<drav_host_api::ResourceGrantSet> grants_;
    ResidencyRequestSlot request_;
    // Kept apart from initializing_ because they answer different questions: before initialize
    // both are false, during it both are true, and afterwards only this one stays true.
    bool initialized_ = false;
    bool initializing_ = false;
    // The host refused the input record with edges: an older host.
    bool input_edges_refused_ = false;
    // Function pointers in groups the host's table did not cover are null in this copy, so a
    // method has to test its pointer before calling through it.
    HostServicesTableV1 table_;
};

}  // namespace drav_entry_abi
