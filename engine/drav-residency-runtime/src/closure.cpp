/*
 * Computes for each node the set of itself and everything it depends on, directly or through
 * others. Nodes are appended in index order and may name only earlier ones, which rules out
 * cycles.
 */
#include "drav_residency/closure.h"

#include <algorithm>

namespace drav_residency {

ClosureBuilder::ClosureBuilder(std::size_t limit) : limit_(std::min(limit, kMaxNodes)) {
    sets_.reserve(limit_);
}

std::expected<std::vector<std::uint32_t>, ResourceError> ClosureBuilder::append(
    std::span<const std::uint32_t> dependencies) {
    if (sets_.size() >= limit_) return std::unexpected(ResourceError::InvalidRequest);
    const std::size_t index = sets_.size();
    std::bitset<kMaxNodes> set;
    for (const std::uint32_t dependency : dependencies) {
        if (dependency >= index) return std::unexpected(ResourceError::InvalidRequest);
        // Earlier sets are complete: if 2 depends on 1 and 1 on 0, node 2 gets 0, 1, 2.
        set |= sets_[dependency];
    }
    set.set(index);
    sets_.push_back(set);
    std::vector<std::uint32_t> members;
    members.reserve(set.count());
    for (std::size_t i = 0; i <= index; ++i)
        if (set.test(i)) members.push_back(static_cast<std::uint32_t>(i));
    return members;
}

}  // namespace drav_residency
