/*
 * Builds the table of host functions that a product receives at start. The build zeroes the table,
 * fills the groups with function pointers and a context, zeroes again those whose capability flag
 * is missing, and last adds text measurement and clipboard if their flags are set. A zeroed group
 * is how the product sees a service it does not have. The groups opened here carry the host record
 * or one of its two workers as context, so these must outlive the use of the table, and the
 * workers must be started before the build.
 */
#include "drav_native/runtime/host_services_table.h"

#include "drav_native/bundles/artifact_bundles.h"
#include "drav_native/community/community_http.h"
#include "drav_native/content/commit_worker.h"
#include "drav_native/content/content_download.h"
#include "drav_native/content/content_server.h"
#include "drav_native/content/content_store.h"
#include "drav_native/documents/documents.h"
#include "drav_native/host/desktop_input.h"
#include "drav_native/launch/content_bindings.h"
#include "drav_native/network/packet_crypto.h"
#include "drav_native/network/udp_transport.h"
#include "drav_native/physics/physics_service.h"
#include "drav_native/recovery/recovery_store.h"
#include "drav_native/runtime/product_application_host.h"
#include "drav_native/secrets/secrets.h"
#include "drav_native/services/clipboard.h"
#include "drav_native/services/gameplay_recording.h"
#include "drav_native/services/host_log.h"
#include "drav_native/services/player_preferences.h"
#include "drav_native/services/small_services.h"
#include "host_wiring.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace drav_native {

