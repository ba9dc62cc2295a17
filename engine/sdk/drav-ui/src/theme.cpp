/*
 * Builds the default dark theme and hands out one shared instance of it. DefaultUiTheme::dark()
 * runs theme::dark_theme() on its first call and returns the same object from then on, so callers
 * can keep a pointer to it.
 */
#include "drav_ui/theme.h"

namespace drav_ui {

namespace {
// Weight, colour, alignment and the other fields keep the UiTextStyle defaults.
UiTextStyle style(const char* family, float size, float line_height) {
    UiTextStyle s;
    s.family = make_shared_text(family);
    s.size = size;
    s.line_height = line_height;
    return s;
}
}  // namespace

namespace theme {
UiTheme dark_theme() {
    UiTheme t;
    // Callers index these steps by position: text_field_parts takes spacing[1], 4, as its column
    // gap and spacing[2], 8, as its padding.
    t.spacing = {2.0f, 4.0f, 8.0f, 12.0f, 16.0f, 24.0f, 32.0f, 48.0f};
    t.backdrop = 0x05080D60u;
    t.panel = 0x0E151EBEu;
    t.surface = 0x19232FCCu;
    t.outline = 0x4F6C81FFu;
    t.text = 0xEBF6FAFFu;
    t.text_muted = 0x97B0BCFFu;
    t.accent = 0x49E7C0FFu;
    t.on_accent = 0x031412FFu;
    t.success = 0x5CE88FFFu;
    t.warning = 0xFFBE4CFFu;
    t.danger = 0xFF5B6CFFu;
    t.shadow = 0x00000048u;
    t.radius_small = 3.0f;
    t.radius_medium = 6.0f;
    t.radius_large = 10.0f;
    t.radius_pill = 999.0f;
    t.display = style("ui-display", 44.0f, 48.0f);
    t.headline = style("ui-display", 30.0f, 36.0f);
    t.title = style("ui", 21.0f, 26.0f);
    t.body = style("ui", 16.0f, 22.0f);
    t.label = style("ui", 14.0f, 18.0f);
    t.caption = style("ui", 12.0f, 16.0f);
    t.durations = {90u, 160u, 240u};
    return t;
}
}  // namespace theme

const UiTheme& DefaultUiTheme::dark() {
    // A local static is built once, even with several threads calling.
    static const UiTheme instance = theme::dark_theme();
    return instance;
}

}  // namespace drav_ui
