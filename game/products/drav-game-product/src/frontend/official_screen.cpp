// The official-play screen: options, activation, the view model, the retained document's
// description and synchronisation, its input events, the front end's intake of the lobby
// snapshot, the recovery surface and the code fields' clipboard handling.

#include "drav_core/utf8.h"
#include "drav_core/utf8_case.h"
#include "drav_game_product/community/documents.h"
#include "drav_game_product/community/lobby.h"
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_game_product/frontend/official_document.h"
#include "drav_host_api/product_host.h"
#include "drav_ui/host_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_game_product::frontend {
namespace {

using drav_ui::UiBuildError;
using drav_ui::UiKey;
using drav_ui::UiModifier;
using drav_ui::UiNodeKind;
using drav_ui::UiNodeProps;
using drav_ui::UiTextEditAction;
using Scope = drav_ui::UiScope<OfficialMessage>;
using Result = Scope::Result;

namespace official_palette {
constexpr std::uint32_t kAccent = 0x49E7C0FF;
constexpr std::uint32_t kText = 0xEBF6FAFF;
constexpr std::uint32_t kMuted = 0x97B0BCFF;
constexpr std::uint32_t kLine = 0x4F6C81FF;
constexpr std::uint32_t kPanel = 0x0E151EBE;
constexpr std::uint32_t kField = 0x19232FCC;
constexpr std::uint32_t kInk = 0x031412FF;
constexpr std::uint32_t kWarning = 0xFFBE4CFF;
constexpr std::uint32_t kDanger = 0xFF5B6CFF;
}  // namespace official_palette

constexpr std::string_view kNotACode =
    "That isn't an 8-character code. Copy only the code, then try again.";
constexpr std::string_view kClipboardUnreadable =
    "Clipboard unavailable. Click the field and type the code instead.";

drav_ui::UiTextStyle style(std::string_view family, float size, float line_height,
                           std::uint32_t color = 0xFFFFFFFFu) {
    drav_ui::UiTextStyle s;
    s.family = drav_ui::make_shared_text(family);
    s.size = size;
    s.line_height = line_height;
    s.weight = 400;
    s.letter_spacing = 0.0f;
    s.color = color;
    return s;
}
drav_ui::UiTextStyle caption(std::uint32_t color) {
    return style("ui", 12, 16, color);
}
drav_ui::UiTextStyle label(std::uint32_t color) {
    return style("ui", 14, 18, color);
}
drav_ui::UiTextStyle body(std::uint32_t color) {
    return style("ui", 16, 22, color);
}
drav_ui::UiTextStyle section(std::uint32_t color) {
    return style("ui-display", 21, 26, color);
}
drav_ui::UiTextStyle heading(std::uint32_t color) {
    return style("ui-display", 30, 36, color);
}

std::unexpected<UiBuildError> modifier_error(const drav_ui::UiModifierError& e) {
    return std::unexpected(UiBuildError::from(e));
}

bool code_character(char c) {
    return community::is_short_code_character(c);
}

std::string_view edit_name(UiTextEditAction action) {
    switch (action) {
        case UiTextEditAction::Copy:
            return "Copy";
        case UiTextEditAction::Cut:
            return "Cut";
        case UiTextEditAction::Paste:
            return "Paste";
        default:
            return "Edit";
    }
}

bool joining(const GameFrontend& f) {
    return f.official_connection || !f.official_message.empty();
}

std::string server_detail(const CommunityServerSummary& s) {
    return fmt::format("{} \u00b7 {} / {} players \u00b7 {} spaces", s.region, s.human_players,
                       s.maximum_players, s.available_slots);
}

}  // namespace

// ---- Names.

std::string_view option_name(OfficialOption option) noexcept {
    switch (option) {
        case OfficialOption::LinkDevice:
            return "LinkDevice";
        case OfficialOption::RefreshServers:
            return "RefreshServers";
        case OfficialOption::QuickPlay:
            return "QuickPlay";
        case OfficialOption::CreateParty:
            return "CreateParty";
        case OfficialOption::JoinParty:
            return "JoinParty";
        case OfficialOption::RefreshParty:
            return "RefreshParty";
        case OfficialOption::PlaceParty:
            return "PlaceParty";
        case OfficialOption::CheckPlacement:
            return "CheckPlacement";
        case OfficialOption::JoinPlaced:
            return "JoinPlaced";
        case OfficialOption::LeaveParty:
            return "LeaveParty";
        case OfficialOption::Unlink:
            return "Unlink";
        case OfficialOption::RetryQuickPlay:
            return "RetryQuickPlay";
        case OfficialOption::ReturnToServerList:
            return "ReturnToServerList";
        case OfficialOption::CopyDiagnostics:
            return "CopyDiagnostics";
        case OfficialOption::Back:
            return "Back";
    }
    return "Unknown";
}

