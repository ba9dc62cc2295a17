/*
 * Runs HTTP requests in the background: start copies a request into one of four slots, a single
 * worker thread carries the transfers out one at a time with libcurl, and poll copies a finished
 * response out and frees its slot. A slot goes from free to queued, in progress, completed and
 * back to free; the mutex guards these moves, while the transfer itself runs unlocked. Initialise
 * has to succeed before start or poll does anything, and shutdown joins the worker and wipes the
 * slots. The host entry points at the end check their context for null, turn counted strings into
 * terminated ones and share the one client of the process.
 */
#include "drav_native/community/community_http.h"

#include "../launch/settings.h"
#include "community_http_state.h"

#include <curl/curl.h>
#include <string.h>  // explicit_bzero

#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace {

using drav_entry_abi::RawCommunityHttpPollV1;

// Each entry point must have exactly the type its declaration table names, so a changed signature
// stops the build instead of being called through a pointer of another type.
static_assert(std::is_same_v<decltype(&dravProductApplicationHostCommunityHttpSupportedV1),
                             drav_entry_abi::HostCommunityHttpSupportedFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostInitializeCommunityHttpV1),
                             drav_entry_abi::HostInitializeCommunityHttpFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostShutdownCommunityHttpV1),
                             drav_entry_abi::HostShutdownCommunityHttpFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostStartCommunityHttpV1),
                             drav_entry_abi::HostStartCommunityHttpFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPollCommunityHttpV1),
                             drav_entry_abi::HostPollCommunityHttpFnV1>);

constexpr std::int32_t kHttpStatusOk = drav_entry_abi::kCommunityHttpOk;
constexpr std::int32_t kNothingReady = drav_entry_abi::kCommunityHttpNothingReady;
constexpr std::int32_t kHttpStatusNotRunning = drav_entry_abi::kCommunityHttpNotRunning;
constexpr std::int32_t kHttpStatusInvalid = drav_entry_abi::kCommunityHttpInvalid;
constexpr std::int32_t kNoSlot = drav_entry_abi::kCommunityHttpNoSlot;
constexpr std::int32_t kFailed = drav_entry_abi::kCommunityHttpFailed;
constexpr std::int32_t kHttpStatusTooLarge = drav_entry_abi::kCommunityHttpTooLarge;
constexpr std::int32_t kShutdown = drav_entry_abi::kCommunityHttpShutdown;

constexpr std::size_t kHttpMaxAddress = 1024;
constexpr std::size_t kMinAddress = 8;
constexpr std::size_t kHttpMaxPath = 1024;
constexpr std::size_t kMaxToken = 512;
constexpr std::size_t kMaxBody = 16384;
constexpr std::size_t kMaxResponse = 524288;
constexpr std::size_t kMaxUrl = drav_native::community_http::kMaxFullAddress;
constexpr std::size_t kHttpSlots = 4;
constexpr long kConnectTimeoutMs = 3000;
constexpr long kTransferTimeoutMs = 8000;
// The longest the transfer loop sleeps before it looks at `stopping` again.
constexpr int kPollMs = 100;

// Start moves a slot to queued, the worker to in progress and completed, and wipe_slot back to
// free.
enum HttpSlotState : std::int32_t { kFree = 0, kQueued = 1, kInProgress = 2, kCompleted = 3 };

// Path and token have one byte more than their limits for the terminator. The request fields are
// filled by start, the rest by the transfer.
struct Slot {
    std::int32_t state;
    std::int32_t request_id;
    std::uint32_t method;
    char path[kHttpMaxPath + 1];
    char token[kMaxToken + 1];
    std::uint8_t body[kMaxBody];
    std::uint64_t body_length;
    std::uint8_t response[kMaxResponse];
    std::uint64_t response_length;
    std::int32_t transport;
    std::int32_t http_status;
    // Goes to the log line; poll does not hand it out.
    std::int32_t curl_code;
    // Set by the write callback, because libcurl itself reports a refused chunk as a plain write
    // error.
    std::int32_t overflow;
};

