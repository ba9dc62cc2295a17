#pragma once
// Adapter pins: the host's render and audio adapters hold a resident resource and its whole
// closure through a pin, so that nothing they use can be evicted. A pin takes one count of the
// pin budget (its limit is the retain slots) and reserves the adapter's bytes in memory.

#include "drav_residency/budget.h"
#include "drav_residency/prepared.h"
#include "drav_residency/promotion.h"

#include <memory>
#include <vector>

namespace drav_residency {

struct DependencyPin {
    std::shared_ptr<const Prepared> prepared;
    std::shared_ptr<DeviceAllocation> allocation;  // absent for a dependency without one
};

struct PinBundle {
    std::vector<DependencyPin> dependencies;
    std::shared_ptr<DeviceAllocation> allocation;
    std::shared_ptr<const Prepared> prepared;
    Reservation pin_count;  // one count of the pin budget
};

struct AdapterPin {
    std::shared_ptr<PinBundle> bundle;
    Reservation memory;  // the adapter's bytes
};

}  // namespace drav_residency