std::string_view option_button_label(OfficialOption option) noexcept {
    switch (option) {
        case OfficialOption::LinkDevice:
            return "Link profile";
        case OfficialOption::RefreshServers:
            return "Refresh servers";
        case OfficialOption::QuickPlay:
            return "Quick Play";
        case OfficialOption::CreateParty:
            return "Create a party";
        case OfficialOption::JoinParty:
            return "Join with party code";
        case OfficialOption::RefreshParty:
            return "Refresh party";
        case OfficialOption::PlaceParty:
            return "Find a server for this party";
        case OfficialOption::CheckPlacement:
            return "Check for our server";
        case OfficialOption::JoinPlaced:
            return "Join our server";
        case OfficialOption::LeaveParty:
            return "Leave party";
        case OfficialOption::Unlink:
            return "Unlink this device";
        case OfficialOption::RetryQuickPlay:
            return "Try again";
        case OfficialOption::ReturnToServerList:
            return "Back to official play";
        case OfficialOption::CopyDiagnostics:
            return "Copy connection details";
        case OfficialOption::Back:
            return "Back to main menu";
    }
    return {};
}

bool option_is_primary(OfficialOption option) noexcept {
    switch (option) {
        case OfficialOption::LinkDevice:
        case OfficialOption::QuickPlay:
        case OfficialOption::JoinParty:
        case OfficialOption::PlaceParty:
        case OfficialOption::JoinPlaced:
        case OfficialOption::RetryQuickPlay:
            return true;
        default:
            return false;
    }
}

std::string debug_string(const OfficialMessage& message) {
    using Kind = OfficialMessage::Kind;
    switch (message.kind) {
        case Kind::Action:
            return fmt::format("Action({})", option_name(message.option()));
        case Kind::ShowPartyCode:
            return "ShowPartyCode";
        case Kind::ClosePartyCode:
            return "ClosePartyCode";
        case Kind::PasteCode:
            return "PasteCode";
        case Kind::Clipboard:
            return fmt::format("Clipboard({})", edit_name(message.edit()));
        case Kind::CopyAccountLink:
            return "CopyAccountLink";
        case Kind::CopyPartyCode:
            return "CopyPartyCode";
    }
    return "Unknown";
}

// ---- Options and activation.

namespace interaction {
std::pair<OfficialOption, std::string> official_party_primary(bool placement_ready,
                                                              const CommunityPartySummary& party) {
    if (placement_ready) return {OfficialOption::JoinPlaced, "JOIN AS TEAM // PLACEMENT READY"};
    if (party.leader) {
        return {OfficialOption::PlaceParty,
                fmt::format("PLACE PARTY // {} OPERATOR(S)", party.member_count)};
    }
    return {OfficialOption::CheckPlacement,
            fmt::format("CHECK PLACEMENT // {} OPERATOR(S)", party.member_count)};
}
}  // namespace interaction

std::vector<std::pair<OfficialOption, std::string>> GameFrontend::official_options() const {
    using O = OfficialOption;
    std::vector<std::pair<O, std::string>> out;
    if (joining(*this)) {
        out.emplace_back(O::Back, "Cancel connection");
        return out;
    }
    if (quick_play_recovery) {
        out.emplace_back(O::RetryQuickPlay, "RETRY QUICK PLAY // FRESH SECURE JOIN");
        out.emplace_back(O::ReturnToServerList, "RETURN TO OFFICIAL SERVER LIST");
        out.emplace_back(O::CopyDiagnostics, fmt::format("COPY SAFE DIAGNOSTICS // CODE {}",
                                                         quick_play_recovery->code));
        return out;
    }
    if (!community || !community->available) {
        out.emplace_back(O::Back, "BACK TO LOCAL PLAY");
        return out;
    }
    const std::string code = code_entry.empty() ? std::string("________") : code_entry;
    const std::string refresh =
        fmt::format("REFRESH OFFICIAL SERVERS // {} COMPATIBLE", community->servers.size());
    const std::string unlink =
        fmt::format("UNLINK DEVICE // {}", community->handle.value_or(std::string()));
    if (!community->handle) {
        out.emplace_back(O::LinkDevice, fmt::format("LINK DEVICE // CODE {}", code));
        out.emplace_back(O::RefreshServers, refresh);
        out.emplace_back(O::Back, "BACK TO LOCAL PLAY");
        return out;
    }
    if (!community->party) {
        out.emplace_back(O::QuickPlay, "QUICK PLAY // SOLO PLACEMENT");
        out.emplace_back(O::CreateParty, "PLAY AS TEAM // CREATE PARTY");
        out.emplace_back(O::JoinParty, fmt::format("JOIN PARTY // CODE {}", code));
        out.emplace_back(O::RefreshServers, refresh);
        out.emplace_back(O::Unlink, unlink);
        out.emplace_back(O::Back, "BACK TO LOCAL PLAY");
        return out;
    }
    const auto& party = *community->party;
    out.push_back(interaction::official_party_primary(community->placement_ready, party));
    out.emplace_back(O::RefreshParty, fmt::format("REFRESH PARTY // CODE {} // {} OPERATOR(S)",
                                                  party.invite_code, party.member_count));
    out.emplace_back(O::RefreshServers, refresh);
    out.emplace_back(O::LeaveParty, "LEAVE PARTY");
    out.emplace_back(O::Unlink, unlink);
    out.emplace_back(O::Back, "BACK TO LOCAL PLAY");
    return out;
}

