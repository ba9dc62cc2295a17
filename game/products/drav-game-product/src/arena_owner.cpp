/*
 * Turns raw arena bytes into a complete candidate, with its route plan, route JSON, sector plan
 * and zeroed counters built up front. Preparation touches neither owner slot, so a failure leaves
 * the pending and current candidates as they were. A prepared candidate enters the pending slot
 * through a separate adoption step. Failures travel as error values that can be printed.
 */
#include "drav_game_product/arena_owner.h"

#include <new>
#include <ostream>
#include <string_view>

namespace drav_game_product {
namespace {

std::string_view owner_error_name(GameArenaErrorKind kind) {
    switch (kind) {
        case GameArenaErrorKind::Admission:
            return "Admission";
        case GameArenaErrorKind::IdentityMismatch:
            return "IdentityMismatch";
        case GameArenaErrorKind::Allocation:
            return "Allocation";
        case GameArenaErrorKind::InvalidHandle:
            return "InvalidHandle";
        case GameArenaErrorKind::InvalidQuery:
            return "InvalidQuery";
    }
    return "Unknown";
}

}  // namespace

std::string debug_string(const GameArenaError& error) {
    std::string text(owner_error_name(error.kind));
    // Only this kind prints its admission detail, in parentheses after the name; the other kinds
    // print the bare name.
    if (error.kind == GameArenaErrorKind::Admission) {
        text.append("(").append(arena_data::to_string(error.admission)).append(")");
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const GameArenaError& error) {
    return out << debug_string(error);
}

std::expected<std::unique_ptr<GameArenaCandidate>, GameArenaError>
GameArenaOwner::prepare_candidate(std::span<const std::uint8_t> bytes,
                                  const std::optional<Digest>& expected_gameplay) {
    // Admission reads any length; a runtime arena is at most 12 MiB, so more is refused here.
    if (bytes.size() > kMaxArenaBytes) {
        return std::unexpected(GameArenaError{GameArenaErrorKind::Admission,
                                              arena_data::ArenaErrorKind::ValidationFailed});
    }
    auto arena = arena_data::arena::prepare(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!arena) {
        return std::unexpected(GameArenaError{GameArenaErrorKind::Admission, arena.error().kind});
    }
    // Without an expected digest, every admitted arena passes this check.
    if (expected_gameplay && *expected_gameplay != arena->source_gameplay_sha256) {
        return std::unexpected(GameArenaError::of(GameArenaErrorKind::IdentityMismatch));
    }
    std::vector<std::uint32_t> counters;
    try {
        // One zero counter per collision box, in the same order as the boxes.
        counters.assign(arena->data.collision_boxes.size(), 0);
    } catch (const std::bad_alloc&) {
        return std::unexpected(GameArenaError::of(GameArenaErrorKind::Allocation));
    }
    auto routes = arena_routes::build_plan(arena->data);
    if (!routes) return std::unexpected(GameArenaError::of(GameArenaErrorKind::InvalidQuery));
    // The JSON is built while routes is still intact, since the candidate takes it over by move
    // below.
    const auto text = arena_routes::plan_json(*routes);
    if (!text) return std::unexpected(GameArenaError::of(GameArenaErrorKind::InvalidQuery));
    std::vector<std::uint8_t> json(text->begin(), text->end());
    json.shrink_to_fit();
    auto sector_plan = arena_sector_residency::build_plan(arena->data);
    // The arena is moved last because the counters, routes and sector plan are all derived from
    // arena->data.
    return std::make_unique<GameArenaCandidate>(
        GameArenaCandidate{std::move(*arena), std::move(*routes), nullptr, std::move(counters), 1,
                           std::move(json), std::move(sector_plan)});
}

// Replaces and destroys any earlier pending candidate. The argument must not be null, as it is
// dereferenced at once, and the returned reference lasts only until pending changes or is reset.
GameArenaCandidate& GameArenaOwner::adopt_pending(std::unique_ptr<GameArenaCandidate> candidate) {
    pending = std::move(candidate);
    return *pending;
}

void GameArenaOwner::reset() {
    current.reset();
    pending.reset();
}

}  // namespace drav_game_product
