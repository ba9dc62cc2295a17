// The bot world's outer tick: cut damage from the match's event log, the combatant roster, each
// team's reservations, roster, objectives, planning gate and final-hangar runner, then the pilots
// in player order. The pilot's own tick is in bot_world_pilot.cpp.

#include "drav_runtime/bot_world.h"
#include "world_helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <limits>

#include "arena_data/arena.h"
#include "drav_runtime/bot_world_services.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime::bot_world {

namespace {

using drav_gameplay::PlayerId;

// Serves both the start and the update error, which share a `kind` and an inline `text`. Only the
// assert looks at the result of the write, so a new text has to fit the inline capacity.
template <class Error, class Kind>
Error make_error(Kind kind, std::string_view text) {
    Error error;
    error.kind = kind;
    // Every text of these errors is far below the capacity.
    [[maybe_unused]] const bool written = error.text.write_str(text);
    assert(written && "bot world error texts fit their inline capacity");
    return error;
}

BotWorldUpdateError update_error(BotWorldUpdateErrorKind kind, std::string_view text) {
    return BotWorldUpdateError::of(kind, text);
}

using detail::team_bit;

// The slots in play: player indices 0 .. 2n - 1, never past the 24 slots.
std::size_t slots_in_play(const AuthoritativePlayerControlWorld& controls) {
    // The mask drops the top bit of the count, as `create` does before it checks the roster, so
    // both see the same team size. With 5 per team this gives 10, so players 0 to 9 are visited.
    return std::size_t{2} * (controls.players_per_team() & 0x7f);
}

// Null for an index past the slots and for an empty slot. Each index below `slots_in_play` has to
// be filled, so the tick's loops report null as a composition error; only the choice of the
// final-hangar runner passes over it.
const PlayerControlSlot* slot_in_play(const AuthoritativePlayerControlWorld& controls,
                                      std::size_t player) {
    if (player >= kBotSlots) return nullptr;
    const auto& slot = controls.slot(PlayerId{static_cast<std::uint8_t>(player)});
    return slot ? &*slot : nullptr;
}

// An unbound slot is answered before the lookup, so a handle left in it is never used. A bound
// slot can still yield none when the fleet does not know its handle.
std::optional<pg::FleetShipSnapshot> fleet_ship(const pg::PowerGridMatch& match,
                                                const PlayerControlSlot& slot) {
    if (!slot.bound) return std::nullopt;
    return match.fleet().ship_by_handle(slot.fleet_handle);
}

// A bot-owned ship that flies: active physical record, fleet actor and fleet ship in play.
bool bot_ship_in_play(const BotWorldContext& c, const PlayerControlSlot& slot, std::size_t player) {
    // The physical world and the fleet each keep their own active flag, and both have to be set. A
    // ship under any other authority is refused first, so a remote player's ship never counts as
    // one of the bots here.
    if (slot.authority != PlayerControlAuthority::Bot) return false;
    const auto physical = c.physical_ships.snapshot(player);
    if (!physical || !physical->active) return false;
    const auto fleet = fleet_ship(c.power_grid, slot);
    return fleet && fleet->active;
}

}  // namespace

BotWorldStartError BotWorldStartError::of(BotWorldStartErrorKind kind, std::string_view text) {
    return make_error<BotWorldStartError>(kind, text);
}

BotWorldUpdateError BotWorldUpdateError::of(BotWorldUpdateErrorKind kind, std::string_view text) {
    return make_error<BotWorldUpdateError>(kind, text);
}

BotWorldUpdateError BotWorldUpdateError::composition() {
    return of(BotWorldUpdateErrorKind::Composition, "bot world composition is inconsistent");
}

// Starts from the plain composition error and appends the stage to its text, so stage "roster"
// reads "bot world composition is inconsistent during roster". The kind changes too, which lets
// callers tell the two apart without reading the text.
BotWorldUpdateError BotWorldUpdateError::composition_during(std::string_view stage) {
    BotWorldUpdateError error = composition();
    error.kind = BotWorldUpdateErrorKind::CompositionDuring;
    [[maybe_unused]] const bool written = error.text.write_fmt(" during {}", stage);
    assert(written && "composition stage names fit the error text");
    return error;
}

std::string to_debug_string(const BotMissionExecution& execution) {
    switch (execution.kind) {
        case BotMissionExecution::Kind::Idle:
            return "Idle";
        case BotMissionExecution::Kind::AlreadySatisfied:
            return "AlreadySatisfied";
        case BotMissionExecution::Kind::Applied: {
            // Indexed by the position of the alternative held in `outcome`, so the names must stay
            // in the order of that variant's alternatives, and a new alternative needs a name
            // here.
            static constexpr std::array<std::string_view, 9> kOutcomes{
                "ShipRegistered", "ShipMoved",           "ShipEnergySpent",
                "ShipDestroyed",  "ConstructionStarted", "StructureDamaged",
                "HangarDamaged",  "CaptureStarted",      "CaptureInterrupted"};
            return fmt::format("Applied({})", kOutcomes[execution.outcome.index()]);
        }
        case BotMissionExecution::Kind::Rejected:
            return fmt::format("Rejected({})", pg::to_string(execution.rejection));
    }
    // Reached only by a kind outside the enumeration; the cases above all return.
    return "Idle";
}

