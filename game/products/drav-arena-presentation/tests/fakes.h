/*
 * Counts the publishing calls that arrive through the world, front-end, match-UI and cockpit
 * interfaces and answers with an outcome the test has preset. A test sets the failure switches and
 * the state to report first, runs a publish, then reads the counters and captured values. A
 * counter goes up before the failure check, so a refused call still counts as made. No counter is
 * ever reset, so counts add up over all frames published with the same object.
 */
#pragma once
// Recording stand-ins for the subsystems the arena frame calls through its seams.

#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_presentation/store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace drav_game_product::arena_presentation::test {

class RecordingWorld final : public WorldPresentation {
  public:
    std::expected<void, std::uint16_t> publish(drav_presentation::PresentationDraft&,
                                               const ShipCatalogueView&,
                                               const arena_data::PreparedArenaData&) override {
        ++published;
        if (fail_with != 0) return std::unexpected(fail_with);
        return {};
    }
    bool in_cockpit_view() const override { return cockpit_view; }
    std::optional<CockpitSubject> cockpit_subject() const override { return subject; }
    // Succeeds even when fail_with is set, since that code applies to publish alone. last_ready
    // keeps just the newest flag and starts false, so probes is what tells a false flag from no
    // call.
    std::expected<void, std::uint16_t> publish_residency_probe(
        drav_presentation::PresentationDraft&, const drav_ship_data::PreparedShip*,
        bool ready) override {
        ++probes;
        last_ready = ready;
        return {};
    }

    int published = 0;
    int probes = 0;
    bool last_ready = false;
    std::uint16_t fail_with = 0;
    bool cockpit_view = false;
    std::optional<CockpitSubject> subject;
};

class RecordingFrontend final : public GameFrontend {
  public:
    bool publish(drav_presentation::PresentationDraft&, const ShipCatalogueView&,
                 const drav_ship_data::PreparedShip*,
                 const arena_data::PreparedArenaData&) override {
        ++published;
        return !fail;
    }
    // Two meshes of the ship, at z 1 and 2.
    bool publish_title_ship(drav_presentation::PresentationDraft& draft,
                            const drav_ship_data::PreparedShip&) override {
        ++title_ships;
        for (std::uint64_t i = 1; i <= 2; ++i) {
            drav_presentation::MeshInstance mesh(
                *drav_presentation::PresentationId::try_new(i),
                *drav_presentation::AssetLocator::try_new("models/ship/hull.glb"));
            mesh.position = {0.0f, 0.0f, static_cast<float>(i)};
            // A refused mesh ends the call with false, but a mesh pushed before it stays in the
            // draft.
            if (!draft.push_mesh(mesh).is_accepted()) return false;
        }
        return true;
    }
    std::string recording_status_detail() const override { return "Saved to clips"; }
    std::string format_recording_bytes(std::uint64_t bytes) const override {
        // Integer division drops the remainder: 4096 bytes give "4 KB" and 1023 give "0 KB".
        return std::to_string(bytes / 1024) + " KB";
    }

    int published = 0;
    int title_ships = 0;
    bool fail = false;
};

class RecordingMatchUi final : public MatchUi {
  public:
    bool publish(drav_presentation::PresentationDraft&, const ArenaFrameInputs&) override {
        ++published;
        return !fail;
    }
    // Leaves the draft untouched, so a pill appears in pills and not among the frame's UI
    // commands. The four floats are dropped, and fail has no effect here. The text is copied into
    // a string of its own, so the record outlives the caller's text.
    bool push_label_pill(drav_presentation::PresentationDraft&, std::uint64_t fill_key,
                         std::uint64_t text_key, float, float, float, float,
                         const LabelPillText& text, std::uint32_t fill, std::uint32_t outline,
                         std::uint32_t text_color) override {
        pills.push_back({fill_key, text_key, std::string(text.text), fill, outline, text_color});
        return true;
    }

    struct Pill {
        std::uint64_t fill_key, text_key;
        std::string text;
        std::uint32_t fill, outline, text_color;
    };
    int published = 0;
    bool fail = false;
    std::vector<Pill> pills;
};

class RecordingCockpit final : public CockpitInstruments {
  public:
    std::expected<void, std::uint16_t> publish(drav_presentation::PresentationDraft&,
                                               const MatchUi&, const CockpitSubject&,
                                               const drav_ship_data::PreparedShip&, float,
                                               const arena_data::PreparedArenaData&) override {
        ++published;
        // Set before the failure check, so a failing publish changes fade as well.
        fade = 0.7f;
        if (fail_with != 0) return std::unexpected(fail_with);
        return {};
    }
    // Restores the value a new object starts with, so fade alone cannot tell a hidden cockpit from
    // one never touched; hidden can.
    void hide() noexcept override {
        ++hidden;
        fade = 0.1f;
    }
    int published = 0;
    int hidden = 0;
    float fade = 0.1f;  // stands for the cockpit state a frame without the cockpit resets
    std::uint16_t fail_with = 0;
};

class FixedKeyLabels final : public KeyBindingLabels {
  public:
    std::string keyboard_binding_label(std::uint32_t binding) const override {
        return "F" + std::to_string(binding);
    }
};

}  // namespace drav_game_product::arena_presentation::test
