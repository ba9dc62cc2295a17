/*
 * Builds and tears down the Vulkan device context, and loads shader modules from files.
 * createVulkanDeviceContext runs the steps in a fixed order, window, instance, surface, physical
 * device, logical device, formats, because each needs handles from the ones before. The choice
 * made by pickPhysicalDevice is passed to createLogicalDevice, which writes the first part of the
 * capability manifest; rendererCaptureCapabilityManifest completes it once the depth format is
 * known. When a step fails, what was built so far is undone and the creator returns null.
 */
#include "gpu/device.h"

#include "gpu/resources.h"
#include "gpu/swapchain.h"
#include "launch/launch_support.h"
#include "launch/settings.h"
#include "window/window.h"

#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace drav_native {

namespace {

// Printed as the source location in shader module errors; it is not used to open anything.
constexpr const char* kShaderSource = "engine/native/src/vulkan/shaders";

// Asks for the count first and then for the list. A failure of either call, including an
// incomplete list, counts as not offered, so callers need no separate error path.
bool device_extension_offered(VkPhysicalDevice device, const char* name) {
    std::uint32_t count = 0;
    if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) != VK_SUCCESS)
        return false;
    std::vector<VkExtensionProperties> extensions(count);
    if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data()) !=
        VK_SUCCESS)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (std::strcmp(extensions[i].extensionName, name) == 0) return true;
    }
    return false;
}

// The gaps decide the ranking. Anisotropy and a shared queue family add at most 150 points in
// pickPhysicalDevice, while discrete, integrated, virtual and CPU devices lie at least 400 apart.
// Only the step from CPU to other types, 100 points, is small enough for those extras to reverse.
int type_bonus(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return 2000;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return 1000;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return 500;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return 100;
        default:
            return 0;
    }
}

// Used for log output. The lit view has no case of its own and shares the default with unknown
// values.
const char* view_name(std::uint32_t view) {
    switch (view) {
        case kViewBaseColor:
            return "base-color";
        case kViewEmissive:
            return "emissive";
        case kViewNormals:
            return "normals";
        case kViewWireframe:
            return "wireframe";
        default:
            return "lit";
    }
}

// Vulkan packs a version as major from bit 22, minor in bits 12 to 21 and patch in the low 12
// bits. For example 1.3.250 is 4194304 + 12288 + 250 = 4206842, and shifting that right by 22
// gives 1.
std::uint32_t version_major(std::uint32_t v) {
    return v >> 22;
}
std::uint32_t version_minor(std::uint32_t v) {
    // The mask removes the major bits left after the shift: 4206842 >> 12 is 1027, and 1027 &
    // 0x3FF is 3.
    return (v >> 12) & 0x3FF;
}
std::uint32_t version_patch(std::uint32_t v) {
    return v & 0xFFF;
}

}  // namespace

void logErrorImpl(const char* message, const char* source_path, int line) {
    std::fprintf(stderr, "Error [%s:%d]: %s\n", source_path, line, message);
}

// Passing no layer name asks about the extensions of the implementation itself. A failed query
// gives 0, so an optional extension is simply left out and instance creation goes on.
int instanceExtensionAvailable(const char* name) {
    std::uint32_t count = 0;
    if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) return 0;
    std::vector<VkExtensionProperties> extensions(count);
    if (vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data()) != VK_SUCCESS)
        return 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (std::strcmp(extensions[i].extensionName, name) == 0) return 1;
    }
    return 0;
}

// A count of 0 becomes 1, and anything above kSoftwareRasterThreadLimit is cut to that limit.
std::uint32_t software_raster_threads(std::uint32_t cpus) {
    return std::clamp<std::uint32_t>(cpus, 1, kSoftwareRasterThreadLimit);
}

// Sets LP_NUM_THREADS, the thread count read by Mesa's llvmpipe, unless the environment already
// has it. Returns the number that was set, or 0 when an existing value was kept or the variable
// could not be set.
std::uint32_t name_software_raster_threads() {
    if (launch::environment_present("LP_NUM_THREADS")) return 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts the CPUs this process may run on, so a process pinned to 4 of 64
    // CPUs gets 4. If the mask cannot be read, the hardware count is used instead.
    const int usable = sched_getaffinity(0, sizeof set, &set) == 0
                           ? CPU_COUNT(&set)
                           : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown, so at least one CPU is assumed.
    const auto cpus = static_cast<std::uint32_t>(std::max(usable, 1));
    const std::uint32_t threads = software_raster_threads(cpus);
    if (!launch::set_environment("LP_NUM_THREADS", std::to_string(threads))) return 0;
    std::printf("[software-raster] threads=%u cpus=%u source=host\n", threads, cpus);
    std::fflush(stdout);
    return threads;
}

