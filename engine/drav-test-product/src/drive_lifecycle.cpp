/*
 * Drives one application entry table through its whole life: validate, create, optional residency
 * install, initialize, frames, shutdown, destroy. Each entry's status is added to the report in
 * call order. A failed validation or a null application ends the run at once, while a later
 * failure only skips or stops the frames and still reaches shutdown and destroy.
 */
#include "drav_test_product/drive_lifecycle.h"

#include "drav_test_product/transcript.h"

namespace drav_test_product {

using namespace drav_entry_abi;

bool LifecycleReport::all_succeeded() const {
    for (const auto& call : calls)
        if (call.status != kStatusOk) return false;
    return true;
}

// The pointers are cleared whether or not a release was possible, so a second call on the same
// record releases nothing.
void release_bootstrap_devices(RawResidencyBootstrapV1& record) {
    if (record.audio_promotion_device != nullptr && record.audio_promotion != nullptr)
        record.audio_promotion->release_device(record.audio_promotion_device);
    record.audio_promotion_device = nullptr;
    if (record.model_promotion_device != nullptr && record.model_promotion != nullptr)
        record.model_promotion->release_device(record.model_promotion_device);
    record.model_promotion_device = nullptr;
}

LifecycleReport drive_lifecycle(const RawApplicationDescriptorV1& descriptor,
                                const RawApplicationEntryTableV1& entry_table,
                                FakeHostServices& host, const LifecycleOptions& options) {
    LifecycleReport report;
    auto record = [&](const char* entry, std::uint32_t status) {
        report.calls.push_back({entry, status});
        return status;
    };

    // The product cannot see the host validate it, so the host side writes this line.
    auto& transcript = Transcript::process();
    transcript.begin_call("validate");
    const std::uint32_t valid =
        dravApplicationEntryValidateV1(&descriptor, &entry_table, options.allowed_mask);
    transcript.end_call(valid);
    if (record("validate", valid) != kStatusOk) return report;

    HostTableBuilder table = host.table();
    std::uint32_t status = kStatusOk;
    void* application = entry_table.create(entry_table.context, table.publish(), &status);
    // The table is freed as soon as create returns, so an application must have copied what it
    // needs from it by then.
    table.free_table();
    record("create", status);
    // The pointer decides here, not the status, which is already in the report.
    if (application == nullptr) return report;

    constexpr double kFrameSeconds = 1.0 / 60.0;
    // One sixtieth of a second rounded up to whole nanoseconds, so frame 60 is at 1,000,000,020 ns
    // here and at 1.0 in the seconds passed to update.
    constexpr std::uint64_t kFrameNanoseconds = 16'666'667;
    const bool residency = options.residency != nullptr && entry_table.install_residency != nullptr;
    bool installed = true;
    if (residency) {
        installed = record("install_residency", entry_table.install_residency(
                                                    application, options.residency)) == kStatusOk;
        // Runs whatever the install returned, so the caller's record holds no device pointers
        // afterwards.
        release_bootstrap_devices(*options.residency);
    }
    if (installed && record("initialize", entry_table.initialize(application)) == kStatusOk) {
        // Taken after initialize, so an exit requested earlier does not end the loop. One
        // requested during frame 3 ends it after that frame.
        const int exits_before = host.exit.requests;
        for (std::uint32_t frame = 1; frame <= options.max_updates; ++frame) {
            if (residency && record("advance_residency", entry_table.advance_residency(
                                                             application, frame * kFrameNanoseconds,
                                                             frame)) != kStatusOk)
                break;
            const std::uint32_t updated = entry_table.update(application, frame * kFrameSeconds,
                                                             static_cast<float>(kFrameSeconds));
            if (record("update", updated) != kStatusOk) break;
            if (options.after_frame) options.after_frame(frame);
            if (host.exit.requests != exits_before) break;
        }
    }
    record("shutdown", entry_table.shutdown(application));
    record("destroy", entry_table.destroy(&application));
    return report;
}

}  // namespace drav_test_product
