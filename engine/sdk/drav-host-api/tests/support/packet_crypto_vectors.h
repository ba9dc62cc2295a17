/*
 * Holds known inputs and expected outputs as plain data, with no checks of its own. The two AEAD
 * vectors are compile-time constants made of string views, while the HKDF and HMAC sets own byte
 * buffers and are therefore built anew by a function on each call. Expected outputs stay in
 * lower-case hex, since the checks compare them as text with the hex of what was computed.
 */
#pragma once
// Published test vectors of the packet-crypto primitives, shared by the contract checks of any
// PacketCrypto and the tests of the host's table functions.

#include <cstdint>
#include <string_view>
#include <vector>

#include "drav_test/bytes.h"

namespace drav_host_api_test {

// RFC 8439 section 2.8.2: ChaCha20-Poly1305 sealing. Everything but the plaintext in hex.
struct AeadSealVector {
    // The views point at string literals, which live for the whole program. The plaintext is used
    // as raw bytes: its 114 bytes match 228 hex digits of ciphertext.
    std::string_view key, nonce, aad, plaintext, ciphertext, tag;
};
// The initializer is positional and the members are all string views, so two swapped entries would
// still compile and only fail in the checks.
inline constexpr AeadSealVector kRfc8439Seal{
    "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f",
    "070000004041424344454647",
    "50515253c0c1c2c3c4c5c6c7",
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
    "sunscreen would be it.",
    "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92"
    "728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b"
    "4831d7bc3ff4def08e4b7a9de576d26586cec64b6116",
    "1ae10b594f09e26a7e902ecbd0600691"};

// RFC 8439 appendix A.5: opening, in hex; the plaintext is 265 bytes of text that starts and
// ends as given.
struct AeadOpenVector {
    std::string_view key, nonce, aad, ciphertext, tag;
    // Counts bytes, not characters: each curly quote in the ending takes three bytes in UTF-8.
    std::size_t plaintext_size;
    std::string_view plaintext_start, plaintext_end;
};
inline constexpr AeadOpenVector kRfc8439Open{
    "1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0",
    "000000000102030405060708",
    "f33388860000000000004e91",
    "64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb24c6cfc18755d43eea09ee94e"
    "382d26b0bdb7b73c321b0100d4f03b7f355894cf332f830e710b97ce98c8a84abd0b948114ad176e008d33bd"
    "60f982b1ff37c8559797a06ef4f0ef61c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4b9166c76"
    "7b804d46a59b5216cde7a4e99040c5a40433225ee282a1b0a06c523eaf4534d7f83fa1155b0047718cbc546a"
    "0d072b04b3564eea1b422273f548271a0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a67276"
    "27097a1049e617d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29a6ad5cb4022b0270"
    "9b",
    "eead9d67890cbb22392336fea1851f38",
    265,
    "Internet-Drafts are draft documents valid for a maximum of six months and may be updated, "
    "replaced, or obsoleted",
    "/\xE2\x80\x9Cwork in progress./\xE2\x80\x9D"};

// RFC 5869 appendix A.1 to A.3: HKDF-SHA256.
struct HkdfVector {
    const char* name;
    drav_test::Bytes ikm, salt, info;
    // Also sets the output length to ask for, at two digits per byte.
    const char* okm;
};
inline std::vector<HkdfVector> rfc5869_vectors() {
    using drav_test::Bytes;
    using drav_test::from_hex;
    Bytes a2_ikm, a2_salt, a2_info;
    // The three inputs of A.2 are runs of 80 consecutive byte values: 0x00 to 0x4F, 0x60 to 0xAF
    // and 0xB0 to 0xFF.
    for (int i = 0x00; i < 0x50; ++i)
        a2_ikm.push_back(static_cast<std::uint8_t>(i));
    for (int i = 0x60; i < 0xB0; ++i)
        a2_salt.push_back(static_cast<std::uint8_t>(i));
    // The counter is an int because the bound 0x100 doesn't fit in a byte; a std::uint8_t would
    // wrap to 0 and the loop would never end.
    for (int i = 0xB0; i < 0x100; ++i)
        a2_info.push_back(static_cast<std::uint8_t>(i));
    // A.3 leaves salt and info empty, which covers the defaults of HKDF.
    return {
        {"A.1", Bytes(22, 0x0B), from_hex("000102030405060708090a0b0c"),
         from_hex("f0f1f2f3f4f5f6f7f8f9"),
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"A.2", a2_ikm, a2_salt, a2_info,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
         "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"A.3",
         Bytes(22, 0x0B),
         {},
         {},
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
}

// RFC 4231 test cases 1 to 7: HMAC-SHA256. Case 5 gives only the first 16 bytes of its MAC.
struct HmacVector {
    int number;
    drav_test::Bytes key, data;
    // May be shorter than a full MAC, so compare only the digits present.
    const char* mac;
};
inline std::vector<HmacVector> rfc4231_vectors() {
    using drav_test::Bytes;
    using drav_test::bytes_of;
    // The key of case 4 is the 25 bytes 0x01 to 0x19.
    Bytes key4;
    for (int i = 1; i <= 25; ++i)
        key4.push_back(static_cast<std::uint8_t>(i));
    // 131 bytes is more than the 64-byte block of SHA-256, so HMAC must hash this key first; cases
    // 6 and 7 both use it, with short and long data.
    const Bytes long_key(131, 0xAA);
    return {
        {1, Bytes(20, 0x0B), bytes_of("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {2, bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {3, Bytes(20, 0xAA), Bytes(50, 0xDD),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {4, key4, Bytes(50, 0xCD),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {5, Bytes(20, 0x0C), bytes_of("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
        {6, long_key, bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {7, long_key,
         bytes_of("This is a test using a larger than block-size key and a larger than block-size "
                  "data. The key needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
}

}  // namespace drav_host_api_test
