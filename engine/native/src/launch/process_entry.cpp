/*
 * Carries a desktop run from its command line to the host's run function and brings the exit
 * status back. The outer entry handles the contract report by itself, or wraps the configured run
 * between the runtime's initialise and finish calls. The configured run parses the options,
 * installs the settings, collects the launch snapshots and plan, builds the content bindings and
 * hands them over in one record. That order matters, because the option run writes the environment
 * and snapshots which the later steps read.
 */
#include "drav_native/launch/process_entry.h"

#include "drav_native/host/desktop_host_run.h"
#include "drav_native/host/headless_host_run.h"
#include "drav_native/launch/content_bindings.h"
#include "drav_native/launch/launch_seams.h"
#include "drav_native/launch/runtime_options.h"
#include "drav_native/launch/windows_runtime.h"
#include "launch_support.h"
#include "settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace drav_native {

namespace {

// The address doubles as a marker: while it is still the build's own run, the headless setting may
// take its place.
DesktopHostRunFn installed_desktop_host_run = &dravDesktopHostRunV1;

constexpr const char* kProductFolder = "Dravmark";
constexpr std::size_t kPlanBufferBytes = 4096;

// The descriptor's display name: the caption of the failure notice.
std::string display_name(const drav_entry_abi::RawApplicationDescriptorV1* descriptor) {
    if (descriptor == nullptr) return kProductFolder;
    // The name is a fixed field that may lack a NUL. strnlen then returns the full size, and the
    // product folder's name is used instead.
    const std::size_t length = ::strnlen(descriptor->display_name, sizeof descriptor->display_name);
    if (length == sizeof descriptor->display_name) return kProductFolder;
    return std::string(descriptor->display_name, length);
}

// Owns the zeroed bindings for the length of the run. Copying is deleted because two owners would
// free the block twice; a failed calloc leaves null, which free accepts.
struct BindingsBlock {
    ContentBindings* block = static_cast<ContentBindings*>(std::calloc(1, sizeof(ContentBindings)));
    BindingsBlock() = default;
    BindingsBlock(const BindingsBlock&) = delete;
    BindingsBlock& operator=(const BindingsBlock&) = delete;
    ~BindingsBlock() { std::free(block); }
};

}  // namespace

// Null restores the build's own run, which also makes the headless setting effective again.
DesktopHostRunFn replace_desktop_host_run(DesktopHostRunFn run) {
    const DesktopHostRunFn previous = installed_desktop_host_run;
    installed_desktop_host_run = run != nullptr ? run : &dravDesktopHostRunV1;
    return previous;
}

}  // namespace drav_native

