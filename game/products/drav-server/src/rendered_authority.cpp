// The hosted match authority: preparation, the frame, the local command, reconfiguration and
// shutdown.
#include "drav_server/rendered/authority.h"

#include "drav_core/bounded_vec.h"
#include "drav_game_settings/settings.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_runtime/initial_ship_catalogue.h"
#include "drav_server/power_grid_match_hash.h"
#include "drav_server/rendered/map_offer.h"
#include "drav_server/trusted_lan/lobby.h"

#include <fmt/format.h>

namespace drav_server::rendered {

namespace {

using Kind = RenderedServerAuthorityError::Kind;
using drav_game_settings::Setting;
using drav_host_api::LogSinkExt;
using trusted_lan::TrustedLanServerError;

std::unexpected<RenderedServerAuthorityError> fail(Kind kind) {
    return std::unexpected(RenderedServerAuthorityError::of(kind));
}

// A line the log rules refuse is dropped; so is the outcome of the write.
void log_quietly(drav_host_api::LogSink& log, std::uint32_t level, std::string_view category,
                 std::string_view message) {
    (void)LogSinkExt::log(log, level, category, message);
}

// Present and not empty is the whole test; the characters of the host are not looked at.
bool is_blank_free_host(const std::optional<std::string>& host) {
    return host.has_value() && !host->empty();
}

// The process environment as the stress run's arming reads it: the game's settings, as text
// (none when unset or not UTF-8).
class ProcessEnvironment final : public StressRunEnvironment {
  public:
    // A name that the settings table does not know reads the same as one that is unset.
    std::optional<std::string_view> get(const char* name) const override {
        const auto* entry = drav_game_settings::find(name);
        if (entry == nullptr) return std::nullopt;
        return drav_game_settings::text(entry->id);
    }
};

// The acceptance runs the preparation arms from the environment.
struct PreparedArming {
    // Holds a value only when a stress run was armed. Its seed then takes precedence over
    // bot_seed.
    std::optional<StressRunArming> ai;
    // The bots' seed asked for in place of the arena's own; none leaves the arena's.
    std::optional<std::uint64_t> bot_seed;
    // Marks the bot-only full match run, which read_arming grants only under a fixed set of
    // conditions.
    bool full_match_performance = false;
};

// Reads everything the environment can ask for before any part of the match is built, so a bad
// setting stops the preparation early.
std::expected<PreparedArming, RenderedServerAuthorityError> read_arming(
    const RenderedServerSpec& spec) {
    PreparedArming arming;
    // There are two separate outcomes here: an error refuses the preparation, while a success
    // holding no value just means that no stress run was asked for.
    auto ai = arm_stress_run(ProcessEnvironment{}, spec.lan, spec.players_per_team);
    if (!ai) return fail(Kind::PowerGridAiConfiguration);
    arming.ai = *ai;
    using drav_game_settings::switch_on;
    using drav_game_settings::text;
    // Set, the bots' seed must be a whole number in range.
    if (const auto seed = text(Setting::bot_seed)) {
        const auto parsed =
            drav_game_settings::integer(drav_game_settings::entry(Setting::bot_seed), *seed);
        if (!parsed) return fail(Kind::Configuration);
        arming.bot_seed = *parsed;
    }
    // Unset or "0" leaves the run off; any text other than "1" is refused.
    const auto full = text(Setting::full_match_performance);
    if (!full || *full == "0") return arming;
    // The run needs the bot-only and candidate switches on, no stress or frontend scenario set,
    // exactly six players per team and no LAN. With eight per team the preparation is refused, not
    // run without the measurement.
    const bool allowed = *full == "1" && switch_on(Setting::bot_only) &&
                         switch_on(Setting::candidate) && !text(Setting::combat_stress) &&
                         !text(Setting::frontend_scenario) && spec.players_per_team == 6 &&
                         !spec.lan;
    if (!allowed) return fail(Kind::Configuration);
    arming.full_match_performance = true;
    return arming;
}

}  // namespace

// --- server description, telemetry, host parts ----------------------------------------------

bool RenderedServerSpec::is_valid() const noexcept {
    // This limit also keeps the total of both teams at 24 or less, which fits the byte it is later
    // passed in.
    if (players_per_team < 1 || players_per_team > 12) return false;
    if (player_name.empty() || server_name.empty() || arena_locator.empty()) return false;
    // A LAN match needs a port and a host to bind to. A local one must have port 0 and no host at
    // all, so a leftover address is refused, not ignored.
    if (lan) return port != 0 && is_blank_free_host(bind_host);
    return port == 0 && !bind_host.has_value();
}

BotLivenessTelemetry BotLivenessTelemetry::from_environment() {
    BotLivenessTelemetry telemetry;
    telemetry.event_logs = drav_game_settings::switch_on(Setting::power_grid_event_logs);
    // The comparison holds only when the setting is present with exactly this text, and it then
    // turns the event logs off even if their own switch is on.
    if (drav_game_settings::text(Setting::combat_stress) ==
        std::optional<std::string_view>("power-grid-ai-v2"))
        telemetry.event_logs = false;
    return telemetry;
}

// Builds the view from a single product host, which serves for each of its parts. The view keeps a
// pointer to that host and must not outlive it.
RenderedAuthorityHost RenderedAuthorityHost::of(drav_host_api::ProductHost& host) noexcept {
    return {trusted_lan::TrustedLanHost::of(host), host, host, &host};
}

// --- the queue ------------------------------------------------------------------------------

RenderedServerEventQueue::RenderedServerEventQueue(std::size_t capacity) : slots_(capacity) {}

// Adds an event at the tail of a ring. A full queue, an empty event and an oversized one are all
// refused with the same error, and nothing already queued is overwritten. With no slots at all the
// count test refuses first, so the modulo is never taken by zero.
std::expected<void, RenderedServerAuthorityError> RenderedServerEventQueue::push(
    std::uint8_t kind, std::span<const std::uint8_t> bytes) {
    if (count_ == slots_.size() || bytes.empty() || bytes.size() > kLargestEvent)
        return fail(Kind::EventCapacity);
    // The tail follows from head and count. With 4 slots, head 3 and 2 events queued, the new one
    // goes to (3 + 2) % 4 = 1.
    auto& slot = slots_[(head_ + count_) % slots_.size()];
    slot.kind = kind;
    slot.bytes.assign(bytes.begin(), bytes.end());
    ++count_;
    return {};
}

// Takes the oldest event. Its slot is reset after the move so that it holds nothing until push
// fills it again.
std::optional<RenderedServerEvent> RenderedServerEventQueue::pop() {
    if (count_ == 0) return std::nullopt;
    RenderedServerEvent event = std::move(slots_[head_]);
    slots_[head_] = {};
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return event;
}

// Overwrites the bytes of each queued event before letting go of them, because a queued
// configuration carries the local peer's session token. Slots outside the counted range were never
// filled or have been emptied by pop.
void RenderedServerEventQueue::clear_zeroed() noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        auto& slot = slots_[(head_ + i) % slots_.size()];
        // Through a volatile view, so the zeros are written although the bytes die next.
        volatile std::uint8_t* bytes = slot.bytes.data();
        for (std::size_t b = 0; b < slot.bytes.size(); ++b)
            bytes[b] = 0;
        slot.bytes.clear();
        slot.bytes.shrink_to_fit();
    }
    head_ = 0;
    count_ = 0;
}

