/*
 * Turns the runtime's projectile journals into numbered network events and packs them into frames
 * for snapshots. observe_runtime reads each journal from its cursor, convert maps an entry to an
 * Admission, and enqueue_with_source numbers it and places it in a fixed-size queue by priority.
 * frame_for_snapshot then takes events from the front and puts those with sends left at the back,
 * so one event can travel in several frames. The cursors, the queue and the event numbering are
 * shared by these steps. Observe before cutting a frame if the newest entries are to be in it.
 */
#include "drav_server/projectile_event_stream.h"

#include "drav_core/bits.h"
#include "drav_runtime/guided_weapon_events.h"
#include "drav_runtime/runtime.h"
#include "drav_server/round_scaled.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <ostream>

namespace drav_server::projectile_event_stream {

namespace {

using drav_protocol::ReplicatedProjectileKind;
using drav_protocol::snapshot::kTimelineMax;
using StreamError = OfficialProjectileEventStreamError;

// World positions are multiplied by this and rounded, so 1.5 becomes 150. The assertion below pins
// the exact bits of the factor, because a different scale would change the coordinates that are
// sent.
constexpr float kCentimetres = 100.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kCentimetres) == 0x42C80000u);

// Rockets are identified by their slot plus this base, so slot 3 is sent as 1003. Launch and
// detonation must use the same base, or a receiver could not match the two.
constexpr std::int32_t kRocketIdentityBase = 1000;

// Decides what gives way when the queue is full: a higher number displaces a lower one. The return
// after the switch covers values outside the enumeration.
std::uint8_t priority(ProjectileEventKind kind) noexcept {
    switch (kind) {
        case ProjectileEventKind::Detonation:
            return 3;
        case ProjectileEventKind::ShieldImpact:
        case ProjectileEventKind::SolidImpact:
            return 2;
        case ProjectileEventKind::Launch:
            return 1;
    }
    return 1;
}

// Centimetres, or nothing when a component is not finite.
std::optional<drav_protocol::Vector3i> centimetres(float x, float y, float z) noexcept {
    // The test comes before the rounding because NaN and infinity have no integer value. One bad
    // component refuses the whole position.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return std::nullopt;
    return drav_protocol::Vector3i{round_scaled(x, kCentimetres), round_scaled(y, kCentimetres),
                                   round_scaled(z, kCentimetres)};
}

// The rocket kind of a payload; none for the journal's empty marker.
std::optional<ReplicatedProjectileKind> rocket_kind(drav_gameplay::GuidedPayload payload) noexcept {
    switch (payload) {
        case drav_gameplay::GuidedPayload::Kinetic:
            return ReplicatedProjectileKind::KineticRocket;
        case drav_gameplay::GuidedPayload::Emp:
            return ReplicatedProjectileKind::EmpRocket;
    }
    return std::nullopt;
}

}  // namespace

std::string_view debug_name(ProjectileJournal journal) noexcept {
    switch (journal) {
        case ProjectileJournal::PlasmaLaunches:
            return "PlasmaLaunches";
        case ProjectileJournal::GuidedLaunches:
            return "GuidedLaunches";
        case ProjectileJournal::PlasmaImpacts:
            return "PlasmaImpacts";
        case ProjectileJournal::GuidedDetonations:
            return "GuidedDetonations";
    }
    return "PlasmaLaunches";
}

std::string_view OfficialProjectileEventStreamError::message() const noexcept {
    switch (kind_) {
        case Kind::Protocol:
            return drav_protocol::projectile_event::to_string(protocol_);
        case Kind::NonFinitePosition:
            return "projectile presentation position is not finite";
        case Kind::TimelineOverflow:
            return "projectile presentation sequence overflowed";
    }
    // Reached only for a kind outside the enumeration; the result is then an empty view.
    return {};
}

std::string debug_string(const OfficialProjectileEventStreamError& error) {
    switch (error.kind()) {
        case OfficialProjectileEventStreamError::Kind::Protocol:
            return "Protocol(" +
                   std::string(
                       drav_protocol::projectile_event::debug_name(error.protocol_error())) +
                   ")";
        case OfficialProjectileEventStreamError::Kind::NonFinitePosition:
            return "NonFinitePosition";
        case OfficialProjectileEventStreamError::Kind::TimelineOverflow:
            return "TimelineOverflow";
    }
    return {};
}

