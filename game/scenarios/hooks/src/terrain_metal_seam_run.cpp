// The terrain/metal seam run's state machine (waiting for the ship, traversing, settling, passed or
// failed), its lines, its operations over the hosted runtime and its hook in the authority's
// frame. Every move goes through set_state, which writes the state line.

#include "drav_scenario_hooks/terrain_metal_seam_run.h"

#include "drav_core/float_text.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/acceptance_measure.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_scenarios/state_line.h"
#include "drav_server/rendered/authority.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_scenario_hooks::terrain_metal_seam {

namespace {

using drav_core::text::shortest_float;
using State = TerrainMetalSeamState;

constexpr std::string_view kSeamTarget = "terrain-metal-seam";

// Copies the text out at once, because the view belongs to the temporary that shortest_float
// returns and would dangle after this statement.
std::string seam_text(float value) {
    return std::string(shortest_float(value).view());
}

bool seam_write(drav_host_api::LogSink& log, std::uint32_t level, const std::string& line) {
    return drav_host_api::LogSinkExt::log(log, level, kSeamTarget, line).has_value();
}

// Stops at the largest value instead of wrapping to 0, which would make a frame or stall counter
// start over and slip under its limit.
std::uint32_t saturating_increment(std::uint32_t value) {
    return value == UINT32_MAX ? value : value + 1;
}

// The kind is optional, and a staging without one is logged as "none".
std::string_view kind_name(const TerrainMetalSeamStaging& staging) {
    return staging.kind ? log_name(*staging.kind) : std::string_view("none");
}

}  // namespace

// Spelling for the state lines. debug_name below gives the other spelling, used for the stage
// field in report_failure, so a new state needs an entry in both.
std::string_view state_name(TerrainMetalSeamState state) noexcept {
    switch (state) {
        case State::WaitingForShip:
            return "waiting-for-ship";
        case State::Traversing:
            return "traversing";
        case State::Settling:
            return "settling";
        case State::Passed:
            return "passed";
        case State::Failed:
            return "failed";
    }
    return "unknown";
}

std::string_view debug_name(TerrainMetalSeamState state) noexcept {
    switch (state) {
        case State::WaitingForShip:
            return "WaitingForShip";
        case State::Traversing:
            return "Traversing";
        case State::Settling:
            return "Settling";
        case State::Passed:
            return "Passed";
        case State::Failed:
            return "Failed";
    }
    return "Unknown";
}

// The state moves first and the write comes second: a false result means the line was not written,
// not that the move was undone. Callers answer it with fail, which then moves on to Failed.
bool TerrainMetalSeamRun::set_state(drav_host_api::LogSink& log, TerrainMetalSeamState next) {
    const State previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, kSeamTarget, state_name(previous),
                                            state_name(next));
}

// Returns false in all cases, so a step can end with "return fail(log)" and hand the failure up in
// one statement.
bool TerrainMetalSeamRun::fail(drav_host_api::LogSink& log) {
    // The run fails whether or not the log takes the state line.
    (void)set_state(log, State::Failed);
    return false;
}

// Has to be called before fail, because the stage it prints is the current state_, which fail
// replaces with Failed. A write that fails is ignored, since the run is about to fail anyway.
void TerrainMetalSeamRun::report_failure(drav_host_api::LogSink& log, std::string_view reason,
                                         std::optional<float> speed) const {
    const auto& m = measure_;
    const std::string speed_text = speed ? "Some(" + seam_text(*speed) + ")" : std::string("None");
    const std::string target =
        m.staging ? "Some(" + debug_text(*m.staging) + ")" : std::string("None");
    (void)seam_write(
        log, drav_host_api::kLogLevelError,
        fmt::format("[terrain-metal-seam] failed reason={} stage={} frames={} "
                    "progress={} stall={} speed={} target={}",
                    reason, debug_name(state_), m.frames, seam_text(m.maximum_progress),
                    m.maximum_stall, speed_text, target));
}

