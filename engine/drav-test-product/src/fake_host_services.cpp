/*
 * Answers a product's host calls from scripted state held in a FakeHostServices object. fill
 * stores that object's address as the context of the table entries, apart from text measurement,
 * and the callbacks cast it back, so the object must stay alive and in place while a table is in
 * use. Calls are counted even when they are refused, and scripted statuses can replace the normal
 * answer. Status numbers belong to each service: the same number can mean different things in two
 * of them.
 */
#include "drav_test_product/fake_host_services.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace drav_test_product {

using namespace drav_entry_abi;

namespace {

FakeHostServices& self(void* context) {
    return *static_cast<FakeHostServices*>(context);
}

// The empty case is skipped because the buffer may then be null, and memcpy does not allow a null
// pointer even for zero bytes.
void copy_out(std::uint8_t* buffer, std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
}

// One call of a two-call read over `bytes` (null when the item does not exist).
std::int32_t answer_two_call(FakeHostServices::TwoCallScript& script, const std::string* bytes,
                             std::uint8_t* buffer, std::uint64_t capacity,
                             std::uint64_t* out_length) {
    // Only a null buffer with zero capacity asks for the size; a real buffer with zero capacity
    // counts as a read. For a 12-byte item the size call returns 0 with length 12, a read with
    // capacity 8 returns 2 with length 12, and a read with capacity 12 copies.
    const bool size_call = buffer == nullptr && capacity == 0;
    ++script.calls;
    if (out_length == nullptr) return 4;
    *out_length = 0;
    // Scripted statuses are tested before the item's existence, so they also apply to missing
    // items, and the length stays 0.
    if (size_call && script.first_status) return *script.first_status;
    if (!size_call && script.second_status) return *script.second_status;
    if (bytes == nullptr) return 1;
    *out_length = bytes->size();
    if (size_call) return 0;
    if (capacity < bytes->size()) return 2;
    // The scripted extra below changes only the reported length, after the true bytes have been
    // copied.
    copy_out(buffer, *bytes);
    *out_length += script.second_length_extra;
    return 0;
}

std::uint64_t read_clock(void* context) {
    auto& clock = self(context).clock;
    ++clock.calls;
    // The caller gets the time before the step is added: starting at 100 with a step of 16, the
    // calls return 100, 116, 132.
    const std::uint64_t now = clock.now;
    clock.now += clock.step;
    return now;
}

std::int32_t read_unix_seconds(void* context, std::uint64_t* out_seconds) {
    auto& wall = self(context).wall_clock;
    ++wall.calls;
    // After this check the output is always written, with 0 in place of the seconds when the
    // scripted status is a failure.
    if (out_seconds == nullptr) return 3;
    *out_seconds = wall.status == 0 ? wall.seconds : 0;
    return wall.status;
}

std::int32_t read_content(void* context, std::uint32_t number, std::uint8_t* buffer,
                          std::uint64_t capacity, std::uint64_t* out_length) {
    auto& content = self(context).content;
    const auto found = content.items.find(number);
    // A missing item is passed as null, which keeps it apart from an item that exists but is
    // empty.
    return answer_two_call(content, found == content.items.end() ? nullptr : &found->second, buffer,
                           capacity, out_length);
}

// A null locator finds the same entry as an empty one. The result points into the map, so it is
// good only while that entry stays there.
const FakeHostServices::FileBytes* find_file(FakeHostServices::Resources& resources,
                                             std::uint32_t kind, const char* locator,
                                             std::uint32_t locator_length) {
    const std::string key =
        locator == nullptr ? std::string() : std::string(locator, locator_length);
    const auto found = resources.files.find({kind, key});
    return found == resources.files.end() ? nullptr : &found->second;
}

std::int32_t read_resource(void* context, std::uint32_t kind, const char* locator,
                           std::uint32_t locator_length, std::uint8_t* buffer,
                           std::uint64_t capacity, std::uint64_t* out_length) {
    auto& resources = self(context).resources;
    resources.last_kind = kind;
    // Noted before the lookup, so failed requests show as well. The reset keeps a null locator
    // distinct from an empty one, which the lookup itself does not.
    resources.last_locator.reset();
    if (locator != nullptr) resources.last_locator.emplace(locator, locator_length);
    const auto* file = find_file(resources, kind, locator, locator_length);
    return answer_two_call(resources, file == nullptr ? nullptr : &file->str(), buffer, capacity,
                           out_length);
}

// The context of one grant: the file's bytes as they were when it was made, as the host keeps a
// copy of the path.
struct FakeGrant {
    // Reads and the destroy reach their script and counters through this pointer, so the host must
    // outlive its grants.
    FakeHostServices* owner;
    FakeHostServices::FileBytes bytes;
    // False for a grant that a scripted status forced without a file behind it.
    bool exists;
};

std::int32_t read_grant(void* context, std::uint8_t* buffer, std::uint64_t capacity,
                        std::uint64_t* out_length, void* cancel_context, HostCancelFnV1 cancel) {
    auto* grant = static_cast<FakeGrant*>(context);
    // A null buffer with zero capacity is accepted. Such a call learns the size through status 2
    // rather than 0, unless the file is empty.
    if (grant == nullptr || out_length == nullptr || (buffer == nullptr && capacity != 0)) return 4;
    auto& script = grant->owner->grants;
    script.reads.fetch_add(1);
    *out_length = 0;
    // Only real polls are counted; without a callback the read cannot be cancelled.
    auto cancelled = [&] {
        if (cancel == nullptr) return false;
        script.cancel_checks.fetch_add(1);
        return cancel(cancel_context) != 0;
    };
    // A scripted status comes before the first cancel poll and before any look at the file.
    if (script.read_status) {
        *out_length = script.read_length.value_or(0);
        return *script.read_status;
    }
    if (cancelled()) return 5;
    if (!grant->exists || script.missing_file) return 1;
    const std::string& bytes = grant->bytes.str();
    const std::uint64_t size = bytes.size();
    *out_length = size;
    // The length keeps the full size here, so the caller can retry with a large enough buffer.
    if (capacity < size) return 2;
    // Zero becomes 1, since the loop would otherwise never advance. A 10-byte file with chunks of
    // 4 is copied as 4, 4 and 2, with one cancel poll before the loop, three inside it and one
    // after.
    const std::uint64_t chunk = script.chunk_bytes == 0 ? 1 : script.chunk_bytes;
    std::uint64_t index = 0;
    for (std::uint64_t at = 0; at < size; at += chunk, ++index) {
        if (cancelled()) {
            *out_length = 0;
            return 5;
        }
        // The hook runs after this chunk's poll, so a cancel it raises at index 1 is noticed only
        // after chunk 1 has been copied.
        if (script.before_chunk != nullptr) script.before_chunk(script.before_chunk_context, index);
        const std::uint64_t n = std::min(chunk, size - at);
        std::memcpy(buffer + at, bytes.data() + at, n);
    }
    // Catches a cancel raised during the last chunk. The length drops back to 0 although the
    // buffer already holds the bytes.
    if (cancelled()) {
        *out_length = 0;
        return 5;
    }
    if (script.read_length) *out_length = *script.read_length;
    return 0;
}

void destroy_grant(void* context) {
    auto* grant = static_cast<FakeGrant*>(context);
    // The owner is reached through the grant, so the count must come before the delete.
    grant->owner->grants.destroyed.fetch_add(1);
    delete grant;
}

std::int32_t grant_resource(void* context, std::uint32_t kind, const char* locator,
                            std::uint32_t locator_length, RawFileReadGrantV1* record) {
    auto& host = self(context);
    auto& script = host.grants;
    ++script.calls;
    if (record == nullptr) return 4;
    // Cleared before the lookup, so a caller refused with 1 holds an all-zero record.
    std::memset(record, 0, sizeof *record);
    const auto* bytes = find_file(host.resources, kind, locator, locator_length);
    // Any scripted status, even 0, produces a grant when no file is found; its read then meets the
    // missing-file case.
    const bool forced = script.status.has_value();
    if (bytes == nullptr && !forced) return 1;
    auto* grant =
        new FakeGrant{&host, bytes ? *bytes : FakeHostServices::FileBytes(), bytes != nullptr};
    // Each grant counted here ends up in either destroyed or reclaimed, so a difference between
    // made and their sum is a grant still held.
    script.made.fetch_add(1);
    *record = {kRecordVersion, sizeof *record, grant, &read_grant, &destroy_grant};
    if (script.header) {
        record->version = script.header->version;
        record->size = script.header->size;
    }
    if (script.null_read) record->read = nullptr;
    if (script.null_destroy) record->destroy = nullptr;
    if (script.null_context) record->context = nullptr;
    // A grant whose record can no longer be destroyed by the product is freed here, so that
    // the only leak a test can see is the product's.
    if (record->destroy == nullptr || record->context == nullptr) {
        delete grant;
        script.reclaimed.fetch_add(1);
    }
    // A forced failure status still comes with a filled record, so the product can be handed a
    // grant and an error together.
    return forced ? *script.status : 0;
}

// Takes the same steps in the same order as answer_two_call, but a null key is refused as well,
// and that check comes before the scripted statuses.
std::int32_t read_preference(void* context, const char* key, std::uint32_t key_length,
                             std::uint8_t* buffer, std::uint64_t capacity,
                             std::uint64_t* out_length) {
    auto& preferences = self(context).preferences;
    ++preferences.read_calls;
    if (key == nullptr || out_length == nullptr) return 4;
    const bool size_call = buffer == nullptr && capacity == 0;
    *out_length = 0;
    if (size_call && preferences.first_status) return *preferences.first_status;
    if (!size_call && preferences.second_status) return *preferences.second_status;
    const auto found = preferences.values.find(std::string(key, key_length));
    if (found == preferences.values.end()) return 1;
    *out_length = found->second.size();
    if (size_call) return 0;
    if (capacity < found->second.size()) return 2;
    copy_out(buffer, found->second);
    *out_length += preferences.second_length_extra;
    return 0;
}

std::int32_t write_preference(void* context, const char* key, std::uint32_t key_length,
                              const char* value, std::uint64_t value_length) {
    auto& preferences = self(context).preferences;
    ++preferences.write_calls;
    // Returned before the arguments are looked at, and nothing is stored.
    if (preferences.write_status) return *preferences.write_status;
    if (key == nullptr || (value == nullptr && value_length != 0)) return 0;
    if (!preferences.persisted) return 3;
    const std::string name(key, key_length);
    const std::string text = value_length == 0 ? std::string() : std::string(value, value_length);
    const auto found = preferences.values.find(name);
    // Storing "on" under a new key returns 1, and storing it again returns 2 without touching the
    // map. Results 0 and 3 above also leave the map unchanged.
    if (found != preferences.values.end() && found->second == text) return 2;
    preferences.values[name] = text;
    return 1;
}

std::int32_t write_log(void* context, std::uint32_t level, const char* category,
                       std::uint32_t category_length, const char* message,
                       std::uint32_t message_length) {
    auto& log = self(context).log;
    ++log.calls;
    if (log.status) return *log.status;
    // A refused message is counted as a call but leaves no record.
    if (log.refused_prefix &&
        std::string_view(message, message_length).starts_with(*log.refused_prefix)) {
        return -1;
    }
    log.records.push_back(
        {level, std::string(category, category_length), std::string(message, message_length)});
    return 0;
}

std::int32_t read_input(void* context, RawInputSnapshotV1* record) {
    auto& input = self(context).input;
    ++input.calls;
    if (record == nullptr) return 2;
    if (input.status != 0) return input.status;
    // A stored record with edges goes whole to a product that asks for it; a product of the held
    // state gets its held part under its own header.
    const bool asks_edges = record->version == drav_entry_abi::kInputSnapshotWithEdgesVersion &&
                            record->size == sizeof(drav_entry_abi::RawInputSnapshotV2);
    // The product's version and size must be read before the copy below overwrites them. This
    // bound keeps the copy inside the record the product really has.
    const std::size_t room =
        asks_edges ? sizeof(drav_entry_abi::RawInputSnapshotV2) : sizeof *record;
    std::memcpy(record, input.record.data(), std::min(input.record.size(), room));
    // The copied header describes the longer stored record, so it is rewritten to match the
    // shorter one the product received.
    if (!asks_edges && input.record.size() > sizeof *record) {
        record->version = drav_entry_abi::kRecordVersion;
        record->size = sizeof *record;
    }
    return 0;
}

std::int32_t write_clipboard(void* context, const char* text, std::uint32_t length) {
    auto& clipboard = self(context).clipboard;
    ++clipboard.write_calls;
    if (clipboard.write_status) return *clipboard.write_status;
    // Empty text is refused, so a write cannot clear the contents.
    if (text == nullptr || length == 0) return 2;
    clipboard.contents.assign(text, length);
    return 0;
}

std::int32_t read_clipboard(void* context, char* buffer, std::uint64_t capacity,
                            std::uint32_t* out_length) {
    auto& clipboard = self(context).clipboard;
    ++clipboard.read_calls;
    if (out_length == nullptr) return 2;
    *out_length = 0;
    if (clipboard.read_status) return *clipboard.read_status;
    if (buffer == nullptr || capacity == 0) return 2;
    // There is no size query: a buffer that is too small gets 2 and a length of 0, not the size
    // needed.
    if (clipboard.contents.size() > capacity) return 2;
    if (!clipboard.contents.empty())
        std::memcpy(buffer, clipboard.contents.data(), clipboard.contents.size());
    *out_length =
        clipboard.read_length.value_or(static_cast<std::uint32_t>(clipboard.contents.size()));
    return 0;
}

void request_exit(void* context) {
    ++self(context).exit.requests;
}

// The member pointer is a template argument, so each service gets its own plain function that fits
// the table's signature. The product's record is written only on status 0 and otherwise keeps what
// it held.
template <class Record, FakeHostServices::RecordScript<Record> FakeHostServices::*member>
std::int32_t read_record(void* context, Record* record) {
    auto& script = self(context).*member;
    ++script.calls;
    if (record == nullptr) return 1;
    if (script.status == 0) *record = script.record;
    return script.status;
}

std::int32_t save_graphics_quality(void* context, std::uint32_t quality) {
    auto& save = self(context).graphics_save;
    ++save.calls;
    // Kept even when the scripted status is a failure. The graphics record is not changed, so a
    // later read still reports its old values.
    save.last_quality = quality;
    return save.status;
}

std::int32_t start_recording(void* context, const RawGameplayRecordingRequestV1* request) {
    auto& control = self(context).recording_control;
    ++control.start_calls;
    // A null request leaves the previous one in place.
    if (request != nullptr) control.last_request = *request;
    return control.start_status;
}

std::int32_t stop_recording(void* context) {
    auto& control = self(context).recording_control;
    ++control.stop_calls;
    return control.stop_status;
}

std::int32_t perform_recording_action(void* context, std::uint32_t action) {
    auto& control = self(context).recording_control;
    ++control.perform_calls;
    control.last_action = action;
    return control.perform_status;
}

}  // namespace

