/*
 * Builds the test product's descriptor from environment variables and its entry table from
 * TestEntry's, with recording wrappers over create, initialize, update, shutdown and destroy. A
 * wrapper opens a transcript line, forwards the call, closes the line with the returned status and
 * hands that status back unchanged. Actions noted while the forwarded entry runs land in the same
 * line, because the transcript is shared by the whole process. The descriptor also decides which
 * optional tables the entry table carries, so one descriptor should serve both raw() and
 * test_product_entry_table.
 */
#include "drav_test_product/test_product.h"

#include "drav_test_product/transcript.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace drav_test_product {

using namespace drav_entry_abi;

namespace {

// An unset variable and one set to an empty text look the same to the caller. The view points into
// the environment's own storage, so it must not be kept across a later setenv or unsetenv.
std::string_view environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

// Seventeen significant digits let a double be read back exactly. JSON has no NaN or infinity, so
// those become null. A float argument is widened first, so 0.1f prints as 0.10000000149011612.
std::string json_number(double value) {
    return std::isfinite(value) ? fmt::format("{:.17g}", value) : std::string("null");
}

// Scripted content reads of create, made through a reading of the table it is handed. A script
// that does not parse is left to the constructor, which reports it.
void read_content_in_create(const HostServicesTableV1* host_services) {
    const auto config = TestProductConfig::from_environment();
    if (!config || host_services == nullptr) return;
    for (const auto& item : config->script) {
        // A call of 0 means the item has no @n, and 1 means the first call. Both run here, while
        // create@2 is skipped.
        if (item.entry != "create" || item.action != ScriptItem::Action::ReadContent ||
            item.call > 1)
            continue;
        auto host = RawProductHost::read(host_services);
        if (host) record_content_read(*host, item.number);
    }
}

// Recording entries: the transcript gets one line per call, around TestApplication's entries.
void* recorded_create(void* context, const HostServicesTableV1* host_services,
                      std::uint32_t* status_out) {
    auto& transcript = Transcript::process();
    transcript.begin_call("create");
    // This must follow begin_call, because the transcript drops actions that arrive while no line
    // is open. It comes before TestEntry::create, so these reads are listed ahead of the actions
    // noted there.
    read_content_in_create(host_services);
    // A local status keeps the result available for the transcript even when the caller passes a
    // null status_out.
    std::uint32_t status = kStatusOk;
    void* handle = TestEntry::create(context, host_services, &status);
    transcript.end_call(status);
    if (status_out != nullptr) *status_out = status;
    return handle;
}

std::uint32_t recorded_initialize(void* handle) {
    auto& transcript = Transcript::process();
    transcript.begin_call("initialize");
    const std::uint32_t status = TestEntry::initialize(handle);
    transcript.end_call(status);
    return status;
}

std::uint32_t recorded_update(void* handle, double time_seconds, float delta_seconds) {
    auto& transcript = Transcript::process();
    transcript.begin_call("update");
    transcript.field("time", json_number(time_seconds));
    transcript.field("delta", json_number(delta_seconds));
    const std::uint32_t status = TestEntry::update(handle, time_seconds, delta_seconds);
    transcript.end_call(status);
    return status;
}

std::uint32_t recorded_shutdown(void* handle) {
    auto& transcript = Transcript::process();
    transcript.begin_call("shutdown");
    const std::uint32_t status = TestEntry::shutdown(handle);
    transcript.end_call(status);
    return status;
}

std::uint32_t recorded_destroy(void** handle) {
    auto& transcript = Transcript::process();
    // The transcript belongs to the process and not to the handle, so its line can still be closed
    // after the application is gone.
    transcript.begin_call("destroy");
    const std::uint32_t status = TestEntry::destroy(handle);
    transcript.end_call(status);
    return status;
}

// The presentation table of TestEntry, with the recorded composition entry in its first slot.
const RawPresentationTableV1* presentation_table() {
    // The copy is made on the first call and kept in a static, so the pointer put into an entry
    // table stays valid after this function returns.
    static const RawPresentationTableV1 table = [] {
        RawPresentationTableV1 t = *TestEntry::presentation_table();
        t.composition = &test_product_composition;
        return t;
    }();
    return &table;
}

}  // namespace

