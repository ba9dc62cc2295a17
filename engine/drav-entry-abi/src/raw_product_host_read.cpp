// RawProductHost::read: the rules by which the product accepts a host services table. The
// table is read group by group from raw bytes, never past the size it declares, and what is
// accepted is copied once.

#include "drav_entry_abi/raw_product_host.h"

#include <array>
#include <cstring>

namespace drav_entry_abi {

namespace {

enum class Rule : std::uint8_t {
    AnyFunction,   // present when any function is set; the others may stay null
    AllOrNothing,  // keyed on the first function: all set or all null
    ContentStore,  // three forms told apart by the header size
};

struct GroupLayout {
    std::uint32_t offset;
    std::uint32_t functions;
    std::uint32_t minimum_size;
    Rule rule;
    bool exact_24;
    // Absolute table offset of a function that must be present for this group, or 0.
    std::uint32_t requires_slot;
};

#define DRAV_GROUP(member) static_cast<std::uint32_t>(offsetof(HostServicesTableV1, member))
#define DRAV_SLOT(member) static_cast<std::uint32_t>(offsetof(HostServicesTableV1, member))

constexpr std::array<GroupLayout, 34> kGroups{{
    {DRAV_GROUP(content), 1, 24, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(input), 1, 24, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(preferences), 2, 32, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(datagram_transport), 6, 64, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(packet_crypto), 9, 88, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(logical_resources), 1, 24, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(log), 1, 24, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(secrets), 1, 24, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(wall_clock), 1, 24, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(physics), 9, 88, Rule::AllOrNothing, false, 0},
    {DRAV_GROUP(content_download), 3, 40, Rule::AllOrNothing, false, 0},
    {DRAV_GROUP(content_store), 8, 56, Rule::ContentStore, false, 0},
    {DRAV_GROUP(documents), 3, 40, Rule::AllOrNothing, false, 0},
    {DRAV_GROUP(artifact_bundles), 1, 24, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(recovery), 4, 48, Rule::AllOrNothing, false, 0},
    {DRAV_GROUP(content_server), 3, 40, Rule::AllOrNothing, false, 0},
    {DRAV_GROUP(presentation_surface), 1, 24, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(exit_request), 1, 24, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(graphics_settings), 2, 32, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(gameplay_recording), 4, 48, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(display_metrics), 1, 24, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(lighting_telemetry), 1, 24, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(community_http), 5, 56, Rule::AllOrNothing, false, 0},
    {DRAV_GROUP(physics_compounds), 1, 24, Rule::AnyFunction, false,
     DRAV_SLOT(physics.create_body)},
    {DRAV_GROUP(physics_body_variants), 2, 32, Rule::AllOrNothing, false,
     DRAV_SLOT(physics.create_body)},
    {DRAV_GROUP(resource_grants), 1, 24, Rule::AnyFunction, true, 0},
    {DRAV_GROUP(artifact_bundle_writer), 1, 24, Rule::AnyFunction, true, 0},
    {DRAV_GROUP(text_measurement), 1, 24, Rule::AnyFunction, false, 0},
    {DRAV_GROUP(clipboard), 2, 32, Rule::AllOrNothing, false, 0},
    {DRAV_GROUP(content_store_writer), 1, 24, Rule::AnyFunction, true, 0},
    {DRAV_GROUP(document_read_grant), 1, 24, Rule::AnyFunction, true,
     DRAV_SLOT(documents.read_document)},
    {DRAV_GROUP(recovery_read_grant), 1, 24, Rule::AnyFunction, true,
     DRAV_SLOT(recovery.read_recovery)},
    {DRAV_GROUP(document_write_grant), 1, 24, Rule::AnyFunction, true,
     DRAV_SLOT(documents.write_document_atomic)},
    {DRAV_GROUP(scene_metrics), 1, 24, Rule::AnyFunction, false, 0},
}};

#undef DRAV_GROUP
#undef DRAV_SLOT

constexpr std::uint32_t kTableSize = sizeof(HostServicesTableV1);
constexpr std::uint32_t kGroupHeader = 16;  // header and context
constexpr std::uint32_t kSlot = 8;
// The content store's smallest form: open, append, read, commit and discard.
constexpr std::uint32_t kContentStoreBaseFunctions = 5;

static_assert(kGroups.back().offset + kGroupHeader + kSlot == kTableSize, "groups end the table");

constexpr bool group_sizes_chain() {
    for (std::size_t i = 0; i + 1 < kGroups.size(); ++i) {
        const auto& g = kGroups[i];
        if (g.offset + kGroupHeader + g.functions * kSlot != kGroups[i + 1].offset) return false;
    }
    return true;
}
static_assert(group_sizes_chain(), "groups follow one another without gaps");

// Any size from 24 up to 1048; past it only the ends of groups, then 1200 and more: the first
// table ended at 1200, and the groups appended since are read when the size reaches them.
bool size_is_accepted(std::uint32_t size) {
    constexpr std::uint32_t kFreeUpTo = offsetof(HostServicesTableV1, text_measurement);
    constexpr std::uint32_t kFirstTableSize = offsetof(HostServicesTableV1, scene_metrics);
    if (size < 24) return false;
    if (size <= kFreeUpTo || size >= kFirstTableSize) return true;
    for (const auto& g : kGroups)
        if (g.offset + kGroupHeader + g.functions * kSlot == size && g.offset >= kFreeUpTo)
            return true;
    return false;
}

// The bytes of the copy; groups the table does not reach stay zero.
struct Copy {
    std::array<unsigned char, kTableSize> bytes{};

