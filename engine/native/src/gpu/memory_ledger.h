#pragma once
// The process-wide Vulkan memory ledger: every device allocation of the renderer goes through it
// with an owner name and a lifetime label, so that the reports can print what is alive. A fixed
// table of 2048 entries in static storage; no heap. Device thread only, no locks.
//
// Beside it, the counted descriptor-set wrappers for sets allocated and freed one at a time.

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

// An accounting label; it never frees anything.
enum MemoryLifetime : std::uint32_t {
    kLifetimeTransient = 0,
    kLifetimeFrame = 1,
    kLifetimeSwapchain = 2,
    kLifetimeScene = 3,
    kLifetimeApplication = 4,
};

inline constexpr std::uint32_t kMemoryLedgerCapacity = 2048;
inline constexpr std::uint32_t kMemoryOwnerBytes = 48;

struct MemoryLedgerEntry {
    VkDeviceMemory memory;  // null marks a free slot
    std::uint64_t bytes;
    std::uint32_t memory_type;
    std::uint32_t lifetime;
    char owner[kMemoryOwnerBytes];  // at most 47 characters, NUL-terminated
};

struct VulkanMemoryTelemetry {
    std::uint64_t liveAllocations;
    std::uint64_t peakAllocations;
    std::uint64_t totalAllocations;
    std::uint64_t totalReleases;
    std::uint64_t allocationFailures;
    std::uint64_t trackingRejects;
    std::uint64_t unmatchedReleases;
    std::uint64_t liveBytes;
    std::uint64_t peakBytes;
    std::uint64_t totalAllocatedBytes;
    std::uint64_t liveAllocationsByLifetime[5];
    std::uint64_t liveBytesByLifetime[5];
};
static_assert(sizeof(VulkanMemoryTelemetry) == 20 * 8);

// The first memory type of `type_bits` whose flags hold every required flag.
bool tryFindMemoryType(VkPhysicalDevice physical_device, std::uint32_t type_bits,
                       std::uint32_t required_flags, std::uint32_t* out_type_index);

// Allocates and records; false (out handle null) for bad arguments, size 0, a full ledger (Vulkan
// not called) or a failed Vulkan allocation.
bool tryAllocateVulkanMemory(VkDevice device, const VkMemoryAllocateInfo* info, const char* owner,
                             std::uint32_t lifetime, VkDeviceMemory* out_memory);

// Frees the memory and clears the handle; memory the ledger does not hold is still freed and
// counted as an unmatched release.
void releaseVulkanMemory(VkDevice device, VkDeviceMemory* memory);

VulkanMemoryTelemetry* getVulkanMemoryTelemetry(VulkanMemoryTelemetry* out);

// Copies up to `capacity` live entries in table order; answers the number of live entries.
std::uint64_t copyLiveVulkanMemoryAllocations(MemoryLedgerEntry* out, std::uint64_t capacity);

const char* vulkanMemoryLifetimeName(std::uint32_t lifetime);

VkResult allocateDescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout,
                               VkDescriptorSet* out_set);
// Success without counting for a null set; VK_ERROR_INITIALIZATION_FAILED without a pool.
VkResult releaseDescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSet* set);

std::uint64_t getLiveManagedDescriptorSetCount();
std::uint64_t getPeakManagedDescriptorSetCount();
std::uint64_t getManagedDescriptorSetAllocationCount();
std::uint64_t getManagedDescriptorSetReleaseCount();

}  // namespace drav_native