// Forwards the record and its status as they are. It opens no transcript line, so composition
// pulls do not appear as calls.
std::uint32_t test_product_composition(RawRenderCompositionV1* record) {
    return TestEntry::composition(record);
}

RawApplicationDescriptorV1 TestProductDescriptor::raw() const {
    return RawApplicationDescriptorV1::from({identity, display_name, kind, capability_flags});
}

// Unset or empty kind and flags keep the defaults, and the first malformed variable ends the
// reading with an error text. Only the form of the numbers is checked here, so a kind such as 3
// goes through and is left to the host's validation.
std::expected<TestProductDescriptor, std::string> TestProductDescriptor::from_environment() {
    TestProductDescriptor descriptor;
    if (const auto kind = environment_text("DRAV_TEST_PRODUCT_KIND"); !kind.empty()) {
        const auto [end, error] =
            std::from_chars(kind.data(), kind.data() + kind.size(), descriptor.kind);
        // from_chars stops at the first character it cannot use and still reports success: "2x"
        // yields 2 with end before the x. Comparing end with the end of the text is what refuses
        // it.
        if (error != std::errc() || end != kind.data() + kind.size())
            return std::unexpected(
                fmt::format("DRAV_TEST_PRODUCT_KIND \"{}\" is not a decimal 32-bit number", kind));
    }
    if (auto flags = environment_text("DRAV_TEST_PRODUCT_FLAGS"); !flags.empty()) {
        const std::string_view original = flags;
        // from_chars takes no 0x prefix, even in base 16: it would read the 0 of "0x1" and stop at
        // the x. A bare "0x" becomes empty here and is refused below, where the message still
        // quotes the original text.
        if (flags.starts_with("0x") || flags.starts_with("0X")) flags.remove_prefix(2);
        const auto [end, error] = std::from_chars(flags.data(), flags.data() + flags.size(),
                                                  descriptor.capability_flags, 16);
        if (flags.empty() || error != std::errc() || end != flags.data() + flags.size())
            return std::unexpected(fmt::format(
                "DRAV_TEST_PRODUCT_FLAGS \"{}\" is not a hexadecimal 64-bit number", original));
    }
    // Read with getenv directly, because here an empty value differs from an unset one: it
    // replaces the default identity.
    if (const char* identity = std::getenv("DRAV_TEST_PRODUCT_IDENTITY"); identity != nullptr) {
        // Any text that fits the record goes through, so that the host's checks can be tried.
        if (std::string_view(identity).size() > sizeof(RawApplicationDescriptorV1::identity))
            return std::unexpected("DRAV_TEST_PRODUCT_IDENTITY is longer than 128 bytes");
        descriptor.identity = identity;
    }
    return descriptor;
}

RawApplicationEntryTableV1 test_product_entry_table(EntryConstructor* constructor,
                                                    const TestProductDescriptor& descriptor) {
    RawApplicationEntryTableV1 table = TestEntry::entry_table(constructor);
    table.create = &recorded_create;
    table.initialize = &recorded_initialize;
    table.update = &recorded_update;
    table.shutdown = &recorded_shutdown;
    table.destroy = &recorded_destroy;
    // Both optional tables start out null. Kind 1, the default, gets the presentation table, and
    // also the audio table when the audio flag is set. Another kind gets neither, whatever its
    // flags.
    table.presentation = nullptr;
    table.audio = nullptr;
    if (descriptor.kind == kApplicationKindPresentation) {
        table.presentation = presentation_table();
        if ((descriptor.capability_flags & kCapabilityAudio) != 0)
            table.audio = TestEntry::audio_table();
    }
    return table;
}

}  // namespace drav_test_product
