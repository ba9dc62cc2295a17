#pragma once
// Shared pieces of the network tests: the test kit's byte helpers, standard output capture, the
// Python UDP peer on a thread of its own, and a product host over the real host functions.

#include "drav_entry_abi/raw_product_host.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace drav_native_test {

using drav_test::all_zero;
using drav_test::Bytes;
using drav_test::bytes_of;
using drav_test::from_hex;
using drav_test::hex_array;
using drav_test::to_hex;

// Sends standard output (descriptor 1) to a temporary file while it lives. When it ends, what
// was captured is written to the real standard output, so a failing test keeps its context.
class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written since the capture began.
    std::string text() const;

  private:
    int saved_ = -1;
    int file_ = -1;
};

// The port in the last "[network] Bound UDP socket to <host>:<port>" line for `host`.
std::optional<std::uint16_t> bound_port(const std::string& log, std::string_view host);

// tools/oracles/network_peer.py, run on its own thread from construction to wait().
class PythonPeer {
  public:
    explicit PythonPeer(std::vector<std::string> args);
    ~PythonPeer();
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    const drav_test::PythonResult& wait();

  private:
    std::thread thread_;
    drav_test::PythonResult result_;
    bool joined_ = false;
};

// Runs the peer to completion on the calling thread.
drav_test::PythonResult run_peer(const std::vector<std::string>& args);

// A product host over the table the host runtime builds for the network capability (0x2000),
// so its transport and packet crypto groups hold the real host functions. `edit` may change the
// table before the product reads it.
drav_entry_abi::RawProductHost network_product_host(
    void (*edit)(drav_entry_abi::HostServicesTableV1&) = nullptr);

// Polls through the table function until a datagram arrives or `limit` passes. The payload,
// source address and port of what arrived, or none.
struct Received {
    Bytes payload;
    std::string address;
    std::uint16_t port = 0;
};
std::optional<Received> poll_until_datagram(
    std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

}  // namespace drav_native_test
