#pragma once
// The music director as the presentation relay drives it. Until the soundtrack catalogue and the
// director arrive it only records what it is told: the situations and commands in order, the
// settings and the frame deltas. Its two decks stay empty, it appends no source, answers no track
// and queues no event.

#include "drav_audio/audio_frame.h"
#include "drav_game_product/music/music_values.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product::music {

// One deck of the director: the track it plays (an index into the catalogue), its elapsed time
// and gain. An empty deck has no track.
struct MusicDeck {
    std::optional<std::uint32_t> track;
    double elapsed_seconds = 0.0;
    float gain = 0.0f;
};

// What the director reports: one event, already in its log text.
struct GameMusicEvent {
    std::string text;

    std::string record() const { return text; }
};

class GameMusic {
  public:
    GameMusic() {
        situations_.reserve(kRecorded);
        commands_.reserve(kRecorded);
    }

    // The gate the start-up's residency loading opens.
    bool residency_gate = false;

    void set_situation(MusicSituation situation) {
        if (situations_.size() < kRecorded) situations_.push_back(situation);
    }
    void update(float dt) { updated_seconds_ += dt; }
    void set_pending_command(const GameMusicCommand& command) {
        if (commands_.size() < kRecorded) commands_.push_back(command);
    }
    void set_settings(const MusicSettings& settings) { settings_ = settings; }
    void stop() {
        decks_[0] = {};
        decks_[1] = {};
    }
    // Appends the decks' sources; none yet.
    std::expected<void, drav_audio::AudioFrameError> append_sources(drav_audio::AudioFrame&) {
        return {};
    }
    std::optional<GameMusicEvent> take_event() { return std::nullopt; }
    // The residency step over the two decks; nothing to do with empty decks.
    void reconcile_residency() {}

    const MusicDeck& deck(std::size_t index) const noexcept { return decks_[index & 1u]; }
    const MusicSettings& settings() const noexcept { return settings_; }
    std::span<const MusicSituation> situations() const noexcept { return situations_; }
    std::span<const GameMusicCommand> commands() const noexcept { return commands_; }
    double updated_seconds() const noexcept { return updated_seconds_; }
    // The track's length in the admitted catalogue; none without a catalogue.
    std::optional<double> track_length(std::uint32_t) const noexcept { return std::nullopt; }

  private:
    static constexpr std::size_t kRecorded = 64;
    std::vector<MusicSituation> situations_;
    std::vector<GameMusicCommand> commands_;
    MusicSettings settings_;
    MusicDeck decks_[2]{};
    double updated_seconds_ = 0.0;
};

namespace catalogue {
// The identifiers of the soundtrack's tracks; an empty catalogue for now.
inline std::span<const std::string_view> track_ids() noexcept {
    return {};
}
}  // namespace catalogue

}  // namespace drav_game_product::music
