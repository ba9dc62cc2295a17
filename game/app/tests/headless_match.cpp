// drav_headless_match: one bot match of the hosted server's runtime on the headless host's real
// physics, 12 bots a side, stepped at a fixed 1/60 s until the battle completes or the tick
// budget runs out. Every 600 ticks and at the end it prints a report line (a digest of the
// match state and per-team progress) that two runs of one seed must repeat byte for byte, and
// a timing line that comparisons skip.
//
//   drav_headless_match --arena Maps/rift-crucible.runtime-arena.json
//       --ship assets/models/ship/<id>/ship.runtime.json --seed 42 --ticks 36000

#include <time.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "drav_core/bits.h"
#include "drav_core/hex.h"
#include "drav_core/sha256.h"
#include "drav_runtime/runtime.h"
#include "drav_ship_data/prepared_ship.h"
#include "headless_test_host.h"

namespace {

namespace pg = drav_simulation::power_grid;
using drav_runtime::DravRuntime;

// At 60 ticks a second this is one report for every 10 seconds of match time.
constexpr std::uint64_t kReportEvery = 600;
constexpr std::uint8_t kBotsPerTeam = 12;

struct Options {
    std::string arena;
    std::string ship;
    std::uint64_t seed = 0;
    std::uint64_t ticks = 0;
};

// Accepts a whole decimal number and nothing else. "42" gives 42, while "42x" stops before the end
// of the text, "" and "-1" have no digit where one is needed, and 18446744073709551616 overflows;
// all four give nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Reads the arguments as key and value pairs in any order, and a repeated key overwrites the
// earlier value. An unknown key or a bad number refuses the whole command line.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    // Seed 0 and 0 ticks are valid values, so whether the two were given has to be remembered
    // apart from the numbers.
    bool seed = false;
    bool ticks = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        const std::string_view value = argv[i + 1];
        if (key == "--arena") {
            options.arena = value;
        } else if (key == "--ship") {
            options.ship = value;
        } else if (key == "--seed" || key == "--ticks") {
            const auto number = parse_u64(value);
            if (!number) return std::nullopt;
            (key == "--seed" ? options.seed : options.ticks) = *number;
            (key == "--seed" ? seed : ticks) = true;
        } else {
            return std::nullopt;
        }
    }
    // The program name plus whole pairs makes argc odd, 9 for the four options. An even argc means
    // that a last key has no value; the loop above never looks at it, so it is caught here.
    if (argc % 2 == 0 || options.arena.empty() || options.ship.empty() || !seed || !ticks)
        return std::nullopt;
    return options;
}

// Gives nullopt when the file cannot be opened. An empty file opens and comes back as an empty
// string, which is then left to the parser of the document to judge.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // One bulk read: byte by byte, the sanitized runner took seconds over the arena.
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Called on an rvalue, str() can hand over its buffer without copying the document.
    return std::move(bytes).str();
}

// The ship catalogue of the match: the one packaged ship the run names.
std::optional<drav_runtime::RuntimeShipProducts> ship_products(const std::string& path) {
    // An unreadable file and a refused document both end as nullopt, so main prints one message
    // for the two.
    const auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    auto ship = drav_ship_data::prepare(*bytes);
    if (!ship) return std::nullopt;
    return drav_runtime::RuntimeShipProducts{std::move(*ship)};
}

