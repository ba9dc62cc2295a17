// The host services table built for capability flags: gating, contexts and the product's reading.

#include "drav_native/runtime/host_services_table.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_native/runtime/product_application_host.h"
#include "drav_native/services/clipboard.h"
#include "drav_native/services/gameplay_recording.h"
#include "drav_native/services/host_log.h"
#include "drav_native/services/player_preferences.h"
#include "drav_native/services/small_services.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace host_services_table_test {

namespace {

using namespace drav_entry_abi;
using drav_native_test::HostRecord;

// Tells which context pointer a group must carry. Only Host makes the test expect the host record;
// the other three values are all checked as a null context.
enum class Context { Host, None, ContentCommitWorker, RecoveryWorker };

// Describes one group by its place in the table, so that a single loop can check groups of
// different types as raw bytes.
struct GroupRule {
    const char* name;
    std::size_t offset;
    std::size_t size;
    // A group is offered when its flag is among the requested ones. Several groups may share a
    // flag and then appear and vanish together.
    std::uint64_t flag;  // 0: always there
    Context context;
};

// Takes the name, offset and size from the same member, so a row cannot describe one group and
// measure another. The context is written without its enum name.
#define GROUP(member, flag, context)                                                               \
    GroupRule {                                                                                    \
#member, offsetof(HostServicesTableV1, member), sizeof(HostServicesTableV1::member), flag, \
            Context::context                                                                       \
    }

// One row for each group with the common layout of header, context and functions. The clock is not
// listed because it has no capability flag to follow, and the tests check it separately. Physics
// shows a shared flag: it governs physics, physics_compounds and physics_body_variants.
const GroupRule kGroups[] = {
    GROUP(content, 0, Host),
    GROUP(input, kCapabilityInput, Host),
    GROUP(preferences, kCapabilityPreferences, Host),
    GROUP(datagram_transport, kCapabilityNetwork, Host),
    GROUP(packet_crypto, kCapabilityNetwork, Host),
    GROUP(logical_resources, kCapabilityResources, Host),
    GROUP(log, 0, Host),
    GROUP(secrets, kCapabilitySecrets, Host),
    GROUP(wall_clock, 0, Host),
    GROUP(physics, kCapabilityPhysics, Host),
    GROUP(content_download, kCapabilityContentDownload, Host),
    GROUP(content_store, kCapabilityContentStore, ContentCommitWorker),
    GROUP(documents, kCapabilityDocuments, Host),
    GROUP(artifact_bundles, kCapabilityArtifactBundles, Host),
    GROUP(recovery, kCapabilityRecovery, RecoveryWorker),
    GROUP(content_server, kCapabilityContentServer, Host),
    GROUP(presentation_surface, kCapabilityPresentationSurface, Host),
    GROUP(exit_request, kCapabilityExitRequest, Host),
    GROUP(graphics_settings, kCapabilityGraphicsSettings, Host),
    GROUP(gameplay_recording, kCapabilityGameplayRecording, Host),
    GROUP(display_metrics, kCapabilityDisplayMetrics, Host),
    GROUP(lighting_telemetry, kCapabilityLightingTelemetry, Host),
    GROUP(community_http, kCapabilityCommunityHttp, Host),
    GROUP(physics_compounds, kCapabilityPhysics, Host),
    GROUP(physics_body_variants, kCapabilityPhysics, Host),
    GROUP(resource_grants, 0, Host),
    GROUP(artifact_bundle_writer, kCapabilityArtifactBundles, Host),
    GROUP(text_measurement, kCapabilityTextMeasurement, None),
    GROUP(clipboard, kCapabilityClipboard, None),
    GROUP(content_store_writer, kCapabilityContentStore, ContentCommitWorker),
    GROUP(document_read_grant, kCapabilityDocuments, Host),
    GROUP(recovery_read_grant, kCapabilityRecovery, RecoveryWorker),
    GROUP(document_write_grant, kCapabilityDocuments, Host),
    GROUP(scene_metrics, kCapabilityDisplayMetrics, Host),
};

#undef GROUP

// Counts the rows of the list, not the members of the table. A new group in the table therefore
// needs its own row here and a new number, or it goes unchecked.
static_assert(sizeof kGroups / sizeof kGroups[0] == 34);

bool all_zero(const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The game's flags.
constexpr std::uint64_t kGameFlags = 0x7ffff1;

// Returns the number its context points to, so a correct result shows that the context was passed
// along with the function.
std::uint64_t fixed_clock(void* context) {
    return *static_cast<std::uint64_t*>(context);
}

TEST(HostServicesTable, ARunsOwnClockReplacesTheMonotonicClock) {
    HostRecord host;
    std::uint64_t now = 42;
    // The override is a pair and both halves must reach the table. The record holds the address of
    // a local variable, which therefore has to outlive every reading of the clock.
    host.get()->clock_override = {&now, &fixed_clock};
    HostServicesTableV1 table;
    drav_native::build_host_services_table(*host.get(), kGameFlags, table);
    EXPECT_EQ(table.clock.context, &now);
    ASSERT_EQ(table.clock.read_monotonic_nanoseconds, &fixed_clock);
    EXPECT_EQ(table.clock.read_monotonic_nanoseconds(table.clock.context), 42U);
}

// Runs from no flags, where only the rows with flag 0 are offered, through two single flags to the
// game's full set. The single flags show that a group does not appear because of somebody else's
// flag.
TEST(HostServicesTable, GroupsFollowTheirFlagsAndCarryTheirContexts) {
    for (const std::uint64_t flags :
         {std::uint64_t{0}, kCapabilityInput, kCapabilityPhysics, kGameFlags}) {
        HostRecord host;
        HostServicesTableV1 table;
        // With this fill, a group that is not offered reads as zero only if the builder wrote the
        // zeros itself.
        std::memset(&table, 0xCD, sizeof table);  // nothing may be left from before
        drav_native::build_host_services_table(*host.get(), flags, table);
        EXPECT_EQ(table.header.version, 1U);
        EXPECT_EQ(table.header.size, 1224U);  // the first 1200 bytes and the scene metrics
        EXPECT_EQ(table.clock.context, nullptr);
        EXPECT_EQ(table.clock.read_monotonic_nanoseconds, &readMonotonicNanoseconds);

        const auto* bytes = reinterpret_cast<const unsigned char*>(&table);
        for (const auto& group : kGroups) {
            const bool offered = group.flag == 0 || (flags & group.flag) != 0;
            if (!offered) {
                // Covers the whole group including its header, so no version, size, context or
                // function may remain of a service that was not asked for.
                EXPECT_TRUE(all_zero(bytes + group.offset, group.size))
                    << group.name << " flags " << std::hex << flags;
                continue;
            }
            RawHeaderV1 header;
            void* context = nullptr;
            // The row gives only an offset, so the fields are copied out of the bytes: the header
            // occupies the first 8, the context the next 8, and the functions follow from byte 16.
            std::memcpy(&header, bytes + group.offset, sizeof header);
            std::memcpy(&context, bytes + group.offset + 8, sizeof context);
            EXPECT_EQ(header.version, 1U) << group.name;
            EXPECT_EQ(header.size, group.size) << group.name;
            void* const expected =
                group.context == Context::Host ? static_cast<void*>(host.get()) : nullptr;
            EXPECT_EQ(context, expected) << group.name << " flags " << std::hex << flags;
            // Every offered service is whole: a group with a missing function would read as
            // absent on the product side, silently.
            for (std::size_t at = 16; at + sizeof(void*) <= group.size; at += sizeof(void*)) {
                void* function = nullptr;
                std::memcpy(&function, bytes + group.offset + at, sizeof function);
                EXPECT_NE(function, nullptr) << group.name << " slot at " << at;
            }
        }

        // The product's own reader must accept the table for each set of flags, even when most
        // groups are zero.
        auto product_view = RawProductHost::read(&table);
        EXPECT_TRUE(product_view.has_value()) << "flags " << std::hex << flags;
    }
}

// Compares exact addresses. The test above only notices a null function and would miss two
// functions that had changed places.
TEST(HostServicesTable, TheBuiltServicesAreInTheirSlots) {
    HostRecord host;
    HostServicesTableV1 table;
    drav_native::build_host_services_table(*host.get(), kGameFlags, table);
    EXPECT_EQ(table.content.read_content, &dravProductApplicationHostReadContentV1);
    EXPECT_EQ(table.log.write_log, &dravProductApplicationHostWriteLogV1);
    EXPECT_EQ(table.wall_clock.read_unix_seconds, &dravProductApplicationHostReadUnixSecondsV1);
    EXPECT_EQ(table.preferences.read_preference, &dravProductApplicationHostReadPreferenceV1);
    EXPECT_EQ(table.preferences.write_preference, &dravProductApplicationHostWritePreferenceV1);
    EXPECT_EQ(table.presentation_surface.read_surface,
              &dravProductApplicationHostReadPresentationSurfaceV1);
    EXPECT_EQ(table.exit_request.request_exit, &dravProductApplicationHostRequestExitV1);
    EXPECT_EQ(table.graphics_settings.read_settings,
              &dravProductApplicationHostReadGraphicsSettingsV1);
    EXPECT_EQ(table.graphics_settings.save_quality,
              &dravProductApplicationHostSaveGraphicsQualityV1);
    EXPECT_EQ(table.gameplay_recording.start, &dravProductApplicationHostStartGameplayRecordingV1);
    EXPECT_EQ(table.gameplay_recording.stop, &dravProductApplicationHostStopGameplayRecordingV1);
    EXPECT_EQ(table.gameplay_recording.read, &dravProductApplicationHostReadGameplayRecordingV1);
    EXPECT_EQ(table.gameplay_recording.perform_action,
              &dravProductApplicationHostPerformGameplayRecordingActionV1);
    EXPECT_EQ(table.display_metrics.read_metrics, &dravProductApplicationHostReadDisplayMetricsV1);
    EXPECT_EQ(table.scene_metrics.read_metrics, &dravProductApplicationHostReadSceneMetricsV1);
    EXPECT_EQ(table.lighting_telemetry.read_telemetry,
              &dravProductApplicationHostReadLocalLightingTelemetryV1);

    HostClipboardGroupV1 clipboard{};
    clipboardHostApi(&clipboard);
    // Compares the clipboard group as a whole, so its header and context must match what
    // clipboardHostApi writes, as well as its two functions.
    EXPECT_EQ(std::memcmp(&table.clipboard, &clipboard, sizeof clipboard), 0);
    EXPECT_EQ(clipboard.header.size, 32U);
    EXPECT_EQ(clipboard.write_clipboard, &writeClipboard);
    EXPECT_EQ(clipboard.read_clipboard, &readClipboard);
}

// Calls go through the product's view of the table and their effects are looked for in the host
// record, and the other way round, which shows that the context in the table leads to this record.
TEST(HostServicesTable, TheProductCallsTheHostRecordThroughTheTable) {
    HostRecord host;
    HostServicesTableV1 table;
    drav_native::build_host_services_table(*host.get(), kGameFlags, table);
    auto product_view = RawProductHost::read(&table);
    ASSERT_TRUE(product_view.has_value());
    EXPECT_TRUE(product_view->request_exit());
    EXPECT_EQ(host->exit_requested, 1U);
    EXPECT_NE(product_view->monotonic_nanoseconds(), 0U);
    // Until the host sets the present field, the product gets no value at all rather than a size
    // of zero.
    EXPECT_FALSE(product_view->read_display_metrics().has_value());
    host->display_metrics = {1920, 1080, 960, 540};
    host->display_metrics_present = 1;
    const auto metrics = product_view->read_display_metrics();
    ASSERT_TRUE(metrics.has_value());
    // The four numbers all differ, so reading 960 shows that the window width is the third of them
    // and was not mixed up with the 1920 of the first.
    EXPECT_EQ(metrics->window_width, 960U);
    // The scene metrics have their own present field: setting the display metrics above does not
    // make them available, although both groups follow the same flag.
    EXPECT_FALSE(product_view->read_scene_metrics().has_value());
    host->scene_metrics = {640, 360};
    host->scene_metrics_present = 1;
    EXPECT_EQ(product_view->read_scene_metrics(), (drav_host_api::SceneMetrics{640, 360}));
    // A size with a zero side counts as absent even though the present field is still 1.
    host->scene_metrics = {640, 0};
    EXPECT_FALSE(product_view->read_scene_metrics().has_value());
}

}  // namespace

}  // namespace host_services_table_test
