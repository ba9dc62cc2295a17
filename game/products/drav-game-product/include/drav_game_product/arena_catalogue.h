#pragma once
// The packaged arena catalogue: the shipped arenas in their fixed order, each resolved to the
// absolute path of its file beside the catalogue. Decoded strictly and as a whole.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product {

enum class GameArenaCatalogueError : std::uint8_t {
    DocumentSize = 0,
    DuplicateEntry = 1,
    InvalidEntry = 2,
    InvalidCataloguePath = 3,
    InvalidOrder = 4,
    MalformedDocument = 5,
    UnsupportedCatalogue = 6,
};
std::string_view name(GameArenaCatalogueError error) noexcept;
std::ostream& operator<<(std::ostream& out, GameArenaCatalogueError error);

struct GameArenaCatalogueEntry {
    std::string path;  // catalogue directory + "/Maps/" + filename
    std::string filename;
    std::string arena_id;
    std::string compiler_version;
    std::string generator_version;
    std::string ruleset_version;
    std::array<std::uint8_t, 32> source_gameplay_sha256{};
    std::array<std::uint8_t, 32> artifact_sha256{};
    std::uint32_t schema_version = 1;

    GameArenaCatalogueEntry clone() const { return *this; }
    friend bool operator==(const GameArenaCatalogueEntry&,
                           const GameArenaCatalogueEntry&) = default;
};

class GameArenaCatalogue {
  public:
    static constexpr std::size_t kMaxDocumentBytes = 262144;
    static constexpr std::size_t kMaxEntries = 128;

    static std::expected<GameArenaCatalogue, GameArenaCatalogueError> decode(
        std::span<const std::uint8_t> document, std::string_view catalogue_path);

    std::span<const GameArenaCatalogueEntry> entries() const noexcept { return entries_; }
    std::size_t default_index() const noexcept { return default_index_; }

  private:
    GameArenaCatalogue() = default;
    std::vector<GameArenaCatalogueEntry> entries_;
    std::size_t default_index_ = 0;
};

namespace arena_catalogue {

// 64 lower-case hexadecimal digits, high digit first.
std::optional<std::array<std::uint8_t, 32>> decode_sha256(std::string_view text) noexcept;
// 1 to 96 bytes of 'a'..'z', '0'..'9', '-', '.', '/', '_', starting with a letter or digit.
bool valid_arena_id(std::string_view text) noexcept;
// Byte-wise order, a prefix before its extensions; equal neighbours are in order.
bool lexically_ordered(std::span<const std::string_view> texts) noexcept;

}  // namespace arena_catalogue
}  // namespace drav_game_product