// Little-endian dump of the match state for the digest.
class Dump {
  public:
    // Every value of the dump passes through here or through u32, so these two alone decide the
    // byte stream behind the digest.
    void u8(std::uint8_t v) { hasher_.update(std::span<const std::uint8_t>(&v, 1)); }
    void u32(std::uint32_t v) {
        // The bytes are shifted out one by one, lowest first, so the digest does not depend on the
        // byte order of the machine. 0x01020304 goes in as 04 03 02 01.
        const std::array<std::uint8_t, 4> b{std::uint8_t(v), std::uint8_t(v >> 8),
                                            std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        hasher_.update(b);
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    // Hashes the bit pattern, not a rounded value. A difference in the last bit of a position
    // changes the digest, and so does 0.0 against -0.0.
    void f32(float v) { u32(drav_core::bit_cast<std::uint32_t>(v)); }
    // Callable only on an expiring Dump, because finishing uses up the hasher and nothing may be
    // added afterwards.
    drav_core::sha256::Digest finish() && { return std::move(hasher_).finish(); }

  private:
    drav_core::sha256::Hasher hasher_;
};

// Feeds ships, energy, sockets, hangars, match counters, the bot world and the pilots into one
// hash. The order and width of the writes are the format: adding, dropping or swapping one changes
// the digests, which can then no longer be compared with those of an earlier build.
drav_core::sha256::Digest match_digest(const DravRuntime& runtime) {
    Dump d;
    for (std::size_t slot = 0; slot < drav_runtime::kShipSlots; ++slot) {
        const auto ship = runtime.physical_ship_world->snapshot(slot);
        // The presence byte keeps an empty slot apart from a filled one, so the fields of a later
        // slot cannot slide into the place of a missing one unnoticed.
        d.u8(ship ? 1 : 0);
        if (!ship) continue;
        const auto& t = ship->transform;
        d.u8(ship->active ? 1 : 0);
        for (const float v :
             {ship->shield, ship->armor, t.orientation.s(), t.orientation.x(), t.orientation.y(),
              t.orientation.z(), t.position.x(), t.position.y(), t.position.z(),
              t.linear_velocity.x(), t.linear_velocity.y(), t.linear_velocity.z()})
            d.f32(v);
        d.u32(ship->materialization_elapsed_ticks);
    }
    const pg::PowerGridMatch& match = *runtime.power_grid_match;
    for (const pg::ShipState& ship : match.fleet().ships()) {
        d.u32(ship.energy_milli);
        d.u32(ship.reserved_energy_milli);
    }
    for (const pg::SocketState& socket : match.network().sockets()) {
        d.u32(socket.health);
        d.u32(socket.relay_shield_health);
        d.u32(socket.construction_permille);
        // Zero stands for no owner, so the team number is raised by one: team 0 is written as 1
        // and team 1 as 2. The structure below is coded the same way.
        d.u8(socket.owner ? std::uint8_t(1 + pg::team_number(*socket.owner)) : 0);
        d.u8(socket.structure ? std::uint8_t(1 + static_cast<std::uint8_t>(*socket.structure)) : 0);
        d.u8(socket.powered ? 1 : 0);
    }
    for (const pg::HangarState& hangar : match.network().hangars()) {
        d.u32(hangar.health);
        d.u8(pg::team_number(hangar.owner));
    }
    const auto events = match.events();
    // The sequence of the newest event stands in for the whole event list, and 0 is written while
    // the list is empty.
    d.u64(events.size() == 0 ? 0 : events[events.size() - 1].sequence);
    d.u64(match.tick());
    d.u64(match.last_command_sequence());
    d.u64(static_cast<std::uint64_t>(match.team_score_milli(drav_gameplay::Team::A)));
    d.u64(static_cast<std::uint64_t>(match.team_score_milli(drav_gameplay::Team::B)));
    if (const auto latest = runtime.latest_combat_elimination()) d.u64(latest->event_sequence);
    if (const auto world = runtime.bot_world_snapshot()) {
        for (std::size_t team = 0; team < 2; ++team) {
            // All bits set marks a team without a target, which keeps the field at four bytes
            // whether or not there is one.
            d.u32(world->cut_targets[team].value_or(0xffffffffu));
            d.u32(world->stalled_cut_targets[team].value_or(0xffffffffu));
            d.u64(world->cut_progress_units[team]);
            d.u8(world->cut_damage_accepted[team] ? 1 : 0);
            d.u64(world->capacity_signatures[team]);
            d.u64(world->plan_revisions[team]);
            d.u8(world->assignment_counts[team]);
        }
        d.u8(world->capacity_violations);
        d.u64(world->commands_applied);
        d.u64(world->seed);
        d.u8(world->active_pilots);
    }
    for (std::size_t p = 0; p < drav_runtime::kShipSlots; ++p) {
        const auto pilot = runtime.bot_pilot(p);
        d.u8(pilot ? 1 : 0);
        if (!pilot) continue;
        const auto l = drav_runtime::bot_world::BotLivenessSnapshot::from(*pilot);
        d.u64(l.transition_tick);
        d.u32(static_cast<std::uint32_t>(l.target));
        d.u32(static_cast<std::uint32_t>(l.combat_target));
        d.u64(l.stationary_ticks);
        d.u64(l.unexplained_ticks);
        d.u64(l.reports);
        d.u8(l.stuck_episode);
        d.u8(l.flags);
        d.u8(static_cast<std::uint8_t>(pilot->mission.tracker().phase));
    }
    return std::move(d).finish();
}

// Running totals for one team since the Tally was made. The first three go to the team named in
// the event, the eliminations to the attacker's team.
struct TeamTally {
    std::uint64_t constructions = 0;
    std::uint64_t socket_damage = 0;
    std::uint64_t sockets_destroyed = 0;
    std::uint64_t eliminations = 0;
};

// Reads the events and eliminations that are new since the last call.
class Tally {
  public:
    // Starts at the newest event already in the match, so whatever happened during the start-up is
    // not counted.
    explicit Tally(const DravRuntime& runtime)
        : events_(drav_runtime::bot_world::latest_event_cursor(*runtime.power_grid_match)) {}

    // Meant to run once after each tick. The exhaustion count, the pilot shortfalls and the
    // pending ages all compare or add up per call, so a skipped or doubled call would change the
    // report.
    void observe(const DravRuntime& runtime) {
        const pg::PowerGridMatch& match = *runtime.power_grid_match;
        // Begins as the old cursor, so a walk that meets no event leaves the position where it
        // was.
        drav_runtime::bot_world::EventCursor latest = events_;
        drav_runtime::bot_world::walk_match_events(
            match.events(),
            [&](const pg::MatchEvent& event, const drav_runtime::bot_world::EventCursor& at) {
                // Moves on for every event walked, even those that are not counted. The filter on
                // the next line still compares with events_, the position of the previous call,
                // which is why that one is replaced only after the walk.
                latest = at;
                if (!drav_runtime::bot_world::after(at, events_) || !event.team) return;
                TeamTally& team = teams[pg::team_number(*event.team)];
                switch (event.kind) {
                    case pg::MatchEventKind::ConstructionComplete:
                        ++team.constructions;
                        break;
                    case pg::MatchEventKind::SocketDamaged:
                    case pg::MatchEventKind::RelayShieldDamaged:
                        // Damage without an actor is left out, so the figure holds only hits that
                        // someone caused.
                        if (event.actor) ++team.socket_damage;
                        break;
                    case pg::MatchEventKind::SocketDestroyed:
                        ++team.sockets_destroyed;
                        break;
                    default:
                        break;
                }
            });
        events_ = latest;
        std::size_t live = 0;
        for (std::size_t slot = 0; slot < drav_runtime::kShipSlots; ++slot) {
            const auto& ship = runtime.physical_ship_world->ships[slot];
            if (!ship || !ship->active) continue;
            ++live;
            // Measures in the ground plane only: the pad position holds x and z, and height is
            // ignored. The squared distance is compared with 4.0, the square of 2 units, so
            // offsets of 1.5 and 1.5 give 4.5 and count as moved. The mark is never cleared, even
            // if the ship returns.
            const double dx = double(ship->transform.position.x()) - ship->spawn_pad_position[0];
            const double dz = double(ship->transform.position.z()) - ship->spawn_pad_position[1];
            if (dx * dx + dz * dz > 4.0) moved[slot] = true;
        }
        // A ship live before and after the tick was live when the bots ran in it.
        if (live == drav_runtime::kShipSlots && live_before_ == drav_runtime::kShipSlots &&
            runtime.bot_world->active_pilots() != drav_runtime::kShipSlots)
            ++pilot_shortfalls;
        // Has to come after the comparison above, which needs the count of the previous tick.
        live_before_ = live;
        if (runtime.plasma_weapon_world) {
            // Adds one for each player whose flag is set on this tick, so a pool that stays full
            // for 5 ticks counts 5 times.
            for (const auto& player : runtime.plasma_weapon_world->players) {
                if (player && player->pool_exhausted) ++pool_exhaustions;
            }
        }
        // Unlike the totals, this is counted afresh on each tick, so a report shows how many
        // pilots are waiting too long at that moment.
        pending_deployables = 0;
        for (std::size_t slot = 0; slot < drav_runtime::kShipSlots; ++slot) {
            const auto& pilot = runtime.bot_world->pilot(slot);
            const auto& pending = pilot ? pilot->deployables.pending : std::nullopt;
            if (!pending) {
                pending_since[slot].reset();
                continue;
            }
            // A different sequence means a new action, so its wait starts at the present tick. The
            // same sequence keeps its first tick: an action first seen at tick 1000 counts as too
            // long from tick 1601 on.
            if (!pending_since[slot] || pending_since[slot]->sequence != pending->sequence)
                pending_since[slot] = Pending{pending->sequence, runtime.clock.tick_count};
            if (runtime.clock.tick_count - pending_since[slot]->since > kPendingTooLong)
                ++pending_deployables;
        }
        // Eliminations are fetched by their running number until there is none with the next one,
        // so several in one tick are all read and none is read twice.
        for (;;) {
            const auto elimination = runtime.combat_elimination(next_elimination_);
            if (!elimination) break;
            // Advances before the checks that can skip an entry. Further down, an elimination
            // without an attacker would be fetched again forever.
            ++next_elimination_;
            if (!elimination->attacker_player_id) continue;
            const auto attacker =
                runtime.player_control_world->slot(*elimination->attacker_player_id);
            const auto victim = runtime.player_control_world->slot(
                drav_gameplay::PlayerId{elimination->victim_player_id});
            // Counts only when both slots are known and the teams differ, so destroying a teammate
            // earns nothing.
            if (attacker && victim && attacker->team != victim->team)
                ++teams[pg::team_number(attacker->team)].eliminations;
        }
    }

    std::array<TeamTally, 2> teams{};
    // Ships that have been more than 2 units from their launch pad.
    std::array<bool, drav_runtime::kShipSlots> moved{};
    // Player ticks on which a shot found the plasma pool full.
    std::uint64_t pool_exhaustions = 0;
    // Pilots whose deployable action has waited for acceptance for over 600 ticks.
    std::uint64_t pending_deployables = 0;
    // Ticks on which every ship was live but fewer than all 24 pilots flew.
    std::uint64_t pilot_shortfalls = 0;

  private:
    static constexpr std::uint64_t kPendingTooLong = 600;
    // The action a pilot is waiting on and the tick on which observe() first saw it.
    struct Pending {
        std::int32_t sequence = 0;
        std::uint64_t since = 0;
    };
    std::array<std::optional<Pending>, drav_runtime::kShipSlots> pending_since{};
    drav_runtime::bot_world::EventCursor events_;
    // Numbering starts at 1, so the first call asks for the first elimination of the match.
    std::uint64_t next_elimination_ = 1;
    std::size_t live_before_ = 0;
};

// CPU time of the calling thread, not wall time. Time spent waiting or given to other processes is
// left out, and so is work done on other threads.
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Keeps every sample, as a percentile needs the whole set; memory grows by one double per tick.
struct Timing {
    std::vector<double> tick_us;
    void add(double us) { tick_us.push_back(us); }
    std::string line() const {
        // Without this the mean would divide by zero and back() would read from an empty vector.
        if (tick_us.empty()) return "timing tick_mean_us=0 tick_p99_us=0 tick_max_us=0";
        std::vector<double> sorted = tick_us;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (const double v : sorted)
            sum += v;
        // Takes the sample at 99 percent of the sorted order. With 200 samples that is index 198,
        // the second largest, and with 100 it is index 99, the maximum itself.
        const std::size_t p99 = std::min(sorted.size() - 1, sorted.size() * 99 / 100);
        char text[160];
        std::snprintf(text, sizeof text,
                      "timing tick_mean_us=%.1f tick_p99_us=%.1f tick_max_us=%.1f",
                      sum / double(sorted.size()), sorted[p99], sorted.back());
        return text;
    }
};

// Everything printed here has to follow from the seed and the tick alone. A time or an address in
// this line would make two equal runs differ, which is why the timing has a line of its own.
std::string report_line(const DravRuntime& runtime, const Tally& tally, std::uint64_t tick) {
    const pg::PowerGridMatch& match = *runtime.power_grid_match;
    const auto digest = match_digest(runtime);
    // Without a bot world the default snapshot is printed, so the line keeps the same fields.
    const auto world =
        runtime.bot_world_snapshot().value_or(drav_runtime::bot_world::BotWorldSnapshot{});
    std::ostringstream line;
    line << "tick=" << tick << " digest=" << drav_core::hex::lower(digest);
    for (std::size_t team = 0; team < 2; ++team) {
        const TeamTally& t = tally.teams[team];
        const char name = team == 0 ? 'A' : 'B';
        line << ' ' << name << ".score="
             << match.team_score_milli(team == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B)
             << ' ' << name << ".constructions=" << t.constructions << ' ' << name
             << ".socketDamage=" << t.socket_damage << ' ' << name
             << ".socketsDestroyed=" << t.sockets_destroyed << ' ' << name
             << ".eliminations=" << t.eliminations << ' ' << name
             << ".planRevision=" << world.plan_revisions[team];
    }
    // The casts to int matter for byte-sized counts, which a stream would otherwise print as
    // characters.
    line << " activePilots=" << int(world.active_pilots)
         << " commandsApplied=" << world.commands_applied
         << " capacityViolations=" << int(world.capacity_violations)
         << " poolExhaustions=" << tally.pool_exhaustions
         << " pendingDeployables=" << tally.pending_deployables
         << " pilotShortfalls=" << tally.pilot_shortfalls
         << " movedFromPads=" << std::count(tally.moved.begin(), tally.moved.end(), true);
    return line.str();
}

}  // namespace

// Returns 2 for a bad command line, 1 for refused input or a runtime failure, and 0 otherwise,
// also when the tick budget runs out before the battle is complete.
int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: drav_headless_match --arena P --ship P --seed N --ticks T\n");
        return 2;
    }
    auto products = ship_products(options->ship);
    if (!products) {
        std::fprintf(stderr, "the ship %s is not admitted\n", options->ship.c_str());
        return 1;
    }
    const auto document = read_file(options->arena);
    if (!document) {
        std::fprintf(stderr, "the arena %s cannot be read\n", options->arena.c_str());
        return 1;
    }
    auto arena = DravRuntime::prepare_arena(*document);
    if (!arena) {
        std::fprintf(stderr, "the arena %s is not admitted\n", options->arena.c_str());
        return 1;
    }

    drav_headless::HeadlessTestHost headless;
    headless.set_log_echo(true);
    DravRuntime runtime = DravRuntime::server_defaults(std::move(*products), options->seed);
    const auto fail = [](const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return 1;
    };
    // The steps build on one another: arena, control world, match, initialization, ships, then
    // bots. The first failure ends the run, so no tick is ever made on a half-started runtime.
    if (auto activated = runtime.activate_arena(std::move(*arena)); !activated)
        return fail(drav_runtime::to_string(activated.error()));
    if (!runtime.start_player_control_world(kBotsPerTeam))
        return fail("the control world did not start");
    if (auto started = runtime.start_power_grid_match(2 * kBotsPerTeam, 0); !started)
        return fail(drav_runtime::to_string(started.error()));
    if (auto initialized = runtime.initialize(); !initialized)
        return fail(drav_runtime::to_string(initialized.error()));
    // Two outcomes end the run here: an error, reported with its message, and a success that holds
    // false, meaning that no ship world was started.
    if (auto physical = runtime.start_physical_ship_world(headless.host()); !physical || !*physical)
        return fail(physical ? "nothing to start"
                             : std::string(drav_runtime::message(physical.error())));
    if (auto bots = runtime.start_bot_world(); !bots)
        return fail(std::string(bots.error().message()));

    // Made only after the start-up, since its constructor reads the running match to find where
    // counting begins.
    Tally tally(runtime);
    Timing timing;
    std::uint64_t tick = 0;
    while (tick < options->ticks) {
        const double before = thread_seconds();
        // The step is always 1/60 s, whatever the real time taken, and the gate answers Full each
        // time. The pace of the machine therefore cannot reach the match.
        const auto updated = runtime.update_internal(
            1.0f / 60.0f, headless.host(), [] { return drav_runtime::RuntimeTickGate::Full; });
        timing.add((thread_seconds() - before) * 1e6);
        if (!updated) {
            // The line carries the number of the last tick that succeeded, because `tick` is
            // updated only after a good update.
            std::printf("%s\n", report_line(runtime, tally, tick).c_str());
            return fail(drav_runtime::to_string(updated.error()));
        }
        // Taken from the runtime's clock, not counted here, so the reports and the budget follow
        // the ticks it actually ran.
        tick = runtime.clock.tick_count;
        tally.observe(runtime);
        if (tick % kReportEvery == 0) {
            std::printf("%s\n", report_line(runtime, tally, tick).c_str());
            // Shows progress during a long run even when the output goes to a pipe or a file,
            // where stdout is buffered in blocks.
            std::fflush(stdout);
        }
        // Checked after observe(), so what happened on the deciding tick is still counted.
        if (runtime.power_grid_match->complete()) break;
    }
    // A run that ends on a multiple of 600, such as 36000, has already printed its last report in
    // the loop. One that completes at tick 12345 gets it here.
    if (tick % kReportEvery != 0) std::printf("%s\n", report_line(runtime, tally, tick).c_str());
    std::printf("%s\n", timing.line().c_str());
    return 0;
}
