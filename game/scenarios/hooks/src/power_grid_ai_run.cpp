/*
 * Turns the evidence of a power-grid AI stress run into log lines, and ends the program once the
 * final checkpoint has passed the audio, presentation and network gates. On a tick the hook
 * advances the run, whose publisher first handles at most one pending row and then drains the
 * evidence queue. Apart from the armed line, the publisher's rows are held in memory until flush
 * writes them. The client's ledgers reach the same publisher outside the tick and are kept until
 * the completion row needs them. A failed update moves the run to Failed, and later steps are
 * refused.
 */
#include "drav_scenario_hooks/power_grid_ai_run.h"
#include "drav_scenario_hooks/power_grid_ai_gates.h"

#include "drav_game_settings/settings.h"
#include "drav_host_api/product_host.h"
#include "drav_runtime/runtime.h"
#include "drav_scenarios/state_line.h"
#include "drav_server/rendered/authority.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace drav_scenario_hooks::power_grid_ai {

namespace {

using drav_host_api::HostLogWriteError;
using drav_host_api::LogSinkExt;

// The log target shared by the lines written here, errors included.
constexpr std::string_view kPowerGridAiTarget = "power-grid-ai";

// These words end up inside the gate failure texts built by debug_string. A value outside the enum
// gives an empty word, not an error.
std::string_view name(PowerGridAiAudioPool pool) {
    switch (pool) {
        case PowerGridAiAudioPool::Frame:
            return "Frame";
        case PowerGridAiAudioPool::Pending:
            return "Pending";
        case PowerGridAiAudioPool::OneShot:
            return "OneShot";
        case PowerGridAiAudioPool::Semantic:
            return "Semantic";
    }
    return "";
}

std::string_view name(PowerGridAiAudioCategory category) {
    switch (category) {
        case PowerGridAiAudioCategory::Plasma:
            return "Plasma";
        case PowerGridAiAudioCategory::Explosion:
            return "Explosion";
        case PowerGridAiAudioCategory::Sonic:
            return "Sonic";
    }
    return "";
}

std::string_view name(PowerGridAiPresentationPool pool) {
    switch (pool) {
        case PowerGridAiPresentationPool::Mesh:
            return "Mesh";
        case PowerGridAiPresentationPool::UiPaint:
            return "UiPaint";
        case PowerGridAiPresentationPool::DeployableMesh:
            return "DeployableMesh";
    }
    return "";
}

// The test subtracts from the maximum instead of adding first, so it cannot overflow itself. A sum
// such as (max - 1) + 5 stays at max; a wrapped sum of 3 could match a small attempt count by
// accident.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// Sets the kind alone. Kinds that carry details, such as HostLog, need the matching member filled
// in by the caller.
PowerGridAiPublisherError error_of(PowerGridAiPublisherError::Kind kind) {
    PowerGridAiPublisherError error;
    error.kind = kind;
    return error;
}

}  // namespace

// Doubled braces print as single ones, so a mismatch reads "DeployableParity { published: 3,
// authoritative: 4 }".
std::string debug_string(const PowerGridAiNetworkGateFailure& f) {
    using Kind = PowerGridAiNetworkGateFailure::Kind;
    switch (f.kind) {
        case Kind::MissingObservedSnapshot:
            return "MissingObservedSnapshot";
        case Kind::CapacityDrift:
            return "CapacityDrift";
        case Kind::DeployableParity:
            return fmt::format("DeployableParity {{ published: {}, authoritative: {} }}",
                               f.published, f.authoritative);
        case Kind::HighWater:
            return "HighWater";
    }
    return "";
}

