/*
 * Turns a launch line and an optional endpoint text into a FrontendScenario, and turns a scenario
 * back into its wire text. parse matches the line against fixed tables first and then against two
 * bar-separated forms with fields of their own, refusing whatever fits none. The factories pair a
 * kind with the payload it uses, and wire_value and eq then read just the payload that belongs to
 * the kind. Archive lines, preset or spelled out, go through resolve_archive, which turns names
 * into a subject pointer and indices.
 */
#include "drav_game_product/frontend_scenario.h"
#include "drav_core/bits.h"

#include "launch_text.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace drav_game_product {
namespace {

using Kind = FrontendScenarioKind;

// One row serves both directions: parse finds the kind by text, wire_value the text by kind.
// FrontendScenario::plain also uses the table to decide which kinds need no payload.
struct PlainText {
    std::string_view text;
    Kind kind;
};

// Kinds without a payload, by wire text.
constexpr PlainText kPlain[] = {
    {"community-screen-v1", Kind::CommunityScreen},
    {"community-quick-progress-v1", Kind::CommunityQuickProgress},
    {"community-quick-error-v1", Kind::CommunityQuickError},
    {"community-team-party-v1", Kind::CommunityTeamParty},
    {"community-device-code-v1", Kind::CommunityDeviceCode},
    {"community-party-code-v1", Kind::CommunityPartyCode},
    {"local-lobby-v1", Kind::LocalLobby},
    {"local-deployment-v1", Kind::LocalDeployment},
    {"local-deployment-round-reset-v1", Kind::LocalDeploymentRoundReset},
    {"post-round-lifecycle-v1", Kind::PostRoundLifecycle},
    {"camera-rig-suite-v3", Kind::CameraRigSuite},
    {"underpass-camera-view-suite-v2", Kind::UnderpassCameraViewSuite},
    {"bot-parity-v1", Kind::BotParity},
    {"combat-feel-v1", Kind::CombatFeel},
    {"cockpit-lifecycle-v1", Kind::CockpitLifecycle},
    {"terrain-metal-seam-v1", Kind::TerrainMetalSeam},
    {"hover-glide-v1", Kind::HoverGlide},
    {"ship-surface-attitude-ramp-traversal-v1", Kind::ShipSurfaceAttitudeRampTraversal},
    {"power-grid-live-combat-v1", Kind::PowerGridLiveCombat},
};

// Position is meaning here: parse casts the index to SettingsPage and wire_value casts it back.
// The order must follow the enumerators, or a line opens the wrong page.
constexpr std::string_view kSettingsTexts[] = {
    "settings-hub-screen-v1",      "settings-profile-screen-v1",    "settings-audio-screen-v1",
    "settings-music-screen-v1",    "settings-recording-screen-v1",  "settings-clips-screen-v1",
    "settings-keyboard-screen-v1", "settings-controller-screen-v1", "settings-graphics-screen-v1",
};

// Indexed by LocalGameplayView in both directions, so a new text must go at the position of its
// enumerator.
constexpr std::string_view kGameplayTexts[] = {
    "local-gameplay-player-v1",
    "local-gameplay-close-v1",
    "local-gameplay-target-v1",
    "local-gameplay-tactical-v1",
};

// Indexed by WallImpactCase, under the same ordering rule.
constexpr std::string_view kWallImpactTexts[] = {
    "wall-impact-straight-boost-v1",
    "wall-impact-rift-south-wall-slope-v1",
};

// A fixed launch line and the names it stands for. The names are resolved when the line is parsed,
// so a row naming an unknown subject, focus or state makes its line refused.
struct ArchivePreset {
    std::string_view line;
    std::string_view subject;
    std::string_view focus;
    std::string_view state;
};

constexpr ArchivePreset kArchivePresets[] = {
    {"systems-archive-v1", "vu-r2-zozerarari", "overview", ""},
    {"systems-archive-fleet-v1", "vu-r2-zozerarari", "overview", ""},
    {"systems-archive-cannon-v1", "plasma-cannon-left", "overview", ""},
    {"systems-archive-launcher-v1", "three-cell-guided-rocket-launcher", "overview", ""},
    {"systems-archive-guided-round-v1", "guided-rocket-v1", "overview", ""},
    {"systems-archive-hangar-v1", "spawn-hangar-complex", "overview", ""},
    {"systems-archive-conduit-v1", "power-conduit", "overview", ""},
    {"systems-archive-junction-v1", "power-junction", "overview", ""},
    {"systems-archive-platform-v1", "platform-4x4", "overview", ""},
    {"systems-archive-structures-v1", "fab-barrier-short", "overview", ""},
    {"systems-archive-infrastructure-v1", "relay-deployment-system", "hatch", "sealed"},
    {"systems-archive-deployment-open-v1", "relay-deployment-system", "hatch", "hatch-open"},
};

constexpr std::string_view kDirectScreen = "direct-screen-v1";
constexpr std::string_view kDirectConnect = "direct-connect-v1";
constexpr std::string_view kSettingsAudioLive = "settings-audio-live-v1";
// A second spelling of the graphics settings page, accepted on input; wire_value answers with the
// page's entry in kSettingsTexts.
constexpr std::string_view kGraphicsAlias = "graphics-screen-v1";
constexpr std::string_view kTitleShowcase = "title-cinematic-showcase-v1";
constexpr std::string_view kArchiveSubject = "systems-archive-subject-v1";
// Written for every archive view, whatever its subject. Parsing it again gives the first preset,
// so the wire text alone doesn't preserve an archive payload.
constexpr std::string_view kArchiveWire = "systems-archive-v1";
// Written for local gameplay without a view. It is output only: parse has no branch for it and
// refuses it.
constexpr std::string_view kLocalGameplayAbsent = "local-gameplay-v1";

// The bit pattern of 1.0f, checked by the assertion below and used to demand an exact time scale
// of one.
constexpr std::uint32_t kOneBits = 0x3F80'0000u;
static_assert(drav_core::bit_cast<std::uint32_t>(1.0f) == kOneBits);

// Shared by functions with different expected types, since an unexpected value converts to any of
// them with the same error type.
const std::unexpected<ScenarioRefused> kRefused{ScenarioRefused{}};

// "0" or "1".
std::optional<bool> parse_flag(std::string_view text) {
    if (text == "0") return false;
    if (text == "1") return true;
    return std::nullopt;
}

// Splits at every '|' into at most `N` pieces; none when there are more.
template <std::size_t N>
std::optional<std::array<std::string_view, N>> split_exactly(std::string_view line) {
    std::array<std::string_view, N> pieces{};
    std::size_t count = 0;
    while (true) {
        const auto bar = line.find('|');
        // Tested before the store, so the array is never written past its end. With N = 3,
        // "a|b|c|d" fills three pieces and is refused on the fourth pass.
        if (count == N) return std::nullopt;
        pieces[count++] = line.substr(0, bar);
        // No bar left means this piece was the rest of the line. A trailing bar still yields one
        // more, empty piece: "a|b|" splits into three.
        if (bar == std::string_view::npos) break;
        line.remove_prefix(bar + 1);
    }
    // Too few pieces are refused as well: "a|b" stops with a count of 2 when N is 3.
    if (count != N) return std::nullopt;
    return pieces;
}

// Reads the showcase text, a time scale and a reduced flag, separated by bars. The bare text is a
// single piece and is refused.
std::expected<std::optional<FrontendScenario>, ScenarioRefused> parse_showcase(
    std::string_view line) {
    const auto pieces = split_exactly<3>(line);
    // parse gets here on a prefix match, so the first piece is compared in full to turn away
    // longer words that merely begin the same way.
    if (!pieces || (*pieces)[0] != kTitleShowcase) return kRefused;
    const auto scale = launch_text::parse_float((*pieces)[1]);
    const auto reduced = parse_flag((*pieces)[2]);
    // The finite test matters for NaN, which compares false against both bounds and would
    // otherwise pass the range check. Both 1 and 4 are allowed.
    if (!scale || !reduced || !std::isfinite(*scale) || *scale < 1.0f || *scale > 4.0f) {
        return kRefused;
    }
    // Reduced mode goes only with a scale of exactly 1. A scale of 1.5 is accepted with flag 0 and
    // refused with flag 1.
    if (*reduced && drav_core::bit_cast<std::uint32_t>(*scale) != kOneBits) return kRefused;
    return FrontendScenario::title_showcase(*scale, *reduced);
}

// Expects the archive text, subject, focus, state and a clean-capture flag. Focus and state may be
// empty pieces, which select defaults, but their bars must still be there; the flag must be 0 or
// 1.
std::expected<std::optional<FrontendScenario>, ScenarioRefused> parse_archive_subject(
    std::string_view line) {
    const auto pieces = split_exactly<5>(line);
    if (!pieces || (*pieces)[0] != kArchiveSubject) return kRefused;
    const auto clean = parse_flag((*pieces)[4]);
    if (!clean) return kRefused;
    auto resolved =
        frontend_scenario::resolve_archive((*pieces)[1], (*pieces)[2], (*pieces)[3], *clean);
    if (!resolved) return kRefused;
    return std::optional<FrontendScenario>(*resolved);
}

}  // namespace

