#pragma once
// The official-play screen's retained toolkit document, for the screen's own code and its tests
// (which find nodes by key and dispatch input to them). Heavier than official.h: it pulls in
// the toolkit's document templates.

// Heavy includes: holds the UI publisher and paint commands by value

#include "drav_game_product/frontend/official.h"
#include "drav_ui/document.h"
#include "drav_ui/presentation.h"

#include <memory>
#include <optional>
#include <string_view>

namespace drav_game_product::frontend {

struct OfficialDocument {
    std::unique_ptr<drav_ui::UiDocument<OfficialMessage>> ui;
    drav_ui::UiPresentationPublisher publisher{kOfficialPublisherId};
    drav_ui::UiPaintCommands paint;
    std::optional<float> last_scale;

    static constexpr std::uint8_t kOfficialPublisherId = 3;

    // The live node of a key, if any.
    const drav_ui::UiRetainedNode* find(std::string_view key) const;
    std::optional<drav_ui::UiNodeHandle> find_handle(std::string_view key) const;
};

}  // namespace drav_game_product::frontend
