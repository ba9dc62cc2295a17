#pragma once
// The cockpit fixtures the instrument tests, the world-UI pull test and the cockpit benchmark
// share: a ship whose cockpit cell holds the three instrument faces side by side, and the
// worst-case readings (every line filled, every meter drawn, a target and 23 contacts).

#include "drav_game_product/match_ui/cockpit_instruments.h"
#include "drav_ship_data/model.h"

#include <cstddef>
#include <utility>

namespace drav_game_product_test {

// The propulsion, ship and weapons faces (the weapons one left out when asked), 1.5 m up and 2 m
// ahead, facing the pilot.
inline drav_ship_data::ShipManifest cockpit_manifest(bool with_weapons = true) {
    drav_ship_data::ShipManifest m;
    m.shipID = "vu-r2-zozerarari";
    drav_ship_data::ShipCockpitCell cell;
    const char* roles[] = {"propulsion", "ship", "weapons"};
    for (int i = 0; i < (with_weapons ? 3 : 2); ++i) {
        drav_ship_data::ShipCockpitInstrument instrument;
        instrument.id = roles[i];
        instrument.role = roles[i];
        instrument.frame.position = {0.25 * (i - 1), 1.5, 2.0};
        instrument.frame.forward = {0.0, 0.0, 1.0};
        instrument.frame.up = {0.0, 1.0, 0.0};
        instrument.widthMetres = i == 1 ? 0.5 : 0.25;
        instrument.heightMetres = 0.4;
        cell.instruments.push_back(instrument);
    }
    m.cockpitCell = cell;
    return m;
}

inline drav_game_product::match_ui::cockpit::ScreenReadings worst_case_cockpit_readings() {
    namespace ck = drav_game_product::match_ui::cockpit;
    ck::ScreenReadings r{};
    for (auto& screen : r)
        for (auto& line : screen.lines)
            line.text = *drav_core::InlineText<256>::from("SUPPLY\n+7.50/S");
    for (std::size_t row : {0, 1, 2})
        r[0].lines[row].meter = 500;
    for (std::size_t row : {0, 1})
        r[1].lines[row].meter = 500;
    r[2].lines[0].meter = 500;
    ck::ContactPlotReadings plot;
    for (std::size_t k = 0; k < 23; ++k)
        plot.contacts[k] = {112 + static_cast<int>(k), 100, 1};
    plot.target = std::pair{112, 40};
    r[1].plot = plot;
    return r;
}

}  // namespace drav_game_product_test
