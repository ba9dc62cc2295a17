#pragma once
// The one request the front end hands back to the application each frame. The front end never
// starts a match, opens a connection, saves a file or talks to the host itself: it describes what
// the player asked for and the application carries it out in the same frame.

#include "drav_game_product/music/music_values.h"
#include "drav_game_product/player_settings.h"
#include "drav_ui/text_edit.h"

#include <cstdint>
#include <memory>
#include <string>

namespace drav_game_product::frontend {

enum class FrontendActionKind : std::uint8_t {
    LocalMatch = 0,         // players_per_team 1 to 12
    HostLan = 1,            // players_per_team 1 to 12
    MapRequest = 2,         // direction -1 previous, +1 next
    DiscoverLan = 3,        //
    ConnectDirect = 4,      // port, text = host (at most 63 bytes)
    OfficialRequest = 5,    // official_kind 0 to 13, flag (kind 11), text = code (kinds 1 and 5)
    OpenSettings = 6,       // flag = opened from a match
    SaveProfile = 7,        // settings
    Music = 8,              // music
    RecordingToggle = 9,    //
    RecordingCommand = 10,  // value = recording command 0 to 3
    GraphicsQuality = 11,   // value = graphics quality choice
    LogDiagnostics = 12,    // text = diagnostics
    CodeClipboard = 13,     // edit = copy, cut or paste
    ClipboardCopy = 14,     // text = what to copy
    ReturnToTitle = 15,     //
    Quit = 16,              //
    None = 255,
};

// Official-play requests (the kind byte of OfficialRequest).
enum class OfficialRequestKind : std::uint8_t {
    Open = 0,
    LinkDevice = 1,
    RefreshServers = 2,
    QuickPlay = 3,
    CreateParty = 4,
    JoinParty = 5,
    RefreshParty = 6,
    PlaceParty = 7,
    CheckPlacement = 8,
    JoinPlaced = 9,
    RetryPlacement = 10,
    Cancel = 11,
    LeaveParty = 12,
    Unlink = 13,
};

// Recording commands (the value of RecordingCommand).
enum class RecordingCommandKind : std::uint8_t {
    RevealLatestClip = 0,
    OpenRecordingsFolder = 1,
    OpenShareSheet = 2,
    OpenPrivacySettings = 3,
};

// A tagged value: `kind` decides which of the payload fields mean anything; the others keep their
// defaults. Built through the named constructors below.
struct FrontendAction {
    FrontendActionKind kind = FrontendActionKind::None;
    std::uint8_t players_per_team = 0;
    std::int8_t direction = 0;
    std::uint16_t port = 0;
    OfficialRequestKind official_kind = OfficialRequestKind::Open;
    bool flag = false;
    std::uint8_t value = 0;
    std::string text;
    std::unique_ptr<PlayerSettings> settings;
    music::GameMusicCommand music;
    drav_ui::UiTextEditAction edit = drav_ui::UiTextEditAction::Copy;

    bool is_none() const noexcept { return kind == FrontendActionKind::None; }

    static FrontendAction none() { return {}; }
    static FrontendAction local_match(std::uint8_t players) {
        FrontendAction a;
        a.kind = FrontendActionKind::LocalMatch;
        a.players_per_team = players;
        return a;
    }
    static FrontendAction host_lan(std::uint8_t players) {
        FrontendAction a;
        a.kind = FrontendActionKind::HostLan;
        a.players_per_team = players;
        return a;
    }
    static FrontendAction map_request(std::int8_t direction) {
        FrontendAction a;
        a.kind = FrontendActionKind::MapRequest;
        a.direction = direction;
        return a;
    }
    static FrontendAction discover_lan() { return of(FrontendActionKind::DiscoverLan); }
    static FrontendAction connect_direct(std::string host, std::uint16_t port) {
        FrontendAction a;
        a.kind = FrontendActionKind::ConnectDirect;
        a.text = std::move(host);
        a.port = port;
        return a;
    }
    static FrontendAction official(OfficialRequestKind request, bool flag = false,
                                   std::string code = {}) {
        FrontendAction a;
        a.kind = FrontendActionKind::OfficialRequest;
        a.official_kind = request;
        a.flag = flag;
        a.text = std::move(code);
        return a;
    }
    static FrontendAction open_settings(bool from_match) {
        FrontendAction a;
        a.kind = FrontendActionKind::OpenSettings;
        a.flag = from_match;
        return a;
    }
    static FrontendAction save_profile(PlayerSettings edited) {
        FrontendAction a;
        a.kind = FrontendActionKind::SaveProfile;
        a.settings = std::make_unique<PlayerSettings>(std::move(edited));
        return a;
    }
    static FrontendAction music_command(music::GameMusicCommand command) {
        FrontendAction a;
        a.kind = FrontendActionKind::Music;
        a.music = std::move(command);
        return a;
    }
    static FrontendAction recording_toggle() { return of(FrontendActionKind::RecordingToggle); }
    static FrontendAction recording_command(RecordingCommandKind command) {
        FrontendAction a;
        a.kind = FrontendActionKind::RecordingCommand;
        a.value = static_cast<std::uint8_t>(command);
        return a;
    }
    static FrontendAction graphics_quality(std::uint8_t choice) {
        FrontendAction a;
        a.kind = FrontendActionKind::GraphicsQuality;
        a.value = choice;
        return a;
    }
    static FrontendAction log_diagnostics(std::string diagnostics) {
        FrontendAction a;
        a.kind = FrontendActionKind::LogDiagnostics;
        a.text = std::move(diagnostics);
        return a;
    }
    static FrontendAction code_clipboard(drav_ui::UiTextEditAction edit) {
        FrontendAction a;
        a.kind = FrontendActionKind::CodeClipboard;
        a.edit = edit;
        return a;
    }
    static FrontendAction clipboard_copy(std::string copied) {
        FrontendAction a;
        a.kind = FrontendActionKind::ClipboardCopy;
        a.text = std::move(copied);
        return a;
    }
    static FrontendAction return_to_title() { return of(FrontendActionKind::ReturnToTitle); }
    static FrontendAction quit() { return of(FrontendActionKind::Quit); }

  private:
    static FrontendAction of(FrontendActionKind kind) {
        FrontendAction a;
        a.kind = kind;
        return a;
    }
};

}  // namespace drav_game_product::frontend
