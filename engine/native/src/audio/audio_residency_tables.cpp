/*
 * Takes audio from encoded bytes to a playable handle in three stages, each reached through a
 * table of functions. A preparation decodes WAV or MP3 into 16-bit samples inside a byte budget, a
 * promotion uploads those samples to OpenAL buffers one chunk per step, and a resident record
 * shares the finished buffers by reference count. Each stage borrows from the one before it: the
 * promotion reads the preparation's samples, and the resident record points at buffer names stored
 * inside the promotion. The earlier object must therefore outlive that use. Promotion steps and
 * resident creation need the device's context to be current, while preparation makes no OpenAL
 * call.
 */
#include "audio_residency_tables.h"

#include "audio_internal.h"
#include "pcm_decoder.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace drav_native {

namespace dea = drav_entry_abi;

namespace {

// Counts blocks across all preparations. Relaxed order is enough because the number guards no
// other memory.
std::atomic<std::uint64_t> liveBlocks{0};

// Every block of a preparation sits behind this header, linked into the preparation's list.
struct BlockHeader {
    BlockHeader* previous;
    BlockHeader* next;
    // The payload's bytes without the header; block_release adds the header again when it gives
    // the charge back.
    std::uint64_t size;
    // Brings the header to 32 bytes on a 64-bit build, so the payload behind it keeps malloc's
    // 16-byte alignment.
    std::uint64_t unused;
};
static_assert(sizeof(BlockHeader) == kAudioPreparationBlockHeaderBytes);

// Owns every block the decoder takes, through the list at blocks, so the whole decode can be
// dropped at any point without knowing what the decoder still holds.
struct AudioPreparation {
    BlockHeader* blocks;
    std::uint64_t used_bytes;
    std::uint64_t peak_bytes;
    std::uint64_t budget;
    std::uint32_t status;  // 0 working, 2 budget or memory, 3 cancelled
    std::int16_t* samples;
    // Counts single samples over all channels, not frames: one second of stereo at 44100 Hz is
    // 88200.
    std::uint64_t sample_count;
    std::uint32_t channels;
    std::uint32_t sample_rate;
};

// The decoder's allocator. Each block costs its payload plus the header, and a refusal leaves
// status 2 behind so that createPreparation can tell lack of memory from bad data.
void* block_allocate(void* user, std::size_t bytes) {
    auto* preparation = static_cast<AudioPreparation*>(user);
    const std::uint64_t charge = static_cast<std::uint64_t>(bytes) + sizeof(BlockHeader);
    // The first test catches a sum that wrapped. The room left is found by subtraction, which
    // cannot overflow once used_bytes is known to be within the budget: with a budget of 1000 and
    // 600 used, a charge of 400 passes and 401 is refused.
    if (charge < bytes || preparation->used_bytes > preparation->budget ||
        charge > preparation->budget - preparation->used_bytes) {
        preparation->status = 2;
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(std::malloc(charge));
    if (header == nullptr) {
        preparation->status = 2;
        return nullptr;
    }
    header->previous = nullptr;
    header->next = preparation->blocks;
    header->size = bytes;
    header->unused = 0;
    if (preparation->blocks != nullptr) preparation->blocks->previous = header;
    preparation->blocks = header;
    preparation->used_bytes += charge;
    if (preparation->used_bytes > preparation->peak_bytes)
        preparation->peak_bytes = preparation->used_bytes;
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return header + 1;
}

// Takes only pointers that block_allocate returned for the same preparation, since it steps back
// one header and edits that preparation's list. The peak is left as it was.
void block_release(void* user, void* block) {
    if (block == nullptr) return;
    auto* preparation = static_cast<AudioPreparation*>(user);
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->previous != nullptr)
        header->previous->next = header->next;
    else
        preparation->blocks = header->next;
    // Both neighbours are joined before the free, as the links live in the memory being freed.
    if (header->next != nullptr) header->next->previous = header->previous;
    preparation->used_bytes -= header->size + sizeof(BlockHeader);
    std::free(header);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void free_preparation(AudioPreparation* preparation) {
    // Each release moves the head to the next block, so the loop ends when the list is empty.
    while (preparation->blocks != nullptr)
        block_release(preparation, preparation->blocks + 1);
    delete preparation;
}

// Carries the caller's callback and its context through the decoder's single user pointer. It
// lives on createPreparation's stack and is valid only during that call.
struct CancelAsk {
    dea::AudioCancelCallbackV1 callback;
    void* context;
};

bool ask_cancel(void* user) {
    const auto* ask = static_cast<const CancelAsk*>(user);
    return ask->callback != nullptr && ask->callback(ask->context) != 0;
}

// Returns 0 with a handle in out, 1 for bad arguments or data that does not decode, 2 for budget
// or memory, and 3 when cancelled. On any failure nothing stays allocated and out, if given, is
// null.
std::uint32_t createPreparation(const std::uint8_t* bytes, std::int64_t length,
                                std::uint32_t format, std::uint64_t budget,
                                dea::AudioCancelCallbackV1 cancel, void* cancel_context,
                                void** out) {
    if (out == nullptr) return 1;
    *out = nullptr;
    if (bytes == nullptr || length <= 0 || (format != 1 && format != 2)) return 1;
    if (cancel != nullptr && cancel(cancel_context) != 0) return 3;
    if (budget < kAudioPreparationRecordBytes) return 2;
    auto* preparation = new (std::nothrow) AudioPreparation{};
    if (preparation == nullptr) return 2;
    // The record itself is charged first, so the budget covers it as well as the blocks.
    preparation->used_bytes = kAudioPreparationRecordBytes;
    preparation->peak_bytes = kAudioPreparationRecordBytes;
    preparation->budget = budget;
    CancelAsk ask{cancel, cancel_context};
    const PcmCancel pcm_cancel{ask_cancel, &ask};
    PcmMemoryInput input{bytes, length, 0, pcm_cancel};
    PcmReader reader = pcm_memory_reader(input);
    const PcmAllocator allocator{block_allocate, block_release, preparation};
    const PcmResult result =
        decode_pcm(format == 1 ? PcmCodec::Wav : PcmCodec::Mp3, reader, allocator, pcm_cancel);
    std::uint32_t status = 0;
    switch (result.failure) {
        case PcmFailure::None:
            break;
        case PcmFailure::Budget:
            status = 2;
            break;
        case PcmFailure::Cancelled:
            status = 3;
            break;
        default:
            // The decoder may report a refused allocation as some other failure; the status set by
            // block_allocate then wins over the general 1.
            status = preparation->status != 0 ? preparation->status : 1;
            break;
    }
    // Asks once more after a successful decode, so a late cancel still discards the result.
    if (status == 0 && ask_cancel(&ask)) status = 3;
    if (status != 0) {
        if (result.failure == PcmFailure::None) block_release(preparation, result.samples);
        free_preparation(preparation);
        return status;
    }
    // The samples remain a block in the list, so free_preparation frees them with the rest and
    // they need no release of their own.
    preparation->samples = result.samples;
    preparation->sample_count = result.sample_count;
    preparation->channels = result.channels;
    preparation->sample_rate = result.sample_rate;
    *out = preparation;
    return 0;
}

// The view lends the sample pointer without copying, so it is valid only until destroyPreparation.
std::uint32_t viewPreparation(const void* handle, dea::RawAudioPreparationViewV1* out) {
    if (handle == nullptr || out == nullptr) return 1;
    const auto* preparation = static_cast<const AudioPreparation*>(handle);
    *out = dea::RawAudioPreparationViewV1{
        preparation->samples,    preparation->sample_count,
        preparation->channels,   static_cast<std::int32_t>(preparation->sample_rate),
        preparation->used_bytes, preparation->peak_bytes};
    return 0;
}

void destroyPreparation(void* handle) {
    if (handle != nullptr) free_preparation(static_cast<AudioPreparation*>(handle));
}

constexpr dea::RawAudioPreparationTableV1 kPreparationTable{
    {1, sizeof(dea::RawAudioPreparationTableV1)},
    createPreparation,
    viewPreparation,
    destroyPreparation,
};

// ---- Promotion.

// The buffer names follow the record in the same block.
struct AudioPromotion {
    // Borrowed from the preparation's view and read again by each step, so the samples must stay
    // alive until the last chunk is uploaded.
    const std::int16_t* pcm;
    std::uint64_t byte_count;
    std::uint64_t chunk_bytes;
    std::uint32_t chunk_count;
    // Both the number of finished chunks and the index of the next one.
    std::uint32_t uploaded;
    std::uint32_t channels;
    std::uint32_t sample_rate;
    std::uint32_t kind;
    std::uint32_t cancelled;

    ALuint* buffers() { return reinterpret_cast<ALuint*>(this + 1); }
    const ALuint* buffers() const { return reinterpret_cast<const ALuint*>(this + 1); }
};

// The record limit is checked against this fixed charge plus 4 bytes per buffer name, so 3 buffers
// count as 68 bytes.
constexpr std::uint64_t kPromotionRecordBytes = 56;

bool device_current(void* device) {
    return audioContextIsCurrent(static_cast<const AudioContext*>(device));
}

// Plans the upload without making a buffer. Returns 0 with a handle, 2 when memory runs out, 3 for
// bad arguments, 4 when the context is not current, and 5 when a limit cannot be met.
std::uint32_t beginPromotion(void* device, const dea::RawAudioPreparationViewV1* view,
                             std::uint32_t kind, std::uint64_t pcm_byte_limit,
                             std::uint64_t record_byte_limit, std::uint64_t chunk_bytes,
                             void** out) {
    if (out == nullptr) return 3;
    *out = nullptr;
    if (!device_current(device)) return 4;
    // Keeping sample_count below 2^63 means the doubling to bytes cannot wrap, and the remainder
    // test refuses a final frame that lacks a channel.
    if (view == nullptr || view->samples == nullptr || view->sample_count == 0 ||
        (view->channels != 1 && view->channels != 2) || view->sample_rate <= 0 ||
        view->sample_count >= (std::uint64_t{1} << 63) ||
        view->sample_count % view->channels != 0 || (kind != 1 && kind != 2))
        return 3;
    const std::uint64_t bytes = view->sample_count * 2;
    if (bytes > pcm_byte_limit) return 5;
    const std::uint64_t frame_bytes = std::uint64_t{view->channels} * 2;
    std::uint64_t chunk = 0;
    if (kind == 2 && chunk_bytes > kAudioQueuedChunkLimit) {
        chunk = kAudioQueuedChunkLimit;
    } else {
        // OpenAL takes sizes as signed 32-bit values, hence the cap. Rounding down to whole frames
        // keeps a stereo pair from being split: 1002 bytes become 1000, and 3 bytes become 0,
        // which is refused.
        chunk = chunk_bytes < 2147483647 ? chunk_bytes : 2147483647;
        chunk -= chunk % frame_bytes;
        if (chunk == 0) return 5;
    }
    // A single buffer must take the whole sound in one chunk, so kind 1 always ends with a count
    // of 1.
    if (kind == 1 && chunk < bytes) return 5;
    // Rounds up so that the remainder gets its own buffer: 2400 bytes in chunks of 1000 give 3,
    // the last holding 400.
    const std::uint64_t count = (bytes + chunk - 1) / chunk;
    if (count > 2147483647) return 5;
    const std::uint64_t record_bytes = kPromotionRecordBytes + 4 * count;
    if (record_bytes > record_byte_limit) return 5;
    // The zero fill matters for the names behind the record: the construction below writes only
    // the record, and destroyPromotion skips names that are still 0.
    void* block = std::calloc(1, sizeof(AudioPromotion) + sizeof(ALuint) * count);
    if (block == nullptr) return 2;
    auto* promotion = new (block) AudioPromotion{view->samples,
                                                 bytes,
                                                 chunk,
                                                 static_cast<std::uint32_t>(count),
                                                 0,
                                                 view->channels,
                                                 static_cast<std::uint32_t>(view->sample_rate),
                                                 kind,
                                                 0};
    *out = promotion;
    return 0;
}

// Uploads at most one chunk. Returns 0 when all are done, 1 when more remain, 3 for a null or
// cancelled promotion, and 4 when the context is not current or OpenAL fails. A failed chunk is
// not counted, so the next call starts at the same chunk.
std::uint32_t stepPromotion(void* device, void* handle, std::uint64_t budget,
                            std::uint64_t* out_bytes) {
    if (out_bytes != nullptr) *out_bytes = 0;
    auto* promotion = static_cast<AudioPromotion*>(handle);
    if (promotion == nullptr || promotion->cancelled != 0) return 3;
    if (!device_current(device)) return 4;
    if (promotion->uploaded >= promotion->chunk_count) return 0;
    const std::uint64_t offset = promotion->uploaded * promotion->chunk_bytes;
    const std::uint64_t rest = promotion->byte_count - offset;
    const std::uint64_t next = rest < promotion->chunk_bytes ? rest : promotion->chunk_bytes;
    // Chunks are never split to fit. This 1 comes with out_bytes at 0, which tells it from a step
    // that made progress; repeating the call with the same budget gets no further.
    if (next > budget) return 1;
    // An error left by earlier calls would otherwise be taken for a failure of alGenBuffers.
    clear_al_errors();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR || buffer == 0) {
        if (buffer != 0) alDeleteBuffers(1, &buffer);
        clear_al_errors();
        return 4;
    }
    alBufferData(buffer, promotion->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16,
                 reinterpret_cast<const std::uint8_t*>(promotion->pcm) + offset,
                 static_cast<ALsizei>(next), static_cast<ALsizei>(promotion->sample_rate));
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        clear_al_errors();
        return 4;
    }
    // The name is recorded only after the data is in, so up to here the error paths must delete
    // the buffer themselves; from here destroyPromotion does.
    promotion->buffers()[promotion->uploaded] = buffer;
    ++promotion->uploaded;
    if (out_bytes != nullptr) *out_bytes = next;
    return promotion->uploaded < promotion->chunk_count ? 1 : 0;
}

