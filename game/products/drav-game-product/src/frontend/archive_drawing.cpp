// The systems archive's drawing: the subject's meshes (ship, cannon, a strategic structure from
// its animated parts, or module products), the deck stage and the relay shield, then the
// archive's 2D frame and the subject's copy and action buttons.

#include "../draw_push.h"
#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_core/utf8.h"
#include "drav_core/utf8_case.h"
#include "drav_game_presentation/profiles.h"
#include "drav_game_product/arena_presentation/module_meshes.h"
#include "drav_game_product/frontend/archive_rendering.h"
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_game_product/frontend/rendering.h"
#include "drav_game_product/match_ui/primitives.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/prepared_ship.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace drav_game_product::frontend {
namespace {

using drav_presentation::AssetLocator;
using drav_presentation::MeshInstance;
using drav_presentation::PixelRect;
using drav_presentation::PresentationDraft;
using drav_presentation::PresentationId;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintList;
using drav_presentation::Vec3;
using match_ui::text_style;
using match_ui::primitives::push_outlined;
using match_ui::primitives::push_text;
namespace palette = match_ui::palette;

constexpr std::size_t kMaxParts = 64;

// The longest prefix of at most `limit` bytes that ends on a character boundary.
// The engineering copy's lines, and how much further down that puts everything under it than
// the three lines the panel was first laid out for.
constexpr std::uint16_t kEngineeringLines = 6;
// Six lines instead of three at 21 pixels each push everything below the engineering copy down by
// 63 pixels.
constexpr std::int32_t kEngineeringGrowth = 21 * (kEngineeringLines - 3);

// Steps back while the byte at the cut is a UTF-8 continuation byte. With a limit of 512 and a
// three-byte character starting at byte 511, the cut moves to 511 and drops that character whole.
std::string_view cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u)
        --end;
    return text.substr(0, end);
}

// The subtraction wraps and the cast keeps the low 16 bits, so the result lies between 0 and
// 65535. Subject 0 gives 46100 and subject 5 gives 46585.
float variation_base(std::size_t subject_index) {
    const auto term = static_cast<std::uint16_t>(97u * subject_index - 19436u);
    return drav_core::numeric::u32_to_f32(term);
}

drav_presentation::SurfaceTreatment first_group(float variation, std::array<float, 4> base,
                                                std::array<float, 2> pair) {
    return {{variation, base[0], base[1], base[2], base[3]}, pair[0], pair[1]};
}

// The id is dereferenced without a check, so callers must pass one that PresentationId accepts.
// Here they are fixed base ids, plus a part or entry index for the subject's meshes.
MeshInstance mesh(std::uint64_t id, AssetLocator locator) {
    return MeshInstance(*PresentationId::try_new(id), std::move(locator));
}

// The structure model the subject is drawn from, or none when the arena has none or the archive
// cannot draw it (a part index of 64 or more, more than 64 parts, a refused part locator, or a
// relay tower without a fitted shield sphere): the subject then falls back to its modules.
const arena_data::ArenaInfrastructureProduct* drawable_model(
    const archive::ArchiveSubject& subject, const arena_data::PreparedArenaData* arena) {
    if (arena == nullptr || subject.kind != archive::ArchiveKind::Structure) return nullptr;
    const auto wanted = subject.structure_variant == 1 ? arena_data::ArenaSocketKind::PowerCore
                                                       : arena_data::ArenaSocketKind::Relay;
    for (const auto& model : arena->infrastructure_products) {
        // The first model of the wanted kind settles the matter: if it fails a check below, the
        // result is none and later models are not tried.
        if (model.socket_kind != wanted) continue;
        if (model.components.size() > kMaxParts) return nullptr;
        for (const auto& part : model.components) {
            if (part.index >= kMaxParts || !AssetLocator::try_new(part.model)) return nullptr;
        }
        // publish_archive_relay_shield reports invalid when no sphere can be fitted. Testing the
        // same fit here sends such a tower to its module meshes and skips the shield.
        if (subject.id == "relay-tower" &&
            !drav_game_presentation::relay_shield::fitted_relay_shield(model.components)) {
            return nullptr;
        }
        return &model;
    }
    return nullptr;
}