// Creates the instance with the extensions GLFW needs plus two optional ones. Each failure path
// calls glfwTerminate itself, which also destroys the window, so the caller must not touch the
// window library for it again. The output flag is cleared first and set only after the instance
// exists.
VkInstance createVulkanInstance(std::uint32_t* out_properties2_enabled) {
    if (out_properties2_enabled != nullptr) *out_properties2_enabled = 0;
    // Before the instance: the software rasterizer reads its thread count when it is enumerated.
    name_software_raster_threads();
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "Hello Vulkan";
    application.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    application.pEngineName = "No Engine";
    application.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    application.apiVersion = VK_API_VERSION_1_0;

    std::uint32_t glfw_count = 0;
    const char** glfw_extensions = glfwGetRequiredInstanceExtensions(&glfw_count);
    if (glfw_extensions == nullptr || glfw_count == 0) {
        std::fputs("GLFW did not provide required Vulkan instance extensions\n", stderr);
        glfwTerminate();
        return VK_NULL_HANDLE;
    }
    // The array belongs to GLFW, so its pointers are copied into a vector that can grow. The
    // strings themselves stay GLFW's and remain valid until it is terminated.
    std::vector<const char*> extensions(glfw_extensions, glfw_extensions + glfw_count);
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &application;
    // Loaders that know this extension hide drivers that only implement the portability subset
    // unless both the extension and the flag are given. The flag is only valid with the extension
    // enabled, so they are set together.
    if (instanceExtensionAvailable(VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME) != 0) {
        extensions.push_back(VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME);
        info.flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
    }
    // With an API 1.0 instance the extended property queries exist only through this extension.
    // The result is passed out so that rendererCaptureCapabilityManifest knows whether it may call
    // them.
    const bool properties2 =
        instanceExtensionAvailable(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME) != 0;
    if (properties2) extensions.push_back(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME);
    // Count and pointer are taken after the last push_back, because growing the vector may move
    // its storage.
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();

    VkInstance instance = VK_NULL_HANDLE;
    const VkResult result = vkCreateInstance(&info, nullptr, &instance);
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "Failed to create Vulkan instance: %d\n", result);
        glfwTerminate();
        return VK_NULL_HANDLE;
    }
    if (out_properties2_enabled != nullptr) *out_properties2_enabled = properties2 ? 1 : 0;
    return instance;
}

// The surface has to exist before a device is chosen, since presentation support is asked per
// surface. A failure returns the null handle and leaves instance and window for the caller to
// release.
VkSurfaceKHR createVulkanSurface(VkInstance instance, GLFWwindow* window) {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    const VkResult result = glfwCreateWindowSurface(instance, window, nullptr, &surface);
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "Failed to create surface, code%d\n", result);
        return VK_NULL_HANDLE;
    }
    return surface;
}