FrontendAction GameFrontend::activate_official() {
    using O = OfficialOption;
    using K = OfficialRequestKind;
    const auto options = official_options();
    if (selected_option >= options.size()) return {};
    switch (options[selected_option].first) {
        case O::LinkDevice:
            return FrontendAction::official(K::LinkDevice, false, code_entry);
        case O::RefreshServers:
            return FrontendAction::official(K::RefreshServers);
        case O::QuickPlay:
            return FrontendAction::official(K::QuickPlay);
        case O::CreateParty:
            return FrontendAction::official(K::CreateParty);
        case O::JoinParty:
            return FrontendAction::official(K::JoinParty, false, code_entry);
        case O::RefreshParty:
            return FrontendAction::official(K::RefreshParty);
        case O::PlaceParty:
            return FrontendAction::official(K::PlaceParty);
        case O::CheckPlacement:
            return FrontendAction::official(K::CheckPlacement);
        case O::JoinPlaced:
            return FrontendAction::official(K::JoinPlaced);
        case O::LeaveParty:
            return FrontendAction::official(K::LeaveParty);
        case O::Unlink:
            return FrontendAction::official(K::Unlink);
        case O::RetryQuickPlay: {
            const bool quick = !quick_play_recovery || quick_play_recovery->quick_play_attempt;
            quick_play_recovery.reset();
            return FrontendAction::official(quick ? K::QuickPlay : K::RetryPlacement);
        }
        case O::ReturnToServerList:
            quick_play_recovery.reset();
            status_line = "REFRESHING OFFICIAL SERVER AVAILABILITY";
            return FrontendAction::official(K::RefreshServers);
        case O::CopyDiagnostics:
            if (!quick_play_recovery) return {};
            return FrontendAction::log_diagnostics(quick_play_recovery->diagnostics);
        case O::Back: {
            const bool flag = !joining(*this);
            set_screen(FrontendScreen::Title);
            selected_option = 4;
            status_line = kSelectMode;
            return FrontendAction::official(K::Cancel, flag);
        }
    }
    return {};
}

// ---- View.

