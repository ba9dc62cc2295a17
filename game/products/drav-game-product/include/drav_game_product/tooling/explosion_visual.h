#pragma once
// The explosion visual fixture: a scripted scene for the playtest harness. It publishes a dark
// floor slab under the inspection lights into a store of its own and, three times, a burst of
// explosion meshes (one, or a grid of 16, 64 or 65), and writes "[explosion-visual]" lines at the
// frames where each burst is requested, expanded, cooling and retired. The renderer animates the
// explosions from the meshes' effect; the fixture only places them.

#include "drav_game_product/tooling/fixture_common.h"
#include "drav_presentation/scene.h"
#include "drav_presentation/store.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace drav_host_api {
class LogSink;
}

namespace drav_game_product::tooling {

class ExplosionVisualFixture {
  public:
    static constexpr std::uint64_t kMeshes = 66;
    static constexpr std::uint64_t kSlabId = 0x7500'0000;
    static constexpr std::uint64_t kFirstExplosionId = 0x7500'0001;

    // The fixture of profile 0 to 7 with its store, published once; 79 when that fails.
    static std::expected<ExplosionVisualFixture, std::uint32_t> create(std::uint8_t profile);

    // One frame: advances the counter, writes the phase lines due, publishes (79 on failure).
    std::expected<void, std::uint32_t> step(drav_host_api::LogSink& sink);
    // One "[explosion-visual]" line for this frame.
    void report(drav_host_api::LogSink& sink, std::string_view phase, std::uint32_t burst) const;
    // Builds and publishes the frame of the current counter; false (front frame kept) on any
    // refusal.
    bool publish();

    // The fixed camera of the profile.
    drav_presentation::Camera camera() const noexcept;
    std::uint8_t profile() const noexcept { return profile_; }
    std::uint32_t frame() const noexcept { return frame_; }
    const drav_presentation::PresentationStore& store() const noexcept { return store_; }
    const drav_presentation::PresentationFrame& presentation() const noexcept {
        return store_.front();
    }

  private:
    explicit ExplosionVisualFixture(std::uint8_t profile);

    drav_presentation::PresentationStore store_;
    std::uint32_t frame_ = 0;
    std::uint8_t profile_ = 0;
};

// "kinetic", "emp", ..., "overflow-65".
std::string_view explosion_profile_name(std::uint8_t profile) noexcept;

}  // namespace drav_game_product::tooling
