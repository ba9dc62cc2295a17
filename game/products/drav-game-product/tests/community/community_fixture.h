/*
 * Builds the JSON texts of the community service by joining strings, with a valid document as the
 * result when no argument is given. Small pieces go into larger ones: members into a party,
 * servers into a directory, a server and tickets into a placement. Arguments are pasted in without
 * escaping or checking, so a test can send a malformed number or a JSON escape on purpose. For a
 * change no argument covers, the finished text goes through the replace helper.
 */
#pragma once
// Documents of the official service as the tests send them: valid by default, each part
// replaceable by text so that one case changes one thing.

#include <cstddef>
#include <string>
#include <string_view>

namespace community_fixture {

inline constexpr std::string_view kStamp = "2026-01-02T03:04:05Z";
// 48 bytes, as the service stand-in issues them.
inline constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";
// 45 characters, above the 32 that the document table takes as the shortest ticket, with
// punctuation at the end so that the default also exercises the signs a ticket may hold.
inline constexpr std::string_view kTicket = "TICKET.0123456789abcdef0123456789abcdef-_~+/=";
// 64 lower-case hex digits, which stand for 32 bytes.
inline constexpr std::string_view kPacketKey =
    "00ff102132435465768798a9bacbdcedfe0f1e2d3c4b5a69788796a5b4c3d2e1";

// Adds the quotes only; a quote or backslash inside the text goes in as it is.
inline std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Changes the first match only. Text that is not found comes back unchanged and without a failure,
// so the searched part must follow the spelling of the builders below exactly.
inline std::string replace(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The expiry is one hour after the creation time, so the two stamps differ and a test can replace
// the expiry alone.
inline std::string device_session(std::string_view operator_id = "op-1",
                                  std::string_view handle = "PILOT_SEVEN",
                                  std::string_view token = kToken) {
    return R"({"apiVersion":"v1","player":{"operatorId":")" + std::string(operator_id) +
           R"(","handle":")" + std::string(handle) + R"(","createdAt":"2026-01-02T03:04:05Z"},)" +
           R"("accessToken":")" + std::string(token) + R"(","expiresAt":"2026-01-02T04:04:05Z"})";
}

inline std::string member(std::string_view operator_id, bool leader,
                          std::string_view handle = "PILOT_SEVEN") {
    return R"({"operatorId":")" + std::string(operator_id) + R"(","handle":")" +
           std::string(handle) + R"(","leader":)" + (leader ? "true" : "false") +
           R"(,"joinedAt":"2026-01-02T03:04:05Z"})";
}

// The revision is pasted without quotes, which lets a test send 1.0, -0 or a quoted "7". An empty
// member list means the single leader op-1, so a party with no members has to be made by cutting
// that member out of the text.
inline std::string party(std::string_view members = {}, std::string_view revision = "7",
                         std::string_view invite = "KVXR8QHN") {
    const std::string list = members.empty() ? member("op-1", true) : std::string(members);
    return R"({"partyId":"party-1","inviteCode":")" + std::string(invite) + R"(","revision":)" +
           std::string(revision) + R"(,"members":[)" + list +
           R"(],"createdAt":"2026-01-02T03:04:05Z","expiresAt":"2026-01-02T05:04:05Z"})";
}

inline std::string party_document(std::string_view party_json) {
    return R"({"apiVersion":"v1","party":)" + std::string(party_json) + "}";
}

// The slots and the maximum are text for the same reason as a party's revision. The defaults agree
// with each other: 5 players and 7 free slots make the maximum of 12.
inline std::string server(std::string_view worker = "w-0", std::string_view phase = "lobby",
                          std::string_view slots = "7", std::string_view name = "LONDON POWER GRID",
                          std::string_view maximum = "12", bool official = true) {
    return R"({"workerId":")" + std::string(worker) + R"(","displayName":")" + std::string(name) +
           R"(","region":"gb-london","endpoint":{"host":"127.0.0.1","port":47070},"phase":")" +
           std::string(phase) +
           R"(","arena":{"id":"arena-1","name":"Power Grid","hash":"abcdef0123"},)" +
           R"("humanPlayers":5,"maximumPlayers":)" + std::string(maximum) +
           R"(,"availableSlots":)" + std::string(slots) +
           R"(,"compatibility":{"protocolVersion":19,"buildId":"drav-alpha-0.1.7-p18",)" +
           R"("rulesetId":"power-grid-v1","rulesetHash":"0123abcd"},"configFingerprint":"deadbeef",)" +
           R"("official":)" + (official ? "true" : "false") +
           R"(,"updatedAt":"2026-01-02T03:04:05Z","leaseExpiresAt":"2026-01-02T03:05:05Z"})";
}

// Numbers the workers from w-0 upwards, so a long list breaks no rule about repeated ids. A count
// of 0 gives an empty list.
inline std::string directory(std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) list += ",";
        list += server("w-" + std::to_string(i));
    }
    return R"({"apiVersion":"v1","generatedAt":"2026-01-02T03:04:05Z","servers":[)" + list + "]}";
}

inline std::string directory_of(std::string_view servers) {
    return R"({"apiVersion":"v1","generatedAt":"2026-01-02T03:04:05Z","servers":[)" +
           std::string(servers) + "]}";
}

inline std::string ticket(std::string_view operator_id = "op-1",
                          std::string_view ticket_text = kTicket,
                          std::string_view key = kPacketKey) {
    return R"({"operatorId":")" + std::string(operator_id) + R"(","ticket":")" +
           std::string(ticket_text) + R"(","packetKey":")" + std::string(key) +
           R"(","expiresAt":"2026-01-02T03:06:05Z"})";
}

// Empty arguments stand for one default ticket and the default server; several tickets are passed
// as one text with their commas.
inline std::string placement(std::string_view tickets = {}, std::string_view server_json = {}) {
    const std::string list = tickets.empty() ? ticket() : std::string(tickets);
    const std::string chosen = server_json.empty() ? server() : std::string(server_json);
    return R"({"apiVersion":"v1","placement":{"placementId":"pl-1","partyId":"party-1","server":)" +
           chosen + R"(,"tickets":[)" + list + R"(],"expiresAt":"2026-01-02T03:06:05Z"}})";
}

// The status is the last key, so it can be cut out together with the comma before it.
inline std::string problem(std::string_view code, std::string_view detail = "Try again later") {
    return R"({"code":")" + std::string(code) + R"(","detail":")" + std::string(detail) +
           R"(","type":"about:blank","title":"Rejected","status":409})";
}

}  // namespace community_fixture