// Builds the shared text of the measured, passed and invalid-evidence lines, so the same numbers
// appear in each. The staging must already be set. The two collision fields are fixed zeros in the
// format, not measurements.
std::string TerrainMetalSeamRun::evidence(std::string_view arena,
                                          const TerrainMetalSeamSample& sample,
                                          float retained) const {
    const auto& m = measure_;
    const auto& s = *m.staging;
    const float rise = s.upper_top - s.lower_top;
    // The same rule as in settle: without a suspension step the rise counts as 0.
    const float suspension_rise = sample.suspension_steps > 0 ? sample.suspension_rise : 0.0f;
    return fmt::format(
        "arena={} kind={} module={} substrate={} metal={} rise={} frames={} progress={} "
        "suspensionSteps={} suspensionRise={} collisionGlides=0 collisionRise=0 retainedRatio={} "
        "stallMax={} clearanceMin={} wallEvents={} damageEvents={}",
        arena, kind_name(s), s.module_id, s.substrate_id, s.deck_id, seam_text(rise), m.frames,
        seam_text(m.maximum_progress), sample.suspension_steps, seam_text(suspension_rise),
        seam_text(retained), m.maximum_stall, seam_text(m.minimum_clearance), sample.wall_events,
        sample.damage_events);
}

// Takes one sample and folds it into the running measures; traverse and settle both go through
// here. launch must have stored the staging first, as it is dereferenced without a check. A failed
// sample leaves the measures untouched.
std::optional<TerrainMetalSeamSample> TerrainMetalSeamRun::observe(
    TerrainMetalSeamServices& services) {
    auto& m = measure_;
    const auto taken = services.sample(player_, *m.staging);
    if (!taken) return std::nullopt;
    const TerrainMetalSeamSample& sample = *taken;
    const auto& s = *m.staging;
    // Ground distance covered from the start, counted against the outward direction because the
    // ship starts outside the face and flies in. With outward (1, 0), a start at x 30 and the ship
    // now at x 18, progress is (18 - 30) * -1 = 12. Height plays no part.
    const float progress = (sample.position[0] - m.start_x) * (-s.outward[0]) +
                           (sample.position[2] - m.start_z) * (-s.outward[1]);
    // The best progress is kept for the reports; the arrival test in traverse uses the latest
    // value, so a ship that slid back has not arrived.
    m.maximum_progress = std::max(m.maximum_progress, progress);
    if (progress < limits::kArrivalProgress) {
        // Too small a gain since the previous sample counts as a stalled frame, and so does moving
        // backwards. Three such frames and then a good one set stall back to 0 but leave
        // maximum_stall at 3. Past the arrival distance nothing counts, so stopping there for the
        // settling is not held against the ship.
        if (progress - m.last_progress < limits::kStallGain) {
            m.stall = saturating_increment(m.stall);
            m.maximum_stall = std::max(m.maximum_stall, m.stall);
        } else {
            m.stall = 0;
        }
    } else {
        m.stall = 0;
    }
    // Updated after the stall test, which needs the previous sample's progress.
    m.last_progress = progress;
    if (sample.support_top) {
        // Measured from the ship's position, not from the bottom of its hull. A sample with no
        // support under it changes neither the clearance nor reached_upper.
        m.minimum_clearance =
            std::min(m.minimum_clearance, sample.position[1] - *sample.support_top);
        // Latches: one sample over the upper surface is enough, and later samples do not clear it.
        if (std::fabs(*sample.support_top - s.upper_top) <= limits::kRiseTolerance)
            m.reached_upper = true;
    }
    // Limited to the traverse, because the halted ship in Settling would pull the minimum down to
    // about zero. Samples taken while the suspension step count is still 0 are left out too.
    if (state_ == State::Traversing && sample.suspension_steps != 0)
        m.minimum_step_speed = std::min(m.minimum_step_speed, sample.speed);
    return taken;
}

// Does one state's work per call, so a change of state takes effect on the next tick. The end
// states are stable: Passed keeps answering true and Failed keeps answering false, however often
// it is called.
bool TerrainMetalSeamRun::advance(TerrainMetalSeamServices& services, drav_host_api::LogSink& log) {
    switch (state_) {
        case State::Passed:
            return true;
        case State::Failed:
            return false;
        case State::WaitingForShip:
            return launch(services, log);
        case State::Traversing:
            return traverse(services, log);
        case State::Settling:
            return settle(services, log);
    }
    return fail(log);
}

