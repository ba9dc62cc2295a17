#pragma once
// A GameApplication initialized through its entry over the fake host services and the fake
// residency tables (process-wide: one game at a time), with the package's model catalogue and
// models, the ship, the arena catalogue and both packaged arenas, then driven directly: as the
// client of a LAN server that a scripted datagram transport plays, or through its own frames.
// The host's log refuses the lines of one target when told to, and shows each line it takes to an
// observer when given one.

#include "drav_game_product/arena_session.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"

#include "client_host_fixture.h"
#include "drav_client/client_application.h"
#include "drav_client_network/network_config.h"
#include "drav_client_network/trusted_client.h"
#include "drav_entry_abi/application_entry.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_test/temp_dir.h"
#include "drav_test_product/fake_residency_tables.h"
#include "drav_test_product/host_table_builder.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace drav_game_product::started_game {

using Entry = drav_entry_abi::ApplicationEntry<GameApplication>;
using drav_client_network::RenderedNetworkConfig;
using drav_protocol::MapOffer;
using drav_protocol::ServerConfig;
using drav_test_product::FakeHostServices;
using Bytes = std::vector<std::uint8_t>;

inline const std::string kPackage = DRAV_PACKAGE_DIR;
inline const std::string kCatalogue = kPackage + "/MapCatalogue.json";
inline const std::string kRift = kPackage + "/Maps/rift-crucible.runtime-arena.json";
inline const std::string kIron = kPackage + "/Maps/iron-meridian.runtime-arena.json";
inline std::string file_bytes(const std::string& path) {
    // One bulk read: a copy character by character through istreambuf_iterator costs seconds
    // for the package's sounds under the sanitizers.
    return drav_test::read_file(path);
}