// Copies the address into the value's own array, so the result doesn't depend on the endpoint's
// lifetime. The text must fit both the array and the 8-bit length; no terminator is added, so
// readers must go by the length.
DirectEndpoint DirectEndpoint::from(const direct_endpoint::Endpoint& endpoint) noexcept {
    DirectEndpoint answer;
    const std::string_view text = endpoint.address.as_str();
    std::memcpy(answer.address.data(), text.data(), text.size());
    answer.length = static_cast<std::uint8_t>(text.size());
    answer.port = endpoint.port;
    return answer;
}

// Gives nothing for a kind outside kPlain, so a kind that needs a payload can't be made here
// without one.
std::optional<FrontendScenario> FrontendScenario::plain(Kind kind) noexcept {
    for (const auto& entry : kPlain) {
        if (entry.kind == kind) return FrontendScenario(kind);
    }
    return std::nullopt;
}

// Any kind other than DirectConnect becomes DirectScreen, so an endpoint is never attached to an
// unrelated kind.
FrontendScenario FrontendScenario::direct(Kind kind,
                                          const direct_endpoint::Endpoint& endpoint) noexcept {
    FrontendScenario answer(kind == Kind::DirectConnect ? Kind::DirectConnect : Kind::DirectScreen);
    answer.endpoint_ = DirectEndpoint::from(endpoint);
    return answer;
}

