// The five services in the host runtime: which groups the flags offer, what the game's flags
// leave unavailable, and the recovery worker that start creates on the recovery slot.

#include "drav_core/bounded_vec.h"
#include "drav_host_api/artifact_bundles.h"
#include "drav_host_api/resource_grants.h"
#include "drav_native/bundles/artifact_bundles.h"
#include "drav_native/community/community_http.h"
#include "drav_native/documents/documents.h"
#include "drav_native/recovery/recovery_store.h"
#include "drav_native/runtime/host_services_table.h"
#include "drav_native/secrets/secrets.h"
#include "host_test_support.h"
#include "services_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

namespace services_runtime_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using drav_native_test::HostRecord;
using drav_native_test::TestProduct;

// Bit 0 and bits 4 to 22 are set. That includes 0x800 (bit 11) and 0x20000 (bit 17), and leaves
// out bits 1 to 3 and everything from bit 23 up.
constexpr std::uint64_t kGameFlags = 0x7ffff1;

TEST(ServicesRuntime, TheGroupsHoldTheHostFunctionsWithTheirFlags) {
    HostRecord host;
    // The worker has to be in the record before the table is built, because the recovery groups
    // are expected to carry its pointer as their context.
    host->recovery_worker = dravProductApplicationRecoveryWorkerCreate(nullptr);
    HostServicesTableV1 table{};
    drav_native::build_host_services_table(*host.get(),
                                           kCapabilityCommunityHttp | kCapabilitySecrets |
                                               kCapabilityDocuments | kCapabilityArtifactBundles |
                                               kCapabilityRecovery,
                                           table);
    // Comparing addresses, and not just testing for null, also catches two entries of the same
    // signature that were swapped.
    EXPECT_EQ(table.secrets.read_secret, &dravProductApplicationHostReadSecretV1);
    EXPECT_EQ(table.community_http.supported, &dravProductApplicationHostCommunityHttpSupportedV1);
    EXPECT_EQ(table.community_http.initialize,
              &dravProductApplicationHostInitializeCommunityHttpV1);
    EXPECT_EQ(table.community_http.shutdown, &dravProductApplicationHostShutdownCommunityHttpV1);
    EXPECT_EQ(table.community_http.start, &dravProductApplicationHostStartCommunityHttpV1);
    EXPECT_EQ(table.community_http.poll, &dravProductApplicationHostPollCommunityHttpV1);
    EXPECT_EQ(table.documents.select_document, &dravProductApplicationHostSelectDocumentV1);
    EXPECT_EQ(table.documents.read_document, &dravProductApplicationHostReadDocumentV1);
    EXPECT_EQ(table.documents.write_document_atomic,
              &dravProductApplicationHostWriteDocumentAtomicV1);
    EXPECT_EQ(table.document_read_grant.grant_read, &dravProductApplicationHostGrantDocumentReadV1);
    EXPECT_EQ(table.document_write_grant.grant_write,
              &dravProductApplicationHostGrantDocumentWriteV1);
    EXPECT_EQ(table.artifact_bundles.publish, &dravProductApplicationHostPublishArtifactBundleV1);
    EXPECT_EQ(table.artifact_bundle_writer.acquire_writer,
              &dravProductApplicationHostAcquireArtifactBundleWriterV1);
    // The recovery functions take the worker as their first argument, so both recovery groups hold
    // the worker as context and not the host record.
    EXPECT_EQ(table.recovery.context, host->recovery_worker);
    EXPECT_EQ(table.recovery.read_recovery, &dravProductApplicationHostReadRecoveryV1);
    EXPECT_EQ(table.recovery.start_write, &dravProductApplicationHostStartRecoveryWriteV1);
    EXPECT_EQ(table.recovery.start_discard, &dravProductApplicationHostStartRecoveryDiscardV1);
    EXPECT_EQ(table.recovery.poll, &dravProductApplicationHostPollRecoveryV1);
    EXPECT_EQ(table.recovery_read_grant.context, host->recovery_worker);
    EXPECT_EQ(table.recovery_read_grant.grant_read, &dravProductApplicationHostGrantRecoveryReadV1);
    // Reading the table is the product's own check of it, so this covers the layout and the
    // pairing of groups that the single comparisons above cannot show.
    auto product = RawProductHost::read(&table);
    ASSERT_TRUE(product.has_value()) << "the product accepts every group";
    EXPECT_TRUE(product->community_http_supported());
}

