/*
 * Builds and checks the server configuration and its map offer, and turns both to and from CBOR.
 * Each wire text maps to an enumerator and back, try_new enforces the rules on plain field sets,
 * and the codecs below sit on top of both. Decoding runs one way: a map reader collects raw values
 * by key, range checks and typed texts narrow them, and try_new has the last word, so a decoded
 * object meets the same rules as one built in code. Encoders leave out values equal to a default,
 * and decoders start from those same defaults, so the two sides must be changed together.
 */
#include "drav_protocol/server_config.h"

#include "drav_protocol/constants.h"
#include "drav_protocol/map_offer_codec.h"
#include "drav_protocol/server_config_codec.h"

#include "drav_core/sha256.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <ostream>
#include <vector>

#include "codec_support.h"
#include "decode_counters.h"

namespace drav_protocol {

namespace server_config {

// The text after the switch is reached just for a value outside the enumerators, for instance one
// made by a cast; it repeats the map offer text so that the function still returns something
// printable.
std::string_view to_string(ServerConfigError error) noexcept {
    switch (error) {
        case ServerConfigError::TickRate:
            return "server tick rate must be 1..65535";
        case ServerConfigError::SnapshotRate:
            return "server snapshot rate must be 1..65535";
        case ServerConfigError::PlayersPerTeam:
            return "server roster must contain 1..12 players per team";
        case ServerConfigError::AssignedPlayer:
            return "assigned player must belong to the advertised roster";
        case ServerConfigError::EliminationEventPosition:
            return "elimination event position is invalid";
        case ServerConfigError::MapOffer:
            return "server map offer is invalid";
    }
    return "server map offer is invalid";
}

std::ostream& operator<<(std::ostream& out, ServerConfigError error) {
    return out << to_string(error);
}

// These texts are the wire form, also used by transfer_policy_from_wire for its comparison, so
// changing one changes what is sent and what is accepted at once. A value outside the enumerators
// gives "preinstalled".
std::string_view to_wire(MapTransferPolicy policy) noexcept {
    switch (policy) {
        case MapTransferPolicy::Preinstalled:
            return "preinstalled";
        case MapTransferPolicy::LanHttpV1:
            return "lan-http-v1";
        case MapTransferPolicy::Disabled:
            return "disabled";
    }
    return "preinstalled";
}

// Tries each policy and compares the text with what to_wire gives for it, so there is no second
// table to keep in step. The match is exact: "Disabled" or an empty text gives nullopt.
std::optional<MapTransferPolicy> transfer_policy_from_wire(std::string_view text) noexcept {
    // A new policy must be added to this list as well as to to_wire; otherwise it could be sent
    // but would be refused on arrival.
    for (auto policy : {MapTransferPolicy::Preinstalled, MapTransferPolicy::LanHttpV1,
                        MapTransferPolicy::Disabled})
        if (text == to_wire(policy)) return policy;
    return std::nullopt;
}

// Pending is also the value the server-config encoder leaves out, so "pending" is a text the
// decoder accepts but that encoder does not write.
std::string_view to_wire(MapAdmission admission) noexcept {
    switch (admission) {
        case MapAdmission::Pending:
            return "pending";
        case MapAdmission::Admitted:
            return "admitted";
        case MapAdmission::Rejected:
            return "rejected";
    }
    return "pending";
}

// Works like transfer_policy_from_wire: the list must hold each admission that to_wire can name,
// and an unknown text gives nullopt, which the packet decoder turns into an error.
std::optional<MapAdmission> admission_from_wire(std::string_view text) noexcept {
    for (auto admission : {MapAdmission::Pending, MapAdmission::Admitted, MapAdmission::Rejected})
        if (text == to_wire(admission)) return admission;
    return std::nullopt;
}

namespace {
// Indexed by the numeric value of MapStatusReason, in both directions. The order must follow that
// enumeration: swapping two texts would still compile but would exchange two reasons on the wire.
constexpr std::string_view kReasonTexts[] = {
    "none",        "missing-preinstalled", "hash-mismatch",
    "unsupported", "transfer-disabled",    "validation-failed"};
}  // namespace

// The position of the matching text becomes the value: "hash-mismatch" is found at index 2, so the
// result holds 2. A text that is not in the table gives nullopt.
std::optional<MapStatusReason> MapStatusReason::from_wire(std::string_view text) noexcept {
    for (std::uint8_t i = 0; i < std::size(kReasonTexts); ++i)
        if (text == kReasonTexts[i]) return MapStatusReason(static_cast<Value>(i));
    return std::nullopt;
}

// Reads the table without a bounds check, so value_ must be below the number of texts. from_wire
// keeps to that because it casts just the indices it has walked; a new enumerator needs its text
// in the table.
std::string_view MapStatusReason::wire() const noexcept {
    return kReasonTexts[value_];
}

// Tells whether size, port and digest fit the policy. Preinstalled carries none of the three and
// LanHttpV1 needs all of them. For example, LanHttpV1 with 5000 bytes and a digest but port 0 is
// inconsistent, because there would be nowhere to fetch from.
bool MapTransfer::is_consistent() const noexcept {
    // Zero bytes means that no package is described, so it does not count as a size; the upper
    // bound is inclusive.
    const bool sized = package_bytes >= 1 && package_bytes <= kLargestMapPackage;
    switch (transfer_policy) {
        case MapTransferPolicy::Preinstalled:
            return package_bytes == 0 && content_port == 0 && !package_digest;
        case MapTransferPolicy::LanHttpV1:
            return sized && package_digest && content_port != 0;
        // A disabled transfer may still describe its package, but only in full: 5000 bytes with a
        // digest passes, 5000 bytes without one fails, and so does a digest with 0 bytes. A port
        // is refused in either case.
        case MapTransferPolicy::Disabled:
            return content_port == 0 &&
                   ((package_bytes == 0 && !package_digest) || (sized && package_digest));
    }
    return false;
}

// Takes bare fields and not an offer, so that MapOffer::try_new can ask before an offer exists and
// ServerConfig::try_new can ask again about one it is handed.
bool MapOffer::satisfies_offer_rule(const Fields& f) noexcept {
    if (f.compatibility.package_version == 0 || f.compatibility.arena_schema_version == 0)
        return false;
    // The braces fill MapTransfer by position: bytes, port, digest, policy. transfer() uses the
    // same order, so a reordering of that struct touches both places.
    return MapTransfer{f.package_bytes, f.content_port, f.package_digest, f.transfer_policy}
        .is_consistent();
}

MapTransfer MapOffer::transfer() const noexcept {
    return {fields_.package_bytes, fields_.content_port, fields_.package_digest,
            fields_.transfer_policy};
}

// A single error stands for every broken offer rule; a caller that needs to know which part failed
// has to look at the fields itself.
std::expected<MapOffer, ServerConfigError> MapOffer::try_new(const Fields& fields) noexcept {
    if (!satisfies_offer_rule(fields)) return std::unexpected(ServerConfigError::MapOffer);
    return MapOffer(fields);
}

// Compares what the map is and leaves out how it is delivered. An offer by LanHttpV1 and a
// Preinstalled one with equal arena, gameplay, artifact and compatibility are the same map here,
// although package size, port, digest and policy differ.
bool MapOffer::same_map_as(const MapOffer& other) const noexcept {
    return fields_.arena_id == other.fields_.arena_id &&
           fields_.gameplay == other.fields_.gameplay &&
           fields_.artifact == other.fields_.artifact &&
           fields_.compatibility == other.fields_.compatibility;
}

// Checks run from top to bottom and the first failure is the one reported, so a configuration with
// tick rate 0 and 13 players per team yields TickRate.
std::expected<ServerConfig, ServerConfigError> ServerConfig::try_new(const Fields& f) noexcept {
    if (f.tick_rate == 0) return std::unexpected(ServerConfigError::TickRate);
    if (f.snapshot_rate == 0) return std::unexpected(ServerConfigError::SnapshotRate);
    if (f.players_per_team < 1 || f.players_per_team > 12)
        return std::unexpected(ServerConfigError::PlayersPerTeam);
    // Players are numbered from 0 across both teams. With 6 per team the valid numbers are 0 to 11
    // and 12 is refused. The product is computed as int and, after the check above, is at most 24,
    // so it cannot wrap. No assigned player is valid too.
    if (f.assigned_player && *f.assigned_player >= 2 * f.players_per_team)
        return std::unexpected(ServerConfigError::AssignedPlayer);
    // Epochs count from 1 while the cursor may be 0; 1 and 0 are also the values the codec assumes
    // when the keys are absent.
    if (f.elimination_epoch < 1 || f.elimination_cursor < 0)
        return std::unexpected(ServerConfigError::EliminationEventPosition);
    if (f.map_offer && !MapOffer::satisfies_offer_rule(f.map_offer->fields()))
        return std::unexpected(ServerConfigError::MapOffer);
    return ServerConfig(f);
}

// Sequence, rates, cursor and admission state are left out, so a later configuration that differs
// just in those still shares the epoch. The offer is compared as a whole with ==, not with
// same_map_as.
bool ServerConfig::shares_replication_epoch_with(const ServerConfig& other) const noexcept {
    return fields_.ship_catalogue == other.fields_.ship_catalogue &&
           fields_.session_token == other.fields_.session_token &&
           fields_.map_offer == other.fields_.map_offer &&
           fields_.elimination_epoch == other.fields_.elimination_epoch;
}

// Hashes the set so that the order of the input does not matter. Packs are sorted by id, then
// version, and each contributes its id, a zero byte and its version, with a newline between packs
// but none at the end. Packs (b, 1) and (a, 2) are therefore hashed as a, zero, 2, newline, b,
// zero, 1. Duplicates are kept and count; an empty set gives the SHA-256 of no bytes. nullopt
// means that memory ran out.
std::optional<Sha256Digest> module_pack_set_sha256(std::span<const ModulePackView> packs) noexcept {
    // Pointers are sorted instead of the packs, so the caller's span keeps its order and no text
    // is copied.
    std::vector<const ModulePackView*> sorted;
    try {
        // Reserving the full count here confines the allocation to the try block. The push_back
        // calls below stay within that capacity, which matters because an exception leaving this
        // noexcept function would end the process.
        sorted.reserve(packs.size());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (const auto& pack : packs)
        sorted.push_back(&pack);
    // string_view compares bytes as unsigned values, a prefix before its extensions.
    std::ranges::sort(sorted, [](const ModulePackView* a, const ModulePackView* b) {
        // Version decides just between packs with equal ids, and as text: "10" sorts before "9".
        // Both sides of a comparison must use this order to arrive at the same digest.
        return a->id != b->id ? a->id < b->id : a->version < b->version;
    });
    drav_core::sha256::Hasher hasher;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Written before each pack except the first, which is what keeps a trailing newline out of
        // the hash.
        if (i != 0) hasher.update(std::string_view("\n", 1));
        hasher.update(sorted[i]->id);
        // The explicit length is needed: built from the literal alone, the view would end at the
        // zero byte and be empty, and id "ab" with version "c" would hash like id "a" with version
        // "bc".
        hasher.update(std::string_view("\0", 1));
        hasher.update(sorted[i]->version);
    }
    // finish is called on an rvalue, so the hasher is spent afterwards and must not be updated
    // again.
    const auto digest = std::move(hasher).finish();
    return Sha256Digest::from_bytes(digest);
}

// Dereferences the result without a check, so kDefaultServerName must remain a text that
// ProtocolText<128> accepts. The decoder uses the same constant when the name is absent.
ProtocolText<128> default_server_name() noexcept {
    return *ProtocolText<128>::try_new(kDefaultServerName);
}

// The same condition holds here for kDefaultPhase and the tighter bound of 32.
ProtocolText<32> default_phase() noexcept {
    return *ProtocolText<32>::try_new(kDefaultPhase);
}

}  // namespace server_config

namespace map_offer_codec {

using detail::check_range;
using detail::E;
using detail::required;

namespace {

// One-letter keys go out as 0x61 and the letter.
cbor::Status pair_letter(cbor::Writer& w, char key) noexcept {
    // Writes the key alone; the caller must write exactly one value next or the map loses its
    // pairing. The view points at the parameter and is good just for the length of this call.
    return w.text(std::string_view(&key, 1));
}

// Letters have their own meaning inside this nested map: "p" is the package version, "g" the
// generator and "c" the compiler, while in the enclosing offer they are the content port, the
// gameplay digest and this map itself.
cbor::Result<MapCompatibility> decode_compatibility(cbor::Decoder& d) noexcept {
    std::optional<std::int64_t> package_version, schema_version;
    std::optional<std::string_view> compiler, ruleset, generator, module_pack;
    // The callback only stores what it reads and answers false for a key it does not know.
    // Presence and validity are judged after the map has ended, so the checks do not depend on key
    // order.
    DRAV_TRY(cbor::read_map(d, 8, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "c") return detail::read_into(compiler, [&] { return d.text(128); });
        if (key == "r") return detail::read_into(ruleset, [&] { return d.text(128); });
        if (key == "g") return detail::read_into(generator, [&] { return d.text(128); });
        if (key == "m") return detail::read_into(module_pack, [&] { return d.text(64); });
        if (key == "p") return detail::read_into(package_version, [&] { return d.integer(); });
        if (key == "s") return detail::read_into(schema_version, [&] { return d.integer(); });
        return false;
    }));
    // The upper limit protects the casts to 32 bits below, and the dereferences further down rely
    // on these two checks to have refused an absent version.
    DRAV_TRY(check_range(package_version, 0, 0xFFFFFFFF, "map package version"));
    DRAV_TRY(check_range(schema_version, 0, 0xFFFFFFFF, "map arena schema version"));
    const auto compiler_text = required<ProtocolText<128>>(compiler, "map compiler version");
    if (!compiler_text) return std::unexpected(compiler_text.error());
    const auto ruleset_text = required<ProtocolText<128>>(ruleset, "map ruleset version");
    if (!ruleset_text) return std::unexpected(ruleset_text.error());
    const auto generator_text = required<ProtocolText<128>>(generator, "map generator version");
    if (!generator_text) return std::unexpected(generator_text.error());
    const auto module_digest = required<Sha256Digest>(module_pack, "module-pack-set sha256");
    if (!module_digest) return std::unexpected(module_digest.error());
    // Zero passes the range checks but is no valid version, so it is refused here, in line with
    // satisfies_offer_rule.
    if (*package_version == 0 || *schema_version == 0)
        return std::unexpected(E::invalid("map compatibility"));
    return MapCompatibility{*module_digest,
                            static_cast<std::uint32_t>(*package_version),
                            static_cast<std::uint32_t>(*schema_version),
                            *compiler_text,
                            *ruleset_text,
                            *generator_text};
}

}  // namespace

