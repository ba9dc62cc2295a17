/*
 * Builds one-frame inputs for the front end's tests, plus a list of discovered servers. The four
 * input builders start from a default FrameInput and fill in one part of it, so a test that needs
 * two kinds of input has to merge them itself. Results of the try_new calls are dereferenced
 * unchecked, so arguments must be ones those calls accept.
 */
#include "frontend_test_support.h"

#include "samples.h"

#include <fmt/format.h>

namespace frontend_test {

FrameInput press(std::initializer_list<DravAction> pressed) {
    FrameInput in;
    // Sets pressed, held and value together, as a full digital press; values() below sets the
    // value alone.
    for (const DravAction a : pressed) {
        in.actions[a].pressed = true;
        in.actions[a].held = true;
        in.actions[a].value = 1.0f;
    }
    return in;
}

FrameInput typed(std::u32string_view text) {
    FrameInput in;
    const auto snapshot = drav_host_api::TextInputSnapshot::try_new(
        std::span<const char32_t>(text.data(), text.size()));
    // No pointer is given; the surface is the same 2048 by 1152 that Click defaults to.
    in.input = *drav_host_api::PhysicalInputSnapshot::try_new_with_interaction(
        true, {}, drav_host_api::SurfaceSize{2048, 1152}, {}, *snapshot, {});
    return in;
}

FrameInput click(Click at) {
    FrameInput in;
    const auto pointer = drav_host_api::PointerInputSnapshot::try_new(
        drav_host_api::PointerPosition{at.x, at.y}, false, false, true, 0.0f, 0.0f);
    in.input = *drav_host_api::PhysicalInputSnapshot::try_new_with_interaction(
        true, {}, drav_host_api::SurfaceSize{at.width, at.height}, *pointer, {}, {});
    return in;
}

FrameInput values(std::initializer_list<std::pair<DravAction, float>> analog) {
    FrameInput in;
    for (const auto& [a, v] : analog)
        in.actions[a].value = v;
    return in;
}

std::vector<drav_client_network::RenderedLanServer> lan_servers(std::size_t count) {
    namespace samples = drav_protocol::samples;
    std::vector<drav_client_network::RenderedLanServer> out;
    for (std::size_t i = 0; i < count; ++i) {
        auto fields = samples::discovery_advertisement(samples::Form::Minimal).fields();
        fields.server_name = *drav_protocol::ProtocolText<128>::try_new(fmt::format("Host {}", i));
        fields.arena_id = *drav_protocol::ProtocolText<128>::try_new(fmt::format("arena-{}", i));
        fields.human_players = 2;
        fields.max_players = 12;
        // The second server alone is in play; a list of one therefore holds just a lobby.
        fields.phase = *drav_protocol::ProtocolText<32>::try_new(i == 1 ? "playing" : "lobby");
        drav_client_network::RenderedLanServer server{
            0.0f, *drav_protocol::DiscoveryAdvertisement::try_new(fields),
            *drav_host_api::NetworkEndpoint::try_new(fmt::format("10.0.0.{}", i),
                                                     static_cast<std::uint16_t>(47000 + i))};
        out.push_back(server);
    }
    return out;
}

}  // namespace frontend_test
