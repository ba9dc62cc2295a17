// RawProductHost's DatagramTransport and PacketCrypto over scripted host functions: requests
// refused before any call, the code tables, host answers that break the interface, and outputs
// cleared before the call and again on failure.

#include "drav_entry_abi/raw_product_host.h"
#include "drav_test/bytes.h"
#include "drav_test_product/host_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace raw_product_host_network_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using drav_test_product::HostTableBuilder;
using NetKind = HostNetworkError::Kind;
using CryptoKind = HostPacketCryptoErrorKind;
using drav_test::all_zero;
using drav_test::Bytes;

// What the scripted functions saw and what they answer. Before answering, each function writes
// `fill` over its outputs, so that a failure shows whether the product cleared them again.
struct Script {
    // Names of the functions called, in order. An empty list is how the tests show that a request
    // was refused before it reached the host.
    std::vector<std::string> calls;
    // Returned by the scripted functions that have a result; the fakes do not interpret it, so a
    // test can pair a failing code with complete outputs.
    std::int32_t status = 0;
    std::uint8_t fill = 0xEE;

    // Arguments as received.
    std::optional<std::string> address;  // none for a null pointer
    std::uint32_t address_length = 0;
    std::uint16_t port = 0;
    std::string observed;
    std::uint16_t observed_port = 0;
    std::uint64_t capacity = 0;
    std::uint32_t address_capacity = 0;
    Bytes payload;
    // Describes the last call that has outputs or bytes to clean. Initialize, send, shutdown,
    // available and equal leave it as it was.
    bool outputs_zero_on_entry = false;
    std::vector<bool> null_inputs;  // per variable-length input, in argument order
    // Goes with null_inputs, but HKDF adds its output length at the end, and random and equal
    // store just their one length here.
    std::vector<std::uint64_t> lengths;

    // Poll and resolve answers.
    std::uint64_t received = 0;
    std::string answer_address;
    std::optional<std::uint32_t> answer_length;  // reported instead of the text's length
    std::uint16_t answer_port = 0;
    Bytes answer_payload;
};

// The context in both groups is the address of the Script, so the Script must neither move nor die
// while the host can still call.
Script& of(void* context) {
    return *static_cast<Script*>(context);
}

// Keeps a null pointer apart from an empty text: the first gives nullopt, the second an empty
// string.
std::optional<std::string> text(const char* p, std::uint32_t n) {
    if (p == nullptr) return std::nullopt;
    return std::string(p, n);
}

std::int32_t fake_initialize(void* c, const char* address, std::uint32_t length,
                             std::uint16_t port) {
    Script& s = of(c);
    s.calls.push_back("initialize");
    s.address = text(address, length);
    s.address_length = length;
    s.port = port;
    return s.status;
}
void fake_shutdown(void* c) {
    of(c).calls.push_back("shutdown");
}
std::int32_t fake_poll(void* c, std::uint8_t* payload, std::uint64_t capacity,
                       std::uint64_t* received, char* address, std::uint32_t address_capacity,
                       std::uint32_t* address_length, std::uint16_t* port) {
    Script& s = of(c);
    s.calls.push_back("poll");
    s.capacity = capacity;
    s.address_capacity = address_capacity;
    // Read before anything is written, because the same variables receive the answer further down.
    s.outputs_zero_on_entry = *received == 0 && *address_length == 0 && *port == 0;
    // Fills the full capacity first and lays the scripted payload over it, so on a later failure
    // there are nonzero bytes throughout the buffer for the product to clear. The scripted payload
    // must not be longer than the capacity.
    std::memset(payload, s.fill, capacity);
    std::copy(s.answer_payload.begin(), s.answer_payload.end(), payload);
    // The copy is bounded by the real capacity, while the length reported below may be any number.
    // That lets a test claim 64 bytes without the fake writing outside the buffer.
    std::memcpy(address, s.answer_address.data(),
                std::min<std::size_t>(s.answer_address.size(), address_capacity));
    *received = s.received;
    *address_length = s.answer_length.value_or(static_cast<std::uint32_t>(s.answer_address.size()));
    *port = s.answer_port;
    return s.status;
}
std::int32_t fake_send(void* c, const std::uint8_t* payload, std::uint64_t length,
                       const char* address, std::uint32_t address_length, std::uint16_t port) {
    Script& s = of(c);
    s.calls.push_back("send");
    // Copied, since the pointer is good only during the call and the tests pass temporaries that
    // are gone when they look.
    s.payload.assign(payload, payload + length);
    s.address = text(address, address_length);
    s.port = port;
    return s.status;
}
std::int32_t fake_resolve(void* c, const char* configured, std::uint32_t configured_length,
                          std::uint16_t configured_port, const char* observed,
                          std::uint32_t observed_length, std::uint16_t observed_port, char* output,
                          std::uint32_t output_capacity, std::uint32_t* output_length) {
    Script& s = of(c);
    s.calls.push_back("resolve");
    s.address = text(configured, configured_length);
    s.port = configured_port;
    // Built straight from pointer and length, so the observed address must not be null, whereas
    // the configured one goes through text(), which accepts null.
    s.observed = std::string(observed, observed_length);
    s.observed_port = observed_port;
    s.address_capacity = output_capacity;
    s.outputs_zero_on_entry = *output_length == 0;
    std::memcpy(output, s.answer_address.data(),
                std::min<std::size_t>(s.answer_address.size(), output_capacity));
    *output_length = s.answer_length.value_or(static_cast<std::uint32_t>(s.answer_address.size()));
    return s.status;
}
// The fill doubles as the drawn bytes: after a success the caller should find 0xEE in its buffer,
// after a failure zeros.
std::int32_t fake_random(void* c, std::uint8_t* buffer, std::uint64_t length) {
    Script& s = of(c);
    s.calls.push_back("random");
    s.outputs_zero_on_entry = all_zero({buffer, length});
    s.lengths = {length};
    std::memset(buffer, s.fill, length);
    return s.status;
}

