// The official-play screen as its retained document shows it (nodes found by key, measured with
// the deterministic measurer) and as the frame's input drives it.

#include "../fake_host.h"
#include "../frontend_test_support.h"
#include "drav_game_product/community/lobby.h"
#include "drav_game_product/frontend/official_document.h"
#include "drav_ui/editor_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace official_screen_test {

namespace {

using namespace drav_game_product;
using namespace drav_game_product::frontend;
using drav_ui::UiEditorKey;
using frontend_test::FrameInput;

// ---- Fixtures.

CommunitySnapshot unlinked(std::size_t servers = 1) {
    // With no handle set, the screen goes to its link view. The status text is fixed at one server
    // whatever `servers` says, so a test that needs a matching count has to set `status` itself.
    CommunitySnapshot s;
    s.available = true;
    s.status = CommunityStatus::make("OFFICIAL SERVER DIRECTORY", "1 COMPATIBLE SERVER(S)", false);
    for (std::size_t i = 0; i < servers; ++i) {
        // The numbers reach the screen as "5 / 12 players" and "7 spaces", and the index in the
        // name lets a test tell which entries were listed and in what order.
        s.servers.push_back(
            CommunityServerSummary{"SERVER " + std::to_string(i), "gb-london", 5, 12, 7});
    }
    return s;
}

// The handle is the one difference from `unlinked`, and it is enough to change the title from
// "Link your player profile" to "Play online".
CommunitySnapshot linked(std::size_t servers = 1) {
    auto s = unlinked(servers);
    s.handle = "PILOT_SEVEN";
    return s;
}

// Drives a real front end without a window. Tests change `f` or `base` directly and then call
// `sync`, because the document shows the state of the last synchronisation and does not follow
// later writes by itself.
struct Screen {
    GameFrontend f;
    std::optional<std::string> base;

