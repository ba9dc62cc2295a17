/*
 * Takes server configurations and replication messages and routes their content to interpolation,
 * projectile tracking, audio cues, effect queues and the elimination feed. A configuration must be
 * accepted first, because replication is refused without one. Messages then pass through the
 * receiver, and route dispatches on the kind of outcome. A configuration that starts a new
 * replication epoch drops the state built from the old one and raises epoch_. Strategic states
 * also have to pass a consistency check and must not run backwards against the checkpoint left by
 * the last admitted state.
 */
#include "drav_game_product/presentation_relay.h"

#include "arena_data/tables.h"
#include "drav_client_network/event_presentation.h"
#include "drav_protocol/constants.h"
#include "drav_protocol/server_replication_message.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <type_traits>
#include <variant>

namespace drav_game_product {

namespace {

using drav_client_network::ChunkAssemblyOutcome;
using drav_client_network::SnapshotReceiveError;
using drav_client_network::SnapshotReceiveOutcome;
using drav_protocol::ReplicatedProjectileKind;
using drav_protocol::StrategicState;
using world_presentation::EffectRequestKind;
using world_presentation::PresentationEffectRequest;
using RelayErrorKind = PresentationRelayError::Kind;

constexpr std::uint8_t kInterpolationDelay = 6;

std::unexpected<PresentationRelayError> relay_failure(RelayErrorKind kind) {
    return std::unexpected(PresentationRelayError::of(kind));
}

// Both the client id and the session token must match; a change in either makes
// accept_configuration restart its sequence window.
bool same_session(const drav_protocol::ServerConfig& a, const drav_protocol::ServerConfig& b) {
    return a.fields().client_id == b.fields().client_id &&
           a.fields().session_token == b.fields().session_token;
}

// Stops at the maximum instead of wrapping to 0, since admit_strategic_state reads a smaller epoch
// as a step back in time.
std::uint64_t saturating_increment(std::uint64_t value) noexcept {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

world_presentation::EffectVec3 vec(const drav_client_network::projectile_presentation::Vec3& v) {
    return {v[0], v[1], v[2]};
}

// A launch of the replicated effect as the world presentation's request.
PresentationEffectRequest launch_request(
    EffectRequestKind kind, const drav_client_network::event_presentation::ProjectileLaunch& launch,
    float pitch) {
    PresentationEffectRequest request;
    request.kind = kind;
    request.sound_pitch = pitch;
    request.event_sequence = launch.sequence;
    request.projectile_id = launch.identity;
    request.position = vec(launch.position);
    request.velocity = vec(launch.velocity);
    request.attached_to_owner = launch.owner_present;
    request.owner_player = launch.owner.value;
    request.strength_per_mille = launch.charge;
    // The kind travels as a plain byte here; route_projectile_events casts it back to
    // ReplicatedProjectileKind when it sets the launch anchor.
    request.launch_weapon = static_cast<std::uint8_t>(launch.kind);
    request.replication_epoch = launch.presentation_epoch;
    request.server_tick = launch.tick;
    return request;
}

PresentationEffectRequest effect_request(
    const drav_client_network::ProjectilePresentationEffect& effect) {
    namespace ep = drav_client_network::event_presentation;
    // The visitor picks the conversion at compile time by the alternative's type. The final branch
    // takes whatever is not named before it, so a new alternative would be treated as a detonation
    // if it had the same members, and would otherwise fail to compile.
    return std::visit(
        [](const auto& value) -> PresentationEffectRequest {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ep::PlasmaLaunch>) {
                return launch_request(EffectRequestKind::PlasmaLaunch, value.launch,
                                      value.launch_factor);
            } else if constexpr (std::is_same_v<T, ep::RocketLaunch>) {
                return launch_request(EffectRequestKind::RocketLaunch, value.launch, 1.0f);
            } else if constexpr (std::is_same_v<T, ep::FlareLaunch>) {
                return launch_request(EffectRequestKind::FlareLaunch, value.launch, 1.0f);
            } else if constexpr (std::is_same_v<T, ep::TargetedImpact>) {
                PresentationEffectRequest request;
                request.kind = EffectRequestKind::ShieldImpact;
                if (const auto* player = std::get_if<drav_gameplay::PlayerId>(&value.target)) {
                    // Player keys leave the low eight bits clear while the other keys set bit 0,
                    // so the two kinds of target can't share a key. Player 3 gives 768, and a
                    // 16-bit target 3 gives 196609.
                    request.shield_key = static_cast<std::uint32_t>(player->value) << 8;
                } else {
                    request.shield_key =
                        (static_cast<std::uint32_t>(std::get<std::uint16_t>(value.target)) << 16) |
                        1u;
                }
                request.position = vec(value.position);
                request.strength_per_mille = value.charge;
                return request;
            } else if constexpr (std::is_same_v<T, ep::UntargetedImpact>) {
                PresentationEffectRequest request;
                request.kind = EffectRequestKind::MetalImpact;
                request.position = vec(value.position);
                // The surface faces back along the projectile's flight; straight up without one.
                const auto& v = value.velocity;
                // The finite check catches NaN components and squares that overflow to infinity,
                // and the lower bound avoids dividing by a length of almost zero.
                const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                request.surface_normal =
                    std::isfinite(length) && length > 1e-6f
                        ? world_presentation::EffectVec3{-v[0] / length, -v[1] / length,
                                                         -v[2] / length}
                        : world_presentation::EffectVec3{0.0f, 1.0f, 0.0f};
                request.strength_per_mille = value.charge;
                return request;
            } else {
                PresentationEffectRequest request;
                request.kind = EffectRequestKind::Detonation;
                request.event_sequence = value.sequence;
                request.projectile_id = value.identity;
                request.position = vec(value.position);
                request.direction = vec(value.direction);
                request.velocity = vec(value.velocity);
                request.scale = value.blast_scale;
                request.salt = value.seed;
                request.explosion_profile = value.emp ? 1 : 0;
                return request;
            }
        },
        effect);
}

bool is_guided(ReplicatedProjectileKind kind) noexcept {
    return kind == ReplicatedProjectileKind::KineticRocket ||
           kind == ReplicatedProjectileKind::EmpRocket;
}

}  // namespace

// ---- Debug texts.

std::string debug_text(const StrategicTimelineError& error) {
    using K = StrategicTimelineError::Kind;
    std::ostringstream out;
    switch (error.kind) {
        case K::NegativeScore:
            // For this kind the two score fields don't hold a before and an after:
            // admit_strategic_state puts team A's score in the first and team B's in the second.
            // Scores of 5 and -1 print as NegativeScore(5, -1).
            out << "NegativeScore(" << error.previous_score << ", " << error.current_score << ')';
            break;
        case K::Tick:
            out << "Tick(" << error.previous << ", " << error.current << ')';
            break;
        case K::CommandSequence:
            out << "CommandSequence(" << error.previous << ", " << error.current << ')';
            break;
        case K::Epoch:
            out << "Epoch(" << error.previous << ", " << error.current << ')';
            break;
        case K::TeamScore:
            // The conversion to int makes the team print as a number even when it is held in a
            // character-sized type.
            out << "TeamScore(" << int{error.team} << ", " << error.previous_score << ", "
                << error.current_score << ')';
            break;
    }
    return out.str();
}

std::string debug_text(const StrategicPresentationError& error) {
    switch (error.kind) {
        case StrategicPresentationError::Kind::Identity:
            return "Identity";
        case StrategicPresentationError::Kind::Timeline:
            return "Timeline(" + debug_text(error.timeline) + ")";
        case StrategicPresentationError::Kind::Snapshot:
            return "Snapshot";
    }
    // Reached only by a kind outside the enumerators above; the switch has no default, so a
    // compiler can still warn when a new one is not handled.
    return "Snapshot";
}

std::string debug_text(const drav_audio::AudioFrameError& error) {
    switch (error.kind) {
        case drav_audio::AudioFrameErrorKind::Capacity:
            return "Capacity(" + std::to_string(error.capacity.capacity) + ")";
        case drav_audio::AudioFrameErrorKind::DuplicateIdentity:
            return "DuplicateIdentity";
        case drav_audio::AudioFrameErrorKind::InvalidSource:
            return "InvalidSource";
    }
    return "InvalidSource";
}

std::string debug_text(const PresentationRelayError& error) {
    switch (error.kind) {
        case RelayErrorKind::Audio:
            return "Audio(" + debug_text(error.audio) + ")";
        case RelayErrorKind::MissingConfiguration:
            return "MissingConfiguration";
        case RelayErrorKind::Protocol:
            return "Protocol";
        case RelayErrorKind::Snapshot: {
            std::ostringstream out;
            out << "Snapshot(" << error.snapshot << ')';
            return out.str();
        }
        case RelayErrorKind::Strategic:
            return "Strategic(" + debug_text(error.strategic) + ")";
    }
    return "Protocol";
}

// ---- Life.

RenderedPresentationRelay::RenderedPresentationRelay() : RenderedPresentationRelay(std::nullopt) {}

// audio_ has to exist before the body runs, because reset dereferences it at once. The catalogue
// goes to music_, which reset leaves alone, so it survives later resets.
RenderedPresentationRelay::RenderedPresentationRelay(
    std::optional<music::SoundtrackCatalogue> catalogue)
    : interpolator_(kInterpolationDelay),
      audio_(std::make_unique<game_audio::GameAudio>()),
      music_(std::move(catalogue)) {
    reset();
}

RenderedPresentationRelay::~RenderedPresentationRelay() = default;

void RenderedPresentationRelay::reset_interpolator() noexcept {
    interpolator_.reset();
}

// Clears the reconciliation and the markers only, whereas reset replaces the whole of prediction_.
void RenderedPresentationRelay::clear_prediction() noexcept {
    prediction_.reconciliation.reset();
    prediction_.markers = {};
}

// Returns the relay to its state before any configuration. It goes further than
// start_replication_epoch: it also forgets the configuration, the situation, the sampled world and
// the snapshot age log, and sets the epoch back to 0. The next accept_configuration therefore
// takes its first-configuration path.
void RenderedPresentationRelay::reset() {
    audio_->rebase_match_scene();
    // The owner assignment lives in the stored configuration, forgotten below.
    audio_->drop_evidence();
    doppler_diagnostics_ = false;
    situation_ = SituationState{};
    configuration_.reset();
    window_ = {};
    receiver_.reset();
    reset_interpolator();
    prediction_ = RelayPrediction{};
    projectiles_.reset();
    command_frame_ = 0;
    command_controls_ = {};
    destruction_.fill(std::nullopt);
    beams_.fill(false);
    owner_damage_.reset();
    retained_count_ = 0;
    checkpoint_.reset();
    // The checkpoint must be dropped together with this. If an old one stayed, its epoch would be
    // larger than the restarted count and strategic states would be refused with an Epoch error.
    epoch_ = 0;
    elimination_feed_.clear();
    elimination_effects_.clear();
    presentation_effects_.clear();
    sampled_world_.reset();
    interpolation_log_ = InterpolationLogState{};
    snapshot_age_log_ = SnapshotAgeLogState{};
}

RenderedPresentationRelay::Received RenderedPresentationRelay::received() const noexcept {
    Received received;
    received.lobby = receiver_.latest_lobby_state().has_value();
    received.world = sampled_world_.has_value();
    if (const auto player = local_player()) {
        received.local_player_known = true;
        received.local_player = player->value;
    }
    return received;
}

// Empty both before a configuration is stored and when the stored one assigns no player, so
// callers can't tell the two cases apart from this result.
std::optional<drav_gameplay::PlayerId> RenderedPresentationRelay::local_player() const noexcept {
    if (!configuration_ || !configuration_->fields().assigned_player) return std::nullopt;
    return drav_gameplay::PlayerId{*configuration_->fields().assigned_player};
}

// ---- Configurations.

RelayConfigurationOutcome RenderedPresentationRelay::accept_configuration(
    const drav_protocol::ServerConfig& next) {
    // Decides between three outcomes. Dropped leaves the stored configuration as it was, Stored
    // replaces it within the running epoch, and NewEpoch replaces it after clearing the replicated
    // state. The stored configuration is overwritten last on each path, because the tests before
    // it compare the new one with the old.
    const std::uint32_t sequence = next.fields().sequence.value();
    if (!configuration_) {
        window_ = {};
        (void)window_.accept(sequence);
        start_replication_epoch(sequence);
        checkpoint_.reset();
        configuration_ = next;
        return RelayConfigurationOutcome::NewEpoch;
    }
    // Sequence numbers of another session can't be compared with the stored ones, so the window
    // starts afresh and the newer-than test is skipped.
    if (!same_session(*configuration_, next)) {
        window_ = {};
        (void)window_.accept(sequence);
    } else {
        // Not newer than the stored one, or already seen in the window (or too old for it).
        if (!drav_session::sequence::is_newer(sequence,
                                              configuration_->fields().sequence.value()) ||
            !window_.accept(sequence)) {
            return RelayConfigurationOutcome::Dropped;
        }
    }
    // A changed session does not by itself mean a new epoch; this comparison alone decides whether
    // the replicated state is thrown away.
    if (!next.shares_replication_epoch_with(*configuration_)) {
        start_replication_epoch(sequence);
        checkpoint_.reset();
        configuration_ = next;
        return RelayConfigurationOutcome::NewEpoch;
    }
    // With the checkpoint gone, the next strategic state is admitted without being compared with
    // the scores, tick and command sequence seen under the former assignment.
    if (configuration_->fields().assigned_player != next.fields().assigned_player) {
        checkpoint_.reset();
    }
    configuration_ = next;
    return RelayConfigurationOutcome::Stored;
}

// Discards what was built from the former epoch's replication. The sequence is that of the
// configuration which opens the epoch and becomes the window's floor. The configuration itself is
// not touched, so the caller must store the new one afterwards. Queued effects and eliminations
// are cleared as well, so those not yet consumed are lost.
void RenderedPresentationRelay::start_replication_epoch(std::uint32_t sequence) {
    window_.advance_floor(sequence);
    receiver_.reset();
    reset_interpolator();
    clear_prediction();
    projectiles_.reset();
    command_frame_ = 0;
    command_controls_ = {};
    checkpoint_.reset();
    destruction_.fill(std::nullopt);
    beams_.fill(false);
    owner_damage_.reset();
    retained_count_ = 0;
    elimination_feed_.clear();
    elimination_effects_.clear();
    presentation_effects_.clear();
    // The new epoch's interpolator counts afresh, and so does its start-up.
    interpolation_log_.phase = 0xFF;
    interpolation_log_.timer = 0.0f;
    interpolation_log_.running_seconds = 0.0f;
    interpolation_log_.settled_underruns.reset();
    interpolation_log_.summarised = false;
    // Raising the count lets consumers tell launches of this epoch from earlier ones, because
    // route_projectile_events passes it along with each event.
    epoch_ = saturating_increment(epoch_);
    audio_->rebase_match_scene();
}

// ---- Replication.

std::expected<void, PresentationRelayError> RenderedPresentationRelay::accept_replication(
    std::span<const std::uint8_t> message) {
    // The configuration is checked before decoding, so bytes that arrive too early give
    // MissingConfiguration even if they are malformed. After decoding, the typed overload does the
    // rest.
    if (!configuration_) return relay_failure(RelayErrorKind::MissingConfiguration);
    const auto decoded = drav_protocol::decode_server_replication(message);
    if (!decoded) {
        PresentationRelayError error = PresentationRelayError::of(RelayErrorKind::Snapshot);
        error.snapshot = SnapshotReceiveError::from_codec(decoded.error());
        return std::unexpected(error);
    }
    return accept_replication(*decoded);
}

std::expected<void, PresentationRelayError> RenderedPresentationRelay::accept_replication(
    const drav_protocol::ServerReplicationMessage& message) {
    if (!configuration_) return relay_failure(RelayErrorKind::MissingConfiguration);
    return take_replication(receiver_.accept_trusted(message, *configuration_, window_));
}

std::expected<void, PresentationRelayError> RenderedPresentationRelay::accept_replication(
    const drav_protocol::ServerReplicationMessage& message,
    const drav_client_network::AssembledChunk& assembled) {
    if (!configuration_) return relay_failure(RelayErrorKind::MissingConfiguration);
    return take_replication(receiver_.accept_trusted(message, assembled, *configuration_, window_));
}

std::expected<void, PresentationRelayError> RenderedPresentationRelay::take_replication(
    const drav_client_network::SnapshotReceiveResult& taken) {
    if (!taken) {
        // A message whose sequence is rejected is dropped and reported as success, so callers
        // don't see an error for it. Other receive errors are passed on inside a Snapshot error.
        if (taken.error().kind == SnapshotReceiveError::Kind::SequenceRejected) return {};
        PresentationRelayError error = PresentationRelayError::of(RelayErrorKind::Snapshot);
        error.snapshot = taken.error();
        return std::unexpected(error);
    }
    return route(*taken);
}

std::expected<void, PresentationRelayError> RenderedPresentationRelay::route(
    const SnapshotReceiveOutcome& outcome) {
    // World, projectile and strategic payloads can arrive in chunks. Until the assembly is
    // complete there is nothing to route, which counts as success and leaves the earlier state in
    // use.
    const bool complete = outcome.assembly == ChunkAssemblyOutcome::Complete;
    switch (outcome.kind) {
        case SnapshotReceiveOutcome::Kind::World: {
            if (!complete) return {};
            const auto& frame = receiver_.latest_world_frame();
            // A complete assembly should have left a frame in the receiver; its absence is
            // reported as a Protocol error. The projectile and strategic cases below follow the
            // same rule.
            if (!frame) return relay_failure(RelayErrorKind::Protocol);
            (void)interpolator_.offer(*frame);
            return {};
        }
        case SnapshotReceiveOutcome::Kind::Projectiles: {
            if (!complete) return {};
            const auto& snapshot = receiver_.latest_projectile_snapshot();
            if (!snapshot) return relay_failure(RelayErrorKind::Protocol);
            const auto records = snapshot->projectiles();
            // The copy is cut to the capacity of retained_, and the slots behind it are blanked so
            // that records of a longer earlier snapshot don't linger. The full snapshot still goes
            // to projectiles_.
            retained_count_ = std::min(records.size(), retained_.size());
            std::copy_n(records.begin(), retained_count_, retained_.begin());
            std::fill(retained_.begin() + static_cast<std::ptrdiff_t>(retained_count_),
                      retained_.end(), drav_protocol::ReplicatedProjectile{});
            projectiles_.offer_snapshot(*snapshot);
            return {};
        }
        case SnapshotReceiveOutcome::Kind::ProjectileEvents:
            if (outcome.projectile_events.accepted > 0) route_projectile_events();
            return {};
        case SnapshotReceiveOutcome::Kind::StrategicPayload: {
            if (!complete) return {};
            const auto& state = receiver_.latest_strategic_state();
            if (!state) return relay_failure(RelayErrorKind::Protocol);
            // A refused state leaves the checkpoint unchanged, so the next one is still measured
            // against the last admitted state.
            if (auto admitted = admit_strategic_state(*state); !admitted) {
                PresentationRelayError error =
                    PresentationRelayError::of(RelayErrorKind::Strategic);
                error.strategic = admitted.error();
                return std::unexpected(error);
            }
            return {};
        }
        case SnapshotReceiveOutcome::Kind::LobbyPayload:
            // Nothing is forwarded for the lobby; received reads its state directly from the
            // receiver.
            return {};
        case SnapshotReceiveOutcome::Kind::Elimination:
            if (outcome.elimination.accepted_events > 0) route_eliminations();
            return {};
    }
    return {};
}

void RenderedPresentationRelay::route_projectile_events() {
    // The receiver's ring holds at most 64 events; they are taken into a fixed array first.
    std::array<std::optional<drav_protocol::ReplicatedProjectileEvent>, 64> drained{};
    // Draining comes first because the events are walked twice, once for sounds and once for
    // visual effects. The loop ends when the receiver has no event left or the array is full.
    std::size_t count = 0;
    while (count < drained.size()) {
        auto event = receiver_.take_projectile_event();
        if (!event) break;
        drained[count++] = std::move(event);
    }
    using drav_protocol::projectile_event::ProjectileEventKind;
    for (std::size_t k = 0; k < count; ++k) {
        const auto& f = drained[k]->fields();
        const auto position =
            game_audio::support::centimetres(f.position[0], f.position[1], f.position[2]);
        // Here guided also covers decoy flares, which is_guided leaves out, so flares use the same
        // launch and explosion cues as rockets. A plasma detonation queues no cue in this loop.
        const bool guided = is_guided(f.kind) || f.kind == ReplicatedProjectileKind::DecoyFlare;
        if (f.event_kind == ProjectileEventKind::Detonation && guided) {
            audio_->enqueue(game_audio::kExplosionImpact, 3.56, position, 1.0f, 1.0f);
        } else if (f.event_kind == ProjectileEventKind::Launch && guided) {
            audio_->enqueue(game_audio::kRocketLaunch, 0.95, position, 0.82f, 1.0f);
        } else if (f.event_kind == ProjectileEventKind::Launch &&
                   f.kind == ReplicatedProjectileKind::Plasma) {
            audio_->enqueue(game_audio::kPlasmaBolt, 0.8, position, 1.0f,
                            plasma_launch_pitch(f.sequence, f.charge));
            // Launches are counted only while evidence is on, and the counter stays at its maximum
            // instead of wrapping.
            if (audio_->evidence_on() &&
                audio_->evidence().plasma_launches != std::numeric_limits<std::uint64_t>::max()) {
                ++audio_->evidence().plasma_launches;
            }
        }
    }
    // The cap keeps the epoch within the range of a signed 64-bit integer.
    const std::uint64_t epoch =
        std::min<std::uint64_t>(epoch_, std::numeric_limits<std::int64_t>::max());
    for (std::size_t k = 0; k < count; ++k) {
        // An event can yield no effect; it is then skipped here, although its sound has already
        // been queued by the loop above.
        const auto effect =
            drav_client_network::projectile_presentation_effect(epoch, projectiles_, *drained[k]);
        if (!effect) continue;
        const PresentationEffectRequest request = effect_request(*effect);
        if (request.is_launch()) {
            // The anchor is placed at the very position the launch effect uses, so the tracked
            // projectile and its launch effect start from the same point.
            const drav_client_network::projectile_presentation::Vec3 at{
                request.position[0], request.position[1], request.position[2]};
            projectiles_.set_launch_anchor(
                request.projectile_id, static_cast<ReplicatedProjectileKind>(request.launch_weapon),
                at, at, true);
        }
        presentation_effects_.push_back(
            world_presentation::QueuedPresentationEffect{request, false});
    }
}

void RenderedPresentationRelay::route_eliminations() {
    while (auto event = receiver_.take_elimination()) {
        // Each elimination goes to two queues that are cleared separately from one another's
        // consumers. The copy has to come before the move, which may leave the event empty.
        elimination_feed_.push_back(*event);
        elimination_effects_.push_back(std::move(*event));
    }
}

// Only the lowest bit counts: even values mean Configuration and odd ones Replication, so 2 is
// read like 0 and 3 like 1.
drav_client_network::RenderedNetworkEventKind hosted_entry_kind(std::uint8_t kind) noexcept {
    return (kind & 1u) == 0 ? drav_client_network::RenderedNetworkEventKind::Configuration
                            : drav_client_network::RenderedNetworkEventKind::Replication;
}

// Varies the pitch by sequence so that successive bolts differ, yet the same event gives the same
// pitch each time. The sequence part spans -0.048 to +0.048, and a charge of 1000 adds 0.08.
// Sequence 8 with charge 1000 gives 0.94 + 0 + 0.08 = 1.02. For charges up to 1000 the clamp has
// no effect; it limits larger ones to 1.12.
float plasma_launch_pitch(std::uint64_t sequence, std::uint16_t charge) noexcept {
    const double pitch = 0.94 + 0.006 * (static_cast<double>(sequence % 17) - 8.0) +
                         (static_cast<double>(charge) / 1000.0) * 0.08;
    return static_cast<float>(std::clamp(pitch, 0.86, 1.12));
}

// ---- Strategic admission.

namespace {

using STE = StrategicTimelineError;
using SPE = StrategicPresentationError;

std::unexpected<SPE> refuse(SPE::Kind kind) {
    return std::unexpected(SPE{kind, {}});
}
std::unexpected<SPE> timeline(const STE& error) {
    return std::unexpected(SPE{SPE::Kind::Timeline, error});
}

// Returns false and leaves out untouched when the sum would not fit, so a caller must test the
// result before using it.
bool checked_add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) noexcept {
    if (a > std::numeric_limits<std::uint64_t>::max() - b) return false;
    out = a + b;
    return true;
}

struct DeployableRule {
    std::int32_t fabrication_required;
    std::int32_t maximum_health;
    std::int32_t capacity;
    std::int32_t cadence;
};
// Indexed by a deployable's configuration, which must be checked to be at most 3 first. The first
// three columns have to match exactly in deployables_agree, while the cadence is only an upper
// limit.
constexpr std::array<DeployableRule, 4> kDeployableRules{{{12000, 1600, 6000, 12},
                                                          {15000, 1400, 7500, 18},
                                                          {20520, 1500, 23940, 32},
                                                          {20520, 1500, 23940, 32}}};

// Checks the relay shield values of each socket and then the designations of the match. The first
// contradiction ends the check.
bool sockets_agree(const StrategicState& state) noexcept {
    const auto sockets = state.sockets();
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const auto& s = sockets[i];
        if (s.relay_shield_health > 6000 || s.relay_shield_reboot_ticks > 60 ||
            s.relay_shield_recharge_delay_ticks > 90) {
            return false;
        }
        // A supported shield must name a different, existing socket and belong to an eligible,
        // finished, powered structure with health left. Without a support socket, the shield
        // values have to be zero and the eligibility unset, so no leftover shield can remain.
        if (s.relay_shield_support_socket) {
            const std::size_t support = *s.relay_shield_support_socket;
            if (support >= sockets.size() || support == i) return false;
            if (!s.relay_shield_eligible || s.structure != 1 || s.construction != 1000 ||
                s.health <= 0 || !s.powered) {
                return false;
            }
        } else if (s.relay_shield_eligible || s.relay_shield_health != 0 ||
                   s.relay_shield_reboot_ticks != 0 || s.relay_shield_recharge_delay_ticks != 0) {
            return false;
        }
    }
    for (const auto& designation : state.match().designations) {
        if (designation.socket) {
            // A designation that names a socket needs the revision of the request behind it; one
            // without a socket is not checked.
            if (!designation.request_revision) return false;
            if (*designation.socket >= sockets.size()) return false;
        }
    }
    return true;
}