const std::string& FakeHostServices::FileBytes::str() const {
    // Static, so the reference returned for an object without bytes stays valid after the call.
    static const std::string empty;
    return bytes_ ? *bytes_ : empty;
}

FakeHostServices::FakeHostServices() {
    input.record = empty_input_record();
}

// The record is kept as raw bytes so that input.record can hold either the held-state layout or
// the longer one with edges. This one has a valid header and zeros elsewhere.
std::vector<unsigned char> FakeHostServices::empty_input_record() {
    RawInputSnapshotV1 record{};
    record.version = kRecordVersion;
    record.size = sizeof record;
    std::vector<unsigned char> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

void FakeHostServices::fill(HostTableBuilder& builder) {
    auto& t = builder.edit();
    void* me = this;
    // The sizes follow the number of functions: 16 bytes for header and context plus 8 for each
    // pointer, giving 24 for one, 32 for two and 48 for the four of gameplay_recording.
    const RawHeaderV1 h24{kRecordVersion, 24};
    const RawHeaderV1 h32{kRecordVersion, 32};
    t.clock = {me, &read_clock};
    t.content = {h24, me, &read_content};
    t.input = {h24, me, &read_input};
    t.preferences = {h32, me, &read_preference, &write_preference};
    t.logical_resources = {h24, me, &read_resource};
    t.log = {h24, me, &write_log};
    t.wall_clock = {h24, me, &read_unix_seconds};
    t.presentation_surface = {h24, me,
                              &read_record<RawPresentationSurfaceV1, &FakeHostServices::surface>};
    t.exit_request = {h24, me, &request_exit};
    t.graphics_settings = {h32, me,
                           &read_record<RawGraphicsSettingsV1, &FakeHostServices::graphics>,
                           &save_graphics_quality};
    t.gameplay_recording = {{kRecordVersion, 48},
                            me,
                            &start_recording,
                            &stop_recording,
                            &read_record<RawGameplayRecordingV1, &FakeHostServices::recording>,
                            &perform_recording_action};
    t.display_metrics = {h24, me, &read_record<RawDisplayMetricsV1, &FakeHostServices::metrics>};
    t.scene_metrics = {h24, me, &read_record<RawSceneMetricsV1, &FakeHostServices::scene>};
    t.lighting_telemetry = {
        h24, me, &read_record<RawLocalLightingTelemetryV1, &FakeHostServices::telemetry>};
    t.resource_grants = {h24, me, &grant_resource};
    // The context here is the text_measurement member and not the host, so this callback must not
    // go through self().
    t.text_measurement = {h24, &text_measurement, &fake_measure_host_text};
    t.clipboard = {h32, me, &write_clipboard, &read_clipboard};
}

// Each call builds a separate table, but all of them point back at this one host and share its
// state.
HostTableBuilder FakeHostServices::table(std::uint32_t size) {
    HostTableBuilder builder(size);
    fill(builder);
    return builder;
}

}  // namespace drav_test_product
