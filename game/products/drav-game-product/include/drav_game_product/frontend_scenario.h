#pragma once
// FrontendScenario: the one scripted starting state a launch plan may name (a community screen,
// the direct-connect screen, a settings page, the systems archive on a subject, the title
// showcase, a local lobby or one of the scripted gameplay runs). A small tagged value that owns no
// heap memory, with its fixed wire text, the launch-plan line parser and an equality test.

#include "drav_game_product/direct_endpoint.h"
#include "drav_game_product/frontend/archive.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace drav_game_product {

enum class FrontendScenarioKind : std::uint8_t {
    CommunityScreen = 0,
    CommunityQuickProgress = 1,
    CommunityQuickError = 2,
    CommunityTeamParty = 3,
    CommunityDeviceCode = 4,
    CommunityPartyCode = 5,
    DirectScreen = 6,
    DirectConnect = 7,
    SystemsArchiveView = 8,
    TitleCinematicShowcase = 9,
    SettingsScreen = 10,
    SettingsAudioLive = 11,
    LocalLobby = 12,
    LocalDeployment = 13,
    LocalDeploymentRoundReset = 14,
    PostRoundLifecycle = 15,
    LocalGameplay = 16,
    CameraRigSuite = 17,
    UnderpassCameraViewSuite = 18,
    BotParity = 19,
    CombatFeel = 20,
    CockpitLifecycle = 21,
    WallImpact = 22,
    TerrainMetalSeam = 23,
    HoverGlide = 24,
    ShipSurfaceAttitudeRampTraversal = 25,
    PowerGridLiveCombat = 26,
};

enum class SettingsPage : std::uint8_t {
    Hub = 0,
    Profile = 1,
    Audio = 2,
    Music = 3,
    Recording = 4,
    Clips = 5,
    Keyboard = 6,
    Controller = 7,
    Graphics = 8,
};

enum class LocalGameplayView : std::uint8_t { Player = 0, Close = 1, Target = 2, Tactical = 3 };

enum class WallImpactCase : std::uint8_t { StraightBoost = 0, RiftSouthWallSlope = 1 };

// A validated direct endpoint held inline: 1 to 63 address bytes (unused bytes zero) and a port.
struct DirectEndpoint {
    std::array<char, 63> address{};
    std::uint8_t length = 0;
    std::uint16_t port = 0;

    static DirectEndpoint from(const direct_endpoint::Endpoint& endpoint) noexcept;
    std::string_view address_text() const noexcept { return {address.data(), length}; }
};

struct SystemsArchiveViewPayload {
    const frontend::archive::ArchiveSubject* subject = nullptr;
    std::size_t focus_index = 0;
    std::size_t state_index = 0;
    bool clean_capture = false;
};

struct TitleShowcasePayload {
    float time_scale = 1.0f;
    bool reduced = false;
};

class FrontendScenario {
  public:
    using Kind = FrontendScenarioKind;

    // Kinds without a payload.
    static std::optional<FrontendScenario> plain(Kind kind) noexcept;
    static FrontendScenario direct(Kind kind, const direct_endpoint::Endpoint& endpoint) noexcept;
    static FrontendScenario archive(const SystemsArchiveViewPayload& view) noexcept;
    static FrontendScenario title_showcase(float time_scale, bool reduced) noexcept;
    static FrontendScenario settings(SettingsPage page) noexcept;
    static FrontendScenario settings_audio_live() noexcept;
    static FrontendScenario local_gameplay(std::optional<LocalGameplayView> view) noexcept;
    static FrontendScenario wall_impact(WallImpactCase which) noexcept;

    Kind kind() const noexcept { return kind_; }
    std::uint8_t kind_number() const noexcept { return static_cast<std::uint8_t>(kind_); }
    // Kinds 11 to 26: the scripted gameplay runs that start a local match.
    bool is_gameplay() const noexcept { return kind_number() >= 11; }

    // The payloads; each meaningful only for its kinds.
    const DirectEndpoint& endpoint() const noexcept { return endpoint_; }
    const SystemsArchiveViewPayload& archive_view() const noexcept { return archive_; }
    const TitleShowcasePayload& showcase() const noexcept { return showcase_; }
    SettingsPage page() const noexcept { return page_; }
    std::optional<LocalGameplayView> gameplay_view() const noexcept { return view_; }
    WallImpactCase wall_impact_case() const noexcept { return wall_case_; }

    std::string_view wire_value() const noexcept;
    static bool eq(const FrontendScenario& a, const FrontendScenario& b) noexcept;

  private:
    explicit FrontendScenario(Kind kind) noexcept : kind_(kind) {}

    Kind kind_;
    SettingsPage page_ = SettingsPage::Hub;
    std::optional<LocalGameplayView> view_;
    WallImpactCase wall_case_ = WallImpactCase::StraightBoost;
    TitleShowcasePayload showcase_;
    SystemsArchiveViewPayload archive_;
    DirectEndpoint endpoint_;
};

// A scenario line the launch plan may not carry.
struct ScenarioRefused {
    friend bool operator==(ScenarioRefused, ScenarioRefused) = default;
};

namespace frontend_scenario {

// The scenario line of a launch plan: empty gives none. The two direct lines take their endpoint
// from `endpoint_text` (which must validate); every other line requires an empty endpoint text.
// Exact byte comparison, no trimming.
std::expected<std::optional<FrontendScenario>, ScenarioRefused> parse(
    std::string_view line, std::string_view endpoint_text);

// The archive resolution: subject id, focus and state names (empty: the default) and the clean
// capture flag.
std::expected<FrontendScenario, ScenarioRefused> resolve_archive(std::string_view subject,
                                                                 std::string_view focus,
                                                                 std::string_view state,
                                                                 bool clean_capture);

}  // namespace frontend_scenario
}  // namespace drav_game_product
