// The strategic document (column lanes, ship maps, deployable arrays), its 768-byte slices and
// the "strategic-snapshot-chunk" message.

#include "drav_protocol/strategic_codec.h"
#include "drav_protocol/constants.h"
#include "drav_protocol/strategic_chunk_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bytes.h"
#include "cbor_build.h"
#include "decode_rows.h"
#include "replication_samples.h"

namespace strategic_codec_test {

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;
using E = ProtocolCodecError;

// Used as "st", the session token of the chunk messages. It has to be well formed, since the "st
// invalid" row shows that a bad token is refused.
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff";

// Lanes use CBOR's indefinite length unless asked otherwise. The decoder has to accept both forms,
// so the flag is there for rows that test the definite one.
Item lane(std::vector<Item> items, bool definite = false) {
    return Arr(std::move(items), definite);
}

// One value repeated for all sockets. Zero is within range for each lane that is built this way,
// so only the length matters to the rows that change the number of sockets.
Item unsigned_lane(std::size_t n, std::uint64_t value = 0) {
    return lane(std::vector<Item>(n, U(value)));
}

Item flag_lane(std::size_t n) {
    return lane(std::vector<Item>(n, Bool(true)));
}

// A ship that decodes as it stands, with the optional keys left out. The actor is a parameter
// because a state refuses two ships with the same actor, so rows with several ships need a
// different name for each. "oc" must have exactly three entries.
Fields ship_map(const std::string& actor = "pilot") {
    return {{"a", T(actor)}, {"t", U(1)},       {"x", I(-5)}, {"z", I(5)},
            {"e", U(0)},     {"l", Bool(true)}, {"r", U(0)},  {"oc", Arr({U(0), U(0), U(0)})}};
}

// Unlike a ship, a deployable is an array without keys: 26 values known only by their position.
// The rows address them by index, for example 2 for the team, 13 for the required fabrication, 21
// for the target and 25 for the cooldown. Inserting a value here shifts all later indexes. The 1
// at index 13 is needed, as zero is refused there.
std::vector<Item> deployable_items(std::uint64_t id = 1) {
    return {U(id), T("pilot"), U(1), U(0),   I(0), I(0), I(0), I(0),        U(0),
            U(0),  U(0),       U(0), U(0),   U(1), U(0), U(1), Bool(false), U(0),
            U(0),  U(1),       U(0), Null(), I(0), I(0), U(0), U(0)};
}

// A complete document with one ship and one deployable. The eleven lanes from "so" to "su"
// describe the sockets by column, so they must have equal lengths, and the parameter sets all of
// them at once. In "su" the value -1 stands for none. The keys "sa", "of", "dt", "dr", "di" and
// "du" are left out because they are optional.
Fields document(std::size_t sockets = 3) {
    return {{"r", T("power-grid-v1")},
            {"rh", T(std::string(64, '9'))},
            {"a", T(std::string(64, 'a'))},
            {"t", U(100)},
            {"q", U(5)},
            {"p", U(0)},
            {"w", U(0)},
            {"x", U(0)},
            {"o", U(0)},
            {"so", unsigned_lane(sockets)},
            {"ss", unsigned_lane(sockets)},
            {"sc", unsigned_lane(sockets)},
            {"sh", unsigned_lane(sockets)},
            {"sp", flag_lane(sockets)},
            {"sd", unsigned_lane(sockets)},
            {"se", flag_lane(sockets)},
            {"sg", unsigned_lane(sockets)},
            {"sr", unsigned_lane(sockets)},
            {"sx", unsigned_lane(sockets)},
            {"su", lane(std::vector<Item>(sockets, I(-1)))},
            {"e", flag_lane(2)},
            {"ho", Arr({U(1), U(2)})},
            {"hh", Arr({U(10), U(10)})},
            {"ht", Arr({U(0), U(0)})},
            {"hc", Arr({U(0), U(0)})},
            {"s", Arr({Map(ship_map())})},
            {"d", Arr({Arr(deployable_items())})}};
}

Bytes doc(const Fields& fields) {
    return Map(fields).bytes;
}

// The document around the ship stays valid and holds no other ship, so an error can only come from
// the ship passed in.
Bytes with_ship(const Fields& ship) {
    return doc(with(document(), "s", Arr({Map(ship)})));
}

// The flag changes just the inner array of the deployable. The list around it and the rest of the
// document keep their usual form.
Bytes with_deployable(std::vector<Item> items, bool definite = false) {
    return doc(with(document(), "d", Arr({Arr(std::move(items), definite)})));
}

// Replaces one of the 26 values in a fresh copy. The index isn't checked, so it must be below 26.
std::vector<Item> deployable_with(std::size_t index, const Item& value) {
    auto items = deployable_items();
    items[index] = value;
    return items;
}

// Pins the errors of the document level. Several rows leave out two keys at once to fix the order
// of the checks: without "so" and "ss" the error names "so", and without "s" and "r" it names "s",
// although "r" is written first.
TEST(StrategicDocumentDecoder, DocumentRows) {
    const auto D = document();
    auto uneven = D;
    // Two entries where the other ten socket lanes have three. Both values are valid, so the
    // length is the only thing left to refuse.
    uneven = with(uneven, "su", lane({I(-1), I(-1)}));
    // Bounds are checked in layers. Too many entries, such as 33 sockets or 49 flags in "e", give
    // a capacity error. A value outside its wire range names its key, so 256 in "ss" fails as
    // "ss". A value that fits the wire but not the game state fails later as "strategic state", so
    // 3 in "ss" gets that far. A row that moves from one layer to another changes the error a
    // caller sees.
    std::vector<DecodeRow> rows = {
        {"valid", doc(D), std::nullopt},
        {"definite lengths", Map(D, true).bytes, std::nullopt},
        {"empty", {}, E::unexpected_end()},
        {"8193 bytes", Bytes(8193, 0xA0), E::capacity()},
        {"an array", {0x80}, E::malformed()},
        {"a trailing byte",
         [&] {
             // The document is complete before the zero byte is added, so the refusal is about
             // data left over after the map.
             Bytes b = doc(D);
             b.push_back(0);
             return b;
         }(),
         E::malformed()},
        {"uneven socket lanes", doc(uneven), E::invalid("socket lanes")},
        {"so missing", doc(without(D, "so")), E::missing("so")},
        {"so before ss", doc(without(without(D, "so"), "ss")), E::missing("so")},
        {"su missing", doc(without(D, "su")), E::missing("su")},
        {"33 sockets", doc(document(33)), E::capacity()},
        {"32 sockets", doc(document(32)), std::nullopt},
        {"so 3", doc(with(D, "so", lane({U(0), U(3), U(0)}))), E::invalid("so")},
        {"ss 256", doc(with(D, "ss", lane({U(0), U(256), U(0)}))), E::invalid("ss")},
        {"ss 3 is the state's refusal", doc(with(D, "ss", lane({U(0), U(3), U(0)}))),
         E::invalid("strategic state")},
        {"sc 65536", doc(with(D, "sc", lane({U(65536), U(0), U(0)}))), E::invalid("sc")},
        {"sh 2^32", doc(with(D, "sh", lane({U(0), U(0), U(0x100000000)}))), E::invalid("sh")},
        {"sh 2^31 is the state's counter", doc(with(D, "sh", lane({U(0), U(0), U(0x80000000)}))),
         E::invalid("strategic state")},
        {"sx 2^32", doc(with(D, "sx", lane({U(0x100000000), U(0), U(0)}))), E::invalid("sx")},
        {"sd negative", doc(with(D, "sd", lane({I(-1), U(0), U(0)}))), E::malformed()},
        {"sp not a flag", doc(with(D, "sp", lane({U(1), Bool(true), Bool(true)}))), E::malformed()},
        {"su -2", doc(with(D, "su", lane({I(-2), I(-1), I(-1)}))), E::invalid("su")},
        {"su 65535", doc(with(D, "su", lane({I(65535), I(-1), I(-1)}))), std::nullopt},
        {"su 65536", doc(with(D, "su", lane({I(65536), I(-1), I(-1)}))), E::invalid("su")},
        {"e missing", doc(without(D, "e")), E::missing("e")},
        {"e of 49 flags", doc(with(D, "e", flag_lane(49))), E::capacity()},
        {"e of 48 flags", doc(with(D, "e", flag_lane(48))), std::nullopt},
        {"a one-element hangar lane", doc(with(D, "hh", Arr({U(10)}))), E::invalid("hangar lanes")},
        {"a three-element hangar lane", doc(with(D, "hh", Arr({U(1), U(1), U(1)}))), E::capacity()},
        {"ho missing", doc(without(D, "ho")), E::missing("ho")},
        {"ho 3", doc(with(D, "ho", Arr({U(3), U(2)}))), E::invalid("ho")},
        {"ho 0 is the state's refusal", doc(with(D, "ho", Arr({U(0), U(2)}))),
         E::invalid("strategic state")},
        {"hh 2^32", doc(with(D, "hh", Arr({U(0x100000000), U(2)}))), E::invalid("hh")},
        {"ht 3", doc(with(D, "ht", Arr({U(0), U(3)}))), E::invalid("ht")},
        {"hc 65536", doc(with(D, "hc", Arr({U(65536), U(0)}))), E::invalid("hc")},
        {"hc 1001 is the state's refusal", doc(with(D, "hc", Arr({U(1001), U(0)}))),
         E::invalid("strategic state")},
        {"a one-element dr lane", doc(with(D, "dr", Arr({I(1)}))), E::invalid("designation lanes")},
        {"a one-element du lane", doc(with(D, "du", Arr({Null()}))),
         E::invalid("designation lanes")},
        {"dt -2", doc(with(D, "dt", Arr({I(-2), I(-1)}))), E::invalid("dt")},
        {"dr -1", doc(with(D, "dr", Arr({I(-1), I(0)}))), E::invalid("dr")},
        {"dr 2^32", doc(with(D, "dr", Arr({I(0x100000000), I(0)}))), E::invalid("dr")},
        {"di -1", doc(with(D, "di", Arr({I(-1), I(0)}))), E::invalid("di")},
        {"du invalid", doc(with(D, "du", Arr({T(" x"), Null()}))), E::invalid("du")},
        {"du deployable is the state's refusal",
         doc(with(D, "du", Arr({T("deployable-3"), Null()}))), E::invalid("strategic state")},
        {"du of 65 bytes", doc(with(D, "du", Arr({T(std::string(65, 'u')), Null()}))),
         E::capacity()},
        {"designations",
         doc(with(with(with(with(D, "dt", Arr({I(2), I(-1)})), "dr", Arr({I(7), I(0)})), "di",
                       Arr({I(900), I(0)})),
                  "du", Arr({T("pilot"), Null()}))),
         std::nullopt},
        {"a one-element of lane", doc(with(D, "of", Arr({I(1)}))), E::invalid("of")},
        {"of 65536", doc(with(D, "of", Arr({I(65536), I(-1)}))), E::invalid("of")},
        {"of equal to the socket count", doc(with(D, "of", Arr({I(3), I(-1)}))),
         E::invalid("strategic state")},
        {"of below the socket count", doc(with(D, "of", Arr({I(2), I(-1)}))), std::nullopt},
        {"s missing", doc(without(D, "s")), E::missing("s")},
        {"s before r", doc(without(without(D, "s"), "r")), E::missing("s")},
        {"d missing means none", doc(without(D, "d")), std::nullopt},
        {"r missing", doc(without(D, "r")), E::missing("r")},
        {"r before rh", doc(without(without(D, "r"), "rh")), E::missing("r")},
        {"o missing", doc(without(D, "o")), E::missing("o")},
        {"r with a leading blank", doc(with(D, "r", T(" power"))), E::invalid("r")},
        {"r of 129 bytes", doc(with(D, "r", T(std::string(129, 'r')))), E::capacity()},
        {"rh upper case", doc(with(D, "rh", T(std::string(64, 'A')))), E::invalid("rh")},
        {"a of 63 characters", doc(with(D, "a", T(std::string(63, 'a')))), E::invalid("a")},
        {"a of 65 bytes", doc(with(D, "a", T(std::string(65, 'a')))), E::capacity()},
        {"t negative", doc(with(D, "t", I(-1))), E::malformed()},
        {"t 2^63 is the state's refusal", doc(with(D, "t", U(std::uint64_t{1} << 63))),
         E::invalid("strategic state")},
        {"p 1", doc(with(D, "p", U(1))), std::nullopt},
        {"p 2", doc(with(D, "p", U(2))), E::invalid("p")},
        {"w 3", doc(with(D, "w", U(3))), E::invalid("w")},
        {"x 3", doc(with(D, "x", U(3))), E::invalid("x")},
        {"o 3", doc(with(D, "o", U(3))), E::invalid("o")},
        {"sa -(2^63 - 1)", doc(with(D, "sa", I(-0x7FFFFFFFFFFFFFFF))), std::nullopt},
        {"sa -2^63", doc(with(D, "sa", Raw("3b7fffffffffffffff"))), E::malformed()},
        {"a key of 17 bytes", doc(with(D, std::string(17, 'k'), U(0))), E::capacity()},
        {"an unknown key of 16 bytes", doc(with(D, std::string(16, 'k'), Map({{"a", Arr({})}}))),
         std::nullopt},
        {"two identical ship maps", doc(with(D, "s", Arr({Map(ship_map()), Map(ship_map())}))),
         E::invalid("strategic state")},
        {"ships differing in case",
         doc(with(D, "s", Arr({Map(ship_map("Pilot")), Map(ship_map("pilot"))}))), std::nullopt},
        {"24 ships", doc(with(D, "s", Arr([] {
                                  // Actors p0 to p23 are all different, so this row reaches the
                                  // limit of 24 ships without tripping over the rule that an actor
                                  // appears once.
                                  std::vector<Item> ships;
                                  for (int i = 0; i < 24; ++i)
                                      ships.push_back(Map(ship_map("p" + std::to_string(i))));
                                  return ships;
                              }()))),
         std::nullopt},
        {"25 ships", doc(with(D, "s", Arr([] {
                                  // One ship more than the row above, again with distinct actors.
                                  // The capacity error therefore comes from the count and not from
                                  // a duplicate.
                                  std::vector<Item> ships;
                                  for (int i = 0; i < 25; ++i)
                                      ships.push_back(Map(ship_map("p" + std::to_string(i))));
                                  return ships;
                              }()))),
         E::capacity()},
        {"two deployables with one id",
         doc(with(D, "d", Arr({Arr(deployable_items(4)), Arr(deployable_items(4))}))),
         E::invalid("strategic state")},
        {"37 deployables", doc(with(D, "d", Arr([] {
                                        std::vector<Item> d;
                                        // Ids start at 1 because 0 is refused for a deployable.
                                        // With 37 different ids the error is about the number of
                                        // records, not about a repeated id.
                                        for (std::uint64_t i = 1; i <= 37; ++i)
                                            d.push_back(Arr(deployable_items(i)));
                                        return d;
                                    }()))),
         E::capacity()},
    };
    // Picks keys of different shapes: text, number, socket lane, flags, pair, lists of records and
    // the optional keys. For each of them a second value is an error that names the key, unlike
    // the server configuration, where a repeated tick rate replaces the first.
    for (const char* key : {"r", "t", "so", "su", "e", "ho", "s", "d", "sa", "of", "du"}) {
        // The second value must be valid on its own, otherwise the row could fail for the value
        // instead of the repetition. For a key in the document its own value is reused. The keys
        // "sa", "of" and "du" aren't in it, so a value of the right shape is made up.
        const auto value = [&]() -> Item {
            for (const auto& [k, v] : D)
                if (k == key) return v;
            if (std::string_view(key) == "sa") return I(1);
            if (std::string_view(key) == "of") return Arr({I(0), I(-1)});
            return Arr({Null(), Null()});
        }();
        rows.push_back(
            {std::string("repeated ") + key, doc(repeated(D, key, value)), E::invalid(kept(key))});
    }
    expect_rows(rows, StrategicStateCodec::decode);
}

// Pins the errors inside one ship. A fault in a single field is named with the prefix "s.", while
// a ship whose fields can each be read but don't fit together or fall outside the game's limits
// fails as plain "s".
TEST(StrategicDocumentDecoder, ShipRows) {
    const auto S = ship_map();
    // The two forms of the error show which layer refused. Team 256 doesn't fit the wire field and
    // gives "s.t", while teams 0 and 3 can be read but don't exist and give "s". The same split
    // holds for energy, 2^32 against 2^31. For "dc" the four numbers are also checked together:
    // status 1 may name deployable 9 replacing 7, but status 2 with both ids is refused.
    std::vector<DecodeRow> rows = {
        {"valid", with_ship(S), std::nullopt},
        {"oc of two", with_ship(with(S, "oc", Arr({U(0), U(0)}))), E::invalid("s.oc")},
        {"oc of four", with_ship(with(S, "oc", Arr({U(0), U(0), U(0), U(0)}))), E::invalid("s.oc")},
        {"oc 2^32", with_ship(with(S, "oc", Arr({U(0), U(0x100000000), U(0)}))),
         E::invalid("s.oc")},
        {"oc 2^31 is the ship's counter",
         with_ship(with(S, "oc", Arr({U(0x80000000), U(0), U(0)}))), E::invalid("s")},
        {"l missing", with_ship(without(S, "l")), E::missing("s.l")},
        {"a missing", with_ship(without(S, "a")), E::missing("s.a")},
        {"a before t", with_ship(without(without(S, "a"), "t")), E::missing("s.a")},
        {"t before x", with_ship(without(without(S, "t"), "x")), E::missing("s.t")},
        {"x before z", with_ship(without(without(S, "x"), "z")), E::missing("s.x")},
        {"z before e", with_ship(without(without(S, "z"), "e")), E::missing("s.z")},
        {"e before l", with_ship(without(without(S, "e"), "l")), E::missing("s.e")},
        {"l before r", with_ship(without(without(S, "l"), "r")), E::missing("s.l")},
        {"r before oc", with_ship(without(without(S, "r"), "oc")), E::missing("s.r")},
        {"oc missing", with_ship(without(S, "oc")), E::missing("s.oc")},
        {"team 0", with_ship(with(S, "t", U(0))), E::invalid("s")},
        {"team 3", with_ship(with(S, "t", U(3))), E::invalid("s")},
        {"team 256", with_ship(with(S, "t", U(256))), E::invalid("s.t")},
        {"actor deployable-5", with_ship(with(S, "a", T("deployable-5"))), E::invalid("s")},
        {"actor with a tab", with_ship(with(S, "a", T("a\tb"))), E::invalid("s.a")},
        {"actor of 65 bytes", with_ship(with(S, "a", T(std::string(65, 'a')))), E::capacity()},
        {"x 2^31", with_ship(with(S, "x", U(0x80000000))), E::invalid("s.x")},
        {"e 2^32", with_ship(with(S, "e", U(0x100000000))), E::invalid("s.e")},
        {"e 2^31 is the ship's counter", with_ship(with(S, "e", U(0x80000000))), E::invalid("s")},
        {"e negative", with_ship(with(S, "e", I(-1))), E::malformed()},
        {"om 4", with_ship(with(S, "om", U(4))), E::invalid("s")},
        {"om 256", with_ship(with(S, "om", U(256))), E::invalid("s.om")},
        {"ci 0", with_ship(with(S, "ci", U(0))), std::nullopt},
        {"ci 256", with_ship(with(S, "ci", U(256))), E::invalid("s.ci")},
        {"lp 0", with_ship(with(S, "lp", U(0))), std::nullopt},
        {"lp 2", with_ship(with(S, "lp", U(2))), E::invalid("s")},
        {"lp 256", with_ship(with(S, "lp", U(256))), E::invalid("s.lp")},
        {"ls 2^63 is the ship's timeline", with_ship(with(S, "ls", U(std::uint64_t{1} << 63))),
         E::invalid("s")},
        {"fx 2^64 - 1", with_ship(with(S, "fx", U(~0ull))), E::invalid("s")},
        {"dc of three", with_ship(with(S, "dc", Arr({U(1), U(0), U(0)}))), E::invalid("s.dc")},
        {"dc of five", with_ship(with(S, "dc", Arr({U(1), U(0), U(0), U(0), U(0)}))),
         E::invalid("s.dc")},
        {"dc status 256", with_ship(with(S, "dc", Arr({U(1), U(256), U(0), U(0)}))),
         E::invalid("s.dc")},
        {"dc revision 2^32", with_ship(with(S, "dc", Arr({U(0x100000000), U(0), U(0), U(0)}))),
         E::invalid("s.dc")},
        {"dc placed 9 replacing 7", with_ship(with(S, "dc", Arr({U(3), U(1), U(9), U(7)}))),
         std::nullopt},
        {"dc cancelled with two", with_ship(with(S, "dc", Arr({U(3), U(2), U(9), U(7)}))),
         E::invalid("s")},
        {"dc revision 0", with_ship(with(S, "dc", Arr({U(0), U(0), U(0), U(0)}))), E::invalid("s")},
        {"unknown ship key", with_ship(with(S, "zz", Arr({Arr({Null()})}))), std::nullopt},
    };
    for (const char* key : {"a", "t", "x", "l", "oc", "ci", "lp", "fx", "dc"}) {
        // The repeated value has the type its key expects. For "a" and "l" it differs from the
        // first value, and for "oc" it is the same, so the refusal doesn't depend on whether the
        // two values agree.
        const Item value = std::string_view(key) == "a"    ? T("other")
                           : std::string_view(key) == "l"  ? Bool(false)
                           : std::string_view(key) == "oc" ? Arr({U(0), U(0), U(0)})
                           : std::string_view(key) == "dc" ? Arr({U(1), U(0), U(0), U(0)})
                                                           : U(1);
        rows.push_back({std::string("repeated ") + key, with_ship(repeated(S, key, value)),
                        E::invalid(kept(std::string("s.") + key))});
    }
    expect_rows(rows, StrategicStateCodec::decode);
}

// Pins the errors of a record without keys. Since nothing in the data names a field, the error
// text is the only hint to the position that failed.
TEST(StrategicDocumentDecoder, DeployableRows) {
    // Dropping the last value removes the cooldown, which is then reported as missing. A short
    // record is thus described by the first value that isn't there.
    auto twenty_five = deployable_items();
    twenty_five.pop_back();
    // One value too many is malformed, not a capacity error, in both array forms. The record has a
    // fixed length, so a newer sender can't append a value that this decoder would skip, as it
    // does with an unknown key.
    auto twenty_seven = deployable_items();
    twenty_seven.push_back(U(0));
    auto three = deployable_items();
    // Id, operator and team remain, so the fourth value, the configuration, is the first one
    // missing.
    three.resize(3);
    // A value too big for its wire type names its field, and one that fits but breaks a rule of
    // the record fails as "deployable". So id 2^63 gives "deployable id" but id 0 gives
    // "deployable", and a yaw of 2^31 is named while 180000 is not. The two checks on the target
    // differ in the same way: a control character is bad text, whereas "deployable-0" is good text
    // but no valid reference.
    const std::vector<DecodeRow> rows = {
        {"valid", with_deployable(deployable_items()), std::nullopt},
        {"valid (definite)", with_deployable(deployable_items(), true), std::nullopt},
        {"25 elements", with_deployable(twenty_five), E::missing("deployable cooldown")},
        {"25 elements (definite)", with_deployable(twenty_five, true),
         E::missing("deployable cooldown")},
        {"3 elements", with_deployable(three), E::missing("deployable configuration")},
        {"27 elements", with_deployable(twenty_seven), E::malformed()},
        {"27 elements (definite)", with_deployable(twenty_seven, true), E::malformed()},
        {"id 0", with_deployable(deployable_with(0, U(0))), E::invalid("deployable")},
        {"id 2^63", with_deployable(deployable_with(0, U(std::uint64_t{1} << 63))),
         E::invalid("deployable id")},
        {"id negative", with_deployable(deployable_with(0, I(-1))), E::malformed()},
        {"operator with a blank end", with_deployable(deployable_with(1, T("x "))),
         E::invalid("deployable operator")},
        {"operator deployable", with_deployable(deployable_with(1, T("deployable-9"))),
         E::invalid("deployable")},
        {"team 256", with_deployable(deployable_with(2, U(256))), E::invalid("deployable team")},
        {"team 0", with_deployable(deployable_with(2, U(0))), E::invalid("deployable")},
        {"configuration 256", with_deployable(deployable_with(3, U(256))),
         E::invalid("deployable configuration")},
        {"position 2^31", with_deployable(deployable_with(5, U(0x80000000))),
         E::invalid("deployable position")},
        {"yaw 2^31", with_deployable(deployable_with(7, U(0x80000000))),
         E::invalid("deployable yaw")},
        {"yaw 180000", with_deployable(deployable_with(7, I(180000))), E::invalid("deployable")},
        {"supporting node 65536", with_deployable(deployable_with(8, U(65536))),
         E::invalid("deployable supporting node")},
        {"efficiency 65536", with_deployable(deployable_with(9, U(65536))),
         E::invalid("deployable efficiency")},
        {"lifecycle 256", with_deployable(deployable_with(10, U(256))),
         E::invalid("deployable lifecycle")},
        {"pause 256", with_deployable(deployable_with(11, U(256))), E::invalid("deployable pause")},
        {"fabrication 2^32", with_deployable(deployable_with(12, U(0x100000000))),
         E::invalid("deployable fabrication")},
        {"fabrication required 2^32", with_deployable(deployable_with(13, U(0x100000000))),
         E::invalid("deployable fabrication required")},
        {"fabrication required 0", with_deployable(deployable_with(13, U(0))),
         E::invalid("deployable")},
        {"collision not a flag", with_deployable(deployable_with(16, U(1))), E::malformed()},
        {"capacity 2^32", with_deployable(deployable_with(19, U(0x100000000))),
         E::invalid("deployable capacity")},
        {"target text", with_deployable(deployable_with(21, T("deployable-3"))), std::nullopt},
        {"target malformed reference", with_deployable(deployable_with(21, T("deployable-0"))),
         E::invalid("deployable")},
        {"target with a control character", with_deployable(deployable_with(21, T("a\x01"))),
         E::invalid("deployable target")},
        {"aim pitch 2^31", with_deployable(deployable_with(23, U(0x80000000))),
         E::invalid("deployable aim pitch")},
        {"fire sequence 2^63", with_deployable(deployable_with(24, U(std::uint64_t{1} << 63))),
         E::invalid("deployable")},
        {"cooldown 2^32", with_deployable(deployable_with(25, U(0x100000000))),
         E::invalid("deployable cooldown")},
    };
    expect_rows(rows, StrategicStateCodec::decode);
}

// ---- Encoding ----

StrategicState::Match empty_match() {
    // Fields that aren't named keep their defaults, which the encoder tests expect as zeros on the
    // wire or as absent optional keys. The two hangars differ in each of their four values except
    // where both lanes need a zero to compare, so {1, 5, 0, 0} and {2, 6, 2, 40} must come out as
    // the columns 1 2, 5 6, 0 2 and 0 40.
    return {.ruleset_version = *ProtocolText<128>::try_new(kRulesetVersion),
            .ruleset_digest = kRulesetSha256,
            .arena_gameplay = *Sha256Digest::try_new(std::string(64, 'b')),
            .hangars = {StrategicHangarState{1, 5, 0, 0}, StrategicHangarState{2, 6, 2, 40}}};
}

TEST(StrategicDocumentEncoder, EmptyStateWritesKeysOneTo26) {
    // The empty lists are the sockets, edges, ships and deployables. The result is dereferenced
    // unchecked, so a match made by empty_match() must stay valid without any of them.
    const auto state = *StrategicState::try_new(empty_match(), {}, {}, {}, {});
    const auto encoded = StrategicStateCodec::encode(state);
    ASSERT_TRUE(encoded);
    // Empty socket lanes, edges and ships are still written, because the decoder reports those
    // keys as missing when they are absent. Only "d" may be left out, and the decoder then takes
    // it to mean no deployables. The scores, focus and designations are at their defaults and add
    // no keys.
    const Bytes expected = Map({{"r", T(kRulesetVersion)},
                                {"rh", T(kRulesetSha256.as_str())},
                                {"a", T(std::string(64, 'b'))},
                                {"t", U(0)},
                                {"q", U(0)},
                                {"p", U(0)},
                                {"w", U(0)},
                                {"x", U(0)},
                                {"o", U(0)},
                                {"so", Arr({})},
                                {"ss", Arr({})},
                                {"sc", Arr({})},
                                {"sh", Arr({})},
                                {"sp", Arr({})},
                                {"sd", Arr({})},
                                {"se", Arr({})},
                                {"sg", Arr({})},
                                {"sr", Arr({})},
                                {"sx", Arr({})},
                                {"su", Arr({})},
                                {"e", Arr({})},
                                {"ho", Arr({U(1), U(2)})},
                                {"hh", Arr({U(5), U(6)})},
                                {"ht", Arr({U(0), U(2)})},
                                {"hc", Arr({U(0), U(40)})},
                                {"s", Arr({})}})
                               .bytes;
    // Compared as hex text so that a failure prints both byte strings in a readable form.
    EXPECT_EQ(to_hex(encoded->as_bytes()), to_hex(expected));
    EXPECT_EQ(StrategicStateCodec::decode(encoded->as_bytes()), state);
}

// Fills the optional parts and compares the exact bytes. The inputs are chosen so that a value
// written to the wrong lane, or an absent value written as a present one, changes the result.
TEST(StrategicDocumentEncoder, WritesTheOptionalLanesAndTheShipAndDeployableForms) {
    auto match = empty_match();
    match.team_a_score = -5;
    // The first team has no focus and the second one focuses on index 0. In the "of" lane they
    // become -1 and 0, so a real index of zero stays distinct from none. Index 0 is valid here
    // because there is one socket.
    match.objective_focus = {std::nullopt, std::uint16_t{0}};
    // Only the second designation is set. Its 9 appears as the pair 0, 9 in "dr" and its actor as
    // null, "boss" in "du". The tick is zero and the third value is empty, so neither "di" nor
    // "dt" is written at all.
    match.designations[1] = {9, 0, std::nullopt, *StrategicActorId::try_new("boss")};
    // One socket whose eleven values land in the eleven lanes in this order, from 2 in "so" to 0
    // in "su". The numbers differ from lane to lane, so two swapped lanes would show in the bytes.
    // The last value is a present zero and must not be written as -1.
    const StrategicSocketState sockets[] = {
        {2, 1, 1000, 7, true, 3, false, 4, 5, 6, std::uint16_t{0}}};
    const bool edges[] = {false, true};
    StrategicShip::Fields ship;
    ship.actor = *StrategicActorId::try_new("boss");
    ship.team = 2;
    ship.x = -1;
    ship.z = 2;
    ship.energy = 3;
    ship.alive = true;
    ship.respawn_ticks = 4;
    ship.ordnance_cells = {5, 6, 7};
    // Zero is a real cell here, not a missing one. The encoder has to ask whether the optional
    // holds a value, not whether that value is different from zero.
    ship.committed_cell = 0;
    ship.pending_launch_payload = drav_gameplay::GuidedPayload::Kinetic;
    ship.last_destruction_tick = 0;
    // The empty last value is written as 0, giving 2, 1, 9, 0 in "dc". That lane has a fixed
    // length of four, so an absent id needs a number to hold its place.
    ship.deployable_control = StrategicDeployableControlResult{2, 1, 9, std::nullopt};
    // Only the id, the operator and the target are set. The rest of the 26 values expected below
    // are the type's defaults, including the ones at indexes 2, 13, 15 and 19.
    StrategicDeployable::Fields d;
    d.id = 9;
    d.operator_actor = ship.actor;
    // A target that is itself a deployable travels as text: id 3 becomes "deployable-3". The
    // decoder table accepts this for a target but not for an operator.
    d.target = *StrategicActorId::try_from_deployable_id(3);
    const StrategicShip ships[] = {*StrategicShip::try_new(ship)};
    const StrategicDeployable deployables[] = {*StrategicDeployable::try_new(d)};
    // The state is dereferenced without a check, so the parts must agree with each other, such as
    // the focus index with the number of sockets.
    const auto state = *StrategicState::try_new(match, sockets, edges, ships, deployables);
    const auto encoded = StrategicStateCodec::encode(state);
    ASSERT_TRUE(encoded);
    // A present zero is written: cell 0, the Kinetic payload (0), destruction at tick 0.
    const Item ship_map = Map({{"a", T("boss")},
                               {"t", U(2)},
                               {"x", I(-1)},
                               {"z", I(2)},
                               {"e", U(3)},
                               {"l", Bool(true)},
                               {"r", U(4)},
                               {"oc", Arr({U(5), U(6), U(7)})},
                               {"ci", U(0)},
                               {"lp", U(0)},
                               {"lo", U(0)},
                               {"dc", Arr({U(2), U(1), U(9), U(0)})}});
    const Item deployable = Arr(
        {U(9), T("boss"), U(1), U(0), I(0), I(0),        I(0), I(0), U(0), U(0), U(0),
         U(0), U(0),      U(1), U(0), U(1), Bool(false), U(0), U(0), U(1), U(0), T("deployable-3"),
         I(0), I(0),      U(0), U(0)});
    // The optional match keys come after "d" at the end of the map, in the order "sa", "of", "dr",
    // "du". This order is part of the expected bytes, even though the decoder finds values by key.
    const Bytes expected = Map({{"r", T(kRulesetVersion)},
                                {"rh", T(kRulesetSha256.as_str())},
                                {"a", T(std::string(64, 'b'))},
                                {"t", U(0)},
                                {"q", U(0)},
                                {"p", U(0)},
                                {"w", U(0)},
                                {"x", U(0)},
                                {"o", U(0)},
                                {"so", Arr({U(2)})},
                                {"ss", Arr({U(1)})},
                                {"sc", Arr({U(1000)})},
                                {"sh", Arr({U(7)})},
                                {"sp", Arr({Bool(true)})},
                                {"sd", Arr({U(3)})},
                                {"se", Arr({Bool(false)})},
                                {"sg", Arr({U(4)})},
                                {"sr", Arr({U(5)})},
                                {"sx", Arr({U(6)})},
                                {"su", Arr({I(0)})},
                                {"e", Arr({Bool(false), Bool(true)})},
                                {"ho", Arr({U(1), U(2)})},
                                {"hh", Arr({U(5), U(6)})},
                                {"ht", Arr({U(0), U(2)})},
                                {"hc", Arr({U(0), U(40)})},
                                {"s", Arr({ship_map})},
                                {"d", Arr({deployable})},
                                {"sa", I(-5)},
                                {"of", Arr({I(-1), I(0)})},
                                {"dr", Arr({U(0), U(9)})},
                                {"du", Arr({Null(), T("boss")})}})
                               .bytes;
    EXPECT_EQ(to_hex(encoded->as_bytes()), to_hex(expected));
    const auto decoded = StrategicStateCodec::decode(encoded->as_bytes());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, state);
    // These two checks name the fields most easily lost: a zero cell and a payload whose wire
    // number is zero must come back as present values.
    EXPECT_EQ(decoded->ships()[0].fields().committed_cell, std::uint8_t{0});
    EXPECT_EQ(decoded->ships()[0].fields().pending_launch_payload,
              drav_gameplay::GuidedPayload::Kinetic);
}

