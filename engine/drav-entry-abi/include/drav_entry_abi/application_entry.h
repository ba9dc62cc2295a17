#pragma once
// The application entry functions: create, initialize, update, shutdown and destroy for an
// application type, with the rules every entry keeps. Nothing unwinds across the interface: each
// entry catches everything and answers a status.

#include "drav_audio/audio_frame.h"
#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/audio_entries.h"
#include "drav_entry_abi/presentation_pulls.h"
#include "drav_entry_abi/presentation_records_v1.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_entry_abi/render_composition_v1.h"
#include "drav_entry_abi/residency.h"
#include "drav_entry_abi/residency/native_host.h"
#include "drav_entry_abi/residency/resident_factories.h"
#include "drav_host_api/product_host.h"
#include "drav_host_api/resource_grants.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace drav_entry_abi {

// What an application offers the entries. Default construction builds it; it must not fail.
// (std::default_initializable would also demand a noexcept destructor, which the entries do not
// rely on: destroy catches what a destructor throws.)
template <class App>
concept ProductApplication = std::is_default_constructible_v<App> &&
    requires(App& app, drav_host_api::ProductHost& host, double time, float delta) {
    { app.initialize(host) } -> std::same_as<std::expected<void, std::uint32_t>>;
    { app.update(host, time, delta) } -> std::same_as<std::expected<void, std::uint32_t>>;
    { app.shutdown(host) } -> std::same_as<void>;
};

// ---------------------------------------------------------------------------------------------
// Presentation and composition: an application with a presentation gets the presentation table,
// whose pulls read the frame it names; its composition entry is a static of the application.

template <class App>
concept ProductPresentation = requires(const App& app) {
    { app.presentation() } -> std::same_as<const drav_presentation::PresentationFrame&>;
};

// Fills the record (header already checked); false refuses it.
template <class App>
concept ProductComposition = requires(RawRenderCompositionV1& record) {
    { App::composition(record) } -> std::same_as<bool>;
};

// ---------------------------------------------------------------------------------------------
// Audio: the four operations behind the audio table, in its slot order.

// What the application says of a source's asset: 0 not managed by the residency (the host loads
// the file), 1 pending, 2 not available, 3 resident with its handle.
struct AudioResidency {
    std::uint32_t state = kAudioResidencyUnknown;
    drav_residency::RetainHandle handle;
};

template <class App>
concept ProductAudio = requires(App& app, const drav_audio::AudioAssetLocator& locator,
                                const drav_audio::AudioSource& source, std::uint32_t state) {
    { std::as_const(app).audio() } -> std::same_as<const drav_audio::AudioFrame&>;
    { app.audio_profile(locator) } -> std::same_as<drav_audio::AudioProfile>;
    { app.audio_residency(source) } -> std::same_as<AudioResidency>;
    // The voice state less one: 0 waiting for data, 1 voice held, 2 no voice.
    { app.audio_playback(source, state) } -> std::same_as<void>;
};

// The context behind the entry table: what create installs into the new host record, and the
// one-shot flag that refuses a second create.
class EntryConstructor {
  public:
    // The game's case: nothing to install.
    EntryConstructor() = default;
    EntryConstructor(std::optional<drav_host_api::ResourceGrantSet> grants,
                     std::unique_ptr<residency::NativeResidencyHost> residency) noexcept
        : residency_(std::move(residency)), grants_(std::move(grants)) {}
    EntryConstructor(const EntryConstructor&) = delete;
    EntryConstructor& operator=(const EntryConstructor&) = delete;

    struct Taken {
        std::optional<drav_host_api::ResourceGrantSet> grants;
        std::unique_ptr<residency::NativeResidencyHost> residency;
        bool first = false;  // the application had not been constructed yet
    };
    // Moves both optional parts out and clears the flag.
    Taken take() noexcept {
        Taken taken{std::move(grants_), std::move(residency_), unconstructed_};
        grants_.reset();
        unconstructed_ = false;
        return taken;
    }

    bool unconstructed() const noexcept { return unconstructed_; }

  private:
    std::unique_ptr<residency::NativeResidencyHost> residency_;
    std::optional<drav_host_api::ResourceGrantSet> grants_;
    bool unconstructed_ = true;
};

