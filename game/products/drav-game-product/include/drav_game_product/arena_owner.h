#pragma once
// Arena candidates: an admitted arena with what later steps would otherwise derive on the main
// thread, prepared anywhere; and the application's owner of the current and pending one.

#include "arena_data/arena.h"
#include "drav_game_product/arena_routes.h"
#include "drav_game_product/arena_sector_residency.h"

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace drav_game_product {

enum class GameArenaErrorKind : std::uint8_t {
    Admission,
    IdentityMismatch,
    Allocation,
    InvalidHandle,
    InvalidQuery,
};

struct GameArenaError {
    GameArenaErrorKind kind = GameArenaErrorKind::InvalidQuery;
    arena_data::ArenaErrorKind admission = arena_data::ArenaErrorKind::InvalidJson;  // Admission

    static GameArenaError of(GameArenaErrorKind kind) { return {kind, {}}; }
    friend bool operator==(const GameArenaError& a, const GameArenaError& b) {
        return a.kind == b.kind &&
               (a.kind != GameArenaErrorKind::Admission || a.admission == b.admission);
    }
};

// "IdentityMismatch", "Admission(ValidationFailed)".
std::string debug_string(const GameArenaError& error);
std::ostream& operator<<(std::ostream& out, const GameArenaError& error);

struct GameArenaCandidate {
    arena_data::PreparedArena arena;
    arena_routes::PowerRoutePlanWire routes;
    SharedSectorManifest sector_models;
    std::vector<std::uint32_t> collision_counters;  // one per collision box
    std::uint64_t collision_revision = 1;
    std::vector<std::uint8_t> route_plan_json;
    std::expected<SectorModelPlan, drav_residency::ResourceError> sector_plan;

    // Bakes and describes the arena's terrain and binds its sector model sets on the context's
    // manifest, replacing the sector models; nothing changes on failure.
    std::expected<void, drav_residency::ResourceError> bind_sector_models(
        const PreparationContext& context);
};

class GameArenaOwner {
  public:
    using Digest = std::array<std::uint8_t, 32>;
    static constexpr std::size_t kMaxArenaBytes = 12'582'912;

    static std::expected<std::unique_ptr<GameArenaCandidate>, GameArenaError> prepare_candidate(
        std::span<const std::uint8_t> bytes, const std::optional<Digest>& expected_gameplay);

    // Replaces the pending candidate; the reference is to the stored one.
    GameArenaCandidate& adopt_pending(std::unique_ptr<GameArenaCandidate> candidate);
    // Drops the current candidate, then the pending one.
    void reset();

    std::unique_ptr<GameArenaCandidate> current;
    std::unique_ptr<GameArenaCandidate> pending;
};

}  // namespace drav_game_product