// Chooses the compatible device with the highest score and returns 1, or returns 0 with an empty
// selection. Compatible means that it offers the swapchain extension, has queue families for
// graphics and for presenting to this surface, and reports at least one surface format and present
// mode.
int pickPhysicalDevice(VkInstance instance, VkSurfaceKHR surface,
                       PhysicalDeviceSelection* out_selection) {
    if (out_selection == nullptr) return 0;
    *out_selection = PhysicalDeviceSelection{};
    std::uint32_t count = 0;
    if (vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS || count == 0) {
        std::fputs("Failed to find GPUs with Vulkan support\n", stderr);
        return 0;
    }
    std::vector<VkPhysicalDevice> devices(count);
    const VkResult listed = vkEnumeratePhysicalDevices(instance, &count, devices.data());
    // An incomplete list is still usable: count then holds the number of handles actually written,
    // and the loop visits only those.
    if (listed != VK_SUCCESS && listed != VK_INCOMPLETE) {
        std::fputs("Failed to enumerate Vulkan physical devices\n", stderr);
        return 0;
    }
    bool chosen = false;
    for (std::uint32_t index = 0; index < count; ++index) {
        VkPhysicalDevice device = devices[index];
        VkPhysicalDeviceProperties properties{};
        VkPhysicalDeviceFeatures features{};
        vkGetPhysicalDeviceProperties(device, &properties);
        vkGetPhysicalDeviceFeatures(device, &features);
        // Vulkan requires this extension to be enabled on a device that offers it, so the answer
        // travels in the selection to createLogicalDevice.
        const bool portability = device_extension_offered(device, "VK_KHR_portability_subset");
        std::uint32_t graphics = UINT32_MAX;
        std::uint32_t present = UINT32_MAX;
        bool compatible = device_extension_offered(device, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        if (compatible) {
            std::uint32_t family_count = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(device, &family_count, nullptr);
            std::vector<VkQueueFamilyProperties> families(family_count);
            vkGetPhysicalDeviceQueueFamilyProperties(device, &family_count, families.data());
            std::uint32_t first_graphics = UINT32_MAX;
            std::uint32_t first_present = UINT32_MAX;
            // Looks for one family that can both draw and present, and stops at the first. The
            // first family of each kind is remembered on the way. With family 0 graphics only, 1
            // present only and 2 both, the result is 2 and 2.
            for (std::uint32_t f = 0; f < family_count; ++f) {
                VkBool32 supported = VK_FALSE;
                if (vkGetPhysicalDeviceSurfaceSupportKHR(device, f, surface, &supported) !=
                    VK_SUCCESS)
                    continue;  // a family that cannot be asked is skipped entirely
                const bool has_graphics = (families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
                if (has_graphics && first_graphics == UINT32_MAX) first_graphics = f;
                if (supported == VK_TRUE && first_present == UINT32_MAX) first_present = f;
                if (has_graphics && supported == VK_TRUE) {
                    graphics = f;
                    present = f;
                    break;
                }
            }
            // No family does both, so the remembered ones are used: graphics only in 0 and present
            // only in 1 gives 0 and 1. A kind that was never found stays UINT32_MAX and makes the
            // device incompatible.
            if (graphics == UINT32_MAX) {
                graphics = first_graphics;
                present = first_present;
            }
            compatible = graphics != UINT32_MAX && present != UINT32_MAX;
        }
        if (compatible) {
            // Reached only after a family was found that can present to the surface, which these
            // queries require. The counts start at zero, so a query that writes nothing rules the
            // device out.
            std::uint32_t formats = 0;
            std::uint32_t modes = 0;
            vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &formats, nullptr);
            vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface, &modes, nullptr);
            compatible = formats > 0 && modes > 0;
        }
        // Incompatible devices keep -1, which appears in the log but never takes part in the
        // choice.
        std::int32_t score = -1;
        if (compatible) {
            // A discrete GPU with a 16384 image limit, anisotropy and one shared family scores
            // 16384 / 256 + 2000 + 100 + 50 = 2214. An integrated GPU with the same limits reaches
            // 1214.
            score = static_cast<std::int32_t>(properties.limits.maxImageDimension2D / 256) +
                    type_bonus(properties.deviceType) +
                    (features.samplerAnisotropy == VK_TRUE ? 100 : 0) +
                    (graphics == present ? 50 : 0);
        }
        std::printf(
            "[renderer-device] candidate=%u compatible=%d score=%d type=%d graphicsQueue=%u "
            "presentQueue=%u anisotropy=%d portability=%d name=\"%s\"\n",
            index, compatible ? 1 : 0, score, properties.deviceType, graphics, present,
            features.samplerAnisotropy == VK_TRUE ? 1 : 0, portability ? 1 : 0,
            properties.deviceName);
        // The comparison is strict, so on equal scores the device listed first is kept.
        if (compatible && (!chosen || score > out_selection->score)) {
            chosen = true;
            out_selection->device = device;
            out_selection->properties = properties;
            out_selection->features = features;
            out_selection->graphics_family = graphics;
            out_selection->present_family = present;
            out_selection->portability_subset = portability ? 1 : 0;
            out_selection->score = score;
        }
    }
    if (!chosen) {
        std::fputs("Failed to find a suitable GPU\n", stderr);
        return 0;
    }
    std::fflush(stdout);
    return 1;
}

