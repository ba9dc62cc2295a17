#pragma once
// The official-play screen: the options it offers, its messages, the view model built from the
// front end every frame, and the retained toolkit document that shows it (OfficialUi). The
// document itself lives behind a pointer so that this header stays light; its type is in
// official_document.h.

#include "drav_game_product/community/snapshot.h"
#include "drav_ui/text_edit.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_host_api {
class ProductHost;
}
namespace drav_ui {
template <class M>
class UiInputEvents;
}
namespace drav_presentation {
class UiPaintList;
}

namespace drav_game_product::frontend {

class GameFrontend;

enum class OfficialOption : std::uint8_t {
    LinkDevice = 0,
    RefreshServers = 1,
    QuickPlay = 2,
    CreateParty = 3,
    JoinParty = 4,
    RefreshParty = 5,
    PlaceParty = 6,
    CheckPlacement = 7,
    JoinPlaced = 8,
    LeaveParty = 9,
    Unlink = 10,
    RetryQuickPlay = 11,
    ReturnToServerList = 12,
    CopyDiagnostics = 13,
    Back = 14,
};

// "LinkDevice", "QuickPlay", …
std::string_view option_name(OfficialOption option) noexcept;
// The button label of the view ("Link profile", "Quick Play", …).
std::string_view option_button_label(OfficialOption option) noexcept;
// Options drawn as accented buttons.
bool option_is_primary(OfficialOption option) noexcept;

// The message of the screen's document: a variant byte and a payload byte (an option for Action,
// a text-edit action for Clipboard, 0 otherwise).
struct OfficialMessage {
    enum class Kind : std::uint8_t {
        Action = 0,
        ShowPartyCode = 1,
        ClosePartyCode = 2,
        PasteCode = 3,
        Clipboard = 4,
        CopyAccountLink = 5,
        CopyPartyCode = 6,
    };
    Kind kind = Kind::Action;
    std::uint8_t payload = 0;

    static OfficialMessage action(OfficialOption option) {
        return {Kind::Action, static_cast<std::uint8_t>(option)};
    }
    static OfficialMessage clipboard(drav_ui::UiTextEditAction edit) {
        return {Kind::Clipboard, static_cast<std::uint8_t>(edit)};
    }
    static OfficialMessage of(Kind kind) { return {kind, 0}; }
    OfficialOption option() const noexcept { return static_cast<OfficialOption>(payload); }
    drav_ui::UiTextEditAction edit() const noexcept {
        return static_cast<drav_ui::UiTextEditAction>(payload);
    }

    // The payload counts for Action and Clipboard only.
    friend bool operator==(const OfficialMessage& a, const OfficialMessage& b) noexcept {
        if (a.kind != b.kind) return false;
        return (a.kind != Kind::Action && a.kind != Kind::Clipboard) || a.payload == b.payload;
    }
};

// "Action(QuickPlay)", "ShowPartyCode", "Clipboard(Paste)", …
std::string debug_string(const OfficialMessage& message);

// What the screen shows after a failed official join.
struct QuickPlayRecoverySurface {
    std::string code;
    std::string diagnostics;
    bool quick_play_attempt = true;
};

enum class OfficialCodeField : std::uint8_t { DeviceLink = 0, PartyInvite = 1, None = 2 };

struct OfficialServerRow {
    std::string name;
    std::string detail;
    friend bool operator==(const OfficialServerRow&, const OfficialServerRow&) = default;
};

struct OfficialButton {
    OfficialMessage message;
    std::string label;
    bool enabled = true;
    friend bool operator==(const OfficialButton&, const OfficialButton&) = default;
};

// The view model, compared field by field between frames.
struct OfficialView {
    std::string title;
    std::string guidance;
    std::string status;
    std::string progress;  // while joining: the server's address and the seconds spent
    std::string account_link;
    std::vector<OfficialServerRow> servers;  // at most 3
    std::vector<OfficialButton> actions;
    std::optional<std::string> notice;
    bool alert = false;
    bool busy = false;
    OfficialCodeField code_field = OfficialCodeField::None;

    static OfficialView from_frontend(const GameFrontend& frontend, bool party_code_entry_open,
                                      std::optional<std::string_view> base_address);
    friend bool operator==(const OfficialView&, const OfficialView&) = default;
};

// The screen's retained document with its fixed size and a publisher of its paint output.
struct OfficialDocument;

// The retained official-play screen.
class OfficialUi {
  public:
    static constexpr std::uint32_t kCanvasWidth = 2048;
    static constexpr std::uint32_t kCanvasHeight = 1152;
    static constexpr std::size_t kNodeLimit = 256;
    static constexpr std::size_t kDepthLimit = 16;
    static constexpr std::size_t kPaintCapacity = 512;
    static constexpr std::size_t kEditorKeys = 19;

    OfficialUi();
    ~OfficialUi();
    OfficialUi(OfficialUi&&) noexcept;
    OfficialUi& operator=(OfficialUi&&) noexcept;
    OfficialUi(const OfficialUi&) = delete;
    OfficialUi& operator=(const OfficialUi&) = delete;

    // Stores the view and describes, lays out and paints the document when needed. False (the
    // last good view and paint output stay) when the document refuses the update.
    bool synchronize(OfficialView view, drav_host_api::ProductHost* host);
    // The last message of one dispatch's events, typed text and field edits applied.
    std::optional<OfficialMessage> apply_events(
        const drav_ui::UiInputEvents<OfficialMessage>& events);
    // Copies the paint output into a 2048 × 1152 frame list; false when the publisher refuses.
    bool publish(drav_presentation::UiPaintList& list);

    bool has_paint() const noexcept;
    // The text-edit state of the field the view shows; none without one.
    drav_ui::UiTextEditState* shown_field() noexcept;
    void mark_rebuild() noexcept;
    // Moves the focus to the node "official.code"; false when there is none.
    bool focus_code_field();
    // The scale the text measurer gets for a ui_scale: the value when above 0 and at most 16,
    // otherwise 1.0.
    static float effective_scale(float ui_scale) noexcept;

    OfficialDocument& document() noexcept { return *document_; }

    drav_ui::UiTextEditState link_code{8};
    drav_ui::UiTextEditState party_code{8};
    std::optional<OfficialView> view;
    std::optional<std::string> validation;
    std::optional<std::string> clipboard_feedback;
    float ui_scale = 1.0f;
    bool party_code_entry_open = false;
    // One flag per editor key 0 to 18, true while the key is held.
    std::array<bool, kEditorKeys> editor_latch{};
    // The scale the last synchronisation measured with.
    float applied_scale = 1.0f;

  private:
    std::unique_ptr<OfficialDocument> document_;
};

}  // namespace drav_game_product::frontend