// Only sets the flag, after which stepping and viewing return 3. Buffers already uploaded stay
// until destroyPromotion.
std::uint32_t cancelPromotion(void*, void* handle) {
    if (handle != nullptr) static_cast<AudioPromotion*>(handle)->cancelled = 1;
    return 0;
}

void destroyPromotion(void* device, void* handle) {
    auto* promotion = static_cast<AudioPromotion*>(handle);
    if (promotion == nullptr) return;
    // The device's reference keeps its context current until releaseDevice; without it the
    // names are gone with the context already.
    if (device_current(device)) {
        for (std::uint32_t i = 0; i < promotion->chunk_count; ++i)
            if (promotion->buffers()[i] != 0) alDeleteBuffers(1, &promotion->buffers()[i]);
        clear_al_errors();
    }
    promotion->~AudioPromotion();
    std::free(promotion);
}

// Gives back the reference taken by createAudioPromotionDevice. It belongs after the promotions
// are destroyed, because they need the context to delete their buffers.
void releaseDevice(void* device) {
    destroyAudioContext(static_cast<AudioContext*>(device));
}

// Succeeds only for a promotion that is fully uploaded and not cancelled; otherwise out is left
// zeroed. The names it returns point into the promotion's own block.
std::uint32_t view_promotion(void* device, const void* handle, dea::RawAudioPromotionViewV1* out) {
    if (out == nullptr) return 3;
    *out = dea::RawAudioPromotionViewV1{};
    const auto* promotion = static_cast<const AudioPromotion*>(handle);
    if (promotion == nullptr || promotion->cancelled != 0 ||
        promotion->uploaded != promotion->chunk_count)
        return 3;
    if (!device_current(device)) return 4;
    *out =
        dea::RawAudioPromotionViewV1{promotion->buffers(), promotion->chunk_count, promotion->kind};
    return 0;
}

