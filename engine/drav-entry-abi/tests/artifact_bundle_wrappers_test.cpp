// RawProductHost's ArtifactBundleStore and the writer over scripted host functions: requests
// refused before any call, the records handed to the host, locators that contradict the
// interface, writer records released once, and the cancellation pair a writer forwards.

#include "drav_entry_abi/artifact_bundle_grants.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_host_api/resource_grants.h"
#include "drav_test_product/host_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace artifact_bundle_wrappers_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using drav_test_product::HostTableBuilder;
using Kind = HostArtifactBundleError::Kind;

// The fake host functions share the one global g: a test scripts their answers in it and then
// reads back what they were handed. host_with_groups replaces the whole object, so a script set
// before that call is lost; set it after.
struct Script {
    int publish_calls = 0;
    int acquire_calls = 0;
    std::int32_t status = 0;
    std::string locator = "generated/ns/abc";
    std::optional<std::uint32_t> locator_length;
    std::string bundle_namespace;
    std::array<std::uint8_t, 32> digest{};
    // The records are copied, but the path and data pointers in them still point at the caller's
    // memory, so read them while the request is alive.
    std::vector<RawArtifactBundleEntryV1> entries;
    std::uint32_t capacity = 0;
    // writer
    RawArtifactBundleWriterV1 writer{};
    int released = 0;
    // Starts at -1 so that a cancel test that was not run can't be mistaken for an answer of 0 or
    // 1.
    std::int32_t cancel_answer = -1;
};
Script g;
int g_context = 0;

// Both publish fakes end here. The locator and its length are written whatever g.status says, so a
// failing status arrives together with a filled locator.
std::int32_t record_publication(const char* ns, std::uint32_t ns_length, const std::uint8_t* digest,
                                const RawArtifactBundleEntryV1* entries, std::uint32_t count,
                                char* locator, std::uint32_t capacity, std::uint32_t* out_length) {
    g.bundle_namespace.assign(ns, ns_length);
    std::memcpy(g.digest.data(), digest, 32);
    g.entries.assign(entries, entries + count);
    g.capacity = capacity;
    // The copy stops at the capacity and adds no terminator; the length travels separately. With
    // 240 bytes scripted and a locator_length of 241, 240 bytes are copied and 241 is reported.
    std::memcpy(locator, g.locator.data(), std::min<std::size_t>(g.locator.size(), capacity));
    *out_length = g.locator_length.value_or(static_cast<std::uint32_t>(g.locator.size()));
    return g.status;
}

std::int32_t fake_publish(void*, const char* ns, std::uint32_t ns_length,
                          const std::uint8_t* digest, const RawArtifactBundleEntryV1* entries,
                          std::uint32_t count, char* locator, std::uint32_t capacity,
                          std::uint32_t* out_length) {
    ++g.publish_calls;
    return record_publication(ns, ns_length, digest, entries, count, locator, capacity, out_length);
}

std::int32_t writer_publish(void* context, const char* ns, std::uint32_t ns_length,
                            const std::uint8_t* digest, const RawArtifactBundleEntryV1* entries,
                            std::uint32_t count, char* locator, std::uint32_t capacity,
                            std::uint32_t* out_length, void* cancel_context,
                            HostCancelFnV1 cancel) {
    EXPECT_EQ(context, &g_context);
    ++g.publish_calls;
    // The answer is only recorded; the returned status still comes from g.status, so a test can
    // set the two against each other.
    g.cancel_answer = cancel(cancel_context);
    return record_publication(ns, ns_length, digest, entries, count, locator, capacity, out_length);
}

void writer_release(void* context) {
    EXPECT_EQ(context, &g_context);
    ++g.released;
}

// The record is handed over before the status is returned, so even a failed acquisition leaves the
// caller a writer to release.
std::int32_t fake_acquire(void*, const char* ns, std::uint32_t ns_length,
                          RawArtifactBundleWriterV1* writer) {
    ++g.acquire_calls;
    g.bundle_namespace.assign(ns, ns_length);
    *writer = g.writer;
    return g.status;
}

