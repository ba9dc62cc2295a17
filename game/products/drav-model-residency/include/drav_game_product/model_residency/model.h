#pragma once
// One declared model of the game's model residency and the values its entries share with the
// bootstrap, the progressive scene and the audio demand.

#include "drav_residency/session.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace drav_game_product::model_residency {

struct Model {
    std::optional<drav_residency::RequestHandle> request;
    std::optional<drav_residency::RetainHandle> retained;
    std::optional<drav_residency::RetainHandle> traced;
    drav_residency::ResourceId resource;
    std::optional<drav_residency::ResourceError> failure;
    bool demanded = false;
    bool quiet = false;
};

// Lines for standard error, each without its line break.
using ErrorLines = std::function<void(std::string_view line)>;
ErrorLines standard_error_lines();

// The request options of every model request: no deadline, no retry, priority 128.
inline constexpr drav_residency::RequestOptions kModelRequestOptions{std::nullopt, false, 128};
// Undeclared paths whose lookup line is written; later ones are only counted.
inline constexpr std::size_t kMaxReportedUndeclaredPaths = 1024;

}  // namespace drav_game_product::model_residency