std::ostream& operator<<(std::ostream& out, const OfficialProjectileEventStreamError& error) {
    return out << debug_string(error);
}

// Collects pointers into the runtime's own journals, so the source must not outlive the runtime's
// weapon worlds. A missing world leaves both of its pointers as they were built, and
// observe_runtime skips a journal whose pointer is null.
ProjectileJournalSource ProjectileJournalSource::of(
    const drav_runtime::DravRuntime& runtime) noexcept {
    ProjectileJournalSource source;
    source.arena_epoch = runtime.arena_epoch;
    if (runtime.plasma_weapon_world) {
        source.plasma_launches = &runtime.plasma_weapon_world->launches;
        source.plasma_impacts = &runtime.plasma_weapon_world->impacts;
    }
    if (runtime.guided_weapon_world) {
        source.guided_launches = &runtime.guided_weapon_world->launches;
        source.guided_detonations = &runtime.guided_weapon_world->detonations;
    }
    return source;
}

namespace {

// One journal entry as the stream admits it.
struct Admission {
    ReplicatedProjectileEvent::Fields event;
    // How many frames the event is to appear in. It has to be at least one, because
    // frame_for_snapshot lowers the count before testing it.
    std::uint8_t sends = 0;
    std::uint8_t source_kind = 0;
    drav_gameplay::PlayerId owner{};
    // The rocket conversions leave this default in place; the plasma ones overwrite it with the
    // source of the shot.
    std::uint8_t weapon_source = kRocketWeaponSource;
    // Set for launches, which keep the tick at which they were fired. When it is false,
    // frame_for_snapshot writes the snapshot's tick at the first send.
    bool keeps_own_tick = false;
};

// An admission, nothing for an entry that carries the journal's empty marker, or
// NonFinitePosition.
using Converted = std::expected<std::optional<Admission>, StreamError>;

Converted convert(const drav_runtime::PlasmaLaunchEvent& e) noexcept {
    const auto position =
        centimetres(e.muzzle.position.x, e.muzzle.position.y, e.muzzle.position.z);
    if (!position) return std::unexpected(StreamError::non_finite_position());
    Admission a;
    a.event.tick = e.server_tick;
    a.event.identity = e.projectile_id;
    a.event.position = *position;
    a.event.charge = e.shot.charge_permille;
    a.event.kind = ReplicatedProjectileKind::Plasma;
    a.event.event_kind = ProjectileEventKind::Launch;
    a.sends = kLaunchSends;
    a.source_kind = 1;
    a.owner = e.player_id;
    a.weapon_source = static_cast<std::uint8_t>(e.source);
    a.keeps_own_tick = true;
    return a;
}

// The payload is looked at before the position, so an empty marker is skipped silently even if its
// coordinates are not finite, and is not counted as a rejection.
Converted convert(const drav_runtime::GuidedLaunchEvent& e) noexcept {
    const auto kind = rocket_kind(e.payload);
    if (!kind) return std::nullopt;
    const auto position =
        centimetres(e.launch_position[0], e.launch_position[1], e.launch_position[2]);
    if (!position) return std::unexpected(StreamError::non_finite_position());
    Admission a;
    a.event.tick = e.server_tick;
    a.event.identity = kRocketIdentityBase + e.projectile_slot;
    a.event.position = *position;
    a.event.kind = *kind;
    a.event.event_kind = ProjectileEventKind::Launch;
    a.sends = kLaunchSends;
    a.source_kind = 1;
    a.owner = e.player_id;
    a.keeps_own_tick = true;
    return a;
}

// No tick is set here: an impact gets the tick of the first snapshot that carries it.
Converted convert(const drav_runtime::PlasmaImpactEvent& e) noexcept {
    const auto position = centimetres(e.position.x, e.position.y, e.position.z);
    if (!position) return std::unexpected(StreamError::non_finite_position());
    using Target = drav_runtime::PlasmaImpactTarget::Kind;
    Admission a;
    a.event.identity = e.projectile_id;
    a.event.position = *position;
    a.event.charge = e.shot.charge_permille;
    // A player hit fills only the player field and a relay shield hit only the socket. Other
    // targets leave both at their defaults.
    if (e.target.kind == Target::Player) a.event.target_player = e.target.player;
    if (e.target.kind == Target::RelayShield) a.event.socket = e.target.socket.value;
    a.event.kind = ReplicatedProjectileKind::Plasma;
    a.event.event_kind = e.layer == drav_runtime::PlasmaImpactLayer::Shield
                             ? ProjectileEventKind::ShieldImpact
                             : ProjectileEventKind::SolidImpact;
    a.sends = kImpactSends;
    a.weapon_source = static_cast<std::uint8_t>(e.source);
    return a;
}

// Like the guided launch, an entry with the empty marker yields nothing before its position is
// judged. The tick is again left for the first snapshot to fill in.
Converted convert(const drav_runtime::GuidedDetonationEvent& e) noexcept {
    const auto kind = rocket_kind(e.payload);
    if (!kind) return std::nullopt;
    const auto position = centimetres(e.position[0], e.position[1], e.position[2]);
    if (!position) return std::unexpected(StreamError::non_finite_position());
    Admission a;
    a.event.identity = kRocketIdentityBase + e.projectile_slot;
    a.event.position = *position;
    a.event.kind = *kind;
    a.event.event_kind = ProjectileEventKind::Detonation;
    a.sends = kDetonationSends;
    return a;
}

}  // namespace

