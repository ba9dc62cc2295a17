/*
 * Checks a world-UI record from the outside in and turns a valid panel into a matrix. The frame
 * check settles the head and the array counts first, so that the later loops can index the arrays,
 * then gives each panel a consecutive run of commands and each text exactly one command. The panel
 * check is shared: the matrix builder runs it again, so its divisions never meet a zero pixel
 * size. Nothing is kept between calls.
 */
#include "scene/ui/world_ui_panels.h"

#include <cmath>
#include <cstdint>

#include "drav_entry_abi/presentation_records_v1.h"
#include "scene/ui/ui_command_kind.h"

namespace drav_native {

namespace {

using drav_entry_abi::RawUiCommandV1;
using drav_entry_abi::RawUiTextV1;
using drav_entry_abi::RawWorldUiPanelV1;
using drav_entry_abi::RawWorldUiPullV1;

using ui_command::kLine;
using ui_command::kRectangle;
using ui_command::kText;
using ui_command::kTextPrewarm;

float dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

bool all_finite(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Null counts as misaligned, so this also serves as the null check of an array.
bool aligned(const void* p, std::uintptr_t alignment) {
    return p != nullptr && reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

// Capacity, count and required count of one array of the record.
bool array_valid(const void* items, std::uint32_t capacity, std::uint32_t written,
                 std::uint32_t needed, std::uint32_t maximum, std::uintptr_t alignment) {
    // Needed must equal written, so a record whose arrays could not hold everything is refused,
    // not read in part. A zero capacity forces zero written, which is why the pointer may then be
    // anything.
    return capacity <= maximum && written <= capacity && needed == written &&
           (capacity == 0 || aligned(items, alignment));
}

bool text_valid(const RawUiTextV1& text) {
    // An empty text passes, but an empty font family does not. Letter spacing is the one measure
    // here that may be zero or negative.
    return text.text_length <= drav_entry_abi::kUiTextBytes && text.family_length >= 1 &&
           text.family_length <= drav_entry_abi::kUiFontFamilyBytes &&
           std::isfinite(text.font_size) && text.font_size > 0.0f && text.font_size <= 1024.0f &&
           std::isfinite(text.line_height) && text.line_height > 0.0f &&
           text.line_height <= 4096.0f && std::isfinite(text.letter_spacing) &&
           std::fabs(text.letter_spacing) <= 1024.0f && text.weight >= 1 && text.weight <= 1000 &&
           text.italic <= 1 && text.alignment <= 2 && text.max_lines != 0 && text.overflow <= 2;
}

}  // namespace

bool worldUiPanelValid(const RawWorldUiPanelV1* panel) {
    if (panel == nullptr || panel->id == 0) return false;
    const auto in_size = [](float v) { return std::isfinite(v) && v >= 0.01f && v <= 64.0f; };
    if (!in_size(panel->world_width) || !in_size(panel->world_height)) return false;
    if (panel->pixel_width < 32 || panel->pixel_width > 1024 || panel->pixel_height < 32 ||
        panel->pixel_height > 1024)
        return false;
    if (!all_finite(panel->center) || !all_finite(panel->right) || !all_finite(panel->up))
        return false;
    for (const float c : panel->center)
        if (std::fabs(c) > 1000000.0f) return false;
    // The squared lengths are compared, so the tolerance on the length itself is about half:
    // 1.00004 squares to about 1.00008 and passes, 1.0001 squares to about 1.0002 and fails. The
    // matrix builder relies on these axes being of unit length and at right angles.
    return std::fabs(dot(panel->right, panel->right) - 1.0f) < 0.0001f &&
           std::fabs(dot(panel->up, panel->up) - 1.0f) < 0.0001f &&
           std::fabs(dot(panel->right, panel->up)) < 0.0001f;
}

bool worldUiFrameValid(const RawWorldUiPullV1* record, std::uint64_t generation,
                       bool camera_present) {
    if (record == nullptr || record->version != 1 || record->size != sizeof(RawWorldUiPullV1) ||
        record->generation != generation)
        return false;
    // A record without panels is accepted with no camera.
    if (record->panels_written != 0 && !camera_present) return false;
    if (!array_valid(record->panels, record->panel_capacity, record->panels_written,
                     record->panels_needed, kMaxWorldUiPanels, 8) ||
        !array_valid(record->commands, record->command_capacity, record->commands_written,
                     record->commands_needed, kMaxWorldUiCommands, 8) ||
        !array_valid(record->texts, record->text_capacity, record->texts_written,
                     record->texts_needed, kMaxWorldUiTexts, 4))
        return false;

    // The command index at which the next panel must start. Panels with 3 and 2 commands have to
    // start at 0 and 3, and commands_written has to be 5, so runs can neither overlap nor leave
    // gaps.
    std::uint32_t claimed = 0;
    for (std::uint32_t p = 0; p < record->panels_written; ++p) {
        const RawWorldUiPanelV1& panel = record->panels[p];
        // The subtraction cannot wrap: each accepted panel adds at most what was left, so claimed
        // stays within commands_written.
        if (!worldUiPanelValid(&panel) || panel.first_command != claimed ||
            panel.command_count > record->commands_written - claimed)
            return false;
        for (std::uint32_t q = 0; q < p; ++q)
            if (record->panels[q].id == panel.id) return false;
        claimed += panel.command_count;
    }
    // Commands after the last panel's run belong to no panel and refuse the record.
    if (claimed != record->commands_written) return false;
    if (record->panels_written == 0 && record->texts_written != 0) return false;

    for (std::uint32_t t = 0; t < record->texts_written; ++t)
        if (!text_valid(record->texts[t])) return false;

    // Marks the texts already taken. Together with the last loop it makes commands and texts pair
    // one to one: a shared text fails at its second use, an unused one at the end.
    bool text_used[kMaxWorldUiTexts] = {};
    for (std::uint32_t c = 0; c < record->commands_written; ++c) {
        const RawUiCommandV1& command = record->commands[c];
        if (command.key == 0 || !std::isfinite(command.opacity) || command.opacity < 0.0f ||
            command.opacity > 1.0f || !std::isfinite(command.first_value) ||
            command.first_value < 0.0f || !std::isfinite(command.second_value) ||
            command.second_value < 0.0f || command.clip[2] < 0 || command.clip[3] < 0)
            return false;
        // A line may have negative rect[2] and rect[3], which other kinds may not, but its
        // first_value must be above zero where others may have zero.
        if (command.kind == kLine) {
            if (!(command.first_value > 0.0f) || command.first_value > 1024.0f) return false;
        } else if (command.rect[2] < 0 || command.rect[3] < 0) {
            return false;
        }
        if (command.kind == kText || command.kind == kTextPrewarm) {
            // The range test has to come first, since it keeps the index inside text_used as well
            // as inside the texts.
            if (command.index >= record->texts_written || text_used[command.index]) return false;
            text_used[command.index] = true;
        } else if (command.kind != kRectangle && command.kind != kLine) {
            return false;
        }
        // Keys must be unique over the whole record, not just within a panel. Comparing all pairs
        // stays cheap with at most 192 commands.
        for (std::uint32_t d = 0; d < c; ++d)
            if (record->commands[d].key == command.key) return false;
    }
    for (std::uint32_t t = 0; t < record->texts_written; ++t)
        if (!text_used[t]) return false;
    return true;
}

bool worldUiPanelModel(const RawWorldUiPanelV1* panel, float* matrix) {
    // On false the matrix is left unwritten.
    if (matrix == nullptr || !worldUiPanelValid(panel)) return false;
    const float* r = panel->right;
    const float* u = panel->up;
    const float sx = panel->world_width / static_cast<float>(panel->pixel_width);
    const float sy = panel->world_height / static_cast<float>(panel->pixel_height);
    // Right cross up: right (1,0,0) and up (0,1,0) give (0,0,1).
    const float normal[3] = {r[1] * u[2] - r[2] * u[1], r[2] * u[0] - r[0] * u[2],
                             r[0] * u[1] - r[1] * u[0]};
    // Pixel y runs against up, hence the negated second column, and the translation is the corner
    // half a width left of and half a height above the centre. A 2 by 1 panel centred on the
    // origin, with right +x and up +y, puts pixel (0,0) at (-1, 0.5, 0) and its far pixel corner
    // at (1, -0.5, 0).
    for (int i = 0; i < 3; ++i) {
        matrix[i] = r[i] * sx;
        matrix[4 + i] = -u[i] * sy;
        matrix[8 + i] = normal[i];
        matrix[12 + i] =
            panel->center[i] - r[i] * panel->world_width / 2.0f + u[i] * panel->world_height / 2.0f;
    }
    matrix[3] = 0.0f;
    matrix[7] = 0.0f;
    matrix[11] = 0.0f;
    matrix[15] = 1.0f;
    return true;
}

}  // namespace drav_native
