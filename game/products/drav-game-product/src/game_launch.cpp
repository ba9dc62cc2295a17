/*
 * Turns the host's launch plan, a text of 20 to 24 lines, into a GameLaunch or a refusal.
 * load_network fetches the text and the environment, and load_network_text takes a NetworkPlan
 * through community, acceptance, scenario, mode, cross check and remote set-up before launch()
 * assembles the result. Each step may leave values in the plan that later ones read, so their
 * order is fixed, and the first failure ends the whole launch. Having no plan at all is not a
 * failure and gives a default GameLaunch.
 */
#include "drav_game_product/game_launch.h"
#include "drav_core/hex.h"

#include "drav_core/bounded_vec.h"
#include "drav_core/utf8.h"
#include "drav_game_product/launch_scenario.h"
#include "drav_host_api/content.h"
#include "drav_host_api/log.h"
#include "drav_host_api/secrets.h"
#include "drav_host_api/transport.h"
#include "text_rules.h"

#include <array>
#include <utility>

namespace drav_game_product::game_launch {
namespace {

using drav_client_network::RenderedNetworkConfig;
using drav_client_network::RenderedNetworkMode;
using PlayerName = RenderedNetworkConfig::PlayerName;

constexpr std::string_view kTeammateLabel = "teammate-label-acceptance-v1";
constexpr std::string_view kPackagedProduction = "packaged-production";
constexpr std::string_view kExplicitCurrentLaunch = "explicit-current-launch";
constexpr std::string_view kFallbackPlayerName = "Pilot";
constexpr std::size_t kMaxUrlBytes = 1024;
constexpr std::size_t kMaxPlayerNameBytes = LocalLaunchSpec::kMaxPlayerNameBytes;
constexpr std::uint16_t kMaxActivationDelayMs = 20000;
constexpr std::size_t kPacketKeyTextBytes = 64;

// One shared refusal for the functions whose error is a number. The community and plan readers use
// a bool error instead, which their callers translate to this one.
const auto kRefused = std::unexpected(kLaunchRefused);

// The scenario selection the game refused, as the plan carried it.
void log_refused_selection(drav_host_api::LogSink* log, std::string_view line) {
    // The log is optional: callers of load_network_text may pass null, and the refusal then stays
    // silent.
    if (log == nullptr) return;
    std::string message = "[game-launch] refused scenario selection \"";
    message += line;
    message += '"';
    (void)drav_host_api::LogSinkExt::log(*log, drav_host_api::kLogLevelError, "game-launch",
                                         message);
}

// Plan lines, counted from 0.
namespace line {
// Indexes up to 19 exist in every plan version. Version 3 ends at 19, version 4 at 21, version 5
// at 22 and version 6 at 23, so the later lines may be read only after a check of the version.
constexpr std::size_t kMode = 10;
constexpr std::size_t kHost = 11;
constexpr std::size_t kPort = 12;
constexpr std::size_t kPlayerName = 13;
constexpr std::size_t kCommunityUrl = 14;
constexpr std::size_t kCommunitySchema = 15;
constexpr std::size_t kHostedArena = 16;
constexpr std::size_t kPlayersPerTeam = 17;
constexpr std::size_t kServerName = 18;
constexpr std::size_t kScenario = 19;
constexpr std::size_t kTeammateLabelLine = 20;
constexpr std::size_t kLobbyAcceptance = 21;
constexpr std::size_t kDirectEndpoint = 22;
constexpr std::size_t kCommunitySource = 23;
}  // namespace line

// Reads a decimal number with an optional leading plus; leading zeros are accepted, while an empty
// text or a lone plus is not. The caller must pass a max that fits T, as the final cast does not
// check.
template <class T>
std::optional<T> parse_bounded(std::string_view text, std::uint64_t max) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the value at max or below before the next multiplication,
        // so a long text cannot overflow. With max 255, "256" goes 2, 25, 256 and is refused.
        if (value > max) return std::nullopt;
    }
    return static_cast<T>(value);
}

// The 64 lower-case hexadecimal characters of the packet key into `out`; false otherwise.
bool decode_packet_key(std::span<const std::uint8_t> text,
                       std::array<std::uint8_t, drav_client_network::kPacketKeyBytes>& out) {
    // Two characters make one byte, so 64 characters fill the 32 bytes. The length is settled
    // before the decoder sees the text.
    if (text.size() != kPacketKeyTextBytes) return false;
    return drav_core::hex::decode_into({reinterpret_cast<const char*>(text.data()), text.size()},
                                       out);
}