// Empties the queue and sets the cursors back to zero, so the next observation starts at the
// oldest entry each journal still holds. The arena binding and next_event_sequence_ are left
// alone, so event numbers keep rising across a clear.
void OfficialProjectileEventStream::clear() noexcept {
    for (std::size_t i = 0; i < length_; ++i)
        queue_[i] = ProjectileEventQueueEntry{};
    length_ = 0;
    cursors_ = {};
    first_sent_count_ = 0;
}

void OfficialProjectileEventStream::round_reset() noexcept {
    clear();
}

// Admits the entries after the journal's cursor, oldest first. A faulty entry is noted in the
// report and passed over, while running out of event numbers ends the read with an error.
template <class Journal, class Convert>
std::expected<void, OfficialProjectileEventStreamError> OfficialProjectileEventStream::read_journal(
    const Journal& journal, ProjectileJournal which, ObservationReport& report,
    Convert convert_entry) noexcept {
    std::uint64_t& cursor = cursors_[static_cast<std::size_t>(which)];
    const std::uint64_t next_sequence = journal.next_sequence();
    // Sequences are taken to start at 1, so a next sequence of 0 or 1 means that nothing has been
    // written. This also keeps the subtraction below from wrapping.
    if (next_sequence <= 1) return {};
    const std::uint64_t latest = next_sequence - 1;
    if (journal.find(latest) == nullptr || cursor >= latest) return {};
    constexpr std::uint64_t kRing = Journal::capacity;
    // The ring keeps only its last kRing entries. With a capacity of 4 and a latest sequence of
    // 10, the oldest is 7, so a cursor at 3 resumes at 7 and passes over 4 to 6. With a latest of
    // 2 the result is 0, and cursor + 1 decides the start.
    const std::uint64_t oldest = latest >= kRing - 1 ? latest - (kRing - 1) : 0;
    const auto reject = [&](std::uint64_t sequence, StreamError error) {
        // Only the first rejection is kept in detail. The counter stops at its maximum, since
        // wrapping to zero would make a later fault look like the first.
        if (report.rejected == 0) report.first_rejection = JournalRejection{which, sequence, error};
        if (report.rejected != UINT32_MAX) ++report.rejected;
    };
    // The step stores the finished sequence in the cursor and then advances, also after a
    // continue. The early return below skips it, so the entry that ran out of numbers is still
    // unread at the next observation.
    for (std::uint64_t t = std::max(cursor + 1, oldest); t <= latest; cursor = t++) {
        const auto* entry = journal.find(t);
        if (entry == nullptr) continue;
        const Converted converted = convert_entry(*entry);
        if (!converted) {
            reject(t, converted.error());
            continue;
        }
        if (!*converted) continue;
        const Admission& a = **converted;
        const auto admitted = enqueue_with_source(a.event, a.sends, a.source_kind, a.owner,
                                                  a.weapon_source, a.keeps_own_tick);
        if (!admitted) {
            // Running out of numbers holds every later entry back; the entry's own faults do not.
            if (admitted.error().kind() == StreamError::Kind::TimelineOverflow)
                return std::unexpected(admitted.error());
            reject(t, admitted.error());
            continue;
        }
        // Plasma impacts also keep their full journal record with the queued event. The entry is
        // found by the number just given, because its place depends on priority. If a full queue
        // dropped the event, the search finds nothing and no record is stored.
        if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(*entry)>,
                                     drav_runtime::PlasmaImpactEvent>) {
            const std::uint64_t given = next_event_sequence_ - 1;
            for (std::size_t i = 0; i < length_; ++i) {
                if (queue_[i].event.fields().sequence == given) {
                    queue_[i].source_record = *entry;
                    break;
                }
            }
        }
    }
    return {};
}

