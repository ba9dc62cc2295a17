/*
 * Implements the packet crypto host interface with OpenSSL, so that session tests run on real
 * HMAC, HKDF, X25519 and ChaCha20-Poly1305. Operations that return a Status share one order: clear
 * the outputs, check the arguments where there are any to check, take an injected failure, call
 * OpenSSL, and clear the outputs again if that fails. A caller thus finds either a complete result
 * or zeros. A test can arm a failure or a private key beforehand, and the first matching call that
 * gets that far uses it up.
 */
#include "openssl_packet_crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <memory>

namespace drav_session_test {

namespace {

using drav_host_api::HostPacketCryptoError;
using drav_host_api::HostPacketCryptoErrorKind;
using drav_host_api::kPacketCryptoMaxInput;
using Status = drav_host_api::PacketCrypto::Status;

Status error(HostPacketCryptoErrorKind kind) {
    return std::unexpected(HostPacketCryptoError{kind});
}

// A plain memset on a buffer that is not read again may be removed by the compiler;
// OPENSSL_cleanse is not.
void clear(std::span<std::uint8_t> bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

// Frees the context on each return path. Allocation can fail, so users must test ctx before the
// first call; freeing null does nothing.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Members start as null and are filled step by step. OpenSSL's free functions accept null, so a
// half-built set can be dropped at any point.
struct KeyContext {
    EVP_PKEY* key = nullptr;
    EVP_PKEY* peer = nullptr;
    EVP_PKEY_CTX* ctx = nullptr;
    ~KeyContext() {
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(peer);
        EVP_PKEY_free(key);
    }
};

}  // namespace

// Fails one call only: a match disarms the request, while other operations leave it armed. With
// Hmac armed, an X25519 call runs normally and the next HMAC fails.
bool OpenSslPacketCrypto::injected_failure(Operation operation) noexcept {
    if (fail_next_ != operation) return false;
    fail_next_.reset();
    return true;
}

Status OpenSslPacketCrypto::hmac_sha256(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> message,
                                        std::span<std::uint8_t, 32> output) noexcept {
    // The output is wiped before the inputs are read, so it must not overlap the key or the
    // message.
    clear(output);
    if (key.empty()) return error(HostPacketCryptoErrorKind::InvalidArgument);
    if (key.size() > kPacketCryptoMaxInput || message.size() > kPacketCryptoMaxInput)
        return error(HostPacketCryptoErrorKind::Capacity);
    // Comes after the argument checks, so a call refused for its arguments does not use up the
    // armed failure.
    if (injected_failure(Operation::Hmac)) return error(HostPacketCryptoErrorKind::Unavailable);
    unsigned int length = 0;
    // An empty span may hold a null pointer. This gives HMAC a valid address to go with the length
    // 0.
    static const std::uint8_t kEmpty = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              message.empty() ? &kEmpty : message.data(), message.size(), output.data(), &length) ||
        length != 32) {
        clear(output);
        return error(HostPacketCryptoErrorKind::Unavailable);
    }
    return {};
}

Status OpenSslPacketCrypto::hkdf_sha256(std::span<const std::uint8_t> input_key,
                                        std::span<const std::uint8_t> salt,
                                        std::span<const std::uint8_t> info,
                                        std::span<std::uint8_t> output) noexcept {
    clear(output);
    // Salt and info may be empty; only the input key and the output must have bytes.
    if (input_key.empty() || output.empty())
        return error(HostPacketCryptoErrorKind::InvalidArgument);
    if (output.size() > kPacketCryptoMaxInput || info.size() > kPacketCryptoMaxInput ||
        salt.size() > kPacketCryptoMaxInput || input_key.size() > kPacketCryptoMaxInput)
        return error(HostPacketCryptoErrorKind::Capacity);
    if (injected_failure(Operation::Hkdf)) return error(HostPacketCryptoErrorKind::Unavailable);
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The context keeps its own reference to the algorithm, so this one can go at once, whether or
    // not the context was created.
    EVP_KDF_free(kdf);
    if (!ctx) return error(HostPacketCryptoErrorKind::Unavailable);
    char digest[] = "SHA256";
    // Room for the digest, key, salt and info plus the end marker, which is the most that can be
    // added below.
    OSSL_PARAM params[5];
    std::size_t n = 0;
    // Length 0 makes OpenSSL measure the string itself. The name sits in a local array because the
    // parameter takes a non-const pointer, and it must live until the derivation is done.
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(input_key.data()), input_key.size());
    // An empty salt is left out, and HKDF then works as if it were 32 zero bytes, the hash length.
    if (!salt.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
    if (!info.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size());
    params[n] = OSSL_PARAM_construct_end();
    // No mode is set, so OpenSSL runs its default, extract followed by expand.
    const bool ok = EVP_KDF_derive(ctx, output.data(), output.size(), params) == 1;
    EVP_KDF_CTX_free(ctx);
    if (!ok) {
        clear(output);
        return error(HostPacketCryptoErrorKind::Unavailable);
    }
    return {};
}

