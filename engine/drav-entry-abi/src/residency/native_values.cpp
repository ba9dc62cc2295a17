#include "drav_entry_abi/residency/native_values.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace drav_entry_abi::residency {

using drav_residency::ResourceError;

NativeModel::~NativeModel() {
    if (handle_ != nullptr && table_.destroy_preparation != nullptr)
        table_.destroy_preparation(handle_);
}

NativeAudio::~NativeAudio() {
    if (handle_ != nullptr && table_.destroy_preparation != nullptr)
        table_.destroy_preparation(handle_);
}

std::expected<void, ResourceError> NativeAudio::validate(const RawAudioPreparationViewV1& view,
                                                         std::uint64_t byte_budget) {
    constexpr std::uint64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();
    const bool valid =
        view.samples != nullptr && reinterpret_cast<std::uintptr_t>(view.samples) % 2 == 0 &&
        view.sample_count > 0 && view.sample_count <= kMaxSigned / 2 &&
        (view.channels == 1 || view.channels == 2) && view.sample_count % view.channels == 0 &&
        view.sample_rate > 0 && view.data_bytes >= 2 * view.sample_count &&
        view.allocation_bytes >= view.data_bytes && view.allocation_bytes <= byte_budget;
    if (!valid) return std::unexpected(ResourceError::InvalidData);
    return {};
}

namespace {

// The host's preparation answers as every model decoder reads them.
std::expected<std::unique_ptr<NativeModel>, ResourceError> adopt(
    const RawModelPreparationTableV1& table, std::uint32_t status, void* handle,
    std::uint64_t byte_budget) {
    if (status == 0 && handle != nullptr) {
        const std::uint64_t capacity = table.preparation_capacity != nullptr
                                           ? table.preparation_capacity(handle)
                                           : byte_budget + 1;
        auto model = std::make_unique<NativeModel>(handle, table, capacity);
        if (capacity > byte_budget) return std::unexpected(ResourceError::Budget);
        return model;
    }
    if (status == 2) return std::unexpected(ResourceError::Budget);
    if (status == 3) return std::unexpected(ResourceError::SourceDenied);
    return std::unexpected(ResourceError::InvalidData);
}

std::uint32_t audio_cancelled(void* context) {
    return static_cast<const drav_residency::Cancellation*>(context)->is_cancelled() ? 1 : 0;
}

}  // namespace

std::expected<std::unique_ptr<NativeModel>, ResourceError> NativeModelDecoder::prepare(
    const RawModelPreparationTableV1& table, std::span<const std::uint8_t> model,
    std::span<const UriBytes> dependencies, std::uint64_t byte_budget) {
    if (dependencies.size() > drav_residency::kMaxDependencies || model.empty())
        return std::unexpected(ResourceError::InvalidRequest);
    std::array<RawModelDependencyEntryV1, drav_residency::kMaxDependencies> entries{};
    for (std::size_t i = 0; i < dependencies.size(); ++i) {
        const UriBytes& dependency = dependencies[i];
        if (dependency.uri.empty() || dependency.uri.size() > 4096 ||
            dependency.uri.find('\0') != std::string_view::npos || dependency.bytes.empty())
            return std::unexpected(ResourceError::InvalidRequest);
        entries[i] = RawModelDependencyEntryV1{
            reinterpret_cast<const std::uint8_t*>(dependency.uri.data()), dependency.uri.size(),
            dependency.bytes.data(), dependency.bytes.size()};
    }
    if (table.create_preparation == nullptr) return std::unexpected(ResourceError::Unavailable);
    void* handle = nullptr;
    const std::uint32_t status = table.create_preparation(
        model.data(), model.size(), entries.data(), dependencies.size(), byte_budget, &handle);
    return adopt(table, status, handle, byte_budget);
}

std::expected<std::unique_ptr<NativeModel>, ResourceError> NativeModelDecoder::prepare_compiled(
    const RawModelPreparationTableV1& table, const drav_presentation::CompiledModel& model,
    std::uint64_t byte_budget) {
    if (table.create_compiled_preparation == nullptr)
        return std::unexpected(ResourceError::Unavailable);
    std::array<RawCompiledLayerEntryV1, drav_presentation::kCompiledModelMaxLayers> entries{};
    const auto layers = model.layers();
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const auto& layer = layers[i];
        entries[i] = RawCompiledLayerEntryV1{layer.slot,         0,           layer.payload.data(),
                                             layer.payload_size, layer.width, layer.height,
                                             layer.mip_count,    layer.format};
    }
    void* handle = nullptr;
    const std::uint32_t status =
        table.create_compiled_preparation(model.model().data(), model.model().size(),
                                          entries.data(), layers.size(), byte_budget, &handle);
    return adopt(table, status, handle, byte_budget);
}

