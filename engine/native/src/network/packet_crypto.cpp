// Packet cryptography over OpenSSL 3's EVP interfaces. The official client seals and opens
// every packet through here, so the three algorithms are fetched once per process and kept in
// one set; each call takes its own reference under the lock and drops it at its end, so a
// release while a call runs is safe. Contexts and keys still live only within one call.
// networkCryptoRelease frees the set when the network stops; a later call fetches it again.
// Nothing frees it at exit: OpenSSL's own exit clean-up may already have run by then.

#include "drav_native/network/packet_crypto.h"

#include "drav_entry_abi/abi_v1.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

namespace {

using drav_native::kPacketCryptoMaxInput;

// Each assertion ties one exported function to the function-pointer type the binary interface
// declares for it. If a parameter or return type changes on one side only, the build stops here
// instead of the host calling through a mismatched signature.
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPacketCryptoAvailableV1),
                             drav_entry_abi::HostPacketCryptoAvailableFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPacketCryptoHmacSha256V1),
                             drav_entry_abi::HostHmacSha256FnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPacketCryptoHkdfSha256V1),
                             drav_entry_abi::HostHkdfSha256FnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPacketCryptoGenerateX25519V1),
                             drav_entry_abi::HostGenerateX25519FnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPacketCryptoX25519V1),
                             drav_entry_abi::HostX25519FnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPacketCryptoAeadSealV1),
                             drav_entry_abi::HostAeadSealFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPacketCryptoAeadOpenV1),
                             drav_entry_abi::HostAeadOpenFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPacketCryptoCleanseV1),
                             drav_entry_abi::HostCleanseFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPacketCryptoConstantTimeEqualV1),
                             drav_entry_abi::HostConstantTimeEqualFnV1>);

// The library counts in int: associated data and message together always fit.
static_assert(2 * kPacketCryptoMaxInput <= INT_MAX);

// Size of an X25519 private key, public key and shared secret alike. The AEAD key is also 32
// bytes, but its length comes from the cipher, not from this constant.
constexpr std::size_t kKeyBytes = 32;
// An int because EVP_CIPHER_CTX_ctrl takes its length argument as one. This is the full Poly1305
// tag, so both tag buffers must hold 16 bytes.
constexpr int kTagBytes = 16;
constexpr std::size_t kMacBytes = 32;

// Turns a library free function into a stateless deleter. The function is a template argument
// rather than a stored pointer, so the handles below need no extra member for it.
template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const noexcept { Free(p); }
};
using Cipher = std::unique_ptr<EVP_CIPHER, Freer<EVP_CIPHER, EVP_CIPHER_free>>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, Freer<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Mac = std::unique_ptr<EVP_MAC, Freer<EVP_MAC, EVP_MAC_free>>;
using MacContext = std::unique_ptr<EVP_MAC_CTX, Freer<EVP_MAC_CTX, EVP_MAC_CTX_free>>;
using Kdf = std::unique_ptr<EVP_KDF, Freer<EVP_KDF, EVP_KDF_free>>;
using KdfContext = std::unique_ptr<EVP_KDF_CTX, Freer<EVP_KDF_CTX, EVP_KDF_CTX_free>>;
using PKey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

// The process-wide set; a member stays null until a fetch of it succeeds.
struct AlgorithmSet {
    // Each non-null member owns one reference. They are raw pointers because an owning type would
    // run its destructor at process exit, when the library may already be torn down.
    EVP_CIPHER* aead = nullptr;
    EVP_MAC* hmac = nullptr;
    EVP_KDF* hkdf = nullptr;
};

// Covers the fetch, the reference increment and the swap in networkCryptoRelease, so no thread can
// see a member between being read and being counted.
std::mutex g_algorithms_lock;
AlgorithmSet g_algorithms;  // guarded by g_algorithms_lock

