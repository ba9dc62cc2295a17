#pragma once
// Prepared values as the runtime sees them: a type-erased value whose destruction releases
// whatever the host prepared, wrapped in `Prepared` with the memory reservation that holds
// exactly its size and its recomputed content key. The last holder frees it, on any thread.

#include "drav_residency/budget.h"
#include "drav_residency/resource.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace drav_residency {

enum class PreparedKind : std::uint8_t { Blob, Model, Audio, Group };

class PreparedValue {
  public:
    virtual ~PreparedValue() = default;
    virtual PreparedKind kind() const noexcept = 0;
    // The bytes charged to the memory budget.
    virtual std::uint64_t size() const noexcept = 0;
    // A blob's bytes; empty for every other kind.
    virtual std::span<const std::uint8_t> blob() const noexcept { return {}; }
};

class BlobValue final : public PreparedValue {
  public:
    explicit BlobValue(std::vector<std::uint8_t> bytes) noexcept : bytes_(std::move(bytes)) {}
    PreparedKind kind() const noexcept override { return PreparedKind::Blob; }
    std::uint64_t size() const noexcept override { return bytes_.size(); }
    std::span<const std::uint8_t> blob() const noexcept override { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// The value of a dependency group: nothing, of size 0.
class GroupValue final : public PreparedValue {
  public:
    PreparedKind kind() const noexcept override { return PreparedKind::Group; }
    std::uint64_t size() const noexcept override { return 0; }
};

struct Prepared {
    // Declared before the value so that the value is destroyed first and its bytes come back
    // to the budget only once they are really free.
    Reservation reservation;
    std::unique_ptr<PreparedValue> value;
    std::uint64_t size = 0;
    ResourceKey key;
};

// A dependency of a job: its prepared value and its identity.
struct Dependency {
    std::shared_ptr<const Prepared> prepared;
    ResourceId id;
};

}  // namespace drav_residency