// Packet crypto.
std::int32_t fake_available(void* c) {
    of(c).calls.push_back("available");
    return of(c).status;
}
// Starts both lists afresh, so they describe the latest call only. For example, HMAC with a
// 32-byte key and an empty message records {false, true} and {32, 0}.
void note_inputs(Script& s,
                 std::initializer_list<std::pair<const std::uint8_t*, std::uint64_t>> in) {
    s.null_inputs.clear();
    s.lengths.clear();
    for (const auto& [p, n] : in) {
        s.null_inputs.push_back(p == nullptr);
        s.lengths.push_back(n);
    }
}
std::int32_t fake_hmac(void* c, const std::uint8_t* key, std::uint64_t key_length,
                       const std::uint8_t* message, std::uint64_t message_length,
                       std::uint8_t* out) {
    Script& s = of(c);
    s.calls.push_back("hmac");
    note_inputs(s, {{key, key_length}, {message, message_length}});
    s.outputs_zero_on_entry = all_zero({out, 32});
    std::memset(out, s.fill, 32);
    return s.status;
}
std::int32_t fake_hkdf(void* c, const std::uint8_t* ikm, std::uint64_t ikm_length,
                       const std::uint8_t* salt, std::uint64_t salt_length,
                       const std::uint8_t* info, std::uint64_t info_length, std::uint8_t* out,
                       std::uint64_t out_length) {
    Script& s = of(c);
    s.calls.push_back("hkdf");
    note_inputs(s, {{ikm, ikm_length}, {salt, salt_length}, {info, info_length}});
    // Appended after note_inputs, which would otherwise clear it. This leaves four lengths beside
    // three null flags.
    s.lengths.push_back(out_length);
    s.outputs_zero_on_entry = all_zero({out, out_length});
    std::memset(out, s.fill, out_length);
    return s.status;
}
std::int32_t fake_keypair(void* c, std::uint8_t* private_key, std::uint8_t* public_key) {
    Script& s = of(c);
    s.calls.push_back("keypair");
    // True only if both halves were zero when the host was called.
    s.outputs_zero_on_entry = all_zero({private_key, 32}) && all_zero({public_key, 32});
    std::memset(private_key, s.fill, 32);
    std::memset(public_key, s.fill, 32);
    return s.status;
}
// The two keys are ignored; the answer comes from the fill and the status.
std::int32_t fake_agree(void* c, const std::uint8_t*, const std::uint8_t*, std::uint8_t* out) {
    Script& s = of(c);
    s.calls.push_back("x25519");
    s.outputs_zero_on_entry = all_zero({out, 32});
    std::memset(out, s.fill, 32);
    return s.status;
}
std::int32_t fake_seal(void* c, const std::uint8_t*, const std::uint8_t*, const std::uint8_t* ad,
                       std::uint64_t ad_length, const std::uint8_t* pt, std::uint64_t pt_length,
                       std::uint8_t* ct, std::uint64_t ct_length, std::uint8_t* tag) {
    Script& s = of(c);
    s.calls.push_back("seal");
    // The ciphertext buffer is listed third although it is an output, so that a test can see
    // whether an empty one arrives with a real pointer.
    note_inputs(s, {{ad, ad_length}, {pt, pt_length}, {ct, ct_length}});
    // A null ciphertext pointer is tolerated here and skipped by the fill below, while the 16-byte
    // tag is required.
    s.outputs_zero_on_entry = (ct == nullptr || all_zero({ct, ct_length})) && all_zero({tag, 16});
    if (ct != nullptr) std::memset(ct, s.fill, ct_length);
    std::memset(tag, s.fill, 16);
    return s.status;
}
// Neither key, nonce nor tag is looked at. A failed authentication is simulated through the status
// alone, with the plaintext buffer filled as a host might leave it.
std::int32_t fake_open(void* c, const std::uint8_t*, const std::uint8_t*, const std::uint8_t* ad,
                       std::uint64_t ad_length, const std::uint8_t* ct, std::uint64_t ct_length,
                       std::uint8_t* pt, std::uint64_t pt_length, const std::uint8_t*) {
    Script& s = of(c);
    s.calls.push_back("open");
    note_inputs(s, {{ad, ad_length}, {ct, ct_length}, {pt, pt_length}});
    s.outputs_zero_on_entry = pt == nullptr || all_zero({pt, pt_length});
    if (pt != nullptr) std::memset(pt, s.fill, pt_length);
    return s.status;
}
// Writes nothing itself. If the flag comes out true, the bytes were already zero when the product
// called, so the zeros were its own work.
void fake_cleanse(void* c, std::uint8_t* bytes, std::uint64_t length) {
    Script& s = of(c);
    s.calls.push_back("cleanse");
    s.outputs_zero_on_entry = all_zero({bytes, length});
}
// The contents are not compared; the test picks the verdict through the status.
std::int32_t fake_equal(void* c, const std::uint8_t*, const std::uint8_t*, std::uint64_t length) {
    Script& s = of(c);
    s.calls.push_back("equal");
    s.lengths = {length};
    return s.status;
}

// A RawProductHost whose two groups (each optional) call the script.
struct Fixture {
    // Declared before `host`, so it is destroyed after it. The table holds its address, so a
    // Fixture has to stay where it was built.
    Script script;
    std::optional<RawProductHost> host;

