// Reads the input as an answer of the official service: the first byte picks the request kind
// (8 and above read a problem document) and the required slots, the rest is the body. Whatever
// passes the checks must be usable as it stands: a token the host can send, a key that decodes,
// a placement whose server fits the slots.

#include "drav_game_product/community/documents.h"
#include "drav_host_api/community_http.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace drav_game_product::community;
    if (size == 0) return 0;
    const std::uint8_t kind = data[0] & 0x0F;
    const std::uint64_t slots = 1 + (data[0] >> 4);
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    if (kind >= 8) {
        const auto problem = read_problem(body);
        if (problem && problem->valid() && (problem->code.empty() || problem->detail.empty())) {
            std::abort();
        }
        return 0;
    }
    const auto decoded = decode_success(static_cast<CommunityRequestKind>(kind), body);
    if (kind == 4 && (!decoded || !std::holds_alternative<PartyLeft>(*decoded))) std::abort();
    if (!decoded || !check(*decoded, slots)) return 0;
    if (const auto* session = std::get_if<DeviceSessionDocument>(&*decoded)) {
        const drav_host_api::CommunityHttpRequest request{drav_host_api::CommunityHttpMethod::Get,
                                                          "/api/v1/party",
                                                          {},
                                                          session->access_token.view()};
        if (!request.is_valid()) std::abort();
    }
    if (const auto* roster = std::get_if<PartyDocument>(&*decoded); roster && roster->party) {
        if (!normalize_short_code(roster->party->invite_code)) std::abort();
        if (roster->party->members.empty() || roster->party->members.size() > 6) std::abort();
    }
    if (const auto* placed = std::get_if<PlacementDocument>(&*decoded);
        placed && placed->placement) {
        const auto& placement = *placed->placement;
        if (placement.tickets.size() != 1) std::abort();
        if (!packet_key_bytes(placement.tickets[0].packet_key.view())) std::abort();
        if (!placement.server.compatible(slots)) std::abort();
    }
    if (const auto* listed = std::get_if<ServerDirectory>(&*decoded)) {
        if (listed->servers.size() > kMaxDirectoryEntries) std::abort();
        for (const auto& server : listed->servers) {
            if (server.maximum_players == 0 || server.maximum_players > 24) std::abort();
        }
    }
    return 0;
}