// The numbers a, b and c have no fixed meaning; the kind decides it. The order here must match the
// order in which validate_audio fills them, or the text swaps its values without any error.
std::string debug_string(const PowerGridAiAudioGateFailure& f) {
    using Kind = PowerGridAiAudioGateFailure::Kind;
    switch (f.kind) {
        case Kind::MissingObservedFrame:
            return "MissingObservedFrame";
        case Kind::Capacity:
            return fmt::format("Capacity {{ pool: {}, actual: {}, expected: {} }}", name(f.pool),
                               f.a, f.b);
        case Kind::HighWater:
            // The capacity printed is the limit that was applied. For the Frame pool that is 255,
            // not the 512 its Capacity check expects.
            return fmt::format("HighWater {{ pool: {}, high_water: {}, capacity: {} }}",
                               name(f.pool), f.a, f.b);
        case Kind::PendingEviction:
            return fmt::format("PendingEviction({})", f.a);
        case Kind::VoiceSteal:
            return fmt::format("VoiceSteal({})", f.a);
        case Kind::CueAccounting:
            return fmt::format("CueAccounting {{ attempts: {}, admissions: {} }}", f.a, f.b);
        case Kind::CategoryAccounting:
            return fmt::format(
                "CategoryAccounting {{ category: {}, attempts: {}, admissions: {} }}",
                name(f.category), f.a, f.b);
        case Kind::SemanticAccounting:
            return fmt::format(
                "SemanticAccounting {{ attempts: {}, admissions: {}, suppressions: {} }}", f.a, f.b,
                f.c);
        case Kind::MissingPlasmaCue:
            return fmt::format("MissingPlasmaCue {{ launches: {}, attempts: {} }}", f.a, f.b);
    }
    return "";
}

std::string debug_string(const PowerGridAiPresentationGateFailure& f) {
    using Kind = PowerGridAiPresentationGateFailure::Kind;
    switch (f.kind) {
        case Kind::MissingObservedFrame:
            return "MissingObservedFrame";
        case Kind::Capacity:
            return fmt::format("Capacity {{ pool: {}, actual: {}, expected: {} }}", name(f.pool),
                               f.a, f.b);
        case Kind::HighWater:
            return fmt::format("HighWater {{ pool: {}, high_water: {}, capacity: {} }}",
                               name(f.pool), f.a, f.b);
        case Kind::DeployableParity:
            // This also prints a wrong pool capacity: a deployable capacity of 30 reads as
            // published 30, authoritative 36.
            return fmt::format("DeployableParity {{ published: {}, authoritative: {} }}", f.a, f.b);
        case Kind::DeployablePublication:
            return fmt::format(
                "DeployablePublication {{ published: {}, visible: {}, expected: {} }}", f.a, f.b,
                f.c);
    }
    return "";
}

// Only the detail member that belongs to the kind is read, so whoever builds the error must fill
// that one.
std::string PowerGridAiPublisherError::message() const {
    switch (kind) {
        case Kind::ArenaIdentityMissing:
            return "power-grid AI arena identity is missing";
        case Kind::RowsExceeded:
            return "power-grid AI publication rows exceeded bounded capacity";
        case Kind::ExitRefused:
            return "power-grid AI rendered host cannot request orderly termination";
        case Kind::AudioGate:
            return "power-grid AI audio gate failed: " + debug_string(audio);
        case Kind::PresentationGate:
            return "power-grid AI presentation gate failed: " + debug_string(presentation);
        case Kind::NetworkGate:
            return "power-grid AI network gate failed: " + debug_string(network);
        case Kind::HostLog:
            return drav_host_api::to_string(host_log);
    }
    return "";
}

