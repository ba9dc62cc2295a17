#pragma once
// The host's packet cryptography: wrappers over OpenSSL 3 libcrypto for
// ChaCha20-Poly1305 (RFC 8439), X25519 (RFC 7748), HKDF-SHA256 (RFC 5869), HMAC-SHA256
// (RFC 2104), constant-time comparison and cleansing. The cipher, HMAC and HKDF algorithms are
// fetched once and shared until networkCryptoRelease; every call creates and frees its own
// contexts, keeps no keys, and cleanses every output it did not complete.
//
// Result codes: 0 success, -2 invalid argument, -3 library failure (also an unavailable algorithm,
// a wrong output length or an all-zero shared secret), -4 AEAD tag verification failed.
// Every key, message, salt, info, associated-data and message input is at most 4096 bytes.

#include <cstdint>

namespace drav_native {
inline constexpr std::uint64_t kPacketCryptoMaxInput = 4096;
}

extern "C" {

// Packet crypto group; the context is ignored.
std::int32_t dravProductApplicationHostPacketCryptoAvailableV1(void* context);
std::int32_t dravProductApplicationHostPacketCryptoHmacSha256V1(
    void* context, const std::uint8_t* key, std::uint64_t key_length, const std::uint8_t* message,
    std::uint64_t message_length, std::uint8_t* output);
std::int32_t dravProductApplicationHostPacketCryptoHkdfSha256V1(
    void* context, const std::uint8_t* input_key, std::uint64_t input_key_length,
    const std::uint8_t* salt, std::uint64_t salt_length, const std::uint8_t* info,
    std::uint64_t info_length, std::uint8_t* output, std::uint64_t output_length);
std::int32_t dravProductApplicationHostPacketCryptoGenerateX25519V1(void* context,
                                                                    std::uint8_t* private_key,
                                                                    std::uint8_t* public_key);
std::int32_t dravProductApplicationHostPacketCryptoX25519V1(void* context,
                                                            const std::uint8_t* private_key,
                                                            const std::uint8_t* peer_public_key,
                                                            std::uint8_t* shared_secret);
std::int32_t dravProductApplicationHostPacketCryptoAeadSealV1(
    void* context, const std::uint8_t* key, const std::uint8_t* nonce,
    const std::uint8_t* associated_data, std::uint64_t associated_length,
    const std::uint8_t* plaintext, std::uint64_t plaintext_length, std::uint8_t* ciphertext,
    std::uint64_t ciphertext_length, std::uint8_t* tag);
std::int32_t dravProductApplicationHostPacketCryptoAeadOpenV1(
    void* context, const std::uint8_t* key, const std::uint8_t* nonce,
    const std::uint8_t* associated_data, std::uint64_t associated_length,
    const std::uint8_t* ciphertext, std::uint64_t ciphertext_length, std::uint8_t* plaintext,
    std::uint64_t plaintext_length, const std::uint8_t* tag);
void dravProductApplicationHostPacketCryptoCleanseV1(void* context, std::uint8_t* bytes,
                                                     std::uint64_t length);
std::int32_t dravProductApplicationHostPacketCryptoConstantTimeEqualV1(void* context,
                                                                       const std::uint8_t* first,
                                                                       const std::uint8_t* second,
                                                                       std::uint64_t length);

// 1 when the cipher, HKDF, HMAC and an X25519 key context can all be had from the library.
std::int32_t networkCryptoAvailable();
std::int32_t networkCryptoHmacSha256(const std::uint8_t* key, std::uint64_t key_length,
                                     const std::uint8_t* message, std::uint64_t message_length,
                                     std::uint8_t* output);
std::int32_t networkCryptoHkdfSha256(const std::uint8_t* input_key, std::uint64_t input_key_length,
                                     const std::uint8_t* salt, std::uint64_t salt_length,
                                     const std::uint8_t* info, std::uint64_t info_length,
                                     std::uint8_t* output, std::uint64_t output_length);
std::int32_t networkCryptoGenerateX25519KeyPair(std::uint8_t* private_key,
                                                std::uint8_t* public_key);
std::int32_t networkCryptoX25519(const std::uint8_t* private_key,
                                 const std::uint8_t* peer_public_key, std::uint8_t* shared_secret);
std::int32_t networkCryptoAeadSeal(const std::uint8_t* key, const std::uint8_t* nonce,
                                   const std::uint8_t* associated_data,
                                   std::uint64_t associated_length, const std::uint8_t* plaintext,
                                   std::uint64_t plaintext_length, std::uint8_t* ciphertext,
                                   std::uint64_t ciphertext_length, std::uint8_t* tag);
std::int32_t networkCryptoAeadOpen(const std::uint8_t* key, const std::uint8_t* nonce,
                                   const std::uint8_t* associated_data,
                                   std::uint64_t associated_length, const std::uint8_t* ciphertext,
                                   std::uint64_t ciphertext_length, std::uint8_t* plaintext,
                                   std::uint64_t plaintext_length, const std::uint8_t* tag);
// 1 equal, 0 different (also for a null pointer or length 0).
std::int32_t networkCryptoConstantTimeEqual(const std::uint8_t* first, const std::uint8_t* second,
                                            std::uint64_t length);
void networkCryptoCleanse(std::uint8_t* bytes, std::uint64_t length);
// Frees the shared algorithms (the host calls it when the network stops); the next call fetches
// them again. Safe while other threads are inside calls.
void networkCryptoRelease();

}  // extern "C"