// Checks each ship against itself, the match tick and the ships before it. The launch and flare
// rules rest on fixed tick offsets, so the expected times are recomputed here and must match
// exactly.
bool ships_agree(const StrategicState& state) noexcept {
    const std::uint64_t tick = state.match().tick;
    const auto ships = state.ships();
    for (std::size_t i = 0; i < ships.size(); ++i) {
        const auto& f = ships[i].fields();
        // Comparing with earlier ships only is enough to test each pair once for a repeated actor.
        for (std::size_t j = 0; j < i; ++j) {
            if (ships[j].actor() == ships[i].actor()) return false;
        }
        if (f.team == 0 || f.energy > 100000 || f.ordnance_service_mode > 3) return false;
        for (const auto charge : f.ordnance_cells) {
            if (charge > 20000) return false;
        }
        if (f.reserved_energy > f.energy) return false;
        if (f.last_destruction_tick && *f.last_destruction_tick > tick) return false;
        if (state.match().phase != 0 && f.pending_launch_sequence) return false;
        // A pending launch is all or nothing: its sequence must come with the cell, payload and
        // ticks, and the branch for no pending launch demands that they are absent and that no
        // energy is reserved. The presence test comes first because the checks below dereference
        // these fields.
        if (f.pending_launch_sequence) {
            const std::uint64_t sequence = *f.pending_launch_sequence;
            if (sequence == 0 || !f.committed_cell || !f.pending_launch_requested_tick ||
                !f.pending_launch_commit_tick || !f.pending_launch_expiry_tick ||
                !f.last_guided_launch_sequence || !f.pending_launch_payload) {
                return false;
            }
            if (static_cast<std::uint8_t>(*f.pending_launch_payload) > 1) return false;
            if (!f.alive) return false;
            // The bound on the cell is tested before it is used as an index. The committed cell
            // must still hold the full 20000, the maximum allowed by the charge check above.
            if (*f.committed_cell > 2 || f.ordnance_cells[*f.committed_cell] != 20000) return false;
            if (f.reserved_energy != 8000) return false;
            const std::uint64_t requested = *f.pending_launch_requested_tick;
            if (requested > tick) return false;
            if (*f.last_guided_launch_sequence != sequence) return false;
            std::uint64_t commit = 0;
            std::uint64_t expiry = 0;
            // A launch requested at tick 100 must show commit 111 and expiry 130. It is acceptable
            // up to tick 129, because the expiry has to lie after the match tick. A request so
            // late that the sum would overflow is refused.
            if (!checked_add(requested, 11, commit) || !checked_add(requested, 30, expiry)) {
                return false;
            }
            if (*f.pending_launch_commit_tick != commit) return false;
            if (*f.pending_launch_expiry_tick != expiry || expiry <= tick) return false;
        } else {
            if (f.reserved_energy != 0 || f.committed_cell || f.pending_launch_payload ||
                f.pending_launch_requested_tick || f.pending_launch_commit_tick ||
                f.pending_launch_expiry_tick) {
                return false;
            }
        }
        if (f.last_flare_sequence.has_value() != f.last_flare_commit_tick.has_value()) return false;
        if (f.last_flare_sequence && *f.last_flare_sequence == 0) return false;
        if (f.last_flare_commit_tick && *f.last_flare_commit_tick > tick) return false;
        // Without a commit tick there can be no active flare. This also guarantees that the commit
        // tick dereferenced in the next block is present.
        if (!f.last_flare_commit_tick && (f.active_flare_sequence || f.active_flare_expiry_tick)) {
            return false;
        }
        if (f.active_flare_sequence) {
            // The active flare has to be the last one launched, and flares can be active only in
            // phase 0.
            if (*f.active_flare_sequence == 0 || f.active_flare_sequence != f.last_flare_sequence ||
                state.match().phase != 0) {
                return false;
            }
            std::uint64_t expiry = 0;
            // A flare committed at tick 500 must carry expiry 620 and can be active up to tick
            // 619.
            if (!checked_add(*f.last_flare_commit_tick, 120, expiry)) return false;
            if (expiry <= tick) return false;
            if (!f.active_flare_expiry_tick || *f.active_flare_expiry_tick != expiry) return false;
        } else if (f.active_flare_expiry_tick) {
            return false;
        }
    }
    return true;
}

