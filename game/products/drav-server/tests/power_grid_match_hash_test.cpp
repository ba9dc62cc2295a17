/*
 * Checks the canonical JSON document and SHA-256 digest made from a strategic match, using a
 * separate Python script and literal fragments as references. Staged scenarios are moved into a
 * runtime. The code under test turns that runtime into a document and a digest, while dump_of
 * writes the same state in a raw form from which the script builds its own document, and the two
 * must agree to the byte. Further cases alter the staged mid-match one step at a time to show that
 * the digest notices, then cover a runtime without a match and the checkpoint log line.
 */
#include "drav_server/power_grid_match_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "drav_json/writer.h"
#include "drav_runtime/runtime.h"
#include "drav_test/python.h"
#include "runtime_fixtures.h"
#include "strategic_test_matches.h"

namespace power_grid_match_hash_test {

namespace {

using namespace drav_server::power_grid_match_hash;
using namespace drav_server_test;
using drav_gameplay::Team;
using drav_runtime::DravRuntime;
using pg::testing::MatchScenario;
namespace command = pg::command;

// --- the raw dump the oracle builds its own document from ------------------------------------

class Dump {
  public:
    // The writer puts its output in the caller's string, so that string has to outlive the Dump.
    // Objects and arrays are closed by hand, in reverse order of opening; nothing in this class
    // closes them.
    explicit Dump(std::string& out) : w_(out) {}

    // A failed ASSERT in a void helper returns from that helper alone. The case is marked as
    // failed, but the caller goes on writing, so one refused key may be followed by more failures.
    void key(std::string_view k) { ASSERT_TRUE(w_.key(k)); }
    void u(std::string_view k, std::uint64_t v) {
        key(k);
        w_.unsigned_integer(v);
    }
    void i(std::string_view k, std::int64_t v) {
        key(k);
        w_.integer(v);
    }
    void b(std::string_view k, bool v) {
        key(k);
        w_.boolean(v);
    }
    // The writer can refuse a string value, which is why this result is asserted while those of
    // the numbers are not.
    void s(std::string_view k, std::string_view v) {
        key(k);
        ASSERT_TRUE(w_.string(v));
    }
    // Numbers and enums alike go out as unsigned integers, an empty optional as null. Absence
    // therefore stays apart from zero in the dump even where the document uses another mark: a
    // missing support socket is null here and -1 there.
    template <class T>
    void opt(std::string_view k, const std::optional<T>& v) {
        key(k);
        if (v) {
            w_.unsigned_integer(static_cast<std::uint64_t>(*v));
        } else {
            w_.null();
        }
    }
    // Teams go through team_number first, so the dump carries the match's own team numbers and not
    // the raw enum values that opt would write on its own.
    void team(std::string_view k, std::optional<Team> t) {
        opt(k, t ? std::optional<std::uint64_t>(pg::team_number(*t)) : std::nullopt);
    }
    // Without a key this opens the root or an array element; with one it opens a named member. An
    // empty string therefore cannot be used as a key here.
    void object(std::string_view k = {}) {
        if (!k.empty()) key(k);
        ASSERT_TRUE(w_.begin_object());
    }
    void array(std::string_view k) {
        key(k);
        ASSERT_TRUE(w_.begin_array());
    }
    void end_object() { w_.end_object(); }
    void end_array() { w_.end_array(); }
    // The next three write bare values: elements of an open array, or the value that must follow a
    // call to key().
    void value(std::uint64_t v) { w_.unsigned_integer(v); }
    void signed_value(std::int64_t v) { w_.integer(v); }
    void null() { w_.null(); }

