#pragma once
// The seam between the hosted authority and the scripted runs that watch or steer its match. The
// authority calls its installed hooks at fixed points (the hosting player's command before and
// after it is applied, once a frame after the frame's fixed ticks, each message published to the
// hosting player's client, the client's ledgers and the shutdown) and hands them a read-only
// view of the match; what a run may touch goes through `AuthorityActions`. A normal game installs
// none, and the authority never names a run: the hooks come from the scenario library through
// `RenderedServerAuthority::install_hook`.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace drav_host_api {
class LogSink;
class PhysicsWorld;
}  // namespace drav_host_api
namespace drav_runtime {
class DravRuntime;
}

namespace drav_server::rendered {

class RenderedServerAuthorityError;
struct RenderedLocalCommand;
struct ClientAudioLedger;
struct ClientPresentationLedger;

// What a hook reads of the hosted match at one of its points, borrowed for the call.
struct AuthorityView {
    const drav_runtime::DravRuntime& runtime;
    // The lobby is in its playing phase (the frame's match phase); false at the command point
    // outside the match.
    bool match_phase = false;
};

// What a hook may use besides the view: the host's log for its lines, and, for a run that stages
// its match, the runtime and the physics world it steps.
struct AuthorityActions {
    drav_host_api::LogSink& log;
    drav_host_api::PhysicsWorld& physics;
    drav_runtime::DravRuntime& runtime;
};

class AuthorityHook {
  public:
    virtual ~AuthorityHook() = default;
    // The hosting player's command of the frame, before the authority applies it: what the run
    // changes in it is applied in place of the player's. Its failure refuses the command.
    virtual std::expected<void, RenderedServerAuthorityError> shape_command(const AuthorityView&,
                                                                            RenderedLocalCommand&);
    // The hosting player's command once the authority applied it, with the input tick it took.
    // Its failure refuses the command.
    virtual std::expected<void, RenderedServerAuthorityError> command_applied(
        const AuthorityView&, const RenderedLocalCommand&, std::uint64_t /*input_tick*/,
        AuthorityActions&);
    // Once a frame, after the frame's fixed ticks and the bots' liveness lines. Its failure ends
    // the frame with its error.
    virtual std::expected<void, RenderedServerAuthorityError> on_tick(const AuthorityView&,
                                                                      AuthorityActions&);
    // A message queued for the hosting player's client: its size and the queue's length with it.
    virtual void event_queued(std::size_t /*message_bytes*/, std::size_t /*queue_length*/) {}
    // A strategic snapshot published: its deployables, its encoded size and its chunks.
    virtual void strategic_published(std::uint64_t /*deployables*/, std::uint64_t /*encoded_bytes*/,
                                     std::uint32_t /*chunks*/) {}
    // The hosting player's client's ledgers of its frame, each only when the client keeps it.
    virtual void client_ledgers(const ClientAudioLedger* /*audio*/,
                                const ClientPresentationLedger* /*presentation*/) {}
    // The server shuts down: before its own last lines, with the host's log.
    virtual void on_shutdown(drav_host_api::LogSink&) {}
};

using AuthorityHooks = std::vector<std::unique_ptr<AuthorityHook>>;

}  // namespace drav_server::rendered