    explicit Fixture(bool transport = true, bool crypto = true) {
        HostTableBuilder builder;
        auto& t = builder.edit();
        if (transport) {
            // The functions are listed by position and must follow the slot order of the group.
            // The header holds version 1 and the size of the group.
            t.datagram_transport = {{1, sizeof t.datagram_transport},
                                    &script,
                                    &fake_initialize,
                                    &fake_shutdown,
                                    &fake_poll,
                                    &fake_send,
                                    &fake_resolve,
                                    &fake_random};
        }
        // With `crypto` false the group is left as the builder made it, which the tests use as a
        // host without that service.
        if (crypto) {
            t.packet_crypto = {{1, sizeof t.packet_crypto},
                               &script,
                               &fake_available,
                               &fake_hmac,
                               &fake_hkdf,
                               &fake_keypair,
                               &fake_agree,
                               &fake_seal,
                               &fake_open,
                               &fake_cleanse,
                               &fake_equal};
        }
        auto read = RawProductHost::read(builder.publish());
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(read.has_value());
        host.emplace(std::move(*read));
    }
    // Lets a test write f->call() for the product side and f.script for what the host side saw.
    RawProductHost* operator->() { return &*host; }
};

// A host table holding one group's header and a single slot of it.
template <class Set>
RawProductHost host_with_one_slot(Script& script, Set set) {
    // Both groups get a header and a context, and `set` then adds the one function. Groups that
    // are there but incomplete are a different case from the missing groups of Fixture(false,
    // false).
    HostTableBuilder builder;
    auto& t = builder.edit();
    t.datagram_transport.header = {1, sizeof t.datagram_transport};
    // Only the address is stored, so the caller's Script has to outlive the returned host.
    t.datagram_transport.context = &script;
    t.packet_crypto.header = {1, sizeof t.packet_crypto};
    t.packet_crypto.context = &script;
    set(t);
    auto read = RawProductHost::read(builder.publish());
    EXPECT_TRUE(read.has_value());
    return std::move(*read);
}

// Dereferences the result without a check, so it is meant for addresses and ports that try_new is
// known to accept.
NetworkEndpoint endpoint(std::string_view address, std::uint16_t port) {
    return *NetworkEndpoint::try_new(address, port);
}

// ---------------------------------------------------------------------------------------------
// DatagramTransport

// The code table shared by initialize, send, resolve and secure random.
struct CodeCase {
    std::int32_t status;
    HostNetworkError expected;
};
// Five codes have a kind of their own; the other four come back as host_rejected with the number
// kept. Poll does not use this table, because there 1 is a success with nothing to deliver.
const CodeCase kTransportCodes[] = {
    {-1, HostNetworkError::of(NetKind::NotInitialized)},
    {-2, HostNetworkError::of(NetKind::InvalidArgument)},
    {-3, HostNetworkError::of(NetKind::Unavailable)},
    {-4, HostNetworkError::of(NetKind::AuthenticationFailed)},
    {2, HostNetworkError::of(NetKind::AddressMismatch)},
    {1, HostNetworkError::host_rejected(1)},  // "nothing waiting" means something only to poll
    {3, HostNetworkError::host_rejected(3)},
    {-5, HostNetworkError::host_rejected(-5)},
    {-7, HostNetworkError::host_rejected(-7)},
};

TEST(RawTransport, InitializePassesTheBindAndMapsCodes) {
    Fixture f;
    // A bind without an address reaches the host as a null pointer with length 0, not as an empty
    // text.
    ASSERT_TRUE(f->initialize_transport(NetworkBind{std::nullopt, 0}));
    EXPECT_EQ(f.script.address, std::nullopt);
    EXPECT_EQ(f.script.address_length, 0u);
    EXPECT_EQ(f.script.port, 0);

    ASSERT_TRUE(f->initialize_transport(NetworkBind{"127.0.0.1", 47070}));
    EXPECT_EQ(f.script.address, "127.0.0.1");
    EXPECT_EQ(f.script.address_length, 9u);
    EXPECT_EQ(f.script.port, 47070);

    for (const auto& c : kTransportCodes) {
        f.script.status = c.status;
        const auto r = f->initialize_transport({});
        ASSERT_FALSE(r) << c.status;
        EXPECT_EQ(r.error(), c.expected) << c.status;
    }
    // Two successes and nine codes make eleven calls, so a failing initialize is passed on after
    // one call and not tried again.
    EXPECT_EQ(f.script.calls.size(), 2 + std::size(kTransportCodes));
}

TEST(RawTransport, InitializeRefusesARefusedAddressBeforeTheHost) {
    Fixture f;
    // An empty text is refused although a missing address is allowed. The last entry is 64 bytes
    // long, one more than the 63 that the address buffers offer a host.
    const std::string refused[] = {"", " 127.0.0.1", "127.0.0.1\xe3\x80\x80", std::string(64, 'a')};
    for (const std::string& bad : refused) {
        const auto r = f->initialize_transport(NetworkBind{bad, 0});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), HostNetworkError::of(NetKind::InvalidArgument));
    }
    EXPECT_TRUE(f.script.calls.empty());

    // Without the transport group a valid request gives Unavailable, which is the last thing to be
    // checked.
    Fixture absent(false, false);
    EXPECT_EQ(absent->initialize_transport({}).error(), HostNetworkError::of(NetKind::Unavailable));
    // An invalid address is refused first, even without the service.
    EXPECT_EQ(absent->initialize_transport(NetworkBind{"", 0}).error(),
              HostNetworkError::of(NetKind::InvalidArgument));
    absent->shutdown_transport();  // no host function: nothing to call

    f->shutdown_transport();
    // The shutdown is the first call in the list, so none of the refused binds above got through.
    EXPECT_EQ(f.script.calls, std::vector<std::string>{"shutdown"});
}

