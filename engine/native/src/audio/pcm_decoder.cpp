/*
 * Turns a WAV or MP3 stream into one block of interleaved signed 16-bit samples. decode_pcm picks
 * the codec; libsndfile or libmpg123 then pulls its bytes back through small callbacks that
 * forward to the caller's PcmReader, over memory or over a file. Blocks come from the caller's
 * allocator, and each decoder ends in a finish lambda that gives back what it still holds, so on
 * success just the PCM block passes to the caller. Cancellation travels through reader.cancelled,
 * because the libraries see nothing but a short read; it is therefore checked after library calls
 * and between steps.
 */
#include "pcm_decoder.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace drav_native {

namespace {

// Caps a single copy or pread, which also bounds how many bytes a memory read copies between two
// cancel questions.
constexpr std::size_t kMaxReadBytes = 65536;
// Both frame limits follow from kMaxPcmBytes at two bytes a sample: 1073741823 mono frames make
// 2147483646 bytes and 536870911 stereo frames make 2147483644, so one more frame of either would
// pass 2147483647.
constexpr std::uint64_t kMaxMonoFrames = 1073741823;
constexpr std::uint64_t kMaxStereoFrames = 536870911;
constexpr std::uint64_t kMaxPcmBytes = 2147483647;

// A null `asked` means the decode cannot be cancelled, so PcmCancel{} is a valid argument.
bool cancel_asked(const PcmCancel& cancel) {
    return cancel.asked != nullptr && cancel.asked(cancel.user);
}

// ---- libsndfile's virtual input over a PcmReader.

sf_count_t sf_length(void* user) {
    return static_cast<PcmReader*>(user)->length;
}

sf_count_t sf_seek(sf_count_t offset, int whence, void* user) {
    auto* reader = static_cast<PcmReader*>(user);
    return reader->seek(reader->user, offset, whence);
}

// libsndfile expects a byte count and has no error return here, so a negative answer becomes 0,
// which it takes as the end of the data. A cancelled read looks the same to it; the difference
// survives only in reader->cancelled.
sf_count_t sf_read(void* out, sf_count_t count, void* user) {
    auto* reader = static_cast<PcmReader*>(user);
    if (count <= 0) return 0;
    const std::int64_t got =
        reader->read(reader->user, out, static_cast<std::size_t>(count), &reader->cancelled);
    return got < 0 ? 0 : got;
}

// SF_VIRTUAL_IO has a write slot, but the file is opened with SFM_READ; answering 0 reports that
// nothing was written.
sf_count_t sf_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t sf_tell(void* user) {
    auto* reader = static_cast<PcmReader*>(user);
    return reader->tell(reader->user);
}

// ---- libmpg123's reader over a PcmReader.

mpg123_ssize_t mpg_read(void* user, void* out, size_t bytes) {
    auto* reader = static_cast<PcmReader*>(user);
    const std::int64_t got = reader->read(reader->user, out, bytes, &reader->cancelled);
    return got < 0 ? -1 : static_cast<mpg123_ssize_t>(got);
}

off_t mpg_seek(void* user, off_t offset, int whence) {
    auto* reader = static_cast<PcmReader*>(user);
    return static_cast<off_t>(reader->seek(reader->user, offset, whence));
}

// Decodes may run on several threads at once, so the library is initialised under this flag.
// mpgReady is written inside the call and read after it, which makes the plain bool enough; a
// failed initialisation is not tried again.
std::once_flag mpgInitialised;
bool mpgReady = false;

// Binds the allocator's functions to its user pointer. It holds a reference, so it must not
// outlive the allocator. release ignores null, which lets the finish lambdas release blocks that
// were never allocated.
struct Blocks {
    const PcmAllocator& allocator;
    void* allocate(std::size_t bytes) const { return allocator.allocate(allocator.user, bytes); }
    void release(void* block) const {
        if (block != nullptr) allocator.release(allocator.user, block);
    }
};

PcmResult failed(PcmFailure failure) {
    PcmResult result;
    result.failure = failure;
    return result;
}

// A failure that a cancelled read caused is a cancellation.
PcmResult failed_or_cancelled(const PcmReader& reader, PcmFailure failure) {
    // The flag outranks the given failure because a library reports a cancelled read as broken or
    // truncated data.
    return failed(reader.cancelled ? PcmFailure::Cancelled : failure);
}

// The header is checked completely before the PCM block is allocated, so its size is known exactly
// and the block never grows.
PcmResult decode_wav(PcmReader& reader, const Blocks& blocks, const PcmCancel& cancel) {
    // This block is not handed to libsndfile, which allocates its own state. It is there so that
    // the allocator can count a nominal decoder state and refuse the decode before the file is
    // opened.
    void* state = blocks.allocate(kPcmWavStateBytes);
    if (state == nullptr) return failed(PcmFailure::Budget);
    SF_VIRTUAL_IO io{sf_length, sf_seek, sf_read, sf_write, sf_tell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &reader);
    // Every return after the open goes through here. It does not release the PCM block, so the
    // failing paths in the read loop must do that themselves first.
    const auto finish = [&](PcmResult result) {
        if (file != nullptr) sf_close(file);
        blocks.release(state);
        return result;
    };
    if (file == nullptr || reader.cancelled)
        return finish(failed_or_cancelled(reader, PcmFailure::Open));
    const int container = info.format & SF_FORMAT_TYPEMASK;
    // libsndfile opens many other containers, such as FLAC or AIFF; those are answered as Open, as
    // if the file were not readable at all.
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX && container != SF_FORMAT_RF64 &&
        container != SF_FORMAT_W64)
        return finish(failed(PcmFailure::Open));
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool accepted_subtype = subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24;
    const std::uint64_t frames = info.frames < 0 ? 0 : static_cast<std::uint64_t>(info.frames);
    if (!accepted_subtype || (info.channels != 1 && info.channels != 2) || info.samplerate <= 0) {
        // bits and channels are filled in for the caller's message. A negative channel count is
        // raised to 0 before the cast, which would otherwise turn it into a huge number.
        PcmResult result = failed(PcmFailure::Unsupported);
        result.bits = pcm_subtype_bits(subtype);
        result.channels = static_cast<std::uint32_t>(std::max(info.channels, 0));
        return finish(result);
    }
    const auto channels = static_cast<std::uint32_t>(info.channels);
    // A negative frame count was mapped to 0 above, so it is refused here too. The upper limit
    // also keeps the byte size below from overflowing.
    if (frames == 0 || frames > (channels == 1 ? kMaxMonoFrames : kMaxStereoFrames))
        return finish(failed(PcmFailure::Decode));
    const std::uint64_t sample_count = frames * channels;
    auto* pcm = static_cast<std::int16_t*>(blocks.allocate(sample_count * sizeof(std::int16_t)));
    if (pcm == nullptr) return finish(failed(PcmFailure::Budget));
    std::uint64_t done = 0;
    while (done < frames) {
        if (reader.cancelled || cancel_asked(cancel)) {
            blocks.release(pcm);
            return finish(failed(PcmFailure::Cancelled));
        }
        // The last step is shorter: 5000 frames are read as 2048, 2048 and 904, with a cancel
        // check before each. sf_readf_short counts frames, not samples, and converts 24-bit input
        // to 16 bits.
        const std::uint64_t step = std::min(kPcmStepFrames, frames - done);
        const sf_count_t got =
            sf_readf_short(file, pcm + done * channels, static_cast<sf_count_t>(step));
        // The header promised these frames, so a short read fails the whole decode instead of
        // returning a truncated sound.
        if (got != static_cast<sf_count_t>(step)) {
            blocks.release(pcm);
            return finish(failed_or_cancelled(reader, PcmFailure::Decode));
        }
        done += step;
    }
    PcmResult result;
    result.samples = pcm;
    result.sample_count = sample_count;
    result.channels = channels;
    result.sample_rate = static_cast<std::uint32_t>(info.samplerate);
    return finish(result);
}