    // The snapshot goes in before the first `sync`, so the first document already reflects it.
    // With `nullopt` the front end never receives one, which is a different state from an empty
    // `CommunitySnapshot`.
    explicit Screen(std::optional<CommunitySnapshot> snapshot) {
        f.set_screen(FrontendScreen::Official);
        if (snapshot) f.synchronize_community(std::move(*snapshot));
        sync();
    }
    // A failed ASSERT here leaves this function but not the calling test, which then goes on with
    // the previous document. The party entry flag is read from `f` on each call, so a test can set
    // it and sync again.
    void sync() {
        ASSERT_TRUE(f.official.synchronize(
            OfficialView::from_frontend(f, f.official.party_code_entry_open, base), nullptr));
    }
    const drav_ui::UiRetainedNode* node(std::string_view key) {
        return f.official.document().find(key);
    }
    // Marker strings stand in for a missing node or one without text, so a wrong key shows up as a
    // readable mismatch instead of a null dereference. Editable fields are read through the same
    // call as plain labels.
    std::string text(std::string_view key) {
        const auto* n = node(key);
        if (n == nullptr) return "<missing>";
        if (const auto* t = std::get_if<drav_ui::content::Text>(&n->content)) {
            return std::string(drav_ui::text_of(t->text));
        }
        if (const auto* e = std::get_if<drav_ui::content::EditableText>(&n->content)) {
            return std::string(drav_ui::text_of(e->text));
        }
        return "<not text>";
    }
    // The node must exist, as it is dereferenced without a check. A node that holds something
    // other than plain text gives 0.
    std::uint32_t color(std::string_view key) {
        const auto* t = std::get_if<drav_ui::content::Text>(&node(key)->content);
        return t ? t->options.style.color : 0;
    }
    // The button labels, in order.
    std::vector<std::string> buttons() {
        std::vector<std::string> out;
        const auto* row = node("official.actions");
        if (row == nullptr) return out;
        // Children are handles that have to be looked up in the arena. A button's caption is a
        // separate node whose key is the button's own key plus ".label", so a button without such
        // a node would appear here as "<missing>".
        for (const auto child : row->children) {
            const auto* b = f.official.document().ui->arena().get(child);
            out.push_back(text(std::string(b->key.as_str()) + ".label"));
        }
        return out;
    }
    // False covers three cases: no such node, a node that is not clickable, and a disabled button.
    // Where the difference matters, check the node as well, as the busy test does by walking the
    // row's children.
    bool enabled(std::string_view key) {
        const auto* n = node(key);
        return n && n->modifier.last_clickable() && n->modifier.last_clickable()->enabled;
    }
    // The node must exist. The busy test expects 1.0 for a usable button and 0.45 for a disabled
    // one.
    float alpha(std::string_view key) { return node(key)->modifier.resolve(1.0f).durov; }
    // One frame: the front end's update, then the application's synchronisation.
    FrontendAction frame(const FrameInput& in) {
        // The action is taken before the synchronisation, so a test can check the action and the
        // document that results from the same input. Input such as Back may leave the official
        // screen, and then the document is left as it was.
        auto action = f.update(in.frame(), 0.016f, std::nullopt);
        if (f.current_screen() == FrontendScreen::Official) sync();
        return action;
    }
};

// Builds one frame of keyboard state. `down` lists the keys held during the frame, not new
// presses, so holding a key means passing it again and releasing it means a frame without it.
// `interaction` false plays a window that has lost the focus.
FrameInput keys(std::initializer_list<UiEditorKey> down, std::u32string_view typed = {},
                bool interaction = true) {
    drav_host_api::HeldKeys held{};
    for (const auto key : down) {
        // A key may map to several host codes; the first one is enough to count as held.
        const auto code = drav_ui::host_key_codes(key)[0];
        // The held keys are a bit set in 64-bit words. A code of 70, for example, lands in word 70
        // / 64 = 1 at bit 70 % 64 = 6.
        held[code / 64] |= std::uint64_t{1} << (code % 64);
    }
    // The result is dereferenced below without a check, so a test must pass text that `try_new`
    // accepts.
    const auto text = drav_host_api::TextInputSnapshot::try_new(
        std::span<const char32_t>(typed.data(), typed.size()));
    FrameInput in;
    in.input = *drav_host_api::PhysicalInputSnapshot::try_new_with_interaction(
        interaction, held, drav_host_api::SurfaceSize{2048, 1152}, {}, *text, {});
    return in;
}

// A click takes two frames at the same point: first pressed true and released false, then the
// reverse. No keys are held and no text is typed in either.
FrameInput pointer_at(std::int32_t x, std::int32_t y, bool pressed, bool released) {
    FrameInput in;
    const auto pointer = drav_host_api::PointerInputSnapshot::try_new(
        drav_host_api::PointerPosition{x, y}, pressed, pressed, released, 0.0f, 0.0f);
    in.input = *drav_host_api::PhysicalInputSnapshot::try_new_with_interaction(
        true, {}, drav_host_api::SurfaceSize{2048, 1152}, *pointer, {}, {});
    return in;
}

// ---- The screen.

TEST(OfficialScreen, WithoutASnapshotOnlyTheWayBackIsOffered) {
    Screen s(std::nullopt);
    EXPECT_EQ(s.text("official.eyebrow"), "DRAVMARK / OFFICIAL PLAY");
    EXPECT_EQ(s.text("official.title"), "Official play is unavailable");
    EXPECT_EQ(s.text("official.status"), "Opening Community\u2026");
    EXPECT_EQ(s.buttons(), std::vector<std::string>{"Back to main menu"});
    EXPECT_TRUE(s.enabled("official.action.Action(Back)"));
    EXPECT_EQ(s.node("official.servers.title"), nullptr);
    EXPECT_EQ(s.node("official.code"), nullptr);
    // The option list that activation indexes and the buttons of the document are two views of the
    // same choices with their own wording: one entry here, "BACK TO LOCAL PLAY" in the one and
    // "Back to main menu" in the other.
    EXPECT_EQ(s.f.official_options().size(), 1u);
    EXPECT_EQ(s.f.official_options()[0].second, "BACK TO LOCAL PLAY");
}

TEST(OfficialScreen, LinkModeOffersTheCodeFieldAndTheAccountLink) {
    Screen s(unlinked());
    EXPECT_EQ(s.text("official.title"), "Link your player profile");
    EXPECT_EQ(s.buttons(),
              (std::vector<std::string>{"Paste code", "Link profile", "Refresh servers",
                                        "Back to main menu", "Copy account link"}));
    // Without a base address there is nothing to copy, so the button is present but disabled and
    // the account line falls back to a description of where to look.
    EXPECT_FALSE(s.enabled("official.action.CopyAccountLink"));
    EXPECT_EQ(s.text("official.account"), "Community website \u2192 Account");
    EXPECT_EQ(s.text("official.code.label"), "Device link code");
    ASSERT_NE(s.node("official.code"), nullptr);
    // The link option is accented, the refresh option is not.
    const auto accent = [&](std::string_view key) {
        return s.node(key)->modifier.resolve(1.0f).background;
    };
    EXPECT_EQ(accent("official.action.Action(LinkDevice)"), 0x49E7C0FFu);
    EXPECT_EQ(accent("official.action.Action(RefreshServers)"), 0x00000000u);
    EXPECT_EQ(s.text("official.status"),
              "1 compatible server(s) available. Link your profile to join.");

    // The base ends in two slashes to show that both are removed before "/account" is appended;
    // otherwise the address would contain an empty path segment.
    s.base = "https://x.example//";
    s.sync();
    EXPECT_EQ(s.text("official.account"), "https://x.example/account");
    EXPECT_TRUE(s.enabled("official.action.CopyAccountLink"));
}

TEST(OfficialScreen, PartyCodeEntryKeepsOnlyTheJoinAndTheWayBackToOfficialPlay) {
    Screen s(linked());
    EXPECT_EQ(s.text("official.title"), "Play online");
    EXPECT_EQ(s.node("official.code"), nullptr);
    // Setting the flag is what the party-code button does on activation. The snapshot stays the
    // same, so the new title and buttons come from this flag alone.
    s.f.official.party_code_entry_open = true;
    s.sync();
    EXPECT_EQ(s.text("official.title"), "Join a friend's party");
    EXPECT_EQ(s.buttons(), (std::vector<std::string>{"Paste code", "Join with party code",
                                                     "Back to official play"}));
    EXPECT_EQ(s.text("official.code.label"), "Party invite code");
    EXPECT_NE(s.node("official.action.Action(JoinParty)"), nullptr);
}

TEST(OfficialScreen, ABusyLobbyDisablesEverythingButBack) {
    // Two servers are supplied so that the missing server list further down is caused by `busy`
    // and not by an empty directory.
    auto snapshot = linked(2);
    snapshot.busy = true;
    snapshot.status = CommunityStatus::make("WORKING", "CREATING FRIEND PARTY", false);
    Screen s(snapshot);
    // The busy view drops the status headline "WORKING" and puts its own words before the detail
    // text.
    EXPECT_EQ(s.text("official.status"), "Please wait\u2026 CREATING FRIEND PARTY");
    EXPECT_EQ(s.color("official.status"), 0xFFBE4CFFu);
    EXPECT_EQ(s.node("official.servers.title"), nullptr);
    const auto* row = s.node("official.actions");
    ASSERT_NE(row, nullptr);
    // Pinning the count keeps the loop below from passing on an empty row. The six are the choices
    // a linked player has when idle, so busy disables them in place and does not remove them.
    ASSERT_EQ(row->children.size(), 6u);
    for (const auto child : row->children) {
        const auto* b = s.f.official.document().ui->arena().get(child);
        const std::string key(b->key.as_str());
        SCOPED_TRACE(key);
        // Back has to stay usable while a request is running, or the player could not leave the
        // screen.
        const bool back = key == "official.action.Action(Back)";
        EXPECT_EQ(s.enabled(key), back);
        EXPECT_FLOAT_EQ(s.alpha(key), back ? 1.0f : 0.45f);
    }
}

TEST(OfficialScreen, JoiningOffersOnlyTheCancel) {
    Screen s(linked());
    // The message alone brings up the joining view; no request has to be made first. It also
    // becomes the status text, word for word.
    s.f.official_message = "Connecting securely to your game server\u2026";
    s.sync();
    EXPECT_EQ(s.text("official.title"), "Joining your official server");
    // The cancel button is the Back action under another label, so its key stays
    // "official.action.Action(Back)".
    EXPECT_EQ(s.buttons(), std::vector<std::string>{"Cancel connection"});
    EXPECT_TRUE(s.enabled("official.action.Action(Back)"));
    EXPECT_EQ(s.text("official.status"), "Connecting securely to your game server\u2026");
    // No progress yet: no empty line under the status.
    EXPECT_EQ(s.node("official.progress"), nullptr);
    s.f.official_progress = "CONNECTING TO 203.0.113.7:47070 // 4 S";
    s.sync();
    EXPECT_EQ(s.text("official.progress"), "CONNECTING TO 203.0.113.7:47070 // 4 S");
}

TEST(OfficialScreen, AtMostThreeServersAreListed) {
    // Four servers are one more than the list shows, so indices 0 to 2 must be present and index 3
    // absent.
    Screen s(linked(4));
    EXPECT_EQ(s.text("official.servers.title"), "Available official servers");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string key = "official.server." + std::to_string(i);
        EXPECT_EQ(s.text(key + ".name"), "SERVER " + std::to_string(i));
        EXPECT_EQ(s.text(key + ".detail"), "gb-london \u00b7 5 / 12 players \u00b7 7 spaces");
    }
    EXPECT_EQ(s.node("official.server.3"), nullptr);
}

