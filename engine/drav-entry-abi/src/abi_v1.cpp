// The descriptor encoder and the host's validator of a product's descriptor and tables.

#include "drav_entry_abi/abi_v1.h"

#include <cassert>
#include <cstring>

namespace drav_entry_abi {

// Builds the raw record over zeroed bytes and copies both texts without a terminator. The zero
// byte that dravApplicationEntryValidateV1 wants after each text therefore comes from the zero
// fill, and a text meant to pass it has to be shorter than its field.
RawApplicationDescriptorV1 RawApplicationDescriptorV1::from(
    const ApplicationDescriptor& descriptor) {
    RawApplicationDescriptorV1 raw;
    // Zeroes the padding and the unused tails of the text fields too, so no stale stack bytes
    // cross the boundary. It also leaves the reserved field at 0, which step 5 of the validator
    // requires.
    std::memset(&raw, 0, sizeof raw);
    // Both size limits are preconditions on the caller, because the copies below take the full
    // length of each text.
    assert(descriptor.identity.size() <= sizeof raw.identity &&
           "descriptor identity fits its 128-byte field");
    assert(descriptor.display_name.size() <= sizeof raw.display_name &&
           "descriptor display name fits its 256-byte field");
    raw.version = kRecordVersion;
    raw.size = sizeof raw;
    raw.kind = descriptor.kind;
    raw.capability_flags = descriptor.capability_flags;
    raw.identity_length = static_cast<std::uint32_t>(descriptor.identity.size());
    raw.display_name_length = static_cast<std::uint32_t>(descriptor.display_name.size());
    std::memcpy(raw.identity, descriptor.identity.data(), descriptor.identity.size());
    std::memcpy(raw.display_name, descriptor.display_name.data(), descriptor.display_name.size());
    return raw;
}

namespace {

// The validator reads through these only, so a record shorter than its type is never read past
// the size it declares.
template <class T>
T load(const void* base, std::size_t offset) {
    // Copying through memcpy puts no alignment or aliasing demand on the source bytes; T has to be
    // trivially copyable.
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
    return value;
}

// Null counts as aligned, since 0 % 8 is 0, so callers test for null separately.
bool misaligned(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer) % 8 != 0;
}

// Reads an 8-byte slot as an integer, which lets one test serve data pointers, function pointers
// and reserved slots. Do not use it on a 4-byte field, as it would take in the neighbour as well.
bool set(const void* base, std::size_t offset) {
    return load<std::uint64_t>(base, offset) != 0;
}

// Upper-case letters, underscores and bytes above 0x7f are refused.
bool identity_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

using Entry = RawApplicationEntryTableV1;
using Presentation = RawPresentationTableV1;
using Audio = RawAudioTableV1;
using Descriptor = RawApplicationDescriptorV1;

// The two refusals differ in meaning: invalid is for pointers and contents, unsupported for
// versions and record sizes.
constexpr std::uint32_t kInvalid = kStatusInvalidArgument;
constexpr std::uint32_t kUnsupported = kStatusUnsupported;

// The smaller sizes must match exactly, so 80 is refused, while any size from 96 up passes and its
// extra tail is left unread.
bool entry_size_accepted(std::uint32_t size) {
    return size == 72 || size == 88 || size >= 96;
}
// Since 112 is the smallest accepted size, every slot that check_presentation reads has to lie
// within the first 112 bytes.
bool presentation_size_accepted(std::uint32_t size) {
    return size == 112 || size == 120 || size == 128 || size >= 136;
}
// The smallest table, 16 bytes, has to cover the header and the one slot that check_audio reads.
bool audio_size_accepted(std::uint32_t size) {
    return size == 16 || size == 24 || size == 32 || size >= 40;
}

// Goes from pointer to header to slots, and stops at the first failure. A null table is invalid
// here, so the caller uses this only for a kind that must have presentation.
std::uint32_t check_presentation(const void* table) {
    if (table == nullptr || misaligned(table)) return kInvalid;
    const auto header = load<RawHeaderV1>(table, 0);
    if (header.version != kRecordVersion) return kUnsupported;
    // The size has to pass before any slot is read, or the loads below could leave the bytes the
    // table declares.
    if (!presentation_size_accepted(header.size)) return kUnsupported;
    // The mesh residency, dither and morph slots are optional and not read.
    constexpr std::size_t required[] = {
        offsetof(Presentation, composition),  offsetof(Presentation, frame),
        offsetof(Presentation, camera_clip),  offsetof(Presentation, camera_projection),
        offsetof(Presentation, camera_up),    offsetof(Presentation, world_ui),
        offsetof(Presentation, shadow_focus), offsetof(Presentation, lights),
        offsetof(Presentation, materials),    offsetof(Presentation, resources),
        offsetof(Presentation, particles),    offsetof(Presentation, terrain),
    };
    for (std::size_t offset : required)
        if (!set(table, offset)) return kInvalid;
    // A non-zero reserved slot refuses the table even when all required slots are filled.
    if (set(table, offsetof(Presentation, reserved))) return kInvalid;
    return kStatusOk;
}

// A missing table is an error only when the audio flag is set. A table given without the flag is
// still checked in full, so a malformed one fails either way.
std::uint32_t check_audio(const void* table, std::uint64_t flags) {
    if (table == nullptr) return (flags & kCapabilityAudio) != 0 ? kInvalid : kStatusOk;
    if (misaligned(table)) return kInvalid;
    const auto header = load<RawHeaderV1>(table, 0);
    if (header.version != kRecordVersion) return kUnsupported;
    if (!audio_size_accepted(header.size)) return kUnsupported;
    if (!set(table, offsetof(Audio, audio))) return kInvalid;
    return kStatusOk;
}

}  // namespace

}  // namespace drav_entry_abi