// Index 0 is the oldest event, the one pop would return next. The index is not checked here and
// must be below the number of queued events.
const RenderedServerEvent& RenderedServerEventQueue::at(std::size_t index) const noexcept {
    return slots_[(head_ + index) % slots_.size()];
}

// --- preparation steps ----------------------------------------------------------------------

std::expected<arena_data::PreparedArena, RenderedServerAuthorityError> read_rendered_arena(
    drav_host_api::LogicalResourceSource& resources, std::string_view locator) {
    // The locator is checked before the host is asked to read anything.
    const auto resource_locator = drav_host_api::HostResourceLocator::try_new(locator);
    if (!resource_locator) return fail(Kind::ResourceLocator);
    // The buffer's capacity sets the upper limit for the arena's size.
    auto bytes = drav_core::BoundedVec<std::uint8_t>::with_capacity(kRuntimeArenaReadLimit);
    const auto found = resources.read_resource(drav_host_api::HostResourceId{kRuntimeArenaResource},
                                               *resource_locator, bytes);
    // A failed read and a resource that is not there are kept apart: the first carries the host's
    // error, the second becomes ArenaUnavailable.
    if (!found) return std::unexpected(RenderedServerAuthorityError::resource(found.error()));
    if (!*found) return fail(Kind::ArenaUnavailable);
    // The text is only a view of the bytes, so the buffer has to stay alive until the arena is
    // prepared.
    auto arena = arena_data::arena::prepare(std::string_view(
        reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size())));
    if (!arena) return std::unexpected(RenderedServerAuthorityError::arena(arena.error()));
    return std::move(*arena);
}

std::expected<drav_runtime::DravRuntime, RenderedServerAuthorityError>
prepare_rendered_server_runtime(arena_data::PreparedArena arena, std::uint8_t players_per_team,
                                drav_runtime::RuntimeShipProducts catalogue,
                                std::optional<std::uint64_t> match_seed) {
    // Checked again because this function can be called without a RenderedServerSpec. It also
    // keeps the doubled count below within a byte.
    if (players_per_team < 1 || players_per_team > 12) return fail(Kind::Runtime);
    auto runtime = drav_runtime::DravRuntime::server_defaults(std::move(catalogue), match_seed);
    // The steps run in a fixed order: arena, player control, match, bots, initialization. The
    // first refusal ends the sequence, and the half-started runtime is dropped with the function's
    // local.
    if (!runtime.activate_arena(std::move(arena))) return fail(Kind::Runtime);
    if (!runtime.start_player_control_world(players_per_team)) return fail(Kind::Runtime);
    // The match counts both teams, so six per team gives 12.
    if (!runtime.start_power_grid_match(static_cast<std::uint8_t>(2 * players_per_team), 0))
        return fail(Kind::Runtime);
    if (!runtime.start_bot_world()) return fail(Kind::Runtime);
    if (!runtime.initialize()) return fail(Kind::Runtime);
    return runtime;
}