TEST(OfficialScreen, AnUnknownFailureCodeGivesTheGenericExplanation) {
    Screen s(linked());
    // The first argument is the failure code that selects the explanation, the second the
    // diagnostics text that the copy option later hands out. A code without an entry of its own
    // falls back to the general wording.
    s.f.enter_quick_play_recovery("something-new", "DRAV-QP-v1 code=something-new");
    s.sync();
    EXPECT_EQ(s.text("official.title"), "Couldn't join the server");
    EXPECT_EQ(s.text("official.status"),
              "The server could not complete this connection. Try again, or copy the connection "
              "details for support.");
    EXPECT_EQ(s.color("official.status"), 0xFF5B6CFFu);
    EXPECT_EQ(s.f.status_line,
              "QUICK PLAY STOPPED // START A FRESH ATTEMPT OR COPY SAFE DIAGNOSTICS");
    EXPECT_EQ(s.buttons(), (std::vector<std::string>{"Try again", "Back to official play",
                                                     "Copy connection details"}));
    // Entering recovery again replaces the earlier failure. `status_line` is written at once by
    // the front end, so no `sync` is needed before reading it.
    s.f.enter_quick_play_recovery("secure-bootstrap-timeout", "d");
    EXPECT_EQ(
        s.f.status_line,
        "QUICK PLAY STOPPED // SECURE SESSION COULD NOT BE ESTABLISHED AFTER BOUNDED RETRIES");
}