// The lane is left out when no designation has a tick, so this is the counterpart of the test
// above, in which "di" doesn't appear.
TEST(StrategicDocumentEncoder, IssuedTickLaneNeedsANonZeroTick) {
    auto match = empty_match();
    // One non-zero tick is enough for the whole lane to be written. The other designation keeps
    // its zero and still takes its place in the pair.
    match.designations[0].issued_tick = 900;
    const auto state = *StrategicState::try_new(match, {}, {}, {}, {});
    const auto encoded = StrategicStateCodec::encode(state);
    ASSERT_TRUE(encoded);
    // The key is encoded as a CBOR text first, so the search looks for its length byte together
    // with the two letters and not for the letters alone.
    const Bytes di = T("di").bytes;
    const auto bytes = encoded->as_bytes();
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), di.begin(), di.end()), bytes.end());
    EXPECT_EQ(StrategicStateCodec::decode(bytes), state);
}

// Shows that realistic full states fit into a document and that one filled to the protocol's
// maxima does not.
TEST(StrategicDocumentEncoder, FullDocumentsAndTheirLimit) {
    using samples::StrategicLoad;
    for (const auto load : {StrategicLoad::Quiet, StrategicLoad::LateMatch}) {
        const auto state = samples::full_strategic_state(load);
        const auto encoded = StrategicStateCodec::encode(state);
        ASSERT_TRUE(encoded);
        // The same limit holds on the way in, where the decoder refuses 8193 bytes before it looks
        // at them.
        EXPECT_LE(encoded->size(), 8192u);
        EXPECT_EQ(StrategicStateCodec::decode(encoded->as_bytes()), state);
    }
    // Beyond 8192 bytes the encoder refuses the whole document.
    const auto maxima =
        StrategicStateCodec::encode(samples::full_strategic_state(StrategicLoad::ProtocolMaxima));
    // The encoder reports an error and hands out no shortened document, so a caller can't send
    // slices of an incomplete state.
    ASSERT_FALSE(maxima);
    EXPECT_EQ(maxima.error(), E::capacity());
}