// The view's subject pointer is kept as it is, not owned. It must be non-null and outlive the
// scenario, because eq reads the subject's id through it.
FrontendScenario FrontendScenario::archive(const SystemsArchiveViewPayload& view) noexcept {
    FrontendScenario answer(Kind::SystemsArchiveView);
    answer.archive_ = view;
    return answer;
}

FrontendScenario FrontendScenario::title_showcase(float time_scale, bool reduced) noexcept {
    FrontendScenario answer(Kind::TitleCinematicShowcase);
    answer.showcase_ = {time_scale, reduced};
    return answer;
}

FrontendScenario FrontendScenario::settings(SettingsPage page) noexcept {
    FrontendScenario answer(Kind::SettingsScreen);
    answer.page_ = page;
    return answer;
}

// Carries the Audio page yet stays a kind of its own, so it never equals
// settings(SettingsPage::Audio): eq compares kinds first.
FrontendScenario FrontendScenario::settings_audio_live() noexcept {
    FrontendScenario answer(Kind::SettingsAudioLive);
    answer.page_ = SettingsPage::Audio;
    return answer;
}

FrontendScenario FrontendScenario::local_gameplay(std::optional<LocalGameplayView> view) noexcept {
    FrontendScenario answer(Kind::LocalGameplay);
    answer.view_ = view;
    return answer;
}

FrontendScenario FrontendScenario::wall_impact(WallImpactCase which) noexcept {
    FrontendScenario answer(Kind::WallImpact);
    answer.wall_case_ = which;
    return answer;
}

// Names the kind, and for settings, gameplay and wall impacts the variant too. Endpoints, archive
// choices and the showcase's scale and flag are left out, so two unequal scenarios can share one
// text.
std::string_view FrontendScenario::wire_value() const noexcept {
    switch (kind_) {
        case Kind::DirectScreen:
            return kDirectScreen;
        case Kind::DirectConnect:
            return kDirectConnect;
        case Kind::SystemsArchiveView:
            return kArchiveWire;
        case Kind::TitleCinematicShowcase:
            return kTitleShowcase;
        case Kind::SettingsScreen:
            return kSettingsTexts[static_cast<std::size_t>(page_)];
        case Kind::SettingsAudioLive:
            return kSettingsAudioLive;
        case Kind::LocalGameplay:
            return view_ ? kGameplayTexts[static_cast<std::size_t>(*view_)] : kLocalGameplayAbsent;
        case Kind::WallImpact:
            return kWallImpactTexts[static_cast<std::size_t>(wall_case_)];
        default:
            break;
    }
    // Kinds without a case above are looked up in the plain table; one found in neither place
    // gives an empty text.
    for (const auto& entry : kPlain) {
        if (entry.kind == kind_) return entry.text;
    }
    return {};
}

// Compares the kind and then just the payload that kind uses, so values left in the other fields
// can't make equal scenarios differ.
bool FrontendScenario::eq(const FrontendScenario& a, const FrontendScenario& b) noexcept {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Kind::DirectScreen:
        case Kind::DirectConnect:
            return a.endpoint_.address_text() == b.endpoint_.address_text() &&
                   a.endpoint_.port == b.endpoint_.port;
        case Kind::SystemsArchiveView:
            // Subjects are matched by id rather than by pointer; focus and state are matched by
            // their resolved indices.
            return a.archive_.clean_capture == b.archive_.clean_capture &&
                   a.archive_.subject->id == b.archive_.subject->id &&
                   a.archive_.focus_index == b.archive_.focus_index &&
                   a.archive_.state_index == b.archive_.state_index;
        case Kind::TitleCinematicShowcase:
            // Comparing bits makes equality exact and keeps a value equal to itself even if its
            // scale were NaN.
            return drav_core::bit_cast<std::uint32_t>(a.showcase_.time_scale) ==
                       drav_core::bit_cast<std::uint32_t>(b.showcase_.time_scale) &&
                   a.showcase_.reduced == b.showcase_.reduced;
        case Kind::SettingsScreen:
        case Kind::SettingsAudioLive:
            return a.page_ == b.page_;
        case Kind::LocalGameplay:
            return a.view_ == b.view_;
        case Kind::WallImpact:
            return a.wall_case_ == b.wall_case_;
        default:
            return true;
    }
}