// Forces signed 16-bit output for every rate in mono or stereo.
bool configure_mpg(mpg123_handle* handle) {
    // Gapless decoding trims the encoder's delay and padding where the stream describes them,
    // which matters for sounds that loop.
    if (mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0) != MPG123_OK)
        return false;
    // Clears the accepted formats first, since a new handle allows others; the loop then adds
    // signed 16-bit for each rate the library supports.
    if (mpg123_format_none(handle) != MPG123_OK) return false;
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i)
        if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) !=
            MPG123_OK)
            return false;
    return true;
}

// The final length may be unknown, so each step is decoded into a scratch block and appended to a
// PCM block that grows when needed.
PcmResult decode_mp3(PcmReader& reader, const Blocks& blocks, const PcmCancel& cancel) {
    std::call_once(mpgInitialised, [] { mpgReady = mpg123_init() == MPG123_OK; });
    if (!mpgReady) return failed(PcmFailure::Open);
    void* state = blocks.allocate(kPcmMp3StateBytes);
    if (state == nullptr) return failed(PcmFailure::Budget);
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    std::int16_t* scratch = nullptr;
    std::int16_t* pcm = nullptr;
    bool opened = false;
    // Safe at every stage: the pointers start null and `opened` tells whether there is a stream to
    // close. The PCM block is kept only when the result carries no failure. Closing has to come
    // before mpg123_delete, which frees the handle.
    const auto finish = [&](PcmResult result) {
        if (result.failure != PcmFailure::None) blocks.release(pcm);
        blocks.release(scratch);
        if (opened) mpg123_close(handle);
        if (handle != nullptr) mpg123_delete(handle);
        blocks.release(state);
        return result;
    };
    // The output formats and the reader callbacks must be in place before mpg123_open_handle,
    // which is where the PcmReader is attached.
    if (handle == nullptr || !configure_mpg(handle) ||
        mpg123_replace_reader_handle(handle, mpg_read, mpg_seek, nullptr) != MPG123_OK)
        return finish(failed(PcmFailure::Open));
    if (mpg123_open_handle(handle, &reader) != MPG123_OK)
        return finish(failed_or_cancelled(reader, PcmFailure::Open));
    opened = true;
    long rate = 0;
    int channel_count = 0;
    int encoding = 0;
    // Reads as far as the first audio frame, so input without an MP3 stream is usually found out
    // here and answered as Open.
    if (mpg123_getformat(handle, &rate, &channel_count, &encoding) != MPG123_OK || reader.cancelled)
        return finish(failed_or_cancelled(reader, PcmFailure::Open));
    if ((channel_count != 1 && channel_count != 2) || rate <= 0 || encoding != MPG123_ENC_SIGNED_16)
        return finish(failed(PcmFailure::Decode));
    const auto channels = static_cast<std::uint32_t>(channel_count);
    const std::size_t scratch_bytes = kPcmStepFrames * channels * sizeof(std::int16_t);
    scratch = static_cast<std::int16_t*>(blocks.allocate(scratch_bytes));
    if (scratch == nullptr) return finish(failed(PcmFailure::Budget));
    std::uint64_t capacity = 0;  // samples
    // Frames, not samples, and negative when the library cannot tell. Without a full scan it can
    // be an estimate, so it only sizes the first block; the loop below accepts both more and less.
    const off_t known = mpg123_length(handle);
    if (known > 0) {
        const std::uint64_t known_samples = static_cast<std::uint64_t>(known) * channels;
        if (known_samples * sizeof(std::int16_t) > kMaxPcmBytes)
            return finish(failed(PcmFailure::Decode));
        pcm = static_cast<std::int16_t*>(blocks.allocate(known_samples * sizeof(std::int16_t)));
        if (pcm == nullptr) return finish(failed(PcmFailure::Budget));
        capacity = known_samples;
    }
    std::uint64_t total = 0;
    for (;;) {
        if (reader.cancelled || cancel_asked(cancel)) return finish(failed(PcmFailure::Cancelled));
        size_t bytes = 0;
        const int status = mpg123_read(handle, scratch, scratch_bytes, &bytes);
        // The library may announce a format along with or before data. An announcement that
        // repeats the first format is harmless, but a real change fails, because one result has a
        // single rate and channel count.
        if (status == MPG123_NEW_FORMAT) {
            long new_rate = 0;
            int new_channels = 0;
            int new_encoding = 0;
            if (mpg123_getformat(handle, &new_rate, &new_channels, &new_encoding) != MPG123_OK ||
                new_rate != rate || new_channels != channel_count || new_encoding != encoding)
                return finish(failed(PcmFailure::Decode));
        } else if (status != MPG123_OK && status != MPG123_DONE) {
            return finish(failed_or_cancelled(reader, PcmFailure::Decode));
        }
        // A read cancelled inside mpg123_read can still come back with OK or DONE, so the flag is
        // tested before the samples are used.
        if (reader.cancelled) return finish(failed(PcmFailure::Cancelled));
        const std::uint64_t got = bytes / sizeof(std::int16_t);
        // A format announcement can arrive without samples and must not end the loop; any other
        // empty read does.
        if (got == 0) {
            if (status == MPG123_NEW_FORMAT) continue;
            break;
        }
        // Refuses a partial frame, which would swap left and right for all that follows, and keeps
        // the total within kPcmMaxSamples.
        if (got % channels != 0 || total + got > kPcmMaxSamples)
            return finish(failed(PcmFailure::Decode));
        const std::uint64_t needed = total + got;
        if (needed > capacity) {
            // Doubling keeps the number of copies low. With stereo and no known length the
            // capacity goes 4096, 8192, 16384 samples. Once doubling would pass kPcmMaxSamples,
            // only the needed size is asked for. Old and new block exist together during the copy,
            // so a budget must cover both.
            std::uint64_t grown = std::max(capacity * 2, needed);
            if (capacity * 2 >= kPcmMaxSamples + 1) grown = needed;
            grown = std::min(grown, kPcmMaxSamples);
            auto* larger =
                static_cast<std::int16_t*>(blocks.allocate(grown * sizeof(std::int16_t)));
            if (larger == nullptr) return finish(failed(PcmFailure::Budget));
            if (total > 0) std::memcpy(larger, pcm, total * sizeof(std::int16_t));
            blocks.release(pcm);
            pcm = larger;
            capacity = grown;
        }
        std::memcpy(pcm + total, scratch, got * sizeof(std::int16_t));
        total = needed;
        // Only a full step, 4096 samples for stereo, gives other threads a turn; a short one
        // usually means that the stream is about to end.
        if (got == kPcmStepFrames * channels) std::this_thread::yield();
        if (status == MPG123_DONE) break;
    }
    if (total == 0) return finish(failed(PcmFailure::Decode));
    PcmResult result;
    result.samples = pcm;
    result.sample_count = total;
    result.channels = channels;
    result.sample_rate = static_cast<std::uint32_t>(rate);
    return finish(result);
}