    bool slot_set(std::uint32_t offset) const {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value != 0;
    }
    RawHeaderV1 header_at(std::uint32_t offset) const {
        RawHeaderV1 header{};
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        return header;
    }
};

// Copies and judges one group that the table size reaches; false refuses the table.
bool read_group(const unsigned char* table, std::uint32_t table_size, const GroupLayout& layout,
                Copy& copy) {
    const std::uint32_t base = layout.offset;
    const std::uint32_t base_functions =
        layout.rule == Rule::ContentStore ? kContentStoreBaseFunctions : layout.functions;
    const std::uint32_t read_end = base + kGroupHeader + base_functions * kSlot;
    if (table_size < read_end) return true;  // absent, whatever bytes follow
    std::memcpy(copy.bytes.data() + base, table + base, read_end - base);
    const RawHeaderV1 header = copy.header_at(base);

    std::uint32_t functions = base_functions;
    if (layout.rule == Rule::ContentStore) {
        // The read range slot and the two commit slots belong to the larger forms only.
        const std::uint32_t range_slot = base + kGroupHeader + 5 * kSlot;
        if (header.size >= 64 && table_size >= range_slot + kSlot) {
            std::memcpy(copy.bytes.data() + range_slot, table + range_slot, kSlot);
        }
        const std::uint32_t commit_slots = range_slot + kSlot;
        if (header.size >= 80 && table_size >= commit_slots + 2 * kSlot) {
            std::memcpy(copy.bytes.data() + commit_slots, table + commit_slots, 2 * kSlot);
        }
        functions = layout.functions;
    }

    auto slot = [&](std::uint32_t index) { return base + kGroupHeader + index * kSlot; };
    std::uint32_t set = 0;
    for (std::uint32_t i = 0; i < functions; ++i)
        if (copy.slot_set(slot(i))) ++set;
    if (set == 0) return true;  // absent: its header is not looked at

    if (header.version != kRecordVersion) return false;
    if (layout.exact_24 ? header.size != 24 : header.size < layout.minimum_size) return false;

    switch (layout.rule) {
        case Rule::AnyFunction:
            break;
        case Rule::AllOrNothing:
            // Some function is set, so the first and every other must be.
            if (set != functions) return false;
            break;
        case Rule::ContentStore: {
            for (std::uint32_t i = 0; i < kContentStoreBaseFunctions; ++i)
                if (!copy.slot_set(slot(i))) return false;
            if (copy.slot_set(slot(6)) != copy.slot_set(slot(7))) return false;
            break;
        }
    }
    if (layout.requires_slot != 0 && !copy.slot_set(layout.requires_slot)) return false;
    return true;
}

}  // namespace

std::expected<RawProductHost, std::uint32_t> RawProductHost::read(
    const HostServicesTableV1* table) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(table);
    RawHeaderV1 header{};
    std::memcpy(&header, bytes, sizeof header);
    if (header.version != kRecordVersion || !size_is_accepted(header.size))
        return std::unexpected(kStatusUnsupported);

    Copy copy;
    std::memcpy(copy.bytes.data(), bytes, 24);  // header and clock, copied without a check
    for (const auto& layout : kGroups) {
        if (!read_group(bytes, header.size, layout, copy))
            return std::unexpected(kStatusUnsupported);
    }
    HostServicesTableV1 accepted;
    std::memcpy(&accepted, copy.bytes.data(), sizeof accepted);
    return RawProductHost(accepted);
}

}  // namespace drav_entry_abi