// Checks run from the ledger's shape to its contents and stop at the first failure, so one fault
// can hide later ones. The final checkpoint serves only the last check, which compares its
// launches with the client's cues.
std::optional<PowerGridAiAudioGateFailure> validate_audio(const PowerGridAiAudioLedger& l,
                                                          const PowerGridAiCheckpoint& final) {
    using Kind = PowerGridAiAudioGateFailure::Kind;
    using Pool = PowerGridAiAudioPool;
    if (l.observed_frames == 0) return PowerGridAiAudioGateFailure{Kind::MissingObservedFrame};
    const struct {
        Pool pool;
        std::uint16_t actual;
        std::uint16_t expected;
    } capacities[] = {{Pool::Frame, l.frame_capacity, 512},
                      {Pool::Pending, l.pending_capacity, 64},
                      {Pool::OneShot, l.one_shot_capacity, 64},
                      {Pool::Semantic, l.semantic_voice_capacity, 27}};
    // Capacities must match exactly. A larger pool fails as well, since the limits below are
    // written for these sizes.
    for (const auto& c : capacities)
        if (c.actual != c.expected)
            return PowerGridAiAudioGateFailure{Kind::Capacity, c.pool, {}, c.actual, c.expected};
    // At most 255 frame sources can be live, well inside the frame's 512.
    const struct {
        Pool pool;
        std::uint16_t high_water;
        std::uint16_t capacity;
    } high_waters[] = {{Pool::Frame, l.frame_sources_high_water, 255},
                       {Pool::OneShot, l.one_shot_high_water, 64},
                       {Pool::Semantic, l.semantic_high_water, 27}};
    // A peak equal to its limit passes. Pending has no row here; it is judged by its evictions, of
    // which not even one is allowed.
    for (const auto& h : high_waters)
        if (h.high_water > h.capacity)
            return PowerGridAiAudioGateFailure{
                Kind::HighWater, h.pool, {}, h.high_water, h.capacity};
    if (l.pending_evictions != 0)
        return PowerGridAiAudioGateFailure{Kind::PendingEviction, {}, {}, l.pending_evictions};
    if (l.voice_steals != 0)
        return PowerGridAiAudioGateFailure{Kind::VoiceSteal, {}, {}, l.voice_steals};
    // Cues as a whole must all be admitted, unlike the categories below, where fewer admissions
    // than attempts pass.
    if (l.cue_admissions != l.cue_attempts)
        return PowerGridAiAudioGateFailure{
            Kind::CueAccounting, {}, {}, l.cue_attempts, l.cue_admissions};
    // Each semantic attempt must end as an admission or a suppression: 10 attempts with 7 and 3
    // balance, while 7 and 2 leave one unaccounted for.
    if (saturating_add(l.semantic_admissions, l.semantic_suppressions) != l.semantic_attempts)
        return PowerGridAiAudioGateFailure{
            Kind::SemanticAccounting, {}, {}, l.semantic_attempts, l.semantic_admissions,
            l.semantic_suppressions};
    using Category = PowerGridAiAudioCategory;
    const struct {
        Category category;
        std::uint64_t attempts;
        std::uint64_t admissions;
    } categories[] = {{Category::Plasma, l.plasma_cue_attempts, l.plasma_cue_admissions},
                      {Category::Explosion, l.explosion_cue_attempts, l.explosion_cue_admissions},
                      {Category::Sonic, l.sonic_cue_attempts, l.sonic_cue_admissions}};
    // More admissions than attempts is impossible in sound bookkeeping, so it means that the
    // category counters disagree.
    for (const auto& c : categories)
        if (c.admissions > c.attempts)
            return PowerGridAiAudioGateFailure{
                Kind::CategoryAccounting, {}, c.category, c.attempts, c.admissions};
    // Five launches with four Plasma attempts fail; extra attempts pass. The ledger must therefore
    // be at least as recent as the final checkpoint, which is why receive discards older ones.
    if (final.plasma_launches > l.plasma_cue_attempts)
        return PowerGridAiAudioGateFailure{
            Kind::MissingPlasmaCue, {}, {}, final.plasma_launches, l.plasma_cue_attempts};
    return std::nullopt;
}