// ---- Readers.

std::int64_t seek_within(std::int64_t& position, std::int64_t length, std::int64_t offset,
                         int whence) {
    // Shared by both inputs. With length 100 and position 40, SEEK_CUR by -50 gives -10 and is
    // refused with the position unchanged, while SEEK_END by 0 gives 100, since standing at the
    // end is allowed.
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = position;
    else if (whence == SEEK_END)
        base = length;
    else if (whence != SEEK_SET)
        return -1;
    // Only a positive offset can overflow, as the base is a position or a length; the test
    // subtracts so that it cannot overflow itself.
    if ((offset > 0 && base > INT64_MAX - offset)) return -1;
    const std::int64_t target = base + offset;
    if (target < 0 || target > length) return -1;
    position = target;
    return position;
}

// Copies in pieces and asks for cancellation before each: 150000 bytes go as 65536, 65536 and
// 18928.
std::int64_t memory_read(void* user, void* out, std::size_t bytes, bool* cancelled) {
    auto* input = static_cast<PcmMemoryInput*>(user);
    std::int64_t copied = 0;
    auto* destination = static_cast<std::uint8_t*>(out);
    // Once cancelled, further reads give nothing, so a library that retries stops quickly.
    if (*cancelled) return 0;
    while (bytes > 0 && input->position < input->length) {
        if (cancel_asked(input->cancel)) {
            *cancelled = true;
            break;
        }
        const std::size_t piece = std::min<std::size_t>(
            {bytes, kMaxReadBytes, static_cast<std::size_t>(input->length - input->position)});
        std::memcpy(destination + copied, input->bytes + input->position, piece);
        input->position += static_cast<std::int64_t>(piece);
        copied += static_cast<std::int64_t>(piece);
        bytes -= piece;
    }
    return copied;
}

