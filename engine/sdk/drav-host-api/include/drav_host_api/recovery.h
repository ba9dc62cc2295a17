#pragma once
// Recovery records kept by the host's recovery worker.

namespace drav_host_api {

// Its operations arrive with the service that backs them.
class RecoveryStore {
  protected:
    ~RecoveryStore() = default;
};

}  // namespace drav_host_api
