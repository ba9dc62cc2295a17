/*
 * Turns the text of a launch plan into a checked tooling launch, or refuses it with a single error
 * code. read_launch fetches the text and read_launch_text splits it into lines, decodes mode,
 * camera and flags, and has read_asset_launch check the five asset lines. Only after each field
 * has passed on its own are the combinations of mode, camera and fixture tested. A launch is
 * filled in at the very end, so a refused plan yields no partial result.
 */
#include "drav_game_product/tooling/launch.h"

#include "drav_core/bits.h"
#include "drav_core/utf8.h"
#include "drav_game_product/game_launch.h"
#include "launch_text.h"
#include "text_rules.h"

#include <array>
#include <bit>
#include <cmath>

namespace drav_game_product::tooling {
namespace {

// Equal to 1 << 14, so bits 0 to 13 are accepted and a plan with a higher bit is refused.
constexpr std::uint32_t kFlagLimit = 16384;
constexpr std::uint32_t kWatch = 1u << 0;
constexpr std::uint32_t kSelection = 1u << 1;
constexpr std::uint32_t kThrusterOrbitFlag = 1u << 2;
constexpr std::uint32_t kCloseTerrain = 1u << 5;
constexpr std::uint32_t kHangarCoreFixtureFlag = 1u << 8;
constexpr std::uint32_t kHangarCoreOwnerA = 1u << 9;
constexpr std::uint32_t kRedClear = 1u << 11;
constexpr std::size_t kMaxScenarioBytes = 255;
constexpr std::size_t kMaxEndpointBytes = 260;
constexpr float kMaxCannonPitch = 12.0f;
// Pins the pitch limit to the exact binary32 pattern of 12.0, so an edit of the constant fails to
// compile until both are changed.
static_assert(drav_core::bit_cast<std::uint32_t>(kMaxCannonPitch) == 0x4140'0000u);

struct FixtureBit {
    std::uint32_t bit;
    std::uint8_t selector;
};
// Bits 9 and 11 are left out on purpose of the lookup: bit 9 only qualifies the hangar core
// fixture and bit 11 is read separately. A new fixture bit must be below kFlagLimit.
constexpr std::array<FixtureBit, 8> kFixtureBits{{
    {1u << 3, 9},
    {1u << 4, 10},
    {1u << 6, 11},
    {1u << 7, 12},
    {kHangarCoreFixtureFlag, 13},
    {1u << 10, 14},
    {1u << 12, 15},
    {1u << 13, launch::kArenaMotionFixture},
}};

const auto kLaunchRefused = std::unexpected(launch::kToolingRefused);

// "0" to "9", then the two-byte texts from "10" up to `max`; none otherwise.
std::optional<std::uint8_t> small_number(std::string_view text, std::uint8_t max) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        const auto value = static_cast<std::uint8_t>(text[0] - '0');
        if (value <= max) return value;
        return std::nullopt;
    }
    // Two characters must start with 1, so "07" is refused. With a max of 14, "14" passes and "15"
    // does not.
    if (text.size() == 2 && text[0] == '1' && text[1] >= '0' && text[1] <= '9') {
        const auto value = static_cast<std::uint8_t>(10 + (text[1] - '0'));
        if (value <= max) return value;
    }
    return std::nullopt;
}

bool control_free(std::string_view text, std::size_t max) {
    return text.size() <= max && !text_rules::has_control_character(text);
}

}  // namespace

