// The official service's documents: one table of bodies and verdicts, checked against this
// build's reader and against the independent Python checker, plus the decoded values, the text
// rules and the request bodies.

#include "drav_game_product/community/documents.h"
#include "community_fixture.h"
#include "drav_test/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace documents_test {

namespace {

using namespace drav_game_product::community;
namespace fx = community_fixture;

// Lies outside the request kinds 0 to 7 used in the table and marks a body to be read as a problem
// document.
constexpr std::uint8_t kProblem = 255;

// One body with the verdict expected of it. The same rows feed this build's reader and the Python
// checker, so the kind is kept as a plain number that can be written to a file.
struct Row {
    const char* name;
    std::uint8_t kind;  // a request kind, or kProblem
    // The free slots a placement's server must offer. The default server has 7, so the same
    // placement passes with 7 here and fails with 8. Other rows use 1.
    std::uint64_t slots;
    std::string body;
    bool accepted;
};

// A view without a copy: the string must outlive each use of the span, so the tests keep their
// bodies in named variables or in the rows.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Accepts a body only when it decodes and its values also pass the check. A refusal at either step
// gives the same false, so the table fixes the verdict and not the step that reached it.
bool verdict(const Row& row) {
    // Handled before the cast below, since 255 is a marker and not a request kind.
    if (row.kind == kProblem) {
        const auto problem = read_problem(bytes(row.body));
        return problem && problem->valid();
    }
    const auto decoded =
        decode_success(static_cast<CommunityRequestKind>(row.kind), bytes(row.body));
    return decoded && check(*decoded, row.slots);
}

// The longest display name the table accepts; one more N makes the refused name of 81 bytes.
std::string eighty_bytes() {
    return std::string(80, 'N');
}

// Each test builds its own copy of the table. By their bodies, kind 0 is a device session, 1 to 3
// are party documents, 4 is the answer to leaving, 5 is the directory, and 6 and 7 are placements.
// A new row should start from a valid document and break one rule, or its refusal proves nothing
// about the rule in its name.
std::vector<Row> rows() {
    // Distinct ids and a single leader leave the count of seven as the only broken rule.
    const std::string member7 = [] {
        std::string list = fx::member("op-0", true);
        for (int i = 1; i < 7; ++i)
            list += "," + fx::member("op-" + std::to_string(i), false);
        return list;
    }();
    // The same list one member shorter, which is the largest party accepted and shows that the
    // generated members themselves are valid.
    const std::string member6 = [] {
        std::string list = fx::member("op-0", true);
        for (int i = 1; i < 6; ++i)
            list += "," + fx::member("op-" + std::to_string(i), false);
        return list;
    }();
    // These three documents are accepted unchanged in rows of their own or serve as the base for
    // edits, so a refused edit can be traced to the edit.
    const auto session = fx::device_session();
    const auto solo = fx::party_document(fx::party());
    const auto placed = fx::placement();
    // Limits come in pairs, one row on the limit and one past it: 256 and 257 servers, 24 and 25
    // players, 32 and 31 ticket bytes, 512 and 513 token bytes. A maximum of 256 must be refused
    // and not wrap to 0 in eight bits. Revisions are judged by their spelling as well as their
    // value, so 1.0 and 1e0 fail although both equal 1. The answer to leaving is accepted whatever
    // it holds, even when it is empty or HTML.
    return {
        {"device session", 0, 1, session, true},
        {"apiVersion V1", 0, 1, fx::replace(session, "\"v1\"", "\"V1\""), false},
        {"apiVersion with a leading blank", 1, 1, fx::replace(solo, "\"v1\"", "\" v1\""), false},
        {"apiVersion v2", 5, 1, fx::replace(fx::directory(1), "\"v1\"", "\"v2\""), false},
        {"one extra key", 0, 1,
         fx::replace(session, "{\"apiVersion\"", "{\"extra\":1,\"apiVersion\""), false},
        {"duplicated key at the top", 0, 1,
         fx::replace(session, "{\"apiVersion\":\"v1\"",
                     "{\"apiVersion\":\"v1\",\"apiVersion\":\"v1\""),
         false},
        {"duplicated key in the player", 0, 1,
         fx::replace(session, "\"handle\":\"PILOT_SEVEN\"",
                     "\"handle\":\"PILOT_SEVEN\",\"handle\":\"PILOT_SEVEN\""),
         false},
        {"duplicated key in a server's arena", 5, 1,
         fx::replace(fx::directory(1), "\"id\":\"arena-1\"",
                     "\"id\":\"arena-1\",\"id\":\"arena-1\""),
         false},
        {"missing key", 0, 1, fx::replace(session, ",\"expiresAt\":\"2026-01-02T04:04:05Z\"", ""),
         false},
        {"party null", 1, 1, R"({"apiVersion":"v1","party":null})", true},
        {"party missing", 2, 1, R"({"apiVersion":"v1"})", true},
        {"party empty object", 3, 1, R"({"apiVersion":"v1","party":{}})", false},
        {"party of six", 1, 1, fx::party_document(fx::party(member6)), true},
        {"party of seven", 1, 1, fx::party_document(fx::party(member7)), false},
        {"two leaders", 1, 1,
         fx::party_document(fx::party(fx::member("op-1", true) + "," + fx::member("op-2", true))),
         false},
        {"no leader", 1, 1, fx::party_document(fx::party(fx::member("op-1", false))), false},
        {"no members", 1, 1,
         fx::party_document(fx::replace(fx::party(), fx::member("op-1", true), "")), false},
        {"repeated operatorId", 1, 1,
         fx::party_document(fx::party(fx::member("op-1", true) + "," + fx::member("op-1", false))),
         false},
        {"invite code with blanks and lower case", 1, 1,
         fx::party_document(fx::party({}, "7", " kvxr8qhn ")), true},
        {"invite code holding 0", 1, 1, fx::party_document(fx::party({}, "7", "KVXR8QH0")), false},
        {"invite code holding 1", 1, 1, fx::party_document(fx::party({}, "7", "KVXR8QH1")), false},
        {"revision 0", 1, 1, fx::party_document(fx::party({}, "0")), false},
        {"revision 1.0", 1, 1, fx::party_document(fx::party({}, "1.0")), false},
        {"revision 1e0", 1, 1, fx::party_document(fx::party({}, "1e0")), false},
        {"revision -0", 1, 1, fx::party_document(fx::party({}, "-0")), false},
        {"revision as a string", 1, 1, fx::party_document(fx::party({}, "\"7\"")), false},
        {"revision 2^64-1", 1, 1, fx::party_document(fx::party({}, "18446744073709551615")), true},
        {"revision 2^64", 1, 1, fx::party_document(fx::party({}, "18446744073709551616")), false},
        {"maximumPlayers 24", 5, 1,
         fx::directory_of(fx::server("w-0", "lobby", "7", "LONDON", "24")), true},
        {"maximumPlayers 25", 5, 1,
         fx::directory_of(fx::server("w-0", "lobby", "7", "LONDON", "25")), false},
        {"maximumPlayers 256", 5, 1,
         fx::directory_of(fx::server("w-0", "lobby", "7", "LONDON", "256")), false},
        {"availableSlots above maximumPlayers", 5, 1,
         fx::directory_of(fx::server("w-0", "lobby", "13")), false},
        {"phase Lobby", 5, 1, fx::directory_of(fx::server("w-0", "Lobby")), false},
        {"256 servers", 5, 1, fx::directory(256), true},
        {"257 servers", 5, 1, fx::directory(257), false},
        {"repeated workerId", 5, 1, fx::directory_of(fx::server("w-0") + "," + fx::server("w-0")),
         false},
        {"placement", 6, 1, placed, true},
        {"placement null", 7, 1, R"({"apiVersion":"v1","placement":null})", true},
        {"two tickets", 6, 1, fx::placement(fx::ticket() + "," + fx::ticket("op-2")), false},
        {"no ticket", 6, 1, fx::replace(placed, fx::ticket(), ""), false},
        {"ticket of 31 bytes", 6, 1, fx::placement(fx::ticket("op-1", std::string(31, 't'))),
         false},
        {"ticket of 32 bytes", 6, 1, fx::placement(fx::ticket("op-1", std::string(32, 't'))), true},
        {"ticket with a blank", 6, 1,
         fx::placement(fx::ticket("op-1", "TICKET 0123456789abcdef0123456789abcdef")), false},
        {"ticket with a byte above 127", 6, 1,
         fx::placement(fx::ticket("op-1",
                                  "TICKET\xc3\xa9"
                                  "0123456789abcdef0123456789abcdef")),
         false},
        {"upper-case packet key", 6, 1,
         fx::placement(
             fx::ticket("op-1", fx::kTicket,
                        "00FF102132435465768798A9BACBDCEDFE0F1E2D3C4B5A69788796A5B4C3D2E1")),
         false},
        {"draining server", 6, 1, fx::placement({}, fx::server("w-0", "draining")), false},
        {"unofficial server", 6, 1,
         fx::placement({}, fx::server("w-0", "lobby", "7", "LONDON", "12", false)), false},
        {"too few slots", 6, 8, placed, false},
        {"exactly the slots", 6, 7, placed, true},
        {"timestamp with a blank for T", 0, 1,
         fx::replace(session, "2026-01-02T04:04:05Z", "2026-01-02 04:04:05Z"), false},
        {"timestamp with an offset and no Z", 0, 1,
         fx::replace(session, "2026-01-02T04:04:05Z", "2026-01-02T04:04:05+01:00"), true},
        {"timestamp of 19 bytes", 0, 1,
         fx::replace(session, "2026-01-02T04:04:05Z", "2026-01-02T04:04:5Z"), false},
        {"display name of 1 byte", 5, 1, fx::directory_of(fx::server("w-0", "lobby", "7", "L")),
         false},
        {"display name of 80 bytes", 5, 1,
         fx::directory_of(fx::server("w-0", "lobby", "7", eighty_bytes())), true},
        {"display name of 81 bytes", 5, 1,
         fx::directory_of(fx::server("w-0", "lobby", "7", eighty_bytes() + "N")), false},
        {"display name ending in a blank", 5, 1,
         fx::directory_of(fx::server("w-0", "lobby", "7", "LONDON ")), false},
        {"display name with a line feed", 5, 1,
         fx::directory_of(fx::server("w-0", "lobby", "7", "LON\\nDON")), false},
        {"problem", kProblem, 1, fx::problem("party-revision-stale"), true},
        {"problem code Bad", kProblem, 1, fx::problem("Bad"), false},
        {"problem detail with a leading blank", kProblem, 1, fx::problem("bad", " Try"), false},
        {"problem without its status", kProblem, 1,
         fx::replace(fx::problem("bad"), ",\"status\":409", ""), false},
        {"leave answer that is not JSON", 4, 1, "<html>gone</html>", true},
        {"empty leave answer", 4, 1, "", true},
        {"array document", 1, 1, "[\"v1\",null]", false},
        {"not JSON", 1, 1, "{\"apiVersion\":", false},
        {"trailing blanks", 1, 1,
         R"({"apiVersion":"v1"})"
         " \r\n\t",
         true},
        {"trailing text", 1, 1, R"({"apiVersion":"v1"} x)", false},
        {"token with a control byte", 0, 1,
         fx::device_session("op-1", "PILOT_SEVEN",
                            "0123456789abcdef0123456789abcdef\\u0001123456789abcdef"),
         false},
        {"token with a blank", 0, 1,
         fx::device_session("op-1", "PILOT_SEVEN", "0123456789abcdef 0123456789abcdef"), false},
        {"token of 31 bytes", 0, 1, fx::device_session("op-1", "PILOT_SEVEN", std::string(31, 'a')),
         false},
        {"token of 512 bytes", 0, 1,
         fx::device_session("op-1", "PILOT_SEVEN", std::string(512, 'a')), true},
        {"token of 513 bytes", 0, 1,
         fx::device_session("op-1", "PILOT_SEVEN", std::string(513, 'a')), false},
        {"handle of two bytes", 0, 1, fx::device_session("op-1", "PI"), false},
        {"operatorId with upper case", 0, 1, fx::device_session("Op-1"), false},
    };
}

// Failures do not stop the loop, so one run shows each row that went wrong, with its name from the
// trace.
TEST(CommunityDocuments, EveryRowGetsItsVerdict) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(verdict(row), row.accepted);
    }
}