constexpr dea::RawAudioPromotionTableV1 kPromotionTable{
    {1, sizeof(dea::RawAudioPromotionTableV1)},
    beginPromotion,
    stepPromotion,
    cancelPromotion,
    destroyPromotion,
    releaseDevice,
    view_promotion,
};

}  // namespace

// ---- Resident resources.

struct ResidentAudioResources {
    std::uint64_t reference_count;
    AudioContext* device;
    dea::RawAudioPromotionViewV1 view;
    void* owner;
    dea::ResidencyCallbackV1 release;
};
static_assert(sizeof(ResidentAudioResources) <= kResidentAudioRecordBytes);

namespace {

std::uint64_t resident_allocation_bytes(const dea::RawResidentAudioTableV1*) {
    return kResidentAudioRecordBytes;
}

// Makes the record with one reference for the caller. Returns 2 for budget or memory and 3 for
// everything else it refuses, including an unfinished promotion.
std::uint32_t create_resident(const dea::RawResidentAudioTableV1*, void* device, void* promotion,
                              std::uint64_t budget, void* owner, dea::ResidencyCallbackV1 retain,
                              dea::ResidencyCallbackV1 release, void** out) {
    if (out == nullptr) return 3;
    *out = nullptr;
    if (device == nullptr || promotion == nullptr || owner == nullptr || retain == nullptr ||
        release == nullptr || !device_current(device))
        return 3;
    if (budget < kResidentAudioRecordBytes) return 2;
    dea::RawAudioPromotionViewV1 view{};
    if (view_promotion(device, promotion, &view) != 0 || view.buffers == nullptr ||
        view.buffer_count < 1 || view.buffer_count > 2147483647 ||
        (view.buffering != 1 && view.buffering != 2) ||
        (view.buffering == 1 && view.buffer_count != 1))
        return 3;
    auto* resources = new (std::nothrow)
        ResidentAudioResources{1, static_cast<AudioContext*>(device), view, owner, release};
    if (resources == nullptr) return 2;
    // Comes after the last possible failure, so an error return never leaves the owner with a hold
    // to give back.
    retain(owner);
    *out = resources;
    return 0;
}

void retain_resident(void* resources) {
    retainResidentAudioResources(static_cast<ResidentAudioResources*>(resources));
}

void release_resident(void* resources) {
    releaseResidentAudioResources(static_cast<ResidentAudioResources*>(resources));
}

constexpr dea::RawResidentAudioTableV1 kResidentTable{
    {1, sizeof(dea::RawResidentAudioTableV1)},
    resident_allocation_bytes,
    create_resident,
    retain_resident,
    release_resident,
};

}  // namespace