// One client per process. The slots are allocated once, with the client, and never freed: a
// worker still running at exit must not meet a destroyed mutex.
struct Client {
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    // Atomic because the transfer loop and the progress callback read it without the mutex.
    std::atomic<bool> stopping{false};
    char address[kHttpMaxAddress + 1] = {};
    // OpenSSL's own variables, which libcurl does not read: taken at initialise.
    std::string ca_file;
    std::string ca_path;
    Slot slots[kHttpSlots] = {};
    std::int32_t next_id = 1;
    std::thread worker;
};

Client& client() {
    static Client* const instance = new Client;
    return *instance;
}

// Slots hold tokens and responses that can carry access tokens: wipe with stores the optimiser
// keeps. Response bytes past the length were never written.
void wipe_slot(Slot& slot) {
    // Taken before the length is reset below, and capped so that the wipe stays inside the array.
    const std::size_t used =
        slot.response_length <= kMaxResponse ? slot.response_length : kMaxResponse;
    explicit_bzero(slot.response, used);
    explicit_bzero(slot.path, sizeof slot.path);
    explicit_bzero(slot.token, sizeof slot.token);
    explicit_bzero(slot.body, sizeof slot.body);
    slot.state = kFree;
    slot.request_id = 0;
    slot.method = 0;
    slot.body_length = 0;
    slot.response_length = 0;
    slot.transport = 0;
    slot.http_status = 0;
    slot.curl_code = 0;
    slot.overflow = 0;
}

// A control byte in a request line or header would let the text add headers of its own.
bool http_has_control_byte(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        // Where char is signed, bytes from 128 up would be negative and count as control bytes
        // without this cast; UTF-8 text would then be refused.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 32 || byte == 127) return true;
    }
    return false;
}

std::string http_setting_text(drav_native::setting_id id) {
    // A setting that is absent becomes an empty string, which configure takes as not given.
    return std::string(drav_native::host_settings().text(id).value_or(std::string_view()));
}

std::size_t communityHttpWrite(char* data, std::size_t size, std::size_t count, void* user) {
    Slot& slot = *static_cast<Slot*>(user);
    std::size_t chunk = 0;
    // The stored length stays within kMaxResponse, so the subtraction cannot wrap. With 524000
    // bytes stored, a chunk of 288 still fits and one of 289 is refused whole.
    if (__builtin_mul_overflow(size, count, &chunk) ||
        chunk > kMaxResponse - slot.response_length) {
        slot.overflow = 1;
        return 0;  // libcurl ends the transfer with a write error
    }
    if (chunk != 0) std::memcpy(slot.response + slot.response_length, data, chunk);
    slot.response_length += chunk;
    return chunk;
}

int communityHttpTransferProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero answer makes libcurl abort the transfer. It is asked at all because configure
    // sets CURLOPT_NOPROGRESS to 0.
    return client().stopping.load() ? 1 : 0;
}