// Writes the rows to a file, one line each, and expects one line of output for each row in the
// same order. Two readers written apart from each other make it less likely that a wrong rule
// passes unnoticed.
TEST(CommunityDocuments, TheIndependentCheckerReachesTheSameVerdicts) {
    const auto cases = rows();
    // The folder is named after the test run's seed and the address of a local variable, to keep
    // the files of different runs apart.
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("community-cases-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(reinterpret_cast<std::uintptr_t>(&cases)));
    std::filesystem::create_directories(dir);
    const auto file = dir / "cases.txt";
    {
        // The inner block closes the stream, and so flushes the file, before the checker is
        // started on it.
        std::ofstream out(file);
        for (const auto& row : cases) {
            // Without the cast to int the kind would be written as a raw character, since
            // std::uint8_t is a character type for streams.
            out << int(row.kind) << ' ' << row.slots << ' ';
            // Bodies hold blanks, line ends and bytes above 127, and one is empty. As hex each
            // stays on its own line; the empty one leaves nothing after the blank.
            out << drav_test::to_hex(drav_test::as_span(row.body)) << '\n';
        }
    }
    const std::string command =
        std::string(DRAV_TEST_PYTHON) + " " + DRAV_COMMUNITY_CHECKER + " " + file.string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> verdicts;
    // Holds "mismatch" and its line end with room to spare. A line of 64 characters or more would
    // arrive in pieces and upset the count below.
    char line[64];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // Both line-end characters are removed, so the comparison also holds when the script ends
        // its lines with a carriage return.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        verdicts.push_back(text);
    }
    // pclose waits for the checker to end and returns its exit status, so the folder is removed
    // only when nothing reads from it.
    EXPECT_EQ(pclose(pipe), 0);
    std::filesystem::remove_all(dir);
    // Must stop the test on a difference: the loop indexes both lists, and one missing line would
    // compare each later verdict with the wrong row.
    ASSERT_EQ(verdicts.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(verdicts[i], cases[i].accepted ? "ok" : "mismatch");
    }
}

