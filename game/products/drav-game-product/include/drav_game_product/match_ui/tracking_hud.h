#pragma once
// The tracking layer of the match HUD: what follows objects in the world or reports events as
// they happen. The update runs once per frame from the inputs the application assembles
// (notifications, relay feedback, the elimination feed and kill cam, power-core notices, the
// launch bay, the locked target, the cannon reticle, the minimap with both contact tables, the
// structure panel and the teammate labels); publish draws what the update left behind. Every
// optional record is rebuilt each frame and stays absent when its step cannot run; the HUD
// reports no errors of its own.

// Heavy includes: TrackingUi holds the interpolated world frame, the arena collision scratch and
// its paint records by value.

#include "arena_data/collision_query.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/arena_presentation/scene_control.h"
#include "drav_game_product/match_ui/surface.h"
#include "drav_presentation/asset_locator.h"
#include "drav_presentation/push_outcome.h"
#include "drav_presentation/ui_paint.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drav_protocol::lobby {
class LobbyState;
}
namespace drav_protocol {
using lobby::LobbyState;
}
namespace drav_protocol::strategic {
struct StrategicSocketState;
class StrategicState;
}  // namespace drav_protocol::strategic

namespace drav_client::client_application {
class ClientApplication;
struct CannonPresentationRig;
}  // namespace drav_client::client_application

namespace drav_client {
using client_application::CannonPresentationRig;
using client_application::ClientApplication;
}  // namespace drav_client

namespace drav_game_product {
class RenderedPresentationRelay;
}

namespace drav_game_product::match_ui::tracking {

using arena_presentation::MatchUiSceneControl;
using drav_client_network::InterpolatedShipFrame;
using drav_client_network::InterpolatedWorldFrame;

inline constexpr std::size_t kNotificationCapacity = 8;
inline constexpr std::size_t kNotificationScalars = 256;
inline constexpr float kNotificationSeconds = 5.0f;
inline constexpr std::size_t kContactSlots = 24;
inline constexpr std::size_t kTeammateLabels = 4;

// Everything borrowed for one call of `TrackingUi::update`.
struct TrackingInputs {
    const InterpolatedWorldFrame* ship_frame = nullptr;  // else the relay's sampled frame
    std::int64_t relay_feedback_code = -1;
    std::uint64_t relay_feedback_key = 0;  // 0: none
    CameraSurface camera_surface;
    const drav_client::ClientApplication* client = nullptr;
    RenderedPresentationRelay* relay = nullptr;
    const drav_protocol::LobbyState* lobby = nullptr;
    const drav_protocol::strategic::StrategicState* strategic = nullptr;
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    const arena_data::PreparedArenaData* arena = nullptr;
    std::string_view arena_id;
    float step = 0.0f;
    bool viewer_known = false;
    std::uint8_t viewer = 0;
    bool plasma_selected = true;
    bool target_locked = false;
    std::uint8_t target = 0;
    bool zoom_requested = false;
    // The viewer's aim-zoom state as the world presentation holds it.
    std::uint8_t aim_zoom = 0;
    // The viewer's prepared ship defines a cockpit view (the tactical view returns to it).
    bool cockpit_view_available = false;
    bool minimap_enabled = false;
    bool objective_banner_shown = false;
};

struct Notification {
    std::string text;  // at most 256 scalar values
    float remaining = kNotificationSeconds;

    friend bool operator==(const Notification&, const Notification&) = default;
};

struct TargetHud {
    std::optional<std::string> label;
    drav_presentation::PixelRect marker;
    drav_presentation::PixelRect panel{0, 0, 300, 36};
    std::optional<std::string_view> edge_arrow;  // "<" or ">"
    float marker_stroke = 0.0f;
    float hull_fraction = 0.0f;
};

struct CannonHud {
    std::optional<std::string> text;
    std::int32_t reticle_x = 0;
    std::int32_t reticle_y = 0;
    float pitch_fraction = 0.5f;
    std::uint8_t zoom = 0;
};

// Kind 1 friendly, 0 hostile, 2 none (x and y mean nothing).
struct RadarContact {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t kind = 2;

    friend bool operator==(const RadarContact&, const RadarContact&) = default;
};

struct MinimapHud {
    std::optional<std::string> sector_label;  // absent: no minimap this frame
    std::array<RadarContact, kContactSlots> minimap_contacts{};
    std::optional<drav_presentation::AssetLocator> image;
    std::array<float, 4> window{};  // u0, v0, u1, v1
    std::array<float, 2> ship_position{};
    bool target_on_map = false;
    std::array<float, 2> target_position{};
    std::optional<std::pair<std::int32_t, std::int32_t>> target_radar_point;
    std::array<RadarContact, kContactSlots> cockpit_contacts{};
    float heading = 0.0f;
};

struct StructureHud {
    std::optional<std::string> text;  // absent: no panel
    std::string status;
    std::uint32_t shield_shown = 0;
    float shield_fraction = 0.0f;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 300;
    std::int32_t height = 108;
    float hull_fraction = 0.0f;
};

struct TeammateCandidate {
    std::string name;
    std::int32_t anchor_x = 0;
    std::int32_t anchor_y = 0;
    float distance_squared = 0.0f;
    std::uint8_t human = 0;
    std::uint8_t player = 0;
};

struct TeammateHud {
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 22;
    std::uint8_t player = 0;