namespace {

using namespace drav_entry_abi;

// Sets the header and context that the groups have in common and leaves the function pointers
// alone, so the table must be zeroed beforehand for an unassigned function to read as null. The
// size comes from the type and follows the group when it gains a member.
template <class Group>
void open_group(Group& group, void* context) {
    group.header = {kRecordVersion, sizeof(Group)};
    group.context = context;
}

// Describes a group by its place in the table instead of its type, so that one loop can clear
// groups of different layouts. Several gates may carry the same flag, as the three physics groups
// do.
struct Gate {
    std::uint32_t offset;
    std::uint32_t size;
    std::uint64_t flag;  // 0: always offered
};

// Offset and size both come from the named member, so a gate stays right when the table's layout
// changes and the two cannot describe different groups.
#define DRAV_GATE(member, flag)                                                   \
    Gate {                                                                        \
        static_cast<std::uint32_t>(offsetof(HostServicesTableV1, member)),        \
            static_cast<std::uint32_t>(sizeof(HostServicesTableV1::member)), flag \
    }

// Text measurement and clipboard are absent: they are copied in, never built in place.
constexpr std::array<Gate, 32> kGates{{
    DRAV_GATE(content, 0),
    DRAV_GATE(input, kCapabilityInput),
    DRAV_GATE(preferences, kCapabilityPreferences),
    DRAV_GATE(datagram_transport, kCapabilityNetwork),
    DRAV_GATE(packet_crypto, kCapabilityNetwork),
    DRAV_GATE(logical_resources, kCapabilityResources),
    DRAV_GATE(log, 0),
    DRAV_GATE(secrets, kCapabilitySecrets),
    DRAV_GATE(wall_clock, 0),
    DRAV_GATE(physics, kCapabilityPhysics),
    DRAV_GATE(content_download, kCapabilityContentDownload),
    DRAV_GATE(content_store, kCapabilityContentStore),
    DRAV_GATE(documents, kCapabilityDocuments),
    DRAV_GATE(artifact_bundles, kCapabilityArtifactBundles),
    DRAV_GATE(recovery, kCapabilityRecovery),
    DRAV_GATE(content_server, kCapabilityContentServer),
    DRAV_GATE(presentation_surface, kCapabilityPresentationSurface),
    DRAV_GATE(exit_request, kCapabilityExitRequest),
    DRAV_GATE(graphics_settings, kCapabilityGraphicsSettings),
    DRAV_GATE(gameplay_recording, kCapabilityGameplayRecording),
    DRAV_GATE(display_metrics, kCapabilityDisplayMetrics),
    DRAV_GATE(lighting_telemetry, kCapabilityLightingTelemetry),
    DRAV_GATE(community_http, kCapabilityCommunityHttp),
    DRAV_GATE(physics_compounds, kCapabilityPhysics),
    DRAV_GATE(physics_body_variants, kCapabilityPhysics),
    DRAV_GATE(resource_grants, 0),
    DRAV_GATE(artifact_bundle_writer, kCapabilityArtifactBundles),
    DRAV_GATE(content_store_writer, kCapabilityContentStore),
    DRAV_GATE(document_read_grant, kCapabilityDocuments),
    DRAV_GATE(recovery_read_grant, kCapabilityRecovery),
    DRAV_GATE(document_write_grant, kCapabilityDocuments),
    DRAV_GATE(scene_metrics, kCapabilityDisplayMetrics),
}};

#undef DRAV_GATE

// Every group, with its context and the host functions this build has. Groups of services that
// are not part of the build yet keep null functions, which the product reads as absent.
void fill_every_group(ProductApplicationHost& host, HostServicesTableV1& table) {
    // Flags play no part in this function. It opens the same 32 groups that kGates lists, though
    // not in the same order; a group opened here without a gate would reach the product whatever
    // its flags are.
    void* const record = &host;
    // The override counts only when its function is set, and then replaces the whole group,
    // context included. The default reader gets a null context. The clock has no gate, so it is
    // offered under any flags.
    table.clock = host.clock_override.read_monotonic_nanoseconds != nullptr
                      ? host.clock_override
                      : HostClockGroupV1{nullptr, &readMonotonicNanoseconds};

    // The record is the context because a plain function pointer carries no state: the context is
    // what ties the group to this host.
    open_group(table.content, record);
    table.content.read_content = &dravProductApplicationHostReadContentV1;
    open_group(table.input, record);
    table.input.read_input = &dravProductApplicationHostReadInputV1;
    open_group(table.preferences, record);
    table.preferences.read_preference = &dravProductApplicationHostReadPreferenceV1;
    table.preferences.write_preference = &dravProductApplicationHostWritePreferenceV1;
    // Shares kCapabilityNetwork with packet_crypto. stop_flagged_services uses the same flag to
    // shut the transport down and release the crypto, so gate and stop have to keep agreeing on
    // it.
    open_group(table.datagram_transport, record);
    table.datagram_transport.initialize_network = &dravProductApplicationHostInitializeNetworkV1;
    table.datagram_transport.shutdown_network = &dravProductApplicationHostShutdownNetworkV1;
    table.datagram_transport.poll_network = &dravProductApplicationHostPollNetworkV1;
    table.datagram_transport.send_network = &dravProductApplicationHostSendNetworkV1;
    table.datagram_transport.resolve_network_peer = &dravProductApplicationHostResolveNetworkPeerV1;
    table.datagram_transport.secure_random = &dravProductApplicationHostSecureRandomV1;
    open_group(table.packet_crypto, record);
    table.packet_crypto.available = &dravProductApplicationHostPacketCryptoAvailableV1;
    table.packet_crypto.hmac_sha256 = &dravProductApplicationHostPacketCryptoHmacSha256V1;
    table.packet_crypto.hkdf_sha256 = &dravProductApplicationHostPacketCryptoHkdfSha256V1;
    table.packet_crypto.generate_x25519 = &dravProductApplicationHostPacketCryptoGenerateX25519V1;
    table.packet_crypto.x25519 = &dravProductApplicationHostPacketCryptoX25519V1;
    table.packet_crypto.aead_seal = &dravProductApplicationHostPacketCryptoAeadSealV1;
    table.packet_crypto.aead_open = &dravProductApplicationHostPacketCryptoAeadOpenV1;
    table.packet_crypto.cleanse = &dravProductApplicationHostPacketCryptoCleanseV1;
    table.packet_crypto.constant_time_equal =
        &dravProductApplicationHostPacketCryptoConstantTimeEqualV1;
    open_group(table.logical_resources, record);
    table.logical_resources.read_resource = &dravProductApplicationHostReadResourceV1;
    open_group(table.log, record);
    table.log.write_log = &dravProductApplicationHostWriteLogV1;
    open_group(table.secrets, record);
    table.secrets.read_secret = &dravProductApplicationHostReadSecretV1;
    open_group(table.wall_clock, record);
    table.wall_clock.read_unix_seconds = &dravProductApplicationHostReadUnixSecondsV1;
    // Offered or cleared together with physics_compounds and physics_body_variants, which hang on
    // the same flag. A world that still exists when the host stops is destroyed there, before the
    // workers go.
    open_group(table.physics, record);
    table.physics.create_world = &dravProductApplicationHostCreatePhysicsWorldV1;
    table.physics.destroy_world = &dravProductApplicationHostDestroyPhysicsWorldV1;
    table.physics.create_body = &dravProductApplicationHostCreatePhysicsBodyV1;
    table.physics.destroy_body = &dravProductApplicationHostDestroyPhysicsBodyV1;
    table.physics.set_body_transform = &dravProductApplicationHostSetPhysicsBodyTransformV1;
    table.physics.set_body_active = &dravProductApplicationHostSetPhysicsBodyActiveV1;
    table.physics.step_world = &dravProductApplicationHostStepPhysicsWorldV1;
    table.physics.create_heightfield = &dravProductApplicationHostCreatePhysicsHeightfieldV1;
    table.physics.set_body_angular_velocity =
        &dravProductApplicationHostSetPhysicsBodyAngularVelocityV1;
    // The stop entry is not the only way to end a download: at host stop,
    // kCapabilityContentDownload alone makes stop_flagged_services stop the client, whether or not
    // the product did.
    open_group(table.content_download, record);
    table.content_download.start = &dravProductApplicationHostStartContentDownloadV1;
    table.content_download.stop = &dravProductApplicationHostStopContentDownloadV1;
    table.content_download.pump = &dravProductApplicationHostPumpContentDownloadV1;
    // The context here is the commit worker and not the record. The pointer is copied as it stands
    // now, so a worker started after the build would not be seen. Without kCapabilityContentStore
    // the host starts no worker and the pointer is null, but the gate then clears the whole group,
    // null context included.
    open_group(table.content_store, host.content_commit_worker);
    table.content_store.open_stage = &dravProductApplicationHostOpenContentStageV1;
    table.content_store.append_stage = &dravProductApplicationHostAppendContentStageV1;
    table.content_store.read_store = &dravProductApplicationHostReadContentStoreV1;
    table.content_store.commit_stage = &dravProductApplicationHostCommitContentStageV1;
    table.content_store.discard_stage = &dravProductApplicationHostDiscardContentStageV1;
    table.content_store.read_store_range = &dravProductApplicationHostReadContentStoreRangeV1;
    table.content_store.start_commit = &dravProductApplicationHostStartContentCommitV1;
    table.content_store.poll_commit = &dravProductApplicationHostPollContentCommitV1;
    // kCapabilityDocuments covers this group and the two document grant groups further down, so a
    // product gets all three or none.
    open_group(table.documents, record);
    table.documents.select_document = &dravProductApplicationHostSelectDocumentV1;
    table.documents.read_document = &dravProductApplicationHostReadDocumentV1;
    table.documents.write_document_atomic = &dravProductApplicationHostWriteDocumentAtomicV1;
    open_group(table.artifact_bundles, record);
    table.artifact_bundles.publish = &dravProductApplicationHostPublishArtifactBundleV1;
    // Takes the recovery worker as context, under the same rule as the commit worker: it must be
    // running before the table is built, and the host starts it only for kCapabilityRecovery.
    open_group(table.recovery, host.recovery_worker);
    table.recovery.read_recovery = &dravProductApplicationHostReadRecoveryV1;
    table.recovery.start_write = &dravProductApplicationHostStartRecoveryWriteV1;
    table.recovery.start_discard = &dravProductApplicationHostStartRecoveryDiscardV1;
    table.recovery.poll = &dravProductApplicationHostPollRecoveryV1;
    // As with content_download, the flag that offers this group also makes the host stop the
    // server when it retires.
    open_group(table.content_server, record);
    table.content_server.start = &dravProductApplicationHostStartContentServerV1;
    table.content_server.stop = &dravProductApplicationHostStopContentServerV1;
    table.content_server.pump = &dravProductApplicationHostPumpContentServerV1;
    open_group(table.presentation_surface, record);
    table.presentation_surface.read_surface = &dravProductApplicationHostReadPresentationSurfaceV1;
    open_group(table.exit_request, record);
    table.exit_request.request_exit = &dravProductApplicationHostRequestExitV1;
    open_group(table.graphics_settings, record);
    table.graphics_settings.read_settings = &dravProductApplicationHostReadGraphicsSettingsV1;
    table.graphics_settings.save_quality = &dravProductApplicationHostSaveGraphicsQualityV1;
    open_group(table.gameplay_recording, record);
    table.gameplay_recording.start = &dravProductApplicationHostStartGameplayRecordingV1;
    table.gameplay_recording.stop = &dravProductApplicationHostStopGameplayRecordingV1;
    table.gameplay_recording.read = &dravProductApplicationHostReadGameplayRecordingV1;
    table.gameplay_recording.perform_action =
        &dravProductApplicationHostPerformGameplayRecordingActionV1;
    open_group(table.display_metrics, record);
    table.display_metrics.read_metrics = &dravProductApplicationHostReadDisplayMetricsV1;
    // Has no flag of its own: the gate ties it to kCapabilityDisplayMetrics, so it comes and goes
    // with display_metrics.
    open_group(table.scene_metrics, record);
    table.scene_metrics.read_metrics = &dravProductApplicationHostReadSceneMetricsV1;
    open_group(table.lighting_telemetry, record);
    table.lighting_telemetry.read_telemetry =
        &dravProductApplicationHostReadLocalLightingTelemetryV1;
    // The flag that offers this group is also the one by which the host calls
    // communityHttpShutdown when it stops.
    open_group(table.community_http, record);
    table.community_http.supported = &dravProductApplicationHostCommunityHttpSupportedV1;
    table.community_http.initialize = &dravProductApplicationHostInitializeCommunityHttpV1;
    table.community_http.shutdown = &dravProductApplicationHostShutdownCommunityHttpV1;
    table.community_http.start = &dravProductApplicationHostStartCommunityHttpV1;
    table.community_http.poll = &dravProductApplicationHostPollCommunityHttpV1;
    open_group(table.physics_compounds, record);
    table.physics_compounds.create_compound = &dravProductApplicationHostCreatePhysicsCompoundV1;
    open_group(table.physics_body_variants, record);
    table.physics_body_variants.prepare_variant =
        &dravProductApplicationHostPreparePhysicsBodyVariantV1;
    table.physics_body_variants.select_variant =
        &dravProductApplicationHostSelectPhysicsBodyVariantV1;
    // Its gate has flag 0, so this group is offered even when logical_resources has been cleared
    // for want of kCapabilityResources.
    open_group(table.resource_grants, record);
    table.resource_grants.grant_resource = &dravProductApplicationHostGrantResourceV1;
    open_group(table.artifact_bundle_writer, record);
    table.artifact_bundle_writer.acquire_writer =
        &dravProductApplicationHostAcquireArtifactBundleWriterV1;
    // Must keep the same context and flag as content_store, so that both groups address one worker
    // and neither is offered without it.
    open_group(table.content_store_writer, host.content_commit_worker);
    table.content_store_writer.acquire_writer =
        &dravProductApplicationHostAcquireContentStoreWriterV1;
    open_group(table.document_read_grant, record);
    table.document_read_grant.grant_read = &dravProductApplicationHostGrantDocumentReadV1;
    // Paired with the recovery group in the same way: one worker, one flag.
    open_group(table.recovery_read_grant, host.recovery_worker);
    table.recovery_read_grant.grant_read = &dravProductApplicationHostGrantRecoveryReadV1;
    // A group apart from document_read_grant but under the same flag, so the capability flag alone
    // does not separate reading from writing.
    open_group(table.document_write_grant, record);
    table.document_write_grant.grant_write = &dravProductApplicationHostGrantDocumentWriteV1;
}

}  // namespace

