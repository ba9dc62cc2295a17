// TrackingUi::update in its steps, and the projection, rounding, map and radar helpers that the
// update and the drawing share. World arithmetic is f32 in the order written; canvas positions
// are f64 once projected.

#include "drav_game_product/match_ui/tracking_hud.h"

#include "drav_client/client_application.h"
#include "drav_client_network/event_presentation.h"
#include "drav_core/numeric.h"
#include "drav_core/utf8.h"
#include "drav_game_product/arena_presentation/strategic_scene.h"
#include "drav_game_product/match_ui/input_copy.h"
#include "drav_game_product/presentation_relay.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_game_product::match_ui::tracking {
namespace {

#include "unicode_blank_table.inc"

using drav_player_input::DravAction;
using drav_protocol::LobbyState;
using Vec3f = std::array<float, 3>;

// The one category mask behind each sight test here; line_of_sight passes it to the collision
// query, so changing it affects target lock, structure and teammate visibility together.
constexpr std::uint32_t kSightCategoryMask = 14;

bool finite3(const Vec3f& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool is_blank(char32_t c) noexcept {
    // Binary search needs the included table to stay sorted in ascending order; an entry out of
    // place could make blanks go unrecognised.
    return std::binary_search(std::begin(kBlankTable), std::end(kBlankTable), c);
}

std::string_view utf8_or_empty(std::string_view text) noexcept {
    // Text with a single bad sequence is dropped whole rather than repaired, so the scalar helpers
    // below can decode the result from end to end.
    return drav_core::utf8::is_valid(text) ? text : std::string_view{};
}

// The first `limit` scalar values of valid UTF-8.
std::string_view first_scalars(std::string_view text, std::size_t limit) noexcept {
    std::size_t offset = 0;
    for (std::size_t n = 0; n < limit && offset < text.size(); ++n) {
        const auto decoded = drav_core::utf8::decode_next(text.substr(offset));
        // Stopping at an undecodable sequence keeps the cut on a scalar boundary, so a multi-byte
        // character is never split.
        if (!decoded) break;
        offset += decoded->length;
    }
    return text.substr(0, offset);
}

// Counts characters rather than bytes, stopping at the first undecodable sequence. The name limit
// and the label width both depend on this count.
std::size_t scalar_count(std::string_view text) noexcept {
    std::size_t offset = 0;
    std::size_t n = 0;
    while (offset < text.size()) {
        const auto decoded = drav_core::utf8::decode_next(text.substr(offset));
        if (!decoded) break;
        offset += decoded->length;
        ++n;
    }
    return n;
}

// Returns the first slot with this player id, or null when there is no lobby or no match; callers
// have to handle both cases as one.
const drav_protocol::LobbySlot* roster_slot(const LobbyState* lobby, std::uint8_t player) noexcept {
    if (lobby == nullptr) return nullptr;
    for (const auto& slot : lobby->slots())
        if (slot.player_id == player) return &slot;
    return nullptr;
}

std::uint8_t roster_team(const LobbyState* lobby, std::uint8_t player) noexcept {
    const auto* slot = roster_slot(lobby, player);
    // Zero stands for a player without a roster slot. The target, minimap, structure and teammate
    // steps all treat it as a reason to show nothing.
    return slot == nullptr ? 0 : static_cast<std::uint8_t>(slot->team);
}

bool alive(const InterpolatedShipFrame* ship) noexcept {
    // Accepts null, so callers can pass a viewer that was not found. An armor value of NaN fails
    // the comparison and counts as not alive.
    return ship != nullptr && ship->visible && ship->armor > 0.0f;
}

// The flags the HUD reads of a presented ship.
bool active(const InterpolatedShipFrame& s) noexcept {
    return s.visible;
}
bool waiting_for_bay(const InterpolatedShipFrame& s) noexcept {
    return s.status_flag_26;
}

// The forward direction (a, b) of an orientation (w, x, y, z) on the map plane.
std::pair<float, float> forward_of(const std::array<float, 4>& q) noexcept {
    // These are the z and x components, in that order, of the +z axis after rotation. The identity
    // quaternion gives (1, 0), which is a ship facing +z.
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    return {1.0f - 2.0f * (x * x + y * y), 2.0f * (x * z + w * y)};
}

Vec3f rotate(const std::array<float, 4>& q, const Vec3f& v) noexcept {
    // Uses t = 2(u × v) and then v + w·t + u × t, which equals the full quaternion product for a
    // unit quaternion. Nothing is normalised here, so a non-unit rotation would distort the
    // result.
    const float w = q[0];
    const Vec3f u{q[1], q[2], q[3]};
    const Vec3f t{2.0f * (u[1] * v[2] - u[2] * v[1]), 2.0f * (u[2] * v[0] - u[0] * v[2]),
                  2.0f * (u[0] * v[1] - u[1] * v[0])};
    return {v[0] + w * t[0] + (u[1] * t[2] - u[2] * t[1]),
            v[1] + w * t[1] + (u[2] * t[0] - u[0] * t[2]),
            v[2] + w * t[2] + (u[0] * t[1] - u[1] * t[0])};
}

std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) noexcept {
    // std::clamp requires lo <= hi, which is why callers wrap a canvas-dependent upper limit in a
    // max with the lower one.
    return std::clamp(v, lo, hi);
}

drav_player_input::InputBindingProfile default_bindings() {
    return drav_player_input::InputBindingProfile();
}

std::string prompt(const drav_player_input::InputBindingProfile& bindings, DravAction action) {
    return ActionPrompt::of_binding(bindings, action).label();
}

}  // namespace

// ---- Helpers.

namespace support {

std::optional<std::int32_t> rounded_i32(double v) {
    // Converting NaN, infinity or an out-of-range double to an integer is undefined, so such
    // values become nullopt first. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0) return std::nullopt;
    const double r = std::round(v);
    if (r > 2147483647.0 || r < -2147483648.0) return std::nullopt;
    return static_cast<std::int32_t>(r);
}

std::optional<std::int32_t> truncated_i32(double v) {
    // Has the same range guard as rounded_i32 but drops the fraction towards zero, so -2.7 gives
    // -2.
    if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0) return std::nullopt;
    return static_cast<std::int32_t>(std::trunc(v));
}

std::optional<std::pair<double, double>> project(const CameraSurface& surface, std::uint32_t width,
                                                 std::uint32_t height, Vec3f point) {
    // Both matrices are stored by column, so element (row r, column c) is at 4c + r. The point is
    // taken through the view matrix and then the projection; clip z is not computed because
    // nothing here uses depth order.
    const auto& V = surface.surface.view_matrix;
    const auto& P = surface.surface.projection_matrix;
    const float x = point[0], y = point[1], z = point[2];
    std::array<float, 4> v{};
    for (std::size_t r = 0; r < 4; ++r)
        v[r] = V[r] * x + V[4 + r] * y + V[8 + r] * z + V[12 + r];
    const float cx = P[0] * v[0] + P[4] * v[1] + P[8] * v[2] + P[12] * v[3];
    const float cy = P[1] * v[0] + P[5] * v[1] + P[9] * v[2] + P[13] * v[3];
    const float cw = P[3] * v[0] + P[7] * v[1] + P[11] * v[2] + P[15] * v[3];
    const std::uint32_t sw = surface.surface.drawable_width;
    const std::uint32_t sh = surface.surface.drawable_height;
    // With the matrices from current_camera_surface, cw is the distance along the camera's forward
    // axis. Points at or behind the camera must go before the division, or they would appear
    // mirrored on the canvas.
    if (cw <= 0.0001f || sw == 0 || sh == 0 || width == 0 || height == 0) return std::nullopt;
    const double nx = static_cast<double>(cx / cw);
    const double ny = static_cast<double>(cy / cw);
    const double Sw = sw, Sh = sh, W = width, H = height;
    // The canvas is scaled uniformly to fit the drawable and centred, and the margins are taken
    // off again here. For a 1920x1200 drawable and a 960x540 canvas the scale is 2 and the
    // vertical margin 60, so ny = 0 gives (600 - 60) / 2 = 270.
    const double scale = std::min(Sw / W, Sh / H);
    const double qx = ((nx + 1.0) * 0.5 * Sw - (Sw - W * scale) * 0.5) / scale;
    const double qy = ((ny + 1.0) * 0.5 * Sh - (Sh - H * scale) * 0.5) / scale;
    if (!std::isfinite(qx) || !std::isfinite(qy)) return std::nullopt;
    if (qx < 0.0 || qx > W || qy < 0.0 || qy > H) return std::nullopt;
    // Negative zero passes the range test above, so it is turned into plain zero before callers
    // see it.
    return std::pair{qx == 0.0 ? 0.0 : qx, qy == 0.0 ? 0.0 : qy};
}

std::optional<std::pair<std::int32_t, std::int32_t>> canvas_pixels(std::uint32_t width,
                                                                   std::uint32_t height, double x,
                                                                   double y) {
    // The negated comparisons also reject NaN. Both edges are inclusive, so x equal to width is
    // accepted and can return a pixel one past the last column.
    if (!(x >= 0.0) || x > width || !(y >= 0.0) || y > height) return std::nullopt;
    const auto rx = rounded_i32(x);
    const auto ry = rounded_i32(y);
    if (!rx || !ry) return std::nullopt;
    return std::pair{*rx, *ry};
}