Status OpenSslPacketCrypto::generate_x25519_key_pair(
    std::span<std::uint8_t, 32> private_key, std::span<std::uint8_t, 32> public_key) noexcept {
    clear(private_key);
    clear(public_key);
    if (injected_failure(Operation::KeyPair)) return error(HostPacketCryptoErrorKind::Unavailable);
    KeyContext k;
    // An injected key serves one call and is dropped even if OpenSSL refuses it; later calls
    // generate random pairs again.
    if (injected_) {
        k.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, injected_->data(), 32);
        injected_.reset();
    } else {
        k.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    }
    // These go in as buffer sizes and come back as the lengths written, which is why they are
    // checked again afterwards.
    std::size_t private_length = 32;
    std::size_t public_length = 32;
    if (!k.key || EVP_PKEY_get_raw_private_key(k.key, private_key.data(), &private_length) != 1 ||
        EVP_PKEY_get_raw_public_key(k.key, public_key.data(), &public_length) != 1 ||
        private_length != 32 || public_length != 32) {
        clear(private_key);
        clear(public_key);
        return error(HostPacketCryptoErrorKind::Unavailable);
    }
    return {};
}

Status OpenSslPacketCrypto::x25519(std::span<const std::uint8_t, 32> private_key,
                                   std::span<const std::uint8_t, 32> peer_public_key,
                                   std::span<std::uint8_t, 32> shared_secret) noexcept {
    clear(shared_secret);
    if (injected_failure(Operation::X25519)) return error(HostPacketCryptoErrorKind::Unavailable);
    KeyContext k;
    k.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), 32);
    k.peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public_key.data(), 32);
    // If either key could not be made, ctx stays null and the condition below stops at its first
    // test.
    if (k.key && k.peer) k.ctx = EVP_PKEY_CTX_new(k.key, nullptr);
    std::size_t length = 32;
    // OpenSSL refuses a derivation whose result is all zero (a small-order peer key).
    if (!k.ctx || EVP_PKEY_derive_init(k.ctx) != 1 ||
        EVP_PKEY_derive_set_peer(k.ctx, k.peer) != 1 ||
        EVP_PKEY_derive(k.ctx, shared_secret.data(), &length) != 1 || length != 32) {
        clear(shared_secret);
        return error(HostPacketCryptoErrorKind::Unavailable);
    }
    return {};
}

Status OpenSslPacketCrypto::aead_seal(std::span<const std::uint8_t, 32> key,
                                      std::span<const std::uint8_t, 12> nonce,
                                      std::span<const std::uint8_t> associated_data,
                                      std::span<const std::uint8_t> plaintext,
                                      std::span<std::uint8_t> ciphertext,
                                      std::span<std::uint8_t, 16> tag) noexcept {
    // Clearing comes first, so sealing in place is not possible: a plaintext in the same memory
    // would be lost.
    clear(ciphertext);
    clear(tag);
    // The cipher adds no padding and the tag has its own buffer, so both texts must have the same
    // length.
    if (ciphertext.size() != plaintext.size())
        return error(HostPacketCryptoErrorKind::InvalidArgument);
    if (associated_data.size() > kPacketCryptoMaxInput || plaintext.size() > kPacketCryptoMaxInput)
        return error(HostPacketCryptoErrorKind::Capacity);
    if (injected_failure(Operation::Seal)) return error(HostPacketCryptoErrorKind::Unavailable);
    CipherContext c;
    int length = 0;
    // From here on each step runs only if the one before succeeded. The order is fixed by OpenSSL:
    // key and nonce, associated data, text, final step, tag.
    bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_chacha20_poly1305(), nullptr, key.data(),
                                          nonce.data()) == 1;
    // A null output tells OpenSSL that these bytes are associated data: authenticated but not
    // encrypted. They must go in before the text.
    if (ok && !associated_data.empty())
        ok = EVP_EncryptUpdate(c.ctx, nullptr, &length, associated_data.data(),
                               static_cast<int>(associated_data.size())) == 1;
    if (ok && !plaintext.empty())
        ok = EVP_EncryptUpdate(c.ctx, ciphertext.data(), &length, plaintext.data(),
                               static_cast<int>(plaintext.size())) == 1;
    // For this cipher the final step writes no bytes, so pointing just past the text is fine. It
    // completes the tag, which can only be read afterwards.
    ok = ok && EVP_EncryptFinal_ex(c.ctx, ciphertext.data() + plaintext.size(), &length) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag.data()) == 1;
    if (!ok) {
        clear(ciphertext);
        clear(tag);
        return error(HostPacketCryptoErrorKind::Unavailable);
    }
    return {};
}