TEST(RawTransport, PollDeliversOneDatagram) {
    Fixture f;
    // The host fills its whole buffer but reports 3 bytes, so payload() must end there and show
    // nothing of the fill.
    f.script.received = 3;
    f.script.answer_payload = {1, 2, 3};
    f.script.answer_address = "127.0.0.1";
    f.script.answer_port = 47070;
    NetworkDatagramBuffer buffer;
    const auto got = f->poll_datagram(buffer);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got);
    EXPECT_EQ(f.script.capacity, 1400u);
    EXPECT_EQ(f.script.address_capacity, 63u);
    EXPECT_TRUE(f.script.outputs_zero_on_entry);
    EXPECT_EQ(Bytes(buffer.payload().begin(), buffer.payload().end()), (Bytes{1, 2, 3}));
    EXPECT_EQ(buffer.source(), endpoint("127.0.0.1", 47070));

    // Nothing waiting: false, and the previous datagram is no longer in the buffer.
    f.script.status = 1;
    const auto none = f->poll_datagram(buffer);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.source().port(), 0);

    // The longest datagram and the longest address.
    f.script.status = 0;
    // Exactly the capacity of 1400 and the full 63 address bytes are still accepted; one more of
    // either is refused in the next test.
    f.script.received = 1400;
    f.script.answer_address = std::string(63, 'f');
    ASSERT_TRUE(f->poll_datagram(buffer).value());
    EXPECT_EQ(buffer.length(), 1400u);
    EXPECT_EQ(buffer.source().address().as_str(), std::string(63, 'f'));
}

TEST(RawTransport, PollRefusesAnswersThatBreakTheInterface) {
    struct Case {
        const char* name;
        std::uint64_t received;
        std::string address;
        std::optional<std::uint32_t> address_length;
        std::uint16_t port;
        NetKind expected;
    };
    // Rows differ from a good answer in the one point they name. The address row scripts 63 bytes
    // but reports 64, and the lengths 1401 and 2^64 - 1 are reported without so many bytes being
    // written.
    const Case cases[] = {
        {"length over the capacity", 1401, "127.0.0.1", {}, 9, NetKind::InvalidHostResponse},
        {"huge length", ~std::uint64_t{0}, "127.0.0.1", {}, 9, NetKind::InvalidHostResponse},
        {"address over 63 bytes", 4, std::string(63, 'a'), 64, 9, NetKind::InvalidHostResponse},
        {"empty address", 4, "", {}, 9, NetKind::InvalidHostResponse},
        {"address not UTF-8", 4, "127.0.0.\xff", {}, 9, NetKind::InvalidHostResponse},
        {"address with a blank", 4, "127.0.0.1 ", {}, 9, NetKind::InvalidHostResponse},
        {"port 0", 4, "127.0.0.1", {}, 0, NetKind::InvalidHostResponse},
        // The interface checks come first: an empty datagram with a bad source is the host's
        // fault, an empty datagram with a good one an invalid argument.
        {"empty with port 0", 0, "127.0.0.1", {}, 0, NetKind::InvalidHostResponse},
        {"empty datagram", 0, "127.0.0.1", {}, 9, NetKind::InvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host and script for each row, so no answer or status is carried over from the row
        // before.
        Fixture f;
        NetworkDatagramBuffer buffer;
        // The buffer starts out holding an earlier datagram, so an early return that forgot to
        // clear it would leave length 1 and port 4 behind.
        buffer.storage()[0] = 5;
        buffer.set_received(1, endpoint("10.0.0.1", 4));
        f.script.received = c.received;
        f.script.answer_address = c.address;
        f.script.answer_length = c.address_length;
        f.script.answer_port = c.port;
        const auto r = f->poll_datagram(buffer);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), HostNetworkError::of(c.expected));
        EXPECT_EQ(buffer.length(), 0u);
        EXPECT_EQ(buffer.source().port(), 0);
        EXPECT_TRUE(all_zero(buffer.storage()));  // the host's bytes are gone too
    }
}

TEST(RawTransport, PollMapsFailingCodes) {
    // Has its own table because 1 is not a failure for poll. 5 stands for the codes without a kind
    // of their own.
    const CodeCase cases[] = {
        {-1, HostNetworkError::of(NetKind::NotInitialized)},
        {-2, HostNetworkError::of(NetKind::InvalidArgument)},
        {-3, HostNetworkError::of(NetKind::Unavailable)},
        {-4, HostNetworkError::of(NetKind::AuthenticationFailed)},
        {2, HostNetworkError::of(NetKind::AddressMismatch)},
        {5, HostNetworkError::host_rejected(5)},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.script.status = c.status;
        // A complete and valid datagram accompanies the failing code. The status alone must
        // decide, and the bytes the host wrote must be gone afterwards.
        f.script.received = 4;
        f.script.answer_address = "127.0.0.1";
        f.script.answer_port = 9;
        NetworkDatagramBuffer buffer;
        const auto r = f->poll_datagram(buffer);
        ASSERT_FALSE(r) << c.status;
        EXPECT_EQ(r.error(), c.expected) << c.status;
        EXPECT_EQ(buffer.length(), 0u);
        EXPECT_TRUE(all_zero(buffer.storage()));
    }
    Fixture absent(false, false);
    NetworkDatagramBuffer buffer;
    // Marks the buffer as used, so the checks below show that it is emptied even when there is no
    // host function to call.
    buffer.set_received(1, endpoint("10.0.0.1", 4));
    EXPECT_EQ(absent->poll_datagram(buffer).error(), HostNetworkError::of(NetKind::Unavailable));
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.source().port(), 0);
}