namespace entry_report {
// "[product-product-error] code=<code>" and a line feed on standard error.
void application_error(std::uint32_t code) noexcept;
// Must be called inside a catch handler: "[product-product-exception] entry=<entry> what=<text>",
// the text cut to 256 bytes with control bytes as "?", "unknown" for a non-standard exception.
void caught_exception(const char* entry) noexcept;
// One line on standard error, then std::abort().
[[noreturn]] void allocation_failed(std::size_t bytes) noexcept;
// "[resource-residency-error] frame=<frame> nowNanoseconds=<now> error=<Name>" and a line feed
// on standard error.
void residency_error(std::uint64_t frame, std::uint64_t now,
                     drav_residency::ResourceError error) noexcept;
}  // namespace entry_report

template <ProductApplication App>
class ApplicationEntry {
  public:
    // The application block: one 16-byte-aligned allocation holding the application, then its
    // host record. Its address is the application handle.
    struct alignas(16) Block {
        alignas(App) unsigned char app[sizeof(App)];
        alignas(RawProductHost) unsigned char host[sizeof(RawProductHost)];
    };
    static constexpr std::align_val_t kBlockAlignment{alignof(Block)};

    // The entry table of this application: the lifecycle and residency entries, the presentation
    // and audio tables the application qualifies for; `constructor` becomes its context.
    static RawApplicationEntryTableV1 entry_table(EntryConstructor* constructor) noexcept {
        RawApplicationEntryTableV1 table{};
        table.header = {kRecordVersion, sizeof table};
        table.context = constructor;
        table.create = &create;
        table.initialize = &initialize;
        table.update = &update;
        table.shutdown = &shutdown;
        table.destroy = &destroy;
        // Residency entries.
        table.install_residency = &install_residency;
        table.advance_residency = &advance_residency;
        table.resolve_residency = &resolve_residency;

        // Presentation and audio, where the application offers them.
        if constexpr (ProductPresentation<App>) table.presentation = presentation_table();
        if constexpr (ProductAudio<App>) table.audio = audio_table();
        return table;
    }

    static App* application(void* handle) noexcept {
        return handle == nullptr ? nullptr
                                 : std::launder(reinterpret_cast<App*>(block(handle)->app));
    }
    static RawProductHost* host(void* handle) noexcept {
        return handle == nullptr
                   ? nullptr
                   : std::launder(reinterpret_cast<RawProductHost*>(block(handle)->host));
    }

    static void* create(void* context, const HostServicesTableV1* host_services,
                        std::uint32_t* status_out) noexcept {
        auto answer = [status_out](std::uint32_t status) -> void* {
            if (status_out != nullptr) *status_out = status;
            return nullptr;
        };
        if (context == nullptr) return answer(kStatusInvalidArgument);
        EntryConstructor::Taken taken = static_cast<EntryConstructor*>(context)->take();
        if (!taken.first || host_services == nullptr) return answer(kStatusInvalidArgument);

        Block* memory =
            static_cast<Block*>(::operator new(sizeof(Block), kBlockAlignment, std::nothrow));
        if (memory == nullptr) entry_report::allocation_failed(sizeof(Block));

        App* app = nullptr;
        try {
            app = ::new (static_cast<void*>(memory->app)) App();
        } catch (...) {
            entry_report::caught_exception("create");
            free_block(memory);
            return answer(kStatusException);
        }

        auto read = RawProductHost::read(host_services);
        if (!read) {
            destroy_application(app, "create");
            free_block(memory);
            return answer(read.error());
        }
        RawProductHost* raw_host =
            ::new (static_cast<void*>(memory->host)) RawProductHost(std::move(*read));

        bool installed = true;
        if (taken.grants) installed = raw_host->install_resource_grants(std::move(*taken.grants));
        if (installed && taken.residency)
            installed = raw_host->install_residency(std::move(taken.residency), {});
        if (!installed) {
            entry_report::application_error(1);
            destroy_application(app, "create");
            raw_host->~RawProductHost();
            free_block(memory);
            return answer(kStatusApplicationError);
        }
        if (status_out != nullptr) *status_out = kStatusOk;
        return memory;
    }

    static std::uint32_t initialize(void* handle) noexcept {
        if (handle == nullptr) return kStatusInvalidArgument;
        RawProductHost& raw_host = *host(handle);
        raw_host.begin_initialize();
        try {
            const auto result = application(handle)->initialize(raw_host);
            raw_host.end_initialize();
            if (!result) {
                entry_report::application_error(result.error());
                return kStatusApplicationError;
            }
            return kStatusOk;
        } catch (...) {
            raw_host.end_initialize();
            entry_report::caught_exception("initialize");
            return kStatusException;
        }
    }