// Uses values that a reader could easily alter: the largest revision, an invite code with blanks
// and lower case, and a second member who is not the leader.
TEST(CommunityDocuments, DecodedValuesAreKeptAsSent) {
    const std::string body = fx::party_document(
        fx::party(fx::member("op-1", true) + "," + fx::member("op-2", false, "WING-2"),
                  "18446744073709551615", " kvxr8qhn "));
    auto decoded = decode_success(CommunityRequestKind::JoinParty, bytes(body));
    ASSERT_TRUE(decoded);
    const auto& document = std::get<PartyDocument>(*decoded);
    ASSERT_TRUE(document.party);
    // 2^64 - 1 has no exact double, so a reader that went through floating point would not return
    // this value.
    EXPECT_EQ(document.party->revision, std::numeric_limits<std::uint64_t>::max());
    // The code is accepted with its blanks and kept with them; decoding does not normalise it.
    EXPECT_EQ(document.party->invite_code, " kvxr8qhn ");
    ASSERT_EQ(document.party->members.size(), 2u);
    EXPECT_EQ(document.party->members[1].handle, "WING-2");
    EXPECT_FALSE(document.party->members[1].leader);

    const std::string session = fx::device_session();
    // Replaces the decoded value that `document` refers to, so the checks on the party have to
    // come before this line. The same holds for `linked` and the directory read next.
    decoded = decode_success(CommunityRequestKind::DeviceSession, bytes(session));
    ASSERT_TRUE(decoded);
    const auto& linked = std::get<DeviceSessionDocument>(*decoded);
    EXPECT_EQ(linked.access_token.view(), fx::kToken);
    EXPECT_EQ(linked.player.operator_id, "op-1");

    const std::string listing = fx::directory(3);
    decoded = decode_success(CommunityRequestKind::ServerDirectoryRead, bytes(listing));
    ASSERT_TRUE(decoded);
    const auto& servers = std::get<ServerDirectory>(*decoded).servers;
    ASSERT_EQ(servers.size(), 3u);
    // The third entry is w-2, so the servers keep the order of the document.
    EXPECT_EQ(servers[2].worker_id, "w-2");
    EXPECT_EQ(servers[0].endpoint.port, 47070);
    EXPECT_EQ(servers[0].available_slots, 7);
    // The default server offers 7 slots: a need of 7 still fits and a need of 8 does not.
    EXPECT_TRUE(servers[0].compatible(7));
    EXPECT_FALSE(servers[0].compatible(8));

    // An escaped text is decoded before it is kept.
    const std::string escaped = fx::directory_of(fx::server("w-0", "lobby", "7", "LON\\u0044ON"));
    decoded = decode_success(CommunityRequestKind::ServerDirectoryRead, bytes(escaped));
    ASSERT_TRUE(decoded);
    // The body carried the JSON escape for D, since the doubled backslash in the C++ text leaves
    // one backslash in the document.
    EXPECT_EQ(std::get<ServerDirectory>(*decoded).servers[0].display_name, "LONDON");
}