std::string instructions(const drav_client::ClientApplication* client, MatchUiSceneControl camera,
                         bool plasma_selected, bool target_shown, const LobbyState* lobby,
                         bool viewer_known, std::uint8_t viewer, bool cockpit_view_available) {
    // Without a client the default bindings supply the key labels, so the line can still be built.
    const auto bindings = client != nullptr ? client->input_profile().bindings : default_bindings();
    const auto p = [&](DravAction action) { return prompt(bindings, action); };
    const auto* slot = viewer_known ? roster_slot(lobby, viewer) : nullptr;
    // A slot held by a controller other than a human overrides every camera's text, because taking
    // control is then the one action on offer. An unknown viewer has no slot here and goes on to
    // the camera text.
    if (slot != nullptr && slot->controller != drav_protocol::LobbyController::Human) {
        return fmt::format("AUTO PILOT HOLDING YOUR SLOT // {} TAKE CONTROL",
                           p(DravAction::LobbyReady));
    }
    const std::string weapon = fmt::format("{} {}", p(DravAction::TogglePrimaryWeapon),
                                           plasma_selected ? "PLASMA" : "BEAM");
    switch (camera) {
        case MatchUiSceneControl::CloseChase:
            return fmt::format(
                "{} // CLOSE CHASE // {} TACTICAL // {} ROCKET // {} ZOOM // {} FLARE", weapon,
                p(DravAction::CycleCamera), p(DravAction::GuidedOrdnance), p(DravAction::AimZoom),
                p(DravAction::DecoyFlare));
        case MatchUiSceneControl::Target:
            return fmt::format("{} // TRACKING // {} TACTICAL // {} ROCKET // {} FLARE", weapon,
                               p(DravAction::CycleCamera), p(DravAction::GuidedOrdnance),
                               p(DravAction::DecoyFlare));
        case MatchUiSceneControl::Tactical: {
            // The label names the view offered next: cockpit needs both a roster slot and an
            // available cockpit view, otherwise chase is named.
            const bool cockpit = slot != nullptr && cockpit_view_available;
            return fmt::format("{} // TACTICAL VIEW // {} {} // {} ROCKET // {} FLARE", weapon,
                               p(DravAction::CycleCamera), cockpit ? "COCKPIT" : "CHASE",
                               p(DravAction::GuidedOrdnance), p(DravAction::DecoyFlare));
        }
        case MatchUiSceneControl::Cockpit:
            return fmt::format("{} // COCKPIT // {} CHASE // {} ROCKET // {} FLARE", weapon,
                               p(DravAction::CycleCamera), p(DravAction::GuidedOrdnance),
                               p(DravAction::DecoyFlare));
        case MatchUiSceneControl::Observer:
            return fmt::format("WATCH // {}/{} SUBJECT", p(DravAction::PreviousTarget),
                               p(DravAction::NextTarget));
        case MatchUiSceneControl::Replay:
            return fmt::format("REPLAY // {}/{} SUBJECT", p(DravAction::PreviousTarget),
                               p(DravAction::NextTarget));
        default:
            break;
    }
    // Cameras without a case of their own reach this longer line. The target prompt is an optional
    // segment carrying its own separator, so leaving it out does not leave a double "//".
    const std::string target_segment =
        target_shown ? fmt::format(" // {} TARGET", p(DravAction::AcquireTarget)) : std::string();
    return fmt::format(
        "{} // {} ROCKET // {} FLARE{} // {} WARHEAD // {} ZOOM // {} CLOSE // {} TAG", weapon,
        p(DravAction::GuidedOrdnance), p(DravAction::DecoyFlare), target_segment,
        p(DravAction::CycleWarhead), p(DravAction::AimZoom), p(DravAction::CycleCamera),
        p(DravAction::DesignateTower));
}

std::optional<CannonHud> cannon_reticle(
    const std::optional<drav_client::CannonPresentationRig>& rig,
    const InterpolatedShipFrame& viewer, const CameraSurface& surface, std::uint32_t width,
    std::uint32_t height) {
    if (!rig) return std::nullopt;
    const Vec3f local_muzzle = rig->muzzle_position;
    // The rig is in ship space: the muzzle point is rotated and then moved by the ship's position,
    // while the direction is rotated alone.
    Vec3f muzzle = rotate(viewer.rotation, local_muzzle);
    for (std::size_t i = 0; i < 3; ++i)
        muzzle[i] = muzzle[i] + viewer.position[i];
    Vec3f direction = rotate(viewer.rotation, rig->muzzle_direction);
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                   direction[2] * direction[2]);
    // A direction that is not finite or is nearly zero cannot be normalised, so the barrel is
    // taken to point straight up instead of spreading NaN into the projection.
    if (!std::isfinite(length) || !(length > 0.000001f)) {
        direction = {0.0f, 1.0f, 0.0f};
    } else {
        for (auto& c : direction)
            c = c / length;
    }
    // The reticle marks a point 256 units out along the barrel. If that point is behind the camera
    // or off the canvas, no cannon readout is produced at all.
    const Vec3f aim{muzzle[0] + direction[0] * 256.0f, muzzle[1] + direction[1] * 256.0f,
                    muzzle[2] + direction[2] * 256.0f};
    const auto p = project(surface, width, height, aim);
    if (!p) return std::nullopt;
    const auto rx = rounded_i32(p->first);
    const auto ry = rounded_i32(p->second);
    if (!rx || !ry) return std::nullopt;
    CannonHud hud;
    hud.reticle_x = *rx;
    hud.reticle_y = *ry;
    const float pitch = viewer.signed_angle;
    const float lower = rig->minimum_radians;
    const float upper = rig->maximum_radians;
    // The middle of the scale is the fallback when the pitch or its limits are unusable. With
    // limits -0.2 and 0.6, a pitch of 0 gives 0.2 / 0.8 = 0.25.
    hud.pitch_fraction = 0.5f;
    if (std::isfinite(pitch) && std::isfinite(lower) && std::isfinite(upper) && lower < upper)
        hud.pitch_fraction = std::clamp((pitch - lower) / (upper - lower), 0.0f, 1.0f);
    std::int64_t tenths = 0;
    if (std::isfinite(pitch)) {
        // Works in whole tenths of a degree, rounding halves upwards. A pitch of 0.1 gives 57.3
        // tenths, which rounds to 57 and prints "+5.7".
        const float degrees = pitch * 57.295776f * 10.0f;
        tenths = drav_core::numeric::f64_to_i32_saturating(
            std::floor(static_cast<double>(degrees) + 0.5));
    }
    // The sign is printed apart from the digits because integer division would lose it: -3 tenths
    // has a whole part of 0 but must read "-0.3". The 64-bit type leaves room to negate the lowest
    // 32-bit value.
    const std::int64_t magnitude = tenths < 0 ? -tenths : tenths;
    hud.text =
        fmt::format("GUN {}{}.{} DEG", tenths < 0 ? "-" : "+", magnitude / 10, magnitude % 10);
    return hud;
}

std::string relay_status(const drav_protocol::strategic::StrategicSocketState& socket) {
    // The order of the tests matters: power is checked before eligibility, and shield health has a
    // meaning for the text only once both hold.
    if (!socket.powered) return "ISOLATED // HULL EXPOSED";
    if (!socket.relay_shield_eligible) return "FRONTIER RELAY \u2014 HULL EXPOSED";
    // 6000 is the full shield, the same limit the shield bar divides by. The support socket is
    // shown counting from one, and R0 means that none is set.
    if (socket.relay_shield_health == 6000) {
        const unsigned support =
            socket.relay_shield_support_socket ? *socket.relay_shield_support_socket + 1u : 0u;
        return fmt::format("GRID SHIELDED // SUPPORT R{}", support);
    }
    // An empty shield counts as down only while reboot ticks remain; a partly filled one, or an
    // empty one with no ticks left, is recharging.
    if (socket.relay_shield_health != 0 || socket.relay_shield_reboot_ticks == 0)
        return "SHIELD RECHARGING";
    return "SHIELD DOWN // HULL EXPOSED";
}

std::uint32_t bounded_grid_index(float v, float cell, std::uint32_t count) {
    // Maps a coordinate to a cell and keeps it in range: with cell 10 and count 5, 37 gives 3, 80
    // gives 4 and -5 gives 0. Unusable input gives 0.
    if (!std::isfinite(v) || !std::isfinite(cell) || !(cell > 0.0f)) return 0;
    const float q = std::floor(v / cell);
    const float kept = std::max(q, 0.0f);
    // Guards the conversion to 32 bits. A quotient this large returns index 0, not the last cell.
    if (!(kept < 4294967296.0f)) return 0;
    const auto index = static_cast<std::uint32_t>(kept);
    return std::min(index, count == 0 ? 0u : count - 1u);
}

std::optional<drav_presentation::AssetLocator> minimap_asset(std::string_view arena_id,
                                                             bool team_a) {
    static constexpr std::array<std::string_view, 7> kPictured{
        "iron-meridian",  "helix-foundry",   "rift-crucible",  "obsidian-reach",
        "aurora-bastion", "shattered-crown", "cinder-trenches"};
    // An arena outside the list has no picture, and the empty result makes update_minimap stop
    // before it writes any map data.
    if (std::find(kPictured.begin(), kPictured.end(), arena_id) == kPictured.end())
        return std::nullopt;
    // Each arena has one picture per side, for example "ui/minimaps/rift-crucible-team-a.png".
    auto locator = drav_presentation::AssetLocator::try_new(
        fmt::format("ui/minimaps/{}-{}.png", arena_id, team_a ? "team-a" : "team-b"));
    if (!locator) return std::nullopt;
    return *locator;
}

