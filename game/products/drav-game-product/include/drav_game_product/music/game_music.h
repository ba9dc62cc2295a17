#pragma once
// The adaptive music director: the admitted soundtrack on two cross-fading decks (listener-relative
// sources 500 and 501), following the music situation, the player's music settings and commands,
// starting a deck only once its track is resident and the host has loaded it. Track selection
// draws from a fixed-seed generator, so a given sequence of calls always gives the same music.
// Without a catalogue every operation is a no-op and the director stays silent.

#include "drav_audio/audio_frame.h"
#include "drav_game_product/music/catalogue.h"
#include "drav_game_product/music/music_values.h"
#include "drav_game_product/music/residency.h"
#include "drav_game_product/music/status.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product::music {

enum class DeckState : std::uint8_t { Empty, Prepared, Started };

// One of the two playback slots.
struct MusicDeck {
    std::size_t track = 0;
    std::uint64_t serial = 0;  // the source's start generation
    float elapsed = 0.0f;
    float gain = 0.0f;
    std::uint8_t slot = 0;  // source 500 + slot
    TrackStartReason reason = TrackStartReason::Initial;
    MusicPlaybackReport report = MusicPlaybackReport::Pending;
    bool ready = false;
    DeckState state = DeckState::Empty;

    bool exists() const noexcept { return state != DeckState::Empty; }
};

inline constexpr std::uint64_t kMusicSourceBase = 500;
inline constexpr std::uint64_t kRandomSeed = 0x9e3779b97f4a7c15ull;

// The director's per-situation constants.
float situation_gain(MusicSituation situation) noexcept;
float situation_crossfade(MusicSituation situation) noexcept;
// The intensity target of a situation (on the catalogue's intensity scale).
std::int32_t situation_intensity(MusicSituation situation) noexcept;

class GameMusic {
  public:
    // A relay built without a catalogue stays silent.
    GameMusic() : GameMusic(std::nullopt) {}
    explicit GameMusic(std::optional<SoundtrackCatalogue> catalogue);

    // ---- The frame, in this order.
    void observe_residency(const MusicResidency& residency);
    void set_situation(MusicSituation situation);
    void update(float seconds);
    std::expected<void, drav_audio::AudioFrameError> append_sources(
        drav_audio::AudioFrame& frame) const;
    std::vector<std::string> drain_event_records() { return events_.drain_records(); }

    // ---- Between frames.
    void submit_command(const GameMusicCommand& command);
    void accept_playback(const drav_audio::AudioSource& source, MusicPlaybackReport report);
    void set_settings(MusicSettings settings) { settings_ = std::move(settings); }
    void push_event(GameMusicEvent event) { events_.push(std::move(event)); }

    // ---- Selection.
    bool enabled(std::string_view id) const noexcept;
    double selection_weight(std::size_t track) const noexcept;
    std::optional<std::size_t> select(bool exclude, std::size_t current);

    // ---- Status.
    std::optional<MusicNowPlaying> now_playing() const noexcept;

    // ---- Read-outs.
    const std::optional<SoundtrackCatalogue>& catalogue() const noexcept { return catalogue_; }
    const MusicSettings& settings() const noexcept { return settings_; }
    const MusicDeck& current() const noexcept { return current_; }
    const MusicDeck& incoming() const noexcept { return incoming_; }
    const std::optional<GameMusicCommand>& pending() const noexcept { return pending_; }
    MusicSituation situation() const noexcept { return situation_; }
    MusicSituation choice_situation() const noexcept { return choice_situation_; }
    bool stopped() const noexcept { return stopped_; }
    bool hold() const noexcept { return hold_; }
    float fade_seconds() const noexcept { return fade_seconds_; }
    float fade_elapsed() const noexcept { return fade_elapsed_; }
    bool handoff_armed() const noexcept { return handoff_armed_; }
    float handoff_at() const noexcept { return handoff_at_; }
    std::uint64_t random_state() const noexcept { return random_; }
    const std::vector<std::size_t>& history() const noexcept { return history_; }
    const std::vector<std::size_t>& recent() const noexcept { return recent_; }
    const std::vector<std::size_t>& unavailable() const noexcept { return unavailable_; }
    const MusicEventQueue& events() const noexcept { return events_; }

  private:
    const SoundtrackTrack& track(std::size_t index) const noexcept;
    MusicDeck new_deck(std::size_t track, std::uint8_t slot, TrackStartReason reason) noexcept;
    float target_gain() const noexcept;
    float minimum_play(const SoundtrackTrack& track) const noexcept;
    bool silenced() const noexcept;
    void announce_start(std::size_t track, TrackStartReason reason);
    void begin_crossfade(std::size_t track, float seconds, TrackStartReason reason) noexcept;
    bool begin_manual(const GameMusicCommand& command);
    void approach_current_gain(float d) noexcept;
    // The steps of update, each over the frame's clamped step `d`.
    void fade_out_silenced(float d) noexcept;
    void start_current(float d);
    void play_current_alone(float d);
    bool redirect_incoming();
    void advance_crossfade(float d);
    void mark_unavailable(std::size_t track);
    void stop() noexcept;
    double next_fraction() noexcept;

    MusicSettings settings_;
    std::vector<std::size_t> history_;
    std::vector<std::size_t> recent_;
    MusicEventQueue events_;
    std::optional<SoundtrackCatalogue> catalogue_;
    MusicDeck current_;
    MusicDeck incoming_;
    std::optional<GameMusicCommand> pending_;
    std::uint64_t serial_ = 0;
    std::uint64_t random_ = kRandomSeed;
    std::vector<std::size_t> unavailable_;  // ascending
    float fade_elapsed_ = 0.0f;
    float fade_seconds_ = 4.0f;
    bool handoff_armed_ = false;
    float handoff_at_ = 0.0f;
    bool stopped_ = false;
    bool hold_ = false;
    MusicSituation situation_ = MusicSituation::Title;
    MusicSituation choice_situation_ = MusicSituation::Title;
};

}  // namespace drav_game_product::music