// The options of one transfer; false at the first that libcurl refuses, with its code.
bool configure(CURL* easy, Slot& slot, const char* url, curl_slist* headers, const Client& c,
               CURLcode& code) {
    // The && chains below stop at the first refusal, so `code` keeps the code of that option.
    // curl_easy_setopt is variadic and converts nothing, which is why numbers are passed as long
    // or curl_off_t.
    const auto set = [&](CURLoption option, auto value) {
        code = curl_easy_setopt(easy, option, value);
        return code == CURLE_OK;
    };
    // Redirects are not followed, so a 3xx status reaches the caller and the token is not sent on
    // to the new location. CURLOPT_NOSIGNAL keeps libcurl from using signals for timeouts, which
    // does not go with a transfer on a worker thread. CURLOPT_MAXFILESIZE turns away a length
    // announced in advance; the limit in communityHttpWrite covers a response without one.
    bool ok =
        set(CURLOPT_URL, url) && set(CURLOPT_HTTPHEADER, headers) &&
        set(CURLOPT_WRITEFUNCTION, &communityHttpWrite) &&
        set(CURLOPT_WRITEDATA, static_cast<void*>(&slot)) && set(CURLOPT_FOLLOWLOCATION, 0L) &&
        set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) &&
        set(CURLOPT_TIMEOUT_MS, kTransferTimeoutMs) && set(CURLOPT_USERAGENT, "dravmark/1") &&
        set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
        set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) &&
        set(CURLOPT_MAXFILESIZE, static_cast<long>(kMaxResponse)) && set(CURLOPT_NOPROGRESS, 0L) &&
        set(CURLOPT_XFERINFOFUNCTION, &communityHttpTransferProgress) &&
        set(CURLOPT_XFERINFODATA, static_cast<void*>(nullptr)) &&
        set(CURLOPT_PROTOCOLS_STR, "http,https");
    if (ok && !c.ca_file.empty()) ok = set(CURLOPT_CAINFO, c.ca_file.c_str());
    if (ok && !c.ca_path.empty()) ok = set(CURLOPT_CAPATH, c.ca_path.c_str());
    if (!ok) return false;
    switch (slot.method) {
        // libcurl keeps the pointer to the fields and does not copy them, so the body must stay in
        // the slot until the transfer has ended.
        case 1:
            // Fields are always given, even empty: without them libcurl would read the body
            // from standard input.
            return set(CURLOPT_POST, 1L) && set(CURLOPT_POSTFIELDS, slot.body) &&
                   set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(slot.body_length));
        case 2:
            return set(CURLOPT_CUSTOMREQUEST, "DELETE");
        // Method 0 stays with libcurl's default, GET; start lets nothing above 2 through.
        default:
            return true;
    }
}

// The exact header set: libcurl adds "Content-Type: application/x-www-form-urlencoded" to a
// POST and may add "Expect: 100-continue"; the empty forms below take both out.
curl_slist* request_headers(const Slot& slot) {
    // "Authorization: Bearer " is 22 characters; with a token of 512 and the terminator that makes
    // 535.
    char authorization[535];
    const char* lines[4] = {
        "Accept: application/json", nullptr,
        slot.body_length != 0 ? "Content-Type: application/json" : "Content-Type:", "Expect:"};
    if (slot.token[0] != '\0') {
        std::snprintf(authorization, sizeof authorization, "Authorization: Bearer %s", slot.token);
        lines[1] = authorization;
    }
    curl_slist* list = nullptr;
    for (const char* line : lines) {
        if (line == nullptr) continue;
        // The append copies the line, so the buffer can be wiped afterwards. On failure it returns
        // null and leaves the old list alone, so `list` must still point to it to be freed.
        curl_slist* grown = curl_slist_append(list, line);
        if (grown == nullptr) {
            curl_slist_free_all(list);
            explicit_bzero(authorization, sizeof authorization);
            return nullptr;
        }
        list = grown;
    }
    explicit_bzero(authorization, sizeof authorization);
    return list;
}