std::array<float, 2> map_position(float x, float z, float world_x, float world_z,
                                  std::uint8_t team) {
    float fx = 0.0f;
    float fy = 0.0f;
    // The two sides see the map turned by half a circle. In a world of 400 by 800, the point x =
    // 100, z = 200 has fractions (0.25, 0.75) for team 1 and (0.75, 0.25) otherwise. Both world
    // sizes must be positive, which update_minimap checks first.
    if (team == 1) {
        fx = z / world_z;
        fy = 1.0f - x / world_x;
    } else {
        fx = 1.0f - z / world_z;
        fy = x / world_x;
    }
    fx = std::clamp(fx, 0.0f, 1.0f);
    fy = std::clamp(fy, 0.0f, 1.0f);
    // The playable area fills 277.5 by 157.5 of a 300 by 180 picture, with a border of 11.25 on
    // each side. Fractions (0.25, 0.75) land at (80.625, 129.375).
    return {fx * 277.5f + 11.25f, fy * 157.5f + 11.25f};
}

std::array<std::array<float, 4>, 4> minimap_marker_segments(float heading) {
    // Turns a four-point arrow about the centre of a unit square. Heading 0 points the nose at
    // negative y; a quarter turn moves it from (0.5, 0.07) to (0.93, 0.5). A heading that is not
    // finite is drawn as 0.
    const float t = std::isfinite(heading) ? heading : 0.0f;
    const float c = std::cos(t);
    const float s = std::sin(t);
    static constexpr std::array<std::array<float, 2>, 4> kBase{
        {{0.0f, -0.43f}, {-0.32f, 0.29f}, {0.0f, 0.12f}, {0.32f, 0.29f}}};
    std::array<std::array<float, 2>, 4> p{};
    for (std::size_t i = 0; i < 4; ++i) {
        const float x = kBase[i][0];
        const float y = kBase[i][1];
        p[i] = {std::clamp(x * c - y * s + 0.5f, 0.0f, 1.0f),
                std::clamp(x * s + y * c + 0.5f, 0.0f, 1.0f)};
    }
    std::array<std::array<float, 4>, 4> segments{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& a = p[i];
        // The modulo joins the last point back to the first, which closes the outline.
        const auto& b = p[(i + 1) % 4];
        segments[i] = {a[0], a[1], b[0], b[1]};
    }
    return segments;
}

}  // namespace support

namespace radar {

std::optional<std::pair<std::int32_t, std::int32_t>> cockpit_point(
    const InterpolatedShipFrame& viewer, Vec3f point) {
    if (!finite3(viewer.position) || !finite3(point)) return std::nullopt;
    const auto [a, b] = forward_of(viewer.rotation);
    // Length of the heading on the ground plane. A ship pointing almost straight up or down has no
    // usable heading, and dividing by a length near zero would throw the point far away.
    const float l = std::hypot(b, a);
    const float dx = point[0] - viewer.position[0];
    const float dz = point[2] - viewer.position[2];
    if (!std::isfinite(l) || !(l >= 0.0001f) || !(std::hypot(dz, dx) <= 500.0f))
        return std::nullopt;
    // The centre is 112 and the scale 0.212 pixels per unit, so the 500-unit range reaches 106
    // pixels out. A contact 100 units straight ahead lies at (112, 91), since 112 - 21.2 rounds to
    // 91.
    const float x = std::round((dx * a - dz * b) / l * 0.212f + 112.0f);
    const float y = std::round(112.0f - (a * dz + b * dx) / l * 0.212f);
    return std::pair{drav_core::numeric::f32_to_i32_saturating(x),
                     drav_core::numeric::f32_to_i32_saturating(y)};
}

}  // namespace radar

namespace helpers {

std::string teammate_telemetry_name(std::string_view name) {
    std::string out;
    std::size_t offset = 0;
    while (offset < name.size()) {
        const auto decoded = drav_core::utf8::decode_next(name.substr(offset));
        // An undecodable byte is consumed one at a time so that the loop always advances, and it
        // becomes an underscore like any other rejected character.
        const std::size_t length = decoded ? decoded->length : 1;
        const char32_t c = decoded ? decoded->scalar : 0xFFFD;
        const bool kept = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
                          (c >= U'0' && c <= U'9') || c == U'-';
        // Each rejected character becomes one underscore, so the commas and colons in the report
        // line can only be separators. "Ana 7" becomes "Ana_7".
        out.push_back(kept ? static_cast<char>(c) : '_');
        offset += length;
    }
    return out;
}

std::string teammate_label_name(std::string_view display_name) {
    // Invalid text becomes an empty name here, as does a name made up of blanks, and
    // update_teammates then drops the candidate.
    std::string_view name = utf8_or_empty(display_name);
    // Blanks off the front, then off the back.
    while (!name.empty()) {
        const auto decoded = drav_core::utf8::decode_next(name);
        if (!decoded || !is_blank(decoded->scalar)) break;
        name.remove_prefix(decoded->length);
    }
    while (!name.empty()) {
        // Walks back over UTF-8 continuation bytes, which have the form 10xxxxxx, to find where
        // the last character begins. A multi-byte blank is thus removed whole.
        std::size_t start = name.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(name[start]) & 0xC0u) == 0x80u)
            --start;
        const auto decoded = drav_core::utf8::decode_next(name.substr(start));
        if (!decoded || !is_blank(decoded->scalar)) break;
        name.remove_suffix(name.size() - start);
    }
    // Names of up to 18 characters stay as they are; from 19 on, 17 are kept and an ellipsis
    // added, so the result never exceeds 18.
    if (scalar_count(name) >= 19) return std::string(first_scalars(name, 17)) + "\u2026";
    return std::string(name);
}

void resolve_teammate_hud(std::vector<TeammateCandidate>& candidates) {
    // Puts humans first, then the nearer, then the lower player id. The order decides who gets a
    // label, because placement is first come, first served. Distances must not be NaN, which would
    // break the sort's ordering rule; update_teammates removes such candidates beforehand.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TeammateCandidate& a, const TeammateCandidate& b) {
                         if (a.human != b.human) return a.human > b.human;
                         if (a.distance_squared != b.distance_squared)
                             return a.distance_squared < b.distance_squared;
                         return a.player < b.player;
                     });
}

}  // namespace helpers

// ---- The update.

struct TrackingUi::Frame {
    // Working state for a single update call, handed from step to step. It refers to the caller's
    // inputs and must not outlive them.
    const TrackingInputs& in;
    float dt = 0.0f;
    std::uint32_t W = 0;
    std::uint32_t H = 0;
    // The ship pointers below point at elements of this span, which views the ship_frame member,
    // so ship_frame must not be replaced during the remaining steps.
    std::span<const InterpolatedShipFrame> ships;
    const InterpolatedShipFrame* viewer = nullptr;
    // Set together with target_shown by update_target; read it only when that flag is true.
    const InterpolatedShipFrame* target_ship = nullptr;
    std::uint8_t viewer_team = 0;
    // Later steps depend on this flag: it allows cannon zoom, puts the target on the map and adds
    // the target prompt to the instruction line.
    bool target_shown = false;
};

void TrackingUi::push_notification(std::string_view text) {
    // At capacity the oldest entry makes room for the new one. The text is cut by characters, not
    // bytes, and invalid UTF-8 leaves an empty entry.
    if (notifications.size() >= kNotificationCapacity) notifications.erase(notifications.begin());
    notifications.push_back({std::string(first_scalars(utf8_or_empty(text), kNotificationScalars)),
                             kNotificationSeconds});
}

void TrackingUi::deactivate() {
    // Hides what the HUD shows and forgets what it was tracking, but keeps state such as the
    // canvas size and the collision scratch for the next activation.
    camera_surface.valid = false;
    ship_frame.reset();
    target.label.reset();
    cannon.text.reset();
    minimap.sector_label.reset();
    structure.text.reset();
    report_line.reset();
    attacker_name.reset();
    notifications.clear();
    teammate_labels.clear();
    tracked_teammates.clear();
    instruction_line.clear();
    report_key.clear();
    label_refresh_timer = 0.0f;
    focus_scan_timer = 0.0f;
    focus_found = false;
    show_progress = 0;
    // The next update then records the core health as a new baseline instead of announcing a
    // change that happened while the HUD was inactive.
    core_states_known = false;
    last_relay_key = 0;
    launch_status.reset();
    // State 2 means unknown: the next qualifying frame takes over the waiting state without a
    // notice.
    launch_notice_state = 2;
}

void TrackingUi::reset() {
    // The report switch is carried across the reset because it is a setting, not match state.
    const bool report = teammate_label_report;
    *this = TrackingUi{};
    teammate_label_report = report;
}

bool TrackingUi::line_of_sight(const arena_data::PreparedArenaData& arena, Vec3f from, Vec3f to,
                               float half_extent) {
    // Sweeps a box of the given half extent between the points. Without scratch the answer is
    // blocked.
    if (!query_scratch) return false;
    const auto hit = query_scratch->first_collision_expanded(
        arena, {from[0], from[1], from[2]}, {to[0], to[1], to[2]},
        {half_extent, half_extent, half_extent}, kSightCategoryMask);
    // There are two layers of result: the outer one must be present, and the inner one empty, for
    // the path to count as clear. An absent outer result therefore also counts as blocked.
    return hit.has_value() && !hit->has_value();
}