// Places each part by easing it from its start to its final position, adding its parent's
// position, and pushing a mesh for the parts this subject shows. Positions are worked out in
// millimetres and converted to metres at the mesh. Parents must come before their children in the
// component list, because a parent not yet placed still reads as the origin.
PushOutcome publish_structure(PresentationDraft& draft, const archive::ArchiveSubject& subject,
                              std::size_t subject_index,
                              const arena_data::ArenaInfrastructureProduct& model,
                              float state_progress) {
    using drav_core::numeric::i32_to_f32;
    const float p = std::clamp(state_progress, 0.0f, 1000.0f);
    std::array<Vec3, kMaxParts> placed{};
    const bool every_part = subject.id == "relay-deployment-system";
    const float base = i32_to_f32(model.root_y_millimeters) / 1000.0f;
    for (const auto& part : model.components) {
        // Eases one coordinate over the part's own motion window with a smoothstep. From 0 to 2000
        // in a window of 200 to 600, progress 300 gives s = 0.25, a weight of 0.15625 and a
        // coordinate of 312.5.
        const auto axis = [&](std::int32_t from, std::int32_t to) {
            if (from == to) return i32_to_f32(from);
            // An empty or reversed window puts the part at its final position at once and keeps
            // the division below from having a zero divisor.
            if (part.motion_end_permille <= part.motion_start_permille) return i32_to_f32(to);
            const float s = std::clamp(
                (p - i32_to_f32(part.motion_start_permille)) /
                    (i32_to_f32(part.motion_end_permille) - i32_to_f32(part.motion_start_permille)),
                0.0f, 1.0f);
            return i32_to_f32(from) +
                   (i32_to_f32(to) - i32_to_f32(from)) * (s * s * (3.0f - 2.0f * s));
        };
        Vec3 at{axis(part.start_x_millimeters, part.final_x_millimeters),
                axis(part.start_y_millimeters, part.final_y_millimeters),
                axis(part.start_z_millimeters, part.final_z_millimeters)};
        // Only the parent's translation is inherited; its yaw and scale do not affect the child.
        if (part.parent && *part.parent < kMaxParts) {
            const Vec3 parent = placed[*part.parent];
            at = {at.x + parent.x, at.y + parent.y, at.z + parent.z};
        }
        // Guards the write into the fixed array. drawable_model has already refused such an index,
        // so a model that came through it does not fail here.
        if (part.index >= kMaxParts) return PushOutcome::invalid();
        // Stored before the role test below, so a child of a part that is not drawn still gets the
        // right position.
        placed[part.index] = at;
        const auto kind = static_cast<std::uint8_t>(part.role);
        // Roles below 4 are drawn only for the relay deployment system; other subjects show just
        // the parts with role 4 and above.
        if (kind < 4 && !every_part) continue;
        auto locator = AssetLocator::try_new(part.model);
        if (!locator) return PushOutcome::invalid();
        // The mesh id comes from the part's index, not its place in the list, so part indices must
        // be distinct for the ids to be.
        auto m = mesh(rendering::kArchiveSubjectId + part.index, std::move(*locator));
        m.position = {at.x / 1000.0f, at.y / 1000.0f - base, at.z / 1000.0f};
        // Half the yaw angle, as a quaternion about the vertical axis needs, with its scalar part
        // first. One quarter turn gives about 0.7071 for both the cosine and the sine.
        const float h = i32_to_f32(part.yaw_quarter_turns) * 1.5707964f / 2.0f;
        m.rotation = {std::cos(h), 0.0f, std::sin(h), 0.0f};
        const float scale = i32_to_f32(part.scale_permille) / 1000.0f;
        m.scale = {scale, scale, scale};
        m.render_class = kind == 1 ? 9u : kind >= 4 ? 3u : 4u;
        // Roles 0 to 2 are shown at any progress. Others appear only once progress has passed
        // their start, so a start of 0 is still hidden at progress 0. A hidden part is pushed all
        // the same, with visible at 0.
        m.visible =
            kind <= 2 ? 1 : (state_progress > i32_to_f32(part.visible_start_permille) ? 1 : 0);
        // With indices below 64 the product is at most 819, so neither narrowing cast changes it.
        // Part 2 of subject 5 gets 26 + 46585 = 46611.
        const auto variation = static_cast<float>(static_cast<std::int16_t>(
                                   static_cast<std::uint16_t>(13u * part.index))) +
                               variation_base(subject_index);
        m.material.surface_treatment =
            first_group(variation, {0.03f, 0.13f, 0.02f, 0.03f}, {0.0f, 3.0f});
        m.material.procedural_material =
            kind == 1 ? drav_presentation::ProceduralMaterial{{0.72f, 0.0f, 0.0f, 1.35f}}
                      : drav_presentation::ProceduralMaterial{{0.72f, 3.2f, 0.62f, 1.35f}};
        m.material.debug_color = kind == 1
                                     ? drav_presentation::DebugColor{0.008f, 0.012f, 0.018f, 1.0f}
                                     : drav_presentation::DebugColor{0.05f, 0.76f, 0.96f, 1.0f};
        DRAV_PUSH(draft.push_mesh(m));
    }
    return PushOutcome::accepted();
}

// Draws a subject from its list of module assets, one mesh per entry, with ids that follow the
// entry order. It serves module products as well as structures for which drawable_model found
// nothing to draw.
PushOutcome publish_modules(PresentationDraft& draft, const archive::ArchiveSubject& subject,
                            std::size_t subject_index, const arena_data::PreparedArenaData* arena) {
    for (std::size_t i = 0; i < subject.module_entries.size(); ++i) {
        const auto& entry = subject.module_entries[i];
        auto locator = AssetLocator::try_new(entry.asset_path);
        // A refused asset path ends the process here, whereas a refused material is handed back to
        // the caller as an invalid push.
        if (!locator) {
            std::fputs("Archive assets are bounded\n", stderr);
            std::abort();
        }
        auto material = rendering::archive_material(subject.id, subject_index, i, entry.asset_path);
        if (!material) return PushOutcome::invalid();
        auto m = mesh(rendering::kArchiveSubjectId + i, std::move(*locator));
        m.position = entry.position;
        m.scale = entry.scale;
        m.material = material->channels;
        m.render_class = material->render_class;
        // The hangar takes the material, dither and render class its module has in the arena
        // scene. The first module with the same model path wins; with no arena or no match, the
        // archive material set above stays.
        if (subject.id == "spawn-hangar-complex" && arena != nullptr) {
            for (const auto& module : arena->modules) {
                if (module.model != entry.asset_path) continue;
                const auto scene_material =
                    arena_presentation::module_meshes::module_material(module, false);
                m.material = scene_material.material;
                m.dither = scene_material.dither;
                m.render_class = scene_material.render_class;
                break;
            }
        }
        DRAV_PUSH(draft.push_mesh(m));
    }
    return PushOutcome::accepted();
}

