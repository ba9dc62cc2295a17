/*
 * Accepts a raw render or audio table of function pointers and uses it to create native resources
 * from an adapter pin. from_raw validates the table and stores the byte size it reports; create
 * then requires a reservation of at least that size and a resident of the matching kind. The pin
 * moves into a reference-counted holder, which the table sees as an opaque context with retain and
 * release callbacks. The pin therefore lives until the last reference goes.
 */
#include "drav_entry_abi/residency/resident_factories.h"

#include "drav_entry_abi/residency/host_promotion.h"

#include <limits>

namespace drav_entry_abi::residency {

using drav_residency::ResourceError;

namespace {

// The adapter pin behind the host's context pointer, counted on the main thread only.
struct PinHolder {
    drav_residency::AdapterPin pin;
    std::uint64_t count = 1;
};

// Null stands for a missing bundle or allocation, and also for an absent resident or one of
// another type, since dynamic_cast yields null for both. Both create methods answer it with
// InvalidRequest.
const NativeResident* resident_of(const drav_residency::AdapterPin& pin) {
    if (!pin.bundle || !pin.bundle->allocation) return nullptr;
    return dynamic_cast<const NativeResident*>(pin.bundle->allocation->resident.get());
}

}  // namespace

void retain_graph(void* context) {
    ++static_cast<PinHolder*>(context)->count;
}

void release_graph(void* context) {
    auto* holder = static_cast<PinHolder*>(context);
    if (--holder->count == 0) delete holder;
}

std::optional<NativeRenderResourcesFactory> NativeRenderResourcesFactory::from_raw(
    const RawResidentRenderTableV1* table) {
    // The null test comes first because the later ones read through the table. The size must match
    // exactly, so a larger table is refused as well as a smaller one.
    if (table == nullptr || table->header.version != 1 ||
        table->header.size != sizeof(RawResidentRenderTableV1) ||
        table->allocation_bytes == nullptr || table->create == nullptr ||
        table->release == nullptr || table->pin == nullptr)
        return std::nullopt;
    const std::uint64_t bytes = table->allocation_bytes(table);
    if (bytes == 0) return std::nullopt;
    return NativeRenderResourcesFactory(*table, bytes);
}

std::expected<NativeResidentResources, ResourceError> NativeRenderResourcesFactory::create(
    drav_residency::AdapterPin pin) const {
    const std::uint64_t reserved = pin.memory.amount();
    if (reserved < allocation_bytes_) return std::unexpected(ResourceError::Budget);
    const NativeResident* resident = resident_of(pin);
    if (resident == nullptr || resident->audio())
        return std::unexpected(ResourceError::InvalidRequest);
    auto* holder = new PinHolder{std::move(pin), 1};
    void* handle = nullptr;
    const std::uint32_t status =
        table_.create(&table_, resident->device(), resident->handle(), reserved, holder,
                      &retain_graph, &release_graph, &handle);
    // If the table retained the context once, the count falls from 2 to 1 and the pin lives on; if
    // it did not, the pin is destroyed here.
    release_graph(holder);  // the factory's own reference
    if (status == 0 && handle != nullptr) return NativeResidentResources(handle, table_.release);
    if (status == 2) return std::unexpected(ResourceError::Budget);
    return std::unexpected(ResourceError::InvalidData);
}

std::optional<NativeAudioResourcesFactory> NativeAudioResourcesFactory::from_raw(
    const RawResidentAudioTableV1* table) {
    if (table == nullptr || table->header.version != 1 ||
        table->header.size != sizeof(RawResidentAudioTableV1) ||
        table->allocation_bytes == nullptr || table->create == nullptr || table->release == nullptr)
        return std::nullopt;
    const std::uint64_t bytes = table->allocation_bytes(table);
    // Without the upper bound, adding the pin record could wrap to a small total that almost any
    // reservation would satisfy.
    if (bytes == 0 || bytes > std::numeric_limits<std::uint64_t>::max() - kAudioPinRecordBytes)
        return std::nullopt;
    return NativeAudioResourcesFactory(*table, bytes + kAudioPinRecordBytes);
}

std::expected<NativeResidentResources, ResourceError> NativeAudioResourcesFactory::create(
    drav_residency::AdapterPin pin) const {
    const std::uint64_t reserved = pin.memory.amount();
    if (reserved < allocation_bytes_) return std::unexpected(ResourceError::Budget);
    const NativeResident* resident = resident_of(pin);
    if (resident == nullptr || !resident->audio())
        return std::unexpected(ResourceError::InvalidRequest);
    RawAudioPromotionViewV1 view{};
    const std::uint32_t viewed = resident->view(view);
    if (viewed == 2) return std::unexpected(ResourceError::Budget);
    if (viewed == 4) return std::unexpected(ResourceError::Unavailable);
    if (viewed == 5) return std::unexpected(ResourceError::InvalidRequest);
    if (viewed != 0) return std::unexpected(ResourceError::InvalidData);
    // The view and the resident must agree on buffering, and buffering 1 allows exactly one
    // buffer. A view with buffering 1 and two buffers is therefore InvalidData, although two is
    // within 1 to 16384.
    const bool sane = view.buffers != nullptr &&
                      reinterpret_cast<std::uintptr_t>(view.buffers) % 4 == 0 &&
                      view.buffer_count >= 1 && view.buffer_count <= 16'384 &&
                      view.buffering == resident->buffering() &&
                      (resident->buffering() != 1 || view.buffer_count == 1);
    if (!sane) return std::unexpected(ResourceError::InvalidData);
    auto* holder = new PinHolder{std::move(pin), 1};
    void* handle = nullptr;
    const std::uint32_t status =
        table_.create(&table_, resident->device(), resident->handle(), reserved, holder,
                      &retain_graph, &release_graph, &handle);
    // A handle may come back beside a failure status. It is released while the holder still has
    // this call's reference, so the pinned graph is alive during the release.
    if (status != 0 && handle != nullptr) table_.release(handle);
    release_graph(holder);
    if (status == 0 && handle != nullptr) return NativeResidentResources(handle, table_.release);
    if (status == 2) return std::unexpected(ResourceError::Budget);
    return std::unexpected(ResourceError::InvalidData);
}

}  // namespace drav_entry_abi::residency