namespace {

enum class OfficialMode { Joining, Recovery, Unavailable, Party, Link, PartyCodeEntry, PlayOnline };

using Snapshot = std::optional<CommunitySnapshot>;

OfficialMode official_mode(const GameFrontend& f, bool party_code_entry_open) {
    const auto& snapshot = f.community;
    if (joining(f)) return OfficialMode::Joining;
    if (f.quick_play_recovery) return OfficialMode::Recovery;
    if (!snapshot || !snapshot->available) return OfficialMode::Unavailable;
    if (snapshot->party) return OfficialMode::Party;
    if (!snapshot->handle) return OfficialMode::Link;
    if (party_code_entry_open) return OfficialMode::PartyCodeEntry;
    return OfficialMode::PlayOnline;
}

std::string party_guidance(const CommunityPartySummary& party) {
    return fmt::format("Party code: {}\n{}", party.invite_code,
                       party.leader
                           ? "Share this code with friends. When everyone has joined, find a "
                             "server together."
                           : "Your leader chooses when to find a server. Check the party to see "
                             "their placement.");
}

void write_heading(OfficialView& v, OfficialMode mode, const Snapshot& snapshot) {
    switch (mode) {
        case OfficialMode::Joining:
            v.title = "Joining your official server";
            v.guidance =
                "Keep this screen open while we establish your connection. You can cancel at any "
                "time.";
            break;
        case OfficialMode::Recovery:
            v.title = "Couldn't join the server";
            v.guidance = "Try again to request a fresh connection, or return to official play.";
            break;
        case OfficialMode::Unavailable:
            v.title = "Official play is unavailable";
            v.guidance =
                "Local play is still available. Check the Community configuration for this build.";
            break;
        case OfficialMode::Party:
            v.title = fmt::format("Your party \u00b7 {} player(s)", snapshot->party->member_count);
            v.guidance = party_guidance(*snapshot->party);
            break;
        case OfficialMode::Link:
            v.title = "Link your player profile";
            v.guidance =
                "1. Sign in on the Community website and open Account.\n2. Choose Create link "
                "code, "
                "then type or paste that code below.";
            break;
        case OfficialMode::PartyCodeEntry:
            v.title = "Join a friend's party";
            v.guidance =
                "Ask the party leader for their eight-character party code. Your profile is "
                "already linked; a device link code won't work here.";
            break;
        case OfficialMode::PlayOnline:
            v.title = "Play online";
            v.guidance = fmt::format(
                "Linked as {}. Quick Play finds a compatible server for you.\nTo play with "
                "friends, create a party or enter their party code.",
                snapshot->handle.value_or(std::string("player")));
            break;
    }
}

// The menu's options as buttons; the party code entry keeps only joining the party.
void add_option_buttons(OfficialView& v, const GameFrontend& f, OfficialMode mode,
                        bool party_code_entry_open) {
    const bool entry = mode == OfficialMode::PartyCodeEntry;
    for (const auto& [option, menu_label] : f.official_options()) {
        if (entry && option != OfficialOption::JoinParty && option != OfficialOption::Back)
            continue;
        if (entry && option == OfficialOption::Back) continue;
        OfficialButton button;
        button.label = mode == OfficialMode::Joining ? std::string("Cancel connection")
                                                     : std::string(option_button_label(option));
        button.message = option == OfficialOption::JoinParty && !party_code_entry_open
                             ? OfficialMessage::of(OfficialMessage::Kind::ShowPartyCode)
                             : OfficialMessage::action(option);
        button.enabled = option == OfficialOption::Back || !v.busy;
        v.actions.push_back(std::move(button));
    }
}

void add_actions(OfficialView& v, const GameFrontend& f, OfficialMode mode,
                 bool party_code_entry_open, bool has_base_address) {
    const bool entry = mode == OfficialMode::PartyCodeEntry;
    if (mode == OfficialMode::Link || entry) {
        v.actions.push_back(
            {OfficialMessage::of(OfficialMessage::Kind::PasteCode), "Paste code", !v.busy});
    }
    add_option_buttons(v, f, mode, party_code_entry_open);
    if (mode == OfficialMode::Link) {
        v.actions.push_back({OfficialMessage::of(OfficialMessage::Kind::CopyAccountLink),
                             "Copy account link", has_base_address});
    }
    if (entry) {
        v.actions.push_back({OfficialMessage::of(OfficialMessage::Kind::ClosePartyCode),
                             "Back to official play", !v.busy});
    }
    if (!f.quick_play_recovery && f.community && f.community->party) {
        v.actions.push_back(
            {OfficialMessage::of(OfficialMessage::Kind::CopyPartyCode), "Copy party code", true});
    }
}

std::string recovery_status(std::string_view code) {
    if (code == "BUILD_MISMATCH" || code == "PROTOCOL_MISMATCH") {
        return "Your game version doesn't match this server. Install the current download before "
               "retrying.";
    }
    if (code == "secure-bootstrap-timeout") {
        return "The Community service responded, but the game server did not. Check your "
               "connection, then try again.";
    }
    if (code == "official-admission-timeout") {
        return "The connection took too long to prepare your arena and player slot. Try again to "
               "request a fresh reservation.";
    }
    if (code == "post-bootstrap-traffic-loss") {
        return "The connection to the game server was lost. Try again to reconnect.";
    }
    return "The server could not complete this connection. Try again, or copy the connection "
           "details for support.";
}

void write_status(OfficialView& v, const GameFrontend& f, OfficialMode mode) {
    const auto& snapshot = f.community;
    if (mode == OfficialMode::Joining) {
        v.status = f.official_message;
        v.progress = f.official_progress;
        v.alert = snapshot && snapshot->status.error;
    } else if (mode == OfficialMode::Recovery) {
        v.status = recovery_status(f.quick_play_recovery->code);
        v.alert = true;
    } else if (!snapshot) {
        v.status = "Opening Community\u2026";
        v.alert = false;
    } else {
        if (snapshot->busy) {
            v.status = fmt::format("Please wait\u2026 {}", snapshot->status.detail);
        } else if (snapshot->status.error || snapshot->handle) {
            v.status = snapshot->status.detail;
        } else {
            v.status = fmt::format("{} compatible server(s) available. Link your profile to join.",
                                   snapshot->servers.size());
        }
        v.alert = snapshot->status.error;
    }
}

std::string account_page_link(std::optional<std::string_view> base_address) {
    if (!base_address) return "Community website \u2192 Account";
    std::string_view base = *base_address;
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return fmt::format("{}/account", base);
}

void list_servers(OfficialView& v, const Snapshot& snapshot) {
    if (!snapshot) return;
    for (std::size_t i = 0; i < snapshot->servers.size() && i < 3; ++i) {
        const auto& s = snapshot->servers[i];
        v.servers.push_back({s.display_name, server_detail(s)});
    }
}

}  // namespace