// Runs the steps in a fixed order: inputs and notices first, then the viewer's ship, which the
// world steps need, and the instruction line last, because it needs to know whether a target is
// shown.
void TrackingUi::update(const TrackingInputs& in) {
    Frame frame{in, 0.0f, 0, 0, {}, nullptr, nullptr, 0, false};
    // 1. Inputs.
    camera_surface = in.camera_surface;
    canvas_width = in.canvas_width;
    canvas_height = in.canvas_height;
    frame.W = in.canvas_width;
    frame.H = in.canvas_height;
    // A frame passed in directly takes precedence over the relay's sampled world. With neither,
    // the old frame is dropped so that stale ships are not shown.
    if (in.ship_frame != nullptr) {
        ship_frame = *in.ship_frame;
    } else if (in.relay != nullptr && in.relay->sampled_world()) {
        ship_frame = *in.relay->sampled_world();
    } else {
        ship_frame.reset();
    }
    if (ship_frame) frame.ships = ship_frame->ships();
    // A negative or NaN step counts as no time, so timers cannot run backwards.
    frame.dt = in.step > 0.0f ? in.step : 0.0f;

    // 2. Notification ageing.
    for (auto& n : notifications)
        n.remaining = n.remaining - frame.dt;
    // The negated test removes entries whose time is NaN as well. One with exactly zero left stays
    // for this frame.
    std::erase_if(notifications, [](const Notification& n) { return !(n.remaining >= 0.0f); });

    // 3. Relay placement feedback.
    const std::int64_t code = in.relay_feedback_code;
    // Code -2 forgets the last key, so the same key can raise a notice again later. Otherwise a
    // key is handled once, however many frames repeat it, and key 0 is ignored.
    if (code == -2) {
        last_relay_key = 0;
    } else if (in.relay_feedback_key != 0 && in.relay_feedback_key != last_relay_key) {
        last_relay_key = in.relay_feedback_key;
        switch (code) {
            // These two codes record the key but raise no notice.
            case -1:
            case 19:
                break;
            case 10:
                push_notification("RELAY OUT OF RANGE // MOVE CLOSER");
                break;
            case 11:
                push_notification("RELAY OFFLINE // CAPTURE A CONNECTED NODE FIRST");
                break;
            case 12:
                push_notification("RELAY BAY OCCUPIED // CLEAR THE NODE AND RETRY");
                break;
            case 13:
                push_notification("RELAY DEPLOYMENT // INSUFFICIENT ENERGY");
                break;
            default:
                push_notification("NO BUILDABLE RELAY IN RANGE");
                break;
        }
    }

    // 4. Elimination feed.
    if (in.relay != nullptr) {
        auto& queue = in.relay->elimination_feed();
        // Popping empties the feed, so each elimination is announced once and several in one frame
        // all get a line, within the notification capacity.
        while (auto event = queue.pop_front()) {
            const auto line = drav_client_network::elimination_feed_line(*event);
            push_notification(utf8_or_empty(line.as_str()));
            const auto& f = event->fields();
            // Remembers who eliminated the viewer, leaving out the case where the viewer is also
            // the attacker. The stored name hides the cannon reticle until the viewer's ship is
            // alive again.
            if (in.viewer_known && f.victim.value == in.viewer &&
                !(f.attacker && f.attacker->value == in.viewer) && f.attacker_name) {
                attacker_name = std::string(utf8_or_empty(f.attacker_name->as_str()));
                kill_cam_age = 0.0f;
            }
        }
    }

    // 5. Power-core notices.
    if (in.strategic != nullptr && in.arena != nullptr) {
        const auto& hangars = in.strategic->match().hangars;
        const std::array<std::int32_t, 2> values{hangars[0].health, hangars[1].health};
        // The first frame with data has nothing to compare with, so it only stores the values.
        if (core_states_known) {
            const std::uint8_t viewer_team = in.viewer_known ? roster_team(in.lobby, in.viewer) : 0;
            for (std::size_t i = 0; i < 2; ++i) {
                const bool was_zero = previous_core_values[i] == 0;
                const bool is_zero = values[i] == 0;
                // Only a change to or from zero is announced: 1200 to 0 reads as destroyed and 0
                // to 500 as reclaimed, while 1200 to 800 passes in silence.
                if (was_zero == is_zero) continue;
                std::uint8_t hangar_team = 0;
                if (i < in.arena->hangars.size())
                    hangar_team = in.arena->hangars[i].team_slot == "team-a" ? 1 : 2;
                push_notification(fmt::format(
                    "{} {}", hangar_team == viewer_team ? "POWER CORE" : "ENEMY POWER CORE",
                    is_zero ? "DESTROYED \u2022 RESPAWNS LOCKED"
                            : "RECLAIMED \u2022 RESPAWNS ONLINE"));
            }
        }
        previous_core_values = values;
        core_states_known = true;
    } else {
        // Losing the strategic state or the arena drops the baseline, so values from before the
        // gap are not compared with those after it.
        core_states_known = false;
    }

    // 6. The viewer's ship.
    update_viewer_ship(frame);

    // 7. Per-frame reset.
    target.label.reset();
    // An empty text or label is what marks a panel as hidden. Clearing them all here means that a
    // step which returns early leaves its panel off for this frame.
    target.edge_arrow.reset();
    cannon.text.reset();
    minimap.sector_label.reset();
    structure.text.reset();
    teammate_labels.clear();

    // 8. The world-following records.
    if (in.arena != nullptr && frame.viewer != nullptr && camera_surface.valid) {
        update_world(frame);
    } else {
        // A zero timer makes the teammate labels refresh on the first frame the world is back.
        label_refresh_timer = 0.0f;
        tracked_teammates.clear();
        // In the contact arrays kind 1 is a teammate, 0 an opponent and 2 an empty slot.
        for (auto& c : minimap.minimap_contacts)
            c.kind = 2;
        for (auto& c : minimap.cockpit_contacts)
            c.kind = 2;
        minimap.target_radar_point.reset();
        minimap.target_on_map = false;
    }

    // 9. Instruction line.
    instruction_line =
        support::instructions(in.client, camera, in.plasma_selected, frame.target_shown, in.lobby,
                              in.viewer_known, in.viewer, in.cockpit_view_available);
}

void TrackingUi::update_viewer_ship(Frame& frame) {
    const auto& in = frame.in;
    // The pointer stays null when the viewer is unknown or has no ship in this frame, and the
    // steps that need a ship are then skipped.
    if (in.viewer_known) {
        for (const auto& ship : frame.ships) {
            if (ship.player.value == in.viewer) {
                frame.viewer = &ship;
                break;
            }
        }
    }
    // A living ship ends the kill-cam state; otherwise its age grows with the time step and stops
    // at 60.
    if (alive(frame.viewer)) {
        attacker_name.reset();
    } else if (attacker_name) {
        kill_cam_age = std::min(kill_cam_age + frame.dt, 60.0f);
    }

    // Launch status applies only in a playing lobby with countdown left, a ship for the viewer
    // and, if there is a strategic match, its phase at 0.
    const bool applies = in.lobby != nullptr &&
                         in.lobby->phase() == drav_protocol::LobbyPhase::Playing &&
                         in.lobby->countdown_millis() != 0 && frame.viewer != nullptr &&
                         (in.strategic == nullptr || in.strategic->match().phase == 0);
    if (!applies) {
        launch_status.reset();
        show_progress = 0;
        // This is state 0 and not 2, so a wait that begins once the conditions hold again does
        // raise the queue notice.
        launch_notice_state = 0;
        return;
    }
    const auto& ship = *frame.viewer;
    const bool waiting = waiting_for_bay(ship);
    if (waiting) {
        launch_status = "WAITING FOR CLEAR LAUNCH BAY";
        show_progress = 0;
    } else if (ship.index_present && ship.index < 300) {
        launch_status = "SHIP MATERIALIZATION IN PROGRESS";
        show_progress = 1;
        // The value falls from 50 at index 0 (305 / 6) to 1 at index 299 (6 / 6).
        progress = static_cast<std::uint16_t>((305 - ship.index) / 6);
    } else {
        launch_status.reset();
        show_progress = 0;
    }
    // State 0 is not waiting, 1 is waiting and 2 is unknown. Notices are raised on the change
    // between 0 and 1, so a long wait is announced once, not on every frame.
    switch (launch_notice_state) {
        case 2:
            launch_notice_state = waiting ? 1 : 0;
            break;
        case 0:
            if (waiting) {
                push_notification("LAUNCH QUEUE \u2022 WAITING FOR CLEAR BAY");
                launch_notice_state = 1;
            }
            break;
        default:
            // The ready notice needs the ship to be visible too; a wait that ends with a hidden
            // ship goes back to state 0 in silence.
            if (!waiting && active(ship)) {
                push_notification("LAUNCH BAY READY");
                launch_notice_state = 0;
            } else {
                launch_notice_state = waiting ? 1 : 0;
            }
            break;
    }
}

