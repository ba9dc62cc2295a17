#pragma once
// The runtime's weapon journals turned into numbered projectile events: launches, plasma impacts
// and rocket detonations wait in a queue of 64 ordered by importance, and every snapshot takes a
// frame of at most eight from its head, each event going out a fixed number of times (launches
// twice, impacts four times, detonations eight) under the same number and tick.
//
// A journal entry the stream cannot carry (a position that is not finite, a tick, identity or
// charge outside the wire's ranges) is reported once and skipped: it spends no event number and
// holds up no later entry. Only running out of event numbers is an error.
//
// Each snapshot publisher owns one stream. Main thread only; nothing allocates.

#include "drav_gameplay/player_control.h"
#include "drav_protocol/projectile_event.h"
#include "drav_runtime/plasma_weapon_events.h"
#include "drav_runtime/weapon_event_journal.h"
#include "drav_server/projectile_event_stream_error.h"

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_runtime {
class DravRuntime;
struct GuidedLaunchEvent;
struct GuidedDetonationEvent;
}  // namespace drav_runtime

namespace drav_server::projectile_event_stream {

using drav_protocol::ProjectileEventFrame;
using drav_protocol::ProjectileEventKind;
using drav_protocol::ProjectileEventValueError;
using drav_protocol::ReplicatedProjectileEvent;

using GuidedLaunchJournal = drav_runtime::WeaponEventJournal<drav_runtime::GuidedLaunchEvent,
                                                             drav_runtime::kGuidedJournalCapacity>;
using GuidedDetonationJournal =
    drav_runtime::WeaponEventJournal<drav_runtime::GuidedDetonationEvent,
                                     drav_runtime::kGuidedJournalCapacity>;

// What the stream reads of the runtime on a snapshot tick: the arena epoch and the weapon
// journals, the plasma pair only while the plasma world exists, the guided pair likewise.
struct ProjectileJournalSource {
    std::uint64_t arena_epoch = 0;
    const drav_runtime::PlasmaLaunchJournal* plasma_launches = nullptr;
    const drav_runtime::PlasmaImpactJournal* plasma_impacts = nullptr;
    const GuidedLaunchJournal* guided_launches = nullptr;
    const GuidedDetonationJournal* guided_detonations = nullptr;

    static ProjectileJournalSource of(const drav_runtime::DravRuntime& runtime) noexcept;
};

// The journals in the order they are read.
enum class ProjectileJournal : std::uint8_t {
    PlasmaLaunches,
    GuidedLaunches,
    PlasmaImpacts,
    GuidedDetonations,
};

std::string_view debug_name(ProjectileJournal journal) noexcept;

// A journal entry the stream skipped.
struct JournalRejection {
    ProjectileJournal journal = ProjectileJournal::PlasmaLaunches;
    std::uint64_t journal_sequence = 0;
    OfficialProjectileEventStreamError error =
        OfficialProjectileEventStreamError::non_finite_position();

    friend bool operator==(const JournalRejection&, const JournalRejection&) = default;
};

// What one observation skipped: how many entries, and the first of them.
struct ObservationReport {
    std::uint32_t rejected = 0;
    std::optional<JournalRejection> first_rejection;

    friend bool operator==(const ObservationReport&, const ObservationReport&) = default;
};

inline constexpr std::uint8_t kLaunchSends = 2;
inline constexpr std::uint8_t kImpactSends = 4;
inline constexpr std::uint8_t kDetonationSends = 8;
inline constexpr std::uint8_t kRocketWeaponSource = 255;

struct ProjectileEventQueueEntry {
    // For a plasma impact still queued after its admission, the runtime's record.
    std::optional<drav_runtime::PlasmaImpactEvent> source_record;
    ReplicatedProjectileEvent event;
    std::uint8_t source_kind = 0;                      // 1 launches, 0 impacts and detonations
    drav_gameplay::PlayerId owner{};                   // launches only
    std::uint8_t weapon_source = kRocketWeaponSource;  // the plasma source, 255 for rockets
    bool keeps_own_tick = false;  // launches; the others take the tick of their first frame
    bool sent_before = false;
    std::uint8_t sends_remaining = 0;
};

class OfficialProjectileEventStream {
  public:
    static constexpr std::size_t kQueueCapacity = 64;

    // Unbound, empty, cursors 0, next event sequence 1.
    OfficialProjectileEventStream() noexcept = default;

    // Admits the events the journals recorded since the last call. A new arena epoch (or the
    // first call) binds the stream to it first: cursors 0, queue and first-sent list emptied.
    std::expected<ObservationReport, OfficialProjectileEventStreamError> observe_runtime(
        const ProjectileJournalSource& source) noexcept;

    // Numbers the event (its sequence is ignored) and queues it by priority; a full queue evicts
    // or drops by priority. A refusal spends no sequence.
    std::expected<void, OfficialProjectileEventStreamError> enqueue_with_source(
        const ReplicatedProjectileEvent::Fields& event, std::uint8_t sends,
        std::uint8_t source_kind, drav_gameplay::PlayerId owner, std::uint8_t weapon_source,
        bool keeps_own_tick) noexcept;

    // Takes out the entry at `index` (inside the queue), closing the gap.
    ProjectileEventQueueEntry remove(std::size_t index) noexcept;

    // Up to eight events from the head, those with sends left going back to the tail; nothing
    // for an empty queue.
    std::expected<std::optional<ProjectileEventFrame>, OfficialProjectileEventStreamError>
    frame_for_snapshot(std::uint64_t server_tick) noexcept;

    // A new round on the same binding: queue and first-sent list emptied, cursors 0; the event
    // numbering goes on.
    void round_reset() noexcept;

    std::optional<std::uint64_t> binding() const noexcept { return binding_; }
    std::uint64_t next_event_sequence() const noexcept { return next_event_sequence_; }
    // In reading order: plasma launches, guided launches, plasma impacts, guided detonations.
    const std::array<std::uint64_t, 4>& cursors() const noexcept { return cursors_; }
    std::span<const ProjectileEventQueueEntry> entries() const noexcept {
        return {queue_.data(), length_};
    }
    // The events the latest frame sent for the first time.
    std::span<const std::uint64_t> first_sent() const noexcept {
        return {first_sent_.data(), first_sent_count_};
    }

  private:
    template <class Journal, class Convert>
    std::expected<void, OfficialProjectileEventStreamError> read_journal(const Journal& journal,
                                                                         ProjectileJournal which,
                                                                         ObservationReport& report,
                                                                         Convert convert) noexcept;
    void clear() noexcept;
    void insert(std::size_t index, const ProjectileEventQueueEntry& entry) noexcept;

    std::optional<std::uint64_t> binding_;
    std::array<ProjectileEventQueueEntry, kQueueCapacity> queue_{};
    std::uint8_t length_ = 0;
    std::array<std::uint64_t, 4> cursors_{};
    std::uint64_t next_event_sequence_ = 1;
    std::array<std::uint64_t, drav_protocol::projectile_event::kFrameEvents> first_sent_{};
    std::uint8_t first_sent_count_ = 0;
};

}  // namespace drav_server::projectile_event_stream

namespace drav_server {
using projectile_event_stream::ObservationReport;
using projectile_event_stream::OfficialProjectileEventStream;
using projectile_event_stream::OfficialProjectileEventStreamError;
using projectile_event_stream::ProjectileJournalSource;
}  // namespace drav_server