// Compares what the client drew with what the final checkpoint says was active. The order matters:
// capacities come first, then parity of the deployable peaks, then the mesh counts derived from
// that peak.
std::optional<PowerGridAiPresentationGateFailure> validate_presentation(
    const PowerGridAiPresentationLedger& l, const PowerGridAiCheckpoint& final) {
    using Kind = PowerGridAiPresentationGateFailure::Kind;
    using Pool = PowerGridAiPresentationPool;
    if (l.observed_frames == 0)
        return PowerGridAiPresentationGateFailure{Kind::MissingObservedFrame};
    const struct {
        Pool pool;
        std::uint16_t actual;
        std::uint16_t expected;
    } capacities[] = {{Pool::Mesh, l.mesh_capacity, 8192},
                      {Pool::UiPaint, l.ui_paint_capacity, 2048},
                      {Pool::DeployableMesh, l.deployable_mesh_capacity, 396}};
    for (const auto& c : capacities)
        if (c.actual != c.expected)
            return PowerGridAiPresentationGateFailure{Kind::Capacity, c.pool, c.actual, c.expected};
    // The deployable pool has no pool word of its own: its drift reads as a parity fault.
    if (l.deployable_capacity != 36)
        return PowerGridAiPresentationGateFailure{
            Kind::DeployableParity, {}, l.deployable_capacity, 36};
    const std::uint8_t authoritative = final.deployables.active_high_water;
    // Equality is required in both directions: a client that showed fewer deployables than the
    // authority's peak fails, and so does one that showed more.
    if (l.deployable_high_water != authoritative)
        return PowerGridAiPresentationGateFailure{
            Kind::DeployableParity, {}, l.deployable_high_water, authoritative};
    const struct {
        Pool pool;
        std::uint16_t high_water;
        std::uint16_t capacity;
    } high_waters[] = {{Pool::Mesh, l.mesh_high_water, 8192},
                       {Pool::UiPaint, l.ui_paint_high_water, 2048},
                       {Pool::DeployableMesh, l.deployable_mesh_high_water, 396}};
    for (const auto& h : high_waters)
        if (h.high_water > h.capacity)
            return PowerGridAiPresentationGateFailure{Kind::HighWater, h.pool, h.high_water,
                                                      h.capacity};
    // Eleven meshes are expected for each deployable. A peak of 4 needs exactly 44, and a full set
    // of 36 needs 396, the whole capacity of the deployable mesh pool.
    const std::uint64_t expected = 11U * std::uint64_t{l.deployable_high_water};
    // At least one mesh must have been visible, and no more than were published. A run with a
    // deployable peak of zero therefore cannot pass: it would need a visible count that is both
    // above zero and at most zero.
    if (l.deployable_mesh_high_water != expected || l.visible_deployable_mesh_high_water == 0 ||
        l.visible_deployable_mesh_high_water > l.deployable_mesh_high_water)
        return PowerGridAiPresentationGateFailure{Kind::DeployablePublication,
                                                  {},
                                                  l.deployable_mesh_high_water,
                                                  l.visible_deployable_mesh_high_water,
                                                  expected};
    return std::nullopt;
}

// Here d is the final checkpoint's peak of active deployables. It decides the parity check and
// also whether the run must have produced dense snapshots.
std::optional<PowerGridAiNetworkGateFailure> power_grid_ai_acceptance::validate_rendered_network(
    const PowerGridAiNetworkEvidence& n, std::uint8_t d) {
    using Kind = PowerGridAiNetworkGateFailure::Kind;
    if (n.observed_snapshots == 0)
        return PowerGridAiNetworkGateFailure{Kind::MissingObservedSnapshot};
    // The limits further down are written as plain numbers, so the recorded capacities are first
    // held to the same values.
    if (n.strategic_state_capacity_bytes != 8192 || n.strategic_chunk_capacity != 11 ||
        n.strategic_deployable_capacity != 36 || n.datagram_capacity_bytes != 1200 ||
        n.event_capacity != 256)
        return PowerGridAiNetworkGateFailure{Kind::CapacityDrift};
    if (n.strategic_deployable_high_water != d)
        return PowerGridAiNetworkGateFailure{Kind::DeployableParity,
                                             n.strategic_deployable_high_water, d};
    // The two dense fields must agree: both set or both zero. A half-set pair is neither dense nor
    // sparse and fails for any d.
    const bool dense = n.dense_snapshots != 0 && n.dense_strategic_state_bytes_high_water != 0;
    const bool sparse = n.dense_snapshots == 0 && n.dense_strategic_state_bytes_high_water == 0;
    // A snapshot counts as dense only with all 36 deployables in it, so a peak of 36 requires
    // dense evidence, and a peak of 35 requires that there is none.
    if (d == 36 ? !dense : !sparse) return PowerGridAiNetworkGateFailure{Kind::HighWater};
    // The overall byte peak covers dense snapshots too, so it cannot lie below the dense peak.
    // Without dense snapshots the floor is zero.
    const std::uint16_t floor = d == 36 ? n.dense_strategic_state_bytes_high_water : 0;
    // The lower bounds of 1 make sure that chunks, datagrams and events were really observed;
    // untouched zero counters do not pass as small ones.
    const bool within = n.strategic_state_bytes_high_water >= floor &&
                        n.strategic_state_bytes_high_water <= 8192 &&
                        n.strategic_chunk_high_water >= 1 && n.strategic_chunk_high_water <= 11 &&
                        n.datagram_bytes_high_water >= 1 && n.datagram_bytes_high_water <= 1200 &&
                        n.event_high_water >= 1 && n.event_high_water <= 256;
    if (!within) return PowerGridAiNetworkGateFailure{Kind::HighWater};
    return std::nullopt;
}