// Runs the numbered checks in order and returns the status of the first that fails. A descriptor
// with both a wrong version and a bad identity thus reports unsupported, not invalid. Later steps
// rely on the sizes accepted by the earlier ones.
extern "C" std::uint32_t dravApplicationEntryValidateV1(
    const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
    const drav_entry_abi::RawApplicationEntryTableV1* entry_table, std::uint64_t allowed_mask) {
    using namespace drav_entry_abi;
    // 1. Pointers.
    if (descriptor == nullptr || entry_table == nullptr || misaligned(descriptor) ||
        misaligned(entry_table))
        return kInvalid;
    // 2. Versions and the descriptor's size.
    const auto descriptor_header = load<RawHeaderV1>(descriptor, 0);
    const auto entry_header = load<RawHeaderV1>(entry_table, 0);
    // A descriptor longer than the known type is accepted, and a shorter one is not, so all later
    // descriptor loads stay within its declared size.
    if (descriptor_header.version != kRecordVersion || entry_header.version != kRecordVersion ||
        descriptor_header.size < sizeof(Descriptor))
        return kUnsupported;
    // 3. The entry table's size.
    if (!entry_size_accepted(entry_header.size)) return kUnsupported;
    // 4. Both residency entries or neither.
    if (entry_header.size >= 88 && set(entry_table, offsetof(Entry, install_residency)) !=
                                       set(entry_table, offsetof(Entry, advance_residency)))
        return kInvalid;
    // 5. Reserved field.
    if (load<std::uint32_t>(descriptor, offsetof(Descriptor, reserved)) != 0) return kInvalid;
    // 6. Identity: 1 to 127 bytes of a-z, 0-9, "-", ".", then a zero byte.
    const auto identity_length =
        load<std::uint32_t>(descriptor, offsetof(Descriptor, identity_length));
    // The upper limit leaves room for the zero byte: 127 bytes and the terminator fill the
    // 128-byte field exactly.
    if (identity_length < 1 || identity_length > 127) return kInvalid;
    // The loop runs one step past the text. With length 3, bytes 0 to 2 must be identity bytes and
    // byte 3 must be zero.
    for (std::uint32_t i = 0; i <= identity_length; ++i) {
        const auto c = load<unsigned char>(descriptor, offsetof(Descriptor, identity) + i);
        if (i == identity_length ? c != 0 : !identity_byte(c)) return kInvalid;
    }
    // 7. Display name: 1 to 255 bytes, none below 0x20 nor 0x7f, then a zero byte.
    const auto name_length =
        load<std::uint32_t>(descriptor, offsetof(Descriptor, display_name_length));
    // Bytes from 0x80 up pass the loop below, so non-ASCII names are accepted, but their encoding
    // is not checked here.
    if (name_length < 1 || name_length > 255) return kInvalid;
    for (std::uint32_t i = 0; i <= name_length; ++i) {
        const auto c = load<unsigned char>(descriptor, offsetof(Descriptor, display_name) + i);
        if (i == name_length ? c != 0 : (c < 0x20 || c == 0x7f)) return kInvalid;
    }
    // 8. Flags.
    const auto flags = load<std::uint64_t>(descriptor, offsetof(Descriptor, capability_flags));
    // The second test refuses flags outside the host's mask: flags 0b101 with a mask of 0b001
    // leave 0b100 and fail.
    if (flags > kCapabilityAll || (flags & ~allowed_mask) != 0) return kInvalid;
    // 9. Lifecycle entries; the context slot is not checked.
    for (std::size_t offset :
         {offsetof(Entry, create), offsetof(Entry, initialize), offsetof(Entry, update),
          offsetof(Entry, shutdown), offsetof(Entry, destroy)})
        if (!set(entry_table, offset)) return kInvalid;
    // These two slots are read with no size guard, so they have to lie within the smallest
    // accepted table of 72 bytes.
    const auto presentation = load<const void*>(entry_table, offsetof(Entry, presentation));
    const auto audio = load<const void*>(entry_table, offsetof(Entry, audio));
    const auto kind = load<std::uint32_t>(descriptor, offsetof(Descriptor, kind));
    // 10. Without presentation.
    if (kind == kApplicationKindHeadless) {
        // A headless product must leave both table pointers null; even a well-formed table is
        // refused.
        if ((flags & kCapabilitiesNeedingPresentation) != 0 || presentation != nullptr ||
            audio != nullptr)
            return kInvalid;
        return kStatusOk;
    }
    // 11. With presentation.
    if (kind != kApplicationKindPresentation) return kInvalid;
    // The status is passed on unchanged, so an unknown table version still reaches the caller as
    // unsupported.
    if (const auto status = check_presentation(presentation); status != kStatusOk) return status;
    // 12. Audio.
    return check_audio(audio, flags);
}
