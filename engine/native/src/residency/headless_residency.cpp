/*
 * Supplies a model promotion device whose promotions do no device work: a step succeeds at once
 * and reports no bytes used. What it does keep is lifetime. The device counts its creator and each
 * live promotion, and tells its owner when the last of them is gone. A promotion remembers its
 * device, and the calls that take one check it against the device passed in.
 */
#include "headless_residency.h"

#include "../residency/model_preparation_table.h"

#include <new>

namespace drav_native {

namespace {

using drav_entry_abi::RawModelPromotionTableV1;

struct HeadlessDevice {
    ModelPromotionDeviceContext context;
    std::uint64_t references;  // the creator's and one per live promotion
};

struct HeadlessPromotion {
    HeadlessDevice* device;
};

// The owner is told before the delete because the callback and its argument are stored in the
// device. Creation gives 1 reference, two promotions make 3, release_device leaves 2, and
// destroying both promotions reaches 0.
void drop(HeadlessDevice* device) {
    if (--device->references != 0) return;
    device->context.release_owner(device->context.owner);
    delete device;
}

std::uint32_t begin_promotion(void* device, const void* preparation, std::uint64_t, std::uint64_t,
                              std::uint64_t, void** out) {
    if (device == nullptr || preparation == nullptr || out == nullptr) return 3;
    auto* owner = static_cast<HeadlessDevice*>(device);
    auto* promotion = new (std::nothrow) HeadlessPromotion{owner};
    if (promotion == nullptr) return 2;
    // Counted only once the allocation has worked, so a failed begin leaves the device's count as
    // it was.
    ++owner->references;
    *out = promotion;
    return 0;
}

std::uint32_t step_promotion(void* device, void* promotion, std::uint64_t,
                             std::uint64_t* bytes_used) {
    if (bytes_used == nullptr || promotion == nullptr ||
        static_cast<HeadlessPromotion*>(promotion)->device != device)
        return 3;
    *bytes_used = 0;
    return 0;
}

// Cancelling frees nothing; the promotion keeps its reference on the device until
// destroy_promotion.
std::uint32_t cancel_promotion(void* device, void* promotion) {
    if (promotion == nullptr || static_cast<HeadlessPromotion*>(promotion)->device != device)
        return 3;
    return 0;
}

void destroy_promotion(void* device, void* promotion) {
    auto* held = static_cast<HeadlessPromotion*>(promotion);
    if (held == nullptr || held->device != device) return;
    // The device is read out before the promotion is deleted, and dropped last because that may
    // free the device too.
    HeadlessDevice* owner = held->device;
    delete held;
    drop(owner);
}

void release_device(void* device) {
    if (device != nullptr) drop(static_cast<HeadlessDevice*>(device));
}

// Nothing lives on a device: a resident model gives its whole reservation back.
std::uint64_t resident_bytes(void*, const void*) {
    return 0;
}

constexpr RawModelPromotionTableV1 kHeadlessPromotionTable{{1, sizeof(RawModelPromotionTableV1)},
                                                           &begin_promotion,
                                                           &step_promotion,
                                                           &cancel_promotion,
                                                           &destroy_promotion,
                                                           &release_device,
                                                           &resident_bytes};

}  // namespace

const RawModelPromotionTableV1* headless_model_promotion_table() {
    return &kHeadlessPromotionTable;
}

void* HeadlessResidencySubsystems::createModelPromotionDevice(
    const ModelPromotionDeviceContext& context) {
    if (context.application == nullptr || context.owner == nullptr ||
        context.retain_owner == nullptr || context.release_owner == nullptr ||
        context.retire_work == nullptr || context.bind_material == nullptr ||
        context.release_material == nullptr)
        return nullptr;
    auto* device = new (std::nothrow) HeadlessDevice{context, 1};
    if (device == nullptr) return nullptr;
    // Pairs with the single release_owner in drop: one retain for the device, however many
    // promotions it has, and none when the allocation fails.
    context.retain_owner(context.owner);
    return device;
}

const drav_entry_abi::RawModelPreparationTableV1*
HeadlessResidencySubsystems::model_preparation_table() {
    return dravModelPreparationApiV1();
}

}  // namespace drav_native
