#pragma once
// The Vulkan device layer: instance, physical-device choice and score, logical device, material
// diagnostic settings, the capability manifest and its two report lines, and shader modules. The
// device context owns the window it is created with.

#include <vulkan/vulkan.h>

#include <cstdint>

struct GLFWwindow;

namespace drav_native {

// "Error [%s:%d]: %s\n" on standard error.
void logErrorImpl(const char* message, const char* source_path, int line);

struct CapabilityManifest {
    std::uint32_t loader_api;
    VkPhysicalDeviceProperties properties;
    VkPhysicalDeviceFeatures supported_features;
    VkPhysicalDeviceFeatures enabled_features;
    VkPhysicalDeviceMemoryProperties memory;
    VkQueueFamilyProperties graphics_family_properties;
    VkQueueFamilyProperties present_family_properties;
    VkFormatProperties rgba16f_format;
    VkFormatProperties depth_format;
    VkPhysicalDeviceSubgroupProperties subgroup;
    std::uint64_t heap_budget[VK_MAX_MEMORY_HEAPS];
    std::uint64_t heap_usage[VK_MAX_MEMORY_HEAPS];
    std::uint64_t local_heap_bytes;
    std::uint64_t local_budget_bytes;
    std::uint32_t queue_family_count;
    std::uint32_t portability_enabled;
    std::uint32_t swapchain_enabled;
    std::uint32_t properties2;
    std::uint32_t memory_budget_supported;
    std::uint32_t memory_budget_available;
    std::uint32_t subgroup_available;
    std::uint32_t particle_indirect;
    float anisotropy;
    std::int32_t score;
};

enum MaterialView : std::uint32_t {
    kViewLit = 0,
    kViewBaseColor = 1,
    kViewEmissive = 2,
    kViewNormals = 3,
    kViewWireframe = 4,
};

struct MaterialDiagnosticSettings {
    std::uint32_t view;
    std::uint8_t panel_point_control;  // 1 point-control, 0 filtered
};

struct PhysicalDeviceSelection {
    VkPhysicalDevice device;
    VkPhysicalDeviceProperties properties;
    VkPhysicalDeviceFeatures features;
    std::uint32_t graphics_family;
    std::uint32_t present_family;
    std::uint32_t portability_subset;
    std::int32_t score;
};

struct VulkanDeviceContext {
    GLFWwindow* window;
    VkInstance instance;
    VkSurfaceKHR surface;
    VkPhysicalDevice physical_device;
    std::uint32_t graphics_family;
    std::uint32_t present_family;
    VkDevice device;
    VkQueue graphics_queue;
    VkQueue present_queue;
    VkFormat depth_format;
    VkSurfaceFormatKHR surface_format;
    VkPresentModeKHR present_mode;
    CapabilityManifest manifest;
    MaterialDiagnosticSettings material;
    std::uint32_t properties2_extension;  // the instance enabled the properties-2 extension
};

// The raster threads a software rasterizer (llvmpipe) is given when the launch names none: one a
// usable CPU, at most the limit. Each pass it draws, and each chunk of a pass handed over early,
// wakes every one of its threads and waits for the last, from the thread that also shades and bins
// the vertices; past the limit the wakes and waits cost a frame more than the threads' share of
// its pixels gives back (on 15 CPUs, against 15 threads: the empty arena's frame 14.7 to 17.6 ms
// against 18.9 to 26.0, the title's 8.0 to 12.8 against 10.1 to 17.0).
inline constexpr std::uint32_t kSoftwareRasterThreadLimit = 8;
std::uint32_t software_raster_threads(std::uint32_t cpus);
// Names the count in LP_NUM_THREADS for the CPUs this process may run on, unless the launch's
// environment names one (that stands), and prints a "[software-raster]" line; the count named, 0
// when none was.
std::uint32_t name_software_raster_threads();

// 1 when the loader lists the instance extension.
int instanceExtensionAvailable(const char* name);
// "Hello Vulkan", API 1.0, the window library's extensions plus portability enumeration and
// properties-2 when offered. Null (window library terminated) on failure.
VkInstance createVulkanInstance(std::uint32_t* out_properties2_enabled = nullptr);
VkSurfaceKHR createVulkanSurface(VkInstance instance, GLFWwindow* window);
// Prints one "[renderer-device]" line per device; 1 when a device was chosen.
int pickPhysicalDevice(VkInstance instance, VkSurfaceKHR surface,
                       PhysicalDeviceSelection* out_selection);
// Reads DRAV_RENDER_MATERIAL_DIAGNOSTIC and DRAV_RENDER_PANEL_SAMPLING; false when refused.
bool read_material_diagnostic_settings(const VkPhysicalDeviceFeatures& supported,
                                       MaterialDiagnosticSettings* out);
VkDevice createLogicalDevice(const PhysicalDeviceSelection* selection, CapabilityManifest* manifest,
                             MaterialDiagnosticSettings* material);
bool rendererCaptureCapabilityManifest(VulkanDeviceContext* context);
void print_capability_lines(const VulkanDeviceContext& context);

// Creates the window, instance, surface, devices and queues, picks the formats and present mode
// and prints the manifest. Null (window library terminated) on failure.
VulkanDeviceContext* createVulkanDeviceContext(const char* default_title);
// Logical device, surface, instance, window bindings and window, then the record.
void destroyVulkanDeviceContext(VulkanDeviceContext* context);

VkShaderModule createShaderModule(VkDevice device, const char* path);

}  // namespace drav_native