TEST(OfficialScreen, UiScaleOutsideItsRangeActsAsOne) {
    struct Case {
        float ui_scale;
        float used;
    };
    // A value outside the range is replaced by 1, not clamped: 20 gives 1 and not 16. The value 16
    // itself is still accepted, and zero, negative, NaN and infinite values are refused.
    const Case cases[] = {{0.0f, 1.0f},
                          {-1.0f, 1.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                          {std::numeric_limits<float>::infinity(), 1.0f},
                          {20.0f, 1.0f},
                          {16.0f, 16.0f},
                          {0.5f, 0.5f}};
    Screen s(linked());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ui_scale);
        s.f.official.ui_scale = c.ui_scale;
        s.sync();
        // Exact comparison is fine here because the scale is either passed through unchanged or
        // set to 1, with no arithmetic in between.
        EXPECT_EQ(s.f.official.applied_scale, c.used);
    }
}

TEST(OfficialScreen, ThePartyModeNamesTheCodeAndTheLeader) {
    auto snapshot = linked();
    // The fields are the party code, the number of players and whether this player leads. With
    // false the guidance tells the player to wait for the leader's choice.
    snapshot.party = CommunityPartySummary{"KVXR8QHN", 3, false};
    Screen s(snapshot);
    EXPECT_EQ(s.text("official.title"), "Your party \u00b7 3 player(s)");
    EXPECT_EQ(s.text("official.guidance"),
              "Party code: KVXR8QHN\nYour leader chooses when to find a server. Check the party "
              "to see their placement.");
    EXPECT_EQ(s.buttons(),
              (std::vector<std::string>{"Check for our server", "Refresh party", "Refresh servers",
                                        "Leave party", "Unlink this device", "Back to main menu",
                                        "Copy party code"}));
    // Option 1 and the second button stand for the same action, but the option's label also
    // carries the code and the player count.
    EXPECT_EQ(s.f.official_options()[1].second, "REFRESH PARTY // CODE KVXR8QHN // 3 OPERATOR(S)");
}

TEST(OfficialScreen, TheCodeEntryFixtures) {
    // No snapshot is given, which would normally leave the unavailable view. The fixture call
    // supplies whatever state the code entry needs, with false for the device link and true for
    // the party code.
    Screen device(std::nullopt);
    device.f.configure_code_entry_fixture(false);
    device.sync();
    EXPECT_EQ(device.text("official.title"), "Link your player profile");
    Screen party(std::nullopt);
    party.f.configure_code_entry_fixture(true);
    party.sync();
    EXPECT_EQ(party.text("official.title"), "Join a friend's party");
    EXPECT_EQ(party.text("official.status"), "Choose Quick Play or play with friends.");
}

