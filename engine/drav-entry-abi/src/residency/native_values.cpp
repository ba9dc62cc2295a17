/*
 * Wraps memory decoded by native function tables in owning C++ values and checks what those tables
 * report. The decoders check their inputs, call create_preparation with a byte budget and
 * translate its status into a ResourceError. A successful handle is measured against the budget
 * before a value is returned: models by their reported capacity, audio by the allocation named in
 * its view. The values' destructors give the handle back through the same table.
 */
#include "drav_entry_abi/residency/native_values.h"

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

// sample_count covers both channels at two bytes a sample: one second of stereo at 48,000 Hz is
// 96,000 samples and needs at least 192,000 data bytes, which the allocation must cover and the
// budget must allow. Capping the count at half the signed maximum keeps 2 * sample_count from
// wrapping.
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
        // A table that cannot report its capacity counts as one byte over: with a budget of 1000
        // the capacity becomes 1001 and the result is Budget.
        const std::uint64_t capacity = table.preparation_capacity != nullptr
                                           ? table.preparation_capacity(handle)
                                           : byte_budget + 1;
        // The handle is wrapped before the comparison, so that a refusal destroys the model and
        // with it the handle.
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
        // A NUL inside a URI is refused because a C-string reader would stop there and see a
        // different name. The entries borrow these pointers, so the caller's URIs and bytes must
        // stay alive through create_preparation.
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
    // The lambda captures handle by reference, so a handle returned alongside a failing status, or
    // one whose view is rejected, is destroyed on the way out.
    auto failed = [&](ResourceError error) {
        if (handle != nullptr) table.destroy_preparation(handle);
        return std::unexpected(error);
    };
    // Cancellation is tested again because it may arrive during decoding, and a finished result is
    // then discarded. Status 3 means cancelled here, whereas adopt reads it as SourceDenied for
    // models.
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
