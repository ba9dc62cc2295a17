// The map acquisition over the host's real content store (a temporary root) and download client,
// against drav-content-serve serving a generated arena's package and against the scripted
// tools/oracles/content_http_server.py.

#include "content_server_support.h"
#include "content_test_support.h"
#include "drav_client/map_acquisition.h"
#include "drav_client/map_package_worker.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_native/content/commit_worker.h"
#include "drav_native/content/content_download.h"
#include "drav_native/content/content_server.h"
#include "drav_native/runtime/host_services_table.h"
#include "drav_native/runtime/product_application_host.h"
#include "map_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using drav_client::ClientMapAcquisition;
using drav_client::ClientMapAcquisitionError;
using drav_entry_abi::RawProductHost;
using Phase = drav_client::ClientMapAcquisitionPhase;
namespace fs = std::filesystem;

// Pumps a client map acquisition in short frames over loopback HTTP, while the host's store writes
// real files under a temporary directory. A test starts a server to learn its port, puts that port
// into an offer, begins the acquisition and then runs frames until it is Ready or Failed. One
// product host object serves as both the store and the transfer in every call. The results are
// checked on disk as well as through the acquisition, and the stage one transfer leaves behind can
// be the starting point of the next.
constexpr std::uint64_t kFlags = drav_entry_abi::kCapabilityContentStore |
                                 drav_entry_abi::kCapabilityContentDownload |
                                 drav_entry_abi::kCapabilityContentServer;

// A host record whose content storage is `root`, with its commit worker, and the product host
// over its table.
struct ClientHost {
    explicit ClientHost(const fs::path& root)
        : record(std::make_unique<drav_native::ProductApplicationHost>()) {
        dravProductApplicationHostReset(record.get());
        // The copy is bounded by the slot: a root longer than it would be cut and still
        // terminated, so the temporary path has to fit.
        std::snprintf(record->storage.slots[drav_native::kStorageContent],
                      sizeof record->storage.slots[0], "%s", root.c_str());
        // The worker takes its root from the slot, so the slot must be filled first. The services
        // table is built from the record only after both are set.
        record->content_commit_worker = dravProductApplicationContentCommitWorkerCreate(
            record->storage.slots[drav_native::kStorageContent]);
        drav_entry_abi::HostServicesTableV1 table;
        drav_native::build_host_services_table(*record, kFlags, table);
        auto read = RawProductHost::read(&table);
        EXPECT_TRUE(read.has_value());
        product.emplace(std::move(*read));
    }
    // The product host goes first because it works over the record's table, then the worker while
    // the record still exists. The two network stops take no record: they end state kept outside
    // this object, which would otherwise carry over into the next test.
    ~ClientHost() {
        product.reset();
        dravProductApplicationContentCommitWorkerDestroy(record->content_commit_worker);
        networkContentClientStop();
        networkContentHostStop();
    }
    drav_client::MapAcquisitionHost host() { return {*product, *product}; }

    // The table is built over this record, so it sits on the heap at a fixed address and is
    // declared before the product host that uses it.
    std::unique_ptr<drav_native::ProductApplicationHost> record;
    std::optional<RawProductHost> product;
};

// The system tool prints 64 hex digits, then the file name; only the digits are kept. It gives a
// digest computed independently of the client's own check.
std::string sha256sum(const drav_test::TempDir& folder, const fs::path& file) {
    drav_content_test::Child run({"/usr/bin/sha256sum", file.string()}, folder.path());
    EXPECT_EQ(run.wait(std::chrono::seconds(60)), 0) << run.err();
    return run.out().substr(0, 64);
}

// The bytes come from the file, the offer's fields from a Python script's key and value lines, so
// the expected identities are not produced by the code under test.
drav_client_test::Package rift_package() {
    const std::string path = drav_client_test::content_path("maps/rift-crucible.oxmap");
    const std::string text = drav_test::read_file(path);
    const auto oracle = drav_test::run_python("oxmap_offer.py", {path});
    EXPECT_EQ(oracle.status, 0) << oracle.err;
    return drav_client_test::package_from(drav_client_test::Bytes(text.begin(), text.end()),
                                          drav_test::key_value_lines(oracle.out));
}