  private:
    drav_json::Writer w_;
};

// Writes state as the match holds it, under names of its own. Conversions such as capture progress
// to permille are left to the script, which gets progress and captureTicks separately. If the dump
// borrowed such results from the code under test, both sides could share the same mistake.
std::string dump_of(const pg::PowerGridMatch& match, const arena_data::PreparedArena& arena) {
    std::string out;
    Dump d(out);
    d.object();
    d.array("arenaSha256Bytes");
    // The digest bytes go out as plain numbers, so the hex conversion under test has no part in
    // the reference.
    for (const std::uint8_t byte : arena.source_gameplay_sha256)
        d.value(byte);
    d.end_array();
    d.u("tick", match.tick());
    d.u("lastCommandSequence", match.last_command_sequence());
    d.b("complete", match.complete());
    d.team("winner", match.winner());
    d.opt("victoryReason", match.victory_reason());
    d.team("territoryOwner", match.territory_owner());
    d.array("scores");
    // Scores are signed: the fixtures hold -77 and the lowest 64-bit value, which an unsigned
    // write would turn into large positive numbers.
    d.signed_value(match.team_score_milli(Team::A));
    d.signed_value(match.team_score_milli(Team::B));
    d.end_array();
    d.u("captureTicks", match.rules().capture_ticks);
    d.array("edges");
    for (const std::uint8_t active : match.network().edge_active())
        d.value(active);
    d.end_array();
    d.array("sockets");
    for (const pg::SocketState& s : match.network().sockets()) {
        d.object();
        // The index is unwrapped to its raw number because opt casts to an integer.
        d.opt("support",
              s.relay_shield_support ? std::optional(s.relay_shield_support->value) : std::nullopt);
        d.u("health", s.health);
        d.u("cooldown", s.cooldown_ticks);
        d.u("shieldHealth", s.relay_shield_health);
        d.u("shieldReboot", s.relay_shield_reboot_ticks);
        d.u("shieldRecharge", s.relay_shield_recharge_delay_ticks);
        d.u("construction", s.construction_permille);
        d.b("powered", s.powered);
        d.b("eligible", s.relay_shield_eligible);
        d.team("owner", s.owner);
        d.opt("structure", s.structure);
        d.end_object();
    }
    d.end_array();
    d.array("hangars");
    // Side A comes before side B, which is also the order of the document's hangar arrays.
    for (const pg::PhysicalSide side : {pg::PhysicalSide::A, pg::PhysicalSide::B}) {
        d.object();
        d.u("health", match.network().hangar(side).health);
        d.u("owner", pg::team_number(match.network().hangar(side).owner));
        d.u("progress", match.capture_state(side).progress_ticks);
        d.team("captureTeam", match.capture_state(side).team);
        // Defence is asked for at the match's own tick, so moving the tick can change this value
        // while the hangar stays as it was.
        d.u("defence",
            static_cast<std::uint64_t>(match.network().hangar_defence(side, match.tick())));
        d.end_object();
    }
    d.end_array();
    d.array("ships");
    for (const pg::ShipState& ship : match.fleet().ships()) {
        // Cadence and recovery are countdowns that the fleet derives from stored ticks. The dump
        // takes them ready-made, so the comparison covers how they are written, not how they are
        // worked out.
        const pg::FleetShipSnapshot derived = match.fleet().snapshot_for(ship);
        d.object();
        d.u("handle", ship.handle.value);
        d.s("actor", ship.actor_id);
        d.u("team", pg::team_number(ship.team));
        d.i("x", ship.position.x);
        d.i("z", ship.position.z);
        d.u("energy", ship.energy_milli);
        d.u("reserved", ship.reserved_energy_milli);
        d.array("cells");
        for (const std::uint32_t cell : ship.ordnance_cells)
            d.value(cell);
        d.end_array();
        d.u("respawn", ship.respawn_ticks_remaining);
        d.u("cadence", derived.guided_launch_cadence_ticks_remaining);
        d.u("recovery", derived.decoy_flare_recovery_ticks_remaining);
        d.b("active", ship.active);
        d.u("mode", ship.ordnance_service_mode);
        // The active check comes first: a destroyed ship still has a position, but it counts as
        // outside a friendly field without the field being asked.
        d.b("friendly",
            ship.active &&
                match.friendly_field(ship.team, ship.position.x, ship.position.z).has_value());
        // Written beside the flare itself, because the document leaves out a flare whose commit
        // tick is unknown and the script has to see both to decide the same.
        d.opt("lastFlareTick", ship.last_decoy_flare_tick);
        // The key goes out before the branch, so each path must write exactly one value after it,
        // an object or null.
        d.key("activeFlare");
        if (const auto& flare = ship.active_decoy_flare) {
            d.object();
            d.u("sequence", flare->sequence);
            d.u("expiry", flare->expiry_tick);
            d.end_object();
        } else {
            d.null();
        }
        d.key("pending");
        if (const auto& launch = ship.pending_guided_launch) {
            d.object();
            d.u("sequence", launch->sequence);
            d.u("payload", static_cast<std::uint64_t>(launch->payload));
            d.u("cell", launch->cell_index);
            d.u("reserved", launch->reserved_energy_milli);
            d.u("requested", launch->requested_tick);
            d.u("commit", launch->commit_tick);
            d.u("expiry", launch->expiry_tick);
            d.end_object();
        } else {
            d.null();
        }
        d.end_object();
    }
    d.end_array();
    d.array("events");
    const pg::MatchEventRuns events = match.events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const pg::MatchEvent& e = events[i];
        d.object();
        d.u("tick", e.tick);
        d.u("sequence", e.sequence);
        d.u("absorbed", e.absorbed_damage);
        d.u("kind", static_cast<std::uint64_t>(e.kind));
        d.team("team", e.team);
        d.opt("actor", e.actor ? std::optional(e.actor->value) : std::nullopt);
        // The tag says which member of the target applies. The other is written as null, and both
        // are null for a target that is neither socket nor hangar.
        const bool socket = e.target.tag == pg::MatchEventTarget::Tag::Socket;
        const bool hangar = e.target.tag == pg::MatchEventTarget::Tag::Hangar;
        d.opt("socket", socket ? std::optional(e.target.socket.value) : std::nullopt);
        d.opt("hangar", hangar ? std::optional(pg::hangar_number(e.target.hangar)) : std::nullopt);
        d.end_object();
    }
    d.end_array();
    d.array("designations");
    for (const Team team : {Team::A, Team::B}) {
        const pg::TacticalDesignation& t = match.designation(team);
        d.object();
        // The stored fields are written even when nothing is designated. The document then shows
        // socket -1 and revision 0, so the script needs the designated flag and the null revision
        // to get there.
        d.opt("revision", t.request_revision);
        d.u("issued", t.issued_tick);
        d.b("designated", t.designated);
        d.u("socket", t.socket.value);
        // The issuer is a ship handle here but an actor id in the document, so the script has to
        // look it up among the ships dumped above.
        d.opt("issuer", t.issuer ? std::optional(t.issuer->value) : std::nullopt);
        d.end_object();
    }
    d.end_array();
    d.end_object();
    return out;
}

// --- fixture matches --------------------------------------------------------------------------

// A runtime that holds `match` on a generated arena, as the hosted server's would.
DravRuntime holding(pg::PowerGridMatch match, std::string_view arena = "iron-meridian") {
    // The match arrives by value. Callers write std::move(mid_match().match()), which moves out of
    // a temporary scenario; that is sound because the scenario lives until the end of the full
    // expression, after the parameter has been built.
    DravRuntime runtime = DravRuntime::client_defaults();
    runtime.arena = drav_runtime_test::generated_arena(arena);
    runtime.power_grid_match.emplace(std::move(match));
    return runtime;
}

// The error is read only when the assertion fails, since the streamed text is not evaluated
// otherwise; error() may not be called on a successful outcome. A refusal fails the case but does
// not stop the staging that called this.
void accept(const std::expected<pg::MatchCommandOutcome, pg::MatchCommandRejection>& outcome) {
    ASSERT_TRUE(outcome.has_value()) << pg::to_string(outcome.error());
}

// The quotes must be escaped in the document while the slash must stay as it is, so this name
// tells apart JSON writers that differ in what they escape.
constexpr std::string_view kQuoted = "pilot \"q\"/s";

// Structures built and building, a damaged relay, a capture under way and one past its
// duration, a destroyed ship, ordnance in every state, designations and scores.
MatchScenario mid_match() {
    MatchScenario s;
    s.register_ship("alpha", Team::A, 190, 5);
    // Positions here are a thousand times coarser than those stored: 990 and 40 come out as worldX
    // 990000 and worldZ 40000.
    s.register_ship(kQuoted, Team::B, 990, 40);
    s.register_ship("charlie", Team::A, 100, 10);
    s.register_ship("delta", Team::B, 900, 5);
    // The handle is kept because the capture state written further down names this ship directly.
    const auto echo = s.register_ship("echo", Team::A, 995, 5);
    s.stage_relay(pg::SocketIndex{1}, Team::A);
    s.stage_relay(pg::SocketIndex{3}, Team::A);
    s.stage(pg::SocketIndex{9}, Team::B, pg::PowerGridStructureKind::PowerCore);
    s.stage_relay(pg::SocketIndex{6}, Team::B);
    // Commands run through the match and can be refused, so they come before the direct writes. No
    // command follows those writes in this function, and the exact values the cases look for stay
    // as set.
    accept(s.command("alpha", command::BeginConstruction{
                                  pg::SocketIndex{2}, pg::PowerGridStructureKind::Relay, Team::A}));
    accept(s.command("delta", command::DamageStructure{pg::SocketIndex{1}, 40, Team::B}));
    s.hangar(pg::PhysicalSide::B).health = 0;
    accept(s.command("echo", command::StartCapture{pg::PhysicalSide::B, Team::A}));
    // Delta gives its damage command first and is destroyed afterwards. It then serves as the ship
    // with a respawn countdown.
    accept(s.command("delta", command::DestroyShip{Team::B}));
    pg::PowerGridMatch& match = s.match();
    // 75 ticks come out as 500 permille, half of the capture duration.
    pg::PowerGridMatchTestAccess::capture(match, pg::PhysicalSide::B).progress_ticks = 75;
    // 400 ticks are more than the full duration, and the document caps them at 1000 permille. With
    // side A first the pair reads [1000,500], and the capturing teams read [2,1].
    pg::PowerGridMatchTestAccess::capture(match, pg::PhysicalSide::A) =
        pg::HangarCaptureState{400, Team::B, false, echo};
    s.hangar(pg::PhysicalSide::A).health = 2100;
    // Health, reboot and recharge get different values, 250, 4 and 6, so that fields written in
    // each other's place would show.
    pg::SocketState& shielded = s.socket(pg::SocketIndex{3});
    shielded.relay_shield_support = pg::SocketIndex{1};
    shielded.relay_shield_eligible = true;
    shielded.relay_shield_health = 250;
    shielded.relay_shield_reboot_ticks = 4;
    shielded.relay_shield_recharge_delay_ticks = 6;

    pg::ShipState& alpha = s.ship("alpha");
    alpha.ordnance_service_mode = 3;
    // The ship's sequence and reserved energy repeat the 6 and 8000 of the launch below, so ship
    // and transaction tell one story.
    alpha.guided_sequence = 6;
    alpha.reserved_energy_milli = 8000;
    // In order: sequence, payload, cell, reserved energy, then the requested, commit and expiry
    // ticks. With the tick at 5000 the launch was asked for ten ticks ago and commits on the next
    // one, so it is still pending.
    alpha.pending_guided_launch =
        pg::GuidedLaunchTransaction{6, pg::GuidedPayload::Emp, 1, 8000, 4990, 5001, 5020};
    alpha.last_guided_launch_tick = 4980;
    pg::ShipState& charlie = s.ship("charlie");
    charlie.decoy_flare_sequence = 3;
    // This tick is what lets charlie's flare be written. The pilot with the quoted name gets a
    // flare but no such tick, and that flare stays out of the document.
    charlie.last_decoy_flare_tick = 4950;
    charlie.active_decoy_flare = pg::ActiveDecoyFlare{3, 4950, 5070};
    // Three different amounts, the last one zero, show that order is kept and that an empty cell
    // is not left out.
    charlie.ordnance_cells = {20000, 12345, 0};
    charlie.ordnance_service_mode = 1;
    // A flare in flight without its commit tick is not written.
    pg::ShipState& quoted = s.ship(kQuoted);
    quoted.active_decoy_flare = pg::ActiveDecoyFlare{1, 4900, 5020};
    quoted.ordnance_service_mode = 2;

    pg::PowerGridMatchTestAccess::designation(match, Team::A) =
        pg::TacticalDesignation{4, 321, true, pg::SocketIndex{9}, alpha.handle, Team::A};
    // Team B has designated nothing, which exercises the absent revision and the absent issuer
    // beside team A's full entry.
    pg::PowerGridMatchTestAccess::designation(match, Team::B) =
        pg::TacticalDesignation{std::nullopt, 0, false, pg::SocketIndex{}, std::nullopt, Team::B};
    // Set after the commands, which ran at the scenario's earlier tick. The launch and flare ticks
    // staged above lie around 5000, so this value decides which countdowns are still running.
    pg::PowerGridMatchTestAccess::set_tick(match, 5000);
    pg::PowerGridMatchTestAccess::set_score(match, Team::A, 12'345);
    pg::PowerGridMatchTestAccess::set_score(match, Team::B, -77);
    return s;
}

// Ended by timeout; team A's score is the lowest 64-bit value, the clocks at their maximum.
MatchScenario post_battle() {
    MatchScenario s;
    s.register_ship("alpha", Team::A, 0, 0);
    s.register_ship("bravo", Team::B, 1000, 0);
    s.stage(pg::SocketIndex{4}, Team::A, pg::PowerGridStructureKind::PowerCore);
    // The match is ended before the extreme values go in, so the timeout is resolved on ordinary
    // scores and clocks.
    s.match().resolve_timeout();
    EXPECT_TRUE(s.match().complete());
    pg::PowerGridMatch& match = s.match();
    // The lowest value has no positive counterpart in 64 bits, so a writer that negates first and
    // then prints the digits would overflow on it.
    pg::PowerGridMatchTestAccess::set_score(match, Team::A,
                                            std::numeric_limits<std::int64_t>::min());
    pg::PowerGridMatchTestAccess::set_score(match, Team::B, 5);
    // The highest unsigned value fits neither a signed 64-bit integer nor a double exactly, so it
    // must reach the text as an unsigned integer.
    pg::PowerGridMatchTestAccess::set_tick(match, std::numeric_limits<std::uint64_t>::max());
    pg::PowerGridMatchTestAccess::set_last_command_sequence(
        match, std::numeric_limits<std::uint64_t>::max());
    return s;
}

// The name labels failures. The runtime is a factory, not a value, so each use starts from newly
// staged state.
struct Fixture {
    const char* name;
    std::function<DravRuntime()> runtime;
};

const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = {
        {"fresh", [] { return drav_runtime_test::server_runtime("rift-crucible", 2); }},
        {"mid-match", [] { return holding(std::move(mid_match().match())); }},
        {"post-battle", [] { return holding(std::move(post_battle().match()), "rift-crucible"); }},
    };
    return all;
}

// ASSERT cannot be used in a function that returns a value, so failures are recorded with EXPECT
// and an empty string comes back. The caller's comparison then fails too, without touching a
// missing view.
std::string document_of(const DravRuntime& runtime) {
    const auto view = runtime.strategic_replication_snapshot();
    EXPECT_TRUE(view.has_value());
    if (!view) return {};
    const auto document = match_document(*view);
    EXPECT_TRUE(document.has_value()) << debug_name(document.error());
    return document.value_or("");
}

// Takes the runtime, not the document text, so it covers the whole path from match to hex digest.
// The first case below ties its result to the bytes that document_of returns.
std::string digest_of(const DravRuntime& runtime) {
    const auto digest = power_grid_match_sha256(runtime);
    EXPECT_TRUE(digest.has_value()) << debug_name(digest.error());
    return digest.value_or("");
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// --- tests -----------------------------------------------------------------------------------

TEST(PowerGridMatchHash, FixtureDocumentsAreTheOraclesCanonicalBytesAndDigest) {
    for (const Fixture& fixture : fixtures()) {
        const DravRuntime runtime = fixture.runtime();
        const std::string document = document_of(runtime);
        // The script reads the dump as its input. Its status is asserted before the output is
        // compared, so a script that failed shows its own error text instead of a long difference.
        const auto reference = drav_test::run_python(
            "match_document.py", {"document"}, dump_of(*runtime.power_grid_match, *runtime.arena));
        ASSERT_EQ(reference.status, 0) << fixture.name << ": " << reference.err;
        EXPECT_EQ(document, reference.out) << fixture.name;

        // The second run is given our document, not the dump. The script judges form and key order
        // and hashes those bytes itself, so the digest is compared with one that the server code
        // did not compute.
        const auto check = drav_test::run_python("match_document.py", {"check"}, document);
        ASSERT_EQ(check.status, 0) << fixture.name << ": " << check.err;
        const auto lines = drav_test::key_value_lines(check.out);
        EXPECT_EQ(lines.at("canonical"), "yes") << fixture.name;
        EXPECT_EQ(lines.at("sorted"), "yes") << fixture.name;
        EXPECT_EQ(digest_of(runtime), lines.at("sha256")) << fixture.name;
    }
}

// Fixed text catches a format change that server and script might both make. Most fragments run up
// to the next comma or brace, so a number with extra digits would not match.
TEST(PowerGridMatchHash, TheDocumentsRowsAsWritten) {
    const DravRuntime empty = holding(std::move(MatchScenario().match()));
    const std::string nothing = document_of(empty);
    EXPECT_TRUE(contains(nothing, R"("events":[],)")) << nothing;
    EXPECT_TRUE(contains(nothing, R"("ships":[],)")) << nothing;
    // Two marks for absence are in use: a missing structure is null, a missing support socket -1.
    EXPECT_TRUE(contains(nothing, R"("socketStructure":[null,null,)")) << nothing;
    EXPECT_TRUE(contains(nothing, R"("relayShieldSupportSocket":[-1,-1,)")) << nothing;
    // With no issuer the issuerActorId key is left out altogether; it would stand between
    // issuedTick and requestRevision.
    EXPECT_TRUE(contains(
        nothing,
        R"("tacticalDesignations":[{"issuedTick":0,"requestRevision":0,"socketIndex":-1,"team":"team-a"},)"))
        << nothing;
    EXPECT_TRUE(contains(nothing, R"("winner":"neutral"})")) << nothing;

    const std::string mid = document_of(holding(std::move(mid_match().match())));
    EXPECT_TRUE(contains(mid, R"("hangarCapturePermille":[1000,500],)")) << mid;
    EXPECT_TRUE(contains(mid, R"("hangarCaptureTeam":[2,1],)")) << mid;
    EXPECT_TRUE(contains(mid, R"("actorId":"pilot \"q\"/s")")) << mid;
    EXPECT_TRUE(contains(
        mid,
        R"("issuedTick":321,"issuerActorId":"alpha","requestRevision":4,"socketIndex":9,"team":"team-a")"))
        << mid;
    EXPECT_TRUE(contains(
        mid,
        R"("activeDecoyFlare":{"committedTick":4950,"expiryTick":5070,"sequence":3},"actorId":"charlie")"))
        << mid;
    // Alpha's committed cell is the cell of its pending launch. The recovery is 0 because alpha
    // has dropped no flare.
    EXPECT_TRUE(
        contains(mid, R"("committedOrdnanceCellIndex":1,"decoyFlareRecoveryTicksRemaining":0,)"))
        << mid;
    // The keys stand in alphabetical order, not in the order of the transaction's fields, and the
    // payload is written as a word.
    EXPECT_TRUE(contains(
        mid,
        R"("pendingGuidedLaunch":{"cellIndex":1,"commitTick":5001,"expiryTick":5020,"payload":"emp","requestedTick":4990,"reservedEnergyMilli":8000,"sequence":6},)"))
        << mid;
    EXPECT_TRUE(contains(mid, R"("teamBScoreMilli":-77,)")) << mid;
    EXPECT_TRUE(contains(mid, R"("worldX":990000,"worldZ":40000})")) << mid;
    // Only alpha has a launch pending and only charlie a complete flare.
    std::size_t launches = 0;
    // Ships without a launch or flare have no such key at all, so counting the key names counts
    // the ships that have one.
    std::size_t flares = 0;
    std::size_t no_cell = 0;
    // The step by one after each hit moves the search past the start of the match just found;
    // without it find would return the same place forever.
    for (std::size_t at = 0; (at = mid.find("pendingGuidedLaunch", at)) != std::string::npos; ++at)
        ++launches;
    for (std::size_t at = 0; (at = mid.find("activeDecoyFlare", at)) != std::string::npos; ++at)
        ++flares;
    for (std::size_t at = 0;
         (at = mid.find(R"("committedOrdnanceCellIndex":-1)", at)) != std::string::npos; ++at)
        ++no_cell;
    EXPECT_EQ(launches, 1u);
    EXPECT_EQ(flares, 1u);
    // Five ships less alpha. Unlike the launch object, the cell index is written for ships without
    // a launch too, as -1.
    EXPECT_EQ(no_cell, 4u);

    const std::string ended = document_of(holding(std::move(post_battle().match())));
    EXPECT_TRUE(contains(ended, R"("teamAScoreMilli":-9223372036854775808,)")) << ended;
    EXPECT_TRUE(contains(ended, R"("tick":18446744073709551615,)")) << ended;
    EXPECT_TRUE(contains(ended, R"("lastCommandSequence":18446744073709551615,)")) << ended;
    EXPECT_TRUE(contains(ended, R"("phase":"post-battle",)")) << ended;
    EXPECT_TRUE(contains(ended, R"("victoryReason":"timeout",)")) << ended;
}

TEST(PowerGridMatchHash, TwoCallsAgreeAndEveryValueChangesTheDigest) {
    // The digest is 32 bytes, hence 64 hex digits. The length is asserted because digest_of
    // returns an empty string on failure, which would make a useless base to compare with.
    const std::string base = digest_of(holding(std::move(mid_match().match())));
    ASSERT_EQ(base.size(), 64u);
    // The scenario is staged again from the start, so equality also shows that building it twice
    // gives the same state.
    EXPECT_EQ(digest_of(holding(std::move(mid_match().match()))), base);

    using Mutation = std::function<void(MatchScenario&)>;
    const auto socket = [](std::uint16_t i) { return pg::SocketIndex{i}; };
    const auto access = [](MatchScenario& s) -> pg::PowerGridMatch& { return s.match(); };
    // Each row changes a newly staged mid-match, mostly in one field and by the smallest step. A
    // field that the document gains needs a row here; otherwise its loss would go unnoticed by
    // this case.
    const std::vector<std::pair<const char*, Mutation>> mutations = {
        {"socket health", [&](MatchScenario& s) { s.socket(socket(1)).health += 1; }},
        {"socket cooldown", [&](MatchScenario& s) { s.socket(socket(5)).cooldown_ticks = 3; }},
        {"construction", [&](MatchScenario& s) { s.socket(socket(2)).construction_permille += 1; }},
        {"shield health", [&](MatchScenario& s) { s.socket(socket(3)).relay_shield_health += 1; }},
        {"shield reboot",
         [&](MatchScenario& s) { s.socket(socket(3)).relay_shield_reboot_ticks = 9; }},
        {"shield recharge",
         [&](MatchScenario& s) { s.socket(socket(3)).relay_shield_recharge_delay_ticks = 9; }},
        {"shield support",
         [&](MatchScenario& s) { s.socket(socket(7)).relay_shield_support = socket(6); }},
        {"shield eligible",
         [&](MatchScenario& s) { s.socket(socket(7)).relay_shield_eligible = true; }},
        {"powered", [&](MatchScenario& s) { s.socket(socket(7)).powered = true; }},
        {"socket owner", [&](MatchScenario& s) { s.socket(socket(7)).owner = Team::B; }},
        {"structure",
         [&](MatchScenario& s) {
             // Just the structure field changes. The active edge row stages a whole relay on the
             // same socket, and the two must give different digests.
             s.socket(socket(7)).structure = pg::PowerGridStructureKind::Relay;
         }},
        {"active edge", [&](MatchScenario& s) { s.stage_relay(socket(7), Team::B); }},
        {"hangar health", [&](MatchScenario& s) { s.hangar(pg::PhysicalSide::A).health -= 1; }},
        {"hangar owner", [&](MatchScenario& s) { s.hangar(pg::PhysicalSide::B).owner = Team::A; }},
        {"capture progress",
         [&](MatchScenario& s) {
             // One tick more than the staged 75, a step that has to survive the conversion to
             // permille.
             pg::PowerGridMatchTestAccess::capture(access(s), pg::PhysicalSide::B).progress_ticks =
                 76;
         }},
        {"capture team",
         [&](MatchScenario& s) {
             pg::PowerGridMatchTestAccess::capture(access(s), pg::PhysicalSide::B).team = Team::B;
         }},
        {"tick",
         [&](MatchScenario& s) { pg::PowerGridMatchTestAccess::set_tick(access(s), 5001); }},
        {"defence at the tick",
         [&](MatchScenario& s) { pg::PowerGridMatchTestAccess::set_tick(access(s), 10); }},
        {"command sequence",
         [&](MatchScenario& s) {
             pg::PowerGridMatchTestAccess::set_last_command_sequence(access(s), 100);
         }},
        {"score A",
         [&](MatchScenario& s) {
             pg::PowerGridMatchTestAccess::set_score(access(s), Team::A, 12'346);
         }},
        {"score B",
         [&](MatchScenario& s) {
             // Differs from the staged -77 by its sign alone.
             pg::PowerGridMatchTestAccess::set_score(access(s), Team::B, 77);
         }},
        {"outcome", [&](MatchScenario& s) { s.match().resolve_timeout(); }},
        {"an event",
         [&](MatchScenario& s) {
             // This row goes through a real command instead of a direct write, so the match
             // records the event itself.
             accept(s.command("alpha", command::DamageStructure{socket(9), 1, Team::A}));
         }},
        {"actor", [&](MatchScenario& s) { s.ship("charlie").actor_id = "charlid"; }},
        {"alive", [&](MatchScenario& s) { s.ship("charlie").active = false; }},
        {"energy", [&](MatchScenario& s) { s.ship("charlie").energy_milli += 1; }},
        {"reserved", [&](MatchScenario& s) { s.ship("charlie").reserved_energy_milli = 1; }},
        {"cell", [&](MatchScenario& s) { s.ship("charlie").ordnance_cells[2] = 1; }},
        {"respawn", [&](MatchScenario& s) { s.ship("delta").respawn_ticks_remaining += 1; }},
        {"service mode", [&](MatchScenario& s) { s.ship("charlie").ordnance_service_mode = 0; }},
        {"team", [&](MatchScenario& s) { s.ship("charlie").team = Team::B; }},
        {"x", [&](MatchScenario& s) { s.ship("charlie").position.x += 1; }},
        {"z", [&](MatchScenario& s) { s.ship("charlie").position.z += 1; }},
        {"cadence", [&](MatchScenario& s) { s.ship("alpha").last_guided_launch_tick.reset(); }},
        {"flare commit", [&](MatchScenario& s) { *s.ship("charlie").last_decoy_flare_tick += 1; }},
        {"flare expiry",
         [&](MatchScenario& s) { s.ship("charlie").active_decoy_flare->expiry_tick += 1; }},
        {"flare sequence",
         [&](MatchScenario& s) { s.ship("charlie").active_decoy_flare->sequence += 1; }},
        {"launch sequence",
         [&](MatchScenario& s) { s.ship("alpha").pending_guided_launch->sequence += 1; }},
        {"launch payload",
         [&](MatchScenario& s) {
             s.ship("alpha").pending_guided_launch->payload = pg::GuidedPayload::Kinetic;
         }},
        {"launch cell",
         [&](MatchScenario& s) { s.ship("alpha").pending_guided_launch->cell_index = 2; }},
        {"launch energy",
         [&](MatchScenario& s) {
             // The energy reserved by the launch is written apart from the ship's own reserved
             // energy, which has its own row above.
             s.ship("alpha").pending_guided_launch->reserved_energy_milli += 1;
         }},
        {"launch requested",
         [&](MatchScenario& s) { s.ship("alpha").pending_guided_launch->requested_tick += 1; }},
        {"launch commit",
         [&](MatchScenario& s) { s.ship("alpha").pending_guided_launch->commit_tick += 1; }},
        {"launch expiry",
         [&](MatchScenario& s) { s.ship("alpha").pending_guided_launch->expiry_tick += 1; }},
        {"designation revision",
         [&](MatchScenario& s) {
             pg::PowerGridMatchTestAccess::designation(access(s), Team::A).request_revision = 5;
         }},
        {"designation tick",
         [&](MatchScenario& s) {
             pg::PowerGridMatchTestAccess::designation(access(s), Team::A).issued_tick = 322;
         }},
        {"designation socket",
         [&](MatchScenario& s) {
             pg::PowerGridMatchTestAccess::designation(access(s), Team::A).socket = socket(6);
         }},
        {"designation issuer",
         [&](MatchScenario& s) {
             pg::PowerGridMatchTestAccess::designation(access(s), Team::A).issuer.reset();
         }},
    };
    // Starting the set with the base digest makes one insert check against both the unchanged
    // match and all earlier rows.
    std::set<std::string> seen = {base};
    for (const auto& [name, mutate] : mutations) {
        // Staged anew for each row, so changes do not add up and a failure points to the row that
        // is named.
        MatchScenario scenario = mid_match();
        mutate(scenario);
        const std::string digest = digest_of(holding(std::move(scenario.match())));
        EXPECT_NE(digest, base) << name;
        EXPECT_TRUE(seen.insert(digest).second) << name << " repeats another digest";
    }
    // The arena's identity is part of the document.
    EXPECT_NE(digest_of(holding(std::move(mid_match().match()), "rift-crucible")), base);
}

TEST(PowerGridMatchHash, NoStrategicViewGivesNoDigest) {
    EXPECT_EQ(power_grid_match_sha256(DravRuntime::client_defaults()),
              std::unexpected(PowerGridMatchHashError::NoStrategicView));
    // The same runtime first gives a digest and then, with nothing but its match removed, the
    // error. That shows the match itself is what the strategic view depends on.
    DravRuntime runtime = drav_runtime_test::server_runtime("iron-meridian", 1);
    ASSERT_TRUE(power_grid_match_sha256(runtime).has_value());
    runtime.power_grid_match.reset();
    EXPECT_EQ(power_grid_match_sha256(runtime),
              std::unexpected(PowerGridMatchHashError::NoStrategicView));
}

TEST(PowerGridMatchHash, HexAndTheCheckpointLine) {
    std::array<std::uint8_t, 32> bytes{};
    // The bytes run from 7 in steps of 8 up to 31 * 8 + 7 = 255. The first, 07, shows that a
    // leading zero digit is kept, and the last is ff.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 8 + 7);
    EXPECT_EQ(hex(bytes), "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");
    EXPECT_EQ(checkpoint_log_line(36000, 12, std::string(64, 'a')),
              "[rendered-authority] checkpoint schema=strategic-state-v1 tick=36000 "
              "playersPerTeam=12 stateSha256=" +
                  std::string(64, 'a'));
    // The hash text is copied as given, without a length check or padding, and the highest tick
    // must print in full.
    EXPECT_EQ(checkpoint_log_line(std::numeric_limits<std::uint64_t>::max(), 0, "ab"),
              "[rendered-authority] checkpoint schema=strategic-state-v1 "
              "tick=18446744073709551615 playersPerTeam=0 stateSha256=ab");
}

}  // namespace

}  // namespace power_grid_match_hash_test
