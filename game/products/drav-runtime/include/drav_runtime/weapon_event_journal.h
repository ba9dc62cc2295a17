#pragma once
// The fixed rings every weapon world and the combat world keep their events in. Readers outside
// the simulation follow them by sequence number; the simulation never allocates or waits for them.
//
// A record names its sequence in a u64 member `event_sequence` (or `sequence`); a stored
// sequence of 0 marks an empty entry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>

namespace drav_runtime {

inline constexpr std::size_t kPlasmaJournalCapacity = 100;
inline constexpr std::size_t kGuidedJournalCapacity = 64;
inline constexpr std::size_t kDecoyFlareJournalCapacity = 64;
inline constexpr std::size_t kSustainedBeamJournalCapacity = 64;
inline constexpr std::size_t kCombatJournalCapacity = 64;

// The journal's sequence is exhausted; the owning world reports its own "... timeline overflowed".
struct WeaponJournalOverflow {
    friend constexpr bool operator==(WeaponJournalOverflow, WeaponJournalOverflow) = default;
};

template <class Record>
constexpr std::uint64_t& weapon_journal_sequence(Record& record) {
    if constexpr (requires { record.event_sequence; }) {
        return record.event_sequence;
    } else {
        return record.sequence;
    }
}

template <class Record>
constexpr std::uint64_t weapon_journal_sequence(const Record& record) {
    if constexpr (requires { record.event_sequence; }) {
        return record.event_sequence;
    } else {
        return record.sequence;
    }
}

template <class Record, std::size_t N>
class WeaponEventJournal {
    static_assert(N > 0);

  public:
    static constexpr std::size_t capacity = N;

    // Tests reach the end of the sequence without 2^64 appends.
    static constexpr WeaponEventJournal starting_at(std::uint64_t next_sequence) {
        WeaponEventJournal journal;
        journal.next_sequence_ = next_sequence;
        return journal;
    }

    // The sequence the next append takes.
    constexpr std::uint64_t next_sequence() const { return next_sequence_; }

    // True when the next append would be refused.
    constexpr bool exhausted() const {
        return next_sequence_ == std::numeric_limits<std::uint64_t>::max();
    }

    // Stamps the record with the next sequence and writes it over the oldest entry; on overflow
    // writes nothing.
    constexpr std::expected<std::uint64_t, WeaponJournalOverflow> append(Record record) {
        if (exhausted()) return std::unexpected(WeaponJournalOverflow{});
        const std::uint64_t sequence = next_sequence_;
        weapon_journal_sequence(record) = sequence;
        entries_[index_of(sequence)] = record;
        ++next_sequence_;
        return sequence;
    }

    // The record written under `sequence`, unless not yet written or already overwritten.
    constexpr const Record* find(std::uint64_t sequence) const {
        if (sequence == 0) return nullptr;
        const Record& entry = entries_[index_of(sequence)];
        const std::uint64_t stored = weapon_journal_sequence(entry);
        if (stored == 0 || stored != sequence) return nullptr;
        return &entry;
    }

    constexpr std::optional<Record> lookup(std::uint64_t sequence) const {
        const Record* record = find(sequence);
        if (record == nullptr) return std::nullopt;
        return *record;
    }

    constexpr const Record* find_latest() const {
        const std::uint64_t n = next_sequence_;
        if (n <= 1) return nullptr;
        const Record& entry = entries_[index_of(n - 1)];
        const std::uint64_t stored = weapon_journal_sequence(entry);
        if (stored == 0 || stored + 1 != n) return nullptr;
        return &entry;
    }

    constexpr std::optional<Record> latest() const {
        const Record* record = find_latest();
        if (record == nullptr) return std::nullopt;
        return *record;
    }

    // The raw ring, for dumps and tests; empty entries carry sequence 0.
    constexpr std::span<const Record, N> entries() const { return entries_; }

  private:
    static constexpr std::size_t index_of(std::uint64_t sequence) {
        return static_cast<std::size_t>((sequence - 1) % N);
    }

    std::array<Record, N> entries_{};
    std::uint64_t next_sequence_ = 1;
};

}  // namespace drav_runtime