// ---- Slices ----

EncodedStrategicState document_of(std::size_t length) {
    // Makes a document of a chosen length without encoding a state. Slicing works on plain bytes
    // and never reads their meaning, so a simple pattern is enough. The length must fit the
    // storage, and 8192 is the largest used here.
    EncodedStrategicState out;
    for (std::size_t i = 0; i < length; ++i)
        out.storage()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // The size is set separately from the bytes. Without it the slices and as_bytes() wouldn't
    // know how much of the storage belongs to the document.
    out.set_size(length);
    return out;
}

// Cuts documents at lengths around the multiples of 768 and puts the slices together again. The
// count is the length divided by 768 and rounded up, and only the last slice may be shorter.
TEST(StrategicSlices, ChunkingTable) {
    struct Row {
        std::size_t length;
        std::uint8_t count;
        std::size_t last;
    };
    // Each row gives the length, the number of slices and the size of the last one. 768 bytes
    // still fit in one slice, and 769 need a second with 1 byte. The largest document has 10 full
    // slices, 7680 bytes in all, and a last one of 512, which makes 11.
    const Row rows[] = {{1, 1, 1},      {767, 1, 767}, {768, 1, 768},  {769, 2, 1},
                        {1536, 2, 768}, {1537, 3, 1},  {8192, 11, 512}};
    for (const auto& row : rows) {
        const auto doc = document_of(row.length);
        EXPECT_EQ(doc.chunk_count(), row.count) << row.length;
        Bytes joined;
        for (std::uint8_t i = 0; i < row.count; ++i) {
            const auto chunk = doc.chunk(4, 900, i);
            ASSERT_TRUE(chunk) << row.length << " " << int{i};
            EXPECT_EQ(chunk->chunk_count(), row.count);
            EXPECT_EQ(chunk->chunk_index(), i);
            EXPECT_EQ(chunk->epoch(), 4u);
            EXPECT_EQ(chunk->server_tick(), 900u);
            // The last slice has the size given in the row, and a slice before it must be full. A
            // receiver can rely on that: slice i starts at byte i times 768.
            EXPECT_EQ(chunk->payload().size(), i + 1 == row.count ? row.last : 768u);
            joined.insert(joined.end(), chunk->payload().begin(), chunk->payload().end());
        }
        EXPECT_EQ(to_hex(joined), to_hex(doc.as_bytes())) << row.length;
        // Indexes run from 0 to the count less one, so the count itself is the first that is
        // refused.
        EXPECT_EQ(doc.chunk(4, 900, row.count).error(), SnapshotValueError::Chunk);
    }
    EXPECT_EQ(document_of(8192).chunk(0, 0, 11).error(), SnapshotValueError::Chunk);
    // The index is valid in both calls, so the error is about the negative epoch or tick. The two
    // arguments are signed so that such values can be refused and aren't turned into huge positive
    // ones.
    EXPECT_EQ(document_of(10).chunk(-1, 0, 0).error(), SnapshotValueError::Timeline);
    EXPECT_EQ(document_of(10).chunk(0, -1, 0).error(), SnapshotValueError::Timeline);
}