// Fetches `held` when it is missing and hands out a reference of the caller's own.
template <class Handle, class T, class Fetch, class UpRef>
Handle take_reference(T*& held, Fetch fetch, UpRef up_ref) {
    // Held until the handle is built. Without it, a release could free the object after `held` was
    // read and before its count went up. It also makes concurrent first callers wait for one fetch
    // rather than each doing their own.
    const std::lock_guard<std::mutex> lock(g_algorithms_lock);
    // A failed fetch leaves the member null, so the next call tries again.
    if (held == nullptr) held = fetch();
    // If the increment fails, the caller gets an empty handle and the set keeps its own reference
    // untouched.
    if (held == nullptr || up_ref(held) != 1) return Handle();
    // The handle owns only the reference just added: the count is 1 after the fetch, 2 here with a
    // single caller, and 1 again when the handle goes out of scope.
    return Handle(held);
}

Cipher take_aead() {
    // The null library context selects the default one, and the null property query asks for no
    // particular provider.
    return take_reference<Cipher>(
        g_algorithms.aead, [] { return EVP_CIPHER_fetch(nullptr, "CHACHA20-POLY1305", nullptr); },
        EVP_CIPHER_up_ref);
}

Mac take_hmac() {
    return take_reference<Mac>(
        g_algorithms.hmac, [] { return EVP_MAC_fetch(nullptr, "HMAC", nullptr); }, EVP_MAC_up_ref);
}

Kdf take_hkdf() {
    return take_reference<Kdf>(
        g_algorithms.hkdf, [] { return EVP_KDF_fetch(nullptr, "HKDF", nullptr); }, EVP_KDF_up_ref);
}

// The library wants a non-null pointer even for an empty octet string.
unsigned char g_emptyInput[1] = {0};
// Meant for pointers that already passed input_ok: a null one then has length 0, so the library
// gets a valid address and reads nothing from the one-byte array.
const unsigned char* or_empty(const std::uint8_t* bytes) {
    return bytes != nullptr ? bytes : g_emptyInput;
}

// A length with a null pointer is refused; an empty input may come without one.
bool input_ok(const std::uint8_t* bytes, std::uint64_t length) {
    return length == 0 || bytes != nullptr;
}

// The length limit is what makes the later casts to int lossless. A null pointer passes only with
// length 0.
bool bounded_input_ok(const std::uint8_t* bytes, std::uint64_t length) {
    return length <= kPacketCryptoMaxInput && input_ok(bytes, length);
}

void cleanse(std::uint8_t* bytes, std::uint64_t length) {
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on a buffer that is not
    // read again. Null and zero length are accepted, so failure paths can call this without checks
    // of their own.
    if (bytes != nullptr && length != 0) OPENSSL_cleanse(bytes, length);
}

// Outputs of a call refused at the table are cleared when their size can be trusted.
void clear_refused(std::uint8_t* bytes, std::uint64_t length) {
    // Above the limit the claimed length is not believed and the buffer stays untouched, since
    // writing that many bytes could run past its end.
    if (length <= kPacketCryptoMaxInput) cleanse(bytes, length);
}

// ORs the bytes together without leaving early, so the running time does not show where the first
// non-zero byte of a secret lies. A length of 0 would count as all zero.
bool all_zero(const std::uint8_t* bytes, std::size_t length) {
    unsigned char seen = 0;
    for (std::size_t i = 0; i < length; ++i)
        seen |= bytes[i];
    return seen == 0;
}