TEST(RawTransport, SendChecksThePayloadFirst) {
    Fixture f;
    const auto to = endpoint("game.example", 47070);
    const Bytes empty;
    EXPECT_EQ(f->send_datagram(to, empty).error(), HostNetworkError::of(NetKind::InvalidArgument));
    // Sending stops at 1200 bytes, less than the 1400 that poll accepts. 1201 is refused for its
    // size, an empty payload as an invalid argument.
    EXPECT_EQ(f->send_datagram(to, Bytes(1201, 1)).error(),
              HostNetworkError::of(NetKind::Capacity));
    EXPECT_TRUE(f.script.calls.empty());

    // The largest payload allowed goes through whole.
    ASSERT_TRUE(f->send_datagram(to, Bytes(1200, 7)));
    EXPECT_EQ(f.script.payload, Bytes(1200, 7));
    EXPECT_EQ(f.script.address, "game.example");
    EXPECT_EQ(f.script.port, 47070);

    for (const auto& c : kTransportCodes) {
        f.script.status = c.status;
        // The payload is valid here, so the result depends on the host's code alone.
        EXPECT_EQ(f->send_datagram(to, Bytes(1, 1)).error(), c.expected) << c.status;
    }
    Fixture absent(false, false);
    EXPECT_EQ(absent->send_datagram(to, Bytes(1, 1)).error(),
              HostNetworkError::of(NetKind::Unavailable));
}

TEST(RawTransport, ResolveChecksTheAnswer) {
    Fixture f;
    f.script.answer_address = "127.0.0.1";
    const auto got =
        f->resolve_equivalent_peer(endpoint("localhost", 47070), endpoint("127.0.0.1", 47070));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->as_str(), "127.0.0.1");
    EXPECT_EQ(f.script.address, "localhost");
    EXPECT_EQ(f.script.port, 47070);
    EXPECT_EQ(f.script.observed, "127.0.0.1");
    EXPECT_EQ(f.script.observed_port, 47070);
    EXPECT_EQ(f.script.address_capacity, 63u);
    EXPECT_TRUE(f.script.outputs_zero_on_entry);

    // Status stays 0 for these, so the refusal is based on the text itself, by rules like those
    // for a polled source. The first row again reports 64 bytes while 63 are written.
    const std::pair<std::string, std::optional<std::uint32_t>> broken[] = {
        {std::string(63, 'a'), 64},
        {"", std::nullopt},
        {"1.2.3.\xc3", std::nullopt},
        {"1.2.3.4\xc2\xa0", std::nullopt}};
    for (const auto& [answer, length] : broken) {
        f.script.answer_address = answer;
        // Set in each round, also to nullopt, so that the 64 of the first row does not stay for
        // the later ones.
        f.script.answer_length = length;
        const auto r =
            f->resolve_equivalent_peer(endpoint("localhost", 1), endpoint("127.0.0.1", 1));
        ASSERT_FALSE(r) << answer;
        EXPECT_EQ(r.error(), HostNetworkError::of(NetKind::InvalidHostResponse));
    }
    // Puts back an answer that would be accepted, leaving the status as the only reason to fail.
    f.script.answer_address = "127.0.0.1";
    f.script.answer_length.reset();
    for (const auto& c : kTransportCodes) {
        f.script.status = c.status;
        const auto r =
            f->resolve_equivalent_peer(endpoint("localhost", 1), endpoint("127.0.0.1", 1));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.expected) << c.status;
    }
    Fixture absent(false, false);
    EXPECT_EQ(absent->resolve_equivalent_peer(endpoint("a", 1), endpoint("b", 1)).error(),
              HostNetworkError::of(NetKind::Unavailable));
}

TEST(RawTransport, SecureRandomClearsOnEveryFailure) {
    Fixture f;
    Bytes empty;
    EXPECT_EQ(f->secure_random(empty).error(), HostNetworkError::of(NetKind::InvalidArgument));
    // One byte over the limit of 4096. The host is not asked, yet the buffer is cleared, so a
    // caller that ignores the error does not go on with its old bytes.
    Bytes big(4097, 0xAA);
    EXPECT_EQ(f->secure_random(big).error(), HostNetworkError::of(NetKind::Capacity));
    EXPECT_TRUE(all_zero(big));
    EXPECT_TRUE(f.script.calls.empty());

    Bytes bytes(4096, 0xAA);
    ASSERT_TRUE(f->secure_random(bytes));
    // The buffer held 0xAA, so it was cleared before the host saw it.
    EXPECT_TRUE(f.script.outputs_zero_on_entry);
    EXPECT_EQ(f.script.lengths, std::vector<std::uint64_t>{4096});
    EXPECT_EQ(bytes, Bytes(4096, 0xEE));  // what the host drew stays

    for (const auto& c : kTransportCodes) {
        f.script.status = c.status;
        // Dirty again in each round. The fake writes 0xEE even when it returns an error, so the
        // zeros afterwards come from a second clearing after the call.
        Bytes out(32, 0xAA);
        EXPECT_EQ(f->secure_random(out).error(), c.expected) << c.status;
        EXPECT_TRUE(all_zero(out));
    }
    // Nor does a missing service leave the caller's bytes in place.
    Fixture absent(false, false);
    Bytes out(8, 0xAA);
    EXPECT_EQ(absent->secure_random(out).error(), HostNetworkError::of(NetKind::Unavailable));
    EXPECT_TRUE(all_zero(out));
}

// A group of which only some slots are set answers Unavailable for the others.
TEST(RawTransport, MissingSlotsAreUnavailable) {
    Script script;
    // The lambda sets just the send slot; poll, initialize and random have a header and a context
    // but no function.
    RawProductHost host = host_with_one_slot(
        script, [](HostServicesTableV1& t) { t.datagram_transport.send_network = &fake_send; });
    NetworkDatagramBuffer buffer;
    EXPECT_EQ(host.poll_datagram(buffer).error(), HostNetworkError::of(NetKind::Unavailable));
    EXPECT_EQ(host.initialize_transport({}).error(), HostNetworkError::of(NetKind::Unavailable));
    Bytes random(4, 1);
    EXPECT_EQ(host.secure_random(random).error(), HostNetworkError::of(NetKind::Unavailable));
    ASSERT_TRUE(host.send_datagram(endpoint("127.0.0.1", 1), Bytes(1, 1)));
    // The single entry shows that the three refused requests did not end up in another slot.
    EXPECT_EQ(script.calls, std::vector<std::string>{"send"});
}