// Space for the full bounds is reserved up front, so rows and lines appended within them do not
// reallocate during the run.
PowerGridAiPublisher::PowerGridAiPublisher(std::uint64_t seed, std::uint32_t run_length)
    : seed_(seed), run_length_(run_length) {
    pending_.reserve(kPendingRows);
    deferred_.reserve(kDeferredLines);
}

// A full queue is an error for the caller, not a reason to grow or to drop the oldest row.
std::expected<void, PowerGridAiPublisherError> PowerGridAiPublisher::push_publication_row(
    PowerGridAiPublicationRow row) {
    if (pending_.size() >= kPendingRows)
        return std::unexpected(error_of(PowerGridAiPublisherError::Kind::RowsExceeded));
    pending_.push_back(std::move(row));
    return {};
}

// Folds one snapshot into the peaks. Values are clamped before they are narrowed, because a bare
// cast would wrap: 65536 bytes would become 0 and vanish from the peak, whereas the clamp keeps
// 65535.
void PowerGridAiPublisher::observe_strategic_network(std::uint64_t deployables,
                                                     std::uint64_t encoded_bytes,
                                                     std::uint32_t chunks) {
    auto& n = network_;
    // The counter stops at its maximum. Wrapping to zero would read as MissingObservedSnapshot in
    // the network gate.
    if (n.observed_snapshots != std::numeric_limits<std::uint64_t>::max()) ++n.observed_snapshots;
    const auto bytes = static_cast<std::uint16_t>(std::min<std::uint64_t>(encoded_bytes, 65535));
    n.strategic_state_bytes_high_water = std::max(n.strategic_state_bytes_high_water, bytes);
    n.strategic_chunk_high_water =
        std::max(n.strategic_chunk_high_water,
                 static_cast<std::uint8_t>(std::min<std::uint32_t>(chunks, 255)));
    const auto count = static_cast<std::uint8_t>(std::min<std::uint64_t>(deployables, 255));
    n.strategic_deployable_high_water = std::max(n.strategic_deployable_high_water, count);
    // Density is measured against the capacity held in the evidence itself, and the network gate
    // later insists that this is 36. Only such full snapshots feed the dense byte peak.
    if (count == n.strategic_deployable_capacity) {
        if (n.dense_snapshots != std::numeric_limits<std::uint64_t>::max()) ++n.dense_snapshots;
        n.dense_strategic_state_bytes_high_water =
            std::max(n.dense_strategic_state_bytes_high_water, bytes);
    }
}

// Keeps the largest message and the longest queue seen, clamped like the snapshot sizes. Without
// any call both peaks keep their initial values, and the network gate requires at least 1 of each.
void PowerGridAiPublisher::observe_local_event(std::size_t message_bytes,
                                               std::size_t queue_length) {
    network_.datagram_bytes_high_water =
        std::max(network_.datagram_bytes_high_water,
                 static_cast<std::uint16_t>(std::min<std::size_t>(message_bytes, 65535)));
    network_.event_high_water =
        std::max(network_.event_high_water,
                 static_cast<std::uint16_t>(std::min<std::size_t>(queue_length, 65535)));
}

// The room is checked where a line is appended, not before the step: a whole run defers exactly
// as many lines as the ring holds.
std::expected<void, PowerGridAiPublisherError> PowerGridAiPublisher::defer(std::string line) {
    if (deferred_.size() >= kDeferredLines)
        return std::unexpected(error_of(PowerGridAiPublisherError::Kind::RowsExceeded));
    deferred_.push_back(std::move(line));
    return {};
}