    static std::uint32_t update(void* handle, double time_seconds, float delta_seconds) noexcept {
        if (handle == nullptr) return kStatusInvalidArgument;
        try {
            const auto result =
                application(handle)->update(*host(handle), time_seconds, delta_seconds);
            if (!result) {
                entry_report::application_error(result.error());
                return kStatusApplicationError;
            }
            return kStatusOk;
        } catch (...) {
            entry_report::caught_exception("update");
            return kStatusException;
        }
    }

    static std::uint32_t shutdown(void* handle) noexcept {
        if (handle == nullptr) return kStatusInvalidArgument;
        try {
            application(handle)->shutdown(*host(handle));
            return kStatusOk;
        } catch (...) {
            entry_report::caught_exception("shutdown");
            return kStatusException;
        }
    }

    static std::uint32_t destroy(void** handle_variable) noexcept {
        if (handle_variable == nullptr) return kStatusInvalidArgument;
        void* handle = *handle_variable;
        if (handle == nullptr) return kStatusOk;
        // The block is freed and the variable cleared even when the application's destructor
        // throws.
        const std::uint32_t status =
            destroy_application(application(handle), "destroy") ? kStatusOk : kStatusException;
        host(handle)->~RawProductHost();
        free_block(block(handle));
        *handle_variable = nullptr;
        return status;
    }

    // ---- Residency entries.

    // Admits the host's bootstrap record and installs the residency it describes. The product
    // clears the record's device fields for the devices it takes; the host releases the rest.
    static std::uint32_t install_residency(void* handle,
                                           const RawResidencyBootstrapV1* bootstrap) noexcept {
        if (bootstrap == nullptr || reinterpret_cast<std::uintptr_t>(bootstrap) % 8 != 0)
            return kStatusInvalidArgument;
        if (bootstrap->header.size != sizeof(RawResidencyBootstrapV1)) return kStatusUnsupported;
        if (handle == nullptr) return kStatusInvalidArgument;
        try {
            // The record is the host's and writable: only the device fields it hands over are
            // written.
            auto admitted =
                residency::bootstrap::admit(const_cast<RawResidencyBootstrapV1&>(*bootstrap));
            if (!admitted || !host(handle)->install_residency(std::move(*admitted), {})) {
                entry_report::application_error(1);
                return kStatusApplicationError;
            }
            return kStatusOk;
        } catch (...) {
            entry_report::caught_exception("install_residency");
            return kStatusException;
        }
    }

    // Once per host frame, before the product's update.
    static std::uint32_t advance_residency(void* handle, std::uint64_t now_nanoseconds,
                                           std::uint64_t frame) noexcept {
        if (handle == nullptr) return kStatusInvalidArgument;
        try {
            const auto advanced = host(handle)->advance_residency(now_nanoseconds, frame);
            if (!advanced) {
                entry_report::residency_error(frame, now_nanoseconds, advanced.error());
                entry_report::application_error(1);
                return kStatusApplicationError;
            }
            return kStatusOk;
        } catch (...) {
            entry_report::caught_exception("advance_residency");
            return kStatusException;
        }
    }

    // With a resident render table and an output: the host's render resources of a resident
    // handle. With neither: whether the handle names a resident resource.
    static std::uint32_t resolve_residency(void* handle, std::uint64_t identity, std::uint32_t slot,
                                           std::uint32_t generation,
                                           const RawResidentRenderTableV1* render_table,
                                           void** resources_out) noexcept {
        if ((render_table == nullptr) != (resources_out == nullptr)) return kStatusInvalidArgument;
        const drav_residency::RetainHandle resident{identity, generation, slot};
        try {
            if (resources_out != nullptr) {
                *resources_out = nullptr;
                if (identity == 0 || generation == 0) return kStatusInvalidArgument;
                const auto factory =
                    residency::NativeRenderResourcesFactory::from_raw(render_table);
                if (!factory) return kStatusUnsupported;
                if (handle == nullptr) return kStatusApplicationError;
                auto resources = host(handle)->resident_render_resources(resident, *factory);
                if (!resources) return kStatusApplicationError;
                *resources_out = resources->take();
                return kStatusOk;
            }
            if (handle == nullptr || identity == 0 || generation == 0)
                return kStatusInvalidArgument;
            if (!host(handle)->validate_resident_mesh(resident)) {
                entry_report::application_error(1);
                return kStatusApplicationError;
            }
            return kStatusOk;
        } catch (...) {
            entry_report::caught_exception("resolve_residency");
            return kStatusException;
        }
    }