// ---- strategic-snapshot-chunk ----

Fields chunk_body(const Fields& frame) {
    // The envelope around a slice: sequence, acknowledgements, the frame and the session token. An
    // "ack" or "ackBits" of zero is allowed, but a sequence of zero is not.
    return {{"sequence", U(3)},
            {"ack", U(1)},
            {"ackBits", U(0)},
            {"frame", Map(frame)},
            {"st", T(kToken)}};
}

Bytes chunk_message(const Fields& frame) {
    return message("strategic-snapshot-chunk", chunk_body(frame));
}

// Index, count and size are free parameters with no check, so the rows can build frames that the
// slice type itself would refuse, such as index 2 of 2 or an empty payload.
Fields chunk_frame(std::uint64_t index, std::uint64_t count, std::size_t bytes) {
    return {
        {"e", U(2)}, {"t", U(900)}, {"c", U(index)}, {"n", U(count)}, {"p", B(Bytes(bytes, 0x5A))}};
}

// Covers both the frame and the envelope around it. The frame's own rules are those of the slicing
// above, so a receiver refuses a slice that no sender could have cut from a valid document.
TEST(StrategicChunkDecoder, Rows) {
    const auto F = chunk_frame(0, 1, 10);
    const auto body = chunk_body(F);
    // A bad field is named "frame.c" or "frame.n", and fields that are readable but don't fit
    // together fail as "frame". A count of 12 is refused because 8192 bytes need 11 slices at
    // most. A slice before the last must have exactly 768 bytes, so 767 fails at index 0 of 2,
    // while 1 byte is fine at index 1 of 2. More than 768 bytes is a capacity error. Pairs of
    // missing keys fix the order e, t, c, n, p.
    std::vector<DecodeRow> rows = {
        {"valid", chunk_message(F), std::nullopt},
        {"n 12", chunk_message(with(F, "n", U(12))), E::invalid("frame")},
        {"c equal to n", chunk_message(chunk_frame(2, 2, 10)), E::invalid("frame")},
        {"c 256", chunk_message(with(F, "c", U(256))), E::invalid("frame.c")},
        {"c -1", chunk_message(with(F, "c", I(-1))), E::invalid("frame.c")},
        {"n -1", chunk_message(with(F, "n", I(-1))), E::invalid("frame.n")},
        {"a 767-byte non-final chunk", chunk_message(chunk_frame(0, 2, 767)), E::invalid("frame")},
        {"a 768-byte non-final chunk", chunk_message(chunk_frame(0, 2, 768)), std::nullopt},
        {"a 1-byte final chunk", chunk_message(chunk_frame(1, 2, 1)), std::nullopt},
        {"a single chunk of 768", chunk_message(chunk_frame(0, 1, 768)), std::nullopt},
        {"a single chunk of 1", chunk_message(chunk_frame(0, 1, 1)), std::nullopt},
        {"an empty p", chunk_message(chunk_frame(0, 1, 0)), E::invalid("frame")},
        {"a p of 769", chunk_message(chunk_frame(0, 1, 769)), E::capacity()},
        {"e -1", chunk_message(with(F, "e", I(-1))), E::invalid("frame.e")},
        {"t -1", chunk_message(with(F, "t", I(-1))), E::invalid("frame.t")},
        {"e checked first", chunk_message({}), E::missing("frame.e")},
        {"t before c", chunk_message(without(without(F, "t"), "c")), E::missing("frame.t")},
        {"c before n", chunk_message(without(without(F, "c"), "n")), E::missing("frame.c")},
        {"n before p", chunk_message(without(without(F, "n"), "p")), E::missing("frame.n")},
        {"p missing", chunk_message(without(F, "p")), E::missing("frame.p")},
        {"repeated p", chunk_message(repeated(F, "p", B(Bytes(3, 1)))), E::invalid("frame.p")},
        {"repeated e", chunk_message(repeated(F, "e", U(2))), E::invalid("frame.e")},
        {"sequence 0", message("strategic-snapshot-chunk", with(body, "sequence", U(0))),
         E::invalid("sequence")},
        {"ack 0", message("strategic-snapshot-chunk", with(body, "ack", U(0))), std::nullopt},
        {"ackBits 0", message("strategic-snapshot-chunk", with(body, "ackBits", U(0))),
         std::nullopt},
        {"ack -1", message("strategic-snapshot-chunk", with(body, "ack", I(-1))), E::malformed()},
        {"repeated ack", message("strategic-snapshot-chunk", repeated(body, "ack", U(1))),
         E::invalid("ack")},
        {"repeated frame", message("strategic-snapshot-chunk", repeated(body, "frame", Map(F))),
         E::invalid("frame")},
        {"frame missing", message("strategic-snapshot-chunk", without(body, "frame")),
         E::missing("frame")},
        {"st before frame",
         message("strategic-snapshot-chunk", without(without(body, "frame"), "st")),
         E::missing("st")},
        {"st invalid", message("strategic-snapshot-chunk", with(body, "st", T("x"))),
         E::invalid("st")},
        {"unknown body key with a map",
         message("strategic-snapshot-chunk", with(body, "other", Map({{"x", Map({})}}))),
         std::nullopt},
        {"lobby-state-chunk kind", message("lobby-state-chunk", body), E::wrong_kind()},
        {"empty array", {0x80}, E::missing("message kind")},
        {"empty indefinite array", {0x9F, 0xFF}, E::missing("message kind")},
        {"kind only", Arr({T("strategic-snapshot-chunk")}).bytes, E::missing("message body")},
        {"1121 bytes", Bytes(1121, 0x80), E::capacity()},
        {"definite lengths",
         Arr({T("strategic-snapshot-chunk"), Map(chunk_body(F), true)}, true).bytes, std::nullopt},
    };
    expect_rows(rows, StrategicSnapshotChunkPacketCodec::decode);
}