RawProductHost host_with_groups(bool present = true) {
    g = Script{};
    HostTableBuilder builder;
    if (present) {
        builder.edit().artifact_bundles = {{1, 24}, nullptr, &fake_publish};
        builder.edit().artifact_bundle_writer = {{1, 24}, nullptr, &fake_acquire};
    }
    auto host = RawProductHost::read(builder.publish());
    EXPECT_TRUE(host.has_value());
    return std::move(*host);
}

ArtifactBundlePath path(std::string_view text) {
    return *ArtifactBundlePath::try_new(text);
}

// Holds the file list that view() builds a request from. The digest is filled with 0x11, so one
// byte checked at the far end shows that it arrived whole.
struct Request {
    std::vector<ArtifactBundleFile> files;
    ArtifactBundleRequest view(std::string_view ns = "ns") const {
        ArtifactBundleRequest request{files, *ArtifactBundleNamespace::try_new(ns), {}};
        request.digest.fill(0x11);
        return request;
    }
};

const std::array<std::uint8_t, 4> kBytes{1, 2, 3, 4};

TEST(ArtifactBundleWrappers, APublicationHandsTheHostOneEntryPerFile) {
    auto host = host_with_groups();
    const std::array<std::uint8_t, 2> other{9, 8};
    const Request request{{{kBytes, path("a/b.glb")}, {other, path("c")}}};
    g.locator = "generated/ns/" + std::string(64, 'f');
    const auto published = host.publish_artifact_bundle(request.view());
    ASSERT_TRUE(published.has_value());
    EXPECT_EQ(published->locator(), g.locator);
    EXPECT_EQ(g.bundle_namespace, "ns");
    EXPECT_EQ(g.digest[31], 0x11);
    EXPECT_EQ(g.capacity, 240u);
    ASSERT_EQ(g.entries.size(), 2u);
    EXPECT_EQ(std::string(g.entries[0].path, g.entries[0].path_length), "a/b.glb");
    EXPECT_EQ(g.entries[0].reserved, 0u);
    // Comparing pointers, not contents, pins down that the file's bytes go to the host without a
    // copy.
    EXPECT_EQ(g.entries[0].data, kBytes.data());
    EXPECT_EQ(g.entries[0].data_length, 4u);
    EXPECT_EQ(g.entries[1].data_length, 2u);

    // An empty file list, then two files under one path. The count checked below is still the 1
    // from the good publication above.
    for (const Request& bad : {Request{{}}, Request{{{kBytes, path("a")}, {kBytes, path("a")}}}}) {
        EXPECT_FALSE(host.publish_artifact_bundle(bad.view()).has_value());
    }
    EXPECT_EQ(g.publish_calls, 1) << "refused requests never reach the host";
}

TEST(ArtifactBundleWrappers, LocatorsThatBreakTheInterfaceAreRefused) {
    auto host = host_with_groups();
    const Request request{{{kBytes, path("a")}}};
    struct Case {
        const char* what;
        std::string locator;
        std::optional<std::uint32_t> length;
    };
    // The status stays 0 in this loop, so it is the locator alone that gets the answer refused.
    // 241 is one past the capacity of 240.
    for (const Case& c :
         {Case{"241 bytes", std::string(240, 'l'), 241}, Case{"empty", "", std::nullopt},
          Case{"a leading slash", "/generated/ns/x", std::nullopt},
          Case{"a dot segment", "generated/./x", std::nullopt},
          Case{"not UTF-8", "generated/\xff", std::nullopt}}) {
        g.locator = c.locator;
        g.locator_length = c.length;
        EXPECT_EQ(host.publish_artifact_bundle(request.view()).error().kind,
                  Kind::InvalidHostResponse)
            << c.what;
    }
    struct Status {
        std::int32_t status;
        HostArtifactBundleError error;
    };
    // g.locator still holds the last bad case, the one that is not UTF-8, yet each error follows
    // the status: a nonzero status is judged before the locator. The error keeps the host's
    // number, and 1, which is no success here, becomes HostRejected.
    for (const Status& s : {Status{-6, {Kind::Cancelled, -6}}, Status{-1, {Kind::Unavailable, -1}},
                            Status{-2, {Kind::InvalidArgument, -2}},
                            Status{-3, {Kind::Capacity, -3}}, Status{-4, {Kind::Conflict, -4}},
                            Status{-5, {Kind::Io, -5}}, Status{1, {Kind::HostRejected, 1}}}) {
        g.status = s.status;
        EXPECT_EQ(host.publish_artifact_bundle(request.view()).error(), s.error) << s.status;
    }
}