OfficialView OfficialView::from_frontend(const GameFrontend& f, bool party_code_entry_open,
                                         std::optional<std::string_view> base_address) {
    const auto& snapshot = f.community;
    const OfficialMode mode = official_mode(f, party_code_entry_open);
    OfficialView v;
    write_heading(v, mode, snapshot);
    v.busy = mode == OfficialMode::Joining || (snapshot && snapshot->busy);
    add_actions(v, f, mode, party_code_entry_open, base_address.has_value());
    v.code_field = mode == OfficialMode::Link             ? OfficialCodeField::DeviceLink
                   : mode == OfficialMode::PartyCodeEntry ? OfficialCodeField::PartyInvite
                                                          : OfficialCodeField::None;
    write_status(v, f, mode);
    v.account_link = account_page_link(base_address);
    list_servers(v, snapshot);
    return v;
}

// ---- Description.

namespace view {

Result text(Scope& scope, std::string_view key, std::string_view content,
            const drav_ui::UiTextStyle& text_style) {
    auto k = UiKey::try_new(key);
    if (!k) return std::unexpected(k.error());
    auto m = UiModifier{}.fill_width(1.0f);
    if (!m) return modifier_error(m.error());
    drav_ui::UiTextOptions options;
    options.style = text_style;
    options.max_lines = drav_ui::kI32Max;
    options.overflow = 0;
    return scope.text(UiNodeProps<OfficialMessage>::keyed(std::move(*k), std::move(*m)), content,
                      std::move(options));
}

namespace {

Result button(Scope& row, const OfficialButton& b) {
    const bool primary =
        b.message.kind == OfficialMessage::Kind::Action && option_is_primary(b.message.option());
    const std::string key = fmt::format("official.action.{}", debug_string(b.message));
    auto k = UiKey::try_new(key);
    if (!k) return std::unexpected(k.error());
    auto label_key = UiKey::child(*k, "label");
    if (!label_key) return std::unexpected(label_key.error());
    const drav_ui::UiInteractionVisuals visuals{0xFFFFFF12u, 0xFFFFFF26u, official_palette::kAccent,
                                                2.0f};
    auto m = UiModifier{}.min_height(44);
    if (m) m = std::move(*m).background(primary ? official_palette::kAccent : 0x00000000u);
    if (m)
        m = std::move(*m).border(1, primary ? official_palette::kAccent : official_palette::kLine,
                                 6);
    if (m) m = std::move(*m).clip(6);
    if (m) m = std::move(*m).padding(16, 8, 16, 8);
    if (m) m = std::move(*m).clickable(b.enabled, visuals);
    if (m) m = std::move(*m).focusable(b.enabled, std::string_view(key));
    if (m) m = std::move(*m).semantics("button", b.label);
    if (m && !b.enabled) m = std::move(*m).durov(0.45f);
    if (!m) return modifier_error(m.error());
    UiNodeProps<OfficialMessage> props{std::move(*k), std::move(*m), b.message, std::nullopt};
    return row.container(
        std::move(props), UiNodeKind::Box, drav_ui::content::None{}, [&](Scope& inner) -> Result {
            drav_ui::UiTextOptions options;
            options.style = label(primary ? official_palette::kInk : official_palette::kText);
            options.max_lines = 1;
            options.overflow = 1;
            return inner.text(UiNodeProps<OfficialMessage>::keyed(std::move(*label_key)), b.label,
                              std::move(options));
        });
}

}  // namespace

// The whole document of a view. `field` is the shown code field's state (none without one).
Result describe(Scope& s, const OfficialView& v, const drav_ui::UiTextEditState* field,
                const std::optional<std::string>& validation) {
    const std::int32_t canvas = static_cast<std::int32_t>(OfficialUi::kCanvasWidth);
    const float width = static_cast<float>(std::min(std::max(canvas - 64, 256), 1040));
    const float x = static_cast<float>(static_cast<std::int32_t>((canvas - width) / 2));
    auto m = UiModifier{}.width(width);
    if (m) m = std::move(*m).offset(x, 116);
    if (m) m = std::move(*m).background(official_palette::kPanel);
    if (m) m = std::move(*m).border(1, official_palette::kLine, 6);
    if (m) m = std::move(*m).clip(6);
    if (m) m = std::move(*m).padding_all(16);
    if (!m) return modifier_error(m.error());
    return s.container(
        UiNodeProps<OfficialMessage>::keyed(*UiKey::try_new("official.panel"), std::move(*m)),
        UiNodeKind::Box, drav_ui::content::None{}, [&](Scope& panel) -> Result {
            auto cm = UiModifier{}.fill_width(1.0f);
            if (!cm) return modifier_error(cm.error());
            return panel.container(
                UiNodeProps<OfficialMessage>::keyed(*UiKey::try_new("official.content"),
                                                    std::move(*cm)),
                UiNodeKind::Column, drav_ui::UiLinearLayout{16.0f, 0, 0}, [&](Scope& c) -> Result {
                    if (auto r = text(c, "official.eyebrow", "DRAVMARK / OFFICIAL PLAY",
                                      caption(official_palette::kAccent));
                        !r)
                        return r;
                    if (auto r = text(c, "official.title", v.title, heading(0xFFFFFFFFu)); !r)
                        return r;
                    if (auto r = text(c, "official.guidance", v.guidance, body(0xFFFFFFFFu)); !r)
                        return r;
                    if (v.code_field == OfficialCodeField::DeviceLink) {
                        if (auto r = text(c, "official.account", v.account_link,
                                          body(official_palette::kAccent));
                            !r)
                            return r;
                    }
                    if (v.code_field != OfficialCodeField::None && field != nullptr) {
                        auto spec = drav_ui::UiTextFieldSpec::make(
                            *UiKey::try_new("official.code"),
                            v.code_field == OfficialCodeField::DeviceLink ? "Device link code"
                                                                          : "Party invite code",
                            field->text(), {field->start(), field->end(), field->caret()});
                        auto fm = UiModifier{}.fill_width(1.0f);
                        if (!fm) return modifier_error(fm.error());
                        spec.modifier = std::move(*fm);
                        spec.placeholder = "Click here to type your 8-character code";
                        spec.helper = "Type or paste 8 letters/numbers. Press Enter to continue.";
                        if (validation) spec.error = std::string_view(*validation);
                        spec.enabled = !v.busy;
                        if (auto r = c.text_field(spec); !r) return r;
                    }
                    const std::uint32_t status_color = v.alert  ? official_palette::kDanger
                                                       : v.busy ? official_palette::kWarning
                                                                : official_palette::kMuted;
                    if (auto r = text(c, "official.status", v.status, body(status_color)); !r)
                        return r;
                    if (!v.progress.empty()) {
                        if (auto r = text(c, "official.progress", v.progress,
                                          caption(official_palette::kMuted));
                            !r)
                            return r;
                    }
                    auto am = UiModifier{}.fill_width(1.0f);
                    if (!am) return modifier_error(am.error());
                    if (auto r =
                            c.container(UiNodeProps<OfficialMessage>::keyed(
                                            *UiKey::try_new("official.actions"), std::move(*am)),
                                        UiNodeKind::FlowRow, drav_ui::UiLinearLayout{12.0f, 0, 0},
                                        [&](Scope& row) -> Result {
                                            for (const auto& b : v.actions) {
                                                if (auto r = button(row, b); !r) return r;
                                            }
                                            return {};
                                        });
                        !r)
                        return r;
                    if (v.notice) {
                        if (auto r = text(c, "official.notice", *v.notice,
                                          caption(official_palette::kAccent));
                            !r)
                            return r;
                    }
                    if (!v.servers.empty() && !v.alert && !v.busy) {
                        if (auto r = text(c, "official.servers.title", "Available official servers",
                                          section(0xFFFFFFFFu));
                            !r)
                            return r;
                        for (std::size_t i = 0; i < v.servers.size(); ++i) {
                            auto sm = UiModifier{}.fill_width(1.0f);
                            if (sm) sm = std::move(*sm).background(official_palette::kField);
                            if (sm) sm = std::move(*sm).padding_all(12);
                            if (!sm) return modifier_error(sm.error());
                            auto key = UiKey::try_new(fmt::format("official.server.{}", i));
                            if (!key) return std::unexpected(key.error());
                            if (auto r = c.container(
                                    UiNodeProps<OfficialMessage>::keyed(std::move(*key),
                                                                        std::move(*sm)),
                                    UiNodeKind::Column, drav_ui::UiLinearLayout{4.0f, 0, 0},
                                    [&](Scope& rowc) -> Result {
                                        if (auto r = text(rowc,
                                                          fmt::format("official.server.{}.name", i),
                                                          v.servers[i].name, label(0xFFFFFFFFu));
                                            !r)
                                            return r;
                                        return text(
                                            rowc, fmt::format("official.server.{}.detail", i),
                                            v.servers[i].detail, caption(official_palette::kMuted));
                                    });
                                !r)
                                return r;
                        }
                    }
                    return text(c, "official.help",
                                "Click a control \u00b7 Tab / arrows to move \u00b7 Enter to "
                                "confirm \u00b7 Esc to go back",
                                caption(official_palette::kMuted));
                });
        });
}

}  // namespace view