// Draws the cannon alone, at three times its size, from the render resource that cannon_resource
// finds through the pitch joint. Any missing link, or a ship other than the expected one, makes
// the push invalid.
PushOutcome publish_cannon(PresentationDraft& draft, const archive::ArchiveSubject& subject,
                           const drav_ship_data::PreparedShip& ship) {
    const auto resource = rendering::cannon_resource(ship);
    // The folder prefix below is 29 bytes long, so a resource path of at most 211 keeps the whole
    // locator within 240 bytes. The ship id is checked because that prefix names this ship's
    // folder.
    if (!resource || ship.manifest().shipID != "vu-r2-zozerarari" || resource->path.size() > 211) {
        return PushOutcome::invalid();
    }
    auto locator = AssetLocator::try_new("models/ship/vu-r2-zozerarari/" + resource->path);
    if (!locator) return PushOutcome::invalid();
    auto material = rendering::archive_material(subject.id, 0, 0, locator->as_str());
    if (!material) return PushOutcome::invalid();
    auto m = mesh(rendering::kArchiveSubjectId, std::move(*locator));
    m.scale = {3.0f, 3.0f, 3.0f};
    m.material = material->channels;
    m.render_class = material->render_class;
    return draft.push_mesh(m);
}

// Both arrays are indexed by the numeric value of the subject's category, so their order must
// follow that enum and a new category needs an entry in each.
constexpr std::array<std::string_view, 3> kCategoryNames{"FLEET", "INFRASTRUCTURE", "STRUCTURES"};
constexpr std::array<std::string_view, 3> kCategoryLines{
    "FLIGHT SYSTEMS / ORDNANCE / CREW INTERFACES",
    "POWER ROUTING / DEPLOYMENT / STRATEGIC MACHINERY",
    "HABITATION / COVER / PLATFORM ENGINEERING"};

// Draws only the outlined box; the caller pushes the label separately. In this screen a label's
// key is its button's key plus 20, such as 7120 and 7140, which keeps the two sets apart.
PushOutcome push_button(UiPaintList& list, std::uint64_t key, PixelRect r, std::uint32_t fill,
                        float radius) {
    return push_outlined(list, key, r, fill, palette::kFrame, radius);
}

}  // namespace

// Pushes the subject's meshes first, then, unless a clean capture is wanted, the panel, the
// navigation buttons, the subject's copy and the actions. The first refused push ends the whole
// sequence and is returned, so whatever was pushed before it is already in the draft.
PushOutcome GameFrontend::publish_archive(PresentationDraft& draft,
                                          const drav_ship_data::PreparedShip* ship,
                                          const FrontendArenaScene& scene) {
    const SystemsArchive& a = archive;
    const archive::ArchiveSubject& subject = a.current();
    const arena_data::PreparedArenaData* data = scene.data;
    using archive::ArchiveKind;
    const arena_data::ArenaInfrastructureProduct* model = drawable_model(subject, data);
    switch (subject.kind) {
        case ArchiveKind::Ship:
        case ArchiveKind::Launcher:
            // Without a prepared ship the subject is left out, and the rest of the archive is
            // still drawn; a missing ship is not a failure here.
            if (ship != nullptr) DRAV_PUSH(rendering::publish_title_ship(draft, *ship, {}, 1));
            break;
        case ArchiveKind::Cannon:
            if (ship != nullptr) DRAV_PUSH(publish_cannon(draft, subject, *ship));
            break;
        case ArchiveKind::Structure:
        case ArchiveKind::ModuleProduct:
            // drawable_model accepts only the Structure kind, so a module product has no model and
            // takes the second branch.
            if (model != nullptr) {
                DRAV_PUSH(publish_structure(draft, subject, a.subject, *model, a.state_progress));
            } else {
                DRAV_PUSH(publish_modules(draft, subject, a.subject, data));
            }
            if (model != nullptr && subject.id == "relay-tower") {
                // A state index outside the subject's list, as with a subject that has no states,
                // falls back to shield mode 0.
                const auto mode =
                    a.state < subject.states.size()
                        ? static_cast<std::uint8_t>(subject.states[a.state].shield_mode)
                        : std::uint8_t{0};
                DRAV_PUSH(rendering::publish_archive_relay_shield(draft, *model, mode,
                                                                  a.archive_seconds));
            }
            if (subject.stage) DRAV_PUSH(rendering::publish_archive_stage(draft));
            break;
    }
    // A clean capture holds only the meshes, so it must return before anything is added to the UI
    // list.
    if (a.clean_capture) return PushOutcome::accepted();

    UiPaintList& list = draft.ui();
    DRAV_PUSH(push_text(list, 7101, {32, 24, 720, 48}, palette::kTeal, "SYSTEMS ARCHIVE",
                        text_style("ui-display", 44.0f, 48.0f, 600)));
    DRAV_PUSH(push_text(list, 7102, {32, 78, 720, 22}, palette::kMuted,
                        "FIELD MANUAL  /  COMPILED PRODUCTS  /  SCHEMA V2",
                        text_style("ui", 14.0f, 18.0f, 600)));
    const auto lines = static_cast<std::int32_t>(archive::subjects()[5].support_lines.size());
    // Top of the focus tag. Subject 5 has a support block above it: with four support lines it
    // starts at 499 + 60 + 63 = 622, while the others start at 532. The 15 per line matches the
    // line height in publish_archive_subject_copy.
    const std::int32_t copy_top = (a.subject == 5 ? 499 + 15 * lines : 469) + kEngineeringGrowth;
    const bool stated = a.subject == 4 || a.subject == 5;
    // Subjects 4 and 5 have a state block. It starts 119 below copy_top and its button ends 120
    // further on, at 239, so the actions at 247 clear it by 8. Without one, the product line ends
    // at 109, just above 111.
    const std::int32_t bottom = copy_top + (stated ? 247 : 111);
    // The height is measured from y = 126, so the panel's lower edge is at bottom + 94. That takes
    // in the action buttons and the hint, which ends at bottom + 82.
    DRAV_PUSH(push_outlined(list, 7100, {32, 126, 560, bottom - 32}, palette::kCard,
                            palette::kFrame, 8.0f));
    // The labels sit 13 pixels below the top of their 44-pixel buttons and are 18 high, which
    // leaves 13 below and centres them.
    DRAV_PUSH(push_button(list, 7120, {48, 142, 118, 44}, palette::kRow, 6.0f));
    DRAV_PUSH(push_text(list, 7140, {60, 155, 94, 18}, palette::kMuted, "\u2039 CATEGORY",
                        text_style("ui", 12.0f, 16.0f, 600)));
    DRAV_PUSH(push_button(list, 7121, {458, 142, 118, 44}, palette::kRow, 6.0f));
    DRAV_PUSH(push_text(list, 7141, {470, 155, 94, 18}, palette::kMuted, "CATEGORY \u203a",
                        text_style("ui", 12.0f, 16.0f, 600)));
    const auto category = static_cast<std::size_t>(subject.category);
    DRAV_PUSH(push_text(list, 7103, {216, 154, 240, 24}, palette::kTeal,
                        fmt::format("{}  {}/3", kCategoryNames[category], category + 1),
                        text_style("ui", 20.0f, 24.0f, 500)));
    DRAV_PUSH(push_text(list, 7104, {48, 193, 528, 16}, palette::kMuted, kCategoryLines[category],
                        text_style("ui", 11.0f, 15.0f, 600)));
    DRAV_PUSH(push_button(list, 7130, {48, 209, 260, 44}, palette::kRow, 5.0f));
    DRAV_PUSH(push_text(list, 7150, {64, 222, 228, 18}, palette::kMuted, "\u2039 PREVIOUS",
                        text_style("ui", 13.0f, 17.0f, 600)));
    DRAV_PUSH(push_button(list, 7131, {316, 209, 260, 44}, palette::kRow, 5.0f));
    DRAV_PUSH(push_text(list, 7151, {332, 222, 228, 18}, palette::kMuted, "NEXT \u203a",
                        text_style("ui", 13.0f, 17.0f, 600)));
    // Without an arena the span is empty, and product_identity then falls back to the subject's
    // own id for a structure.
    const std::span<const arena_data::ArenaInfrastructureProduct> models =
        data != nullptr
            ? std::span<const arena_data::ArenaInfrastructureProduct>(data->infrastructure_products)
            : std::span<const arena_data::ArenaInfrastructureProduct>();
    const std::string identity = rendering::product_identity(subject, models, ship);
    const auto position = archive::category_position(subject);
    // The category position counts from one, and the callee expects it from zero and adds the one
    // back for display. The anchors leave room for the focus tag and its text, which end 70 below
    // copy_top, and for the 30-pixel product line at 79.
    DRAV_PUSH(SystemsArchive::publish_archive_subject_copy(
        a.focus, a.state, draft, subject, position.position - 1, position.size, identity,
        {copy_top, copy_top + 79, copy_top + 119}));
    return SystemsArchive::publish_archive_actions(a.state, draft, subject.states, bottom,
                                                   bottom + 52);
}

