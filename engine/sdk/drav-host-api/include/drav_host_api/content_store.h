#pragma once
// The host's content store: staging, reading and committing packages.

namespace drav_host_api {

// Its operations arrive with the service that backs them.
class ContentStore {
  protected:
    ~ContentStore() = default;
};

}  // namespace drav_host_api