// A different arena epoch means the journals are new ones, so queue and cursors are cleared before
// reading. Launches are read before impacts and detonations, which gives a shot fired and landed
// between two observations a lower number for its launch.
std::expected<ObservationReport, OfficialProjectileEventStreamError>
OfficialProjectileEventStream::observe_runtime(const ProjectileJournalSource& source) noexcept {
    if (!binding_ || *binding_ != source.arena_epoch) {
        binding_ = source.arena_epoch;
        clear();
    }
    assert((source.plasma_launches == nullptr) == (source.plasma_impacts == nullptr) &&
           "the plasma journals exist together");
    assert((source.guided_launches == nullptr) == (source.guided_detonations == nullptr) &&
           "the guided journals exist together");
    ObservationReport report;
    const auto read = [&](const auto* journal, ProjectileJournal which) {
        if (journal == nullptr) return std::expected<void, StreamError>{};
        return read_journal(*journal, which, report,
                            [](const auto& entry) { return convert(entry); });
    };
    if (auto r = read(source.plasma_launches, ProjectileJournal::PlasmaLaunches); !r)
        return std::unexpected(r.error());
    if (auto r = read(source.guided_launches, ProjectileJournal::GuidedLaunches); !r)
        return std::unexpected(r.error());
    if (auto r = read(source.plasma_impacts, ProjectileJournal::PlasmaImpacts); !r)
        return std::unexpected(r.error());
    if (auto r = read(source.guided_detonations, ProjectileJournal::GuidedDetonations); !r)
        return std::unexpected(r.error());
    return report;
}

// Shifts the tail one place back, starting from the end so that no entry is overwritten before it
// is copied. The caller must have made room first.
void OfficialProjectileEventStream::insert(std::size_t index,
                                           const ProjectileEventQueueEntry& entry) noexcept {
    assert(length_ < kQueueCapacity && index <= length_ && "an insertion into a queue with room");
    for (std::size_t i = length_; i > index; --i)
        queue_[i] = queue_[i - 1];
    queue_[index] = entry;
    ++length_;
}

// Closes the gap by shifting the tail forward, which keeps the order of the rest, and blanks the
// vacated slot so no stale entry stays beyond the length.
ProjectileEventQueueEntry OfficialProjectileEventStream::remove(std::size_t index) noexcept {
    assert(index < length_ && "a removal inside the queue");
    ProjectileEventQueueEntry taken = queue_[index];
    for (std::size_t i = index + 1; i < length_; ++i)
        queue_[i - 1] = queue_[i];
    --length_;
    queue_[length_] = ProjectileEventQueueEntry{};
    return taken;
}