// --- arena view -------------------------------------------------------------------------------

BotArenaView BotArenaView::from(const arena_data::PreparedArena& arena) {
    const arena_data::PreparedArenaData& data = arena.data;
    BotArenaView view;
    view.grid = {data.grid_width, data.grid_height, data.tile_size};
    view.walkable = data.navigation.walkable_words;
    view.blocked = data.navigation.blocked_words;
    view.sockets.reserve(data.sockets.size());
    for (const auto& socket : data.sockets)
        view.sockets.push_back({socket.world_x, socket.world_z});
    // Launch points are grouped by hangar in arena order, and the group is added before the team
    // is looked at. A hangar of neither team therefore still contributes its pads but sets no
    // marker.
    for (const auto& hangar : data.hangars) {
        std::vector<ArenaPoint> pads;
        pads.reserve(hangar.staging_pads.size());
        for (const auto& pad : hangar.staging_pads)
            pads.push_back({pad.world_x, pad.world_z});
        view.launch_points.push_back(std::move(pads));
        const int side = hangar.team_slot == "team-a" ? 0 : hangar.team_slot == "team-b" ? 1 : -1;
        if (side < 0) continue;
        // A marker needs both coordinates; with one of them absent the side keeps its default. The
        // forward direction below is tested on its own, so a side can have a position without a
        // direction.
        if (hangar.compiled_power_terminal_world_x && hangar.compiled_power_terminal_world_z) {
            view.markers[side] = ArenaPoint{*hangar.compiled_power_terminal_world_x,
                                            *hangar.compiled_power_terminal_world_z};
        }
        if (hangar.compiled_power_terminal_forward_x && hangar.compiled_power_terminal_forward_z) {
            view.marker_forward[side] = ArenaPoint{*hangar.compiled_power_terminal_forward_x,
                                                   *hangar.compiled_power_terminal_forward_z};
        }
    }
    view.collision_box_count = arena.collision_box_count;
    view.arena_id = arena.arena_id;
    view.gameplay_digest = arena.source_gameplay_sha256;
    return view;
}

std::expected<ai::NavigationView, ai::NavigationError> BotArenaView::navigation(
    std::uint64_t revision) const {
    // The view is built anew on each call from the stored grid and words, and creation can fail,
    // so callers have to handle the error even after the grid passed `check_navigation_grid`.
    return ai::NavigationView::create(grid, walkable, blocked, revision);
}

// Compares whole coordinates without tolerance and searches the pads of all hangars, whichever
// team they belong to. A point one unit beside a pad is not a launch point.
bool BotArenaView::is_launch_point(std::int32_t x, std::int32_t z) const {
    for (const auto& group : launch_points) {
        for (const ArenaPoint& point : group) {
            if (point.x == x && point.z == z) return true;
        }
    }
    return false;
}

std::expected<void, ai::NavigationError> check_navigation_grid(std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::uint32_t tile_size) {
    // Zero sizes are refused along with anything above 65535, the largest value that fits in 16
    // bits. This runs before the cell count, so that the product below has a known bound.
    if (width == 0 || height == 0 || tile_size == 0 || width > 65535 || height > 65535 ||
        tile_size > 65535) {
        return std::unexpected(ai::NavigationError::InvalidGrid);
    }
    // After the side limits the product is at most 65535 * 65535 = 4294836225, so the 64-bit
    // multiplication cannot wrap and the comparison sees the true cell count.
    if (std::uint64_t{width} * height > ai::kMaxNavigationCells)
        return std::unexpected(ai::NavigationError::CellCapacity);
    return {};
}

// --- creation ---------------------------------------------------------------------------------

std::expected<BotTeam, BotWorldStartError> BotTeam::create(std::uint8_t team,
                                                           std::uint64_t candidate_capacity) {
    // The director is created first, so if it refuses the capacity its error is the one reported,
    // ahead of the buffer checks below.
    auto director = ai::TeamDirector::create(team, candidate_capacity);
    if (!director) {
        return std::unexpected(BotWorldStartError::of(BotWorldStartErrorKind::Director,
                                                      ai::to_string(director.error())));
    }
    // Both limits are tested before the buffer is created, which gives the two cases their own
    // texts. Other failures of the buffer's creation are passed on with the text of its own error.
    if (candidate_capacity == 0) {
        return std::unexpected(
            BotWorldStartError::of(BotWorldStartErrorKind::ObjectiveBuffer,
                                   "power-grid objective capacity must be positive"));
    }
    if (candidate_capacity > pg::kMaxObjectiveCapacity) {
        return std::unexpected(BotWorldStartError::of(
            BotWorldStartErrorKind::ObjectiveBuffer,
            fmt::format("power-grid objective capacity exceeds {}", pg::kMaxObjectiveCapacity)));
    }
    auto buffer = pg::PowerGridObjectiveBuffer::create(candidate_capacity);
    if (!buffer) {
        return std::unexpected(BotWorldStartError::of(BotWorldStartErrorKind::ObjectiveBuffer,
                                                      pg::to_string(buffer.error())));
    }
    // The snapshot list is sized once for twelve bots and refilled each tick by `advance_team`.
    // The last member is the final-hangar runner, which starts from its defaults.
    return BotTeam{std::move(*director),
                   std::move(*buffer),
                   drav_core::BoundedVec<ai::BotSnapshot>::with_capacity(12),
                   {}};
}

