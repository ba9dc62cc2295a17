/*
 * Builds the lobby state that clients are shown, and the names used for elimination messages.
 * map_lobby first checks that runtime, lifecycle and configuration agree, then has lobby_slot
 * describe each player and adds the countdown and the offered map. Both lobby_slot and
 * trusted_elimination_name look for a person first, the local peer before the admitted sessions,
 * and fall back to a bot name. Nothing is kept between calls, and a failed check returns an error
 * instead of a partial lobby.
 */
#include "drav_server/trusted_lan/lobby.h"

#include "drav_runtime/runtime.h"
#include "drav_server/server_configuration_policy.h"
#include "drav_server/trusted_lan/server.h"

#include <fmt/format.h>
#include <array>

namespace drav_server::trusted_lan::lobby {

using drav_protocol::LobbyController;
using drav_protocol::LobbyTeam;
using Kind = TrustedLanLobbyPublisherError::Kind;

namespace {

// One name a seat of the largest match (12 against 12), so that no two bots of a match share a
// name; none is the name of a ship or of its class.
constexpr std::array<std::string_view, 24> kBotNames = {
    "Lanner",    "Raptor", "Falcon",  "Hawk",    "Eagle",       "Sparrow",   "Condor",   "Phoenix",
    "Peregrine", "Osprey", "Harrier", "Kestrel", "Merlin",      "Gyrfalcon", "Kite",     "Buzzard",
    "Hobby",     "Saker",  "Goshawk", "Redtail", "Sparrowhawk", "Shrike",    "Caracara", "Vulture"};

std::string numbered_bot(PlayerId player) {
    // Names count from 1, so player 0 is "Bot 1". Player 255 stays at 255 and shares that number
    // with player 254.
    const unsigned number = player.value == 255 ? 255u : player.value + 1u;
    return fmt::format("Bot {}", number);
}

}  // namespace

drav_protocol::LobbyPhase wire_phase(OfficialLobbyPhase phase) noexcept {
    switch (phase) {
        case OfficialLobbyPhase::Lobby:
            return drav_protocol::LobbyPhase::Lobby;
        case OfficialLobbyPhase::Countdown:
            return drav_protocol::LobbyPhase::Deploying;
        case OfficialLobbyPhase::Match:
            return drav_protocol::LobbyPhase::Playing;
        case OfficialLobbyPhase::PostMatch:
            return drav_protocol::LobbyPhase::Gameover;
    }
    return drav_protocol::LobbyPhase::Lobby;
}

std::string_view bot_name(std::uint8_t player) noexcept {
    // The remainder keeps any id inside the table: player 23 is "Vulture" and player 24 is
    // "Lanner" again.
    return kBotNames[player % kBotNames.size()];
}

// Describes one player for the given phase. The order matters: the local peer wins over sessions,
// and an admitted session wins over a bot.
std::expected<drav_protocol::LobbySlot, TrustedLanLobbyPublisherError> lobby_slot(
    PlayerId player, LobbyTeam team, std::span<const TrustedLanSession> sessions,
    const std::optional<TrustedLanLocalPeer>& local_peer, OfficialLobbyPhase phase) noexcept {
    drav_protocol::LobbySlot slot;
    slot.player_id = player.value;
    slot.team = team;
    const auto human = [&](const LobbyDisplayName& name, bool ready) {
        slot.display_name = name;
        slot.ready = ready;
        // In the lobby a person is shown as Human, ready or not. In later phases an unready person
        // is shown as Bot, though still under their own name.
        slot.controller = phase == OfficialLobbyPhase::Lobby || ready ? LobbyController::Human
                                                                      : LobbyController::Bot;
        return slot;
    };
    if (local_peer && local_peer->player == player)
        return human(local_peer->display_name, local_peer->ready);
    for (const auto& session : sessions)
        if (session.map_admission == MapAdmissionState::Admitted && session.player == player)
            return human(session.display_name, session.ready);
    std::optional<LobbyDisplayName> name;
    bool pending = false;
    // A session may hold this player without being admitted yet. The slot then gets a numbered bot
    // name instead of one from the table, and the person's own name is not shown.
    for (const auto& session : sessions)
        pending = pending || session.player == player;
    name = pending ? LobbyDisplayName::try_new(numbered_bot(player))
                   : LobbyDisplayName::try_new(bot_name(player.value));
    if (!name) return std::unexpected(TrustedLanLobbyPublisherError::of(Kind::SlotName));
    slot.display_name = *name;
    slot.controller = LobbyController::Bot;
    slot.ready = false;
    return slot;
}

std::expected<drav_protocol::LobbyState, TrustedLanLobbyPublisherError> map_lobby(
    const drav_runtime::DravRuntime& runtime, const ServerConfigurationPolicy& configuration,
    const OfficialLobbyLifecycle& lifecycle, std::span<const TrustedLanSession> sessions,
    const std::optional<TrustedLanLocalPeer>& local_peer) noexcept {
    if (!runtime.arena)
        return std::unexpected(TrustedLanLobbyPublisherError::of(Kind::NoActiveArena));
    if (!runtime.power_grid_match)
        return std::unexpected(TrustedLanLobbyPublisherError::of(Kind::NoPowerGridMatch));
    // side_swap flips when the lifecycle returns to the lobby, so the match must already have been
    // set up with the same sides before a lobby can be published.
    const bool match_swapped = runtime.power_grid_match->side_assignment() ==
                               drav_simulation::power_grid::SideAssignment::Swapped;
    if (match_swapped != (lifecycle.side_swap != 0))
        return std::unexpected(TrustedLanLobbyPublisherError::of(Kind::SideAssignment));
    const std::uint8_t per_team = configuration.players_per_team;
    // Checked before the loop: with at most 12 a side there are no more than 24 players, and an id
    // fits its 8 bits.
    if (per_team < 1 || per_team > 12)
        return std::unexpected(TrustedLanLobbyPublisherError::of(Kind::Roster));
    const auto first =
        lobby_slot(PlayerId{0}, LobbyTeam::TeamA, sessions, local_peer, lifecycle.phase);
    if (!first) return std::unexpected(first.error());
    std::array<drav_protocol::LobbySlot, drav_protocol::lobby::kMaxLobbySlots> slots;
    // Entries past the player count hold a copy of slot 0; just the first count entries are passed
    // on.
    slots.fill(*first);
    if (!runtime.player_control_world)
        return std::unexpected(TrustedLanLobbyPublisherError::of(Kind::Roster));
    const std::size_t count = 2u * per_team;
    for (std::size_t p = 0; p < count; ++p) {
        const PlayerId player{static_cast<std::uint8_t>(p)};
        // Ids are split by team in one block each: with 3 a side, 0 to 2 are TeamA and 3 to 5 are
        // TeamB. Team choice and team letters in the message handling use the same split.
        const auto team = p < per_team ? LobbyTeam::TeamA : LobbyTeam::TeamB;
        const auto slot = lobby_slot(player, team, sessions, local_peer, lifecycle.phase);
        if (!slot) return std::unexpected(slot.error());
        // A player the control world does not have makes the whole roster invalid, rather than
        // leaving a gap in it.
        if (!runtime.player_control_world->slot(player))
            return std::unexpected(TrustedLanLobbyPublisherError::of(Kind::Roster));
        slots[p] = *slot;
    }
    const auto& offer = configuration.map_offer.fields();
    // The intermission state is cast by number, so OfficialIntermissionState and
    // LobbyIntermissionState must keep their values in step. The phase goes through wire_phase
    // instead and has no such tie.
    const auto state = drav_protocol::LobbyState::try_new(
        std::span(slots.data(), count), authoritative_lobby_countdown_millis(runtime, lifecycle),
        offer.arena_id, static_cast<drav_protocol::LobbyIntermissionState>(lifecycle.intermission),
        wire_phase(lifecycle.phase), offer.gameplay, lifecycle.side_swap != 0);
    if (!state) return std::unexpected(TrustedLanLobbyPublisherError::lobby_state(state.error()));
    return *state;
}

// Unlike lobby_slot, this ignores readiness and phase: an admitted person is named even when the
// lobby shows the slot as Bot.
std::expected<drav_protocol::ProtocolText<64>, TrustedLanServerError> trusted_elimination_name(
    PlayerId player, std::span<const TrustedLanSession> sessions,
    std::span<const TrustedLanReconnectLease> leases,
    const std::optional<TrustedLanLocalPeer>& local_peer) noexcept {
    std::optional<drav_protocol::ProtocolText<64>> text;
    const auto refused =
        std::unexpected(TrustedLanServerError::of(TrustedLanServerError::Cause::EliminationName));
    if (local_peer && local_peer->player == player) {
        // The display name is converted to the elimination text type, and a name that type does
        // not accept is an error rather than being cut or replaced.
        text = drav_protocol::ProtocolText<64>::try_new(local_peer->display_name.as_str());
        if (!text) return refused;
        return *text;
    }
    for (const auto& session : sessions)
        if (session.map_admission == MapAdmissionState::Admitted && session.player == player) {
            text = drav_protocol::ProtocolText<64>::try_new(session.display_name.as_str());
            if (!text) return refused;
            return *text;
        }
    // Reconnect leases count here as well as sessions. A player reserved for someone who is away
    // therefore appears under a numbered bot name, not one from the table.
    bool held = false;
    for (const auto& session : sessions)
        held = held || session.player == player;
    for (const auto& lease : leases)
        held = held || lease.session.player == player;
    text = held ? drav_protocol::ProtocolText<64>::try_new(numbered_bot(player))
                : drav_protocol::ProtocolText<64>::try_new(bot_name(player.value));
    if (!text) return refused;
    return *text;
}

}  // namespace drav_server::trusted_lan::lobby
