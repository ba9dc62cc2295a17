#pragma once
// Documents chosen by the player, with read and write grants.

namespace drav_host_api {

// Its operations arrive with the service that backs them.
class DocumentStore {
  protected:
    ~DocumentStore() = default;
};

}  // namespace drav_host_api
