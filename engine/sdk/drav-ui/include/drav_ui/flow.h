#pragma once
// The running state of one line of a flow row.

#include <cstddef>
#include <cstdint>

namespace drav_ui::flow {

struct Line {
    std::size_t count = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Adds an item, with the spacing before it when the line already holds one (saturating).
    void push(std::int32_t item_width, std::int32_t item_height, std::int32_t spacing) noexcept;
};

}  // namespace drav_ui::flow
