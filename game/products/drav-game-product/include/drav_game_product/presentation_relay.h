#pragma once
// The presentation relay: turns what the match server sends into what the player sees and hears.
// It accepts server configurations by sequence window and replication epoch, feeds replication
// messages to its own snapshot receiver and routes what completes (world frames to the
// interpolator, projectiles to their presentation, events to the effect and elimination queues,
// strategic states to the checkpoint), samples the interpolated world, predicts the local ship and
// publishes the match's audio frame. One heap record owned by the application, never replaced.

#include "drav_audio/audio_frame.h"
#include "drav_client_network/projectile_presentation.h"
#include "drav_client_network/snapshot_receiver.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/music/game_music.h"
#include "drav_game_product/music/music_values.h"
#include "drav_game_product/world_presentation/effect_request.h"
#include "drav_gameplay/player_control.h"
#include "drav_protocol/elimination.h"
#include "drav_protocol/server_config.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace arena_data {
struct PreparedArena;
}

namespace drav_game_product {

// A queue of at most N entries, oldest first; pushing onto a full queue drops the oldest entry.
// Fixed storage: nothing is allocated after construction.
template <class T, std::size_t N>
class BoundedQueue {
  public:
    static constexpr std::size_t kCapacity = N;

    void push_back(T value) {
        if (size_ == N) pop_front();
        slots_[(head_ + size_) % N] = std::move(value);
        ++size_;
    }
    std::optional<T> pop_front() {
        if (size_ == 0) return std::nullopt;
        std::optional<T> taken = std::move(slots_[head_]);
        slots_[head_].reset();
        head_ = (head_ + 1) % N;
        --size_;
        return taken;
    }
    // The entry `index` places after the oldest.
    T& operator[](std::size_t index) noexcept { return *slots_[(head_ + index) % N]; }
    const T& operator[](std::size_t index) const noexcept { return *slots_[(head_ + index) % N]; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    void clear() noexcept {
        for (auto& slot : slots_)
            slot.reset();
        head_ = 0;
        size_ = 0;
    }

  private:
    std::array<std::optional<T>, N> slots_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

inline constexpr std::size_t kRelayQueueCapacity = 256;

using EliminationQueue = BoundedQueue<drav_protocol::EliminationEvent, kRelayQueueCapacity>;
using PresentationEffectQueue =
    BoundedQueue<world_presentation::QueuedPresentationEffect, kRelayQueueCapacity>;

// A fact the world presentation hands to the relay's audio: kind 1 (and every kind but 2, 3 and
// 4) the listener, 2 and 3 the two stored facts, 4 a fly-by. The flag byte: bit 0 present, bit
// 1 no doppler, bits 2 to 7 a thrust mask.
struct AudioFact {
    std::array<float, 4> values{};
    std::uint64_t slot = 0;
    std::uint64_t stamp = 0;
    std::uint8_t flags = 0;
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    std::uint8_t kind = 0;

    friend bool operator==(const AudioFact&, const AudioFact&) = default;
};

class RenderedPresentationRelay {
  public:
    // The audio frame's capacity.
    static constexpr std::uint64_t kAudioSources = 512;

    // What the relay has received from a server.
    struct Received {
        bool lobby = false;
        bool world = false;
        bool local_player_known = false;
        std::uint8_t local_player = 0;
    };

    RenderedPresentationRelay();
    ~RenderedPresentationRelay();
    RenderedPresentationRelay(const RenderedPresentationRelay&) = delete;
    RenderedPresentationRelay& operator=(const RenderedPresentationRelay&) = delete;

    // Returns the relay to its state before any match.
    void reset();
    Received received() const noexcept;

    // ---- What the world presentation reads and drains.
    EliminationQueue& elimination_feed() noexcept { return elimination_feed_; }
    EliminationQueue& elimination_effects() noexcept { return elimination_effects_; }
    PresentationEffectQueue& presentation_effects() noexcept { return presentation_effects_; }
    const std::optional<drav_client_network::InterpolatedWorldFrame>& sampled_world()
        const noexcept {
        return sampled_world_;
    }
    const drav_client_network::OfficialSnapshotReceiver& receiver() const noexcept {
        return receiver_;
    }
    const drav_client_network::ProjectilePresentationState& projectile_presentation()
        const noexcept {
        return projectiles_;
    }
    // The assigned player of the stored configuration.
    std::optional<drav_gameplay::PlayerId> local_player() const noexcept;

    // Moves the given player's queued launch effects from the ship pose at their launch tick to
    // the current pose (rotation w, x, y, z).
    void rebase_local_launches_between_poses(drav_gameplay::PlayerId player,
                                             const std::array<float, 3>& position,
                                             const std::array<float, 4>& rotation);

    // ---- Audio and music.
    // False, with nothing changed, for a kind above 7 or a float that is not finite.
    bool submit_audio_fact(const AudioFact& fact);
    void submit_music_command(const music::GameMusicCommand& command);
    void accept_audio_settings(std::string_view settings);
    std::optional<music::MusicNowPlaying> music_now_playing() const;

    const drav_audio::AudioFrame& audio_frame() const noexcept { return audio_; }
    music::GameMusic& music() noexcept { return music_; }

  private:
    EliminationQueue elimination_feed_;
    EliminationQueue elimination_effects_;
    PresentationEffectQueue presentation_effects_;
    std::optional<drav_client_network::InterpolatedWorldFrame> sampled_world_;
    drav_client_network::OfficialSnapshotReceiver receiver_;
    drav_client_network::ProjectilePresentationState projectiles_;
    std::optional<drav_protocol::ServerConfig> configuration_;
    drav_audio::AudioFrame audio_{kAudioSources};
    music::GameMusic music_;
};

}  // namespace drav_game_product