extern "C" std::int32_t dravRunConfiguredDesktop(
    const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
    const drav_entry_abi::RawApplicationEntryTableV1* entry_table, std::int32_t argument_count,
    const char* const* arguments) {
    using namespace drav_native;
    // Set before the option run, so that the default is in the environment while the options are
    // read.
    launch::set_environment("DRAV_RUNTIME_DEFAULT_MODE", "game");
    const std::int32_t options = configureRuntimeOptions(argument_count, arguments);
    // 1 means the command line was fully answered and the process ends well; other nonzero results
    // are refusals and exit with 2.
    if (options == 1) return 0;
    if (options != 0) return 2;
    // Read once, after the option run has written its variables, before any host object exists.
    if (!install_launch_settings(launch::command_line_settings())) return 2;

    const auto runtime_arena = launch::environment("DRAV_RUNTIME_ARENA");
    // Copied, since the bindings are given a C string that must not depend on later changes to the
    // environment.
    const std::string arena = runtime_arena ? std::string(*runtime_arena) : std::string();
    PackagedArenaLaunchV1 packaged{};
    const bool have_packaged = runtimeOptionsGetPackagedArenaLaunch(&packaged) == 1;
    ToolingLaunchV1 tooling{};
    const bool have_tooling = runtimeOptionsGetToolingLaunch(&tooling) == 1;

    char plan[kPlanBufferBytes] = {};
    std::size_t plan_length = 0;
    // Success with a length of 0 is possible and means no plan; the record then carries a null
    // pointer rather than an empty buffer.
    if (runtimeOptionsWriteProductGameLaunchPlan(plan, sizeof plan, &plan_length) != 1) {
        launch::report_error("Failed to encode the Product Game launch plan\n");
        return 2;
    }

    // Bound for a network beam scenario of any name: the product names the scenarios that read it.
    std::string pilot_start;
    const bool have_pilot_start =
        launch::environment_present("DRAV_NETWORK_BEAM_SCENARIO") &&
        launch::environment_present("DRAV_HEADLESS_SCRIPTED_PILOT_START_FILE");
    if (have_pilot_start)
        pilot_start = *launch::environment("DRAV_HEADLESS_SCRIPTED_PILOT_START_FILE");

    // Zeroed first, so the packaged and tooling fields stay null when their getter answers 0. The
    // pointers lead to locals of this function and to the static snapshots, all of which outlive
    // the run.
    ContentBindingSources sources{};
    sources.runtime_arena = runtime_arena ? arena.c_str() : nullptr;
    sources.ship_manifest = "assets/models/ship/vu-r2-zozerarari/ship.runtime.json";
    sources.scripted_pilot_start = have_pilot_start ? pilot_start.c_str() : nullptr;
    if (have_packaged) {
        sources.packaged_catalogue = packaged.manifest_path;
        sources.packaged_current_arena = packaged.current_arena;
        sources.packaged_flags = packaged.flags;
    }
    if (have_tooling) {
        sources.tooling_watch = tooling.watch_path;
        sources.tooling_selection = tooling.selection_path;
        sources.tooling_asset = tooling.asset_path;
        sources.tooling_asset_manifest = tooling.asset_manifest_path;
    }
    sources.ship_blueprint = "assets/models/ship/vu-r2-zozerarari/blueprint.ship.json";
    sources.hangar_structure =
        "assets/authoring/structures/reference/hangar-complex-v1.structure.json";
    sources.authored_arena = "assets/authoring/arenas/authored/01-iron-meridian.arena.json";
    sources.module_pack = "assets/authoring/arenas/reference/power-grid-industrial.modulepack.json";
    sources.forge_catalogue = "assets/catalogues/drav-forge-v1.json";
    sources.asset_root = "assets";

    // Declared before the table and the run, so it is freed only after the host returns; the table
    // is made from this block.
    const BindingsBlock bindings;
    if (bindings.block == nullptr || dravContentBindingsInitialize(bindings.block, &sources) != 1)
        return 2;
    ContentBindingsTableV1 table;
    dravContentBindingsTable(&table, bindings.block);
    const DesktopRunRecordV1 record{
        1, sizeof(DesktopRunRecordV1), &table,
        plan_length != 0 ? reinterpret_cast<const std::uint8_t*>(plan) : nullptr, plan_length};
    // An installed run wins over the headless host, which stands in for the build's own run.
    const DesktopHostRunFn run = installed_desktop_host_run == &dravDesktopHostRunV1 &&
                                         host_settings().on(setting_id::headless_host)
                                     ? &dravHeadlessHostRunV1
                                     : installed_desktop_host_run;
    return run(descriptor, entry_table, &record);
}

// The report is answered before the runtime is initialised, so it bypasses both runtime calls.
// Otherwise the status, refusals included, is given to windowsRuntimeFinish before it is returned.
extern "C" std::int32_t dravRunGameDesktopV1(
    const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
    const drav_entry_abi::RawApplicationEntryTableV1* entry_table, std::int32_t argument_count,
    const char* const* arguments) {
    if (collisionContractReportRequested(argument_count, arguments) == 1)
        return collisionContractReportRun(argument_count, arguments);
    const std::string caption = drav_native::display_name(descriptor);
    windowsRuntimeInitialize(caption.c_str(), drav_native::kProductFolder);
    const std::int32_t status =
        dravRunConfiguredDesktop(descriptor, entry_table, argument_count, arguments);
    windowsRuntimeFinish(status, caption.c_str());
    return status;
}
