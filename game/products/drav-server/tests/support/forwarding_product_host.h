/*
 * Lets a test replace four areas of a host while the rest keeps the behaviour of the host it
 * wraps. Each override makes one call on a stored reference and returns the result unchanged; the
 * routing is settled once, in the constructor, which picks either a supplied double or the base's
 * own implementation. Interception covers only calls made through this object: when the base calls
 * its own methods internally, or hands out an object such as a content store writer, that work
 * does not come back through here. Call order and buffer lifetimes are therefore governed by the
 * target of each call.
 */
#pragma once
// A ProductHost that forwards every call to another host, with any of its datagram transport,
// packet crypto, physics and content transfer parts swapped for test doubles (a lossy transport,
// an OpenSSL crypto, a recording physics world, a scripted content server).

#include "drav_host_api/product_host.h"
#include "drav_host_api/resource_grants.h"

namespace drav_lan_test {

using namespace drav_host_api;

// The override keyword turns a changed signature in ProductHost into a compile error here. A
// virtual method added there with a default body would still compile without an entry in this
// class and would run that default instead of the base's version, so each addition needs its own
// forwarding method, sent to a part's reference if it belongs to one of the four areas.
class ForwardingProductHost final : public ProductHost {
  public:
    // Borrowed pointers: null keeps the base's version, and a supplied double must outlive the
    // forwarder. A double that passes work on has to hold the base rather than this forwarder, or
    // send_datagram would call the double and the double would call send_datagram again without
    // end. With only transport set, send_datagram reaches the double while hmac_sha256 still
    // reaches the base.
    struct Parts {
        DatagramTransport* transport = nullptr;
        PacketCrypto* crypto = nullptr;
        PhysicsWorld* physics = nullptr;
        ContentTransfer* content_transfer = nullptr;
    };

    // Each conditional yields an lvalue of the interface type, so the member binds to the object
    // itself and nothing is copied. Null is tested here once, which is why the methods below need
    // no checks. The base may be another ForwardingProductHost; a part left unset then dispatches
    // to the inner one's override and follows its routing.
    ForwardingProductHost(ProductHost& base, Parts parts)
        : base_(base),
          transport_(parts.transport ? *parts.transport : static_cast<DatagramTransport&>(base)),
          crypto_(parts.crypto ? *parts.crypto : static_cast<PacketCrypto&>(base)),
          physics_(parts.physics ? *parts.physics : static_cast<PhysicsWorld&>(base)),
          transfer_(parts.content_transfer ? *parts.content_transfer
                                           : static_cast<ContentTransfer&>(base)) {}

