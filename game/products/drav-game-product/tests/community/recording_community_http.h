#pragma once
// A recording community HTTP service and log sink: every started request is kept with its
// method, path, body and token; completions are scripted and written into the caller's buffer.

#include "drav_host_api/community_http.h"
#include "drav_host_api/log.h"

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace community_fixture {

struct RecordedRequest {
    drav_host_api::CommunityHttpMethod method;
    std::string path;
    std::string body;
    std::optional<std::string> token;
};

struct ScriptedCompletion {
    std::uint32_t id = 0;  // 0: the last started request's id
    std::int32_t transport = 0;
    std::int32_t status = 200;
    std::string body;
};

class RecordingCommunityHttp final : public drav_host_api::CommunityHttp,
                                     public drav_host_api::LogSink {
  public:
    bool supported = true;
    bool refuse_initialise = false;
    bool refuse_start = false;
    bool refuse_poll = false;
    int initialise_calls = 0;
    int shutdown_calls = 0;
    int poll_calls = 0;
    std::string base_address;
    std::uint32_t next_id = 1;
    std::vector<RecordedRequest> requests;
    std::deque<ScriptedCompletion> completions;
    std::deque<ScriptedCompletion> delivered;
    std::vector<std::string> log_lines;
    // Where the last delivered body was written (to check that it was wiped afterwards).
    const std::uint8_t* last_body = nullptr;
    std::size_t last_body_size = 0;

    // True when the bytes of the last delivered body are all zero again.
    bool last_body_wiped() const {
        for (std::size_t i = 0; i < last_body_size; ++i) {
            if (last_body[i] != 0) return false;
        }
        return true;
    }

    bool community_http_supported() noexcept override { return supported; }
    std::expected<void, drav_host_api::HostNetworkError> initialize_community_http(
        std::string_view base) noexcept override {
        ++initialise_calls;
        if (refuse_initialise) return std::unexpected(drav_host_api::HostNetworkError{});
        base_address = std::string(base);
        return {};
    }
    std::expected<std::uint32_t, drav_host_api::HostNetworkError> start_community_http(
        const drav_host_api::CommunityHttpRequest& request) noexcept override {
        if (refuse_start || !request.is_valid()) {
            return std::unexpected(drav_host_api::HostNetworkError{});
        }
        RecordedRequest recorded{
            request.method, std::string(request.path),
            std::string(reinterpret_cast<const char*>(request.body.data()), request.body.size()),
            std::nullopt};
        if (request.token && !request.token->empty()) recorded.token = std::string(*request.token);
        requests.push_back(std::move(recorded));
        return next_id++;
    }
    std::expected<std::optional<drav_host_api::CommunityHttpCompletion>,
                  drav_host_api::HostNetworkError>
    poll_community_http(drav_host_api::CommunityHttpResponseBuffer& buffer) noexcept override {
        ++poll_calls;
        if (refuse_poll) {
            buffer.clear_sensitive();
            return std::unexpected(drav_host_api::HostNetworkError{});
        }
        if (completions.empty()) return std::optional<drav_host_api::CommunityHttpCompletion>{};
        // Delivered answers stay with the fake, so that nothing of theirs is released here.
        delivered.push_back(std::move(completions.front()));
        completions.pop_front();
        const ScriptedCompletion& next = delivered.back();
        auto storage = buffer.receive_storage();
        std::memcpy(storage.data(), next.body.data(), next.body.size());
        (void)buffer.commit_receive(next.body.size());
        last_body = storage.data();
        last_body_size = next.body.size();
        const std::uint32_t id = next.id != 0 ? next.id : next_id - 1;
        return std::optional<drav_host_api::CommunityHttpCompletion>(
            drav_host_api::CommunityHttpCompletion{id, next.transport, next.status});
    }
    void shutdown_community_http() noexcept override { ++shutdown_calls; }

    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord& record) noexcept override {
        log_lines.emplace_back(record.message.as_str());
        return {};
    }

    // Answers the last started request.
    void answer(std::int32_t status, std::string body, std::int32_t transport = 0) {
        completions.push_back(ScriptedCompletion{0, transport, status, std::move(body)});
    }
};

}  // namespace community_fixture
