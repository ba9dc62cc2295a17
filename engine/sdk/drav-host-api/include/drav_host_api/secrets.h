#pragma once
// Secret values named by reference, read through the host at run time.

namespace drav_host_api {

// Its operations arrive with the service that backs them.
class SecretSource {
  protected:
    ~SecretSource() = default;
};

}  // namespace drav_host_api
