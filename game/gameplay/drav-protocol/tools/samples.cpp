/*
 * Builds fixed sample values of handshake, discovery, lobby, input and client control messages, in
 * a minimal and a maximal form, and encodes them to bytes. Small helpers make the field values,
 * one function per message assembles them for the requested form, and all_samples runs the results
 * through the codecs and labels the bytes with message kind and form. Nothing here reads a clock,
 * a file or a random source, and no mutable state is shared, so the functions can be called in any
 * order. Results of try_new and encode are dereferenced without a test, so the literals must stay
 * within what those functions accept.
 */
#include "samples.h"

#include "drav_protocol/constants.h"

#include <array>

namespace drav_protocol::samples {

namespace {

template <std::size_t N>
ProtocolText<N> text(std::string_view value) {
    // The dereference assumes acceptance: a value passed here must be valid for the chosen N,
    // since a rejection is not reported to the caller.
    return *ProtocolText<N>::try_new(value);
}

// A text of exactly `length` bytes that ends in a non-blank character.
std::string filled(std::size_t length, char c = 'x') {
    // Parentheses are required: with braces the initializer-list constructor would be chosen and
    // the length treated as a character.
    return std::string(length, c);
}

// Repeats one character 64 times, the length of a SHA-256 digest written as hex (32 bytes, two
// digits each), so c has to be a hex digit.
Sha256Digest digest(char c) {
    return *Sha256Digest::try_new(std::string(64, c));
}

ClientId client(Form form) {
    return *ClientId::try_new(form == Form::Minimal ? "a" : filled(64, 'c'));
}

// The maximal value is 4294967295, the largest 32-bit unsigned number, which takes five bytes in
// CBOR: one head byte and four for the number.
MessageSequence sequence(Form form) {
    return form == Form::Minimal ? MessageSequence::first()
                                 : *MessageSequence::try_new(0xFFFFFFFFu);
}

// Derives the identity from constant input, so samples that carry it come out the same on each
// run.
ShipCatalogueIdentity ship_catalogue() {
    const std::array<std::uint8_t, 12> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    return ShipCatalogueIdentity::from_artifacts(bytes);
}

// Copies the bytes into a vector that owns them. all_samples passes temporaries, which are
// destroyed at the end of the add statement, so the stored sample must not refer back to them.
template <class T>
std::vector<std::uint8_t> bytes_of(const T& encoded) {
    const auto view = encoded.as_bytes();
    return {view.begin(), view.end()};
}

}  // namespace

// Takes no form: minimal and maximal messages carry the same token, so it never accounts for a
// difference between the two.
SessionToken token() noexcept {
    return *SessionToken::try_new("00112233445566778899aabbccddeeff");
}
HandshakeNonce nonce() noexcept {
    return *HandshakeNonce::try_new("0123456789abcdef0123456789abcdef");
}

// Fills the optional offer in the maximal server config and discovery advertisement. The four
// digests use different letters, so swapping two of them in an encoder or decoder would show up in
// the result.
MapOffer full_offer() noexcept {
    const MapCompatibility compatibility{digest('d'),
                                         0xFFFFFFFF,
                                         0xFFFFFFFF,
                                         text<128>("drav-compiler-1.4.2"),
                                         text<128>(kRulesetVersion),
                                         text<128>("drav-generator-2.0.1")};
    return *MapOffer::try_new({digest('a'), digest('b'), kLargestMapPackage, compatibility, 65535,
                               text<128>(filled(128, 'r')), MapTransferPolicy::LanHttpV1,
                               digest('c')});
}

// The minimal form leaves its three optional fields empty; the maximal form sets them to player
// 23, the full offer and the ship catalogue. Admission and reason change together: Pending goes
// with None, Rejected with ValidationFailed.
ServerConfig server_config(Form form) noexcept {
    if (form == Form::Minimal) {
        return *ServerConfig::try_new(
            {MessageSequence::first(), 60, 20, 6, client(form), token(), std::nullopt,
             server_config::default_server_name(), server_config::default_phase(), std::nullopt,
             MapAdmission::Pending, MapStatusReason::None, 1, 0, std::nullopt, nonce()});
    }
    return *ServerConfig::try_new({sequence(form), 65535, 65535, 12, client(form), token(),
                                   std::uint8_t{23}, text<128>(filled(128, 'S')),
                                   text<32>(filled(32, 'P')), full_offer(), MapAdmission::Rejected,
                                   MapStatusReason::ValidationFailed, INT64_MAX, INT64_MAX,
                                   ship_catalogue(), nonce()});
}

TrustedHandshake trusted_handshake(Form form) noexcept {
    if (form == Form::Minimal)
        return {nonce(),
                kProtocolVersion,
                MessageSequence::first(),
                text<64>(kBuildId),
                std::nullopt,
                std::nullopt,
                std::nullopt,
                std::nullopt};
    // INT32_MIN replaces the real protocol version here, so this sample tests the width of the
    // field and not a version match. In CBOR, -2147483648 is stored as 2147483647 under the
    // negative type, five bytes in all.
    return {nonce(),
            INT32_MIN,
            sequence(form),
            text<64>(filled(64, 'b')),
            *RequestedSession::try_new(filled(128, 's')),
            text<32>(filled(32, 't')),
            *HandshakeNonce::try_new("fedcba9876543210fedcba9876543210"),
            ship_catalogue()};
}

DiscoveryQuery discovery_query(Form form) noexcept {
    if (form == Form::Minimal)
        return {MessageSequence::first(), 0, kProtocolVersion, text<64>(kBuildId)};
    return {sequence(form), 0xFFFFFFFF, INT32_MIN, text<64>(filled(64, 'b'))};
}

DiscoveryAdvertisement discovery_advertisement(Form form) noexcept {
    if (form == Form::Minimal)
        return *DiscoveryAdvertisement::try_new({MessageSequence::first(), 0, kProtocolVersion,
                                                 text<64>(kBuildId), text<128>("s"), text<128>("n"),
                                                 1, text<32>("lobby"), text<128>("a"), digest('0'),
                                                 0, 1, std::nullopt});
    // Unlike the maximal query, this one keeps the real protocol version and build id; the growth
    // comes from the other texts, the numbers and the full offer.
    return *DiscoveryAdvertisement::try_new(
        {sequence(form), 0xFFFFFFFF, kProtocolVersion, text<64>(kBuildId),
         text<128>("lan-0123456789abcdef"), text<128>(filled(128, 'n')), 65535, text<32>("lobby"),
         text<128>(filled(128, 'r')), digest('a'), 24, 24, full_offer()});
}

// Share and proof are 64 characters in both forms. The size difference comes from the ticket, 32
// against 768 characters, from the sequence number and from the four optional fields. The session
// text is 20 characters here, not the 128 used in trusted_handshake.
OfficialHandshake official_handshake(Form form) noexcept {
    const auto share = *ClientKeyShareText::try_new(filled(64, 'e'));
    const auto proof = *PacketProofText::try_new(filled(64, 'f'));
    if (form == Form::Minimal)
        return {share,
                proof,
                nonce(),
                *HandshakeIdentity::try_admission_ticket(filled(32, 'J')),
                kProtocolVersion,
                MessageSequence::first(),
                text<64>(kBuildId),
                std::nullopt,
                std::nullopt,
                std::nullopt,
                std::nullopt};
    return {share,
            proof,
            nonce(),
            *HandshakeIdentity::try_admission_ticket(filled(768, 'J')),
            kProtocolVersion,
            sequence(form),
            text<64>(kBuildId),
            *RequestedSession::try_new(filled(20, 's')),
            *AddressCookieText::try_new(filled(64, '9')),
            text<32>("team-a"),
            ship_catalogue()};
}

SessionReset session_reset(Form form) noexcept {
    if (form == Form::Minimal)
        return *SessionReset::try_new({MessageSequence::first(), nonce(),
                                       SessionResetReason::ServerFull, std::nullopt, std::nullopt,
                                       std::nullopt});
    // The two proofs are filled with different digits so that an exchange of the two fields can be
    // noticed.
    return *SessionReset::try_new({sequence(form), nonce(),
                                   SessionResetReason::UnknownOrExpiredIdentity,
                                   *PacketProofText::try_new(filled(64, '1')),
                                   SessionRecoveryHint::OperatorReconnectLeaseActive,
                                   *PacketProofText::try_new(filled(64, '2'))});
}

// Only the tick comes from the caller. A minimal frame returns early with its controls
// value-initialised; a maximal one has them overwritten through a reference into the frame that is
// returned.
InputFrame input_frame(Form form, std::uint64_t tick) noexcept {
    InputFrame frame{tick, {}};
    if (form == Form::Minimal) return frame;
    auto& c = frame.controls;
    c.flight = {drav_gameplay::ControlAxis::Negative, drav_gameplay::ControlAxis::Negative,
                drav_gameplay::ControlAxis::Negative, true, true};
    c.weapons = {true,
                 true,
                 true,
                 drav_gameplay::PrimaryWeaponMode::ShieldBeam,
                 drav_gameplay::GuidedPayload::Emp,
                 {-1000}};
    c.deploy_power_node = true;
    c.capture_hangar = true;
    c.target_player = drav_gameplay::PlayerId{23};
    c.tactical_designation = TacticalDesignation{0x7FFFFFFF, 0x7FFFFFFF};
    drav_gameplay::DeployablePlacementAction placement;
    // Both ends of the 32-bit range and a small negative number: three distinct values, so
    // mixed-up axes or a lost sign would be visible.
    placement.position = {INT32_MIN, INT32_MAX, -7};
    placement.yaw = -180000;
    placement.supporting_node = 65535;
    placement.configuration = drav_gameplay::DeployableConfiguration::Emp;
    placement.relocate = true;
    // The request is built from the local placement, so its fields are set before this point.
    c.deployable_request =
        DeployableRequest{0x7FFFFFFF, drav_gameplay::DeployableControlAction::placement(placement)};
    c.fire_cancellation = 0x7FFFFFFF;
    return frame;
}

InputPacket input_packet(Form form) noexcept {
    if (form == Form::Minimal) {
        const InputFrame frames[] = {input_frame(form, 1)};
        return {*InputCommand::try_new(client(form), frames, 0), token(), MessageSequence::first()};
    }
    // Three maximal frames: the most that fit in one message.
    const std::uint64_t top = kMaxInputTick;
    // Ticks are consecutive and rising, and the last one is exactly kMaxInputTick; starting any
    // higher would carry the final frame past that limit.
    const InputFrame frames[] = {input_frame(form, top - 2), input_frame(form, top - 1),
                                 input_frame(form, top)};
    // INT64_MIN + 1 is -9223372036854775807, whose negation still fits in a signed 64-bit integer,
    // which is not true of INT64_MIN itself.
    return {*InputCommand::try_new(client(form), frames, INT64_MIN + 1), token(), sequence(form)};
}

LobbyState lobby_state(Form form) noexcept {
    std::array<LobbySlot, 24> slots{};
    const std::size_t count = form == Form::Minimal ? 2 : 24;
    for (std::size_t i = 0; i < count; ++i) {
        slots[i].player_id = static_cast<std::uint8_t>(i);
        // The first half of the used slots goes to TeamA. With 2 slots, 0 is TeamA and 1 is TeamB;
        // with 24, slots 0 to 11 are TeamA and 12 to 23 TeamB.
        slots[i].team = i < count / 2 ? LobbyTeam::TeamA : LobbyTeam::TeamB;
        // Minimal names are a single letter counted up from 'p', so slot 0 is "p" and slot 1 is
        // "q". Maximal names are identical, leaving the player id to tell the slots apart.
        slots[i].display_name = *LobbyDisplayName::try_new(
            form == Form::Minimal ? std::string(1, static_cast<char>('p' + i)) : filled(32, 'N'));
        // The condition groups as (maximal or even index). The minimal lobby thus has a Human in
        // slot 0 and a Bot in slot 1, while the maximal one is all Human.
        slots[i].controller =
            form == Form::Maximal || i % 2 == 0 ? LobbyController::Human : LobbyController::Bot;
        slots[i].ready = form == Form::Maximal;
    }
    // Passes just the first count slots; in the minimal form the other 22 array entries stay at
    // their defaults and are left out.
    if (form == Form::Minimal)
        return *LobbyState::try_new({slots.data(), count}, 0, text<128>("a"),
                                    LobbyIntermissionState::Waiting, LobbyPhase::Lobby,
                                    std::nullopt, false);
    return *LobbyState::try_new({slots.data(), count}, 0x7FFFFFFF, text<128>(filled(128, 'r')),
                                LobbyIntermissionState::MapPreparing, LobbyPhase::Deploying,
                                digest('f'), true);
}

LobbySnapshotChunkPacket lobby_chunk(Form form) noexcept {
    if (form == Form::Minimal) {
        const std::uint8_t payload[] = {0xA0};
        return {*SnapshotPayloadChunk::try_new(0, 0, 0, 1, payload), token(),
                MessageSequence::first()};
    }
    // A constant filler, not a piece of the encoded lobby_state, so this sample exercises the
    // chunk envelope and cannot be reassembled into a lobby document.
    std::array<std::uint8_t, 768> payload{};
    payload.fill(0x5A);
    return {*SnapshotPayloadChunk::try_new(INT64_MAX, INT64_MAX, 9, 11, payload), token(),
            sequence(form)};
}

namespace {
// Shared by the four client control messages below, so their minimal and maximal headers differ in
// sequence number and client id but not in token.
ControlHeader header(Form form) {
    return {sequence(form), client(form), token()};
}
}  // namespace

// Kind and reason are picked by the same test and must change together: Verified with None,
// Declined with MissingPreinstalled.
ClientControlPacket map_status(Form form) noexcept {
    return {ClientControlPacket::MapStatus{
        header(form), digest('a'), digest('b'),
        form == Form::Minimal ? MapStatusKind::Verified : MapStatusKind::Declined,
        form == Form::Minimal ? MapStatusReason::None : MapStatusReason::MissingPreinstalled}};
}

// Has no fields beyond the header, so the header is the whole difference between the two forms.
ClientControlPacket heartbeat(Form form) noexcept {
    return {ClientControlPacket::Heartbeat{header(form)}};
}

// The minimal form leaves both optionals absent, which is distinct from a present value of false;
// the maximal form sets them.
ClientControlPacket lobby_command(Form form) noexcept {
    if (form == Form::Minimal)
        return {ClientControlPacket::LobbyCommand{header(form), std::nullopt, std::nullopt, false}};
    return {ClientControlPacket::LobbyCommand{header(form), true, text<32>(filled(32, 't')), true}};
}

ClientControlPacket elimination_ack(Form form) noexcept {
    if (form == Form::Minimal)
        return {*ClientControlPacket::EliminationAck::try_new(header(form), 1, 0)};
    return {*ClientControlPacket::EliminationAck::try_new(header(form), INT64_MAX, INT64_MAX)};
}

// Writes the message key by key with the CBOR encoder and returns finished bytes, unlike the
// functions above, which return values for a codec. The texts have equal lengths in both forms, so
// only the sequence number can change the size.
std::vector<std::uint8_t> address_challenge_bytes(Form form) {
    cbor::Encoder<1200> e;
    (void)e.begin_message("address-challenge");
    (void)e.pair_unsigned("sequence", sequence(form).value());
    (void)e.pair_text("hn", nonce().as_str());
    (void)e.pair_text("ac", filled(64, form == Form::Minimal ? '0' : 'f'));
    (void)e.pair_text("sp", filled(64, form == Form::Minimal ? '1' : 'e'));
    (void)e.end_message();
    // The bytes are copied out here because the encoder is a local and ends with this function.
    return {e.as_bytes().begin(), e.as_bytes().end()};
}

// Returns 28 samples: 14 minimal ones followed by 14 maximal ones in the same order. A new message
// needs one add call in the loop to appear in both forms.
std::vector<Sample> all_samples() {
    std::vector<Sample> out;
    for (Form form : {Form::Minimal, Form::Maximal}) {
        const std::string name = form == Form::Minimal ? "minimal" : "maximal";
        // Kind and bytes are moved into the sample, but name is copied because the later calls in
        // the same pass still need it.
        const auto add = [&](std::string kind, std::vector<std::uint8_t> bytes) {
            out.push_back({std::move(kind), name, std::move(bytes)});
        };
        add("server-config", bytes_of(*ServerConfigPacketCodec::encode(server_config(form))));
        add("handshake", bytes_of(*TrustedHandshakePacketCodec::encode(trusted_handshake(form))));
        add("discovery-query",
            bytes_of(*DiscoveryPacketCodec::encode_query(discovery_query(form))));
        add("discovery-advertisement",
            bytes_of(*DiscoveryPacketCodec::encode_advertisement(discovery_advertisement(form))));
        // Uses the same kind as the trusted handshake above, so kind and form together do not
        // identify a single sample; a lookup by that pair finds two entries.
        add("handshake", bytes_of(*OfficialHandshakePacketCodec::encode(official_handshake(form))));
        add("address-challenge", address_challenge_bytes(form));
        add("session-reset", bytes_of(*SessionResetPacketCodec::encode(session_reset(form))));
        add("input", bytes_of(*InputPacketCodec::encode(input_packet(form))));
        add("lobby-state", bytes_of(*LobbyStateCodec::encode(lobby_state(form))));
        add("lobby-state-chunk",
            bytes_of(*LobbySnapshotChunkPacketCodec::encode(lobby_chunk(form))));
        add("map-status", bytes_of(*ClientControlPacketCodec::encode(map_status(form))));
        add("heartbeat", bytes_of(*ClientControlPacketCodec::encode(heartbeat(form))));
        add("lobby-command", bytes_of(*ClientControlPacketCodec::encode(lobby_command(form))));
        add("elimination-ack", bytes_of(*ClientControlPacketCodec::encode(elimination_ack(form))));
    }
    return out;
}

}  // namespace drav_protocol::samples
