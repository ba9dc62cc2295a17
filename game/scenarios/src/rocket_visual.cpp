// The rocket, flare and targeting smokes' line texts, cell arithmetic, camera presets and flag
// tests.

#include "drav_scenarios/rocket_visual.h"

#include "drav_core/float_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_game_product::acceptance::rocket_visual {

namespace {

// Copies the characters into a string of its own, because the formatter's result is a temporary
// that ends with this statement.
std::string f(float value) {
    return std::string(drav_core::text::shortest_float(value).view());
}

std::string one_decimal(float value) {
    return std::string(drav_core::text::fixed_float(static_cast<double>(value), 1).view());
}

// Leaves out one hostile, in step with the single rejectedBehind id in the lines. Three hostiles
// give 2; zero is handled apart because 0 - 1 would wrap to 255 in a byte.
std::uint8_t forward_eligible(std::uint8_t hostiles) {
    return hostiles == 0 ? 0 : static_cast<std::uint8_t>(hostiles - 1);
}

// Each constant is a separate bit of one status byte, so they can be combined with a bitwise or.
// The bit of value 1 has no name here and neither flag test looks at it.
constexpr std::uint8_t kIncomingLive = 2;
constexpr std::uint8_t kIncomingArmed = 4;
constexpr std::uint8_t kFlareLive = 8;
constexpr std::uint8_t kFlareConsumed = 16;
constexpr std::uint8_t kIntercepted = 32;
constexpr std::uint8_t kDetonated = 64;
constexpr std::uint8_t kFlareDeployed = 128;

}  // namespace

// The three lines are built from one report and share one distance text, so they can't disagree
// about the chosen target.
std::array<std::string, 3> targeting_lines(const TargetingReport& r) {
    std::string eligible;
    // Entries have the form player:distance, with a comma before each one but the first. An empty
    // list gives empty text.
    for (std::size_t i = 0; i < r.eligible.size(); ++i)
        eligible += fmt::format("{}{}:{}", i ? "," : "", r.eligible[i].player,
                                f(r.eligible[i].distance_squared));
    // This count comes from hostile_count and not from the length of the eligible list, so the
    // caller has to keep the two in step.
    const std::uint8_t forward = forward_eligible(r.hostile_count);
    const std::string d = f(r.distance_squared);
    return {
        fmt::format("[targeting] acquired player={} target={} distanceSquared={} "
                    "policy=nearest-forward-hostile tieBreak=player-id",
                    r.local, r.target, d),
        fmt::format("[targeting-smoke] acquired player={} target={} selectedDistanceSquared={} "
                    "rejectedBehind={} candidates={} forwardEligible={} "
                    "policy=nearest-forward-hostile tieBreak=player-id",
                    r.local, r.target, d, r.rear_hostile, r.hostile_count, forward),
        fmt::format("[targeting-smoke] nearest-proof player={} selected={} "
                    "selectedDistanceSquared={} eligibleCount={} eligible={} rejectedBehind={} "
                    "exactMinimum=true policy=nearest-forward-hostile tieBreak=player-id",
                    r.local, r.target, d, forward, eligible, r.rear_hostile),
    };
}

std::string reticle_line(std::uint8_t launcher) {
    return fmt::format("[targeting-smoke] reticle target={} box=true elements=4 preallocated=true",
                       launcher);
}

std::string reticle_timeout_line(bool offscreen_indicator) {
    return fmt::format(
        "[targeting-smoke] reticle timeout targetVisible=false offscreenIndicator={}",
        offscreen_indicator);
}

std::string offscreen_line(std::uint8_t launcher, std::string_view direction) {
    return fmt::format(
        "[targeting-smoke] offscreen target={} reticle=hidden indicator=true direction={} "
        "projectionX=-1.0 projectionY=-1.0 selection=retained",
        launcher, direction);
}

