#pragma once
// What the application hands to every arena publication, and the small interfaces through which
// the arena frame reaches the world presentation, the front end, the match HUD, the cockpit
// instruments and the key bindings. Their owners implement them; the frame only calls them.

#include "drav_game_product/arena_presentation/strategic_scene.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_ship_data {
class PreparedShip;
}

namespace drav_game_product::arena_presentation {

// The client's ship catalogue as the frame sees it: admitted or not, and the local ship.
struct ShipCatalogueView {
    bool admitted = false;
    const drav_ship_data::PreparedShip* product_view = nullptr;
};

struct CockpitSubject {
    std::uint64_t player = 0;
    bool is_cockpit_player = false;  // the subject is the cockpit's own player
};

class WorldPresentation {
  public:
    virtual ~WorldPresentation() = default;
    virtual std::expected<void, std::uint16_t> publish(
        drav_presentation::PresentationDraft& draft, const ShipCatalogueView& catalogue,
        const arena_data::PreparedArenaData& arena) = 0;
    virtual bool in_cockpit_view() const = 0;
    virtual std::optional<CockpitSubject> cockpit_subject() const = 0;
    // The model-residency probe meshes; does nothing while the catalogue is not ready.
    virtual std::expected<void, std::uint16_t> publish_residency_probe(
        drav_presentation::PresentationDraft& draft, const drav_ship_data::PreparedShip* view,
        bool catalogue_ready) = 0;
};

struct ArchiveFocusPoint {
    std::uint8_t kind = 0;
    drav_presentation::Vec3 position;
};

struct ArchiveSubject {
    std::uint32_t index = 0;  // among 20
    std::string id;
    std::vector<ArchiveFocusPoint> focus_points;
    std::vector<std::string> model_paths;
    drav_presentation::Vec3 display_offset;
    float display_scale = 1.0f;
};

enum class CaptureState : std::uint8_t {
    None = 0,
    ClipSaved = 1,
    Preparing = 2,
    Recording = 3,
    Finalizing = 4,
    Failed = 5,
};

class GameFrontend {
  public:
    virtual ~GameFrontend() = default;

    std::uint8_t screen = 0;  // 0 title, 5 systems archive, 6 in game
    float transition = 1.0f;
    float title_brightness = 1.0f;
    std::uint8_t title_state = 0;  // 2: no dimming
    CaptureState capture_state = CaptureState::None;
    float saved_notice_time = 0.0f;
    bool recording_on = false;
    float elapsed_seconds = 0.0f;
    std::uint64_t recorded_bytes = 0;
    std::uint32_t capture_binding = 0;
    ArchiveSubject archive_subject;

    virtual bool publish(drav_presentation::PresentationDraft& draft,
                         const ShipCatalogueView& catalogue,
                         const drav_ship_data::PreparedShip* view,
                         const arena_data::PreparedArenaData& arena) = 0;
    // Fills a draft with the two meshes of the current ship.
    virtual bool publish_title_ship(drav_presentation::PresentationDraft& draft,
                                    const drav_ship_data::PreparedShip& view) = 0;
    virtual std::string recording_status_detail() const = 0;
    virtual std::string format_recording_bytes(std::uint64_t bytes) const = 0;
};

struct OperatorPreview {
    std::uint32_t tag = 1;  // 0: a preview
    bool has_supporting_node = false;
    std::uint16_t supporting_node = 0;
    std::int32_t x = 0, y = 0, z = 0;  // millimetres
    std::int32_t yaw = 0;              // millidegrees
    bool active = false;
    std::uint8_t mount_kind = 0;
    std::uint8_t verdict = 0;  // 0 to 10
};

struct ArenaFrameInputs;

struct LabelPillText {
    std::string_view text;
    float size = 12.0f;
    float line_height = 16.0f;
    float tracking = 0.2f;
    std::uint16_t weight = 400;
};

class MatchUi {
  public:
    virtual ~MatchUi() = default;

    std::uint32_t drawable_width = 0;
    std::uint32_t drawable_height = 0;
    std::uint8_t drawable_state = 0;  // 3: ready
    bool minimised = false;
    OperatorPreview preview;

    virtual bool publish(drav_presentation::PresentationDraft& draft,
                         const ArenaFrameInputs& inputs) = 0;
    // A filled label with its text.
    virtual bool push_label_pill(drav_presentation::PresentationDraft& draft,
                                 std::uint64_t fill_key, std::uint64_t text_key, float x, float y,
                                 float width, float height, const LabelPillText& text,
                                 std::uint32_t fill, std::uint32_t outline,
                                 std::uint32_t text_color) = 0;
};

// The cockpit's three in-world instrument screens (ids 31, 32 and 33) with their readings and
// refresh state, owned by the match HUD.
class CockpitInstruments {
  public:
    virtual ~CockpitInstruments() = default;
    // One frame while the cockpit of the local player's own ship is shown.
    virtual std::expected<void, std::uint16_t> publish(
        drav_presentation::PresentationDraft& draft, const MatchUi& match_ui,
        const CockpitSubject& subject, const drav_ship_data::PreparedShip& view, float dt,
        const arena_data::PreparedArenaData& arena) = 0;
    // A frame without the cockpit: the cockpit state goes back to its start (refresh
    // accumulator 0.1, nothing published, no facts), so the next cockpit frame refreshes at once.
    virtual void hide() noexcept = 0;
};

class KeyBindingLabels {
  public:
    virtual ~KeyBindingLabels() = default;
    virtual std::string keyboard_binding_label(std::uint32_t binding) const = 0;
};

struct ArenaFrameInputs {
    // The subjects of the deck groove and tower screen visual fixtures while they run: the deck's
    // module index and the target relay socket's index.
    std::optional<std::uint32_t> deck_groove_module;
    std::optional<std::uint32_t> tower_screen_socket;
    std::optional<std::uint32_t> focus_module;
    std::optional<std::uint32_t> designated_socket;
    ShipCatalogueView catalogue;
    bool catalogue_ready = false;
    MatchUi* match_ui = nullptr;
    std::uint8_t match_ui_mode = 1;  // 1 published, 2 none and no drawable
    WorldPresentation* world = nullptr;
    GameFrontend* front_end = nullptr;
    std::optional<DeployableSlots> deployable_override;
    std::span<const DeployableDebrisPart> debris;
    HangarOverride hangar_override;
    bool hide_sky = false;
    std::uint8_t local_team = 255;
    CockpitInstruments* cockpit = nullptr;
    const KeyBindingLabels* key_labels = nullptr;
};

}  // namespace drav_game_product::arena_presentation
