#pragma once
// The game's collision contract export: dravCollisionContractReportV1 (declared with its record
// in drav_entry_abi/collision_contract_v1.h) over the runtime's report of the compiled ship.

#include <cstdint>
#include <string_view>

namespace drav_game_product {

// The export over the given manifest bytes: 0 with all 56 bytes of the record written, 1 for a
// null record, 4 when the report failed, 5 when an unexpected failure (an allocation) was caught.
// Only 0 touches the record.
std::int32_t collision_contract_report_into(void* record, std::string_view manifest_bytes) noexcept;

}  // namespace drav_game_product
