#pragma once
// What the music director reports: its events (catalogue admission, track starts, situation
// changes), queued until the application drains them into "[music]" log lines, and the
// now-playing status.

#include "drav_game_product/music/music_values.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace drav_game_product::music {

enum class TrackStartReason : std::uint8_t { Initial = 0, Manual = 1, Natural = 2, Situation = 3 };

std::string_view track_start_reason_name(TrackStartReason reason) noexcept;

struct CatalogueReady {
    std::uint32_t schema = 0;
    std::uint64_t tracks = 0;
};
struct CatalogueRejected {};
struct TrackStarted {
    MusicSituation situation = MusicSituation::Title;
    TrackStartReason reason = TrackStartReason::Initial;
    std::string track;
    std::string title;
};
struct SituationChanged {
    MusicSituation from = MusicSituation::Title;
    MusicSituation to = MusicSituation::Title;
    std::optional<std::string> track;
};

struct GameMusicEvent {
    std::variant<CatalogueReady, CatalogueRejected, TrackStarted, SituationChanged> value;

    // The event's "[music]" log line.
    std::string record() const;
};

// At most 16 events, oldest first; a full queue drops its oldest. Storage is fixed.
class MusicEventQueue {
  public:
    static constexpr std::size_t kCapacity = 16;

    void push(GameMusicEvent event);
    // Removes every event, oldest first, giving each one's line.
    std::vector<std::string> drain_records();
    std::size_t size() const noexcept { return count_; }
    const GameMusicEvent& at(std::size_t index) const noexcept {
        return events_[(head_ + index) % kCapacity];
    }

  private:
    std::array<GameMusicEvent, kCapacity> events_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace drav_game_product::music