// All six keys are written each time, since the decoder has no default for any of them. Results of
// the single writes are not examined; the writer's status at the end is what the caller receives.
cbor::Status encode_compatibility(cbor::Writer& w, const MapCompatibility& c) noexcept {
    w.begin_map();
    pair_letter(w, 'p');
    w.unsigned_integer(c.package_version);
    pair_letter(w, 's');
    w.unsigned_integer(c.arena_schema_version);
    pair_letter(w, 'c');
    w.text(c.compiler_version.as_str());
    pair_letter(w, 'r');
    w.text(c.ruleset_version.as_str());
    pair_letter(w, 'g');
    w.text(c.generator_version.as_str());
    pair_letter(w, 'm');
    w.text(c.module_pack_set.as_str());
    w.end();
    return w.status();
}

// The digest, size, policy and port are written only when they differ from "none", 0, Preinstalled
// and 0. A preinstalled map thus sends just i, g, a and c.
cbor::Status encode_map_offer(cbor::Writer& w, const MapOffer& offer) noexcept {
    const auto& f = offer.fields();
    w.begin_map();
    pair_letter(w, 'i');
    w.text(f.arena_id.as_str());
    pair_letter(w, 'g');
    w.text(f.gameplay.as_str());
    pair_letter(w, 'a');
    w.text(f.artifact.as_str());
    if (f.package_digest) {
        pair_letter(w, 'q');
        w.text(f.package_digest->as_str());
    }
    if (f.package_bytes != 0) {
        pair_letter(w, 'b');
        w.unsigned_integer(f.package_bytes);
    }
    // Leaving out "t" means Preinstalled to the decoder, so Disabled has to be written even when
    // the offer has no size, digest or port.
    if (f.transfer_policy != MapTransferPolicy::Preinstalled) {
        pair_letter(w, 't');
        w.text(server_config::to_wire(f.transfer_policy));
    }
    if (f.content_port != 0) {
        pair_letter(w, 'p');
        w.unsigned_integer(f.content_port);
    }
    pair_letter(w, 'c');
    encode_compatibility(w, f.compatibility);
    w.end();
    return w.status();
}