// ---------------------------------------------------------------------------------------------
// PacketCrypto

struct CryptoCodeCase {
    std::int32_t status;
    HostPacketCryptoError expected;
};
// Differs from the transport table: -1 means Unavailable here, as does -3, and 2 has no kind of
// its own. The second member keeps the host's number for a rejected code.
const CryptoCodeCase kCryptoCodes[] = {
    {-1, {CryptoKind::Unavailable}},      {-2, {CryptoKind::InvalidArgument}},
    {-3, {CryptoKind::Unavailable}},      {-4, {CryptoKind::AuthenticationFailed}},
    {1, {CryptoKind::HostRejected, 1}},   {2, {CryptoKind::HostRejected, 2}},
    {-9, {CryptoKind::HostRejected, -9}},
};

// The answer is a plain bool without an error, so only 1 counts as yes. 2 and -3 give false like 0
// does.
TEST(RawPacketCrypto, Availability) {
    for (const auto& [status, expected] : std::vector<std::pair<std::int32_t, bool>>{
             {1, true}, {0, false}, {2, false}, {-3, false}}) {
        Fixture f;
        f.script.status = status;
        EXPECT_EQ(f->packet_crypto_available(), expected) << status;
    }
    Fixture absent(true, false);
    EXPECT_FALSE(absent->packet_crypto_available());
}

TEST(RawPacketCrypto, HmacChecksAndClears) {
    Fixture f;
    std::array<std::uint8_t, 32> mac;
    // Filled so that the zero check in the fake can fail if the product does not clear the output
    // first.
    mac.fill(0xAA);
    const Bytes key(32, 1);
    ASSERT_TRUE(f->hmac_sha256(key, {}, mac));
    EXPECT_TRUE(f.script.outputs_zero_on_entry);
    EXPECT_EQ(f.script.null_inputs, (std::vector<bool>{false, true}));  // empty message: null
    EXPECT_EQ(f.script.lengths, (std::vector<std::uint64_t>{32, 0}));

    struct Case {
        Bytes key, message;
        CryptoKind expected;
    };
    // The second row has both faults, an empty key and a message that is too long, and fixes the
    // order: the empty key is reported first.
    const Case refused[] = {
        {{}, Bytes(4, 1), CryptoKind::InvalidArgument},
        {{}, Bytes(4097, 1), CryptoKind::InvalidArgument},
        {Bytes(4097, 1), {}, CryptoKind::Capacity},
        {Bytes(1, 1), Bytes(4097, 1), CryptoKind::Capacity},
    };
    // Compared after the loop instead of checking for an empty list, because the successful call
    // above is already in it.
    const std::size_t calls = f.script.calls.size();
    for (const auto& c : refused) {
        mac.fill(0xAA);
        const auto r = f->hmac_sha256(c.key, c.message, mac);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.expected);
        EXPECT_TRUE(all_zero(mac));
    }
    EXPECT_EQ(f.script.calls.size(), calls);

    // 4096 bytes are allowed for key and message at once; the limit applies to each of them, not
    // to their sum.
    ASSERT_TRUE(f->hmac_sha256(Bytes(4096, 1), Bytes(4096, 2), mac));
    for (const auto& c : kCryptoCodes) {
        f.script.status = c.status;
        const auto r = f->hmac_sha256(key, key, mac);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.expected) << c.status;
        EXPECT_TRUE(all_zero(mac)) << c.status;
    }
}

TEST(RawPacketCrypto, HkdfChecksAndClears) {
    Fixture f;
    Bytes out(42, 0xAA);
    // Only the input key material is required. An empty salt and an empty info travel as null
    // pointers with length 0, as the recorded values below show.
    ASSERT_TRUE(f->hkdf_sha256(Bytes(22, 0x0B), {}, {}, out));
    EXPECT_TRUE(f.script.outputs_zero_on_entry);
    EXPECT_EQ(f.script.null_inputs, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(f.script.lengths, (std::vector<std::uint64_t>{22, 0, 0, 42}));

    struct Case {
        Bytes ikm, salt, info;
        std::size_t out;
        CryptoKind expected;
    };
    // Empty key material or an empty output is an invalid argument. After that, any of the four
    // lengths above 4096 is a capacity error, also when the others are fine.
    const Case refused[] = {
        {{}, {}, {}, 32, CryptoKind::InvalidArgument},
        {Bytes(4, 1), {}, {}, 0, CryptoKind::InvalidArgument},
        {{}, {}, {}, 4097, CryptoKind::InvalidArgument},  // emptiness is checked first
        {Bytes(4, 1), {}, {}, 4097, CryptoKind::Capacity},
        {Bytes(4, 1), {}, Bytes(4097, 1), 32, CryptoKind::Capacity},
        {Bytes(4, 1), Bytes(4097, 1), {}, 32, CryptoKind::Capacity},
        {Bytes(4097, 1), {}, {}, 32, CryptoKind::Capacity},
    };
    const std::size_t calls = f.script.calls.size();
    for (const auto& c : refused) {
        // For the row with no output the vector is empty and the check below holds trivially; the
        // rows with 32 and 4097 bytes are the ones that show the clearing.
        Bytes o(c.out, 0xAA);
        const auto r = f->hkdf_sha256(c.ikm, c.salt, c.info, o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.expected);
        EXPECT_TRUE(all_zero(o));
    }
    EXPECT_EQ(f.script.calls.size(), calls);

    for (const auto& c : kCryptoCodes) {
        f.script.status = c.status;
        // `out` keeps its 42 bytes through the loop. The fake fills them anew in each round, so
        // zeros left from the round before cannot hide a missing clear.
        const auto r = f->hkdf_sha256(Bytes(4, 1), Bytes(4, 2), Bytes(4, 3), out);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.expected);
        EXPECT_TRUE(all_zero(out));
    }
}