// ---- The retained screen.

namespace {

const drav_ui::UiRetainedNode* find_in(const drav_ui::UiNodeArena<OfficialMessage>& arena,
                                       drav_ui::UiNodeHandle handle, std::string_view key,
                                       drav_ui::UiNodeHandle* found) {
    const auto* node = arena.get(handle);
    if (node == nullptr) return nullptr;
    if (node->key.as_str() == key) {
        if (found) *found = handle;
        return node;
    }
    for (const auto child : node->children) {
        if (const auto* hit = find_in(arena, child, key, found)) return hit;
    }
    return nullptr;
}

}  // namespace

const drav_ui::UiRetainedNode* OfficialDocument::find(std::string_view key) const {
    return find_in(ui->arena(), ui->root(), key, nullptr);
}

std::optional<drav_ui::UiNodeHandle> OfficialDocument::find_handle(std::string_view key) const {
    drav_ui::UiNodeHandle handle{};
    if (find_in(ui->arena(), ui->root(), key, &handle) == nullptr) return std::nullopt;
    return handle;
}

OfficialUi::OfficialUi() : document_(std::make_unique<OfficialDocument>()) {
    auto created =
        drav_ui::UiDocument<OfficialMessage>::create(kNodeLimit, kDepthLimit, kPaintCapacity);
    drav_ui::check_invariant(created.has_value(), "the official document's limits are valid");
    document_->ui = std::move(*created);
}

