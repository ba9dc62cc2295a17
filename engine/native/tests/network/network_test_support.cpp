/*
 * Gives the network tests their means of watching and driving the host: standard output capture
 * with a parser for the bound port, a Python peer on its own thread, a product host over the real
 * function table and a polling loop for received datagrams. A test can capture the log, read the
 * port from it, start a peer and poll for what arrives. Capture acts on descriptor 1 of the whole
 * process, and the host record behind the product hosts is shared between calls.
 */
#include "network_test_support.h"

#include "drav_native/network/packet_crypto.h"
#include "drav_native/network/udp_transport.h"
#include "drav_native/runtime/host_services_table.h"
#include "drav_native/runtime/product_application_host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace drav_native_test {

// Flushes first, so text that was buffered before the capture goes to the real output and not into
// the file.
StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/drav-stdout-XXXXXX";
    file_ = ::mkstemp(path);
    if (file_ < 0) {
        ADD_FAILURE() << "cannot create a capture file";
        return;
    }
    ::unlink(path);
    // Descriptor 1 must be duplicated before it is replaced, or the real output could not be
    // restored.
    saved_ = ::dup(1);
    ::dup2(file_, 1);
}

StdoutCapture::~StdoutCapture() {
    if (file_ < 0) return;
    // Read while descriptor 1 still points at the file: text() flushes what stdio holds into the
    // capture, and only then is the real output put back.
    const std::string captured = text();
    ::dup2(saved_, 1);
    ::close(saved_);
    ::close(file_);
    std::fwrite(captured.data(), 1, captured.size(), stdout);
    std::fflush(stdout);
}

std::string StdoutCapture::text() const {
    std::fflush(stdout);
    std::string out;
    char chunk[4096];
    for (off_t at = 0;;) {
        // Descriptor 1 and file_ share one file offset. pread leaves it alone, so text() can be
        // called in mid-capture and later output still lands at the end.
        const ssize_t got = ::pread(file_, chunk, sizeof chunk, at);
        if (got <= 0) break;
        out.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
    return out;
}

std::optional<std::uint16_t> bound_port(const std::string& log, std::string_view host) {
    const std::string prefix = "[network] Bound UDP socket to " + std::string(host) + ":";
    std::optional<std::uint16_t> last;
    for (std::size_t at = log.find(prefix); at != std::string::npos;
         at = log.find(prefix, at + 1)) {
        // Accepts the prefix only at the start of a line, not when it is quoted inside another
        // message.
        if (at != 0 && log[at - 1] != '\n') continue;
        const std::size_t end = log.find('\n', at);
        // On a last line without a newline `end` is npos, and substr cuts the oversized count to
        // the rest of the log. A malformed port ends the search with none, even if an earlier line
        // was good.
        const std::string port = log.substr(at + prefix.size(), end - at - prefix.size());
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const unsigned long value = std::strtoul(port.c_str(), nullptr, 10);
        if (value > 65535) return std::nullopt;
        last = static_cast<std::uint16_t>(value);
    }
    return last;
}

PythonPeer::PythonPeer(std::vector<std::string> args)
    : thread_([this, args = std::move(args)] { result_ = run_peer(args); }) {}

PythonPeer::~PythonPeer() {
    wait();
}

// Joins once and then keeps returning the same result; joining a thread twice would throw. The
// destructor calls it as well, because destroying a thread that is still joinable terminates the
// process.
const drav_test::PythonResult& PythonPeer::wait() {
    if (!joined_) {
        thread_.join();
        joined_ = true;
    }
    return result_;
}

drav_test::PythonResult run_peer(const std::vector<std::string>& args) {
    return drav_test::run_python("network_peer.py", args);
}

drav_entry_abi::RawProductHost network_product_host(
    void (*edit)(drav_entry_abi::HostServicesTableV1&)) {
    // The host runtime's own table for an application that asked for the network. Its context is
    // a host record that lives as long as the process; the network functions do not read it.
    static const std::unique_ptr<drav_native::ProductApplicationHost> record = [] {
        auto host = std::make_unique<drav_native::ProductApplicationHost>();
        dravProductApplicationHostReset(host.get());
        return host;
    }();
    drav_entry_abi::HostServicesTableV1 table;
    drav_native::build_host_services_table(*record, drav_entry_abi::kCapabilityNetwork, table);
    // The edit comes between building and reading, so the product sees the changed entries. An
    // edit that makes the table unreadable ends in the abort below.
    if (edit != nullptr) edit(table);
    auto read = drav_entry_abi::RawProductHost::read(&table);
    if (!read) std::abort();  // the host's own table is well formed
    return std::move(*read);
}

std::optional<Received> poll_until_datagram(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Bytes payload(1400);
    char address[63];
    while (std::chrono::steady_clock::now() < deadline) {
        std::uint64_t length = 0;
        std::uint32_t address_length = 0;
        std::uint16_t port = 0;
        const std::int32_t result = dravProductApplicationHostPollNetworkV1(
            nullptr, payload.data(), payload.size(), &length, address, sizeof address,
            &address_length, &port);
        if (result == 0) {
            return Received{Bytes(payload.begin(), payload.begin() + static_cast<long>(length)),
                            std::string(address, address_length), port};
        }
        // Status 1 means nothing has arrived yet and is retried after a millisecond. Other
        // non-zero results end the wait at once, and the caller sees the same empty result as for
        // a timeout.
        if (result != 1) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

}  // namespace drav_native_test