std::string launched_line(std::uint8_t local, std::uint8_t launcher, std::uint64_t full_cells) {
    return fmt::format("[rocket-smoke] launched player={} target={} rockets={}", local, launcher,
                       full_cells);
}

std::string splash_line(float enemy_drop, float ally_drop, float launcher_drop) {
    return fmt::format("[rocket-smoke] splash enemy={} ally={} launcher={}", f(enemy_drop),
                       f(ally_drop), f(launcher_drop));
}

std::string paced_commit_line(std::uint64_t before, std::uint64_t after) {
    return fmt::format(
        "[rocket-smoke] paced-commit chargedBefore={} chargedAfter={} cadenceTicks=production",
        before, after);
}

std::string paced_retire_count_line(std::uint8_t count) {
    return fmt::format("[rocket-smoke] phase=paced-retire count={} expected=1", count);
}

std::string cell_charge_start_line(std::string_view tower,
                                   const std::array<std::uint32_t, 3>& permille,
                                   std::uint32_t reserved_energy_milli) {
    return fmt::format(
        "[rocket-smoke] cell-charge-start tower={} cells={},{},{} current=production reserved={}",
        tower, permille[0], permille[1], permille[2], reserved_energy_milli);
}

// Prints the raw cell values next to the capacity, not permille as in the charge lines.
std::string rearm_timeout_line(const std::array<std::uint32_t, 3>& cells, std::uint32_t capacity,
                               std::string_view diagnostic) {
    return fmt::format(
        "[rocket-smoke] phase=rearm timeout cells=[{}, {}, {}] capacity={} "
        "diagnostic={}",
        cells[0], cells[1], cells[2], capacity, diagnostic);
}

// The flags and cells=2 are fixed text, not inputs, so the caller must have established them
// before asking for this line. The three measurements are rounded to one decimal.
std::string diverted_line(std::uint8_t local, std::uint64_t flare_sequence, float rise_seconds,
                          float hold_height, float minimum_clearance) {
    return fmt::format(
        "[flare-smoke] diverted owner={} sequence={} consumed=true cells=2 incomingActive=true "
        "flareVisible=true riseSeconds={} holdHeight={} minimumClearance={}",
        local, flare_sequence, one_decimal(rise_seconds), one_decimal(hold_height),
        one_decimal(minimum_clearance));
}

std::string intercepted_line(std::uint64_t flare_sequence, const std::array<float, 3>& position) {
    return fmt::format("[flare] intercepted sequence={} detonation=true position={},{},{}",
                       flare_sequence, f(position[0]), f(position[1]), f(position[2]));
}

std::string owner_damaged_line(float shield_before, float shield_after, float armor_before,
                               float armor_after) {
    return fmt::format(
        "[flare-smoke] phase=impact owner-damaged shieldBefore={} shieldAfter={} "
        "armorBefore={} armorAfter={}",
        f(shield_before), f(shield_after), f(armor_before), f(armor_after));
}

// Only the arena, the cells and the frame count vary. Every true and false here is fixed text, so
// this line belongs after all the checks it lists.
std::string passed_line(std::string_view arena, const std::array<std::uint32_t, 3>& permille,
                        std::uint32_t charge_frames) {
    return fmt::format(
        "[rocket-smoke] passed arena={} cells={},{},{} chargeFrames={} towerService=true "
        "pacedLaunches=true flareDiversion=true flareImpactDetonation=true ownerBlastClear=true "
        "flareVisible=false incomingActive=false modelPresentation=true kineticVisible=true "
        "empVisible=true cameraPitch=source-exact explicitProofCamera=true",
        arena, permille[0], permille[1], permille[2], charge_frames);
}

// The product is taken in 64 bits because cell * 1000 passes 32 bits from about 4.3 million up. A
// zero capacity divides by 1. So 750 of 1500 gives 500, while a quotient of 65536 or more becomes
// 1000. Quotients between 1000 and 65535 are returned unclamped: 3000 of 1000 gives 3000.
std::uint32_t start_permille(std::uint32_t cell, std::uint32_t capacity) {
    const std::uint64_t q = std::uint64_t{cell} * 1000 / std::max<std::uint32_t>(capacity, 1);
    return q >= 65536 ? 1000 : static_cast<std::uint32_t>(q);
}