// Seal and open share their argument rules with the roles of the two texts exchanged.
bool aead_arguments_ok(const std::uint8_t* key, const std::uint8_t* nonce,
                       const std::uint8_t* associated_data, std::uint64_t associated_length,
                       const std::uint8_t* input, std::uint64_t input_length,
                       const std::uint8_t* output, std::uint64_t output_length) {
    // The tag travels separately, so the output must be exactly as long as the input. That
    // equality also bounds output_length through the check on input_length. The output pointer
    // must be non-null even for an empty message, while associated data may be null when its
    // length is 0.
    return key != nullptr && nonce != nullptr && output != nullptr &&
           output_length == input_length && bounded_input_ok(associated_data, associated_length) &&
           bounded_input_ok(input, input_length);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Module functions

extern "C" std::int32_t networkCryptoAvailable() {
    // Taking the references also fills the shared set, so a successful probe leaves the algorithms
    // ready for later calls. The local references are dropped on return.
    const Cipher cipher = take_aead();
    const Kdf kdf = take_hkdf();
    const Mac mac = take_hmac();
    // X25519 has no member in the set; being able to create a context for it is the probe.
    const PKeyContext x25519(EVP_PKEY_CTX_new_from_name(nullptr, "X25519", nullptr));
    return cipher && kdf && mac && x25519 ? 1 : 0;
}

extern "C" std::int32_t networkCryptoHmacSha256(const std::uint8_t* key, std::uint64_t key_length,
                                                const std::uint8_t* message,
                                                std::uint64_t message_length,
                                                std::uint8_t* output) {
    // Unlike the table entry further down, this accepts an empty key and sets no upper bound on
    // the lengths. Throughout the module functions, -2 means refused arguments and -3 a failure in
    // the library.
    if (!input_ok(key, key_length) || !input_ok(message, message_length) || output == nullptr)
        return -2;
    // Runs before the key and message are read, so the output must not overlap either of them.
    std::memset(output, 0, kMacBytes);
    const Mac mac = take_hmac();
    const MacContext context(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    // A writable array because the parameter constructor takes a non-const char pointer. The
    // parameter keeps the address, so the array must outlive the init call; the size 0 passed with
    // it means the length is taken from the terminator.
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end()};
    // Receives the real MAC length. Requiring exactly 32 keeps a shorter result from passing as a
    // full one.
    std::size_t written = 0;
    // A null key would mean "keep the previous key"; an empty key is a real (empty) key.
    const bool ok =
        context && EVP_MAC_init(context.get(), or_empty(key), key_length, parameters) == 1 &&
        (message_length == 0 || EVP_MAC_update(context.get(), message, message_length) == 1) &&
        EVP_MAC_final(context.get(), output, &written, kMacBytes) == 1 && written == kMacBytes;
    // Wipes whatever a partly completed calculation may have written, so a failing call leaves
    // zeros.
    if (!ok) {
        cleanse(output, kMacBytes);
        return -3;
    }
    return 0;
}

extern "C" std::int32_t networkCryptoHkdfSha256(const std::uint8_t* input_key,
                                                std::uint64_t input_key_length,
                                                const std::uint8_t* salt, std::uint64_t salt_length,
                                                const std::uint8_t* info, std::uint64_t info_length,
                                                std::uint8_t* output, std::uint64_t output_length) {
    // Input key, salt and info may each be empty, but an empty output is refused because there
    // would be nothing to derive.
    if (!input_ok(input_key, input_key_length) || !input_ok(salt, salt_length) ||
        !input_ok(info, info_length) || output == nullptr || output_length == 0)
        return -2;
    // Clears the whole output before the inputs are read, so none of them may overlap it.
    std::memset(output, 0, output_length);
    const Kdf kdf = take_hkdf();
    const KdfContext context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    // Selects both HKDF stages: the input key and salt are first condensed into a pseudorandom
    // key, which is then expanded with info to the requested length.
    char mode[] = "EXTRACT_AND_EXPAND";
    char digest[] = "SHA256";
    // The library only reads the octet strings; its interface is not const.
    auto octets = [](const char* name, const std::uint8_t* bytes, std::uint64_t length) {
        // The parameter stores the address and not the bytes, so the caller's buffers must stay
        // valid until EVP_KDF_derive returns.
        return OSSL_PARAM_construct_octet_string(name, const_cast<unsigned char*>(or_empty(bytes)),
                                                 length);
    };
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MODE, mode, 0),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        octets(OSSL_KDF_PARAM_KEY, input_key, input_key_length),
        octets(OSSL_KDF_PARAM_SALT, salt, salt_length),
        octets(OSSL_KDF_PARAM_INFO, info, info_length),
        OSSL_PARAM_construct_end()};
    // Expansion with SHA-256 yields at most 255 blocks of 32 bytes, so an output_length above 8160
    // fails in the derive call and comes back as -3 with the output wiped.
    if (!context || EVP_KDF_derive(context.get(), output, output_length, parameters) != 1) {
        cleanse(output, output_length);
        return -3;
    }
    return 0;
}

