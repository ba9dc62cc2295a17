// Cost of the official envelope's cryptography and of the per-frame receive check: seal plus
// open of the largest envelope message (1120 bytes) and one poll with nothing waiting, each at
// the host's table function and through the product's RawProductHost.

#include "drav_native/network/packet_crypto.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_native/network/udp_transport.h"
#include "drav_native/runtime/product_application_host.h"
#include "network_test_support.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMessage = 1120;

// The product over the table the host runtime builds for an application with the network flag.
using drav_native_test::network_product_host;

// One packet: seal 1120 bytes with 12 bytes of associated data, then open them again.
void BM_HostSealOpen1120(benchmark::State& state) {
    const std::array<std::uint8_t, 32> key{1};
    std::array<std::uint8_t, 12> nonce{};
    const std::array<std::uint8_t, 12> ad{2};
    std::vector<std::uint8_t> plaintext(kMessage, 3), ciphertext(kMessage), opened(kMessage);
    std::array<std::uint8_t, 16> tag{};
    for (auto _ : state) {
        ++nonce[0];
        if (dravProductApplicationHostPacketCryptoAeadSealV1(
                nullptr, key.data(), nonce.data(), ad.data(), ad.size(), plaintext.data(), kMessage,
                ciphertext.data(), kMessage, tag.data()) != 0 ||
            dravProductApplicationHostPacketCryptoAeadOpenV1(
                nullptr, key.data(), nonce.data(), ad.data(), ad.size(), ciphertext.data(),
                kMessage, opened.data(), kMessage, tag.data()) != 0)
            state.SkipWithError("seal or open failed");
        benchmark::DoNotOptimize(opened.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMessage));
}
BENCHMARK(BM_HostSealOpen1120);

void BM_ProductSealOpen1120(benchmark::State& state) {
    auto host = network_product_host();
    const std::array<std::uint8_t, 32> key{1};
    std::array<std::uint8_t, 12> nonce{};
    const std::array<std::uint8_t, 12> ad{2};
    std::vector<std::uint8_t> plaintext(kMessage, 3), ciphertext(kMessage), opened(kMessage);
    std::array<std::uint8_t, 16> tag{};
    for (auto _ : state) {
        ++nonce[0];
        if (!host.aead_seal(key, nonce, ad, plaintext, ciphertext, tag) ||
            !host.aead_open(key, nonce, ad, ciphertext, tag, opened))
            state.SkipWithError("seal or open failed");
        benchmark::DoNotOptimize(opened.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMessage));
}
BENCHMARK(BM_ProductSealOpen1120);

// One poll of a bound 127.0.0.1 socket with nothing waiting.
void BM_HostEmptyPoll(benchmark::State& state) {
    if (networkInit("127.0.0.1", 0) != 0) {
        state.SkipWithError("cannot bind 127.0.0.1");
        return;
    }
    std::vector<std::uint8_t> payload(1400);
    char address[63];
    std::uint64_t length = 0;
    std::uint32_t address_length = 0;
    std::uint16_t port = 0;
    for (auto _ : state) {
        if (dravProductApplicationHostPollNetworkV1(nullptr, payload.data(), payload.size(),
                                                    &length, address, sizeof address,
                                                    &address_length, &port) != 1)
            state.SkipWithError("a datagram arrived");
    }
    state.SetItemsProcessed(state.iterations());
    networkShutdown();
}
BENCHMARK(BM_HostEmptyPoll);

// One 1,120-byte datagram from a bound 127.0.0.1 socket to a port of 127.0.0.1 (arg 0) or of
// "localhost" (arg 1) that nobody listens on: the send path with its destination's resolution.
void BM_HostSend1120(benchmark::State& state) {
    if (networkInit("127.0.0.1", 0) != 0) {
        state.SkipWithError("cannot bind 127.0.0.1");
        return;
    }
    const std::vector<std::uint8_t> payload(1120, 0x5A);
    const char* address = state.range(0) == 0 ? "127.0.0.1" : "localhost";
    const auto length = static_cast<std::uint32_t>(std::strlen(address));
    for (auto _ : state) {
        if (dravProductApplicationHostSendNetworkV1(nullptr, payload.data(), payload.size(),
                                                    address, length, 47999) != 0)
            state.SkipWithError("the send failed");
    }
    state.SetItemsProcessed(state.iterations());
    networkShutdown();
}
BENCHMARK(BM_HostSend1120)->Arg(0)->Arg(1);

void BM_ProductEmptyPoll(benchmark::State& state) {
    auto host = network_product_host();
    if (!host.initialize_transport({std::string("127.0.0.1"), 0})) {
        state.SkipWithError("cannot bind 127.0.0.1");
        return;
    }
    drav_host_api::NetworkDatagramBuffer buffer;
    for (auto _ : state) {
        const auto got = host.poll_datagram(buffer);
        if (!got || *got) state.SkipWithError("a datagram arrived");
    }
    state.SetItemsProcessed(state.iterations());
    host.shutdown_transport();
}
BENCHMARK(BM_ProductEmptyPoll);

}  // namespace
