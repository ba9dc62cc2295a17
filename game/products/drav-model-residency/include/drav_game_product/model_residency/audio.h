#pragma once
// Residency of the game's sounds: the audio asset catalogue turned into resource descriptions, and
// the per-frame reconciliation that keeps the pinned sounds and those the frame's sources name
// resident through the model residency's session.

#include "drav_game_product/model_residency/model.h"
#include "drav_residency/resource.h"
#include "drav_residency/session.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_audio {
struct AudioSource;
}

namespace drav_game_product::model_residency {

class GameModelResidency;

struct AudioAsset {
    std::optional<drav_residency::RequestHandle> request;
    std::optional<drav_residency::RetainHandle> lease;
    drav_residency::ResourceId resource;
    std::optional<drav_residency::ResourceError> failure;
    bool wanted = false;
    bool pinned = false;
};

enum class AudioResidency : std::uint8_t { NotResident = 1, NotServed = 2, Resident = 3 };

struct AudioState {
    AudioResidency residency = AudioResidency::NotResident;
    std::optional<drav_residency::RetainHandle> lease;  // Resident only

    friend bool operator==(const AudioState&, const AudioState&) = default;
};

inline constexpr std::size_t kMaxAudioAssets = 128;

// DRAV_AUDIO_DISABLED set to anything but "", "0" or "false" in any letter case.
bool audio_disabled_by_environment();

class AudioDemand {
  public:
    // An empty demand: stands in until the bootstrap installs the declared one.
    AudioDemand() = default;

    // Declares the catalogue's sounds after the resources already in the list (ids from the largest
    // id there plus one) and appends theirs; InvalidData leaves the list unchanged.
    static std::expected<AudioDemand, drav_residency::ResourceError> declare(
        std::vector<drav_residency::ResourceSpec>& specs, std::string_view catalogue,
        bool disabled);

    // One frame: the pinned sounds and those the sources name are requested and retained once
    // resident, every other sound let go.
    std::expected<void, drav_residency::ResourceError> reconcile(
        drav_residency::ResourceSession& session, std::span<const std::string_view> sources,
        const ErrorLines& errors);
    std::expected<void, drav_residency::ResourceError> reconcile(
        drav_residency::ResourceSession& session, std::span<const drav_audio::AudioSource> sources,
        const ErrorLines& errors);
    AudioState state(std::string_view path) const;
    // Lets go of every request and lease; the first failure met.
    std::optional<drav_residency::ResourceError> retire(drav_residency::ResourceSession& session);

    const std::map<std::string, AudioAsset, std::less<>>& assets() const noexcept {
        return assets_;
    }
    bool disabled() const noexcept { return disabled_; }

  private:
    void want(std::string_view path);
    std::expected<void, drav_residency::ResourceError> settle(
        drav_residency::ResourceSession& session, const ErrorLines& errors);

    std::map<std::string, AudioAsset, std::less<>> assets_;
    bool disabled_ = false;
};

// The compiled-in audio asset catalogue.
std::string_view audio_catalogue() noexcept;

// One frame's reconciliation of the sounds through the model residency's session: nothing until
// the residency exists and its bootstrap is installed.
std::expected<void, drav_residency::ResourceError> reconcile_audio(
    GameModelResidency* residency, std::span<const drav_audio::AudioSource> sources);
// Whether the source's sound is resident, and under which lease.
AudioState audio_state(const GameModelResidency* residency, const drav_audio::AudioSource& source);

}  // namespace drav_game_product::model_residency
