// The tooling component's asset preview start: the previewed ship manifest or the model's framing
// bounds, the camera preset, the first publication, the lit actuators, and the one ready line the
// tool that started the program waits for.

#include "drav_core/bounded_vec.h"
#include "drav_core/float_text.h"
#include "drav_game_product/tooling/game_tooling.h"
#include "drav_game_product/tooling_component.h"
#include "drav_host_api/product_host.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

namespace drav_game_product {
namespace {

constexpr std::uint32_t kStageFailed = tooling::kAssetPreviewFailed;
constexpr std::uint32_t kManifestResource = 16;
constexpr std::uint32_t kModelResource = 19;
// 16 MiB for the manifest and 64 MiB for the model; each limit is the capacity of the buffer its
// read goes into.
constexpr std::size_t kManifestLimit = 16'777'216;
constexpr std::size_t kModelLimit = 67'108'864;
// Indexed by launch.view, 0 to 13. kTopView and kEngineeringView are positions in this list, so
// reordering it means changing them as well.
constexpr std::array<std::string_view, 14> kViews{"beauty",
                                                  "top",
                                                  "side",
                                                  "front",
                                                  "rear",
                                                  "rear-high",
                                                  "rear-low",
                                                  "near-end-on",
                                                  "engineering",
                                                  "cockpit",
                                                  "beauty-opposite",
                                                  "side-opposite",
                                                  "concept-primary",
                                                  "concept-opposite"};
// Indexed by launch.control, 0 to 6, with no range test in these functions: the launch has to hold
// a valid value.
constexpr std::array<std::string_view, 7> kControls{
    "idle", "forward", "boost-forward", "reverse", "left", "right", "up"};
// Indexed by launch.team, 0 to 2. Team 0 is also the one whose material is reported as authored in
// the ready line.
constexpr std::array<std::string_view, 3> kTeams{"neutral", "red", "green"};
constexpr std::uint8_t kTopView = 1;
constexpr std::uint8_t kEngineeringView = 8;

void line(drav_host_api::ProductHost& host, const std::string& message) {
    tooling::log(host, message);
}

// The manifest stage (protocol 2 and above); false when it failed (its line written).
bool read_manifest(drav_host_api::ProductHost& host, tooling::AssetPreview& preview) {
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(kManifestLimit);
    const auto read =
        host.read_resource(drav_host_api::HostResourceId{kManifestResource}, std::nullopt, buffer);
    // A host error, an unavailable resource and an empty one each get their own detail text, so
    // the log tells which of them happened.
    if (!read) {
        line(host, "[asset-preview] initialization stage=manifest-read detail=" +
                       drav_host_api::debug_string(read.error()));
        return false;
    }
    if (!*read) {
        line(host, "[asset-preview] initialization stage=manifest-read detail=unavailable");
        return false;
    }
    if (buffer.size() == 0) {
        line(host, "[asset-preview] initialization stage=manifest-read detail=empty");
        return false;
    }
    // The text view points into buffer, which has to stay alive through this call.
    auto prepared = drav_ship_data::prepare(
        std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
    if (!prepared) {
        line(host, fmt::format("[asset-preview] initialization stage=manifest-prepare kind={} "
                               "detail={}",
                               drav_ship_data::to_string(prepared.error().kind),
                               prepared.error().message));
        return false;
    }
    // Stored only after all the tests have passed, so a failed stage leaves the preview's ship as
    // it was.
    preview.ship = std::move(*prepared);
    return true;
}

// The framing stage (protocol 1); false when it failed (its line written).
bool read_bounds(drav_host_api::ProductHost& host, tooling::AssetPreview& preview) {
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(kModelLimit);
    const auto read =
        host.read_resource(drav_host_api::HostResourceId{kModelResource}, std::nullopt, buffer);
    std::optional<tooling::FramingBounds> bounds;
    // A failed read, an unavailable model and a model that from_glb() refuses all leave bounds
    // empty and end in the same line, which gives no cause.
    if (read && *read) {
        const auto framed = tooling::asset_preview::PreviewBounds::from_glb(buffer.span());
        if (framed) bounds = *framed;
    }
    if (!bounds) {
        line(host, "[asset-preview] initialization stage=framing-bounds status=failed");
        return false;
    }
    preview.bounds = *bounds;
    return true;
}

}  // namespace

// Gives the part of the ready line that depends on the protocol. Protocol 1 reports no manifest
// and ignores both counts, 2 reports them, and the default case adds joints and the cannon pitch
// with one decimal. Control 2 with 4 actuators and 6 emitters under protocol 2 begins
// control=boost-forward actuators=4 actuatorEmitters=6.
std::string asset_preview_control_text(const tooling::AssetPreview& preview, std::size_t actuators,
                                       std::size_t emitters) {
    const auto& launch = preview.launch();
    // Looked up before the switch, so control must be in range even for protocol 1, whose text
    // does not use it.
    const std::string_view control = kControls[launch.control];
    switch (launch.protocol) {
        case 1:
            return "control=idle cannonPitchDegrees=0 manifest=none";
        case 2:
            return fmt::format(
                "control={} actuators={} actuatorEmitters={} "
                "actuatorFx=manifest-owned manifest=present",
                control, actuators, emitters);
        default:
            return fmt::format(
                "control={} actuators={} actuatorEmitters={} "
                "actuatorFx=manifest-owned mechanicalJoints={} "
                "cannonPitchDegrees={} manifest=present",
                control, actuators, emitters,
                preview.ship ? preview.ship->manifest().joints.size() : 0,
                drav_core::text::fixed_float(launch.cannon_pitch_degrees, 1).view());
    }
}

// The order is: load the manifest or the bounds, choose the orbit, publish, select the actuators,
// write the ready line. A failure writes a line naming its stage, then one with the final status,
// and returns that status. Without an asset preview it returns success at once and writes nothing.
std::expected<void, std::uint32_t> ToolingComponent::start_asset_preview(
    drav_host_api::ProductHost& host) {
    if (!tooling_ || tooling_->mode() != tooling::launch::ToolingMode::AssetPreview) return {};
    auto* preview = tooling_->asset_preview();
    if (preview == nullptr) return {};
    const auto& launch = preview->launch();

    // Protocol 2 and above need the manifest, protocol 1 the model's box; protocol 0 loads nothing
    // and passes.
    const bool staged = launch.protocol >= 2   ? read_manifest(host, *preview)
                        : launch.protocol == 1 ? read_bounds(host, *preview)
                                               : true;
    if (!staged) {
        line(host, fmt::format("[asset-preview] initialization failed status={}", kStageFailed));
        return std::unexpected(kStageFailed);
    }
    // The preset has to be in place before the publish() below, so that the first publication
    // already uses it. It is left out for the scripted thruster orbit, whose yaw is set frame by
    // frame in ToolingComponent::publish(). Views 1 and 8 take 24 as the last value, the others
    // 22.
    if (launch.thruster_orbit != 1 && preview->ship &&
        preview->ship->manifest().shipID == "vu-r2-zozerarari") {
        const bool far = launch.view == kTopView || launch.view == kEngineeringView;
        preview->set_orbit({122.0f, 52.0f, far ? 24.0f : 22.0f});
    }
    if (auto published = preview->publish(); !published) {
        line(host,
             fmt::format("[asset-preview] initialization stage=presentation-publish status={}",
                         published.error()));
        line(host,
             fmt::format("[asset-preview] initialization failed status={}", published.error()));
        return std::unexpected(published.error());
    }
    const std::string_view team_material = launch.team == 0 ? "authored" : "semantic-livery";
    // Asked for after the first publication, so a failure here ends the start although a frame has
    // already been published.
    const auto actuators = preview->active_actuators();
    if (!actuators) {
        line(host, fmt::format("[asset-preview] initialization stage=actuator-selection status={}",
                               actuators.error()));
        line(host,
             fmt::format("[asset-preview] initialization failed status={}", actuators.error()));
        return std::unexpected(actuators.error());
    }
    std::size_t emitters = 0;
    // An actuator that reports no emitters still counts as one: 0, 2 and 3 add up to 1 + 2 + 3 =
    // 6.
    for (const auto& actuator : *actuators)
        emitters += std::max<std::uint32_t>(actuator.emitters, 1);
    // Written last, because the waiting tool takes it as success: a step that can fail belongs
    // above it. A watched launch reports restart, as update() does no reloading in this mode.
    line(host, fmt::format("[asset-preview] ready protocol={} models={} gameplay=false audio=false "
                           "physics=false view={} team={} teamMaterial={} {} engineeringBounds={} "
                           "watchPolicy={}",
                           launch.protocol, preview->model_count, kViews[launch.view],
                           kTeams[launch.team], team_material,
                           asset_preview_control_text(*preview, actuators->size(), emitters),
                           launch.view == kEngineeringView ? "true" : "false",
                           tooling_->watch() ? "restart" : "none"));
    return {};
}

}  // namespace drav_game_product