TEST(OfficialScreen, TheApplicationsFrameScalesByTheWindowAndEmptiesUsedFields) {
    drav_game_product_test::FakeHost host;
    // The expected scale of 0.5 is 1024 / 2048. The other pair would give 864 / 1152 = 0.75, so
    // the smaller ratio is the one in use.
    host.fake.metrics.record = {2048, 1152, 1024, 864};
    Screen s(unlinked());
    s.f.official.link_code.input("ABCD");
    // Takes the place of `sync` in this test: it works out the scale from the host's metrics,
    // empties fields that have served their purpose and then rebuilds the document.
    s.f.refresh_official(*host, "https://community.test/");
    EXPECT_FLOAT_EQ(s.f.official.applied_scale, 0.5f);
    EXPECT_EQ(s.f.official.link_code.text(), "ABCD");  // not linked yet
    EXPECT_EQ(s.text("official.account"), "https://community.test/account");
    // The new snapshot has a handle, so the link code has been used. The refresh below empties it
    // while the party code, still being typed, is kept.
    s.f.synchronize_community(linked());
    s.f.official.party_code_entry_open = true;
    s.f.official.party_code.input("KVXR");
    s.f.refresh_official(*host, std::nullopt);
    EXPECT_EQ(s.f.official.link_code.text(), "");
    EXPECT_EQ(s.text("official.code"), "KVXR");
    // Once the player is in a party the entry has done its work, so the next refresh closes it,
    // empties its field and takes the field out of the document.
    auto with_party = linked();
    with_party.party = CommunityPartySummary{"KVXR8QHN", 2, true};
    s.f.synchronize_community(with_party);
    s.f.refresh_official(*host, std::nullopt);
    EXPECT_FALSE(s.f.official.party_code_entry_open);
    EXPECT_EQ(s.f.official.party_code.text(), "");
    EXPECT_EQ(s.node("official.code"), nullptr);
    // Without a window size the scale is 1.
    host.fake.metrics.status = 1;
    // The record still holds the sizes that gave 0.5, so the change to 1 comes from the host's
    // failing status alone and the previous scale is not kept.
    s.f.refresh_official(*host, std::nullopt);
    EXPECT_FLOAT_EQ(s.f.official.applied_scale, 1.0f);
}

TEST(OfficialScreen, ThePublishedFrameHoldsTheDocument) {
    Screen s(unlinked());
    drav_presentation::UiPaintList list(512, 256, 16);
    ASSERT_TRUE(s.f.official.publish(list));
    // A loose lower bound on purpose: it proves that the document was painted without tying the
    // test to an exact number of commands.
    EXPECT_GT(list.commands().size(), 10u);
}

// ---- Input.

TEST(OfficialInput, TypedTextIsUpperCasedAndDroppedWholeWithAForeignCharacter) {
    Screen s(unlinked());
    // The digit 1 is not part of the code alphabet while 2 is, as the next input shows. One such
    // character refuses the whole input, so "ab" is not kept either.
    EXPECT_TRUE(s.frame(keys({}, U"ab1")).is_none());
    EXPECT_EQ(s.f.official.link_code.text(), "");
    s.frame(keys({}, U"ab2c"));
    EXPECT_EQ(s.f.official.link_code.text(), "AB2C");
    EXPECT_EQ(s.text("official.code"), "AB2C");
    s.frame(keys({}, U"defgh"));
    EXPECT_EQ(s.f.official.link_code.text(), "AB2C");  // would be 9 characters: refused whole
    // Four characters on top of four make exactly eight, the largest length the field takes. The
    // single "h" after it would be the ninth and is refused.
    s.frame(keys({}, U"defg"));
    EXPECT_EQ(s.f.official.link_code.text(), "AB2CDEFG");
    s.frame(keys({}, U"h"));
    EXPECT_EQ(s.f.official.link_code.text(), "AB2CDEFG");
    // Backspace edits the focused field.
    s.frame(keys({UiEditorKey::Backspace}));
    EXPECT_EQ(s.f.official.link_code.text(), "AB2CDEF");
}

TEST(OfficialInput, PastingACodeFillsTheField) {
    drav_game_product_test::FakeHost host;
    Screen s(unlinked());
    s.f.official.validation = "old";
    // Spaces and the line break around the code are dropped and the letters raised, so text copied
    // with its surroundings still fits the eight characters.
    host.fake.clipboard.contents = "  abcd2345\n";
    s.f.community_clipboard(*host, drav_ui::UiTextEditAction::Paste);
    EXPECT_EQ(s.f.official.link_code.text(), "ABCD2345");
    EXPECT_FALSE(s.f.official.validation);
    // The paste asks for the focus to move to the code field; the synchronisation carries this
    // into the document's router, where the checks below read it.
    s.sync();
    ASSERT_TRUE(s.f.official.document().ui->router.focused);
    EXPECT_EQ(s.f.official.document()
                  .ui->arena()
                  .get(*s.f.official.document().ui->router.focused)
                  ->key.as_str(),
              "official.code");
    // Nine characters are refused as a whole: the field keeps its earlier code, and the player
    // gets a message instead of a shortened code.
    host.fake.clipboard.contents = "ABCD23450";
    s.f.community_clipboard(*host, drav_ui::UiTextEditAction::Paste);
    EXPECT_EQ(s.f.official.link_code.text(), "ABCD2345");
    EXPECT_EQ(s.f.official.validation,
              "That isn't an 8-character code. Copy only the code, then try again.");
    host.fake.clipboard.read_status = 3;  // the host cannot read its clipboard
    s.f.community_clipboard(*host, drav_ui::UiTextEditAction::Paste);
    EXPECT_EQ(s.f.official.validation,
              "Clipboard unavailable. Click the field and type the code instead.");
    // Copying the selection writes it; a cut also removes it.
    s.f.official.link_code.edit(false, drav_ui::UiTextEditAction::SelectAll);
    s.f.community_clipboard(*host, drav_ui::UiTextEditAction::Cut);
    EXPECT_EQ(host.fake.clipboard.contents, "ABCD2345");
    EXPECT_EQ(s.f.official.link_code.text(), "");
}