// Handles at most one row per call, in arrival order. A plain row moves to the deferred lines,
// while a completion row stays at the front until its ledgers are there, and then either passes
// all gates and requests the exit or fails the run.
std::expected<void, PowerGridAiPublisherError> PowerGridAiPublisher::publish(
    PowerGridAiExitRequester& host) {
    // After the exit request nothing is left to publish; later updates must not fail the run.
    if (exit_requested_ || pending_.empty()) return {};
    PowerGridAiPublicationRow& front = pending_.front();
    if (!front.completion) {
        // The text is moved out before the erase, because the erase destroys the row that front
        // refers to.
        std::string line = std::move(front.line);
        pending_.erase(pending_.begin());
        return defer(std::move(line));
    }
    // Not an error, only a wait: the row stays in place and the next update tries again. Receiving
    // the final checkpoint cleared both ledgers, so these can only be ones delivered since.
    if (!audio_ || !presentation_ || audio_deliveries_ < kCompletionDeliveries) return {};
    const PowerGridAiCheckpoint final = std::move(*front.completion);
    // The completion row is gone before the gates run, so a failed gate is final and is not
    // retried with later ledgers.
    pending_.erase(pending_.begin());
    PowerGridAiPublisherError error;
    if (const auto failure = validate_audio(*audio_, final)) {
        error.kind = PowerGridAiPublisherError::Kind::AudioGate;
        error.audio = *failure;
        return std::unexpected(error);
    }
    if (const auto failure = validate_presentation(*presentation_, final)) {
        error.kind = PowerGridAiPublisherError::Kind::PresentationGate;
        error.presentation = *failure;
        return std::unexpected(error);
    }
    // The network evidence has gathered since the publisher was built and is not reset with the
    // ledgers, so its peaks cover the whole run.
    if (const auto failure = power_grid_ai_acceptance::validate_rendered_network(
            network_, final.deployables.active_high_water)) {
        error.kind = PowerGridAiPublisherError::Kind::NetworkGate;
        error.network = *failure;
        return std::unexpected(error);
    }
    // The completion line is stored before the exit is requested, so a lack of room is noticed
    // while the program is still running.
    if (auto deferred = defer(format::complete(final, audio_, presentation_, network_)); !deferred)
        return deferred;
    // If the host refuses, the line just added is taken back. Otherwise a later flush would report
    // a completed run that had in fact failed.
    if (!host.request_exit()) {
        deferred_.pop_back();
        return std::unexpected(error_of(PowerGridAiPublisherError::Kind::ExitRefused));
    }
    exit_requested_ = true;
    return {};
}

// Sorts one item of evidence. A start is logged at once and arms the publisher; a checkpoint only
// queues rows, which publish takes up from the next update on.
std::expected<void, PowerGridAiPublisherError> PowerGridAiPublisher::receive(
    const PowerGridAiEvidence& evidence, std::optional<std::string_view> arena,
    drav_host_api::LogSink& log) {
    if (evidence.kind == PowerGridAiEvidence::Kind::Started) {
        if (!arena)
            return std::unexpected(error_of(PowerGridAiPublisherError::Kind::ArenaIdentityMissing));
        // This line skips the deferred store, and armed_ is set only after the write succeeds, so
        // a failed write never leaves the publisher armed.
        const auto written = LogSinkExt::log(log, drav_host_api::kLogLevelInfo, kPowerGridAiTarget,
                                             format::armed(evidence.started, *arena));
        if (!written) {
            PowerGridAiPublisherError error = error_of(PowerGridAiPublisherError::Kind::HostLog);
            error.host_log = written.error();
            return std::unexpected(error);
        }
        armed_ = true;
        return {};
    }
    const PowerGridAiCheckpoint& c = evidence.checkpoint;
    // The rows of one checkpoint must be gone before the next arrives. An ordinary checkpoint
    // queues two rows and an update publishes one, so a checkpoint taken in the very next update
    // is refused, while one taken in the update after that is accepted.
    if (!pending_.empty())
        return std::unexpected(error_of(PowerGridAiPublisherError::Kind::RowsExceeded));
    pending_.push_back({format::checkpoint(c), std::nullopt});
    // An ordinary checkpoint adds a sample row; the final one adds a completion row instead.
    if (!c.is_final) {
        pending_.push_back({format::sample(c), std::nullopt});
        return {};
    }
    // Completion waits for ledgers delivered after the final checkpoint, until the client has
    // seen the world snapshot that carries the final tick's events.
    audio_.reset();
    audio_deliveries_ = 0;
    presentation_.reset();
    // The text is left empty because the completion line needs the ledgers, which are yet to come.
    // publish recognises the row by its checkpoint and builds the line then.
    pending_.push_back({std::string(), c});
    return {};
}

