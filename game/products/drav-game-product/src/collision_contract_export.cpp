/*
 * Fills a fixed-layout record with the shipping collision contract's results and hands it across a
 * C-callable boundary as a status code plus bytes. Both entry points pass write_report a lambda
 * that produces the report; it checks the pointer, runs the lambda, converts the result and copies
 * it out. The caller's buffer is written only on success, so after any other status its earlier
 * content still stands.
 */
#include "drav_game_product/collision_contract_export.h"

#include <cstring>
#include <expected>

#include "drav_entry_abi/collision_contract_v1.h"
#include "drav_runtime/shipping_collision_contract.h"

namespace drav_game_product {

namespace {

namespace abi = drav_entry_abi;
namespace contract = drav_runtime::shipping_collision_contract;

abi::CollisionContractRecordV1 record_of(const contract::CollisionContractReport& report) {
    abi::CollisionContractRecordV1 record{};
    record.version = abi::kCollisionContractRecordVersion;
    record.size = sizeof record;
    // sizeof counts bytes and tuple_size counts elements, so this ties the copy below to two
    // arrays of equal length with one-byte elements.
    static_assert(sizeof record.product_identity ==
                  std::tuple_size_v<decltype(report.product_identity)>);
    std::memcpy(record.product_identity, report.product_identity.data(),
                sizeof record.product_identity);
    record.shape_count = report.shape_count;
    record.shield_radius_millimeters = report.shield_radius_millimeters;
    // A report exists only when all four probes passed.
    record.old_aabb_corner_clear = 1;
    record.admitted_hull_hit = 1;
    record.shield_outside_clear = 1;
    record.shield_inside_hit = 1;
    return record;
}

template <class Produce>
std::int32_t write_report(void* record, Produce produce) noexcept {
    if (record == nullptr) return abi::kCollisionContractNullRecord;
    // Nothing may unwind across the binary interface.
    try {
        const auto report = produce();
        if (!report) return abi::kCollisionContractFailed;
        const abi::CollisionContractRecordV1 filled = record_of(*report);
        // Copying bytes from a local puts no alignment demand on the caller's pointer. No size is
        // passed in, so the buffer must hold at least sizeof(CollisionContractRecordV1) bytes.
        std::memcpy(record, &filled, sizeof filled);
        return abi::kCollisionContractWritten;
    } catch (...) {
        return abi::kCollisionContractPanicked;
    }
}

}  // namespace

std::int32_t collision_contract_report_into(void* record,
                                            std::string_view manifest_bytes) noexcept {
    return write_report(record, [manifest_bytes] {
        return contract::shipping_collision_contract_report(manifest_bytes);
    });
}

}  // namespace drav_game_product

extern "C" std::int32_t dravCollisionContractReportV1(void* record) {
    return drav_game_product::write_report(record, [] {
        return drav_runtime::shipping_collision_contract::shipping_collision_contract_report();
    });
}
