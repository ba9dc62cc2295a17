#pragma once
// The UI scenes the display tests draw, with the checks of their pictures: a screen of four
// pure-colour commands (0 or 255 per channel, so the swapchain's encoding cannot move them) and
// one world panel.

#include "renderer/render_bridge.h"

#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace drav_ui_test {

using namespace drav_native;
using Colour = std::array<int, 3>;

inline BridgeUiCommand ui_command(std::uint32_t kind, int x, int y, int w, int h,
                                  std::uint32_t colour, int clip_width, int clip_height) {
    BridgeUiCommand c{};
    c.kind = kind;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.clip_width = clip_width;
    c.clip_height = clip_height;
    c.color = colour;
    c.opacity = 1.0F;
    return c;
}

// The 4 x 4 four-quadrant PNG the screen's image command names, under `folder`/assets/ui/.
inline void write_quadrant_png(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "assets/ui");
    const auto made = drav_test::run_python(
        "ui_png_fixture.py", {(folder / "assets/ui/quad.png").string(), "4", "4", "quadrants"});
    ASSERT_EQ(made.status, 0) << made.err;
}

// A white rounded rectangle, a green text cut by its clip, the quadrant image and a blue line on
// a screen of at least 320 x 180. The head points into the record: it is neither copied nor moved.
struct ScreenUi {
    ScreenUi(int width, int height) {
        BridgeUiCommand rect = ui_command(1, 20, 20, 80, 50, 0xFFFFFFFFu, width, height);
        rect.first_value = 12.0F;
        commands.push_back(rect);
        BridgeUiCommand words = ui_command(2, 120, 20, 150, 30, 0x00FF00FFu, width, height);
        words.clip_x = 120;
        words.clip_y = 20;
        words.clip_width = 60;  // cuts the text in the middle
        words.clip_height = 30;
        words.font_size = 20.0F;
        words.line_height = 24.0F;
        words.weight = 700;
        words.max_lines = 1;
        words.content_length = 8;
        text += "Dravmark";
        commands.push_back(words);
        BridgeUiCommand image = ui_command(3, 20, 100, 40, 40, 0xFFFFFFFFu, width, height);
        image.content_offset = static_cast<std::int32_t>(text.size());
        image.content_length = 11;
        text += "ui/quad.png";
        image.source_rect[2] = 1.0F;
        image.source_rect[3] = 1.0F;
        commands.push_back(image);
        BridgeUiCommand line = ui_command(4, 100, 150, 300, 150, 0x0000FFFFu, width, height);
        line.first_value = 4.0F;
        commands.push_back(line);
        const auto n = static_cast<std::int32_t>(commands.size());
        head.ui_commands = {commands.data(), static_cast<std::uint32_t>(n), n, n};
        const auto bytes = static_cast<std::int32_t>(text.size());
        head.ui_text = {text.data(), static_cast<std::uint32_t>(bytes), bytes, bytes};
        head.ui_generation = 1;
        head.generation = 1;
        head.scene_opacity = 1.0F;
    }
    ScreenUi(const ScreenUi&) = delete;
    ScreenUi& operator=(const ScreenUi&) = delete;

    std::vector<BridgeUiCommand> commands;
    std::string text;
    ApplicationFrameHead head{};
};

// The screen's picture over a black background; `at(x, y)` gives a pixel's red, green and blue.
template <class At>
void expect_screen_ui(const At& at) {
    const Colour black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0}, green{0, 255, 0},
        blue{0, 0, 255};
    // Rectangle: inside white, the extreme corner pixel background.
    EXPECT_EQ(at(60, 45), white);
    EXPECT_EQ(at(21, 35), white);
    EXPECT_EQ(at(20, 20), black);
    EXPECT_EQ(at(99, 69), black);
    // Text: green inside its clip, none outside (the text runs on past the clip's right edge).
    int inside = 0;
    int outside = 0;
    for (std::uint32_t y = 10; y < 60; ++y)
        for (std::uint32_t x = 110; x < 300; ++x) {
            const Colour c = at(x, y);
            const bool greenish = c[1] > 0 && c[0] == 0 && c[2] == 0;
            const bool in_clip = x >= 120 && x < 180 && y >= 20 && y < 50;
            (in_clip ? inside : outside) += greenish ? 1 : 0;
            if (!in_clip) {
                EXPECT_EQ(c, black) << x << "," << y;
            }
        }
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
    // Image: each quadrant's colour at its centre.
    EXPECT_EQ(at(30, 110), red);
    EXPECT_EQ(at(50, 110), green);
    EXPECT_EQ(at(30, 130), blue);
    EXPECT_EQ(at(50, 130), white);
    // Line: blue on its axis, background 3 px beside it.
    EXPECT_EQ(at(200, 149), blue);
    EXPECT_EQ(at(200, 150), blue);
    EXPECT_EQ(at(200, 146), black);
    EXPECT_EQ(at(200, 153), black);
}

// One white 64 x 32 pixel panel, 2 x 1 world units, centred on the origin facing +z.
struct WorldPanel {
    explicit WorldPanel(std::uint32_t generation) : world(std::make_unique<HostWorldUiFrame>()) {
        world->generation = generation;
        world->panel_count = 1;
        world->panels[0] = {};
        world->panels[0].id = 9;
        world->panels[0].right[0] = 1.0F;
        world->panels[0].up[1] = 1.0F;
        world->panels[0].world_width = 2.0F;
        world->panels[0].world_height = 1.0F;
        world->panels[0].pixel_width = 64;
        world->panels[0].pixel_height = 32;
        world->panels[0].command_count = 1;
        world->commands[0] = ui_command(1, 0, 0, 64, 32, 0xFFFFFFFFu, 64, 32);
        world->head.ui_commands = {world->commands, kWorldUiCommandCapacity, 1, 1};
        world->head.ui_text = {world->text, kWorldUiTextBytes, 0, 0};
        world->head.generation = generation;
        world->head.ui_generation = generation;
        world->head.scene_opacity = 1.0F;
        head.generation = generation;
        head.ui_generation = generation;
        head.scene_opacity = 1.0F;
        head.world_ui = world.get();
    }

    std::unique_ptr<HostWorldUiFrame> world;
    ApplicationFrameHead head{};
};

}  // namespace drav_ui_test
