#pragma once
// The one error of every ship and projectile kernel: an input that is not finite, or finite
// but outside its allowed range, named by a fixed text.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace drav_simulation {

struct SimulationInputError {
    enum class Kind : std::uint8_t { NonFinite, OutOfRange };

    Kind kind = Kind::NonFinite;
    std::string_view name;  // always a static text

    static constexpr SimulationInputError non_finite(std::string_view name) {
        return {Kind::NonFinite, name};
    }
    static constexpr SimulationInputError out_of_range(std::string_view name) {
        return {Kind::OutOfRange, name};
    }

    // "<name> must be finite" / "<name> is outside its valid range".
    std::string message() const;

    friend constexpr bool operator==(const SimulationInputError&,
                                     const SimulationInputError&) = default;
};

}  // namespace drav_simulation

template <>
struct fmt::formatter<drav_simulation::SimulationInputError> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const drav_simulation::SimulationInputError& error, Context& context) const {
        return fmt::formatter<std::string_view>::format(error.message(), context);
    }
};