    // -----------------------------------------------------------------------------------------
    // Presentation table: the composition entry and the pulls of the named frame.

    static const RawPresentationTableV1* presentation_table() noexcept requires
        ProductPresentation<App> {
        static constexpr RawPresentationTableV1 table{
            {kRecordVersion, sizeof(RawPresentationTableV1)},
            composition_entry(),
            &pull<RawFramePullV1, presentation_pulls::frame>,
            &pull<RawCameraClipPullV1, presentation_pulls::camera_clip>,
            &pull<RawCameraProjectionPullV1, presentation_pulls::camera_projection>,
            &pull<RawCameraUpPullV1, presentation_pulls::camera_up>,
            &pull<RawWorldUiPullV1, presentation_pulls::world_ui>,
            &pull<RawShadowFocusPullV1, presentation_pulls::shadow_focus>,
            nullptr,
            &pull<RawArrayPullV1, presentation_pulls::lights>,
            &pull<RawArrayPullV1, presentation_pulls::materials>,
            &pull<RawArrayPullV1, presentation_pulls::resources>,
            &pull<RawArrayPullV1, presentation_pulls::particles>,
            &pull<RawArrayPullV1, presentation_pulls::terrain>,
            &pull<RawArrayPullV1, presentation_pulls::mesh_residency>,
            &pull<RawArrayPullV1, presentation_pulls::mesh_lod_dither>,
            &pull<RawArrayPullV1, presentation_pulls::mesh_morph>,
        };
        return &table;
    }

    // Runs before create: no application. 4-byte alignment is all the record needs.
    static std::uint32_t composition(RawRenderCompositionV1* record) noexcept requires
        ProductComposition<App> {
        if (record == nullptr || reinterpret_cast<std::uintptr_t>(record) % 4 != 0 ||
            record->version != kRecordVersion || record->size != sizeof(RawRenderCompositionV1))
            return kStatusInvalidArgument;
        try {
            return App::composition(*record) ? kStatusOk : kStatusInvalidArgument;
        } catch (...) {
            entry_report::caught_exception("composition");
            return kStatusException;
        }
    }

    template <class Record,
              std::uint32_t (*Pull)(const drav_presentation::PresentationFrame*, Record*) noexcept>
    static std::uint32_t pull(void* handle, Record* record) noexcept {
        try {
            const drav_presentation::PresentationFrame* front =
                handle == nullptr ? nullptr : &std::as_const(*application(handle)).presentation();
            return Pull(front, record);
        } catch (...) {
            entry_report::caught_exception("presentation");
            return kStatusException;
        }
    }

    // -----------------------------------------------------------------------------------------
    // Audio table.

    static const RawAudioTableV1* audio_table() noexcept requires ProductAudio<App> {
        static constexpr RawAudioTableV1 table{
            {kRecordVersion, sizeof(RawAudioTableV1)},
            &audio,
            &audio_profile,
            &audio_residency,
            &audio_playback,
        };
        return &table;
    }

    static std::uint32_t audio(void* handle,
                               RawArrayPullV1* record) noexcept requires ProductAudio<App> {
        try {
            const drav_audio::AudioFrame* frame =
                handle == nullptr ? nullptr : &std::as_const(*application(handle)).audio();
            return audio_entries::pull(frame, record);
        } catch (...) {
            entry_report::caught_exception("audio");
            return kStatusException;
        }
    }

    static std::uint32_t audio_profile(void* handle, RawAudioProfileV1* record) noexcept requires
        ProductAudio<App> {
        try {
            auto locator = audio_entries::profile_locator(record);
            if (!locator) return locator.error();
            if (handle == nullptr) return kStatusInvalidArgument;
            return audio_entries::write_profile(application(handle)->audio_profile(*locator),
                                                *record);
        } catch (...) {
            entry_report::caught_exception("audio_profile");
            return kStatusException;
        }
    }