void TrackingUi::update_world(Frame& frame) {
    const auto& arena = *frame.in.arena;
    // The scratch belongs to one arena, recognised by its address, and is rebuilt when that
    // changes. If it cannot be made it stays empty, each sight test reports blocked, and the next
    // frame tries again.
    if (!query_scratch || query_arena != &arena) {
        query_scratch.reset();
        if (auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena))
            query_scratch.emplace(std::move(*scratch));
        query_arena = &arena;
    }
    frame.viewer_team = roster_team(frame.in.lobby, frame.in.viewer);
    // The target comes first because the zoom and the minimap read its result. Teammates come last
    // because their labels must avoid the cannon, target and structure panels set before them.
    update_target(frame);
    // The reticle belongs to views of the viewer's own living ship, so the tactical, target,
    // observer and replay cameras get none.
    if (!attacker_name && alive(frame.viewer) &&
        (camera == MatchUiSceneControl::Player || camera == MatchUiSceneControl::CloseChase ||
         camera == MatchUiSceneControl::Cockpit)) {
        const auto* client = frame.in.client;
        const auto rig = client != nullptr
                             ? client->cannon_presentation_rig(frame.viewer->signed_angle)
                             : std::nullopt;
        if (auto hud =
                support::cannon_reticle(rig, *frame.viewer, camera_surface, frame.W, frame.H)) {
            // Zoom is reported as 0 unless it was requested and a target is shown.
            hud->zoom = frame.in.zoom_requested && frame.target_shown ? frame.in.aim_zoom : 0;
            cannon = std::move(*hud);
        }
    }
    update_minimap(frame);
    update_structure(frame);
    update_teammates(frame);
}