namespace {

// Hull pose, shield pose, hull inactive, shield inactive; a refused shield step puts the hull
// back as it was.
std::expected<void, drav_host_api::HostPhysicsError> stage_ship(
    drav_host_api::PhysicsWorld& physics, drav_runtime::PhysicalPlayerShip& ship) {
    // The new pose is a copy of the current one with its linear velocity set to zero. The ship's
    // own record stays unchanged until the physics world has taken every step, which is what lets
    // a refused step restore from it.
    auto pose = ship.transform;
    pose.linear_velocity = *drav_host_api::PhysicsVector3::try_new(0.0f, 0.0f, 0.0f);
    const auto previous = ship.transform;
    if (auto set = physics.set_physics_body_transform(ship.body, pose); !set) return set;
    if (auto set = physics.set_physics_body_transform(ship.shield_body, pose); !set) {
        (void)physics.set_physics_body_transform(ship.body, previous);
        return set;
    }
    if (auto set = physics.set_physics_body_active(ship.body, false); !set) return set;
    // ship.active still holds the old state at this point, so it can be used to put the hull back.
    if (auto set = physics.set_physics_body_active(ship.shield_body, false); !set) {
        (void)physics.set_physics_body_active(ship.body, ship.active);
        return set;
    }
    // Written last, so the record claims the resting pose and the inactive bodies only after the
    // physics world has accepted both.
    ship.transform = pose;
    ship.active = false;
    ship.shield_body_inactive = true;
    return {};
}

// Destroys the physics world only if the runtime still had a ship world to give up, so a repeated
// call does not destroy it twice.
void take_down_physics(drav_host_api::PhysicsWorld& physics, drav_runtime::DravRuntime& runtime) {
    if (runtime.take_physical_ship_world()) physics.destroy_physics_world();
}

}  // namespace

// Starts the physical ships and puts each one at rest and inactive. On a missing world or a
// refused ship it takes the physics down itself, so the caller has nothing to undo.
std::expected<void, RenderedServerAuthorityError> stage_initial_world(
    drav_host_api::PhysicsWorld& physics, drav_runtime::DravRuntime& runtime) {
    const auto started = runtime.start_physical_ship_world(physics);
    if (!started) return std::unexpected(RenderedServerAuthorityError::physical(started.error()));
    // A start that reports no error can still have produced no world. That counts as a failure
    // here, because the loop below needs the ships.
    if (!*started || !runtime.physical_ship_world) {
        take_down_physics(physics, runtime);
        return fail(Kind::MissingPhysicalWorld);
    }
    for (auto& ship : runtime.physical_ship_world->ships) {
        // Ship slots may be empty.
        if (!ship) continue;
        if (const auto staged = stage_ship(physics, *ship); !staged) {
            // One refused ship ends the whole world, including the ships staged before it.
            take_down_physics(physics, runtime);
            return std::unexpected(RenderedServerAuthorityError::physical(
                drav_runtime::PhysicalShipWorldStartError::of(
                    drav_runtime::PhysicalShipWorldStartErrorKind::Host)));
        }
    }
    return {};
}

// --- the authority --------------------------------------------------------------------------

RenderedServerAuthority::RenderedServerAuthority(drav_runtime::DravRuntime runtime_in,
                                                 trusted_lan::TrustedLanServerRuntime lan_in,
                                                 RenderedServerSpec spec,
                                                 std::size_t queue_capacity)
    : runtime(std::move(runtime_in)),
      lan_server(std::move(lan_in)),
      bot_liveness(BotLivenessTelemetry::from_environment()),
      published_round(lan_server.round_generation),
      queue_(queue_capacity),
      spec_(std::move(spec)),
      capture_(std::make_unique<drav_runtime::RuntimeReplicationSnapshot>()),
      strategic_(std::make_unique<StrategicSnapshotMapper>()) {}

std::expected<std::unique_ptr<RenderedServerAuthority>, RenderedServerAuthorityError>
RenderedServerAuthority::prepare(drav_host_api::ProductHost& host, const RenderedServerSpec& spec) {
    return prepare(RenderedAuthorityHost::of(host), spec);
}

