/*
 * Turns the strategic state of a match into one JSON document and hashes its bytes with SHA-256,
 * so states can be compared by digest. power_grid_match_sha256 takes a snapshot, match_document
 * writes it through DocumentWriter, and the digest is returned as hex. Because the bytes are
 * hashed, key order, sentinel values and number form are part of the result: keys run in
 * alphabetical order within each object, and quantities are written as integers. Count mismatches
 * and absent ships stop the work early, while text and writer failures are gathered and checked at
 * the end.
 */
#include "drav_server/power_grid_match_hash.h"

#include <fmt/format.h>

#include "drav_core/hex.h"
#include "drav_core/sha256.h"
#include "drav_json/writer.h"
#include "drav_protocol/constants.h"
#include "drav_runtime/runtime.h"
#include "strategic_units.h"

namespace drav_server::power_grid_match_hash {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_gameplay::Team;
using Error = PowerGridMatchHashError;

// Written into the document, so changing it changes the digest even for the same match state.
constexpr std::int64_t kSchemaVersion = 8;
constexpr std::size_t kIndexLimit = 65536;

// Shifts team numbers up by one so that 0 is free for no team; team number 0 becomes 1.
std::uint64_t team_code(const std::optional<Team>& team) {
    return team ? pg::team_number(*team) + 1U : 0U;
}

// The optional has to hold a value, as it is dereferenced unchecked; the one caller tests it first
// and writes null otherwise. A kind other than Relay reads as power-core.
std::string_view structure_word(const std::optional<pg::PowerGridStructureKind>& structure) {
    return *structure == pg::PowerGridStructureKind::Relay ? "relay" : "power-core";
}

// A mode outside 0 to 3 has no word; write_ship then fails the document rather than hash a made-up
// one.
std::optional<std::string_view> service_mode_word(std::uint8_t mode) {
    switch (mode) {
        case 0:
            return "none";
        case 1:
            return "ship-charge";
        case 2:
            return "shared-charge";
        case 3:
            return "ordnance-charge";
        default:
            return std::nullopt;
    }
}

std::string_view payload_word(pg::GuidedPayload payload) {
    return payload == pg::GuidedPayload::Kinetic ? "kinetic" : "emp";
}

// The writer with its failures gathered: a text that is not UTF-8 (the writer writes nothing
// for it) spoils the whole document, which is checked once at the end.
class DocumentWriter {
  public:
    explicit DocumentWriter(std::string& out) : writer_(out, drav_json::EscapeStyle::standard) {}

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    void begin_object(std::string_view name = {}) {
        // An empty name means no key: for the root and for objects that are array elements.
        if (!name.empty()) key(name);
        // The writer call stands left of && so it still runs after an earlier failure. The other
        // way round, short-circuiting would skip the write and later calls would meet a half-built
        // structure. Once false, ok_ never returns to true.
        ok_ = writer_.begin_object() && ok_;
    }
    void end_object() { writer_.end_object(); }
    void begin_array(std::string_view name) {
        key(name);
        ok_ = writer_.begin_array() && ok_;
    }
    void end_array() { writer_.end_array(); }

    void key(std::string_view name) { ok_ = writer_.key(name) && ok_; }
    void text(std::string_view value) { ok_ = writer_.string(value) && ok_; }
    void text(std::string_view name, std::string_view value) {
        key(name);
        text(value);
    }
    // The class offers no floating-point call, so the digest cannot depend on how a fraction is
    // formatted.
    void number(std::uint64_t value) { writer_.unsigned_integer(value); }
    void number(std::string_view name, std::uint64_t value) {
        key(name);
        number(value);
    }
    void signed_number(std::int64_t value) { writer_.integer(value); }
    void signed_number(std::string_view name, std::int64_t value) {
        key(name);
        signed_number(value);
    }
    void boolean(bool value) { writer_.boolean(value); }
    void boolean(std::string_view name, bool value) {
        key(name);
        boolean(value);
    }
    void null() { writer_.null(); }