extern "C" std::int32_t networkCryptoGenerateX25519KeyPair(std::uint8_t* private_key,
                                                           std::uint8_t* public_key) {
    if (private_key == nullptr || public_key == nullptr) return -2;
    // Both outputs are zeroed first, so every later failure starts from known contents.
    std::memset(private_key, 0, kKeyBytes);
    std::memset(public_key, 0, kKeyBytes);
    const PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "X25519", nullptr));
    // Must start as null: EVP_PKEY_generate then allocates a new key object instead of filling an
    // existing one.
    EVP_PKEY* generated = nullptr;
    const bool made = context && EVP_PKEY_keygen_init(context.get()) == 1 &&
                      EVP_PKEY_generate(context.get(), &generated) == 1;
    // Takes ownership before any result is tested, so the key object is released on every path
    // out.
    const PKey key(generated);
    // These lengths go in as buffer capacity and come back as bytes written, which is why they are
    // compared with 32 afterwards.
    std::size_t private_length = kKeyBytes;
    std::size_t public_length = kKeyBytes;
    const bool ok = made && key &&
                    EVP_PKEY_get_raw_private_key(key.get(), private_key, &private_length) == 1 &&
                    private_length == kKeyBytes &&
                    EVP_PKEY_get_raw_public_key(key.get(), public_key, &public_length) == 1 &&
                    public_length == kKeyBytes;
    // The two halves succeed or fail together. If the private key was written but exporting the
    // public key failed, both are wiped and the caller is not left with half a pair.
    if (!ok) {
        cleanse(private_key, kKeyBytes);
        cleanse(public_key, kKeyBytes);
        return -3;
    }
    return 0;
}

extern "C" std::int32_t networkCryptoX25519(const std::uint8_t* private_key,
                                            const std::uint8_t* peer_public_key,
                                            std::uint8_t* shared_secret) {
    if (private_key == nullptr || peer_public_key == nullptr || shared_secret == nullptr) return -2;
    // Comes before either key is read, so the secret must not be written over one of the input
    // keys.
    std::memset(shared_secret, 0, kKeyBytes);
    // Imports exactly 32 raw bytes from each pointer. There are no length parameters, so the
    // caller must guarantee that size.
    const PKey mine(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key, kKeyBytes));
    const PKey peer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public_key, kKeyBytes));
    // Created only when both keys were imported; otherwise the null context makes the whole chain
    // below fail as -3.
    const PKeyContext context(mine && peer ? EVP_PKEY_CTX_new(mine.get(), nullptr) : nullptr);
    std::size_t length = kKeyBytes;
    // An all-zero secret comes from a low-order peer key: refused.
    const bool ok = context && EVP_PKEY_derive_init(context.get()) == 1 &&
                    EVP_PKEY_derive_set_peer(context.get(), peer.get()) == 1 &&
                    EVP_PKEY_derive(context.get(), shared_secret, &length) == 1 &&
                    length == kKeyBytes && !all_zero(shared_secret, kKeyBytes);
    // Also reached when derivation succeeded but gave an all-zero secret.
    if (!ok) {
        cleanse(shared_secret, kKeyBytes);
        return -3;
    }
    return 0;
}

