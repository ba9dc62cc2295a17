// dravApplicationEntryValidateV1: the twelve checks, their order, and no read past a declared size
// (every record below is a heap block of exactly its declared size).

#include "drav_entry_abi/abi_v1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace validator_test {

namespace {

using namespace drav_entry_abi;

// The tests use these functions only for their addresses, to fill slots that must not be null; the
// bodies do nothing.
void* dummy_create(void*, const HostServicesTableV1*, std::uint32_t*) {
    return nullptr;
}
std::uint32_t dummy_entry(void*) {
    return 0;
}
std::uint32_t dummy_update(void*, double, float) {
    return 0;
}
std::uint32_t dummy_destroy(void**) {
    return 0;
}
std::uint32_t dummy_install(void*, const RawResidencyBootstrapV1*) {
    return 0;
}
std::uint32_t dummy_advance(void*, std::uint64_t, std::uint64_t) {
    return 0;
}
std::uint32_t dummy_composition(RawRenderCompositionV1*) {
    return 0;
}
// One instance per record type gives each pull slot a function of its exact signature without a
// cast.
template <class Record>
std::uint32_t dummy_pull(void*, Record*) {
    return 0;
}

// An editable description of one descriptor and its tables. A case changes the fields here, and
// Published then lays them out in memory, so the pointers between the tables are not set at this
// stage.
struct Tables {
    RawApplicationDescriptorV1 descriptor;
    RawApplicationEntryTableV1 entry{};
    RawPresentationTableV1 presentation{};
    RawAudioTableV1 audio{};
    // When false, the entry table gets a null pointer for this table, whatever its fields hold.
    bool with_presentation = true;
    bool with_audio = true;
    std::size_t descriptor_offset = 0;  // a non-zero offset misaligns the record
    std::size_t entry_offset = 0;
    std::size_t presentation_offset = 0;
    std::size_t audio_offset = 0;
};

// The game's descriptor with the full tables of its size.
Tables game_tables() {
    // Kind 1 with flags that include the audio flag 0x1000, so the unchanged tables need both a
    // presentation and an audio table.
    Tables t{RawApplicationDescriptorV1::from({"drav-game", "Dravmark", 1, 0x7ffff1})};
    // The context and the two table pointers stay null from the initializer; Published fills in
    // the pointers.
    t.entry.header = {1, 96};
    t.entry.create = &dummy_create;
    t.entry.initialize = &dummy_entry;
    t.entry.update = &dummy_update;
    t.entry.shutdown = &dummy_entry;
    t.entry.destroy = &dummy_destroy;
    t.entry.install_residency = &dummy_install;
    t.entry.advance_residency = &dummy_advance;
    // 8 bytes of header and 16 slots of 8 make 136. The one null is the reserved slot, which must
    // stay null; the last three pulls are optional and set here all the same.
    t.presentation = {{1, 136},
                      &dummy_composition,
                      &dummy_pull<RawFramePullV1>,
                      &dummy_pull<RawCameraClipPullV1>,
                      &dummy_pull<RawCameraProjectionPullV1>,
                      &dummy_pull<RawCameraUpPullV1>,
                      &dummy_pull<RawWorldUiPullV1>,
                      &dummy_pull<RawShadowFocusPullV1>,
                      nullptr,
                      &dummy_pull<RawArrayPullV1>,
                      &dummy_pull<RawArrayPullV1>,
                      &dummy_pull<RawArrayPullV1>,
                      &dummy_pull<RawArrayPullV1>,
                      &dummy_pull<RawArrayPullV1>,
                      &dummy_pull<RawArrayPullV1>,
                      &dummy_pull<RawArrayPullV1>,
                      &dummy_pull<RawArrayPullV1>};
    // 8 bytes of header and four slots make 40. The last two may be null.
    t.audio = {
        {1, 40}, &dummy_pull<RawArrayPullV1>, &dummy_pull<RawAudioProfileV1>, nullptr, nullptr};
    return t;
}

// Copies each record into a heap block of exactly its declared size (at least its header).
class Published {
  public:
    // Places the presentation and audio tables first, because the entry table has to hold their
    // final addresses.
    explicit Published(const Tables& t) {
        const void* presentation =
            t.with_presentation
                ? place(&t.presentation, t.presentation.header.size, t.presentation_offset)
                : nullptr;
        const void* audio =
            t.with_audio ? place(&t.audio, t.audio.header.size, t.audio_offset) : nullptr;
        // Works on a copy, so the caller's tables stay as the case left them.
        RawApplicationEntryTableV1 entry = t.entry;
        entry.presentation = static_cast<const RawPresentationTableV1*>(presentation);
        entry.audio = static_cast<const RawAudioTableV1*>(audio);
        // Copies as many bytes as the entry table declares, so fields past a smaller size, such as
        // the residency pair at 72, are not in the block at all.
        entry_ = place(&entry, entry.header.size, t.entry_offset);
        descriptor_ = place(&t.descriptor, t.descriptor.size, t.descriptor_offset);
    }