TEST(ArtifactBundleWrappers, WritersForwardTheCancelTestAndAreReleasedOnce) {
    auto host = host_with_groups();
    g.writer = {1, 32, &g_context, &writer_publish, &writer_release};
    const auto ns = ArtifactBundleNamespace::try_new("tool");
    auto handle = host.acquire_artifact_bundle_writer(*ns);
    ASSERT_TRUE(handle.has_value());
    EXPECT_EQ(g.bundle_namespace, "tool");
    EXPECT_EQ(handle->bundle_namespace, *ns);

    struct Flag {
        bool value;
        // The context comes back as a void pointer, so the Flag handed over with this function
        // must outlive the publish call.
        static bool query(void* context) noexcept { return static_cast<Flag*>(context)->value; }
    };
    Flag yes{true};
    const Request request{{{kBytes, path("a")}}};
    g.locator = "generated/tool/x";
    // The cancel test says yes here but the host answers 0, and the publication succeeds. Below it
    // says no and the host answers -6, which gives Cancelled. The outcome follows the host's
    // status, not the flag.
    const auto published = handle->writer->publish(request.view("tool"), {&Flag::query, &yes});
    ASSERT_TRUE(published.has_value());
    EXPECT_EQ(g.cancel_answer, 1);
    Flag no{false};
    g.status = -6;
    EXPECT_EQ(handle->writer->publish(request.view("tool"), {&Flag::query, &no}).error().kind,
              Kind::Cancelled);
    EXPECT_EQ(g.cancel_answer, 0);
    EXPECT_EQ(g.released, 0);
    handle->writer.reset();
    EXPECT_EQ(g.released, 1);
}

TEST(ArtifactBundleWrappers, IncompleteWriterRecordsAreReleasedAndRefused) {
    auto host = host_with_groups();
    const auto ns = ArtifactBundleNamespace::try_new("tool");
    // Each record departs from the accepted one in one place: 16 for 32, 0 for 1, or a null
    // publish function. The acquisition itself reports 0 and the release function is present, so
    // the wrapper has to refuse the record and still release it.
    for (const RawArtifactBundleWriterV1& record :
         {RawArtifactBundleWriterV1{1, 16, &g_context, &writer_publish, &writer_release},
          RawArtifactBundleWriterV1{0, 32, &g_context, &writer_publish, &writer_release},
          RawArtifactBundleWriterV1{1, 32, &g_context, nullptr, &writer_release}}) {
        g.writer = record;
        g.released = 0;
        EXPECT_EQ(host.acquire_artifact_bundle_writer(*ns).error().kind, Kind::InvalidHostResponse);
        EXPECT_EQ(g.released, 1);
    }
    // Now the record is complete and the status fails: the error comes from the status, and the
    // record is released all the same.
    g.writer = {1, 32, &g_context, &writer_publish, &writer_release};
    g.status = -1;
    g.released = 0;
    EXPECT_EQ(host.acquire_artifact_bundle_writer(*ns).error(),
              (HostArtifactBundleError{Kind::Unavailable, -1}));
    EXPECT_EQ(g.released, 1) << "whatever the host left is released";
}

// With no group to call, a good request gives Unavailable, while an empty file list still gives
// Capacity.
TEST(ArtifactBundleWrappers, AbsentGroupsAreUnavailable) {
    auto host = host_with_groups(false);
    const Request request{{{kBytes, path("a")}}};
    EXPECT_EQ(host.publish_artifact_bundle(request.view()).error().kind, Kind::Unavailable);
    EXPECT_EQ(
        host.acquire_artifact_bundle_writer(*ArtifactBundleNamespace::try_new("x")).error().kind,
        Kind::Unavailable);
    EXPECT_EQ(host.publish_artifact_bundle(Request{{}}.view()).error().kind, Kind::Capacity)
        << "the request is checked first";
}

}  // namespace

}  // namespace artifact_bundle_wrappers_test