// Encrypts and authenticates with ChaCha20-Poly1305, writing the tag to its own buffer. Key and
// nonce are read as 32 and 12 bytes without a length check. Nothing here tracks nonces: the caller
// must not use the same nonce twice with one key.
extern "C" std::int32_t networkCryptoAeadSeal(
    const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* associated_data,
    std::uint64_t associated_length, const std::uint8_t* plaintext, std::uint64_t plaintext_length,
    std::uint8_t* ciphertext, std::uint64_t ciphertext_length, std::uint8_t* tag) {
    if (tag == nullptr ||
        !aead_arguments_ok(key, nonce, associated_data, associated_length, plaintext,
                           plaintext_length, ciphertext, ciphertext_length))
        return -2;
    // The ciphertext buffer is cleared before the plaintext is read, so the two must not overlap;
    // sealing in place would encrypt zeros.
    if (plaintext_length != 0) std::memset(ciphertext, 0, plaintext_length);
    const Cipher cipher = take_aead();
    const CipherContext context(cipher ? EVP_CIPHER_CTX_new() : nullptr);
    bool ok = context && EVP_EncryptInit_ex2(context.get(), cipher.get(), key, nonce, nullptr) == 1;
    // Only bytes made from the plaintext count: the associated-data step reports its own length
    // as output although it writes nothing, which would break an empty message with associated
    // data.
    int ignored = 0;
    // A null output pointer is what marks these bytes as associated data. They must go in before
    // any message bytes.
    if (ok && associated_length != 0)
        ok = EVP_EncryptUpdate(context.get(), nullptr, &ignored, associated_data,
                               static_cast<int>(associated_length)) == 1;
    // Counts message bytes only. With 20 bytes of associated data and a 100-byte message,
    // `ignored` becomes 20 and `produced` 100, which matches plaintext_length. With an empty
    // message it stays 0 and still matches.
    int produced = 0;
    int step = 0;
    if (ok && plaintext_length != 0) {
        ok = EVP_EncryptUpdate(context.get(), ciphertext, &step, plaintext,
                               static_cast<int>(plaintext_length)) == 1;
        produced += step;
    }
    // Finalising is needed even for an empty message, because it completes the tag. It adds no
    // bytes for this cipher, so `produced` keeps its value.
    if (ok) {
        ok = EVP_EncryptFinal_ex(context.get(), ciphertext + produced, &step) == 1;
        produced += step;
    }
    // The tag can be read only after the final step, so this order must stay.
    ok = ok && static_cast<std::uint64_t>(produced) == plaintext_length &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagBytes, tag) == 1;
    // Ciphertext and tag are wiped together, so a failed seal leaves nothing that looks like a
    // packet.
    if (!ok) {
        cleanse(ciphertext, plaintext_length);
        cleanse(tag, kTagBytes);
        return -3;
    }
    return 0;
}

// Returns 0 on success, -2 for refused arguments, -3 for a library failure and -4 when the tag
// does not match. The plaintext may be used only after 0.
extern "C" std::int32_t networkCryptoAeadOpen(
    const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* associated_data,
    std::uint64_t associated_length, const std::uint8_t* ciphertext,
    std::uint64_t ciphertext_length, std::uint8_t* plaintext, std::uint64_t plaintext_length,
    const std::uint8_t* tag) {
    // Tested apart from the other arguments because the copy below reads the tag at once.
    if (tag == nullptr) return -2;
    std::uint8_t expected[kTagBytes];
    // The library call that sets the tag takes a non-const pointer, so it gets a copy. Copying
    // before the plaintext buffer is cleared also keeps the tag intact should it lie inside that
    // buffer.
    std::memcpy(expected, tag, sizeof expected);
    if (!aead_arguments_ok(key, nonce, associated_data, associated_length, ciphertext,
                           ciphertext_length, plaintext, plaintext_length)) {
        cleanse(expected, sizeof expected);
        return -2;
    }
    // As in sealing, the output is cleared before the input is read, so decrypting in place would
    // not work.
    if (ciphertext_length != 0) std::memset(plaintext, 0, ciphertext_length);
    const Cipher cipher = take_aead();
    const CipherContext context(cipher ? EVP_CIPHER_CTX_new() : nullptr);
    // The expected tag is set before the final step, which is where it is compared.
    bool ok = context &&
              EVP_DecryptInit_ex2(context.get(), cipher.get(), key, nonce, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagBytes, expected) == 1;
    int ignored = 0;  // see seal: the associated-data step produces no plaintext
    if (ok && associated_length != 0)
        ok = EVP_DecryptUpdate(context.get(), nullptr, &ignored, associated_data,
                               static_cast<int>(associated_length)) == 1;
    int produced = 0;
    int step = 0;
    // This writes decrypted bytes that are not yet authenticated; they stand only if the final
    // step accepts the tag.
    if (ok && ciphertext_length != 0) {
        ok = EVP_DecryptUpdate(context.get(), plaintext, &step, ciphertext,
                               static_cast<int>(ciphertext_length)) == 1;
        produced += step;
    }
    // Settled before the final step so that a setup or update failure stays -3 and is not reported
    // as a forged or damaged packet.
    std::int32_t result = ok ? 0 : -3;
    if (ok) {
        // The tag check happens here and covers the associated data as well as the ciphertext. A
        // change to either, or a wrong key or nonce, ends as -4.
        if (EVP_DecryptFinal_ex(context.get(), plaintext + produced, &step) != 1) {
            result = -4;
        } else {
            produced += step;
            if (static_cast<std::uint64_t>(produced) != ciphertext_length) result = -3;
        }
    }
    cleanse(expected, sizeof expected);
    // Every non-zero result wipes the plaintext, so unauthenticated bytes do not reach a caller
    // that ignores the return value.
    if (result != 0) cleanse(plaintext, ciphertext_length);
    return result;
}