TEST(ServicesRuntime, TheGamesFlagsLeaveDocumentsBundlesAndRecoveryUnavailable) {
    HostRecord host;
    HostServicesTableV1 table{};
    drav_native::build_host_services_table(*host.get(), kGameFlags, table);
    auto product = RawProductHost::read(&table);
    ASSERT_TRUE(product.has_value());
    EXPECT_TRUE(product->community_http_supported()) << "0x800 is among the game's flags";
    // Checks only that the function is present; no secret is read in this test.
    EXPECT_NE(table.secrets.read_secret, nullptr) << "0x20000 is among the game's flags";

    // Documents, every operation with a request that is valid in itself.
    using DocumentKind = HostDocumentError::Kind;
    // The grants and the direct operations are asked separately, since each has its own way into
    // the table and each must report Unavailable by itself.
    EXPECT_EQ(product->grant_document_write("/tmp/a.arena.json").error().kind,
              DocumentKind::Unavailable);
    EXPECT_EQ(product->grant_document_read("/tmp/a.arena.json").error().kind,
              DocumentKind::Unavailable);
    // A title is filled in so that the dialog request has no fault of its own and the answer can
    // only be about the missing group.
    DocumentDialogRequest dialog;
    dialog.title = "Open";
    EXPECT_EQ(product->select_document(dialog).error().kind, DocumentKind::Unavailable);
    const auto path = DocumentPath::try_new("/tmp/a.arena.json");
    ASSERT_TRUE(path.has_value());
    // This buffer is used again for the recovery read further down, and the three bytes below
    // serve the document write, the bundle file and the recovery write.
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(16);
    EXPECT_EQ(product->read_document(*path, buffer).error().kind, DocumentKind::Unavailable);
    const std::array<std::uint8_t, 3> bytes{1, 2, 3};
    EXPECT_EQ(product->write_document_atomic(*path, bytes).error().kind, DocumentKind::Unavailable);

    // Artifact bundles.
    using BundleKind = HostArtifactBundleError::Kind;
    const auto ns = ArtifactBundleNamespace::try_new("forge");
    const auto file_path = ArtifactBundlePath::try_new("model.glb");
    ASSERT_TRUE(ns && file_path);
    // Both ways to publish are covered: acquiring a writer first, here, and publishing directly
    // through the product, below.
    EXPECT_EQ(product->acquire_artifact_bundle_writer(*ns).error().kind, BundleKind::Unavailable);
    const std::array<ArtifactBundleFile, 1> files{ArtifactBundleFile{bytes, *file_path}};
    ArtifactBundleRequest request{files, *ns, {}};
    request.digest[0] = 1;
    EXPECT_EQ(product->publish_artifact_bundle(request).error().kind, BundleKind::Unavailable);

    // Recovery.
    using RecoveryKind = HostRecoveryError::Kind;
    const auto key = RecoveryKey::try_new("draft");
    ASSERT_TRUE(key.has_value());
    // Without the group, reading, writing, discarding and polling all fail at the call itself, so
    // a product never waits for a completion that cannot come.
    EXPECT_EQ(product->grant_recovery_read(*key).error().kind, RecoveryKind::Unavailable);
    EXPECT_EQ(product->read_recovery(*key, buffer).error().kind, RecoveryKind::Unavailable);
    EXPECT_EQ(product->start_recovery_write(*key, 1, bytes).error().kind,
              RecoveryKind::Unavailable);
    EXPECT_EQ(product->start_recovery_discard(*key, 1).error().kind, RecoveryKind::Unavailable);
    EXPECT_EQ(product->poll_recovery().error().kind, RecoveryKind::Unavailable);
}