TEST(StrategicChunkEncoder, WritesTheKeysInOrder) {
    const Bytes payload(5, 0x33);
    // Index 1 of 2 makes this the last slice, which is why a payload of 5 bytes is allowed. At
    // index 0 the same payload would be refused and the dereference would have no value to read.
    const StrategicSnapshotChunkPacket packet{*SnapshotPayloadChunk::try_new(2, 900, 1, 2, payload),
                                              *MessageSequence::try_new(3), 1, 0,
                                              *SessionToken::try_new(kToken)};
    const auto encoded = StrategicSnapshotChunkPacketCodec::encode(packet);
    ASSERT_TRUE(encoded);
    // The encoder's output has to match byte for byte, including the key order and the indefinite
    // lengths. The decoder also takes definite lengths, so a successful round trip alone wouldn't
    // notice a change of form.
    const Bytes expected = message(
        "strategic-snapshot-chunk",
        {{"sequence", U(3)},
         {"ack", U(1)},
         {"ackBits", U(0)},
         {"frame", Map({{"e", U(2)}, {"t", U(900)}, {"c", U(1)}, {"n", U(2)}, {"p", B(payload)}})},
         {"st", T(kToken)}});
    EXPECT_EQ(to_hex(encoded->as_bytes()), to_hex(expected));
    EXPECT_EQ(StrategicSnapshotChunkPacketCodec::decode(encoded->as_bytes()), packet);
}

