#pragma once
// Eliminations as the server journals and resends them: one event per destroyed ship,
// numbered within an elimination epoch, and the frame of one to four consecutive events with
// the window of sequences the server still retains.

#include "drav_gameplay/player_control.h"
#include "drav_protocol/protocol_text.h"
#include "drav_protocol/snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace drav_protocol::elimination {

enum class EliminationEventError : std::uint8_t {
    Sequence,
    ServerTick,
    DestructionImpact,
    AttackerIdentity,
    Relation,
};

enum class EliminationFrameError : std::uint8_t {
    RetainedWindow,
    EventCount,
    Epoch,
    NotContiguous,
};

// The fixed messages, e.g. "elimination event sequence is invalid".
std::string_view to_string(EliminationEventError error) noexcept;
std::string_view to_string(EliminationFrameError error) noexcept;
// The kinds' names, e.g. "Sequence".
std::string_view debug_name(EliminationEventError error) noexcept;
std::string_view debug_name(EliminationFrameError error) noexcept;
std::ostream& operator<<(std::ostream& out, EliminationEventError error);
std::ostream& operator<<(std::ostream& out, EliminationFrameError error);

// Wire values are the numbers.
enum class EliminationRelation : std::uint8_t {
    Unattributed = 0,
    Enemy = 1,
    Team = 2,
    SelfInflicted = 3,
};

enum class EliminationWeapon : std::uint8_t {
    Plasma = 1,
    KineticRocket = 2,
    EmpRocket = 3,
    ShieldBeam = 4,
    Ramming = 5,
    Explosion = 6,
};

using Direction3 = std::array<std::int16_t, 3>;

// The quantised motion of the destroyed ship.
class EliminationDestructionImpact {
  public:
    // Speed at least 1, each direction component within ±1000 and the squared direction
    // length 900000 to 1100000; otherwise DestructionImpact.
    static std::expected<EliminationDestructionImpact, EliminationEventError> try_new(
        const snapshot::Vector3i& position, const Direction3& direction,
        std::uint32_t speed) noexcept;

    const snapshot::Vector3i& position() const noexcept { return position_; }  // centimetres
    const Direction3& direction() const noexcept { return direction_; }        // per mille
    std::uint32_t speed() const noexcept { return speed_; }  // centimetres per second

    friend bool operator==(const EliminationDestructionImpact&,
                           const EliminationDestructionImpact&) = default;

  private:
    EliminationDestructionImpact() = default;

    snapshot::Vector3i position_{};
    Direction3 direction_{};
    std::uint32_t speed_ = 0;
};

class EliminationEvent {
  public:
    struct Fields {
        std::uint64_t epoch;
        std::uint64_t sequence;     // at least 1
        std::uint64_t server_tick;  // at most 2^63 - 1
        std::optional<EliminationDestructionImpact> impact;
        std::uint32_t seed = 0;  // 0: none
        // Player ids are below 24: asserted, the slot number's own rule.
        std::optional<drav_gameplay::PlayerId> attacker;
        std::optional<ProtocolText<64>> attacker_name;
        EliminationRelation relation = EliminationRelation::Unattributed;
        EliminationWeapon weapon = EliminationWeapon::Plasma;
        drav_gameplay::PlayerId victim;
        ProtocolText<64> victim_name;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // First failure wins: Sequence (0), ServerTick (above 2^63 - 1), DestructionImpact,
    // AttackerIdentity (id and name not paired), Relation (0 exactly without an attacker, 3
    // exactly when the attacker is the victim).
    static std::expected<EliminationEvent, EliminationEventError> try_new(
        const Fields& fields) noexcept;

    const Fields& fields() const noexcept { return fields_; }
    std::uint64_t epoch() const noexcept { return fields_.epoch; }
    std::uint64_t sequence() const noexcept { return fields_.sequence; }

    friend bool operator==(const EliminationEvent&, const EliminationEvent&) = default;

  private:
    explicit EliminationEvent(const Fields& fields) noexcept : fields_(fields) {}

    Fields fields_;
};

inline constexpr std::size_t kFrameEliminations = 4;

class EliminationEventFrame {
  public:
    using Slots = std::array<std::optional<EliminationEvent>, kFrameEliminations>;

    // First failure wins: Epoch (0 or above 2^63 - 1); RetainedWindow (first below 1, above
    // last + 1 or beyond 2^63 - 1); EventCount (count not 1 to 4, or an empty slot within it);
    // then each event: its epoch (Epoch), its sequence within the window and consecutive
    // (RetainedWindow below the window, NotContiguous otherwise).
    static std::expected<EliminationEventFrame, EliminationFrameError> try_new(
        std::uint64_t epoch, std::uint64_t retained_first, std::uint64_t retained_last,
        bool history_lost, const Slots& slots, std::size_t count) noexcept;

    std::uint64_t epoch() const noexcept { return epoch_; }
    std::uint64_t retained_first() const noexcept { return retained_first_; }
    std::uint64_t retained_last() const noexcept { return retained_last_; }
    bool history_lost() const noexcept { return history_lost_; }
    std::size_t count() const noexcept { return count_; }

    // The events in sequence order.
    class Events {
      public:
        class iterator {
          public:
            using value_type = EliminationEvent;
            using difference_type = std::ptrdiff_t;
            const EliminationEvent& operator*() const noexcept { return **slot_; }
            const EliminationEvent* operator->() const noexcept { return &**slot_; }
            iterator& operator++() noexcept {
                ++slot_;
                return *this;
            }
            iterator operator++(int) noexcept {
                iterator before = *this;
                ++slot_;
                return before;
            }
            friend bool operator==(iterator, iterator) = default;

          private:
            friend class Events;
            explicit iterator(const std::optional<EliminationEvent>* slot) noexcept : slot_(slot) {}
            const std::optional<EliminationEvent>* slot_ = nullptr;
        };

        iterator begin() const noexcept { return iterator(first_); }
        iterator end() const noexcept { return iterator(first_ + count_); }
        std::size_t size() const noexcept { return count_; }
        const EliminationEvent& operator[](std::size_t i) const noexcept { return *first_[i]; }

      private:
        friend class EliminationEventFrame;
        Events(const std::optional<EliminationEvent>* first, std::size_t count) noexcept
            : first_(first), count_(count) {}
        const std::optional<EliminationEvent>* first_;
        std::size_t count_;
    };

    Events events() const noexcept { return Events(slots_.data(), count_); }

    friend bool operator==(const EliminationEventFrame&, const EliminationEventFrame&) = default;

  private:
    EliminationEventFrame() = default;

    std::uint64_t epoch_ = 1;
    std::uint64_t retained_first_ = 1;
    std::uint64_t retained_last_ = 0;
    bool history_lost_ = false;
    Slots slots_{};  // empty past the count
    std::size_t count_ = 0;
};

}  // namespace drav_protocol::elimination

namespace drav_protocol {
using elimination::EliminationDestructionImpact;
using elimination::EliminationEvent;
using elimination::EliminationEventError;
using elimination::EliminationEventFrame;
using elimination::EliminationFrameError;
using elimination::EliminationRelation;
using elimination::EliminationWeapon;
}  // namespace drav_protocol
