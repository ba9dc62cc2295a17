// The official-play screen and the service's documents. Run by hand; timing is never asserted.
//   OfficialScreen/ChangedView: a synchronisation with a view that differs from the last one
//     (the status text alternates), then the publication of its paint output into a frame list.
//   OfficialScreen/IdleView: a synchronisation with the same view, nothing to rebuild.
//   CommunityDocuments/Directory256: decoding and checking a directory of 256 servers
//     (bytes per second over the body).

#include "drav_game_product/community/documents.h"
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_presentation/ui_paint.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

namespace {

using namespace drav_game_product;
using namespace drav_game_product::frontend;

// The count in the status text is written by hand and must match the loop's three servers.
CommunitySnapshot snapshot() {
    CommunitySnapshot s;
    s.available = true;
    s.handle = "PILOT_SEVEN";
    s.status = CommunityStatus::make("OFFICIAL SERVER DIRECTORY", "3 COMPATIBLE SERVER(S)", false);
    for (int i = 0; i < 3; ++i) {
        // The numbers agree with each other, 5 + 7 = 12, and match the player counts in the
        // directory entries that server writes.
        s.servers.push_back({fmt::format("SERVER {}", i), "gb-london", 5, 12, 7});
    }
    return s;
}

void changed_view(benchmark::State& state) {
    GameFrontend frontend;
    frontend.set_screen(FrontendScreen::Official);
    frontend.synchronize_community(snapshot());
    drav_presentation::UiPaintList list(512, 256, 16);
    std::uint64_t frame = 0;
    for (auto _ : state) {
        // Building the view from the frontend is inside the timing here, while the idle benchmark
        // builds it once beforehand.
        OfficialView view = OfficialView::from_frontend(frontend, false, std::nullopt);
        // Even frames end in a full stop and odd ones in an exclamation mark, so each view differs
        // from the one before. The equal length keeps the amount of text constant.
        view.status = (frame++ % 2 == 0) ? "Linked and ready." : "Linked and ready!";
        if (!frontend.official.synchronize(std::move(view), nullptr)) state.SkipWithError("sync");
        // The list is reused across frames; without clearing it, each publication would add to the
        // previous frame's commands.
        list.clear();
        if (!frontend.official.publish(list)) state.SkipWithError("publish");
        benchmark::DoNotOptimize(list.commands().size());
    }
}
BENCHMARK(changed_view)->Name("OfficialScreen/ChangedView");

void idle_view(benchmark::State& state) {
    GameFrontend frontend;
    frontend.set_screen(FrontendScreen::Official);
    frontend.synchronize_community(snapshot());
    // Synchronised once before the loop, so that even the first timed call meets a view it has
    // already seen.
    const OfficialView view = OfficialView::from_frontend(frontend, false, std::nullopt);
    (void)frontend.official.synchronize(view, nullptr);
    for (auto _ : state) {
        // synchronize is given a view to move from, so each iteration needs a fresh copy, and its
        // cost is included in the figure.
        OfficialView copy = view;
        if (!frontend.official.synchronize(std::move(copy), nullptr)) state.SkipWithError("sync");
    }
}
BENCHMARK(idle_view)->Name("OfficialScreen/IdleView");

// Doubled braces are fmt's escape for literal ones; only the four single pairs take arguments. The
// index goes into the id and the name, then is split over the last two parts of the host: 255
// gives 1 and 55, which keeps both in range and each host distinct.
std::string server(int i) {
    return fmt::format(
        R"({{"workerId":"w-{}","displayName":"LONDON POWER GRID {}","region":"gb-london",)"
        R"("endpoint":{{"host":"10.0.{}.{}","port":47070}},"phase":"lobby",)"
        R"("arena":{{"id":"power-grid","name":"Power Grid","hash":"0123456789abcdef"}},)"
        R"("humanPlayers":5,"maximumPlayers":12,"availableSlots":7,)"
        R"("compatibility":{{"protocolVersion":19,"buildId":"drav-alpha-0.1.7-p18",)"
        R"("rulesetId":"power-grid-v1","rulesetHash":"fedcba9876543210"}},)"
        R"("configFingerprint":"deadbeef","official":true,"updatedAt":"2026-01-02T03:04:05Z",)"
        R"("leaseExpiresAt":"2026-01-02T03:09:05Z"}})",
        i, i, i / 200, i % 200);
}

void directory_256(benchmark::State& state) {
    std::string body = R"({"apiVersion":"v1","generatedAt":"2026-01-02T03:04:05Z","servers":[)";
    for (int i = 0; i < 256; ++i) {
        // JSON allows no trailing comma, so the separator goes before every entry except the
        // first.
        if (i != 0) body += ",";
        body += server(i);
    }
    body += "]}";
    // A view into body, not a copy: body must not change from here on.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()),
                                              body.size());
    for (auto _ : state) {
        auto decoded =
            community::decode_success(community::CommunityRequestKind::ServerDirectoryRead, bytes);
        // check runs only on a decoded document, as the first test guards the dereference.
        if (!decoded || !community::check(*decoded, 1)) state.SkipWithError("rejected");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(body.size()));
}
BENCHMARK(directory_256)->Name("CommunityDocuments/Directory256")->Unit(benchmark::kMicrosecond);

}  // namespace