void TrackingUi::update_target(Frame& frame) {
    const auto& in = frame.in;
    const auto& viewer = *frame.viewer;
    // Each early return in this method leaves the label cleared by update, so no target panel
    // appears.
    if (!in.target_locked || in.lobby == nullptr || in.target == in.viewer) return;
    const InterpolatedShipFrame* ship = nullptr;
    for (const auto& s : frame.ships) {
        if (s.player.value == in.target) {
            ship = &s;
            break;
        }
    }
    if (ship == nullptr || !active(*ship) || waiting_for_bay(*ship) || !(ship->armor > 0.0f))
        return;
    const std::uint8_t target_team = roster_team(in.lobby, in.target);
    // A target without a team, or on the viewer's own team, is not shown.
    if (target_team == 0 || target_team == frame.viewer_team) return;

    const float dx = ship->position[0] - viewer.position[0];
    const float dy = ship->position[1] - viewer.position[1];
    const float dz = ship->position[2] - viewer.position[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The distance test comes first, so no sweep is made beyond 900. A blocked or distant target
    // is still shown, but as MASKED instead of LOCK.
    const bool clear =
        d <= 900.0f &&
        line_of_sight(*in.arena,
                      {viewer.position[0], viewer.position[1] + 2.0f, viewer.position[2]},
                      {ship->position[0], ship->position[1] + 2.0f, ship->position[2]}, 1.2f);
    const auto* slot = roster_slot(in.lobby, in.target);
    const std::string_view name =
        slot != nullptr ? utf8_or_empty(slot->display_name.as_str()) : std::string_view("UNKNOWN");
    const auto metres =
        static_cast<std::int64_t>(std::trunc(static_cast<double>(std::max(d, 0.0f))));

    TargetHud hud;
    const std::uint32_t W = frame.W;
    const std::uint32_t H = frame.H;
    const float Wf = drav_core::numeric::u32_to_f32(W);
    const float Hf = drav_core::numeric::u32_to_f32(H);
    std::optional<std::pair<float, float>> p;
    if (const auto q = support::project(camera_surface, W, H, ship->position)) {
        const float px = drav_core::numeric::f64_to_f32(q->first);
        const float py = drav_core::numeric::f64_to_f32(q->second);
        if (std::isfinite(px) && std::isfinite(py)) p = std::pair{px, py};
    }
    // The margin is 8% of the smaller side, at most 12, and r is the largest marker half-size that
    // fits inside it. At 1280x720 that gives a margin of 12 and r = 348.
    const float m = std::min(std::min(Wf, Hf) * 0.08f, 12.0f);
    const float r = std::min(Wf * 0.5f - m, Hf * 0.5f - m);
    std::int32_t anchor_x = 0;
    std::int32_t anchor_y = 0;
    if (p && r >= 8.0f) {
        // The marker is pulled inwards until all of it fits. At 1280x720 a target at (1270, 300)
        // has its centre moved to x = 1230, and the box becomes (1192, 262) with a side of 76.
        const float s = std::min(r, 38.0f);
        const float cx = std::clamp(p->first, m + s, Wf - (m + s));
        const float cy = std::clamp(p->second, m + s, Hf - (m + s));
        const auto ax = support::rounded_i32(cx);
        const auto ay = support::rounded_i32(cy);
        const auto mx = support::rounded_i32(cx - s);
        const auto my = support::rounded_i32(cy - s);
        const auto side = support::rounded_i32(2.0f * s);
        if (!ax || !ay || !mx || !my || !side) return;
        anchor_x = *ax;
        anchor_y = *ay;
        hud.marker = {*mx, *my, *side, *side};
        hud.marker_stroke = std::min(s, 2.0f);
    } else {
        // Reached when the target does not project onto the canvas or the canvas is too small for
        // a marker. An arrow gives the side to turn to instead.
        const auto& surface = camera_surface.surface;
        const float ex = ship->position[0] - surface.camera_position[0];
        const float ez = ship->position[2] - surface.camera_position[2];
        const float h = surface.camera_yaw_degrees;
        if (!std::isfinite(ex) || !std::isfinite(ez) || !std::isfinite(h) ||
            !(ex * ex + ez * ez > 0.000001f))
            return;
        const float radians = h * 0.017453292f;
        // The sign of the 2D cross product of camera heading and target offset picks the side. At
        // yaw 0 a target with greater z gives ">", and so does one exactly in line.
        hud.edge_arrow = std::cos(radians) * ez - std::sin(radians) * ex < 0.0f ? "<" : ">";
        anchor_x = static_cast<std::int32_t>(W / 2);
        anchor_y = static_cast<std::int32_t>(H / 2);
        hud.marker = {0, 0, 0, 0};
        hud.marker_stroke = 0.0f;
    }
    const std::int64_t Wi = W;
    const std::int64_t Hi = H;
    // The panel is 300 wide and centred on the anchor. The inner max keeps the upper limit from
    // falling below the lower one on a small canvas.
    const std::int64_t px =
        clamp64(std::int64_t{anchor_x} - 150, 20, std::max<std::int64_t>(20, Wi - 320));
    std::int64_t py =
        clamp64(std::int64_t{anchor_y} - 64, 104, std::max<std::int64_t>(104, Hi - 100));
    // B follows the same formula as the lower left block in TeammateSteps::occupied, so the two
    // must change together. A panel overlapping that block moves up: at height 720, B is 462 and
    // the panel goes to 418, ending 8 above B.
    const std::int64_t B = std::max<std::int64_t>(240, Hi - 258);
    if (px < 352 && py < B + 242 && py + 36 > B - 8) py = B - 44;
    hud.panel = {static_cast<std::int32_t>(px), static_cast<std::int32_t>(py), 300, 36};
    // Armor of 100 or more fills the bar.
    hud.hull_fraction = std::min(ship->armor / 100.0f, 1.0f);
    hud.label = fmt::format("{} {} {}M", clear ? "LOCK" : "MASKED", name, metres);
    target = std::move(hud);
    frame.target_ship = ship;
    frame.target_shown = true;
}

void TrackingUi::update_minimap(Frame& frame) {
    const auto& in = frame.in;
    const auto& arena = *in.arena;
    const auto& viewer = *frame.viewer;
    // Contacts are cleared before any early return, so a frame without a usable map cannot leave
    // old ones showing.
    for (auto& c : minimap.minimap_contacts)
        c.kind = 2;
    for (auto& c : minimap.cockpit_contacts)
        c.kind = 2;
    minimap.target_radar_point.reset();
    minimap.target_on_map = false;
    const std::uint8_t Tv = frame.viewer_team;
    const auto* slot = roster_slot(in.lobby, in.viewer);
    if (!in.minimap_enabled || slot == nullptr || Tv == 0) return;
    auto image = support::minimap_asset(in.arena_id, Tv == 1);
    if (!image || !finite3(viewer.position)) return;
    const float cell = drav_core::numeric::u32_to_f32(arena.tile_size);
    const float Xw = drav_core::numeric::u32_to_f32(arena.grid_width) * cell;
    const float Zw = drav_core::numeric::u32_to_f32(arena.grid_height) * cell;
    const auto [a, b] = forward_of(viewer.rotation);
    // The map fractions divide by these sizes, so an arena without area must stop here.
    if (!(Xw > 0.0f) || !(Zw > 0.0f) || !std::isfinite(a) || !std::isfinite(b)) return;

    const auto M = support::map_position(viewer.position[0], viewer.position[2], Xw, Zw, Tv);
    // Cuts a 112 by 112 window from the 300 by 180 picture, centred on the ship but held inside
    // the edges. A ship at (80.625, 129.375) gives an origin of (24.625, 68), the second value
    // being limited from 73.375.
    const float ox = std::clamp(M[0] - 56.0f, 0.0f, 188.0f);
    const float oy = std::clamp(M[1] - 56.0f, 0.0f, 68.0f);
    minimap.image = std::move(image);
    minimap.window = {ox / 300.0f, oy / 180.0f, (ox + 112.0f) / 300.0f, (oy + 112.0f) / 180.0f};
    // The window is drawn at twice its size, so positions in it run from 0 to 224. The ship from
    // the example above sits at (112, 122.75), off centre because the window met the edge.
    minimap.ship_position = {2.0f * (M[0] - ox), 2.0f * (M[1] - oy)};

    // A sector covers 5 by 5 tiles, and the count rounds up so that a partial one at the edge is
    // included: 32 tiles make 7 sectors.
    const std::uint32_t sector_columns = std::max(1u, (arena.grid_width + 4u) / 5u);
    const std::uint32_t sector_rows = std::max(1u, (arena.grid_height + 4u) / 5u);
    const std::uint32_t column =
        support::bounded_grid_index(viewer.position[0], 5.0f * cell, sector_columns);
    const std::uint32_t row =
        support::bounded_grid_index(viewer.position[2], 5.0f * cell, sector_rows);
    // Columns are letters from A and rows count from 1, so column 2 and row 4 read "C5".
    const auto letter = drav_core::utf8::encode(static_cast<char32_t>(65ull + column));
    minimap.sector_label = fmt::format("{}{}", letter ? letter->view() : std::string_view("A"),
                                       std::uint64_t{row} + 1);
    // The sign turns the heading by half a circle for the other side, matching the turned map. A
    // team 1 ship facing +x has heading 0, which points up on its map.
    const float s = Tv == 1 ? 1.0f : -1.0f;
    minimap.heading = std::atan2(s * a, s * b);

    // The position is not limited to the visible window, and the radar point may be empty when the
    // target is out of radar range.
    if (frame.target_shown && finite3(frame.target_ship->position)) {
        const auto T = support::map_position(frame.target_ship->position[0],
                                             frame.target_ship->position[2], Xw, Zw, Tv);
        minimap.target_on_map = true;
        minimap.target_position = {2.0f * (T[0] - ox), 2.0f * (T[1] - oy)};
        minimap.target_radar_point = radar::cockpit_point(viewer, frame.target_ship->position);
    }

    // A viewer that is hidden, waiting for a bay or without armor gets no contacts, although its
    // map and target stay.
    if (!active(viewer) || waiting_for_bay(viewer) || !(viewer.armor > 0.0f)) return;
    for (const auto& ship : frame.ships) {
        if (&ship == frame.viewer || ship.player.value == in.viewer) continue;
        // The shown target has its own marker, so it is left out of the contacts.
        if (frame.target_shown && ship.player.value == in.target) continue;
        // The player id is the index into both contact arrays, so this bound must come before any
        // access.
        if (ship.player.value >= kContactSlots) continue;
        const std::uint8_t T = roster_team(in.lobby, ship.player.value);
        if (!active(ship) || waiting_for_bay(ship) || T == 0 || !(ship.armor > 0.0f)) continue;
        const std::uint8_t kind = T == Tv ? 1 : 0;
        auto& cockpit = minimap.cockpit_contacts[ship.player.value];
        // The radar and the map are filled independently: a contact outside radar range may still
        // appear on the map.
        if (const auto point = radar::cockpit_point(viewer, ship.position)) {
            cockpit = {point->first, point->second, kind};
        } else {
            cockpit.kind = 2;
        }
        if (!finite3(ship.position)) continue;
        const auto S = support::map_position(ship.position[0], ship.position[2], Xw, Zw, Tv);
        const float sx = 2.0f * (S[0] - ox);
        const float sy = 2.0f * (S[1] - oy);
        const float rx = sx - 112.0f;
        const float ry = sy - 112.0f;
        // Keeps contacts within 106 pixels of the centre at (112, 112), since 106 squared is
        // 11236. The slot of a rejected contact stays at kind 2.
        if (!(rx * rx + ry * ry <= 11236.0f)) continue;
        minimap.minimap_contacts[ship.player.value] = {
            drav_core::numeric::f32_to_i32_saturating(std::round(sx)),
            drav_core::numeric::f32_to_i32_saturating(std::round(sy)), kind};
    }
}

namespace {

// A scan candidate for the focused structure: its category (0 designated, 1 damaged ally,
// 2 damaged enemy, 3 nearby enemy), the squared horizontal distance and the strategic socket.
struct FocusCandidate {
    // Position in the socket lists during the scan, whereas the socket field holds the arena
    // socket's own index.
    std::size_t arena_index;
    int category;
    float distance;
    std::uint32_t socket;
};

// The lower category wins, then the nearer, then the lower socket.
bool ranks_before(const FocusCandidate& candidate, const FocusCandidate& best) {
    if (candidate.category > best.category) return false;
    if (candidate.category == best.category) {
        // std::strong_order gives floats a total order, so equal distances fall through to the
        // socket number and the choice does not flicker between scans.
        const auto order = std::strong_order(candidate.distance, best.distance);
        if (order > 0) return false;
        if (order == 0 && candidate.socket >= best.socket) return false;
    }
    return true;
}

bool complete(const drav_protocol::strategic::StrategicSocketState& s) {
    // A structure qualifies only when it exists, is fully built at 1000, has an owner and has
    // health left.
    return s.structure != 0 && s.construction == 1000 && s.owner != 0 && s.health != 0;
}

std::int32_t structure_hull_limit(const drav_protocol::strategic::StrategicSocketState& s) {
    // Serves both as the threshold for damage and as the full value of the hull bar, so the two
    // cannot disagree.
    return s.structure == 2 ? 3750 : 2500;
}

}  // namespace

// The structure readout's steps: the exposed enemy hangar core first, otherwise the structure
// the focus scan chose.
struct TrackingUi::StructureSteps {
    // Skip moves on to the next hangar, Stop ends the search with no core shown, and Shown means
    // the readout is written. After Stop the focused structure is still considered.
    enum class CoreCheck { Skip, Stop, Shown };

    // Needs the strategic state and the viewer's team.
    StructureSteps(TrackingUi& owner, const Frame& current)
        : ui(owner),
          frame(current),
          arena(*current.in.arena),
          state(*current.in.strategic),
          viewer(*current.viewer),
          Tv(current.viewer_team),
          W(current.W),
          H(current.H),
          cell(drav_core::numeric::u32_to_f32(arena.tile_size)),
          eye{viewer.position[0], viewer.position[1] + 2.0f, viewer.position[2]},
          sockets(state.sockets()) {}

    // Members are initialised in the order they are declared here, so arena must stay ahead of
    // cell, viewer ahead of eye and state ahead of sockets. The references limit this object to a
    // single update_structure call.
    TrackingUi& ui;
    const Frame& frame;
    const arena_data::PreparedArenaData& arena;
    const drav_protocol::strategic::StrategicState& state;
    const InterpolatedShipFrame& viewer;
    const std::uint8_t Tv;
    const std::int64_t W;
    const std::int64_t H;
    const float cell;
    const Vec3f eye;
    const std::span<const drav_protocol::strategic::StrategicSocketState> sockets;

    bool on_canvas(std::int64_t X, std::int64_t Y) const {
        // Keeps 24 pixels free at the sides and the bottom and 104 at the top.
        return X >= 24 && X <= W - 24 && Y >= 104 && Y <= H - 24;
    }

    void place(std::int64_t X, std::int64_t Y) {
        // Centres the 300-wide panel on the point and starts it 86 above: (640, 400) puts it at
        // (490, 314). The right limit leaves the panel's width plus 24.
        ui.structure.x =
            static_cast<std::int32_t>(clamp64(X - 150, 24, std::max<std::int64_t>(24, W - 324)));
        ui.structure.y =
            static_cast<std::int32_t>(clamp64(Y - 86, 104, std::max<std::int64_t>(104, H - 24)));
        ui.structure.width = 300;
        ui.structure.height = 108;
    }

    bool designated(std::uint32_t socket) const {
        // Designations are kept per team, with entry 1 for team 2 and entry 0 for the other.
        const auto& designation = state.match().designations[Tv == 2 ? 1 : 0];
        return designation.socket && *designation.socket == socket;
    }

    Vec3f socket_point(const arena_data::ArenaSocket& s) const {
        return {drav_core::numeric::i32_to_f32(s.world_x), 0.16f * cell,
                drav_core::numeric::i32_to_f32(s.world_z)};
    }

    bool show_exposed_core() {
        // Hangars are tried in arena order and the first that qualifies is used, not the nearest.
        for (const auto& hangar : arena.hangars) {
            const CoreCheck check = exposed_core(hangar);
            if (check == CoreCheck::Stop) return false;
            if (check == CoreCheck::Shown) return true;
        }
        return false;
    }

    // An enemy hangar whose defence is down, in range, in sight and on the canvas.
    CoreCheck exposed_core(const arena_data::ArenaHangar& hangar) {
        const std::uint32_t i = hangar.index;
        // The index is checked before it reaches the strategic hangars, of which this code uses
        // two.
        if (i > 1) return CoreCheck::Stop;
        const auto& strategic_hangar = state.match().hangars[i];
        const std::int32_t c = strategic_hangar.health;
        if (strategic_hangar.owner == 0 || strategic_hangar.owner == Tv || c == 0)
            return CoreCheck::Skip;
        if (arena_presentation::hangars::hangar_defence(arena, i, hangar.root_socket_index,
                                                        &state) != 2)
            return CoreCheck::Skip;
        if (hangar.root_socket_index >= arena.sockets.size()) return CoreCheck::Stop;
        const auto& socket = arena.sockets[hangar.root_socket_index];
        // A compiled objective position is preferred, and each coordinate falls back to the root
        // socket separately.
        const float hx = drav_core::numeric::i32_to_f32(
            hangar.compiled_objective_world_x.value_or(socket.world_x));
        const float hz = drav_core::numeric::i32_to_f32(
            hangar.compiled_objective_world_z.value_or(socket.world_z));
        const float hy =
            6.0f + drav_core::numeric::i32_to_f32(hangar.compiled_objective_world_y.value_or(0)) +
            0.68f * cell;
        const float ddx = viewer.position[0] - hx;
        const float ddz = viewer.position[2] - hz;
        // 490000 is 700 squared; the distance is horizontal and ignores height.
        if (ddx * ddx + ddz * ddz > 490000.0f) return CoreCheck::Skip;
        if (!ui.line_of_sight(arena, eye, {hx, hy, hz}, 1.2f)) return CoreCheck::Skip;
        const auto p = support::project(ui.camera_surface, frame.W, frame.H, {hx, hy, hz});
        if (!p) return CoreCheck::Stop;
        const auto X = support::rounded_i32(p->first);
        const auto Y = support::rounded_i32(p->second);
        if (!X || !Y) return CoreCheck::Stop;
        if (!on_canvas(*X, *Y)) return CoreCheck::Skip;
        write_core_readout(std::min(c, 3000));
        place(*X, *Y);
        // With the timer at zero, the focus scan runs on the first frame on which no core is
        // shown.
        ui.focus_scan_timer = 0.0f;
        return CoreCheck::Shown;
    }

    void write_core_readout(std::int32_t value) {
        // The value was limited to 3000 by the caller, so the percentage stays within 100: 1500
        // reads "1500/3000 // 50%".
        ui.structure.text =
            fmt::format("ENEMY HANGAR CORE // HULL {}/{} // {}%", value, 3000, value * 100 / 3000);
        ui.structure.status = "CORE EXPOSED // DESTROY TO DISABLE HANGAR";
        ui.structure.shield_shown = 0;
        ui.structure.shield_fraction = 0.0f;
        ui.structure.hull_fraction = static_cast<float>(value) / 3000.0f;
    }

    // None out of range or when the structure is neither designated, damaged nor a nearby enemy.
    std::optional<int> focus_category(const drav_protocol::strategic::StrategicSocketState& s,
                                      std::uint32_t strategic_index, float D) const {
        const bool out_of_range = !std::isfinite(D) || D > 490000.0f;
        // Designation outranks the rest but not the 700 range. An undamaged enemy must be within
        // 420, since 176400 is 420 squared: at 400 it gives category 3, at 500 nothing.
        if (designated(strategic_index) && !out_of_range) return 0;
        if (out_of_range) return std::nullopt;
        if (s.health < structure_hull_limit(s)) return s.owner == Tv ? 1 : 2;
        if (s.owner != Tv && D <= 176400.0f) return 3;
        return std::nullopt;
    }

    bool shown_on_canvas(const Vec3f& point) {
        // Applies the same canvas limits that show_focus checks later, so a chosen structure does
        // not fail at once on the same frame.
        if (!ui.line_of_sight(arena, eye, point, 1.2f)) return false;
        const auto p = support::project(ui.camera_surface, frame.W, frame.H, point);
        if (!p) return false;
        const auto X = support::rounded_i32(p->first);
        const auto Y = support::rounded_i32(p->second);
        return X && Y && on_canvas(*X, *Y);
    }

    // The scan runs every 0.15 s; between scans the focus stays.
    void scan_focus() {
        ui.focus_scan_timer = ui.focus_scan_timer - frame.dt;
        if (ui.focus_scan_timer > 0.0f) return;
        ui.focus_scan_timer = 0.15f;
        // The arena and strategic lists are read side by side, so the scan stops at the end of the
        // shorter one.
        const std::size_t count = std::min(arena.sockets.size(), sockets.size());
        std::optional<FocusCandidate> best;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& s = sockets[i];
            if (!complete(s)) continue;
            const auto& a = arena.sockets[i];
            const auto point = socket_point(a);
            const float ddx = viewer.position[0] - point[0];
            const float ddz = viewer.position[2] - point[2];
            const float D = ddx * ddx + ddz * ddz;
            const auto category = focus_category(s, a.index, D);
            if (!category) continue;
            const FocusCandidate candidate{i, *category, D, a.index};
            // Ranking comes before the sight sweep, so candidates that cannot win cost no query. A
            // better-ranked one replaces the best only if it is visible, so a hidden structure
            // never blocks a visible one.
            if (best && !ranks_before(candidate, *best)) continue;
            if (!shown_on_canvas(point)) continue;
            best = candidate;
        }
        ui.focus_found = best.has_value();
        ui.focus_socket = best ? best->socket : 0;
    }

    // A focus that stopped qualifying is dropped and the next frame scans again.
    void show_focus() {
        if (!ui.focus_found) return;
        // The stored socket number is used as a position in both lists, which relies on an arena
        // socket's index matching its place in the list.
        if (ui.focus_socket >= arena.sockets.size() || ui.focus_socket >= sockets.size()) return;
        const auto& s = sockets[ui.focus_socket];
        const auto& a = arena.sockets[ui.focus_socket];
        const auto fail = [&] {
            ui.focus_found = false;
            ui.focus_scan_timer = 0.0f;
        };
        // State and projection are checked again every frame, but sight is not, so a structure
        // that goes behind cover can stay shown until the next scan.
        if (!complete(s)) return fail();
        const auto point = socket_point(a);
        const auto p = support::project(ui.camera_surface, frame.W, frame.H, point);
        if (!p) return fail();
        const auto pixels = support::canvas_pixels(frame.W, frame.H, p->first, p->second);
        if (!pixels || !on_canvas(pixels->first, pixels->second)) return fail();
        write_focus_readout(s);
        place(pixels->first, pixels->second);
    }

    void write_focus_readout(const drav_protocol::strategic::StrategicSocketState& s) {
        const std::int32_t max = structure_hull_limit(s);
        // Limiting the health keeps the text and the bar at no more than full. The percentage is
        // worked out in 64 bits and rounded down: 1300 of 2500 reads 52%.
        const std::int32_t hull = std::min(s.health, max);
        ui.structure.text = fmt::format(
            "{}{} {} // HULL {}/{} // {}%", designated(ui.focus_socket) ? "DESIGNATED // " : "",
            s.owner == Tv ? "ALLY" : "ENEMY", s.structure == 2 ? "CORE" : "RELAY", hull, max,
            std::int64_t{hull} * 100 / max);
        ui.structure.status = support::relay_status(s);
        ui.structure.hull_fraction =
            std::clamp(static_cast<float>(hull) / static_cast<float>(max), 0.0f, 1.0f);
        // The shield bar belongs to a powered, eligible structure of type 1; health of 3000 out of
        // 6000 fills half of it.
        if (s.structure == 1 && s.powered && s.relay_shield_eligible) {
            ui.structure.shield_shown = 1;
            ui.structure.shield_fraction =
                static_cast<float>(std::min(s.relay_shield_health, 6000)) / 6000.0f;
        } else {
            ui.structure.shield_shown = 0;
            ui.structure.shield_fraction = 0.0f;
        }
    }
};