TEST(OfficialInput, EnterActivatesTheFieldsOptionOnlyWithAllEightCharacters) {
    Screen s(unlinked());
    // Nothing typed yet: Enter (also the one that opened the screen) raises no error.
    EXPECT_TRUE(s.frame(keys({UiEditorKey::Enter})).is_none());
    EXPECT_FALSE(s.f.official.validation);
    EXPECT_EQ(s.text("official.code.helper"),
              "Type or paste 8 letters/numbers. Press Enter to continue.");
    // A frame without keys releases Enter. Held keys are latched, so without it the next Enter
    // would count as the same press and do nothing.
    s.frame(keys({}));
    // Seven characters, one short: now that something has been typed, Enter explains what is
    // missing instead of staying silent as it did on the empty field.
    s.frame(keys({}, U"abcd234"));
    EXPECT_TRUE(s.frame(keys({UiEditorKey::Enter})).is_none());
    EXPECT_EQ(s.f.official.validation, "Enter all 8 characters from your code before continuing.");
    EXPECT_EQ(s.text("official.code.helper"),
              "Enter all 8 characters from your code before continuing.");
    s.frame(keys({}));
    s.frame(keys({}, U"5"));
    EXPECT_FALSE(s.f.official.validation);  // every edit clears it
    const auto action = s.frame(keys({UiEditorKey::Enter}));
    ASSERT_EQ(action.kind, FrontendActionKind::OfficialRequest);
    EXPECT_EQ(action.official_kind, OfficialRequestKind::LinkDevice);
    EXPECT_EQ(action.text, "ABCD2345");
    // Activation also copies the field's text to `code_entry`, which stays filled until a snapshot
    // reports the new link.
    EXPECT_EQ(s.f.code_entry, "ABCD2345");
}

TEST(OfficialInput, AHeldEnterActivatesOnceAndTheBoundActionDoesNotRepeatIt) {
    Screen s(linked());
    // The focus starts on the first button, Quick Play.
    const auto focused = s.f.official.document().ui->router.focused;
    ASSERT_TRUE(focused);
    ASSERT_EQ(s.f.official.document().ui->arena().get(*focused)->key.as_str(),
              "official.action.Action(QuickPlay)");
    // The same physical key arrives twice in this frame, as a held editor key and as the bound
    // UiActivate action. They must add up to one request.
    auto enter = keys({UiEditorKey::Enter});
    enter.actions[drav_player_input::DravAction::UiActivate].pressed = true;
    const auto first = s.frame(enter);
    EXPECT_EQ(first.official_kind, OfficialRequestKind::QuickPlay);
    EXPECT_EQ(first.kind, FrontendActionKind::OfficialRequest);
    // Enter is still held here and in the next frame, so neither is a new press. After the empty
    // frame that follows, Enter fires again.
    EXPECT_TRUE(s.frame(keys({UiEditorKey::Enter})).is_none());
    EXPECT_TRUE(s.frame(keys({UiEditorKey::Enter})).is_none());
    EXPECT_TRUE(s.frame(keys({})).is_none());
    EXPECT_EQ(s.frame(keys({UiEditorKey::Enter})).official_kind, OfficialRequestKind::QuickPlay);
    // UiActivate bound elsewhere activates on its own.
    s.frame(keys({}));
    FrameInput activate = keys({});
    activate.actions[drav_player_input::DravAction::UiActivate].pressed = true;
    EXPECT_EQ(s.frame(activate).kind, FrontendActionKind::OfficialRequest);
}

TEST(OfficialInput, ControlTurnsKeysIntoClipboardActionsAndSilencesTyping) {
    Screen s(unlinked());
    // The typed "v" is a valid code letter, so the empty field below shows that Control suppressed
    // it and not the alphabet check.
    const auto paste = s.frame(keys({UiEditorKey::Control, UiEditorKey::V}, U"v"));
    ASSERT_EQ(paste.kind, FrontendActionKind::CodeClipboard);
    EXPECT_EQ(paste.edit, drav_ui::UiTextEditAction::Paste);
    EXPECT_EQ(s.f.official.link_code.text(), "");
    // Without Control these four letters would be accepted, as the typing test shows.
    s.frame(keys({UiEditorKey::Control}, U"abcd"));
    EXPECT_EQ(s.f.official.link_code.text(), "");
    const auto pasted = s.frame(keys({}));
    EXPECT_TRUE(pasted.is_none());
    // The "Paste code" button asks for the same.
    const auto* button = s.node("official.action.PasteCode");
    ASSERT_NE(button, nullptr);
    // The middle of the button's laid-out frame keeps the click on target when the layout moves.
    const auto cx = button->frame.x + button->frame.width / 2;
    const auto cy = button->frame.y + button->frame.height / 2;
    s.frame(pointer_at(cx, cy, true, false));
    const auto clicked = s.frame(pointer_at(cx, cy, false, true));
    EXPECT_EQ(clicked.kind, FrontendActionKind::CodeClipboard);
}