// The key bytes, wiped when the holder goes, whatever the path.
struct WipedKey {
    std::array<std::uint8_t, drav_client_network::kPacketKeyBytes> bytes{};
    ~WipedKey() { drav_host_api::secrets::wipe(bytes.data(), bytes.size()); }
};

// The fallback replaces an empty name only. A name that PlayerName refuses gives nullopt and is
// not replaced.
std::optional<PlayerName> name_or(std::string_view name, std::string_view fallback) {
    return PlayerName::try_new(name.empty() ? fallback : name);
}

// Lines 16 to 18 as a hosted local match, checked by building its configuration.
bool valid_hosted_match(std::string_view arena, std::uint8_t players, std::string_view server,
                        std::string_view player_name) {
    const auto name = name_or(player_name, kFallbackPlayerName);
    if (!name) return false;
    if (text_rules::has_control_character(arena) || text_rules::has_control_character(server)) {
        return false;
    }
    // The configuration is built only to learn whether authority() accepts these fields, and is
    // then thrown away. The same rules therefore decide here as where a hosted match is
    // configured.
    const RenderedNetworkConfig::AuthorityFields fields{.mode = RenderedNetworkMode::Local,
                                                        .endpoint = std::nullopt,
                                                        .player_name = *name,
                                                        .players_per_team = players,
                                                        .server_name = server,
                                                        .arena_locator = arena};
    return RenderedNetworkConfig::authority(fields).has_value();
}

}  // namespace