AuthoritativeBotWorld::AuthoritativeBotWorld(std::array<BotTeam, 2> teams, BotArenaView arena,
                                             arena_data::ArenaCollisionQueryScratch scratch)
    : teams_(std::move(teams)), arena_(std::move(arena)), scratch_(std::move(scratch)) {}

std::expected<AuthoritativeBotWorld, BotWorldStartError> AuthoritativeBotWorld::create(
    const AuthoritativePlayerControlWorld& controls, const pg::PowerGridMatch& match,
    const arena_data::PreparedArena& arena, const std::array<std::uint8_t, 32>& digest,
    std::uint64_t seed) {
    const std::uint8_t per_team = controls.players_per_team() & 0x7f;
    // A control world of 13 per team can exist; a bot world over it would fail every advance.
    if (per_team == 0 || per_team > kMaxBotPlayersPerTeam) {
        return std::unexpected(BotWorldStartError::of(BotWorldStartErrorKind::InvalidRoster,
                                                      "bot world roster is invalid"));
    }
    // Checked before anything is allocated: each pilot's navigator sizes itself by the grid.
    const auto& data = arena.data;
    if (auto grid = check_navigation_grid(data.grid_width, data.grid_height, data.tile_size);
        !grid) {
        return std::unexpected(BotWorldStartError::of(BotWorldStartErrorKind::Navigation,
                                                      ai::to_string(grid.error())));
    }

    // Each filled slot gets a pilot whatever its authority, because `advance_pilots` demands one
    // for every slot in play, not just for those a bot controls at the start.
    std::array<std::optional<BotPilot>, kBotSlots> pilots{};
    for (std::size_t i = 0; i < kBotSlots; ++i) {
        if (!controls.slot(PlayerId{static_cast<std::uint8_t>(i)})) continue;
        // Both halves of the player range receive the same sequence of roles. With 5 per team,
        // player 7 becomes k = 2, position 2 and role 2, the same as player 2, and positions 3 and
        // 4 start over with roles 0 and 1.
        const std::size_t k = i < per_team ? i : i - per_team;
        const std::size_t position = k % per_team;
        const auto role = static_cast<std::uint8_t>(position % 3);
        // The skill profile depends on the player index, the role and the digest, not on the seed.
        // The seed goes to the pilot separately, so another seed leaves the profiles as they are.
        const auto profile =
            ai::SkillProfile::deterministic(static_cast<std::uint8_t>(i), role, digest);
        pilots[i].emplace(static_cast<std::uint8_t>(i), static_cast<ai::BotRole>(role), seed,
                          profile);
    }

    // Room for one objective per socket and two per hangar, the same for both teams: 30 sockets
    // and 2 hangars give 34. The sum is formed in 64 bits.
    const std::uint64_t capacity =
        std::uint64_t{match.network().socket_count()} + 2 * match.network().hangars().size();
    auto first = BotTeam::create(0, capacity);
    if (!first) return std::unexpected(first.error());
    auto second = BotTeam::create(1, capacity);
    if (!second) return std::unexpected(second.error());

    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena.data);
    if (!scratch) {
        return std::unexpected(BotWorldStartError::of(BotWorldStartErrorKind::CollisionQuery,
                                                      arena_data::to_string(scratch.error())));
    }
    AuthoritativeBotWorld world({std::move(*first), std::move(*second)}, BotArenaView::from(arena),
                                std::move(*scratch));
    world.pilots_ = std::move(pilots);
    world.combatants_ = drav_core::BoundedVec<ai::CombatantSnapshot>::with_capacity(24);
    world.seed_ = seed;
    // Starts behind everything already in the match's log, so damage from before this world
    // existed is never booked to a director.
    world.observed_events_ = latest_event_cursor(match);
    return world;
}

// Walks the whole log and keeps the cursor of the last event visited. A log without events yields
// the default cursor, which `create` then uses as its starting point.
EventCursor latest_event_cursor(const pg::PowerGridMatch& match) {
    EventCursor latest{};
    walk_match_events(match.events(),
                      [&](const pg::MatchEvent&, const EventCursor& cursor) { latest = cursor; });
    return latest;
}

// --- the tick ---------------------------------------------------------------------------------