// A storage record of the given recovery and artifacts folders, in a bindings table.
struct Bindings {
    // Fills the storage record and points the table at it. A test passes &bindings.table to start,
    // so one object supplies both the header and the folders.
    explicit Bindings(const std::string& recovery, const std::string& artifacts = "") {
        storage.version = 1;
        storage.size = sizeof storage;
        std::strcpy(storage.slots[drav_native::kStorageRecovery], recovery.c_str());
        std::strcpy(storage.slots[drav_native::kStorageArtifacts], artifacts.c_str());
        std::strcpy(storage.short_name, "Test");
        std::strcpy(storage.long_name, "Test");
        table.header = {1, sizeof table};
        // The table points into this same object. A copy of a Bindings would still refer to the
        // storage of the original, so the object is built in place and kept alive while the host
        // uses it.
        table.storage = &storage;
    }
    // Both members are zeroed before the constructor body runs, so each slot and field that it
    // does not write stays zero.
    drav_native::ApplicationStorageV1 storage{};
    drav_native::ContentBindingsTableV1 table{};
};

TEST(ServicesRuntime, StartMakesTheRecoveryWorkerOnTheRecoverySlot) {
    drav_test::TempDir folder;
    const Bindings bindings(folder.file("Recovery").string(), folder.file("Artifacts").string());
    // The product asks for recovery and artifact bundles, the two services whose folders the
    // bindings above supply.
    TestProduct product(kCapabilityRecovery | kCapabilityArtifactBundles);
    HostRecord host;
    ASSERT_EQ(dravProductApplicationHostStart(host.get(), &product.raw, &product.table,
                                              &bindings.table, nullptr, 0),
              1);
    // Fatal on failure, because the calls below pass this pointer to the recovery functions.
    ASSERT_NE(host->recovery_worker, nullptr);
    // Start copies the artifacts slot into the host record, where the bundle functions find their
    // root.
    EXPECT_STREQ(host->artifacts_path, folder.file("Artifacts").c_str());

    const std::string data = "state";
    // A return of 0 means only that the write was accepted. The worker carries it out separately,
    // so the outcome has to be fetched by polling.
    ASSERT_EQ(dravProductApplicationHostStartRecoveryWriteV1(
                  host->recovery_worker, "k", 1, 5,
                  reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
              0);
    std::array<char, 32> key{};
    std::int32_t key_length = 0;
    std::uint64_t tag = 0;
    std::int32_t operation = 0;
    // Starts at a value other than success, so the check for 0 after the loop needs a poll that
    // really wrote a result.
    std::int32_t result = -1;
    std::int32_t state = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Poll also answers 0 while the write is still running; state 2 is what marks it as finished.
    // The deadline keeps a stuck worker from hanging the test, and each failed poll ends it at
    // once.
    while (state != 2 && std::chrono::steady_clock::now() < deadline)
        ASSERT_EQ(dravProductApplicationHostPollRecoveryV1(host->recovery_worker, key.data(), 32,
                                                           &key_length, &tag, &operation, &result,
                                                           &state),
                  0);
    EXPECT_EQ(result, 0);
    // The key becomes part of the file name: "k" gives latest.k-recovery.json in the Documents
    // folder below the recovery root. Reading it from disk shows that the bytes arrived there and
    // not just that the worker reported success.
    EXPECT_EQ(drav_test::read_file(folder.file("Recovery/Documents/latest.k-recovery.json")), data);

    EXPECT_EQ(dravProductApplicationHostStop(host.get()), 1);
    EXPECT_EQ(host->recovery_worker, nullptr) << "joined and destroyed";
}

TEST(ServicesRuntime, ARefusedRecoveryRootFailsTheStartWithFour) {
    // Neither root starts with a slash, so both are relative on this platform, the drive form
    // included.
    for (const char* root : {"C:/Recovery", "relative/Recovery"}) {
        const Bindings bindings(root);
        TestProduct product(kCapabilityRecovery);
        HostRecord host;
        // Start itself answers only 0 for failure. The reason is in last_status, and the record
        // must be left without a worker and in run state 2.
        EXPECT_EQ(dravProductApplicationHostStart(host.get(), &product.raw, &product.table,
                                                  &bindings.table, nullptr, 0),
                  0)
            << root;
        EXPECT_EQ(host->last_status, 4u) << root;
        EXPECT_EQ(host->recovery_worker, nullptr) << root;
        EXPECT_EQ(host->run_state, 2u) << root;
    }
    // An empty slot is a worker without a root, which starts.
    const Bindings empty("");
    // A new product and host are used, so nothing from the failed starts above can affect this
    // one.
    TestProduct product(kCapabilityRecovery);
    HostRecord host;
    EXPECT_EQ(dravProductApplicationHostStart(host.get(), &product.raw, &product.table,
                                              &empty.table, nullptr, 0),
              1);
    // The worker exists even without a root, so a missing folder is no reason to refuse the start,
    // while a malformed one is.
    EXPECT_NE(host->recovery_worker, nullptr);
}

TEST(ServicesRuntime, APublishedBundleResolvesFromTheHostRecord) {
    drav_test::TempDir folder;
    HostRecord host;
    // Sets by hand the path that start would copy from the artifacts slot, since this test builds
    // the table without starting a host. It is done before the table is built and before the first
    // publish needs the root.
    std::strcpy(host->artifacts_path, folder.file("Artifacts").c_str());
    HostServicesTableV1 table{};
    drav_native::build_host_services_table(*host.get(), kCapabilityArtifactBundles, table);
    auto product = RawProductHost::read(&table);
    ASSERT_TRUE(product.has_value());

    // Ordinary text is enough, because the test follows the bytes from publishing to reading and
    // nothing on that way needs a real model.
    const std::string glb = "glTF-bytes";
    const auto ns = ArtifactBundleNamespace::try_new("ships");
    const auto file_path = ArtifactBundlePath::try_new("hull/model.glb");
    ASSERT_TRUE(ns && file_path);
    const std::array<ArtifactBundleFile, 1> files{ArtifactBundleFile{
        {reinterpret_cast<const std::uint8_t*>(glb.data()), glb.size()}, *file_path}};
    ArtifactBundleRequest request{files, *ns, {}};
    // Every digest byte is 0xab, so the expected name is easy to build: 32 times "ab", which is 64
    // hex digits.
    request.digest.fill(0xab);
    auto handle = product->acquire_artifact_bundle_writer(*ns);
    ASSERT_TRUE(handle.has_value());
    // The first publish goes through the writer handle. The later one goes directly through the
    // product with the same request, and it must return the same locator instead of failing
    // because the bundle exists.
    const auto published = handle->writer->publish(request, {});
    ASSERT_TRUE(published.has_value());
    const std::string locator(published->locator());
    std::string hex;
    for (int i = 0; i < 32; ++i)
        hex += "ab";
    EXPECT_EQ(locator, "generated/ships/" + hex);
    EXPECT_EQ(product->publish_artifact_bundle(request)->locator(), locator) << "republished";

    std::array<char, 4096> resolved{};
    // A locator names the bundle, and the file's path inside it is appended after a slash. On
    // success the answer is 1 and the buffer holds a zero-terminated path, which the next check
    // opens as an ordinary file.
    ASSERT_EQ(
        dravProductApplicationHostResolveArtifactLocatorV1(
            host->artifacts_path, (locator + "/hull/model.glb").c_str(), resolved.data(), 4096),
        1);
    EXPECT_EQ(drav_test::read_file(resolved.data()), glb);

    // The resource grant of the artifact locator kind reads the file through the same rule.
    const std::string file_locator = locator + "/hull/model.glb";
    const auto resource = HostResourceLocator::try_new(file_locator);
    ASSERT_TRUE(resource.has_value());
    // The result has two layers: the outer one says whether the request worked at all, the inner
    // one whether the locator led to a resource. Both are checked before the grant is used.
    auto grant = product->grant_resource(HostResourceId{0xFFFF0001}, *resource);
    ASSERT_TRUE(grant.has_value());
    ASSERT_TRUE(grant->has_value());
    // Room for 64 bytes, well above the 10 that were published, so the read can finish in one
    // call.
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(64);
    EXPECT_EQ((*grant)->read(out), GrantRead::Read);
    EXPECT_EQ(std::string(out.begin(), out.end()), glb);
    const std::string missing = locator + "/hull/missing.glb";
    auto none =
        product->grant_resource(HostResourceId{0xFFFF0001}, *HostResourceLocator::try_new(missing));
    // A file missing from an existing bundle is not an error: the outer layer still has a value
    // and only the inner one is empty.
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value()) << "an unresolved locator has no grant";
}

}  // namespace

}  // namespace services_runtime_test
