/*
 * Judges, sample by sample, whether each arena of a list becomes fully resident, then in scenario
 * 1 whether a started match stays fully drawn. While browsing, observe_browsing answers a Step
 * with lines, an error or the caller's next action: request another arena, whose id
 * check_requested compares with the new index, or start the match. observe_match takes over once
 * the list is done. Both phases share the settled and checks counters, and changes of index go
 * through set_state, which records the state line.
 */
#include "drav_scenarios/arena_residency.h"

#include "drav_json/writer.h"
#include "drav_scenarios/state_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_game_product {

namespace {

constexpr std::uint32_t kArenaScenarioFailed = 84;
// 768 MiB, and 512 MiB for the GPU; a sample exactly at a budget still passes.
constexpr std::uint64_t kCpuBudget = 805306368;
constexpr std::uint64_t kGpuBudget = 536870912;
constexpr std::uint32_t kBrowsingChecks = 4000;
constexpr std::uint32_t kMatchChecks = 5999;
constexpr std::uint32_t kCaptureSettled = 30;
constexpr std::uint32_t kNextSettled = 60;
constexpr std::uint32_t kPlaySettled = 120;

}  // namespace

namespace acceptance {

float residency_opacity(float fade_level) noexcept {
    // NaN needs its own branch because clamp would let it through. The curve eases at both ends:
    // 0.25 gives 0.0625 * 2.5 = 0.15625.
    const float s = std::isnan(fade_level) ? 0.0f : std::clamp(fade_level, 0.0f, 1.0f);
    return (s * s) * (3.0f - (s + s));
}

std::string python_float_text(double value) {
    std::string text = fmt::format("{}", value);
    // A whole number can format without a point, so "1" becomes "1.0". The "n" in the search set
    // leaves "nan" and "inf" without a suffix, and "e" does the same for exponents.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::string ArenaResidencySample::json() const {
    std::string out;
    drav_json::Writer w(out);
    w.begin_object();
    w.key("admitted");
    w.boolean(admitted);
    w.key("arena");
    w.string(arena);
    w.key("cpu_bytes");
    w.unsigned_integer(cpu_bytes);
    w.key("declared_groups");
    w.unsigned_integer(declared_groups);
    w.key("declared_terrain");
    w.unsigned_integer(declared_terrain);
    w.key("exact_closure");
    w.boolean(exact_closure);
    w.key("expected_groups");
    w.unsigned_integer(expected_groups);
    w.key("expected_terrain");
    w.unsigned_integer(expected_terrain);
    w.key("generation");
    w.unsigned_integer(generation);
    w.key("gpu_bytes");
    w.unsigned_integer(gpu_bytes);
    w.key("leases");
    w.begin_object();
    for (const auto& [locator, lease] : leases) {
        w.key(locator);
        w.begin_array();
        for (const std::uint64_t v : lease)
            w.unsigned_integer(v);
        w.end_array();
    }
    w.end_object();
    w.key("opacity");
    w.number_text(python_float_text(static_cast<double>(opacity)));
    w.key("pending");
    w.unsigned_integer(pending);
    w.end_object();
    return out;
}

}  // namespace acceptance

std::string ArenaResidencyAcceptance::state_name() const {
    if (browsing()) return fmt::format("browse-{}", index);
    return scenario == 1 && !play_passed ? "match" : "passed";
}

void ArenaResidencyAcceptance::set_state(std::uint64_t to_index, bool to_passed, Step& out) {
    // Read before the fields change, since state_name derives the name from index and play_passed.
    const std::string from = state_name();
    index = to_index;
    play_passed = to_passed;
    out.states.push_back(
        drav_scenarios::state_line(acceptance::kArenaResidencyRunName, from, state_name()));
}