// Numbers, checks and places one event. Success does not mean it was queued: a full queue may drop
// it without an error.
std::expected<void, OfficialProjectileEventStreamError>
OfficialProjectileEventStream::enqueue_with_source(const ReplicatedProjectileEvent::Fields& event,
                                                   std::uint8_t sends, std::uint8_t source_kind,
                                                   drav_gameplay::PlayerId owner,
                                                   std::uint8_t weapon_source,
                                                   bool keeps_own_tick) noexcept {
    const std::uint64_t sequence = next_event_sequence_;
    if (sequence > kTimelineMax) return std::unexpected(StreamError::timeline_overflow());
    ReplicatedProjectileEvent::Fields numbered = event;
    numbered.sequence = sequence;
    // Checked with its number already filled in but before that number is spent, so a refused
    // event leaves no gap in the numbering.
    const auto valid = ReplicatedProjectileEvent::try_new(numbered);
    if (!valid) return std::unexpected(StreamError::protocol(valid.error()));
    next_event_sequence_ = sequence + 1;  // spent from here on, even when dropped

    const std::uint8_t p = priority(event.event_kind);
    // A full queue gives up the frontmost entry of its lowest priority. If that lowest is a
    // launch, a new launch is dropped and an impact replaces the first launch. If only impacts and
    // detonations are queued, a new impact replaces the first impact.
    if (length_ == kQueueCapacity) {
        std::uint8_t lowest = 255;
        for (std::size_t i = 0; i < length_; ++i)
            lowest = std::min(lowest, priority(queue_[i].event.fields().event_kind));
        if (p < lowest || (event.event_kind == ProjectileEventKind::Launch && p == lowest))
            return {};
        std::size_t victim = 0;
        while (priority(queue_[victim].event.fields().event_kind) != lowest)
            ++victim;
        remove(victim);
    }

    // Gives the index of the first queued event that matches, or the length when none does, which
    // then means the back of the queue.
    const auto first = [&](auto predicate) {
        std::size_t i = 0;
        while (i < length_ && !predicate(queue_[i].event.fields().event_kind))
            ++i;
        return i;
    };
    // Detonations go behind the leading detonations, impacts before the first launch, launches to
    // the back. With a detonation, an impact and a launch queued, a new impact lands at index 2
    // and a new detonation at index 1.
    std::size_t at = length_;
    switch (event.event_kind) {
        case ProjectileEventKind::Launch:
            break;
        case ProjectileEventKind::ShieldImpact:
        case ProjectileEventKind::SolidImpact:
            at = first([](ProjectileEventKind k) { return k == ProjectileEventKind::Launch; });
            break;
        case ProjectileEventKind::Detonation:
            at = first([](ProjectileEventKind k) { return k != ProjectileEventKind::Detonation; });
            break;
    }
    ProjectileEventQueueEntry entry;
    entry.event = *valid;
    entry.source_kind = source_kind;
    entry.owner = owner;
    entry.weapon_source = weapon_source;
    entry.keeps_own_tick = keeps_own_tick;
    entry.sends_remaining = sends;
    insert(at, entry);
    return {};
}

std::expected<std::optional<ProjectileEventFrame>, OfficialProjectileEventStreamError>
OfficialProjectileEventStream::frame_for_snapshot(std::uint64_t server_tick) noexcept {
    // Cleared before any return, so the list of first sends describes this call alone, even when
    // it yields no frame.
    first_sent_count_ = 0;
    if (server_tick > kTimelineMax)
        return std::unexpected(StreamError::protocol(ProjectileEventValueError::Timeline));
    if (length_ == 0) return std::nullopt;
    std::array<ReplicatedProjectileEvent, drav_protocol::projectile_event::kFrameEvents> events{};
    // Fixed before the loop, and never above the starting length. Entries put back at the end are
    // therefore not taken a second time for the same frame.
    const std::size_t n = std::min<std::size_t>(length_, events.size());
    for (std::size_t i = 0; i < n; ++i) {
        ProjectileEventQueueEntry entry = remove(0);
        // Only the first send is recorded and stamped. Repeats keep that stamp, so the same event
        // carries the same tick in each frame it appears in.
        if (!entry.sent_before) {
            first_sent_[first_sent_count_++] = entry.event.fields().sequence;
            if (!entry.keeps_own_tick) {
                auto stamped = entry.event.fields();
                stamped.tick = server_tick;
                const auto valid = ReplicatedProjectileEvent::try_new(stamped);
                if (!valid) return std::unexpected(StreamError::protocol(valid.error()));
                entry.event = *valid;
            }
        }
        events[i] = entry.event;
        // An entry with sends left rejoins at the back, behind events still waiting for their
        // turn. The removal above has freed the slot it needs.
        if (--entry.sends_remaining != 0) {
            entry.sent_before = true;
            insert(length_, entry);
        }
    }
    const auto frame = ProjectileEventFrame::try_new(server_tick, std::span(events).first(n));
    if (!frame) return std::unexpected(StreamError::protocol(frame.error()));
    return *frame;
}

}  // namespace drav_server::projectile_event_stream
