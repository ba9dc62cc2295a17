#pragma once
// The one PCM decoder layer behind both the host's own file loading and the residency workers'
// preparations: WAV (WAV, WAVEX, RF64 and W64 containers; 16- and 24-bit PCM; mono or stereo)
// through libsndfile and MP3 through libmpg123, to interleaved signed 16-bit samples. The input
// comes through a reader and every block the layer needs (the nominal decoder state, the scratch
// and the PCM) through the caller's allocator, so the file path and the memory path share their
// limits and their refusals. Touches no OpenAL state; safe on any thread.

#include <cstddef>
#include <cstdint>

namespace drav_native {

// Null when the block is refused (a budget or the system).
struct PcmAllocator {
    void* (*allocate)(void* user, std::size_t bytes);
    void (*release)(void* user, void* block);
    void* user;
};

// The input. `read` copies at most `bytes` and answers how many (short at the end, or when it was
// cancelled, which it says through `cancelled`); `seek` answers the new position or -1.
struct PcmReader {
    std::int64_t (*read)(void* user, void* out, std::size_t bytes, bool* cancelled);
    std::int64_t (*seek)(void* user, std::int64_t offset, int whence);
    std::int64_t (*tell)(void* user);
    std::int64_t length;
    void* user;
    bool cancelled;
};

// Asked before each decoding step; true stops the decode.
struct PcmCancel {
    bool (*asked)(void* user);
    void* user;
};

enum class PcmCodec : std::uint8_t { Wav, Mp3 };

enum class PcmFailure : std::uint8_t {
    None,
    Open,         // not a readable WAV of an accepted container, or no MP3 stream
    Unsupported,  // WAV of other bits or channels (`bits`, `channels` say which)
    Decode,       // a short read, a format change, no samples, too many samples
    Budget,       // the allocator refused a block
    Cancelled,
};

inline constexpr std::size_t kPcmWavStateBytes = 400;
inline constexpr std::size_t kPcmMp3StateBytes = 32376;
inline constexpr std::uint64_t kPcmStepFrames = 2048;
inline constexpr std::uint64_t kPcmMaxSamples = 1073741823;

struct PcmResult {
    PcmFailure failure = PcmFailure::None;
    std::int16_t* samples = nullptr;  // a block of the allocator, owned by the caller on success
    std::uint64_t sample_count = 0;   // frames × channels
    std::uint32_t channels = 0;
    std::uint32_t sample_rate = 0;
    int bits = 0;  // for Unsupported
};

PcmResult decode_pcm(PcmCodec codec, PcmReader& reader, const PcmAllocator& allocator,
                     const PcmCancel& cancel);

// The bits a libsndfile subtype stands for in the unsupported-format message.
int pcm_subtype_bits(int subtype);

// Copies at most 65536 bytes per read, asks `cancel` first; a cancelled read comes back short.
struct PcmMemoryInput {
    const std::uint8_t* bytes;
    std::int64_t length;
    std::int64_t position;
    PcmCancel cancel;
};
PcmReader pcm_memory_reader(PcmMemoryInput& input);

// A file opened read-only (not following a final link); `fd` -1 when it could not be opened.
struct PcmFileInput {
    int fd;
    std::int64_t length;
    std::int64_t position;
};
bool pcm_open_file(const char* path, PcmFileInput& out);
void pcm_close_file(PcmFileInput& input);
PcmReader pcm_file_reader(PcmFileInput& input);

}  // namespace drav_native
