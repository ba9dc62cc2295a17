/*
 * Turns a small set of plain state into a description of one screen. The method describe() is
 * const: it reads name, picked and rows, and adds the field, the button row and the list to the
 * scope it is given. Each step returns its build error at once, so a failure leaves out whatever
 * would have come after it. A caller changes the public fields between calls and describes again
 * to get a changed screen.
 */
#pragma once
// A screen of the size the official-play screen has: a text field, a flow row of buttons and a
// scroll column of rows, with its own state and messages. Shared by the end-to-end test, the
// allocation test and the benchmark.

#include "drav_ui/document.h"
#include "drav_ui/text_edit.h"

#include <fmt/format.h>

#include <string>

namespace drav_ui_sample {

enum class Message { Pick, Clear };

struct Screen {
    drav_ui::UiTextEditState name{32};
    // No button index equals -1, so no button is highlighted until this is set to a value from 0
    // to 5.
    int picked = -1;
    int rows = 12;

    drav_ui::UiScope<Message>::Result describe(drav_ui::UiScope<Message>& s) const {
        using namespace drav_ui;
        using Result = UiScope<Message>::Result;
        auto spec = UiTextFieldSpec::make(*UiKey::try_new("name"), "Callsign", name.text(),
                                          {name.start(), name.end(), name.caret()});
        spec.placeholder = "type a callsign";
        spec.helper = "letters and digits";
        if (auto r = s.text_field(spec); !r) return r;

        UiNodeProps<Message> buttons;
        buttons.key = *UiKey::try_new("buttons");
        if (auto r = s.container(
                std::move(buttons), UiNodeKind::FlowRow, UiLinearLayout{8.0f, 0, 1},
                [this](UiScope<Message>& row) -> Result {
                    for (int i = 0; i < 6; ++i) {
                        auto m = UiModifier{}.size(120, 40);
                        // Each modifier step can fail, so the next one runs only on a success; the
                        // first error is kept and returned below as a build error.
                        if (m) m = std::move(*m).background(i == picked ? 0x49E7C0FF : 0x19232FCC);
                        if (m) m = std::move(*m).clickable(true, {});
                        if (!m) return std::unexpected(UiBuildError::from(m.error()));
                        UiNodeProps<Message> p{*UiKey::try_new(fmt::format("button{}", i)),
                                               std::move(*m), Message::Pick, std::nullopt};
                        if (auto r = row.text(std::move(p), fmt::format("Option {}", i), {}); !r)
                            return r;
                    }
                    return {};
                });
            !r)
            return r;

        UiNodeProps<Message> list;
        list.key = *UiKey::try_new("list");
        list.modifier = *UiModifier{}.clip(4);
        return s.container(
            std::move(list), UiNodeKind::ScrollColumn, UiLinearLayout{4.0f, 0, 0},
            [this](UiScope<Message>& col) -> Result {
                for (int i = 0; i < rows; ++i) {
                    UiNodeProps<Message> p;
                    // The key comes from the index, so row3 has the same key on each call, even
                    // after rows has changed.
                    p.key = *UiKey::try_new(fmt::format("row{}", i));
                    p.modifier = *UiModifier{}.padding_all(4);
                    if (auto r = col.text(std::move(p), fmt::format("Row {}", i), {}); !r) return r;
                }
                return {};
            });
    }
};

}  // namespace drav_ui_sample