std::expected<void, BotWorldUpdateError> AuthoritativeBotWorld::advance(const BotWorldContext& c) {
    // Taken before any other step of the tick, so the copies show the ships as the tick found
    // them. All 24 entries are rewritten, and a missing ship gets an empty glance, so nothing from
    // the previous tick remains.
    for (std::size_t p = 0; p < kBotSlots; ++p) {
        const auto& ship = c.physical_ships.ships[p];
        glances_[p] = ship ? ShipGlance{true,
                                        ship->active,
                                        ship->transform.position.x(),
                                        ship->transform.position.y(),
                                        ship->transform.position.z(),
                                        ship->vitality.shield,
                                        ship->vitality.armor}
                           : ShipGlance{};
    }
    // The order matters: accepted cut damage reaches the directors before they decide whether to
    // plan, the combatant list is filled before both teams' reservations read it, and both teams
    // are finished before the first pilot runs. The first failure returns at once and earlier
    // steps are not undone.
    if (auto observed = observe_cut_damage(c); !observed) return observed;
    if (auto gathered = gather_combatants(c); !gathered) return gathered;
    for (std::uint8_t team = 0; team < 2; ++team) {
        if (auto advanced = advance_team(c, team); !advanced) return advanced;
    }
    return advance_pilots(c);
}

std::expected<void, BotWorldUpdateError> AuthoritativeBotWorld::observe_cut_damage(
    const BotWorldContext& c) {
    const std::size_t in_play = slots_in_play(c.player_control);
    // The walk's callback does not return a verdict, so the first failure is kept here and makes
    // the later events pass without effect.
    std::optional<BotWorldUpdateError> failure;
    EventCursor latest = observed_events_;
    walk_match_events(
        c.power_grid.events(), [&](const pg::MatchEvent& event, const EventCursor& at) {
            // Moves on for every event, including those the filters below drop, so that a dropped
            // event is not examined again by the next call.
            latest = at;
            if (failure || !after(at, observed_events_)) return;
            // The match records only accepted, non-friendly damage; the amount is what it absorbed.
            if (event.kind != pg::MatchEventKind::SocketDamaged &&
                event.kind != pg::MatchEventKind::RelayShieldDamaged) {
                return;
            }
            // Only damage with a known team and actor, a socket as its target and an amount above
            // zero can count towards a cut. The optional fields are read further down without
            // another test, so this check has to stay in front.
            if (!event.team || !event.actor || event.absorbed_damage == 0 ||
                event.target.tag != pg::MatchEventTarget::Tag::Socket) {
                return;
            }
            // The event names its actor by fleet handle, so the player slot is found by comparing
            // handles. The bound test comes first because the handle of an unbound slot must not
            // match.
            const PlayerControlSlot* actor = nullptr;
            for (std::size_t p = 0; p < in_play; ++p) {
                const PlayerControlSlot* slot = slot_in_play(c.player_control, p);
                if (slot == nullptr) {
                    failure = BotWorldUpdateError::composition();
                    return;
                }
                if (slot->bound && slot->fleet_handle == *event.actor) {
                    actor = slot;
                    break;
                }
            }
            // Damage by a remote player is left out, and so is damage whose actor has no slot now
            // or sits on another team than the event says.
            if (actor == nullptr || actor->team != *event.team ||
                actor->authority == PlayerControlAuthority::Remote) {
                return;
            }
            // Booking takes two steps: the director first forms an observation of the socket from
            // the current match, then the absorbed amount is recorded against that observation.
            // Either step can refuse, and both report as a cut lease error.
            ai::TeamDirector& director = teams_[team_bit(*event.team)].director;
            const auto observation =
                director.observe_cut_damage(c.power_grid, event.target.socket.value);
            if (!observation) {
                failure = update_error(BotWorldUpdateErrorKind::CutLease,
                                       ai::to_string(observation.error()));
                return;
            }
            const auto booked =
                director.record_accepted_cut_damage(*observation, event.absorbed_damage);
            if (!booked) {
                failure =
                    update_error(BotWorldUpdateErrorKind::CutLease, ai::to_string(booked.error()));
            }
        });
    // The cursor is stored only after a walk without failure. Damage logged later in this tick,
    // after the walk, is picked up by the next call.
    if (failure) return std::unexpected(*failure);
    observed_events_ = latest;
    return {};
}

std::expected<void, BotWorldUpdateError> AuthoritativeBotWorld::gather_combatants(
    const BotWorldContext& c) {
    combatants_.clear();
    const std::size_t in_play = slots_in_play(c.player_control);
    for (std::size_t p = 0; p < in_play; ++p) {
        const PlayerControlSlot* slot = slot_in_play(c.player_control, p);
        if (slot == nullptr) return std::unexpected(BotWorldUpdateError::composition());
        // Every slot in play gets an entry, with the flag telling whether a bot's ship is flying
        // there. A remote player's slot is listed with the flag false, so the list length depends
        // on the roster alone.
        const ai::CombatantSnapshot combatant{bot_ship_in_play(c, *slot, p), team_bit(slot->team),
                                              static_cast<std::uint8_t>(p)};
        // The list holds 24 and p stays below 24.
        [[maybe_unused]] const auto pushed = combatants_.push(combatant);
        assert(pushed && "the combatant list holds every slot");
    }
    return {};
}