// There is no failure result: a service that is not offered shows only as a zeroed group. The
// order of the steps matters, since the gates must run after the fill, and the two groups copied
// in at the end have no gate to clear them.
void build_host_services_table(ProductApplicationHost& host, std::uint64_t capability_flags,
                               HostServicesTableV1& table) noexcept {
    // The caller may pass uninitialised storage, as the host's start does. Text measurement and
    // clipboard depend on this line, because nothing else zeroes them when their flags are off.
    table = {};
    table.header = {kRecordVersion, sizeof table};
    fill_every_group(host, table);
    // Gate offsets count bytes, so the table is addressed as unsigned char, a type through which
    // C++ lets any object be accessed.
    auto* bytes = reinterpret_cast<unsigned char*>(&table);
    // With flags 0x2010, datagram_transport and packet_crypto (0x2000) and content_server (0x10)
    // stay, while content_download (0x80000) and community_http (0x800) are zeroed. A gate with
    // flag 0 is skipped. Clearing covers header and context too, so no part of a refused group is
    // left.
    for (const Gate& gate : kGates)
        if (gate.flag != 0 && (capability_flags & gate.flag) == 0)
            std::memset(bytes + gate.offset, 0, gate.size);
    // These two are tested before they are filled instead of being cleared afterwards, since their
    // own services write the whole group through a pointer.
    if ((capability_flags & kCapabilityTextMeasurement) != 0)
        fill_text_measurement_group(table.text_measurement);
    if ((capability_flags & kCapabilityClipboard) != 0) clipboardHostApi(&table.clipboard);
}

}  // namespace drav_native
