// The hosted authority's scenario hooks: their installation under the arming rule, their frame
// step, the command they shape before the authority applies it and the one
// they see once it is applied.
#include "rendered_fixture.h"

#include <string>
#include <vector>

namespace rendered_authority_hooks_test {

namespace {

using namespace drav_rendered_test;
using Kind = RenderedServerAuthorityError::Kind;

// Records what the authority hands it at each point; fails a chosen point from a chosen call on.
class RecordingHook final : public AuthorityHook {
  public:
    struct Seen {
        std::string point;
        bool match_phase = false;
        // The view's runtime and the actions' are the authority's own.
        const drav_runtime::DravRuntime* runtime = nullptr;
        const drav_runtime::DravRuntime* acted_on = nullptr;
        // At the applied point: the command's input tick and its ready flag.
        std::uint64_t input_tick = 0;
        std::optional<bool> ready{};
    };

    explicit RecordingHook(std::vector<Seen>& seen, std::string name = "hook")
        : seen_(seen), name_(std::move(name)) {}

    std::expected<void, RenderedServerAuthorityError> shape_command(
        const AuthorityView& view, RenderedLocalCommand& command) override {
        seen_.push_back({name_ + ":command", view.match_phase, &view.runtime, nullptr});
        if (fail_command) return std::unexpected(RenderedServerAuthorityError::of(*fail_command));
        if (ready) command.ready = *ready;
        return {};
    }
    std::expected<void, RenderedServerAuthorityError> command_applied(
        const AuthorityView& view, const RenderedLocalCommand& command, std::uint64_t input_tick,
        AuthorityActions& actions) override {
        seen_.push_back({name_ + ":applied", view.match_phase, &view.runtime, &actions.runtime,
                         input_tick, command.ready});
        if (fail_applied) return std::unexpected(RenderedServerAuthorityError::of(*fail_applied));
        return {};
    }
    std::expected<void, RenderedServerAuthorityError> on_tick(const AuthorityView& view,
                                                              AuthorityActions& actions) override {
        seen_.push_back({name_ + ":tick", view.match_phase, &view.runtime, &actions.runtime});
        if (fail_tick) return std::unexpected(RenderedServerAuthorityError::of(*fail_tick));
        return {};
    }

    std::optional<bool> ready;
    std::optional<Kind> fail_command;
    std::optional<Kind> fail_applied;
    std::optional<Kind> fail_tick;

  private:
    std::vector<Seen>& seen_;
    std::string name_;
};

TEST(RenderedAuthorityHooks, ANormalGameHasNoneAndInstallingKeepsTheArmingRule) {
    struct Row {
        const char* name;
        RenderedServerSpec spec;
        void (*prepare)(RenderedServerAuthority&);
        std::optional<Kind> refusal;
    };
    const std::vector<Row> rows{
        {"a private match with its owner", local_spec(), [](RenderedServerAuthority&) {},
         std::nullopt},
        {"a LAN-hosted server", lan_spec(), [](RenderedServerAuthority&) {}, Kind::Configuration},
        {"a filled fixture slot", local_spec(),
         [](RenderedServerAuthority& a) {
             ASSERT_TRUE(a.install_seatless_hook(std::make_unique<AuthorityHook>()));
         },
         Kind::Configuration},
        {"no owner", local_spec(),
         [](RenderedServerAuthority& a) { a.lan_server.local_peer.reset(); }, Kind::Trusted},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Hosted h;
        const auto authority = h.prepare(row.spec);
        ASSERT_TRUE(authority);
        EXPECT_TRUE(authority->hooks().empty()) << "a prepared server holds no hook";
        row.prepare(*authority);
        const std::size_t before = authority->hooks().size();
        std::vector<RecordingHook::Seen> seen;
        const auto installed = authority->install_hook(std::make_unique<RecordingHook>(seen));
        if (row.refusal) {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error().kind(), *row.refusal);
            EXPECT_EQ(authority->hooks().size(), before) << "a refused hook is not kept";
        } else {
            ASSERT_TRUE(installed);
            EXPECT_EQ(authority->hooks().size(), 1u);
            EXPECT_FALSE(authority->fixture_slots_empty());
            // The hook holds the server's one run: a fixture and a second hook are refused.
            EXPECT_EQ(authority->arming_guard().error().kind(), Kind::Configuration);
            EXPECT_EQ(authority->install_hook(std::make_unique<RecordingHook>(seen)).error().kind(),
                      Kind::Configuration);
            EXPECT_EQ(authority->hooks().size(), 1u);
        }
        authority->shutdown(h.host);
    }
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    EXPECT_EQ(authority->install_hook(nullptr).error().kind(), Kind::Configuration);
    EXPECT_TRUE(authority->hooks().empty());
    authority->shutdown(h.host);
}

TEST(RenderedAuthorityHooks, TheFrameStepsEachHookAndStopsAtAFailure) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    std::vector<RecordingHook::Seen> seen;
    auto hook = std::make_unique<RecordingHook>(seen);
    auto* recording = hook.get();
    ASSERT_TRUE(authority->install_hook(std::move(hook)));