// One transfer, without the mutex: the address and the slot's request fields are only read
// while the slot is in progress, and nothing else writes them then.
void transfer(Client& c, Slot& slot) {
    slot.transport = kHttpStatusOk;
    slot.http_status = 0;
    slot.curl_code = 0;
    slot.overflow = 0;
    slot.response_length = 0;

    std::array<char, kMaxUrl + 1> url;
    if (!drav_native::community_http::full_address(c.address, slot.path, url)) {
        slot.transport = kHttpStatusInvalid;
        return;
    }

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    // The headers stay null when either handle is missing, so one test below covers all three
    // allocations.
    curl_slist* headers = easy != nullptr && multi != nullptr ? request_headers(slot) : nullptr;
    CURLcode code = CURLE_OK;
    if (headers == nullptr || !configure(easy, slot, url.data(), headers, c, code) ||
        curl_multi_add_handle(multi, easy) != CURLM_OK) {
        slot.transport = kFailed;
        // The code is still CURLE_OK here when something other than an option failed, so the log
        // can show a failed transport with curl=0.
        slot.curl_code = static_cast<std::int32_t>(code);
        curl_slist_free_all(headers);
        if (multi != nullptr) curl_multi_cleanup(multi);
        if (easy != nullptr) curl_easy_cleanup(easy);
        return;
    }

    bool multi_failed = false;
    // The multi interface hands control back between steps, which lets the loop notice a stop
    // while the server is silent. No running transfer means it ended, well or badly; the result is
    // read from the message below.
    while (!c.stopping.load()) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            multi_failed = true;
            break;
        }
        if (running == 0) break;
        if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            multi_failed = true;
            break;
        }
    }
    // Stands until a finished message replaces it, so a loop left early is not taken for a
    // success.
    code = CURLE_ABORTED_BY_CALLBACK;
    if (!multi_failed) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result;
                break;
            }
        }
    }
    // Read once, so that the code and the transport below agree even if a shutdown begins in
    // between. A transfer that had just finished is then reported as shut down too.
    const bool stopping = c.stopping.load();
    if (stopping) code = CURLE_ABORTED_BY_CALLBACK;
    // Stays 0 when no response arrived.
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    slot.http_status = static_cast<std::int32_t>(status);
    slot.curl_code = static_cast<std::int32_t>(code);
    // The order matters: an overflow also ends in a libcurl write error, so the size is tested
    // before the general failure. An answer such as 404 is kHttpStatusOk here, since the transfer
    // itself worked; the caller finds the 404 in http_status.
    if (stopping)
        slot.transport = kShutdown;
    else if (slot.overflow != 0 || code == CURLE_FILESIZE_EXCEEDED)
        slot.transport = kHttpStatusTooLarge;
    else if (multi_failed || code != CURLE_OK)
        slot.transport = kFailed;
    else
        slot.transport = kHttpStatusOk;

    // The easy handle leaves the multi handle before either is cleaned up, and the header list has
    // to last until the transfer is over.
    curl_multi_remove_handle(multi, easy);
    curl_slist_free_all(headers);
    curl_multi_cleanup(multi);
    curl_easy_cleanup(easy);
}

// The caller holds the mutex. The search goes by slot index, not by age: if slots 0 and 2 are
// completed, slot 0 is returned even when slot 2 finished first, so callers match results by
// request id.
Slot* first_in_state(Client& c, std::int32_t state) {
    for (Slot& slot : c.slots)
        if (slot.state == state) return &slot;
    return nullptr;
}

void communityHttpWorker() {
    Client& c = client();
    for (;;) {
        std::unique_lock lock(c.mutex);
        c.wake.wait(lock, [&] { return c.stopping.load() || first_in_state(c, kQueued); });
        // A stop goes before queued requests: they are not sent, and shutdown wipes them.
        if (c.stopping.load()) return;
        // Not null, because the wait ended with a queued slot and the mutex has been held since.
        Slot& slot = *first_in_state(c, kQueued);
        // From here until completion neither start nor poll picks this slot, which is what allows
        // the transfer to run unlocked.
        slot.state = kInProgress;
        lock.unlock();

        transfer(c, slot);

        lock.lock();
        slot.state = kCompleted;
        // Copied under the mutex, since poll may wipe the slot as soon as it is released. Printing
        // happens outside the lock so that slow output does not hold up callers.
        const auto id = static_cast<unsigned>(slot.request_id);
        const std::int32_t transport = slot.transport;
        const std::int32_t http = slot.http_status;
        const std::int32_t curl = slot.curl_code;
        const auto bytes = static_cast<std::size_t>(slot.response_length);
        lock.unlock();
        std::printf(
            "[community-http] completed request=%u transport=%d http=%d curl=%d bytes=%zu\n", id,
            transport, http, curl, bytes);
        std::fflush(stdout);
    }
}

}  // namespace

namespace drav_native::community_http {

void set_next_request_id(std::int32_t id) {
    Client& c = client();
    const std::lock_guard lock(c.mutex);
    c.next_id = id;
}

bool full_address(std::string_view base, std::string_view path,
                  std::array<char, kMaxFullAddress + 1>& url) {
    // The terminator has its own byte in `url`, so exactly 2048 characters still fit.
    if (base.size() + path.size() > kMaxFullAddress) return false;
    std::memcpy(url.data(), base.data(), base.size());
    std::memcpy(url.data() + base.size(), path.data(), path.size());
    url[base.size() + path.size()] = '\0';
    return true;
}

}  // namespace drav_native::community_http