// Follows one state through the whole path: encoded as a document, cut into slices, each slice
// sent in its own message and decoded, the payloads joined and the document decoded again.
TEST(StrategicChunkEncoder, LateMatchDocumentTravelsInChunksAndComesBack) {
    const auto state = samples::full_strategic_state(samples::StrategicLoad::LateMatch);
    // In this test the name means the encoded state and hides the helper function document().
    const auto document = StrategicStateCodec::encode(state);
    ASSERT_TRUE(document);
    Bytes joined;
    for (std::uint8_t i = 0; i < document->chunk_count(); ++i) {
        // The epoch and tick are the same for all slices, since they tell a receiver which slices
        // belong together. The tick is cast because chunk() takes signed values, and the state
        // already refuses ticks of 2^63 and above, so the cast can't turn it negative.
        const auto chunk = document->chunk(7, static_cast<std::int64_t>(state.match().tick), i);
        ASSERT_TRUE(chunk);
        // Each slice gets a sequence number of its own, because it travels as a separate message.
        // The number doesn't say which part of the document it is; the index in the frame does.
        const StrategicSnapshotChunkPacket packet{*chunk, samples::large_sequence(40 + i), 0, 0,
                                                  *SessionToken::try_new(kToken)};
        const auto encoded = StrategicSnapshotChunkPacketCodec::encode(packet);
        ASSERT_TRUE(encoded);
        // A full slice has 768 bytes of payload, so this bound leaves 146 bytes for the envelope,
        // the keys and the token. A longer key or a new field counts against it.
        EXPECT_LE(encoded->size(), 914u);
        const auto decoded = StrategicSnapshotChunkPacketCodec::decode(encoded->as_bytes());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->frame.server_tick(), state.match().tick);
        // The slices are taken in index order, so appending them is enough. A receiver that gets
        // them out of order would have to place them by index first.
        joined.insert(joined.end(), decoded->frame.payload().begin(),
                      decoded->frame.payload().end());
    }
    // The document can be decoded only when all slices are there, because a single slice is a cut
    // through the CBOR data and not a document of its own.
    EXPECT_EQ(StrategicStateCodec::decode(joined), state);
}

}  // namespace

}  // namespace strategic_codec_test