    // A lobby frame: the hook sees it outside the match, over the authority's runtime.
    ASSERT_TRUE(authority->update(h.host, 1.0f / 60.0f));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].point, "hook:tick");
    EXPECT_FALSE(seen[0].match_phase);
    EXPECT_EQ(seen[0].runtime, &authority->runtime);
    EXPECT_EQ(seen[0].acted_on, &authority->runtime);

    // The match phase as the frame's own lobby snapshot reports it.
    seen.clear();
    ASSERT_TRUE(authority->advance_hooks(h.host, true));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].match_phase);

    // A failing hook ends the frame with its error.
    seen.clear();
    recording->fail_tick = Kind::HoverGlide;
    const auto failed = authority->update(h.host, 1.0f / 60.0f);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Kind::HoverGlide);
    EXPECT_EQ(seen.size(), 1u);
    authority->shutdown(h.host);
}

TEST(RenderedAuthorityHooks, TheShapedCommandIsTheOneApplied) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    std::vector<RecordingHook::Seen> seen;
    auto hook = std::make_unique<RecordingHook>(seen);
    auto* recording = hook.get();
    ASSERT_TRUE(authority->install_hook(std::move(hook)));
    auto& peer = *authority->lan_server.local_peer;

    // The player's command asks for nothing; the hook readies the seat.
    recording->ready = true;
    RenderedLocalCommand command;
    const auto tick = authority->submit(h.host, command);
    ASSERT_TRUE(tick);
    EXPECT_EQ(*tick, 1u);
    EXPECT_TRUE(peer.ready);
    EXPECT_EQ(h.log.messages(), std::vector<std::string>{"[lobby] rendered-local ready=true"});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].point, "hook:command");
    EXPECT_FALSE(seen[0].match_phase) << "the lobby is no match";
    EXPECT_FALSE(command.ready) << "the caller's command is left as it was";
    // Once applied, the hook sees the shaped command with the tick it took.
    EXPECT_EQ(seen[1].point, "hook:applied");
    EXPECT_FALSE(seen[1].match_phase);
    EXPECT_EQ(seen[1].runtime, &authority->runtime);
    EXPECT_EQ(seen[1].acted_on, &authority->runtime);
    EXPECT_EQ(seen[1].input_tick, 1u);
    EXPECT_EQ(seen[1].ready, std::optional<bool>(true));

    // A refusing hook refuses the command: no tick is taken, nothing is applied.
    seen.clear();
    recording->ready = false;
    recording->fail_command = Kind::Configuration;
    const auto refused = authority->submit(h.host, command);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::Configuration);
    EXPECT_TRUE(peer.ready);
    EXPECT_EQ(peer.last_applied_input_tick, 1u);
    ASSERT_EQ(seen.size(), 1u) << "a refused command is never applied";

    // A hook refusing the applied command refuses it after the fact: its tick is taken.
    seen.clear();
    recording->fail_command.reset();
    recording->fail_applied = Kind::HoverGlide;
    const auto late = authority->submit(h.host, command);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind(), Kind::HoverGlide);
    EXPECT_EQ(peer.last_applied_input_tick, 2u);
    EXPECT_FALSE(peer.ready);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].input_tick, 2u);
    authority->shutdown(h.host);
}

}  // namespace

}  // namespace rendered_authority_hooks_test
