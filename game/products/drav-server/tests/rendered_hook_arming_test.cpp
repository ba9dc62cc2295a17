// The hosted authority's hook arming: the arming rule and the quick rotation.
#include "rendered_fixture.h"

namespace rendered_hook_arming_test {

namespace {

using namespace drav_rendered_test;
using Kind = RenderedServerAuthorityError::Kind;
using drav_gameplay::PlayerId;

// Has to appear in the log to the letter; its playingTicks=60 is the same number as the rotation
// limit checked below.
constexpr std::string_view kQuickRotationLine =
    "[rotation-acceptance-v1] phase=enabled owner=product launch=explicit-unsealed "
    "readyPolicy=automatic lane=quick-play playingTicks=60";

TEST(RenderedHookArming, QuickRotationSetsTheRotationAndWritesItsLine) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    ASSERT_TRUE(authority->enable_quick_rotation(h.host));
    const auto& lan = authority->lan_server;
    EXPECT_EQ(lan.rotation_acceptance_tag, 1u);
    EXPECT_EQ(lan.rotation_acceptance_limit, 60u);
    EXPECT_EQ(lan.rotation_acceptance_lane, "quick-play");
    EXPECT_EQ(lan.rotation_acceptance_reason, "explicit-quick-play");
    EXPECT_TRUE(h.log.contains(kQuickRotationLine));
    // It is no fixture: another hook may still arm.
    EXPECT_TRUE(authority->arming_guard());
    authority->shutdown(h.host);
}

// The two refusals come at different points. A LAN server is turned away with Configuration before
// anything is stored, so the tag stays 0 and no line appears. A local server stores its values
// first and writes the line afterwards, so a log that refuses gives Trusted with the limit already
// at 60.
TEST(RenderedHookArming, QuickRotationRefusals) {
    Hosted h;
    const auto lan = h.prepare(lan_spec());
    ASSERT_TRUE(lan);
    EXPECT_EQ(lan->enable_quick_rotation(h.host).error().kind(), Kind::Configuration);
    EXPECT_EQ(lan->lan_server.rotation_acceptance_tag, 0u);
    EXPECT_FALSE(h.log.contains(kQuickRotationLine));
    lan->shutdown(h.host);

    Hosted refused;
    const auto local = refused.prepare(local_spec());
    ASSERT_TRUE(local);
    refused.log.fail_with(drav_host_api::HostLogError::host_rejected(2));
    EXPECT_EQ(local->enable_quick_rotation(refused.host).error().kind(), Kind::Trusted);
    // The values stay stored although the line was refused.
    EXPECT_EQ(local->lan_server.rotation_acceptance_limit, 60u);
    refused.log.fail_with(std::nullopt);
    local->shutdown(refused.host);
}

// The rule has two parts. slot_guard refuses with Configuration on a LAN server, when a hook of
// either sort is in, or under the full-match observer. arming_guard adds the need for a local
// owner, whose absence gives Trusted, and returns that player on success. install_hook follows
// arming_guard and install_seatless_hook follows slot_guard, so each row tests all four calls
// against one expected refusal.
TEST(RenderedHookArming, TheArmingRule) {
    struct Row {
        const char* name;
        // A plain function pointer, so the row lambdas can capture nothing; an ASSERT in one of
        // them returns from the lambda alone, not from the test.
        void (*prepare)(RenderedServerAuthority&);
        // Empty when arming is allowed.
        std::optional<Kind> refusal;
    };
    const std::vector<Row> rows{
        {"a private match with its owner", [](RenderedServerAuthority&) {}, std::nullopt},
        {"a seatless hook",
         [](RenderedServerAuthority& a) {
             ASSERT_TRUE(a.install_seatless_hook(std::make_unique<AuthorityHook>()));
         },
         Kind::Configuration},
        {"an installed hook",
         [](RenderedServerAuthority& a) {
             ASSERT_TRUE(a.install_hook(std::make_unique<AuthorityHook>()));
         },
         Kind::Configuration},
        {"the full-match observer",
         [](RenderedServerAuthority& a) { a.full_match_performance = true; }, Kind::Configuration},
        {"no owner", [](RenderedServerAuthority& a) { a.lan_server.local_peer.reset(); },
         Kind::Trusted},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Hosted h;
        const auto authority = h.prepare(local_spec());
        ASSERT_TRUE(authority);
        row.prepare(*authority);
        const auto owner = authority->arming_guard();
        // The rule's first part alone refuses all but the missing owner.
        const auto slots = authority->slot_guard();
        // For example, the row without an owner expects Trusted, so slot_guard must still pass
        // there, while the observer row expects Configuration and fails both guards.
        const bool slots_refuse = row.refusal && *row.refusal == Kind::Configuration;
        EXPECT_EQ(slots.has_value(), !slots_refuse);
        if (!slots) {
            EXPECT_EQ(slots.error().kind(), Kind::Configuration);
        }
        if (row.refusal) {
            ASSERT_FALSE(owner);
            EXPECT_EQ(owner.error().kind(), *row.refusal);
            // Taken after the row's preparation, since two rows already hold a hook by now.
            const auto hooks = authority->hooks().size();
            const auto hooked = authority->install_hook(std::make_unique<AuthorityHook>());
            ASSERT_FALSE(hooked);
            EXPECT_EQ(hooked.error().kind(), *row.refusal);
            EXPECT_EQ(authority->hooks().size(), hooks) << "a refused hook stores nothing";
        } else {
            ASSERT_TRUE(owner);
            EXPECT_EQ(*owner, authority->lan_server.local_peer->player);
        }
        // A seatless hook needs only the first part: it goes in without an owner.
        const auto hooks = authority->hooks().size();
        // The slot is still free in the rows that passed slot_guard: the guards only ask, and the
        // refused install_hook stored nothing.
        const auto seatless = authority->install_seatless_hook(std::make_unique<AuthorityHook>());
        EXPECT_EQ(seatless.has_value(), !slots_refuse);
        if (slots_refuse) {
            EXPECT_EQ(seatless.error().kind(), Kind::Configuration);
            EXPECT_EQ(authority->hooks().size(), hooks) << "a refused hook stores nothing";
        } else {
            EXPECT_EQ(authority->hooks().size(), hooks + 1);
            // It holds the server's one run: every later arming is refused.
            EXPECT_EQ(authority->slot_guard().error().kind(), Kind::Configuration);
        }
        authority->full_match_performance = false;
        authority->shutdown(h.host);
    }
    Hosted h;
    const auto lan = h.prepare(lan_spec());
    ASSERT_TRUE(lan);
    EXPECT_EQ(lan->arming_guard().error().kind(), Kind::Configuration);
    EXPECT_EQ(lan->slot_guard().error().kind(), Kind::Configuration);
    EXPECT_EQ(lan->install_seatless_hook(std::make_unique<AuthorityHook>()).error().kind(),
              Kind::Configuration);
    // A null hook on a LAN server gets the same answer as a real one, and neither reaches the hook
    // list.
    EXPECT_EQ(lan->install_seatless_hook(nullptr).error().kind(), Kind::Configuration);
    EXPECT_TRUE(lan->hooks().empty());
    lan->shutdown(h.host);
}

}  // namespace

}  // namespace rendered_hook_arming_test