OfficialUi::~OfficialUi() = default;
OfficialUi::OfficialUi(OfficialUi&&) noexcept = default;
OfficialUi& OfficialUi::operator=(OfficialUi&&) noexcept = default;

float OfficialUi::effective_scale(float ui_scale) noexcept {
    return ui_scale > 0.0f && ui_scale <= 16.0f ? ui_scale : 1.0f;
}

bool OfficialUi::has_paint() const noexcept {
    return document_->paint != nullptr;
}

void OfficialUi::mark_rebuild() noexcept {
    document_->ui->rebuild_requested = true;
}

drav_ui::UiTextEditState* OfficialUi::shown_field() noexcept {
    if (!view) return nullptr;
    switch (view->code_field) {
        case OfficialCodeField::DeviceLink:
            return &link_code;
        case OfficialCodeField::PartyInvite:
            return &party_code;
        case OfficialCodeField::None:
            break;
    }
    return nullptr;
}

bool OfficialUi::focus_code_field() {
    auto& doc = *document_->ui;
    const auto handle = document_->find_handle("official.code");
    if (!handle) return false;
    const auto [changed, editable] = doc.router.update_focus(doc.arena(), *handle);
    if (changed || editable) doc.repaint_requested = true;
    return true;
}

bool OfficialUi::synchronize(OfficialView next, drav_host_api::ProductHost* host) {
    if (clipboard_feedback) next.notice = *clipboard_feedback;
    auto& doc = *document_->ui;
    if (!view || *view != next) doc.rebuild_requested = true;
    const drav_ui::UiTextEditState* field = nullptr;
    if (next.code_field == OfficialCodeField::DeviceLink) field = &link_code;
    if (next.code_field == OfficialCodeField::PartyInvite) field = &party_code;
    const float scale = effective_scale(ui_scale);
    if (document_->last_scale != scale) doc.rebuild_requested = true;
    std::optional<drav_ui::HostUiTextMeasurer> measurer;
    if (host != nullptr) {
        measurer.emplace(*host);
        measurer->pixel_ratio = scale;
    }
    const auto describe = [&](Scope& scope) {
        return view::describe(scope, next, field, validation);
    };
    auto updated =
        doc.update_impl(kCanvasWidth, kCanvasHeight, measurer ? &*measurer : nullptr, describe);
    if (!updated) return false;
    document_->paint = (*updated)->commands;
    document_->last_scale = scale;
    applied_scale = scale;
    view = std::move(next);
    if (!doc.router.focused) (void)doc.dispatch_navigation(drav_ui::UiNavigationKey::Next);
    return true;
}

std::optional<OfficialMessage> OfficialUi::apply_events(
    const drav_ui::UiInputEvents<OfficialMessage>& events) {
    std::optional<OfficialMessage> result;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& event = events[i];
        if (const auto* message =
                std::get_if<drav_ui::input_event::Message<OfficialMessage>>(&event)) {
            result = message->message;
        } else if (const auto* typed = std::get_if<drav_ui::input_event::TextInput>(&event)) {
            auto* field = shown_field();
            if (field == nullptr) continue;
            const std::string text = drav_core::utf8::to_upper_ascii(drav_ui::text_of(typed->text));
            if (text.empty() || !std::all_of(text.begin(), text.end(), code_character)) continue;
            field->input(text);
            validation.reset();
            mark_rebuild();
        } else if (const auto* edit = std::get_if<drav_ui::input_event::Edit>(&event)) {
            auto* field = shown_field();
            if (field == nullptr) continue;
            if (edit->action == UiTextEditAction::Copy || edit->action == UiTextEditAction::Cut ||
                edit->action == UiTextEditAction::Paste) {
                result = OfficialMessage::clipboard(edit->action);
                continue;
            }
            field->edit(edit->extend, edit->action);
            validation.reset();
            mark_rebuild();
        }
    }
    return result;
}