std::expected<void, BotWorldUpdateError> AuthoritativeBotWorld::advance_team(
    const BotWorldContext& c, std::uint8_t team) {
    BotTeam& t = teams_[team];
    // Runs before planning, and over the combatants of both teams rather than this team's alone,
    // so the reservations are up to date when the director plans.
    if (auto advanced = t.director.advance_engagement_reservations(combatants_.span()); !advanced) {
        return std::unexpected(update_error(BotWorldUpdateErrorKind::EngagementReservation,
                                            ai::to_string(advanced.error())));
    }

    t.bot_snapshots.clear();
    const std::size_t in_play = slots_in_play(c.player_control);
    for (std::size_t p = 0; p < in_play; ++p) {
        const PlayerControlSlot* slot = slot_in_play(c.player_control, p);
        if (slot == nullptr) return std::unexpected(BotWorldUpdateError::composition());
        if (team_bit(slot->team) != team || slot->authority != PlayerControlAuthority::Bot)
            continue;
        const auto physical = c.physical_ships.snapshot(p);
        // A bot without an active ship is simply left out of the roster. Once the ship is active,
        // a missing pilot or fleet ship means that the worlds disagree, and that is an error
        // instead.
        if (!physical || !physical->active) continue;
        const auto fleet = fleet_ship(c.power_grid, *slot);
        if (!pilots_[p] || !fleet) return std::unexpected(BotWorldUpdateError::composition());
        // The position handed to the director is the ship's home from the fleet, not where the
        // ship is flying now.
        const ai::BotSnapshot snapshot{fleet->home.x, fleet->home.z, static_cast<std::uint8_t>(p),
                                       pilots_[p]->role};
        if (!t.bot_snapshots.push(snapshot)) {
            // Twelve per team at most; a larger roster was refused at start.
            return std::unexpected(BotWorldUpdateError::composition());
        }
    }

    // Projected every tick into the team's own buffer, which is reused. `candidates` below refers
    // to that buffer, so it must not be used after another projection into it.
    const auto projected = c.power_grid.project_objectives(
        team == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B, t.objectives);
    if (!projected) {
        return std::unexpected(update_error(BotWorldUpdateErrorKind::ObjectiveBuffer,
                                            pg::to_string(projected.error())));
    }
    const std::span<const pg::PowerGridObjective> candidates = t.objectives.entries();
    // Projection happens each tick but planning only when the director asks for it, and both calls
    // get the same roster and candidates, so the plan rests on what the gate judged.
    if (t.director.needs_plan(c.power_grid.tick(), t.bot_snapshots.span(), candidates)) {
        if (auto planned = t.director.plan(c.power_grid, t.bot_snapshots.span(), candidates);
            !planned) {
            return std::unexpected(
                update_error(BotWorldUpdateErrorKind::Director, ai::to_string(planned.error())));
        }
    }
    // Has to follow the planning, because it reads the director's assignments and should see this
    // tick's plan.
    choose_final_hangar_runner(c, team);
    return {};
}