// Builds the match in stages. Settings, arena, catalogue and runtime come first, then the physical
// world, then the transport, and the first configuration last. The later a step fails, the more it
// has to give back, so the cleanup on each error path matches what is held at that point.
std::expected<std::unique_ptr<RenderedServerAuthority>, RenderedServerAuthorityError>
RenderedServerAuthority::prepare(const RenderedAuthorityHost& host, const RenderedServerSpec& spec,
                                 std::size_t queue_capacity) {
    if (!spec.is_valid()) return fail(Kind::Configuration);
    const auto arming = read_arming(spec);
    if (!arming) return std::unexpected(arming.error());
    auto arena = read_rendered_arena(host.resources, spec.arena_locator);
    if (!arena) return std::unexpected(arena.error());
    // The offer is worked out from the arena here because the arena is moved into the runtime a
    // few steps later.
    auto offer = rendered_map_offer(*arena, spec.map_transfer);
    if (!offer) return std::unexpected(offer.error());
    auto catalogue =
        drav_runtime::initial_ship_catalogue::prepare_initial_ship_catalogue(host.content);
    if (!catalogue)
        return std::unexpected(
            RenderedServerAuthorityError::initial_ship_catalogue(catalogue.error()));
    // A catalogue can be prepared without error and still hold no ship, and the match cannot be
    // hosted without one.
    if (!catalogue->ship) return fail(Kind::MissingShip);
    // The stress run's seed, or else the one asked for, seeds the bots in place of the arena's.
    auto runtime = prepare_rendered_server_runtime(
        std::move(*arena), spec.players_per_team, std::move(*catalogue),
        arming->ai ? std::optional<std::uint64_t>(arming->ai->seed) : arming->bot_seed);
    if (!runtime) return std::unexpected(runtime.error());
    auto policy =
        ServerConfigurationPolicy::try_local(spec.server_name, spec.players_per_team, *offer);
    if (!policy)
        return std::unexpected(RenderedServerAuthorityError::server_configuration(policy.error()));
    // The ship identity must be in the policy before the LAN runtime is built from it. If the
    // runtime has no active ship, the policy keeps the value it was created with.
    if (const auto* ship = runtime->active_ship())
        policy->ship_catalogue =
            drav_protocol::ShipCatalogueIdentity::from_artifacts(ship->artifact_identity());
    // A local match has port 0 in its description, as is_valid demands, so a fixed game port
    // stands in for it here.
    auto lan = trusted_lan::TrustedLanServerRuntime::try_new(host.lan.transport, *policy,
                                                             spec.lan ? spec.port : kLocalGamePort);
    if (!lan) return fail(Kind::Trusted);
    // Seats the hosting player. publish_configuration, submit and the round configuration depend
    // on this peer and fail without it.
    if (!lan->install_rendered_local_peer(host.lan.transport, spec.player_name))
        return fail(Kind::Trusted);
    lan->local_only = !spec.lan;
    // The acceptance runs only watch: the hosting seat becomes the bot-only observer.
    if (arming->ai || arming->full_match_performance) {
        if (!lan->enable_rendered_bot_only_acceptance(host.lan.log)) return fail(Kind::Trusted);
    }
    if (auto staged = stage_initial_world(host.lan.physics, *runtime); !staged)
        return std::unexpected(staged.error());

    // Runtime and LAN server are moved into the authority here. From this point cleanup has to go
    // through the authority, since the locals no longer own anything.
    auto authority = std::make_unique<RenderedServerAuthority>(std::move(*runtime), std::move(*lan),
                                                               spec.clone(), queue_capacity);
    authority->full_match_performance = arming->full_match_performance;
    // The counters are created only for this run; other matches leave them without a value.
    if (arming->full_match_performance) authority->runtime.full_match_counters.emplace();
    if (arming->ai) {
        authority->stress_run = *arming->ai;
        // The transport has not been opened yet, so giving back the physics is enough when the
        // recorder is refused.
        if (!authority->runtime.install_power_grid_ai_recorder(arming->ai->seed,
                                                               arming->ai->run_length)) {
            authority->release_physics(host);
            return fail(Kind::PowerGridAi);
        }
    }
    if (spec.lan) {
        // Opened late, so that no address is bound for a match that fails in an earlier step.
        const auto opened = host.lan.transport.initialize_transport({spec.bind_host, spec.port});
        if (!opened) {
            // transport_open_ is still false here, so shutdown releases the physics and the
            // runtime but does not close a transport that never opened.
            authority->shutdown(host);
            return std::unexpected(RenderedServerAuthorityError::network(opened.error()));
        }
        authority->transport_open_ = true;
    }
    // Makes the configuration the first event in the new queue, so the local client learns its
    // seat before anything else is delivered.
    if (auto published = authority->publish_configuration(); !published) {
        // Nothing of the host may stay behind a match that never started.
        authority->release_physics(host);
        if (authority->transport_open_) {
            host.lan.transport.shutdown_transport();
            authority->transport_open_ = false;
        }
        return std::unexpected(published.error());
    }
    return authority;
}

// Used both by failed preparations and by shutdown. The LAN server carries out the teardown on the
// physics world and the runtime together.
void RenderedServerAuthority::release_physics(const RenderedAuthorityHost& host) noexcept {
    lan_server.tear_down_physical_side(host.lan.physics, runtime);
}

// --- the queue and publication --------------------------------------------------------------

RenderedServerAuthority::Status RenderedServerAuthority::push(std::uint8_t kind,
                                                              std::span<const std::uint8_t> bytes) {
    // Hooks hear only of events that were accepted, and the queue size they get already includes
    // the new one.
    if (auto pushed = queue_.push(kind, bytes); !pushed) return pushed;
    for (auto& hook : hooks_)
        hook->event_queued(bytes.size(), queue_.size());
    return {};
}

std::optional<RenderedServerEvent> RenderedServerAuthority::pop_event() {
    return queue_.pop();
}