extern "C" {
const dea::RawAudioPreparationTableV1* dravAudioPreparationApiV1() {
    return &kPreparationTable;
}
const dea::RawAudioPromotionTableV1* dravAudioPromotionApiV1() {
    return &kPromotionTable;
}
const dea::RawResidentAudioTableV1* dravResidentAudioApiV1() {
    return &kResidentTable;
}
}

// Takes a context reference for the promotion table to use as its device, or gives null when the
// context cannot be retained. Each non-null result needs one releaseDevice.
void* createAudioPromotionDevice(AudioContext* audio) {
    return retainAudioContext(audio) ? audio : nullptr;
}

// Adds a reference only while the device's context is current and the count has room. A caller
// that gets false holds nothing and must not release.
bool retainResidentAudioResources(ResidentAudioResources* resources) {
    if (resources == nullptr || resources->reference_count == UINT64_MAX ||
        !audioContextIsCurrent(resources->device))
        return false;
    ++resources->reference_count;
    return true;
}

// Needs no current context, since it deletes no OpenAL buffer itself.
void releaseResidentAudioResources(ResidentAudioResources* resources) {
    if (resources == nullptr || resources->reference_count == 0) return;
    if (--resources->reference_count > 0) return;
    // Owner and callback are copied out because the record is deleted before the callback runs.
    // The callback comes last, when nothing here refers to the owner's buffers any more.
    void* owner = resources->owner;
    const dea::ResidencyCallbackV1 release = resources->release;
    delete resources;
    release(owner);
}

