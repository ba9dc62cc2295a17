#pragma once
// Requests to the community service over HTTP.

namespace drav_host_api {

// Its operations arrive with the service that backs them.
class CommunityHttp {
  protected:
    ~CommunityHttp() = default;
};

}  // namespace drav_host_api