// The flag is checked after each of the two calls, and the outputs are filled with 0xAA before
// them, so both functions are seen to clear in advance.
TEST(RawPacketCrypto, KeyAgreementClearsOnFailure) {
    Fixture f;
    std::array<std::uint8_t, 32> private_key, public_key, shared;
    private_key.fill(0xAA);
    public_key.fill(0xAA);
    ASSERT_TRUE(f->generate_x25519_key_pair(private_key, public_key));
    EXPECT_TRUE(f.script.outputs_zero_on_entry);
    shared.fill(0xAA);
    ASSERT_TRUE(f->x25519(private_key, public_key, shared));
    EXPECT_TRUE(f.script.outputs_zero_on_entry);

    for (const auto& c : kCryptoCodes) {
        f.script.status = c.status;
        EXPECT_EQ(f->generate_x25519_key_pair(private_key, public_key).error(), c.expected);
        // Both halves are checked, since a failure must not leave one key of a pair behind.
        EXPECT_TRUE(all_zero(private_key));
        EXPECT_TRUE(all_zero(public_key));
        // By now the keys passed in are zeros from the failed generation. That does not matter
        // here, as the fake ignores them.
        EXPECT_EQ(f->x25519(private_key, public_key, shared).error(), c.expected);
        EXPECT_TRUE(all_zero(shared));
    }
}

TEST(RawPacketCrypto, SealAndOpenCheckLengthsAndClear) {
    Fixture f;
    const std::array<std::uint8_t, 32> key{};
    const std::array<std::uint8_t, 12> nonce{};
    std::array<std::uint8_t, 16> tag;
    tag.fill(0xAA);
    Bytes ct(5, 0xAA);
    // The empty associated data becomes null, while message and ciphertext have five bytes and
    // real pointers.
    ASSERT_TRUE(f->aead_seal(key, nonce, {}, Bytes(5, 1), ct, tag));
    EXPECT_TRUE(f.script.outputs_zero_on_entry);
    EXPECT_EQ(f.script.null_inputs, (std::vector<bool>{true, false, false}));

    // An empty message travels as a null input; the empty output still gets a real pointer.
    Bytes none;
    // `none` is message and output at once; the recorded flags tell the two uses apart, null for
    // the input and not null for the output.
    ASSERT_TRUE(f->aead_seal(key, nonce, Bytes(3, 1), none, none, tag));
    EXPECT_EQ(f.script.null_inputs, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(f.script.lengths, (std::vector<std::uint64_t>{3, 0, 0}));
    ASSERT_TRUE(f->aead_open(key, nonce, {}, none, tag, none));
    EXPECT_EQ(f.script.null_inputs, (std::vector<bool>{true, true, false}));

    struct Case {
        std::size_t ad, text, out;
        CryptoKind expected;
    };
    // Columns are the lengths of associated data, text and output. Text and output must match in
    // length, and this is checked before the limit: 4097 into 4096 is an invalid argument, 4097
    // into 4097 a capacity error.
    const Case refused[] = {
        {0, 5, 4, CryptoKind::InvalidArgument},       {0, 4, 5, CryptoKind::InvalidArgument},
        {0, 4097, 4096, CryptoKind::InvalidArgument}, {0, 4097, 4097, CryptoKind::Capacity},
        {4097, 4, 4, CryptoKind::Capacity},
    };
    const std::size_t calls = f.script.calls.size();
    for (const auto& c : refused) {
        Bytes out(c.out, 0xAA);
        tag.fill(0xAA);
        // One row serves both directions, because ciphertext and plaintext have the same length
        // and the tag is kept apart.
        auto r = f->aead_seal(key, nonce, Bytes(c.ad, 1), Bytes(c.text, 1), out, tag);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.expected);
        EXPECT_TRUE(all_zero(out));
        EXPECT_TRUE(all_zero(tag));
        // Seal has just cleared the buffer, so it is filled again; otherwise the check after open
        // would pass without open doing anything.
        out.assign(c.out, 0xAA);
        r = f->aead_open(key, nonce, Bytes(c.ad, 1), Bytes(c.text, 1), tag, out);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.expected);
        EXPECT_TRUE(all_zero(out));
    }
    EXPECT_EQ(f.script.calls.size(), calls);

    Bytes pt(5, 0xAA);
    ASSERT_TRUE(f->aead_open(key, nonce, Bytes(2, 1), Bytes(5, 1), tag, pt));
    EXPECT_TRUE(f.script.outputs_zero_on_entry);
    for (const auto& c : kCryptoCodes) {
        f.script.status = c.status;
        // Refilled so that the zeros of the previous round are not taken for this one's.
        ct.assign(5, 0xAA);
        EXPECT_EQ(f->aead_seal(key, nonce, {}, Bytes(5, 1), ct, tag).error(), c.expected);
        EXPECT_TRUE(all_zero(ct));
        EXPECT_TRUE(all_zero(tag));
        // With -4 this is a message that fails authentication: the fake has already written
        // plaintext bytes, and the caller must not get to see them.
        EXPECT_EQ(f->aead_open(key, nonce, {}, Bytes(5, 1), tag, pt).error(), c.expected);
        EXPECT_TRUE(all_zero(pt));
    }
}