extern "C" std::int32_t networkCryptoConstantTimeEqual(const std::uint8_t* first,
                                                       const std::uint8_t* second,
                                                       std::uint64_t length) {
    // Empty input counts as not equal, so a comparison over zero bytes cannot pass as a match.
    if (first == nullptr || second == nullptr || length == 0) return 0;
    // CRYPTO_memcmp takes time that depends on the length and not on where the bytes differ. Its
    // result tells only equal from unequal, not which is greater.
    return CRYPTO_memcmp(first, second, length) == 0 ? 1 : 0;
}

extern "C" void networkCryptoCleanse(std::uint8_t* bytes, std::uint64_t length) {
    cleanse(bytes, length);
}

// Empties the shared set. Calling it twice is harmless, because the second call finds null members
// and the library's free functions accept null.
extern "C" void networkCryptoRelease() {
    AlgorithmSet released;
    {
        // The lock covers only the move out of the set. The frees run after it is dropped, so
        // other threads do not wait for them and the next take_reference sees null and fetches
        // again.
        const std::lock_guard<std::mutex> lock(g_algorithms_lock);
        released = g_algorithms;
        g_algorithms = {};
    }
    // Calls still running hold references of their own; the objects go with the last one.
    EVP_CIPHER_free(released.aead);
    EVP_MAC_free(released.hmac);
    EVP_KDF_free(released.hkdf);
}

// ---------------------------------------------------------------------------------------------
// Packet crypto group

extern "C" std::int32_t dravProductApplicationHostPacketCryptoAvailableV1(void*) {
    // The unnamed first parameter of the table functions is the host's context pointer, which none
    // of them uses.
    return networkCryptoAvailable() == 1 ? 1 : 0;
}

extern "C" std::int32_t dravProductApplicationHostPacketCryptoHmacSha256V1(
    void*, const std::uint8_t* key, std::uint64_t key_length, const std::uint8_t* message,
    std::uint64_t message_length, std::uint8_t* output) {
    // Stricter than the module function: the key must be present and non-empty, and key and
    // message are both held to the size limit.
    if (key == nullptr || key_length == 0 || key_length > kPacketCryptoMaxInput ||
        output == nullptr || !bounded_input_ok(message, message_length)) {
        // The MAC output has a fixed size, so a refusal can clear it without a length check;
        // cleanse skips a null pointer.
        cleanse(output, kMacBytes);
        return -2;
    }
    return networkCryptoHmacSha256(key, key_length, message, message_length, output);
}

extern "C" std::int32_t dravProductApplicationHostPacketCryptoHkdfSha256V1(
    void*, const std::uint8_t* input_key, std::uint64_t input_key_length, const std::uint8_t* salt,
    std::uint64_t salt_length, const std::uint8_t* info, std::uint64_t info_length,
    std::uint8_t* output, std::uint64_t output_length) {
    // Input key and output must be non-empty and within the limit, while salt and info may be
    // empty.
    if (input_key == nullptr || input_key_length == 0 || input_key_length > kPacketCryptoMaxInput ||
        output == nullptr || output_length == 0 || output_length > kPacketCryptoMaxInput ||
        !bounded_input_ok(salt, salt_length) || !bounded_input_ok(info, info_length)) {
        // The output length may itself be the reason for the refusal, so the clearing goes through
        // the bounded helper.
        clear_refused(output, output_length);
        return -2;
    }
    return networkCryptoHkdfSha256(input_key, input_key_length, salt, salt_length, info,
                                   info_length, output, output_length);
}

