// The dravmark executable: the product's main function. It describes the application, hands the
// command line to the host's dravRunGameDesktopV1, and makes its result the exit status (0 to 255
// as it is, anything else 1). Until the game application exists, the test product's entry table
// stands in for it; the collision contract report is the game's own (drav_game_collision_report).

#include "drav_entry_abi/application_entry.h"
#include "drav_native/launch/process_entry.h"
#include "drav_test_product/test_product.h"

#include <cstdint>

int main(int argc, char** argv) {
    drav_test_product::TestProductDescriptor descriptor;
    descriptor.identity = "drav-game";
    descriptor.display_name = "Dravmark";
    descriptor.kind = drav_entry_abi::kApplicationKindPresentation;
    descriptor.capability_flags = 0x7ffff1;
    static drav_entry_abi::EntryConstructor constructor;
    const auto raw = descriptor.raw();
    const auto table = drav_test_product::test_product_entry_table(&constructor, descriptor);
    const std::int32_t result = dravRunGameDesktopV1(&raw, &table, argc, argv);
    return static_cast<std::uint32_t>(result) < 256 ? static_cast<int>(result) : 1;
}
