/*
 * Opens a residency session on one granted file and then polls it until that file is resident,
 * noting both steps in the transcript. open reads the file to describe it in a one-resource
 * manifest and leaves a session and a request behind for update. Both methods must run inside a
 * recorded entry, since the transcript drops actions outside one.
 */
#include "drav_test_product/test_residency.h"

#include "drav_core/bounded_vec.h"
#include "drav_core/sha256.h"
#include "drav_host_api/resource_grants.h"
#include "drav_test_product/transcript.h"

#include <fmt/core.h>

namespace drav_test_product {

namespace {

constexpr std::uint32_t kModelResourceClass = 18;
// This is 16 * 1,048,576 = 16,777,216 bytes, the capacity given to the buffer that open reads
// into.
constexpr std::uint64_t kFileCapacity = 16 << 20;

void record(std::string_view result) {
    Transcript::process().action(
        fmt::format(R"({{"action":"open-residency","result":{}}})", json_string(result)));
}

}  // namespace

void TestResidency::open(drav_host_api::ProductHost& host, std::string_view locator) {
    // The locator borrows the script's text, which outlives this call.
    auto text = drav_host_api::HostResourceLocator::try_new(locator);
    if (!text) return record("invalid-locator");
    auto granted = host.grant_resource({kModelResourceClass}, *text);
    // Two results are tested: the call itself may fail, or it may succeed and hand back no grant.
    if (!granted || !*granted) return record("no-grant");
    // The manifest names the file by its digest and size, so it is read once here.
    auto bytes = drav_core::BoundedVec<std::uint8_t>::with_capacity(kFileCapacity);
    auto read = (*granted)->read(bytes);
    if (!read || *read != drav_host_api::GrantRead::Read || bytes.empty())
        return record("unreadable");

    // The spec starts from a dependency group with id 1, and the assignments below make it a blob
    // with a source, a digest and sizes.
    auto spec =
        drav_residency::ResourceSpec::dependency_group(*drav_residency::ResourceId::try_new(1), {});
    spec.storage = drav_residency::kStorageBlob;
    spec.source = drav_residency::ResourceSource::try_new(kModelResourceClass, locator);
    spec.digest = drav_core::sha256::digest(std::span(bytes.data(), bytes.size()));
    spec.input_bytes = bytes.size();
    spec.prepared_bytes = bytes.size();
    auto manifest = drav_residency::ResourceManifest::try_new({spec});
    if (!manifest) return record("invalid-manifest");
    auto opened = host.open_residency(*manifest, drav_residency::ResidencyBudget::game());
    if (!opened) return record(drav_residency::name(opened.error()));
    // The session is stored before the request is made. If the request fails, request_ stays empty
    // and update does nothing.
    session_ = std::move(*opened);
    auto request = session_->request(
        spec.id, {.deadline = std::nullopt, .retry_failed = false, .priority = 128});
    if (!request) return record(drav_residency::name(request.error()));
    request_ = *request;
    record("ok");
}

void TestResidency::update(std::uint32_t call) {
    // request_ is set only after session_, so testing it also covers the dereference below.
    // resident_ keeps the transcript to a single residency action, however many updates follow.
    if (!request_ || resident_) return;
    const auto status = session_->poll(*request_);
    // A failed poll or another state is not recorded; the next update polls again.
    if (!status || status->state != drav_residency::ResidencyState::Resident) return;
    resident_ = true;
    Transcript::process().action(
        fmt::format(R"({{"action":"residency","state":"Resident","update":{}}})", call));
}

}  // namespace drav_test_product