// Returns the current number and moves on, going from 4294967295 to 1 so that zero is skipped. The
// number is used without a check, so local_sequence must hold a value that MessageSequence
// accepts.
drav_protocol::MessageSequence RenderedServerAuthority::take_sequence() noexcept {
    const auto sequence = *drav_protocol::MessageSequence::try_new(local_sequence);
    local_sequence = local_sequence == UINT32_MAX ? 1 : local_sequence + 1;
    return sequence;
}

// Builds the local client's configuration from its peer and the current policy, encodes it as a
// packet and queues the bytes. The local client thus gets its configuration in encoded form, like
// any other queued event.
RenderedServerAuthority::Status RenderedServerAuthority::publish_configuration() {
    if (!lan_server.local_peer) return fail(Kind::Trusted);
    const auto& peer = *lan_server.local_peer;
    const auto& policy = lan_server.configuration;
    // Building the fields takes a message number, which stays spent even if the configuration is
    // refused afterwards. The hosting seat is always described as admitted with its map, whatever
    // the transfer state of the other peers.
    const drav_protocol::ServerConfig::Fields fields{
        take_sequence(),
        policy.tick_rate,
        policy.snapshot_rate,
        policy.players_per_team,
        *drav_protocol::ClientId::try_new(kLocalClientId),
        peer.session_token,
        peer.player.value,
        policy.server_name,
        policy.phase,
        policy.map_offer,
        drav_protocol::MapAdmission::Admitted,
        drav_protocol::MapStatusReason::None,
        static_cast<std::int64_t>(peer.elimination_epoch),
        static_cast<std::int64_t>(peer.elimination_cursor),
        policy.ship_catalogue,
        peer.client_nonce};
    const auto config = drav_protocol::ServerConfig::try_new(fields);
    if (!config) return fail(Kind::Trusted);
    const auto encoded = drav_protocol::ServerConfigPacketCodec::encode(*config);
    if (!encoded) return std::unexpected(RenderedServerAuthorityError::protocol(encoded.error()));
    return push(kConfigurationEvent, encoded->as_bytes());
}

RenderedServerAuthority::Status RenderedServerAuthority::publish_round_configuration_if_changed() {
    // The comparison makes this cheap enough to call each frame; it acts only after the LAN server
    // has moved to another round.
    if (lan_server.round_generation == published_round) return {};
    // The binding and the event numbering stay, so the client's receiver sees rising sequences.
    projectile_events.round_reset();
    if (auto published = publish_configuration(); !published) return published;
    // Set only after the configuration was queued, so a failed publication is tried again at the
    // next update.
    published_round = lan_server.round_generation;
    return {};
}

// Applies new transfer details to the arena already in play. If they change the offer, every
// remote seat has to confirm its map again; the local configuration is published in either case.
RenderedServerAuthority::Status RenderedServerAuthority::update_map_acquisition(
    const RenderedAuthorityHost& host, const MapTransfer& transfer) {
    const auto& current = lan_server.configuration.map_offer;
    const auto candidate = with_transfer(current, transfer);
    if (!candidate) return std::unexpected(candidate.error());
    // An equal offer leaves the seats alone, so nobody loses their ready state over a change that
    // does not alter what they were told.
    if (!(*candidate == current)) {
        lan_server.configuration.map_offer = *candidate;
        // Puts a seat back to waiting for its map. Ready state and stored input go too, since both
        // belong to the confirmation that no longer holds.
        const auto unconfirm = [](trusted_lan::TrustedLanSession& seat) {
            seat.map_admission = trusted_lan::MapAdmissionState::Pending;
            seat.map_reason = drav_protocol::MapStatusReason::None;
            seat.ready = false;
            seat.inactivity_timer = 0.0f;
            seat.input.clear();
        };
        // The timer goes back to zero because the new configuration is sent to each session right
        // below.
        for (auto& session : lan_server.sessions) {
            unconfirm(session);
            session.configuration_timer = 0.0f;
        }
        // Leases hold sessions of their own and are reset in the same way, but only the entries in
        // sessions are sent the new configuration here.
        for (auto& lease : lan_server.leases)
            unconfirm(lease.session);
        for (std::size_t i = 0; i < lan_server.sessions.size(); ++i)
            if (!lan_server.send_configuration(host.lan, i)) return fail(Kind::Trusted);
    }
    // With the new transfer stored, a repeated reconfigure with the same description is answered
    // as Unchanged.
    spec_.map_transfer = transfer;
    return publish_configuration();
}

// --- the local command ----------------------------------------------------------------------

RenderedServerAuthorityError RenderedServerAuthority::local_command_failed(
    const RenderedAuthorityHost& host, std::string_view message) {
    log_quietly(host.lan.log, drav_host_api::kLogLevelError, "rendered-authority",
                fmt::format("[rendered-authority] local command failed: {}", message));
    return RenderedServerAuthorityError::of(Kind::Trusted);
}

std::expected<std::uint64_t, RenderedServerAuthorityError> RenderedServerAuthority::submit(
    drav_host_api::ProductHost& host, const RenderedLocalCommand& command) {
    return submit(RenderedAuthorityHost::of(host), command);
}