extern "C" std::int32_t communityHttpIsSupported(void) {
    return 1;
}

extern "C" std::int32_t communityHttpInit(const char* address) {
    if (address == nullptr) return kHttpStatusInvalid;
    const std::size_t length = ::strnlen(address, kHttpMaxAddress + 1);
    if (length < kMinAddress || length > kHttpMaxAddress || address[length - 1] == '/' ||
        http_has_control_byte(address, length))
        return kHttpStatusInvalid;
    if (std::strncmp(address, "https://", 8) != 0 && std::strncmp(address, "http://", 7) != 0)
        return kHttpStatusInvalid;

    Client& c = client();
    const std::lock_guard lock(c.mutex);
    // Initialising again with the same address succeeds and changes nothing; another address is
    // refused while the client runs.
    if (c.running) return std::strcmp(c.address, address) == 0 ? kHttpStatusOk : kHttpStatusInvalid;
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return kFailed;
    std::memcpy(c.address, address, length + 1);
    for (Slot& slot : c.slots)
        wipe_slot(slot);
    c.ca_file = http_setting_text(drav_native::setting_id::ssl_cert_file);
    c.ca_path = http_setting_text(drav_native::setting_id::ssl_cert_dir);
    // Must be cleared before the thread starts, or the worker would return at once.
    c.stopping.store(false);
    // std::thread throws when no thread can be made, and that must not leave a C function. The
    // steps above are undone and `running` stays false, so initialise can be tried again.
    try {
        c.worker = std::thread(&communityHttpWorker);
    } catch (...) {
        std::memset(c.address, 0, sizeof c.address);
        curl_global_cleanup();
        return kFailed;
    }
    c.running = true;
    return kHttpStatusOk;
}

extern "C" std::int32_t communityHttpStart(std::uint32_t method, const char* path,
                                           const char* token, const std::uint8_t* body,
                                           std::uint64_t body_length) {
    if (method > 2 || path == nullptr || path[0] != '/' || body_length > kMaxBody ||
        (body == nullptr && body_length != 0))
        return kHttpStatusInvalid;
    const std::size_t path_length = ::strnlen(path, kHttpMaxPath + 1);
    // A null token counts as length 0, so neither the check nor the copy below touches it; 513
    // stands for too long.
    const std::size_t token_length = token == nullptr ? 0 : ::strnlen(token, kMaxToken + 1);
    if (path_length > kHttpMaxPath || token_length > kMaxToken ||
        http_has_control_byte(path, path_length) || http_has_control_byte(token, token_length))
        return kHttpStatusInvalid;

    Client& c = client();
    const std::lock_guard lock(c.mutex);
    if (!c.running || c.stopping.load()) return kHttpStatusNotRunning;
    Slot* slot = first_in_state(c, kFree);
    if (slot == nullptr) return kNoSlot;
    // Also zeroes path and token, which gives the copies below their terminators.
    wipe_slot(*slot);
    slot->request_id = c.next_id;
    // Wraps before the signed addition could overflow, which would be undefined.
    c.next_id = c.next_id == INT32_MAX ? 1 : c.next_id + 1;
    slot->method = method;
    std::memcpy(slot->path, path, path_length);
    if (token_length != 0) std::memcpy(slot->token, token, token_length);
    if (body_length != 0) std::memcpy(slot->body, body, static_cast<std::size_t>(body_length));
    slot->body_length = body_length;
    slot->state = kQueued;
    c.wake.notify_one();
    return slot->request_id;
}

extern "C" std::int32_t communityHttpPoll(RawCommunityHttpPollV1* record) {
    // Room for the largest response is demanded whatever the actual length, so a finished one is
    // not stuck or cut short for lack of space.
    if (record == nullptr || record->storage == nullptr || record->capacity < kMaxResponse)
        return kHttpStatusInvalid;
    Client& c = client();
    const std::lock_guard lock(c.mutex);
    if (!c.running) return kHttpStatusNotRunning;
    Slot* slot = first_in_state(c, kCompleted);
    if (slot == nullptr) return kNothingReady;
    record->request_id = slot->request_id;
    record->transport = slot->transport;
    record->http_status = slot->http_status;
    record->length = slot->response_length;
    std::memcpy(record->storage, slot->response, static_cast<std::size_t>(slot->response_length));
    // Frees the slot, so each result is handed out once.
    wipe_slot(*slot);
    return kHttpStatusOk;
}

