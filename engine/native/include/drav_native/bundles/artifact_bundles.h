#pragma once
// Artifact bundles: up to 32 files kept as one directory root/namespace/hex, where hex is the
// bundle's 32-byte digest in lower-case hexadecimal. A bundle is written into a staging
// directory beside it and renamed into place without replacing anything, so either the whole
// bundle becomes visible or nothing does; published bundles are never changed. Symbolic links
// are never followed or removed below the root.
//
// Codes: 0 published (or an identical bundle was there); -1 no artifact root; -2 invalid
// request; -3 capacity; -4 conflict (another bundle, a file or a link holds the bundle's name);
// -5 input/output; -6 cancelled.

#include "drav_entry_abi/service_records_v1.h"

#include <atomic>
#include <cstdint>

extern "C" {

// Numbers staging directories; the first is 1 and it never wraps: at 4,294,967,295 the next
// publication answers -3.
extern std::atomic<std::uint32_t> bundleTemporarySequence;

// The group functions; the context is the host record, whose artifacts path is the root.
std::int32_t dravProductApplicationHostPublishArtifactBundleV1(
    void* context, const char* bundle_namespace, std::uint32_t namespace_length,
    const std::uint8_t* digest, const drav_entry_abi::RawArtifactBundleEntryV1* entries,
    std::uint32_t entry_count, char* locator, std::uint32_t locator_capacity,
    std::uint32_t* out_locator_length);
std::int32_t dravProductApplicationHostAcquireArtifactBundleWriterV1(
    void* context, const char* bundle_namespace, std::uint32_t namespace_length,
    drav_entry_abi::RawArtifactBundleWriterV1* writer);

// The writer record's functions; the context holds copies of the root and the namespace.
std::int32_t bundleWriterPublish(void* context, const char* bundle_namespace,
                                 std::uint32_t namespace_length, const std::uint8_t* digest,
                                 const drav_entry_abi::RawArtifactBundleEntryV1* entries,
                                 std::uint32_t entry_count, char* locator,
                                 std::uint32_t locator_capacity, std::uint32_t* out_locator_length,
                                 void* cancel_context, drav_entry_abi::HostCancelFnV1 cancel);
void bundleWriterRelease(void* context);

// Resolves "generated/<namespace>/<64 lower-case hex digits>/<relative path>" to the path of an
// existing regular file of a published bundle. `record` begins with the artifact root (a
// terminated text of at most 4095 bytes): the host record's artifacts path or a writer context.
// 1 with the terminated path in `out_path`; 0 otherwise.
std::int32_t dravProductApplicationHostResolveArtifactLocatorV1(const void* record,
                                                                const char* locator, char* out_path,
                                                                std::uint32_t out_size);

}  // extern "C"