// Checks identity, limits, the rule table, the target and finally the conditions of each lifecycle
// stage. The order matters, since the team and configuration are bounded before they serve as
// array indices.
bool deployables_agree(const StrategicState& state) noexcept {
    const auto deployables = state.deployables();
    const std::size_t sockets = state.sockets().size();
    std::array<std::size_t, 3> per_team{};
    for (std::size_t i = 0; i < deployables.size(); ++i) {
        const auto& f = deployables[i].fields();
        // Starts at 1 to count the deployable itself, so the fourth one with the same operator is
        // refused.
        std::size_t same_operator = 1;
        for (std::size_t j = 0; j < i; ++j) {
            if (deployables[j].id() == f.id) return false;
            if (deployables[j].fields().operator_actor == f.operator_actor) ++same_operator;
        }
        if (same_operator > 3) return false;
        if (f.supporting_node >= sockets || f.efficiency == 0) return false;
        if (f.team != 1 && f.team != 2) return false;
        // The array has three slots so that teams 1 and 2 index it directly; slot 0 stays unused.
        // The nineteenth deployable of a team is refused.
        if (++per_team[f.team] > 18) return false;
        if (f.cooldown > 90 || f.configuration > 3 || f.lifecycle > 4) return false;
        const DeployableRule& rule = kDeployableRules[f.configuration];
        if (f.fabrication_required != rule.fabrication_required ||
            f.maximum_health != rule.maximum_health || f.capacity != rule.capacity ||
            f.cadence > rule.cadence) {
            return false;
        }
        if (f.target) {
            // A target must resolve to something in this same state. If it is another deployable,
            // that one needs a nonzero team different from this one's, which also rules out
            // targeting itself.
            const auto target = state.resolve_target(*f.target);
            if (std::holds_alternative<std::monostate>(target)) return false;
            if (const auto* const* other =
                    std::get_if<const drav_protocol::StrategicDeployable*>(&target)) {
                const std::uint8_t team = (*other)->fields().team;
                if (team == 0 || team == f.team) return false;
            }
        }
        // Seventy percent of the required fabrication, rounded up by the added 9: 12000 gives 8400
        // and 20520 gives 14364. An unfinished deployable may have collision only from this point
        // on.
        const std::int64_t t = (static_cast<std::int64_t>(rule.fabrication_required) * 7 + 9) / 10;
        switch (f.lifecycle) {
            case 0:
                // Stage 0 is still being built, so full fabrication is refused here, while stages
                // 1 and 2 require it.
                if (f.health == 0 || f.fabrication >= rule.fabrication_required) return false;
                if (f.collision && (f.fabrication < t || f.pause == 2)) return false;
                if (f.commissioning != 0 || f.charge != 0 || f.target || f.cooldown != 0) {
                    return false;
                }
                break;
            case 1:
                // Stage 1 has complete fabrication and collision but no charge, target or cooldown
                // yet. Its commissioning value runs from 1 to 30 and must be 0 again in stage 2.
                if (f.health == 0 || f.fabrication != rule.fabrication_required || !f.collision ||
                    f.commissioning < 1 || f.commissioning > 30 || f.charge != 0 || f.pause > 1 ||
                    f.target || f.cooldown != 0) {
                    return false;
                }
                break;
            case 2:
                // An operating turret that has just fired carries its weapon cooldown, so the
                // cooldown is only bounded here, as for every deployable.
                if (f.health == 0 || f.fabrication != rule.fabrication_required || !f.collision ||
                    f.commissioning != 0 || f.pause != 0) {
                    return false;
                }
                break;
            case 3:
            case 4:
                // A destroyed or recycled turret keeps the weapon cooldown it had when it left
                // service (0 once it had cooled down); the match counts its removal period apart
                // and the server writes the weapon cooldown, so the cooldown is only bounded here.
                if ((f.lifecycle == 3) != (f.health == 0)) return false;
                if (f.collision || f.charge != 0 || f.pause != 0 || f.target) return false;
                break;
        }
    }
    return true;
}

}  // namespace

