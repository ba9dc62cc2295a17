/*
 * Allocates and frees Vulkan device memory while keeping a fixed table of live allocations and
 * running totals, and does similar counting for descriptor sets. An allocation claims a table slot
 * and raises the totals; its release finds the slot by handle, takes the same amounts off and
 * clears it. The totals stay right only if memory obtained here is also released here. The state
 * is file-wide and has no lock, so calls must not overlap across threads.
 */
#include "gpu/memory_ledger.h"

#include <cstdio>
#include <cstring>

namespace drav_native {

namespace {

// A slot is free exactly when its memory handle is null, so clearing an entry is all it takes to
// make it reusable.
MemoryLedgerEntry ledger[kMemoryLedgerCapacity];
VulkanMemoryTelemetry telemetry;

std::uint64_t descriptor_live = 0;
std::uint64_t descriptor_peak = 0;
std::uint64_t descriptor_allocations = 0;
std::uint64_t descriptor_releases = 0;

// Stores a bounded copy, so the caller's string need not outlive the call. A null or empty owner
// becomes "unnamed", and a long one is cut to leave room for the terminator: "mesh" copies 4 bytes
// and puts the terminator at index 4.
void copy_owner(char (&out)[kMemoryOwnerBytes], const char* owner) {
    if (owner == nullptr || owner[0] == '\0') owner = "unnamed";
    const std::size_t length = ::strnlen(owner, kMemoryOwnerBytes - 1);
    std::memcpy(out, owner, length);
    out[length] = '\0';
}

}  // namespace

// Picks the lowest-numbered type that the resource allows and that has all required flags; extra
// flags do not matter. With type_bits 0b1010 only types 1 and 3 are candidates, and 3 wins if 1
// lacks a flag. On failure the output index is left unwritten.
bool tryFindMemoryType(VkPhysicalDevice physical_device, std::uint32_t type_bits,
                       std::uint32_t required_flags, std::uint32_t* out_type_index) {
    if (physical_device == VK_NULL_HANDLE || out_type_index == nullptr) return false;
    VkPhysicalDeviceMemoryProperties properties{};
    vkGetPhysicalDeviceMemoryProperties(physical_device, &properties);
    for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        if ((type_bits & (1U << i)) != 0 &&
            (properties.memoryTypes[i].propertyFlags & required_flags) == required_flags) {
            *out_type_index = i;
            return true;
        }
    }
    std::fputs("Failed to find suitable memory type\n", stderr);
    return false;
}

bool tryAllocateVulkanMemory(VkDevice device, const VkMemoryAllocateInfo* info, const char* owner,
                             std::uint32_t lifetime, VkDeviceMemory* out_memory) {
    if (device == VK_NULL_HANDLE || info == nullptr || out_memory == nullptr ||
        info->allocationSize == 0) {
        ++telemetry.allocationFailures;
        return false;
    }
    *out_memory = VK_NULL_HANDLE;
    // The slot is found before Vulkan is asked for memory, so a full table refuses the request and
    // no allocation exists without an entry.
    MemoryLedgerEntry* entry = nullptr;
    for (auto& candidate : ledger) {
        if (candidate.memory == VK_NULL_HANDLE) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr) {
        ++telemetry.trackingRejects;
        return false;
    }
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (vkAllocateMemory(device, info, nullptr, &memory) != VK_SUCCESS) {
        ++telemetry.allocationFailures;
        return false;
    }
    // The lifetime indexes the per-lifetime totals, so larger values are clamped to the
    // application lifetime. The clamped value is stored in the entry, which lets the release
    // subtract from the same bucket.
    const std::uint32_t stored_lifetime =
        lifetime > kLifetimeApplication ? kLifetimeApplication : lifetime;
    entry->memory = memory;
    entry->bytes = info->allocationSize;
    entry->memory_type = info->memoryTypeIndex;
    entry->lifetime = stored_lifetime;
    copy_owner(entry->owner, owner);

    ++telemetry.totalAllocations;
    telemetry.totalAllocatedBytes += entry->bytes;
    ++telemetry.liveAllocationsByLifetime[stored_lifetime];
    telemetry.liveBytesByLifetime[stored_lifetime] += entry->bytes;
    ++telemetry.liveAllocations;
    telemetry.liveBytes += entry->bytes;
    if (telemetry.liveAllocations > telemetry.peakAllocations)
        telemetry.peakAllocations = telemetry.liveAllocations;
    if (telemetry.liveBytes > telemetry.peakBytes) telemetry.peakBytes = telemetry.liveBytes;
    *out_memory = memory;
    return true;
}