// Waits for the ship, then does the whole start in one tick: bots off, target found, ship placed
// and its speed confirmed. From the moment the ship is in play this either reaches Traversing or
// fails, so it is not tried twice.
bool TerrainMetalSeamRun::launch(TerrainMetalSeamServices& services, drav_host_api::LogSink& log) {
    const auto in_play = services.ship_in_play(player_);
    // No ship world yet and a ship not yet active both mean keep waiting, which is reported as
    // success.
    if (!in_play || !*in_play) return true;
    services.suspend_bots();
    bool failed = false;
    auto target = services.resolve_target(failed);
    // The failed flag and an empty target are both fatal here; there is no retry on another tick.
    if (failed || !target) return fail(log);
    const auto& s = *target;
    // Start point on the lower side, kLowerDistance out from the face. With a face at (10, 20),
    // outward (0, 1) and a distance d, it is (10, 20 + d).
    const float x = s.face[0] + s.outward[0] * kLowerDistance;
    const float z = s.face[1] + s.outward[1] * kLowerDistance;
    const float heading = s.heading();
    // Checked before the placement, so a bad staging cannot move the ship to a non-finite spot.
    if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(heading)) return fail(log);
    // Points against outward, towards the face. Its length is kLaunchSpeed just when outward has
    // unit length.
    const std::array<float, 2> velocity{-limits::kLaunchSpeed * s.outward[0],
                                        -limits::kLaunchSpeed * s.outward[1]};
    if (!services.place(player_, {x, s.lower_top + limits::kHoverHeight, z}, heading, velocity))
        return fail(log);
    auto& m = measure_;
    // Stored before the first sample is judged, because report_failure prints it and observe later
    // depends on it.
    m.staging = target;
    const auto first = services.sample(player_, s);
    if (!first) return fail(log);
    // Confirms that the launch really took, using the speed read back from the ship. The negated
    // form also fails a NaN speed.
    if (!(std::fabs(first->speed - limits::kLaunchSpeed) <= limits::kLaunchSpeedTolerance)) {
        report_failure(log, "initial-speed", first->speed);
        return fail(log);
    }
    // Progress is counted from where the ship was sampled, not from where it was asked to be.
    m.start_x = first->position[0];
    m.start_z = first->position[2];
    m.initial_speed = first->speed;
    // The launch tick counts as the first frame of the traverse.
    m.frames = 1;
    if (!set_state(log, State::Traversing)) return fail(log);
    const auto arena = services.arena_id();
    if (!seam_write(
            log, drav_host_api::kLogLevelInfo,
            fmt::format("[terrain-metal-seam] armed arena={} kind={} module={} "
                        "substrate={} metal={} rise={} heading={} lower={} upper={}",
                        arena ? *arena : "unknown", kind_name(s), s.module_id, s.substrate_id,
                        s.deck_id, seam_text(s.upper_top - s.lower_top), seam_text(heading),
                        seam_text(s.lower_top), seam_text(s.upper_top))))
        return fail(log);
    return true;
}

// Ends the traverse when the ship is far enough along and has been over the upper surface.
// Distance alone is not enough, since a ship could pass the mark without having been measured on
// the upper side.
bool TerrainMetalSeamRun::traverse(TerrainMetalSeamServices& services,
                                   drav_host_api::LogSink& log) {
    auto& m = measure_;
    if (!observe(services)) return fail(log);
    if (m.last_progress < limits::kArrivalProgress || !m.reached_upper) {
        m.frames = saturating_increment(m.frames);
        // With a limit of 3, the count starts at 1 and the third unfinished traverse makes it 4,
        // which times out. Arrival is tested first, so a ship that arrives on that same tick still
        // goes on to settle.
        if (m.frames > limits::kTraversalFrames) {
            report_failure(log, "traversal-timeout", std::nullopt);
            return fail(log);
        }
        return true;
    }
    // The ship is halted before the state changes, so the settle samples are those of a stopped
    // ship.
    if (!services.stop(player_)) return fail(log);
    // This tick counts as the first settle frame. With a limit of 3, the next settle brings the
    // count to 2 and waits, and the one after reaches 3 and is judged.
    m.settle_frames = 1;
    if (!set_state(log, State::Settling)) return fail(log);
    return true;
}

