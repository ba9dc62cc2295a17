/*
 * Runs one application through its entry table: start validates, creates, optionally installs
 * residency and initializes; advance and update drive the application; stop shuts it down and
 * destroys it. The ApplicationSession carries the state, entry table, application pointer and last
 * status from call to call, without a lock here. Once a product call from create onward fails, the
 * session is failed or closed and can no longer be advanced or updated, but stop still accepts it.
 */
#include "drav_native/runtime/application_session.h"

#include <cmath>
#include <cstddef>

using drav_entry_abi::HostServicesTableV1;
using drav_entry_abi::RawApplicationDescriptorV1;
using drav_entry_abi::RawApplicationEntryTableV1;
using drav_entry_abi::RawResidencyBootstrapV1;
using drav_native::ApplicationSession;

namespace {

// Entry tables of 72 bytes end before the residency entries; nothing past the declared size is
// read.
constexpr std::uint32_t kResidencyEntriesEnd =
    offsetof(RawApplicationEntryTableV1, advance_residency) + sizeof(void*);

// Has to be asked before install_residency or advance_residency is read. A table of 72 bytes gives
// false, because the end of advance_residency lies beyond it.
bool has_residency_entries(const RawApplicationEntryTableV1& table) {
    return table.header.size >= kResidencyEntriesEnd;
}

std::int32_t as_status(std::uint32_t product_status) {
    return static_cast<std::int32_t>(product_status);
}

// After a failed start: the product frees what it allocated. A destroy that leaves the
// application set keeps the session failed with its entry table.
std::int32_t clean_up_failed_start(ApplicationSession& session, std::int32_t cause) {
    // Both results are dropped so that the caller gets the cause of the failed start. Whether
    // destroy worked is judged by the application pointer, which it is expected to clear.
    const RawApplicationEntryTableV1& table = *session.entry_table;
    (void)table.shutdown(session.application);
    (void)table.destroy(&session.application);
    if (session.application != nullptr) {
        session.state = drav_native::kSessionFailed;
    } else {
        session.entry_table = nullptr;
        session.state = drav_native::kSessionClosed;
    }
    session.last_status = cause;
    return cause;
}

// A null session gives false, so advance and update answer it with kSessionWrongState, while start
// and stop answer it with kStatusInvalidArgument.
bool running(const ApplicationSession* session) {
    return session != nullptr && session->state == drav_native::kSessionRunning &&
           session->entry_table != nullptr && session->application != nullptr;
}

}  // namespace

extern "C" std::int32_t dravApplicationSessionStartWithResidency(
    ApplicationSession* session, const RawApplicationDescriptorV1* descriptor,
    const RawApplicationEntryTableV1* entry_table, const HostServicesTableV1* host_services,
    std::uint64_t allowed_mask, const RawResidencyBootstrapV1* bootstrap) {
    if (session == nullptr || host_services == nullptr)
        return drav_entry_abi::kStatusInvalidArgument;
    // Failed and closed sessions are refused too: a session does not return to idle by itself.
    // last_status keeps its old value on this path.
    if (session->state != drav_native::kSessionIdle || session->application != nullptr ||
        session->entry_table != nullptr)
        return drav_native::kSessionWrongState;

    // Runs before descriptor or entry_table is read. A failure leaves the session idle, so a
    // corrected start can follow on the same session.
    const std::int32_t validation =
        as_status(dravApplicationEntryValidateV1(descriptor, entry_table, allowed_mask));
    if (validation != 0) {
        session->last_status = validation;
        return validation;
    }
    // The order of the tests matters: the size check must come before the read of
    // install_residency, which a short table does not contain.
    if (bootstrap != nullptr &&
        (descriptor->kind != drav_entry_abi::kApplicationKindPresentation ||
         !has_residency_entries(*entry_table) || entry_table->install_residency == nullptr)) {
        session->last_status = drav_entry_abi::kStatusInvalidArgument;
        return drav_entry_abi::kStatusInvalidArgument;
    }

    session->entry_table = entry_table;
    std::uint32_t created_status = drav_entry_abi::kStatusOk;
    session->application =
        entry_table->create(entry_table->context, host_services, &created_status);
    // A null application with status 0 becomes kSessionWrongState, so the caller cannot take it
    // for a success. There is no application to shut down, so the session closes directly.
    if (session->application == nullptr) {
        const std::int32_t result =
            created_status == 0 ? drav_native::kSessionWrongState : as_status(created_status);
        session->entry_table = nullptr;
        session->state = drav_native::kSessionClosed;
        session->last_status = result;
        return result;
    }
    // create may return an application together with a failing status; that application exists and
    // has to go through shutdown and destroy.
    if (created_status != 0) return clean_up_failed_start(*session, as_status(created_status));

    // Residency is installed before initialize, so the application already has it while it
    // initializes.
    if (bootstrap != nullptr) {
        const std::int32_t installed =
            as_status(entry_table->install_residency(session->application, bootstrap));
        if (installed != 0) return clean_up_failed_start(*session, installed);
    }
    const std::int32_t initialized = as_status(entry_table->initialize(session->application));
    if (initialized != 0) return clean_up_failed_start(*session, initialized);

    session->state = drav_native::kSessionRunning;
    session->last_status = 0;
    return 0;
}