  private:
    drav_json::Writer writer_;
    bool ok_ = true;
};

// One array per socket attribute, in socket order.
template <class Value>
void socket_array(DocumentWriter& w, std::string_view name,
                  std::span<const pg::SocketState> sockets, Value value) {
    // value has to write exactly one JSON value per socket, so that an array index is the socket
    // index across the parallel arrays.
    w.begin_array(name);
    for (const pg::SocketState& socket : sockets)
        value(socket);
    w.end_array();
}

// One array of the two hangars, hangar 0 first.
template <class Value>
void hangar_array(DocumentWriter& w, std::string_view name, Value value) {
    w.begin_array(name);
    // The order is fixed here because readers tell the hangars apart by position alone.
    value(pg::PhysicalSide::A);
    value(pg::PhysicalSide::B);
    w.end_array();
}

// Optional keys are left out rather than written as null: actorId needs both an actor and an id
// known to the view. hangarIndex and socketIndex exclude each other, since the tag has one value;
// they are tested apart because kind and sequence come between them in key order.
void write_event(DocumentWriter& w, const drav_runtime::RuntimeStrategicReplicationSnapshot& view,
                 const pg::MatchEvent& event) {
    w.begin_object();
    w.number("absorbedDamage", event.absorbed_damage);
    if (event.actor) {
        if (const auto actor = view.actor_id(*event.actor)) w.text("actorId", *actor);
    }
    if (event.target.tag == pg::MatchEventTarget::Tag::Hangar) {
        w.number("hangarIndex", pg::hangar_number(event.target.hangar));
    }
    w.text("kind", pg::to_string(event.kind));
    w.number("sequence", event.sequence);
    if (event.target.tag == pg::MatchEventTarget::Tag::Socket) {
        w.number("socketIndex", event.target.socket.value);
    }
    w.text("team", pg::team_word(event.team));
    w.number("tick", event.tick);
    w.end_object();
}

void write_ship(DocumentWriter& w, const drav_runtime::StrategicShipView& record) {
    const pg::FleetShipSnapshot& ship = record.ship;
    w.begin_object();
    // Only a flare in flight with its commit tick on record is written.
    if (ship.active_decoy_flare && ship.last_decoy_flare_tick) {
        w.begin_object("activeDecoyFlare");
        w.number("committedTick", *ship.last_decoy_flare_tick);
        w.number("expiryTick", ship.active_decoy_flare->expiry_tick);
        w.number("sequence", ship.active_decoy_flare->sequence);
        w.end_object();
    }
    w.text("actorId", ship.actor_id);
    w.boolean("alive", ship.active);
    const auto& launch = ship.pending_guided_launch;
    // -1 stands for no pending launch, keeping it apart from cell 0. The key is present either
    // way, unlike pendingGuidedLaunch below.
    w.signed_number("committedOrdnanceCellIndex", launch ? launch->cell_index : -1);
    w.number("decoyFlareRecoveryTicksRemaining", ship.decoy_flare_recovery_ticks_remaining);
    w.number("energyMilli", ship.energy_milli);
    w.number("guidedLaunchCadenceTicksRemaining", ship.guided_launch_cadence_ticks_remaining);
    w.begin_array("ordnanceCellChargeMilli");
    for (const std::uint32_t charge : ship.ordnance_cells)
        w.number(charge);
    w.end_array();
    const auto mode = service_mode_word(ship.ordnance_service_mode);
    // The key still gets a string, empty for an unknown mode, so the JSON keeps its shape until
    // match_document rejects it at the end.
    if (!mode) w.fail();
    w.text("ordnanceServiceMode", mode.value_or(""));
    if (launch) {
        w.begin_object("pendingGuidedLaunch");
        w.number("cellIndex", launch->cell_index);
        w.number("commitTick", launch->commit_tick);
        w.number("expiryTick", launch->expiry_tick);
        w.text("payload", payload_word(launch->payload));
        w.number("requestedTick", launch->requested_tick);
        w.number("reservedEnergyMilli", launch->reserved_energy_milli);
        w.number("sequence", launch->sequence);
        w.end_object();
    }
    w.number("reservedEnergyMilli", ship.reserved_energy_milli);
    w.number("respawnTicksRemaining", ship.respawn_ticks_remaining);
    // A friendly field alone is not enough: an inactive ship within one is written as not
    // supplied.
    w.boolean("supplied", ship.active && record.friendly_field.has_value());
    w.text("team", pg::team_word(ship.team));
    // Positions go in as signed whole millimetres, which keeps fractions out of the hashed text.
    w.signed_number("worldX", strategic_units::millimetres(ship.position.x));
    w.signed_number("worldZ", strategic_units::millimetres(ship.position.z));
    w.end_object();
}

// Writes an entry even when the team has no designation: socketIndex is then -1, and a missing
// revision is 0. issuerActorId is left out when there is no issuer or the view has no id for it.
void write_designation(DocumentWriter& w,
                       const drav_runtime::RuntimeStrategicReplicationSnapshot& view, Team team) {
    const pg::TacticalDesignation& designation = view.match().designation(team);
    w.begin_object();
    w.number("issuedTick", designation.issued_tick);
    if (designation.issuer) {
        if (const auto actor = view.actor_id(*designation.issuer)) {
            w.text("issuerActorId", *actor);
        }
    }
    w.signed_number("requestRevision", designation.request_revision.value_or(0));
    w.signed_number("socketIndex", designation.designated ? designation.socket.value : -1);
    w.text("team", pg::team_word(team));
    w.end_object();
}

}  // namespace