namespace asset_preview {

// Runs for every mode, because the asset lines must be well formed even when no asset preview is
// asked for.
std::expected<AssetPreviewLaunch, std::uint32_t> read_asset_launch(
    std::span<const std::string_view> lines, std::uint8_t mode, std::uint32_t flags) {
    if (lines.size() != 5) return kLaunchRefused;
    const auto view = small_number(lines[0], 14);
    const auto team = small_number(lines[1], 2);
    const auto control = small_number(lines[2], 6);
    if (!view || !team || !control || lines[1].size() != 1 || lines[2].size() != 1) {
        return kLaunchRefused;
    }
    const std::string_view protocol_text = lines[3];
    const auto protocol = game_launch::parsing::parse_u8(protocol_text);
    if (!protocol || *protocol > 3) return kLaunchRefused;
    const auto pitch = launch_text::parse_float(lines[4]);
    // The finite test is needed for NaN, which would slip past the magnitude test since its
    // comparisons are false. Both -12 and 12 are allowed.
    if (!pitch || !std::isfinite(*pitch) || std::fabs(*pitch) > kMaxCannonPitch)
        return kLaunchRefused;
    const bool orbit = (flags & kThrusterOrbitFlag) != 0;

    if (mode == static_cast<std::uint8_t>(launch::ToolingMode::AssetPreview)) {
        // The text counts views from 1 and keeps 0 for none, so "1" becomes index 0.
        if (*view == 0) return kLaunchRefused;
        const auto index = static_cast<std::uint8_t>(*view - 1);
        // Later features need a higher protocol: a control needs at least 2, while a pitch or a
        // view from kCockpitView onwards needs exactly 3. Orbit works only with the first view and
        // control 2.
        if (index >= kCockpitView && *protocol != 3) return kLaunchRefused;
        if (*control != 0 && *protocol < 2) return kLaunchRefused;
        if (*pitch != 0.0f && *protocol != 3) return kLaunchRefused;
        if (orbit && (index != 0 || *control != 2)) return kLaunchRefused;
        return AssetPreviewLaunch{*pitch,   *protocol, index,
                                  *control, *team,     static_cast<std::uint8_t>(orbit ? 1 : 0)};
    }
    // Outside the asset preview all five values must be zero and the orbit bit clear, so stray
    // settings are refused instead of ignored.
    if (*view != 0 || *team != 0 || *control != 0 || *protocol != 0 || *pitch != 0.0f || orbit) {
        return kLaunchRefused;
    }
    return AssetPreviewLaunch{};
}

}  // namespace asset_preview

