#pragma once
// Rigid-body physics stepped by the host.

namespace drav_host_api {

// Its operations arrive with the service that backs them.
class PhysicsWorld {
  protected:
    ~PhysicsWorld() = default;
};

}  // namespace drav_host_api