void AuthoritativeBotWorld::choose_final_hangar_runner(const BotWorldContext& c,
                                                       std::uint8_t team) {
    // Keeps at most one bot of the team as the one to take the fallen enemy hangar. The choice
    // lasts between ticks: `side` holds the hangar side it was made for, 2 meaning none, and
    // `runner` has meaning for the choice only while `active` is set.
    BotTeam& t = teams_[team];
    FinalHangarRunner& runner = t.final_hangar;
    const auto& assignments = t.director.assignments();
    std::optional<std::uint8_t> target_bot;
    std::uint8_t target_side = 2;
    // The first bot in index order with an order to attack a hangar decides the target; later ones
    // are not looked at, even if they attack the other side. The low bit of the hangar number is
    // its side.
    for (std::size_t bot = 0; bot < assignments.size(); ++bot) {
        const auto& slot = assignments[bot];
        if (!slot.objective || slot.objective->directive.kind != pg::ObjectiveKind::AttackHangar)
            continue;
        target_bot = static_cast<std::uint8_t>(bot);
        target_side = pg::hangar_number(slot.objective->directive.hangar) & 1;
        break;
    }
    if (!target_bot) {
        runner.active = false;
        runner.side = 2;
        return;
    }
    const pg::PhysicalSide side = target_side == 0 ? pg::PhysicalSide::A : pg::PhysicalSide::B;
    const drav_gameplay::Team own = team == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B;
    const std::size_t in_play = slots_in_play(c.player_control);

    const auto find_slot = [&](pg::ActorHandle handle) -> std::optional<std::uint8_t> {
        for (std::size_t p = 0; p < in_play; ++p) {
            const PlayerControlSlot* slot = slot_in_play(c.player_control, p);
            if (slot != nullptr && slot->bound && slot->fleet_handle == handle)
                return static_cast<std::uint8_t>(p);
        }
        return std::nullopt;
    };

    enum class Capturer : std::uint8_t { Human, Bot, Nobody };
    // Only a capture by this team counts. If the capturing ship belongs to a bot that is no longer
    // in play, or its handle fits no slot, the state stays Nobody and the selection goes on as if
    // no one were capturing.
    Capturer capturer = Capturer::Nobody;
    std::uint8_t capturing = 0;
    const pg::HangarCaptureView capture = c.power_grid.capture(side);
    if (capture.active && capture.team == own) {
        if (const auto p = find_slot(capture.actor)) {
            const PlayerControlSlot& slot = *slot_in_play(c.player_control, *p);
            capturing = *p;
            if (slot.authority == PlayerControlAuthority::Remote) {
                capturer = Capturer::Human;
            } else if (bot_ship_in_play(c, slot, *p)) {
                capturer = Capturer::Bot;
            }
        }
    }

    const auto valid = [&](std::uint8_t p) {
        const PlayerControlSlot* slot = slot_in_play(c.player_control, p);
        return slot != nullptr && bot_ship_in_play(c, *slot, p);
    };
    // The runner chosen earlier must still be active and its ship in play. This is evaluated
    // before the side is compared further down, so it says nothing yet about the target.
    const bool existing_valid = runner.active && runner.runner < kBotSlots && valid(runner.runner);

    // Picks two candidates from the attacking squad, each the first in squad order: `charged` has
    // at least 85 percent of the initial energy, `any` is merely in play. With 10000 milli-units
    // at the start the threshold is 8500.
    std::optional<std::uint8_t> charged;
    std::optional<std::uint8_t> any;
    if (const auto squad = t.director.attack_squad(*target_bot)) {
        std::array<ai::SquadMember, ai::kDirectorBots> members{};
        const std::size_t count = squad->members(members);
        const std::uint64_t needed =
            std::uint64_t{c.power_grid.rules().initial_energy_milli} * 850 / 1000;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t p = members[i].bot;
            if (p >= in_play || !valid(p)) continue;
            const auto fleet = fleet_ship(c.power_grid, *slot_in_play(c.player_control, p));
            if (!charged && fleet && fleet->energy_milli >= needed) charged = p;
            if (!any) any = p;
        }
    }

    const pg::HangarState& hangar = c.power_grid.network().hangar(side);
    // A runner is needed only for an enemy hangar whose health is zero. While it still has health,
    // or once the team owns it, the choice is cleared, so the next need starts afresh.
    if (hangar.owner == own || hangar.health != 0) {
        runner.active = false;
        runner.side = 2;
        return;
    }
    bool keep_active = existing_valid;
    // A choice made for another side does not carry over. As `existing_valid` was computed
    // earlier, a runner of the old side is released in this tick, if no one is capturing, and the
    // next tick picks a new one.
    if (runner.side == 2 || runner.side != target_side) {
        runner.active = false;
        keep_active = false;
    }
    runner.side = target_side;
    // Precedence: a human who is capturing leaves no bot active, a capturing bot takes the role
    // even from the current runner, then the current runner stays, then the charged candidate,
    // then any. The current runner keeps its role when its energy drops below the threshold, which
    // avoids switching from tick to tick.
    if (capturer == Capturer::Human) {
        runner.runner = capturing;
        runner.active = false;
    } else if (capturer == Capturer::Bot) {
        runner.runner = capturing;
        runner.active = true;
    } else if (existing_valid) {
        runner.active = keep_active;
    } else if (charged) {
        runner.runner = *charged;
        runner.active = true;
    } else {
        // With no candidate at all the index falls back to 0, but `active` is false then, so
        // player 0 is not selected by it.
        runner.runner = any.value_or(0);
        runner.active = any.has_value();
    }
}

std::expected<void, BotWorldUpdateError> AuthoritativeBotWorld::advance_pilots(
    const BotWorldContext& c) {
    // Starts from zero on each pass, while `commands_applied_` keeps adding up over the life of
    // the world.
    active_pilots_ = 0;
    const std::size_t in_play = slots_in_play(c.player_control);
    for (std::size_t p = 0; p < in_play; ++p) {
        const PlayerControlSlot* slot = slot_in_play(c.player_control, p);
        if (slot == nullptr || !pilots_[p])
            return std::unexpected(BotWorldUpdateError::composition());
        // Pilots run in ascending player order, and a failing one ends the pass; what earlier
        // pilots have done stays done.
        auto written = pilot_tick(c, static_cast<std::uint8_t>(p));
        if (!written) return std::unexpected(written.error());
        // Counts the pilots that report a command as written. The counter stops at its largest
        // value instead of wrapping to zero.
        if (*written && commands_applied_ != std::numeric_limits<std::uint64_t>::max())
            ++commands_applied_;
    }
    return {};
}

// --- snapshots --------------------------------------------------------------------------------

BotWorldSnapshot AuthoritativeBotWorld::snapshot() const {
    BotWorldSnapshot s;
    for (std::size_t team = 0; team < 2; ++team) {
        const ai::TeamDirector& director = teams_[team].director;
        const ai::CutLease& lease = director.cut_lease();
        s.cut_targets[team] = lease.anchor;
        // Set only while the lease carries a block; otherwise the team's entry keeps its default
        // and shows no stalled target.
        if (lease.block) s.stalled_cut_targets[team] = lease.block->socket;
        s.cut_progress_units[team] = lease.damage;
        s.cut_damage_accepted[team] = lease.confirmed;
        // The capacities are reduced to one hash per team, enough to notice a change between
        // snapshots but not to read the values.
        s.capacity_signatures[team] = ai::capacity_hash(director.execution_capacities());
        s.plan_revisions[team] = director.plan_revision();
        // Limited to 255 before narrowing, so 300 assignments would show as 255 and not as 44.
        s.assignment_counts[team] =
            static_cast<std::uint8_t>(std::min<std::uint64_t>(director.assignment_count(), 255));
    }
    s.capacity_violations =
        planning::capacity_violation_total(teams_[0].director.capacity_violation_count(),
                                           teams_[1].director.capacity_violation_count());
    s.commands_applied = commands_applied_;
    s.seed = seed_;
    s.active_pilots = active_pilots_;
    return s;
}