// Reads the optional view and panel sampling settings. With neither set it succeeds with the lit
// view and filtered sampling. An unusable value makes it return false, and out may by then hold
// part of the request, so callers must not use it after a failure.
bool read_material_diagnostic_settings(const VkPhysicalDeviceFeatures& supported,
                                       MaterialDiagnosticSettings* out) {
    *out = MaterialDiagnosticSettings{kViewLit, 0};
    const launch_settings& settings = host_settings();
    const char* diagnostic = settings.c_text(setting_id::render_material_diagnostic);
    const char* sampling = settings.c_text(setting_id::render_panel_sampling);
    if (diagnostic == nullptr && sampling == nullptr) return true;
    // Either setting is accepted only when the candidate setting is "1"; otherwise the request
    // fails instead of being ignored.
    if (!settings.text_is(setting_id::candidate, "1")) return false;
    if (diagnostic != nullptr) {
        const std::string_view view(diagnostic);
        if (view == "lit") {
            out->view = kViewLit;
        } else if (view == "base-color") {
            out->view = kViewBaseColor;
        } else if (view == "emissive") {
            out->view = kViewEmissive;
        } else if (view == "normals") {
            out->view = kViewNormals;
        } else if (view == "wireframe" && supported.fillModeNonSolid == VK_TRUE) {
            out->view = kViewWireframe;
        } else {
            // Reached for an unknown name and also for wireframe on a device without
            // fillModeNonSolid, so an unsupported request is not silently drawn as lit.
            return false;
        }
    }
    if (sampling != nullptr) {
        const std::string_view text(sampling);
        if (text == "point-control") {
            out->panel_point_control = 1;
        } else if (text != "filtered") {
            // The value "filtered" is valid but needs no assignment, because the default of 0
            // already stands for it.
            return false;
        }
    }
    return true;
}

// Creates the device with one or two queues and only the features the renderer asks for. The
// material settings are written before the device exists, the manifest only after it was created.
// The caller owns the returned device.
VkDevice createLogicalDevice(const PhysicalDeviceSelection* selection, CapabilityManifest* manifest,
                             MaterialDiagnosticSettings* material) {
    if (selection == nullptr || selection->device == VK_NULL_HANDLE || manifest == nullptr ||
        material == nullptr) {
        std::fputs("Invalid physical-device selection\n", stderr);
        return VK_NULL_HANDLE;
    }
    const float priority = 1.0F;
    VkDeviceQueueCreateInfo queues[2]{};
    std::uint32_t queue_count = 1;
    queues[0].sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queues[0].queueFamilyIndex = selection->graphics_family;
    queues[0].queueCount = 1;
    queues[0].pQueuePriorities = &priority;
    // Vulkan wants each queue family listed once. Families 0 and 0 give one entry; 0 and 1 give
    // two, the second being a copy with only its index changed.
    if (selection->present_family != selection->graphics_family) {
        queues[1] = queues[0];
        queues[1].queueFamilyIndex = selection->present_family;
        queue_count = 2;
    }
    // The order matters: the extension count below is 1 or 2, so the swapchain must come first and
    // the portability entry is used only when the device offers it.
    const char* extensions[2] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME, "VK_KHR_portability_subset"};

    if (!read_material_diagnostic_settings(selection->features, material)) {
        std::fputs(
            "Material diagnostic requires a valid Tesseran mode and supported wireframe feature\n",
            stderr);
        return VK_NULL_HANDLE;
    }
    // Requesting a feature the device lacks makes vkCreateDevice fail, so the values are copied
    // from the supported set and the rest stay off.
    VkPhysicalDeviceFeatures enabled{};
    enabled.samplerAnisotropy = selection->features.samplerAnisotropy;
    // The batched particle programs pick each emitter's buffers by their work group.
    enabled.shaderStorageBufferArrayDynamicIndexing =
        selection->features.shaderStorageBufferArrayDynamicIndexing;
    enabled.shaderUniformBufferArrayDynamicIndexing =
        selection->features.shaderUniformBufferArrayDynamicIndexing;
    // Switched on only for the wireframe view, whose support was already checked while reading the
    // settings.
    enabled.fillModeNonSolid = material->view == kViewWireframe ? VK_TRUE : VK_FALSE;
    std::printf(
        "[material-diagnostic] view=%s panelSampling=%s wireframeSupported=%u "
        "wireframeEnabled=%u\n",
        view_name(material->view),
        material->panel_point_control != 0 ? "point-control" : "filtered",
        selection->features.fillModeNonSolid, enabled.fillModeNonSolid);

    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = queue_count;
    info.pQueueCreateInfos = queues;
    info.enabledExtensionCount = selection->portability_subset != 0 ? 2 : 1;
    info.ppEnabledExtensionNames = extensions;
    info.pEnabledFeatures = &enabled;
    VkDevice device = VK_NULL_HANDLE;
    const VkResult result = vkCreateDevice(selection->device, &info, nullptr, &device);
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "Failed to create logical device %d\n", result);
        return VK_NULL_HANDLE;
    }
    const VkPhysicalDeviceLimits& limits = selection->properties.limits;
    manifest->properties = selection->properties;
    manifest->supported_features = selection->features;
    manifest->enabled_features = enabled;
    manifest->swapchain_enabled = 1;
    manifest->portability_enabled = selection->portability_subset;
    // All three limits must hold. A maxDrawIndirectCount of 1 is enough here, which is what
    // devices without multi-draw report.
    manifest->particle_indirect = limits.maxDrawIndirectCount != 0 &&
                                          limits.maxPerStageDescriptorStorageBuffers >= 3 &&
                                          limits.maxStorageBufferRange >= 96
                                      ? 1
                                      : 0;
    // Takes the device limit but no more than 16, so a limit of 8 stays 8. The value 1.0 means no
    // anisotropic filtering.
    manifest->anisotropy = selection->features.samplerAnisotropy == VK_TRUE
                               ? std::min(limits.maxSamplerAnisotropy, 16.0F)
                               : 1.0F;
    manifest->score = selection->score;
    return device;
}