// rift-crucible's package (4 MB) and its offer.
struct Rift {
    drav_client_test::Package package = rift_package();
    // Built from the package above, so the member order matters. The digest is optional in an
    // offer and has to be present here.
    drav_content_test::Package served{.bytes = package.bytes,
                                      .identity = package.fields.artifact.to_bytes(),
                                      .digest = package.fields.package_digest->to_bytes()};

    // Works on a copy of the fields because the port is known only once a server runs; one Rift
    // can thus make offers for two servers in turn.
    drav_protocol::MapOffer offer(std::uint16_t port) const {
        auto f = package.fields;
        f.content_port = port;
        return drav_client_test::offer_of(f);
    }
};

// tools/oracles/content_http_server.py serving `response` once (only its first `close_after`
// bytes when given), on a thread of its own.
class ScriptedHttp {
  public:
    ScriptedHttp(const drav_test::TempDir& dir, const std::string& response,
                 std::optional<std::size_t> close_after = std::nullopt)
        : port_file_(dir.file("http-port")) {
        const fs::path response_file = dir.write("http-response", response);
        // A port file left by an earlier server in the same folder would end the wait below at
        // once and yield the wrong port.
        fs::remove(port_file_);
        std::vector<std::string> args{port_file_.string(), response_file.string()};
        if (close_after) args.insert(args.end(), {"--close-after", std::to_string(*close_after)});
        // The arguments are captured by copy because the thread outlives this constructor's
        // locals. It starts in the body, when result_ is already constructed although it is
        // declared after the thread.
        thread_ = std::thread(
            [this, args] { result_ = drav_test::run_python("content_http_server.py", args); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!fs::exists(port_file_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Stays 0 when the script wrote no port before the deadline.
        unsigned port = 0;
        std::ifstream(port_file_) >> port;
        port_ = static_cast<std::uint16_t>(port);
    }
    ~ScriptedHttp() {
        // The thread writes result_, so it must end before the members go; destroying a thread
        // that is still joinable would also terminate the program.
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return port_; }

  private:
    fs::path port_file_;
    std::thread thread_;
    drav_test::PythonResult result_;
    std::uint16_t port_ = 0;
};

class MapEndToEnd : public ::testing::Test {
  protected:
    fs::path root() const { return temp_.path() / "client-store"; }
    // Frames of 1/60 s until the phase is final, `stop` says so, or two minutes pass.
    template <class Stop>
    void run(Stop stop) {
        // The deadline is real time, while now_ is the acquisition's own clock. Each frame adds
        // 1/60 s to now_ but sleeps only about 1 ms, so 75 s of acquisition time is 4500 frames
        // and can pass in a few real seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            now_ += 1.0 / 60.0;
            acquisition_.advance(client_.host(), now_);
            // The final phases are tested first, so stop is not called for the frame that ends the
            // acquisition.
            if (acquisition_.phase() == Phase::Ready || acquisition_.phase() == Phase::Failed ||
                stop())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the acquisition did not end";
    }

    // The directory is declared first: root() reads it while client_ is being built, and it is
    // removed only after the host has shut down.
    drav_test::TempDir temp_;
    ClientHost client_{root()};
    ClientMapAcquisition acquisition_{std::make_unique<drav_client::MapPackageWorker>()};
    double now_ = 1.0;
};

TEST_F(MapEndToEnd, AnInterruptedDownloadResumesAndPublishesThePackage) {
    const Rift rift;
    const std::uint64_t total = rift.package.bytes.size();
    {
        // A server that dies half-way through the body (the scripted peer closes after half).
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) +
                                 "\r\nContent-Type: application/octet-stream\r\nETag: \"" +
                                 std::string(rift.package.fields.package_digest->as_str()) +
                                 "\"\r\nConnection: close\r\n\r\n";
        // The limit counts the header too, so the header's length is added to let exactly half of
        // the body through.
        ScriptedHttp server(
            temp_, head + std::string(rift.package.bytes.begin(), rift.package.bytes.end()),
            head.size() + total / 2);
        acquisition_.begin(client_.host(), rift.offer(server.port()), "127.0.0.1", now_);
        ASSERT_EQ(acquisition_.phase(), Phase::Downloading);
        std::uint64_t previous = 0;
        std::uint64_t largest_step = 0;
        run([&] {
            // The subtraction is unsigned: if the count ever fell between frames, the step would
            // wrap to a huge number and fail the limit below.
            largest_step = std::max(largest_step, acquisition_.received_bytes() - previous);
            previous = acquisition_.received_bytes();
            return false;
        });
        EXPECT_LE(largest_step, 65536u);  // at most one chunk a frame
    }
    ASSERT_EQ(acquisition_.phase(), Phase::Failed);
    ASSERT_TRUE(acquisition_.error());
    EXPECT_EQ(acquisition_.error()->kind, ClientMapAcquisitionError::Kind::Transfer)
        << *acquisition_.error();
    const fs::path stage = root() / "Incoming" / rift.served.staged_name();
    ASSERT_TRUE(fs::exists(stage));
    const std::uint64_t staged = fs::file_size(stage);
    EXPECT_GT(staged, 0u);
    EXPECT_LE(staged, total / 2);

    const fs::path source = temp_.path() / "server" / "Packages" / rift.served.published_name();
    drav_content_test::write_file(source, rift.package.bytes);
    drav_content_test::ServerProcess server(temp_, "127.0.0.1", source, rift.served);
    // The failed acquisition is cleared before the next begin, but the store and now_ carry on, so
    // the stage is found again.
    acquisition_.clear_state();
    acquisition_.begin(client_.host(), rift.offer(server.port()), "127.0.0.1", now_);
    EXPECT_EQ(acquisition_.received_bytes(), staged);  // resumed from the stage, not restarted
    run([] { return false; });
    ASSERT_EQ(acquisition_.phase(), Phase::Ready) << *acquisition_.error();
    const fs::path published = root() / "Packages" / rift.served.published_name();
    ASSERT_TRUE(fs::exists(published));
    EXPECT_EQ(sha256sum(temp_, published), rift.package.fields.package_digest->as_str());
    // Publishing must leave no stage behind.
    EXPECT_FALSE(fs::exists(stage));
}

TEST_F(MapEndToEnd, APeerAnnouncingAnotherTotalIsASizeMismatch) {
    auto fields = drav_client_test::iron().fields;
    fields.package_bytes = 1000000;
    // The body is as long as its header says and the ETag carries the offered digest, so the
    // total, one byte over the offer, is the only disagreement.
    const std::string body(1000001, 'x');
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Length: 1000001\r\n"
        "Content-Type: application/octet-stream\r\nETag: \"" +
        std::string(fields.package_digest->as_str()) + "\"\r\nConnection: close\r\n\r\n" + body;
    ScriptedHttp server(temp_, response);
    fields.content_port = server.port();

    acquisition_.begin(client_.host(), drav_client_test::offer_of(fields), "127.0.0.1", now_);
    run([] { return false; });
    ASSERT_EQ(acquisition_.phase(), Phase::Failed);
    EXPECT_EQ(acquisition_.error()->kind, ClientMapAcquisitionError::Kind::SizeMismatch);
    EXPECT_EQ(acquisition_.error()->status_reason(), drav_protocol::MapStatusReason::HashMismatch);
    // Incoming may be absent or empty. Existence is tested first because is_empty throws for a
    // missing path.
    EXPECT_FALSE(fs::exists(root() / "Incoming") &&
                 !fs::is_empty(root() / "Incoming"));  // no stage left
}

}  // namespace
