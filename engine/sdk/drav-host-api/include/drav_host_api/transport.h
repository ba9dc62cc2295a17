#pragma once
// UDP datagrams and the system's cryptographic random source.

namespace drav_host_api {

// Its operations arrive with the service that backs them.
class DatagramTransport {
  protected:
    ~DatagramTransport() = default;
};

}  // namespace drav_host_api
