#pragma once
// The server's memory of recent eliminations: each new one is stamped with the current
// elimination epoch and the next sequence, the newest 128 are kept, and every client is served
// the ones after its acknowledged cursor until it acknowledges them.

#include "drav_protocol/elimination.h"

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>

namespace drav_server::elimination_journal {

using drav_protocol::EliminationEvent;
using drav_protocol::EliminationEventError;
using drav_protocol::EliminationEventFrame;
using drav_protocol::EliminationFrameError;

// The refusal of record: the sequence ran out, or the event rule refused the parts.
class EliminationJournalError {
  public:
    enum class Kind : std::uint8_t { SequenceExhausted, Event };

    static constexpr EliminationJournalError sequence_exhausted() noexcept {
        return EliminationJournalError(Kind::SequenceExhausted, EliminationEventError::Sequence);
    }
    static constexpr EliminationJournalError event(EliminationEventError error) noexcept {
        return EliminationJournalError(Kind::Event, error);
    }

    constexpr Kind kind() const noexcept { return kind_; }
    // The event rule's refusal; meaningful for Event only.
    constexpr EliminationEventError event_error() const noexcept { return event_; }

    friend constexpr bool operator==(const EliminationJournalError&,
                                     const EliminationJournalError&) = default;

  private:
    constexpr EliminationJournalError(Kind kind, EliminationEventError event) noexcept
        : kind_(kind), event_(event) {}

    Kind kind_;
    EliminationEventError event_;
};

// "SequenceExhausted", or "Event(Relation)" with the event rule's kind.
std::string debug_string(const EliminationJournalError& error);
std::ostream& operator<<(std::ostream& out, const EliminationJournalError& error);

// The parts of one elimination as the runtime reports it.
struct EliminationRecord {
    std::uint64_t server_tick = 0;
    std::optional<drav_protocol::EliminationDestructionImpact> impact;
    std::uint32_t seed = 0;
    std::optional<drav_gameplay::PlayerId> attacker;
    std::optional<drav_protocol::ProtocolText<64>> attacker_name;
    drav_protocol::EliminationRelation relation = drav_protocol::EliminationRelation::Unattributed;
    drav_protocol::EliminationWeapon weapon = drav_protocol::EliminationWeapon::Plasma;
    drav_gameplay::PlayerId victim;
    drav_protocol::ProtocolText<64> victim_name;
};

class OfficialEliminationJournal {
  public:
    static constexpr std::size_t kCapacity = 128;

    // Epoch 1, next sequence 1, every slot empty.
    OfficialEliminationJournal() noexcept = default;

    // Stamps the parts with the epoch and the next sequence and keeps the event, pushing out
    // the oldest when 128 are held. A refusal changes nothing.
    std::expected<EliminationEvent, EliminationJournalError> record(
        const EliminationRecord& parts) noexcept;

    // Up to four events after `cursor` (the last sequence the client acknowledged) with the
    // retained window; nothing for another epoch or an up-to-date cursor. Changes nothing, so
    // asking again resends the same events.
    std::expected<std::optional<EliminationEventFrame>, EliminationFrameError> frame_after(
        std::uint64_t epoch, std::uint64_t cursor) const noexcept;

    // A new arena: the next epoch (1 again past 2^63 − 1), every slot emptied, sequences from 1.
    std::uint64_t prepare_arena_transition() noexcept;

    std::uint64_t epoch() const noexcept { return epoch_; }
    std::uint64_t next_sequence() const noexcept { return next_sequence_; }
    // 0 when nothing was recorded in this epoch.
    std::uint64_t last_recorded_sequence() const noexcept { return next_sequence_ - 1; }
    // The oldest retained sequence, or the next sequence when none is retained.
    std::uint64_t first_retained_sequence() const noexcept;
    std::size_t size() const noexcept { return length_; }

  private:
    std::uint64_t epoch_ = 1;
    std::uint64_t next_sequence_ = 1;
    std::array<std::optional<EliminationEvent>, kCapacity> ring_{};
    std::uint8_t head_ = 0;    // the oldest occupied slot
    std::uint8_t length_ = 0;  // occupied slots, 0 to 128
};

}  // namespace drav_server::elimination_journal

namespace drav_server {
using elimination_journal::EliminationJournalError;
using elimination_journal::EliminationRecord;
using elimination_journal::OfficialEliminationJournal;
}  // namespace drav_server