// The same quotient as start_permille, but replaced by 1000 only when it doesn't fit 32 bits. A
// cell of 70 with capacity 0 gives 70000 here and 1000 there.
std::uint32_t charge_permille(std::uint32_t cell, std::uint32_t capacity) {
    const std::uint64_t q = std::uint64_t{cell} * 1000 / std::max<std::uint32_t>(capacity, 1);
    return q >= (std::uint64_t{1} << 32) ? 1000 : static_cast<std::uint32_t>(q);
}

// Counts exact matches, so a cell above the capacity is not counted, and with capacity 0 the empty
// cells are.
std::uint64_t cells_at_capacity(const std::array<std::uint32_t, 3>& cells, std::uint32_t capacity) {
    return static_cast<std::uint64_t>(std::count(cells.begin(), cells.end(), capacity));
}

// All five needed bits must be set, and other bits are ignored: 0x9e passes, and so does 0xbe with
// the intercepted bit added.
bool diversion_flags(std::uint8_t bits) {
    constexpr std::uint8_t need =
        kIncomingLive | kIncomingArmed | kFlareLive | kFlareConsumed | kFlareDeployed;
    static_assert(need == (0x1a | 0x84));
    return (bits & need) == need;
}

// Two of the watched bits must be set and the two live bits clear, so a rocket or flare that is
// still live fails the test. The armed, consumed and deployed bits don't matter: 0xf4 passes, 0xf6
// fails because the incoming rocket is live.
bool impact_flags(std::uint8_t bits) {
    constexpr std::uint8_t watched = kIncomingLive | kFlareLive | kIntercepted | kDetonated;
    static_assert(watched == 0x6a);
    return (bits & watched) == (kIntercepted | kDetonated);
}

// Stands 30 behind the anchor along z and 10.5 above it, aimed at a point 3.2 above the anchor.
PresetCamera targeting_camera(const std::array<float, 3>& a) {
    return {{a[0], a[1] + 10.5f, a[2] - 30.0f}, {a[0], a[1] + 3.2f, a[2]}};
}

// A close view, about 7 units from a point 24 above the anchor.
PresetCamera ordnance_model_camera(const std::array<float, 3>& a) {
    return {{a[0] + 3.6f, a[1] + 25.6f, a[2] - 5.8f}, {a[0], a[1] + 24.0f, a[2]}};
}

// Looks at the midpoint between the rocket and the flare from the side, so that both lie across
// the picture.
PresetCamera flare_camera(const std::array<float, 3>& i, const std::array<float, 3>& fl) {
    const std::array<float, 3> m{(i[0] + fl[0]) / 2.0f, (i[1] + fl[1]) / 2.0f,
                                 (i[2] + fl[2]) / 2.0f};
    const float dx = i[0] - fl[0];
    const float dz = i[2] - fl[2];
    const float across = std::hypot(dx, dz);
    // The distance grows with the horizontal gap but stays between 82 and 170. A gap of 200 gives
    // 144, while gaps below about 114 or above about 236 meet a limit.
    const float h = std::min(170.0f, std::max(82.0f, 0.72f * across));
    // This fixed direction is used when one lies almost straight above the other, where dividing
    // by the gap would blow up.
    std::array<float, 3> side{1.0f, 0.32f, 0.0f};
    // Swapping dx and dz and negating one turns the horizontal line by a right angle, and dividing
    // by its length makes it a unit vector. The 0.32 raises the eye by about a third of the
    // distance.
    if (across > 0.001f) side = {-dz / across, 0.32f, dx / across};
    return {{m[0] + h * side[0], m[1] + h * side[1], m[2] + h * side[2]}, m};
}

}  // namespace drav_game_product::acceptance::rocket_visual