// Draws the panel's text from top to bottom: fixed rows down to the engineering copy, then an
// optional support block, and last the focus, product and state parts at the caller's anchors. It
// takes focus and state as arguments and reads no archive object.
PushOutcome SystemsArchive::publish_archive_subject_copy(
    std::size_t focus, std::size_t state, PresentationDraft& draft,
    const archive::ArchiveSubject& subject, std::size_t position_in_category,
    std::size_t category_size, std::string_view product_identity, CopyAnchors anchors) {
    UiPaintList& list = draft.ui();
    DRAV_PUSH(push_text(list, 7105, {48, 262, 528, 28}, palette::kBright, subject.name,
                        text_style("ui", 20.0f, 24.0f, 500)));
    DRAV_PUSH(push_text(list, 7106, {48, 291, 528, 20}, palette::kTeal, subject.class_line,
                        text_style("ui", 13.0f, 18.0f, 600)));
    DRAV_PUSH(push_text(list, 7107, {48, 318, 528, 16}, palette::kTeal, "FIELD ROLE",
                        text_style("ui", 11.0f, 15.0f, 600)));
    DRAV_PUSH(push_text(list, 7108, {48, 338, 528, 42}, palette::kBright, subject.role,
                        text_style("ui", 15.0f, 21.0f, 400, 2)));
    DRAV_PUSH(push_text(list, 7109, {48, 385, 528, 16}, palette::kTeal, "ENGINEERING",
                        text_style("ui", 11.0f, 15.0f, 600)));
    // The longest engineering copy that fits its lines; a longer one ends on an ellipsis.
    auto engineering = text_style("ui", 15.0f, 21.0f, 400, kEngineeringLines);
    engineering.overflow = 1;
    // The height is 21 * 6 - 9 = 117, so the copy ends at 522, ten pixels above the support badge
    // or focus tag at 532. The text is cut to 512 bytes before it is pushed.
    DRAV_PUSH(push_text(list, 7110, {48, 405, 528, 21 * kEngineeringLines - 9}, palette::kBright,
                        cut(subject.engineering, 512), engineering));
    // The caller reserves room for this block only for the subject at index 5. A badge on another
    // subject would need copy_top in publish_archive to change with it.
    if (!subject.support_badge.empty()) {
        const std::int32_t support_top = 469 + kEngineeringGrowth;
        DRAV_PUSH(push_text(list, 7115, {48, support_top, 528, 16}, palette::kTeal,
                            subject.support_badge, text_style("ui", 11.0f, 15.0f, 600)));
        std::string joined;
        for (const auto line : subject.support_lines) {
            if (!joined.empty()) joined += '\n';
            joined += line;
        }
        // The same count sets the box height and the line limit, so each support line must fit the
        // width without wrapping.
        const auto n = static_cast<std::uint16_t>(subject.support_lines.size());
        DRAV_PUSH(push_text(list, 7116, {48, support_top + 20, 528, 15 * n}, palette::kBright,
                            joined, text_style("ui", 11.0f, 15.0f, 500, n)));
    }
    DRAV_PUSH(publish_archive_focus(focus, draft, subject.focuses, anchors.focus_top));
    DRAV_PUSH(push_text(list, 7114, {48, anchors.product_line_top, 528, 30}, palette::kFrame,
                        fmt::format("COMPILED PRODUCT // {}/{} // {}", position_in_category + 1,
                                    category_size, product_identity),
                        text_style("ui", 10.0f, 14.0f, 500, 2)));
    return publish_archive_state(state, draft, subject.states, anchors.state_top);
}

