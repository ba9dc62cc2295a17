/*
 * Keeps the newest eliminations of one arena epoch in a fixed ring and cuts frames from it for
 * readers that hold a cursor. record validates an event, evicts the oldest when the ring is full
 * and gives the new one the next sequence; frame_after finds events by their distance from the
 * oldest retained sequence. Both rely on sequences running without gaps from head_.
 * prepare_arena_transition starts a new epoch, after which cursors of the old one yield nothing.
 */
#include "drav_server/elimination_journal.h"

#include <fmt/core.h>

#include <algorithm>
#include <cassert>
#include <ostream>

namespace drav_server::elimination_journal {

namespace {
constexpr std::uint64_t kTimelineMax = 0x7FFFFFFFFFFFFFFF;
}  // namespace

std::string debug_string(const EliminationJournalError& error) {
    if (error.kind() == EliminationJournalError::Kind::SequenceExhausted)
        return "SequenceExhausted";
    return fmt::format("Event({})", drav_protocol::elimination::debug_name(error.event_error()));
}

std::ostream& operator<<(std::ostream& out, const EliminationJournalError& error) {
    return out << debug_string(error);
}

std::uint64_t OfficialEliminationJournal::first_retained_sequence() const noexcept {
    // With nothing retained, head_ points at an empty slot, so the answer is the sequence the next
    // event will take.
    if (length_ == 0) return next_sequence_;
    return ring_[head_]->sequence();
}

std::expected<EliminationEvent, EliminationJournalError> OfficialEliminationJournal::record(
    const EliminationRecord& parts) noexcept {
    if (next_sequence_ >= kTimelineMax)
        return std::unexpected(EliminationJournalError::sequence_exhausted());
    const auto event = EliminationEvent::try_new({
        .epoch = epoch_,
        .sequence = next_sequence_,
        .server_tick = parts.server_tick,
        .impact = parts.impact,
        .seed = parts.seed,
        .attacker = parts.attacker,
        .attacker_name = parts.attacker_name,
        .relation = parts.relation,
        .weapon = parts.weapon,
        .victim = parts.victim,
        .victim_name = parts.victim_name,
    });
    // Returning here, before the eviction, leaves ring, head and sequence untouched: a refused
    // event costs no old one and leaves no gap.
    if (!event) return std::unexpected(EliminationJournalError::event(event.error()));
    if (length_ == kCapacity) {
        ring_[head_].reset();
        head_ = static_cast<std::uint8_t>((head_ + 1) % kCapacity);
        --length_;
    }
    ring_[(head_ + length_) % kCapacity] = *event;
    ++length_;
    ++next_sequence_;
    return *event;
}

std::expected<std::optional<EliminationEventFrame>, EliminationFrameError>
OfficialEliminationJournal::frame_after(std::uint64_t epoch, std::uint64_t cursor) const noexcept {
    if (epoch != epoch_) return std::nullopt;
    const std::uint64_t last = last_recorded_sequence();
    if (cursor >= last) return std::nullopt;
    // cursor < last: something is recorded and retained (the ring is never emptied within an
    // epoch), and the retained sequences run consecutively from `first` to `last`.
    assert(length_ > 0 && "a recorded epoch keeps its newest events");
    const std::uint64_t first = first_retained_sequence();
    // With 5 to 12 retained, cursor 7 gives from 8 and offset 3; cursor 2 gives from 5, offset 0
    // and a true gap flag, because 3 and 4 are lost. cursor + 1 cannot overflow, as cursor is
    // below last.
    const std::uint64_t from = std::max(cursor + 1, first);
    const std::size_t offset = static_cast<std::size_t>(from - first);
    const std::size_t count =
        std::min<std::size_t>(length_ - offset, drav_protocol::elimination::kFrameEliminations);
    EliminationEventFrame::Slots slots{};
    for (std::size_t i = 0; i < count; ++i)
        slots[i] = ring_[(head_ + offset + i) % kCapacity];
    const auto frame =
        EliminationEventFrame::try_new(epoch, first, last, cursor + 1 < first, slots, count);
    if (!frame) return std::unexpected(frame.error());
    return *frame;
}

std::uint64_t OfficialEliminationJournal::prepare_arena_transition() noexcept {
    // Past the limit the epoch wraps to 1, so 0 is not handed out here.
    epoch_ = epoch_ >= kTimelineMax ? 1 : epoch_ + 1;
    for (auto& slot : ring_)
        slot.reset();
    head_ = 0;
    length_ = 0;
    next_sequence_ = 1;
    return epoch_;
}

}  // namespace drav_server::elimination_journal
