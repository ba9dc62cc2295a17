#pragma once
// The steps of a bundle publication, on directory descriptors: nothing below the artifact root
// is reached through a symbolic link.

#include "drav_entry_abi/service_records_v1.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

// The writer's cancellation: once the function has answered non-zero, the flag stays set and
// the function is not asked again.
struct BundleCancel {
    std::uint32_t cancelled = 0;
    void* context = nullptr;
    drav_entry_abi::HostCancelFnV1 function = nullptr;

    bool check() noexcept;
};

// The publication shared by the group function (no cancellation) and the writer.
std::int32_t bundlePublish(const char* root, const char* bundle_namespace,
                           std::uint32_t namespace_length, const std::uint8_t* digest,
                           const drav_entry_abi::RawArtifactBundleEntryV1* entries,
                           std::uint32_t entry_count, char* locator, std::uint32_t locator_capacity,
                           std::uint32_t* out_locator_length, BundleCancel* cancel);

// True when the file at `relative` below the bundle directory `bundle_fd` holds exactly
// `bytes`: every directory on the way and the file itself reached without a link, the file
// regular and ending where the bytes end. A cancellation ends the comparison as "different".
bool bundleFileEquals(int bundle_fd, const char* relative, const std::uint8_t* bytes,
                      std::uint64_t length, BundleCancel* cancel);

// Removes `name` below `parent_fd` and everything in it. A missing name counts as removed; a
// link is neither followed nor removed, and fails the removal, as does anything that is
// neither a directory nor a regular file.
bool bundleRemoveTree(int parent_fd, const char* name);

// The directory `name` below `parent_fd`, created when missing, opened without following a
// link: its descriptor, or -1. With `require_new` an existing name is refused.
int bundleEnsureSafeDirectory(int parent_fd, const char* name, bool require_new);

// Copies a relative path that passes the rule (1 to 160 bytes, no leading or trailing "/", no
// byte below 32, no "\", no 127, no segment empty, "." or "..") with its terminator.
bool bundleCopyRelativePath(char* destination, std::size_t capacity, const char* path,
                            std::uint32_t length);

}  // namespace drav_native
