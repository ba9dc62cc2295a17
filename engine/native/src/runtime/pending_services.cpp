// The runtime's calls into the host services that live elsewhere: the two workers, the stops of
// the flagged services and the text measurement group. A worker that cannot be created fails the
// start with status 4.

#include "drav_native/community/community_http.h"
#include "drav_native/content/commit_worker.h"
#include "drav_native/content/content_download.h"
#include "drav_native/content/content_server.h"
#include "drav_native/network/packet_crypto.h"
#include "drav_native/network/udp_transport.h"
#include "drav_native/recovery/recovery_store.h"
#include "drav_native/runtime/product_application_host.h"
#include "host_wiring.h"
#include "text/ui_text.h"

namespace drav_native {

bool start_content_commit_worker(ProductApplicationHost& host) noexcept {
    host.content_commit_worker =
        dravProductApplicationContentCommitWorkerCreate(host.storage.slots[kStorageContent]);
    return host.content_commit_worker != nullptr;
}

bool start_recovery_worker(ProductApplicationHost& host) noexcept {
    host.recovery_worker =
        dravProductApplicationRecoveryWorkerCreate(host.storage.slots[kStorageRecovery]);
    return host.recovery_worker != nullptr;
}

void destroy_workers(ProductApplicationHost& host) noexcept {
    dravProductApplicationContentCommitWorkerDestroy(host.content_commit_worker);
    host.content_commit_worker = nullptr;
    dravProductApplicationRecoveryWorkerDestroy(host.recovery_worker);
    host.recovery_worker = nullptr;
}

// In this order: the content download client (0x80000), the content server (0x10), community
// HTTP (0x800), the UDP transport (0x2000) and with it the packet crypto's shared algorithms.
void stop_flagged_services(std::uint64_t capability_flags) noexcept {
    if ((capability_flags & drav_entry_abi::kCapabilityContentDownload) != 0)
        networkContentClientStop();
    if ((capability_flags & drav_entry_abi::kCapabilityContentServer) != 0)
        networkContentHostStop();
    if ((capability_flags & drav_entry_abi::kCapabilityCommunityHttp) != 0) communityHttpShutdown();
    if ((capability_flags & drav_entry_abi::kCapabilityNetwork) != 0) {
        networkShutdown();
        networkCryptoRelease();
    }
}

void fill_text_measurement_group(drav_entry_abi::HostTextMeasurementGroupV1& group) noexcept {
    uiTextHostMeasurementApi(&group);
}

}  // namespace drav_native