cbor::Result<MapOffer> decode_map_offer(cbor::Decoder& d) noexcept {
    std::optional<std::string_view> gameplay, artifact, package_digest, arena_id;
    // These three keep their starting values when their keys are absent, matching what
    // encode_map_offer omits. An offer with "t" set to "lan-http-v1" but no "b" thus arrives with
    // size 0 and is refused by try_new.
    std::uint32_t package_bytes = 0;
    std::uint16_t content_port = 0;
    MapTransferPolicy policy = MapTransferPolicy::Preinstalled;
    std::optional<MapCompatibility> compatibility;
    DRAV_TRY(cbor::read_map(d, 8, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "a") return detail::read_into(artifact, [&] { return d.text(64); });
        if (key == "g") return detail::read_into(gameplay, [&] { return d.text(64); });
        if (key == "q") return detail::read_into(package_digest, [&] { return d.text(64); });
        if (key == "i") return detail::read_into(arena_id, [&] { return d.text(128); });
        if (key == "b") {
            const auto value = d.integer();
            if (!value) return std::unexpected(value.error());
            // The check must come before the cast: 4294967296 would otherwise become 0 and read as
            // an offer without a package.
            if (*value < 0 || *value > 0xFFFFFFFF)
                return std::unexpected(E::invalid("map package bytes"));
            package_bytes = static_cast<std::uint32_t>(*value);
            return true;
        }
        if (key == "p") {
            const auto value = d.integer();
            if (!value) return std::unexpected(value.error());
            // The same order matters for the port, where 65536 would narrow to 0, the value for no
            // port.
            if (*value < 0 || *value > 0xFFFF)
                return std::unexpected(E::invalid("map content port"));
            content_port = static_cast<std::uint16_t>(*value);
            return true;
        }
        if (key == "t") {
            const auto text = d.text(32);
            if (!text) return std::unexpected(text.error());
            const auto parsed = server_config::transfer_policy_from_wire(*text);
            if (!parsed) return std::unexpected(E::invalid("map transfer policy"));
            policy = *parsed;
            return true;
        }
        if (key == "c")
            return detail::read_into(compatibility, [&] { return decode_compatibility(d); });
        return false;
    }));
    std::optional<Sha256Digest> package_sha;
    // An empty "q" stands for no package digest.
    if (package_digest && !package_digest->empty()) {
        package_sha = Sha256Digest::try_new(*package_digest);
        if (!package_sha) return std::unexpected(E::invalid("map package sha256"));
    }
    const auto arena = required<ProtocolText<128>>(arena_id, "map arena id");
    if (!arena) return std::unexpected(arena.error());
    const auto gameplay_sha = required<Sha256Digest>(gameplay, "map gameplay sha256");
    if (!gameplay_sha) return std::unexpected(gameplay_sha.error());
    const auto artifact_sha = required<Sha256Digest>(artifact, "map artifact sha256");
    if (!artifact_sha) return std::unexpected(artifact_sha.error());
    if (!compatibility) return std::unexpected(E::missing("map compatibility"));
    // The single fields are valid by now; try_new checks them against each other. The initializer
    // is positional and holds two digests side by side, so gameplay must stay before artifact:
    // swapped, they would still compile.
    auto offer = MapOffer::try_new({*gameplay_sha, *artifact_sha, package_bytes, *compatibility,
                                    content_port, *arena, policy, package_sha});
    if (!offer) return std::unexpected(E::invalid("map offer"));
    return *offer;
}

}  // namespace map_offer_codec