// Publishing comes before draining, so rows received in this call wait for the next one, and
// evidence arriving now always meets a queue that has just been shortened if it could be. The
// first error ends the loop and leaves the remaining evidence in its source.
std::expected<void, PowerGridAiPublisherError> PowerGridAiPublisher::update(
    PowerGridAiEvidenceSource& evidence, std::optional<std::string_view> arena,
    drav_host_api::LogSink& log, PowerGridAiExitRequester& host) {
    auto result = publish(host);
    while (result) {
        const std::optional<PowerGridAiEvidence> item = evidence.take();
        if (!item) break;
        result = receive(*item, arena, log);
    }
    if (!result) {
        // Only the server's generic failure would reach the log otherwise.
        (void)LogSinkExt::log(log, drav_host_api::kLogLevelError, kPowerGridAiTarget,
                              "[power-grid-ai] update failed: " + result.error().message());
    }
    return result;
}

// Writes the deferred lines in order and stops at the first failed write, which is reported with
// one error line whose own result is ignored.
void PowerGridAiPublisher::flush(drav_host_api::LogSink& log) {
    for (std::size_t i = 0; i < deferred_.size(); ++i) {
        const auto written =
            LogSinkExt::log(log, drav_host_api::kLogLevelInfo, kPowerGridAiTarget, deferred_[i]);
        if (!written) {
            const std::string line = "[power-grid-ai] deferred publication failed: " +
                                     drav_host_api::to_string(written.error());
            (void)LogSinkExt::log(log, drav_host_api::kLogLevelError, kPowerGridAiTarget, line);
            break;
        }
    }
    // The store is emptied after a failure too: unwritten lines are dropped, and a second flush
    // does not repeat those already written.
    deferred_.clear();
}

namespace {

// The runtime's evidence queue, drained by the publisher.
class RuntimeEvidence final : public PowerGridAiEvidenceSource {
  public:
    // Borrows the runtime. advance builds this object for a single call, so it does not outlive
    // the reference.
    explicit RuntimeEvidence(drav_runtime::DravRuntime& runtime) : runtime_(runtime) {}
    std::optional<PowerGridAiEvidence> take() override {
        return runtime_.take_power_grid_ai_evidence();
    }

  private:
    drav_runtime::DravRuntime& runtime_;
};

// The end of the program asked of the host; refused without one.
class HostExit final : public PowerGridAiExitRequester {
  public:
    // A null host is accepted here. It shows only at the very end, when request_exit returns false
    // and publish fails the run with ExitRefused.
    explicit HostExit(drav_host_api::ProductHost* host) : host_(host) {}
    bool request_exit() override { return host_ != nullptr && host_->request_exit(); }

  private:
    drav_host_api::ProductHost* host_;
};

}  // namespace

std::string_view state_name(PowerGridAiRun::State state) noexcept {
    switch (state) {
        case PowerGridAiRun::State::Waiting:
            return "waiting";
        case PowerGridAiRun::State::Armed:
            return "armed";
        case PowerGridAiRun::State::Completing:
            return "completing";
        case PowerGridAiRun::State::Complete:
            return "complete";
        case PowerGridAiRun::State::Failed:
            return "failed";
    }
    return "";
}

// The state changes before the line is written, so a failed write leaves the run in the new state.
// The result tells only about the write, and step ignores it: a lost state line does not stop the
// run.
bool PowerGridAiRun::set_state(drav_host_api::LogSink& log, State next) {
    const State previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, kRun, state_name(previous), state_name(next));
}

