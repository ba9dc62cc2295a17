#pragma once
// Launch plan texts for the readers' tests: a version 6 plan without tooling, network or
// scenario, with lines replaced by index (0-based), and a secret source of fixed values.

#include "drav_host_api/secrets.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace drav_game_product_test {

struct PlanLine {
    std::size_t index;
    std::string text;
};

// The lines of a plain version 6 plan (24 lines), then `changes`; `version` 3 to 5 drops the
// later lines and sets the magic.
std::vector<std::string> plan_lines(std::initializer_list<PlanLine> changes = {}, int version = 6);
std::string join_plan(const std::vector<std::string>& lines);
std::string plan(std::initializer_list<PlanLine> changes = {}, int version = 6);

std::string read_file(const std::filesystem::path& path);

// Hands out the configured secrets by reference text; an absent one is Unavailable.
class FixedSecrets final : public drav_host_api::SecretSource {
  public:
    std::map<std::string, std::string> values;
    std::vector<std::pair<std::string, std::uint32_t>> reads;

    std::expected<drav_host_api::HostSecret, drav_host_api::HostSecretError> read_secret(
        const drav_host_api::HostSecretReference& reference,
        drav_host_api::HostSecretPurpose purpose) noexcept override;
};

}  // namespace drav_game_product_test