namespace server_config_codec {

using detail::check_range;
using detail::E;
using detail::required;

namespace {
constexpr std::string_view kKind = "server-config";
}  // namespace

// Opens the message just far enough to compare its kind and leaves the body unread. False means
// another kind and an error means the opening could not be read; true does not promise that decode
// will succeed.
cbor::Result<bool> ServerConfigPacketCodec::has_message_kind(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = cbor::open_message(d, {.size_bound = 1120, .kind_bound = 32});
    if (!frame) return std::unexpected(frame.error());
    return frame->kind == kKind;
}

cbor::Result<ServerConfig> ServerConfigPacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    // Counted before any parsing, so datagrams that fail to decode are included.
    drav_protocol::detail::count_server_config_decode();
    cbor::Decoder d(datagram);
    const auto frame = detail::open_kind(d, kKind, {.size_bound = 1120, .kind_bound = 16});
    if (!frame) return std::unexpected(frame.error());

    std::optional<ShipCatalogueIdentity> ship_catalogue;
    std::optional<std::uint64_t> sequence;
    std::optional<std::int64_t> tick_rate, snapshot_rate, players_per_team, epoch, cursor, assigned;
    std::optional<std::string_view> client_id, session_token, nonce, phase, server_name;
    MapAdmission admission = MapAdmission::Pending;
    MapStatusReason reason = MapStatusReason::None;
    std::optional<MapOffer> offer;
    // As in the offer decoder, values are gathered first and judged after the map. Only the texts
    // that name an enumerator are translated on the spot, so an unknown admission or reason ends
    // the reading at once.
    DRAV_TRY(cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sc") {
            DRAV_TRY(ShipCatalogueIdentity::decode(d, ship_catalogue));
            return true;
        }
        if (key == "sequence")
            return detail::read_into(sequence, [&] { return d.unsigned_integer(); });
        if (key == "tickRate") return detail::read_into(tick_rate, [&] { return d.integer(); });
        if (key == "snapshotRate")
            return detail::read_into(snapshot_rate, [&] { return d.integer(); });
        if (key == "playersPerTeam")
            return detail::read_into(players_per_team, [&] { return d.integer(); });
        if (key == "ee") return detail::read_into(epoch, [&] { return d.integer(); });
        if (key == "ec") return detail::read_into(cursor, [&] { return d.integer(); });
        // Null is accepted as well as absence here and for the map offer; the encoder uses
        // absence.
        if (key == "assignedPlayerId")
            return detail::read_or_null(d, assigned, [&] { return d.integer(); });
        if (key == "clientId") return detail::read_into(client_id, [&] { return d.text(64); });
        if (key == "sessionToken")
            return detail::read_into(session_token, [&] { return d.text(32); });
        if (key == "hn") return detail::read_into(nonce, [&] { return d.text(32); });
        if (key == "phase") return detail::read_into(phase, [&] { return d.text(32); });
        if (key == "serverName") return detail::read_into(server_name, [&] { return d.text(128); });
        if (key == "mapAdmission") {
            const auto text = d.text(32);
            if (!text) return std::unexpected(text.error());
            const auto parsed = server_config::admission_from_wire(*text);
            if (!parsed) return std::unexpected(E::invalid("map admission"));
            admission = *parsed;
            return true;
        }
        if (key == "mapAdmissionReason") {
            const auto text = d.text(32);
            if (!text) return std::unexpected(text.error());
            const auto parsed = MapStatusReason::from_wire(*text);
            if (!parsed) return std::unexpected(E::invalid("map admission reason"));
            reason = *parsed;
            return true;
        }
        if (key == "mapOffer")
            return detail::read_or_null(d, offer,
                                        [&] { return map_offer_codec::decode_map_offer(d); });
        return false;
    }));

    // Done while the number is still 64 bits wide, before the cast to uint8_t further down.
    // Whether it fits the roster is left to try_new, which knows the team size.
    if (assigned && !detail::is_player_number(*assigned))
        return std::unexpected(E::invalid("assigned player id"));
    const auto message_sequence = required<MessageSequence>(sequence, "sequence");
    if (!message_sequence) return std::unexpected(message_sequence.error());
    // 0 is let through here and refused by ServerConfig::try_new, so a zero rate is reported as a
    // bad server configuration and not as a bad tick rate. The limit of 65535 makes the later cast
    // to 16 bits exact.
    DRAV_TRY(check_range(tick_rate, 0, 65535, "tick rate"));
    DRAV_TRY(check_range(snapshot_rate, 0, 65535, "snapshot rate"));
    // An absent roster means 6 per team, though the encoder writes the key each time. The 0..255
    // test just guards the narrowing: 260 would become 4 and look valid, while 13 survives the
    // cast and is refused by try_new.
    const std::int64_t roster = players_per_team.value_or(6);
    if (roster < 0 || roster > 255) return std::unexpected(E::invalid("players per team"));
    const auto client = required<ClientId>(client_id, "client id");
    if (!client) return std::unexpected(client.error());
    const auto token = required<SessionToken>(session_token, "session token");
    if (!token) return std::unexpected(token.error());
    const auto name = ProtocolText<128>::try_new(server_name.value_or(kDefaultServerName));
    if (!name) return std::unexpected(E::invalid("server name"));
    const auto phase_text = ProtocolText<32>::try_new(phase.value_or(kDefaultPhase));
    if (!phase_text) return std::unexpected(E::invalid("phase"));
    // Epoch 0 passes this line and is stopped by try_new, which requires at least 1.
    if (epoch.value_or(1) < 0) return std::unexpected(E::invalid("elimination epoch"));
    if (cursor.value_or(0) < 0) return std::unexpected(E::invalid("elimination cursor"));
    const auto handshake_nonce = required<HandshakeNonce>(nonce, "handshake nonce");
    if (!handshake_nonce) return std::unexpected(handshake_nonce.error());
    std::optional<std::uint8_t> player;
    if (assigned) player = static_cast<std::uint8_t>(*assigned);
    // Filled by position, so the order must follow the declaration of Fields. Tick and snapshot
    // rate have the same type, as do epoch and cursor, and a swap within either pair would go
    // unnoticed by the compiler.
    auto config = ServerConfig::try_new(
        {*message_sequence, static_cast<std::uint16_t>(*tick_rate),
         static_cast<std::uint16_t>(*snapshot_rate), static_cast<std::uint8_t>(roster), *client,
         *token, player, *name, *phase_text, offer, admission, reason, epoch.value_or(1),
         cursor.value_or(0), ship_catalogue, *handshake_nonce});
    if (!config) return std::unexpected(E::invalid("server configuration"));
    // Comes last because the closing part follows the body in the datagram; if it does not check
    // out, the finished configuration is dropped and the error returned.
    DRAV_TRY(cbor::close_message(d, *frame));
    return *config;
}

