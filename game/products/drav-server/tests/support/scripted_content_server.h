#pragma once
// A host content transfer for hosted-match tests: the content-server calls are recorded, the
// server starts on `start_port` (or fails with an I/O error without one) and each poll takes the
// next scripted answer (success when none is left). Downloads are never running.

#include "drav_host_api/product_host.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace drav_lan_test {

class ScriptedContentServer final : public drav_host_api::ContentTransfer {
  public:
    using Error = drav_host_api::HostContentTransferError;

    std::vector<std::string> calls;
    std::optional<std::uint16_t> start_port = 40123;
    std::deque<std::optional<Error::Kind>> polls;
    std::optional<drav_host_api::ContentServerRequest> last_request;

    std::expected<void, Error> start_content_download(
        const drav_host_api::ContentDownloadRequest&) noexcept override {
        return {};
    }
    void stop_content_download() noexcept override { calls.push_back("stop-download"); }
    std::expected<drav_host_api::ContentDownloadProgress, Error> poll_content_download(
        drav_host_api::ContentDownloadBuffer&, std::uint64_t) noexcept override {
        return std::unexpected(Error::of(Error::Kind::NotRunning));
    }
    std::expected<std::uint16_t, Error> start_content_server(
        const drav_host_api::ContentServerRequest& request) noexcept override {
        calls.push_back("start-server");
        last_request = request;
        if (!start_port) return std::unexpected(Error::of(Error::Kind::Io));
        return *start_port;
    }
    void stop_content_server() noexcept override { calls.push_back("stop-server"); }
    std::expected<bool, Error> poll_content_server(std::uint64_t budget) noexcept override {
        calls.push_back("poll-server " + std::to_string(budget));
        if (polls.empty()) return true;
        const auto next = polls.front();
        polls.pop_front();
        if (!next) return true;
        return std::unexpected(Error::of(*next));
    }
};

}  // namespace drav_lan_test