TEST(OfficialInput, LosingFocusClearsTheLatch) {
    Screen s(linked());
    EXPECT_EQ(s.frame(keys({UiEditorKey::Enter})).kind, FrontendActionKind::OfficialRequest);
    // Slot 1 is the latch that Enter sets. While it is set, a held Enter counts as the old press.
    EXPECT_TRUE(s.f.official.editor_latch[1]);
    // Enter is still down in this frame, but without interaction the input is ignored and the
    // latches are dropped.
    EXPECT_TRUE(s.frame(keys({UiEditorKey::Enter}, {}, false)).is_none());
    EXPECT_FALSE(s.f.official.editor_latch[1]);
    // Still held when the focus comes back: a fresh press.
    EXPECT_EQ(s.frame(keys({UiEditorKey::Enter})).kind, FrontendActionKind::OfficialRequest);
}

TEST(OfficialInput, AClickOnQuickPlayRequestsIt) {
    Screen s(linked());
    const auto* button = s.node("official.action.Action(QuickPlay)");
    ASSERT_NE(button, nullptr);
    const auto cx = button->frame.x + button->frame.width / 2;
    const auto cy = button->frame.y + button->frame.height / 2;
    // Pressing alone does nothing; the request comes on release over the button.
    EXPECT_TRUE(s.frame(pointer_at(cx, cy, true, false)).is_none());
    const auto action = s.frame(pointer_at(cx, cy, false, true));
    ASSERT_EQ(action.kind, FrontendActionKind::OfficialRequest);
    EXPECT_EQ(action.official_kind, OfficialRequestKind::QuickPlay);
}

TEST(OfficialInput, TabMovesTheFocusAndShowPartyCodeOpensTheEntry) {
    Screen s(linked());
    // Quick Play, Create a party, then the party-code button.
    s.frame(keys({UiEditorKey::Tab}));
    // Releases Tab. Two frames in a row with Tab held would move the focus by one button instead
    // of two.
    s.frame(keys({}));
    s.frame(keys({UiEditorKey::Tab}));
    const auto action = s.frame(keys({UiEditorKey::Enter}));
    // Opening the entry changes the front end's own state and asks nothing of the application,
    // hence no action although Enter did something.
    EXPECT_TRUE(action.is_none());
    EXPECT_TRUE(s.f.official.party_code_entry_open);
    EXPECT_EQ(s.text("official.title"), "Join a friend's party");
}

TEST(OfficialActivation, BackReturnsToTheTitleAndRetryFollowsTheSurface) {
    // Works on the option indices without a document: `selected_option` picks the row and
    // `activate_official` carries it out.
    GameFrontend f;
    f.set_screen(FrontendScreen::Official);
    f.synchronize_community(linked());
    f.selected_option = 5;  // Back
    auto action = f.activate_official();
    EXPECT_EQ(action.official_kind, OfficialRequestKind::Cancel);
    EXPECT_TRUE(action.flag);
    EXPECT_EQ(f.current_screen(), FrontendScreen::Title);
    // Row 5 belonged to the official options. The title gets its own selection, so the old index
    // is not carried over.
    EXPECT_EQ(f.selected_option, 4u);
    EXPECT_EQ(f.status_line, "SELECT A DEPLOYMENT MODE");

    // Entering recovery switches to the official screen by itself, even from the title.
    f.enter_quick_play_recovery("post-bootstrap-traffic-loss", "diag");
    EXPECT_EQ(f.current_screen(), FrontendScreen::Official);
    // With this flag false, row 0 asks for `RetryPlacement`. Retrying also drops the recovery, so
    // the part below has to enter it again.
    f.quick_play_recovery->quick_play_attempt = false;
    f.selected_option = 0;
    action = f.activate_official();
    EXPECT_EQ(action.official_kind, OfficialRequestKind::RetryPlacement);
    EXPECT_FALSE(f.quick_play_recovery);

    f.enter_quick_play_recovery("x", "DRAV-QP-v1 attempt=1");
    // Logging the diagnostics leaves the recovery in place, which is why row 1 is still "Back to
    // official play" afterwards and asks for a server refresh.
    f.selected_option = 2;
    action = f.activate_official();
    EXPECT_EQ(action.kind, FrontendActionKind::LogDiagnostics);
    EXPECT_EQ(action.text, "DRAV-QP-v1 attempt=1");
    f.selected_option = 1;
    action = f.activate_official();
    EXPECT_EQ(action.official_kind, OfficialRequestKind::RefreshServers);
    EXPECT_EQ(f.status_line, "REFRESHING OFFICIAL SERVER AVAILABILITY");
    // An index past the end of the options gives no action instead of reading beyond the list.
    f.selected_option = 9;
    EXPECT_TRUE(f.activate_official().is_none());
}

