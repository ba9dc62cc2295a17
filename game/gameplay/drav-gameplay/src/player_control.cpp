/*
 * Turns ship frames and control axes into text; a value outside the enumerators gets past the
 * switch and receives the name of the enum's zero value.
 */
#include "drav_gameplay/player_control.h"

namespace drav_gameplay {

std::string_view to_string(ShipFrameId frame) {
    switch (frame) {
        case ShipFrameId::ZozerarariV2:
            return "ZozerarariV2";
    }
    return "ZozerarariV2";
}

std::string_view to_string(ControlAxis axis) {
    switch (axis) {
        case ControlAxis::Negative:
            return "Negative";
        case ControlAxis::Neutral:
            return "Neutral";
        case ControlAxis::Positive:
            return "Positive";
    }
    return "Neutral";
}

}  // namespace drav_gameplay
