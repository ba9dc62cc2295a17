#pragma once
// A scripted residency session and log sink: tests set each request's status and inject
// failures, and read back every session call and log record.

#include "drav_host_api/log.h"
#include "drav_residency/manifest.h"
#include "drav_residency/session.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace drav_game_product::model_residency::testing {

class FakeSession final : public drav_residency::ResourceSession {
  public:
    static constexpr std::uint64_t kScope = 1;

    std::vector<std::string> calls;  // "request 3", "cancel slot=0", ...
    // Receives the calls too; outlives the session (a record drops its session).
    std::vector<std::string>* mirror = nullptr;
    std::map<std::uint32_t, drav_residency::RequestStatus> statuses;  // by request slot
    std::map<std::uint32_t, std::uint32_t> resource_of;               // request slot -> id
    std::optional<drav_residency::ResourceError> refuse_request;
    std::optional<drav_residency::ResourceError> fail_poll;
    std::optional<drav_residency::ResourceError> fail_forget;
    std::optional<drav_residency::ResourceError> fail_release;
    drav_residency::ResidencyMetrics current_metrics;
    // The session's source-memory budget; none answers Unavailable.
    std::shared_ptr<drav_residency::SourceMemoryBudget> budget;

    // Sets the status of the newest request of the resource.
    void set(std::uint32_t resource, drav_residency::ResidencyState state,
             std::optional<drav_residency::ResourceError> error = std::nullopt);
    std::size_t count(const std::string& prefix) const;

    std::expected<std::shared_ptr<drav_residency::SourceMemoryBudget>,
                  drav_residency::ResourceError>
    source_memory_budget() override;
    std::expected<drav_residency::RequestHandle, drav_residency::ResourceError> request(
        drav_residency::ResourceId id, drav_residency::RequestOptions options) override;
    std::expected<drav_residency::RequestHandle, drav_residency::ResourceError> prefetch(
        drav_residency::ResourceId id, std::uint8_t priority) override;
    std::expected<drav_residency::RequestStatus, drav_residency::ResourceError> poll(
        drav_residency::RequestHandle handle) override;
    std::expected<void, drav_residency::ResourceError> cancel(
        drav_residency::RequestHandle handle) override;
    std::expected<void, drav_residency::ResourceError> forget(
        drav_residency::RequestHandle handle) override;
    std::expected<drav_residency::RetainHandle, drav_residency::ResourceError> retain(
        drav_residency::RequestHandle handle) override;
    std::expected<void, drav_residency::ResourceError> release(
        drav_residency::RetainHandle handle) override;
    std::expected<void, drav_residency::ResourceError> visit_blob(
        drav_residency::RetainHandle handle, const drav_residency::BlobVisitor& visitor) override;
    std::expected<drav_residency::ResidencyMetrics, drav_residency::ResourceError> metrics()
        override;

  private:
    void note(std::string call);
    std::uint32_t next_request_ = 0;
    std::uint32_t next_lease_ = 0;
};

struct LogLine {
    std::string category;
    std::string message;
    std::uint32_t level = 0;
};

class FakeLog final : public drav_host_api::LogSink {
  public:
    std::vector<LogLine> lines;
    bool fail = false;

    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord& record) noexcept override;
};

// A manifest of GLB models with ids 1 to n.
drav_residency::ResourceManifest manifest_of(const std::vector<std::string>& paths);

}  // namespace drav_game_product::model_residency::testing