// Completes the manifest that createLogicalDevice began, so it must run after it and after
// depth_format has been chosen; it refuses to start otherwise. The final test also returns false
// if the API version, the heaps or the queue families turn out to be missing.
bool rendererCaptureCapabilityManifest(VulkanDeviceContext* context) {
    if (context == nullptr || context->instance == VK_NULL_HANDLE ||
        context->physical_device == VK_NULL_HANDLE || context->device == VK_NULL_HANDLE ||
        context->depth_format == VK_FORMAT_UNDEFINED)
        return false;
    CapabilityManifest& manifest = context->manifest;
    VkPhysicalDevice physical = context->physical_device;

    // The instance asks for API 1.0, so the core entry points of 1.1 may not be called: the
    // extension's names come first, and only with the extension enabled.
    auto properties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2KHR>(
        vkGetInstanceProcAddr(context->instance, "vkGetPhysicalDeviceProperties2KHR"));
    if (properties2 == nullptr || context->properties2_extension == 0) properties2 = nullptr;
    manifest.subgroup = VkPhysicalDeviceSubgroupProperties{};
    manifest.subgroup.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES;
    if (properties2 != nullptr) {
        // The subgroup record is core 1.1 and has no extension form: it may only be chained when
        // the effective API version (the lower of instance and device) reaches 1.1, which an
        // API 1.0 instance never does.
        VkPhysicalDeviceProperties2KHR query{};
        query.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2_KHR;
        properties2(physical, &query);
        manifest.properties = query.properties;
        manifest.properties2 = 1;
        // The subgroup record was cleared above and is not chained into the query, so its size is
        // 0 here and the flag stays 0.
        manifest.subgroup_available = manifest.subgroup.subgroupSize != 0 ? 1 : 0;
    }

    std::uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, families.data());
    manifest.queue_family_count = family_count;
    // The bounds check protects the array access; an index out of range leaves the stored family
    // properties as they were.
    if (context->graphics_family < family_count)
        manifest.graphics_family_properties = families[context->graphics_family];
    if (context->present_family < family_count)
        manifest.present_family_properties = families[context->present_family];

    vkGetPhysicalDeviceMemoryProperties(physical, &manifest.memory);
    // Keeps the size of the largest device-local heap, not the sum. Local heaps of 8 GiB and 256
    // MiB give 8 GiB, and heaps without the local flag are passed over.
    manifest.local_heap_bytes = 0;
    for (std::uint32_t h = 0; h < manifest.memory.memoryHeapCount; ++h) {
        const VkMemoryHeap& heap = manifest.memory.memoryHeaps[h];
        if ((heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0)
            manifest.local_heap_bytes =
                std::max<std::uint64_t>(manifest.local_heap_bytes, heap.size);
    }
    // Supported says that the device offers the extension; available, set further down, says that
    // budget figures were actually read. The second also needs the query function and the instance
    // extension, so the two can differ.
    manifest.memory_budget_supported =
        device_extension_offered(physical, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME) ? 1 : 0;
    auto memory_properties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties2KHR>(
        vkGetInstanceProcAddr(context->instance, "vkGetPhysicalDeviceMemoryProperties2KHR"));
    if (manifest.memory_budget_supported != 0 && memory_properties2 != nullptr &&
        context->properties2_extension != 0) {
        VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
        budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
        VkPhysicalDeviceMemoryProperties2KHR query{};
        query.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2_KHR;
        // Chaining the budget record is what makes the driver fill it. The plain memory properties
        // in this query are not used, as they were read above.
        query.pNext = &budget;
        memory_properties2(physical, &query);
        manifest.memory_budget_available = 1;
        manifest.local_budget_bytes = 0;
        // Copies every slot of the fixed arrays, but checks the heap count before reading the
        // flags, since heap entries beyond it hold no valid data. As above, the largest local
        // value is kept.
        for (std::uint32_t h = 0; h < VK_MAX_MEMORY_HEAPS; ++h) {
            manifest.heap_budget[h] = budget.heapBudget[h];
            manifest.heap_usage[h] = budget.heapUsage[h];
            if (h < manifest.memory.memoryHeapCount &&
                (manifest.memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0)
                manifest.local_budget_bytes =
                    std::max<std::uint64_t>(manifest.local_budget_bytes, budget.heapBudget[h]);
        }
    }

    vkGetPhysicalDeviceFormatProperties(physical, VK_FORMAT_R16G16B16A16_SFLOAT,
                                        &manifest.rgba16f_format);
    vkGetPhysicalDeviceFormatProperties(physical, context->depth_format, &manifest.depth_format);
    return manifest.properties.apiVersion != 0 && manifest.memory.memoryHeapCount > 0 &&
           family_count > 0;
}

// Prints one line with decoded version numbers and one with the raw packed values and many more
// limits. Keys and values are tied together only by argument order, so a new key needs its
// argument at the same position. The 64-bit sizes are cast to match %llu on every platform.
void print_capability_lines(const VulkanDeviceContext& context) {
    const CapabilityManifest& m = context.manifest;
    const VkPhysicalDeviceProperties& p = m.properties;
    const VkPhysicalDeviceLimits& l = p.limits;
    std::printf(
        "[renderer-capabilities] loaderApi=%u.%u.%u deviceApi=%u.%u.%u driver=%u vendor=%04x "
        "device=%04x type=%d score=%d graphicsQueue=%u presentQueue=%u portability=%d "
        "anisotropy=%.1f particleIndirect=%d maxDrawIndirectCount=%u maxStorageBufferRange=%llu "
        "maxComputeStorageBuffers=%u maxImage2D=%u pipelineCacheUuid=",
        version_major(m.loader_api), version_minor(m.loader_api), version_patch(m.loader_api),
        version_major(p.apiVersion), version_minor(p.apiVersion), version_patch(p.apiVersion),
        p.driverVersion, p.vendorID, p.deviceID, p.deviceType, m.score, context.graphics_family,
        context.present_family, m.portability_enabled, static_cast<double>(m.anisotropy),
        m.particle_indirect, l.maxDrawIndirectCount,
        static_cast<unsigned long long>(l.maxStorageBufferRange),
        l.maxPerStageDescriptorStorageBuffers, l.maxImageDimension2D);
    // Continues the line left open by the printf above, writing the 16 identifier bytes as 32 hex
    // digits; the next call ends it with the device name.
    for (std::uint8_t byte : p.pipelineCacheUUID)
        std::printf("%02x", byte);
    std::printf(" name=\"%s\"\n", p.deviceName);
    std::printf(
        "[renderer-capability-manifest] schema=renderer-capabilities-v1 properties2=%d "
        "loaderApi=%u deviceApi=%u driver=%u vendor=%04x device=%04x type=%d graphicsFamily=%u "
        "graphicsFlags=0x%08x graphicsQueues=%u graphicsTimestampBits=%u presentFamily=%u "
        "presentFlags=0x%08x presentQueues=%u queueFamilies=%u swapchainEnabled=%d "
        "portabilityEnabled=%d samplerAnisotropySupported=%d samplerAnisotropyEnabled=%d "
        "fillModeNonSolidSupported=%d fillModeNonSolidEnabled=%d particleIndirect=%d "
        "rgba16fOptimal=0x%08x depthFormat=%d depthOptimal=0x%08x maxImage2D=%u "
        "maxSampledImages=%u maxStorageImages=%u maxStorageBuffers=%u maxStorageRange=%llu "
        "maxComputeShared=%u maxComputeInvocations=%u maxComputeGroupCount=%ux%ux%u "
        "maxComputeGroupSize=%ux%ux%u subgroupAvailable=%d subgroupSize=%u "
        "subgroupStages=0x%08x subgroupOperations=0x%08x memoryHeaps=%u localHeapBytes=%llu "
        "memoryBudgetSupported=%d memoryBudgetAvailable=%d localBudgetBytes=%llu name=\"%s\"\n",
        m.properties2, m.loader_api, p.apiVersion, p.driverVersion, p.vendorID, p.deviceID,
        p.deviceType, context.graphics_family, m.graphics_family_properties.queueFlags,
        m.graphics_family_properties.queueCount, m.graphics_family_properties.timestampValidBits,
        context.present_family, m.present_family_properties.queueFlags,
        m.present_family_properties.queueCount, m.queue_family_count, m.swapchain_enabled,
        m.portability_enabled, m.supported_features.samplerAnisotropy,
        m.enabled_features.samplerAnisotropy, m.supported_features.fillModeNonSolid,
        m.enabled_features.fillModeNonSolid, m.particle_indirect,
        m.rgba16f_format.optimalTilingFeatures, context.depth_format,
        m.depth_format.optimalTilingFeatures, l.maxImageDimension2D,
        l.maxPerStageDescriptorSampledImages, l.maxPerStageDescriptorStorageImages,
        l.maxPerStageDescriptorStorageBuffers,
        static_cast<unsigned long long>(l.maxStorageBufferRange), l.maxComputeSharedMemorySize,
        l.maxComputeWorkGroupInvocations, l.maxComputeWorkGroupCount[0],
        l.maxComputeWorkGroupCount[1], l.maxComputeWorkGroupCount[2], l.maxComputeWorkGroupSize[0],
        l.maxComputeWorkGroupSize[1], l.maxComputeWorkGroupSize[2], m.subgroup_available,
        m.subgroup.subgroupSize, m.subgroup.supportedStages, m.subgroup.supportedOperations,
        m.memory.memoryHeapCount, static_cast<unsigned long long>(m.local_heap_bytes),
        m.memory_budget_supported, m.memory_budget_available,
        static_cast<unsigned long long>(m.local_budget_bytes), p.deviceName);
    std::fflush(stdout);
}

namespace {

// A creation that failed part-way: what was made goes, and the window library with it.
void undo_device_context(VulkanDeviceContext* context) {
    // This also frees the context, so callers must not use the pointer afterwards. It has to come
    // before terminating GLFW, because it still destroys the window through that library.
    destroyVulkanDeviceContext(context);
    glfwTerminate();
}

}  // namespace

// Returns a fully built context that the caller releases with destroyVulkanDeviceContext, or null.
VulkanDeviceContext* createVulkanDeviceContext(const char* default_title) {
    // Value-initialised so that handles not yet created are null, which lets the destroy function
    // work on a half-built context.
    auto* context = new (std::nothrow) VulkanDeviceContext{};
    if (context == nullptr) return nullptr;
    context->window = initWindow(default_title);
    if (context->window == nullptr) {
        delete context;
        return nullptr;
    }
    context->instance = createVulkanInstance(&context->properties2_extension);
    if (context->instance == VK_NULL_HANDLE) {
        // The instance creator has terminated the window library already.
        releaseWindowBindings(context->window);
        // A plain delete is right here: no Vulkan object exists yet, and the window must not be
        // destroyed a second time after GLFW was terminated.
        delete context;
        return nullptr;
    }
    context->surface = createVulkanSurface(context->instance, context->window);
    if (context->surface == VK_NULL_HANDLE) {
        undo_device_context(context);
        return nullptr;
    }
    // A Vulkan 1.0 loader does not have vkEnumerateInstanceVersion, so 1.0 is assumed and replaced
    // only if the function exists and succeeds.
    context->manifest.loader_api = VK_API_VERSION_1_0;
    auto enumerate_version = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
        vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceVersion"));
    std::uint32_t loader_version = 0;
    if (enumerate_version != nullptr && enumerate_version(&loader_version) == VK_SUCCESS)
        context->manifest.loader_api = loader_version;

    PhysicalDeviceSelection selection{};
    if (pickPhysicalDevice(context->instance, context->surface, &selection) == 0) {
        undo_device_context(context);
        return nullptr;
    }
    context->physical_device = selection.device;
    context->graphics_family = selection.graphics_family;
    context->present_family = selection.present_family;
    context->device = createLogicalDevice(&selection, &context->manifest, &context->material);
    if (context->device == VK_NULL_HANDLE) {
        undo_device_context(context);
        return nullptr;
    }
    std::printf("graphicsQueueFamilyIndex %d\n", static_cast<int>(context->graphics_family));
    std::printf("presentQueueFamilyIndex %d\n", static_cast<int>(context->present_family));
    // With a shared family both calls return the same queue, so graphics and present work then go
    // to one handle.
    vkGetDeviceQueue(context->device, context->graphics_family, 0, &context->graphics_queue);
    vkGetDeviceQueue(context->device, context->present_family, 0, &context->present_queue);

    context->depth_format = findDepthFormat(context->physical_device);
    // Checked before the capture step, which asks for the properties of the depth format and
    // rejects an undefined one.
    if (context->depth_format == VK_FORMAT_UNDEFINED ||
        getBestSurfaceFormat(context, &context->surface_format) == 0) {
        std::fputs("Failed to select required renderer formats\n", stderr);
        undo_device_context(context);
        return nullptr;
    }
    context->present_mode = getBestPresentMode(context);
    if (!rendererCaptureCapabilityManifest(context)) {
        std::fputs("Failed to capture the renderer capability manifest\n", stderr);
        undo_device_context(context);
        return nullptr;
    }
    print_capability_lines(*context);
    return context;
}

// Destroys in reverse order of creation: the device and the surface must go before the instance,
// and the window after the surface made from it. Objects created from the device must already be
// gone and its queues idle. GLFW itself stays initialised, so terminating it is left to the
// caller.
void destroyVulkanDeviceContext(VulkanDeviceContext* context) {
    if (context == nullptr) return;
    if (context->device != VK_NULL_HANDLE) vkDestroyDevice(context->device, nullptr);
    if (context->surface != VK_NULL_HANDLE)
        vkDestroySurfaceKHR(context->instance, context->surface, nullptr);
    if (context->instance != VK_NULL_HANDLE) vkDestroyInstance(context->instance, nullptr);
    if (context->window != nullptr) {
        releaseWindowBindings(context->window);
        glfwDestroyWindow(context->window);
    }
    delete context;
}

// Reads a whole SPIR-V file and creates a module from it, which the caller must destroy. A missing
// file, a read error or a driver refusal prints a message and returns the null handle.
VkShaderModule createShaderModule(VkDevice device, const char* path) {
    std::FILE* file = path == nullptr ? nullptr : std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "Failed to open file: %s\n", path == nullptr ? "(null)" : path);
        return VK_NULL_HANDLE;
    }
    // Starting at -1 lets a single test below catch a failed seek, a failed ftell and an empty
    // file.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size <= 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        logErrorImpl("Failed to create shader module", kShaderSource, __LINE__);
        return VK_NULL_HANDLE;
    }
    // SPIR-V words must be 4-aligned; the allocation of uint32_t provides that.
    auto* code = new (std::nothrow) std::uint32_t[(static_cast<std::size_t>(size) + 3) / 4]{};
    if (code == nullptr) {
        std::fputs("Failed to allocate memory for file buffer\n", stderr);
        std::fclose(file);
        return VK_NULL_HANDLE;
    }
    // The buffer was rounded up to whole words, so a file of 10 bytes gets (10 + 3) / 4 = 3 words,
    // or 12 bytes. The read still asks for the exact file size, which keeps the comparison below
    // meaningful.
    const std::size_t read = std::fread(code, 1, static_cast<std::size_t>(size), file);
    std::fclose(file);
    VkShaderModule module = VK_NULL_HANDLE;
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan counts codeSize in bytes, not words, and requires a multiple of 4.
    info.codeSize = static_cast<std::size_t>(size);
    info.pCode = code;
    // A short read is tested first, so a partly filled buffer is never handed to the driver.
    if (read != static_cast<std::size_t>(size) ||
        vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS) {
        logErrorImpl("Failed to create shader module", kShaderSource, __LINE__);
        module = VK_NULL_HANDLE;
    }
    // The module does not refer to the code after creation, so the buffer can be freed on success
    // as well as on failure.
    delete[] code;
    return module;
}

}  // namespace drav_native