// Keeps sampling for the settle time, so a drop in clearance after the stop still counts, then
// judges the whole run once from the gathered measures and the last sample.
bool TerrainMetalSeamRun::settle(TerrainMetalSeamServices& services, drav_host_api::LogSink& log) {
    auto& m = measure_;
    const auto sample = observe(services);
    if (!sample) return fail(log);
    m.settle_frames = saturating_increment(m.settle_frames);
    if (m.settle_frames < limits::kSettleFrames) return true;
    const auto& s = *m.staging;
    // Share of the launch speed left at the slowest sample with a suspension step: 40 at launch
    // and 36 at the slowest gives 0.9. A launch speed of 0 gives 0 instead of a division by zero.
    const float retained = m.initial_speed > 0.0f ? m.minimum_step_speed / m.initial_speed : 0.0f;
    const float rise = s.upper_top - s.lower_top;
    const float suspension_rise = sample->suspension_steps > 0 ? sample->suspension_rise : 0.0f;
    // A ProductEdge seam is accepted without a suspension step. Other kinds, and a staging with no
    // kind, need proof that the suspension climbed the seam: for surfaces at 4 and 6 the reported
    // rise must match 2 within the tolerance, besides lying between 0.5 and 12.
    const bool valid =
        s.kind == TerrainMetalSeamKind::ProductEdge ||
        (sample->suspension_steps > 0 && suspension_rise >= 0.5f && suspension_rise <= 12.0f &&
         std::fabs(suspension_rise - rise) <= limits::kRiseTolerance);
    // Speed, stalls and clearance have limits, but a single wall or damage event is enough to fail
    // the run.
    const bool passes = valid && retained >= limits::kRetainedRatio &&
                        m.maximum_stall <= limits::kStallMaximum &&
                        m.minimum_clearance >= limits::kClearanceMinimum &&
                        sample->wall_events == 0 && sample->damage_events == 0;
    // Reported ahead of the verdict, so a failing run leaves its numbers and limits in the log as
    // well.
    drav_scenario_hooks::acceptance_measure::report(
        log, kSeamTarget, kSeamTarget,
        {{"traversalFrames", static_cast<float>(m.frames),
          static_cast<float>(limits::kTraversalFrames)},
         {"retainedRatio", retained, limits::kRetainedRatio},
         {"stallMax", static_cast<float>(m.maximum_stall),
          static_cast<float>(limits::kStallMaximum)},
         {"clearanceMin", m.minimum_clearance, limits::kClearanceMinimum}});
    const auto arena = services.arena_id();
    const std::string body = evidence(arena ? *arena : "unknown", *sample, retained);
    if (!passes) {
        (void)seam_write(log, drav_host_api::kLogLevelError,
                         "[terrain-metal-seam] failed reason=invalid-evidence " + body);
        return fail(log);
    }
    // Both lines carry the same body, and the state moves to Passed after both are written; a
    // refused write turns a good run into a failed one.
    if (!seam_write(log, drav_host_api::kLogLevelInfo, "[terrain-metal-seam] measured " + body))
        return fail(log);
    if (!seam_write(log, drav_host_api::kLogLevelInfo, "[terrain-metal-seam] passed " + body))
        return fail(log);
    if (!set_state(log, State::Passed)) return fail(log);
    return true;
}

// ---- The operations over the runtime.

