/*
 * Turns the bytes of one resource into a prepared value, choosing the route by the spec's storage
 * kind. Blobs are copied, while models, audio, baked terrain and compiled models end in a native
 * decoder run under prepare_with_capacity, which hands it a byte capacity drawn from the spec's
 * prepared_bytes. Terrain and compiled models are first parsed into a typed form that the native
 * decoder then reads. A request that breaks its kind's dependency rule or lacks the decoder table
 * it needs is refused before decoding begins.
 */
#include "drav_entry_abi/residency/loader.h"
#include "refusal.h"

#include "drav_entry_abi/residency/native_values.h"

#include <array>

namespace drav_entry_abi::residency {

using drav_residency::Dependency;
using drav_residency::PreparedValue;
using drav_residency::ResourceError;
using drav_residency::ResourceSpec;

namespace {

using Prepared = std::expected<std::unique_ptr<PreparedValue>, ResourceError>;

// Adapts the cancellation object to the untyped context carried by the format parsers'
// CancelCheck. prepare builds the check from its own reference parameter, so the pointer stays
// valid for the whole parse.
bool format_cancelled(void* context) noexcept {
    return static_cast<const drav_residency::Cancellation*>(context)->is_cancelled();
}

}  // namespace

NativeModelResourceLoader::NativeModelResourceLoader(
    std::shared_ptr<ModelSourceOwner> source, std::optional<RawModelPreparationTableV1> model_table,
    std::optional<RawAudioPreparationTableV1> audio_table)
    : source_(std::move(source)), audio_table_(audio_table) {
    // A table without create_preparation is dropped, so a set model_table_ implies that decoding
    // can be called and prepare needs to test just the optional.
    if (model_table && model_table->create_preparation != nullptr) model_table_ = model_table;
}

std::expected<std::shared_ptr<drav_residency::ModelInputSource>, ResourceError>
NativeModelResourceLoader::source() {
    // The owner is asked at each call, so a source swapped in by a later extension or retirement
    // is picked up without rebuilding the loader.
    return std::shared_ptr<drav_residency::ModelInputSource>(source_->current());
}

Prepared NativeModelResourceLoader::prepare(const ResourceSpec& spec,
                                            std::span<const std::uint8_t> bytes,
                                            std::span<const Dependency> dependencies,
                                            const drav_residency::Cancellation& cancellation) {
    switch (spec.storage) {
        case drav_residency::kStorageBlob:
            if (!dependencies.empty()) return refuse(ResourceError::InvalidRequest);
            // The size is compared before the copy, so an oversized blob costs no allocation. A
            // blob of exactly prepared_bytes is accepted.
            if (bytes.size() > spec.prepared_bytes) return refuse(ResourceError::Budget);
            return std::make_unique<drav_residency::BlobValue>(
                std::vector<std::uint8_t>(bytes.begin(), bytes.end()));

        case drav_residency::kStorageModel: {
            if (!model_table_) return refuse(ResourceError::Unavailable);
            if (dependencies.size() > drav_residency::kMaxDependencies)
                return refuse(ResourceError::InvalidRequest);
            // One snapshot serves the whole call, so swapping the owner's current source meanwhile
            // cannot mix URIs from two manifests.
            const GrantedModelSource::Shared source = source_->current();
            const ResourceSpec* admitted = source->manifest().resource(spec.id);
            std::array<UriBytes, drav_residency::kMaxDependencies> pairs{};
            for (std::size_t i = 0; i < dependencies.size(); ++i) {
                const Dependency& dependency = dependencies[i];
                if (dependency.prepared->value->kind() != drav_residency::PreparedKind::Blob)
                    return refuse(ResourceError::InvalidRequest);
                const auto uri = source->uri(spec.id, dependency.id);
                // The spec must equal the admitted one in full, not just share its id, and the
                // dependency must have a URI bound for this model. Otherwise its bytes would reach
                // the decoder under a name the source does not grant.
                if (admitted == nullptr || !(*admitted == spec) || !uri)
                    return refuse(ResourceError::SourceDenied);
                pairs[i] = UriBytes{*uri, dependency.prepared->value->blob()};
            }
            std::unique_ptr<NativeModel> model;
            // The callback returns just success or an error and leaves the decoded model in the
            // outer variable, so done has to be checked before model is used: after a refusal it
            // can still be null.
            auto done = drav_residency::prepare_with_capacity(
                spec.prepared_bytes, cancellation, [&](std::uint64_t capacity) {
                    auto made = NativeModelDecoder::prepare(
                        *model_table_, bytes, std::span(pairs.data(), dependencies.size()),
                        capacity);
                    if (!made) return std::expected<void, ResourceError>(refuse(made.error()));
                    model = std::move(*made);
                    return std::expected<void, ResourceError>();
                });
            if (!done) return refuse(done.error());
            return model;
        }

        case drav_residency::kStorageAudio: {
            if (!dependencies.empty() || !drav_residency::is_audio_format(spec.format))
                return refuse(ResourceError::InvalidRequest);
            if (!audio_table_) return refuse(ResourceError::Unavailable);
            // The overhead is subtracted from the budget below, and these are unsigned values:
            // without this check a budget smaller than the overhead would wrap to a huge capacity.
            if (spec.prepared_bytes < kAudioValueOverhead) return refuse(ResourceError::Budget);
            const std::uint32_t buffering = spec.format & 0xFF;
            const std::uint32_t codec = (spec.format >> 8) & 0xFF;
            std::unique_ptr<NativeAudio> audio;
            auto done = drav_residency::prepare_with_capacity(
                spec.prepared_bytes - kAudioValueOverhead, cancellation,
                [&](std::uint64_t capacity) {
                    auto made = NativeAudioDecoder::prepare(*audio_table_, bytes, codec, buffering,
                                                            capacity, cancellation);
                    if (!made) return std::expected<void, ResourceError>(refuse(made.error()));
                    audio = std::move(*made);
                    return std::expected<void, ResourceError>();
                });
            if (!done) return refuse(done.error());
            return audio;
        }

        case drav_residency::kStorageBakedTerrain: {
            if (!dependencies.empty()) return refuse(ResourceError::InvalidRequest);
            if (!model_table_) return refuse(ResourceError::Unavailable);
            // The decoded geometry needs about twice the bytes, plus its header, while it lives.
            constexpr std::uint64_t kMaxLength = 9'223'372'036'854'773'759ull;
            const std::uint64_t length = bytes.size();
            // kMaxLength is the largest length for which 2 * length + 4096 fits in 64 bits: it
            // gives 2^64 - 2, and one more byte would wrap the sum to 0. For 1,000,000 input bytes
            // the charge is 2,004,096, so a budget of 3,000,000 leaves 995,904 for the native
            // model.
            if (length > kMaxLength || 2 * length + 4096 > spec.prepared_bytes)
                return refuse(ResourceError::Budget);
            // The const_cast is needed because the context is a plain void pointer.
            // format_cancelled restores the const before reading, so the cancellation object is
            // not modified through it.
            const drav_presentation::CancelCheck check{
                &format_cancelled, const_cast<void*>(static_cast<const void*>(&cancellation))};
            auto geometry =
                drav_presentation::BakedTerrainGeometry::from_residency_bytes_cancellable(bytes,
                                                                                          check);
            if (!geometry) return refuse(from_format(geometry.error()));
            std::unique_ptr<NativeModel> model;
            auto done = drav_residency::prepare_with_capacity(
                spec.prepared_bytes - (2 * length + 4096), cancellation,
                [&](std::uint64_t capacity) {
                    auto made =
                        NativeModelDecoder::prepare_terrain(*model_table_, *geometry, capacity);
                    if (!made) return std::expected<void, ResourceError>(refuse(made.error()));
                    model = std::move(*made);
                    return std::expected<void, ResourceError>();
                });
            if (!done) return refuse(done.error());
            return model;
        }

        case drav_residency::kStorageCompiledModel: {
            if (!dependencies.empty()) return refuse(ResourceError::InvalidRequest);
            if (!model_table_) return refuse(ResourceError::Unavailable);
            const drav_presentation::CancelCheck check{
                &format_cancelled, const_cast<void*>(static_cast<const void*>(&cancellation))};
            auto compiled = drav_presentation::CompiledModel::from_bytes(bytes, check);
            if (!compiled) return refuse(from_format(compiled.error()));
            std::unique_ptr<NativeModel> model;
            auto done = drav_residency::prepare_with_capacity(
                spec.prepared_bytes, cancellation, [&](std::uint64_t capacity) {
                    auto made =
                        NativeModelDecoder::prepare_compiled(*model_table_, *compiled, capacity);
                    if (!made) return std::expected<void, ResourceError>(refuse(made.error()));
                    model = std::move(*made);
                    return std::expected<void, ResourceError>();
                });
            if (!done) return refuse(done.error());
            return model;
        }

        default:
            // kStorageDependencyGroup has no case above, so a group handed to this loader is
            // refused like an unknown kind.
            return refuse(ResourceError::InvalidRequest);
    }
}

}  // namespace drav_entry_abi::residency
