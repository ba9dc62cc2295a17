/*
 * Turns a test's Frame into the bytes a host would hand over, and can decode them again into a
 * snapshot. raw_record fills the version 1 record first and, only if the frame has an edge list,
 * wraps it in the larger version 2 record. physical reads those bytes back through the ABI's own
 * decoder, choosing the record type by the same test on edges, so the two functions must stay in
 * step.
 */
#include "input_frames.h"

#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/host_records.h"

#include <cassert>
#include <cstring>

namespace drav_player_input_test {

std::vector<unsigned char> raw_record(const Frame& frame) {
    // Zeroed so that unused controller slots and the tails of names and guids are 0.
    drav_entry_abi::RawInputSnapshotV1 record{};
    record.version = 1;
    record.size = sizeof record;
    record.focused = frame.focused ? 1 : 0;
    // Key k is bit k % 64 of word k / 64: key 87 sets bit 23 of word 1.
    for (const std::uint16_t key : frame.keys)
        record.held_keys[key / 64] |= std::uint64_t{1} << (key % 64);
    assert(frame.pads.size() <= drav_entry_abi::kMaxControllers);
    record.controller_count = static_cast<std::uint32_t>(frame.pads.size());
    for (std::size_t i = 0; i < frame.pads.size(); ++i) {
        const Pad& pad = frame.pads[i];
        auto& raw = record.controllers[i];
        raw.joystick_slot = pad.slot;
        raw.standard_mapping = pad.mapped ? 1 : 0;
        // A pad without a mapping has no gamepad state, whatever state_read says.
        raw.gamepad_state_present = pad.mapped && pad.state_read ? 1 : 0;
        raw.name_length = static_cast<std::uint32_t>(pad.name.size());
        raw.guid_length = static_cast<std::uint32_t>(pad.guid.size());
        std::memcpy(raw.name, pad.name.data(), pad.name.size());
        std::memcpy(raw.guid, pad.guid.data(), pad.guid.size());
        for (std::size_t a = 0; a < 6; ++a)
            raw.axes[a] = pad.axes[a];
        raw.buttons = pad.buttons;
    }
    // No list gives version 1, but an empty list still gives version 2.
    if (!frame.edges) {
        std::vector<unsigned char> bytes(sizeof record);
        std::memcpy(bytes.data(), &record, sizeof record);
        return bytes;
    }
    drav_entry_abi::RawInputSnapshotV2 both{};
    both.held = record;
    both.held.version = drav_entry_abi::kInputSnapshotWithEdgesVersion;
    // The size must cover the edges too, not just the held part it is stored in.
    both.held.size = sizeof both;
    assert(frame.edges->size() <= drav_entry_abi::kMaxInputEdges);
    both.edges.count = static_cast<std::uint32_t>(frame.edges->size());
    for (std::size_t i = 0; i < frame.edges->size(); ++i) {
        const auto& edge = (*frame.edges)[i];
        both.edges.edges[i] = {static_cast<std::uint8_t>(edge.device),
                               static_cast<std::uint8_t>(edge.kind), edge.code};
    }
    std::vector<unsigned char> bytes(sizeof both);
    std::memcpy(bytes.data(), &both, sizeof both);
    return bytes;
}

drav_host_api::PhysicalInputSnapshot physical(const Frame& frame) {
    const auto bytes = raw_record(frame);
    if (frame.edges) {
        drav_entry_abi::RawInputSnapshotV2 record;
        // Copied out because a byte buffer can't be read as a record in place.
        std::memcpy(&record, bytes.data(), sizeof record);
        auto read = drav_entry_abi::decode_input_snapshot(record);
        assert(read.has_value());
        return *read;
    }
    drav_entry_abi::RawInputSnapshotV1 record;
    std::memcpy(&record, bytes.data(), sizeof record);
    auto read = drav_entry_abi::decode_input_snapshot(record);
    assert(read.has_value());
    return *read;
}

}  // namespace drav_player_input_test