// Checks which alternative of the decoded variant each kind gives: party kinds share one, both
// placement kinds share another, and leaving has its own.
TEST(CommunityDocuments, EveryKindReadsItsOwnDocument) {
    const std::string session = fx::device_session();
    const std::string solo = fx::party_document(fx::party());
    struct Case {
        CommunityRequestKind kind;
        // Points at one of the named strings in this test, which live longer than the table.
        const std::string* body;
        // The position in the variant, so reordering its alternatives changes the numbers expected
        // here.
        std::size_t alternative;
    };
    const std::string listing = fx::directory(1);
    const std::string placed = fx::placement();
    // Leaving is given a session document on purpose: its body is not held to a format, and the
    // result is still the alternative for leaving.
    const Case cases[] = {
        {CommunityRequestKind::DeviceSession, &session, 0},
        {CommunityRequestKind::RefreshParty, &solo, 1},
        {CommunityRequestKind::CreateParty, &solo, 1},
        {CommunityRequestKind::JoinParty, &solo, 1},
        {CommunityRequestKind::LeaveParty, &session, 2},
        {CommunityRequestKind::ServerDirectoryRead, &listing, 3},
        {CommunityRequestKind::PlaceParty, &placed, 4},
        {CommunityRequestKind::PlacementStatus, &placed, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const auto decoded = decode_success(c.kind, bytes(*c.body));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->index(), c.alternative);
    }
    // Another kind's document does not read.
    EXPECT_FALSE(decode_success(CommunityRequestKind::ServerDirectoryRead, bytes(session)));
    EXPECT_FALSE(decode_success(CommunityRequestKind::DeviceSession, bytes(solo)));
}

