/*
 * Stands in for a residency session by writing calls down as text and answering from state that
 * the tests set. A request takes the next slot and starts as Queued, set() moves it to another
 * state, poll() reads that state back, and forget() erases it, after which a poll answers
 * StaleHandle. Calls that are recorded are noted before an injected error is looked at, so refused
 * calls count too. Injected errors stay in force until the test clears them.
 */
#include "fake_session.h"

namespace drav_game_product::model_residency::testing {

using drav_residency::RequestHandle;
using drav_residency::ResourceError;
using drav_residency::RetainHandle;

void FakeSession::note(std::string call) {
    // The mirror gets its copy first, because the next line moves the string away.
    if (mirror != nullptr) mirror->push_back(call);
    calls.push_back(std::move(call));
}

void FakeSession::set(std::uint32_t resource, drav_residency::ResidencyState state,
                      std::optional<ResourceError> error) {
    // Slots only grow, so walking the map backwards meets the newest request first. If resource 3
    // was requested in slots 0 and 2, slot 2 changes and slot 0 keeps its status. A resource never
    // requested changes nothing.
    for (auto at = resource_of.rbegin(); at != resource_of.rend(); ++at) {
        if (at->second == resource) {
            statuses[at->first] = {state, error, false};
            return;
        }
    }
}

std::size_t FakeSession::count(const std::string& prefix) const {
    std::size_t n = 0;
    // Counts calls that start with the prefix. "request 3" also matches "request 30", so end the
    // prefix with a space to count one id.
    for (const std::string& call : calls)
        n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

std::expected<std::shared_ptr<drav_residency::SourceMemoryBudget>, ResourceError>
FakeSession::source_memory_budget() {
    if (budget) return budget;
    return std::unexpected(ResourceError::Unavailable);
}

std::expected<RequestHandle, ResourceError> FakeSession::request(
    drav_residency::ResourceId id, drav_residency::RequestOptions options) {
    // Gives text such as "request 3 priority=2 deadline retry", with the last two words present
    // only when those options are set.
    note("request " + std::to_string(id.get()) + " priority=" + std::to_string(options.priority) +
         (options.deadline ? " deadline" : "") + (options.retry_failed ? " retry" : ""));
    // A refused request uses up no slot, so the next accepted one continues the numbering without
    // a gap.
    if (refuse_request) return std::unexpected(*refuse_request);
    const std::uint32_t slot = next_request_++;
    statuses[slot] = {drav_residency::ResidencyState::Queued, std::nullopt, false};
    resource_of[slot] = id.get();
    return RequestHandle{kScope, 1, slot};
}

std::expected<RequestHandle, ResourceError> FakeSession::prefetch(drav_residency::ResourceId id,
                                                                  std::uint8_t priority) {
    // Recorded as a plain "request" without deadline or retry, so counting requests includes
    // prefetches.
    return request(id, {std::nullopt, false, priority});
}

std::expected<drav_residency::RequestStatus, ResourceError> FakeSession::poll(
    RequestHandle handle) {
    note("poll slot=" + std::to_string(handle.slot));
    if (fail_poll) return std::unexpected(*fail_poll);
    const auto at = statuses.find(handle.slot);
    if (at == statuses.end()) return std::unexpected(ResourceError::StaleHandle);
    return at->second;
}

std::expected<void, ResourceError> FakeSession::cancel(RequestHandle handle) {
    // The status is left as it was; a test that wants a cancelled state must set it.
    note("cancel slot=" + std::to_string(handle.slot));
    return {};
}

std::expected<void, ResourceError> FakeSession::forget(RequestHandle handle) {
    note("forget slot=" + std::to_string(handle.slot));
    // A failed forget keeps the status, so the slot can still be polled.
    if (fail_forget) return std::unexpected(*fail_forget);
    statuses.erase(handle.slot);
    return {};
}

std::expected<RetainHandle, ResourceError> FakeSession::retain(RequestHandle handle) {
    note("retain slot=" + std::to_string(handle.slot));
    // Leases are numbered apart from requests: the first retain gives lease 0 whatever slot it
    // came from. The request's state is not checked.
    return RetainHandle{kScope, 1, next_lease_++};
}

std::expected<void, ResourceError> FakeSession::release(RetainHandle handle) {
    note("release lease=" + std::to_string(handle.slot));
    if (fail_release) return std::unexpected(*fail_release);
    return {};
}

std::expected<void, ResourceError> FakeSession::visit_blob(RetainHandle,
                                                           const drav_residency::BlobVisitor&) {
    // Answers the same for any lease and leaves no entry in calls.
    return std::unexpected(ResourceError::NotResident);
}

std::expected<drav_residency::ResidencyMetrics, ResourceError> FakeSession::metrics() {
    note("metrics");
    return current_metrics;
}

std::expected<void, drav_host_api::HostLogError> FakeLog::write_log(
    const drav_host_api::HostLogRecord& record) noexcept {
    // A failing log drops the record, so lines holds just what was accepted.
    if (fail) return std::unexpected(drav_host_api::HostLogError::unavailable());
    lines.push_back({std::string(record.category.as_str()), std::string(record.message.as_str()),
                     record.level});
    return {};
}

drav_residency::ResourceManifest manifest_of(const std::vector<std::string>& paths) {
    std::vector<drav_residency::ResourceSpec> specs;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Ids are the position plus one, so the paths {"a", "b"} become resources 1 and 2.
        specs.push_back(drav_residency::ResourceSpec{
            drav_residency::ResourceId::try_new(static_cast<std::uint32_t>(i + 1)).value(),
            drav_residency::ResourceSource::try_new(18, paths[i]),
            {},
            drav_residency::kStorageModel,
            drav_residency::kFormatDefault,
            100,
            1000,
            1000,
            {}});
    }
    return drav_residency::ResourceManifest::try_new(std::move(specs)).value();
}

}  // namespace drav_game_product::model_residency::testing
