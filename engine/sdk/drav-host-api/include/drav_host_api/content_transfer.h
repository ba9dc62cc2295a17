#pragma once
// Map-package transfer between players: download client and content server.

namespace drav_host_api {

// Its operations arrive with the service that backs them.
class ContentTransfer {
  protected:
    ~ContentTransfer() = default;
};

}  // namespace drav_host_api
