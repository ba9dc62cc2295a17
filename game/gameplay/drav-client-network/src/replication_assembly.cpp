/*
 * Assembles chunked snapshots and queues event frames, so that readers get whole, newer-only state
 * and events without repeats. The three chunked assemblers share one flow: refuse what is not
 * newer than the last completed key, let join_pending settle the pending assembly, store the
 * chunk, and publish once the expected number has arrived. A partial assembly never disturbs the
 * last published result. The two event receivers instead filter by sequence number and hold events
 * in ring buffers, which take drains oldest first. Refusals are reported as outcomes and counted,
 * mostly in per-assembler counters.
 */
#include "drav_client_network/replication_assembly.h"

#include <algorithm>
#include <bitset>
#include <cassert>
#include <cstdint>
#include <ostream>

namespace drav_client_network::replication_assembly {

using drav_protocol::EliminationEventFrame;
using drav_protocol::ProjectileEventFrame;
using drav_protocol::ProjectileFrame;
using drav_protocol::ReplicatedShip;
using drav_protocol::SnapshotPayloadChunk;
using drav_protocol::WorldFrame;
using drav_protocol::WorldFrameChunk;

std::string_view debug_name(ChunkAssemblyOutcome outcome) noexcept {
    switch (outcome) {
        case ChunkAssemblyOutcome::Incomplete:
            return "Incomplete";
        case ChunkAssemblyOutcome::Complete:
            return "Complete";
        case ChunkAssemblyOutcome::Stale:
            return "Stale";
        case ChunkAssemblyOutcome::ChunkCountMismatch:
            return "ChunkCountMismatch";
        case ChunkAssemblyOutcome::DuplicateChunk:
            return "DuplicateChunk";
        case ChunkAssemblyOutcome::CapacityExceeded:
            return "CapacityExceeded";
        case ChunkAssemblyOutcome::DuplicateIdentity:
            return "DuplicateIdentity";
    }
    // The switch has no default label, so compilers can warn when an enumerator is added without a
    // name; a value outside the enumeration ends up here.
    return "ChunkAssemblyOutcome(?)";
}

std::ostream& operator<<(std::ostream& out, ChunkAssemblyOutcome outcome) {
    return out << debug_name(outcome);
}

std::string_view debug_name(EliminationIntakeStatus status) noexcept {
    switch (status) {
        case EliminationIntakeStatus::Accepted:
            return "Accepted";
        case EliminationIntakeStatus::NothingNew:
            return "NothingNew";
        case EliminationIntakeStatus::AcceptedAfterGap:
            return "AcceptedAfterGap";
        case EliminationIntakeStatus::CapacityExceeded:
            return "CapacityExceeded";
        case EliminationIntakeStatus::EpochMismatch:
            return "EpochMismatch";
        case EliminationIntakeStatus::NotContiguous:
            return "NotContiguous";
    }
    return "EliminationIntakeStatus(?)";
}

std::ostream& operator<<(std::ostream& out, EliminationIntakeStatus status) {
    return out << debug_name(status);
}

namespace {

// Counts occupied slots, whatever order the chunks arrived in.
template <class Slots>
std::size_t filled(const Slots& slots) noexcept {
    return static_cast<std::size_t>(std::count_if(
        slots.begin(), slots.end(), [](const auto& slot) { return slot.has_value(); }));
}

template <class Slots>
void empty_all(Slots& slots) noexcept {
    for (auto& slot : slots)
        slot.reset();
}

// What every chunked assembler does with a chunk that is not older than what it completed: a
// newer key restarts assembly, an older one is stale, the same key must keep its chunk count,
// and each index is taken once. Nothing means the chunk may be stored.
template <class Key, class Slots, class Restart>
std::optional<ChunkAssemblyOutcome> join_pending(std::optional<Key>& pending, Slots& slots,
                                                 std::uint8_t& expected, const Key& key,
                                                 std::uint8_t chunk_count, std::uint8_t index,
                                                 AssemblyRefusals& refusals,
                                                 Restart&& restart) noexcept {
    // The first chunk of a newer key drops a partial older assembly. With tick 10 holding one of
    // three chunks, a chunk of tick 11 empties the slots, and further chunks of tick 10 are then
    // stale.
    if (!pending || key > *pending) {
        empty_all(slots);
        // Lets the caller zero its own running totals, which would otherwise still include the
        // chunks just dropped.
        restart();
        pending = key;
        expected = chunk_count;
    } else if (key < *pending) {
        ++refusals.stale;
        return ChunkAssemblyOutcome::Stale;
    } else if (chunk_count != expected) {
        ++refusals.chunk_count_mismatch;
        return ChunkAssemblyOutcome::ChunkCountMismatch;
    }
    // The index is used unchecked here, so the chunk must guarantee that it lies within the slots.
    // The first copy is kept and a repeat is refused, even if its contents differ.
    if (slots[index]) {
        ++refusals.duplicate_chunk;
        return ChunkAssemblyOutcome::DuplicateChunk;
    }
    return std::nullopt;
}

}  // namespace

// ---- World frames ----

void WorldFrameAssembler::discard_pending() noexcept {
    // Only the partial assembly goes; latest_ and last_key_ stay, so the published frame and the
    // staleness limit are unaffected.
    pending_.reset();
    empty_all(slots_);
    expected_chunks_ = 0;
}

ChunkAssemblyOutcome WorldFrameAssembler::offer(const WorldFrameChunk& chunk) noexcept {
    const AssemblyKey key{chunk.arena_epoch(), chunk.server_tick()};
    // With a completed key, epoch and tick are compared together. Without one, a frame from
    // publish_legacy may still be present, and it has only a tick to compare. An equal key or tick
    // is stale too.
    const bool stale =
        last_key_ ? !(key > *last_key_) : (latest_ && !(key.tick > latest_->server_tick()));
    if (stale) {
        ++refusals_.stale;
        return ChunkAssemblyOutcome::Stale;
    }
    if (const auto refused =
            join_pending(pending_, slots_, expected_chunks_, key, chunk.chunk_count(),
                         chunk.chunk_index(), refusals_, [] {}))
        return *refused;
    slots_[chunk.chunk_index()] = chunk;
    if (filled(slots_) != expected_chunks_) return ChunkAssemblyOutcome::Incomplete;

    // The ships are counted before they are copied, because the array below has room for
    // kWorldFrameShips and the copy loop has no bound of its own.
    std::size_t total = 0;
    for (const auto& s : slots_)
        if (s) total += s->ships().size();
    if (total > drav_protocol::snapshot::kWorldFrameShips) {
        ++refusals_.capacity_exceeded;
        discard_pending();
        return ChunkAssemblyOutcome::CapacityExceeded;
    }

    std::array<ReplicatedShip, drav_protocol::snapshot::kWorldFrameShips> ships{};
    std::size_t count = 0;
    for (const auto& s : slots_)
        if (s)
            for (const auto& ship : s->ships())
                ships[count++] = ship;
    // Sorting puts ships of the same player next to each other, so one pass over neighbours finds
    // duplicates across chunks. It also makes the order in the frame independent of how the ships
    // were split.
    std::sort(
        ships.begin(), ships.begin() + static_cast<std::ptrdiff_t>(count),
        [](const ReplicatedShip& a, const ReplicatedShip& b) { return a.player() < b.player(); });
    for (std::size_t i = 1; i < count; ++i) {
        if (ships[i - 1].player() == ships[i].player()) {
            ++refusals_.duplicate_identity;
            // The rejected assembly is dropped but last_key_ does not advance, so the same epoch
            // and tick can be assembled again from the start.
            discard_pending();
            return ChunkAssemblyOutcome::DuplicateIdentity;
        }
    }

    auto frame = WorldFrame::try_new(static_cast<std::int64_t>(key.tick), {ships.data(), count});
    assert(frame && "chunks that passed their own checks always make a valid frame");
    // Where asserts are compiled out, a failed construction still ends as a refusal and leaves the
    // last frame in place.
    if (!frame) {
        discard_pending();
        return ChunkAssemblyOutcome::CapacityExceeded;
    }
    latest_ = *frame;
    last_key_ = key;
    discard_pending();
    return ChunkAssemblyOutcome::Complete;
}

// Takes a whole frame without chunks. It must be newer than the published one by tick alone, since
// the frame carries no epoch.
ChunkAssemblyOutcome WorldFrameAssembler::publish_legacy(const WorldFrame& frame) noexcept {
    if (latest_ && !(frame.server_tick() > latest_->server_tick())) {
        ++refusals_.stale;
        return ChunkAssemblyOutcome::Stale;
    }
    // Copied first, because discard_pending would erase the epoch that is needed below.
    const std::optional<AssemblyKey> pending_before = pending_;
    // A partial assembly that could only produce an equal or older tick is dropped. One for tick
    // 12 survives a whole frame of tick 11 and can still complete.
    if (pending_ && !(pending_->tick > frame.server_tick())) discard_pending();
    // The epoch survives from whatever chunked assembly came before; a frame alone sets none.
    if (pending_before)
        last_key_ = AssemblyKey{pending_before->epoch, frame.server_tick()};
    else if (last_key_)
        last_key_ = AssemblyKey{last_key_->epoch, frame.server_tick()};
    latest_ = frame;
    return ChunkAssemblyOutcome::Complete;
}

// ---- Projectile frames ----

bool operator==(const ProjectileSnapshot& a, const ProjectileSnapshot& b) noexcept {
    // Equal counts are checked first because this form of std::equal reads as many elements from
    // the second range as the first one has.
    if (a.tick_ != b.tick_ || a.count_ != b.count_) return false;
    const auto pa = a.projectiles();
    const auto pb = b.projectiles();
    return std::equal(pa.begin(), pa.end(), pb.begin());
}

void ProjectileFrameAssembler::discard_pending() noexcept {
    pending_.reset();
    empty_all(slots_);
    held_ = 0;
    expected_chunks_ = 0;
}

ChunkAssemblyOutcome ProjectileFrameAssembler::offer(const ProjectileFrame& chunk) noexcept {
    const std::uint64_t tick = chunk.server_tick();
    if (last_tick_ && !(tick > *last_tick_)) {
        ++refusals_.stale;
        return ChunkAssemblyOutcome::Stale;
    }
    // The lambda zeroes held_ when a newer tick takes over, so the capacity check below counts
    // only the chunks of that tick.
    if (const auto refused =
            join_pending(pending_, slots_, expected_chunks_, tick, chunk.chunk_count(),
                         chunk.chunk_index(), refusals_, [this] { held_ = 0; }))
        return *refused;
    // Checked before storing, so held_ stays within kSnapshotProjectiles and bounds the records
    // written at completion. Only this chunk is refused; those already stored stay pending.
    if (held_ + chunk.projectiles().size() > kSnapshotProjectiles) {
        ++refusals_.capacity_exceeded;
        return ChunkAssemblyOutcome::CapacityExceeded;
    }
    slots_[chunk.chunk_index()] = chunk;
    held_ += chunk.projectiles().size();
    if (filled(slots_) != expected_chunks_) return ChunkAssemblyOutcome::Incomplete;

    // Identities of valid projectiles lie below 2024; anything else is compared one by one.
    std::bitset<2048> seen;
    // Built in a local, so that a duplicate found halfway leaves latest_ untouched. Records follow
    // chunk index, not order of arrival.
    ProjectileSnapshot snapshot;
    snapshot.tick_ = tick;
    bool duplicate = false;
    for (const auto& s : slots_) {
        if (!s) continue;
        for (const auto& projectile : s->projectiles()) {
            const std::int32_t id = projectile.identity();
            bool repeated = false;
            // Identities from 0 to 2047 cost one bit test each; negative or larger ones would
            // index outside the bitset, so they are searched for among the records copied so far.
            if (id >= 0 && static_cast<std::size_t>(id) < seen.size()) {
                repeated = seen.test(static_cast<std::size_t>(id));
                seen.set(static_cast<std::size_t>(id));
            } else {
                for (std::size_t i = 0; i < snapshot.count_; ++i)
                    repeated = repeated || snapshot.records_[i].identity() == id;
            }
            if (repeated) duplicate = true;
            snapshot.records_[snapshot.count_++] = projectile;
        }
    }
    // The tick is used up even when a duplicate is found: later chunks for it are stale, and
    // latest_ keeps the previous snapshot. WorldFrameAssembler, by contrast, allows another
    // attempt at the same key.
    last_tick_ = tick;
    discard_pending();
    if (duplicate) {
        ++refusals_.duplicate_identity;
        return ChunkAssemblyOutcome::DuplicateIdentity;
    }
    latest_ = snapshot;
    return ChunkAssemblyOutcome::Complete;
}

// ---- Encoded payloads ----

std::optional<std::span<const std::uint8_t>> SnapshotPayloadAssembler::completed_payload()
    const noexcept {
    // The span points into completed_, so the next payload to complete overwrites the bytes behind
    // it. A caller that needs them longer must copy them.
    if (!completed_present_) return std::nullopt;
    return std::span<const std::uint8_t>(completed_.data(), completed_length_);
}

void SnapshotPayloadAssembler::discard_pending() noexcept {
    pending_.reset();
    empty_all(slots_);
    held_ = 0;
    expected_chunks_ = 0;
    received_chunks_ = 0;
}

ChunkAssemblyOutcome SnapshotPayloadAssembler::offer(const SnapshotPayloadChunk& chunk) noexcept {
    const AssemblyKey key{chunk.epoch(), chunk.server_tick()};
    if (last_key_ && !(key > *last_key_)) {
        ++refusals_.stale;
        return ChunkAssemblyOutcome::Stale;
    }
    if (const auto refused =
            join_pending(pending_, slots_, expected_chunks_, key, chunk.chunk_count(),
                         chunk.chunk_index(), refusals_, [this] {
                             held_ = 0;
                             received_chunks_ = 0;
                         }))
        return *refused;
    // The comparison keeps the unsigned subtraction from wrapping to a huge room when the buffer
    // is full.
    const std::uint64_t room = held_ >= kPayloadBytes ? 0 : kPayloadBytes - held_;
    if (chunk.payload().size() > room) {
        ++refusals_.capacity_exceeded;
        // A payload that is too large can never complete, so all of it is dropped. last_key_
        // stays, and chunks with the same key may start again.
        discard_pending();
        return ChunkAssemblyOutcome::CapacityExceeded;
    }
    slots_[chunk.chunk_index()] = chunk;
    held_ += chunk.payload().size();
    ++received_chunks_;
    // Repeated indices were refused above, so the plain counter equals the number of occupied
    // slots and no scan is needed.
    if (received_chunks_ != expected_chunks_) return ChunkAssemblyOutcome::Incomplete;

    std::size_t length = 0;
    // Joins the chunks in index order, whatever order they arrived in. completed_ is written only
    // now that every chunk is here, so the earlier payload stays readable until this point.
    for (std::size_t i = 0; i < received_chunks_; ++i) {
        assert(slots_[i] && "a complete payload holds every index below its chunk count");
        const auto bytes = slots_[i]->payload();
        std::copy(bytes.begin(), bytes.end(),
                  completed_.begin() + static_cast<std::ptrdiff_t>(length));
        length += bytes.size();
    }
    completed_present_ = true;
    completed_key_ = key;
    // The room check keeps the length at or below kPayloadBytes, which therefore has to fit in 16
    // bits.
    completed_length_ = static_cast<std::uint16_t>(length);
    completed_chunks_ = received_chunks_;
    last_key_ = key;
    discard_pending();
    return ChunkAssemblyOutcome::Complete;
}

// ---- Projectile events ----

bool ProjectileEventReceiver::remembered(std::uint64_t sequence) const noexcept {
    // Scanning from position 0 is enough: remember moves the head only once the array is full, so
    // until then the used entries are the first sequence_length_ ones.
    for (std::size_t i = 0; i < sequence_length_; ++i)
        if (sequences_[i] == sequence) return true;
    return false;
}

void ProjectileEventReceiver::remember(std::uint64_t sequence) noexcept {
    if (sequence_length_ < kRememberedEventSequences) {
        sequences_[(sequence_head_ + sequence_length_) % kRememberedEventSequences] = sequence;
        ++sequence_length_;
        return;
    }
    // Once full, the oldest sequence is overwritten and the next oldest becomes the head. A repeat
    // older than the remembered window is therefore taken as new.
    sequences_[sequence_head_] = sequence;
    sequence_head_ = static_cast<std::uint16_t>((sequence_head_ + 1) % kRememberedEventSequences);
}

ProjectileEventIntake ProjectileEventReceiver::offer(const ProjectileEventFrame& frame) noexcept {
    ProjectileEventIntake intake;
    for (const auto& event : frame.events()) {
        const std::uint64_t sequence = event.fields().sequence;
        if (remembered(sequence)) {
            ++intake.duplicates;
            continue;
        }
        // Remembered before queueing, so an event later pushed out of the full ring is not
        // accepted again when it is resent.
        remember(sequence);
        // A full ring gives up its oldest event to make room for the newest. The event pushed out
        // was already counted as accepted, so accepted and dropped can both include it.
        if (length_ == kPendingProjectileEvents) {
            ring_[head_].reset();
            head_ = static_cast<std::uint8_t>((head_ + 1) % kPendingProjectileEvents);
            --length_;
            ++intake.dropped;
        }
        ring_[(head_ + length_) % kPendingProjectileEvents] = event;
        ++length_;
        ++intake.accepted;
    }
    accepted_ += intake.accepted;
    duplicates_ += intake.duplicates;
    dropped_ += intake.dropped;
    return intake;
}

std::optional<drav_protocol::ReplicatedProjectileEvent> ProjectileEventReceiver::take() noexcept {
    if (length_ == 0) return std::nullopt;
    auto event = ring_[head_];
    // Resetting the slot releases the stored event once it has been copied out.
    ring_[head_].reset();
    head_ = static_cast<std::uint8_t>((head_ + 1) % kPendingProjectileEvents);
    --length_;
    return event;
}

// ---- Eliminations ----

EliminationIntake EliminationEventReceiver::answer(EliminationIntakeStatus status,
                                                   std::uint64_t skipped,
                                                   std::uint8_t appended) const noexcept {
    // The first field is true for enumerators with values 0 to 2, so reordering the enumeration
    // changes which answers count as accepted. cursor_ is read here, so offer must update it
    // before it calls this.
    return EliminationIntake{static_cast<std::uint8_t>(status) < 3, status, cursor_, skipped,
                             appended};
}

EliminationIntake EliminationEventReceiver::offer(const EliminationEventFrame& frame) noexcept {
    // Epoch 0 means that none has been set, and every frame is refused until one is.
    if (epoch_ == 0 || epoch_ != frame.epoch())
        return answer(EliminationIntakeStatus::EpochMismatch, 0, 0);

    // The frame guarantees a first retained sequence of at least 1.
    const std::uint64_t before = frame.retained_first() - 1;
    std::uint64_t start = cursor_;
    std::uint64_t gap = 0;
    if (cursor_ < before) {
        // A hole is accepted only if the frame itself says that history was lost; otherwise the
        // cursor stays where it is.
        if (!frame.history_lost()) return answer(EliminationIntakeStatus::NotContiguous, 0, 0);
        gap = before - cursor_;
        start = before;
    }

    const auto events = frame.events();
    std::size_t first_new = 0;
    // Frames may repeat events already taken. Skipping them from the front relies on the events
    // being in ascending order.
    while (first_new < events.size() && events[first_new].sequence() <= start)
        ++first_new;
    if (first_new == events.size()) return answer(EliminationIntakeStatus::NothingNew, 0, 0);
    if (events[first_new].sequence() != start + 1)
        return answer(EliminationIntakeStatus::NotContiguous, 0, 0);

    const std::size_t fresh = events.size() - first_new;
    // All new events fit or none is taken. The cursor does not move on refusal, so the same frame
    // can be offered again after take has made room.
    if (length_ + fresh > kPendingEliminations) {
        ++capacity_refusals_;
        return answer(EliminationIntakeStatus::CapacityExceeded, 0, 0);
    }

    // Recorded only after the last possible refusal, so a frame that is refused and offered again
    // does not count its gap twice.
    if (gap != 0) {
        ++gaps_;
        skipped_ += gap;
    }
    std::uint64_t last = 0;
    for (std::size_t i = first_new; i < events.size(); ++i) {
        ring_[(head_ + length_) % kPendingEliminations] = events[i];
        ++length_;
        last = events[i].sequence();
    }
    cursor_ = static_cast<std::int64_t>(last) > 0 ? last : 0;
    return answer(
        gap != 0 ? EliminationIntakeStatus::AcceptedAfterGap : EliminationIntakeStatus::Accepted,
        gap, static_cast<std::uint8_t>(fresh));
}

// The cursor stays, so events cleared here are not accepted again from a later frame that repeats
// them.
void EliminationEventReceiver::clear_pending() noexcept {
    for (auto& slot : ring_)
        slot.reset();
    head_ = 0;
    length_ = 0;
}

// Hands events out in sequence order and frees room for frames that offer refused for capacity.
std::optional<drav_protocol::EliminationEvent> EliminationEventReceiver::take() noexcept {
    if (length_ == 0) return std::nullopt;
    auto event = ring_[head_];
    ring_[head_].reset();
    head_ = static_cast<std::uint8_t>((head_ + 1) % kPendingEliminations);
    --length_;
    return event;
}

}  // namespace drav_client_network::replication_assembly
