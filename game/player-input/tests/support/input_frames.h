#pragma once
// Frames of physical input written as the host writes them: the raw input record that the
// recording host fakes hand to the product, and the snapshot that reading it gives.

#include "drav_host_api/input.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drav_player_input_test {

// One listed controller. Triggers rest at -1 as GLFW reports them.
struct Pad {
    std::string guid = "pad-0";
    std::string name = "Xbox 360 Controller";
    bool mapped = true;      // has a standard gamepad mapping
    bool state_read = true;  // a standard state was read this frame (mapped pads only)
    std::array<float, 6> axes{0.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f};
    std::uint16_t buttons = 0;
    std::uint8_t slot = 0;
};

struct Frame {
    bool focused = true;
    std::vector<std::uint16_t> keys;  // held host key codes
    std::vector<Pad> pads;
    // The frame's edges, from a host that reports them; none from an older host.
    std::optional<std::vector<drav_host_api::InputEdge>> edges = std::nullopt;
};

// The input record of the frame: 3568 bytes, or with edges 4088.
std::vector<unsigned char> raw_record(const Frame& frame);
// The snapshot the host boundary makes of that record; the frame must be valid.
drav_host_api::PhysicalInputSnapshot physical(const Frame& frame);

}  // namespace drav_player_input_test
