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

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

std::string json_number(double value) {
    return std::isfinite(value) ? fmt::format("{:.17g}", value) : std::string("null");
}

// Scripted content reads of create, made through a reading of the table it is handed. A script
// that does not parse is left to the constructor, which reports it.
void read_content_in_create(const HostServicesTableV1* host_services) {
    const auto config = TestProductConfig::from_environment();
    if (!config || host_services == nullptr) return;
    for (const auto& item : config->script) {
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
    read_content_in_create(host_services);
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
    transcript.begin_call("destroy");
    const std::uint32_t status = TestEntry::destroy(handle);
    transcript.end_call(status);
    return status;
}

void set_program(RawShaderProgramV1& program, std::string_view vertex, std::string_view fragment) {
    program = RawShaderProgramV1{};
    program.vertex_path_length = static_cast<std::uint32_t>(vertex.size());
    program.fragment_path_length = static_cast<std::uint32_t>(fragment.size());
    vertex.copy(program.vertex_path, sizeof program.vertex_path);
    fragment.copy(program.fragment_path, sizeof program.fragment_path);
}

// Until the presentation and audio pulls exist, every pull answers "invalid argument".
template <class Record>
std::uint32_t placeholder_pull(void*, Record*) {
    return kStatusInvalidArgument;
}
std::uint32_t placeholder_audio_residency(void*, const RawAudioResidencyRequestV1*,
                                          const RawResidentAudioTableV1*, void**) {
    return kStatusInvalidArgument;
}
std::uint32_t placeholder_audio_playback(void*, const RawAudioPlaybackReportV1*) {
    return kStatusInvalidArgument;
}

constexpr RawPresentationTableV1 kPlaceholderPresentation{
    {kRecordVersion, sizeof(RawPresentationTableV1)},
    &test_product_composition,
    &placeholder_pull<RawFramePullV1>,
    &placeholder_pull<RawCameraClipPullV1>,
    &placeholder_pull<RawCameraProjectionPullV1>,
    &placeholder_pull<RawCameraUpPullV1>,
    &placeholder_pull<RawWorldUiPullV1>,
    &placeholder_pull<RawShadowFocusPullV1>,
    nullptr,
    &placeholder_pull<RawArrayPullV1>,
    &placeholder_pull<RawArrayPullV1>,
    &placeholder_pull<RawArrayPullV1>,
    &placeholder_pull<RawArrayPullV1>,
    &placeholder_pull<RawArrayPullV1>,
    &placeholder_pull<RawArrayPullV1>,
    &placeholder_pull<RawArrayPullV1>,
    &placeholder_pull<RawArrayPullV1>,
};

constexpr RawAudioTableV1 kPlaceholderAudio{
    {kRecordVersion, sizeof(RawAudioTableV1)},
    &placeholder_pull<RawArrayPullV1>,
    &placeholder_pull<RawAudioProfileV1>,
    &placeholder_audio_residency,
    &placeholder_audio_playback,
};

}  // namespace

std::uint32_t test_product_composition(RawRenderCompositionV1* record) {
    if (record == nullptr || reinterpret_cast<std::uintptr_t>(record) % 4 != 0 ||
        record->version != kRecordVersion || record->size != sizeof(RawRenderCompositionV1))
        return kStatusInvalidArgument;
    std::uint32_t kinds[kMaxRenderPasses] = {1, 2, 3, 4, 5, 6, 7, 0};
    std::uint32_t count = 7;
    if (std::string_view text = environment("DRAV_TEST_PRODUCT_COMPOSITION"); !text.empty()) {
        count = 0;
        while (!text.empty()) {
            const auto comma = text.find(',');
            const std::string_view item = text.substr(0, comma);
            std::uint32_t kind = 0;
            const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), kind);
            if (item.empty() || error != std::errc() || end != item.data() + item.size() ||
                count == kMaxRenderPasses)
                return kStatusInvalidArgument;
            kinds[count++] = kind;
            text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        }
        for (std::uint32_t i = count; i < kMaxRenderPasses; ++i)
            kinds[i] = 0;
    }
    record->pass_count = count;
    std::copy(std::begin(kinds), std::end(kinds), record->pass_kinds);
    const bool shadow_fragment = environment("DRAV_TEST_PRODUCT_SHADOW_FRAGMENT") != "0";
    set_program(record->shadow, "shaders/shadow.vert.spv",
                shadow_fragment ? "shaders/shadow.frag.spv" : "");
    set_program(record->basic, "shaders/basic.vert.spv", "shaders/basic.frag.spv");
    set_program(record->post, "shaders/post.vert.spv", "shaders/post.frag.spv");
    set_program(record->sprite, "shaders/sprite.vert.spv", "shaders/sprite.frag.spv");
    return kStatusOk;
}

RawApplicationDescriptorV1 TestProductDescriptor::raw() const {
    return RawApplicationDescriptorV1::from({identity, display_name, kind, capability_flags});
}

std::expected<TestProductDescriptor, std::string> TestProductDescriptor::from_environment() {
    TestProductDescriptor descriptor;
    if (const auto kind = environment("DRAV_TEST_PRODUCT_KIND"); !kind.empty()) {
        const auto [end, error] =
            std::from_chars(kind.data(), kind.data() + kind.size(), descriptor.kind);
        if (error != std::errc() || end != kind.data() + kind.size())
            return std::unexpected(
                fmt::format("DRAV_TEST_PRODUCT_KIND \"{}\" is not a decimal 32-bit number", kind));
    }
    if (auto flags = environment("DRAV_TEST_PRODUCT_FLAGS"); !flags.empty()) {
        const std::string_view original = flags;
        if (flags.starts_with("0x") || flags.starts_with("0X")) flags.remove_prefix(2);
        const auto [end, error] = std::from_chars(flags.data(), flags.data() + flags.size(),
                                                  descriptor.capability_flags, 16);
        if (flags.empty() || error != std::errc() || end != flags.data() + flags.size())
            return std::unexpected(fmt::format(
                "DRAV_TEST_PRODUCT_FLAGS \"{}\" is not a hexadecimal 64-bit number", original));
    }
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
    if (descriptor.kind == kApplicationKindPresentation) {
        table.presentation = &kPlaceholderPresentation;
        if ((descriptor.capability_flags & kCapabilityAudio) != 0) table.audio = &kPlaceholderAudio;
    }
    return table;
}

}  // namespace drav_test_product