std::optional<BotAttackSquadSnapshot> attack_squad_snapshot(const ai::TeamDirector& director,
                                                            std::uint8_t bot) {
    // The index is not checked here, so `bot` has to lie within the director's assignments. None
    // is returned for an empty assignment, for an objective other than a cut or a hangar attack,
    // and for a bot without a squad.
    const ai::AssignmentSlot& slot = director.assignments()[bot];
    if (slot.empty()) return std::nullopt;
    const auto kind = slot.objective->directive.kind;
    if (kind != pg::ObjectiveKind::Cut && kind != pg::ObjectiveKind::AttackHangar)
        return std::nullopt;
    const auto squad = director.attack_squad(bot);
    if (!squad) return std::nullopt;
    std::array<ai::SquadMember, ai::kDirectorBots> members{};
    const std::size_t count = squad->members(members);
    BotAttackSquadSnapshot snapshot{
        squad->key(), static_cast<std::uint8_t>(std::min<std::size_t>(count, 255)), 0};
    // Sets one bit per role present, so members with roles 0, 2 and 2 give a mask of 5. The mask
    // tells which roles the squad has; how many members there are is in the count.
    for (std::size_t i = 0; i < count; ++i) {
        snapshot.role_mask = static_cast<std::uint8_t>(
            snapshot.role_mask | (1u << static_cast<unsigned>(members[i].role)));
    }
    return snapshot;
}

std::optional<BotPilotSnapshot> AuthoritativeBotWorld::pilot_snapshot(std::size_t player) const {
    // Only the assert guards the index; an empty slot is answered with none.
    assert(player < kBotSlots && "pilot snapshots are asked for player indices below 24");
    if (!pilots_[player]) return std::nullopt;
    const BotPilot& pilot = *pilots_[player];
    BotPilotSnapshot s;
    s.mission = pilot.mission;
    s.safety = pilot.safety;
    s.flare = pilot.flare;
    s.evasion = pilot.evasion;
    s.structure_attack = pilot.structure_attack.snapshot;
    s.execution = pilot.execution;
    s.recovery_threshold = pilot.recovery_threshold;
    s.recovery_anchor = pilot.recovery_anchor;
    s.bot = pilot.bot;
    s.trigger_sequence = pilot.latch.last_sequence;
    s.ledger = pilot.ledger.counters;
    s.combat_committed = pilot.engagement.last.committed;
    s.combat_target = pilot.engagement.last.target;
    s.doctrine = pilot.engagement.last.state;
    s.final_hangar_runner = pilot.runner;
    s.role = pilot.role;
    s.slot = pilot.slot;
    // The first director that holds an assignment for the bot.
    for (const BotTeam& team : teams_) {
        // Both directors are asked, because the pilot does not record its team here. The squad is
        // taken from the same director as the assignment, so the two always belong together.
        const ai::AssignmentSlot& slot = team.director.assignments()[pilot.bot];
        if (slot.empty()) continue;
        s.assignment = slot;
        s.attack_squad = attack_squad_snapshot(team.director, pilot.bot);
        break;
    }
    return s;
}

namespace {

std::string_view role_label(ai::BotRole role) {
    switch (role) {
        case ai::BotRole::Builder:
            return "builder";
        case ai::BotRole::Raider:
            return "raider";
        case ai::BotRole::Guardian:
            return "guardian";
        case ai::BotRole::Empty:
            break;
    }
    // An empty or unknown role is reported as "builder", so this label alone does not prove that
    // the role was assigned.
    return "builder";
}

std::string_view reason_label(ai::AssignmentMode mode) {
    switch (mode) {
        case ai::AssignmentMode::Mandatory:
            return "mandatory_coverage";
        case ai::AssignmentMode::Scored:
            return "best_bounded_bid";
        case ai::AssignmentMode::Kept:
            return "retained_useful_work";
        case ai::AssignmentMode::DesignatedCut:
            return "player_designation";
        case ai::AssignmentMode::ReservePatrol:
            return "home_reserve_patrol";
        case ai::AssignmentMode::None:
            break;
    }
    // `BotLivenessSnapshot::from` compares against this exact text to recognise a mode without a
    // label, so the two have to change together.
    return "none";
}

std::string_view objective_label(pg::ObjectiveKind kind) {
    // Indexed by the enumeration's value, so the order is fixed. Two kinds, at positions 1 and 5,
    // share the label "defend" and cannot be told apart in the report.
    static constexpr std::array<std::string_view, 7> kLabels{
        "expand", "defend", "cut", "recover", "attack-hangar", "defend", "reserve-patrol"};
    return kLabels[static_cast<std::size_t>(kind)];
}

std::string_view stuck_label(std::uint8_t step) {
    switch (step) {
        case 0:
            return "local_manoeuvre";
        case 1:
            return "route_invalidation";
        case 2:
            return "mission_replan";
        default:
            return "none";
    }
}

}  // namespace