std::int64_t memory_seek(void* user, std::int64_t offset, int whence) {
    auto* input = static_cast<PcmMemoryInput*>(user);
    return seek_within(input->position, input->length, offset, whence);
}

std::int64_t memory_tell(void* user) {
    return static_cast<PcmMemoryInput*>(user)->position;
}

// The cancel pointer is unused: a file decode is cancelled only by the decoders' own checks
// between steps.
std::int64_t file_read(void* user, void* out, std::size_t bytes, bool*) {
    auto* input = static_cast<PcmFileInput*>(user);
    std::int64_t copied = 0;
    auto* destination = static_cast<std::uint8_t*>(out);
    while (bytes > 0 && input->position < input->length) {
        const std::size_t piece = std::min<std::size_t>(
            {bytes, kMaxReadBytes, static_cast<std::size_t>(input->length - input->position)});
        // pread takes the offset from `position`, so the descriptor's own file offset is neither
        // used nor moved.
        const ssize_t got = ::pread(input->fd, destination + copied, piece, input->position);
        // An interrupted call is repeated. An error, or a file that became shorter than its
        // recorded length, ends the read with what was copied so far.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        input->position += got;
        copied += got;
        bytes -= static_cast<std::size_t>(got);
    }
    return copied;
}

std::int64_t file_seek(void* user, std::int64_t offset, int whence) {
    auto* input = static_cast<PcmFileInput*>(user);
    return seek_within(input->position, input->length, offset, whence);
}