std::expected<std::uint64_t, RenderedServerAuthorityError> RenderedServerAuthority::submit(
    const RenderedAuthorityHost& host, const RenderedLocalCommand& command) {
    // Without hooks there is nothing to shape, and the command goes on without being copied.
    if (hooks_.empty()) return apply_command(host, command);
    // Hooks change this copy, never the caller's command. They run in order, each seeing the
    // changes of those before it, and the first error stops the command before anything is
    // applied.
    RenderedLocalCommand shaped = command;
    const bool playing = lan_server.lifecycle.phase == trusted_lan::OfficialLobbyPhase::Match;
    const AuthorityView view{runtime, playing};
    for (auto& hook : hooks_) {
        if (auto done = hook->shape_command(view, shaped); !done)
            return std::unexpected(done.error());
    }
    return apply_command(host, shaped);
}

// Applies one local command in a fixed order: admission, team, ready state, ship choice,
// elimination acknowledgement, and then the control input under the next tick. Team and ready come
// first because a switch replaces the player id, the generation and the tick that the input uses.
std::expected<std::uint64_t, RenderedServerAuthorityError> RenderedServerAuthority::apply_command(
    const RenderedAuthorityHost& host, const RenderedLocalCommand& command) {
    const auto refuse = [&](std::string_view message) {
        return std::unexpected(local_command_failed(host, message));
    };
    const auto invalid = TrustedLanServerError::of(TrustedLanServerError::Cause::Configuration);
    const std::string invalid_text = trusted_lan::error::to_string(invalid);

    // Applied before the bot-only test, so admission can be opened or closed during an acceptance
    // run as well.
    if (command.admission_open) lan_server.admission_open = *command.admission_open;
    const bool bot_only = stress_run.has_value() || full_match_performance;
    const bool in_lobby = lan_server.lifecycle.phase == trusted_lan::OfficialLobbyPhase::Lobby;
    bool switched = false;
    if (!bot_only) {
        // A team wish counts only in the lobby. A preference that names no team gives no value,
        // and the seat is then left as it is.
        const auto team = command.preferred_team && in_lobby
                              ? trusted_lan::TrustedLanTeamPreference::from_preference(
                                    command.preferred_team->as_str())
                              : std::nullopt;
        if (team) {
            if (!lan_server.local_peer) return refuse(invalid_text);
            auto& peer = *lan_server.local_peer;
            const std::uint8_t per_team = lan_server.configuration.players_per_team;
            const bool team_b = *team == trusted_lan::TrustedLanTeam::B;
            // Team A has the lower ids and team B the upper. With six per team, A is 0 to 5 and B
            // is 6 to 11.
            const std::uint8_t first = team_b ? per_team : 0;
            const bool inside =
                team_b ? peer.player.value >= per_team : peer.player.value < per_team;
            // Empty in two cases: the peer already sits in the wanted team, or that team has no
            // free id. The first only updates the preference; the second changes nothing, and the
            // player keeps the old seat.
            const auto free = inside ? std::nullopt
                                     : lan_server.available_player_id_in_range(
                                           first, static_cast<std::uint8_t>(first + per_team));
            if (inside) peer.team_preference = *command.preferred_team;
            if (free) {
                // The old seat is released before the peer takes the new id, so one player does
                // not control two ships.
                const auto released =
                    runtime.apply_player_control(drav_runtime::PlayerControlRelease{peer.player});
                if (!released) return refuse(drav_runtime::to_string(released.error()));
                // The new seat gets a generation of its own, which goes along with each later
                // control input. The counter wraps to 1, which keeps zero out of use.
                peer.generation = lan_server.next_session_generation;
                lan_server.next_session_generation =
                    lan_server.next_session_generation == UINT64_MAX
                        ? 1
                        : lan_server.next_session_generation + 1;
                peer.player = *free;
                peer.team_preference = *command.preferred_team;
                // Ticks start again for the new seat, so the input applied further down in this
                // same command carries tick 1.
                peer.last_applied_input_tick = 0;
                // A switch takes back the ready state, but a ready value in the same command is
                // handled afterwards and can set it again.
                peer.ready = false;
                // Lower-cased for the log line only; the stored preference keeps its own spelling.
                std::string lower(command.preferred_team->as_str());
                for (char& c : lower)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                // Unlike log_quietly, a failed write here refuses the command, and the seat has
                // already changed by then.
                if (const auto written = trusted_lan::write_info(
                        host.lan.log, fmt::format("[lobby] rendered-local switched team={} "
                                                  "playerId={}",
                                                  lower, free->value));
                    !written)
                    return refuse(trusted_lan::error::to_string(written.error()));
                // Remembered so that the new configuration goes out only after the input has been
                // accepted for the new seat.
                switched = true;
            }
        }
        if (command.ready) {
            if (!lan_server.local_peer) return refuse(invalid_text);
            auto& peer = *lan_server.local_peer;
            // Only a real change is stored and logged, so sending the same value with each command
            // does not fill the log.
            if (peer.ready != *command.ready) {
                peer.ready = *command.ready;
                if (const auto written = trusted_lan::write_info(
                        host.lan.log,
                        fmt::format("[lobby] rendered-local ready={}", *command.ready));
                    !written)
                    return refuse(trusted_lan::error::to_string(written.error()));
            }
        }
    }
    if (!bot_only && in_lobby && command.preferred_ship_frame && runtime.selectable_ship_frame) {
        if (!lan_server.local_peer) return refuse(invalid_text);
        // Only the lobby's choice sets it; nothing here clears it.
        lan_server.local_peer->ship_frame_choice = true;
    }
    if (command.elimination_ack) {
        if (!lan_server.local_peer) return refuse(invalid_text);
        auto& peer = *lan_server.local_peer;
        const auto [epoch, cursor] = *command.elimination_ack;
        const auto& journal = lan_server.journal;
        // The acknowledgement must name the journal's current epoch and may only move forward
        // within what has been recorded. With the cursor at 5 and the last record at 9, 7 is taken
        // while 4 and 10 are ignored without an error. The epoch limit fits the signed 64-bit
        // field it is later published in.
        if (epoch == journal.epoch() && epoch < (std::uint64_t{1} << 63) &&
            cursor >= peer.elimination_cursor && cursor <= journal.last_recorded_sequence()) {
            peer.elimination_epoch = epoch;
            peer.elimination_cursor = cursor;
        }
    }
    if (!lan_server.local_peer) return refuse(invalid_text);
    auto& peer = *lan_server.local_peer;
    // Stops at the maximum instead of wrapping to zero, which would make a new input look older
    // than those before it.
    const std::uint64_t tick =
        peer.last_applied_input_tick == UINT64_MAX ? UINT64_MAX : peer.last_applied_input_tick + 1;
    // Stored before the input is applied, so a command refused below has still used up its tick.
    peer.last_applied_input_tick = tick;
    // Ticks from 2^63 upwards are refused because they no longer fit a signed 64-bit integer.
    if (tick >= (std::uint64_t{1} << 63)) return refuse(invalid_text);
    // In an acceptance run the tick advances but no control reaches the runtime, so the seat only
    // watches.
    if (!bot_only) {
        const auto applied = runtime.apply_player_control(
            drav_runtime::PlayerControlInput{peer.generation, tick, command.control, peer.player});
        if (!applied) return refuse(drav_runtime::to_string(applied.error()));
    }
    // The switch gave the peer a new player id, and the local client learns of it through this
    // configuration.
    if (switched)
        if (auto published = publish_configuration(); !published)
            return std::unexpected(published.error());
    if (!hooks_.empty()) {
        // Built after the command has taken effect, so the hooks see the resulting state. The
        // command they get is the shaped one, not the caller's original.
        const AuthorityView view{
            runtime, lan_server.lifecycle.phase == trusted_lan::OfficialLobbyPhase::Match};
        AuthorityActions actions{host.lan.log, host.lan.physics, runtime};
        for (auto& hook : hooks_)
            if (auto done = hook->command_applied(view, command, tick, actions); !done)
                return std::unexpected(done.error());
    }
    return tick;
}