// White space is dropped at both ends only, lower case becomes upper case, and exactly eight
// characters must remain. The digits 0 and 1 are refused, so ABCD2345 passes while ABCD2340 and
// ABCD2341 do not.
TEST(CommunityDocuments, ShortCodesNormalise) {
    struct Case {
        std::string typed;
        std::optional<std::string> code;
    };
    // The code with Unicode spaces is split into separate literals because a hex escape takes each
    // hex digit that follows; written in one piece, the a of abcd would join the escape before it.
    const Case cases[] = {
        {"ABCD2345", "ABCD2345"},
        {"  abcd2345\n", "ABCD2345"},
        {"\xe3\x80\x80"
         "abcd2345"
         "\xc2\xa0",
         "ABCD2345"},  // ideographic and no-break spaces
        {"ABCD 2345", std::nullopt},
        {"ABCD23450", std::nullopt},
        {"ABCD234", std::nullopt},
        {"ABCD2341", std::nullopt},
        {"ABCD2340", std::nullopt},
        {"ABCD234\xc3\xa9", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Compares two optionals, so a refused code matches only an empty expectation.
        EXPECT_EQ(normalize_short_code(c.typed), c.code);
    }
}

// Calls the text rules directly, without a document around them, so a failure points at one rule.
// Most lines stand next to a value that passes and differs in one respect.
TEST(CommunityDocuments, TextRules) {
    EXPECT_TRUE(timestamp("2026-01-02T03:04:05Z"));
    EXPECT_FALSE(timestamp("2026-01-02 03:04:05Z"));
    EXPECT_TRUE(timestamp("2026-01-02T03:04:05+01:00"));
    // An offset with a minus sign is refused although the same offset with a plus sign passes on
    // the line before.
    EXPECT_FALSE(timestamp("2026-01-02T03:04:05-01:00"));
    EXPECT_FALSE(timestamp("2026-01-02T03:04:5Z"));
    // 41 bytes with a T in the separator's place and a Z at the end, so having these two marks is
    // not enough.
    EXPECT_FALSE(timestamp(std::string(40, 'T') + "Z"));
    EXPECT_TRUE(bounded_display("NO"));
    EXPECT_FALSE(bounded_display("N"));
    EXPECT_FALSE(bounded_display("\xc2\xa0NO"));  // a no-break space at the start
    EXPECT_FALSE(bounded_display("N\xc2\x85O"));  // a C1 control inside
    EXPECT_TRUE(bounded_display("N\xc2\xa0O"));   // white space inside is allowed
    EXPECT_TRUE(problem_detail("x"));
    // A detail may be a single character, unlike a display name, which needs two; 241 bytes are
    // too many.
    EXPECT_FALSE(problem_detail(std::string(241, 'x')));
    EXPECT_TRUE(identifier("0a.b-c_d"));
    EXPECT_FALSE(identifier("-ab"));
    EXPECT_FALSE(identifier(std::string(65, 'a')));
    // Upper and lower case, a digit, an underscore and a hyphen may all occur in a handle, but the
    // next line shows that an underscore may not begin it.
    EXPECT_TRUE(handle("Ab_-9"));
    EXPECT_FALSE(handle("_ab"));
    EXPECT_FALSE(handle(std::string(25, 'a')));
    // Takes both cases, unlike a packet key. Eight digits pass, and the seven on the next line do
    // not.
    EXPECT_TRUE(hex_hash("abcdEF09"));
    EXPECT_FALSE(hex_hash("abcdEF0"));
}

// Two digits make one byte, so the 64 digits give indexes 0 to 31. The third pair tells the digit
// order: "10" must become 0x10 and not 0x01.
TEST(CommunityDocuments, PacketKeyDigitsBecomeBytesHighDigitFirst) {
    const auto key = packet_key_bytes(fx::kPacketKey);
    ASSERT_TRUE(key);
    EXPECT_EQ((*key)[0], 0x00);
    EXPECT_EQ((*key)[1], 0xff);
    EXPECT_EQ((*key)[2], 0x10);
    EXPECT_EQ((*key)[31], 0xe1);
    EXPECT_FALSE(
        packet_key_bytes("00FF102132435465768798a9bacbdcedfe0f1e2d3c4b5a69788796a5b4c3d2e1"));
    // Dropping the first digit leaves 63, which cannot fill 32 bytes.
    EXPECT_FALSE(packet_key_bytes(std::string(fx::kPacketKey).substr(1)));
}

// Whole texts are compared, so a different key order or an added blank fails even where the JSON
// would mean the same.
TEST(CommunityDocuments, RequestBodiesAreCompactAndOrdered) {
    EXPECT_EQ(
        place_party_body(7),
        R"({"partyRevision":7,"protocolVersion":19,"buildId":"drav-alpha-0.1.7-p18","rulesetId":"power-grid-v1"})");
    EXPECT_EQ(device_session_body("ABCD2345"),
              R"({"code":"ABCD2345","deviceName":"Dravmark Game Client"})");
    EXPECT_EQ(join_party_body("KVXR8QHN"), R"({"inviteCode":"KVXR8QHN"})");
    EXPECT_EQ(
        place_party_body(18446744073709551615u),
        R"({"partyRevision":18446744073709551615,"protocolVersion":19,"buildId":"drav-alpha-0.1.7-p18","rulesetId":"power-grid-v1"})");
}

// Follows one secret through construction, a move into a new object, a move by assignment and an
// explicit wipe. A moved-from std::string has no specified content, so emptiness after a move is a
// promise of this class that the two checks hold it to.
TEST(CommunityDocuments, SecretTextWipesItsSourceWhenMoved) {
    SecretText first("secret-token-value");
    SecretText second(std::move(first));
    EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): the move empties it
    EXPECT_EQ(second.view(), "secret-token-value");
    SecretText third;
    third = std::move(second);
    EXPECT_TRUE(second.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(third.view(), "secret-token-value");
    third.wipe();
    EXPECT_TRUE(third.empty());
}

}  // namespace

}  // namespace documents_test