std::int64_t file_tell(void* user) {
    return static_cast<PcmFileInput*>(user)->position;
}

}  // namespace

// The stored width per sample, not the decoded one, so ADPCM counts as 4. Subtypes not listed give
// 0.
int pcm_subtype_bits(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 32;
        case SF_FORMAT_DOUBLE:
            return 64;
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
            return 4;
        default:
            return 0;
    }
}

PcmResult decode_pcm(PcmCodec codec, PcmReader& reader, const PcmAllocator& allocator,
                     const PcmCancel& cancel) {
    const Blocks blocks{allocator};
    // Clears a cancellation left from an earlier decode with the same reader. The read position is
    // not reset.
    reader.cancelled = false;
    return codec == PcmCodec::Wav ? decode_wav(reader, blocks, cancel)
                                  : decode_mp3(reader, blocks, cancel);
}

// The reader keeps a pointer to `input` and a copy of its length, so `input` must stay in place
// and unchanged in length while the reader is used.
PcmReader pcm_memory_reader(PcmMemoryInput& input) {
    return PcmReader{memory_read, memory_seek, memory_tell, input.length, &input, false};
}

bool pcm_open_file(const char* path, PcmFileInput& out) {
    // Set before anything can fail, so pcm_close_file does nothing after a failed open.
    out = PcmFileInput{-1, 0, 0};
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Directories, pipes and devices are refused: the readers rely on a fixed length and on
    // reading at any offset.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    out = PcmFileInput{fd, static_cast<std::int64_t>(info.st_size), 0};
    return true;
}

// Resetting fd makes a second call harmless and keeps a reused descriptor number from being closed
// by mistake.
void pcm_close_file(PcmFileInput& input) {
    if (input.fd >= 0) ::close(input.fd);
    input.fd = -1;
}

PcmReader pcm_file_reader(PcmFileInput& input) {
    return PcmReader{file_read, file_seek, file_tell, input.length, &input, false};
}

}  // namespace drav_native
