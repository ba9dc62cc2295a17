// The hosted authority's installed hooks: the arming rule every hook shares, the hooks and the
// quick rotation, and the client's ledgers handed to the hooks.
#include "drav_host_api/product_host.h"
#include "drav_server/rendered/authority.h"

#include <string_view>

namespace drav_server::rendered {

namespace {

using Kind = RenderedServerAuthorityError::Kind;

// Wraps a payload-free kind so every refusal here has the same shape. Passing a kind that needs a
// payload would trip the assert inside of().
std::unexpected<RenderedServerAuthorityError> hook_refusal(Kind kind) {
    return std::unexpected(RenderedServerAuthorityError::of(kind));
}

}  // namespace

// A hook watches by default: every point it does not override lets the match go on.
std::expected<void, RenderedServerAuthorityError> AuthorityHook::shape_command(
    const AuthorityView&, RenderedLocalCommand&) {
    return {};
}

std::expected<void, RenderedServerAuthorityError> AuthorityHook::command_applied(
    const AuthorityView&, const RenderedLocalCommand&, std::uint64_t, AuthorityActions&) {
    return {};
}

std::expected<void, RenderedServerAuthorityError> AuthorityHook::on_tick(const AuthorityView&,
                                                                         AuthorityActions&) {
    return {};
}

bool RenderedServerAuthority::fixture_slots_empty() const noexcept {
    return hooks_.empty();
}

// The checks run before the push, so a refused hook is destroyed with its unique_ptr and hooks_
// stays unchanged. Because arming_guard insists on empty slots, a second install through here or
// install_seatless_hook returns Configuration.
RenderedServerAuthority::Status RenderedServerAuthority::install_hook(
    std::unique_ptr<AuthorityHook> hook) {
    if (!hook) return hook_refusal(Kind::Configuration);
    if (const auto owner = arming_guard(); !owner) return std::unexpected(owner.error());
    hooks_.push_back(std::move(hook));
    return {};
}

// Applies slot_guard alone, so unlike install_hook it succeeds when the LAN server has no local
// peer.
RenderedServerAuthority::Status RenderedServerAuthority::install_seatless_hook(
    std::unique_ptr<AuthorityHook> hook) {
    if (!hook) return hook_refusal(Kind::Configuration);
    if (auto guard = slot_guard(); !guard) return guard;
    hooks_.push_back(std::move(hook));
    return {};
}

// The hooks share one view and one set of actions for the call, in install order. The first error
// is returned at once, and hooks after it do not get this tick.
RenderedServerAuthority::Status RenderedServerAuthority::advance_hooks(
    const RenderedAuthorityHost& host, bool match_phase) {
    if (hooks_.empty()) return {};
    const AuthorityView view{runtime, match_phase};
    AuthorityActions actions{host.lan.log, host.lan.physics, runtime};
    for (auto& hook : hooks_) {
        if (auto stepped = hook->on_tick(view, actions); !stepped) return stepped;
    }
    return {};
}

void RenderedServerAuthority::deliver_client_ledgers(const ClientAudioLedger* audio,
                                                     const ClientPresentationLedger* presentation) {
    for (auto& hook : hooks_)
        hook->client_ledgers(audio, presentation);
}

// Slots are checked before the peer, so when both conditions fail the caller sees Configuration,
// not Trusted. On success it yields the local peer's player id, which install_hook tests but does
// not keep.
std::expected<drav_gameplay::PlayerId, RenderedServerAuthorityError>
RenderedServerAuthority::arming_guard() const {
    if (auto guard = slot_guard(); !guard) return std::unexpected(guard.error());
    if (!lan_server.local_peer) return hook_refusal(Kind::Trusted);
    return lan_server.local_peer->player;
}

// Refuses if the spec is for LAN, a hook is already installed, or full_match_performance is set.
RenderedServerAuthority::Status RenderedServerAuthority::slot_guard() const {
    if (spec_.lan || !fixture_slots_empty() || full_match_performance)
        return hook_refusal(Kind::Configuration);
    return {};
}

RenderedServerAuthority::Status RenderedServerAuthority::enable_quick_rotation(
    drav_host_api::ProductHost& host) {
    return enable_quick_rotation(RenderedAuthorityHost::of(host));
}

// Checks the spec directly instead of using slot_guard, so an installed hook does not block the
// rotation. A false result from the LAN server becomes Trusted.
RenderedServerAuthority::Status RenderedServerAuthority::enable_quick_rotation(
    const RenderedAuthorityHost& host) {
    if (spec_.lan) return hook_refusal(Kind::Configuration);
    if (!lan_server.enable_rotation_acceptance(host.lan.log, 60, "quick-play",
                                               "explicit-quick-play"))
        return hook_refusal(Kind::Trusted);
    return {};
}

}  // namespace drav_server::rendered