std::expected<TerrainMetalSeamSample, drav_runtime::PhysicalShipWorldUpdateError>
sample_runtime_ship(const drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player,
                    const TerrainMetalSeamStaging& staging) {
    using Error = drav_runtime::PhysicalShipWorldUpdateError;
    using Kind = drav_runtime::PhysicalShipWorldUpdateErrorKind;
    // One error for three cases: no ship world, a player id beyond the slots and an empty slot.
    const auto missing = std::unexpected(Error::of(Kind::MissingPlayer));
    if (!runtime.arena) return std::unexpected(Error::of(Kind::InvalidAcceptancePosition));
    if (!runtime.physical_ship_world || player.value >= drav_runtime::kShipSlots) return missing;
    const auto& slot = runtime.physical_ship_world->ships[player.value];
    if (!slot) return missing;
    const drav_runtime::PhysicalPlayerShip& ship = *slot;
    const auto& p = ship.transform.position;
    const auto& arena = runtime.arena->data;
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    // Wraps a query error with its detail kept, for both the scratch set-up and the support
    // search.
    const auto arena_failure = [](const arena_data::ArenaCollisionQueryError& error) {
        auto wrapped = Error::of(Kind::Arena);
        wrapped.arena = error;
        return std::unexpected(wrapped);
    };
    if (!scratch) return arena_failure(scratch.error());
    // The search reaches kSampleReach above the ship's position, so a surface slightly higher than
    // that point is still found while the ship climbs the seam.
    const auto top = support_top(arena, *scratch, {p.x(), p.z()}, staging.footprint(),
                                 p.y() + limits::kSampleReach);
    if (!top) return arena_failure(top.error());
    TerrainMetalSeamSample sample;
    sample.support_top = *top;
    const auto& telemetry = runtime.physical_ship_world->wall_impacts[player.value];
    sample.wall_events = telemetry.static_wall_impact_count;
    sample.damage_events = telemetry.damage_event_count;
    sample.position = {p.x(), p.y(), p.z()};
    const auto& v = ship.transform.linear_velocity;
    // Full speed with the vertical part included, so bouncing adds to what launch and observe
    // compare.
    sample.speed = std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
    sample.suspension_steps = ship.hover.glidable_support_step_count;
    // The last rise means something only after a step has been counted, so it is reported as 0
    // until then.
    sample.suspension_rise =
        ship.hover.glidable_support_step_count > 0 ? ship.hover.last_glidable_support_rise : 0.0f;
    return sample;
}

std::expected<void, drav_runtime::PhysicalShipWorldUpdateError> place_launched_ship(
    drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& physics,
    drav_gameplay::PlayerId player, const std::array<float, 3>& position, float heading_degrees,
    const std::array<float, 2>& velocity, float speed) {
    using Error = drav_runtime::PhysicalShipWorldUpdateError;
    using Kind = drav_runtime::PhysicalShipWorldUpdateErrorKind;
    // Half the heading in radians, as a quaternion about the vertical axis needs. A heading of 90
    // gives 0.785, and so w and y of about 0.707 each.
    const float half = heading_degrees * 0.017453292f * 0.5f;
    const float w = std::cos(half), y = std::sin(half);
    const float norm = w * w + y * y;
    // For a finite heading the squares add up to 1 apart from rounding, so this range mainly
    // catches an infinite or NaN heading, whose cosine and sine are NaN. Velocity is checked here
    // too, before the ship is moved.
    if (!(norm >= 0.999f && norm <= 1.001f) || !std::isfinite(velocity[0]) ||
        !std::isfinite(velocity[1]))
        return std::unexpected(Error::of(Kind::InvalidAcceptancePosition));
    const auto orientation = drav_host_api::PhysicsOrientation::try_new(w, 0.0f, y, 0.0f);
    if (!orientation) return std::unexpected(Error::of(Kind::InvalidAcceptancePosition));
    if (auto moved = runtime.relocate_ship_with_pose(physics, player, position, *orientation,
                                                     heading_degrees);
        !moved)
        return moved;
    // The slot is dereferenced unchecked, relying on the relocation above having succeeded for
    // this player. An error from here on leaves the ship already at its new place.
    drav_runtime::PhysicalPlayerShip& ship = *runtime.physical_ship_world->ships[player.value];
    // The second velocity entry is world z, not height; the launch has no vertical part.
    const auto moving = drav_host_api::PhysicsVector3::try_new(velocity[0], 0.0f, velocity[1]);
    if (!moving) return std::unexpected(Error::of(Kind::InvalidAcceptancePosition));
    const drav_host_api::PhysicsTransform launched{ship.transform.position,
                                                   ship.transform.orientation, *moving};
    // The physics body is set first and the runtime's own copy after it, so a refused transform
    // does not leave the copy claiming a velocity the body lacks.
    if (auto set = ship.set_native_transform(physics, launched); !set)
        return std::unexpected(Error::of_host(set.error()));
    ship.transform = launched;
    // The flight state keeps its own forward speed and is given the launch speed as well. The
    // caller must pass a speed equal to the velocity's length, as place does with kLaunchSpeed.
    ship.flight.local_forward_velocity = speed;
    return {};
}