void TrackingUi::update_structure(Frame& frame) {
    const auto& in = frame.in;
    // The steps object refers to the strategic state and compares owners with the viewer's team,
    // so both must exist before it is built.
    if (in.strategic == nullptr || frame.viewer_team == 0) return;
    StructureSteps steps(*this, frame);
    // An exposed core takes the panel for itself and leaves the stored focus untouched.
    if (steps.show_exposed_core()) return;
    steps.scan_focus();
    steps.show_focus();
}

// The teammate labels' steps: the teammates worth a label, their places clear of the HUD's own
// panels and of one another, and the report of what is shown.
struct TrackingUi::TeammateSteps {
    TeammateSteps(TrackingUi& owner, const Frame& current, bool refreshing)
        : ui(owner), frame(current), refresh(refreshing) {}

    TrackingUi& ui;
    const Frame& frame;
    // Between refreshes the set of labelled teammates can shrink on screen but cannot grow.
    const bool refresh;  // the labels are chosen again this frame

    bool tracked(std::uint8_t player) const {
        return std::find(ui.tracked_teammates.begin(), ui.tracked_teammates.end(), player) !=
               ui.tracked_teammates.end();
    }

    // Teammates within 600 m whose heads project onto the screen (and, when the labels are
    // chosen again, are in sight); between refreshes only those already labelled.
    std::vector<TeammateCandidate> candidates() const {
        const auto& in = frame.in;
        const auto& viewer = *frame.viewer;
        const std::uint8_t Tv = frame.viewer_team;
        std::vector<TeammateCandidate> out;
        for (const auto& ship : frame.ships) {
            if (ship.player.value == in.viewer || Tv == 0) continue;
            if (roster_team(in.lobby, ship.player.value) != Tv || !(ship.armor > 0.0f) ||
                !active(ship) || waiting_for_bay(ship))
                continue;
            const float dx = ship.position[0] - viewer.position[0];
            const float dy = ship.position[1] - viewer.position[1];
            const float dz = ship.position[2] - viewer.position[2];
            const float d2 = dx * dx + dy * dy + dz * dz;
            // The distance includes height, unlike the structure ranges. The negated test also
            // rejects NaN.
            if (!(d2 <= 360000.0f)) continue;
            if (!refresh && !tracked(ship.player.value)) continue;
            // The label is anchored 4.5 above the ship's position, and the sight test aims at the
            // same point.
            const Vec3f head{ship.position[0], ship.position[1] + 4.5f, ship.position[2]};
            const auto p = support::project(ui.camera_surface, frame.W, frame.H, head);
            if (!p) continue;
            const auto ax = support::rounded_i32(p->first);
            const auto ay = support::rounded_i32(p->second);
            if (!ax || !ay) continue;
            // Sight is tested on refresh frames alone, so a label can stay for about a tenth of a
            // second after its teammate goes behind cover.
            if (refresh &&
                !ui.line_of_sight(
                    *in.arena, {viewer.position[0], viewer.position[1] + 2.0f, viewer.position[2]},
                    head, 0.8f))
                continue;
            const auto* slot = roster_slot(in.lobby, ship.player.value);
            TeammateCandidate c;
            c.name = helpers::teammate_label_name(slot != nullptr ? slot->display_name.as_str()
                                                                  : std::string_view("UNKNOWN"));
            c.anchor_x = *ax;
            c.anchor_y = *ay;
            c.distance_squared = d2;
            c.human = slot != nullptr && slot->controller == drav_protocol::LobbyController::Human;
            c.player = ship.player.value;
            out.push_back(std::move(c));
        }
        return out;
    }

