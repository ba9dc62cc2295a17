#pragma once
// The session state and its client. The host owns the state (`SessionDriver`); the client only
// refers to it, so it never keeps a session alive and answers Unavailable once the host has
// dropped it. Operations that only read take a shared borrow, the others an exclusive one; a
// conflicting borrow answers Busy.

#include "drav_residency/borrow_cell.h"
#include "drav_residency/broker.h"
#include "drav_residency/session.h"

#include <memory>

namespace drav_residency {

struct SessionCell {
    BorrowCell borrow;
    std::unique_ptr<Residency> residency;
};

class Client;

class SessionDriver {
  public:
    // The state and the client that refers to it.
    static std::pair<SessionDriver, std::unique_ptr<Client>> create(
        std::unique_ptr<Residency> residency);

    // The broker's step under the exclusive borrow (Busy while borrowed).
    std::expected<void, ResourceError> advance(std::uint64_t now, std::uint64_t frame);
    std::expected<AdapterPin, ResourceError> pin_adapter(RetainHandle handle,
                                                         std::uint64_t adapter_bytes);
    std::expected<std::shared_ptr<DeviceAllocation>, ResourceError> resident(RetainHandle handle);

    const std::shared_ptr<SessionCell>& cell() const noexcept { return cell_; }

  private:
    explicit SessionDriver(std::shared_ptr<SessionCell> cell) : cell_(std::move(cell)) {}
    std::shared_ptr<SessionCell> cell_;
};

class Client final : public ResourceSession {
  public:
    explicit Client(std::weak_ptr<SessionCell> cell) : cell_(std::move(cell)) {}

    std::expected<std::shared_ptr<SourceMemoryBudget>, ResourceError> source_memory_budget()
        override;
    std::expected<RequestHandle, ResourceError> request(ResourceId id,
                                                        RequestOptions options) override;
    std::expected<RequestHandle, ResourceError> prefetch(ResourceId id,
                                                         std::uint8_t priority) override;
    std::expected<RequestStatus, ResourceError> poll(RequestHandle handle) override;
    std::expected<void, ResourceError> cancel(RequestHandle handle) override;
    std::expected<void, ResourceError> forget(RequestHandle handle) override;
    std::expected<RetainHandle, ResourceError> retain(RequestHandle handle) override;
    std::expected<void, ResourceError> release(RetainHandle handle) override;
    std::expected<void, ResourceError> visit_blob(RetainHandle handle,
                                                  const BlobVisitor& visitor) override;
    std::expected<ResidencyMetrics, ResourceError> metrics() override;

  private:
    std::weak_ptr<SessionCell> cell_;
};

}  // namespace drav_residency