Status OpenSslPacketCrypto::aead_open(std::span<const std::uint8_t, 32> key,
                                      std::span<const std::uint8_t, 12> nonce,
                                      std::span<const std::uint8_t> associated_data,
                                      std::span<const std::uint8_t> ciphertext,
                                      std::span<const std::uint8_t, 16> tag,
                                      std::span<std::uint8_t> plaintext) noexcept {
    clear(plaintext);
    if (plaintext.size() != ciphertext.size())
        return error(HostPacketCryptoErrorKind::InvalidArgument);
    if (associated_data.size() > kPacketCryptoMaxInput || ciphertext.size() > kPacketCryptoMaxInput)
        return error(HostPacketCryptoErrorKind::Capacity);
    if (injected_failure(Operation::Open)) return error(HostPacketCryptoErrorKind::Unavailable);
    CipherContext c;
    int length = 0;
    bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_chacha20_poly1305(), nullptr, key.data(),
                                          nonce.data()) == 1;
    if (ok && !associated_data.empty())
        ok = EVP_DecryptUpdate(c.ctx, nullptr, &length, associated_data.data(),
                               static_cast<int>(associated_data.size())) == 1;
    if (ok && !ciphertext.empty())
        ok = EVP_DecryptUpdate(c.ctx, plaintext.data(), &length, ciphertext.data(),
                               static_cast<int>(ciphertext.size())) == 1;
    // The expected tag has to be in place before the final step, which does the comparison. The
    // cast is needed because the control call takes a non-const pointer; setting the tag only
    // reads from it.
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_SET_TAG, 16,
                                   const_cast<std::uint8_t*>(tag.data())) == 1;
    // Trouble up to this point lies with the library, hence Unavailable. Only the final step
    // reports a failed authentication, so callers can tell a forged or damaged packet from a
    // broken host.
    if (!ok) {
        clear(plaintext);
        return error(HostPacketCryptoErrorKind::Unavailable);
    }
    if (EVP_DecryptFinal_ex(c.ctx, plaintext.data() + plaintext.size(), &length) != 1) {
        // The decrypted bytes were already written before the tag was checked, so they are wiped
        // here and the caller sees none of them.
        clear(plaintext);
        return error(HostPacketCryptoErrorKind::AuthenticationFailed);
    }
    return {};
}

std::expected<bool, HostPacketCryptoError> OpenSslPacketCrypto::constant_time_equal(
    std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    // Only an empty first argument is an error. An empty second one is simply a different length
    // and gives false.
    if (a.empty())
        return std::unexpected(HostPacketCryptoError{HostPacketCryptoErrorKind::InvalidArgument});
    // Comes before the capacity check, so an oversized input of a different length gives false and
    // not an error.
    if (a.size() != b.size()) return false;
    if (a.size() > kPacketCryptoMaxInput)
        return std::unexpected(HostPacketCryptoError{HostPacketCryptoErrorKind::Capacity});
    // The time taken depends on the length and not on where the first difference lies, as it would
    // with memcmp.
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void OpenSslPacketCrypto::cleanse_secret(std::span<std::uint8_t> bytes) noexcept {
    if (bytes.empty()) return;
    // The copy must be made before the wipe, or the tests would find only zeros. Outputs cleared
    // by the operations above do not pass through here and are not recorded.
    if (record_cleanses) cleansed.emplace_back(bytes.begin(), bytes.end());
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace drav_session_test
