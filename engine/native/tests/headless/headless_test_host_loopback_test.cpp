// The headless test host's match groups: the process's UDP transport on 127.0.0.1, content and
// resources through the host's bindings, the content store on its commit worker.

#include "headless_test_host.h"

#include "drav_core/bounded_vec.h"
#include "drav_core/sha256.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using drav_headless::HeadlessTestHost;
namespace api = drav_host_api;

namespace {

// A port nobody holds right now on 127.0.0.1.
std::uint16_t unused_udp_port() {
    // The port field stays zero, so bind lets the system pick a free port, and getsockname then
    // writes the chosen number into address. Closing the socket frees the port again, which the
    // caller needs in order to bind it; it is not reserved in between.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

TEST(HeadlessTestHost, MatchGroupsReachTheTransportTheFilesAndTheContentStore) {
    drav_test::TempDir dir;
    const std::string arena = "{\"arena\":\"stand-in\"}";
    const std::string ship = "{\"ship\":\"stand-in\"}";
    const auto arena_path = dir.write("rift.runtime-arena.json", arena);
    const auto ship_path = dir.write("ship.runtime.json", ship);
    // The store folder is made before the host, whose commit worker is created on this path in the
    // constructor.
    std::filesystem::create_directories(dir.file("store"));
    drav_headless::HeadlessHostFiles files;
    files.runtime_arena = arena_path.string();
    files.ship_manifest = ship_path.string();
    files.content_root = dir.file("store").string();
    HeadlessTestHost headless(HeadlessTestHost::kMatchCapabilities, files);
    auto& host = headless.host();

    // Content 1 and 3, and resource 12 without a locator, are the bound files.
    auto bytes = drav_core::BoundedVec<std::uint8_t>::with_capacity(4096);
    // value_or(false) makes an error and an absent item fail alike.
    ASSERT_TRUE(host.read_content(3, bytes).value_or(false));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ship);
    // The buffer still holds the ship text here, so comparing it with the arena text alone also
    // shows that a read replaces earlier contents.
    ASSERT_TRUE(host.read_resource(api::HostResourceId{12}, std::nullopt, bytes).value_or(false));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), arena);

    // The UDP transport: a datagram to its own port comes back from 127.0.0.1.
    const std::uint16_t port = unused_udp_port();
    ASSERT_TRUE(host.initialize_transport(api::NetworkBind{"127.0.0.1", port}));
    const std::array<std::uint8_t, 3> payload{1, 2, 3};
    const auto self = *api::NetworkEndpoint::try_new("127.0.0.1", port);
    ASSERT_TRUE(host.send_datagram(self, payload));
    api::NetworkDatagramBuffer buffer;
    bool got = false;
    // Delivery is polled, not awaited: up to 200 tries with 2 ms sleeps allow at least 400 ms
    // before the test gives up.
    for (int i = 0; i < 200 && !got; ++i) {
        got = host.poll_datagram(buffer).value_or(false);
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(buffer.source().port(), port);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.payload().begin(), buffer.payload().end()),
              std::vector<std::uint8_t>(payload.begin(), payload.end()));

    // The content store: a staged package commits on the host's commit worker.
    const std::string package = "package bytes";
    api::ContentStoreRequest request;
    request.identity.fill(0x11);
    // The digest is computed from the same bytes that are appended, and total_bytes is their exact
    // count; the identity is just a fixed pattern.
    request.digest = drav_core::sha256::digest(package);
    request.total_bytes = package.size();
    ASSERT_TRUE(host.open_content_stage(request));
    // The whole package goes in one piece at offset 0.
    ASSERT_TRUE(host.append_content_stage(
        request, 0,
        std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size())));
    ASSERT_TRUE(host.start_content_stage_commit(request));
    std::optional<api::ContentCommitPoll> polled;
    // The commit runs on the host's worker, so its state is polled, for at least 500 x 2 ms = 1 s.
    // A failed poll ends the test at once, while a finished one is copied out, since poll lives
    // only for one pass of the loop.
    for (int i = 0; i < 500; ++i) {
        auto poll = host.poll_content_stage_commit();
        ASSERT_TRUE(poll);
        if (poll->state == api::ContentCommitPoll::State::Finished) {
            polled = *poll;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(polled.has_value());
    EXPECT_TRUE(polled->outcome.has_value());
    std::vector<std::uint8_t> read(package.size());
    ASSERT_TRUE(host.read_content_store(request, api::ContentStoreArea::Published, read));
    EXPECT_EQ(std::string(read.begin(), read.end()), package);
}

TEST(HeadlessTestHost, ReleasesTheTransportWhenItEnds) {
    const std::uint16_t port = unused_udp_port();
    {
        // The inner scope ends the first host before the second exists; its destructor shuts the
        // transport down.
        HeadlessTestHost first(drav_entry_abi::kCapabilityNetwork);
        ASSERT_TRUE(first.host().initialize_transport(api::NetworkBind{"127.0.0.1", port}));
    }
    // Bound again: the first host's socket is gone, so the port is free for a second host.
    HeadlessTestHost second(drav_entry_abi::kCapabilityNetwork);
    EXPECT_TRUE(second.host().initialize_transport(api::NetworkBind{"127.0.0.1", port}));
}
