// Serves one package file with the host's map-package server until SIGTERM or SIGINT, for tests
// that point real HTTP clients at it:
//   drav-content-serve ADDRESS PORT PATH IDENTITY_HEX DIGEST_HEX
// Prints "port N" once listening; on a start failure prints "start-failed CODE" and exits 1.

#include "drav_native/content/content_server.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> g_stop{0};

void on_signal(int) {
    g_stop.store(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT PATH IDENTITY_HEX DIGEST_HEX\n", argv[0]);
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const auto port = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10));
    const std::int32_t started = networkContentHostStart(argv[1], port, argv[4], argv[5], argv[3]);
    if (started != 0) {
        std::printf("start-failed %d\n", started);
        return 1;
    }
    std::printf("port %u\n", static_cast<unsigned>(networkContentHostPort()));
    std::fflush(stdout);
    while (g_stop.load() == 0) {
        const std::int32_t result = networkContentHostPump(262'144);
        if (result == 1) {
            const struct timespec pause { 0, 1'000'000 };
            nanosleep(&pause, nullptr);
        }
    }
    networkContentHostStop();
    return 0;
}