// --- the frame ------------------------------------------------------------------------------

RenderedServerAuthority::Status RenderedServerAuthority::update(drav_host_api::ProductHost& host,
                                                                float delta_seconds) {
    return update(RenderedAuthorityHost::of(host), delta_seconds);
}

// Runs one frame. The LAN server advances the runtime first, and what follows reads the result:
// lobby phase, telemetry, hooks, round change and the publications that are due. The first failure
// ends the frame, so later steps can rely on the earlier ones.
RenderedServerAuthority::Status RenderedServerAuthority::update(const RenderedAuthorityHost& host,
                                                                float delta_seconds) {
    const auto frame = lan_server.update_with_rotation(host.lan, runtime, delta_seconds);
    if (!frame) {
        log_quietly(host.lan.log, drav_host_api::kLogLevelError, "rendered-authority",
                    fmt::format("[rendered-authority] update failed: {}",
                                trusted_lan::error::to_string(frame.error())));
        return fail(Kind::Trusted);
    }
    // Mapped after the step above, so the phase handed to telemetry and hooks is that of this
    // frame and not the last one.
    const auto lobby =
        trusted_lan::map_lobby(runtime, lan_server.configuration, lan_server.lifecycle,
                               lan_server.sessions, lan_server.local_peer);
    if (!lobby) {
        log_quietly(host.lan.log, drav_host_api::kLogLevelError, "rendered-authority",
                    fmt::format("[rendered-authority] lobby snapshot failed: {}",
                                trusted_lan::error::to_string(
                                    TrustedLanServerError::lobby_publisher(lobby.error()))));
        return fail(Kind::Trusted);
    }
    const bool running = lobby->phase() == drav_protocol::LobbyPhase::Playing;
    if (auto telemetry = publish_bot_liveness(host, running); !telemetry) return telemetry;
    if (auto hooked = advance_hooks(host, running); !hooked) return hooked;
    if (auto resumed = resume_full_match_observer(host); !resumed) return resumed;
    // Comes after the observer step, which needs the old published_round to notice a new round,
    // and before publish_due, so the new round's configuration is queued ahead of its other
    // events.
    if (auto published = publish_round_configuration_if_changed(); !published) return published;
    return publish_due(host);
}