ArenaResidencyAcceptance::Step ArenaResidencyAcceptance::observe_browsing(
    const acceptance::ArenaResidencySample& sample,
    const acceptance::ArenaResidencyHealth& health) {
    Step step;
    const auto fail = [&step] {
        step.error = kArenaScenarioFailed;
        return step;
    };
    if (!browsing()) return step;
    if (health.failed != 0 || health.sixth_counter != 0 || health.baked_terrain_instances)
        return fail();
    // The generation must rise strictly, so observing the same sample twice fails.
    if (sample.generation <= last_generation || sample.cpu_bytes > kCpuBudget ||
        sample.gpu_bytes > kGpuBudget || checks >= kBrowsingChecks)
        return fail();
    last_generation = sample.generation;
    ++checks;

    // Requiring declared terrain above 0 keeps an arena that declares nothing from settling on 0
    // == 0.
    const bool is_settled =
        sample.arena == arena_at(index) && sample.admitted && sample.pending == 0 &&
        sample.exact_closure && sample.opacity >= 0.999f &&
        sample.declared_terrain == sample.expected_terrain && sample.declared_terrain > 0 &&
        sample.declared_groups == sample.expected_groups &&
        sample.leases.size() == sample.declared_terrain;
    // Up to 30 settled samples, a bad one merely restarts the count; from then on it fails the
    // run. A miss after 29 goes back to 0, a miss after 30 is an error.
    if (settled < kCaptureSettled) {
        settled = is_settled ? settled + 1 : 0;
    } else {
        if (!is_settled) return fail();
        ++settled;
    }

    const std::string object =
        fmt::format(R"({{"sample":{},"settled":{},"step":{}}})", sample.json(), settled, index);
    step.lines.push_back("[arena-residency] sample " + object);
    if (settled == kCaptureSettled) step.lines.push_back("[arena-residency] capture " + object);
    if (settled < kNextSettled) return step;

    const std::uint64_t old = index;
    // The index moves first, so the end test and check_requested see the next entry; `old` keeps
    // the one just left for the step's sign.
    set_state(index + 1, false, step);
    settled = 0;
    if (index >= list_length()) {
        if (scenario == 0) {
            step.lines.push_back("[arena-residency] passed transitions=4");
        } else {
            step.action = Action::StartMatch;
        }
        return step;
    }
    step.action = Action::RequestArena;
    // Scenario 0 alternates: leaving index 0 gives 1, leaving index 1 gives -1.
    step.arena_step = scenario == 1 ? -1 : (old % 2 == 0 ? 1 : -1);
    return step;
}

std::optional<std::uint32_t> ArenaResidencyAcceptance::check_requested(
    std::string_view requested) const {
    if (!browsing() || requested != arena_at(index)) return kArenaScenarioFailed;
    return std::nullopt;
}

ArenaResidencyAcceptance::Step ArenaResidencyAcceptance::observe_match(
    const acceptance::ArenaPlayObservation& o) {
    Step step;
    if (scenario != 1 || browsing() || play_passed) return step;
    // Testing the maximum first stops the increment wrapping to 0 and slipping under the limit.
    if (checks == UINT32_MAX || ++checks > kMatchChecks) {
        step.error = kArenaScenarioFailed;
        return step;
    }
    const bool good =
        o.playing && o.camera && o.expected > 0 && o.visible == o.expected && o.pending == 0;
    // Unlike browsing, a bad frame here only restarts the count, however late it comes.
    settled = good ? settled + 1 : 0;
    // The second condition ensures a sample line for the passing frame even when it falls between
    // multiples of 60.
    if (checks % 60 == 0 || settled == kPlaySettled) {
        step.lines.push_back(fmt::format(
            R"([arena-play] sample {{"cpuBytes":{},"expected":{},"gpuBytes":{},"pending":{},)"
            R"("playing":{},"settled":{},"visible":{}}})",
            o.cpu_bytes, o.expected, o.gpu_bytes, o.pending, o.playing ? "true" : "false", settled,
            o.visible));
    }
    if (settled == kPlaySettled) {
        step.lines.push_back("[arena-play] passed arena=shattered-crown");
        // The index stays; only the flag turns "match" into "passed", and later calls then return
        // an empty step.
        set_state(index, true, step);
    }
    return step;
}

}  // namespace drav_game_product
