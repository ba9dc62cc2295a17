// The three navigation bit planes.

#include <utility>

#include "passes.h"

namespace arena_data {

namespace arena {

// The result is the length each of the three planes must have, wordsPerRow times height. Width and
// height have to repeat the grid's own size, so a plane can't cover a different area than the
// arena.
Expected<std::uint64_t> validate_navigation(Value navigation, std::uint64_t grid_width,
                                            std::uint64_t grid_height) {
    std::uint64_t width = 0;
    DRAV_TRY_ASSIGN(width, required_nonnegative(navigation, "width"));
    if (width != grid_width)
        return std::unexpected(invalid("navigation bounds do not match the arena grid"));
    std::uint64_t height = 0;
    DRAV_TRY_ASSIGN(height, required_nonnegative(navigation, "height"));
    if (height != grid_height)
        return std::unexpected(invalid("navigation bounds do not match the arena grid"));
    std::uint64_t words_per_row = 0;
    DRAV_TRY_ASSIGN(words_per_row, required_positive(navigation, "wordsPerRow"));
    // Each row starts on a new 32-bit word, so the stride is width / 32 rounded up: width 70 gives
    // 2 + 1 = 3 words, width 64 exactly 2. Testing the remainder avoids the sum width + 31, which
    // could wrap.
    if (words_per_row != width / 32 + (width % 32 != 0 ? 1 : 0))
        return std::unexpected(invalid("navigation word stride is invalid"));
    std::uint64_t words = 0;
    // A wrapped product would be a small number that a short plane could match, so overflow is an
    // error.
    if (__builtin_mul_overflow(words_per_row, height, &words))
        return std::unexpected(invalid("navigation word count overflows"));
    for (const std::string_view key : {"platformWords", "walkableWords", "blockedWords"}) {
        Value plane = navigation;
        DRAV_TRY_ASSIGN(plane, required_array(navigation, key));
        if (plane.size() != words)
            return std::unexpected(invalid("navigation word table has the wrong length"));
    }
    return words;
}

}  // namespace arena

namespace prepared {

using namespace tables;

// Reads the fields into 32-bit members and does not compare plane lengths with the stride or
// height; validate_navigation holds those rules.
Expected<ArenaNavigation> prepare_navigation(Value document) {
    Value navigation = document;
    DRAV_TRY_ASSIGN(navigation, required_object(document, "navigation"));
    ArenaNavigation n;
    DRAV_TRY_ASSIGN(n.width, required_u32(navigation, "width"));
    DRAV_TRY_ASSIGN(n.words_per_row, required_u32(navigation, "wordsPerRow"));
    DRAV_TRY_ASSIGN(n.height, required_u32(navigation, "height"));
    Value plane = navigation;
    DRAV_TRY_ASSIGN(plane, required_array(navigation, "platformWords"));
    DRAV_TRY_ASSIGN(n.platform_words, prepare_word_plane(plane));
    DRAV_TRY_ASSIGN(plane, required_array(navigation, "walkableWords"));
    DRAV_TRY_ASSIGN(n.walkable_words, prepare_word_plane(plane));
    DRAV_TRY_ASSIGN(plane, required_array(navigation, "blockedWords"));
    DRAV_TRY_ASSIGN(n.blocked_words, prepare_word_plane(plane));
    return n;
}

}  // namespace prepared
}  // namespace arena_data
