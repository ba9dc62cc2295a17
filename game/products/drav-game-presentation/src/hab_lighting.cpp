/*
 * Lights habitat modules in the colours of the teams whose working sockets stand near them. Socket
 * states are reduced to a grid of lit slots; when that grid changes, each module's footprint is
 * measured against it, giving a per-team influence in thousandths, from which a state and a target
 * level are chosen. Displayed levels then fade towards the target in whole milliseconds, and
 * material turns them into emissive colours and weights. HabLightingScene::update drives this each
 * frame, from real strategic state or from a looping demonstration that feeds the same path. Level
 * and distance arithmetic is done in integers.
 */
#include "drav_game_presentation/hab_lighting.h"

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_game_presentation/pinned_float.h"
#include "drav_protocol/strategic_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

namespace drav_game_presentation::hab_lighting {
namespace {

using drav_core::numeric::i128;
using drav_protocol::strategic::StrategicSocketState;

// Distances are compared in doubled coordinates, where cell centres are whole numbers, so the
// squared reach is four times the plain one.
constexpr std::int64_t kReachSquaredDoubled = 921600;  // (2 × 480)²
constexpr std::int64_t kFullWeightSquared = 57600;     // 240²
constexpr std::int64_t kNoWeightSquared = 230400;      // 480²
constexpr std::int64_t kFalloffSquared = 172800;       // 480² − 240²
// The gap between these two thresholds is hysteresis: a dark module needs 100 thousandths of
// influence to light up, but once lit it stays on down to 50, so small changes near one limit do
// not make it flicker.
constexpr std::uint32_t kLightFromDark = 100;
constexpr std::uint32_t kStayLit = 50;
constexpr std::uint32_t kMinorTeam = 50;
constexpr std::uint32_t kDemonstrationCycle = 48000;
constexpr std::uint32_t kDemonstrationPhase = 12000;
constexpr std::uint64_t kNanosecondsPerMillisecond = 1000000;
constexpr std::string_view kHabBlockPrefix = "models/modules/hab-block-";
DRAV_PINNED_F32(kGlowIntensity, 0.28f, 0x3e8f5c29u);

// An unfinished, destroyed, unpowered or unowned structure gives no light; construction counts as
// complete only at exactly 1000.
bool slot_lit(const StrategicSocketState& s) noexcept {
    return s.structure != 0 && s.construction == 1000 && s.health != 0 && s.powered && s.owner != 0;
}

// Returns twice the centre coordinate, so the half tile stays an integer: origin 100, tile 32 and
// index 2 give 200 + 32 * 5 = 360, which is 180 doubled. The product of tile and index can exceed
// 64 bits, hence the checked arithmetic.
std::optional<std::int64_t> centre(std::int32_t origin, std::uint32_t tile,
                                   std::uint32_t turned) noexcept {
    const std::int64_t doubled = static_cast<std::int64_t>(turned) * 2 + 1;
    std::int64_t span = 0;
    std::int64_t result = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(tile), doubled, &span)) {
        return std::nullopt;
    }
    if (__builtin_add_overflow(static_cast<std::int64_t>(origin) * 2, span, &result)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace

std::expected<HabLightingFootprint, HabLightingError> HabLightingFootprint::try_new(
    const FootprintShape& shape, std::span<const FootprintCell> cells) {
    if (shape.width == 0 || shape.height == 0 || shape.tile == 0) {
        return std::unexpected(HabLightingError::EmptyFootprint);
    }
    if (shape.rotation >= 4) return std::unexpected(HabLightingError::Rotation);
    if (cells.empty()) return std::unexpected(HabLightingError::NoCells);
    if (cells.size() > kMaxFootprintCells) return std::unexpected(HabLightingError::TooManyCells);
    // Sorting brings equal cells together for the duplicate test. A repeated cell would otherwise
    // be counted twice in the average that influence takes.
    std::vector<FootprintCell> sorted(cells.begin(), cells.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        return std::unexpected(HabLightingError::RepeatedCell);
    }
    HabLightingFootprint footprint;
    footprint.centres_.reserve(sorted.size());
    const std::uint32_t w = shape.width;
    const std::uint32_t h = shape.height;
    for (const FootprintCell& cell : sorted) {
        if (cell.x >= w || cell.z >= h) return std::unexpected(HabLightingError::CellOutside);
        // Reflection is applied along the width before rotation; swapping the two would place the
        // cells differently for odd quarter turns.
        const std::uint32_t t = shape.reflected ? w - 1 - cell.x : cell.x;
        std::uint32_t tx = t;
        std::uint32_t tz = cell.z;
        // Width and height are those before the turn, so odd rotations yield a grid that is h wide
        // and w deep. With w = 3 and h = 2, unreflected cell (0,0) moves to (1,0), (2,1) and (0,2)
        // for rotations 1, 2 and 3.
        switch (shape.rotation) {
            case 1:
                tx = h - 1 - cell.z, tz = t;
                break;
            case 2:
                tx = w - 1 - t, tz = h - 1 - cell.z;
                break;
            case 3:
                tx = cell.z, tz = w - 1 - t;
                break;
            default:
                break;
        }
        const auto cx = centre(shape.origin_x, shape.tile, tx);
        const auto cz = centre(shape.origin_z, shape.tile, tz);
        if (!cx || !cz) return std::unexpected(HabLightingError::CentreOverflow);
        footprint.centres_.push_back({*cx, *cz});
    }
    std::sort(footprint.centres_.begin(), footprint.centres_.end());
    return footprint;
}

std::expected<std::optional<HabLightingFootprint>, HabLightingError>
HabLightingFootprint::from_module(const arena_data::ArenaModule& module, std::uint32_t tile) {
    // A module without occupancy is not an error: the empty optional tells prepare to leave it
    // out.
    if (!module.footprint_occupancy) return std::optional<HabLightingFootprint>{};
    const FootprintShape shape{module.footprint_width_cells,
                               module.footprint_height_cells,
                               module.world_x,
                               module.world_z,
                               tile,
                               module.rotation_quarter_turns,
                               module.reflected};
    std::vector<FootprintCell> cells;
    const auto& occupancy = *module.footprint_occupancy;
    if (occupancy.form == arena_data::ArenaModuleOccupancy::Form::Rectangle) {
        // The count is taken in 64 bits and checked before cells are generated, so a huge width
        // and height cannot wrap to a small number or start a long loop. A zero side passes here
        // and is rejected by try_new as an empty footprint.
        const std::uint64_t count = std::uint64_t{shape.width} * shape.height;
        if (count > kMaxFootprintCells) return std::unexpected(HabLightingError::TooManyCells);
        cells.reserve(count);
        for (std::uint32_t x = 0; x < shape.width; ++x) {
            for (std::uint32_t z = 0; z < shape.height; ++z)
                cells.push_back({x, z});
        }
    } else {
        cells.reserve(occupancy.cells.size());
        for (const auto& c : occupancy.cells)
            cells.push_back({c.x, c.y});
    }
    auto footprint = try_new(shape, cells);
    if (!footprint) return std::unexpected(footprint.error());
    return std::optional<HabLightingFootprint>{std::move(*footprint)};
}

bool HabLightingGrid::update(std::span<const arena_data::ArenaSocket> sockets,
                             std::span<const StrategicSocketState> states) {
    // The grid is rebuilt from nothing on each call, so a socket that stopped being lit, or has no
    // state in the span, drops out. An empty span therefore clears all slots.
    std::array<GridSlot, kGridSlots> next{};
    for (const auto& socket : sockets) {
        if (socket.index >= kGridSlots || socket.index >= states.size()) continue;
        if (socket.kind == arena_data::ArenaSocketKind::HangarRoot) continue;
        const StrategicSocketState& s = states[socket.index];
        if (!slot_lit(s)) continue;
        next[socket.index] = {socket.index, socket.world_x, socket.world_z, s.owner};
    }
    // The result tells the caller whether anything that affects lighting changed; a mere change in
    // health above zero does not count.
    if (next == slots_) return false;
    slots_ = next;
    return true;
}

// For each cell and team only the nearest slot counts, so crowding sockets together does not add
// up. The weights are averaged over all cells, with cells out of reach counting as zero: weights
// of 1000 and 500 on two of four cells give 1500 / 4 = 375.
Influence HabLightingGrid::influence(const HabLightingFootprint& footprint) const noexcept {
    const auto cells = footprint.centres();
    if (cells.empty()) return {};
    std::array<std::uint64_t, 2> sums{};
    for (const CellCentre& cell : cells) {
        for (std::uint8_t team = 1; team <= 2; ++team) {
            std::optional<i128> best;
            for (const GridSlot& slot : slots_) {
                if (slot.state != team) continue;
                // Centres are 64-bit values, whose squared differences need the wider type. The
                // slot position is doubled to match the centre's scale.
                const i128 dx = static_cast<i128>(cell[0]) - 2 * static_cast<i128>(slot.x);
                const i128 dz = static_cast<i128>(cell[1]) - 2 * static_cast<i128>(slot.z);
                const i128 d2 = dx * dx + dz * dz;
                if (d2 >= kReachSquaredDoubled) continue;
                if (!best || d2 < *best) best = d2;
            }
            if (!best) continue;
            // Dividing by 4 returns to plain squared units. The weight is 1000 up to 240 and falls
            // linearly with the squared distance: 144000 gives 86400 * 1000 / 172800 = 500. Just
            // inside 480 the division would reach 0, so the floor of 1 keeps a slot within reach
            // noticeable.
            const std::int64_t d = static_cast<std::int64_t>(*best / 4);
            std::int64_t weight = 1000;
            if (d > kFullWeightSquared) {
                weight = std::max<std::int64_t>(1, (kNoWeightSquared - d) * 1000 / kFalloffSquared);
            }
            sums[team - 1] += static_cast<std::uint64_t>(weight);
        }
    }
    return {static_cast<std::uint32_t>(sums[0] / cells.size()),
            static_cast<std::uint32_t>(sums[1] / cells.size())};
}

void HabLightingEntry::advance(std::uint32_t milliseconds) noexcept {
    // The step is capped before the addition, so a very large one cannot wrap the sum. At full age
    // the blend below equals the target exactly.
    fade_age = std::min(fade_age + std::min(milliseconds, kFadeMilliseconds), kFadeMilliseconds);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::uint32_t level = (std::uint32_t{previous[i]} * (kFadeMilliseconds - fade_age) +
                                     std::uint32_t{target[i]} * fade_age) /
                                    kFadeMilliseconds;
        displayed[i] = static_cast<std::uint16_t>(level);
    }
}

std::expected<HabLightingScene, HabLightingError> HabLightingScene::prepare(
    const arena_data::PreparedArenaData& arena) {
    HabLightingScene scene;
    const std::uint64_t seed = arena.metadata.presentation_seed
                                   ? static_cast<std::uint64_t>(*arena.metadata.presentation_seed)
                                   : 0;
    for (const auto& module : arena.modules) {
        if (!module.model.starts_with(kHabBlockPrefix)) continue;
        auto footprint = HabLightingFootprint::from_module(module, arena.tile_size);
        if (!footprint) return std::unexpected(footprint.error());
        if (!*footprint) continue;
        HabLightingEntry entry{.footprint = std::move(**footprint), .module_index = module.index};
        // The multiplier is odd, so module indices below 65536 get distinct products modulo 65536,
        // and the xor with the arena seed keeps them distinct. Index 3 with seed 0 gives 93483 -
        // 65536 = 27947.
        entry.variation_seed = static_cast<std::uint16_t>(
            ((std::uint64_t{module.index} * 31161u) % 65536u) ^ (seed & 0xFFFFu));
        scene.entries_.push_back(std::move(entry));
    }
    // The order serves twice: duplicates become neighbours for the check below, and material can
    // use a binary search.
    std::sort(scene.entries_.begin(), scene.entries_.end(),
              [](const HabLightingEntry& a, const HabLightingEntry& b) {
                  return a.module_index < b.module_index;
              });
    for (std::size_t i = 1; i < scene.entries_.size(); ++i) {
        if (scene.entries_[i - 1].module_index == scene.entries_[i].module_index) {
            return std::unexpected(HabLightingError::DuplicateModule);
        }
    }
    return scene;
}

void HabLightingScene::reset_levels() noexcept {
    // The grid has to go along with the levels. If it kept its slots, an identical delivery would
    // be seen as unchanged and the modules would stay dark.
    grid_.clear();
    demo_clock_ = 0;
    carried_nanoseconds_ = 0;
    for (auto& e : entries_) {
        e.previous = {};
        e.displayed = {};
        e.target = {};
        e.fade_age = 0;
        e.state = HabState::Dark;
    }
}

void HabLightingScene::advance_all(std::uint32_t milliseconds) noexcept {
    for (auto& e : entries_)
        e.advance(milliseconds);
}

void HabLightingScene::set_delivered(std::span<const arena_data::ArenaSocket> sockets,
                                     std::span<const StrategicSocketState> states) {
    // States and targets depend only on the grid and the previous state, so nothing is recomputed
    // while the grid is unchanged; running fades continue in advance_all.
    if (!grid_.update(sockets, states)) return;
    for (auto& e : entries_) {
        const Influence influence = grid_.influence(e.footprint);
        const std::uint32_t t1 = influence.team1;
        const std::uint32_t t2 = influence.team2;
        const std::uint32_t m = std::max(t1, t2);
        const std::uint32_t threshold = e.state == HabState::Dark ? kLightFromDark : kStayLit;
        std::array<std::uint16_t, 2> target{};
        HabState state = HabState::Dark;
        if (m >= threshold) {
            const auto h = static_cast<std::uint16_t>(m * kFullLevel / 1000);
            // The stronger team has at least 50 here, because both thresholds do, so a team below
            // 50 is the weaker one and is ignored.
            if (t2 < kMinorTeam) {
                state = HabState::Team1, target = {h, 0};
            } else if (t1 < kMinorTeam) {
                state = HabState::Team2, target = {0, h};
            } else {
                // The lead of team 1 in thousandths of the sum. The holder keeps a module with a
                // lead of 200, while a takeover needs 300: influences of 600 and 400 give 200,
                // which stays Team1 if it already was and is Contested otherwise.
                const std::int64_t r = (static_cast<std::int64_t>(t1) - t2) * 1000 / (t1 + t2);
                const std::int64_t toward1 = e.state == HabState::Team1 ? 200 : 300;
                const std::int64_t toward2 = e.state == HabState::Team2 ? -200 : -300;
                if (r >= toward1) {
                    state = HabState::Team1, target = {h, 0};
                } else if (r > toward2) {
                    const auto a = static_cast<std::uint16_t>(std::uint64_t{t1} * h / (t1 + t2));
                    // The second share is the remainder rather than its own division, so rounding
                    // cannot make the two differ from h in sum.
                    state = HabState::Contested, target = {a, static_cast<std::uint16_t>(h - a)};
                } else {
                    state = HabState::Team2, target = {0, h};
                }
            }
        }
        e.state = state;
        if (target != e.target) {
            // The new fade starts from what is shown now, so a change in mid-fade causes no jump.
            // An unchanged target leaves the running fade alone.
            e.previous = e.displayed;
            e.target = target;
            e.fade_age = 0;
        }
    }
}

void HabLightingScene::deliver_demonstration(const arena_data::PreparedArenaData& arena) {
    std::array<StrategicSocketState, kGridSlots> states{};
    // Four phases of twelve seconds form the cycle. Sockets switch one after another, at the
    // second given by the last digit of their index, and each phase starts from where the one
    // before ended: all to team 1, alternating teams, all to team 2, then off. At clock 26500,
    // phase 2 and second 2, socket 4 still belongs to team 1 and turns to team 2 at second 4. The
    // alternating phase switches at once.
    const std::uint32_t phase = demo_clock_ / kDemonstrationPhase;
    const std::uint32_t second = (demo_clock_ % kDemonstrationPhase) / 1000;
    for (const auto& socket : arena.sockets) {
        if (socket.kind == arena_data::ArenaSocketKind::HangarRoot) continue;
        const std::uint32_t i = socket.index;
        if (i >= kGridSlots) continue;
        const bool early = second < i % 10;
        const auto alternate = static_cast<std::uint8_t>(i % 2 + 1);
        std::uint8_t team = 0;
        switch (phase) {
            case 0:
                team = early ? 0 : 1;
                break;
            case 1:
                team = alternate;
                break;
            case 2:
                team = early ? alternate : 2;
                break;
            default:
                team = early ? 2 : 0;
                break;
        }
        if (team == 0) continue;
        StrategicSocketState& s = states[i];
        // These values satisfy slot_lit, so the demonstration passes through the same grid and
        // thresholds as real states.
        s.owner = team;
        s.structure = 1;
        s.construction = 1000;
        s.health = 2500;
        s.powered = true;
    }
    set_delivered(arena.sockets, states);
}

void HabLightingScene::update(const arena_data::PreparedArenaData& arena,
                              const drav_protocol::strategic::StrategicState* state,
                              bool demonstration, float delta_seconds) {
    const bool used = state != nullptr && !demonstration;
    const std::uint64_t revision = state != nullptr ? state->match().tick : 0;
    // Levels restart when the tick runs backwards, when strategic state is no longer in use, or
    // when the demonstration is switched on or off. A repeated tick does not reset them.
    if ((used && strategic_ && revision < revision_) || (!used && strategic_) ||
        demonstration != demonstration_) {
        reset_levels();
    }
    demonstration_ = demonstration;
    strategic_ = used;
    revision_ = used ? revision : 0;

    // A NaN or infinite delta adds no time, and one call adds at most a second.
    if (std::isfinite(delta_seconds)) {
        const float clamped = std::clamp(delta_seconds, 0.0f, 1.0f);
        carried_nanoseconds_ +=
            static_cast<std::uint64_t>(std::llround(static_cast<double>(clamped) * 1e9));
    }
    const auto n = static_cast<std::uint32_t>(carried_nanoseconds_ / kNanosecondsPerMillisecond);
    // The part below a millisecond is carried over. At 60 frames a second each frame has about
    // 16.67 ms; dropping the fraction would advance only 960 ms per second.
    carried_nanoseconds_ %= kNanosecondsPerMillisecond;

    if (!demonstration) {
        std::span<const StrategicSocketState> states;
        // Without a state the span stays empty, which clears the grid and lets the modules fade to
        // dark.
        if (state != nullptr) states = state->sockets();
        set_delivered(arena.sockets, states);
        advance_all(n);
        return;
    }
    deliver_demonstration(arena);
    std::uint32_t remaining = n;
    while (remaining > 0) {
        // Demonstration ownership changes only on whole seconds, so the step is cut there. From
        // clock 11990, 16 ms become 10 ms under the old targets and 6 ms under the new ones, which
        // keeps the outcome independent of frame length.
        const std::uint32_t o = std::min(1000 - demo_clock_ % 1000, remaining);
        advance_all(o);
        remaining -= o;
        demo_clock_ = (demo_clock_ + o) % kDemonstrationCycle;
        deliver_demonstration(arena);
    }
}

std::optional<drav_presentation::EmissiveGroups> HabLightingScene::material(
    std::uint32_t module_index) const noexcept {
    const auto it = std::lower_bound(
        entries_.begin(), entries_.end(), module_index,
        [](const HabLightingEntry& e, std::uint32_t index) { return e.module_index < index; });
    // lower_bound yields the first index not below the wanted one, so equality still has to be
    // tested.
    if (it == entries_.end() || it->module_index != module_index) return std::nullopt;
    const std::uint32_t l1 = it->displayed[0];
    const std::uint32_t l2 = it->displayed[1];
    const float w0 = static_cast<float>(l1) / 1000.0f;
    const float w1 = static_cast<float>(l2) / 1000.0f;
    if (w0 > 1.0f || w1 > 1.0f || w0 + w1 > 1.0f) return std::nullopt;
    const std::uint32_t g = std::min<std::uint32_t>(l1 + l2, kFullLevel);
    // Adding half the divisor rounds to the nearest step: channel 255 at a combined level of 300
    // gives 76800 / 600 = 128. Both colours dim with the combined level, while the two weights
    // carry each team's own share.
    const auto round = [g](std::uint32_t k) { return (k * g + 300) / 600; };
    const auto pack = [](std::uint32_t r, std::uint32_t gr, std::uint32_t b) {
        return (r << 16) | (gr << 8) | b;
    };
    return drav_presentation::EmissiveGroups::try_new(pack(round(5), round(255), round(64)),
                                                      pack(round(255), round(4), round(8)), w0, w1,
                                                      it->variation_seed, kGlowIntensity);
}

}  // namespace drav_game_presentation::hab_lighting

// Every other float literal of this file, pinned to its bit pattern.
static_assert(drav_core::bit_cast<std::uint32_t>(1000.0f) == 0x447a0000u);