void releaseVulkanMemory(VkDevice device, VkDeviceMemory* memory) {
    if (device == VK_NULL_HANDLE || memory == nullptr || *memory == VK_NULL_HANDLE) return;
    for (auto& entry : ledger) {
        if (entry.memory != *memory) continue;
        // The totals are lowered from the entry's own size and lifetime, so this has to come
        // before the entry is cleared.
        --telemetry.liveAllocations;
        ++telemetry.totalReleases;
        telemetry.liveBytes -= entry.bytes;
        telemetry.liveBytesByLifetime[entry.lifetime] -= entry.bytes;
        --telemetry.liveAllocationsByLifetime[entry.lifetime];
        entry = MemoryLedgerEntry{};
        vkFreeMemory(device, *memory, nullptr);
        *memory = VK_NULL_HANDLE;
        return;
    }
    // A handle that is not in the table is still freed and nulled, but only the unmatched count
    // changes because its size and lifetime are unknown.
    ++telemetry.unmatchedReleases;
    vkFreeMemory(device, *memory, nullptr);
    *memory = VK_NULL_HANDLE;
}

VulkanMemoryTelemetry* getVulkanMemoryTelemetry(VulkanMemoryTelemetry* out) {
    if (out != nullptr) *out = telemetry;
    return out;
}

// Returns the number of live allocations, even when fewer fit: with 5 live and a capacity of 3, it
// writes 3 entries and returns 5. A null output just counts, so a caller can size its buffer
// first.
std::uint64_t copyLiveVulkanMemoryAllocations(MemoryLedgerEntry* out, std::uint64_t capacity) {
    std::uint64_t live = 0;
    for (const auto& entry : ledger) {
        if (entry.memory == VK_NULL_HANDLE) continue;
        if (out != nullptr && live < capacity) {
            MemoryLedgerEntry& copy = out[live];
            copy.memory = entry.memory;
            copy.bytes = entry.bytes;
            copy.memory_type = entry.memory_type;
            copy.lifetime = entry.lifetime;
            copy_owner(copy.owner, entry.owner);
        }
        ++live;
    }
    return live;
}

const char* vulkanMemoryLifetimeName(std::uint32_t lifetime) {
    switch (lifetime) {
        case kLifetimeTransient:
            return "transient";
        case kLifetimeFrame:
            return "frame";
        case kLifetimeSwapchain:
            return "swapchain";
        case kLifetimeScene:
            return "scene";
        case kLifetimeApplication:
            return "application";
        default:
            return "unknown";
    }
}

VkResult allocateDescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout,
                               VkDescriptorSet* out_set) {
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    const VkResult result = vkAllocateDescriptorSets(device, &info, out_set);
    // Counters move only after Vulkan succeeds, so failed requests do not appear in them.
    if (result != VK_SUCCESS) return result;
    ++descriptor_allocations;
    ++descriptor_live;
    if (descriptor_live > descriptor_peak) descriptor_peak = descriptor_live;
    return VK_SUCCESS;
}

// Releasing a null set counts as success and changes nothing. On failure the handle is kept, so
// the caller can try again. Vulkan allows freeing single sets only from a pool created with the
// free-descriptor-set flag.
VkResult releaseDescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSet* set) {
    if (set == nullptr || *set == VK_NULL_HANDLE) return VK_SUCCESS;
    if (pool == VK_NULL_HANDLE) return VK_ERROR_INITIALIZATION_FAILED;
    const VkResult result = vkFreeDescriptorSets(device, pool, 1, set);
    if (result != VK_SUCCESS) return result;
    *set = VK_NULL_HANDLE;
    // The guard keeps the unsigned count from wrapping when a set that was not counted here is
    // released.
    if (descriptor_live > 0) --descriptor_live;
    ++descriptor_releases;
    return VK_SUCCESS;
}

std::uint64_t getLiveManagedDescriptorSetCount() {
    return descriptor_live;
}
std::uint64_t getPeakManagedDescriptorSetCount() {
    return descriptor_peak;
}
std::uint64_t getManagedDescriptorSetAllocationCount() {
    return descriptor_allocations;
}
std::uint64_t getManagedDescriptorSetReleaseCount() {
    return descriptor_releases;
}

}  // namespace drav_native
