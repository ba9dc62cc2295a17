// Reads the input as a game launch plan with both readers: every refusal is the reader's own
// code, and an accepted plan holds values within their bounds.

#include "drav_game_product/game_launch.h"
#include "drav_game_product/tooling/launch.h"
#include "drav_host_api/secrets.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Official launches find no secrets.
class NoSecrets final : public drav_host_api::SecretSource {
  public:
    std::expected<drav_host_api::HostSecret, drav_host_api::HostSecretError> read_secret(
        const drav_host_api::HostSecretReference&,
        drav_host_api::HostSecretPurpose) noexcept override {
        return std::unexpected(drav_host_api::HostSecretError{});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace drav_game_product;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto tooling = tooling::launch::read_launch_text(text, std::nullopt);
    if (!tooling && tooling.error() != tooling::launch::kToolingRefused) std::abort();
    if (tooling && tooling->launch && tooling->launch->preview_session.size() > 96) std::abort();
    NoSecrets secrets;
    const auto launch = game_launch::load_network_text(text, secrets, "Operator");
    if (!launch) {
        if (launch.error() != game_launch::kLaunchRefused) std::abort();
        return 0;
    }
    if (launch->is_local()) {
        if (launch->spec &&
            (launch->spec->players_per_team < 1 || launch->spec->players_per_team > 12 ||
             launch->spec->arena_path.empty()))
            std::abort();
    } else if (!launch->network) {
        std::abort();
    }
    return 0;
}