    std::expected<ArtifactBundleWriterHandle, HostArtifactBundleError>
    acquire_artifact_bundle_writer(
        const ArtifactBundleNamespace& bundle_namespace) noexcept override {
        return base_.acquire_artifact_bundle_writer(bundle_namespace);
    }
    ArtifactBundlePublishResult publish_artifact_bundle(
        const ArtifactBundleRequest& request) noexcept override {
        return base_.publish_artifact_bundle(request);
    }
    // Both clocks stay with the base whichever parts are swapped. A transport double that delays
    // datagrams has to read time from the same base if its delays are to agree with what the code
    // under test sees.
    std::uint64_t monotonic_nanoseconds() noexcept override {
        return base_.monotonic_nanoseconds();
    }
    std::expected<std::uint64_t, HostTimeError> unix_seconds() noexcept override {
        return base_.unix_seconds();
    }
    // Three outcomes pass through: an error, false and true. Testing the expected itself only
    // tells whether the read failed; the bool inside has to be checked separately.
    std::expected<bool, HostContentError> read_content(
        std::uint32_t number, drav_core::BoundedVec<std::uint8_t>& out) noexcept override {
        return base_.read_content(number, out);
    }
    // Ownership of the writer goes to the caller and the forwarder keeps no pointer to it, so
    // calls on the writer do not pass through this class.
    std::expected<std::unique_ptr<WorkerContentStoreWriter>, HostContentStoreError>
    acquire_content_store_writer() noexcept override {
        return base_.acquire_content_store_writer();
    }
    // The stage and store methods go to the base even when content transfer is swapped. A double
    // for the transfer replaces how bytes arrive, not where they are staged and committed.
    std::expected<ContentStageStatus, HostContentStoreError> open_content_stage(
        const ContentStoreRequest& request) noexcept override {
        return base_.open_content_stage(request);
    }
    std::expected<std::uint64_t, HostContentStoreError> append_content_stage(
        const ContentStoreRequest& request, std::uint64_t offset,
        std::span<const std::uint8_t> bytes) noexcept override {
        return base_.append_content_stage(request, offset, bytes);
    }
    std::expected<void, HostContentStoreError> read_content_store(
        const ContentStoreRequest& request, ContentStoreArea area,
        std::span<std::uint8_t> buffer) noexcept override {
        return base_.read_content_store(request, area, buffer);
    }
    std::expected<void, HostContentStoreError> read_content_store_range(
        const ContentStoreRequest& request, ContentStoreArea area, std::uint64_t offset,
        std::span<std::uint8_t> buffer) noexcept override {
        return base_.read_content_store_range(request, area, offset, buffer);
    }
    ContentCommitResult commit_content_stage(const ContentStoreRequest& request) noexcept override {
        return base_.commit_content_stage(request);
    }
    // Start and poll must reach the same object, because the poll takes no request and can only
    // refer to a commit that its target already knows about.
    std::expected<void, HostContentStoreError> start_content_stage_commit(
        const ContentStoreRequest& request) noexcept override {
        return base_.start_content_stage_commit(request);
    }
    std::expected<ContentCommitPoll, HostContentStoreError> poll_content_stage_commit() noexcept
        override {
        return base_.poll_content_stage_commit();
    }
    std::expected<void, HostContentStoreError> discard_content_stage(
        const ContentStoreRequest& request) noexcept override {
        return base_.discard_content_stage(request);
    }
    // The download and server methods share transfer_, so what is started on a double is also
    // polled and stopped on it. Splitting the group would leave a poll asking an object that had
    // started nothing.
    std::expected<void, HostContentTransferError> start_content_download(
        const ContentDownloadRequest& request) noexcept override {
        return transfer_.start_content_download(request);
    }
    void stop_content_download() noexcept override { return transfer_.stop_content_download(); }
    // The caller's buffer goes straight to the transfer part, and budget is handed on whole,
    // neither clamped nor divided.
    std::expected<ContentDownloadProgress, HostContentTransferError> poll_content_download(
        ContentDownloadBuffer& buffer, std::uint64_t budget) noexcept override {
        return transfer_.poll_content_download(buffer, budget);
    }
    std::expected<std::uint16_t, HostContentTransferError> start_content_server(
        const ContentServerRequest& request) noexcept override {
        return transfer_.start_content_server(request);
    }
    void stop_content_server() noexcept override { return transfer_.stop_content_server(); }
    std::expected<bool, HostContentTransferError> poll_content_server(
        std::uint64_t budget) noexcept override {
        return transfer_.poll_content_server(budget);
    }
    // The support query and the HTTP calls below have the same target, so the answer describes the
    // object that will serve the requests.
    bool community_http_supported() noexcept override { return base_.community_http_supported(); }
    std::expected<void, HostNetworkError> initialize_community_http(
        std::string_view base_address) noexcept override {
        return base_.initialize_community_http(base_address);
    }
    std::expected<std::uint32_t, HostNetworkError> start_community_http(
        const CommunityHttpRequest& request) noexcept override {
        return base_.start_community_http(request);
    }
    // Two layers are kept apart: the outer expected reports a failed poll, while an empty optional
    // inside a successful one means that no completion was returned.
    std::expected<std::optional<CommunityHttpCompletion>, HostNetworkError> poll_community_http(
        CommunityHttpResponseBuffer& buffer) noexcept override {
        return base_.poll_community_http(buffer);
    }
    void shutdown_community_http() noexcept override { return base_.shutdown_community_http(); }
    // Grants are returned by value, which needs their complete types and hence the
    // resource_grants.h include.
    std::expected<DocumentWriteGrant, HostDocumentError> grant_document_write(
        std::string_view path) noexcept override {
        return base_.grant_document_write(path);
    }
    std::expected<ResourceReadGrant, HostDocumentError> grant_document_read(
        std::string_view path) noexcept override {
        return base_.grant_document_read(path);
    }
    std::expected<std::optional<DocumentPath>, HostDocumentError> select_document(
        const DocumentDialogRequest& request) noexcept override {
        return base_.select_document(request);
    }
    std::expected<void, HostDocumentError> read_document(
        const DocumentPath& path, drav_core::BoundedVec<std::uint8_t>& buffer) noexcept override {
        return base_.read_document(path, buffer);
    }
    std::expected<void, HostDocumentError> write_document_atomic(
        const DocumentPath& path, std::span<const std::uint8_t> bytes) noexcept override {
        return base_.write_document_atomic(path, bytes);
    }
    std::expected<std::optional<ResourceReadGrant>, HostResourceError> grant_resource(
        HostResourceId kind, std::optional<HostResourceLocator> locator) noexcept override {
        return base_.grant_resource(kind, locator);
    }
    // An absent locator has to reach the base as it is: read_arena in the LAN harness passes
    // std::nullopt to ask for the arena bound to the host, and reads a false result as a missing
    // resource.
    std::expected<bool, HostResourceError> read_resource(
        HostResourceId kind, std::optional<HostResourceLocator> locator,
        drav_core::BoundedVec<std::uint8_t>& out) noexcept override {
        return base_.read_resource(kind, locator, out);
    }
    // Returning the call's result directly lets guaranteed copy elision build it in the caller's
    // object, so this layer leaves no extra copy of the secret in memory.
    std::expected<HostSecret, HostSecretError> read_secret(
        const HostSecretReference& reference, HostSecretPurpose purpose) noexcept override {
        return base_.read_secret(reference, purpose);
    }
    std::expected<void, HostLogError> write_log(const HostLogRecord& record) noexcept override {
        return base_.write_log(record);
    }
    std::expected<std::optional<PhysicalInputSnapshot>, HostInputError> read_input() noexcept
        override {
        return base_.read_input();
    }
    std::expected<PreferenceRead, HostPreferenceError> read_preference(
        const PreferenceKey& key, drav_core::BoundedVec<std::uint8_t>& out) noexcept override {
        return base_.read_preference(key, out);
    }
    std::expected<PreferenceWrite, HostPreferenceError> write_preference(
        const PreferenceKey& key, const PreferenceValue& value) noexcept override {
        return base_.write_preference(key, value);
    }
    std::expected<ResourceReadGrant, HostRecoveryError> grant_recovery_read(
        const RecoveryKey& key) noexcept override {
        return base_.grant_recovery_read(key);
    }
    std::expected<bool, HostRecoveryError> read_recovery(
        const RecoveryKey& key, drav_core::BoundedVec<std::uint8_t>& buffer) noexcept override {
        return base_.read_recovery(key, buffer);
    }
    // The tag and the bytes are passed on as given. The span does not own its bytes and no copy is
    // taken here, so how long they must stay valid depends on the base.
    std::expected<void, HostRecoveryError> start_recovery_write(
        const RecoveryKey& key, std::uint64_t request_tag,
        std::span<const std::uint8_t> bytes) noexcept override {
        return base_.start_recovery_write(key, request_tag, bytes);
    }
    std::expected<void, HostRecoveryError> start_recovery_discard(
        const RecoveryKey& key, std::uint64_t request_tag) noexcept override {
        return base_.start_recovery_discard(key, request_tag);
    }
    std::expected<RecoveryPoll, HostRecoveryError> poll_recovery() noexcept override {
        return base_.poll_recovery();
    }
    // Opening, polling, sending and closing share transport_. With a double in place, these calls
    // leave the base's transport unopened unless the double opens it itself. LanServerHarness
    // opens and closes through its host reference, so both of its calls land on the same object.
    DatagramTransport::Status initialize_transport(const NetworkBind& bind) noexcept override {
        return transport_.initialize_transport(bind);
    }
    void shutdown_transport() noexcept override { return transport_.shutdown_transport(); }
    std::expected<bool, HostNetworkError> poll_datagram(
        NetworkDatagramBuffer& buffer) noexcept override {
        return transport_.poll_datagram(buffer);
    }
    DatagramTransport::Status send_datagram(
        const NetworkEndpoint& destination,
        std::span<const std::uint8_t> payload) noexcept override {
        return transport_.send_datagram(destination, payload);
    }
    // Both endpoints have the same type, so exchanging them would still compile; keep configured
    // first and observed second.
    std::expected<NetworkAddress, HostNetworkError> resolve_equivalent_peer(
        const NetworkEndpoint& configured, const NetworkEndpoint& observed) noexcept override {
        return transport_.resolve_equivalent_peer(configured, observed);
    }
    // Random bytes belong to the transport part, not to the crypto part. Swapping only crypto
    // leaves this source unchanged, and a test that wants repeatable bytes from it has to supply a
    // transport double.
    DatagramTransport::Status secure_random(std::span<std::uint8_t> buffer) noexcept override {
        return transport_.secure_random(buffer);
    }
    // Availability is answered by the object that performs the operations. If it were asked of the
    // base, a crypto double could be reported missing although it was installed, or the reverse.
    bool packet_crypto_available() noexcept override { return crypto_.packet_crypto_available(); }
    PacketCrypto::Status hmac_sha256(std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t> message,
                                     std::span<std::uint8_t, 32> output) noexcept override {
        return crypto_.hmac_sha256(key, message, output);
    }
    // The key, salt and info spans share one type, so a wrong order would compile and derive
    // different bytes. Unlike the HMAC output, fixed at 32 bytes, the output here has no fixed
    // extent and the caller chooses its length.
    PacketCrypto::Status hkdf_sha256(std::span<const std::uint8_t> input_key,
                                     std::span<const std::uint8_t> salt,
                                     std::span<const std::uint8_t> info,
                                     std::span<std::uint8_t> output) noexcept override {
        return crypto_.hkdf_sha256(input_key, salt, info, output);
    }
    // The two output spans are interchangeable to the compiler; swapping them would put the
    // private key where the caller expects the public one.
    PacketCrypto::Status generate_x25519_key_pair(
        std::span<std::uint8_t, 32> private_key,
        std::span<std::uint8_t, 32> public_key) noexcept override {
        return crypto_.generate_x25519_key_pair(private_key, public_key);
    }
    PacketCrypto::Status x25519(std::span<const std::uint8_t, 32> private_key,
                                std::span<const std::uint8_t, 32> peer_public_key,
                                std::span<std::uint8_t, 32> shared_secret) noexcept override {
        return crypto_.x25519(private_key, peer_public_key, shared_secret);
    }
    // Key, nonce and tag carry their sizes of 32, 12 and 16 bytes in the span type, so a span of
    // another fixed size does not compile. Associated data and plaintext share a type, and only
    // their position tells them apart.
    PacketCrypto::Status aead_seal(std::span<const std::uint8_t, 32> key,
                                   std::span<const std::uint8_t, 12> nonce,
                                   std::span<const std::uint8_t> associated_data,
                                   std::span<const std::uint8_t> plaintext,
                                   std::span<std::uint8_t> ciphertext,
                                   std::span<std::uint8_t, 16> tag) noexcept override {
        return crypto_.aead_seal(key, nonce, associated_data, plaintext, ciphertext, tag);
    }
    // The order differs from aead_seal: the tag is an input here and comes before the plaintext
    // output, whereas sealing writes the tag and takes it last.
    PacketCrypto::Status aead_open(std::span<const std::uint8_t, 32> key,
                                   std::span<const std::uint8_t, 12> nonce,
                                   std::span<const std::uint8_t> associated_data,
                                   std::span<const std::uint8_t> ciphertext,
                                   std::span<const std::uint8_t, 16> tag,
                                   std::span<std::uint8_t> plaintext) noexcept override {
        return crypto_.aead_open(key, nonce, associated_data, ciphertext, tag, plaintext);
    }
    // An error is not the same as unequal. For two different inputs compared successfully, the
    // expected converts to true while the value inside is false, so callers must look at both.
    std::expected<bool, HostPacketCryptoError> constant_time_equal(
        std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept override {
        return crypto_.constant_time_equal(a, b);
    }
    void cleanse_secret(std::span<std::uint8_t> bytes) noexcept override {
        return crypto_.cleanse_secret(bytes);
    }
    // Creation, stepping and destruction of the world go to one target together with the body
    // calls. Body ids are passed on untranslated, so they must be used with the world in which the
    // bodies were created.
    std::expected<void, HostPhysicsError> create_physics_world(
        PhysicsVector3 gravity) noexcept override {
        return physics_.create_physics_world(gravity);
    }
    void destroy_physics_world() noexcept override { return physics_.destroy_physics_world(); }
    std::expected<void, HostPhysicsError> create_physics_body(
        const PhysicsBodySpec& spec) noexcept override {
        return physics_.create_physics_body(spec);
    }
    std::expected<void, HostPhysicsError> prepare_physics_body_variant(
        const PhysicsBodyVariantSpec& spec) noexcept override {
        return physics_.prepare_physics_body_variant(spec);
    }
    std::expected<void, HostPhysicsError> select_physics_body_variant(
        PhysicsBodyId body, std::uint8_t index) noexcept override {
        return physics_.select_physics_body_variant(body, index);
    }
    std::expected<void, HostPhysicsError> create_physics_heightfield(
        const PhysicsHeightfieldSpec& spec) noexcept override {
        return physics_.create_physics_heightfield(spec);
    }
    std::expected<void, HostPhysicsError> destroy_physics_body(
        PhysicsBodyId body) noexcept override {
        return physics_.destroy_physics_body(body);
    }
    std::expected<void, HostPhysicsError> set_physics_body_transform(
        PhysicsBodyId body, const PhysicsTransform& transform) noexcept override {
        return physics_.set_physics_body_transform(body, transform);
    }
    std::expected<void, HostPhysicsError> set_physics_body_angular_velocity(
        PhysicsBodyId body, PhysicsVector3 angular_velocity) noexcept override {
        return physics_.set_physics_body_angular_velocity(body, angular_velocity);
    }
    std::expected<void, HostPhysicsError> set_physics_body_active(PhysicsBodyId body,
                                                                  bool active) noexcept override {
        return physics_.set_physics_body_active(body, active);
    }
    // The caller's sink is given to the physics part itself, so events go to it directly and this
    // class neither sees nor filters them.
    std::expected<void, HostPhysicsError> step_physics_world(
        float time_step, PhysicsEventSink& sink) noexcept override {
        return physics_.step_physics_world(time_step, sink);
    }
    std::expected<void, HostClipboardError> write_clipboard(
        std::string_view text) noexcept override {
        return base_.write_clipboard(text);
    }
    // A failed read and a successful one without text are distinct: the first is the error, the
    // second an empty optional.
    std::expected<std::optional<std::string>, HostClipboardError> read_clipboard() noexcept
        override {
        return base_.read_clipboard();
    }
    std::optional<TextMeasurement> measure_text(
        const TextMeasurementRequest& request) noexcept override {
        return base_.measure_text(request);
    }
    std::optional<PresentationSurfaceSnapshot> read_presentation_surface() noexcept override {
        return base_.read_presentation_surface();
    }
    std::optional<DisplayMetrics> read_display_metrics() noexcept override {
        return base_.read_display_metrics();
    }
    std::optional<SceneMetrics> read_scene_metrics() noexcept override {
        return base_.read_scene_metrics();
    }
    std::optional<LocalLightingTelemetry> read_local_lighting_telemetry() noexcept override {
        return base_.read_local_lighting_telemetry();
    }
    bool request_exit() noexcept override { return base_.request_exit(); }
    std::optional<GraphicsSettings> graphics_settings() noexcept override {
        return base_.graphics_settings();
    }
    GraphicsQualitySaveOutcome save_graphics_quality(GraphicsQuality quality) noexcept override {
        return base_.save_graphics_quality(quality);
    }
    GameplayRecordingSnapshot gameplay_recording_snapshot() noexcept override {
        return base_.gameplay_recording_snapshot();
    }
    bool start_gameplay_recording(GameplayRecordingRequest request) noexcept override {
        return base_.start_gameplay_recording(request);
    }
    bool stop_gameplay_recording() noexcept override { return base_.stop_gameplay_recording(); }
    bool perform_gameplay_recording_action(std::uint8_t action) noexcept override {
        return base_.perform_gameplay_recording_action(action);
    }

    // Manifest and budget are only borrowed for the call. The session belongs to the caller, and
    // later calls on it do not pass through this class.
    std::expected<std::unique_ptr<drav_residency::ResourceSession>, drav_residency::ResourceError>
    open_residency(const drav_residency::ResourceManifest& manifest,
                   const drav_residency::ResidencyBudget& budget) noexcept override {
        return base_.open_residency(manifest, budget);
    }
    // The bindings arrive by value and are moved on. Copying the vector would allocate, and an
    // allocation failure inside a noexcept method ends the program.
    std::expected<std::unique_ptr<drav_residency::ResourceSession>, drav_residency::ResourceError>
    open_residency_with_model_uris(
        const drav_residency::ResourceManifest& manifest,
        std::vector<drav_residency::ModelUriBinding> bindings,
        const drav_residency::ResidencyBudget& budget) noexcept override {
        return base_.open_residency_with_model_uris(manifest, std::move(bindings), budget);
    }
    std::expected<void, drav_residency::ResourceError> queue_residency_extension(
        drav_residency::ResourceManifest manifest,
        std::vector<drav_residency::ModelUriBinding> bindings) noexcept override {
        return base_.queue_residency_extension(std::move(manifest), std::move(bindings));
    }
    // Each parameter is this method's own object, so moving from it leaves the caller's variables
    // alone unless the caller moved them in. None may be read after this call.
    std::expected<void, drav_residency::ResourceError> queue_residency_extension_with_grants(
        drav_residency::ResourceManifest manifest,
        std::vector<drav_residency::ModelUriBinding> bindings,
        std::vector<ResidencyGrant> grants) noexcept override {
        return base_.queue_residency_extension_with_grants(std::move(manifest), std::move(bindings),
                                                           std::move(grants));
    }
    std::expected<void, drav_residency::ResourceError> queue_residency_retirement(
        drav_residency::ResourceManifest manifest) noexcept override {
        return base_.queue_residency_retirement(std::move(manifest));
    }
    // The base is asked exactly once per call. Reading twice, for example to log the value, could
    // lose a result that the base clears when it is taken.
    std::uint8_t take_residency_extension_result() noexcept override {
        return base_.take_residency_extension_result();
    }

    // Forwards everything to the base. Parts{} is evaluated here inside a constructor, where the
    // class counts as complete and the member defaults of Parts are usable; GCC and Clang reject
    // the same expression as a default argument.
    explicit ForwardingProductHost(ProductHost& base) : ForwardingProductHost(base, Parts{}) {}

  private:
    // Must outlive this object, as must any double. Being references, the five members cannot be
    // rebound, so the routing holds for the forwarder's whole life.
    ProductHost& base_;
    // Without a double, this and the three references below name the base's own interface
    // subobjects, and virtual dispatch still reaches the base's overrides.
    DatagramTransport& transport_;
    PacketCrypto& crypto_;
    PhysicsWorld& physics_;
    ContentTransfer& transfer_;
};

}  // namespace drav_lan_test