// Empty means there is no ship world; false means the player has no snapshot or an inactive one.
std::optional<bool> RuntimeTerrainMetalSeamServices::ship_in_play(drav_gameplay::PlayerId player) {
    const auto& runtime = view_.runtime;
    if (!runtime.physical_ship_world) return std::nullopt;
    const auto snapshot = runtime.physical_ship_world->snapshot(player.value);
    return snapshot && snapshot->active;
}

void RuntimeTerrainMetalSeamServices::suspend_bots() {
    actions_.runtime.bots_suspended = true;
}

// Each empty return also sets failed, but the flag is not cleared on success, so the caller has to
// start it at false, as launch does.
std::optional<TerrainMetalSeamStaging> RuntimeTerrainMetalSeamServices::resolve_target(
    bool& failed) {
    const auto& runtime = view_.runtime;
    if (!runtime.arena) {
        failed = true;
        return std::nullopt;
    }
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    if (!scratch) {
        failed = true;
        return std::nullopt;
    }
    // The namespace is spelled out because this member function hides the free function of the
    // same name.
    const auto target = terrain_metal_seam::resolve_target(runtime.arena->data, *scratch);
    if (!target) {
        failed = true;
        return std::nullopt;
    }
    return *target;
}

bool RuntimeTerrainMetalSeamServices::place(drav_gameplay::PlayerId player,
                                            const std::array<float, 3>& position,
                                            float heading_degrees,
                                            const std::array<float, 2>& velocity) {
    return place_launched_ship(actions_.runtime, actions_.physics, player, position,
                               heading_degrees, velocity, limits::kLaunchSpeed)
        .has_value();
}

bool RuntimeTerrainMetalSeamServices::stop(drav_gameplay::PlayerId player) {
    return actions_.runtime.halt_ship(actions_.physics, player).has_value();
}

// Drops the reason for a failed sample; the run just sees an empty result and fails on it.
std::optional<TerrainMetalSeamSample> RuntimeTerrainMetalSeamServices::sample(
    drav_gameplay::PlayerId player, const TerrainMetalSeamStaging& staging) {
    const auto taken = sample_runtime_ship(view_.runtime, player, staging);
    if (!taken) return std::nullopt;
    return *taken;
}

std::optional<std::string> RuntimeTerrainMetalSeamServices::arena_id() {
    if (!view_.runtime.arena) return std::nullopt;
    return view_.runtime.arena->arena_id;
}

namespace {

// The run's step in the hosted authority's frame: in the match phase only; a failed step ends the
// frame with the authority's TerrainMetalSeam error.
class TerrainMetalSeamAuthorityHook final : public drav_server::rendered::AuthorityHook {
  public:
    // The run is shared with whoever armed it, so its state can be read outside while this hook
    // advances it.
    explicit TerrainMetalSeamAuthorityHook(std::shared_ptr<TerrainMetalSeamRun> run)
        : run_(std::move(run)) {}
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override;

  private:
    std::shared_ptr<TerrainMetalSeamRun> run_;
};

}  // namespace

std::expected<void, drav_server::rendered::RenderedServerAuthorityError>
TerrainMetalSeamAuthorityHook::on_tick(const drav_server::rendered::AuthorityView& view,
                                       drav_server::rendered::AuthorityActions& actions) {
    using drav_server::rendered::RenderedServerAuthorityError;
    if (!view.match_phase) return {};
    // Built anew on each tick, since it works on the view and actions handed in for that tick;
    // what must last between ticks lives in the run.
    RuntimeTerrainMetalSeamServices services(view, actions);
    // A failed run answers false again on later ticks, so the error is raised each time the hook
    // is called in the match phase.
    if (!run_->advance(services, actions.log))
        return std::unexpected(
            RenderedServerAuthorityError::of(RenderedServerAuthorityError::Kind::TerrainMetalSeam));
    return {};
}

std::expected<std::shared_ptr<TerrainMetalSeamRun>,
              drav_server::rendered::RenderedServerAuthorityError>
arm_terrain_metal_seam(drav_server::rendered::RenderedServerAuthority& server) {
    // The two types tell the shared installer which hook to put on the server and which run to
    // hand back to the caller.
    return install_owner_run<TerrainMetalSeamAuthorityHook, TerrainMetalSeamRun>(server);
}

}  // namespace drav_scenario_hooks::terrain_metal_seam