    // What a label may not cover: the HUD's fixed panels, the objective banner, the cannon's
    // reticle readout and the target and structure panels that are shown.
    std::vector<FloatBounds> occupied(float Wf, float Hf) const {
        // Top of the lower left block, as in update_target. At height 720 it is 462, and the block
        // reserved below runs from 458 to 700.
        const float B = std::max(240.0f, Hf - 258.0f);
        std::vector<FloatBounds> bounds{
            {20.0f, 20.0f, 188.0f, 108.0f},
            {(Wf - 320.0f) / 2.0f - 4.0f, 20.0f, (Wf - 320.0f) / 2.0f + 324.0f, 78.0f},
            {20.0f, B - 4.0f, 348.0f, B + 238.0f},
            {std::max(Wf - 488.0f, 20.0f), std::max(Hf - 34.0f, 146.0f), Wf - 16.0f, Hf - 4.0f},
            {std::max(Wf - 252.0f, 20.0f), std::max(Hf - 284.0f, 92.0f), Wf - 20.0f, Hf - 32.0f},
        };
        if (frame.in.objective_banner_shown)
            bounds.push_back({std::max((Wf - 768.0f) / 2.0f, 0.0f), 80.0f,
                              std::min((Wf + 768.0f) / 2.0f, Wf), 126.0f});
        // These three panels count as occupied only when their text was set this frame, so
        // update_world must run their steps first.
        if (ui.cannon.text) {
            const float x = static_cast<float>(ui.cannon.reticle_x);
            const float y = static_cast<float>(ui.cannon.reticle_y);
            bounds.push_back({x - 104.0f, y - 112.0f, x + 104.0f, y + 112.0f});
        }
        if (ui.target.label) {
            const float x = static_cast<float>(ui.target.panel.x);
            const float y = static_cast<float>(ui.target.panel.y);
            bounds.push_back({x - 8.0f, y - 8.0f, x + 308.0f, y + 64.0f});
        }
        if (ui.structure.text) {
            const float x = static_cast<float>(ui.structure.x);
            const float y = static_cast<float>(ui.structure.y);
            bounds.push_back({x - 8.0f, y - 8.0f, x + 308.0f, y + 64.0f});
        }
        return bounds;
    }

    // Each candidate in order, above its head, below it or higher above, wherever the label
    // first covers nothing; at most kTeammateLabels.
    std::vector<TeammateHud> place(const std::vector<TeammateCandidate>& candidates) const {
        const float Wf = drav_core::numeric::u32_to_f32(frame.W);
        const float Hf = drav_core::numeric::u32_to_f32(frame.H);
        std::vector<FloatBounds> bounds = occupied(Wf, Hf);
        const auto overlaps = [](const FloatBounds& a, const FloatBounds& b) {
            // The comparisons are strict, so boxes that merely touch do not overlap.
            return a.max_x > b.min_x && b.max_x > a.min_x && a.max_y > b.min_y && b.max_y > a.min_y;
        };
        std::vector<TeammateHud> placed;
        for (const auto& c : candidates) {
            if (placed.size() == kTeammateLabels) break;
            const auto n = static_cast<float>(scalar_count(c.name));
            // Allows 7 pixels per character plus 16 for padding: 10 characters give 86. Short
            // names still get 72.
            const float width = std::clamp(16.0f + 7.0f * n, 72.0f, 160.0f);
            const float left = std::clamp(static_cast<float>(c.anchor_x) - width / 2.0f, 16.0f,
                                          std::max(16.0f, Wf - width - 16.0f));
            const float ay = static_cast<float>(c.anchor_y);
            std::optional<float> top;
            // Three heights are tried in this order, and each is held inside the canvas before
            // testing, so near an edge two of them may coincide.
            for (const float t : {ay - 38.0f, ay + 16.0f, ay - 66.0f}) {
                const float clamped = std::clamp(t, 16.0f, std::max(16.0f, Hf - 38.0f));
                // The tested box is 6 larger on each side than the 22-high label, which keeps a
                // gap between labels even though the box stored below has no padding.
                const FloatBounds box{left - 6.0f, clamped - 6.0f, left + width + 6.0f,
                                      clamped + 28.0f};
                if (std::none_of(bounds.begin(), bounds.end(),
                                 [&](const FloatBounds& b) { return overlaps(box, b); })) {
                    top = clamped;
                    break;
                }
            }
            // A candidate without a free place is passed over, and the later ones are still tried.
            if (!top) continue;
            bounds.push_back({left, *top, left + width, *top + 22.0f});
            const auto x = support::rounded_i32(left);
            const auto y = support::rounded_i32(*top);
            const auto w = support::rounded_i32(width);
            if (!x || !y || !w) continue;
            placed.push_back({c.name, *x, *y, *w, 22, c.player});
        }
        return placed;
    }

    // The "[teammate-labels]" line, when the labels or the viewer changed.
    void report(const std::vector<TeammateHud>& placed) {
        const auto& in = frame.in;
        std::string labels;
        for (const auto& label : placed) {
            if (!labels.empty()) labels += ',';
            labels +=
                fmt::format("{}:{}", label.player, helpers::teammate_telemetry_name(label.name));
        }
        // The key covers the viewer and the labelled names, not positions, so labels that merely
        // move produce no new line.
        std::string key = fmt::format("{}|{}", in.viewer, labels);
        if (key == ui.report_key) return;
        ui.report_key = std::move(key);
        std::string humans;
        std::vector<std::uint8_t> human_players;
        if (in.lobby != nullptr && !frame.ships.empty()) {
            for (const auto& ship : frame.ships) {
                const auto* slot = roster_slot(in.lobby, ship.player.value);
                if (slot == nullptr || slot->controller != drav_protocol::LobbyController::Human)
                    continue;
                if (!humans.empty()) humans += ',';
                humans +=
                    fmt::format("{}:{}", ship.player.value,
                                helpers::teammate_telemetry_name(slot->display_name.as_str()));
                human_players.push_back(ship.player.value);
            }
        }
        std::size_t human_labels = 0;
        for (const auto& label : placed)
            if (std::find(human_players.begin(), human_players.end(), label.player) !=
                human_players.end())
                ++human_labels;
        // Takes the roster as two equal teams, so 10 slots give 5 players per team.
        const std::size_t per_team = in.lobby != nullptr ? in.lobby->slots().size() / 2 : 0;
        ui.report_line = fmt::format(
            "[teammate-labels] localPlayerId={} playersPerTeam={} totalShips={} count={} "
            "humanLabels={} labels={} humans={}",
            in.viewer, per_team, frame.ships.size(), placed.size(), human_labels, labels, humans);
    }
};

void TrackingUi::update_teammates(Frame& frame) {
    // The timer restarts at 0.1 instead of carrying over the excess, so a long frame causes one
    // refresh and not several.
    label_refresh_timer = label_refresh_timer - frame.dt;
    const bool refresh = label_refresh_timer <= 0.0f;
    if (refresh) label_refresh_timer = 0.1f;
    TeammateSteps steps(*this, frame, refresh);
    std::vector<TeammateCandidate> candidates = steps.candidates();
    // A canvas below 320 by 240 has no labels; update already emptied the list, so returning is
    // enough.
    if (frame.W < 320 || frame.H < 240) {
        if (refresh) tracked_teammates.clear();
        return;
    }
    // This must run before the sort, which relies on finite distances, and it drops the names that
    // came out empty after trimming.
    std::erase_if(candidates, [&](const TeammateCandidate& c) {
        return c.name.empty() || !std::isfinite(c.distance_squared) ||
               c.distance_squared > 360000.0f || c.anchor_x > static_cast<std::int64_t>(frame.W) ||
               c.anchor_y > static_cast<std::int64_t>(frame.H) ||
               (!refresh && !steps.tracked(c.player));
    });
    helpers::resolve_teammate_hud(candidates);
    const std::vector<TeammateHud> placed = steps.place(candidates);
    teammate_labels = placed;
    // Tracking changes on refresh frames alone. A label that finds no room in between can thus
    // return on a later frame without waiting for a refresh.
    if (!refresh) return;
    // The tracked set is what was actually placed, so a teammate who qualified but found no room
    // is not followed until the next refresh.
    tracked_teammates.clear();
    for (const auto& label : placed)
        tracked_teammates.push_back(label.player);
    if (teammate_label_report) steps.report(placed);
}

}  // namespace drav_game_product::match_ui::tracking