extern "C" std::int32_t dravApplicationSessionStart(ApplicationSession* session,
                                                    const RawApplicationDescriptorV1* descriptor,
                                                    const RawApplicationEntryTableV1* entry_table,
                                                    const HostServicesTableV1* host_services,
                                                    std::uint64_t allowed_mask) {
    return dravApplicationSessionStartWithResidency(session, descriptor, entry_table, host_services,
                                                    allowed_mask, nullptr);
}

extern "C" std::int32_t dravApplicationSessionAdvanceResidency(ApplicationSession* session,
                                                               std::uint64_t now_nanoseconds,
                                                               std::uint64_t frame) {
    if (!running(session)) return drav_native::kSessionWrongState;
    const RawApplicationEntryTableV1& table = *session->entry_table;
    // An application without this entry counts as a success, and last_status is left as it was.
    if (!has_residency_entries(table) || table.advance_residency == nullptr) return 0;
    const std::int32_t status =
        as_status(table.advance_residency(session->application, now_nanoseconds, frame));
    session->last_status = status;
    if (status != 0) session->state = drav_native::kSessionFailed;
    return status;
}

extern "C" std::int32_t dravApplicationSessionUpdate(ApplicationSession* session,
                                                     double time_seconds, float delta_seconds) {
    if (!running(session)) return drav_native::kSessionWrongState;
    // Refused before the product is called, so a bad time value does not fail the session. The
    // finite test is needed for NaN, which would slip past delta_seconds < 0.0F because
    // comparisons with NaN are false. A zero delta and a negative time_seconds pass.
    if (!std::isfinite(time_seconds) || !std::isfinite(delta_seconds) || delta_seconds < 0.0F)
        return drav_entry_abi::kStatusInvalidArgument;
    const std::int32_t status =
        as_status(session->entry_table->update(session->application, time_seconds, delta_seconds));
    session->last_status = status;
    if (status != 0) session->state = drav_native::kSessionFailed;
    return status;
}

extern "C" std::int32_t dravApplicationSessionStop(ApplicationSession* session) {
    if (session == nullptr) return drav_entry_abi::kStatusInvalidArgument;
    // Closes an idle or already closed session as well, so stop may be repeated; an earlier
    // failure code in last_status is replaced by 0.
    if (session->application == nullptr) {
        session->entry_table = nullptr;
        session->state = drav_native::kSessionClosed;
        session->last_status = 0;
        return 0;
    }
    if (session->entry_table == nullptr) return drav_native::kSessionWrongState;
    const RawApplicationEntryTableV1& table = *session->entry_table;
    // destroy runs even when shutdown failed, so a failing shutdown does not keep the application
    // alive.
    const std::int32_t shut_down = as_status(table.shutdown(session->application));
    const std::int32_t destroyed = as_status(table.destroy(&session->application));
    // The application survived its destroy. The entry table stays set, so a later stop can try
    // again.
    if (session->application != nullptr) {
        session->state = drav_native::kSessionFailed;
        session->last_status = drav_native::kSessionWrongState;
        return drav_native::kSessionWrongState;
    }
    // The first failure wins: shutdown 5 with destroy 7 returns 5, and shutdown 0 with destroy 7
    // returns 7.
    const std::int32_t result = shut_down != 0 ? shut_down : destroyed;
    session->entry_table = nullptr;
    session->state = drav_native::kSessionClosed;
    session->last_status = result;
    return result;
}