    static std::uint32_t audio_playback(
        void* handle, const RawAudioPlaybackReportV1* report) noexcept requires ProductAudio<App> {
        try {
            if (!audio_entries::playback_report_ok(report) || handle == nullptr)
                return kStatusInvalidArgument;
            App& app = *application(handle);
            const drav_audio::AudioSource* source = audio_entries::find_source(
                std::as_const(app).audio(), report->revision, report->source_id, report->generation,
                report->locator_length, report->locator);
            if (source == nullptr) return kStatusInvalidArgument;
            const drav_audio::AudioSource copy = *source;
            app.audio_playback(copy, report->voice_state - 1);
            return kStatusOk;
        } catch (...) {
            entry_report::caught_exception("audio_playback");
            return kStatusException;
        }
    }

    static std::uint32_t audio_residency(void* handle, const RawAudioResidencyRequestV1* request,
                                         const RawResidentAudioTableV1* audio_table,
                                         void** resources_out) noexcept requires ProductAudio<App> {
        const auto aligned8 = [](const void* p) {
            return reinterpret_cast<std::uintptr_t>(p) % 8 == 0;
        };
        try {
            if (resources_out != nullptr) {
                if (!aligned8(resources_out)) return kStatusInvalidArgument;
                *resources_out = nullptr;
            }
            if (request == nullptr || !aligned8(request) || !aligned8(audio_table) ||
                (audio_table == nullptr) != (resources_out == nullptr))
                return kStatusInvalidArgument;
            if (!audio_entries::residency_request_ok(*request) || handle == nullptr)
                return kStatusInvalidArgument;
            App& app = *application(handle);
            const drav_audio::AudioSource* source = audio_entries::find_source(
                std::as_const(app).audio(), request->revision, request->source_id,
                request->generation, request->locator_length, request->locator);
            if (source == nullptr) return kStatusInvalidArgument;
            // The host's record: the entry answers in the state and handle fields.
            auto& answer = const_cast<RawAudioResidencyRequestV1&>(*request);
            const AudioResidency residency = app.audio_residency(*source);
            const drav_residency::RetainHandle h = residency.handle;
            if (residency.state != kAudioResidencyResident || audio_table == nullptr) {
                audio_entries::answer_request(answer, residency.state, h.scope, h.slot,
                                              h.generation);
                return kStatusOk;
            }
            const auto factory = residency::NativeAudioResourcesFactory::from_raw(audio_table);
            if (!factory) return kStatusUnsupported;
            return pin_resident_audio(*host(handle), answer, h, *factory, resources_out);
        } catch (...) {
            entry_report::caught_exception("audio_residency");
            return kStatusException;
        }
    }

    // The last step of audio_residency, for a resident sound and a usable table: pins it for the
    // host (the factory's bytes are the table's allocation plus the residency's own record). Busy
    // and Budget are "pending" to the host; any other error is 4.
    template <class Host>
    static std::uint32_t pin_resident_audio(Host& raw_host, RawAudioResidencyRequestV1& answer,
                                            drav_residency::RetainHandle handle,
                                            const residency::NativeAudioResourcesFactory& factory,
                                            void** resources_out) {
        auto pinned = raw_host.resident_audio_resources(handle, factory);
        if (!pinned) {
            const auto error = pinned.error();
            if (error != drav_residency::ResourceError::Busy &&
                error != drav_residency::ResourceError::Budget)
                return kStatusApplicationError;
            audio_entries::answer_request(answer, kAudioResidencyPending, 0, 0, 0);
            return kStatusOk;
        }
        *resources_out = pinned->take();
        audio_entries::answer_request(answer, kAudioResidencyResident, handle.scope, handle.slot,
                                      handle.generation);
        return kStatusOk;
    }

  private:
    static Block* block(void* handle) noexcept { return static_cast<Block*>(handle); }

    static constexpr CompositionFnV1 composition_entry() noexcept {
        if constexpr (ProductComposition<App>) {
            return &composition;
        } else {
            return nullptr;
        }
    }

    static void free_block(Block* memory) noexcept {
        ::operator delete(static_cast<void*>(memory), kBlockAlignment);
    }

    // False when the destructor threw; what it threw is reported and dropped.
    static bool destroy_application(App* app, const char* entry) noexcept {
        try {
            app->~App();
            return true;
        } catch (...) {
            entry_report::caught_exception(entry);
            return false;
        }
    }
};

}  // namespace drav_entry_abi