extern "C" std::int32_t dravProductApplicationHostPacketCryptoGenerateX25519V1(
    void*, std::uint8_t* private_key, std::uint8_t* public_key) {
    // One pointer may still be valid when the other is null. It is wiped, so the caller does not
    // mistake old contents for a new key.
    if (private_key == nullptr || public_key == nullptr) {
        cleanse(private_key, kKeyBytes);
        cleanse(public_key, kKeyBytes);
        return -2;
    }
    return networkCryptoGenerateX25519KeyPair(private_key, public_key);
}

extern "C" std::int32_t dravProductApplicationHostPacketCryptoX25519V1(
    void*, const std::uint8_t* private_key, const std::uint8_t* peer_public_key,
    std::uint8_t* shared_secret) {
    // The check is repeated here because the module function returns -2 without touching the
    // secret.
    if (private_key == nullptr || peer_public_key == nullptr || shared_secret == nullptr) {
        cleanse(shared_secret, kKeyBytes);
        return -2;
    }
    return networkCryptoX25519(private_key, peer_public_key, shared_secret);
}

extern "C" std::int32_t dravProductApplicationHostPacketCryptoAeadSealV1(
    void*, const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* associated_data,
    std::uint64_t associated_length, const std::uint8_t* plaintext, std::uint64_t plaintext_length,
    std::uint8_t* ciphertext, std::uint64_t ciphertext_length, std::uint8_t* tag) {
    // Same test as in the module function, made here first so that a refusal also clears the
    // outputs.
    if (tag == nullptr ||
        !aead_arguments_ok(key, nonce, associated_data, associated_length, plaintext,
                           plaintext_length, ciphertext, ciphertext_length)) {
        // Uses the ciphertext's own claimed length, which may differ from the plaintext's; such a
        // mismatch is one of the reasons to arrive here.
        clear_refused(ciphertext, ciphertext_length);
        cleanse(tag, kTagBytes);
        return -2;
    }
    return networkCryptoAeadSeal(key, nonce, associated_data, associated_length, plaintext,
                                 plaintext_length, ciphertext, ciphertext_length, tag);
}

extern "C" std::int32_t dravProductApplicationHostPacketCryptoAeadOpenV1(
    void*, const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* associated_data,
    std::uint64_t associated_length, const std::uint8_t* ciphertext,
    std::uint64_t ciphertext_length, std::uint8_t* plaintext, std::uint64_t plaintext_length,
    const std::uint8_t* tag) {
    if (tag == nullptr ||
        !aead_arguments_ok(key, nonce, associated_data, associated_length, ciphertext,
                           ciphertext_length, plaintext, plaintext_length)) {
        // Only the plaintext is cleared: the tag is an input when opening and belongs to the
        // caller.
        clear_refused(plaintext, plaintext_length);
        return -2;
    }
    return networkCryptoAeadOpen(key, nonce, associated_data, associated_length, ciphertext,
                                 ciphertext_length, plaintext, plaintext_length, tag);
}

extern "C" void dravProductApplicationHostPacketCryptoCleanseV1(void*, std::uint8_t* bytes,
                                                                std::uint64_t length) {
    // No upper limit applies here, so the caller's length must be exact.
    if (bytes != nullptr && length != 0) networkCryptoCleanse(bytes, length);
}

extern "C" std::int32_t dravProductApplicationHostPacketCryptoConstantTimeEqualV1(
    void*, const std::uint8_t* first, const std::uint8_t* second, std::uint64_t length) {
    // Refused arguments give -2 here, where the module function would answer 0. Callers must test
    // for exactly 1, since treating any non-zero value as equal would accept a refusal.
    if (first == nullptr || second == nullptr || length == 0 || length > kPacketCryptoMaxInput)
        return -2;
    return networkCryptoConstantTimeEqual(first, second, length);
}
