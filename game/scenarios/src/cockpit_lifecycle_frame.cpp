/*
 * Condenses a published frame into the generation, instrument readings, camera facts and interior
 * count used for cockpit checks; absent parts leave their fields at the defaults.
 */
#include "drav_scenarios/cockpit_lifecycle_frame.h"

#include "drav_presentation/store.h"
#include "drav_scenarios/cockpit_lifecycle.h"

#include <vector>

namespace drav_game_product::acceptance {

CockpitPublishedView cockpit_published_view(const drav_presentation::PresentationFrame& frame) {
    CockpitPublishedView view;
    view.generation = frame.generation;
    if (frame.world_ui) {
        const auto& ui = *frame.world_ui;
        view.world_ui = true;
        const auto texts = ui.paint.texts();
        // Emptiness looks at the stored texts and panels, whether or not a command paints them.
        view.world_ui_empty = ui.panels.span().empty() && texts.empty();
        // The texts as painted: each text command names its text.
        std::vector<std::string_view> painted;
        // Readings come only from texts that a command names, so a stored but unpainted "SHIELD
        // 100%" gives no reading.
        for (const auto& command : ui.paint.commands()) {
            if (command.kind != drav_presentation::UiPaintKind::Text) continue;
            // A command whose index lies past the table is skipped, not read out of bounds.
            if (command.text_index < texts.size()) {
                painted.push_back(texts[command.text_index].text.as_str());
            }
        }
        view.shield_reading = cockpit_reading(painted, "SHIELD ");
        view.armor_reading = cockpit_reading(painted, "ARMOR ");
    }
    if (frame.camera) {
        view.camera = true;
        view.camera_explicit_up = frame.camera->up.has_value();
    }
    for (const auto& mesh : frame.meshes.span()) {
        // Hidden meshes are left out, so an interior that is loaded but not shown does not count.
        if (mesh.visible != 0 &&
            mesh.asset.as_str().find(kCockpitInteriorMarker) != std::string_view::npos) {
            ++view.visible_interiors;
        }
    }
    return view;
}

}  // namespace drav_game_product::acceptance