// Logs the final measure when there is one, then hands the runtime's evidence and arena to step,
// which works on interfaces and needs no runtime itself.
bool PowerGridAiRun::advance(drav_runtime::DravRuntime& runtime, drav_host_api::LogSink& log,
                             PowerGridAiExitRequester& host) {
    if (!measure_written_ && runtime.ai_recorder) {
        if (const auto& measured = runtime.ai_recorder->final_measure()) {
            // Set even when the setting is off, so the measure is handled once and the recorder is
            // not asked again on later ticks.
            measure_written_ = true;
            if (drav_game_settings::switch_on(drav_game_settings::Setting::acceptance_measure))
                (void)LogSinkExt::log(log, drav_host_api::kLogLevelInfo, kPowerGridAiTarget,
                                      format::measure(*measured));
        }
    }
    RuntimeEvidence evidence(runtime);
    // The view passed to step borrows the arena's text, so the arena is held in a local until step
    // returns.
    const auto arena = runtime.active_arena();
    return step(evidence, arena ? std::optional<std::string_view>(arena->arena_id) : std::nullopt,
                log, host);
}

// Runs one publisher update and then brings the state in line with it. False means that the run
// has failed, now or in an earlier step.
bool PowerGridAiRun::step(PowerGridAiEvidenceSource& evidence,
                          std::optional<std::string_view> arena, drav_host_api::LogSink& log,
                          PowerGridAiExitRequester& host) {
    // Failed is terminal: the publisher is not updated again, so no further evidence is taken and
    // no exit can be requested.
    if (state_ == State::Failed) return false;
    const auto published = publisher_.update(evidence, arena, log, host);
    if (!published) {
        (void)set_state(log, State::Failed);
        return false;
    }
    // Separate tests, in this order, let one step pass through several states. If the start and
    // the final checkpoint are drained in one update, both waiting to armed and armed to
    // completing are written; an else chain would delay the second by a tick.
    if (state_ == State::Waiting && publisher_.armed()) (void)set_state(log, State::Armed);
    if (state_ == State::Armed && publisher_.completing()) (void)set_state(log, State::Completing);
    if (state_ == State::Completing && publisher_.exit_requested())
        (void)set_state(log, State::Complete);
    return true;
}

// Reduces any failure to the server's single PowerGridAi error. The precise reason was already
// logged by update, at the step that failed.
std::expected<void, drav_server::rendered::RenderedServerAuthorityError> PowerGridAiHook::on_tick(
    const drav_server::rendered::AuthorityView&, drav_server::rendered::AuthorityActions& actions) {
    HostExit exit(host_);
    if (!run_->advance(actions.runtime, actions.log, exit))
        return std::unexpected(drav_server::rendered::RenderedServerAuthorityError::of(
            drav_server::rendered::RenderedServerAuthorityError::Kind::PowerGridAi));
    return {};
}

void PowerGridAiHook::client_ledgers(
    const drav_server::rendered::ClientAudioLedger* audio,
    const drav_server::rendered::ClientPresentationLedger* presentation) {
    // A null pointer means there is nothing new of that kind, and the ledger delivered earlier
    // stays. The publisher looks at the ledgers on its next update, not here.
    if (audio != nullptr) run_->publisher().set_audio_ledger(*audio);
    if (presentation != nullptr) run_->publisher().set_presentation_ledger(*presentation);
}

// Needs a server configured with a stress run, whose seed and length the run takes over. The
// caller gets shared ownership of the run, and a failure leaves nothing armed.
std::expected<std::shared_ptr<PowerGridAiRun>, drav_server::rendered::RenderedServerAuthorityError>
arm_power_grid_ai(drav_server::rendered::RenderedServerAuthority& server,
                  drav_host_api::ProductHost* host) {
    if (!server.stress_run)
        return std::unexpected(drav_server::rendered::RenderedServerAuthorityError::of(
            drav_server::rendered::RenderedServerAuthorityError::Kind::Configuration));
    auto run =
        std::make_shared<PowerGridAiRun>(server.stress_run->seed, server.stress_run->run_length);
    // The hook keeps its own share of the run, so the run lives as long as either the hook or the
    // caller needs it. Installing comes before the recorder's check is set, so a refused hook
    // leaves the recorder untouched.
    if (auto installed = server.install_seatless_hook(std::make_unique<PowerGridAiHook>(run, host));
        !installed)
        return std::unexpected(installed.error());
    // The runtime's recorder judges its final checkpoint by the run's gates.
    if (server.runtime.ai_recorder) server.runtime.ai_recorder->set_final_check(&final_gates());
    return run;
}

}  // namespace drav_scenario_hooks::power_grid_ai