// Values at their defaults are left out to shorten the packet: epoch 1, cursor 0, Pending, reason
// None, and the default name and phase. Each omission needs the same default in decode, or the
// receiver would see another value than the sender had.
cbor::Result<EncodedServerConfigPacket> ServerConfigPacketCodec::encode(
    const ServerConfig& config) noexcept {
    const auto& f = config.fields();
    return detail::encode_message<EncodedServerConfigPacket>(kKind, [&](cbor::Writer& w) {
        // No key is written here, so encode has to put out the "sc" key together with its value;
        // decode, in contrast, is called after the key has been read.
        if (f.ship_catalogue) f.ship_catalogue->encode(w);
        w.pair_unsigned("sequence", f.sequence.value());
        w.pair_unsigned("tickRate", f.tick_rate);
        w.pair_unsigned("snapshotRate", f.snapshot_rate);
        w.pair_unsigned("playersPerTeam", f.players_per_team);
        w.pair_text("clientId", f.client_id.as_str());
        w.pair_text("sessionToken", f.session_token.as_str());
        if (f.assigned_player) w.pair_unsigned("assignedPlayerId", *f.assigned_player);
        if (f.server_name.as_str() != kDefaultServerName)
            w.pair_text("serverName", f.server_name.as_str());
        if (f.phase.as_str() != kDefaultPhase) w.pair_text("phase", f.phase.as_str());
        if (f.map_offer) {
            w.text("mapOffer");
            map_offer_codec::encode_map_offer(w, *f.map_offer);
        }
        if (f.map_admission != MapAdmission::Pending)
            w.pair_text("mapAdmission", server_config::to_wire(f.map_admission));
        if (f.map_admission_reason != MapStatusReason::None)
            w.pair_text("mapAdmissionReason", f.map_admission_reason.wire());
        // try_new has refused epochs below 1 and negative cursors, so the casts to unsigned keep
        // the value.
        if (f.elimination_epoch != 1)
            w.pair_unsigned("ee", static_cast<std::uint64_t>(f.elimination_epoch));
        if (f.elimination_cursor != 0)
            w.pair_unsigned("ec", static_cast<std::uint64_t>(f.elimination_cursor));
        w.pair_text("hn", f.handshake_nonce.as_str());
    });
}

}  // namespace server_config_codec

}  // namespace drav_protocol