TEST(OfficialIntake, TheSnapshotClearsTheCodeAndSetsTheStatus) {
    GameFrontend f;
    f.set_screen(FrontendScreen::Official);
    f.code_entry = "ABCD2345";
    // A snapshot that brings no new link or party leaves a half-entered code alone, so a routine
    // refresh does not wipe what the player typed.
    f.synchronize_community(unlinked());
    EXPECT_EQ(f.code_entry, "ABCD2345");
    EXPECT_EQ(f.status_line, "OFFICIAL SERVER DIRECTORY // 1 COMPATIBLE SERVER(S)");
    // Row 2 is still valid among the linked options, so the selection survives the snapshot. Near
    // the end, row 7 does not fit the single remaining option and falls back to 0.
    f.selected_option = 2;
    f.synchronize_community(linked());  // a new link clears the code
    EXPECT_EQ(f.code_entry, "");
    EXPECT_EQ(f.selected_option, 2u);
    f.code_entry = "KVXR8QHN";
    auto with_party = linked();
    with_party.party = CommunityPartySummary{"KVXR8QHN", 1, true};
    f.synchronize_community(with_party);  // a new party clears it too
    EXPECT_EQ(f.code_entry, "");
    f.selected_option = 7;
    f.synchronize_community(CommunitySnapshot{});  // unavailable: one option
    EXPECT_EQ(f.selected_option, 0u);
}

TEST(OfficialClipboard, FeedbackShowsAsTheNoticeUntilTheNextMessage) {
    Screen s(linked());
    s.f.clipboard_feedback(true);
    s.sync();
    EXPECT_EQ(s.text("official.notice"), "Copied to clipboard.");
    s.f.clipboard_feedback(false);
    s.sync();
    EXPECT_EQ(s.text("official.notice"),
              "Clipboard unavailable. Please copy the displayed text manually.");
    // The focus starts on Quick Play, so Enter requests it. The resulting message clears the
    // notice, and `frame` synchronises, so its node is gone at once.
    s.frame(keys({UiEditorKey::Enter}));  // Quick Play: a message clears it
    EXPECT_EQ(s.node("official.notice"), nullptr);
}

TEST(SettingsStep, TheMenusEventsBecomeActions) {
    GameFrontend f;
    PlayerSettings settings;
    settings.local_name = "Pilot";
    f.open_settings(settings, {}, false);
    // Saving is left to the application, so the event becomes an action that carries the settings.
    // Closing is handled inside the front end and gives none.
    const auto action = f.apply_settings_event(SettingsEvent::save_profile(settings));
    ASSERT_EQ(action.kind, FrontendActionKind::SaveProfile);
    ASSERT_TRUE(action.settings);
    EXPECT_EQ(action.settings->local_name, "Pilot");
    EXPECT_TRUE(f.apply_settings_event(SettingsEvent::close()).is_none());
    EXPECT_EQ(f.current_screen(), FrontendScreen::Title);
    EXPECT_EQ(f.selected_option, 5u);
}

// Closed, the settings go back to the screen that opened them: the title on its settings row, or
// in a match the system menu on its settings row (not straight back to flight).
TEST(SettingsStep, CloseReturnsToTheScreenThatOpenedThem) {
    struct Case {
        bool from_match;
        FrontendScreen screen;
        std::size_t row;
    };
    for (const Case c :
         {Case{false, FrontendScreen::Title, 5}, Case{true, FrontendScreen::SystemMenu, 1}}) {
        GameFrontend f;
        f.open_settings(PlayerSettings{}, {}, c.from_match);
        ASSERT_EQ(f.current_screen(), FrontendScreen::Settings);
        EXPECT_TRUE(f.apply_settings_event(SettingsEvent::close()).is_none());
        EXPECT_EQ(f.current_screen(), c.screen) << c.from_match;
        EXPECT_EQ(f.selected_option, c.row) << c.from_match;
    }
}

}  // namespace

}  // namespace official_screen_test