RenderedServerAuthority::Status RenderedServerAuthority::resume_full_match_observer(
    const RenderedAuthorityHost& host) {
    if (!full_match_performance || lan_server.round_generation == published_round) return {};
    // A new round took the seat's ready flag; the observer still only watches. The published
    // round moves on with the round's configuration, so this runs until that succeeds.
    if (!lan_server.enable_rendered_bot_only_acceptance(host.lan.log)) return fail(Kind::Trusted);
    return {};
}

// --- reconfiguration and shutdown -----------------------------------------------------------

std::expected<ReconfigureOutcome, RenderedServerAuthorityError>
RenderedServerAuthority::reconfigure(drav_host_api::ProductHost& host,
                                     const RenderedServerSpec& spec) {
    return reconfigure(RenderedAuthorityHost::of(host), spec);
}

// Changes a running match in one of two ways: new transfer details for the same arena, or another
// arena. Every other difference in the description is refused.
std::expected<ReconfigureOutcome, RenderedServerAuthorityError>
RenderedServerAuthority::reconfigure(const RenderedAuthorityHost& host,
                                     const RenderedServerSpec& spec) {
    if (!spec.is_valid()) return fail(Kind::Configuration);
    if (spec == spec_) return ReconfigureOutcome::Unchanged;
    // These values were fixed when the runtime, the LAN server and the transport were set up.
    // Acceptance runs refuse any change, so that what they measure stays the same throughout.
    if (stress_run || full_match_performance || spec.lan != spec_.lan ||
        spec.bind_host != spec_.bind_host || spec.players_per_team != spec_.players_per_team ||
        spec.port != spec_.port || spec.player_name != spec_.player_name ||
        spec.server_name != spec_.server_name)
        return fail(Kind::Reconfiguration);
    // Taken when only the transfer differs; the arena is neither read again nor replaced.
    if (spec.arena_locator == spec_.arena_locator) {
        if (auto updated = update_map_acquisition(host, spec.map_transfer); !updated)
            return std::unexpected(updated.error());
        return ReconfigureOutcome::MapTransferUpdated;
    }
    // Reading the arena and forming its offer come before the running match is touched, so a bad
    // locator or a broken arena leaves it as it was.
    auto arena = read_rendered_arena(host.resources, spec.arena_locator);
    if (!arena) return std::unexpected(arena.error());
    const auto offer = rendered_map_offer(*arena, spec.map_transfer);
    if (!offer) return std::unexpected(offer.error());
    // Taken before the arena is moved away below, because it is needed afterwards to tell whether
    // the runtime accepted it.
    const auto identity = drav_runtime::identity_of(*arena);
    const auto activated =
        lan_server.activate_rendered_arena(host.lan, runtime, std::move(*arena), *offer);
    // Once the runtime holds the new arena the stored description names it, whatever failed after.
    if (runtime.active_arena() == identity) {
        // Events still waiting describe the old arena, so they are dropped before anything about
        // the new one is queued.
        queue_.clear_zeroed();
        reset_publication();
        spec_ = spec.clone();
    }
    // Tested after the block above, so the stored description is already right when a late
    // activation step reports failure.
    if (!activated) return fail(Kind::Trusted);
    if (auto published = publish_configuration(); !published)
        return std::unexpected(published.error());
    return ReconfigureOutcome::ArenaReplaced;
}

// Goes further than the reset between rounds: a new stream also forgets its arena binding and
// starts its event numbers again. local_sequence is left alone, so message numbers carry on from
// the old arena.
void RenderedServerAuthority::reset_publication() noexcept {
    projectile_events = OfficialProjectileEventStream{};
    last_world_tick = 0;
    last_lobby_tick = 0;
    lobby_revision = 0;
}

void RenderedServerAuthority::shutdown(drav_host_api::ProductHost& host) {
    shutdown(RenderedAuthorityHost::of(host));
}

// Ends the match from the outside in: hooks, final digest, physics, match and runtime, then the
// transport and the queue. prepare also calls it when the transport could not be opened.
void RenderedServerAuthority::shutdown(const RenderedAuthorityHost& host) {
    for (auto& hook : hooks_)
        hook->on_shutdown(host.lan.log);
    // Has to run before the match is retired below, because both the digest and the tick come from
    // it. Without a match there is no line.
    if (const auto digest = power_grid_match_hash::power_grid_match_sha256(runtime);
        digest && runtime.power_grid_match)
        log_quietly(host.lan.log, drav_host_api::kLogLevelInfo, "rendered-authority",
                    power_grid_match_hash::checkpoint_log_line(runtime.power_grid_match->tick(),
                                                               spec_.players_per_team, *digest));
    release_physics(host);
    if (runtime.power_grid_match) (void)runtime.retire_power_grid_match();
    runtime.shutdown();
    // The flag makes a second call skip the transport. Sessions are closed while the transport is
    // still up, since it is gone after the next call.
    if (transport_open_) {
        lan_server.close_sessions(host.lan);
        host.lan.transport.shutdown_transport();
        transport_open_ = false;
    }
    // Events nobody fetched are wiped here, because a waiting configuration still contains the
    // session token.
    queue_.clear_zeroed();
}

}  // namespace drav_server::rendered