    // Passes the placed addresses as they are, misaligned ones included. The object must outlive
    // the call because it owns the blocks.
    std::uint32_t validate(std::uint64_t mask = kCapabilityAll) const {
        return dravApplicationEntryValidateV1(
            static_cast<const RawApplicationDescriptorV1*>(descriptor_),
            static_cast<const RawApplicationEntryTableV1*>(entry_), mask);
    }

  private:
    // Returns the address of the copy, which lies `offset` bytes into a block that this object
    // keeps.
    template <class T>
    const void* place(const T* record, std::uint32_t declared, std::size_t offset) {
        // A record that declares less than 8 bytes still gets 8, so that its version and size can
        // be read.
        const std::size_t size = std::max<std::size_t>(declared, 8);
        // The block grows by the offset, so a misaligned record still ends exactly at the end of
        // its block, and a read past the declared size leaves the allocation.
        blocks_.emplace_back(new unsigned char[size + offset]);
        unsigned char* at = blocks_.back().get() + offset;
        // Zeroes the part that the record does not cover: a descriptor declared as 1000 bytes gets
        // zeros after its real fields.
        std::memset(at, 0, size);
        // The smaller size wins: a declared 415 cuts the descriptor short, and a declared 1000
        // does not read past the source record.
        std::memcpy(at, record, std::min(size, sizeof(T)));
        return at;
    }
    // The vector may move its pointers as it grows, but the blocks stay where they are, so
    // addresses handed out earlier remain valid.
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    const void* descriptor_ = nullptr;
    const void* entry_ = nullptr;
};

// Clears the old text first, so a shorter identity is followed by zero bytes and nothing of
// "drav-game" remains.
void set_identity(Tables& t, const std::string& identity) {
    std::memset(t.descriptor.identity, 0, sizeof t.descriptor.identity);
    // Copies no more than the field holds, while the length below records the full size. A case
    // can thus declare a length that is too long without writing outside the field.
    std::memcpy(t.descriptor.identity, identity.data(),
                std::min(identity.size(), sizeof t.descriptor.identity));
    t.descriptor.identity_length = static_cast<std::uint32_t>(identity.size());
}

// Works as set_identity does, for the display name; the length counts bytes, so a UTF-8 character
// may add two or three.
void set_name(Tables& t, const std::string& name) {
    std::memset(t.descriptor.display_name, 0, sizeof t.descriptor.display_name);
    std::memcpy(t.descriptor.display_name, name.data(),
                std::min(name.size(), sizeof t.descriptor.display_name));
    t.descriptor.display_name_length = static_cast<std::uint32_t>(name.size());
}

// A change to the valid game tables and the status expected after it.
struct Case {
    const char* name;
    std::function<void(Tables&)> change;
    // 0 accepts the tables. In these cases 2 stands for a wrong version or record size, and 1 for
    // the other refusals, such as bad pointers, text, flags or missing functions.
    std::uint32_t expected;
    std::uint64_t mask = kCapabilityAll;
};

// Each change starts from tables that pass, so apart from the cases on order at the end, a refusal
// is meant to have one cause.
const Case kCases[] = {
    {"game descriptor with full tables", [](Tables&) {}, 0},
    {"tables of the smallest sizes",
     [](Tables& t) {
         // 72 bytes end before the residency pair, 112 before the three optional mesh pulls, and
         // 16 after the first audio slot. The larger forms add to these.
         t.entry.header.size = 72;
         t.presentation.header.size = 112;
         t.audio.header.size = 16;
     },
     0},
    // Check 1: pointers.
    {"descriptor misaligned", [](Tables& t) { t.descriptor_offset = 4; }, 1},
    {"entry table misaligned", [](Tables& t) { t.entry_offset = 4; }, 1},
    // Check 2: versions and the descriptor size.
    {"descriptor version 2", [](Tables& t) { t.descriptor.version = 2; }, 2},
    {"entry table version 0", [](Tables& t) { t.entry.header.version = 0; }, 2},
    {"descriptor of 415 bytes", [](Tables& t) { t.descriptor.size = 415; }, 2},
    {"descriptor of 1000 bytes", [](Tables& t) { t.descriptor.size = 1000; }, 0},
    // Check 3: entry table sizes.
    {"entry table of 71 bytes", [](Tables& t) { t.entry.header.size = 71; }, 2},
    {"entry table of 72 bytes", [](Tables& t) { t.entry.header.size = 72; }, 0},
    {"entry table of 73 bytes", [](Tables& t) { t.entry.header.size = 73; }, 2},
    {"entry table of 80 bytes", [](Tables& t) { t.entry.header.size = 80; }, 2},
    {"entry table of 87 bytes", [](Tables& t) { t.entry.header.size = 87; }, 2},
    {"entry table of 88 bytes", [](Tables& t) { t.entry.header.size = 88; }, 0},
    {"entry table of 89 bytes", [](Tables& t) { t.entry.header.size = 89; }, 2},
    {"entry table of 95 bytes", [](Tables& t) { t.entry.header.size = 95; }, 2},
    {"entry table of 200 bytes", [](Tables& t) { t.entry.header.size = 200; }, 0},
    // Check 4: both residency entries or neither.
    {"88 bytes with install_residency only",
     [](Tables& t) {
         // The pair takes bytes 72 to 88, so both slots lie inside this table and the missing one
         // counts.
         t.entry.header.size = 88;
         t.entry.advance_residency = nullptr;
     },
     1},
    {"96 bytes with advance_residency only", [](Tables& t) { t.entry.install_residency = nullptr; },
     1},
    {"96 bytes with neither residency entry",
     [](Tables& t) {
         // Residency is optional even in a full-size table, as long as both functions are missing.
         t.entry.install_residency = nullptr;
         t.entry.advance_residency = nullptr;
     },
     0},
    {"72 bytes ignore a lone residency entry past the size",
     [](Tables& t) {
         // The same lone function as in the 88-byte case, but here the table ends before the pair,
         // so it must not be looked at.
         t.entry.header.size = 72;
         t.entry.advance_residency = nullptr;
     },
     0},
    // Check 5.
    {"reserved field set", [](Tables& t) { t.descriptor.reserved = 1; }, 1},
    // Check 6: identity.
    {"identity of 127 bytes", [](Tables& t) { set_identity(t, std::string(127, 'a')); }, 0},
    {"identity of 128 bytes", [](Tables& t) { set_identity(t, std::string(128, 'a')); }, 1},
    {"identity length 0", [](Tables& t) { set_identity(t, ""); }, 1},
    {"identity with an upper-case letter", [](Tables& t) { set_identity(t, "drav-Game"); }, 1},
    {"identity with an underscore", [](Tables& t) { set_identity(t, "drav_game"); }, 1},
    {"identity with digits, dots and hyphens", [](Tables& t) { set_identity(t, "a.0-9.z"); }, 0},
    {"identity without a zero byte after it",
     [](Tables& t) {
         // Writes nine bytes and then declares four, so the byte after the declared text is '-'
         // and not zero.
         set_identity(t, "drav-game");
         t.descriptor.identity_length = 4;
     },
     1},
    // Check 7: display name.
    {"name with UTF-8 bytes from 0x80",
     [](Tables& t) { set_name(t, "Dr\xc3\xa4vmark \xe2\x9c\x93"); }, 0},
    {"name with a tab", [](Tables& t) { set_name(t, "Drav\tmark"); }, 1},
    {"name with DEL", [](Tables& t) { set_name(t, "Drav\x7fmark"); }, 1},
    {"name of 255 bytes", [](Tables& t) { set_name(t, std::string(255, 'N')); }, 0},
    {"name of 256 bytes", [](Tables& t) { set_name(t, std::string(256, 'N')); }, 1},
    {"name length 0", [](Tables& t) { set_name(t, ""); }, 1},
    {"name without a zero byte after it",
     [](Tables& t) {
         // The same for the name: with length 4 the next byte is 'm'.
         set_name(t, "Dravmark");
         t.descriptor.display_name_length = 4;
     },
     1},
    // Check 8: flags.
    {"flag above 0x7fffff", [](Tables& t) { t.descriptor.capability_flags |= 0x800000; }, 1},
    {"flag outside the allowed mask", [](Tables& t) { t.descriptor.capability_flags = 0x1; }, 1,
     0x7ffffe},
    {"mesh morph targets flag 0x400000 for kind 1",
     [](Tables& t) { t.descriptor.capability_flags = kCapabilityMeshMorphTargets; }, 0},
    // Check 9: lifecycle entries; the context is not checked.
    {"create missing", [](Tables& t) { t.entry.create = nullptr; }, 1},
    {"initialize missing", [](Tables& t) { t.entry.initialize = nullptr; }, 1},
    {"update missing", [](Tables& t) { t.entry.update = nullptr; }, 1},
    {"shutdown missing", [](Tables& t) { t.entry.shutdown = nullptr; }, 1},
    {"destroy missing", [](Tables& t) { t.entry.destroy = nullptr; }, 1},
    {"null context", [](Tables& t) { t.entry.context = nullptr; }, 0},
    // Check 10: kind 2.
    {"kind 2 without tables",
     [](Tables& t) {
         // Kind 2 may carry neither table, and its flags come from a smaller set; the six used
         // here make 0x85e and are all accepted.
         t.descriptor.kind = 2;
         t.descriptor.capability_flags = 0x2 | 0x4 | 0x8 | 0x10 | 0x40 | 0x800;
         t.with_presentation = false;
         t.with_audio = false;
     },
     0},
    {"kind 2 with flag 0x1",
     [](Tables& t) {
         t.descriptor.kind = 2;
         // Differs from the accepted kind 2 case in its flags alone: 0x1 is allowed for kind 1 but
         // not for kind 2.
         t.descriptor.capability_flags = 0x1;
         t.with_presentation = false;
         t.with_audio = false;
     },
     1},
    {"kind 2 with a presentation table",
     [](Tables& t) {
         t.descriptor.kind = 2;
         // The game's own flags include 0x1, which kind 2 refuses with the same status; clearing
         // them leaves the presentation table as the cause.
         t.descriptor.capability_flags = 0;
         t.with_audio = false;
     },
     1},
    {"kind 2 with an audio table",
     [](Tables& t) {
         t.descriptor.kind = 2;
         t.descriptor.capability_flags = 0;
         // Drops the presentation table, so that the audio table is what gets refused.
         t.with_presentation = false;
     },
     1},
    // Check 11: kind 1 and its presentation table.
    {"kind 0", [](Tables& t) { t.descriptor.kind = 0; }, 1},
    {"kind 3", [](Tables& t) { t.descriptor.kind = 3; }, 1},
    {"no presentation table", [](Tables& t) { t.with_presentation = false; }, 1},
    {"presentation table misaligned", [](Tables& t) { t.presentation_offset = 4; }, 1},
    {"presentation version 2", [](Tables& t) { t.presentation.header.version = 2; }, 2},
    {"presentation of 111 bytes", [](Tables& t) { t.presentation.header.size = 111; }, 2},
    {"presentation of 112 bytes", [](Tables& t) { t.presentation.header.size = 112; }, 0},
    {"presentation of 113 bytes", [](Tables& t) { t.presentation.header.size = 113; }, 2},
    {"presentation of 120 bytes without dither and morph",
     [](Tables& t) {
         // 120 bytes take in the residency pull and end before the other two, so those are out of
         // reach as well as null.
         t.presentation.header.size = 120;
         t.presentation.mesh_lod_dither = nullptr;
         t.presentation.mesh_morph = nullptr;
     },
     0},
    {"presentation of 121 bytes", [](Tables& t) { t.presentation.header.size = 121; }, 2},
    {"presentation of 129 bytes", [](Tables& t) { t.presentation.header.size = 129; }, 2},
    {"presentation of 135 bytes", [](Tables& t) { t.presentation.header.size = 135; }, 2},
    {"presentation of 300 bytes", [](Tables& t) { t.presentation.header.size = 300; }, 0},
    {"presentation reserved slot set",
     [](Tables& t) { t.presentation.reserved = reinterpret_cast<void*>(&dummy_entry); }, 1},
    {"composition missing", [](Tables& t) { t.presentation.composition = nullptr; }, 1},
    {"shadow focus missing", [](Tables& t) { t.presentation.shadow_focus = nullptr; }, 1},
    {"terrain missing", [](Tables& t) { t.presentation.terrain = nullptr; }, 1},
    {"optional mesh pulls missing",
     [](Tables& t) {
         // All three lie inside the full 136 bytes here and may still be null, unlike terrain in
         // the case before.
         t.presentation.mesh_residency = nullptr;
         t.presentation.mesh_lod_dither = nullptr;
         t.presentation.mesh_morph = nullptr;
     },
     0},
    // Check 12: audio.
    {"flag 0x1000 without an audio table", [](Tables& t) { t.with_audio = false; }, 1},
    {"no audio flag and no audio table",
     [](Tables& t) {
         // The flag is what makes the table necessary; with both gone, kind 1 is still valid.
         t.descriptor.capability_flags &= ~kCapabilityAudio;
         t.with_audio = false;
     },
     0},
    {"audio table without the flag is still checked",
     [](Tables& t) {
         // Clearing the flag makes the table optional but does not switch off its checks: a table
         // that is present must still have a valid size, and 20 falls between 16 and 24.
         t.descriptor.capability_flags &= ~kCapabilityAudio;
         t.audio.header.size = 20;
     },
     2},
    {"audio table misaligned", [](Tables& t) { t.audio_offset = 4; }, 1},
    {"audio version 2", [](Tables& t) { t.audio.header.version = 2; }, 2},
    {"audio table of 20 bytes", [](Tables& t) { t.audio.header.size = 20; }, 2},
    {"audio table of 16 bytes", [](Tables& t) { t.audio.header.size = 16; }, 0},
    {"audio table of 24 bytes", [](Tables& t) { t.audio.header.size = 24; }, 0},
    {"audio table of 39 bytes", [](Tables& t) { t.audio.header.size = 39; }, 2},
    {"audio slot missing", [](Tables& t) { t.audio.audio = nullptr; }, 1},
    // Order of the checks.
    {"80-byte entry table with the reserved field set: size first",
     [](Tables& t) {
         // Two faults with different statuses: the size alone would give 2 and the reserved field
         // alone 1, so the result shows which check came first.
         t.entry.header.size = 80;
         t.descriptor.reserved = 1;
     },
     2},
    {"one residency slot and a version-2 presentation table: residency first",
     [](Tables& t) {
         // The lone residency function gives 1 and the presentation version gives 2, so an answer
         // of 1 means the residency check ran first.
         t.entry.header.size = 88;
         t.entry.advance_residency = nullptr;
         t.presentation.header.version = 2;
     },
     1},
    {"bad identity before bad flags",
     [](Tables& t) {
         set_identity(t, "BAD");
         t.descriptor.capability_flags = ~0ull;
     },
     1},
    {"descriptor version before entry size",
     [](Tables& t) {
         t.descriptor.version = 3;
         t.entry.header.size = 10;
     },
     2},
};

TEST(EntryValidator, CasesInOrder) {
    for (const auto& c : kCases) {
        // Built anew for each case, so one change cannot carry over into the next.
        Tables tables = game_tables();
        c.change(tables);
        // Laid out after the change, because it copies the declared sizes and offsets as they
        // stand at that moment.
        const Published published(tables);
        // A mismatch is reported with the case's name and the loop goes on, so one run shows all
        // the failing cases.
        EXPECT_EQ(published.validate(c.mask), c.expected) << c.name;
    }
}

TEST(EntryValidator, NullPointersAreInvalid) {
    // Uses the records in place, without Published, since one of the two pointers is null in each
    // call.
    const Tables tables = game_tables();
    EXPECT_EQ(dravApplicationEntryValidateV1(nullptr, &tables.entry, kCapabilityAll), 1u);
    EXPECT_EQ(dravApplicationEntryValidateV1(&tables.descriptor, nullptr, kCapabilityAll), 1u);
}

}  // namespace

}  // namespace validator_test
