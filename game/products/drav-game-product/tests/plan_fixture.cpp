/*
 * Builds plan texts line by line and answers secret lookups from a map. plan chains plan_lines and
 * join_plan, so a test can change lines by index first and get one text last. FixedSecrets keeps
 * its own log of requests beside its values.
 */
#include "plan_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace drav_game_product_test {

std::vector<std::string> plan_lines(std::initializer_list<PlanLine> changes, int version) {
    std::vector<std::string> lines = {"DVG6", "0", "0", "0", "", "0", "0", "0", "0", "0", "0", "",
                                      "0",    "",  "",  "0", "", "0", "",  "",  "",  "",  "",  ""};
    const std::size_t counts[] = {20, 22, 23, 24};
    // Only versions 3 to 6 have an entry; version 4, for example, picks counts[1] and keeps 22
    // lines.
    lines.resize(counts[version - 3]);
    lines[0] = "DVG" + std::to_string(version);
    for (const auto& change : changes) {
        if (change.index >= lines.size()) lines.resize(change.index + 1);
        lines[change.index] = change.text;
    }
    return lines;
}

std::string join_plan(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) text += '\n';
        text += lines[i];
    }
    return text;
}

std::string plan(std::initializer_list<PlanLine> changes, int version) {
    return join_plan(plan_lines(changes, version));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::expected<drav_host_api::HostSecret, drav_host_api::HostSecretError> FixedSecrets::read_secret(
    const drav_host_api::HostSecretReference& reference,
    drav_host_api::HostSecretPurpose purpose) noexcept {
    const std::string name(reference.as_str());
    // Logged before the lookup, so failed reads show up in reads too.
    reads.emplace_back(name, static_cast<std::uint32_t>(purpose));
    const auto found = values.find(name);
    if (found == values.end()) return std::unexpected(drav_host_api::HostSecretError{});
    auto bytes = std::make_unique<std::uint8_t[]>(found->second.size());
    std::memcpy(bytes.get(), found->second.data(), found->second.size());
    auto secret =
        drav_host_api::HostSecret::from_boxed_bytes(std::move(bytes), found->second.size());
    if (!secret) return std::unexpected(drav_host_api::HostSecretError{});
    return std::move(*secret);
}

}  // namespace drav_game_product_test