// The order of the checks is emptiness, then different lengths, then the limit. So 4097 against 4
// bytes is simply false, 4097 against 4097 a capacity error, and nothing against one byte an
// invalid argument.
TEST(RawPacketCrypto, ConstantTimeEqual) {
    Fixture f;
    EXPECT_EQ(f->constant_time_equal(Bytes(3, 1), Bytes(4, 1)), false);
    EXPECT_EQ(f->constant_time_equal(Bytes(4097, 1), Bytes(4, 1)), false);
    EXPECT_EQ(f->constant_time_equal({}, {}).error().kind, CryptoKind::InvalidArgument);
    EXPECT_EQ(f->constant_time_equal({}, Bytes(1, 1)).error().kind, CryptoKind::InvalidArgument);
    EXPECT_EQ(f->constant_time_equal(Bytes(4097, 1), Bytes(4097, 1)).error().kind,
              CryptoKind::Capacity);
    // The six answers so far were given without the host, the two false ones included.
    EXPECT_TRUE(f.script.calls.empty());

    // From here on the status decides: 1 is equal, 0 is not equal and other values are errors. The
    // fake ignores the bytes, so equal inputs are used just to match the verdict.
    f.script.status = 1;
    EXPECT_EQ(f->constant_time_equal(Bytes(4096, 1), Bytes(4096, 1)), true);
    EXPECT_EQ(f.script.lengths, std::vector<std::uint64_t>{4096});
    f.script.status = 0;
    EXPECT_EQ(f->constant_time_equal(Bytes(4, 1), Bytes(4, 2)), false);
    // An error is kept apart from "not equal", so a caller can tell a failed comparison from a
    // mismatch.
    f.script.status = -2;
    EXPECT_EQ(f->constant_time_equal(Bytes(4, 1), Bytes(4, 2)).error().kind,
              CryptoKind::InvalidArgument);
    f.script.status = 7;
    EXPECT_EQ(f->constant_time_equal(Bytes(4, 1), Bytes(4, 2)).error(),
              (HostPacketCryptoError{CryptoKind::HostRejected, 7}));
}

TEST(RawPacketCrypto, CleanseZeroesFirstThenAsksTheHost) {
    Fixture f;
    Bytes empty;
    // There is nothing to clean, so the host is not called.
    f->cleanse_secret(empty);
    EXPECT_TRUE(f.script.calls.empty());
    Bytes secret(9, 0x5A);
    f->cleanse_secret(secret);
    EXPECT_EQ(f.script.calls, std::vector<std::string>{"cleanse"});
    // The fake leaves the bytes as they are, and the flag was set from what it received, so the
    // zeroing happened before the call.
    EXPECT_TRUE(f.script.outputs_zero_on_entry);
    EXPECT_TRUE(all_zero(secret));

    Fixture absent(true, false);
    secret.assign(9, 0x5A);
    // The zeroing does not depend on the host: without the crypto group the secret is still wiped.
    absent->cleanse_secret(secret);
    EXPECT_TRUE(all_zero(secret));
}

TEST(RawPacketCrypto, AbsentFunctionsAreUnavailableAfterTheChecks) {
    Fixture absent(true, false);
    const auto unavailable = HostPacketCryptoError{CryptoKind::Unavailable};
    std::array<std::uint8_t, 32> a, b, c;
    a.fill(0xAA);
    // The arguments are valid, so the missing function is what gets reported; two lines down an
    // empty key is reported first, although the function is missing as well.
    EXPECT_EQ(absent->hmac_sha256(Bytes(1, 1), {}, a).error(), unavailable);
    EXPECT_TRUE(all_zero(a));
    EXPECT_EQ(absent->hmac_sha256({}, {}, a).error().kind, CryptoKind::InvalidArgument);
    Bytes out(8, 0xAA);
    EXPECT_EQ(absent->hkdf_sha256(Bytes(1, 1), {}, {}, out).error(), unavailable);
    EXPECT_TRUE(all_zero(out));
    // The buffers are filled again before each call, because the earlier failure left zeros in
    // them.
    a.fill(0xAA);
    b.fill(0xAA);
    EXPECT_EQ(absent->generate_x25519_key_pair(a, b).error(), unavailable);
    EXPECT_TRUE(all_zero(a));
    EXPECT_TRUE(all_zero(b));
    c.fill(0xAA);
    EXPECT_EQ(absent->x25519(a, b, c).error(), unavailable);
    EXPECT_TRUE(all_zero(c));
    const std::array<std::uint8_t, 12> nonce{};
    std::array<std::uint8_t, 16> tag;
    tag.fill(0xAA);
    out.assign(8, 0xAA);
    // `a` is only a key-sized input here and was zeroed above. The call ends before any host
    // function, and both outputs are still cleared.
    EXPECT_EQ(absent->aead_seal(a, nonce, {}, Bytes(8, 1), out, tag).error(), unavailable);
    EXPECT_TRUE(all_zero(out));
    EXPECT_TRUE(all_zero(tag));
    out.assign(8, 0xAA);
    EXPECT_EQ(absent->aead_open(a, nonce, {}, Bytes(8, 1), tag, out).error(), unavailable);
    EXPECT_TRUE(all_zero(out));
    EXPECT_EQ(absent->constant_time_equal(Bytes(2, 1), Bytes(2, 1)).error(), unavailable);
    // Different lengths are settled without the host, so the answer is false and not Unavailable.
    EXPECT_EQ(absent->constant_time_equal(Bytes(2, 1), Bytes(3, 1)), false);

    // One slot of the group alone.
    Script script;
    // The comparison works while the rest of the group is missing, so the functions are looked up
    // one by one and not as a whole group.
    RawProductHost host = host_with_one_slot(
        script, [](HostServicesTableV1& t) { t.packet_crypto.constant_time_equal = &fake_equal; });
    script.status = 1;
    EXPECT_EQ(host.constant_time_equal(Bytes(2, 1), Bytes(2, 1)), true);
    // Without its function the availability query says no, even though another slot of the same
    // group answers.
    EXPECT_FALSE(host.packet_crypto_available());
    EXPECT_EQ(host.hmac_sha256(Bytes(1, 1), {}, a).error(), unavailable);
    EXPECT_EQ(script.calls, std::vector<std::string>{"equal"});
}

}  // namespace

}  // namespace raw_product_host_network_test