namespace parsing {

// The three parsers share the rules of parse_bounded, so "+7" and "007" both read as 7. Callers
// that need a stricter form must check the text themselves.
std::optional<std::uint32_t> parse_u32(std::string_view text) noexcept {
    return parse_bounded<std::uint32_t>(text, 0xFFFF'FFFFu);
}
std::optional<std::uint16_t> parse_u16(std::string_view text) noexcept {
    return parse_bounded<std::uint16_t>(text, 0xFFFFu);
}
std::optional<std::uint8_t> parse_u8(std::string_view text) noexcept {
    return parse_bounded<std::uint8_t>(text, 0xFFu);
}

// Port 0 is refused. An empty player name passes, because configure_remote fills it in later; only
// a name that is too long is rejected here.
std::optional<RemoteIdentity> remote_identity(std::string_view address, std::string_view port,
                                              std::string_view player_name) {
    const auto number = parse_u16(port);
    if (!number || *number == 0) return std::nullopt;
    const auto endpoint = drav_host_api::NetworkEndpoint::try_new(address, *number);
    if (!endpoint) return std::nullopt;
    if (player_name.size() > kMaxPlayerNameBytes) return std::nullopt;
    return RemoteIdentity{*endpoint, player_name};
}

std::expected<FrontendScenario, ScenarioRefused> archive_scenario(std::string_view subject,
                                                                  std::string_view focus,
                                                                  std::string_view state,
                                                                  bool clean_capture) {
    return frontend_scenario::resolve_archive(subject, focus, state, clean_capture);
}

// Accepts an empty text, one of the five names, or a name with a delay after a bar.
// "ready-team-v1|500" gives kind 2 and value 500, and the bare "ready-team-v1" gives kind 2 and
// value 0. Nullopt means a refused text, whereas an empty one succeeds with the default value.
std::optional<LobbyAcceptance> parse_lobby_acceptance(std::string_view text) {
    struct Named {
        std::string_view text;
        std::uint8_t kind;
    };
    static constexpr Named kKinds[] = {{"vu-r2-fleet", 1},
                                       {"ready-team-v1", 2},
                                       {"ready-stay-v1", 3},
                                       {"blackout-reconnect-ready-v1", 4},
                                       {"afk-reclaim-v1", 5}};
    if (text.empty()) return LobbyAcceptance{};
    for (const auto& named : kKinds) {
        if (named.text == text) return LobbyAcceptance{named.kind, 0};
    }
    const auto bar = text.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    const std::string_view head = text.substr(0, bar);
    const std::string_view digits = text.substr(bar + 1);
    std::uint8_t kind = 0;
    // Only these two kinds may carry a delay; another name before the bar leaves kind at 0 and is
    // refused.
    if (head == "ready-team-v1") kind = 2;
    if (head == "ready-stay-v1") kind = 3;
    // parse_u16 would let a leading plus through, so it is turned away here.
    if (kind == 0 || digits.empty() || digits.front() == '+') return std::nullopt;
    const auto value = parse_u16(digits);
    // A written delay must be between 1 and 20000. Zero is refused because value 0 already stands
    // for no delay.
    if (!value || *value == 0 || *value > kMaxActivationDelayMs) return std::nullopt;
    return LobbyAcceptance{kind, *value};
}

// The comparison is with the exact text "0", so an empty players line or "00" does not count as
// unset.
bool validate_authority_fields_empty(std::string_view arena, std::string_view players,
                                     std::string_view server) noexcept {
    return arena.empty() && players == "0" && server.empty();
}

// Reads the join ticket and the packet key and builds the official configuration. Once a secret
// has been read, every way out retires it, so a new early return must do the same for whatever is
// held at that point.
std::optional<RenderedNetworkConfig> read_official_network(
    drav_host_api::SecretSource& secrets, const drav_host_api::NetworkEndpoint& endpoint,
    const PlayerName& player_name, bool quick_play) {
    const auto ticket_reference =
        drav_host_api::HostSecretReference::try_new("env:DRAV_NETWORK_JOIN_TICKET");
    const auto key_reference =
        drav_host_api::HostSecretReference::try_new("env:DRAV_NETWORK_PACKET_KEY");
    if (!ticket_reference || !key_reference) return std::nullopt;
    auto ticket =
        secrets.read_secret(*ticket_reference, drav_host_api::HostSecretPurpose::JoinTicket);
    if (!ticket) return std::nullopt;
    auto key_text =
        secrets.read_secret(*key_reference, drav_host_api::HostSecretPurpose::PacketKey);
    if (!key_text) {
        // The ticket is already held here, so it has to be retired before giving up on the key.
        std::move(*ticket).retire();
        return std::nullopt;
    }
    WipedKey key;
    const bool decoded = decode_packet_key(key_text->bytes(), key.bytes);
    // The key text is retired as soon as it is decoded and before the result is tested, so that
    // success and failure share this one call.
    std::move(*key_text).retire();
    if (!decoded) {
        std::move(*ticket).retire();
        return std::nullopt;
    }
    auto config = RenderedNetworkConfig::official(
        endpoint, player_name, ticket->bytes(), std::span<const std::uint8_t, 32>(key.bytes),
        quick_play ? std::optional<std::uint64_t>(1) : std::nullopt);
    // The ticket is retired only now because official() reads its bytes just above, and before the
    // test below so that a refused configuration retires it too.
    std::move(*ticket).retire();
    if (!config) return std::nullopt;
    return std::move(*config);
}

}  // namespace parsing

namespace network_credentials {

// The address and the schema number must agree: an empty address needs schema 0, and a given
// address needs a schema other than 0. One without the other is refused.
bool validate_community(std::string_view url, std::string_view schema) {
    const auto number = parsing::parse_u32(schema);
    if (!number) return false;
    if (url.size() > kMaxUrlBytes || text_rules::has_control_character(url)) return false;
    return url.empty() ? *number == 0 : *number != 0;
}

// There are three outcomes: a community, a valid plan without one (an empty optional), and a
// refusal. Callers must test the outer result before the inner.
std::expected<std::optional<CommunityLaunch>, bool> parse_community(std::string_view url,
                                                                    std::string_view schema,
                                                                    std::string_view source) {
    if (!validate_community(url, schema)) return std::unexpected(false);
    // The dereference relies on validate_community having parsed the same text already.
    const std::uint32_t number = *parsing::parse_u32(schema);
    if (number != 0 && (source == kPackagedProduction || source == kExplicitCurrentLaunch)) {
        return CommunityLaunch{std::string(url), number, source == kPackagedProduction};
    }
    // Without a community the source must be empty too; a source named beside schema 0 is refused.
    if (number == 0 && source.empty()) return std::optional<CommunityLaunch>{};
    return std::unexpected(false);
}

}  // namespace network_credentials

// Separates a host that has no plan, which gives an empty optional, from a failed read or invalid
// UTF-8, which gives an error. load_network goes on in the first case and refuses in the second.
std::expected<std::optional<std::string>, bool> read_plan(drav_host_api::ContentSource& content) {
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(kMaxPlanBytes);
    const auto read = content.read_content(kHostContentPlan, buffer);
    if (!read) return std::unexpected(false);
    if (!*read) return std::optional<std::string>{};
    std::string text(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    if (!drav_core::utf8::is_valid(text)) return std::unexpected(false);
    return std::optional<std::string>(std::move(text));
}

// A text with n line breaks gives n + 1 lines, so "a\nb\n" becomes "a", "b" and an empty line. A
// closing line break therefore alters the count that plan_version compares. The views point into
// the text, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The first line and the exact number of lines must both match. NetworkPlan indexes its lines
// without further checks and depends on this count.
std::optional<std::uint8_t> plan_version(std::span<const std::string_view> lines) noexcept {
    if (lines.empty()) return std::nullopt;
    const std::string_view magic = lines[0];
    if (magic == "DVG3" && lines.size() == 20) return 3;
    if (magic == "DVG4" && lines.size() == 22) return 4;
    if (magic == "DVG5" && lines.size() == 23) return 5;
    if (magic == "DVG6" && lines.size() == 24) return 6;
    return std::nullopt;
}

std::expected<GameLaunch, std::uint32_t> load_network(drav_host_api::ContentSource& content,
                                                      drav_host_api::SecretSource& secrets,
                                                      std::string_view profile_player_name,
                                                      drav_host_api::LogSink& log) {
    const auto text = read_plan(content);
    // The outer test catches a failed read. The inner one below passes a missing plan on as
    // nullopt, which is not an error.
    if (!text) return kRefused;
    const auto variables = launch_scenario::read_environment();
    if (!*text) {
        return load_network_text(std::nullopt, secrets, profile_player_name, variables, &log);
    }
    return load_network_text(std::string_view(**text), secrets, profile_player_name, variables,
                             &log);
}

namespace {

using Step = std::expected<void, std::uint32_t>;

// A launch plan read line by line: each step checks its lines and keeps what the launch needs.
struct NetworkPlan {
    // This must stay the first member: the initialisers below index it, and members are
    // initialised in the order of their declaration. They use lines that every version has.
    std::span<const std::string_view> lines;
    std::uint8_t version;
    std::string_view mode = lines[line::kMode];
    std::string_view host = lines[line::kHost];
    std::string_view port = lines[line::kPort];
    std::string_view player = lines[line::kPlayerName];
    std::string_view arena = lines[line::kHostedArena];
    std::string_view players = lines[line::kPlayersPerTeam];
    std::string_view server = lines[line::kServerName];
    bool teammate = false;
    parsing::LobbyAcceptance lobby{};
    std::string_view endpoint_text{};
    std::optional<FrontendScenario> scenario{};
    // Set by read_scenario and read by read_mode, cross_check and launch, so it means nothing
    // before the scenario has been read.
    bool direct_connect = false;
    std::optional<LocalLaunchSpec> spec{};
    std::optional<RenderedNetworkConfig> config{};
    std::optional<parsing::RemoteIdentity> remote{};

    bool official() const { return mode == "2"; }

    // Only a version 6 plan names its source. For older ones it is inferred: packaged production
    // when there is an address, and empty when there is none.
    std::string_view community_source() const {
        if (version == 6) return lines[line::kCommunitySource];
        return lines[line::kCommunityUrl].empty() ? std::string_view{} : kPackagedProduction;
    }

    // Only tests that the lines are acceptable and drops the parsed value. launch() parses them
    // again when it needs the community.
    Step check_community() const {
        if (!network_credentials::validate_community(lines[line::kCommunityUrl],
                                                     lines[line::kCommunitySchema]) ||
            !network_credentials::parse_community(
                lines[line::kCommunityUrl], lines[line::kCommunitySchema], community_source())) {
            return kRefused;
        }
        return {};
    }

    // The teammate label, the lobby acceptance and the direct endpoint text.
    Step read_acceptance() {
        // Version 3 has no line for the label, which takes the place of the scenario instead.
        // Later versions have a line of their own that must be empty or hold exactly the label.
        if (version == 3) {
            teammate = lines[line::kScenario] == kTeammateLabel;
        } else {
            const std::string_view label = lines[line::kTeammateLabelLine];
            if (!label.empty() && label != kTeammateLabel) return kRefused;
            teammate = !label.empty();
        }
        // Older plans lack these lines, so the lobby acceptance keeps its default and the endpoint
        // text stays empty.
        if (version >= 4) {
            const auto parsed = parsing::parse_lobby_acceptance(lines[line::kLobbyAcceptance]);
            if (!parsed) return kRefused;
            lobby = *parsed;
        }
        endpoint_text = version >= 5 ? lines[line::kDirectEndpoint] : std::string_view{};
        return {};
    }

    // The frontend scenario: a version 6 plan carries the selection as the host found it.
    Step read_scenario(const launch_scenario::Variables& variables, drav_host_api::LogSink* log) {
        // The scenario line holds the teammate label in this case, so there is no scenario to
        // parse.
        if (version == 3 && teammate) return {};
        // The selection owns copies of the texts, because the resolver may replace them with its
        // own result.
        launch_scenario::Selection selection{std::string(lines[line::kScenario]),
                                             std::string(endpoint_text)};
        if (version == 6) {
            const bool local_match = mode == "0" && !arena.empty();
            auto resolved = launch_scenario::resolve(selection.line, selection.endpoint,
                                                     local_match, variables);
            if (!resolved) {
                log_refused_selection(log, selection.line);
                return kRefused;
            }
            // From here on the resolved selection counts, not the plan's line. The log message
            // below still quotes the plan's line.
            selection = std::move(*resolved);
        }
        auto parsed = frontend_scenario::parse(selection.line, selection.endpoint);
        if (!parsed) {
            log_refused_selection(log, lines[line::kScenario]);
            return kRefused;
        }
        scenario = *parsed;
        direct_connect = scenario->kind() == FrontendScenarioKind::DirectConnect;
        return {};
    }

    // The network mode and the lines it governs.
    Step read_mode(std::string_view profile_player_name) {
        if (mode == "0") return read_local_mode(profile_player_name);
        if (mode == "1" || mode == "2") {
            // A remote game is not hosted here, so the three lines of a hosted match must be
            // unset.
            if (!parsing::validate_authority_fields_empty(arena, players, server)) return kRefused;
            // Only the identity is kept for now; configure_remote makes the configuration from it
            // once the cross check has passed.
            remote = parsing::remote_identity(host, port, player);
            if (!remote) return kRefused;
            return {};
        }
        if (mode == "3") {
            // Discovery takes no parameters, so each line that would name a host, a player or a
            // match must be unset.
            if (!host.empty() || port != "0" || !player.empty() ||
                !parsing::validate_authority_fields_empty(arena, players, server)) {
                return kRefused;
            }
            config.emplace(RenderedNetworkConfig::discovery());
            return {};
        }
        return kRefused;
    }

    Step read_local_mode(std::string_view profile_player_name) {
        // A local launch has no remote address: the host must be empty and the port exactly "0".
        // The player name may be given or left empty.
        if (!host.empty() || port != "0" || player.size() > kMaxPlayerNameBytes) return kRefused;
        // A non-empty arena line marks a hosted match. Its lines are checked even for a direct
        // connect, but the spec is kept only without one, since launch() then returns a network
        // launch that has no use for it.
        if (!arena.empty()) {
            const auto count = parsing::parse_u8(players);
            if (!count || !valid_hosted_match(arena, *count, server, player)) return kRefused;
            if (!direct_connect) {
                spec = LocalLaunchSpec{std::string(arena), std::string(server),
                                       std::string(player.empty() ? kFallbackPlayerName : player),
                                       *count};
            }
        } else if (players != "0" || !server.empty()) {
            // Without a local match or a direct connect the player line names nobody.
            return kRefused;
        }
        if (!direct_connect) return {};
        return connect_directly(profile_player_name);
    }

    Step connect_directly(std::string_view profile_player_name) {
        // The length of the profile's name matters only when the plan names no player and the
        // profile's name is about to be used.
        if (player.empty() && profile_player_name.size() > kMaxPlayerNameBytes) return kRefused;
        // The plan's player comes first, then the profile's name, then the built-in fallback.
        const auto name =
            name_or(player.empty() ? profile_player_name : player, kFallbackPlayerName);
        const auto& endpoint = scenario->endpoint();
        const auto target =
            drav_host_api::NetworkEndpoint::try_new(endpoint.address_text(), endpoint.port);
        if (!name || !target) return kRefused;
        config.emplace(RenderedNetworkConfig::trusted(*target, *name));
        return {};
    }

    // Checks combinations that no single line can reveal, so it has to run after the acceptance,
    // the scenario and the mode have been read.
    Step cross_check() const {
        if (teammate && !official()) return kRefused;
        if (!teammate || !official()) {
            // A lobby delay needs an official game, while a bare lobby kind only needs a
            // connection to a known server. "ready-team-v1" therefore passes in mode 1, but
            // "ready-team-v1|500" passes only in mode 2. A plain local launch and discovery accept
            // neither.
            if (lobby.value != 0 && !official()) return kRefused;
            if (lobby.kind != 0 && ((mode == "0" && !direct_connect) || mode == "3")) {
                return kRefused;
            }
        }
        if (scenario && mode != "0") return kRefused;
        return {};
    }

    // An official remote reads its credentials from the secrets only now, after every check.
    Step configure_remote(drav_host_api::SecretSource& secrets,
                          std::string_view profile_player_name) {
        // Without a remote identity there is nothing to do: discovery and a direct connect have
        // set config already, and a plain local launch needs none.
        if (!remote) return {};
        const auto name =
            name_or(remote->player_name,
                    profile_player_name.empty() ? kFallbackPlayerName : profile_player_name);
        if (!name) return kRefused;
        if (official()) {
            // The last argument asks for quick play, which is left out as soon as a lobby
            // acceptance is requested.
            config =
                parsing::read_official_network(secrets, remote->endpoint, *name, lobby.kind == 0);
            if (!config) return kRefused;
        } else {
            config.emplace(RenderedNetworkConfig::trusted(remote->endpoint, *name));
        }
        return {};
    }

    // Moves the spec and the configuration out of the plan, so it may be called only once and only
    // after all steps have succeeded.
    std::expected<GameLaunch, std::uint32_t> launch() {
        GameLaunch launch;
        launch.scenario = scenario;
        if (mode == "0" && !direct_connect) {
            auto community = network_credentials::parse_community(
                lines[line::kCommunityUrl], lines[line::kCommunitySchema], community_source());
            if (!community) return kRefused;
            launch.kind = GameLaunch::Kind::Local;
            launch.spec = std::move(spec);
            launch.community = std::move(*community);
            return launch;
        }
        launch.kind = GameLaunch::Kind::Network;
        // config is set on every path that leads here: by read_mode for discovery, by
        // connect_directly for a direct connect and by configure_remote for modes 1 and 2.
        launch.network = std::make_unique<RenderedNetworkConfig>(std::move(*config));
        // Packs the acceptance into one number, with the delay in the low 16 bits, the kind from
        // bit 16 upward and the label as a flag. Kind 2 with a delay of 500 gives 0x201F4 before
        // the flag is added.
        launch.acceptance = static_cast<std::uint32_t>(lobby.value) |
                            (static_cast<std::uint32_t>(lobby.kind) << 16) |
                            (teammate ? launch_acceptance::kTeammateLabel : 0u);
        return launch;
    }
};

}  // namespace

std::expected<GameLaunch, std::uint32_t> load_network_text(
    std::optional<std::string_view> text, drav_host_api::SecretSource& secrets,
    std::string_view profile_player_name, const launch_scenario::Variables& variables,
    drav_host_api::LogSink* log) {
    if (!text) return GameLaunch{};
    // Size and encoding are tested here as well, because a caller can hand in a text that did not
    // come through read_plan.
    if (text->size() > kMaxPlanBytes || !drav_core::utf8::is_valid(*text)) return kRefused;
    // The plan keeps only a span over this vector, and the vector holds only views into the text,
    // so both must last until launch() has returned.
    const auto lines = split_lines(*text);
    const auto version = plan_version(lines);
    if (!version) return kRefused;
    // Creating the plan already indexes the lines, so the version check above must come first.
    NetworkPlan plan{lines, *version};
    if (auto step = plan.check_community(); !step) return std::unexpected(step.error());
    if (auto step = plan.read_acceptance(); !step) return std::unexpected(step.error());
    // This step needs the label and the endpoint text from read_acceptance, and it decides the
    // direct connect that read_mode asks about next.
    if (auto step = plan.read_scenario(variables, log); !step) {
        return std::unexpected(step.error());
    }
    if (auto step = plan.read_mode(profile_player_name); !step) {
        return std::unexpected(step.error());
    }
    if (auto step = plan.cross_check(); !step) return std::unexpected(step.error());
    if (auto step = plan.configure_remote(secrets, profile_player_name); !step) {
        return std::unexpected(step.error());
    }
    return plan.launch();
}

}  // namespace drav_game_product::game_launch
