#pragma once
// Dependency closures of the broker's nodes: nodes are appended in dependency order, each with a
// 1024-bit set of itself and everything it depends on, directly or not.

#include "drav_residency/resource.h"

#include <bitset>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace drav_residency {

inline constexpr std::size_t kMaxNodes = 1024;

class ClosureBuilder {
  public:
    // `limit` nodes at most (capped at 1024).
    explicit ClosureBuilder(std::size_t limit);

    // The new node's closure in ascending index order; InvalidRequest when the builder is full
    // or a dependency is not an earlier node.
    std::expected<std::vector<std::uint32_t>, ResourceError> append(
        std::span<const std::uint32_t> dependencies);

    std::size_t size() const noexcept { return sets_.size(); }

  private:
    std::vector<std::bitset<kMaxNodes>> sets_;
    std::size_t limit_;
};

}  // namespace drav_residency