    friend bool operator==(const TeammateHud&, const TeammateHud&) = default;
};

// A rectangle a teammate label must stay clear of, in canvas units.
struct FloatBounds {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
};

class TrackingUi {
  public:
    // World.
    std::optional<InterpolatedWorldFrame> ship_frame;
    // Teammates.
    std::vector<TeammateHud> teammate_labels;
    std::vector<std::uint8_t> tracked_teammates;
    std::string report_key;
    std::string instruction_line;
    // Feed.
    std::vector<Notification> notifications;
    TargetHud target;
    CannonHud cannon;
    MinimapHud minimap;
    std::optional<std::string> report_line;  // a pending "[teammate-labels]" line
    StructureHud structure;
    // Kill cam.
    std::optional<std::string> attacker_name;
    float kill_cam_age = 0.0f;
    CameraSurface camera_surface;
    bool focus_found = false;
    std::uint32_t focus_socket = 0;
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    std::optional<std::string_view> launch_status;
    std::uint64_t last_relay_key = 0;
    // The line-of-sight scratch and the arena it was built for.
    std::optional<arena_data::ArenaCollisionQueryScratch> query_scratch;
    const arena_data::PreparedArenaData* query_arena = nullptr;
    bool core_states_known = false;
    std::array<std::int32_t, 2> previous_core_values{};
    std::uint16_t show_progress = 0;
    std::uint16_t progress = 0;  // tenths of a second
    float label_refresh_timer = 0.0f;
    float focus_scan_timer = 0.0f;
    bool teammate_label_report = false;  // written by the application from the launch
    std::uint8_t launch_notice_state = 2;
    MatchUiSceneControl camera = MatchUiSceneControl::Player;

    void update(const TrackingInputs& inputs);
    void push_notification(std::string_view text);
    void deactivate();
    // Back to the initial state; the report switch keeps its value.
    void reset();
    drav_presentation::PushOutcome publish(drav_presentation::UiPaintList& list) const;

    // Whether the last update showed the locked target.
    bool target_shown() const noexcept { return target.label.has_value(); }

  private:
    struct Frame;
    struct StructureSteps;
    struct TeammateSteps;
    void update_viewer_ship(Frame& frame);
    void update_world(Frame& frame);
    void update_target(Frame& frame);
    void update_minimap(Frame& frame);
    void update_structure(Frame& frame);
    void update_teammates(Frame& frame);
    bool line_of_sight(const arena_data::PreparedArenaData& arena, std::array<float, 3> from,
                       std::array<float, 3> to, float half_extent);
};

namespace support {
// The canvas position of a world point through the camera surface, letterbox removed.
std::optional<std::pair<double, double>> project(const CameraSurface& surface, std::uint32_t width,
                                                 std::uint32_t height, std::array<float, 3> point);
std::optional<std::pair<std::int32_t, std::int32_t>> canvas_pixels(std::uint32_t width,
                                                                   std::uint32_t height, double x,
                                                                   double y);
std::optional<std::int32_t> rounded_i32(double v);
std::optional<std::int32_t> truncated_i32(double v);
std::string instructions(const drav_client::ClientApplication* client, MatchUiSceneControl camera,
                         bool plasma_selected, bool target_shown,
                         const drav_protocol::LobbyState* lobby, bool viewer_known,
                         std::uint8_t viewer, bool cockpit_view_available = false);
// The reticle of the viewer's cannon, from its rig; absent without a rig or a projection.
std::optional<CannonHud> cannon_reticle(
    const std::optional<drav_client::CannonPresentationRig>& rig,
    const InterpolatedShipFrame& viewer, const CameraSurface& surface, std::uint32_t width,
    std::uint32_t height);
std::string relay_status(const drav_protocol::strategic::StrategicSocketState& socket);
std::uint32_t bounded_grid_index(float v, float cell, std::uint32_t count);
std::optional<drav_presentation::AssetLocator> minimap_asset(std::string_view arena_id,
                                                             bool team_a);
// Picture position of a world point for a viewer of `team` (1 or 2), inside the 300 x 180 map.
std::array<float, 2> map_position(float x, float z, float world_x, float world_z,
                                  std::uint8_t team);
// The ship chevron's four segments (x0, y0, x1, y1) in the unit square.
std::array<std::array<float, 4>, 4> minimap_marker_segments(float heading);
}  // namespace support

namespace radar {
std::optional<std::pair<std::int32_t, std::int32_t>> cockpit_point(
    const InterpolatedShipFrame& viewer, std::array<float, 3> point);
}  // namespace radar

namespace helpers {
std::string teammate_telemetry_name(std::string_view name);
// The label name: blanks trimmed, 19 or more scalar values cut to 17 and an ellipsis.
std::string teammate_label_name(std::string_view display_name);
// Sorts humans first, then nearer, then lower player id.
void resolve_teammate_hud(std::vector<TeammateCandidate>& candidates);
}  // namespace helpers

namespace presentation {
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintList;
PushOutcome publish_bar(UiPaintList& list, std::uint64_t key, std::int32_t x, std::int32_t y,
                        std::int32_t width, float fraction, std::uint32_t colour);
PushOutcome publish_power(UiPaintList& list, const StructureHud& structure);
PushOutcome publish_cannon(UiPaintList& list, const CannonHud& cannon);
PushOutcome publish_target(UiPaintList& list, std::uint32_t width, std::uint32_t height,
                           const TargetHud& target, bool cockpit);
PushOutcome publish_minimap(UiPaintList& list, std::uint32_t width, std::uint32_t height,
                            const MinimapHud& minimap);
PushOutcome publish_minimap_contacts(UiPaintList& list, const MinimapHud& minimap,
                                     drav_presentation::PixelRect disc);
}  // namespace presentation

}  // namespace drav_game_product::match_ui::tracking