namespace launch {

// No fixture bit is a valid answer with the default selector; an empty optional means the bits
// contradict each other.
std::optional<VisualFixture> decode_visual_fixture(std::uint32_t flags) noexcept {
    VisualFixture answer;
    std::uint32_t bits = 0;
    for (const auto& fixture : kFixtureBits) {
        if ((flags & fixture.bit) == 0) continue;
        // For example, flags 0x18 set bits 3 and 4 and are refused at the second match.
        if (++bits > 1) return std::nullopt;
        answer.selector = fixture.selector;
    }
    // The owner bit has meaning only beside its fixture: 0x300 gives selector 13 with owner 1,
    // while 0x200 alone is refused.
    if ((flags & kHangarCoreOwnerA) != 0) {
        if ((flags & kHangarCoreFixtureFlag) == 0) return std::nullopt;
        answer.hangar_core_owner = 1;
    }
    return answer;
}

// An absent line is acceptable; only a present one that is too long or holds a control character
// is invalid.
bool invalid_direct_endpoint(std::optional<std::string_view> line) noexcept {
    return line && !control_free(*line, kMaxEndpointBytes);
}

// True means the combination must be refused. A fixture may keep a camera, but close terrain
// excludes both a camera and a fixture.
bool invalid_tooling_camera_contract(std::uint8_t mode, std::uint8_t camera, std::uint8_t fixture,
                                     bool close_terrain) noexcept {
    constexpr auto kEditor = static_cast<std::uint8_t>(ToolingMode::Editor);
    constexpr auto kPlaytest = static_cast<std::uint8_t>(ToolingMode::Playtest);
    if (fixture != kNone && (mode != kPlaytest || close_terrain)) return true;
    if (close_terrain && (mode != kPlaytest || camera != kNone)) return true;
    // Editor and playtest need at least one source for their view, so a plan that names none is
    // refused.
    if ((mode == kEditor || mode == kPlaytest) && camera == kNone && fixture == kNone &&
        !close_terrain) {
        return true;
    }
    return false;
}

std::expected<ReadLaunch, std::uint32_t> read_launch(
    drav_host_api::ContentSource& content, std::optional<std::uint8_t> explosion_fixture) {
    const auto text = game_launch::read_plan(content);
    // There are two layers here: a failed read is refused, while a successful read without a plan
    // continues as a launch with no tooling.
    if (!text) return kLaunchRefused;
    if (!*text) return read_launch_text(std::nullopt, explosion_fixture);
    return read_launch_text(std::string_view(**text), explosion_fixture);
}

std::expected<ReadLaunch, std::uint32_t> read_launch_text(
    std::optional<std::string_view> text, std::optional<std::uint8_t> explosion_fixture) {
    if (!text) return ReadLaunch{};
    if (text->size() > game_launch::kMaxPlanBytes || !drav_core::utf8::is_valid(*text)) {
        return kLaunchRefused;
    }
    const auto lines = game_launch::split_lines(*text);
    // The code below indexes lines by fixed position, so it depends on this check having accepted
    // them first.
    const auto version = game_launch::plan_version(lines);
    if (!version) return kLaunchRefused;

    const std::string_view mode_text = lines[1];
    if (mode_text.size() != 1 || mode_text[0] < '0' || mode_text[0] > '3') return kLaunchRefused;
    // Mode text "1" to "3" becomes 0 to 2, the numbering of ToolingMode, and "0" becomes kNone.
    // The camera below is shifted in the same way, "10" becoming 9.
    const std::uint8_t mode =
        mode_text == "0" ? kNone : static_cast<std::uint8_t>(mode_text[0] - '1');

    const auto camera_number = small_number(lines[2], 10);
    if (!camera_number) return kLaunchRefused;
    const std::uint8_t camera =
        *camera_number == 0 ? kNone : static_cast<std::uint8_t>(*camera_number - 1);

    const auto flags = game_launch::parsing::parse_u32(lines[3]);
    if (!flags || *flags >= kFlagLimit) return kLaunchRefused;
    const auto fixture = decode_visual_fixture(*flags);
    if (!fixture) return kLaunchRefused;

    auto asset = asset_preview::read_asset_launch(std::span(lines).subspan(5, 5), mode, *flags);
    if (!asset) return kLaunchRefused;

    if (!control_free(lines[4], kMaxSessionBytes)) return kLaunchRefused;
    if (!control_free(lines[19], kMaxScenarioBytes)) return kLaunchRefused;
    if (*version >= 4) {
        if (!lines[20].empty() && lines[20] != "teammate-label-acceptance-v1")
            return kLaunchRefused;
        // The lobby line is the network reader's: its grammar is refused there (81), with the
        // launch's other network failures; here it only has to be a plain bounded line.
        if (!control_free(lines[21], kMaxScenarioBytes)) return kLaunchRefused;
    }
    if (*version >= 5 && invalid_direct_endpoint(lines[22])) return kLaunchRefused;
    if (*version == 6 && !lines[23].empty() && lines[23] != "packaged-production" &&
        lines[23] != "explicit-current-launch") {
        return kLaunchRefused;
    }

    const bool close_terrain = (*flags & kCloseTerrain) != 0;
    const bool watch = (*flags & kWatch) != 0;
    const bool selection = (*flags & kSelection) != 0;
    // A fixture named by the flags wins over the caller's explosion fixture. The latter takes part
    // only in the contract check and is not stored in the launch.
    const std::uint8_t contract_fixture =
        fixture->selector != kNone ? fixture->selector : explosion_fixture.value_or(kNone);
    if (invalid_tooling_camera_contract(mode, camera, contract_fixture, close_terrain)) {
        return kLaunchRefused;
    }
    // Arena motion is stricter than the general contract, which would let a fixture share the plan
    // with a camera.
    if (fixture->selector == kArenaMotionFixture && (camera != kNone || watch || selection)) {
        return kLaunchRefused;
    }
    if (mode == static_cast<std::uint8_t>(ToolingMode::AssetPreview) && camera != kNone) {
        return kLaunchRefused;
    }
    if (selection && mode != static_cast<std::uint8_t>(ToolingMode::Editor)) return kLaunchRefused;

    ReadLaunch answer;
    answer.plan = true;
    // A valid plan without a tooling mode sets plan but leaves launch empty, which tells it apart
    // from having no plan text at all.
    if (mode == kNone) return answer;
    ToolingLaunch launch;
    launch.preview_session = std::string(lines[4]);
    launch.asset = *asset;
    launch.visual_fixture = fixture->selector;
    launch.camera = camera;
    launch.mode = static_cast<ToolingMode>(mode);
    launch.hangar_core_owner = fixture->hangar_core_owner;
    launch.watch = watch;
    launch.selection = selection;
    launch.red_clear = (*flags & kRedClear) != 0;
    answer.launch = std::move(launch);
    return answer;
}

}  // namespace launch
}  // namespace drav_game_product::tooling