// Draws the tag with the focus number and title, then its description 28 pixels below the tag's
// top. Numbers are shown from one, so index 0 of three reads "FOCUS 1/3".
PushOutcome SystemsArchive::publish_archive_focus(std::size_t focus, PresentationDraft& draft,
                                                  std::span<const archive::ArchiveFocus> focuses,
                                                  std::int32_t top) {
    // The list must not be empty and the index must lie within it. The assertion is absent from
    // builds that define NDEBUG, so callers have to keep this rule themselves.
    assert(focus < focuses.size() && "the archive's focus lies in its subject's focus list");
    const auto& point = focuses[focus];
    // A tag with small corners: the bright fill shows no seam where a half-height pill's corner
    // pieces meet at a fractional pixel of a scaled window.
    const std::string text = fmt::format("FOCUS {}/{} // {}", focus + 1, focuses.size(),
                                         drav_core::utf8::to_upper(point.title));
    const PixelRect tag{48, top, 340, 24};
    DRAV_PUSH(push_outlined(draft.ui(), 7111, tag, palette::kGreen, palette::kFrame, 5.0f));
    DRAV_PUSH(push_text(draft.ui(), 7112, {tag.x + 8, top + 5, tag.width - 16, 14}, palette::kInk,
                        text, text_style("ui", 10.0f, 14.0f, 600)));
    return push_text(draft.ui(), 7113, {48, top + 28, 528, 42}, palette::kBright, point.text,
                     text_style("ui", 13.0f, 19.0f, 400, 2));
}

PushOutcome SystemsArchive::publish_archive_state(std::size_t state, PresentationDraft& draft,
                                                  std::span<const archive::ArchiveState> states,
                                                  std::int32_t top) {
    // A subject without states draws nothing here, and that counts as success, so the caller can
    // go on to the action buttons.
    if (state >= states.size()) return PushOutcome::accepted();
    const auto& s = states[state];
    match_ui::primitives::LabelPill pill;
    pill.rect = {48, top, 310, 24};
    const std::string text = fmt::format("STATE {}/{} // {}", state + 1, states.size(),
                                         drav_core::utf8::to_upper(s.title));
    pill.text = text;
    pill.fill_key = 7117;
    pill.text_key = 7118;
    pill.style = text_style("ui", 10.0f, 14.0f, 600);
    pill.fill = palette::kTeal;
    pill.outline = palette::kFrame;
    pill.text_color = palette::kInk;
    UiPaintList& list = draft.ui();
    DRAV_PUSH(match_ui::primitives::push_label_pill(list, pill));
    DRAV_PUSH(push_text(list, 7119, {48, top + 28, 528, 42}, palette::kBright, s.text,
                        text_style("ui", 13.0f, 19.0f, 400, 2)));
    // The button starts 76 below the block's top, six pixels after the two-line description ends
    // at 70.
    DRAV_PUSH(push_button(list, 7158, {48, top + 76, 528, 44}, palette::kTeal, 5.0f));
    return push_text(list, 7178, {64, top + 89, 496, 18}, palette::kInk, "CYCLE PRODUCT STATE",
                     text_style("ui", 13.0f, 17.0f, 600));
}

// Draws the three action buttons at y and the key hint at hint_top. With gaps of 8 the widths 170,
// 170 and 172 fill the 528 pixels from 48 to 576.
PushOutcome SystemsArchive::publish_archive_actions(std::size_t state, PresentationDraft& draft,
                                                    std::span<const archive::ArchiveState> states,
                                                    std::int32_t y, std::int32_t hint_top) {
    UiPaintList& list = draft.ui();
    const auto label = text_style("ui", 13.0f, 17.0f, 600);
    DRAV_PUSH(push_button(list, 7160, {48, y, 170, 44}, palette::kTeal, 5.0f));
    DRAV_PUSH(push_text(list, 7180, {64, y + 13, 138, 18}, palette::kInk, "FOCUS PART", label));
    DRAV_PUSH(push_button(list, 7161, {226, y, 170, 44}, palette::kRow, 5.0f));
    DRAV_PUSH(push_text(list, 7181, {242, y + 13, 138, 18}, palette::kBright, "RESET VIEW", label));
    DRAV_PUSH(push_button(list, 7162, {404, y, 172, 44}, palette::kRow, 5.0f));
    DRAV_PUSH(push_text(list, 7182, {420, y + 13, 140, 18}, palette::kBright, "BACK", label));
    // The state key is mentioned only when the subject has a current state, together with that
    // state's title.
    const std::string tail = state < states.size()
                                 ? fmt::format("R STATE ({})  \u2022  ESC BACK",
                                               drav_core::utf8::to_upper(states[state].title))
                                 : std::string("ESC BACK");
    return push_text(
        list, 7190, {48, hint_top, 528, 30}, palette::kMuted,
        "LEFT/RIGHT SUBJECT  \u2022  UP/DOWN CATEGORY  \u2022  ENTER FOCUS  \u2022  " + tail,
        text_style("ui", 10.0f, 14.0f, 500, 2));
}