extern "C" void communityHttpShutdown(void) {
    Client& c = client();
    {
        const std::lock_guard lock(c.mutex);
        if (!c.running) return;
        // Set under the mutex, so the worker cannot test its condition, miss the change and then
        // sleep through the notification.
        c.stopping.store(true);
        c.wake.notify_all();
    }
    // Joined without the mutex: the worker needs it to mark its slot completed, and holding it
    // here would deadlock.
    c.worker.join();
    {
        const std::lock_guard lock(c.mutex);
        // Finished responses that nobody polled are dropped here as well.
        for (Slot& slot : c.slots)
            wipe_slot(slot);
        std::memset(c.address, 0, sizeof c.address);
        c.running = false;
        // Cleared only after the join, since the worker relies on it to leave its loop.
        c.stopping.store(false);
    }
    curl_global_cleanup();
}

extern "C" std::int32_t dravProductApplicationHostCommunityHttpSupportedV1(void* context) {
    return context != nullptr ? communityHttpIsSupported() : 0;
}

extern "C" std::int32_t dravProductApplicationHostInitializeCommunityHttpV1(
    void* context, const char* base_address, std::uint32_t address_length) {
    // A zero byte inside the counted text is a control byte and refused, so the terminated copy
    // below has the same length as the original.
    if (context == nullptr || base_address == nullptr || address_length == 0 ||
        address_length > kHttpMaxAddress || http_has_control_byte(base_address, address_length))
        return kHttpStatusInvalid;
    char address[kHttpMaxAddress + 1];
    std::memcpy(address, base_address, address_length);
    address[address_length] = '\0';
    return communityHttpInit(address);
}

extern "C" void dravProductApplicationHostShutdownCommunityHttpV1(void* context) {
    if (context != nullptr) communityHttpShutdown();
}

extern "C" std::int32_t dravProductApplicationHostStartCommunityHttpV1(
    void* context, std::uint32_t method, const char* path, std::uint32_t path_length,
    const char* token, std::uint32_t token_length, const std::uint8_t* body,
    std::uint64_t body_length) {
    if (context == nullptr || path == nullptr || path_length == 0 || path_length > kHttpMaxPath ||
        token_length > kMaxToken || body_length > kMaxBody ||
        (token == nullptr && token_length != 0) || (body == nullptr && body_length != 0) ||
        http_has_control_byte(path, path_length) ||
        (token != nullptr && http_has_control_byte(token, token_length)))
        return kHttpStatusInvalid;
    char path_copy[kHttpMaxPath + 1];
    // With no token this stays empty, and request_headers then leaves out the Authorization line.
    char token_copy[kMaxToken + 1] = {};
    std::memcpy(path_copy, path, path_length);
    path_copy[path_length] = '\0';
    if (token_length != 0) std::memcpy(token_copy, token, token_length);
    const std::int32_t result =
        communityHttpStart(method, path_copy, token_copy, body, body_length);
    // The stack copy of the token is wiped whether or not the request was accepted.
    explicit_bzero(token_copy, sizeof token_copy);
    return result;
}

extern "C" std::int32_t dravProductApplicationHostPollCommunityHttpV1(
    void* context, RawCommunityHttpPollV1* record) {
    if (context == nullptr || record == nullptr || record->storage == nullptr)
        return kHttpStatusInvalid;
    // Results go through a local record, so the caller's fields change only when a response was
    // delivered; the response bytes are written straight to the caller's storage.
    RawCommunityHttpPollV1 fresh{};
    fresh.storage = record->storage;
    fresh.capacity = record->capacity;
    const std::int32_t result = communityHttpPoll(&fresh);
    if (result == kHttpStatusOk) {
        record->request_id = fresh.request_id;
        record->transport = fresh.transport;
        record->http_status = fresh.http_status;
        record->length = fresh.length;
    }
    return result;
}