// Runs the checks in a fixed order and returns the first failure, so a state with several faults
// reports only the earliest. The checkpoint is written only after they have all passed.
std::expected<void, StrategicPresentationError> RenderedPresentationRelay::admit_strategic_state(
    const StrategicState& state) {
    const auto& match = state.match();
    // 1. Identity.
    if (!configuration_ || !configuration_->fields().map_offer) return refuse(SPE::Kind::Identity);
    // The offer is read only after the test above has shown that it exists. The ruleset digest
    // must equal the built-in one, and the arena must be the one the configuration offered.
    const auto& offer = configuration_->fields().map_offer->fields();
    if (match.ruleset_digest != drav_protocol::kRulesetSha256 ||
        match.arena_gameplay != offer.gameplay) {
        return refuse(SPE::Kind::Identity);
    }
    // 2. Scores.
    if (match.team_a_score < 0 || match.team_b_score < 0) {
        STE error{STE::Kind::NegativeScore};
        error.previous_score = match.team_a_score;
        error.current_score = match.team_b_score;
        return timeline(error);
    }
    // 3. Timeline.
    if (checkpoint_) {
        // Within one epoch the tick, command sequence and scores may stay equal or grow but not
        // fall, so a repeated state passes. A higher epoch skips these comparisons, and values may
        // start again from zero.
        const StrategicCheckpoint& c = *checkpoint_;
        if (epoch_ < c.epoch) return timeline(STE{STE::Kind::Epoch, 0, c.epoch, epoch_});
        if (epoch_ == c.epoch) {
            if (match.tick < c.tick) return timeline(STE{STE::Kind::Tick, 0, c.tick, match.tick});
            if (match.last_command_sequence < c.command_sequence) {
                return timeline(STE{STE::Kind::CommandSequence, 0, c.command_sequence,
                                    match.last_command_sequence});
            }
            if (match.team_a_score < c.team_a_score) {
                return timeline(
                    STE{STE::Kind::TeamScore, 1, 0, 0, c.team_a_score, match.team_a_score});
            }
            if (match.team_b_score < c.team_b_score) {
                return timeline(
                    STE{STE::Kind::TeamScore, 2, 0, 0, c.team_b_score, match.team_b_score});
            }
        }
    }
    // 4. Structure.
    if (!sockets_agree(state) || !ships_agree(state) || !deployables_agree(state)) {
        // The three structural checks share one error kind, so the caller learns that the state is
        // inconsistent but not which part of it.
        return refuse(SPE::Kind::Snapshot);
    }
    // 5. Admit.
    checkpoint_ = StrategicCheckpoint{match.team_a_score, match.team_b_score, epoch_, match.tick,
                                      match.last_command_sequence};
    return {};
}

}  // namespace drav_game_product