BotLivenessSnapshot BotLivenessSnapshot::from(const BotPilotSnapshot& pilot) {
    BotLivenessSnapshot s;
    const ai::ActivityLiveness& liveness = pilot.safety.liveness;
    // The transition fields are filled only once a transition has been recorded; until then
    // `transition_present` tells readers to ignore them.
    if (liveness.transition_to != ai::kNoActivity) {
        s.transition_present = true;
        s.transition_tick = liveness.last_transition_tick;
        s.transition_from = ai::to_string(static_cast<ai::BotActivity>(liveness.transition_from));
        s.transition_to = ai::to_string(static_cast<ai::BotActivity>(liveness.transition_to));
    }
    s.role = role_label(pilot.role);
    // Counts as assigned only with a mode that has a label. The objective is tested separately
    // below, so a report can give a reason while the objective stays "none" and the target -1.
    const bool assigned = pilot.assignment.mode != ai::AssignmentMode::None &&
                          reason_label(pilot.assignment.mode) != "none";
    s.assignment_reason = reason_label(pilot.assignment.mode);
    s.objective = "none";
    s.target = -1;
    if (assigned && pilot.assignment.objective) {
        const pg::ObjectiveDirective& d = pilot.assignment.objective->directive;
        s.objective = objective_label(d.kind);
        // The target's meaning depends on the objective: a socket number for the four kinds
        // listed, otherwise the hangar's side, 0 or 1. A target of 1 can thus be socket 1 or side
        // 1, and has to be read with the objective.
        switch (d.kind) {
            case pg::ObjectiveKind::Expand:
            case pg::ObjectiveKind::DefendStructure:
            case pg::ObjectiveKind::Cut:
            case pg::ObjectiveKind::Recover:
                s.target = d.socket.value;
                break;
            default:
                s.target = pg::hangar_number(d.hangar) & 1;
                break;
        }
    }
    s.combat_target = pilot.combat_committed ? pilot.combat_target : -1;
    s.engagement = ai::to_string(pilot.doctrine);
    // Masking the index with 3 keeps it within the four names whatever value the decision holds.
    static constexpr std::array<std::string_view, 4> kDecisions{"stage", "approach", "fire",
                                                                "withdraw"};
    s.attack_decision =
        pilot.structure_attack
            ? kDecisions[static_cast<std::size_t>(pilot.structure_attack->decision) & 3]
            : "none";
    s.mission_phase = ai::to_string(pilot.mission.tracker().phase);
    // Several report names differ from their sources: the episode is the escalation's level, the
    // route invalidations are its repeats and the mission replans its escalations. The unexplained
    // ticks further down come from the travel stall counters.
    s.stuck_episode = pilot.safety.escalation.level;
    s.stuck_action = stuck_label(pilot.safety.escalation.last_step);
    s.route_invalidations = pilot.safety.escalation.repeats;
    s.mission_replans = pilot.safety.escalation.escalations;
    s.stationary_reason = ai::to_string(static_cast<ai::BotActivity>(liveness.activity));
    s.duration_ticks = liveness.activity_age;
    s.stationary_ticks = liveness.stationary_ticks;
    s.unexplained_ticks = liveness.travel_stall_ticks;
    s.maximum_unexplained_ticks = liveness.longest_travel_stall;
    s.unexplained_events = liveness.stall_episodes;
    s.reports = liveness.reports;
    s.player = pilot.slot;
    const bool combat = pilot.doctrine == ai::EngagementState::FavourableDuel ||
                        pilot.doctrine == ai::EngagementState::DefensiveIntercept;
    // Packs eight yes-or-no facts into one byte; a bot in a favourable duel with a recovery anchor
    // and nothing else set gives 1 + 2 = 3. The bit positions are the format, so readers depend on
    // them.
    std::uint8_t flags = 0;
    if (combat) flags |= 1u << 0;
    // 255 marks the absence of a recovery anchor, and 2 in the next line the absence of a dodge
    // side.
    if (pilot.recovery_anchor != 255) flags |= 1u << 1;
    if (pilot.evasion.dodge_side != 2) flags |= 1u << 2;
    if (pilot.attack_squad) flags |= 1u << 3;
    if (pilot.structure_attack && pilot.structure_attack->friendly_blocked) flags |= 1u << 4;
    if (pilot.final_hangar_runner) flags |= 1u << 5;
    // The one inverted bit: it is set while the corridor is not cleared.
    if (!pilot.safety.corridor.cleared) flags |= 1u << 6;
    if (liveness.sample_motion_intent) flags |= 1u << 7;
    s.flags = flags;
    return s;
}

}  // namespace drav_runtime::bot_world