namespace frontend_scenario {

// Resolves names to indices in a fixed order: subject, state, then focus, because the default
// focus depends on the state chosen. An unknown name is refused; an empty state means index 0.
std::expected<FrontendScenario, ScenarioRefused> resolve_archive(std::string_view subject_id,
                                                                 std::string_view focus,
                                                                 std::string_view state,
                                                                 bool clean_capture) {
    const auto* subject = frontend::archive::find_subject(subject_id);
    if (subject == nullptr) return kRefused;
    std::size_t state_index = 0;
    std::size_t focus_index = 0;
    if (!state.empty()) {
        bool found = false;
        for (std::size_t i = 0; i < subject->states.size(); ++i) {
            if (subject->states[i].name == state) {
                state_index = i;
                found = true;
                break;
            }
        }
        if (!found) return kRefused;
    }
    // A subject without states skips this, as index 0 would then be out of range. A default focus
    // the subject doesn't have falls back to 0 instead of refusing.
    if (!subject->states.empty()) {
        const auto& selected = subject->states[state_index];
        if (!selected.default_focus.empty()) {
            focus_index =
                frontend::archive::focus_index(*subject, selected.default_focus).value_or(0);
        }
    }
    // An explicit focus overrides the state's default. The preset
    // systems-archive-deployment-open-v1 first selects state "hatch-open" with its default focus,
    // then sets the focus to "hatch".
    if (!focus.empty()) {
        const auto named = frontend::archive::focus_index(*subject, focus);
        if (!named) return kRefused;
        focus_index = *named;
    }
    return FrontendScenario::archive({subject, focus_index, state_index, clean_capture});
}

// Has three results: a scenario, an empty optional when both texts are empty, meaning none was
// asked for, and a refusal. Callers must tell the last two apart.
std::expected<std::optional<FrontendScenario>, ScenarioRefused> parse(
    std::string_view line, std::string_view endpoint_text) {
    if (line.empty()) {
        if (!endpoint_text.empty()) return kRefused;
        return std::optional<FrontendScenario>{};
    }
    // These two lines are the only ones that take an endpoint, and they require a valid one. The
    // check after this block refuses an endpoint given with any other line.
    if (line == kDirectScreen || line == kDirectConnect) {
        const auto endpoint = direct_endpoint::validate(endpoint_text);
        if (!endpoint) return kRefused;
        return FrontendScenario::direct(
            line == kDirectConnect ? Kind::DirectConnect : Kind::DirectScreen, *endpoint);
    }
    if (!endpoint_text.empty()) return kRefused;
    for (const auto& entry : kPlain) {
        if (entry.text == line) return FrontendScenario::plain(entry.kind);
    }
    for (std::size_t i = 0; i < std::size(kSettingsTexts); ++i) {
        if (kSettingsTexts[i] == line) {
            return FrontendScenario::settings(static_cast<SettingsPage>(i));
        }
    }
    if (line == kGraphicsAlias) return FrontendScenario::settings(SettingsPage::Graphics);
    if (line == kSettingsAudioLive) return FrontendScenario::settings_audio_live();
    for (std::size_t i = 0; i < std::size(kGameplayTexts); ++i) {
        if (kGameplayTexts[i] == line) {
            return FrontendScenario::local_gameplay(static_cast<LocalGameplayView>(i));
        }
    }
    for (std::size_t i = 0; i < std::size(kWallImpactTexts); ++i) {
        if (kWallImpactTexts[i] == line) {
            return FrontendScenario::wall_impact(static_cast<WallImpactCase>(i));
        }
    }
    // Presets never ask for a clean capture; that takes the bar-separated subject form.
    for (const auto& preset : kArchivePresets) {
        if (preset.line != line) continue;
        auto resolved = resolve_archive(preset.subject, preset.focus, preset.state, false);
        if (!resolved) return kRefused;
        return std::optional<FrontendScenario>(*resolved);
    }
    // Prefix tests come after the exact matches, since these lines carry fields behind their first
    // word. Each parser then checks that word in full.
    if (line.starts_with(kTitleShowcase)) return parse_showcase(line);
    if (line.starts_with(kArchiveSubject)) return parse_archive_subject(line);
    return kRefused;
}

}  // namespace frontend_scenario
}  // namespace drav_game_product
