// Decodes the input as a packaged arena catalogue: any refusal is a kind, and an admitted
// catalogue holds 1 to 128 entries, each resolved beside the catalogue, with its default first.

#include "drav_game_product/arena_catalogue.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto catalogue = drav_game_product::GameArenaCatalogue::decode(
        std::span<const std::uint8_t>(data, size), "/fuzz/MapCatalogue.json");
    if (!catalogue) return 0;
    const auto entries = catalogue->entries();
    if (entries.empty() || entries.size() > 128 || catalogue->default_index() != 0) std::abort();
    for (const auto& entry : entries) {
        if (entry.path != "/fuzz/Maps/" + entry.filename) std::abort();
    }
    return 0;
}