bool residentAudioResourcesView(const ResidentAudioResources* resources, ResidentBufferView* out) {
    if (resources == nullptr || out == nullptr || !audioContextIsCurrent(resources->device))
        return false;
    *out = ResidentBufferView{resources->view.buffers, resources->view.buffer_count,
                              resources->view.buffering};
    return true;
}

// Returns null when the resources cannot be viewed or the options do not match them. When no
// working handle can be had it returns a silent one instead.
PlayableSound* loadResidentSound(ResidentAudioResources* resources, const SoundOptions* options) {
    ResidentBufferView view{};
    if (!residentAudioResourcesView(resources, &view) || options == nullptr) return nullptr;
    // The option must match how the buffers were made: 0 with kind 1, 1 with kind 2. The second
    // test is needed for values such as 2, which would pass the first one with kind 1.
    if ((options->queued == 1) != (view.kind == 2) || options->queued > 1) return nullptr;
    PlayableSound* sound = allocatePlayableSound();
    if (sound == &emergencySilentSound || sound->silent) return sound;
    // The handle records the resources only if it really got a reference, so it never holds one it
    // does not own.
    if (retainResidentAudioResources(resources)) sound->resident = resources;
    return configurePreparedSound(sound, options, "<resident audio>");
}

std::uint64_t audio_preparation_live_block_count() {
    return liveBlocks.load(std::memory_order_relaxed);
}

}  // namespace drav_native
