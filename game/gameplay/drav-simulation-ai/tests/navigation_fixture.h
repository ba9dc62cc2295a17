#pragma once
// NavigationFixture: a navigation grid drawn as ASCII rows, row 0 first (world z grows down the
// page). '.' is open, '#' not walkable, 'x' walkable but blocked. The planes live in the fixture;
// views borrow them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drav_simulation_ai/navigation.h"

namespace drav_simulation_ai::testing {

class NavigationFixture {
  public:
    NavigationFixture(const std::vector<std::string>& rows, std::uint32_t tile_size = 16)
        : grid_{static_cast<std::uint32_t>(rows.empty() ? 0 : rows[0].size()),
                static_cast<std::uint32_t>(rows.size()), tile_size} {
        const std::uint32_t words_per_row = (grid_.width + 31) / 32;
        walkable_.assign(std::size_t{grid_.height} * words_per_row, 0);
        blocked_.assign(walkable_.size(), 0);
        for (std::uint32_t y = 0; y < grid_.height; ++y) {
            EXPECT_EQ(rows[y].size(), grid_.width) << "row " << y;
            for (std::uint32_t x = 0; x < grid_.width && x < rows[y].size(); ++x) {
                const std::size_t word = std::size_t{y} * words_per_row + x / 32;
                const std::uint64_t bit = std::uint64_t{1} << (x % 32);
                if (rows[y][x] == '.' || rows[y][x] == 'x') walkable_[word] |= bit;
                if (rows[y][x] == 'x') blocked_[word] |= bit;
            }
        }
    }

    NavigationView view(std::uint64_t revision = 1) const {
        auto view = NavigationView::create(grid_, walkable_, blocked_, revision);
        EXPECT_TRUE(view.has_value());
        return *view;
    }
    const NavigationGrid& grid() const { return grid_; }
    std::uint32_t cell(std::uint32_t x, std::uint32_t y) const { return y * grid_.width + x; }
    // The world centre of cell (x, y).
    NavigationPoint centre(std::uint32_t x, std::uint32_t y) const {
        return cell_centre(grid_, cell(x, y));
    }

  private:
    NavigationGrid grid_;
    std::vector<std::uint64_t> walkable_;
    std::vector<std::uint64_t> blocked_;
};

}  // namespace drav_simulation_ai::testing