inline std::span<const std::uint8_t> span_of(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The artifact digest the packaged catalogue lists for an arena, as its text.
inline std::string catalogue_artifact(std::string_view arena_id) {
    const std::string text = file_bytes(kCatalogue);
    const auto entry = text.find("\"arenaId\": \"" + std::string(arena_id) + "\"");
    const std::string key = "\"artifactSha256\": \"";
    const auto at = text.find(key, entry);
    if (entry == std::string::npos || at == std::string::npos) return {};
    return text.substr(at + key.size(), 64);
}

// The preinstalled offer of the packaged iron-meridian arena, with fields changed.
inline MapOffer iron_offer(const std::function<void(MapOffer::Fields&)>& change = nullptr) {
    const std::string bytes = file_bytes(kIron);
    auto prepared = GameArenaOwner::prepare_candidate(span_of(bytes), std::nullopt);
    EXPECT_TRUE(prepared.has_value());
    const auto& arena = (*prepared)->arena;
    std::vector<drav_protocol::ModulePackView> packs;
    for (const auto& pack : arena.data.metadata.module_packs)
        packs.push_back({pack.id, pack.version});
    const auto text = [](const std::string& v) {
        return *drav_protocol::ProtocolText<128>::try_new(v);
    };
    const auto& metadata = arena.data.metadata;
    MapOffer::Fields fields{
        .gameplay = drav_protocol::Sha256Digest::from_bytes(arena.source_gameplay_sha256),
        .artifact = drav_protocol::Sha256Digest::from_bytes(arena.artifact_sha256),
        .package_bytes = 0,
        .compatibility = {.module_pack_set = *drav_protocol::module_pack_set_sha256(packs),
                          .package_version = 1,
                          .arena_schema_version = arena.schema_version,
                          .compiler_version = text(metadata.compiler_version),
                          .ruleset_version = text(*metadata.ruleset_version),
                          .generator_version = text(*metadata.generator_version)},
        .content_port = 0,
        .arena_id = text(arena.arena_id),
        .transfer_policy = drav_protocol::MapTransferPolicy::Preinstalled,
        .package_digest = std::nullopt,
    };
    if (change) change(fields);
    auto offer = MapOffer::try_new(fields);
    EXPECT_TRUE(offer.has_value());
    return *offer;
}

struct StartOptions {
    // The packaged arena library adopted at once, as the packaged catalogue step adopts it.
    bool library = true;
    // The launch's arena, which the loading prepares first.
    std::string initial_arena = kRift;
    // Connected as the client of the scripted LAN server, after its handshake.
    bool client = true;
};

class StartedGame {
  public:
    explicit StartedGame(const StartOptions& options = {}) {
        auto& tables = drav_test_product::FakeResidencyTables::reset();
        residency_ = tables.bootstrap(true);
        fake.grants.chunk_bytes = 1 << 20;
        fake.input.record = FakeHostServices::empty_input_record();
        fake.resources.files[{17, ""}] =
            drav_test::read_file_once(kPackage + "/assets/catalogues/drav-runtime-models-v1.json");
        const std::filesystem::path assets = kPackage + "/assets";
        for (const auto& [folder, kind] : {std::pair{"models", drav_residency::kSourceKindModel},
                                           std::pair{"sounds", drav_residency::kSourceKindSound}}) {
            for (const auto& entry :
                 std::filesystem::recursive_directory_iterator(assets / folder)) {
                if (!entry.is_regular_file()) continue;
                fake.resources
                    .files[{kind, entry.path().lexically_relative(assets).generic_string()}] =
                    drav_test::read_file_once(entry.path());
            }
        }
        fake.content.items[3] = drav_client_test::packaged_manifest();
        fake.content.items[5] = "DVG1\n0\n" + kCatalogue + "\n" + options.initial_arena;
        fake.resources.files[{13, ""}] = drav_test::read_file_once(kCatalogue);
        // Every packaged arena of the catalogue, by its path.
        for (const auto& entry : std::filesystem::directory_iterator(kPackage + "/Maps")) {
            const std::string path = entry.path().generic_string();
            if (path.ends_with(".runtime-arena.json"))
                fake.resources.files[{12, path}] = drav_test::read_file_once(path);
        }

        auto& edit = table.edit();
        edit.content_download = {{1, sizeof(drav_entry_abi::HostContentDownloadGroupV1)},
                                 &downloads_,
                                 &drav_client_test::DownloadRecord::start,
                                 &drav_client_test::DownloadRecord::stop,
                                 &drav_client_test::DownloadRecord::pump};
        fake_log_ = edit.log;
        edit.log.context = this;
        edit.log.write_log = &StartedGame::write_log;

        std::uint32_t status = 0;
        handle_ = Entry::create(&constructor_, table.publish(), &status);
        EXPECT_NE(handle_, nullptr);
        EXPECT_EQ(Entry::install_residency(handle_, &residency_), 0u);
        EXPECT_EQ(Entry::initialize(handle_), 0u);
        app = Entry::application(handle_);
        EXPECT_TRUE(app->client_initialised());
        host.emplace(*Entry::host(handle_), drav_lan_test::ForwardingProductHost::Parts{
                                                .transport = &transport, .physics = &physics_});
        if (options.library) {
            const std::string document = file_bytes(kCatalogue);
            auto catalogue = GameArenaCatalogue::decode(span_of(document), kCatalogue);
            EXPECT_TRUE(catalogue.has_value());
            EXPECT_TRUE(app->adopt_packaged_arena_library(
                *host, LoadedArenaLaunch{GameArenaLaunch{kCatalogue, kRift, false},
                                         std::move(*catalogue)}));
        }
        if (!options.client) return;
        // The client of the scripted server, after its handshake.
        transport.confirm_peer(server, server);
        const auto config = RenderedNetworkConfig::trusted(
            server, *RenderedNetworkConfig::PlayerName::try_new("Guest"));
        EXPECT_EQ(app->configure_rendered_network(*host, config), network_result::kSuccess);
        step();
    }
    ~StartedGame() {
        app->shutdown(*host);
        Entry::shutdown(handle_);
        Entry::destroy(&handle_);
    }
    StartedGame(const StartedGame&) = delete;
    StartedGame& operator=(const StartedGame&) = delete;

    // Whole frames of the application until its loading has ended; false when it never did.
    bool run_loading() {
        for (int frame = 0; frame < 3000; ++frame) {
            if (app->arena_session().loading_state() == StartupLoadingState::Running &&
                app->arena_session().owner().current)
                return true;
            // The host advances the residency before each frame.
            EXPECT_EQ(Entry::advance_residency(handle_,
                                               static_cast<std::uint64_t>(frame + 1) * 16'666'667u,
                                               static_cast<std::uint64_t>(frame + 1)),
                      0u);
            const auto updated = app->update(*host, time, kDt);
            EXPECT_TRUE(updated.has_value()) << "frame " << frame << ": " << updated.error();
            if (!updated) return false;
            time += kDt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "loading still in state "
                      << static_cast<int>(app->arena_session().loading_state())
                      << (app->arena_session().owner().current ? " with" : " without")
                      << " an arena";
        return false;
    }

    // One frame of the client application: it takes what the server sent.
    void step() {
        const auto updated = app->client().update(*host, time, kDt);
        EXPECT_TRUE(updated.has_value());
        time += kDt;
    }

    // The server's configuration for this client, offering `offer`, with other fields changed,
    // taken by the client network.
    void send(std::optional<MapOffer> offer,
              const std::function<void(ServerConfig::Fields&)>& change = nullptr) {
        const auto& client = *std::get<std::unique_ptr<drav_client_network::TrustedRenderedClient>>(
            app->client().network().state());
        auto fields =
            drav_protocol::samples::server_config(drav_protocol::samples::Form::Minimal).fields();
        fields.sequence = *drav_protocol::MessageSequence::try_new(++sequence_);
        fields.handshake_nonce = client.handshake_nonce();
        fields.ship_catalogue = drav_protocol::ShipCatalogueIdentity::from_artifacts(
            app->client().active_ship()->artifact_identity());
        fields.map_offer = std::move(offer);
        if (change) change(fields);
        const auto config = ServerConfig::try_new(fields);
        ASSERT_TRUE(config.has_value());
        const auto encoded = drav_protocol::ServerConfigPacketCodec::encode(*config);
        ASSERT_TRUE(encoded.has_value());
        const auto view = encoded->as_bytes();
        transport.queue_datagram(server, Bytes(view.begin(), view.end()));
        step();
    }

    std::expected<void, std::uint8_t> pump() {
        return app->pump_presentation_relay(*host, time, kDt);
    }

    // Pumps (the library's workers run meanwhile) until `done` holds or a pump fails; the
    // last pump's answer.
    std::expected<void, std::uint8_t> pump_until(const std::function<bool()>& done) {
        std::expected<void, std::uint8_t> pumped;
        for (int i = 0; i < 2000; ++i) {
            pumped = pump();
            if (!pumped || done()) return pumped;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            step();
        }
        std::string tail;
        const auto& records = fake.log.records;
        for (std::size_t i = records.size() > 12 ? records.size() - 12 : 0; i < records.size(); ++i)
            tail += "\n  " + records[i].message;
        ADD_FAILURE() << "the pump never got there; the log ends:" << tail;
        return pumped;
    }

    std::vector<FakeHostServices::LogRecord> lines(std::string_view prefix) const {
        std::vector<FakeHostServices::LogRecord> out;
        for (const auto& record : fake.log.records)
            if (record.message.starts_with(prefix)) out.push_back(record);
        return out;
    }
    const std::optional<drav_client::ClientMapReport>& report() const {
        return app->client().map_control().admission().report;
    }
    std::optional<std::string> current_arena() const {
        const auto& current = app->arena_session().owner().current;
        return current ? std::optional<std::string>(current->arena.arena_id) : std::nullopt;
    }

    static constexpr float kDt = 1.0f / 60.0f;
    FakeHostServices fake;
    drav_test_product::HostTableBuilder table = fake.table();
    drav_lan_test::FakeDatagramTransport transport;
    std::optional<drav_lan_test::ForwardingProductHost> host;
    GameApplication* app = nullptr;
    std::string refused_target;
    // Sees each line the host's log is asked to write, before it is written.
    std::function<void(std::string_view category, std::string_view message)> on_line;
    drav_runtime_test::RecordingPhysicsWorld& physics() { return physics_; }
    const drav_host_api::NetworkEndpoint server = drav_lan_test::endpoint("127.0.0.1", 47070);
    double time = 1.0;

  private:
    static std::int32_t write_log(void* context, std::uint32_t level, const char* category,
                                  std::uint32_t category_length, const char* message,
                                  std::uint32_t message_length) {
        auto& self = *static_cast<StartedGame*>(context);
        if (self.on_line) self.on_line({category, category_length}, {message, message_length});
        if (self.refused_target == std::string_view(category, category_length)) return 5;
        return self.fake_log_.write_log(self.fake_log_.context, level, category, category_length,
                                        message, message_length);
    }

    drav_entry_abi::RawResidencyBootstrapV1 residency_{};
    drav_entry_abi::EntryConstructor constructor_;
    drav_entry_abi::HostLogGroupV1 fake_log_{};
    drav_client_test::DownloadRecord downloads_;
    drav_runtime_test::RecordingPhysicsWorld physics_;
    void* handle_ = nullptr;
    std::uint32_t sequence_ = 0;
};

}  // namespace drav_game_product::started_game