std::string_view debug_name(PowerGridMatchHashError error) {
    switch (error) {
        case Error::NoStrategicView:
            return "NoStrategicView";
        case Error::MissingSocket:
            return "MissingSocket";
        case Error::MissingEdge:
            return "MissingEdge";
        case Error::MissingShip:
            return "MissingShip";
        case Error::DocumentNotWritten:
            return "DocumentNotWritten";
    }
    return "DocumentNotWritten";
}

std::expected<std::string, PowerGridMatchHashError> match_document(
    const drav_runtime::RuntimeStrategicReplicationSnapshot& view) {
    const pg::PowerGridMatch& match = view.match();
    const pg::PowerGridNetwork& network = match.network();

    const std::size_t socket_count = match.topology().socket_count();
    // Checked before first(), whose count may not exceed the span's size. With 13 sockets in the
    // topology and 12 in the network this returns MissingSocket; extra network sockets are cut off
    // and not hashed.
    if (socket_count > kIndexLimit || socket_count > network.socket_count()) {
        return std::unexpected(Error::MissingSocket);
    }
    const std::span<const pg::SocketState> sockets = network.sockets().first(socket_count);
    const std::size_t edge_count = match.topology().edge_count();
    if (edge_count > kIndexLimit || edge_count > network.edge_active().size()) {
        return std::unexpected(Error::MissingEdge);
    }

    std::string out;
    DocumentWriter w(out);
    // From here the statements follow key order. A new field belongs at its alphabetical place,
    // and adding or moving one changes the digest.
    w.begin_object();
    w.begin_array("activeEdges");
    for (const std::uint8_t active : network.edge_active().first(edge_count))
        w.boolean(active != 0);
    w.end_array();
    w.text("arenaGameplaySha256", hex(view.arena().source_gameplay_sha256));
    w.begin_array("events");
    const pg::MatchEventRuns events = match.events();
    for (std::size_t i = 0; i < events.size(); ++i)
        write_event(w, view, events[i]);
    w.end_array();
    hangar_array(w, "hangarCapturePermille",
                 [&](pg::PhysicalSide side) { w.number(match.capture(side).progress_permille); });
    hangar_array(w, "hangarCaptureTeam",
                 [&](pg::PhysicalSide side) { w.number(team_code(match.capture(side).team)); });
    hangar_array(w, "hangarDefence", [&](pg::PhysicalSide side) {
        w.text(pg::to_string(network.hangar_defence(side, match.tick())));
    });
    hangar_array(w, "hangarHealth",
                 [&](pg::PhysicalSide side) { w.number(network.hangar(side).health); });
    hangar_array(w, "hangarOwner",
                 [&](pg::PhysicalSide side) { w.number(team_code(network.hangar(side).owner)); });
    w.number("lastCommandSequence", match.last_command_sequence());
    w.text("phase", match.complete() ? "post-battle" : "active");
    socket_array(w, "relayShieldEligible", sockets,
                 [&](const pg::SocketState& s) { w.boolean(s.relay_shield_eligible); });
    socket_array(w, "relayShieldHealth", sockets,
                 [&](const pg::SocketState& s) { w.number(s.relay_shield_health); });
    socket_array(w, "relayShieldRebootTicks", sockets,
                 [&](const pg::SocketState& s) { w.number(s.relay_shield_reboot_ticks); });
    socket_array(w, "relayShieldRechargeDelayTicks", sockets,
                 [&](const pg::SocketState& s) { w.number(s.relay_shield_recharge_delay_ticks); });
    socket_array(w, "relayShieldSupportSocket", sockets, [&](const pg::SocketState& s) {
        // -1 means no support, which keeps it apart from socket 0.
        w.signed_number(s.relay_shield_support ? s.relay_shield_support->value : -1);
    });
    w.text("rulesetSha256", drav_protocol::kRulesetSha256.as_str());
    w.text("rulesetVersion", drav_protocol::kRulesetVersion);
    w.signed_number("schemaVersion", kSchemaVersion);
    w.begin_array("ships");
    for (std::size_t i = 0, n = match.fleet().size(); i < n; ++i) {
        const auto record = view.ship(i);
        // A fleet member without a record in the view ends the work at once; the partial text in
        // out is dropped with it.
        if (!record) return std::unexpected(Error::MissingShip);
        write_ship(w, *record);
    }
    w.end_array();
    socket_array(w, "socketConstructionPermille", sockets,
                 [&](const pg::SocketState& s) { w.number(s.construction_permille); });
    socket_array(w, "socketCooldownTicks", sockets,
                 [&](const pg::SocketState& s) { w.number(s.cooldown_ticks); });
    socket_array(w, "socketHealth", sockets, [&](const pg::SocketState& s) { w.number(s.health); });
    socket_array(w, "socketOwner", sockets,
                 [&](const pg::SocketState& s) { w.number(team_code(s.owner)); });
    socket_array(w, "socketPowered", sockets,
                 [&](const pg::SocketState& s) { w.boolean(s.powered); });
    socket_array(w, "socketStructure", sockets, [&](const pg::SocketState& s) {
        if (s.structure) {
            w.text(structure_word(s.structure));
        } else {
            // null holds the place of a socket without a structure, so later entries keep their
            // index.
            w.null();
        }
    });
    w.begin_array("tacticalDesignations");
    write_designation(w, view, Team::A);
    write_designation(w, view, Team::B);
    w.end_array();
    w.signed_number("teamAScoreMilli", match.team_score_milli(Team::A));
    w.signed_number("teamBScoreMilli", match.team_score_milli(Team::B));
    w.text("territoryOwner", pg::team_word(match.territory_owner()));
    w.number("tick", match.tick());
    const auto reason = match.victory_reason();
    // The word none keeps the key present while there is no victory reason.
    w.text("victoryReason", reason ? pg::to_string(*reason) : "none");
    w.text("winner", pg::team_word(match.winner()));
    w.end_object();
    // The sole check of the gathered failures; without it a document lacking a rejected text could
    // be hashed.
    if (!w.ok()) return std::unexpected(Error::DocumentNotWritten);
    return out;
}

// Passes errors on by stage: NoStrategicView when the runtime gives no snapshot, otherwise
// whatever match_document reports. The digest covers the document's bytes and nothing else.
std::expected<std::string, PowerGridMatchHashError> power_grid_match_sha256(
    const drav_runtime::DravRuntime& runtime) {
    const auto view = runtime.strategic_replication_snapshot();
    if (!view) return std::unexpected(Error::NoStrategicView);
    const auto document = match_document(*view);
    if (!document) return std::unexpected(document.error());
    return hex(drav_core::sha256::digest(*document));
}

// 32 bytes become 64 lowercase hex characters. This also writes the arena hash inside the
// document, so a change of letter case would alter the hashed bytes as well as the printed digest.
std::string hex(std::span<const std::uint8_t, 32> bytes) {
    return drav_core::hex::lower(bytes);
}

std::string checkpoint_log_line(std::uint64_t tick, std::uint8_t players_per_team,
                                std::string_view digest) {
    return fmt::format(
        "[rendered-authority] checkpoint schema=strategic-state-v1 tick={} playersPerTeam={} "
        "stateSha256={}",
        tick, unsigned{players_per_team}, digest);
}

}  // namespace drav_server::power_grid_match_hash