bool OfficialUi::publish(drav_presentation::UiPaintList& list) {
    if (!document_->paint) return true;
    return document_->publisher
        .publish_paints(*document_->paint, static_cast<std::int32_t>(kCanvasWidth),
                        static_cast<std::int32_t>(kCanvasHeight), 1.0f, 1.0f, list)
        .has_value();
}

// ---- The front end's side.

void GameFrontend::clipboard_feedback(bool copied) {
    official.clipboard_feedback =
        copied ? "Copied to clipboard."
               : "Clipboard unavailable. Please copy the displayed text manually.";
    official.mark_rebuild();
}

void GameFrontend::enter_quick_play_recovery(std::string_view code, std::string_view diagnostics) {
    official_connection = false;
    official_message.clear();
    official_progress.clear();
    quick_play_recovery =
        QuickPlayRecoverySurface{std::string(code), std::string(diagnostics), true};
    set_screen(FrontendScreen::Official);
    selected_option = 0;
    if (code == "BUILD_MISMATCH" || code == "PROTOCOL_MISMATCH") {
        status_line = "GAME VERSION MISMATCH // INSTALL THE SAME GAME BUILD AS THE SERVER";
    } else if (code == "secure-bootstrap-timeout") {
        status_line =
            "QUICK PLAY STOPPED // SECURE SESSION COULD NOT BE ESTABLISHED AFTER BOUNDED RETRIES";
    } else if (code == "post-bootstrap-traffic-loss") {
        status_line = "QUICK PLAY STOPPED // SECURE SETUP SUCCEEDED BUT GAMEPLAY TRAFFIC STOPPED";
    } else {
        status_line = "QUICK PLAY STOPPED // START A FRESH ATTEMPT OR COPY SAFE DIAGNOSTICS";
    }
}

void GameFrontend::synchronize_community(CommunitySnapshot snapshot) {
    const bool was_linked = community && community->handle;
    const bool had_party = community && community->party;
    if ((snapshot.handle && !was_linked) || (!had_party && snapshot.party)) code_entry.clear();
    const bool on_official = current_screen() == FrontendScreen::Official;
    if (on_official && !quick_play_recovery) {
        status_line = fmt::format("{} // {}", snapshot.status.title, snapshot.status.detail);
    }
    community = std::move(snapshot);
    if (on_official) {
        const std::size_t count = official_options().size();
        selected_option = std::min(selected_option, count == 0 ? 0 : count - 1);
    }
}

void GameFrontend::configure_code_entry_fixture(bool party_code) {
    CommunitySnapshot snapshot = CommunityLobby::visual_snapshot(0);
    snapshot.status.detail = "Choose Quick Play or play with friends.";
    snapshot.busy = false;
    snapshot.status.error = false;
    if (!party_code) snapshot.handle.reset();
    synchronize_community(std::move(snapshot));
    official.party_code_entry_open = party_code;
}

void GameFrontend::refresh_official(drav_host_api::ProductHost& host,
                                    std::optional<std::string_view> base_address) {
    if (current_screen() != FrontendScreen::Official) return;
    const auto metrics = host.read_display_metrics();
    official.ui_scale = metrics && metrics->window_width != 0 && metrics->window_height != 0
                            ? std::min(static_cast<float>(metrics->window_width) / 2048.0f,
                                       static_cast<float>(metrics->window_height) / 1152.0f)
                            : 1.0f;
    const auto empty = [&](drav_ui::UiTextEditState& field) {
        if (field.text().empty()) return;
        field = drav_ui::UiTextEditState(8);
        official.mark_rebuild();
    };
    if (community && community->handle) empty(official.link_code);
    if (community && community->party) {
        official.party_code_entry_open = false;
        empty(official.party_code);
    }
    (void)official.synchronize(
        OfficialView::from_frontend(*this, official.party_code_entry_open, base_address), &host);
}

void GameFrontend::community_clipboard(drav_host_api::ProductHost& host, UiTextEditAction action) {
    auto* field = official.shown_field();
    if (field == nullptr) return;
    const std::string before = field->text();
    if (action == UiTextEditAction::Copy || action == UiTextEditAction::Cut) {
        const std::string selected(field->selected_text());
        if (!selected.empty()) {
            const bool written = host.write_clipboard(selected).has_value();
            if (written && action == UiTextEditAction::Cut) field->input("");
        }
    } else if (action == UiTextEditAction::Paste) {
        auto read = host.read_clipboard();
        if (!read || !*read) {
            official.validation = std::string(kClipboardUnreadable);
        } else {
            const auto code = community::normalize_short_code(**read);
            if (code) {
                field->edit(false, UiTextEditAction::SelectAll);
                field->input(*code);
            } else {
                official.validation = std::string(kNotACode);
            }
        }
    }
    if (field->text() != before) {
        official.validation.reset();
        official.focus_code_field();
    }
    official.mark_rebuild();
}

}  // namespace drav_game_product::frontend
