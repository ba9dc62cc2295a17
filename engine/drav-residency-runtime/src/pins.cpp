/*
 * Turns a retain handle into shared ownership of resident device memory. pin_adapter gathers the
 * node's allocation and prepared value with those of its whole closure, and charges a pin count
 * and the adapter's bytes to their budgets. resident returns just the node's allocation. Both
 * refuse a stale handle or a node without an allocation.
 */
#include "drav_residency/broker.h"

namespace drav_residency {

std::expected<AdapterPin, ResourceError> Residency::pin_adapter(RetainHandle handle,
                                                                std::uint64_t adapter_bytes) {
    if (adapter_bytes == 0) return std::unexpected(ResourceError::InvalidRequest);
    const RetainSlot* slot = retain_slot(handle);
    if (slot == nullptr) return std::unexpected(ResourceError::StaleHandle);
    const Node& node = nodes_[slot->node];
    if (!node.device || !node.device->allocation || !node.prepared)
        return std::unexpected(ResourceError::NotResident);
    auto count = pins_->reserve(1);
    if (!count) return std::unexpected(ResourceError::Budget);
    auto bundle = std::make_shared<PinBundle>();
    // The closure contains the node itself, which the loop skips, hence one less.
    bundle->dependencies.reserve(node.closure.size() - 1);
    // Runs backwards so dependents come before what they depend on: closure 0, 1, 4 of node 4
    // gives 1, 0.
    for (auto member = node.closure.rbegin(); member != node.closure.rend(); ++member) {
        if (*member == slot->node) continue;
        const Node& dependency = nodes_[*member];
        if (dependency.state != ResidencyState::Resident || !dependency.prepared)
            return std::unexpected(ResourceError::NotResident);
        // A resident dependency may have no device entry; its allocation is then null.
        bundle->dependencies.push_back(DependencyPin{
            dependency.prepared, dependency.device ? dependency.device->allocation : nullptr});
    }
    bundle->allocation = node.device->allocation;
    bundle->prepared = node.prepared;
    bundle->pin_count = std::move(*count);
    auto memory = memory_->reserve(adapter_bytes);
    if (!memory) return std::unexpected(ResourceError::Budget);
    return AdapterPin{std::move(bundle), std::move(*memory)};
}

std::expected<std::shared_ptr<DeviceAllocation>, ResourceError> Residency::resident(
    RetainHandle handle) const {
    const RetainSlot* slot = retain_slot(handle);
    if (slot == nullptr) return std::unexpected(ResourceError::StaleHandle);
    const Node& node = nodes_[slot->node];
    if (!node.device || !node.device->allocation)
        return std::unexpected(ResourceError::NotResident);
    return node.device->allocation;
}

}  // namespace drav_residency
