// Growing and shrinking an open session between two broker steps. Both operations check and plan
// everything before they touch the session, so a refusal needs no rollback; nodes are moved,
// never copied, and a kept node keeps its state, demand, job, prepared value and device entry.

#include "drav_residency/broker.h"
#include "drav_residency/closure.h"

#include <limits>
#include <map>

namespace drav_residency {

namespace {

std::unexpected<ResourceError> refuse(ResourceError error) {
    return std::unexpected(error);
}

// Marks a removed node in the remap table. Kept nodes get new indices counted up from zero, so the
// largest value stays free for this.
constexpr std::uint32_t kNotKept = std::numeric_limits<std::uint32_t>::max();

// What a kept node receives from the reduced manifest.
struct Metadata {
    // Differs from the node's present description only when the identity it was built from leaves
    // while another identity sharing the node stays.
    std::shared_ptr<const ResourceSpec> spec;
    std::vector<std::uint32_t> dependencies;
    std::vector<std::uint32_t> closure;
};

}  // namespace

// Walks backwards because extend places a node after its dependencies, so dependents let go of
// their device entries first. A second call finds an empty list and does nothing.
void RetiredResources::release() noexcept {
    for (auto node = nodes_.rbegin(); node != nodes_.rend(); ++node)
        node->device.reset();
    nodes_.clear();
}

// Adds nodes for identities the session does not hold yet. Existing nodes keep their indices, so
// request and retain slots need no change. Until the final block everything is built in locals,
// which a refusal simply discards.
std::expected<void, ResourceError> Residency::extend(const ResourceManifest& manifest) {
    // Every resource the session serves stays, unchanged.
    for (const ResourceId id : manifest_->order()) {
        const ResourceSpec* next = manifest.resource(id);
        // A changed description under a known identity is refused just like a missing one.
        if (next == nullptr || !(*next == *manifest_->resource(id)))
            return refuse(ResourceError::InvalidRequest);
    }

    // The existing closures and keys, so that new nodes can join or depend on them.
    ClosureBuilder closures(kMaxNodes);
    std::map<ResourceKey, std::uint32_t> key_to_node;
    for (std::uint32_t index = 0; index < nodes_.size(); ++index) {
        // Replaying the present nodes in index order rebuilds the builder's sets. The returned
        // member lists are ignored because the nodes already carry their own.
        if (!closures.append(nodes_[index].dependencies))
            return refuse(ResourceError::InvalidRequest);
        key_to_node.emplace(nodes_[index].key, index);
    }
    if (manifest.size() > kMaxNodes) return refuse(ResourceError::InvalidRequest);

    std::map<ResourceId, std::uint32_t> id_to_node = id_to_node_;
    std::vector<Node> fresh;
    for (const ResourceId id : manifest.order()) {
        if (id_to_node.contains(id)) continue;
        const std::optional<ResourceKey> key = manifest.key(id);
        if (!key) return refuse(ResourceError::InvalidRequest);
        // Equal keys mean one node serves several identities. The map also receives the fresh
        // nodes, so two new identities with the same key end up on one node too.
        if (auto shared = key_to_node.find(*key); shared != key_to_node.end()) {
            id_to_node.emplace(id, shared->second);
            continue;
        }
        Node node;
        node.spec = manifest.shared_resource(id);
        for (const ResourceId dependency : node.spec->dependencies) {
            // Manifest order lists dependencies first, so each is already mapped here, possibly to
            // a node it shares with another identity.
            auto found = id_to_node.find(dependency);
            if (found == id_to_node.end()) return refuse(ResourceError::InvalidRequest);
            node.dependencies.push_back(found->second);
        }
        auto closure = closures.append(node.dependencies);
        if (!closure) return refuse(ResourceError::InvalidRequest);
        node.closure = std::move(*closure);
        node.key = *key;
        // The index the node will have once appended: with 4 existing nodes and 2 fresh ones
        // before it, it gets 6.
        const auto index = static_cast<std::uint32_t>(nodes_.size() + fresh.size());
        fresh.push_back(std::move(node));
        id_to_node.emplace(id, index);
        key_to_node.emplace(*key, index);
    }

    const std::size_t total = nodes_.size() + fresh.size();
    if (total > nodes_.max_size() || total > scratch_.max_size())
        return refuse(ResourceError::Budget);
    // Both reservations come before the first change to the session's contents, so the appends
    // below do not reallocate. scratch_ gets room for one entry per node, the most promote() puts
    // in it.
    nodes_.reserve(total);
    scratch_.reserve(total);

    for (Node& node : fresh)
        nodes_.push_back(std::move(node));
    id_to_node_ = std::move(id_to_node);
    manifest_ = manifest;
    return {};
}

// Shrinks the session to a subset of its identities and hands the removed nodes to the caller, who
// thereby decides when their device entries are released.
std::expected<RetiredResources, ResourceError> Residency::retire(const ResourceManifest& manifest) {
    for (const ResourceId id : manifest.order()) {
        const ResourceSpec* before = manifest_->resource(id);
        const ResourceSpec* after = manifest.resource(id);
        if (before == nullptr || after == nullptr || !(*before == *after))
            return refuse(ResourceError::InvalidRequest);
    }

    // A node can carry both marks when several identities share it; only unkept ones go.
    std::vector<std::uint8_t> kept(nodes_.size(), 0);
    std::vector<std::uint8_t> retired(nodes_.size(), 0);
    for (const auto& [id, index] : id_to_node_) {
        if (manifest.resource(id) != nullptr)
            kept[index] = 1;
        else
            retired[index] = 1;
    }
    for (std::uint32_t index = 0; index < nodes_.size(); ++index) {
        if (retired[index] == 0) continue;
        const Node& node = nodes_[index];
        // Tested before the kept mark, so a shared node that stays also refuses while it has a job
        // or upload and one of its identities is leaving.
        if (node.job_cancel || (node.device && node.device->upload))
            return refuse(ResourceError::Busy);
        if (kept[index] != 0) continue;
        if (node.total_demand > 0) return refuse(ResourceError::Busy);
        for (const RequestSlot& slot : request_slots_)
            if (slot.occupied && slot.node == index) return refuse(ResourceError::Busy);
    }

    // The plan: remap table, new identity map and each kept node's metadata.
    std::vector<std::uint32_t> remap(nodes_.size(), kNotKept);
    std::uint32_t next = 0;
    // Kept marks 1, 0, 1, 1 give new indices 0, kNotKept, 1, 2. Relative order survives, so
    // dependencies still come before their dependents.
    for (std::uint32_t index = 0; index < nodes_.size(); ++index)
        if (kept[index] != 0) remap[index] = next++;
    std::map<std::uint32_t, ResourceId> first_id;  // old index -> first kept id in manifest order
    std::map<ResourceId, std::uint32_t> id_to_node;
    for (const ResourceId id : manifest.order()) {
        const std::uint32_t old = id_to_node_.at(id);
        // emplace ignores later identities of the same node, which makes the first one in manifest
        // order win.
        first_id.emplace(old, id);
        id_to_node.emplace(id, remap[old]);
    }
    std::vector<Metadata> metadata;
    metadata.reserve(next);
    for (std::uint32_t index = 0; index < nodes_.size(); ++index) {
        if (kept[index] == 0) continue;
        const Node& node = nodes_[index];
        Metadata entry;
        if (manifest.resource(node.spec->id) != nullptr) {
            entry.spec = node.spec;
        } else {
            // The node's own identity is leaving, so it takes the description of the first kept
            // identity that shares it.
            entry.spec = manifest.shared_resource(first_id.at(index));
            if (!entry.spec) return refuse(ResourceError::InvalidRequest);
        }
        for (const ResourceId dependency : entry.spec->dependencies) {
            // Dependencies are looked up again by identity, since a substituted description may
            // name different ones. The values found are already new indices.
            auto found = id_to_node.find(dependency);
            if (found == id_to_node.end()) return refuse(ResourceError::InvalidRequest);
            entry.dependencies.push_back(found->second);
        }
        for (const std::uint32_t member : node.closure) {
            // A kept node cannot lose a member of its closure; a manifest that would cause this is
            // refused while the session is still untouched.
            if (remap[member] == kNotKept) return refuse(ResourceError::InvalidRequest);
            entry.closure.push_back(remap[member]);
        }
        metadata.push_back(std::move(entry));
    }
    for (const RequestSlot& slot : request_slots_)
        if (slot.occupied && remap[slot.node] == kNotKept) return refuse(ResourceError::Busy);
    // A retain slot in use blocks removal of its node even when demand is zero, because its handle
    // would otherwise point at nothing.
    for (const RetainSlot& slot : retain_slots_)
        if (slot.used && remap[slot.node] == kNotKept) return refuse(ResourceError::Busy);

    // Apply: nothing below can fail.
    std::vector<Node> kept_nodes;
    kept_nodes.reserve(next);
    std::vector<Node> removed;
    // Exact capacity for both lists up front keeps the moves below from allocating.
    removed.reserve(nodes_.size() - next);
    for (std::uint32_t index = 0; index < nodes_.size(); ++index) {
        if (kept[index] != 0) {
            kept_nodes.push_back(std::move(nodes_[index]));
            continue;
        }
        // Only a removed node that still holds a prepared value counts as an eviction.
        if (nodes_[index].prepared) ++counters_.evictions;
        removed.push_back(std::move(nodes_[index]));
    }
    for (std::uint32_t index = 0; index < kept_nodes.size(); ++index) {
        // metadata has one entry per kept node in the same ascending order, so equal positions
        // belong together.
        kept_nodes[index].spec = std::move(metadata[index].spec);
        kept_nodes[index].dependencies = std::move(metadata[index].dependencies);
        kept_nodes[index].closure = std::move(metadata[index].closure);
    }
    for (RequestSlot& slot : request_slots_)
        if (slot.occupied) slot.node = remap[slot.node];
    for (RetainSlot& slot : retain_slots_)
        if (slot.used) slot.node = remap[slot.node];
    nodes_ = std::move(kept_nodes);
    // Its entries are indices from before the remap and would name the wrong nodes.
    scratch_.clear();
    id_to_node_ = std::move(id_to_node);
    manifest_ = manifest;
    return RetiredResources(std::move(removed));
}

}  // namespace drav_residency