namespace {

std::uint32_t count32(std::uint64_t value) {
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

}  // namespace

RawTerrainPreparationV1 terrain_record(const drav_presentation::BakedTerrainGeometry& geometry) {
    using drav_presentation::TerrainMaterialMode;
    RawTerrainPreparationV1 record{};
    record.version = 1;
    const auto& material = geometry.material();
    record.material_mode = static_cast<std::uint32_t>(material.mode);
    const std::string_view digest = geometry.source_digest();
    std::memcpy(record.source_digest, digest.data(), std::min<std::size_t>(digest.size(), 64));
    record.origin_x_mm = geometry.origin_x();
    record.origin_z_mm = geometry.origin_z();
    record.spacing_mm = geometry.spacing();
    record.columns = geometry.columns();
    record.rows = geometry.rows();
    record.minimum_height = geometry.min_height();
    record.maximum_height = geometry.max_height();
    record.heights = geometry.heights().data();
    record.normal_x = geometry.normal_x().data();
    record.normal_y = geometry.normal_y().data();
    record.normal_z = geometry.normal_z().data();
    record.indices = geometry.indices().data();
    if (material.mode != TerrainMaterialMode::None && material.point_bytes) {
        record.point_material = material.point_bytes->data();
        record.point_material_bytes = count32(material.point_bytes->size());
    }
    if (material.mode == TerrainMaterialMode::PerPointWithTexture && material.texture) {
        record.texel_size = material.texel_size;
        record.texture_width = material.texture_width;
        record.texture_height = material.texture_height;
        record.texture = material.texture->data();
        record.texture_bytes = count32(material.texture->size());
    }
    record.point_count = count32(geometry.points());
    record.index_count = count32(geometry.indices().size());
    return record;
}

std::expected<std::unique_ptr<NativeModel>, ResourceError> NativeModelDecoder::prepare_terrain(
    const RawModelPreparationTableV1& table,
    const drav_presentation::BakedTerrainGeometry& geometry, std::uint64_t byte_budget) {
    if (table.create_terrain_preparation == nullptr)
        return std::unexpected(ResourceError::Unavailable);
    const RawTerrainPreparationV1 record = terrain_record(geometry);
    void* handle = nullptr;
    const std::uint32_t status = table.create_terrain_preparation(&record, byte_budget, &handle);
    return adopt(table, status, handle, byte_budget);
}

ResourceError from_format(drav_presentation::FormatError error) noexcept {
    switch (error) {
        case drav_presentation::FormatError::Cancelled:
            return ResourceError::Cancelled;
        case drav_presentation::FormatError::Budget:
            return ResourceError::Budget;
        case drav_presentation::FormatError::InvalidData:
            return ResourceError::InvalidData;
    }
    return ResourceError::InvalidData;
}

std::expected<std::unique_ptr<NativeAudio>, ResourceError> NativeAudioDecoder::prepare(
    const RawAudioPreparationTableV1& table, std::span<const std::uint8_t> source,
    std::uint32_t codec, std::uint32_t buffering, std::uint64_t byte_budget,
    const drav_residency::Cancellation& cancellation) {
    if (cancellation.is_cancelled()) return std::unexpected(ResourceError::Cancelled);
    if (source.empty()) return std::unexpected(ResourceError::InvalidData);
    void* handle = nullptr;
    const std::uint32_t status = table.create_preparation(
        source.data(), static_cast<std::int64_t>(source.size()), codec, byte_budget,
        &audio_cancelled, const_cast<void*>(static_cast<const void*>(&cancellation)), &handle);
    auto failed = [&](ResourceError error) {
        if (handle != nullptr) table.destroy_preparation(handle);
        return std::unexpected(error);
    };
    if (cancellation.is_cancelled() || status == 3) return failed(ResourceError::Cancelled);
    if (status == 2) return failed(ResourceError::Budget);
    if (status != 0 || handle == nullptr) return failed(ResourceError::InvalidData);
    RawAudioPreparationViewV1 view{};
    const std::uint32_t viewed = table.view_preparation(handle, &view);
    if (viewed == 2) return failed(ResourceError::Budget);
    if (viewed == 3) return failed(ResourceError::Cancelled);
    if (viewed != 0) return failed(ResourceError::InvalidData);
    if (auto valid = NativeAudio::validate(view, byte_budget); !valid) return failed(valid.error());
    return std::make_unique<NativeAudio>(handle, table, view, codec, buffering);
}

}  // namespace drav_entry_abi::residency