namespace rendering {

// Picks the material channels and render class from the subject's id, and in the first group from
// the asset path too. The indices only feed the variation value, so equal modules in different
// places get different surface treatment.
std::expected<ArchiveMaterial, std::monostate> archive_material(std::string_view subject_id,
                                                                std::size_t subject_index,
                                                                std::uint64_t entry_index,
                                                                std::string_view asset_path) {
    // An entry index of 2^32 or more is refused before it is turned into a float; publish_modules
    // passes the refusal on as an invalid push.
    if (entry_index >= (std::uint64_t{1} << 32)) return std::unexpected(std::monostate{});
    // Follows the same rule as publish_structure: entry 2 of subject 5 gives 26 + 46585 = 46611.
    const float variation =
        drav_core::numeric::u64_to_f32(entry_index) * 13.0f + variation_base(subject_index);
    const auto is = [&](std::initializer_list<std::string_view> ids) {
        return std::find(ids.begin(), ids.end(), subject_id) != ids.end();
    };
    ArchiveMaterial out;
    auto& c = out.channels;
    if (is({"relay-tower", "power-conduit", "power-junction", "power-core-tower",
            "hangar-power-core", "relay-deployment-system"})) {
        c.surface_treatment = first_group(variation, {0.03f, 0.13f, 0.02f, 0.03f}, {0.0f, 3.0f});
        // Bay-well assets get the same dark colour, material and render class as role 1 in
        // publish_structure, and the rest of this group matches its glowing parts. Change both
        // places together to keep modules and animated models alike.
        if (asset_path.find("bay-well") != std::string_view::npos) {
            c.procedural_material =
                drav_presentation::ProceduralMaterial{{0.72f, 0.0f, 0.0f, 1.35f}};
            c.debug_color = drav_presentation::DebugColor{0.008f, 0.012f, 0.018f, 1.0f};
            out.render_class = 9;
        } else {
            c.procedural_material =
                drav_presentation::ProceduralMaterial{{0.72f, 3.2f, 0.62f, 1.35f}};
            c.debug_color = drav_presentation::DebugColor{0.05f, 0.76f, 0.96f, 1.0f};
            out.render_class = 3;
        }
    } else if (is({"platform-4x4", "fractured-platform"})) {
        c.surface_treatment = first_group(variation, {0.03f, 0.12f, 0.02f, 0.02f}, {0.0f, 1.0f});
        c.procedural_material = drav_presentation::ProceduralMaterial{{0.58f, 1.65f, 0.26f, 1.0f}};
        c.procedural_terrain = drav_presentation::ProceduralTerrain{0.0f, 1.0f, 0.35f, 0.0f};
        out.render_class = 2;
    } else if (is({"vu-r2-zozerarari", "plasma-cannon-left",
                   "three-cell-guided-rocket-launcher"})) {
        // The ship and its equipment set only a colour and a render class; surface treatment and
        // the procedural channels keep their defaults.
        c.debug_color = drav_presentation::DebugColor{0.08f, 0.9f, 0.58f, 1.0f};
        out.render_class = 5;
    } else if (is({"guided-rocket-v1"})) {
        out.render_class = 6;
    } else {
        // Ids that match no group land here, so a new subject gets this general structure material
        // until it is listed above.
        c.surface_treatment = first_group(variation, {0.04f, 0.14f, 0.02f, 0.03f}, {0.0f, 0.0f});
        c.procedural_terrain = drav_presentation::ProceduralTerrain{
            0.0f, 1.0f, 0.35f, subject_id == "ridge-tall" ? 2.0f : 1.0f};
        out.render_class = 3;
    }
    return out;
}

// Averages the positions of the anchors of one kind. Two engines at x = -2 and x = 2 give a centre
// at x = 0.
std::optional<Vec3> anchor_center(const drav_ship_data::PreparedShip& ship, std::string_view kind) {
    double sum[3] = {0.0, 0.0, 0.0};
    std::size_t count = 0;
    for (const auto& anchor : ship.manifest().anchors) {
        if (anchor.kind != kind) continue;
        const auto frame = ship.anchor_frame(anchor.id, 0.0f);
        // One anchor without a frame discards the whole result, since a mean over the remaining
        // anchors would lie off centre.
        if (!frame) return std::nullopt;
        sum[0] += frame->position.x;
        sum[1] += frame->position.y;
        sum[2] += frame->position.z;
        ++count;
    }
    // No anchor of this kind means no centre, and returning here also avoids a division by zero.
    if (count == 0) return std::nullopt;
    const double n = static_cast<double>(count);
    using drav_core::numeric::f64_to_f32;
    return Vec3{f64_to_f32(sum[0] / n), f64_to_f32(sum[1] / n), f64_to_f32(sum[2] / n)};
}

namespace {

Vec3 to_f32(const drav_ship_data::ShipVector3& v) {
    using drav_core::numeric::f64_to_f32;
    return {f64_to_f32(v.x), f64_to_f32(v.y), f64_to_f32(v.z)};
}

// Finds the point on the ship that a focus is attached to. None means a fixed focus or a part the
// ship lacks, and archive_camera then measures the focus offset from the origin.
std::optional<Vec3> focus_anchor(archive::FocusAnchor anchor,
                                 const drav_ship_data::PreparedShip& ship) {
    switch (anchor) {
        case archive::FocusAnchor::Fixed:
            return std::nullopt;
        case archive::FocusAnchor::CannonNode:
            if (const auto frame = ship.cannon_pitch_node_frame(0.0f))
                return to_f32(frame->position);
            return std::nullopt;
        case archive::FocusAnchor::MainEngines:
            return anchor_center(ship, "main-engine");
        case archive::FocusAnchor::RocketCells:
            return anchor_center(ship, "rocket-cell");
        case archive::FocusAnchor::LauncherSocket:
            for (const auto& socket : ship.manifest().equipmentSockets) {
                if (socket.id == "hardpoint-secondary-launcher")
                    return to_f32(socket.frame.position);
            }
            return std::nullopt;
    }
    return std::nullopt;
}

// How much farther a clean capture stands back, by subject.
float clean_framing(std::string_view subject) {
    if (subject == "vu-r2-zozerarari" || subject == "three-cell-guided-rocket-launcher")
        return 1.0f;
    if (subject == "plasma-cannon-left") return 0.8f;
    if (subject == "guided-rocket-v1") return 0.7f;
    // A factor above 1 moves the camera back and one below 1 brings it nearer, so the rocket at
    // 0.7 fills more of the picture than in the normal view.
    return 1.25f;
}

}  // namespace

// Takes the longer side of the arena, doubles it, applies a floor of 2400 and multiplies by the
// square root of 3 before adding 160. With 40 by 20 cells of size 64 the side is 2560 and the
// result about 9028. Small arenas, and one of zero size, get 5000.
float arena_far_plane(std::uint32_t width, std::uint32_t depth, std::uint32_t cell_size) noexcept {
    const float s = static_cast<float>(cell_size);
    const float hx = s * static_cast<float>(width) / 2.0f;
    const float hz = s * static_cast<float>(depth) / 2.0f;
    const float span = std::max({2.0f * hx, 2.0f * hz, 1.0f});
    return std::max(std::sqrt(3.0f) * std::max(2.0f * span, 2400.0f) + 160.0f, 5000.0f);
}

// Builds an orbit camera around the current focus. The aim point is the ship anchor plus the focus
// offset; distance, yaw and pitch combine the focus's own values with the user's orbit settings.
// The focus index must be valid for the subject, as in publish_archive_focus.
drav_presentation::Camera archive_camera(const SystemsArchive& a,
                                         const drav_ship_data::PreparedShip* ship, float far_clip) {
    using drav_core::math::f32_cos;
    using drav_core::math::f32_sin;
    const auto& subject = a.current();
    assert(a.focus < subject.focuses.size());
    const auto& focus = subject.focuses[a.focus];
    Vec3 anchor{};
    if (ship != nullptr) {
        if (const auto found = focus_anchor(static_cast<archive::FocusAnchor>(focus.anchor), *ship))
            anchor = *found;
    }
    const Vec3 aim{anchor.x + focus.offset.x, anchor.y + focus.offset.y, anchor.z + focus.offset.z};
    const float framing = a.clean_capture ? clean_framing(subject.id) : 1.0f;
    // The factors multiply, so an extent of 10, a focus factor of 0.5, an orbit scale of 1.2 and a
    // framing of 1 give a distance of 6.
    const float d = subject.extent * focus.distance_factor * a.orbit_distance_scale * framing;
    const float yaw = a.orbit_yaw + focus.yaw_offset;
    // The limit is applied after the focus offset is added, so no combination reaches straight up
    // or down, where the viewing direction would line up with the vertical axis.
    const float pitch = std::clamp(a.orbit_pitch + focus.pitch_offset, -1.3f, 1.3f);
    // Moving the target sideways by 18 percent of the distance, 1.8 at a distance of 10, puts the
    // subject off centre while the panel is drawn. A clean capture has no panel and keeps it in
    // the middle.
    const float side = a.clean_capture ? 0.0f : 0.18f * d;
    drav_presentation::Camera camera;
    // At zero yaw and pitch the eye sits at the aim point's z minus d; positive pitch lifts it.
    camera.eye = {aim.x + d * f32_sin(yaw) * f32_cos(pitch), aim.y + d * f32_sin(pitch),
                  aim.z - d * f32_cos(yaw) * f32_cos(pitch)};
    camera.target = {aim.x + side * f32_cos(yaw), aim.y, aim.z + side * f32_sin(yaw)};
    camera.vertical_fov_degrees = 46.0f;
    camera.near_clip = 0.1f;
    camera.far_clip = far_clip;
    return camera;
}

// Follows the pitch joint to its child node and from there to the node's render resource; a break
// at any step gives none. publish_cannon draws from this result and product_identity shows its
// digest, so the two name the same resource.
std::optional<CannonResource> cannon_resource(const drav_ship_data::PreparedShip& ship) {
    const auto joint = ship.cannon_pitch_joint();
    if (!joint) return std::nullopt;
    const auto& m = ship.manifest();
    const auto node = std::find_if(m.nodes.begin(), m.nodes.end(),
                                   [&](const auto& n) { return n.id == joint->childNodeID; });
    if (node == m.nodes.end()) return std::nullopt;
    const auto resource =
        std::find_if(m.renderResources.begin(), m.renderResources.end(),
                     [&](const auto& r) { return r.id == node->renderResourceID; });
    if (resource == m.renderResources.end()) return std::nullopt;
    return CannonResource{resource->path, resource->sha256};
}

// Builds the identity shown in the product line. Each kind uses its most specific source, and any
// case whose data is absent leaves the switch and ends on the subject's id, so the text has a
// fallback for every kind.
std::string product_identity(const archive::ArchiveSubject& subject,
                             std::span<const arena_data::ArenaInfrastructureProduct> models,
                             const drav_ship_data::PreparedShip* ship) {
    using archive::ArchiveKind;
    switch (subject.kind) {
        case ArchiveKind::ModuleProduct:
            if (!subject.product_key.empty()) return std::string(subject.product_key);
            break;
        case ArchiveKind::Ship:
            if (ship != nullptr) {
                return fmt::format("{}/{}", ship->manifest().artifactID,
                                   ship->manifest().renderSha256);
            }
            break;
        case ArchiveKind::Cannon:
            if (ship != nullptr) {
                if (const auto resource = cannon_resource(*ship)) {
                    return fmt::format("{}/plasma-cannon@{}", ship->manifest().artifactID,
                                       resource->sha256);
                }
            }
            break;
        case ArchiveKind::Launcher:
            if (ship != nullptr) {
                const auto& m = ship->manifest();
                for (const auto& socket : m.equipmentSockets) {
                    // Only the secondary launcher's socket with a module installed counts; the
                    // module's id is then looked up in the manifest for its kind.
                    if (socket.id != "hardpoint-secondary-launcher" || !socket.installedModuleID) {
                        continue;
                    }
                    for (const auto& module : m.modules) {
                        if (module.id == *socket.installedModuleID) {
                            return fmt::format("{}/{}:{}@{}", m.artifactID, module.id, module.kind,
                                               m.renderSha256);
                        }
                    }
                }
                // If no installed module was found, the launcher is identified by the ship's
                // artifact and render digest, the same text the ship subject gets.
                return fmt::format("{}/{}", m.artifactID, m.renderSha256);
            }
            break;
        case ArchiveKind::Structure: {
            const auto wanted = subject.structure_variant == 1
                                    ? arena_data::ArenaSocketKind::PowerCore
                                    : arena_data::ArenaSocketKind::Relay;
            // Takes the first model of the wanted kind, as drawable_model does, but without the
            // checks on its parts, since only its profile and digest are used.
            for (const auto& model : models) {
                if (model.socket_kind != wanted) continue;
                return fmt::format("{}/{}/{}", model.profile,
                                   subject.structure_variant == 1 ? "power_core" : "relay",
                                   model.product_sha256);
            }
            break;
        }
    }
    return std::string(subject.id);
}

// Pushes the deck under the subject: one platform module widened by 8 percent in x and z, with its
// height unchanged. Its variation is a constant, so the deck looks the same for each subject that
// uses it.
PushOutcome publish_archive_stage(PresentationDraft& draft) {
    auto locator = AssetLocator::try_new("models/modules/platform-4x4.glb");
    if (!locator) return PushOutcome::invalid();
    auto m = mesh(kArchiveStageId, std::move(*locator));
    m.scale = {1.08f, 1.0f, 1.08f};
    m.material.surface_treatment = first_group(46031.0f, {0.03f, 0.1f, 0.02f, 0.02f}, {0.0f, 1.0f});
    m.material.procedural_material =
        drav_presentation::ProceduralMaterial{{0.62f, 1.9f, 0.28f, 1.0f}};
    m.material.procedural_terrain = drav_presentation::ProceduralTerrain{0.0f, 1.0f, 0.35f, 0.0f};
    m.render_class = 2;
    m.velocity = {0.0f, 0.0f, 0.0f};
    m.color = 0xFFFFFFFFu;
    return draft.push_mesh(m);
}

PushOutcome publish_archive_relay_shield(PresentationDraft& draft,
                                         const arena_data::ArenaInfrastructureProduct& model,
                                         std::uint8_t shield_mode, float clock_seconds) {
    // Mode 2 means no shield, which is a success and not a refusal. Mode 1 changes the flag and
    // alpha set below, and other values share the default look.
    if (shield_mode == 2) return PushOutcome::accepted();
    const auto sphere = drav_game_presentation::relay_shield::fitted_relay_shield(model.components);
    if (!sphere) return PushOutcome::invalid();
    auto locator = AssetLocator::try_new("models/cube.glb");
    if (!locator) return PushOutcome::invalid();
    auto m = mesh(kArchiveShieldId, std::move(*locator));
    m.position = {
        sphere->centre.x,
        sphere->centre.y + drav_core::numeric::i32_to_f32(model.root_y_millimeters) / 1000.0f,
        sphere->centre.z};
    m.material.debug_color = drav_presentation::DebugColor{0.08f, 0.68f, 1.0f, 1.0f};
    const float d = 2.0f * sphere->radius;
    // The effect carries the sphere's diameter in its last two values, while the velocity below
    // carries the radius.
    m.material.effect = drav_presentation::MeshEffect{5, {0.08f, 0.68f, 1.0f, 2.8f, d, d}};
    m.render_class = 8;
    // These are effect inputs and not motion: the radius, a flag for mode 1 and the scaled clock.
    // A radius of 4 in mode 1 at 10 seconds gives 4, 1 and 17.
    m.velocity = {sphere->radius, shield_mode == 1 ? 1.0f : 0.0f, clock_seconds * 1.7f};
    m.color = 0xFFFFFFFFu;
    m.alpha = shield_mode == 1 ? 0.62f : 1.0f;
    return draft.push_mesh(m);
}

}  // namespace rendering
}  // namespace drav_game_product::frontend

// These assertions pin the exact bits of float constants used above, so a compiler that rounded
// one of the literals differently would stop the build. They repeat the literals, so changing a
// value above needs the matching line here changed by hand.
static_assert(drav_core::bit_cast<std::uint32_t>(1.5707964f) == 0x3fc90fdbu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.62f) == 0x3f1eb852u);
static_assert(drav_core::bit_cast<std::uint32_t>(1.7f) == 0x3fd9999au);
static_assert(drav_core::bit_cast<std::uint32_t>(46031.0f) == 0x4733cf00u);
